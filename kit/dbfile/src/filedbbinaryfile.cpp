// FileDBBinaryFile.
#include "kit/dbfile/inc/filedbbinaryfile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "kit/core/runtime/ntxstaletemp.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/dbfile/src/dbfilefault.h"
#include "kit/dbfile/src/dbfiletrace.h"

namespace {

// Keeps one descriptor together with the name its error messages use; a descriptor of -1 is what
// marks the object closed. The opens that take a lock work on a local descriptor and store it only
// after every step has succeeded, so a throw leaves the object closed. The steps of a replacement
// are openSibling, write, sync, rename and syncFolder, after which setFileName or swap lets the
// open, still locked file carry on as the database.
const char kSource[] = "dbfile/src/filedbbinaryfile";

// The extra value depends on the caller: an errno, the result of a lock call, a refused access
// mode, or the byte count of a short transfer.
[[noreturn]] void fail(int line, int code, const NTXString& message, int extra) {
  throw NTXDBException(kSource, line, code, message, extra);
}

// Simulated failure of a point, as the call's own errno.
bool faulted(const char* point) {
  // Setting errno lets a simulated failure take the same error path as a real one; callers test
  // this first, so the system call is then skipped.
  const int e = dbfileFault(point);
  if (e == 0) return false;
  errno = e;
  return true;
}

}  // namespace

FileDBBinaryFile::FileDBBinaryFile() : d_descriptor(-1), d_tmpStream(nullptr) {
  DBFILE_TRACE(kSource, "FileDBBinaryFile::ctor");
}

FileDBBinaryFile::FileDBBinaryFile(const NTXString& name, int accessMode) : d_descriptor(-1), d_tmpStream(nullptr) {
  DBFILE_TRACE(kSource, "FileDBBinaryFile::ctor");
  // If this throws, the destructor does not run for the half-built object, so openExisting closes
  // its local descriptor itself before each throw.
  openExisting(name, accessMode);
}

FileDBBinaryFile::~FileDBBinaryFile() {
  DBFILE_TRACE(kSource, "FileDBBinaryFile::dtor");
  if (d_descriptor == -1) return;
  // An exception that left the destructor would end the process, hence the trace.
  try {
    close();
  } catch (const NTXException& e) {
    dbfileTraceException(e);
  }
  if (d_descriptor != -1) {
    if (d_tmpStream)
      std::fclose(d_tmpStream);
    else
      ::close(d_descriptor);
  }
}

void FileDBBinaryFile::openNew(const NTXString& name) {
  DBFILE_TRACE(kSource, "openNew");
  checkClosed(__LINE__);
  int fd = -1, lockError = 0;
  // O_EXCL with O_CREAT makes an existing name an error instead of opening it, so two creators
  // cannot both get the same file.
  const int rc = ntx_openExclusive(fd, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600, &lockError);
  if (rc != 0 || fd < 0) {
    // The call can fail with the descriptor already open, for instance when the lock is refused,
    // and nothing else would close it.
    if (fd >= 0) ::close(fd);
    fail(__LINE__, NTXDB_ERR_DB_CREATE_FAILED, "ntx_openExclusive-" + name, rc);
  }
  d_descriptor = fd;
  d_fileName = name;
}

void FileDBBinaryFile::openExisting(const NTXString& name, int accessMode) {
  DBFILE_TRACE(kSource, "openExisting");
  checkClosed(__LINE__);
  int fd = -1, lockError = 0, rc = 0;
  // Remembers which call was made, so that both failure messages below read like
  // "ntx_openExclusive(name)".
  const char* call = nullptr;
  if (accessMode == NTXDBConnectInfo::READ_ONLY) {
    call = "ntx_openSharedRead(";
    rc = ntx_openSharedRead(fd, name.c_str(), O_RDONLY | O_CLOEXEC, &lockError);
  } else if (accessMode == NTXDBConnectInfo::READ_WRITE) {
    call = "ntx_openExclusive(";
    rc = ntx_openExclusive(fd, name.c_str(), O_RDWR | O_CLOEXEC, 0, &lockError);
  } else {
    fail(__LINE__, NTXDB_ERR_DB_OPEN_FAILED, "", accessMode);
  }
  if (rc != 0 || fd < 0) {
    if (fd >= 0) ::close(fd);
    const NTXString message = NTXString(call) + name + ")";
    // Only the pair of -1 and a lock error counts as a busy database. With rc -1 and lockError
    // EAGAIN the code is 574010 with EAGAIN as the extra value; with rc ENOENT it is 574006 with
    // ENOENT.
    if (rc == -1 && lockError != 0) fail(__LINE__, NTXDB_ERR_DB_LOCK_FAILED, message, lockError);
    fail(__LINE__, NTXDB_ERR_DB_OPEN_FAILED, message, rc);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    fail(__LINE__, NTXDB_ERR_DB_OPEN_FAILED, NTXString(call) + name + ")", errno);
  }
  // Between the open and the lock another writer may have renamed its new file over
  // the name: the lock is then one of a file nobody reads any more, and a change made
  // under it would be lost.  For a writer such a file is busy, as when the lock is held
  // (a reader reads the whole old file, which is a database still).
  dbfileFault("locked");
  struct stat named;
  // Device and inode are compared together, since an inode number is unique only within one file
  // system. A name that has vanished counts as replaced as well. The check must follow the lock:
  // made earlier, it would leave a gap in which the rename could still happen.
  if (accessMode == NTXDBConnectInfo::READ_WRITE &&
      (stat(name.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)) {
    ::close(fd);
    fail(__LINE__, NTXDB_ERR_DB_LOCK_FAILED, NTXString(call) + name + ")", EAGAIN);
  }
  d_descriptor = fd;
  d_fileName = name;
}

void FileDBBinaryFile::openTmpFile() {
  DBFILE_TRACE(kSource, "openTmpFile");
  std::FILE* f = std::tmpfile();
  if (!f) fail(__LINE__, NTXDB_ERR_DB_CREATE_FAILED, "tmpfile", errno);
  // The descriptor belongs to the stream, so this file has to be closed through fclose; a set
  // d_tmpStream is what tells close to do so.
  d_tmpStream = f;
  d_descriptor = ntx_fileno(f);
  d_fileName = NTXConstString("tmpfile");
}

void FileDBBinaryFile::openSibling(const NTXString& target, const NTXString& tempName) {
  DBFILE_TRACE(kSource, "openSibling");
  checkClosed(__LINE__);
  if (!tempName.empty()) {
    // A name of its own: what an interrupted change left under it is stale.
    ::unlink(tempName.c_str());
    openNew(tempName);
    return;
  }
  // mkostemp writes the unique suffix into this string in place, so it must be writable, and
  // afterwards it holds the real name used below.
  std::string name = ntx_temporary_template(target.c_str());
  int fd = -1;
  int rc = 0;
  int made = 0;
  {
    // Made and locked as one step for the other threads: an open never takes it for a
    // dead writer's temporary (ntx_remove_stale_temporaries).
    NTXTemporaryCreation creating;
    fd = mkostemp(&name[0], O_CLOEXEC);
    // errno is saved here because the calls that follow, and the destructor of creating at the end
    // of the block, may change it.
    made = errno;
    if (fd >= 0) {
      ntx_temporary_in_use(name.c_str());
      // Locks the first byte, the same range that close unlocks, and does not wait.
      rc = ntx_lockfile(fd, 0, 1, NTX_LOCK_WRITE | NTX_LOCK_NOWAIT);
    }
  }
  if (fd < 0) fail(__LINE__, NTXDB_ERR_DB_CREATE_FAILED, "mkostemp-" + target, made);
  // fchmod ignores the umask, so the mode is exactly 0600 whatever the process has set. It is
  // tried only once the lock is held.
  if (rc != 0 || fchmod(fd, 0600) != 0) {
    // The cause is taken before the clean-up calls, which could overwrite errno.
    const int e = rc != 0 ? rc : errno;
    ::close(fd);
    ::unlink(name.c_str());
    // The name was marked as in use above; after a failure no rename will come to end that, so it
    // ends here. On success the mark stays until rename.
    ntx_temporary_done(name.c_str());
    fail(__LINE__, NTXDB_ERR_DB_CREATE_FAILED, NTXString("ntx_openExclusive-") + name.c_str(), e);
  }
  d_descriptor = fd;
  d_fileName = NTXConstString(name.c_str());
}

void FileDBBinaryFile::close() {
  DBFILE_TRACE(kSource, "close");
  checkOpen(__LINE__);
  if (d_tmpStream) {
    if (std::fclose(d_tmpStream) != 0) fail(__LINE__, NTXDB_ERR_DB_CLOSE_FAILED, "fclose", errno);
    d_tmpStream = nullptr;
  } else {
    // The result is not checked, as the descriptor is closed right after.
    ntx_unlockfile(d_descriptor, 0, 1);
    // The descriptor is released even when close reports EINTR: keeping it would make
    // a later close (or the destructor's) close another file's descriptor.
    if (::close(d_descriptor) != 0 && errno != EINTR) fail(__LINE__, NTXDB_ERR_DB_CLOSE_FAILED, "ntx_close", errno);
  }
  // Reached only when the close counted as done, so isOpen turns false and the object can be
  // opened again.
  d_descriptor = -1;
  d_fileName = NTXConstString();
}

void FileDBBinaryFile::read(void* target, uint64_t count) {
  DBFILE_TRACE(kSource, "read");
  checkOpen(__LINE__);
  const ssize_t n = ::read(d_descriptor, target, count);
  if (n < 0) fail(__LINE__, NTXDB_ERR_DB_READ_FAILED, "ntx_read-" + NTXString(d_fileName), errno);
  // A short read is a failure, not a partial success, and is not continued. Asking for 100 bytes
  // with 60 left in the file throws with 60 as the extra value, and the file position has then
  // moved by 60.
  if (static_cast<uint64_t>(n) != count)
    fail(__LINE__, NTXDB_ERR_DB_READ_FAILED, "ntx_read-" + NTXString(d_fileName), static_cast<int>(n));
}

void FileDBBinaryFile::write(const void* source, uint64_t count) {
  DBFILE_TRACE(kSource, "write");
  checkOpen(__LINE__);
  const ssize_t n = faulted("write") ? -1 : ::write(d_descriptor, source, count);
  if (n < 0) fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED, "ntx_write-" + NTXString(d_fileName), errno);
  // A short write, as on a full disk, also throws with the count written. Those bytes stay in the
  // file, so the caller must give the file up or write the range again.
  if (static_cast<uint64_t>(n) != count)
    fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED, "ntx_write-" + NTXString(d_fileName), static_cast<int>(n));
}

uint64_t FileDBBinaryFile::setPosition(int64_t offset, int origin) {
  DBFILE_TRACE(kSource, "setPosition");
  checkOpen(__LINE__);
  const int whence = origin == 2 ? SEEK_CUR : origin == 3 ? SEEK_END : SEEK_SET;
  const off_t at = lseek(d_descriptor, static_cast<off_t>(offset), whence);
  // A failed seek carries the write code even when the caller was about to read.
  if (at < 0) fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED, "ntx_seek-" + NTXString(d_fileName), errno);
  return static_cast<uint64_t>(at);
}

void FileDBBinaryFile::setSize(uint64_t size) {
  DBFILE_TRACE(kSource, "setSize");
  checkOpen(__LINE__);
  // Growing the file fills the new range with zeros. The current position does not move, so after
  // shrinking it may lie past the end.
  if (ftruncate(d_descriptor, static_cast<off_t>(size)) != 0)
    fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED, "ntx_chsize-" + NTXString(d_fileName), errno);
}

uint64_t FileDBBinaryFile::getSize() {
  DBFILE_TRACE(kSource, "getSize");
  checkOpen(__LINE__);
  const long size = ntx_filesize(d_descriptor);
  if (size < 0) fail(__LINE__, NTXDB_ERR_DB_READ_FAILED, "ntx_filesize", errno);
  return static_cast<uint64_t>(size);
}

void FileDBBinaryFile::lock(uint64_t start, uint64_t length, int flags) {
  DBFILE_TRACE(kSource, "lock");
  checkOpen(__LINE__);
  const int rc = ntx_lockfile(d_descriptor, static_cast<long>(start), static_cast<long>(length), flags);
  if (rc != 0) fail(__LINE__, NTXDB_ERR_DB_LOCK_FAILED, "ntx_lockfile-" + NTXString(d_fileName), rc);
}

void FileDBBinaryFile::unlock(uint64_t start, uint64_t length) {
  DBFILE_TRACE(kSource, "unlock");
  checkOpen(__LINE__);
  const int rc = ntx_unlockfile(d_descriptor, static_cast<long>(start), static_cast<long>(length));
  if (rc != 0) fail(__LINE__, NTXDB_ERR_DB_UNLOCK_FAILED, "ntx_unlockfile-" + NTXString(d_fileName), rc);
}

void FileDBBinaryFile::sync() {
  DBFILE_TRACE(kSource, "sync");
  checkOpen(__LINE__);
  // fsync covers the file itself but not its folder entry, which is why a rename also needs
  // syncFolder.
  if (faulted("sync") || fsync(d_descriptor) != 0)
    fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED, "fsync-" + NTXString(d_fileName), errno);
}

void FileDBBinaryFile::swap(FileDBBinaryFile& other) {
  DBFILE_TRACE(kSource, "swap");
  // Neither object has to be open, as no check is made. The lock goes with the descriptor, so the
  // file handed to other stays locked until other closes it.
  std::swap(d_descriptor, other.d_descriptor);
  std::swap(d_tmpStream, other.d_tmpStream);
  const NTXConstString name = d_fileName;
  d_fileName = other.d_fileName;
  other.d_fileName = name;
}

bool FileDBBinaryFile::exists(const NTXString& name) {
  DBFILE_TRACE(kSource, "exists");
  // Mode 0 asks only whether the name can be reached, not whether it may be read or written. A
  // folder that cannot be searched therefore also gives false.
  return ntx_access(name.c_str(), 0) == 0;
}

NTXString FileDBBinaryFile::fullPathName(const NTXString& name) {
  DBFILE_TRACE(kSource, "fullPathName");
  char result[2 * NTX_PATH_MAX + 1];
  // Cleared so that a refusal for length alone reports 0 and not an error left by an earlier call.
  errno = 0;
  if (name.length() >= NTX_PATH_MAX || !ntx_fullpath(result, name.c_str()) || strlen(result) >= NTX_PATH_MAX)
    fail(__LINE__, NTXDB_ERR_DB_OPEN_FAILED, "ntx_fullpath-" + name, errno);
  return NTXString(result);
}

NTXString FileDBBinaryFile::linkTarget(const NTXString& name) {
  DBFILE_TRACE(kSource, "linkTarget");
  char resolved[PATH_MAX];
  // realpath fails for a name that does not exist yet, and the name then comes back unchanged. On
  // success the result is absolute even where no link was involved.
  if (!realpath(name.c_str(), resolved)) return name;
  return NTXString(resolved);
}

void FileDBBinaryFile::remove(const NTXString& name) {
  DBFILE_TRACE(kSource, "remove");
  if (::unlink(name.c_str()) != 0) fail(__LINE__, NTXDB_ERR_DB_DELETE_FAILED, "ntx_unlink-" + name, errno);
}

void FileDBBinaryFile::rename(const NTXString& from, const NTXString& to) {
  DBFILE_TRACE(kSource, "rename");
  if (faulted("rename") || ntx_rename(from.c_str(), to.c_str()) != 0)
    fail(__LINE__, NTXDB_ERR_DB_CREATE_FAILED, "ntx_rename-" + from + " to " + to, errno);
  // The file has left its temporary name, so the in-use mark on that name ends. After a failed
  // rename the throw comes first and the mark stays.
  ntx_temporary_done(from.c_str());
  dbfileFault("renamed");  // a point to stop at only: the rename is done
}

void FileDBBinaryFile::syncFolder(const NTXString& file) {
  DBFILE_TRACE(kSource, "syncFolder");
  std::string dir(file.c_str());
  const size_t slash = dir.rfind('/');
  // "keys.db" gives ".", "/keys.db" gives "/" and "/data/keys.db" gives "/data". Without the
  // middle case a file in the root would yield an empty name, which cannot be opened.
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED, NTXString("fsync-") + dir.c_str(), errno);
  const bool bad = faulted("sync") || fsync(fd) != 0;
  // Saved before close, which may change errno; the folder must be closed before the throw.
  const int e = errno;
  ::close(fd);
  if (bad) fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED, NTXString("fsync-") + dir.c_str(), e);
}

void FileDBBinaryFile::checkOpen(int line) const {
  DBFILE_TRACE("dbfile/inc/filedbbinaryfile", "checkOpen");
  if (d_descriptor == -1) throw NTXDBException("dbfile/inc/filedbbinaryfile", line, NTXDB_ERR_DB_NOT_OPENED, "");
}

void FileDBBinaryFile::checkClosed(int line) const {
  DBFILE_TRACE("dbfile/inc/filedbbinaryfile", "checkClosed");
  if (d_descriptor != -1)
    throw NTXDBException("dbfile/inc/filedbbinaryfile", line, NTXDB_ERR_DB_ALREADY_OPENED, "");
}
