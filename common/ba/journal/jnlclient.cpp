// The journal entries the engine and the file layer call: an installed client's, or the
// daemon's protocol (common/ba/journal/jnlcomm.cpp).
#include "common/ba/journal/jnlclient.h"

#include <atomic>

#include "common/ba/journal/jnlcomm.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/opt/optstore.h"

#include "common/unx/psproc.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Routes journal calls to an installed client's function table when there is one, and otherwise to
// the daemon's protocol. The calls load the atomic table pointer once and use that copy for both
// the null test and the call. Signing on also registers jnlNotifyRestored, through which the
// status of a restore reaches jnlNotify.
std::atomic<const jnlClientFuncs_t*> gClient{nullptr};

}  // namespace

int jnlNotifyRestored(Comm_p* jnl, Sess_o* sess, const char* name, int objType) {
  const clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  const char* node = sess ? sess->sessGetString(SESS_ATTR_NODENAME) : nullptr;
  return jnlNotify(jnl, o ? o->myPrimaryServerName : "", node ? node : "", name, 0, objType, JF_DELETE_RESTORE_ENTRY,
                   0, 0);
}

// Only the pointer is stored, so the table must outlive its use as the installed client.
void jnlInstallClient(const jnlClientFuncs_t* funcs) { gClient.store(funcs); }

Comm_p* jnlSignon(Comm_p* reuse) {
  // Restored objects are told to the daemon through the status of their restore.
  ccSetRestoreJournalNotice(jnlNotifyRestored);
  // An installed client without a signon function yields no connection; the protocol is not tried
  // in its place.
  if (const jnlClientFuncs_t* f = gClient.load()) return f->signon ? f->signon(reuse) : nullptr;
  (void)reuse;
  return jnlProtoSignon();
}

int jnlContact(Comm_p* jnl, const char* serverName, const char* nodeName, fileSpec_t* fspec, int wholeFs,
               int* state) {
  if (const jnlClientFuncs_t* f = gClient.load())
    return f->contact ? f->contact(jnl, serverName, nodeName, fspec, wholeFs, state) : RC_UNEXPECTED;
  // This test comes after the installed client's branch, so such a client also gets calls with a
  // null jnl.
  if (!jnl) return JNL_RC_NO_ANSWER;
  return jnlProtoContact(jnl, serverName, nodeName, fspec, wholeFs, state);
}

int jnlClose(Comm_p* jnl) {
  if (const jnlClientFuncs_t* f = gClient.load()) return f->close ? f->close(jnl) : 0;
  return jnlProtoClose(jnl);
}

void jnlShortPing(Comm_p* jnl) {
  if (const jnlClientFuncs_t* f = gClient.load()) {
    if (f->shortPing) f->shortPing(jnl);
    return;
  }
  jnlProtoShortPing(jnl);
}

int jnlNotify(Comm_p* jnl, const char* serverName, const char* nodeName, const char* name, int64_t objTime,
              int objType, int notice, int64_t insTime, int async) {
  if (const jnlClientFuncs_t* f = gClient.load())
    return f->notify ? f->notify(jnl, serverName, nodeName, name, objTime, objType, notice, insTime, async)
                     : RC_UNEXPECTED;
  // Without a connection there is nobody to tell, and that counts as success, unlike jnlContact,
  // which needs an answer.
  if (!jnl) return 0;
  return jnlProtoNotify(jnl, serverName, nodeName, name, objTime, objType, notice, insTime, async);
}
