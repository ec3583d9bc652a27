// Counts the file-system calls a piece of work makes: the work runs in a forked child
// traced by the parent, between two getppid calls that mark where it begins and ends.
// Linux on x86-64 only (supported() says so); single-threaded work only.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

namespace callcount {

struct Calls {
  bool ok = false;       // the child was traced to its end and its work returned 0
  bool refused = false;  // the system does not let the child be traced
  int byName = 0;   // calls that resolve a path: open, openat, stat/lstat, name-based newfstatat/statx, access
  int inFolder = 0;  // those of them that look the name up in a folder's descriptor (openat, newfstatat)
  int fdStats = 0;  // status of a descriptor: fstat, newfstatat or statx with an empty path
  int closes = 0;
  int reads = 0;  // read, pread64
  int seeks = 0;  // lseek (a read's look for holes among them)
  int linksByName = 0;        // linkat naming what it links by a path
  int linksByDescriptor = 0;  // linkat of a descriptor (an empty path)
};

inline bool supported() {
#if defined(__x86_64__) && defined(__linux__)
  return true;
#else
  return false;
#endif
}

#if defined(__x86_64__) && defined(__linux__)
namespace detail {
inline void count(const user_regs_struct& r, Calls* c) {
  const long nr = static_cast<long>(r.orig_rax);
  switch (nr) {
    case SYS_openat:  // the folder's descriptor in the first argument
      c->byName++;
      if (static_cast<int>(r.rdi) != AT_FDCWD) c->inFolder++;
      break;
    case SYS_open: case SYS_openat2: case SYS_stat: case SYS_lstat: case SYS_access:
    case SYS_faccessat: case SYS_faccessat2: case SYS_readlink: case SYS_readlinkat:
      c->byName++;
      break;
    case SYS_fstat:
      c->fdStats++;
      break;
    case SYS_newfstatat:  // flags in the fourth argument
      if (r.r10 & AT_EMPTY_PATH) {
        c->fdStats++;
      } else {
        c->byName++;
        if (static_cast<int>(r.rdi) != AT_FDCWD) c->inFolder++;
      }
      break;
    case SYS_statx:  // flags in the third argument
      if (r.rdx & AT_EMPTY_PATH) c->fdStats++; else c->byName++;
      break;
    case SYS_close:
      c->closes++;
      break;
    case SYS_read: case SYS_pread64:
      c->reads++;
      break;
    case SYS_lseek:
      c->seeks++;
      break;
    case SYS_linkat:  // flags in the fifth argument
      if (r.r8 & AT_EMPTY_PATH) c->linksByDescriptor++; else c->linksByName++;
      break;
    default:
      break;
  }
}
}  // namespace detail
#endif

// Runs work in a traced child; work returns 0 when it did what it should.
inline Calls Count(const std::function<int()>& work) {
  Calls c;
#if defined(__x86_64__) && defined(__linux__)
  const pid_t pid = fork();
  if (pid < 0) return c;
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(100);
    raise(SIGSTOP);
    syscall(SYS_getppid);
    const int rc = work();
    syscall(SYS_getppid);
    _exit(rc == 0 ? 0 : 101);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    c.refused = WIFEXITED(status) && WEXITSTATUS(status) == 100;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return c;
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  int marks = 0;
  bool entry = true;
  int sig = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig))) != 0) break;
    sig = 0;
    if (waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status)) {
      c.ok = marks == 2 && WEXITSTATUS(status) == 0;
      return c;
    }
    if (WIFSIGNALED(status)) return c;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      sig = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    if (entry) {
      user_regs_struct r{};
      if (ptrace(PTRACE_GETREGS, pid, nullptr, &r) == 0) {
        if (static_cast<long>(r.orig_rax) == SYS_getppid) marks++;
        else if (marks == 1) detail::count(r, &c);
      }
    }
    entry = !entry;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
#else
  (void)work;
#endif
  return c;
}

}  // namespace callcount
