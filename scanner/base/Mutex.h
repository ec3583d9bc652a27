// A plain process-private, non-recursive lock; locking it twice from one thread deadlocks.
#pragma once

#include <pthread.h>

#include "scanner/base/Object.h"

class Mutex : public Object {
 public:
  Mutex();
  ~Mutex() override;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  bool isInitialized() const { return initialized; }
  long lock();
  long unlock();
  // -162 when another holder has it.
  long tryLock();

  pthread_mutex_t* native() { return &mutex; }

 private:
  bool initialized;
  pthread_mutex_t mutex;
};
