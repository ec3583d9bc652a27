// The task status: tasklets, the message queue and its loop, the periodic updates.
#include "common/ba/status/ZccTaskStatus.h"

#include <new>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusOutput.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/status/txnblock.h"
#include "common/com/sess.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/listclass.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

namespace {

enum : int { ATTR_STATS_SERVER_ASKS = 61 };  // 8-bit: per-object statistics are asked for

// Wall-clock time as seconds with a fraction: 12 s and 250000 µs give 12.25. A clock change
// between two calls shifts their difference.
double nowSeconds() {
  struct timeval tv;
  GetTod(&tv);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

}  // namespace

// Item destructor for the tasklet list, which stores void pointers. The cast holds because
// ccAddTasklet inserts only ZccTaskletStatus pointers.
void TaskletDestructor(void* tasklet) { delete static_cast<ZccTaskletStatus*>(tasklet); }

ZccTaskStatus::ZccTaskStatus(Sess_o* sess, int mainLoop) : mainLoop(mainLoop), sess(sess) {}

ZccTaskStatus::~ZccTaskStatus() { CleanupTaskStatus(); }

// Also called by a failed ccInitTaskStatus, so it takes a half-built state, and it clears the
// pointers so that a second call finds nothing left to free. With msgQueue null, ccAddToMsgQueue
// switches to direct processing and HandleMessages returns at once. The output object is not
// deleted here.
void ZccTaskStatus::CleanupTaskStatus() {
  delete tasklets;
  tasklets = nullptr;
  if (perfData) {
    cleanupPerformanceCounterData(perfData);
    ZORFREE(perfData);
    perfData = nullptr;
  }
  if (lock) pkDestroyMutex(lock);
  lock = nullptr;
  delete statusBlock;
  statusBlock = nullptr;
  if (haveMsgPosted) pkDeleteCb(&msgPosted);
  haveMsgPosted = false;
  if (msgQueue) {
    // Messages nobody handled any more.
    void* e = nullptr;
    while (msgQueue->fifoQFlushing(&e) == 0 && e) {
      auto* m = static_cast<ZccTaskletMsg*>(e);
      // A message that still waits for its reply belongs to its sender, so it is left alone here.
      if (!__atomic_load_n(&m->needReply, __ATOMIC_SEQ_CST)) delete m;
    }
    deletefifoObject(msgQueue);
  }
  msgQueue = nullptr;
}

// Pointers from an earlier call are overwritten without being freed, so a repeated call needs
// CleanupTaskStatus before it. Replies kept for all later prompts are reset here.
int ZccTaskStatus::ccInitTaskStatus(cliFuncState_t funcState, corrSTable_t* table, const char* name) {
  serverTable = table;
  nextTaskletId = 1;
  statsToConsole = 1;
  quiet = 0;
  output = nullptr;
  perfOn = 0;
  abortFlag = waitReply = renameReply = 0;
  accessDenied905 = accessDeniedAll = fileExists904 = fileExists905 = keySkip = 0;
  haveMsgPosted = pkInitCb(&msgPosted) == 0;
  tasklets = new (std::nothrow) DFcgLinkedList(TaskletDestructor);
  lock = pkCreateMutex();
  msgQueue = newfifoObject();
  statusBlock = new (std::nothrow) ZccStatusBlock(funcState, name);
  // Without the signal the loop still runs, sleeping its second instead of waiting.
  if (!tasklets || !lock || !msgQueue || !statusBlock || !statusBlock->constructed()) {
    CleanupTaskStatus();
    return RC_NO_MEMORY;
  }
  // With a session only its options count, even when it has none; the thread's options are asked
  // for only without a session.
  if (clientOptions* o = sess ? sess->sessGetOptions() : optGetThreadOptionP()) {
    statusBlock->highBitMode = o->encryptionType;
    statusBlock->dedupMode = o->deduplication;
  }
  if (sess && sess->sessGetUint8(ATTR_STATS_SERVER_ASKS) == 1) statusBlock->lanFreeFlag = 1;
  if (TEST_PERFMON.on) {
    perfData = static_cast<PerformanceCounterData_t*>(ZORCALLOC(1, sizeof(PerformanceCounterData_t)));
    if (perfData) perfOn = initPerformanceCounterData(perfData) == 1 ? 1 : 0;
  }
  return 0;
}

// Completes the tasklet before it enters the list, because the periodic walk reads the list
// entries. A failure undoes the steps so far and gives null. The list owns the tasklet afterwards;
// end it with ccDeleteTasklet.
ZccTaskletStatus* ZccTaskStatus::ccAddTasklet(Sess_o* s, int withMini) {
  if (!lock || !tasklets) return nullptr;
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  auto* t = new (std::nothrow) ZccTaskletStatus(this, s);
  if (t && !t->constructed()) {
    delete t;
    t = nullptr;
  }
  if (t && withMini == 1) {
    t->miniStat = statusBlock->ccAddMiniStat();
    if (!t->miniStat) {
      delete t;
      t = nullptr;
    } else {
      t->miniStat->taskletId = nextTaskletId;
    }
  }
  if (t) {
    // The counter moves on only after the insertion: the first tasklet gets 1, and if the next
    // insertion fails, the one after it still gets 2.
    t->ccSetID(nextTaskletId);
    if (!tasklets->InsertAtBottom(t)) {
      if (t->miniStat) statusBlock->ccDeleteMiniStat(t->miniStat);
      delete t;
      t = nullptr;
    } else {
      ++nextTaskletId;
    }
  }
  return t;
}

// Marks the tasklet instead of freeing it; HandleMessages frees it after emptying the queue, so
// the messages handled in that round still find their owner. Its last deltas enter the totals
// before the mark is set.
void ZccTaskStatus::ccDeleteTasklet(ZccTaskletStatus* t) {
  if (!t || !lock) return;
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  ccUpdateStats();
  __atomic_store_n(&t->deleted, 1, __ATOMIC_SEQ_CST);
}

// After a successful insertion the loop deletes the message unless needReply is 1. The caller must
// hold the owner's lock, which is released during the insertion and taken again, so whatever it
// guards may have changed on return.
int ZccTaskStatus::ccAddToMsgQueue(ZccTaskletMsg* msg) {
  if (!msg) return RC_NO_MEMORY;
  if (!msgQueue) {
    int rc = ccProcessMsg(msg);
    // A message whose sender waits for the reply stays the sender's: it reads the reply
    // and deletes the message.
    if (__atomic_load_n(&msg->needReply, __ATOMIC_SEQ_CST) == 1)
      __atomic_store_n(&msg->needReply, 0, __ATOMIC_SEQ_CST);
    else
      delete msg;
    return rc;
  }
  // Read before the insertion, because the loop may have deleted a message without reply by the
  // time ccLock is called.
  ZccTaskletStatus* t = msg->owner;
  if (t) t->ccUnlock();
  // The loop takes it in its next round; only a worker that waits for an answer wakes it.
  int rc = msgQueue->fifoQinsert(msg);
  if (t) t->ccLock();
  return rc;
}

// Keeps a borrowed pointer, so the output must stay alive as long as it is set here. Passing null
// is allowed: messages are then processed without being shown.
void ZccTaskStatus::ccSetOutputObject(ZccStatusOutput* out, int toConsole, int quietMode, int header) {
  output = out;
  statsToConsole = toConsole;
  quiet = quietMode;
  schedLogHeader = header;
  if (output) output->ccSetQuietMode(quietMode);
  eventDest = statsToConsole == 1 ? 31 : 28;
}

void ZccTaskStatus::ccSetQuietMode(int on) {
  if (output) output->ccSetQuietMode(on);
}

int ZccTaskStatus::ccGetQuietMode() { return output ? output->ccGetQuietMode() : 0; }

// Applies the rules that span several messages and lets the output report. Replies for all later
// prompts are kept in members. The casts are dynamic, so a message whose class does not fit its
// identifier is forwarded without reply handling. Without an output, forwarding answers
// RC_CONTINUE.
int ZccTaskStatus::ccProcessMsg(ZccTaskletMsg* msg) {
  if (!msg) return RC_CONTINUE;
  if (statusBlock) statusBlock->lastMsgId = static_cast<uint8_t>(msg->msgId);
  auto forward = [&] { return output ? output->ccStatusOutput(statusBlock, msg) : RC_CONTINUE; };
  const uint16_t id = msg->msgId;
  switch (id) {
    case 0: case 49: case 54: case 55: case ZCC_MSG_BACKUPSET_QUERY:
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccProcessMsg: invalid message id %d\n", id);
      return RC_CONTINUE;
    case ZCC_MSG_SENT: case ZCC_MSG_STATUS:
      // Set before forwarding, so the output sees the flag with this very message.
      if ((msg->statusKind == 14 || msg->statusKind == 37) && statusBlock) statusBlock->snapDiffFlag = 1;
      return forward();
    case ZCC_MSG_WAIT: case ZCC_MSG_WAIT_RS: {
      auto* w = dynamic_cast<ZccTaskletMsgWait*>(msg);
      if (!w) return forward();
      int rc = RC_CONTINUE;
      if (waitReply) {
        w->reply = waitReply;
      } else {
        rc = forward();
        if (w->reply == RC_ANS_MEDIA_WAIT_ALL || w->reply == RC_ANS_MEDIA_SKIP_ALL || w->reply == RC_USER_ABORT) waitReply = w->reply;
      }
      // A kept cancel is returned for each later wait message, although no prompt is shown any
      // more.
      return waitReply == RC_USER_ABORT ? RC_USER_ABORT : rc;
    }
    case ZCC_MSG_REOPEN: case ZCC_MSG_REOPEN_RS:
      // Begin adds one, ended or done takes one away, other sub-codes change nothing: from 0,
      // begin, begin, done gives 1.
      if (msg->subCode == REOPEN_SUB_BEGIN)
        __atomic_add_fetch(&reopenCount, 1, __ATOMIC_SEQ_CST);
      else if (msg->subCode == REOPEN_SUB_ENDED || msg->subCode == REOPEN_SUB_DONE)
        __atomic_sub_fetch(&reopenCount, 1, __ATOMIC_SEQ_CST);
      return forward();
    case ZCC_MSG_FSRENAME: {
      auto* p = dynamic_cast<ZccTaskletMsgNamePrompt*>(msg);
      if (!p) return forward();
      int rc = RC_CONTINUE;
      if (renameReply) {
        p->reply = renameReply;
      } else {
        rc = forward();
        if (p->reply == RC_ANS_RENAME_YES_ALL || p->reply == RC_ANS_RENAME_NO_ALL || p->reply == RC_USER_ABORT)
          renameReply = p->reply;
      }
      return renameReply == RC_USER_ABORT ? RC_USER_ABORT : rc;
    }
    case ZCC_MSG_FILE_EXISTS: {
      auto* f = dynamic_cast<ZccTaskletMsgFileError*>(msg);
      if (!f || !output) return forward();
      // The flag of RC_ANS_NO_ALL is tested first and so wins if both are set.
      if (fileExists905)
        f->action = 3;
      else if (fileExists904)
        f->action = 2;
      int rc = forward();
      if (f->reply == RC_ANS_NO_ALL) fileExists905 = 1;
      if (f->reply == RC_ANS_YES_ALL) fileExists904 = 1;
      return rc;
    }
    case ZCC_MSG_DISK_FULL:
      diskFullSeen = 1;
      return forward();
    case ZCC_MSG_TOO_MANY_LINKS:
      tooManyLinksSeen = 1;
      return forward();
    case ZCC_MSG_ACCESS_DENIED: {
      auto* f = dynamic_cast<ZccTaskletMsgFileError*>(msg);
      if (!f) return forward();
      // The order of the tests decides: in ScheduleMode a message with action 2 gets RC_ANS_NO_ALL
      // before a kept RC_ANS_YES_ALL is looked at.
      if (ScheduleMode && f->action == 2) {
        f->reply = RC_ANS_NO_ALL;
        return RC_CONTINUE;
      }
      if (f->offersAll == 1 && accessDeniedAll) {
        f->reply = RC_ANS_YES_ALL;
        return RC_CONTINUE;
      }
      if (!output) return RC_CONTINUE;
      if (accessDenied905) f->applyAll = 1;
      int rc = forward();
      if (f->reply == RC_ANS_NO_ALL) accessDenied905 = 1;
      if (f->reply == RC_ANS_YES_ALL && f->offersAll == 1) accessDeniedAll = 1;
      return rc;
    }
    case ZCC_MSG_KEY_RS: {
      auto* k = dynamic_cast<ZccTaskletMsgKey*>(msg);
      if (!k) return forward();
      if (keySkip) {
        k->reply = RC_SKIP;
        return RC_CONTINUE;
      }
      int rc = forward();
      // The sender sees RC_SKIP or RC_CONTINUE in place of RC_SKIP_KEY or 0; keySkip answers later
      // messages of this identifier without a prompt.
      if (k->reply == RC_SKIP_KEY) {
        k->reply = RC_SKIP;
        keySkip = 1;
      } else if (k->reply == 0) {
        k->reply = RC_CONTINUE;
      }
      return rc;
    }
    case ZCC_MSG_LANFREE_STATS:
      if (auto* l = dynamic_cast<ZccTaskletMsgLanFreeStats*>(msg); l && statusBlock)
        for (int i = 0; i < 4; ++i) statusBlock->lanFree[i] += l->lanFree[i];
      return forward();
    default:
      if (id > ZCC_MSG_LAST) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccProcessMsg: invalid message id %d\n", id);
        return RC_CONTINUE;
      }
      return forward();
  }
}

// The caller must hold the lock, as the tasklet list is walked. The deltas are added before the
// general figures are calculated, and the performance counters come last so that they copy current
// values.
int ZccTaskStatus::ccUpdateStats() {
  if (!statusBlock || !tasklets) return RC_NO_MEMORY;
  int rc = RC_CONTINUE;
  statusBlock->miniCopies.clear();
  statusBlock->miniCopiesTaken = true;
  {
    DFcgLinkedListIterator it(tasklets);
    for (it.First(); !it.IsDone(); it.Next())
      statusBlock->ccAddDeltaStats(static_cast<ZccTaskletStatus*>(it.GetCurrentDataItem()));
  }
  statusBlock->ccCalcGeneralStats();
  if (perfOn && perfData) {
    perfData->counter1 = statusBlock->transferBytes;
    perfData->counter2 = statusBlock->uncompressedBytes;
    perfData->counter3 = static_cast<uint32_t>(statusBlock->doneCount);
  }
  return rc;
}

int ZccTaskStatus::ccPeriodicUpdates() {
  if (!lock) return RC_NO_MEMORY;
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  int rc = ccUpdateStats();
  if (perfOn && perfData) reportPerformanceCounterData(perfData);
  if (output && rc == RC_CONTINUE) rc = output->ccPeriodicUpdate(statusBlock);
  return rc;
}

// One round: statistics and periodic output, then the queued messages, then the tasklets marked
// deleted. The result is that of the last message handled, or of the periodic update if none was
// queued. A cancel from an earlier message can thus be overwritten here, which is why ccMsgLoop
// asks ccDidUserAbort at its end.
int ZccTaskStatus::HandleMessages() {
  if (!msgQueue) return RC_CONTINUE;
  int rc = ccPeriodicUpdates();
  if (rc == RC_USER_ABORT) ccSetAbortFlag(1);
  for (;;) {
    void* e = nullptr;
    if (msgQueue->fifoQreturnNumEntries() == 0) break;
    if (msgQueue->fifoQFlushing(&e) != 0 || !e) break;
    auto* m = static_cast<ZccTaskletMsg*>(e);
    const bool reply = __atomic_load_n(&m->needReply, __ATOMIC_SEQ_CST) == 1;
    const double start = reply ? nowSeconds() : 0;
    rc = ccProcessMsg(m);
    // Before the sender wakes, so that its next check sees the stop.
    if (rc == RC_USER_ABORT) ccSetAbortFlag(1);
    if (reply) {
      // Owner and waiting time are dealt with before needReply is cleared, because the sender may
      // delete the message from then on. A start of 12.25 and an end of 19.75 give a waitSeconds
      // of 7.5.
      ZccTaskletStatus* t = m->owner;
      m->waitSeconds = nowSeconds() - start;
      // From here on the message is the sender's again.
      __atomic_store_n(&m->needReply, 0, __ATOMIC_SEQ_CST);
      if (t) pkPostCb(&t->replySignal);
    } else {
      delete m;
    }
  }
  if (lock && tasklets) {
    MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
    ZccTaskletStatusDeletedCompare deletedOne;
    // Searches anew after each deletion, since the found item is gone. The mini statistic is given
    // back to the block before the tasklet is destroyed.
    while (DFcgAbstractListItem* item = tasklets->FindItem(nullptr, &deletedOne)) {
      auto* t = static_cast<ZccTaskletStatus*>(tasklets->GetData(item));
      if (t && t->miniStat) statusBlock->ccDeleteMiniStat(t->miniStat);
      if (t) t->miniStat = nullptr;
      tasklets->DeleteItem(item);
    }
  }
  return rc;
}

// With waitFlag 0 one round runs before the last one; if done is set on entry, only the last one
// runs. A null done never counts as set, so a waiting loop then ends on RC_NO_MEMORY alone, which
// also skips the last round.
int ZccTaskStatus::ccMsgLoop(int32_t* done, int waitFlag) {
  int rc = 0;
  auto isDone = [&] { return done && __atomic_load_n(done, __ATOMIC_SEQ_CST) != 0; };
  if (!isDone()) {
    rc = HandleMessages();
    if (waitFlag != 0) {
      if (rc == RC_NO_MEMORY) return RC_NO_MEMORY;
      // A round at least once a second, at once when a worker waits for an answer or
      // the run ends (both post msgPosted).
      for (;;) {
        MutexDescGuard hold(haveMsgPosted ? msgPosted.mutex : nullptr);
        if (hold.held()) {
          // Testing posted under the mutex catches a post that came while messages were being
          // handled. Several posts fold into one flag, which is enough because a round empties the
          // queue.
          if (!__atomic_load_n(&msgPosted.posted, __ATOMIC_SEQ_CST)) pkTimedWaitCb(&msgPosted, 1000);
          __atomic_store_n(&msgPosted.posted, 0u, __ATOMIC_SEQ_CST);
          hold.unlock();
        } else {
          psThreadDelay(1000);
        }
        if (isDone()) break;
        rc = HandleMessages();
        if (rc == RC_NO_MEMORY) return RC_NO_MEMORY;
      }
    }
  }
  if (output) output->eraseProgress = 1;
  // Picks up messages queued between the previous round and the setting of done.
  int last = HandleMessages();
  (void)last;
  if (ccDidUserAbort()) return RC_USER_ABORT;
  return rc;
}

void ZccTaskStatus::ccPostMessage() {
  if (haveMsgPosted) pkPostCb(&msgPosted);
}

// Keeps msgPosted.mutex until ccStartOutput, which stalls the loop at its guard, and handles the
// queue on the calling thread. A second call finds the mutex held and does not take it again, so
// one ccStartOutput ends the stop; it must come from the same thread, as a mutex is released by
// its owner.
void ZccTaskStatus::ccStopOutput() {
  if (!haveMsgPosted) return;
  if (!pkDoIhaveMutex(msgPosted.mutex)) {
    pkAcquireMutex(msgPosted.mutex);
    outputStopped = true;
  }
  HandleMessages();
}

void ZccTaskStatus::ccStartOutput() {
  if (outputStopped && haveMsgPosted) {
    // Cleared while the mutex is still held, so another thread's stop cannot have its own mark
    // wiped out.
    outputStopped = false;
    pkReleaseMutex(msgPosted.mutex);
  }
}

// The round that follows lets the output use the new mode at once instead of at the loop's next
// wake-up.
void ZccTaskStatus::ccChangeToPercent() {
  if (output) output->ccShowProgressPercent(1);
  HandleMessages();
}

void ZccTaskStatus::ccEraseProgressInd(int value) {
  if (output) output->ZccStatusOutput::ccEraseProgressInd(value);
  HandleMessages();
}

// Reaches the output alone; the abort flag of the task status is not touched.
void ZccTaskStatus::ccSetUserCanceled(int value) {
  if (output) output->ccUserCanceled(value);
}
