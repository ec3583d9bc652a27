/*
 * Runs a subclass's run() on a POSIX thread and tracks it from created through started to ended.
 * start() claims the first step atomically, and startRoutine sets up the error stack and the name
 * on the new thread before calling run(). The joined and detached flags record that the thread's
 * resources are dealt with, so they are not released twice. Unlike state, these flags are not
 * atomic, so join(), terminate() and destruction must not overlap. Most failures are recorded in
 * ErrorManager and returned as a code.
 */
#include "scanner/base/Thread.h"

#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <string.h>
#include <sys/select.h>

#include "scanner/base/ErrorManager.h"

// Has to hold a key from createNewKey before the first start(), because startRoutine stores the
// name under it.
unsigned Thread::s_TNameKey = 0;

namespace {
long fail(long code, const char* function) {
  ErrorManager::setError(code, function, nullptr, 0);
  return code;
}
}  // namespace

Thread::Thread() : id(), state(THREAD_CREATED), joined(false), detached(false) {
  strcpy(name, "Unnamed");
}

Thread::Thread(const char* n) : id(), state(THREAD_CREATED), joined(false), detached(false) {
  if (!n) n = "Unnamed";
  strncpy(name, n, kNameMax);
  // strncpy writes no terminator for a name of 32 characters or more; such a name is cut to 32.
  name[kNameMax] = 0;
}

// Neither stops nor joins; a started thread nobody joined is detached so that its
// resources go when it ends.
Thread::~Thread() {
  // A thread still in run() goes on using this object, so it must have finished before
  // destruction. In the created state id names no thread and must not be detached.
  int s = state.load(std::memory_order_acquire);
  if (s != THREAD_CREATED && !joined && !detached) pthread_detach(id);
}

void* Thread::startRoutine(void* self) {
  Thread* t = static_cast<Thread*>(self);
  ErrorManager::registerThread();
  // Stores a pointer to the object's own array, not a copy of the name.
  pthread_setspecific((pthread_key_t)s_TNameKey, t->name);
  t->run();
  // The release store pairs with the acquire loads of state: code that sees the thread ended also
  // sees what run() wrote.
  t->state.store(THREAD_ENDED, std::memory_order_release);
  // t may be gone from here on.
  ErrorManager::unregisterThread();
  // With null left here, a destructor registered for the key does not run on a pointer into the
  // Thread object.
  pthread_setspecific((pthread_key_t)s_TNameKey, nullptr);
  return nullptr;
}

long Thread::start() {
  int expected = THREAD_CREATED;
  // Of two simultaneous calls one wins, so a single thread is created, and an ended Thread cannot
  // be started again.
  if (!state.compare_exchange_strong(expected, THREAD_STARTED))
    return fail(BASE_ERR_THREAD_STATE, "Thread::Start()");
  if (pthread_create(&id, nullptr, startRoutine, this) != 0) {
    // The state stays started, so another start() is refused, while join() returns at once and the
    // destructor leaves the unset id alone.
    detached = true;  // nothing to join
    return fail(BASE_ERR_THREAD_CREATE, "Thread::Start()");
  }
  return BASE_OK;
}

long Thread::join() {
  int s = state.load(std::memory_order_acquire);
  if (s == THREAD_CREATED || s == THREAD_INVALID)
    return fail(BASE_ERR_THREAD_STATE, "Thread::Join()");
  if (joined || detached) return BASE_OK;
  // An ended thread is not waited for; detached, it still gives its resources back.
  if (s == THREAD_ENDED) {
    if (pthread_detach(id) == 0) detached = true;
    return BASE_OK;
  }
  int rc = pthread_join(id, nullptr);
  if (rc == ESRCH) return fail(BASE_ERR_THREAD_NO_SUCH, "Thread::Join()");
  if (rc != 0) return fail(BASE_ERR_THREAD_JOIN, "Thread::Join()");
  joined = true;
  return BASE_OK;
}

long Thread::terminate() {
  // Marking the thread ended does not stop run(), so the object still has to outlive it. Even when
  // this step succeeds, the call returns the not-supported code.
  int expected = THREAD_STARTED;
  if (!state.compare_exchange_strong(expected, THREAD_ENDED))
    return fail(BASE_ERR_THREAD_STATE, "Thread::Terminate()");
  // The thread keeps running; it is detached so that a later join returns at once.
  if (!joined && !detached && pthread_detach(id) == 0) detached = true;
  return fail(BASE_ERR_NOT_SUPPORTED, "Thread::Terminate()");
}

long Thread::setPriority(TThreadPriority) {
  int s = state.load(std::memory_order_acquire);
  if (s == THREAD_ENDED || s == THREAD_INVALID)
    return fail(BASE_ERR_THREAD_STATE, "Thread::SetPriority()");
  return fail(BASE_ERR_NOT_SUPPORTED, "Thread::SetPriority()");
}

long Thread::getPriority(TThreadPriority*) {
  int s = state.load(std::memory_order_acquire);
  if (s == THREAD_ENDED || s == THREAD_INVALID)
    return fail(BASE_ERR_THREAD_STATE, "Thread::GetPriority()");
  return fail(BASE_ERR_NOT_SUPPORTED, "Thread::GetPriority()");
}

long Thread::getID(thread_t* out) {
  if (state.load(std::memory_order_acquire) == THREAD_INVALID)
    return fail(BASE_ERR_THREAD_STATE, "Thread::GetID()");
  // Before start() returns this may still be the initial value, as pthread_create fills id in.
  if (out) *out = id;
  return BASE_OK;
}

void Thread::yield() { sched_yield(); }

void Thread::sleep(unsigned long ms) {
  struct timeval tv;
  tv.tv_sec = (time_t)(ms / 1000);
  // The remainder keeps the microseconds below one million: 1500 ms becomes 1 s and 500000 us. A
  // signal can end the wait early.
  tv.tv_usec = (suseconds_t)((ms % 1000) * 1000);
  select(0, nullptr, nullptr, nullptr, &tv);
}

long Thread::createNewKey(unsigned* key, void (*destructor)(void*)) {
  pthread_key_t k;
  if (!key || pthread_key_create(&k, destructor) != 0)
    return fail(BASE_ERR_KEY_CREATE, "Thread::CreateNewKey()");
  *key = (unsigned)k;
  return BASE_OK;
}

long Thread::destroyKey(unsigned) { return BASE_OK; }

long Thread::setKeyValue(unsigned key, void* value) {
  if (key >= PTHREAD_KEYS_MAX) return fail(BASE_ERR_KEY_INVALID, "Thread::SetKeyValue()");
  int rc = pthread_setspecific((pthread_key_t)key, value);
  if (rc == EINVAL) return fail(BASE_ERR_KEY_INVALID, "Thread::SetKeyValue()");
  if (rc != 0) return fail(BASE_ERR_KEY_SET, "Thread::SetKeyValue()");
  return BASE_OK;
}

long Thread::getKeyValue(unsigned key, void** value) {
  if (key >= PTHREAD_KEYS_MAX) return fail(BASE_ERR_KEY_INVALID, "Thread::GetKeyValue()");
  // pthread_getspecific reports no errors, so a key with no value in this thread gives null and
  // BASE_OK.
  if (!value) return fail(BASE_ERR_KEY_GET, "Thread::GetKeyValue()");
  *value = pthread_getspecific((pthread_key_t)key);
  return BASE_OK;
}

long Thread::joinAll(Thread** threads, int count) {
  for (int i = 0; i < count; ++i) {
    // The first failure, a null entry included, ends the loop; the threads after it are not waited
    // for.
    long rc = threads[i] ? threads[i]->join() : (long)BASE_ERR_THREAD_NO_SUCH;
    if (rc != BASE_OK) {
      ErrorManager::addFunction("Thread::JoinAll()");
      return rc;
    }
  }
  return BASE_OK;
}

long Thread::getCurrentThreadName(char* buffer) {
  const char* n = static_cast<const char*>(pthread_getspecific((pthread_key_t)s_TNameKey));
  if (!n) {
    ErrorManager::setError(BASE_ERR_THREAD_NO_NAME, "Thread::GetCurrentThreadName()", nullptr, 0);
    return BASE_OK;
  }
  if (buffer) {
    // strncpy pads with zeros, so all 33 bytes are written even for a short name.
    strncpy(buffer, n, kNameMax);
    buffer[kNameMax] = 0;
  }
  return BASE_OK;
}

long Thread::getCurrentThreadID(thread_t* out) {
  if (out) *out = pthread_self();
  return BASE_OK;
}
