// The session over the in-process queue method: a LAN-free session (mode 1) to a peer
// thread that listens under the session's mode name and hands every buffer back; the
// pool of 17 buffers with last-returned-first reuse, the receive through the method,
// CRC verbs and the CRC test hook on that path, a bad verb from the peer, the pool in
// one shared-memory segment.
#include <sys/shm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "comtest_util.h"
#include "common/com/comm.h"
#include "common/com/commglobal.h"
#include "common/com/kvtcomm.h"
#include "common/com/sessattr.h"
#include "common/cu/frame/cuverb.h"
#include "common/opt/optstore.h"
#include "common/ut/fifo.h"
#include "common/ut/testflag.h"
#include "common/vs/vserver.h"

namespace {

using comtest::CommObj;
using comtest::TestSess;

// The peer: listens under one mode name and, on a thread per connection, sends every
// buffer it receives back (after the test's change, when one is set).
class PeerServer : public ZccVirtualServer {
 public:
  static std::atomic<PeerServer*> current;
  static const char* listenName;
  static std::function<void(unsigned char*)> change;

  PeerServer() {
    listener_->commLoad(listener_.get(), COMM_KVTMEM);
    KvtLoadCommObjOptions(listener_.get(), nullptr);
    snprintf(listener_->info.kvt.listenerName, sizeof listener_->info.kvt.listenerName, "%s", listenName);
    commInitInbound(listener_.get(), 0);
  }
  ~PeerServer() override {
    if (stopper_.joinable()) stopper_.join();
    current = nullptr;
  }
  void start() {
    acceptor_ = std::thread([this] { acceptLoop(); });
    stopper_ = std::thread([this] {
      ccWaitForShutdown();
      commTerminateInbound(listener_.get());
      acceptor_.join();
      for (auto& t : sessions_) t.join();
      ccServerFinished();
    });
  }
  std::atomic<int> served{0};

 private:
  void acceptLoop() {
    for (;;) {
      auto conn = std::make_shared<CommObj>();
      conn->get()->commLoad(conn->get(), COMM_KVTMEM);
      Comm_p* target = conn->get();
      if (commAcceptInbound(listener_.get(), &target, 0, 0, 0) != 0) return;
      sessions_.emplace_back([this, conn] {
        Comm_p* c = conn->get();
        for (;;) {
          unsigned char* b = nullptr;
          if (commRecvBuff(c, &b) != 0) break;
          if (change) change(b);
          if (commWrite(c, b, 0) != 0) break;
          ++served;
        }
        commClose(c);
      });
    }
  }

  CommObj listener_;
  std::thread acceptor_, stopper_;
  std::vector<std::thread> sessions_;
};

std::atomic<PeerServer*> PeerServer::current{nullptr};
const char* PeerServer::listenName = "VS_LANFreeMode";
std::function<void(unsigned char*)> PeerServer::change;

ZccVirtualServer* startPeer() {
  PeerServer* s = new PeerServer;
  PeerServer::current = s;
  s->start();
  return s;
}

class SessInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    commInitGlobalFuncTable();
    PeerServer::listenName = "VS_LANFreeMode";
    PeerServer::change = nullptr;
    ZccVirtualServer::ccSetServerStarter(startPeer);
  }
  void TearDown() override {
    PeerServer::change = nullptr;
    TEST_CRC.on = 0;
    TEST_CRC.value = 0;
    commGlobalTerminate();
    ZccVirtualServer::ccSetServerStarter(nullptr);
    sessGlobalDestroy();
  }
  // A LAN-free session, initialised and opened.
  std::unique_ptr<TestSess> open() {
    auto s = std::make_unique<TestSess>(&opts_);
    s->sessSetUint8(SESS_ATTR_SESS_MODE, 1);
    EXPECT_EQ(s->sessInit(), 0);
    EXPECT_EQ(s->sessGetUint16(SESS_ATTR_COMM_METHOD), COMM_KVTMEM);
    EXPECT_EQ(s->sessOpen(), 0);
    return s;
  }
  int freeBuffers(TestSess& s) { return s.sessGetCommObj()->freeQueue->fifoQreturnNumEntries(); }
  // Sends a verb of code and length built in a session buffer; the buffer.
  unsigned char* send(TestSess& s, unsigned code, unsigned len, int* rc) {
    unsigned char* b = s.sessGetBufferP();
    if (b == nullptr) {
      *rc = -72;
      return nullptr;
    }
    memset(b, 0x5A, len);
    SetVerbHdr(b, code, len);
    *rc = s.sessSendVerb(b);
    return b;
  }
  clientOptions opts_;
};

TEST_F(SessInProcess, PoolBuffersTravelToThePeerAndBackWithoutACopy) {
  auto s = open();
  EXPECT_EQ(s->sessGetState(), sSignedOn);
  EXPECT_EQ(s->sessPoolMode(), 1);
  EXPECT_EQ(s->sessRecvThruMethod(), 1);
  EXPECT_STREQ(s->sessGetCommObj()->info.kvt.listenerName, "VS_LANFreeMode");
  ASSERT_EQ(freeBuffers(*s), 17);
  int rc = 0;
  unsigned char* b = send(*s, 0x1D, 300, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(freeBuffers(*s), 16) << "the sent buffer travels with the verb";
  unsigned char* v = nullptr;
  ASSERT_EQ(s->sessRecvVerb(&v), 0);
  EXPECT_EQ(v, b) << "the peer's answer is the same buffer";
  EXPECT_EQ(GetVerbLen(v), 300u);
  // The next receive gives the kept buffer back first; the buffer returned last is the
  // next one handed out.
  unsigned char* b2 = send(*s, 0x1D, 40, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NE(b2, b);
  ASSERT_EQ(s->sessRecvVerb(&v), 0);
  EXPECT_EQ(v, b2);
  EXPECT_EQ(freeBuffers(*s), 16);
  EXPECT_EQ(s->sessGetBufferP(), b);
  s->sessRetBuffer(b);
  EXPECT_EQ(s->sessClose(), 0);
  EXPECT_EQ(s->sessGetState(), sInit);
  EXPECT_EQ(s->sessTerminate(), 0);
  EXPECT_GE(PeerServer::current.load()->served.load(), 2);
}

TEST_F(SessInProcess, CrcVerbsOnTheMethodAndTheTestHook) {
  auto s = open();
  unsigned char map[16] = {};
  map[2] = 0x01;  // bit 23
  s->sessCopyFuncMap(map);
  s->sessSetUint8(SESS_ATTR_CRC_MODE, 1);  // the data verbs
  int rc = 0;
  unsigned char* v = nullptr;
  send(*s, VB_ExtData, 5000, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(freeBuffers(*s), 15) << "the CRC verb travels in a pool buffer of its own";
  ASSERT_EQ(s->sessRecvVerb(&v), 0);
  EXPECT_EQ(GetVerbCode(v), VB_ExtData);
  // The hook spoils the last byte of every data verb (when 0, n 0, what 0): 236.
  TEST_CRC.on = 1;
  TEST_CRC.value = 0;
  send(*s, VB_ExtData, 5000, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(s->sessRecvVerb(&v), 236);
  // Its announced code (what 2, mask 0x40): 113.
  TEST_CRC.value = 0x20400000;
  send(*s, VB_Data, 64, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(s->sessRecvVerb(&v), 113);
  // Every second data verb (n 2): the first goes through, the second fails.
  TEST_CRC.value = 0x10000002;
  for (int i = 0; i < 2; i++) {
    send(*s, VB_Data, 64, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(s->sessRecvVerb(&v), i == 0 ? 0 : 236) << i;
  }
  // A CRC verb of an unknown version (what 4): the mode goes off, the verb is taken.
  TEST_CRC.value = 0x40000000;
  send(*s, VB_Data, 64, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(s->sessRecvVerb(&v), 0);
  EXPECT_EQ(s->crcMode(), 0u);
  TEST_CRC.on = 0;
  EXPECT_EQ(s->sessGetState(), sSignedOn) << "CRC failures keep the session";
  EXPECT_EQ(s->sessClose(), 0);
  EXPECT_EQ(s->sessTerminate(), 0);
}

TEST_F(SessInProcess, ABadVerbFromThePeerClosesTheSession) {
  PeerServer::change = [](unsigned char* b) { b[3] = 0xA4; };
  auto s = open();
  int rc = 0;
  send(*s, 0x1D, 20, &rc);
  ASSERT_EQ(rc, 0);
  unsigned char* v = nullptr;
  EXPECT_EQ(s->sessRecvVerb(&v), 136);
  EXPECT_EQ(s->sessGetState(), sInit);
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_BROKEN), 1);
  EXPECT_EQ(s->sessTerminate(), 0);
}

TEST_F(SessInProcess, ThePoolComesFromOneSharedSegmentWhenAskedFor) {
  for (bool testFlag : {false, true}) {
    opts_.lanFreeCommMethod = COMM_SHAREDMEM;
    TEST_SHM_SERVER_CTL.on = testFlag;
    auto s = open();
    TEST_SHM_SERVER_CTL.on = 0;
    Comm_p* c = s->sessGetCommObj();
    int rc = 0;
    unsigned char* v = nullptr;
    // One exchange: the peer has taken the connection before it is closed.
    send(*s, 0x1D, 64, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(s->sessRecvVerb(&v), 0);
    int segment = c->segmentId;
    if (testFlag) {
      EXPECT_EQ(segment, 0) << "the test flag keeps the buffers private";
    } else {
      ASSERT_NE(segment, 0);
      const unsigned char* base = static_cast<const unsigned char*>(c->segmentAddress);
      std::set<unsigned char*> seen;
      std::vector<unsigned char*> taken;
      for (int i = 0; i < 16; i++) {  // the 17th holds the verb just received
        unsigned char* b = s->sessGetBufferP();
        ASSERT_NE(b, nullptr);
        EXPECT_GE(b, base);
        EXPECT_LE(b + VB_BUFFER_SIZE, base + 17 * static_cast<size_t>(VB_BUFFER_SIZE));
        EXPECT_EQ((b - base) % VB_BUFFER_SIZE, 0);
        seen.insert(b);
        taken.push_back(b);
      }
      seen.insert(v);
      EXPECT_EQ(seen.size(), 17u);
      for (unsigned char* b : taken) s->sessRetBuffer(b);
    }
    EXPECT_EQ(s->sessClose(), 0);
    EXPECT_EQ(s->sessTerminate(), 0);
    // Opened again, the session keeps its pool and segment.
    ASSERT_EQ(s->sessInit(), 0);
    ASSERT_EQ(s->sessOpen(), 0);
    EXPECT_EQ(c->segmentId, segment);
    send(*s, 0x1D, 64, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(s->sessRecvVerb(&v), 0);
    EXPECT_EQ(s->sessClose(), 0);
    s.reset();
    // The segment went with the session.
    struct shmid_ds ds;
    if (segment != 0) {
      EXPECT_EQ(shmctl(segment, IPC_STAT, &ds), -1);
    }
  }
}

TEST_F(SessInProcess, TheObjectSetModeUsesItsOwnListener) {
  PeerServer::listenName = "VS_ObjectSetMode";
  auto s = std::make_unique<TestSess>(&opts_);
  s->sessSetUint8(SESS_ATTR_SESS_MODE, 2);
  ASSERT_EQ(s->sessInit(), 0);
  ASSERT_EQ(s->sessOpen(), 0);
  EXPECT_STREQ(s->sessGetCommObj()->info.kvt.listenerName, "VS_ObjectSetMode");
  int rc = 0;
  send(*s, 0x1D, 64, &rc);
  ASSERT_EQ(rc, 0);
  unsigned char* v = nullptr;
  EXPECT_EQ(s->sessRecvVerb(&v), 0);
  EXPECT_EQ(s->sessClose(), 0);
  EXPECT_EQ(s->sessTerminate(), 0);
}

}  // namespace
