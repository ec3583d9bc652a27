// The restore consumer thread.
#include "common/ba/restore/restcons.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restimage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restcopy.h"
#include "common/ba/restore/restdel.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restnas.h"
#include "common/ba/restore/restvrn.h"
#include "common/ba/restore/restroad.h"
#include "common/ba/restore/restvm.h"
#include "common/ba/restore/restvss.h"
#include "common/ba/restore/sysobjlist.h"
#include "common/com/ctl/keyring.h"
#include "common/com/sesslock.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/thrd/thrmgr.h"
#include "common/com/sessfuncs.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Asks before the listed objects are deleted: 0 to go on, else the answer (the list is
// let go unsent).
int confirmListed(RestorePrivObject_t* obj, RestoreSpec_t* req, int kind) {
  SetupCallback(obj, req, obj->restList[0]);
  const int answer = rpCallBack(obj, kind, 0);
  if (answer == 0 || answer == RC_CONTINUE) return 0;
  (void)rpAbort(obj, req);
  obj->restListCount = 0;
  return answer;
}

constexpr int kSessBoolWorker = 0x3a;
constexpr int kNoQueryAsSuccess = 5;

// Restore methods of a request (its backupDest byte) that copy back from snapshot volumes
// on the host; the first of them ends with the end-of-copy report.
constexpr uint8_t kCopyMethodLocal = 1, kCopyMethodBoth = 4;
constexpr unsigned kMsgCopying = 13055;
constexpr unsigned kMsgNotCopying = 13056;
constexpr unsigned kMsgCopyFailed = 5266;
constexpr int kCbMessage = 88;
constexpr size_t kNameListBytes = 2623;

// The requests' names, each in single quotes, separated by ", ", cut to the list buffer.
std::string quotedNames(const std::vector<RestoreSpec_t*>& reqs) {
  std::string s;
  for (const RestoreSpec_t* r : reqs) {
    if (!s.empty()) s += ", ";
    s += "'";
    s += r->name ? r->name : "";
    s += "'";
  }
  if (s.size() >= kNameListBytes) s.resize(kNameListBytes - 1);
  return s;
}

// Sends text through the restore callback as a message (kind 88).
void reportText(RestorePrivObject_t* obj, char* text) {
  if (!text) return;
  if (obj->cbData) obj->cbData->statusText = text;
  (void)rpCallBack(obj, kCbMessage, 0);
  if (obj->cbData) obj->cbData->statusText = nullptr;
}

// Catalogue message msg with one text argument, sent as a message.
void reportMessage(RestorePrivObject_t* obj, unsigned msg, const char* arg) {
  char* text = nullptr;
  nlMessage(&text, msg, arg);
  reportText(obj, text);
  if (text) ZORFREE(text);
}


// The request's source as one name, for traces and messages.
std::string sourceName(const RestoreSpec_t* req) {
  const fileSpec_t* f = req ? req->srcFileSpec : nullptr;
  if (!f) return req && req->name ? req->name : "";
  return std::string(f->fs ? f->fs : "") + (f->hl ? f->hl : "") + (f->ll ? f->ll : "");
}

constexpr uint32_t kVssXmlObjects = 0x8000000;
constexpr uint8_t kRestoreMethodServer = 2;
constexpr unsigned kMsgWriterRestoreFailed = 7709;
constexpr int kRebootNotice = 956;
constexpr uint32_t kSysObjNeedsNotice = 32;
constexpr int32_t kNoNoticeFlags = RS_FLAG_NO_REBOOT_A | RS_FLAG_NO_REBOOT_B | RS_FLAG_NO_REBOOT_C;

// A request restored as an image of the file-system writer from the server.
bool isWriterImageRequest(const RestoreSpec_t* req) {
  return req->objType != kVssXmlObjects && req->backupDest == kRestoreMethodServer && rpIsFsWriterSource(req);
}

// A step's result, the step run under the session's lock.
template <typename Step>
int underSessLock(Sess_o* sess, Step step) {
  SessLockGuard hold(sess);
  return step();
}

}  // namespace

// A request's failure: message msgNum naming the request, logged and sent, then the
// failure of the request's source with the code.
void rpReportRequestFailure(RestorePrivObject_t* obj, RestoreSpec_t* req, unsigned msgNum, const char* name, int rc) {
  char* text = nullptr;
  nlLogMessage(&text, msgNum, name);
  reportText(obj, text);
  if (text) ZORFREE(text);
  rCallBackData* d = obj->cbData;
  const fileSpec_t* src = req->srcFileSpec;
  if (d && src) {
    d->srcFs = d->destFs = src->fs;
    d->srcHl = d->destHl = src->hl;
    d->srcLl = d->destLl = src->ll;
  }
  (void)rpCallBack(obj, RESTCB_FAILED, rc);
  if (d) d->srcFs = d->destFs = d->srcHl = d->destHl = d->srcLl = d->destLl = nullptr;
}

// ---- Request lists ----------------------------------------------------------------------

int ZccRestoreReqList::init() {
  for (LinkedList_t*& l : lists_) {
    l = new_LinkedList(nullptr, 0);
    if (!l) {
      ReleaseResources();
      return RC_NO_MEMORY;
    }
  }
  return 0;
}

void ZccRestoreReqList::ReleaseResources() {
  for (LinkedList_t*& l : lists_) {
    delete_LinkedList(l);
    l = nullptr;
  }
  (void)flag_;
}

int ZccRestoreReqList::GetRequestList(REQUEST_LIST_TYPE kind, LinkedList_t** list) {
  *list = nullptr;
  if (kind < 0 || kind >= REQLIST_KINDS || !lists_[kind]) return RC_UNEXPECTED;
  *list = lists_[kind];
  return 0;
}

int ZccRestoreReqList::addRequestItem(RestoreSpec_t* req, REQUEST_LIST_TYPE kind) {
  LinkedList_t* l = nullptr;
  int rc = GetRequestList(kind, &l);
  if (rc != 0) return rc;
  return l->llInsertAtBottom(l, req) ? 0 : RC_NO_MEMORY;
}

RestoreSpec_t* ZccRestoreReqList::getRequestItem(unsigned index, REQUEST_LIST_TYPE kind) {
  LinkedList_t* l = nullptr;
  if (GetRequestList(kind, &l) != 0) return nullptr;
  llNode_t* n = l->llGetItemAt(l, index);
  return n ? static_cast<RestoreSpec_t*>(l->llGetData(l, n)) : nullptr;
}

void ZccRestoreReqList::removeRequestItem(RestoreSpec_t* req, REQUEST_LIST_TYPE kind) {
  LinkedList_t* l = nullptr;
  if (GetRequestList(kind, &l) != 0) return;
  for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n))
    if (l->llGetData(l, n) == req) {
      l->llDeleteItem(l, n);
      return;
    }
}

unsigned ZccRestoreReqList::getNumRequestItems(REQUEST_LIST_TYPE kind) {
  LinkedList_t* l = nullptr;
  return GetRequestList(kind, &l) == 0 ? l->llGetNumItems(l) : 0;
}

int ProcessSysObjRequest(ZccRestoreController* ctl, ZccRestoreReqList* list, REQUEST_LIST_TYPE kind,
                         RestorePrivObject_t* obj, RestoreSpec_t* req) {
  if (!list) return 0;
  const rpRoadFuncs_t* road = rpRoads();
  const unsigned n = list->getNumRequestItems(kind);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessSysObjRequest: %u requests (asked by %p)\n", n,
           static_cast<void*>(req));
  RestoreSpec_t* last = nullptr;
  for (unsigned i = 0; i < n; ++i) {
    RestoreSpec_t* r = list->getRequestItem(i, kind);
    if (!r) continue;
    last = r;
    fileSpec_t* own = r->srcFileSpec;
    if (r->altSrcFileSpec) r->srcFileSpec = r->altSrcFileSpec;
    fileSpec_t* used = r->srcFileSpec;
    const int rc = road->preRestoreProcessing(obj, r);
    r->srcFileSpec = own;
    if (rc != 0) {
      const std::string name = used ? std::string(used->fs ? used->fs : "") + (used->hl ? used->hl : "") +
                                          (used->ll ? used->ll : "")
                                    : std::string(r->name ? r->name : "");
      if (ctl) ctl->setRetCode(rc);
      char text[1400];
      snprintf(text, sizeof text, "Restoring system object '%s' failed with rc=%d. Processing stop.\n", name.c_str(),
               rc);
      LogMsg(text);
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s", text);
      return rc;
    }
  }
  return last ? road->doIt(obj, last) : 0;
}

int SetNameLimits(Sess_o* sess, RestoreSpec_t* req) {
  if (!sess || !req || !req->nameLimits) return 0;
  auto* so = dynamic_cast<SessionObject*>(sess);
  if (sess->sessTestFuncMap(SESS_FUNC_LONG_NAMES)) {
    req->nameLimits->maxHl = 512;
    const bool longer = sess->sessTestFuncMap(SESS_FUNC_LONGER_PATHS) && so && so->sessTestClientFuncMap(SESS_CLIENT_FUNC_LONG_NAMES) &&
                        req->func != func_Retrieve && req->func != func_ArchiveDelete && !TEST_DISABLE_LONG_NAME.on;
    req->nameLimits->maxLl = longer ? 6000 : 1024;
  } else {
    req->nameLimits->maxHl = 256;
    req->nameLimits->maxLl = 1024;
  }
  return 0;
}

// ---- Consumer ---------------------------------------------------------------------------

class ZccRestoreConsumer {
 public:
  explicit ZccRestoreConsumer(restThreadArgs_t* a)
      : controller(a->controller), threads(a->threads), sess(a->shareSess), mainSess(a->mainSess),
        cloneData(a->cloneData), conQueue(a->conQueue), journal(a->journal) {}
  virtual ~ZccRestoreConsumer();
  // Creates the consumer and runs it; 102 (and an abort) when it cannot be created.
  static int DoThread(restThreadArgs_t* args);
  int Run(restThreadArgs_t* args);
  // The thread-manager clean-up: deletes the consumer, then counts its thread as ended.
  static void Cleanup(void* consumer);
  int HandleQueue();
  int SetupSession();
  int SetupRestObj();
  int ProcessRequest(RestorePrivObject_t* obj, RestoreSpec_t* req, int bEndRequest, int finishRc, int count);
  int HandleEndRequest(RestorePrivObject_t* obj, RestoreSpec_t* req, int rc, int bEndRequest);
  int SignalEndRequest(RestorePrivObject_t* obj, RestoreSpec_t* req, int rc);
  int CopyRestSpec(RestoreSpec_t* copy, RestoreSpec_t* req);
  int DoFileCopies(RestorePrivObject_t* obj, int count);
  // The collected system-object requests of the current kind (::ProcessSysObjRequest).
  int ProcessSysObjRequest(RestorePrivObject_t* obj, RestoreSpec_t* req) {
    return ::ProcessSysObjRequest(controller, reqList, listType, obj, req);
  }
  int RestoreCollectedSet(RestorePrivObject_t* obj, RestoreSpec_t* req, bool onServer);
  // The collected requests of the current kind; req alone when none is collected.
  std::vector<RestoreSpec_t*> Collected(RestoreSpec_t* req);
  int RestoreWriterImages(RestorePrivObject_t* obj, RestoreSpec_t* req);
  void DeriveNotices(RestorePrivObject_t* obj, RestoreSpec_t* req);

  ZccRestoreController* controller;
  Thread_o* threads;
  Sess_o* sess;
  Sess_o* mainSess;
  sessCloneData* cloneData;
  fifoObject* conQueue;
  ZccTaskletStatus* tasklet = nullptr;
  ZccRestoreReqList* reqList = nullptr;
  Comm_p* journal;
  RestorePrivObject_t* restObj = nullptr;
  keyRingObject* keyRing = nullptr;  // this thread's own walk of the key ring
  int ownsSession = 0;             // 1: a reference released at the end; 2: a session of its own
  rpType_t rpType = 0;
  REQUEST_LIST_TYPE listType = REQLIST_FILES;
  RestoreSpec_t* copy = nullptr;
  bool counted = false;
};

ZccRestoreConsumer::~ZccRestoreConsumer() {
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "~ZccRestoreConsumer: bCleanSession == %s\n",
           ownsSession ? "bTrue" : "bFalse");
  if (copy) delete_RestoreSpec(copy);
  if (restObj) delete_RestoreObj(restObj);
  delete_keyRingObject(keyRing);
  delete reqList;
  if (ownsSession && sess) delete_SessionObject(sess);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "====> Restore Consumer Thread (%lx) destroyed\n",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  // The monitor ends once no consumer is counted and no consumer thread is left.
  if (counted) {
    NumLockGuard g(controller);
    controller->changeReturnNum(rC_NumConsumers, -1);
  }
}

int ZccRestoreConsumer::SetupSession() {
  if (controller->getVSSessP()) {
    sess = controller->getVSSessP();
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "SetupSession: Session is VirtServ Session. Setup complete.\n");
  } else if (sess) {
    auto* so = dynamic_cast<SessionObject*>(sess);
    if (!so || so->sessRequestToShare() != 0) {
      sess = nullptr;
      return -1;
    }
    ownsSession = 1;
  } else {
    // The main session's option block first: in a process with more than one block (the
    // API library, the agent) the thread's would sign the consumer on to another server,
    // and every further consumer would fail.
    clientOptions* opts = mainSess && mainSess->sessGetOptions() ? mainSess->sessGetOptions() : optGetThreadOptionP();
    Sess_o* s = new_SessionObject(opts, 1);
    if (!s) return RC_NO_MEMORY;
    if (auto* so = dynamic_cast<SessionObject*>(s); so && cloneData) so->sessCopyCloneData(cloneData);
    s->sessSetBool(kSessBoolWorker, true);
    int rc = CheckSession(s, SESS_LOAD_SESSION);
    if (rc != 0) {
      int n;
      {
        NumLockGuard g(controller);
        n = controller->changeReturnNum(rC_NumConsumers, 0);
      }
      if (n > 1) {
        sess = s;
        ownsSession = 1;
        return rc;
      }
      delete_SessionObject(s);
      auto* so = dynamic_cast<SessionObject*>(mainSess);
      if (!so || so->sessRequestToShare() != 0) return -1;
      sess = mainSess;
    } else {
      sess = s;
    }
    ownsSession = 1;
  }
  // With its progress record, which the status messages of its restores fill.
  tasklet = controller->getTaskObject()->ccAddTasklet(sess, 1);
  return tasklet ? 0 : RC_NO_MEMORY;
}

int ZccRestoreConsumer::SetupRestObj() {
  restObj = new_RestoreObj(sess, rpType, ZccTaskletStatus::ccRestStatusCallbackInterface, tasklet);
  if (!restObj) return RC_NO_MEMORY;
  controller->equipRestoreObj(restObj);
  // A key-ring handle serves one thread: each consumer walks the ring with a copy
  // made for its session.
  if (keyRingObject* shared = restObj->keyRing) {
    keyRing = shared->keyDupKeyObject(shared, sess);
    if (!keyRing) return RC_NO_MEMORY;
    rmSetKeyRingObj(restObj, keyRing);
  }
  return 0;
}

int ZccRestoreConsumer::CopyRestSpec(RestoreSpec_t* c, RestoreSpec_t* req) { return copySpecInPool(c, req); }

int ZccRestoreConsumer::SignalEndRequest(RestorePrivObject_t* obj, RestoreSpec_t* req, int rc) {
  if (!obj->monQueue) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "SignalEndRequest: Restore Error: rObjP->restMonQueueP == NULL.\n");
    LogMsg("SignalEndRequest: Restore Error: rObjP->restMonQueueP == NULL.\n");
    return RC_NO_MEMORY;
  }
  restMonQData_t* m = newMonEntry(obj, req);
  if (!m) return RC_NO_MEMORY;
  m->rc = rc;
  m->bEndRequest = 1;
  const int qrc = obj->monQueue->fifoQinsert(m);
  if (qrc == 0) controller->postEvent();
  else deleteMonEntry(m);
  return qrc;
}

int ZccRestoreConsumer::HandleEndRequest(RestorePrivObject_t* obj, RestoreSpec_t* req, int rc, int bEndRequest) {
  if (!obj || !req || bEndRequest == 1) return 0;
  if (req->mountedVols) {
    // No volume is mounted on this platform: the list is only let go.
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Dismount volumes %s", req->mountedVols);
    free(req->mountedVols);
    req->mountedVols = nullptr;
  }
  if (listType == REQLIST_IMAGES || listType == REQLIST_BACKUPSETS || listType == REQLIST_SYSOBJECTS ||
      listType == REQLIST_NAS || listType == REQLIST_DIRSERVICE) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleEndRequest: Not sending end signal.\n");
    return 0;
  }
  if (req->noQuery) {
    if (req->serverFsTable && req->tocSetToken) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleEndRequest: noQryRestore for backupsets.\n");
      return 0;
    }
    return SignalEndRequest(obj, req, rc);
  }
  // A classic expire or group delete is handed over by its front end and ends here; a
  // private copy is the consumer's own to free.
  if ((req->func == func_Backup_Expire || req->func == func_GroupDelete) && req != copy) {
    if (reqList) reqList->removeRequestItem(req, listType);
    delete_RestoreSpec(req);
  }
  return 0;
}

int ZccRestoreConsumer::ProcessRequest(RestorePrivObject_t* obj, RestoreSpec_t* req, int bEndRequest, int finishRc,
                                       int count) {
  const rpRoadFuncs_t* road = rpRoads();
  switch (req->func) {
    case func_Restore: case func_Retrieve: case func_SystemObjectRestore: case func_Kind7: case func_DirServiceRestore: {
      if (req->noQuery) {
        if (bEndRequest == 1) {
          int rc = CheckSession(sess, SESS_LOAD_SESSION);
          if (rc != 0) {
            TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                     "Not calling nqrNotifyEndofNoQryRestore from ProcessRequest because rc from CheckSession is "
                     "%d\n",
                     rc);
            return rc;
          }
          return road->notifyEndOfNoQryRestore(obj, req, finishRc, 1);
        }
        if (req->serverFsTable && req->tocSetToken) {
          return RestoreCollectedSet(obj, req, true);
        }
        return road->noQryRestore(obj, req);
      }
      const bool copyBack = req->backupDest == kCopyMethodLocal || req->backupDest == kCopyMethodBoth;
      int rc;
      if (copyBack)
        rc = DoFileCopies(obj, count);
      else if (isWriterImageRequest(req))
        rc = RestoreWriterImages(obj, req);
      else
        rc = req->objectsFound || count >= 2 ? road->doIt(obj, req) : 2;
      if (rc == 0) {
        DeriveNotices(obj, req);
        controller->setRebootMsg(rmGetRebootMsg(obj));
        controller->setRestartMsg(rmGetReStartMsg(obj));
      }
      if (req->backupDest == kCopyMethodLocal) {
        (void)rpCallBack(obj, RESTCB_FINISHED, rc);
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, " Restore Processing finished.\n");
      }
      return rc;
    }
    case func_ArchiveDelete: case func_BackupDelete: {
      if (obj->restListCount == 0) return RP_NOTHING_LISTED;
      const bool archive = req->func == func_ArchiveDelete;
      if (req->confirm) {
        const int answer = confirmListed(obj, req, archive ? RESTCB_ARCHIVE_DELETE_CONFIRM : RESTCB_BACKUP_DELETE_CONFIRM);
        if (answer != 0) return answer;
      }
      if (archive) return rpDoArDel(obj, req);
      req->journal = journal;
      return rpDoBackDel(obj, req);
    }
    case func_ImageRestore: {
      // A failed image is the run's code; the consumer goes on with its next request.
      int rc = CheckSession(sess, SESS_LOAD_SESSION);
      if (rc == 0) rc = DoImageRestore(obj, req);
      if (rc == 0) rc = FinishImageRestore(obj);
      if (rc != 0) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                 "Image restore failed for %s with rc %d. Resetting rc so any other requests can continue.\n",
                 sourceName(req).c_str(), rc);
        controller->setRetCode(rc);
      }
      return 0;
    }
    case func_BackupSetRestore: {
      return RestoreCollectedSet(obj, req, false);
    }
    case func_Backup_Expire:
      if (req->srcFileSpec && req->srcFileSpec->literalNames && !TEST_EXPIREFILELISTONEFILETXN.on)
        return rpDoBackExpireFileList(obj, req);
      return rpDoBackExpire(obj, req);
    case func_NasRestore: case func_NasRestore2: return DoNasRestore(obj, req);
    case func_MailDbRestore: {
      // Every collected request in turn; the last result counts.
      const unsigned n = reqList->getNumRequestItems(listType);
      if (n == 0) return DoVrnRestore(obj, req);
      int rc = 0;
      for (unsigned i = 0; i < n; ++i)
        if (RestoreSpec_t* r = reqList->getRequestItem(i, listType)) rc = DoVrnRestore(obj, r);
      return rc;
    }
    case func_VMRestore: case func_VMRestore2: return DoVMRestore(obj, req);
    case func_VAppRestore: return DoVAPPRestore(obj, req);
    case func_GroupDelete: return rpDoDeleteGroup(obj, req);
    case func_RetentionEvent: return obj->restListCount ? rpDoRetentionEvent(obj, req) : RP_NOTHING_LISTED;
    case func_ImageDelete: {
      // Every request's images are listed, then deleted; the first failure is the code (a sum
      // names none).  Asked before the listing, the confirmation would see no image: 2.
      int rc = 0;
      for (RestoreSpec_t* r : Collected(req)) {
        const int one = DoImageDelete(obj, r);
        if (one != 0 && rc == 0) rc = one;
      }
      if (rc != 0) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Image restore failed for %s with rc %d.\n",
                 sourceName(req).c_str(), rc);
        controller->setRetCode(rc);
        return rc;
      }
      if (obj->restListCount == 0) return RP_NOTHING_LISTED;
      if (req->confirm) {
        const int answer = confirmListed(obj, req, RESTCB_IMAGE_DELETE_CONFIRM);
        if (answer != 0) return answer;
      }
      req->journal = journal;
      return rpDoBackDel(obj, req);
    }
    case func_DirServiceDeletedRestore: case func_DirServiceRestore2:
      if (obj->cbData && obj->globalData) obj->cbData->replaceAnswer = obj->globalData->replaceMode;
      return 0;
    default: return RC_UNEXPECTED;
  }
}

// The collected requests restored by copying back from snapshot volumes: those marked
// for it are copied, each failure reported with the request's name.  0, or the first
// failure (101 ends the copies).
// A backup set restored by the object no-query road: every collected request of the
// kind goes out, the last marked so (the last send's code stands), then the set comes
// back and the system objects' post-processing runs.  A set on the server is read
// through req's token with restore path 7 on every request; otherwise each request
// names its own token, and with none collected req itself goes out.
int ZccRestoreConsumer::RestoreCollectedSet(RestorePrivObject_t* obj, RestoreSpec_t* req, bool onServer) {
  const unsigned n = reqList->getNumRequestItems(listType);
  int rc = 0;
  if (n == 0 && !onServer) rc = nqrSendObjectNQRRequest(obj, req, 1, req->serverFsTable ? req->tocSetToken : 0);
  for (unsigned i = 0; i < n; ++i) {
    RestoreSpec_t* r = reqList->getRequestItem(i, listType);
    if (!r) continue;
    if (onServer) r->restorePath = 7;
    const uint32_t token = onServer ? req->tocSetToken : (r->serverFsTable ? r->tocSetToken : 0);
    rc = nqrSendObjectNQRRequest(obj, r, i + 1 == n ? 1 : 0, token);
  }
  if (rc == 0) rc = nqrPerformObjectNQR(obj, req);
  if (rc == 0 && obj->sysObjList) rc = obj->sysObjList->postProcess(obj);
  // No system-state snapshot is held here (the host has no snapshot writers).
  nqrEndSubFileList(obj);
  controller->setRebootMsg(rmGetRebootMsg(obj));
  controller->setRestartMsg(rmGetReStartMsg(obj));
  return rc;
}

std::vector<RestoreSpec_t*> ZccRestoreConsumer::Collected(RestoreSpec_t* req) {
  std::vector<RestoreSpec_t*> all;
  const unsigned n = reqList->getNumRequestItems(listType);
  for (unsigned i = 0; i < n; ++i)
    if (RestoreSpec_t* r = reqList->getRequestItem(i, listType)) all.push_back(r);
  if (all.empty() && req) all.push_back(req);
  return all;
}

// The writer's images, one per collected request of the writer, each on a session
// signed on again; a failed one is the run's code, reported by name, and the next follows.
int ZccRestoreConsumer::RestoreWriterImages(RestorePrivObject_t* obj, RestoreSpec_t* req) {
  const unsigned n = reqList->getNumRequestItems(listType);
  if (n == 0) return 0;
  sess->sessClose();
  psThreadDelay(1000);
  for (RestoreSpec_t* r : Collected(req)) {
    if (!isWriterImageRequest(r)) continue;
    int rc = CheckSession(sess, SESS_LOAD_SESSION);
    if (rc == 0) rc = DoImageRestore(obj, r);
    if (rc == 0) rc = FinishImageRestore(obj);
    if (rc == 0) continue;
    const std::string name = r->name ? r->name : sourceName(r);
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
             "Image restore failed for %s with rc %d. Resetting rc so any other requests can continue.\n",
             name.c_str(), rc);
    controller->setRetCode(rc);
    rpReportRequestFailure(obj, r, kMsgWriterRestoreFailed, name.c_str(), rc);
  }
  return 0;
}

// The reboot and restart notices of the collected requests that ask for them.
void ZccRestoreConsumer::DeriveNotices(RestorePrivObject_t* obj, RestoreSpec_t* req) {
  for (RestoreSpec_t* r : Collected(req)) {
    // A system object's source is the operand that names it.
    const bool systemOperand = r->srcFileSpec && r->srcFileSpec->isSystemObject;
    if ((r->restFlags & kNoNoticeFlags) || !(systemOperand || r->objType == kSysObjNeedsNotice)) continue;
    if (r->objType == kSysObjNeedsNotice && r->srcFileSpec) r->srcFileSpec->systemObjectType = kSysObjNeedsNotice;
    SetRebootMsg(obj, r, kRebootNotice);
    SetRestartMsg(obj, r);
  }
}

int ZccRestoreConsumer::DoFileCopies(RestorePrivObject_t* obj, int count) {
  std::vector<RestoreSpec_t*> marked, unmarked;
  for (int i = 0; i < count; ++i) {
    RestoreSpec_t* r = reqList->getRequestItem(static_cast<unsigned>(i), listType);
    if (r) (r->copyFromSnapshot ? marked : unmarked).push_back(r);
  }
  if (marked.empty() && unmarked.empty()) return 0;
  if (controller->sysStatePhase.load() == 2) reportMessage(obj, kMsgNotCopying, quotedNames(unmarked).c_str());
  reportMessage(obj, kMsgCopying, quotedNames(marked).c_str());
  int result = 0;
  for (RestoreSpec_t* r : marked) {
    const int rc = rpDoFileCopy(obj, r);
    if (rc == 0) continue;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "DoFileCopies: rpDoFileCopy for '%s' failed with rc %d\n",
             r->name ? r->name : "", rc);
    rpReportRequestFailure(obj, r, kMsgCopyFailed, r->name ? r->name : "", rc);
    if (result == 0) result = rc;
  }
  return result;
}

int ZccRestoreConsumer::HandleQueue() {
  int count = 0;
  bool first = true;
  for (;;) {
    {
      NumLockGuard g(controller);
      controller->changeReturnNum(rC_NumWaiting, 1);
    }
    void* p = nullptr;
    int qrc = conQueue->fifoQget(&p);
    {
      NumLockGuard g(controller);
      controller->changeReturnNum(rC_NumWaiting, -1);
    }
    if (qrc != 0) return qrc;
    if (p == REST_DEATH_TOKEN) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "HandleQueue: Consumer (%p) recvd DEATHTOKEN - thrd signaled to shutdown.\n",
               static_cast<void*>(this));
      return 0;
    }
    auto* e = static_cast<restConQData_t*>(p);
    if (!e) continue;
    RestoreSpec_t* req = e->req;
    int rc = 0;
    if (req && e->bCopySpec == 1) {
      if (copy) delete_RestoreSpec(copy);
      copy = new_RestoreSpec(req->poolHandle);
      rc = copy ? CopyRestSpec(copy, req) : RC_NO_MEMORY;
      if (rc == 0) {
        copy->copyFlag = 1;
        copy->processLAN = 0;
        req = copy;
      }
    }
    rpType = e->rpType;
    const bool add = req != nullptr;
    if (req) listType = e->listType;
    if (rc == 0 && first) {
      rc = SetupSession();
      first = false;
    }
    if (rc == 0 && !restObj) rc = SetupRestObj();
    if (rc == 0 && req) rc = SetNameLimits(sess, req);
    if (rc == 0 && add) {
      req->journal = journal;
      rc = underSessLock(sess, [&] { return rpRoads()->setupRestSpec(restObj, req); });
      if (rc == 0) rc = reqList->addRequestItem(req, listType);
      // A writer's image comes whole from the server: it has no list to build.
      if (rc == 0 && (listType == REQLIST_FILES || listType == REQLIST_SYSOBJECTS || listType == REQLIST_FUNC7) &&
          !isWriterImageRequest(req)) {
        rc = underSessLock(sess, [&] { return rpRoads()->preRestoreProcessing(restObj, req); });
      } else if (rc == 0 && listType == REQLIST_DIRSERVICE) {
        rc = underSessLock(sess, [&] {
          return rpAdd(restObj, req, 0, nullptr, nullptr, req->srcFileSpec ? req->srcFileSpec->ll : nullptr, nullptr, 0,
                       0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        });
      }
      if (rc == 0) ++count;
    }
    if (rc != 0) {
      HandleEndRequest(restObj, req, RC_NO_MEMORY, e->bEndRequest);
      free(e);
      controller->setRetCode(rc);
      controller->abortProcessing();
      return rc;
    }
    // The last request of the kind, or a done token after at least one request.
    RestoreSpec_t* last = req ? req : (count > 0 ? reqList->getRequestItem(count - 1, listType) : nullptr);
    if (e->bDone != 1 || !last) {
      free(e);
      continue;
    }
    uint8_t phase = 1;
    controller->sysStatePhase.compare_exchange_strong(phase, 2);
    {
      SessLockGuard hold(sess);
      rc = ProcessRequest(restObj, last, e->bEndRequest, e->finishRc, count);
      if (last->noQuery && rc == kNoQueryAsSuccess) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleQueue: changing rc from %d to RC_OK\n", rc);
        rc = 0;
      }
      HandleEndRequest(restObj, last, rc, e->bEndRequest);
    }
    free(e);
    if (rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleQueue: Leaving Consumer with rc: %d\n", rc);
      controller->setRetCode(rc);
      controller->abortProcessing();
      return rc;
    }
  }
}

int ZccRestoreConsumer::Run(restThreadArgs_t* a) {
  if (threads && threads->thrdRegisterCleanUp)
    threads->thrdRegisterCleanUp(threads, callRestoreConsumerCleanup, this);
  {
    NumLockGuard g(controller);
    controller->changeReturnNum(rC_NumConsumers, 1);
  }
  counted = true;
  controller->boolRequest(rC_SetConsumerStarted);
  reqList = new (std::nothrow) ZccRestoreReqList;
  int rc = reqList ? reqList->init() : RC_NO_MEMORY;
  free(a);
  if (rc != 0) {
    controller->abortProcessing();
    controller->setRetCode(rc);
    return rc;
  }
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Run: Consumer (%p) started: going to listen to queue.\n",
           static_cast<void*>(this));
  rc = HandleQueue();
  if (tasklet) controller->getTaskObject()->ccDeleteTasklet(tasklet);
  tasklet = nullptr;
  return rc;
}

int ZccRestoreConsumer::DoThread(restThreadArgs_t* a) {
  auto* c = new (std::nothrow) ZccRestoreConsumer(a);
  if (!c) {
    ZccRestoreController* ctl = a->controller;
    free(a);
    ctl->abortProcessing();
    ctl->consumerThreadEnded(true);
    return RC_NO_MEMORY;
  }
  const bool managed = c->threads && c->threads->thrdRegisterCleanUp;
  const int rc = c->Run(a);
  // No manager to run the clean-up: the thread does it itself.
  if (!managed) Cleanup(c);
  return rc;
}

void ZccRestoreConsumer::Cleanup(void* consumer) {
  auto* c = static_cast<ZccRestoreConsumer*>(consumer);
  ZccRestoreController* ctl = c->controller;
  delete c;
  ctl->consumerThreadEnded(true);
}

int callStartRestoreConsumer(void* p) { return ZccRestoreConsumer::DoThread(static_cast<restThreadArgs_t*>(p)); }

void callRestoreConsumerCleanup(void* consumer) { ZccRestoreConsumer::Cleanup(consumer); }
