/*
 * Small system helpers: clock readings, file operations on wide paths, numbered temporary files, a
 * per-user cache folder and a debug log. Wide paths are converted to multibyte strings for the
 * system calls, and the converted copies are released here. The debug functions share one file
 * name and one on/off flag, both global.
 */
#include "scanner/fsscan/fscommon/SysHelpers.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cwchar>
#include <new>
#include <string>

#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/WideText.h"

char debugFile[1024];
bool debugInfo = false;

uint32_t getTickCount() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Milliseconds of wall-clock time cut to 32 bits, so the value wraps about every 49.7 days.
  // Unsigned subtraction of two readings still gives the right difference across one wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u);
}

uint32_t getCurrentTime() { return static_cast<uint32_t>(time(nullptr)); }

long elapsedTime(const struct timeval& start, const struct timeval& end) {
  if (start.tv_sec != end.tv_sec)
    return static_cast<long>((end.tv_sec - start.tv_sec) * 1000 + end.tv_usec / 1000 - start.tv_usec / 1000);
  return static_cast<long>((end.tv_usec - start.tv_usec) / 1000);
}

int removeFile(const wchar_t* path) {
  char* p = myWcsToMbs(path);
  // A path that cannot be converted yields -1, the same value remove returns on failure.
  int rc = p ? remove(p) : -1;
  delete[] p;
  return rc;
}

int renameFile(const wchar_t* from, const wchar_t* to) {
  char* a = myWcsToMbs(from);
  char* b = myWcsToMbs(to);
  int rc = a && b ? rename(a, b) : -1;
  delete[] a;
  delete[] b;
  return rc;
}

// Tries stem0, stem1 and so on up to count - 1. The file returned already exists and is empty,
// which reserves the name; the caller frees the string with delete[].
char* createNumberedFile(const char* stem, int count) {
  for (int n = 0; n < count; ++n) {
    std::string name = std::string(stem) + std::to_string(n);
    // Made only as a new file: a file or link already under the name is another's, never
    // truncated or followed.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    close(fd);
    char* out = new (std::nothrow) char[name.size() + 1];
    if (out) memcpy(out, name.c_str(), name.size() + 1);
    return out;
  }
  return nullptr;
}

char* getTempFile_Default(const char* prefix) {
  // Every number is tried in turn; the bound only ends the search in a folder where nothing
  // can be made.
  return createNumberedFile((std::string("./") + (prefix ? prefix : "vep_")).c_str(), 20000);
}

// The name belongs to the effective user and sits in a static buffer that the next call
// overwrites. It is empty when the lookup fails.
const char* fsCurrentUserName() {
  static char name[256];
  name[0] = 0;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) {
    strncpy(name, found->pw_name, sizeof name - 1);
    name[sizeof name - 1] = 0;
  }
  return name;
}

namespace {

// A folder of the effective user's own, not a link, not writable by group or others.
bool isPrivateFolder(const char* path) {
  struct stat st;
  // lstat looks at the link itself, so a link to a suitable folder is refused.
  if (lstat(path, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// Base "/var/cache" and user "ann" give "/var/cache/__ann". A null user means the current one.
// Without create the path is only built, and nothing on disk is checked.
wchar_t* getUserCacheDir(const wchar_t* base, const wchar_t* user, bool create) {
  if (!base) return nullptr;
  wchar_t* own = nullptr;
  if (!user) {
    const char* login = fsCurrentUserName();
    if (!*login) FS_TRACE_MIN("::getUserCacheDir", "::common - GetUserNameW(...) failed!\n");
    else own = myMbsToWcs(login);
    user = own;
  }
  if (!user || !*user) {
    FS_TRACE_MIN("::getUserCacheDir", "::common - unable to determine the current user name.\n");
    delete[] own;
    return nullptr;
  }
  FS_TRACE_MAX("::getUserCacheDir", "::common - user name is '%S'\n", user);
  std::wstring path = base;
  if (path.empty() || path.back() != L'/') path += L'/';
  path += L"__";
  path += user;
  // Freed only now because user may point into it.
  delete[] own;
  if (create) {
    char* b = myWcsToMbs(base);
    // The result is ignored since the base often exists already; if it is really missing, the
    // mkdir of the user's folder below fails and reports it.
    if (b) mkdir(b, 0700);
    delete[] b;
  }
  FS_TRACE_MAX("::getUserCacheDir", "::common - full cache path name is '%S'\n", path.c_str());
  if (create) {
    char* p = myWcsToMbs(path.c_str());
    if (!p) return nullptr;
    int rc = mkdir(p, 0700) == 0 ? 0 : errno;
    // An existing folder is accepted only when isPrivateFolder approves it.
    bool usable = rc == 0 || (rc == EEXIST && isPrivateFolder(p));
    delete[] p;
    if (!usable) {
      FS_TRACE_MIN("::getUserCacheDir", "::common - CreateDirectory(...) failed [rc = %d]!\n", rc ? rc : EPERM);
      return nullptr;
    }
  }
  return fscan::wcsdup(path.c_str());
}

wchar_t* getUserCacheDir(const wchar_t* base, bool create) { return getUserCacheDir(base, nullptr, create); }

bool startDebug(const char* name) {
  if (name && strlen(name) < sizeof debugFile) {
    // Opening with "w+" empties an earlier log and proves that the file can be written before
    // logging is turned on.
    FILE* f = fopen(name, "w+");
    if (f) {
      fclose(f);
      strcpy(debugFile, name);
      debugInfo = true;
      return true;
    }
  }
  // A failed start also forgets the previous name, so startDebug() without a name cannot resume
  // the old log.
  debugFile[0] = 0;
  debugInfo = false;
  return false;
}

bool startDebug() {
  // Resumes after stopDebug, which leaves the file name in place; the log is appended to, not
  // emptied.
  if (debugFile[0]) debugInfo = true;
  return debugInfo;
}

void stopDebug() { debugInfo = false; }

void debug(const char* format, ...) {
  if (!debugInfo) return;
  // Opened and closed for each message, so what was logged has left the stdio buffer before the
  // call returns.
  FILE* f = fopen(debugFile, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(f, format, ap);
  va_end(ap);
  fclose(f);
}
