// Volume images listed through the agent with the image plug-in in the install folder
// (its test store answers the queries): every image of the node's file spaces, as zorc's
// QUERY IMAGE lists them.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "agent_proc.h"

namespace agenttest {
namespace {

std::string MountPointOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  std::string p = std::filesystem::canonical(path).string();
  while (p != "/") {
    const std::string up = std::filesystem::path(p).parent_path().string();
    struct stat ust {};
    if (stat(up.c_str(), &ust) != 0 || ust.st_dev != st.st_dev) break;
    p = up;
  }
  return p;
}

class Images : public AgentSuite<Images> {
 protected:
  static void SetUpTestSuite() {
    if (!*ZOR_IMAGE_PLUGIN || geteuid() != 0) return;
    StartSuite("agent-image", "funcbits = 6 10 15 16 18 19 21 23 26 29\n");
    const std::string plugins = inst_->dir() + "/plugins";
    std::filesystem::create_directories(plugins);
    chmod(plugins.c_str(), 0755);
    std::filesystem::copy_file(ZOR_IMAGE_PLUGIN, plugins + "/libPiImage",
                               std::filesystem::copy_options::overwrite_existing);
    chmod((plugins + "/libPiImage").c_str(), 0755);
  }
  void SetUp() override {
    if (!*ZOR_IMAGE_PLUGIN) GTEST_SKIP() << "the image plug-in is not built in this tree";
    if (geteuid() != 0) GTEST_SKIP() << "image operations need the superuser";
  }
};

TEST_F(Images, TheImagesOfTheNodesFileSpacesAreListedAsZorcListsThem) {
  const std::string tree = tmp_->file("itree"), store = tmp_->file("store");
  ASSERT_EQ(0, system(("mkdir -p '" + tree + "' '" + store + "' && chmod 700 '" + store + "' && echo a >'" + tree +
                       "/a'").c_str()));
  Result b = inst_->Run({"incremental", tree + "/"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string fs = MountPointOf(tree);
  int id = 0;
  for (const char* state : {"2", "1"}) {
    ++id;
    std::ofstream(store + "/img." + std::to_string(id)) << "image bytes";
    std::ofstream(store + "/index", std::ios::app) << id << " " << state << " 11 2026 3 " << id << " 10 0 0 " << fs << "\n";
  }
  const std::vector<std::string> env = {"ZOR_TEST_IMAGE_STORE=" + store};
  GuiRun r = inst_->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                        "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                        "send diBeginTxn\nsend diBackQry node=NODE1 objType=6 objState=255\n"
                        "recv-until diEndTxn vote=2 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n",
                        env);
  ASSERT_EQ(r.code, 0) << Explain(r);
  size_t n = 0;
  for (size_t at = 0; (at = r.log.find("< diBackQryResp", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 2u) << r.log;
  // A group leader is told by the plug-in's response value (the store's: ten times the id).
  EXPECT_NE(r.log.find("isGroupLeader=10 "), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("isGroupLeader=20 "), std::string::npos) << r.log;
  Result z = inst_->Run({"query", "image", fs, "-inactive"}, "", env);
  ASSERT_EQ(z.code, 0) << z.out << z.err;
  EXPECT_NE(z.out.find("  A  " + fs), std::string::npos) << z.out;
  EXPECT_NE(z.out.find("  I  " + fs), std::string::npos) << z.out;
}

// The preferences document lists the raw volumes the image plug-in answers for the
// host, asked on the GUI's server session.
TEST_F(Images, ThePreferencesListTheRawVolumesOfTheImagePlugin) {
  const std::string store = tmp_->file("rawstore"), out = tmp_->file("prefs.xml");
  ASSERT_EQ(0, system(("mkdir -p '" + store + "' && chmod 700 '" + store + "'").c_str()));
  std::ofstream(store + "/index") << "1 1 11 2026 3 1 10 0 0 /dev/rawvol1\n"
                                  << "2 1 11 2026 3 2 10 0 0 /dev/rawvol2\n";
  const std::vector<std::string> env = {"ZOR_TEST_IMAGE_STORE=" + store};
  GuiRun r = inst_->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                        "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                        "get-prefs " + out + "\n"
                        "send diShutdownAgent\nwait-exit 0\n",
                        env);
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string doc = testReadFile(out);
  const size_t at = doc.find("<RawVolumeList");
  ASSERT_NE(at, std::string::npos) << doc.substr(0, 400);
  const std::string list = doc.substr(at, doc.find("</RawVolumeList>", at) - at);
  // The entries travel in base64: "/dev/rawvol1" and "/dev/rawvol2", in the plug-in's order.
  EXPECT_NE(list.find(">L2Rldi9yYXd2b2wx</ListEntry>\n            <ListEntry encoding=\"base64\">L2Rldi9yYXd2b2wy<"),
            std::string::npos)
      << list;
  // The query was ended and the plug-in session closed.
  const std::string calls = testReadFile(store + "/calls.log");
  EXPECT_NE(calls.find("piImgEndQuery"), std::string::npos) << calls;
  EXPECT_NE(calls.find("piImgClose"), std::string::npos) << calls;
}

// The image of a group is restored by the group's names: the request's virtual file space
// and path reach the plug-in's query.
TEST_F(Images, AGroupsImageIsLookedUpByTheRequestsVirtualNames) {
  const std::string store = tmp_->file("gstore"), volume = tmp_->file("gvol"), target = tmp_->file("gtarget");
  ASSERT_EQ(0, system(("mkdir -p '" + store + "' && chmod 700 '" + store + "'").c_str()));
  std::ofstream(volume) << "volume bytes";
  std::ofstream(target) << "";
  std::ofstream(store + "/img.1") << "image bytes";
  std::ofstream(store + "/index") << "1 1 11 2026 3 1 10 0 0 " << volume << "\n";
  const std::vector<std::string> env = {"ZOR_TEST_IMAGE_STORE=" + store};
  GuiRun r = inst_->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                        "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                        "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                        "send diBeginTxn\nsend diRestore restoreType=7 fsName=" + volume + " destination=" + target +
                        " virtualFS=/GRP1 virtualHL=/part2 objState=1 finished=1\n"
                        "recv-until diEndTxn\n"
                        "send diShutdownAgent\nwait-exit 0\n",
                        env);
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string calls = testReadFile(store + "/calls.log");
  EXPECT_NE(calls.find("piImgBeginQuery version=3 fs=" + volume + " state=1 owner="), std::string::npos) << calls;
  EXPECT_NE(calls.find(" group=/GRP1 path=/part2"), std::string::npos) << calls;
}

// An image restore of a version the GUI picked restores that version, by its object id,
// whatever other images the volume has.
// An image restore of a version the GUI picked hands the plug-in that version's object
// id and group-leader flag, whatever other images the volume has.
TEST_F(Images, TheImageTheGuiPickedIsTheOneRestored) {
  const std::string store = tmp_->file("pstore"), volume = tmp_->file("pvol");
  // A mounted file system takes the image (which the plug-in of the tests cannot write).
  const std::string target = MountPointOf(tmp_->path());
  ASSERT_EQ(0, system(("mkdir -p '" + store + "' && chmod 700 '" + store + "'").c_str()));
  std::ofstream(volume) << "volume bytes";
  const std::vector<std::string> env = {"ZOR_TEST_IMAGE_STORE=" + store};
  const std::string signOn = "launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                             "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n";
  // A backup of the volume gives the server its file space; the store then holds three.
  GuiRun b = inst_->Gui(signOn +
                        "send diBeginBackup\nrecv diBeginBackupResp verbVersion=1\n"
                        "send diBeginTxn\nsend diBackup backupType=3 fs=" + volume + " finished=1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n",
                        env);
  ASSERT_EQ(b.code, 0) << Explain(b);
  std::ofstream(store + "/img.1") << "oldest image";
  std::ofstream(store + "/img.2") << "middle image";
  std::ofstream(store + "/img.3") << "newest image";
  std::ofstream(store + "/index", std::ios::trunc) << "1 2 12 2026 1 1 10 0 0 " << volume << "\n"
                                                   << "2 2 12 2026 2 1 10 0 0 " << volume << "\n"
                                                   << "3 1 12 2026 3 1 10 0 0 " << volume << "\n";
  GuiRun r = inst_->Gui(signOn +
                        "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                        "send diBeginTxn\nsend diRestore restoreType=7 fsName=" + volume + " destination=" + target +
                        " versId=2 objState=2 insDate=07ea02010a0000 imageSize=12 bIsGroupLeader=1 finished=1\n"
                        "recv-until diEndTxn\n"
                        "send diShutdownAgent\nwait-exit 0\n",
                        env);
  const std::string calls = testReadFile(store + "/calls.log");
  ASSERT_EQ(r.code, 0) << Explain(r) << calls;
  EXPECT_NE(calls.find("piImgGet version=4 src=" + volume), std::string::npos) << calls;
  EXPECT_NE(calls.find(" id=2 resp=1 "), std::string::npos) << calls;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// The client table's raw volumes come from the image plug-in, each with its file-system
// information; a volume that cannot be looked at ends the listing with that code.
TEST_F(Images, TheClientTableListsTheRawVolumesOfTheImagePlugin) {
  const std::string store = tmp_->file("rawtable");
  ASSERT_EQ(0, system(("mkdir -p '" + store + "' && chmod 700 '" + store + "'").c_str()));
  const std::string vol = MountPointOf(store);
  ASSERT_FALSE(vol.empty());
  std::ofstream(store + "/index") << "1 1 11 2026 3 1 10 0 0 " << vol << "\n";
  const std::vector<std::string> env = {"ZOR_TEST_IMAGE_STORE=" + store};
  const std::string signOn = "launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                             "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n";
  GuiRun r = inst_->Gui(signOn +
                            "send diBeginTxn\nsend diGetCorrTable tableType=1 fsQueryType=8 fsName=* node=NODE1\n"
                            "recv diCorrTableEntry fsName=" + vol + " bIsNAS=0 isAvailable=1\n"
                            "recv diEndTxn vote=1 reason=0\n"
                            "send diShutdownAgent\nwait-exit 0\n",
                        env);
  ASSERT_EQ(r.code, 0) << Explain(r);
  std::ofstream(store + "/index", std::ios::app) << "2 1 11 2026 3 2 10 0 0 /dev/no-such-volume-here\n";
  GuiRun f = inst_->Gui(signOn +
                            "send diBeginTxn\nsend diGetCorrTable tableType=1 fsQueryType=8 fsName=* node=NODE1\n"
                            "recv diCorrTableEntry fsName=" + vol + "\n"
                            "recv diEndTxn vote=2\n"
                            "send diShutdownAgent\nwait-exit 0\n",
                        env);
  ASSERT_EQ(f.code, 0) << Explain(f);
  EXPECT_EQ(f.log.find("reason=906"), std::string::npos) << f.log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// The image kinds of a backup query go to the image plug-in as kind 13 does.
TEST_F(Images, EveryImageKindOfABackupQueryListsTheImages) {
  const std::string tree = tmp_->file("ktree"), store = tmp_->file("kstore");
  ASSERT_EQ(0, system(("mkdir -p '" + tree + "' '" + store + "' && chmod 700 '" + store + "' && echo a >'" + tree +
                       "/a'").c_str()));
  Result b = inst_->Run({"incremental", tree + "/"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string fs = MountPointOf(tree);
  std::ofstream(store + "/img.1") << "image bytes";
  std::ofstream(store + "/index") << "1 1 11 2026 3 1 10 0 0 " << fs << "\n";
  const std::vector<std::string> env = {"ZOR_TEST_IMAGE_STORE=" + store};
  for (int kind : {6, 15, 16, 17, 18, 252}) {
    SCOPED_TRACE(kind);
    GuiRun r = inst_->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                          "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                          "send diBeginTxn\nsend diBackQry node=NODE1 objType=" + std::to_string(kind) +
                              " objState=255\n"
                              "recv diBackQryResp\n"
                              "recv-until diEndTxn vote=2 reason=0\n"
                              "send diShutdownAgent\nwait-exit 0\n",
                          env);
    ASSERT_EQ(r.code, 0) << Explain(r);
  }
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// An image backup request's virtual file space and path and the group it joins reach
// the plug-in with the volume's image.
TEST_F(Images, AnImageBackupTakesTheRequestsVirtualNamesAndGroup) {
  const std::string store = tmp_->file("vstore"), volume = tmp_->file("vvol");
  ASSERT_EQ(0, system(("mkdir -p '" + store + "' && chmod 700 '" + store + "'").c_str()));
  std::ofstream(volume) << "volume bytes";
  const std::vector<std::string> env = {"ZOR_TEST_IMAGE_STORE=" + store};
  GuiRun b = inst_->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                        "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                        "send diBeginBackup\nrecv diBeginBackupResp verbVersion=1\n"
                        "send diBeginTxn\nsend diBackup backupType=3 fs=" + volume +
                            " virtualFS=/GRP2 virtualHL=/part3 parentGroupIdHi=1 parentGroupIdLo=7 finished=1\n"
                            "recv-until diEndTxn\n"
                            "send diShutdownAgent\nwait-exit 0\n",
                        env);
  ASSERT_EQ(b.code, 0) << Explain(b);
  const std::string calls = testReadFile(store + "/calls.log");
  EXPECT_NE(calls.find(" group=/GRP2 path=/part3 leader=1-7"), std::string::npos) << calls;
}

}  // namespace
}  // namespace agenttest
