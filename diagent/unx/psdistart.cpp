// Starting the agent and the scheduler from the acceptor daemon, and the agent's own
// start steps.  The start of an agent is one critical section: the check whether one
// runs, the fork and the reading of its report happen under one process mutex, and
// the port is kept with the process id, so that callers on several threads never
// start two agents and each learns the running agent's port.
#include "diagent/unx/psdistart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/nls/logfront.h"
#include "common/opt/optmgr.h"
#include "common/thrd/anchor.h"
#include "common/unx/psproc.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "diagent/common/diglobal.h"
#include "diagent/dicu/diverbcodes.h"

namespace {

std::mutex gStartLock;    // the agent's start, end to end
int gAgentPort = 0;       // the running agent's port, under gStartLock
pid_t gParent = -1;       // the agent's parent at start-up

// Children DeadChild reaped, for the trace: a small ring written by the handler only.
constexpr int kReaped = 16;
struct Reaped {
  std::atomic<pid_t> pid{0};
  std::atomic<int> status{0};
};
Reaped gReaped[kReaped];
std::atomic<unsigned> gReapedNext{0};
std::atomic<pid_t> gAgentEnded{0};
std::atomic<int> gWaitFailed{0};  // errno of a child-end wait that reaped nothing

// Seconds the daemon waits for an agent's report (no bound while a debug stop holds it):
// bounded, since an agent that hung before its report would hold the start lock for
// ever and no GUI could get an agent again.
int reportSeconds() { return TEST_AGENTSTARTTIMEOUT.on && TEST_AGENTSTARTTIMEOUT.value > 0 ? TEST_AGENTSTARTTIMEOUT.value : 60; }

std::string programPath(const char* name) {
  osSystemInfo_t* si = dsGetSystemInfo();
  std::string dir = si && si->progDir ? si->progDir : "./";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

std::string optFileArgument() {
  auto* om = GAnchorP ? static_cast<Optmgr_t*>(GAnchorP->get(ANCHOR_OPTION_MGR)) : nullptr;
  const char* name = om ? om->optmgrGetOptFileName() : nullptr;
  return name && *name ? std::string("-optfile=") + name : std::string();
}

// One line of at most 31 characters from fd within the deadline (none: wait); false at
// the end of the pipe, past the deadline (*late set) or on an error.
bool readLine(int fd, char* line, size_t size, int seconds, bool* late) {
  size_t n = 0;
  while (n + 1 < size) {
    if (seconds > 0) {
      pollfd p{fd, POLLIN, 0};
      int r = poll(&p, 1, seconds * 1000);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) *late = true;
      if (r <= 0) return false;
    }
    char c;
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = '\0';
  return n > 0;
}

void endChild(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

pid_t anchorPid(int slot) { return GAnchorP ? GAnchorP->getPid(slot) : -1; }
void storePid(int slot, pid_t pid) {
  if (GAnchorP) GAnchorP->storePid(slot, pid);
}

// The child's side of a program start: only async-signal-safe calls.  A failed exec
// sends its errno through errFd (closed by a good exec) and ends the child.
[[noreturn]] void execChild(const std::string& path, const char* const* argv, int errFd) {
  execv(path.c_str(), const_cast<char* const*>(argv));
  const int err = errno;
  ssize_t w;
  do w = write(errFd, &err, sizeof err);
  while (w < 0 && errno == EINTR);
  _exit(255);
}

// The parent's side: false after a failed exec, which is logged and its child reaped.
bool execSucceeded(pid_t pid, const std::string& path, int errFd) {
  int err = 0;
  ssize_t got;
  do got = read(errFd, &err, sizeof err);
  while (got < 0 && errno == EINTR);
  close(errFd);
  if (got != static_cast<ssize_t>(sizeof err)) return true;
  char text[PATH_MAX + 64];
  snprintf(text, sizeof text, "Unexpected error invoking %s, errno = %d.\n", path.c_str(), err);
  LogMsg(text);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// A close-on-exec pipe for a child's exec result; false (logged) when none can be made.
bool execResultPipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) == 0) return true;
  char text[80];
  snprintf(text, sizeof text, "Unable to open pipe, errno = %d.\n", errno);
  LogMsg(text);
  return false;
}

}  // namespace

// ---- The agent's side ------------------------------------------------------------------

int psdiAgentInit(int argc, char** argv) {
  if (argc > 2 && argv[2] && strcmp(argv[2], "1") == 0) {
    fprintf(stderr, "+++ Debug stop in PID %d +++\n", static_cast<int>(getpid()));
    pause();
  }
  return isLibrary || geteuid() == 0 ? 0 : -1;
}

int psdiSignalDaemon(int fd, int port) {
  FILE* f = fdopen(fd, "w");
  if (!f) return -1;
  fprintf(f, "%d%d%d%d%s\n", DI_AGENT_VERSION, DI_AGENT_RELEASE, DI_AGENT_LEVEL, DI_AGENT_SUBLEVEL, "");
  const int second = fprintf(f, "%d\n", port);
  const int closed = fclose(f);
  return second < 0 || closed != 0 ? -1 : 0;
}

void psdiRecordParent() { gParent = getppid(); }

int psKillAgent() {
  if (GAnchorP && GAnchorP->getInt(DI_ANCHOR_SHUTDOWN) == 1) return 1;
  // The daemon is gone when the parent is no longer the one recorded at start: here an
  // orphan goes to the nearest subreaper, which need not be process 1.
  if (gParent > 0 && getppid() != gParent) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ZIR is DEAD!\n");
    return 1;
  }
  return 0;
}

// ---- The daemon's side -----------------------------------------------------------------

void DeadChild(int) {
  const int saved = errno;
  for (bool first = true;; first = false) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    // A wait that fails before any child was reaped is traced later.
    if (pid < 0 && first) gWaitFailed.store(errno);
    if (pid <= 0) break;
    const unsigned i = gReapedNext.fetch_add(1) % kReaped;
    gReaped[i].status.store(status);
    gReaped[i].pid.store(pid);
    if (GAnchorP && pid == GAnchorP->getPid(DI_PID_AGENT)) gAgentEnded.store(pid);
  }
  errno = saved;
}

void psdiTraceReaped() {
  if (const int err = gWaitFailed.exchange(0))
    TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Received SIGHLD, waitpid failed, errno = %d.\n", err);
  for (Reaped& r : gReaped) {
    const pid_t pid = r.pid.exchange(0);
    if (pid <= 0) continue;
    const int status = r.status.load();
    const char* who = pid == anchorPid(DI_PID_AGENT) ? "agent" : pid == anchorPid(DI_PID_SCHEDULER) ? "schedule" : "UNKNOWN";
    TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Received SIGHLD, waitpid returned %s pid = %d, status = %d.\n", who,
             static_cast<int>(pid), status);
  }
}

int ForkAgent(int* port) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    char text[80];
    snprintf(text, sizeof text, "Unable to open pipe, errno = %d.\n", errno);
    LogMsg(text);
    return -1;
  }
  const std::string path = programPath("zoragent");
  const std::string optArg = optFileArgument();
  pkInstallSignalHandler(SIGCHLD, DeadChild);
  const bool debugStop = TEST_DSTA_STOP.on;
  char fdText[16];
  snprintf(fdText, sizeof fdText, "%d", fds[1]);
  // Everything the child needs is prepared before the fork: it only execs.
  const char* argv[] = {path.c_str(), fdText, debugStop ? "1" : "0", optArg.c_str(), nullptr};
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Loading agent: %s\n", path.c_str());
  int errPipe[2];
  if (!execResultPipe(errPipe)) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    char text[96];
    snprintf(text, sizeof text, "Unable to create child process for zoragent, errno = %d.\n", errno);
    LogMsg(text);
    close(fds[0]);
    close(fds[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    return -1;
  }
  if (pid == 0) {
    // Only the agent's end of the pipe survives the exec.
    fcntl(fds[1], F_SETFD, 0);
    execChild(path, argv, errPipe[1]);
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Created pid %d\n", static_cast<int>(pid));
  close(fds[1]);
  close(errPipe[1]);
  if (!execSucceeded(pid, path, errPipe[0])) {
    close(fds[0]);
    return -1;
  }
  const int wait = debugStop ? 0 : reportSeconds();
  char line[32] = "", expect[32];
  snprintf(expect, sizeof expect, "%d%d%d%d%s\n", DI_AGENT_VERSION, DI_AGENT_RELEASE, DI_AGENT_LEVEL,
           DI_AGENT_SUBLEVEL, "");
  bool late = false;
  bool ok = readLine(fds[0], line, sizeof line, wait, &late) && strcmp(line, expect) == 0;
  char portLine[32] = "";
  if (ok) ok = readLine(fds[0], portLine, sizeof portLine, wait, &late);
  close(fds[0]);
  int p = 0;
  if (ok) {
    portLine[strcspn(portLine, "\n")] = '\0';
    char* end = nullptr;
    long v = strtol(portLine, &end, 10);
    ok = end != portLine && *end == '\0' && v > 0 && v < 65536;
    p = static_cast<int>(v);
  }
  if (!ok) {
    // A late agent is ended and reaped here; a missing or wrong report is the agent's
    // own end.
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "The agent %d sent no valid report%s\n", static_cast<int>(pid),
             late ? "; ended" : "");
    if (late) endChild(pid);
    return -1;
  }
  storePid(DI_PID_AGENT, pid);
  gAgentEnded.store(0);
  gAgentPort = p;
  *port = p;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Agent up, pid %d, port %s\n", static_cast<int>(pid), portLine);
  return 0;
}

int psdiStartDIAgent(int* port) {
  std::lock_guard<std::mutex> hold(gStartLock);
  psdiTraceReaped();
  for (;;) {
    pid_t pid = anchorPid(DI_PID_AGENT);
    // An agent the SIGCHLD handler reaped is gone: its pid may belong to another
    // process by now.
    if (pid > 0 && gAgentEnded.load() == pid) {
      storePid(DI_PID_AGENT, -1);
      pid = -1;
    }
    if (pid <= 0) return ForkAgent(port);
    int status = 0;
    errno = 0;
    const pid_t w = waitpid(pid, &status, WNOHANG);
    const int err = errno;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Check for agent pid = %d, errno = %d\n", static_cast<int>(pid), err);
    if (w == 0) {
      *port = gAgentPort;
      return 0;
    }
    if (w < 0 && err == EINTR) continue;
    if (w < 0 && err == EINVAL) {
      LogMsg("Error on waitpid\n");
      return -1;
    }
    LogAfterWaitPID("Agent", w, status);
    storePid(DI_PID_AGENT, -1);
    return ForkAgent(port);
  }
}

int psSetNullOutput() {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Cannot open /dev/null.\n");
    return -1;
  }
  if (dup2(fd, 2) < 0 || dup2(fd, 1) < 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Cannot redirect stdout and stderror to /dev/null.\n");
    close(fd);
    return -1;
  }
  close(fd);
  return 0;
}

int psIsZirSchedulerAlive() {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psIsZirSchedulerAlive: Entering\n");
  const pid_t pid = anchorPid(DI_PID_SCHEDULER);
  int alive = 0;
  if (pid > 0) {
    int status = 0;
    errno = 0;
    const pid_t w = waitpid(pid, &status, WNOHANG);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Check for scheduler pid = %d, errno = %d\n", static_cast<int>(pid),
             errno);
    if (w == 0) {
      alive = 1;
    } else if (w > 0) {
      LogAfterWaitPID("Scheduler", w, status);
    } else if (errno == EINVAL) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Error on waitpid\n");
    }
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psIsZirSchedulerAlive: %s\n", alive ? "yes" : "no");
  return alive;
}

int psZirStartScheduler(const char* argument) {
  if (psIsZirSchedulerAlive() == 1) return -1;
  const std::string path = programPath("zorc");
  const std::string optArg = optFileArgument();
  pkInstallSignalHandler(SIGCHLD, DeadChild);
  const char* argv[] = {path.c_str(), "schedule", argument ? argument : "", optArg.c_str(), nullptr};
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Loading Schedule: %s %s %s %s\n", path.c_str(), "schedule",
           argument ? argument : "", optArg.c_str());
  int errPipe[2];
  if (!execResultPipe(errPipe)) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    char text[96];
    snprintf(text, sizeof text, "Unable to create child process for scheduler, errno = %d.\n", errno);
    LogMsg(text);
    close(errPipe[0]);
    close(errPipe[1]);
    return -1;
  }
  if (pid == 0) {
    // The child of a threaded process only execs: no trace, no lock.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    execChild(path, argv, errPipe[1]);
  }
  close(errPipe[1]);
  // A scheduler that could not be started is reported, never counted as running.
  if (!execSucceeded(pid, path, errPipe[0])) return -1;
  TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "Created pid %d\n", static_cast<int>(pid));
  storePid(DI_PID_SCHEDULER, pid);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Scheduler up, pid %d\n", static_cast<int>(pid));
  return 0;
}
