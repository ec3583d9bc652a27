// Small platform services that do work on this platform.
#include "common/unx/pssmall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "common/mem/zormem.h"
#include "common/string/DSharedBuffer.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/unx/errnotrans.h"
#include "common/unx/psfile.h"

zorMutex_t bmMutex;

namespace {

std::mutex gNullBufferLock;
DSharedBuffer* gNullBuffer = nullptr;

// The directory the client runs from: ZOR_DIR or the default.  A set-uid process ignores
// ZOR_DIR: it would read its files from wherever its caller points.
std::string baDir() {
  const char* dir = secure_getenv("ZOR_DIR");
  std::string d = (dir && *dir) ? dir : PS_DEFAULT_BA_DIR;
  if (d.back() != '/') d += '/';
  return d;
}

template <typename C>
void collapseSlashes(C* path) {
  if (path == nullptr) return;
  C* out = path;
  for (const C* in = path; *in; ++in) {
    if (*in == C('/') && out > path && out[-1] == C('/')) continue;
    *out++ = *in;
  }
  *out = C(0);
}

// 1 when path is a symbolic link whose target (of the wanted kind) is on another device.
int linkToOtherDevice(const char* path, bool wantDir) {
  struct stat l, t;
  if (lstat(path, &l) != 0 || !S_ISLNK(l.st_mode)) return 0;
  if (stat(path, &t) != 0) return 0;
  if (wantDir && !S_ISDIR(t.st_mode)) return 0;
  return t.st_dev != l.st_dev ? 1 : 0;
}

}  // namespace

int psGetBADir(char* out, size_t size) {
  if (out == nullptr) return RC_INVALID_PARM;
  std::string d = baDir();
  if (d.size() + 1 > size) return RC_INVALID_PARM;
  memcpy(out, d.c_str(), d.size() + 1);
  return 0;
}

int psGetDefaultStagingDir(char** dir) {
  if (dir == nullptr || *dir != nullptr) return RC_INVALID_PARM;
  size_t n = sizeof PS_DEFAULT_STAGING_DIR;
  auto* p = static_cast<char*>(zorMalloc(n, __FILE_NAME__, __LINE__));
  if (p == nullptr) return RC_NO_MEMORY;
  memcpy(p, PS_DEFAULT_STAGING_DIR, n);
  *dir = p;
  return 0;
}

int psCheckLibPath() {
  const char* lp = getenv("LD_LIBRARY_PATH");
  if (lp == nullptr || *lp == '\0') return 0;
  std::string dir = baDir();
  dir.pop_back();
  std::string value = lp;
  if (value.size() > 1 && value.back() == '/') {
    value.pop_back();
    setenv("LD_LIBRARY_PATH", value.c_str(), 1);
  }
  for (size_t pos = value.find(dir); pos != std::string::npos; pos = value.find(dir, pos + 1)) {
    size_t end = pos + dir.size();
    if (end == value.size() || value[end] == ':') return 1;
  }
  return 0;
}

void psRemoveUnnecessaryDelimiters(char* path) { collapseSlashes(path); }
void psRemoveUnnecessaryDelimiters(wchar_t* path) { collapseSlashes(path); }

int dsIsObjectLocatedOnOtherFS(const char* path) {
  if (path == nullptr) return 0;
  return linkToOtherDevice(path, false);
}

int psDoesPathCrossFSBorder(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  std::string p = path;
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    std::string prefix = p.substr(0, i);
    if (linkToOtherDevice(prefix.c_str(), true)) return 1;
  }
  return 0;
}

int psIsProcessRunning(pid_t pid) {
  if (kill(pid, 0) == 0) return 1;
  return errno == ESRCH ? 0 : 1;
}

int psFindDump(LinkedList_t** list) {
  if (list == nullptr) return RC_INVALID_PARM;
  *list = nullptr;
  char cwd[1280];
  if (getcwd(cwd, sizeof cwd) == nullptr) return TransErrno(errno, "getcwd");
  size_t n = strlen(cwd);
  if (n > 1 && cwd[n - 1] == '/') cwd[n - 1] = '\0';
  int rc = psFileEnumEntries(cwd, "core.*", 0, list, PS_ENUM_FILES);
  if (*list != nullptr && (*list)->llGetNumItems(*list) > 0) return rc;
  if (*list) delete_LinkedList(*list);
  *list = nullptr;
  return psFileEnumEntries(cwd, "core", 0, list, PS_ENUM_FILES);
}

int psReadDir(DIR* dirp, struct dirent* entry, struct dirent** result) {
  if (dirp == nullptr) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psReadDir: dirp is null -> return!\n");
    return -1;
  }
  if (TR_FILEOPS) {
    // The stream's directory, as the descriptor's link names it.
    char link[64], dirName[1280];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd(dirp));
    ssize_t n = readlink(link, dirName, sizeof dirName - 1);
    dirName[n > 0 ? n : 0] = '\0';
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psReadDir: Checking next entry of: %s\n", dirName);
  }
  // The entry is copied into the caller's buffer, as the reentrant form does.
  errno = 0;
  struct dirent* d = readdir(dirp);
  int rc = (d == nullptr) ? errno : 0;
  // Only the record's own bytes: a short name's record may end before sizeof *entry.
  if (d != nullptr && entry != nullptr)
    memcpy(entry, d, offsetof(struct dirent, d_name) + strnlen(d->d_name, sizeof entry->d_name - 1) + 1);
  if (result) *result = d ? entry : nullptr;
  if (d == nullptr)
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "psReadDir: no more entry! [readdir_r ret_code=%d]\n",
             rc);
  else
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__,
             "psReadDir: next entry: %s, [readdir_r ret_code=%d]\n", d->d_name, rc);
  return rc;
}

int psFileSubsystemInit() { return 0; }

int psbmMutexInit() { return psMutexInit(&bmMutex, nullptr, "bmMutex"); }
int psbmMutexDestroy() { return psMutexDestroy(&bmMutex); }

DSharedBuffer* getNullBuffer(int release) {
  std::lock_guard<std::mutex> g(gNullBufferLock);
  if (release == 1) {
    if (gNullBuffer) gNullBuffer->releaseReference();
    gNullBuffer = nullptr;
    return nullptr;
  }
  if (gNullBuffer == nullptr) gNullBuffer = new (std::nothrow) DSharedBuffer(1);
  return gNullBuffer;
}
