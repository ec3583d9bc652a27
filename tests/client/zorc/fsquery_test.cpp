// QUERY and DELETE FILESPACE, QUERY MGMTCLASS, CANCEL RESTORE and SHOW DEVELOPERS run
// by the real zorc against the stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/cu/cubackqry.h"
#include "common/cu/cufs.h"
#include "common/cu/curesp.h"
#include "common/ut/llist.h"
#include "tests/common/restore_store.h"
#include "tests/common/standin_node.h"
#include "stored_objects.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// Tests for the file-space, management-class, restore, dedup-cache, group-refusal and VSS
// commands. The server and the install are static members, so what one test registers is still
// there for the next. Tests that expect an exact list or fixed entry numbers therefore depend on
// what ran before them; a test that leaves a file space behind belongs after those.
class FsCommands : public InstalledSuite<FsCommands> {
 protected:
  // The class lines feed the detail test: STANDARD's 3, 1, 30, 60 and 365 must come back as
  // numbers, while OPEN's 10000s must come back as the no-limit text. Change a value here and the
  // expected text there has to follow.
  static void SetUpTestSuite() {
    StartSuite("zorcfs",
               "node NODE2\n"
               "class STANDARD 1 vere=3 verd=1 rete=30 reto=60 retain=365 serial=2 mode=1 dest=BACKUPPOOL\n"
               "class OPEN 2 vere=10000 verd=10000 rete=10000 reto=10000 retain=10000 retinit=event retmin=7 "
               "serial=4 mode=2 aserial=3 amode=2\n");
    // The order of registration matters. The ids are expected to follow it, /home 1, /fs 2 and
    // /data 3, while the listings come sorted by name, so the detail listing shows the ids as 3,
    // 2, 1.
    for (const char* fs : {"/home XFS", "/fs EXT4", "/data BTRFS"}) AddFs(fs);
  }
  // Registers "NAME TYPE" for NODE1 (on the suite's server unless port names another).
  static void AddFs(const std::string& nameType, int port = 0) {
    // Port 0 stands for the suite's own server. The helper signs on directly instead of running
    // zorc, and closes its session before a test starts the program. A failed ASSERT here returns
    // from this helper only, so a caller that must not go on has to look at HasFatalFailure
    // itself.
    auto signedOn = standintest::SignOnAt(port ? port : srv_->port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    // Splits at the first blank, so "/home XFS" gives "/home" and "XFS"; a name with a blank in it
    // cannot be registered this way. Both parts are local strings because cuFSAdd is given
    // pointers to writable characters.
    std::string f = nameType.substr(0, nameType.find(' ')), t = nameType.substr(nameType.find(' ') + 1);
    ASSERT_EQ(cuFSAdd(signedOn->sess.get(), &f[0], &t[0], nullptr, 0, '/', 0, 100, 10), 0) << nameType;
    signedOn->sess->sessClose();
  }
  // The arguments are taken by value, so adding the password does not change the caller's list;
  // the table-driven tests can pass the vector of a const case straight in.
  static Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input);
  }
};

// The output after the sign-on report, the date and time of each file-space line as
// "<DATE>".
std::string fsAfterSignOn(const std::string& out) {
  // Message 1113 is the last line of the sign-on report that is cut away. When it is missing the
  // whole output is kept behind a "<no sign-on>" line, so an exact comparison fails and shows what
  // the program printed instead.
  size_t at = out.find("1113I ");
  // Group 1 keeps the line start and group 2 the entry number with its five blanks; the date and
  // time after them are replaced. The newline ending a row is not part of the match, so it is
  // still there to start the match of the row below and adjacent rows are all masked.
  static const std::regex when(R"((^|\n)( *[0-9]+     )(?: *[0-9/]+ +[0-9:]+))");
  return std::regex_replace(at == std::string::npos ? "<no sign-on>\n" + out : out.substr(out.find('\n', at) + 1),
                            when, "$1$2<DATE>");
}

// One line of the file-space list.
std::string fsLine(int n, const char* type, const char* name, int id = 0) {
  // An id of 0 means the plain layout; any other id selects the DETAIL layout with the id and the
  // code-set text of message 15644. The name is padded to 16 columns, so "/home" is followed by 11
  // blanks before the newline, and the comparisons expect those blanks.
  char line[256];
  if (id)
    snprintf(line, sizeof line, "%3d     <DATE>     %-6s  %4d  %-7s  %-16s\n", n, type, id, Msg(15644).c_str(), name);
  else
    snprintf(line, sizeof line, "%3d     <DATE>     %-6s  %-16s\n", n, type, name);
  return line;
}

// The whole text after the sign-on is compared, heading included, so an extra row, a different
// order or a changed column width fails. Entry numbers count the rows shown, not the file spaces
// stored: "/h*" lists /home as number 1 although it is third in the full list.
TEST_F(FsCommands, QueryFilespaceListsTheNodesFileSpaces) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // A pattern without a match still prints this heading, which is why that case expects the
  // heading alone rather than an empty text.
  const std::string head = "  #   " + Msg(11002) + "\n" + Msg(11099);
  const std::string detailHead = "  #   " + Msg(11007) + "\n" + Msg(11099);
  const std::vector<Case> cases = {
      {"every file space by name", {"query", "filespace"},
       head + fsLine(1, "BTRFS", "/data") + fsLine(2, "EXT4", "/fs") + fsLine(3, "XFS", "/home")},
      {"a pattern", {"query", "filespace", "/h*"}, head + fsLine(1, "XFS", "/home")},
      {"one character wild", {"query", "filespace", "/f?"}, head + fsLine(1, "EXT4", "/fs")},
      {"a pattern nothing matches", {"query", "filespace", "/none*"}, head},
      {"DETAIL adds the id and the code set", {"query", "filespace", "-detail"},
       detailHead + fsLine(1, "BTRFS", "/data", 3) + fsLine(2, "EXT4", "/fs", 2) + fsLine(3, "XFS", "/home", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Zorc(c.args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(fsAfterSignOn(r.out), c.body);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(FsCommands, ANodeWithoutFileSpaces) {
  // A second install signs on to the same server as NODE2, which has no file space of its own. The
  // ones registered for NODE1 must not show up, and DELETE must end with the same message as QUERY
  // instead of opening its window.
  Install other(tmp_->file("node2"));
  other.Options(srv_->port(), "   NODENAME NODE2\n");
  for (const char* cmd : {"query", "delete"}) {
    SCOPED_TRACE(cmd);
    Result r = other.Run({cmd, "filespace", "-password=secret3"});
    EXPECT_EQ(fsAfterSignOn(r.out), Msg(11318, "NODE2")) << r.err;
    EXPECT_EQ(r.code, 0);
  }
}

std::string fsClassLines(const char* name, const char* descr) { return Msg(11175, name) + Msg(11176, descr); }

// The policy lines that stand above the classes in both the plain and the detailed listing. Both
// tests compare the full output, so a change here affects the two of them.
std::string fsPolicyHead() {
  return Msg(11200, "STANDARD") + Msg(11201, "STANDARD") + Msg(11202, "01/01/2000", "00:00:00") +
         Msg(11203, "STANDARD") + Msg(11204, 30) + Msg(11205, 365);
}

TEST_F(FsCommands, QueryMgmtclassWithoutDetailNamesEachClass) {
  Result r = Zorc({"query", "mgmtclass"});
  EXPECT_EQ(r.code, 0);
  // The classes are expected by name, OPEN before STANDARD, although the server's configuration
  // gives STANDARD first.
  EXPECT_EQ(fsAfterSignOn(r.out), fsPolicyHead() + fsClassLines("OPEN", "Management class") +
                                      fsClassLines("STANDARD", "Default management class"));
  EXPECT_EQ(r.err, "");
}

TEST_F(FsCommands, QueryMgmtclassDetailShowsTheCopyGroups) {
  const std::string noLimit = Msg(11206), no = Msg(11089);
  // The space-management lines are the same for both classes, as the class lines of the
  // configuration set nothing for them. They come directly after the class name and description
  // and before the backup copy group.
  auto migration = [&] { return Msg(11207, Msg(11213).c_str()) + Msg(11208, 0) + Msg(11209, no.c_str()) +
                                Msg(11210, "SPACEMGPOOL") + Msg(11177); };
  // Backup copy group first, then archive. The four limits of 10000 use messages 11182, 11184,
  // 11186 and 11188 with the no-limit text, where a number would use the message one lower.
  // Because retinit=event is set, the archive part has 11274 and 11275 with the 7 of retmin, in
  // the place where STANDARD has 11220.
  const std::string open =
      fsClassLines("OPEN", "Management class") + migration() + Msg(11178, "STANDARD") + Msg(11179) + Msg(11180, 0) +
      Msg(11182, noLimit.c_str()) + Msg(11184, noLimit.c_str()) + Msg(11186, noLimit.c_str()) +
      Msg(11188, noLimit.c_str()) + Msg(11192) + Msg(11194) + Msg(11195, "BACKUPPOOL") + Msg(11659, no.c_str()) +
      Msg(11178, "STANDARD") + Msg(11196) + Msg(11197) + Msg(11199, noLimit.c_str()) + Msg(11191) + Msg(11194) +
      Msg(11274) + Msg(11275, 7) + Msg(11195, "ARCHIVEPOOL") + Msg(11659, no.c_str());
  // The same sequence with real numbers: vere=3, verd=1, rete=30 and reto=60 appear through
  // messages 11181, 11183, 11185 and 11187, and retain=365 through 11198. No archive serialization
  // or mode is configured for this class, so that half checks the values used without them.
  const std::string standard =
      fsClassLines("STANDARD", "Default management class") + migration() + Msg(11178, "STANDARD") + Msg(11179) +
      Msg(11180, 0) + Msg(11181, 3) + Msg(11183, 1) + Msg(11185, 30) + Msg(11187, 60) + Msg(11190) + Msg(11193) +
      Msg(11195, "BACKUPPOOL") + Msg(11659, no.c_str()) + Msg(11178, "STANDARD") + Msg(11196) + Msg(11197) +
      Msg(11198, 365) + Msg(11190) + Msg(11194) + Msg(11220) + Msg(11195, "ARCHIVEPOOL") + Msg(11659, no.c_str());
  Result r = Zorc({"query", "mgmtclass", "-detail"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(fsAfterSignOn(r.out), fsPolicyHead() + open + standard);
  EXPECT_EQ(r.err, "");
}

TEST_F(FsCommands, QueryAndCancelRestoreWithNothingRestartable) {
  // Both verbs must say the same thing when the server holds no restartable restore: CANCEL
  // reports it with message 11046 and does not ask for a choice.
  for (const char* cmd : {"query", "cancel"}) {
    SCOPED_TRACE(cmd);
    Result r = Zorc({cmd, "restore"});
    EXPECT_EQ(fsAfterSignOn(r.out), Msg(11046));
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(FsCommands, ShowDevelopersWithoutATerminalShowsTheListOnce) {
  Result r = Zorc({"show", "developers"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("zor 7.1.1\nThe zor client was written by: "), std::string::npos) << r.out;
}

// DELETE FILESPACE on a terminal: the window, the marks, the question for each marked
// file space; no keeps it, yes deletes it on the server.
TEST_F(FsCommands, DeleteFilespaceThroughThePickWindow) {
  // With these two the sorted table is /data, /fs, /home, /scratch1, /scratch2, which gives the
  // entry numbers 4 and 5 typed below. Another file space sorting before /scratch1 would shift
  // them and the wrong ones would be marked.
  AddFs("/scratch1 EXT4");
  AddFs("/scratch2 EXT4");
  // Cuts a message to its first line so that it can be looked for in terminal output, where a
  // carriage return may stand before the newline. A message without a newline is used whole.
  auto Line = [](unsigned n, auto... a) {
    std::string m = Msg(n, a...);
    return m.substr(0, m.find('\n'));
  };
  {
    Terminal t(*inst_, {"delete", "filespace", "-password=secret1"}, 24, 100, {"TERM=dumb"});
    // Each answer is typed only after its prompt has been seen. The window must first show its
    // heading and the fifth entry, which proves that both new file spaces are in the table.
    ASSERT_TRUE(t.Expect(Msg(11291))) << t.output();
    ASSERT_TRUE(t.Expect("    5. | ")) << t.output();
    ASSERT_TRUE(t.Expect(Msg(11392))) << t.output();
    // /scratch1 and /scratch2 are entries 4 and 5 of the sorted table.
    t.Type("4:5+\r");
    // "4:5+" marks the range from 4 to 5. The window is drawn again with an x before each marked
    // entry and then prompts again; waiting for that prompt keeps the "o" from being typed before
    // the marks are taken.
    ASSERT_TRUE(t.Expect("x    4. | ")) << t.output();
    ASSERT_TRUE(t.Expect("x    5. | ")) << t.output();
    ASSERT_TRUE(t.Expect(Msg(11392))) << t.output();
    t.Type("o\r");
    // After "o" the marked file spaces are asked about one at a time in table order. The "n" for
    // /scratch1 must not end the command: the question for /scratch2 still follows, and its "y"
    // leads to messages 1119 and 1121.
    ASSERT_TRUE(t.Expect(Line(11317, "/scratch1"))) << t.output();
    ASSERT_TRUE(t.Expect(Msg(11166))) << t.output();
    t.Type("n\r");
    ASSERT_TRUE(t.Expect(Line(11317, "/scratch2"))) << t.output();
    ASSERT_TRUE(t.Expect(Msg(11166))) << t.output();
    t.Type("y\r");
    ASSERT_TRUE(t.Expect(Line(1119, "/scratch2"))) << t.output();
    ASSERT_TRUE(t.Expect(Line(1121, "/scratch2"))) << t.output();
    EXPECT_EQ(t.Finish(), 0) << t.output();
    // Message 1119 comes when a deletion begins, as seen for /scratch2, so its absence for
    // /scratch1 shows that the declined one was never started.
    EXPECT_EQ(t.output().find(Line(1119, "/scratch1")), std::string::npos) << t.output();
  }
  // A new run asks the server, so this checks what was really deleted and not just what the window
  // reported. /scratch1 is left as the single match.
  Result r = Zorc({"query", "filespace", "/scratch*"});
  EXPECT_EQ(fsAfterSignOn(r.out), "  #   " + Msg(11002) + "\n" + Msg(11099) + fsLine(1, "EXT4", "/scratch1"));
  {
    // Cancelling deletes nothing.
    Terminal t(*inst_, {"delete", "filespace", "-password=secret1"}, 24, 100, {"TERM=dumb"});
    ASSERT_TRUE(t.Expect(Msg(11392))) << t.output();
    t.Type("4\r");
    // The entry is marked before the cancel, so it is the "c" that prevents the deletion and not
    // an empty choice. Neither the question for /scratch1 nor message 1074 may appear.
    ASSERT_TRUE(t.Expect("x    4. | ")) << t.output();
    t.Type("c\r");
    EXPECT_EQ(t.Finish(), 0) << t.output();
    EXPECT_EQ(t.output().find(Line(1074)), std::string::npos) << t.output();
    EXPECT_EQ(t.output().find(Line(11317, "/scratch1")), std::string::npos) << t.output();
  }
  {
    // The third window deletes /scratch1 after all. Besides checking the yes path with a single
    // entry, this brings the suite's server back to the three file spaces it had at the start of
    // the test.
    Terminal t(*inst_, {"delete", "filespace", "-password=secret1"}, 24, 100, {"TERM=dumb"});
    ASSERT_TRUE(t.Expect(Msg(11392))) << t.output();
    t.Type("4\r");
    ASSERT_TRUE(t.Expect(Msg(11392))) << t.output();
    t.Type("o\r");
    ASSERT_TRUE(t.Expect(Msg(11166))) << t.output();
    t.Type("y\r");
    ASSERT_TRUE(t.Expect(Line(1121, "/scratch1"))) << t.output();
    EXPECT_EQ(t.Finish(), 0) << t.output();
  }
  r = Zorc({"query", "filespace", "/scratch*"});
  EXPECT_EQ(fsAfterSignOn(r.out), "  #   " + Msg(11002) + "\n" + Msg(11099));
}

// DELETE FILESPACE's window confirmed with nothing marked deletes nothing, asks
// nothing and ends 0.
TEST_F(FsCommands, DeleteFilespaceConfirmedWithNothingMarkedDeletesNothing) {
  // /kept1 is not removed afterwards. It sorts between /home and /scratch1, so it would move the
  // entry numbers the previous test relies on if it were added earlier.
  AddFs("/kept1 EXT4");
  // The input comes from a pipe here, not a terminal. The exit code alone would not show that
  // nothing happened, so the test also checks that no question was asked and then looks for the
  // file space on the server.
  Result r = Zorc({"delete", "filespace"}, "o\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.out, Msg(1074)), 0u) << r.out << r.err;
  EXPECT_EQ(r.out.find(Head(11166)), std::string::npos) << r.out;
  Result q = Zorc({"query", "filespace", "/kept1"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find("/kept1"), std::string::npos) << q.out;
}

// A 15-row terminal has 6 list rows: the three entries and three filler rows; the
// window ends at the end of its input instead of asking forever.  The node's three file
// spaces are on a server of this test's own, which the suite's other tests do not change.
TEST_F(FsCommands, PickWindowOnASmallTerminal) {
  Server srv(tmp_->file("small-srv"), "");
  ASSERT_GT(srv.port(), 0) << srv.log();
  for (const char* fs : {"/one EXT4", "/two EXT4", "/three EXT4"}) {
    AddFs(fs, srv.port());
    // A fatal failure inside AddFs leaves that function but not this test. Without the check the
    // window would be opened with fewer than three entries and fail further down with a misleading
    // message.
    ASSERT_FALSE(HasFatalFailure());
  }
  Install inst(tmp_->file("small-inst"));
  NameTheServer(inst, srv.port());
  Terminal t(inst, {"delete", "filespace", "-password=secret1"}, 15, 60, {"TERM=dumb"});
  ASSERT_TRUE(t.Expect(Msg(11392))) << t.output();
  std::string screen;
  // Carriage returns are dropped so that rows can be cut at plain newlines and compared with
  // ordinary strings.
  for (char c : t.output())
    if (c != '\r') screen += c;
  // The rule is indented by 8 columns and fills the rest of the width: 8 + 52 = 60, the width
  // given to the terminal. A different terminal width needs a different count of dashes.
  const std::string dashes = "        " + std::string(52, '-') + "\n";
  size_t from = screen.find(dashes);
  ASSERT_NE(from, std::string::npos) << screen;
  from += dashes.size();
  // The list rows lie between the dashed line and the ruler that starts with 0 and 10. If the
  // ruler were missing the cut would run to the end of the screen and the row count below would
  // fail.
  const std::string rows = screen.substr(from, screen.find("        0---------10", from) - from);
  std::vector<std::string> lines;
  // Only text that ends in a newline counts as a row; a last piece without one is left out, so the
  // size of the vector is the number of complete rows.
  for (size_t at = 0, nl; (nl = rows.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(rows.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 6u) << rows;
  // Entries are compared up to the bar alone, for example "     1. | ", since what follows holds a
  // date. Filler rows have no such part and are compared whole: 8 blanks, the bar and one blank.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].substr(0, 10), "     " + std::to_string(i + 1) + ". | ") << rows;
  for (int i = 3; i < 6; ++i) EXPECT_EQ(lines[i], "        | ") << rows;
  // Control-D at the start of a line is the end of input on a terminal. The program must leave the
  // window and end 0, without message 1074.
  t.Type("\x04");
  EXPECT_EQ(t.Finish(), 0) << t.output();
  EXPECT_EQ(t.output().find(Msg(1074).substr(0, Msg(1074).find('\n'))), std::string::npos) << t.output();
}

// Without a terminal the window is as wide as the screen size of a file allows (1,280
// columns at most); leaving it without a choice (the end of the input, q, c) deletes
// nothing and ends 0 without a message of its own.
TEST_F(FsCommands, LeavingThePickWindowWithoutATerminalDeletesNothing) {
  AddFs("/scratch3 EXT4");
  // The inputs are the end of input at once, q, c, and a mark followed by q. The last one shows
  // that marking an entry deletes nothing as long as the choice is not confirmed with "o".
  for (const char* input : {"", "q\n", "c\n", "1\nq\n"}) {
    SCOPED_TRACE(std::string("input \"") + input + "\"");
    Result r = Zorc({"delete", "filespace"}, input);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(Msg(1074)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(Msg(11392)), std::string::npos) << r.out;
    // The rule line again starts after 8 columns, so a width of 1,280 gives 1,272 dashes. The loop
    // below then checks that no complete line of the output is wider than that, not counting its
    // newline.
    EXPECT_NE(r.out.find("        " + std::string(1272, '-') + "\n"), std::string::npos) << r.out;
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
      EXPECT_LE(nl - at, 1280u) << r.out.substr(at, nl - at);
  }
  Result r = Zorc({"query", "filespace", "/scratch3"});
  EXPECT_NE(r.out.find("/scratch3"), std::string::npos) << r.out;
}


// The option listing, the version and the system-information report, in an install
// folder of their own whose options file holds secrets.
class OptionCommands : public InstalledSuite<OptionCommands> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcopt", "");
    // Each option set here is looked up by a case of the pattern test. SCHEDCMDEXCEPTION is given
    // twice on purpose, to get a list with two values, and the mount point is the install folder
    // because its path differs from run to run.
    inst_->Options(srv_->port(), "   VMCPW vmcsecret1\n   ICATPASSWORD icatsecret2\n   TXNBYTELIMIT 25M\n"
                                 "   MEMORYEFFICIENTBACKUP DISKCACHEMETHOD\n   HSMLOGEVENTFLAGS SYSTEM,FILE\n"
                                 "   SCHEDCMDEXCEPTION \"first cmd\"\n   SCHEDCMDEXCEPTION second\n"
                                 "   VIRTUALMOUNTPOINT " + inst_->dir() + "\n");
  }
  static Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args);
  }
  // A password kept in the options file is warned about (9370): every command ends 8.
  static constexpr int kWarned = 8;
};

// The lines after the banner.
// zorc's own compile date, in the form "Mmm dd yyyy", as <BUILD>.
std::string MaskBuildDate(const std::string& s) {
  // The day may be padded with a blank instead of a zero, hence the class that allows a blank, 0,
  // 1, 2 or 3 as its first character. Text in another form is left alone, so a wrongly printed
  // build date still fails the comparison.
  static const std::regex date("build date: [A-Z][a-z]{2} [ 0-3][0-9] [0-9]{4}\n");
  return std::regex_replace(s, date, "build date: <BUILD>\n");
}

std::string optBody(const std::string& out) {
  // The banner ends at the first empty line. Output without one is kept whole, so that an
  // unexpected start shows up in the comparison.
  size_t at = out.find("\n\n");
  std::string rest = at == std::string::npos ? out : out.substr(at + 2);
  // Commands that sign on report the session first.
  size_t signOn = rest.find("1113I ");
  // The sign-on report is looked for anywhere after the banner and everything up to the end of its
  // 1113 line is dropped. One helper therefore serves commands that sign on and commands that do
  // not.
  if (signOn != std::string::npos) return rest.substr(rest.find('\n', signOn) + 1);
  // Reached only when there was no sign-on report. A first line with message 1084 is dropped; the
  // 9 characters compared are the message id and the blank after it.
  if (rest.compare(0, 9, "QJS1084I ") == 0) rest = rest.substr(rest.find('\n') + 1);
  return rest;
}

std::string optLine(const char* keyword, const std::string& value) {
  char line[256];
  // The keyword is set right-aligned in 25 columns, so VMCPW gets 20 blanks before it. The buffer
  // takes 255 characters, which leaves room for a value of 227 beside the colon, the blank and the
  // newline; a longer one would be cut and lose its newline.
  snprintf(line, sizeof line, "%25s: %s\n", keyword, value.c_str());
  return line;
}

TEST_F(OptionCommands, QueryOptionsByPattern) {
  // The server's port is known only at run time, so the expected text is built from it.
  // TCPADMINPORT is not set in the options file and must show the same number as TCPPORT.
  const std::string port = std::to_string(srv_->port());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // List values continue in column 28: the 25 columns of the keyword plus the colon and blank, or
  // 27 blanks. The first command exception shares the line with its keyword and the second is
  // indented below it, while a mount point list leaves the keyword's line empty after the colon
  // and puts its values underneath.
  const std::vector<Case> cases = {
      {"tcp* in lower case; TCPADMINPORT shows TCPPORT", {"query", "options", "tcp*"},
       optLine("TCPADMINPORT", port) + optLine("TCPBUFFSIZE", "32768") + optLine("TCPCLIENTADDRESS", "") +
           optLine("TCPCLIENTPORT", "1501") + optLine("TCPNODELAY", "YES") + optLine("TCPPORT", port) +
           optLine("TCPRECVDELAY", "0") + optLine("TCPSENDDELAY", "0") + optLine("TCPSERVERADDRESS", "127.0.0.1") +
           optLine("TCPSENDBUFFSIZE", "-1") + optLine("TCPWINDOWSIZE", "64512")},
      {"never-listed options are not found", {"query", "options", "password"}, Msg(8503, "password")},
      {"a pattern nothing matches", {"query", "options", "nosuch?"}, Msg(8503, "nosuch?")},
      {"retention at its default shows N", {"query", "options", "*logretention"},
       optLine("ERRORLOGRETENTION", "N") + optLine("HSMLOGRETENTION", "N") + optLine("SCHEDLOGRETENTION", "N")},
      {"secret values are masked", {"query", "options", "vmcpw"}, optLine("VMCPW", "********")},
      {"secret values are masked by SHOW OPTIONS too", {"show", "options", "icat*"},
       optLine("ICATPASSWORD", "********")},
      {"a byte limit given in megabytes", {"query", "options", "txnbytelimit"}, optLine("TXNBYTELIMIT", "25M")},
      {"QUIET and VERBOSE are one line", {"query", "options", "quiet"}, optLine("QUIET/VERBOSE", "VERBOSE")},
      {"the default domain", {"query", "options", "domain"}, optLine("DOMAIN", Msg(11155))},
      {"the disk-cache method", {"query", "options", "memoryefficientbackup"},
       optLine("MEMORYEFFICIENTBACKUP", "DISKCACHEMETHOD")},
      {"HSM log events by name", {"query", "options", "hsmlogeventflags"}, optLine("HSMLOGEVENTFLAGS", "SYSTEM FILE")},
      {"no snapshot policy", {"query", "options", "snapshotpolicy"}, optLine("SNAPSHOTPOLICY", "DEFAULT")},
      {"the idle wait and its minimum with their units", {"query", "options", "snapshotfsidlewait"},
       optLine("SNAPSHOTFSIDLEWAIT", "2S,50MS; MINSET: 1")},
      {"a list without a rule of its own", {"query", "options", "domnode"}, optLine("DOMNODE", "Unknown data type")},
      {"command exceptions one a line", {"query", "options", "schedcmdexception"},
       optLine("SCHEDCMDEXCEPTION", "'first cmd'") + std::string(25, ' ') + "  'second'\n"},
      {"a virtual mount point's list", {"query", "options", "virtualmountpoint"},
       std::string(25 - strlen("VIRTUALMOUNTPOINT"), ' ') + "VIRTUALMOUNTPOINT:\n" + std::string(27, ' ') + inst_->dir() +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Zorc(c.args);
    EXPECT_EQ(r.code, kWarned) << r.err;
    EXPECT_EQ(optBody(r.out), c.body);
    // The warning the code reports is logged, not shown.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(OptionCommands, QueryOptionsWithoutAPatternListsEveryOption) {
  Result r = Zorc({"query", "options"});
  EXPECT_EQ(r.code, kWarned);
  const std::string body = optBody(r.out);
  // A lower bound, not an exact count, so that adding an option does not break the test while a
  // listing that stops early does.
  EXPECT_GT(std::count(body.begin(), body.end(), '\n'), 200);
  EXPECT_EQ(body.find(Msg(8503, "*")), std::string::npos);
  // Both values stored in the options file and the password on the command line contain this word,
  // so one search covers all three.
  EXPECT_EQ(body.find("secret"), std::string::npos) << "no secret shown";
  EXPECT_NE(body.find(optLine("COMMMETHOD", "TCP/IP")), std::string::npos);
  EXPECT_NE(body.find(optLine("DIRMC", "DEFAULT")), std::string::npos);
  // The leading blank and the colon make these whole keywords. Without the blank, PASSWORD would
  // be found in ICATPASSWORD and VERBOSE in QUIET/VERBOSE, which are both listed.
  for (const char* never : {" PASSWORD:", " VERBOSE:", " WEBPORTS:", " HTTPPORT:"})
    EXPECT_EQ(body.find(never), std::string::npos) << never;
}

TEST_F(OptionCommands, ShowVersion) {
  Result r = Zorc({"show", "version"});
  EXPECT_EQ(r.code, kWarned);
  // The last insert is today's date alone.
  static const std::regex day(R"([0-9]{2}/[0-9]{2}/[0-9]{4})");
  // The day is masked on both sides, so the date passed to message 11000 serves only to fill the
  // insert. The version numbers 7, 1, 1, 0 are still compared.
  EXPECT_EQ(MaskBuildDate(std::regex_replace(optBody(r.out), day, "<DAY>")),
            std::regex_replace(Msg(11000, 7, 1, 1, 0, "", "01/01/2000"), day, "<DAY>") + "build date: <BUILD>\n");
}

TEST_F(OptionCommands, QuerySystemInfoIntoTheReportFile) {
  const std::string file = inst_->dir() + "/zorinfo.txt";
  // An old report would satisfy the searches below even if this run wrote nothing, so it is
  // removed first.
  unlink(file.c_str());
  Result r = Zorc({"query", "systeminfo", "options", "Files", "policy"});
  EXPECT_EQ(r.code, kWarned) << r.err;
  // An unknown item does not stop the report: it is named in upper case, "Files" as 'FILES', and
  // the items on either side of it are still written. The console shows only this complaint and
  // the name of the report file.
  EXPECT_EQ(optBody(r.out), "Unknown SYSTEMINFO item 'FILES'\n" + Msg(1518, file.c_str()));
  const std::string report = testReadFile(file);
  const std::string bar = std::string(79, '=') + "\n";
  EXPECT_EQ(MaskDates(report.substr(0, report.find('\n') + 1)),
            "Custom system information report generated <DATE>\n");
  // A section title is looked for together with the bars above and below it, so the same word
  // inside a section's text is not taken for a heading. KVTVERSION was not asked for and must come
  // first all the same, before the sections in the order they were named.
  const size_t kvt = report.find(bar + "KVTVERSION\n" + bar);
  const size_t opts = report.find(bar + "OPTIONS\n" + bar);
  const size_t pol = report.find(bar + "POLICY\n" + bar);
  ASSERT_NE(kvt, std::string::npos) << report;
  ASSERT_NE(opts, std::string::npos) << report;
  ASSERT_NE(pol, std::string::npos) << report;
  EXPECT_LT(kvt, opts);
  EXPECT_LT(opts, pol);
  EXPECT_NE(report.find(optLine("VMCPW", "********")), std::string::npos);
  EXPECT_EQ(report.find("vmcsecret1"), std::string::npos);
  EXPECT_EQ(report.find("icatsecret2"), std::string::npos);
  // POLICY lists the classes with every detail.
  EXPECT_NE(report.find(Msg(11179), pol), std::string::npos) << report.substr(pol);
  unlink(file.c_str());
}

TEST_F(OptionCommands, QuerySystemInfoOnTheConsole) {
  Result r = Zorc({"query", "systeminfo", "kvtversion", "-console"});
  EXPECT_EQ(r.code, kWarned) << r.err;
  const std::string bar = std::string(79, '=') + "\n";
  static const std::regex day(R"([0-9]{2}/[0-9]{2}/[0-9]{4}\n)");
  // The masks work from the inside out: first the date and time of the report's heading, then a
  // date that stands alone at the end of a line, then the build date. The expected side masks the
  // version message in the same way.
  EXPECT_EQ(MaskBuildDate(std::regex_replace(MaskDates(optBody(r.out)), day, "<DAY>\n")),
            "Custom system information report generated <DATE>\n\n" + bar + "KVTVERSION\n" + bar +
                std::regex_replace(Msg(11000, 7, 1, 1, 0, "", "01/01/2000"), day, "<DAY>\n") +
                "build date: <BUILD>\n\n" +
                                           "Unknown SYSTEMINFO item 'KVTVERSION'\n")
      << "the version is always in the report and no item of its own";
  EXPECT_EQ(r.out.find(Msg(1518, "")), std::string::npos);
}


TEST_F(FsCommands, DedupCacheShowAndTest) {
  const std::string showMenu =
      std::string("Please select one of the following:\n") + "  1 - Show DedupDB Attributes \n" +
      "  2 - Show DedupDB Detail \n" + "  3 - Show DedupDB Lock State \nChoice : \n";
  // Off by default: only the text, no question.
  Result r = Zorc({"show", "dedupdb"}, "1\n");
  // The body is compared exactly, so neither the menu nor a prompt may appear, although an answer
  // is waiting on the input. The text ends without a newline.
  EXPECT_EQ(optBody(r.out), "Deduplication cache is not enabled.");
  // Both options are needed in every run from here on, because each run is a new process; the
  // helper appends them before the password is added.
  const std::vector<std::string> on = {"-deduplication=yes", "-enablededupcache=yes"};
  auto run = [&](std::vector<std::string> args, const std::string& input) {
    args.insert(args.end(), on.begin(), on.end());
    return Zorc(args, input);
  };
  r = run({"show", "dedupdb"}, "3\n");
  std::string body = optBody(r.out);
  ASSERT_NE(body.find(showMenu), std::string::npos) << body;
  // What counts is the text after the menu. The ASSERT above makes sure the menu is there;
  // otherwise find would return npos and the cut would start at a meaningless place.
  EXPECT_EQ(body.substr(body.find(showMenu) + showMenu.size()), "DedupDB Cache have lock \n") << body;
  r = run({"show", "dedupdb"}, "4\n");
  body = optBody(r.out);
  EXPECT_EQ(body.substr(body.find(showMenu) + showMenu.size()), "") << "a choice of 4 prints nothing more";
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = run({"show", "dedupdb"}, "2\n");
  body = optBody(r.out);
  EXPECT_EQ(body.substr(body.find(showMenu) + showMenu.size()), "DedupDB total number of Entries 0 \n") << body;
  // The dump path loses a carriage return and a line feed.
  const std::string dump = tmp_->file("inst/dedup.dump");
  r = run({"test", "dedupdb"}, "2\n" + dump + "\r\n");
  EXPECT_NE(r.out.find("  2 - Dump the DedupdB Cache \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Dump PathFileName : "), std::string::npos) << r.out;
  // The input ends in a carriage return and a newline, as a line typed on another platform may.
  // The dump must exist under the plain name, and no second file may exist whose name ends in the
  // carriage return.
  EXPECT_TRUE(std::filesystem::exists(dump)) << r.out << r.err;
  EXPECT_FALSE(std::filesystem::exists(dump + "\r"));
}

TEST_F(FsCommands, QueryGroupRefusalsAndVss) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  // /fs is one of the suite's file spaces, so "/fs/g" passes the file-space check and then simply
  // matches no group, which is silent. "/nosuch/g" fails at the earlier check and is reported with
  // message 1084.
  const std::vector<Case> cases = {
      {"no operand", {"query", "group"}, Msg(1079)},
      {"SHOWMEMBERS with INACTIVE", {"query", "group", "/fs/g", "-showmembers", "-inactive"}, Msg(1957)},
      {"an unknown file space", {"query", "group", "/nosuch/g"}, Msg(1084, "/nosuch/g")},
      {"SHOWMEMBERS of a wildcard name", {"query", "group", "/fs/g*", "-showmembers"}, Msg(1081, "/fs/g*")},
      {"no group matches: nothing is listed, nothing said", {"query", "group", "/fs/g"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Zorc(c.args);
    EXPECT_EQ(r.err, c.err) << r.out;
  }
  const std::string vss = "The QUERY VSS function is only implemented for Windows Server 2003.\n";
  for (const char* cmd : {"query", "show"}) {
    Result r = Zorc({cmd, "vss"});
    EXPECT_EQ(fsAfterSignOn(r.out), vss) << cmd << r.out;
  }
  const std::string menu =
      "VSS test driver.\n\nPlease select one of the following:\n  1 - Create VSS groups \nChoice : \n";
  Result r = Zorc({"test", "vss"}, "2\n");
  EXPECT_EQ(fsAfterSignOn(r.out), menu);
  EXPECT_EQ(r.code, 0);
  // Only the first nine characters of the answer are read.
  r = Zorc({"test", "vss"}, "0000000001\n");
  EXPECT_EQ(fsAfterSignOn(r.out), menu);
  EXPECT_EQ(r.code, 0);
  // Choice 1 builds a group tree of the answers on the server and prints it.
  r = Zorc({"test", "vss"}, "1\nvsstest\nNG\nLOCAL\n1:1\n1\n1\n");
  EXPECT_NE(r.out.find("**** Top level Group: 'vsstest/NG/LOCAL'****"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("LL:'/LEVEL2_0'"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Exit line"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 0);
}

// QUERY GROUP over a group the test stores: a leader whose members are a group of its
// own and a plain object, the sub-group holding two objects.
class GroupQueries : public InstalledSuite<GroupQueries> {
 protected:
  // The groups are built in three steps that cannot change places: the objects are stored, their
  // ids are asked back from the server, and only then can the members be assigned, since an
  // assignment names both leader and members by id.
  static void SetUpTestSuite() {
    StartSuite("zorcgrpq", "");
    auto s = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(s, nullptr);
    Sess_o* ss = s->sess.get();
    std::string fs = "/fs";
    char type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(ss, fs.data(), type, nullptr, 0, '/', 0, 100, 10), 0);
    // The id the server gave the new file space is needed to store objects in it. Responses are
    // read until code 121, which marks the end of the list; any other code is a failure. The last
    // id read is kept, and this server has just one file space.
    ASSERT_EQ(cuFSQry(ss, nullptr, fs.data(), 0), 0);
    fileSpaceInfo_t info{};
    uint32_t fsId = 0;
    int rc;
    while ((rc = cuGetFSQryResp(ss, &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId = info.fsID;
    ASSERT_EQ(rc, 121);
    ASSERT_TRUE(testWriteFile(tmp_->file("empty"), ""));
    Attrib a{};
    fileSpec_t* f = fmNewFileSpec(tmp_->path().c_str(), "", "/empty");
    // The stored objects need attributes of a real file, so an empty one is written and read. All
    // five share them. The file specification belongs to this function and is released once the
    // attributes are copied out.
    ASSERT_EQ(fioGetAttrib(f, &a, 0), 0);
    fmDeleteFileSpec(f);
    // Each object gets a transaction of its own, so a failure names the object it belongs to. The
    // type is 11 for the two leaders and 1 for the plain members.
    auto store = [&](const char* ll, uint8_t objType) {
      ASSERT_EQ(cuBeginTxn(ss), 0);
      ASSERT_EQ(restorestore::StoreObject(ss, fsId, "/g", ll, a, "", objType), 0) << ll;
      ASSERT_EQ(restorestore::CommitTxn(ss), 0) << ll;
    };
    for (const char* leader : {"/grp", "/sub"}) store(leader, 11);
    for (const char* member : {"/plain", "/m1", "/m2"}) store(member, 1);
    std::map<std::string, uint64_t> ids;
    ASSERT_TRUE(activeIds(ss, fsId, &ids));
    // Two leaders and three members make five. The check has to come before the lookups below,
    // because indexing a map with a missing name would quietly create an id of 0.
    ASSERT_EQ(ids.size(), 5u);
    auto assign = [&](uint64_t leader, std::vector<uint64_t> members) {
      LinkedList_t* list = new_LinkedList(nullptr, 0);
      // The list is handed the address of each id inside the lambda's own copy of the vector. That
      // copy lives until the lambda returns, and the list is deleted before then.
      for (uint64_t& id : members) list->llInsertAtBottom(list, &id);
      ASSERT_EQ(cuBeginTxn(ss), 0);
      ASSERT_EQ(cuGroupHandler(ss, GROUP_ACTION_ASSIGNTO, GROUP_TYPE_PEER, &leader, list), 0);
      EXPECT_EQ(restorestore::CommitTxn(ss), 0);
      delete_LinkedList(list);
    };
    // After both calls /grp holds /sub and /plain, and /sub holds /m1 and /m2. The listing test
    // depends on exactly this shape: one member that is a group and one that is not.
    assign(ids["/grp"], {ids["/sub"], ids["/plain"]});
    assign(ids["/sub"], {ids["/m1"], ids["/m2"]});
    ss->sessClose();
  }
  // The ids of the active objects below /g by name.
  static bool activeIds(Sess_o* ss, uint32_t fsId, std::map<std::string, uint64_t>* ids) {
    fileSpec_t* f = fmNewFileSpec("/fs", "/g", "/*");
    fmSetfsID(f, fsId);
    f->bIsFSCaseSensitive = 1;
    std::string owner, node = "NODE1";
    // Each step runs only if the one before it returned 0, so the first error falls through to the
    // end. The flush sends the query before the first response is read.
    int rc = cuBeginTxn(ss);
    if (rc == 0) rc = cuBackQry(ss, node.data(), f, 0xFE, 0, 0, owner.data(), 1, 1, nullptr, 0);
    if (rc == 0) rc = ss->sessFlushVerb();
    std::vector<char> h(6002), l(6002);
    // The loop ends on the first code that is not 0. Only 121, the normal end of the list, makes
    // the function return true, so a map filled halfway before an error is not taken as complete.
    while (rc == 0) {
      uint32_t id = 0;
      Attrib a, b;
      ServerAttrib sa{};
      int cs = 0, leader = 0;
      rc = cuGetBackQryResp(ss, &id, h.data(), 6002, l.data(), 6002, &a, &b, &sa, 0, &cs, &leader, 0, 0, nullptr,
                            nullptr, nullptr);
      // The key is the last part of the name with its slash, such as "/grp", which is how the
      // setup looks it up.
      if (rc == 0) (*ids)[l.data()] = sa.objId;
    }
    fmDeleteFileSpec(f);
    return rc == 121;
  }
  static Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args);
  }
};

// The listing after the sign-on report, each line's size, date and time as "<L>".
std::string groupLines(const std::string& out) {
  // Drops the size, its unit B, the date, the time and the word after them, which leaves the state
  // and the name: "<L> A  /fs/g/grp". A size shown in another unit would not match, which is no
  // concern for the empty objects stored here.
  static const std::regex line(R"((^|\n) *[0-9]+ +B +[0-9/]+ +[0-9:]+ +\S+ +)");
  return std::regex_replace(fsAfterSignOn(out), line, "$1<L> ");
}

TEST_F(GroupQueries, TheLeaderAloneOrWithItsMembersAndTheMembersOfItsSubGroup) {
  Result r = Zorc({"query", "group", "/fs/g/grp"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string head = " " + Msg(11027) + " " + Msg(11028);
  EXPECT_EQ(groupLines(r.out), head + "<L> A  /fs/g/grp\n") << r.out;
  // The members that are groups, then the members of each of them.
  r = Zorc({"query", "group", "/fs/g/grp", "-showmembers"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // /sub is listed because it is itself a group, followed by its members /m1 and /m2. /plain is a
  // member of /grp too but not a group, and must not appear.
  EXPECT_EQ(groupLines(r.out), head + "<L> A  /fs/g/grp\n\n" + Msg(11017) + Msg(11018) +
                                   "<L> A  /fs/g/sub\n<L> A  /fs/g/m1\n<L> A  /fs/g/m2\n")
      << r.out;
}

// One group by its name: its active versions are asked for as of the newest insertion
// of its leaders, which a first query finds; an INACTIVE or wildcard listing asks once.
TEST_F(GroupQueries, AnActiveListingIsTakenAtTheNewestInsertionOfItsLeaders) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    size_t queries;
    bool dated;  // the last query carries the leader's insertion date
  };
  const Case cases[] = {
      {"active versions of one group", {"query", "group", "/fs/g/grp"}, 2, true},
      {"INACTIVE", {"query", "group", "/fs/g/grp", "-inactive"}, 1, false},
      {"a wildcard name", {"query", "group", "/fs/g/gr*"}, 1, false},
  };
  static const std::regex pit(R"(pitRestDate +: ([^\n]*))");
  static const std::regex shown(R"(\n *[0-9]+ +B +([0-9/]+) +([0-9:]+) )");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string trace = tmp_->file("verbs.trace");
    // The trace is removed before each run, as the number of queries is counted from it and lines
    // of the previous case would add to the count.
    std::filesystem::remove(trace);
    std::vector<std::string> args = c.args;
    args.push_back("-traceflags=verbdetail");
    args.push_back("-tracefile=" + trace);
    Result r = Zorc(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::string text = testReadFile(trace);
    std::vector<std::string> dates;
    // Each backup query in the trace is expected to show one pitRestDate line, so the number of
    // matches is the number of queries and their order is the order in which they were sent.
    for (std::sregex_iterator i(text.begin(), text.end(), pit), end; i != end; ++i) dates.push_back((*i)[1]);
    ASSERT_EQ(dates.size(), c.queries) << text.substr(0, 4000);
    std::smatch m;
    // The pattern for a listed row starts with a newline. One is put in front so that a row at the
    // very start of the output would be found as well.
    const std::string out = "\n" + r.out;
    ASSERT_TRUE(std::regex_search(out, m, shown)) << r.out;
    const std::string when = m[1].str() + " " + m[2].str();
    // The date shown in the listing is the leader's insertion date. The first query cannot know it
    // yet; with two queries, the second must carry exactly this value.
    EXPECT_NE(dates.front(), when) << "the first query asks without a date";
    if (c.dated) {
      EXPECT_EQ(dates.back(), when);
    }
  }
}

// PREVIEW over a real tree of the test's own: the listing file, the console, refusals.
TEST_F(OptionCommands, PreviewOverARealTree) {
  const std::string tree = tmp_->file("tree");
  std::filesystem::create_directories(tree + "/sub");
  testWriteFile(tree + "/a.txt", "aa");
  testWriteFile(tree + "/sub/b.txt", "bbb");
  const std::string file = inst_->dir() + "/prev.txt";
  // The "y" answers the question the command asks before it writes the listing file. The operand
  // is a wildcard, so the tree's content is listed and a.txt must be in the file.
  Result r = inst_->Run({"preview", "backup", tree + "/*", "-filename=" + file, "-password=secret1"}, "y\n");
  EXPECT_EQ(r.code, kWarned) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(10010, file.c_str())), std::string::npos) << r.out;
  const std::string listing = testReadFile(file);
  EXPECT_NE(listing.find("a.txt"), std::string::npos) << listing;
  // Declining the question ends the command before anything is written.
  unlink(file.c_str());
  // The file was deleted just before, so its absence afterwards shows that the declined run wrote
  // nothing.
  r = inst_->Run({"preview", "backup", tree + "/*", "-filename=" + file, "-password=secret1"}, "n\n");
  EXPECT_NE(r.out.find(Msg(1074)), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(file));
  // A regular file given as a path is refused, named as the operand it became; the
  // command ends 4 after the listing.
  r = inst_->Run({"preview", "backup", tree + "/a.txt/", tree + "/*", "-filename=" + file, "-password=secret1"}, "y\n");
  EXPECT_NE(r.err.find(Msg(1076, (tree + "/a.txt/*").c_str())), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(10010, file.c_str())), std::string::npos) << r.out;
  // A refused wildcard operand is named as it was given.
  r = inst_->Run({"preview", "backup", tree + "/none/*", "-filename=" + file, "-password=secret1"}, "y\n");
  EXPECT_NE(r.err.find(Msg(1076, (tree + "/none/*").c_str())), std::string::npos) << r.out << r.err;
  // On the console.
  r = inst_->Run({"preview", "archive", tree + "/sub/*", "-console", "-filename=" + file, "-password=secret1"}, "y\n");
  EXPECT_NE(r.out.find("b.txt"), std::string::npos) << r.out;
}

// SET, QUERY and DELETE ACCESS over a backed-up file of NODE1 that NODE2 then sees.
class AccessCommands : public InstalledSuite<AccessCommands> {
 protected:
  static void SetUpTestSuite() {
    // The proxy line lets NODE1 act for NODE2 and not the other way round; the SHOW PROXY test
    // relies on that direction.
    StartSuite("zorcacc", "node NODE2\nproxy NODE2 NODE1\nadd_funcbits = 33 37\n");
    auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    Sess_o* s = signedOn->sess.get();
    char fs[] = "/fs", type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(s, fs, type, nullptr, 0, '/', 0, 100, 10), 0);
    ASSERT_EQ(cuFSQry(s, nullptr, fs, 0), 0);
    fileSpaceInfo_t info{};
    uint32_t fsId = 0;
    int rc;
    while ((rc = cuGetFSQryResp(s, &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId = info.fsID;
    ASSERT_EQ(rc, 121);
    StoreObject(s, "/fs", fsId, "/d", "/a", false, 1);
    s->sessClose();
  }
  static Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input);
  }
};

std::string accRule(const char* type, const char* node, const char* owner, const char* path, int n = 0) {
  char line[512];
  // With n at 0 the row has no number, as QUERY ACCESS prints it; otherwise it begins with the
  // number in three columns and three blanks, as in the list of DELETE ACCESS. The second call
  // continues at the position the first one returned, 6 for the numbers used here.
  int at = n ? snprintf(line, sizeof line, "%3d   ", n) : 0;
  snprintf(line + at, sizeof line - at, "%-8s %-10s  %-10s  %s\n", type, node, owner, path);
  return line;
}

TEST_F(AccessCommands, RefusedOperands) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::string owner65(65, 'o');
  const std::vector<Case> cases = {
      {"two operands", {"set", "access", "backup", "/fs/d/*"}, Msg(1140)},
      {"a type that is neither", {"set", "access", "bogus", "/fs/d/*", "NODE2"}, Msg(1140)},
      {"an owner of 65 characters", {"set", "access", "backup", "/fs/d/*", "NODE2", owner65}, Msg(9354, owner65.c_str())},
      {"an unknown file space", {"set", "access", "backup", "/nosuch/*", "NODE2"}, Msg(1084, "/nosuch/*")},
      {"no such backup", {"set", "access", "backup", "/fs/d/zzz", "NODE2"}, Msg(1100, "/fs/d/zzz")},
      {"no archives", {"set", "access", "archive", "/fs/d/*", "NODE2"}, Msg(1099, "/fs/d/*")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Zorc(c.args);
    EXPECT_EQ(r.code, 12);
    EXPECT_EQ(r.err, c.err) << r.out;
  }
  // A refusal could still have left a rule behind. The empty list, a blank line and the completion
  // message, shows that none of the six cases did.
  Result r = Zorc({"query", "access"});
  EXPECT_EQ(fsAfterSignOn(r.out), "\n" + Msg(1148, "Query Access")) << "nothing was granted";
}

TEST_F(AccessCommands, GrantListSeeAndDelete) {
  Install other(tmp_->file("node2"));
  other.Options(srv_->port(), "   NODENAME NODE2\n");
  // Signs on as NODE2 each time and asks for NODE1's file spaces, so it shows the effect of a rule
  // on the other node and not just the entry in NODE1's list. The callers look for "/fs " with a
  // blank, as names are padded in that list.
  auto node2Query = [&] {
    Result q = other.Run({"query", "filespace", "-fromnode=NODE1", "-password=secret3"});
    return q.out;
  };
  EXPECT_EQ(node2Query().find("/fs "), std::string::npos) << "no access yet" << node2Query();
  // One letter of the type, no owner: every owner.
  Result r = Zorc({"set", "access", "b", "/fs/d/*", "NODE2"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(fsAfterSignOn(r.out), Msg(1148, "Set Access"));
  r = Zorc({"query", "access"});
  const std::string backup = Msg(11013);
  EXPECT_EQ(backup, "Backup");
  // The single letter has become the full type, and the missing owner is stored as "*". The rule
  // keeps the path as it was given, wildcard included.
  EXPECT_EQ(fsAfterSignOn(r.out), Msg(11009) + Msg(11010) + accRule(backup.c_str(), "NODE2", "*", "/fs/d/*") + "\n" + Msg(1148, "Query Access"));
  EXPECT_NE(node2Query().find("/fs "), std::string::npos) << "NODE2 sees NODE1's file space" << node2Query();
  // Deleting: a number beyond the list is refused, then the rule goes.
  r = Zorc({"delete", "access"}, "7,1\n");
  EXPECT_EQ(r.code, 12) << "the refused number is an error" << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(11011) + Msg(11012)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(accRule(backup.c_str(), "NODE2", "*", "/fs/d/*", 1)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(1137, "7")), std::string::npos) << r.out;
  r = Zorc({"query", "access"});
  EXPECT_EQ(fsAfterSignOn(r.out), "\n" + Msg(1148, "Query Access"));
  EXPECT_EQ(node2Query().find("/fs "), std::string::npos) << "access gone" << node2Query();
  // Q ends the deletion with nothing deleted.
  ASSERT_EQ(Zorc({"set", "access", "backup", "/fs/d/a", "NODE2", "root"}).code, 0);
  r = Zorc({"delete", "access"}, "q\n");
  EXPECT_NE(r.out.find(Msg(1074)), std::string::npos) << r.out;
  // The end of input ends it too, with its message and a failing code.
  r = Zorc({"delete", "access"}, "");
  EXPECT_NE(r.out.find(Msg(1116)), std::string::npos) << r.out;
  EXPECT_NE(r.code, 0) << r.out << r.err;
  r = Zorc({"query", "access"});
  EXPECT_EQ(fsAfterSignOn(r.out), Msg(11009) + Msg(11010) + accRule(backup.c_str(), "NODE2", "root", "/fs/d/a") + "\n" + Msg(1148, "Query Access"));
}


TEST_F(AccessCommands, ShowProxy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      // Without a target node the query names this session's node, as "auth NODE1" does.
      {"AUTH by default", {"show", "proxy"}, ""},
      {"AUTH of the node it acts for", {"show", "proxy", "auth", "NODE2"},
       "\ntarget node :  NODE2\nhlAddress   :  \nllAddress   :  \n"},
      {"AUTH of a node it may not act for", {"show", "proxy", "auth", "NODE1"}, ""},
      {"no node acts for this one", {"show", "proxy", "peer"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Zorc(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fsAfterSignOn(r.out), c.out);
  }
  // NODE1 acts for NODE2: NODE2's PEER query (in lower case) names it.
  Install other(tmp_->file("proxy2"));
  other.Options(srv_->port(), "   NODENAME NODE2\n");
  Result r = other.Run({"show", "proxy", "peer", "*", "-password=secret3"});
  EXPECT_EQ(fsAfterSignOn(r.out), "\ntarget node :  NODE2\npeer name   :  NODE1\nhlAddress   :  \nllAddress   :  \n");
  // An unknown type gets the usage text. The second check makes sure that the default query is not
  // run in its place.
  r = Zorc({"show", "proxy", "sideways"});
  EXPECT_NE(r.out.find("\nSHOW PROXY usage:\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("target node"), std::string::npos);
}

// Without the hardware scanner the facts are "N/A", the mask 0 and the scan's code shown.
TEST_F(AccessCommands, ShowPvuWithoutAScan) {
  Result r = Zorc({"show", "pvu"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(optBody(r.out),
            "VEP installed         : N/A\nVEP hardware scan file: N/A\nInformation from the VEP scan:\n"
            "Processor Vendor      : N/A\nProcessor Brand       : N/A\nProcessor Type        : N/A\n"
            "Processor Model       : N/A\nProcessor Count       : 0\nMac Address           : N/A\n"
            "client Info Bit Mask  : 0\nHyperVisor            : N/A\nPVU error             : -1\n");
}


// Every system-object type is listed with its check; none exists on this platform.
TEST_F(AccessCommands, ShowSystemObject) {
  Result r = Zorc({"show", "systemobject"});
  const std::string body = optBody(r.out);
  const std::string head = "stat  rc    system object\n----  ----  -------------\n";
  ASSERT_EQ(body.compare(0, head.size(), head), 0) << body;
  // A row is one of the five states, a code of four characters that may contain dashes, and a
  // name. The pattern takes in the newline, so removing a row leaves nothing of it.
  static const std::regex row(R"((OK  |excl|srv |n/a |\?\?\? )  [0-9-]{4}  [^\n]+\n)");
  std::string rest = body.substr(head.size());
  EXPECT_NE(rest.find("n/a   4312  Registry\n"), std::string::npos) << rest;
  EXPECT_FALSE(rest.empty());
  // With all well-formed rows removed, anything left over is a line of another form. An empty
  // listing would pass this check too, which is why the text is first tested for not being empty.
  EXPECT_EQ(std::regex_replace(rest, row, ""), "") << "only rows" << rest;
}

}  // namespace
}  // namespace zorctest
