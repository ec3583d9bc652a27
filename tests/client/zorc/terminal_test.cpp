// zorc on a real pseudo-terminal: the prompt and the line editor, macros and the
// escape key in the loop, the scroll prompt of QUERY NODE with its administrative
// sign-on, screens of a fixed width, CANCEL and MONITOR PROCESS, the signal thread and
// the password hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/status/ZccRCMap.h"
#include "common/ba/plugin/procmon.h"
#include "common/com/pswd/psident.h"
#include "tests/common/remoteop_util.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class OnTerminal : public InstalledSuite<OnTerminal> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcpty",
               "node NODE2\nnode NODE3\nproxy NODE2 NODE1\nproxy NODE3 NODE1\nproxy NODE1234567890 NODE1\n"
               "add_funcbits = 37\n");
  }
  // Output of the program with the terminal's line ends as the program wrote them.
  static std::string Lines(const std::string& text) {
    std::string out;
    for (char c : text)
      if (c != '\r') out += c;
    return out;
  }
};

const std::string kPrompt = "zorc> ";

// The first line of a message as the terminal shows it (without its line end).
template <typename... A>
std::string Line(unsigned n, A... inserts) {
  std::string m = Msg(n, inserts...);
  return m.substr(0, m.find('\n'));
}

TEST_F(OnTerminal, ThePromptTheEditorAndTheLoop) {
  ASSERT_EQ(Msg(11001), kPrompt);
  const std::string m = tmp_->file("inst/loop.mac");
  testWriteFile(m, "list loop\n");
  Terminal t(*inst_, {"-password=secret1"});
  ASSERT_TRUE(t.Expect(Line(11109))) << t.output();
  ASSERT_TRUE(t.Expect(kPrompt)) << t.output();
  // Backspaces edit the line before it runs.
  t.Type("list sext\b\b\bet\r");
  ASSERT_TRUE(t.Expect("Sub-command Table for Command 'SET':")) << t.output();
  ASSERT_TRUE(t.Expect(kPrompt)) << t.output();
  t.Type("macro " + m + "\r");
  ASSERT_TRUE(t.Expect("No options are valid for command: 'LOOP'")) << t.output();
  ASSERT_TRUE(t.Expect(Line(1895, 0))) << t.output();
  ASSERT_TRUE(t.Expect(kPrompt)) << t.output();
  t.Type("schedule\r");
  ASSERT_TRUE(t.Expect(Line(psGetpswdA() ? 1818 : 1817))) << t.output();
  ASSERT_TRUE(t.Expect(kPrompt)) << t.output();
  // The escape key asks whether to leave; no stays.
  t.Type("\x1b");
  ASSERT_TRUE(t.Expect(Msg(11325))) << t.output();
  t.Type("n\r");
  ASSERT_TRUE(t.Expect(Line(11326))) << t.output();
  ASSERT_TRUE(t.Expect(kPrompt)) << t.output();
  t.Type("\x1b");
  ASSERT_TRUE(t.Expect(Msg(11325))) << t.output();
  t.Type("y\r");
  EXPECT_EQ(t.Finish(), 12) << t.output();  // the refused SCHEDULE
}

// A run a signal stopped never ends 0, also when it met no command.
TEST_F(OnTerminal, ASignalEndsTheProgramWithItsCode) {
  Terminal t(*inst_, {"-password=secret1"});
  ASSERT_TRUE(t.Expect(kPrompt)) << t.output();
  kill(t.pid(), SIGINT);
  ASSERT_TRUE(t.Expect(Line(2820))) << t.output();
  EXPECT_EQ(t.Finish(), 8) << t.output();
}

// Ctrl-C typed at the command prompt is the QUIT command, not a stop by a signal.
TEST_F(OnTerminal, CtrlCAtTheCommandPromptQuits) {
  Terminal t(*inst_, {"-password=secret1"});
  ASSERT_TRUE(t.Expect(kPrompt)) << t.output();
  t.Type("\x03");
  EXPECT_EQ(t.Finish(), 0) << t.output();
  EXPECT_EQ(t.output().find(Line(2820)), std::string::npos) << t.output();
}

// QUERY NODE signs on as an administrator, lists the nodes that may act for this one
// and pages them.
class QueryNode : public OnTerminal {
 protected:
  // Answers the administrative prompts: a wrong password first when asked.
  void SignOnAsAdmin(Terminal& t, bool wrongFirst) {
    ASSERT_TRUE(t.Expect(Line(11221, "NODE1"))) << t.output();
    t.Type("ADM1\r");
    ASSERT_TRUE(t.Expect(Line(11219, "ADM1"))) << t.output();
    ASSERT_TRUE(t.EchoOff());
    if (wrongFirst) {
      t.Type("wrongpw\r");
      ASSERT_TRUE(t.Expect(Line(11221, "NODE1"))) << t.output();
      t.Type("ADM1\r");
      ASSERT_TRUE(t.Expect(Line(11219, "ADM1"))) << t.output();
      ASSERT_TRUE(t.EchoOff());
    }
    t.Type("admpw1\r");
  }
  // What listing the node's remote operations on s answers (0 some, 2 none).
  static int Listed(Sess_o* s) {
    ProcessList_t* list = new_ProcessList();
    if (list == nullptr) return -1;
    const int rc = pmGetProcessList(s, list);
    if (rc != -1) delete_ProcessList(list);
    return rc;
  }
  // The line of text that starts with what, without its line end.
  static std::string LineOf(const std::string& text, const std::string& what) {
    size_t at = text.find(what);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
  }
};

TEST_F(QueryNode, RowsUnderTheirHeadersAfterAWrongPassword) {
  Terminal t(*inst_, {"query", "node", "-password=secret1"}, 24, 200);
  SignOnAsAdmin(t, true);
  ASSERT_TRUE(t.Expect(Line(9957))) << t.output();
  EXPECT_EQ(t.Finish(), 12) << t.output();  // the refused password stays in the process's code
  const std::string out = Lines(t.output());
  size_t header = out.find(Msg(9872) + Msg(9956) + Msg(9957));
  ASSERT_NE(header, std::string::npos) << out;
  EXPECT_NE(out.find("NODE1234567890", header), std::string::npos) << out;
  EXPECT_NE(out.find("NODE2", header), std::string::npos) << out;
  EXPECT_NE(out.find("NODE3", header), std::string::npos) << out;
}

TEST_F(QueryNode, QuittingAtTheScrollPromptDrainsTheAnswer) {
  Terminal t(*inst_, {"query", "node", "-password=secret1", "-scrollprompt=yes", "-scrolllines=1"}, 24, 200);
  SignOnAsAdmin(t, false);
  ASSERT_TRUE(t.Expect(Msg(11320))) << t.output();
  t.Type("q\r");
  ASSERT_TRUE(t.Expect(Line(11323))) << t.output();
  ASSERT_TRUE(t.Expect(Line(11324))) << t.output();
  EXPECT_EQ(t.Finish(), 0) << t.output();
}

TEST_F(QueryNode, EnterShowsTheNextScreenAndCStopsThePrompts) {
  Terminal t(*inst_, {"query", "node", "-password=secret1", "-scrollprompt=yes", "-scrolllines=1"}, 24, 200);
  SignOnAsAdmin(t, false);
  ASSERT_TRUE(t.Expect(Msg(11320))) << t.output();
  t.Type("\r");  // the empty answer: the next screen
  ASSERT_TRUE(t.Expect(Msg(11320))) << t.output();
  t.Type("c\r");
  ASSERT_TRUE(t.Expect(Line(11322))) << t.output();
  EXPECT_EQ(t.Finish(), 0) << t.output();
  EXPECT_EQ(t.rest().find(Msg(11320)), std::string::npos) << t.output();
}

TEST_F(QueryNode, ARowTwiceTheWidthIsTwoRows) {
  Terminal t(*inst_, {"query", "node", "-password=secret1"}, 24, 37);
  SignOnAsAdmin(t, false);
  EXPECT_EQ(t.Finish(), 0) << t.output();
  // A 14-character node name makes the row 74 characters long: two rows of 37.
  const std::string out = Lines(t.output());
  const std::string first = LineOf(out, "NODE1234567890");
  ASSERT_EQ(first.size(), 37u) << out;
  const size_t next = out.find(first) + first.size() + 1;
  const std::string second = out.substr(next, out.find('\n', next) - next);
  EXPECT_EQ(second.size(), 37u) << out;
  EXPECT_EQ(first.substr(0, 16), "NODE1234567890  ");
}

// Output to a file is paged as well: the answer comes from the terminal, and C shows
// the rest without asking again.
TEST_F(QueryNode, RedirectedOutputIsPagedToo) {
  const std::string file = tmp_->file("inst/nodes.txt");
  Terminal t(*inst_, {"query", "node", "-password=secret1", "-scrollprompt=yes", "-scrolllines=1"}, 24, 37, {},
             file);
  ASSERT_TRUE(t.Expect(Line(11221, "NODE1"))) << t.output();
  t.Type("ADM1\r");
  ASSERT_TRUE(t.Expect(Line(11219, "ADM1"))) << t.output();
  ASSERT_TRUE(t.EchoOff());
  t.Type("admpw1\r");
  // The prompt is written into the file: answered once it is there.
  for (int i = 0; i < 600 && testReadFile(file).find(Msg(11320)) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  t.Type("c\r");
  EXPECT_EQ(t.Finish(), 0) << t.output();
  const std::string out = testReadFile(file);
  ASSERT_NE(out.find(Msg(11320)), std::string::npos) << out;
  EXPECT_EQ(out.find(Msg(11320)), out.rfind(Msg(11320))) << "asked once\n" << out;
  EXPECT_NE(out.find(Msg(11322)), std::string::npos) << out;
  // 9,999 columns: the long row stays one row.
  EXPECT_EQ(LineOf(out, "NODE1234567890").size(), 74u) << out;
}

TEST_F(QueryNode, AServerBelowLevel421Refuses) {
  TestTempDir dir("zorcold");
  Server old(dir.file("srv"), "server_level = 4.2.0.0\n");
  ASSERT_GT(old.port(), 0) << old.log();
  Install inst(dir.file("inst"));
  inst.Options(old.port(), "");
  Terminal t(inst, {"query", "node", "-password=secret1"});
  SignOnAsAdmin(t, false);
  EXPECT_EQ(t.Finish(), 12) << t.output();
  EXPECT_NE(t.output().find(Line(ZccRCMap::ccMap(3030), "", "", "")), std::string::npos) << t.output();
  EXPECT_EQ(t.output().find(Line(9872)), std::string::npos) << t.output();
}

TEST_F(QueryNode, CancelProcessCancelsTheChosenOperation) {
  auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
  ASSERT_NE(signedOn, nullptr);
  SessionObject& own = *signedOn->sess;
  ASSERT_NE(standintest::DefineRemoteBackup(&own), "");

  Terminal t(*inst_, {"cancel", "process", "-password=secret1"});
  SignOnAsAdmin(t, false);
  ASSERT_TRUE(t.Expect(Line(2003, 1))) << t.output();
  ASSERT_TRUE(t.Expect(Msg(1211, 1))) << t.output();
  t.Type("1\r");
  EXPECT_EQ(t.Finish(), 0) << t.output();
  // Cancelled: no longer among the running operations.
  EXPECT_EQ(Listed(&own), 2);
  own.sessClose();
}

TEST_F(QueryNode, CancelProcessWithNoneRunning) {
  Terminal t(*inst_, {"cancel", "process", "-password=secret1"});
  SignOnAsAdmin(t, false);
  ASSERT_TRUE(t.Expect(Line(1324))) << t.output();
  EXPECT_EQ(t.Finish(), 0) << t.output();
  EXPECT_EQ(t.output().find(Line(1211, 0)), std::string::npos) << "nothing to choose from";
}

// Without a terminal the administrative id is the node itself, and the password the
// command gives is its password: nothing is asked that cannot be answered.
TEST_F(QueryNode, CancelAndMonitorProcessWithoutATerminalTakeTheGivenPassword) {
  for (const char* command : {"cancel", "monitor"}) {
    Result r = inst_->Run({command, "process", "-password=secret1"}, "");
    EXPECT_EQ(r.code, 0) << command << "\n" << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(Line(2050)), std::string::npos) << command << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(Line(1324)), std::string::npos) << command << "\n" << r.out << r.err;
  }
}

// No password and no terminal to ask for one: the command fails before it lists anything.
TEST_F(QueryNode, CancelProcessWithoutATerminalOrAPasswordFails) {
  Result r = inst_->Run({"cancel", "process"}, "");
  EXPECT_NE(r.code, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(Line(2050)), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find(Line(1324)), std::string::npos) << r.out << r.err;
}

// ---- MONITOR PROCESS ----

// Progress polls a few milliseconds apart instead of seconds.
const char kFastPoll[] = "ZOR_PROCMON_POLL_MS=5";

TEST_F(QueryNode, MonitorProcessAsksAgainUntilANumberOfTheListOrQuit) {
  auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
  ASSERT_NE(signedOn, nullptr);
  SessionObject& own = *signedOn->sess;
  const std::string token = standintest::DefineRemoteBackup(&own);
  ASSERT_NE(token, "");

  Terminal t(*inst_, {"monitor", "process", "-password=secret1"}, 24, 200, {kFastPoll});
  SignOnAsAdmin(t, false);
  ASSERT_TRUE(t.Expect(Msg(1210, 1))) << t.output();
  t.Type("0\r");
  ASSERT_TRUE(t.Expect(Line(1212))) << t.output();
  ASSERT_TRUE(t.Expect(Msg(1210, 1))) << t.output();
  t.Type("2\r");
  ASSERT_TRUE(t.Expect(Line(1212))) << t.output();
  ASSERT_TRUE(t.Expect(Msg(1210, 1))) << t.output();
  t.Type("q\r");
  ASSERT_TRUE(t.Expect(Line(1074))) << t.output();
  EXPECT_EQ(t.Finish(), 12) << t.output();
  EXPECT_EQ(Lines(t.output()).find(Msg(14954, "1")), std::string::npos) << "nothing followed";
  // Nothing was followed: the operation still runs until it is cancelled here.
  EXPECT_EQ(Listed(&own), 0);
  EXPECT_EQ(cuRemoteOpCancel(&own, reinterpret_cast<const uint8_t*>(token.c_str())), 0);
  own.sessClose();
}

TEST_F(QueryNode, MonitorProcessWithNoneRunning) {
  Terminal t(*inst_, {"monitor", "process", "-password=secret1"}, 24, 200, {kFastPoll});
  SignOnAsAdmin(t, false);
  ASSERT_TRUE(t.Expect(Line(1324))) << t.output();
  EXPECT_EQ(t.Finish(), 0) << t.output();  // nothing failed, as for CANCEL PROCESS
  EXPECT_EQ(t.output().find(Line(1210, 0)), std::string::npos) << "nothing to choose from";
}

// With nothing running, both commands say so, print no error and end alike.
TEST_F(QueryNode, CancelAndMonitorProcessAgreeWhenNoneRuns) {
  const struct {
    const char* command;
  } rows[] = {{"cancel"}, {"monitor"}};
  for (const auto& r : rows) {
    Terminal t(*inst_, {r.command, "process", "-password=secret1"}, 24, 200, {kFastPoll});
    SignOnAsAdmin(t, false);
    ASSERT_TRUE(t.Expect(Line(1324))) << r.command << "\n" << t.output();
    EXPECT_EQ(t.Finish(), 0) << r.command << "\n" << t.output();
    const std::string after = t.rest();
    EXPECT_FALSE(std::regex_search(after, std::regex("QJS[0-9]+[EW]"))) << r.command << ": no error line\n" << after;
    EXPECT_EQ(after.find("return code"), std::string::npos) << r.command << "\n" << after;
  }
}

// The chosen operation followed to its end on a stand-in of its own: the entry's lines,
// then the backup engine's report of how it ended; it no longer runs afterwards.
TEST_F(QueryNode, MonitorProcessFollowsTheChosenOperationToItsEnd) {
  struct Row {
    const char* name;
    const char* faults;
    int code;
    const char* backedUp;
    const char* failed;
    std::string reason;  // a line naming the result code, or ""
  } rows[] = {{"completed", "", 0, "1", "0", ""},
              {"failed", "fault remote_status 3\n", 8, "0", "1", ""},
              {"ended with a result code", "fault remote_status 6\nfault remote_result 17\n", 12, "0", "1",
               Line(1317, "", "", "")}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestTempDir dir("zorcmon");
    Server own(dir.file("srv"), std::string("add_funcbits = 37\nremote_polls = 2\n") + row.faults);
    ASSERT_GT(own.port(), 0) << own.log();
    Install inst(dir.file("inst"));
    inst.Options(own.port(), "");
    auto signedOn = standintest::SignOnAt(own.port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    Sess_o* s = signedOn->sess.get();
    ASSERT_NE(standintest::DefineRemoteBackup(s), "");

    Terminal t(inst, {"monitor", "process", "-password=secret1"}, 24, 200, {kFastPoll});
    SignOnAsAdmin(t, false);
    ASSERT_TRUE(t.Expect(Msg(1210, 1))) << t.output();
    t.Type("1\r");
    EXPECT_EQ(t.Finish(), row.code) << t.output();
    const std::string out = Lines(t.output());
    size_t at = out.find(Line(2003, 1));
    ASSERT_NE(at, std::string::npos) << out;
    for (const std::string& line : {Msg(2007), Msg(2008, "NODE1"), Msg(303), Msg(1210, 1)}) {
      at = out.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << out;
    }
    EXPECT_NE(out.find(Msg(14954, row.backedUp), at), std::string::npos) << out;
    EXPECT_NE(out.find(Msg(14959, row.failed), at), std::string::npos) << out;
    if (row.code != 0) {
      EXPECT_NE(out.find(Line(1228, "", "", ""), at), std::string::npos) << out;
    }
    if (!row.reason.empty()) {
      EXPECT_NE(out.find(row.reason, at), std::string::npos) << out;
    }
    EXPECT_EQ(Listed(s), 2);
    s->sessClose();
  }
}

// ---- The password hand-over ----

std::string ProcFile(pid_t pid, const char* name) {
  std::string s = testReadFile("/proc/" + std::to_string(pid) + "/" + name);
  for (char& c : s)
    if (c == '\0') c = '\n';
  return s;
}

// SET PASSWORD answered with nothing (an empty line, or the end of input) at the prompt
// for the current password changes nothing, says so and does not end 0.
TEST_F(OnTerminal, SetPasswordWithoutAnAnswerSaysItChangedNothing) {
  const struct {
    const char* name;
    const char* typed;
  } rows[] = {{"an empty line", "\r"}, {"the end of input", "\x04"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Terminal t(*inst_, {"set", "password"});
    ASSERT_TRUE(t.Expect(Msg(11085, "NODE1"))) << t.output();
    ASSERT_TRUE(t.EchoOff()) << t.output();
    t.Type(row.typed);
    EXPECT_EQ(t.Finish(), 12) << t.output();
    EXPECT_NE(t.output().find(Line(5844)), std::string::npos) << t.output();
    EXPECT_EQ(t.output().find(Line(11313)), std::string::npos) << t.output();
  }
  // The password is the one it was.
  Result r = inst_->Run({"query", "session", "-password=secret1"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

TEST_F(OnTerminal, APasswordOnTheCommandLineNeverShows) {
  const std::string trace = tmp_->file("inst/pw.trc");
  inst_->Options(srv_->port(), "   AUDITLOGGING FULL\n   AUDITLOGNAME " + tmp_->file("inst/zoraudit.log") + "\n");
  Terminal t(*inst_, {"-pass=secret1", "-traceflags=general,session,verbinfo", "-tracefile=" + trace,
                      "-testflags=instrument:detail"});
  ASSERT_TRUE(t.Expect(Line(11109))) << t.output();  // the sign-on had the password
  ASSERT_TRUE(t.Expect(kPrompt)) << t.output();
  // The value's place in the argument vector holds blanks (from the first image) or
  // zeros (once the command line was read), never the value.
  const std::string cmdline = testReadFile("/proc/" + std::to_string(t.pid()) + "/cmdline");
  const size_t at = cmdline.find("-pass=");
  ASSERT_NE(at, std::string::npos);
  const std::string value = cmdline.substr(at + 6, 7);
  EXPECT_EQ(value.find_first_not_of(std::string(" \0", 2)), std::string::npos);
  EXPECT_EQ(cmdline.substr(at + 13, 1), std::string(1, '\0'));
  EXPECT_EQ(cmdline.find("secret1"), std::string::npos);
  const std::string environ = ProcFile(t.pid(), "environ");
  EXPECT_NE(environ.find("ZORC_PA_" + std::to_string(t.pid()) + "="), std::string::npos) << environ;
  EXPECT_EQ(environ.find("secret1"), std::string::npos) << environ;
  t.Type("set password secret1 secret1 secret1\r");  // refused, but traced first
  ASSERT_TRUE(t.Expect(Line(1102))) << t.output();
  ASSERT_TRUE(t.Expect(kPrompt)) << t.output();
  t.Type("quit\r");
  EXPECT_EQ(t.Finish(), 12) << t.output();  // the refused SET PASSWORD
  const std::string traced = testReadFile(trace);
  EXPECT_NE(traced.find("Current command:"), std::string::npos);
  EXPECT_NE(traced.find("-pass=********"), std::string::npos) << traced.substr(0, 2000);
  EXPECT_NE(traced.find("set password ******** ******** ********"), std::string::npos);
  EXPECT_EQ(traced.find("secret1"), std::string::npos);
  const std::string instr = testReadFile(tmp_->file("inst/zorinstr.report"));
  EXPECT_EQ(instr.find("secret1"), std::string::npos);
  // An audited command from the process command line: its copy in the audit log is masked.
  Result r = inst_->Run({"selective", "/nothing", "-password=secret1", "-traceflags=general", "-tracefile=" + trace});
  const std::string audit = testReadFile(tmp_->file("inst/zoraudit.log"));
  EXPECT_NE(audit.find("selective /nothing -password=********"), std::string::npos) << audit;
  EXPECT_EQ(audit.find("secret1"), std::string::npos) << audit;
  EXPECT_EQ(testReadFile(trace).find("secret1"), std::string::npos);
  inst_->Options(srv_->port(), "");
}

}  // namespace
}  // namespace zorctest
