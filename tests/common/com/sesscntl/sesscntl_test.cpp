// The session check, logon, reconnection and fail-over against scripted sign-on results.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/com/commglobal.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfuncs.h"
#include "common/com/ctl/sesspswd.h"
#include "common/com/sessfeat.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/ba/listen/sessreq.h"
#include "common/ut/base/rc.h"
#include "ctlsess.h"
#include "tests/common/standin_signon.h"

namespace {

// Fixture holding one options block and one session built on it. The layer table gets a scripted
// ping and the real sessCntlLogon. A test sets up fake with the results to come, runs one session
// function, then compares the return code, the session attributes and what fake logged.
class Ctl : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.reset();
    ASSERT_EQ(sessGlobalInit(), 0);
    sessLayerFuncs_t f{};
    // This lambda captures nothing, so it can reach the ping result because pingRc is static. A
    // test changes pingRc to make an established session look dead or alive.
    f.ping = [](Sess_o*) { return pingRc; };
    f.logon = sessCntlLogon;
    sessInstallLayerFuncs(&f);
    strcpy(opts_.nodeName, "NODE1");
    strcpy(opts_.tcpServerAddress, "127.0.0.1");
    opts_.tcpPort = 1500;
    s_ = new CtlSess(&opts_);
    ASSERT_TRUE(s_->constructed());
    // pingRc is static and outlives each fixture object, so a -50 left by an earlier test would
    // otherwise carry over into this one.
    pingRc = 0;
  }
  // The session goes first because it was built on opts_, whose lists are freed next; the global
  // state goes last. s_ keeps its old address, so a test that calls this in mid-body must run
  // SetUp before it uses s_ again.
  void TearDown() override {
    SessionObject* s = s_;
    SessionObject::release(s);
    optFreeReplList(&opts_.replServerList);
    // The next pointer is read before its node is freed. The loop leaves the list head null, so a
    // second run of the clean-up, or a new list from replica, starts from an empty list.
    while (opts_.myReplServers) {
      DomainEntryList* n = opts_.myReplServers->next;
      zorFree(opts_.myReplServers, __FILE_NAME__, __LINE__);
      opts_.myReplServers = n;
    }
    sessInstallLayerFuncs(nullptr);
    sessGlobalDestroy();
  }
  // Prepares a fail-over target: listed goes into the list of names, entryName into the connection
  // data. Giving two different names produces a server that is named but has no connection data.
  // Both list heads are overwritten without being freed, so they must be empty before the call.
  void replica(const char* listed, const char* entryName) {
    auto* e = static_cast<replSvrConnData_t*>(zorCalloc(1, sizeof(replSvrConnData_t), __FILE_NAME__, __LINE__));
    strcpy(e->serverName, entryName);
    strcpy(e->address, "127.0.0.2");
    e->tcpPort = 1601;
    e->sslPort = 1602;
    opts_.replServerList = e;
    // The name is stored inside the node, so the block grows by the length of the name, five bytes
    // for REPL1. The terminator has to fit in the room the struct itself provides.
    auto* n = static_cast<DomainEntryList*>(zorCalloc(1, sizeof(DomainEntryList) + strlen(listed), __FILE_NAME__, __LINE__));
    strcpy(n->name, listed);
    opts_.myReplServers = n;
    opts_.replFailover = 1;
    opts_.useReplicationFailover = 1;
    // This mark and the switches above are all preconditions of a fail-over. Later tests take back
    // the mark or useReplicationFailover after this call and expect the plain -50 instead.
    s_->sessSetBool(SESS_ATTR_MAY_FAIL_OVER, true);
    s_->sessSetString(SESS_ATTR_HOME_SERVER, "PRIMARY");
  }
  static int pingRc;
  clientOptions opts_;
  CtlSess* s_ = nullptr;
};
int Ctl::pingRc = 0;

// ---- Logon ------------------------------------------------------------------------------

struct LogonRow {
  // Becomes the suffix of the generated test name, so it must be unique among the rows and consist
  // of letters and digits, without blanks.
  const char* name;
  // One value is used up by each sign-on. A test that scripts none still expects a logon to
  // succeed.
  std::vector<int> results;  // of the sign-on sequence, in order
  int rc;
  int opens;                 // connection opens
};

class LogonTable : public Ctl, public ::testing::WithParamInterface<LogonRow> {};

TEST_P(LogonTable, SignOnResultsAndRetries) {
  const LogonRow& r = GetParam();
  fake.negotiateRcs.assign(r.results.begin(), r.results.end());
  EXPECT_EQ(sessCntlLogon(s_), r.rc);
  EXPECT_EQ(countOf("open"), r.opens);
  // A failed logon must leave the session in sInit, not in some state between, so that a later
  // check can log on afresh.
  EXPECT_EQ(s_->sessGetState(), r.rc == 0 ? sSignedOn : sInit);
  // The LOGIN_SUCCESSFUL callback must come exactly when the logon returns 0, which includes the
  // row where 443 is turned into success.
  const bool summary = std::find(fake.kinds.begin(), fake.kinds.end(), LOGIN_SUCCESSFUL) != fake.kinds.end();
  EXPECT_EQ(summary, r.rc == 0);
}

// The rows fix which results are retried. 137 and 168 are tried up to three times, then returned.
// 443 counts as success after one open. 52 followed by two zeros takes three opens. The other
// failures, a lost connection (-50) among them, come back unchanged after a single open.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogonTable,
    ::testing::Values(LogonRow{"Signed", {0}, 0, 1}, LogonRow{"NodeUnknown", {53}, 53, 1},
                      LogonRow{"Locked", {61}, 61, 1}, LogonRow{"WrongPasswordThrice", {137, 137, 137}, 137, 3},
                      LogonRow{"WrongPasswordThenRight", {137, 0}, 0, 2},
                      LogonRow{"NoPasswordFileThrice", {168, 168, 168}, 168, 3},
                      LogonRow{"Expiring", {443}, 0, 1}, LogonRow{"CommFailure", {-50}, -50, 1},
                      LogonRow{"ExpiredChanged", {52, 0, 0}, 0, 3}, LogonRow{"Other", {77}, 77, 1},
                      LogonRow{"RefusedReason21", {71}, 71, 1}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Ctl, LogonUninitialisedAsksAndInitialises) {
  ASSERT_EQ(sessCntlLogon(s_), 0);
  // Fatal on purpose: the next line indexes kinds, which must not happen on an empty vector.
  ASSERT_GE(fake.kinds.size(), 2u);
  EXPECT_EQ(fake.kinds[0], LOGIN_DIALOG);
  EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "startup:127.0.0.1:1500"), fake.log.end());
  EXPECT_EQ(countOf("init"), 1);
  EXPECT_EQ(fake.notices.front(), LOGIN_NOTE_CONNECTING);
}

// The same 53 ends the logon in the NodeUnknown row of the table. Here force(21, 1) comes first,
// so the logon goes on to the registration dialog and uses the two zeros that follow.
TEST_F(Ctl, LogonNodeUnknownRegistersWhenTheServerAllowsIt) {
  s_->force(21, 1);
  fake.negotiateRcs = {53, 0, 0};
  EXPECT_EQ(sessCntlLogon(s_), 0);
  EXPECT_EQ(fake.typeAtUpdate, std::vector<uint8_t>{2});
  EXPECT_NE(std::find(fake.kinds.begin(), fake.kinds.end(), LOGIN_OPEN_REG), fake.kinds.end());
}

// An administrative session of an unknown node: the password typed in the registration
// dialog is the one the retry signs on with.
TEST_F(Ctl, LogonNodeUnknownOnAnAdminSessionRetriesWithTheDialogsPassword) {
  s_->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_ADMIN_FIRST);
  s_->sessSetPassword("OLDPW");
  fake.negotiateRcs = {53, 0};
  fake.onLogin = [](uint16_t kind, loginStruct_t* r) {
    if (kind != LOGIN_OPEN_REG) return 0;
    // passwordMax counts characters without the terminator, so the size given to snprintf is one
    // more.
    snprintf(r->openReg.password, r->openReg.passwordMax + 1, "%s", "REGPW");
    return 1;
  };
  EXPECT_EQ(sessCntlLogon(s_), 0);
  EXPECT_STREQ(s_->sessGetPassword(), "REGPW");
}

// The table's Locked row returns 61 as it is. With the server bit, the user-id request and
// password state 6 set here, the same 61 is expected to become RC_USERID_LOCKED.
TEST_F(Ctl, LogonUserIdLockedGives80) {
  s_->serverBits({10});
  s_->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s_->sessSetUint8(SESS_ATTR_PSWD_STATE, 6);
  fake.negotiateRcs = {61};
  EXPECT_EQ(sessCntlLogon(s_), RC_USERID_LOCKED);
}

TEST_F(Ctl, LogonRefusedReason21ClearsTheUserIdOfAUserIdSignOn) {
  s_->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s_->sessSetString(SESS_ATTR_USERID, "USER1");
  fake.negotiateRcs = {71};
  EXPECT_EQ(sessCntlLogon(s_), 71);
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_USERID), "");
}

// Password state 5 changes the meaning of 53: the caller gets RC_USERID_UNKNOWN, where the
// NodeUnknown row of the table gets 53 itself.
TEST_F(Ctl, LogonUserIdUnknownGives940) {
  s_->sessSetUint8(SESS_ATTR_PSWD_STATE, 5);
  fake.negotiateRcs = {53};
  EXPECT_EQ(sessCntlLogon(s_), RC_USERID_UNKNOWN);
}

// With passwordAccess at 1, the first 137 leads to a second open. That one is answered with 443,
// which counts as success, so the logon returns 0 after two opens.
TEST_F(Ctl, LogonGenerateWrongPasswordOpensOnceMore) {
  opts_.passwordAccess = 1;
  fake.negotiateRcs = {137, 443};
  EXPECT_EQ(sessCntlLogon(s_), 0);
  EXPECT_EQ(countOf("open"), 2);
}

// Whether the stack below the caller's frame, where the frames of its finished calls lay,
// still holds mark.  Reads the bytes one by one, unchecked by the sanitizers.
__attribute__((noinline, no_sanitize_address)) bool StackBelowHolds(const char* mark, size_t markLen) {
  // The function is kept from being inlined so that it has a frame of its own, below the caller's.
  // The search runs downwards from here, over the area that finished calls have used.
  const uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Bounds the search to 256 KiB below this frame; a copy left deeper than that would go unseen.
  const size_t span = 256 * 1024;
  // Starting at markLen + 64 keeps the reads clear of the bytes next to the frame address. For a
  // mark of 23 bytes the first i is 87, and the last byte compared there is at top - 87 + 22,
  // which is top - 65.
  for (size_t i = markLen + 64; i < span; i++) {
    // The volatile access makes the compiler perform every read, although no live object of the
    // program is known to lie there.
    const volatile unsigned char* p = reinterpret_cast<const volatile unsigned char*>(top - i);
    size_t k = 0;
    while (k < markLen && p[k] == static_cast<unsigned char>(mark[k])) k++;
    if (k == markLen) return true;
  }
  return false;
}

// The logon's copy of the password is gone from its stack on every way out: the dialog
// refused, the connection set-up failed, the server refused it, and success.
TEST_F(Ctl, LogonLeavesNoCopyOfThePasswordOnItsStack) {
  // Each row leaves the logon by a different way. In the first the dialog answers 5, so the logon
  // ends before any sign-on and needs no scripted results.
  const struct {
    const char* name;
    int dialogRc;
    std::vector<int> results;
    int rc;
  } rows[] = {
      {"the dialog refused", 5, {}, 5},
      {"the server refused it three times", 0, {137, 137, 137}, 137},
      {"the node unknown", 0, {53}, 53},
      {"signed on", 0, {0}, 0},
  };
  for (const auto& row : rows) {
    // Built here byte by byte, so that no constant of the program holds it whole.
    char mark[24];
    // The row's rc shifts the pattern, so each row has its own mark and a leftover of an earlier
    // row cannot match. For rc 5 the first letters are K+5 = P and K+12 = W. The values run from K
    // to d, so no zero byte cuts the string short.
    for (int i = 0; i < 23; i++) mark[i] = static_cast<char>('K' + (i * 7 + row.rc) % 26);
    mark[23] = '\0';
    // Gives every row a new session and new global state. The calls stay paired: the framework's
    // own SetUp is closed by the first TearDown, and the last SetUp by the framework's TearDown.
    TearDown();
    SetUp();
    snprintf(opts_.password, sizeof opts_.password, "%s", mark);
    fake.dialogRc = row.dialogRc;
    fake.negotiateRcs.assign(row.results.begin(), row.results.end());
    EXPECT_EQ(sessCntlLogon(s_), row.rc) << row.name;
    // The search has to follow the logon closely, since further calls would overwrite the area it
    // looks at. The test's own mark lies in the caller's frame, above the searched range, and so
    // is not found.
    EXPECT_FALSE(StackBelowHolds(mark, 23)) << row.name;
    // explicit_bzero is not optimised away as a plain memset of a dying array may be, so the old
    // mark is really gone before the next row.
    explicit_bzero(mark, sizeof mark);
  }
}

// ---- Checking ----------------------------------------------------------------------------

TEST_F(Ctl, CheckSessionOnAConnectedSessionSendsNothing) {
  // The state is set by hand, and pingRc is 0 from SetUp, so the check has no reason to log on and
  // no open may appear.
  s_->sessSetState(sSignedOn);
  EXPECT_EQ(CheckSession(s_, 0), 0);
  EXPECT_EQ(countOf("open"), 0);
}

// A successful ordinary logon takes back the permission to fail over, so a connection lost later
// is not by itself enough to move the session to the replication server.
TEST_F(Ctl, CheckSessionLogsOnAndClearsTheFailOverMark) {
  s_->sessSetBool(SESS_ATTR_MAY_FAIL_OVER, true);
  EXPECT_EQ(CheckSession(s_, 0), 0);
  EXPECT_FALSE(s_->sessGetBool(SESS_ATTR_MAY_FAIL_OVER));
  EXPECT_EQ(s_->sessGetState(), sSignedOn);
}

TEST_F(Ctl, CheckSessionFailsOverToTheReplicationServer) {
  replica("REPL1", "repl1");  // names compare without regard to case
  // The first value is the primary's answer, a lost connection; the second is the answer of the
  // replication server.
  fake.negotiateRcs = {-50, 0};
  ASSERT_EQ(CheckSession(s_, 0), 0);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_MODE), 4);
  EXPECT_TRUE(s_->sessGetBool(SESS_ATTR_FAILOVER));
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_REPL_SERVER), "repl1");
  // Compares addresses, not names: the current entry must be the node in the options' own list,
  // not a copy of it.
  EXPECT_EQ(opts_.replCurrent, opts_.replServerList);
  EXPECT_EQ(fake.events, (std::vector<unsigned>{2106, 2107, 2108, 14061}));
  // Event 2107 carries the name, address and port of the target. The port is 1601, the entry's
  // tcpPort, and not its sslPort 1602.
  EXPECT_EQ(fake.eventTexts[1], (std::vector<std::string>{"repl1", "127.0.0.2", "1601"}));
  EXPECT_EQ(fake.eventSets[3], 8);
  EXPECT_EQ(fake.eventTexts[3], (std::vector<std::string>{"repl1", "PRIMARY"}));
}

// The name list is walked from its cursor, which a fail-over leaves at the name it took:
// a name before it is not looked at again.
TEST_F(Ctl, FailOverWalksTheNameListFromItsCursor) {
  replica("REPL1", "repl1");
  auto* second = static_cast<replSvrConnData_t*>(zorCalloc(1, sizeof(replSvrConnData_t), __FILE_NAME__, __LINE__));
  strcpy(second->serverName, "FIRST");
  strcpy(second->address, "127.0.0.3");
  second->tcpPort = 1701;
  // FIRST gets valid connection data too, so the test cannot pass merely because FIRST had no
  // entry to connect to.
  opts_.replServerList->next = second;
  auto* head = static_cast<DomainEntryList*>(zorCalloc(1, sizeof(DomainEntryList) + 5, __FILE_NAME__, __LINE__));
  strcpy(head->name, "FIRST");
  head->next = opts_.myReplServers;  // FIRST, then REPL1
  opts_.myReplServers = head;
  opts_.myReplCursor = head->next;   // an earlier fail-over took REPL1
  fake.negotiateRcs = {-50, 0};
  ASSERT_EQ(CheckSession(s_, 0), 0);
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_REPL_SERVER), "repl1");
  EXPECT_EQ(opts_.myReplCursor, head->next);
}

// A consumer thread's session runs on its own copy of the options; the run's other
// sessions follow the fail-over it made, as they do when all share one block.
TEST_F(Ctl, FailOverOnAThreadCopyMarksTheSharedOptions) {
  replica("REPL1", "repl1");
  auto* other = static_cast<replSvrConnData_t*>(zorCalloc(1, sizeof(replSvrConnData_t), __FILE_NAME__, __LINE__));
  strcpy(other->serverName, "OTHER");
  // A stale in-use mark on another server. The fail-over has to clear it in the shared block as
  // well as set the mark on the entry it took.
  other->used = 1;
  other->next = opts_.replServerList;
  opts_.replServerList = other;
  replSvrConnData_t* mainEntry = other->next;
  clientOptions* copy = nullptr;
  ASSERT_EQ(ouCloneOptions(&opts_, &copy), 0);
  // Ties the clone to the block it came from; this link is what lets a fail-over on the copy show
  // up in opts_, although each has its own list.
  ouShareClientState(copy, &opts_);
  ASSERT_NE(copy->replServerList, opts_.replServerList);  // a list of its own
  SessionObject* w = new CtlSess(copy);
  ASSERT_TRUE(w->constructed());
  w->sessSetBool(SESS_ATTR_MAY_FAIL_OVER, true);
  fake.negotiateRcs = {-50, 0};
  EXPECT_EQ(CheckSession(w, 0), 0);
  EXPECT_EQ(w->sessGetUint8(SESS_ATTR_SESS_MODE), 4);
  // The copy's own session connects to the entry it marked.
  ASSERT_NE(copy->replCurrent, nullptr);
  EXPECT_STREQ(copy->replCurrent->serverName, "repl1");
  EXPECT_TRUE(copy->replCurrent->used);
  // The shared block names its own entry of that server in use, and only that one.
  EXPECT_EQ(opts_.replCurrent, mainEntry);
  EXPECT_TRUE(mainEntry->used);
  EXPECT_FALSE(other->used);
  SessionObject::release(w);
  // The session was built on this copy, so it is released before the copy is deleted.
  ouDeleteShadowOpts(&copy);
  // TearDown frees the list this pointer refers to, so it is cleared first rather than left
  // dangling.
  opts_.replCurrent = nullptr;
}

// The name list says REPL1 while the connection data is for OTHER. The fail-over therefore stops
// after event 2106, prints its message and returns the primary's -50 without a second sign-on.
TEST_F(Ctl, CheckSessionWithoutAnEntryPrintsACatalogueMessage) {
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  replica("REPL1", "OTHER");
  fake.negotiateRcs = {-50};
  testing::internal::CaptureStdout();
  EXPECT_EQ(CheckSession(s_, 0), -50);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("####"), std::string::npos) << out;
  EXPECT_NE(out.find("QJS2109E No valid fail-over server connection information"), std::string::npos) << out;
  EXPECT_EQ(fake.events, std::vector<unsigned>{2106});
}

// With a fail-over server known, the session names the current fail-over entry as the
// replication server in use after a logon that did not fail over, and after a fail-over
// logon that failed.
TEST_F(Ctl, CheckSessionNamesTheCurrentFailOverEntry) {
  // In the second row both the primary and the fail-over logon answer -50. Event 2110 then stands
  // where a successful fail-over has 2108. In the first row 53 is not a lost connection, so no
  // event is sent at all.
  struct Row {
    const char* name;
    std::vector<int> results;
    int rc;
    std::vector<unsigned> events;
  } const rows[] = {
      {"refused, not a lost connection", {53}, 53, {}},
      {"fail-over logon lost too", {-50, -50}, -50, {2106, 2107, 2110}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fake.reset();
    // replica overwrites both list heads, so the lists of the previous row are freed here first.
    // The session is replaced as well, so that no attribute of the previous row can satisfy the
    // checks.
    optFreeReplList(&opts_.replServerList);
    while (opts_.myReplServers) {
      DomainEntryList* n = opts_.myReplServers->next;
      zorFree(opts_.myReplServers, __FILE_NAME__, __LINE__);
      opts_.myReplServers = n;
    }
    SessionObject* old = s_;
    SessionObject::release(old);
    s_ = new CtlSess(&opts_);
    ASSERT_TRUE(s_->constructed());
    replica("REPL1", "repl1");
    // Set by hand to the entry just made, since the one from the previous row has been freed. The
    // name expected in the session below comes from this entry.
    opts_.replCurrent = opts_.replServerList;
    fake.negotiateRcs.assign(r.results.begin(), r.results.end());
    EXPECT_EQ(CheckSession(s_, 0), r.rc);
    EXPECT_STREQ(s_->sessGetString(SESS_ATTR_REPL_SERVER), "repl1");
    EXPECT_EQ(fake.events, r.events);
  }
  opts_.replCurrent = nullptr;
}

TEST_F(Ctl, CheckSessionForcedFailOverNeverTriesThePrimary) {
  replica("REPL1", "REPL1");
  opts_.forceFailover = 1;
  ASSERT_EQ(CheckSession(s_, 0), 0);
  EXPECT_EQ(countOf("open"), 1);
  auto firstOpen = std::find(fake.log.begin(), fake.log.end(), "open");
  auto term = std::find(fake.log.begin(), fake.log.end(), "terminate");
  // The log is in order of time, so comparing iterators compares moments. If nothing was
  // terminated, term is the end of the log and the comparison fails, as it should.
  EXPECT_LT(term, firstOpen);  // ended before the one connection
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_MODE), 4);
}

TEST_F(Ctl, CheckSessionAfterADirectLogonDoesNotFailOver) {
  replica("REPL1", "REPL1");
  // Takes back the mark that replica has just set. All the rest is ready for a fail-over, so the
  // missing mark alone has to keep the session on the primary.
  s_->sessSetBool(SESS_ATTR_MAY_FAIL_OVER, false);
  fake.negotiateRcs = {-50};
  EXPECT_EQ(CheckSession(s_, 0), -50);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_MODE), 0);
  EXPECT_TRUE(fake.events.empty());
}

// With the replication switch off, the lost connection is still reported, but by the single event
// 14059 instead of the series that starts with 2106.
TEST_F(Ctl, CheckSessionWithoutReplicationFailOverLogsAnEvent) {
  replica("REPL1", "REPL1");
  opts_.useReplicationFailover = 0;
  fake.negotiateRcs = {-50};
  EXPECT_EQ(CheckSession(s_, 0), -50);
  EXPECT_EQ(fake.events, std::vector<unsigned>{14059});
}

TEST_F(Ctl, AsNodeCheckOutcomes) {
  s_->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  EXPECT_EQ(AsNodeCheck(s_), 996);  // no server capability 33
  // The request is set anew before each case because a check uses it up. The last call of the test
  // relies on that: it finds no request and returns 0.
  s_->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  s_->serverBits({33});
  opts_.clusterNode = 1;
  EXPECT_EQ(AsNodeCheck(s_), ASNODE_RC_CLUSTER);
  EXPECT_FALSE(s_->sessGetBool(SESS_ATTR_ASNODE_WANTED));
  opts_.clusterNode = 0;
  s_->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  s_->sessSetString(SESS_ATTR_ASNODE, " ");
  EXPECT_EQ(AsNodeCheck(s_), 0);  // one blank: stay on the own node
  EXPECT_FALSE(s_->sessGetBool(SESS_ATTR_PROXY));
  EXPECT_EQ(AsNodeCheck(s_), 0);  // nothing to check
}

// A server without the proxy capability: the login callback hears that the own node was
// refused as the node to act for.
TEST_F(Ctl, AsNodeCheckReportsTheMissingCapability) {
  std::vector<std::pair<std::string, int>> notices;
  fake.onLogin = [&notices](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_NODE_NOTICE)
      notices.emplace_back(r->nodeNotice.name ? r->nodeNotice.name : "", r->nodeNotice.code);
    return 0;
  };
  s_->sessSetString(SESS_ATTR_NODENAME, "NODE1");
  s_->sessSetString(SESS_ATTR_ASNODE, "TARGET");
  s_->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  EXPECT_EQ(AsNodeCheck(s_), 996);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "NODE1");
  EXPECT_EQ(notices[0].second, 996);  // the code the missing capability gives
}

// With user-id authentication asked for, only a main session offers the login dialog.
TEST_F(Ctl, LogonOffersTheDialogForAUserIdOnlyOnAMainSession) {
  for (bool cloned : {false, true}) {
    fake.reset();
    SessionObject* s = new CtlSess(&opts_);
    s->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
    s->sessSetBool(SESS_ATTR_CLONED, cloned);
    // Both sessions must sign on successfully; the clone differs merely in not asking through the
    // dialog.
    EXPECT_EQ(sessCntlLogon(s), 0);
    const bool dialog = std::find(fake.kinds.begin(), fake.kinds.end(), LOGIN_DIALOG) != fake.kinds.end();
    EXPECT_EQ(dialog, !cloned) << cloned;
    s->sessSetBool(SESS_ATTR_CLONED, false);  // the session owns its policy object
    SessionObject::release(s);
  }
}

// The answer needs both conditions. A session in its initial state gives 0 although the ping would
// succeed, and a signed-on session gives 0 once the ping returns -50.
TEST_F(Ctl, IsConnectedNeedsASignedOnSessionThatAnswers) {
  EXPECT_EQ(IsConnected(s_), 0);
  s_->sessSetState(sSignedOn);
  EXPECT_EQ(IsConnected(s_), 1);
  pingRc = -50;
  EXPECT_EQ(IsConnected(s_), 0);
}

// ---- Reconnecting --------------------------------------------------------------------------

struct Events {
  std::vector<uint8_t> seen;
  // What record returns for REOPEN_WAITING. RC_CONTINUE lets the reconnection go on; another value
  // ends it and becomes the result of ReopenSess.
  int answer2 = RC_CONTINUE;
};

// The callback handed to ReopenSess and CheckSession2. It notes each event in order in the Events
// passed as arg, and agrees to go on except where answer2 says otherwise.
int record(Sess_o*, uint8_t ev, void* arg, const char*) {
  auto* e = static_cast<Events*>(arg);
  e->seen.push_back(ev);
  return ev == REOPEN_WAITING ? e->answer2 : RC_CONTINUE;
}

// With no restart duration the refusal comes before the first callback, so not even REOPEN_BEGIN
// is seen.
TEST_F(Ctl, ReopenWithoutARestartDurationGives500) {
  opts_.commRestartDuration = 0;
  Events e;
  EXPECT_EQ(ReopenSess(s_, record, &e), RC_NO_REOPEN);
  EXPECT_TRUE(e.seen.empty());
}

// Two lost connections and a success make three rounds, each with a wait and a sign-on. That gives
// BEGIN, three WAITING and DONE, at least five events, and counts as one reconnection, not three.
// A duration of 1 must leave room for three intervals of 1.
TEST_F(Ctl, ReopenRetriesEveryIntervalUntilConnected) {
  opts_.commRestartDuration = 1;
  opts_.commRestartInterval = 1;
  fake.negotiateRcs = {-50, -50, 0};
  Events e;
  ASSERT_EQ(ReopenSess(s_, record, &e), 0);
  ASSERT_GE(e.seen.size(), 5u);
  EXPECT_EQ(e.seen.front(), REOPEN_BEGIN);
  EXPECT_EQ(e.seen.back(), REOPEN_DONE);
  EXPECT_EQ(std::count(e.seen.begin(), e.seen.end(), REOPEN_WAITING), 3);
  EXPECT_EQ(s_->sessGetUint32(SESS_ATTR_RECONNECTS), 1u);
  EXPECT_EQ(countOf("negotiate"), 3);
}

// The wait comes before the attempt, so a callback that refuses at the first wait prevents any
// open. Its 7 is returned unchanged.
TEST_F(Ctl, ReopenStopsWhenTheCallbackSaysSo) {
  opts_.commRestartDuration = 9999;
  opts_.commRestartInterval = 1;
  Events e;
  e.answer2 = 7;
  EXPECT_EQ(ReopenSess(s_, record, &e), 7);
  EXPECT_EQ(countOf("open"), 0);
  EXPECT_EQ(e.seen.back(), REOPEN_GAVE_UP);
}

// The user's stop (101) ends the reconnection like any other failure: it is reported given up.
TEST_F(Ctl, ReopenStoppedByTheUserIsReportedGivenUp) {
  opts_.commRestartDuration = 9999;
  opts_.commRestartInterval = 1;
  Events e;
  e.answer2 = RC_USER_QUIT;
  EXPECT_EQ(ReopenSess(s_, record, &e), RC_USER_QUIT);
  EXPECT_EQ(countOf("open"), 0);
  EXPECT_EQ(e.seen, (std::vector<uint8_t>{REOPEN_BEGIN, REOPEN_WAITING, REOPEN_GAVE_UP}));
}

TEST_F(Ctl, ReopenRunsTheSchedulersHandlerOnAScheduledSession) {
  opts_.commRestartDuration = 1;
  opts_.commRestartInterval = 1;
  s_->sessSetUint8(SESS_ATTR_SESS_TYPE, 5);
  // Static because the handler is a lambda without captures. It is set to 0 separately since a
  // static initialiser would not run again if the test were repeated in one process.
  static int handled;
  handled = 0;
  s_->reopenHandler = [](Sess_o*) {
    ++handled;
    return handled == 1 ? -50 : 0;  // the first reopen fails like a lost connection
  };
  Events e;
  ASSERT_EQ(ReopenSess(s_, record, &e), 0);
  // A -50 from the handler repeats the whole round, sign-on included: two handler calls go with
  // two negotiations.
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(countOf("negotiate"), 2);
}

// The flag, not a scripted result, decides here: the sign-on itself has no failure to report. The
// flag is cleared once it has been reported, so the next reconnection does not find it again.
TEST_F(Ctl, ReopenFindsAPendingResult19) {
  opts_.commRestartDuration = 1;
  opts_.commRestartInterval = 1;
  s_->sessSetBool(SESS_ATTR_RC19_ACCEPTED, true);
  Events e;
  EXPECT_EQ(ReopenSess(s_, record, &e), REOPEN_RC_SIGNON19);
  EXPECT_NE(std::find(e.seen.begin(), e.seen.end(), REOPEN_SIGNON19), e.seen.end());
  EXPECT_FALSE(s_->sessGetBool(SESS_ATTR_RC19_ACCEPTED));
}

// A wrong password ends the reconnection after one negotiation, while a plain logon would try
// three times. The other two 137s stay in the script unused.
TEST_F(Ctl, ReopenAnotherFailureEndsAtOnce) {
  opts_.commRestartDuration = 1;
  opts_.commRestartInterval = 1;
  fake.negotiateRcs = {137, 137, 137};
  Events e;
  EXPECT_EQ(ReopenSess(s_, record, &e), 137);
  EXPECT_EQ(countOf("negotiate"), 1);
  EXPECT_EQ(e.seen.back(), REOPEN_GAVE_UP);
}

// The -50 is the answer to the check itself and the 0 belongs to the reconnection it starts. A
// null session is accepted too and gives 0.
TEST_F(Ctl, CheckSession2ReconnectsAtLevel0) {
  opts_.commRestartDuration = 1;
  opts_.commRestartInterval = 1;
  fake.negotiateRcs = {-50, 0};
  Events e;
  ASSERT_EQ(CheckSession2(s_, 1, record, &e), 0);  // level 1 asked, level 0 run
  EXPECT_EQ(e.seen.front(), REOPEN_BEGIN);
  EXPECT_EQ(e.seen.back(), REOPEN_DONE);
  EXPECT_EQ(s_->sessGetUint32(SESS_ATTR_RECONNECTS), 1u);
  EXPECT_EQ(CheckSession2(nullptr, 0, record, &e), 0);
}

TEST_F(Ctl, CheckSession2WithoutRestartGives500) {
  opts_.commRestartDuration = 0;
  fake.negotiateRcs = {-50};
  Events e;
  EXPECT_EQ(CheckSession2(s_, 0, record, &e), RC_NO_REOPEN);
  EXPECT_TRUE(e.seen.empty());
}

// Both requestors are built alike but for their second argument. With 1 reconnection is refused
// before any callback; with 0 it runs as usual.
TEST_F(Ctl, PersistentRequestorMeansNoReconnection) {
  opts_.commRestartDuration = 1;
  opts_.commRestartInterval = 1;
  fake.negotiateRcs = {-50, 0};
  ZccSessionRequestor persistent(&opts_, 1, 1);
  srP = &persistent;
  Events e;
  EXPECT_EQ(ReopenSess(s_, record, &e), RC_NO_REOPEN);
  EXPECT_EQ(CheckSession2(s_, 0, record, &e), RC_NO_REOPEN);
  EXPECT_TRUE(e.seen.empty());
  EXPECT_EQ(countOf("negotiate"), 1);  // CheckSession2's own check only
  ZccSessionRequestor passing(&opts_, 0, 1);
  srP = &passing;
  fake.negotiateRcs = {0};
  // Puts the session back to its unconnected state, so that the reconnection has a logon to
  // perform.
  s_->sessSetState(sInit);
  EXPECT_EQ(ReopenSess(s_, record, &e), 0);
  EXPECT_EQ(e.seen.front(), REOPEN_BEGIN);
  // The global points to a local object and must be cleared before that goes out of scope. The
  // checks above are EXPECTs, which do not return, so this line is reached even when one fails.
  srP = nullptr;
}

// ---- Logon as another node -------------------------------------------------------------------

struct NewNode {
  std::string node, uid, pw;
  int rc = 0;
  std::string offeredNode{}, offeredUid{};  // what the dialog was offered
};

// Keeps the pointer, so n must outlive the callbacks. A test can assign a new value to the same
// object to change the next answer without installing the callback again.
void answerNewNode(NewNode* n) {
  fake.onLogin = [n](uint16_t kind, loginStruct_t* r) {
    if (kind != LOGIN_DIALOG_ALL) return 0;
    // The offered names are saved before the answers are written into the same buffers.
    n->offeredNode = r->names.nodeName;
    n->offeredUid = r->names.userId;
    EXPECT_EQ(r->names.nodeNameMax, 64);
    EXPECT_EQ(r->names.passwordMax, 64);
    // The buffers take 64 characters and a terminator, hence 65.
    snprintf(r->names.nodeName, 65, "%s", n->node.c_str());
    snprintf(r->names.userId, 65, "%s", n->uid.c_str());
    snprintf(r->names.password, 65, "%s", n->pw.c_str());
    return n->rc;
  };
}

TEST_F(Ctl, LogonNewSessionSignsOnAsTheNodeGiven) {
  s_->serverBits({10});
  s_->sessSetState(sSignedOn);
  // The node is typed in lower case and comes back as OTHER1, while the password must keep its
  // case. The empty user id is filled from the node name.
  NewNode n{"other1", "", "pw2"};
  answerNewNode(&n);
  ASSERT_EQ(LogonNewSession(s_), 0);
  EXPECT_EQ(n.offeredNode, "");  // the command line offers nothing
  EXPECT_STREQ(opts_.nodeName, "OTHER1");
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_NODENAME), "OTHER1");
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_USERID), "OTHER1");  // the user id defaults to the node
  EXPECT_STREQ(s_->sessGetPassword(), "pw2");
  EXPECT_EQ(opts_.virtualNodeInUse, 1);
  EXPECT_EQ(s_->sessGetState(), sSignedOn);
  EXPECT_EQ(countOf("close"), 1);
  EXPECT_EQ(countOf("negotiate"), 1);
}

// With the no-terminal prompt set, the dialog starts out with the session's names. Signing on as
// the node already configured must not raise virtualNodeInUse.
TEST_F(Ctl, LogonNewSessionOffersTheCurrentNamesToTheGui) {
  s_->serverBits({10});
  s_->sessSetBool(SESS_ATTR_PROMPT_NO_TTY, true);
  s_->sessSetString(SESS_ATTR_USERID, "ADMIN1");
  NewNode n{"NODE1", "admin1", "pw2"};
  answerNewNode(&n);
  ASSERT_EQ(LogonNewSession(s_), 0);
  EXPECT_EQ(n.offeredNode, "NODE1");
  EXPECT_EQ(n.offeredUid, "ADMIN1");
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_USERID), "ADMIN1");
  EXPECT_EQ(opts_.virtualNodeInUse, 0);  // the configured node
}

// Goes through the failures in the order they can occur: no server capability, no node name, the
// dialog refused, the sign-on refused. The last one comes after the names were changed, so it must
// put back the node, user id and password.
TEST_F(Ctl, LogonNewSessionFailuresKeepWhatWasConfigured) {
  EXPECT_EQ(LogonNewSession(s_), RC_NO_CAPABILITY);
  s_->serverBits({10});
  NewNode n{"", "", ""};
  answerNewNode(&n);
  EXPECT_EQ(LogonNewSession(s_), LOGON_RC_NO_NODENAME);
  n = NewNode{"OTHER1", "", "x"};
  n.rc = 101;
  EXPECT_EQ(LogonNewSession(s_), 101);
  EXPECT_EQ(countOf("close"), 0);  // nothing changed before the dialog answered
  n = NewNode{"OTHER1", "USER9", "wrong"};
  s_->sessSetPassword("secret1");
  s_->sessSetString(SESS_ATTR_USERID, "ADMIN1");
  s_->sessSetString(SESS_ATTR_NODENAME, "NODE1");
  fake.negotiateRcs = {71};
  EXPECT_EQ(LogonNewSession(s_), 71);
  EXPECT_STREQ(opts_.nodeName, "NODE1");
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_NODENAME), "NODE1");
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_USERID), "ADMIN1");
  EXPECT_STREQ(s_->sessGetPassword(), "secret1");
  EXPECT_EQ(opts_.virtualNodeInUse, 0);
}

// ---- LAN-free switch -------------------------------------------------------------------------

TEST_F(Ctl, CheckAndSwitchSessionTriesLanFreeAndFallsBack) {
  opts_.enableLanFree = 1;
  opts_.commMethod = 1;
  s_->sessSetState(sSignedOn);
  // The ping stays at -50 for both calls, so the signed-on state alone cannot satisfy a check.
  pingRc = -50;
  fake.openRcs = {-53};  // the storage agent cannot be reached
  ASSERT_EQ(CheckAndSwitchSession(s_, 0, 0), 0);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_MODE), 0);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_COMM_METHOD), 1);
  EXPECT_TRUE(s_->sessGetBool(SESS_ATTR_LANFREE_FAILED));
  EXPECT_EQ(fake.events, std::vector<unsigned>{14048});  // once
  EXPECT_EQ(fake.eventSets, std::vector<unsigned char>{8});
  // One open for the storage agent, which fails with -53, and one for the direct path to the
  // server.
  EXPECT_EQ(countOf("open"), 2);
  // The agent is back: the path holds, the server hears of it, the mark goes.
  fake.events.clear();
  ASSERT_EQ(CheckAndSwitchSession(s_, 0, 0), 0);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_MODE), 1);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_COMM_METHOD), 5);
  EXPECT_FALSE(s_->sessGetBool(SESS_ATTR_LANFREE_FAILED));
  EXPECT_EQ(fake.events, std::vector<unsigned>{14049});
}

// The worker sessions of one backup are made anew from the main session's options: the
// server hears once that the path went down; a plain logon that gets through the agent
// again tells it nothing (the switch check does), so the path stays marked down.
TEST_F(Ctl, WorkerSessionsOfOneClientReportTheLanFreePathOnce) {
  opts_.enableLanFree = 1;
  opts_.commMethod = 1;
  struct Row {
    const char* name;
    std::deque<int> openRcs;
    int mode;  // the path the worker ends on
    std::vector<unsigned> events;
  } rows[] = {
      {"the agent cannot be reached", {-53}, 0, {14048}},
      {"a second worker while it is down", {-53}, 0, {}},
      {"the agent is back", {}, 1, {}},
      {"and stays", {}, 1, {}},
      {"down again", {-53}, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.events.clear();
    fake.openRcs = row.openRcs;
    // Each row makes and releases its own session, so the knowledge that the path was already
    // reported cannot live in a session; it has to survive in what they share.
    SessionObject* w = new CtlSess(&opts_);
    ASSERT_TRUE(w->constructed());
    w->sessSetUint8(SESS_ATTR_SESS_MODE, 1);
    EXPECT_EQ(CheckSession(w, SESS_LOAD_SESSION), 0);
    EXPECT_EQ(w->sessGetUint8(SESS_ATTR_SESS_MODE), row.mode);
    EXPECT_EQ(w->sessGetBool(SESS_ATTR_LANFREE_FAILED), row.mode == 0);
    EXPECT_EQ(fake.events, row.events);
    SessionObject::release(w);
  }
  // The main session, which stayed on the agent's path, finds the state the workers left.
  fake.events.clear();
  s_->sessSetUint8(SESS_ATTR_SESS_MODE, 1);
  s_->sessSetState(sSignedOn);
  pingRc = -50;
  // The forced check gets through the agent and finds the path still marked down by the workers,
  // so the main session is the one to send 14049.
  ASSERT_EQ(CheckAndSwitchSession(s_, SESS_LOAD_SESSION, 1), 0);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_MODE), 1);
  EXPECT_EQ(fake.events, std::vector<unsigned>{14049});
}

// Without LAN-free and without force, the call does nothing, not even a ping that shows in the
// log. With force and a dead ping, it logs on once and stays on the direct path.
TEST_F(Ctl, CheckAndSwitchSessionChecksOnlyWhenForced) {
  s_->sessSetState(sSignedOn);
  EXPECT_EQ(CheckAndSwitchSession(s_, 0, 0), 0);
  EXPECT_TRUE(fake.log.empty());
  pingRc = -50;
  EXPECT_EQ(CheckAndSwitchSession(s_, 0, 1), 0);  // a plain check
  EXPECT_EQ(countOf("negotiate"), 1);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_MODE), 0);
  // A secondary session never switches, even with LAN-free on.
  opts_.enableLanFree = 1;
  s_->sessSetBool(SESS_ATTR_CLONED, true);
  fake.log.clear();
  EXPECT_EQ(CheckAndSwitchSession(s_, 0, 0), 0);
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(CheckAndSwitchSession(s_, 0, 1), 0);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_MODE), 0);
  s_->sessSetBool(SESS_ATTR_CLONED, false);  // a clone does not own its policy object
}

// ---- Virtual-server sessions -----------------------------------------------------------------

struct Made {
  std::vector<Sess_o*> made;
  // Password access in force when the last session was made; -1 means that none was made.
  int accessAtMaking = -1;
  int deleted = 0;
};
// The hooks below are lambdas without captures, so they reach the record of the current test
// through this global.
Made* gMade = nullptr;

// Adds hooks for making and deleting sessions to the base fixture, for functions that create a
// session themselves. The pointers kept in made are not removed on deletion, so they must not be
// followed afterwards.
class VsCtl : public Ctl {
 protected:
  void SetUp() override {
    Ctl::SetUp();
    gMade = &made_;
    // Starts from the installed table, so the ping and logon set by the base fixture stay in
    // place.
    sessLayerFuncs_t f = sessGetLayerFuncs();
    f.newSessionObject = [](clientOptions* o, int) -> Sess_o* {
      gMade->accessAtMaking = o->passwordAccess;
      auto* s = new CtlSess(o);
      gMade->made.push_back(s);
      return s;
    };
    f.deleteSessionObject = [](Sess_o*& s) {
      gMade->deleted++;
      delete s;
      // The pointer comes by reference and is cleared, so the caller is not left with the address
      // of a deleted session.
      s = nullptr;
    };
    sessInstallLayerFuncs(&f);
  }
  Made made_;
};

TEST_F(VsCtl, CreateVSSessionCopiesTheSignOnState) {
  opts_.passwordAccess = 1;
  opts_.encryptKey = 0;
  s_->sessSetUint8(SESS_ATTR_PSWD_STATE, 4);
  s_->sessSetUint8(SESS_ATTR_USERID_STATE, 2);
  s_->sessSetUint8(SESS_ATTR_AUTH_WHO, 1);
  s_->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s_->sessSetPassword("secret1");
  Sess_o* vs = CreateVSSession(s_);
  ASSERT_NE(vs, nullptr);
  EXPECT_EQ(made_.accessAtMaking, 0);  // made under PROMPT
  // The change to PROMPT lasts only while the session is being made; the shared options must have
  // their value back afterwards.
  EXPECT_EQ(opts_.passwordAccess, 1);
  EXPECT_EQ(vs->sessGetUint8(SESS_ATTR_PSWD_STATE), 4);
  EXPECT_EQ(vs->sessGetUint8(SESS_ATTR_USERID_STATE), 2);
  EXPECT_EQ(vs->sessGetUint8(SESS_ATTR_AUTH_WHO), 1);
  EXPECT_TRUE(vs->sessGetBool(SESS_ATTR_USERID_AUTH_REQ));
  EXPECT_STREQ(vs->sessGetString(SESS_ATTR_USERID), "NODE1");  // no user id: the node name
  EXPECT_STREQ(vs->sessGetPassword(), "secret1");
  EXPECT_EQ(vs->sessGetUint16(SESS_ATTR_COMM_METHOD), 5);
  EXPECT_EQ(vs->sessGetUint8(SESS_ATTR_SESS_MODE), 2);
  delete_SessionObject(vs);
  opts_.encryptKey = 1;  // SAVE keeps the password access as it is
  vs = CreateVSSession(s_);
  EXPECT_EQ(made_.accessAtMaking, 1);
  delete_SessionObject(vs);
}

TEST_F(VsCtl, GetVSSessionChecksTheNewSession) {
  Sess_o* vs = getVSSession(s_);
  ASSERT_NE(vs, nullptr);
  EXPECT_EQ(vs->sessGetState(), sSignedOn);
  EXPECT_FALSE(std::find(fake.kinds.begin(), fake.kinds.end(), LOGIN_SUCCESSFUL) != fake.kinds.end());
  delete_SessionObject(vs);
  fake.openRcs = {-53};
  EXPECT_EQ(getVSSession(s_), nullptr);
  // One deletion is the explicit one above, the other is made by getVSSession itself when the open
  // fails with -53.
  EXPECT_EQ(made_.deleted, 2);  // the failed one is not kept
  sessLayerFuncs_t f = sessGetLayerFuncs();
  f.newSessionObject = nullptr;
  sessInstallLayerFuncs(&f);
  EXPECT_EQ(getVSSession(s_), nullptr);
}

// ---- Connection report -----------------------------------------------------------------------

struct Report {
  // Twenty-two strings, so that the index equals the number of the report text, 1 to 21; element 0
  // stays unused.
  std::vector<std::string> t = std::vector<std::string>(22);
  int agent = -1;
};

// Joins the two arrays of the report under one numbering: texts 1 to 14 come from text[0] to
// text[13], texts 15 to 21 from text2[0] to text2[6]. A null pointer is stored as <null>, which
// keeps it apart from an empty text.
void captureReport(Report* rep) {
  fake.onLogin = [rep](uint16_t kind, loginStruct_t* r) {
    if (kind != LOGIN_CONN_INFO) return 0;
    for (int i = 1; i <= 14; i++) rep->t[i] = r->connInfo.text[i - 1] ? r->connInfo.text[i - 1] : "<null>";
    for (int i = 15; i <= 21; i++) rep->t[i] = r->connInfo.text2[i - 15] ? r->connInfo.text2[i - 15] : "<null>";
    rep->agent = r->connInfo.agentInUse;
    return 0;
  };
}

TEST_F(Ctl, ConnectionInfoOfASignedOnSession) {
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  s_->sessSetString(SESS_ATTR_HOME_SERVER, "SERVER1");
  s_->sessSetString(SESS_ATTR_SERVER_TYPE, "Linux/x86_64");
  s_->sessSetServerLevel(8, 1, 20, 3);
  s_->serverBits({31, 42, 46});
  s_->sessSetUint8(SESS_ATTR_DIST_DEDUP, 1);
  s_->force(14, 1);  // backup delete allowed, archive delete not
  s_->force(49, 5);
  s_->sessSetString(SESS_ATTR_OWNER, "root");
  s_->sessSetString(SESS_ATTR_FROM_NODE, "NODE1");
  s_->sessSetString(SESS_ATTR_FROM_OWNER, "root");
  s_->sessSetString(SESS_ATTR_SECURE_DESC, "TLS 1.3");
  // The year is held in two bytes, high byte first: 0x07 0xEA is 7 * 256 + 234 = 2026. The two
  // dates differ in every part checked below, so a mix-up of the two would show.
  const nfDate serverNow{{0x07, 0xEA}, 12, 26, 23, 59, 1};
  const nfDate previousAccess{{0x07, 0xE9}, 3, 4, 5, 6, 7};
  s_->sessSetDate(SESS_ATTR_SERVER_DATE, serverNow);
  s_->sessSetDate(SESS_ATTR_LAST_ACCESS, previousAccess);
  s_->sessSetState(sSignedOn);
  Report rep;
  captureReport(&rep);
  ConnectionInfo(s_);
  // The node's last access, not the server's date and time.
  EXPECT_NE(rep.t[4].find("03/04"), std::string::npos) << rep.t[4];
  EXPECT_NE(rep.t[4].find("05:06:07"), std::string::npos) << rep.t[4];
  EXPECT_EQ(rep.t[4].find("12/26"), std::string::npos) << rep.t[4];
  EXPECT_EQ(rep.t[1], "SERVER1");
  EXPECT_EQ(rep.t[2], "Linux/x86_64");
  EXPECT_EQ(rep.t[3], "Version 8, Release 1, Level 20.3");
  EXPECT_EQ(rep.t[5], "Yes");
  EXPECT_EQ(rep.t[6], "No");
  EXPECT_EQ(rep.t[14], "Yes");
  EXPECT_EQ(rep.t[11], "Policy");
  EXPECT_EQ(rep.t[12], "TLS 1.3");
  EXPECT_EQ(rep.t[8], "root");
  EXPECT_EQ(rep.t[9], "NODE1");
  EXPECT_EQ(rep.t[20], "Not configured");
  EXPECT_EQ(rep.t[21], "Deduplication: client-side");
  EXPECT_EQ(rep.agent, 0);
  EXPECT_EQ(rep.t[15], "");
  EXPECT_EQ(rep.t[4].find("QJS"), std::string::npos) << rep.t[4];
  // Fail-over states and a server without deduplication.
  replica("REPL1", "REPL1");
  // Dropping all server bits changes two texts at once: the deduplication line and text 14, which
  // goes from Yes to No.
  s_->serverBits({});
  ConnectionInfo(s_);
  EXPECT_EQ(rep.t[20], "REPL1 (available for fail-over)");
  EXPECT_EQ(rep.t[21], "Deduplication is not supported by the server");
  EXPECT_EQ(rep.t[14], "No");
  // The same server is shown as available until the session mode becomes 4, then as the one in
  // use.
  s_->sessSetUint8(SESS_ATTR_SESS_MODE, 4);
  s_->sessSetString(SESS_ATTR_REPL_SERVER, "REPL1");
  ConnectionInfo(s_);
  EXPECT_EQ(rep.t[20], "REPL1 (in fail-over mode)");
}

// The session is left in its initial state, so what would describe the connection reads NOT
// CONNECTED. The node name is still shown from the session, and the agent mark still follows
// session mode 1.
TEST_F(Ctl, ConnectionInfoWhenNotConnected) {
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  s_->sessSetString(SESS_ATTR_FROM_NODE, "NODE1");
  s_->sessSetUint8(SESS_ATTR_SESS_MODE, 1);
  Report rep;
  captureReport(&rep);
  ConnectionInfo(s_);
  for (int i : {1, 2, 3, 4, 5, 6, 11, 12, 14, 15, 16, 17, 18, 20, 21}) EXPECT_EQ(rep.t[i], "NOT CONNECTED") << i;
  EXPECT_EQ(rep.t[9], "NODE1");
  EXPECT_EQ(rep.agent, 1);
}

}  // namespace
