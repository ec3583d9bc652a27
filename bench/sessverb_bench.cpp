// A session sends 1 MiB ExtData verbs under CRC mode 2 over loopback TCP to an echo
// peer and receives each back through sessRecvVerb with its CRC checked, against
// the same bytes written and read back over a plain loopback socket; and Ping-sized
// round trips per second through the session.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/zorbench.h"
#include "common/com/comm.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/cu/cuverb.h"
#include "common/opt/optstore.h"

namespace {

constexpr unsigned kVerbLen = VB_MAX_LEN_LARGE;  // 1 MiB ExtData

// Echoes every byte of one connection back.
class EchoPeer {
 public:
  EchoPeer() {
    lfd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd_, 4) != 0) std::abort();
    socklen_t n = sizeof a;
    getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  // Serves the next connection on a thread of its own.
  void serveOne() {
    std::thread([this] {
      int fd = accept(lfd_, nullptr, nullptr);
      std::vector<unsigned char> b(1 << 20);
      for (ssize_t k; (k = read(fd, b.data(), b.size())) > 0;) {
        for (ssize_t off = 0; off < k;) {
          ssize_t w = write(fd, b.data() + off, static_cast<size_t>(k - off));
          if (w <= 0) break;
          off += w;
        }
      }
      close(fd);
    }).detach();
  }
  int port() const { return port_; }

 private:
  int lfd_ = -1, port_ = 0;
};

EchoPeer* gPeer = nullptr;
clientOptions* gOpts = nullptr;

SessionObject* openSession(unsigned char crcMode) {
  gPeer->serveOne();
  SessionObject* s = new SessionObject(gOpts, 0);
  s->sessFillSCBstartUp("127.0.0.1", gPeer->port(), "NODE", 1, 1, "EN_US", "");
  unsigned char map[16] = {};
  map[2] = 0x01;  // bit 23: CRC verbs
  s->sessCopyFuncMap(map);
  s->sessSetUint8(64, crcMode);
  if (s->sessInit() != 0 || s->sessOpen() != 0) std::abort();
  return s;
}

void BM_SessionExtDataCrc2(benchmark::State& state) {
  SessionObject* s = openSession(2);
  for (auto _ : state) {
    unsigned char* b = s->sessGetBufferP();
    SetVerbHdr(b, VB_ExtData, kVerbLen);
    b[kVerbLen - 1] = static_cast<unsigned char>(state.iterations());
    if (s->sessSendVerb(b) != 0) std::abort();
    unsigned char* v = nullptr;
    if (s->sessRecvVerb(&v) != 0 || GetVerbLen(v) != kVerbLen) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVerbLen);
  s->sessSetUint8(31, 1);
  SessionObject::release(s);
}

bool readAll(int fd, unsigned char* p, size_t n) {
  while (n) {
    ssize_t k = read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool writeAll(int fd, const unsigned char* p, size_t n) {
  while (n) {
    ssize_t k = write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The same bytes (CRC verb and verb) over a plain socket.
void BM_PlainSocketSameBytes(benchmark::State& state) {
  gPeer->serveOne();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(gPeer->port()));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  std::vector<unsigned char> out(kVerbLen + VB_CRC_LEN), in(out.size());
  for (auto _ : state) {
    if (!writeAll(fd, out.data(), out.size()) || !readAll(fd, in.data(), in.size())) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVerbLen);
  close(fd);
}

void BM_SessionPingRoundTrip(benchmark::State& state) {
  SessionObject* s = openSession(0);
  for (auto _ : state) {
    unsigned char* b = s->sessGetBufferP();
    SetVerbHdr(b, 0x18, 4);
    if (s->sessSendVerb(b) != 0) std::abort();
    unsigned char* v = nullptr;
    if (s->sessRecvVerb(&v) != 0) std::abort();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  s->sessSetUint8(31, 1);
  SessionObject::release(s);
}

BENCHMARK(BM_SessionExtDataCrc2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSocketSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPingRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int zorBenchSetUp() {
  if (sessGlobalInit() != 0) return 1;
  gOpts = new clientOptions();
  gPeer = new EchoPeer();
  return 0;
}

void zorBenchTearDown() {}
