/*
 * Starts and collects child processes, and wraps time, host name and pthread services. Results go
 * through Set into an optional status record, so a caller that passes null simply gets no report.
 * A child made by CxProcessCreate is later collected by CxProcessWaitFor with the same pid.
 */
#include "scanner/logging/kivo/src/util/CxProcess.h"

#include <errno.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void Set(CxStatus* s, int32_t code) {
  if (s) *s = code ? CxStatusErr(code) : CxStatusOK();
}
const int32_t kNoHost = 89;
}  // namespace

const char* CxProcessGetEnv(const char* name) { return name ? getenv(name) : nullptr; }

int32_t CxProcessGetCurrentID() { return (int32_t)getpid(); }

void CxProcessGetCwd(CxStatus* status, char* buffer, size_t size) {
  if (!buffer || size == 0) return Set(status, EINVAL);
  if (!getcwd(buffer, size)) {
    int err = errno;
    buffer[0] = 0;
    return Set(status, err);
  }
  Set(status, 0);
}

// Success means only that the fork worked. If execv fails, the child exits with 127, which the
// parent sees as exitCode from CxProcessWaitFor. A null argv becomes a list holding just the path.
void CxProcessCreate(CxStatus* status, pid_t* pid, const char* path, char* const argv[]) {
  if (!pid) return Set(status, EINVAL);
  *pid = -1;
  if (!path || !*path) return Set(status, EINVAL);
  pid_t child = fork();
  if (child < 0) return Set(status, errno);
  if (child == 0) {
    char* const empty[] = {const_cast<char*>(path), nullptr};
    execv(path, argv ? argv : empty);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
    // and flush a second time.
    _exit(127);
  }
  *pid = child;
  Set(status, 0);
}

void CxProcessWaitFor(CxStatus* status, pid_t* pid, CxProcessResult* result, bool wait) {
  // A pid of -1 is refused because waitpid would take it as any child.
  if (!pid || !result || *pid == -1) return Set(status, EINVAL);
  memset(result, 0, sizeof *result);
  int st = 0;
  pid_t r;
  do {
    r = waitpid(*pid, &st, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Set(status, errno);
  // When polling a child that still runs, waitpid returns 0, so the result stays all zero and the
  // status is success.
  if (r == *pid) {
    result->ended = 1;
    if (WIFEXITED(st)) result->exitCode = (st >> 8) & 0xff;
    result->signalled = WIFSIGNALED(st) ? 1 : 0;
    result->signal = st & 0x7f;
  }
  Set(status, 0);
}

void CxProcessRelease(CxStatus* status, pid_t* pid) { Set(status, pid ? 0 : EINVAL); }

int64_t CxSystemGetTimestamp() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

void CxSystemGetFQHostname(CxStatus* status, char* buffer, size_t size) {
  if (!buffer || size == 0) return Set(status, EINVAL);
  char name[256];
  if (gethostname(name, sizeof name) != 0) return Set(status, kNoHost);
  name[sizeof name - 1] = 0;
  // A name with a dot is taken as fully qualified; otherwise the resolver is asked. If its answer
  // has no dot either, the short name is returned with success.
  if (!strchr(name, '.')) {
    struct hostent entry, *found = nullptr;
    char work[8192];
    int herr = 0;
    gethostbyname_r(name, &entry, work, sizeof work, &found, &herr);
    if (!found) return Set(status, kNoHost);
    if (found->h_name && strchr(found->h_name, '.')) {
      // Copied before returning because h_name may point into the local work buffer.
      strncpy(buffer, found->h_name, size - 1);
      buffer[size - 1] = 0;
      return Set(status, 0);
    }
  }
  strncpy(buffer, name, size - 1);
  buffer[size - 1] = 0;
  Set(status, 0);
}

bool CxHasThreadSupport() { return true; }

CxThread CxThreadGetCurrentID() { return pthread_self(); }

void CxThreadCreate(CxStatus* status, CxThread* thread, size_t stackSize, void* (*function)(void*), void* argument) {
  if (!thread || !function) return Set(status, EINVAL);
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0 && stackSize > 0) rc = pthread_attr_setstacksize(&attr, stackSize);
  if (rc == 0) rc = pthread_create(thread, &attr, function, argument);
  pthread_attr_destroy(&attr);
  Set(status, rc);
}

void CxThreadJoin(CxStatus* status, CxThread thread) { Set(status, pthread_join(thread, nullptr)); }

void CxThreadYield() {}

// Rounds to the nearest second: 499 gives 0, 500 gives 1 and 1499 gives 1. The 64-bit sum keeps
// values near the 32-bit limit from wrapping. When a signal cuts sleep short, it returns the
// seconds left and the loop sleeps those.
void CxThreadSleep(uint32_t milliseconds) {
  unsigned seconds = (unsigned)(((uint64_t)milliseconds + 500) / 1000);
  while (seconds > 0) seconds = sleep(seconds);
}
