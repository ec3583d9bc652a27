// A thread-creation call that can be told to fail, linked before the library so that
// its definition is the one the client-to-client code calls.
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "common/unx/sys/psthread.h"

// Calls left before the one that fails (-1: none fails).
std::atomic<int> gThreadCreateFailIn{-1};
std::atomic<uint32_t> gThreadIds{100};

int psThreadCreate(ThreadCreate* request) {
  if (request == nullptr || request->start == nullptr) return 109;
  if (gThreadCreateFailIn.load() >= 0 && gThreadCreateFailIn.fetch_sub(1) == 0) return EAGAIN;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (request->threadId) *request->threadId = gThreadIds.fetch_add(1);
  pthread_t t;
  int rc = pthread_create(&t, &attr, request->start, request->argument);
  pthread_attr_destroy(&attr);
  return rc;
}
