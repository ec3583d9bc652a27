// The token utilities' file forms.
#include "common/ut/tokfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class TokFileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "tokfiletestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (const std::string& f : files) std::remove(f.c_str());
    rmdir(dir.c_str());
  }
  std::string writeFile(const char* name, const std::string& content) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    files.push_back(path);
    return path;
  }
  std::string dir;
  std::vector<std::string> files;
};

TEST_F(TokFileDir, UtGetNextLineSkipsBlankAndCommentLines) {
  std::string path = writeFile("opts.txt",
                               "first\n"
                               "\n"
                               "   \n"
                               "* comment\n"
                               "  * indented comment\n"
                               "\t\r\n"
                               "  second  \r\n"
                               "fourth\r");
  int rc = 5;
  FILE* f = utFileOpen(path.c_str(), "r", &rc, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rc, 0);
  char buf[64];
  int lines = 0;
  ASSERT_NE(utGetNextLine(buf, sizeof buf, f, &lines, 0, 0), nullptr);
  EXPECT_STREQ(buf, "first");
  EXPECT_EQ(lines, 1);
  ASSERT_NE(utGetNextLine(buf, sizeof buf, f, &lines, 0, 0), nullptr);
  EXPECT_STREQ(buf, "  second  \r");  // only the line feed goes
  EXPECT_EQ(lines, 7);
  ASSERT_EQ(utGetNextLine(buf, sizeof buf, f, &lines, 0, 0), buf);
  EXPECT_STREQ(buf, "fourth");  // a last carriage return goes
  EXPECT_EQ(lines, 8);
  EXPECT_EQ(utGetNextLine(buf, sizeof buf, f, &lines, 0, 0), nullptr);
  EXPECT_EQ(lines, 8);
  std::fclose(f);
}

TEST_F(TokFileDir, UtFileOpenFailureLeavesCode) {
  int rc = 42;
  EXPECT_EQ(utFileOpen((dir + "/missing").c_str(), "r", &rc, nullptr), nullptr);
  EXPECT_EQ(rc, 42);
  EXPECT_EQ(utFileOpen(nullptr, "r", &rc, nullptr), nullptr);
}

TEST_F(TokFileDir, PrintStrWritesWhatPrintStrToBufFormats) {
  std::string path = writeFile("print.txt", "");
  FILE* f = std::fopen(path.c_str(), "w+");
  ASSERT_NE(f, nullptr);
  unsigned char bytes[70];
  for (int i = 0; i < 70; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  std::string expect;
  for (int form : {0, 1, 2, 3, 4}) {
    PrintStr(f, bytes, 70, form);
    char buf[3 * 70 + 1];
    PrintStrToBuf(buf, bytes, 70, form);
    expect += buf;
  }
  PrintStr(f, bytes, 0, CHARFORM_HEX);   // nothing
  PrintStr(f, bytes, -3, CHARFORM_HEX);  // nothing
  PrintStr(nullptr, bytes, 3, CHARFORM_HEX);
  std::rewind(f);
  std::string got;
  int c;
  while ((c = std::fgetc(f)) != EOF) got += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(got, expect);
}

}  // namespace
