// The performance monitor.  A queue's wait-time sum grows while its readers wait for
// entries and shrinks while its writers wait for room: above the consumer threshold a
// queue's consumers sat idle (one retires), below the producer threshold its producers
// were held up (one more consumer).  Death tokens are always placed ahead of the tokens
// already queued, so the monitor never waits on a full queue.
#include "common/ba/engine/bacpfm.h"

#include <new>

#include "common/ba/snap/ZccPISnapshot.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/baentry.h"
#include "common/ba/journal/jnlclient.h"
#include "common/mem/zormem.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// How many one-second waits the exit's clean-up gives workers that can no longer end.
constexpr int kExitWaits = 5;

void* noHead() { return reinterpret_cast<void*>(ZccBaPerformanceMonitor::kNoHead); }

// Waits at most ms for a worker to end.
void waitThreadEnded(ZccBackupController* ctl, unsigned ms) {
  conditionBundle& cb = ctl->threadEndedCond;
  if (MutexDescGuard g(cb.mutex); g.held()) {
    if (!__atomic_load_n(&cb.posted, __ATOMIC_SEQ_CST)) pkTimedWaitCb(&cb, ms);
    cb.posted = 0;
  } else {
    psThreadDelay(ms);
  }
}

// Every transaction still queued is post-processed with 125: nothing will send it.
// The run is over: the queues are emptied and the dispatcher's statistics traced.
void purgeQueues(ZccBackupController* ctl) {
  if (ctl->bacBoolRequest(baC_QueryVmDispatch)) ctl->bacDispatcher(baC_DispStats, 0);
  fifoObject* q = nullptr;
  for (int i = ctl->bacQNext(&q, 0); i >= 0; i = ctl->bacQNext(&q, i + 1)) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Purging txnQ %p.\n", static_cast<void*>(q));
    // Taken without waiting: a wait for an entry would hold the monitor on the first
    // empty queue, and the completion flag would never be set.
    void* entry = nullptr;
    while (q->fifoQFlushing(&entry) == 0 && entry)
      if (bacIsTxn(entry)) tlPostProcessTxnSpec(nullptr, static_cast<txnSpec_t*>(entry), 125, ctl);
    q->fifoQpostProducer();
  }
}

}  // namespace

int callDoMThread2(void* r) { return ZccBaPerformanceMonitor::DoThread(static_cast<threadLaunchRecord*>(r)); }

void callMCleanup2(void* m) { ZccBaPerformanceMonitor::Cleanup(m); }

ZccBaPerformanceMonitor::ZccBaPerformanceMonitor(threadLaunchRecord* r)
    : controller(r->controller),
      consumerThreshold(r->monitorInterval * 1000),
      producerThreshold(-r->monitorInterval * 1000),
      checkCycles(r->monitorInterval / 5 > 0 ? r->monitorInterval / 5 : 1),
      isBaCFinished(r->isBaCFinished),
      threadManager(r->threadManager),
      baSpecQ(r->baSpecQ),
      previousSpecHead(noHead()) {
  for (void*& h : previousHeads) h = noHead();
}

ZccBaPerformanceMonitor::~ZccBaPerformanceMonitor() = default;

int ZccBaPerformanceMonitor::DoThread(threadLaunchRecord* r) {
  auto* m = new (std::nothrow) ZccBaPerformanceMonitor(r);
  if (m) return m->Run(r);
  // Without its object the monitor still settles the run from its stack, so that the
  // flag the caller waits on is set once every worker has ended.
  ZccBaPerformanceMonitor local(r);
  ZORFREE(r);
  ZccBackupController* ctl = local.controller;
  local.waitForStart();
  local.Monitor();
  finish(ctl, local.isBaCFinished);
  ctl->monitorDone = 1;
  --ctl->liveThreads;
  return RC_NO_MEMORY;
}

int ZccBaPerformanceMonitor::Run(threadLaunchRecord* r) {
  ZORFREE(r);
  ownThread = psThreadSelf();
  if (threadManager && threadManager->thrdRegisterCleanUp)
    threadManager->thrdRegisterCleanUp(threadManager, callMCleanup2, this);
  waitForStart();
  return Monitor();
}

void ZccBaPerformanceMonitor::waitForStart() {
  ZccBackupController* ctl = controller;
  for (;;) {
    if ((ctl->bacBoolRequest(baC_QueryConsumerStarted) && ctl->bacBoolRequest(baC_QueryProducerStarted)) ||
        ctl->bacBoolRequest(baC_QueryAbort))
      break;
    // Producers that all ended before any consumer started leave nothing to wait for.
    if (ctl->bacBoolRequest(baC_QueryProducerStarted) && !ctl->producerInTransit &&
        ctl->bacChangeReturnNum(baC_NumProducers, 0, nullptr) == 0 &&
        ctl->bacChangeReturnNum(baC_NumConsumers, 0, nullptr) == 0)
      break;
    psThreadDelay(1000);
  }
  ctl->bacBoolRequest(baC_SetMonitorRunning);
}

int ZccBaPerformanceMonitor::Monitor() {
  ZccBackupController* ctl = controller;
  int cycles = 0;
  for (;;) {
    waitThreadEnded(ctl, 1000);
    ++cycles;
    const bool vm = ctl->bacBoolRequest(baC_QueryVmDispatch) != 0;
    // Once every request is queued, what may run now moves to the request queue.
    if (vm && ctl->bacBoolRequest(baC_QueryAllQueued)) {
      const int d = ctl->bacDispatcher(baC_DispDispatch, 0);
      if (d != 0)
        TRACE_VA(TR_TXN, trSrcFile, __LINE__,
                 "ZccBaPerformanceMonitor::Monitor() baDispatcher returned unexpected rc %d.  Continuing\n", d);
    }
    const int producers = ctl->bacChangeReturnNum(baC_NumProducers, 0, nullptr);
    bool inTransit = false;
    fifoObject* q = nullptr;
    for (int i = ctl->bacQNext(&q, 0); i >= 0; i = ctl->bacQNext(&q, i + 1)) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "txnQ %p.\n", static_cast<void*>(q));
      if (ctl->bacQConsumerInTransit(q, 0) > 0) inTransit = true;
    }
    // A starting consumer counts itself in before it leaves transit: read after the
    // transit counts, a consumer that started meanwhile is counted.
    const int consumers = ctl->bacChangeReturnNum(baC_NumConsumers, 0, nullptr);
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "consumerInTransit %s\n", inTransit ? "True" : "False");
    const int cbThreads = ctl->snapObjP ? ctl->snapObjP->cbThreadChangeNumReturn(0) : 0;
    const bool dispatcherComplete = !vm || ctl->bacDispatcher(baC_DispIsComplete, 0) == 0;
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "consumers: %d, producers: %d, snapCBThreads: %d, on baSpecQ %d, dispatcher %s.\n",
             consumers, producers, cbThreads, baSpecQ->fifoQreturnNumEntries(),
             !vm ? "not used" : dispatcherComplete ? "complete" : "not complete");
    if (vm) ctl->bacDispatcher(baC_DispStats, 0);

    bool skipProducerEnd = false;
    // A thread still starting (a replacement consumer, a new producer) is not gone.
    if (consumers == 0 && producers == 0 && dispatcherComplete && !inTransit && !ctl->producerInTransit) {
      if (ctl->bacChangeReturnNum(baC_NumProducersEnding, 0, nullptr) > 0) continue;
      // A producer may have queued after the last consumer left.
      if (!threadManager || !threadManager->thrd_AnyChildren || !threadManager->thrd_AnyChildren(threadManager)) {
        purgeQueues(ctl);
        return 0;
      }
      if (cbThreads > 0) {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Monitor(): Producers/Consumers gone; cbThreads left: %d.\n", cbThreads);
        purgeQueues(ctl);
        return 0;
      }
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "ERROR - lost track of number of threads.\n");
      for (int i = ctl->bacQNext(&q, 0); i >= 0; i = ctl->bacQNext(&q, i + 1))
        if (q->fifoQreturnNumEntries() == 0) q->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
      if (baSpecQ->fifoQreturnNumEntries() == 0)
        baSpecQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
      else
        skipProducerEnd = true;
    }

    if (!skipProducerEnd && ctl->bacSpecQEmpty() && ctl->bacBoolRequest(baC_QueryAllQueued) &&
        ctl->bacChangeReturnNum(baC_NumBaSpecs, 0, nullptr) < 1 && dispatcherComplete) {
      for (int i = 0; i < producers; ++i) {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Placing death token on ba Spec Q.\n");
        baSpecQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
        baSpecQ->fifoQpostConsumer();
      }
    }

    if (producers > 0 && consumers == 0 && dispatcherComplete) {
      if (inTransit) {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "1 consumer is in transit\n");
      } else {
        ctl->bacAbortProcessing();
        purgeQueues(ctl);
      }
    }

    baSpecQ->fifoQpostConsumer();
    for (int i = ctl->bacQNext(&q, 0); i >= 0; i = ctl->bacQNext(&q, i + 1)) {
      q->fifoQpostProducer();
      if (ctl->bacQConsumerInTransit(q, 0) == 0) q->fifoQpostConsumer();
    }

    if (cycles < checkCycles) continue;
    checkQueues();
    cycles = 0;
  }
}

void ZccBaPerformanceMonitor::checkQueues() {
  ZccBackupController* ctl = controller;
  // Keeps the journal daemon's connection from timing out.
  if (Comm_p* jnl = ctl->getJournalP()) jnlShortPing(jnl);
  fifoObject* q = nullptr;
  for (int i = ctl->bacQNext(&q, 0); i >= 0; i = ctl->bacQNext(&q, i + 1)) {
    void* head = q->fifoQreturnIndex0();
    const int w = q->fifoQreturnWaitTime();
    // Queues and entries are traced with %p: %x would read 32 bits of a 64-bit pointer.
    TRACE_VA(TR_TXN, trSrcFile, __LINE__,
             "Txn queue (%p) wait time is: %d, consumer threshold: %d, producer threshold: %d.\n",
             static_cast<void*>(q), w, consumerThreshold, producerThreshold);
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Current txn Q entry is %p, previous entry is %p\n", head,
             previousHeads[i]);
    const bool headTxn = bacIsTxn(head);
    int change;
    if (w < producerThreshold || (headTxn && head == previousHeads[i])) {
      auto* t = headTxn ? static_cast<txnSpec_t*>(head) : nullptr;
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Monitor(): Txn queue (%p) currentTxnEntry %p, rcPrivFlush: %d.\n",
               static_cast<void*>(q), head, t ? t->result : 0);
      // A transaction on its way to a replacement consumer gets no further one.
      if (!(t && (t->result == RC_DEDUP_RETRY || t->result == RC_DEDUP_RETRY2)) && ctl->bacNewCPRequest(baC_NewConsumer, q) == 1) {
        q->fifoQchangeMaxQSize(3);
        if (ctl->bacQProducers(q, 0) < 1) {
          q->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
          ctl->bacQDeathTokens(q, 1);
        }
      }
      change = w;
    } else if (w > consumerThreshold && ctl->bacQProducers(q, 0) > 0 &&
               ctl->bacQConsumersCreated(q, 0) >
                   ctl->bacQDeathTokens(q, 0) + 1) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "numConsumersCreated is %d, numConsumersDeathtoken is %d\n",
               ctl->bacQConsumersCreated(q, 0),
               ctl->bacQDeathTokens(q, 0));
      q->fifoQchangeMaxQSize(-3);
      ctl->bacQRetireTokens(q, 1);
      q->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
      ctl->bacQDeathTokens(q, 1);
      producerThreshold -= checkCycles * 1000;
      change = w;
    } else {
      change = w / 8;
    }
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Txn queue change is %d\n", change);
    q->fifoQchangeWaitTime(-change);
    previousHeads[i] = headTxn ? head : noHead();
  }

  void* specHead = baSpecQ->fifoQreturnIndex0();
  const int s = baSpecQ->fifoQreturnWaitTime();
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Current ba Spec Q entry is %p, previous entry is %p\n", specHead,
           previousSpecHead);
  int change;
  if (baSpecQ->fifoQreturnNumEntries() == 0) {
    if (s > consumerThreshold && ctl->bacChangeReturnNum(baC_NumProducers, 0, nullptr) > 1 && ctl->bacSpecQEmpty()) {
      baSpecQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
      change = s;
    } else {
      change = s / 8;
    }
    previousSpecHead = noHead();
  } else {
    if (specHead == previousSpecHead) ctl->bacNewCPRequest(baC_NewProducer, nullptr);
    previousSpecHead = specHead == FIFO_DEATH_TOKEN ? noHead() : specHead;
    change = s;
  }
  baSpecQ->fifoQchangeWaitTime(-change);
}

void ZccBaPerformanceMonitor::finish(ZccBackupController* ctl, int32_t* finished, int maxWaits) {
  for (int iteration = 1;; ++iteration) {
    const int consumers = ctl->bacChangeReturnNum(baC_NumConsumers, 0, nullptr);
    const int producers = ctl->bacChangeReturnNum(baC_NumProducers, 0, nullptr);
    if (consumers == 0 && producers == 0) break;
    if (maxWaits > 0 && iteration > maxWaits) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Workers still counted after %d waits: not waiting longer.\n", maxWaits);
      break;
    }
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "consumers: %d, producers: %d, iteration %d.\n", consumers, producers,
             iteration);
    // Workers still counted use what the controller frees after the flag: wait for them.
    if (ctl->baSpecQ) ctl->baSpecQ->fifoQpostConsumer();
    waitThreadEnded(ctl, 1000);
  }
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Setting isBaCFinishedP to true\n");
  __atomic_store_n(finished, 1, __ATOMIC_SEQ_CST);
  if (ctl->taskStatus) ctl->taskStatus->ccPostMessage();
}

void ZccBaPerformanceMonitor::Cleanup(void* monitor) {
  auto* m = static_cast<ZccBaPerformanceMonitor*>(monitor);
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Entering --> ZccBaPerformanceMonitor::CleanupThread\n");
  ZccBackupController* ctl = m->controller;
  // Run by the exit's final clean-up, not by the ending monitor: the workers were ended
  // with it and their counts stay.  Five waits, then the flag is set all the same.
  const bool fromExit = m->ownThread != 0 && m->ownThread != psThreadSelf();
  finish(ctl, m->isBaCFinished, fromExit ? kExitWaits : 0);
  delete m;
  ctl->monitorDone = 1;
  --ctl->liveThreads;
}
