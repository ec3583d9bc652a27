// storage-standin: a small storage server that speaks the verb protocol on a loopback port.
//   storage-standin --config FILE [--data DIR] [--port N]
// It prints "PORT <n>" on standard output once it listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <openssl/crypto.h>

#include "peers/server/svsession.h"

namespace {

// The server's state lives for the whole process: session threads are detached.
sv::ServerCtx* gCtx = nullptr;

int Usage() {
  fprintf(stderr, "usage: storage-standin --config FILE [--data DIR] [--port N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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

  gCtx = new sv::ServerCtx;
  sv::ServerCtx* ctx = gCtx;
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
    sv::Op keys{};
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
    ctx->store.SeedNode(n.name, std::vector<unsigned char>(kd, kd + 8), std::vector<unsigned char>(ka, ka + 16),
                        n.locked, n.expired);
    OPENSSL_cleanse(kd, sizeof kd);
    OPENSSL_cleanse(ka, sizeof ka);
  }

  // The clock starts where the configuration puts it; expiry runs for that date, and the
  // space that an earlier run freed but did not give back is reclaimed.
  sv::SetClockOffset(ctx->cfg.clockOffsetDays * 86400);
  ctx->ExpireInventory();

  int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  addr.sin_port = htons(ctx->cfg.port);
  socklen_t alen = sizeof addr;
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 64) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) {
    fprintf(stderr, "storage-standin: cannot listen on port %u: %s\n", ctx->cfg.port, strerror(errno));
    return 1;
  }
  printf("PORT %u\n", ntohs(addr.sin_port));
  fflush(stdout);
  fprintf(stderr, "storage-standin: %s listening on 127.0.0.1:%u\n", ctx->cfg.serverName.c_str(), ntohs(addr.sin_port));

  unsigned next = 0;
  static std::atomic<unsigned> live{0};
  for (;;) {
    int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
      fprintf(stderr, "storage-standin: accept failed: %s\n", strerror(errno));
      return 1;
    }
    timeval tv{};
    tv.tv_sec = ctx->cfg.idleTimeout;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (live.load() >= ctx->cfg.maxSessions) {
      fprintf(stderr, "storage-standin: %u sessions already; connection refused\n", live.load());
      close(fd);
      continue;
    }
    unsigned id = ++next;
    live++;
    std::thread([ctx, fd, id] {
      {
        sv::Session s(ctx, fd, id);
        s.Run();
      }
      live--;
    }).detach();
  }
}
