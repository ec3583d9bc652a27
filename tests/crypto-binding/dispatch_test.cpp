// The crypto API over fresh copies of the library (each copy has process-wide state of its
// own): loading from either build or both, the FIPS preference, attachment and its fall-back,
// process-wide values and the environment, forwarding, the own location and the exit handler.
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "crxlayout.h"
#include "crxs_util.h"
#include "crypto-binding/crxs.h"

namespace {

using crxlayout::Build;
using crxlayout::Builds;
using crxstest::ScopedEnv;

// The entries of one laid-out copy.
struct Api {
  // Owns the copy that the function pointers below lead into. The copy stays mapped after the
  // folder is removed.
  crxlayout::Layout lay;
  decltype(&CRX_Init) init = nullptr;
  decltype(&CRX_Attach) attach = nullptr;
  decltype(&CRX_SetValue) setValue = nullptr;
  decltype(&CRX_GetValue) getValue = nullptr;
  decltype(&CRX_GetStatus) getStatus = nullptr;
  decltype(&CRX_Cleanup) cleanup = nullptr;

  explicit Api(Builds b = {}) : lay(b) {
    // The first lookup loads the copy. An entry that is missing leaves its pointer null without a
    // failure for that name, unlike fn(), which reports it.
    init = lay.sym<decltype(&CRX_Init)>("CRX_Init");
    attach = lay.sym<decltype(&CRX_Attach)>("CRX_Attach");
    setValue = lay.sym<decltype(&CRX_SetValue)>("CRX_SetValue");
    getValue = lay.sym<decltype(&CRX_GetValue)>("CRX_GetValue");
    getStatus = lay.sym<decltype(&CRX_GetStatus)>("CRX_GetStatus");
    cleanup = lay.sym<decltype(&CRX_Cleanup)>("CRX_Cleanup");
  }
  template <class F>
  F fn(const char* name) {
    F f = lay.sym<F>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // A context's value as text ("" on failure).
  std::string value(crxContext ctx, int id) {
    char buf[512] = {};
    CRX_STATUS_t st;
    if (getValue(ctx, &st, id, buf, sizeof buf) != 0) return "";
    return buf;
  }
  std::string version(crxContext ctx) { return value(ctx, CRX_VERSION); }
};
// Takes the type from the header's declaration and the lookup string from the same name, so the
// two cannot drift apart: CRXT_FN(a, CRX_RAND_bytes) becomes
// (a).fn<decltype(&CRX_RAND_bytes)>("CRX_RAND_bytes").
#define CRXT_FN(api, name) (api).fn<decltype(&name)>(#name)

CRX_STATUS_t freshStatus() {
  CRX_STATUS_t st;
  // The non-zero fill shows whether a call wrote the status: a majRC left alone would not compare
  // equal to 0.
  std::memset(&st, 0x5a, sizeof st);
  return st;
}

TEST(CrxsDispatch, BothBuildsLoadAndCallsGoToTheNewBuild) {
  Api a;
  CRX_STATUS_t st = freshStatus();
  crxContext ctx = a.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr) << st.desc;
  EXPECT_EQ(st.majRC, 0) << st.desc;
  // The context answers value queries before attach, and already from the new build; the same
  // check after attach shows that the choice held.
  EXPECT_EQ(a.version(ctx), CRXLIB_NEW_VERSION);
  EXPECT_EQ(a.value(ctx, CRX_INSTALL_PATH), a.lay.libDir + "/N");
  EXPECT_EQ(a.attach(ctx, &st), 0) << st.desc;
  EXPECT_EQ(a.version(ctx), CRXLIB_NEW_VERSION);
  unsigned char buf[32] = {};
  EXPECT_EQ(CRXT_FN(a, CRX_RAND_bytes)(ctx, buf, sizeof buf), 1);
  // Success values differ by entry: attach and setValue give 0, while cleanup and the forwarded
  // CRX_RAND_bytes give 1.
  EXPECT_EQ(a.cleanup(ctx, &st), 1);
  EXPECT_STREQ(st.desc, "OK");
}

TEST(CrxsDispatch, NullStatusLoadsNothing) {
  Api a;
  // init needs a status to report into and gives no context without one, even though both builds
  // are in place.
  EXPECT_EQ(a.init(nullptr, nullptr), nullptr);
  EXPECT_EQ(a.attach(nullptr, nullptr), -2);
}

TEST(CrxsDispatch, ClassicBuildAloneWhenTheNewOneIsMissing) {
  Api a({Build::None, Build::Regular});
  CRX_STATUS_t st = freshStatus();
  crxContext ctx = a.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr);
  // The caller's status is the classic build's outcome, not the new build's failure.
  EXPECT_EQ(st.majRC, 0) << st.desc;
  EXPECT_EQ(a.version(ctx), CRXLIB_CLASSIC_VERSION);
  // Setting FIPS-approved mode with the classic build alone reports the classic build's answer.
  EXPECT_EQ(a.setValue(ctx, &st, CRX_FIPS_APPROVED_MODE, "on"), 0) << st.desc;
  EXPECT_EQ(st.majRC, 0);
  EXPECT_EQ(a.attach(ctx, &st), 0) << st.desc;
  EXPECT_EQ(a.value(ctx, CRX_FIPS_APPROVED_MODE), "on");
  a.cleanup(ctx, &st);
  // A refusal of the classic build alone is its own, too.
  crxContext again = a.init(&st, nullptr);
  ASSERT_NE(again, nullptr);
  // The refusal shows in both places: setValue returns 2 and the status carries majRC 2 with a
  // non-zero minRC.
  EXPECT_EQ(a.setValue(again, &st, CRX_FIPS_APPROVED_MODE, "maybe"), 2);
  EXPECT_EQ(st.majRC, 2);
  EXPECT_NE(st.minRC, 0);
  a.cleanup(again, &st);
}

TEST(CrxsDispatch, NoBuildGivesNullAndTheNewBuildsFailure) {
  Api a({Build::None, Build::None});
  CRX_STATUS_t st = freshStatus();
  EXPECT_EQ(a.init(&st, nullptr), nullptr);
  EXPECT_EQ(st.majRC, 4);
  // For a build file that does not exist, minRC carries the system's errno value.
  EXPECT_EQ(st.minRC, ENOENT);
  EXPECT_NE(std::strstr(st.desc, "libcrxlib083.so"), nullptr) << st.desc;
}

TEST(CrxsDispatch, InstallDirectoryGivenByTheCaller) {
  Api a;
  // This layout holds the classic build alone while the Api's own holds both, so the classic
  // version below proves that the given folder was used.
  crxlayout::Layout other({Build::None, Build::Regular});
  CRX_STATUS_t st = freshStatus();
  crxContext ctx = a.init(&st, other.libDir.c_str());
  ASSERT_NE(ctx, nullptr) << st.desc;
  EXPECT_EQ(a.version(ctx), CRXLIB_CLASSIC_VERSION);
  EXPECT_EQ(a.value(ctx, CRX_INSTALL_PATH), other.libDir + "/C");
  a.cleanup(ctx, &st);
}

TEST(CrxsDispatch, FipsModeOnPrefersTheClassicBuild) {
  Api a;
  CRX_STATUS_t st = freshStatus();
  crxContext ctx = a.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr);
  // The new build refuses "on"; the classic build's answer replaces its status.
  EXPECT_EQ(a.setValue(ctx, &st, CRX_FIPS_APPROVED_MODE, "ON"), 0) << st.desc;
  EXPECT_EQ(st.majRC, 0);
  // setValue only records the preference; attach settles which build serves the context, so the
  // version is checked after it.
  EXPECT_EQ(a.attach(ctx, &st), 0) << st.desc;
  EXPECT_EQ(a.version(ctx), CRXLIB_CLASSIC_VERSION);
  EXPECT_EQ(st.modeFlags & CRX_MODE_FIPS, CRX_MODE_FIPS);
  // The one entry the classic build does not serve.
  EXPECT_EQ(CRXT_FN(a, CRX_AES_GCM_GenerateIV_NIST)(ctx, nullptr, nullptr, 0, nullptr, 0), -3);
  // HMAC through the classic build gives its results.
  HMAC_CTX* h = CRXT_FN(a, CRX_HMAC_CTX_new)(ctx);
  ASSERT_NE(h, nullptr);
  const EVP_MD* md = CRXT_FN(a, CRX_EVP_get_digestbyname)(ctx, "SHA256");
  EXPECT_EQ(CRXT_FN(a, CRX_HMAC_Init)(ctx, h, "key", 3, md), 1);
  EXPECT_EQ(CRXT_FN(a, CRX_HMAC_Update)(ctx, h, reinterpret_cast<const unsigned char*>("abc"), 3), 1);
  unsigned char mac[32];
  unsigned int macLen = 0;
  EXPECT_EQ(CRXT_FN(a, CRX_HMAC_Final)(ctx, h, mac, &macLen), 1);
  EXPECT_EQ(macLen, 32u);
  CRXT_FN(a, CRX_HMAC_CTX_free)(ctx, h);
  a.cleanup(ctx, &st);
}

TEST(CrxsDispatch, FipsModeOffKeepsTheNewBuild) {
  Api a;
  CRX_STATUS_t st = freshStatus();
  crxContext ctx = a.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr);
  // Sets the preference first, so that "Off" has something to withdraw. The last setting before
  // attach decides.
  a.setValue(ctx, &st, CRX_FIPS_APPROVED_MODE, "on");
  EXPECT_EQ(a.setValue(ctx, &st, CRX_FIPS_APPROVED_MODE, "Off"), 0) << st.desc;
  EXPECT_EQ(a.attach(ctx, &st), 0);
  EXPECT_EQ(a.version(ctx), CRXLIB_NEW_VERSION);
  a.cleanup(ctx, &st);
}

TEST(CrxsDispatch, IgnoreFipsDropsThePreference) {
  Api a;
  ScopedEnv env("CRX_IGNORE_FIPS", "y");
  CRX_STATUS_t st = freshStatus();
  crxContext ctx = a.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr);
  testing::internal::CaptureStderr();
  // Without the variable the new build's refusal of "on" would matter; here the call succeeds
  // without passing the setting on as a preference, and attach stays with the new build.
  EXPECT_EQ(a.setValue(ctx, &st, CRX_FIPS_APPROVED_MODE, "ON"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the preference is dropped silently";
  EXPECT_EQ(st.majRC, 0);
  EXPECT_STREQ(st.desc, "O.K.");
  EXPECT_EQ(a.attach(ctx, &st), 0);
  EXPECT_EQ(a.version(ctx), CRXLIB_NEW_VERSION);
  a.cleanup(ctx, &st);
}

TEST(CrxsDispatch, AttachFallsBackAndAFailedBuildStaysRefused) {
  Api a;
  CRX_STATUS_t st = freshStatus();
  crxContext ctx = a.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr);
  // Makes attach start with the classic build. Without it attach would settle on the new build and
  // the fault below would not be met.
  a.setValue(ctx, &st, CRX_FIPS_APPROVED_MODE, "on");
  {
    // The C: prefix limits the fault to the classic build, which leaves the new one to fall back
    // on. The variable is gone again at the end of the block.
    ScopedEnv fault("CRXLIB_FAULTS", "C:attach");
    EXPECT_EQ(a.attach(ctx, &st), 0) << st.desc;
  }
  EXPECT_EQ(a.version(ctx), CRXLIB_NEW_VERSION);
  a.cleanup(ctx, &st);
  // The classic build's attach failure blocks every later load of it, fault switch or not.
  crxContext again = a.init(&st, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(a.setValue(again, &st, CRX_FIPS_APPROVED_MODE, "on"), 2) << "only the new build, which refuses on";
  a.cleanup(again, &st);
}

TEST(CrxsDispatch, BothAttachesFailingLeaveAContextWithoutBuilds) {
  Api a;
  CRX_STATUS_t st = freshStatus();
  crxContext ctx = a.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr);
  {
    // Without a build prefix the fault hits both builds, so the fall-back fails as well.
    ScopedEnv fault("CRXLIB_FAULTS", "attach");
    EXPECT_EQ(a.attach(ctx, &st), 2);
  }
  // The second (classic) build's failure.
  EXPECT_EQ(st.majRC, 2);
  EXPECT_STREQ(st.desc, "Attach refused by the fault switch");
  // The entry returns an unsigned 64-bit value, so -3 arrives as 18446744073709551613. Integer
  // entries give plain -3 and pointer entries give null.
  EXPECT_EQ(CRXT_FN(a, CRX_ERR_get_error)(ctx), static_cast<uint64_t>(-3));
  EXPECT_EQ(CRXT_FN(a, CRX_RAND_bytes)(ctx, nullptr, 0), -3);
  EXPECT_EQ(CRXT_FN(a, CRX_EVP_MD_CTX_new)(ctx), nullptr);
  // A void entry has no way to report the missing build; it just has to return.
  CRXT_FN(a, CRX_ERR_clear_error)(ctx);
  EXPECT_EQ(a.getStatus(ctx, &st), -2);
  EXPECT_EQ(st.majRC, -2);
  EXPECT_EQ(st.minRC, 10);
  EXPECT_STREQ(st.desc, "CRX is not initialized");
  char buf[8];
  EXPECT_EQ(a.getValue(ctx, &st, CRX_VERSION, buf, sizeof buf), -2);
  // Refusals differ by entry on a context without builds: setValue gives 2, while getValue,
  // getStatus and attach give -2.
  EXPECT_EQ(a.setValue(ctx, &st, CRX_FIPS_APPROVED_MODE, "off"), 2);
  EXPECT_EQ(a.attach(ctx, &st), -2);
  EXPECT_EQ(a.cleanup(ctx, &st), 1) << "nothing left to release";
}

// Counting allocator for the process-wide callbacks.
int gAllocs = 0, gFrees = 0;
// The signature with a file name and a line matches OpenSSL's allocation hooks. The 0xab fill
// makes code that counts on zeroed memory misbehave visibly.
void* countingMalloc(size_t n, const char*, int) {
  ++gAllocs;
  void* p = std::malloc(n);
  if (p) std::memset(p, 0xab, n);
  return p;
}
void countingFree(void* p) {
  // Freeing null releases no block; counting it would upset the final comparison of gAllocs with
  // gFrees.
  if (p == nullptr) return;
  ++gFrees;
  std::free(p);
}

TEST(CrxsDispatch, ProcessWideValuesBeforeTheFirstLoad) {
  Api a;
  CRX_STATUS_t st = freshStatus();
  // A null context addresses the process-wide values. The allocator has to be set before init,
  // because blocks made during the load already come from it.
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_MALLOC, reinterpret_cast<const void*>(&countingMalloc)), 0) << st.desc;
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_FREE, reinterpret_cast<const void*>(&countingFree)), 0) << st.desc;
  // The callback can be set once per copy; even the same function again is refused.
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_MALLOC, reinterpret_cast<const void*>(&countingMalloc)), -2);
  EXPECT_EQ(st.majRC, 1);
  EXPECT_EQ(st.minRC, 12);
  EXPECT_STREQ(st.desc, "Malloc callback has already been set");

  struct MaskCase {
    const char* text;
    int result;
  };
  // The mask must be exactly 16 hexadecimal digits in either letter case: 17 digits and 3 digits
  // are both refused. The refused texts come last, so the value read back after the load also
  // shows that they did not replace the accepted one.
  for (const MaskCase& c : {MaskCase{"ffdfffffffffffff", 0}, MaskCase{"FFDFFFFFFFFFFFFF", 0},
                            MaskCase{"FFDFFFFFFFFFFFFF0", 1}, MaskCase{"fff", 1}}) {
    EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_CAP_MASK, c.text), c.result) << c.text;
    if (c.result == 1) {
      EXPECT_EQ(st.minRC, 9) << c.text;
      EXPECT_STREQ(st.desc, "Improperly formatted in input, expected 16 hexadecimal digits");
    }
  }
  EXPECT_EQ(a.setValue(nullptr, &st, 99, "x"), -2);
  EXPECT_STREQ(st.desc, "Attempted to set a runtime value when not initialized");
  // Numeric values are passed by address as 32-bit integers, whereas the mask and the generator
  // name are passed as text.
  const int32_t late = 1, reseed = 100, tuner = 9;
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_RESEED_LATE, &late), 0);
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_PRNG, "HMAC-SHA256"), 0);
  // The tuning value exists in the new build only.
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_RNG_TUNER, &tuner), -2);
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_RESEED, nullptr), -2) << "a null value is refused, not read";

  const int allocsBefore = gAllocs;
  crxContext ctx = a.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr) << st.desc;
  EXPECT_GT(gAllocs, allocsBefore) << "the binding's blocks come from the callback";
  // The mask was last accepted in capitals and is read back in lower case.
  EXPECT_EQ(a.value(ctx, CRX_VALUE_CAP_MASK), "ffdfffffffffffff");
  EXPECT_EQ(a.value(ctx, CRX_VALUE_PRNG), "HMAC-SHA256");
  EXPECT_EQ(a.value(ctx, CRX_VALUE_RNG_TUNER), "9");
  EXPECT_EQ(a.value(ctx, CRX_VALUE_RESEED_LATE), "0") << "value 12 stays with the loader";
  // After the load the generator name is fixed, but the reseed value may still change: 100 is
  // accepted a few lines below.
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_PRNG, "SHA256"), -2);
  EXPECT_EQ(st.minRC, 14);
  EXPECT_STREQ(st.desc, "Attempted to set an initialization value when running");
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_RESEED, &reseed), 0) << st.desc;
  EXPECT_EQ(a.value(ctx, CRX_VALUE_RESEED), "100");
  // A value the running library refuses is reported like any other late setting.
  const int32_t negative = -5;
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_RESEED, &negative), -2);
  EXPECT_EQ(st.majRC, 2);
  EXPECT_EQ(st.minRC, 14);
  EXPECT_STREQ(st.desc, "Attempted to set an initialization value when running");
  // The refused -5 leaves the earlier 100 in force.
  EXPECT_EQ(a.value(ctx, CRX_VALUE_RESEED), "100");
  EXPECT_EQ(a.cleanup(ctx, &st), 1);
  // Compares totals for the whole test, so it has to follow the cleanup of the last context.
  EXPECT_EQ(gAllocs, gFrees) << "every block made through the callback is released through it";
}

TEST(CrxsDispatch, EnvironmentAtTheFirstLoad) {
  Api a;
  // The copy is already mapped when these variables are set; they still count because they are
  // read at the first init, not when the library is opened.
  ScopedEnv mask("CRX_CAP_MASK", "00000000000000ff");
  ScopedEnv trng("CRX_TRNG", "alt3");
  ScopedEnv inst("CRX_RNG_INSTANCES", "7");
  ScopedEnv tuner("CRX_RNG_TUNER", "5");
  CRX_STATUS_t st = freshStatus();
  EXPECT_EQ(a.setValue(nullptr, &st, CRX_VALUE_CAP_MASK, "ffffffffffff0000"), 0);
  crxContext n = a.init(&st, nullptr);
  ASSERT_NE(n, nullptr) << st.desc;
  EXPECT_EQ(a.value(n, CRX_VALUE_CAP_MASK), "00000000000000ff") << "the variable replaces identifier 14";
  EXPECT_EQ(a.value(n, CRX_VALUE_TRNG), "TRNG_ALT3");
  EXPECT_EQ(a.value(n, CRX_VALUE_RNG_INSTANCES), "7");
  EXPECT_EQ(a.value(n, CRX_VALUE_RNG_TUNER), "5");
  // A second context on the same copy can use the classic build while the first keeps the new one,
  // which lets both be compared under one environment.
  crxContext c = a.init(&st, nullptr);
  a.setValue(c, &st, CRX_FIPS_APPROVED_MODE, "on");
  ASSERT_EQ(a.attach(c, &st), 0);
  EXPECT_EQ(a.version(c), CRXLIB_CLASSIC_VERSION);
  EXPECT_EQ(a.value(c, CRX_VALUE_TRNG), "TRNG") << "the classic build has no ALT3 source";
  EXPECT_EQ(a.value(c, CRX_VALUE_RNG_INSTANCES), "7");
  a.cleanup(n, &st);
  a.cleanup(c, &st);
}

TEST(CrxsDispatch, AnUnparsableMaskVariableIsIgnored) {
  Api a;
  ScopedEnv mask("CRX_CAP_MASK", "xyz");
  ScopedEnv trng("CRX_TRNG", "fast");
  CRX_STATUS_t st = freshStatus();
  crxContext ctx = a.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr);
  // A mask that cannot be parsed leaves all 64 bits set, and an unknown source name leaves the
  // default TRNG; neither stops the load.
  EXPECT_EQ(a.value(ctx, CRX_VALUE_CAP_MASK), "ffffffffffffffff");
  EXPECT_EQ(a.value(ctx, CRX_VALUE_TRNG), "TRNG");
  a.cleanup(ctx, &st);
}

TEST(CrxsDispatch, RefusedSettingFailsTheLoad) {
  // Stays set for both blocks, so the loads have an instance count to hand to the builds.
  ScopedEnv inst("CRX_RNG_INSTANCES", "3");
  {
    // With the new build alone there is nothing to fall back on, so its refused setting reaches
    // the caller as a null context.
    Api a({Build::Regular, Build::None});
    ScopedEnv fault("CRXLIB_FAULTS", "N:value=10");
    ScopedEnv trng("CRX_TRNG", "alt");
    CRX_STATUS_t st = freshStatus();
    EXPECT_EQ(a.init(&st, nullptr), nullptr);
    EXPECT_EQ(st.majRC, 1);
    EXPECT_EQ(st.minRC, 12);
    EXPECT_STREQ(st.desc, "Could not setup memory callbacks consistently");
  }
  {
    // The new build's answer for 15 is not looked at; the classic build's is.
    Api a;
    // No prefix, so both builds refuse value 15, yet they end differently: the new build loads and
    // the classic one does not.
    ScopedEnv fault("CRXLIB_FAULTS", "value=15");
    CRX_STATUS_t st = freshStatus();
    crxContext ctx = a.init(&st, nullptr);
    ASSERT_NE(ctx, nullptr) << st.desc;
    EXPECT_EQ(a.version(ctx), CRXLIB_NEW_VERSION);
    EXPECT_EQ(a.setValue(ctx, &st, CRX_FIPS_APPROVED_MODE, "on"), 2) << "the classic build did not load";
    a.cleanup(ctx, &st);
  }
}

TEST(CrxsDispatch, MissingEntryNamesItAndTheNextCandidateIsTried) {
  Api a({Build::Missing, Build::None});
  CRX_STATUS_t st = freshStatus();
  {
    // Without the search path no other copy can be found, so the failure of the incomplete build
    // is what init reports.
    ScopedEnv ld("LD_LIBRARY_PATH", nullptr);
    EXPECT_EQ(a.init(&st, nullptr), nullptr);
  }
  EXPECT_EQ(st.majRC, 2);
  EXPECT_EQ(st.minRC, 3);
  // The entry's name is joined in from a macro at compile time, and the closing blank is part of
  // the expected text.
  EXPECT_STREQ(st.desc, "Symbol not found in library(METAN_" CRXLIB_MISSING_ENTRY ") ");
  // A good copy along LD_LIBRARY_PATH is found after the bad one.
  crxlayout::Layout good({Build::Regular, Build::None});
  // A second copy starts without the state that the failed load left in the first.
  Api b({Build::Missing, Build::None});
  // The search path names the N folder itself, and CRX_INSTALL_PATH later reports that folder
  // instead of the copy's own.
  ScopedEnv ld("LD_LIBRARY_PATH", (good.libDir + "/N").c_str());
  crxContext ctx = b.init(&st, nullptr);
  ASSERT_NE(ctx, nullptr) << st.desc;
  EXPECT_EQ(st.majRC, 0);
  EXPECT_EQ(b.value(ctx, CRX_INSTALL_PATH), good.libDir + "/N");
  b.cleanup(ctx, &st);
}

TEST(CrxsDispatch, BuildsOthersMayChangeAreNotLoaded) {
  {
    Api a;
    // A world-writable folder is enough to rule out the new build, even though the library file in
    // it keeps mode 0755; init then goes on to the classic build.
    ASSERT_EQ(chmod((a.lay.libDir + "/N").c_str(), 0777), 0);
    CRX_STATUS_t st = freshStatus();
    crxContext ctx = a.init(&st, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(a.version(ctx), CRXLIB_CLASSIC_VERSION);
    a.cleanup(ctx, &st);
    chmod((a.lay.libDir + "/N").c_str(), 0755);
  }
  {
    // The classic build is left out so that the refusal is not hidden by a fall-back. This time
    // the folder keeps its mode and the file alone is writable by others.
    Api a({Build::Regular, Build::None});
    const std::string file = a.lay.libDir + "/N/crx/crxlib/libcrxlib083.so";
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    CRX_STATUS_t st = freshStatus();
    ScopedEnv ld("LD_LIBRARY_PATH", nullptr);
    EXPECT_EQ(a.init(&st, nullptr), nullptr);
    EXPECT_EQ(st.majRC, 2);
    EXPECT_EQ(std::string(st.desc), "Library file or folder may be changed by other users: " + file);
  }
}

TEST(CrxsDispatch, OwnLocation) {
  Api a;
  auto path = CRXT_FN(a, ntxcrxs_path);
  char buf[4096];
  std::memset(buf, 'x', sizeof buf);
  // Size 1 has room for the terminator alone: the result is 0 and the byte after it stays
  // untouched.
  EXPECT_EQ(path(buf, 1), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'x');
  EXPECT_EQ(path(nullptr, 10), -1);
  EXPECT_EQ(path(buf, -1), -1);
  buf[0] = 'x';
  EXPECT_EQ(path(buf, 0), 0);
  EXPECT_EQ(buf[0], 'x') << "no room even for the terminator: nothing written";
  char real[4096];
  // The entry reports the resolved path, so the expectation is resolved too; the temporary folder
  // may be reached through a symbolic link.
  ASSERT_NE(realpath(a.lay.libDir.c_str(), real), nullptr);
  EXPECT_EQ(path(buf, sizeof buf), static_cast<int>(std::strlen(real)));
  EXPECT_STREQ(buf, real);
  // The result counts the characters written, not the length needed: size 5 gives 4 characters and
  // a terminator, for example "/tmp".
  EXPECT_EQ(path(buf, 5), 4);
  EXPECT_EQ(std::string(buf), std::string(real).substr(0, 4));
}

// The exit handler closes the crypto library build unless CRX_NO_CLEANUP says otherwise.
TEST(CrxsDispatch, ExitHandlerAndNoCleanup) {
  // This process does not open the copy; the probe program loads it, so its exit handler runs at
  // the probe's own exit.
  crxlayout::Layout lay({Build::Regular, Build::None});
  struct Case {
    const char* value;
    bool closes;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"no", true}, Case{"0", true}, Case{"yes", false}, Case{"1", false}}) {
    std::vector<std::string> env;   // the probe is a build of this tree: no preload
    if (c.value) env.push_back(std::string("CRX_NO_CLEANUP=") + c.value);
    // The child also inherits this process's variables, so a value set outside the test would
    // spoil the unset case.
    crxstest::ScopedEnv unset("CRX_NO_CLEANUP", nullptr);
    const crxstest::Run r = crxstest::run({CRXS_EXITPROBE, lay.module}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t exitAt = r.out.find("exit\n");
    ASSERT_NE(exitAt, std::string::npos) << r.out;
    // The search starts at the exit marker, so a dlclose printed before it is not taken for the
    // exit handler's work.
    const bool closed = r.out.find("dlclose libcrxlib083.so", exitAt) != std::string::npos;
    EXPECT_EQ(closed, c.closes) << (c.value ? c.value : "(unset)") << "\n" << r.out;
  }
}

}  // namespace
