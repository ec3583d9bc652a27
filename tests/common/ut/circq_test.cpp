// Pointer ring circQ: order, growth, limits and the death-token insert.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "common/ut/circq.h"
#include "common/ut/base/rc.h"
#include "tests/common/ut/queue_util.h"

namespace {

// Takes entries until the ring answers null, which is how it says empty. The preset P(1) means
// that null must have been written by the pop itself.
std::vector<uintptr_t> drain(circQ& q) {
  std::vector<uintptr_t> out;
  for (;;) {
    void* e = P(1);
    EXPECT_EQ(q.circQPop(&e), 0);
    if (!e) break;
    out.push_back(V(e));
  }
  EXPECT_EQ(q.circQReturnCount(), 0u);
  return out;
}

TEST(CircQ, EmptyRing) {
  circQ q;
  ASSERT_EQ(q.circQInit(1000), 0);
  // A non-null preset, so the null checked below shows that the call clears the pointer on an
  // empty ring.
  void* e = P(1);
  EXPECT_EQ(q.circQPop(&e), 0);
  EXPECT_EQ(e, nullptr);
  e = P(1);
  EXPECT_EQ(q.circQReturnTop(&e), 0);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(q.circQReturnCount(), 0u);
  EXPECT_EQ(q.circQDump(), 0);
}

TEST(CircQ, UninitialisedRingRefuses) {
  circQ q;
  void* e = nullptr;
  EXPECT_EQ(q.circQPop(&e), RC_INVALID_CALL);
  EXPECT_EQ(q.circQInsert(P(1), 10), RC_INVALID_CALL);
  // A ring of 0 slots is refused too, so circQInit needs at least 1.
  EXPECT_EQ(q.circQInit(0), RC_INVALID_PARM);
}

TEST(CircQ, LimitAcceptsOneMoreThanItself) {
  circQ q;
  ASSERT_EQ(q.circQInit(4), 0);
  const uint32_t limit = 5;
  // With a limit of 5 the inserts 1 to 6 are accepted and the seventh gets RC_TABLE_FULL. The ring
  // started with 4 slots, so it also has to grow on the way.
  for (uintptr_t i = 1; i <= limit + 1; ++i) EXPECT_EQ(q.circQInsert(P(i), limit), 0) << i;
  EXPECT_EQ(q.circQInsert(P(99), limit), RC_TABLE_FULL);
  EXPECT_EQ(q.circQReturnCount(), limit + 1);
  EXPECT_EQ(q.circQPush(P(0x77)), 0);  // a push is never refused for size
  void* top = nullptr;
  EXPECT_EQ(q.circQReturnTop(&top), 0);
  EXPECT_EQ(V(top), 0x77u);
  // The pushed entry comes out first and the refused 99 is missing.
  EXPECT_EQ(drain(q), (std::vector<uintptr_t>{0x77, 1, 2, 3, 4, 5, 6}));
}

TEST(CircQ, PushFillingUnwrappedArrayGrows) {
  circQ q;
  ASSERT_EQ(q.circQInit(1000), 0);
  // Leaves one of the 1,000 slots free, so the push that follows takes the last one while the
  // entries still begin at the start of the array.
  for (uintptr_t i = 1; i <= 999; ++i) ASSERT_EQ(q.circQInsert(P(i), 100000), 0);
  ASSERT_EQ(q.circQPush(P(5000)), 0);
  EXPECT_EQ(q.circQReturnCount(), 1000u);
  std::vector<uintptr_t> expect{5000};
  for (uintptr_t i = 1; i <= 999; ++i) expect.push_back(i);
  EXPECT_EQ(drain(q), expect);
}

TEST(CircQ, WrappedAppendsThatFillGrowInOrder) {
  circQ q;
  ASSERT_EQ(q.circQInit(1000), 0);
  // next is the value to insert and expectNext the value due out. Both run on across the pops, so
  // the final drain must give 601 to 3200.
  uintptr_t next = 1, expectNext = 1;
  for (int i = 0; i < 700; ++i) ASSERT_EQ(q.circQInsert(P(next++), 100000), 0);
  for (int i = 0; i < 600; ++i) {
    void* e;
    ASSERT_EQ(q.circQPop(&e), 0);
    ASSERT_EQ(V(e), expectNext++);
  }
  // 100 queued at slots 600..699; 2,500 more wrap, fill and grow twice or more.
  for (int i = 0; i < 2500; ++i) ASSERT_EQ(q.circQInsert(P(next++), 100000), 0);
  EXPECT_EQ(q.circQReturnCount(), 2600u);
  std::vector<uintptr_t> got = drain(q);
  ASSERT_EQ(got.size(), 2600u);
  for (uintptr_t v : got) ASSERT_EQ(v, expectNext++);
}

TEST(CircQ, PushFillingWrappedArrayGrows) {
  circQ q;
  ASSERT_EQ(q.circQInit(1000), 0);
  for (uintptr_t i = 1; i <= 500; ++i) ASSERT_EQ(q.circQInsert(P(i), 100000), 0);
  for (int i = 0; i < 500; ++i) {
    void* e;
    ASSERT_EQ(q.circQPop(&e), 0);
  }
  // top = bottom = 500; 600 appends wrap to slot 100.
  for (uintptr_t i = 1; i <= 600; ++i) ASSERT_EQ(q.circQInsert(P(i), 100000), 0);
  // 400 pushes fill the free slots 100..499 going down from 499; the last grows.
  for (uintptr_t i = 1; i <= 400; ++i) ASSERT_EQ(q.circQPush(P(10000 + i)), 0);
  std::vector<uintptr_t> expect;
  // The latest push is at the front: 10400 down to 10001, then the appended 1 to 600.
  for (uintptr_t i = 400; i >= 1; --i) expect.push_back(10000 + i);
  for (uintptr_t i = 1; i <= 600; ++i) expect.push_back(i);
  EXPECT_EQ(drain(q), expect);
}

// Random operations against a deque model, on rings small and large.
TEST(CircQ, MatchesDequeModel) {
  // Tiny rings fill, wrap and grow within a few steps; 1,000 slots give long runs without growth.
  for (uint32_t slots : {1u, 2u, 3u, 7u, 1000u}) {
    circQ q;
    ASSERT_EQ(q.circQInit(slots), 0);
    std::deque<uintptr_t> model;
    // A fixed seed for each size, so a failing step comes back in the next run.
    unsigned x = 7 + slots;
    uintptr_t next = 1;
    for (int step = 0; step < 20000; ++step) {
      x = x * 1103515245u + 12345u;
      // Uses the higher bits, because the low bits of such a generator repeat after a short cycle.
      // 0 to 4 append, 5 pushes and 6 to 9 take, so the queue gains about one entry in five steps
      // and still runs empty at times early on.
      unsigned op = (x >> 16) % 10;
      if (op < 5) {
        ASSERT_EQ(q.circQInsert(P(next), 0x7FFFFFFF), 0);
        model.push_back(next++);
      } else if (op < 6) {
        ASSERT_EQ(q.circQPush(P(next)), 0);
        model.push_front(next++);
      } else {
        void* e;
        ASSERT_EQ(q.circQPop(&e), 0);
        if (model.empty()) {
          ASSERT_EQ(e, nullptr) << "slots " << slots << " step " << step;
        } else {
          ASSERT_EQ(V(e), model.front()) << "slots " << slots << " step " << step;
          model.pop_front();
        }
      }
      // Checked after every step, so a wrong count shows at the operation that caused it.
      ASSERT_EQ(q.circQReturnCount(), model.size());
    }
    std::vector<uintptr_t> rest(model.begin(), model.end());
    EXPECT_EQ(drain(q), rest) << "slots " << slots;
  }
}

TEST(CircQ, InsertBeforeDeathTokenTable) {
  // Plain number for the tables; the last check of this test ties it to FIFO_DEATH_TOKEN.
  const uintptr_t DT = 0xDEADBEEF;
  // The new entry takes the slot of the first token and a token is appended at the end. That is
  // why {token, 1} becomes {0x55, 1, token}, with 1 now ahead of the token.
  struct Row {
    const char* name;
    std::vector<uintptr_t> queued;
    std::vector<uintptr_t> after;
  } rows[] = {
      {"empty ring appends", {}, {0x55}},
      {"no token appends", {1, 2}, {1, 2, 0x55}},
      {"one token", {1, DT}, {1, 0x55, DT}},
      {"token first", {DT, 1}, {0x55, 1, DT}},
      {"two tokens: first replaced, third appended", {1, DT, 2, DT}, {1, 0x55, 2, DT, DT}},
  };
  for (const Row& r : rows) {
    circQ q;
    // Three slots, so the longer rows also cover a ring that has grown.
    ASSERT_EQ(q.circQInit(3), 0);
    for (uintptr_t v : r.queued) ASSERT_EQ(q.circQInsert(P(v), 100), 0);
    EXPECT_EQ(q.circQInsertB4DT(P(0x55)), 0) << r.name;
    EXPECT_EQ(drain(q), r.after) << r.name;
  }
  EXPECT_EQ(FIFO_DEATH_TOKEN, P(DT));
}

TEST(CircQ, InsertBeforeDeathTokenOnWrappedRing) {
  circQ q;
  ASSERT_EQ(q.circQInit(4), 0);
  for (uintptr_t i = 1; i <= 3; ++i) ASSERT_EQ(q.circQInsert(P(i), 100), 0);
  for (int i = 0; i < 3; ++i) {
    void* e;
    ASSERT_EQ(q.circQPop(&e), 0);
  }
  // top = bottom = 3: entries wrap from slot 3 to 0..
  ASSERT_EQ(q.circQInsert(P(10), 100), 0);
  ASSERT_EQ(q.circQInsert(FIFO_DEATH_TOKEN, 100), 0);
  ASSERT_EQ(q.circQInsert(P(11), 100), 0);
  ASSERT_EQ(q.circQInsertB4DT(P(12)), 0);  // fills the 4 slots and grows
  // The first insert turned 10, token, 11 into 10, 12, 11, token. This one puts 13 in the token's
  // place and a token after it.
  ASSERT_EQ(q.circQInsertB4DT(P(13)), 0);
  EXPECT_EQ(drain(q), (std::vector<uintptr_t>{10, 12, 11, 13, 0xDEADBEEF}));
}

// One thread appends while another takes: the ring grows from a small start
// (several times, wrapped and not) and every entry comes out once, in order.
TEST(CircQ, ConcurrentAppendAndTakeAcrossGrowth) {
  for (uint32_t start : {1u, 7u, 1000u}) {
    circQ q;
    ASSERT_EQ(q.circQInit(start), 0);
    const uintptr_t n = 60000;
    std::thread producer([&] {
      // An ASSERT in a thread's lambda leaves only that lambda, not the test.
      for (uintptr_t i = 1; i <= n; ++i) ASSERT_EQ(q.circQInsert(P(i), 0x7FFFFFFF), 0);
    });
    uintptr_t expect = 1;
    while (expect <= n) {
      void* e = nullptr;
      uint32_t left = 0;
      ASSERT_EQ(q.circQPopLeft(&e, &left), 0);
      // Null means the consumer has caught up with the producer, so it simply tries again.
      if (!e) continue;
      // With one producer and one consumer each take must give exactly the next number, so loss,
      // repetition and disorder all fail here.
      ASSERT_EQ(V(e), expect) << "start " << start;
      ++expect;
    }
    producer.join();
    EXPECT_EQ(q.circQReturnCount(), 0u);
    void* e = P(1);
    // Preset to 5, so the 0 below shows that a take from an empty ring writes the count as well.
    uint32_t left = 5;
    EXPECT_EQ(q.circQPopLeft(&e, &left), 0);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(left, 0u);
  }
}

// Pushes and death-token inserts (which change the ring's shape) from a third
// thread while entries are appended and taken: nothing is lost or repeated.
TEST(CircQ, ConcurrentPushAppendAndTake) {
  circQ q;
  ASSERT_EQ(q.circQInit(3), 0);
  const uintptr_t n = 20000, pushes = 3000;
  std::thread appender([&] {
    for (uintptr_t i = 1; i <= n; ++i) ASSERT_EQ(q.circQInsert(P(i), 0x7FFFFFFF), 0);
  });
  std::thread pusher([&] {
    for (uintptr_t i = 1; i <= pushes; ++i) {
      // Every third entry goes through circQInsertB4DT. No token is ever queued here, so those
      // entries are appended, while the others go to the front.
      if (i % 3 == 0)
        ASSERT_EQ(q.circQInsertB4DT(P(0x1000000 + i)), 0);
      else
        ASSERT_EQ(q.circQPush(P(0x1000000 + i)), 0);
    }
  });
  // Slots 1 to n count appended entries and n + 1 to n + pushes the pushed ones; slot 0 stays
  // unused.
  std::vector<int> seen(n + pushes + 1, 0);
  uintptr_t lastAppended = 0, got = 0;
  while (got < n + pushes) {
    void* e = nullptr;
    ASSERT_EQ(q.circQPop(&e), 0);
    if (!e) continue;
    uintptr_t v = V(e);
    // Appended values end at 20,000, far below 0x1000000, so the value alone tells which thread it
    // came from.
    if (v >= 0x1000000) {
      ASSERT_LE(v - 0x1000000, pushes);
      ++seen[n + (v - 0x1000000)];
    } else {
      // Only rising order is required at this point. A skipped number would show up in seen, which
      // must hold 1 everywhere at the end.
      ASSERT_GT(v, lastAppended) << "appended entries keep their order";
      lastAppended = v;
      ++seen[v];
    }
    ++got;
  }
  appender.join();
  pusher.join();
  for (size_t i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << i;
  EXPECT_EQ(q.circQReturnCount(), 0u);
}

// The count circQPopLeft gives is 0 exactly when the take emptied the ring.
TEST(CircQ, PopLeftTellsWhetherEntriesRemain) {
  circQ q;
  ASSERT_EQ(q.circQInit(4), 0);
  for (uintptr_t i = 1; i <= 6; ++i) ASSERT_EQ(q.circQInsert(P(i), 100), 0);  // grows, wraps
  for (uintptr_t i = 1; i <= 6; ++i) {
    void* e = nullptr;
    // Preset to 99, which no check below accepts, so the call must write the count.
    uint32_t left = 99;
    ASSERT_EQ(q.circQPopLeft(&e, &left), 0);
    EXPECT_EQ(V(e), i);
    if (i < 6)
      EXPECT_GT(left, 0u) << i;
    else
      EXPECT_EQ(left, 0u);
    // The count may be lower than what is really queued, but never higher. After the second take
    // anything from 1 to 4 passes.
    EXPECT_LE(left, 6 - i);
  }
}

}  // namespace
