// The per-component tracing wrapper: one logger record per scanner component, bound to
// the component's trace logger of the trace properties, and the trace calls over it.
// Records and instances are made on first use without a lock: the first trace of each
// component happens before threads start.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include "scanner/logging/kivo/src/CCgTypes.h"

#define TRACEWRAP_PRINTF(f, a) __attribute__((format(printf, f, a)))

struct LogWrapperRecord {
  CCgObject* logger;  // from CCgGetObject, or null
  int level;          // 0 off, 1 MIN, 2 MID, 4 MAX
  int initialised;    // 1 when the logger was found
};

enum { TRACEWRAP_PATH_MAX = 1024, TRACEWRAP_TEXT_MAX = 1024 };

// The trace properties file the records are made from.
extern char g_LogPropertiesFile[TRACEWRAP_PATH_MAX];

// The given path, or (null) the configuration directory's "VepTrace.properties"; "\"
// becomes "/".
void initializeWrapper(const char* path);
// VEP_TEST, else VEP_HomeDirectory of /etc/vep/vep.ini, else empty; then "/config/".
// buffer holds TRACEWRAP_PATH_MAX bytes; returns it.
char* get_config_directory_path(char* buffer);

// The record of component 0..7, made on its first request; null for other numbers.
LogWrapperRecord* createWrapper(int component);
LogWrapperRecord* getCLogHw();
LogWrapperRecord* getCLogSw();
LogWrapperRecord* getCLogCom();
LogWrapperRecord* getCLogXse();
LogWrapperRecord* getCLogFs();
LogWrapperRecord* getCLogPlugin();
LogWrapperRecord* getCLogUse();
LogWrapperRecord* getCLogNet();

// Whether the record's level is exactly level.
bool istraceActive(LogWrapperRecord* record, int level);
int getTrcLevel(LogWrapperRecord* record);

// One debug logging call when the record's level reaches the call's (MIN 1, MID 2, MAX
// 4, entry and exit 4); the text is cut at 1,023 characters and logged as it is.
void traceMIN(LogWrapperRecord* record, int line, const char* file, const char* method, const char* format, ...)
    TRACEWRAP_PRINTF(5, 6);
void traceMID(LogWrapperRecord* record, int line, const char* file, const char* method, const char* format, ...)
    TRACEWRAP_PRINTF(5, 6);
void traceMAX(LogWrapperRecord* record, int line, const char* file, const char* method, const char* format, ...)
    TRACEWRAP_PRINTF(5, 6);
void traceEntry(LogWrapperRecord* record, int line, const char* file, const char* method, const char* format, ...)
    TRACEWRAP_PRINTF(5, 6);
void traceExit(LogWrapperRecord* record, int line, const char* file, const char* method, const char* format, ...)
    TRACEWRAP_PRINTF(5, 6);

// prefix + method (prefix alone for a null method) with " & ' < > as entities; the
// caller frees it.  A null prefix stops the process.
char* createMethodName(const char* prefix, const char* method);
// Removes leading and trailing white space in place.
void trim(char* text);
// The home directory of the real user, or null; the caller frees it.
char* getHomeDir();
// 1 when the file exists and is not writable, or the directory is not writable.
int isWriteBlocked(const char* file, const char* directory);
void convertSlashes(char* text);
// Bytes below 32 but tab, line feed and carriage return (of the first 1,024) become
// replacement (a space when it is such a byte itself); the number replaced.
int replaceInvalidXMLChars(char replacement, char* text);

// Tests: the password entry of a user id (null restores getpwuid), a root folder under
// which /etc/vep/vep.ini is read (null: the real one), and a fresh start of the records
// (their loggers released).
void setWrapperPasswdLookup(struct passwd* (*lookup)(uid_t uid));
void setWrapperRoot(const char* root);
void resetWrapperRecords();

class TraceWrap {
 public:
  enum KivoType {
    KIVO_HW = 0,
    KIVO_SW = 1,
    KIVO_COM = 2,
    KIVO_XSE = 3,
    KIVO_FS = 4,
    KIVO_PLUGIN = 5,
    KIVO_USE = 6,
    KIVO_NET = 7,
  };

  virtual ~TraceWrap();
  TraceWrap(const TraceWrap&) = delete;
  TraceWrap& operator=(const TraceWrap&) = delete;

  // The component's instance, made on first use; null for other numbers.
  static TraceWrap* getInstance(KivoType component);
  static TraceWrap* getKivoHw();
  static TraceWrap* getKivoSw();
  static TraceWrap* getKivoCom();
  static TraceWrap* getKivoXse();
  static TraceWrap* getKivoFs();
  static TraceWrap* getKivoPlugin();
  static TraceWrap* getKivoUse();
  static TraceWrap* getKivoNet();
  static void initialize(const char* path);
  // Deletes the instances; the records stay.
  static void cleanupInstances();

  // A call below the component's level costs one test.
  void traceMIN(int line, const char* file, const char* method, const char* format, ...) TRACEWRAP_PRINTF(5, 6);
  void traceMID(int line, const char* file, const char* method, const char* format, ...) TRACEWRAP_PRINTF(5, 6);
  void traceMAX(int line, const char* file, const char* method, const char* format, ...) TRACEWRAP_PRINTF(5, 6);
  // Entry and exit lines, written only at MAX.
  void traceMidEntry(int line, const char* file, const char* method, const char* format, ...)
      TRACEWRAP_PRINTF(5, 6);
  void traceMidExit(int line, const char* file, const char* method, const char* format, ...)
      TRACEWRAP_PRINTF(5, 6);
  bool istraceActive(int level);
  int getTrcLevel();

  static TraceWrap* HardwareWrapper;
  static TraceWrap* VpdWrapper;
  static TraceWrap* ComWrapper;
  static TraceWrap* XseWrapper;
  static TraceWrap* FsWrapper;
  static TraceWrap* PluginWrapper;
  static TraceWrap* UseWrapper;
  static TraceWrap* NetWrapper;

 private:
  explicit TraceWrap(LogWrapperRecord* record) : record(record) {}
  LogWrapperRecord* record;
};
