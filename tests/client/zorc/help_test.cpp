// The help file the build writes from the command and option tables: it names every
// command, sub-command and option, and zorc shows and searches it on a terminal.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "client/clc/clctab.h"
#include "common/opt/base/optobj.h"
#include "common/opt/base/optshared.h"
#include "common/opt/opttable.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// Builds the heading form used in the contents: the first character is kept as the table has it
// and the rest are lowered, so "BACKUPSET" becomes "Backupset". An empty name gives an empty
// title.
std::string HelpTitle(const std::string& name) {
  std::string t;
  // tolower is undefined for negative values other than EOF, so the character goes through
  // unsigned char first.
  for (size_t i = 0; i < name.size(); ++i)
    t += static_cast<char>(i ? tolower(static_cast<unsigned char>(name[i])) : name[i]);
  return t;
}

// The first line of a catalogue text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class Help : public ::testing::Test {
 protected:
  // Runs before each test, so each one reads the help file anew. A missing or empty file fails the
  // fatal assertion here, and the test body is then not run.
  void SetUp() override {
    LoadCatalogue();
    help_ = testReadFile(std::string(ZOR_NLS_DIR) + "/EN_US/zorc.hlp");
    ASSERT_FALSE(help_.empty());
  }
  // The table of contents: from the first "1.0" line to the second.
  std::string Contents() const {
    // Starting the second search at a + 1 keeps it from finding the first heading again.
    const size_t a = help_.find("\n1.0 "), b = help_.find("\n1.0 ", a + 1);
    // The extra character keeps the newline that ends the last entry. The lookups below include
    // that newline, so without it the last entry would never match.
    return help_.substr(a, b - a + 1);
  }
  std::string help_;
};

TEST_F(Help, TheContentsNameEveryCommandSubCommandAndOptionOfThisPlatform) {
  const std::string toc = Contents();
  // Command and sub-command rows are compared with the low 28 platform bits only, while option
  // rows further down use the whole mask.
  const uint32_t low = OPT_PLATFORM_BITS & 0x0FFFFFFFu;
  int commands = 0, subs = 0;
  for (const cmdtab* c = cmdTable; c->name; ++c) {
    // CMD_QUIT is expected in the contents whatever its platform bits say, and names that do not
    // start with a letter are passed over.
    if ((!(c->platforms & low) && c->code != CMD_QUIT) || !isalpha(static_cast<unsigned char>(c->name[0]))) continue;
    ++commands;
    EXPECT_NE(toc.find(" " + HelpTitle(c->name) + " Command\n"), std::string::npos) << c->name;
    for (const cmdtab* s = c->subTable; s && s->name; ++s)
      if (s->platforms & low) {
        ++subs;
        // The closing newline makes the match exact: "Query Backup" is not satisfied by a "Query
        // Backupset" entry.
        EXPECT_NE(toc.find(" " + HelpTitle(c->name) + " " + HelpTitle(s->name) + "\n"), std::string::npos)
            << c->name << " " << s->name;
      }
  }
  // These floors keep the test from passing on loops that skipped nearly every row.
  EXPECT_GE(commands, 15);
  EXPECT_GE(subs, 30);
  int options = 0;
  for (const optSharedOptionTableEntry_t* k = optSharedOptionTable; k->id != OPT_LAST_ID; ++k) {
    const optionEntry* row = nullptr;
    for (size_t i = 0; i < optionTableRows; ++i)
      if (optionTable[i].id == k->id) row = &optionTable[i];
    // An option must be listed only if it is no pure command keyword, has a row in optionTable,
    // and that row covers this platform.
    if (k->kind == OPT_KW_COMMAND || !row || !(row->platformMask & OPT_PLATFORM_BITS)) continue;
    ++options;
    EXPECT_NE(toc.find(" " + HelpTitle(k->keyword) + " Option\n"), std::string::npos) << k->keyword;
  }
  EXPECT_GE(options, 300);
  // Each option's topic gives its syntax: a toggle's values, a bounded number's range.
  EXPECT_NE(help_.find("  Syntax: SUbdir Yes|No\n"), std::string::npos);
  EXPECT_NE(help_.find("  Syntax: TCPPort number 1 to 32767\n"), std::string::npos);
  // A command keyword without an option row gets the value it takes from its purpose line.
  EXPECT_NE(help_.find("    -FROMDate=date\n"), std::string::npos);
}

TEST_F(Help, ShowsTheContentsAndFindsATopicByItsWordsOnATerminal) {
  TestTempDir tmp("zorchelp");
  Install inst(tmp.file("inst"));
  Terminal t(inst, {"help"}, 24, 100);
  ASSERT_TRUE(t.Expect("1.0 Using Help")) << t.output();
  ASSERT_TRUE(t.Expect("2.0 Commands")) << t.output();
  ASSERT_TRUE(t.Expect(FirstLine(Msg(11162)).substr(0, 30))) << t.output();
  t.Type("query backup\r");
  ASSERT_TRUE(t.Expect("Query Backup")) << t.output();
  ASSERT_TRUE(t.Expect("Lists backup versions")) << t.output();
  ASSERT_TRUE(t.Expect(" FILESPEC [-options]")) << t.output();
  // The topic ends where the next sub-command's begins.
  EXPECT_EQ(t.rest().find("Query Backupset"), std::string::npos) << t.output();
  ASSERT_TRUE(t.Expect("Enter 'q' to quit")) << t.output();
  t.Type("q\r");
  EXPECT_EQ(t.Finish(), 0) << t.output();
  EXPECT_EQ(t.output().find("cannot be opened"), std::string::npos) << t.output();
}

TEST_F(Help, ATopicNotFoundOnATerminalAsksOnceAndQuitEnds) {
  TestTempDir tmp("zorchelpnone");
  Install inst(tmp.file("inst"));
  Terminal t(inst, {"help"}, 24, 100);
  ASSERT_TRUE(t.Expect(FirstLine(Msg(11162)).substr(0, 30))) << t.output();
  t.Type("/x\r");
  ASSERT_TRUE(t.Expect("No help topic was found for /X.")) << t.output();
  ASSERT_TRUE(t.Expect("Enter 'q' to quit")) << t.output();
  t.Type("q\r");
  // The warning that no topic was found is the run's highest message.
  EXPECT_EQ(t.Finish(), 8) << t.output();
  size_t notFound = 0;
  // Stepping one past each hit lets the next search move on: a hit at 10 resumes at 11. The whole
  // output is counted, so a repeated warning would show up.
  for (size_t at = 0; (at = t.output().find("No help topic was found", at)) != std::string::npos; ++at) ++notFound;
  EXPECT_EQ(notFound, 1u) << t.output().substr(0, 4000);
}

// Commands that take one file operand say so, and refuse a second one.
TEST_F(Help, OneFileSpecCommandsShowOneAndRefuseTwo) {
  TestTempDir tmp("zorchelpops");
  Install inst(tmp.file("inst"));
  const struct {
    const char* heading;
    std::vector<std::string> args;
  } cases[] = {
      {"Query Backup", {"query", "backup", "/a/*", "/b/*"}},
      {"Query Archive", {"query", "archive", "/a/*", "/b/*"}},
      {"Delete Backup", {"delete", "backup", "/a/*", "/b/*"}},
      {"Delete Archive", {"delete", "archive", "/a/*", "/b/*"}},
  };
  for (const auto& c : cases) {
    const size_t at = help_.find(std::string(" ") + c.heading + "\n");
    // The first hit is the contents entry and the last is the topic itself. Equal positions mean
    // one hit or none at all, so passing also proves that the rfind below succeeds.
    ASSERT_NE(at, help_.rfind(std::string(" ") + c.heading + "\n")) << c.heading << ": no topic after the contents";
    const size_t topic = help_.rfind(std::string(" ") + c.heading + "\n");
    const size_t syntax = help_.find("  Syntax:\n", topic);
    ASSERT_NE(syntax, std::string::npos) << c.heading;
    // The label with its newline is ten characters, so 11 also drops the character after it.
    const std::string line = FirstLine(help_.substr(syntax + 11));
    EXPECT_NE(line.find(" FILESPEC [-options]"), std::string::npos) << c.heading << ": " << line;
    EXPECT_EQ(line.find("..."), std::string::npos) << c.heading << ": " << line;
    Result r = inst.Run(c.args);
    EXPECT_EQ(r.code, 12) << c.heading << r.out << r.err;
    // Both streams are joined, so the message may arrive on either one.
    EXPECT_NE((r.out + r.err).find("QJS1102E"), std::string::npos) << c.heading << r.out << r.err;
  }
}

TEST_F(Help, ExplainsAMessageByItsNumberWithOutputRedirected) {
  TestTempDir tmp("zorchelpmsg");
  Install inst(tmp.file("inst"));
  Result r = inst.Run({"help", "1038"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The '<...>' is matched literally, as part of the message text.
  EXPECT_NE(r.out.find("QJS1038E '<...>' is not valid here."), std::string::npos) << r.out;
  r = inst.Run({"help", "subdir"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Whether the operands' subdirectories are taken too."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zorctest
