// The scanner installation's configuration: where the installation lies (from the path of
// the running program), its configuration directory, and the key/value file Vep.properties
// loaded once into memory.  One process-wide instance, made by initialize() and used from
// one thread at a time; every lookup leaves its code in the instance's error.
//
// Codes (getError and the updates): 0 success, 8 no instance, 13 no configuration
// directory, 15 key not found, 16 value refused, 17 key may not be changed, 18 a file could
// not be opened, 19 the rewritten copy could not be renamed, 21 Vep.properties empty or
// without its header (or common_trace_path empty for the trace file name), 22
// VepTrace.properties empty or without its header, 49 permission denied, 50 not an
// administrator, 51 directory does not exist.
#pragma once

#include <map>

#include "scanner/base/String.h"

enum {
  VEPCFG_OK = 0,
  VEPCFG_NO_INSTANCE = 8,
  VEPCFG_NO_CONFIG_DIR = 13,
  VEPCFG_KEY_NOT_FOUND = 15,
  VEPCFG_VALUE_REFUSED = 16,
  VEPCFG_KEY_FIXED = 17,
  VEPCFG_OPEN_FAILED = 18,
  VEPCFG_RENAME_FAILED = 19,
  VEPCFG_BAD_PROPERTIES = 21,
  VEPCFG_BAD_TRACE_PROPERTIES = 22,
  VEPCFG_ACCESS_DENIED = 49,
  VEPCFG_NOT_ADMINISTRATOR = 50,
  VEPCFG_NO_DIRECTORY = 51,
};

// Installation types of installationType().
enum { VEP_INSTALL_UNKNOWN = 1, VEP_INSTALL_LOCAL = 2, VEP_INSTALL_GLOBAL = 3 };

enum { VEPCFG_PATH_MAX = 1024 };

// The configuration directory followed by "Vep.properties" (empty without one),
// "VepTrace.properties", "Vep.tmp" and "Trace.tmp"; zero until the instance is made.
extern char vepFileName[VEPCFG_PATH_MAX];
extern char vepLogFileName[VEPCFG_PATH_MAX];
extern char tmpFileName[VEPCFG_PATH_MAX];
extern char tmpLogFileName[VEPCFG_PATH_MAX];

// Orders keys by String::compareTo (exact, case-sensitive).
struct VepKeyLess {
  bool operator()(const String& a, const String& b) const { return a.compareTo(b, 0) < 0; }
};

class VepCfg {
 public:
  typedef std::map<String, String, VepKeyLess> KeyMap;

  // Makes the instance from the program path (its first command-line word) unless one
  // exists.
  static void initialize(const char* programPath);
  // The key's value; without an instance "" (or a copy of dflt).
  static String getKey(const String& key);
  static String getKey(const String& key, const wchar_t* dflt);
  // instSetKey of the instance; 8 without one.  value may be changed in place.
  static int setKey(const String& key, String& value);
  // The instance's error; 8 without one.
  static int getError();
  // Deletes the instance.
  static void cleanup();
  // "high" 1, "normal" 0, "low" -1; anything else (or no key) 0.
  static int getPriorityChange(const char* key);
  // 2 "local", 3 "global" from install/vep_install.properties (the last known value
  // wins), 1 otherwise.  Reads the file on every call.
  static int installationType();
  // root/install, root/bin, bin/plugins, bin/customscanners, bin/vepcli.xsd.
  static String getInstallDir();
  static String getBinDir();
  static String getPluginsDir();
  static String getCustomScannerDir();
  static String getConfigurationSchemaPath();

  // Finds the installation and loads Vep.properties; the outcome is in m_Error.
  explicit VepCfg(const char* programPath);
  virtual ~VepCfg();
  VepCfg(const VepCfg&) = delete;
  VepCfg& operator=(const VepCfg&) = delete;

  // The value (15 and a copy of dflt, "" for null, when missing; else 0).
  virtual String instGetKey(const String& key, const wchar_t* dflt);
  // Checks the value by the rules of its key, sets it in memory and rewrites the files.
  virtual int instSetKey(const String& key, String& value);

  // No configuration directory outside the installation: false, dir unchanged.
  bool getVepConfigDirFromIni(String& dir);

  // Rewrites path so that every line of key carries value: 0, 15 when no line had the
  // key (the file is still replaced), 18 or 49 when a file cannot be opened, 19 when the
  // rename fails.  With a mode the file ends with that mode; with a mask the process's
  // file-creation mask is that mask during the call.
  int writeToVepFile(const String& key, const String& value, const String& path);
  int writeToVepFile(const String& key, const String& value, const String& path, unsigned mode);
  int writeToVepFile(const String& key, const String& value, const String& path, unsigned mode, unsigned mask);
  // Rewrites the trace properties for one trace setting: 0, 18, 19, 21 or 22.
  int writeToTraceFile(const String& key, const String& value, const String& path);
  int writeToTraceFile(const String& key, const String& value, const String& path, unsigned mode);
  int writeToTraceFile(const String& key, const String& value, const String& path, unsigned mode, unsigned mask);

  static VepCfg* m_Instance;
  static String m_VepInstallDir;  // the installation root, absolute
  static String m_VepConfigDir;   // the configuration directory, ending in "/config/"

 private:
  // Sets key to value in memory (adding it when new).
  void setInMemory(const String& key, const String& value);
  // The rewrite shared by both writers: scratch is created anew beside path, filled by
  // copy, and renamed over path.
  int rewrite(const String& path, const char* scratch, unsigned mode, unsigned mask, bool trace,
              const String& key, const String& value);
  int updateProvider(const String& value);
  int updateTracePath(const String& value);

  KeyMap m_Keys;     // every key loaded or added, with its value
  int m_KeyCount;    // entries loaded or added; lookups fail at once while 0
  int m_Error;       // code of the construction or of the last lookup
};

// Creates every missing directory of path with mode (0777 for 0), each given exactly that
// mode; false when one cannot be made.
bool makeDirectoryPath(const char* path, unsigned mode);
