// Number formatting with separators and units, size parsing and the 64-bit
// helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/nls/fmt/nlsfmt.h"
#include "common/ut/numfmt.h"

namespace {

// Checks that numbers are written with the right separators, units and padding, and that sizes,
// bases and 64-bit arithmetic behave at their limits. The formatters fill the caller's buffer from
// the right and return a pointer to the first character of the number, so tests look at both
// buffer and pointer. The number format is a setting that outlives a test, so this fixture selects
// format 1 before and after each one; tests of plain arithmetic and parsing do without it.
class NumTest : public ::testing::Test {
 protected:
  void SetUp() override { setNumberFmt(1); }
  void TearDown() override { setNumberFmt(1); }
};

// The value counts the smallest unit: with decimals 2, 12345 reads 123.45 and 5 reads 0.05. size
// includes the terminator.
struct Int32Row {
  int32_t value;
  uint8_t size;
  uint8_t decimals;
  const char* number;  // the text from the returned pointer
};

TEST_F(NumTest, Int32ToStringRightAligned) {
  const Int32Row rows[] = {
      {1234567, 15, 0, "1,234,567"}, {-5, 15, 2, "-0.05"},          {-12345, 15, 2, "-123.45"},
      {0, 15, 2, "0.00"},            {5, 15, 2, "0.05"},            {-123456, 15, 0, "-123,456"},
      {-1234, 15, 0, "-1,234"},      {100, 15, 0, "100"},           {INT32_MIN, 20, 0, "-2,147,483,648"},
      {12345, 36, 2, "123.45"},      {12345, 40, 2, "123.45"},      {12345, 35, 2, "123.45"},
      {7, 2, 0, "7"},
  };
  for (const auto& r : rows) {
    char out[64];
    memset(out, 'x', sizeof out);
    char* p = numFormatInt32ToString(r.value, out, r.size, r.decimals);
    ASSERT_NE(p, nullptr) << r.value;
    EXPECT_STREQ(p, r.number) << r.value << " size " << int(r.size);
    // A size of 15 gives 14 characters, so 1,234,567 has five blanks before it and p points past
    // them.
    EXPECT_EQ(strlen(out), r.size - 1u) << "field fills size - 1 characters";
    EXPECT_EQ(std::string(out, p - out), std::string(p - out, ' '));
  }
}

TEST_F(NumTest, Uint32ToString) {
  char out[16];
  char* p = numFormatUint32ToString(1234567, out, 15, 0);
  EXPECT_STREQ(out, "     1,234,567");
  EXPECT_STREQ(p, "1,234,567");
  EXPECT_STREQ(numFormatUint32ToString(4294967295u, out, 15, 0), "4,294,967,295");
  EXPECT_STREQ(numFormatUint32ToString(4294967295u, out, 15, 2), "42,949,672.95");
}

TEST_F(NumTest, NumberWiderThanFieldIsNotCut) {
  char out[8];
  char* p = numFormatUint32ToString(1234567, out, 8, 0);
  EXPECT_EQ(p, out);
  // 1,234,567 needs 9 characters and the field holds 7, so it is filled with stars instead of a
  // shortened number.
  EXPECT_STREQ(out, "*******");
  EXPECT_EQ(numFormatUint32ToString(1, static_cast<char*>(nullptr), 8, 0), nullptr);
  EXPECT_EQ(numFormatUint32ToString(1, out, 1, 0), nullptr);
}

struct SepRow {
  int code;
  const char* text;
};

TEST_F(NumTest, SeparatorsFollowTheNumberFormat) {
  // Codes 1 to 6 choose the thousands and decimal separators together; code 2 uses a comma for
  // both.
  const SepRow rows[] = {{1, "1,234,567.89"}, {2, "1,234,567,89"}, {3, "1 234 567,89"},
                         {4, "1 234 567.89"}, {5, "1.234.567,89"}, {6, "1'234'567,89"}};
  for (const auto& r : rows) {
    setNumberFmt(r.code);
    char out[20];
    EXPECT_STREQ(numFormatInt32ToString(123456789, out, 20, 2), r.text) << "code " << r.code;
    EXPECT_STREQ(i64toca(123456789, out, 20, 2), r.text) << "code " << r.code;
  }
}

TEST_F(NumTest, WideForms) {
  wchar_t out[40];
  EXPECT_STREQ(numFormatInt32ToString(-12345, out, 15, 2), L"-123.45");
  EXPECT_STREQ(numFormatUint32ToString(1234567, out, 15, 0), L"1,234,567");
  EXPECT_STREQ(numFormatUint64ToString(1000, out, 6), L"1,000");
  EXPECT_STREQ(numFormatUint64ToMegKB(1536, out, 14), L"1.50 KB");
  EXPECT_STREQ(numCalcXferRate(1048576, 1000000.0, out, 40), L"1,024.00");
}

TEST_F(NumTest, Uint64ToString) {
  char out[32];
  EXPECT_STREQ(numFormatUint64ToString(1000, out, 6), "1,000");
  // Unlike the 32-bit form, a field that is too small gives null, not stars: 1,000 needs five
  // characters and the terminator.
  EXPECT_EQ(numFormatUint64ToString(1000, out, 5), nullptr);
  EXPECT_STREQ(numFormatUint64ToString(0, out, 2), "0");
  EXPECT_STREQ(numFormatUint64ToString(999, out, 4), "999");
  EXPECT_STREQ(numFormatUint64ToString(UINT64_MAX, out, 27), "18,446,744,073,709,551,615");
  EXPECT_EQ(numFormatUint64ToString(UINT64_MAX, out, 26), nullptr);
}

struct MegRow {
  uint64_t bytes;
  const char* text;
};

TEST_F(NumTest, MegKBUnits) {
  // The unit is the largest one that leaves at least 1, up to PB. 1048575 bytes are 1,023.999 KB
  // and come out as 1,023.99, not rounded up, while UINT64_MAX, one byte short of 16,384 PB, does
  // come out as 16,384.00. Plain bytes take an extra blank so that the units are equally wide.
  const MegRow rows[] = {
      {0, "0  B"},
      {1023, "1,023  B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1,023.99 KB"},
      {1048576, "1.00 MB"},
      {1ull << 30, "1.00 GB"},
      {(1ull << 30) * 3 / 2, "1.50 GB"},
      {1ull << 40, "1.00 TB"},
      {1ull << 50, "1.00 PB"},
      {UINT64_MAX, "16,384.00 PB"},
  };
  for (const auto& r : rows) {
    char out[32];
    char* p = numFormatUint64ToMegKB(r.bytes, out, 20);
    EXPECT_STREQ(p, r.text) << r.bytes;
    EXPECT_EQ(strlen(out), 19u) << "number right-aligned in width - 4";
  }
  // Width 7 can give seven characters plus the terminator, so the buffer is one byte longer than
  // the width.
  char small[8];
  EXPECT_STREQ(numFormatUint64ToMegKB(1536, small, 7), "1.50 KB");
  EXPECT_STREQ(numFormatUint64ToMegKB(1048575, small, 7), "1,023.9") << "cut at width, never beyond";
}

TEST_F(NumTest, TransferRate) {
  char out[40];
  // 1048576 bytes are 1,024 KB, and the result fits a time in microseconds, here one second.
  EXPECT_STREQ(numCalcXferRate(1048576, 1000000.0, out, sizeof out), "1,024.00");
  EXPECT_STREQ(numCalcXferRate(1048576, 0.0, out, sizeof out), "0.00");
  EXPECT_STREQ(numCalcXferRate(1048576, 1000000.0, out, 4), "1,0");
  EXPECT_DOUBLE_EQ(numCalcOnlyXferRate(2048, 2000000.0), 1.0);
  EXPECT_DOUBLE_EQ(numCalcOnlyXferRate(2048, 0), 0.0);
}

TEST(Num, TransferPercentage) {
  EXPECT_EQ(numCalcXferPercentage(0, 10), 0u);
  // The result is not the plain share: half done gives 70, and a finished or overrun transfer
  // stays at 99.
  EXPECT_EQ(numCalcXferPercentage(5, 10), 70u);
  EXPECT_EQ(numCalcXferPercentage(10, 10), 99u);
  EXPECT_EQ(numCalcXferPercentage(12, 10), 99u);
  EXPECT_EQ(numCalcXferPercentage(-3, 10), 0u);
  EXPECT_EQ(numCalcXferPercentage(3, 0), 0u);
}

TEST(Num, ReductionRatio) {
  EXPECT_EQ(numReductionRatioX10k(0, 5), 0u);
  EXPECT_EQ(numReductionRatioX10k(1000, 1000), 0u);
  EXPECT_EQ(numReductionRatioX10k(1000, 2000), 0u);
  EXPECT_EQ(numReductionRatioX10k(1000, 0), 10000u);
  EXPECT_EQ(numReductionRatioX10k(1000, 250), 7500u);
  EXPECT_EQ(numReductionRatioX10k(3, 1), 6667u);
  // Counts where after x 10,000 no longer fits in 64 bits but after is below
  // (2^64 - 1) / 100: counted exactly.
  EXPECT_EQ(numReductionRatioX10k(40000000000000000ull, 10000000000000000ull), 7500u);
  EXPECT_EQ(numReductionRatioX10k(30000000000000000ull, 10000000000000000ull), 6667u);
  // From (2^64 - 1) / 100 on the ratio is counted in hundredths.
  uint64_t before = 4000000000000000000ull, after = 1000000000000000000ull;
  EXPECT_EQ(numReductionRatioX10k(before, after), 7500u);
  EXPECT_EQ(numReductionRatioX10k(1ull << 63, 1ull << 62), 5000u);
  // The used share is just under 50 percent and is cut to 49, so 100 - 49 gives 51, or 5100.
  EXPECT_EQ(numReductionRatioX10k(UINT64_MAX, UINT64_MAX / 2), 5100u) << "the used part is cut to hundredths";
  // The used third is cut to 33, which leaves 67; the exact count above gave 6667 for the same
  // ratio.
  EXPECT_EQ(numReductionRatioX10k(3000000000000000000ull, 1000000000000000000ull), 6700u);
}

struct SizeRow {
  const char* text;
  int rc;
  uint64_t value;
};

TEST(Num, StringToUint64) {
  // A 0x prefix reads hex and a leading 0 octal, so 010 is 8. The upper limit sits at 2^64: 16E
  // and 18014398509481984K (2^54 times 1024) both reach it and fail with 109, while one K less
  // fits.
  const SizeRow rows[] = {
      {"10M", 0, 10485760},
      {"10m", 0, 10485760},
      {"5", 0, 5},
      {"5B", 0, 5},
      {"10KB", 0, 10240},
      {"0x10", 0, 16},
      {"010", 0, 8},
      {"1G", 0, 1ull << 30},
      {"2t", 0, 2ull << 40},
      {"3P", 0, 3ull << 50},
      {"15E", 0, 15ull << 60},
      {"16E", 109, 0},
      {"3X", 109, 0},
      {"", 109, 0},
      {"K", 109, 0},
      {"-5", 109, 0},
      {"+5K", 0, 5120},
      {" 7", 0, 7},
      {"18014398509481984K", 109, 0},
      {"18014398509481983K", 0, 18014398509481983ull * 1024},
      {"18446744073709551615", 0, UINT64_MAX},
      {"18446744073709551616", 109, 0},
  };
  for (const auto& r : rows) {
    uint64_t v = 77;
    EXPECT_EQ(numFormatStringToUint64(r.text, &v), r.rc) << r.text;
    // On failure the table makes no claim about the value; the unit overflow is checked for it
    // separately after the loop.
    if (r.rc == 0) {
      EXPECT_EQ(v, r.value) << r.text;
    }
    std::wstring w(r.text, r.text + strlen(r.text));
    uint64_t wv = 77;
    EXPECT_EQ(numFormatStringToUint64(w.c_str(), &wv), r.rc) << "wide " << r.text;
    if (r.rc == 0) {
      EXPECT_EQ(wv, r.value) << "wide " << r.text;
    }
  }
  uint64_t v = 1;
  EXPECT_EQ(numFormatStringToUint64("16E", &v), 109);
  EXPECT_EQ(v, 0u) << "a unit overflow clears the result";
  EXPECT_EQ(numFormatStringToUint64(static_cast<const char*>(nullptr), &v), 109);
  EXPECT_EQ(numFormatStringToUint64("5", nullptr), 109);
}

TEST_F(NumTest, I64toca) {
  char out[12];
  char* p = i64toca(1234567, out, 12, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "12,345.67");
  // 12,345.67 is nine characters; a size of 12 leaves eleven, so two blanks come first.
  EXPECT_STREQ(out, "  12,345.67");
  EXPECT_EQ(i64toca(1234567, out, 5, 2), nullptr);
  EXPECT_STREQ(i64toca(0, out, 12, 0), "0");
  EXPECT_STREQ(i64toca(5, out, 12, 2), "0.05");
  EXPECT_STREQ(i64toca(1000, out, 12, 0), "1,000");
  EXPECT_STREQ(i64toca(100, out, 4, 0), "100");
  EXPECT_EQ(i64toca(1000, out, 5, 0), nullptr);
  EXPECT_EQ(i64toca(1, static_cast<char*>(nullptr), 5, 0), nullptr);
  EXPECT_EQ(i64toca(1, out, 1, 0), nullptr);
}

TEST(Num, BaseConversions) {
  char out[32];
  EXPECT_STREQ(I64toCh(255, out, 16), "FF");
  EXPECT_STREQ(I64toCh(255, out, 8), "377");
  EXPECT_STREQ(I64toCh(UINT64_MAX, out, 10), "18446744073709551615");
  EXPECT_STREQ(I64toCh(UINT64_MAX, out, 8), "1777777777777777777777");
  // Base 2 is refused: null here, and 0 from ChtoI64 further down, the same value it gives for
  // text without digits.
  EXPECT_EQ(I64toCh(255, out, 2), nullptr);
  EXPECT_EQ(ChtoI64("FF", 16), 255u);
  EXPECT_EQ(ChtoI64("ff", 16), 255u);
  EXPECT_EQ(ChtoI64("377", 8), 255u);
  EXPECT_EQ(ChtoI64("12345678901", 10), 12345678901u);
  EXPECT_EQ(ChtoI64("12", 2), 0u);
  EXPECT_EQ(ChtoI64("xyz", 10), 0u);
  EXPECT_EQ(ChtoI64(nullptr, 10), 0u);
  EXPECT_STREQ(ul2a(out, 4294967295u), "4294967295");
}

TEST(Num, Arithmetic64) {
  uint16_t ovf = 9;
  EXPECT_EQ(Mul64(1ull << 32, 1ull << 31, &ovf), 1ull << 63);
  EXPECT_EQ(ovf, 0);
  EXPECT_EQ(Mul64(1ull << 32, 1ull << 32), 0u) << "modulo 2^64";
  uint64_t rem = 9;
  EXPECT_EQ(Div64(17, 5, &rem), 3u);
  EXPECT_EQ(rem, 2u);
  rem = 9;
  EXPECT_EQ(Div64(17, 0, &rem), 0u);
  EXPECT_EQ(rem, 0u);
  rem = 9;
  EXPECT_EQ(Div64(0, 5, &rem), 0u);
  EXPECT_EQ(rem, 0u);
  EXPECT_DOUBLE_EQ(Div64byU64(3, 2), 1.5);
  EXPECT_DOUBLE_EQ(Div64byU64(3, 0), 0.0);
  EXPECT_DOUBLE_EQ(Div64byU64(UINT64_MAX, 1), 18446744073709551615.0);
  EXPECT_DOUBLE_EQ(Div64byU32(0, 2), 0.0);
  EXPECT_DOUBLE_EQ(Div64byU32(5, 2), 2.5);
  EXPECT_EQ(Percent64(5, 0), 100u);
  EXPECT_EQ(Percent64(0, 5), 0u);
  EXPECT_EQ(Percent64(1, 3), 33u);
  // 2^62 times 100 does not fit in 64 bits, so a plain product before the division would give a
  // wrong percentage.
  EXPECT_EQ(Percent64(1ull << 62, 1ull << 62), 100u) << "no overflow of part x 100";
}

TEST(Num, Uint160) {
  dsUint160_t a = Set160(1, 2, 3, 4, 5);
  EXPECT_EQ(a.part[0], 1u);
  EXPECT_EQ(a.part[4], 5u);
  dsUint160_t b = Make160(7);
  // Make160 puts its value in part[4], the place of the last argument of Set160, and leaves the
  // checked others 0.
  EXPECT_EQ(b.part[0], 0u);
  EXPECT_EQ(b.part[3], 0u);
  EXPECT_EQ(b.part[4], 7u);
}

}  // namespace
