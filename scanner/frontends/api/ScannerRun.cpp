#include "scanner/frontends/api/ScannerRun.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "scanner/base/Process.h"
#include "scanner/frontends/api/VepLog.h"

extern char** environ;

namespace {

// A scanner that hangs (a stuck mount, a looping outside program) would otherwise hold the
// embedding application's call for ever: it is stopped, with everything it started, and the
// call fails as for a scanner that could not run.
const int kDefaultLimit = 600;
std::atomic<int> limitSeconds{kDefaultLimit};

const char kLibraryPath[] = "LD_LIBRARY_PATH=";

long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int Descriptor(InputStream* s) {
  HandleInputStreamUnix* h = dynamic_cast<HandleInputStreamUnix*>(s);
  return h ? h->getDescriptor() : -1;
}

// Whether the child has ended by the deadline (it is left to be reaped).
bool EndsBy(pid_t pid, long long deadline) {
  int fd = pidfd_open(pid, 0);
  for (int pause = 1;;) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) break;
    long long left = deadline - NowMs();
    if (left <= 0) {
      if (fd >= 0) close(fd);
      return false;
    }
    if (fd >= 0) {
      struct pollfd p = {fd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
    } else {
      // No process descriptors on this kernel: look again in growing steps.
      poll(nullptr, 0, pause);
      pause = pause < 64 ? pause * 2 : 64;
    }
  }
  if (fd >= 0) close(fd);
  return true;
}

}  // namespace

void setScannerTimeLimit(int seconds) { limitSeconds = seconds > 0 ? seconds : kDefaultLimit; }
int getScannerTimeLimit() { return limitSeconds; }

// The caller's library path without its empty elements: an empty element means the
// current folder, which the scanner must never search.
std::string NonEmptyElements(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      if (!out.empty()) out += ':';
      out.append(path, start, end - start);
    }
    start = end + 1;
  }
  return out;
}

std::string ScannerEnvironment(const std::string& libDir) {
  std::string block;
  bool replaced = false;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (entry.compare(0, sizeof kLibraryPath - 1, kLibraryPath) == 0) {
      // In its place, the library folder first; empty elements would search the working folder.
      replaced = true;
      std::string path = libDir;
      const std::string old = NonEmptyElements(entry.substr(sizeof kLibraryPath - 1));
      if (!old.empty()) path += (path.empty() ? "" : ":") + old;
      if (path.empty()) continue;
      entry = kLibraryPath + path;
    }
    block += entry;
    block += '\0';
  }
  if (!replaced && !libDir.empty()) {
    block += kLibraryPath + libDir;
    block += '\0';
  }
  block.append(3, '\0');
  return block;
}

ScannerEnd RunScanner(VEPlog* log, const char* label, const std::wstring& command, const std::string& environment,
                      int& exitCode) {
  exitCode = -1;
  Runtime* runtime = new Runtime();
  Process* p = runtime->execInOwnGroup(String(command.c_str()), environment.data());
  if (!p) {
    delete runtime;
    return SCANNER_NOT_STARTED;
  }
  // The child reads the end of its input at once.
  p->getOutputStream()->close();
  int fds[2] = {Descriptor(p->getInputStream()), Descriptor(p->getErrorStream())};
  const int limit = limitSeconds;
  const long long deadline = NowMs() + static_cast<long long>(limit) * 1000;
  bool stopped = false;
  std::string line;
  char buf[4096];
  while (fds[0] >= 0 || fds[1] >= 0) {
    long long left = deadline - NowMs();
    if (left <= 0) {
      stopped = true;
      break;
    }
    struct pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    int n = poll(polls, 2, static_cast<int>(left > 1000 ? 1000 : left));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (fds[i] < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i], buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        fds[i] = -1;
        continue;
      }
      if (i == 1) continue;  // standard error: dropped
      for (ssize_t k = 0; k < got; ++k) {
        if (buf[k] == '\n') {
          if (log) log->traceMAX(label, "STDOUT data: [%s]", line.c_str());
          line.clear();
        } else if (buf[k] != '\r') {
          line += buf[k];
        }
      }
    }
  }
  if (!stopped && !EndsBy(p->getPid(), deadline)) stopped = true;
  if (stopped) {
    if (log) log->traceMIN(label, "The scanner did not end within %d s: stopped", limit);
    p->killGroup();
  }
  exitCode = p->waitFor();
  if (stopped) exitCode = -1;
  delete p;
  delete runtime;
  return stopped ? SCANNER_STOPPED : SCANNER_ENDED;
}
