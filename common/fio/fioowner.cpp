// Owner, mode and times put on one object, by descriptor or by folder and name.
#include "common/fio/fioowner.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fio/attrib.h"

namespace {

// The object named base in dirFd, reached without following a link: a link as itself,
// anything else through an O_PATH descriptor checked to be what lstat saw.
struct Named {
  int dirFd = -1;
  const char* base = nullptr;
  bool link = false;
  int fd = -1;           // O_PATH, owned
  std::string procName;  // fd's /proc name, which always names this very inode
  ~Named() {
    if (fd >= 0) {
      const int e = errno;
      close(fd);
      errno = e;
    }
  }
  // 0, or -1 with errno and the call that failed.
  int reach(const char** call) {
    struct stat st;
    if (!base || (dirFd < 0 && dirFd != AT_FDCWD)) {
      errno = EBADF;
      *call = "open";
      return -1;
    }
    if (fstatat(dirFd, base, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      *call = "lstat";
      return -1;
    }
    link = S_ISLNK(st.st_mode);
    if (link) return 0;
    fd = openat(dirFd, base, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *call = "open";
      return -1;
    }
    struct stat fst;
    if (fstat(fd, &fst) != 0 || fst.st_ino != st.st_ino || fst.st_dev != st.st_dev) {
      errno = EAGAIN;  // something else was put at the name meanwhile
      *call = "open";
      return -1;
    }
    procName = "/proc/self/fd/" + std::to_string(fd);
    return 0;
  }
};

}  // namespace

void fioAttribTimes(const Attrib* a, struct timespec ts[2]) {
  if (a->status & ATTR_STATUS_OLDFMT) {
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_NOW;
  } else {
    ts[0].tv_sec = a->dep.atime;
    ts[0].tv_nsec = 0;
  }
  ts[1].tv_sec = a->dep.mtime;
  ts[1].tv_nsec = 0;
}

int fioApplyOwnerModeTimes(int fd, int dirFd, const char* base, const Attrib* a, unsigned steps, bool stopAtFirst,
                           fioApplyResult* out) {
  fioApplyResult r;
  Named n;
  n.dirFd = dirFd;
  n.base = base;
  if (fd < 0) {
    const char* call = nullptr;
    if (n.reach(&call) != 0) {
      r.failedCall = call;
      r.err = errno;
      if (steps & FIO_APPLY_OWNER) r.chownErr = r.err;
      if (steps & FIO_APPLY_MODE) r.chmodErr = r.err;
      if (steps & FIO_APPLY_TIMES) r.utimeErr = r.err;
      if (out) *out = r;
      errno = r.err;
      return -1;
    }
  }
  bool stopped = false;
  auto step = [&](unsigned bit, const char* call, int* slot, auto&& op) {
    if (!(steps & bit) || stopped) return;
    if (op() == 0) return;
    *slot = errno;
    if (!r.failedCall) {
      r.failedCall = call;
      r.err = errno;
    }
    if (stopAtFirst) stopped = true;
  };
  const uid_t uid = a->dep.uid;
  const gid_t gid = a->dep.gid;
  step(FIO_APPLY_OWNER, "chown", &r.chownErr, [&] {
    if (fd >= 0) return fchown(fd, uid, gid);
    if (n.link) return fchownat(dirFd, base, uid, gid, AT_SYMLINK_NOFOLLOW);
    return fchownat(n.fd, "", uid, gid, AT_EMPTY_PATH);
  });
  // A link carries no mode of its own.
  if (fd >= 0 || !n.link) {
    const mode_t m = static_cast<mode_t>(a->dep.mode & 07777);
    step(FIO_APPLY_MODE, "chmod", &r.chmodErr, [&] { return fd >= 0 ? fchmod(fd, m) : chmod(n.procName.c_str(), m); });
  }
  struct timespec ts[2];
  fioAttribTimes(a, ts);
  step(FIO_APPLY_TIMES, "utime", &r.utimeErr, [&] {
    if (fd >= 0) return futimens(fd, ts);
    if (n.link) return utimensat(dirFd, base, ts, AT_SYMLINK_NOFOLLOW);
    return utimensat(AT_FDCWD, n.procName.c_str(), ts, 0);
  });
  if (out) *out = r;
  if (!r.failedCall) return 0;
  errno = r.err;
  return -1;
}
