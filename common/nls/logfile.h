// Log files of a client program: the error, schedule and audit logs.  A log either
// wraps inside a fixed maximum size, keeping the next write offset in its header
// line, or grows and is pruned of entries older than its retention days.
#pragma once

#include <atomic>
#include <cstdio>
#include <cwchar>

#include "common/unx/lockfile.h"
#include "common/ut/date.h"

struct MutexDesc;

enum : int {
  LOG_NAME_MAX = 1024,        // longest log file name
  LOG_MARKER_MAX = 127,       // longest marker text
  LOG_NEVER_PRUNE = 10000,    // retention days that keep every entry
  LOG_HEADER_OFFSET_AT = 13,  // next-write offset field of the header
  LOG_HEADER_MAX_AT = 25,     // maximum-size field of the header
};

class DLogFile {
 public:
  DLogFile();
  virtual ~DLogFile();
  DLogFile(const DLogFile&) = delete;
  DLogFile& operator=(const DLogFile&) = delete;

  // Stores the settings; clears logging-on, wrapping, last error and stream.
  // maxSize 0 prunes instead of wrapping; retention LOG_NEVER_PRUNE never prunes.
  void InitializeLogFile(unsigned maxSize, const char* savedName, unsigned retention, char pruneMode,
                         unsigned extra, int unicode);
  // Opens the log (creating it and its directory), brings it into the configured
  // form and returns the unbuffered stream positioned for writing, or null.
  FILE* utOpenOutputFile(const char* name);
  // The same for a wide name; failures are shown but not sent to the system log.
  FILE* utOpenOutputFile(const wchar_t* name);
  // Brings an existing file into the configured form; 0 or -1.
  int utWrapFile(const char* name, int newFile);
  // Drops the entries older than retention days; saved (or null) receives them.
  // stream is closed and left closed.  0 or -1.
  int utPruneFile(const char* name, const char* saved, FILE*& stream, unsigned retention);
  // Before an entry of n bytes: wraps when it does not fit, positions the stream.
  void utCheckWrap(unsigned n);
  // After an entry: records the next-write offset and writes the end-of-data marker.
  void utSetNextWrite();
  // Creates a work file next to name (mode 0600, unbuffered); its path goes to
  // path (LOG_NAME_MAX + 32 bytes).  Null on failure.
  FILE* openTemp(const char* name, char* path);
  static void SetCloseOnExec(FILE* stream);
  void SetTimeOfLastMsg(const nfDate& d) { lastMsgTime = d; }
  nfDate GetTimeOfLastMsg() const { return lastMsgTime; }

  // The fields, in the order of the record.
  char fileName[LOG_NAME_MAX + 1];
  int headerLineLen;
  nfDate lastMsgTime;
  unsigned maxSize;
  // Set while the log is open; read by every thread that writes lines.
  std::atomic<int> loggingOn;
  int wrapping;
  unsigned long long nextWrite;
  char savedName[LOG_NAME_MAX + 1];
  unsigned retention;
  char pruneMode;
  int lastError;
  FILE* stream;
  int pruneFailed;
  unsigned extra;
  int unicode;
  unsigned long lastPruned;  // entries the last prune dropped

 private:
  bool toSyslog_ = true;  // failures of the current open also go to the system log
  FILE* openLog(const char* name, bool toSyslog);
  int writeHeader(FILE* f, unsigned long offset);
  int rebuild(const char* name, FILE* in, long start, bool dropPartial, unsigned long stopAt,
              bool untilMarker, bool thenFromTop);
  int saveAndRecreate(const char* name, FILE* in, const char* firstLine, int newFile);
  int convertToPlain(const char* name, FILE* in, unsigned long offset, int newFile);
};

class DAuditLogFile : public DLogFile {
 public:
  // Creates the mutex; a failure is written to the error log (message 2046).
  DAuditLogFile();
  // Takes the mutex and the exclusive lock on "<log>.lck"; 0 or -1.
  int lock();
  // Releases both; 0 or -1.
  int unlock();

  MutexDesc* mutex;
  class psFileLock lockFile;  // "class": psfile.h has a function of this name
};

extern DLogFile errorLogFile;
extern DLogFile schedLogFile;
extern DAuditLogFile auditLogFile;

// Creates every missing directory of path (at most 1,023 characters); 0, or -1
// or the platform code of the failure.
int utBuildPath(char* path);
// Makes the folder dir (its parent must exist) with mode 0700 unless it is there, and
// checks that it is a real folder of this user that nobody else can write to or
// search: 0, or the errno of the failure (EPERM when the folder is not private).
int utMakePrivateDir(const char* dir);

// Puts the finished work file in place of the log; 0, or an errno when the log is
// left as it was.  Tests replace it to make the copy-back fail.
extern int (*utLogReplaceFile)(const char* work, const char* log);
// The marker texts, loaded from the catalogue on the first open.
const char* utContinuedMarker();
const char* utEndMarker();
// The build date and time written into the header (" Www Mmm dd hh:mm:ss yyyy").
const char* utLogBuildStamp();
