// The agent's console log: its catalogue messages in zorwebcl.log of the error-log
// folder, each line stamped with date, time and "(zoragent) ", lines of connections
// served at once never mixed, and entries older than the retention days pruned into
// zorwebcl.pru.
#include <regex>
#include <sstream>

#include "agent_proc.h"

namespace agenttest {
namespace {

class WebConsole : public AgentSuite<WebConsole> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-console", ""); }
  static std::string Log() { return inst_->dir() + "/zorwebcl.log"; }
  static std::string SignOn() {
    return "connect\n"
           "identify nodeName=GUI1\n"
           "send diSignOn id=NODE1\n"
           "recv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
};

TEST_F(WebConsole, StartMessagesAreStampedLinesOfTheAgent) {
  std::filesystem::remove(Log());
  std::string steps = "launch\n";
  // Two connections open at once: each sign-on writes its own message.
  steps += SignOn() + "connect\nidentify nodeName=GUI2\nsend diSignOn id=NODE1\nrecv diSignOnResp resultCode=0\n"
                      "authenticate secret1 one 0\n";
  steps += "send diShutdownAgent\nwait-exit 0\n";
  GuiRun r = inst_->Gui(steps);
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = testReadFile(Log());
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.find("TCP/IP"), std::string::npos) << log;
  // DATEFORMAT 1 and TIMEFORMAT 1: "MM/DD/YYYY HH:MM:SS (zoragent) text".
  const std::regex line(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \(zoragent\) \S.*)");
  std::istringstream in(log);
  int lines = 0;
  for (std::string l; std::getline(in, l);) {
    if (l.empty()) continue;
    ++lines;
    EXPECT_TRUE(std::regex_match(l, line)) << "[" << l << "]\n" << log;
    EXPECT_EQ(l.find("(zoragent)", 21), std::string::npos) << "two texts on one line: " << l;
  }
  EXPECT_GE(lines, 3) << log;
}

TEST_F(WebConsole, EntriesPastTheRetentionDaysArePruned) {
  inst_->AgentOptions(srv_->port(), "   SCHEDLOGRETENTION 2 S\n");
  testWriteFile(Log(), "01/02/2020 10:00:00 (zoragent) an old entry\n");
  std::filesystem::remove(inst_->dir() + "/zorwebcl.pru");
  GuiRun r = inst_->Gui("launch\n" + SignOn() + "send diShutdownAgent\nwait-exit 0\n");
  inst_->AgentOptions(srv_->port());
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = testReadFile(Log()), pruned = testReadFile(inst_->dir() + "/zorwebcl.pru");
  EXPECT_EQ(log.find("an old entry"), std::string::npos) << log;
  EXPECT_NE(log.find("(zoragent) "), std::string::npos) << log;
  EXPECT_NE(pruned.find("an old entry"), std::string::npos) << pruned;
}

}  // namespace
}  // namespace agenttest
