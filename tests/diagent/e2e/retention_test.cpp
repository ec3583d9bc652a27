// Retention events asked for by the GUI (restore kind 31): the request's event type is
// the signal the server gets, and a refused event leaves the connection's session
// outside any transaction, so the next request on it is served.
#include <cstdlib>
#include <string>

#include "agent_proc.h"

namespace agenttest {
namespace {

class Retention : public AgentSuite<Retention> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-retention", "add_funcbits 30\n"); }
};

std::string RetentionSignOn() {
  return "launch\n"
         "connect\n"
         "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n"
         "send diBeginRestore\n"
         "recv diBeginRestoreResp verbVersion=1\n";
}

// An archived file held by the GUI cannot be deleted; released, it can.  An event type
// the server has no signal for is refused with 109, and the hold after it on the same
// connection still goes through.
TEST_F(Retention, AHoldAndAReleaseFromTheGuiReachTheServer) {
  const std::string src = tmp_->file("held");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo kept >'" + src + "/f' && echo other >'" + src + "/g'").c_str()));
  Result a = inst_->Run({"archive", src + "/*"});
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  auto event = [&](int type) {
    return "send diBeginTxn\nsend diRestore restoreType=31 eventType=" + std::to_string(type) + " hl=" + src +
           " ll=/f fsID=${fsid} finished=1\n";
  };
  GuiRun r = inst_->Gui(RetentionSignOn() + KeepFsId(src) +
                        event(7) + "recv-until diEndTxn vote=2 reason=109\n" +
                        event(2) + "recv-until diEndTxn vote=1 reason=0\n"
                        "send diPing\nrecv diPing\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  Result held = inst_->Run({"delete", "archive", src + "/f", "-noprompt"});
  EXPECT_EQ(held.code, 12) << "a held copy is not deleted\n" << held.out << held.err;
  // The other file of the folder was not named, and is not held.
  Result other = inst_->Run({"delete", "archive", src + "/g", "-noprompt"});
  EXPECT_EQ(other.code, 0) << other.out << other.err;

  r = inst_->Gui(RetentionSignOn() + KeepFsId(src) + event(3) + "recv-until diEndTxn vote=1 reason=0\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  Result released = inst_->Run({"delete", "archive", src + "/f", "-noprompt"});
  EXPECT_EQ(released.code, 0) << released.out << released.err;
}

}  // namespace
}  // namespace agenttest
