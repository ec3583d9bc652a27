// NTXMutex and NTXThread: thin classes over the system layer's lock resources and
// threads that turn failures into NTXException (the operation's name, ": error " and
// the returned code).  NTXMutexLocker locks for a scope.
#pragma once

class NTXMutex {
 public:
  // Throws NTXException 571005 when the lock resource cannot be made.
  NTXMutex();
  virtual ~NTXMutex();
  NTXMutex(const NTXMutex&) = delete;
  NTXMutex& operator=(const NTXMutex&) = delete;

  // Throw NTXException 571006 / 571007 on failure.
  virtual void lock();
  virtual void unlock();
  // Releases like unlock but never throws (a failure is only traced).
  virtual void unlock_nothrow();

 protected:
  void* d_mutexHandle;  // lock resource, null when none
};

class NTXMutexLocker {
 public:
  explicit NTXMutexLocker(NTXMutex* mutex);
  ~NTXMutexLocker();
  NTXMutexLocker(const NTXMutexLocker&) = delete;
  NTXMutexLocker& operator=(const NTXMutexLocker&) = delete;

 private:
  NTXMutex* d_mutex;
};

class NTXThread {
 public:
  // Starts a joinable thread running start(arg); throws NTXException 571009.
  static NTXThread* create(void* (*start)(void*), void* arg);
  // Waits for the thread's end and returns its result; throws NTXException 571010.
  void* waitForExit();
  // Releases the handle only: the thread is neither waited for nor detached.
  ~NTXThread();
  NTXThread(const NTXThread&) = delete;
  NTXThread& operator=(const NTXThread&) = delete;

 private:
  explicit NTXThread(void* handle) : d_handle(handle) {}
  void* d_handle;
};
