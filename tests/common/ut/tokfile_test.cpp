// The token utilities' file forms.
#include "common/ut/tokfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Gives each test a new directory. Files made through writeFile are noted for removal, so a test
// that makes one any other way would leave the directory behind.
class TokFileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "tokfiletestXXXXXX";
    // mkdtemp replaces the six X characters in place, so the string itself holds the directory
    // name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The files go first, because rmdir refuses a directory that is not empty. A path written
    // several times is listed several times; the later removals simply fail.
    for (const std::string& f : files) std::remove(f.c_str());
    rmdir(dir.c_str());
  }
  // Binary mode keeps carriage returns and line feeds exactly as given. The check is an EXPECT
  // because ASSERT macros need a function that returns void.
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
  // Starts nonzero, to show that a successful open sets it to 0.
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
  // Reaching the end does not raise the count.
  EXPECT_EQ(lines, 8);
  std::fclose(f);
}

// Without tooLong, a longer line is read as several lines, each piece counted; a line
// that fills the buffer exactly is still one line.
TEST_F(TokFileDir, UtGetNextLineReadsALongerLineInPieces) {
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
    // The running line count after each read, not the number of lines consumed by it.
    std::vector<int> counts;
  } rows[] = {
      {"a line that fills the buffer", std::string(15, 'a') + "\nnext\n", {std::string(15, 'a'), "next"}, {1, 2}},
      {"a line one byte too long", std::string(16, 'b') + "\nnext\n", {std::string(15, 'b'), "b", "next"}, {1, 2, 3}},
      {"a line of three pieces", "first\n" + std::string(20, 'c') + "0123456789\n",
       {"first", std::string(15, 'c'), "ccccc0123456789"}, {1, 2, 3}},
      {"a piece that is blank is skipped but counted", std::string(15, 'd') + "      \nnext",
       {std::string(15, 'd'), "next"}, {1, 3}},
  };
  for (const auto& row : rows) {
    const std::string path = writeFile("pieces.txt", row.content);
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Holds 15 characters and the terminator. A line of 16 is therefore read as 15 and 1, and the
    // line of 20 + 10 characters as two full pieces.
    char buf[16];
    int lines = 0;
    for (size_t i = 0; i < row.lines.size(); i++) {
      ASSERT_EQ(utGetNextLine(buf, sizeof buf, f, &lines, 0, 0), buf) << row.name << ", read " << i;
      EXPECT_EQ(std::string(buf), row.lines[i]) << row.name << ", read " << i;
      EXPECT_EQ(lines, row.counts[i]) << row.name << ", read " << i;
    }
    // Catches a leftover read, such as an empty line made from the line feed after a piece that
    // filled the buffer.
    EXPECT_EQ(utGetNextLine(buf, sizeof buf, f, &lines, 0, 0), nullptr) << row.name;
    std::fclose(f);
  }
}

// Lines are never cut: one that fills the buffer exactly is read whole; a longer one is
// reported (null, with *tooLong set and the count on its line) and read past, so that the
// next call reads the line after it.
TEST_F(TokFileDir, UtGetNextLineNeverCutsALine) {
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> lines;  // what the reads give; "!" for a line refused as too long
    std::vector<int> counts;
  } rows[] = {
      {"a line that fills the buffer", std::string(15, 'a') + "\nnext\n", {std::string(15, 'a'), "next"}, {1, 2}},
      {"a line one byte too long", std::string(16, 'b') + "\nnext\n", {"!", "next"}, {1, 2}},
      {"a line far too long", "first\n" + std::string(100, 'c') + "\nnext\n", {"first", "!", "next"}, {1, 2, 3}},
      {"a long last line without a line feed", "first\n" + std::string(40, 'd'), {"first", "!"}, {1, 2}},
      {"a line that fills the buffer at the end", std::string(15, 'e'), {std::string(15, 'e')}, {1}},
  };
  for (const auto& row : rows) {
    const std::string path = writeFile("long.txt", row.content);
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Again room for 15 characters, so the rows lie on both sides of the limit.
    char buf[16];
    int lines = 0;
    for (size_t i = 0; i < row.lines.size(); i++) {
      // Set to 0 for each read, so that a refusal is not carried over to the next line.
      int tooLong = 0;
      char* got = utGetNextLine(buf, sizeof buf, f, &lines, 0, 0, &tooLong);
      if (row.lines[i] == "!") {
        EXPECT_EQ(got, nullptr) << row.name << ", read " << i;
        EXPECT_EQ(tooLong, 1) << row.name << ", read " << i;
      } else {
        ASSERT_EQ(got, buf) << row.name << ", read " << i;
        EXPECT_EQ(tooLong, 0) << row.name << ", read " << i;
        EXPECT_EQ(std::string(buf), row.lines[i]) << row.name << ", read " << i;
      }
      EXPECT_EQ(lines, row.counts[i]) << row.name << ", read " << i;
    }
    // Null alone does not say why there is no line. This flag tells the end of the file, where it
    // stays 0, from a line that was refused.
    int tooLong = 0;
    EXPECT_EQ(utGetNextLine(buf, sizeof buf, f, &lines, 0, 0, &tooLong), nullptr) << row.name;
    EXPECT_EQ(tooLong, 0) << row.name << ": the end";
    std::fclose(f);
  }
}

// On failure the caller's code keeps its old value, so it must be judged by the null result. A
// null path fails in the same way.
TEST_F(TokFileDir, UtFileOpenFailureLeavesCode) {
  int rc = 42;
  EXPECT_EQ(utFileOpen((dir + "/missing").c_str(), "r", &rc, nullptr), nullptr);
  EXPECT_EQ(rc, 42);
  EXPECT_EQ(utFileOpen(nullptr, "r", &rc, nullptr), nullptr);
}

TEST_F(TokFileDir, PrintStrWritesWhatPrintStrToBufFormats) {
  // Creates the file only to have it removed at the end; it is then opened again for both writing
  // and reading.
  std::string path = writeFile("print.txt", "");
  FILE* f = std::fopen(path.c_str(), "w+");
  ASSERT_NE(f, nullptr);
  unsigned char bytes[70];
  // The values wrap past 255, for example 37 * 7 = 259 becomes 3, which mixes printable and
  // unprintable bytes. With 70 bytes the forms that break lines also have to do so.
  for (int i = 0; i < 70; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  std::string expect;
  for (int form : {0, 1, 2, 3, 4}) {
    PrintStr(f, bytes, 70, form);
    // Two hexadecimal digits a byte take 140 characters; the third character a byte leaves room
    // for blanks and line breaks.
    char buf[3 * 70 + 1];
    PrintStrToBuf(buf, bytes, 70, form);
    expect += buf;
  }
  // These three calls must add nothing to the file; the comparison at the end would show any stray
  // byte.
  PrintStr(f, bytes, 0, CHARFORM_HEX);   // nothing
  PrintStr(f, bytes, -3, CHARFORM_HEX);  // nothing
  PrintStr(nullptr, bytes, 3, CHARFORM_HEX);
  // A stream open for update needs repositioning between writing and reading.
  std::rewind(f);
  std::string got;
  // An int, so that a byte of 0xFF is not taken for EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) got += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(got, expect);
}

}  // namespace
