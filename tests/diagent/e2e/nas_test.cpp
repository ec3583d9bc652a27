// The sign-on through the API for a NAS file server, with the contract NAS plug-in in
// the install folder: the administrator's sign-on and both authentication rounds go
// through the plug-in, an expired password is answered once, a verifier update ends the
// API sign-on, and a NAS file space the plug-in does not list is not deleted.
#include <sys/stat.h>

#include <fstream>

#include "agent_proc.h"

namespace agenttest {
namespace {

class Nas : public AgentSuite<Nas> {
 protected:
  static void SetUpTestSuite() {
    if (!*ZOR_NAS_PLUGIN) return;
    StartSuite("agent-nas", "add_funcbits = 22 37\n");
    inst_->AgentOptions(srv_->port(), "   NASNODENAME NODE1\n   REVOKEREMOTEACCESS NONE\n");
    const std::string plugins = inst_->dir() + "/plugins";
    std::filesystem::create_directories(plugins);
    chmod(plugins.c_str(), 0755);
    std::filesystem::copy_file(ZOR_NAS_PLUGIN, plugins + "/libPiNasContract",
                               std::filesystem::copy_options::overwrite_existing);
    chmod((plugins + "/libPiNasContract").c_str(), 0755);
  }
  void SetUp() override {
    if (!*ZOR_NAS_PLUGIN) GTEST_SKIP() << "the contract NAS plug-in is not built in this tree";
    control_ = tmp_->file("nas.control");
    std::ofstream(control_) << "";
    // The plug-in's own counts beside its control file start afresh for each case.
    for (const char* kept : {".log", ".used", ".inits"}) std::filesystem::remove(control_ + kept);
  }
  void Control(const std::string& text) { std::ofstream(control_, std::ios::app) << text; }
  std::string Log() const { return testReadFile(control_ + ".log"); }
  GuiRun Run(const std::string& steps) { return inst_->Gui(steps, {"ZOR_NAS_CONTRACT=" + control_}); }
  static std::string SignOn() {
    return "launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\nrecv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
  // The agent's sign-on, then the administrator's through the API for the filer.
  static std::string NasSignOn() {
    return SignOn() +
           "send diSignOnThruApi pluginType=1 nodeName=FILER1\nrecv diSignOnThruApiResp\n"
           "send diSignOn id=ADM1\nrecv diSignOnResp resultCode=0\n"
           "send diSignOnAuthEx authMsgNode=01\nrecv diSignOnAuthEx\nsend diSignOnAuthEx authMsgNode=02\n"
           "recv diAuthResultEx\n";
  }
  std::string control_;
};

// The administrator's sign-on through the API needs REVOKEREMOTEACCESS set (not 0) and
// an authority of at least 2; otherwise it is refused with 71.
TEST_F(Nas, AnApiSignOnWithoutTheAuthorityOrTheOptionIsRefused) {
  struct Row {
    const char* what;
    const char* control;
    const char* options;
  } rows[] = {
      {"authority 1", "signon 1 77\nresults 0 0\n", "   NASNODENAME NODE1\n   REVOKEREMOTEACCESS NONE\n"},
      {"REVOKEREMOTEACCESS not given", "signon 2 77\nresults 0 0\n", "   NASNODENAME NODE1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Control(row.control);
    inst_->AgentOptions(srv_->port(), row.options);
    GuiRun r = Run(SignOn() +
                   "send diSignOnThruApi pluginType=1 nodeName=FILER1\nrecv diSignOnThruApiResp\n"
                   "send diSignOn id=ADM1\nrecv diSignOnResp resultCode=71\nexpect-close\n"
                   "connect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\nrecv diSignOnResp resultCode=0\n"
                   "authenticate secret1 one 0\nsend diShutdownAgent\nwait-exit 0\n");
    inst_->AgentOptions(srv_->port(), "   NASNODENAME NODE1\n   REVOKEREMOTEACCESS NONE\n");
    EXPECT_EQ(r.code, 0) << Explain(r);
  }
}

TEST_F(Nas, AdministratorSignOnAndBothRoundsGoThroughThePlugin) {
  Control("signon 2 77\nresults 0 0\n");
  GuiRun r = Run(SignOn() +
                 "send diSignOnThruApi pluginType=1 nodeName=FILER1\nrecv diSignOnThruApiResp\n"
                 "send diSignOn id=ADM1\nrecv diSignOnResp resultCode=0\n"
                 // The extended exchange: the server has function 22 and a node session.
                 "send diSignOnAuthEx authMsgNode=0102030405060708 authMsgUserid=2122\n"
                 "recv diSignOnAuthEx authMsgNode=a0a1a2a3 authMsgUserid=b0b1b2b3\n"
                 "send diSignOnAuthEx authMsgNode=1112131415161718 authMsgUserid=3132\n"
                 "recv diAuthResultEx resultCodeNode=0 resultCodeUserid=0\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = Log();
  EXPECT_NE(log.find("signon "), std::string::npos) << log;
  EXPECT_NE(log.find("user=ADM1"), std::string::npos) << log;
  EXPECT_NE(log.find("authex handle=77 d1=0102030405060708"), std::string::npos) << log;
  EXPECT_NE(log.find("authresult handle=77 d1=1112131415161718"), std::string::npos) << log;
}

TEST_F(Nas, AnExpiredPasswordIsAnsweredOnceAndTheVerifierUpdateEndsTheSignOn) {
  Control("signon 2 78\nfail signon 52\nresults 0 0\n");
  GuiRun r = Run(SignOn() +
                 "send diSignOnThruApi pluginType=1 nodeName=FILER1\nrecv diSignOnThruApiResp\n"
                 "send diSignOn id=ADM1\nrecv diSignOnResp resultCode=52\n"
                 "expect-nothing 2\n"
                 // The authentication follows; the password change after it.
                 "send diSignOnAuthEx authMsgNode=01\nrecv diSignOnAuthEx\nsend diSignOnAuthEx authMsgNode=02\n"
                 "recv diAuthResultEx\n"
                 "send diVerUpd oldVerifier=0a0b newVerifier=0c0d\nrecv diVerUpdResp resultCode=0\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = Log();
  EXPECT_NE(log.find("verifier handle=78 v1=0a0b v2=0c0d"), std::string::npos) << log;
  // Exactly one sign-on answer.
  size_t n = 0;
  for (size_t at = 0; (at = r.log.find("< diSignOnResp", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 2u) << "one for the node, one for the API sign-on\n" << r.log;
}

TEST_F(Nas, AFileSpaceThePluginDoesNotListAnswersTwoAndNothingIsDeleted) {
  Control("signon 2 79\nresults 0 0\nspace /vol1 WAFL 1 100000\n");
  GuiRun r = Run(NasSignOn() +
                 "send diFSDelete fsID=4242 bIsNAS=1\nrecv diResponse resp=2\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(Log().find("delete handle"), std::string::npos) << Log();
}

// A preview ends the sign-on through the API: a NAS listing after it has no NAS object.
TEST_F(Nas, APreviewEndsTheSignOnThroughTheApi) {
  Control("signon 2 84\nresults 0 0\nimage /vol1 1 5 1000 0 new\n");
  const std::string src = tmp_->file("preview-src");
  std::filesystem::create_directories(src);
  std::ofstream(src + "/a.txt") << "a";
  GuiRun r = Run(NasSignOn() +
                 "send diPreview backupType=2 " + GuiNamesOf(src) + " ll=/* wildcarded=1 fullyWildcarded=1 isFirst=1 "
                 "finished=1 prevFileName=napreview.txt\n"
                 "recv diResponse resp=0\n"
                 "send diBeginTxn\nsend diBackQry node=FILER1 fs=/vol1 objType=13 bIsNAS=1 objState=255\n"
                 "recv diEndTxn vote=2 reason=906\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
}

// A backup request ends the sign-on through the API too: a NAS listing after it has no
// NAS object.
TEST_F(Nas, ABackupRequestEndsTheSignOnThroughTheApi) {
  Control("signon 2 84\nresults 0 0\nimage /vol1 1 5 1000 0 new\n");
  const std::string src = tmp_->file("backup-src");
  std::filesystem::create_directories(src);
  std::ofstream(src + "/a.txt") << "a";
  GuiRun r = Run(NasSignOn() +
                 "send diBeginTxn\nsend diBackup backupType=2 " + GuiNamesOf(src) + " ll=/a.txt finished=1\n"
                 "recv-until diEndTxn vote=1 reason=0\n"
                 "send diBeginTxn\nsend diBackQry node=FILER1 fs=/vol1 objType=13 bIsNAS=1 objState=255\n"
                 "recv diEndTxn vote=2 reason=906\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
}

// The NAS file space to delete is the one whose id the plug-in's list gives for it.
TEST_F(Nas, TheNasFileSpaceOfTheGivenIdIsDeleted) {
  Control("signon 2 83\nresults 0 0\nspace /vol1 WAFL 1 100000 41\nspace /vol2 WAFL 1 100000 42\n");
  GuiRun r = Run(NasSignOn() +
                 "send diFSDelete fsID=42 bIsNAS=1\nrecv diResponse resp=0\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = Log();
  EXPECT_NE(log.find("delete handle=83 fs=/vol2 type=11"), std::string::npos) << log;
  EXPECT_EQ(log.find("fs=/vol1 type=11"), std::string::npos) << log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

TEST_F(Nas, NasBackupsAreListedThroughThePluginAndUseUpTheApiSignOn) {
  Control("signon 2 80\nresults 0 0\nimage /vol1 1 5 1000 0 new\nimage /vol1 2 4 900 0 old\n");
  GuiRun r = Run(NasSignOn() +
                 "send diBeginTxn\nsend diBackQry node=FILER1 fs=/vol1 objType=13 bIsNAS=1 objState=255\n"
                 "recv-until diEndTxn vote=2 reason=0\n"
                 // The listing used up the sign-on through the API: a second one has no NAS object.
                 "send diBeginTxn\nsend diBackQry node=FILER1 fs=/vol1 objType=13 bIsNAS=1 objState=255\n"
                 "recv diEndTxn vote=2 reason=906\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  size_t n = 0;
  for (size_t at = 0; (at = r.log.find("< diBackQryResp", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 2u) << r.log;
  EXPECT_NE(r.log.find("fs=\"/vol1\""), std::string::npos) << r.log;
  // The NAS object is closed before it goes.
  EXPECT_NE(Log().find("close handle=80"), std::string::npos) << Log();
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// Each listed NAS backup carries the fields of its own answer: its file-space id, object
// type, copy group, both dates, the image it builds on and that image's information.
TEST_F(Nas, AListedNasBackupCarriesTheFieldsOfItsAnswer) {
  Control("signon 2 82\nresults 0 0\n"
          "image /vol1 1 5 1000 0 new 41 13 3 4294967300 20260304050607 20270102030405 base\n");
  GuiRun r = Run(NasSignOn() +
                 "send diBeginTxn\nsend diBackQry node=FILER1 fs=/vol1 objType=13 bIsNAS=1 objState=255\n"
                 "recv diBackQryResp fsID=41 type=13 copyGroup=3 mgmtClass=0 versId=5 objState=1 "
                 "insDate=07ea0304050607 backupDate=07ea0304050607 expDate=07eb0102030405 fileSize=1000 inexstat=3 "
                 "createDate=00000000000000 lastAccessDate=00000000000000 lastModifiedDate=00000000000000 "
                 "groupType=0 groupObjId=4294967300 baseObjInfo=62617365 isGroupLeader=0 fsType=0 "
                 "hl=\"/NAS\" ll=\"/IMAGE\"\n"
                 "recv diEndTxn vote=2 reason=0\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
}

TEST_F(Nas, ATableOfContentsLoadsThroughTheNasObjectUntilTheEndAction) {
  Control("signon 2 81\nresults 0 0\ntoc 2\n");
  GuiRun r = Run(NasSignOn() +
                 "send diLoadToc action=1 tocSetToken=5\nrecv diLoadTocResp tocSetToken=5 status=1\n"
                 // The next request of the same load goes to the NAS object as well.
                 "send diLoadToc action=2 tocSetToken=5\nrecv diLoadTocResp tocSetToken=5 status=2 percentComplete=100\n"
                 // The end: nothing is sent back.
                 "send diLoadToc action=4 tocSetToken=5\nexpect-nothing 2\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = Log();
  EXPECT_NE(log.find("loadtoc handle=81 action=1 token=5"), std::string::npos) << log;
  EXPECT_NE(log.find("loadtoc handle=81 action=2 token=5"), std::string::npos) << log;
  EXPECT_EQ(log.find("action=4"), std::string::npos) << log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// A NAS backup request goes to the plug-in through the NAS object of the sign-on through
// the API, which the backup uses up: a second request has no object and is refused.
TEST_F(Nas, ANasBackupGoesThroughThePluginAndUsesUpTheApiSignOn) {
  Control("signon 2 82\nresults 0 0\nfiler /vol1 WAFL 10 1000\n");
  GuiRun r = Run(NasSignOn() +
                 "send diBeginBackup\nrecv diBeginBackupResp verbVersion=1\n"
                 "send diBeginTxn\nsend diBackup backupType=24 fs=/vol1 finished=1\n"
                 "recv-until diEndTxn\n"
                 "send diBeginTxn\nsend diBackup backupType=24 fs=/vol1 finished=1\n"
                 "recv-until diEndTxn vote=2 reason=906\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = Log();
  EXPECT_NE(log.find("send handle=82 fs=/vol1"), std::string::npos) << log << r.log;
  size_t n = 0;
  for (size_t at = 0; (at = log.find("send handle=", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 1u) << log;
  // The plug-in had no process to start: the backup is not reported done.
  const size_t end = r.log.find("< diEndTxn");
  ASSERT_NE(end, std::string::npos) << r.log;
  const std::string first = r.log.substr(end, r.log.find('\n', end) - end);
  EXPECT_NE(first.find(" reason=131 "), std::string::npos) << first;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// A NAS image restore names the image by its object id: it goes to the plug-in through
// the NAS object of the sign-on through the API, into the destination file system.
TEST_F(Nas, ANasImageRestoreGoesThroughThePluginIntoTheDestination) {
  Control("signon 2 83\nresults 0 0\nfiler /vol2 WAFL 10 100000\n");
  GuiRun r = Run(NasSignOn() +
                 "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                 "send diBeginTxn\nsend diRestore restoreType=20 fsName=/vol1 destination=/vol2 versId=77 "
                 "objState=1 finished=1\n"
                 "recv-until diEndTxn\n"
                 // The object went with the restore.
                 "send diBeginTxn\nsend diRestore restoreType=20 fsName=/vol1 versId=77 objState=1 finished=1\n"
                 "recv-until diEndTxn vote=2 reason=906\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = Log();
  EXPECT_NE(log.find("restore handle=83 src=/vol1 dst=/vol2"), std::string::npos) << log << r.log;
  EXPECT_NE(log.find(" objid=77 "), std::string::npos) << log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

std::string NasApiSignedOn() {
  return "send diSignOnThruApi pluginType=1 nodeName=FILER1\nrecv diSignOnThruApiResp\n"
         "send diSignOn id=ADM1\nrecv diSignOnResp resultCode=0\n"
         "send diSignOnAuthEx authMsgNode=01\nrecv diSignOnAuthEx\nsend diSignOnAuthEx authMsgNode=02\n"
         "recv diAuthResultEx\n";
}

size_t NasCountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

// A file of a NAS image: the plug-in gets the file's entry (file-space id, kind, names,
// object id, state, table of contents) with the destination file system.
TEST_F(Nas, ANasFileRestoreHandsThePluginTheFileEntryAndTheDestination) {
  Control("signon 2 84\nresults 0 0\nfiler /vol2 WAFL 10 100000\nremote 5 tok5 1000\n");
  GuiRun r = Run(SignOn() + NasApiSignedOn() +
                 "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                 "send diBeginTxn\nsend diRestore restoreType=22 fsName=/vol1 hl=/docs ll=/a.txt destination=/vol2 "
                 "fsID=7 zorObjectType=1 versId=4294967384 objState=1 tocSetToken=9 finished=1\n"
                 "recv-until diEndTxn vote=1 reason=0\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = Log();
  EXPECT_NE(log.find("restore handle=84 src=/vol1 dst=/vol2"), std::string::npos) << log << r.log;
  EXPECT_NE(log.find("file fsid=7 kind=1 hl=/docs ll=/a.txt objid=1-88 state=1 toc=9"), std::string::npos) << log;
  EXPECT_EQ(NasCountOf(log, "file fsid="), 1u) << log;
}

// Three requests of one file restore reach the plug-in once, with the last, as one list
// in the order of the requests; a directory is kind 2, any other object kind 0.
TEST_F(Nas, TheRequestsOfANasFileRestoreGoToThePluginAsOneList) {
  Control("signon 2 85\nresults 0 0\nfiler /vol1 WAFL 10 100000\nremote 6 tok6 1000\n");
  GuiRun r = Run(SignOn() + NasApiSignedOn() +
                 "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                 "send diBeginTxn\n"
                 "send diRestore restoreType=22 fsName=/vol1 hl=/d ll=/one fsID=3 zorObjectType=1 versId=11 "
                 "objState=1 tocSetToken=4 finished=0\n"
                 "send diRestore restoreType=22 fsName=/vol1 hl=/d ll=/sub fsID=3 zorObjectType=2 versId=12 "
                 "objState=2 tocSetToken=4 finished=0\n"
                 "send diRestore restoreType=22 fsName=/vol1 hl=/e ll=/three fsID=3 zorObjectType=4 versId=13 "
                 "objState=1 tocSetToken=4 finished=1\n"
                 "recv-until diEndTxn vote=1 reason=0\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = Log();
  EXPECT_EQ(NasCountOf(log, "restore handle="), 1u) << log;
  // No destination: the source's own file system.
  EXPECT_NE(log.find("restore handle=85 src=/vol1 dst=/vol1"), std::string::npos) << log;
  const size_t a = log.find("file fsid=3 kind=1 hl=/d ll=/one objid=0-11 state=1 toc=4");
  const size_t b = log.find("file fsid=3 kind=2 hl=/d ll=/sub objid=0-12 state=2 toc=4");
  const size_t c = log.find("file fsid=3 kind=0 hl=/e ll=/three objid=0-13 state=1 toc=4");
  ASSERT_NE(a, std::string::npos) << log;
  ASSERT_NE(b, std::string::npos) << log;
  ASSERT_NE(c, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

// A file restore without a file space answers 163, and the NAS object stays with the
// connection for the next restore.
TEST_F(Nas, ANasFileRestoreWithoutAFileSpaceAnswers163) {
  Control("signon 2 86\nresults 0 0\nfiler /vol1 WAFL 10 100000\nremote 7 tok7 1000\n");
  GuiRun r = Run(SignOn() + NasApiSignedOn() +
                 "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                 "send diBeginTxn\nsend diRestore restoreType=22 hl=/d ll=/f fsID=3 zorObjectType=1 versId=11 "
                 "objState=1 finished=1\n"
                 "recv-until diEndTxn vote=2 reason=163\n"
                 "send diBeginTxn\nsend diRestore restoreType=22 fsName=/vol1 hl=/d ll=/f fsID=3 zorObjectType=1 "
                 "versId=11 objState=1 finished=1\n"
                 "recv-until diEndTxn vote=1 reason=0\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string log = Log();
  EXPECT_EQ(NasCountOf(log, "restore handle="), 1u) << log;
  EXPECT_NE(log.find("file fsid=3 kind=1 hl=/d ll=/f objid=0-11"), std::string::npos) << log;
}

// The image's size goes with the request: a destination file system smaller than it is
// refused before the plug-in is asked to restore.
TEST_F(Nas, ANasImageLargerThanTheDestinationIsNotRestored) {
  Control("signon 2 88\nresults 0 0\nfiler /vol2 WAFL 10 5000\nremote 9 tok9 1000\n");
  GuiRun r = Run(SignOn() + NasApiSignedOn() +
                 "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                 "send diBeginTxn\nsend diRestore restoreType=20 fsName=/vol1 destination=/vol2 versId=77 "
                 "imageSize=6000 objState=1 finished=1\n"
                 "recv-until diEndTxn\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(Log().find("restore handle="), std::string::npos) << Log();
  const size_t end = r.log.find("< diEndTxn");
  ASSERT_NE(end, std::string::npos) << r.log;
  const std::string answer = r.log.substr(end, r.log.find('\n', end) - end);
  EXPECT_NE(answer.find(" vote=2 reason=4184 "), std::string::npos) << answer;
}

// A request of a file restore that fails ends the whole restore with its code: the
// requests after it are read and dropped, and the plug-in is not called.
TEST_F(Nas, AFailedRequestOfANasFileRestoreEndsItWithoutThePlugin) {
  Control("signon 2 87\nresults 0 0\nfiler /vol1 WAFL 10 100000\nremote 8 tok8 1000\n");
  GuiRun r = Run(SignOn() + NasApiSignedOn() +
                 "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                 "send diBeginTxn\n"
                 "send diRestore restoreType=22 fsName=/vol1 hl=/d ll=/one fsID=3 zorObjectType=1 versId=11 "
                 "objState=1 finished=0\n"
                 "send diRestore restoreType=22 hl=/d ll=/two fsID=3 zorObjectType=1 versId=12 objState=1 "
                 "finished=0\n"
                 "send diRestore restoreType=22 fsName=/vol1 hl=/d ll=/three fsID=3 zorObjectType=1 versId=13 "
                 "objState=1 finished=1\n"
                 "recv-until diEndTxn vote=2 reason=163\n"
                 "send diPing\nrecv diPing\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(Log().find("restore handle="), std::string::npos) << Log();
  EXPECT_EQ(NasCountOf(r.log, "< diEndTxn"), 1u) << r.log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// The NAS plug-in itself against the stand-in, whose node NODE1 has a filer of two file
// systems standing for test folders: the agent's NAS backup and image restore, each
// followed by the GUI to its end, when the server's data mover carries the data.
class NasFiler : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!*ZOR_FILER_PLUGIN) GTEST_SKIP() << "the NAS plug-in is not built in this tree";
    namespace fs = std::filesystem;
    zorctest::LoadCatalogue();
    tmp_ = std::make_unique<TestTempDir>("agent-nasfiler");
    vol1_ = tmp_->file("vol1");
    vol2_ = tmp_->file("vol2");
    fs::create_directories(vol1_ + "/sub");
    fs::create_directories(vol2_);
    testWriteFile(vol1_ + "/a.txt", zorctest::testRandomBytes(1000, 11));
    testWriteFile(vol1_ + "/sub/b.bin", zorctest::testRandomBytes(70000, 12));
    testWriteFile(vol1_ + "/empty", "");
    srv_ = std::make_unique<Server>(tmp_->file("srv"), "add_funcbits = 22 37\nremote_polls = 1\nfiler NODE1 /vol1 WAFL " +
                                                           vol1_ + "\nfiler NODE1 /vol2 WAFL " + vol2_ + "\n");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<AgentInstall>(tmp_->file("inst"));
    inst_->AgentOptions(srv_->port(), "   NASNODENAME NODE1\n   REVOKEREMOTEACCESS NONE\n");
    const std::string plugins = inst_->dir() + "/plugins";
    fs::create_directories(plugins);
    chmod(plugins.c_str(), 0755);
    fs::copy_file(ZOR_FILER_PLUGIN, plugins + "/libPiFiler.so", fs::copy_options::overwrite_existing);
    chmod((plugins + "/libPiFiler.so").c_str(), 0755);
  }
  // The administrator's sign-on through the API, its password proved through the plug-in.
  static std::string ApiSignOn() {
    return "send diSignOnThruApi pluginType=1 nodeName=NODE1\nrecv diSignOnThruApiResp\n"
           "send diSignOn id=ADM1\nrecv diSignOnResp resultCode=0\n"
           "authenticate admpw1 user 0\n";
  }
  // The GUI's sign-on, a full backup of /vol1 followed to its end, and the image's
  // object id and file-space id, as the server lists them, in IMAGE and FSID.
  static std::string BackedUp() {
    return "launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\nrecv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n" +
           ApiSignOn() +
           "send diBeginBackup\nrecv diBeginBackupResp verbVersion=1\n"
           "send diBeginTxn\nsend diBackup backupType=24 fs=/vol1 finished=1\n"
           "recv-until diEndTxn vote=1 reason=0\n"
           "send diBeginTxn\nsend diRemoteOpQry\nrecv diRemoteOpQryResp nodeName=NODE1\nkeep procToken TOKEN\n"
           "recv diEndTxn vote=1 reason=0\n"
           "on diConfirm reply diResponse resp=1\n"
           "send diRemoteOpProgress procToken=${TOKEN} remoteMoverType=1 operationType=1\nrecv-until diStatsNew completedFlag=1\n"
           "send diPing\nrecv-until diPing\n" +
           ApiSignOn() +
           "send diBeginTxn\nsend diBackQry node=NODE1 fs=/vol1 objType=13 bIsNAS=1 objState=255\n"
           "recv diBackQryResp fsName=\"/vol1\"\nkeep versId IMAGE\nkeep fsID FSID\nrecv-until diEndTxn vote=2 reason=0\n";
  }
  // The restore's process into /vol2, followed to its end.
  static std::string FollowedRestore() {
    return "send diBeginTxn\nsend diRemoteOpQry\nrecv diRemoteOpQryResp destFsName=\"/vol2\"\n"
           "keep procToken TOKEN2\nrecv diEndTxn vote=1 reason=0\n"
           "on diConfirm reply diResponse resp=1\n"
           "send diRemoteOpProgress procToken=${TOKEN2} remoteMoverType=1 operationType=3\nrecv-until diStatsNew completedFlag=1\n"
           "send diPing\nrecv-until diPing\n";
  }
  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<AgentInstall> inst_;
  std::string vol1_, vol2_;
};

TEST_F(NasFiler, ABackupReachesTheServerAndItsRestoreBringsTheSameBytesBack) {
  GuiRun r = inst_->Gui(BackedUp() + ApiSignOn() +
                        "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                        "send diBeginTxn\nsend diRestore restoreType=20 fsName=/vol1 destination=/vol2 "
                        "versId=${IMAGE} objState=1 finished=1\nrecv-until diEndTxn vote=1 reason=0\n" +
                        FollowedRestore() + "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r) << srv_->log();
  // Every file and folder came back with the same bytes.
  namespace fs = std::filesystem;
  size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(vol1_)) {
    ++entries;
    const std::string rel = fs::relative(e.path(), vol1_).string();
    const std::string back = vol2_ + "/" + rel;
    ASSERT_TRUE(fs::exists(back)) << rel;
    EXPECT_EQ(fs::is_directory(e.path()), fs::is_directory(back)) << rel;
    if (e.is_regular_file()) {
      EXPECT_EQ(testReadFile(e.path().string()), testReadFile(back)) << rel;
    }
  }
  size_t restored = 0;
  for (auto it = fs::recursive_directory_iterator(vol2_); it != fs::recursive_directory_iterator(); ++it) ++restored;
  EXPECT_EQ(entries, 4u);
  EXPECT_EQ(restored, entries);
}

// A file of the image, restored through the plug-in by its entry in the image-object
// list: it lands in the destination file system with its bytes.
TEST_F(NasFiler, AFileRestoreThroughThePluginLandsTheFileInTheDestination) {
  GuiRun r = inst_->Gui(BackedUp() + ApiSignOn() +
                        "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                        "send diBeginTxn\nsend diRestore restoreType=22 fsName=/vol1 hl=/sub ll=/b.bin "
                        "destination=/vol2 fsID=${FSID} zorObjectType=1 versId=${IMAGE} objState=1 finished=1\n"
                        "recv-until diEndTxn vote=1 reason=0\n" +
                        FollowedRestore() + "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r) << srv_->log();
  ASSERT_TRUE(std::filesystem::exists(vol2_ + "/sub/b.bin"));
  EXPECT_EQ(testReadFile(vol2_ + "/sub/b.bin"), testReadFile(vol1_ + "/sub/b.bin"));
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// The client table of a NAS node lists the filer's volumes through the plug-in; the
// listing uses up the sign-on through the API.
TEST_F(Nas, TheFilerVolumesAreListedThroughThePluginAndUseUpTheApiSignOn) {
  Control("signon 2 91\nresults 0 0\nfiler /vol1 WAFL 100 1000\nfiler /vol2 WAFL 300 4000\n");
  GuiRun r = Run(NasSignOn() +
                 "send diBeginTxn\nsend diGetCorrTable tableType=1 fsQueryType=32 fsName=* node=FILER1\n"
                 "recv diCorrTableEntry fsName=/vol1 label=/vol1 occupancy=100 capacity=1000 bIsNAS=1 isAvailable=1\n"
                 "recv diCorrTableEntry fsName=/vol2 label=/vol2 occupancy=300 capacity=4000 bIsNAS=1\n"
                 "recv diEndTxn vote=1 reason=0\n"
                 "send diBeginTxn\nsend diGetCorrTable tableType=1 fsQueryType=32 fsName=* node=FILER1\n"
                 "recv diEndTxn vote=2 reason=906\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(Log().find("query type=7 handle=91"), std::string::npos) << Log();
  EXPECT_NE(Log().find("close handle=91"), std::string::npos) << Log();
}

// The server table of a NAS node lists the node's NAS file spaces with their ids.
TEST_F(Nas, TheNasFileSpacesOfTheServerTableCarryTheirIds) {
  Control("signon 2 92\nresults 0 0\nspace /vol1 WAFL 200 2000 41\nspace /vol2 WAFL 5 50 42\n");
  GuiRun r = Run(NasSignOn() +
                 "send diBeginTxn\nsend diGetCorrTable tableType=0 fsQueryType=32 fsName=* node=FILER1\n"
                 "recv diCorrTableEntry node=FILER1 fsName=/vol1 label=/vol1 fsID=41 fsType=WAFL occupancy=200 "
                 "capacity=2000 bIsNAS=1 bIsFSCaseSensitive=1 bIsMacHfsFS=0 codePage=0\n"
                 "recv diCorrTableEntry fsName=/vol2 fsID=42 occupancy=5 capacity=50\n"
                 "recv diEndTxn vote=1 reason=0\n"
                 "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(Log().find("query type=2 handle=92"), std::string::npos) << Log();
  EXPECT_NE(Log().find("close handle=92"), std::string::npos) << Log();
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// The NAS kinds of a backup query go to the NAS object whether or not the GUI marks
// the request as NAS.
TEST_F(Nas, EveryNasKindOfABackupQueryListsTheNasBackups) {
  Control("signon 2 93\nresults 0 0\nimage /vol1 1 5 1000 0 new\n");
  for (int kind : {14, 253}) {
    SCOPED_TRACE(kind);
    GuiRun r = Run(NasSignOn() +
                   "send diBeginTxn\nsend diBackQry node=FILER1 fs=/vol1 objType=" + std::to_string(kind) +
                   " objState=255\n"
                   "recv diBackQryResp\n"
                   "recv-until diEndTxn vote=2 reason=0\n"
                   "send diShutdownAgent\nwait-exit 0\n");
    ASSERT_EQ(r.code, 0) << Explain(r);
  }
}

}  // namespace
}  // namespace agenttest
