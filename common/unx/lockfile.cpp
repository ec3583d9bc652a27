// Lock files that serialise processes sharing a file.
#include "common/unx/lockfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kWideNameBytes = 1280;

// Opens an existing lock file for update (nothing is written to it) or creates a new one;
// -1 with errno on failure.
int openLockFile(const char* name, mode_t mode) {
  constexpr int kFlags = O_RDWR | O_CLOEXEC;
  int fd = open(name, kFlags);
  if (fd < 0 && errno == ENOENT) {
    // Made exclusively: a create through a link planted after the failed open would
    // truncate the link's target.
    fd = open(name, kFlags | O_CREAT | O_EXCL, mode);
    if (fd < 0 && errno == EEXIST) fd = open(name, kFlags);  // another process was quicker
  }
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;  // a device, pipe or directory is no lock file: a FIFO would block for ever
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

psFileLock::psFileLock() : fd_(-1), lastRc_(0), stream_(nullptr) { std::memset(&lock_, 0, sizeof lock_); }

psFileLock::~psFileLock() { fd_ = -1; }

int psFileLock::createLockFile(const char* name, mode_t mode) {
  if (fd_ != -1) return 0;  // keeps the open stream
  stream_ = nullptr;
  lastRc_ = 0;
  if (name == nullptr || name[0] == '\0') {
    lastRc_ = EACCES;
    return 0;
  }
  errno = 0;
  const int fd = openLockFile(name, mode);
  if (fd < 0) {
    lastRc_ = errno;
    return 0;
  }
  FILE* fp = fdopen(fd, "rb+");
  if (fp == nullptr) {
    lastRc_ = errno;
    close(fd);
    return 0;
  }
  stream_ = fp;
  fd_ = fd;
  return 1;
}

int psFileLock::createLockFile(const wchar_t* name) {
  if (fd_ != -1) return 0;
  if (name == nullptr || name[0] == L'\0') return createLockFile("");
  char local[kWideNameBytes];
  const size_t n = std::wcstombs(local, name, sizeof local);
  if (n == static_cast<size_t>(-1)) {
    lastRc_ = EILSEQ;
    return 0;
  }
  if (n >= sizeof local) {
    lastRc_ = ENAMETOOLONG;
    return 0;
  }
  return createLockFile(local);
}

int psFileLock::lockExclusive(int wait) {
  std::memset(&lock_, 0, sizeof lock_);
  lock_.l_type = F_WRLCK;
  lock_.l_whence = SEEK_SET;
  lock_.l_start = 0;
  lock_.l_len = 0;  // to the end, including later growth
  lock_.l_pid = getpid();
  lastRc_ = fcntl(fd_, wait == 1 ? F_SETLKW : F_SETLK, &lock_);
  return lastRc_ == 0 ? 1 : 0;
}

int psFileLock::unlock() {
  std::memset(&lock_, 0, sizeof lock_);
  lock_.l_type = F_UNLCK;
  lock_.l_whence = SEEK_SET;
  lock_.l_pid = getpid();
  lastRc_ = fcntl(fd_, F_SETLK, &lock_);
  return lastRc_ == 0 ? 1 : 0;
}

int psFileLock::isLocked() {
  std::memset(&lock_, 0, sizeof lock_);
  lock_.l_type = F_WRLCK;
  lock_.l_whence = SEEK_SET;
  lock_.l_pid = getpid();
  lastRc_ = fcntl(fd_, F_GETLK, &lock_);
  return lastRc_ == 0 && lock_.l_type != F_UNLCK ? 1 : 0;
}

void psFileLock::closeLockFile() {
  if (stream_ != nullptr)
    std::fclose(stream_);
  else if (fd_ != -1)
    close(fd_);
  stream_ = nullptr;
  fd_ = -1;
}
