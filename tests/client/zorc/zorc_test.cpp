// zorc as a user runs it: a table of command lines with their standard output,
// standard error and exit code, built from the catalogue; macros, the return-code rule,
// the rows that reach the server and the fail-over server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/com/pswd/psident.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// The lines of a sign-on of node NODE1 to the stand-in (dates masked).
std::string SignOn(const char* node = "NODE1", int v = 7, int r = 1, int l = 1) {
  return Msg(11084, node) + Msg(11109) + Msg(11110, "STANDIN", "STANDIN-LINUX") + Msg(11111, v, r, l, 0) +
         Msg(11112, "01/01/01", "00:00:00") + Msg(11113, "01/01/01", "00:00:00");
}

const std::string kPlainCommands =
    "Archive, Backup, Cancel, Delete, EXPire, Help, Incremental, LOOP, MAcro, MONitor, PREview, Query, RESTArt, "
    "REStore, RETrieve, SCHedule, Selective, SET\n";
const std::string kAllCommands =
    "?, Archive, Backup, Cancel, CReate, Delete, EXPire, Help, Incremental, LIST, LOOP, MAcro, MONitor, PREview, "
    "Query, QUIt, RELease, RESTArt, REStore, RETrieve, SCHedule, Selective, SET, SHOW, TEST, WITHDraw\n";

class Zorc : public InstalledSuite<Zorc> {
 protected:
  static void SetUpTestSuite() { StartSuite("zorcproc", "node NODE2\n"); }
  static std::string File(const std::string& name, const std::string& text) {
    std::string p = inst_->dir() + "/" + name;
    testWriteFile(p, text);
    return p;
  }
};

struct LineRow {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::function<std::string()> out;
  std::function<std::string()> err;
  int code;
};

std::string noText() { return ""; }

void checkLine(const LineRow& r, const Result& got) {
  EXPECT_EQ(MaskDates(got.out), MaskDates(r.out())) << r.name;
  EXPECT_EQ(got.err, r.err()) << r.name;
  EXPECT_EQ(got.code, r.code) << r.name;
}

TEST_F(Zorc, CommandLinesAndTheirAnswers) {
  const std::string tcpport = [] {
    return std::string("Option Name         : TCPPort\nServer administered : NO\nOption id           : 367\n") +
           "Environment         : 0xffffffff [ All ]\nClient type         : 0x0000ffff [ All ]\n" +
           "Valid mode          : 0x00000022 [ zor.sys(UNIX) command-line ]\nProcessing rule     : MinMax\n" +
           "Rule values         : PARM1=1, PARM2=32767\nInteger default     : 1500\nString default      : None\n" +
           "Keyword list        : None\n\n";
  }();
  const std::vector<LineRow> rows = {
      {"LIST without operand", {"list"}, "", [] { return Banner() + "Command Table: \n" + kPlainCommands; }, noText, 0},
      {"LIST with DETAIL", {"list", "-detail"}, "", [] { return Banner() + "Command Table: \n" + kAllCommands; }, noText,
       0},
      {"LIST of a command",
       {"list", "set"},
       "",
       [] {
         return Banner() + "Sub-command Table for Command 'SET':\nAccess, Event, Password\n\n" +
                "No options are valid for command: 'SET'\n\n";
       },
       noText, 0},
      {"LIST of a command and sub-command",
       {"list", "q", "n"},
       "",
       [] { return Banner() + "Valid Options for Command 'QUERY NODE':\nSCROLLLines, SCROLLPrompt, TYPE\n"; },
       noText, 0},
      {"LIST abbreviations", {"list", "re"}, "",
       [] {
         return Banner() + "'REGISTRY' is a sub-command of command: 'BACKUP'\n" +
                "'RESTORE' is a sub-command of command: 'CANCEL'\n'RESTORE' is a sub-command of command: 'QUERY'\n" +
                "'RESTORE' is a sub-command of command: 'RESTART'\n'REGISTRY' is a sub-command of command: 'RESTORE'\n";
       },
       noText, 0},
      {"SHOW OPTTABLE with a pattern", {"show", "opttable", "tcpp?rt"}, "", [&] { return Banner() + tcpport; }, noText,
       0},
      {"Q is QUERY", {"q"}, "", [] { return Msg(1138, "QUERY"); }, noText, 12},
      {"SET is SET, not SELECTIVE", {"set"}, "", [] { return Msg(1138, "SET"); }, noText, 12},
      {"RE is no command", {"re"}, "", [] { return Msg(1038, "re") + Msg(1820); }, noText, 12},
      {"quiet is no command", {"quiet"}, "", [] { return Msg(1038, "quiet") + Msg(1820); }, noText, 12},
      {"an option before the command", {"-subdir=yes", "incremental", "/x"}, "",
       [] { return Msg(1038, "incremental") + Msg(1820); }, noText, 12},
      {"too many operands", {"query", "backup", "/a", "/b"}, "", [] { return Msg(1102) + Msg(1133); }, noText, 12},
      {"an option of another command", {"list", "-pick"}, "", [] { return Msg(1108, "-pick", "LIST"); }, noText, 12},
      {"LATEST and PICK", {"restore", "/a", "-latest", "-pick"}, "", [] { return Msg(1117); }, noText, 12},
      {"QUERY DISKINFO is not on this platform", {"q", "diskinfo"}, "", [] { return Banner(); },
       [] { return Msg(1184, "QUERY DISKINFO"); }, 12},
      {"QUERY SYSTEMSTATE takes no operand", {"q", "systemstate", "x"}, "",
       [] { return Msg(1038, "x") + Msg(1820); }, noText, 12},
      {"the consistent return code", {"list", "loop", "-testflags=showallconsistentrc"}, "",
       [] {
         return Banner() + "No sub-commands for command: 'LOOP'\n\nNo options are valid for command: 'LOOP'\n\n" +
                Msg(1900, 0) + Msg(1901, 0);
       },
       noText, 0},
  };
  for (const LineRow& r : rows) checkLine(r, inst_->Run(r.args, r.input));
}

// A line of zor.sys that fails names what is wrong with it: the option itself when it
// may not stand there or is unknown, else the value it refused.
TEST_F(Zorc, AFailingLineOfTheSystemFileNamesWhatIsWrong) {
  const struct {
    const char* line;
    const char* keyword;
    const char* value;
    const char* named;
  } rows[] = {
      {"   REPLACE NO\n", "REPLACE", "NO", "REPLACE"},
      {"   NOSUCHOPTION NO\n", "NOSUCHOPTION", "NO", "NOSUCHOPTION"},
      {"   COMMRESTARTDURATION lots\n", "COMMRESTARTDURATION", "lots", "lots"},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    Install own(tmp_->file("sysline" + std::to_string(++n)));
    own.Options(srv_->port(), r.line);
    Result got = own.Run({"query", "session"});
    const std::string sys = own.dir() + "/zor.sys";
    EXPECT_EQ(got.out, Msg(1036, r.keyword, sys.c_str(), 11, r.value) + Msg(1038, r.named));
    EXPECT_EQ(got.code, 12);
  }
}

// A line of an options file longer than 3,584 bytes is read as several lines, each
// counted: the rest of a long comment is a statement of the next line, refused by its
// name.  A line of an include-exclude file that long is refused whole.  Nothing runs.
TEST_F(Zorc, ALongLineOfAnOptionsFileIsReadOnAsTheNextLine) {
  const std::string longLine = "* " + std::string(4000, 'c') + "\n";
  const std::string rest(longLine.size() - 1 - 3584, 'C');
  const struct {
    const char* name;
    bool inSys;        // the long line stands in zor.sys, else in zor.opt
    bool inclExcl;     // zor.sys names an include-exclude file holding it
    const char* file;  // the file the message names
    int line;          // the long line's
  } rows[] = {
      {"the user options file", false, false, "zor.opt", 3},
      {"the system options file", true, false, "zor.sys", 11},
      {"an include-exclude file", false, true, "ie.list", 2},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Install own(tmp_->file("longline" + std::to_string(++n)));
    const std::string ie = own.dir() + "/ie.list";
    ASSERT_TRUE(testWriteFile(ie, "exclude /tmp/x\n" + longLine + "exclude /tmp/y\n"));
    own.Options(srv_->port(), r.inSys ? longLine : r.inclExcl ? "   INCLEXCL " + ie + "\n" : "",
                r.inSys || r.inclExcl ? "SUBDIR yes\n" : "SUBDIR yes\n" + longLine);
    Result got = own.Run({"query", "session"});
    const std::string named = own.dir() + "/" + r.file;
    if (r.inclExcl) {
      EXPECT_NE(got.out.find(Msg(1044, r.line, named.c_str(), 3584)), std::string::npos) << got.out << got.err;
      EXPECT_EQ(got.out.find(Head(1036)), std::string::npos) << got.out << got.err;
    } else {
      EXPECT_EQ(got.out, Msg(1036, rest.c_str(), named.c_str(), r.line + 1, "") + Msg(1038, rest.c_str()))
          << got.err;
    }
    EXPECT_EQ(got.code, 12) << got.out << got.err;
  }
}

TEST_F(Zorc, AMissingOptionsFileEndsTheStart) {
  const std::string missing = tmp_->file("no-such.opt");
  Result got = inst_->Run({"list"}, "", {"ZOR_CONFIG=" + missing});
  // The common start-up names the file; nothing runs.
  EXPECT_EQ(got.out + got.err, Msg(1035, missing.c_str()));
  EXPECT_EQ(got.code, 12);
}

// A hand-over variable that names no pipe (no descriptor, a closed one, a standard
// stream, no number) is dropped: the run is the same as without it.
TEST_F(Zorc, AHandOverVariableWithoutAPipeIsIgnored) {
  const Result plain = inst_->Run({"list", "loop"});
  for (const char* value : {"", "97", "0", "2", "x5", "5x", "-4", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    Result got = inst_->Run({"list", "loop"}, "", {std::string("ZORC_PA_@PID@=") + value});
    EXPECT_EQ(MaskDates(got.out), MaskDates(plain.out));
    EXPECT_EQ(got.err, plain.err);
    EXPECT_EQ(got.code, plain.code);
  }
}

TEST_F(Zorc, TheLoopRunsWithTheOptionsOfTheCommandLine) {
  Result got = inst_->Run({"-password=secret1", "-testflags=showallconsistentrc"}, "list set\nq diskinfo\nlist loop\nquit\n");
  const std::string want = Banner() + SignOn() + "Sub-command Table for Command 'SET':\nAccess, Event, Password\n\n" +
                           "No options are valid for command: 'SET'\n\n" + Msg(1900, 0) + Msg(1900, 12) +
                           "No sub-commands for command: 'LOOP'\n\nNo options are valid for command: 'LOOP'\n\n" +
                           Msg(1900, 0) + Msg(1901, 12);
  EXPECT_EQ(MaskDates(got.out), MaskDates(want)) << srv_->log();
  EXPECT_EQ(got.err, Msg(1184, "QUERY DISKINFO"));
  EXPECT_EQ(got.code, 12);  // the highest code of the process, not that of the last command
}

// A start-up that fails once the messages are loaded is reported through them.
TEST_F(Zorc, AMissingOptionFileIsReportedByItsMessage) {
  Result got = inst_->Run({"query", "session", "-optfile=/nonexistent/zor.opt", "-password=secret1"});
  EXPECT_EQ(got.code, 12);
  EXPECT_NE((got.out + got.err).find(Head(1035)), std::string::npos) << got.out << got.err;
  EXPECT_EQ((got.out + got.err).find("Option file"), std::string::npos) << got.out << got.err;
}

TEST_F(Zorc, TheEndOfInputEndsTheLoopWithTheCurrentCode) {
  Result got = inst_->Run({"-password=secret1"}, "list loop\n");
  EXPECT_EQ(MaskDates(got.out), MaskDates(Banner() + SignOn() +
                                          "No sub-commands for command: 'LOOP'\n\nNo options are valid for command: "
                                          "'LOOP'\n\n"));
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.code, 0);
}

// The program's end lets its signal thread end as a thread does before the shutdown
// ends the threads still running: a run without messages leaves nothing at all on
// standard error, not even a sanitizer's note on a thread it could not stop at the exit,
// whether a command ends it or the end of input ends its loop.
TEST_F(Zorc, ARunEndsItsSignalThreadBeforeItsExit) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* input;
  } rows[] = {{"a command", {"query", "session", "-password=secret1"}, ""},
              {"the end of input", {"-password=secret1"}, "list loop\n"}};
  for (const auto& row : rows) {
    Result got = inst_->Run(row.args, row.input);
    EXPECT_EQ(got.code, 0) << row.name << "\n" << got.out << got.err;
    EXPECT_EQ(testReadFile(inst_->dir() + "/stderr.txt"), "") << row.name;
  }
}

TEST_F(Zorc, AMacroShowsItsHighestCodeAndTheLoopGoesOn) {
  const std::string m = File("two.mac", "q diskinfo\nlist loop\n");
  Result got = inst_->Run({"-password=secret1"}, "macro " + m + "\nlist set\nquit\n");
  const std::string want = Banner() + SignOn() + "q diskinfo\n" + Msg(1900, 12) + "list loop\n" +
                           "No sub-commands for command: 'LOOP'\n\nNo options are valid for command: 'LOOP'\n\n" +
                           Msg(1900, 0) + Msg(1895, 12) + "Sub-command Table for Command 'SET':\nAccess, Event, " +
                           "Password\n\nNo options are valid for command: 'SET'\n\n";
  EXPECT_EQ(MaskDates(got.out), MaskDates(want));
  EXPECT_EQ(got.err, Msg(1184, "QUERY DISKINFO"));
  EXPECT_EQ(got.code, 12);
}

TEST_F(Zorc, MacrosNestTenDeepAndAMissingFileIsNamed) {
  File("self.mac", "macro self.mac\n");
  Result got = inst_->Run({"macro", "self.mac", "-password=secret1"});
  std::string want = Banner() + SignOn();
  for (int i = 0; i < 10; ++i) want += "macro self.mac\n";
  // The eleventh is refused; the ten files then end one after the other.
  want += Msg(1900, 12) + Msg(1895, 12);
  EXPECT_EQ(MaskDates(got.out), MaskDates(want));
  EXPECT_EQ(got.err, Msg(1145));
  EXPECT_EQ(got.code, 12);
  got = inst_->Run({"macro", "nothing.mac", "-password=secret1"});
  EXPECT_EQ(MaskDates(got.out), MaskDates(Banner() + SignOn() + Msg(1900, 12)));
  EXPECT_EQ(got.err, Msg(1146, "nothing.mac"));
  EXPECT_EQ(got.code, 12);
}

TEST_F(Zorc, SchedulingFromTheLoopIsRefused) {
  Result got = inst_->Run({"-password=secret1"}, "schedule\nquit\n");
  EXPECT_EQ(MaskDates(got.out), MaskDates(Banner() + SignOn() + Msg(psGetpswdA() ? 1818 : 1817)));
  EXPECT_EQ(got.code, 12);
}

TEST_F(Zorc, RowsThatReachTheServer) {
  // QUERY INCLEXCL lists the statements of the options.
  inst_->Options(srv_->port(), "   EXCLUDE /tmp/zorcnever/*\n");
  Result got = inst_->Run({"query", "inclexcl", "-password=secret1"});
  EXPECT_EQ(testInOrder(MaskDates(got.out), {MaskDates(SignOn()), Msg(11424), "/tmp/zorcnever/*"}), "") << got.out;
  EXPECT_EQ(got.code, 0) << got.err;
  inst_->Options(srv_->port(), "");
  // SHOW CACHE reaches the sub-file cache without the server.
  got = inst_->Run({"show", "cache"});
  EXPECT_EQ(MaskDates(got.out), MaskDates(Banner()) + "Unable to create delta compression object.\n");
  EXPECT_EQ(got.code, 0);
  // TEST C2C runs the client-to-client test driver on the signed-on session.
  got = inst_->Run({"test", "c2c", "-password=secret1"}, "");
  EXPECT_EQ(testInOrder(MaskDates(got.out), {MaskDates(SignOn()), "Inter-client communication test driver."}), "")
      << got.out;
}

// A wrong password without a terminal: the run fails with the server's refusal of the
// authentication, in words, and its code.
TEST_F(Zorc, AWrongPasswordIsReportedAsRefusedByTheServer) {
  Result got = inst_->Run({"query", "session", "-password=not-the-secret"});
  EXPECT_NE(got.code, 0) << got.out << got.err;
  EXPECT_GT(got.code, 0) << got.out << got.err;
  const std::string all = got.out + got.err;
  EXPECT_NE(all.find("the server refused the authentication"), std::string::npos) << all;
  // The refusal names no object: the report's texts are passed as given (none).
  EXPECT_NE(all.find("E : the server refused"), std::string::npos) << all;
  // Without a password and without a terminal to ask for one, the run stops there: it
  // signs on with no password for the server to refuse.
  got = inst_->Run({"query", "session"});
  EXPECT_EQ(got.code, 12) << got.out << got.err;
  EXPECT_EQ(zorctest::Count(got.out + got.err, Msg(2050)), 1u) << got.out << got.err;
  EXPECT_EQ((got.out + got.err).find("the server refused"), std::string::npos) << got.out << got.err;
  EXPECT_NE(all.find("(return code 137)"), std::string::npos) << all;
  EXPECT_EQ(all.find("the operation ended with return code"), std::string::npos) << all;
}

// QUERY SESSION says whether the node may delete what it stored, as the server announced
// it: a node the server refuses deletion is shown "No".
TEST_F(Zorc, QuerySessionShowsTheDeletionsTheServerAllows) {
  Server srv(tmp_->file("srvnodel"), "node NODE2 nodelete\n");
  ASSERT_GT(srv.port(), 0) << srv.log();
  Install inst(tmp_->file("instnodel"));
  inst.Options(srv.port(), "");
  Result got = inst.Run({"query", "session", "-password=secret1"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_NE(got.out.find(Msg(11363, Msg(11373).c_str())), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(Msg(11364, Msg(11373).c_str())), std::string::npos) << got.out;
  got = inst.Run({"query", "session", "-virtualnodename=NODE2", "-password=secret3"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_NE(got.out.find(Msg(11363, Msg(11374).c_str())), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(Msg(11364, Msg(11374).c_str())), std::string::npos) << got.out;
}

// A node the server's configuration marks expired is expired also when the server knew
// it from an earlier run: its next sign-on is told the password has expired.
TEST_F(Zorc, ANodeMarkedExpiredInTheConfigurationIsExpiredAfterARestart) {
  Server srv(tmp_->file("srvexpired"), "node NODE2\n");
  ASSERT_GT(srv.port(), 0) << srv.log();
  Install inst(tmp_->file("instexpired"));
  inst.Options(srv.port(), "");
  Result got = inst.Run({"query", "session", "-virtualnodename=NODE2", "-password=secret3"});
  ASSERT_EQ(got.code, 0) << got.out << got.err;
  ASSERT_TRUE(srv.Restart("node NODE2 expired\n")) << srv.log();
  got = inst.Run({"query", "session", "-virtualnodename=NODE2", "-password=secret3"});
  EXPECT_EQ(got.code, 12) << got.out << got.err;
  EXPECT_NE((got.out + got.err).find("password has expired"), std::string::npos) << got.out << got.err;
}

// INCREMENTAL -SNAPDIFF is refused on this platform in words of its own: the run
// stopped, not an internal error.
TEST_F(Zorc, SnapshotDifferenceIsRefusedWithoutAnInternalError) {
  Result got = inst_->Run({"incremental", inst_->dir() + "/", "-snapdiff", "-password=secret1"});
  EXPECT_EQ(got.code, 12) << got.out << got.err;
  EXPECT_NE(got.err.find(Msg(2835)), std::string::npos) << got.err;
  EXPECT_EQ((got.out + got.err).find("internal error"), std::string::npos) << got.out << got.err;
}

// A server out of space refuses every object: each failure names its object; the run's
// closing refusal, about no one object, names the controller's error file specification,
// which no object set here.
TEST_F(Zorc, AFullServerNamesWhatItRefused) {
  Server srv(tmp_->file("srvfull"), "fault server_full\n");
  ASSERT_GT(srv.port(), 0) << srv.log();
  Install inst(tmp_->file("instfull"));
  inst.Options(srv.port(), "");
  const std::string src = File("fulltree", "");
  ASSERT_EQ(unlink(src.c_str()), 0);
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(src + "/one", "one\n"));
  Result got = inst.Run({"incremental", src + "/", "-subdir=yes", "-password=secret1"});
  EXPECT_EQ(got.code, 12) << got.out << got.err;
  const std::string all = got.out + got.err;
  EXPECT_NE(all.find(Msg(1311, (src + "/one").c_str(), "", "")), std::string::npos) << all;
  const size_t stopped = all.find(Head(1999));
  ASSERT_NE(stopped, std::string::npos) << all;
  EXPECT_NE(all.find(Head(1311), stopped), std::string::npos) << "the closing refusal\n" << all;
  EXPECT_NE(all.find(Msg(1311, "", "", ""), stopped), std::string::npos) << all;
}

// An installation folder's path is no part of the sign-on: from a folder of 200
// characters the program signs on as from any other, and the server is told the name of
// its language, as the server's log shows.
TEST_F(Zorc, SignsOnFromAnInstallationInADeepFolder) {
  std::string deep = tmp_->file("deep");
  while (deep.size() < 200) deep += "/level" + std::to_string(deep.size());
  deep.resize(200);
  if (deep.back() == '/') deep.back() = 'x';  // the cut may fall just after a separator
  ASSERT_EQ(deep.size(), 200u);
  Install inst(deep);
  inst.Options(srv_->port(), "");
  Result got = inst.Run({"query", "inclexcl", "-password=secret1"});
  EXPECT_EQ(testInOrder(MaskDates(got.out), {MaskDates(SignOn()), Msg(11424)}), "") << got.out << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.code, 0) << got.out << got.err << srv_->log();
  EXPECT_NE(srv_->log().find("language \"EN_US\""), std::string::npos) << srv_->log();
}

TEST_F(Zorc, PlatformRefusalsOnTheServer) {
  Result got = inst_->Run({"backup", "vm", "-password=secret1"});
  EXPECT_EQ(MaskDates(got.out), MaskDates(Banner() + SignOn()));
  EXPECT_EQ(got.err, Msg(1184, "BACKUP VM"));
  EXPECT_EQ(got.code, 12);
  got = inst_->Run({"restore", "systemstate", "-password=secret1"});
  EXPECT_EQ(MaskDates(got.out), MaskDates(Banner() + SignOn()));
  EXPECT_EQ(got.err, Msg(1184, "RESTORE SYSTEMSTATE"));
  EXPECT_EQ(got.code, 12);
}

// The shadow-copy commands sign on as every other BACKUP and RESTORE does, then are
// refused on this host.
TEST_F(Zorc, ShadowCopyCommandsAreRefusedAfterTheSignOn) {
  for (const char* cmd : {"backup", "restore"}) {
    Result got = inst_->Run({cmd, "vss", "-password=secret1"});
    std::string upper = cmd;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const std::string refusal = Msg(1138, upper.c_str());
    EXPECT_NE(got.out.find(Msg(11109)), std::string::npos) << cmd << got.out;
    ASSERT_GE(got.out.size(), refusal.size()) << cmd << got.out;
    EXPECT_EQ(got.out.substr(got.out.size() - refusal.size()), refusal) << cmd << got.out;
    EXPECT_EQ(got.code, 12) << cmd << got.out << got.err;
  }
}

// A password in the options file is a warning the run's code reports: the user sees it
// on the screen, not only in the error log.
TEST_F(Zorc, APasswordInTheOptionsFileIsAWarningInTheErrorLog) {
  Install inst(tmp_->file("instvmcpw"));
  inst.Options(srv_->port(), "   VMCPW not-here\n");
  Result got = inst.Run({"query", "session", "-password=secret1"});
  EXPECT_EQ(got.code, 8) << got.out << got.err;
  EXPECT_EQ(got.err, "") << "logged, not shown";
  EXPECT_NE(testReadFile(inst.dir() + "/zorerror.log").find(Msg(9370).substr(0, 9)), std::string::npos);
}

// Standard output and standard error into one file keep the order the program wrote
// them in: the sign-on lines before the refusal that follows them.
TEST_F(Zorc, OutputAndErrorsInOneFileKeepTheirOrder) {
  Result got = inst_->RunIntoOneFile({"backup", "vm", "-password=secret1"});
  EXPECT_EQ(got.code, 12) << got.out;
  EXPECT_EQ(MaskDates(got.out), MaskDates(Banner() + SignOn() + Msg(1184, "BACKUP VM")));
}

TEST_F(Zorc, SetPasswordChangesItOnTheServer) {
  Result got = inst_->Run({"set", "password", "secret3", "newpass3", "-virtualnodename=NODE2", "-password=secret3"});
  EXPECT_EQ(got.code, 0) << got.out << got.err << srv_->log();
  got = inst_->Run({"list", "-virtualnodename=NODE2", "-password=newpass3"});
  EXPECT_EQ(got.code, 0);
  got = inst_->Run({"query", "inclexcl", "-virtualnodename=NODE2", "-password=newpass3"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  got = inst_->Run({"query", "inclexcl", "-virtualnodename=NODE2", "-password=secret3"});
  EXPECT_EQ(got.code, 12) << got.out;
}

TEST_F(Zorc, TheReplicationServerTakesRestoresAndRefusesBackups) {
  TestTempDir dir("zorcrepl");
  Server replica(dir.file("replica"), "role replica\n");
  ASSERT_GT(replica.port(), 0) << replica.log();
  Install inst(dir.file("inst"));
  const int unused = FreePort();  // the primary cannot be reached
  inst.Options(unused, std::string("   USEREPLICATIONFAILOVER YES\n") +
                           "   REPLSERVERNAME REPL1\n      REPLTCPSERVERADDRESS 127.0.0.1\n      REPLTCPPORT " +
                           std::to_string(replica.port()) +
                           "\n      REPLSERVERGUID 00.11.22.33.44.55.66.77.88.99.aa.bb.cc.dd.ee.ff\n" +
                           "   MYREPLICATIONSERVER REPL1\n");
  Result got = inst.Run({"backup", "image", "/data", "-password=secret1"});
  EXPECT_NE(got.out.find(Msg(2108, "REPL1")), std::string::npos) << got.out << got.err << replica.log();
  EXPECT_EQ(got.out.find(Msg(9999, "CheckSession", 148, "clearAll() failed.").substr(0, 8)), std::string::npos);
  EXPECT_NE(got.out.find(Msg(2113, "BACKUP")), std::string::npos) << got.out << got.err << replica.log();
  EXPECT_EQ(got.code, 12);
  got = inst.Run({"restore", "/data/*", "-password=secret1"});
  EXPECT_EQ(got.out.find(Msg(2113, "RESTORE")), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(Msg(1084, "/data/*")), std::string::npos) << got.out << got.err;  // it reached the front end
}

}  // namespace
}  // namespace zorctest
