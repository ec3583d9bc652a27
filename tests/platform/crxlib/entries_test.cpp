// The builds in their layout: exactly the 238 prefixed entries, the fixtures, and two builds
// in one process keeping their own code and state.
#include "crxlib_util.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace crxtest;

namespace {

std::set<std::string> tableNames(const std::string& prefix) {
  std::set<std::string> names;
  for (const char* n : crxlibEntryNames) names.insert(prefix + n);
  return names;
}

struct Layout {
  const char* name;
  std::string path;
  std::string prefix;
  std::string missing;   // the entry the file lacks, or ""
};

std::vector<Layout> layouts() {
  const std::string n = std::string("/N") + CRXLIB_NEW_FILE;
  const std::string c = std::string("/C") + CRXLIB_CLASSIC_FILE;
  return {
      {"new build", libDir() + n, CRXLIB_NEW_PREFIX, ""},
      {"classic build", libDir() + c, CRXLIB_CLASSIC_PREFIX, ""},
      {"old new build", fixtureDir() + "/old" + n, CRXLIB_NEW_PREFIX, ""},
      {"old classic build", fixtureDir() + "/old" + c, CRXLIB_CLASSIC_PREFIX, ""},
      {"new build lacking an entry", fixtureDir() + "/missing" + n, CRXLIB_NEW_PREFIX, CRXLIB_MISSING_ENTRY},
      {"classic build lacking an entry", fixtureDir() + "/missing" + c, CRXLIB_CLASSIC_PREFIX,
       CRXLIB_MISSING_ENTRY},
  };
}

}  // namespace

TEST(CrxlibEntries, TableHasTheFirstNineInOrderAndTheRenamedRsaConstructor) {
  const char* first[] = {"GetStatus",  "lib_init", "SetValue",       "GetValue",     "lib_attach",
                         "lib_cleanup", "SelfTest", "MemCheck_start", "MemCheck_stop"};
  for (int i = 0; i < 9; ++i) EXPECT_STREQ(crxlibEntryNames[i], first[i]) << i;
  EXPECT_STREQ(crxlibEntryNames[CRXLIB_INDEX_RSA_fixed_new], "RSA_fixed_new");
  EXPECT_EQ(tableNames("").size(), 238u) << "entry names are unique";
}

TEST(CrxlibEntries, EveryFileExportsExactlyItsPrefixedEntries) {
  for (const auto& l : layouts()) {
    std::set<std::string> want = tableNames(l.prefix);
    if (!l.missing.empty()) want.erase(l.prefix + l.missing);
    EXPECT_EQ(exportedSymbols(l.path), want) << l.name << ": " << l.path;
  }
}

TEST(CrxlibEntries, EveryEntryResolvesByNameInTableOrder) {
  for (const auto& l : layouts()) {
    Build b;
    ASSERT_TRUE(open(b, l.path, l.prefix)) << l.name;
    if (l.missing.empty()) {
      EXPECT_EQ(b.resolved, 238) << l.name;
      EXPECT_EQ(b.firstMissing, "") << l.name;
    } else {
      EXPECT_EQ(b.resolved, 237) << l.name;
      EXPECT_EQ(b.firstMissing, l.prefix + l.missing) << l.name;
    }
  }
}

TEST(CrxlibEntries, FixturesKeepTheirBuildsCheckValuesAndTellTheirVersion) {
  struct Case {
    std::string path, prefix, version;
  } cases[] = {
      {fixtureDir() + "/old/N" + CRXLIB_NEW_FILE, CRXLIB_NEW_PREFIX, CRXLIB_OLD_VERSION},
      {fixtureDir() + "/old/C" + CRXLIB_CLASSIC_FILE, CRXLIB_CLASSIC_PREFIX, CRXLIB_OLD_VERSION},
      {fixtureDir() + "/missing/N" + CRXLIB_NEW_FILE, CRXLIB_NEW_PREFIX, CRXLIB_NEW_VERSION},
      {fixtureDir() + "/missing/C" + CRXLIB_CLASSIC_FILE, CRXLIB_CLASSIC_PREFIX, CRXLIB_CLASSIC_VERSION},
  };
  for (const auto& c : cases) {
    Build b;
    ASSERT_TRUE(open(b, c.path, c.prefix)) << c.path;
    CRX_STATUS_t st;
    void* ctx = initContext(b, &st);
    ASSERT_NE(ctx, nullptr) << c.path << ": " << st.desc;
    char version[256];
    EXPECT_EQ(b.e_GetValue(ctx, &st, CRX_VERSION, version, sizeof version), 0);
    EXPECT_STREQ(version, c.version.c_str());
    EXPECT_EQ(b.e_lib_cleanup(ctx, &st), 0);
  }
}

// The number the token makes of a version text: the integer before the first "." plus each
// later dot-separated integer weighted 0.01, 0.0001, ...
static double versionNumber(const char* text) {
  double v = 0, w = 1;
  while (*text >= '0' && *text <= '9') {
    long n = std::strtol(text, const_cast<char**>(&text), 10);
    v += n * w;
    w = w == 1 ? 0.01 : w * 0.01;
    if (*text != '.') break;
    ++text;
  }
  return v;
}

TEST(CrxlibEntries, VersionTextsSitOnTheRightSideOf109) {
  EXPECT_GE(versionNumber(CRXLIB_NEW_VERSION), 1.09);
  EXPECT_GE(versionNumber(CRXLIB_CLASSIC_VERSION), 1.09);
  EXPECT_LT(versionNumber(CRXLIB_OLD_VERSION), 1.09);
  EXPECT_NE(std::strstr(CRXLIB_CLASSIC_VERSION, "FIPS-approved mode is a flag"), nullptr);
}

// Forwarders generated from the table the way a binding makes them: every parameter list and
// its argument list agree (this compiles only if they do), and the calls reach the build.
namespace sketch {
struct Handle {
  Build* b;
  void* lib;
};
#define CRXT_FORWARD(kind, api, entry, result, params, args)         \
  result CRX_##api CRXLIB_PARAMS_WITH(Handle* crxHandle, params) {  \
    return crxHandle->b->e_##entry CRXLIB_PARAMS_WITH(crxHandle->lib, args); \
  }
CRX_ENTRY_TABLE(CRXT_FORWARD)
#undef CRXT_FORWARD
}  // namespace sketch

TEST(CrxlibEntries, ForwardersGeneratedFromTheTableCallThrough) {
  Build& b = newBuild();
  sketch::Handle h{&b, nullptr};
  CRX_STATUS_t st;
  h.lib = sketch::CRX_lib_init(&h, &st, nullptr, CRXLIB_NEW_CHECK1, CRXLIB_NEW_CHECK2);
  ASSERT_NE(h.lib, nullptr);
  EXPECT_EQ(sketch::CRX_lib_attach(&h, &st), 0);
  RSA* r = sketch::CRX_RSA_new(&h);
  EXPECT_NE(r, nullptr) << "CRX_RSA_new reaches RSA_fixed_new";
  sketch::CRX_RSA_free(&h, r);
  EXPECT_EQ(sketch::CRX_EVP_MD_size(&h, sketch::CRX_EVP_get_digestbyname(&h, "SHA384")), 48);
  EXPECT_EQ(sketch::CRX_lib_cleanup(&h, &st), 0);
}

TEST(CrxlibEntries, TwoBuildsInOneProcessKeepTheirOwnState) {
  Build n, c;
  ASSERT_TRUE(openFresh(n, newPath(), CRXLIB_NEW_PREFIX));
  ASSERT_TRUE(openFresh(c, classicPath(), CRXLIB_CLASSIC_PREFIX));
  CRX_STATUS_t st;
  // A process-wide value set in one build is not seen by the other.
  ASSERT_EQ(n.e_SetValue(nullptr, &st, CRX_VALUE_PRNG, "HMAC-SHA256"), 0) << st.desc;
  void* nc = initContext(n, &st, "/n/dir");
  void* cc = initContext(c, &st, "/c/dir");
  ASSERT_NE(nc, nullptr);
  ASSERT_NE(cc, nullptr) << st.desc;
  char buf[64];
  ASSERT_EQ(n.e_GetValue(nc, &st, CRX_VALUE_PRNG, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "HMAC-SHA256");
  ASSERT_EQ(c.e_GetValue(cc, &st, CRX_VALUE_PRNG, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "AES-256-ECB");
  ASSERT_EQ(n.e_GetValue(nc, &st, CRX_INSTALL_PATH, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/n/dir");
  ASSERT_EQ(c.e_GetValue(cc, &st, CRX_INSTALL_PATH, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/c/dir");
  // Each build's code answers for itself: only the classic one takes FIPS mode.
  EXPECT_EQ(n.e_SetValue(nc, &st, CRX_FIPS_APPROVED_MODE, "on"), 2);
  EXPECT_EQ(c.e_SetValue(cc, &st, CRX_FIPS_APPROVED_MODE, "on"), 0);
  // A context of one build means nothing to the other.
  EXPECT_EQ(c.e_GetStatus(nc, &st), 2);
  EXPECT_EQ(st.minRC, CRX_NOT_INITIALIZED);
  EXPECT_EQ(n.e_lib_cleanup(nc, &st), 0);
  EXPECT_EQ(c.e_lib_cleanup(cc, &st), 0);
}
