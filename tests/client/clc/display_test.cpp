// The paged display with its page headers, the scroll prompt, the server-session rule
// and the object-type bits.
#include "clc_fixture.h"

#include <string>
#include <vector>

#include "client/clc/zrcdisp.h"
#include "client/clc/zrctop.h"

namespace clctest {
namespace {

// Drives the display routines through the global zorcCB and optionsP and compares the captured
// output as a whole, so the order of headers, rows and prompts is checked along with their text.
// The tests set the command fields first, then call the routine with counters they own and the
// callee updates. ZrcDisplayResp ties the parts together: it prints the header at the top of a
// listing, adds the row and stops at the scroll prompt. Two tables then check the header and the
// session rule command by command, and the last test maps subcommands to bits without any output.
TEST_F(Shell, TheDisplayPrintsThePageHeaderAtTheTopOfAListing) {
  zorcCB.cmd = CMD_QUERY;
  zorcCB.subCmd = SUB_NODE;
  int count = 0;
  std::string out = captured([&] {
    EXPECT_EQ(ZrcDisplayResp("row one\n", &count), 0);
    // The first row brings its own newline and this one does not, yet both end in exactly one. The
    // count is 1 by now, so no second header is printed.
    EXPECT_EQ(ZrcDisplayResp("row two", &count), 0);
  });
  EXPECT_EQ(out, Msg(9872) + Msg(9956) + Msg(9957) + "row one\nrow two\n");
  EXPECT_EQ(count, 2);
}

TEST_F(Shell, ARowOfACommandWithoutHeaderIsShown) {
  zorcCB.cmd = CMD_QUERY;
  // With objClass 1 the same command does have a header: the table in PageHeadersByCommand expects
  // 1282 and 1283, or 1284 and 1285 with detail set.
  zorcCB.subCmd = SUB_FILESPACE;  // no header for client file spaces
  int count = 0;
  std::string out = captured([&] { EXPECT_EQ(ZrcDisplayResp("first row", &count), 0); });
  EXPECT_EQ(out, "first row\n");
  EXPECT_EQ(count, 1);
}

// One setting of the zorcCB fields and the message numbers expected above the first row, in print
// order. An empty list means the row stands alone.
struct HeaderCase {
  int cmd, sub;
  int objClass, detail, queryDetail;
  std::vector<unsigned> messages;
  const char* blanks;  // " " before each message when set
};

TEST_F(Shell, PageHeadersByCommand) {
  // Rows with the same command and subcommand show which flag picks the header: QUERY BACKUP gives
  // 11017 and 11018 with the flags at 0, 24017 with objClass 1, and 11662 and 11663 with
  // queryDetail 1.
  const std::vector<HeaderCase> rows = {
      {CMD_QUERY, SUB_ACCESS, 0, 0, 0, {11009, 11010}, nullptr},
      {CMD_QUERY, SUB_ARCHIVE, 0, 0, 1, {11657, 11658}, nullptr},
      {CMD_QUERY, SUB_ARCHIVE, 0, 0, 0, {11015, 11016}, nullptr},
      {CMD_QUERY, SUB_BACKUP, 1, 0, 0, {24017}, nullptr},
      {CMD_QUERY, SUB_BACKUP, 0, 0, 0, {11017, 11018}, nullptr},
      {CMD_QUERY, SUB_BACKUP, 0, 0, 1, {11662, 11663}, nullptr},
      {CMD_QUERY, SUB_FILESPACE, 1, 1, 0, {1284, 1285}, nullptr},
      {CMD_QUERY, SUB_FILESPACE, 1, 0, 0, {1282, 1283}, nullptr},
      {CMD_QUERY, SUB_IMAGE, 0, 0, 0, {1167}, nullptr},
      {CMD_QUERY, SUB_BACKUPSET, 0, 0, 0, {1176}, nullptr},
      {CMD_QUERY, SUB_RESTORE, 0, 0, 0, {11560}, nullptr},
      {CMD_QUERY, SUB_GROUP, 0, 0, 0, {11027, 11028}, " "},
      {CMD_QUERY, SUB_SYSTEMSTATE, 0, 0, 0, {11491, 11492}, nullptr},
      {CMD_QUERY, SUB_VSS, 0, 0, 0, {17006}, nullptr},
      {CMD_QUERY, SUB_VM, 0, 0, 0, {17008}, nullptr},
      {CMD_SHOW, SUB_VAPP, 0, 0, 0, {17009}, nullptr},
      {CMD_QUERY, SUB_EVENTLOG, 0, 0, 0, {11017, 11018}, nullptr},
      {CMD_QUERY, SUB_ACTIVEDIRECTORY, 0, 0, 0, {}, nullptr},
      {CMD_QUERY, SUB_OPTIONS, 0, 0, 0, {}, nullptr},
      {CMD_DELETE, SUB_ACCESS, 0, 0, 0, {11011, 11012}, nullptr},
      {CMD_DELETE, SUB_FILESPACE, 1, 0, 0, {1284, 1285}, nullptr},
      {CMD_CANCEL, SUB_RESTORE, 0, 0, 0, {11560}, nullptr},
      {CMD_CANCEL, SUB_PROCESS, 0, 0, 0, {2001}, nullptr},
      {CMD_MONITOR, SUB_PROCESS, 0, 0, 0, {2002}, nullptr},
      {CMD_RESTORE, SUB_NONE, 0, 0, 0, {11560}, nullptr},
      {CMD_LIST, SUB_NONE, 0, 0, 0, {}, nullptr},
  };
  for (const HeaderCase& r : rows) {
    // The five fields are written again for every row because zorcCB is global: a queryDetail of 1
    // left from the row before would select another header.
    zorcCB.cmd = r.cmd;
    zorcCB.subCmd = r.sub;
    zorcCB.objClass = r.objClass;
    zorcCB.detail = r.detail;
    zorcCB.queryDetail = r.queryDetail;
    std::string want;
    // For QUERY GROUP the blank goes before both messages, giving " " + Msg(11027) + " " +
    // Msg(11028) ahead of the row.
    for (unsigned m : r.messages) want += (r.blanks ? r.blanks : "") + Msg(m);
    // A count starting at 0 puts every row at the top of a new listing, where the header is due.
    int count = 0;
    std::string out = captured([&] { ZrcDisplayResp("x", &count); });
    EXPECT_EQ(out, want + "x\n") << r.cmd << "/" << r.sub;
  }
}

TEST_F(Shell, EmptyTextsAndNewlines) {
  zorcCB.cmd = CMD_LIST;
  int count = 0;
  std::string out = captured([&] {
    // An empty text is answered with 999, prints nothing and is not counted, while a lone newline
    // counts as a blank row. The two calls together therefore leave a count of 1.
    EXPECT_EQ(ZrcDisplayResp("", &count), 999);
    EXPECT_EQ(ZrcDisplayResp("\n", &count), 0);
  });
  EXPECT_EQ(out, "\n");
  EXPECT_EQ(count, 1);
}

TEST_F(Shell, WriteRespGoesToAFileWithoutPaging) {
  // mkstemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/zorcwriteXXXXXX";
  int fd = mkstemp(path);
  FILE* f = fdopen(fd, "w+");
  int count = 0;
  EXPECT_EQ(WriteResp("line a", &count, f), 0);
  EXPECT_EQ(WriteResp("line b", &count, f), 0);
  // Rows written to a file leave the count alone, unlike the rows of ZrcDisplayResp.
  EXPECT_EQ(count, 0);
  // A stream open for update needs a flush or a reposition between writing and reading; rewind
  // does both.
  rewind(f);
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  EXPECT_EQ(std::string(buf, n), "line a\nline b\n");
  fclose(f);
  unlink(path);
}

TEST_F(Shell, TheScrollPromptAsksOnlyWhenItIsOn) {
  int shown = 500, first = 1, noMore = 0;
  zorcCB.stdoutRedirected = 0;  // as on a terminal
  optionsP->scrollPrompt = 0;
  EXPECT_EQ(CheckPrompt(&shown, &first, &noMore), 0);
  // With the prompt off, even 500 lines pass and neither counter nor flag is touched.
  EXPECT_EQ(shown, 500);
  EXPECT_EQ(first, 1);
  optionsP->scrollPrompt = 1;
  // The limit is reached at equality: with 3 lines to a screen, 2 shown lines pass silently and 3
  // bring up the prompt.
  optionsP->scrollLines = 3;
  shown = 2;
  EXPECT_EQ(CheckPrompt(&shown, &first, &noMore), 0);
  shown = 3;
  std::string out = capturedWithInput("q\n", [&] { EXPECT_EQ(CheckPrompt(&shown, &first, &noMore), 101); });
  EXPECT_EQ(out, Msg(11320));
  EXPECT_EQ(first, 0);
  // Enter shows the next screen; C the rest without prompting.
  shown = 3;
  out = capturedWithInput("\n", [&] { EXPECT_EQ(CheckPrompt(&shown, &first, &noMore), 0); });
  // Enter sets the counter back to 0, so a full screen of 3 lines follows before the next
  // question.
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(noMore, 0);
  shown = 3;
  out = capturedWithInput("c\n", [&] { EXPECT_EQ(CheckPrompt(&shown, &first, &noMore), 0); });
  EXPECT_EQ(out, Msg(11320) + Msg(11322));
  EXPECT_EQ(noMore, 1);
  EXPECT_EQ(zorcCB.promptOff, 1);
  shown = 30;
  // 30 lines are far over the limit of 3, but the answer C has switched the prompt off and no
  // input is supplied here.
  EXPECT_EQ(CheckPrompt(&shown, &first, &noMore), 0);
  // Output to a file is stopped too: the answer comes from standard input.
  zorcCB.promptOff = 0;
  zorcCB.stdoutRedirected = 1;
  // noMore is not reset before this call, so it is the cleared promptOff that lets the prompt
  // appear again.
  shown = 30;
  out = capturedWithInput("\n", [&] { EXPECT_EQ(CheckPrompt(&shown, &first, &noMore), 0); });
  EXPECT_EQ(out, Msg(11320));
  EXPECT_EQ(shown, 0);
  zorcCB.stdoutRedirected = 0;
  optionsP->scrollPrompt = 0;
}

TEST_F(Shell, QuittingAtTheScrollPromptEndsTheListing) {
  zorcCB.cmd = CMD_LIST;
  zorcCB.stdoutRedirected = 0;
  optionsP->scrollPrompt = 1;
  optionsP->scrollLines = 2;
  int count = 0;
  std::string out = capturedWithInput("q\n", [&] {
    EXPECT_EQ(ZrcDisplayResp("1", &count), 0);
    EXPECT_EQ(ZrcDisplayResp("2", &count), 0);
    // The prompt comes before the row that would start the next screen: after two rows at a limit
    // of 2, q returns 101 and "3" is never printed.
    EXPECT_EQ(ZrcDisplayResp("3", &count), 101);
  });
  EXPECT_EQ(out, "1\n2\n" + Msg(11320));
  optionsP->scrollPrompt = 0;
}

struct NeedCase {
  int cmd, sub, location, objClass;
  int needs;
};

TEST_F(Shell, WhichCommandsNeedTheServer) {
  // Location matters for some commands and not for others: a plain RESTORE needs the server at
  // location 1 but not at 2, whereas RESTORE IMAGE still needs it at 2. QUERY NODE stops needing
  // it once objClass is 1.
  const std::vector<NeedCase> rows = {
      {CMD_HELP, SUB_NONE, 1, 0, 0},         {CMD_LIST, SUB_NONE, 1, 0, 0},
      {CMD_QUIT, SUB_NONE, 1, 0, 0},         {CMD_ESCAPE, 0, 1, 0, 0},
      {CMD_RESTORE, SUB_NONE, 1, 0, 1},      {CMD_RESTORE, SUB_NONE, 2, 0, 0},
      {CMD_RESTORE, SUB_BACKUPSET, 3, 0, 0}, {CMD_RESTORE, SUB_FILE, 1, 0, 1},
      {CMD_RESTORE, SUB_IMAGE, 2, 0, 1},     {CMD_QUERY, SUB_TRACESTATUS, 1, 0, 0},
      {CMD_QUERY, SUB_BACKUPSETCONTENTS, 1, 0, 0}, {CMD_QUERY, SUB_DISKINFO, 1, 0, 0},
      {CMD_QUERY, SUB_QUERY16, 1, 0, 0},     {CMD_QUERY, SUB_NODE, 1, 0, 1},
      {CMD_QUERY, SUB_NODE, 1, 1, 0},        {CMD_QUERY, SUB_BACKUPSET, 2, 0, 0},
      {CMD_QUERY, SUB_BACKUPSET, 1, 0, 1},   {CMD_QUERY, SUB_INCLEXCL, 1, 0, 1},
      {CMD_SHOW, SUB_OPTIONS, 1, 0, 0},      {CMD_SHOW, SUB_CACHE, 1, 0, 0},
      {CMD_SHOW, SUB_OPTTABLE, 1, 0, 0},     {CMD_SHOW, SUB_CLUSTERVM, 1, 0, 0},
      {CMD_SHOW, SUB_SESSION, 1, 0, 1},      {CMD_BACKUP, SUB_NONE, 1, 0, 1},
      {CMD_MACRO, SUB_NONE, 1, 0, 1},        {CMD_RESTORE, SUB_VSS, 1, 0, 1},
  };
  for (const NeedCase& r : rows) {
    zorcCB.cmd = r.cmd;
    zorcCB.subCmd = r.sub;
    zorcCB.location = r.location;
    zorcCB.objClass = r.objClass;
    EXPECT_EQ(commandNeedsServerSession(), r.needs) << r.cmd << "/" << r.sub << " location " << r.location;
  }
}

TEST_F(Shell, ObjectTypeBitsOfSystemObjects) {
  // SUB_CLUSTERVM has two bits, 0x100 and 0x2, so its value overlaps that of SUB_CLUSTERDB.
  // SUB_SYSTEMOBJECT has no bit of its own; it is ZrcBuildObjectTypeArray that expands it into the
  // separate types.
  const std::pair<int, unsigned> rows[] = {
      {SUB_COMPLUSDB, 0x8000}, {SUB_CERTSERVERDB, 0x10000}, {SUB_EVENTLOG, 0x40},    {SUB_FRS, 0x1000},
      {SUB_CLUSTERDB, 0x100},  {SUB_CLUSTERVM, 0x102},      {SUB_SYSVOL, 0x2000},    {SUB_ACTIVEDIRECTORY, 0x200},
      {SUB_REGISTRY, 0x20},    {SUB_RSM, 0x80},             {SUB_WMI, 0x200000},     {SUB_SYSFILES, 0x4000},
      {SUB_ASR, 0x800},        {SUB_SYSTEMOBJECT, 0},       {SUB_BACKUP, 0},         {SUB_NONE, 0},
  };
  for (const auto& [sub, bit] : rows) EXPECT_EQ(ZrcSubfuncToObjectType(static_cast<unsigned char>(sub)), bit) << sub;
  // Left uninitialised, so the 0 expected after the 13 types must come from the call.
  unsigned all[16];
  ZrcBuildObjectTypeArray(SUB_SYSTEMOBJECT, all, 16);
  const unsigned order[] = {0x8000, 0x10000, 0x40,  0x1000, 0x100,    0x102,  0x2000,
                            0x200,  0x20,    0x80,  0x200000, 0x4000, 0x800};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(all[i], order[i]) << i;
  EXPECT_EQ(all[13], 0u);
  // Filled with 9 so that the 0 after the single type is seen to be written and not merely left
  // over.
  unsigned one[3] = {9, 9, 9};
  ZrcBuildObjectTypeArray(SUB_WMI, one, 3);
  EXPECT_EQ(one[0], 0x200000u);
  EXPECT_EQ(one[1], 0u);
}

}  // namespace
}  // namespace clctest
