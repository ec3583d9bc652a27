// Rabin fingerprint boundary finder.
//
// The fingerprint at a position depends only on the 64 bytes that end there, so the
// fast search computes it only where a boundary may be declared (a chunk's first
// bytes below the minimum are never tested) and rolls several independent stretches
// of the buffer at once.  Its cut points and state equal those of the serial loop.
#include "shared/dedup/rabin.h"

#include <cstring>
#include <mutex>

#include "common/ut/instr.h"
#include "common/ut/trace.h"

namespace {

const char kEyeCatcher[9] = "RABINFPC";
constexpr int64_t kWindow = RABIN_WINDOW;  // signed, for offsets before a position

struct Tier {
  uint64_t mask;
  uint32_t minChunk;
  uint32_t maxChunk;
};
struct TierTable {
  Tier tier[3];
  uint32_t tier2FileSizeMB;
  uint32_t tier3FileSizeMB;
};

// The process's tier table: every deduplication object sets it, so it is written and
// read under a lock.
std::mutex gTierMutex;
TierTable gTiers = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 999999999u, 999999999u};

uint64_t gPtoWs;
uint64_t gOutgoingByteMap[256];
std::once_flag gMapOnce;

void buildMap() {
  uint64_t p = 1;
  for (uint32_t i = 0; i < RABIN_WINDOW; ++i) p = (p * RABIN_BASE) & RABIN_MOD_MASK;
  gPtoWs = p;
  for (uint64_t i = 0; i < 256; ++i) gOutgoingByteMap[i] = (i * p) & RABIN_MOD_MASK;
}

inline void ensureMap() { std::call_once(gMapOnce, buildMap); }

inline uint64_t roll(uint64_t fp, unsigned char out, unsigned char in) {
  return ((((fp * RABIN_BASE) & RABIN_MOD_MASK) + in) & RABIN_MOD_MASK) - gOutgoingByteMap[out];
}

inline bool valid(const _FingerPrintCtlDesc* ctl) {
  return ctl != nullptr && std::memcmp(ctl->eyeCatcher, kEyeCatcher, sizeof kEyeCatcher) == 0;
}

// Starts the window of a new chunk.  Returns the first position to roll, or -1 when
// the bytes were kept as residual data; prev receives the bytes before buffer[0] so
// that prev[p] is the outgoing byte of position p < 64.
int32_t startWindow(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t n, unsigned char* prev) {
  if (!ctl->restart) {
    std::memcpy(prev, ctl->window, RABIN_WINDOW);
    return 0;
  }
  const int32_t r = ctl->residualCount;
  if (r > 0) {
    const int32_t need = static_cast<int32_t>(RABIN_WINDOW) - r;
    if (n < need) {
      std::memcpy(ctl->window + r, buffer, static_cast<size_t>(n));
      ctl->residualCount += n;
      TRACE_VA(TR_FPDETAIL1, trSrcFile, __LINE__, "Saving %d bytes of residual data\n", ctl->residualCount);
      return -1;
    }
    std::memcpy(ctl->window + r, buffer, static_cast<size_t>(need));
    ctl->fingerprint = ComputeInitialFP(ctl->window);
    std::memset(prev, 0, RABIN_WINDOW);
    std::memcpy(prev + need, ctl->window, static_cast<size_t>(r));
    ctl->windowSize = RABIN_WINDOW;
    ctl->restart = 0;
    return need;
  }
  if (n < static_cast<int32_t>(RABIN_WINDOW)) {
    TRACE_VA(TR_FPDETAIL1, trSrcFile, __LINE__, "numBytes too small: %d\n", n);
    std::memcpy(ctl->window, buffer, static_cast<size_t>(n));
    ctl->residualCount = n;
    return -1;
  }
  ctl->fingerprint = ComputeInitialFP(buffer);
  std::memset(prev, 0, RABIN_WINDOW);
  ctl->windowSize = RABIN_WINDOW;
  ctl->restart = 0;
  return static_cast<int32_t>(RABIN_WINDOW);
}

// After a call without a boundary: the last 64 bytes seen become the window.
void saveWindow(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t n, const unsigned char* prev) {
  if (n >= static_cast<int32_t>(RABIN_WINDOW)) {
    std::memcpy(ctl->window, buffer + n - RABIN_WINDOW, RABIN_WINDOW);
  } else {
    std::memmove(ctl->window, prev + n, RABIN_WINDOW - static_cast<size_t>(n));
    std::memcpy(ctl->window + RABIN_WINDOW - n, buffer, static_cast<size_t>(n));
  }
}

// One position of the serial loop: true when it is a boundary.
inline bool step(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t p, const unsigned char* prev) {
  const unsigned char out = p >= static_cast<int32_t>(RABIN_WINDOW) ? buffer[p - kWindow] : prev[p];
  const uint64_t fp = roll(ctl->fingerprint, out, buffer[p]);
  ctl->fingerprint = fp;
  const uint32_t c = ctl->windowSize++;
  TRACE_VA(TR_FPDETAIL2, trSrcFile, __LINE__, "rolled byte %d: fp %llx windowSize %u\n", p,
           static_cast<unsigned long long>(fp), c);
  // While the outgoing byte comes from earlier calls a chunk may end at the minimum.
  const bool longEnough = p < static_cast<int32_t>(RABIN_WINDOW) ? c >= ctl->minChunkSize : c > ctl->minChunkSize;
  return ((fp & ctl->mask) == 0 && longEnough) || c == ctl->maxChunkSize - 1;
}

// Fingerprint the serial loop holds after rolling position q (q >= 64).
inline uint64_t fingerprintAt(const unsigned char* buffer, int64_t q) {
  return roll(ComputeInitialFP(buffer + q - kWindow), buffer[q - kWindow], buffer[q]);
}

// First position q in [a, b) (a >= 64) whose fingerprint matches mask, or -1.
int64_t searchSerial(const unsigned char* buf, int64_t a, int64_t b, uint64_t mask) {
  uint64_t fp = ComputeInitialFP(buf + a - RABIN_WINDOW);
  for (int64_t q = a; q < b; ++q) {
    fp = roll(fp, buf[q - kWindow], buf[q]);
    if ((fp & mask) == 0) return q;
  }
  return -1;
}

// The same with eight independent stretches rolled together.
int64_t searchLanes(const unsigned char* buf, int64_t a, int64_t b, uint64_t mask) {
  constexpr int kLanes = 8;
  constexpr int64_t kStretch = 4096;
  const uint64_t* map = gOutgoingByteMap;
  while (b - a >= kLanes * 256) {
    const int64_t len = b - a >= kLanes * kStretch ? kStretch : (b - a) / kLanes;
    uint64_t f[kLanes];
    int64_t hit[kLanes];
    const unsigned char* p[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      p[j] = buf + a + j * len;
      f[j] = ComputeInitialFP(p[j] - RABIN_WINDOW);
      hit[j] = -1;
    }
    bool any = false;
    for (int64_t i = 0; i < len; ++i) {
      for (int j = 0; j < kLanes; ++j) {
        const unsigned char* q = p[j] + i;
        f[j] = ((((f[j] * RABIN_BASE) & RABIN_MOD_MASK) + q[0]) & RABIN_MOD_MASK) - map[q[-kWindow]];
      }
      uint64_t z = 0;
      for (int j = 0; j < kLanes; ++j) z |= static_cast<uint64_t>((f[j] & mask) == 0) << j;
      if (__builtin_expect(z != 0, 0)) {
        for (int j = 0; j < kLanes; ++j) {
          if ((z >> j) & 1 && hit[j] < 0) hit[j] = a + j * len + i;
        }
        any = true;
        // Stretch 0 found its first match: nothing later can come first.
        if (hit[0] >= 0) break;
      }
    }
    if (any) {
      for (int j = 0; j < kLanes; ++j) {
        if (hit[j] >= 0) return hit[j];
      }
    }
    a += kLanes * len;
  }
  return a < b ? searchSerial(buf, a, b, mask) : -1;
}

}  // namespace

uint64_t ComputeInitialFP(const unsigned char* window) {
  uint64_t h = 0;
  for (uint32_t k = 0; k < RABIN_WINDOW; ++k) h = (((h * RABIN_BASE) & RABIN_MOD_MASK) + window[k]) & RABIN_MOD_MASK;
  return h;
}

uint64_t ComputeNextFP(uint64_t fp, unsigned char outgoingByte, unsigned char incomingByte) {
  ensureMap();
  return roll(fp, outgoingByte, incomingByte);
}

void RabinInit(uint64_t mask, uint32_t minChunkSize, uint32_t maxChunkSize) {
  ensureMap();
  std::lock_guard<std::mutex> g(gTierMutex);
  gTiers.tier[0] = {mask, minChunkSize, maxChunkSize};
  gTiers.tier2FileSizeMB = 999999999u;
  gTiers.tier3FileSizeMB = 999999999u;
}

void RabinSetTiers(uint32_t tier2FileSizeMB, uint64_t maskT2, uint32_t minT2, uint32_t maxT2,
                   uint32_t tier3FileSizeMB, uint64_t maskT3, uint32_t minT3, uint32_t maxT3) {
  {
    std::lock_guard<std::mutex> g(gTierMutex);
    gTiers.tier2FileSizeMB = tier2FileSizeMB;
    gTiers.tier[1] = {maskT2, minT2, maxT2};
    gTiers.tier3FileSizeMB = tier3FileSizeMB;
    gTiers.tier[2] = {maskT3, minT3, maxT3};
  }
  TRACE_VA(TR_FPDETAIL1, trSrcFile, __LINE__,
           "Tier 2 file size set at %uMB, avgChunkSize: %u, minChunkSize: %u, maxChunkSize: %u\n", tier2FileSizeMB,
           static_cast<unsigned>(maskT2 + 1), minT2, maxT2);
  TRACE_VA(TR_FPDETAIL1, trSrcFile, __LINE__,
           "Tier 3 file size set at %uMB, avgChunkSize: %u, minChunkSize: %u, maxChunkSize: %u\n", tier3FileSizeMB,
           static_cast<unsigned>(maskT3 + 1), minT3, maxT3);
}

void RabinReset(_FingerPrintCtlDesc* ctl) {
  ensureMap();
  std::memcpy(ctl->eyeCatcher, kEyeCatcher, sizeof kEyeCatcher);
  ctl->restart = 1;
  ctl->fingerprint = 0;
  ctl->residualCount = 0;
  ctl->windowSize = 0;
  std::memset(ctl->window, 0, sizeof ctl->window);
}

int RabinSetMask(_FingerPrintCtlDesc* ctl, uint64_t fileSize) {
  if (!valid(ctl)) {
    TRACE_VA(TR_FPDETAIL1, trSrcFile, __LINE__, "Control block at %p not initialized\n", static_cast<void*>(ctl));
    return 2;
  }
  TierTable t;
  {
    std::lock_guard<std::mutex> g(gTierMutex);
    t = gTiers;
  }
  int tier = 0;
  if (fileSize >= (static_cast<uint64_t>(t.tier2FileSizeMB) << 20)) tier = 1;
  if (fileSize >= (static_cast<uint64_t>(t.tier3FileSizeMB) << 20)) tier = 2;
  ctl->mask = t.tier[tier].mask;
  ctl->minChunkSize = t.tier[tier].minChunk;
  ctl->maxChunkSize = t.tier[tier].maxChunk;
  TRACE_VA(TR_FPDETAIL1, trSrcFile, __LINE__, "Using Tier %d for file of size %llu\n", tier + 1,
           static_cast<unsigned long long>(fileSize));
  return 0;
}

int RabinLocateFPSerial(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t numBytes, int32_t* found,
                        uint32_t* offset) {
  *found = 0;
  *offset = 0;
  if (!valid(ctl)) return 2;
  ensureMap();
  const int32_t n = numBytes < 0 || buffer == nullptr ? 0 : numBytes;
  unsigned char prev[RABIN_WINDOW];
  const int32_t start = startWindow(ctl, buffer, n, prev);
  if (start < 0) return 1;
  for (int32_t p = start; p < n; ++p) {
    if (step(ctl, buffer, p, prev)) {
      *found = 1;
      *offset = static_cast<uint32_t>(p + 1);
      break;
    }
  }
  ctl->residualCount = 0;
  if (!*found) saveWindow(ctl, buffer, n, prev);
  return 0;
}

int RabinLocateFP(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t numBytes, int32_t* found,
                  uint32_t* offset) {
  *found = 0;
  *offset = 0;
  if (!valid(ctl)) return 2;
  ensureMap();
  if (instrObj.isOn()) {
    instrObj.beginCategory(instrDedupFingerprint);
    instrObj.beginCategory(instrAPIDedupFingerprint);
  }
  const int32_t n = numBytes < 0 || buffer == nullptr ? 0 : numBytes;
  TRACE_VA(TR_FPDETAIL1, trSrcFile, __LINE__, "RabinLocateFP: entry, numBytes %d, restart %d, windowSize %u\n", n,
           ctl->restart, ctl->windowSize);
  unsigned char prev[RABIN_WINDOW];
  int rc = 0;
  int32_t p = startWindow(ctl, buffer, n, prev);
  if (p < 0) {
    rc = 1;
  } else {
    // Positions whose outgoing byte came with earlier calls: one by one.
    for (; p < n && p < static_cast<int32_t>(RABIN_WINDOW) && !*found; ++p) {
      if (step(ctl, buffer, p, prev)) {
        *found = 1;
        *offset = static_cast<uint32_t>(p + 1);
      }
    }
    if (!*found && p < n) {
      const int64_t p0 = p;
      const uint64_t c0 = ctl->windowSize;
      // The first position a mask boundary may fall on, and the forced boundary.
      const uint64_t minC = static_cast<uint64_t>(ctl->minChunkSize) + 1;
      const int64_t e = p0 + static_cast<int64_t>(c0 >= minC ? 0 : minC - c0);
      int64_t f = INT64_MAX;
      if (ctl->maxChunkSize >= 1 && static_cast<uint64_t>(ctl->maxChunkSize) - 1 >= c0)
        f = p0 + static_cast<int64_t>(static_cast<uint64_t>(ctl->maxChunkSize) - 1 - c0);
      const int64_t stop = f < n ? f + 1 : n;
      const int64_t a = e < stop ? e : stop;
      int64_t at = a < stop ? searchLanes(buffer, a, stop, ctl->mask) : -1;
      if (at < 0 && f < n) at = f;
      const int64_t last = at >= 0 ? at : n - 1;
      ctl->windowSize = static_cast<uint32_t>(c0 + static_cast<uint64_t>(last - p0 + 1));
      ctl->fingerprint = fingerprintAt(buffer, last);
      if (at >= 0) {
        *found = 1;
        *offset = static_cast<uint32_t>(at + 1);
      }
    }
    ctl->residualCount = 0;
    if (!*found) saveWindow(ctl, buffer, n, prev);
    if (*found) TRACE_VA(TR_FPDETAIL1, trSrcFile, __LINE__, "RabinLocateFP: boundary at buffer offset %u\n", *offset);
  }
  TRACE_VA(TR_FPDETAIL1, trSrcFile, __LINE__, "Exiting, rc: %d, found: %s, buffer offset: %u\n", rc,
           *found ? "True" : "False", *offset);
  if (instrObj.isOn()) {
    instrObj.endCategory(instrAPIDedupFingerprint);
    instrObj.endCategory(instrDedupFingerprint);
  }
  return rc;
}
