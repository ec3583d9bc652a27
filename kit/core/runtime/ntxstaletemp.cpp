// Removal of the temporaries dead writers left.
#include "kit/core/runtime/ntxstaletemp.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// Never destroyed: writers may run from static destructors.
// Recursive: a writer that fails while making its temporary ends it under the lock.
std::recursive_mutex& creationLock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// Between a file's name and mkostemp's six characters: no other program names a file so.
const char kMarker[] = ".ntxtmp~";
const size_t kMarkerLength = sizeof kMarker - 1;

// A temporary name of the file: its own name, the marker and six letters or digits.
bool isTemporaryOf(const std::string& base, const char* entry) {
  const size_t n = base.size();
  if (std::strncmp(entry, base.c_str(), n) != 0 || std::strncmp(entry + n, kMarker, kMarkerLength) != 0 ||
      std::strlen(entry) != n + kMarkerLength + 6)
    return false;
  for (const char* p = entry + n + kMarkerLength; *p; ++p)
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9'))) return false;
  return true;
}

// An exclusive lock of the open file description, without waiting.  It conflicts with
// a writer's lock of either kind, also one this process holds.
bool nobodyHolds(int fd) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The temporaries this process's writers hold (guarded by creationLock).
std::set<std::string>& inUse() {
  static std::set<std::string>* s = new std::set<std::string>;
  return *s;
}

// One spelling of a path: its folder resolved, then its own name.
std::string canonical(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (!realpath(folder.c_str(), resolved)) return path;
  return std::string(resolved) + "/" + name;
}

}  // namespace

std::string ntx_temporary_template(const std::string& path) { return path + kMarker + "XXXXXX"; }

NTXTemporaryCreation::NTXTemporaryCreation() { creationLock().lock(); }
NTXTemporaryCreation::~NTXTemporaryCreation() { creationLock().unlock(); }

void ntx_temporary_in_use(const char* path) {
  if (path) inUse().insert(canonical(path));
}

void ntx_temporary_done(const char* path) {
  if (!path) return;
  const std::string name = canonical(path);
  NTXTemporaryCreation hold;
  inUse().erase(name);
}

int ntx_remove_stale_temporaries(const char* path) {
  static const char* const kNone[] = {nullptr};
  return ntx_remove_stale_temporary_sets(path, kNone);
}

namespace {

// Removes name when it is a regular file of this user (never through a link).
bool removeOwnFile(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  return unlink(name.c_str()) == 0;
}

}  // namespace

int ntx_remove_stale_temporary_sets(const char* path, const char* const* endings) {
  if (!path || !*path) return 0;
  NTXTemporaryCreation hold;
  const std::string target = path;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (struct dirent* e = readdir(dir)) {
    if (!isTemporaryOf(base, e->d_name)) {
      // A file of a set whose temporary is gone.
      for (const char* const* end = endings; *end; ++end) {
        const size_t n = std::strlen(e->d_name), m = std::strlen(*end);
        if (n <= m || std::strcmp(e->d_name + n - m, *end) != 0) continue;
        const std::string owner(e->d_name, n - m);
        struct stat st;
        if (isTemporaryOf(base, owner.c_str()) && lstat((folder + "/" + owner).c_str(), &st) != 0 &&
            errno == ENOENT && removeOwnFile(folder + "/" + e->d_name))
          ++removed;
        break;
      }
      continue;
    }
    const std::string name = folder + "/" + e->d_name;
    if (inUse().count(canonical(name))) continue;
    const int fd = open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && nobodyHolds(fd)) {
      // The set first, the temporary last, as its writer does.
      for (const char* const* end = endings; *end; ++end)
        if (removeOwnFile(name + *end)) ++removed;
      if (unlink(name.c_str()) == 0) ++removed;
    }
    close(fd);
  }
  closedir(dir);
  return removed;
}
