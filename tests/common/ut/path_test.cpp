// Path-name and file-name strings.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "common/ut/pathstr.h"
#include "common/ut/trace.h"
#include "trace_util.h"

namespace {

struct CompressRow {
  const char* why;
  const char* path;
  size_t max;
  const char* expect;
};

TEST(PathStr, CompressPathName) {
  const CompressRow rows[] = {
      {"short enough", "/home/user/abc/file", 20, "/home/user/abc/file"},
      {"middle replaced", "/home/user/projects/src/main.c", 20, "/home/.../src/main.c"},
      {"exactly max", "/a/b/c/d/e/f/g/h/i/j/k", 10, "/a/.../j/k"},
      {"last component too long", "/a/b/verylongfilename.txt", 10, "/a/.../verylongfilename.txt"},
      {"no delimiter", "abcdefghijklmnop", 5, "abcdefghijklmnop"},
      {"only the first delimiter", "/abcdefghijklmnop", 5, "/abcdefghijklmnop"},
  };
  for (const auto& r : rows) {
    char buf[PATH_WORK_MAX + 1];
    strcpy(buf, r.path);
    strCompressPathName(buf, r.max);
    EXPECT_STREQ(buf, r.expect) << r.why;
  }
}

TEST(PathStr, CompressWithFileSpaceDelimiter) {
  char buf[64];
  strcpy(buf, "fs:\\dir1\\dir2\\dir3\\file.txt");
  strCompressPathName(buf, 20, ':', '\\');
  EXPECT_STREQ(buf, "fs:...\\dir3\\file.txt");
  std::string longPath(PATH_WORK_MAX + 10, 'a');
  longPath[0] = '/';
  longPath[5] = '/';
  std::vector<char> big(longPath.begin(), longPath.end());
  big.push_back('\0');
  strCompressPathName(big.data(), 20);
  EXPECT_EQ(std::string(big.data()), longPath) << "beyond the working buffer: left alone";
}

TEST(PathStr, StripSpaces) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {{"abc  ", "abc"}, {"   ", " "}, {"", ""}, {"a b\t\n", "a b"}, {"abc", "abc"}, {"\t\t", "\t"}};
  for (const auto& r : rows) {
    char buf[16];
    strcpy(buf, r.in);
    strStripTrailingSpaces(buf);
    EXPECT_STREQ(buf, r.out) << "'" << r.in << "'";
  }
  char lead[] = "  \tabc ";
  EXPECT_STREQ(strStripLeadingSpaces(lead), "abc ");
  EXPECT_EQ(strStripLeadingSpaces(static_cast<char*>(nullptr)), nullptr);
  strStripTrailingSpaces(nullptr);
}

TEST(PathStr, CompareAsTheFileSystem) {
  EXPECT_EQ(strStrCmpFS("abc", "abc"), 0);
  EXPECT_NE(strStrCmpFS("abc", "ABC"), 0);
  EXPECT_EQ(strStrCmpFS("abc", L"abc"), 0);
  EXPECT_NE(strStrCmpFS("abc", L"abd"), 0);
  EXPECT_EQ(strStrCmpFS("abc", "ABC", 0), 0);
  EXPECT_NE(strStrCmpFS("abc", "ABC", 1), 0);
  EXPECT_EQ(strStrnCmpFS("abcdef", "abc", 3), 0);
  EXPECT_NE(strStrnCmpFS("abcdef", "abcd", 3), 0);
  EXPECT_EQ(strStrnCmpFS("ab", "ab", 3), 0) << "fewer bytes when the first name is shorter";
  EXPECT_EQ(strStrCmpFS(nullptr, static_cast<const char*>(nullptr)), 0);
  EXPECT_LT(strStrCmpFS(nullptr, "a"), 0);
  EXPECT_GT(strStrnCmpFS("a", nullptr, 1), 0);
}

TEST(PathStr, CheckRoot) {
  EXPECT_STREQ(strCheckRoot("/", "/home"), "");
  EXPECT_STREQ(strCheckRoot("/", "DATA"), "/");
  EXPECT_STREQ(strCheckRoot("/x", nullptr), "/x");
  EXPECT_STREQ(strCheckRoot("/", nullptr), "");
  EXPECT_STREQ(strCheckRoot("/", ""), "");
  EXPECT_STREQ(strCheckRoot(nullptr, "DATA"), "");
}

TEST(PathStr, TwoByteText) {
  unsigned char ucs[8];
  size_t len = 0;
  strLocalToUcs("AB", 2, ucs, sizeof ucs, &len);
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(std::vector<unsigned char>(ucs, ucs + 4), (std::vector<unsigned char>{0, 65, 0, 66}));
  char back[8];
  size_t n = 0;
  strUcsToLocal(ucs, 4, back, sizeof back, &n);
  EXPECT_STREQ(back, "AB");
  EXPECT_EQ(n, 2u);
  strLocalToUcs("ABC", 3, ucs, 5, &len);
  EXPECT_EQ(len, 4u) << "only whole units";
  strUcsToLocal(ucs, 5, back, sizeof back, &n);
  EXPECT_EQ(n, 2u) << "a half unit is not taken";
  strUcsToLocal(ucs, 4, back, 2, &n);
  EXPECT_STREQ(back, "A") << "the output size is kept";
}

TEST(PathStr, ConvertChar) {
  char buf[] = "a/b/c/d";
  strConvertChar(buf, '/', '\\', 3);
  EXPECT_STREQ(buf, "a\\b/c/d");
  strConvertChar(buf, '/', '\\', 4);
  EXPECT_STREQ(buf, "a\\b\\c/d");
  strConvertChar(buf, '\\', '\\', 100);
  EXPECT_STREQ(buf, "a\\b\\c/d");
  strConvertChar(buf, '/', '\\', 100);
  EXPECT_STREQ(buf, "a\\b\\c\\d");
}

struct CaseRow {
  const char* name;
  const char* upper;
  int mode;
  int mapLength;
};

TEST(PathStr, UpperCaseRecordsCase) {
  setlocale(LC_CTYPE, "C");
  const CaseRow rows[] = {
      {"readme", "README", 2, 1},  {"README", "README", 0, 1},   {"ReadMe", "README", 1, 1},
      {"AbcdefG", "ABCDEFG", 1, 2}, {"123", "123", 1, 1},        {"a1B2", "A1B2", 1, 1},
      {"read.me", "READ.ME", 2, 1}, {"aBcDeFgHiJkLmNoP", "ABCDEFGHIJKLMNOP", 1, 3},
  };
  for (const auto& r : rows) {
    char buf[32];
    strcpy(buf, r.name);
    unsigned char map[8];
    int len = -1;
    UpperCase(buf, map, &len);
    EXPECT_STREQ(buf, r.upper) << r.name;
    EXPECT_EQ(map[0] & 3, r.mode) << r.name;
    EXPECT_EQ(len, r.mapLength) << r.name;
    MixCase(buf, map, len);
    EXPECT_STREQ(buf, r.name) << "restored " << r.name;
  }
}

TEST(PathStr, UpperCaseBits) {
  char buf[] = "ReadMe";
  unsigned char map[4];
  int len = 0;
  UpperCase(buf, map, &len);
  // Bits from bit 2 on: R e a d M e -> 0 1 1 1 0 1.
  EXPECT_EQ(map[0] >> 2, 0b101110);
  char seven[] = "aaaaaaA";
  UpperCase(seven, map, &len);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(map[0] >> 2, 0b111111);
  EXPECT_EQ(map[1] & 1, 0);
}

TEST(PathStr, UpperCaseSkipsMultibyteCharacters) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  char buf[] = "\xc3\xa4" "bc";
  unsigned char map[4];
  int len = 0;
  UpperCase(buf, map, &len);
  EXPECT_STREQ(buf, "\xc3\xa4" "BC");
  EXPECT_EQ(map[0] & 3, 1) << "a two-byte character forces the mixed mode";
  MixCase(buf, map, len);
  EXPECT_STREQ(buf, "\xc3\xa4" "bc");
  setlocale(LC_CTYPE, "C");
}

TEST(PathStr, InQuotes) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {{"my file", "\"my file\""}, {"myfile", "myfile"}, {"\"my file\"", "\"my file\""},
              {"", ""},                   {"a\tb", "\"a\tb\""}};
  for (const auto& r : rows) {
    char buf[32];
    strcpy(buf, r.in);
    InQuotes(buf);
    EXPECT_STREQ(buf, r.out) << r.in;
  }
  wchar_t w[32] = L"my file";
  InQuotes(w);
  EXPECT_STREQ(w, L"\"my file\"");
  wchar_t w2[32] = L"myfile";
  InQuotes(w2);
  EXPECT_STREQ(w2, L"myfile");
}

}  // namespace

// ---- Trace lines of the file-system comparisons --------------------------------

namespace {

class PathStrTrace : public TraceFileFixture {
 protected:
  void open() { openTrace("trace.out"); }
};

TEST_F(PathStrTrace, ComparisonsTraceUnderTheirClasses) {
  open();
  strStrCmpFS("one", "two");
  strStrnCmpFS("one", "two", 2);
  EXPECT_EQ(body(), "") << "classes off: nothing written";
  TR_MAC_DETAIL = 1;
  strStrCmpFS("one", "two");
  strStrCmpFS("one", "two", 1);  // the form with a case flag does not trace
  TR_MAC_DETAIL = 0;
  TR_FS = 1;
  strStrnCmpFS("abc", "def", 2);
  TR_FS = 0;
  EXPECT_EQ(body(),
            "strStrCmpFS called with one and two. Make sure these are not hl or ll\n"
            "strStrnCmpFS called with abc and def. Make sure these are not hl or ll\n");
}

}  // namespace
