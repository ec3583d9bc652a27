#include "common/mem/zormem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "memcapture.h"

namespace {

const unsigned char kLive[4] = {0xBA, 0xDC, 0xCD, 0xAB};
const unsigned char kDead[4] = {0xAD, 0xDE, 0xAD, 0xDE};

unsigned char* hdr(void* p) { return static_cast<unsigned char*>(p) - 16; }

uint64_t total(void* p) {
  uint64_t v;
  std::memcpy(&v, hdr(p) + 8, 8);
  return v;
}

std::string fmt(const char* f, const void* p, const char* file, int line) {
  char b[256];
  std::snprintf(b, sizeof b, f, p, file, line);
  return b;
}

const char* kReleased = "Block header invalid, This block already released. Addr %p, File %s, Line %d\n";
const char* kHeader = "Block header invalid, possible memory overwrite. Addr %p, File %s, Line %d\n";
const char* kTrailer = "Block trailer invalid, possible memory overwrite. Addr %p, File %s, Line %d\n";

int noMemCalls = 0;
int noMemAnswer = 1;
int abortCalls = 0;
int onNoMem() {
  ++noMemCalls;
  return noMemAnswer;
}
void onAbort() { ++abortCalls; }

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    noMemCalls = abortCalls = 0;
    noMemAnswer = 1;
    zorSetNoMemHandler(onNoMem);
    zorSetAbortHandler(onAbort);
  }
  void TearDown() override {
    zorSetNoMemHandler(nullptr);
    zorSetAbortHandler(nullptr);
  }
};

}  // namespace

TEST(ZorMalloc, BlockLayoutIsHeaderCallerBytesTrailer) {
  DiagCapture cap;
  void* p = zorMalloc(10, "a.cpp", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(hdr(p), kLive, 4), 0);
  const unsigned char zero[4] = {};
  EXPECT_EQ(std::memcmp(hdr(p) + 4, zero, 4), 0);
  EXPECT_EQ(total(p), 30u);
  EXPECT_EQ(std::memcmp(static_cast<unsigned char*>(p) + 10, kLive, 4), 0);
  EXPECT_EQ(chkSnake(p, "a.cpp", 2), 0);
  zorFree(p, "a.cpp", 3);
  EXPECT_TRUE(cap.texts().empty()) << cap.all();
}

TEST(ZorMalloc, ZeroSizeBlockHasTrailerRightBehindHeader) {
  void* p = zorMalloc(0, "z.cpp", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(total(p), 20u);
  EXPECT_EQ(std::memcmp(p, kLive, 4), 0);
  EXPECT_EQ(chkSnake(p, "z.cpp", 2), 0);
  zorFree(p, "z.cpp", 3);
}

TEST(ZorMalloc, MacrosNameTheCallersFile) {
  DiagCapture cap;
  ZORFREE(nullptr);
  ASSERT_EQ(cap.texts().size(), 1u);
  EXPECT_NE(cap.texts()[0].find("File zormem_test.cpp Line"), std::string::npos) << cap.all();
  void* p = ZORMALLOC(3);
  ASSERT_NE(p, nullptr);
  p = ZORREALLOC(p, 300);
  ASSERT_NE(p, nullptr);
  ZORFREE(p);
  p = ZORCALLOC(2, 2);
  ZORFREE(p);
}

TEST(ZorFree, NullPointerIsReported) {
  DiagCapture cap;
  zorFree(nullptr, "n.cpp", 7);
  ASSERT_EQ(cap.texts().size(), 1u);
  EXPECT_EQ(cap.texts()[0], "Attempt to free NULL pointer. File n.cpp Line 7\n");
  EXPECT_EQ(chkSnake(nullptr, "n.cpp", 8), 0);
}

// Blocks the system allocator keeps in its heap and blocks it maps alone (from
// 128 KiB) and unmaps on release: a second release must be told apart either way.
struct ReleaseSize {
  const char* name;
  size_t size;
};

class ZorFreeTwice : public ::testing::TestWithParam<ReleaseSize> {};

TEST_P(ZorFreeTwice, SecondReleaseIsReportedAsAlreadyReleased) {
  void* p = zorMalloc(GetParam().size, "d.cpp", 1);
  ASSERT_NE(p, nullptr);
  zorFree(p, "d.cpp", 2);
  DiagCapture cap;
  zorFree(p, "d.cpp", 3);
  EXPECT_EQ(chkSnake(p, "d.cpp", 4), -1);
  EXPECT_EQ(zorRealloc(p, 8, "d.cpp", 5), nullptr);
  const auto t = cap.texts();
  ASSERT_EQ(t.size(), 3u) << cap.all();
  EXPECT_EQ(t[0], fmt(kReleased, p, "d.cpp", 3));
  EXPECT_EQ(t[1], fmt(kReleased, p, "d.cpp", 4));
  EXPECT_EQ(t[2], fmt(kReleased, p, "d.cpp", 5));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZorFreeTwice,
                         ::testing::Values(ReleaseSize{"Empty", 0}, ReleaseSize{"Small", 24},
                                           ReleaseSize{"Page", 4096}, ReleaseSize{"Mapped128KiB", 128 * 1024},
                                           ReleaseSize{"Mapped4MiB", 4 * 1024 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZorFree, AnAddressHandedOutAgainIsLiveAgain) {
  void* p = zorMalloc(40, "a.cpp", 1);
  ASSERT_NE(p, nullptr);
  zorFree(p, "a.cpp", 2);
  // The system allocator usually gives the same place back for the same size.
  std::vector<void*> held;
  void* q = nullptr;
  for (int i = 0; i < 64 && q != p; ++i) {
    q = zorMalloc(40, "a.cpp", 3);
    ASSERT_NE(q, nullptr);
    held.push_back(q);
  }
  DiagCapture cap;
  for (void* h : held) {
    EXPECT_EQ(chkSnake(h, "a.cpp", 4), 0);
    zorFree(h, "a.cpp", 5);
  }
  EXPECT_TRUE(cap.texts().empty()) << cap.all();
}

// Large blocks, which the system allocator may unmap on release: of several threads
// releasing one at once, one releases it and the others are told it was released,
// without any reading the memory that went away.  (Releasing a small block from two
// threads at once is a data race of the callers, as with free().)
TEST(ZorFreeThreads, RacingReleasesOfALargeBlockReleaseItOnce) {
  constexpr int kThreads = 4, kRounds = 300;
  DiagCapture cap;
  std::vector<void*> blocks(kRounds);
  for (int r = 0; r < kRounds; ++r) {
    blocks[r] = zorMalloc(static_cast<size_t>(r % 3 == 0 ? 1 << 20 : 200000), "race.cpp", r);
    ASSERT_NE(blocks[r], nullptr);
  }
  std::atomic<int> turn{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        while (turn.load() < r) std::this_thread::yield();
        zorFree(blocks[r], "race.cpp", 1000 + r);
        int expect = r;
        turn.compare_exchange_strong(expect, r + 1);
      }
    });
  for (auto& th : ts) th.join();
  const auto t = cap.texts();
  ASSERT_EQ(t.size(), static_cast<size_t>(kRounds * (kThreads - 1)));
  for (int r = 0; r < kRounds; ++r)
    EXPECT_EQ(cap.count(fmt(kReleased, blocks[r], "race.cpp", 1000 + r)), kThreads - 1) << r;
}

TEST(ZorFree, MarkedBlockReportsAlreadyReleasedAndStays) {
  void* p = zorMalloc(5, "m.cpp", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(SetDeleteMagicValue(p), 0);
  EXPECT_EQ(std::memcmp(hdr(p), kDead, 4), 0);
  EXPECT_EQ(std::memcmp(static_cast<unsigned char*>(p) + 5, kDead, 4), 0);
  {
    DiagCapture cap;
    EXPECT_EQ(chkSnake(p, "m.cpp", 2), -1);
    zorFree(p, "m.cpp", 3);
    EXPECT_EQ(zorRealloc(p, 50, "m.cpp", 4), nullptr);
    const auto t = cap.texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], fmt(kReleased, p, "m.cpp", 2));
    EXPECT_EQ(t[1], fmt(kReleased, p, "m.cpp", 3));
    EXPECT_EQ(t[2], fmt(kReleased, p, "m.cpp", 4));
  }
  // The refused release left the block in place: the marks are still there.
  EXPECT_EQ(std::memcmp(hdr(p), kDead, 4), 0);
  std::memcpy(hdr(p), kLive, 4);
  std::memcpy(static_cast<unsigned char*>(p) + 5, kLive, 4);
  EXPECT_EQ(chkSnake(p, "m.cpp", 5), 0);
  zorFree(p, "m.cpp", 6);
  EXPECT_EQ(SetDeleteMagicValue(nullptr), 0);
}

struct Damage {
  const char* name;
  int offset;  // from the caller's pointer; the block has 8 caller bytes
  const char* message;
};

class ZorFreeDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(ZorFreeDamage, OverwrittenGuardIsReportedAndBlockKept) {
  const Damage& d = GetParam();
  unsigned char* p = static_cast<unsigned char*>(zorMalloc(8, "o.cpp", 1));
  ASSERT_NE(p, nullptr);
  const unsigned char saved = p[d.offset];
  p[d.offset] ^= 0x5A;
  {
    DiagCapture cap;
    zorFree(p, "o.cpp", 2);
    ASSERT_EQ(cap.texts().size(), 1u);
    EXPECT_EQ(cap.texts()[0], fmt(d.message, p, "o.cpp", 2));
    EXPECT_EQ(chkSnake(p, "o.cpp", 3), -1);
  }
  p[d.offset] = saved;  // the block was not released: repair it and release it
  EXPECT_EQ(chkSnake(p, "o.cpp", 4), 0);
  zorFree(p, "o.cpp", 5);
}

INSTANTIATE_TEST_SUITE_P(Guards, ZorFreeDamage,
                         ::testing::Values(Damage{"OneBytePastTheEnd", 8, kTrailer},
                                           Damage{"LastTrailerByte", 11, kTrailer},
                                           Damage{"HeaderWord", -16, kHeader},
                                           Damage{"HeaderWordHighByte", -13, kHeader},
                                           Damage{"SizeField", -8, kTrailer}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZorFree, ForeignBlocksAreNotReleased) {
  void* plain = std::malloc(32);
  void* native = zorNativeMalloc(48);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(native, nullptr);
  {
    DiagCapture cap;
    zorFree(plain, "f.cpp", 1);
    zorFree(native, "f.cpp", 2);
    EXPECT_EQ(zorRealloc(plain, 64, "f.cpp", 3), nullptr);
    const auto t = cap.texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], fmt(kHeader, plain, "f.cpp", 1));
    EXPECT_EQ(t[1], fmt(kHeader, native, "f.cpp", 2));
    EXPECT_EQ(t[2], fmt(kHeader, plain, "f.cpp", 3));
  }
  {
    // Pointers whose header would lie in memory the process does not own, or inside
    // a live block: refused without reading there.
    const long pg = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, static_cast<size_t>(2 * pg), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(munmap(map, static_cast<size_t>(2 * pg)), 0);
    void* unmapped = static_cast<char*>(map) + 16;
    void* big = std::malloc(1 << 20);  // a block the system allocator maps alone
    ASSERT_NE(big, nullptr);
    char* live = static_cast<char*>(zorMalloc(64, "f.cpp", 4));
    ASSERT_NE(live, nullptr);
    DiagCapture cap;
    zorFree(unmapped, "f.cpp", 5);
    EXPECT_EQ(chkSnake(unmapped, "f.cpp", 6), -1);
    EXPECT_EQ(zorRealloc(unmapped, 8, "f.cpp", 7), nullptr);
    zorFree(big, "f.cpp", 8);
    zorFree(live + 32, "f.cpp", 9);
    const auto t = cap.texts();
    ASSERT_EQ(t.size(), 5u) << cap.all();
    EXPECT_EQ(t[0], fmt(kHeader, unmapped, "f.cpp", 5));
    EXPECT_EQ(t[1], fmt(kHeader, unmapped, "f.cpp", 6));
    EXPECT_EQ(t[2], fmt(kHeader, unmapped, "f.cpp", 7));
    EXPECT_EQ(t[3], fmt(kHeader, big, "f.cpp", 8));
    EXPECT_EQ(t[4], fmt(kHeader, live + 32, "f.cpp", 9));
    EXPECT_EQ(chkSnake(live, "f.cpp", 10), 0);
    zorFree(live, "f.cpp", 11);
    std::free(big);
  }
  std::memset(plain, 0xAB, 32);  // still ours to use and release
  std::free(plain);
  zorNativeFree(native);
  zorNativeFree(nullptr);
  EXPECT_EQ(zorNativeMalloc(-1), nullptr);
}

TEST(ZorCalloc, BlockIsZeroedAndGuarded) {
  unsigned char* p = static_cast<unsigned char*>(zorCalloc(7, 3, "c.cpp", 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(total(p), 41u);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(p[i], 0) << "byte " << i;
  EXPECT_EQ(std::memcmp(p + 21, kLive, 4), 0);
  zorFree(p, "c.cpp", 2);
}

TEST(ZorRealloc, NullBlockAllocates) {
  void* p = zorRealloc(nullptr, 12, "r.cpp", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(total(p), 32u);
  EXPECT_EQ(chkSnake(p, "r.cpp", 2), 0);
  zorFree(p, "r.cpp", 3);
}

TEST(ZorRealloc, GrowKeepsContentAndRewritesGuards) {
  char* p = static_cast<char*>(zorMalloc(6, "r.cpp", 1));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "hello", 6);
  char* q = static_cast<char*>(zorRealloc(p, 5000, "r.cpp", 2));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "hello");
  EXPECT_EQ(total(q), 5020u);
  EXPECT_EQ(std::memcmp(q + 5000, kLive, 4), 0);
  if (q != p) {  // the stale pointer is recognised as released
    DiagCapture cap;
    EXPECT_EQ(chkSnake(p, "r.cpp", 3), -1);
    zorFree(p, "r.cpp", 3);
    ASSERT_EQ(cap.texts().size(), 2u);
    EXPECT_EQ(cap.texts()[0], fmt(kReleased, p, "r.cpp", 3));
    EXPECT_EQ(cap.texts()[1], fmt(kReleased, p, "r.cpp", 3));
  }
  q = static_cast<char*>(zorRealloc(q, 2, "r.cpp", 4));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "he", 2), 0);
  EXPECT_EQ(total(q), 22u);
  EXPECT_EQ(chkSnake(q, "r.cpp", 5), 0);
  zorFree(q, "r.cpp", 6);
}

TEST(ZorRealloc, ReleasedBlockGivesNull) {
  void* p = zorMalloc(16, "r.cpp", 1);
  ASSERT_NE(p, nullptr);
  zorFree(p, "r.cpp", 2);
  DiagCapture cap;
  EXPECT_EQ(zorRealloc(p, 16, "r.cpp", 3), nullptr);
  ASSERT_EQ(cap.texts().size(), 1u);
  EXPECT_EQ(cap.texts()[0], fmt(kReleased, p, "r.cpp", 3));
}

TEST(ZorRealloc, StalePointerOfAMovedMappedBlockIsReleased) {
  // A block the system allocator maps alone, with a page of ours mapped right behind
  // it so that growing cannot happen in place: the old mapping goes away.
  const uintptr_t pg = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  char* p = static_cast<char*>(zorMalloc(256 * 1024, "r.cpp", 1));
  ASSERT_NE(p, nullptr);
  void* fence = MAP_FAILED;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + 256 * 1024 + 4 + pg - 1) & ~(pg - 1);
  for (uintptr_t at = end; at < end + 2 * pg && fence == MAP_FAILED; at += pg)
    fence = mmap(reinterpret_cast<void*>(at), pg, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  void* q = zorRealloc(p, 8 * 1024 * 1024, "r.cpp", 2);
  ASSERT_NE(q, nullptr);
  if (fence != MAP_FAILED) munmap(fence, pg);
  if (q != p) {
    DiagCapture cap;
    zorFree(p, "r.cpp", 3);
    EXPECT_EQ(chkSnake(p, "r.cpp", 4), -1);
    ASSERT_EQ(cap.texts().size(), 2u);
    EXPECT_EQ(cap.texts()[0], fmt(kReleased, p, "r.cpp", 3));
    EXPECT_EQ(cap.texts()[1], fmt(kReleased, p, "r.cpp", 4));
  }
  EXPECT_EQ(chkSnake(q, "r.cpp", 5), 0);
  zorFree(q, "r.cpp", 6);
}

TEST_F(Handlers, ImpossibleMallocTellsTheHandlerOnce) {
  struct Row {
    size_t size;
    int answer;
    int aborts;
  };
  const Row rows[] = {{SIZE_MAX, 1, 0}, {SIZE_MAX, 2, 1}, {SIZE_MAX - 19, 2, 1}, {SIZE_MAX / 2, 1, 0}};
  for (const Row& r : rows) {
    noMemCalls = abortCalls = 0;
    noMemAnswer = r.answer;
    EXPECT_EQ(zorMalloc(r.size, "h.cpp", 1), nullptr) << r.size;
    EXPECT_EQ(noMemCalls, 1) << r.size;
    EXPECT_EQ(abortCalls, r.aborts) << r.size;
  }
}

TEST_F(Handlers, ZeroSizeNeverCallsTheHandler) {
  void* p = zorMalloc(0, "h.cpp", 1);
  ASSERT_NE(p, nullptr);
  zorFree(p, "h.cpp", 2);
  EXPECT_EQ(noMemCalls, 0);
}

TEST_F(Handlers, CallocOverflowFailsWithDiagnostic) {
  DiagCapture cap;
  noMemAnswer = 2;
  EXPECT_EQ(zorCalloc(SIZE_MAX / 4, 8, "h.cpp", 5), nullptr);
  EXPECT_EQ(noMemCalls, 1);
  EXPECT_EQ(abortCalls, 1);
  EXPECT_EQ(zorCalloc(1, SIZE_MAX / 2, "h.cpp", 6), nullptr);
  const auto t = cap.texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].rfind("calloc() failed: Size ", 0), 0u) << t[0];
  EXPECT_NE(t[0].find(" File h.cpp Line 5\n"), std::string::npos) << t[0];
  char want[128];
  std::snprintf(want, sizeof want, "calloc() failed: Size %ld File h.cpp Line 6\n", static_cast<long>(SIZE_MAX / 2));
  EXPECT_EQ(t[1], want);
}

TEST_F(Handlers, FailedReallocKeepsTheOldBlockLive) {
  unsigned char* p = static_cast<unsigned char*>(zorMalloc(4, "h.cpp", 1));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abc", 4);
  DiagCapture cap;
  EXPECT_EQ(zorRealloc(p, SIZE_MAX / 2, "h.cpp", 9), nullptr);
  EXPECT_EQ(noMemCalls, 1);
  ASSERT_EQ(cap.texts().size(), 1u);
  char want[160];
  std::snprintf(want, sizeof want, "Realloc failed: Old addr %p New Size %ld File h.cpp Line 9\n",
                static_cast<void*>(p), static_cast<long>(SIZE_MAX / 2));
  EXPECT_EQ(cap.texts()[0], want);
  EXPECT_EQ(chkSnake(p, "h.cpp", 10), 0);
  EXPECT_EQ(total(p), 24u);
  EXPECT_STREQ(reinterpret_cast<char*>(p), "abc");
  zorFree(p, "h.cpp", 11);
}

TEST(ZorMallocThreads, BlocksMoveBetweenThreadsIntact) {
  DiagCapture cap;
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> ts;
  std::vector<void*> handedOver(kThreads, nullptr);
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&handedOver, t] {
      for (int i = 0; i < kRounds; ++i) {
        const size_t n = static_cast<size_t>((i * 7 + t) % 300);
        auto* p = static_cast<unsigned char*>(zorMalloc(n, "th.cpp", i));
        if (p == nullptr) return;
        std::memset(p, t, n);
        if (chkSnake(p, "th.cpp", i) != 0) return;
        if (i % 2 == 0) p = static_cast<unsigned char*>(zorRealloc(p, n + 40, "th.cpp", i));
        zorFree(p, "th.cpp", i);
      }
      handedOver[t] = zorCalloc(4, 4, "th.cpp", 0);  // released by the main thread
    });
  for (auto& th : ts) th.join();
  for (void* p : handedOver) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(chkSnake(p, "th.cpp", 1), 0);
    zorFree(p, "th.cpp", 2);
  }
  EXPECT_TRUE(cap.texts().empty()) << cap.all();
}

// The failure seam fails exactly the calls it answers true for, as an exhausted heap: the
// no-memory handler hears of them and a block being resized stays live and unchanged.
TEST_F(Handlers, TheFailureSeamFailsTheCallsItChooses) {
  static const char* failFile = "seam.cpp";
  zorSetAllocFailHook([](size_t, const char* file, int) { return std::strcmp(file, failFile) == 0; });
  void* kept = zorMalloc(8, "other.cpp", 1);
  ASSERT_NE(kept, nullptr);
  std::memcpy(kept, "12345678", 8);
  EXPECT_EQ(zorMalloc(8, "seam.cpp", 2), nullptr);
  EXPECT_EQ(zorCalloc(2, 8, "seam.cpp", 3), nullptr);
  EXPECT_EQ(zorRealloc(kept, 64, "seam.cpp", 4), nullptr);
  EXPECT_EQ(noMemCalls, 3);
  EXPECT_EQ(chkSnake(kept, "other.cpp", 5), 0);
  EXPECT_EQ(std::memcmp(kept, "12345678", 8), 0);
  zorSetAllocFailHook(nullptr);
  void* grown = zorRealloc(kept, 64, "seam.cpp", 6);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "12345678", 8), 0);
  zorFree(grown, "seam.cpp", 7);
}
