#include "common/mem/mempool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "memcapture.h"

namespace {

// Every test starts from an empty table and leaves none behind.
class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    mpDestroyAll();
    mpPoolInit();
  }
  void TearDown() override {
    poolOverride = 0;
    TR_MEMORY = 0;
    TR_GENERAL = 0;
    TEST_MEMPOOLSIZE.on = 0;
    TEST_MEMPOOLSIZE.value = 0;
    mpDestroyAll();
  }
  static PEntry& entry(int h) { return PoolTable[h]; }
  static std::vector<PChunk*> chunks(int h) {
    std::vector<PChunk*> v;
    for (PChunk* c = entry(h).chunks; c != &ListSentry; c = c->next) v.push_back(c);
    return v;
  }
  static bool sorted(int h) {
    long last = LONG_MAX;
    for (PChunk* c : chunks(h)) {
      if (c->free > last) return false;
      last = c->free;
    }
    return true;
  }
  static char* payload(PChunk* c) { return reinterpret_cast<char*>(c) + sizeof(PChunk); }
};

struct IncrementRow {
  int kb;
  int increment;
  int payload;
};

}  // namespace

TEST_F(Pool, IncrementAndPayloadFollowTheRequestedSize) {
  const IncrementRow rows[] = {{0, 2048, 2024}, {1, 2048, 2016}, {-7, 2048, 2024}, {2, 2048, 2008},
                               {4, 4096, 4040}, {64, 65536, 64 * 1024 - 24 - 512}};
  for (const IncrementRow& r : rows) {
    const int h = zorpCreate(r.kb, "p.cpp", 1);
    ASSERT_GE(h, 1);
    EXPECT_EQ(entry(h).incSize, r.increment) << "kb " << r.kb;
    EXPECT_EQ(entry(h).chunkPayload, r.payload) << "kb " << r.kb;
    EXPECT_EQ(entry(h).chunks, &ListSentry);
    EXPECT_EQ(mpStatus(h), 0);
    zorpDestroy(h, "p.cpp", 2);
  }
}

TEST_F(Pool, SmallRequestsTakeEightByteSteps) {
  const int h = zorpCreate(0, "p.cpp", 1);
  char* a = static_cast<char*>(mpAlloc(h, 1));
  char* b = static_cast<char*>(mpAlloc(h, 8));
  char* c = static_cast<char*>(mpAlloc(h, 9));
  char* d = static_cast<char*>(mpAlloc(h, 3));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(c - b, 8);
  EXPECT_EQ(d - c, 16);
  std::memset(a, 'x', 8);  // all 8 bytes are usable
  const auto cs = chunks(h);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0]->used, 40);
  EXPECT_EQ(cs[0]->free, 2024 - 40);
  EXPECT_EQ(a, payload(cs[0]));
}

TEST_F(Pool, NonPositiveLengthGivesNullAndMessage21155) {
  const int h = zorpCreate(0, "p.cpp", 1);
  DiagCapture cap;
  EXPECT_EQ(mpAlloc(h, 0), nullptr);
  EXPECT_EQ(mpAlloc(h, -5), nullptr);
  EXPECT_EQ(cap.count("message 21155"), 2) << cap.all();
  EXPECT_TRUE(chunks(h).empty());
}

TEST_F(Pool, PiecesAreAlignedAndDisjoint) {
  const int h = zorpCreate(0, "p.cpp", 1);
  std::vector<std::pair<unsigned char*, long>> got;
  for (long n = 1; n <= 300; n += 7) {
    auto* p = static_cast<unsigned char*>(mpAlloc(h, n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << n;
    std::memset(p, static_cast<int>(n & 0xff), static_cast<size_t>(n));
    got.emplace_back(p, n);
    EXPECT_TRUE(sorted(h)) << "after " << n;
  }
  for (auto& [p, n] : got)
    for (long i = 0; i < n; ++i) ASSERT_EQ(p[i], static_cast<unsigned char>(n & 0xff)) << n;
}

TEST_F(Pool, LargeRequestGetsAChunkOfItsRoundedSize) {
  const int h = zorpCreate(0, "p.cpp", 1);
  ASSERT_NE(mpAlloc(h, 100), nullptr);
  char* big = static_cast<char*>(mpAlloc(h, 5001));
  ASSERT_NE(big, nullptr);
  const auto cs = chunks(h);
  ASSERT_EQ(cs.size(), 2u);
  // The exact chunk is now full and sorts behind the standard one.
  EXPECT_EQ(cs[0]->free, 2024 - 104);
  EXPECT_EQ(cs[1]->used, 5008);
  EXPECT_EQ(cs[1]->free, 0);
  EXPECT_EQ(big, payload(cs[1]));
}

TEST_F(Pool, PieceComesFromTheFullestChunkThatFits) {
  const int h = zorpCreate(0, "p.cpp", 1);
  char* a = static_cast<char*>(mpAlloc(h, 2000));  // chunk A: 24 free
  ASSERT_NE(mpAlloc(h, 3000), nullptr);            // exact chunk: 0 free
  ASSERT_NE(mpAlloc(h, 100), nullptr);             // chunk C: 1924 free
  ASSERT_EQ(chunks(h).size(), 3u);
  char* p = static_cast<char*>(mpAlloc(h, 16));
  EXPECT_EQ(p, a + 2000);
  EXPECT_TRUE(sorted(h));
  char* q = static_cast<char*>(mpAlloc(h, 16));  // A has 8 left: C serves
  EXPECT_NE(q, a + 2016);
  EXPECT_EQ(chunks(h).size(), 3u);
  EXPECT_TRUE(sorted(h));
}

TEST_F(Pool, StrDupCopiesAndSharesTheEmptyText) {
  const int h = zorpCreate(0, "p.cpp", 1);
  const char* text = "file name";
  char* c = mpStrDup(h, text);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, text);
  EXPECT_STREQ(c, text);
  EXPECT_EQ(mpStrDup(h, ""), EmptyString);
  EXPECT_EQ(mpStrDup(h, nullptr), nullptr);
  EXPECT_EQ(chunks(h).size(), 1u);
  EXPECT_EQ(chunks(h)[0]->used, 16);
}

TEST_F(Pool, OverrideGivesEveryRequestItsOwnChunk) {
  const int h = zorpCreate(0, "p.cpp", 1);
  mpPoolOverride();
  ASSERT_NE(mpAlloc(h, 8), nullptr);
  ASSERT_NE(mpAlloc(h, 24), nullptr);
  const auto cs = chunks(h);
  ASSERT_EQ(cs.size(), 2u);
  for (PChunk* c : cs) EXPECT_EQ(c->free, 0);
}

TEST_F(Pool, HandlesAreReusedAndCounted) {
  const int a = zorpCreate(0, "p.cpp", 1);
  const int b = zorpCreate(0, "p.cpp", 2);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(PoolCount, 2);
  ASSERT_NE(mpAlloc(a, 10), nullptr);
  zorpDestroy(a, "p.cpp", 3);
  EXPECT_EQ(PoolCount, 1);
  EXPECT_EQ(entry(a).incSize, 0);
  EXPECT_EQ(entry(a).chunks, &ListSentry);
  EXPECT_EQ(zorpCreate(4, "p.cpp", 4), a);
  EXPECT_GE(mpGetPeakMP(), 2);
  EXPECT_EQ(mpStatus(0), -1);
  EXPECT_EQ(mpStatus(PoolEntryCount), -1);
  EXPECT_EQ(ZorPoolCheck(), 0);
}

TEST_F(Pool, BadDestroyIsTracedAndIgnored) {
  const int h = zorpCreate(0, "p.cpp", 1);
  TR_MEMORY = 1;
  DiagCapture cap;
  zorpDestroy(0, "p.cpp", 2);
  zorpDestroy(PoolEntryCount, "p.cpp", 3);
  zorpDestroy(h + 1, "p.cpp", 4);  // not in use
  EXPECT_EQ(cap.count("message 21153"), 3) << cap.all();
  EXPECT_EQ(PoolCount, 1);
}

TEST_F(Pool, DestroyTracesTheStatistics) {
  const int h = zorpCreate(0, "p.cpp", 1);
  ASSERT_NE(mpAlloc(h, 100), nullptr);
  ASSERT_NE(mpAlloc(h, 4000), nullptr);
  TR_MEMORY = 1;
  DiagCapture cap;
  zorpDestroy(h, "p.cpp", 2);
  const std::vector<std::string> want = {"message 21154", "message 21161", "message 21162", "message 21162",
                                         "message 21163"};
  EXPECT_EQ(cap.texts(), want);
}

TEST_F(Pool, FirstTableServes519PoolsThenGrowsBy520) {
  std::vector<int> hs;
  for (int i = 0; i < 519; ++i) {
    hs.push_back(zorpCreate(0, "p.cpp", i));
    ASSERT_EQ(hs.back(), i + 1);
  }
  EXPECT_EQ(PoolEntryCount, MP_TABLE_GROWTH);
  ASSERT_NE(mpAlloc(hs[10], 32), nullptr);
  const int next = zorpCreate(0, "p.cpp", 600);
  EXPECT_EQ(next, 520);
  EXPECT_EQ(PoolEntryCount, 2 * MP_TABLE_GROWTH);
  EXPECT_EQ(PoolCount, 520);
  EXPECT_EQ(mpGetPeakMP(), 520);
  ASSERT_NE(mpAlloc(hs[10], 32), nullptr);  // pools survive the move of the table
  ASSERT_NE(mpAlloc(next, 32), nullptr);
  zorpDestroy(hs[0], "p.cpp", 700);
  EXPECT_EQ(zorpCreate(0, "p.cpp", 701), hs[0]);
}

#ifndef TEST_SAN_HEAP
namespace {

// Checks that a pool that could not grow recovers when another pool is destroyed;
// true when every step held.
bool failAndRecover() {
  const int big = zorpCreate(0, "p.cpp", 1);
  const int other = zorpCreate(0, "p.cpp", 2);
  bool ok = mpAlloc(big, 1536L * 1024 * 1024) == nullptr;  // beyond the limit
  ok = ok && mpStatus(big) == 1 && MemFull == 1;
  ok = ok && mpAlloc(big, 8) == nullptr;  // full: fails at once
  ok = ok && mpAlloc(other, 8) != nullptr;
  zorpDestroy(other, "p.cpp", 3);
  ok = ok && mpStatus(big) == 0 && MemFull == 0;
  ok = ok && mpAlloc(big, 8) != nullptr;
  return ok;
}

[[noreturn]] void limitedChild() {
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = 1024L * 1024 * 1024;
  setrlimit(RLIMIT_AS, &lim);
  std::_Exit(failAndRecover() ? 0 : 1);
}

}  // namespace
#endif

TEST_F(Pool, FailedPoolRecoversInALimitedProcess) {
#ifdef TEST_SAN_HEAP
  GTEST_SKIP() << "the sanitizer's own allocation limit serves instead";
#else
  // Without the sanitizer, a child process with a small address-space limit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(limitedChild(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(Pool, FailedPoolRecoversWhenAnyPoolIsDestroyed) {
#ifndef TEST_SAN_HEAP
  GTEST_SKIP() << "needs the sanitizer's allocation limit to make the heap fail";
#else
  const int big = zorpCreate(0, "p.cpp", 1);
  const int other = zorpCreate(0, "p.cpp", 2);
  EXPECT_EQ(mpAlloc(big, 1536L * 1024 * 1024), nullptr);  // beyond the 1 GB limit
  EXPECT_EQ(mpStatus(big), 1);
  EXPECT_EQ(MemFull, 1);
  EXPECT_EQ(mpAlloc(big, 8), nullptr);  // full: fails at once
  ASSERT_NE(mpAlloc(other, 8), nullptr);
  zorpDestroy(other, "p.cpp", 3);
  EXPECT_EQ(mpStatus(big), 0);
  EXPECT_EQ(MemFull, 0);
  EXPECT_NE(mpAlloc(big, 8), nullptr);
#endif
}

TEST_F(Pool, FailureIsTracedUnderMemoryOrGeneral) {
  const int h = zorpCreate(0, "p.cpp", 1);
  TR_GENERAL = 1;
  DiagCapture cap;
  EXPECT_EQ(mpAlloc(h, 1L << 40), nullptr);  // too large for any chunk
  EXPECT_EQ(cap.count("message 21157"), 1) << cap.all();
  EXPECT_EQ(mpStatus(h), 0);  // an impossible size does not make the pool full
}

TEST_F(Pool, SharedPoolLivesInOneSegment) {
  const int h = zorpCreate(4, "p.cpp", 1);
  ASSERT_EQ(mpSetShmPoolBit(h), 0);
  EXPECT_EQ(mpGetShmPoolID(h), -1);
  EXPECT_EQ(mpGetShmPoolAddr(h), nullptr);
  char* p = static_cast<char*>(mpAlloc(h, 100));
  ASSERT_NE(p, nullptr);
  const int id = mpGetShmPoolID(h);
  char* seg = static_cast<char*>(mpGetShmPoolAddr(h));
  ASSERT_NE(id, -1);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(p, seg + 24);
  struct shmid_ds ds;
  ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_segsz, 4096u);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600);
  EXPECT_EQ(mpAlloc(h, 4096 - 24 - 104 + 8), nullptr);  // does not fit the segment
  EXPECT_NE(mpAlloc(h, 4096 - 24 - 104), nullptr);      // exactly fills it
  EXPECT_EQ(mpSetShmPoolBit(h), -1);                     // too late
  zorpDestroy(h, "p.cpp", 2);
  EXPECT_EQ(shmctl(id, IPC_STAT, &ds), -1);  // the segment is gone
  EXPECT_EQ(mpSetShmPoolBit(h), -1);
}

TEST_F(Pool, ThreadsShareOnePool) {
  const int shared = zorpCreate(1, "p.cpp", 1);
  constexpr int kThreads = 8, kPieces = 2000;
  std::vector<std::vector<unsigned char*>> got(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      const int own = zorpCreate(0, "p.cpp", 2);
      for (int i = 0; i < kPieces; ++i) {
        auto* p = static_cast<unsigned char*>(mpAlloc(shared, 8 + (i % 5) * 8));
        if (p == nullptr) return;
        std::memset(p, t + 1, 8);
        got[t].push_back(p);
        mpStrDup(own, "scratch");
      }
      zorpDestroy(own, "p.cpp", 3);
    });
  for (auto& th : ts) th.join();
  std::set<unsigned char*> all;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), static_cast<size_t>(kPieces));
    for (unsigned char* p : got[t]) {
      EXPECT_EQ(p[0], t + 1);
      EXPECT_EQ(p[7], t + 1);
      all.insert(p);
    }
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPieces));
  EXPECT_TRUE(sorted(shared));
  EXPECT_EQ(PoolCount, 1);
}

using PoolDeath = Pool;

TEST_F(PoolDeath, BadHandlesStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int h = zorpCreate(0, "p.cpp", 1);
  EXPECT_DEATH(mpAlloc(0, 8), "handle >= 1");
  EXPECT_DEATH(mpAlloc(PoolEntryCount, 8), "handle < PoolEntryCount");
  EXPECT_DEATH(mpStrDup(h + 1, "x"), "poolP->incSize > 0");
}

TEST_F(Pool, TestFlagSetsTheGrowth) {
  TEST_MEMPOOLSIZE.on = 1;
  TEST_MEMPOOLSIZE.value = 3;
  const int a = zorpCreate(0, "p.cpp", 1);
  const int b = zorpCreate(0, "p.cpp", 2);
  EXPECT_EQ(PoolEntryCount, 3);
  const int c = zorpCreate(0, "p.cpp", 3);
  EXPECT_EQ(PoolEntryCount, 6);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
}

// The flag as the TESTFLAGS option sets it, and cleared again.
TEST_F(Pool, TestFlagFromItsOptionTextSetsTheGrowth) {
  ASSERT_EQ(trProcTestFlags("MEMPOOLSIZE:4"), 0);
  zorpCreate(0, "p.cpp", 1);
  EXPECT_EQ(PoolEntryCount, 4);
  for (int i = 0; i < 3; ++i) zorpCreate(0, "p.cpp", 2);
  EXPECT_EQ(PoolEntryCount, 8);
  trClearTestFlags();
  for (int i = 0; i < 4; ++i) zorpCreate(0, "p.cpp", 3);
  EXPECT_EQ(PoolEntryCount, 8 + MP_TABLE_GROWTH);
}
