// The option manager: the process's option store, the options-file names, reading
// the options files ("KEYWORD value" lines) and the option keyword table.
#pragma once

#include <cstdint>

#include "common/opt/optcleanup.h"
#include "common/ut/clitype.h"

// Option error codes.
enum : int {
  OPT_RC_INVALID = 400,        // invalid option or value
  OPT_RC_NO_DEFAULT_FILE = 401,
  OPT_RC_FILE_NOT_FOUND = 406,
  OPT_RC_ERRLOG_MAX_RET = 424,
  OPT_RC_SCHLOG_MAX_RET = 425,
  OPT_RC_HSMLOG_MAX_RET = 441,
  OPT_KEYWORD_END = 999,       // identifier of the keyword table's end entry
};

// Keyword identifiers of the shared table.
enum : uint16_t {
  OPTID_ERRORLOGNAME = 183,
  OPTID_ERRORLOGRETENTION = 184,
  OPTID_AUDITLOGGING = 208,
  OPTID_AUDITLOGNAME = 209,
  OPTID_OPTFILE = 292,
  OPTID_SCHEDLOGNAME = 342,
  OPTID_SCHEDLOGRETENTION = 343,
  OPTID_SERVERNAME = 348,
  OPTID_TESTFLAGS = 370,
  OPTID_TRACEFILE = 374,
  OPTID_TRACEFLAGS = 375,
  OPTID_TRACEMAX = 376,
  OPTID_TRACESEGSIZE = 380,
  OPTID_ALL = 401,
  OPTID_OFF = 418,
  OPTID_ON = 419,
  OPTID_BASIC = 442,
  OPTID_ERRORLOGMAX = 614,
  OPTID_SCHEDLOGMAX = 615,
  OPTID_HSMLOGMAX = 616,
  OPTID_HSMLOGRETENTION = 617,
  OPTID_LANGUAGE = 230,
  OPTID_DATEFORMAT = 160,
  OPTID_TIMEFORMAT = 373,
  OPTID_NUMBERFORMAT = 280,
  OPTID_TRACELISTEN = 620,
  OPTID_DEDUPLICATION = 621,
  OPTID_PLUGINDIR = 622,
  OPTID_PASSWORDDIR = 300,
};

// One option error: its code, the file and the option it concerns.
struct optError {
  int errCode;
  char fileName[OPT_PATH_SIZE];
  char keyword[64];
  char value[OPT_PATH_SIZE];
  optError* next;  // pending-error chain

  static optError* newError();  // zeroed; null when out of memory
  static void deleteError(optError* e);
  void reset();
  // Writes the error into the trace (class CONFIG).
  void log() const;
};
// A zeroed option-error object, or null.
optError* new_optError();

typedef void (*optOverrideHook_t)(clientOptions*);
typedef void (*optReportHook_t)(optError*);

struct Optmgr_t {
  optOverrideHook_t overrideHook;
  optReportHook_t reportHook;
  cliType_t clientType;
  clientOptions* options;
  char* optFileName;     // null when none
  char* sysOptFileName;  // null when none

  // Replaces the options-file name with a copy; null or empty clears it.  0 or 102.
  int optmgrSetOptFileName(const char* name);
  const char* optmgrGetOptFileName() const { return optFileName; }
  clientOptions* optmgrReturnOptBlock() { return options; }
  // Message system from the store's language and formats; 0 or its code.
  int optmgrNlinit(char* text);
  // Read the options file / system options file into the store (third argument:
  // called at start-up); 0 or the error code (406: missing file).
  int optmgrRead_opt(clientOptions* store, int);
  int optmgrRead_sys(clientOptions* store, int);
};

// Creates the manager and the process's option store (also optionsP); null when
// memory runs out.
Optmgr_t* new_OptionMgrObject(cliType_t type, optOverrideHook_t overrideHook,
                              optReportHook_t reportHook);
void delete_OptionMgrObject(Optmgr_t* mgr);

// Identifier of the first keyword that text abbreviates (case ignored), or 999.
uint16_t optGetOptionId(const char* keyword);
// Commas outside single or double quotes become blanks; null is ignored.
void replaceNonQuotedCommas(char* text);

// Hardware-inventory prescan: runs the inventory scanner and reads its facts.  No
// scanner exists on this platform: 4321.
int executeAndParseVEP(const char* const* names, int a, int b, int c, int d, const char* t1,
                       const char* t2);
