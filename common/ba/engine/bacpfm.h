// The performance monitor of a backup: once a second it looks at the controller's
// counters, every few seconds at the wait times of the request queue and of the
// transaction queues, and starts or retires producers and consumers.  When no worker is
// left it ends, and its clean-up sets the caller's completion flag.
#pragma once

#include <cstdint>

#include "common/ba/engine/bacontrl.h"

int callDoMThread2(void* launchRecord);
void callMCleanup2(void* monitor);

class ZccBaPerformanceMonitor {
 public:
  // Takes what it needs from the record (which the caller frees).
  explicit ZccBaPerformanceMonitor(threadLaunchRecord* r);
  virtual ~ZccBaPerformanceMonitor();
  ZccBaPerformanceMonitor(const ZccBaPerformanceMonitor&) = delete;
  ZccBaPerformanceMonitor& operator=(const ZccBaPerformanceMonitor&) = delete;

  static int DoThread(threadLaunchRecord* r);
  int Run(threadLaunchRecord* r);
  // Until the first producer and its consumer run, the run is aborted, or every producer
  // ended before a consumer started; then monitorRunning is set.
  void waitForStart();
  // The cycles until the run is over: 0.
  int Monitor();
  // One evaluation of every queue's wait time (what Monitor does every checkCycles
  // cycles).
  void checkQueues();
  // Waits until no worker is left (at most maxWaits seconds, 0 without a bound), sets the
  // completion flag and wakes the message loop.
  static void finish(ZccBackupController* ctl, int32_t* finished, int maxWaits = 0);
  static void Cleanup(void* monitor);

  ZccBackupController* controller;
  int32_t consumerThreshold;  // ms
  int32_t producerThreshold;  // ms
  int32_t checkCycles;
  int32_t* isBaCFinished;
  Thread_o* threadManager;
  fifoObject* baSpecQ;
  // The monitor's own thread: a clean-up run on another one comes from the exit, which
  // ended the workers before they could lower their counts.
  uint32_t ownThread = 0;

  // The state of the checks: each queue's head at the last check (kNoHead for none).
  static constexpr intptr_t kNoHead = -3;
  void* previousHeads[BAC_MAX_TXN_QUEUES];
  void* previousSpecHead;
};
