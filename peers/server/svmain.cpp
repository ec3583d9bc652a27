// storage-standin: a small storage server that speaks the verb protocol on a loopback port.
//   storage-standin --config FILE [--data DIR] [--port N]
// It prints "PORT <n>" on standard output once it listens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <openssl/crypto.h>
#include <sqlite3.h>

#include "peers/server/svadmcmd.h"
#include "peers/server/svsched.h"
#include "peers/server/svsession.h"

namespace {

// Once sessions run, the server's state lives for the whole process: session threads are
// detached.  Until then a refusal to start frees it.
sv::ServerCtx* gCtx = nullptr;

int Usage() {
  fprintf(stderr, "usage: storage-standin --config FILE [--data DIR] [--port N]\n");
  return 2;
}

// The client's TCPPORT takes 1 to 32767, while the system hands out ephemeral ports above
// that: port 0 is a free port of this range, tried at random.
constexpr uint16_t kLowestPickedPort = 1024;
constexpr uint16_t kHighestPickedPort = 32767;
constexpr int kPortTries = 500;

// A listener on 127.0.0.1 at exactly port; -1 with errno on failure.
int ListenAt(uint16_t port, int backlog) {
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ls < 0) return -1;
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  addr.sin_port = htons(port);
  if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, backlog) != 0) {
    int e = errno;
    close(ls);
    errno = e;
    return -1;
  }
  return ls;
}

// A listener on 127.0.0.1 at port (0: a free one the client takes); the port it got in
// *bound.  -1 on failure.
int ListenLoopback(uint16_t port, int backlog, uint16_t* bound) {
  if (port != 0) {
    int ls = ListenAt(port, backlog);
    if (ls >= 0) *bound = port;
    return ls;
  }
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> range(kLowestPickedPort, kHighestPickedPort);
  for (int i = 0; i < kPortTries; ++i) {
    const uint16_t p = static_cast<uint16_t>(range(pick));
    int ls = ListenAt(p, backlog);
    if (ls >= 0) {
      *bound = p;
      return ls;
    }
    if (errno != EADDRINUSE && errno != EACCES) return -1;
  }
  errno = EADDRINUSE;
  return -1;
}

// Accepts an agent's connections for ever: each runs a session of the agent, unless the
// agent is down, which closes it at once.
void ServeAgent(sv::ServerCtx* ctx, sv::AgentState* a, int ls, bool shm) {
  std::thread([ctx, a, ls, shm] {
    for (;;) {
      int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
        return;
      }
      if (!a->Join(fd)) {
        close(fd);
        continue;
      }
      ctx->StartSession(fd, "", a, shm);
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  // The inventory keeps no memory statistics: no lock around each of its allocations.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  std::string configPath, dataDir;
  long port = -1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "--config") configPath = argv[++i];
    else if (a == "--data") dataDir = argv[++i];
    else if (a == "--port") {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end || port < 0 || port > 65535) return Usage();
    } else {
      return Usage();
    }
  }
  if (configPath.empty()) return Usage();
  signal(SIGPIPE, SIG_IGN);
  // The time zone is settled before any thread converts dates.  With TZ unset the C
  // library frees and copies its saved zone name at every mktime; named (the same zone
  // it reads when TZ is unset) it only compares it.
  if (!getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
  tzset();

  auto owner = std::make_unique<sv::ServerCtx>();
  sv::ServerCtx* ctx = owner.get();
  std::string err;
  if (sv::LoadConfig(configPath, &ctx->cfg, &err) != 0) {
    fprintf(stderr, "storage-standin: %s\n", err.c_str());
    return 1;
  }
  if (!dataDir.empty()) ctx->cfg.dataDir = dataDir;
  if (port >= 0) ctx->cfg.port = static_cast<uint16_t>(port);
  if (ctx->cfg.dataDir.empty()) {
    fprintf(stderr, "storage-standin: no data folder (data_dir or --data)\n");
    return 1;
  }
  if (!sv::CryptoInit()) {
    fprintf(stderr, "storage-standin: the DES provider of libcrypto cannot be loaded\n");
    return 1;
  }
  ctx->store.SetPolicy(&ctx->cfg.policy);
  if (ctx->store.Open(ctx->cfg.dataDir, &err) != 0) {
    fprintf(stderr, "storage-standin: %s\n", err.c_str());
    return 1;
  }
  for (sv::NodeConf& n : ctx->cfg.nodes) {
    if (n.password.empty()) {
      fprintf(stderr, "storage-standin: node %s has no password in the password file; not added\n", n.name.c_str());
      continue;
    }
    sv::Op keys;
    std::vector<unsigned char> pw(n.password.begin(), n.password.end());
    sv::Upper7(&pw);
    unsigned char kd[32], ka[32];
    if (sv::DeriveKey(sv::Cipher::DES56, pw.data(), pw.size(), kd) != 0 ||
        sv::DeriveKey(sv::Cipher::AES128, pw.data(), pw.size(), ka) != 0) {
      fprintf(stderr, "storage-standin: cannot derive the keys of node %s\n", n.name.c_str());
      return 1;
    }
    OPENSSL_cleanse(pw.data(), pw.size());
    OPENSSL_cleanse(&n.password[0], n.password.size());
    n.password.clear();
    std::vector<unsigned char> des(kd, kd + 8), aes(ka, ka + 16);
    if (n.isAdmin) ctx->store.SeedAdmin(n.name, des, aes, n.authority);
    else ctx->store.SeedNode(n.name, des, aes, n.locked, n.expired);
    OPENSSL_cleanse(kd, sizeof kd);
    OPENSSL_cleanse(ka, sizeof ka);
  }

  // Schedules, their associations and proxy grants of the configuration (kept when they
  // exist already).
  for (const std::string& text : ctx->cfg.schedules) {
    sv::AdmCommand cmd;
    std::string why;
    sv::Op op;
    op.kind = sv::Op::DefSchedule;
    if (sv::ParseAdmCmd("DEFINE SCHEDULE " + text, &cmd, &why) != 0 ||
        sv::ScheduleFromCommand(cmd, sv::ServerTime(), &op.sched, &why) != 0) {
      fprintf(stderr, "storage-standin: schedule %s: %s\n", text.c_str(), why.c_str());
      return 1;
    }
    int rc = ctx->store.Commit("", {op});
    if (rc != 0 && rc != 19) return 1;
  }
  for (const auto& [sched, nodes] : ctx->cfg.associations) {
    sv::Op op;
    op.kind = sv::Op::DefAssoc;
    op.name = sched;
    op.names = nodes;
    if (ctx->store.Commit("", {op}) != 0) {
      fprintf(stderr, "storage-standin: association of %s names an unknown schedule or node\n", sched.c_str());
      return 1;
    }
  }
  for (const sv::Config::BackupSetConf& b : ctx->cfg.backupSets) {
    sv::Op op;
    op.kind = sv::Op::GenSet;
    op.set.node = b.node;
    op.set.name = b.name;
    op.set.fsNames = b.fsNames;
    int rc = ctx->store.Commit("", {op});
    if (rc == 2) fprintf(stderr, "storage-standin: backup set %s: node or file spaces not stored yet\n", b.name.c_str());
    else if (rc != 0 && rc != 19) return 1;
  }
  for (const auto& [target, agent] : ctx->cfg.proxies) {
    sv::Op op;
    op.kind = sv::Op::GrantProxy;
    op.name = target;
    op.name2 = agent;
    if (ctx->store.Commit("", {op}) != 0) {
      fprintf(stderr, "storage-standin: proxy grant names an unknown node\n");
      return 1;
    }
  }

  // The clock starts where the configuration puts it; expiry runs for that date, and the
  // space that an earlier run freed but did not give back is reclaimed.
  sv::SetClockOffset(ctx->cfg.clockOffsetDays * 86400);
  if (!ctx->cfg.replica) {  // a replica changes nothing
    ctx->ExpireInventory();
    ctx->guard.Reclaim(&ctx->store);
  }

  uint16_t serverPort = 0;
  int ls = ListenLoopback(ctx->cfg.port, 64, &serverPort);
  if (ls < 0) {
    fprintf(stderr, "storage-standin: cannot listen on port %u: %s\n", ctx->cfg.port, strerror(errno));
    return 1;
  }
  ctx->serverPort = serverPort;
  if (!ctx->cfg.verbLog.empty()) {
    int vfd = open(ctx->cfg.verbLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    ctx->verbLog = vfd >= 0 ? fdopen(vfd, "a") : nullptr;
    if (!ctx->verbLog) {
      fprintf(stderr, "storage-standin: cannot open the verb log %s\n", ctx->cfg.verbLog.c_str());
      return 1;
    }
  }
  // The storage agents listen beside the server, on loopback ports of their own: TCP and,
  // with shm_port, the control connections of shared-memory sessions.
  std::vector<std::pair<int, int>> agentSockets;
  for (const sv::AgentConf& a : ctx->cfg.agents) {
    auto st = std::make_unique<sv::AgentState>();
    st->conf = a;
    int as = ListenLoopback(a.port, 16, &st->port);
    if (as < 0) {
      fprintf(stderr, "storage-standin: agent %s cannot listen on port %u: %s\n", a.name.c_str(), a.port, strerror(errno));
      return 1;
    }
    int ss = -1;
    if (a.shm && (ss = ListenLoopback(a.shmPort, 16, &st->shmPort)) < 0) {
      fprintf(stderr, "storage-standin: agent %s cannot listen on shm_port %u: %s\n", a.name.c_str(), a.shmPort,
              strerror(errno));
      return 1;
    }
    agentSockets.emplace_back(as, ss);
    ctx->agents.push_back(std::move(st));
  }
  gCtx = owner.release();
  ctx->StartScheduler();
  for (size_t i = 0; i < ctx->agents.size(); i++) {
    sv::AgentState* a = ctx->agents[i].get();
    if (a->conf.shm) printf("AGENT %s PORT %u SHMPORT %u\n", a->conf.name.c_str(), a->port, a->shmPort);
    else printf("AGENT %s PORT %u\n", a->conf.name.c_str(), a->port);
    ServeAgent(ctx, a, agentSockets[i].first, false);
    if (agentSockets[i].second >= 0) ServeAgent(ctx, a, agentSockets[i].second, true);
  }
  printf("PORT %u\n", serverPort);
  fflush(stdout);
  fprintf(stderr, "storage-standin: %s listening on 127.0.0.1:%u\n", ctx->cfg.serverName.c_str(), serverPort);

  for (;;) {
    int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
      fprintf(stderr, "storage-standin: accept failed: %s\n", strerror(errno));
      _exit(1);  // session threads may still run
    }
    if (ctx->LiveSessions() >= ctx->cfg.maxSessions) {
      fprintf(stderr, "storage-standin: %zu sessions already; connection refused\n", ctx->LiveSessions());
      close(fd);
      continue;
    }
    ctx->StartSession(fd, "");
  }
}
