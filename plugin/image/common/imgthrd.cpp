#include "plugin/image/common/imgthrd.h"

#include <sched.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgtrace.h"

MutexObj::~MutexObj() { psMutexDestroy(); }

int MutexObj::psMutexInit() {
  if (initialised_) return 0;
  int rc = pthread_mutex_init(&mutex_, nullptr);
  if (rc == 0) initialised_ = true;
  return rc;
}

int MutexObj::psMutexLock() { return initialised_ ? pthread_mutex_lock(&mutex_) : EINVAL; }
int MutexObj::psMutexUnlock() { return initialised_ ? pthread_mutex_unlock(&mutex_) : EINVAL; }

int MutexObj::psMutexDestroy() {
  if (!initialised_) return 0;
  int rc = pthread_mutex_destroy(&mutex_);
  if (rc == 0) initialised_ = false;
  return rc;
}

int psImgMutexInit(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  return pthread_mutex_init(mutex, attributes);
}
int psImgMutexDestroy(pthread_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }
int psImgMutexLock(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
int psImgMutexUnlock(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }

int psImgThreadCreate(pthread_t* threadId, int detached, void* (*start)(void*), void* argument) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  pthread_attr_setdetachstate(&attr, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  size_t stack = 0;
  pthread_attr_getstacksize(&attr, &stack);
  if (stack < IMG_MIN_THREAD_STACK) pthread_attr_setstacksize(&attr, IMG_MIN_THREAD_STACK);
  pthread_t id;
  rc = pthread_create(&id, &attr, start, argument);
  imgPlainTrace("psImgThreadCreate: new thread original stack size %lld stackDefault %lld\n",
                static_cast<long long>(stack), static_cast<long long>(IMG_MIN_THREAD_STACK));
  pthread_attr_destroy(&attr);
  if (rc == 0 && threadId != nullptr) *threadId = id;
  return rc;
}

void psImgThreadExit(void* result) { pthread_exit(result); }
pthread_t psImgThreadSelf() { return pthread_self(); }
int psImgThreadEqual(pthread_t a, pthread_t b) { return pthread_equal(a, b); }

int psImgCreateCondition(pthread_cond_t* condition) {
  return pthread_cond_init(condition, nullptr);
}

int psImgDestroyCondition(pthread_cond_t* condition) {
  int rc;
  while ((rc = pthread_cond_destroy(condition)) == EBUSY) {
    pthread_cond_broadcast(condition);
    sched_yield();
  }
  return rc;
}

int psImgWaitCondition(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  int rc;
  do {
    rc = pthread_cond_wait(condition, mutex);
  } while (rc == EINTR);
  return rc;
}

int psImgTimedWaitCondition(pthread_cond_t* condition, pthread_mutex_t* mutex, long milliseconds) {
  timeval now;
  gettimeofday(&now, nullptr);
  timespec deadline;
  deadline.tv_sec = now.tv_sec + milliseconds / 1000;
  deadline.tv_nsec = static_cast<long>(now.tv_usec) * 1000L + (milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc;
  do {
    rc = pthread_cond_timedwait(condition, mutex, &deadline);
  } while (rc == EINTR);
  return rc == ETIMEDOUT ? IMG_RC_WAIT_TIMEOUT : rc;
}

int psImgSignalCondition(pthread_cond_t* condition) { return pthread_cond_signal(condition); }

uint32_t imgThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

ImgMutexDesc* imgCreateMutex() {
  ImgMutexDesc* m = new (std::nothrow) ImgMutexDesc;
  if (m == nullptr) return nullptr;
  if (pthread_mutex_init(&m->mutex, nullptr) != 0) {
    delete m;
    return nullptr;
  }
  if (pthread_mutex_init(&m->guard, nullptr) != 0) {
    pthread_mutex_destroy(&m->mutex);
    delete m;
    return nullptr;
  }
  m->owner = 0;
  m->count = 0;
  return m;
}

int imgAcquireMutex(ImgMutexDesc* m) {
  if (m == nullptr) return EINVAL;
  int rc = pthread_mutex_lock(&m->mutex);
  if (rc == 0) {
    __atomic_store_n(&m->owner, imgThreadId(), __ATOMIC_RELAXED);
    // Counted as a nesting of one: with no count, a nested release after this acquire
    // would never see its last level and never unlock (the next acquirer deadlocks).
    pthread_mutex_lock(&m->guard);
    m->count += 1;
    pthread_mutex_unlock(&m->guard);
  }
  return rc;
}

int imgReleaseMutex(ImgMutexDesc* m) {
  if (m == nullptr) return EINVAL;
  if (__atomic_load_n(&m->owner, __ATOMIC_RELAXED) != imgThreadId()) return 0;
  pthread_mutex_lock(&m->guard);
  m->count = 0;
  pthread_mutex_unlock(&m->guard);
  __atomic_store_n(&m->owner, 0u, __ATOMIC_RELAXED);
  return pthread_mutex_unlock(&m->mutex);
}

int imgReleaseMutexNested(ImgMutexDesc* m) {
  if (m == nullptr) return EINVAL;
  int rc = 0;
  pthread_mutex_lock(&m->guard);
  if (__atomic_load_n(&m->owner, __ATOMIC_RELAXED) == imgThreadId()) {
    uint32_t was = m->count;
    if (m->count > 0) m->count -= 1;
    if (was <= 1) {
      __atomic_store_n(&m->owner, 0u, __ATOMIC_RELAXED);
      rc = pthread_mutex_unlock(&m->mutex);
    }
  }
  pthread_mutex_unlock(&m->guard);
  return rc;
}

int imgDestroyMutex(ImgMutexDesc* m) {
  if (m == nullptr) return 0;
  int rc = pthread_mutex_destroy(&m->mutex);
  if (rc == 0) rc = pthread_mutex_destroy(&m->guard);
  delete m;
  return rc;
}

int imgInitCb(imgConditionBundle* b) {
  if (b == nullptr) return EINVAL;
  b->posted = 0;
  b->mutex = imgCreateMutex();
  if (b->mutex == nullptr) return -1;
  return psImgCreateCondition(&b->condition);
}

int imgDeleteCb(imgConditionBundle* b) {
  if (b == nullptr) return 0;
  int rc1 = imgDestroyMutex(b->mutex);
  b->mutex = nullptr;
  int rc2 = psImgDestroyCondition(&b->condition);
  return rc1 != 0 ? rc1 : rc2;
}

int imgPostCb(imgConditionBundle* b) {
  if (b == nullptr) return EINVAL;
  int rc = imgAcquireMutex(b->mutex);
  int rc2 = 0;
  if (rc == 0) {
    b->posted = 1;
    rc2 = psImgSignalCondition(&b->condition);
  }
  int rc3 = imgReleaseMutex(b->mutex);
  if (rc != 0) return rc;
  return rc2 != 0 ? rc2 : rc3;
}

namespace {
bool ownsBundle(const imgConditionBundle* b) {
  return b != nullptr && b->mutex != nullptr &&
         __atomic_load_n(&b->mutex->owner, __ATOMIC_RELAXED) == imgThreadId();
}
}  // namespace

int imgWaitCb(imgConditionBundle* b) {
  if (!ownsBundle(b)) return -1;
  int rc = 0;
  while (b->posted == 0) {
    __atomic_store_n(&b->mutex->owner, 0u, __ATOMIC_RELAXED);
    rc = psImgWaitCondition(&b->condition, &b->mutex->mutex);
    __atomic_store_n(&b->mutex->owner, imgThreadId(), __ATOMIC_RELAXED);
    if (rc != 0) break;
  }
  return rc;
}

int imgTimedWaitCb(imgConditionBundle* b, long milliseconds) {
  if (!ownsBundle(b)) return -1;
  // Posted before the wait: one plain timed wait would report the event as a time-out.
  if (b->posted != 0) return 0;
  __atomic_store_n(&b->mutex->owner, 0u, __ATOMIC_RELAXED);
  int rc = psImgTimedWaitCondition(&b->condition, &b->mutex->mutex, milliseconds);
  __atomic_store_n(&b->mutex->owner, imgThreadId(), __ATOMIC_RELAXED);
  return rc;
}

LinkedList::~LinkedList() {
  Node* n = first_;
  while (n != nullptr) {
    Node* next = n->next;
    std::free(n->data);
    delete n;
    n = next;
  }
}

LinkedList::Node* LinkedList::addElem(const void* data, size_t size) {
  if (data == nullptr || size == 0) {
    imgPlainTrace("addElem: wrong params were provided.");
    return nullptr;
  }
  Node* n = new (std::nothrow) Node{nullptr, size, nullptr};
  if (n == nullptr) {
    imgPlainTrace("addElem: no memory to add the element.");
    return nullptr;
  }
  n->data = std::malloc(size);
  if (n->data == nullptr) {
    imgPlainTrace("addElem: no memory to add the data.");
    delete n;
    return nullptr;
  }
  std::memcpy(n->data, data, size);
  if (last_ == nullptr) first_ = n;
  else last_->next = n;
  last_ = n;
  count_ += 1;
  return n;
}

LinkedList::Node* LinkedList::firstElem() {
  cursor_ = first_;
  return cursor_;
}

LinkedList::Node* LinkedList::nextElem() {
  if (cursor_ == nullptr) return nullptr;
  cursor_ = cursor_->next;
  return cursor_;
}
