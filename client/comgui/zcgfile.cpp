// The whole-file rewrite: temporary file beside the target (O_EXCL, a random name), filled
// and synced by the caller's fill, renamed over the target, and the folder synced so the
// rename reaches the disk.
#include "client/comgui/zcgfile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ut/trace.h"

namespace {

// A new file beside target; -1 when none can be made.
int createBeside(const std::string& target, mode_t mode, std::string* tmp) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return -1;
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
    *tmp = target + suffix;
    int fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

int zcgWriteWhole(const char* name, mode_t newMode, bool keepUmask, zcgFillFn fill, void* context) {
  if (!name || !*name || !fill) return 0;
  std::string target = name;
  struct stat lst {};
  struct stat st {};
  bool exists = false;
  if (lstat(name, &lst) == 0) {
    if (S_ISLNK(lst.st_mode)) {
      char real[PATH_MAX];
      if (!realpath(name, real)) {
        TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "zcgWriteWhole(): '%s' is a link to nothing; not written.\n", name);
        return 0;
      }
      target = real;
    }
    if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "zcgWriteWhole(): '%s' is no regular file; not written.\n", name);
      return 0;
    }
    exists = true;
  } else if (errno != ENOENT) {
    return 0;
  }
  std::string tmp;
  // Created without rights for others; the final mode is set below (or by the umask).
  int fd = createBeside(target, exists ? 0600 : (keepUmask ? newMode : 0600), &tmp);
  if (fd < 0) {
    int e = errno;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "zcgWriteWhole(): no new file beside '%s': %s\n", target.c_str(),
             strerror(e));
    return 0;
  }
  bool ok = true;
  if (exists) {
    ok = fchmod(fd, st.st_mode & 07777) == 0;
    if (ok && geteuid() == 0 && fchown(fd, st.st_uid, st.st_gid) != 0) ok = false;
  } else if (!keepUmask) {
    ok = fchmod(fd, newMode) == 0;
  }
  FILE* out = ok ? fdopen(fd, "w") : nullptr;
  if (!out) {
    close(fd);
    unlink(tmp.c_str());
    return 0;
  }
  if (!fill(out, context) || rename(tmp.c_str(), target.c_str()) != 0) {
    unlink(tmp.c_str());
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "zcgWriteWhole(): '%s' not written; the old file stays.\n",
             target.c_str());
    return 0;
  }
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return 1;
}
