// The task status: where the worker threads of a backup or restore meet the one
// thread that talks to the user.  It owns the statistics block, the tasklets (one per
// worker) and the queue of tasklet messages, and hands each message to the status
// output.  With a message loop of its own the main thread runs ccMsgLoop while the
// workers run; without one each callback drains the queue on its worker's thread.
#pragma once

#include <cstdint>

#include "common/thrd/mutex.h"
#include "common/ut/base/funcstate.h"

class DFcgLinkedList;
class Sess_o;
class ZccStatusBlock;
class ZccStatusOutput;
class ZccTaskletMsg;
class ZccTaskletStatus;
struct corrSTable_t;
struct fifoObject;
struct PerformanceCounterData_t;

// The console statistics of a restore stopped before its status existed: every count 0,
// as a backup stopped at the same moment shows them.
void ccShowEmptyRestoreStats();
// The console statistics of a run of function f stopped before its status existed.
void ccShowEmptyStats(cliFuncState_t f);

class ZccTaskStatus {
 public:
  // mainLoop 1: the main thread runs ccMsgLoop.
  ZccTaskStatus(Sess_o* sess, int mainLoop);
  virtual ~ZccTaskStatus();
  ZccTaskStatus(const ZccTaskStatus&) = delete;
  ZccTaskStatus& operator=(const ZccTaskStatus&) = delete;

  // Hands one message to the output; its answer (140 without an output).
  virtual int ccProcessMsg(ZccTaskletMsg* msg);
  // A new tasklet for a worker (with a progress record when withMini is 1), or null.
  virtual ZccTaskletStatus* ccAddTasklet(Sess_o* sess, int withMini);
  // Sums the tasklet's last counts and marks it deleted; the message handling frees it.
  virtual void ccDeleteTasklet(ZccTaskletStatus* tasklet);
  // Queues msg (the tasklet unlocked meanwhile); without a queue processes and deletes it
  // and returns the result of its processing.
  virtual int ccAddToMsgQueue(ZccTaskletMsg* msg);
  virtual void ccSetOutputObject(ZccStatusOutput* output, int statsToConsole, int quiet, int schedLogHeader);
  virtual void ccSetQuietMode(int on);
  virtual int ccGetQuietMode();
  // Sums every tasklet's deltas into the block and recomputes it: 140, or 102 when the
  // list cannot be walked.
  virtual int ccUpdateStats();

  // 0 or 102: the block for the function, the lock, the queue and the lists.
  int ccInitTaskStatus(cliFuncState_t funcState, corrSTable_t* serverTable, const char* name);
  // Handles messages until *done is set (waitFlag 0: one pass); 0, 101, 102 or the
  // last result of the handling.
  int ccMsgLoop(int32_t* done, int waitFlag);
  int ccPeriodicUpdates();
  int HandleMessages();
  void ccFlushMessages() { HandleMessages(); }
  int ccDidUserAbort() const { return __atomic_load_n(&abortFlag, __ATOMIC_SEQ_CST); }
  void ccSetAbortFlag(int on) { __atomic_store_n(&abortFlag, on, __ATOMIC_SEQ_CST); }
  // 0 while a session is being reopened: no further worker threads then.
  int ccNewThreadsOK() const { return __atomic_load_n(&reopenCount, __ATOMIC_SEQ_CST) == 0 ? 1 : 0; }
  void ccStopOutput();
  void ccStartOutput();
  void ccChangeToPercent();
  void ccEraseProgressInd(int value);
  void ccSetUserCanceled(int value);
  // Wakes the loop (a worker waits for an answer, or the run ended).
  void ccPostMessage();
  void CleanupTaskStatus();

  // The final statistics of the function (console, logs, server events) and, for
  // backups, the last-backup report.  viaSession false leaves the session alone (another
  // thread may be inside it): no server events then.
  // evenEmpty: a stopped run shows them also when nothing was counted.
  void ccFinalStats(bool viaSession = true, bool evenEmpty = false);
  // zorreport.html beside the error log.
  void ccLastBackupReport();

  ZccStatusBlock* statusBlock = nullptr;
  conditionBundle msgPosted = {};
  corrSTable_t* serverTable = nullptr;
  uint8_t eventDest = 28;
  int32_t mainLoop;
  ZccStatusOutput* output = nullptr;
  DFcgLinkedList* tasklets = nullptr;
  uint16_t nextTaskletId = 1;
  int32_t statsToConsole = 1;
  int32_t quiet = 0;
  int32_t schedLogHeader = 0;
  int32_t perfOn = 0;
  PerformanceCounterData_t* perfData = nullptr;
  Sess_o* sess;
  MutexDesc* lock = nullptr;
  bool finalShown = false;  // ccFinalStats ran (under lock)
  fifoObject* msgQueue = nullptr;
  int32_t abortFlag = 0;
  int32_t waitReply = 0;
  int32_t renameReply = 0;
  int32_t reopenCount = 0;
  int32_t diskFullSeen = 0;
  int32_t tooManyLinksSeen = 0;
  int32_t accessDenied905 = 0, accessDeniedAll = 0;
  int32_t fileExists904 = 0, fileExists905 = 0;
  int32_t keySkip = 0;

 private:
  bool haveMsgPosted = false;
  bool outputStopped = false;
};

// The list's element destructor: deletes the tasklet (null ignored).
void TaskletDestructor(void* tasklet);
