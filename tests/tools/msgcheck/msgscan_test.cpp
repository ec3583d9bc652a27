// The scanner finds each way of passing a message number, exactly: every number
// that reaches a message call, nothing else, and the sites it cannot follow.
#include "tools/msgcheck/msgscan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Feeds short C++ texts held in memory to msgscan::scan and compares what it reports with what was
// written into them. The table from rows() drives one parameterized test: each row's sources are
// scanned together as one program, and the result is reduced to a set of numbers and a set of
// expressions that could not be followed. Those sets drop order, repeats and positions, so the
// single tests further down check line numbers, the call a number went through and the list of
// wrapper forms. No state passes from one scan to the next.
struct Row {
  const char* name;
  // Path and text of each file. The paths matter, because an #include line in one text names
  // another entry of the same list, as lib/err.h and other/err.h do in the row about wrapper
  // headers.
  std::vector<msgscan::Source> sources;
  // The full expected set: a number missing from it fails the row just as a number too many does.
  // Order and repeats do not count.
  std::set<long> numbers;
  std::set<std::string> unresolved;  // expressions, blanks removed
};

// A number used at several sites collapses to one entry here, and its path, line and call name are
// dropped.
std::set<long> numbersOf(const msgscan::Result& r) {
  std::set<long> s;
  for (const msgscan::Use& u : r.uses) s.insert(u.number);
  return s;
}

// The expression goes through msgscan::squeeze first, so the source text "1976 + reason" is
// compared as "1976+reason" and the spacing in a row's text does not matter.
std::set<std::string> unresolvedOf(const msgscan::Result& r) {
  std::set<std::string> s;
  for (const msgscan::Unresolved& u : r.unresolved) s.insert(msgscan::squeeze(u.expr));
  return s;
}

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. To cover a new form, add a row whose numbers occur in no other role in its texts; a stray
// match then shows up as an extra number.
const std::vector<Row>& rows() {
  // Some expected values are computed. With kFirst = 1210, kSecond is 1211 and kThird is 1210 + 5
  // = 1215; 1230 + 2 gives 1232. Zero is no message number: nlprintf(0), the zeros in kTexts and
  // kGrid and the "return 0" of mapRc appear in neither set. One variable can land in both sets: n
  // starts as 1804, which is reported, and "n += x" makes n unresolved as well. Where two included
  // headers give kOther the values 2603 and 2604, neither is taken and the name itself is
  // reported.
  static const std::vector<Row> r = {
      {"EveryEntryOfTheMessageLayer",
       {{"a.cpp",
         "void f(FILE* out, char* t) {\n"
         "  nlprintf(1001, 2);\n"
         "  nlfprintf(out, 1002);\n"
         "  nlsprintf(&t, 1003, \"x\");\n"
         "  nlLogMessage(&t, 1004);\n"
         "  trNlsPrintf(trSrcFile, __LINE__, 1005, 7);\n"
         "  trNlsLogPrintf(trSrcFile, __LINE__, TR_COMM, 1006, 3, 4);\n"
         "  psLogNlsMsg(1007, 6, 1);\n"
         "  nlGetMsgSev(1008);\n"
         "}\n"}},
       {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008},
       {}},
      {"DeclarationsDefinitionsCommentsAndTextsAreNoUses",
       {{"nl.h",
         "int nlprintf(unsigned msgNum, ...);\n"
         "int nlfprintf(FILE* stream, unsigned, ...);\n"
         "int (*nlsprintf)(char** out, unsigned msgNum, ...);\n"},
        {"nl.cpp",
         "int nlprintf(unsigned msgNum, ...) { return nlvfprintf(msgNum, ap); }\n"
         "// nlprintf(1111);\n"
         "/* nlprintf(1112); */\n"
         "const char* s = \"nlprintf(1113)\";\n"
         "void g() { nlprintf(0); }\n"}},
       {},
       {}},
      {"AStreamOverloadIsToldApartByItsArgumentCount",
       {{"nl.cpp",
         "int nlvfprintf(unsigned msgNum, va_list ap) { nlVmessage(&t, msgNum, &v, ap); return 0; }\n"
         "int nlvfprintf(FILE* stream, unsigned msgNum, va_list ap) { nlVmessage(&t, msgNum, &v, ap); return 0; }\n"
         "int nlfprintf(FILE* stream, unsigned msgNum, ...) { return nlvfprintf(stream, msgNum, ap); }\n"
         "int nlprintf(unsigned msgNum, ...) { return nlvfprintf(msgNum, ap); }\n"
         "void f(va_list ap) {\n"
         "  nlfprintf(stdout, 1401);\n"
         "  nlvfprintf(stderr, 1402, ap);\n"
         "  nlvfprintf(1403, ap);\n"
         "}\n"}},
       {1401, 1402, 1403},
       {}},
      {"NamedConstants",
       {{"m.h",
         "#define MSG_OPEN 1201\n"
         "enum { kFirst = 1210, kSecond, kThird = kFirst + 5 };\n"
         "namespace msgs { constexpr unsigned kClose = 1220; }\n"
         "static const int kLimit = 0x4c5;\n"},
        {"m.cpp",
         "#include \"m.h\"\n"
         "void f() {\n"
         "  nlprintf(MSG_OPEN);\n"
         "  nlprintf(kSecond);\n"
         "  nlprintf(kThird);\n"
         "  nlprintf(msgs::kClose);\n"
         "  nlprintf(kLimit);\n"
         "  nlprintf(1230 + 2);\n"
         "}\n"}},
       {1201, 1211, 1215, 1220, 0x4c5, 1232},
       {}},
      {"EachFileSeesItsOwnConstantFirst",
       {{"a.cpp", "constexpr unsigned kMsg = 2601;\nvoid f() { nlprintf(kMsg); }\n"},
        {"b.cpp", "constexpr unsigned kMsg = 2602;\nvoid g() { nlprintf(kMsg); }\n"},
        {"x.h", "enum { kOther = 2603 };\n"},
        {"y.h", "enum { kOther = 2604 };\n"},
        {"c.cpp", "#include \"x.h\"\n#include \"y.h\"\nvoid h() { nlprintf(kOther); }\n"}},
       {2601, 2602},
       {"kOther"}},
      {"CastsParenthesesAndBothArmsOfAChoice",
       {{"c.cpp",
         "void f(bool c, int d) {\n"
         "  nlprintf(static_cast<unsigned>(c ? 1301 : 1302));\n"
         "  nlprintf((unsigned)(1303));\n"
         "  nlprintf(unsigned(1304));\n"
         "  nlfprintf(stdout, d == 1 ? 1305 : d == 2 ? 1306 : 1307);\n"
         "}\n"}},
       {1301, 1302, 1303, 1304, 1305, 1306, 1307},
       {}},
      {"WrappersOfWrappers",
       {{"w.cpp",
         "namespace {\n"
         "void show(unsigned m) { nlprintf(m); }\n"
         "int report(int rc, unsigned msg, const char* a) { show(msg); return rc; }\n"
         "}\n"
         "void f() { show(1401); report(5, 1402, \"x\"); }\n"}},
       {1401, 1402},
       {}},
      {"AWrapperIsSeenWhereItsHeaderIs",
       {{"lib/err.h", "void showErr(int rc, unsigned msg);\n"},
        {"lib/err.cpp", "#include \"lib/err.h\"\nvoid showErr(int rc, unsigned msg) { nlprintf(msg, rc); }\n"},
        {"b.cpp", "#include \"lib/err.h\"\nvoid g(Panel& p) { showErr(1, 1501); p.showErr(1, 1503); }\n"},
        {"other/err.h", "void showErr(int a, int b);\n"},
        {"c.cpp", "#include \"other/err.h\"\nvoid h() { showErr(1, 1502); }\n"}},
       {1501},
       {}},
      {"FileLocalWrappersOfOneNameKeepTheirOwnArgument",
       {{"x.cpp", "namespace {\nint finish(int a, unsigned msg) { return nlprintf(msg); }\n}\nint f() { return finish(1, 1601); }\n"},
        {"y.cpp",
         "static int finish(int a, bool d, unsigned msg) { return nlprintf(msg); }\n"
         "int g() { return finish(1, true, 1602); }\n"}},
       {1601, 1602},
       {}},
      {"NamedLambdaIsSeenInItsFunctionOnly",
       {{"l.cpp",
         "void f(FILE* out) {\n"
         "  auto line = [&](unsigned m) { nlfprintf(out, m); };\n"
         "  line(1701);\n"
         "}\n"
         "void line(const char* a, const char* b);\n"
         "void g() { line(\"label\", \"value\"); }\n"}},
       {1701},
       {}},
      {"EveryValueOfALocalVariable",
       {{"v.cpp",
         "void f(int x) {\n"
         "  unsigned m = 1801;\n"
         "  if (x) m = 1802;\n"
         "  switch (x) { case 3: m = 1803; break; }\n"
         "  nlprintf(m);\n"
         "}\n"
         "void g(int x) {\n"
         "  unsigned n = 1804;\n"
         "  n += x;\n"
         "  nlprintf(n);\n"
         "}\n"}},
       {1801, 1802, 1803, 1804},
       {"n"}},
      {"EveryElementOfATable",
       {{"t.cpp",
         "static const unsigned kTexts[] = {1901, 1902, 0};\n"
         "const unsigned kGrid[2][2] = {{1903, 1904}, {1905, 0}};\n"
         "void f(int i, int j) {\n"
         "  nlprintf(kTexts[i]);\n"
         "  nlprintf(kGrid[i][j]);\n"
         "  for (unsigned m : kTexts) nlprintf(m);\n"
         "}\n"}},
       {1901, 1902, 1903, 1904, 1905},
       {}},
      {"AFieldOfARowTableAndWhatAFunctionReturns",
       {{"map.h", "class RcMap {\n public:\n  static uint16_t msgOf(int rc);\n};\n"},
        {"map.cpp",
         "#include \"map.h\"\n"
         "namespace {\n"
         "struct Row {\n  int rc;\n  uint16_t msg;\n};\n"
         "constexpr Row kRows[] = {\n    {-50, 2001}, {0, 2002},\n    {4, 2003},\n};\n"
         "}\n"
         "uint16_t RcMap::msgOf(int rc) {\n"
         "  for (const Row& r : kRows)\n    if (r.rc == rc) return r.msg;\n"
         "  return 2004;\n"
         "}\n"},
        {"user.cpp", "#include \"map.h\"\nvoid f(int rc) { const uint16_t m = RcMap::msgOf(rc); nlprintf(m); }\n"}},
       {2001, 2002, 2003, 2004},
       {}},
      {"ValuesStoredIntoAFieldTheMessageCallReads",
       {{"ev.h", "struct Ev {\n  unsigned short msgNum;\n  unsigned char flags;\n};\n"},
        {"ev.cpp",
         "#include \"ev.h\"\n"
         "int formatEv(Ev* e) { return nlGetMsgSev(e->msgNum); }\n"
         "int logEv(int n, int f) {\n  Ev ev{};\n  ev.msgNum = static_cast<unsigned short>(n);\n  return formatEv(&ev);\n}\n"
         "Ev kFixed = {2101, 0};\n"
         "Ev kNamed = {.msgNum = 2102, .flags = 1};\n"},
        {"user.cpp", "#include \"ev.h\"\nint logEv(int n, int f);\nvoid g() { logEv(2103, 0); }\n"},
        {"other.cpp",
         "struct Span {\n  unsigned begin, end;\n};\n"
         "struct Other {\n  int msgNum;\n};\n"
         "void h(Other* o) { o->msgNum = 77; }\n"
         "void k() { auto* p = lookUp(); p->msgNum = 78; }\n"}},
       {2101, 2102, 2103},
       {}},
      {"FunctionLikeMacro",
       {{"mac.h", "#define LOG_ERR(n, rc) \\\n  trNlsLogPrintf(trSrcFile, __LINE__, TR_ERROR, (n), (rc))\n"},
        {"mac.cpp", "#include \"mac.h\"\nvoid f(int rc) { LOG_ERR(2201, rc); }\n"}},
       {2201},
       {}},
      {"AMethodIsSeenOnItsOwnClassOnly",
       {{"rc.h", "class GlobalRc {\n public:\n  int set(int msgNum);\n};\nextern GlobalRc* gRc;\n"},
        {"rc.cpp",
         "#include \"rc.h\"\n"
         "int GlobalRc::set(int msgNum) { return nlGetMsgSev(static_cast<unsigned>(msgNum)); }\n"},
        {"user.cpp",
         "#include \"rc.h\"\n"
         "struct Text {\n  void set(const char* s);\n};\n"
         "void f(GlobalRc* mine) {\n"
         "  gRc->set(2301);\n"
         "  mine->set(2302);\n"
         "  Text t;\n  t.set(\"x\");\n"
         "  std::bitset<8> bits;\n  bits.set(3);\n"
         "  set(4);\n"
         "}\n"}},
       {2301, 2302},
       {}},
      {"ACaseThatReturnsItsParameter",
       {{"sw.cpp",
         "int mapRc(int rc) {\n"
         "  switch (rc) {\n"
         "    case 0: return 0;\n"
         "    case 7: return 2401;\n"
         "    case 2402:\n"
         "    case 2403: return rc;\n"
         "    default: return 2404;\n"
         "  }\n"
         "}\n"
         "void f(int rc) { int code = mapRc(rc); nlfprintf(stdout, static_cast<unsigned>(code)); }\n"}},
       {2401, 2402, 2403, 2404},
       {}},
      {"ComputedNumbersAreReported",
       {{"u.cpp",
         "void f(int reason, unsigned* out) {\n"
         "  nlprintf(1976 + reason);\n"
         "  nlprintf(*out);\n"
         "  nlprintf(unknownCall());\n"
         "}\n"}},
       {},
       {"1976+reason", "*out", "unknownCall()"}},
      {"ACallThroughAMemberOfTheEntrysName",
       {{"p.cpp", "void f(const Entries& m) { m.nlprintf(2501); entries().nlvsprintf(&t, 2502, ap); }\n"}},
       {2501, 2502},
       {}},
  };
  return r;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Without it a failing row would be printed as raw bytes instead of by name.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class ScanTest : public ::testing::TestWithParam<Row> {};

// Both comparisons are EXPECT, so a row that fails on its numbers still shows its unresolved
// expressions, which often tell why a number is missing.
TEST_P(ScanTest, FindsExactlyTheNumbers) {
  const Row& row = GetParam();
  msgscan::Result r = msgscan::scan(row.sources);
  EXPECT_EQ(numbersOf(r), row.numbers);
  EXPECT_EQ(unresolvedOf(r), row.unresolved);
}

// The row's name becomes the last part of the test name, as in
// Forms/ScanTest.FindsExactlyTheNumbers/NamedConstants. GoogleTest accepts only letters, digits
// and underscores there and wants each name once, so row names must keep to that.
INSTANTIATE_TEST_SUITE_P(Forms, ScanTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

TEST(Scan, SitesNameTheLineWhereTheNumberIsWritten) {
  msgscan::Result r = msgscan::scan({{"src/map.cpp",
                                      "struct Row {\n  int rc;\n  unsigned msg;\n};\n"
                                      "const Row kRows[] = {\n  {1, 3001},\n  {2, 3002},\n};\n"
                                      "void f(int i) {\n  nlprintf(kRows[i].msg);\n"
                                      "  trNlsPrintf(trSrcFile, __LINE__,\n              3003);\n}\n"}});
  // Fatal on purpose of the indexing below: with fewer than three uses the next lines would read
  // past the end of the vector.
  ASSERT_EQ(r.uses.size(), 3u);
  EXPECT_EQ(r.uses[0].number, 3001);
  EXPECT_EQ(r.uses[0].at.path, "src/map.cpp");
  EXPECT_EQ(r.uses[0].at.line, 6u);
  EXPECT_EQ(r.uses[1].at.line, 7u);
  EXPECT_EQ(r.uses[2].at.line, 12u);
  // For a number written directly in a call, via holds the name of that call.
  EXPECT_EQ(r.uses[2].via, "trNlsPrintf");
}

// The ground floor writes catalogue messages through its diagnostics sink: those calls
// are entries like the trace facility's, also behind a wrapper of the allocator's kind.
TEST(Scan, TheGroundFloorsSinkCallsAreEntries) {
  msgscan::Result r = msgscan::scan(
      {{"mem/diag.h",
        "template <typename... A>\nvoid logMsg(const char* f, int l, unsigned msg, A... a) {\n"
        "  lowLogMsg(4, f, static_cast<unsigned>(l), msg, a...);\n}\n"
        "void g(int h) {\n  logMsg(__FILE_NAME__, __LINE__, 21155, h);\n"
        "  lowTraceMsg(__FILE_NAME__, __LINE__, 21161, h);\n}\n"}});
  ASSERT_EQ(r.uses.size(), 2u);
  EXPECT_EQ(r.uses[0].number, 21155);
  EXPECT_EQ(r.uses[0].at.line, 6u);
  EXPECT_EQ(r.uses[1].number, 21161);
  EXPECT_EQ(r.uses[1].via, "lowTraceMsg");
  // The parameter msg inside logMsg must not be reported as a number that cannot be followed: its
  // values come from the wrapper's callers.
  EXPECT_TRUE(r.unresolved.empty());
}

// A form pairs a function name with the position of its message number, counted from zero. In
// warn(a, b, m) the number is m, so arg is 2, even though nlprintf takes it first.
TEST(Scan, AWrapperBecomesAFormWithItsArgument) {
  msgscan::Result r = msgscan::scan({{"w.cpp", "void warn(const char* a, int b, unsigned m) { nlprintf(m, a, b); }\n"}});
  bool found = false;
  for (const msgscan::Form& f : r.forms) found = found || (f.name == "warn" && f.arg == 2 && f.definedIn == "w.cpp");
  EXPECT_TRUE(found);
  // The list holds the built-in entries as well, so exactly one more means that warn was added
  // once and nothing else was taken for a wrapper.
  EXPECT_EQ(r.forms.size(), msgscan::messageEntries().size() + 1);
}

TEST(Scan, UnresolvedSiteKeepsItsLine) {
  msgscan::Result r = msgscan::scan({{"u.cpp", "void f(int n) {\n\n  nlprintf(20000 + n);\n}\n"}});
  // Has to be fatal, because the two lines after it read element 0.
  ASSERT_EQ(r.unresolved.size(), 1u);
  EXPECT_EQ(r.unresolved[0].at.line, 3u);
  EXPECT_EQ(r.unresolved[0].via, "nlprintf");
}

}  // namespace
