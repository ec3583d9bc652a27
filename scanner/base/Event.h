// A signalled flag with one-waiter (mode 1) and all-waiters (any other mode) wake-ups.
// Only signal() and pulse() end a wait; time-outs count from the full clock time.
#pragma once

#include <pthread.h>

#include "scanner/base/Mutex.h"
#include "scanner/base/Object.h"

enum TEventMode { EVENT_WAKE_ONE = 1, EVENT_WAKE_ALL = 2 };

class Event : public Object {
 public:
  Event();
  Event(TEventMode mode, bool initiallySignalled);
  ~Event() override;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool isInitialized() const { return initialized; }
  // Mode 1: wakes one waiter (lost when none waits), stays unsignalled.  Other modes:
  // wakes all waiters and stays signalled.
  long signal();
  // Wakes one (mode 1) or all waiters; stays unsignalled.
  long pulse();
  long reset();
  // Returns at once when signalled (mode 1 then clears it).
  long wait();
  // As wait(), giving up with -172 after ms milliseconds.
  long wait(long ms);

 private:
  long waitUntil(const struct timespec* deadline, const char* function);
  void wakeWaiters();

  TEventMode mode;
  bool initialized;
  pthread_cond_t cond;
  Mutex mutex;
  bool signalled;
  int waiters;         // threads inside a wait
  int tokens;          // single wake-ups not yet taken (mode 1)
  unsigned long wakes; // all-waiter wake-ups so far
};
