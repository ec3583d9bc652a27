// Resolving restore names component by component below the destination root.
#include "common/fio/fiopath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "common/filem/fmname.h"
#include "common/fio/fiorest.h"
#include "common/ut/base/rc.h"
#include "common/unx/errnotrans.h"

// Turns a full name into an open parent directory and a last component. fioOpenParentRef measures
// the root, and openParentRef tries the cached folder. On a miss, fioOpenParentBeneath splits the
// name and fioOpenDirBeneath opens the folder, first in one openat2 call, then component by
// component. The descriptor belongs either to one ParentRef or to a ResolvedFolder shared by
// references and the cache, and its last holder closes it. Failures travel as errno, stay in
// ParentRef::err, and become client codes in fioBeneathRc.
size_t fioRestoreRootLen(const fileSpec_t* fspec, const char* full) {
  if (fspec == nullptr || fspec->fs == nullptr || full == nullptr) return 0;
  const size_t n = strlen(fspec->fs);
  if (n == 0 || strcmp(fspec->fs, "/") == 0) return 0;
  if (strncmp(full, fspec->fs, n) != 0 || (full[n] != '/' && full[n] != '\0')) return 0;
  return n;
}

namespace {

// dir from pos on: no component "..".
bool noDotDot(const char* dir, size_t pos, size_t len) {
  while (pos < len) {
    while (pos < len && dir[pos] == '/') ++pos;
    size_t end = pos;
    while (end < len && dir[end] != '/') ++end;
    // Just a component of exactly two dots counts; "..a" or "a.." is an ordinary name.
    if (end - pos == 2 && dir[pos] == '.' && dir[pos + 1] == '.') return false;
    pos = end;
  }
  return true;
}

// Everything below the root in one call that refuses every symbolic link on the way and
// never leaves the root; -1 when the kernel cannot do it or something on the way fails,
// and the walk one component at a time then gives the exact failure.
int openBelowAtOnce(int rootFd, const char* rest) {
  // The braces also zero how.mode, which openat2 requires when no file is created.
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
  const int saved = errno;
  const long fd = syscall(SYS_openat2, rootFd, rest, &how, sizeof how);
  // Failure here is not final, so errno is put back before the caller falls through to the walk.
  if (fd < 0) errno = saved;
  return static_cast<int>(fd);
}

}  // namespace

int fioOpenDirBeneath(const char* dir, size_t rootLen, size_t* failedAt) {
  if (failedAt) *failedAt = 0;
  if (dir == nullptr || *dir == '\0') {
    errno = EINVAL;
    return -1;
  }
  const size_t len = strlen(dir);
  if (rootLen > len) rootLen = len;
  const std::string root = rootLen > 0 ? std::string(dir, rootLen) : std::string(1, dir[0] == '/' ? '/' : '.');
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t first = rootLen;
  while (first < len && dir[first] == '/') ++first;
  // RESOLVE_BENEATH accepts a ".." that stays below the root, as in "a/../b"; such names skip the
  // fast call so that the walk refuses them with EINVAL.
  if (first < len && noDotDot(dir, first, len)) {
    const int below = openBelowAtOnce(fd, dir + first);
    if (below >= 0) {
      close(fd);
      return below;
    }
  }
  // The walk holds one descriptor, that of the deepest folder reached; the next component is
  // opened relative to it before it is closed.
  for (size_t pos = rootLen; pos < len;) {
    while (pos < len && dir[pos] == '/') ++pos;
    const size_t end = [&] {
      const char* slash = static_cast<const char*>(memchr(dir + pos, '/', len - pos));
      return slash ? static_cast<size_t>(slash - dir) : len;
    }();
    if (end == pos) break;
    const std::string comp(dir + pos, end - pos);
    if (comp == ".") {
      pos = end;
      continue;
    }
    int err = 0;
    int next = -1;
    if (comp == "..") {
      err = EINVAL;
    } else {
      next = openat(fd, comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) err = errno;
    }
    if (next < 0) {
      close(fd);
      // For "/r/a/b" with rootLen 2, a failure at "a" reports 4, the length of "/r/a".
      if (failedAt) *failedAt = end;
      // errno is set last because the close above may change it.
      errno = err;
      return -1;
    }
    close(fd);
    fd = next;
    pos = end;
  }
  return fd;
}

// Trailing slashes go first: "/r/a/f/" gives the folder "/r/a" and the base "f".
int fioOpenParentBeneath(const char* path, size_t rootLen, std::string* base) {
  if (path == nullptr || base == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") {  // the root directory stands for itself
    base->assign(1, '.');
    return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  const size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : p.substr(0, slash);
  *base = slash == std::string::npos ? p : p.substr(slash + 1);
  if (base->empty() || *base == "." || *base == "..") {
    errno = EINVAL;
    return -1;
  }
  // A bare name gets the folder ".", which is no part of path, so a root length measured in path
  // means nothing there.
  if (slash == std::string::npos) rootLen = 0;
  if (rootLen > dir.size()) rootLen = dir.size();
  return fioOpenDirBeneath(dir.c_str(), rootLen);
}

// Owns fd, so copying is deleted: two owners would close it twice. dev and ino identify the
// directory behind fd when the cache checks its name again.
struct ResolvedFolder {
  std::string dir;  // full name
  size_t rootLen = 0;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  ResolvedFolder() = default;
  ResolvedFolder(const ResolvedFolder&) = delete;
  ResolvedFolder& operator=(const ResolvedFolder&) = delete;
  ~ResolvedFolder() {
    if (fd >= 0) close(fd);
  }
};

namespace {

// The folder part of an absolute path and its last component, as fioOpenParentBeneath
// splits it; false for a name the folder cache leaves alone.
bool splitAbsolute(const char* path, std::string* dir, std::string* base) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  // A relative name depends on the working directory, and an object directly in "/" would leave an
  // empty folder name, so neither is cached.
  if (p[0] != '/' || slash == 0 || slash == std::string::npos || slash + 1 == p.size()) return false;
  *base = p.substr(slash + 1);
  if (*base == "." || *base == "..") return false;
  p.resize(slash);
  *dir = std::move(p);
  return true;
}

}  // namespace

void ParentRef::reset() {
  // A shared descriptor is closed by ResolvedFolder's destructor; closing dirFd here too would
  // break the other references.
  if (folder) folder.reset();
  else if (dirFd >= 0) close(dirFd);
  dirFd = -1;
  base.clear();
  err = 0;
  groupKnown = false;
  group = 0;
}

bool fioReadFolder::release() {
  const bool held = fd >= 0;
  if (held) close(fd);
  fd = -1;
  dir.clear();
  known = false;
  return held;
}

// References that still share the restore folder keep its descriptor open after this.
void fioFolderCache::release() {
  restore.reset();
  read.release();
}

fioFolderCache& fioThreadFolderCache() {
  thread_local fioFolderCache cache;
  return cache;
}

bool openParentRef(const char* path, size_t rootLen, ParentRef* ref, fioFolderCache& cache) {
  ref->reset();
  std::string dir, base;
  if (path == nullptr || !splitAbsolute(path, &dir, &base)) {
    ref->dirFd = fioOpenParentBeneath(path, rootLen, &ref->base);
    if (ref->dirFd < 0) ref->err = errno;
    return ref->dirFd >= 0;
  }
  // Clamped before the comparison, so that equal requests match: for "/r/a/f" a rootLen of 6
  // becomes 4.
  if (rootLen > dir.size()) rootLen = dir.size();
  struct stat st;
  const std::shared_ptr<ResolvedFolder>& last = cache.restore;
  // rootLen must match too, since it decides which components were checked for links. The open
  // descriptor keeps the inode number from being reused, so equal dev and ino mean the same
  // directory.
  if (last && last->dir == dir && last->rootLen == rootLen &&
      fstatat(AT_FDCWD, dir.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      st.st_dev == last->dev && st.st_ino == last->ino) {
    ref->folder = last;
    ref->dirFd = last->fd;
    ref->base = std::move(base);
    ref->groupKnown = true;
    ref->group = st.st_gid;
    return true;
  }
  const int fd = fioOpenParentBeneath(path, rootLen, &ref->base);
  if (fd < 0) {
    ref->err = errno;
    return false;
  }
  ref->dirFd = fd;
  std::shared_ptr<ResolvedFolder> made;
  if (fstat(fd, &st) == 0) {
    made = std::shared_ptr<ResolvedFolder>(new (std::nothrow) ResolvedFolder);
    ref->groupKnown = true;
    ref->group = st.st_gid;
  }
  // Without a shared folder, after a failed fstat or allocation, ref alone owns the descriptor and
  // the cache keeps its former entry.
  if (made) {
    made->dir = std::move(dir);
    made->rootLen = rootLen;
    made->fd = fd;
    made->dev = st.st_dev;
    made->ino = st.st_ino;
    ref->folder = made;
    cache.restore = std::move(made);
  }
  return true;
}

void fioCopyParentRef(const ParentRef& from, ParentRef* to) {
  to->reset();
  to->base = from.base;
  to->err = from.err;
  to->groupKnown = from.groupKnown;
  to->group = from.group;
  if (!from.valid()) return;
  if (from.folder) {
    to->folder = from.folder;
    to->dirFd = from.dirFd;
    return;
  }
  // Each unshared reference closes its own descriptor in reset, so the copy needs a duplicate.
  to->dirFd = fcntl(from.dirFd, F_DUPFD_CLOEXEC, 0);
  if (to->dirFd < 0) to->err = errno;
}

bool fioOpenParentRef(fileSpec_t* fspec, ParentRef* ref, fioFolderCache& cache) {
  const char* path = fspec ? fmGetFullName(fspec) : nullptr;
  if (!path) {
    ref->reset();
    ref->err = EINVAL;
    errno = EINVAL;
    return false;
  }
  return openParentRef(path, fioRestoreRootLen(fspec, path), ref, cache);
}

bool fioOpenParentRef(fileSpec_t* fspec, ParentRef* ref) {
  return fioOpenParentRef(fspec, ref, fioThreadFolderCache());
}

int fioBeneathRc(int err, const char* call) {
  if (err == ELOOP || err == ENOTDIR) return psNoteSysError(err, RC_FIO_NOT_DIR);
  if (err == EINVAL) return RC_INVALID_PARM;
  return TransErrno(err, call);
}
