// Restartable restores from the GUI: the node's restartable sessions listed, one of
// them resumed or cancelled; and the table-of-contents load the GUI polls.  The
// session to resume is the server's own record of it, found by its session number:
// the GUI's copy lacks the sub-path and the if-newer choice, and a resume from it
// would restore to another place than the interrupted one.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/ba/restore/restartlist.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/com/ctl/sesscntl.h"
#include "common/ba/plugin/nas.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/cu/curemote.h"
#include "common/cu/curestor.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "diagent/agent/diauth.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/direst.h"
#include "diagent/agent/distate.h"
#include "diagent/agent/distatus.h"
#include "diagent/dicu/diconn.h"
#include "diagent/dicu/dicu.h"
#include "diagent/unx/psdiinit.h"

namespace {

int endTxn(Sess_o* gui, unsigned char vote, int code) {
  int rc = dicuSendEndTxnResp(gui, vote, code, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc == 0 ? 0 : diLost(rc);
}

// The answer of a restartable-restore verb: the GUI's output flushed with it, and the
// server session's kept events sent.
int restartAnswer(Sess_o* server, Sess_o* gui, unsigned char vote, int code) {
  const int rc = endTxn(gui, vote, code);
  if (auto* so = dynamic_cast<SessionObject*>(server)) {
    if (so->sessFlushEvent() == 0) server->sessFlushVerb();
  }
  return rc;
}

struct ListHold {
  RestartList_t* l = new_RestartList();
  ~ListHold() {
    if (l) delete_RestartList(l);
  }
};

}  // namespace

int diGetRestartList(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diGetRestartList()\n");
  char node[65] = "", owner[65] = "";
  int rc = dicuGetRestartListRequest(gui, node, sizeof node, owner, sizeof owner);
  if (rc != 0) return restartAnswer(server, gui, 2, rc);
  ListHold list;
  if (!list.l) return restartAnswer(server, gui, 1, 0);
  // Every owner's sessions for an empty owner; root sees all of them, and so does an
  // owner the host knows as a user.
  if (psGetPwnam(owner) == 0 || strcmp(owner, "root") == 0) owner[0] = '\0';
  // No restartable session is the look-up's 2, answered as it is.
  rc = rmGetRestartList(server, node, owner, list.l);
  if (rc != 0) return restartAnswer(server, gui, 2, rc);
  const unsigned n = list.l->GetNumEntries(list.l);
  for (unsigned i = 0; i < n; ++i) {
    RestartEntry_t* e = list.l->GetItemAt(list.l, i);
    if (e && dicuSendRestartEntry(gui, e) != 0) break;
  }
  return restartAnswer(server, gui, 1, 0);
}

int RestartRestore(Sess_o* server, Sess_o* gui, RestartEntry_t* entry, unsigned short confirms) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering RestartRestore() session %u\n", entry->sessionNum);
  // Objects of its own, not the connection's.
  void* none = nullptr;
  int rc = 0;
  PrivDiRestData_t* ctx = Initialize(server, gui, &none, nullptr, nullptr, &rc, 1);
  if (!ctx) return RC_NO_MEMORY;
  struct Ends {
    PrivDiRestData_t* ctx;
    ~Ends() { diCleanUpRestObjects(ctx); }
  } ends{ctx};
  ZccRestoreController* controller = diRestController(ctx);
  RestoreSpec_t* req = new_RestoreSpec(diRestPool(ctx));
  if (!req) return RC_NO_MEMORY;
  rc = req->initDefaultSpec(req, server, nullptr, nullptr, func_Restore, 1);
  if (rc != 0) return rc;
  rc = rmInitRestartObjs(server, controller->getRestGlobalDataObject(), req, entry, diRestFsTable(ctx),
                         controller->getRestartText());
  if (rc != 0) return rc;
  diRestStatusOutput(ctx)->initBStatusOutput(confirms);
  if (diRestCallBackData_t* cb = diRestCallBackData(ctx)) dsStartTimer(cb->timer, 1);
  rc = controller->addRequest(req, 1);
  controller->boolRequest(rC_SetAllQueued);
  const int waited = controller->waitTillComplete();
  if (rc == 0) rc = waited;
  // A restore whose objects failed (each reported by its name) is no success.
  ZccTaskStatus* task = controller->getTaskObject();
  if (rc == 0 && task && task->statusBlock && task->statusBlock->failedCount > 0) rc = RC_SOME_FAILED;
  return rc;
}

int diProcessRestart(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diProcessRestart()\n");
  auto given = std::unique_ptr<RestartEntry_t>(new (std::nothrow) RestartEntry_t);
  if (!given) return restartAnswer(server, gui, 2, RC_NO_MEMORY);
  unsigned short confirms = 0;
  int cancel = 0, restart = 0;
  int rc = dicuGetRestartEntry(gui, given.get(), &confirms, &cancel, &restart);
  if (rc != 0) return restartAnswer(server, gui, 2, rc);
  rc = CheckSession(server, SESS_LOAD_POLICY);
  if (rc != 0) return restartAnswer(server, gui, 2, rc);
  // The server's record of the session the GUI chose.
  ListHold list;
  if (!list.l) return restartAnswer(server, gui, 2, RC_NO_MEMORY);
  rc = rmGetRestartList(server, given->nodeName, "", list.l);
  RestartEntry_t* entry = nullptr;
  if (rc == 0) {
    const unsigned n = list.l->GetNumEntries(list.l);
    for (unsigned i = 0; i < n && !entry; ++i) {
      RestartEntry_t* e = list.l->GetItemAt(list.l, i);
      if (e && e->sessionNum == given->sessionNum) entry = e;
    }
  }
  if (!entry) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diProcessRestart: no restartable session %u of node '%s' (%d)\n",
             given->sessionNum, given->nodeName, rc);
    return restartAnswer(server, gui, 2, rc != 0 ? rc : RC_NOTHING_MATCHED);
  }
  rc = 0;
  if (restart == 1) rc = RestartRestore(server, gui, entry, confirms);
  if (cancel == 1) rc = cuCancelRestore(server, entry);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diProcessRestart: session %u restart %d cancel %d: %d\n",
           entry->sessionNum, restart, cancel, rc);
  return restartAnswer(server, gui, rc == 0 ? 1 : 2, rc);
}

// The table of contents is loaded by the server: the GUI's request is relayed and the
// server's progress answered.  A load through a NAS object does not exist on this
// platform; action 4 (the end) has no answer.
int diLoadToc(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diLoadToc()\n");
  unsigned char action = 0;
  LinkedList_t* ids = nullptr;
  unsigned token = 0;
  int merge = 0;
  int rc = dicuGetLoadTocRequest(gui, &action, &ids, &token, &merge);
  struct IdsHold {
    LinkedList_t* l;
    ~IdsHold() { delete_LinkedList(l); }
  } hold{ids};
  if (rc != 0) {
    if (action == 4) return rc;
    const int s = dicuSendLoadTocResp(gui, token, 6, 1, 0, 0);
    return s == 0 ? diFlush(gui) : diLost(s);
  }
  // The slot holds the loading mark only: any other record there is not ours.
  const bool loading = diOpTagOf(*data) == DI_OP_TOC;
  if (action == 4) {
    if (loading) {
      *data = nullptr;
      diDropApiSignOn(server, gui);
    }
    return 0;
  }
  uint32_t outToken = token;
  uint8_t status = 6, percent = 0;
  uint16_t reason = 1, delay = 0;
  if (action == 1 || loading) {
    if (diOpTagOf(*data) == 0 || loading) *data = &diTocLoadingMark;
    if (auto* nas = static_cast<nasObject_t*>(diConn().nasObject)) {
      rc = nasLoadToc(nas, action, ids, &outToken, &status, &reason, &percent, &delay, merge);
      if (rc != 0) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diLoadToc(): the NAS object's load failed: %d\n", rc);
        outToken = token;
        status = 6;
        reason = 1;
        percent = 0;
        delay = 0;
      }
    } else {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diLoadToc(): no sign-on through the API on this connection\n");
    }
  } else {
    rc = CheckSession(server, SESS_LOAD_SESSION);
    if (rc == 0) rc = cuSendLoadToc(server, action, ids, token, merge);
    if (rc == 0) rc = cuGetLoadTocResp(server, &outToken, &status, &reason, &percent, &delay);
    if (rc != 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diLoadToc(): the server's load failed: %d\n", rc);
      outToken = token;
      status = 6;
      reason = 1;
      percent = 0;
      delay = 0;
    }
  }
  const int s = dicuSendLoadTocResp(gui, outToken, status, reason, percent, delay);
  return s == 0 ? diFlush(gui) : diLost(s);
}
