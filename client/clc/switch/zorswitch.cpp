// zorswitch LOGNAME COMMAND UID: runs COMMAND through the shell as the user UID.  The
// scheduler starts it for a command schedule that names its user.  The groups, the
// group id and the user id are dropped to the user's, in that order, each checked;
// when one step fails nothing runs.
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum : int { kUsage = 2, kNoUser = 3, kDropFailed = 4, kExecFailed = 127 };

bool parseUid(const char* text, uid_t* out) {
  if (!text || !*text || strlen(text) > 10) return false;
  unsigned long long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<unsigned>(*p - '0');
  }
  if (v > 0xFFFFFFFEull) return false;
  *out = static_cast<uid_t>(v);
  return true;
}

int fail(int code, const char* what) {
  fprintf(stderr, "zorswitch: %s: %s\n", what, strerror(errno));
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  uid_t uid = 0;
  if (argc != 4 || !parseUid(argv[3], &uid) || !argv[2][0]) {
    fprintf(stderr, "zorswitch: usage: zorswitch LOGNAME COMMAND UID\n");
    return kUsage;
  }
  errno = 0;
  const passwd* pw = getpwuid(uid);
  if (!pw) return fail(kNoUser, "unknown user");
  const std::string name = pw->pw_name;
  const gid_t gid = pw->pw_gid;
  if (initgroups(name.c_str(), gid) != 0) return fail(kDropFailed, "initgroups");
  if (setgid(gid) != 0) return fail(kDropFailed, "setgid");
  if (setuid(uid) != 0) return fail(kDropFailed, "setuid");
  // The user id must not be taken back.
  if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid) {
    errno = EPERM;
    return fail(kDropFailed, "the user was not taken on");
  }
  if (uid != 0 && setuid(0) == 0) {
    errno = EPERM;
    return fail(kDropFailed, "root could be taken back");
  }
  execl("/bin/sh", "sh", "-c", argv[2], static_cast<char*>(nullptr));
  return fail(kExecFailed, "/bin/sh");
}
