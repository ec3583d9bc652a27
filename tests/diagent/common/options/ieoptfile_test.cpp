// Include-exclude rules written into and removed from the server stanza of the system
// options file, with the option store's list kept in step.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/opt/ie/inclexcl.h"
#include "common/opt/ie/ieunicode.h"
#include "common/opt/optstore.h"
#include "common/ut/envvars.h"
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

// The stanza ends where the line classification sees the next one begin: "S" too.
TEST_F(IeOptFile, TheStanzaEndsWhereTheClassificationSeesTheNextOne) {
  ASSERT_TRUE(testWriteFile(sys(), "SERVERNAME STANDIN\n   TCPPORT 1500\nS third\n   NODENAME N3\n"));
  ASSERT_EQ(add("/tmp/x", 2, 1), 0);
  EXPECT_EQ(testReadFile(sys()), "SERVERNAME STANDIN\n   TCPPORT 1500\nEXCLUDE \"/tmp/x\"\nS third\n   NODENAME N3\n");
}

TEST_F(IeOptFile, WithoutTheStanzaTheStatementEndsTheFile) {
  ASSERT_TRUE(testWriteFile(sys(), kOther + "   NODENAME N1"));  // no final line end
  ASSERT_EQ(add("/data/*", 1, 2), 0);
  EXPECT_EQ(testReadFile(sys()), kOther + "   NODENAME N1\nINCLUDE.ARCHIVE \"/data/*\"\n");
}

// The client reads lines up to line feeds only: a statement written after a last line
// ended by a bare carriage return gets a line feed before it, the carriage return stays.
TEST_F(IeOptFile, AStatementAfterABareCarriageReturnIsALineOfItsOwn) {
  const struct {
    std::string before, after;
  } cases[] = {
      {"SERVERNAME STANDIN\n   TCPPORT 1500\r", "SERVERNAME STANDIN\n   TCPPORT 1500\r\nEXCLUDE \"/x\"\n"},
      {"TCPPORT 1500\r", "TCPPORT 1500\r\nEXCLUDE \"/x\"\n"},
      {"TCPPORT 1500\r\n", "TCPPORT 1500\r\nEXCLUDE \"/x\"\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testWriteFile(sys(), c.before));
    char keyword[] = "EXCLUDE";
    char pattern[] = "/x";
    int listed = 1;
    ASSERT_EQ(ieWriteToOptFile(&o, keyword, pattern, nullptr, listed), 0) << c.before;
    EXPECT_EQ(testReadFile(sys()), c.after) << c.before;
  }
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

// A UTF-16 text: the byte-order mark, then every character of the ASCII text in the order.
std::string Utf16(const std::string& ascii, bool little) {
  std::string out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
  for (char c : ascii) {
    out.push_back(little ? c : '\0');
    out.push_back(little ? '\0' : c);
  }
  return out;
}

// An include-exclude file in UTF-16 of either byte order: loaded with the options, its
// directory exclusion removed again, the rest written back in the file's own encoding
// (its CRLF line ends and comments too); a pattern it does not hold rewrites it with the
// same bytes (140), and a file that is no UTF-16 text is refused (152).
TEST_F(IeOptFile, AUnicodeIncludeExcludeFileIsEditedInItsOwnEncoding) {
  ASSERT_TRUE(testWriteFile(sys(), "SERVERNAME STANDIN\n   TCPPORT 1500\n"));
  const std::string keep = "* rules\r\nEXCLUDE /tmp/*.o\r\n", drop = "EXCLUDE.DIR \"/tmp/skip\"\r\n";
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    clientOptions opts;
    strcpy(opts.clientDir, dir.c_str());
    strcpy(opts.serverName, "STANDIN");
    opts.validMode = VM_SYSFILE;  // INCLEXCL stands in the system options file
    const std::string file = dir + (little ? "/ie-le.txt" : "/ie-be.txt");
    ASSERT_TRUE(testWriteFile(file, Utf16(keep + drop, little)));
    // The loader reads the file's statements (a statement it does not know fails it).
    const std::string bad = dir + (little ? "/bad-le.txt" : "/bad-be.txt");
    ASSERT_TRUE(testWriteFile(bad, Utf16("EXCLUDE /a\r\nNOSUCHOPTION 1\r\n", little)));
    EXPECT_NE(opts.optValidateOption(bad.c_str(), "INCLEXCL", 1, 1, SRC_FILE), 0);
    ASSERT_EQ(opts.optValidateOption(file.c_str(), "INCLEXCL", 1, 1, SRC_FILE), 0);
    // The file is the second one named: its source index is 5.
    ASSERT_EQ(AddExcludeDir(&opts, "/tmp/skip", 5), 0);
    char other[] = "EXCLUDE.DIR \"/tmp/none\"";
    ASSERT_EQ(AddExcludeDir(&opts, "/tmp/none", 5), 0);
    struct stat before {}, after {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    EXPECT_EQ(iePrepareStatement(&opts, nullptr, other, nullptr, 1, 6), 140);
    EXPECT_EQ(testReadFile(file), Utf16(keep + drop, little));
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written anew";
    char remove[] = "EXCLUDE.DIR \"/tmp/skip\"";
    ASSERT_EQ(iePrepareStatement(&opts, nullptr, remove, nullptr, 1, 6), 0);
    EXPECT_EQ(testReadFile(file), Utf16(keep, little));
    EXPECT_EQ(testReadFile(sys()), "SERVERNAME STANDIN\n   TCPPORT 1500\n");
    // An odd length is no UTF-16 text: refused, the file unchanged.
    const std::string odd = Utf16(drop, little) + "x";
    ASSERT_TRUE(testWriteFile(file, odd));
    ASSERT_EQ(AddExcludeDir(&opts, "/tmp/skip", 5), 0);
    EXPECT_EQ(iePrepareStatement(&opts, nullptr, remove, nullptr, 1, 6), 152);
    EXPECT_EQ(testReadFile(file), odd);
  }
}

TEST(IeUnicode, TextsRoundTripThroughEitherByteOrder) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  struct Case {
    const char* name;
    std::string bytes;
    bool decodes;
    std::string text;
  } cases[] = {
      {"empty after the mark", "\xFF\xFE", true, ""},
      {"a Latin-1 letter", std::string("\xFF\xFE" "E\0\xE9\0", 6), true, "E\xC3\xA9"},
      {"a surrogate pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), true, "\xF0\x9F\x98\x80"},
      {"a lone high surrogate", std::string("\xFE\xFF\xD8\x3D", 4), false, ""},
      {"a lone low surrogate", std::string("\xFF\xFE\x00\xDC", 4), false, ""},
      {"an odd length", std::string("\xFF\xFEx", 3), false, ""},
  };
  for (const Case& c : cases) {
    const int enc = ieTextEncoding(c.bytes);
    ASSERT_NE(enc, IE_ENC_LOCAL) << c.name;
    std::string text;
    EXPECT_EQ(ieDecodeUnicode(c.bytes, enc, &text), c.decodes) << c.name;
    if (!c.decodes) continue;
    EXPECT_EQ(text, c.text) << c.name;
    std::string back;
    ASSERT_TRUE(ieEncodeUnicode(text, enc, &back)) << c.name;
    EXPECT_EQ(back, c.bytes) << c.name;
  }
  EXPECT_EQ(ieTextEncoding("EXCLUDE /x"), IE_ENC_LOCAL);
  std::string out;
  EXPECT_FALSE(ieEncodeUnicode("\xC3", IE_ENC_UTF16LE, &out)) << "a cut UTF-8 sequence";
  setlocale(LC_CTYPE, "C");
}

// A stanza starts at a line whose first word occurs anywhere within SERVERNAME.
TEST(IeStanza, AStanzaStartsAtAnyPartOfServername) {
  struct Case {
    const char* line;
    const char* server;
    bool starts;
  } cases[] = {
      {"SERVERNAME STANDIN", "STANDIN", true}, {"  servern standin", "STANDIN", true},
      {"SE standin", "STANDIN", true},         {"SERVERNAME OTHER", "STANDIN", false},
      {"E STANDIN", "STANDIN", true},          {"NAME STANDIN", "STANDIN", true},
      {"S STANDIN", nullptr, true},            {"SERVERNAMES STANDIN", nullptr, false},
      {"NAMES STANDIN", nullptr, false},       {"", nullptr, false},
      {"* SERVERNAME STANDIN", nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ieIsStanzaStart(c.line, c.server), c.starts) << c.line;
}

}  // namespace
