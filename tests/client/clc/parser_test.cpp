// The command-line parser: the command and sub-command words, option admission and
// values, operand rules, the combination checks, the line sources and the masked copy.
#include "clc_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace clctest {
namespace {

// Tells the loop of the refusal table which helper parses the line, as admission rules differ
// between the process arguments, the prompt and a scheduled command.
enum Source { ARGS, TYPED, SCHEDULED };

// The wanted text is a callable, so Msg runs when the row is checked, after the parse, and not
// while the table is being built.
struct Refusal {
  const char* name;
  Source source;
  std::string line;
  int rc;
  std::function<std::string()> expected;
};

// Most refusals return -1. Two have codes of their own: 937 for a word over the length limit, and
// 177 for a quote left open in the command word. The whole output is compared, so an extra message
// fails a row just as a missing one does.
TEST_F(Shell, ThePartsRefusalsPrintTheirMessages) {
  // One character over the limit of 1279 that message 1246 names.
  const std::string longWord(1280, 'x');
  const std::vector<Refusal> rows = {
      {"unknown command at the prompt", TYPED, "frobnicate now", -1, [] { return Msg(1141, "frobnicate"); }},
      {"word longer than 1279", TYPED, "query " + longWord, 937, [] { return Msg(1246, 1279); }},
      {"quote not closed", TYPED, "query backup \"/a b", -1, [] { return Msg(1125, "\"/a"); }},
      {"the command word's quote not closed shows the rest of the line", TYPED, "\"query backup /a", 177,
       [] { return Msg(1125, "\"query backup /a"); }},
      {"unknown option", TYPED, "query session -bogus", -1, [] { return Msg(1107, "-bogus"); }},
      {"nothing after the equals sign", TYPED, "query backup -fromnode=", -1, [] { return Msg(1107, "-fromnode="); }},
      {"LANGUAGE is never a command option", ARGS, "query session -language=en_us", -1,
       [] { return Msg(1107, "-language=en_us"); }},
      {"option of another command", TYPED, "query session -pick", -1, [] { return Msg(1108, "-pick", "QUERY"); }},
      {"sub-command required", TYPED, "query", -1, [] { return Msg(1138, "QUERY"); }},
      {"sub-command unknown", TYPED, "query nothing", -1, [] { return Msg(1138, "QUERY"); }},
      {"NAS is no sub-command of QUERY", TYPED, "query nas", -1, [] { return Msg(1138, "QUERY"); }},
      {"too many operands", TYPED, "query backup /a /b", -1, [] { return Msg(1102) + Msg(1133); }},
      {"a word that is no sub-command", TYPED, "cancel bogus", -1,
       [] { return Msg(1138, "CANCEL"); }},
      {"operand not allowed", TYPED, "query access x", -1, [] { return Msg(1038, "x") + Msg(1820); }},
      {"operand of LOOP on the command line", ARGS, "quiet", -1, [] { return Msg(1038, "quiet") + Msg(1820); }},
      {"LATEST with PICK", TYPED, "restore /a -latest -pick", -1, [] { return Msg(1117); }},
      {"TOTIME without TODATE", TYPED, "restore /a -totime=10:00:00", -1, [] { return Msg(1571, "TOTIME", "TODATE"); }},
      {"FROMTIME without FROMDATE", TYPED, "restore /a -fromtime=10:00:00", -1,
       [] { return Msg(1571, "FROMTIME", "FROMDATE"); }},
      {"PITTIME without PITDATE", TYPED, "restore /a -pittime=10:00:00", -1,
       [] { return Msg(1571, "PITTIME", "PITDATE"); }},
      {"PITDATE with TODATE", TYPED, "restore /a -pitdate=01/01/2020 -todate=01/02/2020", -1, [] { return Msg(1573); }},
      {"DIRSONLY with FILESONLY", TYPED, "restore /a -dirsonly -filesonly", -1, [] { return Msg(1143); }},
      {"DELTYPE ALL with PICK", TYPED, "delete backup /a -deltype=all -pick", -1, [] { return Msg(1597); }},
      {"V2ARCHIVE with DIRSONLY", TYPED, "archive /a -v2archive -dirsonly", -1, [] { return Msg(1189); }},
      {"BACKUP GROUP without its options", TYPED, "backup group -groupname=g", -1, [] { return Msg(1956); }},
      {"DIFFSNAPSHOT without SNAPDIFF", TYPED, "incremental /a -diffsnapshot=latest", -1,
       [] { return Msg(1343, "DIFFSNAPSHOT", "SNAPDIFF"); }},
      {"virtual machines take no DELTYPE ALL", TYPED, "delete backup vm1 -objtype=vm -deltype=all", -1,
       [] { return Msg(2312); }},
      {"virtual machines take no file list", TYPED, "expire -objtype=vm -filelist=/f", -1, [] { return Msg(2313); }},
      {"SET EVENT needs TYPE", TYPED, "set event /a", -1, [] { return Msg(1288); }},
      {"SET PASSWORD takes two operands", TYPED, "set password a b c", -1, [] { return Msg(1102) + Msg(1133); }},
      {"a mode of another sub-command", TYPED, "backup image /a -mode=full", -1, [] { return Msg(1107, "MODE"); }},
      {"GROUPNAME with a slash", TYPED, "backup group -groupname=a/b", -1, [] { return Msg(1107, "GROUPNAME"); }},
      {"VIRTUALFSNAME must be absolute", TYPED, "backup image /a -virtualfsname=v", -1,
       [] { return Msg(1107, "VIRTUALFSNAME"); }},
      {"wildcards in a backup-set name", TYPED, "restore backupset /a -backupsetname=s*", -1,
       [] { return Msg(1107, "BACKUPSETNAME"); }},
      {"a snapshot command without its test flag", TYPED, "backup snapshot", -1, [] { return Msg(1141, "BACKUP SNAPSHOT"); }},
      {"a TYPE outside the command's list", TYPED, "query backup /a -type=x", -1,
       [] { return Msg(1108, "-type=x", "QUERY"); }},
      // Whatever a token is taken for, what follows "password=" is not shown.
      {"an unknown option holding a password", TYPED, "backup group -grou-password=irtualfsname=9v -mode=full", -1,
       [] { return Msg(1107, "-grou-password=********"); }},
      {"an unknown command holding a password", TYPED, "xpassword=secret7 now", -1,
       [] { return Msg(1141, "xpassword=********"); }},
      {"an unclosed quote holding a password", TYPED, "query backup \"/x/password=secret7 b", -1,
       [] { return Msg(1125, "\"/x/password=********"); }},
      {"an option of another command holding a password", TYPED, "query backup -password=\"secret7", -1,
       [] { return Msg(1108, "-password=********", "QUERY"); }},
      {"an operand not allowed holding a password", TYPED, "query access password=secret7", -1,
       [] { return Msg(1038, "password=********") + Msg(1820); }},
  };
  for (const Refusal& r : rows) {
    std::string out;
    int rc = r.source == ARGS ? ParseArgs(r.line, &out) : r.source == TYPED ? ParseTyped(r.line, &out)
                                                                             : ParseScheduled(r.line, &out);
    EXPECT_EQ(rc, r.rc) << r.name << "\n" << out;
    EXPECT_EQ(out, r.expected()) << r.name;
    // The operands are freed while the control block still points to them; only then is the block
    // set up anew for the next row.
    clcFreeOperands(&zorcCB);
    InitZorcCB(&zorcCB, 1);
  }
}

// An option that does not read as a quoted token: read as a plain one only as the
// first token after a sub-command, refused everywhere else.
struct DashCase {
  const char* name;
  std::string line;
  int rc;
  std::function<std::string()> expected;
  std::function<bool()> stored;  // null: nothing to look at
};

// What precedes the token decides. Right after BACKUP it is read plain up to the next blank, so an
// unknown option gives 1107 and -1. After an operand, or where no sub-command matched, it gives
// 177 or 937. Where QUERY or CANCEL still needs a sub-command, an open quote is reported as the
// missing sub-command (1138), but a token that is too long still gives 937.
TEST_F(Shell, AnOptionThatDoesNotReadIsReadPlainOnlyAfterASubCommand) {
  // The dash makes this 1300 characters, 21 over the limit. The cut form below has 1279 with its
  // dash, exactly what the message shows.
  const std::string longDash = "-" + std::string(1299, 'x');
  const std::string cutDash = "-" + std::string(1278, 'x');
  const std::vector<DashCase> rows = {
      {"a dash and a quote after a sub-command", "query backup -\"", 0, [] { return std::string(); },
       [] { return zorcCB.opCount == 1 && std::string(zorcCB.operands[0]) == "-\""; }},
      {"open quote after a sub-command", "query backup -bogus=\"v1 /a", -1,
       [] { return Msg(1107, "-bogus=\"v1"); }, nullptr},
      {"too long after a sub-command is cut to 1279", "query backup " + longDash + " /a", -1,
       [&] { return Msg(1107, cutDash.c_str()); }, nullptr},
      {"open quote after a sub-command's operand", "query backup /a -bogus=\"v1", 177,
       [] { return Msg(1125, "-bogus=\"v1"); }, nullptr},
      {"a dash and a quote where no sub-command matched", "restore -\"", 177, [] { return Msg(1125, "-\""); },
       nullptr},
      {"open quote where no sub-command matched", "restore -bogus=\"v1 /a", 177,
       [] { return Msg(1125, "-bogus=\"v1"); }, nullptr},
      {"open quote on a command without sub-commands", "incremental -subdir=\"yes /a", 177,
       [] { return Msg(1125, "-subdir=\"yes"); }, nullptr},
      {"open quote where a sub-command must follow", "query -bogus=\"v1", -1, [] { return Msg(1138, "QUERY"); },
       nullptr},
      {"a quoted word left open where a sub-command must follow", "query \"backup /a", -1,
       [] { return Msg(1138, "QUERY"); }, nullptr},
      {"a word with an open quote where a sub-command must follow", "cancel a=\"b c", -1,
       [] { return Msg(1138, "CANCEL"); }, nullptr},
      {"a quoted word left open where no sub-command matched", "restore \"/a b", -1,
       [] { return Msg(1125, "\"/a"); }, nullptr},
      {"too long where no sub-command matched", "restore " + longDash + " /a", 937,
       [] { return Msg(1246, 1279); }, nullptr},
      {"too long where a sub-command must follow", "query " + longDash, 937, [] { return Msg(1246, 1279); },
       nullptr},
      {"too long after a sub-command's operand", "query backup /a " + longDash, 937,
       [] { return Msg(1246, 1279); }, nullptr},
  };
  for (const DashCase& r : rows) {
    std::string out;
    EXPECT_EQ(ParseTyped(r.line, &out), r.rc) << r.name << "\n" << out;
    EXPECT_EQ(out, r.expected()) << r.name;
    // An empty std::function tests false, so rows with nullptr skip this check. It has to come
    // before the operands are freed, because the first row reads operands[0].
    if (r.stored) {
      EXPECT_TRUE(r.stored()) << r.name;
    }
    clcFreeOperands(&zorcCB);
    InitZorcCB(&zorcCB, 1);
  }
}

// With a file list, INCREMENTAL and SELECTIVE keep no operand. Dropping one is a notice and not a
// refusal: message 1490 names the operand and the return code stays 0.
TEST_F(Shell, OperandsBeyondAFileListAreDropped) {
  std::string out;
  EXPECT_EQ(ParseTyped("incremental -filelist=/list /a", &out), 0);
  EXPECT_EQ(out, Msg(1490, "/a"));
  EXPECT_EQ(zorcCB.opCount, 0);
  // The destination of a restore stays.
  EXPECT_EQ(ParseTyped("restore -filelist=/list /dest/", &out), 0);
  EXPECT_EQ(out, "");
  // An assertion that ends the test, because the next line reads the first operand and there must
  // be one.
  ASSERT_EQ(zorcCB.opCount, 1);
  EXPECT_STREQ(zorcCB.operands[0], "/dest/");
  // Operands before the option are dropped after the last token.
  EXPECT_EQ(ParseTyped("selective /a /b -filelist=/list", &out), 0);
  // One message for each dropped operand, in the order they were typed.
  EXPECT_EQ(out, Msg(1490, "/a") + Msg(1490, "/b"));
  EXPECT_EQ(zorcCB.opCount, 0);
}

// At the prompt an option of another command ends the parse with 1108 and -1. From the scheduler
// the same kind of option is skipped with 1389, and the command still runs with code 0.
TEST_F(Shell, OptionsScheduledCommandsDoNotTakeAreIgnored) {
  std::string out;
  EXPECT_EQ(ParseScheduled("incremental /a -pick", &out), 0);
  EXPECT_EQ(out, Msg(1389, "-pick", "INCREMENTAL"));
  // Shows that the option was really skipped and not stored behind the message.
  EXPECT_EQ(zorcCB.pick, 0);
  EXPECT_EQ(ParseScheduled("incremental /a -asnodename=OTHER", &out), 0);
  // The flag records that the node name came with the scheduled command; the name itself goes to
  // the options and keeps its case.
  EXPECT_EQ(zorcCB.asNodeOnSched, 1);
  EXPECT_STREQ(optionsP->asNodeName, "OTHER");
}

// A process command line without a command word, whether it holds only options or nothing at all,
// is parsed as the LOOP command.
TEST_F(Shell, TheProcessCommandLineTakesInitialOptionsAndBecomesTheLoop) {
  std::string out;
  EXPECT_EQ(ParseArgs("-quiet", &out), 0);
  EXPECT_EQ(zorcCB.cmd, CMD_LOOP);
  EXPECT_EQ(optionsP->verbosity, 0);
  // Quiet output leaves the echo of macro lines as it was; only VERBOSE sets it.
  zorcCB.verbose = 1;
  EXPECT_EQ(ParseArgs("-quiet", &out), 0);
  EXPECT_EQ(zorcCB.verbose, 1);
  // Cleared first, so that the 1 checked after the next parse can only come from -verbose.
  zorcCB.verbose = 0;
  EXPECT_EQ(ParseArgs("-verbose", &out), 0);
  EXPECT_EQ(zorcCB.verbose, 1);
  EXPECT_EQ(ParseArgs("", &out), 0);
  EXPECT_EQ(zorcCB.cmd, CMD_LOOP);
  // An initial option is taken with any command on the process command line only.
  EXPECT_EQ(ParseArgs("query session -compression=yes", &out), 0) << out;
  EXPECT_EQ(ParseTyped("query session -compression=yes", &out), -1);
  EXPECT_EQ(out, Msg(1108, "-compression=yes", "QUERY"));
}

// The process command line takes 20 operands for SELECTIVE. The 21st is refused with the same two
// messages as an extra operand of QUERY BACKUP at the prompt.
TEST_F(Shell, OperandLimitOfTheProcessCommandLine) {
  std::string line = "selective";
  // Adds /f0 to /f19, which is exactly 20 operands; appending /one-more makes 21.
  for (int i = 0; i < 20; ++i) line += " /f" + std::to_string(i);
  std::string out;
  EXPECT_EQ(ParseArgs(line, &out), 0) << out;
  EXPECT_EQ(zorcCB.opCount, 20);
  EXPECT_EQ(ParseArgs(line + " /one-more", &out), -1);
  EXPECT_EQ(out, Msg(1102) + Msg(1133));
  // The word "selective" has nine characters, so substr(9) leaves the operands with their leading
  // blank, and the option fits in between. It stands before the operands whose number it frees
  // from the limit.
  std::string unlimited = "selective -removeoperandlimit" + line.substr(9);
  EXPECT_EQ(ParseArgs(unlimited + " /one-more", &out), 0) << out;
  EXPECT_EQ(zorcCB.opCount, 21);
  // At the prompt there is no limit.
  EXPECT_EQ(ParseTyped(line + " /one-more", &out), 0);
  // The test flag lifts the limit without the option on the line, and for a command with a
  // sub-command as well: QUERY SYSTEMINFO keeps all three words.
  TEST_NOOPERANDLIMIT.on = 1;
  EXPECT_EQ(ParseArgs(line + " /one-more", &out), 0);
  EXPECT_EQ(ParseArgs("query systeminfo a b c", &out), 0);
  EXPECT_EQ(zorcCB.opCount, 3);
}

// QUERY SESSION takes -testflags even at the prompt, where it refuses -compression. The flag
// itself is checked too, since a return code of 0 would not show that the value had been used.
TEST_F(Shell, AnOptionWithoutItsListOnAnyCommandIsCommon) {
  std::string out;
  EXPECT_EQ(ParseTyped("query session -testflags=showallconsistentrc", &out), 0) << out;
  EXPECT_EQ(TEST_SHOWALLCONSISTENTRC.on, 1);
}

// ---- Option values ----

struct ValueCase {
  // The check takes no arguments and reads the global control block, so it has to run after the
  // parse of its own line and before the block is reset.
  const char* name;
  std::string line;
  std::function<bool()> stored;
};

// Many rows give a shortened or lower-case keyword and look for the full value behind it: "pref"
// is stored as 2, "vm" as 1, "h" as 2. Others check that free text such as a description or a node
// name is kept as typed.
TEST_F(Shell, TheControlBlockOptionsStoreTheirValues) {
  // BACKUP SNAPSHOT is refused with 1141 while this flag is off, so it must be on before the
  // snapshot rows are parsed.
  TEST_ENABLESNAPSHOTCOMMANDS.on = 1;
  const std::vector<ValueCase> rows = {
      {"TOC PREFERRED cut to PREF", "backup nas /fs -toc=pref", [] { return zorcCB.tocValue == 2 && zorcCB.tocSet == 1; }},
      {"TOC Y", "backup nas /fs -toc=y", [] { return zorcCB.tocValue == 1 && zorcCB.tocGiven == 1; }},
      {"TOC NO", "backup nas /fs -toc=n", [] { return zorcCB.tocValue == 0; }},
      {"QUERY NODE TYPE S", "query node -type=s", [] { return zorcCB.nodeType == 3; }},
      {"QUERY NODE TYPE CLIENT", "query node -type=c", [] { return zorcCB.nodeType == 2; }},
      {"SET ACCESS TYPE vm", "set access -type=vm", [] { return zorcCB.accessType == 1; }},
      {"SET ACCESS TYPE vapp", "set access -type=VAPP", [] { return zorcCB.accessType == 2; }},
      {"SET EVENT TYPE hold", "set event /a -type=h", [] { return zorcCB.eventType == 2; }},
      {"SET EVENT TYPE activate", "set event /a -type=a", [] { return zorcCB.eventType == 1; }},
      {"DELETE SNAPSHOT ALL", "delete snapshot -snapshotid=all", [] { return std::string(zorcCB.snapshotId) == "ALL"; }},
      {"BACKUP SNAPSHOT CREATE", "backup snapshot -snapshotid=cre", [] {
         // The short form "cre" is stored as the whole keyword, so later code can compare with
         // CREATE alone.
         return std::string(zorcCB.snapshotId) == "CREATE";
       }},
      {"RESTORE SNAPSHOT keeps an identifier with KVT", "restore snapshot -snapshotid=myKVTsnap1",
       [] { return std::string(zorcCB.snapshotId) == "myKVTsnap1"; }},
      {"MODE of a VM backup", "backup vm vm1 -mode=iffull", [] { return zorcCB.mode == MODE_IFFULL; }},
      {"MODE of BACKUP GROUP", "backup group -groupname=g -virtualfsname=/v -filelist=/f -mode=diff",
       [] { return zorcCB.mode == MODE_DIFFERENTIAL && zorcCB.groupNameGiven && zorcCB.vfsNameGiven; }},
      {"PRESERVEPATH by its short keyword", "restore /a /b -pp=nobase", [] { return zorcCB.preservePath == 3; }},
      {"LOCATION FILE", "restore backupset s /a -location=file", [] { return zorcCB.location == LOC_FILE; }},
      {"FROMDATE and FROMTIME fill their parts", "restore /a -fromtime=10:11:12 -fromdate=03/04/2021", [] {
         // The time is typed before the date here. Both fill the same structure, so storing the
         // date must leave the hour, minute and second alone. 03/04/2021 is read with the month
         // first: month 3, day 4.
         const nfDate& d = zorcCB.fromDate;
         return d.mon == 3 && d.day == 4 && d.hour == 10 && d.min == 11 && d.sec == 12 && zorcCB.fromDateGiven &&
                zorcCB.fromTimeGiven;
       }},
      {"TODATE keeps the end of the day", "restore /a -todate=12/31/2020",
       [] { return zorcCB.toDate.hour == 23 && zorcCB.toDate.min == 59 && zorcCB.toDateGiven; }},
      {"PITDATE switches INACTIVE and LATEST off", "restore /a -inactive -pitdate=01/01/2021",
       [] { return zorcCB.inactive == 0 && zorcCB.pitDateGiven == 1; }},
      {"DESCRIPTION keeps its case and blanks", "archive /a -description=\"Mixed Case\"",
       [] { return std::string(zorcCB.description) == "Mixed Case" && zorcCB.descGiven == 1; }},
      {"FROMNODE as typed, as FROMOWNER", "query backup /a -fromnode=Other -fromowner=Bob", [] {
         // Unlike a backup-set name, node and owner keep the case they were typed in.
         return std::string(zorcCB.fromNode) == "Other" && zorcCB.fromNodeGiven &&
                std::string(zorcCB.fromOwner) == "Bob";
       }},
      {"a backup-set name on the server is upper-cased", "query backupset -backupsetname=set*", [] {
         // The wildcard is accepted for QUERY BACKUPSET, while RESTORE BACKUPSET refuses one in
         // the same option with 1107.
         return std::string(zorcCB.backupSetName) == "SET*";
       }},
      {"trace selector", "query tracestatus -basic", [] { return zorcCB.traceSel == TRSEL_BASIC; }},
      {"CONSOLE names the console", "query systeminfo -console", [] { return std::string(zorcCB.infoFile) == "<console>"; }},
      {"FILENAME of the report", "query systeminfo -filename=/tmp/r.txt", [] {
         // The file name and the console share the field infoFile: -console stores the marker
         // "<console>" there and -filename stores the path.
         return std::string(zorcCB.infoFile) == "/tmp/r.txt";
       }},
      {"DELETE BACKUP of VMs with INACTIVE from DELTYPE", "delete backup vm1 -objtype=vm -deltype=inactive",
       [] { return zorcCB.inactive == 1 && zorcCB.objType == OBJTYPE_VM; }},
      {"ADLOCATION is taken and stores nothing on this platform", "restore adobjects cn=a -adlocation=server",
       [] { return zorcCB.adLocation == 0 && zorcCB.adLocationGiven == 1; }},
  };
  for (const ValueCase& r : rows) {
    std::string out;
    EXPECT_EQ(ParseTyped(r.line, &out), 0) << r.name << "\n" << out;
    // Runs before the two resets below, which would take away the values it reads.
    EXPECT_TRUE(r.stored()) << r.name;
    clcFreeOperands(&zorcCB);
    InitZorcCB(&zorcCB, 1);
  }
}

// Calls the option callback directly with a command and sub-command of the row's choice. This
// reaches pairs that a typed line would not get to, such as an unknown sub-command number of SET.
struct CallbackCase {
  const char* name;
  int cmd;
  int sub;
  const char* keyword;
  const char* value;  // null: no value
  int rc;
  std::function<std::string()> output;
};

// A refusal is either 400 or -1, depending on the command, and some give no message of their own.
// Where the value is shown it is in upper case, so "x" appears as X, and a missing value appears
// as <NULL>. A value of two quotes is no error: a default file name is stored, reported with 1450,
// and the code is 0.
TEST_F(Shell, OptionCallbacksAnswerByCommand) {
  const std::vector<CallbackCase> rows = {
      {"TOC PR is too short", CMD_BACKUP, SUB_NAS, "TOC", "PR", 400, [] { return std::string(); }},
      {"SET PASSWORD takes no TYPE", CMD_SET, SUB_PASSWORD, "TYPE", "x", 400, [] { return std::string(); }},
      {"QUERY NODE with an unknown type", CMD_QUERY, SUB_NODE, "TYPE", "zz", 400, [] { return std::string(); }},
      {"TYPE without a value", CMD_QUERY, SUB_NODE, "TYPE", nullptr, 400, [] { return Msg(1107, "<NULL>"); }},
      {"QUERY BACKUP with TYPE", CMD_QUERY, SUB_BACKUP, "TYPE", "x", 400, [] { return Msg(1107, "X"); }},
      {"SET of another sub-command with TYPE", CMD_SET, SUB_EVENT + 100, "TYPE", "x", -1, [] { return Msg(1107, "X"); }},
      {"SCHEDULE with TYPE", CMD_SCHEDULE, SUB_NONE, "TYPE", "x", -1, [] { return Msg(1107, "X"); }},
      {"an empty PREVIEW file name", CMD_PREVIEW, SUB_BACKUP, "FILENAME", "\"\"", 0,
       [] { return Msg(1450, "zorprev.txt"); }},
      {"an empty report file name", CMD_QUERY, SUB_SYSTEMINFO, "FILENAME", "\"\"", 0,
       [] { return Msg(1450, "zorinfo.txt"); }},
      {"BACKUP SNAPSHOT with ALL", CMD_BACKUP, SUB_SNAPSHOT, "SNAPSHOTID", "ALL", 400, [] { return std::string(); }},
      {"QUERY IMAGE with SNAPSHOTID", CMD_QUERY, SUB_IMAGE, "SNAPSHOTID", "LATEST", 400,
       [] { return Msg(1107, "LATEST"); }},
      {"DELETE SNAPSHOT with another word", CMD_DELETE, SUB_SNAPSHOT, "SNAPSHOTID", "other", -1,
       [] { return Msg(1107, "OTHER"); }},
      {"SNAPSHOTID without a value", CMD_DELETE, SUB_SNAPSHOT, "SNAPSHOTID", nullptr, 400,
       [] { return Msg(1107, "<NULL>"); }},
  };
  for (const CallbackCase& r : rows) {
    // The callback has no parameter for the command; it looks at these two fields, so they must be
    // set before the call.
    zorcCB.cmd = r.cmd;
    zorcCB.subCmd = r.sub;
    char kw[32];
    snprintf(kw, sizeof kw, "%s", r.keyword);
    // 7 is not a code any row wants, so a call that did not set the result would show up.
    int rc = 7;
    std::string out = captured([&] { rc = zorcCB.ValidateCmdOption(r.value, kw, 1); });
    EXPECT_EQ(rc, r.rc) << r.name;
    EXPECT_EQ(out, r.output()) << r.name;
  }
  // The control block is not reset between the rows, so both default names are still there after
  // the loop.
  EXPECT_STREQ(zorcCB.previewFile, "zorprev.txt");
  EXPECT_STREQ(zorcCB.infoFile, "zorinfo.txt");
}

TEST_F(Shell, TheNextCommandStartsFromItsOwnDefaults) {
  // Two commands of one macro: the given flags and the per-command values are reset; the
  // values named below keep what the last command set until a command sets them again.
  std::string out;
  // Sets DISPLAY to 3 and DETAIL in the first command. The checks at the end show that the two
  // part ways: the display value stays and detail goes back to 0.
  ASSERT_EQ(ParseTyped("query inclexcl -display=all -detail", &out), 0) << out;
  EXPECT_EQ(zorcCB.display, 3);
  ASSERT_EQ(ParseTyped("restore /a -fromdate=01/01/2020 -filelist=/f -pick -subdir=yes", &out), 0) << out;
  EXPECT_EQ(zorcCB.subdirGiven, 1);
  // The two commands above do not set these three fields, so they are filled by hand to show that
  // the cleanup leaves them alone.
  zorcCB.singleSel = 1;
  snprintf(zorcCB.snapshotId, sizeof zorcCB.snapshotId, "LATEST");
  zorcCB.accessType = 2;
  LoopCleanup();
  EXPECT_EQ(zorcCB.fromDateGiven, 0);
  EXPECT_EQ(zorcCB.fromDate.hour, 0);
  EXPECT_EQ(zorcCB.fileListGiven, 0);
  EXPECT_EQ(zorcCB.subdirGiven, 0);
  // The file name outlives its given flag, so the text alone does not tell whether the current
  // command had a file list; fileListGiven does.
  EXPECT_STREQ(zorcCB.fileList, "/f");
  EXPECT_EQ(zorcCB.pick, 0);
  EXPECT_EQ(zorcCB.singleSel, 1);
  EXPECT_STREQ(zorcCB.snapshotId, "LATEST");
  EXPECT_EQ(zorcCB.accessType, 2);
  EXPECT_EQ(zorcCB.display, 3);
  EXPECT_EQ(zorcCB.detail, 0);
  EXPECT_EQ(zorcCB.opCount, 0);
  // After the cleanup the control block no longer points to a command line.
  EXPECT_EQ(zorcCB.cmdLine, nullptr);
}

// ---- Line sources ----

struct RemakeCase {
  // The arguments are listed without the program name, which the loop puts in front. The wanted
  // lines end in a blank because one follows each argument, the last one too.
  const char* name;
  std::vector<std::string> args;
  std::string line;
};

// Quotes are added just where a blank would split an argument. For an option they go around the
// value and not the whole token: -desc=two words becomes -desc="two words". An empty description
// gets a pair of quotes, while an empty -fromnode= stays bare.
TEST_F(Shell, TheProcessArgumentsBecomeOneLine) {
  const std::vector<RemakeCase> rows = {
      {"plain words", {"query", "backup", "/a"}, "query backup /a "},
      {"an operand with a blank is quoted", {"sel", "/a b"}, "sel \"/a b\" "},
      {"an option value with a blank is quoted", {"archive", "/a", "-desc=two words"},
       "archive /a -desc=\"two words\" "},
      {"an empty description stays explicit", {"archive", "/a", "-description="}, "archive /a -description=\"\" "},
      {"an empty option of another keyword", {"q", "b", "-fromnode="}, "q b -fromnode= "},
  };
  for (const RemakeCase& r : rows) {
    std::vector<std::string> store = {"zorc"};
    store.insert(store.end(), r.args.begin(), r.args.end());
    std::vector<char*> argv;
    // The pointers refer to the characters inside store, so store must not grow or change once
    // they are taken. No null pointer is added at the end; the count passed along bounds the
    // array.
    for (std::string& s : store) argv.push_back(s.data());
    char* line = nullptr;
    EXPECT_EQ(remakeCmdLine(static_cast<int>(argv.size()), argv.data(), &line), 0) << r.name;
    EXPECT_STREQ(line, r.line.c_str()) << r.name;
    // The caller owns the line and gives it back through zorFree. The pointer starts as null and
    // is tested here, so a call that produced nothing is not followed by a free.
    if (line) zorFree(line, __FILE__, __LINE__);
  }
}

TEST_F(Shell, ArgumentLengthsAndPasswordsOfTheProcessCommandLine) {
  // The longest argument taken has 1278 characters, one less than the number in the message; 1279
  // is already refused.
  std::string fits(1278, 'a'), over(1279, 'a');
  std::string zorc = "zorc", sel = "sel";
  char* line = nullptr;
  char* ok[] = {zorc.data(), sel.data(), fits.data()};
  EXPECT_EQ(remakeCmdLine(3, ok, &line), 0);
  ASSERT_NE(line, nullptr);
  // "sel" and its blank make 4, the argument 1278 and the blank after it 1, together 1283.
  EXPECT_EQ(strlen(line), 4u + 1278u + 1u);
  char* bad[] = {zorc.data(), sel.data(), over.data()};
  std::string out = captured([&] { EXPECT_EQ(remakeCmdLine(3, bad, &line), -1); });
  EXPECT_EQ(out, Msg(1246, 1279));
  // The value of a password option leaves the argument vector once copied.
  std::string q = "q", se = "session", pw = "-pas=secret9", pw2 = "-PASSWORD=other", pwa = "-passwordaccess=prompt";
  char* withPw[] = {zorc.data(), q.data(), se.data(), pw.data(), pw2.data(), pwa.data()};
  EXPECT_EQ(remakeCmdLine(6, withPw, &line), 0);
  // The line keeps the passwords in full, since the parser still has to read them from it. Only
  // the argument vector is cleared.
  EXPECT_STREQ(line, "q session -pas=secret9 -PASSWORD=other -passwordaccess=prompt ");
  // "-pas=" has five characters, so the option word and its equals sign must survive and the
  // string must end right behind them.
  EXPECT_EQ(std::string(withPw[3], 5), "-pas=");
  EXPECT_EQ(withPw[3][5], '\0');
  // Looks at all seven bytes of "secret9" through the string that owns them. A single NUL at the
  // front would satisfy the check above and leave six characters in memory.
  EXPECT_EQ(std::string(pw.data() + 5, 7), std::string(7, '\0'));
  // The same for the upper-case spelling: "-PASSWORD=" takes ten characters and "other" the five
  // after it.
  EXPECT_EQ(std::string(pw2.data() + 10, 5), std::string(5, '\0'));
  // The option name begins like the password option, but its value is no secret and stays.
  EXPECT_STREQ(withPw[5], "-passwordaccess=prompt");
  zorFree(line, __FILE__, __LINE__);
  // Every secret leaves it: the other secret options, and what follows "password=" in
  // a token the parser does not take for the password option.
  std::string vm = "-vmcpw=vsecret", odd = "-grou-password=osecret", op = "/a/password=psecret";
  char* others[] = {zorc.data(), q.data(), vm.data(), odd.data(), op.data()};
  EXPECT_EQ(remakeCmdLine(5, others, &line), 0);
  EXPECT_STREQ(line, "q -vmcpw=vsecret -grou-password=osecret /a/password=psecret ");
  // The text up to and including the equals sign remains in all three. In the last one this is a
  // plain operand, where the part before "password=" is a path.
  EXPECT_STREQ(others[2], "-vmcpw=");
  EXPECT_STREQ(others[3], "-grou-password=");
  EXPECT_STREQ(others[4], "/a/password=");
  zorFree(line, __FILE__, __LINE__);
}

// The mask is eight asterisks whatever the length of the value, so it does not give that length
// away. A quoted value is replaced as a whole, with its quotes and the blank inside. After SET
// PASSWORD, also in its short form SET P, the operands are masked completely, even one that
// contains "password=" itself.
TEST_F(Shell, MaskedCopiesOfALine) {
  const std::pair<const char*, const char*> rows[] = {
      {"q session -password=secret1", "q session -password=********"},
      {"q session -PAS=\"two words\" -nodename=n", "q session -PAS=******** -nodename=n"},
      {"set password old new", "set password ******** ********"},
      {"SET P old", "SET P ********"},
      {"set access backup * node", "set access backup * node"},
      {"sel /a -vmcpw=x -passwordaccess=generate", "sel /a -vmcpw=******** -passwordaccess=generate"},
      // What follows "password=" in any token, whatever the parser takes it for.
      {"backup group -grou-password=irtualfsname=9v -filulist=/f -mode=full",
       "backup group -grou-password=******** -filulist=/f -mode=full"},
      {"sel /a/Password=x9 -subdir=yes", "sel /a/Password=******** -subdir=yes"},
      {"set password mypassword=old new", "set password ******** ********"},
      {"", ""},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(clcMaskLine(in), want) << in;
}

// The size counts the terminating NUL, so a buffer of 6 holds five characters. The number beside a
// text is the cut mark wanted for that line.
struct MacroLineCase {
  const char* name;
  std::string file;
  int size;
  std::vector<std::pair<std::string, int>> lines;  // text, cut
};

// A cut line loses its rest: with a buffer of 6, "abcdefghij" gives "abcde", and the next read
// starts at "k" and not at "fghij". A NUL byte counts as a cut too, because the text behind it
// cannot be seen in a C string.
TEST_F(Shell, MacroFileLines) {
  const std::vector<MacroLineCase> rows = {
      {"LF and CR LF ends", "one\r\ntwo\n", 64, {{"one", 0}, {"two", 0}}},
      {"a last line without its end", "one\nlast", 64, {{"one", 0}, {"last", 0}}},
      {"an empty line", "\n\nx\n", 64, {{"", 0}, {"", 0}, {"x", 0}}},
      {"a line longer than the buffer", "abcdefghij\nk\n", 6, {{"abcde", 1}, {"k", 0}}},
      {"a NUL byte", std::string("a\0b\nc\n", 6), 64, {{"a", 1}, {"c", 0}}},
  };
  for (const MacroLineCase& r : rows) {
    // The length is passed along because the text may hold a NUL byte, which would end a string
    // measured with strlen. The stream is opened for reading only, so the const_cast does not lead
    // to a write.
    FILE* f = fmemopen(const_cast<char*>(r.file.data()), r.file.size(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<char> buf(static_cast<size_t>(r.size));
    for (const auto& [text, cut] : r.lines) {
      // Starts at -1, so that a call that leaves the mark untouched is not taken for one that
      // reported 0.
      int c = -1;
      ASSERT_EQ(clcReadMacroLine(f, buf.data(), r.size, &c), 0) << r.name;
      EXPECT_EQ(std::string(buf.data()), text) << r.name;
      EXPECT_EQ(c, cut) << r.name;
    }
    int c = 0;
    // Once the lines are used up the next read returns -1. This also proves that no extra line
    // follows, for example after a last line end.
    EXPECT_EQ(clcReadMacroLine(f, buf.data(), r.size, &c), -1) << r.name;
    fclose(f);
  }
}

TEST_F(Shell, AnOverLongTypedLineIsCutAndItsRestDropped) {
  // Cut at 2,558 characters, the line is the command and its blanks; the word past the
  // cut is neither an operand nor the next command.
  const std::string line = "query session" + std::string(2600, ' ') + "junk";
  std::string out;
  clcFreeOperands(&zorcCB);
  // Both calls below get no arguments and take their lines from the prepared input, so the second
  // call continues where the first stopped reading.
  zorcCB.loopFlag = 1;
  int first = -1, second = -1, cmd = -1, ops = -1;
  out = capturedWithInput(line + "\nlist\n", [&] {
    first = clcParseCmdLine(0, nullptr, 1);
    // Copied at once, because the second parse overwrites the same control block.
    cmd = zorcCB.cmd;
    ops = zorcCB.opCount;
    // If the rest of the long line had stayed in the input, this call would read it and meet
    // "junk"; it has to find "list".
    second = clcParseCmdLine(0, nullptr, 1);
  });
  zorcCB.loopFlag = 0;
  EXPECT_EQ(first, 0) << out;
  EXPECT_EQ(cmd, CMD_QUERY);
  EXPECT_EQ(ops, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(zorcCB.cmd, CMD_LIST);
  // The cut is silent: neither a message about the length nor one about an unknown command
  // appears.
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace clctest
