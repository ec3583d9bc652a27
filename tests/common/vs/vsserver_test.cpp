// The in-process server as a client program meets it: started by the in-process
// method's initialisation, three listen names, a session thread per connection, the
// backup-set personality's sign-on and verb loop reached through the session layer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "common/com/comm.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/kvtcomm.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cucommon.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/fifo.h"
#include "common/vs/server/vsbsmgr.h"
#include "common/vs/server/vsserver.h"
#include "tests/common/test_trace_file.h"
#include "tests/common/test_wait.h"
#include "tests/common/vs/vscatalog_fixture.h"
#include "tests/common/vs/vsthrmgr_util.h"

namespace {

// Fixture for tests that meet the in-process server as a client would. SetUp installs the session
// layer and gives opts_ NODE1's sign-on but starts no server itself; a test does that through
// load() or by opening a session. TearDown must work for a test that stopped the server itself as
// well as for one that left it running.
class VsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vstest::InstallSessionLayer());
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "%s", "NODE1");
    snprintf(opts_.password, sizeof opts_.password, "%s", "secret1");
  }
  void TearDown() override {
    // Session threads end on their own some time after their client closes, so the count is polled
    // until it reaches 0 before the communication layer is torn down under them.
    EXPECT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; })) << "every session thread ended";
    commGlobalTerminate();
    // The hook is a global, so it is cleared here too: a value left by a test that ended early
    // would make the next test's server start fail.
    vsFailAcceptorForTest = nullptr;
    ZccVirtualServer::ccSetServerStarter(nullptr);
    sessGlobalDestroy();
  }
  // Loads the in-process method into a fresh object: the method's first initialisation.
  int load(Comm_p** out) {
    // pool_ holds one handle only, so each load() needs its unload() before the next load(), or
    // the earlier pool can no longer be destroyed.
    pool_ = ZORPCREATE(8);
    *out = commNewCommMethod(pool_);
    // *out is already set when commLoad fails, which is why callers unload the object after a
    // failed load as well.
    return (*out)->commLoad(*out, COMM_KVTMEM);
  }
  void unload(Comm_p* c) {
    // The buffers are released through c, so this comes before the pool that c was created with is
    // destroyed.
    deallocateBufferPool(c);
    ZORPDESTROY(pool_);
  }
  // A raw connection to a listen name.
  int open(Comm_p* c, const char* name) {
    KvtLoadCommObjOptions(c, nullptr);
    // Written after the options are loaded, so that the load cannot replace the name the test asks
    // for.
    snprintf(c->info.kvt.listenerName, sizeof c->info.kvt.listenerName, "%s", name);
    return c->commOpen(c);
  }
  int pool_ = -1;
  clientOptions opts_;
};

// Follows one server through start, second start, stop and restart. ccCheckUsedVirtualServer is
// the witness: 1 after a load, 0 after commGlobalTerminate, 1 again after the next load.
TEST_F(VsServer, TheMethodsInitialisationStartsOneServerAndItsEndStopsIt) {
  Comm_p* c = nullptr;
  ASSERT_EQ(load(&c), 0);
  EXPECT_EQ(ZccVirtualServer::ccCheckUsedVirtualServer(), 1);
  ZccVirtualServer* first = ZccVirtualServer::ccCheckStartVirtualServer();
  EXPECT_EQ(ZccVirtualServer::ccCheckStartVirtualServer(), first) << "a second start finds the running server";
  EXPECT_EQ(ZccVsServer::vsRunning(), first);
  ASSERT_NE(GvsAnchorP, nullptr);
  EXPECT_EQ(GvsAnchorP->get(VS_ANCHOR_POLICY), nullptr);
  // All three names listen.
  for (const char* name : {VS_OBJECTSET_MODE, VS_LANFREE_MODE, VS_CATALOG_MODE}) {
    // Each name gets a communication object and pool of its own, while c stays loaded throughout;
    // a second load in the same process joins the running server.
    Comm_p* k = nullptr;
    int pool = ZORPCREATE(8);
    k = commNewCommMethod(pool);
    ASSERT_EQ(k->commLoad(k, COMM_KVTMEM), 0);
    EXPECT_EQ(open(k, name), 0) << name;
    EXPECT_EQ(k->commClose(k), 0);
    deallocateBufferPool(k);
    ZORPDESTROY(pool);
  }
  // The order matters: the client object goes first, then the session threads drain, and only then
  // does commGlobalTerminate stop the server.
  unload(c);
  EXPECT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  commGlobalTerminate();
  EXPECT_EQ(ZccVirtualServer::ccCheckUsedVirtualServer(), 0);
  EXPECT_NE(GvsAnchorP, nullptr) << "the anchor outlives the server";
  ZccVirtualServer::ccCheckStopVirtualServer();  // without a server: nothing to do
  // A new start makes a new server.
  commInitGlobalFuncTable();
  ASSERT_EQ(load(&c), 0);
  EXPECT_EQ(ZccVirtualServer::ccCheckUsedVirtualServer(), 1);
  EXPECT_EQ(GvsAnchorP->get(VS_ANCHOR_POLICY), nullptr);
  unload(c);
}

// Start and stop trace their entry whether or not a server runs; only a running server is
// named as it is deleted.
TEST_F(VsServer, StartAndStopTraceTheirEntryAndTheServerTheyDelete) {
  TestTraceFile trace("ENTER");
  ASSERT_TRUE(trace.ok());
  Comm_p* c = nullptr;
  ASSERT_EQ(load(&c), 0);
  // Finds the server that load() started, so it adds a second "Enter" line to the trace but no
  // second "Created" line. The pointer is kept for the deletion message checked below.
  ZccVirtualServer* vs = ZccVirtualServer::ccCheckStartVirtualServer();
  ASSERT_NE(vs, nullptr);
  unload(c);
  EXPECT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  commGlobalTerminate();
  // The second stop: commGlobalTerminate has already deleted the server, so this call traces its
  // entry and nothing more.
  ZccVirtualServer::ccCheckStopVirtualServer();
  const std::string t = trace.text();
  auto count = [&t](const std::string& what) {
    size_t n = 0;
    // The search resumes one character past each hit and ends at npos, so text that does not occur
    // counts as 0.
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("ZccVirtualServer::ccCheckStartVirtualServer(): Enter.\n"), 2u) << t;
  EXPECT_EQ(count("ZccVirtualServer::ccCheckStartVirtualServer(): Created an instance of ZccVirtualServer="), 1u) << t;
  EXPECT_EQ(count("ZccVirtualServer::ccCheckStopVirtualServer(): Enter.\n"), 2u) << t;
  char deleting[96];
  // vs is only printed as an address here; the server it pointed to has been deleted by now.
  snprintf(deleting, sizeof deleting, "ZccVirtualServer::ccCheckStopVirtualServer(): deleting theVirtualServer=%p.\n",
           static_cast<void*>(vs));
  EXPECT_EQ(count(deleting), 1u) << t;
  commInitGlobalFuncTable();
}

// Whichever of the three names fails, the load reports RC_SESSION_GONE and no server is left. The
// load at the end, with the hook cleared, shows that the failed rounds left no name taken.
TEST_F(VsServer, AnAcceptorThatCannotStartLeavesNoServerAndNoListener) {
  for (const char* failing : {VS_OBJECTSET_MODE, VS_LANFREE_MODE, VS_CATALOG_MODE}) {
    vsFailAcceptorForTest = failing;
    Comm_p* c = nullptr;
    EXPECT_EQ(load(&c), RC_SESSION_GONE) << failing;
    EXPECT_EQ(ZccVirtualServer::ccCheckUsedVirtualServer(), 0);
    unload(c);
    commGlobalTerminate();
    commInitGlobalFuncTable();
  }
  vsFailAcceptorForTest = nullptr;
  Comm_p* c = nullptr;
  ASSERT_EQ(load(&c), 0) << "the names of the failed starts are free again";
  EXPECT_EQ(open(c, VS_OBJECTSET_MODE), 0);
  EXPECT_EQ(c->commClose(c), 0);
  unload(c);
}

// Picks out a single allocation by both size and source file, so that the others in the load still
// succeed. The file name is compared whole, without a directory.
bool failAcceptRecord(size_t size, const char* file, int) {
  return size == sizeof(KvtAccept_t) && strcmp(file, "vsserver.cpp") == 0;
}

TEST_F(VsServer, AnAcceptorWhoseRecordCannotBeAllocatedLeavesNoServer) {
  zorSetAllocFailHook(failAcceptRecord);
  Comm_p* c = nullptr;
  const int rc = load(&c);
  // The hook is cleared before anything is checked or unloaded, so that only the load runs with
  // it.
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(rc, RC_SESSION_GONE) << "the record comes from the checked allocator";
  EXPECT_EQ(ZccVirtualServer::ccCheckUsedVirtualServer(), 0);
  unload(c);
}

TEST_F(VsServer, AnObjectSetSessionSignsOnPingsAndEndsATransaction) {
  SessionObject main(&opts_, 1);
  Sess_o* vs = getVSSession(&main);
  ASSERT_NE(vs, nullptr);
  EXPECT_EQ(vs->sessGetUint16(SESS_ATTR_COMM_METHOD), COMM_KVTMEM);
  EXPECT_EQ(cuPingServer(vs), 0);
  ASSERT_EQ(cuBeginTxn(vs), 0);
  uint8_t vote = 0;
  // vote and reason start at values the checks reject (0 and 99), so the test passes only if
  // cuEndTxn fills in both.
  uint16_t reason = 99;
  ASSERT_EQ(cuEndTxn(vs, &vote, &reason), 0);
  EXPECT_EQ(vote, 1);
  EXPECT_EQ(reason, 0);
  Comm_p* c = vs->sessGetCommObj();
  // All but the reply the client's session keeps until its next receive.
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 16) << "every other buffer came back to the client's pool";
  delete_SessionObject(vs);
}

// The relay asks a new client for its settings; a client that answers with another verb
// gets its session ended, and no destination is contacted.
TEST_F(VsServer, ALanFreeClientThatDoesNotGiveItsSettingsIsEnded) {
  // boot only brings the server up and keeps the method loaded; the conversation runs over k,
  // which has its own pool.
  Comm_p* boot = nullptr;
  ASSERT_EQ(load(&boot), 0);
  int pool = ZORPCREATE(8);
  Comm_p* k = commNewCommMethod(pool);
  ASSERT_EQ(k->commLoad(k, COMM_KVTMEM), 0);
  ASSERT_EQ(open(k, VS_LANFREE_MODE), 0);
  unsigned char* b = k->commGetBuff(k);
  SetVerbHdr(b, VB_Identify, 4);
  ASSERT_EQ(k->commWrite(k, b, 4), 0);
  unsigned char* got = nullptr;
  ASSERT_EQ(k->commRecvBuff(k, &got), 0);
  EXPECT_EQ(GetVerbCode(got), VB_GetClientInfo);
  EXPECT_EQ(GetVerbLen(got), 33u);
  // A Ping in the reply's place, in the buffer that came.
  SetVerbHdr(got, VB_Ping, 4);
  ASSERT_EQ(k->commWrite(k, got, 4), 0);
  unsigned char* next = nullptr;
  EXPECT_EQ(k->commRecvBuff(k, &next), RC_SESSION_GONE) << "the relay ended the session";
  EXPECT_EQ(k->commClose(k), 0);
  // The close leaves k without a free queue, so only its memory pool remains to be destroyed.
  EXPECT_EQ(k->freeQueue, nullptr);
  ZORPDESTROY(pool);
  unload(boot);
}

TEST_F(VsServer, ManySessionsAtOnceEachGetTheirOwnThread) {
  constexpr int kClients = 6;
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      clientOptions opts;
      snprintf(opts.nodeName, sizeof opts.nodeName, "%s", "NODE1");
      snprintf(opts.password, sizeof opts.password, "%s", "secret1");
      SessionObject main(&opts, 1);
      Sess_o* vs = getVSSession(&main);
      // A client without a session returns without counting; ok then stays below kClients and the
      // check after the joins fails.
      if (!vs) return;
      if (cuPingServer(vs) == 0 && cuPingServer(vs) == 0) ++ok;
      delete_SessionObject(vs);
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok.load(), kClients);
}

// The verb loop's refusals, over a raw connection.
struct LoopCase {
  const char* name;
  // Both lists are indexed together, so they need the same length. A 0 belongs last, because a
  // further verb could not be written to an ended session.
  std::vector<unsigned> verbs;  // sent in turn; each waits for the answer it should get
  std::vector<int> answers;     // the verb code expected back, 0 for none (the session ends)
};

const LoopCase kLoopCases[] = {
    {"PingIsAnsweredBeforeIdentify", {VB_Ping, VB_Ping}, {VB_Ping, VB_Ping}},
    {"SignOnBeforeIdentifyEndsTheSession", {VB_SignOn}, {0}},
    {"PingAfterIdentifyEndsTheSession", {VB_Identify, VB_Ping}, {VB_IdentifyResp, 0}},
    {"EndTxnWithoutATransactionEndsTheSession", {VB_Identify, VB_EndTxn}, {VB_IdentifyResp, 0}},
};

// VsServer is already a gtest Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class VsServerLoop : public VsServer, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(VsServerLoop, AnswersOrEnds) {
  const LoopCase& lc = GetParam();
  Comm_p* c = nullptr;
  ASSERT_EQ(load(&c), 0);
  ASSERT_EQ(open(c, VS_OBJECTSET_MODE), 0);
  for (size_t i = 0; i < lc.verbs.size(); ++i) {
    unsigned char* b = c->commGetBuff(c);
    ASSERT_NE(b, nullptr);
    // Lengths include the 4-byte header: an EndTxn is 4 + 2 = 6 bytes, while Ping and Identify are
    // the header alone.
    const unsigned len = lc.verbs[i] == VB_SignOn ? 42 : lc.verbs[i] == VB_EndTxn ? 6 : 4;
    memset(b, 0, len);
    SetVerbHdr(b, lc.verbs[i], len);
    if (lc.verbs[i] == VB_EndTxn) b[4] = 1;
    ASSERT_EQ(c->commWrite(c, b, len), 0);
    unsigned char* got = nullptr;
    int rc = c->commRecvBuff(c, &got);
    if (lc.answers[i] == 0) {
      EXPECT_EQ(rc, RC_SESSION_GONE) << lc.name << " verb " << i;
    } else {
      ASSERT_EQ(rc, 0) << lc.name << " verb " << i;
      EXPECT_EQ(GetVerbCode(got), static_cast<unsigned>(lc.answers[i]));
      EXPECT_EQ(got, b) << "the answer is the request's buffer";
      // Only an answered verb hands a buffer to the client, so only this branch gives one back.
      c->commRetBuff(c, got);
    }
  }
  EXPECT_EQ(c->commClose(c), 0);
  unload(c);
}

INSTANTIATE_TEST_SUITE_P(States, VsServerLoop, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& i) { return std::string(i.param.name); });

// With the process's thread manager on the anchor, the server's thread, its three
// acceptors and every session thread are the manager's named threads; all of them end.
TEST_F(VsServer, TheServersThreadsAreTheThreadManagersNamedThreads) {
  // Must exist before the load, which starts the server's threads. It is destroyed before TearDown
  // runs, so the test stops the server itself further down.
  vstest::ScopedThreadMgr threads;
  ASSERT_NE(threads.mgr(), nullptr);
  Comm_p* c = nullptr;
  ASSERT_EQ(load(&c), 0);
  EXPECT_EQ(threads.count("Virtual Server"), 1u);
  // The acceptors may take their names a little after the load returns, hence the wait; the
  // server's own thread is expected at once.
  EXPECT_TRUE(testWaitFor([&] { return threads.count("Virtual Server KVT Acceptor") == 3; }));
  Comm_p* k = nullptr;
  int pool = ZORPCREATE(8);
  k = commNewCommMethod(pool);
  ASSERT_EQ(k->commLoad(k, COMM_KVTMEM), 0);
  ASSERT_EQ(open(k, VS_OBJECTSET_MODE), 0);
  unsigned char* b = k->commGetBuff(k);
  ASSERT_NE(b, nullptr);
  // The Ping's answer proves that the session thread is running before its name is counted.
  SetVerbHdr(b, VB_Ping, 4);
  ASSERT_EQ(k->commWrite(k, b, 4), 0);
  unsigned char* got = nullptr;
  ASSERT_EQ(k->commRecvBuff(k, &got), 0) << "the session answers";
  EXPECT_EQ(GetVerbCode(got), VB_Ping);
  EXPECT_EQ(threads.count("Session Function"), 1u) << "the session runs on a thread of the manager";
  k->commRetBuff(k, got);
  EXPECT_EQ(k->commClose(k), 0);
  deallocateBufferPool(k);
  ZORPDESTROY(pool);
  unload(c);
  EXPECT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  commGlobalTerminate();
  EXPECT_EQ(ZccVirtualServer::ccCheckUsedVirtualServer(), 0);
  commInitGlobalFuncTable();
}

// Codes such as 2, 42 and 253 pass through unchanged, several groups fold into 43, and the rest
// shown, even -1, become 1. Neighbours can differ: 4207 and 4210 give 43, but 4208 and 4209 give
// 1.
TEST(VsAbortCodes, ReturnCodesMapToTheirAbortCodes) {
  const struct {
    int rc, abort;
  } rows[] = {{0, 0},     {2, 2},     {42, 42},   {101, 3},   {109, 43},  {110, 43},  {112, 43},
              {114, 43},  {253, 253}, {4203, 43}, {4204, 43}, {4205, 43}, {4206, 43}, {4207, 43},
              {4210, 43}, {4208, 1},  {4209, 1},  {131, 1},   {-1, 1},    {111, 1}};
  for (const auto& r : rows) EXPECT_EQ(RcToAbortCode(r.rc), r.abort) << r.rc;
}

TEST(VsServerThread, TheShutdownConditionWakesTheWaitAndTheThreadEntryAcceptsNull) {
  ZccVirtualServer vs;
  conditionBundle* cb = vs.getShutdownCb();
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb, vs.getShutdownCb());
  std::atomic<int> woke{0};
  std::thread waiter([&] {
    vs.ccWaitForShutdown();
    woke = 1;
  });
  // The post may come before the waiter has begun to wait, so the join returns in either order
  // only if the condition stays posted.
  EXPECT_EQ(pkPostCb(cb), 0);
  waiter.join();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(ZccVsServer::virtualServerThread(nullptr), 0);
}

}  // namespace
