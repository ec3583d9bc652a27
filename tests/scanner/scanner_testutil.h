// Small helpers shared by the scanner's tests: a temporary folder removed with its
// contents, file writing and reading, running a shell command, and the paths find(1) lists.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

namespace scannertest {

class TempDir {
 public:
  // A folder "TMPDIR/NAME-XXXXXX".
  explicit TempDir(const char* name = "scanner") {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~TempDir() {
    if (!path_.empty())
      nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
           16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, data.data(), data.size()) == (ssize_t)data.size();
  return close(fd) == 0 && ok;
}

inline std::string ReadFile(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// Everything a stream of the scanner's base gives until its end.
template <class Stream>
std::string ReadAll(Stream* in) {
  std::string out;
  char buf[256];
  int n;
  while ((n = in->read(buf, sizeof buf)) > 0) out.append(buf, n);
  return out;
}

// Runs a shell command and returns its standard output; *status gets its exit status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// s in single quotes for a shell line.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The paths `find ARGS -print0` lists (ARGS quoted by the caller).
inline std::set<std::string> FindPaths(const std::string& args) {
  std::set<std::string> out;
  FILE* p = popen(("find " + args + " -print0").c_str(), "r");
  std::string cur;
  int c;
  while (p && (c = fgetc(p)) != EOF) {
    if (c == 0) {
      out.insert(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(c);
    }
  }
  if (p) pclose(p);
  return out;
}

// Runs body in a child process with a tmpfs of the given mount options (e.g. "size=256k")
// mounted on dir in a mount namespace of its own.  The child's wait status, or -1 when no
// namespace or mount could be made (the caller skips).  body's value is the exit code.
inline int RunOnSmallTmpfs(const std::string& dir, const char* options, const std::function<int()>& body) {
  int p[2];
  if (pipe(p) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return -1;
  }
  if (pid == 0) {
    close(p[0]);
    bool ready = (unshare(CLONE_NEWNS) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) &&
                 mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount("zorsmall", dir.c_str(), "tmpfs", 0, options) == 0;
    char mark = ready ? 'y' : 'n';
    if (write(p[1], &mark, 1) != 1 || !ready) _exit(0);
    close(p[1]);
    _exit(body());
  }
  close(p[1]);
  char mark = 'n';
  if (read(p[0], &mark, 1) != 1) mark = 'n';
  close(p[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return mark == 'y' ? status : -1;
}

}  // namespace scannertest
