/*
 * Covers the printf-style wrappers, the line input and output calls, and scanstr, which returns a
 * new copy of a wide format with an l added to chosen %s and %c conversions. The choice is a bit
 * mask in which the lowest bit stands for the first conversion.
 */
#include "common/ut/pkprint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/mem/zormem.h"

namespace {

// pkVsprintf takes a va_list, which only a variadic function like this one can supply.
int viaVsprintf(char* buffer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = pkVsprintf(0, buffer, format, ap);
  va_end(ap);
  return n;
}

struct ScanRow {
  const char* name;
  uint32_t mask;
  const wchar_t* format;
  const wchar_t* expected;
};

class Scanstr : public ::testing::TestWithParam<ScanRow> {};

}  // namespace

TEST(PkPrint, PrintfWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  // The narrow %s still prints a narrow string with all bits of the first argument set.
  const int n = pkPrintf(0xFFFFFFFFu, "%s=%d\n", "rc", 12);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "rc=12\n");
  EXPECT_EQ(n, 6);
}

TEST(PkPrint, SprintfFormsReturnTheCount) {
  char b[64];
  EXPECT_EQ(pkSprintf(7, b, "%05d|%s", 42, "x"), 7);
  EXPECT_STREQ(b, "00042|x");
  EXPECT_EQ(viaVsprintf(b, "%c%c", 'o', 'k'), 2);
  EXPECT_STREQ(b, "ok");
}

TEST(PkPrint, FprintfToNullStreamIsMinusOne) {
  EXPECT_EQ(pkFprintf(0, nullptr, "%d", 1), -1);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pkFprintf(0, f, "%s %d", "abc", 10), 6);
  std::fclose(f);
}

TEST(PkPrint, LineOutputAndInputNarrowAndWide) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_GE(pkFputs("first line\nsecond", f), 0);
  std::rewind(f);
  char b[8];
  ASSERT_NE(pkFgets(b, sizeof b, f), nullptr);
  EXPECT_STREQ(b, "first l");  // size includes the terminating zero
  ASSERT_NE(pkFgets(b, sizeof b, f), nullptr);
  // The second read stops at the newline although the buffer has room for more.
  EXPECT_STREQ(b, "ine\n");
  std::fclose(f);

  // A stream becomes narrow or wide with its first operation, so the wide calls need a stream of
  // their own.
  FILE* w = std::tmpfile();
  ASSERT_NE(w, nullptr);
  EXPECT_GE(pkFputs(L"wide\nrest", w), 0);
  std::rewind(w);
  wchar_t wb[16];
  // The size counts wide characters, not bytes; sizeof wb would be too large.
  ASSERT_NE(pkFgets(wb, 16, w), nullptr);
  EXPECT_STREQ(wb, L"wide\n");
  ASSERT_NE(pkFgets(wb, 16, w), nullptr);
  EXPECT_STREQ(wb, L"rest");
  EXPECT_EQ(pkFgets(wb, 16, w), nullptr);
  std::fclose(w);
}

TEST_P(Scanstr, MakesMarkedStringConversionsWide) {
  const ScanRow& r = GetParam();
  wchar_t* out = scanstr(r.mask, r.format);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, r.expected);
  EXPECT_EQ(chkSnake(out, "t.cpp", 1), 0);  // a checked block the caller frees
  zorFree(out, "t.cpp", 2);
}

// A conversion uses up a bit even when it cannot be widened: with mask 2, "%%%s%s" spends bit 0 on
// %%, widens the first %s through bit 1 and leaves the second, whose bit 2 is clear. The l goes
// directly before the conversion letter, after flags, width and precision.
INSTANTIATE_TEST_SUITE_P(
    Formats, Scanstr,
    ::testing::Values(ScanRow{"OnlyTheMarkedString", 2, L"%d %s %s", L"%d %ls %s"},
                      ScanRow{"DoubledPercentUsesABit", 2, L"%%%s%s", L"%%%ls%s"},
                      ScanRow{"Character", 1, L"<%c>", L"<%lc>"},
                      ScanRow{"NonStringStaysNarrow", 3, L"%d%x", L"%d%x"},
                      ScanRow{"FlagsAndWidthKept", 1, L"%-10s|", L"%-10ls|"},
                      ScanRow{"PrecisionSkipped", 3, L"%5.2f%s", L"%5.2f%ls"},
                      ScanRow{"NoBitsNoChange", 0, L"%s %c", L"%s %c"},
                      ScanRow{"TrailingPercent", 1, L"abc%", L"abc%"},
                      ScanRow{"PlainText", 0xFFFFFFFFu, L"no conversions", L"no conversions"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanstrLimits, ThirtyTwoBitsAtMost) {
  std::wstring format, expected;
  for (int i = 0; i < 40; ++i) {
    format += L"%s";
    // The mask has 32 bits, so conversions 33 to 40 have none and stay narrow.
    expected += i < 32 ? L"%ls" : L"%s";
  }
  wchar_t* out = scanstr(0xFFFFFFFFu, format.c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::wstring(out), expected);
  zorFree(out, "t.cpp", 3);
  EXPECT_EQ(scanstr(1, nullptr), nullptr);
}
