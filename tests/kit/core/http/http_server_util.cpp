#include "http_server_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace {
int listenLoopback(int backlog, int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Waits for fd to be readable or wake to be written; true when fd is readable.
bool waitReadable(int fd, int wake, int ms) {
  pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  const int rc = ::poll(p, 2, ms);
  if (rc <= 0) return false;
  // What has arrived is taken before a stop request: a connection already made is served.
  return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

size_t contentLengthOf(const std::string& head) {
  std::string lower;
  for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return static_cast<size_t>(std::strtoul(lower.c_str() + at + 17, nullptr, 10));
}
}  // namespace

Script splitScript(const std::string& text, const std::vector<size_t>& cuts, int pauseMs) {
  Script s;
  size_t from = 0;
  for (size_t cut : cuts) {
    s.pieces.push_back({text.substr(from, cut - from), from == 0 ? 0 : pauseMs});
    from = cut;
  }
  s.pieces.push_back({text.substr(from), from == 0 ? 0 : pauseMs});
  return s;
}

ScriptedServer::ScriptedServer(std::vector<Script> scripts) : d_scripts(std::move(scripts)) {
  d_listen = listenLoopback(16, &d_port);
  if (::pipe2(d_wake, O_CLOEXEC) != 0) d_wake[0] = d_wake[1] = -1;
  d_thread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() { stop(); }

void ScriptedServer::stop() {
  if (d_thread.joinable()) {
    const char c = 'x';
    if (::write(d_wake[1], &c, 1) != 1) {
    }
    d_thread.join();
  }
  if (d_listen != -1) ::close(d_listen);
  d_listen = -1;
  for (int& fd : d_wake) {
    if (fd != -1) ::close(fd);
    fd = -1;
  }
}

std::string ScriptedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(d_port) + path;
}

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard<std::mutex> lock(d_mutex);
  return d_requests;
}

void ScriptedServer::run() {
  size_t next = 0;
  for (;;) {
    if (!waitReadable(d_listen, d_wake[0], -1)) return;
    const int fd = ::accept4(d_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++d_accepted;
    if (next < d_scripts.size()) {
      serve(fd, d_scripts[next++]);
    } else {
      std::lock_guard<std::mutex> lock(d_mutex);
      d_requests.emplace_back();
    }
    ::close(fd);
  }
}

void ScriptedServer::serve(int fd, const Script& script) {
  std::string request;
  if (script.readRequest) {
    // The head, then the body its Content-Length names; a quiet second ends it.
    size_t want = std::string::npos;
    while (request.size() < want) {
      if (!waitReadable(fd, d_wake[0], 1000)) break;
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
      const size_t end = request.find("\r\n\r\n");
      if (end != std::string::npos) want = end + 4 + contentLengthOf(request.substr(0, end + 2));
    }
  }
  {
    std::lock_guard<std::mutex> lock(d_mutex);
    d_requests.push_back(request);
  }
  for (const ScriptPiece& piece : script.pieces) {
    if (piece.pauseMs > 0) {
      pollfd p{d_wake[0], POLLIN, 0};
      if (::poll(&p, 1, piece.pauseMs) > 0) return;
    }
    size_t off = 0;
    while (off < piece.bytes.size()) {
      const ssize_t n = ::send(fd, piece.bytes.data() + off, piece.bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  if (script.silent) {
    pollfd p{d_wake[0], POLLIN, 0};
    ::poll(&p, 1, -1);
  }
}

FullListener::FullListener() {
  d_listen = listenLoopback(0, &d_port);
  // One connection completes into the queue and is never accepted; the queue is full.
  d_pending = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(d_port));
  if (::connect(d_pending, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
  }
}

FullListener::~FullListener() {
  if (d_pending != -1) ::close(d_pending);
  if (d_listen != -1) ::close(d_listen);
}

namespace {
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A descriptor that becomes readable when the child ends (-1 where the kernel has none).
int exitWatch(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits up to ms for the child to end, leaving it unreaped: true when it ended.
bool endedWithin(pid_t pid, int ms) {
  siginfo_t info{};
  auto ended = [&] {
    info.si_pid = 0;
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  };
  const int fd = exitWatch(pid);
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, ms);
    ::close(fd);
    return ended();
  }
  for (int waited = 0; waited < ms && !ended(); waited += 20) ::usleep(20000);
  return ended();
}
}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& logFile,
                         const std::string& readyText, const std::string& workDir, const std::string& readyFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The file that tells readiness is emptied (a ready line of an earlier run does not
  // count) and watched before the peer can write to it, so no line goes unseen.
  const std::string watched = readyFile.empty() ? logFile : readyFile;
  int notify = -1;
  if (!readyText.empty()) {
    const int made = ::open(watched.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (made >= 0) ::close(made);
    notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify >= 0 && ::inotify_add_watch(notify, watched.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
      ::close(notify);
      notify = -1;
    }
  }
  d_pid = ::fork();
  if (d_pid == 0) {
    ::setpgid(0, 0);
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDONLY);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    if (null >= 0) ::dup2(null, 0);
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (d_pid < 0 || readyText.empty()) {
    d_ok = d_pid > 0;
    if (notify >= 0) ::close(notify);
    return;
  }
  // Woken by each write to the file and by the peer's end; the limit only ends a peer
  // that hangs before it is ready.
  const int ended = exitWatch(d_pid);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (true) {
    if (fileText(watched).find(readyText) != std::string::npos) {
      d_ok = true;
      break;
    }
    int status;
    if (::waitpid(d_pid, &status, WNOHANG) == d_pid) {
      d_pid = -1;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p[2] = {{notify, POLLIN, 0}, {ended, POLLIN, 0}};
    // Without inotify or a process descriptor, look again every 20 ms.
    const bool watching = notify >= 0 && ended >= 0;
    ::poll(p, 2, watching ? static_cast<int>(left) : 20);
    char drain[4096];
    while (notify >= 0 && ::read(notify, drain, sizeof drain) > 0) {
    }
  }
  if (notify >= 0) ::close(notify);
  if (ended >= 0) ::close(ended);
}

PeerProcess::~PeerProcess() { stop(); }

void PeerProcess::stop() {
  if (d_pid <= 0) return;
  ::kill(d_pid, SIGTERM);
  if (!endedWithin(d_pid, 5000)) ::kill(d_pid, SIGKILL);
  // Whatever the peer started goes with it (its group, while its id is still held).
  ::kill(-d_pid, SIGKILL);
  int status;
  ::waitpid(d_pid, &status, 0);
  d_pid = -1;
}

int freeLoopbackPort() {
  // Ports above the kernel's range for connections and port 0 (else below it), each held
  // by a file lock until this process ends, so that neither another test process nor a
  // connection takes it between the pick and a peer's bind.
  static std::mutex mutex;
  static std::vector<int> held;
  std::lock_guard<std::mutex> lock(mutex);
  int low = 32768, high = 60999;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  std::vector<int> candidates;
  for (int p = high + 1; p <= 65535; ++p) candidates.push_back(p);
  if (candidates.size() < 2000)
    for (int p = 10000; p < low; ++p) candidates.push_back(p);
  if (candidates.empty()) return 0;
  const std::string dir = "/tmp/zor-test-ports";
  if (::mkdir(dir.c_str(), 01777) == 0) ::chmod(dir.c_str(), 01777);
  const size_t start = std::random_device{}() % candidates.size();
  for (size_t i = 0; i < candidates.size(); ++i) {
    const int port = candidates[(start + i) % candidates.size()];
    const std::string name = dir + "/" + std::to_string(port);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    // Free on every address: nothing outside the lock holds it.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(probe, 1) == 0;
    ::close(probe);
    if (!free) {
      ::close(fd);
      continue;
    }
    held.push_back(fd);
    return port;
  }
  return 0;
}
