// Lock files that serialise processes sharing a file.
#include "common/unx/lockfile.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kWideNameBytes = 1280;

// Opens an existing lock file for update ("rb+", nothing is written to it) or, when it
// is missing, creates it ("wb+") with mode less the file-creation mask; null with errno.
FILE* openLockFile(const char* name, mode_t mode) {
  FILE* fp = std::fopen(name, "rb+");
  if (fp != nullptr || errno != ENOENT) return fp;
  const int fd = open(name, O_RDWR | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return nullptr;
  fp = fdopen(fd, "wb+");
  if (fp == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return fp;
}

}  // namespace

psFileLock::psFileLock() : fd_(-1), lastRc_(0), stream_(nullptr) { std::memset(&lock_, 0, sizeof lock_); }

psFileLock::~psFileLock() { fd_ = -1; }

int psFileLock::createLockFile(const char* name, mode_t mode) {
  lastRc_ = 0;
  // The open stream is kept: dropping it would leak it, never to be closed.
  if (fd_ != -1) return 0;
  stream_ = nullptr;
  if (name == nullptr || name[0] == '\0') {
    lastRc_ = EACCES;
    return 0;
  }
  errno = 0;
  FILE* fp = openLockFile(name, mode);
  if (fp == nullptr) {
    lastRc_ = errno;
    return 0;
  }
  stream_ = fp;
  fd_ = fileno(fp);
  return 1;
}

int psFileLock::createLockFile(const wchar_t* name) {
  if (fd_ != -1) return createLockFile("");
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
