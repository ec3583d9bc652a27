// The restore controller and its monitor thread.
//
// The monitor is the last thread of a run to touch the controller: its end (monitorEnded)
// sets the caller's finished flag, and the destructor frees nothing before it has seen
// that end, so nothing is freed while the monitor or a consumer it waits for still runs.
#include "common/ba/restore/restcntl.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusOutput.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/restore/sysobjlist.h"
#include "common/cu/snaplist.h"
#include "common/ut/llist.h"
#include "common/com/sessattr.h"
#include "common/dc/dcreslst.h"
#include "common/com/ctl/keyring.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/fsprep.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/thrd/anchor.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/thrd/thrmgr.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/listclass.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr int kSessU16SessionLimit = 65;

// A consumer-queue entry: null when it cannot be allocated.
restConQData_t* newConEntry(REQUEST_LIST_TYPE type, rpType_t rpType, RestoreSpec_t* req, int bDone) {
  auto* e = static_cast<restConQData_t*>(calloc(1, sizeof(restConQData_t)));
  if (!e) return nullptr;
  e->listType = type;
  e->rpType = rpType;
  e->req = req;
  e->bDone = bDone;
  return e;
}

}  // namespace

// ---- Monitor ------------------------------------------------------------------------

restMonQData_t* newMonEntry(RestorePrivObject_t* obj, RestoreSpec_t* req) {
  auto* m = static_cast<restMonQData_t*>(calloc(1, sizeof(restMonQData_t)));
  if (!m) return nullptr;
  m->restObj = obj;
  m->rpType = obj ? obj->rpType : 0;
  if (req) {
    m->req = new_RestoreSpec(req->poolHandle);
    if (!m->req || copySpecInPool(m->req, req) != 0) {
      deleteMonEntry(m);
      return nullptr;
    }
  }
  return m;
}

void deleteMonEntry(restMonQData_t* m) {
  if (!m) return;
  delete_RestoreSpec(m->req);
  free(m);
}

class ZccRestoreMonitor {
 public:
  explicit ZccRestoreMonitor(restThreadArgs_t* a)
      : controller(a->controller), threads(a->threads), monQueue(a->monQueue), conQueue(a->conQueue),
        maxSessions(a->maxSessions) {}
  virtual ~ZccRestoreMonitor() {
    // No consumer is left to copy the entries' requests.
    for (RestoreSpec_t* r : sent) delete_RestoreSpec(r);
    // The list's own block goes too before the signal: the process may end right after it.
    std::vector<RestoreSpec_t*>().swap(sent);
    // A consumer that has signalled its end still runs its thread's exit clean-up (the
    // crypto library frees its per-thread state then); the caller, once woken, may end
    // the process, so it is woken once those threads are gone.
    controller->waitConsumersGone(kConsumerExitGraceMs);
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Setting isRestCFinishedP to true\n");
    controller->monitorEnded();
  }
  static constexpr unsigned kConsumerExitGraceMs = 100;
  static constexpr unsigned kMonitorPeriodMs = 1000;  // the pace of the monitor's checks
  // Creates the monitor and runs it; 102 when it cannot be created.
  static int DoThread(restThreadArgs_t* args);
  // Frees the thread record, has the thread manager delete the monitor when the thread
  // ends, then monitors.
  int Run(restThreadArgs_t* args);
  // The thread-manager clean-up: deletes the monitor, whose destructor ends the run.
  static void Cleanup(void* monitor);
  int Monitor();
  // 1 when something was queued to the consumers; a failure through rc.
  int HandleQueue(int* rc, int* secondsSinceAdd);
  int QueueEntry(int* rc, restMonQData_t* entry);

  ZccRestoreController* controller;
  Thread_o* threads;
  fifoObject* monQueue;
  fifoObject* conQueue;
  int queuedRequests = 1;          // the first consumer counts
  int needRequest = 0;
  int finishRc = 0;
  int maxSessions;
  int lanPaths = 0;
  int lanFreePaths = 0;
  int firstPathOffer = 1;
  std::vector<RestoreSpec_t*> sent;  // the taken entries' requests, which queued consumers copy
};

int ZccRestoreMonitor::QueueEntry(int* rc, restMonQData_t* m) {
  restConQData_t* e = newConEntry(GetRequestListType(m->req ? m->req->func : 0),
                                  m->rpType, m->req, 1);
  if (!e) {
    *rc = RC_NO_MEMORY;
    return 0;
  }
  e->bCopySpec = 1;
  e->bEndRequest = m->bEndRequest;
  e->finishRc = finishRc;
  conQueue->fifoQinsert(e);
  conQueue->fifoQpostConsumer();
  return 1;
}

int ZccRestoreMonitor::HandleQueue(int* rc, int* secondsSinceAdd) {
  *rc = 0;
  const int delay = TEST_RESTORESESSDELAY.on ? TEST_RESTORESESSDELAY.value : 0;
  if (monQueue->fifoQreturnNumEntries() == 0) return 0;
  void* p = nullptr;
  int qrc = monQueue->fifoQget(&p);
  if (qrc != 0) {
    *rc = qrc;
    return 0;
  }
  auto* m = static_cast<restMonQData_t*>(p);
  if (!m) return 0;
  int consumers;
  {
    NumLockGuard g(controller);
    consumers = controller->changeReturnNum(rC_NumConsumers, 0);
  }
  lanPaths += m->lanPaths;
  lanFreePaths += m->lanFreePaths;
  int queued = 0;
  if (m->bEndRequest) {
    --queuedRequests;
    if (m->req && m->req->noQuery) needRequest = 1;
    if (finishRc < 1 && m->rc < 0) firstPathOffer = 1;
    finishRc = controller->getRetCode();
    if (needRequest && queuedRequests <= 0) {
      if (consumers <= 0) controller->newCPRequest(rC_NewConsumer);
      queued = QueueEntry(rc, m);
    }
  } else if (firstPathOffer) {
    if (m->bLanFree) {
      // Queued once the same way as a later offer, with one more session allowed.
      int wait = delay - *secondsSinceAdd;
      if (wait <= 0) wait = delay;
      if (wait > 0) psThreadDelay(static_cast<unsigned>(wait) * 1000);
      controller->newCPRequest(rC_NewConsumer);
      queued = QueueEntry(rc, m);
      ++queuedRequests;
      *secondsSinceAdd = 0;
      if (lanFreePaths > 0) --lanFreePaths;
      else if (lanPaths > 0) --lanPaths;
      ++maxSessions;
    } else {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "ZccRestoreMonitor::HandleQueue: Not queueing this RestObjectInfo verb because it's the first one "
               "we've received\n");
    }
    firstPathOffer = 0;
  } else if (consumers < 0 || queuedRequests >= maxSessions) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleQueue: NOT adding RestObjInfo Spec into ConQueue:\n");
  } else {
    while ((lanPaths > 0 || lanFreePaths > 0) && queuedRequests < maxSessions) {
      int wait = delay - *secondsSinceAdd;
      if (wait <= 0) wait = delay;
      if (wait > 0) psThreadDelay(static_cast<unsigned>(wait) * 1000);
      controller->newCPRequest(rC_NewConsumer);
      queued |= QueueEntry(rc, m);
      ++queuedRequests;
      *secondsSinceAdd = 0;
      if (lanFreePaths > 0) --lanFreePaths;
      else --lanPaths;
    }
  }
  if (m->req) sent.push_back(m->req);
  free(m);
  return queued;
}

int ZccRestoreMonitor::Monitor() {
  // Checked once a second until the first consumer runs or the restore is aborted.
  while (!controller->boolRequest(rC_ConsumerStarted) && !controller->boolRequest(rC_Abort))
    psThreadDelay(kMonitorPeriodMs);
  controller->boolRequest(rC_SetMonitorStarted);
  int seconds = 0;  // since a consumer was last added
  for (;;) {
    psThreadDelay(kMonitorPeriodMs);
    int rc = 0;
    const int queued = HandleQueue(&rc, &seconds);
    if (rc != 0) {
      controller->setRetCode(rc);
      controller->abortProcessing();
    }
    if (!queued) {
      int waiting, consumers;
      {
        NumLockGuard g(controller);
        waiting = controller->changeReturnNum(rC_NumWaiting, 0);
        consumers = controller->changeReturnNum(rC_NumConsumers, 0);
      }
      const int n = restDeathTokensDue(controller->boolRequest(rC_AllQueued) != 0, waiting,
                                       static_cast<int>(monQueue->fifoQreturnNumEntries()));
      for (int i = 0; i < n; ++i) controller->queueDeathToken(REST_DEATH_TOKEN);
      if (n > 0) {
        // Waiting consumers end on their token at once: the look below sees them gone
        // in this round rather than a second later.
        const int left = consumers - n > 0 ? consumers - n : 0;
        controller->waitConsumersLeft(left, kMonitorPeriodMs);
        NumLockGuard g(controller);
        consumers = controller->changeReturnNum(rC_NumConsumers, 0);
      }
      // A consumer thread that is starting (not counted yet) or still ending holds the
      // monitor, and so the controller, until it is gone.
      if (consumers <= 0 && controller->consumerThreads() == 0) {
        if (monQueue->fifoQreturnNumEntries() == 0 && conQueue->fifoQreturnNumEntries() == 0) {
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                   "ZccRestoreMonitor::Monitor: breaking out of monitor because no consumers left.\n");
          break;
        }
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "processing an entry on queue after all consumers are gone\n");
        if (!controller->newCPRequest(rC_NewConsumer)) {
          // No consumer can be started: the queued work cannot be done, and a monitor
          // that tried again each round would never end the restore.
          controller->setRetCode(RC_UNEXPECTED);
          controller->abortProcessing();
          void* e = nullptr;
          while (conQueue->fifoQreturnNumEntries() > 0 && conQueue->fifoQFlushing(&e) == 0)
            if (e != REST_DEATH_TOKEN) free(e);
        }
      }
    }
    ++seconds;
  }
  return 0;
}

int ZccRestoreMonitor::DoThread(restThreadArgs_t* a) {
  auto* m = new (std::nothrow) ZccRestoreMonitor(a);
  if (m) return m->Run(a);
  // Without its object the monitor still runs from the stack: a monitor that never ran
  // would never set the finished flag, and the caller's wait for it would never end.
  ZccRestoreMonitor local(a);
  free(a);
  local.Monitor();
  return RC_NO_MEMORY;
}

int ZccRestoreMonitor::Run(restThreadArgs_t* a) {
  free(a);
  if (threads && threads->thrdRegisterCleanUp) {
    threads->thrdRegisterCleanUp(threads, callRestoreMonitorCleanup, this);
    return Monitor();
  }
  // No manager to run the clean-up: the thread does it itself.
  const int rc = Monitor();
  Cleanup(this);
  return rc;
}

void ZccRestoreMonitor::Cleanup(void* monitor) { delete static_cast<ZccRestoreMonitor*>(monitor); }

int callStartRestoreMonitor(void* p) { return ZccRestoreMonitor::DoThread(static_cast<restThreadArgs_t*>(p)); }

void callRestoreMonitorCleanup(void* monitor) { ZccRestoreMonitor::Cleanup(monitor); }

int restDeathTokensDue(bool allQueued, int waiting, int monitorEntries) {
  return allQueued && waiting > 0 && monitorEntries == 0 ? waiting : 0;
}

// ---- Controller -----------------------------------------------------------------------

ZccRestoreController::ZccRestoreController()
    : volumeMutex_(pkCreateMutex()), endLock_(pkCreateMutex()), eventLock_(pkCreateMutex()) {}

void ZccRestoreController::monitorEnded() {
  MutexDescGuard g(endLock_);
  if (finishedP_) __atomic_store_n(finishedP_, 1, __ATOMIC_SEQ_CST);
  monitorGone_ = true;
  // The caller's message loop sees the finished flag now, not at its next timeout.
  if (taskStatus_) taskStatus_->ccPostMessage();
  // The controller may go as soon as the guard lets go of the lock: nothing after it.
}

void ZccRestoreController::postEvent() {
  {
    MutexDescGuard g(eventLock_);
    ++events_;
  }
  eventCond_.notify_all();
}

uint64_t ZccRestoreController::eventCount() {
  MutexDescGuard g(eventLock_);
  return events_;
}

bool ZccRestoreController::waitEvent(uint64_t seen, unsigned ms) {
  MutexDescGuard g(eventLock_);
  return eventCond_.wait_for(g, std::chrono::milliseconds(ms), [&] { return events_ != seen; });
}

ZccRestoreController::~ZccRestoreController() {
  if (monitorStarted_.load() || consumerStarted_.load() || initDone_) {
    bool finished = finishedP_ && __atomic_load_n(finishedP_, __ATOMIC_SEQ_CST) != 0;
    if (!finished && conQueue_) {
      allQueued_.store(1);
      int n;
      {
        NumLockGuard g(this);
        n = numConsumers_;
      }
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Placing death token on Consumer Q.\n");
      for (int i = 0; i < n; ++i) conQueue_->fifoQpush(REST_DEATH_TOKEN, 1);
      conQueue_->fifoQpostConsumer();
      psThreadDelay(2000);
    }
  }
  // Checked once a second, with no bound: freeing the queues and objects while the
  // monitor, or a consumer it waits for, still runs would crash them.
  while (threadsStarted_) {
    {
      MutexDescGuard g(endLock_);
      if (monitorGone_) break;
    }
    psThreadDelay(1000);
  }
  releaseResources();
  pkDestroyMutex(eventLock_);
  pkDestroyMutex(endLock_);
  pkDestroyMutex(volumeMutex_);
}

void ZccRestoreController::releaseResources() {
  if (restObj_) delete_RestoreObj(restObj_);
  restObj_ = nullptr;
  if (tasklet_ && taskStatus_) taskStatus_->ccDeleteTasklet(tasklet_);
  tasklet_ = nullptr;
  delete taskStatus_;
  taskStatus_ = nullptr;
  if (journal_) jnlClose(journal_);
  journal_ = nullptr;
  if (idObj_) delete_idObject(idObj_);
  idObj_ = nullptr;
  if (dcList_) delete_dcListObj(dcList_);
  dcList_ = nullptr;
  if (keyRing_) delete_keyRingObject(keyRing_);
  keyRing_ = nullptr;
  if (conQueue_) {
    void* e = nullptr;
    while (conQueue_->fifoQreturnNumEntries() > 0 && conQueue_->fifoQFlushing(&e) == 0)
      if (e && e != REST_DEATH_TOKEN) free(e);
    deletefifoObject(conQueue_);
  }
  conQueue_ = nullptr;
  if (monQueue_) {
    void* e = nullptr;
    while (monQueue_->fifoQreturnNumEntries() > 0 && monQueue_->fifoQFlushing(&e) == 0)
      deleteMonEntry(static_cast<restMonQData_t*>(e));
    deletefifoObject(monQueue_);
  }
  monQueue_ = nullptr;
  delete_RequestListObj(reqList_);
  reqList_ = nullptr;
  delete sysObjList_;
  sysObjList_ = nullptr;
  delete globalData_;
  globalData_ = nullptr;
  fmDeleteFileSpec(errorSpec_);
  errorSpec_ = nullptr;
  if (cloneData_) {
    sessClearCloneDataPwd(cloneData_);
    free(cloneData_);
  }
  cloneData_ = nullptr;
  if (numLock_) pkDestroyMutex(numLock_);
  numLock_ = nullptr;
  if (parentAttrMutex_) pkDestroyMutex(parentAttrMutex_);
  parentAttrMutex_ = nullptr;
  delete parentAttrList_;
  parentAttrList_ = nullptr;
  if (localFsTable_) delete_CorrCTable(localFsTable_);
  localFsTable_ = nullptr;
  if (ownsSnapList_ && snapList_) freeSnapList(snapList_, 1);
  snapList_ = nullptr;
  ownsSnapList_ = 0;
  if (volumeMutex_) {
    MutexDescGuard lock(volumeMutex_);
    if (volumes_) delete_LinkedList(volumes_);
    volumes_ = nullptr;
  }
}

namespace {

// Volume-list search: the entry of the same volume name, compared without case.
dsCompare_t SearchOnVolumeEntry(void* item, void* key) {
  const auto* a = static_cast<const snapVolEntry_t*>(item);
  const auto* b = static_cast<const snapVolEntry_t*>(key);
  return strcasecmp(a->volumeName, b->volumeName) == 0 ? DS_CMP_EQUAL : DS_CMP_GREATER;
}

}  // namespace

int ZccRestoreController::addVolumeListEntry(snapVolEntry_t* entry) {
  if (!entry) return RC_INVALID_PARM;
  MutexDescGuard lock(volumeMutex_);
  if (!volumes_ && !(volumes_ = new_LinkedList(nullptr, 0))) return RC_NO_MEMORY;
  if (volumes_->llFindItem(volumes_, entry, SearchOnVolumeEntry)) return 0;
  return volumes_->llInsertAtBottom(volumes_, entry) ? 0 : RC_NO_MEMORY;
}

size_t ZccRestoreController::volumeCount() {
  MutexDescGuard lock(volumeMutex_);
  return volumes_ ? volumes_->llGetNumItems(volumes_) : 0;
}

int ZccRestoreController::reInit(Sess_o* mainSess, Sess_o* sharedSess, Thread_o* threads, int bStartThreads,
                                 int* finishedP, cliFuncState_t func, rpType_t rpType, corrSTable_t* fsTable) {
  // Its threads still use the queues and objects a release would free.
  if (threadsStarted_) return RC_INVALID_PARM;
  int* first = initDone_ && finishedP_ ? finishedP_ : finishedP;
  releaseResources();
  initDone_ = false;
  return init(mainSess, sharedSess, threads, bStartThreads, first, func, rpType, fsTable);
}

int ZccRestoreController::init(Sess_o* mainSess, Sess_o* sharedSess, Thread_o* threads, int bStartThreads,
                               int* finishedP, cliFuncState_t func, rpType_t rpType, corrSTable_t* fsTable) {
  mainSess_ = mainSess;
  sharedSess_ = sharedSess;
  if (auto* so = dynamic_cast<SessionObject*>(mainSess)) cloneData_ = so->sessExtractCloneData();
  threads_ = threads ? threads
                     : (GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr);
  finishedP_ = finishedP ? finishedP : &ownFinished_;
  __atomic_store_n(finishedP_, 0, __ATOMIC_SEQ_CST);
  rpType_ = rpType;
  if (rpType == 0 && sharedSess && sharedSess->sessTestFuncMap(SESS_FUNC_JOURNAL)) journal_ = jnlSignon();
  clientOptions* opts = mainSess ? mainSess->sessGetOptions() : nullptr;
  if (!opts) return RC_NO_MEMORY;

  conQueue_ = newfifoObject();
  monQueue_ = newfifoObject();
  taskStatus_ = new (std::nothrow) ZccTaskStatus(mainSess, bStartThreads);
  numLock_ = pkCreateMutex();
  globalData_ = new (std::nothrow) ZccRestoreGlobalData;
  parentAttrList_ = new (std::nothrow) DFcgLinkedList(nullptr);
  parentAttrMutex_ = pkCreateMutex();
  reqList_ = new_RequestListObj();
  int krc = 0;
  keyRing_ = new_keyRingObject(mainSess, opts->encryptKey == 1 && opts->passwordAccess == 1 ? 1 : 0,
                               opts->runAsService, &krc);
  idObj_ = new_idObject();
  dcList_ = new_dcListObj();
  localFsTable_ = new_CorrCTable();
  if (!conQueue_ || !monQueue_ || !taskStatus_ || !numLock_ || !globalData_ || !parentAttrList_ ||
      !parentAttrMutex_ || !reqList_ || !keyRing_ || !idObj_ || !dcList_ || !localFsTable_ || !volumeMutex_ ||
      !endLock_ || !eventLock_) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ZccRestoreController::init: an allocation failed.\n");
    releaseResources();
    return RC_NO_MEMORY;
  }
  localFsTable_->ctGetTable(ZMNT_ALL);
  sysObjList_ = new (std::nothrow) ZccSystemObjectList;
  if (!sysObjList_ || sysObjList_->init() != 0) {
    releaseResources();
    return RC_NO_MEMORY;
  }
  const int tsRc = taskStatus_->ccInitTaskStatus(func, fsTable, nullptr);

  if (mainSess->sessTestFuncMap(SESS_FUNC_MULTI_SESSION)) {
    const int limit = mainSess->sessGetUint16(kSessU16SessionLimit);
    maxSessions_ = opts->resourceUtilization < limit ? opts->resourceUtilization : limit;
    if (maxSessions_ <= 0) maxSessions_ = 1;
  } else {
    maxSessions_ = 1;
  }
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Max number of restore sessions set to: %d\n", maxSessions_);
  initDone_ = true;

  if (bStartThreads) {
    // The task status's own code is not this mode's result: a consumer without its
    // tasklet fails the run with its own code.
    int rc = startThread(callStartRestoreMonitor, "Restore Monitor", nullptr, 0);
    if (rc != 0) return rc;
    threadsStarted_ = true;
    const unsigned long stack = TEST_THREADSTACKSIZE.on ? static_cast<unsigned long>(TEST_THREADSTACKSIZE.value) * 1024
                                                        : 0;
    rc = startConsumer("1st Restore Consumer", sharedSess_, stack);
    if (rc != 0) {
      // The monitor waits for a first consumer or an abort: without this it, and the
      // destructor's wait for it, would never end.
      abortProcessing();
      return rc;
    }
    return 0;
  }
  if (tsRc == 0) {
    assert(this->sharedSess_ != NULL);
    tasklet_ = taskStatus_->ccAddTasklet(sharedSess_, 0);
    if (!tasklet_) return RC_NO_MEMORY;
    restObj_ = new_RestoreObj(sharedSess_, rpType_, ZccTaskletStatus::ccRestStatusCallbackInterface, tasklet_);
    if (!restObj_) return RC_NO_MEMORY;
    equipRestoreObj(restObj_);
  }
  return tsRc;
}

void ZccRestoreController::equipRestoreObj(RestorePrivObject_t* o) {
  rmSetIdObj(o, idObj_);
  rmSetDcListObj(o, dcList_);
  rmSetDcSubPath(o, dcSubPath_);
  rmSetKeyRingObj(o, keyRing_);
  rmSetSystemObj(o, sysObjList_);
  rmSetParentAttr(o, parentAttrList_, parentAttrMutex_);
  rmSetMonQueue(o, monQueue_);
  rmSetRestCont(o, this);
  rmSetRestGlobalData(o, globalData_);
  rmSetReqListObj(o, reqList_);
}

int ZccRestoreController::startThread(int (*entry)(void*), const char* name, Sess_o* shareSess,
                                      unsigned long stackSize) {
  // Without a thread manager there is nothing to start the thread with.
  if (!threads_ || !threads_->thrd_BeginNamedThread) return RC_UNEXPECTED;
  auto* a = static_cast<restThreadArgs_t*>(calloc(1, sizeof(restThreadArgs_t)));
  if (!a) return RC_NO_MEMORY;
  a->controller = this;
  a->threads = threads_;
  a->mainSess = mainSess_;
  a->shareSess = shareSess;
  a->cloneData = cloneData_;
  a->conQueue = conQueue_;
  a->monQueue = monQueue_;
  a->finishedP = finishedP_;
  a->idObj = idObj_;
  a->journal = journal_;
  a->maxSessions = maxSessions_;
  const int rc = threads_->thrd_BeginNamedThread(threads_, entry, a, nullptr, name, stackSize);
  if (rc != 0) free(a);
  return rc;
}

void ZccRestoreController::Cleanup(void* controller) { delete static_cast<ZccRestoreController*>(controller); }

int ZccRestoreController::queueSpec(RestoreSpec_t* req, int bDone) {
  restConQData_t* e = newConEntry(GetRequestListType(req->func), rpType_, req, bDone);
  if (!e) return RC_NO_MEMORY;
  conQueue_->fifoQinsert(e);
  return 0;
}

int ZccRestoreController::queueDoneToken() {
  restConQData_t* e = newConEntry(REQLIST_FILES, rpType_, nullptr, 1);
  if (!e) return RC_NO_MEMORY;
  conQueue_->fifoQinsert(e);
  return 0;
}

int ZccRestoreController::queueDeathToken(void* token) {
  if (!conQueue_) return RC_NO_MEMORY;
  conQueue_->fifoQinsert(token);
  return 0;
}

int ZccRestoreController::addRequest(RestoreSpec_t* req, int bDone) {
  // Called before init there is no queue to add to.
  if (!conQueue_) return RC_NO_MEMORY;
  while (conQueue_->fifoQreturnNumEntries() >= REST_CONQ_LIMIT) {
    psThreadDelay(1000);
    if (waitTillComplete() != 0) break;
  }
  if (req) {
    fileSpec_t* s = req->srcFileSpec;
    // %lx: the whole pointer, which %x would cut to its low half.
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
             "addRequest(): Adding restoreSpecP %lx, srcFileSpec = '%s%s%s', fsID = %d, bDone = %s\n",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(req)), s && s->fs ? s->fs : "",
             s && s->hl ? s->hl : "", s && s->ll ? s->ll : "",
             s ? static_cast<int>(s->fsID) : 0, bDone ? "bTrue" : "bFalse");
    return queueSpec(req, bDone);
  }
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
           "addRequest(): Adding restoreSpecP %lx, srcFileSpec = 'NULL', fsID = N/A, bDone = %s\n",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(req)), bDone ? "bTrue" : "bFalse");
  if (bDone == 1) return queueDoneToken();
  return RC_NO_MEMORY;
}

int ZccRestoreController::waitTillComplete() {
  // Before init there is no task status to run the message loop of.
  if (!taskStatus_ || !finishedP_) return RC_UNEXPECTED;
  int rc = taskStatus_->ccMsgLoop(finishedP_, allQueued_.load());
  if (rc == RC_NO_MEMORY) return rc;
  if (__atomic_load_n(finishedP_, __ATOMIC_SEQ_CST) == 1 && allQueued_.load() == 1) {
    taskStatus_->ccFinalStats();
    return retCode_.load();
  }
  if (retCode_.load() != 0) return retCode_.load();
  return rc == RC_CONTINUE ? 0 : rc;
}

int ZccRestoreController::boolRequest(rCtype_t kind) {
  switch (kind) {
    case rC_SetConsumerStarted: consumerStarted_.store(1); postEvent(); return 1;
    case rC_ConsumerStarted: return consumerStarted_.load();
    case rC_SetMonitorStarted: monitorStarted_.store(1); return 1;
    case rC_MonitorStarted: return monitorStarted_.load();
    case rC_SetFinished:
      __atomic_store_n(finishedP_, 1, __ATOMIC_SEQ_CST);
      if (taskStatus_) taskStatus_->ccPostMessage();
      return 1;
    case rC_Finished: return finishedP_ ? __atomic_load_n(finishedP_, __ATOMIC_SEQ_CST) : 0;
    case rC_SetAbort: abort_.store(1); postEvent(); return 1;
    case rC_Abort: return abort_.load();
    case rC_SetAllQueued: allQueued_.store(1); postEvent(); return 1;
    default: return allQueued_.load();
  }
}

int ZccRestoreController::changeReturnNum(rCtype_t kind, int delta) {
  if (kind == rC_NumConsumers || kind == rC_NumWaiting) {
    int& n = kind == rC_NumConsumers ? numConsumers_ : numWaiting_;
    n += delta;
    if (delta != 0) postEvent();
    return n;
  }
  [[maybe_unused]] constexpr bool bFalse = false;
  assert(bFalse);
  return -1;
}

int ZccRestoreController::newCPRequest(rCtype_t kind) {
  if (kind != rC_NewConsumer) return 0;
  // A consumer that could not be started is not counted as one: the monitor would wait
  // for its end, and the restore would never end.
  return startConsumer("Res/Ret Consumer", nullptr, 0) == 0 ? 1 : 0;
}

int ZccRestoreController::startConsumer(const char* name, Sess_o* shareSess, unsigned long stackSize) {
  {
    MutexDescGuard g(eventLock_);
    ++consumerThreads_;
  }
  const int rc = startThread(callStartRestoreConsumer, name, shareSess, stackSize);
  if (rc != 0) consumerThreadEnded();
  return rc;
}

int ZccRestoreController::consumerThreads() {
  MutexDescGuard g(eventLock_);
  return consumerThreads_;
}

void ZccRestoreController::consumerThreadEnded(bool ownThread) {
  // All under the lock: the monitor sees the count fall only after this thread let go
  // of the controller for good.
  MutexDescGuard g(eventLock_);
  if (ownThread) endedThreads_.push_back(static_cast<long>(syscall(SYS_gettid)));
  --consumerThreads_;
  ++events_;
  eventCond_.notify_all();
}

bool ZccRestoreController::waitConsumersLeft(int left, unsigned ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const uint64_t seen = eventCount();
    int counted;
    {
      NumLockGuard g(this);
      counted = numConsumers_;
    }
    if (counted <= left && consumerThreads() <= left) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    waitEvent(seen, static_cast<unsigned>(rest) + 1);
  }
}

void ZccRestoreController::waitConsumersGone(unsigned ms) {
  std::vector<long> ids;
  {
    MutexDescGuard g(eventLock_);
    ids.swap(endedThreads_);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  struct stat st;
  if (!ids.empty() && stat("/proc/self/task", &st) != 0) {
    // Without /proc the threads cannot be seen: the whole time is waited.
    std::vector<long>().swap(ids);
    psThreadDelay(ms);
    return;
  }
  for (long id : ids) {
    // A thread's entry under /proc/self/task goes once its exit clean-up has run.
    const std::string task = "/proc/self/task/" + std::to_string(id);
    while (stat(task.c_str(), &st) == 0 && std::chrono::steady_clock::now() < until) psThreadDelay(1);
  }
  std::vector<long>().swap(ids);
}

int ZccRestoreController::getRetCode() { return retCode_.load(); }
void ZccRestoreController::setRetCode(int rc) {
  int none = 0;
  if (rc != 0) retCode_.compare_exchange_strong(none, rc);
}
void ZccRestoreController::setRetCode(int rc, fileSpec_t* fspec) {
  int none = 0;
  if (rc != 0 && retCode_.compare_exchange_strong(none, rc) && fspec) {
    NumLockGuard g(this);
    fmDeleteFileSpec(errorSpec_);
    errorSpec_ = fmFileSpecDup(fspec, nullptr);
  }
}
void ZccRestoreController::forceRetCode(int rc) { retCode_.store(rc); }
void ZccRestoreController::getNumLock() { pkAcquireMutexNested(numLock_); }
void ZccRestoreController::freeNumLock() { pkReleaseMutexNested(numLock_); }

fileSpec_t* ZccRestoreController::getErrorFileSpec() {
  if (!errorSpec_) errorSpec_ = fmNewFileSpec("", "", "");
  return errorSpec_;
}

void ZccRestoreController::setOutputObject(ZccStatusOutput* out, int toConsole, int quiet, int header) {
  if (taskStatus_) taskStatus_->ccSetOutputObject(out, toConsole, quiet, header);
}
void ZccRestoreController::setQuietMode(int on) {
  if (taskStatus_) taskStatus_->ccSetQuietMode(on);
}
int ZccRestoreController::getQuietMode() { return taskStatus_ ? taskStatus_->ccGetQuietMode() : 0; }

void ZccRestoreController::abortProcessing() {
  int none = 0;
  if (!abort_.compare_exchange_strong(none, 1)) return;
  if (taskStatus_) taskStatus_->ccSetAbortFlag(1);
  postEvent();
}

void ZccRestoreController::resetAbortProcessing() {
  abort_.store(0);
  if (taskStatus_) taskStatus_->ccSetAbortFlag(0);
}

void ZccRestoreController::updateType(unsigned char t) {
  assert(taskStatus_ && taskStatus_->statusBlock);
  // Before init there is no status block to set (a build without assertions).
  if (!taskStatus_ || !taskStatus_->statusBlock) return;
  cliFuncState_t kind = 5;
  switch (t) {
    case 1: kind = 6; break;
    case 2: kind = 4; break;
    case 3: kind = 22; break;
    case 12: kind = 35; break;
    case 13: kind = 36; break;
    case 15: kind = 41; break;
    case 6: case 7: case 8: case 11: case 16: case 18: kind = 33; break;
    default: kind = t >= 24 ? 33 : 5; break;
  }
  taskStatus_->statusBlock->funcState = kind;
}

int ZccRestoreController::checkDestinationFS(fileSpec_t* dest, int followSymbolic) {
  return fsCheckAvailability(dest, localFsTable_, ZMNT_ALL, followSymbolic);
}
