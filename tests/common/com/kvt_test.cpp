// The in-process queue method between real threads of this process: a fake in-process
// server (started through the server's starter, listening with KvtInitInbound and
// accepting with KvtAcceptInbound) and client sessions that hand it verb buffers by
// address.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ut/base/rc.h"
#include "comtest_util.h"
#include "common/com/acceptor.h"
#include "common/com/commglobal.h"
#include "common/com/kvtcomm.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/vs/vserver.h"
#include "tests/common/test_files.h"
#include "tests/common/test_wait.h"
#include "tests/common/trace_capture.h"

namespace {

using comtest::CommObj;

// The fake server: its listener is registered while it starts; accepted connections
// are echoed on threads of their own, or handed to the test (handOver).
class FakeServer : public ZccVirtualServer {
 public:
  // A plain bool that the accept thread reads without a lock, so a test sets it before the first
  // commLoad starts the server and leaves it alone afterwards.
  static bool handOver;
  static std::atomic<bool> holdAccept;  // the accept loop waits while set
  static std::atomic<FakeServer*> current;

  // The listener is loaded, given its options and registered here, before start() launches a
  // thread. When the starter returns, the default name is already listed and an open that follows
  // can find it.
  FakeServer() {
    listener_.get()->commLoad(listener_.get(), COMM_KVTMEM);
    KvtLoadCommObjOptions(listener_.get(), nullptr);
    listening_ = commInitInbound(listener_.get(), 0) == 0;
  }
  // Joining stopper_ is enough, because that thread has itself joined the accept thread and all
  // session threads. The joinable test covers an object whose start() was never called.
  ~FakeServer() override {
    if (stopper_.joinable()) stopper_.join();
    current = nullptr;
  }
  void start() {
    acceptor_ = std::thread([this] { acceptLoop(); });
    // The stop needs this order: wait for the shutdown request, end the listener, join the accept
    // thread, join the sessions, and report the end only when no thread of this server is left.
    stopper_ = std::thread([this] {
      ccWaitForShutdown();
      // Ending the listener makes commAcceptInbound return a non-zero code, which is the only way
      // out of acceptLoop. Without it the join that follows would never return.
      commTerminateInbound(listener_.get());
      acceptor_.join();
      // sessions_ has no lock. Only the accept thread appends to it, and that thread has just been
      // joined, so the vector can no longer grow while it is walked.
      for (auto& t : sessions_) t.join();
      ccServerFinished();
    });
  }
  // The next connection the server accepted (handOver mode); null after 20 seconds.
  Comm_p* takeConnection() {
    std::unique_lock<std::mutex> l(lock_);
    // The predicate is also tested before the first wait, so a connection accepted earlier is
    // returned at once, and a wake-up without a connection does not end the wait.
    cv_.wait_for(l, std::chrono::seconds(20), [this] { return !accepted_.empty(); });
    if (accepted_.empty()) return nullptr;
    // The caller gets a borrowed pointer. The object stays in kept_ and lives as long as the
    // server, so a test closes the connection but does not delete it.
    Comm_p* c = accepted_.front();
    accepted_.pop_front();
    return c;
  }
  std::atomic<int> acceptResult{-99};
  // Counts buffers echoed, not connections. It is raised after the write, so a client can hold its
  // echo before the count moves; tests therefore poll for the expected number instead of comparing
  // once.
  std::atomic<int> served{0};

 private:
  void acceptLoop() {
    for (;;) {
      // Each turn needs a fresh object, as an accepted one stays in use. Shared ownership lets
      // either kept_ or a session thread keep it alive; when the accept fails, the unused object
      // goes with the return.
      auto conn = std::make_shared<CommObj>();
      conn->get()->commLoad(conn->get(), COMM_KVTMEM);
      Comm_p* target = conn->get();
      while (holdAccept) psThreadDelay(5);
      int rc = commAcceptInbound(listener_.get(), &target, 0, 0, 0);
      acceptResult = rc;
      if (rc != 0) return;
      if (handOver) {
        // The lock pairs with takeConnection, which runs on the test's thread. No echo thread is
        // started in this mode, so the test must receive, write and close on the accepted object
        // itself.
        std::lock_guard<std::mutex> g(lock_);
        kept_.push_back(conn);
        accepted_.push_back(conn->get());
        cv_.notify_all();
        continue;
      }
      // The lambda copies conn, so the communication object outlives this turn of the loop and is
      // released only after its session thread has finished with it.
      sessions_.emplace_back([this, conn] {
        Comm_p* c = conn->get();
        for (;;) {
          unsigned char* b = nullptr;
          // A client's close or abort ends the receive with a non-zero code and so ends the
          // session. The buffer is then sent back by the same address.
          if (commRecvBuff(c, &b) != 0) break;
          if (commWrite(c, b, 0) != 0) break;
          ++served;
        }
        // The client's close waits for this side to close as well, up to kvtCloseWaitMs, so a
        // session that left this out would hold up its client.
        commClose(c);
      });
    }
  }

  CommObj listener_;
  bool listening_ = false;
  std::thread acceptor_, stopper_;
  std::vector<std::thread> sessions_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<Comm_p*> accepted_;
  // Owns the objects whose raw pointers go through accepted_. They are kept even after a test has
  // closed them, which is why a test can still look at their fields then.
  std::vector<std::shared_ptr<CommObj>> kept_;
};

bool FakeServer::handOver = false;
std::atomic<bool> FakeServer::holdAccept{false};
std::atomic<FakeServer*> FakeServer::current{nullptr};

// Has the signature the server's starter needs. current is set before the threads run, so the
// fixture can reach the server as soon as a load or open has returned.
ZccVirtualServer* startFake() {
  FakeServer* s = new FakeServer;
  FakeServer::current = s;
  s->start();
  return s;
}

// Each test gets a new in-process server. SetUp only installs the starter; the server comes into
// being when a test first loads the method, which leaves time to change the static switches or
// remove the starter.
class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    commInitGlobalFuncTable();
    FakeServer::handOver = false;
    FakeServer::holdAccept = false;
    ZccVirtualServer::ccSetServerStarter(startFake);
  }
  void TearDown() override {
    // The wait and the hook are globals that single tests change. They are put back here so that
    // neither the shutdown below nor the next test runs with them.
    kvtCloseWaitMs = KVT_CLOSE_WAIT_MS;
    kvtAcceptPauseHook = nullptr;
    // Ends the method: the server stops and the listen list goes.
    commGlobalTerminate();
    ZccVirtualServer::ccSetServerStarter(nullptr);
  }
  // A client object, opened to the default listener.
  int open(Comm_p* c, const char* listener = nullptr) {
    // The load comes first because it also starts the server. Its code is returned unchanged, so a
    // server that cannot start shows up as the result of open.
    int rc = c->commLoad(c, COMM_KVTMEM);
    if (rc != 0) return rc;
    KvtLoadCommObjOptions(c, nullptr);
    // The name is written after the options were loaded, as loading them could otherwise put the
    // default back over it. snprintf cuts a name that is too long for the field.
    if (listener) snprintf(c->info.kvt.listenerName, sizeof c->info.kvt.listenerName, "%s", listener);
    return c->commOpen(c);
  }
  // Null until the first load of the method has run the starter, so tests call it only after a
  // successful open.
  FakeServer* server() { return FakeServer::current.load(); }
};

TEST_F(InProcess, BuffersTravelByAddressAndGoBackToTheOpenersFreeQueue) {
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  ASSERT_NE(c->freeQueue, nullptr);
  const int buffers = c->freeQueue->fifoQreturnNumEntries();
  EXPECT_EQ(buffers, 17);
  for (int i = 0; i < 5; ++i) {
    unsigned char* b = c->commGetBuff(c.get());
    ASSERT_NE(b, nullptr);
    // The seed changes with each turn. The same buffer may be handed out again, and a pattern left
    // over from the turn before would then fail the comparison.
    std::vector<unsigned char> data = comtest::pattern(300, i);
    memcpy(b, data.data(), data.size());
    ASSERT_EQ(c->commWrite(c.get(), b, 300), 0);
    unsigned char* got = nullptr;
    ASSERT_EQ(c->commRecvBuff(c.get(), &got), 0);
    EXPECT_EQ(got, b) << "the same buffer comes back, nothing was copied";
    EXPECT_EQ(memcmp(got, data.data(), data.size()), 0);
    c->commRetBuff(c.get(), got);
  }
  // Each turn takes one buffer and gives one back, so the count must be 17 again. A lost buffer
  // would give a lower number, one returned twice a higher one.
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), buffers);
  EXPECT_EQ(c->commClose(c.get()), 0);
  EXPECT_TRUE(testWaitFor([&] { return server()->served.load() == 5; }));
}

TEST_F(InProcess, AListenerNameNobodyRegisteredGivesMinusOne) {
  CommObj c;
  // The load inside open succeeds here and starts the server; the failure comes from commOpen. The
  // object stays in state 0, so the test ends without a close.
  EXPECT_EQ(open(c.get(), "NoSuchListener"), KVT_NO_LISTENER);
  EXPECT_EQ(c->kvt.state, 0);
}

TEST_F(InProcess, AServerThatCannotBeStartedGives72) {
  // This must precede the first load, since a server that is already running would not need the
  // starter. The open after the failed load then has to report the same code.
  ZccVirtualServer::ccSetServerStarter(nullptr);
  CommObj c;
  EXPECT_EQ(c->commLoad(c.get(), COMM_KVTMEM), RC_SESSION_GONE);
  EXPECT_EQ(c->commOpen(c.get()), RC_SESSION_GONE);
}

TEST_F(InProcess, TransfersOnAnObjectThatIsNotOpenGive71) {
  CommObj c;
  ASSERT_EQ(c->commLoad(c.get(), COMM_KVTMEM), 0);
  unsigned char b[4];
  unsigned char* got = nullptr;
  EXPECT_EQ(c->commWrite(c.get(), b, 4), COMM_RC_KVT_NOT_OPEN);
  EXPECT_EQ(c->commRecvBuff(c.get(), &got), COMM_RC_KVT_NOT_OPEN);
  int rc = 0;
  EXPECT_EQ(c->commReadAvailable(c.get(), b, 4, &rc), -1) << "whole buffers only";
  EXPECT_EQ(c->commRead(c.get(), b, 4), -1);
}

// The write traces print the object and the buffer as %x: their low 32 bits in hex.
std::string low32(const void* p) {
  char t[16];
  // For a pointer 0x7f0012345678 this gives 12345678. Leading zeros are not printed, so
  // 0x100000abc gives abc, just as %x does in the trace. Eight digits and the end mark fit easily
  // into t.
  snprintf(t, sizeof t, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return t;
}

TEST_F(InProcess, WriteTracesNameTheObjectAndBufferInHex) {
  TestTempDir dir("kvtwrite");
  FakeServer::handOver = true;
  // The trace is set up before the in-process server's threads start, and read once they
  // have ended or wait.
  TraceCapture trace(dir.path() + "/kvt.trc", "COMM");
  CommObj idle;
  ASSERT_EQ(idle->commLoad(idle.get(), COMM_KVTMEM), 0);
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  unsigned char b[4];
  // The three writes of this test each produce one of the expected lines: this one on an object
  // never opened, the next on an open connection, the last after the peer began to close.
  EXPECT_EQ(idle->commWrite(idle.get(), b, 4), COMM_RC_KVT_NOT_OPEN);
  unsigned char* buf = c->commGetBuff(c.get());
  EXPECT_EQ(c->commWrite(c.get(), buf, 0), 0);
  unsigned char* got = nullptr;
  ASSERT_EQ(s->commRecvBuff(s, &got), 0);
  EXPECT_EQ(got, buf);
  c->commRetBuff(c.get(), got);
  // The server side's close waits for the client's, so on the test's own thread it would block
  // before the client could get to its own close.
  std::thread closer([&] { commClose(s); });
  // The write below is refused only once the peer has marked the record as closing; an earlier one
  // could still be queued. The flag is set by the closer thread, hence the atomic load.
  ASSERT_TRUE(testWaitFor([&] { return __atomic_load_n(&c->kvt.record->closing, __ATOMIC_SEQ_CST) != 0; }));
  EXPECT_EQ(c->commWrite(c.get(), c->commGetBuff(c.get()), 0), RC_SESSION_GONE);
  EXPECT_EQ(c->commClose(c.get()), 0);
  closer.join();
  const std::string text = trace.stop();
  for (const std::string& line :
       {"KvtWrite(" + low32(idle.get()) + "):  Protocol violation, session not open.\n",
        "KvtWrite(" + low32(c.get()) + "): Placing buffer " + low32(buf) + " on write queue.\n",
        "KvtWrite(" + low32(c.get()) + "): The other side has aborted/closed the session.\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- trace:\n" << text;
}

TEST_F(InProcess, AWriterWaitsUntilThePeerTookThePreviousBuffer) {
  FakeServer::handOver = true;
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  unsigned char* b1 = c->commGetBuff(c.get());
  unsigned char* b2 = c->commGetBuff(c.get());
  unsigned char* b3 = c->commGetBuff(c.get());
  ASSERT_EQ(c->commWrite(c.get(), b1, 0), 0);
  // Nobody has read yet, so after this write b1 and b2 are both on their way and the third write
  // is the first that has to block.
  ASSERT_EQ(c->commWrite(c.get(), b2, 0), 0) << "one buffer waits in the queue";
  std::atomic<bool> third{false};
  std::thread writer([&] {
    EXPECT_EQ(c->commWrite(c.get(), b3, 0), 0);
    third = true;
  });
  // The pause gives the writer time to reach its wait. On a slow machine it may not have started
  // yet, but then third is still false, so the check does not fail by chance.
  psThreadDelay(300);
  EXPECT_FALSE(third.load()) << "the third write waits for the reader";
  unsigned char* got = nullptr;
  // Taking b1 alone must release the writer, while b2 is still unread. The loop below then finds
  // b2 before b3, which shows that the order of the writes is kept.
  ASSERT_EQ(commRecvBuff(s, &got), 0);
  EXPECT_EQ(got, b1);
  EXPECT_TRUE(testWaitFor([&] { return third.load(); }));
  writer.join();
  for (unsigned char* want : {b2, b3}) {
    ASSERT_EQ(commRecvBuff(s, &got), 0);
    EXPECT_EQ(got, want);
  }
  // The server gives the buffers back through its own object: to the opener's queue.
  for (unsigned char* b : {b1, b2, b3}) commRetBuff(s, b);
  // Three of the 17 buffers were out, and the server returned all three through s. Finding 17 on
  // the client's queue shows that they did not end up in a queue of the server's own.
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 17);
  std::thread closer([&] { commClose(s); });
  EXPECT_EQ(c->commClose(c.get()), 0);
  closer.join();
}

TEST_F(InProcess, TheClosingVerbIsPostedEvenWhenThePeerStoppedReading) {
  FakeServer::handOver = true;
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(c->commWrite(c.get(), c->commGetBuff(c.get()), 0), 0);
  c->endOfSession = 1;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    EXPECT_EQ(c->commWrite(c.get(), c->commGetBuff(c.get()), 0), 0);
    done = true;
  });
  EXPECT_TRUE(testWaitFor([&] { return done.load(); })) << "room is made for the closing verb";
  writer.join();
  c->endOfSession = 0;
  std::thread closer([&] { commClose(s); });
  EXPECT_EQ(c->commClose(c.get()), 0);
  closer.join();
}

TEST_F(InProcess, ClosingTheClientEndsAServerReceiveWith72AndNoBuffer) {
  FakeServer::handOver = true;
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  std::atomic<int> rc{1};
  // Starts as a non-null value that is never dereferenced, so the check at the end proves that the
  // failed receive really stored null.
  unsigned char* got = reinterpret_cast<unsigned char*>(1);
  std::thread reader([&] {
    rc = commRecvBuff(s, &got);
    // The reader closes its side too, because the client's close on the other thread waits for it.
    commClose(s);
  });
  psThreadDelay(100);
  EXPECT_EQ(c->commClose(c.get()), 0);
  reader.join();
  EXPECT_EQ(rc.load(), RC_SESSION_GONE);
  EXPECT_EQ(got, nullptr);
}

TEST_F(InProcess, AConnectionClosedBeforeItsAcceptIsSkippedAndTheNextOneServed) {
  FakeServer::handOver = true;
  // Set before the first open starts the server, so the accept loop stops ahead of its first
  // accept. The open and close of early thus both complete while the connection is still only
  // queued.
  FakeServer::holdAccept = true;
  CommObj early, late;
  ASSERT_EQ(open(early.get()), 0);
  EXPECT_EQ(early->commClose(early.get()), 0);
  ASSERT_EQ(open(late.get()), 0);
  FakeServer::holdAccept = false;
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  unsigned char* b = late->commGetBuff(late.get());
  ASSERT_NE(b, nullptr);
  b[0] = 0x5A;
  // The accepted object does not tell which client it belongs to. Sending a buffer from late and
  // receiving the same address on s proves the pairing.
  ASSERT_EQ(late->commWrite(late.get(), b, 0), 0);
  unsigned char* got = nullptr;
  ASSERT_EQ(commRecvBuff(s, &got), 0);
  EXPECT_EQ(got, b) << "the accepted connection is the open one";
  std::thread serverClose([&] { EXPECT_EQ(commClose(s), 0); });
  EXPECT_EQ(late->commClose(late.get()), 0);
  serverClose.join();
}

TEST_F(InProcess, TheServerClosingFirstAndTheClientSoonAfterFreesTheRecordOnce) {
  FakeServer::handOver = true;
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  unsigned char* b = c->commGetBuff(c.get());
  ASSERT_EQ(c->commWrite(c.get(), b, 0), 0);
  std::thread serverClose([&] { EXPECT_EQ(commClose(s), 0); });
  // Gives the server's close time to mark the connection before the client receives. The buffer
  // written above is never read, so the two closes also have to cope with a verb left in the
  // queue.
  psThreadDelay(200);
  unsigned char* got = nullptr;
  EXPECT_EQ(c->commRecvBuff(c.get(), &got), RC_SESSION_GONE) << "the server has gone";
  EXPECT_EQ(c->commClose(c.get()), 0);
  serverClose.join();
}

TEST_F(InProcess, AnAbortEndsBothSides) {
  FakeServer::handOver = true;
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  std::vector<unsigned char*> all;
  // Takes all 17 buffers, so the waiter's request below is the eighteenth and can only block until
  // the abort wakes it.
  for (int i = 0; i < 17; ++i) all.push_back(c->commGetBuff(c.get()));
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    EXPECT_EQ(c->commGetBuff(c.get()), nullptr) << "a waiter for a free buffer is woken";
    woken = true;
  });
  psThreadDelay(100);
  c->commAbort(c.get());
  EXPECT_TRUE(testWaitFor([&] { return woken.load(); }));
  waiter.join();
  unsigned char* got = nullptr;
  // The receive must come before the write. It is the receive that notices the abort, returns 72
  // and moves the state of s, after which the write gets 71.
  EXPECT_EQ(commRecvBuff(s, &got), RC_SESSION_GONE);
  EXPECT_EQ(commWrite(s, all[0], 0), COMM_RC_KVT_NOT_OPEN) << "its state moved to ended";
  EXPECT_EQ(c->commWrite(c.get(), all[0], 0), COMM_RC_KVT_NOT_OPEN);
  // The pool survives the abort and goes with the close, so buffers still held may be given back
  // in between.
  for (unsigned char* b : all) c->commRetBuff(c.get(), b);
  std::thread closer([&] { commClose(s); });
  EXPECT_EQ(c->commClose(c.get()), 0);
  closer.join();
}

// The receiving side looks for a queued verb on its own thread (the LAN-free relay's
// loop) while another thread ends the connection (an abort from a listen thread): the
// look sees the end.
TEST_F(InProcess, TheLookForAQueuedVerbSeesAnAbortMadeOnAnotherThread) {
  FakeServer::handOver = true;
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  unsigned char* b = c->commGetBuff(c.get());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(c->commWrite(c.get(), b, 0), 0);
  std::atomic<bool> queuedSeen{false}, endSeen{false};
  std::thread looker([&] {
    // Nobody takes the buffer out, so once a count above zero was seen, only the abort can bring
    // it down. The limit on the turns makes sure the join below returns even if the end is never
    // seen.
    for (int i = 0; i < 2000000 && !endSeen.load(); ++i) {
      const int queued = KvtQueuedForRead(s);
      if (queued > 0) queuedSeen = true;
      else if (queuedSeen.load()) endSeen = true;
      else std::this_thread::yield();
    }
  });
  ASSERT_TRUE(testWaitFor([&] { return queuedSeen.load(); }));
  // Runs on a thread of its own, so the change has to reach the looker from a thread that never
  // touched the queue before.
  std::thread aborter([&] { commAbort(s); });
  aborter.join();
  EXPECT_TRUE(testWaitFor([&] { return endSeen.load(); }));
  looker.join();
  std::thread closer([&] { commClose(s); });
  EXPECT_EQ(c->commClose(c.get()), 0);
  closer.join();
}

TEST_F(InProcess, AWriteAfterThePeerClosedGives72) {
  FakeServer::handOver = true;
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  std::thread closer([&] { commClose(s); });
  ASSERT_TRUE(testWaitFor([&] { return __atomic_load_n(&c->kvt.record->closing, __ATOMIC_SEQ_CST) != 0; }));
  EXPECT_EQ(c->commWrite(c.get(), c->commGetBuff(c.get()), 0), RC_SESSION_GONE);
  // Unlike a receive after an abort, the refused write leaves the object open, so the client still
  // has to close it.
  EXPECT_EQ(c->kvt.state, 1);
  EXPECT_EQ(c->commClose(c.get()), 0);
  closer.join();
}

TEST_F(InProcess, StoppingAListenerEndsAWaitingAcceptWith121) {
  CommObj boot;
  ASSERT_EQ(boot->commLoad(boot.get(), COMM_KVTMEM), 0);  // the method and its list
  CommObj l;
  ASSERT_EQ(l->commLoad(l.get(), COMM_KVTMEM), 0);
  char name[] = "StopMe";
  ASSERT_EQ(commSetCommOption(l.get(), 0, name), 1);
  ASSERT_EQ(commInitInbound(l.get(), 0), 0);
  std::atomic<int> rc{-99};
  // The accept runs on its own thread since it blocks until a connection or the stop arrives. No
  // client uses this name, so only the stop can end it.
  std::thread accepter([&] {
    CommObj conn;
    conn->commLoad(conn.get(), COMM_KVTMEM);
    Comm_p* target = conn.get();
    rc = commAcceptInbound(l.get(), &target, 0, 0, 0);
  });
  psThreadDelay(100);
  EXPECT_EQ(commTerminateInbound(l.get()), 0);
  accepter.join();
  EXPECT_EQ(rc.load(), RC_NO_MORE);
  CommObj c;
  EXPECT_EQ(open(c.get(), "StopMe"), KVT_NO_LISTENER) << "the name is gone from the list";
}

// Ownership of the opener's pool and of the shared records and listen points.

TEST_F(InProcess, TheAcceptingSideBorrowsThePoolAndNeverFreesIt) {
  FakeServer::handOver = true;
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->borrowedPool, 1);
  // What a session's clean-up does with its object: the opener's queue must survive it.
  deallocateBufferPool(s);
  ASSERT_NE(c->freeQueue, nullptr);
  // Had the clean-up freed or emptied the queue through s, the client would now see fewer than 17
  // buffers or a dead queue.
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 17);
  unsigned char* b = c->commGetBuff(c.get());
  ASSERT_EQ(c->commWrite(c.get(), b, 0), 0);
  unsigned char* got = nullptr;
  ASSERT_EQ(commRecvBuff(s, &got), 0);
  commRetBuff(s, got);
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 17) << "given back to the opener's queue";
  std::thread closer([&] { EXPECT_EQ(commClose(s), 0); });
  EXPECT_EQ(c->commClose(c.get()), 0);
  closer.join();
  EXPECT_EQ(s->borrowedPool, 0) << "a closed object borrows nothing";
  // The object can still be read after its close because the server keeps it in kept_. Its holder
  // pointer refers to its own field, so a later use cannot reach the opener's queue.
  EXPECT_EQ(s->freeQueueHolder, &s->freeQueue);
}

TEST_F(InProcess, AnOpenerThatStopsWaitingLeavesItsPoolToTheOtherSide) {
  FakeServer::handOver = true;
  // Shortens the wait to 200 ms. The server side does not close while the client waits, so the
  // close below always runs into this limit.
  kvtCloseWaitMs = 200;
  Comm_p* s = nullptr;
  unsigned char* held = nullptr;
  {
    // The inner scope destroys the client's object and its own memory pool while s still holds a
    // buffer. What is used afterwards must therefore not live in that memory.
    CommObj c;
    ASSERT_EQ(open(c.get()), 0);
    s = server()->takeConnection();
    ASSERT_NE(s, nullptr);
    unsigned char* b = c->commGetBuff(c.get());
    ASSERT_EQ(c->commWrite(c.get(), b, 0), 0);
    ASSERT_EQ(commRecvBuff(s, &held), 0);
    EXPECT_EQ(c->commClose(c.get()), 0) << "gives up after its wait";
    EXPECT_EQ(c->freeQueue, nullptr) << "the pool went with the connection";
  }  // the opener's object and its memory are gone
  // The server side still holds a buffer of that pool and gives it back, then closes.
  commRetBuff(s, held);
  unsigned char* more = commGetBuff(s);
  EXPECT_NE(more, nullptr) << "the pool is alive while the other side uses it";
  commRetBuff(s, more);
  unsigned char* got = nullptr;
  EXPECT_EQ(commRecvBuff(s, &got), RC_SESSION_GONE);
  EXPECT_EQ(commClose(s), 0);
}

TEST_F(InProcess, TheServerStoppingToWaitLeavesTheRecordToTheClient) {
  FakeServer::handOver = true;
  kvtCloseWaitMs = 200;
  CommObj c;
  ASSERT_EQ(open(c.get()), 0);
  Comm_p* s = server()->takeConnection();
  ASSERT_NE(s, nullptr);
  // This close can run on the test's own thread, as the shortened wait bounds it. The client has
  // not closed yet, so the record has to stay valid for the calls that follow.
  EXPECT_EQ(commClose(s), 0) << "gives up after its wait";
  unsigned char* got = nullptr;
  EXPECT_EQ(c->commRecvBuff(c.get(), &got), RC_SESSION_GONE);
  EXPECT_EQ(c->commClose(c.get()), 0);
  EXPECT_EQ(c->freeQueue, nullptr) << "the opener closing last frees its pool";
}

std::atomic<bool> gAcceptEntered{false};
std::atomic<bool> gAcceptRelease{false};
// Runs inside the accept. It reports that the accept has been entered and then holds it there
// until the test sets gAcceptRelease.
void pauseAccept() {
  gAcceptEntered = true;
  while (!gAcceptRelease) psThreadDelay(5);
}

TEST_F(InProcess, AnAcceptSlowerThanTheStopsWaitStillEndsWith121) {
  CommObj boot;
  ASSERT_EQ(boot->commLoad(boot.get(), COMM_KVTMEM), 0);
  CommObj l;
  ASSERT_EQ(l->commLoad(l.get(), COMM_KVTMEM), 0);
  char name[] = "SlowAccept";
  ASSERT_EQ(commSetCommOption(l.get(), 0, name), 1);
  ASSERT_EQ(commInitInbound(l.get(), 0), 0);
  gAcceptEntered = false;
  gAcceptRelease = false;
  // Installed before the accepter starts, so that its accept cannot run past the hook. The two
  // flags are reset first because they outlive a single run of the test.
  kvtAcceptPauseHook = pauseAccept;
  std::atomic<int> rc{-99};
  std::thread accepter([&] {
    CommObj conn;
    conn->commLoad(conn.get(), COMM_KVTMEM);
    Comm_p* target = conn.get();
    rc = commAcceptInbound(l.get(), &target, 0, 0, 0);
  });
  ASSERT_TRUE(testWaitFor([] { return gAcceptEntered.load(); }));
  EXPECT_EQ(commTerminateInbound(l.get()), 0) << "returns after its wait with the accept still running";
  CommObj c;
  EXPECT_EQ(open(c.get(), "SlowAccept"), KVT_NO_LISTENER) << "the name left the list at once";
  // Must come before the join, since pauseAccept does not return without it. By now the stop is
  // over, so the accept goes on with a listener that has already left the list.
  gAcceptRelease = true;
  accepter.join();
  EXPECT_EQ(rc.load(), RC_NO_MORE) << "the accept read its end marker from a live queue";
}

TEST_F(InProcess, AStoppedListenerEndsTheConnectionsStillWaitingOnIt) {
  CommObj boot;
  ASSERT_EQ(boot->commLoad(boot.get(), COMM_KVTMEM), 0);
  CommObj l;
  ASSERT_EQ(l->commLoad(l.get(), COMM_KVTMEM), 0);
  char name[] = "NeverAccepts";
  ASSERT_EQ(commSetCommOption(l.get(), 0, name), 1);
  ASSERT_EQ(commInitInbound(l.get(), 0), 0);
  // Opens succeed without an accept, so both connections sit in the listener's queue when it
  // stops: one still open, the other already closed by its client. The stop has to deal with both
  // kinds.
  CommObj waiting, closed;
  ASSERT_EQ(open(waiting.get(), "NeverAccepts"), 0);
  ASSERT_EQ(open(closed.get(), "NeverAccepts"), 0);
  EXPECT_EQ(closed->commClose(closed.get()), 0);
  EXPECT_EQ(commTerminateInbound(l.get()), 0);
  unsigned char* got = nullptr;
  EXPECT_EQ(waiting->commRecvBuff(waiting.get(), &got), RC_SESSION_GONE) << "nobody will ever answer";
  EXPECT_EQ(waiting->commWrite(waiting.get(), waiting->commGetBuff(waiting.get()), 0), COMM_RC_KVT_NOT_OPEN)
      << "the connection has ended";
  EXPECT_EQ(waiting->commClose(waiting.get()), 0);
  // Both records are freed (the leak checker of the sanitizer builds says so).
}

TEST_F(InProcess, AListenerBeingStoppedStaysListedUntilItsWaitIsOver) {
  CommObj boot;
  ASSERT_EQ(boot->commLoad(boot.get(), COMM_KVTMEM), 0);
  CommObj l;
  ASSERT_EQ(l->commLoad(l.get(), COMM_KVTMEM), 0);
  char name[] = "Stopping";
  ASSERT_EQ(commSetCommOption(l.get(), 0, name), 1);
  ASSERT_EQ(commInitInbound(l.get(), 0), 0);
  // Taken before the stop begins, because the stop clears listenNode.
  fifoObject* q = static_cast<ListenListItem_o*>(l->kvt.listenNode->data)->acceptQueue;
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    EXPECT_EQ(commTerminateInbound(l.get()), 0);
    stopped = true;
  });
  // The stop has posted its end marker and waits for an acceptor that never comes.
  ASSERT_TRUE(testWaitFor([&] { return q->fifoQreturnNumEntries() == 1; }));
  CommObj late;
  const int rc = open(late.get(), "Stopping");
  // Read after the open and before the join, which would make it true in any case. If the flag is
  // still false here, the open had returned before the stopper reported its end.
  const bool inTime = !stopped.load();
  stopper.join();
  if (!inTime) GTEST_SKIP() << "the stop's wait was over before the open";
  EXPECT_EQ(rc, 0) << "the name is still listed during the wait";
  EXPECT_EQ(l->kvt.listenNode, nullptr);
  CommObj again;
  EXPECT_EQ(open(again.get(), "Stopping"), KVT_NO_LISTENER) << "gone once the stop returned";
  unsigned char* got = nullptr;
  EXPECT_EQ(late->commRecvBuff(late.get(), &got), RC_SESSION_GONE) << "nobody accepts the late connection";
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(late->commClose(late.get()), 0);
}

TEST_F(InProcess, ConnectionsClosedAroundTheirAcceptUnderLoadAreEachServedOrSkippedOnce) {
  constexpr int kThreads = 6, kEach = 40;
  std::atomic<int> failures{0}, echoed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        CommObj c;
        if (open(c.get()) != 0) {
          ++failures;
          continue;
        }
        // Every third connection is closed without sending anything, and adding t shifts the turn
        // from thread to thread. Of the 6 * 40 = 240 connections, 80 are closed at once and 160
        // are echoed.
        if ((i + t) % 3 != 0) {
          unsigned char* b = c->commGetBuff(c.get());
          unsigned char* got = nullptr;
          if (!b || c->commWrite(c.get(), b, 0) != 0 || c->commRecvBuff(c.get(), &got) != 0 || got != b) {
            ++failures;
          } else {
            ++echoed;
            c->commRetBuff(c.get(), got);
            if (c->freeQueue->fifoQreturnNumEntries() != 17) ++failures;
          }
        }
        if (c->commClose(c.get()) != 0) ++failures;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The server counts after its write, so the last counts may arrive late. Equal numbers show that
  // no connection closed early was served and no echo was counted twice.
  EXPECT_TRUE(testWaitFor([&] { return server()->served.load() == echoed.load(); }));
}

// The acceptor's loop over the in-process method: a session thread per connection,
// and the end of the loop when the listener stops.
std::atomic<int> gSessions{0};
// Owns the record it is given: it closes the connection, then destroys the record's pool, then
// frees the record. gSessions is raised last, so a test that sees the count knows the clean-up is
// done.
int echoSession(void* arg) {
  auto* rec = static_cast<acceptorSessionRecord*>(arg);
  Comm_p* c = rec->connection;
  unsigned char* b = nullptr;
  // The condition does all the work. The loop ends at the first receive or write that fails,
  // normally when the client closes.
  while (commRecvBuff(c, &b) == 0 && commWrite(c, b, 0) == 0) {
  }
  commClose(c);
  ZORPDESTROY(rec->pool);
  zorFree(rec, "kvt_test", __LINE__);
  ++gSessions;
  return 0;
}

TEST_F(InProcess, TheAcceptorLoopServesEachConnectionOnAThreadOfItsOwn) {
  CommObj boot;
  ASSERT_EQ(boot->commLoad(boot.get(), COMM_KVTMEM), 0);
  gSessions = 0;
  acceptorObj_o* a = new_AcceptorObj(echoSession, nullptr, COMM_KVTMEM, 0, 1, 0, nullptr);
  ASSERT_NE(a, nullptr);
  kvtCommInfo_t info{};
  snprintf(info.listenerName, sizeof info.listenerName, "%s", "AcceptorLoop");
  // Registers the name before the loop's thread starts, so the first open finds the listener even
  // if that thread has not run yet.
  ASSERT_EQ(a->acceptorInit(a, &info), 0);
  std::atomic<int> loop{-99};
  std::thread t([&] { loop = a->acceptor(a, nullptr, nullptr); });
  for (int i = 0; i < 3; ++i) {
    CommObj c;
    ASSERT_EQ(open(c.get(), "AcceptorLoop"), 0);
    unsigned char* b = c->commGetBuff(c.get());
    ASSERT_EQ(c->commWrite(c.get(), b, 0), 0);
    unsigned char* got = nullptr;
    ASSERT_EQ(c->commRecvBuff(c.get(), &got), 0);
    EXPECT_EQ(got, b);
    c->commRetBuff(c.get(), got);
    EXPECT_EQ(c->commClose(c.get()), 0);
  }
  // Waits for the sessions before stopping, so that no session thread still uses its record when
  // the acceptor is taken down.
  EXPECT_TRUE(testWaitFor([] { return gSessions.load() == 3; }));
  EXPECT_EQ(a->acceptorGetValue(a, COMM_ADDR_STRING, nullptr), 0) << "only identifiers 1 and 2";
  // The loop returns only after this call, so it comes before the join; the acceptor is deleted
  // after the join, because the loop's thread uses it until then.
  EXPECT_EQ(a->acceptorTerm(a), 0);
  t.join();
  EXPECT_EQ(loop.load(), 0) << "the shutdown report ends the loop";
  delete_AcceptorObj(a);
  delete_AcceptorObj(nullptr);
}


// A session thread that cannot be started: the connection is closed, the loop goes on, and
// the failure is reported in the diagnostic's own words.
int refuseThread(Thread_o*, thrdStart_t, void*, pthread_attr_t*, const char*, size_t) { return 11; }

TEST_F(InProcess, ASessionThreadThatCannotStartIsReportedAndItsConnectionClosed) {
  TestTempDir dir("acceptorstart");
  TraceCapture trace(dir.path() + "/acc.trc", "COMM");
  CommObj boot;
  ASSERT_EQ(boot->commLoad(boot.get(), COMM_KVTMEM), 0);
  acceptorObj_o* a = new_AcceptorObj(echoSession, nullptr, COMM_KVTMEM, 0, 1, 0, nullptr);
  ASSERT_NE(a, nullptr);
  kvtCommInfo_t info{};
  snprintf(info.listenerName, sizeof info.listenerName, "%s", "NoThreads");
  ASSERT_EQ(a->acceptorInit(a, &info), 0);
  // All other members are zero; only the thread start is replaced. Passed to the acceptor in place
  // of the null of the previous test, it makes each start fail with 11, the number expected in the
  // trace.
  Thread_o mgr{};
  mgr.thrd_BeginNamedThread = refuseThread;
  std::atomic<int> loop{-99};
  std::thread t([&] { loop = a->acceptor(a, &mgr, nullptr); });
  // The second round is the proof that the loop went on: its open is accepted and closed only if
  // the first failure did not end the loop.
  for (int i = 0; i < 2; ++i) {
    CommObj c;
    ASSERT_EQ(open(c.get(), "NoThreads"), 0);
    unsigned char* got = nullptr;
    EXPECT_EQ(c->commRecvBuff(c.get(), &got), RC_SESSION_GONE) << "the connection was closed";
    EXPECT_EQ(c->commClose(c.get()), 0);
  }
  EXPECT_EQ(a->acceptorTerm(a), 0);
  t.join();
  EXPECT_EQ(loop.load(), 0);
  delete_AcceptorObj(a);
  // The trace is read after the loop's thread has been joined, so both failures have been written
  // by then.
  const std::string text = trace.stop();
  EXPECT_NE(text.find("Error 11 starting session thread.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("closed unserved"), std::string::npos) << "the one diagnostic only: " << text;
}

}  // namespace
