// Library contexts: lib_init and its check values, values, statuses, attach, clean-up,
// MemCheck, fault switches, and every kind of bad input from a caller.
#include "crxlib_util.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

#include <gtest/gtest.h>

using namespace crxtest;

namespace {

Build& buildOf(const Which& w) { return w.isNew ? newBuild() : classicBuild(); }
std::string pathOf(const Which& w) { return w.isNew ? newPath() : classicPath(); }
std::string prefixOf(const Which& w) { return w.isNew ? CRXLIB_NEW_PREFIX : CRXLIB_CLASSIC_PREFIX; }

class Ctx : public ::testing::TestWithParam<Which> {
 protected:
  void SetUp() override {
    b_ = &buildOf(GetParam());
    ctx_ = initContext(*b_, &st_);
    ASSERT_NE(ctx_, nullptr) << st_.desc;
  }
  void TearDown() override {
    if (ctx_ != nullptr) b_->e_lib_cleanup(ctx_, &st_);
  }
  Build& b() { return *b_; }
  std::string value(int id, CRX_STATUS_t* st) {
    char buf[1100];
    if (b().e_GetValue(ctx_, st, id, buf, sizeof buf) != 0) return "<" + std::to_string(st->minRC) + ">";
    return buf;
  }

  Build* b_ = nullptr;
  void* ctx_ = nullptr;
  CRX_STATUS_t st_;
};

// Environment changes undone at the end of a test.
class EnvSet {
 public:
  EnvSet(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~EnvSet() { unsetenv(name_); }

 private:
  const char* name_;
};

std::string text(size_t n, char c = 'a') { return std::string(n, c); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Builds, Ctx, ::testing::ValuesIn(kBoth),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Ctx, LibInitAcceptsOnlyItsOwnCheckValues) {
  const bool isNew = GetParam().isNew;
  const std::string own1 = check1(b()), own2 = check2(b());
  const std::string other1 = isNew ? CRXLIB_CLASSIC_CHECK1 : CRXLIB_NEW_CHECK1;
  const std::string other2 = isNew ? CRXLIB_CLASSIC_CHECK2 : CRXLIB_NEW_CHECK2;
  std::string upper = own1;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    const char* c1;
    const char* c2;
    int minor;   // -1: accepted
  };
  const std::string short1 = own1.substr(0, 511), long1 = own1 + "0";
  const Case cases[] = {
      {"own pair", own1.c_str(), own2.c_str(), -1},
      {"the other build's pair", other1.c_str(), other2.c_str(), CRX_LIBRARY_VERIFICATION_FAILED},
      {"own pair swapped", own2.c_str(), own1.c_str(), CRX_LIBRARY_VERIFICATION_FAILED},
      {"second value foreign", own1.c_str(), other2.c_str(), CRX_LIBRARY_VERIFICATION_FAILED},
      {"511 digits", short1.c_str(), own2.c_str(), CRX_LIBRARY_VERIFICATION_FAILED},
      {"513 digits", long1.c_str(), own2.c_str(), CRX_LIBRARY_VERIFICATION_FAILED},
      {"upper case", upper.c_str(), own2.c_str(), CRX_LIBRARY_VERIFICATION_FAILED},
      {"empty", "", own2.c_str(), CRX_LIBRARY_VERIFICATION_FAILED},
      {"first missing", nullptr, own2.c_str(), CRX_NULL_PARAMETER},
      {"second missing", own1.c_str(), nullptr, CRX_NULL_PARAMETER},
  };
  for (const auto& c : cases) {
    CRX_STATUS_t st;
    std::memset(&st, 0x55, sizeof st);
    void* ctx = b().e_lib_init(nullptr, &st, nullptr, c.c1, c.c2);
    EXPECT_NE(std::memchr(st.desc, 0, sizeof st.desc), nullptr) << c.name;
    if (c.minor < 0) {
      ASSERT_NE(ctx, nullptr) << c.name << ": " << st.desc;
      EXPECT_EQ(st.majRC, CRX_OK) << c.name;
      EXPECT_STREQ(st.desc, "OK");
      EXPECT_EQ(b().e_lib_cleanup(ctx, &st), 0);
    } else {
      EXPECT_EQ(ctx, nullptr) << c.name;
      EXPECT_EQ(st.majRC, CRX_ERROR) << c.name;
      EXPECT_EQ(st.minRC, c.minor) << c.name;
    }
  }
  EXPECT_EQ(b().e_lib_init(nullptr, nullptr, nullptr, own1.c_str(), own2.c_str()), nullptr)
      << "no status, no context";
  CRX_STATUS_t st;
  const std::string dir(1024, 'd');
  EXPECT_EQ(b().e_lib_init(nullptr, &st, dir.c_str(), own1.c_str(), own2.c_str()), nullptr);
  EXPECT_EQ(st.minRC, CRX_INVALID_PARAMETER);
  EXPECT_STREQ(st.desc, "Parameter is too large");
}

TEST_P(Ctx, EveryLibInitGivesANewContextAndManyLiveAtOnce) {
  std::vector<void*> all{ctx_};
  for (int i = 0; i < 300; ++i) {
    CRX_STATUS_t st;
    void* c = initContext(b(), &st);
    ASSERT_NE(c, nullptr) << st.desc;
    all.push_back(c);
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end()) << "handles are distinct";
  for (void* c : all) {
    if (c == ctx_) continue;
    char buf[8];
    EXPECT_EQ(b().e_GetValue(c, &st_, CRX_FIPS_APPROVED_MODE, buf, sizeof buf), 0);
    EXPECT_EQ(b().e_lib_cleanup(c, &st_), 0);
  }
}

TEST_P(Ctx, InstallPathIsTheDirectoryOfTheFirstCall) {
  Build f;
  ASSERT_TRUE(openFresh(f, pathOf(GetParam()), prefixOf(GetParam())));
  CRX_STATUS_t st;
  void* a = initContext(f, &st, "/first/dir");
  void* later = initContext(f, &st, nullptr);
  void* other = initContext(f, &st, "/second/dir");
  ASSERT_TRUE(a && later && other);
  for (void* c : {a, later, other}) {
    char buf[64];
    ASSERT_EQ(f.e_GetValue(c, &st, CRX_INSTALL_PATH, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/first/dir");
    f.e_lib_cleanup(c, &st);
  }
  // Without a directory the library names the folder it was found in.
  TempDir home;
  Build g;
  ASSERT_TRUE(openFresh(g, pathOf(GetParam()), prefixOf(GetParam()), home.path()));
  void* c = initContext(g, &st, nullptr);
  ASSERT_NE(c, nullptr);
  char buf[1100];
  ASSERT_EQ(g.e_GetValue(c, &st, CRX_INSTALL_PATH, buf, sizeof buf), 0);
  char* real = realpath(home.path().c_str(), nullptr);
  EXPECT_STREQ(buf, real);
  std::free(real);
  g.e_lib_cleanup(c, &st);
}

TEST_P(Ctx, ValuesReadBackAsText) {
  const bool isNew = GetParam().isNew;
  struct Case {
    int id;
    std::string want;   // "<minor>" for a refused read
  };
  const Case cases[] = {
      {CRX_FIPS_APPROVED_MODE, "off"},
      {CRX_VERSION, isNew ? CRXLIB_NEW_VERSION : CRXLIB_CLASSIC_VERSION},
      {CRX_VALUE_PRNG, "AES-256-ECB"},
      {CRX_VALUE_TRNG, "TRNG"},
      {CRX_VALUE_RESEED, "0"},
      {CRX_VALUE_RESEED_LATE, "0"},
      {CRX_VALUE_ATTACH_TEST, "0"},
      {CRX_VALUE_CAP_MASK, "ffffffffffffffff"},
      {CRX_VALUE_RNG_INSTANCES, "0"},
      {CRX_VALUE_RNG_TUNER, isNew ? "0" : "<1>"},
      {CRX_VALUE_MALLOC, "<1>"},
      {CRX_VALUE_REALLOC, "<1>"},
      {CRX_VALUE_FREE, "<1>"},
      {6, "<1>"},
      {17, "<1>"},
      {-1, "<1>"},
      {INT_MAX, "<1>"},
  };
  Build f;   // fresh, so no other test's process-wide values show
  ASSERT_TRUE(openFresh(f, pathOf(GetParam()), prefixOf(GetParam())));
  CRX_STATUS_t st;
  void* c = initContext(f, &st);
  ASSERT_NE(c, nullptr);
  for (const auto& k : cases) {
    char buf[1100];
    std::string got = f.e_GetValue(c, &st, k.id, buf, sizeof buf) == 0 ? buf : "<" + std::to_string(st.minRC) + ">";
    EXPECT_EQ(got, k.want) << "value " << k.id << ": " << st.desc;
  }
  f.e_lib_cleanup(c, &st);
}

TEST_P(Ctx, GetValueNeverWritesPastItsSize) {
  const std::string version = GetParam().isNew ? CRXLIB_NEW_VERSION : CRXLIB_CLASSIC_VERSION;
  const int fits = static_cast<int>(version.size()) + 1;
  struct Case {
    int size;
    bool ok;
    int minor;
  } cases[] = {{fits, true, 0}, {fits + 10, true, 0}, {fits - 1, false, CRX_VALUE_TRUNCATED},
               {1, false, CRX_VALUE_TRUNCATED}, {0, false, CRX_INVALID_PARAMETER},
               {-5, false, CRX_INVALID_PARAMETER}};
  for (const auto& c : cases) {
    unsigned char buf[400];
    std::memset(buf, 0xAA, sizeof buf);
    CRX_STATUS_t st;
    const int r = b().e_GetValue(ctx_, &st, CRX_VERSION, reinterpret_cast<char*>(buf), c.size);
    EXPECT_EQ(r, c.ok ? 0 : 2) << c.size;
    EXPECT_EQ(st.minRC, c.minor) << c.size;
    const int limit = c.size > 0 ? c.size : 0;
    for (int i = limit; i < static_cast<int>(sizeof buf); ++i) ASSERT_EQ(buf[i], 0xAA) << "byte " << i << " size " << c.size;
    if (c.ok) {
      EXPECT_EQ(version, reinterpret_cast<char*>(buf));
    } else if (c.size > 0) {
      EXPECT_EQ(buf[0], 0) << "a refused value leaves an empty text";
    }
  }
  CRX_STATUS_t st;
  EXPECT_EQ(b().e_GetValue(ctx_, &st, CRX_VERSION, nullptr, 10), 2);
  EXPECT_EQ(st.minRC, CRX_NULL_PARAMETER);
  char buf[16];
  EXPECT_EQ(b().e_GetValue(ctx_, nullptr, CRX_VERSION, buf, sizeof buf), 2) << "no status";
}

TEST_P(Ctx, ContextValuesAcceptTheFipsSwitchOnly) {
  const bool isNew = GetParam().isNew;
  const std::string twenty = text(20);
  struct Case {
    int id;
    const void* value;
    int result, minor;
  } cases[] = {
      {CRX_FIPS_APPROVED_MODE, "off", 0, 0},
      {CRX_FIPS_APPROVED_MODE, "OFF", 0, 0},
      {CRX_FIPS_APPROVED_MODE, "On", isNew ? 2 : 0, isNew ? CRX_DISABLED : 0},
      {CRX_FIPS_APPROVED_MODE, "maybe", 2, CRX_UNSUPPORTED_VALUE},
      {CRX_FIPS_APPROVED_MODE, "", 2, CRX_UNSUPPORTED_VALUE},
      {CRX_FIPS_APPROVED_MODE, nullptr, 2, CRX_NULL_PARAMETER},
      {CRX_FIPS_APPROVED_MODE, twenty.c_str(), 2, CRX_INVALID_PARAMETER},
      {CRX_INSTALL_PATH, "/x", 2, CRX_UNSUPPORTED_VALUE_ID},
      {CRX_VERSION, "9.9", 2, CRX_UNSUPPORTED_VALUE_ID},
      {CRX_VALUE_PRNG, "SHA256", 2, CRX_UNABLE_TO_SET},
      {CRX_VALUE_CAP_MASK, "0", 2, CRX_UNABLE_TO_SET},
      {99, "x", 2, CRX_UNSUPPORTED_VALUE_ID},
  };
  for (const auto& c : cases) {
    CRX_STATUS_t st;
    EXPECT_EQ(b().e_SetValue(ctx_, &st, c.id, c.value), c.result) << c.id;
    EXPECT_EQ(st.minRC, c.minor) << c.id << ": " << st.desc;
  }
  CRX_STATUS_t st;
  EXPECT_EQ(b().e_GetStatus(ctx_, &st), 2) << "the last call failed";
  EXPECT_EQ(st.modeFlags & CRX_MODE_FIPS, isNew ? 0 : CRX_MODE_FIPS);
  EXPECT_EQ(value(CRX_FIPS_APPROVED_MODE, &st), isNew ? "off" : "on");
  EXPECT_EQ(b().e_SetValue(ctx_, nullptr, CRX_FIPS_APPROVED_MODE, "off"), 2) << "no status";
}

TEST_P(Ctx, FipsModeIsFixedOnceAttached) {
  CRX_STATUS_t st;
  ASSERT_EQ(b().e_lib_attach(ctx_, &st), 0) << st.desc;
  EXPECT_EQ(b().e_SetValue(ctx_, &st, CRX_FIPS_APPROVED_MODE, "off"), 0) << "no change";
  if (GetParam().isNew) return;
  EXPECT_EQ(b().e_SetValue(ctx_, &st, CRX_FIPS_APPROVED_MODE, "on"), 2);
  EXPECT_EQ(st.minRC, CRX_INVALID_STATE);
  // A context switched on before attaching reports the mode bit in every status.
  void* f = initContext(b(), &st);
  ASSERT_EQ(b().e_SetValue(f, &st, CRX_FIPS_APPROVED_MODE, "on"), 0);
  ASSERT_EQ(b().e_lib_attach(f, &st), 0);
  EXPECT_EQ(st.modeFlags, CRX_MODE_FIPS);
  EXPECT_EQ(b().e_GetStatus(f, &st), 0);
  EXPECT_EQ(st.modeFlags, CRX_MODE_FIPS);
  EXPECT_EQ(b().e_lib_cleanup(f, &st), 0);
  EXPECT_EQ(st.modeFlags, CRX_MODE_FIPS);
}

TEST_P(Ctx, AttachTwiceWarnsAndSelfTestPasses) {
  CRX_STATUS_t st;
  EXPECT_EQ(b().e_SelfTest(ctx_), 1);
  EXPECT_EQ(b().e_lib_attach(ctx_, &st), 0) << st.desc;
  EXPECT_STREQ(st.desc, "OK");
  EXPECT_EQ(b().e_lib_attach(ctx_, &st), 1);
  EXPECT_EQ(st.majRC, CRX_WARNING);
  EXPECT_EQ(st.minRC, CRX_INVALID_STATE);
}

TEST_P(Ctx, FaultSwitchesFailTheirStepInTheNamedBuild) {
  const Which w = GetParam();
  const std::string own = w.isNew ? "N:" : "C:";
  const std::string other = w.isNew ? "C:" : "N:";
  CRX_STATUS_t st;
  {
    EnvSet e("CRXLIB_FAULTS", (other + "init," + own + "attach").c_str());
    void* c = initContext(b(), &st);
    ASSERT_NE(c, nullptr) << "init is switched off for the other build only";
    EXPECT_EQ(b().e_lib_attach(c, &st), 2);
    EXPECT_STREQ(st.desc, "Attach refused by the fault switch");
    b().e_lib_cleanup(c, &st);
  }
  {
    EnvSet e("CRXLIB_FAULTS", "x,init");
    EXPECT_EQ(initContext(b(), &st), nullptr);
    EXPECT_EQ(st.majRC, CRX_ERROR);
    EXPECT_STREQ(st.desc, "Initialisation refused by the fault switch");
  }
  {
    EnvSet e("CRXLIB_FAULTS", "selftest");
    void* c = initContext(b(), &st);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(b().e_SelfTest(c), 0);
    EXPECT_EQ(b().e_GetStatus(c, &st), 2);
    EXPECT_EQ(st.minRC, CRX_LIBRARY_VERIFICATION_FAILED);
    // The classic build tests itself at every attach, the new build only when asked (value 13).
    EXPECT_EQ(b().e_lib_attach(c, &st), w.isNew ? 0 : 2) << st.desc;
    b().e_lib_cleanup(c, &st);
  }
  {
    EnvSet e("CRXLIB_FAULTS", "cleanup");
    void* c = initContext(b(), &st);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(b().e_lib_cleanup(c, &st), 2);
    EXPECT_EQ(st.majRC, CRX_ERROR);
    EXPECT_EQ(b().e_GetStatus(c, &st), 2) << "the context is released all the same";
    EXPECT_EQ(st.minRC, CRX_NOT_INITIALIZED);
  }
  {
    EnvSet e("CRXLIB_FAULTS", "attachx, attach");   // neither item is "attach" exactly
    void* c = initContext(b(), &st);
    EXPECT_EQ(b().e_lib_attach(c, &st), 0);
    b().e_lib_cleanup(c, &st);
  }
}

TEST_P(Ctx, StatusShowsTheThreadsLastFailedOrInitialisingCall) {
  CRX_STATUS_t st;
  ASSERT_EQ(b().e_GetStatus(ctx_, &st), 0);
  EXPECT_STREQ(st.desc, "OK");
  EXPECT_EQ(b().e_EVP_get_digestbyname(ctx_, "MD6"), nullptr);
  EXPECT_EQ(b().e_GetStatus(ctx_, &st), 2);
  EXPECT_EQ(st.minRC, CRX_UNSUPPORTED_VALUE);
  EXPECT_STREQ(st.desc, "Digest not available: MD6");
  EVP_CIPHER_CTX* cc = b().e_EVP_CIPHER_CTX_new(ctx_);
  b().e_EVP_CIPHER_CTX_init(ctx_, cc);
  EXPECT_EQ(b().e_GetStatus(ctx_, &st), 0) << st.desc;
  // A context status written later (a refused value) wins over the older call status, and a
  // later initialising call wins over it.
  EXPECT_EQ(b().e_SetValue(ctx_, &st, 77, "x"), 2);
  EXPECT_EQ(b().e_GetStatus(ctx_, &st), 2);
  b().e_EVP_CIPHER_CTX_init(ctx_, cc);
  EXPECT_EQ(b().e_GetStatus(ctx_, &st), 0);
  b().e_EVP_CIPHER_CTX_init(ctx_, nullptr);
  EXPECT_EQ(b().e_GetStatus(ctx_, &st), 2);
  EXPECT_EQ(st.minRC, CRX_NULL_PARAMETER);
  EXPECT_EQ(b().e_EVP_CIPHER_CTX_free(ctx_, cc), 1);
  EXPECT_EQ(b().e_GetStatus(ctx_, nullptr), 2) << "no status";
}

TEST_P(Ctx, UnknownAlgorithmsNeverReportSuccess) {
  const char* names[] = {"MD6", "NO-SUCH-CIPHER", "", "x"};
  CRX_STATUS_t st;
  for (const char* n : names) {
    EXPECT_EQ(b().e_EVP_get_cipherbyname(ctx_, n), nullptr) << n;
    EXPECT_EQ(b().e_GetStatus(ctx_, &st), 2) << n;
    EXPECT_EQ(b().e_EVP_get_digestbyname(ctx_, n), nullptr) << n;
    EXPECT_EQ(b().e_GetStatus(ctx_, &st), 2) << n;
  }
  EXPECT_EQ(b().e_EVP_get_cipherbyname(ctx_, nullptr), nullptr);
  EXPECT_EQ(b().e_EVP_get_cipherbyname(ctx_, text(200).c_str()), nullptr);
  EXPECT_EQ(b().e_GetStatus(ctx_, &st), 2);
  EXPECT_EQ(st.minRC, CRX_INVALID_PARAMETER);
  EXPECT_LT(std::strlen(st.desc), sizeof st.desc);
  EXPECT_EQ(b().e_get_RNGbyname(ctx_, "MD6"), nullptr);
  EXPECT_EQ(b().e_SP800_108_get_KDFbyname(ctx_, "DES-CTR"), nullptr);
  // Names are found in any case, and once found they stay the same object.
  const EVP_CIPHER* a = b().e_EVP_get_cipherbyname(ctx_, "aes-256-cbc");
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b().e_EVP_get_cipherbyname(ctx_, "AES-256-CBC"), a);
  EXPECT_NE(b().e_EVP_get_digestbyname(ctx_, "sha256"), nullptr);
  // The accessors that OpenSSL 3 made macros answer for a missing algorithm.
  EXPECT_EQ(b().e_EVP_MD_size(ctx_, nullptr), -1);
  EXPECT_EQ(b().e_EVP_CIPHER_key_length(ctx_, nullptr), -1);
  EXPECT_EQ(b().e_EVP_CIPHER_type(ctx_, nullptr), 0);
  EXPECT_EQ(b().e_ERR_func_error_string(ctx_, 0x1234), nullptr);
}

// Every entry refuses a context that lib_init did not give, or that lib_cleanup released,
// before it looks at any other argument.
TEST_P(Ctx, EveryEntryRefusesAContextItDidNotGive) {
  CRX_STATUS_t st;
  void* released = initContext(b(), &st);
  ASSERT_EQ(b().e_lib_cleanup(released, &st), 0);
  void* handles[] = {released, reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(~uintptr_t{0}),
                     reinterpret_cast<void*>(uintptr_t{7} << 32 | 1)};
  for (void* h : handles) {
    int checked = 0;
#define CRXT_CALL(kind, api, entry, result, params, args) \
  refuse##kind(#entry, b().e_##entry, h);                 \
  ++checked;
    auto refuseINT = [](const char* n, auto f, void* handle) { EXPECT_EQ(callWithZeros(f, handle), -2) << n; };
    auto refuseU64 = [](const char* n, auto f, void* handle) {
      const uint64_t want = std::strncmp(n, "ERR_", 4) == 0 ? 0 : static_cast<uint64_t>(-2);
      EXPECT_EQ(callWithZeros(f, handle), want) << n;
    };
    auto refusePTR = [](const char* n, auto f, void* handle) { EXPECT_EQ(callWithZeros(f, handle), nullptr) << n; };
    auto refuseVOID = [](const char*, auto f, void* handle) { callWithZeros(f, handle); };
    auto refuseSTATUS = [](const char* n, auto f, void* handle) { EXPECT_EQ(callWithZeros(f, handle), 2) << n; };
    auto refuseLOADER = [](const char* n, auto f, void* handle) {
      if constexpr (std::is_pointer_v<decltype(callWithZeros(f, handle))>) {
        EXPECT_EQ(callWithZeros(f, handle), nullptr) << n << ": no status, no context";
      } else {
        EXPECT_EQ(callWithZeros(f, handle), 2) << n;
      }
    };
    CRX_ENTRY_TABLE(CRXT_CALL)
#undef CRXT_CALL
    EXPECT_EQ(checked, 238);
    // With a status, the management entries say why.
    EXPECT_EQ(b().e_GetStatus(h, &st), 2);
    EXPECT_EQ(st.minRC, CRX_NOT_INITIALIZED);
    EXPECT_STREQ(st.desc, "Library context is not valid");
    EXPECT_EQ(b().e_lib_attach(h, &st), 2);
    EXPECT_EQ(st.minRC, CRX_NOT_INITIALIZED);
    EXPECT_EQ(b().e_lib_cleanup(h, &st), 2);
    EXPECT_EQ(st.minRC, CRX_NOT_INITIALIZED);
    char buf[8];
    EXPECT_EQ(b().e_GetValue(h, &st, CRX_VERSION, buf, sizeof buf), 2);
    EXPECT_EQ(b().e_SetValue(h, &st, CRX_FIPS_APPROVED_MODE, "off"), 2);
    EXPECT_EQ(st.minRC, CRX_NOT_INITIALIZED);
  }
}

TEST_P(Ctx, MemCheckCountsTheLibrarysOwnBlocks) {
  EXPECT_EQ(b().e_MemCheck_stop(ctx_), -1) << "not started";
  EXPECT_EQ(b().e_MemCheck_start(ctx_), 1);
  CRX_AES_GCM_CTX* g1 = b().e_AES_GCM_CTX_new(ctx_);
  CRX_RNG_CTX* r1 = b().e_RNG_CTX_new(ctx_);
  ASSERT_TRUE(g1 && r1);
  EXPECT_EQ(b().e_MemCheck_stop(ctx_), 2);
  EXPECT_EQ(b().e_MemCheck_start(ctx_), 1);
  b().e_AES_GCM_CTX_free(ctx_, g1);
  b().e_RNG_CTX_free(ctx_, r1);
  EXPECT_EQ(b().e_MemCheck_stop(ctx_), -2);
  EXPECT_EQ(b().e_MemCheck_start(ctx_), 1);
  EXPECT_EQ(b().e_MemCheck_stop(ctx_), 0);
}

// --- process-wide values, each test on a fresh instance of the build ---

class Process : public ::testing::TestWithParam<Which> {
 protected:
  void SetUp() override { ASSERT_TRUE(openFresh(f_, pathOf(GetParam()), prefixOf(GetParam()))); }
  int set(int id, const void* v, CRX_STATUS_t* st) { return f_.e_SetValue(nullptr, st, id, v); }
  std::string read(void* ctx, int id) {
    char buf[64];
    CRX_STATUS_t st;
    return f_.e_GetValue(ctx, &st, id, buf, sizeof buf) == 0 ? buf : "<" + std::to_string(st.minRC) + ">";
  }
  Build f_;
};

INSTANTIATE_TEST_SUITE_P(Builds, Process, ::testing::ValuesIn(kBoth),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Process, ValuesBeforeTheFirstLoad) {
  const bool isNew = GetParam().isNew;
  const int32_t five = 5, minus = -1, zero = 0, four = 4, seven = 7, one = 1;
  const uint64_t mask = 0xFFDFFFFFFFFFFFFFull;
  const std::string twenty = text(20), nineteen = "HMAC-SHA256" + text(8, ' ');
  struct Case {
    const char* name;
    int id;
    const void* value;
    int result, minor;
  } cases[] = {
      {"generator", CRX_VALUE_PRNG, "HMAC-SHA256", 0, 0},
      {"unknown generator", CRX_VALUE_PRNG, "MD2-DRBG", 2, CRX_UNSUPPORTED_VALUE},
      {"generator of 19 characters", CRX_VALUE_PRNG, nineteen.c_str(), 2, CRX_UNSUPPORTED_VALUE},
      {"generator of 20 characters", CRX_VALUE_PRNG, twenty.c_str(), 2, CRX_INVALID_PARAMETER},
      {"no generator", CRX_VALUE_PRNG, nullptr, 2, CRX_NULL_PARAMETER},
      {"random source", CRX_VALUE_TRNG, "trng_alt2", 0, 0},
      {"third random source", CRX_VALUE_TRNG, "TRNG_ALT3", isNew ? 0 : 2, isNew ? 0 : CRX_UNSUPPORTED_VALUE},
      {"unknown random source", CRX_VALUE_TRNG, "RDRAND", 2, CRX_UNSUPPORTED_VALUE},
      {"random source of 20", CRX_VALUE_TRNG, twenty.c_str(), 2, CRX_INVALID_PARAMETER},
      {"reseed interval", CRX_VALUE_RESEED, &five, 0, 0},
      {"negative interval", CRX_VALUE_RESEED, &minus, 2, CRX_INVALID_PARAMETER},
      {"interval without a pointer", CRX_VALUE_RESEED, nullptr, 2, CRX_NULL_PARAMETER},
      {"late interval", CRX_VALUE_RESEED_LATE, &one, 0, 0},
      {"attach test", CRX_VALUE_ATTACH_TEST, &one, 0, 0},
      {"mask", CRX_VALUE_CAP_MASK, &mask, 0, 0},
      {"mask without a pointer", CRX_VALUE_CAP_MASK, nullptr, 2, CRX_NULL_PARAMETER},
      {"no instances", CRX_VALUE_RNG_INSTANCES, &zero, 2, CRX_INVALID_PARAMETER},
      {"instances", CRX_VALUE_RNG_INSTANCES, &four, 0, 0},
      {"tuner", CRX_VALUE_RNG_TUNER, &seven, isNew ? 0 : 2, isNew ? 0 : CRX_UNSUPPORTED_VALUE_ID},
      {"unknown identifier", 42, &one, 2, CRX_UNSUPPORTED_VALUE_ID},
      {"FIPS without a context", CRX_FIPS_APPROVED_MODE, "on", 2, CRX_UNSUPPORTED_VALUE_ID},
      {"version without a context", CRX_VERSION, "1", 2, CRX_UNSUPPORTED_VALUE_ID},
  };
  for (const auto& c : cases) {
    CRX_STATUS_t st;
    EXPECT_EQ(set(c.id, c.value, &st), c.result) << c.name;
    EXPECT_EQ(st.minRC, c.minor) << c.name << ": " << st.desc;
  }
  CRX_STATUS_t st;
  EXPECT_EQ(set(CRX_VALUE_PRNG, "x", nullptr), 2) << "no status";
  void* ctx = initContext(f_, &st);
  ASSERT_NE(ctx, nullptr) << st.desc;
  EXPECT_EQ(read(ctx, CRX_VALUE_PRNG), "HMAC-SHA256");
  EXPECT_EQ(read(ctx, CRX_VALUE_TRNG), isNew ? "TRNG_ALT3" : "TRNG_ALT2");
  EXPECT_EQ(read(ctx, CRX_VALUE_RESEED), "5");
  EXPECT_EQ(read(ctx, CRX_VALUE_CAP_MASK), "ffdfffffffffffff");
  EXPECT_EQ(read(ctx, CRX_VALUE_RNG_INSTANCES), "4");
  EXPECT_EQ(read(ctx, CRX_VALUE_RNG_TUNER), isNew ? "7" : "<1>");
  // The generator kind is the one behind RAND_bytes.
  unsigned char buf[32];
  EXPECT_EQ(f_.e_RAND_bytes(ctx, buf, sizeof buf), 1);
  // Value 15 bounds the generators alive at once.
  const CRX_RNG_TYPE* t = f_.e_get_RNGbyname(ctx, "SHA256");
  std::vector<CRX_RNG_CTX*> rngs;
  for (int i = 0; i < 4; ++i) rngs.push_back(f_.e_RNG_CTX_new(ctx));
  for (auto* r : rngs) ASSERT_NE(r, nullptr);
  EXPECT_EQ(f_.e_RNG_CTX_new(ctx), nullptr);
  // Value 11 makes every fifth request reseed first.
  ASSERT_EQ(f_.e_RNG_CTX_Init(ctx, rngs[0], t, nullptr, 0, nullptr, 0), 1);
  std::vector<int> states;
  for (int i = 0; i < 6; ++i) states.push_back(f_.e_RNG_Generate(ctx, rngs[0], buf, 16, nullptr, 0));
  EXPECT_EQ(states, (std::vector<int>{2, 2, 2, 2, 2, 4}));
  for (auto* r : rngs) f_.e_RNG_CTX_free(ctx, r);
  // Value 13 makes the new build test itself at attach too.
  {
    EnvSet e("CRXLIB_FAULTS", "selftest");
    EXPECT_EQ(f_.e_lib_attach(ctx, &st), 2);
    EXPECT_EQ(st.minRC, CRX_LIBRARY_VERIFICATION_FAILED);
  }
  f_.e_lib_cleanup(ctx, &st);
}

TEST_P(Process, OnlyTheReseedIntervalChangesAfterTheFirstLoad) {
  CRX_STATUS_t st;
  const int32_t nine = 9;
  // Value 11 is taken once running without value 12 (the binding holds that gate); nothing else is.
  void* ctx = initContext(f_, &st);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(read(ctx, CRX_VALUE_RESEED_LATE), "0");
  EXPECT_EQ(set(CRX_VALUE_RESEED, &nine, &st), 0) << st.desc;
  EXPECT_EQ(read(ctx, CRX_VALUE_RESEED), "9");
  EXPECT_EQ(set(CRX_VALUE_PRNG, "SHA256", &st), 2);
  EXPECT_EQ(st.minRC, CRX_UNABLE_TO_SET);
  EXPECT_STREQ(st.desc, "Attempted to set an initialization value when running");
  EXPECT_EQ(set(CRX_VALUE_CAP_MASK, &nine, &st), 2);
  const int32_t bad = -3;
  EXPECT_EQ(set(CRX_VALUE_RESEED, &bad, &st), 2);
  f_.e_lib_cleanup(ctx, &st);
}

TEST_P(Process, HandedOverValueRefusedByTheFaultSwitch) {
  const std::string own = GetParam().isNew ? "N:" : "C:";
  const std::string other = GetParam().isNew ? "C:" : "N:";
  const uint64_t mask = 1;
  CRX_STATUS_t st;
  EnvSet e("CRXLIB_FAULTS", (own + "value=14," + other + "value=9").c_str());
  EXPECT_EQ(set(CRX_VALUE_CAP_MASK, &mask, &st), 2);
  EXPECT_EQ(st.minRC, CRX_UNABLE_TO_SET);
  EXPECT_STREQ(st.desc, "Value 14 refused by the fault switch");
  EXPECT_EQ(set(CRX_VALUE_PRNG, "SHA256", &st), 0) << "value 9 is refused by the other build only";
}

// The allocation callbacks serve the library's own blocks.
namespace {
std::atomic<int> g_allocs{0}, g_frees{0}, g_reallocs{0}, g_dirtyFrees{0};
std::mutex g_sizesMu;
std::map<void*, size_t> g_sizes;
void* countingMalloc(size_t n, const char*, int) {
  ++g_allocs;
  void* p = std::malloc(n);
  std::lock_guard<std::mutex> lk(g_sizesMu);
  g_sizes[p] = n;
  return p;
}
void* countingRealloc(void* p, size_t n) {
  ++g_reallocs;
  void* q = std::realloc(p, n);
  std::lock_guard<std::mutex> lk(g_sizesMu);
  g_sizes.erase(p);
  g_sizes[q] = n;
  return q;
}
// Counts blocks released with anything but zeros after their first 8 bytes (the block's own
// length): key material and every other content is cleansed before release.
void countingFree(void* p) {
  ++g_frees;
  {
    std::lock_guard<std::mutex> lk(g_sizesMu);
    const size_t n = g_sizes[p];
    g_sizes.erase(p);
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 8; i < n; ++i)
      if (b[i] != 0) {
        ++g_dirtyFrees;
        break;
      }
  }
  std::free(p);
}
}  // namespace

TEST_P(Process, AllocationCallbacksServeOwnBlocksAndGetThemCleansed) {
  CRX_STATUS_t st;
  ASSERT_EQ(set(CRX_VALUE_MALLOC, reinterpret_cast<void*>(&countingMalloc), &st), 0);
  ASSERT_EQ(set(CRX_VALUE_REALLOC, reinterpret_cast<void*>(&countingRealloc), &st), 0);
  ASSERT_EQ(set(CRX_VALUE_FREE, reinterpret_cast<void*>(&countingFree), &st), 0);
  g_allocs = g_frees = g_reallocs = g_dirtyFrees = 0;
  void* ctx = initContext(f_, &st);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(g_allocs.load(), 1) << "the context record";
  CRX_AES_GCM_CTX* g = f_.e_AES_GCM_CTX_new(ctx);
  const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, iv12[12] = {2},
                      iv16[16] = {3};
  ASSERT_EQ(f_.e_AES_GCM_Init(ctx, g, iv12, 12, key, 16), 1);
  ASSERT_EQ(f_.e_AES_GCM_Init(ctx, g, iv16, 16, nullptr, 0), 1);
  EXPECT_EQ(g_allocs.load(), 3) << "GCM context and IV";
  EXPECT_EQ(g_reallocs.load(), 1) << "the longer IV";
  CRX_RNG_CTX* r = f_.e_RNG_CTX_new(ctx);
  const unsigned char secret[24] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(f_.e_RNG_CTX_Init(ctx, r, f_.e_get_RNGbyname(ctx, "SHA256"), secret, 24, secret, 8), 1);
  f_.e_RNG_CTX_free(ctx, r);
  f_.e_AES_GCM_CTX_free(ctx, g);
  f_.e_lib_cleanup(ctx, &st);
  EXPECT_EQ(g_frees.load(), g_allocs.load());
  EXPECT_EQ(g_dirtyFrees.load(), 0);
}

TEST_P(Process, AnAllocateCallbackWithoutAReleaseCallbackIsNotUsed) {
  CRX_STATUS_t st;
  ASSERT_EQ(set(CRX_VALUE_MALLOC, reinterpret_cast<void*>(&countingMalloc), &st), 0);
  g_allocs = 0;
  void* ctx = initContext(f_, &st);
  ASSERT_NE(ctx, nullptr);
  CRX_AES_GCM_CTX* g = f_.e_AES_GCM_CTX_new(ctx);
  f_.e_AES_GCM_CTX_free(ctx, g);
  f_.e_lib_cleanup(ctx, &st);
  EXPECT_EQ(g_allocs.load(), 0) << "blocks would be released by another allocator";
}

TEST_P(Process, ErrorQueueEntriesReadOpensslsQueue) {
  CRX_STATUS_t st;
  void* ctx = initContext(f_, &st);
  ASSERT_NE(ctx, nullptr);
  f_.e_ERR_clear_error(ctx);
  EXPECT_EQ(f_.e_ERR_peek_error(ctx), 0u);
  // A decryption with a wrong key fails on its padding and leaves an error behind.
  const EVP_CIPHER* c = f_.e_EVP_get_cipherbyname(ctx, "AES-128-CBC");
  EVP_CIPHER_CTX* x = f_.e_EVP_CIPHER_CTX_new(ctx);
  const unsigned char key[16] = {1}, iv[16] = {2}, block[16] = {3};
  unsigned char out[32];
  int n = 0, f = 0;
  ASSERT_EQ(f_.e_EVP_DecryptInit(ctx, x, c, key, iv), 1);
  ASSERT_EQ(f_.e_EVP_DecryptUpdate(ctx, x, out, &n, block, 16), 1);
  EXPECT_EQ(f_.e_EVP_DecryptFinal(ctx, x, out + n, &f), 0);
  f_.e_EVP_CIPHER_CTX_free(ctx, x);
  const uint64_t first = f_.e_ERR_peek_error(ctx);
  ASSERT_NE(first, 0u);
  EXPECT_NE(f_.e_ERR_peek_last_error(ctx), 0u);
  EXPECT_EQ(f_.e_ERR_get_error(ctx), first);
  const char* text = f_.e_ERR_error_string(ctx, first, nullptr);
  ASSERT_NE(text, nullptr) << "a buffer of the calling thread";
  EXPECT_EQ(std::strncmp(text, "error:", 6), 0) << text;
  char buf[256], small[12];
  EXPECT_STREQ(f_.e_ERR_error_string(ctx, first, buf), text);
  f_.e_ERR_error_string_n(ctx, first, small, sizeof small);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_NE(f_.e_ERR_reason_error_string(ctx, first), nullptr);
  EXPECT_EQ(f_.e_ERR_func_error_string(ctx, first), nullptr);
  f_.e_ERR_remove_state(ctx, 0);
  f_.e_ERR_clear_error(ctx);
  EXPECT_EQ(f_.e_ERR_get_error(ctx), 0u);
  f_.e_lib_cleanup(ctx, &st);
}
