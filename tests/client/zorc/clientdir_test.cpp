// zorc started without its client directory (ZOR_DIR unset or naming a folder without the
// catalogue): it ends with 12 and names the options file it looked for and the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "zorc_proc.h"

namespace zorctest {
namespace {

struct NoClientDirCase {
  const char* name;
  bool dirSet;             // ZOR_DIR names the empty folder, else it is empty (not set)
  const char* config;      // ZOR_CONFIG below the empty folder, or "" for none
  const char* optFile;     // the options file named, below the empty folder unless absolute
  bool saysNotSet;         // the text says ZOR_DIR is not set
};

const NoClientDirCase kNoClientDir[] = {
    {"ZorDirNotSet", false, "", "/opt/vantor/kvt/client/ba/bin/zor.opt", true},
    {"ZorDirWithoutCatalogue", true, "", "zor.opt", false},
    {"ZorConfigNamesAMissingFile", true, "mine.opt", "mine.opt", false},
};

class NoClientDir : public ::testing::TestWithParam<NoClientDirCase> {};

TEST_P(NoClientDir, EndsWith12NamingTheOptionsFileLookedFor) {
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
  const std::string named = c.optFile[0] == '/' ? std::string(c.optFile) : empty + "/" + c.optFile;
  EXPECT_NE(text.find("options file '" + named + "' was not found"), std::string::npos) << text;
  EXPECT_EQ(text.find("ZOR_DIR is not set") != std::string::npos, c.saysNotSet) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoClientDir, ::testing::ValuesIn(kNoClientDir),
                         [](const ::testing::TestParamInfo<NoClientDirCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zorctest
