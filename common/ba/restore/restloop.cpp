// The classic restore loop: ordering, batching, the batch and single-object result
// tables, the existing-file prompt, and the one-by-one signal walk.
//
// Every run that starts (the busy flag set) ends with the busy flag cleared and the list
// released, so a failed run never leaves the restore object busy for the next request.
#include "common/ba/restore/restloop.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ba/status/rcsubfile.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restlink.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restrecv.h"
#include "common/ba/restore/restwrite.h"
#include "common/ba/restore/restconflict.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cuarch.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/dc/dcreslst.h"
#include "common/enc/crypto.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/strhash.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/psproc.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr int kSessionLostBelow = -49;
constexpr uint16_t kKindUnknown = 0xFFFF;
constexpr uint8_t kRepoBackup = 11, kRepoArchive = 10;
constexpr uint8_t kMountWaitYes = 2, kMountWaitNo = 1;
constexpr uint32_t kSysObjMask = 2620384;  // object types restored in system-object order
constexpr uint8_t kReplaceThis = 1, kReplaceAll = 2, kSkipAll = 3;
constexpr int32_t kReconDirQuery = 1;  // sub-file list: private directory of a restore with query

bool isLink(const RestEntry_t* e) { return (e->attrib.type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK; }
bool isHardLink(const RestEntry_t* e) { return (e->attrib.type & ATTR_TYPE_HARDLINK) != 0; }
bool isPlainFile(const RestEntry_t* e) {
  const uint16_t k = e->attrib.type & ATTR_KIND_MASK;
  return k == ATTR_KIND_FILE || k == ATTR_KIND_SPECIAL;
}
bool fsRestore(const RestorePrivObject_t* o) { return o->rpType == 0 || o->rpType == 1; }
bool sessionLost(int rc) { return rc < kSessionLostBelow; }

uint8_t mountWaitOf(const RestEntry_t* e) { return e->mountWait == 1 ? kMountWaitYes : kMountWaitNo; }

uint32_t tocToken(RestoreSpec_t* req) {
  return req->serverFsTable ? req->serverFsTable->ctGetTocSetToken() : 0;
}

// The retrieve verb for the ids.
int sendRetrieve(RestorePrivObject_t* o, RestoreSpec_t* req, uint64_t* ids, uint16_t n, uint8_t mountWait) {
  const uint8_t repo = o->rpType == 0 ? kRepoBackup : kRepoArchive;
  const uint32_t token = tocToken(req);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "retrieve of %u objects, mount wait %u: %s\n", static_cast<unsigned>(n),
           static_cast<unsigned>(mountWait),
           mountWait == kMountWaitYes ? "the server waits for mounts itself"
                                      : "the server reports a needed mount and the user is asked");
  int rc = token ? cuObjRtrvEnhanced(o->sess, ids, n, repo, mountWait, token)
                 : cuObjRtrv(o->sess, ids, n, repo, mountWait);
  if (rc == 0) rc = o->sess->sessFlushVerb();
  return rc;
}

// The byte limit of one transaction (TXNBYTELIMIT); 0 for none.
uint64_t txnByteLimit(Sess_o* sess) {
  clientOptions* opts = sess ? sess->sessGetOptions() : nullptr;
  return opts ? opts->txnByteLimit : 0;
}

// Whether the destination can hold an object of that size: the unknown size of another
// platform passes; a size no file offset reaches never does; a size below 4 GiB fits
// every file system here; else the destination file system's status bits (read once
// for the destination) or the file layer decide.
bool destHoldsSize(RestoreSpec_t* req, RestEntry_t* e) {
  const uint64_t size = e->attrib.size;
  if (e->attrib.os == 2 && (size == 0xFFFFFFFFull || size == UINT64_MAX)) return true;
  if (size > static_cast<uint64_t>(INT64_MAX)) return false;
  if (size <= 0xFFFFFFFFull) return true;
  fileSpec_t* dest = getDestFileSpec(req, e);
  if (!dest) return true;  // the writer reports what it cannot write
  (void)fmSetFSStatusFlagBits(dest);
  const bool holds = fmIsFileSizeChecked(dest) || fioIsFilesizeSupported(dest, size);
  fmDeleteFileSpec(dest);
  return holds;
}

// A session lost: reopened, and the object asked for again.
int reopen(RestorePrivObject_t* o, int rc) {
  const int r = ReopenSess(o->sess, rcHandleReopenCallBack, o);
  if (r == RC_NO_REOPEN) return rc;
  return r == 0 ? RC_ANS_RETRY : r;
}

// ProcessFile repeated while it asks again, the session reopened when lost.
int processFileRetried(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t* e) {
  int rc;
  for (;;) {
    rc = ProcessFile(o, req, e);
    if (sessionLost(rc)) rc = reopen(o, rc);
    if (rc != RC_ANS_RETRY && rc != RC_ANS_RETRY_MEDIA) return rc;
  }
}

// The object in hand is to be replaced: the writer opens it so.
void replaceThis(RestorePrivObject_t* o) {
  o->replaceAnswer = kReplaceThis;
  if (o->globalData) o->globalData->overwriteMode = OVERWRITE_MODE_REPLACE;
}

// The per-object replace answer starts again for the next object.
void resetReplace(RestorePrivObject_t* o) {
  rcSetOverWrite(o);
  o->replaceAnswer = 0;
}

// One entry restored alone, its hard-link members after it, then marked done.
int restoreAlone(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t* e) {
  int rc = e->done ? 0 : processFileRetried(o, req, e);
  resetReplace(o);
  if (fsRestore(o) && isHardLink(e) && e->nextLink) rc = HardLinkRestore(o, req, e, rc);
  e->done = 1;
  return rc;
}

// Every entry of the batch not yet done, one by one: the first failure ends the walk.
int oneByOne(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t** entries, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    RestEntry_t* e = entries[i];
    if (e->done) continue;
    int rc = processFileRetried(o, req, e);
    resetReplace(o);
    e->done = 1;
    if (fsRestore(o) && isHardLink(e) && e->nextLink) rc = HardLinkRestore(o, req, e, rc);
    if (rc != 0) return rc;
  }
  return 0;
}

int reportFailed(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t* e, int code) {
  SetupCallback(o, req, e);
  return rpCallBack(o, RESTCB_FAILED, code);
}

const char* kindText(const RestEntry_t* e) {
  return (e->attrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR ? "DIR " : "FILE";
}

void traceList(RestorePrivObject_t* o, const char* form) {
  if (!TR_DIRDETAIL) return;
  for (uint32_t i = 0; i < o->restListCount; ++i) {
    const RestEntry_t* e = o->restList[i];
    const uint32_t* r = e->restoreOrder.part;
    if (form[0] == 'b')
      TRACE_VA(TR_DIRDETAIL, trSrcFile, __LINE__, "%s: '%s%s%s' restoreOrder '%d.%d.%d.%d.%d'\n", kindText(e),
               e->srcFs, e->srcHl, e->srcLl, r[0], r[1], r[2], r[3], r[4]);
    else if (form[0] == 's')
      TRACE_VA(TR_DIRDETAIL, trSrcFile, __LINE__, "%s:  ignore '%d''%s%s%s' restoreOrder '%d.%d.%d.%d.%d'\n",
               kindText(e), e->done, e->srcFs, e->srcHl, e->srcLl, r[0], r[1], r[2], r[3], r[4]);
    else
      TRACE_VA(TR_DIRDETAIL, trSrcFile, __LINE__,
               "%s:  ignore '%d' '%s%s%s'restoreOrder '%d.%d.%d.%d.%d' versId <%lld>\n", kindText(e), e->done,
               e->srcFs, e->srcHl, e->srcLl, r[0], r[1], r[2], r[3], r[4], static_cast<long long>(e->objId));
  }
}

// Step 3 of the loop: the final order of the list.
void orderList(RestorePrivObject_t* o, RestoreSpec_t* req) {
  TRACE_VA(TR_DIRDETAIL, trSrcFile, __LINE__, "Type of objects in the following list (zorObjectType): %0X\n",
           req->objType);
  traceList(o, "before");
  if (req->latest) {
    rpSortUnique(o);
    if (!req->groupRestore) MakeUnique(o->restList, o->restListCount, 0);
    if (o->dcList) SynchSubFileEntries(o->restList, o->restListCount, o->dcList);
    traceList(o, "step");
  } else if (o->rpType == 1) {
    rpSortUnique(o);
    MakeUnique(o->restList, o->restListCount, 1);
    traceList(o, "step");
  }
  if (req->objType & kSysObjMask) {
    SysObjSortRestList(o->restList, o->restListCount);
  } else {
    SortRestList(o->restList, o->restListCount);
    DirSortRestList(o);
  }
  if (!req->groupRestore) MakeUnique(o->restList, o->restListCount, 1);
  // The pairs of a backup restore in the order their bases come back; their private
  // directory is of the kind of a restore that queried the server first.
  if (o->rpType == 0 && o->dcList) {
    o->dcList->reconDirKind = kReconDirQuery;
    if (o->dcList->items && !o->dcList->items->llIsEmpty(o->dcList->items)) o->dcList->sortList(o->dcList);
  }
  traceList(o, "step");
  traceList(o, "end");
  if (TR_MEMORY || TR_DEBUG) TestRestList(o->restList, o->restListCount);
}

// The LAN-free statistics of the storage agent into the callback record.
int lanFreeStats(RestorePrivObject_t* o) {
  int rc = rmGetLfStatsFromVS(o->sess, o->cbData);
  if (rc != 0) return rc;
  return rpCallBack(o, RESTCB_LANFREE_STATS, 0);
}

void subFileIncomplete(void* arg, const char*, int code) {
  (void)rpCallBack(static_cast<RestorePrivObject_t*>(arg), RESTCB_FAILED, code);
}

// The request's source specification asks for the front-end word w.
bool sourceAsks(const RestoreSpec_t* req, int w) { return req->srcFileSpec && req->srcFileSpec->frontEndWord[w] != 0; }

bool quietEnd(const RestoreSpec_t* req) {
  const uint32_t objType = req->objType;
  return sourceAsks(req, RP_FRONTEND_QUIET_END) || objType == 0x400000 || objType == 0x4000000 ||
         objType == 0x8000000;
}

}  // namespace

uint8_t rpReplaceAllAnswer(RestorePrivObject_t* o) {
  if (o->globalData) {
    if (o->globalData->replaceMode == REPLACE_MODE_NO) return kSkipAll;
    if (o->globalData->replaceMode == REPLACE_MODE_YES || o->globalData->replaceMode == REPLACE_MODE_ALL)
      return kReplaceAll;
  }
  return o->replaceAll;
}

int rmGetLfStatsFromVS(Sess_o* sess, rCallBackData* data) {
  if (!sess || sess->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_STORAGE_AGENT) return 0;
  int rc = cuGetStats(sess);
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) return rc;
  unsigned long v[4] = {0, 0, 0, 0};
  rc = cuGetStatsRespVerb(sess, &v[0], &v[1], &v[2], &v[3]);
  if (rc != 0) return rc;
  if (data)
    for (int i = 0; i < 4; ++i) data->lanFree[i] += v[i];
  return 0;
}

rpBatchAction_t rpBatchAction(int c) {
  switch (c) {
    case RC_OK:
      return RP_BA_DONE;
    case ABORT_FAILED: case ABORT_BY_CLIENT: case 6: case 7: case 8: case ABORT_NO_STORAGE_SPACE: case ABORT_NO_STORAGE_SPACE2:
    case ABORT_SIZE_ESTIMATE_EXCEEDED: case RC_USER_QUIT:
      return RP_BA_RETURN;
    case RC_NOTHING_MATCHED: case 4: case ABORT_NO_MORE_DATA: case ABORT_MEDIA_WAIT: case 10: case ABORT_DATA_UNAVAILABLE: case 15:
    case RC_BAD_ATTRIB_FORMAT: case RC_AUTH_FAILED: case RC_ANS_RETRY: case RC_FIO_BAD_STREAM: case RC_EXPAND_CORRUPT:
    case 274: case 440: case RC_DIFF_RESTORE_FAILED: case RC_HOST_LOOKUP_FAILED:
      return RP_BA_ONE_BY_ONE;
    // 126: the object's path meets something that is no folder (a link planted there);
    // 158: a read-only destination.  Both concern the one object: ending the restore
    // with the code would leave every later object of the list neither restored nor
    // reported by name, so each fails on its own, reported and counted.
    case RC_FIO_NOT_DIR: case RC_ANS_SKIP: case RC_FIO_READONLY_FS: case RC_FIO_MKDIR_REFUSED: case RC_FIO_MECH_NO_SPACE: case RC_FIO_REFUSED: case 209: case RC_CRC_MISMATCH: case RC_FIO_MECH_QUOTA: case RC_EMPTY_NAME: case RC_RW_WRONG_KEY:
    case RC_RW_UNVERIFIED_DATA: case RC_RW_CIPHER_UNSUPPORTED: case RC_DATA_DIGEST_MISMATCH:
      return RP_BA_FAIL_FIRST;
    case RC_SKIP:
      return RP_BA_REPORT_ONE_BY_ONE;
    case RC_FIO_BAD_LOCALE:
      return RP_BA_REPORT_ZERO;
    case RC_RW_NO_KEY: case ENC_RC_CRX_CALL: case ENC_RC_CRX_LOAD: case ENC_RC_DECRYPT:
      return RP_BA_REPORT_ANSWER;
    default:
      break;
  }
  if ((c >= RC_NO_VOLUME_MATCH && c <= RC_FIO_WOULD_BLOCK) || (c >= RC_FIO_TEXT_BUSY && c <= RC_NAME_TOO_LONG) ||
      (c >= 127 && c <= RC_EXPAND_TOO_MANY_BITS) || (c >= RC_FIO_IO_ERROR && c <= RC_FIO_FILE_TOO_BIG))
    return RP_BA_ONE_BY_ONE;
  return RP_BA_OTHER;
}

rpSingleAction_t rpSingleAction(int c) {
  switch (c) {
    case ABORT_FAILED: case ABORT_BY_CLIENT: case 4: case 6: case 7: case 8: case 10: case ABORT_NO_STORAGE_SPACE:
    case ABORT_NO_STORAGE_SPACE2: case ABORT_SIZE_ESTIMATE_EXCEEDED: case 15: case RC_USER_QUIT: case RC_NOT_FOUND:
    case RC_DISK_FULL: case 127: case RC_ANS_RETRY: case RC_DIFF_RESTORE_FAILED:
      return RP_SA_KEEP;
    case RC_OK: case ABORT_NO_MORE_DATA: case RC_FIO_DIR_MISSING: case RC_ACCESS_DENIED: case RC_FIO_TOO_MANY_FILES: case RC_INVALID_PARM: case RC_BAD_HANDLE:
    case RC_FIO_WOULD_BLOCK: case RC_BAD_ATTRIB_FORMAT: case RC_EXPAND_NOT_COMPRESSED: case RC_EXPAND_TOO_MANY_BITS: case RC_AUTH_FAILED: case RC_FIO_BAD_STREAM:
    case RC_FIO_IO_ERROR: case RC_WRITE_FAILED: case RC_FIO_FILE_TOO_BIG: case RC_EXPAND_CORRUPT: case 274: case 440: case RC_HOST_LOOKUP_FAILED:
      return RP_SA_ZERO;
    case RC_NOTHING_MATCHED: case ENC_RC_CRX_CALL: case ENC_RC_CRX_LOAD: case ENC_RC_DECRYPT:
      return RP_SA_REPORT_KEEP;
    case ABORT_MEDIA_WAIT:
      return RP_SA_MEDIA;
    case ABORT_DATA_UNAVAILABLE:
      return RP_SA_UNAVAILABLE;
    // 128 (a destination name too long): taken as 0 it would count a failed object as
    // restored; 126 and 158 kept would end the walk, leaving the later objects
    // unreported (as in the batch table): each is reported and the walk goes on.
    case RC_EXISTS: case RC_FIO_NOT_DIR: case RC_PATH_TOO_LONG: case RC_ANS_SKIP: case RC_FIO_READONLY_FS: case RC_SKIP: case RC_FIO_MKDIR_REFUSED: case RC_FIO_MECH_NO_SPACE: case RC_FIO_REFUSED: case 209: case RC_CRC_MISMATCH: case RC_FIO_MECH_QUOTA: case RC_EMPTY_NAME:
    case RC_RW_WRONG_KEY: case RC_ENCRYPT_NOT_ALLOWED: case RC_RW_UNVERIFIED_DATA: case RC_RW_CIPHER_UNSUPPORTED: case RC_DATA_DIGEST_MISMATCH:
      return RP_SA_REPORT;
    case RC_LINK_NO_TARGET:
      return RP_SA_NULL_LINK;
    case RC_FIO_BAD_LOCALE:
      return RP_SA_REPORT_ZERO_NOW;
    case RC_RW_NO_KEY:
      return RP_SA_REPORT_OR_NOW;
    default:
      break;
  }
  if (c >= RC_FIO_TEXT_BUSY && c <= RC_NAME_TOO_LONG) return RP_SA_ZERO;
  return RP_SA_OTHER;
}

void rpFillEmptyOwner(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t* e) {
  if (!req->ownerName || req->ownerName[0]) return;
  char name[PS_ID_NAME_SIZE] = "root";
  if (o->rpType == 0) {
    if (!o->idObj || idObjGetName(o->idObj, e->attrib.dep.uid, name, 0) != 0) {
      if (GetSingleIDName(e->attrib.dep.uid, name, 0) != 0) return;
    }
  }
  char* copy = mpStrDup(req->poolHandle, name);
  if (copy) req->ownerName = copy;
}

void rpCollapseDoubledBackslash(char* s) {
  if (!s) return;
  char* p = strstr(s, "\\\\");
  if (p) memmove(p, p + 1, strlen(p + 1) + 1);
}

void rpAdjustDestName(RestoreSpec_t* req, fileSpec_t* d) {
  if (!d || !d->fs) return;
  if (req->groupRestore && d->fsIsUncName) {
    fmSetVolume(d, nullptr);
    rpCollapseDoubledBackslash(d->fs);
  }
  rpCollapseDoubledBackslash(d->fs);
}

namespace {

// One object's result by the single-object table: the result, *atOnce set for the rows
// that return at once (before the pending events are sent and 140 and 144 become 0).
int singleObjectResult(RestorePrivObject_t* o, RestEntry_t* e, int rc, bool* atOnce) {
  int answer;
  switch (rpSingleAction(rc)) {
    case RP_SA_KEEP:
      break;
    case RP_SA_ZERO:
      rc = 0;
      break;
    case RP_SA_REPORT_KEEP:
      answer = rpCallBack(o, RESTCB_FAILED, rc);
      if (answer != RC_CONTINUE) {
        rc = answer;
        *atOnce = true;
      }
      break;
    case RP_SA_MEDIA:
      answer = HandleMediaWaitCallBack(o, rc);
      if (answer == RC_ANS_RETRY_MEDIA) {
        e->mountWait = 1;
        rc = RC_ANS_RETRY;
      } else {
        rc = answer == RC_ANS_SKIP ? 0 : answer;
      }
      break;
    case RP_SA_UNAVAILABLE:
      rc = rpCallBack(o, RESTCB_DATA_UNAVAILABLE, rc);
      if (rc == RC_CONTINUE) e->mountWait = 0;
      break;
    case RP_SA_REPORT:
      answer = rpCallBack(o, RESTCB_FAILED, rc);
      rc = answer == RC_CONTINUE ? 0 : answer;
      break;
    case RP_SA_NULL_LINK:
      answer = rpCallBack(o, RESTCB_NULL_SYMLINK, 0);
      rc = answer == RC_CONTINUE ? 0 : answer;
      *atOnce = answer != RC_CONTINUE;
      break;
    case RP_SA_REPORT_ZERO_NOW:
      (void)rpCallBack(o, RESTCB_FAILED, rc);
      rc = 0;
      *atOnce = true;
      break;
    case RP_SA_REPORT_OR_NOW:
      answer = rpCallBack(o, RESTCB_FAILED, rc);
      rc = answer == RC_CONTINUE ? 0 : answer;
      *atOnce = answer != RC_CONTINUE;
      break;
    case RP_SA_OTHER:
      if (TEST_CONTINUERESTORE.on) {
        rc = 0;
        *atOnce = true;
      }
      break;
  }
  return rc;
}

}  // namespace

int ProcessFile(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t* e) {
  fileSpec_t* dest = getDestFileSpec(req, e);
  if (!dest) return RC_NO_MEMORY;
  SetupCallback(o, req, e);
  o->cbData->destFileSpec = dest;
  rpFillEmptyOwner(o, req, e);
  fileSpec_t* parent = fmNewFileSpec(e->destFs, e->destHl, "");
  if (!parent) {
    fmDeleteFileSpec(dest);
    return RC_NO_MEMORY;
  }
  Attrib parentAttr;
  memset(&parentAttr, 0, sizeof parentAttr);
  const bool haveParent = fioGetAttrib(parent, &parentAttr, 0) == 0;
  int rc = 0;
  bool dropped = false;
  if (fsRestore(o) && isLink(e)) {
    rc = RestoreSymLink(o, req, e, dest);
    if (!req->pick && haveParent) FIOChgUtime(parent, &parentAttr, nullptr);
  } else {
    // The base of a sub-file pair follows the answer given for its delta.
    dcListItem_t* item = nullptr;
    pairType_t pair{};
    if (o->dcList && (e->subFile || e->isBase)) item = o->dcList->findListItem(o->dcList, e->objId, &pair);
    dest->nameSpace = static_cast<uint32_t>(fioGetNameSpace(&e->attrib));
    dest->serverNameSpace = dest->nameSpace;
    rpAdjustDestName(req, dest);
    ZccRestoreGlobalData* g = o->globalData;
    const bool skipAll = rpReplaceAllAnswer(o) == kSkipAll;
    const bool answered = o->replaceAnswer == kReplaceThis || (g && g->overwriteMode != OVERWRITE_MODE_CREATE);
    const int there = !answered && isPlainFile(e) ? fioCheckFileAccess(dest, 0) : RC_NOT_FOUND;
    if (there == 0 || (there == RC_ACCESS_DENIED && !(e->isBase && item) && psMayOverridePermissions())) {
      int answer;
      if (e->isBase && item) {
        answer = item->skipped ? RC_ANS_NO : RC_ANS_YES;
      } else if (there == RC_ACCESS_DENIED) {
        // Whether it is there cannot be seen, but the process may override permissions:
        // it is replaced as it would be after a yes.
        answer = RC_ANS_YES;
      } else {
        // Asked under the standing mode PROMPT; under skip-all the notice says the file
        // was skipped, without asking.
        rCallBackData* cb = o->cbData;
        cb->action = skipAll ? REPLACE_MODE_NO : REPLACE_MODE_PROMPT;
        cb->promptFlag = skipAll ? 0 : 1;
        answer = rpCallBack(o, RESTCB_FILE_EXISTS, RC_EXISTS);
        cb->promptFlag = 0;
        if (skipAll && answer == RC_CONTINUE) answer = RC_ANS_NO;
        if (item) item->existsChecked = 1;
      }
      switch (answer) {
        case RC_USER_QUIT:
          rc = RC_USER_QUIT;
          dropped = true;
          break;
        case RC_ANS_YES:
          replaceThis(o);
          if (item) item->skipped = 0;
          break;
        case RC_ANS_NO:
          dropped = true;
          if (item) item->skipped = 1;
          break;
        case RC_ANS_YES_ALL:
          replaceThis(o);
          o->replaceAll = kReplaceAll;
          o->cbData->replaceAnswer = REPLACE_ANSWER_REPLACE_ALL;
          if (g) g->replaceMode = REPLACE_MODE_YES;
          if (item) item->skipped = 0;
          break;
        case RC_ANS_NO_ALL:
          o->replaceAnswer = o->replaceAll = kSkipAll;
          o->cbData->replaceAnswer = REPLACE_ANSWER_SKIP_ALL;
          if (g) g->replaceMode = REPLACE_MODE_NO;
          dropped = true;
          if (item) item->skipped = 1;
          break;
        default:
          rc = answer;
          dropped = true;
          if (item) item->skipped = 1;
          break;
      }
    }
    if (!dropped && e->isBase && item && (item->finished || item->bothReceived)) dropped = true;
    if (!dropped) {
      uint64_t bytes = 0;
      rc = RestoreFile(o, req, e, dest, &bytes, o->callback ? 1 : 0);
    }
  }
  // The single-object table; the destination and parent names are freed also after its "at once" rows.
  bool atOnce = false;
  rc = singleObjectResult(o, e, rc, &atOnce);
  if (!atOnce) {
    if (auto* so = dynamic_cast<SessionObject*>(o->sess)) so->sessFlushEvent();
    if (rc == RC_CONTINUE || rc == RC_ANS_SKIP) rc = 0;
  }
  o->cbData->destFileSpec = nullptr;
  fmDeleteFileSpec(parent);
  fmDeleteFileSpec(dest);
  return rc;
}

int RestoreFile(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t* e, fileSpec_t* dest, uint64_t* bytesOut,
                int flag) {
  RestoreData_t rd;
  rcSetupRestData(o, req, &rd);
  rd.statusMsgs = flag;
  rd.attrib = e->attrib;
  rd.destSpec = dest;
  if (bytesOut) *bytesOut = 0;
  int rc = cuBeginTxn(o->sess);
  if (rc != 0) return rc;
  uint64_t id = e->objId;
  rc = sendRetrieve(o, req, &id, 1, mountWaitOf(e));
  if (rc != 0) return rc;
  RestEntry_t* one[1] = {e};
  uint32_t index = 0;
  rpRecvOutcome seen{false, 0};
  rc = rpReceiveVerbs(o, req, &rd, one, 1, &index, &seen);
  rcReleaseParentFileSpec(&rd);
  // After the EndTxn the stream holds nothing more: a flush would wait for verbs that
  // never come.
  if (rc != 0 && !seen.endTxnSeen) {
    const int f = cuFlushServerStream(o->sess);
    if (f != 0) rc = f;
  }
  if (bytesOut) *bytesOut = seen.bytes;
  return rc;
}

int ProcessBatchList(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t** entries, uint32_t count) {
  RestoreData_t rd;
  rcSetupRestData(o, req, &rd);
  // A batch asked for again (after a reopened session) leaves out what came back: asked
  // for whole, objects already restored would be written and prompted for again.
  std::vector<uint64_t> ids;
  ids.reserve(count);
  RestEntry_t* lead = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i]->done) continue;
    if (!lead) lead = entries[i];
    ids.push_back(entries[i]->objId);
  }
  if (ids.empty()) return 0;
  int rc = cuBeginTxn(o->sess);
  if (rc != 0) return rc;
  rc = sendRetrieve(o, req, ids.data(), static_cast<uint16_t>(ids.size()), mountWaitOf(lead));
  if (rc != 0) return rc;
  uint32_t index = 0;
  rpRecvOutcome seen{false, 0};
  rc = rpReceiveVerbs(o, req, &rd, entries, count, &index, &seen);
  if (rc != 0) {
    if (!seen.endTxnSeen) {
      const int f = cuFlushServerStream(o->sess);
      if (f != 0) rc = f;
    }
  } else if (fsRestore(o)) {
    for (uint32_t i = 0; i < count && rc == 0; ++i)
      if (isHardLink(entries[i]) && entries[i]->nextLink) rc = HardLinkRestore(o, req, entries[i], 0);
  }
  rcReleaseParentFileSpec(&rd);
  if (rc == 0) return 0;
  // A lost session goes back to the loop, which reopens it, unless the batch table
  // names the code (-250 is restored object by object).
  if (sessionLost(rc) && rpBatchAction(rc) == RP_BA_OTHER) return rc;
  if (req->func == func_SystemObjectRestore || req->func == func_DirServiceRestore) {
    (void)rpCallBack(o, RESTCB_FAILED, rc);
    return rc;
  }
  // The entry the code is about: the object in hand when the transaction stopped, else
  // the first one not yet done.
  RestEntry_t* first = index < count && !entries[index]->done ? entries[index] : nullptr;
  if (rc == RC_SKIP && rd.deniedSkip && index < count) {
    // Skipped at the access-denied answer: the object in hand is not restored, so it is
    // reported and counted; the rest of the batch goes on one by one.
    rd.deniedSkip = 0;
    entries[index]->done = 1;
    const int a = reportFailed(o, req, entries[index], RC_SKIP);
    if (a == RC_USER_QUIT || a == RC_ANS_ABORT) return a;
    return oneByOne(o, req, entries, count);
  }
  for (uint32_t i = 0; i < count && !first; ++i)
    if (!entries[i]->done) first = entries[i];
  int answer;
  switch (rpBatchAction(rc)) {
    case RP_BA_DONE:
      return 0;
    case RP_BA_RETURN:
      return rc;
    case RP_BA_ONE_BY_ONE:
      return oneByOne(o, req, entries, count);
    case RP_BA_FAIL_FIRST:
      // Whatever the answer, the rest of the batch goes object by object (a quit is
      // answered again there).
      if (first) {
        first->done = 1;
        (void)reportFailed(o, req, first, rc);
      }
      return oneByOne(o, req, entries, count);
    case RP_BA_REPORT_ONE_BY_ONE: {
      // The object skipped is the one in hand (the stream marked it done), not the next
      // one, which the walk below restores; whichever is reported is done, so that it
      // counts once.
      RestEntry_t* skipped = index < count && entries[index]->done ? entries[index] : first;
      if (skipped) {
        skipped->done = 1;
        (void)reportFailed(o, req, skipped, rc);
      }
      return oneByOne(o, req, entries, count);
    }
    case RP_BA_REPORT_ZERO:
      // Reported and given up; the rest of the batch is still restored, one by one.
      if (first) {
        first->done = 1;
        (void)reportFailed(o, req, first, rc);
      }
      return oneByOne(o, req, entries, count);
    case RP_BA_REPORT_ANSWER:
      answer = first ? reportFailed(o, req, first, rc) : rpCallBack(o, RESTCB_FAILED, rc);
      return answer == RC_CONTINUE ? 0 : answer;
    case RP_BA_OTHER:
      if (TEST_CONTINUERESTORE.on) return oneByOne(o, req, entries, count);
      return rc;
  }
  return rc;
}

namespace {

// The end steps of a run (its result so far given): its result.
int endOfRun(RestorePrivObject_t* o, RestoreSpec_t* req, int result, bool processed) {
  // A failure other than the user's quit ends the run at once, without the statistics
  // and the finished notice.  The object is still freed for the next request (busy,
  // it would refuse it with 113) and a pair left incomplete is still reported.
  const bool atOnce = result != 0 && result != RC_USER_QUIT && result != RC_CONTINUE;
  if (!atOnce && o->sess && o->sess->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT && processed) {
    // The answer to the statistics notice is the result of a run that went well; a run
    // the user ended keeps its code unless the user ends it there too.
    const int answer = lanFreeStats(o);
    if (result == 0 || result == RC_CONTINUE || answer == RC_USER_QUIT) result = answer;
  }
  if (o->dcList) {
    // A pair left incomplete is reported failed.
    rcDcStatusContext ctx{subFileIncomplete, o};
    o->dcList->cleanUp(&ctx, o->dcList);
    o->dcList->destroyMemPool(o->dcList);
  }
  if (!atOnce && result != RC_USER_QUIT && !quietEnd(req) && processed) {
    SetupCallback(o, req, o->restList[0]);
    (void)rpCallBack(o, RESTCB_FINISHED, result);
  }
  o->busy = 0;
  (void)rpAbort(o, req);
  o->restListCount = 0;
  o->counter2 = 0;
  if (result == RC_CONTINUE) return 0;
  if (!processed) return RC_NOTHING_PROCESSED;
  return result;
}

}  // namespace

int rpDoIt(RestorePrivObject_t* o, RestoreSpec_t* req) {
  if (o->busy) return RC_OBJECT_BUSY;
  if (o->restListCount == 0) return 0;
  o->busy = 1;
  hsDestroyTable(o->nameHash);
  o->nameHash = nullptr;
  bool processed = false;
  int result = 0;
  SetupCallback(o, req, o->restList[0]);
  if (rpCallBack(o, RESTCB_START, 0) == RC_USER_QUIT) {
    result = RC_USER_QUIT;
  } else {
    orderList(o, req);
    uint32_t perTxn = o->sess->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT);
    if (perTxn == 0) perTxn = 1;
    const uint64_t byteLimit = txnByteLimit(o->sess);
    const bool stopOnBad = sourceAsks(req, RP_FRONTEND_STOP_ON_BAD);
    std::vector<RestEntry_t*> batch;
    batch.reserve(perTxn < RP_MAX_BATCH_IDS ? perTxn : RP_MAX_BATCH_IDS);
    uint32_t start = 0;
    const uint32_t n = o->restListCount;
    while (start < n) {
      batch.clear();
      RestEntry_t* link = nullptr;
      uint32_t linkAt = 0, next = start;
      int scanRc = 0;
      uint64_t bytes = 0;
      for (; next < n; ++next) {
        RestEntry_t* e = o->restList[next];
        if (e->done) continue;
        processed = true;
        if (fsRestore(o) && isLink(e)) {
          link = e;
          linkAt = next++;
          break;
        }
        if (rpHasRestoreExcludes(o->sess) && e->attrib.insDateBits == RP_IE_EXCLUDED) {
          e->done = 1;
          ++next;
          break;
        }
        if (!destHoldsSize(req, e)) {
          e->done = 1;
          SetupCallback(o, req, e);
          const int a = rpCallBack(o, RESTCB_SIZE_EXCEEDED, 0);
          scanRc = a == RC_CONTINUE ? 0 : a;
          ++next;
          break;
        }
        bytes += e->attrib.size;
        if (!batch.empty() && ((byteLimit && bytes > byteLimit) || batch.size() >= RP_MAX_BATCH_IDS ||
                               batch.size() >= perTxn || (o->rpType == 2 && !req->latest)))
          break;
        if (e->attrib.type == kKindUnknown || fioIsUnknownAttribFormat(&e->attrib)) {
          e->done = 1;
          SetupCallback(o, req, e);
          (void)rpCallBack(o, RESTCB_FAILED, RC_ATTRIB_UNREADABLE);
          scanRc = stopOnBad ? RC_ATTRIB_UNREADABLE : 0;
          ++next;
          break;
        }
        batch.push_back(e);
      }
      int rc = 0;
      if (batch.size() == 1) {
        rc = restoreAlone(o, req, batch[0]);
      } else if (batch.size() > 1) {
        for (;;) {
          rc = ProcessBatchList(o, req, batch.data(), static_cast<uint32_t>(batch.size()));
          if (sessionLost(rc)) rc = reopen(o, rc);
          if (rc != RC_ANS_RETRY && rc != RC_ANS_RETRY_MEDIA) break;
        }
        for (size_t i = 0; i < batch.size(); ++i) resetReplace(o);
      }
      // A batch's failure counts before the code of the entry that ended the scan.
      if (rc == 0) rc = scanRc;
      if (rc == RC_ANS_RETRY) continue;
      if (rc == 0) {
        start = next;
        if (link) {
          rc = restoreAlone(o, req, link);
          start = linkAt + 1 > start ? linkAt + 1 : start;
        }
      }
      if (rc != 0 && rc != RC_ANS_RETRY) {
        result = rc;
        break;
      }
    }
  }
  return endOfRun(o, req, result, processed);
}

int SubmitOneByOne(RestorePrivObject_t* o, RestEntry_t** entries, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    RestEntry_t* e = entries[i];
    SetupCallback(o, e->req, e);
    LinkedList_t* ids = new_LinkedList(nullptr, 0);
    if (!ids || !ids->llInsertAtBottom(ids, &e->objId)) {
      delete_LinkedList(ids);
      return RC_NO_MEMORY;
    }
    int rc = cuBeginTxn(o->sess);
    if (rc != 0 && rc != RC_CONTINUE) {
      delete_LinkedList(ids);
      return rc;
    }
    rc = cuSignalObj(o->sess, e->req ? e->req->retentionKind : 0, ids);
    delete_LinkedList(ids);
    if (rc != 0 && rc != RC_CONTINUE) {
      // The transaction begun is ended: left open, every later verb of the session would
      // fail.
      uint8_t abort = TXN_ABORT;
      uint16_t why = 0;
      (void)cuEndTxn(o->sess, &abort, &why);
      return rc;
    }
    uint8_t vote = 1;
    uint16_t reason = 0;
    rc = cuEndTxn(o->sess, &vote, &reason);
    if (rc != 0) return rc;
    const int answer = vote == 1 ? rpCallBack(o, RESTCB_RETENTION_EVENT, rc) : rpCallBack(o, RESTCB_FAILED, reason);
    if (answer != RC_CONTINUE) return answer;
  }
  return 0;
}
