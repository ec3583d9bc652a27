// The staging directories: a work directory per process (or shared) under the staging
// root, and the start-up removal of those whose process has ended.
//
// The default root sits in the world-writable temporary folder, so every step checks
// what it meets instead of trusting the names: the root must be a real directory of the
// caller's, writable by nobody else; directories are made 0700; removal walks open
// directory descriptors (openat, fstatat, unlinkat) and never follows a link, so an
// entry swapped for a link during the walk is unlinked, not followed; it never leaves
// the root's file system, so a volume still mounted below stays untouched.
#include "common/rs/rsstaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ba/snap/krnback.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/clitype.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr size_t kPathMax = 1279;
constexpr size_t kNameRoom = 255;
constexpr unsigned kMsgInternal = 5250;
constexpr int kRcUnsafeRoot = RC_ACL_NO_FUNCTION;  // a staging root that is not safe to clean
constexpr int kMaxDepth = 128;
constexpr const char* kOwnArea = "KVT";
constexpr const char* kProcessPrefix = "psID_";

// Logs an internal failure through the error log.
void logFailure(const char* routine, const char* info, int rc, int line) {
  char* text = nullptr;
  nlMessage(&text, kMsgInternal, routine, info, rc, trSrcFile, line);
  if (text) {
    LogMsg(text);
    zorFree(text, trSrcFile, __LINE__);
  }
}

bool cleansUp(cliType_t type) {
  switch (type) {
    case ctCLBackup:
    case ctGUIBackup:
    case ctDIWebClien:
    case ctCLUtlAppl:
    case ctGUIUtlAppl:
    case ctDIJavaGUI:
      return true;
    default:
      return false;
  }
}

// A directory that only the caller may change.
bool safeDir(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Removes the directory name below parent and everything in it: 0 or an errno code.
int removeTreeAt(int parent, const char* name, dev_t dev, int depth) {
  if (depth > kMaxDepth) return ELOOP;
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != dev) {
    close(fd);
    return EXDEV;
  }
  DIR* d = fdopendir(fd);
  if (!d) {
    int e = errno;
    close(fd);
    return e;
  }
  int rc = 0;
  for (struct dirent* e; (e = readdir(d)) != nullptr;) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    struct stat est;
    if (fstatat(fd, e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) {
      rc = errno;
      continue;
    }
    int r = S_ISDIR(est.st_mode) ? removeTreeAt(fd, e->d_name, dev, depth + 1) : unlinkat(fd, e->d_name, 0) ? errno : 0;
    if (r != 0) rc = r;
  }
  closedir(d);
  if (rc == 0 && unlinkat(parent, name, AT_REMOVEDIR) != 0) rc = errno;
  return rc;
}

// Makes name below parent 0700 when missing and opens it; -1 when it is not a safe
// directory of the caller's.
int openOwnDir(int parent, const char* name) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !safeDir(st)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Opens (making it when asked) every directory of path from "/": the last one's
// descriptor, or -1.  The part from start on must be private directories of the caller.
int openPath(const std::string& path, size_t start, bool make) {
  int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t at = 1;
  while (fd >= 0 && at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    int next;
    if (end > start && make) {
      next = openOwnDir(fd, part.c_str());
    } else {
      // A missing folder above the root is made too; it is not checked.
      if (make && mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) next = -1;
      else next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

int GetStagingDir(char** root) {
  if (!root || *root) return RC_INVALID_PARM;
  clientOptions* o = optGetThreadOptionP();
  if (o && o->stagingDirectory[0]) {
    std::string r = o->stagingDirectory;
    const char* sep = r.back() == '/' ? "" : "/";
    r = r + sep + kOwnArea + "/";
    if (r.size() > kPathMax) return RC_PATH_TOO_LONG;
    *root = static_cast<char*>(zorMalloc(r.size() + 1, trSrcFile, __LINE__));
    if (!*root) return RC_NO_MEMORY;
    memcpy(*root, r.c_str(), r.size() + 1);
    return 0;
  }
  int rc = psGetDefaultStagingDir(root);
  if (rc != 0) logFailure("GetStagingDir", "psGetDefaultStagingDir failed", rc, __LINE__);
  return rc;
}

int baGetStagingDirectory(const char* subDir, int cleanupFirst, char** path, int shared) {
  if (!subDir || !path || *path) {
    logFailure("baGetStagingDirectory", "Invalid parameter passed in.", RC_INVALID_PARM, __LINE__);
    return RC_INVALID_PARM;
  }
  if (cleanupFirst) baCleanupStagingDirectory();
  char* root = nullptr;
  int rc = GetStagingDir(&root);
  if (rc != 0) return rc;
  std::string r = root;
  zorFree(root, trSrcFile, __LINE__);
  char proc[32] = "";
  if (!shared) snprintf(proc, sizeof proc, "%s%04d/", kProcessPrefix, static_cast<int>(getpid()));
  if (r.size() + strlen(subDir) + kNameRoom + strlen(proc) > kPathMax) return RC_PATH_TOO_LONG;
  std::string full = r + proc + subDir;
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  // The root's own folder and everything below it are made 0700 and checked; the
  // folders above it are the administrator's.
  std::string rootDir = r;
  while (rootDir.size() > 1 && rootDir.back() == '/') rootDir.pop_back();
  const size_t start = rootDir.rfind('/');
  int fd = openPath(full, start == std::string::npos ? 0 : start, true);
  if (fd < 0) {
    rc = errno ? errno : RC_UNEXPECTED;
    std::string info = "utBuildPath('" + full + "') failed";
    logFailure("baGetStagingDirectory", info.c_str(), rc, __LINE__);
    return rc;
  }
  close(fd);
  *path = static_cast<char*>(zorMalloc(full.size() + 1, trSrcFile, __LINE__));
  if (!*path) {
    logFailure("baGetStagingDirectory", "No Memory to build tempPath", RC_NO_MEMORY, __LINE__);
    return RC_NO_MEMORY;
  }
  memcpy(*path, full.c_str(), full.size() + 1);
  return 0;
}

int baCleanupStagingDirectory() {
  clientOptions* o = optGetThreadOptionP();
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baCleanupStagingDirectory(): enter\n");
  if (!o || !cleansUp(static_cast<cliType_t>(o->clientType))) return 0;
  char* root = nullptr;
  int rc = GetStagingDir(&root);
  if (rc != 0) return rc;
  std::string r = root;
  zorFree(root, trSrcFile, __LINE__);
  // Only the client's own area is ever cleaned.
  if (r.find(kOwnArea) == std::string::npos) return 0;
  // Without its trailing "/": with one, the kernel follows a final link whatever
  // O_NOFOLLOW says, and the checks below would look at the link's target.
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  int dfd = open(r.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0 && errno == ENOENT) return 0;
  if (dfd < 0 && errno != ELOOP && errno != ENOTDIR) return errno;
  struct stat st;
  if (dfd < 0 || fstat(dfd, &st) != 0 || !safeDir(st)) {
    // A root that is a link, another user's, or one others may write is left alone.
    if (dfd >= 0) close(dfd);
    std::string info = "staging root '" + r + "' is not a private directory of this user";
    logFailure("baCleanupStagingDirectory", info.c_str(), kRcUnsafeRoot, __LINE__);
    return kRcUnsafeRoot;
  }
  r += '/';
  int listFd = dup(dfd);
  DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!d) {
    if (listFd >= 0) close(listFd);
    close(dfd);
    return RC_UNEXPECTED;
  }
  rc = 0;
  for (struct dirent* e; (e = readdir(d)) != nullptr;) {
    const char* at = strstr(e->d_name, kProcessPrefix);
    if (!at) continue;
    char* end = nullptr;
    long pid = strtol(at + strlen(kProcessPrefix), &end, 10);
    if (end == at + strlen(kProcessPrefix) || *end || pid <= 0) continue;
    struct stat est;
    if (fstatat(dfd, e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(est.st_mode)) continue;
    if (est.st_uid != geteuid()) continue;
    if (psIsProcessRunning(static_cast<pid_t>(pid))) continue;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baCleanupStagingDirectory(): removing '%s%s'\n", r.c_str(), e->d_name);
    rc = removeTreeAt(dfd, e->d_name, st.st_dev, 0);
    if (rc != 0) {
      std::string info = "removing '" + r + e->d_name + "' failed";
      logFailure("baCleanupStagingDirectory", info.c_str(), rc, __LINE__);
    }
    // What a volume still mounted there kept from the removal.
    (void)krnCleanupLingeringMounts((r + e->d_name + "/kvtKestraneDir/").c_str());
  }
  closedir(d);
  close(dfd);
  return rc;
}

namespace {

constexpr const char* kMountMarks[] = {"KRNPol_", "KRNVol_", "letters", "KRNTS_"};

// One level of the walk: dirFd is the open folder path names.
int lingeringAt(int dirFd, const std::string& path, int depth) {
  if (depth > kMaxDepth) return 0;
  int listFd = dup(dirFd);
  DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!d) {
    if (listFd >= 0) close(listFd);
    return 0;
  }
  int rc = 0;
  for (struct dirent* e; (e = readdir(d)) != nullptr;) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat est;
    if (fstatat(dirFd, e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(est.st_mode)) continue;
    const std::string full = path + name;
    bool all = true, any = false;
    for (const char* m : kMountMarks) {
      const bool inFull = full.find(m) != std::string::npos;
      all = all && inFull;
      any = any || name.find(m) != std::string::npos;
    }
    if (name.size() == 1 && all) {
      // A drive letter: the mount point of a volume.
      rc = krnEndOffloadMount(full.c_str());
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "krnCleanupLingeringMounts(): dismounting '%s' gave %d\n",
               full.c_str(), rc);
    } else if (any && S_ISDIR(est.st_mode)) {
      const int sub = openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      rc = lingeringAt(sub, full + "/", depth + 1);
      close(sub);
    }
  }
  closedir(d);
  return rc;
}

}  // namespace

int krnCleanupLingeringMounts(const char* dir) {
  if (!dir || !*dir) {
    logFailure("krnCleanupLingeringMounts", "parseFullQName('') returned NULL .", kRcUnsafeRoot, __LINE__);
    return kRcUnsafeRoot;
  }
  std::string path = dir;
  if (path.find("kvtKestraneDir") == std::string::npos || path.find(kOwnArea) == std::string::npos ||
      path.find(kProcessPrefix) == std::string::npos)
    return 0;
  if (path.back() != '/') path += '/';
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;  // nothing left there
  const int rc = lingeringAt(fd, path, 0);
  close(fd);
  return rc;
}
