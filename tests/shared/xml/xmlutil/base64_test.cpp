// Base64: RFC 4648's vectors, the capacity rules, the final-group counting rule and the
// bytes past a buffer's capacity, which are never written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/xml/xmlutil/base64.h"

namespace {

// Fills every buffer before a call; a byte past the capacity that still holds this value counts as
// untouched.
constexpr char kCanary = '\x5A';

// Runs the encoder on a buffer of cap bytes followed by canaries.
int encodeInto(const std::string& in, unsigned long cap, std::string* out, bool* canaryOk) {
  // The 16 guard bytes also keep the buffer non-empty for capacity 0.
  std::vector<char> buf(cap + 16, kCanary);
  // In and out value: it goes in as the capacity and, on success, comes back as the length of the
  // text.
  unsigned long c = cap;
  int rc = Base64Encode(const_cast<char*>(in.data()), in.size(), buf.data(), c);
  *canaryOk = true;
  // Checked whatever rc is, so a refused call must leave the guard bytes alone too.
  for (size_t i = cap; i < buf.size(); ++i) *canaryOk = *canaryOk && buf[i] == kCanary;
  if (rc == 0) *out = std::string(buf.data(), c);
  return rc;
}

// Mirrors encodeInto with an int capacity, and on success also checks the terminator that the
// decoder puts after its data when there is room for it.
int decodeInto(const std::string& in, int cap, std::string* out, bool* canaryOk) {
  std::vector<char> buf(static_cast<size_t>(cap) + 16, kCanary);
  int c = cap;
  int rc = Base64Decode(const_cast<char*>(in.data()), in.size(), buf.data(), c);
  *canaryOk = true;
  for (size_t i = static_cast<size_t>(cap); i < buf.size(); ++i) *canaryOk = *canaryOk && buf[i] == kCanary;
  if (rc == 0) {
    *out = std::string(buf.data(), static_cast<size_t>(c));
    // For "YWJj" with capacity 4, c comes back as 3 and buf[3] must be zero. When c equals cap
    // there is no byte left to look at.
    if (c < cap) *canaryOk = *canaryOk && buf[static_cast<size_t>(c)] == '\0';  // terminated
  }
  return rc;
}

}  // namespace

// The 64 values take indexes 0 to 63, so the pad sits at index 64 of the same string.
TEST(Base64, AlphabetEndsWithThePadCharacter) {
  EXPECT_STREQ(_cpBase64Encoding, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
}

// The last case reaches the end of the alphabet: FF FE FD splits into the six-bit values 63, 63,
// 59 and 61, which are "//79".
TEST(Base64, RfcVectorsBothWays) {
  struct Case {
    const char* plain;
    const char* coded;
  } cases[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\xFD", "//79"}};
  for (const Case& c : cases) {
    std::string s = c.plain;
    // Both conversions replace the string in place, so the coded text made here is the input of
    // the way back.
    EXPECT_TRUE(ConvertStringToBase64(s)) << c.plain;
    EXPECT_EQ(s, c.coded) << c.plain;
    EXPECT_TRUE(ConvertBase64ToString(s)) << c.coded;
    EXPECT_EQ(s, c.plain) << c.coded;
  }
}

TEST(Base64, HundredBytesOnOneLine) {
  std::string data(100, '\0');
  // 37 is odd, so the 100 bytes all differ modulo 256. Byte 83 is 83 * 37 + 1 = 3072, which is
  // zero, but it lies in a full group and is counted. Byte 99, alone in the final group, is 0x50;
  // a zero there would shorten the result.
  for (int i = 0; i < 100; ++i) data[static_cast<size_t>(i)] = static_cast<char>(i * 37 + 1);
  std::string text;
  ASSERT_TRUE(ConvertBinaryToBase64(data.data(), 100, text));
  // 100 bytes make 34 groups, the last one padded, and 34 * 4 = 136.
  EXPECT_EQ(text.size(), 136u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  std::vector<char> back(200);
  // The capacity has to cover the 136 characters of text, not just the 100 bytes that come out.
  int n = 200;
  ASSERT_TRUE(ConvertBase64ToBinary(text, back.data(), n));
  ASSERT_EQ(n, 100);
  EXPECT_EQ(std::string(back.data(), 100), data);
}

TEST(Base64, FinalGroupCountsBytesBeforeItsFirstZero) {
  char out[16];
  int n = sizeof out;
  // Y, Q and A are 24, 16 and 0, giving the bytes 61 00. The group ends in a pad, so counting
  // stops at the zero and n is 1, not 2.
  ASSERT_TRUE(ConvertBase64ToBinary("YQA=", out, n));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(out[0], 'a');
  // Within full groups zero bytes count.
  n = sizeof out;
  ASSERT_TRUE(ConvertBase64ToBinary("AGEA", out, n));
  EXPECT_EQ(n, 3);
  // The explicit length 3 is needed because a plain literal would end at its first zero.
  EXPECT_EQ(std::string(out, 3), std::string("\0a\0", 3));
  // Decoding goes on after a padded group.
  std::string s = "YQ==YQ==";
  ASSERT_TRUE(ConvertBase64ToString(s));
  EXPECT_EQ(s, "aa");
  // The string form ends at the first zero byte.
  s = "YQBi";
  // The text decodes to 61 00 62, three bytes in a full group, yet the string keeps just the "a".
  ASSERT_TRUE(ConvertBase64ToString(s));
  EXPECT_EQ(s, "a");
}

// In the rows with text, the smallest accepted capacity is five above the text length: 4
// characters need 9, and 8 characters need 13. Empty input passes even with capacity 0.
TEST(Base64, EncoderCapacity) {
  struct Case {
    const char* name;
    std::string in;
    unsigned long cap;
    int rc;
    const char* out;
  } cases[] = {
      {"three bytes, capacity 8", "abc", 8, -1, nullptr},
      {"three bytes, capacity 9", "abc", 9, 0, "YWJj"},
      {"length above capacity", "abcdef", 5, -1, nullptr},
      {"one byte, capacity 1", "a", 1, -1, nullptr},
      {"one byte, capacity 3", "a", 3, -1, nullptr},
      {"empty input, capacity 0", "", 0, 0, ""},
      {"empty input, capacity 1", "", 1, 0, ""},
      {"four bytes, capacity 13", "abcd", 13, 0, "YWJjZA=="},
      {"four bytes, capacity 12", "abcd", 12, -1, nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    // Starts as false, so the check passes only if the helper has set it.
    bool canary = false;
    EXPECT_EQ(encodeInto(c.in, c.cap, &out, &canary), c.rc) << c.name;
    EXPECT_TRUE(canary) << c.name << ": written past the capacity";
    if (c.rc == 0) {
      EXPECT_EQ(out, c.out) << c.name;
    }
  }
}

TEST(Base64, DecoderCapacityAndCharactersOutsideTheAlphabet) {
  struct Case {
    const char* name;
    std::string in;
    int cap;
    int rc;
    // A std::string rather than a pointer, since some expected results hold zero bytes.
    std::string out;
  } cases[] = {
      {"capacity below the length", "YWJj", 3, -1, ""},
      {"capacity equal to the length", "YWJj", 4, 0, "abc"},
      {"final group of three with no room for its terminator", "YWJ", 3, -1, ""},
      {"final group of three", "YWJ", 4, 0, "ab@"},
      {"one character", "Y", 1, -1, ""},
      {"empty input, capacity 0", "", 0, 0, ""},
      {"outside characters are value 0", "!!!!", 4, 0, std::string(3, '\0')},
      {"line breaks are not skipped", "YW\nJ", 4, 0, "a`\t"},
      {"high bytes are value 0", "\xFF\xFF\xFF\xFF", 4, 0, std::string(3, '\0')},
      {"pad inside a full group counts 0", "Y=Jj", 4, 0, "`\x02" "c"},
  };
  // "YWJ" shows how a short group is filled up: the missing fourth character counts 0, so the two
  // low bits of J (9) become 0x40 and the result is "ab@". A line break counts 0 in the same way,
  // which shifts nothing and turns "YW\nJ" into 61 60 09.
  for (const Case& c : cases) {
    std::string out;
    bool canary = false;
    EXPECT_EQ(decodeInto(c.in, c.cap, &out, &canary), c.rc) << c.name;
    EXPECT_TRUE(canary) << c.name << ": written past the capacity";
    if (c.rc == 0) {
      EXPECT_EQ(out, c.out) << c.name;
    }
  }
}

TEST(Base64, StringFormsOfEmptyAndFailedInputs) {
  std::string s;
  EXPECT_TRUE(ConvertStringToBase64(s));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(ConvertBase64ToString(s));
  EXPECT_EQ(s, "");
  s = "Y";  // its byte and terminator do not fit the text's own length
  EXPECT_FALSE(ConvertBase64ToString(s));
  // A failed conversion leaves the caller's string as it was.
  EXPECT_EQ(s, "Y");
  char out[2];
  int n = 2;
  EXPECT_FALSE(ConvertBase64ToBinary("YWJj", out, n));
  // The capacity 2 is below the text length 4; on failure n keeps the capacity and is not set to a
  // length.
  EXPECT_EQ(n, 2);
}
