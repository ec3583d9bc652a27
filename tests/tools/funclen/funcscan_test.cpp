/*
 * Checks the function length tool at two levels. The table of cases gives functionsOf small source
 * texts and compares the functions found, with their start lines and lengths, and the FuncCheck
 * tests hold sources in memory against a parsed list of allowed lengths. The last test runs the
 * built program on a temporary tree and looks at its output and exit code. The helper lines() sets
 * the length of the functions in both kinds of check.
 */
#include "tools/funclen/funcscan.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A body of n lines; with the head line and the closing brace around it the function is n + 2
// lines long, so lines(10) gives a function of 12.
std::string lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "  x();\n";
  return s;
}

// "name:lines" of every function found.
std::vector<std::string> found(const std::string& text) {
  std::vector<std::string> out;
  // The start line stands before the plus and the length after it: a one-line g on the third line
  // reads "g:3+1".
  for (const funcscan::Function& f : funcscan::functionsOf(text))
    out.push_back(f.name + ":" + std::to_string(f.line) + "+" + std::to_string(f.lines));
  return out;
}

// The name becomes part of the test's name in gtest, so it must be unique and made of letters,
// digits and underscores only.
struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> want;
};

class FunctionsOf : public ::testing::TestWithParam<Case> {};

TEST_P(FunctionsOf, FindsEachDefinitionWithItsLength) { EXPECT_EQ(found(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Heads, FunctionsOf,
    ::testing::Values(
        Case{"PlainFunction", "int f(int a) {\n  return a;\n}\n", {"f:1+3"}},
        Case{"NamespaceAndQualifiedName", "namespace n {\nvoid A::b() const {\n}\n}  // namespace n\n", {"A::b:2+2"}},
        Case{"ClassMembersAndAccessLabels",
             "class C : public B {\n public:\n  int g() { return 1; }\n private:\n  int x_{0};\n};\n",
             {"g:3+1"}},
        Case{"ConstructorWithBraceInitializers", "C::C(int a)\n    : x_{a}, y_(a), z_{} {\n  go();\n}\n", {"C::C:1+4"}},
        Case{"DestructorAndOperators",
             "C::~C() {}\nbool operator==(const C& a, const C& b) {\n return true;\n}\nvoid C::operator()(int) {\n}\n",
             {"C::~C:1+1", "operator==:2+3", "C::operator():5+2"}},
        Case{"InitializersEnumsAndStructsAreNoBodies",
             "int a[] = {1, 2};\nenum class E : int { A, B };\nstruct S { int x; };\nstatic const S s = {f(1)};\n"
             "void h() {\n}\n",
             {"h:5+2"}},
        Case{"ExternBlockAndTrailingReturn", "extern \"C\" {\nauto k(int) -> int {\n  return 0;\n}\n}\n", {"k:2+3"}},
        Case{"BracesInCommentsAndStringsDoNotCount",
             "void s() {\n  const char* t = \"{{{\"; // }}\n  /* { */ char c = '{';\n  auto r = R\"x({)x\";\n}\n"
             "void u() {}\n",
             {"s:1+5", "u:6+1"}},
        Case{"OnlyTheFirstBranchOfAConditionalCounts",
             "#ifdef A\nvoid v() {\n#else\nvoid v(int) {\n#endif\n  w();\n}\n#if 0\nvoid dead() {\n#endif\n",
             {"v:2+6"}},
        Case{"LambdaAndLocalClassCountWithTheirFunction",
             "void m() {\n  auto l = [](int a) {\n    return a;\n  };\n  struct L { void z() {} };\n}\n", {"m:1+6"}},
        Case{"TemplateAndNoexcept", "template <typename T>\nT Box<T>::get() noexcept(true) {\n  return t;\n}\n",
             {"Box<T>::get:2+3"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(FuncCheck, LongFunctionsMustBeListedAndMayOnlyShrink) {
  // With the limit of 5 all four long functions would be too long, but the ones in the tests and
  // fuzz folders give no fault below.
  std::vector<funcscan::Source> src = {
      {"common/a.cpp", "void big() {\n" + lines(10) + "}\nvoid small() {\n}\n"},
      {"common/b.cpp", "void grown() {\n" + lines(12) + "}\n"},
      {"tests/common/t.cpp", "void inTest() {\n" + lines(20) + "}\n"},
      {"peers/x/fuzz/f.cpp", "void inFuzz() {\n" + lines(20) + "}\n"},
  };
  std::vector<funcscan::Listed> list;
  std::string error;
  ASSERT_TRUE(funcscan::parseList("# rows\ncommon/b.cpp grown 13 : a table\ncommon/a.cpp small 9 : gone\n", &list,
                                  &error))
      << error;
  // big has no row and fails on the limit, grown has 14 lines where its row allows 13, and small
  // with its 2 lines no longer needs a row.
  std::vector<std::string> faults = funcscan::check(src, list, 5, "long.txt");
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_EQ(faults[0], "common/a.cpp:1: big is 12 lines long (at most 5): split it into named steps");
  EXPECT_EQ(faults[1],
            "common/b.cpp:1: grown grew to 14 lines; long.txt line 2 allows 13: a new step becomes a function of its own");
  EXPECT_EQ(faults[2], "long.txt:3: common/a.cpp small is no longer over 5 lines: take its row off the list");
  // listLong is given no list, so it also shows grown, which has a row, and puts a question mark
  // where the reason goes.
  EXPECT_EQ(funcscan::listLong(src, 5),
            (std::vector<std::string>{"common/a.cpp big 12 : ?", "common/b.cpp grown 14 : ?"}));
}

TEST(FuncCheck, ListRowsNeedLengthAndReason) {
  const std::vector<std::pair<const char*, const char*>> bad = {
      {"a.cpp f 120", "line 1: a row needs \"PATH NAME LINES : reason\""},
      {"a.cpp f : why", "line 1: a row needs \"PATH NAME LINES : reason\""},
      {"\na.cpp f x12 : why", "line 2: a row needs \"PATH NAME LINES : reason\""},
      {"a.cpp f 120 :   ", "line 1: a row needs \"PATH NAME LINES : reason\""},
  };
  for (const auto& [text, want] : bad) {
    std::vector<funcscan::Listed> list;
    std::string error;
    EXPECT_FALSE(funcscan::parseList(text, &list, &error)) << text;
    EXPECT_EQ(error, want) << text;
  }
}

// Returns what the command writes to its standard output and sets rc to its exit code, or to -1
// when it could not be started or did not exit by itself. Error output is not caught.
std::string run(const std::string& cmd, int* rc) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *rc = -1;
    return out;
  }
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Only after the output is read to its end: closing the pipe earlier could end a program that is
  // still writing by SIGPIPE.
  int st = pclose(p);
  *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

TEST(FuncCheck, ProgramExitsOneNamingTheFaultAndZeroOnceListed) {
  // An array and not a pointer to a literal, since mkdtemp writes the folder's name over the X
  // characters.
  char tmpl[] = "/tmp/funclen.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "common");
  fs::create_directories(root / "build" / "x");
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // program runs.
  std::ofstream(root / "common" / "a.cpp") << "void big() {\n" << lines(8) << "}\n";
  // A function of 52 lines below build/, which must not appear in the output: the program passes
  // over that folder.
  std::ofstream(root / "build" / "x" / "gen.cpp") << "void gen() {\n" << lines(50) << "}\n";
  std::ofstream(root / "list.txt") << "";
  const std::string base = std::string(ZOR_FUNCLEN) + " --root " + root.string() + " --limit 5";
  int rc = 0;
  std::string out = run(base + " --list " + (root / "list.txt").string(), &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out, "common/a.cpp:1: big is 10 lines long (at most 5): split it into named steps\n");
  // Printing the rows is no check, so the exit code is 0 although big is over the limit.
  EXPECT_EQ(run(base + " --print", &rc), "common/a.cpp big 10 : ?\n");
  EXPECT_EQ(rc, 0);
  std::ofstream(root / "list.txt") << "common/a.cpp big 10 : a table of cases\n";
  EXPECT_EQ(run(base + " --list " + (root / "list.txt").string(), &rc), "");
  EXPECT_EQ(rc, 0);
  // A list that cannot be read gives 2, apart from the 1 for a function that is too long.
  run(base + " --list " + (root / "missing.txt").string() + " 2>/dev/null", &rc);
  EXPECT_EQ(rc, 2);
  fs::remove_all(root);
}

}  // namespace
