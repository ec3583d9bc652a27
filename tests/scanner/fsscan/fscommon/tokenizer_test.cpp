// The criteria tokenizer and the 0/1 evaluator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Tokenizer.h"

namespace {

// Tokens are collected the way strtok is used: the first call passes the text, later calls pass
// nullptr and go on from a position kept between calls, until an empty token marks the end. The
// evaluator tests run 0/1 expressions through execute and then read error, because a false result
// alone does not tell a false expression from a malformed one.
std::vector<std::wstring> allTokens(const wchar_t* text, size_t capacity = 64) {
  std::vector<std::wstring> out;
  std::vector<wchar_t> buf(capacity);
  bool first = true;
  for (int guard = 0; guard < 100; ++guard) {
    if (!tokenize(first ? text : nullptr, buf.data(), capacity)) {
      out.push_back(L"<refused>");
      break;
    }
    first = false;
    out.push_back(buf.data());
    if (!buf[0]) break;
  }
  return out;
}

TEST(Tokenize, Table) {
  struct {
    const wchar_t* text;
    std::vector<std::wstring> want;
  } cases[] = {
      {L"a & \"b c\"", {L"a", L"&", L"b c", L""}},
      {L"a b", {L"ab", L""}},
      {L"!(x|y)", {L"!", L"(", L"x", L"|", L"y", L")", L""}},
      {L"k\"&|\"v&w", {L"k&|v", L"&", L"w", L""}},
      {L"\"open", {L"open", L""}},
      {L"", {L""}},
  };
  for (const auto& c : cases) EXPECT_EQ(allTokens(c.text), c.want);
}

TEST(Tokenize, TooLongLeavesThePosition) {
  wchar_t buf[4];
  ASSERT_FALSE(tokenize(L"abcd&e", buf, 4));  // abcd needs 5 with the terminator
  EXPECT_FALSE(tokenize(nullptr, buf, 4));     // still at the start
  wchar_t big[8];
  ASSERT_TRUE(tokenize(nullptr, big, 8));
  EXPECT_STREQ(big, L"abcd");
  // An operator alone needs a capacity of 5.
  EXPECT_FALSE(tokenize(nullptr, buf, 4));
  ASSERT_TRUE(tokenize(nullptr, big, 8));
  EXPECT_STREQ(big, L"&");
}

TEST(Evaluator, Table) {
  // The rows fix the grouping: "1|0&0" is 1|(0&0), so true, where left to right would give 0. A
  // "!" covers all that follows, so "!1|1" is !(1|1), false.
  struct {
    const wchar_t* text;
    bool value, error;
  } cases[] = {
      {L"1&(0|1)", true, false}, {L"!1|1", false, false}, {L"1)", false, true}, {L"2", false, true},
      {L"0", false, false},      {L"1", true, false},     {L"(1", false, true}, {L"", false, true},
      {L"1|0&0", true, false},   {L"!0", true, false},    {L"1&", false, true}, {L"((1))", true, false},
  };
  for (const auto& c : cases) {
    Evaluator e;
    EXPECT_EQ(e.execute(c.text), c.value) << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(e.error(), c.error) << testing::PrintToString(std::wstring(c.text));
  }
  Evaluator e;
  EXPECT_FALSE(e.execute(nullptr));
  EXPECT_TRUE(e.error());
}

TEST(Evaluator, DeepNestingFailsWithoutExhaustingTheStack) {
  std::wstring deep(100000, L'(');
  deep += L"1";
  deep += std::wstring(100000, L')');
  Evaluator e;
  EXPECT_FALSE(e.execute(deep.c_str()));
  EXPECT_TRUE(e.error());
  // Negations nest without parentheses and need a depth limit too. An even number of them before 1
  // would evaluate to true, so false here shows the refusal.
  std::wstring nots(100000, L'!');
  nots += L"1";
  EXPECT_FALSE(e.execute(nots.c_str()));
  EXPECT_TRUE(e.error());
}

}  // namespace
