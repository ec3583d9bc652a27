// The help browser over a small help file with output redirected: topics by number and
// words, messages by number, the table of contents, the language folder.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "common/hlp/help.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/optstore.h"
#include "common/ut/codeset.h"
#include "common/ut/testflag.h"
#include "tests/common/test_files.h"

namespace {

// Runs fn with descriptor 1 pointed at a temporary file and returns what was written there; fn's
// own result goes to rc. Working on the descriptor also catches output that does not pass through
// stdout's buffer.
std::string captured(const std::function<int()>& fn, int* rc) {
  char out[] = "/tmp/zorhelpoutXXXXXX";
  int fo = mkstemp(out);
  // Text already buffered belongs to the real output. Without this flush it would end up in the
  // captured file.
  fflush(stdout);
  int so = dup(1);
  dup2(fo, 1);
  *rc = fn();
  // The buffer has to be emptied before descriptor 1 is put back, or the end of the captured text
  // would go to the real output.
  fflush(stdout);
  dup2(so, 1);
  close(so);
  std::string s = testReadFile(out);
  close(fo);
  unlink(out);
  return s;
}

// Each test gets a private client directory with its own copy of the help file, so a test may
// overwrite that file freely.
class HelpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The object may already exist when other tests ran earlier in the same process, so it is
    // created only if there is none.
    if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
    ASSERT_EQ(0, nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat"));
  }
  void SetUp() override {
    char t[] = "/tmp/zorhelpXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    ASSERT_EQ(0, mkdir((dir + "/EN_US").c_str(), 0755));
    ASSERT_TRUE(testWriteFile(dir + "/EN_US/zorc.hlp", testReadFile(std::string(ZOR_TEST_SRC_DIR) + "/zorc.hlp")));
    opts = new clientOptions;
    snprintf(opts->clientDir, sizeof opts->clientDir, "%s", dir.c_str());
    // The browser takes no directory argument; it reaches clientDir through this global pointer.
    optionsP = opts;
    // "C" selects the EN_US folder made above. It is set for each test because LanguageFolders
    // changes the variable.
    setenv("LANG", "C", 1);
  }
  void TearDown() override {
    // The browser's state is dropped first, while the options and the help file it was built from
    // still exist.
    HelpCleanup();
    optionsP = nullptr;
    delete opts;
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  // The arguments are taken by value because argv points into these strings, which have to be
  // writable and outlive the call.
  std::string help(std::vector<std::string> a, int* rc) {
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(&s[0]);
    return captured([&] { return Help(1, static_cast<int>(argv.size()), argv.data()); }, rc);
  }
  std::string dir;
  clientOptions* opts = nullptr;
};

// The exact comparison shows that the output stops before 2.2, the next entry of the same depth.
TEST_F(HelpTest, TopicByNumberRunsToTheNextEntryOfItsDepth) {
  int rc = -1;
  std::string out = help({"2.1"}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "2.1 Backup Selective\n  Backs up the named files only.\n  Line two of selective.\n");
}

// Words match in any case and may be shortened: "backup" covers the 2.x entries and stops before
// 3.0, while adding "incr" narrows it to 2.2.
TEST_F(HelpTest, TopicByWordsIncludesFollowingEntriesOfTheSameWord) {
  int rc = -1;
  std::string out = help({"backup"}, &rc);
  EXPECT_NE(out.find("2.0 Backup Commands"), std::string::npos) << out;
  EXPECT_NE(out.find("Backs up what changed."), std::string::npos) << out;
  EXPECT_EQ(out.find("3.0"), std::string::npos) << out;
  out = help({"backup", "incr"}, &rc);
  EXPECT_EQ(out, "2.2 Backup Incremental\n  Backs up what changed.\n");
}

// The number works with or without its prefix, and the prefix may be in lower case.
TEST_F(HelpTest, MessageByNumber) {
  int rc = -1;
  std::string out = help({"1234"}, &rc);
  EXPECT_EQ(out, "QJS1234E The object was not found.\n  Explanation: the server holds no such object.\n");
  out = help({"qjs1235"}, &rc);
  EXPECT_NE(out.find("Another message"), std::string::npos) << out;
  out = help({"9999"}, &rc);
  EXPECT_NE(out.find("No help topic was found for 9999"), std::string::npos) << out;
}

// An entry that breaks the sequence has its leading number replaced by a dot: 3.5 following 3.1 is
// listed as "..5".
TEST_F(HelpTest, TableOfContentsMarksOutOfOrderNumbers) {
  int rc = -1;
  std::string out = help({}, &rc);
  EXPECT_NE(out.find("1.0 Using Help\n1.1 Getting Started\n2.0 Backup Commands"), std::string::npos) << out;
  EXPECT_NE(out.find("\n..5 Restore Stray\n"), std::string::npos) << "3.5 after 3.1: " << out;
  EXPECT_EQ(out.find("99.99.99"), std::string::npos);
}

TEST_F(HelpTest, ArgumentTooLong) {
  int rc = -1;
  std::string out = help({std::string(65, 'A')}, &rc);
  EXPECT_EQ(rc, HELP_TOO_LONG);
}

// The folder is the locale name up to the dot, in upper case. A null or empty name, "C" and
// "POSIX" give EN_US. A folder without a help file is reported, and the English text is shown
// after the message.
TEST_F(HelpTest, LanguageFolders) {
  char out[64];
  EXPECT_STREQ(helpLangDir("fr_FR.UTF-8", out, sizeof out), "FR_FR");
  EXPECT_STREQ(helpLangDir(nullptr, out, sizeof out), "EN_US");
  EXPECT_STREQ(helpLangDir("", out, sizeof out), "EN_US");
  EXPECT_STREQ(helpLangDir("C", out, sizeof out), "EN_US");
  EXPECT_STREQ(helpLangDir("POSIX", out, sizeof out), "EN_US");
  EXPECT_STREQ(helpLangDir("C.UTF-8", out, sizeof out), "C") << "only C itself is the English default";
  EXPECT_STREQ(helpLangDir("zh_TW.BIG5", out, sizeof out), "ZH_TW");
  EXPECT_STREQ(helpLangDir("de_DE", out, sizeof out), "DE_DE");
  setenv("LANG", "fr_FR.UTF-8", 1);
  int rc = -1;
  std::string text = help({"1.1"}, &rc);
  EXPECT_NE(text.find("FR_FR/zorc.hlp cannot be opened"), std::string::npos) << text;
  EXPECT_NE(text.find("Start the client"), std::string::npos) << "falls back to EN_US";
  // Ends the French run, so the next request starts afresh with the new LANG.
  HelpCleanup();
  setenv("LANG", "C.UTF-8", 1);
  text = help({"1.1"}, &rc);
  EXPECT_NE(text.find("/C/zorc.hlp cannot be opened"), std::string::npos) << text;
  EXPECT_NE(text.find("Start the client"), std::string::npos) << text;
}

// A table line needs a number and two words to be found.
TEST_F(HelpTest, TableLinesWithFewerThanThreeTokensAreSkipped) {
  // The file lists its entries first and then repeats each heading above its text; the row of
  // dashes closes it. "1.2 Tiny" has just two tokens, so its topic is not found although its text
  // is there.
  ASSERT_TRUE(testWriteFile(dir + "/EN_US/zorc.hlp",
                            "1.0 Using Help\n1.1 Getting Started\n1.2 Tiny\n1.0 Using Help\n  Intro.\n"
                            "1.1 Getting Started\n  Start here.\n1.2 Tiny\n  Small text.\n"
                            "--------------------------------------------------\n"));
  int rc = -1;
  std::string out = help({"1.2"}, &rc);
  EXPECT_EQ(out.find("Small text."), std::string::npos) << out;
  EXPECT_NE(out.find("No help topic was found for 1.2"), std::string::npos) << out;
  out = help({"1.1"}, &rc);
  EXPECT_NE(out.find("Start here."), std::string::npos) << out;
}

// Lines are shown in the local code set once a converter is set up.
TEST_F(HelpTest, LinesAreConvertedToTheLocalCodeSet) {
  // The é is the two bytes C3 A9 in UTF-8 and the single byte E9 in ISO-8859-1, which the check at
  // the end looks for.
  ASSERT_TRUE(testWriteFile(dir + "/EN_US/zorc.hlp",
                            "1.0 Using Help\n1.1 Getting Started\n1.0 Using Help\n  Intro.\n"
                            "1.1 Getting Started\n  Caf\xC3\xA9 au lait.\n"
                            "--------------------------------------------------\n"));
  psNlsInfo_t own{};
  own.utf8ToLocal = iconv_open("ISO-8859-1", "UTF-8");
  // iconv_open reports failure as -1 cast to iconv_t, not as null. Checking before the swap below
  // means a failure leaves the global pointer untouched.
  ASSERT_NE(own.utf8ToLocal, reinterpret_cast<iconv_t>(-1));
  psNlsInfo_t* saved = psNlsInfo;
  psNlsInfo = &own;
  int rc = -1;
  std::string out = help({"1.1"}, &rc);
  // The global is restored before the converter is closed and before own goes out of scope, so it
  // never refers to either afterwards.
  psNlsInfo = saved;
  iconv_close(own.utf8ToLocal);
  EXPECT_NE(out.find("Caf\xE9 au lait."), std::string::npos) << out;
}

// Out of memory while the table of contents is read is reported as a failure, not as a read error.
TEST_F(HelpTest, OutOfMemoryIsNotAReadError) {
  // Only the browser's own allocations fail.
  zorSetAllocFailHook([](size_t, const char* file, int) { return file && strcmp(file, "help.cpp") == 0; });
  // Starts at 0 because -1 is the expected result; the usual -1 would pass even if rc were not
  // set.
  int rc = 0;
  std::string out = help({"1.1"}, &rc);
  // The hook is global, so it is removed before the checks and cannot reach later tests.
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out.find("An error occurred while reading the help file"), std::string::npos) << out;
}

TEST_F(HelpTest, FileEndingBeforeTheTopics) {
  // The table is there, but no heading is repeated after it, so the topics never begin.
  ASSERT_TRUE(testWriteFile(dir + "/EN_US/zorc.hlp", "intro\n1.0 Using Help\n1.1 Only\n"));
  int rc = 0;
  std::string out = help({"1.1"}, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.find("ends before its topics"), std::string::npos) << out;
}

// With the test flag on (paging as on a terminal), a topic that is not found asks for the
// next request once: q ends, t shows the contents, a word is looked up, the end of input ends.
TEST_F(HelpTest, ATopicNotFoundAsksOnceForTheNextRequest) {
  TEST_HELPCONTROL.on = 1;
  TEST_HELPCONTROL.value = 40;
  const struct {
    const char* name;
    const char* input;
    const char* shown;  // text the answer leads to; null for none
  } rows[] = {
      {"q ends", "q\n", nullptr},
      {"the end of input ends", "", nullptr},
      {"a read word is the next request", "2.1\nq\n", "Line two of selective."},
      {"t shows the contents", "t\nq\n", "1.1 Getting Started"},
      {"any other letter is an empty request: the contents", "l\nq\n", "1.1 Getting Started"},
      {"another unknown word asks again", "zzz\nq\n", "No help topic was found for ZZZ"},
  };
  for (const auto& r : rows) {
    char in[] = "/tmp/zorhelpinXXXXXX";
    const int fi = mkstemp(in);
    ASSERT_GE(fi, 0);
    ASSERT_EQ(write(fi, r.input, strlen(r.input)), static_cast<ssize_t>(strlen(r.input)));
    // The write left the file offset at the end, and dup2 shares that offset, so without the
    // rewind stdin would see an empty file.
    lseek(fi, 0, SEEK_SET);
    const int si = dup(0);
    dup2(fi, 0);
    // End of input is sticky on a stream. Without clearing it, a row after the one with empty
    // input could get end of file without reading.
    clearerr(stdin);
    int rc = -1;
    const std::string out = help({"/x"}, &rc);
    // Input the browser left unread may still sit in stdin's buffer. It is discarded so that it is
    // not taken for the input of the next row.
    __fpurge(stdin);
    dup2(si, 0);
    close(si);
    close(fi);
    unlink(in);
    clearerr(stdin);
    EXPECT_EQ(rc, 0) << r.name << "\n" << out;
    size_t notFound = 0;
    // Counts the message for "/x" alone, shown in upper case. A second unknown word such as ZZZ
    // has its own message and does not raise the count.
    for (size_t at = 0; (at = out.find("No help topic was found for /X.", at)) != std::string::npos; ++at) ++notFound;
    EXPECT_EQ(notFound, 1u) << r.name << "\n" << out.substr(0, 2000);
    if (r.shown) {
      EXPECT_NE(out.find(r.shown), std::string::npos) << r.name << "\n" << out.substr(0, 2000);
    }
  }
  // The flag is global; left on, it would make later tests page and wait for input.
  TEST_HELPCONTROL.on = 0;
  TEST_HELPCONTROL.value = 0;
}

}  // namespace
