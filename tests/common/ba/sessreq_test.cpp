// The session requestor over TCP on loopback.  A test peer plays the server that
// calls in: it connects to the client port, sends a hand-built schedule ping and takes
// what the client sends back; the session is a fake over the real communication
// object that logs on and pings as it is told.
#include "common/ba/listen/sessreq.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/com/comm.h"
#include "common/com/wire/sharedvals.h"
#include "common/mem/mempool.h"
#include "common/opt/optstore.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "tests/common/test_wait.h"

namespace {

constexpr unsigned char kEndOfSession = 0x09;  // the fake session's closing verb
constexpr unsigned char kPing = 0x51;          // the fake session's ping
constexpr unsigned char kPong = 0x52;

// ---- The fake session -------------------------------------------------------------

struct Behaviour {
  // Guards the logon script and the values fakeLogon records on the tap thread. The counters are
  // atomics, so tests poll them without it.
  std::mutex lock;
  std::deque<int> logonResults;  // one per logon; 0 when empty
  // The limit is compared with the pings already answered, so 1 lets one ping through and fails
  // the second, while 0 fails the very first.
  int pingFailAfter = -1;        // pings answered before the next one fails; -1 never
  bool noBuffer = false;
  std::atomic<int> logons{0}, pings{0}, schedPings{0};
  // Holds the full SR_SAVED_VERB_MAX bytes, not just the length of the ping, so a test can also
  // check the bytes behind the verb.
  std::vector<unsigned char> savedVerb;  // the copy the logon saw
  bool havePing = false;
  // Starts at -1 so that a logon that never ran cannot be taken for one that saw the attribute as
  // 0.
  int prompted = -1;
  std::string peer;
};
// The layer functions receive only options or a session, so they reach the test's script through
// this pointer. They dereference it without a check, so it has to be set for as long as a
// requestor can call them.
Behaviour* gBehaviour = nullptr;

// Attributes are plain maps keyed by attribute number, while connecting, reading and writing go
// through a real communication object. What the requestor stores on the session can therefore be
// read back in fakeLogon, and what it sends really arrives at the test peer.
class FakeSession : public Sess_o {
 public:
  explicit FakeSession(clientOptions* o) : options_(o) {
    pool_ = ZORPCREATE(8);
    comm_ = commNewCommMethod(pool_);
  }
  // The connection is closed before the pool is destroyed, because comm_ was created with that
  // pool.
  ~FakeSession() override {
    if (comm_ && comm_->loaded) commClose(comm_);
    ZORPDESTROY(pool_);
  }
  // The mutex is recursive, so one thread may take the lock again while holding it, and must then
  // release it as often. A type other than the two handled does nothing and still returns 0.
  int sessLock(int type) override {
    if (type == GETLOCK) mutex_.lock();
    if (type == FREELOCK) mutex_.unlock();
    return 0;
  }
  // An attribute that was never set gives null rather than an empty string. The returned pointer
  // refers to the stored string, so setting the same attribute again can invalidate it.
  const char* sessGetString(int a) override {
    auto it = strings_.find(a);
    return it == strings_.end() ? nullptr : it->second.c_str();
  }
  // Keeps the communication method alone and drops the other arguments; the method takes effect at
  // the next sessInit.
  int sessFillSCBstartUp(const char*, int, const char*, int method, int, const char*, const char*) override {
    method_ = method;
    return 0;
  }
  // The method has to be loaded before its options are set, and the state moves to sInit only if
  // both steps succeed. The broken mark is cleared first, otherwise an earlier break would keep
  // sessClose from sending its closing verb.
  int sessInit() override {
    uint8_[SESS_ATTR_BROKEN] = 0;
    int rc = comm_->commLoad(comm_, static_cast<unsigned short>(method_));
    if (rc == 0) rc = setCommInfo(comm_, options_, static_cast<unsigned short>(method_), 0, nullptr, 0, 0);
    if (rc == 0) state_ = sInit;
    return rc;
  }
  // The end-of-session verb goes out only on a session that is at least sOpened and not marked
  // broken, which relies on the state constants being ordered. The state then falls back to sInit,
  // so a second close sends no verb.
  int sessClose() override {
    if (state_ >= sOpened && !uint8_[SESS_ATTR_BROKEN]) {
      // A short verb header: the length in two bytes with the high byte first, the code, then the
      // magic byte. The length counts the header, so 4 means no body.
      unsigned char v[4] = {0, 4, kEndOfSession, VB_MAGIC};
      commWrite(comm_, v, 4);
      commFlush(comm_, nullptr, 0);
    }
    commClose(comm_);
    state_ = sInit;
    return 0;
  }
  int sessTerminate() override {
    // Terminating gives up the connection too, without an end-of-session verb.
    if (state_ >= sOpened) commClose(comm_);
    state_ = sUninit;
    return 0;
  }
  int sessGetState() override { return state_; }
  void sessSetState(int s) override { state_ = s; }
  Comm_p* sessGetCommObj() override { return comm_; }
  clientOptions* sessGetOptions() override { return options_; }
  // commGetValue reports success as 1, but session methods report it as 0, hence the inversion.
  int sessGetCommAddrString(char* text) override { return commGetValue(comm_, COMM_ADDR_STRING, text) == 1 ? 0 : 1; }
  unsigned char* sessGetBufferP() override { return gBehaviour->noBuffer ? nullptr : send_; }
  // The number of bytes written comes from the verb's own header, so the length must be filled in
  // before the call.
  int sessSendVerb(unsigned char* b) override { return commWrite(comm_, b, GetTwo(b)); }
  int sessFlushVerb() override { return commFlush(comm_, nullptr, 0); }
  // Reads the 4-byte header, then the rest its length announces: a 12-byte verb takes reads of 4
  // and 8, a 4-byte verb takes one. An extended verb carries 0 in the two-byte length and so ends
  // in 136. On success the verb points into recv_ and holds until the next receive; on failure it
  // stays null.
  int sessRecvVerb(unsigned char** verb) override {
    *verb = nullptr;
    int rc = commRead(comm_, recv_, 4);
    if (rc != 0) return rc;
    size_t total = GetTwo(recv_);
    if (total < 4 || total > sizeof recv_) return 136;
    if (total > 4 && (rc = commRead(comm_, recv_ + 4, static_cast<unsigned>(total - 4))) != 0) return rc;
    *verb = recv_;
    return 0;
  }
  int sessSetString(int a, const char* t) override {
    strings_[a] = t ? t : "";
    return 0;
  }
  // Reading an attribute that was never set creates it as 0; the bool and pointer getters likewise
  // give false and null. fakeLogon relies on this to see that no ping was saved.
  uint8_t sessGetUint8(int a) override { return uint8_[a]; }
  int sessSetUint8(int a, uint8_t v) override {
    uint8_[a] = v;
    return 0;
  }
  bool sessGetBool(int a) override { return bools_[a]; }
  int sessSetBool(int a, bool v) override {
    bools_[a] = v;
    return 0;
  }
  void* sessGetPointer(int a) override { return pointers_[a]; }
  int sessSetPointer(int a, void* p) override {
    pointers_[a] = p;
    return 0;
  }

 private:
  clientOptions* options_;
  int pool_ = -1;
  Comm_p* comm_ = nullptr;
  int method_ = COMM_TCPIP;
  int state_ = sUninit;
  std::recursive_mutex mutex_;
  std::map<int, std::string> strings_;
  std::map<int, uint8_t> uint8_;
  std::map<int, bool> bools_;
  std::map<int, void*> pointers_;
  // Both buffers exceed 65535, the largest length a two-byte header can state.
  unsigned char send_[65536];
  unsigned char recv_[65536];
};

// Records what the requestor had put on the session by the time of the logon, so the ping, the
// flags and the peer address must be stored before this call. The session becomes sSignedOn only
// when the scripted result is 0.
int fakeLogon(Sess_o* s) {
  Behaviour& b = *gBehaviour;
  ++b.logons;
  const unsigned char* saved = static_cast<const unsigned char*>(s->sessGetPointer(SESS_ATTR_SCHEDPING));
  int rc = 0;
  {
    std::lock_guard<std::mutex> g(b.lock);
    // Copies the whole saved area whatever the ping's length, so the pointer must refer to at
    // least SR_SAVED_VERB_MAX readable bytes.
    if (saved) b.savedVerb.assign(saved, saved + SR_SAVED_VERB_MAX);
    b.havePing = s->sessGetBool(SESS_ATTR_HAVE_SCHEDPING);
    b.prompted = s->sessGetUint8(SESS_ATTR_PROMPTED);
    b.peer = s->sessGetString(SESS_ATTR_PEER_ADDRESS) ? s->sessGetString(SESS_ATTR_PEER_ADDRESS) : "";
    if (!b.logonResults.empty()) {
      rc = b.logonResults.front();
      b.logonResults.pop_front();
    }
  }
  if (rc == 0) s->sessSetState(sSignedOn);
  return rc;
}

// One full round trip: send, flush, wait for the answer. The counter goes up only after a correct
// pong, so pings counts completed exchanges, not attempts.
int fakePing(Sess_o* s) {
  Behaviour& b = *gBehaviour;
  // The scripted failure comes before anything is written, so the peer sees no trace of the failed
  // ping.
  if (b.pingFailAfter >= 0 && b.pings.load() >= b.pingFailAfter) return -50;
  unsigned char v[4] = {0, 4, kPing, VB_MAGIC};
  int rc = s->sessSendVerb(v);
  if (rc == 0) rc = s->sessFlushVerb();
  unsigned char* answer = nullptr;
  if (rc == 0) rc = s->sessRecvVerb(&answer);
  if (rc == 0 && answer[2] != kPong) rc = 136;
  if (rc == 0) ++b.pings;
  return rc;
}

int fakeSchedPing(Sess_o*, CSSchedPingVerb*) {
  ++gBehaviour->schedPings;
  return 0;
}

// The entries are positional: create, delete, logon, ping, hand over a schedule ping. The delete
// entry also clears the caller's pointer.
const sessLayerFuncs_t kFakeLayer = {
    [](clientOptions* o, int) -> Sess_o* { return new FakeSession(o); },
    [](Sess_o*& s) {
      delete s;
      s = nullptr;
    },
    fakeLogon,
    fakePing,
    fakeSchedPing,
};

// ---- The server that calls in -------------------------------------------------------

// A connection to the client port, optionally from a chosen local address.
int callIn(int port, const char* from = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (from) {
    // Binding before connecting fixes the source address the requestor will see. The port stays 0,
    // so the system picks one. A host without that address fails here and the caller gets -1.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // The tap thread may not be accepting yet when a test calls in, so a refused connection is tried
  // again, up to 400 times with a short pause.
  for (int i = 0; i < 400; ++i) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    psThreadDelay(10);
  }
  close(fd);
  return -1;
}

// A hand-built schedule ping (or another first verb): 12 bytes, a body after the header.
std::vector<unsigned char> firstVerb(unsigned char code, size_t total = 12) {
  // Body bytes depend on their position, 0xC4 at byte 4 up to 0xCB at byte 11, so a shifted copy
  // shows in a comparison. The values wrap, reaching 0 at byte 64. The total must be at least 4,
  // since the header is written regardless.
  std::vector<unsigned char> v(total);
  for (size_t i = 4; i < total; ++i) v[i] = static_cast<unsigned char>(0xC0 + i);
  SetTwo(v.data(), static_cast<unsigned short>(total));
  v[2] = code;
  v[3] = VB_MAGIC;
  return v;
}

// Reads one 4-byte verb within seconds: its code, or -1 at the end of the connection.
int readVerbCode(int fd, int seconds = 10) {
  unsigned char h[4];
  size_t got = 0;
  while (got < 4) {
    pollfd p{fd, POLLIN, 0};
    // Silence gives -2, apart from the -1 for a closed or failed connection, so a test expecting
    // -1 does not pass on a requestor that merely hangs. The time limit starts anew for every
    // piece received.
    if (poll(&p, 1, seconds * 1000) != 1) return -2;
    ssize_t r = recv(fd, h + got, 4 - got, 0);
    if (r <= 0) return -1;
    got += static_cast<size_t>(r);
  }
  // The code is an unsigned byte, so it cannot collide with the negative results. The body of a
  // longer verb would stay unread in the stream.
  return h[2];
}

// The usual course of a test is to script behaviour_, call make, start the wait with tapAsync,
// call in as the server and collect the result with joinTap. A std::thread destroyed while
// joinable ends the process, so the tap thread has to be joined before the fixture goes.
class Requestor : public ::testing::Test {
 protected:
  void SetUp() override {
    behaviour_ = std::make_unique<Behaviour>();
    gBehaviour = behaviour_.get();
    // Must precede make, so that the sessions the requestor works with come from the fake layer.
    sessInstallLayerFuncs(&kFakeLayer);
    options_.commMethod = COMM_TCPIP;
    // The configured server is the loopback address that callIn connects from by default, so
    // ordinary contacts pass the peer check and one from another loopback address does not.
    strcpy(options_.tcpServerAddress, "127.0.0.1");
    strcpy(options_.nodeName, "NODE1");
    options_.tcpClientPort = ephemeralPort();
    options_.tcpBuffSize = 32768;
    options_.tcpWindowSize = 0;
    options_.tcpSendBuffSize = 0;
  }
  void TearDown() override {
    // The requestor goes first because ending its sessions still uses the fake layer and
    // gBehaviour, which the next lines take away.
    requestor_.reset();
    sessInstallLayerFuncs(nullptr);
    gBehaviour = nullptr;
  }
  // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
  // socket never listens or connects, so closing it releases the port at once for the requestor.
  static int ephemeralPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
  }
  // With persistent 1 the requestor logs on and keeps pinging; with 0 it passes the ping to the
  // layer and closes. The port read back must match the configured one, and port_ is what the
  // tests call.
  void make(int persistent) {
    requestor_ = std::make_unique<ZccSessionRequestor>(&options_, persistent, 1);
    ASSERT_EQ(requestor_->srInit(), 0);
    char text[32] = {};
    ASSERT_EQ(requestor_->acceptorGetValue(TCP_PORT_STRING, text), 1);
    port_ = atoi(text);
    ASSERT_EQ(port_, options_.tcpClientPort);
  }
  // Runs waitForServerTap on a thread; its result in tap_.
  void tapAsync() {
    tapThread_ = std::thread([this] { tap_ = requestor_->waitForServerTap(); });
  }
  int joinTap() {
    tapThread_.join();
    return tap_.load();
  }
  // Calls the requestor and sends a ping of total bytes; *fd is the caller's end.
  void pingIn(int* fd, size_t total = 12) {
    *fd = callIn(port_);
    std::vector<unsigned char> ping = firstVerb(VB_CSSchedPing, total);
    // A failed assertion leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well. A failed callIn also ends here, since sending on -1 fails.
    ASSERT_EQ(send(*fd, ping.data(), ping.size(), 0), static_cast<ssize_t>(total));
  }
  // A peer that answers the fake pings until the connection ends; the codes it saw.
  std::thread answerPings(int fd, std::vector<int>* codes) {
    // The thread writes to codes without a lock, so the vector must outlive it and may be read
    // only after the join.
    return std::thread([fd, codes] {
      for (;;) {
        int code = readVerbCode(fd, 30);
        if (code < 0) break;
        codes->push_back(code);
        if (code == kPing) {
          unsigned char pong[4] = {0, 4, kPong, VB_MAGIC};
          // Without MSG_NOSIGNAL, a pong to a connection already closed would raise SIGPIPE and
          // end the whole test program. Here the send just fails and the next read ends the loop.
          send(fd, pong, 4, MSG_NOSIGNAL);
        }
        // The code is stored before this check, so the closing verb is the last entry in the list.
        if (code == VB_CSEndSchedPing) break;
      }
    });
  }

  std::unique_ptr<Behaviour> behaviour_;
  clientOptions options_;
  std::unique_ptr<ZccSessionRequestor> requestor_;
  int port_ = 0;
  std::thread tapThread_;
  std::atomic<int> tap_{-1};
};

TEST_F(Requestor, APersistentSessionLogsOnPingsEverySecondAndEndsWithEndSchedPing) {
  make(1);
  tapAsync();
  int fd = callIn(port_);
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> ping = firstVerb(VB_CSSchedPing);
  ASSERT_EQ(send(fd, ping.data(), ping.size(), 0), 12);
  std::vector<int> codes;
  std::thread peer = answerPings(fd, &codes);
  EXPECT_EQ(joinTap(), 0);
  EXPECT_TRUE(requestor_->signedOnNow());
  {
    std::lock_guard<std::mutex> g(behaviour_->lock);
    ASSERT_EQ(behaviour_->savedVerb.size(), SR_SAVED_VERB_MAX);
    EXPECT_TRUE(std::equal(ping.begin(), ping.end(), behaviour_->savedVerb.begin())) << "the verb was saved";
    for (size_t i = ping.size(); i < SR_SAVED_VERB_MAX; ++i)
      EXPECT_EQ(behaviour_->savedVerb[i], 0) << "only the verb's own 12 bytes were copied, byte " << i;
    EXPECT_TRUE(behaviour_->havePing);
    EXPECT_EQ(behaviour_->prompted, 1);
    EXPECT_EQ(behaviour_->peer, "127.0.0.1");
  }
  EXPECT_TRUE(testWaitFor([&] { return behaviour_->pings.load() >= 2; })) << "a ping every second";
  EXPECT_EQ(requestor_->closeMainSession(), 0);
  // The end verb or the closed connection ends the peer's loop; only after this join is codes
  // complete.
  peer.join();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), VB_CSEndSchedPing);
  EXPECT_FALSE(requestor_->signedOnNow());
  close(fd);
}

TEST_F(Requestor, AWrongFirstVerbClosesWithoutEndOfSessionAndWaitsForTheNextContact) {
  make(1);
  tapAsync();
  int bad = callIn(port_);
  ASSERT_GE(bad, 0);
  std::vector<unsigned char> other = firstVerb(0x27);
  ASSERT_EQ(send(bad, other.data(), other.size(), 0), 12);
  EXPECT_EQ(readVerbCode(bad), -1) << "closed, and no end-of-session verb";
  close(bad);
  int good = callIn(port_);
  ASSERT_GE(good, 0);
  std::vector<unsigned char> ping = firstVerb(VB_CSSchedPing);
  ASSERT_EQ(send(good, ping.data(), ping.size(), 0), 12);
  std::vector<int> codes;
  std::thread peer = answerPings(good, &codes);
  EXPECT_EQ(joinTap(), 0);
  // A count of 1 over two contacts shows that the wrong verb never got as far as a logon, and that
  // the same wait took the second contact.
  EXPECT_EQ(behaviour_->logons.load(), 1);
  requestor_->closeMainSession();
  peer.join();
  close(good);
}

TEST_F(Requestor, AContactFromAnotherAddressThanTheServersIsRefused) {
  make(1);
  tapAsync();
  int foreign = callIn(port_, "127.0.0.2");
  if (foreign < 0) {
    tapThread_.detach();
    GTEST_SKIP() << "no second loopback address on this host";
  }
  std::vector<unsigned char> ping = firstVerb(VB_CSSchedPing);
  // The requestor may close the contact before the ping is sent, so the result is not checked and
  // SIGPIPE is suppressed.
  send(foreign, ping.data(), ping.size(), MSG_NOSIGNAL);
  EXPECT_EQ(readVerbCode(foreign), -1) << "the foreign contact is closed";
  close(foreign);
  // Checked after the close was seen from outside, when the requestor has already decided about
  // this contact.
  EXPECT_EQ(behaviour_->logons.load(), 0) << "and never logged on";
  int good = callIn(port_);
  ASSERT_EQ(send(good, ping.data(), ping.size(), 0), 12);
  std::vector<int> codes;
  std::thread peer = answerPings(good, &codes);
  EXPECT_EQ(joinTap(), 0);
  requestor_->closeMainSession();
  peer.join();
  close(good);
}

TEST_F(Requestor, LogonResultsDecideWhetherToWaitAgain) {
  // The first three results each send the requestor back to waiting and so need a fresh contact;
  // the 0 on the fourth ends the wait.
  behaviour_->logonResults = {52, 307, 309, 0};
  make(1);
  tapAsync();
  std::vector<unsigned char> ping = firstVerb(VB_CSSchedPing);
  std::vector<int> codes;
  std::thread peer;
  for (int i = 0; i < 4; ++i) {
    int fd = callIn(port_);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, ping.data(), ping.size(), 0), 12);
    if (i < 3) {
      // Blocks until the requestor has dealt with this contact, so the next call does not overlap
      // it. Either a verb or the end will do.
      readVerbCode(fd);  // the session ends
      close(fd);
    } else {
      peer = answerPings(fd, &codes);
    }
  }
  EXPECT_EQ(joinTap(), 0);
  EXPECT_EQ(behaviour_->logons.load(), 4);
  requestor_->closeMainSession();
  peer.join();
}

TEST_F(Requestor, AnotherLogonFailureEndsTheWait) {
  // Unlike 52, 307 and 309 in the test above, this result is not retried but becomes the result of
  // the wait itself.
  behaviour_->logonResults = {137};
  make(1);
  tapAsync();
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(pingIn(&fd));
  EXPECT_EQ(joinTap(), 137);
  EXPECT_FALSE(requestor_->signedOnNow());
  close(fd);
}

TEST_F(Requestor, ANonPersistentRequestorHandsThePingOnAndCloses) {
  make(0);
  tapAsync();
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(pingIn(&fd, 40));
  EXPECT_EQ(joinTap(), 0);
  EXPECT_EQ(behaviour_->schedPings.load(), 1);
  EXPECT_EQ(behaviour_->logons.load(), 0);
  EXPECT_EQ(readVerbCode(fd), -1) << "closed after the ping was answered";
  close(fd);
}

TEST_F(Requestor, AFailingPingStopsThePingingUntilTheNextLogon) {
  // The first ping is answered, the second gives -50 without being sent, and the requestor then no
  // longer counts as signed on.
  behaviour_->pingFailAfter = 1;
  make(1);
  tapAsync();
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(pingIn(&fd));
  std::vector<int> codes;
  std::thread peer = answerPings(fd, &codes);
  EXPECT_EQ(joinTap(), 0);
  EXPECT_TRUE(testWaitFor([&] { return !requestor_->signedOnNow(); }));
  psThreadDelay(2500);
  EXPECT_EQ(behaviour_->pings.load(), 1) << "no ping after the failed one";
  // The connection is still open and the peer would sit in its poll for up to 30 seconds. The
  // shutdown makes its read return the end at once.
  shutdown(fd, SHUT_RDWR);
  peer.join();
  close(fd);
}

TEST_F(Requestor, ClosingAMainSessionThatNeverLoggedOnSendsNothing) {
  make(1);
  EXPECT_EQ(requestor_->closeMainSession(), 0);
}

TEST_F(Requestor, WithoutAVerbBufferGetConnectionGives136AndReleasesTheLock) {
  make(1);
  behaviour_->noBuffer = true;
  Comm_p* conn = requestor_->mainSessionOf()->sessGetCommObj();
  conn->commLoad(conn, COMM_TCPIP);
  EXPECT_EQ(requestor_->getConnection(conn, 1), RC_PROTOCOL);
  std::atomic<int> rc{-1};
  // The second call needs its own thread: the session lock is recursive, so the thread of the
  // first call could take it again even if it had been left held. This call waits for a contact,
  // which callIn supplies.
  std::thread t([&] { rc = requestor_->getConnection(conn, 0); });
  int fd = callIn(port_);
  t.join();
  EXPECT_EQ(rc.load(), 0) << "a later call got the lock";
  close(fd);
  conn->commClose(conn);
}

TEST_F(Requestor, AskingTheServerForAnotherSession) {
  behaviour_->pingFailAfter = 0;  // no pings in the way of the verbs
  make(1);
  tapAsync();
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(pingIn(&fd));
  ASSERT_EQ(joinTap(), 0);
  // The server answers OpenClientSession by calling the client once more.
  std::atomic<int> second{-1};
  // Reads a single verb and calls back only if it is the request, so a ping arriving first would
  // leave the requestor waiting.
  std::thread server([&] {
    if (readVerbCode(fd) == VB_OpenClientSession) second = callIn(port_);
  });
  int pool = ZORPCREATE(8);
  Comm_p* conn = commNewCommMethod(pool);
  conn->commLoad(conn, COMM_TCPIP);
  EXPECT_EQ(requestor_->getConnection(conn, 1), 0);
  server.join();
  EXPECT_GE(second.load(), 0);
  conn->commClose(conn);
  ZORPDESTROY(pool);
  close(second.load());
  // The requestor closes its main session while the peer's end is still open.
  requestor_.reset();
  close(fd);
}

TEST_F(Requestor, AServerThatDoesNotCallBackEndsTheWaitWith51) {
  // As above, no ping is sent, and here nobody reads the request or calls in, so the wait has to
  // end by its own timeout.
  behaviour_->pingFailAfter = 0;
  make(1);
  tapAsync();
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(pingIn(&fd));
  ASSERT_EQ(joinTap(), 0);
  int pool = ZORPCREATE(8);
  Comm_p* conn = commNewCommMethod(pool);
  conn->commLoad(conn, COMM_TCPIP);
  EXPECT_EQ(requestor_->getConnection(conn, 1), COMM_RC_ACCEPT_TIMEOUT);
  ZORPDESTROY(pool);
  requestor_.reset();
  close(fd);
}

struct FirstVerbRow {
  const char* name;
  std::vector<unsigned char> bytes;
  // Lets a row state a length greater than the bytes that arrived: a verb announcing 60 with 20
  // present must yield 20 copied bytes.
  size_t available;  // 0: all of them
  int rc;
  size_t copied;
};

std::vector<unsigned char> verbOf(unsigned char code, size_t total) { return firstVerb(code, total); }

// Builds the 12-byte extended header: a zero short length, the mark, the magic byte, then code and
// total length in four bytes each. The total must therefore be at least 12.
std::vector<unsigned char> extVerb(uint32_t code, uint32_t total) {
  std::vector<unsigned char> v(total, 0x11);
  SetTwo(v.data(), 0);
  v[2] = VB_EXT_MARK;
  v[3] = VB_MAGIC;
  SetFour(&v[4], code);
  SetFour(&v[8], total);
  return v;
}

class FirstVerb : public ::testing::TestWithParam<FirstVerbRow> {};

// The copy starts as 0xEE and the count as 99, so a value left unwritten shows up. The count must
// become 0 on refusal too, and the bytes behind a shorter ping must be zeroed.
TEST_P(FirstVerb, OnlyAScheduledPingIsTakenAndItsOwnBytesAreCopied) {
  const FirstVerbRow& r = GetParam();
  unsigned char copy[SR_SAVED_VERB_MAX];
  memset(copy, 0xEE, sizeof copy);
  size_t n = 99;
  size_t avail = r.available ? r.available : r.bytes.size();
  EXPECT_EQ(srTakeSchedPing(r.bytes.data(), avail, copy, &n), r.rc);
  EXPECT_EQ(n, r.copied);
  if (r.rc == 0) {
    EXPECT_EQ(memcmp(copy, r.bytes.data(), n), 0);
    for (size_t i = n; i < SR_SAVED_VERB_MAX; ++i) EXPECT_EQ(copy[i], 0) << i;
  }
}

// The code 0x126 ends in the same byte as the ping's 0x26 and must still be refused, so all four
// bytes of an extended code count. The rows with 3 bytes and with 8 bytes of an extended header
// check that a cut header is refused.
INSTANTIATE_TEST_SUITE_P(
    Verbs, FirstVerb,
    ::testing::Values(FirstVerbRow{"ShortPing", verbOf(0x26, 12), 0, 0, 12},
                      FirstVerbRow{"HeaderOnlyPing", verbOf(0x26, 4), 0, 0, 4},
                      FirstVerbRow{"LongPingIsCutAt72", verbOf(0x26, 200), 0, 0, 72},
                      FirstVerbRow{"ExtendedPing", extVerb(0x26, 30), 0, 0, 30},
                      FirstVerbRow{"LengthBeyondWhatArrived", verbOf(0x26, 60), 20, 0, 20},
                      FirstVerbRow{"AnotherVerb", verbOf(0x27, 12), 0, RC_PROTOCOL, 0},
                      FirstVerbRow{"ExtendedOtherVerb", extVerb(0x126, 30), 0, RC_PROTOCOL, 0},
                      FirstVerbRow{"NoMagic", {0, 12, 0x26, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, 0, RC_PROTOCOL, 0},
                      FirstVerbRow{"LengthBelowTheHeader", {0, 2, 0x26, VB_MAGIC}, 0, RC_PROTOCOL, 0},
                      FirstVerbRow{"TooFewBytes", {0, 4, 0x26}, 0, RC_PROTOCOL, 0},
                      FirstVerbRow{"ExtendedHeaderCut", {0, 0, 8, VB_MAGIC, 0, 0, 0, 0x26}, 0, RC_PROTOCOL, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows cover an IPv4 address in its IPv6-mapped form, a host name that has to be resolved and
// two spellings of one IPv6 address. An empty side or a name that does not resolve must count as
// no match.
TEST(RequestorPeer, OnlyTheServersAddressesCount) {
  struct Row {
    const char* peer;
    const char* server;
    bool ok;
  };
  const Row rows[] = {{"127.0.0.1", "127.0.0.1", true},      {"::ffff:127.0.0.1", "127.0.0.1", true},
                      {"127.0.0.2", "127.0.0.1", false},     {"127.0.0.1", "localhost", true},
                      {"::1", "::1", true},                  {"::1", "0:0:0:0:0:0:0:1", true},
                      {"10.1.1.1", "no-such-host.invalid", false}, {"127.0.0.1", "", false},
                      {"", "127.0.0.1", false}};
  for (const Row& r : rows) EXPECT_EQ(srPeerIsServer(r.peer, r.server), r.ok) << r.peer << " / " << r.server;
}

}  // namespace
