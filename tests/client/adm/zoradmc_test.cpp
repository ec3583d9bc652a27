// zoradmc run from an install folder against the stand-in server: a command from the
// command line in the table, list and delimited layouts, macros with arguments,
// continuation, comments and the transaction rules, redirection, the refusals of the
// command line, the password hand-over, and the console with its prompts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "zorc_proc.h"

namespace zorctest {
namespace {

std::string S(size_t n) { return std::string(n, ' '); }
std::string D(size_t n) { return std::string(n, '-'); }

class Zoradmc : public InstalledSuite<Zoradmc> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zoradmc", "alias_halt = SHUTDOWN\n");
    inst_->UseProgram(ZORADMC_BIN, "zoradmc");
  }
  static Result Adm(const std::vector<std::string>& args, const std::string& input = "") {
    return inst_->Run(args, input);
  }
  static std::string Line(unsigned n) {
    std::string m = Msg(n);
    return m.substr(0, m.find('\n'));
  }
  // The part of the output from the echo of the command on.
  static std::string FromEcho(const std::string& out, const std::string& command) {
    const std::string echo = Msg(8000, command.c_str());
    size_t at = out.find(echo);
    return at == std::string::npos ? "<no echo of " + command + ">\n" + out : out.substr(at);
  }
};

const std::vector<std::string> kAdmin = {"-id=adm1", "-password=admpw1"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The aligned table of QUERY NODE: the title, an empty line, headings wrapped between
// words and right-aligned in their numeric columns, the underline, the rows.
std::string NodeTable() {
  return "Nodes\n\n" + std::string("Node Name") + S(16) + "Platform" + S(13) + "Policy Domain Name" + S(7) +
         "  Days Since" + S(5) + "  Days Since" + S(5) + "Locked? \n" + S(71) + " Last Access" + S(5) +
         "Password Set" + S(5) + "\n" + D(20) + S(5) + D(16) + S(5) + D(20) + S(5) + D(12) + S(5) + D(12) + S(5) +
         D(8) + "\n" + "NODE1" + S(20) + "(?)" + S(18) + "STANDARD" + S(17) + S(11) + "0" + S(5) + S(11) + "0" +
         S(5) + "No      \n" + "NODE1234567890" + S(11) + "(?)" + S(18) + "STANDARD" + S(17) + S(11) + "0" + S(5) +
         S(11) + "0" + S(5) + "No      \n";
}

TEST_F(Zoradmc, QueryNodePrintsTheAlignedTable) {
  Result r = Adm(With(kAdmin, {"query", "node"}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(Msg(18000, 7, 1, 1, 0)), 0u) << r.out;
  EXPECT_EQ(FromEcho(r.out, "query node"),
            Msg(8000, "query node") + NodeTable() + Msg(8003, 2u) + "\n" + Msg(8002, 0) + "\n");
}

// The program runs no trace listener, so with the option on its end looks for none.
TEST_F(Zoradmc, TheTraceListenerOptionLeavesTheEndQuiet) {
  TestTempDir tmp("zoradmclisten");
  Install inst(tmp.file("inst"));
  inst.Options(srv_->port(), "   ZORTRACELISTEN YES\n");
  inst.UseProgram(ZORADMC_BIN, "zoradmc");
  Result r = inst.Run(With(kAdmin, {"query node"}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(FromEcho(r.out, "query node"),
            Msg(8000, "query node") + NodeTable() + Msg(8003, 2u) + "\n" + Msg(8002, 0) + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Zoradmc, RecordsCrossingManySmallAnswerVerbsPrintTheSame) {
  TestTempDir tmp("zoradmcchunk");
  Server srv(tmp.file("srv"), "adm_resp_chunk = 5\n");
  ASSERT_GT(srv.port(), 0) << srv.log();
  Install inst(tmp.file("inst"));
  inst.Options(srv.port(), "");
  inst.UseProgram(ZORADMC_BIN, "zoradmc");
  Result r = inst.Run(With(kAdmin, {"query node"}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(FromEcho(r.out, "query node"),
            Msg(8000, "query node") + NodeTable() + Msg(8003, 2u) + "\n" + Msg(8002, 0) + "\n");
}

TEST_F(Zoradmc, ListLayoutCommaAndTabDelimited) {
  Result list = Adm(With(kAdmin, {"-displaymode=list", "-dataonly=yes", "query", "node", "node1"}));
  ASSERT_EQ(list.code, 0) << list.out << list.err;
  EXPECT_EQ(list.out, S(14) + "Node Name: NODE1\n" + S(15) + "Platform: (?)\n" + S(5) +
                          "Policy Domain Name: STANDARD\n Days Since Last Access: 0\nDays Since Password Set: 0\n" +
                          S(16) + "Locked?: No\n\n" + Msg(8003, 1u));
  Result comma = Adm(With(kAdmin, {"-commadelimited", "-dataonly=yes", "query", "option", "*time*"}));
  ASSERT_EQ(comma.code, 0) << comma.out << comma.err;
  EXPECT_EQ(comma.out, "COMMTIMEOUT,60\nIDLETIMEOUT,900\n" + Msg(8003, 2u));
  Result tab = Adm(With(kAdmin, {"-tabdelimited", "-dataonly=yes", "query", "option", "servername"}));
  ASSERT_EQ(tab.code, 0) << tab.out << tab.err;
  EXPECT_EQ(tab.out, "SERVERNAME\tSTANDIN\n" + Msg(8003, 1u));
}

TEST_F(Zoradmc, MacroWithArgumentsContinuationAndCommit) {
  const std::string mac = tmp_->file("inst/reg.mac");
  testWriteFile(mac,
                "/* a node and its contact */ register node %1 %2 -\n"
                "   contact=\"first part \"-\n"
                "\"second part\"\n"
                "lock node %1\n");
  Result r = Adm(With(kAdmin, {"macro", mac, "MACNODE", "pw4321"}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The echo does not show the password; the held changes are committed at the end.
  EXPECT_NE(r.out.find(Msg(8000, " register node MACNODE ********    contact=\"first part second part\"")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("pw4321"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The held changes are committed."), std::string::npos) << r.out;
  Result q = Adm(With(kAdmin, {"-commadelimited", "-dataonly=yes", "query", "node", "macnode"}));
  EXPECT_EQ(q.out, "MACNODE,(?),STANDARD,0,0,Yes\n" + Msg(8003, 1u)) << q.err;
}

TEST_F(Zoradmc, AFailingCommandInAMacroRollsBackAndSetsTheExitCode) {
  const std::string mac = tmp_->file("inst/fail.mac");
  testWriteFile(mac, "register node FAILNODE pw1111\nquery node nosuchnode\nlock node node1\n");
  Result r = Adm(With(kAdmin, {"macro", mac}));
  EXPECT_EQ(r.code, 11) << r.out << r.err;
  const size_t failed = r.out.find(Msg(8001, 11));
  ASSERT_NE(failed, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The held changes are dropped.", failed), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(8029), failed), std::string::npos) << r.out;
  // The command after the failure never ran, and nothing of the macro stays.
  EXPECT_EQ(r.out.find("lock node node1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(8002, 11)), std::string::npos) << r.out;
  Result q = Adm(With(kAdmin, {"-dataonly=yes", "query", "node", "failnode"}));
  EXPECT_EQ(q.code, 11) << q.out;
}

TEST_F(Zoradmc, RedirectionWritesTheCommandsOutputToAFile) {
  const std::string file = tmp_->file("inst/opts.txt");
  Result r = Adm(With(kAdmin, {"-dataonly=yes", "-comma", "query", "option", "servername", ">", file}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, Msg(18047, file.c_str()));
  EXPECT_EQ(testReadFile(file), "SERVERNAME,STANDIN\n" + Msg(8003, 1u));
  r = Adm(With(kAdmin, {"-dataonly=yes", "-comma", "query", "option", "commtimeout", ">>", file}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(testReadFile(file), "SERVERNAME,STANDIN\n" + Msg(8003, 1u) + "COMMTIMEOUT,60\n" + Msg(8003, 1u));
  // A redirection without a file is refused and nothing runs.
  r = Adm(With(kAdmin, {"-dataonly=yes", "query", "option", ">"}));
  EXPECT_EQ(r.code, 11) << r.out;
  EXPECT_EQ(r.out, Msg(8037));
}

TEST_F(Zoradmc, AnOutputFileReplacesTheScreenInSingleCommandMode) {
  const std::string file = tmp_->file("inst/all.txt");
  Result r = Adm(With(kAdmin, {"-outfile=" + file, "-comma", "-dataonly=yes", "query", "option", "maxsessions"}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testReadFile(file), "MAXSESSIONS,64\n" + Msg(8003, 1u));
}

TEST_F(Zoradmc, CommandsFromRedirectedInputRepeatsAndQuit) {
  const std::string file = tmp_->file("inst/loop.txt");
  Result r = Adm(With(kAdmin, {"-outfile=" + file, "-dataonly=yes", "-comma"}),
                 "query option maxsessions\n=\n\nqui\nQuIt\nquery option maxsessions\n");
  // QUI is no QUIT: the server refuses it as an unknown command (4); QuIt ends the loop.
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  const std::string rows = "MAXSESSIONS,64\n" + Msg(8003, 1u);
  EXPECT_EQ(r.out.find(rows + rows), 0u) << r.out;
  EXPECT_NE(r.out.find(Msg(8001, 4)), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(Line(8025)), std::string::npos) << "no end-of-input notice for redirected input\n" << r.out;
  // The output file holds the lines as read and everything the screen shows.
  const std::string f = testReadFile(file);
  EXPECT_EQ(f.find("query option maxsessions\n" + rows + "=\n" + rows), 0u) << f;
  EXPECT_NE(f.find("qui\n"), std::string::npos) << f;
  // -QUIET leaves the screen empty; the file still gets every line.
  r = Adm(With(kAdmin, {"-outfile=" + file, "-quiet", "-dataonly=yes", "-comma"}), "query option maxsessions\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testReadFile(file), "query option maxsessions\n" + rows);
}

TEST_F(Zoradmc, ConsoleAndMountModePrintWhatTheServerStreams) {
  const struct {
    const char* option;
    const char* text;
  } modes[] = {{"-consolemode", "End of the console stream."}, {"-mountmode", "End of the mount stream."}};
  for (const auto& m : modes) {
    Result r = Adm(With(kAdmin, {m.option, "-dataonly=yes"}));
    EXPECT_EQ(r.code, 0) << m.option << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(m.text) + "\n"), std::string::npos) << m.option << "\n" << r.out;
  }
  EXPECT_NE(srv_->log().find("console session:"), std::string::npos) << srv_->log();
  EXPECT_NE(srv_->log().find("mount session:"), std::string::npos) << srv_->log();
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  unsigned msg;
};

TEST_F(Zoradmc, CommandLinesItRefuses) {
  const Refusal cases[] = {
      {"console mode takes no command", {"-id=adm1", "-pa=admpw1", "-consolemode", "query", "node"}, 8018},
      {"mount mode takes no command", {"-id=adm1", "-pa=admpw1", "-mountmode", "query", "node"}, 8036},
      {"a command needs the password", {"-id=adm1", "query", "node"}, 8019},
      {"an unknown display mode", {"-id=adm1", "-pa=admpw1", "-displaymode=wide", "query", "node"}, 8017},
      {"the server's port is not taken here", {"-id=adm1", "-pa=admpw1", "-tcpport=1600", "query", "node"}, 8017},
      {"an unknown option", {"-id=adm1", "-pa=admpw1", "-nosuchoption", "query", "node"}, 8017},
      {"P is no abbreviation of PASSWORD", {"-id=adm1", "-p=admpw1", "query", "node"}, 8017},
  };
  for (const Refusal& c : cases) {
    Result r = Adm(c.args);
    // The scan's -1 fails the start-up, whose result is the exit code.
    EXPECT_EQ(r.code, 255) << c.name << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("QJS" + std::to_string(c.msg) + "E"), std::string::npos)
        << c.name << "\n" << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(Line(11109)), std::string::npos) << c.name << ": it signed on\n" << r.out;
  }
  // The refusal shows the argument's position and its whole text after the dash.
  Result r = Adm({"-id=adm1", "-pa=admpw1", "-displaymode=wide", "query", "node"});
  EXPECT_EQ(r.code, 255) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(Msg(8017, 3, "displaymode=wide")), std::string::npos) << r.out << r.err;
}

TEST_F(Zoradmc, TheHaltAliasEndsTheProgramWithoutWaiting) {
  // A server of its own: the alias halts it.
  TestTempDir tmp("zoradmchalt");
  Server srv(tmp.file("srv"), "alias_halt = SHUTDOWN\n");
  ASSERT_GT(srv.port(), 0) << srv.log();
  Install inst(tmp.file("inst"));
  inst.Options(srv.port(), "");
  inst.UseProgram(ZORADMC_BIN, "zoradmc");
  Result r = inst.Run(With(kAdmin, {"-checkaliashalt", "-dataonly=yes", "SHUTDOWN"}));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  for (int i = 0; i < 600 && srv.log().find("halted by an administrator") == std::string::npos; ++i) usleep(100000);
  EXPECT_NE(srv.log().find("halted by an administrator"), std::string::npos) << srv.log();
}

TEST_F(Zoradmc, TheConsolePromptsForTheIdAndThePassword) {
  Terminal t(*inst_, {}, 24, 200);
  ASSERT_TRUE(t.Expect(Msg(18020))) << t.output();
  t.Type("adm1\r");
  ASSERT_TRUE(t.EchoOff()) << t.output();
  ASSERT_TRUE(t.Expect(Msg(18021))) << t.output();
  t.Type("admpw1\r");
  ASSERT_TRUE(t.Expect(Msg(18023, "STANDIN"))) << t.output();
  t.Type("query option idletimeout\r");
  ASSERT_TRUE(t.Expect("IDLETIMEOUT")) << t.output();
  ASSERT_TRUE(t.Expect(Msg(18023, "STANDIN"))) << t.output();
  // A removal asks first; "no" keeps the node.
  t.Type("remove node node1234567890\r");
  ASSERT_TRUE(t.Expect(Line(11005))) << t.output();
  t.Type("n\r");
  ASSERT_TRUE(t.Expect(Msg(18023, "STANDIN"))) << t.output();
  t.Type("quit\r");
  EXPECT_EQ(t.Finish(), 0) << t.output();
  EXPECT_EQ(t.output().find("admpw1"), std::string::npos) << t.output();
  Result q = Adm(With(kAdmin, {"-dataonly=yes", "-comma", "query", "node", "node1234567890"}));
  EXPECT_EQ(q.code, 0) << q.out;
}

TEST_F(Zoradmc, AFullScreenAsksToGoOnAndCancelStopsTheOutput) {
  Terminal t(*inst_, With(kAdmin, {}), 6, 200);
  ASSERT_TRUE(t.Expect(Msg(18023, "STANDIN"))) << t.output();
  t.Type("query option\r");
  ASSERT_TRUE(t.Expect("More...")) << t.output();
  t.Type("c\r");
  ASSERT_TRUE(t.Expect(Line(18027))) << t.output();
  ASSERT_TRUE(t.Expect(Msg(18023, "STANDIN"))) << t.output();
  // The rows after the cancel were read but not shown.
  EXPECT_EQ(t.output().find("MAXSESSIONS"), std::string::npos) << t.output();
  t.Type("quit\r");
  EXPECT_EQ(t.Finish(), 0) << t.output();
}

TEST_F(Zoradmc, ThePasswordIsNotInTheProcessListing) {
  Terminal t(*inst_, With(kAdmin, {}), 24, 200);
  ASSERT_TRUE(t.Expect(Msg(18023, "STANDIN"))) << t.output();
  const std::string cmdline = testReadFile("/proc/" + std::to_string(t.pid()) + "/cmdline");
  // The values of -ID and -PASSWORD are blanks there; the environment holds no password.
  EXPECT_NE(cmdline.find(std::string("-password=") + S(6)), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("admpw1"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("adm1"), std::string::npos) << cmdline;
  const std::string environ = testReadFile("/proc/" + std::to_string(t.pid()) + "/environ");
  EXPECT_EQ(environ.find("admpw1"), std::string::npos);
  t.Type("quit\r");
  EXPECT_EQ(t.Finish(), 0) << t.output();
}

}  // namespace
}  // namespace zorctest
