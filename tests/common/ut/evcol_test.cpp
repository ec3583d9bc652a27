// Event collector.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/com/sess.h"
#include "common/cu/cuevent.h"
#include "common/ut/sess/evcol.h"

namespace {

// A session whose lock records its holder.
class FakeSess : public Sess_o {
 public:
  // GETLOCK may nest, since the mutex is recursive; each one needs its own FREELOCK from the same
  // thread. HAVELOCK answers 0 when the calling thread is the holder and 1 otherwise, without
  // touching the mutex, which is why owner is atomic while depth is plain and changes only under
  // the mutex.
  int sessLock(int type) override {
    pid_t me = static_cast<pid_t>(syscall(SYS_gettid));
    switch (type) {
      case GETLOCK:
        m.lock();
        owner = me;
        ++depth;
        return 0;
      case FREELOCK:
        if (owner != me) return -1;
        // The owner is cleared before the unlock. Done afterwards, the store could wipe out the id
        // that the next holder has just written.
        if (--depth == 0) owner = 0;
        m.unlock();
        return 0;
      case HAVELOCK:
        return owner == me ? 0 : 1;
      default:
        return -1;
    }
  }
  const char* sessGetString(int) override { return nullptr; }
  std::recursive_mutex m;
  std::atomic<pid_t> owner{0};
  int depth = 0;
};

struct Sent {
  unsigned char kind;
  Sess_o* sess;
  unsigned msg;
  std::vector<std::string> inserts;  // "<null>" for a null insert
  bool lockHeld;
};

// Guards gSent while several threads send. The tests read gSent without it, which holds only
// because their threads have been joined by then.
std::mutex gSentLock;
std::vector<Sent> gSent;
int gFailFor = -1;  // message number whose send fails

}  // namespace

// The verb layer's event-log call as these tests see it: messages 3000 and up carry
// three inserts, others one.
int cuLogEvent(uint8_t kind, Sess_o* sess, int msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  // The lock state is sampled here, in the sending thread, because HAVELOCK compares thread ids. A
  // null session is recorded as not locked.
  Sent s{kind, sess, static_cast<unsigned>(msgNum), {}, sess ? sess->sessLock(HAVELOCK) == 0 : false};
  // The number of variadic arguments can't be found at run time, so it follows from the message
  // number: 1001 reads one insert, 3002 reads three. A test that adds an event must keep to this
  // split, or va_arg reads arguments that were not passed.
  int n = msgNum >= 3000 ? 3 : 1;
  for (int i = 0; i < n; ++i) {
    const char* t = va_arg(ap, const char*);
    s.inserts.push_back(t ? t : "<null>");
  }
  va_end(ap);
  std::lock_guard<std::mutex> g(gSentLock);
  gSent.push_back(s);
  // The event has been recorded by now, so a send that fails still shows up in gSent.
  return static_cast<int>(msgNum) == gFailFor ? 136 : 0;
}

namespace {

class EvColTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSent.clear();
    gFailFor = -1;
  }
};

TEST_F(EvColTest, SendsInOrderWithSessionLockHeld) {
  FakeSess sess;
  DEventCollector c(&sess);
  ASSERT_EQ(0, c.AddEvent(1001, "one"));
  ASSERT_EQ(0, c.AddEvent(3002, "a", "b", "c"));
  ASSERT_EQ(0, c.AddEvent(3003, "x", nullptr, "z"));
  // A single null insert is still an event: it must be sent with its null passed on, not dropped.
  ASSERT_EQ(0, c.AddEvent(1004, nullptr));
  EXPECT_EQ(0, c.HandleEvents(8));
  ASSERT_EQ(4u, gSent.size());
  EXPECT_EQ(1001u, gSent[0].msg);
  EXPECT_EQ(std::vector<std::string>{"one"}, gSent[0].inserts);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), gSent[1].inserts);
  EXPECT_EQ((std::vector<std::string>{"x", "<null>", "z"}), gSent[2].inserts);
  EXPECT_EQ(std::vector<std::string>{"<null>"}, gSent[3].inserts);
  for (const auto& s : gSent) {
    EXPECT_EQ(8, s.kind);
    EXPECT_EQ(&sess, s.sess);
    EXPECT_TRUE(s.lockHeld) << s.msg;
  }
  EXPECT_EQ(0, sess.depth);  // released after each send
  gSent.clear();
  EXPECT_EQ(0, c.HandleEvents(8));  // the list was emptied
  EXPECT_TRUE(gSent.empty());
}

TEST_F(EvColTest, InsertsAreCopies) {
  DEventCollector c(nullptr);
  char text[] = "original";
  ASSERT_EQ(0, c.AddEvent(1005, text));
  // Changing the caller's buffer between the add and the send shows whether the collector kept the
  // text or only the pointer.
  text[0] = 'X';
  EXPECT_EQ(0, c.HandleEvents(0));
  ASSERT_EQ(1u, gSent.size());
  EXPECT_EQ("original", gSent[0].inserts[0]);
  EXPECT_EQ(nullptr, gSent[0].sess);
  EXPECT_FALSE(gSent[0].lockHeld);
}

TEST_F(EvColTest, SkipsMessageZeroAndEmptiesTheList) {
  DEventCollector c(nullptr);
  ASSERT_EQ(0, c.AddEvent(0, "skipped"));
  ASSERT_EQ(0, c.AddEvent(1006, "sent"));
  // Message 0 is skipped with three inserts as well as with one, and it neither stops the walk nor
  // stays queued for the next one.
  ASSERT_EQ(0, c.AddEvent(0, "a", "b", "c"));
  EXPECT_EQ(0, c.HandleEvents(1));
  ASSERT_EQ(1u, gSent.size());
  EXPECT_EQ(1006u, gSent[0].msg);
  gSent.clear();
  EXPECT_EQ(0, c.HandleEvents(1));
  EXPECT_TRUE(gSent.empty());
}

TEST_F(EvColTest, FailedSendDoesNotStopTheWalk) {
  gFailFor = 1007;
  DEventCollector c(nullptr);
  c.AddEvent(1007, "fails");
  c.AddEvent(1008, "after");
  EXPECT_EQ(0, c.HandleEvents(0));
  ASSERT_EQ(2u, gSent.size());
  EXPECT_EQ(1008u, gSent[1].msg);
}

TEST_F(EvColTest, DestructorFreesQueuedEvents) {
  // Leak detection (sanitizer build) checks the queued copies are freed.
  auto* c = new DEventCollector(nullptr);
  c->AddEvent(3009, "a", "b", "c");
  c->AddEvent(1010, "d");
  delete c;
  EXPECT_TRUE(gSent.empty());
}

TEST_F(EvColTest, ThreadsShareOneSession) {
  FakeSess sess;
  constexpr int kThreads = 6, kEvents = 50;
  std::vector<std::thread> threads;
  std::atomic<int> rcSum{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread has a collector of its own; only the session, and so its lock, is shared.
      DEventCollector c(&sess);
      for (int i = 0; i < kEvents; ++i) {
        std::string ins = std::to_string(t) + ":" + std::to_string(i);
        rcSum += c.AddEvent(1000 + t, ins.c_str());
      }
      rcSum += c.HandleEvents(8);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, rcSum.load());
  ASSERT_EQ(static_cast<size_t>(kThreads * kEvents), gSent.size());
  // next[t] is the number expected in thread t's next event. Threads may interleave freely, but
  // message 1003 with insert "3:7" must come after "3:6".
  std::vector<int> next(kThreads, 0);
  for (const auto& s : gSent) {
    EXPECT_TRUE(s.lockHeld);
    int t = static_cast<int>(s.msg) - 1000;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Each thread's events arrive in the order they were added.
    EXPECT_EQ(std::to_string(t) + ":" + std::to_string(next[t]++), s.inserts[0]);
  }
  EXPECT_EQ(0, sess.depth);
}

}  // namespace
