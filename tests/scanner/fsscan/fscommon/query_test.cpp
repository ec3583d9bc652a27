// The query language: tokens of the lexer, the analyser's values, lookup candidates and
// stored trees, and texts that must fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/SyntaxAnalyzer.h"

namespace {

struct Tok {
  int type;
  long long num;
  std::wstring str;
  bool operator==(const Tok& o) const { return type == o.type && num == o.num && str == o.str; }
};

std::string show(const std::vector<Tok>& v) {
  std::string out;
  for (const Tok& t : v) out += std::to_string(t.type) + ":" + std::to_string(t.num) + ":" + std::string(t.str.begin(), t.str.end()) + " ";
  return out;
}

// Tokens up to and including the first no-token, with the last error.
std::vector<Tok> lex(const wchar_t* text, int* lastError) {
  Lexer l;
  l.setExpression(text);
  std::vector<Tok> out;
  for (int i = 0; i < 50; ++i) {
    fsToken t = l.nextToken();
    bool keepStr = t.getType() <= TK_VARIABLE;
    out.push_back({t.getType(), t.getNumericValue(), keepStr ? t.getStringValue() : L""});
    if (t.getType() == TK_NONE) break;
  }
  *lastError = l.getLastError();
  return out;
}

TEST(Lexer, Table) {
  struct {
    const wchar_t* text;
    std::vector<Tok> want;
    int error;
  } cases[] = {
      {L"[SIZE]>=10", {{2, 0, L"SIZE"}, {7, 1, L""}, {0, 10, L""}, {255, 0, L""}}, 1},
      {L"a  ==  \"x y\"", {{3, 0, L"a"}, {7, 0, L""}, {1, 0, L"x y"}, {255, 0, L""}}, 1},
      {L"[NAME]==\"a\" ", {{2, 0, L"NAME"}, {7, 0, L""}, {1, 0, L"a"}, {255, 0, L""}}, 2},
      {L"!x", {{6, 2, L""}, {3, 0, L"x"}, {255, 0, L""}}, 1},
      {L"a!=b", {{3, 0, L"a"}, {7, 5, L""}, {3, 0, L"b"}, {255, 0, L""}}, 1},
      {L".5", {{0, 0, L""}, {255, 0, L""}}, 1},
      {L"12", {{0, 12, L""}, {255, 0, L""}}, 1},
      {L"1.", {{255, 0, L""}}, 2},
      {L"a&&b||c&d|e", {{3, 0, L"a"}, {6, 0, L""}, {3, 0, L"b"}, {6, 1, L""}, {3, 0, L"c"}, {4, 6, L""}, {3, 0, L"d"}, {4, 7, L""}, {3, 0, L"e"}, {255, 0, L""}}, 1},
      {L". , ;", {{9, 0, L""}, {9, 1, L""}, {9, 2, L""}, {255, 0, L""}}, 1},
      {L"9223372036854775807", {{0, 9223372036854775807LL, L""}, {255, 0, L""}}, 1},
      {L"9223372036854775808", {{0, 0, L""}, {255, 0, L""}}, 1},  // past 64 bits: a number worth 0
      {L"1.5", {{0, 0, L""}, {255, 0, L""}}, 1},
      {L"a\x1" L"b", {{3, 0, L"a"}, {255, 0, L""}}, 2},
      {L"1-2+3", {{0, 1, L""}, {4, 2, L""}, {0, 2, L""}, {4, 0, L""}, {0, 3, L""}, {255, 0, L""}}, 1},
      {L"\"open", {{255, 0, L""}}, 2},
      {L"[1x]", {{255, 0, L""}}, 2},
      {L"pathid(x)", {{3, 0, L"pathid"}, {5, 0, L""}, {3, 0, L"x"}, {5, 1, L""}, {255, 0, L""}}, 1},
  };
  for (const auto& c : cases) {
    int err = -1;
    std::vector<Tok> got = lex(c.text, &err);
    EXPECT_EQ(show(got), show(c.want)) << std::string(c.text, c.text + wcslen(c.text));
    EXPECT_EQ(err, c.error) << std::string(c.text, c.text + wcslen(c.text));
  }
  std::wstring longNumber(256, L'1');
  int err;
  EXPECT_EQ(lex(longNumber.c_str(), &err)[0].type, TK_NONE);
}

// A set outlives the tokens that pointed to it and the expression it came from: the
// lexer keeps it (and frees it with itself, so a long-lived program's queries do not
// pile up sets).
TEST(Lexer, SetsOutliveTheirTokens) {
  Lexer l;
  l.setExpression(L"{\"*.txt\"}");
  FileMaskLookup* kept = l.nextToken().set;
  l.setExpression(L"{\"*.doc\"}");
  FileMaskLookup* second = l.nextToken().set;
  l.setExpression(L"x");
  l.nextToken();
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(kept, second);
  EXPECT_TRUE(kept->find(L"notes.txt"));
  EXPECT_FALSE(kept->find(L"notes.doc"));
  EXPECT_TRUE(second->find(L"notes.doc"));
}

TEST(Lexer, SetsBackAndRestart) {
  Lexer l;
  l.setExpression(L"{\"*.txt\"} x");
  fsToken set = l.nextToken();
  EXPECT_EQ(set.getType(), TK_STRING);
  EXPECT_STREQ(set.getStringValue(), L"\"*.txt\"");
  ASSERT_NE(set.set, nullptr);
  EXPECT_TRUE(set.set->find(L"notes.txt"));
  fsToken after = l.nextToken();
  EXPECT_EQ(after.set, nullptr);
  l.back();
  EXPECT_STREQ(l.nextToken().getStringValue(), L"x");
  EXPECT_TRUE(l.restart());
  EXPECT_NE(l.nextToken().set, nullptr);
  l.setExpression(nullptr);
  EXPECT_EQ(l.getLastError(), Lexer::UNRECOGNISED);
  EXPECT_FALSE(l.restart());
  ExpValue v;
  v.setStringValue(L"x");
  EXPECT_TRUE(resetExpValue(0, v));
  EXPECT_EQ(v.getType(), 0);
  EXPECT_TRUE(resetExpValue(1, v));
  EXPECT_STREQ(v.getStringValue(), L"");
  EXPECT_FALSE(resetExpValue(2, v));
  EXPECT_EQ(v.getType(), 1);
}

class AnalyzerTest : public testing::Test {
 protected:
  void SetUp() override {
    rec.add(L"PATHNAME", FT_TEXT);
    rec.add(L"A", FT_INT32);
    rec.add(L"B", FT_INT32);
    rec.add(L"C", FT_INT32);
    rec.add(L"SIZE", FT_INT64);
    rec.add(L"FILENAME", FT_TEXT);
    static_cast<TextField*>(rec.name(L"PATHNAME"))->value(L"/data/x");
    static_cast<Int32Field*>(rec.name(L"A"))->value(1);
    static_cast<Int32Field*>(rec.name(L"B"))->value(2);
    static_cast<Int32Field*>(rec.name(L"C"))->value(5);
    static_cast<Int64Field*>(rec.name(L"SIZE"))->value(3000000000ull);
    static_cast<TextField*>(rec.name(L"FILENAME"))->value(L"Notes.TXT");
    vars.add(L"pathname", FT_TEXT);
    static_cast<TextField*>(vars.name(L"pathname"))->value(L"/data/x");
  }
  // The parse's value as text, "error" on failure; the stored tree must agree.
  std::string eval(const wchar_t* text, bool caseFlag = true) {
    ExpValue v;
    if (a.parse(text, &rec, &vars, v, caseFlag)) return "error";
    ExpValue again;
    EXPECT_FALSE(a.parse(&rec, &vars, again, caseFlag));
    auto show = [](const ExpValue& x) {
      if (x.getType() == ExpValue::NUMERIC) return std::to_string(x.getNumericValue());
      std::wstring s = x.getStringValue();
      return "'" + std::string(s.begin(), s.end()) + "'";
    };
    EXPECT_EQ(show(v), show(again)) << "tree of " << std::string(text, text + wcslen(text));
    return show(v);
  }
  Fields rec, vars;
  SyntaxAnalyzer a;
};

TEST_F(AnalyzerTest, Values) {
  struct {
    const wchar_t* text;
    const char* want;
  } cases[] = {
      {L"[PATHNAME]==pathname", "1"},
      {L"7/2", "3"},
      {L"-7/2", "-3"},
      {L"\"a\" + \"b\"", "'ab'"},
      {L"\"a\" - \"b\"", "error"},
      {L"\"a\" | \"b\"", "error"},
      {L"2 > 1 > 0", "error"},
      {L"1 ", "error"},
      {L"[SIZE] > 1024", "1"},
      {L"[SIZE] & 4294967295", "3000000000"},
      {L"\"abc\" <= \"abd\"", "1"},
      {L"\"b\" <= \"a\"", "0"},
      {L"[FILENAME]==\"*.txt\"", "0"},
      {L"[FILENAME]!=\"*.txt\"", "1"},
      {L"[FILENAME]=={\"*.TXT\"}", "1"},
      {L"!0 && !(1 || 0)", "0"},
      {L"-(3) + +4", "1"},
      {L"1/0", "error"},
      {L"-9223372036854775807 - 1 / -1", "-9223372036854775806"},
      {L"(-9223372036854775807 - 1) / -1", "error"},
      {L"[NOPE]", "error"},
      {L"nope", "error"},
      {L"1 + \"a\"", "error"},
      {L"\"a\" == 1", "error"},
      {L"!\"a\"", "error"},
      {L"-\"a\"", "error"},
      {L"(1", "error"},
      {L"*1", "error"},
      {L"&&", "error"},
      {L"3 | 4 & 1", "3"},
      {L"[A]==1 && ([B]==2 || [C]==3)", "1"},
      {L"", "error"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.want) << std::string(c.text, c.text + wcslen(c.text));
  EXPECT_EQ(eval(L"[FILENAME]==\"*.txt\"", false), "1");
  ExpValue unused;
  EXPECT_TRUE(a.parse(nullptr, &rec, &vars, unused, true));
}

TEST_F(AnalyzerTest, LookupCandidates) {
  struct {
    const wchar_t* text;
    const wchar_t* name;  // null: none
    long long num;
    const wchar_t* str;
  } cases[] = {
      {L"[PATHNAME]==pathname", nullptr, 0, nullptr},  // a reference on both sides
      {L"[PATHNAME]==\"/data/x\"", L"PATHNAME", 0, L"/data/x"},
      {L"[A]==1 || [B]==2", nullptr, 0, nullptr},
      {L"[A]==1 && ([B]==2 || [C]==3)", L"A", 1, nullptr},
      {L"([A]==1 || [B]==2) && [C]==3", L"C", 3, nullptr},
      {L"[FILENAME]==\"*.txt\"", nullptr, 0, nullptr},
      {L"2==[B]", L"B", 2, nullptr},
      // A text on the left is matched by the record's value as a pattern: no lookup.
      {L"\"a*\"==[FILENAME]", nullptr, 0, nullptr},
      {L"\"abc\"==[FILENAME]", nullptr, 0, nullptr},
      // A set is matched member by member: its text is no key.
      {L"[FILENAME]=={\"a.txt\" \"b.txt\"}", nullptr, 0, nullptr},
      {L"!([A]==1)", nullptr, 0, nullptr},
      {L"[A]==1 && [B]==2", L"A", 1, nullptr},
  };
  for (const auto& c : cases) {
    ExpValue v, hash;
    a.parse(c.text, &rec, &vars, v, true);
    bool got = a.getHashValue(hash);
    ASSERT_EQ(got, c.name != nullptr) << std::string(c.text, c.text + wcslen(c.text));
    if (!c.name) continue;
    EXPECT_STREQ(hash.getNValueString(), c.name);
    if (c.str) {
      EXPECT_STREQ(hash.getStringValue(), c.str);
    } else {
      EXPECT_EQ(hash.getNumericValue(), c.num);
    }
  }
}

TEST_F(AnalyzerTest, StoredTreeFollowsNewRecords) {
  ExpValue v;
  // Set literals compare case-sensitively whatever the flag.
  ASSERT_FALSE(a.parse(L"[C] * 2 > 9 && [FILENAME] == {\"*.TXT\"}", &rec, &vars, v, false));
  EXPECT_EQ(v.getNumericValue(), 1);
  static_cast<Int32Field*>(rec.name(L"C"))->value(4);
  ASSERT_FALSE(a.parse(&rec, &vars, v, false));
  EXPECT_EQ(v.getNumericValue(), 0);
  Fields other;
  EXPECT_TRUE(a.parse(&other, &vars, v, false));  // the fields are not there
  SyntaxAnalyzer fresh;
  EXPECT_TRUE(fresh.parse(&rec, &vars, v, false));  // no tree yet
}

TEST_F(AnalyzerTest, DeepAndLongTextsFail) {
  ExpValue v;
  std::wstring deep(100000, L'(');
  deep += L"1";
  deep += std::wstring(100000, L')');
  EXPECT_TRUE(a.parse(deep.c_str(), &rec, &vars, v, true));
  std::wstring nots(100000, L'!');
  nots += L"1";
  EXPECT_TRUE(a.parse(nots.c_str(), &rec, &vars, v, true));
  std::wstring chain = L"1";
  for (int i = 0; i < 50000; ++i) chain += L"+1";
  EXPECT_TRUE(a.parse(chain.c_str(), &rec, &vars, v, true));
  std::wstring fine = L"1";
  for (int i = 0; i < 500; ++i) fine += L"+1";
  EXPECT_EQ(eval(fine.c_str()), "501");
}

struct Upper : UnaryCmd {
  int execute(ExpValue&, ExpValue&) override { return 0; }
};
struct Join : BinaryCmd {
  int execute(ExpValue&, ExpValue&, ExpValue&) override { return 0; }
};

TEST(Commands, Registration) {
  SyntaxAnalyzer a;
  Upper u;
  Join j;
  EXPECT_EQ(SyntaxAnalyzer::commandCount(), 0u);
  EXPECT_TRUE(SyntaxAnalyzer::addCmdToken(L"path", 1, 1, &u));
  EXPECT_FALSE(SyntaxAnalyzer::addCmdToken(L"path", 1, 1, &u));
  EXPECT_TRUE(SyntaxAnalyzer::addCmdToken(L"path", 1, 0, &u));
  EXPECT_TRUE(SyntaxAnalyzer::addCmdToken(L"type", 0, 1, 1, &j));
  EXPECT_FALSE(SyntaxAnalyzer::addCmdToken(std::wstring(33, L'n').c_str(), 0, 1, &u));
  EXPECT_TRUE(SyntaxAnalyzer::addCmdToken(std::wstring(32, L'n').c_str(), 0, 1, &u));
  EXPECT_FALSE(SyntaxAnalyzer::addCmdToken(L"bad", 2, 1, &u));
  EXPECT_FALSE(SyntaxAnalyzer::addCmdToken(nullptr, 0, 1, &u));
  EXPECT_FALSE(SyntaxAnalyzer::addCmdToken(L"x", 0, 1, static_cast<UnaryCmd*>(nullptr)));
  EXPECT_TRUE(SyntaxAnalyzer::findCmdToken(L"type", 1, 1));
  EXPECT_FALSE(SyntaxAnalyzer::findCmdToken(L"type", 1));
  SyntaxAnalyzer again;
  EXPECT_EQ(SyntaxAnalyzer::commandCount(), 0u);
}

// Handlers for stored trees: the length of a text, and the sum of two numbers (a
// negative sum fails).
struct Length : UnaryCmd {
  int calls = 0;
  int execute(ExpValue& arg, ExpValue& out) override {
    ++calls;
    out.setNumericValue(static_cast<long long>(wcslen(arg.getStringValue())));
    return 0;
  }
};
struct Sum : BinaryCmd {
  int execute(ExpValue& x, ExpValue& y, ExpValue& out) override {
    const long long s = x.getNumericValue() + y.getNumericValue();
    if (s < 0) return 1;
    out.setNumericValue(s);
    return 0;
  }
};

fsToken Token(int type, long long num, const wchar_t* text = nullptr) {
  fsToken t;
  t.setType(type);
  t.setNumericValue(num);
  if (text) t.setStringValue(text);
  return t;
}

TEST(Commands, StoredTreeRunsTheHandler) {
  const fsToken none;
  struct {
    const char* name;
    long long command;  // index: 0 len, 1 sum
    fsToken left, right;
    bool noExecute;
    long long want;
    bool failed;
    int lengthCalls;
  } cases[] = {
      {"unary", 0, Token(TK_STRING, 0, L"abcd"), none, false, 4, false, 1},
      {"binary", 1, Token(TK_NUMBER, 2), Token(TK_NUMBER, 3), false, 5, false, 0},
      {"execute fails", 1, Token(TK_NUMBER, 2), Token(TK_NUMBER, -3), false, 0, true, 0},
      {"argument type", 0, Token(TK_NUMBER, 4), none, false, 0, true, 0},
      {"second argument type", 1, Token(TK_NUMBER, 2), Token(TK_STRING, 0, L"x"), false, 0, true, 0},
      {"not registered", 7, Token(TK_NUMBER, 2), none, false, 0, true, 0},
      {"not executed", 0, Token(TK_STRING, 0, L"abcd"), none, true, 0, false, 0},
  };
  for (const auto& c : cases) {
    SyntaxAnalyzer a;
    Length len;
    Sum sum;
    ASSERT_TRUE(SyntaxAnalyzer::addCmdToken(L"len", 0, 1, &len));
    ASSERT_TRUE(SyntaxAnalyzer::addCmdToken(L"sum", 0, 0, 0, &sum));
    a.noExecute = c.noExecute;
    TreeNode* node = Tree::createTreeNode();
    node->token = Token(TK_COMMAND, c.command);
    Tree::setLeftTreeNode(node, &c.left);
    Tree::setRightTreeNode(node, &c.right);
    const ExpValue v = a.evaluateExp(node);
    Tree::free(node);
    EXPECT_EQ(v.getType(), ExpValue::NUMERIC) << c.name;
    EXPECT_EQ(v.getNumericValue(), c.want) << c.name;
    EXPECT_EQ(len.calls, c.lengthCalls) << c.name;
    // After a failure every further evaluation gives the default value.
    TreeNode* leaf = Tree::createTreeNode();
    leaf->token = Token(TK_NUMBER, 9);
    EXPECT_EQ(a.evaluateExp(leaf).getNumericValue(), c.failed ? 0 : 9) << c.name;
    Tree::free(leaf);
  }
}

// The value of a set operand is computed once and kept in its token.
TEST(StoredTree, SetOperandComputedOnce) {
  Lexer lex;
  lex.setExpression(L"{\"*.txt\"} {\"*.doc\"}");
  const fsToken texts = lex.nextToken();
  const fsToken docs = lex.nextToken();
  ASSERT_NE(texts.set, nullptr);
  ASSERT_NE(docs.set, nullptr);
  const fsToken name = Token(TK_STRING, 0, L"notes.txt");
  SyntaxAnalyzer a;
  TreeNode* node = Tree::createTreeNode();
  node->token = Token(TK_RELATION, 0);
  Tree::setLeftTreeNode(node, &name);
  Tree::setRightTreeNode(node, &texts);
  EXPECT_EQ(a.evaluateExp(node).getNumericValue(), 1);
  ASSERT_NE(node->right->token.cached, nullptr);
  node->right->token.set = docs.set;  // a later change of the token is not looked at again
  EXPECT_EQ(a.evaluateExp(node).getNumericValue(), 1);
  Tree::free(node);
}

}  // namespace
