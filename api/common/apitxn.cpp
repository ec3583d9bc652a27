// Transactions: the begin with its checks and the end with the application's vote.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "api/common/apianchor.h"
#include "api/common/apidedup.h"
#include "api/common/apiget.h"
#include "api/common/apiinit.h"
#include "api/common/apiquery.h"
#include "api/common/apitxn.h"
#include "api/zorapi.h"
#include "common/nls/logfront.h"
#include "common/pm/perfmon.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/ba/db/nrtable.h"
#include "common/ba/txn/dsconfirm.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "common/ut/date.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"

namespace {

// The calling thread's time counts to the call's category until the call returns, then to
// the application again.
struct CallCategory {
  explicit CallCategory(categories c) { instrObj.chgCategory(c); }
  ~CallCategory() { instrObj.chgCategory(instrWaitingOnApp); }
  CallCategory(const CallCategory&) = delete;
  CallCategory& operator=(const CallCategory&) = delete;
};

const char* loadStatusWord(uint8_t status) {
  return status == ZOR_LOADTOC_RUNNING ? "RUNNING" : status == ZOR_LOADTOC_COMPLETE ? "COMPLETE" : "ERROR";
}

// The server drops the tables of contents loaded for the node: 0 or the code of a request.
int16_t unloadTocs(uint32_t handle) {
  kvtLoadTocIn_t in;
  kvtLoadTocOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = kvtLoadTocInVersion;
  in.action = ZOR_LOADTOC_UNLOAD;
  out.stVersion = kvtLoadTocOutVersion;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "issue unload of tocs ");
  int16_t rc = kvtLoadToc(handle, &in, &out);
  for (int polls = 0;; ++polls) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "tocSetToken is >%d< status is >%s : %d< percent is >%d< delay is >%d< \n",
             static_cast<int>(out.tocSetToken), loadStatusWord(out.status), out.status, out.percentComplete,
             out.statusQryDelay);
    if (rc != 0 || out.abortReasonCode != 0 || out.status == ZOR_LOADTOC_COMPLETE) break;
    // The server's delay, in seconds.
    if (out.statusQryDelay) sleep(out.statusQryDelay);
    in.action = ZOR_LOADTOC_PROGRESS;
    in.tocSetToken = out.tocSetToken;
    rc = kvtLoadToc(handle, &in, &out);
  }
  return rc;
}

// The last store date of the transaction's file space on a server with replication, sent
// inside the transaction (its result does not count): the date kind, backup or archive.
uint32_t replStoreDate(DSDATA* ds, const apiTxnInfo* t, nfDate* when) {
  const uint32_t action = t && t->txnKind == 2 ? NR_ARCHIVE_DATA : NR_BACKUP_DATA;
  // Never between the data verbs of an object still being sent: a verb between them
  // would break that object's stream on the wire.
  if (!t || ds->sendInfo || !ds->sessP->sessTestFuncMap(SESS_FUNC_FS_UPD_ENH) || !ds->optP ||
      !ds->optP->replServerList || !ds->fsTable)
    return action;
  _CorrSInfo* e = ds->fsTable->ctFindItem(0, t->fsName);
  if (!e) return action;
  const int rc = cuFSUpdEnhanced(ds->sessP, ds->fsTable->ctGetfsID(e), action, nullptr, nullptr, nullptr, 0, nullptr,
                                 nullptr, nullptr, static_cast<uint8_t>(ds->fsTable->ctGetFsCsType(e) ? 1 : 0), nullptr,
                                 nullptr, when, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtEndTxnEx: store date update of '%s' rc = %d\n", t->fsName, rc);
  return action;
}

}  // namespace

// The transaction's record: counters cleared, the session's communication timeout when it
// has the enhanced functions, and the confirm settings with their timer started: 0 or 102.
static int16_t InitTxnInfo(DSDATA* ds, SessionObject* s) {
  auto* t = static_cast<apiTxnInfo*>(calloc(1, sizeof(apiTxnInfo)));
  if (!t) return ZOR_RC_NO_MEMORY;
  if (s->sessTestFuncMap(SESS_FUNC_ENHANCED)) t->commTimeout = s->sessGetUint32(SESS_ATTR_COMM_TIMEOUT);
  t->confirmSet = dsCreateConfirmSettings(ds->optP ? ds->optP->compression : 0, t->commTimeout,
                                          s->sessGetBool(SESS_ATTR_LARGE_BUFFERS) ? 1 : 0, nullptr);
  if (t->confirmSet) {
    dsSetupConfirmThresholds(t->confirmSet);
    dsStartTxnConfirmTimer(t->confirmSet);
  }
  ds->txnInfo = t;
  return 0;
}

int apiEndTxn(DSDATA* ds) {
  // An object whose end never came is released with its transaction; the chunks the
  // transaction named are forgotten, whatever its end.
  apiReleaseSendInfo(ds);
  apiDedupTxnEnd(ds);
  auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
  if (t) {
    dsDestroyConfirmSettings(t->confirmSet);
    free(t->destination);
    free(t);
    ds->txnInfo = nullptr;
  }
  return 0;
}

// The end of a handle's open transaction when the handle ends: an abort vote.
void apiEndOpenTxn(DSDATA* ds) {
  if (ds->sessP && ds->signedOn) {
    uint8_t vote = ZOR_VOTE_ABORT;
    uint16_t reason = 3;
    cuEndTxn(ds->sessP, &vote, &reason);
  }
  apiEndTxn(ds);
}

extern "C" {

int16_t kvtBeginTxn(kvtUint32_t handle) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginTxn ENTRY: zorHandle=%d\n", static_cast<int>(handle));
  const CallCategory category(instrWaitingOnApp);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  DSDATA* ds = rc == 0 ? a->dsData : nullptr;
  auto* s = ds ? static_cast<SessionObject*>(ds->sessP) : nullptr;
  // A handle without a session object (its sign-on failed): using it would crash.
  if (rc == 0 && !s) rc = ZOR_RC_NO_SESS_BLK;
  if (rc == 0 && ds->optP && strcasecmp(ds->fromNode, ds->optP->nodeName) != 0 &&
      (ds->fromNode[0] || ds->fromOwner[0])) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginTxn FROMNODE or FROMOWNER not allowed for TXN operations.");
    rc = ZOR_RC_FROMNODE_IN_TXN;
  }
  if (rc == 0 && s->sessGetBool(SESS_ATTR_FAILOVER)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginTxn: API session in fail over mode.  Transactions blocked");
    rc = ZOR_RC_FAILOVER_MODE;
  }
  if (rc == 0) rc = anRunStateMachine(a, EV_BEGIN_TXN);
  if (rc == 0) rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_SESSION));
  if (rc == 0 && !ds->fsTable) rc = GetMyFSTable(ds);
  if (rc == 0 && isValidTransparentOBjSet(s) && isValidTocSetApp(ds->applType)) rc = unloadTocs(handle);
  // A table loaded while tables of contents were loaded holds their file spaces: it is
  // built again without them.
  if (rc == 0 && globalTocSetToken.exchange(0) != 0) {
    if (ds->queryInfo) static_cast<apiQueryInfo*>(ds->queryInfo)->loadedToken = 0;
    if (ds->fsTable) {
      delete_CorrSTable(ds->fsTable);
      ds->fsTable = nullptr;
    }
    rc = GetMyFSTable(ds);
  }
  if (rc == 0) {
    apiEndTxn(ds);
    rc = InitTxnInfo(ds, s);
  }
  if (rc == 0) {
    rc = static_cast<int16_t>(cuBeginTxn(s));
    if (rc != 0) apiEndTxn(ds);
  }
  if (rc == 0 && ds->perfMonP) {
    // A new session record; the monitor must be reachable once, else monitoring ends.
    ds->perfMonP->updateSession(getpid(), static_cast<uint32_t>(time(nullptr)), "B");
    const int prc = ds->perfMonP->openConnection(1);
    if (prc != 0) {
      char text[160];
      snprintf(text, sizeof text,
               "Initializing Performance Monitor connection failed with rc >%d<. Please check settings\n", prc);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text);
      LogMsg(text);
      delete ds->perfMonP;
      ds->perfMonP = nullptr;
    }
  }
  if (rc == 0) rc = anFinishStateMachine(a);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorBeginTxn", rc);
  return rc;
}

int16_t kvtEndTxnEx(kvtEndTxnExIn_t* in, kvtEndTxnExOut_t* out) {
  // No records to read or fill: using them would crash.
  if (!in || !out) return ZOR_RC_NULL_PARM;
  nfDate now{};
  dateGmt(&now);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndTxnEx ENTRY: zorHandle=%d vote=%d\n", static_cast<int>(in->kvtHandle),
           in->vote);
  const CallCategory category(instrAPIEndTxn);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->kvtHandle, &a);
  if (rc != 0) return rc;
  DSDATA* ds = a->dsData;
  uint8_t vote;
  uint16_t reason;
  int16_t event;
  if (in->vote == ZOR_VOTE_COMMIT) {
    vote = 1;
    reason = 0;
    event = EV_END_TXN;
  } else if (in->vote == ZOR_VOTE_ABORT) {
    vote = 2;
    reason = 3;
    event = EV_END_TXN_ABORT;
  } else {
    return ZOR_RC_INVALID_VOTE;
  }
  auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
  const uint32_t storeAction = replStoreDate(ds, t, &now);
  rc = anRunStateMachine(a, event);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorEndTxnEx", rc);
    return rc;
  }
  int vrc;
  out->groupLeaderObjId.hi = out->groupLeaderObjId.lo = 0;
  if (t && t->groupInTxn && ds->sessP->sessTestFuncMap(SESS_FUNC_ENDTXN_ENH)) {
    uint8_t dv = 0;
    uint16_t dr = 0;
    uint64_t leader = 0;
    vrc = cuEndTxnEnhanced(ds->sessP, &vote, &reason, &dv, &dr, &leader);
    out->groupLeaderObjId.hi = static_cast<uint32_t>(leader >> 32);
    out->groupLeaderObjId.lo = static_cast<uint32_t>(leader);
    out->deferredVote = dv;
    out->deferredReason = dr;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Called EndTxnEnhanced groupObjId %u %u \n", out->groupLeaderObjId.hi,
             out->groupLeaderObjId.lo);
  } else {
    vrc = cuEndTxn(ds->sessP, &vote, &reason);
  }
  out->reason = reason;
  if (vrc != 0 || reason != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "cuEndTxn: rc = %d, reason code = %d\n", vrc, reason);
  // The deduplication cache learns the committed chunks, and forgets everything when the
  // server refused chunks; a failed reset leaves the transaction as it is.
  const int drc = apiDedupTxnOutcome(ds, vrc == 0 && reason == 0 && vote != ZOR_VOTE_ABORT, reason);
  if (drc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorEndTxnEx", drc);
    return static_cast<int16_t>(drc);
  }
  if (vrc == 0 && reason == 0 && vote != ZOR_VOTE_ABORT && ds->optP && ds->optP->replServerList && t) {
    Sess_o* sp = ds->sessP;
    if (!NodeReplicationTable::setLastStoreDate(storeAction, t->fsName, sp->sessGetString(SESS_ATTR_HOME_SERVER),
                                                sp->sessGetString(SESS_ATTR_NODENAME), &now))
      TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtEndTxnEx: the store date of '%s' was not recorded\n", t->fsName);
  }
  int16_t result;
  if (vrc != 0) result = static_cast<int16_t>(vrc);
  else if (vote == ZOR_VOTE_ABORT) result = ZOR_RC_TXN_ABORTED;
  else result = 0;
  apiEndTxn(ds);
  const int16_t commit = anFinishStateMachine(a);
  rc = result != 0 ? result : commit;
  if (PerfMon* pm = ds->perfMonP) {
    const uint32_t at = static_cast<uint32_t>(time(nullptr));
    pm->recordSessionFinish(static_cast<uint32_t>(in->kvtHandle), at, 0, rc);
    if (vrc != 0) pm->recordMessage("transactionRC", nullptr, at, "zorEndTxn", rc);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorEndTxnEx", rc);
  return rc;
}

int16_t kvtEndTxn(kvtUint32_t handle, uint8_t vote, uint16_t* reason) {
  kvtEndTxnExIn_t in;
  kvtEndTxnExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.kvtHandle = handle;
  in.vote = vote;
  out.stVersion = 1;
  const int16_t rc = kvtEndTxnEx(&in, &out);
  if (reason) *reason = out.reason;
  return rc;
}

int16_t zorBeginTxn(zorUint32_t handle) { return kvtBeginTxn(handle); }
int16_t zorEndTxn(zorUint32_t handle, uint8_t vote, uint16_t* reason) { return kvtEndTxn(handle, vote, reason); }

// The older records have the kvt fields: handle and vote go in, the results come back
// whatever the caller's versions.
int16_t zorEndTxnEx(zorEndTxnExIn_t* in, zorEndTxnExOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  kvtEndTxnExIn_t kin;
  kvtEndTxnExOut_t kout;
  memset(&kin, 0, sizeof kin);
  memset(&kout, 0, sizeof kout);
  kin.stVersion = 1;
  kin.kvtHandle = in->zorHandle;
  kin.vote = in->vote;
  kout.stVersion = 1;
  const int16_t rc = kvtEndTxnEx(&kin, &kout);
  out->reason = kout.reason;
  out->groupLeaderObjId = kout.groupLeaderObjId;
  out->deferredVote = kout.deferredVote;
  out->deferredReason = kout.deferredReason;
  return rc;
}

}  // extern "C"
