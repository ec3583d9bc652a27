// The hooks the common client code expects of every program, as a library answers
// them: no console and no prompt.
#include <cstdint>
#include <cstdlib>

#include "api/zorapirc.h"
#include "common/mem/zormem.h"
#include "common/opt/clhooks.h"
#include "common/opt/cllogin.h"
#include "common/opt/clreport.h"
#include "common/ut/startup.h"
#include "common/ut/trace.h"

int clConsoleInit(dsInitInfo*) { return 0; }
int clConsoleReset(dsInitInfo*) { return 0; }
void clConsoleTerm() {}
void clOverrideOptions(clientOptions*) {}

// The memory list is released and the process ends.
void clOutOfMemory(int line) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "clOutOfMemory: no memory at %d\n", line);
  zorFreeMemoryList();
  exit(-1);
}

// Option errors reach the application as return codes.
void clReportOptionError(optError*) {}

// The session's password is given to its session object at session start; a request
// that still reaches this hook has no password to answer with.
int gsLoginCallback(uint16_t kind, loginStruct_t*) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "gsLoginCallback: kind %u\n", kind);
  switch (kind) {
    case LOGIN_PSWD_EXPIRED: return ZOR_RC_PWD_EXPIRED;
    case LOGIN_PASSWORD: return ZOR_RC_AUTH_FAILED;
    case LOGIN_OPEN_REG: return ZOR_RC_REGISTER_NEEDED;
    default: return 0;
  }
}
