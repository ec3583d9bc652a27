// The GUI's restore: the begin answer with the option defaults, then a transaction of
// restore requests, one per source.  Those before the last are taken without an answer;
// the one marked finished runs the restore controller over all of them and answers once
// with the outcome.  Questions of the engine (a file that exists) reach the GUI through
// the status output and block the restore until it answers.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/plugin/nas.h"
#include "common/ba/plugin/vrnobj.h"
#include "common/ba/restore/restvrn.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sesslock.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/curesp.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fio/fsinfo.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/start/startup.h"
#include "common/ut/svc/misc.h"
#include "common/rs/rsrequest.h"
#include "common/ba/plugin/vmback.h"
#include "common/ba/restore/restvm.h"
#include "common/thrd/thrmgr.h"
#include "common/thrd/tsd.h"
#include "common/vm/vmhelpers.h"
#include "common/rs/rsstaging.h"
#include "common/thrd/anchor.h"
#include "common/ut/base/funcstate.h"
#include "common/ut/date.h"
#include "common/ut/listclass.h"
#include "common/ut/llist.h"
#include "common/ut/piimage.h"
#include "common/ut/svc/oper.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/svc/timer.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/dilisten.h"
#include "diagent/agent/direst.h"
#include "diagent/agent/distate.h"
#include "diagent/agent/distatus.h"
#include "diagent/agent/divm.h"
#include "diagent/dicu/diconn.h"
#include "diagent/dicu/dicu.h"

// One restore in progress on this connection.
struct PrivDiRestData_t {
  diOpHeader header{DI_OP_RESTORE};
  ZccRestoreController* controller = nullptr;
  ZdiBStatusOutput* statusOutput = nullptr;
  corrSTable_t* serverFsTable = nullptr;
  int pool = -1;
  int abortFlag = 0;
  unsigned queued = 0;
  // The requests read so far: queued together with the last, so the controller's
  // workers never use the server session while this thread reads further requests.
  std::vector<RestoreSpec_t*> pending;
  func_t func = func_Restore;  // every request of one restore is of one kind
  // A backup set's restore reads one set, from the server or, local, through the
  // connection's in-process server session.
  Sess_o* session = nullptr;
  bool localSet = false;
  std::string setName;
  // Whose file spaces the restore's table holds: none yet (0), a local backup set's (1)
  // or the server's (2).
  int tableLoad = 0;
  // Set once the first request has given the restore its kind and the GUI's choices.
  bool begun = false;
  // The restore's session options take the GUI's TAPEPROMPT for the restore's time.
  clientOptions* options = nullptr;
  int32_t savedTapePrompt = 0;
  diRestCallBackData_t* callbackData = nullptr;
  // A NAS file restore: one restore request whose NAS object lists the file of every
  // request, queued with the last one.
  RestoreSpec_t* nasFiles = nullptr;
  // A mail-server database restore: the database object and the list of the databases,
  // made with its first request; the restore request of the last one carries both.
  vrnObject_t* vrn = nullptr;
  LinkedList_t* vrnDbList = nullptr;
  // Machines' restore requests: their file-level parameters and host passwords go when
  // the restore ends.
  std::vector<RestoreSpec_t*> vmRequests;
  // A VSS restore's requests, queued in this order with its last one.
  struct VssRequest {
    std::string token;
    RestoreSpec_t* spec = nullptr;
    fileSpec_t* dest = nullptr;  // null without a destination
    std::string rmsList, restOpts;
    bool hasRmsList = false, hasRestOpts = false;
  };
  std::vector<VssRequest>* vssList = nullptr;
  // File-space tables of other nodes a VSS restore switched to; the controller keeps
  // the first one until it is deleted, so they all go with the restore.
  std::vector<corrSTable_t*> oldFsTables;
};

// The record is carved from its pool, whose pieces are 8-byte aligned.
static_assert(alignof(PrivDiRestData_t) <= 8, "restore record alignment");

namespace {

// The directory-database restore's own results.
enum : int { kRcNoRestoreData = RC_INVALID_PARM, kRcTooLong = RC_PATH_TOO_LONG, kRcDirFailure = 23, kRcDirRestoreFailed = 14 };
enum : unsigned { kObjBackupSet = 8, kSrvObjFile = 1, kSrvObjDir = 2, kSrvObjDelta = 9 };
enum : int { kSessStrNode = 5 };
enum : unsigned {
  kTypeNasImage = 20,
  kTypeNasFiles = 22,
  kTypeMailDb = 26,
  kTypeMailDbLogs = 27,
  kTypeVss = 32,
  kTypeSnapshot = 33,
  kTypeVm = 36,
  kTypeTombstone = 34,
  kTypeMountVss = 39,
  kTypeUnmountVss = 40,
  kTypeVapp = 45,
  kTypeVmFile = 48,
  kLastRestoreType = 48
};
enum : uint8_t { kSetOnServer = 1, kSetLocal = 2, kSetFileVolumes = 1 };
enum : int { kTableLocalSet = 1, kTableServer = 2 };
// The machine restore kind whose request commits whatever its outcome.
enum : int32_t { kVmRestoreCommits = 9 };


// The restore function of a request kind: 0 (and *func), or the code that refuses it.
// Backed-up files (kind 24, and 1 and 2, which name one stored version) and
// archived ones (3), volume images (7, through the image plug-in) and a NAS volume's
// image (20) and files of NAS images (22), both through the NAS object of the sign-on
// through the API, mail-server databases (26, 27) through the mail-server plug-in, a
// file server's snapshot (33, a file restore of the snapshot's file space), the files of
// a VSS restore (32, its requests listed and queued with the last one) and server
// objects by their object id (4, 5, 8, 10-16, 18, 19, 21, 37) are restored here;
// kinds 6, 28 and 38, 30 and 31 delete archived copies, backup versions and images or
// set a retention event; the other kinds need objects this platform does not have (906),
// and kinds no restore is set up for are refused (113).  A kind-2 request for an object of a backup set
// restores that path of the set, its names kept; kind 9 restores a whole backup set.
int functionOf(unsigned restoreType, unsigned objectType, func_t* func) {
  switch (restoreType) {
    case 9: *func = func_BackupSetRestore; return 0;
    case 24: *func = func_Restore; return 0;
    // Deletions of stored objects and retention events, run by the engine.
    case 6: *func = func_ArchiveDelete; return 0;
    case 28: case 38: *func = func_BackupDelete; return 0;
    case 30: *func = func_ImageDelete; return 0;
    case 31: *func = func_RetentionEvent; return 0;
    case 1: *func = func_Restore; return 0;
    case 2: *func = objectType == kObjBackupSet ? func_BackupSetRestore : func_Restore; return 0;
    case 3: *func = func_Retrieve; return 0;
    case 7: *func = func_ImageRestore; return 0;
    case kTypeNasImage: *func = func_NasRestore; return 0;
    case kTypeNasFiles: *func = func_NasRestore2; return 0;
    case kTypeSnapshot: *func = func_Restore; return 0;
    // A VSS restore: files restored, its requests kept in a list of their own.
    case kTypeVss: *func = func_Restore; return 0;
    case kTypeMailDb: case kTypeMailDbLogs: *func = func_MailDbRestore; return 0;
    // System objects and the other server objects, restored by their object id.
    case 4: case 5: case 8: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 18: case 19:
    case 21: case 37:
      *func = func_SystemObjectRestore;
      return 0;
    // Virtual machines, and files of a stored virtual machine.
    case kTypeVm: case 41: case 42: case 43: case 44: case kTypeVapp: case 46: case 47: case kTypeVmFile:
      *func = func_VMRestore;
      return 0;
    // A directory object back from its tombstone.
    case kTypeTombstone: *func = func_DirServiceDeletedRestore; return 0;
    // A stored VSS backup mounted or unmounted: traced only, the function unchanged.
    case kTypeMountVss: case kTypeUnmountVss: return 0;
    // Kinds no restore is set up for.
    case 0: case 17: case 23: case 25: case 29: return RC_OTHER_KIND;
    default: return restoreType > kLastRestoreType ? RC_OTHER_KIND : RC_NOT_SUPPORTED;
  }
}


// The thread's running restore is its own value of the restore key, whose clean-up ends
// the restore when the connection's thread ends (none without a thread manager).
Thread_o* restThreads() { return GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr; }

PrivDiRestData_t* runningRestore() {
  Thread_o* mgr = restThreads();
  if (!mgr || !mgr->priv) return nullptr;
  return static_cast<PrivDiRestData_t*>(pkTSD_getspecific(mgr->priv->keys[DI_SLOT_RESTORE]));
}

void setRunningRestore(PrivDiRestData_t* ctx) {
  if (Thread_o* mgr = restThreads()) mgr->thrd_setTSD(mgr, ctx, DI_SLOT_RESTORE);
}

// The GUI's choices for a restore of kind func: subfolders, versions, files or folders
// only, newer only, the path kept, the versions a deletion takes, a retention event's kind.
void takeChoices(RestoreSpec_t* req, const diRestoreReq& q, func_t func) {
  req->subdir = q.procSubDirs ? 1 : 0;
  // Archived copies have no active and inactive versions.
  req->inactive = (func == func_Restore || func == func_SystemObjectRestore) && q.objState == 2 ? 1 : 0;
  req->filesOnly = q.filesOnly;
  req->dirsOnly = q.dirsOnly;
  req->ifNewer = q.restoreIfNewer;
  // 0 is the GUI's "not chosen": the client's default, the subtree below the source.
  req->preservePath = q.preservePath ? q.preservePath : 1;
  // The deletions take the kind of versions they delete.
  if (func == func_BackupDelete || func == func_ImageDelete) req->delType = static_cast<int32_t>(q.backDelType);
  // A retention event signals the kind the GUI asked for.
  if (func == func_RetentionEvent) req->retentionKind = q.eventType;
}

}  // namespace

// The request's own settings of the restore specification: the kind-2 mark, the name's
// wildcard settings as the GUI gave them, the volume information, the point in time, the
// description, the owner, the node, the registry hives and the image's reconciliation
// dates.  0 or 102.
int takeRequest(RestoreSpec_t* req, const diRestoreReq& q) {
  nfDate none;
  dateSetMinusInfinite(&none);
  req->restoreType2 = q.restoreType == 2 ? 1 : 0;
  req->wildcard = q.wildcarded ? 1 : 0;
  req->allFiles = q.fullyWildcarded || q.restEntireFileSpace ? 1 : 0;
  req->volInfo = q.restoreVolInfo;
  req->pitDate = q.pitDate;
  req->pitPresent = dateCmp(&q.pitDate, &none) != 0 ? 1 : 0;
  // An empty description would match no archived copy: "*" matches every one.
  req->description = mpStrDup(req->poolHandle, q.descr[0] ? q.descr : "*");
  // An empty owner keeps the session's: an empty one would reach every owner's objects.
  if (q.fromOwner[0]) req->ownerName = mpStrDup(req->poolHandle, q.fromOwner);
  // The node whose objects are restored: the request's, else the session's.
  if (q.node[0]) req->nodeName = mpStrDup(req->poolHandle, q.node);
  // This platform has no registry: its filter leaves the hives as they are.
  req->regHives = q.restHives;
  req->regHivesWork = q.restHives;
  req->incremental = q.imageIncremental;
  req->deleteFiles = q.imageDeleteFiles;
  req->fromDate = q.imageInsertDate;
  req->fromDatePresent = dateCmp(&q.imageInsertDate, &none) != 0 ? 1 : 0;
  if (q.isFromToSet) {
    req->fromDate = q.fromDate;
    req->toDate = q.toDate;
    req->fromDatePresent = 1;
    req->toDatePresent = 1;
  }
  if (!req->description || (q.fromOwner[0] && !req->ownerName) || (q.node[0] && !req->nodeName)) return RC_NO_MEMORY;
  return 0;
}

namespace {

// The session a request uses: the one its set-up chose, else the server session.
Sess_o* cgGetCurrentSession(Sess_o* current, Sess_o* fallback) { return current ? current : fallback; }

// The NAS objects of restore requests that never reached the controller (which would
// have closed them).
void dropNasObjects(PrivDiRestData_t* ctx) {
  auto drop = [](RestoreSpec_t* req) {
    if ((req->func != func_NasRestore && req->func != func_NasRestore2) || !req->operationObject) return;
    delete_NasObject(static_cast<nasObject_t*>(req->operationObject));
    req->operationObject = nullptr;
  };
  if (ctx->nasFiles) drop(ctx->nasFiles);
  ctx->nasFiles = nullptr;
  for (RestoreSpec_t* req : ctx->pending) drop(req);
  ctx->pending.clear();
}

// A VSS restore's list: the destinations its entries own (their specifications are the
// pool's, or the controller's once queued).
void deleteVssList(PrivDiRestData_t* ctx) {
  if (!ctx->vssList) return;
  for (PrivDiRestData_t::VssRequest& v : *ctx->vssList)
    if (v.dest) fmDeleteFileSpec(v.dest);
  delete ctx->vssList;
  ctx->vssList = nullptr;
}

void restCleanup(PrivDiRestData_t* ctx) {
  if (!ctx) return;
  if (runningRestore() == ctx) setRunningRestore(nullptr);
  dropNasObjects(ctx);
  // A controller that was given no request has nothing to end (and no statistics for
  // the GUI).
  if (ctx->controller && ctx->queued > 0 && ctx->controller->boolRequest(rC_Finished) == 0) {
    ctx->controller->abortProcessing();
    ctx->controller->boolRequest(rC_SetAllQueued);
    ctx->controller->waitTillComplete();
  }
  delete ctx->controller;
  for (RestoreSpec_t* req : ctx->vmRequests) delete_RestoreSpec(req);
  if (ctx->vrn) {
    vrnClose(ctx->vrn);
    delete_VrnObject(ctx->vrn);
  }
  if (ctx->vrnDbList) delete_LinkedList(ctx->vrnDbList);
  // A VSS restore's list goes; there is no VSS snapshot to delete with it: the restore
  // controller takes none where there is no VSS service.
  deleteVssList(ctx);
  if (ctx->options) ctx->options->tapePrompt = ctx->savedTapePrompt;
  delete ctx->statusOutput;
  if (ctx->serverFsTable) delete_CorrSTable(ctx->serverFsTable);
  for (corrSTable_t* t : ctx->oldFsTables) delete_CorrSTable(t);
  // A machine's restore left its part, which the pool holds, as the thread's VM data.
  if (ctx->func == func_VMRestore) pkTSD_setspecific(visdkSharedDataTSDKey, nullptr);
  cgDestroyRCBData(ctx->callbackData);
  // The record lives in its own pool: it goes with the pool, after its members.
  const int pool = ctx->pool;
  ctx->~PrivDiRestData_t();
  zorpDestroy(pool, trSrcFile, __LINE__);
}

int endTxn(Sess_o* gui, unsigned char vote, int code) {
  int rc = dicuSendEndTxnResp(gui, vote, code, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc == 0 ? 0 : diLost(rc);
}

// After a failed request the rest of the restore's requests are read and dropped, up to
// the one marked finished, so the GUI's stream stays in step (a ping between them is
// answered).  Each one read leaves its replace and overwrite choices in ctl's shared
// data, as the restore's requests do (ctl may be null).  0 (also when a request cannot
// be read: the reading stops there), 101 when the connection ended, or 113 when another
// verb came in their place.
int FlushRestoreRequests(Sess_o* server, Sess_o* gui, ZccRestoreController* ctl, int* finished) {
  if (*finished == 1) return 0;
  auto scratch = std::unique_ptr<diRestoreReq>(new (std::nothrow) diRestoreReq{});
  if (!scratch) return RC_NO_MEMORY;
  for (;;) {
    unsigned char* v = nullptr;
    int rc = diRecv(gui, &v);
    if (rc != 0) return diLost(rc);
    const uint32_t code = diVerbCode(v);
    if (code == diverb::Ping) {
      rc = dicuSendPingResp(server, gui, nullptr);
      if (rc != 0) return diLost(rc);
      continue;
    }
    if (code == diverb::Disconnect) return DI_RC_LOST;
    if (code != diverb::Restore) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): verb %x in place of a restore request\n",
               static_cast<unsigned>(code));
      return RC_BAD_VERB;
    }
    *scratch = diRestoreReq{};
    rc = dicuGetRestoreRequest(gui, scratch.get());
    if (rc != 0 && rc != DI_RC_TEXT_LONG) {
      // A request that cannot be read ends the reading; the restore's abort follows.
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): a remaining request could not be read: %d\n", rc);
      return 0;
    }
    if (ZccRestoreGlobalData* g = ctl ? ctl->getRestGlobalDataObject() : nullptr) {
      g->replaceMode = scratch->replaceFile >= 1 && scratch->replaceFile <= 4 ? scratch->replaceFile : 1;
      g->overwriteMode = scratch->overwrite;
    }
    *finished = scratch->finished;
    if (*finished == 1) return 0;
  }
}

// The chosen session's kept events, sent at the restore's end.
void flushEvents(Sess_o* session) {
  if (auto* so = dynamic_cast<SessionObject*>(session)) {
    if (so->sessFlushEvent() == 0) session->sessFlushVerb();
  }
}

// Ends the restore once with code, after the remaining requests (q: the request being
// handled, null when it could not be read): abort with the code, or commit with the
// controller's reboot notice when the request's machine restore is of the kind that
// commits whatever its outcome (commitAlways).  The restore's objects go last.
int fail(Sess_o* gui, void** data, PrivDiRestData_t* ctx, int code, const diRestoreReq* q,
         bool commitAlways = false) {
  Sess_o* server = ctx ? ctx->session : nullptr;
  int finished = q ? q->finished : 1;
  const int drained = FlushRestoreRequests(server, gui, ctx ? ctx->controller : nullptr, &finished);
  int rc = 0;
  if (drained != DI_RC_LOST) {
    if (commitAlways) {
      rc = endTxn(gui, 1, ctx && ctx->controller ? ctx->controller->getRebootMsg() : 0);
    } else {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestore(): the restore is aborted: %d\n", code);
      rc = endTxn(gui, 2, code);
    }
  }
  flushEvents(server);
  if (data && *data == ctx) *data = nullptr;
  restCleanup(ctx);
  if (drained == DI_RC_LOST) return drained;
  if (rc != 0) return rc;
  return drained == RC_BAD_VERB ? drained : 0;
}

// The stored object a request names: its attribute block (and its base version's for
// a delta) and the server's attributes of it, object id first, as the version query
// gave them.  0, 102 or the attribute block's code.  Unless required, a block that is
// not read leaves the request without attributes (a zeroed block would be restored as
// the object's) and a deletion of backup versions that sends none converts nothing.
int takeObjectRecords(RestoreSpec_t* req, const diRestoreReq& q, bool required = true) {
  auto* attrib = static_cast<Attrib*>(mpAlloc(req->poolHandle, sizeof(Attrib)));
  auto* base = static_cast<Attrib*>(mpAlloc(req->poolHandle, sizeof(Attrib)));
  auto* sa = static_cast<ServerAttrib*>(mpAlloc(req->poolHandle, sizeof(ServerAttrib)));
  if (!attrib || !base || !sa) return RC_NO_MEMORY;
  memset(attrib, 0, sizeof *attrib);
  memset(base, 0, sizeof *base);
  memset(sa, 0, sizeof *sa);
  const bool convert = required || (q.restoreType != 28 && q.restoreType != 38) || q.objInfoLen > 0;
  int rc = convert ? NetToAttrib(attrib, q.objInfo, q.objInfoLen) : 0;
  if (rc != 0 && !required) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): kind %u: no attributes from the object information: %d\n",
             q.restoreType, rc);
    attrib = nullptr;
    rc = 0;
  }
  if (!convert) attrib = nullptr;
  if (rc != 0) return rc;
  sa->objId = q.versId;
  sa->objState = q.objState;
  sa->insDate = q.insDate;
  sa->objType = static_cast<uint8_t>(q.objType                        ? q.objType
                                     : q.objectType == RS_OBJ_FILE ? unsigned{kSrvObjFile}
                                                                   : unsigned{kSrvObjDir});
  for (int i = 0; i < 5; ++i) sa->restoreOrder.part[i] = q.restoreOrder[i];
  sa->groupType = q.groupType;
  sa->groupObjId = q.groupObjId;
  for (int i = 0; i < 5; ++i) sa->baseRestoreOrder.part[i] = q.baseRestoreOrder[i];
  if (sa->objType == kSrvObjDelta) {
    // A delta is restored over its base version, which the request names too.
    rc = NetToAttrib(base, q.baseObjInfo, q.baseObjInfoLen);
    if (rc != 0 && !required) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): kind %u: no base attributes: %d\n", q.restoreType, rc);
      attrib = nullptr;
      rc = 0;
    }
    if (rc != 0) return rc;
  }
  req->attrib = attrib;
  req->attrib2 = base;
  req->serverAttrib = sa;
  return 0;
}

// Kinds 1 and 2: the request names one stored version by its object id, restore order
// and attribute block, as the version query gave them (a kind-2 request for an object
// of a backup set names its path in the set instead).  A single object is restored
// as that version and no other: a request that does not identify it is refused rather
// than restored by its name, which would bring back whichever version the name finds.
int pickVersion(RestoreSpec_t* req, const diRestoreReq& q) {
  if (q.versId == 0) return RC_NO_VERSION;
  int rc = takeObjectRecords(req, q);
  if (rc != 0) return rc;
  if (q.groupType == 1) {
    req->attrib->insDate = q.insDate;
    dateSetMinusInfinite(&req->attrib2->insDate);
  }
  // The kind the request gives; a version of a single object that it does not make a
  // known object (a folder's or tree's kind, by its name) is refused.
  const bool single = req->serverAttrib->objType == kSrvObjFile || req->serverAttrib->objType == kSrvObjDelta;
  rc = rmSetSpecByObjType(req, q.objectType);
  if (rc == 0 && single && !req->knownObject) rc = RC_NO_VERSION;
  return rc;
}

// A destination that is a symbolic link receives nothing unless FOLLOWSYMBOLIC is on and
// the link leads somewhere: 0 or 3027.  Not only with FOLLOWSYMBOLIC 2: a link another
// user put at the destination would otherwise have the root agent write where it leads.
int destinationLink(const char* destination, Sess_o* server) {
  std::string path = destination;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  struct stat target {};
  const bool nowhere = stat(path.c_str(), &target) != 0;
  clientOptions* o = server ? server->sessGetOptions() : nullptr;
  const bool follow = o && o->followSymbolic == 1;
  if (follow && !nowhere) return 0;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): the destination %s is a symbolic link%s\n", path.c_str(),
           nowhere ? " to nothing" : " not to be followed");
  return RC_IMAGE_DEST_REFUSED;
}

// The file system that receives a request's data must be there: the destination's, or
// without a destination the source's own (the place the data came from).  0, or the
// check's code (its message logged).
int checkReceivingFs(PrivDiRestData_t* ctx, Sess_o* server, fileSpec_t* src, fileSpec_t* dest) {
  fileSpec_t* checked = dest ? dest : src;
  if (!checked) return 0;
  clientOptions* o = server ? server->sessGetOptions() : nullptr;
  const int rc = ctx->controller->checkDestinationFS(checked, o && o->followSymbolic == 1 ? 1 : 0);
  if (rc != 0)
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): the file system '%s' that receives the data: %d\n",
             checked->fs ? checked->fs : "", rc);
  return rc;
}

// Keeps a request until the last one of the restore queues them all: 0 or 102.
int keep(PrivDiRestData_t* ctx, RestoreSpec_t* req) {
  try {
    ctx->pending.push_back(req);
  } catch (const std::bad_alloc&) {
    return RC_NO_MEMORY;
  }
  return 0;
}

}  // namespace

int diQueueRequests(std::vector<RestoreSpec_t*>& reqs, const std::function<int(RestoreSpec_t*)>& add,
                    unsigned* queued) {
  size_t taken = 0;
  int rc = 0;
  while (taken < reqs.size() && (rc = add(reqs[taken])) == 0) {
    ++taken;
    ++*queued;
  }
  reqs.erase(reqs.begin(), reqs.begin() + static_cast<std::ptrdiff_t>(taken));
  return rc;
}

namespace {

std::string joined(const char* fs, const char* hl, const char* ll) {
  std::string s = std::string(fs) + hl + ll;
  for (size_t i; (i = s.find("//")) != std::string::npos;) s.erase(i, 1);
  return s;
}


// The restore so far is queued: a request that is not the last is taken without an
// answer (the connection waits for the next one); the last runs the controller to its
// end and answers for the whole restore.
int finish(Sess_o* gui, void** data, PrivDiRestData_t* ctx, const diRestoreReq& q, bool commitAlways = false) {
  if (q.finished != 1) return DI_RC_ALTERNATE;
  // The chosen session is checked when its lock can be had at once; a check that fails
  // ends the connection with its code (the restore's objects go with the connection).
  SessLockGuard hold(ctx->session, TRYLOCK);
  if (hold.held()) {
    const int checked = CheckSession(ctx->session, SESS_LOAD_SESSION);
    hold.unlock();
    if (checked != 0) return checked;
  }
  ctx->statusOutput->initBStatusOutput(q.confirms);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestore(): restore type %u, the last request\n",
           static_cast<unsigned>(q.restoreType));
  // Requests not queued stay pending: the clean-up of the failure frees their NAS objects.
  const int qrc = diQueueRequests(ctx->pending, [ctx](RestoreSpec_t* req) { return ctx->controller->addRequest(req, 0); },
                                  &ctx->queued);
  if (qrc != 0) return fail(gui, data, ctx, qrc, &q, commitAlways);
  // A VSS restore's requests, in the order they came.
  if (ctx->vssList) {
    for (PrivDiRestData_t::VssRequest& v : *ctx->vssList) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestore(): VSS request '%s' queued\n", v.token.c_str());
      const int vrc = ctx->controller->addRequest(v.spec, 0);
      if (vrc != 0) return fail(gui, data, ctx, vrc, &q, commitAlways);
      ++ctx->queued;
    }
    deleteVssList(ctx);
  }
  ctx->controller->addRequest(nullptr, 1);
  if (ctx->callbackData) dsStartTimer(ctx->callbackData->timer, 1);
  ctx->controller->boolRequest(rC_SetAllQueued);
  const int rc = ctx->controller->waitTillComplete();
  const int lost = ctx->statusOutput->guiRc();
  // A restore that ran commits with the controller's reboot notice, also when objects of
  // it failed: the GUI had each failure and the failed count in the final statistics.
  // One the controller could not run ends with abort and its code.
  const int reboot = ctx->controller->getRebootMsg();
  flushEvents(ctx->session);
  if (data) *data = nullptr;
  restCleanup(ctx);
  if (lost != 0) return lost;
  // A machine restored with restore kind 9 commits whatever the outcome.
  if (rc != 0 && !commitAlways) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestore(): the restore is aborted: %d\n", rc);
    return endTxn(gui, 2, rc);
  }
  return endTxn(gui, 1, reboot);
}

// The source of a backup set's request: for kind 9 the whole set, for kind 2 the path
// it names in the set (parsed against the set's file spaces where the server lists
// them, else by its name alone).  fsName receives the file space the names keep.
fileSpec_t* setSource(PrivDiRestData_t* ctx, const diRestoreReq& q, std::string* fsName, int* rc) {
  *rc = 0;
  if (q.restoreType != 2) {
    fileSpec_t* src = fmNewFileSpec("", "", "");
    if (!src) *rc = RC_NO_MEMORY;
    else fmSetFsCsType(src, 0);
    return src;
  }
  const std::string name = joined(q.fsName, q.hl, q.ll);
  fileSpec_t* src = nullptr;
  if (!ctx->localSet && ctx->session->sessTestFuncMap(SESS_FUNC_OBJECT_SETS)) {
    operSrvTable_t table = ctOperTable(ctx->serverFsTable);
    std::string parsed(PSOPER_BUF, '\0');
    src = parseRestOperand(name.c_str(), q.node[0] ? q.node : nullptr, parsed.data(), &table, ctx->session, -1, 1, rc);
    if (src) fsName->assign(parsed.c_str());
  } else {
    src = parseBackOperand(name.c_str(), rc, 1);
    if (src && src->fs) fsName->assign(src->fs);
    if (src && *rc == RC_CT_FS_NOT_FOUND) *rc = 0;  // the file system is not examined
  }
  // The names kept are the request's own file space where it gives one.
  if (q.fsName[0]) fsName->assign(q.fsName);
  const bool emptyName = src && (!src->hl || !*src->hl) && (!src->ll || !*src->ll);
  if (!src || emptyName || *rc != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): '%s' names no object of the set (%d)\n", name.c_str(), *rc);
    if (src) fmDeleteFileSpec(src);
    if (*rc == 0 || *rc == RC_CT_FS_NOT_FOUND) *rc = RC_RESTORE_BAD_SOURCE;
    return nullptr;
  }
  return src;
}

// Kinds 9 and 2 of a backup set: the set's objects, their names as the set holds them,
// into the request's folder (or where each object came from).  Kind 9 restores every
// object of the set; kind 2 the path it names, with its subdirectories when asked.
int queueBackupSet(PrivDiRestData_t* ctx, const diRestoreReq& q) {
  std::string fsName;
  int rc = 0;
  fileSpec_t* src = setSource(ctx, q, &fsName, &rc);
  if (!src) return rc;
  fileSpec_t* dest = nullptr;
  if (q.destination[0]) {
    std::string to = q.destination;
    if (to.back() != '/') to += '/';
    dest = parseDestOperand(src, to.c_str());
    rc = dest && dest->fs && dest->fs[0] ? isValidRestDest(dest) : RC_IMAGE_DEST_REFUSED;
    if (rc != 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): the destination '%s' cannot take the set\n",
               q.destination);
      fmDeleteFileSpec(src);
      fmDeleteFileSpec(dest);
      return rc;
    }
  }
  // A whole set restored where its objects came from is not checked.
  if (dest || q.restoreType == 2) rc = checkReceivingFs(ctx, ctx->session, src, dest);
  if (rc != 0) {
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    return rc;
  }
  RestoreSpec_t* req = new_RestoreSpec(ctx->pool);
  rc = req ? req->initDefaultSpec(req, ctx->session, src, dest, func_BackupSetRestore, 1) : RC_NO_MEMORY;
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dest);
  if (rc != 0) return rc;
  const bool whole = q.restoreType != 2;
  req->subdir = whole || q.procSubDirs ? 1 : 0;
  req->restorePath = 7;
  req->filesOnly = q.filesOnly;
  req->dirsOnly = q.dirsOnly;
  req->ifNewer = q.restoreIfNewer;
  req->preservePath = q.preservePath ? q.preservePath : 1;
  req->fsName = mpStrDup(req->poolHandle, fsName.c_str());
  rc = takeRequest(req, q);
  if (rc != 0) return rc;
  if (whole) req->allFiles = 1;
  rc = req->setObjectSetName(req, q.objectSetName);
  if (rc != 0) return rc;
  req->serverFsTable = ctx->serverFsTable;
  return keep(ctx, req);
}

// Kind 7: the volume's image (the active one, or the version the request names by its
// point in time) onto the destination volume, or back onto the volume itself.
int queueImage(PrivDiRestData_t* ctx, const diRestoreReq& q) {
  if (!IsPluginAvailable(PI_TYPE_IMAGE)) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): no image plug-in is installed\n");
    return RC_NOT_SUPPORTED;
  }
  int rc = ctx->serverFsTable->ctGetTable(ctx->session);
  if (rc != 0) return rc;
  const char* volume = q.fsName[0] ? q.fsName : q.hl;
  char fsName[PSOPER_BUF] = "";
  fileSpec_t* src = volume[0] ? psCreateImgRestSrcFileSpec(volume, fsName) : nullptr;
  if (!src || !src->fs || !src->fs[0]) {
    if (src) fmDeleteFileSpec(src);
    return volume[0] ? RC_NO_MEMORY : RC_RESTORE_BAD_SOURCE;
  }
  fileSpec_t* dest = psCreateImgRestDestFileSpec(q.destination[0] ? q.destination : src->fs, src, 0);
  if (!dest || !dest->fs || !dest->fs[0]) {
    fmDeleteFileSpec(src);
    if (dest) fmDeleteFileSpec(dest);
    return RC_IMAGE_DEST_REFUSED;  // 3027: the destination cannot take the image
  }
  // The image of a group is looked up under the group's virtual file space and path.
  if (q.virtualFS[0]) rc = fmSetVirtualFSName(src, q.virtualFS);
  if (rc == 0 && q.virtualHL[0]) rc = fmSetVirtualHLName(src, q.virtualHL);
  if (rc != 0) {
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    return RC_NO_MEMORY;
  }
  RestoreSpec_t* req = new_RestoreSpec(ctx->pool);
  rc = req ? req->initDefaultSpec(req, ctx->session, src, dest, func_ImageRestore, 1) : RC_NO_MEMORY;
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dest);
  if (rc != 0) return rc;
  req->func = func_ImageRestore;
  req->inactive = q.objState == 2 ? 1 : 0;
  req->serverFsTable = ctx->serverFsTable;
  req->fsName = mpStrDup(req->poolHandle, fsName);
  req->imageRestoreMode = 0;
  rc = takeRequest(req, q);
  if (rc != 0) return rc;
  // The version the GUI picked is restored by its object id: the image data of the
  // request stand for the engine's own query of the volume's images.
  if (q.versId != 0) {
    auto* img = static_cast<piImgGetQueryRespOut*>(mpAlloc(req->poolHandle, sizeof(piImgGetQueryRespOut)));
    if (!img) return RC_NO_MEMORY;
    memset(img, 0, sizeof *img);
    img->structVersion = 2;
    snprintf(img->fsName, sizeof img->fsName, "%s", req->srcFileSpec && req->srcFileSpec->fs ? req->srcFileSpec->fs : volume);
    snprintf(img->hlName, sizeof img->hlName, "%s", q.hl);
    snprintf(img->llName, sizeof img->llName, "%s", q.ll);
    img->state = q.objState == 2 ? 2 : 1;
    img->objIdHi = static_cast<uint32_t>(q.versId >> 32);
    img->objIdLo = static_cast<uint32_t>(q.versId);
    const unsigned infoLen = q.objInfoLen < sizeof img->objInfo ? q.objInfoLen : unsigned{sizeof img->objInfo};
    memcpy(img->objInfo, q.objInfo, infoLen);
    img->objInfoLen = static_cast<uint16_t>(infoLen);
    // The image query sends the size in the last two words of the base restore order.
    const uint64_t size = q.imageSize ? q.imageSize
                                      : (static_cast<uint64_t>(q.baseRestoreOrder[3]) << 32) | q.baseRestoreOrder[4];
    img->imageSizeHi = static_cast<uint32_t>(size >> 32);
    img->imageSizeLo = static_cast<uint32_t>(size);
    dateNfdateToDsdate(&q.insDate, &img->backupDate);
    img->respValue = q.bIsGroupLeader;
    req->imageQueryResp = img;
    req->pitDate = q.insDate;
    req->pitPresent = 1;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): image %u.%u of '%s', group leader %u\n", img->objIdHi,
             img->objIdLo, img->fsName, q.bIsGroupLeader);
  }
  // The GUI asked its user before it sent the request.
  req->confirm = 0;
  return keep(ctx, req);
}

// Kinds 5 and 37 restore into the request's destination: its path from its first "/",
// no file name.  Null with *rc 102 when it cannot be made (0 and null without one).
fileSpec_t* serverObjectDest(const diRestoreReq& q, int* rc) {
  *rc = 0;
  if (!q.destination[0]) return nullptr;
  fileSpec_t* empty = fmNewFileSpec("", "", "");
  fileSpec_t* dest = empty ? parseDestOperand(empty, q.destination) : nullptr;
  fmDeleteFileSpec(empty);
  const char* path = strchr(q.destination, '/');
  if (!dest || fmSetPathName(dest, path ? path : "") != 0 || fmSetFileName(dest, "") != 0) {
    fmDeleteFileSpec(dest);
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  return dest;
}

// Kinds 4, 5, 8, 10-16, 18, 19, 21 and 37: the server's objects restored by their object
// id through the node's file-space table.  Kinds 4 and 5 have an empty source; the
// others name the object's file space by its id (37 its path as well), take its
// records as the version query gave them and replace whatever is in the way.
int queueServerObject(PrivDiRestData_t* ctx, const diRestoreReq& q) {
  const unsigned t = q.restoreType;
  const bool byId = t != 4 && t != 5;
  int rc = 0;
  if (byId && (rc = ctx->serverFsTable->ctGetTable(ctx->session)) != 0) return rc;
  fileSpec_t* src = t == 37 ? fmNewFileSpec(q.fsName, q.hl, "") : fmNewFileSpec("", "", "");
  if (!src) return RC_NO_MEMORY;
  if (byId) src->fsID = q.fsID;
  fileSpec_t* dest = t == 5 || t == 37 ? serverObjectDest(q, &rc) : nullptr;
  if (rc == 0) rc = checkReceivingFs(ctx, ctx->session, src, dest);
  RestoreSpec_t* req = rc == 0 ? new_RestoreSpec(ctx->pool) : nullptr;
  if (rc == 0)
    rc = req ? req->initDefaultSpec(req, ctx->session, src, dest, func_SystemObjectRestore, 1) : RC_NO_MEMORY;
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dest);
  if (rc != 0) return rc;
  req->func = func_SystemObjectRestore;
  takeChoices(req, q, func_SystemObjectRestore);
  rc = takeRequest(req, q);
  if (rc == 0 && byId) rc = takeObjectRecords(req, q);
  if (rc == 0) rc = rmSetSpecByObjType(req, q.objectType);
  if (rc != 0) return rc;
  req->serverFsTable = ctx->serverFsTable;
  req->fsName = mpStrDup(req->poolHandle, q.fsName);
  if (!req->fsName) return RC_NO_MEMORY;
  if (byId) {
    if (ZccRestoreGlobalData* g = ctx->controller->getRestGlobalDataObject()) {
      g->overwriteMode = 2;
      g->replaceMode = 4;
    }
  }
  return keep(ctx, req);
}

// Kind 34: the directory object the request's token names, back from its tombstone.
int queueTombstone(PrivDiRestData_t* ctx, const diRestoreReq& q) {
  fileSpec_t* src = fmNewFileSpec("", "", q.requestToken);
  if (!src) return RC_NO_MEMORY;
  RestoreSpec_t* req = new_RestoreSpec(ctx->pool);
  int rc =
      req ? req->initDefaultSpec(req, ctx->session, src, nullptr, func_DirServiceDeletedRestore, 1) : RC_NO_MEMORY;
  fmDeleteFileSpec(src);
  if (rc != 0) return rc;
  req->func = func_DirServiceDeletedRestore;
  rc = takeRequest(req, q);
  if (rc == 0) rc = rmSetSpecByObjType(req, q.objectType);
  if (rc != 0) return rc;
  req->serverFsTable = ctx->serverFsTable;
  return keep(ctx, req);
}

// One database of a mail-server restore: the engine's entry and the texts it points to,
// in one zero-filled block that the list frees.
struct MailDbEntry {
  vrnRestEntry_t entry;
  char dbName[1280];
  char destination[DI_REST_DEST_BYTES / 2 + 4];  // with "/=" or "/==" appended
  unsigned char qryRespData[3064];
  char altOrxDbName[9];
  char altOrxDbPath[1280];
  char altOrxdbLogPath[1283];
  char altOrxdbContPath[259];
};

// The restore's mail-server database object, made and opened with its first database
// request, and the list of its databases: 0 or the creation's, the open's code or 102.
int openMailDb(PrivDiRestData_t* ctx, const diRestoreReq& q) {
  if (ctx->vrn) return 0;
  int rc = 0;
  vrnObject_t* o = new_VrnObject(ctx->session, q.vrnCfgPath, &rc);
  if (!o) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diRestore(): new_VrnObject() failed: %d\n", rc);
    return rc ? rc : RC_NO_MEMORY;
  }
  std::string msg(kVrnRestMsgLen, '\0');
  rc = vrnOpen(o, kVrnRestMsgLen, msg.data());
  if (msg[0]) TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diRestore(): vrnOpen: %s\n", msg.c_str());
  if (rc != 0) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diRestore(): vrnOpen() failed: %d\n", rc);
    delete_VrnObject(o);
    return rc;
  }
  ctx->vrn = o;
  ctx->vrnDbList = new_LinkedList(StandardFreeDestructor, 0);
  return ctx->vrnDbList ? 0 : RC_NO_MEMORY;
}

// The entry of the request's database, appended to the restore's list: 0 or 102.
int addMailDbEntry(PrivDiRestData_t* ctx, const diRestoreReq& q, const std::string& name, int action,
                   int preservePath) {
  auto* e = static_cast<MailDbEntry*>(ZORCALLOC(1, sizeof(MailDbEntry)));
  if (!e) return RC_NO_MEMORY;
  snprintf(e->dbName, sizeof e->dbName, "%s", name.c_str());
  e->entry.dbName = e->dbName;
  memcpy(e->qryRespData, q.qryRespData, std::min<size_t>(q.qryRespDataLen, sizeof e->qryRespData));
  e->entry.data = reinterpret_cast<vrnqryRespBackupData*>(e->qryRespData);
  if (q.destination[0]) {
    std::string to = q.destination;
    if (action == 7 || action == 10) to += preservePath == 2 ? "/==" : "/=";
    snprintf(e->destination, sizeof e->destination, "%s", to.c_str());
    e->entry.entryName = e->destination;
  }
  const auto text = [](char* field, size_t size, const char* given) -> const char* {
    if (!given[0]) return nullptr;
    snprintf(field, size, "%s", given);
    return field;
  };
  e->entry.texts[0] = text(e->altOrxDbName, sizeof e->altOrxDbName, q.altOrxDbName);
  e->entry.texts[1] = text(e->altOrxDbPath, sizeof e->altOrxDbPath, q.altOrxDbPath);
  e->entry.texts[2] = text(e->altOrxdbLogPath, sizeof e->altOrxdbLogPath, q.altOrxdbLogPath);
  e->entry.texts[3] = text(e->altOrxdbContPath, sizeof e->altOrxdbContPath, q.altOrxdbContPath);
  e->entry.value = q.bInplace;
  e->entry.values[0] = q.bLockGroup;
  e->entry.values[1] = q.bIsolateGroup;
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diRestore(): database '%s', destination '%s', action %d\n", e->dbName,
           e->entry.entryName ? e->entry.entryName : "", action);
  if (!ctx->vrnDbList->llInsertAtBottom(ctx->vrnDbList, e)) {
    ZORFREE(e);
    return RC_NO_MEMORY;
  }
  return 0;
}

// Kinds 26 and 27: a mail-server database by the plug-in, kind 27 with action 1.  Every
// request adds its database to the restore's list; the last one's restore request, which
// carries the object and the list, is queued.
int queueMailDb(PrivDiRestData_t* ctx, const diRestoreReq& q) {
  int rc = openMailDb(ctx, q);
  if (rc != 0) return rc;
  const std::string name = q.hl[0] ? std::string(q.hl) + "/" + q.ll : std::string(q.ll);
  fileSpec_t* src = parseVarnelOperand(name.c_str());
  fileSpec_t* dest = src && q.destination[0] ? parseVarnelOperand(q.destination) : nullptr;
  RestoreSpec_t* req = src && (dest || !q.destination[0]) ? new_RestoreSpec(ctx->pool) : nullptr;
  rc = req ? req->initDefaultSpec(req, ctx->session, src, dest, func_MailDbRestore, 1) : RC_NO_MEMORY;
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dest);
  if (rc != 0) return rc;
  req->func = func_MailDbRestore;
  takeChoices(req, q, func_MailDbRestore);
  rc = takeRequest(req, q);
  if (rc == 0) rc = rmSetSpecByObjType(req, q.objectType);
  if (rc != 0) return rc;
  const int action = q.restoreType == kTypeMailDbLogs ? 1 : static_cast<int>(q.actionType);
  const ZccRestoreGlobalData* g = ctx->controller->getRestGlobalDataObject();
  req->operationObject = ctx->vrn;
  req->vrnDbList = ctx->vrnDbList;
  req->vrnValues[0] = action;
  req->vrnValues[1] = q.bActivatedb;
  req->vrnValues[2] = q.bApplyLogs;
  req->vrnValues[3] = g && g->replaceMode == 3 ? 0 : 1;
  req->serverFsTable = ctx->serverFsTable;
  rc = addMailDbEntry(ctx, q, name, action, req->preservePath);
  if (rc != 0 || q.finished != 1) return rc;
  return keep(ctx, req);
}

}  // namespace

// The request's names and image go into the NAS object, which the restore request takes.
int PrepareForNasRestore(Sess_o* gui, const diRestoreReq& q, RestoreSpec_t* req) {
  (void)gui;
  auto* nas = static_cast<nasObject_t*>(req->operationObject ? req->operationObject : diConn().nasObject);
  if (!nas) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "PrepareForNasRestore(): no sign-on through the API\n");
    return RC_NOT_SUPPORTED;
  }
  if (!q.fsName[0]) return RC_NO_FS_NAME;
  const bool files = q.restoreType == kTypeNasFiles;
  const char* hl = files ? q.hl : "/NAS";
  const char* ll = files ? q.ll : "/IMAGE";
  piNasGetQueryRespOut& img = nas->selectedImage;
  img = piNasGetQueryRespOut{};
  snprintf(img.fsName, sizeof img.fsName, "%s", q.fsName);
  snprintf(img.hlName, sizeof img.hlName, "%s", hl);
  snprintf(img.llName, sizeof img.llName, "%s", ll);
  img.objState = q.objState;
  piNasSet64(&img.objId, q.versId);
  // The object information goes as its whole fixed field: the request's bytes, zeros
  // after them.
  const unsigned n = q.objInfoLen < unsigned{PI_NAS_OBJINFO} ? q.objInfoLen : unsigned{PI_NAS_OBJINFO};
  memcpy(img.objInfo, q.objInfo, n);
  img.objInfoLen = PI_NAS_OBJINFO;
  piNasSet64(&img.sizeEstimate, q.imageSize);
  nas->pitDate = q.pitDate;
  fileSpec_t* src = fmNewFileSpec(q.fsName, hl, ll);
  fileSpec_t* dest = fmNewFileSpec(q.destination[0] ? q.destination : q.fsName, hl, ll);
  req->srcFileSpec = src ? fmMPCopyFileSpec(req->poolHandle, src) : nullptr;
  req->destFileSpec = dest ? fmMPCopyFileSpec(req->poolHandle, dest) : nullptr;
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dest);
  if (!req->srcFileSpec || !req->destFileSpec) return RC_NO_MEMORY;
  if (files) {
    nas->tocSetToken = q.tocSetToken;
    nas->objKind = q.objectType == RS_OBJ_FILE || q.objectType == RS_OBJ_DIR ? static_cast<uint8_t>(q.objectType) : 0;
    // The list lives in the restore's pool, as long as the restore request.
    auto* e = static_cast<piNasImageObj_t*>(mpAlloc(req->poolHandle, sizeof(piNasImageObj_t)));
    if (!e) return RC_NO_MEMORY;
    memset(e, 0, sizeof *e);
    e->fsId = q.fsID;
    e->objType = nas->objKind;
    snprintf(e->hl, sizeof e->hl, "%s", q.hl);
    snprintf(e->ll, sizeof e->ll, "%s", q.ll);
    e->objIdHi = static_cast<uint32_t>(q.versId >> 32);
    e->objIdLo = static_cast<uint32_t>(q.versId);
    e->objState = q.objState;
    e->tocSetToken = q.tocSetToken;
    auto** tail = reinterpret_cast<piNasImageObj_t**>(&nas->fileList);
    while (*tail) tail = &(*tail)->next;
    *tail = e;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "PrepareForNasRestore(): file %s%s%s, fs id %u, kind %u, token %u\n",
             q.fsName, q.hl, q.ll, q.fsID, unsigned{e->objType}, q.tocSetToken);
  }
  if (!req->operationObject) {
    diHandOverNasObject(nas);
    req->operationObject = nas;
  }
  return 0;
}

namespace {

// A NAS image restore queues one restore request per GUI request; a NAS file restore collects
// its requests in one, queued with the last.
int queueNas(PrivDiRestData_t* ctx, Sess_o* gui, const diRestoreReq& q) {
  const bool files = q.restoreType == kTypeNasFiles;
  const func_t func = files ? func_NasRestore2 : func_NasRestore;
  RestoreSpec_t* req = files ? ctx->nasFiles : nullptr;
  int rc = 0;
  if (!req) {
    req = new_RestoreSpec(ctx->pool);
    rc = req ? req->initDefaultSpec(req, ctx->session, nullptr, nullptr, func, 1) : RC_NO_MEMORY;
    if (rc != 0) return rc;
    req->func = func;
    req->inactive = q.objState == 2 ? 1 : 0;
    req->serverFsTable = ctx->serverFsTable;
  }
  rc = takeRequest(req, q);
  if (rc == 0) rc = PrepareForNasRestore(gui, q, req);
  // A collected restore request keeps its object for the clean-up.
  if (files && req->operationObject) ctx->nasFiles = req;
  if (rc != 0) return rc;
  if (files && q.finished != 1) return 0;
  ctx->nasFiles = nullptr;
  rc = keep(ctx, req);
  if (rc != 0) {
    delete_NasObject(static_cast<nasObject_t*>(req->operationObject));
    req->operationObject = nullptr;
  }
  return rc;
}

// The source and destination of an ordinary file restore: the request's names parsed
// against the node's stored file spaces (the file space the GUI chose, by its id, must
// be the one found), the destination below the source, a folder on a file system that
// answers.  0 with both made (dest null without a destination), else the code.
int CheckSetRestSpec(Sess_o* server, PrivDiRestData_t* ctx, const diRestoreReq& q, fileSpec_t** srcOut,
                     fileSpec_t** destOut) {
  *srcOut = *destOut = nullptr;
  // The GUI names the file space by its id; a snapshot restore needs none.
  if (q.fsID == 0 && q.restoreType != kTypeSnapshot) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): the request names no file-space id\n");
    return RC_NO_FS_NAME;
  }
  operSrvTable_t table = ctOperTable(ctx->serverFsTable);
  const std::string source = joined(q.fsName, q.hl, q.ll);
  const char* node = q.node[0] ? q.node : nullptr;
  const int wanted = ctx->localSet ? kTableLocalSet : kTableServer;
  const int reload = ctx->tableLoad != wanted ? 1 : 0;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CheckSetRestSpec(): local backup set %d, table loaded %d, reload %d\n",
           ctx->localSet ? 1 : 0, ctx->tableLoad, reload);
  int prc = 0;
  fileSpec_t* src = parseRestOperand(source.c_str(), node, nullptr, &table, server, -1, reload, &prc);
  if (src && reload) ctx->tableLoad = wanted;
  if (!src || src->fsID == NULL_FSID) {
    if (src) fmDeleteFileSpec(src);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): no stored file space for '%s' (%d)\n", source.c_str(),
             prc);
    return prc ? prc : RC_RESTORE_BAD_SOURCE;
  }
  // A name that finds another file space than the one the GUI chose is tried once more
  // with the file-space part braced (a file space whose name is the start of another's).
  // Restores, retrieves, archive and backup deletions are checked (kind 38 not); image
  // deletions and retention events take the GUI's id as it is.
  const bool idChecked = (ctx->func < func_ImageRestore || ctx->func == func_BackupDelete) && q.restoreType != 38;
  if (idChecked && q.fsID != 0 && src->fsID != q.fsID) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): '%s' is file space %u, the request names %u\n",
             source.c_str(), src->fsID, q.fsID);
    // Without a file-space name the request's path is whole: the parsed parts are braced.
    fileSpec_t* named = q.fsName[0] ? fmNewFileSpec(q.fsName, q.hl, q.ll) : nullptr;
    const char* braced = fmGetFullBracedName(named ? named : src);
    fileSpec_t* again = braced ? parseRestOperand(braced, node, nullptr, &table, server, -1, 1, &prc) : nullptr;
    if (named) fmDeleteFileSpec(named);
    fmDeleteFileSpec(src);
    src = again;
    if (!src || src->fsID != q.fsID) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): no file space %u for '%s' (found %u)\n", q.fsID,
               source.c_str(), src ? src->fsID : 0u);
      if (src) fmDeleteFileSpec(src);
      return RC_NO_FS_NAME;
    }
  }
  if (q.fsID != 0) src->fsID = q.fsID;
  fileSpec_t* dest = nullptr;
  if (!q.destination[0] && (!src->fs || !src->fs[0]) && q.fsName[0] && fmSetFileSpace(src, q.fsName) != 0) {
    fmDeleteFileSpec(src);
    return RC_NO_MEMORY;
  }
  if (q.destination[0]) {
    // The destination names a directory: it ends in the delimiter.
    std::string named = q.destination;
    if (named.back() != '/') named += '/';
    dest = parseDestOperand(src, named.c_str());
    if (!dest || !dest->fs || !dest->fs[0]) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): the destination '%s' names no file space\n",
               q.destination);
      if (dest) fmDeleteFileSpec(dest);
      fmDeleteFileSpec(src);
      return RC_IMAGE_DEST_REFUSED;
    }
    const int drc = isValidRestDest(dest);
    if (drc != 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): the destination '%s' cannot take files\n",
               q.destination);
      fmDeleteFileSpec(dest);
      fmDeleteFileSpec(src);
      return drc;
    }
  }
  *srcOut = src;
  *destOut = dest;
  return 0;
}

// Sessions a restore can use, checked under the server session's lock: the server
// session, else the in-process server session (local backup sets).  0 or the code.
int usableSession(Sess_o* server) {
  SessLockGuard hold(server);
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  if (rc != 0) {
    Sess_o* vs = diGetVSSession(server);
    const int vrc = vs ? CheckSession(vs, SESS_LOAD_SESSION) : rc;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "server session %d, in-process server session %d\n", rc, vrc);
    rc = vrc;
  }
  return rc;
}

}  // namespace

PrivDiRestData_t* Initialize(Sess_o* server, Sess_o* gui, void** data, ZccRestoreController** ctl,
                             ZdiBStatusOutput** out, int* rc, int opType) {
  *rc = 0;
  auto* ctx = data && diOpTagOf(*data) == DI_OP_RESTORE ? static_cast<PrivDiRestData_t*>(*data) : nullptr;
  if (!ctx) {
    if ((*rc = usableSession(server)) != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Initialize(): no session can be used: %d\n", *rc);
      return nullptr;
    }
    // The record is the first piece of the restore's own pool, zero-filled.
    const int pool = zorpCreate(4, trSrcFile, __LINE__);
    void* piece = pool != -1 ? mpAlloc(pool, sizeof(PrivDiRestData_t)) : nullptr;
    if (!piece) {
      if (pool != -1) zorpDestroy(pool, trSrcFile, __LINE__);
      *rc = RC_NO_MEMORY;
      return nullptr;
    }
    memset(piece, 0, sizeof(PrivDiRestData_t));
    ctx = new (piece) PrivDiRestData_t;
    setRunningRestore(ctx);
    ctx->pool = pool;
    ctx->session = server;
    ctx->callbackData = cgCreateRCBData(server, gui);
    ctx->serverFsTable = new_CorrSTable(server->sessGetString(kSessStrNode), nullptr, 0, 0, nullptr, 0);
    ctx->tableLoad = 0;
    ctx->statusOutput = new (std::nothrow) ZdiBStatusOutput(server, gui);
    ctx->controller = new (std::nothrow) ZccRestoreController();
    if (!ctx->callbackData || !ctx->controller || !ctx->statusOutput || !ctx->serverFsTable) *rc = RC_NO_MEMORY;
    Thread_o* mgr = restThreads();
    // The controller starts as a restore; each request tells it its function (updateType).
    if (*rc == 0)
      *rc = ctx->controller->init(server, server, mgr, opType, &ctx->abortFlag, CLI_FUNC_RESTORE, 0,
                                  ctx->serverFsTable);
    if (*rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Initialize(): the restore's objects cannot be made: %d\n", *rc);
      restCleanup(ctx);
      return nullptr;
    }
    ctx->controller->setOutputObject(ctx->statusOutput, 0, 0, 0);
  }
  if (ctl) *ctl = ctx->controller;
  if (out) *out = ctx->statusOutput;
  return ctx;
}

namespace {

// Ends a controller's run that was given requests and did not finish, then deletes it.
void endController(ZccRestoreController* controller, unsigned queued) {
  if (controller && queued > 0 && controller->boolRequest(rC_Finished) == 0) {
    controller->abortProcessing();
    controller->boolRequest(rC_SetAllQueued);
    controller->waitTillComplete();
  }
  delete controller;
}

// A new controller and status output for the session use in place of the record's, with
// the GUI's replace, overwrite and mount-wait choices of the old controller.  0, or 102 or
// the controller's code with the old objects gone (the caller ends the restore).
int remakeObjects(PrivDiRestData_t* ctx, Sess_o* gui, Sess_o* use) {
  ZccRestoreGlobalData kept;
  if (ZccRestoreGlobalData* g = ctx->controller ? ctx->controller->getRestGlobalDataObject() : nullptr) {
    kept.replaceMode = g->replaceMode.load();
    kept.overwriteMode = g->overwriteMode.load();
    kept.tapePrompt = g->tapePrompt.load();
  }
  // The controller reports to the status output until it is gone: it goes first.
  endController(ctx->controller, ctx->queued);
  ctx->controller = nullptr;
  ctx->queued = 0;
  if (ctx->localSet) ctx->serverFsTable->ctSetBackupSetStatusOutput(nullptr);
  delete ctx->statusOutput;
  ctx->statusOutput = new (std::nothrow) ZdiBStatusOutput(use, gui);
  if (!ctx->statusOutput) return RC_NO_MEMORY;
  ctx->controller = new (std::nothrow) ZccRestoreController();
  if (!ctx->controller) {
    delete ctx->statusOutput;
    ctx->statusOutput = nullptr;
    return RC_NO_MEMORY;
  }
  ctx->session = use;
  ctx->abortFlag = 0;
  const int rc = ctx->controller->init(use, use, restThreads(), 1, &ctx->abortFlag, CLI_FUNC_RESTORE, 0,
                                       ctx->serverFsTable);
  if (rc != 0) {
    delete ctx->controller;
    ctx->controller = nullptr;
    delete ctx->statusOutput;
    ctx->statusOutput = nullptr;
    return rc;
  }
  ctx->controller->setOutputObject(ctx->statusOutput, 0, 0, 0);
  if (ctx->localSet) {
    ctx->controller->setVSSessP(use);
    ctx->serverFsTable->ctSetBackupSetStatusOutput(ctx->statusOutput);
  }
  if (ZccRestoreGlobalData* g = ctx->controller->getRestGlobalDataObject()) {
    g->replaceMode = kept.replaceMode.load();
    g->overwriteMode = kept.overwriteMode.load();
    g->tapePrompt = kept.tapePrompt.load();
  }
  return 0;
}

}  // namespace

PrivDiRestData_t* ReInitialize(Sess_o* server, Sess_o* gui, Sess_o* use, const diRestoreReq& q, func_t func,
                               int* rc) {
  (void)q;
  *rc = 0;
  PrivDiRestData_t* ctx = runningRestore();
  if (!ctx) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ReInitialize(): the restore data must be initialised first\n");
    *rc = kRcNoRestoreData;
    return nullptr;
  }
  if ((*rc = usableSession(server)) != 0) return nullptr;
  if ((*rc = remakeObjects(ctx, gui, use)) != 0) return nullptr;
  ctx->func = func;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ReInitialize(): a new controller and status output\n");
  return ctx;
}

ZccRestoreController* diRestController(const PrivDiRestData_t* priv) { return priv ? priv->controller : nullptr; }
ZdiBStatusOutput* diRestStatusOutput(const PrivDiRestData_t* priv) { return priv ? priv->statusOutput : nullptr; }
int diRestPool(const PrivDiRestData_t* priv) { return priv ? priv->pool : -1; }
corrSTable_t* diRestFsTable(const PrivDiRestData_t* priv) { return priv ? priv->serverFsTable : nullptr; }
diRestCallBackData_t* diRestCallBackData(const PrivDiRestData_t* priv) { return priv ? priv->callbackData : nullptr; }

int PrepareForSnapshotRest(RestoreSpec_t* req, fileSpec_t* src, const diRestoreReq& q, ZccRestoreController* ctl,
                           int flag) {
  corrCTable_t* table = ctl ? ctl->getLocalFsTable() : nullptr;
  _CorrCInfo* entry = table && src && src->fs ? table->ctFindItem(nullptr, src->fs, nullptr) : nullptr;
  if (!entry) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "PrepareForSnapshotRest(): %s for '%s'\n",
             table ? "no client file-system entry" : "no client file-system table", src && src->fs ? src->fs : "");
    return -1;
  }
  const char* remoteServer = entry->remoteServer ? entry->remoteServer : "";
  const char* remoteVolume = entry->remoteVolume ? entry->remoteVolume : "";
  const char* exportPath = entry->remoteExportPath ? entry->remoteExportPath : "";
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "PrepareForSnapshotRest(): server '%s' volume '%s' export '%s'\n",
           remoteServer, remoteVolume, exportPath);
  clientOptions* o = optGetThreadOptionP();
  const std::string volMap = std::string(o ? o->vssAltStagingDir : "") + "/fssnapshots/volMap_";
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "PrepareForSnapshotRest(): volume map '%s'\n", volMap.c_str());
  // Less than the whole file space: a path, a name other than the match-all one, or a
  // request without its subtree.
  const bool hasPath = src->hl && *src->hl;
  const bool allNames = src->ll && strcmp(src->ll, "/*") == 0;
  if (hasPath || !allNames || flag == 0) req->restFlags |= RS_FLAG_PARTIAL_SNAPSHOT;
  if (!req->description || !*req->description) {
    const std::string full = joined(q.fsName, q.hl, q.ll);
    std::string text = full;
    if (const uint32_t provider = ctl->getSnapProvider()) {
      char name[32];
      text += " using " + std::string(piGetSnapProviderStr(provider, name)) + " Snapshot Provider";
    }
    req->description = mpStrDup(req->poolHandle, text.c_str());
    if (!req->description) return RC_NO_MEMORY;
  }
  return 0;
}

diRestCallBackData_t* cgCreateRCBData(Sess_o* srvSess, Sess_o* guiSess) {
  auto* d = static_cast<diRestCallBackData_t*>(calloc(1, sizeof(diRestCallBackData_t)));
  if (!d) return nullptr;
  d->timer = dsCreateTimer();
  if (!d->timer) {
    free(d);
    return nullptr;
  }
  d->srvSess = srvSess;
  d->guiSess = guiSess;
  d->guiDetail = guiSess ? guiSess->sessGetUint8(SESS_ATTR_GUI_DETAIL) : 0;
  gettimeofday(&d->startTime, nullptr);
  return d;
}

void cgDestroyRCBData(diRestCallBackData_t* data) {
  if (!data) return;
  dsDestroyTimer(data->timer);
  free(data);
}

int isValidRestDest(fileSpec_t* dest) {
  if (!dest) return RC_IMAGE_DEST_REFUSED;
  const bool noPath = !dest->hl || !*dest->hl;
  const bool noName = !dest->ll || !*dest->ll;
  // A bare file space is a place only as a UNC name or the root itself.
  if (noPath && noName && !dest->fsIsUncName && !(dest->fs && strcmp(dest->fs, dest->dirDelimiterStr) == 0))
    return RC_IMAGE_DEST_REFUSED;
  if (dest->ll && strcmp(dest->ll, dest->dirDelimiterStr) == 0) fmSetFileName(dest, "");
  fioStatFSInfo info{};
  if (fioStatFS(dest, &info) != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "isValidRestDest(): no file system answers for '%s'\n",
             dest->fs ? dest->fs : "");
    return RC_IMAGE_DEST_REFUSED;
  }
  return 0;
}

int ValidateArgumentsRestoreVAppInAgent(Sess_o* sess, const char* triplet, VCDTripletElement& element,
                                        std::string& orgVdcNode) {
  if (!triplet || !*triplet) {
    TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "%s: wrong number of parameters\n", __func__);
    return RC_INVALID_PARM;
  }
  // The ASNODENAME option first, then the server session's as-node name.
  clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  const char* asNode = o && o->asNodeName[0] ? o->asNodeName : nullptr;
  if (!asNode) asNode = sess ? sess->sessGetString(SESS_ATTR_ASNODE) : nullptr;
  if (!asNode || !*asNode) {
    TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "%s: ASNODENAME has no value\n", __func__);
    return RC_NO_ASNODE;
  }
  orgVdcNode = asNode;
  VCDTripletList list;
  int rc = ParseVCDTripletString(triplet, list);
  if (rc == 0 && list.empty()) rc = RC_INVALID_PARM;
  if (rc == 0) {
    element = *list.front();
    if (list.size() > 1 || element.vappNames.size() > 1) {
      TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "%s: only one vApp can be restored\n", __func__);
      rc = RC_INVALID_PARM;
    } else if (element.vappNames.empty()) {
      TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "%s: a vApp must be named\n", __func__);
      rc = RC_INVALID_PARM;
    }
  }
  for (VCDTripletElement* e : list) delete e;
  if (rc != 0) {
    TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "%s: the triplet '%s': %d\n", __func__, triplet, rc);
    return rc;
  }
  // The vApp is found through the hypervisor's interface, which this platform lacks.
  TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "%s: vApp '%s' of %s/%s: no hypervisor interface here\n", __func__,
           element.vappNames.front().getAsString(), element.orgName.getAsString(), element.orgVdcName.getAsString());
  return RC_NOT_SUPPORTED;
}

namespace {

// A text longer than its option is cut at the option's size.
void copyOptionText(char* to, size_t size, const char* text) {
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) memcpy(to, text, n);
  to[n] = '\0';
}

}  // namespace

void diSetVmFileRestoreOptions(clientOptions* session, const char* asNode, int replace, const diRestoreReq& q) {
  if (!session) return;
  if (asNode && *asNode) copyOptionText(session->asNodeName, sizeof session->asNodeName, asNode);
  if (q.vmName[0]) copyOptionText(session->vmName, sizeof session->vmName, q.vmName);
  if (q.destination[0]) copyOptionText(session->targetPath, sizeof session->targetPath, q.destination);
  session->replace = replace;
}

void diSetVmRestoreOptions(clientOptions* process, clientOptions* session, const char* asNode,
                           unsigned restoreType, const diRestoreReq& q) {
  // The restore the hypervisor runs, by the request's kind (a vApp's kind sets none).
  int restoreKind = 0;
  switch (restoreType) {
    case 41: restoreKind = 2; break;
    case 42: restoreKind = 4; break;
    case 43: restoreKind = 3; break;
    case 44: restoreKind = 5; break;
    case 46: restoreKind = 8; break;
    case 47: restoreKind = 9; break;
    default: break;
  }
  const auto copy = copyOptionText;
  for (clientOptions* o : {process, session}) {
    if (!o) continue;
    if (restoreKind) o->vmRestoreType = restoreKind;
    if (q.vmAutoStart == 1 || q.vmAutoStart == 2) o->vmAutoStartVm = q.vmAutoStart;
    if (q.vmDiskProvision == 1 || q.vmDiskProvision == 2) o->vmDiskProvision = q.vmDiskProvision;
    copy(o->vmTempDataStore, sizeof o->vmTempDataStore, q.vmTmpDataStore);
    copy(o->vmIscsiAdapter, sizeof o->vmIscsiAdapter, q.vmIscsiAdapter);
  }
  if (!session) return;
  if (asNode && *asNode) copy(session->asNodeName, sizeof session->asNodeName, asNode);
  copy(session->vmName, sizeof session->vmName, q.vmName);
  copy(session->host, sizeof session->host, q.vmHost);
  copy(session->dataStore, sizeof session->dataStore, q.vmDataStore);
  copy(session->dataCenter, sizeof session->dataCenter, q.vmDataCenter);
}

int diVmRestorePart(RestoreSpec_t* req, const clientOptions* o, const diRestoreReq& q) {
  if (!req || !o) return RC_INVALID_PARM;
  auto* part = static_cast<RestoreVmPart_t*>(mpAlloc(req->poolHandle, sizeof(RestoreVmPart_t)));
  if (!part) return RC_NO_MEMORY;
  memset(part, 0, sizeof *part);
  const auto copy = copyOptionText;
  copy(part->vmName, sizeof part->vmName, o->vmName);
  copy(part->vcHost, sizeof part->vcHost, o->vmcHost);
  copy(part->vcUser, sizeof part->vcUser, o->vmcUser);
  copy(part->vcPassword, sizeof part->vcPassword, o->vmcPw);
  part->backupType = o->vmBackupType;
  part->restoreType = o->vmRestoreType;
  part->autoStart = o->vmAutoStartVm;
  copy(part->backDir, sizeof part->backDir, o->vmBackDir);
  copy(part->dataCenter, sizeof part->dataCenter, o->dataCenter);
  copy(part->dataStore, sizeof part->dataStore, o->dataStore);
  copy(part->tempDataStore, sizeof part->tempDataStore, o->vmTempDataStore);
  copy(part->iscsiAdapter, sizeof part->iscsiAdapter, o->vmIscsiAdapter);
  copy(part->host, sizeof part->host, o->host);
  part->diskProvision = o->vmDiskProvision;
  copy(part->iscsiServerAddress, sizeof part->iscsiServerAddress, o->vmIscsiServerAddress);
  req->vmPart = part;
  if (q.restoreType == 46 || q.restoreType == 47) {
    // A file-level restore mounts the machine's disks and may export them.
    const int rc = vmFileLevelRestoreParameter::createParameterClass(req);
    if (rc != 0) return rc;
    vmFileLevelRestoreParameter* p = req->vmFlrParameter;
    p->m_uiOsType = strcasecmp(q.vmOsType, "WINDOWS") == 0 ? 2 : strcasecmp(q.vmOsType, "LINUX") == 0 ? 1 : 0;
    p->m_bExportFs = strcmp(q.vmExportFs, "yes") == 0 ? 1 : 0;
    p->SetExportParameter(q.vmExportParams);
    p->SetMountPoint(q.vmMountPoint);
    p->SetMountTag(q.vmMountTag);
    p->SetISCSIServerAddress(o->vmIscsiServerAddress);
    p->m_uiMountId = q.vmMountId;
  }
  if (o->vmExpireProtect == 1) part->expireProtect = 1;
  if (o->vmExpireProtect == 2) part->expireProtect = 0;
  return 0;
}

namespace {

const char* withoutBackslash(const char* name) { return name[0] == '\\' ? name + 1 : name; }

// The machine's record, its stored name and object information in the request: 0 or 102.
int takeVmNames(RestoreSpec_t* req, const diRestoreReq& q, int32_t kind) {
  auto* rec = static_cast<vmRestoreRecord_t*>(mpAlloc(req->poolHandle, sizeof(vmRestoreRecord_t)));
  const char* name = withoutBackslash(q.ll);
  req->name = mpStrDup(req->poolHandle, name);
  if (!rec || !req->name) return RC_NO_MEMORY;
  rec->hypervisorKind = kind;
  rec->vmName = req->name;
  req->vmRecord = rec;
  return req->setVMObjinfo(req, q.objInfoLen, q.objInfo);
}

// The source and the destination of a machine's restore, its group and the traces:
// 0 or the code.  fullVmPath gives the source the full machine's stored path.
int vmRestoreFiles(RestoreSpec_t* req, Sess_o* server, const diRestoreReq& q, bool fullVmPath) {
  fileSpec_t* src = fmNewFileSpec(q.fsName, q.hl, q.ll);
  if (!src) return RC_NO_MEMORY;
  int rc = fullVmPath ? fmSetPathName(src, "\\KVT\\VMFULL\\") : 0;
  if (rc == 0) rc = fmSetVolume(src, q.fsName);
  std::vector<char> to(VM_DEST_MAX, '\0');
  copyOptionText(to.data(), to.size(), q.destination);
  if (rc == 0) rc = vmGetRestoreDestination(server, req->name, to.data(), 0);
  fileSpec_t* empty = rc == 0 ? fmNewFileSpec("", "", "") : nullptr;
  fileSpec_t* dest = empty ? parseDestOperand(empty, to.data()) : nullptr;
  if (rc == 0 && !dest) {
    TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "diRestore(): the machine's destination '%s' cannot be used\n", to.data());
    rc = empty ? RC_IMAGE_DEST_REFUSED : RC_NO_MEMORY;
  }
  if (rc == 0) rc = fmSetFileName(dest, "");
  if (rc == 0) rc = rmSetFilespecs(req, src, dest);
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(empty);
  fmDeleteFileSpec(dest);
  if (rc != 0) return rc;
  req->groupRestore = 1;
  req->groupPick = 1;
  req->groupLeaderId = q.versId;
  if (q.groupPathName[0] && (rc = req->setGroupPathName(req, q.groupPathName)) != 0) return rc;
  TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "diRestore(): group restore %d, picked %d, picked group id %llu\n",
           req->groupRestore, req->groupPick, static_cast<unsigned long long>(req->groupLeaderId));
  fmPrintFileSpec(req->srcFileSpec);
  fmPrintFileSpec(req->destFileSpec);
  return 0;
}

}  // namespace

int diVmRestoreRequest(RestoreSpec_t* req, Sess_o* server, corrSTable_t* table, const diRestoreReq& q,
                       bool diskCut) {
  if (!req || !server || !req->vmPart) return RC_INVALID_PARM;
  // The machine's own name and object information (the stored name begins with one
  // backslash).
  int rc = takeVmNames(req, q, 1);
  if (rc != 0) return rc;
  if (strcmp(q.fsName, "VMFULL") == 0) {
    req->func = func_Restore;
  } else {
    pkTSD_setspecific(visdkSharedDataTSDKey, req->vmPart);
    req->func = func_VMRestore;
    rc = vmBackupInit(server, req->vmPart->backupType, VM_OP_RESTORE);
    if (rc != 0) {
      TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "diRestore(): the machine's restore cannot be set up: %d\n", rc);
      return rc;
    }
  }
  if (diskCut) {
    TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "diRestore(): a machine's disk selection cannot be restored here\n");
    return RC_NOT_SUPPORTED;
  }
  req->fsName = mpStrDup(req->poolHandle, q.fsName);
  if (!req->fsName) return RC_NO_MEMORY;
  req->serverFsTable = table;
  operSrvTable_t fsTable = ctOperTable(table);
  if (table && fsTable.load && (rc = fsTable.load(fsTable.ctx, server, nullptr)) != 0) return rc;
  const bool byId = req->func == func_VMRestore || req->func == func_VAppRestore;
  if (byId && (rc = takeObjectRecords(req, q, false)) != 0) return rc;
  return vmRestoreFiles(req, server, q, !byId);
}

size_t diCutDiskSelection(char* ll) {
  if (!ll) return 0;
  const auto find = [ll](const char* marker) -> size_t {
    const size_t n = strlen(marker);
    for (size_t i = 0; ll[i]; ++i)
      if (strncasecmp(ll + i, marker, n) == 0) return i;
    return 0;
  };
  const size_t disk = find(":vmdk=");
  const size_t excluded = find(":-vmdk=");
  size_t at = disk;
  if (at == 0 || (excluded > 0 && excluded < at)) at = excluded;
  if (at > 0) ll[at] = '\0';
  return at;
}

void diCleanUpRestObjects(void* priv) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diCleanUpRestObjects()\n");
  auto* ctx = static_cast<PrivDiRestData_t*>(priv);
  if (ctx == nullptr || ctx->header.tag != DI_OP_RESTORE) return;
  restCleanup(ctx);
}

int diBeginRestore(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diBeginRestore()\n");
  // Without the server a restore can still begin when the in-process server (local
  // backup sets) can be used.
  SessLockGuard hold(server);
  int rc = CheckSession(server, SESS_LOAD_POLICY);
  if (rc != 0) {
    Sess_o* vs = diGetVSSession(server);
    const int vrc = vs ? CheckSession(vs, 0) : rc;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diBeginRestore(): server session %d, in-process server session %d\n",
             rc, vrc);
    rc = vrc;
  }
  hold.unlock();
  if (rc != 0) return rc;
  const int s = dicuSendBeginRestoreResp(server, gui);
  return s == 0 ? diFlush(gui) : diLost(s);
}

namespace {

// What a machine's restore request holds across its handling: whether it took the
// virtual-machine operations' lock (released when the request has been answered) and
// the restore kind of its machine part (9 commits whatever the outcome).
struct VmHold {
  bool locked = false;
  int32_t restoreType = 0;
};

// Kinds 36 and 41 to 47: the virtual-machine operations' lock is tried first, never
// waited for (held: 4383).  Kind 36 then fails with 6557, the vApp restore (45) with its
// arguments' check; the others put their choices into the options and queue the
// machine's request, made from them on the restore's table.  The machine's disks come
// back through a hypervisor's data mover, which the engine answers for.
int queueVmMachine(PrivDiRestData_t* ctx, Sess_o* server, const diRestoreReq& q, bool diskCut, VmHold* hold) {
  if (diVmTryLockOperation() != 0) {
    TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "diRestore(): another virtual-machine operation is in progress: %d\n",
             DIVM_RC_VM_BUSY);
    return DIVM_RC_VM_BUSY;
  }
  hold->locked = true;
  if (q.restoreType == kTypeVm) {
    TRACE_VA(TR_VMREST, trSrcFile, __LINE__,
             "diRestore(): this data mover is a 32-bit program and cannot restore virtual machines\n");
    return RC_VM_REFUSED;
  }
  TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "diRestore(): the virtual-machine operations' lock is held\n");
  if (q.restoreType == kTypeVapp) {
    VCDTripletElement element;
    std::string orgVdcNode;
    const int rc = ValidateArgumentsRestoreVAppInAgent(server, q.ll, element, orgVdcNode);
    TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "diRestore(): the vApp restore's arguments: %d\n", rc);
    return rc;
  }
  clientOptions* session = server->sessGetOptions();
  if (!session) return RC_NO_MEMORY;
  diSetVmRestoreOptions(optionsP, session, server->sessGetString(SESS_ATTR_ASNODE), q.restoreType, q);
  RestoreSpec_t* req = new_RestoreSpec(ctx->pool);
  int rc = req ? req->initDefaultSpec(req, server, nullptr, nullptr, func_VMRestore, 1) : RC_NO_MEMORY;
  if (rc == 0) {
    try {
      ctx->vmRequests.push_back(req);
    } catch (const std::bad_alloc&) {
      delete_RestoreSpec(req);
      return RC_NO_MEMORY;
    }
    rc = diVmRestorePart(req, session, q);
  }
  if (rc == 0) hold->restoreType = req->vmPart->restoreType;
  if (rc == 0) rc = diVmRestoreRequest(req, server, ctx->serverFsTable, q, diskCut);
  if (rc != 0) return rc;
  return keep(ctx, req);
}

// Kind 48, files of a stored virtual machine: the as-node name, the machine, the target
// path and the restore's replace choice go into the session's options, and the request
// names the machine, its stored version and where its files go.  The engine's restore
// of it needs a hypervisor's data mover, which this platform does not have (906).
int queueVmFile(PrivDiRestData_t* ctx, Sess_o* server, const diRestoreReq& q) {
  ZccRestoreGlobalData* g = ctx->controller->getRestGlobalDataObject();
  RestoreSpec_t* req = new_RestoreSpec(ctx->pool);
  int rc = req ? req->initDefaultSpec(req, server, nullptr, nullptr, func_VMRestore, 1) : RC_NO_MEMORY;
  auto* part = rc == 0 ? static_cast<RestoreVmPart_t*>(mpAlloc(req->poolHandle, sizeof(RestoreVmPart_t))) : nullptr;
  if (rc == 0 && !part) rc = RC_NO_MEMORY;
  if (rc != 0) return rc;
  memset(part, 0, sizeof *part);
  req->vmPart = part;
  diSetVmFileRestoreOptions(server->sessGetOptions(), server->sessGetString(SESS_ATTR_ASNODE),
                            g ? static_cast<int>(g->replaceMode) : 1, q);
  if (q.vmName[0] && (rc = req->setVMName(req, q.vmName)) != 0) return rc;
  if (q.destination[0]) copyOptionText(part->backDir, sizeof part->backDir, q.destination);
  rc = takeVmNames(req, q, 3);
  if (rc == 0) rc = vmRestoreFiles(req, server, q, false);
  if (rc != 0) return rc;
  part->restoreType = 1;
  req->serverFsTable = ctx->serverFsTable;
  TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "diRestore(): files of machine '%s' to '%s'\n", q.vmName, q.destination);
  return keep(ctx, req);
}

// The server session's as-node and query node names, as a VSS restore of another
// node's data found them; put back when the request has been handled.
struct VssSessionNames {
  Sess_o* session = nullptr;
  std::string asNode, queryNode;
  void restore() {
    if (!session) return;
    session->sessSetString(SESS_ATTR_ASNODE, asNode.c_str());
    session->sessSetString(SESS_ATTR_FROM_NODE, queryNode.c_str());
    session = nullptr;
  }
  ~VssSessionNames() { restore(); }
};

// Kind 32 before its specification is completed: another node's data (veBackupNode)
// is read as that node, through a file-space table of its own (*fetched true); the
// request token may come from the test flag.  0 or the code.
int vssBegin(PrivDiRestData_t* ctx, Sess_o* server, diRestoreReq& q, VssSessionNames* names, bool* fetched) {
  *fetched = false;
  if (q.veBackupNode[0]) {
    const char* as = server->sessGetString(SESS_ATTR_ASNODE);
    const char* from = server->sessGetString(SESS_ATTR_FROM_NODE);
    names->asNode = as ? as : "";
    names->queryNode = from ? from : "";
    names->session = server;
    server->sessSetString(SESS_ATTR_ASNODE, "");
    int rc = CheckSession(server, SESS_LOAD_SESSION);
    if (rc != 0) return rc;
    server->sessSetString(SESS_ATTR_FROM_NODE, q.veBackupNode);
    corrSTable_t* table = new_CorrSTable(q.veBackupNode, nullptr, q.tocSetToken, 0, nullptr, 0);
    if (!table) return RC_NO_MEMORY;
    try {
      ctx->oldFsTables.push_back(ctx->serverFsTable);
    } catch (const std::bad_alloc&) {
      delete_CorrSTable(table);
      return RC_NO_MEMORY;
    }
    ctx->serverFsTable = table;
    ctx->tableLoad = 0;
    rc = table->ctGetTable(server);
    if (rc != 0) return rc;
    *fetched = true;
    if (q.fsID == 0) {
      _CorrSInfo* e = table->ctFindItem(0, q.fsName);
      if (e) q.fsID = table->ctGetfsID(e);
    }
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestore(): VSS restore of node '%s', file space %u\n",
             q.veBackupNode, q.fsID);
  }
  if (TEST_VSS_REQUEST_TOKEN.on && TEST_VSS_REQUEST_TOKEN.text && TEST_VSS_REQUEST_TOKEN.text[0]) {
    const size_t n = strlen(TEST_VSS_REQUEST_TOKEN.text);
    if (n < sizeof q.requestToken) memcpy(q.requestToken, TEST_VSS_REQUEST_TOKEN.text, n + 1);
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestore(): the test flag's request token (%zu characters)%s\n", n,
             n < sizeof q.requestToken ? "" : " is too long: not used");
  }
  // The restore controller holds no VSS snapshot on this platform (no VSS service).
  if (q.vssBitMap & (1u << 8))
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestore(): a VSS request for flat files only\n");
  return 0;
}

// Kind 32 after vssBegin: the VSS list on first use, the request's destination for its
// entry (*v) and the node's file-space table fetched unless vssBegin did.  0, the code,
// or *ends 1 with 102 when the destination cannot be parsed (the connection ends
// without an answer).
int vssDestination(PrivDiRestData_t* ctx, Sess_o* server, const diRestoreReq& q, bool fetched,
                   PrivDiRestData_t::VssRequest* v, bool* ends) {
  *ends = false;
  if (!ctx->vssList) {
    ctx->vssList = new (std::nothrow) std::vector<PrivDiRestData_t::VssRequest>;
    if (!ctx->vssList) return RC_NO_MEMORY;
  }
  if (q.destination[0]) {
    operSrvTable_t table = ctOperTable(ctx->serverFsTable);
    int prc = 0;
    fileSpec_t* empty = parseRestOperand("", server->sessGetString(SESS_ATTR_FROM_NODE), nullptr, &table, server, -1,
                                         0, &prc);
    if (!empty) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestore(): the VSS destination '%s' cannot be parsed: %d\n",
               q.destination, prc);
      *ends = true;
      return RC_NO_MEMORY;
    }
    v->dest = parseDestOperand(empty, q.destination);
    fmDeleteFileSpec(empty);
    if (v->dest && v->dest->ll && v->dest->ll[0] == '/' && !v->dest->ll[1]) fmSetFileName(v->dest, "");
  }
  return fetched ? 0 : ctx->serverFsTable->ctGetTable(server);
}

// Kind 32 with its specification made: the request joins the VSS list with its token,
// destination (taken over from *v), RMS list and restore options.  0 or 102.
int vssKeep(PrivDiRestData_t* ctx, const diRestoreReq& q, RestoreSpec_t* req, PrivDiRestData_t::VssRequest* v) {
  try {
    v->token = q.requestToken;
    v->spec = req;
    v->hasRmsList = q.vssRMSList[0] != '\0';
    if (v->hasRmsList) v->rmsList = q.vssRMSList;
    v->hasRestOpts = q.vssRestOpts[0] != '\0';
    if (v->hasRestOpts) v->restOpts = q.vssRestOpts;
    ctx->vssList->push_back(*v);
  } catch (const std::bad_alloc&) {
    return RC_NO_MEMORY;
  }
  v->dest = nullptr;
  return 0;
}

// The kinds with set-ups of their own (*own 1): their request queued, or nothing to
// queue (a VSS backup's mount and unmount, traced only): 0 or the code.
int queueOwnKind(PrivDiRestData_t* ctx, Sess_o* server, Sess_o* gui, const diRestoreReq& q, func_t func,
                 bool diskCut, VmHold* vm, bool* own) {
  *own = true;
  if (q.restoreType == kTypeMountVss || q.restoreType == kTypeUnmountVss) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestore(): kind %u, token '%s', options '%s': nothing queued\n",
             q.restoreType, q.requestToken, q.vssRestOpts);
    return 0;
  }
  if (func == func_NasRestore || func == func_NasRestore2) return queueNas(ctx, gui, q);
  if (func == func_ImageRestore) return queueImage(ctx, q);
  if (func == func_BackupSetRestore) return queueBackupSet(ctx, q);
  if (func == func_SystemObjectRestore) return queueServerObject(ctx, q);
  if (func == func_DirServiceDeletedRestore) return queueTombstone(ctx, q);
  if (func == func_MailDbRestore) return queueMailDb(ctx, q);
  if (func == func_VMRestore)
    return q.restoreType == kTypeVmFile ? queueVmFile(ctx, server, q) : queueVmMachine(ctx, server, q, diskCut, vm);
  *own = false;
  return 0;
}

// The first request of a restore gives it its kind and the session its requests use (a
// local backup set's is the in-process server session, for which the controller and the
// status output are made anew), the backup set's name and the GUI's replace, overwrite
// and mount-wait choices.  0 or the code.
int firstRequest(PrivDiRestData_t* ctx, Sess_o* server, Sess_o* gui, const diRestoreReq& q, func_t func,
                 bool localSet) {
  const bool bset = func == func_BackupSetRestore;
  Sess_o* use = cgGetCurrentSession(nullptr, server);
  if (localSet) {
    use = diGetVSSession(server);
    const int rc = use ? CheckSession(use, 0) : RC_NO_MEMORY;
    if (rc != 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): no in-process server session: %d\n", rc);
      return rc;
    }
    ctx->localSet = true;
    const int mrc = remakeObjects(ctx, gui, use);
    if (mrc != 0) return mrc;
    // The set's volumes are read through the in-process server, whose volume
    // questions reach the GUI through the status output.
    ctx->serverFsTable->ctSetObjSetInfo(kSetLocal, kSetFileVolumes, q.objectSetName);
  } else if (bset && server->sessTestFuncMap(SESS_FUNC_OBJECT_SETS)) {
    ctx->serverFsTable->ctSetObjSetInfo(kSetOnServer, kSetFileVolumes, q.objectSetName);
  }
  ctx->session = use;
  ctx->func = func;
  if (bset) ctx->setName = q.objectSetName;
  ZccRestoreGlobalData* g = ctx->controller->getRestGlobalDataObject();
  // Replace: 1 asks the GUI for each file that exists, 2 replaces, 3 keeps.
  if (g) g->replaceMode = q.replaceFile >= 1 && q.replaceFile <= 4 ? q.replaceFile : 1;
  // Overwrite as the GUI sent it: 2 also resets read-only attributes first.
  if (g) g->overwriteMode = q.overwrite;
  // A mount wait asks the GUI only when the GUI asked for that.
  if (g) g->tapePrompt = q.tapePrompt == 1 ? 1 : 2;
  if ((ctx->options = use->sessGetOptions()) != nullptr) {
    ctx->savedTapePrompt = ctx->options->tapePrompt;
    ctx->options->tapePrompt = q.tapePrompt == 1 ? 1 : 0;
  }
  ctx->begun = true;
  return 0;
}

// Kind 32's set-up before its specification req is completed: vssBegin, vssDestination,
// then the request joins the VSS list (vssKeep).  0, the code, or *ends 1 with the code
// that ends the connection without an answer.
int vssPrepare(PrivDiRestData_t* ctx, Sess_o* server, diRestoreReq& q, RestoreSpec_t* req, VssSessionNames* names,
               PrivDiRestData_t::VssRequest* v, bool* ends) {
  *ends = false;
  bool fetched = false;
  int rc = vssBegin(ctx, server, q, names, &fetched);
  if (rc == 0) rc = vssDestination(ctx, server, q, fetched, v, ends);
  return rc != 0 ? rc : vssKeep(ctx, q, req, v);
}

// The request's specification req (from the restore's pool) made from its checked source
// and destination (both deleted here): its choices, the version to restore or its object
// records.  0 or the code.
int buildRequestSpec(PrivDiRestData_t* ctx, Sess_o* server, diRestoreReq& q, func_t func, fileSpec_t* src,
                     fileSpec_t* dest, RestoreSpec_t* req) {
  int rc = req->initDefaultSpec(req, server, src, dest, func, 1);
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dest);
  if (rc != 0) return rc;
  takeChoices(req, q, func);
  rc = takeRequest(req, q);
  if (rc != 0) return rc;
  // A snapshot restore's description names the snapshot (below).
  if (q.restoreType == kTypeSnapshot && !q.descr[0]) req->description = nullptr;
  req->serverFsTable = ctx->serverFsTable;
  if (fileSpec_t* s = req->srcFileSpec) req->fsName = mpStrDup(req->poolHandle, s->fs ? s->fs : "");
  if (q.restoreType == 1 || q.restoreType == 2) {
    rc = pickVersion(req, q);
    if (rc != 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): the version to restore of '%s' is not named: %d\n",
               joined(q.fsName, q.hl, q.ll).c_str(), rc);
      return rc;
    }
  } else {
    rc = takeObjectRecords(req, q, false);
    if (rc == 0) rc = rmSetSpecByObjType(req, q.objectType);
    if (rc != 0) return rc;
  }
  return 0;
}

// The host does not go to idle sleep while a request is handled and the restore runs
// (where the platform has it).
struct IdleSleepHold {
  IdleSleepHold() { psPwrMgmtPreventIdleSleep(); }
  ~IdleSleepHold() { psPwrMgmtAllowIdleSleep(); }
  IdleSleepHold(const IdleSleepHold&) = delete;
  IdleSleepHold& operator=(const IdleSleepHold&) = delete;
};

// The request's kind for the restore: the first request gives it (firstRequest); a later
// one of another kind, or of another backup set, is refused.  0 or the code.
int takeKind(PrivDiRestData_t* ctx, Sess_o* server, Sess_o* gui, const diRestoreReq& q, func_t func) {
  const bool bset = func == func_BackupSetRestore;
  const bool localSet = bset && q.bsIsLocal == 1;
  if (!ctx->begun) return firstRequest(ctx, server, gui, q, func, localSet);
  if (ctx->func != func || (bset && (ctx->localSet != localSet || ctx->setName != q.objectSetName))) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): kind %u in a restore of another kind\n", q.restoreType);
    return RC_OTHER_KIND;
  }
  return 0;
}

}  // namespace

int diRestore(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diRestore()\n");
  IdleSleepHold awake;
  // Put back whatever path the request leaves by.
  VssSessionNames vssNames;
  auto q = std::unique_ptr<diRestoreReq>(new (std::nothrow) diRestoreReq{});
  if (!q) return RC_NO_MEMORY;
  // The restore's objects come first (the first request makes them), then the request.
  int rc = 0;
  PrivDiRestData_t* ctx = Initialize(server, gui, data, nullptr, nullptr, &rc, 1);
  if (data) *data = ctx;
  if (!ctx) {
    // The request is read for its finished mark, and the rest of the restore drained.
    const int urc = dicuGetRestoreRequest(gui, q.get());
    return fail(gui, data, nullptr, RC_NO_MEMORY, urc == 0 || urc == DI_RC_TEXT_LONG ? q.get() : nullptr);
  }
  rc = dicuGetRestoreRequest(gui, q.get());
  // A destination over its limit leaves the rest of the request read: the restore drains.
  if (rc != 0) return fail(gui, data, ctx, rc, rc == DI_RC_TEXT_LONG ? q.get() : nullptr);
  const size_t cut = diCutDiskSelection(q->ll);
  if (cut)
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): a disk selection at %zu ends the name '%s'\n", cut, q->ll);
  func_t func = func_Restore;
  rc = functionOf(q->restoreType, q->objectType, &func);
  if (rc != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diRestore(): restore kind %u is not run by this agent: %d\n",
             q->restoreType, rc);
    return fail(gui, data, ctx, rc, q.get());
  }
  rc = q->destination[0] ? destinationLink(q->destination, server) : 0;
  if (rc != 0) return fail(gui, data, ctx, rc, q.get());
  rc = takeKind(ctx, server, gui, *q, func);
  if (rc != 0) return fail(gui, data, ctx, rc, q.get());
  ctx->serverFsTable->ctSetTocSetToken(q->tocSetToken);
  ctx->controller->updateType(static_cast<unsigned char>(func));
  // An image names no file-space id of its own: 1 stands for it.
  if (func == func_ImageRestore && q->fsID == 0) q->fsID = 1;
  ctx->statusOutput->setFsId(q->fsID);
  bool own = false;
  VmHold vm;
  rc = queueOwnKind(ctx, server, gui, *q, func, cut != 0, &vm, &own);
  if (own) {
    const bool commits = vm.restoreType == kVmRestoreCommits;
    rc = rc != 0 ? fail(gui, data, ctx, rc, q.get(), commits) : finish(gui, data, ctx, *q, commits);
    // The request that took the virtual-machine operations' lock gives it back.
    if (vm.locked) diVmUnlockOperation();
    return rc;
  }
  // A VSS restore may read another node's data, as that node, until the request has
  // been handled.
  PrivDiRestData_t::VssRequest vss;
  struct DestGuard {
    fileSpec_t*& dest;
    ~DestGuard() {
      if (dest) fmDeleteFileSpec(dest);
    }
  } vssDest{vss.dest};
  RestoreSpec_t* req = new_RestoreSpec(ctx->pool);
  if (!req) return fail(gui, data, ctx, RC_NO_MEMORY, q.get());
  if (q->restoreType == kTypeVss) {
    bool ends = false;
    rc = vssPrepare(ctx, server, *q, req, &vssNames, &vss, &ends);
    if (ends) return rc;
    if (rc != 0) return fail(gui, data, ctx, rc, q.get());
  }
  fileSpec_t* src = nullptr;
  fileSpec_t* dest = nullptr;
  rc = CheckSetRestSpec(server, ctx, *q, &src, &dest);
  // Deletions write nothing on this host.
  const bool writes = func != func_ArchiveDelete && func != func_BackupDelete && func != func_ImageDelete;
  if (rc == 0 && writes) rc = checkReceivingFs(ctx, server, src, dest);
  if (rc != 0) {
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    return fail(gui, data, ctx, rc, q.get());
  }
  rc = buildRequestSpec(ctx, server, *q, func, src, dest, req);
  if (rc != 0) return fail(gui, data, ctx, rc, q.get());
  // A VSS request is in the VSS list already: the list is queued with the last one.
  if (q->restoreType == kTypeVss) return finish(gui, data, ctx, *q);
  if (q->restoreType == kTypeSnapshot) {
    // The whole tree from the file server's snapshot; the controller holds no snapshot
    // object on this platform.
    req->restFlags |= RS_FLAG_SNAPSHOT;
    req->objType = RS_OBJ_TREE;
    req->attrib = nullptr;
    req->snapshotSet = nullptr;
    rc = PrepareForSnapshotRest(req, req->srcFileSpec, *q, ctx->controller, req->subdir);
    if (rc != 0) return fail(gui, data, ctx, rc, q.get());
  }
  rc = keep(ctx, req);
  if (rc != 0) return fail(gui, data, ctx, rc, q.get());
  return finish(gui, data, ctx, *q);
}

int diRestoreNTDSDatabase(Sess_o* server, Sess_o* gui, fileSpec_t* source, char* resultPath, unsigned long resultSize,
                          unsigned char subdirs, unsigned char flag, nfDate pitDate, unsigned sessionId,
                          unsigned instance) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diRestoreNTDSDatabase()\n");
  if (resultPath && resultSize > 0) resultPath[0] = '\0';
  if (!server || !source || !source->fs) return kRcNoRestoreData;
  LinkedList_t* components = new_LinkedList(StandardFreeDestructor, 0);
  if (!components) return RC_NO_MEMORY;
  // One staging folder per restore session and instance of the caller's.
  char sub[64];
  snprintf(sub, sizeof sub, "NTDS/%u_%u", sessionId, instance);
  char* staging = nullptr;
  int rc = baGetStagingDirectory(sub, 0, &staging, 0);
  if (rc != 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestoreNTDSDatabase(): no staging directory: %d\n", rc);
    delete_LinkedList(components);
    return rc;
  }
  const std::string target = std::string(staging) + "/";
  const std::string database = target + "ntds.dit";
  zorFree(staging, trSrcFile, __LINE__);
  struct stat st {};
  fileSpec_t* dest = nullptr;
  PrivDiRestData_t* const running = runningRestore();
  if (lstat(database.c_str(), &st) == 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestoreNTDSDatabase(): '%s' is there: no restore\n",
             database.c_str());
  } else {
    // Objects of their own: a restore of the connection's GUI goes on untouched.
    setRunningRestore(nullptr);
    void* none = nullptr;
    PrivDiRestData_t* ctx = Initialize(server, gui, &none, nullptr, nullptr, &rc, 1);
    if (!ctx) rc = RC_NO_MEMORY;
    if (ctx) ctx->func = func_DirServiceRestore;
    if (rc == 0) rc = ctx->serverFsTable->ctGetTable(server);
    RestoreSpec_t* req = nullptr;
    if (rc == 0) {
      ctx->statusOutput->ccSetQuietMode(1);
      ctx->statusOutput->ccSetQueryADRest(1);
      if (ZccRestoreGlobalData* g = ctx->controller->getRestGlobalDataObject()) {
        g->replaceMode = 4;
        g->overwriteMode = 2;
        g->tapePrompt = 2;
      }
      req = new_RestoreSpec(ctx->pool);
      dest = req ? parseDestOperand(source, target.c_str()) : nullptr;
      if (!req || !dest) rc = RC_NO_MEMORY;
    }
    if (rc == 0) {
      fmSetFileName(dest, "");
      rc = req->initDefaultSpec(req, server, source, dest, func_DirServiceRestore, 1);
    }
    if (rc == 0) {
      req->func = func_DirServiceRestore;
      req->fsName = mpStrDup(req->poolHandle, source->fs);
      req->objType = RS_OBJ_SYSSTATE_COMPONENTS;
      req->componentList = components;
      req->serverFsTable = ctx->serverFsTable;
      nfDate minusInfinity;
      dateSetMinusInfinite(&minusInfinity);
      req->pitDate = pitDate;
      req->pitPresent = dateCmp(&pitDate, &minusInfinity) != 0 ? 1 : 0;
      req->subdir = subdirs;
      req->inactive = flag;
      req->groupRestore = 1;
      if (!req->fsName) rc = RC_NO_MEMORY;
    }
    if (rc == 0) rc = ctx->controller->addRequest(req, 0);
    if (rc == 0) {
      ++ctx->queued;
      ctx->controller->addRequest(nullptr, 1);
      ctx->controller->boolRequest(rC_SetAllQueued);
      rc = ctx->controller->waitTillComplete();
      ZccTaskStatus* task = ctx->controller->getTaskObject();
      ZccStatusBlock* block = task ? task->statusBlock : nullptr;
      bool dirFailure = false;
      for (uint32_t i = 0; block && block->failures && i < block->failures->GetNumItems(); ++i) {
        auto* f = static_cast<ZccFailedObj*>(block->failures->GetData(block->failures->GetItemAt(i)));
        if (f && f->rc == kRcDirFailure) dirFailure = true;
      }
      if (dirFailure) rc = kRcDirRestoreFailed;
      // Objects that failed (each reported by its name) make no success of the run.
      if (rc == 0 && block && block->failedCount > 0) rc = RC_SOME_FAILED;
      // A run that restored no database file did not restore it.
      if (rc == 0 && lstat(database.c_str(), &st) != 0) rc = RC_RESTORE_BAD_SOURCE;
      if (rc == 0) dsSaveKvtTempFileOrDir(database.c_str());
    }
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "diRestoreNTDSDatabase(): '%s': %d\n", database.c_str(), rc);
    restCleanup(ctx);
    setRunningRestore(running);
  }
  if (resultPath && resultSize > 0) {
    if (database.size() < resultSize) memcpy(resultPath, database.c_str(), database.size() + 1);
    else if (rc == 0) rc = kRcTooLong;
  }
  if (dest) fmDeleteFileSpec(dest);
  delete_LinkedList(components);
  return rc;
}

