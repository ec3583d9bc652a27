/*
 * Answers virtual-machine and vApp restores with the not-supported code. Each entry point checks
 * its arguments, chooses an operation and hands it to one wrapper, which lends the restore object
 * a zeroed callback record for the length of the call. The operations only trace their name, and
 * their code goes back to the caller unchanged.
 */
#include "common/ba/restore/restvm.h"

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restobj.h"
#include "common/mem/zormem.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr int32_t kHyperV = 3;

// Runs op with a zeroed callback record of its own, the object's put back afterwards.
int withFreshRecord(RestorePrivObject_t* o, RestoreSpec_t* req, int (*op)(RestorePrivObject_t*, RestoreSpec_t*)) {
  auto* fresh = static_cast<rCallBackData*>(ZORCALLOC(1, sizeof(rCallBackData)));
  if (!fresh) return RC_NO_MEMORY;
  rCallBackData* own = o->cbData;
  o->cbData = fresh;
  const int rc = op(o, req);
  // The object's own record goes back before the temporary one is freed, so cbData does not end up
  // pointing at freed memory.
  o->cbData = own;
  ZORFREE(fresh);
  return rc;
}

int notSupported(const char* fn) {
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s: no virtual-machine transport on this platform\n", fn);
  return RC_NOT_SUPPORTED;
}

}  // namespace

int vmHyperVRestoreVM(RestorePrivObject_t*, RestoreSpec_t*) { return notSupported("vmHyperVRestoreVM"); }
int vmVMwareRestoreVM(RestorePrivObject_t*, RestoreSpec_t*) { return notSupported("vmVMwareRestoreVM"); }
int vmRestoreVAPP(RestorePrivObject_t*, RestoreSpec_t*) { return notSupported("vmRestoreVAPP"); }

int DoVMRestore(void* restoreObj, RestoreSpec_t* req) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  if (!o || !req) return RC_INVALID_PARM;  // else dereferenced null
  const auto* rec = static_cast<const vmRestoreRecord_t*>(req->vmRecord);
  // Only kind 3 goes to the Hyper-V operation; another kind, or a request without a VM record,
  // goes to the VMware one.
  return withFreshRecord(o, req, rec && rec->hypervisorKind == kHyperV ? vmHyperVRestoreVM : vmVMwareRestoreVM);
}

int DoVAPPRestore(void* restoreObj, RestoreSpec_t* req) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  if (!o || !req) return RC_INVALID_PARM;  // else dereferenced null
  return withFreshRecord(o, req, vmRestoreVAPP);
}
