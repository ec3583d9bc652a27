// Extended-attribute services of this platform: the attributes of an object that the
// process may read and set, read and written without following a symbolic link.  Every
// process carries the "user." name space; a process of the super-user also "trusted."
// and "security." (file capabilities, for one), as archivers do that run as root.
// "system." is never carried here: it holds the ACLs, which travel in their own blocks.
//
// A path "/proc/self/fd/N" names the process's own descriptor N (a file being restored
// before it has a name): it is used through the descriptor.
#include "common/unx/psxattr.h"

#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr char kUserPrefix[] = "user.";
constexpr char kDescriptorPrefix[] = "/proc/self/fd/";

bool hasPrefix(const char* name, const char* prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

bool isCarried(const char* name) {
  if (hasPrefix(name, kUserPrefix)) return true;
  return geteuid() == 0 && (hasPrefix(name, "trusted.") || hasPrefix(name, "security."));
}

// The descriptor a path of the form "/proc/self/fd/N" names, else -1.
int descriptorOf(const char* path) {
  if (!hasPrefix(path, kDescriptorPrefix)) return -1;
  const char* digits = path + sizeof kDescriptorPrefix - 1;
  if (!*digits || strspn(digits, "0123456789") != strlen(digits) || strlen(digits) > 9) return -1;
  return atoi(digits);
}

ssize_t listOf(const char* path, char* buf, size_t size) {
  const int fd = descriptorOf(path);
  return fd >= 0 ? flistxattr(fd, buf, size) : llistxattr(path, buf, size);
}

// The object's carried names, each zero-terminated; false with errno set.
bool carriedNames(const char* path, std::vector<char>* out) {
  out->clear();
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t n = listOf(path, nullptr, 0);
    if (n < 0) return errno == ENOTSUP;  // a file system without them holds none
    std::vector<char> all(static_cast<size_t>(n) + 1);
    const ssize_t got = n ? listOf(path, all.data(), all.size()) : 0;
    if (got < 0) {
      if (errno == ERANGE) continue;  // grew in between
      return false;
    }
    for (ssize_t i = 0; i < got;) {
      const char* name = all.data() + i;
      const size_t len = strnlen(name, static_cast<size_t>(got - i));
      if (isCarried(name)) out->insert(out->end(), name, name + len + 1);
      i += static_cast<ssize_t>(len) + 1;
    }
    return true;
  }
  errno = ERANGE;
  return false;
}

}  // namespace

// listxattrat (Linux 6.13 and later; the number is the same on every architecture that
// numbers its calls the common way).  -1 and ENOSYS on an older kernel, which is then
// asked by path.
#ifndef SYS_listxattrat
#define SYS_listxattrat 465
#endif

namespace {
// Set once a kernel without listxattrat answered: the path form is asked from then on.
std::atomic<bool> gNoListxattrat{false};
}  // namespace

int psHasAnyXattr(int dirFd, const char* name, const char* path) {
  long n = -1;
  bool asked = false;
  if (name && !gNoListxattrat.load(std::memory_order_relaxed)) {
    n = syscall(SYS_listxattrat, dirFd, name, 0, nullptr, 0);
    asked = !(n < 0 && errno == ENOSYS);
    if (!asked) gNoListxattrat.store(true, std::memory_order_relaxed);
  }
  if (!asked) {
    if (!path) {
      errno = EINVAL;
      return -1;
    }
    n = static_cast<long>(listxattr(path, nullptr, 0));
  }
  if (n == 0 || (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))) return 0;
  return n < 0 ? -1 : 1;
}

int64_t psGetXattrNameList(const char* path, char* buffer, uint64_t size, int, uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering getXattrNameList() file %s name %s\n",
           path ? path : "", "");
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char> names;
  if (!carriedNames(path, &names)) return -1;
  if (!buffer) return static_cast<int64_t>(names.size());
  if (names.size() > size) {
    errno = ERANGE;
    return -1;
  }
  memcpy(buffer, names.data(), names.size());
  return static_cast<int64_t>(names.size());
}

int64_t psGetXattrData(const char* path, const char* name, void* buffer, uint64_t size, uint32_t, int,
                       uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering psGetXattrData() file %s, name %s\n",
           path ? path : "", name ? name : "");
  if (!path || !name || !isCarried(name)) {
    errno = EINVAL;
    return -1;
  }
  const int fd = descriptorOf(path);
  return fd >= 0 ? fgetxattr(fd, name, buffer, buffer ? size : 0) : lgetxattr(path, name, buffer, buffer ? size : 0);
}

int psSetXattrData(const char* path, const char* name, const void* data, uint64_t size, uint32_t, int,
                   uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering psSetXattrData() file %s, name %s, size %d\n",
           path ? path : "", name ? name : "", static_cast<int>(size));
  // Names of other name spaces from a stored stream are not put on this host's objects.
  if (!path || !name || !isCarried(name)) return 0;
  const int fd = descriptorOf(path);
  return (fd >= 0 ? fsetxattr(fd, name, data, size, 0) : lsetxattr(path, name, data, size, 0)) == 0 ? 0 : -1;
}

int psRemoveXattr(const char* path, const char* name, int, uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering psRemoveXattr()\n");
  if (!path || !name || !isCarried(name)) return 0;
  const int fd = descriptorOf(path);
  return (fd >= 0 ? fremovexattr(fd, name) : lremovexattr(path, name)) == 0 || errno == ENODATA ? 0 : -1;
}

int skipXattrData(XattrHandle*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Entered skipXAttrData()\n");
  return RC_XATTR_SKIP;
}

void psXattrMassageData(const char* path, void*, uint64_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering psXattrMassageData for %s\n",
           path ? path : "");
}
