// The catalog's staging folder and its sign-on password.
#include "common/vs/fmdb/fmdbsetting.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ut/base/wipe.h"
#include "common/vs/fmdb/fmdbctrl.h"

namespace {

// lstat looks at the name itself, so a symbolic link in the folder's place fails the directory
// test even when it points to a folder. ENOTDIR also stands for a folder owned by another user.
// Only the last level is made: a missing parent comes back as ENOENT.
int makePrivateDir(const std::string& d) {
  if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st;
  if (lstat(d.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return ENOTDIR;
  return 0;
}

}  // namespace

namespace {

// base + "/vss_staging", made 0700 for its owner: 0 or the errno.
int stagingBelow(std::string base, char* out, size_t outSize) {
  if (base.empty() || base[0] != '/') return ENOENT;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string d = base + "/vss_staging";
  // Checked before the folder is made, so a path that cannot be handed back leaves nothing on
  // disk.
  if (d.size() + 1 > outSize) return ENAMETOOLONG;
  const int rc = makePrivateDir(d);
  if (rc != 0) return rc;
  std::memcpy(out, d.c_str(), d.size() + 1);
  return 0;
}

}  // namespace

int fmDbStagingDir(const char* alt, const char* clientDir, char* out, size_t outSize) {
  // An alternate folder that cannot be made gives way to the default one.
  if (alt && *alt && stagingBelow(alt, out, outSize) == 0) return 0;
  std::string base;
  // A client folder that is given is final: when it fails, the home folder is not tried.
  if (clientDir && *clientDir) {
    base = clientDir;
  } else {
    const char* home = secure_getenv("HOME");
    if (home && *home) {
      base = home;
    } else if (struct passwd* pw = getpwuid(getuid())) {
      base = pw->pw_dir;
    }
  }
  return stagingBelow(base, out, outSize);
}

int fmDbCatalogPassword(const char* stagingDir, char* out, size_t outSize) {
  // Room for the nine generated letters and their NUL.
  if (!out || outSize < 10) return EINVAL;
  out[0] = '\0';
  if (const char* p = secure_getenv("ZOR_CATALOG_PASSWORD"); p && *p) {
    if (std::strlen(p) >= outSize) return ENAMETOOLONG;
    std::strcpy(out, p);
    return 0;
  }
  char dir[FMDB_NAME_BUF];
  int rc = fmDbBuildDirectory(stagingDir, dir, sizeof dir);
  if (rc != 0) return rc;
  const std::string file = std::string(dir) + "/catalog.pswd";
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Only a missing file leads to a new password; a link under that name fails with another errno,
  // which is returned further down.
  if (fd < 0 && errno == ENOENT) {
    // Written whole into a file of its own, then linked into place: a reader sees no
    // file or the whole password, and of two processes the first link wins.
    const std::string temp = file + "." + std::to_string(getpid()) + "." + std::to_string(gettid()) + ".new";
    // A leftover of an earlier process with the same ids would make the O_EXCL open fail.
    unlink(temp.c_str());
    int w = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (w < 0) return errno;
    unsigned char rnd[9] = {};
    char text[10];
    const WipeOnExit wipeRnd(rnd), wipeText(text);
    int r = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    const bool ok = r >= 0 && read(r, rnd, sizeof rnd) == static_cast<ssize_t>(sizeof rnd);
    if (r >= 0) close(r);
    // The remainder picks the letter: a byte of 27 gives 27 % 26 = 1, hence 'B'.
    for (int i = 0; i < 9; ++i) text[i] = static_cast<char>('A' + rnd[i] % 26);
    text[9] = '\0';
    const bool written = ok && write(w, text, 9) == 9 && fsync(w) == 0;
    close(w);
    if (!written) {
      unlink(temp.c_str());
      return EIO;
    }
    // The errno is saved before unlink can change it. EEXIST means another process linked first,
    // and its password is the one read below.
    const int linked = link(temp.c_str(), file.c_str()) == 0 ? 0 : errno;
    unlink(temp.c_str());
    if (linked != 0 && linked != EEXIST) return linked;
    fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return errno;
  struct stat st;
  // The test is on the opened descriptor, not on the name. One group or other permission bit is
  // enough to refuse the file: 0600 & 077 is 0, but 0640 & 077 is 040.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return EPERM;
  }
  char buf[FMDB_PASSWORD_MAX + 1];
  const WipeOnExit wipeBuf(buf);
  const ssize_t n = read(fd, buf, FMDB_PASSWORD_MAX);
  close(fd);
  // The size test comes before the line ends are cut, so nine letters and a newline need an out
  // buffer of eleven bytes.
  if (n <= 0 || static_cast<size_t>(n) >= outSize) return EIO;
  buf[n] = '\0';
  size_t len = std::strlen(buf);
  while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) buf[--len] = '\0';
  std::strcpy(out, buf);
  return out[0] ? 0 : EIO;
}

uint16_t fmDbLockWait(uint16_t wait) {
  const char* v = secure_getenv("ZOR_CATALOG_LOCK_WAIT");
  if (!v || !*v) return wait;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v, &end, 10);
  // The whole text has to be a number in range: "5s" stops at the 's' and "3601" is too large, so
  // both leave the caller's wait in force.
  if (errno != 0 || *end != '\0' || n < 0 || n > 3600) return wait;
  return static_cast<uint16_t>(n);
}
