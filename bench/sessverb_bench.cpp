// A session sends 1 MiB ExtData verbs under CRC mode 2 over loopback TCP to an echo
// peer and receives each back through sessRecvVerb with its CRC checked, against
// the same bytes written and read back over a plain loopback socket; and Ping-sized
// round trips per second through the session.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/zorbench.h"
#include "common/com/comm.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/opt/optstore.h"

namespace {

constexpr unsigned kVerbLen = VB_MAX_LEN_LARGE;  // 1 MiB ExtData

// Echoes every byte of one connection back; connections are accepted through the
// TCP method's listener.
class EchoPeer {
 public:
  EchoPeer() {
    // A port nobody holds now, for the listener.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    close(fd);
    pool_ = ZORPCREATE(8);
    listener_ = commNewCommMethod(pool_);
    if (listener_ == nullptr || commLoad(listener_, COMM_TCPIP) != 0) std::abort();
    tcpCommInfo_t t;
    TcpLoadOptions(&t, nullptr, nullptr, 0);
    t.clientPort = port_;
    TcpLoadCommObjOptions(listener_, &t);
    if (commInitInbound(listener_, 0) != 0) std::abort();
  }
  // Serves the next connection on a thread of its own.
  void serveOne() {
    std::thread([this] {
      int pool = ZORPCREATE(8);
      Comm_p* conn = commNewCommMethod(pool);
      if (conn == nullptr || commLoad(conn, COMM_TCPIP) != 0) std::abort();
      Comm_p* target = conn;
      if (commAcceptInbound(listener_, &target, 0, 0, 0) != 0) std::abort();
      int fd = target->tcp.sock4;
      std::vector<unsigned char> b(1 << 20);
      for (ssize_t k; (k = read(fd, b.data(), b.size())) > 0;) {
        for (ssize_t off = 0; off < k;) {
          ssize_t w = write(fd, b.data() + off, static_cast<size_t>(k - off));
          if (w <= 0) break;
          off += w;
        }
      }
      target->abortFlag = 1;
      commClose(target);
      ZORPDESTROY(pool);
    }).detach();
  }
  int port() const { return port_; }

 private:
  int port_ = 0;
  int pool_ = -1;
  Comm_p* listener_ = nullptr;
};

EchoPeer* gPeer = nullptr;
clientOptions* gOpts = nullptr;  // the option defaults

SessionObject* openSession(unsigned char crcMode, clientOptions* opts = gOpts) {
  gPeer->serveOne();
  SessionObject* s = new SessionObject(opts, 0);
  s->sessFillSCBstartUp("127.0.0.1", gPeer->port(), "NODE", 1, 1, "EN_US", "");
  unsigned char map[16] = {};
  map[2] = 0x01;  // bit 23: CRC verbs
  s->sessCopyFuncMap(map);
  s->sessSetUint8(SESS_ATTR_CRC_MODE, crcMode);
  if (s->sessInit() != 0 || s->sessOpen() != 0) std::abort();
  return s;
}

void runExtData(benchmark::State& state, clientOptions* opts, unsigned char crcMode) {
  SessionObject* s = openSession(crcMode, opts);
  for (auto _ : state) {
    unsigned char* b = s->sessGetBufferP();
    SetVerbHdr(b, VB_ExtData, kVerbLen);
    b[kVerbLen - 1] = static_cast<unsigned char>(state.iterations());
    if (s->sessSendVerb(b) != 0) std::abort();
    unsigned char* v = nullptr;
    if (s->sessRecvVerb(&v) != 0 || GetVerbLen(v) != kVerbLen) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVerbLen);
  s->sessSetUint8(SESS_ATTR_BROKEN, 1);
  SessionObject::release(s);
}

void BM_SessionExtDataCrc2(benchmark::State& state) { runExtData(state, gOpts, 2); }
// Without CRC verbs: what the session costs beside its socket settings, apart from
// the two CRC passes (send and check) of mode 2.
void BM_SessionExtDataNoCrc(benchmark::State& state) { runExtData(state, gOpts, 0); }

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

// The same bytes (CRC verb and verb) over a plain socket, in one write; or, with
// sessionSettings, with what the session's option defaults give its own socket
// (TCPWINDOWSIZE 63 KB send and receive buffers, TCPNODELAY), also in one write as the
// TCP method sends them; with sliced, the CRC verb alone and then the verb in
// TCPBUFFSIZE slices.
void plainSocket(benchmark::State& state, bool sessionSettings, bool sliced = false) {
  const size_t slice = 32768;
  gPeer->serveOne();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (sessionSettings) {
    int window = 64512, on = 1;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &window, sizeof window);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(gPeer->port()));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  std::vector<unsigned char> out(kVerbLen + VB_CRC_LEN), in(out.size());
  for (auto _ : state) {
    if (sliced) {
      if (!writeAll(fd, out.data(), VB_CRC_LEN)) std::abort();
      for (size_t off = VB_CRC_LEN; off < out.size(); off += slice)
        if (!writeAll(fd, out.data() + off, std::min(slice, out.size() - off))) std::abort();
    } else if (!writeAll(fd, out.data(), out.size())) {
      std::abort();
    }
    if (!readAll(fd, in.data(), in.size())) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVerbLen);
  close(fd);
}

void BM_PlainSocketSameBytes(benchmark::State& state) { plainSocket(state, false); }
void BM_PlainSocketSessionSettings(benchmark::State& state) { plainSocket(state, true); }
void BM_PlainSocketSessionSettingsSliced(benchmark::State& state) { plainSocket(state, true, true); }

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
  s->sessSetUint8(SESS_ATTR_BROKEN, 1);
  SessionObject::release(s);
}

BENCHMARK(BM_SessionExtDataCrc2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionExtDataNoCrc)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSocketSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSocketSessionSettings)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSocketSessionSettingsSliced)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPingRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int zorBenchSetUp() {
  if (sessGlobalInit() != 0) return 1;
  gOpts = new clientOptions();
  gPeer = new EchoPeer();
  return 0;
}

void zorBenchTearDown() {}
