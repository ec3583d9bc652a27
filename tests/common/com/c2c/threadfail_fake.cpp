// A thread-creation call that can be told to fail, or to hold the start of the next thread
// it makes until it is let go, linked before the library so that its definition is the one
// the client-to-client code calls.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "common/unx/sys/psthread.h"

// Calls left before the one that fails (-1: none fails).
std::atomic<int> gThreadCreateFailIn{-1};
std::atomic<uint32_t> gThreadIds{100};
// Set: the next thread made waits for gThreadGo before it runs.
std::atomic<bool> gThreadHoldNext{false};
std::atomic<bool> gThreadGo{true};

namespace {

struct Held {
  void* (*start)(void*);
  void* argument;
};

void* heldStart(void* p) {
  const Held h = *static_cast<Held*>(p);
  delete static_cast<Held*>(p);
  while (!gThreadGo.load()) sched_yield();
  return h.start(h.argument);
}

}  // namespace

int psThreadCreate(ThreadCreate* request) {
  if (request == nullptr || request->start == nullptr) return 109;
  if (gThreadCreateFailIn.load() >= 0 && gThreadCreateFailIn.fetch_sub(1) == 0) return EAGAIN;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (request->threadId) *request->threadId = gThreadIds.fetch_add(1);
  pthread_t t;
  int rc;
  if (gThreadHoldNext.exchange(false)) {
    gThreadGo = false;
    auto* h = new (std::nothrow) Held{request->start, request->argument};
    rc = h ? pthread_create(&t, &attr, heldStart, h) : ENOMEM;
    if (rc != 0) {
      delete h;
      gThreadGo = true;
    }
  } else {
    rc = pthread_create(&t, &attr, request->start, request->argument);
  }
  pthread_attr_destroy(&attr);
  return rc;
}
