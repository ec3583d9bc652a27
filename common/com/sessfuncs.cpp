// What the session layer has not supplied yet: the default operations of the session
// object and the table of its free functions.
#include <mutex>

#include "common/com/comm.h"
#include "common/com/sessfuncs.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Routes session creation, deletion and logon through one installed function table, and supplies
// the base session operations for when no real session object overrides them. Installers and
// readers share gFuncs and gHooks under gFuncsLock. The wrappers copy the table under the lock,
// then call through the copy, falling back to a trace when an entry is empty.
sessLayerFuncs_t gFuncs;
sessHookTable_t gHooks;
std::mutex gFuncsLock;

int missing(const char* what) {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: the session layer does not supply this operation\n", what);
  return RC_UNEXPECTED;
}

// Returns a copy, so the lock is already released when the caller runs an entry. std::mutex is not
// recursive: an entry that read or installed the table while the lock was held would deadlock.
sessLayerFuncs_t funcs() {
  std::lock_guard<std::mutex> g(gFuncsLock);
  return gFuncs;
}

}  // namespace

// Replaces the whole table, and null empties it. To change a few entries, start from
// sessGetLayerFuncs(), or the others are lost.
void sessInstallLayerFuncs(const sessLayerFuncs_t* f) {
  std::lock_guard<std::mutex> g(gFuncsLock);
  gFuncs = f ? *f : sessLayerFuncs_t{};
}

sessLayerFuncs_t sessGetLayerFuncs() { return funcs(); }

void sessSetDefaultHooks(const sessHookTable_t* hooks) {
  std::lock_guard<std::mutex> g(gFuncsLock);
  gHooks = hooks ? *hooks : sessHookTable_t{};
}

sessHookTable_t sessGetDefaultHooks() {
  std::lock_guard<std::mutex> g(gFuncsLock);
  return gHooks;
}

Sess_o* new_SessionObject(clientOptions* options, int kind) {
  sessLayerFuncs_t f = funcs();
  if (!f.newSessionObject) {
    missing("new_SessionObject");
    return nullptr;
  }
  return f.newSessionObject(options, kind);
}

void delete_SessionObject(Sess_o*& session) {
  sessLayerFuncs_t f = funcs();
  // A null session with no entry installed passes silently; a non-null one is traced and the
  // caller's pointer stays as it was.
  if (f.deleteSessionObject) f.deleteSessionObject(session);
  else if (session) missing("delete_SessionObject");
}

int Logon(Sess_o* s) {
  sessLayerFuncs_t f = funcs();
  return f.logon ? f.logon(s) : missing("Logon");
}

int Sess_o::sessInit() { return missing("sessInit"); }
int Sess_o::sessFillSCBstartUp(const char*, int, const char*, int, int, const char*, const char*) {
  return missing("sessFillSCBstartUp");
}
int Sess_o::sessClose() { return missing("sessClose"); }
int Sess_o::sessTerminate() { return missing("sessTerminate"); }
int Sess_o::sessGetState() { return sUninit; }
void Sess_o::sessSetState(int) { missing("sessSetState"); }
Comm_p* Sess_o::sessGetCommObj() { return nullptr; }
clientOptions* Sess_o::sessGetOptions() { return nullptr; }
int Sess_o::sessGetCommAddrString(char*) { return missing("sessGetCommAddrString"); }
unsigned char* Sess_o::sessGetBufferP() { return nullptr; }
void Sess_o::sessRetBuffer(unsigned char*) {}
int Sess_o::sessSendVerb(unsigned char*) { return missing("sessSendVerb"); }
int Sess_o::sessFlushVerb() { return missing("sessFlushVerb"); }
int Sess_o::sessRecvVerb(unsigned char** verb) {
  // Clears the output so that a caller who ignores the return code finds null, not a stale buffer.
  if (verb) *verb = nullptr;
  return missing("sessRecvVerb");
}
int Sess_o::sessSetString(int, const char*) { return missing("sessSetString"); }
uint8_t Sess_o::sessGetUint8(int) { return 0; }
int Sess_o::sessSetUint8(int, uint8_t) { return missing("sessSetUint8"); }
bool Sess_o::sessGetBool(int) { return false; }
int Sess_o::sessSetBool(int, bool) { return missing("sessSetBool"); }
void* Sess_o::sessGetPointer(int) { return nullptr; }
int Sess_o::sessSetPointer(int, void*) { return missing("sessSetPointer"); }
bool Sess_o::sessTestFuncMap(int) { return false; }
