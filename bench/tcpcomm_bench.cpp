// Throughput of the TCP communication method over loopback: commWrite and commFlush of
// 1 MiB verbs on one thread, commRead of the same verbs on another, against a plain
// send/recv copy of the same sizes over two loopback sockets.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "common/com/comm.h"
#include "common/com/comminfo.h"
#include "common/com/wire/sharedvals.h"
#include "common/mem/mempool.h"
#include "common/ut/base/byteorder.h"

namespace {

constexpr unsigned kVerb = 1u << 20;
constexpr int kVerbs = 64;  // per iteration

// A 1 MiB verb with an extended header.
std::vector<unsigned char> makeVerb() {
  std::vector<unsigned char> v(kVerb);
  for (unsigned i = 0; i < kVerb; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
  v[0] = v[1] = 0;
  v[2] = VB_EXT_MARK;
  v[3] = VB_MAGIC;
  SetFour(&v[4], 0x1B00);
  SetFour(&v[8], kVerb);
  return v;
}

Comm_p* newComm(int pool) {
  Comm_p* c = commNewCommMethod(pool);
  if (c) commLoad(c, COMM_TCPIP);
  return c;
}

int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

void BM_TcpMethod(benchmark::State& state) {
  int pool = ZORPCREATE(16);
  Comm_p* listener = newComm(pool);
  tcpCommInfo_t t;
  TcpLoadOptions(&t, nullptr, nullptr, 0);
  t.clientPort = freeLoopbackPort();
  t.buffSize = 32768;
  TcpLoadCommObjOptions(listener, &t);
  if (commInitInbound(listener, 0) != 0) {
    state.SkipWithError("no listener");
    return;
  }
  char portText[32] = {};
  commGetValue(listener, TCP_PORT_STRING, portText);
  Comm_p* client = newComm(pool);
  tcpCommInfo_t ct;
  TcpLoadOptions(&ct, nullptr, "127.0.0.1", atoi(portText));
  ct.buffSize = 32768;
  TcpLoadCommObjOptions(client, &ct);
  Comm_p* conn = newComm(pool);
  std::thread opener([&] { commOpen(client); });
  Comm_p* target = conn;
  int rc = commAcceptInbound(listener, &target, 0, 10, 0);
  opener.join();
  if (rc != 0) {
    state.SkipWithError("no connection");
    return;
  }
  std::vector<unsigned char> verb = makeVerb();
  std::vector<unsigned char> in(kVerb);
  for (auto _ : state) {
    std::thread writer([&] {
      for (int i = 0; i < kVerbs; ++i) {
        commWrite(client, verb.data(), kVerb);
        commFlush(client, nullptr, 0);
      }
    });
    for (int i = 0; i < kVerbs; ++i) commRead(conn, in.data(), kVerb);
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVerbs * kVerb);
  commClose(client);
  commClose(conn);
  commTerminateInbound(listener);
  ZORPDESTROY(pool);
}
BENCHMARK(BM_TcpMethod)->Unit(benchmark::kMillisecond)->UseRealTime();

bool sendAll(int fd, const unsigned char* p, size_t n) {
  while (n) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool recvAll(int fd, unsigned char* p, size_t n) {
  while (n) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The baseline: the same verbs with send and recv on plain loopback sockets.
void BM_PlainSocketCopy(benchmark::State& state) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  listen(lfd, 1);
  int cfd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(cfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  int sfd = accept(lfd, nullptr, nullptr);
  std::vector<unsigned char> verb = makeVerb();
  std::vector<unsigned char> in(kVerb);
  for (auto _ : state) {
    std::thread writer([&] {
      for (int i = 0; i < kVerbs; ++i) sendAll(cfd, verb.data(), kVerb);
    });
    for (int i = 0; i < kVerbs; ++i) recvAll(sfd, in.data(), kVerb);
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVerbs * kVerb);
  close(cfd);
  close(sfd);
  close(lfd);
}
BENCHMARK(BM_PlainSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
