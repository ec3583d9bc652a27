#include "scanner/fsscan/fscommon/SysSync.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "scanner/fsscan/fscommon/WideText.h"

// The registries' guards are ready from load on and never destroyed, rather than made and
// destroyed by a static object of this file: an object that another file's static
// constructor or destructor makes or drops (a queue lives until the process ends) may run
// before or after such an object, and would take a guard not yet made or already gone.
int LinuxSemaphore::istances = 0;
pthread_mutex_t LinuxSemaphore::accessMutex = PTHREAD_MUTEX_INITIALIZER;
int LinuxMutex::istances = 0;
pthread_mutex_t LinuxMutex::internal_accessMutex = PTHREAD_MUTEX_INITIALIZER;

// The attributes of every mutex and condition of the registries: the defaults.
const pthread_mutexattr_t* const DEFAULT_MUTEX_ATTR = nullptr;
const pthread_condattr_t* const DEFAULT_COND_ATTR = nullptr;
char LinuxSharedMutex::storePath[1024] = "/tmp/";

namespace {

std::map<std::string, _sem_info*>* g_semaphores = nullptr;
std::map<std::string, _mutex_info*>* g_mutexes = nullptr;

// now + ms as an absolute deadline of the wall clock.
struct timespec deadlineIn(long ms) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct timespec t;
  t.tv_sec = now.tv_sec + ms / 1000;
  long long ns = static_cast<long long>(now.tv_usec) * 1000 + static_cast<long long>(ms % 1000) * 1000000;
  if (ns >= 1000000000) {
    t.tv_sec += 1;
    ns -= 1000000000;
  }
  t.tv_nsec = static_cast<long>(ns);
  return t;
}

void cancel_cleanup(void* mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)); }

class Guard {
 public:
  explicit Guard(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~Guard() { pthread_mutex_unlock(m_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  pthread_mutex_t* m_;
};

// Takes the entry of name from registry (made with make when missing; null when that
// fails) and counts the instance; the caller holds the registry's guard.
template <class Info, class Make>
Info* acquireNamed(std::map<std::string, Info*>* registry, const std::string& name, Make make, bool* created) {
  auto it = registry->find(name);
  if (it != registry->end()) {
    ++it->second->refs;
    return it->second;
  }
  Info* info = make();
  if (!info) return nullptr;
  info->refs = 1;
  (*registry)[name] = info;
  *created = true;
  return info;
}

// Drops one reference of info and, with the last, destroys it through destroy; frees the
// registry with the last instance of its class.
template <class Info, class Destroy>
void releaseNamed(std::map<std::string, Info*>*& registry, const std::string& name, Info* info, int& instances,
                  Destroy destroy) {
  if (info && --info->refs == 0) {
    destroy(info);
    registry->erase(name);
    delete info;
  }
  if (--instances == 0 && registry) {
    delete registry;
    registry = nullptr;
  }
}

}  // namespace

int sem_init(_sem_t* sem, int /*shared*/, unsigned value) {
  sem->counter = static_cast<int>(value);
  int rc = pthread_mutex_init(&sem->mutex, DEFAULT_MUTEX_ATTR);
  if (rc) return rc;
  rc = pthread_cond_init(&sem->cond, DEFAULT_COND_ATTR);
  if (rc) pthread_mutex_destroy(&sem->mutex);
  return rc;
}

int sem_destroy(_sem_t* sem) {
  int rc = pthread_mutex_destroy(&sem->mutex);
  int rc2 = pthread_cond_destroy(&sem->cond);
  return rc ? rc : rc2;
}

int sem_wait(_sem_t* sem) {
  int rc = pthread_mutex_lock(&sem->mutex);
  if (rc) return rc;
  pthread_cleanup_push(cancel_cleanup, &sem->mutex);
  while (sem->counter == 0 && rc == 0) rc = pthread_cond_wait(&sem->cond, &sem->mutex);
  if (rc == 0) ++sem->counter;
  pthread_cleanup_pop(0);
  pthread_mutex_unlock(&sem->mutex);
  return rc;
}

int sem_timedwait(_sem_t* sem, const struct timespec* deadline) {
  int rc = pthread_mutex_lock(&sem->mutex);
  if (rc) return rc;
  pthread_cleanup_push(cancel_cleanup, &sem->mutex);
  while (sem->counter == 0 && rc == 0) rc = pthread_cond_timedwait(&sem->cond, &sem->mutex, deadline);
  if (rc == 0) ++sem->counter;
  pthread_cleanup_pop(0);
  pthread_mutex_unlock(&sem->mutex);
  return rc;
}

int sem_post(_sem_t* sem) {
  int rc = pthread_mutex_lock(&sem->mutex);
  if (rc) return rc;
  if (--sem->counter <= 0) pthread_cond_signal(&sem->cond);
  pthread_mutex_unlock(&sem->mutex);
  return 0;
}

std::map<std::string, _sem_info*>* LinuxSemaphore::semaphores_ptr() {
  if (!g_semaphores) g_semaphores = new std::map<std::string, _sem_info*>();
  return g_semaphores;
}

bool LinuxSemaphore::exists_semaphores() { return g_semaphores != nullptr; }

LinuxSemaphore::LinuxSemaphore(const char* name) : name_(name ? name : "") {
  Guard g(&accessMutex);
  info_ = acquireNamed(semaphores_ptr(), name_, [] {
    _sem_info* info = new _sem_info();
    if (::sem_init(&info->sem, 0, 0) == 0) return info;
    delete info;
    return static_cast<_sem_info*>(nullptr);
  }, &created_);
  ++istances;
}

LinuxSemaphore::~LinuxSemaphore() {
  Guard g(&accessMutex);
  releaseNamed(g_semaphores, name_, info_, istances, [](_sem_info* info) { ::sem_destroy(&info->sem); });
}

void LinuxSemaphore::release() {
  if (info_) ::sem_post(&info_->sem);
}

long LinuxSemaphore::wait() { return info_ && ::sem_wait(&info_->sem) == 0 ? FS_SYNC_OK : FS_SYNC_FAILED; }

long LinuxSemaphore::wait(long milliseconds) {
  if (!info_) return FS_SYNC_FAILED;
  struct timespec t = deadlineIn(milliseconds < 0 ? 0 : milliseconds);
  int rc = ::sem_timedwait(&info_->sem, &t);
  return rc == 0 ? FS_SYNC_OK : rc == ETIMEDOUT ? FS_SYNC_TIMEOUT : FS_SYNC_FAILED;
}

std::map<std::string, _mutex_info*>* LinuxMutex::mutexes_ptr() {
  if (!g_mutexes) g_mutexes = new std::map<std::string, _mutex_info*>();
  return g_mutexes;
}

bool LinuxMutex::exists_mutexes() { return g_mutexes != nullptr; }

LinuxMutex::LinuxMutex(const char* name) : name_(name ? name : "") {
  Guard g(&internal_accessMutex);
  info_ = acquireNamed(mutexes_ptr(), name_, [] {
    _mutex_info* info = new _mutex_info();
    if (pthread_mutex_init(&info->mutex, DEFAULT_MUTEX_ATTR) == 0) {
      if (pthread_cond_init(&info->cond, DEFAULT_COND_ATTR) == 0) return info;
      pthread_mutex_destroy(&info->mutex);
    }
    delete info;
    return static_cast<_mutex_info*>(nullptr);
  }, &created_);
  ++istances;
}

LinuxMutex::~LinuxMutex() {
  Guard g(&internal_accessMutex);
  releaseNamed(g_mutexes, name_, info_, istances, [](_mutex_info* info) {
    pthread_mutex_destroy(&info->mutex);
    pthread_cond_destroy(&info->cond);
  });
}

void LinuxMutex::release() {
  if (!info_) return;
  pthread_mutex_lock(&info_->mutex);
  info_->locked = 0;
  pthread_mutex_unlock(&info_->mutex);
  pthread_cond_signal(&info_->cond);
}

long LinuxMutex::wait() {
  if (!info_ || pthread_mutex_lock(&info_->mutex) != 0) return FS_SYNC_FAILED;
  int rc = 0;
  while (info_->locked && rc == 0) rc = pthread_cond_wait(&info_->cond, &info_->mutex);
  if (rc == 0) info_->locked = 1;
  pthread_mutex_unlock(&info_->mutex);
  return rc == 0 ? FS_SYNC_OK : FS_SYNC_FAILED;
}

long LinuxMutex::wait(long milliseconds) {
  if (!info_) return FS_SYNC_FAILED;
  struct timespec t = deadlineIn(milliseconds < 0 ? 0 : milliseconds);
  if (pthread_mutex_lock(&info_->mutex) != 0) return FS_SYNC_FAILED;
  int rc = 0;
  while (info_->locked && rc == 0) rc = pthread_cond_timedwait(&info_->cond, &info_->mutex, &t);
  if (rc == 0) info_->locked = 1;
  pthread_mutex_unlock(&info_->mutex);
  return rc == 0 ? FS_SYNC_OK : rc == ETIMEDOUT ? FS_SYNC_TIMEOUT : FS_SYNC_FAILED;
}

LinuxSharedMutex::LinuxSharedMutex(const char* name) {
  if (!name) return;
  size_t a = strlen(storePath), b = strlen(name);
  path_ = static_cast<char*>(malloc(a + b + 1));
  if (!path_) return;
  memcpy(path_, storePath, a);
  memcpy(path_ + a, name, b + 1);
  int fd = open(path_, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

// The lock file stays: removed while another process holds or waits for its lock, a third
// would lock a new file of that name, and two would hold the lock at once.
LinuxSharedMutex::~LinuxSharedMutex() {
  close();
  free(path_);
}

void LinuxSharedMutex::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LinuxSharedMutex::release() {
  if (fd_ >= 0) flock(fd_, LOCK_UN);
}

// flock, not a record lock of the process: closing any other descriptor of the file (another
// object of the name) would drop a record lock this object still counts as held.
long LinuxSharedMutex::wait() {
  if (fd_ < 0) return FS_SYNC_FAILED;
  int rc;
  while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  return rc == 0 ? FS_SYNC_OK : FS_SYNC_FAILED;
}

long LinuxSharedMutex::wait(long milliseconds) {
  if (milliseconds <= 0) return FS_SYNC_TIMEOUT;
  if (fd_ < 0) return FS_SYNC_FAILED;
  long attempts = milliseconds / 100 + (milliseconds % 100 ? 1 : 0);
  for (long i = 0; i < attempts; ++i) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return FS_SYNC_OK;
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR) return FS_SYNC_FAILED;
    SysFactory::sleep(100);
  }
  return FS_SYNC_TIMEOUT;
}

bool LinuxSharedMutex::setStorePath(const char* directory) {
  if (!directory || !*directory) return false;
  size_t n = strlen(directory);
  bool slash = directory[n - 1] == '/';
  if (n + (slash ? 0 : 1) >= sizeof storePath) return false;
  memcpy(storePath, directory, n);
  if (!slash) storePath[n++] = '/';
  storePath[n] = 0;
  return true;
}

AbstractThread* SysFactory::createThread(Runnable*) { return nullptr; }
AbstractThread* SysFactory::createThread(Runnable*, long) { return nullptr; }

namespace {

template <class T, class Make>
T* fromWide(const wchar_t* name, Make make) {
  if (!name) return nullptr;
  char* n = myWcsToMbs(name);
  if (!n) return nullptr;
  T* out = make(n);
  delete[] n;
  return out;
}

}  // namespace

AbstractSemaphore* SysFactory::createSemaphore(const wchar_t* name) {
  return fromWide<AbstractSemaphore>(name, [](const char* n) { return new LinuxSemaphore(n); });
}

AbstractMutex* SysFactory::createMutex(const wchar_t* name) {
  return fromWide<AbstractMutex>(name, [](const char* n) { return new LinuxSharedMutex(n); });
}

AbstractMmFile* SysFactory::createMmFile(const wchar_t* path) {
  return fromWide<AbstractMmFile>(path, [](const char* n) { return new LinuxMmFile(n); });
}

AbstractFile* SysFactory::createStdFile(const wchar_t* path) {
  return fromWide<AbstractFile>(path, [](const char* n) { return new StdFile(n); });
}

void SysFactory::sleep(unsigned milliseconds) {
  struct timespec t = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
