// The check program over small trees: what passes, and the list a failure gives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A source tree in a temporary folder, removed with everything in it.
class Tree {
 public:
  // When mkdtemp fails, dir_ stays empty; path() then returns an empty string, which a test can
  // check before it writes anything.
  Tree() {
    char tmpl[] = "/tmp/msgcheckXXXXXX";
    // mkdtemp fills in the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    if (mkdtemp(tmpl)) dir_ = tmpl;
  }
  // The error_code form of remove_all reports failure without a filesystem exception, which would
  // end the program if it left a destructor.
  ~Tree() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // A copy would hold the same path, and the first of the two to be destroyed would delete the
  // folder under the other.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  // rel must be relative, since joining an absolute path would discard dir_. Parent folders are
  // made first because ofstream does not create them, and the temporary stream closes at the end
  // of its statement, so the text is on disk before a command reads it.
  void write(const std::string& rel, const std::string& text) const {
    fs::path p = fs::path(dir_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

struct Outcome {
  int rc = -1;
  std::string out;
};

// Runs the check program through the shell with the tree as root. args is pasted in unquoted, so
// "src client" arrives as two arguments. The output file sits in the root of the tree, beside src
// and not in it, and goes away with the tree.
Outcome check(const Tree& t, const std::string& args) {
  const std::string out = t.path() + "/check.out";
  // ZOR_MSGCHECK_CAT must be a string literal, because it is joined to its neighbours at compile
  // time. 2>&1 has to follow the redirection to the file, or stderr would miss it.
  const std::string cmd = std::string(ZOR_MSGCHECK) + " --catalogue " ZOR_MSGCHECK_CAT " --root " + t.path() + " " +
                          args + " > " + out + " 2>&1";
  Outcome r;
  int status = std::system(cmd.c_str());
  // system returns a wait status, not the exit code. Anything but a normal exit becomes -1, which
  // no row expects.
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  r.out = ss.str();
  return r;
}

// One case: the files to write, the arguments, the expected exit status and the pieces of text
// that must all appear in the output. Text beyond those pieces does not fail a row.
struct TreeRow {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // under the tree; "computed.txt" is the list
  const char* args;
  int rc;
  std::vector<std::string> shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TreeRow.
void PrintTo(const TreeRow& r, std::ostream* os) { *os << r.name; }

// A branch that chooses the number together with its inserts (1002 reads one).
const char* const kBranchSource =
    "void f(int rc) {\n  const unsigned m = rc ? 1001 : 1002;\n  if (m == 1001) nlprintf(m);\n"
    "  else nlprintf(m, \"x\");\n}\n";

// The rows count on a catalogue with 1001, 1002, 1500 and 1501 but without 1005, 1006 and 1502.
// They expect status 0 for a tree that passes, 1 for findings and 2 for a list line that cannot be
// read.
const std::vector<TreeRow>& treeRows() {
  static const std::vector<TreeRow> r = {
      {"EveryNumberInTheCatalogue",
       {{"src/a.cpp", "void f() {\n  nlprintf(1001);\n  nlfprintf(stderr, 1002, \"x\");\n}\n"}},
       "src",
       0,
       {"every one of the 2 message numbers is in the catalogue (2 uses,", "source files read: 1)"}},
      {"AMissingNumberIsListedWithItsSite",
       {{"src/a.cpp", "void f() {\n  nlprintf(1001);\n  trNlsLogPrintf(trSrcFile, __LINE__, TR_COMM, 1005, 3);\n}\n"},
        {"src/b.cpp", "static void show(unsigned m) { nlprintf(m); }\nvoid g() {\n  show(1005);\n  show(1006);\n}\n"}},
       "src",
       1,
       {"2 message number(s) the code uses are not in", "  1005  src/a.cpp:3  trNlsLogPrintf\n",
        "  1005  src/b.cpp:3  show\n", "  1006  src/b.cpp:4  show\n"}},
      {"AComputedNumberMustBeListed",
       {{"src/a.cpp", "void f(int n) {\n  nlprintf(1500 + n);\n}\n"}},
       "src",
       1,
       {"1 message argument(s) whose numbers cannot be followed back", "  src/a.cpp:2  1500 + n  (a computed value, to nlprintf)"}},
      {"AListedComputedNumberIsCheckedToo",
       {{"src/a.cpp", "void f(int n) {\n  nlprintf(1500 + n);\n}\n"},
        {"computed.txt", "# path | expression | numbers\nsrc/a.cpp | 1500+n | 1500-1501\n"}},
       "--computed COMPUTED src",
       0,
       {"is in the catalogue"}},
      {"AListedComputedNumberThatIsMissing",
       {{"src/a.cpp", "void f(int n) {\n  nlprintf(1500 + n);\n}\n"},
        {"computed.txt", "src/a.cpp | 1500 + n | 1500-1502\n"}},
       "--computed COMPUTED src",
       1,
       {"  1502  src/a.cpp:2  nlprintf (computed)\n"}},
      {"ANumberTheCallerChoosesIsListedWithoutNumbers",
       {{"src/a.cpp", "struct In { unsigned msgNum; };\nvoid f(In* in) {\n  nlprintf(in->msgNum);\n}\n"},
        {"computed.txt", "src/a.cpp | in->msgNum | caller\n"}},
       "--computed COMPUTED src",
       0,
       {"is in the catalogue"}},
      {"ANumberTheCallerChoosesMustBeListed",
       {{"src/a.cpp", "struct In { unsigned msgNum; };\nvoid f(In* in) {\n  nlprintf(in->msgNum);\n}\n"}},
       "src",
       1,
       {"  src/a.cpp:3  in->msgNum  ("}},
      {"AListEntryWithoutItsSiteIsReported",
       {{"src/a.cpp", "void f() { nlprintf(1001); }\n"}, {"computed.txt", "src/a.cpp | 1500 + n | 1500\n"}},
       "--computed COMPUTED src",
       1,
       {"computed.txt:1: 'src/a.cpp | 1500 + n' matches no computed message number in the code (remove it)"}},
      {"APrintCallWithTooFewInsertsIsListed",
       {{"src/a.cpp", "void f() {\n  nlprintf(1002);\n  nlfprintf(stderr, 1002, \"x\");\n}\n"}},
       "src",
       1,
       {"1 message(s) a call prints with fewer inserts than their text reads",
        "  src/a.cpp:2  nlprintf  message 1002 reads 1, the call passes 0\n"}},
      {"ANumberChosenAtRunTimeIsHeldAgainstEveryTextItCanBe",
       {{"src/a.cpp", "static unsigned pick(int rc) {\n  switch (rc) {\n    case 1: return 1001;\n    default: return 1002;\n"
                      "  }\n}\nvoid f(int rc) {\n  nlprintf(pick(rc));\n  nlprintf(pick(rc), \"x\");\n}\n"}},
       "src",
       1,
       {"1 message(s) a call prints with fewer", "  src/a.cpp:8  nlprintf  message 1002 reads 1, the call passes 0\n"}},
      {"AWrappersCallsPassTheInsertsOfItsPrint",
       {{"src/a.cpp", "static void show(unsigned m) { nlprintf(m); }\nvoid g() {\n  show(1001);\n  show(1002);\n}\n"}},
       "src",
       1,
       {"1 message(s) a call prints with fewer", "  src/a.cpp:4  show  message 1002 reads 1, the call passes 0\n"}},
      {"APassedOnArgumentListIsNotCounted",
       {{"src/a.cpp", "#define SAY(m, ...) nlprintf(m, __VA_ARGS__)\nvoid f() { SAY(1002, \"x\"); }\n"}},
       "src",
       0,
       {"is in the catalogue"}},
      {"ABranchThatChoosesTheInsertsIsListed",
       {{"src/a.cpp", kBranchSource},
        {"computed.txt", "src/a.cpp | m | 1001 | inserts 0\n"}},
       "--computed COMPUTED src",
       0,
       {"is in the catalogue"}},
      {"ABranchNotListedIsHeldAgainstEveryNumber",
       {{"src/a.cpp", kBranchSource}},
       "src",
       1,
       {"  src/a.cpp:3  nlprintf  message 1002 reads 1, the call passes 0\n"}},
      {"ABranchListingANumberTheCallCannotTake",
       {{"src/a.cpp", kBranchSource},
        {"computed.txt", "src/a.cpp | m | 1001 1500 | inserts 0\n"}},
       "--computed COMPUTED src",
       1,
       {"computed.txt:1: 1500 is not a number src/a.cpp:3 can print"}},
      {"ABranchEntryWithoutItsCallIsReported",
       {{"src/a.cpp", kBranchSource},
        {"computed.txt", "src/a.cpp | m | 1001 | inserts 0\nsrc/a.cpp | m | 1002 | inserts 2\n"}},
       "--computed COMPUTED src",
       1,
       {"computed.txt:2: 'src/a.cpp | m' matches no print call with 2 inserts in the code (remove it)"}},
      {"ABadInsertsFieldIsAUsageError",
       {{"src/a.cpp", kBranchSource}, {"computed.txt", "src/a.cpp | m | 1001 | with 0\n"}},
       "--computed COMPUTED src",
       2,
       {"want 'path | expression | numbers | inserts N'"}},
      {"AFolderThatDoesNotExistIsSkipped",
       {{"src/a.cpp", "void f() { nlprintf(1001); }\n"}},
       "src client",
       0,
       {"is in the catalogue"}},
      {"ABadListLineIsAUsageError",
       {{"src/a.cpp", "void f() { nlprintf(1001); }\n"}, {"computed.txt", "src/a.cpp | n\n"}},
       "--computed COMPUTED src",
       2,
       {"want 'path | expression | numbers'"}},
  };
  return r;
}

class CheckTest : public ::testing::TestWithParam<TreeRow> {};

TEST_P(CheckTest, ExitStatusAndReport) {
  const TreeRow& row = GetParam();
  Tree t;
  // With an empty path the writes below would land in the current folder, so the test stops here.
  ASSERT_FALSE(t.path().empty());
  for (const auto& [rel, text] : row.files) t.write(rel, text);
  std::string args = row.args;
  const std::string mark = "COMPUTED";
  // The tree's path is known only at run time, so rows write COMPUTED in its place: "--computed
  // COMPUTED src" becomes "--computed /tmp/msgcheck.../computed.txt src". Only the first
  // occurrence is replaced, and rows without the word keep their arguments.
  if (size_t at = args.find(mark); at != std::string::npos) args.replace(at, mark.size(), t.path() + "/computed.txt");
  Outcome r = check(t, args);
  EXPECT_EQ(r.rc, row.rc) << r.out;
  for (const std::string& s : row.shown) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n---\n" << r.out;
}

// The row name becomes the last part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, CheckTest, ::testing::ValuesIn(treeRows()),
                         [](const ::testing::TestParamInfo<TreeRow>& i) { return std::string(i.param.name); });

// Builds its own command because check() always passes the real catalogue; none.cat is never
// written to the tree.
TEST(Check, WithoutACatalogueItIsAUsageError) {
  Tree t;
  t.write("src/a.cpp", "void f() { nlprintf(1001); }\n");
  const std::string cmd = std::string(ZOR_MSGCHECK) + " --catalogue " + t.path() + "/none.cat --root " + t.path() +
                          " src > /dev/null 2>&1";
  int status = std::system(cmd.c_str());
  // WEXITSTATUS has a meaning only after a normal exit, so this has to hold first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
