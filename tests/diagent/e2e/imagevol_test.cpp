// Volume images through the agent with the image plug-in in the install folder: an image
// of a loop device backed up by the agent comes back with zorc byte for byte, and one
// backed up by zorc is restored by the agent onto a second device.  A request without a
// volume and without an image domain is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "agent_proc.h"

namespace agenttest {
namespace {

// Runs cmd through the shell and returns its standard output without trailing newlines and spaces.
// The exit status is dropped: a command that prints nothing, or a popen that fails, gives an empty
// string, and that is what Devices() tests for.
std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The installation is shared by the suite, while dev_ belongs to one test, since gtest makes a new
// fixture object for each. A test calls Devices() first; TearDown detaches whatever was attached.
class VolumeImages : public AgentSuite<VolumeImages> {
 protected:
  static void SetUpTestSuite() {
    // SetUp repeats these two conditions, so no test body runs against an installation that was
    // not started here.
    if (!*ZOR_REAL_IMAGE_PLUGIN || geteuid() != 0) return;
    StartSuite("agent-imagevol", "funcbits = 6 10 15 16 18 19 21 23 26 29\n");
    const std::string plugins = inst_->dir() + "/plugins";
    std::filesystem::create_directories(plugins);
    // The mode given at creation is cut by the umask; chmod sets 0755 whatever the umask is.
    chmod(plugins.c_str(), 0755);
    std::filesystem::copy_file(ZOR_REAL_IMAGE_PLUGIN, plugins + "/libPiImage",
                               std::filesystem::copy_options::overwrite_existing);
    chmod((plugins + "/libPiImage").c_str(), 0755);
  }
  void SetUp() override {
    if (!*ZOR_REAL_IMAGE_PLUGIN) GTEST_SKIP() << "the image plug-in is not built in this tree";
    if (geteuid() != 0) GTEST_SKIP() << "image operations need the superuser";
  }
  // Two 32 MiB loop devices, the first with a file system.
  void Devices() {
    // GTEST_SKIP returns from this function only, so a caller must check IsSkipped() before it
    // goes on.
    if (std::system("losetup -f >/dev/null 2>&1") != 0) GTEST_SKIP() << "no loop device can be made here";
    for (int i = 0; i < 2; ++i) {
      const std::string file = tmp_->file("disk" + std::to_string(i));
      // truncate needs an existing file, so an empty one is made first.
      std::ofstream(file).close();
      // 32 << 20 is 33554432 bytes. Both devices get the same size, as cmp would report a
      // difference in length as well.
      ASSERT_EQ(truncate(file.c_str(), 32 << 20), 0);
      dev_[i] = Capture("losetup --find --show " + file);
      if (dev_[i].empty()) GTEST_SKIP() << "losetup could not attach " << file;
    }
    // Inode tables and journal are written in full now, not left for the kernel to initialise
    // after a mount. The second device gets no file system and so starts out different from the
    // first.
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + dev_[0] +
                           " >/dev/null 2>&1").c_str()),
              0);
  }
  void TearDown() override {
    // Runs after a skip or a failed assertion too, so a first device is detached even when the
    // second could not be attached.
    for (const std::string& d : dev_)
      if (!d.empty()) std::system(("losetup -d " + d + " >/dev/null 2>&1").c_str());
  }
  static std::string SignOn() {
    return "launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\nrecv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args);
  }
  // True only when cmp exits with 0; a device that cannot be read counts as different.
  bool Same() const { return std::system(("cmp -s " + dev_[0] + " " + dev_[1]).c_str()) == 0; }
  std::string dev_[2];
};

TEST_F(VolumeImages, AnImageBackedUpByTheAgentComesBackWithZorc) {
  ASSERT_NO_FATAL_FAILURE(Devices());
  // A skip is not a fatal failure, so the assertion above lets it pass.
  if (IsSkipped()) return;
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginBackup\nrecv diBeginBackupResp verbVersion=1\n"
                        "send diBeginTxn\nsend diBackup backupType=3 fs=" + dev_[0] + " finished=1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(FailedBackupResponses(r.log), 0u) << r.log;
  Result q = Zorc({"query", "image", dev_[0]});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find(dev_[0]), std::string::npos) << q.out;
  Result z = Zorc({"restore", "image", dev_[0], dev_[1], "-noprompt"});
  EXPECT_EQ(z.code, 0) << z.out << z.err;
  EXPECT_TRUE(Same()) << z.out;
}

TEST_F(VolumeImages, AnImageBackedUpByZorcIsRestoredByTheAgentOntoAnotherDevice) {
  ASSERT_NO_FATAL_FAILURE(Devices());
  if (IsSkipped()) return;
  Result b = Zorc({"backup", "image", dev_[0]});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  // The devices must differ before the restore, or the final comparison would prove nothing.
  ASSERT_FALSE(Same());
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                        "send diBeginTxn\nsend diRestore restoreType=7 fsName=" + dev_[0] + " destination=" +
                        dev_[1] + " objState=1 finished=1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_TRUE(Same()) << r.log;
}

// Without a volume the image domain is walked; with none the request ends with 3003 and
// the connection goes on.
TEST_F(VolumeImages, ARequestWithoutAVolumeOrAnImageDomainIsRefused) {
  // Devices() is not called, as the request names no volume; dev_ stays empty and TearDown has
  // nothing to detach.
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginBackup\nrecv diBeginBackupResp verbVersion=1\n"
                        "send diBeginTxn\nsend diBackup backupType=3 finished=1\n"
                        "recv diEndTxn vote=2 reason=3003\n"
                        "send diPing\nrecv diPing\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
}

}  // namespace
}  // namespace agenttest
