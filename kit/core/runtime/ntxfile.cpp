// File and byte-order functions of the kit's system layer.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxsyslayer.h"

namespace {
int errnoOrMinusOne() { return errno != 0 ? errno : -1; }
}

int ntx_access(const char* path, int mode) { return path ? access(path, mode) : -1; }

long ntx_filesize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

int ntx_lockfile(int fd, long start, long length, int flags) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = (flags & NTX_LOCK_WRITE) ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  errno = 0;
  if (fcntl(fd, (flags & NTX_LOCK_NOWAIT) ? F_SETLK : F_SETLKW, &fl) != 0) return errnoOrMinusOne();
  return 0;
}

int ntx_unlockfile(int fd, long start, long length) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  errno = 0;
  if (fcntl(fd, F_SETLK, &fl) != 0) return errnoOrMinusOne();
  return 0;
}

int ntx_rename(const char* oldPath, const char* newPath) {
  if (!oldPath || !newPath) return -1;
  return rename(oldPath, newPath);
}

int ntx_fileno(FILE* stream) { return stream ? fileno(stream) : -1; }

int ntx_openSharedRead(int& fd, const char* path, int flags, int* lockResult) {
  fd = -1;
  if (!path) return EINVAL;
  // Only ever opened for reading: never created, truncated or changed.
  flags &= ~(O_WRONLY | O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_EXCL);
  fd = open(path, flags | O_RDONLY);
  if (fd < 0) return errno;
  int rc = ntx_lockfile(fd, 0, 1, NTX_LOCK_NOWAIT);
  if (lockResult) *lockResult = rc;
  if (rc != 0) {
    close(fd);
    fd = -1;
    return -1;
  }
  return 0;
}

int ntx_openExclusive(int& fd, const char* path, int flags, int mode, int* lockResult) {
  fd = -1;
  if (!path) return EINVAL;
  fd = open(path, flags, mode);
  if (fd < 0) return errno;
  int rc = ntx_lockfile(fd, 0, 1, NTX_LOCK_WRITE | NTX_LOCK_NOWAIT);
  if (lockResult) *lockResult = rc;
  if (rc != 0) {
    close(fd);
    fd = -1;
    return -1;
  }
  return 0;
}

long ntx_read(int fd, NTXBuffer& buffer, unsigned long count) {
  if (count == ~0UL) {
    long size = ntx_filesize(fd);
    if (size < 0) return -1;
    count = static_cast<unsigned long>(size);
  }
  if (count == 0) {
    buffer.clear();
    return 0;
  }
  unsigned char* area = static_cast<unsigned char*>(ntx_malloc(count, nullptr));
  if (!area) return -1;
  ssize_t got = read(fd, area, count);
  if (got == 0) buffer.clear();
  if (got > 0) {
    try {
      buffer.assign(static_cast<unsigned long>(got), area);
    } catch (...) {
      ntx_free(area, nullptr);
      return -1;
    }
  }
  ntx_free(area, nullptr);
  return got < 0 ? -1 : static_cast<long>(got);
}

long ntx_write(int fd, const NTXASNCBuffer& bytes) {
  return static_cast<long>(write(fd, bytes.data(), bytes.length()));
}

int ntx_chsize(int fd, long size) { return ftruncate(fd, size); }

int ntx_copy_owner_and_mode(int from, int to) {
  struct stat old, made;
  if (fstat(from, &old) != 0 || fstat(to, &made) != 0) return errnoOrMinusOne();
  // The owner first: a change of owner may clear permission bits.
  if ((old.st_uid != made.st_uid || old.st_gid != made.st_gid) && fchown(to, old.st_uid, old.st_gid) != 0 &&
      fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Neither can be given: the file stays this user's, with the old permissions.
  }
  if (fchmod(to, old.st_mode & 0777) != 0) return errnoOrMinusOne();
  return 0;
}

void* ntx_htoncpy(void* dest, const void* src, unsigned long count) {
  if (!dest || !src) return nullptr;
  memmove(dest, src, count);
  return dest;
}

void* ntx_ntohcpy(void* dest, const void* src, unsigned long count) { return ntx_htoncpy(dest, src, count); }

unsigned short ntx_hton(unsigned short value) { return static_cast<unsigned short>((value >> 8) | (value << 8)); }

unsigned ntx_hton(unsigned value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void* ntx_hton(void* dest, unsigned short value) {
  if (!dest) return dest;
  unsigned char* d = static_cast<unsigned char*>(dest);
  d[0] = static_cast<unsigned char>(value >> 8);
  d[1] = static_cast<unsigned char>(value);
  return dest;
}

void* ntx_hton(void* dest, unsigned value) {
  if (!dest) return dest;
  unsigned char* d = static_cast<unsigned char*>(dest);
  d[0] = static_cast<unsigned char>(value >> 24);
  d[1] = static_cast<unsigned char>(value >> 16);
  d[2] = static_cast<unsigned char>(value >> 8);
  d[3] = static_cast<unsigned char>(value);
  return dest;
}

void* ntx_hton16(void* dest, const void* src, unsigned long count) {
  if (!dest || !src) return dest;
  const unsigned char* s = static_cast<const unsigned char*>(src);
  unsigned char* d = static_cast<unsigned char*>(dest);
  for (unsigned long i = 0; i < count; ++i) {
    unsigned short v;
    memcpy(&v, s + 2 * i, 2);
    ntx_hton(d + 2 * i, v);
  }
  return dest;
}

void* ntx_hton32(void* dest, const void* src, unsigned long count) {
  if (!dest || !src) return dest;
  const unsigned char* s = static_cast<const unsigned char*>(src);
  unsigned char* d = static_cast<unsigned char*>(dest);
  for (unsigned long i = 0; i < count; ++i) {
    unsigned v;
    memcpy(&v, s + 4 * i, 4);
    ntx_hton(d + 4 * i, v);
  }
  return dest;
}
