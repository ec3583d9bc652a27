// The server-wide state: the session registry, prompted sessions and their scheduler.
#include "peers/server/svserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "peers/server/svsched.h"
#include "peers/server/svsession.h"

namespace sv {

// Sessions, the scheduler and fault rules share one context, with a separate mutex for each group
// of state. A connection enters through StartSession, which registers an id, runs the session on a
// detached thread and unregisters the id at the end. The scheduler thread wakes on a timer or a
// poke, looks for open windows at nodes with a known address, and connects out to them; that
// socket then goes through StartSession as well. Destruction stops and joins the scheduler but
// does not wait for session threads, so the context must outlive them.
ServerCtx::~ServerCtx() {
  {
    std::lock_guard<std::mutex> g(schedMu_);
    // Set under the mutex so that the scheduler cannot test its predicate, miss the flag and then
    // sleep through the notification.
    schedStop_ = true;
  }
  schedCv_.notify_all();
  if (scheduler_.joinable()) scheduler_.join();
}

unsigned ServerCtx::Register(const SessionInfo& info) {
  std::lock_guard<std::mutex> g(sessMu_);
  unsigned id = ++nextSession_;
  sessions_[id] = info;
  return id;
}

void ServerCtx::Update(unsigned id, const SessionInfo& info) {
  std::lock_guard<std::mutex> g(sessMu_);
  auto it = sessions_.find(id);
  // An id that was already unregistered stays gone; assigning through the index operator would
  // bring it back.
  if (it == sessions_.end()) return;
  it->second = info;
  if (info.name.empty() || info.admin) return;
  // A node's highest number of concurrent sessions, logged whenever it grows.
  size_t now = 0;
  // The record was stored just above, so the count includes this session: a node's first one gives
  // 1 against a peak of 0 and is logged.
  for (const auto& [sid, s] : sessions_) now += s.name == info.name && !s.admin;
  size_t& peak = sessionPeak_[info.name];
  if (now > peak) {
    peak = now;
    fprintf(stderr, "storage-standin: node %s: session peak %zu\n", info.name.c_str(), now);
  }
}

void ServerCtx::Unregister(unsigned id) {
  std::lock_guard<std::mutex> g(sessMu_);
  sessions_.erase(id);
}

std::map<unsigned, SessionInfo> ServerCtx::Sessions() {
  std::lock_guard<std::mutex> g(sessMu_);
  return sessions_;
}

size_t ServerCtx::LiveSessions() {
  std::lock_guard<std::mutex> g(sessMu_);
  return sessions_.size();
}

bool AgentState::Join(int fd) {
  std::lock_guard<std::mutex> g(mu);
  // Tested under the mutex that Down holds, so a connection is either refused here or already in
  // the set that Down walks.
  if (down) return false;
  fds.insert(fd);
  sessions++;
  return true;
}

void AgentState::Leave(int fd) {
  std::lock_guard<std::mutex> g(mu);
  fds.erase(fd);
}

void AgentState::Down() {
  std::lock_guard<std::mutex> g(mu);
  down = true;
  // Only shut down, not closed: blocked reads wake up, while the session that owns the descriptor
  // still closes it.
  for (int fd : fds) shutdown(fd, SHUT_RDWR);
}

bool ServerCtx::TakeFault(size_t rule, uint32_t times) {
  std::lock_guard<std::mutex> g(faultMu_);
  // A rule not seen before starts at zero; with times 2, two calls return true and later ones
  // false.
  uint32_t& fired = faultsFired_[rule];
  if (fired >= times) return false;
  ++fired;
  return true;
}

AgentState* ServerCtx::Agent(const std::string& name) {
  for (auto& a : agents)
    if (a->conf.name == name) return a.get();
  return nullptr;
}

void ServerCtx::LogVerb(unsigned session, const std::string& who, bool in, uint32_t code, uint32_t len) {
  if (!verbLog) return;
  std::lock_guard<std::mutex> g(verbLogMu_);
  fprintf(verbLog, "%u %s %s 0x%X %u\n", session, who.c_str(), in ? "in" : "out", code, len);
  fflush(verbLog);
}

void ServerCtx::StartSession(int fd, const std::string& prompted, AgentState* agent, bool shm) {
  timeval tv{};
  tv.tv_sec = cfg.idleTimeout;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Registered before the thread exists, so the session counts as live at once; its empty name
  // keeps it out of the per-node peaks until Update names it.
  unsigned id = Register(SessionInfo{});
  std::thread([this, fd, id, prompted, agent, shm] {
    std::unique_ptr<shml::Link> link;
    if (shm) {
      // What the link makes is logged, so that whoever stops this process can remove it.
      const std::string who = agent ? agent->conf.name : std::string("server");
      link = std::make_unique<shml::Link>(fd, [id, who](const std::string& line) {
        fprintf(stderr, "storage-standin: session %u agent %s shm: %s\n", id, who.c_str(), line.c_str());
      });
      // Capped at a day before multiplying: 86400 * 1000 is 86400000, which fits an int, whereas a
      // larger timeout could overflow.
      link->waitMs = static_cast<int>(std::min<uint32_t>(cfg.idleTimeout, 86400) * 1000);
      if (!link->Accept(shml::Offer{}, true)) {
        fprintf(stderr, "storage-standin: session %u: the shared-memory handshake failed\n", id);
        link.reset();
        // No Session exists yet to clean up, so it is done here. The agent forgets the descriptor
        // before the close, since a reused number would otherwise be shut down by Down.
        if (agent) agent->Leave(fd);
        close(fd);
        Unregister(id);
        return;
      }
    }
    {
      // The inner scope destroys the session, which rolls back and closes the socket, before its
      // id is unregistered.
      Session s(this, fd, id, agent, std::move(link));
      s.SetPrompted(prompted);
      s.Run();
    }
    Unregister(id);
  }).detach();
}

void ServerCtx::RegisterAddress(const std::string& node, const std::string& host, uint16_t port) {
  std::lock_guard<std::mutex> g(addrMu_);
  addresses_[node] = {host, port};
}

bool ServerCtx::AddressOf(const std::string& node, std::string* host, uint16_t* port) {
  std::lock_guard<std::mutex> g(addrMu_);
  auto it = addresses_.find(node);
  if (it == addresses_.end()) return false;
  *host = it->second.first;
  *port = it->second.second;
  return true;
}

int ServerCtx::Connect(const std::string& host, uint16_t port) {
  uint16_t check = 0;
  if (!LoopbackAddress(host, std::to_string(port), &check)) return -1;  // never anywhere else
  const bool v6 = host == "::1";
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int rc;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The non-blocking connect gets at most five seconds. Writability only says that the attempt
  // ended; SO_ERROR tells whether it succeeded.
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    rc = poll(&p, 1, 5000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  // Back to blocking mode, which the receive timeout set in StartSession depends on.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void ServerCtx::StartScheduler() { scheduler_ = std::thread([this] { SchedulerLoop(); }); }

void ServerCtx::PokeScheduler() {
  {
    std::lock_guard<std::mutex> g(schedMu_);
    schedPoked_ = true;
  }
  schedCv_.notify_all();
}

// Prompts each node with a registered address whose prompted schedule (or client action)
// has an open window without a result.
void ServerCtx::SchedulerLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(schedMu_);
      schedCv_.wait_for(g, std::chrono::milliseconds(cfg.schedPollMs), [this] { return schedPoked_ || schedStop_; });
      if (schedStop_) return;
      // Cleared before the scan, so a poke that arrives during it causes another pass.
      schedPoked_ = false;
    }
    const int64_t now = ServerTime();
    for (const ScheduleRec& r : store.Schedules()) {
      if (cfg.schedMode != 2 && !r.clientAction) continue;
      for (const std::string& node : store.Associations(r.name)) {
        std::string host;
        uint16_t port = 0;
        if (!AddressOf(node, &host, &port)) continue;
        Window w;
        if (!NextWindow(r, now, [&](const Date& t) { return store.HasResult(r.name, node, t); }, &w)) continue;
        if (now < w.open) continue;
        std::string key = r.name + '\n' + node + '\n' + std::string(w.token.begin(), w.token.end());
        {
          std::lock_guard<std::mutex> g(schedMu_);
          // Recorded before the attempt, so each window is tried once even if the connection
          // fails. The lock ends here because Prompt can block while connecting.
          if (!prompted_.insert(key).second) continue;
        }
        Prompt(node, r.name, w.token);
      }
    }
  }
}

void ServerCtx::Prompt(const std::string& node, const std::string& schedule, const Date& token) {
  (void)token;
  std::string host;
  uint16_t port = 0;
  if (!AddressOf(node, &host, &port)) return;
  int fd = Connect(host, port);
  if (fd < 0) {
    fprintf(stderr, "storage-standin: node %s cannot be reached for schedule %s\n", node.c_str(), schedule.c_str());
    return;
  }
  // CSSchedPing names the node; the fault table can name another (the client refuses, 307).
  std::string name = node;
  for (const FaultRule& f : cfg.faults)
    if (f.name == "ping_other_node") name = "OTHERNODE";
  Builder b(V_CSSCHEDPING, 8);
  b.Var(4, name);
  const std::vector<unsigned char>& v = b.Finish();
  // A short write counts as failure too, since the node would hold an incomplete verb.
  if (send(fd, v.data(), v.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(v.size())) {
    close(fd);
    return;
  }
  fprintf(stderr, "storage-standin: node %s prompted for schedule %s\n", node.c_str(), schedule.c_str());
  // The descriptor now belongs to the session, so nothing here may close it.
  StartSession(fd, node);
}

}  // namespace sv
