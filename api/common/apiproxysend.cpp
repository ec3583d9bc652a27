// Backups and restores run by the target client's agent over a proxy session: the
// request verb, the agent's statistics relayed to the caller's progress callback, its
// confirmations answered with continue or abort, and the final statistics.  Commands the
// request names (before and after a snapshot) are only carried to the agent.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "api/common/apianchor.h"
#include "api/common/apiproxy.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/zorapirc.h"
#include "common/com/ctl/client2client.h"
#include "common/com/ctl/icquery.h"
#include "common/cu/iccu.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Each entry of the small statistics list is split in two: the status message starts at offset 0
// and the file progress line at offset 4096. An entry of ZOR_PROXY_MINISTAT bytes must hold both
// halves.
enum : unsigned { MINI_HALF = 4096 };

// The field order matters. Before each statistics verb the request loops clear everything in front
// of miniStats with one memset, which must not wipe the pointer, or the list could no longer be
// freed. A counter that has to start from zero with each verb belongs before miniStats; the fields
// after it keep their value until HandleStats overwrites them.
struct finalStats_t {
  uint32_t objectsExamined, objectsCompleted, objectsFailed;
  nfDate elapTime;
  uint64_t totalBytes;
  char statusMsg[IC_ERRMSG_SIZE + 1];
  uint8_t numMiniStat;
  char* miniStats;  // numMiniStat x ZOR_PROXY_MINISTAT
  uint64_t totalBytesInspected, VsAgntDataBytesSent, VsAgntDataBytesRecv, totalFilesDeduplicated;
  uint32_t compressRatio, distDedupRatio, dataReductionRatio, lanfreeEnabled, distDeduplication;
  uint64_t preDedupEngineBytes, postDedupEngineBytes;
};

// Carries the caller's callback through a request and the callback's last decision back to the
// link: relay sets abort and confirm reads it. When both callbacks are set, only the older one is
// called.
struct Relay {
  uint32_t kvtHandle;
  uint16_t proxyHandle;
  kvtProxyCallBack_t current;
  zorProxyCallBack_t older;
  int32_t abort = 0;
};

// Resets pointer and count together, so calling it twice does no harm and no count is left without
// its list.
void freeMini(finalStats_t* st) {
  if (st->miniStats) ZORFREE(st->miniStats);
  st->miniStats = nullptr;
  st->numMiniStat = 0;
}

// Unpacks one statistics verb into st. The figures replace those of the verb before and are not
// added up. destination decides whether the data transfer and deduplication figures are taken too;
// the value 1 leaves them out. Returns 0, ZOR_RC_NO_MEMORY, or the unpacker's code.
int HandleStats(const unsigned char* verb, finalStats_t* st, int destination) {
  auto* d = static_cast<diStatsNew_t*>(ZORCALLOC(1, sizeof(diStatsNew_t)));
  if (d == nullptr) return ZOR_RC_NO_MEMORY;
  int rc = 0;
  try {
    // The unpacker may report an error by throwing an int as well as by its return value. Both end
    // up in rc, so d is still freed below and nothing is thrown into the caller.
    rc = iccuUnpackDiStatsNew(verb, d);
  } catch (int raised) {
    rc = raised;
  }
  if (rc == 0) {
    // The old list goes before the new one is allocated; overwriting the pointer first would leak
    // it.
    freeMini(st);
    // The count comes from the verb, so it is limited to the size used for miniStatList before it
    // controls the loop.
    const unsigned n = d->numMiniStat <= IC_MINISTAT_MAX ? d->numMiniStat : IC_MINISTAT_MAX;
    if (n) {
      st->miniStats = static_cast<char*>(ZORCALLOC(n, ZOR_PROXY_MINISTAT));
      if (st->miniStats == nullptr) rc = ZOR_RC_NO_MEMORY;
    }
    if (rc == 0) {
      // Set only once the list exists, so a failed allocation leaves a count of 0 with a null
      // pointer.
      st->numMiniStat = static_cast<uint8_t>(n);
      for (unsigned i = 0; i < n; i++) {
        const miniStat_t& m = d->miniStatList[i];
        // Entries lie one after another without gaps: entry 2 starts at 2 x ZOR_PROXY_MINISTAT,
        // its progress line MINI_HALF bytes later.
        char* entry = st->miniStats + static_cast<size_t>(i) * ZOR_PROXY_MINISTAT;
        // The halves as unsigned numbers: a low half of 2 GiB or more must not print negative.
        if (m.fileSpace[0])
          snprintf(entry + MINI_HALF, MINI_HALF, "file: '%s%s%s' of size = %u%u is %u percent complete", m.fileSpace,
                   m.pathName, m.fileName, static_cast<unsigned>(m.fileSize >> 32),
                   static_cast<unsigned>(m.fileSize & 0xFFFFFFFFu), static_cast<unsigned>(m.progPercent));
        // Either half may stay empty; an entry can carry a message, a progress line, both or
        // neither.
        if (m.statusMsg[0]) snprintf(entry, MINI_HALF, "%s", m.statusMsg);
      }
      // A verb without a message leaves st->statusMsg alone. Since the callers clear it
      // beforehand, the message of an earlier verb is not shown again.
      if (d->statusMsg[0]) snprintf(st->statusMsg, sizeof st->statusMsg, "%s", d->statusMsg);
      st->objectsExamined = d->objectsExamined;
      st->objectsCompleted = d->objectsCompleted;
      st->objectsFailed = d->objectsFailed;
      st->totalBytes = d->totalBytes;
      st->totalBytesInspected = d->totalBytesInspected;
      // The elapsed time travels as a packed seven-byte date, copied as it is; Date2ZorDate
      // converts it when it is handed out.
      memcpy(&st->elapTime, d->elapTime, 7);
      // For destination 1 these fields keep the zeros they were given when st was allocated.
      if (destination != 1) {
        st->VsAgntDataBytesSent = d->vsAgntDataBytesSent;
        st->VsAgntDataBytesRecv = d->vsAgntDataBytesRecv;
        st->totalFilesDeduplicated = d->totalFilesDeduplicated;
        st->compressRatio = d->compressRatio;
        st->distDedupRatio = d->distDedupRatio;
        st->dataReductionRatio = d->dataReductionRatio;
        st->lanfreeEnabled = d->lanfreeEnabled;
        st->distDeduplication = d->distDeduplication;
        st->preDedupEngineBytes = d->preDedupEngineBytes;
        st->postDedupEngineBytes = d->postDedupEngineBytes;
      }
    }
  }
  ZORFREE(d);
  return rc;
}

// Hands one statistics verb to the caller's callback: 0 or 102.
int relay(Relay* r, finalStats_t* st) {
  int rc = 0;
  // Without a callback nothing is copied, abort keeps its value of 0, and the list is still freed
  // at the end.
  if (r->older || r->current) {
    kvtProxyCallBackIn in;
    kvtProxyCallBackOut out;
    memset(&in, 0, sizeof in);
    // A callback that does not touch its output therefore answers 0, which means continue.
    memset(&out, 0, sizeof out);
    in.kvtHandle = r->kvtHandle;
    in.proxyHandle = r->proxyHandle;
    in.objectsExamined = st->objectsExamined;
    in.objectsCompleted = st->objectsCompleted;
    in.objectsFailed = st->objectsFailed;
    Date2ZorDate(&in.elapTime, &st->elapTime);
    in.totalBytesHi = static_cast<uint32_t>(st->totalBytes >> 32);
    in.totalBytesLo = static_cast<uint32_t>(st->totalBytes);
    snprintf(in.statusMsg, sizeof in.statusMsg, "%s", st->statusMsg);
    // The callback gets its own copy of the list, so changes it makes do not reach st. The copy is
    // freed right after the call: a callback that needs the entries later must copy them.
    char* copy = nullptr;
    if (st->numMiniStat) {
      copy = static_cast<char*>(ZORCALLOC(st->numMiniStat, ZOR_PROXY_MINISTAT));
      if (copy == nullptr) rc = ZOR_RC_NO_MEMORY;
      else memcpy(copy, st->miniStats, static_cast<size_t>(st->numMiniStat) * ZOR_PROXY_MINISTAT);
    }
    if (rc == 0) {
      in.numMiniStat = st->numMiniStat;
      in.miniStats = copy;
      if (r->older)
        r->older(&in, &out);
      else
        r->current(&in, &out);
      // The newest answer replaces the one before, so a callback that asks for an abort and then
      // answers 0 before the next confirmation has taken its request back. Nothing is sent here;
      // the agent learns of it when it next asks for a confirmation.
      r->abort = out.abort;
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s(): abort is %d \n", "relay", out.abort);
    }
    ZORFREE(copy);
  }
  // The list lives for one verb only; the totals in st stay for the final result.
  freeMini(st);
  return rc;
}

// Answers the agent's question whether to go on: 2 asks it to abort, 1 to continue. The loop keeps
// reading after an abort as well, because the agent still closes the transaction with its own end
// verb.
int confirm(C2C* c, uint16_t h, const Relay& r) {
  int rc = iccuPackResponse(c->C2CGetVerbBuffer(h), r.abort ? 2 : 1);
  if (rc == 0) rc = c->C2CSendVerbBuffer(h);
  return rc;
}

// Receives one verb and gives its address. A receive without a buffer becomes -1, so that on 0 the
// caller can use *v without a test.
int recvNext(C2C* c, uint16_t h, const unsigned char** v) {
  int rc = c->C2CRecvVerbBuffer(h);
  if (rc != 0) return rc;
  *v = c->C2CGetVerbBuffer(h);
  return *v ? 0 : -1;
}

// The agent's work between two verbs of a relay may take any time: its receives wait
// without limit while the guard lives.
struct UnlimitedWait {
  // Created on entry to the waiting part, it sets the limit to 0, which means none, and its
  // destructor puts the normal limit back on every return path. The value restored is the one
  // passed in, not one read from the link. Without the restore a later query on the same link
  // could wait for ever.
  C2C* c;
  uint32_t limit;
  UnlimitedWait(C2C* link, uint32_t restore) : c(link), limit(restore) { c->C2CSetRecvLimit(0); }
  ~UnlimitedWait() { c->C2CSetRecvLimit(limit); }
};

// Sends one backup request and handles the agent's verbs until it ends the transaction. Statistics
// go through HandleStats and relay, confirmations are answered with the callback's last decision,
// and failure responses are remembered. Any failure on the way leaves the loop at once; st then
// holds what the last statistics verb brought.
int sendBackupReq(C2C* c, uint16_t h, diBackupReq_t* q, finalStats_t* st, int destination, Relay* r,
                  uint32_t answerLimit) {
  const char* who = "sendBackupReq";
  UnlimitedWait relayWait(c, answerLimit);
  int rc = icBackupSend(c, h, q);
  // The session has one direction at a time: after sending, it must be turned round before
  // anything can be received.
  if (rc == 0) rc = c->C2CPutSessInRecvState(h);
  if (rc != 0) return rc;
  // The code of the latest backup response. It does not stop the loop, since the agent goes on to
  // send statistics and the end of the transaction.
  int saved = 0;
  for (;;) {
    const unsigned char* v = nullptr;
    rc = recvNext(c, h, &v);
    if (rc != 0) return rc;
    const unsigned code = icVerbCode(v);
    if (code == VB_diStatsNew) {
      // Clears the totals, the message and the list count but not the list pointer, which
      // HandleStats still needs in order to free an old list.
      memset(st, 0, offsetof(finalStats_t, miniStats));
      rc = HandleStats(v, st, destination);
      if (rc == 0) rc = relay(r, st);
      if (rc != 0) return rc;
    } else if (code == VB_diConfirm) {
      // The answer uses the abort flag set by the latest callback, so a decision waits until the
      // agent asks.
      rc = confirm(c, h, *r);
      if (rc != 0) return rc;
    } else if (code == VB_diBackupResp) {
      auto* b = static_cast<diBackupResp_t*>(ZORCALLOC(1, sizeof(diBackupResp_t)));
      if (b == nullptr) return ZOR_RC_NO_MEMORY;
      rc = iccuUnpackDiBackupResp(v, b);
      if (rc == 0) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "%s(): backup of '%s%s%s' failed with rc = %d\n", who, b->fs, b->hl,
                 b->ll, b->resultCode);
        saved = b->resultCode;
      }
      ZORFREE(b);
      if (rc != 0) return rc;
    } else if (code == VB_diEndTxn) {
      uint8_t vote = 0;
      uint32_t reason = 0;
      // A vote of 2 is an abort. Vote 2 with reason 0 returns 2, vote 2 with reason 11 returns 11,
      // and a nonzero reason is returned even with another vote.
      rc = iccuUnpackEndTxn(v, &vote, &reason);
      if (rc != 0) return rc;
      // An abort without a reason still fails: its reason 0 would report the abort as success.
      if (vote == 2 || reason != 0) return vote == 2 && reason == 0 ? 2 : static_cast<int>(reason);
      if (saved != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "%s(): Set rc to saved resultCode = %d.\n", who, saved);
      // Reached only when the transaction itself ended well. A failed object still makes the whole
      // call fail through the saved code.
      return saved;
    } else {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s Received Unexpected verb type=<%x>.\n", who, code);
      // The meaning of an unknown verb, and of what follows it, cannot be known, so the exchange
      // is given up.
      return -1;
    }
    // Needed after every verb that does not end the loop; a confirmation in particular has just
    // sent something.
    rc = c->C2CPutSessInRecvState(h);
    if (rc != 0) return rc;
  }
}

// Several restore requests can share one transaction. The first call sends the begin verb, and the
// calls with finished at 0 only send their request and return. The call with finished set then
// waits for the results of all of them. The open transaction is remembered in the proxy entry, so
// it lasts across calls.
int sendRestoreReq(C2C* c, uint16_t h, proxyEntry_t* e, const diRestoreReq_t* q, int finished, finalStats_t* st,
                   Relay* r, uint32_t answerLimit) {
  // A second begin inside an open transaction must not be sent, hence the test on the state kept
  // from the earlier calls.
  if (e->restoreTxnOpen != 1) {
    unsigned char* b = c->C2CGetVerbBuffer(h);
    if (b == nullptr || iccuPackBeginTxn(b) != 0 || c->C2CSendVerbBuffer(h) != 0) return -1;
    // Marked open only after the send succeeded; if the begin fails, the next call tries it again.
    e->restoreTxnOpen = 1;
  }
  unsigned char* b = c->C2CGetVerbBuffer(h);
  if (b == nullptr) return -1;
  int rc = iccuPackDiRestore(b, q);
  if (rc != 0) return rc;
  if (c->C2CSendVerbBuffer(h) != 0) return -1;
  // More requests will follow. No answer is read, so 0 means only that the request was sent, and
  // st stays empty.
  if (!finished) return 0;
  // Set only for the waiting part; the sends above run with the link's normal settings.
  UnlimitedWait relayWait(c, answerLimit);
  rc = c->C2CPutSessInRecvState(h);
  if (rc != 0) return rc;
  for (;;) {
    const unsigned char* v = nullptr;
    rc = recvNext(c, h, &v);
    if (rc != 0) return rc;
    const unsigned code = icVerbCode(v);
    if (code == VB_diEndTxn) {
      uint8_t vote = 0;
      uint32_t reason = 0;
      rc = iccuUnpackEndTxn(v, &vote, &reason);
      if (rc != 0) return rc;
      // The agent's answer ends the transaction either way: left open after an abort, every
      // later restore on the handle would go without its begin and be refused by the agent.
      e->restoreTxnOpen = 0;
      // The vote alone decides here, whereas sendBackupReq also treats a reason without an abort
      // as a failure.
      if (vote != 2) return 0;
      // An abort without a reason still fails: its reason 0 would report the abort as success.
      return reason ? static_cast<int>(reason) : 2;
    }
    if (code == VB_diStatsNew) {
      memset(st, 0, offsetof(finalStats_t, miniStats));
      // Restores pass 3 as destination, and since only 1 leaves figures out, the transfer and
      // deduplication values are always taken.
      rc = HandleStats(v, st, 3);
      if (rc == 0) rc = relay(r, st);
      if (rc != 0) return rc;
    } else if (code == VB_diConfirm) {
      rc = confirm(c, h, *r);
      if (rc != 0) return rc;
    } else if (code == VB_diRestoreResp) {
      auto* rr = static_cast<diRestoreResp_t*>(ZORCALLOC(1, sizeof(diRestoreResp_t)));
      if (rr == nullptr) return ZOR_RC_NO_MEMORY;
      // Unpacked only to check that the verb is well formed. Its contents are dropped; the result
      // of the restore comes from the end verb.
      rc = iccuUnpackDiRestoreResp(v, rr);
      ZORFREE(rr);
      if (rc != 0) return rc;
    } else {
      return -1;
    }
    rc = c->C2CPutSessInRecvState(h);
    if (rc != 0) return rc;
  }
}

// Splits a 64-bit total for the result structures: 4294967301 gives a high word of 1 and a low
// word of 5.
uint32_t hi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t lo(uint64_t v) { return static_cast<uint32_t>(v); }

// The trace label of a proxy send kind.
const char* sendKindName(int32_t k) {
  // Indexed by send type in the same order as kTypes in kvtProxySend. A new type needs an entry in
  // both tables and a higher limit in the range checks.
  static const char* const names[] = {"BACKUP",         "OTHER",          "VSSBACKUP",        "VMBACKUPFull",
                                      "VMBACKUPINCR",   "VMBACKUPIFFULL", "VMBACKUPIFINCR",   "VAPPBACKUPIFFULL",
                                      "VAPPBACKUPIFINCR"};
  return k >= 0 && k <= 8 ? names[k] : "OTHER";
}

// Joins the three parts without adding separators, so the parts must bring their own. A result
// longer than the buffer is cut and still terminated.
void joinName(char* out, size_t size, const kvtObjName* n) {
  snprintf(out, size, "%s%s%s", n->fs, n->hl, n->ll);
}

}  // namespace

// Turns the caller's request into a backup verb structure, runs it through sendBackupReq, and
// copies the last statistics to out. The call returns only when the agent has finished, and the
// callback runs inside it on the caller's thread.
extern "C" int16_t kvtProxySend(kvtProxySendIn* in, kvtProxySendOut* out, kvtProxyCallBack_t callback,
                                zorProxyCallBack_t older) {
  const char* call = "kvtProxySend";
  if (!in || !out) return proxyExit(call, ZOR_RC_NULL_PARM);
  S_DSANCHOR* a = nullptr;
  proxyEntry_t* e = nullptr;
  if (proxyFind(in->kvtHandle, in->proxyHandle, &a, &e) != 0) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  DSDATA* ds = a->dsData;
  // With this server type only destination 1 is accepted, unless the test flag lifts the rule. It
  // is checked before anything is sent, so the session remains usable.
  if (ds->optP && ds->optP->optIsSnapriftManager() && !TEST_ENABLEVS.on && in->backupDestination != 1) {
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             "kvtProxySend : Don't allow destination to be KVT or BOTH (%d) when backing up to Snaprift Manager!\n",
             in->backupDestination);
    return proxyExit(call, ZOR_RC_BAD_CALL_SEQUENCE);
  }
  // The agent's backup type by send type, for example 3 becomes 45 and 7 becomes 51. The zeros at
  // 1 and 2 are never used: type 1 returns early and type 2 takes its backup type from kVss.
  static const int kTypes[] = {2, 0, 0, 45, 46, 47, 48, 51, 52};
  const int32_t k = in->sendType;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: kind %s\n", call, sendKindName(k));
  // Send types without a backup return 0 here; nothing is sent and out is not filled.
  if (k < 0 || k > 8 || k == 1) return proxyExit(call, 0);
  // Type 2 names its objects in the XML, so it alone may come without an object name.
  if (k != 2 && in->objName == nullptr) return proxyExit(call, ZOR_RC_NULL_PARM);
  diBackupReq_t q;
  // Everything not set below has to be zero or null, above all the fields that belong to a newer
  // version than the caller's.
  memset(&q, 0, sizeof q);
  vssRequest_t vss;
  memset(&vss, 0, sizeof vss);
  q.confirms = static_cast<uint16_t>(TEST_ORXCONFIRMS.on ? TEST_ORXCONFIRMS.value : 10);
  q.node = ds->proxyTarget;
  // Any value but 1 makes HandleStats take the full set of figures; only a VSS backup replaces it
  // with the caller's own destination.
  int destination = 2;
  if (k == 2) {
    static const int kVss[] = {0, 38, 39, 40, 41, 43, 42};
    vss.request = in->request;
    vss.backupXML = in->backupXML;
    vss.providerId = in->providerId;
    // The last two entries of kVss are crossed: type 5 is sent as 43 and type 6 as 42. Types above
    // 6 are sent as 0. zorProxyGetQueryResp has the reverse table, and the two must be changed
    // together.
    vss.vssBackupType = in->vssBackupType <= 6 ? kVss[in->vssBackupType] : 0;
    vss.backupDestination = in->backupDestination;
    vss.isBackupPreview = in->isBackupPreview;
    vss.vssValue = in->vssValue;
    // Points to the local vss, which is valid because the verb is sent before this function
    // returns.
    q.vss = &vss;
    q.isUseVSS = 1;
    // There is no object name for this type, but the names must not be null: the trace and the
    // verb work with strings.
    q.fs = q.hl = q.ll = "";
    q.objectType = 1;
    q.backupType = vss.vssBackupType;
    destination = in->backupDestination;
  } else {
    // The strings are not copied; the caller's object name must stay valid during the call.
    q.fs = in->objName->fs;
    q.hl = in->objName->hl;
    q.ll = in->objName->ll;
    q.objectType = in->objName->objType;
    q.backupType = kTypes[k];
  }
  q.finished = in->finished;
  // These settings are fixed for every proxy backup and cannot be changed by the caller.
  q.fullyWildcarded = q.wildcarded = q.isSubdirsIncluded = q.backupVolInfo = q.journaled = 1;
  q.isEntireFilespace = q.isRootDir = q.compressAlways = 1;
  q.incrSpeed = 2;
  q.isRemoteNode = in->isRemoteNode;
  q.remoteNodeName = in->remoteNodeName;
  q.remoteNodeHlAddress = in->remoteNodeHlAddress;
  q.remoteNodeLlAddress = in->remoteNodeLlAddress;
  q.kvtMC = in->kvtMC;
  q.localMC = in->localMC;
  q.vssBitMap = static_cast<uint32_t>(in->vssBitMap);
  // A version 1 caller's structure may end before these fields, so they must not even be read.
  if (in->stVersion >= 2) {
    q.preSnapshotCmd = in->preSnapshotCmd;
    q.postSnapshotCmd = in->postSnapshotCmd;
    q.vmDataFormat = in->vmDataFormat;
    q.vmSnapshotType = in->vmSnapshotType;
    q.vmDataCenterName = in->vmDataCenterName;
    q.vmEsxHostName = in->vmEsxHostName;
    q.vmInstanceUUID = in->vmInstanceUUID;
    q.vmSnapshotName = in->vmSnapshotName;
    q.vmSnapShotId = in->vmSnapShotId;
  }
  if (in->stVersion >= 3) {
    q.vmOptionStr = in->vmOptionStr;
    q.vmResourcePoolPath = in->vmResourcePoolPath;
    q.vmVappPath = in->vmVappPath;
    q.vmFolder = in->vmFolder;
  }
  auto* st = static_cast<finalStats_t*>(ZORCALLOC(1, sizeof(finalStats_t)));
  if (st == nullptr) return proxyExit(call, ZOR_RC_NO_MEMORY);
  // The abort flag starts at 0 for each request; an abort does not carry over to the next one.
  Relay r{in->kvtHandle, in->proxyHandle, callback, older};
  const int rc = sendBackupReq(ds->proxyLink, static_cast<uint16_t>(e->linkHandle), &q, st, destination, &r,
                               proxyAnswerLimit(ds));
  // Usually relay has freed the list already. This catches a list left behind when a verb could
  // not be handled completely.
  freeMini(st);
  // Filled on failure too, so the caller can see how far the agent came before the error.
  out->objectsExamined = st->objectsExamined;
  out->objectsCompleted = st->objectsCompleted;
  out->objectsFailed = st->objectsFailed;
  out->totalBytesHi = hi(st->totalBytes);
  out->totalBytesLo = lo(st->totalBytes);
  // The same code goes to the caller twice, here and as the return value, both narrowed to 16
  // bits.
  out->rc = static_cast<int16_t>(rc);
  // Older result structures have no room for these fields, so the caller's version decides whether
  // they are written.
  if (out->stVersion >= 2) {
    out->totalBytesInspectedHi = hi(st->totalBytesInspected);
    out->totalBytesInspectedLo = lo(st->totalBytesInspected);
    out->VsAgntDataBytesSentHi = hi(st->VsAgntDataBytesSent);
    out->VsAgntDataBytesSentLo = lo(st->VsAgntDataBytesSent);
    out->totalFilesDeduplicatedHi = hi(st->totalFilesDeduplicated);
    out->totalFilesDeduplicatedLo = lo(st->totalFilesDeduplicated);
    out->compressRatio = st->compressRatio;
    out->distDedupRatio = st->distDedupRatio;
    out->dataReductionRatio = st->dataReductionRatio;
    out->lanfreeEnabled = st->lanfreeEnabled;
    out->distDeduplication = st->distDeduplication;
    out->preDedupEngineBytesHi = hi(st->preDedupEngineBytes);
    out->preDedupEngineBytesLo = lo(st->preDedupEngineBytes);
    out->postDedupEngineBytesHi = hi(st->postDedupEngineBytes);
    out->postDedupEngineBytesLo = lo(st->postDedupEngineBytes);
    Date2ZorDate(&out->elapTime, &st->elapTime);
  }
  // Only now, after the last figure has been copied out of st.
  ZORFREE(st);
  return proxyExit(call, static_cast<int16_t>(rc));
}

// Checks the file space and the restore type, builds the restore verb and hands it to
// sendRestoreReq. The requests of one transaction come through separate calls; only the one with
// finished set brings statistics and the agent's verdict.
extern "C" int16_t kvtProxyGet(kvtProxyGetIn* in, kvtProxyGetOut* out, kvtProxyCallBack_t callback,
                               zorProxyCallBack_t older) {
  const char* call = "kvtProxyGet";
  if (!in || !out || !in->objName) return proxyExit(call, ZOR_RC_NULL_PARM);
  // The agent's restore type by proxyGetType, for example 6 becomes 36. A 0 marks a value that is
  // not allowed, here 0 and 10, and is tested below before anything is sent.
  static const int kRestore[] = {0, 1, 32, 38, 39, 40, 36, 41, 42, 43, 0, 44, 45, 46, 47};
  auto* st = static_cast<finalStats_t*>(ZORCALLOC(1, sizeof(finalStats_t)));
  auto* q = static_cast<diRestoreReq_t*>(ZORCALLOC(1, sizeof(diRestoreReq_t)));
  // Every exit after the allocations goes through here, so that both blocks are freed. st and q
  // must not be used once it has run.
  auto done = [&](int rc) {
    ZORFREE(st);
    ZORFREE(q);
    return proxyExit(call, static_cast<int16_t>(rc));
  };
  if (st == nullptr || q == nullptr) return done(ZOR_RC_NO_MEMORY);
  S_DSANCHOR* a = nullptr;
  proxyEntry_t* e = nullptr;
  if (proxyFind(in->kvtHandle, in->proxyHandle, &a, &e) != 0) return done(ZOR_RC_INVALID_HANDLE);
  DSDATA* ds = a->dsData;
  // Loads the handle's file-space table, which the lookup below needs. It runs even for the kinds
  // that skip the lookup, so a failure here stops those as well.
  int rc = GetMyFSTable(ds);
  if (rc != 0) return done(rc);
  const uint8_t kind = in->proxyGetType;
  // Starts as true, and each branch of the chain below only traces why the lookup is skipped. Just
  // the final else sets it to false, so a new exception needs nothing but its own branch.
  bool noCheck = true;
  if (kind == 5)
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s(): VSS Unmount command. Do not check filespace\n", call);
  else if (kind == 12)
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s(): VAPP restore command. Do not check filespace\n", call);
  else if (in->stVersion >= 4 && in->veBackupNode && in->veBackupNode[0])
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s():VeBackupNodeP means fromNode. Do not check filespace\n", call);
  else if (kind == 4 && in->stVersion >= 2 && in->vssRestOpts &&
           strstr(in->vssRestOpts, "<DPCOMMAND:>MOUNT_TRANS_SNAPSHOT</DPCOMMAND:>") != nullptr)
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             "%s(): VSS mount command and mount transportable snapshot for remote mount. Do not check filespace\n",
             call);
  else
    noCheck = false;
  if (!noCheck) {
    _CorrSInfo* fs = ds->fsTable->ctFindItem(0, in->objName->fs);
    if (fs == nullptr) return done(ZOR_RC_PROXY_FS_UNKNOWN);
    // For the exempt kinds the file-space number is not set here and the agent gets only the
    // names.
    q->fsID = fs->fsID;
  }
  // The range test must come first, because kRestore has 15 entries and kind is used as its index.
  // The file space is checked earlier, so when both are wrong the caller sees
  // ZOR_RC_PROXY_FS_UNKNOWN.
  if (kind == 0 || kind > 14 || kRestore[kind] == 0) return done(ZOR_RC_PROXY_BAD_RESTORE_TYPE);
  // Stays empty when the caller names no destination. q->destination points to this buffer, so it
  // has to live until the request has been sent.
  char dest[ZOR_MAX_FULLPATH_LENGTH + 3] = "";
  if (in->destObjName) {
    // A vApp restore without a file space uses the last name part alone; the middle part is left
    // out.
    if (kind == 12 && in->destObjName->fs[0] == '\0')
      snprintf(dest, sizeof dest, "%s", in->destObjName->ll);
    else
      joinName(dest, sizeof dest, in->destObjName);
  }
  q->node = in->node;
  // The number of confirmations comes from the caller here, while kvtProxySend sets its own value.
  q->confirms = static_cast<uint16_t>(in->confirms);
  q->fsName = in->objName->fs;
  q->hl = in->objName->hl;
  q->ll = in->objName->ll;
  q->destination = dest;
  q->restoreType = static_cast<uint8_t>(kRestore[kind]);
  q->zorObjectType = 1;
  q->finished = in->finished;
  q->versIdHi = in->versIdHi;
  q->versIdLo = in->versIdLo;
  // The verb's packer puts the third and fourth words in the agent's order.
  const uint32_t* ro = in->restoreOrder;
  q->restoreOrder = Set160(ro[0], ro[1], ro[2], ro[3], ro[4]);
  q->objState = in->objState;
  // Without a buffer the length is forced to 0, so that a stale length from the caller cannot make
  // the packer read from a null pointer.
  q->objInfo = {in->objInfo, in->objInfo ? in->objInfoLen : static_cast<uint16_t>(0)};
  q->fullyWildcarded = in->fullyWildcarded;
  q->wildcarded = in->wildcarded;
  q->procSubDirs = in->procSubDirs;
  q->restEntireFileSpace = in->restEntireFileSpace;
  q->restoreVolInfo = in->restoreVolInfo;
  q->replaceFile = in->replaceFile;
  q->overwrite = in->overwrite;
  q->restoreIfNewer = in->restoreIfNewer;
  q->dirsOnly = in->dirsOnly;
  q->filesOnly = in->filesOnly;
  q->preservePath = in->preservePath;
  ZorDate2Date(&q->pitDate, &in->pitDate);
  q->skipNTPermissions = in->skipNTPermissions;
  q->skipNTSecurity = in->skipNTSecurity;
  q->tapePrompt = in->tapePrompt;
  q->restHives = static_cast<uint32_t>(in->restHives);
  q->regActivate = in->regActivate;
  q->imageSizeHi = static_cast<uint32_t>(in->imageSizeHi);
  q->imageSizeLo = static_cast<uint32_t>(in->imageSizeLo);
  q->imageIncremental = in->imageIncremental;
  q->imageDeleteFiles = in->imageDeleteFiles;
  ZorDate2Date(&q->imageInsertDate, &in->imageInsertDate);
  q->bsIsLocal = static_cast<uint8_t>(in->bsIsLocal);
  q->groupType = in->groupType;
  q->groupObjIdHi = in->groupObjIdHi;
  q->groupObjIdLo = in->groupObjIdLo;
  const uint32_t* bo = in->baseRestoreOrder;
  q->baseRestoreOrder = Set160(bo[0], bo[1], bo[2], bo[3], bo[4]);
  q->bIsGroupLeader = in->bIsGroupLeader;
  ZorDate2Date(&q->insDate, &in->insDate);
  q->tocSetToken = in->tocSetToken;
  q->nlsMsgId = in->nlsMsgId;
  q->reservedValue1 = in->reservedValue1;
  q->reservedValue2 = in->reservedValue2;
  q->bActivatedb = in->bActivatedb;
  q->bApplyLogs = in->bApplyLogs;
  q->actionType = in->actionType;
  q->backDelType = static_cast<uint32_t>(in->backDelType);
  q->requestToken = in->requestToken;
  q->vssBitMap = static_cast<uint32_t>(in->vssBitMap);
  // From here on each block is read only if the caller's structure is new enough to contain it;
  // for older callers the fields of q are not set.
  if (in->stVersion >= 2) {
    q->vssRMSList = in->vssRMSList;
    q->vssRestOpts = in->vssRestOpts;
  }
  if (in->stVersion >= 3) {
    q->vmName = in->vmName;
    q->vmHost = in->vmHost;
    q->vmDataStore = in->vmDataStore;
    q->vmDataCenter = in->vmDataCenter;
  }
  if (in->stVersion >= 4) {
    q->vmAutoStart = in->vmAutoStart;
    q->vmIscsiPort = static_cast<uint32_t>(in->vmIscsiPort);
    q->vmIscsiAdapter = in->vmIscsiAdapter;
    q->vmTmpDataStore = in->vmTmpDataStore;
    q->vmIscsiServerIp = in->vmIscsiServerIp;
    q->vmDiskProvision = in->vmDiskProvision;
    // The same field decided above, also from version 4 on, that the file-space lookup is skipped.
    q->veBackupNode = in->veBackupNode;
  }
  if (in->stVersion >= 5) {
    q->vmOsType = in->vmOsType;
    q->vmExportFs = in->vmExportFs;
    q->vmExportParams = in->vmExportParams;
    q->vmMountPoint = in->vmMountPoint;
    q->vmMountTag = in->vmMountTag;
    q->vmMountId = static_cast<uint32_t>(in->vmMountId);
  }
  Relay r{in->kvtHandle, in->proxyHandle, callback, older};
  // The entry is passed along because sendRestoreReq keeps the open transaction in it.
  rc = sendRestoreReq(ds->proxyLink, static_cast<uint16_t>(e->linkHandle), e, q, in->finished, st, &r,
                      proxyAnswerLimit(ds));
  freeMini(st);
  // For a request that is not the last of its transaction these are all zero, since no statistics
  // have been read yet.
  out->objectsExamined = st->objectsExamined;
  out->objectsCompleted = st->objectsCompleted;
  out->objectsFailed = st->objectsFailed;
  out->totalBytesHi = hi(st->totalBytes);
  out->totalBytesLo = lo(st->totalBytes);
  out->rc = static_cast<int16_t>(rc);
  // A restore reports bytes received from the agent, where a backup reports bytes sent.
  if (out->stVersion >= 2) {
    out->VsAgntDataBytesRecvHi = hi(st->VsAgntDataBytesRecv);
    out->VsAgntDataBytesRecvLo = lo(st->VsAgntDataBytesRecv);
    out->lanfreeEnabled = st->lanfreeEnabled;
    Date2ZorDate(&out->elapTime, &st->elapTime);
  }
  // Last of all, because it frees st, which the lines above still read.
  return done(rc);
}

// The older family's send. It copies the caller's fields into the newer structure, converts the
// object name, and calls kvtProxySend with the callback in the older position. Without a callback
// it returns 0 and sends nothing.
extern "C" int16_t zorProxySend(zorProxySendIn_t* in, zorProxySendOut_t* out, zorProxyCallBack_t callback) {
  if (!in || !out || !callback) return 0;
  kvtProxySendIn i;
  // Zeroed so that a missing object name stays null, which kvtProxySend tests for, and fields the
  // caller's version lacks stay empty.
  memset(&i, 0, sizeof i);
  // Holds the converted name for the whole call; i.objName points to it.
  kvtObjName name;
  if (in->objName) {
    const int16_t rc = objName2kvtObjName(&name, in->objName);
    if (rc != 0) return rc;
    i.objName = &name;
  }
  // Passed on unchanged, so kvtProxySend applies the same version limits as the tests below.
  i.stVersion = in->stVersion;
  i.kvtHandle = in->zorHandle;
  i.proxyHandle = in->proxyHandle;
  i.sendType = in->sendType;
  i.vssValue = in->vssValue;
  i.request = in->request;
  i.backupXML = in->backupXML;
  i.providerId = in->providerId;
  i.isRemoteNode = in->isRemoteNode;
  i.remoteNodeName = in->remoteNodeName;
  i.remoteNodeHlAddress = in->remoteNodeHlAddress;
  i.remoteNodeLlAddress = in->remoteNodeLlAddress;
  i.vssBackupType = in->vssBackupType;
  i.backupDestination = in->backupDestination;
  i.isBackupPreview = in->isBackupPreview;
  i.finished = in->finished;
  i.kvtMC = in->kvtMC;
  i.localMC = in->localMC;
  i.vssBitMap = in->vssBitMap;
  // Tested here as well as in kvtProxySend, because this is where the caller's own structure is
  // read.
  if (in->stVersion >= 2) {
    i.preSnapshotCmd = in->preSnapshotCmd;
    i.postSnapshotCmd = in->postSnapshotCmd;
    i.vmDataFormat = in->vmDataFormat;
    i.vmSnapshotType = in->vmSnapshotType;
    i.vmDataCenterName = in->vmDataCenterName;
    i.vmEsxHostName = in->vmEsxHostName;
    i.vmInstanceUUID = in->vmInstanceUUID;
    i.vmSnapshotName = in->vmSnapshotName;
    i.vmSnapShotId = in->vmSnapShotId;
  }
  if (in->stVersion >= 3) {
    i.vmOptionStr = in->vmOptionStr;
    i.vmResourcePoolPath = in->vmResourcePoolPath;
    i.vmVappPath = in->vmVappPath;
    i.vmFolder = in->vmFolder;
  }
  // The result goes straight into the caller's out, which kvtProxySend fills as far as its
  // stVersion allows.
  return kvtProxySend(&i, out, nullptr, callback);
}

// The older family's restore. Unlike zorProxySend it copies the whole structure at once and then
// replaces the two name pointers, whose type differs between the families.
extern "C" int16_t zorProxyGet(zorProxyGetIn_t* in, zorProxyGetOut_t* out, zorProxyCallBack_t callback) {
  if (!in || !out || !callback) return 0;
  auto* i = static_cast<kvtProxyGetIn*>(ZORCALLOC(1, sizeof(kvtProxyGetIn)));
  if (i == nullptr) return ZOR_RC_NO_MEMORY;
  kvtObjName name, dest;
  int16_t rc = 0;
  // Stops the build when the two structures differ in size. It cannot notice two fields of equal
  // size that changed places, so their order must be kept the same by hand.
  static_assert(sizeof(kvtProxyGetIn) == sizeof(zorProxyGetIn_t));
  memcpy(i, in, sizeof *i);  // the same fields and order; the two names are converted
  // The copied pointers still refer to names in the older layout. They are cleared so that only a
  // converted name, or none, reaches kvtProxyGet.
  i->objName = nullptr;
  i->destObjName = nullptr;
  if (in->objName) {
    rc = objName2kvtObjName(&name, in->objName);
    // Set even if the conversion failed, which has no effect: a nonzero rc skips the call below.
    i->objName = &name;
  }
  if (rc == 0 && in->destObjName) {
    rc = objName2kvtObjName(&dest, in->destObjName);
    i->destObjName = &dest;
  }
  // A failed conversion is returned as it is, and nothing has been sent by then.
  if (rc == 0) rc = kvtProxyGet(i, out, nullptr, callback);
  ZORFREE(i);
  return rc;
}
