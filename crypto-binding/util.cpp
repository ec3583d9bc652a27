// The binding's allocator, status texts, environment, mask text, candidate folders, the
// library path check and its own location.
#include "crypto-binding/internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crxs {

namespace {

CRX_MALLOC_FN gMalloc = nullptr;
CRX_REALLOC_FN gRealloc = nullptr;
CRX_FREE_FN gFree = nullptr;

constexpr size_t kPath = 1024;

}  // namespace

void* alloc(size_t n) {
  void* p = gMalloc ? gMalloc(n, __FILE__, __LINE__) : std::malloc(n);
  if (p != nullptr) std::memset(p, 0, n);
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  if (gFree)
    gFree(p);
  else
    std::free(p);
}

void setCallback(int id, const void* fn) {
  switch (id) {
    case CRX_VALUE_MALLOC: gMalloc = reinterpret_cast<CRX_MALLOC_FN>(const_cast<void*>(fn)); break;
    case CRX_VALUE_REALLOC: gRealloc = reinterpret_cast<CRX_REALLOC_FN>(const_cast<void*>(fn)); break;
    case CRX_VALUE_FREE: gFree = reinterpret_cast<CRX_FREE_FN>(const_cast<void*>(fn)); break;
    default: break;
  }
}

CRX_MALLOC_FN mallocCallback() { return gMalloc; }
CRX_REALLOC_FN reallocCallback() { return gRealloc; }
CRX_FREE_FN freeCallback() { return gFree; }

void setStatus(CRX_STATUS_t* st, int maj, int min, const char* fmt, ...) {
  if (st == nullptr) return;
  st->majRC = maj;
  st->minRC = min;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(st->desc, sizeof st->desc, fmt, ap);
  va_end(ap);
}

void setNotInitialized(CRX_STATUS_t* st) { setStatus(st, -2, CRX_NOT_INITIALIZED, "CRX is not initialized"); }

const char* env(const char* name) { return secure_getenv(name); }

bool envFlag(const char* name, const char* yes) {
  const char* v = env(name);
  return v != nullptr && v[0] != '\0' && std::strchr(yes, v[0]) != nullptr;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

int parseMask(const char* text, uint64_t* mask) {
  if (text == nullptr || mask == nullptr) return -1;
  uint64_t m = 0;
  size_t i = 0;
  // Two digits at a time, at most sixteen, and the text ends after the last pair.
  while (text[i] != '\0') {
    if (i >= 16) return -1;
    const int hi = hexValue(text[i]);
    if (hi < 0 || text[i + 1] == '\0') return -1;
    const int lo = hexValue(text[i + 1]);
    if (lo < 0) return -1;
    m = (m << 8) | static_cast<uint64_t>(hi << 4 | lo);
    i += 2;
  }
  *mask = m;
  return 0;
}

void forEachCandidate(const char* dir, const char* ldLibraryPath, bool (*fn)(const char*, void*), void* arg) {
  if (!fn(dir, arg)) return;
  if (ldLibraryPath != nullptr) {
    const char* p = ldLibraryPath;
    char elem[kPath];
    while (*p != '\0') {
      const char* end = std::strchr(p, ':');
      const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
      // Elements of 0 or 1 character add nothing; an element too long for any candidate
      // buffer could never be opened and is passed over whole.
      if (len >= 2 && len < kPath) {
        std::memcpy(elem, p, len);
        elem[len] = '\0';
        if (!fn(elem, arg)) return;
        if (char* slash = std::strrchr(elem, '/')) {
          *slash = '\0';
          if (!fn(elem, arg)) return;
        }
      }
      if (end == nullptr) break;
      p = end + 1;
    }
  }
  fn(dir, arg);
}

namespace {
bool safeEntry(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  if (st.st_mode & S_IWOTH) return false;
  if ((st.st_mode & S_IWGRP) && st.st_gid != 0) return false;
  return true;
}
}  // namespace

bool safeLibraryPath(const char* file, const char* top, char* bad, size_t badSize) {
  char path[kPath];
  auto refuse = [&](const char* p) {
    if (bad != nullptr && badSize > 0) std::snprintf(bad, badSize, "%s", p);
    return false;
  };
  if (std::strlen(file) >= sizeof path) return refuse(file);
  std::snprintf(path, sizeof path, "%s", file);
  if (!safeEntry(path)) return refuse(path);
  const size_t topLen = std::strlen(top);
  // Each folder from the file's own up to top ("" stands for the root).
  for (;;) {
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) break;
    if (slash == path)
      slash[1] = '\0';
    else
      *slash = '\0';
    if (!safeEntry(path)) return refuse(path);
    const size_t len = std::strlen(path);
    if (len <= topLen || (len == 1 && path[0] == '/')) break;
  }
  return true;
}

char* ownLocation() {
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ownLocation), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      info.dli_fname == nullptr)
    return nullptr;
  // Built into a program, the loader names the file by the program's argv[0], which
  // whoever started it chose (a set-uid program's caller, say): the kernel's link instead.
  const bool inProgram = map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0';
  char* name = static_cast<char*>(alloc(kPath));
  if (name == nullptr) return nullptr;
  std::snprintf(name, kPath, "%s", inProgram ? "/proc/self/exe" : info.dli_fname);
  // realpath with a buffer of our own could write past it: let it size its result.
  char* real = realpath(name, nullptr);
  release(name);
  if (real == nullptr) return nullptr;
  const size_t len = std::strlen(real);
  char* copy = len < kPath ? static_cast<char*>(alloc(len + 1)) : nullptr;
  if (copy != nullptr) std::memcpy(copy, real, len + 1);
  std::free(real);
  return copy;
}

}  // namespace crxs
