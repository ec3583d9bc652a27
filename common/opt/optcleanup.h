// The option store's life as the rest of the client sees it: the process-wide block
// and the clean-up that releases a thread's own block.
#pragma once

#include "common/ut/clitype.h"

struct optError;

enum : int {
  OPT_PATH_SIZE = 1280,      // option values that hold a path
  OPT_LANG_SIZE = 64,
  OPT_NEVER_PRUNE = 10000,   // retention days that keep every entry
};

// The option store: the values the common code reads, with their defaults.
struct clientOptions {
  virtual ~clientOptions() = default;

  cliType_t clientType = ctCLBackup;
  char userOptFile[OPT_PATH_SIZE] = "";  // from ZOR_CONFIG or its default
  char sysOptFile[OPT_PATH_SIZE] = "";
  char ds_dir[OPT_PATH_SIZE] = "";       // options directory
  char clientDir[OPT_PATH_SIZE] = "";
  char serverName[OPT_PATH_SIZE] = "";
  char errorLogName[OPT_PATH_SIZE] = "";
  char schedLogName[OPT_PATH_SIZE] = "";
  char auditLogName[OPT_PATH_SIZE] = "";
  char traceFile[OPT_PATH_SIZE] = "";
  char traceFlags[OPT_PATH_SIZE] = "";
  char testFlags[OPT_PATH_SIZE] = "";
  char pluginDir[OPT_PATH_SIZE] = "";
  char passwordDir[OPT_PATH_SIZE] = "";
  char language[OPT_LANG_SIZE] = "";     // empty: the default language
  char langAbbrev[OPT_LANG_SIZE] = "";
  int dateFmt = 0, timeFmt = 0, numberFmt = 0;
  unsigned traceMax = 0, traceSegSize = 0;  // MB
  unsigned errorLogMax = 0, schedLogMax = 0, hsmLogMax = 0;  // MB; 0 prunes
  unsigned errorLogRet = OPT_NEVER_PRUNE, schedLogRet = OPT_NEVER_PRUNE,
           hsmLogRet = OPT_NEVER_PRUNE;                      // days
  char errorLogMode = 'D', schedLogMode = 'D';               // D discard, S save
  int auditLogging = 0;   // 0 off, 1 basic, 2 full
  int traceListen = 0;    // ZORTRACELISTEN
  int deduplication = 0;  // DEDUPLICATION
  // Set when the value came from the command line before the options files.
  int preErrLogName = 0, preAudLogName = 0, preSchLogName = 0, preServerName = 0;
  optError* pendingErrors = nullptr;  // chained through optError::next

  // Prescan of an options file (null: the user options file) for the trace, log and
  // test options; starts the trace.  0, 406 (missing file, name in error) or an
  // option error code.
  int optPrescanTrOpt(const char* optFileName, optError* error);
  int optPrescanSysOptFile(optError* error);
  // Checks the values once every source was read; 0 or an option error code.
  int optPostProcessOptions(optError* error);
  int optPostProcessAdminOptions();
  int optIsAuditLoggingEnabled() const { return auditLogging != 0; }
  // Checks one command-line value for the option name; 0 or 400.
  int optValidateOptionCL(const char* value, const char* name, int, int, int);
  void optSetPreparsedErrLogName() { preErrLogName = 1; }
  void optSetPreparsedAudLogName() { preAudLogName = 1; }
  void optSetPreparsedSchLogName() { preSchLogName = 1; }
  void optSetPreparsedServerName() { preServerName = 1; }
  static int optGetClientType(const clientOptions* options, cliType_t* type);
  // Drops every pending error.
  void optFreePendingErrors();
  // Appends a copy of error to the pending list; 0 or 102.
  int optAddPendingError(const optError* error);
};

// The process-wide option block (null until the option manager made it).
extern clientOptions* optionsP;

// Destroys and frees an option store; null is accepted.  The thread-specific-data
// clean-up of a thread's option block.
void optmgrCleanUpOpt(clientOptions* options);
