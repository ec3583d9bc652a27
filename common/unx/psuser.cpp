// User records from the password database.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/mem/zormem.h"
#include "common/unx/psproc.h"

namespace {

// A null source string becomes "", so a null return can only mean that the allocation failed.
// fromPasswd relies on this to tell failure from an empty field.
char* copyOf(const char* s) {
  if (s == nullptr) s = "";
  size_t n = strlen(s);
  char* out = static_cast<char*>(ZORMALLOC(n + 1));
  if (out != nullptr) memcpy(out, s, n + 1);
  return out;
}

osUserInfo_t* fromPasswd(const struct passwd* pw) {
  auto* info = static_cast<osUserInfo_t*>(ZORCALLOC(1, sizeof(osUserInfo_t)));
  if (info == nullptr) return nullptr;
  // The strings in pw point into the buffer of lookup, which is gone once lookup returns, so each
  // one is copied.
  info->name = copyOf(pw->pw_name);
  info->home = copyOf(pw->pw_dir);
  info->shell = copyOf(pw->pw_shell);
  info->uid = pw->pw_uid;
  info->gid = pw->pw_gid;
  // psFreeUserInfo skips null strings, so it can release a record in which only some copies
  // succeeded.
  if (info->name == nullptr || info->home == nullptr || info->shell == nullptr) {
    psFreeUserInfo(info);
    return nullptr;
  }
  return info;
}

// Runs the reentrant lookup with a buffer that grows while it is too small.
template <typename Lookup>
osUserInfo_t* lookup(Lookup fn) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report, and the size then starts at 1024. ERANGE
  // doubles it, 1024 to 2048 and so on up to 1048576, where ERANGE is no longer retried.
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 1024);
  for (;;) {
    struct passwd pw;
    struct passwd* result = nullptr;
    int rc = fn(&pw, buf.data(), buf.size(), &result);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    // A return of 0 with a null result means no such user; callers get null for that and for an
    // error alike.
    if (rc != 0 || result == nullptr) return nullptr;
    return fromPasswd(result);
  }
}

}  // namespace

osUserInfo_t* psGetUserInfo(uid_t uid) {
  return lookup([uid](struct passwd* pw, char* b, size_t n, struct passwd** r) {
    return getpwuid_r(uid, pw, b, n, r);
  });
}

osUserInfo_t* psGetUserInfo(const char* name) {
  if (name == nullptr) return nullptr;
  return lookup([name](struct passwd* pw, char* b, size_t n, struct passwd** r) {
    return getpwnam_r(name, pw, b, n, r);
  });
}

void psFreeUserInfo(osUserInfo_t* info) {
  if (info == nullptr) return;
  if (info->name != nullptr) ZORFREE(info->name);
  if (info->home != nullptr) ZORFREE(info->home);
  if (info->shell != nullptr) ZORFREE(info->shell);
  ZORFREE(info);
}
