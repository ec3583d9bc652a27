// NTXMutex, NTXMutexLocker and NTXThread.
#include "kit/core/runtime/ntxmutex.h"

#include <cstring>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"

namespace {
void traceMessage(unsigned long line, const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE))
    t->write(NTXTRACE_COMP_COMMON, NTX_SRC, line, NTXTRACE_TYPE_MESSAGE, text, std::strlen(text));
}
}  // namespace

NTXMutex::NTXMutex() : d_mutexHandle(nullptr) {
  int rc = ntx_src_create(&d_mutexHandle, nullptr);
  if (rc != 0) {
    d_mutexHandle = nullptr;
    throw NTXException(NTX_SRC, __LINE__, NTX_ERR_MUTEX_CREATE_FAILED, "ntx_src_create", rc);
  }
}

NTXMutex::~NTXMutex() {
  if (d_mutexHandle) ntx_src_destroy(d_mutexHandle, nullptr);
  d_mutexHandle = nullptr;
}

void NTXMutex::lock() {
  if (!d_mutexHandle)
    throw NTXException(NTX_SRC, __LINE__, NTX_ERR_MUTEX_LOCK_FAILED, "ntx_src_lock", NTX_ERR_MUTEX_LOCK_FAILED);
  int rc = ntx_src_lock(d_mutexHandle, nullptr);
  if (rc != 0) throw NTXException(NTX_SRC, __LINE__, NTX_ERR_MUTEX_LOCK_FAILED, "ntx_src_lock", rc);
}

void NTXMutex::unlock() {
  if (!d_mutexHandle)
    throw NTXException(NTX_SRC, __LINE__, NTX_ERR_MUTEX_UNLOCK_FAILED, "ntx_src_unlock",
                       NTX_ERR_MUTEX_UNLOCK_FAILED);
  int rc = ntx_src_unlock(d_mutexHandle, nullptr);
  if (rc != 0) throw NTXException(NTX_SRC, __LINE__, NTX_ERR_MUTEX_UNLOCK_FAILED, "ntx_src_unlock", rc);
}

void NTXMutex::unlock_nothrow() {
  if (!d_mutexHandle) {
    traceMessage(__LINE__, "NTXMutex::unlock_nothrow !d_mutexHandle");
    return;
  }
  if (ntx_src_unlock(d_mutexHandle, nullptr) != 0) traceMessage(__LINE__, "NTXMutex::unlock_nothrow rc");
}

NTXMutexLocker::NTXMutexLocker(NTXMutex* mutex) : d_mutex(mutex) { d_mutex->lock(); }

NTXMutexLocker::~NTXMutexLocker() { d_mutex->unlock_nothrow(); }

NTXThread* NTXThread::create(void* (*start)(void*), void* arg) {
  void* handle = nullptr;
  int rc = ntx_thread_create(&handle, start, arg);
  if (rc != 0) throw NTXException(NTX_SRC, __LINE__, NTX_ERR_THREAD_CREATE_FAILED, "ntx_thread_create", rc);
  return new NTXThread(handle);
}

void* NTXThread::waitForExit() {
  void* result = nullptr;
  int rc = ntx_thread_waitforexit(d_handle, &result);
  if (rc != 0)
    throw NTXException(NTX_SRC, __LINE__, NTX_ERR_WAIT_FOR_THREAD_EXIT_FAILED, "ntx_thread_waitforexit", rc);
  return result;
}

NTXThread::~NTXThread() { ntx_thread_destroy(d_handle); }
