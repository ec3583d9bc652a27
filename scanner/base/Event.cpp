#include "scanner/base/Event.h"

#include <errno.h>
#include <time.h>

#include "scanner/base/ErrorManager.h"

namespace {
long fail(long code, const char* function) {
  ErrorManager::setError(code, function, nullptr, 0);
  return code;
}

}  // namespace

Event::Event() : Event(EVENT_WAKE_ONE, false) {}

Event::Event(TEventMode m, bool initiallySignalled)
    : mode(m), initialized(false), signalled(initiallySignalled), waiters(0), tokens(0), wakes(0) {
  initialized = mutex.isInitialized() && pthread_cond_init(&cond, nullptr) == 0;
}

Event::~Event() {
  if (initialized) pthread_cond_destroy(&cond);
}

// Called with the mutex held.
void Event::wakeWaiters() {
  if (mode == EVENT_WAKE_ONE) {
    if (waiters > tokens) {
      ++tokens;
      pthread_cond_broadcast(&cond);
    }
  } else {
    ++wakes;
    pthread_cond_broadcast(&cond);
  }
}

long Event::signal() {
  if (!initialized) return fail(BASE_ERR_EVENT_NOT_INIT, "Event::Signal()");
  mutex.lock();
  wakeWaiters();
  signalled = mode != EVENT_WAKE_ONE;
  mutex.unlock();
  return BASE_OK;
}

long Event::pulse() {
  if (!initialized) return fail(BASE_ERR_EVENT_NOT_INIT, "Event::Pulse()");
  mutex.lock();
  wakeWaiters();
  signalled = false;
  mutex.unlock();
  return BASE_OK;
}

long Event::reset() {
  if (!initialized) return fail(BASE_ERR_EVENT_NOT_INIT, "Event::Reset()");
  mutex.lock();
  signalled = false;
  mutex.unlock();
  return BASE_OK;
}

long Event::waitUntil(const struct timespec* deadline, const char* function) {
  mutex.lock();
  if (signalled) {
    if (mode == EVENT_WAKE_ONE) signalled = false;
    mutex.unlock();
    return BASE_OK;
  }
  unsigned long seen = wakes;
  ++waiters;
  long result = BASE_OK;
  for (;;) {
    int rc = deadline ? pthread_cond_timedwait(&cond, mutex.native(), deadline)
                      : pthread_cond_wait(&cond, mutex.native());
    if (wakes != seen) break;
    if (tokens > 0) {
      --tokens;
      break;
    }
    if (rc == ETIMEDOUT) {
      result = BASE_ERR_EVENT_TIMEOUT;
      break;
    }
    if (rc != 0 && rc != EINTR) {
      result = BASE_ERR_EVENT_WAIT;
      break;
    }
  }
  --waiters;
  if (tokens > waiters) tokens = waiters;  // a wake-up meant for a waiter that timed out
  mutex.unlock();
  if (result != BASE_OK) fail(result, function);
  return result;
}

long Event::wait() {
  if (!initialized) return fail(BASE_ERR_EVENT_NOT_INIT, "Event::Wait()");
  return waitUntil(nullptr, "Event::Wait()");
}

long Event::wait(long ms) {
  if (!initialized) return fail(BASE_ERR_EVENT_NOT_INIT, "Event::Wait(long)");
  // The deadline is the current whole second plus ms, on the time of day.  A negative ms
  // gives a negative nanosecond field, which the wait refuses: -173.
  struct timespec deadline;
  deadline.tv_sec = time(nullptr) + ms / 1000;
  deadline.tv_nsec = (ms % 1000) * 1000000L;
  return waitUntil(&deadline, "Event::Wait(long)");
}
