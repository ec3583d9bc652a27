// The start-up record every client program hands to the common start-up
// (common/ut/start/startup.h), and the program's directory.
#pragma once

#include <cstdint>

#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/clitype.h"

enum : int {
  DS_INIT_MSG_SIZE = 1320,   // dsInitInfo::message
  DS_EARLY_ARG_SIZE = 1280,  // longest early command-line argument
  DS_INSTALL_DIR_MAX = 1024,
};

typedef void (*dsOutputFn)(char* text);

// The start-up record, owned by the calling program.
struct dsInitInfo {
  cliType_t clientType;
  ZccAnchor* anchor;            // out
  int32_t argc;
  char** argv;
  char message[DS_INIT_MSG_SIZE];  // in/out: failure text or a text for the error log
  int32_t rc;                   // out: code of the failed step
  int32_t msgSysReady;          // out: 1 once the catalogue is open
  int32_t errorShown;           // out: 1 when the failure was shown or logged
  thrdCleanUp_t* tsdCleanUps;   // 14 entries
  char* optFileName;            // in/out
  const dsOutputFn* outputFuncs;  // may be null
  int32_t noTraceListener;      // in: 1 = start no trace listener (the library in single-thread mode)
};

extern char* execPath;           // the program's directory (with "/")
