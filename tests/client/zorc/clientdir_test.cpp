// zorc started without its client directory (ZOR_DIR unset or naming a folder without the
// catalogue): it ends with 12 and says which message repository it could not open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "zorc_proc.h"

namespace zorctest {
namespace {

struct NoClientDirCase {
  const char* name;
  bool dirSet;         // ZOR_DIR names the empty folder, else it is empty (not set)
  const char* config;  // ZOR_CONFIG below the empty folder, or "" for none
};

const NoClientDirCase kNoClientDir[] = {
    {"ZorDirNotSet", false, ""},
    {"ZorDirWithoutCatalogue", true, ""},
    {"ZorConfigNamesAMissingFile", true, "mine.opt"},
};

class NoClientDir : public ::testing::TestWithParam<NoClientDirCase> {};

TEST_P(NoClientDir, EndsWith12NamingTheRepositoryItCouldNotOpen) {
  const NoClientDirCase& c = GetParam();
  struct stat st;
  if (!c.dirSet && stat("/opt/vantor/kvt/client/ba/bin", &st) == 0)
    GTEST_SKIP() << "this host has the default client directory";
  TestTempDir tmp("zorcnodir");
  Install inst(tmp.file("bin"));
  const std::string empty = tmp.file("empty");
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  std::vector<std::string> env = {c.dirSet ? "ZOR_DIR=" + empty : "ZOR_DIR=",
                                  *c.config ? "ZOR_CONFIG=" + empty + "/" + c.config : "ZOR_CONFIG="};
  Result r = inst.Run({"query", "session"}, "", env);
  const std::string text = r.out + r.err;
  EXPECT_EQ(r.code, 12) << text;
  const std::string lead = "QJS0102W Unable to open the message repository ";
  const size_t at = text.find(lead);
  ASSERT_NE(at, std::string::npos) << text;
  if (c.dirSet) {
    EXPECT_EQ(text.find(empty + "/", at), at + lead.size()) << text;
  }
  EXPECT_EQ(text.find("was not found"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoClientDir, ::testing::ValuesIn(kNoClientDir),
                         [](const ::testing::TestParamInfo<NoClientDirCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zorctest
