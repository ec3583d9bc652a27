// Extended-attribute services of this platform: the "user." attributes of an object,
// read and written without following a symbolic link.  The other name spaces are not
// ours to carry: "system." holds the ACLs, which travel in their own blocks, and
// "security." and "trusted." belong to the host.
#include "common/unx/psxattr.h"

#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/ut/trace.h"

namespace {

constexpr char kUserPrefix[] = "user.";

bool isUserName(const char* name) { return strncmp(name, kUserPrefix, sizeof kUserPrefix - 1) == 0; }

// The object's "user." names, each zero-terminated; false with errno set.
bool userNames(const char* path, std::vector<char>* out) {
  out->clear();
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t n = llistxattr(path, nullptr, 0);
    if (n < 0) return errno == ENOTSUP;  // a file system without them holds none
    std::vector<char> all(static_cast<size_t>(n) + 1);
    const ssize_t got = n ? llistxattr(path, all.data(), all.size()) : 0;
    if (got < 0) {
      if (errno == ERANGE) continue;  // grew in between
      return false;
    }
    for (ssize_t i = 0; i < got;) {
      const char* name = all.data() + i;
      const size_t len = strnlen(name, static_cast<size_t>(got - i));
      if (isUserName(name)) out->insert(out->end(), name, name + len + 1);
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
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering getXattrNameList() file %s\n",
           path ? path : "");
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char> names;
  if (!userNames(path, &names)) return -1;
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
  if (!path || !name || !isUserName(name)) {
    errno = EINVAL;
    return -1;
  }
  return lgetxattr(path, name, buffer, buffer ? size : 0);
}

int psSetXattrData(const char* path, const char* name, const void* data, uint64_t size, uint32_t, int,
                   uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering psSetXattrData() file %s, name %s, size %d\n",
           path ? path : "", name ? name : "", static_cast<int>(size));
  // Names of other name spaces from a stored stream are not put on this host's objects.
  if (!path || !name || !isUserName(name)) return 0;
  return lsetxattr(path, name, data, size, 0) == 0 ? 0 : -1;
}

int psRemoveXattr(const char* path, const char* name, int, uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering psRemoveXattr()\n");
  if (!path || !name || !isUserName(name)) return 0;
  return lremovexattr(path, name) == 0 || errno == ENODATA ? 0 : -1;
}

int skipXattrData(XattrHandle*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Entered skipXAttrData()\n");
  return 140;
}

void psXattrMassageData(const char* path, void*, uint64_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering psXattrMassageData for %s\n",
           path ? path : "");
}
