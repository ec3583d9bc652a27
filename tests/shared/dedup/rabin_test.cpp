#include "shared/dedup/rabin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shared/base/hostsvc.h"

namespace {

// A reference written straight from the definition: one byte after the other, the
// outgoing byte always 64 positions back in the chunk's data.
struct Reference {
  uint64_t mask = 0;
  uint32_t minChunk = 0, maxChunk = 0;
  std::vector<unsigned char> chunk;  // the current chunk's bytes so far
  uint64_t fp = 0;
  bool started = false;

  static uint64_t mul(uint64_t a) { return (a * 0x100007ull) & 0x3FFFFFFFFFFFFFFFull; }
  static uint64_t pToWs() {
    uint64_t p = 1;
    for (int i = 0; i < 64; ++i) p = mul(p);
    return p;
  }
  // Feeds a buffer: boundary offset or -1; *started1 set when the window could not start.
  int64_t feed(const unsigned char* b, int64_t n, int* rc) {
    *rc = 0;
    const size_t before = chunk.size();
    int64_t i = 0;
    if (!started) {
      const int64_t need = 64 - static_cast<int64_t>(chunk.size());
      if (n < need) {
        chunk.insert(chunk.end(), b, b + n);
        *rc = 1;
        return -1;
      }
      chunk.insert(chunk.end(), b, b + need);
      fp = 0;
      for (int k = 0; k < 64; ++k) fp = (mul(fp) + chunk[k]) & 0x3FFFFFFFFFFFFFFFull;
      started = true;
      i = need;
    }
    for (; i < n; ++i) {
      const size_t pos = chunk.size();  // counter before the increment
      const unsigned char out = chunk[pos - 64];
      chunk.push_back(b[i]);
      fp = ((mul(fp) + b[i]) & 0x3FFFFFFFFFFFFFFFull) - ((out * pToWs()) & 0x3FFFFFFFFFFFFFFFull);
      const bool fromEarlier = pos - 64 < before;
      const bool longEnough = fromEarlier ? pos >= minChunk : pos > minChunk;
      if (((fp & mask) == 0 && longEnough) || pos == static_cast<size_t>(maxChunk) - 1) return i + 1;
    }
    return -1;
  }
  void reset() {
    chunk.clear();
    started = false;
  }
};

using Locate = int (*)(_FingerPrintCtlDesc*, const unsigned char*, int32_t, int32_t*, uint32_t*);

struct Cut {
  std::vector<uint64_t> ends;  // stream offsets just past each boundary
};

// Cuts data fed in pieces (sizes from the pattern, cycling), resetting at each
// boundary and feeding the rest of that buffer on.
std::vector<uint64_t> cut(Locate locate, const std::vector<unsigned char>& data, const std::vector<size_t>& pieces,
                          uint64_t mask, uint32_t mn, uint32_t mx) {
  RabinInit(mask, mn, mx);
  _FingerPrintCtlDesc ctl;
  RabinReset(&ctl);
  EXPECT_EQ(RabinSetMask(&ctl, data.size()), 0);
  std::vector<uint64_t> ends;
  size_t pos = 0, k = 0;
  while (pos < data.size()) {
    const size_t len = std::min(pieces[k++ % pieces.size()], data.size() - pos);
    size_t off = 0;
    while (off < len) {
      int32_t found = 0;
      uint32_t at = 0;
      const int rc = locate(&ctl, data.data() + pos + off, static_cast<int32_t>(len - off), &found, &at);
      EXPECT_TRUE(rc == 0 || rc == 1);
      if (!found) break;
      off += at;
      ends.push_back(pos + off);
      RabinReset(&ctl);
    }
    pos += len;
  }
  return ends;
}

std::vector<uint64_t> cutReference(const std::vector<unsigned char>& data, const std::vector<size_t>& pieces,
                                   uint64_t mask, uint32_t mn, uint32_t mx) {
  Reference r;
  r.mask = mask;
  r.minChunk = mn;
  r.maxChunk = mx;
  std::vector<uint64_t> ends;
  size_t pos = 0, k = 0;
  while (pos < data.size()) {
    const size_t len = std::min(pieces[k++ % pieces.size()], data.size() - pos);
    size_t off = 0;
    while (off < len) {
      int rc = 0;
      const int64_t at = r.feed(data.data() + pos + off, static_cast<int64_t>(len - off), &rc);
      if (at < 0) break;
      off += static_cast<size_t>(at);
      ends.push_back(pos + off);
      r.reset();
    }
    pos += len;
  }
  return ends;
}

std::vector<unsigned char> randomData(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<unsigned char> d(n);
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t v = rng();
    std::memcpy(d.data() + i, &v, std::min<size_t>(8, n - i));
  }
  return d;
}

}  // namespace

TEST(Rabin, FingerprintDefinition) {
  unsigned char w[64];
  for (int i = 0; i < 64; ++i) w[i] = static_cast<unsigned char>(i * 37 + 1);
  uint64_t h = 0;
  for (int i = 0; i < 64; ++i) h = (Reference::mul(h) + w[i]) & 0x3FFFFFFFFFFFFFFFull;
  EXPECT_EQ(ComputeInitialFP(w), h);
  unsigned char w2[64];
  std::memcpy(w2, w + 1, 63);
  w2[63] = 0xEE;
  EXPECT_EQ(ComputeNextFP(ComputeInitialFP(w), w[0], 0xEE) & 0x3FFFFFFFFFFFFFFFull, ComputeInitialFP(w2));
}

TEST(Rabin, MaximumChunkIsAForcedBoundary) {
  for (Locate f : {RabinLocateFP, RabinLocateFPSerial}) {
    RabinInit(~0ull, 10, 80);
    _FingerPrintCtlDesc ctl;
    RabinReset(&ctl);
    ASSERT_EQ(RabinSetMask(&ctl, 100), 0);
    std::vector<unsigned char> data(100, 0x5A);
    int32_t found = 0;
    uint32_t off = 0;
    EXPECT_EQ(f(&ctl, data.data(), 100, &found, &off), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(off, 80u);
  }
}

TEST(Rabin, MinimumRuleDependsOnWhereTheOutgoingByteCameFrom) {
  const std::vector<unsigned char> data = randomData(300, 4);
  for (Locate f : {RabinLocateFP, RabinLocateFPSerial}) {
    // Mask 0: every tested position matches.
    RabinInit(0, 100, 100000);
    _FingerPrintCtlDesc ctl;
    RabinReset(&ctl);
    RabinSetMask(&ctl, 300);
    int32_t found = 0;
    uint32_t off = 0;
    ASSERT_EQ(f(&ctl, data.data(), 300, &found, &off), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(off, 102u);  // not at chunk position 100: 100 is not above 100
    RabinReset(&ctl);
    ASSERT_EQ(f(&ctl, data.data(), 64, &found, &off), 0);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(f(&ctl, data.data() + 64, 236, &found, &off), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(64 + off, 101u);  // the outgoing byte came with the first call
  }
}

TEST(Rabin, ShortFirstCallsKeepTheirBytes) {
  const std::vector<unsigned char> data = randomData(70, 9);
  for (Locate f : {RabinLocateFP, RabinLocateFPSerial}) {
    RabinInit(~0ull, 1000, 100000);
    _FingerPrintCtlDesc ctl;
    RabinReset(&ctl);
    RabinSetMask(&ctl, 70);
    int32_t found = 0;
    uint32_t off = 0;
    EXPECT_EQ(f(&ctl, data.data(), 40, &found, &off), 1);
    EXPECT_EQ(ctl.residualCount, 40);
    EXPECT_EQ(f(&ctl, data.data() + 40, 30, &found, &off), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ctl.windowSize, 70u);  // 64 for the window, 6 rolled from position 24
    EXPECT_EQ(ctl.restart, 0);
    EXPECT_EQ(std::memcmp(ctl.window, data.data() + 6, 64), 0);
    uint64_t fp = ComputeInitialFP(data.data());
    for (int p = 64; p < 70; ++p) fp = ComputeNextFP(fp, data[p - 64], data[p]);
    EXPECT_EQ(ctl.fingerprint, fp);
  }
}

TEST(Rabin, TiersByFileSize) {
  RabinInit(0x1F, 1, 2);
  RabinSetTiers(10, 0x3F, 3, 4, 20, 0x7F, 5, 6);
  _FingerPrintCtlDesc ctl;
  std::memset(&ctl, 0, sizeof ctl);
  EXPECT_EQ(RabinSetMask(&ctl, 5), 2);  // never reset
  RabinReset(&ctl);
  struct Row {
    uint64_t size;
    uint64_t mask;
    uint32_t mn;
  };
  for (const Row& r : {Row{(10ull << 20) - 1, 0x1F, 1}, Row{10ull << 20, 0x3F, 3}, Row{(20ull << 20) - 1, 0x3F, 3},
                       Row{20ull << 20, 0x7F, 5}}) {
    ASSERT_EQ(RabinSetMask(&ctl, r.size), 0);
    EXPECT_EQ(ctl.mask, r.mask) << r.size;
    EXPECT_EQ(ctl.minChunkSize, r.mn) << r.size;
  }
  // A tier 3 size below tier 2's: files below tier 2's size still take tier 1.
  RabinSetTiers(20, 0x3F, 3, 4, 10, 0x7F, 5, 6);
  for (const Row& r : {Row{(5ull << 20), 0x1F, 1}, Row{(20ull << 20) - 1, 0x1F, 1}, Row{20ull << 20, 0x7F, 5}}) {
    ASSERT_EQ(RabinSetMask(&ctl, r.size), 0);
    EXPECT_EQ(ctl.mask, r.mask) << r.size;
    EXPECT_EQ(ctl.minChunkSize, r.mn) << r.size;
  }
  RabinInit(0x1F, 1, 2);  // tiers 2 and 3 apply to no file again
  ASSERT_EQ(RabinSetMask(&ctl, 30ull << 20), 0);
  EXPECT_EQ(ctl.mask, 0x1Fu);
  int32_t found = 0;
  uint32_t off = 0;
  std::memset(ctl.eyeCatcher, 0, sizeof ctl.eyeCatcher);
  EXPECT_EQ(RabinLocateFP(&ctl, nullptr, 0, &found, &off), 2);
}

// The fast search and the serial loop give the reference's cut points and the same
// control block, for buffers split every way, at every vector width (a width the
// processor lacks runs the next narrower one).
class RabinFast : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { RabinUseVectorSearch(GetParam()); }
  void TearDown() override { RabinUseVectorSearch(2); }
};
std::string widthName(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"Scalar", "Vector256", "Widest"};
  return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(VectorWidths, RabinFast, ::testing::Values(0, 1, 2), widthName);

// Zero runs (every position matches), a short repeated pattern, counting bytes and
// random bytes in turn.
std::vector<unsigned char> structuredData(size_t n) {
  std::vector<unsigned char> d = randomData(n, 12);
  for (size_t i = 0; i < n; ++i) {
    switch ((i / 20000) % 4) {
      case 0: d[i] = 0; break;
      case 1: d[i] = "abcabd"[i % 6]; break;
      case 2: d[i] = static_cast<unsigned char>(i); break;
      default: break;
    }
  }
  return d;
}

TEST_P(RabinFast, FastSearchEqualsTheSerialLoop) {
  struct Params {
    uint64_t mask;
    uint32_t mn, mx;
  };
  const Params params[] = {{0xFFFF, 2048, 1 << 20}, {0x3FF, 64, 8192},      {0xFF, 0, 300},
                           {0x1FFF, 100, 5000},     {0, 5000, 6000},        {~0ull, 0, 70000},
                           {0xC00000000000003Full, 100, 1 << 20},           {0x3FFFF, 1000, 1 << 20},
                           {0xFFFFFF, 0, 1 << 22},  {0x1F00000001ull, 0, 1 << 20}};
  const std::vector<std::vector<size_t>> splits = {{1 << 30}, {1}, {63}, {64}, {65}, {4096}, {100000},
                                                   {7, 200, 3, 64, 9000}};
  const std::vector<unsigned char> data = randomData(300000, 11);
  for (const auto& d : {data, structuredData(300000)}) {
    for (const Params& p : params) {
      for (const auto& split : splits) {
        if (split[0] == 1 && p.mask == 0xFFFF) continue;  // a slow combination adds nothing
        // The reference and the serial loop do not depend on the width: the scalar case holds
        // the serial loop to the reference, the others the fast search to the serial loop.
        const auto serial = cut(RabinLocateFPSerial, d, split, p.mask, p.mn, p.mx);
        if (GetParam() == 0) {
          EXPECT_EQ(serial, cutReference(d, split, p.mask, p.mn, p.mx)) << p.mask << "/" << split[0];
        }
        EXPECT_EQ(cut(RabinLocateFP, d, split, p.mask, p.mn, p.mx), serial) << p.mask << "/" << split[0];
      }
    }
  }
  // The whole control block after every call.
  std::mt19937 rng(3);
  RabinInit(0x7FF, 300, 40000);
  _FingerPrintCtlDesc a, b;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0, sizeof b);
  RabinReset(&a);
  RabinReset(&b);
  RabinSetMask(&a, 1);
  RabinSetMask(&b, 1);
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t len = std::min<size_t>(1 + rng() % 20000, data.size() - pos);
    int32_t fa = 0, fb = 0;
    uint32_t oa = 0, ob = 0;
    ASSERT_EQ(RabinLocateFP(&a, data.data() + pos, static_cast<int32_t>(len), &fa, &oa),
              RabinLocateFPSerial(&b, data.data() + pos, static_cast<int32_t>(len), &fb, &ob));
    ASSERT_EQ(fa, fb);
    ASSERT_EQ(oa, ob);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << pos;
    pos += fa ? oa : len;
    if (fa) {
      RabinReset(&a);
      RabinReset(&b);
    }
  }
}

// Content-defined cuts: a change moves only the boundaries near it.
TEST(Rabin, ChangesMoveOnlyNearbyBoundaries) {
  const uint64_t kMask = 0xFFFF;
  const uint32_t kMin = 2048, kMax = 1 << 20;
  const std::vector<unsigned char> base = randomData(8u << 20, 21);
  const std::vector<uint64_t> old = cut(RabinLocateFP, base, {1u << 30}, kMask, kMin, kMax);
  ASSERT_GT(old.size(), 50u);
  struct Change {
    const char* name;
    size_t at;
    size_t insert;  // bytes inserted, or 0 for a one-byte delete
  };
  for (const Change& c : {Change{"insert 1", 3000000, 1}, Change{"insert 4096", 5000000, 4096},
                          Change{"delete 1", 1234567, 0}}) {
    std::vector<unsigned char> d = base;
    int64_t delta;
    if (c.insert) {
      const std::vector<unsigned char> extra = randomData(c.insert, 99);
      d.insert(d.begin() + static_cast<long>(c.at), extra.begin(), extra.end());
      delta = static_cast<int64_t>(c.insert);
    } else {
      d.erase(d.begin() + static_cast<long>(c.at));
      delta = -1;
    }
    const std::vector<uint64_t> now = cut(RabinLocateFP, d, {1u << 30}, kMask, kMin, kMax);
    size_t i = 0;
    for (; i < old.size() && old[i] <= c.at; ++i) {
      ASSERT_LT(i, now.size());
      EXPECT_EQ(now[i], old[i]) << c.name << " boundary " << i;
    }
    // From the first mask boundary at least 64 bytes past the change on, all
    // boundaries are the old ones moved by the change's length.
    size_t j = i;
    while (j < now.size() && now[j] < c.at + 64) ++j;
    ASSERT_LT(j, now.size()) << c.name;
    size_t k = 0;
    while (k < old.size() && static_cast<int64_t>(old[k]) + delta < static_cast<int64_t>(now[j])) ++k;
    ASSERT_LT(k, old.size()) << c.name;
    EXPECT_EQ(static_cast<int64_t>(old[k]) + delta, static_cast<int64_t>(now[j])) << c.name;
    ASSERT_EQ(now.size() - j, old.size() - k) << c.name;
    for (; j < now.size(); ++j, ++k) {
      EXPECT_EQ(static_cast<int64_t>(now[j]), static_cast<int64_t>(old[k]) + delta) << c.name << " boundary " << j;
    }
  }
}

TEST(Rabin, TierTableIsSetSafelyByManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      _FingerPrintCtlDesc ctl;
      RabinReset(&ctl);
      for (int i = 0; i < 2000; ++i) {
        RabinInit(0xFFFF, 2048, 1 << 20);
        RabinSetTiers(100, 0x1FFFF, 4096, 1 << 21, 1000, 0x3FFFF, 8192, 1 << 22);
        RabinSetMask(&ctl, static_cast<uint64_t>(t + i) << 20);
        EXPECT_TRUE(ctl.mask == 0xFFFF || ctl.mask == 0x1FFFF || ctl.mask == 0x3FFFF);
      }
    });
  }
  for (auto& th : threads) th.join();
}

namespace {

// Trace lines of the boundary finder, with both of its classes switched on.
std::vector<std::string> gLines;
std::atomic<unsigned char> gOn{1};
const std::atomic<unsigned char>* traceSwitch(int cls) {
  return cls == SHTRACE_FP_DETAIL1 || cls == SHTRACE_FP_DETAIL2 ? &gOn : nullptr;
}
void traceLine(const char*, unsigned, const char* format, va_list args) {
  char line[256];
  vsnprintf(line, sizeof line, format, args);
  gLines.emplace_back(line);
}
void* hostAlloc(size_t n, const char*, int) { return std::malloc(n); }
void* hostCalloc(size_t c, size_t n, const char*, int) { return std::calloc(c, n); }
void hostFree(void* p, const char*, int) { std::free(p); }

size_t countStarting(const std::string& prefix) {
  size_t k = 0;
  for (const std::string& l : gLines) k += l.rfind(prefix, 0) == 0;
  return k;
}

}  // namespace

// With every rolled byte traced the scan goes byte by byte and finds what the fast
// search finds; a call without a boundary says it keeps the window.
TEST(Rabin, TracedScanRollsEveryByteAndSavesTheWindow) {
  std::mt19937 gen(7);
  std::vector<unsigned char> data(5000);
  for (auto& b : data) b = static_cast<unsigned char>(gen());
  RabinInit(0xFF, 100, 1u << 20);
  auto scan = [&](int32_t n, int32_t* found, uint32_t* off) {
    _FingerPrintCtlDesc ctl;
    RabinReset(&ctl);
    ASSERT_EQ(RabinSetMask(&ctl, 1), 0);
    ASSERT_EQ(RabinLocateFP(&ctl, data.data(), n, found, off), 0);
  };
  int32_t plainFound = 0;
  uint32_t plainOff = 0;
  scan(static_cast<int32_t>(data.size()), &plainFound, &plainOff);
  ASSERT_EQ(plainFound, 1);

  static const shHostSvc host{hostAlloc, hostCalloc, hostFree, traceSwitch, traceLine, nullptr, nullptr,
                              nullptr,   nullptr,    nullptr};
  const shHostSvc* old = shHostInstall(&host);
  gLines.clear();
  int32_t found = 0;
  uint32_t off = 0;
  scan(static_cast<int32_t>(data.size()), &found, &off);
  EXPECT_EQ(found, plainFound);
  EXPECT_EQ(off, plainOff);
  EXPECT_EQ(countStarting("rolled byte "), plainOff - 64) << "every byte after the first window";
  EXPECT_EQ(countStarting("Saving "), 0u);

  gLines.clear();
  const int32_t shortRun = static_cast<int32_t>(plainOff) - 1;  // ends just before the boundary
  scan(shortRun, &found, &off);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(countStarting("rolled byte "), static_cast<size_t>(shortRun - 64));
  EXPECT_EQ(countStarting("Saving 64 bytes of residual data"), 1u);
  shHostInstall(old);
}
