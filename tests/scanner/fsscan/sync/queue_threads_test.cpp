// Monitor events and named queues between threads of one process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <clocale>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scanner/fsscan/fscommon/FsQueue.h"
#include "scanner/scanner_testutil.h"

namespace {

// The queues keep their lock files under the shared store path, so each test points it at a
// directory of its own and puts the old path back afterwards.
class QueueTest : public testing::Test {
 protected:
  void SetUp() override {
    strcpy(saved_, LinuxSharedMutex::storePath);
    LinuxSharedMutex::setStorePath(dir.path().c_str());
  }
  void TearDown() override { LinuxSharedMutex::setStorePath(saved_); }
  scannertest::TempDir dir{"fsqueue"};
  char saved_[1024];
};

TEST_F(QueueTest, EventsValidity) {
  EXPECT_FALSE(FS_Event().isValid());
  EXPECT_FALSE(FS_Event(nullptr, 3).isValid());
  // Validity rests on the entry alone: with a path even INVALID_ACTION makes a valid event, and
  // without one an action of 3 does not.
  EXPECT_TRUE(FS_Event(L"/x", FS_Event::INVALID_ACTION).isValid());
  FS_Event e(L"/x", 4), c(e);
  EXPECT_STREQ(c.getEntry(), L"/x");
  // A copy has its own string, so invalidating c leaves e intact and e can be assigned to it
  // again.
  EXPECT_NE(c.getEntry(), e.getEntry());
  c.setInvalid();
  EXPECT_FALSE(c.isValid());
  c = e;
  EXPECT_EQ(c.getAction(), 4u);
}

TEST_F(QueueTest, OrderUrgentAndTimeouts) {
  FS_Queue q("q1");
  EXPECT_EQ(FS_Queue::getInstance("q1"), &q);
  EXPECT_EQ(FS_Queue::getInstance("never"), nullptr);
  q.sendQ(FS_Event(L"x", 1));
  q.sendQ(FS_Event(L"y", 2));
  // An urgent event goes to the head of the queue: z, sent last, is received before x and y, which
  // keep their order.
  q.sendUrgentQ(FS_Event(L"z", 3));
  EXPECT_STREQ(q.recvQ().getEntry(), L"z");
  EXPECT_STREQ(q.recvQ().getEntry(), L"x");
  EXPECT_STREQ(q.recvQ(1000).getEntry(), L"y");
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  EXPECT_FALSE(q.recvQ(100).isValid());
  clock_gettime(CLOCK_MONOTONIC, &b);
  // Only a lower bound is checked, since a busy machine may wake late, and 10 ms are allowed for
  // rounding. A wait across a second boundary still adds up: 1 s and -900000000 ns give 1000 - 900
  // = 100 ms.
  EXPECT_GE((b.tv_sec - a.tv_sec) * 1000 + (b.tv_nsec - a.tv_nsec) / 1000000, 90);
  q.sendQ(FS_Event(L"w", 5));
  EXPECT_EQ(q.recvQ().getAction(), 5u);
  {
    FS_Queue twin("q1");  // shares the permits, not the list; the first stays registered
    EXPECT_EQ(FS_Queue::getInstance("q1"), &q);
  }
  EXPECT_EQ(FS_Queue::getInstance("q1"), &q);
}

TEST_F(QueueTest, ProducersAndOneConsumer) {
  FS_Queue q("q2");
  const int producers = 4, each = 500;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&q, p] {
      for (int i = 0; i < each; ++i) {
        std::wstring entry = L"/p" + std::to_wstring(p) + L"/" + std::to_wstring(i);
        // Every seventh event is urgent, 72 of each producer's 500, so both ways of sending
        // compete for the list.
        if (i % 7 == 0) q.sendUrgentQ(FS_Event(entry.c_str(), static_cast<unsigned>(p)));
        else q.sendQ(FS_Event(entry.c_str(), static_cast<unsigned>(p)));
      }
    });
  std::vector<int> got(producers, 0);
  for (int n = 0; n < producers * each; ++n) {
    // The time limit turns a lost event into a failed assertion instead of an endless wait.
    FS_Event e = q.recvQ(5000);
    ASSERT_TRUE(e.isValid()) << n;
    ++got[e.getAction()];
  }
  for (auto& t : threads) t.join();
  for (int p = 0; p < producers; ++p) EXPECT_EQ(got[p], each);
  EXPECT_FALSE(q.recvQ(10).isValid());
}

// The lock file bears the queue's own name, bytes beyond ASCII included.
TEST_F(QueueTest, LockFileNamedAfterTheQueue) {
  // The name is copied because a later setlocale call may overwrite the string that was returned.
  const std::string old = setlocale(LC_CTYPE, nullptr);
  ASSERT_TRUE(setlocale(LC_CTYPE, "C.UTF-8"));
  {
    FS_Queue q("caf\xc3\xa9");
    q.sendQ(FS_Event(L"x", 1));
    EXPECT_STREQ(q.recvQ().getEntry(), L"x");
  }
  setlocale(LC_CTYPE, old.c_str());
  struct stat st;
  // The queue is already destroyed at this point; its lock file stays in the store directory.
  EXPECT_EQ(stat((dir.path() + "/caf\xc3\xa9Mtx").c_str(), &st), 0);
}

}  // namespace
