// The GUI's backup-set queries: the distinct descriptions of the node's backup sets and
// the sets themselves.  A query of a local location runs on the connection's in-process
// server session; every other on the server session.  Both carry the agent's status
// output, so the volume questions of a set reach the GUI.
#include <cstring>
#include <memory>
#include <new>

#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/mem/mempool.h"
#include "common/fs/fsbackupset.h"
#include "common/rs/rsdescr.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diqueryopen.h"
#include "diagent/agent/dilisten.h"
#include "diagent/agent/distatus.h"
#include "diagent/dicu/dicu.h"

namespace {

const nfDate* bound(const nfDate& d) {
  static const nfDate kNone{};
  return memcmp(&d, &kNone, sizeof d) == 0 ? nullptr : &d;
}

// The query's session, pool, list and timer.
struct Frame {
  Frame(Sess_o* server, unsigned nodeType, unsigned confirms) {
    sess = nodeType == 1 ? diGetVSSession(server) : server;
    if (sess && nodeType == 1 && (checked = CheckSession(sess, SESS_LOAD_SESSION)) != 0) return;
    timer = dsCreateTimer();
    pool = ZORPCREATE(1);
    list = pool >= 0 ? new_LinkedList(nullptr, 0) : nullptr;
    if (!sess || !timer || !list) rc = RC_NO_MEMORY;
    if (timer) dsStartTimer(timer, confirms);
  }
  ~Frame() {
    if (list) delete_LinkedList(list);
    if (pool >= 0) ZORPDESTROY(pool);
    dsDestroyTimer(timer);
  }
  std::string node(const char* given) const {
    const char* n = given && *given ? given : sess->sessGetString(SESS_ATTR_FROM_NODE);
    return n ? n : "";
  }
  std::string owner() const {
    const char* o = sess->sessGetString(SESS_ATTR_FROM_OWNER);
    return o ? o : "";
  }
  Sess_o* sess = nullptr;
  dsTimer* timer = nullptr;
  int pool = -1;
  LinkedList_t* list = nullptr;
  int checked = 0;  // CheckSession's code
  int rc = 0;
};

}  // namespace

int diObjSetDescQuery(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diObjSetDescQuery()\n");
  ZdiBStatusOutput output(server, gui);
  auto q = std::unique_ptr<diObjSetDescQryReq>(new (std::nothrow) diObjSetDescQryReq{});
  if (!q) return diQueryEnd(gui, 2, RC_NO_MEMORY);
  int rc = dicuGetObjSetDescQryRequest(gui, q.get());
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  {
    Frame f(server, q->nodeType, q->confirms);
    if (f.checked != 0) return diQueryEnd(gui, 2, f.checked);
    if (f.rc != 0) return diQueryEnd(gui, 2, f.rc);
    std::string node = f.node(q->node), owner = f.owner();
    rc = hlQryUniqueDescription(f.sess, f.list, f.pool, q->descr, node.data(), owner.data(), 1, q->queryType,
                                q->objsetLocation, q->deviceType, 0, 0, &output);
    if (rc == 0) {
      for (llNode_t* n = f.list->llGetNextItem(f.list, nullptr); n && rc == 0; n = f.list->llGetNextItem(f.list, n)) {
        const auto* d = static_cast<const archDescr_t*>(n->data);
        rc = dicuSendObjSetDescQryResp(gui, d->fsId, d->description, d->fsName, d->insDate, d->descrVer);
        if (rc == 0) rc = dicuDoConfirm(gui, f.timer);
      }
    }
  }  // the list, the pool and the timer go before the end of the transaction
  return rc == RC_NO_MORE ? diQueryEnd(gui, 1, RC_NO_MORE) : diQueryEnd(gui, 2, diLost(rc));
}

int diObjSetQuery(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diObjSetQuery()\n");
  ZdiBStatusOutput output(server, gui);
  auto q = std::unique_ptr<diObjSetQryReq>(new (std::nothrow) diObjSetQryReq{});
  if (!q) return diQueryEnd(gui, 2, RC_NO_MEMORY);
  int rc = dicuGetObjSetQryRequest(gui, q.get());
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  {
    Frame f(server, q->nodeType, q->confirms);
    if (f.checked != 0) return diQueryEnd(gui, 2, f.checked);
    if (f.rc != 0) return diQueryEnd(gui, 2, f.rc);
    const std::string node = f.node(q->node), owner = f.owner();
    // The query may wait for the user (volume mounts): the GUI session's I/O start time
    // is not taken meanwhile.
    gui->sessSetBool(SESS_ATTR_NO_IO_START_TIME, true);
    rc = hlQryBackupSet(f.sess, f.list, f.pool, node.c_str(), owner.c_str(), q->objectSetName, q->objectSetType,
                        q->descr, bound(q->insDateLowerBound), bound(q->insDateUpperBound),
                        bound(q->expDateLowerBound), bound(q->expDateUpperBound), q->objsetLocation, q->deviceType,
                        q->objectSetDataType, q->tocReqd, &output);
    if (rc == 0) {
      for (llNode_t* n = f.list->llGetNextItem(f.list, nullptr); n && rc == 0; n = f.list->llGetNextItem(f.list, n)) {
        const auto* s = static_cast<const backupSetDesc_t*>(n->data);
        rc = dicuSendObjSetQryResp(gui, *s, owner.c_str(), 0);
        if (rc == 0) rc = dicuDoConfirm(gui, f.timer);
      }
    }
    gui->sessSetBool(SESS_ATTR_NO_IO_START_TIME, false);
  }  // the list, the pool and the timer go before the end of the transaction
  return rc == RC_NO_MORE ? diQueryEnd(gui, 1, RC_NO_MORE) : diQueryEnd(gui, 2, diLost(rc));
}
