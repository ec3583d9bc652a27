// The seed collector through a clock of the test's: the logarithm table, the entropy
// estimate, MD5 and the fold against python's hashlib, the sample counts of a clock
// whose counts never change, how the output fills, the bound on a clock that never
// ticks, and the seed function over it and over the real processor-time clock.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryjitter.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kry_test_util.h"

namespace {

// A clock whose samples count the given numbers of equal reads in turn; it notes how
// many samples (first reads) it saw.
struct FakeClock {
  std::vector<uint32_t> counts;  // cycled
  size_t next = 0;
  long value = 0;
  int64_t remaining = -1;  // -1: the next read starts a sample
  uint64_t samples = 0, reads = 0;
  bool frozen = false;
};
FakeClock* s_fake = nullptr;

long fakeRead() {
  FakeClock& f = *s_fake;
  ++f.reads;
  if (f.frozen) return 7;
  if (f.remaining < 0) {
    ++f.samples;
    f.remaining = f.counts[f.next++ % f.counts.size()];
    return f.value;
  }
  if (f.remaining > 0) {
    --f.remaining;
    return f.value;
  }
  f.remaining = -1;
  return ++f.value;
}

class KryJitter : public ::testing::Test {
 protected:
  void SetUp() override {
    s_fake = &d_fake;
    jitter_set_clock(&fakeRead);
  }
  void TearDown() override {
    jitter_set_clock(nullptr);
    s_fake = nullptr;
  }
  std::string collect(uint32_t n, std::vector<uint32_t> counts) {
    d_fake = FakeClock();
    d_fake.counts = std::move(counts);
    jitter_state st;
    std::memset(&st, 0, sizeof st);
    std::string out(n, '\xAA');
    EXPECT_TRUE(jitter_collect(&st, reinterpret_cast<unsigned char*>(&out[0]), n, 0));
    return out;
  }
  FakeClock d_fake;
};

TEST(KryJitterMath, Logarithms) {
  const struct {
    uint32_t x;
    int32_t milli;
  } rows[] = {{0, 0}, {1, 0}, {2, 1000}, {63, 5977}, {64, 6000}, {100, 6644}, {128, 7000}, {130, 7022},
              {0xFFFFFFFFu, 31989}};
  for (const auto& r : rows) EXPECT_EQ(jitter_log2_milli(r.x), r.milli) << r.x;
}

TEST(KryJitterMath, EntropyEstimate) {
  uint32_t h[16] = {0};
  h[5] = 63;
  EXPECT_EQ(jitter_entropy(h, 64), 1449u);
  EXPECT_EQ(uint64_t(64) * 96 * 1000 / 1449, 4240u);  // the target then is 4243 (S > N)
  h[5] = 32;
  h[6] = 32;
  EXPECT_EQ(jitter_entropy(h, 64), 64000u);  // one bit a sample
  const uint32_t none[16] = {0};
  EXPECT_EQ(jitter_entropy(none, 64), 0u);
}

TEST(KryJitterMath, Md5AndFold) {
  const struct {
    size_t n;
    const char* md5;
  } rows[] = {{0, "d41d8cd98f00b204e9800998ecf8427e"},   {3, "c9aee4810523ef8658121b8d492c6b41"},
              {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
              {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
              {65, "70bd662e7aefbda85a0f7244167b7897"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
              {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {1000, "10046f077f2082ac19676b8079f1cb1a"}};
  for (const auto& r : rows) {
    std::string m(r.n, '\0');
    for (size_t i = 0; i < r.n; ++i) m[i] = static_cast<char>((i * 7 + 3) & 255);
    unsigned char d[16];
    jitter_md5(reinterpret_cast<const unsigned char*>(m.data()), static_cast<uint32_t>(r.n), d);
    EXPECT_EQ(hexOf(std::string(reinterpret_cast<char*>(d), 16)), r.md5) << r.n;
  }
  // 256 zero bytes: MD5 348a9791dc41b89796ec3808b5b5262f, halves XORed into the block.
  const unsigned char zeros[256] = {0};
  unsigned char block[8] = {0, 0, 0, 0, 0, 0, 0, 0xFF};
  jitter_fold(zeros, 256, block);
  EXPECT_EQ(hexOf(std::string(reinterpret_cast<char*>(block), 8)), "a266af9969f49e47");
}

TEST_F(KryJitter, EqualCountsSampleCount) {
  // All counts equal: one histogram counter; the pass ends at 5,084 samples.
  collect(8, {9});
  EXPECT_EQ(d_fake.samples, 5084u);
  const std::string equal = collect(8, {9});
  // Counts alternating between k and k + 1 give the same estimates and sample counts;
  // only the pool differs.  (A pool that repeats one byte folds to the same digest
  // every time, and ten folds cancel out.)
  EXPECT_EQ(equal, std::string(8, '\0'));
  collect(8, {9, 10});
  EXPECT_EQ(d_fake.samples, 5084u);
  const std::string mixed = collect(8, {9, 10, 10});
  EXPECT_EQ(d_fake.samples, 5084u);
  EXPECT_NE(mixed, equal);
  // A first further read that already differs is no sample.
  collect(8, {0, 9});
  EXPECT_EQ(d_fake.samples, 2 * 5084u);
}

TEST_F(KryJitter, OutputFillsFromTheEnd) {
  EXPECT_EQ(collect(0, {9}), "");
  EXPECT_EQ(d_fake.reads, 0u);
  const std::string two = collect(16, {3, 4, 9});   // second block in 0-7, first in 8-15
  const std::string five = collect(5, {3, 4, 9});
  const std::string twelve = collect(12, {3, 4, 9});
  EXPECT_EQ(five, two.substr(11, 5));
  EXPECT_EQ(twelve.substr(4, 8), two.substr(8, 8));
  EXPECT_EQ(twelve.substr(0, 4), two.substr(4, 4));
}

TEST_F(KryJitter, ClockThatNeverTicks) {
  d_fake = FakeClock();
  d_fake.frozen = true;
  jitter_state st;
  std::memset(&st, 0, sizeof st);
  unsigned char out[8];
  EXPECT_FALSE(jitter_collect(&st, out, 8, 1000));
  EXPECT_LE(d_fake.reads, 1002u);
  // The seed function then makes no seed: it raises the random-data failure.
  unsigned char a[32];
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { NTXKRYUtility::generate_random_seed(a, sizeof a); }, &message), 572009);
  EXPECT_EQ(message, "generate_random_seed: the clock does not tick");
}

// The process's processor time at a tick of 64 microseconds.  clock(3) itself ticks
// every microsecond, about as often as it can be read: nearly every sample is discarded
// (the first further read already differs), the few kept all count 1, and each 8 bytes
// then wait for the pass's 5,084-sample end at a hundred or more reads a sample, many
// more under load.  At this tick each sample counts tens of reads of the same clock.
long coarseProcessorTime() { return static_cast<long>(std::clock() / 64); }

class KryJitterSeed : public ::testing::Test {
 protected:
  void SetUp() override { jitter_set_clock(&coarseProcessorTime); }
  void TearDown() override { jitter_set_clock(nullptr); }
};

// Seeds from the real processor-time clock: the collector fills from it without giving
// up, two fills differ, and so do two seeds, which are the collector's bytes.
TEST_F(KryJitterSeed, RealClock) {
  unsigned char j1[20], j2[20];
  jitter_state st;
  std::memset(&st, 0, sizeof st);
  EXPECT_TRUE(jitter_collect(&st, j1, sizeof j1, 10000000));
  std::memset(&st, 0, sizeof st);
  EXPECT_TRUE(jitter_collect(&st, j2, sizeof j2, 10000000));
  EXPECT_NE(std::memcmp(j1, j2, sizeof j1), 0);
  unsigned char a[20], b[20];
  std::memset(a, 0, sizeof a);
  std::memset(b, 0, sizeof b);
  NTXKRYUtility::generate_random_seed(a, sizeof a);
  NTXKRYUtility::generate_random_seed(b, sizeof b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  NTXKRYUtility::generate_random_seed(a, 0);
}

}  // namespace

namespace {

// The built-in provider has no random data: the first missing algorithm's 572006.
TEST(KrySelftest, BuiltinProviderLacksRandomData) {
  const NTXRorevazeKRYKRYAlgorithmFactory builtin;
  EXPECT_EQ(kitErrorOf([&] { NTXKRYUtility::selftestKRY(&builtin); }), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
}

}  // namespace
