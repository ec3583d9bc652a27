// The restore controller and its monitor thread.
//
// The monitor is the last thread of a run to touch the controller: its end (monitorEnded)
// sets the caller's finished flag and wakes the destructor, which waits for it on a
// condition instead of sleeping for a fixed time, so nothing is freed while the monitor
// or a consumer it waits for still runs.
#include "common/ba/restore/restcntl.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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
  static constexpr unsigned kMonitorPeriodMs = 1000;  // the pace of the checks tied to no event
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
  bool added = false;              // HandleQueue started a consumer for more paths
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
      added = true;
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
    while ((lanPaths > 0 || lanFreePaths > 0) && queuedRequests < maxSessions && *rc == 0) {
      int wait = delay - *secondsSinceAdd;
      if (wait <= 0) wait = delay;
      if (wait > 0) psThreadDelay(static_cast<unsigned>(wait) * 1000);
      controller->newCPRequest(rC_NewConsumer);
      queued |= QueueEntry(rc, m);
      ++queuedRequests;
      *secondsSinceAdd = 0;
      added = true;
      if (lanFreePaths > 0) --lanFreePaths;
      else --lanPaths;
    }
  }
  if (m->req) sent.push_back(m->req);
  free(m);
  return queued;
}

int ZccRestoreMonitor::Monitor() {
  // Each step waits for an event (a second at most, the pace of the checks that are
  // not tied to one), so a state change is seen at once.
  uint64_t seen = controller->eventCount();
  while (!controller->boolRequest(rC_ConsumerStarted) && !controller->boolRequest(rC_Abort)) {
    controller->waitEvent(seen, kMonitorPeriodMs);
    seen = controller->eventCount();
  }
  controller->boolRequest(rC_SetMonitorStarted);
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastAdd = Clock::now();
  // A waiting consumer without a queued token gets one at once; every waiting one gets
  // another each second while any still waits.  Tokens flushed below count as taken.
  Clock::time_point lastTokens = Clock::now();
  int tokensSent = 0;
  for (;;) {
    // An entry still queued is taken at once: only an empty queue waits for the next
    // event.  A wait that runs out its period with an entry queued missed that entry's
    // event, and is counted.
    if (monQueue->fifoQreturnNumEntries() == 0 && !controller->waitEvent(seen, kMonitorPeriodMs) &&
        monQueue->fifoQreturnNumEntries() > 0 && controller->eventCount() == seen)
      controller->noteMissedEvent();
    seen = controller->eventCount();
    int rc = 0;
    int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - lastAdd).count());
    added = false;
    const int queued = HandleQueue(&rc, &seconds);
    if (added) lastAdd = Clock::now();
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
      if (controller->boolRequest(rC_AllQueued) && waiting > 0 && monQueue->fifoQreturnNumEntries() == 0) {
        const int pending = tokensSent - controller->deathTokensTaken();
        const bool again = Clock::now() - lastTokens >= std::chrono::seconds(1);
        const int n = restDeathTokensDue(waiting, pending, again, static_cast<int>(conQueue->fifoQreturnNumEntries()));
        if (n > 0) {
          for (int i = 0; i < n; ++i) controller->queueDeathToken(REST_DEATH_TOKEN);
          tokensSent += n;
          lastTokens = Clock::now();
        }
      }
      // A consumer thread that is starting (not counted yet) or still ending holds the
      // monitor, and so the controller, until it is gone.
      if (consumers <= 0 && controller->consumerThreads() == 0) {
        // Tokens left for consumers that are gone end nobody.
        void* e = nullptr;
        while (conQueue->fifoQreturnIndex0() == REST_DEATH_TOKEN && conQueue->fifoQFlushing(&e) == 0)
          controller->deathTokenTaken();
        if (monQueue->fifoQreturnNumEntries() == 0 && conQueue->fifoQreturnNumEntries() == 0) {
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                   "ZccRestoreMonitor::Monitor: breaking out of monitor because no consumers left.\n");
          break;
        }
        // After an abort what is left is dropped, not run by a new consumer.
        const bool aborted = controller->boolRequest(rC_Abort) != 0;
        if (!aborted)
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "processing an entry on queue after all consumers are gone\n");
        if (aborted || !controller->newCPRequest(rC_NewConsumer)) {
          // No consumer can be started: the queued work cannot be done.
          if (!aborted) controller->setRetCode(RC_UNEXPECTED);
          controller->abortProcessing();
          void* e = nullptr;
          while (conQueue->fifoQreturnNumEntries() > 0 && conQueue->fifoQFlushing(&e) == 0)
            if (e != REST_DEATH_TOKEN) free(e);
        }
      }
    }
  }
  return 0;
}

int callStartRestoreMonitor(void* p) {
  auto* a = static_cast<restThreadArgs_t*>(p);
  // On this thread's stack: its destructor's end signal is the thread's last act on
  // anything the caller may free or exit past, so no block of it outlives the signal.
  ZccRestoreMonitor m(a);
  free(a);
  return m.Monitor();
}

int restDeathTokensDue(int waiting, int pending, bool again, int queuedEntries) {
  // A consumer counted as waiting while entries are queued is about to take one: it is
  // not idle, and a token queued behind those entries would end the next consumer to
  // start, a further session, before it took the offer queued for it.
  if (waiting <= 0 || queuedEntries > 0 || (waiting <= pending && !again)) return 0;
  return again ? waiting : waiting - pending;
}

// ---- Controller -----------------------------------------------------------------------

ZccRestoreController::ZccRestoreController()
    : volumeMutex_(pkCreateMutex()), endLock_(pkCreateMutex()), eventLock_(pkCreateMutex()) {}

void ZccRestoreController::monitorEnded() {
  MutexDescGuard g(endLock_);
  if (finishedP_) __atomic_store_n(finishedP_, 1, __ATOMIC_SEQ_CST);
  monitorGone_ = true;
  endCond_.notify_all();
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

void ZccRestoreController::noteMissedEvent() {
  missedEvents_.fetch_add(1);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Restore monitor: woken by its period with an entry queued.\n");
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
    }
  }
  if (threadsStarted_) {
    MutexDescGuard g(endLock_);
    endCond_.wait(g, [&] { return monitorGone_; });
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
    // The task status must be usable by every thread: its failure ends the set-up.
    if (tsRc != 0) return tsRc;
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
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "changeReturnNum: bFalse\n");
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
  // Before init there is no status block to set.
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
