// NTXP12File: locked reads and whole-file replacement of PKCS#12 files.
#include "kit/core/keystore/ntxp12file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "kit/core/keystore/ntxp12fault.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstaletemp.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

const char kSource[] = "ntxp12file";
constexpr int kWriteFailed = 574009;  // NTXDB_ERR_DB_WRITE_FAILED
constexpr int kExists = 574030;       // NTXDB_ERR_DB_ALREADY_EXISTS

std::atomic<NTXP12FaultHook> s_hook{nullptr};

// 0, or the error number a test asks this point to fail with.
int fault(const char* point) {
  NTXP12FaultHook hook = s_hook.load(std::memory_order_acquire);
  return hook ? hook(point) : 0;
}

NTXP12File::Result classify(int rc, int lockResult, int& error) {
  if (rc == 0) return NTXP12File::OK;
  if (rc == -1 && lockResult != 0) {
    error = lockResult;
    return NTXP12File::LOCKED;
  }
  error = rc;
  return rc == ENOENT ? NTXP12File::MISSING : NTXP12File::FAILED;
}

// The file a write replaces: the path's target when it is a symbolic link, so the link
// stays and what it names is replaced.
std::string targetOf(const char* path) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved)) return resolved;
  return path;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An exclusive lock of the open file description (not of the process: another thread
// of this process conflicts too), taken without waiting: whether it was had.
bool lockDescription(int fd) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Every byte, however the system splits the writes.
int writeAll(int fd, const unsigned char* p, unsigned long n) {
  while (n > 0) {
    if (int injected = fault("write")) return injected;
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<unsigned long>(w);
  }
  return 0;
}

int syncFd(int fd) {
  if (int injected = fault("sync")) return injected;
  return fsync(fd) == 0 ? 0 : errno;
}

// Makes the kit's marked temporary `temp` (a template, filled in) exclusively with mode
// 0600, locked until it is closed (a temporary nobody holds is a dead writer's), and
// writes and syncs `bytes` into it.  The open descriptor, or -1 with the failed step and
// its errno; *made tells whether the file exists to be removed.
int writeLockedTemporary(std::string& temp, const NTXASNCBuffer& bytes, const char** step, int* error, bool* made) {
  int fd = -1;
  *made = false;
  {
    NTXTemporaryCreation creating;
    fd = mkostemp(&temp[0], O_CLOEXEC);
    *error = errno;
    if (fd >= 0) {
      *made = true;
      ntx_temporary_in_use(temp.c_str());
      if (!lockDescription(fd)) {
        const int e = errno;
        ::close(fd);
        *step = "lock";
        *error = e ? e : EAGAIN;
        return -1;
      }
    }
  }
  if (fd < 0) {
    *step = "create";
    return -1;
  }
  *step = "write";
  int rc = writeAll(fd, bytes.data(), bytes.length());
  if (rc == 0) {
    *step = "sync";
    rc = syncFd(fd);
  }
  if (rc != 0) {
    ::close(fd);
    *error = rc;
    return -1;
  }
  return fd;
}

// A rename or link in `folder` is made durable by syncing the folder.
void syncFolder(const std::string& folder) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    syncFd(dir);
    ::close(dir);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTXP12FaultHook ntxp12_set_fault_hook(NTXP12FaultHook hook) {
  return s_hook.exchange(hook);
}

NTXP12File::~NTXP12File() { close(); }

void NTXP12File::close() {
  // Closing the descriptor releases the lock.
  if (d_fd >= 0) ::close(d_fd);
  d_fd = -1;
}

NTXP12File::Result NTXP12File::openShared(const char* path) {
  close();
  d_path = NTXString(path);
  int lockResult = 0;
  const int rc = ntx_openSharedRead(d_fd, path, O_RDONLY | O_CLOEXEC, &lockResult);
  return classify(rc, lockResult, d_error);
}

NTXP12File::Result NTXP12File::openExclusive(const char* path) {
  close();
  d_path = NTXString(path);
  int lockResult = 0;
  // Read and write without creation or truncation: the lock comes first, and the old
  // bytes stay until the new file is renamed over them.
  const int rc = ntx_openExclusive(d_fd, path, O_RDWR | O_CLOEXEC, 0600, &lockResult);
  return classify(rc, lockResult, d_error);
}

bool NTXP12File::namedBy(const char* path) const {
  struct stat open_file, named;
  if (d_fd < 0 || fstat(d_fd, &open_file) != 0 || stat(path, &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

long NTXP12File::size() const { return d_fd < 0 ? -1 : ntx_filesize(d_fd); }

bool NTXP12File::readAll(NTXBuffer& out) {
  out.clear();
  const long total = size();
  if (total < 0) {
    d_error = errno;
    return false;
  }
  std::string bytes(static_cast<size_t>(total), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::read(d_fd, &bytes[got], bytes.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      d_error = errno;
      return false;
    }
    if (r == 0) break;  // shorter than its size said: what is there
    got += static_cast<size_t>(r);
  }
  out.assign(static_cast<unsigned long>(got), bytes.data());
  // The file may hold keys in the clear: the copy is wiped.
  ntx_memset(bytes.data(), 0, bytes.size(), nullptr);
  return true;
}

int NTXP12File::removeStaleTemporaries(const char* path) {
  return ntx_remove_stale_temporaries(targetOf(path).c_str());
}

void NTXP12File::replace(const NTXASNCBuffer& bytes) {
  const std::string target = targetOf(d_path.c_str());
  const std::string folder = folderOf(target);
  // Under the file's exclusive lock no other writer is at work: a temporary of the
  // kit's form nobody holds is a killed writer's.
  if (d_fd >= 0) ntx_remove_stale_temporaries(target.c_str());
  std::string temp = ntx_temporary_template(target);
  auto fail = [&](const char* step, int error, bool unlinkTemp) {
    if (unlinkTemp) {
      unlink(temp.c_str());
      ntx_temporary_done(temp.c_str());
    }
    d_error = error;
    throw NTXException(kSource, __LINE__, kWriteFailed,
                       NTXString("Unable to write to file:") + d_path + " (" + step + ": " +
                           NTXString(strerror(error)) + ")");
  };
  const char* step = nullptr;
  int rc = 0;
  bool made = false;
  const int fd = writeLockedTemporary(temp, bytes, &step, &rc, &made);
  if (fd < 0) fail(step, rc, made);
  // The new file is the old one's: a change by root or by a member of the group does
  // not take the store from its owner.
  if (d_fd >= 0) {
    if (int e = ntx_copy_owner_and_mode(d_fd, fd)) {
      ::close(fd);
      fail("fchmod", e, true);
    }
  }
  if (::close(fd) != 0) fail("close", errno, true);
  if (int injected = fault("rename")) fail("rename", injected, true);
  if (rename(temp.c_str(), target.c_str()) != 0) fail("rename", errno, true);
  ntx_temporary_done(temp.c_str());
  fault("renamed");
  syncFolder(folder);
}

void NTXP12File::createWhole(const char* path, const NTXASNCBuffer& bytes, int* error) {
  const std::string target = path;
  const std::string folder = folderOf(target);
  std::string temp = ntx_temporary_template(target);
  auto fail = [&](const char* step, int errorNumber, bool unlinkTemp, int code) {
    // A lock that cannot be had is -1, as an open's lock refusal is.
    if (error) *error = strcmp(step, "lock") == 0 ? -1 : errorNumber;
    if (unlinkTemp) {
      unlink(temp.c_str());
      ntx_temporary_done(temp.c_str());
    }
    throw NTXException(kSource, __LINE__, code,
                       NTXString("Unable to write to file:") + path + " (" + step + ": " + NTXString(strerror(errorNumber)) +
                           ")");
  };
  const char* step = nullptr;
  int rc = 0;
  bool made = false;
  const int fd = writeLockedTemporary(temp, bytes, &step, &rc, &made);
  if (fd < 0) fail(step, rc, made, kWriteFailed);
  step = "rename";
  rc = fault("rename");
  // The name is given while the temporary is still held: no sweep takes it meanwhile.
  if (rc == 0 && link(temp.c_str(), target.c_str()) != 0) rc = errno;
  if (rc != 0) {
    ::close(fd);
    fail(step, rc, true, rc == EEXIST ? kExists : kWriteFailed);
  }
  unlink(temp.c_str());
  ::close(fd);
  ntx_temporary_done(temp.c_str());
  fault("renamed");
  syncFolder(folder);
}
