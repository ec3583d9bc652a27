// Semaphores and mutexes shared by name within a process, and named locks that exclude
// other processes.  Results: FS_SYNC_OK, FS_SYNC_TIMEOUT, FS_SYNC_FAILED.
#pragma once

#include <pthread.h>
#include <time.h>

#include <map>
#include <string>

#include "scanner/fsscan/fscommon/SysFiles.h"

enum { FS_SYNC_OK = 0, FS_SYNC_TIMEOUT = -20, FS_SYNC_FAILED = -21 };

// A counting semaphore of a mutex and a condition.  The counter is the negated number of
// permits: it starts at 0, a post takes it down by one, a wait up by one.
struct _sem_t {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int counter;
};

// The semaphore calls on _sem_t: overloads beside the C library's calls on sem_t.
int sem_init(_sem_t* sem, int shared, unsigned value);
int sem_destroy(_sem_t* sem);
// 0, or the error of the lock or the wait.
int sem_wait(_sem_t* sem);
// 0, ETIMEDOUT after the absolute deadline, or another error.
int sem_timedwait(_sem_t* sem, const struct timespec* deadline);
int sem_post(_sem_t* sem);

class AbstractSync {
 public:
  virtual void release() = 0;
  virtual long wait() = 0;
  virtual long wait(long milliseconds) = 0;
  virtual ~AbstractSync() = default;
};
class AbstractSemaphore : public AbstractSync {};
class AbstractMutex : public AbstractSync {};

struct _sem_info {
  _sem_t sem;
  int refs;
};

struct _mutex_info {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int locked;
  int refs;
};

// A semaphore shared by every object of the same name in the process; starts without permits.
class LinuxSemaphore : public AbstractSemaphore {
 public:
  explicit LinuxSemaphore(const char* name);
  LinuxSemaphore(const LinuxSemaphore&) = delete;
  LinuxSemaphore& operator=(const LinuxSemaphore&) = delete;
  ~LinuxSemaphore() override;
  void release() override;
  long wait() override;
  long wait(long milliseconds) override;

  static std::map<std::string, _sem_info*>* semaphores_ptr();
  static bool exists_semaphores();
  static int istances;
  static pthread_mutex_t accessMutex;

 private:
  std::string name_;
  _sem_info* info_ = nullptr;
  bool created_ = false;  // this object made the entry
};

// A mutex shared by every object of the same name in the process.
class LinuxMutex : public AbstractMutex {
 public:
  explicit LinuxMutex(const char* name);
  LinuxMutex(const LinuxMutex&) = delete;
  LinuxMutex& operator=(const LinuxMutex&) = delete;
  ~LinuxMutex() override;
  void release() override;
  long wait() override;
  long wait(long milliseconds) override;

  static std::map<std::string, _mutex_info*>* mutexes_ptr();
  static bool exists_mutexes();
  static int istances;
  static pthread_mutex_t internal_accessMutex;

 private:
  std::string name_;
  _mutex_info* info_ = nullptr;
  bool created_ = false;
};

// A named lock over a lock file in storePath that excludes other holders (flock: other
// processes, and other objects of the same name).  The lock file is opened without
// following a link and used only when it is a regular file of the caller's own; it is never
// removed, so every holder locks the same file.
class LinuxSharedMutex : public AbstractMutex {
 public:
  explicit LinuxSharedMutex(const char* name);
  LinuxSharedMutex(const LinuxSharedMutex&) = delete;
  LinuxSharedMutex& operator=(const LinuxSharedMutex&) = delete;
  ~LinuxSharedMutex() override;
  void release() override;
  // Blocks until locked: 0, or -21 without a file or on error.
  long wait() override;
  // Tries every 100 ms, ceil(ms / 100) times: 0, -20 when still held, -21 on error.
  long wait(long milliseconds) override;
  // Closes the descriptor (the lock goes with it).
  void close();
  const char* path() const { return path_; }

  // The folder of the lock files ("/" appended); false for null or too long.
  static bool setStorePath(const char* directory);
  static char storePath[1024];

 private:
  int fd_ = -1;
  char* path_ = nullptr;  // owned
};

class Runnable;
class AbstractThread;

class SysFactory {
 public:
  // Threads are not offered: null.
  static AbstractThread* createThread(Runnable* task);
  static AbstractThread* createThread(Runnable* task, long stackSize);
  // Null for a null name or path; the caller deletes the object.
  static AbstractSemaphore* createSemaphore(const wchar_t* name);
  static AbstractMutex* createMutex(const wchar_t* name);
  static AbstractMmFile* createMmFile(const wchar_t* path);
  static AbstractFile* createStdFile(const wchar_t* path);
  static void sleep(unsigned milliseconds);
};
