// The session object: the state table, init/open/close/terminate, verb traffic over
// loopback TCP against the stand-in server (with its fault table and, after sign-on,
// its CRC verbs) and against a scripted peer for what the stand-in cannot send, the
// caller's receive buffer, the event cache and the server-started connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/com/ctl/sesscntl.h"
#include "common/com/pswdsess.h"
#include "tests/common/standin_proc.h"
#include "tests/common/test_files.h"
#include "common/ba/listen/sessreq.h"
#include "common/com/comm.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/frame/cuverb.h"
#include "common/com/ctl/tacli.h"
#include "common/nls/nlcat.h"
#include "common/ut/codeset.h"
#include "common/com/pswd/psident.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/fifo.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "comtest_util.h"
#include "common/unx/net/pssocket.h"
#include "shared/util/kvtcrc.h"

// The tests drive a session object through its life cycle and compare return codes, state,
// attributes, wire bytes and trace text with expected values. A base fixture brackets each test
// with the global session set-up and clean-up, and the later fixtures add a temporary directory, a
// server process, a sign-on or a trace file. Scripted peers run in a thread that is joined when
// the peer is destroyed, so the client side has to end first and data the thread collected is read
// after that. Tests that replace process-wide settings, such as hooks, the requestor pointer or
// the CRC test flag, put them back themselves.
extern char** environ;

namespace {

using Bytes = std::vector<unsigned char>;

using comtest::TestSess;

// opts_ belongs to the fixture, so it outlives every session a test body creates from its address.
// A failed global set-up is a fatal failure in SetUp, and GoogleTest then skips the test body but
// still runs TearDown.
class SessFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sessGlobalInit(), 0); }
  void TearDown() override { sessGlobalDestroy(); }
  clientOptions opts_;
};

// ---- The state table ------------------------------------------------------------

struct Cell {
  int event, from, to;
};

TEST_F(SessFixture, TransitionTableEveryEventInEveryState) {
  // Rows are events and columns the state the event starts from, in the order sUninit, sInit,
  // sOpened, sSignedOn, sTRANSERR. Row 1, for example, is the open: only column 1 leads on, from
  // sInit to sOpened. Row 3 keeps the state it finds in columns 1 to 3. Row 0 is the one way out
  // of sTRANSERR.
  const int want[6][5] = {
      {sInit, sTRANSERR, sTRANSERR, sTRANSERR, sInit},     {sTRANSERR, sOpened, sTRANSERR, sTRANSERR, sTRANSERR},
      {sTRANSERR, sTRANSERR, sSignedOn, sTRANSERR, sTRANSERR}, {sTRANSERR, sInit, sOpened, sSignedOn, sTRANSERR},
      {sUninit, sInit, sInit, sInit, sTRANSERR},           {sUninit, sUninit, sTRANSERR, sTRANSERR, sTRANSERR}};
  TestSess s(&opts_);
  ASSERT_TRUE(s.constructed());
  for (int e = 0; e < 6; e++) {
    for (int from = 0; from < 5; from++) {
      EXPECT_EQ(sessTransition[e][from], want[e][from]) << e << " " << from;
      // The start state is forced for each cell because a refused step leaves the object in
      // sTRANSERR, which would otherwise become the start of the next cell.
      s.sessSetState(from);
      int rc = s.step(e);
      // A refusal has two effects that are checked together: the step answers 136 and the state
      // itself becomes sTRANSERR. Event 1 from sUninit, for instance, gives 136 and sTRANSERR,
      // while event 1 from sInit gives 0 and sOpened.
      bool refused = want[e][from] == sTRANSERR;
      EXPECT_EQ(rc, refused ? 136 : 0) << "event " << e << " state " << from;
      EXPECT_EQ(s.sessGetState(), want[e][from]) << "event " << e << " state " << from;
    }
  }
  // The last cell, event 5 from state 4, leaves sTRANSERR behind, so the state is set back to
  // sUninit before the object is destroyed.
  s.sessSetState(sUninit);
}

// No connection is opened here, so port 1 is just a filler. The sequence shows that a second init
// is refused and moves the session to sTRANSERR, that close is refused there as well, and that a
// new init recovers it.
TEST_F(SessFixture, LifeCycleEdges) {
  TestSess s(&opts_);
  s.sessFillSCBstartUp("127.0.0.1", 1, "NODE", 1, 0, "EN_US", "");
  EXPECT_EQ(s.sessClose(), 0);  // from sUninit
  ASSERT_EQ(s.sessInit(), 0);
  EXPECT_EQ(s.sessGetState(), sInit);
  EXPECT_EQ(s.sessInit(), 136);
  EXPECT_EQ(s.sessGetState(), sTRANSERR);
  EXPECT_EQ(s.sessClose(), 136);
  EXPECT_EQ(s.sessGetState(), sTRANSERR);
  ASSERT_EQ(s.sessInit(), 0);
  EXPECT_EQ(s.sessGetState(), sInit);
  EXPECT_EQ(s.sessTerminate(), 0);
  EXPECT_EQ(s.sessGetState(), sUninit);
  // An unknown method keeps the state and marks the session broken.
  s.sessSetUint16(SESS_ATTR_COMM_METHOD, 2);
  // This failure differs from a refused transition: the code is 156 instead of 136, and the state
  // stays sUninit instead of moving to sTRANSERR. The broken attribute is what records it.
  EXPECT_EQ(s.sessInit(), 156);
  EXPECT_EQ(s.sessGetState(), sUninit);
  EXPECT_EQ(s.sessGetUint8(SESS_ATTR_BROKEN), 1);
}

// The session set-up binds its object through the object's own load slot.
namespace {
// The load slot is a plain function pointer and cannot carry captured data, so the stub leaves the
// method it was given in this variable for the test to read.
unsigned short gLoadedMethod = 0;
int loadStub(Comm_p*, unsigned short method) {
  gLoadedMethod = method;
  // An arbitrary code that the test can recognise: seeing 777 come out of sessInit proves that the
  // stub ran and that its result is passed on unchanged.
  return 777;
}
}  // namespace

TEST_F(SessFixture, SetUpLoadsThroughTheObjectSlot) {
  TestSess s(&opts_);
  s.sessFillSCBstartUp("127.0.0.1", 1, "NODE", 1, 0, "EN_US", "");
  // The communication object exists before sessInit, which is what lets the test exchange the slot
  // ahead of the call that uses it.
  Comm_p* c = s.sessGetCommObj();
  ASSERT_NE(c, nullptr);
  auto saved = c->commLoad;
  c->commLoad = loadStub;
  gLoadedMethod = 0;
  EXPECT_EQ(s.sessInit(), 777);
  EXPECT_EQ(gLoadedMethod, 1);
  EXPECT_EQ(s.sessGetUint8(SESS_ATTR_BROKEN), 1);
  // The original loader goes back into the slot so that nothing done while the object is destroyed
  // can reach the stub.
  c->commLoad = saved;
}

// ---- The stand-in server --------------------------------------------------------

class Standin : public standintest::StandinServer {
 public:
  // Port 0 lets the system pick a free port, which the tests then read from port(). The extra text
  // is appended to the configuration as it is, so each line in it has to bring its own newline.
  Standin(const std::string& dir, const std::string& extra)
      : StandinServer(STANDIN_BIN, dir, "server_name = STANDIN\nport = 0\n" + extra) {}
  // Waits until the server's log holds text.
  bool logged(const std::string& text) {
    // The log is written by another process, so one look right after an action could come too
    // early. 200 looks with 20 ms between them give the text about 4 seconds to appear.
    for (int i = 0; i < 200; i++) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

class SessLoopback : public SessFixture {
 protected:
  void SetUp() override {
    SessFixture::SetUp();
    dir_ = tmp_.path();
  }
  // An opened session to a stand-in on method (1 or 6).
  std::unique_ptr<TestSess> open(Standin& sv, int method, int large = 0) {
    // The checks inside are EXPECT and not ASSERT because GoogleTest's fatal assertions need a
    // function returning void. A session whose open failed is therefore still returned, and the
    // caller's own checks have to notice it.
    auto s = std::make_unique<TestSess>(&opts_);
    s->sessFillSCBstartUp("127.0.0.1", sv.port(), "NODE", method, large, "EN_US", "");
    EXPECT_EQ(s->sessInit(), 0);
    EXPECT_EQ(s->sessOpen(), 0);
    return s;
  }
  // Sends Identify and receives one verb: 0 and its code, or the code.
  int identify(TestSess& s, unsigned* code, unsigned char** verb = nullptr) {
    // Identify has no body, so its length is the 4 header bytes. The code is stored only when the
    // receive succeeds, which is why callers preset it, while the verb pointer is handed back
    // after a failed receive too and may then be null. A missing send buffer gives -72 before
    // anything is sent.
    unsigned char* b = s.sessGetBufferP();
    if (b == nullptr) return -72;
    SetVerbHdr(b, 0x1D, 4);
    int rc = s.sessSendVerb(b);
    if (rc != 0) return rc;
    unsigned char* v = nullptr;
    rc = s.sessRecvVerb(&v);
    if (rc == 0) *code = GetVerbCode(v);
    if (verb) *verb = v;
    return rc;
  }
  comtest::TempDir tmp_;
  std::string dir_;
};

TEST_F(SessLoopback, IdentifyAnsweredAndSignOffSeenOverBothTcpMethods) {
  for (int method : {1, 6}) {
    Standin sv(dir_ + (method == 1 ? "" : ""), "");
    ASSERT_GT(sv.port(), 0);
    auto s = open(sv, method);
    EXPECT_EQ(s->sessGetState(), sSignedOn);
    unsigned code = 0;
    unsigned char* v = nullptr;
    ASSERT_EQ(identify(*s, &code, &v), 0) << method;
    EXPECT_EQ(code, 0x1Eu);
    EXPECT_EQ(v[5], 21);  // ASCII server
    EXPECT_EQ(s->sessClose(), 0);
    EXPECT_EQ(s->sessGetState(), sInit);
    EXPECT_TRUE(sv.logged("expected SignOn (verb 0x14)")) << method;
  }
}

struct FaultRow {
  const char* name;
  std::string fault;
  // Passed on as the session's large setting. In the rows, 0 goes with an accepted length of up to
  // 32768 and 1 with up to 1048576.
  int large;
  int rc;            // of the receive
  unsigned code;     // received code when rc is 0
  // True when the failure must also end the session: the state falls back to sInit and the broken
  // attribute becomes 1. False means the session stays signed on and usable.
  bool closed;
};

class SessFault : public SessLoopback, public ::testing::WithParamInterface<FaultRow> {};

// The same without read-ahead, with it, and with a thread that reads ahead.
TEST_P(SessFault, Receive) {
  const FaultRow& r = GetParam();
  // Every read-ahead setting gets its own server and session, because many of the faults end the
  // connection. The expected result is the same in all three rounds: reading ahead must not change
  // what the caller sees.
  for (int ahead : {0, static_cast<int>(COMM_READ_AHEAD), static_cast<int>(COMM_READ_AHEAD_THREAD)}) {
    Standin sv(dir_, "fault " + r.fault + "\n");
    ASSERT_GT(sv.port(), 0);
    auto s = open(sv, 1, r.large);
    // Set after the open and before the first receive, so the faulty answer is already read under
    // this setting.
    EXPECT_EQ(s->sessSetReadAhead(ahead), 0);
    unsigned code = 0;
    int rc = identify(*s, &code);
    EXPECT_EQ(rc, r.rc) << "read-ahead " << ahead;
    if (rc == 0) {
      EXPECT_EQ(code, r.code) << "read-ahead " << ahead;
    }
    EXPECT_EQ(s->sessGetState(), r.closed ? sInit : sSignedOn) << "read-ahead " << ahead;
    EXPECT_EQ(s->sessGetUint8(SESS_ATTR_BROKEN), r.closed ? 1 : 0) << "read-ahead " << ahead;
  }
}

TEST_F(SessLoopback, AReadAheadScopeGivesTheSettingBackAndCloseDropsTheHeldBytes) {
  Standin sv(dir_, "");
  ASSERT_GT(sv.port(), 0);
  auto s = open(sv, 1);
  Comm_p* c = s->sessGetCommObj();
  {
    // Without a second argument the scope turns on setting 1. Each scope remembers the value it
    // found and gives that back, so the nested ones return to 1 and only the outermost returns to
    // 0.
    SessReadAheadScope outer(s.get());
    EXPECT_EQ(c->readAhead, 1);
    {
      SessReadAheadScope inner(s.get());
      EXPECT_EQ(c->readAhead, 1);
    }
    EXPECT_EQ(c->readAhead, 1) << "the inner scope gives back the outer's setting";
    {
      SessReadAheadScope threaded(s.get(), COMM_READ_AHEAD_THREAD);
      EXPECT_EQ(c->readAhead, COMM_READ_AHEAD_THREAD);
    }
    EXPECT_EQ(c->readAhead, 1);
    unsigned code = 0;
    ASSERT_EQ(identify(*s, &code), 0);
    EXPECT_EQ(code, 0x1Eu);
    // Receiving with read-ahead on leaves an input buffer on the connection. The checks after the
    // close expect it gone and both positions equal, so bytes left from one connection cannot be
    // taken for the start of the next.
    EXPECT_NE(c->tcp.inBuf, nullptr);
  }
  EXPECT_EQ(c->readAhead, 0);
  EXPECT_EQ(s->sessClose(), 0);
  EXPECT_EQ(c->tcp.inBuf, nullptr);
  EXPECT_EQ(c->tcp.inEnd, c->tcp.inPos);
  // A scope over no session has to be harmless both when it is made and when it ends.
  SessReadAheadScope none(nullptr);
}

// The limits are tested on both sides: 32768 passes and 32769 fails, 1048576 passes and 1048577
// fails. A partial object of 40000 bytes passes even with large 0, while 1048585 is refused.
// Malformed or oversized verbs give 136 and a connection that ends gives -50. WrongAnswer succeeds
// with code 0xB7 because the receive does not compare the answer with the request; that is left to
// the caller.
INSTANTIATE_TEST_SUITE_P(
    Rows, SessFault,
    ::testing::Values(FaultRow{"BadMagic", "bad_magic", 0, 136, 0, true},
                      FaultRow{"ShortLength", "short_length 2", 0, 136, 0, true},
                      FaultRow{"LongLengthSmall", "long_length 32769", 0, 136, 0, true},
                      FaultRow{"AtLimitSmall", "long_length 32768", 0, 0, 0x1E, false},
                      FaultRow{"LongLengthLarge", "long_length 1048577", 1, 136, 0, true},
                      FaultRow{"AtLimitLarge", "long_length 1048576", 1, 0, 0x1E, false},
                      FaultRow{"PartialObjAccepted", "partial_obj 40000", 0, 0, 0x1B00, false},
                      FaultRow{"PartialObjOverBuffer", "partial_obj 1048585", 0, 136, 0, true},
                      FaultRow{"Truncate", "truncate 10", 0, -50, 0, true},
                      FaultRow{"Close", "close", 0, -50, 0, true},
                      FaultRow{"WrongAnswer", "wrong_answer", 0, 0, 0xB7, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(SessLoopback, CallerBufferIsBoundedByItsSize) {
  Standin sv(dir_, "");
  auto s = open(sv, 1);
  unsigned char* b = s->sessGetBufferP();
  SetVerbHdr(b, 0x1D, 4);
  ASSERT_EQ(s->sessSendVerb(b), 0);
  unsigned char small[40];
  unsigned char* into = small;
  // With this attribute set, the receive fills the memory that the passed pointer already points
  // to, and the size argument bounds it. The answer does not fit in 40 bytes, so it is refused
  // with 136 and the session falls back to sInit.
  s->sessSetBool(SESS_ATTR_RECV_CALLER, true);
  EXPECT_EQ(s->sessRecvVerb(&into, sizeof small), 136);
  EXPECT_EQ(s->sessGetState(), sInit);
}

// ---- A scripted peer for the rows the stand-in has no fault for --------------------

class ScriptPeer {
 public:
  // Binding and listening happen before the thread starts, so a client may connect as soon as the
  // constructor returns, even if accept has not been reached. The address leaves the port at 0,
  // and getsockname then tells which one the system chose.
  explicit ScriptPeer(std::function<void(int)> script) {
    lfd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lfd_, 1);
    socklen_t n = sizeof a;
    getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // The thread serves exactly one connection and closes it when the script returns. The script
    // is copied into the thread, but what the script captured by reference has to outlive the
    // peer.
    t_ = std::thread([this, script] {
      int fd = accept(lfd_, nullptr, nullptr);
      if (fd >= 0) {
        script(fd);
        close(fd);
      }
    });
  }
  ~ScriptPeer() {
    // The join waits for the script to return, and most scripts return when the client's end is
    // closed. A test therefore has to connect to the peer, and its session has to be closed or
    // destroyed first, which declaring the session after the peer ensures.
    t_.join();
    close(lfd_);
  }
  int port() const { return port_; }

 private:
  int lfd_ = -1, port_ = 0;
  std::thread t_;
};

// TCP may deliver a verb in parts, so the read is repeated until n bytes are there. An end of
// connection and an error both give false.
bool readAll(int fd, unsigned char* p, size_t n) {
  while (n) {
    ssize_t k = read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// An 8 in the third byte marks the 12-byte extended header; other verbs have 4 header bytes. A
// 21-byte CRC verb is thus read as 4, then 8, then 9 bytes. An empty result means that the
// connection ended, and the scripts' loops use it as their stop condition.
Bytes readVerb(int fd) {
  Bytes h(4);
  if (!readAll(fd, h.data(), 4)) return {};
  if (h[2] == 8) {
    h.resize(12);
    if (!readAll(fd, h.data() + 4, 8)) return {};
  }
  unsigned len = GetVerbLen(h.data());
  size_t have = h.size();
  h.resize(len);
  if (len > have && !readAll(fd, h.data() + have, len - have)) return {};
  return h;
}

// The negation is there because GCC still warns about an unused result of write behind a plain
// cast to void.
void writeAll(int fd, const Bytes& b) { (void)!write(fd, b.data(), b.size()); }

Bytes mkVerb(unsigned code, size_t body) {
  // Codes above 255 do not fit the short header. Code 8 takes the long one too, because an 8 in
  // the short header's code byte would read as the extended mark. A body of 30 gives 34 bytes for
  // code 0x1D and 42 for 0x100.
  Bytes v((code > 255 || code == 8 ? 12 : 4) + body, 'x');
  SetVerbHdr(v.data(), code, static_cast<unsigned>(v.size()));
  return v;
}

// The input may itself be a CRC verb, which is how the nested rows are built.
Bytes crcFor(const Bytes& v) {
  Bytes c(VB_CRC_LEN);
  vbBuildCRCVerb(c.data(), v.data());
  return c;
}

std::unique_ptr<TestSess> openTo(clientOptions* o, int port, unsigned char crcMode) {
  auto s = std::make_unique<TestSess>(o, 0);
  s->sessFillSCBstartUp("127.0.0.1", port, "NODE", 1, 0, "EN_US", "");
  // Bits are counted from the high end of byte 0, so the lowest bit of byte 2 is 2 * 8 + 7 = 23. A
  // scripted peer performs no sign-on, so the function map and the CRC mode are put in by hand
  // before the session is opened.
  unsigned char map[16] = {};
  map[2] = 0x01;  // bit 23
  s->sessCopyFuncMap(map);
  s->sessSetUint8(SESS_ATTR_CRC_MODE, crcMode);
  EXPECT_EQ(s->sessInit(), 0);
  EXPECT_EQ(s->sessOpen(), 0);
  return s;
}

TEST_F(SessFixture, CrcVerbsGoOutBeforeTheVerbsTheyProtect) {
  for (unsigned char mode : {1, 2}) {
    // The peer's thread fills this list without a lock. That holds because the list is read only
    // after the inner block, where the peer's destructor has joined the thread.
    std::vector<Bytes> seen;
    {
      ScriptPeer peer([&](int fd) {
        for (Bytes v; !(v = readVerb(fd)).empty();) seen.push_back(v);
      });
      auto s = openTo(&opts_, peer.port(), mode);
      for (unsigned code : {0x1Du, 0x100u}) {
        unsigned char* b = s->sessGetBufferP();
        memcpy(b, mkVerb(code, 30).data(), code > 255 ? 42 : 34);
        ASSERT_EQ(s->sessSendVerb(b), 0);
      }
      ASSERT_EQ(s->sessFlushVerb(), 0);
      s->sessClose();
    }
    // Mode 1 protects the data verb only; mode 2 both.
    size_t expect = mode == 1 ? 3 : 4;
    // Mode 1 yields 0x1D, CRC, 0x100 and mode 2 yields CRC, 0x1D, CRC, 0x100. The counts leave no
    // room for a sign-off verb from the close.
    ASSERT_EQ(seen.size(), expect) << int(mode);
    size_t i = 0;
    if (mode == 2) {
      ASSERT_EQ(GetVerbCode(seen[i].data()), VB_CRC);
      // In a CRC verb the value follows the 12 header bytes and the version byte, hence offset 13,
      // and the protected verb's code stands at 17. The sum runs over the whole protected verb,
      // header included: 4 + 30 = 34 bytes here.
      EXPECT_EQ(GetFour(seen[i].data() + 13), vbCrc(seen[i + 1].data(), 34));
      EXPECT_EQ(GetFour(seen[i].data() + 17), 0x1Du);
      i++;
    }
    EXPECT_EQ(GetVerbCode(seen[i++].data()), 0x1Du);
    ASSERT_EQ(GetVerbCode(seen[i].data()), VB_CRC);
    EXPECT_EQ(GetFour(seen[i].data() + 13), vbCrc(seen[i + 1].data(), 42));
    EXPECT_EQ(GetVerbCode(seen[i + 1].data()), 0x100u);
  }
}

// The send calls of a session's connection: the lengths of each call's pieces.
std::vector<std::vector<size_t>> gSendCalls;

// Takes the place of the connection's send function, notes the length of the call and passes
// everything on to the real one, so the traffic itself is unchanged.
ssize_t countedSend(Comm_p* c, const void* data, size_t n, int flags) {
  gSendCalls.push_back({n});
  return psTcpSend(c, data, n, flags);
}

// A 1 MiB ExtData verb under CRC mode 2: on the wire its CRC verb (built here byte by
// byte) and then the verb as given, nothing else; the CRC verb leaves in a flush of the
// buffer, the verb in pieces of the buffer's size.
TEST_F(SessFixture, ALargeVerbLeavesAfterItsCrcVerbInPiecesAndTheBytesAsBuilt) {
  Bytes verb(VB_MAX_LEN_LARGE);
  // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts the pattern, so a piece sent
  // twice, left out or out of order shows up in the comparison.
  for (size_t i = 0; i < verb.size(); ++i) verb[i] = static_cast<unsigned char>(i * 7 + i / 251);
  SetVerbHdr(verb.data(), VB_ExtData, VB_MAX_LEN_LARGE);
  // Computed after the header is written, since the header is part of what the CRC covers, and by
  // the table routine directly, so the expected bytes do not come from the code that builds CRC
  // verbs.
  const uint32_t crc = kvtCrc32Table(0, verb.data(), verb.size());
  Bytes want = {0x00, 0x00, 0x08, 0xA5,  // extended header
                0x00, 0x03, 0x00, 0x00,  // code: CRC verb
                0x00, 0x00, 0x00, 0x15,  // length 21
                0x00,                    // version
                static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc),
                0x00, 0x00, 0x01, 0x00};  // the verb it protects: ExtData
  want.insert(want.end(), verb.begin(), verb.end());

  Bytes wire;
  {
    // Everything the session sends, to the end of the connection.
    ScriptPeer peer([&](int fd) {
      unsigned char b[65536];
      for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) wire.insert(wire.end(), b, b + n);
    });
    auto s = openTo(&opts_, peer.port(), 2);
    Comm_p* c = s->sessGetCommObj();
    ASSERT_NE(c, nullptr);
    // Cleared and hooked only after the open, so the list holds the send calls of this one verb
    // and nothing from setting up the connection.
    gSendCalls.clear();
    c->tcp.ops.psTcpSend = countedSend;
    unsigned char* b = s->sessGetBufferP();
    ASSERT_NE(b, nullptr);
    memcpy(b, verb.data(), verb.size());
    ASSERT_EQ(s->sessSendVerb(b), 0);
    std::vector<std::vector<size_t>> calls = {{VB_CRC_LEN}};
    const size_t piece = c->tcp.outBufSize;
    // Builds the expected calls: full buffers and then the rest. With a buffer of 300000 bytes,
    // 1048576 would go out as three pieces of 300000 and one of 148576. Taking the minimum in the
    // step as well stops the unsigned counter at exactly 0.
    for (size_t left = VB_MAX_LEN_LARGE; left > 0; left -= std::min(left, piece)) calls.push_back({std::min(left, piece)});
    EXPECT_EQ(gSendCalls, calls) << "the CRC verb flushed, then the verb in pieces";
    ASSERT_EQ(s->sessFlushVerb(), 0);
    s->sessClose();
  }
  // Fatal on purpose: the search for the first difference below walks both sequences together and
  // needs them to be equally long.
  ASSERT_EQ(wire.size(), want.size());
  EXPECT_TRUE(wire == want) << "first difference at byte "
                            << (std::mismatch(wire.begin(), wire.end(), want.begin()).first - wire.begin());
}

struct CrcRow {
  const char* name;
  // A function instead of finished bytes, so the verbs are built while the test runs and not
  // during static initialisation, when the rows are registered.
  std::function<Bytes()> wire;
  int rc;
  bool closed;
  unsigned modeAfter;
};

class SessCrc : public SessFixture, public ::testing::WithParamInterface<CrcRow> {};

TEST_P(SessCrc, Receive) {
  const CrcRow& r = GetParam();
  Bytes wire = r.wire();
  ScriptPeer peer([&](int fd) {
    // The answer waits for the client's verb, and the second read keeps the connection open
    // afterwards. A failure seen by the client then comes from the bytes it received and not from
    // a connection that ended.
    readVerb(fd);
    writeAll(fd, wire);
    readVerb(fd);  // until the client closes
  });
  auto s = openTo(&opts_, peer.port(), 2);
  unsigned char* b = s->sessGetBufferP();
  SetVerbHdr(b, 0x1D, 4);
  ASSERT_EQ(s->sessSendVerb(b), 0);
  unsigned char* v = nullptr;
  EXPECT_EQ(s->sessRecvVerb(&v), r.rc);
  EXPECT_EQ(s->sessGetState(), r.closed ? sInit : sSignedOn);
  EXPECT_EQ(s->crcMode(), r.modeAfter);
  s->sessSetUint8(SESS_ATTR_BROKEN, 1);  // no sign-off to a scripted peer
  s->sessClose();
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SessCrc,
    ::testing::Values(
        // The stand-in sends no CRC verb that protects another one, nor three in a row
        // (its rows are SessStandinCrc below).
        CrcRow{"NestedTwo",
               [] {
                 // The outer CRC verb protects the inner one, and the inner one protects the
                 // answer. Both are consumed by the receive, which hands out only the answer.
                 Bytes v = mkVerb(0x1E, 40), inner = crcFor(v);
                 return cat({crcFor(inner), inner, v});
               },
               0, false, 2},
        CrcRow{"NestedThree",
               [] {
                 // Every link of this chain is correct, so what is refused is its depth: a third
                 // CRC verb in a row gives 136 and ends the session, where two were still
                 // accepted.
                 Bytes v = mkVerb(0x1E, 40), a = crcFor(v), b = crcFor(a);
                 return cat({crcFor(b), b, a, v});
               },
               136, true, 2}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(SessFixture, FlushEventSendsInOrderAndFreesEveryVerb) {
  std::vector<Bytes> seen;
  {
    ScriptPeer peer([&](int fd) {
      for (Bytes v; !(v = readVerb(fd)).empty();) seen.push_back(v);
    });
    auto s = openTo(&opts_, peer.port(), 0);
    for (int i = 0; i < 3; i++) {
      // The event is allocated with malloc and not freed by the test, because the session takes it
      // over when it is cached and the flush frees it. The codes 0x60, 0x61 and 0x62 let the
      // peer's list show the order.
      unsigned char* e = static_cast<unsigned char*>(malloc(10));
      SetVerbHdr(e, 0x60 + i, 10);
      memset(e + 4, i, 6);
      ASSERT_EQ(s->sessCacheEvent(e), 0);
    }
    EXPECT_EQ(s->sessFlushEvent(), 0);
    EXPECT_EQ(s->sessFlushEvent(), 0);  // empty now
    s->sessFlushVerb();
    // A closed session: the sends fail, every verb is freed.
    for (int i = 0; i < 2; i++) {
      unsigned char* e = static_cast<unsigned char*>(malloc(4));
      SetVerbHdr(e, 0x70, 4);
      s->sessCacheEvent(e);
    }
    // Marking the session broken makes the close skip the sign-off, so the peer sees just the
    // three events. The two verbs still cached stay in the session across the close, and the flush
    // after it has to deal with them.
    s->sessSetUint8(SESS_ATTR_BROKEN, 1);
    s->sessClose();
    EXPECT_NE(s->sessFlushEvent(), 0);  // the method's code from the closed connection
  }
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(GetVerbCode(seen[i].data()), 0x60u + i);
}

}  // namespace

namespace {

TEST_F(SessFixture, NewClientSessionIsTheOnlyAcceptedFirstVerb) {
  // 0x3A5 shares its low byte with the accepted 0xA5 and needs the extended header, so this row
  // fails if only one byte of the code is compared.
  struct Row { unsigned code; int rc; } rows[] = {{0xA5, 0}, {0x1E, 136}, {0x3A5, 136}};
  for (const Row& r : rows) {
    ScriptPeer peer([&](int fd) {
      writeAll(fd, mkVerb(r.code, 8));
      readVerb(fd);
    });
    auto s = openTo(&opts_, peer.port(), 0);
    EXPECT_EQ(cuGetNewClientSession(s.get()), r.rc) << r.code;
    s->sessSetUint8(SESS_ATTR_BROKEN, 1);
    s->sessClose();
  }
  // A connection that ends gives the receive's code.
  ScriptPeer gone([](int) {});
  auto s = openTo(&opts_, gone.port(), 0);
  // The peer accepts and closes at once. The result is negative, which keeps a lost connection
  // apart from the 136 for a wrong first verb.
  EXPECT_LT(cuGetNewClientSession(s.get()), 0);
}

TEST_F(SessFixture, PoolModeSendsFromPoolBuffersAndReusesTheLastReturned) {
  std::vector<Bytes> seen;
  ScriptPeer peer([&](int fd) {
    Bytes v = readVerb(fd);
    seen.push_back(v);
    writeAll(fd, mkVerb(0x1E, 10));
    readVerb(fd);
  });
  auto s = std::make_unique<TestSess>(&opts_, 0);
  s->sessFillSCBstartUp("127.0.0.1", peer.port(), "NODE", 1, 0, "EN_US", "");
  // Has to be set before sessInit: the extra count is what asks for the pool, and the queue is
  // already filled when the open returns.
  s->sessSetUint8(SESS_ATTR_EXTRA_BUFFERS, 2);
  ASSERT_EQ(s->sessInit(), 0);
  ASSERT_EQ(s->sessOpen(), 0);
  ASSERT_EQ(s->sessPoolMode(), 1);
  Comm_p* c = s->sessGetCommObj();
  ASSERT_NE(c->freeQueue, nullptr);
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 10);  // 8 and the 2 extra
  unsigned char* b = s->sessGetBufferP();
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 9);
  SetVerbHdr(b, 0x1D, 4);
  ASSERT_EQ(s->sessSendVerb(b), 0);
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 10);  // the send gave it back
  unsigned char* v = nullptr;
  ASSERT_EQ(s->sessRecvVerb(&v), 0);
  // The queue works last in, first out. The send returned b, so the receive draws the same buffer
  // again, and equal pointers prove it.
  EXPECT_EQ(v, b);  // the buffer returned last is used first
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 9);  // kept until the next receive
  s->sessSetUint8(SESS_ATTR_BROKEN, 1);
  EXPECT_EQ(s->sessClose(), 0);
  // The received verb was still holding one buffer; the close returns it and brings the count from
  // 9 back to 10. The queue itself lives on until the terminate.
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 10);
  EXPECT_EQ(s->sessTerminate(), 0);
  EXPECT_EQ(c->freeQueue, nullptr);
}

}  // namespace

namespace {

TEST_F(SessFixture, LayerTableMakesAndSharesSessions) {
  // Fills the layer's function table that creating and deleting sessions goes through. The test
  // ends by resetting the table with a null argument, so later tests do not inherit it.
  sessInstallSessionObject();
  Sess_o* s = new_SessionObject(&opts_, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(getnumServerSessions(), 1);
  SessionObject* so = static_cast<SessionObject*>(s);
  // Sharing adds a second reference, so two deletes are needed. The first one only lowers the
  // count to 1, and the second destroys the session and lowers the number of sessions to 0.
  ASSERT_EQ(so->sessRequestToShare(), 0);
  delete_SessionObject(s);  // one reference left: the pointer stays
  EXPECT_EQ(s, so);
  EXPECT_EQ(so->refCount(), 1);
  delete_SessionObject(s);
  EXPECT_EQ(s, nullptr);  // the last release clears the caller's pointer
  EXPECT_EQ(getnumServerSessions(), 0);
  sessInstallLayerFuncs(nullptr);
}

}  // namespace

namespace {

// No pool buffer for the CRC verb: the session is closed as for any verb buffer, and the
// verb's write on the closed connection fails the send with the write's code.
TEST_F(SessFixture, ACrcVerbThatCannotGoOutFailsTheSend) {
  std::vector<Bytes> seen;
  {
    ScriptPeer peer([&](int fd) {
      for (Bytes v; !(v = readVerb(fd)).empty();) seen.push_back(v);
    });
    auto s = std::make_unique<TestSess>(&opts_, 0);
    s->sessFillSCBstartUp("127.0.0.1", peer.port(), "NODE", 1, 0, "EN_US", "");
    unsigned char map[16] = {};
    map[2] = 0x01;  // bit 23
    s->sessCopyFuncMap(map);
    s->sessSetUint8(SESS_ATTR_CRC_MODE, 2);
    s->sessSetUint8(SESS_ATTR_EXTRA_BUFFERS, 2);
    ASSERT_EQ(s->sessInit(), 0);
    ASSERT_EQ(s->sessOpen(), 0);
    // The verb's own buffer is drawn before the end marker goes into the queue; in the other order
    // this call would be the one to meet the marker.
    unsigned char* b = s->sessGetBufferP();
    ASSERT_NE(b, nullptr);
    SetVerbHdr(b, 0x1D, 4);
    // The next pool buffer, the CRC verb's, is an end marker: no CRC verb can be built.
    s->sessGetCommObj()->freeQueue->fifoQpush(FIFO_DEATH_TOKEN, 1);
    // Building the CRC verb fails first and closes the session, so the verb's write then finds no
    // connection. The caller gets that write's code, and the peer must have received nothing.
    EXPECT_EQ(s->sessSendVerb(b), COMM_RC_CONN_FAILED);
    EXPECT_EQ(s->sessGetState(), sInit);
    EXPECT_EQ(s->sessGetUint8(SESS_ATTR_BROKEN), 1);
  }
  EXPECT_TRUE(seen.empty());  // the protected verb did not go out unannounced
}

}  // namespace

// ---- After sign-on with the stand-in: its CRC verbs and its checks of ours ------------

namespace {

// SignOn (0x1A) as the sign-on verbs lay it out: 42 fixed bytes, then platform, id,
// owner and language; a backup-client session (type 4) of a node id (type 2).
Bytes signOnVerb(const std::string& node) {
  const std::string platform = "LINUX";
  // Each variable field is an offset and length pair counted from byte 42. For node NODE, the
  // platform is at 0 with length 5 and the id at 5 with length 4, so the verb has 42 + 5 + 4 = 51
  // bytes. Owner and language are empty pairs.
  Bytes v(42 + platform.size() + node.size(), 0);
  v[4] = 102;
  SetVchar(&v[5], 0, static_cast<unsigned>(platform.size()));
  v[9] = 4;
  v[10] = 2;
  SetVchar(&v[11], static_cast<unsigned>(platform.size()), static_cast<unsigned>(node.size()));
  SetVchar(&v[15], 0, 0);
  SetVchar(&v[20], 0, 0);
  memcpy(&v[42], platform.data(), platform.size());
  memcpy(&v[42 + platform.size()], node.data(), node.size());
  SetVerbHdr(v.data(), 0x1A, static_cast<unsigned>(v.size()));
  return v;
}

class SessStandinSignedOn : public SessLoopback {
 protected:
  // A node signing on without authentication; the stand-in's verbs after its sign-on
  // answer carry CRC verbs (mode 2).
  std::string signOnCfg() {
    std::string pw = dir_ + "/passwords";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before its mode is changed and before the server is started with it.
    std::ofstream(pw) << "NODE secret\n";
    chmod(pw.c_str(), 0600);
    return "password_file = " + pw + "\nnode NODE\nauth none\nremove_funcbits 6\ncrc_mode 2\n";
  }
  // Identify and SignOn; 0 with the SignOn answer's code, or the failing code.
  int signOn(TestSess& s, unsigned* code) {
    unsigned c = 0;
    int rc = identify(s, &c);
    // A receive that worked but brought another code has rc 0, which would read as success, so it
    // is turned into -1.
    if (rc != 0 || c != 0x1E) return rc ? rc : -1;
    unsigned char* b = s.sessGetBufferP();
    Bytes v = signOnVerb("NODE");
    memcpy(b, v.data(), v.size());
    rc = s.sessSendVerb(b);
    if (rc != 0) return rc;
    unsigned char* got = nullptr;
    rc = s.sessRecvVerb(&got);
    // The code is reported and not checked here. The callers compare it themselves, and the
    // doubled-answer test depends on getting a code other than 0x1C.
    if (rc == 0) *code = GetVerbCode(got);
    return rc;
  }
};

struct StandinCrcRow {
  const char* name;
  const char* fault;  // fault point, or "" for none
  int rc;
  unsigned modeAfter;
};

class SessStandinCrc : public SessStandinSignedOn, public ::testing::WithParamInterface<StandinCrcRow> {};

TEST_P(SessStandinCrc, TheAnswerAfterSignOn) {
  const StandinCrcRow& r = GetParam();
  std::string cfg = signOnCfg();
  if (*r.fault) cfg += std::string("fault ") + r.fault + "\n";
  Standin sv(dir_, cfg);
  ASSERT_GT(sv.port(), 0);
  auto s = open(sv, 1);
  unsigned code = 0;
  ASSERT_EQ(signOn(*s, &code), 0);
  ASSERT_EQ(code, 0x1Cu);  // SignOnResp goes out before the CRC verbs start
  s->sessSetUint8(SESS_ATTR_CRC_MODE, 2);
  unsigned char* v = nullptr;
  EXPECT_EQ(s->sessRecvVerb(&v), r.rc) << sv.log();
  if (r.rc == 0) {
    EXPECT_EQ(GetVerbCode(v), 0x3Bu);  // AuthResultEx
  }
  EXPECT_EQ(s->crcMode(), r.modeAfter);
  // A CRC mismatch leaves the connection usable.
  EXPECT_EQ(s->sessGetState(), sSignedOn);
  if (*r.fault) {
    // The log line shows that the fault really took effect, so a row cannot pass merely because
    // its fault name was not recognised.
    EXPECT_TRUE(sv.logged(std::string("fault table: ") + r.fault));
  }
  EXPECT_EQ(s->sessClose(), 0);
}

// A wrong value gives 236, and a CRC verb followed by a verb it did not announce gives 113; in
// both cases the mode stays 2. A CRC verb of version 1 is accepted but switches the session's mode
// to 0. A verb that arrives without a CRC verb is accepted even in mode 2.
INSTANTIATE_TEST_SUITE_P(
    Rows, SessStandinCrc,
    ::testing::Values(StandinCrcRow{"Good", "", 0, 2}, StandinCrcRow{"WrongValue", "crc_wrong", 236, 2},
                      StandinCrcRow{"WrongFollowing", "crc_other_code", 113, 2},
                      StandinCrcRow{"VersionOne", "crc_version1", 0, 0},
                      // Both announce the answer: the second CRC verb is not the verb the
                      // first announced.
                      StandinCrcRow{"TwoInARow", "crc_nested", 113, 2},
                      StandinCrcRow{"Missing", "crc_missing", 0, 2}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(SessStandinSignedOn, OurCrcVerbsAreCheckedByTheStandinAndPingIsAnswered) {
  Standin sv(dir_, signOnCfg());
  auto s = open(sv, 1);
  unsigned code = 0;
  ASSERT_EQ(signOn(*s, &code), 0);
  unsigned char* v = nullptr;
  // This verb is already on its way and has to be taken off the connection first, or it would be
  // received as the answer to the first Ping.
  ASSERT_EQ(s->sessRecvVerb(&v), 0);  // AuthResultEx
  unsigned char map[16] = {};
  map[2] = 0x01;  // bit 23
  s->sessCopyFuncMap(map);
  s->sessSetUint8(SESS_ATTR_CRC_MODE, 2);
  for (int i = 0; i < 3; i++) {
    unsigned char* b = s->sessGetBufferP();
    SetVerbHdr(b, 0x18, 4);  // Ping, behind its CRC verb
    ASSERT_EQ(s->sessSendVerb(b), 0);
    ASSERT_EQ(s->sessRecvVerb(&v), 0) << i;
    EXPECT_EQ(GetVerbCode(v), 0x18u) << "PingResp";
  }
  // The CRC test hook spoils the value of the next CRC verb: the stand-in refuses it.
  TEST_CRC.on = 1;
  TEST_CRC.value = 0x11000018;  // what 1 (the CRC value), when 1 (verb code n), n = Ping
  unsigned char* b = s->sessGetBufferP();
  SetVerbHdr(b, 0x18, 4);
  EXPECT_EQ(s->sessSendVerb(b), 0);
  EXPECT_EQ(s->sessFlushVerb(), 0);
  // The hook is global to the process, so it is cleared before anything else can send a CRC verb.
  TEST_CRC.on = 0;
  TEST_CRC.value = 0;
  EXPECT_TRUE(sv.logged("CRC mismatch")) << sv.log();
  s->sessSetUint8(SESS_ATTR_BROKEN, 1);
  s->sessClose();
}

TEST_F(SessStandinSignedOn, ADoubledAnswerArrivesInPlaceOfTheNextOne) {
  // The fault is tied to verb 0x1D, so only the answer to Identify is sent twice and the sign-on
  // answer comes once.
  Standin sv(dir_, signOnCfg() + "fault double_answer verb=0x1D\n");
  auto s = open(sv, 1);
  unsigned code = 0;
  // The second IdentifyResp comes where the SignOn answer belongs: a sign-on parser
  // comparing the code refuses it.
  ASSERT_EQ(signOn(*s, &code), 0);
  EXPECT_EQ(code, 0x1Eu);
  unsigned char* v = nullptr;
  ASSERT_EQ(s->sessRecvVerb(&v), 0);
  EXPECT_EQ(GetVerbCode(v), 0x1Cu);  // the real answer follows one verb late
  EXPECT_EQ(s->sessClose(), 0);
}

}  // namespace

// ---- The server-started connection -------------------------------------------------------

namespace {

// A persistent requestor whose connection is the session's own open to a scripted peer.
class FakeRequestor : public ZccSessionRequestor {
 public:
  explicit FakeRequestor(clientOptions* o) : ZccSessionRequestor(o, 1, 0) {}
  int getConnection(Comm_p* connection, int requestFromServer) override {
    // Starts at -1, so the value 1 seen later proves both that the session asked the requestor and
    // what it passed.
    asked = requestFromServer;
    return commOpen(connection);
  }
  int asked = -1;
};

struct RequestorRow {
  unsigned firstVerb;
  int rc;
};

TEST_F(SessFixture, APersistentRequestorGivesTheConnectionAndItsFirstVerbIsChecked) {
  for (RequestorRow r : {RequestorRow{0xA5, 0}, RequestorRow{0x1E, 136}}) {
    // Atomic because the peer's thread writes it while the test's thread is running.
    std::atomic<bool> peerSawEnd{false};
    ScriptPeer peer([&](int fd) {
      writeAll(fd, mkVerb(r.firstVerb, 8));
      while (!readVerb(fd).empty()) {
      }
      peerSawEnd = true;
    });
    auto s = std::make_unique<TestSess>(&opts_);
    s->sessFillSCBstartUp("127.0.0.1", peer.port(), "NODE", 1, 0, "EN_US", "");
    s->sessSetUint8(SESS_ATTR_EXTRA_BUFFERS, 2);  // asks for the pool, which a persistent requestor turns off
    FakeRequestor req(&opts_);
    // The global pointer is how the session finds the requestor. It is set before sessInit and
    // cleared after sessOpen, since the requestor is a local of this loop round and must not be
    // reachable once it is gone.
    srP = &req;
    ASSERT_EQ(s->sessInit(), 0);
    // The open includes the check of the first verb: 0xA5 lets the session reach sSignedOn, while
    // 0x1E makes the open itself fail with 136.
    EXPECT_EQ(s->sessOpen(), r.rc) << r.firstVerb;
    srP = nullptr;
    EXPECT_EQ(req.asked, 1);
    EXPECT_EQ(s->sessPoolMode(), 0);
    if (r.rc == 0) {
      EXPECT_EQ(s->sessGetState(), sSignedOn);
      EXPECT_EQ(s->sessGetUint8(SESS_ATTR_PROMPTED), 2);
      EXPECT_STREQ(s->sessGetString(SESS_ATTR_PEER_ADDRESS), "127.0.0.1");
      s->sessSetUint8(SESS_ATTR_BROKEN, 1);
      EXPECT_EQ(s->sessClose(), 0);
    } else {
      // The connection the requestor gave is ended with the failed open.
      EXPECT_EQ(s->sessGetState(), sInit);
      EXPECT_EQ(s->sessGetUint8(SESS_ATTR_BROKEN), 1);
    }
    s.reset();
    // The peer's thread ends only when the client closed its end.
  }
}

TEST_F(SessFixture, AServerPromptRecordMeansTheConnectionIsThere) {
  auto s = std::make_unique<TestSess>(&opts_);
  s->sessFillSCBstartUp("127.0.0.1", 1, "NODE", 1, 0, "EN_US", "");
  ASSERT_EQ(s->sessInit(), 0);
  unsigned char prompt[72] = {};
  // The record's content is all zero, so its presence alone makes the open succeed. Nothing is
  // contacted at port 1, and the session still reaches sSignedOn.
  s->sessSetPointer(SESS_ATTR_SCHEDPING, prompt);
  EXPECT_EQ(s->sessOpen(), 0);
  EXPECT_EQ(s->sessGetState(), sSignedOn);
  EXPECT_EQ(s->sessGetCommObj()->tcp.isOpen, 0) << "no connection was opened";
  // The record is a local array, so the session's pointer to it is removed before the test ends.
  // With no connection behind the signed-on state, the session is also marked broken so that the
  // close sends no sign-off.
  s->sessSetPointer(SESS_ATTR_SCHEDPING, nullptr);
  s->sessSetUint8(SESS_ATTR_BROKEN, 1);
  s->sessClose();
}

TEST_F(SessFixture, ModeThreeTakesItsAddressAndTheReplicationServerIsNamed) {
  ScriptPeer peer([](int fd) {
    while (!readVerb(fd).empty()) {
    }
  });
  replSvrConnData_t repl{};
  snprintf(repl.serverName, sizeof repl.serverName, "REPLSRV");
  repl.used = 1;
  opts_.replServerList = &repl;
  auto s = std::make_unique<TestSess>(&opts_, 0);
  // This start-up address comes from a range reserved for documentation. An open that used it
  // could not reach the peer, so success shows that the address and port set below were taken
  // instead.
  s->sessFillSCBstartUp("192.0.2.1", 9, "NODE", 1, 0, "EN_US", "");
  s->sessSetUint8(SESS_ATTR_SESS_MODE, 3);
  s->sessSetString(SESS_ATTR_C2C_ADDRESS, "127.0.0.1");
  s->sessSetUint32(SESS_ATTR_C2C_PORT, static_cast<uint32_t>(peer.port()));
  ASSERT_EQ(s->sessInit(), 0);
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_REPL_SERVER), "REPLSRV");
  EXPECT_EQ(s->sessGetUint16(SESS_ATTR_COMM_METHOD), COMM_TCPIP);
  ASSERT_EQ(s->sessOpen(), 0) << "the address of attributes 77 and 78";
  s->sessClose();
  // The session is destroyed while the options still point to the replication record. Only then is
  // the pointer cleared, because the record is a local variable and the options belong to the
  // fixture.
  s.reset();
  opts_.replServerList = nullptr;
}

}  // namespace

// ---- The session's trace lines and refusal messages ----------------------------------------

namespace {

class SessTrace : public SessFixture {
 protected:
  void SetUp() override {
    SessFixture::SetUp();
    // The locale is pinned so that the environment of whoever runs the tests cannot change the
    // message texts that are compared.
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    zorLocale[0] = '\0';
    delete_TraceObject();
    ASSERT_EQ(new_TraceObject(ctCLBackup, static_cast<unsigned>(gettid()), nullptr), 0);
    newDefaultNlsGlobalObject();
    ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info_, "zorclientV3.cat"), 0);
    path_ = tmp_.path() + "/trace.out";
    ASSERT_EQ(trBegin(path_.c_str(), 0), 0);
    ASSERT_EQ(trEnable("SESSION SESSVERB", 0), 0);
    // Time stamps and prefixes vary from run to run; without them the trace lines can be compared
    // as plain text.
    TR_TIMESTAMP = TR_PREFIX = 0;
  }
  void TearDown() override {
    // The reverse of the set-up: the trace flags go off and the file is closed before the trace
    // object is deleted, then the message catalogue goes, and the session globals come last.
    TR_SESSION = TR_SESSVERB = 0;
    trClose(0);
    delete_TraceObject();
    nlterm();
    destroyNlsGlobalObject();
    SessFixture::TearDown();
  }
  std::string trace() const {
    std::ifstream in(path_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  comtest::TempDir tmp_;
  std::string path_;
  nlsReturnInfo_t info_{};
};

TEST_F(SessTrace, TheOperationsAndTheirVerbsAreTraced) {
  {
    ScriptPeer peer([](int fd) {
      Bytes v = readVerb(fd);
      writeAll(fd, mkVerb(0x1E, 6));
      while (!readVerb(fd).empty()) {
      }
    });
    auto s = std::make_unique<TestSess>(&opts_);
    s->sessFillSCBstartUp("127.0.0.1", peer.port(), "NODE", 1, 0, "EN_US", "");
    ASSERT_EQ(s->sessInit(), 0);
    ASSERT_EQ(s->sessOpen(), 0);
    unsigned char* b = s->sessGetBufferP();
    SetVerbHdr(b, 0x1D, 4);
    ASSERT_EQ(s->sessSendVerb(b), 0);
    unsigned char* v = nullptr;
    ASSERT_EQ(s->sessRecvVerb(&v), 0);
    ASSERT_EQ(s->sessClose(), 0);
    ASSERT_EQ(s->sessTerminate(), 0);
  }
  // Read after the block, when the session has been destroyed and the peer's thread joined, so the
  // trace is complete. The 10 bytes expected for verb 0x1e are the peer's 4 header bytes and 6
  // body bytes.
  std::string t = trace();
  EXPECT_EQ(testInOrder(t, {"sessInit(): starting.", "Session transition: sessInit from state sUninit to state sInit.", "sessInit(): the session is initialised.",
                        "sessOpen(): starting.", "calling the communication specific open routine",
                        "Session transition: sessOpen from state sInit to state sOpened.",
                        "Session transition: sessSignOn from state sOpened to state sSignedOn.",
                        "sessOpen(): the connection is open.", "sessOpen(): the session is signed on.",
                        "sessSendVerb(): sending 4 bytes, verb 0x1d", "sessSendVerb(): sent 4 bytes, verb 0x1d",
                        "sessRecvVerb(): receiving a verb.", "sessRecvVerb(): received 10 bytes, verb 0x1e",
                        "sessClose(): sending the sign-off verb.", "sending 4 bytes, verb 0x14",
                        "sessFlushVerb(): the session is flushed.",
                        "Session transition: sessClose from state sSignedOn to state sInit.", "sessClose(): the session is closed.",
                        "sessTerminate(): starting.", "Session transition: sessTerminate from state sInit to state sUninit."}),
            "")
      << t;
}

// A flush of cached events on a closed session tries every verb and answers the failure.
TEST_F(SessTrace, FlushEventTriesEveryCachedVerbAndAnswersTheFailure) {
  {
    ScriptPeer peer([](int fd) {
      while (!readVerb(fd).empty()) {
      }
    });
    auto s = std::make_unique<TestSess>(&opts_);
    s->sessFillSCBstartUp("127.0.0.1", peer.port(), "NODE", 1, 0, "EN_US", "");
    ASSERT_EQ(s->sessInit(), 0);
    ASSERT_EQ(s->sessOpen(), 0);
    // Two different codes make the trace show each attempt separately. Finding 0x72 after 0x71
    // proves that the flush goes on after the first failed send.
    for (unsigned code : {0x71u, 0x72u}) {
      unsigned char* e = static_cast<unsigned char*>(malloc(4));
      SetVerbHdr(e, code, 4);
      ASSERT_EQ(s->sessCacheEvent(e), 0);
    }
    s->sessSetUint8(SESS_ATTR_BROKEN, 1);
    s->sessClose();
    EXPECT_NE(s->sessFlushEvent(), 0);
    EXPECT_EQ(s->sessFlushEvent(), 0);  // the cache is empty
  }
  std::string t = trace();
  EXPECT_EQ(testInOrder(t, {"sessSendVerb(): sending 4 bytes, verb 0x71", "sessSendVerb(): sending 4 bytes, verb 0x72"}), "")
      << t;
}

// A change is traced once, when the operation has made it: a failed open makes none.
TEST_F(SessTrace, AFailedOpenTracesNoStateChange) {
  // A port nobody listens on: bound once, then let go.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const int port = ntohs(sa.sin_port);
  // The socket was bound but never listened, so once it is closed a connection attempt to this
  // port is refused.
  close(fd);
  TestSess s(&opts_);
  s.sessFillSCBstartUp("127.0.0.1", port, "NODE", 1, 0, "EN_US", "");
  ASSERT_EQ(s.sessInit(), 0);
  EXPECT_NE(s.sessOpen(), 0);
  EXPECT_EQ(s.sessGetState(), sInit);
  std::string t = trace();
  EXPECT_EQ(testInOrder(t, {"Session transition: sessInit from state sUninit to state sInit."}), "") << t;
  EXPECT_EQ(t.find("to state sOpened"), std::string::npos) << t;
  size_t first = t.find("from state sUninit to state sInit");
  // Searching on from just behind the first hit shows that the line occurs once and not a second
  // time.
  EXPECT_EQ(t.find("from state sUninit to state sInit", first + 1), std::string::npos) << t;
}

TEST_F(SessTrace, ARefusedOperationNamesTheState) {
  TestSess s(&opts_);
  s.sessFillSCBstartUp("127.0.0.1", 1, "NODE", 1, 0, "EN_US", "");
  ASSERT_EQ(s.sessInit(), 0);
  EXPECT_EQ(s.sessInit(), 136);
  // The first refusal has already moved the session to sTRANSERR. Further refusals still answer
  // 136 but leave no message, so the trace names only the operation that caused the trouble.
  EXPECT_EQ(s.sessClose(), 136);  // nothing more is written in sTRANSERR
  std::string t = trace();
  EXPECT_EQ(testInOrder(t, {"sessInit is not allowed in session state sInit.",
                        "Session transition: sessInit from state sInit to state sTRANSERR."}),
            "")
      << t;
  EXPECT_EQ(t.find("sessClose is not allowed"), std::string::npos);
  s.sessSetState(sUninit);
}

}  // namespace

// ---- Construction: hooks, password functions, generated key password, policy object -------

namespace {

int fakeGetPassword(Sess_o*) { return 0; }
int fakeNegotiate(Sess_o*) { return 0; }

TEST_F(SessFixture, ANewSessionTakesTheDefaultHooksAndItsOptionsPasswordSettings) {
  sessHookTable_t hooks{};
  hooks.getPassword = fakeGetPassword;
  hooks.defaultGetPassword = fakeGetPassword;
  hooks.negotiate = fakeNegotiate;
  // The defaults are taken when a session is constructed, so they are in place before the first
  // one. The table is a local variable, and the reset near the end takes it out of use before it
  // disappears.
  sessSetDefaultHooks(&hooks);
  {
    TestSess plain(&opts_);
    EXPECT_EQ(plain.getPassword, &fakeGetPassword);
    EXPECT_EQ(plain.promptPassword, &fakeGetPassword);
    EXPECT_EQ(plain.negotiate, &fakeNegotiate);
    EXPECT_STREQ(plain.sessGetString(SESS_ATTR_ENCRYPT_KEY_PSWD), "") << "ENCRYPTKEY is not GENERATE";
    EXPECT_NE(plain.sessGetPolicyObject(), nullptr);
  }
  clientOptions o;
  o.encryptKey = 2;      // GENERATE
  o.passwordAccess = 1;  // GENERATE
  {
    TestSess s(&o);
    const char* key = s.sessGetString(SESS_ATTR_ENCRYPT_KEY_PSWD);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(strlen(key), 59u);
    for (const char* p = key; *p; p++) EXPECT_NE(strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-+&", *p), nullptr);
    EXPECT_EQ(s.promptPassword, &fakeGetPassword) << "the default stays to fall back on";
    EXPECT_EQ(s.negotiate, &fakeNegotiate);
    // Which branch applies depends on the process running the test. Either the session reads the
    // password through the password file function directly, or it works through the trusted agent,
    // and then the attribute says so.
    if (psGetpswdA()) {
      EXPECT_EQ(s.getPassword, &pswdFGetPassword);
      EXPECT_FALSE(s.sessGetBool(SESS_ATTR_TRUSTED_AGENT));
    } else {
      EXPECT_EQ(s.pswdEncrypt, &taPswdEncrypt);
      EXPECT_TRUE(s.sessGetBool(SESS_ATTR_TRUSTED_AGENT));
    }
    // Two sessions, two generated passwords.
    TestSess other(&o);
    EXPECT_STRNE(other.sessGetString(SESS_ATTR_ENCRYPT_KEY_PSWD), key);
  }
  // With no default hooks set, a session constructed afterwards must have a null hook and not one
  // left from the table before.
  sessSetDefaultHooks(nullptr);
  TestSess none(&opts_);
  EXPECT_EQ(none.getPassword, nullptr);
}

TEST_F(SessFixture, TcpShutDownEndsTheConnectionForTheNextReceive) {
  ScriptPeer peer([](int fd) {
    while (!readVerb(fd).empty()) {
    }
  });
  auto s = openTo(&opts_, peer.port(), 0);
  s->sessTcpShutDown();
  unsigned char* v = nullptr;
  // A shutdown asked for by this side has its own code, different from the -50 of a connection
  // that the peer ended. The receive also closes the session, so the state and the broken
  // attribute change without a call to sessClose.
  EXPECT_EQ(s->sessRecvVerb(&v), COMM_RC_SHUT_DOWN);
  EXPECT_EQ(s->sessGetState(), sInit);
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_BROKEN), 1);
}

}  // namespace
