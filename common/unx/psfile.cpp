// Platform file services over the POSIX file calls.
#include "common/unx/psfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

#include "common/mem/zormem.h"
#include "common/unx/errnotrans.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/wild.h"

namespace {

// Wraps the POSIX file calls and turns errno into result codes through TransErrno where a code is
// returned. Tree removal alternates between removeTree and removeContents, while enumeration fills
// a list of entries that FreeEnumEntry releases, by the older or the newer walk depending on a
// test flag. Return conventions differ: psFileOpen gives a descriptor or -1 with errno set,
// psMakePath and psFileExists give 1 for yes, and many others give 0 or a code.
constexpr int kSkippedLongName = RC_PATH_TOO_LONG;  // an entry skipped for its long name
constexpr int kUnreadableEntry = RC_ACL_NO_FUNCTION;  // an entry whose attributes cannot be read

// Strictly less, to leave room for the terminator: a buffer of 10 takes at most 9 characters.
bool fits(const char* path, size_t buf) { return strlen(path) < buf; }

// dir "/" name into out (PS_LONG_PATH_BUF bytes); false when it does not fit.
bool joinPath(char* out, const char* dir, const char* name) {
  size_t dl = strlen(dir), nl = strlen(name);
  // dl + 1 + nl is the length without terminator, so reaching the buffer size is already too long.
  // "/a" and "b" need 4 characters plus the terminator. A directory that ends in a slash yields a
  // double one, "/a//b".
  if (dl + 1 + nl >= PS_LONG_PATH_BUF) return false;
  memcpy(out, dir, dl);
  out[dl] = '/';
  memcpy(out + dl + 1, name, nl + 1);
  return true;
}

bool isDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// Adds a new entry; false when out of memory.
bool addEntry(LinkedList_t* list, const char* path, uint32_t notDir) {
  auto* e = static_cast<psEnumEntry_t*>(ZORMALLOC(sizeof(psEnumEntry_t)));
  if (e == nullptr) return false;
  // The entry gets its own copy, so callers can reuse their path buffer for the next name.
  size_t n = strlen(path);
  e->path = static_cast<char*>(ZORMALLOC(n + 1));
  if (e->path == nullptr) {
    ZORFREE(e);
    return false;
  }
  memcpy(e->path, path, n + 1);
  e->notDir = notDir;
  // Once inserted, the entry belongs to the list; until then it must be freed here.
  if (list->llInsertAtBottom(list, e) == nullptr) {
    FreeEnumEntry(e);
    return false;
  }
  return true;
}

using DirId = std::pair<dev_t, ino_t>;

// Walks depth first: a directory is listed before its contents. descent holds the device and inode
// of each directory from the start down to the current one.
int enumerateEntriesInDir(const char* directory, const char* pattern, int recurse, LinkedList_t* list,
                          int flags, std::vector<DirId>& descent) {
  TRACE_VA(TR_DIRDETAIL, trSrcFile, __LINE__, "EnumerateEntriesInDir(): openddir %s\n", directory);
  DIR* dir = opendir(directory);
  if (dir == nullptr) {
    TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "EnumerateEntriesInDir(): opendir(%s) failed with error <%d>.\n",
             directory, errno);
    return RC_INVALID_PARM;
  }
  struct stat self;
  // Taken from the opened directory, so the identity is that of what is really being read. It is
  // removed again before returning, so that only ancestors count, not siblings.
  if (fstat(dirfd(dir), &self) == 0) descent.emplace_back(self.st_dev, self.st_ino);
  int rc = 0;
  // One buffer exists per recursion level; on the heap they do not use up the stack in deep trees.
  char* path = static_cast<char*>(ZORMALLOC(PS_LONG_PATH_BUF));
  if (path == nullptr) rc = RC_NO_MEMORY;
  // When the allocation failed the loop is skipped, but the directory is still closed below.
  while (path != nullptr) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (d == nullptr) break;
    if (isDotOrDotDot(d->d_name)) continue;
    // joinPath also counts the slash, so it refuses a sum of PS_LONG_PATH_BUF - 1 that the first
    // test lets through.
    if (strlen(directory) + strlen(d->d_name) > PS_LONG_PATH_BUF - 1 || !joinPath(path, directory, d->d_name)) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "path plus file name too long to process, skipping. %s %s\n",
                   directory, d->d_name);
      rc = kSkippedLongName;
      continue;
    }
    struct stat st;
    // stat follows links: a link to a directory counts as a directory, and a link without a target
    // fails here and ends the walk.
    if (stat(path, &st) != 0) {
      TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "EnumerateEntriesInDir(): stat failed errno %d for %s\n", errno,
               path);
      rc = kUnreadableEntry;
      break;
    }
    bool isDir = S_ISDIR(st.st_mode);
    if ((isDir && (flags & PS_ENUM_DIRS)) || (!isDir && (flags & PS_ENUM_FILES))) {
      // The pattern is held against the bare name, not the path; a null pattern accepts every
      // name.
      if (pattern == nullptr ||
          Match(d->d_name, strlen(d->d_name), pattern, strlen(pattern), '*', '?', true) == 1) {
        if (!addEntry(list, path, isDir ? 0 : 1)) {
          rc = RC_NO_MEMORY;
          break;
        }
      } else {
        TRACE_VA(TR_DIRDETAIL, trSrcFile, __LINE__,
                 "EnumerateEntriesInDir(): readdir() returned '%s'which doesn't match pattern '%s'\n", d->d_name,
                 pattern);
      }
    }
    // This stands outside the filter above, so subdirectories are entered even when the pattern or
    // the flags keep them off the list.
    if (recurse == 1 && isDir) {
      bool seen = false;
      for (const DirId& id : descent)
        if (id.first == st.st_dev && id.second == st.st_ino) seen = true;
      // Without this, a link "/a/b" pointing to "/a" would recurse again and again through
      // "/a/b/b". Only ancestors are compared, so a directory reached through two sibling links is
      // listed twice.
      if (seen) continue;  // a link back into the descent
      rc = enumerateEntriesInDir(path, pattern, recurse, list, flags, descent);
      if (rc != 0) break;
    }
  }
  if (path != nullptr) ZORFREE(path);
  closedir(dir);
  if (!descent.empty() && descent.back() == DirId(self.st_dev, self.st_ino)) descent.pop_back();
  return rc;
}

// The older enumeration: names ending with the pattern less its first character.
int enumerateOld(const char* directory, const char* pattern, int recurse, LinkedList_t* list) {
  if (recurse == 1) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psFileEnumEntries() does not yet support recursion\n");
    return RC_INVALID_PARM;
  }
  DIR* dir = opendir(directory);
  if (dir == nullptr) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psFileEnumEntries: opendir(/dev) failed with error <%d>.\n",
             errno);
    return RC_INVALID_PARM;
  }
  // "*.log" becomes the ending ".log". A null pattern or one shorter than two characters gives an
  // empty ending, which fits every name.
  const char* ending = pattern != nullptr && strlen(pattern) >= 2 ? pattern + 1 : "";
  size_t el = strlen(ending);
  char path[PS_LONG_PATH_BUF];
  int rc = 0;
  while (struct dirent* d = readdir(dir)) {
    if (isDotOrDotDot(d->d_name)) continue;
    size_t nl = strlen(d->d_name);
    // The length test must come first: for a name shorter than the ending, the pointer would lie
    // before the name's start.
    if (nl < el || strcmp(d->d_name + nl - el, ending) != 0) continue;
    if (!joinPath(path, directory, d->d_name)) {
      rc = kSkippedLongName;
      continue;
    }
    if (!addEntry(list, path, 1)) {
      rc = RC_NO_MEMORY;
      break;
    }
  }
  closedir(dir);
  return rc;
}

// Removes the entries of the open directory fd (path names it), then nothing else.
int removeTree(const char* path);

// Takes over fd in every case: closedir releases it after a successful fdopendir, and close does
// so when fdopendir fails.
int removeContents(int fd, const char* path) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // Translated before close, which may change errno.
    int rc = TransErrno(errno, "opendir");
    close(fd);
    return rc;
  }
  char* child = static_cast<char*>(ZORMALLOC(PS_LONG_PATH_BUF));
  int rc = child == nullptr ? RC_NO_MEMORY : 0;
  // The first failure ends the loop; entries removed until then stay removed.
  while (rc == 0) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (d == nullptr) break;
    if (isDotOrDotDot(d->d_name)) continue;
    if (!joinPath(child, path, d->d_name)) {
      rc = RC_NAME_TOO_LONG;
      break;
    }
    struct stat st;
    // Looks the name up in the open directory and does not follow links, so a link to a directory
    // is unlinked below like a file.
    if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      rc = TransErrno(errno, "lstat");
      break;
    }
    rc = S_ISDIR(st.st_mode) ? removeTree(child) : psFileRemove(child, 0);
  }
  if (child != nullptr) ZORFREE(child);
  closedir(dir);
  return rc;
}

// Calls removeContents, which calls back for each subdirectory. Every level keeps a descriptor and
// a path buffer until its contents are gone, so deep trees need as many open descriptors as they
// have levels.
int removeTree(const char* path) {
  struct stat st;
  // A path that has vanished is what the caller wanted, so it counts as success.
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : TransErrno(errno, "lstat");
  if (!S_ISDIR(st.st_mode)) return psFileRemove(path, 0);  // a link is removed, never followed
  // O_NOFOLLOW and O_DIRECTORY make open fail if the last path component was replaced by a link or
  // a file after the lstat.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return TransErrno(errno, "opendir");
  int rc = removeContents(fd, path);
  // rmdir works only on an empty directory, so it is not tried after a failure inside.
  if (rc != 0) return rc;
  rc = psFileRemoveDir(path);
  if (rc != 0) TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "psFileRemoveDir: error %d\n", rc);
  return rc;
}

}  // namespace

// ---- File descriptors ------------------------------------------------------

int psFileOpen(const char* path, int access, int share, int create, int attributes, mode_t mode, int* error) {
  (void)share;
  (void)attributes;
  (void)error;
  // errno is set by hand here and for a long path, so that callers can read the reason for -1 in
  // the same way as after a failed open.
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // access and create are already open() flags and are just combined; mode matters only when they
  // ask for creation.
  int oflag = access | create;
  if (!fits(path, PS_PATH_BUF)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd;
  do {
    fd = open(path, oflag, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Tracing and strerror may change errno, so it is saved first and restored for the caller.
    int err = errno;
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__,
             "psFileOpen(): failed to open file '%s' with oflag=%d mode=%d; errno=%d (%s)\n", path, oflag,
             static_cast<int>(mode), err, strerror(err));
    errno = err;
    return -1;
  }
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psFileOpen(): obtained hande %d for file '%s' with oflag=%d mode=%d\n",
           fd, path, oflag, static_cast<int>(mode));
  return fd;
}

// 0 stands for both end of file and failure; only *error tells them apart, so callers that care
// must pass it. Fewer bytes than asked for may come back, as with read itself.
unsigned int psFileRead(int handle, void* buffer, unsigned int length, int* error) {
  ssize_t n;
  do {
    n = read(handle, buffer, length);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    int err = errno;
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psFileRead(): read %d btes of data on handle %d; errno=%d (%s)\n", 0,
             handle, err, strerror(err));
    if (error != nullptr) *error = TransErrno(err, "read");
    return 0;
  }
  if (error != nullptr) *error = 0;
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psFileRead(): read %d bytes of data on handle %d\n",
           static_cast<int>(n), handle);
  return static_cast<unsigned int>(n);
}

unsigned int psFileWrite(int handle, const void* buffer, unsigned int length, int* error) {
  // Nothing to write is no failure (errno would name an earlier call's error).
  if (length == 0) {
    if (error != nullptr) *error = 0;
    return 0;
  }
  ssize_t n;
  do {
    n = write(handle, buffer, length);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // A write of 0 bytes sets no errno, so EIO stands in; otherwise an old error, or none, would
    // be reported.
    int err = n < 0 ? errno : EIO;
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psFileWrite(): wrote %d btes of data on handle %d; errno=%d (%s)\n",
             0, handle, err, strerror(err));
    if (error != nullptr) *error = TransErrno(err, "write");
    return 0;
  }
  if (error != nullptr) *error = 0;
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psFileWrite(): wrote %d bytes of data on handle %d\n",
           static_cast<int>(n), handle);
  // May be less than length; the caller has to write the rest.
  return static_cast<unsigned int>(n);
}

int psFileClose(int handle) {
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psFileClose(): closing file handle %d\n", handle);
  // Not retried on EINTR: on Linux the descriptor is already released then, and a second close
  // could hit one that another thread has just opened.
  return close(handle);
}

int psFileLock(int handle, int command, short type, off_t start, short whence, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = whence;
  fl.l_start = start;
  // A length of 0 covers everything from start to the end of the file, however far it grows.
  fl.l_len = length;
  int rc;
  do {
    // Only the waiting form F_SETLKW is repeated after a signal; for other commands the caller
    // sees EINTR.
    rc = fcntl(handle, command, &fl);
  } while (rc < 0 && errno == EINTR && command == F_SETLKW);
  return rc;
}

// Returns 0 when the lock could be placed, the holder's process id when it could not, and -1 on
// error. F_GETLK does not report locks of the calling process, so its own locks read as free.
pid_t psFileLockTest(int handle, short type, off_t start, short whence, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = whence;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(handle, F_GETLK, &fl) < 0) return -1;
  return fl.l_type == F_UNLCK ? 0 : fl.l_pid;
}

// ---- Removal and creation --------------------------------------------------

int psFileRemove(const char* path, int size) {
  (void)size;
  if (path == nullptr) return RC_INVALID_PARM;
  if (!fits(path, PS_LONG_PATH_BUF)) return RC_NAME_TOO_LONG;
  if (unlink(path) == 0) return 0;
  int err = errno;
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psFileRemove(): Failed to delete file <%s>, error=<%d>\n", path, err);
  return TransErrno(err, "unlink");
}

int psFileRemoveDir(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  // Passes on rmdir's 0 or -1 with errno, not a translated code.
  return rmdir(path);
}

// A tree whose status cannot be read or that cannot be opened is reported with its error
// rather than as removed: nothing of it went.  A missing tree is removed already (0).
int psFileRemoveDirEx(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  if (!fits(path, PS_LONG_PATH_BUF)) return RC_NAME_TOO_LONG;
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : TransErrno(errno, "lstat");
  if (S_ISLNK(st.st_mode)) return psFileRemove(path, 0);  // the link goes, never its target
  // removeTree would delete a plain file, so this entry point refuses one before getting there.
  if (!S_ISDIR(st.st_mode)) return TransErrno(ENOTDIR, "opendir");
  return removeTree(path);
}

int psFileCreateDir(const char* path, void* securityAttributes) {
  (void)securityAttributes;
  if (path == nullptr) return RC_INVALID_PARM;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "psFileCreateDir(%s): Entry.\n", path);
  if (!fits(path, PS_PATH_BUF)) return RC_NAME_TOO_LONG;
  // The umask of the process reduces these permissions.
  int rc = mkdir(path, 0777);
  // Saved now because the stat below can overwrite errno.
  int err = rc == 0 ? 0 : errno;
  struct stat st;
  // An existing directory counts as success. stat follows links, so a link to a directory does
  // too, while a file of that name remains an error.
  if (rc != 0 && err == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "psFileCreateDir, Directory exists\n");
    return 0;
  }
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psFileCreateDir, mkdir rc = %d, errno = %d.\n", rc, err);
  return rc == 0 ? 0 : TransErrno(err, "psFileCreateDir:mkdir");
}

// Creates the directories leading up to the last component, not that component itself: "/a/b/c"
// makes "/a" and "/a/b", and "/a/b/c/" makes all three. Returns 1 on success and 0 on failure, the
// reverse of the result codes used elsewhere.
int psMakePath(const char* path) {
  if (path == nullptr) return 0;
  size_t n = strlen(path);
  char* work = static_cast<char*>(ZORMALLOC(n + 1));
  if (work == nullptr) return 0;
  memcpy(work, path, n + 1);
  int ok = 1;
  for (char* p = work + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    // EEXIST is accepted without looking at the type; if a file is in the way, the mkdir below it
    // fails instead.
    if (mkdir(work, 0777) != 0 && errno != EEXIST) {
      TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "vmMakePath: mkdir failed for %s because %s\n", work,
               strerror(errno));
      ok = 0;
      break;
    }
    *p = '/';
  }
  ZORFREE(work);
  return ok;
}

// ---- Existence and links ---------------------------------------------------

int psFileExists(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  struct stat st;
  // stat follows links, so a link without a target does not exist here. Any other failure, such as
  // a directory that may not be searched, also gives 0.
  return stat(path, &st) == 0 ? 1 : 0;
}

int psFileExists(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return 0;
  mbstate_t ms{};
  const wchar_t* src = path;
  // The first pass only counts the bytes, without terminator; the second one converts.
  size_t n = wcsrtombs(nullptr, &src, 0, &ms);
  // A character that the current locale cannot express makes the name unconvertible, and the file
  // counts as missing.
  if (n == static_cast<size_t>(-1)) return 0;
  char* narrow = static_cast<char*>(ZORMALLOC(n + 1));
  if (narrow == nullptr) return 0;
  // The second pass has to start from the initial conversion state again.
  ms = mbstate_t{};
  src = path;
  wcsrtombs(narrow, &src, n + 1, &ms);
  int rc = psFileExists(narrow);
  ZORFREE(narrow);
  return rc;
}

int psIsFileSymLink(const char* path, char* target) {
  if (path == nullptr || !fits(path, PS_PATH_BUF)) return RC_NOT_FOUND;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return RC_NOT_FOUND;
  // readlink writes no terminator; the extra byte leaves room for it even when PS_PATH_BUF bytes
  // come back. target must be able to hold as much.
  char buf[PS_PATH_BUF + 1];
  ssize_t n = readlink(path, buf, PS_PATH_BUF);
  if (n < 0) {
    int err = errno;
    // The path can vanish or stop being a link after the lstat; that is the same answer as never
    // having been one.
    if (err == ENOENT || err == EACCES || err == EINVAL) return RC_NOT_FOUND;
    TRACE_VA(TR_GENERAL | TR_FILEOPS, trSrcFile, __LINE__, "psIsFileSymLink: Error reading symbolic link%s, errno = %d\n",
             path, err);
    return TransErrno(err, "readlink");
  }
  buf[n] = '\0';
  if (target != nullptr) memcpy(target, buf, static_cast<size_t>(n) + 1);
  return 0;
}

int psDeleteSymLink(const char* path) {
  if (path == nullptr) return RC_INVALID_PARM;
  if (!fits(path, PS_PATH_BUF)) return RC_NAME_TOO_LONG;
  if (unlink(path) == 0) return 0;
  int err = errno;
  // A missing link is not traced, but its error is still returned.
  if (err != ENOENT)
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psDeleteSymLink: Error deleting symbolic link %s, errno = %d\n", path,
             err);
  return TransErrno(err, "unlink");
}

// resultSize bounds the copy: a long PWD would otherwise be written past the caller's buffer.
int psBuildCurrentPath(char* result, const char* name, size_t resultSize) {
  // A name that contains a slash is not combined with the directory: the result is 0 and the
  // buffer stays as it was.
  if (result == nullptr || name == nullptr || strchr(name, '/') != nullptr) return 0;
  while (*name == ' ' || *name == '\t') ++name;
  char cwd[PS_PATH_BUF];
  // secure_getenv returns null in a process running with raised privileges, so getcwd decides
  // there. PWD is used as it stands, without a check against the real directory.
  const char* dir = secure_getenv("PWD");
  if (dir == nullptr || *dir == '\0') dir = getcwd(cwd, sizeof cwd);
  if (dir == nullptr) dir = ".";
  size_t dl = strlen(dir), nl = strlen(name);
  // Counts the slash and the terminator: "/a" and "b" need 2 + 1 + 1 + 1 = 5 bytes.
  if (dl + 1 + nl + 1 > resultSize) return RC_NAME_TOO_LONG;
  memmove(result + dl + 1, name, nl + 1);  // name may not alias result, but stays safe if it does
  memcpy(result, dir, dl);
  result[dl] = '/';
  return 0;
}

// ---- Temporary names -------------------------------------------------------

// The name comes with its file, made private and exclusive: a bare name could be taken
// (or planted as a link) by another process before the caller creates it.
int psFileTempName(char* buffer) {
  if (buffer == nullptr) return -1;
  // mkostemp replaces the X characters in place, so this must be a writable array.
  char name[] = "/tmp/zorXXXXXX";
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) return -1;
  close(fd);
  // buffer needs 15 bytes, terminator included. The empty file remains, and removing it is up to
  // the caller.
  memcpy(buffer, name, sizeof name);
  return 0;
}

int psFileTempNameEx(char* buffer, const char* directory) {
  (void)directory;
  // The directory is not used; the file is created under /tmp.
  return psFileTempName(buffer);
}

int psGetAccessibleTempName(const char* directory, const char* prefix, char* buffer) {
  (void)directory;
  (void)prefix;
  return psFileTempName(buffer);
}

// ---- Enumeration -----------------------------------------------------------

int psFileEnumEntries(const char* directory, const char* pattern, int recurse, LinkedList_t** list, int flags) {
  if (TEST_UNIX_OLD_PSFILEENUMENTRIES.on) {
    if (list == nullptr || *list != nullptr || directory == nullptr) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psFileEnumEntries(): invalid parm\n");
      return RC_INVALID_PARM;
    }
    *list = new_LinkedList(FreeEnumEntry, 0);
    if (*list == nullptr) return RC_NO_MEMORY;
    return enumerateOld(directory, pattern, recurse, *list);
  }
  return psFileEnumEntriesEx(directory, pattern, recurse, list, flags);
}

int psFileEnumEntriesEx(const char* directory, const char* pattern, int recurse, LinkedList_t** list, int flags) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ENTER =====> %s\n", "psFileEnunEntries()");
  int rc;
  // *list must be null on entry, so that a list the caller still holds is not overwritten and
  // lost.
  if (list == nullptr || *list != nullptr || directory == nullptr) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psFileEnumEntries(): invalid parm\n");
    rc = RC_INVALID_PARM;
  } else if ((*list = new_LinkedList(FreeEnumEntry, 0)) == nullptr) {
    rc = RC_NO_MEMORY;
  } else if (!fits(directory, PS_LONG_PATH_BUF)) {
    rc = RC_NAME_TOO_LONG;
  } else {
    // Starts empty for each call. On errors from here on, *list keeps the entries found so far and
    // the caller still has to free it.
    std::vector<DirId> descent;
    rc = enumerateEntriesInDir(directory, pattern, recurse, *list, flags, descent);
  }
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "EXIT  <===== %s, rc = %d\n", "psFileEnunEntries()", rc);
  return rc;
}

void FreeEnumEntry(void* entry) {
  if (entry == nullptr) return;
  auto* e = static_cast<psEnumEntry_t*>(entry);
  if (e->path != nullptr) ZORFREE(e->path);
  ZORFREE(e);
}

// Tells only equal from different: any mismatch is DS_CMP_LESS, so the result cannot be used for
// sorting.
dsCompare_t sourceCmp(void* a, void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0 ? DS_CMP_EQUAL : DS_CMP_LESS;
}

// ---- Answers of this platform ----------------------------------------------

int psFileCaseDirectory(const char*) { return RC_NOT_SUPPORTED; }
int psFileRemoveEx(const char*, int) { return RC_NOT_SUPPORTED; }

// Renames for real: a fixed success without the rename would tell a caller its file
// moved when it did not.
int psFileRename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return RC_INVALID_PARM;
  // An existing file named to is replaced. Across file systems rename fails, and nothing is copied
  // instead.
  if (rename(from, to) == 0) return 0;
  return TransErrno(errno, "rename");
}

int psIsHardLink(const char*) { return 0; }

// Both totals are zeroed before the error returns, so a caller that ignores the code reads 0 and
// not leftover values.
int psFileGetDirSize(const char*, uint64_t* count, uint64_t* size) {
  if (count != nullptr) *count = 0;
  if (size != nullptr) *size = 0;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psFileGetDirSize(): function not implemented on platform\n");
  return RC_NOT_AVAILABLE;
}

// psFileRenameEx, psFileGetFileSize, psFileGetTime, psFileSetTime, psFileSeek,
// psFileSeek64, psGetAllocationGranularity and the mapping family: psdelta.cpp.
