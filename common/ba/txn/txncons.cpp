// The consumer's transaction object: the attempt loop of one transaction, the send
// loop over its items, group assignment and the cutting of split transactions.
#include "common/ba/txn/txncons.h"
#include "common/dc/dcobject.h"
#include "common/dedup/dedup.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/db/nrtable.h"
#include "common/ba/txn/dsconfirm.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/engine/baentry.h"
#include "common/ba/engine/bacdisp.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/plugin/image.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/plugin/nas.h"
#include "common/ba/plugin/procmon.h"
#include "common/ba/restore/restartlist.h"
#include "common/ba/txn/txnend.h"
#include "common/ba/txn/txnprod.h"
#include "common/ba/txn/txnsend.h"
#include "common/ba/plugin/vrnobj.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesspswd.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/curestor.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/dedup/dedupdb.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/fs/psrest.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/date.h"
#include "common/ut/testflag.h"
#include "common/ut/llist.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

enum : int { FEAT_ENH_BEGIN = 6, FEAT_DEFERRED = 10, FEAT_CLIENTVIEW_CANCEL = 36 };
enum : uint8_t { VOTE_COMMIT = 1, VOTE_ABORT = 2, VOTE_COMMIT_DEFERRED = 3, VOTE_FINISH_DEFERRED = 5 };
// Kinds of the status record (code 83) about deduplication.
enum : int32_t { DEDUP_STATUS_CACHE_RESET = 50, DEDUP_STATUS_REFUSED = 51 };
constexpr int kMaxTries = 4;
constexpr int kDeferAfterTries = 2;
constexpr uint32_t kMaxAssignBatch = 256;
// The abort reason that ends a special object's expiration alone in its transaction,
// and the type word of the special objects.
constexpr uint16_t kAbortSpecialExpire = 4;
constexpr uint16_t kSpecialObjType = 255;

double nowUs() {
  timeval t;
  gettimeofday(&t, nullptr);
  return t.tv_sec * 1e6 + t.tv_usec;
}

TxnBlock* itemAt(txnSpec_t* s, uint32_t i) {
  if (!s->itemList) return nullptr;
  llNode_t* n = s->itemList->llGetItemAt(s->itemList, i);
  return n ? static_cast<TxnBlock*>(n->data) : nullptr;
}

int report(txnPrivConsumer_t* c, int code, TxnBlock* b) {
  if (!c->statusCallback) return RC_CONTINUE;
  return c->statusCallback(code, b, c->callbackData);
}

// A migration transaction's callback: its answer, 140 for any other transaction.
int reportMigr(txnPrivConsumer_t* c, const txnSpec_t* t, int code, TxnBlock* b) {
  if (t->txnType != TXN_TYPE_MIGRATE || !c->migrCallback) return RC_CONTINUE;
  return c->migrCallback(code, b, c->callbackData);
}

// The answers of a migration transaction's start callback that end the send loop: no
// memory, an unexpected condition, and the migration side's own 810 and 827.
bool migrStartEnds(int answer) {
  return answer == RC_NO_MEMORY || answer == RC_UNEXPECTED || answer == 810 || answer == 827;
}

// Code 71 with rc; the callback's answer, or rc without a callback.
int reportFail(txnPrivConsumer_t* c, int rc) {
  memset(&c->failStatus, 0, sizeof c->failStatus);
  c->failStatus.objRc = rc;
  if (!c->statusCallback) return rc;
  return c->statusCallback(BA_CB_CHECK_ABORT, &c->failStatus, c->callbackData);
}

// Code 83 of the given kind, carrying the server's abort reason and the object it
// refused (or null).
void reportDedupStatus(txnPrivConsumer_t* c, int32_t kind, uint16_t reason, fileSpec_t* object = nullptr) {
  if (!c->statusCallback) return;
  StatusCallbackInfo s;
  memset(&s, 0, sizeof s);
  s.subCode = kind;
  s.fileSpec = object;
  s.value = reason;
  s.resultCode = reason;
  (void)c->statusCallback(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&s), c->callbackData);
}

// A committed object of a request the journal daemon follows leaves the journal; a
// failed notification gives the daemon's link up.
void notifyCommitted(txnPrivConsumer_t* c, txnSpec_t* t, TxnBlock* b) {
  const int k = b->type;
  if (!c->jnlComm || !tlFuncSpecValid(t->funcSpecInfo) || !t->funcSpecInfo->jnlMode || !b->objName) return;
  if (k != 1 && k != 2 && k != 4 && k != 5 && k != 9 && k != 23) return;
  const clientOptions* o = sessOptions(c->sess);
  const fileSpec_t* f = b->objName;
  const std::string fs = f->fs && strcmp(f->fs, "/") != 0 ? f->fs : "";
  const std::string name = fs + (f->hl ? f->hl : "") + (f->ll ? f->ll : "");
  const int type = (b->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR ? 2 : 1;
  const int rc = jnlNotify(c->jnlComm, o ? o->myPrimaryServerName : "", c->sess->sessGetString(SESS_ATTR_NODENAME),
                           name.c_str(), 0, type, JF_DELETE_JOURNAL_ENTRY, 0, TEST_JNLDISABLEASYNCNOTIFY.on ? 0 : 1);
  if (rc != 0) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlEndTxn(): journal notification failed, rc=%d\n", rc);
    jnlClose(c->jnlComm);
    c->jnlComm = nullptr;
  }
}

// Tells the journal daemon notice for the item's object: 0, or the notification's code.
int tellJournal(txnPrivConsumer_t* c, const TxnBlock* b, int notice) {
  if (!c->jnlComm || !b->objName) return 0;
  const clientOptions* o = sessOptions(c->sess);
  const fileSpec_t* f = b->objName;
  const std::string fs = f->fs && strcmp(f->fs, "/") != 0 ? f->fs : "";
  const std::string name = fs + (f->hl ? f->hl : "") + (f->ll ? f->ll : "");
  const int type = (b->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR ? 2 : 1;
  const char* node = c->sess ? c->sess->sessGetString(SESS_ATTR_NODENAME) : nullptr;
  return jnlNotify(c->jnlComm, o ? o->myPrimaryServerName : "", node ? node : "", name.c_str(), 0, type, notice, 0,
                   TEST_JNLDISABLEASYNCNOTIFY.on ? 0 : 1);
}

// A failed object of a request the journal daemon follows keeps its journal entry, so
// that the next backup takes it again; a refused notification stops the request's
// notifications.
void notifyFailed(txnPrivConsumer_t* c, txnSpec_t* t, TxnBlock* b) {
  funcSpecInfo_t* info = t->funcSpecInfo;
  if (!c->jnlComm || !tlFuncSpecValid(info) || !info->jnlMode || !b->objName) return;
  const int rc = tellJournal(c, b, JF_ADD_JOURNAL_ENTRY);
  if (rc != 0) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "PFtxnListLoop(): journal notification failed, rc=%d\n", rc);
    MutexDescGuard g(info->mutex);
    info->jnlMode = 0;
  }
}

// A committed object of a snapshot-difference request leaves the change log when the
// request ends; one that never commits stays for the next run.
void noteCommittedInLog(txnSpec_t* t, TxnBlock* b) {
  if (const int rc = tlFuncSpecNoteCommitted(t->funcSpecInfo, b->objName))
    trLogDiagMsg(trSrcFile, __LINE__, TR_TXN, "tlEndTxn(): committed object not listed for the change log, rc=%d\n",
                 rc);
}

// Store dates for a fail-over: with a usable replication server, and a server that
// keeps them, each transaction dates its file space on the server and each committed
// object its file space in the node replication table.
bool keepsStoreDates(txnPrivConsumer_t* c) {
  const clientOptions* o = sessOptions(c->sess);
  return c->sess && o && o->replFailover && c->sess->sessTestFuncMap(SESS_FUNC_FS_UPD_ENH);
}

constexpr dsBackType_t kMigrateRequest = 22;

uint32_t storeDataType(const txnSpec_t* t) {
  const dsBackType_t k = tlFuncSpecValid(t->funcSpecInfo) ? t->funcSpecInfo->reqKind : backType_Incremental;
  return k == backType_Archive ? NR_ARCHIVE_DATA : k == kMigrateRequest ? NR_MIGRATED_DATA : NR_BACKUP_DATA;
}

// Joins the open transaction; a failure is only traced (the end of the transaction
// reports a lost session).
void updateServerStoreDate(txnPrivConsumer_t* c, txnSpec_t* t) {
  uint32_t fsId = static_cast<uint32_t>(t->fsIDToCommit);
  if (tlFuncSpecValid(t->funcSpecInfo)) {
    const funcSpecInfo_t* i = t->funcSpecInfo;
    if (i->fileSpec && i->fileSpec->fsID) fsId = i->fileSpec->fsID;
    else if (i->groupFsId) fsId = i->groupFsId;
  }
  nfDate now{};
  dateGmt(&now);
  const int rc = cuFSUpdEnhanced(c->sess, fsId, storeDataType(t), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                 nullptr, 0, nullptr, nullptr, &now, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc != 0)
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "PrivFlush2(): store date of file space %u not sent, rc=%d\n", fsId, rc);
}

// The file space a committed object dates: the request's replication name, else its own.
const char* storeDateFs(const txnSpec_t* t, const TxnBlock* b) {
  if (tlFuncSpecValid(t->funcSpecInfo) && t->funcSpecInfo->altFsName) return t->funcSpecInfo->altFsName;
  return b->objName ? b->objName->fs : nullptr;
}

// One date for every file space of the committed objects (the table keeps the latest).
void recordStoreDates(txnPrivConsumer_t* c, txnSpec_t* t, const std::vector<std::string>& spaces) {
  nfDate now{};
  dateGmt(&now);
  const char* server = c->sess->sessGetString(SESS_ATTR_HOME_SERVER);
  const char* node = c->sess->sessGetString(SESS_ATTR_NODENAME);
  for (const std::string& fs : spaces)
    if (!NodeReplicationTable::setLastStoreDate(storeDataType(t), fs.c_str(), server, node, &now))
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlEndTxn(): store date of %s not recorded\n", fs.c_str());
}

bool isDone(const TxnBlock* b) { return (b->state & TXN_ST_DONE) != 0; }
bool isFailed(const TxnBlock* b) { return (b->state & TXN_ST_FAILED) != 0; }

// The object send of item b of txnRec.
sdSendArgs sendArgs(txnPrivConsumer_t* c, txnSpec_t* txnRec, TxnBlock* b) {
  sdSendArgs a;
  a.sess = c->sess;
  a.item = b;
  a.cb = c->statusCallback;
  a.cbData = c->callbackData;
  a.confirm = c->confirmSet;
  a.compressAlways = txnRec->compressAlways;
  a.ids = c->idObject;
  a.subfile = c->dcObj;
  a.groupLeader = txnRec->groupLeaderSpec;
  a.groupMember = txnRec->isGroup;
  a.decisionValue = c->txnValue1;
  a.dedup = c->dedup;
  return a;
}

int sendIt(txnPrivConsumer_t* c, txnSpec_t* txnRec, TxnBlock* b) {
  b->bytesSent = 0;
  Sess_o* s = c->sess;
  const int k = b->type;
  if (txnItemSendsObject(k)) {
    // The objects of a group request are bound to the group's class.
    funcSpecInfo_t* i = txnRec->funcSpecInfo;
    if (tlFuncSpecValid(i) && (i->reqKind == backType_GroupFull || i->reqKind == backType_GroupIncremental ||
                               i->reqKind == backType_GroupLeader)) {
      b->objAttrib.mcNum = i->mcNumbers[0];
      b->objAttrib.cgNum = i->mcNumbers[1];
    }
    return sdSendObj(sendArgs(c, txnRec, b));
  }
  switch (k) {
    case TXN_ITEM_EXPIRE: {
      uint8_t cls = 1;
      if (b->objAttrib.type == 255)
        cls = 255;
      else if ((b->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR && ((b->objAttrib.type >> 3) & 7) != 2)
        cls = 2;
      return cuBackDel(s, b->objName, cls, b->objAttrib.mcNum);
    }
    case TXN_ITEM_ARCHIVE_DELETE:
      return cuArchDel(s, b->serverObjId);
    case TXN_ITEM_REBIND: {
      const uint8_t cls = (b->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR ? 2 : 1;
      return cuBackRebind(s, b->objName, cls, b->objAttrib.mcNum, static_cast<uint32_t>(b->newClassId));
    }
    case TXN_ITEM_MIGR_OBJ:
      if (b->objAttrib.attrOnly) return 0;
      return sdSendObj(sendArgs(c, txnRec, b));
    case TXN_ITEM_SNAPIMAGE:
      if (tlFuncSpecValid(txnRec->funcSpecInfo) && txnRec->funcSpecInfo->reqKind == backType_VSSImage) return 0;
      return RC_UNEXPECTED;
    default:
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "PrivFlush - Invalid kind %d\n", k);
      return RC_UNEXPECTED;
  }
}

int beginTxn(txnPrivConsumer_t* c, txnSpec_t* txnRec, TxnBlock* b) {
  Sess_o* s = c->sess;
  int rc;
  if (c->enhancedBegin) {
    rc = cuBeginTxnEnhanced(s, txnRec->txnByteSize, txnRec->filesOnly);
    if (rc == 0) rc = SetTxnDestination(s, &txnRec->destInfo);
    if (rc == 0 && b && b->objName && b->objName->groupId[0] != 0) {
      uint64_t id = b->objName->groupId[0];
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Adding member %s%s into group %llu\n", b->objName->hl,
               b->objName->ll, static_cast<unsigned long long>(id));
      rc = cuGroupHandler(s, GROUP_ACTION_ADD, 0, &id, nullptr);
    } else if (rc == 0 && txnRec->isGroup) {
      rc = cuGroupHandler(s, GROUP_ACTION_OPEN, 0, nullptr, nullptr);
    }
  } else {
    rc = cuBeginTxn(s);
    if (rc == 0) rc = SetTxnDestination(s, &txnRec->destInfo);
  }
  txnRec->bytesSent = 0;
  return rc;
}

// The group assignment of the identifiers the producer queued.
void groupAssign(txnPrivConsumer_t* c, txnSpec_t* txnRec) {
  LinkedList_t* ids = txnRec->objIdList;
  if (!ids || !ids->head) return;
  uint32_t batch = c->sess ? c->sess->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT) : 1;
  if (batch > kMaxAssignBatch) batch = kMaxAssignBatch;
  if (batch < 1) batch = 1;
  llNode_t* n = ids->head;
  while (n) {
    LinkedList_t* part = new_LinkedList(nullptr, 0);
    if (!part) break;
    for (uint32_t i = 0; i < batch && n; i++, n = n->next) part->llInsertAtBottom(part, n->data);
    uint64_t leader = txnRec->objIdGroupId;
    int rc = cuBeginTxn(c->sess);
    if (rc == 0) rc = cuGroupHandler(c->sess, GROUP_ACTION_ASSIGNTO, 0, &leader, part);
    uint8_t vote = VOTE_COMMIT;
    uint16_t reason = 0;
    if (rc == 0) rc = cuEndTxn(c->sess, &vote, &reason);
    delete_LinkedList(part);
    if (rc != 0 || vote != VOTE_COMMIT) {
      if (rc)
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "GroupAssign: encountered an error on ASSIGN %d\n", rc);
      else
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "GroupAssign: Server ASSIGN error %d\n", reason);
      AddFailCountInfo(txnRec->funcSpecInfo);
      TxnBlock r;
      memset(&r, 0, sizeof r);
      r.type = 1;
      r.objName = tlFuncSpecValid(txnRec->funcSpecInfo) ? txnRec->funcSpecInfo->fileSpec : nullptr;
      r.objRc = rc ? rc : 1;
      if (tlFuncSpecValid(txnRec->funcSpecInfo)) txnSetGroupRecord(&r, &txnRec->funcSpecInfo->groupRecord);
      report(c, BA_CB_FAILED, &r);
      break;
    }
  }
  txnRec->objIdList = nullptr;  // the pool holds it
}

void markAllPendingAfterReopen(txnSpec_t* txnRec) {
  for (uint32_t i = 0; i < txnRec->txnListCount; i++) {
    TxnBlock* b = itemAt(txnRec, i);
    if (b && !isDone(b) && !isFailed(b)) {
      b->objRc = 0;
      b->state = TXN_ST_PENDING;
    }
  }
}

}  // namespace

int SetTxnDestination(Sess_o* sess, const txnDestInfo_t* dest) {
  if (!sess || !dest || !dest->set || sess->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_STORAGE_AGENT) return 0;
  return cuSendVsTxnMcSetting(sess, dest->mcNumbers[0], dest->mcNumbers[1], dest->kind);
}

namespace {

// What the list loop does after a step on one item: go on with the next item, stop at
// this one, stop after it, retire it as failed, or return the step's code at once.
enum class ItemStep { kNext, kStop, kStopAfter, kRetire, kReturn };

// An item that changed while it was sent fails before a new try under a static
// serialization, or under shared static once it changed too often; any item fails
// after too many tries.
bool failsBeforeSend(const txnPrivConsumer_t* c, TxnBlock* b) {
  if (b->objRc == SD_RC_CHANGED &&
      (b->serialization == TXN_SER_STATIC ||
       (b->serialization == TXN_SER_SHARED_STATIC && b->retries2 > c->changingRetries)))
    return true;
  if (b->retries <= kMaxTries) return false;
  if (b->objRc == 0 || b->objRc == RC_CONFIRM_NO) b->objRc = RC_TOO_MANY_TRIES;
  return true;
}

// The try of a sent item: a change while it was read is judged by the copy group's
// serialization and counted as a change, anything else counts as a try.
void countTry(const txnPrivConsumer_t* c, TxnBlock* b) {
  if (b->objRc == SD_RC_CHANGED) {
    if (b->serialization == TXN_SER_DYNAMIC) {
      b->objRc = 0;
    } else if (b->serialization == TXN_SER_STATIC) {
      b->state = TXN_ST_FAILED | TXN_ST_SENT;
    } else {
      b->retries2++;
      if (b->serialization == TXN_SER_SHARED_DYNAMIC && b->retries2 > c->changingRetries) b->objRc = 0;
    }
  } else {
    b->retries++;
  }
  if (b->objRc == SD_RC_GREW) b->retries2++;
}

// The sent item's figures: the transaction's counts, and the item's four counters from
// the storage agent's statistics or, without them, from the deduplicated send's own
// (the bytes before and after deduplication, then before and after compression).
void takeSendFigures(txnPrivConsumer_t* c, txnSpec_t* txnRec, TxnBlock* b) {
  txnRec->sentCount++;
  txnRec->bytesSent += b->bytesSent;
  if (c->sess && c->sess->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT && cuGetStats(c->sess) == 0) {
    unsigned long w[4] = {};
    if (cuGetStatsRespVerb(c->sess, &w[0], &w[1], &w[2], &w[3]) == 0) {
      for (int j = 0; j < 4; j++) b->counters[j] = w[j];
      return;
    }
  }
  for (int j = 0; j < 4; j++) b->counters[j] = b->dedupCounters[j];
}

// An object with a return code ends the attempt: the transaction is aborted (also for
// one failed at once, so that its changed data is not kept), unless the confirmation
// was refused.
ItemStep endAttemptAt(txnPrivConsumer_t* c, txnSpec_t* txnRec, TxnBlock* b, int* rc) {
  (void)reportMigr(c, txnRec, BA_CB_FAILED, b);
  int nrc = 0;
  txnRec->nextState = isFailed(b) ? static_cast<uint32_t>(TXN_ST_FAILED) : findNextState(c, b, &nrc);
  if (b->objRc == RC_CONFIRM_NO) return ItemStep::kStop;
  txnRec->vote = VOTE_ABORT;
  txnRec->reason = ABORT_BY_CLIENT;
  if (nrc != 0) *rc = nrc;
  return ItemStep::kStop;
}

// After the send of an item (or a start answer that sent nothing): its try, its
// figures and its sent report.
ItemStep afterSend(txnPrivConsumer_t* c, txnSpec_t* txnRec, TxnBlock* b, int* rc) {
  if (b->state & TXN_ST_FAILED) return ItemStep::kRetire;
  b->state |= TXN_ST_SENT;
  if (b->objName) txnRec->fsIDToCommit = static_cast<int32_t>(b->objName->fsID);
  countTry(c, b);
  takeSendFigures(c, txnRec, b);
  const bool tellSent = (b->objRc != 0 || txnRec->txnListCount > 1 || txnRec->groupListMode) &&
                        (!(b->state & TXN_ST_ALONE) || b->objRc != 0);
  if (tellSent && report(c, BA_CB_SENT, b) == RC_USER_ABORT) {
    *rc = RC_USER_ABORT;
    return ItemStep::kStop;
  }
  if (b->objRc != 0) return endAttemptAt(c, txnRec, b, rc);
  return (b->state & TXN_ST_FAILED) ? ItemStep::kRetire : ItemStep::kNext;
}

// A pending item: left for a later transaction, deferred, failed before a try, or sent
// in the open transaction (opened here when none is).
ItemStep sendPending(txnPrivConsumer_t* c, txnSpec_t* txnRec, TxnBlock* b, int* rc) {
  if ((b->state & TXN_ST_ALONE) && c->txnOpen) return ItemStep::kStop;
  if (txnRec->sentCount > 0) {
    if (b->state & TXN_ST_DEFERRED) return ItemStep::kStop;
    if (b->retries > kDeferAfterTries && !txnRec->groupListMode) {
      b->state |= TXN_ST_DEFERRED;
      return ItemStep::kNext;
    }
  }
  if (failsBeforeSend(c, b)) {
    b->state = TXN_ST_FAILED;
    return ItemStep::kRetire;
  }
  if (const int m = reportMigr(c, txnRec, BA_CB_START, b); m != RC_CONTINUE) {
    if (migrStartEnds(m)) {
      *rc = m;
      return ItemStep::kStop;
    }
    b->objRc = m;
    b->state = TXN_ST_FAILED;
    return ItemStep::kRetire;
  }
  if (!c->txnOpen) {
    // A lost session (a negative result) is met by the send that follows, whose flush
    // reopens it.
    *rc = beginTxn(c, txnRec, b);
    if (*rc > 0) return ItemStep::kReturn;
    c->txnOpen = 1;
  }
  const int answer = report(c, BA_CB_START, b);
  if (answer == RC_USER_ABORT) {
    *rc = RC_USER_ABORT;
    return ItemStep::kStop;
  }
  if (answer == RC_SKIP) {
    b->objRc = RC_SKIP;
    b->state = TXN_ST_FAILED;
  } else if (answer == RC_CONTINUE) {
    b->objRc = sendIt(c, txnRec, b);
    if (b->objRc == RC_USER_ABORT) {
      *rc = RC_USER_ABORT;
      return ItemStep::kStop;
    }
  }
  return afterSend(c, txnRec, b, rc);
}

// A failed item not yet done is reported, counted and told to the journal; the run
// stops at it when the transaction stops on a failure. In an open transaction the loop
// stops after a failed item.
ItemStep retireFailed(txnPrivConsumer_t* c, txnSpec_t* txnRec, TxnBlock* b, int* rc) {
  if (!(b->state & TXN_ST_FAILED)) return ItemStep::kNext;
  if (!isDone(b)) {
    if (report(c, BA_CB_FAILED, b) == RC_USER_ABORT) {
      *rc = RC_USER_ABORT;
      return ItemStep::kStop;
    }
    if (txnRec->stopOnFailure) {
      *rc = b->objRc;
      return ItemStep::kStop;
    }
    AddFailCountInfo(txnRec->funcSpecInfo);
    notifyFailed(c, txnRec, b);
    b->state = TXN_ST_DONE;
    if (txnRec->num_to_complete) txnRec->num_to_complete--;
  }
  return c->txnOpen ? ItemStep::kStopAfter : ItemStep::kNext;
}

}  // namespace

int PFtxnListLoop(txnPrivConsumer_t* c, txnSpec_t* txnRec, uint32_t start) {
  int rc = 0;
  uint32_t i = start;
  for (; i < txnRec->txnListCount; i++) {
    TxnBlock* b = itemAt(txnRec, i);
    if (!b) break;
    txnRec->nextState = 0;
    ItemStep step = (b->state & TXN_ST_PENDING) ? sendPending(c, txnRec, b, &rc) : ItemStep::kRetire;
    if (step == ItemStep::kReturn) return rc;
    if (step == ItemStep::kRetire) step = retireFailed(c, txnRec, b, &rc);
    if (step == ItemStep::kNext) continue;
    if (step == ItemStep::kStopAfter) i++;
    break;
  }
  txnRec->curIndex = i < txnRec->txnListCount ? i : (txnRec->txnListCount ? txnRec->txnListCount - 1 : 0);
  return rc;
}

namespace {

// A retired item of a group list: reported failed (the callback's answer), then done.
int retireGroupItem(txnPrivConsumer_t* c, txnSpec_t* txnRec, TxnBlock* b) {
  b->state = TXN_ST_FAILED;
  const int answer = report(c, BA_CB_FAILED, b);
  b->state = TXN_ST_DONE;
  if (txnRec->num_to_complete) txnRec->num_to_complete--;
  return answer;
}

// A leader tried too often: every member with a return code is reported failed and
// every item is done.  0, or 101 once the system object was cleaned up after a stop.
int giveUpGroup(txnPrivConsumer_t* c, txnSpec_t* txnRec) {
  bool stopped = false;
  for (uint32_t i = 1; i < txnRec->txnListCount; i++)
    if (TxnBlock* b = itemAt(txnRec, i); b && b->objRc != 0 && !isDone(b))
      stopped = report(c, BA_CB_FAILED, b) == RC_USER_ABORT || stopped;
  for (uint32_t i = 0; i < txnRec->txnListCount; i++)
    if (TxnBlock* b = itemAt(txnRec, i)) b->state = TXN_ST_DONE;
  txnRec->num_to_complete = 0;
  if (!stopped) return 0;
  if (tlFuncSpecValid(txnRec->funcSpecInfo) && txnRec->funcSpecInfo->sysObjSpec)
    (void)psSysObjCleanupForBackup(txnRec->funcSpecInfo->sysObjSpec);
  return RC_USER_ABORT;
}

}  // namespace

int PFtxnGroupCreate(txnSpec_t* txnRec, uint8_t scanType, uint32_t* made) {
  *made = 0;
  TxnBlock* leader = itemAt(txnRec, 0);
  if (!leader || !txnRec->itemList) return RC_INVALID_PARM;
  void* scan = fioObjScanBegin(scanType, 0);
  if (!scan) return RC_NOT_FOUND;
  int rc = 0;
  for (;;) {
    fileSpec_t* object = nullptr;
    Attrib attrib;
    memset(&attrib, 0, sizeof attrib);
    if (fioGetNextObj(scan, &object, &attrib) != 0 || !object) break;
    auto* b = static_cast<TxnBlock*>(mpAlloc(txnRec->memPool, sizeof(TxnBlock)));
    fileSpec_t* copy = b ? fmMPCopyFileSpec(txnRec->memPool, object) : nullptr;
    if (!copy || !txnRec->itemList->llInsertAtBottom(txnRec->itemList, b)) {
      rc = RC_NO_MEMORY;
      break;
    }
    *b = *leader;
    b->objName = copy;
    b->objAttrib = attrib;
    b->objAttrib.mgmtClass = leader->objAttrib.mgmtClass;
    b->objAttrib.mcNum = leader->objAttrib.mcNum;
    b->objAttrib.cgNum = leader->objAttrib.cgNum;
    b->state = TXN_ST_PENDING;
    b->objRc = 0;
    b->retries = 0;
    b->retries2 = 0;
    txnRec->txnListCount++;
    txnRec->num_to_complete++;
    (*made)++;
  }
  fioObjScanClose(scan);
  return rc;
}

int PFtxnGroupLoop(txnPrivConsumer_t* c, txnSpec_t* txnRec) {
  TxnBlock* leader = itemAt(txnRec, 0);
  if (!leader) return RC_CONTINUE;
  if (leader->retries > kMaxTries) return giveUpGroup(c, txnRec);
  leader->state = TXN_ST_PENDING;
  LinkedList_t* items = txnRec->itemList;
  while (items->count > 1) items->llDeleteItem(items, items->llGetItemAt(items, 1));
  txnRec->txnListCount = 1;
  txnRec->num_to_complete = 1;
  funcSpecInfo_t* info = tlFuncSpecValid(txnRec->funcSpecInfo) ? txnRec->funcSpecInfo : nullptr;
  if (info && info->sysObjSpec && leader->objRc == 0) leader->objRc = psSysObjDoPrepare(info->sysObjSpec);
  if (leader->objRc != 0) return retireGroupItem(c, txnRec, leader) == RC_USER_ABORT ? RC_USER_ABORT : 0;
  int rc = 0;
  for (const uint8_t scanType : txnRec->groupBytes) {
    if (scanType == 0) break;
    const uint32_t start = txnRec->txnListCount;
    uint32_t made = 0;
    rc = PFtxnGroupCreate(txnRec, scanType, &made);
    if (rc != 0 || made == 0) break;
    rc = PFtxnListLoop(c, txnRec, start);
    if (rc != 0 && rc != RC_CONTINUE) break;
    if (TxnBlock* at = itemAt(txnRec, txnRec->curIndex); at && at->objRc != 0) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "PFtxnGroupLoop(): the send stopped at item %u, rc=%d\n", txnRec->curIndex,
               at->objRc);
      break;
    }
  }
  if (rc == 0 || rc == RC_CONTINUE) leader->state |= TXN_ST_SENT;
  leader->retries++;
  return rc;
}

void tlEndTxnChunks(Dedup* dedup, bool committed) {
  if (!dedup) return;
  DedupDB* db = DedupDBP;
  if (committed && db && db->GetLock()) {
    db->updateDedupDB(dedup->txnChunkTable());
    const int rc = db->CheckDbSize();
    if (rc != 0) TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "tlEndTxnChunks: the cache size check failed, rc = %d\n", rc);
  }
  dedup->clearTxnChunkList();
}

int tlDedupCacheAfterAbort(uint16_t reason) {
  DedupDB* db = DedupDBP;
  if (!db || !db->GetLock()) return 0;
  if (!txnDedupAbort(reason)) return 0;
  const int rc = db->Reset();
  if (rc != 0) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "tlDedupCacheAfterAbort: resetting the cache failed, rc = %d\n", rc);
    return -1;
  }
  if (reason == TXN_ABORT_BAD_CHUNK) return 0;
  // Closed, not deleted: the chunking threads of other consumers may still hold the
  // pointer, and a closed cache answers every look-up with "unknown".
  db->Close();
  return 0;
}

namespace {

// The transaction's objects not done yet, counted into num_to_complete.
void countToComplete(txnSpec_t* txnRec) {
  txnRec->num_to_complete = 0;
  for (uint32_t i = 0; i < txnRec->txnListCount; i++) {
    TxnBlock* b = itemAt(txnRec, i);
    if (b && !isDone(b)) txnRec->num_to_complete++;
  }
}

// One attempt's begin: the enhanced begin with its destination, or the objects sent as a
// list; 0 or RC_CONTINUE to go on, else the failure.
int beginAttempt(txnPrivConsumer_t* c, txnSpec_t* txnRec) {
  txnRec->vote = VOTE_COMMIT;
  txnRec->reason = 0;
  txnRec->sentCount = 0;
  dsInitNumberOfConfirmsDone(c->confirmSet);
  dsStartTxnConfirmTimer(c->confirmSet);
  if (txnRec->endOnly) return 0;
  int rc = 0;
  if (txnRec->beginMode == 2) {
    rc = cuBeginTxnEnhanced(c->sess, 0, txnRec->filesOnly);
    txnRec->vote = VOTE_FINISH_DEFERRED;
    if (rc == 0) {
      c->txnOpen = 1;
      rc = SetTxnDestination(c->sess, &txnRec->destInfo);
    }
  } else {
    rc = txnRec->groupListMode ? PFtxnGroupLoop(c, txnRec) : PFtxnListLoop(c, txnRec, 0);
  }
  return rc;
}

// The end of the transaction: the client's vote, the server's answer, the end's timer
// report.  0 with *stopped when a stop was asked for, or the failure.
int endAttempt(txnPrivConsumer_t* c, txnSpec_t* txnRec, bool* stopped) {
  c->txnOpen = 0;
  if (txnRec->beginMode == 1) txnRec->vote = VOTE_COMMIT_DEFERRED;
  txnRec->serverVote = txnRec->vote;
  txnRec->serverReason = txnRec->reason;
  const double t0 = nowUs();
  int rc;
  if (txnRec->endEnhanced) {
    uint64_t gid = 0;
    rc = cuEndTxnEnhanced(c->sess, &txnRec->serverVote, &txnRec->serverReason, &txnRec->deferredVote,
                          &txnRec->deferredReason, &gid);
  } else {
    rc = cuEndTxn(c->sess, &txnRec->serverVote, &txnRec->serverReason);
  }
  if (rc) {
    if (TxnBlock* last = itemAt(txnRec, txnRec->curIndex)) (void)reportMigr(c, txnRec, BA_CB_FAILED, last);
    return rc;
  }
  c->timerStatus.kind = 17;
  c->timerStatus.zero = 0;
  c->timerStatus.bytes = txnRec->bytesSent;
  c->timerStatus.elapsedUs = nowUs() - t0;
  // A stop asked for from here on still reports what the server's vote committed: the
  // run's counts are those of the server.
  *stopped = c->statusCallback && c->statusCallback(BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&c->timerStatus),
                                                    c->callbackData) == RC_USER_ABORT;
  return 0;
}

// After the vote: the chunk table kept or dropped, the transaction's modes reset, the
// object alone in it told the vote.
void afterVote(txnPrivConsumer_t* c, txnSpec_t* txnRec, bool* stopped) {
  // Before any report can end the attempt: the table must not outlive the vote.
  if (c->dedup) {
    const clientOptions* o = sessOptions(c->sess);
    tlEndTxnChunks(c->dedup, txnRec->serverVote == TXN_VOTE_COMMITTED && o && o->deduplication);
  }
  txnRec->endEnhanced = 0;
  txnRec->beginMode = 0;
  txnRec->endOnly = 0;
  TxnBlock* cur = itemAt(txnRec, txnRec->curIndex);
  // Only an item that was sent is reported sent: one the loop stopped before would be
  // reported as stored.
  if (cur && (txnRec->txnListCount == 1 || (cur->state & TXN_ST_ALONE)) && cur->objRc == 0 &&
      (cur->state & TXN_ST_SENT)) {
    cur->objRc = txnRec->serverVote == TXN_VOTE_COMMITTED ? 0 : RC_CONFIRM_NO;
    if (report(c, BA_CB_SENT, cur) == RC_USER_ABORT) *stopped = true;
  }
}

// A committed transaction: every object sent is done, reported and counted, the store
// dates of their file spaces recorded.
void onCommitted(txnPrivConsumer_t* c, txnSpec_t* txnRec, bool* stopped) {
  const bool storeDates = keepsStoreDates(c);
  std::vector<std::string> dated;
  for (uint32_t i = 0; i < txnRec->txnListCount; i++) {
    TxnBlock* b = itemAt(txnRec, i);
    if (!b || !(b->state & TXN_ST_SENT)) continue;
    b->state = TXN_ST_DONE;
    b->objRc = 0;
    if (txnRec->num_to_complete) txnRec->num_to_complete--;
    sdSubfileCommitted(c->dcObj, b->objName);
    // RESETARCHIVEATTRIBUTE has nothing to reset here: the files of this platform carry
    // no archive attribute.
    (void)reportMigr(c, txnRec, BA_CB_COMMITTED, b);
    noteCommittedInLog(txnRec, b);
    notifyCommitted(c, txnRec, b);
    if (const char* fs = storeDates ? storeDateFs(txnRec, b) : nullptr; fs && *fs)
      if (std::find(dated.begin(), dated.end(), fs) == dated.end()) dated.emplace_back(fs);
    if (report(c, BA_CB_COMMITTED, b) == RC_USER_ABORT) *stopped = true;
    if (txnItemCountsStored(b->type)) {
      c->committedBytes += b->bytesSent;
      c->committedCount++;
    }
    if (c->noSpaceSkips > 0) c->noSpaceSkips--;
  }
  if (!dated.empty()) recordStoreDates(c, txnRec, dated);
}

// Aborted by the client: the object that ended it takes its next state, none stays sent.
// True when the attempt goes on; else *rc is the flush's answer (a deduplicated
// transaction goes again from a session of its own).
bool onClientAbort(txnPrivConsumer_t* c, txnSpec_t* txnRec, int* rc) {
  TxnBlock* b = itemAt(txnRec, txnRec->curIndex);
  if (b && !isFailed(b)) b->state = static_cast<int32_t>(txnRec->nextState);
  for (uint32_t i = 0; i < txnRec->txnListCount; i++)
    if (TxnBlock* x = itemAt(txnRec, i)) {
      x->state &= ~TXN_ST_SENT;
      sdSubfileReleased(c->dcObj, x->objName);
    }
  // An item left with no state is neither pending nor done: it would never be sent or
  // retired, and the attempts would go on for ever.
  if (b && b->state == 0) b->state = TXN_ST_PENDING;
  if (!b || isFailed(b) || b->objRc == RC_DATA_GREW || !c->dedup) return true;
  // The chunks the server took in the aborted transaction are gone: the whole
  // transaction goes again, from a session of its own.
  const int txnRc = *rc;
  *rc = txnRc != 0 && txnRc != RC_CONTINUE ? txnRc : RC_DEDUP_RETRY;
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Txn has deduplicated objects, special retry is needed, txnRc = %d, rc = %d\n",
           txnRc, *rc);
  return false;
}

// Aborted for the deduplication: deduplication off unless a chunk was bad, the counters
// cleared, the object reported, the cache reset.  0, or the flush's answer.
int onDedupAbort(txnPrivConsumer_t* c, txnSpec_t* txnRec, uint16_t reason) {
  TxnBlock* b = itemAt(txnRec, txnRec->curIndex);
  if (reason != TXN_ABORT_BAD_CHUNK) {
    bGDisableDeduplication = 1;
    if (b) b->dedupVerdict = 0;
    if (TxnBlock* first = itemAt(txnRec, 0)) first->dedupVerdict = 0;
    reportDedupStatus(c, DEDUP_STATUS_REFUSED, reason, b ? b->objName : nullptr);
    (void)tlDedupCacheAfterAbort(reason);
  }
  for (uint32_t i = 0; i < txnRec->txnListCount; i++)
    if (TxnBlock* x = itemAt(txnRec, i)) memset(x->dedupCounters, 0, sizeof x->dedupCounters);
  if (b) {
    b->objRc = reason;
    if (report(c, BA_CB_SENT, b) == RC_USER_ABORT) return RC_USER_ABORT;
  }
  // The cache named chunks the server does not hold: the retry asks the server.
  if (DedupDBP && DedupDBP->GetLock()) {
    reportDedupStatus(c, DEDUP_STATUS_CACHE_RESET, reason);
    if (tlDedupCacheAfterAbort(reason) != 0) return -1;
  }
  return 0;
}

// Aborted by the server: each object sent takes the state the reason gives; 0, or the
// first failure to find one.
int onServerAbort(txnPrivConsumer_t* c, txnSpec_t* txnRec, uint16_t reason) {
  c->retryAlone = (!c->canRetryGrouped && !txnRec->isGroup) ? 1 : 0;
  c->mediaWaitAsked = 0;
  // The expiration of a special object alone in its transaction, refused with reason 4:
  // it is done, and the daemon hears that it expired and was looked at.
  if (reason == kAbortSpecialExpire && txnRec->txnListCount == 1) {
    TxnBlock* b = itemAt(txnRec, 0);
    if (b && b->type == TXN_ITEM_EXPIRE && b->objAttrib.type == kSpecialObjType && (b->state & TXN_ST_SENT)) {
      for (const int notice : {JF_DELETE_JOURNAL_ENTRY, JF_ADD_EXPIRE_DIR})
        if (const int jrc = tellJournal(c, b, notice))
          TRACE_VA(TR_TXN, trSrcFile, __LINE__, "PrivFlush2(): journal notification %d failed, rc=%d\n", notice, jrc);
      b->state = TXN_ST_DONE;
      if (txnRec->num_to_complete) txnRec->num_to_complete--;
      return 0;
    }
  }
  int kept = 0;
  for (uint32_t i = 0; i < txnRec->txnListCount; i++) {
    TxnBlock* b = itemAt(txnRec, i);
    if (!b || !(b->state & TXN_ST_SENT)) continue;
    int arc = 0;
    uint32_t st = findAbortState(c, b, reason, static_cast<int>(txnRec->sentCount), &arc);
    sdSubfileReleased(c->dcObj, b->objName);
    (void)reportMigr(c, txnRec, BA_CB_FAILED, b);
    b->state = static_cast<int32_t>(st);
    if (arc && !kept) kept = arc;
  }
  if (kept)
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "PrivFlush2(): findAbortState() failed with rc= '%d', can not continue.\n",
             kept);
  return kept;
}

}  // namespace

int PrivFlush2(txnPrivConsumer_t* c, txnSpec_t* txnRec) {
  countToComplete(txnRec);
  if (txnRec->num_to_complete == 0 && !txnRec->endOnly) return RC_CONTINUE;
  c->txnOpen = 0;
  c->txnValue1 = txnRec->txnValue1;
  c->isGroup = txnRec->isGroup;
  c->groupLeaderSpec = txnRec->groupLeaderSpec;
  int rc = RC_CONTINUE;
  while (txnRec->num_to_complete > 0 || txnRec->endOnly) {
    rc = beginAttempt(c, txnRec);
    if (rc != 0 && rc != RC_CONTINUE) return rc;
    if (c->txnOpen && keepsStoreDates(c)) updateServerStoreDate(c, txnRec);
    if (txnRec->isGroup && c->txnOpen && txnRec->groupLeaderSpec && txnRec->groupLeaderAttrib) {
      rc = sdSendGroupLeader(c->sess, txnRec->groupLeaderSpec, txnRec->groupLeaderAttrib, txnRec->txnByteSize);
      if (rc) return rc;
    }
    if (!c->txnOpen && !txnRec->endOnly) continue;
    bool stopped = false;
    rc = endAttempt(c, txnRec, &stopped);
    if (rc) return rc;
    if (txnRec->serverVote == TXN_VOTE_DEFERRED || txnRec->vote == VOTE_FINISH_DEFERRED)
      return stopped ? RC_USER_ABORT : RC_CONTINUE;
    afterVote(c, txnRec, &stopped);
    if (txnRec->serverVote == TXN_VOTE_COMMITTED) {
      onCommitted(c, txnRec, &stopped);
      if (stopped) return RC_USER_ABORT;
      rc = 0;
      continue;
    }
    // Aborted: nothing is sent again once a stop was asked for.
    if (stopped) return RC_USER_ABORT;
    const uint16_t reason = txnRec->serverReason;
    if (reason == ABORT_BY_CLIENT) {
      if (onClientAbort(c, txnRec, &rc)) continue;
      return rc;
    }
    if (txnDedupAbort(reason)) {
      const int drc = onDedupAbort(c, txnRec, reason);
      if (drc) return drc;
    }
    const int kept = onServerAbort(c, txnRec, reason);
    if (kept) return kept;
  }
  return rc == 0 && txnRec->num_to_complete == 0 ? 0 : rc;
}

namespace {

size_t delimiters(const std::string& p) { return static_cast<size_t>(std::count(p.begin(), p.end(), '/')); }

}  // namespace

int CancelPendingRestart(txnPrivConsumer_t* c, txnSpec_t* txnRec) {
  funcSpecInfo_t* info = txnRec ? txnRec->funcSpecInfo : nullptr;
  if (!tlFuncSpecValid(info) || !info->fileSpec || !c->sess) return -1;
  fileSpec_t* req = info->fileSpec;
  RestartList_t* list = new_RestartList();
  if (!list) return RC_NO_MEMORY;
  const char* node = c->sess->sessGetString(SESS_ATTR_FROM_NODE);
  const char* owner = c->sess->sessGetString(SESS_ATTR_FROM_OWNER);
  int result = -1;
  if (rmGetRestartList(c->sess, node ? node : "", owner ? owner : "", list) == 0) {
    const std::string reqPath = std::string(req->hl ? req->hl : "") + (req->ll ? req->ll : "");
    for (unsigned i = 0; i < list->GetNumEntries(list); i++) {
      RestartEntry_t* e = list->GetItemAt(list, i);
      if (!e) continue;
      char fsName[PSOPER_BUF] = "";
      fileSpec_t* src = parseRestOperand(e->source, node, fsName, nullptr, c->sess);
      if (!src) continue;
      if (src->fs && req->fs && strcmp(src->fs, req->fs) == 0) {
        const std::string path = std::string(src->hl ? src->hl : "") + (src->ll ? src->ll : "");
        const size_t n = std::min(path.size(), reqPath.size());
        if (path.compare(0, n, reqPath, 0, n) == 0 &&
            (delimiters(path) != delimiters(reqPath) || path == reqPath)) {
          TRACE_VA(TR_TXN, trSrcFile, __LINE__, "CancelPendingRestart: canceling source: %s\n", e->source);
          result = cuCancelRestore(c->sess, e);
        }
      }
      fmDeleteFileSpec(src);
    }
  }
  delete_RestartList(list);
  return result;
}

namespace {

// The reconnection callback of the flush, which holds only the consumer's record.
int reopenCallBackPriv(Sess_o*, uint8_t event, void* obj, const char* text) {
  auto* c = static_cast<txnPrivConsumer_t*>(obj);
  return c ? tlReportReopenEvent(c->statusCallback, c->callbackData, event, text) : RC_CONTINUE;
}

}  // namespace

namespace {

// Reports every object of the transaction not done yet as failed with code rc.
void failPending(txnPrivConsumer_t* c, txnSpec_t* txnRec, int rc) {
  for (uint32_t i = 0; i < txnRec->txnListCount; i++) {
    TxnBlock* b = itemAt(txnRec, i);
    if (!b || isDone(b) || b->type == TXN_ITEM_ARCH_DIR_UPD) continue;
    b->objRc = rc;
    (void)report(c, BA_CB_FAILED, b);
    AddFailCountInfo(txnRec->funcSpecInfo);
    b->state = TXN_ST_DONE;
    if (txnRec->num_to_complete) txnRec->num_to_complete--;
  }
}

}  // namespace

int PrivFlush(txnPrivConsumer_t* c, txnSpec_t* txnRec) {
  int rc = PrivFlush2(c, txnRec);
  const int first = rc;
  if (rc == RC_RESTORE_PENDING) {
    const clientOptions* o = sessOptions(c->sess);
    if (!(o && o->clientView == 1 && c->sess && c->sess->sessTestFuncMap(FEAT_CLIENTVIEW_CANCEL) &&
          CancelPendingRestart(c, txnRec) == 0)) {
      // Not one object of the transaction was stored: each is named and counted failed.
      failPending(c, txnRec, rc);
      return rc;
    }
    rc = PrivFlush2(c, txnRec);
  }
  while (rc < -49) {
    c->txnOpen = 0;
    if (c->dedup) return RC_DEDUP_RETRY;
    int r = ReopenSess(c->sess, reopenCallBackPriv, c);
    if (r != 0) {
      rc = r;
      continue;
    }
    markAllPendingAfterReopen(txnRec);
    rc = PrivFlush2(c, txnRec);
  }
  if (rc == RC_NO_REOPEN) rc = first;
  return rc;
}

txnConsumerObject_t* tlNewConsumerTxnImpl(Sess_o* sess, baStatusCallback_t cb, void* data, idObject_t* id, Comm_p*,
                                          dcObject* dc, DedupMT* dedup) {
  auto* obj = static_cast<txnConsumerObject_t*>(ZORCALLOC(1, sizeof(txnConsumerObject_t)));
  auto* c = static_cast<txnPrivConsumer_t*>(ZORCALLOC(1, sizeof(txnPrivConsumer_t)));
  if (!obj || !c) {
    if (obj) ZORFREE(obj);
    if (c) ZORFREE(c);
    return nullptr;
  }
  obj->priv = c;
  c->sess = sess;
  c->statusCallback = cb;
  c->callbackData = data;
  c->idObject = id;
  c->dcObj = dc;
  c->dedup = dedup;
  const clientOptions* o = sessOptions(sess);
  c->resetArchiveAttr = o ? o->resetArchiveAttribute : 0;
  c->verbosity = o ? o->verbosity : 1;
  c->changingRetries = o ? o->changingRetries : 4;
  c->incrThreshold = o ? o->incrThreshold : 0;
  c->mediaWaitMode = o && o->tapePrompt == 1 ? MW_PROMPT : MW_WAIT;
  const bool f6 = sess && sess->sessTestFuncMap(FEAT_ENH_BEGIN);
  c->enhancedBegin = f6 ? 1 : 0;
  c->canRetryGrouped = f6 && sess->sessGetClientType() != 5 ? 1 : 0;
  if (f6)
    if (auto* so = dynamic_cast<SessionObject*>(sess)) c->commTimeout = so->sessGetUint32(SESS_ATTR_COMM_TIMEOUT);
  c->deferredMode = 0;  // only a diagnostic switch turns deferred commits on
  c->jnlComm = jnlSignon();
  c->confirmSet = dsCreateConfirmSettings(o ? __atomic_load_n(&o->compression, __ATOMIC_RELAXED) : 0, c->commTimeout,
                                          sess && sess->sessGetBool(SESS_ATTR_LARGE_BUFFERS), c->jnlComm);
  dsSetupConfirmThresholds(c->confirmSet);
  return obj;
}

void tlDeleteConsumerTxnImpl(txnConsumerObject_t* obj) {
  if (!obj) return;
  if (txnPrivConsumer_t* c = obj->priv) {
    if (c->jnlComm) jnlClose(c->jnlComm);
    dsDestroyConfirmSettings(c->confirmSet);
    if (c->dcObj) destroy_dcObject(c->dcObj);
    ZORFREE(c);
  }
  ZORFREE(obj);
}

int tlSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec, txnSpec_t* deferred) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  txnSpec_t* cur = txnRec ? txnRec : deferred;
  if (!c || !cur) return RC_INVALID_PARM;
  if (txnRec)
    txnRec->beginMode = c->deferredMode ? 1 : 0;
  else
    deferred->beginMode = 2;
  cur->endOnly = 0;
  cur->endEnhanced = c->deferredMode;
  c->curSpec = cur;
  c->migrCallback = cur->migrCallback;
  int rc = PrivFlush(c, cur);
  cur->result = rc;
  if (cur->objIdList) groupAssign(c, cur);
  // 0 passes too: it is the flush's result for a transaction the server committed whole,
  // which would otherwise be reported as a failure.
  if (rc == RC_TXN_REQUEUE || rc == RC_CONTINUE || rc == RC_DEDUP_RETRY || rc == RC_DEDUP_RETRY2 || rc == RC_OK) {
    if (!deferred || !txnRec) return rc;
    if (cur->deferredVote != 0) {
      deferred->beginMode = 0;
      deferred->endOnly = 1;
      deferred->serverVote = cur->deferredVote;
      deferred->serverReason = cur->deferredReason;
      int d = PrivFlush(c, deferred);
      deferred->result = d;
      if (d == RC_CONTINUE) return d;
      return reportFail(c, d);
    }
    deferred->result = RC_NO_DEFERRED_OUTCOME;
    return reportFail(c, RC_NO_DEFERRED_OUTCOME);
  }
  return reportFail(c, rc);
}

namespace {

// A copy of the item in pool: the piece owns all it sends.
TxnBlock* copyItem(int pool, const TxnBlock* b) {
  auto* c = static_cast<TxnBlock*>(mpAlloc(pool, sizeof(TxnBlock)));
  if (!c) return nullptr;
  *c = *b;
  if (b->objName && !(c->objName = fmMPCopyFileSpec(pool, b->objName))) return nullptr;
  if (b->description && !(c->description = mpStrDup(pool, b->description))) return nullptr;
  if (b->encKey && !(c->encKey = mpStrDup(pool, b->encKey))) return nullptr;
  if (b->serverAttrib) {
    c->serverAttrib = static_cast<ServerAttrib*>(mpAlloc(pool, sizeof(ServerAttrib)));
    if (!c->serverAttrib) return nullptr;
    memcpy(c->serverAttrib, b->serverAttrib, sizeof(ServerAttrib));
  }
  return c;
}

}  // namespace

int tlSpecInitImpl(txnSpec_t* big, txnSpec_t** piece) {
  if (!big || !piece) return RC_INVALID_PARM;
  *piece = nullptr;
  if (big->txnListCount == 0 && big->pieceNumber < 0) {
    // Every item went into a piece: the big record and its pool are done with.
    if (big->memPool > 0) zorpDestroy(big->memPool, trSrcFile, __LINE__);
    return 0;
  }
  const int pool = ZORPCREATE(16);
  if (pool < 1) return RC_NO_MEMORY;
  auto* p = static_cast<txnSpec_t*>(mpAlloc(pool, sizeof(txnSpec_t)));
  if (!p) {
    zorpDestroy(pool, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  *p = *big;
  p->memPool = pool;
  p->txnByteLimit = 0;
  p->vmEntry = nullptr;
  p->toCommitName[0] = '\0';
  p->fsIDToCommit = 0;
  p->itemList = new_LinkedList(nullptr, pool);
  p->txnListCount = 0;
  p->txnByteSize = 0;
  p->objIdList = nullptr;
  p->pieceNumber = 0;
  if (!p->itemList) {
    zorpDestroy(pool, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  *piece = p;
  return 0;
}

int tlGetNextPieceOfTxnImpl(txnSpec_t* big, txnSpec_t* piece) {
  if (!piece) return 0;  // the cutting ended in tlSpecInit
  if (!big || !piece->itemList) return RC_INVALID_PARM;
  LinkedList_t* from = big->itemList;
  if (!from || !from->head || big->txnListCount == 0) {
    piece->itemList = nullptr;
    return 0;
  }
  uint64_t bytes = 0;
  uint32_t n = 0;
  const uint64_t limit = big->txnByteLimit;
  const uint32_t count = big->txnGroupLimit ? big->txnGroupLimit : 0xFFFFFFFFu;
  while (from->head && n < big->txnListCount) {
    auto* b = static_cast<TxnBlock*>(from->head->data);
    const uint64_t sz = fioApproxSize(&b->objAttrib);
    const bool breaks = (limit && bytes + sz > limit) || n + 1 > count;
    if (breaks && n > 0) break;
    TxnBlock* c = copyItem(piece->memPool, b);
    if (!c || !piece->itemList->llInsertAtBottom(piece->itemList, c)) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlGetNextPieceOfTxn: moving an item failed\n");
      return RC_NO_MEMORY;
    }
    // The big record's node is unlinked; its memory goes with the big record's pool.
    llNode_t* h = from->head;
    from->head = h->next;
    if (!from->head) from->tail = nullptr;
    from->count--;
    from->cacheNode = nullptr;
    from->cacheIndex = 0;
    bytes += sz;
    n++;
    if (breaks) break;
  }
  big->txnListCount -= n;
  big->pieceNumber = -1;
  piece->txnListCount = n;
  piece->txnByteSize = bytes;
  // Every piece after the first is one more transaction of the request.
  if (big->txnListCount > 0) {
    funcSpecInfo_t* i = big->funcSpecInfo;
    tlFuncSpecCountTxn(i, tlFuncSpecValid(i) ? i->producerDone : 0);
  }
  return 0;
}

int tlReportFailedObjectsImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  if (!c || !txnRec) return RC_INVALID_PARM;
  for (uint32_t i = 0; i < txnRec->txnListCount; i++) {
    TxnBlock* b = itemAt(txnRec, i);
    if (!b || isDone(b) || isFailed(b) || b->type == TXN_ITEM_ARCH_DIR_UPD) continue;
    if (!(b->state & (TXN_ST_PENDING | TXN_ST_ALONE | TXN_ST_SENT))) continue;
    b->objRc = txnRec->result;
    report(c, BA_CB_FAILED, b);
  }
  return 0;
}

int tlIsErrorNoSpaceImpl(txnConsumerObject_t* obj) {
  return obj && obj->priv && obj->priv->lastNoSpaceReason == RC_ABORT_NO_STORAGE_SPACE ? 1 : 0;
}

int tlJnlShortPingImpl(txnConsumerObject_t* obj) {
  if (obj && obj->priv && obj->priv->jnlComm) jnlShortPing(obj->priv->jnlComm);
  return 0;
}

int tlHandleReopenCallBackConImpl(Sess_o*, uint8_t event, void* obj, const char* text) {
  auto* o = static_cast<txnConsumerObject_t*>(obj);
  txnPrivConsumer_t* c = o ? o->priv : nullptr;
  if (!c) return RC_CONTINUE;
  return tlReportReopenEvent(c->statusCallback, c->callbackData, event, text);
}

int tlRestartSessionForFSImageBackup(txnConsumerObject_t*, txnSpec_t*) {
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlRestartSessionForFSImageBackup(): nothing to do.\n");
  return 0;
}

namespace {
// Makes a request send's transaction current: its single item, or null when it has none
// (the transaction is then post-processed with 0).
TxnBlock* startRequestSend(txnConsumerObject_t* obj, txnSpec_t* txnRec, ZccBackupController* ctl = nullptr) {
  txnPrivConsumer_t* c = obj->priv;
  txnRec->beginMode = c->deferredMode ? 1 : 0;
  txnRec->endOnly = 0;
  txnRec->endEnhanced = c->deferredMode;
  txnRec->reason = 0;
  c->curSpec = txnRec;
  TxnBlock* item = itemAt(txnRec, 0);
  if (!item) tlPostProcessTxnSpec(obj, txnRec, 0, ctl);
  return item;
}
}  // namespace

namespace {
// Results a request send hands back to the consumer unfinished: the transaction goes to
// another consumer or is sent again (its result says how).
bool handedBack(int rc) { return rc == RC_TXN_REQUEUE || txnDedupAbort(rc) || rc == RC_DEDUP_RETRY || rc == RC_DEDUP_RETRY2; }
}  // namespace

int tlImageSendImpl(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl) {
  if (!obj || !obj->priv || !txn) return RC_INVALID_PARM;
  txnPrivConsumer_t* c = obj->priv;
  funcSpecInfo_t* fi = txn->funcSpecInfo;
  // The snapshot image is taken by the snapshot's own operation: the request only ends.
  const bool snapImage = fi && fi->reqKind == backType_VSSImage;
  TxnBlock* item = startRequestSend(obj, txn, snapImage ? ctl : nullptr);
  if (!item) return RC_CONTINUE;
  if (!fi) {
    reportFail(c, RC_UNEXPECTED);
    tlPostProcessTxnSpec(obj, txn, RC_UNEXPECTED, nullptr);
    return RC_UNEXPECTED;
  }
  int rc = 0;
  imageObject_t* img = new_ImageObject(c->sess, &rc, 0, nullptr, 0);
  if (!img) {
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "tlImageSend(): the image object could not be made, rc = %d\n", rc);
    TxnBlock failed{};
    failed.objRc = rc;
    failed.objName = fi->fileSpec;
    if (c->statusCallback) c->statusCallback(BA_CB_FAILED, &failed, c->callbackData);
    if (rc == 0) rc = RC_UNEXPECTED;
  } else if (!snapImage) {
    TxnBlock block{};
    block.type = TXN_ITEM_FILE;
    block.objName = fi->fileSpec;
    img->srcSpec = fi->fileSpec;
    img->txnBlock = &block;
    img->txnFileSpec = fi->fileSpec;
    img->txnObject = fi;
    img->backupCallback = c->statusCallback;
    img->cbData = c->callbackData;
    static_assert(sizeof img->imageFields <= sizeof fi->imageOptions, "the request carries the image fields");
    std::memcpy(&img->imageFields, fi->imageOptions, sizeof img->imageFields);
    img->txnBlockFlag = fi->value1;
    img->txnSpecValue = fi->value2;
    rc = imgSelective(img);
    clientOptions* opts = c->sess ? c->sess->sessGetOptions() : nullptr;
    if (rc == PI_IMG_RC_RETRY && opts && opts->enableLanFree == 1) rc = imgSelective(img);
  }
  if (img) delete_ImageObject(img);
  if (rc == TXN_ABORT_DEDUP_REFUSED || rc == TXN_ABORT_DEDUP_REFUSED_NODE || rc == RC_DEDUP_RETRY2) {
    bGDisableDeduplication = 1;
    item->dedupVerdict = 0;
  }
  // Handed back: the consumer's flush handling acts on the transaction's result.
  if (handedBack(rc)) {
    txn->result = rc;
    return rc;
  }
  if (rc != 0) reportFail(c, rc);
  tlPostProcessTxnSpec(obj, txn, rc, snapImage ? ctl : nullptr);
  return rc == RC_USER_QUIT ? rc : RC_CONTINUE;
}
// The request's NAS object asks the server for the image backup; the object is closed
// and deleted here whatever the outcome.
int tlNasSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  if (!c || !txnRec) return RC_INVALID_PARM;
  TxnBlock* item = startRequestSend(obj, txnRec);
  if (!item) return RC_CONTINUE;
  auto* nas = static_cast<nasObject_t*>(txnRec->pluginObj);
  if (!nas) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlNasSend(): the request carries no NAS object\n");
    reportFail(c, RC_UNEXPECTED);
    tlPostProcessTxnSpec(obj, txnRec, RC_UNEXPECTED, nullptr);
    return RC_UNEXPECTED;
  }
  txnRec->pluginObj = nullptr;
  int rc = 0;
  if (fileSpec_t* f = item->objName) {
    rc = fmSetFileSpace(nas->srcSpec, f->fs ? f->fs : "");
    if (rc == 0) rc = fmSetPathName(nas->srcSpec, f->hl ? f->hl : "");
    if (rc == 0) rc = fmSetFileName(nas->srcSpec, f->ll ? f->ll : "");
    if (rc != 0) rc = RC_NO_MEMORY;
  }
  nasTxnObject_t rec = {};
  const funcSpecInfo_t* fi = txnRec->funcSpecInfo;
  rec.imageType = fi && fi->nasMode == 2 ? 2 : 1;
  if (rc == 0) {
    nas->txnBlock = item;
    nas->txnObject = &rec;
    nasSetCallback(nas, c->statusCallback);
    nasSetCBData(nas, c->callbackData);
    rc = nasSelective(nas);
  }
  nasClose(nas);
  delete_NasObject(nas);
  if (rc != 0) reportFail(c, rc);
  tlPostProcessTxnSpec(obj, txnRec, rc, nullptr);
  return rc;
}
namespace {
// A mail-server database that was not sent: reported failed under its name (split at its
// last delimiter) and counted with the request.  The callback's answer.
int reportVrnFailed(txnPrivConsumer_t* c, txnSpec_t* txnRec, const fileSpec_t* req, const char* name, int rc) {
  AddFailCountInfo(txnRec->funcSpecInfo);
  const char delim = req && req->dirDelimiter ? req->dirDelimiter : '/';
  const char* cut = std::strrchr(name, delim);
  const std::string hl = cut ? std::string(name, static_cast<size_t>(cut - name)) : std::string();
  fileSpec_t* failedName = fmNewFileSpec(req && req->fs ? req->fs : "", hl.c_str(), cut ? cut : name);
  TxnBlock failed{};
  failed.type = TXN_ITEM_FILE;
  failed.objRc = rc;
  failed.objName = failedName;
  const int answer = failedName ? report(c, BA_CB_FAILED, &failed) : RC_NO_MEMORY;
  if (failedName) fmDeleteFileSpec(failedName);
  return answer;
}
}  // namespace
int tlVrnSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  if (!c || !txnRec) return RC_INVALID_PARM;
  txnRec->beginMode = 0;
  txnRec->endOnly = 0;
  txnRec->endEnhanced = c->deferredMode;
  txnRec->reason = 0;
  c->curSpec = txnRec;
  TxnBlock* item = txnRec->itemList && txnRec->itemList->head ? static_cast<TxnBlock*>(txnRec->itemList->head->data)
                                                               : nullptr;
  if (!item) {
    tlPostProcessTxnSpecImpl(obj, txnRec, 0, nullptr);
    return RC_CONTINUE;
  }
  auto* vrn = static_cast<vrnObject_t*>(txnRec->pluginObj);
  funcSpecInfo_t* info = txnRec->funcSpecInfo;
  // The request's databases: the names of its list, else its own name.
  fileSpec_t* f = info ? info->fileSpec : nullptr;
  std::vector<const char*> names;
  if (f && f->nameList)
    for (llNode_t* n = f->nameList->head; n; n = n->next)
      if (n->data) names.push_back(static_cast<const char*>(n->data));
  if (names.empty() && f && f->ll) names.push_back(f->ll);
  int rc = 0;
  int stopRc = 0;  // once set, the databases left are not sent and fail with it
  if (!vrn) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "tlVrnSend(): the request has no mail-database object.\n");
    rc = stopRc = RC_UNEXPECTED;
  } else {
    vrn->txnObject = item;
    vrnSetCallback(vrn, c->statusCallback);
    vrnSetCBData(vrn, c->callbackData);
  }
  char msg[2303];
  for (size_t i = 0; i < names.size(); ++i) {
    int one = stopRc;
    if (!one) {
      msg[0] = '\0';
      // The request's first value is the plug-in's action.  The send's second argument is a
      // backup-data record the plug-in reads through; the request's second value is a number,
      // and handed over as an address it would make the plug-in read a made-up pointer.
      one = vrnSend(vrn, info ? info->vrnValue1 : 0, names[i], nullptr, static_cast<int>(sizeof msg), msg,
                    i + 1 == names.size() ? 1 : 0);
      if (msg[0]) LogMsg(msg);
    }
    if (one == 0) continue;
    // A database not sent is reported by its name and counted; the others still go.  The
    // request's one failure report names no database, so without this a database left
    // unsaved would be neither named nor counted.
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "tlVrnSend(): database '%s' not sent, rc %d\n", names[i], one);
    if (rc == 0) rc = one;
    if (reportVrnFailed(c, txnRec, f, names[i], one) == RC_USER_ABORT && !stopRc) stopRc = RC_USER_ABORT;
  }
  tlPostProcessTxnSpecImpl(obj, txnRec, rc, nullptr);
  if (rc != 0) reportFail(c, rc);
  return rc == 0 ? RC_CONTINUE : rc;
}
namespace {
// The VM operation of the request (a backup, or a scan), driven with the consumer's
// session and callback over the transaction's item, then the transaction finished with
// its result, except the results the consumer hands on (kept as the transaction's
// result: the reason byte cannot hold every such code).
int vmRequestSend(txnConsumerObject_t* obj, txnSpec_t* txnRec, ZccBackupController* ctl, bool scan) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  if (!c || !txnRec) return RC_INVALID_PARM;
  TxnBlock* item = startRequestSend(obj, txnRec, ctl);
  if (!item) return RC_CONTINUE;
  vmData d{};
  d.sess = c->sess;
  d.vm = static_cast<dsVmEntry_t*>(txnRec->vmEntry);
  d.callback = c->statusCallback;
  d.callbackData = c->callbackData;
  d.item = item;
  d.requestInfo = txnRec->funcSpecInfo;
  d.task = ctl ? ctl->bacGetTaskObject() : nullptr;
  d.scheduleName = !scan && ctl ? ctl->getScheduleName() : nullptr;
  const int rc = scan ? vmScanVM(&d) : vmBackupVM(&d);
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "%s(): the VM operation ended with rc %d\n", scan ? "tlVMScan" : "tlVMSend", rc);
  if (!scan) {
    if (rc == TXN_ABORT_DEDUP_REFUSED || rc == TXN_ABORT_DEDUP_REFUSED_NODE) bGDisableDeduplication = 1;
    // 973 is finished here like any other result.
    if (handedBack(rc) && rc != RC_DEDUP_RETRY2) {
      txnRec->result = rc;
      return rc;
    }
  }
  if (rc != 0) reportFail(c, rc);
  tlPostProcessTxnSpec(obj, txnRec, rc, ctl);
  if (scan) return rc;
  switch (rc) {
    case RC_TXN_REQUEUE: case RC_USER_QUIT: case TXN_ABORT_BAD_CHUNK: case TXN_ABORT_DEDUP_REFUSED:
    case TXN_ABORT_DEDUP_REFUSED_NODE: case RC_DEDUP_RETRY: case RC_DEDUP_RETRY2: case 937: case -303:
      return rc;
    default:
      return RC_CONTINUE;
  }
}
}  // namespace
int tlVMSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec, ZccBackupController* ctl) {
  return vmRequestSend(obj, txnRec, ctl, false);
}
int tlVMScanImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec, ZccBackupController* ctl) {
  return vmRequestSend(obj, txnRec, ctl, true);
}
// Follows the request's server process to its end through the process monitor, which
// reports its progress with the consumer's callback.
int tlMonProcSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  if (!c || !txnRec) return RC_INVALID_PARM;
  TxnBlock* item = startRequestSend(obj, txnRec);
  if (!item) return RC_CONTINUE;
  const funcSpecInfo_t* fi = txnRec->funcSpecInfo;
  report(c, BA_CB_START, item);
  monProcSpec_t m = {};
  m.sess = c->sess;
  m.userData = c->callbackData;
  m.baCallback = c->statusCallback;
  m.txnBlock = item;
  m.objName = item->objName;
  if (tlFuncSpecValid(fi)) std::memcpy(m.token, fi->processToken, sizeof m.token);
  m.token[sizeof m.token - 1] = 0;
  int rc = m.baCallback ? monitorProcess(&m) : RC_INVALID_PARM;
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlMonProcSend(): the process monitor ended with rc %d\n", rc);
  if (rc != 0) reportFail(c, rc);
  tlPostProcessTxnSpec(obj, txnRec, rc, nullptr);
  return rc;
}
