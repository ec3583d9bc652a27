// Typed properties: the text-to-value rules, the texts written for typed values, and the
// string tokens.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// text may be null. found is the flag expected from the conversion, which separates a real 0 from
// text that holds no number.
struct IntCase {
  const char* name;
  const char* text;
  int32_t value;
  bool found;
};

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit, so "  42abc" gives 42. Text without a number gives 0 and not found.
TEST(TypedPropsTest, Int32Conversions) {
  const IntCase cases[] = {
      {"plain", "42", 42, true},
      {"leading blanks, trailing text", "  42abc", 42, true},
      {"negative", "-17", -17, true},
      {"letters", "abc", 0, false},
      {"empty", "", 0, false},
      {"null", nullptr, 0, false},
      {"plus sign", "+8", 8, true},
  };
  for (const IntCase& c : cases) {
    // The flag starts as the opposite of the expected result, so a conversion that forgot to set
    // it would fail.
    bool found = !c.found;
    EXPECT_EQ(ccgPropStrToInt32(c.text, &found), c.value) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
  bool found = false;
  EXPECT_EQ(ccgPropStrToInt64("9223372036854775807", &found), INT64_MAX);
  EXPECT_TRUE(found);
  EXPECT_EQ(ccgPropStrToInt64("x", &found), 0);
  EXPECT_FALSE(found);
}

// Booleans are the whole words true and false in any case. All else gives false with found
// cleared, so a caller who must tell "false" from "yes" has to look at the flag.
TEST(TypedPropsTest, BoolCharAndFloatConversions) {
  struct {
    const char* text;
    bool value, found;
  } bools[] = {{"TRUE", true, true}, {"false", false, true}, {"FaLsE", false, true},
               {"yes", false, false}, {"1", false, false}, {nullptr, false, false}};
  for (const auto& c : bools) {
    bool found = !c.found;
    EXPECT_EQ(ccgPropStrToBool(c.text, &found), c.value) << (c.text ? c.text : "null");
    EXPECT_EQ(found, c.found) << (c.text ? c.text : "null");
  }
  bool found = false;
  // An empty text is found and gives the character 0, while a null text gives the same character
  // and is not found.
  EXPECT_EQ(ccgPropStrToChar("", &found), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(ccgPropStrToChar("xy", &found), 'x');
  EXPECT_EQ(ccgPropStrToChar(nullptr, &found), 0);
  EXPECT_FALSE(found);
  // Floating-point texts follow the same pattern as integers: blanks skipped, trailing text
  // ignored. An exponent is read too, so "-2.5e3" is -2500.
  EXPECT_FLOAT_EQ(ccgPropStrToFloat32(" 1.25x", &found), 1.25f);
  EXPECT_TRUE(found);
  EXPECT_DOUBLE_EQ(ccgPropStrToFloat64("-2.5e3", &found), -2500.0);
  EXPECT_DOUBLE_EQ(ccgPropStrToFloat64("nothing", &found), 0.0);
  EXPECT_FALSE(found);
}

// Typed setters store text, so what a later read sees depends on the form written here.
// Floating-point values get six decimals, and of the booleans 1 and 2 only 1 is written as "true".
TEST(TypedPropsTest, TextsWrittenForTypedValues) {
  CCgStringToStringMap* m = ccgIntlAllocStringToStringMap();
  CCgSetMapPropFloat(m, "f", 1.5f);
  CCgSetMapPropDouble(m, "d", -0.25);
  CCgSetMapPropBool(m, "b1", 1);
  CCgSetMapPropBool(m, "b2", 2);
  // 4294967297 is 2^32 + 1, and the text "1" expected for it is the low 32 bits.
  CCgSetMapPropLong(m, "l", 4294967297LL);
  CCgSetMapPropLong(m, "ln", -5);
  CCgSetMapPropInt(m, "i", -7);
  CCgSetMapPropChar(m, "c", 'Q');
  struct {
    const char* key;
    const char* text;
  } expected[] = {{"f", "1.500000"}, {"d", "-0.250000"}, {"b1", "true"}, {"b2", "false"},
                  {"l", "1"},        {"ln", "-5"},       {"i", "-7"},    {"c", "Q"}};
  for (const auto& e : expected) {
    bool found = false;
    // The text handed out belongs to the caller and is freed in each round.
    char* text = CCgGetMapProp(m, e.key, &found);
    EXPECT_TRUE(found) << e.key;
    EXPECT_STREQ(text, e.text) << e.key;
    TosMemoryFree(text);
  }
  bool found = false;
  EXPECT_EQ(CCgGetMapPropInt(m, "i", &found), -7);
  EXPECT_TRUE(found);
  EXPECT_EQ(CCgGetMapPropInt(m, "missing", &found), 0);
  EXPECT_FALSE(found);
  // A null map reads as empty and takes nothing.
  EXPECT_EQ(CCgGetMapProp(nullptr, "i", &found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_FALSE(CCgSetMapProp(nullptr, "i", "1"));
  // There is no result to check; the call just has to return.
  CCgSetMapPropInt(nullptr, "i", 1);
  // A key stored with a null value reads as not found.
  CCgSetMapProp(m, "n", nullptr);
  EXPECT_EQ(CCgGetMapProp(m, "n", &found), nullptr);
  EXPECT_FALSE(found);
  ccgIntlFreeStringToStringMap(m);
}

// Collects the tokens through the iterator, which is passed and returned by value. Each token is a
// new text to be freed, and a null one would show up as "<null>".
std::vector<std::string> Tokens(const char* text, const char* delimiters) {
  std::vector<std::string> out;
  for (CCgStrTokIter it = CCgStrTokIterator(text, delimiters); CCgStrTokIterHasNext(it); it = CCgStrTokIterNext(it)) {
    char* t = CCgStrTokIterGet(it);
    out.push_back(t ? t : "<null>");
    TosMemoryFree(t);
  }
  return out;
}

// Delimiters at either end give no empty tokens, so "**a***b*" splits into a and b. With no
// delimiters, empty or null, each character is a token of its own.
TEST(StringTokensTest, RunsOfDelimitersCountAsOne) {
  EXPECT_EQ(Tokens(" a\tb  c ", " \t"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Tokens("ab", ""), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Tokens("ab", nullptr), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Tokens("   ", " "), std::vector<std::string>{});
  EXPECT_EQ(Tokens("", " "), std::vector<std::string>{});
  EXPECT_EQ(Tokens(nullptr, " "), std::vector<std::string>{});
  EXPECT_EQ(Tokens("**a***b*", "*"), (std::vector<std::string>{"a", "b"}));
  CCgStrTokIter end = CCgStrTokIterator("", " ");
  EXPECT_EQ(CCgStrTokIterGet(end), nullptr);
  // Stepping on from the end stays at the end, so the position is unchanged.
  EXPECT_EQ(CCgStrTokIterNext(end).text, end.text);
}

}  // namespace
