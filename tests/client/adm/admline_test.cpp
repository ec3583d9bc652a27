// zoradmc's command line and the helpers of its command loop: keyword matching with
// abbreviations, the argument scan, copying lines with comments and quotes, tokens,
// redirection, continuation, macro arguments and nesting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/adm/admglob.h"
#include "common/ba/restore/restsetup.h"
#include "common/nls/nlcat.h"
#include "common/ut/base/rc.h"
#include "tests/common/test_files.h"

// The catalogue, once for the whole program (the messages the scan prints).
void AdmTestCatalogue() {
  static bool done = false;
  if (done) return;
  done = true;
  newNlsGlobalObject(nullptr, 1);
  nlinit("en_US", 10, ZOR_NLS_DIR, ctCLAdmin, 0, 0, 0, nullptr, "zorclientV3.cat");
}

namespace {

class CatalogueFirst : public ::testing::Environment {
 public:
  void SetUp() override { AdmTestCatalogue(); }
};
const auto* const kCatalogue = ::testing::AddGlobalTestEnvironment(new CatalogueFirst);

struct ParamCase {
  const char* text;
  const char* keyword;
  int minLen, takesValue, maxValue;
  int match;
};

// The restore engine's pick window is this program's, and it offers no pick list.
TEST(AdmHooks, ThePickWindowAnswersNotAvailable) {
  adm::InstallHooks();
  EXPECT_EQ(rpGetPickHandler(), &pkPickHandler);
  for (int kind : {0, 1, 12}) EXPECT_EQ(pkPickHandler(nullptr, "fs", kind), RC_NOT_AVAILABLE) << kind;
  rpSetPickHandler(nullptr);
}

TEST(AdmParams, OptionsAndAnswersMatchByTheirAbbreviations) {
  const ParamCase cases[] = {
      {"PA=secret", "PASSWORD", 2, 1, 64, 1},  {"P=secret", "PASSWORD", 2, 1, 64, 0},
      {"password", "PASSWORD", 2, 1, 64, 0},   {"outfile", "OUTFILE", 3, 0, 0, 1},
      {"outfile=", "OUTFILE", 3, 1, 100, 0},   {"out=a.txt", "OUTFILE", 3, 1, 100, 1},
      {"ou=a.txt", "OUTFILE", 3, 1, 100, 0},   {"displaymodes=list", "DISPLAYMODE", 5, 1, 6, 0},
      {"displ=table", "DISPLAYMODE", 5, 1, 6, 1}, {"displ=tables!", "DISPLAYMODE", 5, 1, 6, 0},
      {"quit", "QUIT", 4, 0, 0, 1},             {"qui", "QUIT", 4, 0, 0, 0},
      {"y", "YES", 1, 0, 0, 1},                 {"yess", "YES", 1, 0, 0, 0},
      {"\"open", "OUTFILE", 1, 0, 0, 0},        {"i", "ITEMCOMMIT", 1, 0, 0, 1},
  };
  for (const ParamCase& c : cases)
    EXPECT_EQ(adm::ValidateParam(c.text, c.keyword, c.minLen, c.takesValue, c.maxValue), c.match) << c.text;
  EXPECT_EQ(adm::ValidateParam(std::string(1500, 'Q').c_str(), "QUIT", 1, 0, 0), 0);
}

TEST(AdmParams, ThePasswordArgumentOfTheHandOver) {
  const struct {
    const char* arg;
    bool is;
  } cases[] = {{"-password=x", true}, {"/PA=x", true}, {"-pas=", false}, {"-p=x", false},
               {"-passwords=x", false}, {"password=x", false}, {"-id=x", false}};
  for (const auto& c : cases) {
    size_t at = 0;
    EXPECT_EQ(adm::PasswordArgument(c.arg, &at), c.is) << c.arg;
    if (c.is) {
      EXPECT_EQ(c.arg[at], 'x') << c.arg;
    }
  }
}

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (std::string& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

TEST(AdmParams, TheScanSetsTheModesAndCollectsTheCommand) {
  adm::ResetState();
  std::vector<std::string> args = {"zoradmc", "-noconfirm", "/itemcommit", "-q", "-displaymode=list", "-comma",
                                   "-tab", "-dataonly=no", "-alwaysprompt", "-checkal", "query", "node", "-x"};
  std::vector<char*> v = Argv(args);
  // No option store here: the command is refused for want of an ID, after the scan.
  EXPECT_EQ(adm::ParseCommandLine(static_cast<int>(args.size()), v.data()), -1);
  EXPECT_EQ(adm::justdoit, 1);
  EXPECT_EQ(adm::itemcommit, 1);
  EXPECT_EQ(adm::quietmode, 1);
  EXPECT_EQ(adm::displayMode, 2);
  EXPECT_EQ(adm::commadelim, 1);
  EXPECT_EQ(adm::tabdelim, 1);
  EXPECT_EQ(adm::dataOnly, 0);
  EXPECT_EQ(adm::alwaysPrompt, 1);
  EXPECT_EQ(adm::checkAliasHalt, 1);
  EXPECT_EQ(adm::mode, adm::MODE_SINGLE);
  EXPECT_STREQ(adm::fullcmd, "query node -x");

  adm::ResetState();
  std::vector<std::string> mac = {"zoradmc", "-consolemode", "-outfile"};
  std::vector<char*> m = Argv(mac);
  EXPECT_EQ(adm::ParseCommandLine(static_cast<int>(mac.size()), m.data()), 0);
  EXPECT_EQ(adm::mode, adm::MODE_CONSOLE);
  EXPECT_EQ(adm::batchRedirectOutput, 1);

  adm::ResetState();
  std::vector<std::string> quoted = {"zoradmc", "macro", "my file.mac", "arg one"};
  std::vector<char*> q = Argv(quoted);
  adm::ParseCommandLine(static_cast<int>(quoted.size()), q.data());
  EXPECT_STREQ(adm::fullcmd, "macro \"my file.mac\" arg one");

  adm::ResetState();
  std::vector<std::string> tooLong = {"zoradmc", std::string(1501, 'a')};
  std::vector<char*> t = Argv(tooLong);
  EXPECT_EQ(adm::ParseCommandLine(2, t.data()), -1);
  adm::ResetState();
}

TEST(AdmParams, AnOutputFileThatCannotBeOpenedIsNoted) {
  adm::ResetState();
  std::vector<std::string> args = {"zoradmc", "-outfile=/nonexistent-dir/x.txt"};
  std::vector<char*> v = Argv(args);
  EXPECT_EQ(adm::ParseCommandLine(2, v.data()), 0);
  EXPECT_EQ(adm::fileout, 0);
  EXPECT_EQ(adm::fileopenrc, 8);
  adm::ResetState();
}

struct CopyCase {
  const char* name;
  int macro;
  const char* in;
  int rc;
  const char* out;
};

TEST(AdmLines, CommentsGoInMacrosOnlyAndQuotesMustClose) {
  const CopyCase cases[] = {
      {"comment in a macro", 1, "query /* all */node", 10, "query node"},
      {"the same typed", 0, "query /* all */node", 19, "query /* all */node"},
      {"a comment inside quotes stays", 1, "x '/* y */'", 11, "x '/* y */'"},
      {"an open quote", 0, "x 'abc", -1, nullptr},
      {"an open comment", 1, "x /* abc", -2, nullptr},
  };
  for (const CopyCase& c : cases) {
    adm::macrolevel = c.macro;
    char out[100];
    EXPECT_EQ(adm::ParseString(out, c.in), c.rc) << c.name;
    if (c.out) {
      EXPECT_STREQ(out, c.out) << c.name;
    }
  }
  adm::macrolevel = 0;
  char up[] = "query 'node' \"x\" y";
  adm::UpperCase(up);
  EXPECT_STREQ(up, "QUERY 'node' \"x\" Y");
  wchar_t wide[] = L"a 'b' c";
  adm::UpperCase(wide);
  EXPECT_EQ(std::wstring(wide), L"A 'b' C");
}

TEST(AdmLines, Tokens) {
  const char* line = "register node 'a b' x\"q r\"  z";
  const char* want[] = {"register", "node", "'a b'", "x", "\"q r\"", "z", ""};
  char tok[64];
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(adm::GetAToken(tok, line, i + 1, sizeof tok), want[i]) << i;
  EXPECT_STREQ(adm::GetAToken(tok, "abcdef", 1, 4), "abc");
  EXPECT_STREQ(adm::GetAToken(tok, "a 'open", 2, 64), "");
  EXPECT_STREQ(adm::GetAToken(tok, "a \x01 b", 3, 64), "");
  char s[16];
  EXPECT_STREQ(adm::stripChar(s, "\"f g\"", '"'), "f g");
  EXPECT_STREQ(adm::stripChar(s, "\"\"", '"'), "\"\"");
  EXPECT_STREQ(adm::stripChar(s, "f", '"'), "f");
}

TEST(AdmLines, TheRedirectionPartIsCutOff) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"q node > f.txt", "q node"},       {"q node >> f.txt", "q node"},
               {"q node \\> f.txt", "q node  > f.txt"}, {"q a>b c", "q a>b c"},
               {"q node >\"f g\"", "q node"},      {"q x > a > b", "q x"}};
  for (const auto& c : cases) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.in);
    adm::CutRedirection(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(AdmLines, ContinuationJoinsLinesAndQuotedStrings) {
  char cmd[adm::kCmdMax] = "";
  bool cont = false;
  char l1[] = "register node x -";
  ASSERT_TRUE(adm::JoinLine(cmd, l1, &cont));
  EXPECT_TRUE(cont);
  char l2[] = "   contact='first '\\";
  ASSERT_TRUE(adm::JoinLine(cmd, l2, &cont));
  EXPECT_TRUE(cont);
  char l3[] = "  'second'";
  ASSERT_TRUE(adm::JoinLine(cmd, l3, &cont));
  EXPECT_FALSE(cont);
  EXPECT_STREQ(cmd, "register node x    contact='first second'");
  std::string big(1490, 'a');
  ASSERT_TRUE(adm::JoinLine(cmd, big.data(), &cont) == false);
}

TEST(AdmMacros, ArgumentsNestingAndLimits) {
  TestTempDir tmp("admmacro");
  const std::string f = tmp.file("m.mac");
  testWriteFile(f, "query node\n");
  adm::ResetState();
  const std::string cmd = "macro " + f + " NODE9 'a b'";
  ASSERT_EQ(adm::ProcessMacro(cmd.c_str()), 0);
  std::string out;
  ASSERT_TRUE(adm::SubstituteArgs("register node %1 pw contact=%2 '%1' %3 %0 100%", &out));
  EXPECT_EQ(out, "register node NODE9 pw contact='a b' '%1'  " + f + " 100%");
  for (int i = 1; i < adm::kMacroDepth; ++i) ASSERT_EQ(adm::ProcessMacro(cmd.c_str()), 0) << i;
  EXPECT_EQ(adm::ProcessMacro(cmd.c_str()), 16);
  EXPECT_EQ(adm::MacroLevelFiles(), adm::kMacroDepth);
  adm::EndAllMacros();
  EXPECT_EQ(adm::MacroLevelFiles(), 0);
  EXPECT_EQ(adm::ProcessMacro("macro"), 16);
  EXPECT_EQ(adm::ProcessMacro(("macro " + tmp.file("none.mac")).c_str()), 16);
  EXPECT_EQ(adm::ProcessCommand(nullptr, "QuIt", 1), -1);
  adm::ResetState();
}

TEST(AdmVerbs, AdmCmdIsLaidOutByteForByte) {
  unsigned char v[64];
  memset(v, 0xEE, sizeof v);
  const unsigned char text[] = {'Q', 'U', 'E', 'R', 'Y'};
  ASSERT_EQ(adm::BuildAdmCmd(v, text, 5, 1, 0), 15u);
  const unsigned char want[] = {0x00, 0x0F, 0xF0, 0xA5, 0x00, 0x00, 0x00, 0x05, 0x01, 0x00, 'Q', 'U', 'E', 'R', 'Y'};
  EXPECT_EQ(std::vector<unsigned char>(v, v + 15), std::vector<unsigned char>(want, want + 15));
  EXPECT_EQ(v[15], 0xEE);
  ASSERT_EQ(adm::BuildAdmCmd(v, nullptr, 0, 0, 1), 10u);
  const unsigned char empty[] = {0x00, 0x0A, 0xF0, 0xA5, 0, 0, 0, 0, 0x00, 0x01};
  EXPECT_EQ(std::vector<unsigned char>(v, v + 10), std::vector<unsigned char>(empty, empty + 10));
}

}  // namespace
