// The date, time and number formats the GUI asks for before and after sign-on, and the
// events a directory listing sends to the server for entries it leaves out.
#include <cstdio>

#include "agent_proc.h"

namespace agenttest {
namespace {

std::string FormatSignOn() {
  return "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n";
}

// The output of a command (its first line's worth is all the tests read).
std::string CommandOutput(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class Formats : public AgentSuite<Formats> {
 protected:
  static constexpr const char* kServerConfig = "events 14018 14045 14046\n";
  static void SetUpTestSuite() {
    StartSuite("agent-formats", kServerConfig);
    inst_->AgentOptions(srv_->port(), "   DATEFORMAT 3\n   TIMEFORMAT 2\n   NUMBERFORMAT 4\n", "CASESENSITIVEAWARE YES\n");
  }
  // The event numbers the node's sessions logged, in order (the server stopped).
  static std::string EventNumbers() {
    return CommandOutput("sqlite3 '" + tmp_->file("srv") + "/data/inventory.db' \"SELECT num FROM events WHERE node='NODE1' "
                  "ORDER BY id\"");
  }
};

// Before identify (which the query then replaces: the sign-on follows), between
// identify and sign-on and after it: the answer carries the options' formats and the
// three-letter language, 30 bytes plus its six.
TEST_F(Formats, TheFormatQueryIsAnsweredInEveryStateWithTheOptionsValues) {
  const std::string ask =
      "send diQueryDTNFormat\n"
      "recv diQueryDTNFormatResp length=36 langAbbrev=enu dateFormat=3 timeFormat=2 numberFormat=4 reserved1=0 "
      "reserved2=0\n";
  GuiRun r = inst_->Gui("launch\nconnect\n" + ask +
                        "send diIdentify nodeName=GUI1\n"
                        "expect-close 120 empty\n"
                        "connect\n"
                        "identify nodeName=GUI1\n" + ask +
                        "send diSignOn id=NODE1\n"
                        "recv diSignOnResp resultCode=0\n"
                        "authenticate secret1 one 0\n" +
                        ask + ask +
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
}

// Two directories whose names differ only in case: with CASESENSITIVEAWARE the second
// one is not listed and event 14045 reaches the server's activity log; the listing
// still ends as complete.
TEST_F(Formats, ACaseTwinDirectoryIsLeftOutWithAnEventToTheServer) {
  const std::string src = tmp_->file("twins");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/Dup' '" + src + "/dup'").c_str()));
  GuiRun r = inst_->Gui("launch\nconnect\n" + FormatSignOn() +
                        "send diBeginTxn\n"
                        "send diGetDirEntries fs=/ hl=" + src + " ll=/* isFullyWildcarded=1\n"
                        "recv diDirEntryResp\n"
                        "recv diEndTxn vote=2 reason=0 errorCode=0\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  // The server keeps its inventory locked while it runs.
  srv_->stop();
  const std::string events = EventNumbers();
  EXPECT_EQ(events, "14045\n") << Explain(r) << srv_->log();
  // The suite's later cases sign on to it.
  EXPECT_TRUE(srv_->StartAgain(kServerConfig)) << srv_->log();
}

// The snapshot-writer, component, managed-capacity and removable-drive queries: the
// platform has none of them, so each ends with an empty listing and the connection
// goes on.
TEST_F(Formats, HostQueriesOfFacilitiesThisPlatformLacksEndEmpty) {
  std::string steps;
  for (const char* q : {"diVSSQry type=1", "diVSSQry type=2", "diVSSQryComponents type=1",
                        "diVSSQryManagedCapacity type=1", "diCRemovableDrQry"})
    steps += std::string("send diBeginTxn\nsend ") + q + "\nrecv diEndTxn vote=1 reason=0\n";
  GuiRun r = inst_->Gui("launch\nconnect\n" + FormatSignOn() + steps +
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
}

}  // namespace
}  // namespace agenttest
