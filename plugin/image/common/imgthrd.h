// The plug-in's own thin layer over POSIX threads: a mutex class, plain wrappers, an
// owner-checking mutex, a condition bundle that posts one thread from another, and a
// small owning list.  Results are the system's error numbers unless a plug-in code is
// named.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// Smallest stack the plug-in's threads get.
enum : size_t { IMG_MIN_THREAD_STACK = 0x18000 };

class MutexObj {
 public:
  MutexObj() = default;
  ~MutexObj();
  MutexObj(const MutexObj&) = delete;
  MutexObj& operator=(const MutexObj&) = delete;

  int psMutexInit();
  int psMutexLock();
  int psMutexUnlock();
  int psMutexDestroy();

 private:
  pthread_mutex_t mutex_{};
  bool initialised_ = false;
};

int psImgMutexInit(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes);
int psImgMutexDestroy(pthread_mutex_t* mutex);
int psImgMutexLock(pthread_mutex_t* mutex);
int psImgMutexUnlock(pthread_mutex_t* mutex);
// Starts a thread, detached or joinable, with at least IMG_MIN_THREAD_STACK of stack.
int psImgThreadCreate(pthread_t* threadId, int detached, void* (*start)(void*), void* argument);
[[noreturn]] void psImgThreadExit(void* result);
pthread_t psImgThreadSelf();
int psImgThreadEqual(pthread_t a, pthread_t b);
int psImgCreateCondition(pthread_cond_t* condition);
// Broadcasts while the condition is busy, then destroys it.
int psImgDestroyCondition(pthread_cond_t* condition);
// Waits; an interrupted wait resumes.
int psImgWaitCondition(pthread_cond_t* condition, pthread_mutex_t* mutex);
// Waits until the time of day plus milliseconds; a time-out gives 4155.
int psImgTimedWaitCondition(pthread_cond_t* condition, pthread_mutex_t* mutex, long milliseconds);
int psImgSignalCondition(pthread_cond_t* condition);

// The owner-checking mutex.
struct ImgMutexDesc {
  pthread_mutex_t mutex;
  uint32_t owner;  // thread id of the holder, 0 when free
  uint32_t count;  // nesting count, under guard
  pthread_mutex_t guard;
};

// A new mutex, or null on any failure.
ImgMutexDesc* imgCreateMutex();
int imgAcquireMutex(ImgMutexDesc* m);
// Unlocks when the caller owns it; else 0 and the mutex stays locked by its owner.
int imgReleaseMutex(ImgMutexDesc* m);
int imgReleaseMutexNested(ImgMutexDesc* m);
int imgDestroyMutex(ImgMutexDesc* m);
// The calling thread's id as the owner field keeps it.
uint32_t imgThreadId();

// One event posted from one thread to another; created anew for the next event.
struct imgConditionBundle {
  uint32_t posted;
  ImgMutexDesc* mutex;
  pthread_cond_t condition;
};

int imgInitCb(imgConditionBundle* b);
int imgDeleteCb(imgConditionBundle* b);
int imgPostCb(imgConditionBundle* b);
// The caller must hold the bundle's mutex (else -1).
int imgWaitCb(imgConditionBundle* b);
int imgTimedWaitCb(imgConditionBundle* b, long milliseconds);

// An owning list of copied data blocks.
class LinkedList {
 public:
  struct Node {
    void* data;
    size_t size;
    Node* next;
  };
  LinkedList() = default;
  ~LinkedList();
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;

  // Appends a copy of size bytes; null for no data, size 0 or no memory.
  Node* addElem(const void* data, size_t size);
  Node* firstElem();
  Node* nextElem();
  uint32_t count() const { return count_; }

 private:
  Node* first_ = nullptr;
  Node* last_ = nullptr;
  Node* cursor_ = nullptr;
  uint32_t count_ = 0;
};
