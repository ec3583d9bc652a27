// Platform services of sub-file backup, in two answer sets.
#include "common/unx/psdelta.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "common/unx/errnotrans.h"
#include "common/unx/psfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Serves sub-file backup with either real system calls or fixed "not supported" answers, chosen by
// gReal, which the services with two answers read on entry. The mapping calls all end in mapRange,
// which records each mapping in the gViews list. psFileUnmap finds it there by the address the
// caller holds, and does so whatever gReal says, so views stay releasable after the switch is
// turned off.
std::atomic<int> gReal{0};

// Views handed out: the system mapping behind each (mappings start at a page).
struct View {
  // The address handed out may lie inside the first page; munmap needs base and length instead.
  void* user;
  void* base;
  size_t length;
  View* next;
};
// Guards gViews and the next links.
std::mutex gViewMutex;
View* gViews = nullptr;
// mmap refuses a length of zero, so an empty range gets this non-null address. It never enters
// gViews, and psFileUnmap skips it.
unsigned char gEmptyView[1];  // the view of zero bytes

long pageSize() {
  static const long p = sysconf(_SC_PAGESIZE);
  return p > 0 ? p : 4096;
}

void* mapRange(int fd, uint64_t offset, size_t length, int writable) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return nullptr;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (offset > size) return nullptr;
  // The test above ensures offset <= size, so the subtraction cannot wrap.
  if (length == 0) length = static_cast<size_t>(size - offset);  // the rest of the file
  if (length == 0) return gEmptyView;
  if (offset + length > size) return nullptr;
  // mmap wants a page-aligned file offset. With 4096-byte pages, offset 5000 and length 100, start
  // is 4096, mapLen is 904 + 100 = 1004, and the caller gets base + 904.
  const uint64_t start = offset - offset % static_cast<uint64_t>(pageSize());
  const size_t mapLen = static_cast<size_t>(offset - start) + length;
  // MAP_SHARED carries writes through a writable view into the file itself.
  void* base = mmap(nullptr, mapLen, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd,
                    static_cast<off_t>(start));
  if (base == MAP_FAILED) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "mapRange(): mmap failed, errno %d\n", errno);
    return nullptr;
  }
  auto* v = new (std::nothrow) View{static_cast<unsigned char*>(base) + (offset - start), base, mapLen, nullptr};
  // Without a record psFileUnmap could never find the mapping, so it is undone here.
  if (v == nullptr) {
    munmap(base, mapLen);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(gViewMutex);
  v->next = gViews;
  gViews = v;
  return v->user;
}

}  // namespace

void psSetDeltaPlatform(int on) { gReal.store(on ? 1 : 0); }
int psDeltaPlatformOn() { return gReal.load(); }

int psDeltaCompressSupported() { return gReal.load() ? 1 : 0; }

int psDcMakeCachePath(const char* path) {
  if (!gReal.load()) return 0;
  if (path == nullptr || path[0] == '\0') return RC_INVALID_PARM;
  char buf[PS_LONG_PATH_BUF];
  const size_t n = std::strlen(path);
  if (n >= sizeof buf) return RC_INVALID_PARM;
  std::memcpy(buf, path, n + 1);
  // Every missing directory of the path, the last one private to the user.
  for (size_t i = 1; i <= n; ++i) {
    // Cuts the path at each slash and at its end: "/a/b" gives mkdir "/a" with 0755, then "/a/b"
    // with 0700. Starting at index 1 keeps the leading slash from becoming an empty name.
    if (buf[i] != '/' && buf[i] != '\0') continue;
    const char keep = buf[i];
    buf[i] = '\0';
    if (mkdir(buf, keep == '\0' ? 0700 : 0755) != 0 && errno != EEXIST) return TransErrno(errno, "mkdir");
    buf[i] = keep;
  }
  struct stat st;
  if (lstat(path, &st) != 0) return TransErrno(errno, "lstat");
  // mkdir reports EEXIST for a plain file too, so the loop alone does not prove a directory. The
  // owner must be the effective user.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "psDcMakeCachePath(): '%s' is no directory of this user.\n", path);
    return RC_ACCESS_DENIED;
  }
  return 0;
}

int psDcGetDefaultCachePath(char* buffer, size_t size) {
  if (!gReal.load()) return 4500;
  static const char kDefault[] = "/var/cache/vorn/subfile";
  if (buffer == nullptr || size < sizeof kDefault) return RC_INVALID_PARM;
  std::memcpy(buffer, kDefault, sizeof kDefault);
  return 0;
}

int psDcGetVerificationPath(char*, size_t) { return 4500; }
int psDcMakeDirList() { return 0; }

// ---- File services (declared with the other file services) -----------------

int psFileRenameEx(const char* from, const char* to, int) {
  if (!gReal.load()) return RC_NOT_SUPPORTED;
  if (from == nullptr || to == nullptr) return RC_INVALID_PARM;
  if (rename(from, to) == 0) return 0;
  return TransErrno(errno, "rename");
}

int psFileGetFileSize(int handle, uint64_t* size) {
  // With the switch off this returns 0 and leaves *size unwritten, so 0 alone does not mean that a
  // size was delivered.
  if (!gReal.load()) return 0;
  struct stat st;
  if (size == nullptr) return RC_INVALID_PARM;
  if (fstat(handle, &st) != 0) return TransErrno(errno, "fstat");
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int psFileGetTime(int handle, void* times) {
  if (!gReal.load()) return 0;
  if (times == nullptr) return RC_INVALID_PARM;
  struct stat st;
  if (fstat(handle, &st) != 0) return TransErrno(errno, "fstat");
  auto* t = static_cast<psFileTimes_t*>(times);
  t->atime = st.st_atim;
  t->mtime = st.st_mtim;
  return 0;
}

int psFileSetTime(int handle, const void* times) {
  if (!gReal.load()) return 0;
  if (times == nullptr) return RC_INVALID_PARM;
  const auto* t = static_cast<const psFileTimes_t*>(times);
  const struct timespec ts[2] = {t->atime, t->mtime};
  if (futimens(handle, ts) != 0) return TransErrno(errno, "futimens");
  return 0;
}

// Reports only success or failure; the new position is not returned.
int psFileSeek(int handle, long offset, int whence) {
  if (!gReal.load()) return 0;
  if (lseek(handle, offset, whence) < 0) return TransErrno(errno, "lseek");
  return 0;
}

int psFileSeek64(int handle, int64_t offset, int whence) {
  if (!gReal.load()) return 0;
  if (lseek(handle, static_cast<off_t>(offset), whence) < 0) return TransErrno(errno, "lseek");
  return 0;
}

// mapRange aligns offsets itself, so callers need not pass multiples of this value.
int psGetAllocationGranularity() { return gReal.load() ? static_cast<int>(pageSize()) : 0; }

// No separate map object exists: the file descriptor itself serves as the map, so it must stay
// open until the views are mapped.
int psCreateFileMap(int handle, uint64_t) {
  if (!gReal.load()) return -1;
  struct stat st;
  return handle >= 0 && fstat(handle, &st) == 0 && S_ISREG(st.st_mode) ? handle : -1;
}

void* psFileMap(int map, uint64_t offset, size_t length) {
  return gReal.load() ? mapRange(map, offset, length, 0) : nullptr;
}

void* psFileMapEx(int map, uint64_t offset, size_t length, int access) {
  // Only access 2 gives a writable view; other values map read-only.
  return gReal.load() ? mapRange(map, offset, length, access == 2 ? 1 : 0) : nullptr;
}

void* psFileMapView(int map, uint64_t offset, size_t length) {
  return gReal.load() ? mapRange(map, offset, length, 0) : nullptr;
}

void psFileUnmap(void* view, size_t) {
  if (view == nullptr || view == gEmptyView) return;
  View* found = nullptr;
  {
    std::lock_guard<std::mutex> g(gViewMutex);
    // Walking the links rather than the nodes lets the head and later nodes be unlinked the same
    // way.
    for (View** p = &gViews; *p; p = &(*p)->next) {
      if ((*p)->user == view) {
        found = *p;
        *p = found->next;
        break;
      }
    }
  }
  // An address not in the list, such as one already released, is ignored. The record left the list
  // under the lock, so only one thread gets to unmap it.
  if (found == nullptr) return;
  munmap(found->base, found->length);
  delete found;
}
