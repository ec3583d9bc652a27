// Object handle: opening objects for backup reads and restore writes.
#include "common/unx/fs/psfsinfo.h"
#include "common/fio/fiohandle.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "common/filem/fmname.h"
#include "common/fio/fiomutex.h"
#include "common/fio/fiopath.h"
#include "common/fio/fioxattr.h"
#include "common/fio/fsinfo.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/unx/errnotrans.h"
#include "common/unx/fs/psmnt.h"

namespace {

std::mutex gOptMutex;
fioOptions gOpts = {1, 256, -1, -1, 0, 0};

std::atomic<uint32_t> gObjSeq{0};

// VIRTUALMOUNTPOINT values of the options.
std::mutex gVmpMutex;
std::vector<std::string> gVmps;

// Which paths each thread holds open for writing or locked reading, kept under the
// file layer's fioMutex.  A thread may hold several such handles at once, and a
// handle may be closed on another thread, so the marks are a table of (path, thread)
// rather than one path per thread.
std::multimap<std::string, pid_t>& pathTable() {
  static std::multimap<std::string, pid_t> t;
  return t;
}

// fioMutex, made here when no start-up made it.
MutexDesc* fioMutexMade() {
  static std::once_flag once;
  std::call_once(once, [] { fioMutexInit(); });
  return fioMutex;
}

// Marks path as held by thread me.
int lockPath(const char* path, pid_t me) {
  MutexDescGuard g(fioMutexMade());
  auto range = pathTable().equal_range(path);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second != me) {
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "HlOpen: file %s locked by another thread.\n", path);
      return RC_ACCESS_DENIED;
    }
  }
  pathTable().emplace(path, me);
  return 0;
}

// Removes one mark of thread me for path.
void unlockPath(const char* path, pid_t me) {
  MutexDescGuard g(fioMutexMade());
  auto range = pathTable().equal_range(path);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == me) {
      pathTable().erase(it);
      return;
    }
  }
}

void freeHandle(fioObjHandle_t* h) {
  if (!h) return;
  if (h->folderHold) delete static_cast<std::shared_ptr<ResolvedFolder>*>(h->folderHold);
  else if (h->dirFd >= 0) close(h->dirFd);
  // Names a handle never got stay null; freeing null is reported by the allocator.
  for (char* p : {h->path, h->baseName, h->tempName, h->tempPath})
    if (p) ZORFREE(p);
  h->magic = FIO_CLOSED_MAGIC;
  ZORFREE(h);
}

// Takes the folder and last component of a name resolved before (fiopath.h): its
// shared folder, else a descriptor of the handle's own; nothing opened by name.
int takeResolvedParent(fioObjHandle_t* h, const ParentRef& ref) {
  if (!ref.valid()) return fioBeneathRc(ref.err, "open");
  if (ref.base == ".") return RC_INVALID_PARM;  // the root directory is no object to write
  h->baseName = StrDup(ref.base.c_str());
  if (!h->baseName) return RC_NO_MEMORY;
  if (ref.folder) {
    auto* hold = new (std::nothrow) std::shared_ptr<ResolvedFolder>(ref.folder);
    if (!hold) return RC_NO_MEMORY;
    h->folderHold = hold;
    h->dirFd = ref.dirFd;
    return 0;
  }
  const int fd = fcntl(ref.dirFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return TransErrno(errno, "open");
  h->dirFd = fd;
  return 0;
}

// The folder of a write handle: the one resolved before (*parent), else its name resolved
// now through the folder cache into own, which *parent then names.
int openTarget(fioObjHandle_t* h, size_t rootLen, const ParentRef** parent, ParentRef* own, fioFolderCache& cache) {
  if (!*parent) {
    openParentRef(h->path, rootLen, own, cache);
    *parent = own;
  }
  return takeResolvedParent(h, **parent);
}

// Whether a file made in the handle's folder gets the effective group: the folder's
// group as its resolution saw it, else as the folder's descriptor says.
bool folderGroupIsEffective(fioObjHandle_t* h, const ParentRef& resolved) {
  if (resolved.groupKnown) return resolved.group == fioEffectiveGid();
  struct stat st;
  return fstat(h->dirFd, &st) == 0 && st.st_gid == fioEffectiveGid();
}

// Whether something stands at the target's name (a link counts as itself).
bool nameTaken(fioObjHandle_t* h) {
  struct stat st;
  return fstatat(h->dirFd, h->baseName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A fresh hidden name beside the target for an object made under it and renamed at
// its end; make(name) returns 0 or -1 with errno (EEXIST tries the next name).  The
// target is not written in place: an interrupted replace would destroy the only good
// copy of the file.
template <class Make>
int makeAtTempName(fioObjHandle_t* h, Make make) {
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; attempt++) {
    char name[40];
    snprintf(name, sizeof name, ".zr%05x%04x%03x", static_cast<unsigned>(getpid()) & 0xFFFFF,
             counter.fetch_add(1) & 0xFFFF, static_cast<unsigned>(attempt));
    if (make(name) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    std::string full(h->path, strlen(h->path) - strlen(h->baseName));
    full += name;
    for (char* old : {h->tempName, h->tempPath})
      if (old) ZORFREE(old);
    h->tempName = StrDup(name);
    h->tempPath = StrDup(full.c_str());
    if (!h->tempName || !h->tempPath) {
      unlinkat(h->dirFd, name, 0);
      errno = ENOMEM;
      return -1;
    }
    return 0;
  }
  errno = EEXIST;
  return -1;
}

// The file a restore writes (0600): a file without a name in the target's folder where
// the file system makes one, so that a process killed while it writes leaves nothing
// behind; else a fresh hidden name beside the target.  The object gets its own name
// only at a clean close (placeFile).
int openTemp(fioObjHandle_t* h) {
  int fd = openat(h->dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // The descriptor's name stands for the file wherever a path is asked for.
    h->tempPath = StrDup(("/proc/self/fd/" + std::to_string(fd)).c_str());
    if (!h->tempPath) {
      close(fd);
      errno = ENOMEM;
      return -1;
    }
    h->unnamed = 1;
    h->fd = fd;
    return 0;
  }
  // Only a file system (or kernel) without unnamed files takes the named form.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  return makeAtTempName(h, [h](const char* name) {
    int f = openat(h->dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f < 0) return -1;
    h->fd = f;
    return 0;
  });
}

// Set once the kernel refused to link a descriptor that /proc then linked: the /proc
// name is tried first from then on.
std::atomic<bool> gLinkByProcName{false};

// Gives the unnamed file of h the name name in its folder: 0 or -1 with errno (EEXIST
// when the name is taken).  The descriptor itself is linked where the kernel lets this
// process do so (no walk through /proc); else its name under /proc.
int linkUnnamed(fioObjHandle_t* h, const char* name) {
  auto byDescriptor = [&] { return linkat(h->fd, "", h->dirFd, name, AT_EMPTY_PATH); };
  auto byProcName = [&] {
    const std::string self = "/proc/self/fd/" + std::to_string(h->fd);
    return linkat(AT_FDCWD, self.c_str(), h->dirFd, name, AT_SYMLINK_FOLLOW);
  };
  if (!gLinkByProcName.load(std::memory_order_relaxed)) {
    if (byDescriptor() == 0) return 0;
    if (errno == EEXIST) return -1;
    if (byProcName() != 0) return -1;
    gLinkByProcName.store(true, std::memory_order_relaxed);
    return 0;
  }
  if (byProcName() == 0) return 0;
  // Without /proc the descriptor is all there is.
  if (errno == ENOENT && byDescriptor() == 0) return 0;
  return -1;
}

// Puts the finished object of h at its name: replaces what is there (type 2), or only
// when the name is still free (type 4).  0, or -1 with errno (EEXIST: the name was
// taken in between).
int placeFile(fioObjHandle_t* h) {
  const bool replace = h->type != FIO_OPEN_CREATE;
  if (h->unnamed) {
    // A free name takes the file at once; only a taken one needs the rename.
    if (linkUnnamed(h, h->baseName) == 0) return 0;
    if (!replace || errno != EEXIST) return -1;
    // A name of its own first; the rename then replaces the target in one step.
    if (makeAtTempName(h, [h](const char* name) { return linkUnnamed(h, name); }) != 0) return -1;
    if (renameat(h->dirFd, h->tempName, h->dirFd, h->baseName) == 0) return 0;
    const int e = errno;
    unlinkat(h->dirFd, h->tempName, 0);
    errno = e;
    return -1;
  }
  if (replace) return renameat(h->dirFd, h->tempName, h->dirFd, h->baseName);
  if (renameat2(h->dirFd, h->tempName, h->dirFd, h->baseName, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace rename: a second link, then the first goes.
  if (linkat(h->dirFd, h->tempName, h->dirFd, h->baseName, 0) != 0) return -1;
  unlinkat(h->dirFd, h->tempName, 0);
  return 0;
}

bool isNfs(int fd) {
  struct statfs sf;
  return fstatfs(fd, &sf) == 0 && sf.f_type == NFS_SUPER_MAGIC;
}

}  // namespace

namespace {

// Bumped in a child made by fork: ids read before it are read again.
std::atomic<unsigned> gForkGeneration{1};
void afterFork() { gForkGeneration.fetch_add(1, std::memory_order_relaxed); }
bool forkWatched() {
  static const bool registered = pthread_atfork(nullptr, nullptr, afterFork) == 0;
  return registered;
}

struct ProcessIds {
  std::atomic<unsigned> generation{0};
  std::atomic<uint32_t> uid{0}, gid{0};
};
ProcessIds gIds;

void readIds() {
  if (forkWatched() && gIds.generation.load(std::memory_order_acquire) == gForkGeneration.load()) return;
  gIds.uid.store(geteuid(), std::memory_order_relaxed);
  gIds.gid.store(getegid(), std::memory_order_relaxed);
  gIds.generation.store(gForkGeneration.load(), std::memory_order_release);
}

}  // namespace

uint32_t fioEffectiveUid() {
  readIds();
  return gIds.uid.load(std::memory_order_relaxed);
}

uint32_t fioEffectiveGid() {
  readIds();
  return gIds.gid.load(std::memory_order_relaxed);
}

int fioThreadId() {
  thread_local unsigned generation = 0;
  thread_local pid_t tid = 0;
  if (!forkWatched() || generation != gForkGeneration.load(std::memory_order_relaxed)) {
    tid = gettid();
    generation = gForkGeneration.load(std::memory_order_relaxed);
  }
  return static_cast<int>(tid);
}

void fioSetOptions(const fioOptions* opts) {
  if (!opts) return;
  std::lock_guard<std::mutex> g(gOptMutex);
  gOpts = *opts;
}

fioOptions fioGetOptions() {
  std::lock_guard<std::mutex> g(gOptMutex);
  return gOpts;
}

int fioSetVirtualMountPoints(const char* const* vmps) {
  try {
    std::vector<std::string> v;
    for (const char* const* p = vmps; p && *p; ++p) v.emplace_back(*p);
    std::lock_guard<std::mutex> g(gVmpMutex);
    gVmps.swap(v);
  } catch (...) {
    return RC_NO_MEMORY;
  }
  return 0;
}

int fioCheckIsSpecialFS(fileSpec_t* fspec) {
  if (!fspec) return 0;
  const char* full = fmGetFullName(fspec);
  if (!full) return 0;
  return psGetFileAccess(fspec, full);
}

int IsVirtual(const char* name) {
  if (!name) return 0;
  std::lock_guard<std::mutex> g(gVmpMutex);
  for (const std::string& v : gVmps)
    if (v == name) return 1;
  return 0;
}

int fioCheckIfVmp(const char* name) {
  if (!IsVirtual(name)) return 0;
  // Invalid entries are reported by the mount layer when it lists the file spaces.
  int follow = fioGetOptions().followSymbolic == 1 ? 1 : 0;
  return fsIsVmpValid(name, follow, 0) == 0 ? 1 : 0;
}

int fioOpenTypeClass(uint16_t type) {
  switch (type) {
    case FIO_OPEN_READ: case FIO_OPEN_READ_LOCKED: case FIO_OPEN_READ_DMI: case FIO_OPEN_READ_HOOK:
      return 1;
    case FIO_OPEN_REPLACE: case FIO_OPEN_CREATE: case FIO_OPEN_WRITE_DMI: case FIO_OPEN_WRITE_HOOK:
      return 2;
    default:
      return 0;
  }
}

namespace {
thread_local uint64_t tSeenFolderWalks = 0;
}  // namespace

uint64_t fioSeenFolderWalks() { return tSeenFolderWalks; }

int fioOpenSeenFolder(const char* dir, int flags, const fileSpec_t* seen) {
  flags |= O_DIRECTORY | O_CLOEXEC;
  if (!seen || !seen->folderSeen) return open(dir, flags);
  ++tSeenFolderWalks;
  const char* slash = strrchr(dir, '/');
  int fd;
  if (dir[0] != '/' || !slash || slash[1] == '\0') {
    fd = open(dir, flags);
  } else {
    const std::string parent = slash == dir ? std::string("/") : std::string(dir, static_cast<size_t>(slash - dir));
    const int pfd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0) return -1;
    fd = openat(pfd, slash + 1, flags | O_NOFOLLOW);
    const int e = errno;
    close(pfd);
    // A link (or anything but a folder) where the folder was.
    if (fd < 0) {
      if (e == ELOOP || e == ENOTDIR) return FIO_FOLDER_CHANGED;
      errno = e;
      return -1;
    }
  }
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != seen->folderDev || st.st_ino != seen->folderIno) {
    close(fd);
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioOpenSeenFolder(%s): not the folder its listing saw.\n", dir);
    return FIO_FOLDER_CHANGED;
  }
  return fd;
}

namespace {

// A read taken as the name is (fioReadNoFollow) opens the next file of the folder of the
// read before relative to it (the cache's read folder), so the folders of a name are
// looked up once per folder, not once per file.  Such a read's caller checks that what
// was opened is the regular file its walk saw (fioOpenRegular), which a later renaming of
// the folder does not change; a folder gone or emptied fails the open as its full name
// would.  A folder the read knows as seen must still be that folder when it is looked
// up, and the one kept must be it.
bool keptIsSeen(fioReadFolder& f, const fileSpec_t* seen) {
  struct stat st;
  if (!f.known && fstat(f.fd, &st) == 0) {
    f.known = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
  }
  return f.known && f.dev == seen->folderDev && f.ino == seen->folderIno;
}

int openInReadFolder(const char* path, int flags, fioReadNoFollow& asItIs, fioReadFolder& f) {
  const char* slash = strrchr(path, '/');
  const fileSpec_t* seen = asItIs.seen && asItIs.seen->folderSeen ? asItIs.seen : nullptr;
  if (path[0] != '/' || slash == path || slash[1] == '\0') return open(path, flags);
  const size_t dirLen = static_cast<size_t>(slash - path);
  if (f.fd >= 0 && seen && !keptIsSeen(f, seen)) f.release();
  if (f.fd < 0 || f.dir.size() != dirLen || f.dir.compare(0, dirLen, path, dirLen) != 0) {
    f.release();
    std::string dir(path, dirLen);
    const int dfd = fioOpenSeenFolder(dir.c_str(), O_PATH, seen);
    if (dfd == FIO_FOLDER_CHANGED) {
      asItIs.refused = true;
      errno = ENOENT;
      return -1;
    }
    if (dfd < 0) return open(path, flags);  // the full name gives the failure
    f.fd = dfd;
    f.dir = std::move(dir);
    if (seen) {
      f.known = true;
      f.dev = seen->folderDev;
      f.ino = seen->folderIno;
    }
  }
  return openat(f.fd, slash + 1, flags);
}
}  // namespace

int fioKeptSeenFolder(const char* dir, const fileSpec_t* seen, fioReadFolder& f) {
  if (f.fd >= 0 && f.dir == dir && keptIsSeen(f, seen)) {
    // The name must still lead to the kept folder, no link at its end.
    struct stat st;
    if (lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == f.dev && st.st_ino == f.ino) return f.fd;
  }
  f.release();
  const int dfd = fioOpenSeenFolder(dir, O_PATH, seen);
  if (dfd < 0) return dfd;
  f.fd = dfd;
  f.dir = dir;
  f.known = true;
  f.dev = seen->folderDev;
  f.ino = seen->folderIno;
  return dfd;
}

namespace {

// The path mark a handle holds while its object is open.
struct PathMark {
  bool locked = false;
  pid_t me = 0;  // this thread, once it holds the mark
  int take(const char* path) {
    me = fioThreadId();
    const int rc = lockPath(path, me);
    if (rc == 0) locked = true;
    return rc;
  }
};

// The code of an open that gave no descriptor (errno e).
int openFailure(const fioObjHandle_t* h, int e) {
  const bool writeObj = h->type == FIO_OPEN_REPLACE || h->type == FIO_OPEN_CREATE;
  if (e == EBUSY) return RC_FIO_FILE_BUSY;
  if (e == EROFS && writeObj && h->telvarRestore) return RC_ACCESS_DENIED;
  if (e == EINVAL) return RC_ACCESS_DENIED;
  if (e == EEXIST && h->type == FIO_OPEN_CREATE) return RC_EXISTS;
  return TransErrno(e, "open");
}

// The descriptor the storage-management session hands over, for either direction.
int takeDmiSession(fioObjHandle_t* h) {
  const int dmi = fioGetOptions().dmiSessId;
  if (dmi <= 0) return RC_INVALID_PARM;
  h->fd = dmi;
  h->keepFd = 1;
  return 0;
}

// The open of a read type: a special file is not opened (a socket is refused), a file
// by its path; a locked read holds the path mark and a read lock.
int openForRead(fioObjHandle_t* h, uint16_t type, const Attrib* attrib, void* hookArg, const fioHlOpenWay& way,
                PathMark& mark) {
  const uint16_t kind = attrib->type & ATTR_KIND_MASK;
  if (kind == ATTR_KIND_SPECIAL) return IsSocketFile(attrib) ? RC_FIO_SOCKET : 0;
  int rc = 0;
  if (type == FIO_OPEN_READ_LOCKED && (rc = mark.take(h->path)) != 0) return rc;
  switch (type) {
    case FIO_OPEN_READ:
    case FIO_OPEN_READ_LOCKED:
      h->openFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (way.asItIs ? O_NOFOLLOW | O_NOCTTY : 0);
      h->fd = way.asItIs ? openInReadFolder(h->path, static_cast<int>(h->openFlags), *way.asItIs, way.cache->read)
                         : open(h->path, static_cast<int>(h->openFlags));
      if (h->fd < 0) return openFailure(h, errno);
      break;
    case FIO_OPEN_READ_DMI:
      if ((rc = takeDmiSession(h)) != 0) return rc;
      if (lseek(h->fd, 0, SEEK_SET) < 0)
        TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "HlOpen: rewind failed, errno=%d\n", errno);
      break;
    case FIO_OPEN_READ_HOOK:
      zorFileOpen(h->path, type, hookArg, &h->hook);
      break;
    default:
      break;
  }
  if (type == FIO_OPEN_READ_LOCKED && attrib->fsType == 0) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(h->fd, F_SETLK, &fl) != 0 && errno != ENOLCK && !isNfs(h->fd)) return TransErrno(errno, "fcntl");
  }
  return 0;
}

// The open of a restore type: a special file is made at its name, a folder needs nothing
// opened, a file is written under a temporary name beneath the destination root while
// the path mark is held.
int openForRestore(fioObjHandle_t* h, uint16_t type, const Attrib* attrib, void* hookArg, size_t rootLen,
                   const fioHlOpenWay& way, PathMark& mark) {
  const ParentRef* parent = way.parent;
  ParentRef own;  // the name resolved here when it was not before
  const bool writeObj = type == FIO_OPEN_REPLACE || type == FIO_OPEN_CREATE;
  const uint16_t kind = attrib ? (attrib->type & ATTR_KIND_MASK) : ATTR_KIND_FILE;
  int rc = 0;
  if (kind == ATTR_KIND_SPECIAL) {
    if (IsSocketFile(attrib)) return RC_FIO_SOCKET;
    if (!writeObj) return 0;
    // Made at its name: a node carries no data a failed restore could leave wrong.
    if ((rc = openTarget(h, rootLen, &parent, &own, *way.cache)) != 0) return rc;
    if (type == FIO_OPEN_REPLACE && unlinkat(h->dirFd, h->baseName, 0) != 0 && errno != ENOENT)
      return TransErrno(errno, "unlink");
    const dev_t dev = makedev(attrib->dep.devMajor, attrib->dep.devMinor);
    if (mknodat(h->dirFd, h->baseName, attrib->dep.mode, dev) != 0) return TransErrno(errno, "mknod");
    return 0;
  }
  if (type != FIO_OPEN_WRITE_DMI) {
    fioStatFSInfo info;
    memset(&info, 0, sizeof info);
    if (fioStatFS(h->fspec, &info) == 0) {
      fmSetFsBasicType(h->fspec, info.basicType);
      if (writeObj && info.basicType == ATTR_FSTYPE_TELVAR) h->telvarRestore = 1;
    } else if (writeObj) {
      return TransErrno(errno, "HlOpen::fioStatFS");
    }
  }
  if (writeObj && attrib && (attrib->dataFlags & (1u << 25))) return RC_FIO_REFUSED;
  if (writeObj && kind == ATTR_KIND_DIR) return 0;
  if (writeObj && (rc = mark.take(h->path)) != 0) return rc;
  switch (type) {
    case FIO_OPEN_WRITE_DMI:
      return takeDmiSession(h);
    case FIO_OPEN_WRITE_HOOK:
      zorFileOpen(h->path, type, hookArg, &h->hook);
      return 0;
    default:
      break;
  }
  if ((rc = openTarget(h, rootLen, &parent, &own, *way.cache)) != 0) return rc;
  h->openFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // A new file too is written under a temporary name: at its own name a restore that
  // fails part way (a wrong digest, a lost connection) would leave a file of wrong bytes
  // there that looks restored.
  if (type == FIO_OPEN_CREATE && nameTaken(h)) return openFailure(h, EEXIST);
  if (openTemp(h) != 0) {
    h->fd = -1;
    return openFailure(h, errno);
  }
  if (folderGroupIsEffective(h, *parent)) {
    // A new file belongs to the effective user, and to the effective group or the
    // folder's, whichever rule the file system follows: here both are the same.
    h->ownerKnown = 1;
    h->newUid = fioEffectiveUid();
    h->newGid = fioEffectiveGid();
  }
  return 0;
}

}  // namespace

int HlOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, void* hookArg, uint64_t* size,
           fioObjHandle_t** out) {
  fioHlOpenWay way;
  way.cache = &fioThreadFolderCache();
  return fioHlOpenAt(fspec, attrib, type, hookArg, size, out, way);
}

int fioHlOpenAt(fileSpec_t* fspec, Attrib* attrib, uint16_t type, void* hookArg, uint64_t* size,
                fioObjHandle_t** out, const fioHlOpenWay& way) {
  if (out) *out = nullptr;
  if (!fspec || !out || !way.cache) return RC_INVALID_PARM;
  int cls = fioOpenTypeClass(type);
  if (cls == 0) return RC_INVALID_PARM;
  if (cls == 1 && !attrib) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "HlOpen: Received a NULL attrib pointer\n");
    return RC_INVALID_PARM;
  }
  const char* path = fmGetFullName(fspec);
  if (!path) return RC_NO_MEMORY;

  auto* h = static_cast<fioObjHandle_t*>(ZORMALLOC(sizeof(fioObjHandle_t)));
  if (!h) return RC_NO_MEMORY;
  memset(static_cast<void*>(h), 0, sizeof *h);
  h->fd = -1;
  h->dirFd = -1;
  h->type = type;
  h->fspec = fspec;
  h->path = StrDup(path);
  if (!h->path) {
    ZORFREE(h);
    return RC_NO_MEMORY;
  }
  if (attrib) h->attrib = *attrib; else h->flags |= FIO_OBJ_FLAG_NO_ATTRIB;
  h->existingSize = fspec->existingSize;
  const bool writeObj = type == FIO_OPEN_REPLACE || type == FIO_OPEN_CREATE;
  const size_t rootLen = fioRestoreRootLen(fspec, path);
  if (writeObj) h->mode = attrib ? (attrib->dep.mode & 07777) : 0600;
  if (cls == 1 && size) *size = attrib->size;

  PathMark mark;
  auto fail = [&](int code) {
    const int e = errno;
    if (h->fd >= 0) close(h->fd);
    if (h->tempName) unlinkat(h->dirFd, h->tempName, 0);
    errno = e;
    if (mark.locked) unlockPath(h->path, mark.me);
    freeHandle(h);
    return code;
  };
  const int rc = cls == 1 ? openForRead(h, type, attrib, hookArg, way, mark)
                          : openForRestore(h, type, attrib, hookArg, rootLen, way, mark);
  if (rc != 0) return fail(rc);

  h->pathLocked = mark.locked ? static_cast<int>(mark.me) : 0;
  h->seq = gObjSeq.fetch_add(1) + 1;
  h->aclObj.type = type;
  h->aclObj.path = h->tempPath ? h->tempPath : h->path;
  h->aclObj.fd = h->fd;
  h->aclObj.attrib = (h->flags & FIO_OBJ_FLAG_NO_ATTRIB) ? nullptr : &h->attrib;
  h->aclObj.flags = &h->flags;
  h->magic = FIO_OBJ_MAGIC;
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "HlOpen(%u): '%s' type %u fd %d\n", h->seq, h->path,
           static_cast<unsigned>(type), h->fd);
  *out = h;
  return 0;
}

void HlAbort(fioObjHandle_t* h) {
  if (h && h->magic == FIO_OBJ_MAGIC) h->abort = 1;
}

int HlClose(fioObjHandle_t* h) {
  if (!h || h->magic != FIO_OBJ_MAGIC) return RC_BAD_HANDLE;
  int rc = 0;
  const bool restored = h->unnamed || h->tempName;
  if (h->pendingXattr) {
    // Set last: writing the data or changing the owner would clear it again.
    psXattrEntry* e = h->pendingXattr;
    if (!h->abort && psSetXattrData(e->path, e->name, e->data, e->dataLength, e->flags, e->int1, e->int2) != 0)
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "HlClose: the attribute %s of %s could not be set, errno %d\n",
               e->name, h->path, errno);
    delete e;
    h->pendingXattr = nullptr;
  }
  if (h->type == FIO_OPEN_READ_HOOK || h->type == FIO_OPEN_WRITE_HOOK) {
    if (zorFileClose(h->hook) != 0) rc = TransErrno(errno, "dmiFileClose");
  } else if (restored) {
    // The object takes its name only when it is whole: a named one after its close has
    // reported no failure; an unnamed one while its descriptor is open, the only way to
    // it (such files are local: a created one whose close fails goes again).
    auto place = [h]() {
      if (placeFile(h) == 0) return 0;
      return errno == EEXIST && h->type == FIO_OPEN_CREATE ? int{RC_EXISTS} : TransErrno(errno, "rename");
    };
    if (h->unnamed) {
      if (!h->abort) rc = place();
      if (close(h->fd) != 0 && rc == 0 && !h->abort) {
        rc = TransErrno(errno, "close");
        if (h->type == FIO_OPEN_CREATE) unlinkat(h->dirFd, h->baseName, 0);
      }
    } else {
      if (h->fd >= 0 && close(h->fd) != 0) rc = TransErrno(errno, "close");
      if (rc == 0 && !h->abort) rc = place();
      if (h->abort || rc != 0) unlinkat(h->dirFd, h->tempName, 0);
    }
  } else if (h->fd >= 0 && !h->keepFd) {
    if (close(h->fd) != 0) rc = TransErrno(errno, "close");
  }
  h->fd = -1;
  if (TEST_TELVAR_IMMUTABLE.on && rc == 0 && h->immutability) psCommitImmutability(h->immutability);
  if (h->immutability) ZORFREE(h->immutability);
  h->immutability = nullptr;
  if (h->pathLocked) unlockPath(h->path, static_cast<pid_t>(h->pathLocked));
  freeHandle(h);
  return rc;
}

int psIsSpecialFile(const char*, const Attrib*) { return 0; }
int zorFileOpen(const char*, uint16_t, void*, void** hook) {
  if (hook) *hook = nullptr;
  return 0;
}
int zorFileRead(void*, void*, uint32_t, uint32_t* count) {
  if (count) *count = 0;
  return 0;
}
int zorFileWrite(void*, const void*, uint32_t, uint32_t* count, int) {
  if (count) *count = 0;
  return 0;
}
int zorFileClose(void*) { return 0; }
int smIsFileResident(const char*) { return 1; }
int psIsFileSystemEfsEnabled(const char*) { return 0; }
int psEfsEncryptionApplies(const Attrib*) { return 0; }
int psModAttrToSend(Attrib*) { return 0; }
int psCheck4EfsEquivalence(int, const Attrib*, const Attrib*) { return 0; }
int psOpen4rawEfs(const char*) { return 0; }
int psStructACLReset(const char*) { return 0; }
int psCommitImmutability(void*) { return 0; }

int IsSocketFile(const Attrib* attrib) {
  return attrib && S_ISSOCK(attrib->dep.mode) ? 1 : 0;
}

void fioReleaseFolderCache() { fioThreadFolderCache().release(); }
