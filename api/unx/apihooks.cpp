// The hooks the common client code expects of every program, as a library answers
// them: no console and no prompt.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/common/apianchor.h"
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

namespace {

// The password given at session start to the handle whose anchor the request carries,
// null when there is none.
const char* storedPassword(const loginStruct_t* request) {
  const auto* a = request ? static_cast<const S_DSANCHOR*>(request->context) : nullptr;
  if (!a || !a->dsData || !a->dsData->clientPassword || !a->dsData->clientPassword[0]) return nullptr;
  return a->dsData->clientPassword;
}

// At most max characters and the terminating zero (the field holds max + 1 bytes).
void copyPassword(const char* stored, char* field, uint16_t max) {
  if (!field) return;
  const size_t n = strnlen(stored, max);
  memcpy(field, stored, n);
  field[n] = '\0';
}

}  // namespace

// The session layer's login questions, answered from the password given at session start.
int gsLoginCallback(uint16_t kind, loginStruct_t* request) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "gsLoginCallback: kind %u\n", kind);
  const char* stored = storedPassword(request);
  switch (kind) {
    case LOGIN_DIALOG:
      if (stored) copyPassword(stored, request->names.password, request->names.passwordMax);
      return 0;
    case LOGIN_PSWD_EXPIRED: return ZOR_RC_PWD_EXPIRED;
    case LOGIN_PASSWORD:
      if (!stored) return ZOR_RC_AUTH_FAILED;
      copyPassword(stored, request->pswd.password, request->pswd.passwordMax);
      return 0;
    case LOGIN_OPEN_REG: return ZOR_RC_REGISTER_NEEDED;
    default: return 0;
  }
}
