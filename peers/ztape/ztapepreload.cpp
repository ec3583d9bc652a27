// ztapepreload: loaded with LD_PRELOAD, it serves every path ending in ".tap" from the tape
// emulator, so that a whole program reads and writes emulated tapes through open, read,
// write, ioctl and close.  Other files go to the C library.  Sanitizer builds of the
// program need ASAN_OPTIONS=verify_asan_link_order=0.
// Both open and open64 are defined here, so the C library names are not redirected.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstring>

#include "peers/ztape/ztapeemu.h"

namespace {

bool IsTapePath(const char* p) {
  size_t n = p ? std::strlen(p) : 0;
  return n > 4 && std::strcmp(p + n - 4, ".tap") == 0;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (IsTapePath(path)) return zte_open(path, flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (IsTapePath(path)) return zte_open(path, flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

ssize_t read(int fd, void* buf, size_t n) {
  if (zte_is_tape(fd)) return zte_read(fd, buf, n);
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (zte_is_tape(fd)) return zte_write(fd, buf, n);
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, buf, n);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (zte_is_tape(fd)) return zte_ioctl(fd, request, arg);
  static auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
  return real(fd, request, arg);
}

int close(int fd) {
  if (zte_is_tape(fd)) return zte_close(fd);
  static auto real = Next<int (*)(int)>("close");
  return real(fd);
}

}  // extern "C"
