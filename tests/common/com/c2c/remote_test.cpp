// A backup request run by another client (baHandleRemote) against the scripted
// acceptor daemon and agent: the request and its answers, failed objects, a cancel that
// sends only the process end, a cancelled callback answering the next response request
// with 2, and an unexpected verb.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_util.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/baremote.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/ba/status/txnblock.h"
#include "common/com/ctl/client2client.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"
#include "tests/common/standin_signon.h"

using namespace c2ctest;

namespace {

int remotePassword(Sess_o* s) {
  s->sessSetPassword("nodepw");
  return 0;
}

// The callbacks a remote run made: code and result of each object report.
struct RemoteSeen {
  std::vector<int> codes;
  std::vector<int> results;
  int answerFor66 = RC_CONTINUE;
  int answerFor68 = RC_CONTINUE;
  std::vector<std::string> texts;  // the status texts (code 83) with their kinds
  std::vector<int> textKinds;
  std::vector<uint64_t> timerBytes;
  std::vector<double> timerElapsed;
};

int remoteCallback(int code, TxnBlock* b, void* data) {
  auto* s = static_cast<RemoteSeen*>(data);
  s->codes.push_back(code);
  if (code == BA_CB_FAILED) {
    s->results.push_back(b->objRc);
    return s->answerFor66;
  }
  if (code == BA_CB_PROCESSED) return s->answerFor68;
  if (code == BA_CB_STATUS) {
    const auto* i = reinterpret_cast<const StatusCallbackInfo*>(b);
    s->texts.push_back(i->text1 ? i->text1 : "");
    s->textKinds.push_back(i->subCode);
  }
  if (code == BA_CB_TIMER) {
    const auto* t = reinterpret_cast<const _TimerMsg*>(b);
    s->timerBytes.push_back(t->bytes);
    s->timerElapsed.push_back(t->elapsedUs);
  }
  return RC_CONTINUE;
}

class Remote : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    sessInstallSessionObject();
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "NODE1");
    caller_ = std::make_unique<SessionObject>(&opts_, 1);
    caller_->sessSetString(SESS_ATTR_SERVER_NAME, "SRV1");
    caller_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, 1);
    caller_->getPassword = remotePassword;
    obj_.sess = caller_.get();
    obj_.statusCallback = remoteCallback;
    obj_.callbackData = &seen_;
    req_ = baInitDefaultSpec(nullptr, backType_Incremental);
    req_.fileSpec = fmNewFileSpec("/export", "/home", "/*");
    req_.isRemoteRequest = 1;
    snprintf(req_.destNodeName, sizeof req_.destNodeName, "REMOTE1");
    snprintf(req_.destIpAddress, sizeof req_.destIpAddress, "127.0.0.1");
  }
  void TearDown() override {
    delete static_cast<C2C*>(obj_.remoteLink);
    if (req_.fileSpec) fmDeleteFileSpec(req_.fileSpec);
    caller_.reset();
    sessGlobalDestroy();
  }
  // Runs baHandleRemote on a thread while the test plays the agent.
  void start(Agent& a) {
    snprintf(req_.destCADportNum, sizeof req_.destCADportNum, "%d", a.acceptorPort());
    runner_ = std::thread([this] { rc_ = baHandleRemote(&obj_, &req_); });
  }
  int finish() {
    runner_.join();
    return rc_;
  }
  static Bytes objectResult(const char* ll, unsigned result) {
    return Verb(kBackupResp, 52).text(16, "/export").text(20, "/home").text(24, ll).u16(37, result).bytes();
  }

  clientOptions opts_;
  std::unique_ptr<SessionObject> caller_;
  backupPrivObject_t obj_{};
  backupSpec req_{};
  RemoteSeen seen_;
  std::thread runner_;
  int rc_ = -99;
};

TEST_F(Remote, TheRequestGoesOutAndTheAnswersComeBackAsCallbacks) {
  Agent a(Script{});
  start(a);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(View{a.recv()}.code(), kBeginTxn);
  View b{a.recv()};
  ASSERT_EQ(b.code(), kBackup);
  EXPECT_EQ(b.text(18), "REMOTE1");
  EXPECT_EQ(b.text(22), "/export");
  EXPECT_EQ(b.text(26), "/home");
  EXPECT_EQ(b.text(30), "/*");
  a.send(Verb(kConfirm, 30).bytes());
  View resp{a.recv()};
  ASSERT_EQ(resp.code(), kResponse);
  EXPECT_EQ(resp.u16(16), 1u);
  a.send(objectResult("/ok", 0));
  a.send(objectResult("/bad", 12));
  a.send(Verb(kEndTxn, 27).u8(16, 1).u16(17, 0).bytes());
  EXPECT_EQ(finish(), RC_REMOTE_FAILED);  // one object failed
  EXPECT_EQ(seen_.results, (std::vector<int>{0, 12}));
  EXPECT_EQ(obj_.remoteSessionOpen, 1);  // kept for the next request
}

TEST_F(Remote, ACleanRunAnswersZeroAndEndsTheSessionWhenAsked) {
  Agent a(Script{});
  req_.endRemoteSession = 1;
  start(a);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(View{a.recv()}.code(), kBeginTxn);
  EXPECT_EQ(View{a.recv()}.code(), kBackup);
  a.send(objectResult("/ok", 0));
  a.send(Verb(kEndTxn, 27).u8(16, 1).u16(17, 0).bytes());
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(seen_.results, (std::vector<int>{0}));
  EXPECT_EQ(obj_.remoteSessionOpen, 0);
}

// The request's further-node address goes out in the request's two remote-address
// fields; without one both fields stay empty.
TEST_F(Remote, TheFurtherNodeAddressGoesOutWithTheRequest) {
  struct Case {
    const char* hl;
    const char* ll;
  } cases[] = {{"10.1.2.3", "1500"}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hl ? c.hl : "none");
    Agent a(Script{});
    req_.endRemoteSession = 1;
    req_.remoteHlAddress = const_cast<char*>(c.hl);
    req_.remoteLlAddress = const_cast<char*>(c.ll);
    start(a);
    ASSERT_TRUE(a.finish()) << a.error();
    EXPECT_EQ(View{a.recv()}.code(), kBeginTxn);
    View b{a.recv()};
    ASSERT_EQ(b.code(), kBackup);
    EXPECT_EQ(b.text(128), c.hl ? c.hl : "");
    EXPECT_EQ(b.text(132), c.ll ? c.ll : "");
    a.send(Verb(kEndTxn, 27).u8(16, 1).u16(17, 0).bytes());
    EXPECT_EQ(finish(), 0);
  }
}

TEST_F(Remote, ACancelSendsOnlyTheProcessEnd) {
  Agent a(Script{});
  req_.cancelRemote = 7;
  start(a);
  ASSERT_TRUE(a.finish()) << a.error();
  View k{a.recv()};
  EXPECT_EQ(k.code(), kKill);
  a.send(Verb(kEndTxn, 27).u8(16, 2).u16(17, 3).bytes());
  EXPECT_EQ(finish(), RC_REMOTE_FAILED);
  EXPECT_EQ(obj_.remoteSessionOpen, 0);
  EXPECT_TRUE(seen_.results.empty());
}

TEST_F(Remote, ACancelledCallbackAnswersTheNextResponseRequestWithTwo) {
  Agent a(Script{});
  seen_.answerFor66 = 101;
  start(a);
  ASSERT_TRUE(a.finish()) << a.error();
  a.recv();
  a.recv();
  a.send(objectResult("/x", 0));
  a.send(Verb(kConfirm, 30).bytes());
  View resp{a.recv()};
  ASSERT_EQ(resp.code(), kResponse);
  EXPECT_EQ(resp.u16(16), 2u);
  a.send(Verb(kEndTxn, 27).u8(16, 1).u16(17, 0).bytes());
  EXPECT_EQ(finish(), 0);
}

TEST_F(Remote, ACancelAnsweredToTheProcessedReportAnswersTheNextResponseRequestWithTwo) {
  Agent a(Script{});
  seen_.answerFor68 = 101;
  start(a);
  ASSERT_TRUE(a.finish()) << a.error();
  a.recv();
  a.recv();
  a.send(Verb(kConfirm, 30).bytes());
  View resp{a.recv()};
  ASSERT_EQ(resp.code(), kResponse);
  EXPECT_EQ(resp.u16(16), 2u);
  a.send(Verb(kEndTxn, 27).u8(16, 1).u16(17, 0).bytes());
  EXPECT_EQ(finish(), 0);
}

TEST_F(Remote, AnObjectResultGoesOutWithTheTextOfItsMessage) {
  standintest::LoadCatalogueOnce();
  Agent a(Script{});
  start(a);
  ASSERT_TRUE(a.finish()) << a.error();
  a.recv();
  a.recv();
  a.send(objectResult("/bad", 12));
  a.send(Verb(kEndTxn, 27).u8(16, 1).u16(17, 0).bytes());
  EXPECT_EQ(finish(), RC_REMOTE_FAILED);
  ASSERT_EQ(seen_.texts.size(), 1u);
  EXPECT_EQ(seen_.textKinds[0], 37);
  char* want = nullptr;
  nlMessage(&want, ZccRCMap::ccMap(12), "/export", "/home", "/bad");
  ASSERT_NE(want, nullptr);
  EXPECT_EQ(seen_.texts[0], want);
  EXPECT_NE(seen_.texts[0], std::to_string(ZccRCMap::ccMap(12))) << "the message, not its number";
  ZORFREE(want);
}

TEST_F(Remote, ProgressReportsCarryTheBytesSinceTheLastReportAndTheTimeTaken) {
  Agent a(Script{});
  start(a);
  ASSERT_TRUE(a.finish()) << a.error();
  a.recv();
  a.recv();
  for (uint32_t total : {1000u, 1500u}) {
    Verb st(kStatsNew, 512);
    st.u8(16, 1).u32(68, 0).u32(72, total);
    a.send(st.bytes());
  }
  a.send(Verb(kEndTxn, 27).u8(16, 1).u16(17, 0).bytes());
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(seen_.timerBytes, (std::vector<uint64_t>{1000, 500}));
  ASSERT_EQ(seen_.timerElapsed.size(), 2u);
  for (double e : seen_.timerElapsed) EXPECT_GT(e, 0.0);
}

TEST_F(Remote, AnUnexpectedVerbIs113) {
  Agent a(Script{});
  start(a);
  ASSERT_TRUE(a.finish()) << a.error();
  a.recv();
  a.recv();
  a.send(Verb(kIdentifyResp, 30).bytes());
  EXPECT_EQ(finish(), 113);
}

TEST_F(Remote, NullArgumentsAndTheBypassFlag) {
  EXPECT_EQ(baHandleRemote(nullptr, &req_), 109);
  EXPECT_EQ(baHandleRemote(&obj_, nullptr), 109);
  // The offload test flag: nothing is sent, 0.
  TEST_VSS_EXPIMP.on = 1;
  EXPECT_EQ(baHandleRemote(&obj_, &req_), 0);
  TEST_VSS_EXPIMP.on = 0;
  EXPECT_EQ(obj_.remoteLink, nullptr);
}

}  // namespace
