/*
 * Runs child programs with captured output and builds other helpers on that: removing a temporary
 * folder, calling openssl and reading a library's dynamic section through readelf. run() starts
 * the child with its output on two pipes, drains both until they close, and then collects the exit
 * status. A child that could not be started shows up as status -1 with empty output, so the
 * readelf helpers then return an empty result, not an error.
 */
#include "crxs_util.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/common/test_env.h"

namespace crxstest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/crxstest.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  EXPECT_FALSE(path_.empty()) << "mkdtemp: " << std::strerror(errno);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  run({"rm", "-rf", path_});
}

Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& stdinFile) {
  Run r;
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies made as
  // descriptors 1 and 2 do not carry the flag and survive.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return r;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // envp holds pointers into these strings, so envCopy has to stay alive and unchanged until the
  // spawn.
  std::vector<std::string> envCopy = testChildEnvironment(env);
  std::vector<char*> envp;
  for (auto& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's write ends still open, the reads below would not reach end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return r;
  }
  // Both pipes are watched together, since a child that fills one while the parent waits on the
  // other would block for good.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[8192];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe drops out while the other goes on.
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit code 3 gives 3; a child killed by SIGKILL (9) gives 128 + 9 = 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return r;
}

std::string openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const Run r = run(argv);
  std::string line;
  for (const auto& a : argv) line += a + " ";
  EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
  return r.out;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // Kept apart from old_ so that a variable that was set but empty comes back empty and not unset.
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

bool writeFile(const std::string& path, const std::string& bytes, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  fchmod(fd, mode);
  // close comes first in the condition, so the descriptor is released even after a short write,
  // which counts as failure.
  return ::close(fd) == 0 && ok;
}

std::set<std::string> dynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  const Run r = run({"readelf", "--dyn-syms", "--wide", path});
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> col;
    std::string w;
    while (f >> w) col.push_back(w);
    // Num: Value Size Type Bind Vis Ndx Name
    if (col.size() < 8 || col[6] == "UND" || col[6] == "Ndx" || col[4] == "LOCAL") continue;
    names.insert(col[7]);
  }
  return names;
}

std::vector<std::string> neededLibraries(const std::string& path) {
  std::vector<std::string> libs;
  const Run r = run({"readelf", "-d", "--wide", path});
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t p = line.find("(NEEDED)");
    if (p == std::string::npos) continue;
    const size_t a = line.find('[', p), b = line.find(']', p);
    // For [libc.so.6] with a = 40 and b = 50, this takes 50 - 40 - 1 = 9 characters from position
    // 41: libc.so.6.
    if (a != std::string::npos && b != std::string::npos) libs.push_back(line.substr(a + 1, b - a - 1));
  }
  return libs;
}

}  // namespace crxstest
