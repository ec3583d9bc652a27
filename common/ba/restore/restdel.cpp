// Deletes, expiry, retention events and group deletes over the restore list.
#include "common/ba/restore/restdel.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ba/journal/jnlclient.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restobj.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cuobjfld.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/mem/strhash.h"
#include "common/mem/mempool.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"

namespace {

// The repository an object delete addresses: backup objects.
constexpr uint8_t kBackupRepository = 11;
// Server object types of files and directories.
constexpr uint8_t kSrvFile = 1, kSrvDir = 2;

const char* orEmpty(const char* s) { return s ? s : ""; }

uint32_t txnLimit(RestorePrivObject_t* o) {
  const uint32_t n = o->sess ? o->sess->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT) : 0;
  return n ? n : 1;
}

// The transactions of backup deletes and expiry are measured: the begin and end verbs
// and the time in between.
thread_local bool tInMeasuredTxn = false;

int beginTxn(Sess_o* sess, bool measured) {
  if (!measured || !instrObj.isOn()) return cuBeginTxn(sess);
  instrObj.beginCategory(instrBeginTxnVerb);
  const int rc = cuBeginTxn(sess);
  instrObj.endCategory(instrBeginTxnVerb);
  if (rc == 0 && !tInMeasuredTxn) {
    instrObj.beginCategory(instrTransaction);
    tInMeasuredTxn = true;
  }
  return rc;
}

int endTxn(Sess_o* sess, uint8_t* vote, uint16_t* reason, bool measured) {
  if (!measured || !instrObj.isOn()) return cuEndTxn(sess, vote, reason);
  if (tInMeasuredTxn) {
    instrObj.endCategory(instrTransaction);
    tInMeasuredTxn = false;
  }
  instrObj.beginCategory(instrEndTxnVerb);
  const int rc = cuEndTxn(sess, vote, reason);
  instrObj.endCategory(instrEndTxnVerb);
  return rc;
}

// The start of every run: 113 while busy, emptyRc for an empty list, else -1 with the
// list marked busy.
int startRun(RestorePrivObject_t* o, const char* who, int emptyRc) {
  if (o->busy) return RC_OBJECT_BUSY;
  if (o->restListCount == 0) return emptyRc;
  o->busy = 1;
  hsDestroyTable(o->nameHash);
  o->nameHash = nullptr;
  (void)who;
  if (TR_RESTORE) trNlsPrintf(trSrcFile, __LINE__, 20326, o->restListCount);
  return -1;
}

// The end of every run: the list released, a failure traced.
int endRun(RestorePrivObject_t* o, RestoreSpec_t* req, const char* who, int rc, void* batch) {
  o->busy = 0;
  if (tInMeasuredTxn) {
    // A run that stopped inside a transaction.
    if (instrObj.isOn()) instrObj.endCategory(instrTransaction);
    tInMeasuredTxn = false;
  }
  (void)rpAbort(o, req);
  o->restListCount = 0;
  o->counter2 = 0;
  free(batch);
  (void)who;
  if (rc != 0 && TR_RESTORE) trNlsPrintf(trSrcFile, __LINE__, 20327, rc);
  return rc;
}

// The file specification an object is expired by: the given file space with the
// entry's names, id and the source's name-form settings.
fileSpec_t* expireSpec(RestoreSpec_t* req, RestEntry_t* e, const char* fs) {
  fileSpec_t* f = fmNewFileSpec(orEmpty(fs), orEmpty(e->srcHl), orEmpty(e->srcLl));
  if (!f) return nullptr;
  fmSetfsID(f, e->fsID);
  if (const fileSpec_t* s = req ? req->srcFileSpec : nullptr) {
    f->dirDelimiter = s->dirDelimiter ? s->dirDelimiter : '/';
    f->fsCsType = s->fsCsType;
    f->bIsFSCaseSensitive = s->bIsFSCaseSensitive;
  } else {
    f->dirDelimiter = '/';
    f->bIsFSCaseSensitive = 1;
  }
  return f;
}

// Expires one entry by name with the given file space: the verb's code.
int expireByName(RestorePrivObject_t* o, RestEntry_t* e, const char* fs) {
  fileSpec_t* f = expireSpec(e->req, e, fs);
  if (!f) return RC_NO_MEMORY;
  const int rc = cuBackDel(o->sess, f, e->srvObjType, e->attrib.cgNum);
  fmDeleteFileSpec(f);
  return rc;
}

// The object verb of one entry in the run of kind.
int sendVerb(RestorePrivObject_t* o, int kind, RestEntry_t* e) {
  switch (kind) {
    case RESTCB_ARCHIVE_DELETED: return cuArchDel(o->sess, e->objId);
    case RESTCB_EXPIRED: return expireByName(o, e, e->srcFs);
    default: return cuObjectDel(o->sess, kBackupRepository, e->objId);
  }
}

// Closes a transaction of kind; see CheckArDelTxn.
int closeTxn(RestorePrivObject_t* o, int kind, uint16_t* count, uint16_t limit, RestEntry_t* entry,
             RestEntry_t** batch, int final, bool traced) {
  if (!final) {
    batch[(*count)++] = entry;
    if (*count < limit) return 0;
  }
  if (traced)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "CheckBackDelTxn(): txnCounter=%d, bFinished %s\n", *count,
             final ? "bTrue" : "bFalse");
  const uint16_t n = *count;
  *count = 0;
  if (traced) TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "CheckBackDelTxn(): Ending the current transaction\n");
  uint8_t vote = TXN_COMMIT;
  uint16_t reason = 0;
  const int endRc = endTxn(o->sess, &vote, &reason, traced);
  if (traced)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "CheckBackDelTxn(): EndTxn returned rc = %d, vote = %d, reason = %d\n",
             endRc, vote, reason);
  int answer = RC_CONTINUE;
  if (endRc == 0 && vote == 1) {
    int prev = 0;
    for (uint16_t i = 0; i < n && answer == RC_CONTINUE; ++i) {
      RestEntry_t* e = batch[i];
      if (e->done) continue;
      SetupCallback(o, e->req, e);
      answer = rpCallBack(o, kind, prev);
      prev = answer;
    }
  } else {
    // The grouped transaction was refused: each object alone, reported once.
    for (uint16_t i = 0; i < n && answer == RC_CONTINUE; ++i) {
      RestEntry_t* e = batch[i];
      if (e->done) continue;
      int rc = beginTxn(o->sess, traced);
      if (rc != 0) return rc;
      if (traced) TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "CheckBackDelTxn(): re-send every item in a separate txn\n");
      SetupCallback(o, e->req, e);
      rc = sendVerb(o, kind, e);
      if (rc != 0) return rc;
      uint8_t v = TXN_COMMIT;
      uint16_t r = 0;
      rc = endTxn(o->sess, &v, &r, traced);
      answer = rc == 0 && v == 1 ? rpCallBack(o, kind, rc) : rpCallBack(o, RESTCB_FAILED, rc != 0 ? rc : r);
    }
  }
  const int result = answer == RC_CONTINUE ? 0 : answer;
  if (!final && result == 0) return beginTxn(o->sess, traced);
  return result;
}

// The grouped walk of archive deletes, backup deletes and file-list expiry.
int groupedRun(RestorePrivObject_t* o, RestoreSpec_t* req, int kind, const char* who) {
  int rc = startRun(o, who, 0);
  if (rc >= 0) return rc;
  const uint32_t limit32 = txnLimit(o);
  const uint16_t limit = static_cast<uint16_t>(limit32 > 0xffff ? 0xffff : limit32);
  if (kind == RESTCB_EXPIRED) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rpDoBackExpireFileList(): About to expire %d files\n",
             static_cast<int>(o->restListCount));
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rpDoBackExpireFileList(): TXNGROUPLIMIT %d\n", limit);
  }
  auto** batch = static_cast<RestEntry_t**>(calloc(limit, sizeof(RestEntry_t*)));
  if (!batch) return endRun(o, req, who, RC_NO_MEMORY, nullptr);
  const bool archive = kind == RESTCB_ARCHIVE_DELETED;
  uint16_t count = 0;
  bool open = true;  // a transaction is open (a closing step that failed leaves none)
  rc = beginTxn(o->sess, !archive);
  if (rc != 0) return endRun(o, req, who, rc, batch);
  clientOptions* opts = o->sess->sessGetOptions();
  for (uint32_t i = 0; i < o->restListCount && rc == 0; ++i) {
    RestEntry_t* head = o->restList[i];
    for (RestEntry_t* e = head; e && rc == 0; e = e->nextLink) {
      if (e->done) continue;
      rc = sendVerb(o, kind, e);
      if (rc != 0) break;
      rc = archive ? CheckArDelTxn(o, &count, limit, e, batch, 0) : CheckBackDelTxn(o, kind, &count, limit, e, batch, 0);
      if (rc != 0) open = false;
    }
    if (rc != 0 || kind == RESTCB_EXPIRED || kind == RESTCB_ARCHIVE_DELETED || !req->journal) continue;
    if (head->done || !head->active || (head->srvObjType != kSrvFile && head->srvObjType != kSrvDir)) continue;
    // A deleted active backup is journaled again by the daemon.
    char name[3 * 1025 + 1];
    snprintf(name, sizeof name, "%s%s%s", orEmpty(req->srcFileSpec ? req->srcFileSpec->fs : nullptr),
             orEmpty(head->srcHl), orEmpty(head->srcLl));
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
             "baJournaled() Sending addJournalEntry Notification for object '%s'.\n", name);
    rc = jnlNotify(req->journal, opts ? opts->myPrimaryServerName : "",
                   orEmpty(o->sess->sessGetString(SESS_ATTR_FROM_NODE)), name, head->attrib.dep.mtime,
                   head->attrib.type, JNL_NOTIFY_ADD_ENTRY, 0, 0);
  }
  // The open batch is committed (or re-sent) even after a failed verb, whose code
  // stays the result when the close succeeds.
  if (open) {
    const int last = archive ? CheckArDelTxn(o, &count, limit, nullptr, batch, 1)
                             : CheckBackDelTxn(o, kind, &count, limit, nullptr, batch, 1);
    if (last != 0) rc = last;
  }
  // A deleted shadow-copy backup needs no local reconciliation: this platform has no
  // shadow-copy service, and a request never carries that mark here.
  return endRun(o, req, who, rc, batch);
}

// One object in a transaction of its own with verb: the end's code, the refusal's
// reason in *reason.
int soloTxn(RestorePrivObject_t* o, int verbRc, uint16_t* reason) {
  uint8_t vote = TXN_COMMIT;
  uint16_t r = 0;
  if (verbRc != 0) {
    // The failed verb leaves the transaction to be closed; its code stays the result:
    // the end's code would report the object that was not expired as a success.
    vote = TXN_ABORT;
    (void)cuEndTxn(o->sess, &vote, &r);
    return verbRc;
  }
  const int rc = cuEndTxn(o->sess, &vote, &r);
  if (rc == 0 && vote != 1) *reason = r;
  return rc;
}

}  // namespace

int CheckArDelTxn(RestorePrivObject_t* o, uint16_t* count, uint16_t limit, RestEntry_t* entry, RestEntry_t** batch,
                  int final) {
  return closeTxn(o, RESTCB_ARCHIVE_DELETED, count, limit, entry, batch, final, false);
}

int CheckBackDelTxn(RestorePrivObject_t* o, int kind, uint16_t* count, uint16_t limit, RestEntry_t* entry,
                    RestEntry_t** batch, int final) {
  return closeTxn(o, kind, count, limit, entry, batch, final, true);
}

namespace {

// The code of an expire or group delete with nothing listed: 2, or 0 when the source
// specification says an empty list is acceptable.
int emptyListRc(const RestoreSpec_t* req) {
  const bool ok = req && req->srcFileSpec && req->srcFileSpec->frontEndWord[RP_FRONTEND_EMPTY_LIST_OK] != 0;
  return ok ? 0 : RP_NOTHING_LISTED;
}

}  // namespace

int rpDoArDel(RestorePrivObject_t* o, RestoreSpec_t* req) {
  return groupedRun(o, req, RESTCB_ARCHIVE_DELETED, "rpDoArDel");
}

int rpDoBackDel(RestorePrivObject_t* o, RestoreSpec_t* req) {
  return groupedRun(o, req, req && req->func == func_ImageDelete ? RESTCB_IMAGE_DELETED : RESTCB_BACKUP_DELETED,
                    "rpDoBackDel");
}

int rpDoBackExpireFileList(RestorePrivObject_t* o, RestoreSpec_t* req) {
  if (o->restListCount == 0 && !o->busy) return emptyListRc(req);
  return groupedRun(o, req, RESTCB_EXPIRED, "rpDoBackExpireFileList");
}

int rpDoBackExpire(RestorePrivObject_t* o, RestoreSpec_t* req) {
  int rc = startRun(o, "rpDoBackExpire", emptyListRc(req));
  if (rc >= 0) return rc;
  rc = 0;
  uint16_t reason = 0;
  const char* fs = req && req->srcFileSpec ? req->srcFileSpec->fs : nullptr;
  for (uint32_t i = 0; i < o->restListCount && rc == 0; ++i) {
    RestEntry_t* e = o->restList[i];
    if (e->done) continue;
    SetupCallback(o, req, e);
    const int answer = rpCallBack(o, RESTCB_EXPIRED, 0);
    if (answer != RC_CONTINUE) {
      rc = answer;
      continue;
    }
    rc = cuBeginTxn(o->sess);
    if (rc != 0) break;
    rc = soloTxn(o, expireByName(o, e, fs), &reason);
  }
  return endRun(o, req, "rpDoBackExpire", reason ? reason : rc, nullptr);
}

int rpDoDeleteGroup(RestorePrivObject_t* o, RestoreSpec_t* req) {
  int rc = startRun(o, "rpDoDeleteGroup", emptyListRc(req));
  if (rc >= 0) return rc;
  rc = 0;
  uint16_t reason = 0;
  // The status output shows the group's number in the destination file-space place.
  char groupText[24];
  snprintf(groupText, sizeof groupText, "%" PRIu64, req ? req->groupLeaderId : uint64_t{0});
  char* groupName = o->poolHandle >= 0 ? mpStrDup(o->poolHandle, groupText) : nullptr;
  for (uint32_t i = 0; i < o->restListCount && rc == 0; ++i) {
    RestEntry_t* e = o->restList[i];
    if (e->done) continue;
    SetupCallback(o, req, e);
    if (groupName) {
      e->destFs = groupName;
      o->cbData->destFs = groupName;
    }
    const int answer = rpCallBack(o, RESTCB_GROUP_DELETED, 0);
    if (answer != RC_CONTINUE) {
      rc = answer;
      continue;
    }
    rc = cuBeginTxn(o->sess);
    if (rc != 0) break;
    rc = soloTxn(o, cuObjectDel(o->sess, kBackupRepository, e->objId), &reason);
  }
  return endRun(o, req, "rpDoDeleteGroup", reason ? reason : rc, nullptr);
}

int rpDoRetentionEvent(RestorePrivObject_t* o, RestoreSpec_t* req) {
  int rc = startRun(o, "rpDoRetentionEvent", 0);
  if (rc >= 0) return rc;
  uint32_t limit = txnLimit(o);
  if (limit > RP_MAX_EVENT_BATCH) limit = RP_MAX_EVENT_BATCH;
  // Without large buffers one verb carries fewer ids.
  const uint32_t perVerb = (static_cast<uint32_t>(CU_VAR_LIMIT) - static_cast<uint32_t>(CU_OBJSIGNAL_LEN)) / 8;
  if (!o->sess->sessGetBool(SESS_ATTR_LARGE_BUFFERS) && limit > perVerb) limit = perVerb;
  LinkedList_t* ids = new_LinkedList(nullptr, 0);
  auto** batch = static_cast<RestEntry_t**>(calloc(limit, sizeof(RestEntry_t*)));
  if (!ids || !batch) {
    delete_LinkedList(ids);
    return endRun(o, req, "rpDoRetentionEvent", RC_NO_MEMORY, batch);
  }
  uint32_t count = 0;
  rc = 0;
  // Sends the collected objects in one transaction; a refusal sends them one by one.
  auto flush = [&]() -> int {
    int r = cuBeginTxn(o->sess);
    if (r != 0) return r;
    r = cuSignalObj(o->sess, req->retentionKind, ids);
    const uint32_t n = count;
    count = 0;
    ids->llDeleteAllItems(ids);
    if (r != 0) {
      uint8_t v = TXN_ABORT;
      uint16_t why = 0;
      (void)cuEndTxn(o->sess, &v, &why);
      return SubmitOneByOne(o, batch, n);
    }
    uint8_t vote = TXN_COMMIT;
    uint16_t reason = 0;
    r = cuEndTxn(o->sess, &vote, &reason);
    if (r != 0 || vote != 1) {
      r = SubmitOneByOne(o, batch, n);
      return r == RC_CONTINUE ? 0 : r;
    }
    int answer = RC_CONTINUE, prev = 0;
    for (uint32_t i = 0; i < n && answer == RC_CONTINUE; ++i) {
      SetupCallback(o, req, batch[i]);
      answer = rpCallBack(o, RESTCB_RETENTION_EVENT, prev);
      prev = answer;
    }
    return answer == RC_CONTINUE ? 0 : answer;
  };
  for (uint32_t i = 0; i < o->restListCount && rc == 0; ++i) {
    for (RestEntry_t* e = o->restList[i]; e && rc == 0; e = e->nextLink) {
      if (e->done) continue;
      batch[count++] = e;
      if (!ids->llInsertAtBottom(ids, &e->objId)) {
        rc = RC_NO_MEMORY;
        break;
      }
      if (count == limit) rc = flush();
    }
    if (rc == 0 && count > 0 && i + 1 == o->restListCount) rc = flush();
  }
  if (rc == 0 && count > 0) rc = SubmitOneByOne(o, batch, count);
  delete_LinkedList(ids);
  if (rc != 0) TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rpDoRetentionEvent fail rc is: %d.\n", rc);
  return endRun(o, req, "rpDoRetentionEvent", rc, batch);
}

int rpOneFile(RestorePrivObject_t* o, RestoreSpec_t* req, uint32_t fsId, const char* hl, const char* ll,
              const char* destFs, const char* destHl, const char* destLl, const Attrib* attrib, uint64_t objId, int,
              int) {
  if (!o || !req || !attrib) return RC_INVALID_PARM;  // else dereferenced null
  RestEntry_t e;
  memset(static_cast<void*>(&e), 0, sizeof e);
  e.objId = objId;
  e.fsID = fsId;
  e.attrib = *attrib;
  e.srcFs = const_cast<char*>(req->srcFileSpec && req->srcFileSpec->fs ? req->srcFileSpec->fs : "");
  e.srcHl = const_cast<char*>(hl ? hl : "");
  e.srcLl = const_cast<char*>(ll ? ll : "");
  e.destFs = const_cast<char*>(destFs ? destFs : "");
  e.destHl = const_cast<char*>(destHl ? destHl : "");
  e.destLl = const_cast<char*>(destLl ? destLl : "");
  e.hasDest = destFs ? 1 : 0;
  e.req = req;
  e.mountWait = o->mediaWait == RP_MEDIA_WAIT_PROMPT || o->mediaWait == RP_MEDIA_WAIT_NO_PROMPT ? 1 : 0;
  int rc;
  do {
    rc = ProcessFile(o, req, &e);
  } while (rc == RC_ANS_RETRY || rc == RC_ANS_RETRY_MEDIA);
  rcSetOverWrite(o);
  if (rc != 0 && TR_RESTORE) trNlsPrintf(trSrcFile, __LINE__, 20330, rc);
  return rc;
}
