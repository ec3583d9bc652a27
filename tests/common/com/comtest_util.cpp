/*
 * Supplies the communication tests with scratch directories, pooled communication objects,
 * loopback sockets, reproducible data and child processes. The objects clean up after themselves
 * through their destructors, while descriptors and process ids are handed to the caller, who has
 * to close them or collect them with waitChild or killChild. The socket and process helpers report
 * failure through -1, 0 or false and make no test assertions, so callers must check the results.
 * Loading options goes through the process environment and is therefore not for use by several
 * threads at once.
 */
#include "comtest_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/mem/mempool.h"
#include "common/opt/opterr.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/envvars.h"
#include "tests/common/test_env.h"

extern char** environ;

namespace comtest {

// mkdtemp writes the final name into the template, which is why it is a local array and not a
// literal. On failure path_ stays empty and the destructor removes nothing.
TempDir::TempDir() {
  char tmpl[] = "/tmp/zorcomXXXXXX";
  if (mkdtemp(tmpl)) path_ = tmpl;
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    std::error_code ec;
    // The error_code form reports file system errors through ec, where the plain form would throw
    // out of a destructor.
    std::filesystem::remove_all(path_, ec);
  }
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << text;
}

CommObj::CommObj() {
  pool_ = ZORPCREATE(8);
  if (pool_ >= 0) comm_ = commNewCommMethod(pool_);
}

CommObj::~CommObj() {
  // The object was made on pool_, and deallocateBufferPool still reads it, so the buffers have to
  // go before the memory pool does.
  if (comm_) deallocateBufferPool(comm_);
  if (pool_ >= 0) ZORPDESTROY(pool_);
}

// Points the environment at dir, has it read again, then loads the user file and, only if that
// succeeded, the system file. The caller owns the returned store even when *rc is not 0.
clientOptions* storeFromOptFile(const std::string& dir, int* rc) {
  setenv("ZOR_DIR", dir.c_str(), 1);
  setenv("ZOR_LOG", (dir + "/").c_str(), 1);
  unsetenv("ZOR_CONFIG");
  euGetEnvironment(nullptr);
  auto* o = new clientOptions(ctCLBackup);
  o->optEnvVarInit();
  optError* e = new_optError();
  char name[1284];
  snprintf(name, sizeof name, "%s/zor.opt", dir.c_str());
  *rc = o->optProcessOptions(OPT_STORE_USER_FILE, name, SRC_FILE, e, 1);
  char sys[1284] = "";
  if (*rc == 0) *rc = o->optProcessOptions(OPT_STORE_SYS_FILE, sys, SRC_FILE, e, 1);
  delete_optError(e);
  unsetenv("ZOR_DIR");
  unsetenv("ZOR_LOG");
  // Read once more after the variables are removed, so that later code does not keep seeing this
  // directory.
  euGetEnvironment(nullptr);
  return o;
}

// Tries ports by binding them, and returns 0 after 2000 failures. The start depends on the process
// id, so that test programs running together tend to begin apart: id 20000 starts at 12000 + 5000
// = 17000 and goes on to 17007. The counter is static, so a later call moves on to other ports.
// Nothing holds the port after the return.
int freePort(int family) {
  // Below 32768: the option bounds of the ports, and outside the kernel's own range.
  static unsigned next = 12000 + static_cast<unsigned>(getpid()) % 15000;
  for (int tries = 0; tries < 2000; ++tries) {
    int port = static_cast<int>(next);
    next = next >= 31000 ? 12000 : next + 7;
    int fd = listenOn(family ? family : AF_INET, &port);
    if (fd < 0) continue;
    close(fd);
    return port;
  }
  return 0;
}

// Listens on the loopback address only. A *port of 0 lets the kernel choose, and the number
// actually bound is written back; on failure *port is left as it was.
int listenOn(int family, int* port) {
  int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc;
  if (family == AF_INET6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(static_cast<uint16_t>(*port));
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(*port));
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_storage s{};
  socklen_t len = sizeof s;
  getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
  *port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port)
                             : ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  return fd;
}

int acceptWithin(int listener, int seconds) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, seconds * 1000) != 1) return -1;
  return accept(listener, nullptr, nullptr);
}

// The time limit applies to each wait, not to the whole read, so a peer that keeps sending small
// pieces can take longer than seconds. End of stream before n bytes counts as failure.
bool readExactly(int fd, unsigned char* out, size_t n, int seconds) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) != 1) return false;
    ssize_t r = recv(fd, out + got, n - got, 0);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const unsigned char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the test
    // program.
    ssize_t w = send(fd, data + done, n - done, MSG_NOSIGNAL);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

size_t pendingBytes(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A xorshift generator whose output depends on the seed alone, so another process can rebuild the
// same bytes and compare without their being sent along.
std::vector<unsigned char> pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  uint32_t x = 2463534242u ^ (seed * 2654435761u);
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v[i] = static_cast<unsigned char>(x);
  }
  return v;
}

int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& stdoutFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // envp points into these strings, so they have to live until posix_spawn has returned.
  std::vector<std::string> envStore = testChildEnvironment(env);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument must be a path to the program.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Polls about every 10 ms, 100 times per second allowed. A child that overstays is killed and
// reaped; that case, death by a signal and a failed waitpid all give -1.
int waitChild(int pid, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    psThreadDelay(10);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace comtest

namespace comtest {

int spawnPiped(const std::vector<std::string>& argv, int* toChild, int* fromChild, const std::string& errFile) {
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the parent's ends. The copies made by dup2 on 0
  // and 1 do not carry the flag and stay open.
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (!errFile.empty()) posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. If it kept the write end of out, reading from the child
  // would never reach end of file.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return -1;
  }
  *toChild = in[1];
  *fromChild = out[0];
  return pid;
}

void killChild(int pid) {
  // Lets the -1 of a failed spawn be passed in: kill would take -1 as every process it may signal,
  // and 0 as the caller's own group.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace comtest
