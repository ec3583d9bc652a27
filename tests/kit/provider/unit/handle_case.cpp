// The crypto library handle in processes of their own (its attachments, counters and
// random schedule are process-wide): holders of one attachment, the random paths and
// the process-wide settings of an attachment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "crx_test_util.h"
#include "kit/provider/crxkryapi.h"
#include "kit/provider/crxkrydigest.h"
#include "kit/provider/crxkrynames.h"
#include "kit_trace.h"

namespace {

const unsigned kCrx = 0x1000;

// Each capture writes a trace file of its own.
using LayoutTrace = KitTraceCapture;

// Cleanup failures are reported by the library's fault switch, so every CRX_Cleanup
// leaves one exception record "CRX_Cleanup".
int cleanups(LayoutTrace& trace) { return trace.count(kCrx, 2, "CRX_Cleanup: error 2"); }

// Two holders of one attachment and a failed attach of the same mode between them:
// the first release leaves the library attached, the last ends it, once.
TEST(CrxUnit, ReleaseEndsTheLastHolder) {
  std::unique_ptr<CRXKRYAPI> a(new CRXKRYAPI(false, 0, 0, false));
  std::unique_ptr<CRXKRYAPI> b(new CRXKRYAPI(*a));
  EXPECT_EQ(CRXKRYAPIAttrs::liveAttachments(false), 1);
  setenv("CRXLIB_FAULTS", "init", 1);
  std::string message;
  EXPECT_EQ(crxCode([] { CRXKRYAPI failed(false, 0, 0, false); }, &message), 571015);
  EXPECT_EQ(message.rfind("CRX_Init: error 2", 0), 0u) << message;
  setenv("CRXLIB_FAULTS", "cleanup", 1);
  {
    LayoutTrace trace;
    a.reset();
    EXPECT_EQ(cleanups(trace), 0);
  }
  EXPECT_EQ(CRXKRYAPIAttrs::liveAttachments(false), 1);
  // The other holder still works.
  std::unique_ptr<CRXKRYDigestAlgorithm> sha(new CRXKRYDigestAlgorithm(*b, CRXKRY_SHA256));
  EXPECT_EQ(crxHex(sha->digestData(crxView("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  {
    LayoutTrace trace;
    b.reset();
    EXPECT_EQ(cleanups(trace), 0);  // the digest object holds a copy
  }
  {
    LayoutTrace trace;
    sha.reset();
    EXPECT_EQ(cleanups(trace), 1);
  }
  EXPECT_EQ(CRXKRYAPIAttrs::liveAttachments(false), 0);
  unsetenv("CRXLIB_FAULTS");
}

// Assigning a handle to itself changes nothing; assigning another releases the own.
TEST(CrxUnit, SelfAssignment) {
  setenv("CRXLIB_FAULTS", "cleanup", 1);
  LayoutTrace trace;
  {
    CRXKRYAPI a(false, 0, 0, false);
    CRXKRYAPI& same = a;
    a = same;
    EXPECT_EQ(CRXKRYAPIAttrs::liveAttachments(false), 1);
    CRXKRYAPI b(true, 0, 0, false);
    CRXKRYAPI c(b);
    c = a;  // b still holds the FIPS attachment
    EXPECT_EQ(CRXKRYAPIAttrs::liveAttachments(true), 1);
    b = a;  // the FIPS attachment's last holder
    EXPECT_EQ(CRXKRYAPIAttrs::liveAttachments(true), 0);
  }
  EXPECT_EQ(CRXKRYAPIAttrs::liveAttachments(false), 0);
  EXPECT_EQ(cleanups(trace), 2);
  unsetenv("CRXLIB_FAULTS");
}

// The classic path reseeds at its first call (also for no bytes), records 300 calls
// and reseeds at the call after them.
TEST(CrxUnit, ClassicRandomPath) {
  CRXKRYAPI api(false, -1, 0, false);
  CRXKRYAPILocks* locks = crxkryLocks();
  ASSERT_TRUE(locks);
  EXPECT_EQ(locks->lastSeedTime, 0);
  EXPECT_EQ(api.generateRandomData(0).getLength(), 0u);
  EXPECT_NE(locks->lastSeedTime, 0);
  EXPECT_EQ(locks->callCounter, 0);
  for (int i = 0; i < CRXKRYAPI::kReseedCalls; ++i) {
    const NTXBuffer r = api.generateRandomData(16);
    ASSERT_EQ(r.getLength(), 16u);
    EXPECT_TRUE(r.isSensitiveData());
  }
  EXPECT_EQ(locks->callCounter, CRXKRYAPI::kReseedCalls);
  EXPECT_NE(crxkrySeedHistory[CRXKRYAPI::kReseedCalls - 1], 0);
  api.generateRandomData(1);
  EXPECT_EQ(locks->callCounter, 0);
  // Explicit seeding resets the schedule too.
  api.generateRandomData(1);
  EXPECT_EQ(locks->callCounter, 1);
  api.seedRandomNumberGenerator(crxView("more seed"));
  EXPECT_EQ(locks->callCounter, 0);
  EXPECT_NE(crxHex(api.generateRandomData(32)), crxHex(api.generateRandomData(32)));
}

// Selection 0 draws from a generator context; selection 5 has none and takes the
// classic calls.
TEST(CrxUnit, GeneratorRandomPath) {
  {
    LayoutTrace trace;
    CRXKRYAPI api(true, 0, 0, false);
    const NTXBuffer a = api.generateRandomData(32), b = api.generateRandomData(32);
    EXPECT_EQ(a.getLength(), 32u);
    EXPECT_NE(crxHex(a), crxHex(b));
    EXPECT_EQ(api.generateRandomData(0).getLength(), 0u);
    EXPECT_EQ(trace.count(kCrx, 1, "Using CRX_RNG_Generate"), 3);
    EXPECT_EQ(crxkryLocks()->lastSeedTime, 0);
  }
  CRXKRYAPI other(false, 5, 0, false);
  EXPECT_EQ(other.generateRandomData(8).getLength(), 8u);
  EXPECT_NE(crxkryLocks()->lastSeedTime, 0);
}

// The process-wide settings an attachment makes before the library starts: the
// alternate generators and the processor mask reach the library and its record.
TEST(CrxUnit, SettingsReachTheLibrary) {
  LayoutTrace trace;
  CRXKRYAPI api(false, 1, 1, true);
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_EQ(KitTraceCapture::count(r, kCrx, 1, "PRNG used:           HMAC-SHA256\nTRNG used:           TRNG_ALT\n"
                                               "CPU mask:            ffdfffffffffffff"),
            1);
  EXPECT_EQ(KitTraceCapture::count(r, kCrx, 1, "We have disabled the AES-NI CPU Feature  CRX_OK"), 1);
  EXPECT_EQ(api.generateRandomData(16).getLength(), 16u);
  // Later attachments cannot change them any more: the failure is only traced.
  LayoutTrace again;
  CRXKRYAPI second(true, 2, 0, false);
  EXPECT_EQ(again.count(kCrx, 1, "Failed to set alternate PRNG to AES-256-ECB:  "), 1);
}

}  // namespace
