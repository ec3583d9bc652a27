// The LAN-free relay over a client connection of the test's own.  Its byte counters with
// no destination opened: a verb whose send fails is not counted as sent, while a verb the
// relay handles itself still is.  Its sign-on with a storage agent played by the test on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/com/comm.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cumisc.h"
#include "common/ut/testflag.h"
#include "common/vs/server/vscu.h"
#include "common/vs/server/vslanfree.h"
#include "tests/common/test_wait.h"
#include "tests/common/vs/vstest_util.h"
#include "tests/common/vs/vsthrmgr_util.h"

namespace lfcount {

using vstest::FakeComm;
using vstest::verb;

struct CountCase {
  const char* name;
  std::vector<std::vector<unsigned char>> verbs;  // the client's, in turn
  uint64_t sentToServer, dataToServer, dataFromClient;
};

std::vector<unsigned char> body(size_t n) { return std::vector<unsigned char>(n, 0); }

const std::vector<unsigned char> kGetStats = verb(VB_GetStats, body(CU_GETSTATS_LEN - VB_EXT_HDR_LEN));
const std::vector<unsigned char> kData = verb(VB_Data, std::vector<unsigned char>(64, 'd'));
const std::vector<unsigned char> kExtData = verb(VB_ExtData, std::vector<unsigned char>(100, 'e'));
const std::vector<unsigned char> kBegin = verb(VB_BeginTxn, {});
const std::vector<unsigned char> kPing = verb(VB_Ping, {});
const std::vector<unsigned char> kEnd = verb(VB_EndTxn, body(2));

const CountCase kCases[] = {
    // GetStats is answered by the relay: handled, so counted; the data verb's send fails.
    {"AnsweredVerbCountsFailedDataDoesNot", {kGetStats, kData}, CU_GETSTATS_LEN, 0, 68},
    {"FailedExtendedData", {kExtData}, 0, 0, 112},
    // The BeginTxn is kept back (handled); the Ping's send and its retry fail.
    {"KeptBeginCountsFailedPingDoesNot", {kBegin, kPing}, 4, 0, 0},
    {"FailedEndTxn", {kEnd}, 0, 0, 0},
};

class RelayCounters : public ::testing::TestWithParam<CountCase> {};

TEST_P(RelayCounters, AFailedSendIsNotCounted) {
  const CountCase& c = GetParam();
  FakeComm f(true, 8);
  uint64_t received = 0;
  for (const auto& v : c.verbs) {
    ASSERT_NE(f.queueVerb(v), nullptr);
    received += v.size();
  }
  ZccVirtualServerSession s(f.comm, 0);
  s.sessInit();
  s.sessSetOpenState();
  {
    ZccVsLanFreeProtocol relay;
    EXPECT_NE(relay.ExecuteProtocol(&s), 0) << "a send with no destination fails";
    EXPECT_EQ(relay.counter(lfRecvFromClient), received);
    EXPECT_EQ(relay.counter(lfDataRecvFromClient), c.dataFromClient);
    EXPECT_EQ(relay.counter(lfSentToServer), c.sentToServer);
    EXPECT_EQ(relay.counter(lfDataSentToServer), c.dataToServer);
    EXPECT_EQ(relay.counter(lfSentToAgent), 0u);
    EXPECT_EQ(relay.counter(lfDataSentToAgent), 0u);
    EXPECT_TRUE(relay.WaitForListenThreads());
  }
  f.giveBackWritten();
}

// As the session thread runs it: the relay, then the client's session is closed.
TEST(RelaySessionThread, TheRelayClosesTheClientSession) {
  FakeComm f(true, 8);
  ASSERT_NE(f.queueVerb(kPing), nullptr);
  ZccVirtualServerSession s(f.comm, 0);
  s.sessInit();
  s.sessSetOpenState();
  // On a thread of its own, as a session thread: the relay marks its thread as not to
  // be signalled.
  std::thread t([&] { (void)vsRunLanFreeRelay(&s); });
  t.join();
  EXPECT_EQ(f.closes, 1);
  EXPECT_EQ(s.sessGetState(), sInit);
  f.giveBackWritten();
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayCounters, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

}  // namespace lfcount

namespace lfcount {

// A peer on 127.0.0.1 (a port the system picks): each connection in turn gets its
// script at once; what comes back is kept until the peer is closed.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::vector<std::vector<unsigned char>> scripts) : scripts_(std::move(scripts)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t al = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &al) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackPeer() { close(); }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;
  void close() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  uint16_t port() const { return port_; }
  // The codes of the verbs the relay sent on connection i so far.
  std::vector<unsigned> codes(size_t i) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<unsigned> out;
    if (i >= got_.size()) return out;
    const std::vector<unsigned char>& b = got_[i];
    for (size_t at = 0; at + VB_SHORT_HDR_LEN <= b.size();) {
      const unsigned char* v = b.data() + at;
      if (v[2] == VB_EXT_MARK && at + VB_EXT_HDR_LEN > b.size()) break;
      const unsigned len = GetVerbLen(v);
      if (len < GetVerbHdrLen(v)) break;
      out.push_back(GetVerbCode(v));
      at += len;
    }
    return out;
  }

 private:
  void run() {
    for (const auto& script : scripts_) {
      int c = -1;
      while (!quit_ && c < 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) c = accept(fd_, nullptr, nullptr);
      }
      if (c < 0) return;
      {
        std::lock_guard<std::mutex> g(lock_);
        got_.emplace_back();
      }
      (void)!send(c, script.data(), script.size(), MSG_NOSIGNAL);
      unsigned char buf[4096];
      while (!quit_) {
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t r = recv(c, buf, sizeof buf, 0);
        if (r <= 0) break;
        std::lock_guard<std::mutex> g(lock_);
        got_.back().insert(got_.back().end(), buf, buf + r);
      }
      ::close(c);
    }
  }

  std::vector<std::vector<unsigned char>> scripts_;
  std::vector<std::vector<unsigned char>> got_;
  std::mutex lock_;
  std::atomic<bool> quit_{false};
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

std::vector<unsigned char> shortVerb(unsigned code, unsigned len, std::vector<std::pair<unsigned, unsigned char>> sets = {}) {
  std::vector<unsigned char> v(len, 0);
  SetVerbHdr(v.data(), code, len);
  for (auto [at, value] : sets) v[at] = value;
  return v;
}

std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr uint8_t kCodeSet = 21;

// The agent's configuration answer naming the server at 127.0.0.1 port.
std::vector<unsigned char> queryConfigResp(uint16_t port) {
  std::vector<unsigned char> v(VS_QUERYCONFIGRESP_FIXED, 0);
  unsigned used = 0;
  for (auto [at, text] : {std::pair<unsigned, std::string>{13, "127.0.0.1"}, {17, std::to_string(port)}}) {
    char in[32], out[64];
    snprintf(in, sizeof in, "%s", text.c_str());
    unsigned long n = 0;
    cuInsertVerb(11, NOENCODE, in, out, &n, 0, 0, kCodeSet);
    v.insert(v.end(), out, out + n);
    SetVchar(v.data() + at, used, static_cast<unsigned>(n));
    used += static_cast<unsigned>(n);
  }
  SetVerbHdrExt(v.data(), VB_QueryConfigResp, static_cast<unsigned>(v.size()));
  return v;
}

// The client's settings: its own server at serverPort, its storage agent at agentPort.
std::vector<unsigned char> clientInfoResp(uint16_t serverPort, uint16_t agentPort) {
  lanFreeOptions o{};
  o.tcpPort = serverPort;
  snprintf(o.tcpServerAddress, sizeof o.tcpServerAddress, "127.0.0.1");
  o.commMethod = o.lanFreeCommMethod = COMM_TCPIP;
  o.lanFreeTcpPort = agentPort;
  snprintf(o.lanFreeTcpServerAddress, sizeof o.lanFreeTcpServerAddress, "127.0.0.1");
  const std::string verifier = "secret1";
  std::vector<unsigned char> v(VS_GETCLIENTINFORESP_FIXED + verifier.size() + sizeof o, 0);
  memcpy(v.data() + VS_GETCLIENTINFORESP_FIXED, verifier.data(), verifier.size());
  memcpy(v.data() + VS_GETCLIENTINFORESP_FIXED + verifier.size(), &o, sizeof o);
  SetVchar(v.data() + 13, 0, static_cast<unsigned>(verifier.size()));
  SetVchar(v.data() + 17, static_cast<unsigned>(verifier.size()), sizeof o);
  SetVerbHdrExt(v.data(), VB_GetClientInfoResp, static_cast<unsigned>(v.size()));
  return v;
}

// An agent that signs the relay on and signs off at once: its listen thread ends before
// the relay may look at it, and the relay still counts it as started (the transaction
// goes to the agent, without a wait for a thread that would never report).
TEST(RelayLogon, AnAgentThatSignsOffAtOnceStillTakesTheTransaction) {
  const auto identifyResp = shortVerb(VB_IdentifyResp, VS_IDENTIFYRESP_FIXED, {{4, 102}, {5, kCodeSet}});
  const auto eResp = shortVerb(VB_SignOnEResp, 25, {{24, 25}});
  const auto signOnResp = shortVerb(VB_SignOnResp, VS_SIGNONRESP_FIXED);
  const auto authResult = shortVerb(VB_AuthResultEx, VS_AUTHRESULTEX_LEN, {{18, 1}, {19, 1}});
  LoopbackPeer server(std::vector<std::vector<unsigned char>>(1));  // one connection, no answers
  ASSERT_NE(server.port(), 0);
  LoopbackPeer agent({cat({identifyResp, queryConfigResp(server.port())}),
                      cat({identifyResp, eResp, signOnResp, authResult,
                           shortVerb(VB_SignOffEnhanced, VS_SIGNOFFENH_LEN)})});
  ASSERT_NE(agent.port(), 0);
  FakeComm f(true, 16);
  for (const auto& v : {verb(VB_Identify, {}), clientInfoResp(server.port(), agent.port()), kBegin,
                        verb(VB_ObjRtrv, body(16))})
    ASSERT_NE(f.queueVerb(v), nullptr);
  ZccVirtualServerSession s(f.comm, 0);
  s.sessInit();
  s.sessSetOpenState();
  auto has = [](const std::vector<unsigned>& codes, unsigned code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  {
    ZccVsLanFreeProtocol relay;
    std::thread loop([&] { relay.ExecuteProtocol(&s); });
    // The retrieval reaches one of the two: the agent when its sign-on counted.
    EXPECT_TRUE(testWaitFor([&] { return has(agent.codes(1), VB_ObjRtrv) || has(server.codes(0), VB_ObjRtrv); }));
    EXPECT_TRUE(has(agent.codes(1), VB_ObjRtrv)) << "the retrieval went to the server";
    EXPECT_TRUE(has(agent.codes(1), VB_BeginTxn));
    EXPECT_FALSE(has(server.codes(0), VB_BeginTxn));
    server.close();
    agent.close();
    loop.join();
    EXPECT_TRUE(relay.WaitForListenThreads());
  }
  f.giveBackWritten();
}


// The server the storage agent names is the one the relay connects to, even where the
// client's own options name another port.
TEST(RelayLogon, TheServerTheAgentNamesIsTheOneConnectedTo) {
  const auto identifyResp = shortVerb(VB_IdentifyResp, VS_IDENTIFYRESP_FIXED, {{4, 102}, {5, kCodeSet}});
  LoopbackPeer server(std::vector<std::vector<unsigned char>>(1));  // one connection, no answers
  ASSERT_NE(server.port(), 0);
  LoopbackPeer agent({cat({identifyResp, queryConfigResp(server.port())})});
  ASSERT_NE(agent.port(), 0);
  FakeComm f(true, 16);
  const uint16_t otherPort = static_cast<uint16_t>(server.port() == 1 ? 2 : 1);
  for (const auto& v : {verb(VB_Identify, {}), clientInfoResp(otherPort, agent.port())})
    ASSERT_NE(f.queueVerb(v), nullptr);
  ZccVirtualServerSession s(f.comm, 0);
  s.sessInit();
  s.sessSetOpenState();
  {
    ZccVsLanFreeProtocol relay;
    std::thread loop([&] { relay.ExecuteProtocol(&s); });
    const auto codes = [&] { return server.codes(0); };
    EXPECT_TRUE(testWaitFor([&] {
      const auto c = codes();
      return std::find(c.begin(), c.end(), VB_Identify) != c.end();
    })) << "the client's Identify reached the agent's server";
    server.close();
    agent.close();
    loop.join();
    EXPECT_TRUE(relay.WaitForListenThreads());
  }
  f.giveBackWritten();
}
}  // namespace lfcount

namespace lfcount {

// A client receive that waits, once the client's verbs are all taken, until the test lets
// the relay loop end (the connection then fails as a gone client's does).
std::atomic<bool> gLetClientGo{false};
int waitingRecv(Comm_p* c, unsigned char** b) {
  if (FakeComm::current->toReceive.empty()) {
    while (!gLetClientGo.load()) usleep(1000);
    return -72;
  }
  return vstest::fake::fRecv(c, b);
}

// The server never answers: at the relay's end its listen thread still runs (no wait for
// it with CLOSETIMEOUTLFTHREADS 0), so its session is marked closing before its connection
// is shut: what that thread gives back later no longer goes to the client's pool.
TEST(RelayEnd, AServerListenThreadStillRunningFindsItsSessionClosing) {
  const auto identifyResp = shortVerb(VB_IdentifyResp, VS_IDENTIFYRESP_FIXED, {{4, 102}, {5, kCodeSet}});
  LoopbackPeer server(std::vector<std::vector<unsigned char>>(1));  // one connection, no answers
  ASSERT_NE(server.port(), 0);
  LoopbackPeer agent({cat({identifyResp, queryConfigResp(server.port())})});
  ASSERT_NE(agent.port(), 0);
  FakeComm f(true, 16);
  f.comm->commRecvBuff = waitingRecv;
  gLetClientGo = false;
  for (const auto& v : {verb(VB_Identify, {}), clientInfoResp(server.port(), agent.port())})
    ASSERT_NE(f.queueVerb(v), nullptr);
  ZccVirtualServerSession s(f.comm, 0);
  s.sessInit();
  s.sessSetOpenState();
  const auto saved = TEST_CLOSETIMEOUTLFTHREADS;
  TEST_CLOSETIMEOUTLFTHREADS.on = 1;
  TEST_CLOSETIMEOUTLFTHREADS.value = 0;
  {
    ZccVsLanFreeProtocol relay;
    std::thread loop([&] { relay.ExecuteProtocol(&s); });
    EXPECT_TRUE(testWaitFor([&] { return relay.serverListening.load() == 1; })) << "the server listen thread runs";
    gLetClientGo = true;
    loop.join();
    ZccVirtualServerSession* srv = relay.sessionTo(ProxyDestServer);
    ASSERT_NE(srv, nullptr);
    EXPECT_EQ(srv->sessIsClosing(), 1);
    EXPECT_TRUE(relay.WaitForListenThreads());
  }
  TEST_CLOSETIMEOUTLFTHREADS = saved;
  server.close();
  agent.close();
  f.giveBackWritten();
}

}  // namespace lfcount

namespace lfcount {

// With the process's thread manager on the anchor, the listen threads are its named
// threads: the server's runs under its name while the relay waits for the client, and it
// has ended once the relay is gone.
const std::string kServerListenName = "VS LanFreeProtocol ListenOnServerInbound";

TEST(RelayEnd, TheListenThreadsAreTheThreadManagersNamedThreads) {
  vstest::ScopedThreadMgr threads;
  ASSERT_NE(threads.mgr(), nullptr);
  const auto identifyResp = shortVerb(VB_IdentifyResp, VS_IDENTIFYRESP_FIXED, {{4, 102}, {5, kCodeSet}});
  LoopbackPeer server(std::vector<std::vector<unsigned char>>(1));
  ASSERT_NE(server.port(), 0);
  LoopbackPeer agent({cat({identifyResp, queryConfigResp(server.port())})});
  ASSERT_NE(agent.port(), 0);
  FakeComm f(true, 16);
  f.comm->commRecvBuff = waitingRecv;
  gLetClientGo = false;
  for (const auto& v : {verb(VB_Identify, {}), clientInfoResp(server.port(), agent.port())})
    ASSERT_NE(f.queueVerb(v), nullptr);
  ZccVirtualServerSession s(f.comm, 0);
  s.sessInit();
  s.sessSetOpenState();
  const auto saved = TEST_CLOSETIMEOUTLFTHREADS;
  TEST_CLOSETIMEOUTLFTHREADS.on = 1;
  TEST_CLOSETIMEOUTLFTHREADS.value = 0;
  {
    ZccVsLanFreeProtocol relay;
    std::thread loop([&] { relay.ExecuteProtocol(&s); });
    EXPECT_TRUE(testWaitFor([&] { return relay.serverListening.load() == 1; }));
    // The manager keeps the first 32 characters of a name.
    EXPECT_EQ(threads.count(kServerListenName.substr(0, THRD_NAME_MAX)), 1u);
    gLetClientGo = true;
    loop.join();
    EXPECT_TRUE(relay.WaitForListenThreads());
  }
  EXPECT_TRUE(testWaitFor([&] { return threads.count(kServerListenName.substr(0, THRD_NAME_MAX)) == 0; }));
  TEST_CLOSETIMEOUTLFTHREADS = saved;
  server.close();
  agent.close();
  f.giveBackWritten();
}

}  // namespace lfcount
