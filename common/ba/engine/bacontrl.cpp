// The backup controller: limits, thread starts, counters and flags, the queueing of
// requests, the wait for the end of the run and the destruction.
//
// Every thread the controller starts counts itself in liveThreads and out as the last
// thing it does with the controller, so the destructor frees nothing a thread still
// uses.  The monitor alone sets the completion flag, and always does so once every
// worker has ended (bacpfm.cpp).
#include "common/ba/engine/bacontrl.h"

#include "common/ba/engine/bacdisp.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "common/ba/snap/ZccPISnapshot.h"
#include "common/ba/status/ZccStatusOutput.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/engine/baentry.h"
#include "common/ba/engine/bacpfm.h"
#include "common/ba/engine/bacsentdirs.h"
#include "common/ba/journal/jnlclient.h"
#include "common/com/sessattr.h"
#include "common/cu/cuevent.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/psfile.h"
#include "common/unx/pssmall.h"
#include "common/com/pswd/psident.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// Indexed by the resource utilization, 0 to 10; bacInit works out larger values itself.
const resourceUtilRow resourceUtilTable[11] = {
    {2, 1, 45}, {1, 0, 45}, {2, 1, 45}, {3, 1, 45}, {3, 1, 30}, {4, 2, 30},
    {4, 2, 20}, {5, 2, 20}, {6, 3, 20}, {7, 3, 20}, {8, 4, 10},
};

namespace {

enum : int { ATTR_SCHEDULE_NAME = 0x59, ATTR_MAX_MOUNT_POINTS = 0x41 };
constexpr int kFuncResourceUtil = 10, kFuncJournal = 21;
// With one of these flags set, bacInit makes a dispatcher record, and requests then go to its
// pending list instead of straight to baSpecQ.
constexpr uint32_t kVmFlags = BAC_VM_BACKUP | BAC_VM_SCAN | BAC_HYPERV;

// Serves as the destructor of jbbSpecList and is also called directly for an entry that never got
// onto the list.
void jbbSpecDeleteEntry(void* data) {
  auto* e = static_cast<jbbSpec*>(data);
  if (!e) return;
  if (e->fsName) ZORFREE(e->fsName);
  ZORFREE(e);
}

// Null stands for empty text as well as for a failed allocation, so the setters below test for
// empty text first.
char* copyText(const char* t) {
  if (!t || !*t) return nullptr;
  const size_t n = strlen(t) + 1;
  char* p = static_cast<char*>(ZORMALLOC(n));
  if (p) memcpy(p, t, n);
  return p;
}

// Only tells equal from not equal: DS_CMP_LESS implies no order, so this suits a search but not a
// sort. An entry without a name matches nothing.
dsCompare_t jbbCompare(void* data, void* key) {
  auto* e = static_cast<jbbSpec*>(data);
  return e && e->fsName && strcmp(e->fsName, static_cast<const char*>(key)) == 0 ? DS_CMP_EQUAL : DS_CMP_LESS;
}

// A request and what it owns.
void freeSpec(backupSpec* s) {
  // The record goes last because the file specification and the buffers are reached through it.
  if (!s) return;
  if (s->fileSpec) fmDeleteFileSpec(s->fileSpec);
  baFreeSpecBuffers(s);
  ZORFREE(s);
}

}  // namespace

// Queues carry death tokens among their entries; code that empties a queue must sort these out
// before it treats an entry as a record.
bool bacIsTxn(const void* entry) { return entry != nullptr && entry != FIFO_DEATH_TOKEN; }

// The test value is in kilobytes: 512 gives 524288 bytes. Without the test flag the size is 0.
size_t ZccBackupController::workerStackSize() {
  return TEST_THREADSTACKSIZE.on ? static_cast<size_t>(TEST_THREADSTACKSIZE.value) * 1024 : 0;
}

// The test flag can only lower the number of queues. isBaCFinished points into the controller from
// the start, so it can be read before bacInit or when the caller supplies no word of its own.
ZccBackupController::ZccBackupController()
    : maxTxnQueues(TEST_NUMBERTXNQS.on && TEST_NUMBERTXNQS.value < BAC_MAX_TXN_QUEUES ? TEST_NUMBERTXNQS.value
                                                                                      : BAC_MAX_TXN_QUEUES),
      isBaCFinished(&consumerInErrorWord_) {
  snapVolumeList = new_LinkedList(StandardFreeDestructor, 0);
  jbbSpecList = new_LinkedList(jbbSpecDeleteEntry, 0);
  // A constructor cannot return an error, so the outcome is kept: bacInit fails on it, and posts
  // and deletes skip a condition that was not made.
  threadEndedOk_ = pkInitCb(&threadEndedCond) == 0;
  allQueuedOk_ = pkInitCb(&allQueuedCond) == 0;
  sentDirs = tlNewSentDirs();
}

// Sets the limits, creates the shared objects, then starts the first producer and after it the
// monitor. The members must be complete before the first start, since bacStartThread copies them
// for the new thread. After a failure, what was made stays in the members for the destructor.
int ZccBackupController::bacInit(Thread_o* tm, int32_t* finished, Sess_o* mainSess, Sess_o* sharedSess,
                                 uint32_t initFlags, int resourceUtil, cliFuncState_t f, int countSpecs) {
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "bacInit: resource utilization %d, init flags 0x%x\n", resourceUtil,
           initFlags);
  // A negative value has no row of its own: it is taken as 0.
  if (resourceUtil < 0) resourceUtil = 0;
  int threshold = getsessionThreshold();
  if (threshold < 2) {
    // With fewer than two sessions there is no room for separate consumer sessions, so the main
    // session is shared if no other was given, and one producer has to do.
    initFlags &= ~BAC_OWN_CONSUMER_SESSIONS;
    if (!sharedSess) sharedSess = mainSess;
    maxProducerThreads = 1;
    producerSessionLimit = 1;
    monitorInterval = 60;
  } else {
    const bool caps = mainSess && mainSess->sessTestFuncMap(kFuncResourceUtil);
    // A server without this function gets row 0 for a value above 2: a request for 8 is treated
    // like 0, while 2 keeps its own row.
    if (!caps && resourceUtil > 2) resourceUtil = 0;
    if (resourceUtil <= 10) {
      const resourceUtilRow& row = resourceUtilTable[resourceUtil];
      threshold = row.threshold;
      maxProducerThreads = producerSessionLimit = row.producerSessions;
      monitorInterval = row.monitorInterval;
    } else {
      // Beyond the table the value itself is the threshold and half of it goes to producers: 21
      // gives 21 sessions and, by integer division, 10 producers.
      threshold = resourceUtil;
      monitorInterval = 10;
      maxProducerThreads = producerSessionLimit = resourceUtil / 2;
    }
    setsessionThreshold(threshold);
    // Only the thread count drops to one; producerSessionLimit keeps the value chosen above.
    if (f == CLI_FUNC_IMAGE || f == CLI_FUNC_NAS) maxProducerThreads = 1;
    // Below two sessions the limits above stand: the test flags are not read either.
    if (TEST_SESSTHRESHOLD.on) setsessionThreshold(TEST_SESSTHRESHOLD.value);
    // Read after the table so that the test values win over the row and over the image and NAS
    // rule.
    if (TEST_TIMEOUT.on) monitorInterval = TEST_TIMEOUT.value;
    if (TEST_MAXPRODUCERS.on) maxProducerThreads = TEST_MAXPRODUCERS.value;
  }
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "ba controller using %d session threshold, %d time, %d producer sessions\n",
           getsessionThreshold(), monitorInterval, producerSessionLimit);

  sharedSessP = sharedSess;
  mainSession = mainSess;
  if (finished) {
    *finished = 0;
    // The caller's word replaces the controller's own before any thread starts, because each
    // launch record copies this pointer. The word must outlive the controller, whose destructor
    // still reads it.
    isBaCFinished = finished;
  }
  threadManager = tm;
  bacInitFlag = initFlags;
  countSpecsFlag = countSpecs;
  if (mainSess) {
    const char* sched = mainSess->sessGetString(ATTR_SCHEDULE_NAME);
    if (sched && *sched) setScheduleName(sched);
    // Only a SessionObject supplies clone data; for other sessions the cast gives null and
    // cloneData stays as it was. The controller frees the data in its destructor.
    if (auto* so = dynamic_cast<SessionObject*>(mainSess)) cloneData = so->sessExtractCloneData();
  }
  idObject = new_idObject();
  if (mainSess && mainSess->sessTestFuncMap(kFuncJournal)) journalComm = jnlSignon();

  mutex = pkCreateMutex();
  snapMutex = pkCreateMutex();
  baSpecQ = newfifoObject();
  // The nothrow form yields null, so one test below covers this object together with the others.
  taskStatus = new (std::nothrow) ZccTaskStatus(mainSess, 1);
  snapObjP = new (std::nothrow) ZccPISnapshot;
  funcState = f;
  vssSpecCond = static_cast<conditionBundle*>(ZORCALLOC(1, sizeof(conditionBundle)));
  if (!mutex || !snapMutex || !baSpecQ || !taskStatus || !snapObjP || !vssSpecCond || !idObject || !threadEndedOk_ ||
      !allQueuedOk_) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "bacInit(): an allocation failed.\n");
    return RC_NO_MEMORY;
  }
  if (pkInitCb(vssSpecCond) != 0) {
    // Clearing the pointer keeps the destructor from deleting a condition that was never
    // initialized.
    ZORFREE(vssSpecCond);
    vssSpecCond = nullptr;
    return RC_NO_MEMORY;
  }
  // Starts as posted, so a waiter passes straight through until bacSetBackupSpecWithVSSCondition
  // sets it to 0.
  vssSpecCond->posted = 1;
  snapObjP->setCallBackTaskStatus(taskStatus);
  snapObjP->setCallBackRoutine(ZccTaskletStatus::ccBackStatusCallbackInterface);
  // Set for every run whatever the caller passed, so from here on baC_QueryPreProcess answers 1
  // and requests go through the snapshot preprocessing step.
  bacInitFlag |= BAC_PREPROCESS;
  int rcInit = taskStatus->ccInitTaskStatus(funcState, nullptr, scheduleName);
  if (rcInit != 0) return rcInit;
  lastBaSpecID = 0;
  // An existing record is kept, so requests already on its lists are not lost.
  if (bacBoolRequest(baC_QueryVmDispatch) && !dispatcherInfo) {
    dispatcherInfo = baNewDispatcherInfo(bacInitFlag, mainSess ? mainSess->sessGetOptions() : nullptr, mainSess);
    if (!dispatcherInfo) return RC_NO_MEMORY;
  }

  // Marked before the start: the mark may be cleared as soon as the thread runs, and setting it
  // afterwards would bring it back and block later producers.
  producerInTransit = 1;
  int trc = bacStartThread(callDoPThread2, "B/A Txn Producer", sharedSessP, nullptr, nullptr, workerStackSize());
  if (trc != 0) {
    // No producer, so nothing would ever end the wait: the caller hears of it.
    producerInTransit = 0;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "bacInit(): the first producer could not be started, rc %d.\n", trc);
    // A negative thread code becomes RC_UNEXPECTED, so callers see a positive code for a failed
    // start.
    return trc > 0 ? trc : RC_UNEXPECTED;
  }
  trc = bacStartThread(callDoMThread2, "B/A Performance", nullptr, nullptr, nullptr, 0);
  if (trc != 0) {
    // Without the monitor the run would never be declared finished: stop it; the
    // destructor ends the producer.
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "bacInit(): the monitor could not be started, rc %d.\n", trc);
    bacAbortProcessing();
    return trc > 0 ? trc : RC_UNEXPECTED;
  }
  // From now on the destructor waits for monitorDone as well as for liveThreads to reach zero.
  monitorStarted = 1;
  return 0;
}

// Packs what the thread needs into one record, as the entry routine takes a single pointer.
// Returns 0 when the thread was started; the record is then no longer this method's to free.
int ZccBackupController::bacStartThread(thrdStart_t entry, const char* name, Sess_o* sess, Sess_o* fallback,
                                        fifoObject* queue, size_t stackSize) {
  // Without a thread manager there is nothing to call.
  if (!threadManager || !threadManager->thrd_BeginNamedThread) return RC_UNEXPECTED;
  auto* r = static_cast<threadLaunchRecord*>(ZORCALLOC(1, sizeof(threadLaunchRecord)));
  if (!r) return RC_NO_MEMORY;
  r->controller = this;
  r->threadManager = threadManager;
  r->session = sess;
  r->mainSession = mainSession;
  r->fallbackSession = fallback;
  r->cloneData = cloneData;
  r->txnQ = queue;
  r->baSpecQ = baSpecQ;
  r->isBaCFinished = isBaCFinished;
  r->monitorInterval = monitorInterval;
  r->bacInitFlag = static_cast<int32_t>(bacInitFlag);
  r->idObject = idObject;
  r->journalComm = journalComm;
  r->snapObjP = snapObjP;
  // Counted before the start because a short-lived thread may count itself out before the call
  // returns, and the destructor must not see zero while a thread is coming up.
  ++liveThreads;
  int trc = threadManager->thrd_BeginNamedThread(threadManager, entry, r, nullptr, name, stackSize);
  if (trc != 0) {
    // No thread exists that could count itself out or take the record, so both are undone here.
    --liveThreads;
    ZORFREE(r);
  }
  return trc;
}

// Has no effect before bacInit has created the task status.
void ZccBackupController::bacSetOutputObject(ZccStatusOutput* out, int toConsole, int quiet, int header) {
  if (taskStatus) taskStatus->ccSetOutputObject(out, toConsole, quiet, header);
}

// Queues a copy, so the caller's own record may go once this returns. The copy is shallow: the
// pointers in it are the same as in req, and on success the queued copy takes over what they lead
// to.
int ZccBackupController::bacRequestHandler(Sess_o*, backupSpec* req) {
  // A null request would be read below.
  if (!req) return RC_INVALID_PARM;
  auto* copy = static_cast<backupSpec*>(ZORMALLOC(sizeof(backupSpec)));
  if (!copy) return RC_NO_MEMORY;
  *copy = *req;
  copy->controller = this;
  copy->sentDirs = sentDirs;
  // Requests are counted only in runs with a journal, with a snapshot file specification or where
  // the caller of bacInit asked for it; in other runs the count says nothing about the requests.
  if (journalComm || copy->snapFileSpec || countSpecsFlag) bacChangeReturnNum(baC_NumBaSpecs, 1, nullptr);
  int result = 0;
  if (bacBoolRequest(baC_QueryPreProcess) && copy->backType != backType_MonitorProcess) {
    int pre = BacHandleSnapshotPreProcess(copy);
    if (pre != 0) {
      result = pre;
      // A snapshot difference request carries its failure in the record instead of in the return
      // value. The message id moves to the caller's record and is cleared in the copy, so that it
      // has one holder.
      if (copy->backType == backType_SnapDiff) {
        req->snapshotPreRc = req->preRcCopy = pre;
        req->errorMsgId = copy->errorMsgId;
        copy->errorMsgId = nullptr;
        copy->snapshotPreRc = pre;
        result = 0;
      }
    }
  }
  // The number must be in place before queueing, since the dispatcher later finds a running
  // request by it. bacInit resets the counter to 0, so the first request gets 1.
  copy->baSpecID = bacChangeReturnNum(baC_NextBaSpecID, 1, nullptr);
  if (auto* d = static_cast<baDispatcherInfo*>(dispatcherInfo)) {
    // VM requests wait for the dispatcher.
    bool queued;
    {
      MutexDescGuard g(d->mutex);
      queued = d->baSpecList->llInsertAtBottom(d->baSpecList, copy) != nullptr;
    }
    if (!queued) {
      // Only the copy itself is released, not through freeSpec: what its pointers lead to still
      // belongs to the caller after a failure.
      ZORFREE(copy);
      return RC_NO_MEMORY;
    }
    return result;
  }
  // The queue exists only after bacInit; without it the request is refused.
  int qrc = baSpecQ ? baSpecQ->fifoQinsert(copy) : RC_UNEXPECTED;
  if (qrc != 0) {
    ZORFREE(copy);
    return qrc;
  }
  return result;
}

// Returns 1 when a thread was started and 0 when none was, whether because of a limit or a refused
// start. After an abort nothing is started, not even a forced consumer.
int ZccBackupController::bacNewCPRequest(baCtype_t code, fifoObject* queue) {
  if (abortRequested) return 0;
  const int sessions = getnumServerSessions(), threshold = getsessionThreshold();
  switch (code) {
    case baC_NewProducer: {
      // A delta of 0 reads the counter under the controller mutex without changing it.
      const int n = bacChangeReturnNum(baC_NumProducers, 0, nullptr);
      TRACE_VA(TR_TXN, trSrcFile, __LINE__,
               "numProducers %d, maxProducerThreads %d, producerInTransit %s, bacInitFlag %x, sharedSessP (%p), "
               "numServerSessions %d, sessionThreshold %d\n",
               n, maxProducerThreads, producerInTransit ? "True" : "False", bacInitFlag,
               static_cast<void*>(sharedSessP), sessions, threshold);
      // One producer start at a time: until the mark is cleared, further requests are turned down.
      // The session threshold matters only without a shared session, since with one a producer
      // need not add a session.
      if (n >= maxProducerThreads || producerInTransit || (bacInitFlag & BAC_NO_MORE_PRODUCERS) ||
          !taskStatus->ccNewThreadsOK() || consumerInError || (!sharedSessP && sessions >= threshold))
        return 0;
      producerInTransit = 1;
      // Null is passed while there is room for another producer session, the shared session after
      // that. With a limit of 2, the producer started when two sessions are counted gets
      // sharedSessP.
      Sess_o* s = bacChangeReturnNum(baC_NumProducerSessions, 0, nullptr) <
                          bacChangeReturnNum(baC_ProducerSessionLimit, 0, nullptr)
                      ? nullptr
                      : sharedSessP;
      // A start the thread manager refused is no start: nothing is counted as started,
      // and the in-transit mark goes, or no producer would ever be started again.
      if (bacStartThread(callDoPThread2, "B/A Txn Producer", s, nullptr, nullptr, workerStackSize()) != 0) {
        producerInTransit = 0;
        return 0;
      }
      return 1;
    }
    case baC_NewConsumer: {
      fifoObject* q = queue;
      // A delta of 0 only reads the mark, which is kept per queue: a consumer on its way to one
      // queue does not hold up another queue.
      const int inTransit = bacQConsumerInTransit(q, 0);
      TRACE_VA(TR_TXN, trSrcFile, __LINE__,
               "numServerSessions %d, sessionThreshold %d, consumerInTransit %s, consumerInError %s, %d\n", sessions,
               threshold, inTransit > 0 ? "True" : "False", consumerInError ? "True" : "False", inTransit);
      if (sessions >= threshold || inTransit != 0 || consumerInError || (bacInitFlag & BAC_COLLOCATE) ||
          !taskStatus->ccNewThreadsOK())
        return 0;
    }
      [[fallthrough]];
    // A forced consumer skips the tests above for sessions, errors, collocation and consumers in
    // transit; an ordinary one arrives here after passing them.
    case baC_ForceConsumer: {
      fifoObject* q = queue;
      if (code == baC_ForceConsumer) TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Forcing a consumer for %p\n",
                                              static_cast<void*>(queue));
      // Raised before the start, so that a second request for this queue already finds a consumer
      // on its way.
      bacQConsumerInTransit(q, 1);
      // As for a producer: a refused start counts as none and clears its mark.
      if (bacStartThread(callDoCThread2, "B/A Txn Consumer", nullptr, nullptr, queue, workerStackSize()) != 0) {
        bacQConsumerInTransit(q, -1);
        return 0;
      }
      return 1;
    }
    default:
      return 0;
  }
}

// Adds delta and returns the new value as one step under the controller mutex, so two callers
// never act on the same count. baC_NumJbbSpecs keeps a count per file space and needs fsName; the
// other codes ignore it. A failure gives -1.
int ZccBackupController::bacChangeReturnNum(baCtype_t code, int delta, const char* fsName) {
  if (code == baC_NumJbbSpecs) {
    if (!fsName) {
      char* text = nullptr;
      nlLogMessage(&text, 5250, "bacChangeReturnNum()", "Filespace pointer is NULL", 109, trSrcFile, __LINE__);
      if (text) ZORFREE(text);
      return -1;
    }
    // The replacement entry is built completely before the mutex is taken, so a failed allocation
    // leaves the list untouched.
    auto* e = static_cast<jbbSpec*>(ZORCALLOC(1, sizeof(jbbSpec)));
    if (e) e->fsName = static_cast<char*>(ZORMALLOC(strlen(fsName) + 1));
    if (!e || !e->fsName) {
      if (e) ZORFREE(e);
      char* text = nullptr;
      nlLogMessage(&text, 5250, "bacChangeReturnNum()", "Could not allocate memory", 102, trSrcFile, __LINE__);
      if (text) ZORFREE(text);
      return -1;
    }
    strcpy(e->fsName, fsName);
    MutexDescGuard g(mutex);
    if (!g.held()) {
      jbbSpecDeleteEntry(e);
      return -1;
    }
    llNode_t* old = jbbSpecList->llFindItem(jbbSpecList, const_cast<char*>(fsName), jbbCompare);
    // Carries the old count over, and must do so before the old entry is deleted. An entry with 3
    // and a delta of -1 gives a new entry with 2; an unknown file space starts from 0.
    e->count = (old ? static_cast<jbbSpec*>(old->data)->count : 0) + delta;
    if (old && jbbSpecList->llDeleteItem(jbbSpecList, old) == 0)
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "bacChangeReturnNum(): the old entry could not be removed.\n");
    // Read before the insertion, because a failed insertion frees the entry.
    const int value = e->count;
    if (!jbbSpecList->llInsertAtBottom(jbbSpecList, e)) jbbSpecDeleteEntry(e);
    return value;
  }
  int32_t* counter;
  switch (code) {
    case baC_NumProducers: counter = &numProducers; break;
    case baC_NumProducerSessions: counter = &numProducerSessions; break;
    case baC_ProducerSessionLimit: counter = &producerSessionLimit; break;
    case baC_NumConsumers: counter = &numConsumers; break;
    case baC_NumBaSpecs: counter = &numBaSpecs; break;
    case baC_NumProducersEnding: counter = &numProducersEnding; break;
    // With a delta of 1 each caller gets a number of its own, since the step and the read share
    // one lock.
    case baC_NextBaSpecID: counter = &lastBaSpecID; break;
    default:
      assert(!"bacChangeReturnNum: unknown request code");
      return -1;
  }
  int value;
  {
    // The inner block ends the lock before the condition is posted below, so a woken monitor can
    // take the mutex at once.
    MutexDescGuard g(mutex);
    if (!g.held()) return -1;
    *counter += delta;
    value = *counter;
  }
  // The last request finished: the monitor places the producers' death tokens now
  // rather than at its next periodic look.
  if (code == baC_NumBaSpecs && delta < 0 && value <= 0 && threadEndedOk_) pkPostCb(&threadEndedCond);
  // Returns the local copy: the counter itself may have moved on since the mutex was released.
  return value;
}

// True only for a name that is new to the list; a duplicate, a null name and a failure all give
// false. Search and insertion share one lock, or two threads could both add the same volume.
bool ZccBackupController::bacRecordSnapVolume(const char* name) {
  if (!name || !snapVolumeList) return false;
  MutexDescGuard g(mutex);
  if (!g.held()) return false;
  for (llNode_t* n = snapVolumeList->llGetNextItem(snapVolumeList, nullptr); n;
       n = snapVolumeList->llGetNextItem(snapVolumeList, n))
    if (strcmp(static_cast<const char*>(snapVolumeList->llGetData(snapVolumeList, n)), name) == 0) return false;
  // The list needs text of its own, which its destructor frees; the caller keeps the name it
  // passed.
  char* copy = StrDup(name);
  if (!copy) return false;
  if (snapVolumeList->llInsertAtBottom(snapVolumeList, copy)) return true;
  ZORFREE(copy);
  return false;
}

void ZccBackupController::bacClearSnapVolumes() {
  if (!snapVolumeList) return;
  MutexDescGuard g(mutex);
  // Empties the list but keeps it, so volumes can be recorded again afterwards.
  if (g.held()) snapVolumeList->llDeleteAllItems(snapVolumeList);
}

// Queries return the flag and the set codes return 1. The controller mutex is not taken, so a
// caller may hold it.
int ZccBackupController::bacBoolRequest(baCtype_t code) {
  switch (code) {
    case baC_QueryAllQueued: return allQueued;
    case baC_SetAllQueued:
      // The flag must be set before the posts, or a woken thread could look, find it still 0 and
      // go back to waiting.
      allQueued = 1;
      if (allQueuedOk_) pkPostCb(&allQueuedCond);
      // The monitor places the producers' death tokens once the queue is empty.
      if (threadEndedOk_) pkPostCb(&threadEndedCond);
      return 1;
    case baC_QueryConsumerStarted: return consumerStarted;
    case baC_SetConsumerStarted: consumerStarted = 1; return 1;
    case baC_QuerySnapMask: return snapMaskFlag;
    case baC_SetSnapMask: snapMaskFlag = 1; return 1;
    case baC_QuerySnapImport: return snapImportFlag;
    case baC_SetSnapImport: snapImportFlag = 1; return 1;
    case baC_QueryProducerStarted: return producerStarted;
    case baC_SetProducerStarted: producerStarted = 1; return 1;
    case baC_QueryMonitorRunning: return monitorRunning;
    case baC_SetMonitorRunning: monitorRunning = 1; return 1;
    case baC_ClearProducerInTransit: producerInTransit = 0; return 0;
    case baC_SetConsumerInError: consumerInError = 1; return 1;
    case baC_SetAbort: abortRequested = 1; return 1;
    case baC_QueryAbort: return abortRequested;
    // Read atomically because the word may be the caller's and is written by another thread.
    case baC_QueryFinished: return __atomic_load_n(isBaCFinished, __ATOMIC_SEQ_CST);
    case baC_QueryCollocate: return (bacInitFlag & BAC_COLLOCATE) ? 1 : 0;
    case baC_QueryPreProcess: return (bacInitFlag & BAC_PREPROCESS) ? 1 : 0;
    case baC_QueryVmDispatch: return (bacInitFlag & kVmFlags) ? 1 : 0;
    case baC_QueryVmBackup: return (bacInitFlag & BAC_VM_BACKUP) ? 1 : 0;
    case baC_QueryVmScan: return (bacInitFlag & BAC_VM_SCAN) ? 1 : 0;
    case baC_QueryHyperV: return (bacInitFlag & BAC_HYPERV) ? 1 : 0;
    // An unknown code is answered like baC_QueryAllQueued.
    default: return allQueued;
  }
}

// The first failure stays: codes 0, 8 and 12 in that order leave 8. A return of 1 means the
// controller now owns fname; with 0 it stays with the caller.
int ZccBackupController::bacSetRc(int code, fileSpec_t* fname) {
  MutexDescGuard g(mutex);
  if (rc != 0) return 0;
  // While no failure is kept (a zero code records nothing lasting), the newest call is
  // recorded; a file name it replaces was the controller's and goes.
  rc = code;
  // Passing the file name already held must not free it, since it is stored again below.
  if (errorFileSpec && errorFileSpec != fname) fmDeleteFileSpec(errorFileSpec);
  errorFileSpec = fname;
  return 1;
}

// The controller owns the result, so the caller must not free it. With no file recorded, an empty
// specification is made once and then kept.
fileSpec_t* ZccBackupController::bacGetErrorFileSpec() {
  if (!errorFileSpec) errorFileSpec = fmNewFileSpec("", "", "");
  return errorFileSpec;
}

// Returns after a post or after about ms milliseconds, so the caller has to check the flag itself.
void ZccBackupController::waitAllQueued(unsigned ms) {
  bool posted;
  {
    MutexDescGuard g(allQueuedOk_ ? allQueuedCond.mutex : nullptr);
    // Without a usable condition the delay stands in for the wait and keeps a polling caller from
    // spinning.
    if (!g.held()) {
      psThreadDelay(ms);
      return;
    }
    // Testing under the condition's mutex lets a post made earlier end the wait at once. The flag
    // is read again afterwards because the wait may also have timed out.
    if (!__atomic_load_n(&allQueuedCond.posted, __ATOMIC_SEQ_CST)) pkTimedWaitCb(&allQueuedCond, ms);
    posted = __atomic_load_n(&allQueuedCond.posted, __ATOMIC_SEQ_CST) != 0;
  }
  // The flag stays set and a post wakes one waiter: each woken one wakes the next.
  if (posted) pkPostCb(&allQueuedCond);
}

void ZccBackupController::bacSpecTaking() {
  std::lock_guard<std::mutex> g(specsInHandLock);
  // Must be raised before the request leaves baSpecQ. Otherwise there is a moment when it is
  // neither queued nor counted, and bacSpecQEmpty would report true with work outstanding.
  ++specsInHand;
}

void ZccBackupController::bacSpecDone() {
  std::lock_guard<std::mutex> g(specsInHandLock);
  // Each bacSpecTaking needs one matching call, also when the queue gave no request; a count left
  // above zero keeps bacSpecQEmpty false for good.
  --specsInHand;
}

bool ZccBackupController::bacSpecQEmpty() {
  std::lock_guard<std::mutex> g(specsInHandLock);
  // Both tests run under the lock that guards the count, so the count cannot change between them.
  return specsInHand == 0 && (!baSpecQ || baSpecQ->fifoQreturnNumEntries() == 0);
}

void ZccBackupController::bacAbortProcessing() {
  int32_t expected = 0;
  // Only the caller that turns the flag from 0 to 1 informs the task status; repeated or
  // simultaneous aborts do nothing more.
  if (abortRequested.compare_exchange_strong(expected, 1) && taskStatus) taskStatus->ccSetAbortFlag(1);
}

void ZccBackupController::bacStopByUser() {
  // Set before the abort, so a thread that sees the abort can already tell that the user asked for
  // it.
  userStop.store(1);
  bacAbortProcessing();
}

namespace {

constexpr unsigned kMsgVmRequeued = 1004;  // a VM request goes back on the pending list
constexpr uint8_t kVmRequeueEventMode = 15;

// The key is the address of an int32_t. Unequal numbers give DS_CMP_LESS whatever their order,
// which is enough for a search.
dsCompare_t specById(void* data, void* key) {
  return static_cast<backupSpec*>(data)->baSpecID == *static_cast<int32_t*>(key) ? DS_CMP_EQUAL : DS_CMP_LESS;
}

}  // namespace

// Runs each request code under the record's mutex, callbacks included. A VM request goes from the
// pending list over the dispatch list to baSpecQ and the running list, then to the done list, or
// back to pending when requeued. Without a dispatcher the answer is 0.
int ZccBackupController::bacDispatcher(baCtype_t code, unsigned baSpecID) {
  auto* d = static_cast<baDispatcherInfo*>(dispatcherInfo);
  if (!d) return 0;
  MutexDescGuard g(d->mutex);
  // The callbacks take no code as a parameter; they read it from here.
  d->request = code;
  int32_t id = static_cast<int32_t>(baSpecID);
  int result = 0;
  switch (code) {
    case baC_DispDispatch: {
      // Requests left over from a dispatch that broke off go first; a new choice is made only when
      // none remain.
      if (d->dispatchList->llIsEmpty(d->dispatchList)) result = d->callback(d);
      if (result != 0) break;
      bool failed = false;
      while (llNode_t* n = d->dispatchList->llGetNextItem(d->dispatchList, nullptr)) {
        auto* vmReq = static_cast<backupSpec*>(d->dispatchList->llGetData(d->dispatchList, n));
        // The running list keeps the request findable while the queue passes it to a producer. A
        // completion may come right after the insertion, but it waits for the mutex and so finds
        // the request on the list.
        if (baSpecQ->fifoQinsert(vmReq) != 0 || !d->runningList->llInsertAtBottom(d->runningList, vmReq)) {
          result = RC_NO_MEMORY;
          break;
        }
        ++d->totalQueued;
        if (!d->dispatchList->llDeleteItem(d->dispatchList, n)) {
          failed = true;
          result = RC_UNEXPECTED;
        }
        if (failed) continue;
        // Taken off the pending list last, so the request is at every moment on a list that
        // baDeleteDispatcherInfo frees.
        llNode_t* pending = d->baSpecList->llFindItem(d->baSpecList, vmReq, ListSearchForPointer);
        if (!pending || !d->baSpecList->llDeleteItem(d->baSpecList, pending)) {
          failed = true;
          result = RC_UNEXPECTED;
        }
      }
      break;
    }
    case baC_DispIsComplete:
      // An abort counts as complete even with requests left. Otherwise both lists must be empty
      // and no more requests may be expected; until then the answer is RC_CONTINUE.
      if (abortRequested) result = 0;
      else if (d->baSpecList->llIsEmpty(d->baSpecList) && d->runningList->llIsEmpty(d->runningList) && allQueued == 1)
        result = 0;
      else result = RC_CONTINUE;
      break;
    case baC_DispComplete:
      // A number not on the running list is ignored, and the result stays 0.
      if (llNode_t* n = d->runningList->llFindItem(d->runningList, &id, specById)) {
        auto* vmReq = static_cast<backupSpec*>(d->runningList->llGetData(d->runningList, n));
        d->runningList->llDeleteItem(d->runningList, n);
        // Kept until the controller ends, not freed now: the request's last transaction
        // may end before its producer is done with it.
        if (!d->doneList->llInsertAtBottom(d->doneList, vmReq)) freeSpec(vmReq);
        ++d->totalCompleted;
      }
      break;
    case baC_DispRequeue: {
      // The callback can forbid the requeue with a nonzero code; the request then stays on the
      // running list.
      result = d->callback(d);
      if (result != 0) break;
      if (llNode_t* n = d->runningList->llFindItem(d->runningList, &id, specById)) {
        auto* vmReq = static_cast<backupSpec*>(d->runningList->llGetData(d->runningList, n));
        d->runningList->llDeleteItem(d->runningList, n);
        // Goes to the bottom, behind the requests already waiting, and keeps its number, so it can
        // be found again after its next dispatch.
        if (!d->baSpecList->llInsertAtBottom(d->baSpecList, vmReq)) {
          freeSpec(vmReq);
          result = RC_NO_MEMORY;
          break;
        }
        const char* name = vmReq->fileSpec ? fmGetFullName(vmReq->fileSpec) : nullptr;
        // The event needs a session to go to; without a shared one the requeue is only counted.
        if (sharedSessP) cuLogEvent(kVmRequeueEventMode, sharedSessP, static_cast<int>(kMsgVmRequeued), name ? name : "");
        ++d->totalRequeued;
      }
      break;
    }
    case baC_DispStats:
      // The callback traces the limits, then the line below adds the list lengths and totals. Its
      // return value has no influence on the result.
      d->callback(d);
      TRACE_VA(TR_TXN, trSrcFile, __LINE__,
               "bacDispatcher: pending %u, running %u, dispatching %u; queued %d, requeued %d, completed %d\n",
               d->baSpecList->llGetNumItems(d->baSpecList), d->runningList->llGetNumItems(d->runningList),
               d->dispatchList->llGetNumItems(d->dispatchList), d->totalQueued, d->totalRequeued, d->totalCompleted);
      break;
    case baC_DispSort: d->callback(d); break;
    default: TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "bacDispatcher: unknown request %d\n", code); break;
  }
  return result;
}

// Runs the message loop until it ends, then cleans up if the run is finished. Only a call that
// began with everything queued shuts the snapshots down and returns the kept failure code.
int ZccBackupController::bacWaitTillComplete(int finalStats) {
  if (!taskStatus) return RC_UNEXPECTED;
  // Remembered now because another thread may set the flag during the loop, and the final steps
  // must match what the loop was told.
  const int queuedOnEntry = allQueued;
  int loop = taskStatus->ccMsgLoop(isBaCFinished, queuedOnEntry);
  // Recorded only if no earlier failure is kept, as bacSetRc holds on to the first one.
  if (loop == RC_USER_ABORT) bacSetRc(RC_USER_ABORT, nullptr);
  if (loop == RC_NO_MEMORY) return RC_NO_MEMORY;
  if (__atomic_load_n(isBaCFinished, __ATOMIC_SEQ_CST)) {
    // Volumes recorded without an import turn the loop's code into 0. This matters only for the
    // last return, since the final path returns rc.
    if (!snapImportFlag && snapVolumeList && snapVolumeList->llGetNumItems(snapVolumeList) > 0) loop = 0;
    if (snapVolumeList) snapVolumeList->llDeleteAllItems(snapVolumeList);
    if (vssAuditDirectory && *vssAuditDirectory && psFileRemoveDirEx(vssAuditDirectory) != 0)
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "bacWaitTillComplete: %s could not be removed\n", vssAuditDirectory);
    if (queuedOnEntry) {
      if (snapObjP) {
        int s = snapObjP->shutdownSnapshot(0, 0, 0);
        // The shutdown may produce further messages, so the loop runs once more; both codes are
        // only traced.
        int m = taskStatus->ccMsgLoop(isBaCFinished, 0);
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "bacWaitTillComplete: snapshot shutdown %d, last loop %d\n", s, m);
      } else {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "bacWaitTillComplete: no snapshot object\n");
      }
      if (finalStats) taskStatus->ccFinalStats();
      return rc;
    }
  }
  // RC_CONTINUE only means that the run goes on, which is no error to the caller.
  return loop == RC_CONTINUE ? 0 : loop;
}

void ZccBackupController::setVssAuditDirectory(const char* dir) {
  if (!dir || !*dir) return;
  // Empty input has returned already, so a directory set earlier is replaced only by a real name.
  // If the copy fails, the member is null, which counts as no directory.
  if (vssAuditDirectory) ZORFREE(vssAuditDirectory);
  vssAuditDirectory = copyText(dir);
}

// bacInit calls this with the session's schedule name, which replaces one set earlier; an empty
// name leaves the earlier one in place.
void ZccBackupController::setScheduleName(const char* name) {
  if (!name || !*name) return;
  if (scheduleName) ZORFREE(scheduleName);
  scheduleName = copyText(name);
}

void ZccBackupController::bacAbortVssProcessing() {
  // Only the final statistics are requested here; neither the abort flag nor the return code
  // changes.
  if (taskStatus) taskStatus->ccFinalStats();
}

// Accepts every request without touching it; only null is refused.
int ZccBackupController::BacHandleSnapshotPreProcess(backupSpec* req) { return req ? 0 : RC_INVALID_PARM; }

// snapMutex is created by bacInit, so neither this nor the unlock may be used before it.
int ZccBackupController::lockSnapMutex() { return pkAcquireMutex(snapMutex); }

int ZccBackupController::unlockSnapMutex() { return pkReleaseMutex(snapMutex); }

// Takes the mutex that belongs to vssSpecCond itself, not the controller mutex. Returns -1 while
// bacInit has not made the condition.
int ZccBackupController::bacAcquireBackupSpecWithVSSMutex() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter bacAcquireBackupSpecWithVSSMutex\n");
  int r = vssSpecCond ? pkAcquireMutex(vssSpecCond->mutex) : -1;
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "Exit bacAcquireBackupSpecWithVSSMutex, rc %d\n", r);
  return r;
}

int ZccBackupController::bacReleaseBackupSpecWithVSSMutex() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter bacReleaseBackupSpecWithVSSMutex\n");
  int r = vssSpecCond ? pkReleaseMutex(vssSpecCond->mutex) : -1;
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "Exit bacReleaseBackupSpecWithVSSMutex, rc %d\n", r);
  return r;
}

int ZccBackupController::bacWaitBackupSpecWithVSSCondition() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter bacWaitBackupSpecWithVSSCondition\n");
  int r = 0;
  // The flag is tested again after each wake-up, so one without a post leads to another wait; an
  // error ends the loop. Without a condition the method returns 0 at once.
  while (vssSpecCond && !__atomic_load_n(&vssSpecCond->posted, __ATOMIC_SEQ_CST) && r == 0)
    r = pkWaitCb(vssSpecCond);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "Exit bacWaitBackupSpecWithVSSCondition, rc %d\n", r);
  return r;
}

int ZccBackupController::bacPostBackupSpecWithVSSCondition() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter bacPostBackupSpecWithVSSCondition\n");
  int r = vssSpecCond ? pkPostCb(vssSpecCond) : -1;
  // Stored even if the post failed, so threads that come to wait later pass through.
  if (vssSpecCond) __atomic_store_n(&vssSpecCond->posted, 1u, __ATOMIC_SEQ_CST);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "Exit bacPostBackupSpecWithVSSCondition, rc %d\n", r);
  return r;
}

// A value of 0 makes later waiters block until the next post; another value lets them pass. It
// wakes no thread that is already waiting.
void ZccBackupController::bacSetBackupSpecWithVSSCondition(int value) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter bacSetBackupSpecWithVSSCondition %d\n", value);
  if (vssSpecCond) __atomic_store_n(&vssSpecCond->posted, static_cast<uint32_t>(value), __ATOMIC_SEQ_CST);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "Exit bacSetBackupSpecWithVSSCondition\n");
}

// Takes a void pointer so that it can serve as a general cleanup routine; null does nothing.
void ZccBackupController::Cleanup(void* controller) { delete static_cast<ZccBackupController*>(controller); }

// Works in a fixed order: tell the threads to end, wait until none is left, empty the queues, then
// free. The threads use the members up to their end, so nothing may be freed before the wait is
// over.
ZccBackupController::~ZccBackupController() {
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "~ZccBackupController: producers %d, consumers %d, finished %d\n",
           bacChangeReturnNum(baC_NumProducers, 0, nullptr), bacChangeReturnNum(baC_NumConsumers, 0, nullptr),
           __atomic_load_n(isBaCFinished, __ATOMIC_SEQ_CST));
  auto finished = [this] { return __atomic_load_n(isBaCFinished, __ATOMIC_SEQ_CST) != 0; };
  if (!finished()) {
    // The threads are told to end: a death token per producer and per consumer of
    // every queue, in front.  The consumers count themselves in and out under the
    // controller mutex: their counts are read under it, the tokens pushed after it.
    allQueued = 1;
    const int producers = bacChangeReturnNum(baC_NumProducers, 0, nullptr);
    int consumers[BAC_MAX_TXN_QUEUES] = {};
    if (MutexDescGuard g(mutex); g.held()) {
      for (int q = 0; q < BAC_MAX_TXN_QUEUES; ++q)
        if (txnQueueTable[q].txnQ) consumers[q] = txnQueueTable[q].numQueueConsumers;
    }
    for (int i = 0; i < producers && baSpecQ; ++i) baSpecQ->fifoQpush(FIFO_DEATH_TOKEN, 1);
    for (int q = 0; q < BAC_MAX_TXN_QUEUES; ++q)
      for (int i = 0; i < consumers[q] && txnQueueTable[q].txnQ; ++i)
        txnQueueTable[q].txnQ->fifoQpush(FIFO_DEATH_TOKEN, 1);
    // Gives the threads time to meet their tokens. It guarantees nothing; the loops below do the
    // real waiting.
    psThreadDelay(2000);
  }
  // A running monitor sets the flag once every worker has ended.
  if (monitorRunning == 1)
    while (!finished()) psThreadDelay(1000);
  // Threads not yet ended (a monitor not yet monitoring, workers started without one,
  // the monitor past the flag) would crash on what is freed below: they are waited for.
  // Without the monitor, waiting writers are woken and queues without readers purged,
  // so that none of them waits for ever.
  while (liveThreads > 0 || (monitorStarted && !monitorDone)) {
    // While a monitor is at work the queues are left to it.
    if (!monitorStarted || monitorDone) {
      if (baSpecQ) baSpecQ->fifoQpostConsumer();
      for (txnQueueEntry& e : txnQueueTable) {
        if (!e.txnQ) continue;
        e.txnQ->fifoQpostProducer();
        e.txnQ->fifoQpostConsumer();
        // With no consumer left nobody would take these entries, and a producer waiting for room
        // would never end. The entries are post-processed here instead.
        if (bacChangeReturnNum(baC_NumConsumers, 0, nullptr) == 0) {
          void* entry = nullptr;
          while (e.txnQ->fifoQFlushing(&entry) == 0 && entry)
            if (bacIsTxn(entry)) tlPostProcessTxnSpec(nullptr, static_cast<txnSpec_t*>(entry), 125, this);
        }
      }
    }
    psThreadDelay(1000);
  }
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "~ZccBackupController: producers %d, consumers %d, on baSpecQ %d\n",
           numProducers, numConsumers, baSpecQ ? baSpecQ->fifoQreturnNumEntries() : 0);
  if (baSpecQ) {
    // With the dispatcher a queued request is also on its running list, which frees it.
    void* entry = nullptr;
    while (baSpecQ->fifoQFlushing(&entry) == 0 && entry)
      if (bacIsTxn(entry) && !dispatcherInfo) freeSpec(static_cast<backupSpec*>(entry));
  }
  // Comes after baSpecQ was emptied, because the queue may hold pointers to requests that are
  // freed here.
  baDeleteDispatcherInfo(static_cast<baDispatcherInfo*>(dispatcherInfo), freeSpec);
  dispatcherInfo = nullptr;
  // Leftover transactions must be handled while the members still exist, since the post-processing
  // is given this controller.
  for (txnQueueEntry& e : txnQueueTable) {
    if (!e.txnQ) continue;
    void* entry = nullptr;
    while (e.txnQ->fifoQFlushing(&entry) == 0 && entry)
      if (bacIsTxn(entry)) tlPostProcessTxnSpec(nullptr, static_cast<txnSpec_t*>(entry), 125, this);
  }
  // Freed well before the task status, which bacInit registered with the snapshot object for its
  // callbacks.
  delete snapObjP;
  psDeleteVssSnapshot(vssSnapshotHandle);
  vssSnapshotHandle = nullptr;
  tlDeleteSentDirs(sentDirs);
  jnlClose(journalComm);
  deletefifoObject(baSpecQ);
  for (txnQueueEntry& e : txnQueueTable) {
    // Only queues whose sharing condition was really made have one to delete.
    if (e.sharingCondOk) pkDeleteCb(&e.sharingCond);
    deletefifoObject(e.txnQ);
  }
  if (cloneData) {
    // The password is cleared first, so that it does not remain in the released memory.
    sessClearCloneDataPwd(cloneData);
    free(cloneData);  // made with calloc by the session
  }
  delete_idObject(idObject);
  if (errorFileSpec) fmDeleteFileSpec(errorFileSpec);
  // From here on bacChangeReturnNum and the other methods that lock this mutex must not be called.
  pkDestroyMutex(mutex);
  pkDestroyMutex(snapMutex);
  if (jbbSpecList) delete_LinkedList(jbbSpecList);
  if (snapVolumeList) delete_LinkedList(snapVolumeList);
  if (vssAuditDirectory) ZORFREE(vssAuditDirectory);
  if (scheduleName) ZORFREE(scheduleName);
  if (vssSpecCond) {
    pkDeleteCb(vssSpecCond);
    ZORFREE(vssSpecCond);
  }
  if (threadEndedOk_) pkDeleteCb(&threadEndedCond);
  if (allQueuedOk_) pkDeleteCb(&allQueuedCond);
  // Goes last because the snapshot object and the transaction post-processing above may still have
  // used it.
  delete taskStatus;
}
