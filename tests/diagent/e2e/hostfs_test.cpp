// The host's file systems through the agent: those of a kind against the mount table,
// and the kind of one.
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "agent_proc.h"

namespace agenttest {
namespace {

class HostFs : public AgentSuite<HostFs> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-hostfs", ""); }
};

// The mount points of the mount table now.
void readMounts(std::set<std::string>& mounts) {
  std::ifstream in("/proc/self/mounts");
  for (std::string dev, dir, rest; in >> dev >> dir && std::getline(in, rest);) mounts.insert(dir);
}

TEST_F(HostFs, FileSystemsOfAKindAreMountedAndOneIsKnownByItsKind) {
  // Other tests mount and unmount file systems of their own meanwhile, below the
  // temporary folder, and one may come and go while the agent lists: the others listed
  // must be in the table before or after the listing.
  const char* tmp = std::getenv("TMPDIR");
  const std::string transient = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
  std::set<std::string> mounts;
  readMounts(mounts);
  GuiRun r = inst_->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                        "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                        "send diBeginTxn\nsend diQueryFS fsType=1\nrecv-until diEndTxn vote=1 reason=0\n"
                        // No removable file system here: an empty listing.
                        "send diBeginTxn\nsend diQueryFS fsType=4\nrecv diEndTxn vote=1 reason=0\n"
                        "send diBeginTxn\nsend diQueryFSInfo fsName=/\nrecv diQueryFSResp fsName=/ typeOfVolume=1\n"
                        "recv diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  readMounts(mounts);
  std::istringstream log(r.log);
  int listed = 0;
  for (std::string l; std::getline(log, l);) {
    if (l.rfind("< diQueryFSResp ", 0) != 0 || l.find("typeOfVolume=1") == std::string::npos) continue;
    const size_t at = l.find(" fsName=\"") + 9;
    const std::string name = l.substr(at, l.find('"', at) - at);
    ++listed;
    if (name.rfind(transient, 0) == 0) continue;
    EXPECT_TRUE(mounts.count(name)) << name << " is not mounted";
  }
  EXPECT_GT(listed, 1) << r.log;
}

}  // namespace
}  // namespace agenttest
