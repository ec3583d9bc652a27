// The handlers that belong to the state machine itself: transaction brackets,
// disconnect, the end-process and shutdown verbs, and the verbs whose work is not in
// this program (yet, or on this platform at all).
#include <cstring>

#include "common/com/sess.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/distate.h"
#include "diagent/dicu/dicu.h"

int diBeginTxn(Sess_o*, Sess_o*, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diBeginTxn\n");
  *data = nullptr;
  return 0;
}

int diEndTxn(Sess_o*, Sess_o*, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diEndTxn\n");
  *data = nullptr;
  return 0;
}

int diDisconnect(Sess_o*, Sess_o*, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diDisconnect\n");
  return 0;
}

int diEndProc(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diEndProc\n");
  const unsigned char* v = gui->sessGetBufferP();
  diTraceVerb(v);
  // Only an operation record is re-entered; the slot may hold nothing, the sign-on's
  // password-expired mark or a restore's data, and then the verb changes nothing.
  if (diOpTagOf(*data) != DI_OP_OPERATION) return 0;
  uint16_t code = 0;
  try {
    code = diReader(v, 0).u16(16);
  } catch (int rc) {
    return rc;
  }
  auto* op = static_cast<diOpRecord*>(*data);
  op->endProcessCode = code;
  return op->handler ? op->handler(server, gui, data) : 0;
}

int diShutdownAgent(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diShutdownAgent\n");
  const unsigned char* v = gui->sessGetBufferP();
  if (diVerbCode(v) != diverb::ShutdownAgent) return DI_RC_FIELD;
  diTraceVerb(v);
  psSignalShutdownEvent();
  return 0;
}

int diIcNotAvailable(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diIcNotAvailable: verb %#x: no application interface on this platform\n",
           diVerbCode(gui->sessGetBufferP()));
  int rc = dicuSendEndTxnResp(gui, 2, 906, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc == 0 ? 0 : diLost(rc);
}

// ---- Work that is not in this program yet --------------------------------------------

namespace {

constexpr int kNotBuilt = 131;

// A request inside a GUI transaction: the transaction is answered, the connection
// goes on.
int notBuiltInTxn(Sess_o* gui, const char* handler, const char* missing) {
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "%s: %s is not part of this agent; the request fails with %d\n", handler,
           missing, kNotBuilt);
  int rc = dicuSendEndTxnResp(gui, 2, kNotBuilt, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc == 0 ? 0 : diLost(rc);
}

// A verb outside a transaction that expects an answer of its own: the connection ends.
int notBuilt(const char* handler, const char* missing) {
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "%s: %s is not part of this agent; the connection ends with %d\n",
           handler, missing, kNotBuilt);
  return kNotBuilt;
}

}  // namespace

#define DI_NOT_BUILT(name, what) \
  int name(Sess_o*, Sess_o*, void**) { return notBuilt(#name, what); }
#define DI_NOT_BUILT_TXN(name, what) \
  int name(Sess_o*, Sess_o* gui, void**) { return notBuiltInTxn(gui, #name, what); }

DI_NOT_BUILT(diSetupServices, "the set-up services")
DI_NOT_BUILT(diFSDelete, "file-space deletion")
DI_NOT_BUILT(diSignOnThruApi, "the sign-on through the API")
DI_NOT_BUILT(diRemoteOpProgress, "the remote-operation progress")
DI_NOT_BUILT(diInclExcl, "include-exclude editing")
DI_NOT_BUILT(diGetIEInfo, "include-exclude information")
DI_NOT_BUILT(diSendOption, "the option exchange")
DI_NOT_BUILT_TXN(diArchQuery, "the archive query")
DI_NOT_BUILT_TXN(diArchDescQuery, "the archive-description query")
DI_NOT_BUILT_TXN(diMCQry, "the management-class query")
DI_NOT_BUILT_TXN(diObjInfoQry, "the object-information query")
DI_NOT_BUILT_TXN(diObjSetDescQuery, "the backup-set description query")
DI_NOT_BUILT_TXN(diObjSetQuery, "the backup-set query")
DI_NOT_BUILT_TXN(diQryAuthNodes, "the authorised-node query")
DI_NOT_BUILT_TXN(diQryNodes, "the node query")
DI_NOT_BUILT_TXN(diQryRemoteOperations, "the remote-operation query")
DI_NOT_BUILT_TXN(diPolicyInfoQuery, "the policy query")
DI_NOT_BUILT_TXN(diNodeAccessQuery, "the node-access query")
DI_NOT_BUILT_TXN(diSetNodeAccess, "access-rule definition")
DI_NOT_BUILT_TXN(diQueryDatabase, "the mail-server database query")
DI_NOT_BUILT_TXN(diBackupDb, "the database backup")
DI_NOT_BUILT_TXN(diQueryVrnNodes, "the mail-server node query")
DI_NOT_BUILT_TXN(diSnapshot, "snapshots")
DI_NOT_BUILT_TXN(diSnapshotQry, "the snapshot query")
DI_NOT_BUILT_TXN(diQryADObjects, "the directory-object query")
DI_NOT_BUILT_TXN(diQueryFS, "the file-system query")
DI_NOT_BUILT_TXN(diQueryFSInfo, "the file-system information query")
DI_NOT_BUILT_TXN(diQueryVMInfo, "the virtual-machine query")
DI_NOT_BUILT_TXN(diQueryGuestInfo, "the guest query")
DI_NOT_BUILT_TXN(diStartGuestScan, "the guest scan")
DI_NOT_BUILT_TXN(diQueryVMInstantInfo, "the instant-restore query")
DI_NOT_BUILT_TXN(diQueryFileLevelRestore, "the file-level restore query")
DI_NOT_BUILT_TXN(diQueryVappInfo, "the vApp query")
