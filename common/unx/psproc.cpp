// Process services: the system-information record and child processes.
#include "common/unx/psproc.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/base/rc.h"
#include "common/ut/startup.h"
#include "common/ut/trace.h"
#include "shared/guid/guid.h"

osSystemInfo_t* GlobalSystemInfoP = nullptr;

namespace {

osSystemInfo_t systemInfo;
std::once_flag systemInfoFilled;

constexpr size_t kCandidateBuf = 1028;
constexpr size_t kAbsoluteBuf = 1044;
constexpr size_t kHelperPathBuf = 1028;
constexpr size_t kLogNameBuf = 1032;

constexpr int kCannotStart = 901;

bool isExecutableFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

void fillRecord() {
  osSystemInfo_t& r = systemInfo;
  memset(&r, 0, sizeof r);
  r.platformKind = 1;
  r.flag3 = 1;
  struct utsname u;
  if (uname(&u) == 0) {
    size_t n = strnlen(u.release, sizeof r.osLevel - 1);
    memcpy(r.osLevel, u.release, n);
    r.osLevel[n] = '\0';
    int major = 0, minor = 0;
    if (sscanf(u.release, "%d.%d", &major, &minor) >= 1) r.osLevelNum = major * 65536 + minor * 256;
  }
  snprintf(r.osName, sizeof r.osName, "%s", "SOL:Solaris");
  snprintf(r.processor, sizeof r.processor, "%s", "SPARC64");
  r.guidRc = psGetGuid(r.machineGuid);
  GlobalSystemInfoP = &r;
}

// Child status as a result: the exit code, or the number of the ending signal.
int statusResult(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  if (WIFSTOPPED(status)) return WSTOPSIG(status);
  return status;
}

// Waits for pid: its result, or -1 when waitpid fails.
int waitChild(pid_t pid, int* status) {
  pid_t r;
  do {
    r = waitpid(pid, status, 0);
  } while (r < 0 && errno == EINTR);
  return r == pid ? 0 : -1;
}

// The whole capture file as a new text; null when it cannot be read.
char* readCapture(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psCmdExecute unable to get status for %s\n", path);
    return nullptr;
  }
  size_t size = static_cast<size_t>(st.st_size);
  char* buf = static_cast<char*>(ZORMALLOC(size + 2));
  if (buf == nullptr) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psCmdExecute malloc failure\n");
    return nullptr;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    int err = errno;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psCmdExecute open for %s failed with %d %s\n", path, err,
             strerror(err));
    ZORFREE(buf);
    return nullptr;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  buf[got] = '\0';
  return buf;
}

}  // namespace

// ---- The system-information record -------------------------------------------

osSystemInfo_t* dsGetSystemInfo() {
  // Sessions of several threads sign on at once: the record is filled once.
  std::call_once(systemInfoFilled, fillRecord);
  return &systemInfo;
}

int psMayOverridePermissions() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return 0;
  return (data[CAP_DAC_OVERRIDE / 32].effective >> (CAP_DAC_OVERRIDE % 32)) & 1u;
}

void psSetArgcArgv(int argc, char** argv) {
  systemInfo.argc = argc;
  systemInfo.argv = argv;
}

int psInitialization(char** argv) {
  osSystemInfo_t* r = dsGetSystemInfo();
  r->argv = argv;
  if (argv == nullptr || argv[0] == nullptr) return -1;
  if (r->progDir != nullptr) {
    ZORFREE(r->progDir);
    r->progDir = nullptr;
  }
  return psGetExecPath(argv[0], &r->progDir);
}

int psCommonInit(int argc, char** argv) {
  osSystemInfo_t* r = dsGetSystemInfo();
  if (r->argc != 0) return 0;
  r->argc = argc;
  return psInitialization(argv);
}

int psCommonInit(const dsInitInfo* info) {
  if (info == nullptr) return RC_INVALID_PARM;
  return psCommonInit(info->argc, info->argv);
}

void psUnInitialization() {
  if (systemInfo.progDir != nullptr) ZORFREE(systemInfo.progDir);
  systemInfo.progDir = nullptr;
}

int psGetExecPath(const char* argv0, char** directory) {
  if (argv0 == nullptr || *argv0 == '\0') return 0;
  char candidate[kCandidateBuf];
  if (strchr(argv0, '/') != nullptr) {
    if (strlen(argv0) >= sizeof candidate) return -1;
    strcpy(candidate, argv0);
  } else {
    const char* path = secure_getenv("PATH");
    if (path == nullptr) {
      // No search path: the program's own image names the file.
      ssize_t n = readlink("/proc/self/exe", candidate, sizeof candidate - 1);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof candidate - 1) return -1;
      candidate[n] = '\0';
    } else {
      bool found = false;
      const char* p = path;
      for (;;) {
        const char* end = strchr(p, ':');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        int n = snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(len), p, argv0);
        bool fitsBuf = n > 0 && static_cast<size_t>(n) < sizeof candidate;
        if (end == nullptr) {  // the last entry is taken as it is
          if (!fitsBuf) return -1;
          found = true;
          break;
        }
        if (fitsBuf && isExecutableFile(candidate)) {
          found = true;
          break;
        }
        p = end + 1;
      }
      if (!found) return -1;
    }
  }
  char absolute[kAbsoluteBuf];
  if (candidate[0] != '/') {
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd) == nullptr) return -1;
    int n = snprintf(absolute, sizeof absolute, "%s/%s", cwd, candidate);
    if (n < 0 || static_cast<size_t>(n) >= sizeof absolute) return -1;
  } else {
    strcpy(absolute, candidate);
  }
  size_t len = strlen(absolute);
  if (absolute[len - 1] != '/' && !isExecutableFile(absolute)) return -1;
  const char* slash = strrchr(absolute, '/');
  char* dir = StrDupN(absolute, static_cast<size_t>(slash - absolute) + 1);
  if (dir == nullptr) return -1;
  *directory = dir;
  return 0;
}

int psGetComputerName(char* buffer) {
  int saved = errno;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ENTER =====> %s\n", "psGetComputerName()");
  int rc = 0;
  if (buffer == nullptr) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: wrong arguments passed!\n", "psGetComputerName()");
    rc = -1;
  } else {
    char name[256];
    if (gethostname(name, sizeof name) != 0) name[0] = '\0';
    name[sizeof name - 1] = '\0';
    size_t n = strnlen(name, 64);  // at most 64 characters
    memcpy(buffer, name, n);
    buffer[n] = '\0';
  }
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "EXIT  <===== %s\n", "psGetComputerName()");
  errno = saved;
  return rc;
}

// ---- Child processes ---------------------------------------------------------------

namespace {

// Starts argv[0] in a child; with captureFd >= 0 the child's error output (and with
// both its standard output too) goes to that file.
pid_t spawnWith(char* const argv[], int captureFd, bool both) {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  pid_t pid = fork();
  if (pid != 0) return pid < 0 ? -1 : pid;
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGUSR1, SIGXFSZ, SIGTSTP, SIGABRT}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (captureFd >= 0) {
    dup2(captureFd, STDERR_FILENO);
    if (both) dup2(captureFd, STDOUT_FILENO);
  }
  execv(argv[0], argv);
  int err = errno;
  char msg[1200];
  int code;
  if (err == ENOENT) {
    snprintf(msg, sizeof msg, "File '%s' not found by execl().\n", argv[0]);
    code = RC_NOT_FOUND;
  } else if (err == EACCES) {
    snprintf(msg, sizeof msg, "Unable to access file '%s'.\n", argv[0]);
    code = RC_ACCESS_DENIED;
  } else {
    snprintf(msg, sizeof msg, "Unexpected error invoking program, errno = %d.\n", err);
    code = RC_ACL_NO_FUNCTION;  // the program could not be started
  }
  ssize_t ignored = write(STDERR_FILENO, msg, strlen(msg));
  (void)ignored;
  _exit(code);
}

}  // namespace

pid_t SpawnTask(char* const argv[]) { return spawnWith(argv, -1, false); }

// The capture goes through the child's descriptors rather than a redirection
// appended to the command text, which would bind only its last simple command.
int psCmdExecute(const char* command, int wait, char** errorOutput, int bothOutputs) {
  if (command == nullptr) return kCannotStart;
  if (errorOutput != nullptr) *errorOutput = nullptr;
  char capture[] = "/tmp/zor.logXXXXXX";
  int captureFd = -1;
  if (errorOutput != nullptr && wait == 1) {
    captureFd = mkostemp(capture, O_CLOEXEC);
    if (captureFd < 0) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "mkstemp for %s failed\n", capture);
  }
  if (wait != 0) pkInstallSignalHandler(SIGCHLD, SIG_DFL);
  char sh[] = "/bin/sh", dashC[] = "-c";
  char* argv[] = {sh, dashC, const_cast<char*>(command), nullptr};
  pid_t pid = spawnWith(argv, captureFd, bothOutputs != 0);
  if (captureFd >= 0) close(captureFd);
  if (pid < 0) {
    if (captureFd >= 0) unlink(capture);
    return kCannotStart;
  }
  if (wait != 1) return 0;
  int status = 0;
  if (waitChild(pid, &status) != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psCmdExecute: waitpid error\n");
    if (captureFd >= 0) unlink(capture);
    return RC_UNEXPECTED;
  }
  if (captureFd >= 0) {
    *errorOutput = readCapture(capture);
    unlink(capture);
  }
  return statusResult(status);
}

int psSwitchUserCmdExecute(const char* logName, const char* command, int userId, int wait) {
  if (logName == nullptr || command == nullptr) return RC_INVALID_PARM;
  const char* dir = dsGetSystemInfo()->progDir;
  if (dir == nullptr) return RC_NOT_FOUND;
  char helper[kHelperPathBuf];
  int n = snprintf(helper, sizeof helper, "%szorswitch", dir);
  if (n < 0 || static_cast<size_t>(n) >= sizeof helper) return RC_INVALID_PARM;
  char log[kLogNameBuf];
  if (strlen(logName) >= sizeof log) return RC_INVALID_PARM;
  strcpy(log, logName);
  char uid[16];
  snprintf(uid, sizeof uid, "%d", userId);
  char* argv[] = {helper, log, const_cast<char*>(command), uid, nullptr};
  if (wait != 0) pkInstallSignalHandler(SIGCHLD, SIG_DFL);
  pid_t pid = SpawnTask(argv);
  if (pid < 0) return kCannotStart;
  if (wait != 1) return 0;
  int status = 0;
  if (waitChild(pid, &status) != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psCmdExecute: waitpid error\n");
    return RC_UNEXPECTED;
  }
  return statusResult(status);
}

void LogAfterWaitPID(const char* label, pid_t pid, int status) {
  if (label == nullptr || *label == '\0') return;
  if (WIFEXITED(status)) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s, pid = %d, exited normally, status = %d\n", label,
             static_cast<int>(pid), WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "%s, pid = %d, exited abnormally, signal = %d %s\n", label,
                 static_cast<int>(pid), WTERMSIG(status), WCOREDUMP(status) ? "(core file generated)" : "");
  } else if (WIFSTOPPED(status)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "%s, pid = %d, exited - child stopped, signal = %d\n", label,
                 static_cast<int>(pid), WSTOPSIG(status));
  }
}

void psChildCleanup() {
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
}

void DeadSchedChild(int) {
  int saved = errno;
  // Not a blocking wait: a child already collected elsewhere would hang the handler.
  waitpid(-1, nullptr, WNOHANG);
  pkInstallSignalHandler(SIGCHLD, DeadSchedChild);
  errno = saved;
}

void dsFlushFsBuffers() {
  sync();
  sleep(2);
  sync();
}

int psGetGuid(unsigned char buffer[16]) {
  memset(buffer, 0, 16);
  qvl_guid_init();
  unsigned char g[16];
  uint32_t rc = qvl_guid_read(g);
  if (rc == guid_s_file_read_error) {
    rc = qvl_guid_generate(g);
    if (rc == 0) rc = qvl_guid_write(g);
    if (rc == 0) rc = qvl_guid_read(g);
  }
  if (rc != 0) return static_cast<int>(rc);
  memcpy(buffer, g, 16);
  return 0;
}

// ---- Answers of this platform ----------------------------------------------------

int psStoreSchedIDforZir(const char*) { return 0; }
void psRebootMachine() {}
void psOutOfMemoryAbort() {}
int psReplaceOnReboot(const char*, const char*) { return 0; }
int psSelEncodePattern(int value) { return value == 1 ? 1 : 0; }
int psGetZorEnvVar() { return 1; }
int psCheckDescLength(const char*) { return 0; }
namespace {
std::atomic<int> gJournalForTest{0};
}  // namespace

int psIsJournalSupported() { return gJournalForTest.load(); }
void psSetJournalSupportedForTest(int on) { gJournalForTest.store(on ? 1 : 0); }
int psValidOsLevel() { return 1; }
int psRunningWinPEMode() { return 0; }
int psIsHotfixInstalled(const char*) { return 0; }
