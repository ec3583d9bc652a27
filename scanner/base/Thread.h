// Threads over POSIX threads: a Thread's subclass supplies run(); every thread started
// here has an error stack and a name that code running in it can read.
#pragma once

#include <pthread.h>

#include <atomic>

#include "scanner/base/Object.h"

typedef pthread_t thread_t;

enum TThreadState { THREAD_CREATED = 0, THREAD_STARTED = 1, THREAD_ENDED = 2, THREAD_INVALID = 3 };
enum TThreadPriority { THREAD_PRIORITY_LOW = 0, THREAD_PRIORITY_NORMAL = 1, THREAD_PRIORITY_HIGH = 2 };

class Thread : public Object {
 public:
  static const int kNameMax = 32;

  Thread();
  explicit Thread(const char* name);
  ~Thread() override;

  // -130 unless never started; -134 when the thread cannot be created.
  long start();
  // Waits for a started thread; 0 for an ended one; -130 when never started.
  long join();
  // Not supported: records -102 and marks the thread ended (it keeps running).
  long terminate();
  long setPriority(TThreadPriority priority);
  long getPriority(TThreadPriority* priority);
  long getID(thread_t* id);
  const char* getName() const { return name; }
  TThreadState getState() const { return (TThreadState)state.load(std::memory_order_acquire); }

  static void yield();
  static void sleep(unsigned long ms);
  // destructor, when given, runs on a thread's non-null value as the thread ends.
  static long createNewKey(unsigned* key, void (*destructor)(void*) = nullptr);
  static long destroyKey(unsigned key);
  static long setKeyValue(unsigned key, void* value);
  static long getKeyValue(unsigned key, void** value);
  static long joinAll(Thread** threads, int count);
  // Copies the calling thread's name into buffer (33 bytes); a thread without a name
  // leaves it unchanged and records -137.  Always 0.
  static long getCurrentThreadName(char* buffer);
  static long getCurrentThreadID(thread_t* id);

  static unsigned s_TNameKey;

 protected:
  // The thread body.
  virtual void run() = 0;

 private:
  static void* startRoutine(void* self);

  thread_t id;
  std::atomic<int> state;
  bool joined;
  bool detached;
  char name[kNameMax + 1];
};
