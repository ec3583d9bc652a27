// Restore support and file utilities.
#include "common/fio/fiorest.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fioowner.h"
#include "common/fio/fiopath.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/unx/errnotrans.h"
#include "common/unx/psfile.h"
#include "common/unx/statguard.h"

namespace {

constexpr size_t kMaxPath = 1024;

void traceMsg(unsigned num, ...) {
  if (!TR_FILEOPS) return;
  // the catalogue text with the inserts; the number alone when there is none
  char* text = nullptr;
  va_list ap;
  va_start(ap, num);
  nlvsprintf(&text, num, ap);
  va_end(ap);
  if (text) {
    trPrintf(trSrcFile, __LINE__, "%s", text);
    zorFree(text, trSrcFile, __LINE__);
  } else {
    trPrintf(trSrcFile, __LINE__, "message %u\n", num);
  }
}

// Length of the directory part of path: a root that protects the last component only.
size_t dirPartLen(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) : 0;
}

// Runs chown / chmod / utimens on the object ref names, never following a link: the
// parent is ref's descriptor, a link at the name is changed as itself.  The first
// failure ends it.  Returns 0 or -1 with errno of the first failure.
int changeNoFollow(const ParentRef& ref, const Attrib* a, bool owner, bool mode, bool times,
                   const char** failedCall) {
  if (!ref.valid()) {
    *failedCall = "open";
    errno = ref.err;
    return -1;
  }
  const unsigned steps = (owner ? FIO_APPLY_OWNER : 0) | (mode ? FIO_APPLY_MODE : 0) | (times ? FIO_APPLY_TIMES : 0);
  fioApplyResult r;
  if (fioApplyOwnerModeTimes(-1, ref.dirFd, ref.base.c_str(), a, steps, true, &r) == 0) return 0;
  *failedCall = r.failedCall;
  return -1;
}

int statPath(const char* path, struct stat* st, bool follow) {
  int err = 0;
  if (zorNFSsyscalls(path, 0, st, follow ? NFS_OP_STAT : NFS_OP_LSTAT, &err) != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

// The write-mode answer for what stands at a name: 0 with fields 42/43 of fspec set,
// 106, or 907 for root.
int writableAnswer(const struct stat& st, fileSpec_t* fspec) {
  if (st.st_mode & S_IWUSR) {
    fspec->existingSize = static_cast<uint64_t>(st.st_size);
    fspec->overwriteInPlace = 1;
    return 0;
  }
  return geteuid() == 0 ? int{RC_FIO_READONLY_ROOT} : int{RC_ACCESS_DENIED};
}

int makeDir(const char* path) { return mkdir(path, 0777) == 0 ? 0 : -1; }

}  // namespace

int fioCheckFileAccess(fileSpec_t* fspec, int mode) {
  const char* path = fspec ? fmGetFullName(fspec) : nullptr;
  if (!path) return RC_NOT_FOUND;
  if (mode != W_OK) {
    if (access(path, mode) == 0) return 0;
    return errno == EACCES ? RC_ACCESS_DENIED : RC_NOT_FOUND;
  }
  struct stat st;
  if (statPath(path, &st, true) != 0) return errno == EACCES ? RC_ACCESS_DENIED : RC_NOT_FOUND;
  return writableAnswer(st, fspec);
}

int fioCheckWriteAt(const ParentRef& ref, fileSpec_t* fspec) {
  if (!fspec) return RC_NOT_FOUND;
  if (!ref.valid()) return ref.err == EACCES ? RC_ACCESS_DENIED : RC_NOT_FOUND;
  struct stat st;
  if (fstatat(ref.dirFd, ref.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == EACCES ? RC_ACCESS_DENIED : RC_NOT_FOUND;
  return writableAnswer(st, fspec);
}

int fioCheckRestoreWrite(fileSpec_t* fspec) {
  ParentRef ref;
  fioOpenParentRef(fspec, &ref);
  return fioCheckWriteAt(ref, fspec);
}

int fioFileExists(const char* path, int* rc) {
  int dummy;
  if (!rc) rc = &dummy;
  *rc = RC_NOT_FOUND;
  if (!path || !*path) return 0;
  if (access(path, R_OK) == 0) {
    *rc = 0;
    return 1;
  }
  if (errno == EACCES) {
    *rc = RC_ACCESS_DENIED;
    return 1;
  }
  return 0;
}

int fioUnxIsSymlinkToNowhere(const char* path) {
  if (!path) return 0;
  struct stat st;
  if (stat(path, &st) == 0) return 0;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
}

int fioIsSymlinkToNowhere(fileSpec_t* fspec) {
  const char* path = fspec ? fmGetFullName(fspec) : nullptr;
  return path ? fioUnxIsSymlinkToNowhere(path) : 0;
}

int fioMakeDirectory(const char* path, int /*secure*/) {
  if (!path || !*path) return RC_INVALID_PARM;
  if (makeDir(path) == 0) return 0;
  return TransErrno(errno, "fioMakeDirectory:mkdir");
}

int fioMkDirPathStr(const char* fullPath, size_t prefixLen, char* failPath) {
  auto copyOut = [&](const std::string& p) {
    if (failPath) {
      size_t n = p.size() < kMaxPath ? p.size() : kMaxPath;
      memcpy(failPath, p.data(), n);
      failPath[n] = 0;
    }
  };
  if (!fullPath || !*fullPath) return RC_INVALID_PARM;
  std::string path(fullPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.size() > kMaxPath) {
    copyOut(path);
    return RC_PATH_TOO_LONG;
  }
  if (prefixLen > path.size()) prefixLen = path.size();
  // The file space is opened as given; below it each directory is opened, or made and
  // opened, following a link only when FOLLOWSYMBOLIC is 1 (see fiopath.h).
  const int noFollow = fioGetOptions().followSymbolic == 1 ? 0 : O_NOFOLLOW;
  // The folders are only searched and made in, never read: O_PATH needs search
  // permission alone, as a look at each folder's attributes does.
  constexpr int kWalk = O_PATH | O_DIRECTORY | O_CLOEXEC;
  const std::string root = prefixLen > 0 ? path.substr(0, prefixLen) : std::string(1, path[0] == '/' ? '/' : '.');
  int fd = open(root.c_str(), kWalk);
  if (fd < 0) {
    int e = errno;
    copyOut(root);
    // No folder of the path exists down to the file space: no usable path.
    if (e == ENOENT) return RC_FIO_NO_PATH;
    return e == ENOTDIR ? int{RC_FIO_NOT_DIR} : TransErrno(e, "stat");
  }
  int rc = 0;
  for (size_t pos = prefixLen; rc == 0 && pos < path.size();) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end == pos) break;
    const std::string comp = path.substr(pos, end - pos);
    const std::string dir = path.substr(0, end);
    pos = end;
    if (comp == ".") continue;
    // A stored name with ".." would make folders outside the destination.
    if (comp == "..") {
      copyOut(dir);
      rc = RC_INVALID_PARM;
      break;
    }
    if (comp.size() > 255) {
      rc = RC_NAME_TOO_LONG;
      break;
    }
    int next = openat(fd, comp.c_str(), kWalk | noFollow);
    if (next < 0 && errno == ENOENT) {
      if (mkdirat(fd, comp.c_str(), 0777) != 0) {
        if (errno == EEXIST) {
          TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioMkDirPath: Directory already exists.\n");
        } else {
          const int err = errno;
          rc = TransErrno(err, "fioMakeDirectory:mkdir");
          traceMsg(20523, dir.c_str(), rc);
          copyOut(dir);
          // The code that says a folder was refused keeps the system's reason and the
          // folder's name for the report.
          if (rc == RC_ACCESS_DENIED) rc = psNoteSysError(err, RC_FIO_MKDIR_REFUSED, dir.c_str());
          break;
        }
      }
      next = openat(fd, comp.c_str(), kWalk | noFollow);
    }
    if (next < 0) {
      const int e = errno;
      copyOut(dir);
      // a link or anything but a directory stands in the way
      rc = (e == ELOOP || e == ENOTDIR) ? int{RC_FIO_NOT_DIR} : TransErrno(e, "stat");
      break;
    }
    close(fd);
    fd = next;
  }
  close(fd);
  return rc;
}

int fioMkDirPath(fileSpec_t* fspec, char* failPath) {
  if (!fspec) return RC_INVALID_PARM;
  // Where names differ only by case, the platform may know the path's case-correct
  // form; this one does not (906), so the path stays as it is.
  if (fsubIsCaseSensitiveAware() && !TEST_CASE_SENSITIVE.on) {
    const char* path = fmGetFullPath(fspec);
    if (path) (void)psFileCaseDirectory(path);
  }
  if (fspec->fnIsRoot) return 0;
  // The folders of some system objects are marked secure; the mark changes no
  // permissions here (see fioMakeDirectory).
  const uint32_t sysType = fspec->systemObjectType;
  int secure = 0;
  for (uint32_t t : {32u, 64u, 128u, 256u, 2048u, 32768u, 131072u, 262144u, 2097152u})
    if (sysType == t) secure = 1;
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "systemObjectType = %lu\n", static_cast<unsigned long>(sysType));
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "bIsSecure = %d\n", secure);
  const char* full = fmGetFullName(fspec);
  if (!full) return RC_NO_MEMORY;
  size_t prefix = fspec->fs ? strlen(fspec->fs) : 0;
  if (fspec->fs && strcmp(fspec->fs, "/") == 0) prefix = 0;
  // A virtual mount point is a folder of its volume: only the volume is taken as given.
  if (fspec->fsIsVMP && fspec->volume) {
    const size_t vol = strlen(fspec->volume);
    if (strncmp(full, fspec->volume, vol) == 0) prefix = strcmp(fspec->volume, "/") == 0 ? 0 : vol;
  }
  // Drive-letter file spaces do not occur on this platform.
  return fioMkDirPathStr(full, prefix, failPath);
}

int fioMkParentPath(fileSpec_t* fspec) {
  if (!fspec) return RC_INVALID_PARM;
  const char* full = fmGetFullName(fspec);
  if (!full) return RC_NO_MEMORY;
  const char* cut = strrchr(full, '/');
  if (!cut || cut == full) return 0;
  const std::string folder(full, static_cast<size_t>(cut - full));
  size_t prefix = fspec->fs && strcmp(fspec->fs, "/") != 0 ? strlen(fspec->fs) : 0;
  if (prefix >= folder.size()) prefix = 0;
  return fioMkDirPathStr(folder.c_str(), prefix, nullptr);
}

int fioBuildPath(const char* path) {
  if (!path || !*path) return -1;
  if (strlen(path) > 1023) return -1;
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Every prefix from the top down.  A directory that exists already is success: a
  // recursion that makes the parent after a failed make ends at the empty path for every
  // ancestor that exists, so it would fail every path of two missing levels and more
  // (the password directory would never be made).
  size_t pos = 0;
  int rc = 0;
  while (pos < p.size()) {
    size_t next = p.find('/', pos + 1);
    if (next == std::string::npos) next = p.size();
    std::string dir = p.substr(0, next);
    pos = next;
    if (dir.empty() || dir == "/") continue;
    if (makeDir(dir.c_str()) == 0) {
      rc = 0;
      continue;
    }
    int e = errno;
    struct stat st;
    if (e == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      rc = 0;
      continue;
    }
    return TransErrno(e == EEXIST ? ENOTDIR : e, "fioMakeDirectory:mkdir");
  }
  return rc;
}

int fioMkRestorePath(fileSpec_t* fspec, Attrib* attrib) {
  if (!fspec) return RC_INVALID_PARM;
  int rc = fioCheckFileAccess(fspec, F_OK);
  if (rc == 0) return 0;
  if (rc != RC_NOT_FOUND) return rc;
  const char* full = fmGetFullName(fspec);
  if (!full) return RC_NO_MEMORY;
  const bool isDir = attrib && (attrib->type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
  if (!isDir) {
    const char* cut = strrchr(full, '/');
    if (!cut || cut == full) return 0;
  }
  // The folders are made for a copy of the name: a directory with itself, anything
  // else without its own name.
  const auto bare = [](const char* t) { return !t || !t[0] || strcmp(t, "/") == 0; };
  // The object lies in its file space's root (the file space itself is made when it is
  // missing, as any folder above the object), or its name is not split off.
  if (!isDir && (bare(fspec->hl) || bare(fspec->ll))) return fioMkParentPath(fspec);
  fileSpec_t* copy = fmFileSpecDup(fspec, nullptr);
  if (!copy) return RC_NO_MEMORY;
  if (!isDir && fmSetFileName(copy, "") != 0) {
    fmDeleteFileSpec(copy);
    return RC_NO_MEMORY;
  }
  copy->fnIsRoot = 0;
  rc = fioMkDirPath(copy, nullptr);
  fmDeleteFileSpec(copy);
  return rc;
}

int fioDelete(fileSpec_t* fspec) {
  const char* path = fspec ? fmGetFullName(fspec) : nullptr;
  if (!path) return RC_INVALID_PARM;
  ParentRef ref;
  if (!openParentRef(path, fioRestoreRootLen(fspec, path), &ref, fioThreadFolderCache()))
    return fioBeneathRc(ref.err, "lstat");
  struct stat st;
  if (fstatat(ref.dirFd, ref.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TransErrno(errno, "lstat");
  if (S_ISDIR(st.st_mode))
    return unlinkat(ref.dirFd, ref.base.c_str(), AT_REMOVEDIR) == 0 ? 0 : TransErrno(errno, "rmdir");
  return unlinkat(ref.dirFd, ref.base.c_str(), 0) == 0 ? 0 : TransErrno(errno, "unlink");
}

int fioDirDelete(fileSpec_t* fspec) { return fioDelete(fspec); }

int fioDeleteIfLinkAt(const ParentRef& ref, bool* present) {
  if (present) *present = false;
  if (!ref.valid()) return fioBeneathRc(ref.err, "lstat");
  struct stat st;
  if (fstatat(ref.dirFd, ref.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TransErrno(errno, "lstat");
  if (present) *present = true;
  // A link that cannot be removed is reported: the restore would write through it.
  if (S_ISLNK(st.st_mode) && unlinkat(ref.dirFd, ref.base.c_str(), 0) != 0) return TransErrno(errno, "unlink");
  return 0;
}

int fioDeleteIfNeeded(fileSpec_t* fspec, fileSpec_t*, void*) {
  if (!fspec) return 0;
  if (!fmGetFullName(fspec)) return RC_NO_MEMORY;
  ParentRef ref;
  fioOpenParentRef(fspec, &ref);
  return fioDeleteIfLinkAt(ref);
}

int fioChgAttribAt(const ParentRef& ref, const char* path, const Attrib* attrib) {
  if (!attrib) return 0;
  const uid_t euid = geteuid();
  const bool owner = euid == 0 || euid == attrib->dep.uid;
  const char* call = "";
  if (changeNoFollow(ref, attrib, owner, true, true, &call) == 0) return 0;
  int e = errno;
  traceMsg(21909, call, e, path ? path : ref.base.c_str());
  if (e == EPERM) return RC_ACCESS_DENIED;
  if (e == EROFS) return RC_FIO_READONLY_FS;
  return 0;
}

int fioChgAttribPath(const char* path, const Attrib* attrib) {
  if (!attrib) return 0;
  if (!path) return RC_INVALID_PARM;
  ParentRef ref;
  openParentRef(path, dirPartLen(path), &ref, fioThreadFolderCache());
  return fioChgAttribAt(ref, path, attrib);
}

int FIOChgAttrib(fileSpec_t* fspec, Attrib* attrib) {
  if (!attrib) return 0;
  const char* path = fspec ? fmGetFullName(fspec) : nullptr;
  if (!path) return RC_INVALID_PARM;
  ParentRef ref;
  openParentRef(path, fioRestoreRootLen(fspec, path), &ref, fioThreadFolderCache());
  return fioChgAttribAt(ref, path, attrib);
}

int FIOChgUtime(fileSpec_t* fspec, Attrib* attrib, void*) {
  if (!fspec || !attrib) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FIOChgUtime: fileSpec(%p), attrP(%p): invalid parameters!\n",
             static_cast<void*>(fspec), static_cast<void*>(attrib));
    return RC_INVALID_PARM;
  }
  const char* path = fmGetFullName(fspec);
  if (!path) return RC_NO_MEMORY;
  if (attrib->dep.atime == -1) return -1;
  if (attrib->dep.mtime == 0) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FIOChgUtime: don't issue utime(), mtime is zero!\n");
    return 0;
  }
  const char* call = "";
  ParentRef ref;
  openParentRef(path, fioRestoreRootLen(fspec, path), &ref, fioThreadFolderCache());
  if (changeNoFollow(ref, attrib, false, false, true, &call) != 0) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FIOChgUtime: utime() failed, errno(%d), reason(%s)\n", errno,
             strerror(errno));
    return -1;
  }
  return 0;
}

int fioResetAttribAt(const ParentRef& ref) {
  Attrib a;
  memset(&a, 0, sizeof a);
  a.dep.mode = 0600;
  const char* call = "";
  if (changeNoFollow(ref, &a, false, true, false, &call) != 0)
    return strcmp(call, "open") == 0 ? fioBeneathRc(errno, "fioResetAttrib:chmod")
                                     : TransErrno(errno, "fioResetAttrib:chmod");
  return 0;
}

int fioResetAttrib(fileSpec_t* fspec) {
  const char* path = fspec ? fmGetFullName(fspec) : nullptr;
  if (!path) return RC_INVALID_PARM;
  ParentRef ref;
  openParentRef(path, fioRestoreRootLen(fspec, path), &ref, fioThreadFolderCache());
  return fioResetAttribAt(ref);
}

int fioResetBackupDate(Attrib* saved, fileSpec_t* fspec) {
  if (!saved || !fspec) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioResetBackupDate: invalid parameters\n");
    return 0;
  }
  const char* path = fmGetFullName(fspec);
  if (!path) return 0;
  struct stat st;
  if (lstat(path, &st) != 0) return 0;
  if (st.st_atime == saved->dep.atime) return 0;
  int rc = FIOChgUtime(fspec, saved, nullptr);
  if (rc == 0) return 1;
  if (rc != RC_NOT_SUPPORTED) {
    char* text = nullptr;
    nlLogMessage(&text, 1800, path, "fioResetBackupDate", rc);
    if (text) zorFree(text, trSrcFile, __LINE__);
    if (gRC) gRC->set(1800);
  }
  return 0;
}

int fioFopen(const char* path, const char* mode, fioStruct* f) {
  if (!path || !mode || !f) return -1;
  f->fp = fopen(path, mode);
  return f->fp ? 0 : -1;
}
int fioFclose(fioStruct* f) {
  if (!f || !f->fp) return -1;
  int rc = fclose(f->fp);
  f->fp = nullptr;
  return rc;
}
int fioFwrite(fioStruct* f, const void* buf, size_t len) {
  return f && f->fp && fwrite(buf, len, 1, f->fp) == 1 ? 1 : 0;
}
int fioFread(fioStruct* f, void* buf, size_t len) {
  return f && f->fp && fread(buf, len, 1, f->fp) == 1 ? 1 : 0;
}
int fioFseek(fioStruct* f, int64_t offset, int whence) {
  return f && f->fp ? fseeko(f->fp, static_cast<off_t>(offset), whence) : -1;
}
int fioFputs(fioStruct* f, const char* text) { return f && f->fp && text ? fputs(text, f->fp) : EOF; }
char* fioFgets(fioStruct* f, int size, char* buf) {
  return f && f->fp && buf && size > 0 ? fgets(buf, size, f->fp) : nullptr;
}
int fioFflush(fioStruct* f) { return f && f->fp ? fflush(f->fp) : EOF; }

void fioStartKey(char* buffer) {
  if (!buffer) return;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  size_t n = strnlen(host, 64);
  memcpy(buffer, host, n);
  buffer[n] = 0;
}

int fioGetFileAttr() {
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioGetFileAttr is not implemented\n");
  return 0;
}

int fioTapeDevExists(const char*, int* rc) {
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioTapeDevExists() is UNSUPPORTED.\n");
  if (rc) *rc = RC_NOT_SUPPORTED;
  return 0;
}
