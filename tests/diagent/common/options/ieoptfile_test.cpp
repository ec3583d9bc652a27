// Include-exclude rules written into and removed from the server stanza of the system
// options file, with the option store's list kept in step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"
#include "common/ut/rcglobal.h"
#include "diagent/common/options/ieoptfile.h"
#include "tests/common/test_files.h"

namespace {

class IeOptFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorieoptXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("ZOR_DIR", dir.c_str(), 1);
    unsetenv("ZOR_CONFIG");
    euGetEnvironment(nullptr);
    strcpy(o.clientDir, dir.c_str());
    strcpy(o.serverName, "STANDIN");
  }
  void TearDown() override {
    unsetenv("ZOR_DIR");
    euGetEnvironment(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::string sys() const { return dir + "/zor.sys"; }
  int add(const char* pattern, unsigned char type, unsigned char kind) {
    std::string p = pattern;
    return iePrepareStatement(&o, nullptr, p.data(), nullptr, type, kind);
  }
  clientOptions o;
  std::string dir;
};

const std::string kOther = "SERVERNAME OTHER\n   TCPPORT 1600\n   EXCLUDE /tmp/x\n";

TEST_F(IeOptFile, AStatementReplacesItsEqualAtTheStanzaEnd) {
  ASSERT_TRUE(testWriteFile(sys(), kOther + "servern standin\n   EXCLUDE \"/TMP/X\"\n   TCPPORT 1500\n\n" +
                                       "SE third\n   NODENAME N3\n"));
  ASSERT_EQ(add("/tmp/x", 2, 1), 0);
  // The other server's statement stays; the stanza header written "servern" is the server's.
  EXPECT_EQ(testReadFile(sys()), kOther + "servern standin\n   TCPPORT 1500\n\nEXCLUDE \"/tmp/x\"\n" +
                                     "SE third\n   NODENAME N3\n");
}

TEST_F(IeOptFile, WithoutTheStanzaTheStatementEndsTheFile) {
  ASSERT_TRUE(testWriteFile(sys(), kOther + "   NODENAME N1"));  // no final line end
  ASSERT_EQ(add("/data/*", 1, 2), 0);
  EXPECT_EQ(testReadFile(sys()), kOther + "   NODENAME N1\nINCLUDE.ARCHIVE \"/data/*\"\n");
}

TEST_F(IeOptFile, ADirectoryExclusionIsAddedAndRemovedAgain) {
  const std::string before = "SERVERNAME STANDIN\n   TCPPORT 1500\n";
  ASSERT_TRUE(testWriteFile(sys(), before));
  ASSERT_EQ(add("/tmp/skip", 2, 6), 0);
  EXPECT_EQ(testReadFile(sys()), before + "EXCLUDE.DIR \"/tmp/skip\"\n");
  ASSERT_NE(o.includeExclude, nullptr);
  ASSERT_NE(o.includeExclude->dirExList, nullptr);  // held in memory too
  char remove[] = "EXCLUDE.DIR \"/tmp/skip\"";
  ASSERT_EQ(iePrepareStatement(&o, nullptr, remove, nullptr, 1, 6), 0);
  EXPECT_EQ(testReadFile(sys()), before);
  // Not held in memory any more: 970, the file as it is.
  EXPECT_EQ(iePrepareStatement(&o, nullptr, remove, nullptr, 1, 6), 970);
  EXPECT_EQ(testReadFile(sys()), before);
}

TEST_F(IeOptFile, TheAlternativeFormIsRemovedWhenTheFirstIsNotInTheFile) {
  ASSERT_TRUE(testWriteFile(sys(), "SERVERNAME STANDIN\n   EXCLUDE.DIR /home/old\n"));
  ASSERT_EQ(AddExcludeDir(&o, "/home/new", 0), 0);
  char remove[] = "EXCLUDE.DIR \"/home/new\"";
  char alternative[] = "/home/old";
  ASSERT_EQ(iePrepareStatement(&o, nullptr, remove, alternative, 1, 6), 0);
  EXPECT_EQ(testReadFile(sys()), "SERVERNAME STANDIN\n");
}

TEST_F(IeOptFile, RefusedPatternsAndMissingFilesChangeNothing) {
  const std::string before = "SERVERNAME STANDIN\n";
  ASSERT_TRUE(testWriteFile(sys(), before));
  EXPECT_EQ(add("/a\nTCPPORT 1", 2, 1), 400);
  EXPECT_EQ(add("/a\"b", 2, 1), 400);
  EXPECT_EQ(testReadFile(sys()), before);
  EXPECT_EQ(o.includeExclude ? o.includeExclude->fileInExList : nullptr, nullptr);
  std::filesystem::remove(sys());
  EXPECT_EQ(add("/x", 2, 1), 152);
  EXPECT_FALSE(std::filesystem::exists(sys()));
}

TEST(IeStanza, AStanzaStartsAtAnAbbreviationOfTwoLettersOrMore) {
  struct Case {
    const char* line;
    const char* server;
    bool starts;
  } cases[] = {
      {"SERVERNAME STANDIN", "STANDIN", true}, {"  servern standin", "STANDIN", true},
      {"SE standin", "STANDIN", true},         {"SERVERNAME OTHER", "STANDIN", false},
      {"E STANDIN", "STANDIN", false},         {"NAME STANDIN", "STANDIN", false},
      {"S STANDIN", nullptr, false},           {"SERVERNAMES STANDIN", nullptr, false},
      {"* SERVERNAME STANDIN", nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ieIsStanzaStart(c.line, c.server), c.starts) << c.line;
}

}  // namespace
