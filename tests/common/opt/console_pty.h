// Test helpers for console code: a conversation with a child on a real
// pseudo-terminal, and the output of a call made in this process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <stdio_ext.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/nls/nlcat.h"

namespace {

inline void initNls() {
  if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
  nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat");
}

// One step of a terminal conversation: wait for text in the output (after the last
// match), then, when asked, for echo to be off, then type input.
struct Step {
  std::string expect;
  bool echoOff;
  std::string input;
};

struct PtyRun {
  std::string output;
  int status = -1;
  bool stalled = false;
};

inline bool readSome(int fd, std::string& out, int ms) {
  struct pollfd p {fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  out.append(buf, static_cast<size_t>(n));
  return true;
}

inline bool echoIsOff(int master) {
  struct termios t;
  return tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO);
}

inline PtyRun converse(const std::function<void()>& body, const std::vector<Step>& steps) {
  int master = -1;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    initNls();
    body();
    fflush(stdout);
    fflush(stderr);
    _exit(0);
  }
  PtyRun r;
  if (pid < 0) return r;
  size_t from = 0;
  for (const Step& s : steps) {
    int waited = 0;
    size_t at;
    while ((at = r.output.find(s.expect, from)) == std::string::npos && waited < 1000)
      if (!readSome(master, r.output, 10)) ++waited;
    if (at == std::string::npos) {
      r.stalled = true;
      break;
    }
    from = at + s.expect.size();
    if (s.echoOff)
      for (int i = 0; i < 500 && !echoIsOff(master); ++i) usleep(10000);
    if (!s.input.empty() && write(master, s.input.data(), s.input.size()) < 0) r.stalled = true;
  }
  for (int idle = 0; idle < 300;) {
    struct pollfd p {master, POLLIN, 0};
    int pr = poll(&p, 1, 10);
    if (pr == 0) {
      ++idle;
      continue;
    }
    char buf[512];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    r.output.append(buf, static_cast<size_t>(n));
  }
  if (r.stalled) kill(pid, SIGKILL);
  waitpid(pid, &r.status, 0);
  close(master);
  return r;
}

inline size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs fn with standard output on fdOut and standard error on fdErr.
inline void runRedirected(const std::function<void()>& fn, int fdOut, int fdErr) {
  fflush(stdout);
  fflush(stderr);
  int so = dup(1), se = dup(2);
  dup2(fdOut, 1);
  dup2(fdErr, 2);
  fn();
  fflush(stdout);
  fflush(stderr);
  dup2(so, 1);
  dup2(se, 2);
  close(so);
  close(se);
}

// What was written to fd, from its start; the file is closed.
inline std::string readAndClose(int fd) {
  std::string s;
  lseek(fd, 0, SEEK_SET);
  char b[512];
  ssize_t n;
  while ((n = read(fd, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(n));
  close(fd);
  return s;
}

// Standard output and standard error of fn, in one text; fn runs in this process.
inline std::string captured(const std::function<void()>& fn) {
  char path[] = "/tmp/zorloginXXXXXX";
  int fd = mkstemp(path);
  unlink(path);
  runRedirected(fn, fd, fd);
  return readAndClose(fd);
}

// Standard output and standard error of fn, apart.
inline void capturedApart(const std::function<void()>& fn, std::string* out, std::string* err) {
  char po[] = "/tmp/zorloginOutXXXXXX", pe[] = "/tmp/zorloginErrXXXXXX";
  int fo = mkstemp(po), fe = mkstemp(pe);
  unlink(po);
  unlink(pe);
  runRedirected(fn, fo, fe);
  *out = readAndClose(fo);
  *err = readAndClose(fe);
}

// As captured, with standard input read from text.
inline std::string capturedWithInput(const std::string& text, const std::function<void()>& fn) {
  char in[] = "/tmp/zorloginInXXXXXX";
  int fi = mkstemp(in);
  if (write(fi, text.data(), text.size()) < 0) return "<write failed>";
  lseek(fi, 0, SEEK_SET);
  int si = dup(0);
  dup2(fi, 0);
  clearerr(stdin);
  std::string out = captured(fn);
  __fpurge(stdin);
  dup2(si, 0);
  close(si);
  clearerr(stdin);
  close(fi);
  unlink(in);
  return out;
}

}  // namespace
