// The command tables: look-ups with their abbreviation rules, option lists, the
// fail-over rule, LIST and SHOW OPTTABLE.
#include "clc_fixture.h"

#include <string>
#include <vector>

#include "common/opt/base/optobj.h"
#include "common/opt/base/optshared.h"
#include "common/opt/opttable.h"

namespace clctest {
namespace {

// One typed word and the code it must give; CMD_NONE marks words that must not be found.
struct LookUp {
  const char* text;
  int code;
};

// A word matches in either case when it begins a keyword and is no shorter than that keyword's
// minimum. RESTORE needs three letters and RESTART five, so RE finds nothing, RES and REST give
// RESTORE, and RESTA gives RESTART. Changing one minimum can therefore move a word to another
// command.
TEST_F(Shell, CommandWordsFollowTheirMinimumAbbreviations) {
  const LookUp rows[] = {
      {"Q", CMD_QUERY},      {"q", CMD_QUERY},        {"QU", CMD_QUERY},       {"QUI", CMD_QUIT},
      {"QUIT", CMD_QUIT},    {"RE", CMD_NONE},        {"RES", CMD_RESTORE},    {"REST", CMD_RESTORE},
      {"RESTA", CMD_RESTART}, {"RET", CMD_RETRIEVE},  {"REL", CMD_RELEASE},    {"SET", CMD_SET},
      {"SE", CMD_SELECTIVE}, {"S", CMD_SELECTIVE},    {"SH", CMD_NONE},        {"SHOW", CMD_SHOW},
      {"?", CMD_HELP},       {"H", CMD_HELP},         {"LOO", CMD_NONE},       {"LOOP", CMD_LOOP},
      {"LIS", CMD_NONE},     {"LIST", CMD_LIST},      {"MA", CMD_MACRO},       {"M", CMD_NONE},
      {"EXP", CMD_EXPIRE},   {"EX", CMD_NONE},        {"WITHD", CMD_WITHDRAW}, {"CR", CMD_CREATE},
      {"SCH", CMD_SCHEDULE}, {"QUERYX", CMD_NONE},    {"", CMD_NONE},          {"\x1b[A", CMD_ESCAPE},
  };
  for (const LookUp& r : rows) {
    // Neither a row nor the -1 of a miss, so a look-up that leaves the index unwritten fails the
    // checks below.
    int index = -2;
    EXPECT_EQ(ParseCommand(r.text, &index), r.code) << r.text;
    // The escape sequence has a code but its index is not checked; every other code found must
    // lead back to a row holding the same code.
    if (r.code != CMD_NONE && r.code != CMD_ESCAPE) {
      ASSERT_GE(index, 0) << r.text;
      EXPECT_EQ(cmdTable[index].code, r.code) << r.text;
    } else if (r.code == CMD_NONE) {
      EXPECT_EQ(index, -1) << r.text;
    }
  }
  // SCHEDULE, found above as SCH, is not accepted while a command is running, but SET still is.
  // The null pointer shows that a caller may leave out the index.
  zorcCB.cmdRunning = 1;
  EXPECT_EQ(ParseCommand("SCHEDULE", nullptr), CMD_NONE);
  EXPECT_EQ(ParseCommand("SET", nullptr), CMD_SET);
}

TEST_F(Shell, SubCommandsShareCodesWhereTheTablesSaySo) {
  int deleteRow = -1, queryRow = -1, retrieveRow = -1;
  ParseCommand("DELETE", &deleteRow);
  ParseCommand("QUERY", &queryRow);
  ParseCommand("RETRIEVE", &retrieveRow);
  // Sub-commands are looked up in the table of their own command, reached through the row that
  // ParseCommand reported.
  const cmdtab* del = cmdTable[deleteRow].subTable;
  for (const char* w : {"FILESPACE", "FILESYSTEM", "DRIVE", "VOLUME", "f", "fi"})
    EXPECT_EQ(ParseSubCommand(w, del, nullptr), SUB_FILESPACE) << w;
  EXPECT_EQ(ParseSubCommand("VOLUME", cmdTable[queryRow].subTable, nullptr), SUB_FILESPACE);
  EXPECT_EQ(ParseSubCommand("n", cmdTable[queryRow].subTable, nullptr), SUB_NODE);
  // One letter after the common SYSTEM decides between the two; SYSTEM alone is too short for
  // either and gives 0.
  EXPECT_EQ(ParseSubCommand("systemi", cmdTable[queryRow].subTable, nullptr), SUB_SYSTEMINFO);
  EXPECT_EQ(ParseSubCommand("systemo", cmdTable[queryRow].subTable, nullptr), SUB_SYSTEMOBJECT);
  EXPECT_EQ(ParseSubCommand("system", cmdTable[queryRow].subTable, nullptr), 0);
  // Preset to a value that looks like a row, to prove that a miss in RETRIEVE's empty table
  // overwrites it with -1.
  int index = 7;
  EXPECT_EQ(ParseSubCommand("anything", cmdTable[retrieveRow].subTable, &index), 0);
  EXPECT_EQ(index, -1);
}

TEST_F(Shell, OptionListsAndCommandNames) {
  int row = -1;
  ParseCommand("LIST", &row);
  EXPECT_EQ(InTable(cmdTable[row].options, OPTID_DETAIL), 1);
  EXPECT_EQ(InTable(cmdTable[row].options, OPTID_PICK), 0);
  // A command without options has a null list, which counts as a list that holds nothing.
  EXPECT_EQ(InTable(nullptr, OPTID_DETAIL), 0);
  EXPECT_EQ(InTable(commonOpts, OPTID_QUIET), 1);
  EXPECT_EQ(InTable(initialOpts, OPTID_PASSWORD), 1);
  EXPECT_EQ(InTable(schedOpts, OPTID_ASNODENAME), 1);
  // getCmdName reads the current row from the control block; -1 stands for no command and gives
  // null instead of reading before the table.
  zorcCB.cmdIndex = -1;
  EXPECT_EQ(getCmdName(), nullptr);
  zorcCB.cmdIndex = row;
  EXPECT_STREQ(getCmdName(), "LIST");
  // The same 26 commands are named by LIST with detail further down, so a new row changes both
  // expectations.
  EXPECT_EQ(cmdTableRows, 26u);
}

TEST_F(Shell, TheFailOverServerRefusesCommandsThatChangeTheInventory) {
  const int refused[] = {CMD_ARCHIVE, CMD_INCREMENTAL, CMD_SELECTIVE, CMD_DELETE, CMD_MACRO,
                         CMD_RESTART, CMD_BACKUP,      CMD_EXPIRE,    CMD_CREATE, CMD_RELEASE};
  const int allowed[] = {CMD_QUERY, CMD_RESTORE, CMD_RETRIEVE, CMD_SET, CMD_SHOW, CMD_LIST, CMD_HELP,
                         CMD_LOOP,  CMD_QUIT,    CMD_CANCEL,   CMD_MONITOR, CMD_PREVIEW, CMD_TEST, CMD_WITHDRAW};
  // Only mode 4 brings a refusal, returned as -1; in the other modes the commands of both lists
  // get 0.
  for (uint8_t mode : {0, 1, 2, 4}) {
    sess_.mode = mode;
    for (int c : refused) EXPECT_EQ(cmdSupportsFailOver(c), mode == 4 ? -1 : 0) << c << " mode " << int(mode);
    for (int c : allowed) EXPECT_EQ(cmdSupportsFailOver(c), 0) << c;
  }
  // RESTORE passed in mode 4 above. With the VM sub-command the answer also depends on the restore
  // type: the two clean-up types are refused, NONINSTANT is not.
  sess_.mode = 4;
  zorcCB.subCmd = SUB_VM;
  optionsP->vmRestoreType = optFindKeyword(kListVmRestoreType, "VMCLEANUP")->value;
  EXPECT_EQ(cmdSupportsFailOver(CMD_RESTORE), -1);
  optionsP->vmRestoreType = optFindKeyword(kListVmRestoreType, "VMFULLCLEANUP")->value;
  EXPECT_EQ(cmdSupportsFailOver(CMD_RESTORE), -1);
  optionsP->vmRestoreType = optFindKeyword(kListVmRestoreType, "NONINSTANT")->value;
  EXPECT_EQ(cmdSupportsFailOver(CMD_RESTORE), 0);
}

TEST_F(Shell, DisplayFormsOfKeywords) {
  // Room for 64 characters and the terminating null.
  char buf[65];
  EXPECT_STREQ(PrintMinAbbrev("ARCHIVE", 1, buf), "Archive");
  EXPECT_STREQ(PrintMinAbbrev("LOOP", 4, buf), "LOOP");
  // The first six letters stay upper case and the rest turn lower: PRESER, then vepath.
  EXPECT_STREQ(PrintMinAbbrev("PRESERVEPATH", 6, buf), "PRESERvepath");
  // One character more than the buffer can hold with its null. The error must put the marker in
  // the buffer as well as print a message, so callers that go on to print the buffer show
  // something defined.
  std::string long65(65, 'A');
  std::string out = captured([&] { PrintMinAbbrev(long65.c_str(), 1, buf); });
  EXPECT_STREQ(buf, "<ERROR>");
  EXPECT_EQ(out, "String " + long65 + " too long!\n");
  // A minimum of 4 cannot fit the three letters of ABC; a minimum equal to the length, as for LOOP
  // above, is allowed.
  out = captured([&] { PrintMinAbbrev("ABC", 4, buf); });
  EXPECT_STREQ(buf, "<ERROR>");
  EXPECT_EQ(out, "Min abbrev 4 for ABC is greater then string length!\n");
}

// LIST prints display forms in name order, separated by ", "; output to a file is one line.
struct ListCase {
  // Used only to label a failure.
  const char* name;
  // None, one or two words; those left out are passed as null.
  std::vector<std::string> operands;
  bool detail;
  // The whole output, or just its beginning where an option list follows.
  std::string expected;
};

TEST_F(Shell, ListShowsTheTablesWithAndWithoutDetail) {
  // Without detail eight of the 26 commands are left out: ?, CREATE, LIST, QUIT, RELEASE, SHOW,
  // TEST and WITHDRAW. The order ignores case, so Cancel comes before CReate.
  const std::string plainCommands =
      "Archive, Backup, Cancel, Delete, EXPire, Help, Incremental, LOOP, MAcro, MONitor, PREview, Query, RESTArt, "
      "REStore, RETrieve, SCHedule, Selective, SET\n";
  const std::string allCommands =
      "?, Archive, Backup, Cancel, CReate, Delete, EXPire, Help, Incremental, LIST, LOOP, MAcro, MONitor, PREview, "
      "Query, QUIt, RELease, RESTArt, REStore, RETrieve, SCHedule, Selective, SET, SHOW, TEST, WITHDraw\n";
  const ListCase cases[] = {
      {"no operand", {}, false, "Command Table: \n" + plainCommands},
      {"no operand with detail", {}, true, "Command Table: \n" + allCommands},
      {"command without sub-commands",
       {"loop"},
       false,
       "No sub-commands for command: 'LOOP'\n\nNo options are valid for command: 'LOOP'\n\n"},
      {"empty sub-command table",
       {"ret"},
       false,
       "No sub-commands for command: 'RETRIEVE'\n\nValid Options for Command 'RETRIEVE':\n"},
      {"sub-commands of SET",
       {"set"},
       false,
       "Sub-command Table for Command 'SET':\nAccess, Event, Password\n\nNo options are valid for command: 'SET'\n\n"},
      {"rows only for other platforms are hidden",
       {"archive"},
       false,
       "Sub-command Table for Command 'ARCHIVE':\n\n\nValid Options for Command 'ARCHIVE':\n"},
      {"rows only for other platforms with detail",
       {"archive"},
       true,
       "Sub-command Table for Command 'ARCHIVE':\nKESTRane\n\nValid Options for Command 'ARCHIVE':\n"},
      {"a sub-command word", {"password"}, false, "'PASSWORD' is a sub-command of command: 'SET'\n"},
      {"nothing known", {"xyz"}, false, "'xyz' is not a known command or sub-command.\n"},
      {"two operands", {"q", "n"}, false, "Valid Options for Command 'QUERY NODE':\nSCROLLLines, SCROLLPrompt, TYPE\n"},
      {"two operands without options", {"q", "se"}, false, "No options are valid for command: 'QUERY SESSION'\n"},
      {"two operands unknown", {"q", "zz"}, false, "'q zz' is not a known command.\n"},
  };
  for (const ListCase& c : cases) {
    zorcCB.detail = c.detail ? 1 : 0;
    const char* a = c.operands.size() > 0 ? c.operands[0].c_str() : nullptr;
    const char* b = c.operands.size() > 1 ? c.operands[1].c_str() : nullptr;
    // Starts at -1 so that the 0 must come from the call; unknown words also return 0 and are
    // reported only in the text.
    int rc = -1;
    std::string out = captured([&] { rc = clcPrintTable(a, b); });
    EXPECT_EQ(rc, 0) << c.name;
    // The ARCHIVE and RETRIEVE rows stop at the heading of the options, so just that much of the
    // output is compared and a new option does not break them.
    if (c.expected.back() == ':' || c.expected.find("Valid Options for Command 'ARCHIVE':\n") != std::string::npos ||
        c.expected.find("'RETRIEVE':\n") != std::string::npos) {
      EXPECT_EQ(out.substr(0, c.expected.size()), c.expected) << c.name << "\n" << out;
    } else {
      EXPECT_EQ(out, c.expected) << c.name;
    }
  }
}

// Looks for each name anywhere in the output, so neither order nor separators matter here.
TEST_F(Shell, ListOfArchiveOptionsNamesEveryKeywordOfItsList) {
  zorcCB.detail = 1;
  std::string out = captured([] { clcPrintTable("archive", nullptr); });
  for (const char* shown : {"ARCHMc", "DEScription", "DIrsonly", "FILEList", "V2archive", "SUbdir", "DELetefiles"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
}

TEST_F(Shell, ShowOptTableDumpsTheRowsOfMatchingKeywords) {
  // The pattern ignores case; ? stands for one character and, further down, * for the rest of the
  // name.
  std::string out = captured([] { clcShowOptTable("tcpp?rt"); });
  const optionEntry* r = optionsP->optGetOptEntry(OPTID_TCPPORT);
  ASSERT_NE(r, nullptr);
  char hex[3][16];
  // The masks are read from the row itself, so this test fixes how they are printed and not their
  // values.
  snprintf(hex[0], sizeof hex[0], "%#8.8x", r->platformMask);
  snprintf(hex[1], sizeof hex[1], "%#8.8x", r->clientMask());
  // The engine's command-line bit (0x01) is shown as 0x20.
  ASSERT_EQ(r->whereValid(), static_cast<uint32_t>(VM_CMDLINE | VM_SYSFILE));
  // 0x20 for the command line plus 0x02 for zor.sys, printed as 0x00000022.
  snprintf(hex[2], sizeof hex[2], "%#8.8x", 0x22u);
  const std::string expected = std::string("Option Name         : TCPPort\nServer administered : NO\n") +
                               "Option id           : 367\n" + "Environment         : " + hex[0] + " [ All ]\n" +
                               "Client type         : " + hex[1] + " [ All ]\n" + "Valid mode          : " +
                               hex[2] + " [ zor.sys(UNIX) command-line ]\n" + "Processing rule     : MinMax\n" +
                               "Rule values         : PARM1=1, PARM2=32767\n" + "Integer default     : 1500\n" +
                               "String default      : None\n" + "Keyword list        : None\n\n";
  EXPECT_EQ(out, expected);
  // TYPE is a known keyword without a row in the option table, so its dump ends after the id.
  out = captured([] { clcShowOptTable("TYPE"); });
  EXPECT_EQ(out, "Option Name         : TYPE\nServer administered : NO\nOption id           : 551 (no option table entry)\n\n");
  out = captured([] { clcShowOptTable("passwordacc*"); });
  EXPECT_NE(out.find("Keyword list        : PROMPT GENERATE \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Processing rule     : KeywordList\n"), std::string::npos) << out;
  // A pattern that matches nothing prints nothing, not even a message.
  EXPECT_EQ(captured([] { clcShowOptTable("NOSUCHOPTION*"); }), "");
}

TEST_F(Shell, TheControlBlockTableHoldsEveryCommandOption) {
  EXPECT_EQ(clcTableRows, 77u);
  uint32_t mode = 0;
  zorcCB.optGetValidMode(&mode);
  // 32 is 0x20, the command-line bit in the dump above; each row must be valid there and nowhere
  // else.
  EXPECT_EQ(mode, 32u);
  for (unsigned i = 0; i < clcTableRows; ++i) {
    const optionEntry& r = clcTable[i];
    EXPECT_NE(zorcCB.optGetOptEntry(r.id), nullptr) << r.keyword;
    EXPECT_EQ(r.whereValid(), 32u) << r.keyword;
    EXPECT_EQ(r.clientMask(), 1u) << r.keyword;
    // Every command keyword of the shared table reaches the control block.
    EXPECT_LT(zorcCB.optGetOptionId(r.keyword), 0) << r.keyword;
  }
  // PP and PRESERVEPATH are one row; DESCRIPTION is a text of at most 255 characters.
  EXPECT_EQ(zorcCB.optGetOptionId("PP"), zorcCB.optGetOptionId("PRESERVEPATH"));
  // Equal ids for both spellings would not rule out two rows with the same id, so the rows are
  // counted too.
  unsigned preservePathRows = 0;
  for (unsigned i = 0; i < clcTableRows; ++i) preservePathRows += clcTable[i].id == 421 ? 1 : 0;
  EXPECT_EQ(preservePathRows, 1u);
  const optionEntry* description = zorcCB.optGetOptEntry(404);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->parseKind, K_QTEXT);
  // For a text option param2 holds the greatest length.
  EXPECT_EQ(description->param2, 255);
}

}  // namespace
}  // namespace clctest
