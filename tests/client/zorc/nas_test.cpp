// BACKUP NAS and RESTORE NAS run by the real zorc with the contract NAS plug-in in its
// install folder, for what the real plug-in cannot be made to play (tests/plugin/nas runs
// the rest on it): a plug-in that refuses a restore, the order in which requests of every
// file system are sent, and initialisations that fail.  The plug-in answers queries from
// a control file and hands out remote processes the test defined on the stand-in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/remoteop_util.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

const char kConf[] = "add_funcbits = 22 37\nremote_bytes = 3000\nremote_polls = 1\n";

std::vector<std::string> Starting(const std::string& path, const std::string& prefix) {
  std::vector<std::string> out;
  std::ifstream f(path);
  for (std::string l; std::getline(f, l);)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

class NasCmds : public ::testing::Test {
 protected:
  void SetUp() override { LoadCatalogue(); }
  bool Start(const std::string& config = "") {
    inst_.reset();
    srv_.reset();
    tmp_ = std::make_unique<TestTempDir>("zorcnas");
    srv_ = std::make_unique<Server>(tmp_->file("srv"), std::string(kConf) + config);
    if (srv_->port() <= 0) return false;
    inst_ = std::make_unique<Install>(tmp_->file("inst"));
    inst_->Options(srv_->port(), "   NASNODENAME NODE1\n");
    const std::string plugins = inst_->dir() + "/plugins";
    std::filesystem::create_directory(plugins);
    chmod(plugins.c_str(), 0755);
    std::filesystem::copy_file(ZOR_NAS_PLUGIN, plugins + "/libPiNasContract");
    chmod((plugins + "/libPiNasContract").c_str(), 0755);
    control_ = tmp_->file("nas.control");
    std::ofstream(control_) << "";
    return true;
  }
  void Control(const std::string& text) { std::ofstream(control_, std::ios::app) << text; }
  // A process of NODE1 on the stand-in, handed out by the plug-in's next send or restore.
  void Remote() {
    auto s = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(s, nullptr);
    const std::string token = standintest::DefineRemoteBackup(s->sess.get());
    s->sess->sessClose();
    ASSERT_FALSE(token.empty());
    Control("remote 1 " + token + " 3000\n");
  }
  Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    args.push_back("-testflags=disableconsistentrc,enablescriptinput");
    // The NAS node's sign-on asks for a user id (the node itself) and its password.
    return inst_->Run(args, "\nsecret1\n" + input, {"ZOR_NAS_CONTRACT=" + control_});
  }
  std::vector<std::string> Log(const std::string& prefix) { return Starting(control_ + ".log", prefix); }

  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string control_;
};

TEST_F(NasCmds, ARestoreThePlugInRefusesEndsAsAFailure) {
  ASSERT_TRUE(Start());
  Control("filer /vol1 WAFL 1 100000\nfiler /vol2 WAFL 1 100000\nimage /vol1 1 5 1000 0 new\nfail restore 77\n");
  Result r = Zorc({"restore", "nas", "/vol1", "/vol2"}, "y\n");
  EXPECT_EQ(r.code, 4) << "a restore that did not happen is not a success\n" << r.out << r.err;
  EXPECT_EQ(Log("restore ").size(), 1u) << r.out << r.err;
}

// The sign-on of a NAS command opens the plug-in's session once as a probe: a plug-in
// that refuses it ends the command before any restore is asked of the filer; one that
// accepts it sees that session closed again, and the command opens its own.
TEST_F(NasCmds, TheSignOnProbesThePlugInsSession) {
  ASSERT_TRUE(Start());
  const std::string filer = "filer /vol1 WAFL 1 100000\nfiler /vol2 WAFL 1 100000\nimage /vol1 1 5 1000 0 new\n";
  Control(filer + "fail open 77\n");
  Result refused = Zorc({"restore", "nas", "/vol1", "/vol2"}, "y\n");
  EXPECT_NE(refused.code, 0) << refused.out << refused.err;
  EXPECT_TRUE(Log("restore ").empty()) << refused.out << refused.err;
  std::ofstream(control_) << filer;
  std::filesystem::remove(control_ + ".log");
  Result r = Zorc({"restore", "nas", "/vol1", "/vol2"}, "y\n");
  EXPECT_EQ(Log("restore ").size(), 1u) << r.out << r.err;
  EXPECT_EQ(Log("open ").size(), 2u) << "the probe's session and the command's own";
  EXPECT_EQ(Log("close ").size(), Log("open ").size()) << "every plug-in session closed";
}

// DOMAIN.NAS naming "/all-nas" among other values: every file system of the filer, one
// full-image request each, from the end of the filer's list; each followed to its end
// on the stand-in.
TEST_F(NasCmds, BackupOfAllFileSystemsSendsOnePerFileSystemFromTheEnd) {
  ASSERT_TRUE(Start());
  Control("option DOMAIN.NAS /vol9\noption DOMAIN.NAS /all-nas\n"
          "filer /v0 WAFL 10 100\nfiler /v1 WAFL 11 100\nfiler /v2 EXT 12 100\n");
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Remote());
  Result r = Zorc({"backup", "nas", "-mode=full"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1280)), std::string::npos) << r.out;
  // The requests may be sent by several consumers at once; their plug-in sessions were
  // opened, with rising handles, in the order the walk queued them.
  std::map<int, std::string> byHandle;
  for (const std::string& l : Log("send ")) {
    EXPECT_NE(l.find(" op=13 "), std::string::npos) << l;
    byHandle[std::stoi(l.substr(l.find("handle=") + 7))] = l.substr(l.find(" fs=") + 4, 3);
  }
  std::vector<std::string> fs;
  for (const auto& [handle, name] : byHandle) fs.push_back(name);
  EXPECT_EQ(fs, (std::vector<std::string>{"/v2", "/v1", "/v0"})) << r.out << r.err;
  EXPECT_EQ(Log("close ").size(), Log("open ").size()) << "every plug-in session closed";
}

// File systems that cannot be queued (their NAS objects cannot be made) are reported each
// by name; the command's own result is the wait's, and the program still ends as failed
// by the errors it showed.
TEST_F(NasCmds, BackupOfFileSystemsThatCannotBeQueuedAreReported) {
  ASSERT_TRUE(Start());
  Control("filer /v1 WAFL 1 100\nfiler /v2 WAFL 1 100\nfailinit 2 4004\n");
  Result r = Zorc({"backup", "nas", "/v1", "/v2"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  for (const char* fs : {"/v1", "/v2"})
    EXPECT_NE((r.out + r.err).find(std::string(fs) + ": no plug-in"), std::string::npos) << fs << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1281)), std::string::npos) << "differential without MODE" << r.out;
  EXPECT_EQ(Log("init ").size(), 3u) << "the set-up's probe, then one per file system";
  EXPECT_TRUE(Log("send ").empty());
  Result shown = inst_->Run({"backup", "nas", "/v1", "/v2", "-password=secret1", "-testflags=enablescriptinput"},
                            "\nsecret1\n", {"ZOR_NAS_CONTRACT=" + control_});
  EXPECT_EQ(shown.code, 12) << shown.out << shown.err;
}

// Standard input that is no terminal can answer no question: the NAS node's dialog is
// called and its question shows, but no answer is waited for.  The node's own password
// given with the command is taken; without one the command is refused at once with the
// message that a password is needed.
TEST_F(NasCmds, WithoutATerminalNothingIsAskedAndAMissingPasswordIsRefusedAtOnce) {
  ASSERT_TRUE(Start());
  Control("filer /vol1 WAFL 1 100000\n");
  const std::vector<std::string> env = {"ZOR_NAS_CONTRACT=" + control_};
  const std::string asked = Head(11148);
  // The node's session, then the NAS node's: the query itself finds nothing yet, and
  // an empty list of file spaces is printed as it is, with no nothing-found report.
  Result given = inst_->Run({"query", "filespace", "-class=nas", "-password=secret1"}, "", env);
  EXPECT_EQ(Count(given.out, Head(11109)), 2u) << given.out << given.err;
  EXPECT_EQ(given.out.find(Msg(1302, "", "", "")), std::string::npos) << given.out << given.err;
  EXPECT_NE((given.out + given.err).find(asked), std::string::npos) << given.out << given.err;
  EXPECT_EQ((given.out + given.err).find(Msg(2050)), std::string::npos) << given.out << given.err;
  Result missing = inst_->Run({"query", "filespace", "-class=nas"}, "", env);
  EXPECT_NE(missing.code, 0) << missing.out << missing.err;
  EXPECT_NE((missing.out + missing.err).find(Msg(2050)), std::string::npos) << missing.out << missing.err;
  EXPECT_EQ((missing.out + missing.err).find(asked), std::string::npos) << missing.out << missing.err;
}

}  // namespace
}  // namespace zorctest
