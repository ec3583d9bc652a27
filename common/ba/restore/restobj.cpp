// The restore object, its setters and notices, and the last preparation of a request
// or a restartable restore.
#include "common/ba/restore/restobj.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ba/tree/dirtree.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/restore/restlink.h"
#include "common/com/sess.h"
#include "common/cu/curestor.h"
#include "common/filem/fmname.h"
#include "common/fio/fiohandle.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/mem/strhash.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

namespace {

constexpr size_t RP_SUBPATH_MAX = 1024;

// At most RP_SUBPATH_MAX characters into a buffer of one more.
void copySubPath(char* out, const char* in) {
  // Longer input is cut, not refused: 1,030 characters give n = 1,024 and a terminator at
  // out[1024], the last byte of a 1,025-byte buffer.
  const size_t n = strnlen(in, RP_SUBPATH_MAX);
  memcpy(out, in, n);
  out[n] = '\0';
}

// Without a session or without options the answer is not to prompt, so mounts are waited for
// without asking.
int mediaWaitOf(Sess_o* sess) {
  clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  return o && o->tapePrompt ? RP_MEDIA_WAIT_PROMPT : RP_MEDIA_WAIT_NO_PROMPT;
}

// Steps 1 to 4 of resuming a restartable restore, shared by both forms.
int restartSpec(Sess_o* sess, ZccRestoreGlobalData* data, RestoreSpec_t* req, RestartEntry_t* e,
                corrSTable_t* table) {
  // Both names are copied into the request's pool, so they do not depend on the restart entry
  // afterwards.
  req->nodeName = mpStrDup(req->poolHandle, e->nodeName);
  req->ownerName = mpStrDup(req->poolHandle, e->ownerName);
  if (!req->nodeName || !req->ownerName) return RC_NO_MEMORY;
  operSrvTable_t adapter = ctOperTable(table);
  std::string fsName(PSOPER_BUF, '\0');
  // The file space name is written into the fsName buffer, and c_str() below reads it only up to
  // its first null, leaving the padding out.
  fileSpec_t* src = parseRestOperand(e->source, e->nodeName, fsName.data(), table ? &adapter : nullptr, sess);
  // An id of 0 means the file space is not known. The spec is deleted here because the request
  // does not hold it yet; once assigned below, later failures leave it with the request.
  if (!src || src->fsID == 0) {
    fmDeleteFileSpec(src);
    return RC_BAD_RESTART_SOURCE;
  }
  req->srcFileSpec = src;
  // An empty destination leaves destFileSpec unset here; other code takes a null one as a restore
  // to the original place.
  if (e->destination[0]) {
    req->destFileSpec = parseDestOperand(src, e->destination);
    if (!req->destFileSpec) return RC_BAD_RESTART_SOURCE;
  }
  req->fsName = mpStrDup(req->poolHandle, fsName.c_str());
  if (!req->fsName) return RC_NO_MEMORY;
  req->pitDate = e->pitDate;
  nfDate minus;
  dateSetMinusInfinite(&minus);
  // A date of minus infinity stands for no point in time, so only a different date turns the
  // point-in-time restore on.
  req->pitPresent = memcmp(&minus, &e->pitDate, sizeof minus) != 0 ? 1 : 0;
  req->preservePath = e->preservePath;
  req->subdir = e->subdir == 1 ? 1 : 0;
  req->ifNewer = e->ifNewer == 1 ? 1 : 0;
  if (data) {
    data->tapePrompt = e->optBytes[1];
    data->replaceMode = e->replace;
    // Derived from the replace answer: 2 (yes) gives 1, replace; 4 (all) gives 2, which also
    // resets read-only attributes; 1 (prompt) and 3 (no) give 0, create only.
    data->overwriteMode = e->replace == 2 ? 1 : e->replace == 4 ? 2 : 0;
  }
  return 0;
}

}  // namespace

RestorePrivObject_t* new_RestoreObj(Sess_o* sess, rpType_t type, rsStatusCallback_t callback, void* userData) {
  RestorePrivObject_t* o = static_cast<RestorePrivObject_t*>(calloc(1, sizeof(RestorePrivObject_t)));
  if (!o) return nullptr;
  o->sess = sess;
  o->rpType = type;
  o->callback = callback;
  o->userData = userData;
  // The zeroed object would otherwise hold 0, which rmDestroyMemPool takes for a real pool; -1
  // marks that there is none.
  o->poolHandle = -1;
  o->activeState = 1;
  o->cbData = static_cast<rCallBackData*>(calloc(1, sizeof(rCallBackData)));
  o->expand = cmNewExpansion();
  o->dataBufSize = sess && sess->sessGetBool(SESS_ATTR_LARGE_BUFFERS) ? RP_DATA_BUF_LARGE : RP_DATA_BUF_SMALL;
  o->dataBuf = static_cast<unsigned char*>(malloc(o->dataBufSize));
  o->mediaWait = mediaWaitOf(sess);
  // The allocations are checked together, since delete_RestoreObj copes with an object that is
  // only partly built.
  if (!o->cbData || !o->expand || !o->dataBuf) {
    delete_RestoreObj(o);
    return nullptr;
  }
  return o;
}

void rmDestroyMemPool(void* obj) {
  RestorePrivObject_t* o = static_cast<RestorePrivObject_t*>(obj);
  if (!o) return;
  // The tables go before the pool because the hard-link groups are allocated from it. Resetting
  // the handle to -1 keeps a second call from destroying the pool twice.
  hsDestroyTable(o->nameHash);
  o->nameHash = nullptr;
  rpDestroyHLTable(o);
  if (o->poolHandle != -1) ZORPDESTROY(o->poolHandle);
  o->poolHandle = -1;
}

// Frees what the object holds itself. The session and the lists, queue and buffers set by the
// controller are only borrowed and are left alone.
void delete_RestoreObj(void* obj) {
  RestorePrivObject_t* o = static_cast<RestorePrivObject_t*>(obj);
  if (!o) return;
  free(o->scratch);
  if (o->restList) ZORFREE(o->restList);
  o->restList = nullptr;
  o->restListCount = 0;
  rmDestroyMemPool(o);
  free(o->cbData);
  if (o->expand) cmDeleteExpansion(o->expand);
  free(o->dataBuf);
  if (o->dirTree) dtDestroy(o->dirTree);
  free(o);
  fioReleaseFolderCache();  // the restore is over: its last folder is no longer held
}

void rmSetrpType(RestorePrivObject_t* o, rpType_t type) { o->rpType = type; }
void rmSetSession(RestorePrivObject_t* o, Sess_o* sess) { o->sess = sess; }
void rmSetCallback(RestorePrivObject_t* o, rsStatusCallback_t callback, void* userData) {
  o->callback = callback;
  o->userData = userData;
}
void rmSetKeyRingObj(RestorePrivObject_t* o, keyRingObject* ring) { o->keyRing = ring; }
void rmSetReqListObj(RestorePrivObject_t* o, RequestListObj_t* list) { o->reqList = list; }
void rmSetSystemObj(RestorePrivObject_t* o, ZccSystemObjectList* list) { o->sysObjList = list; }
void rmSetParentAttr(RestorePrivObject_t* o, DFcgLinkedList* list, MutexDesc* mutex) {
  o->parentAttrList = list;
  o->parentAttrMutex = mutex;
}
void rmSetDcListObj(RestorePrivObject_t* o, dcListObj_t* list) { o->dcList = list; }
// The buffer must hold 1,025 bytes, as rmInitRestartObjs may copy 1,024 characters and a
// terminator into it.
void rmSetDcSubPath(RestorePrivObject_t* o, char* subPath) { o->dcSubPath = subPath; }
void rmSetIdObj(RestorePrivObject_t* o, idObject_t* id) { o->idObj = id; }
void rmSetMonQueue(RestorePrivObject_t* o, fifoObject* queue) { o->monQueue = queue; }
void rmSetRestGlobalData(RestorePrivObject_t* o, ZccRestoreGlobalData* data) { o->globalData = data; }
void rmSetRestCont(RestorePrivObject_t* o, ZccRestoreController* controller) { o->controller = controller; }
void rmSetActiveState(RestorePrivObject_t* o, uint8_t state) { o->activeState = state; }
void rmSetObjectType(RestorePrivObject_t* o, uint8_t type) { o->objectType = type; }
void rmSetRebootMsg(RestorePrivObject_t* o, int msg) {
  // With 956 stored, a following 957 replaces it, but a 958 after that is ignored.
  if (o->rebootMsg == 0 || o->rebootMsg == RP_REBOOT_REPLACEABLE) o->rebootMsg = msg;
}
void rmSetRestartMsg(RestorePrivObject_t* o, unsigned msg) { o->restartMsg |= msg; }
int rmGetRebootMsg(RestorePrivObject_t* o) { return o->rebootMsg; }
unsigned rmGetReStartMsg(RestorePrivObject_t* o) { return o->restartMsg; }
int rmGetCommonMsg(RestorePrivObject_t* o) { return o->commonMsg; }
uint32_t rmGetListSize(RestorePrivObject_t* o) { return o->restListCount; }

int rmInitFinalSpec(RestorePrivObject_t* o, RestoreSpec_t* req) {
  const func_t f = req->func;
  // This is a range test on the enumerators, so it depends on their order: a kind added between
  // the two would also return here, with only its journal cleared.
  if (f >= func_DirServiceDeletedRestore && f <= func_VMRestore2) {
    req->journal = nullptr;
    return 0;
  }
  clientOptions* opts = o->sess ? o->sess->sessGetOptions() : nullptr;
  if (f == func_Restore && !req->destFileSpec && req->journal) {
    int state = -1;
    const char* node = o->sess ? o->sess->sessGetString(SESS_ATTR_NODENAME) : nullptr;
    const int rc = jnlContact(req->journal, opts ? opts->myPrimaryServerName : "", node ? node : "",
                              req->srcFileSpec, 0, &state);
    // The journal is kept only for a plain restore to the original place, and only when the
    // contact succeeds with one of these two states.
    if (rc != 0 || (state != JNL_VALID && state != JNL_INVALID_ACTIVE)) req->journal = nullptr;
  } else {
    req->journal = nullptr;
  }
  if (req->inactive) {
    req->latest = 1;
    o->activeState = 255;
  } else {
    // A point-in-time restore needs the versions that are inactive now as well.
    o->activeState = req->latest || req->pitPresent ? 255 : 1;
  }
  req->followSymbolic = opts && opts->followSymbolic == 1 ? 1 : 0;
  bool isDelete = f == func_ArchiveDelete;
  // Runs after the general choice of activeState because it overrides it: delType 0 selects active
  // versions, 1 inactive ones, and any other value all, including subdirectories.
  if (f == func_BackupDelete || f == func_ImageDelete) {
    isDelete = true;
    if (req->delType == 0) {
      o->activeState = 1;
    } else if (req->delType == 1) {
      o->activeState = 2;
    } else {
      o->activeState = 255;
      req->subdir = 1;
    }
  }
  // Must follow the delType step, which may set subdir. With delType 2 and allFiles set, a backup
  // delete takes the other branch and can reach type 255; without allFiles it is held to files.
  if (isDelete && !(req->allFiles && req->subdir)) {
    req->filesOnly = 1;
    o->objectType = req->selection ? 11 : req->dirsOnly ? 2 : 1;
  } else {
    o->objectType = req->selection ? 11 : req->dirsOnly ? 2 : req->filesOnly ? 1 : 255;
  }
  // A tree that already exists is kept, even if this request names another source.
  if (!o->dirTree && req->srcFileSpec) {
    o->dirTree = dtCreate(req->srcFileSpec->fsID, req->srcFileSpec->fs ? req->srcFileSpec->fs : "");
    if (!o->dirTree) return RC_NO_MEMORY;
  }
  // The target path length is not worked out for these kinds, nor for a group restore to its
  // original place unless the source is a system object.
  if (f != func_Backup_Expire && f != func_GroupDelete && f != func_BackupDelete && f != func_DirServiceRestore &&
      ((req->srcFileSpec && req->srcFileSpec->isSystemObject) || req->destFileSpec || !req->groupRestore))
    DoesTargetPathExist(req->srcFileSpec, req->destFileSpec, &req->targetPathLen);
  return 0;
}

int rmInitRestartObjs(RestorePrivObject_t* o, RestoreSpec_t* req, RestartEntry_t* e, corrSTable_t* table) {
  int rc = restartSpec(o->sess, o->globalData, req, e, table);
  if (rc != 0) return rc;
  if (req->preservePath != 0) {
    o->objectType = req->dirsOnly ? 2 : req->filesOnly ? 1 : 255;
  } else {
    // Without path preservation only files are restored, whatever the request selected before.
    req->filesOnly = 1;
    req->dirsOnly = 0;
    o->objectType = 1;
  }
  req->restart = 1;
  // Read after restartSpec, which has just stored the entry's own prompt setting. The session
  // attribute and mediaWait are set from the same value so that they agree, replacing the mode
  // chosen at creation.
  const bool prompt = o->globalData && o->globalData->tapePrompt == 1;
  if (o->sess) o->sess->sessSetBool(SESS_ATTR_MOUNT_WAIT, prompt);
  o->mediaWait = prompt ? RP_MEDIA_WAIT_PROMPT : RP_MEDIA_WAIT_NO_PROMPT;
  if (e->subPath[0] && o->dcSubPath) {
    copySubPath(o->dcSubPath, e->subPath);
  }
  return 0;
}

// The form without a restore object: it sets no object type or mount wait, marks the request as
// no-query, and writes the sub-path to the caller's buffer, which needs 1,025 bytes.
int rmInitRestartObjs(Sess_o* sess, ZccRestoreGlobalData* data, RestoreSpec_t* req, RestartEntry_t* e,
                      corrSTable_t* table, char* subPath) {
  int rc = restartSpec(sess, data, req, e, table);
  if (rc != 0) return rc;
  fileSpec_t* d = req->destFileSpec;
  // A destination file name that is nothing but the delimiter, such as "/", is emptied, so it is
  // not taken as a name.
  if (d && d->ll && d->ll[0] == d->dirDelimiter && d->ll[1] == '\0') fmSetFileName(d, "");
  if (req->preservePath == 0) {
    req->filesOnly = 1;
    req->dirsOnly = 0;
  }
  req->restart = 1;
  req->noQuery = 1;
  if (e->subPath[0] && subPath) {
    copySubPath(subPath, e->subPath);
  }
  return 0;
}
