// Client-to-client sessions against a scripted acceptor daemon and agent on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "agent_util.h"
#include "common/com/ctl/client2client.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/iccu.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/unx/pstimer.h"
#include "common/ut/base/rc.h"

using namespace c2ctest;

namespace {

// Time source of the keep-alive tests. It is atomic because the monitor thread of a C2C may read
// it while the test moves it. Each of those tests takes the current value as its t0, so time moves
// forward across tests too.
std::atomic<time_t> gNow{1000000};
time_t fakeClock() { return gNow.load(); }

std::string gNodePassword = "nodepw";
void* gContextAsked = nullptr;  // the login context of the session that asked last
// The login context the caller hands on: it knows the node password.
int nodePassword(Sess_o* s) {
  gContextAsked = s->loginContext;
  s->sessSetPassword(gNodePassword.c_str());
  return 0;
}

// Holds the calling session from which C2CInitSession takes the server name, the cipher kind and
// the password callback. These must agree with the agent's Script: another server name ends in
// 5854 and another password in 137, as the rows of kRefusals show.
class C2CTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    sessInstallSessionObject();
    // Set again for each test, since the callback reads a global that outlives the fixture.
    gNodePassword = "nodepw";
    caller_ = std::make_unique<SessionObject>(&opts_, 1);
    caller_->sessSetString(SESS_ATTR_SERVER_NAME, "SRV1");
    caller_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, 1);
    caller_->getPassword = nodePassword;
  }
  void TearDown() override {
    // The caller's session goes while the session globals still exist. The C2C and Agent objects
    // are locals of the test bodies and are already destroyed by now, so the clock can be put back
    // without a monitor of theirs still using the fake one.
    caller_.reset();
    psTimerSetClock(nullptr);
    sessGlobalDestroy();
  }
  // Connects to the scripted acceptor on its own loopback port and returns the code unasserted, so
  // that the refusal tests can compare it. The handle, build_ and mod_ are outputs of the call;
  // the VM-center texts stay null unless a test gives them.
  int open(C2C& c, Agent& a, uint16_t* h, const char* vmcHost = nullptr, const char* vmcUser = nullptr,
           const char* vmcPw = nullptr, const char* multi = "") {
    std::string port = std::to_string(a.acceptorPort());
    return c.C2CInitSession(h, "NODE1", multi, "REMOTE1", "127.0.0.1", port.c_str(), &opts_, caller_.get(), vmcHost,
                            vmcUser, vmcPw, &build_, &mod_);
  }
  // Opens a handle with the default arguments and waits for the agent's side of the sign-on.
  void signOn(C2C& c, Agent& a, uint16_t* h) {
    // A failed ASSERT leaves just this helper, not the test that called it. Callers therefore wrap
    // signOn in ASSERT_NO_FATAL_FAILURE, or they would go on with handle 0.
    ASSERT_EQ(open(c, a, h), 0);
    ASSERT_TRUE(a.finish()) << a.error();
  }
  // Receives one verb on the handle (shared mode) into a copy.
  View recvOn(C2C& c, uint16_t h, int* rcOut = nullptr) {
    // A handle has to be put into the receive state before its verb can be collected. The shared
    // receive then names the handle that has something, which must be this one as no other is
    // receiving.
    EXPECT_EQ(c.C2CPutSessInRecvState(h), 0);
    uint16_t got = 0, rc = 0;
    EXPECT_EQ(c.C2CRecvVerbBuffer(&got, &rc), 0);
    EXPECT_EQ(got, h);
    // The code is delivered unsigned; the cast brings back the sign, so 0xFFFF reads as -1.
    if (rcOut) *rcOut = static_cast<int16_t>(rc);
    // A failed receive ends the handle, so there is no verb buffer left to copy from.
    if (rc != 0) return {};
    unsigned char* v = c.C2CGetVerbBuffer(h);
    // The copy stays valid when the test packs its next verb into the same buffer. The buffer
    // itself still holds the received verb until then, which is why tests can also run the unpack
    // functions on it.
    return View{Bytes(v, v + GetVerbLen(v))};
  }
  clientOptions opts_;
  std::unique_ptr<SessionObject> caller_;
  unsigned char build_ = 0, mod_ = 0;
};

// ---- Signing on ----------------------------------------------------------------------

class SignOn : public C2CTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignOn, AsNodeThroughTheNodeSlot) {
  const int cph = GetParam();
  // Both ends must use the same cipher kind, so the parameter goes into the caller's session here
  // and into the script below.
  caller_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, static_cast<uint8_t>(cph));
  Script s;
  s.cipher = cph;
  s.agentMod = 3;
  Agent a(s);
  C2C c;
  uint16_t h = 0;
  ASSERT_EQ(open(c, a, &h, nullptr, nullptr, nullptr, "MULTI1"), 0);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(h, 1);
  // 41 is the level that passes; the refusal rows show 40 and 200 ending in 5853.
  EXPECT_EQ(build_, 41);
  EXPECT_EQ(mod_, 3);  // the sub-level is not compared
  EXPECT_EQ(a.seen().identifyNode, "NODE1");
  EXPECT_EQ(a.seen().identifyMulti, "MULTI1");
  EXPECT_EQ(a.seen().identifyCharSet, 21u);
  EXPECT_EQ(a.seen().signOnId, "NODE1");
  EXPECT_TRUE(a.seen().nodeSlot);
  EXPECT_FALSE(a.seen().userSlot);
  EXPECT_TRUE(a.seen().tokenBack);
  EXPECT_TRUE(a.seen().vmcPasswordField.empty());
  // NODE1 has five characters at two bytes each on the wire, which gives the 10 on top of the 70
  // fixed bytes. A VM-center text or a second id would make the verb longer.
  EXPECT_EQ(a.seen().signOnLength, 70u + 10u);  // the id's wire form and nothing else
  char out[65] = "untouched";
  c.C2CGetRemoteNodeName(h, out);
  EXPECT_STREQ(out, "REMOTE1");
  c.C2CGetRemoteMultiNodeName(h, out);
  EXPECT_STREQ(out, "MULTI1");
  c.C2CGetLocalKvtNodeName(h, out);
  EXPECT_STREQ(out, "NODE1");
  c.C2CGetRemoteHostIP(h, out);
  EXPECT_STREQ(out, "127.0.0.1");
  c.C2CGetRemoteHostPortNum(h, out);
  EXPECT_EQ(out, std::to_string(a.acceptorPort()));

  // The buffer cipher uses the challenge's first key, which the agent learnt.
  unsigned char text[] = "proxy request text";
  unsigned char* sealed = nullptr;
  unsigned sealedLen = 0;
  ASSERT_EQ(c.C2CCipherBuffer(h, 1, text, sizeof text, &sealed, &sealedLen), 0);
  ASSERT_NE(sealed, nullptr);
  Bytes key = a.seen().sessionKey;
  // The key is filled up with zero bytes to the 32 that are handed to the cipher helper.
  key.resize(32, 0);
  // The agent's own cipher opens what the client sealed, which proves that both hold the same key.
  // The length is checked as well: 18 characters and the terminator must come back as exactly 19
  // bytes, without any cipher padding.
  EXPECT_EQ(cipher(cph, false, key, Bytes(sealed, sealed + sealedLen)), Bytes(text, text + sizeof text));
  unsigned char* plain = nullptr;
  unsigned plainLen = 0;
  ASSERT_EQ(c.C2CCipherBuffer(h, 0, sealed, sealedLen, &plain, &plainLen), 0);
  EXPECT_EQ(Bytes(plain, plain + plainLen), Bytes(text, text + sizeof text));
  ZORFREE(sealed);
  ZORFREE(plain);

  // A sealed buffer whose first byte happens to be zero still opens. The number leads, so
  // every try has a first cipher block of its own.
  bool tried = false;
  // About one sealed text in 256 starts with a zero byte, so 20000 tries are practically certain
  // to meet one; the loop stops at the first. The case matters because a leading zero means an
  // empty text when enciphering, and that rule must not be applied to sealed input.
  for (int i = 0; i < 20000 && !tried; ++i) {
    std::string t = std::to_string(i) + " text";
    auto* in = reinterpret_cast<unsigned char*>(t.data());
    ASSERT_EQ(c.C2CCipherBuffer(h, 1, in, t.size() + 1, &sealed, &sealedLen), 0);
    if (sealed[0] == 0) {
      tried = true;
      ASSERT_EQ(c.C2CCipherBuffer(h, 0, sealed, sealedLen, &plain, &plainLen), 0);
      ASSERT_NE(plain, nullptr);
      EXPECT_EQ(Bytes(plain, plain + plainLen), Bytes(in, in + t.size() + 1));
      ZORFREE(plain);
    }
    // Every call allocates a new output buffer that the caller owns, so each pass frees its own.
    ZORFREE(sealed);
  }
  EXPECT_TRUE(tried);

  EXPECT_EQ(c.C2CEndSession(h), 0);
  // Ending the session tells the agent so with a bare 16-byte disconnect verb.
  View d{a.recv()};
  EXPECT_EQ(d.code(), kDisconnect);
  EXPECT_EQ(d.length(), 16u);
  c.C2CGetRemoteNodeName(h, out);  // an ended handle leaves out alone
  // The port text is what the last successful getter left in out.
  EXPECT_EQ(out, std::to_string(a.acceptorPort()));
}

TEST_P(SignOn, AsAdministratorThroughTheUserSlot) {
  const int cph = GetParam();
  caller_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, static_cast<uint8_t>(cph));
  Script s;
  s.cipher = cph;
  s.password = "AdminPw";
  Agent a(s);
  C2C c;
  // The credentials have to be set before the session is opened, since the sign-on picks the id
  // and the slot from them. The script expects AdminPw, so a proof made with the caller's node
  // password would be refused.
  c.C2CSetAdminCredentials("admin1", "AdminPw");
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  EXPECT_EQ(a.seen().signOnId, "admin1");
  EXPECT_TRUE(a.seen().userSlot);
  EXPECT_FALSE(a.seen().nodeSlot);
  EXPECT_TRUE(a.seen().tokenBack);
}

// The VM-center password goes enciphered under the key of the password the challenge
// proves; host address and user stay plain texts.
TEST_P(SignOn, VmCenterPasswordTravelsEnciphered) {
  const int cph = GetParam();
  caller_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, static_cast<uint8_t>(cph));
  Script s;
  s.cipher = cph;
  Agent a(s);
  C2C c;
  uint16_t h = 0;
  ASSERT_EQ(open(c, a, &h, "vc.example", "vcuser", "Vc-Secret1"), 0);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(a.seen().vmcHost, "vc.example");
  EXPECT_EQ(a.seen().vmcUser, "vcuser");
  ASSERT_FALSE(a.seen().vmcPasswordField.empty());
  // Comparing with the wire form, not the plain characters, rules out that the password was merely
  // converted to two-byte text. The next check shows that the agent can open the field with the
  // key it learnt.
  EXPECT_NE(a.seen().vmcPasswordField, wire("Vc-Secret1"));
  EXPECT_EQ(a.seen().vmcPassword, "Vc-Secret1");
}

// The session made for the agent asks for its password with the caller's login context.
TEST_F(C2CTest, TheAgentSessionTakesOverTheCallersLoginContext) {
  // Just the address of this variable matters: it is a value that no other session could have by
  // chance.
  int owner = 0;
  caller_->loginContext = &owner;
  gContextAsked = nullptr;
  Agent a(Script{});
  C2C c;
  uint16_t h = 0;
  ASSERT_EQ(open(c, a, &h), 0);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(gContextAsked, &owner);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, SignOn, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 1 ? "DES56" : "AES128"; });

// One way for the agent to depart from a good sign-on. edit changes a default Script before the
// agent starts, rc is what C2CInitSession must return, and name becomes part of the test's name,
// so it has to be unique and made of letters, digits or underscores.
struct Refusal {
  const char* name;
  void (*edit)(Script*);
  int rc;
};

class Refused : public C2CTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, WithTheCode) {
  Script s;
  GetParam().edit(&s);
  Agent a(s);
  C2C c;
  // 77 is not a handle this table would give out, so finding it unchanged shows that the output is
  // left alone on failure.
  uint16_t h = 77;
  EXPECT_EQ(open(c, a, &h), GetParam().rc);
  EXPECT_EQ(h, 77);
  // The result is not checked, because a client that breaks off can leave the script unfinished.
  a.finish();
  // Nothing stays open: no handle was handed out.
  EXPECT_EQ(c.C2CSendVerbBuffer(1), C2C_RC_BAD_HANDLE);
}

// The codes fall into groups. Level and server name give 5853 and 5854, the name being compared
// with its case. A result sent by the agent or the acceptor comes back unchanged, such as 77, 53
// or 12. A failed mutual proof gives 137, whether the token, the node result or the password is at
// fault. A verb of another kind gives 113.
const Refusal kRefusals[] = {
    {"OtherLevel", [](Script* s) { s->agentBuild = 40; }, 5853},
    {"UnknownBuild", [](Script* s) { s->agentBuild = 200; }, 5853},
    {"ServerNameCaseDiffers", [](Script* s) { s->serverName = "srv1"; }, 5854},
    {"OtherServer", [](Script* s) { s->serverName = "SRV2"; }, 5854},
    {"AgentWithoutAuthentication", [](Script* s) { s->authentication = 0; }, 5852},
    {"IdentifyResult", [](Script* s) { s->identifyResult = 77; }, 77},
    {"SignOnResult", [](Script* s) { s->signOnResult = 53; }, 53},
    {"AcceptorResult", [](Script* s) { s->acceptorResult = 12; }, 12},
    // The acceptor's port text is taken as a number: one that names no port fails the connect.
    {"AcceptorPortNotANumber", [](Script* s) { s->portText = "ab"; }, COMM_RC_CONN_FAILED},
    {"AcceptorPortZero", [](Script* s) { s->portText = "0"; }, COMM_RC_CONN_FAILED},
    {"AgentGivesBackAnotherToken", [](Script* s) { s->corruptR2 = true; }, 137},
    {"AgentNodeResult", [](Script* s) { s->resultNode = 61; }, 137},
    {"AgentKnowsAnotherPassword", [](Script* s) { s->password = "other"; }, 137},
    {"IdentifyAnsweredByAnotherVerb", [](Script* s) { s->identifyCode = kPing; }, 113},
    {"ChallengeAnswerTooShort", [](Script* s) { s->shortAnswer = true; }, 5804},
    {"ChallengeAnsweredByAnotherVerb", [](Script* s) { s->pingForAnswer = true; }, 113},
};
INSTANTIATE_TEST_SUITE_P(Agent, Refused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST_F(C2CTest, AdministratorResultDecidesWithAnId) {
  Script s;
  s.password = "adminpw";
  // The node result says success and the user result does not. With an administrator id the user
  // result counts, so the sign-on fails; the AgentNodeResult row is the counterpart without an id.
  s.resultNode = 0;
  s.resultUser = 11;
  Agent a(s);
  C2C c;
  c.C2CSetAdminCredentials("admin1", "adminpw");
  uint16_t h = 0;
  EXPECT_EQ(open(c, a, &h), 137);
}

TEST_F(C2CTest, VerifyRemoteClientIdentifiesWithoutSigningOn) {
  Script s;
  s.stopAfterIdentify = true;
  // An agent without authentication makes C2CInitSession fail with 5852. Here the call still
  // succeeds and reports the 0 in the response, leaving the decision to the caller.
  s.authentication = 0;
  Agent a(s);
  C2C c;
  diIdentifyResp_t r;
  std::string port = std::to_string(a.acceptorPort());
  ASSERT_EQ(c.C2CVerifyRemoteClient("NODE1", "", "REMOTE1", "127.0.0.1", port.c_str(), &opts_, &r), 0);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_STREQ(r.serverName, "SRV1");
  EXPECT_STREQ(r.replServerName, "REPL1");
  EXPECT_EQ(r.agentBuild, 41);
  EXPECT_EQ(r.authentication, 0);
  EXPECT_TRUE(a.seen().signOnId.empty());
}

// ---- Handles -------------------------------------------------------------------------

TEST_F(C2CTest, KeepAliveIntervalIsBounded) {
  C2C c;
  // The default is 5, and values are clamped to 0 through 15: 20 becomes 15 and -3 becomes 0. No
  // session is needed to set it. With 0 no pings are sent, as the last test of this file shows.
  EXPECT_EQ(c.C2CGetKeepAliveInterval(), 5);
  c.C2CSetKeepAliveInterval(20);
  EXPECT_EQ(c.C2CGetKeepAliveInterval(), 15);
  c.C2CSetKeepAliveInterval(-3);
  EXPECT_EQ(c.C2CGetKeepAliveInterval(), 0);
  c.C2CSetKeepAliveInterval(7);
  EXPECT_EQ(c.C2CGetKeepAliveInterval(), 7);
}

TEST_F(C2CTest, HandlesOutOfRangeOrEnded) {
  Agent a(Script{});
  C2C c;
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  // With one session open, 0 lies below the first handle and 2 just past the last.
  for (uint16_t bad : {uint16_t{0}, uint16_t{2}}) {
    EXPECT_EQ(c.C2CSendVerbBuffer(bad), C2C_RC_BAD_HANDLE) << bad;
    EXPECT_EQ(c.C2CPutSessInRecvState(bad), C2C_RC_BAD_HANDLE) << bad;
    EXPECT_EQ(c.C2CRecvVerbBuffer(bad), C2C_RC_BAD_HANDLE) << bad;
    // Ending an unknown handle counts as success, unlike sending or receiving on it, so cleanup
    // code may end a handle twice.
    EXPECT_EQ(c.C2CEndSession(bad), 0) << bad;
  }
  unsigned char in[] = "x";
  unsigned char* out = nullptr;
  unsigned outLen = 0;
  EXPECT_EQ(c.C2CCipherBuffer(0, 1, in, 2, &out, &outLen), C2C_RC_BAD_HANDLE);
  EXPECT_EQ(c.C2CEndSession(h), 0);
  EXPECT_EQ(c.C2CSendVerbBuffer(h), C2C_RC_BAD_HANDLE);
  EXPECT_EQ(c.C2CEndSession(h), 0);
}

TEST_F(C2CTest, SecondSessionMakesHandleTwo) {
  Agent a1(Script{}), a2(Script{});
  C2C c;
  uint16_t h1 = 0, h2 = 0;
  ASSERT_EQ(open(c, a1, &h1), 0);
  // Position 0 of the table belongs to the monitor, which is why the first handle is 1. Its
  // address and thread id are noted before the second session, to show later that this session
  // neither rebuilt the table nor started another monitor.
  C2CWorkerStruct* monitor = c.getItemAt(0);
  ASSERT_NE(monitor, nullptr);
  const uint32_t monitorId = monitor->threadId;
  ASSERT_EQ(open(c, a2, &h2), 0);
  ASSERT_TRUE(a1.finish()) << a1.error();
  ASSERT_TRUE(a2.finish()) << a2.error();
  EXPECT_EQ(h1, 1);
  EXPECT_EQ(h2, 2);
  // One table and one monitor: record 0 is the first one's, and no position 3.
  EXPECT_EQ(c.getItemAt(0), monitor);
  EXPECT_EQ(monitor->threadId, monitorId);
  EXPECT_NE(monitorId, 0u);
  EXPECT_EQ(c.getItemAt(3), nullptr);
  // Each handle reaches its own agent.
  ASSERT_EQ(iccuPackBeginTxn(c.C2CGetVerbBuffer(h2)), 0);
  ASSERT_EQ(c.C2CSendVerbBuffer(h2), 0);
  EXPECT_EQ(View{a2.recv()}.code(), kBeginTxn);
  // The first agent must have received nothing; otherwise the verb might have gone to both
  // connections.
  EXPECT_TRUE(quietFor(a1.fd(), 200));
}

TEST_F(C2CTest, PerHandleModeReceivesOnTheHandle) {
  Agent a(Script{});
  // 0 selects the mode in which each handle is received on by itself; the default constructor used
  // elsewhere gives the shared mode.
  C2C c(0);
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  uint16_t got = 0, rc = 0;
  // The form that waits for whichever handle is ready has no meaning in this mode and returns -1.
  EXPECT_EQ(c.C2CRecvVerbBuffer(&got, &rc), -1);
  ASSERT_EQ(c.C2CPutSessInRecvState(h), 0);
  a.send(Verb(kEndTxn, 27).u8(16, 1).u16(17, 0).bytes());
  EXPECT_EQ(c.C2CRecvVerbBuffer(h), 0);
  uint8_t vote = 0;
  // Starts at 9 so that the 0 checked below must have been written by the unpack function.
  uint32_t reason = 9;
  EXPECT_EQ(iccuUnpackEndTxn(c.C2CGetVerbBuffer(h), &vote, &reason), 0);
  EXPECT_EQ(vote, 1);
  EXPECT_EQ(reason, 0u);
}

TEST_F(C2CTest, FailedReceiveEndsTheHandle) {
  Agent a(Script{});
  C2C c;
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  // With the connection gone the receive still completes, but with a code. The handle is then
  // ended without a call to C2CEndSession, so a caller must not use it again after a failed
  // receive.
  a.closeConn();
  int rc = 0;
  recvOn(c, h, &rc);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(c.C2CSendVerbBuffer(h), C2C_RC_BAD_HANDLE);
  EXPECT_EQ(c.C2CPutSessInRecvState(h), C2C_RC_BAD_HANDLE);
}

TEST_F(C2CTest, EndingAHandleWithAPendingReceiveDoesNotWaitForTheAgent) {
  Agent a(Script{});
  C2C c;
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  ASSERT_EQ(c.C2CPutSessInRecvState(h), 0);
  // Confirms that entering the receive state sends nothing to the agent, which therefore has
  // nothing to answer when the handle is ended.
  EXPECT_TRUE(quietFor(a.fd(), 100));
  EXPECT_EQ(c.C2CEndSession(h), 0);
  uint16_t got = 0, rc = 0;
  ASSERT_EQ(c.C2CRecvVerbBuffer(&got, &rc), 0);  // the receive was ended with a code
  // The ended receive is still delivered under its handle, so a loop collecting results in shared
  // mode learns about it instead of waiting forever.
  EXPECT_EQ(got, h);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(c.C2CSendVerbBuffer(h), C2C_RC_BAD_HANDLE);
}

TEST_F(C2CTest, CipherBufferLeavesAnEmptyTextAndReportsACipherFailure) {
  Agent a(Script{});
  C2C c;
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  // When enciphering, a zero first byte makes the text empty, whatever length is passed and
  // whatever follows.
  unsigned char empty[4] = {0, 1, 2, 3};
  unsigned char marker = 0;
  // Pointing at a local and presetting the length to 99 makes any write to the outputs visible.
  // The call returns 0 with both unchanged, so a caller must set them beforehand and not free out
  // blindly.
  unsigned char* out = &marker;
  unsigned outLen = 99;
  EXPECT_EQ(c.C2CCipherBuffer(h, 1, empty, sizeof empty, &out, &outLen), 0);
  EXPECT_EQ(out, &marker);
  EXPECT_EQ(outLen, 99u);
  // A null input is an error, 109, and not an empty text.
  EXPECT_EQ(c.C2CCipherBuffer(h, 1, nullptr, 4, &out, &outLen), 109);
  // A session whose cipher cannot be made: an error; the output buffer stays allocated for
  // the caller to free and the length is not set.
  SessionObject bad(&opts_, 0);
  bad.sessSetUint8(SESS_ATTR_PSWD_CIPHER, 0x40);  // no cipher of that kind
  unsigned char in[] = "data";
  out = nullptr;
  // The static form works on a session directly, so the cipher failure can be produced without a
  // handle or an agent.
  EXPECT_NE(C2C::CipherBuffer(&bad, 1, in, sizeof in, &out, &outLen), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(outLen, 99u);
  ZORFREE(out);
}

// ---- The verbs over a handle ---------------------------------------------------------

TEST_F(C2CTest, BackupWithConfirmResponseStatisticsAndEnd) {
  Agent a(Script{});
  C2C c;
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));

  // Everything not set below stays null or zero. A null text travels as offset 0 and length 0,
  // which the archive description at 43 shows.
  diBackupReq_t req{};
  req.confirms = 2;
  req.node = "REMOTE1";
  req.fs = "/export";
  req.hl = "/home";
  req.ll = "/a.txt";
  req.backupType = 0x101;  // the verb carries the low byte
  // The 64-bit id is sent as two words, high one first: 5 at offset 115 and 7 at 119.
  req.parentGroupId = 0x0000000500000007ull;
  req.vmFolder = "vmf";
  // The call sends two verbs: it opens the transaction itself and then sends the backup request.
  // The agent has to read both.
  ASSERT_EQ(icBackupSend(&c, h, &req), 0);
  View b1{a.recv()};
  EXPECT_EQ(b1.code(), kBeginTxn);
  EXPECT_EQ(b1.length(), 16u);
  View b{a.recv()};
  ASSERT_EQ(b.code(), kBackup);
  EXPECT_EQ(b.u16(14), 218u);
  EXPECT_EQ(b.u16(16), 2u);
  EXPECT_EQ(b.text(18), "REMOTE1");
  EXPECT_EQ(b.text(22), "/export");
  EXPECT_EQ(b.text(26), "/home");
  EXPECT_EQ(b.text(30), "/a.txt");
  EXPECT_EQ(b.u8(34), 1u);
  EXPECT_EQ(b.u32(115), 5u);
  EXPECT_EQ(b.u32(119), 7u);
  EXPECT_EQ(b.vLen(43), 0u);  // no archive description: 0/0
  EXPECT_EQ(b.vOff(43), 0u);
  EXPECT_EQ(b.text(214), "vmf");

  // A confirmation, with two agent pings in front that the caller never sees.
  a.send(Verb(kPing, 16).bytes());
  a.send(Verb(kPing, 16).bytes());
  a.send(Verb(kConfirm, 30).bytes());
  View conf = recvOn(c, h);
  EXPECT_EQ(conf.code(), kConfirm);
  // The response is built in the buffer that held the confirmation, overwriting it; conf is
  // unaffected because recvOn returned a copy.
  ASSERT_EQ(iccuPackResponse(c.C2CGetVerbBuffer(h), 1), 0);
  ASSERT_EQ(c.C2CSendVerbBuffer(h), 0);
  View resp{a.recv()};
  EXPECT_EQ(resp.code(), kResponse);
  EXPECT_EQ(resp.u16(16), 1u);

  // Each text takes four bytes in the fixed part, hence the offsets 16, 20 and 24. The size is
  // split into high word 1 and low word 2, which the reader joins to 0x100000002.
  a.send(Verb(kBackupResp, 52)
             .text(16, "/export")
             .text(20, "/home")
             .text(24, "/a.txt")
             .u32(28, 1)
             .u32(32, 2)
             .u8(36, 3)
             .u16(37, 0)
             .u8(39, 4)
             .text(40, "soon")
             .bytes());
  recvOn(c, h);
  auto br = std::make_unique<diBackupResp_t>();
  ASSERT_EQ(iccuUnpackDiBackupResp(c.C2CGetVerbBuffer(h), br.get()), 0);
  EXPECT_STREQ(br->ll, "/a.txt");
  EXPECT_EQ(br->fileSize, 0x100000002ull);
  EXPECT_EQ(br->type, 3);
  EXPECT_EQ(br->msgType, 4);
  EXPECT_STREQ(br->reopenTime, "soon");

  Verb st(kStatsNew, 512);
  st.u8(16, 1).u32(21, 10).u32(25, 9).u32(29, 1).u32(89, 1).text(80, "running");
  // The single file record starts at 232 with its id. Its size words 0 and 4096 make 4096, three
  // texts follow, and the progress of 50 sits at 260.
  st.u32(232, 42).u32(236, 0).u32(240, 4096).text(244, "/export").text(248, "/home").text(252, "a.txt");
  st.u32(260, 50);
  a.send(st.bytes());
  recvOn(c, h);
  auto sn = std::make_unique<diStatsNew_t>();
  ASSERT_EQ(iccuUnpackDiStatsNew(c.C2CGetVerbBuffer(h), sn.get()), 0);
  EXPECT_EQ(sn->objectsExamined, 10u);
  EXPECT_EQ(sn->objectsCompleted, 9u);
  EXPECT_STREQ(sn->statusMsg, "running");
  ASSERT_EQ(sn->numMiniStat, 1u);
  EXPECT_EQ(sn->miniStatList[0].idNum, 42u);
  EXPECT_EQ(sn->miniStatList[0].fileSize, 4096u);
  EXPECT_STREQ(sn->miniStatList[0].fileName, "a.txt");
  EXPECT_EQ(sn->miniStatList[0].progPercent, 50u);

  a.send(Verb(kEndTxn, 27).u8(16, 1).u16(17, 0).bytes());
  recvOn(c, h);
  uint8_t vote = 0;
  // Preset to 1 so that the expected 0 has to come from the verb.
  uint32_t reason = 1;
  ASSERT_EQ(iccuUnpackEndTxn(c.C2CGetVerbBuffer(h), &vote, &reason), 0);
  EXPECT_EQ(vote, 1);
  EXPECT_EQ(reason, 0u);
}

TEST_F(C2CTest, BackupThatCannotBePackedEndsTheRemoteTransaction) {
  Agent a(Script{});
  C2C c;
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  std::string huge(20000, 'x');  // beyond the text's conversion buffer
  diBackupReq_t req{};
  req.fs = huge.c_str();
  // The begin verb has already gone out when packing fails with 136. The transaction is therefore
  // closed with vote 2 and the same 136 as reason, so that the agent is not left inside an open
  // one.
  EXPECT_EQ(icBackupSend(&c, h, &req), 136);
  EXPECT_EQ(View{a.recv()}.code(), kBeginTxn);
  View e{a.recv()};
  EXPECT_EQ(e.code(), kEndTxn);
  EXPECT_EQ(e.u8(16), 2u);
  EXPECT_EQ(e.u16(17), 136u);
}

TEST_F(C2CTest, KillAndEndOfTransaction) {
  Agent a(Script{});
  C2C c;
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  // The two bytes of the number differ, so a swapped byte order would show; the reason 0x0304
  // below serves the same end.
  ASSERT_EQ(icKillProcessSend(&c, h, 0x0102), 0);
  View k{a.recv()};
  EXPECT_EQ(k.code(), kKill);
  EXPECT_EQ(k.length(), 18u);
  EXPECT_EQ(k.u16(16), 0x0102u);
  ASSERT_EQ(icEndTxnC2C(&c, h, 2, 0x0304), 0);
  View e{a.recv()};
  EXPECT_EQ(e.code(), kEndTxn);
  EXPECT_EQ(e.length(), 27u);
  EXPECT_EQ(e.u8(16), 2u);
  EXPECT_EQ(e.u16(17), 0x0304u);
  EXPECT_EQ(icKillProcessSend(&c, 9, 1), 113);  // no such handle: no verb buffer
}

TEST_F(C2CTest, RestoreOrderWordsTravelAsOneTwoFourThreeFive) {
  Agent a(Script{});
  C2C c;
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  auto req = std::make_unique<diRestoreReq_t>();
  memset(req.get(), 0, sizeof *req);
  // Five distinct words make any change of order visible, and adding 10 in the second set keeps
  // the two sets apart.
  req->restoreOrder = Set160(1, 2, 3, 4, 5);
  req->baseRestoreOrder = Set160(11, 12, 13, 14, 15);
  ASSERT_EQ(iccuPackDiRestore(c.C2CGetVerbBuffer(h), req.get()), 0);
  ASSERT_EQ(c.C2CSendVerbBuffer(h), 0);
  View r{a.recv()};
  ASSERT_EQ(r.code(), kRestore);
  // The third and fourth words change places on the wire. Both sets do this, at 56 and at 147, so
  // a reader must swap them back: 11, 12, 13, 14, 15 arrives as 11, 12, 14, 13, 15.
  const uint32_t want[5] = {1, 2, 4, 3, 5};
  for (unsigned i = 0; i < 5; i++) {
    EXPECT_EQ(r.u32(56 + 4 * i), want[i]) << i;
    EXPECT_EQ(r.u32(147 + 4 * i), want[i] + 10) << i;
  }
}

// ---- Keep-alive ----------------------------------------------------------------------

TEST_F(C2CTest, IdleHandlePingsTheAgentBetweenSixtyAndSixtyFiveSeconds) {
  // The clock is replaced before the session exists, so the time of its last use is measured on
  // the fake clock from the start.
  psTimerSetClock(fakeClock);
  const time_t t0 = gNow.load();
  Agent a(Script{});
  C2C c;
  c.C2CSetKeepAliveInterval(1);
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  gNow = t0 + 59;
  // The fake time stands still at 59 seconds of idleness while real time passes, so the monitor
  // gets the chance to send a ping too early.
  EXPECT_TRUE(quietFor(a.fd(), 400));
  gNow = t0 + 64;
  View p{a.recv(10)};
  EXPECT_EQ(p.code(), kPing);
  EXPECT_EQ(p.length(), 16u);
  // The handle stays usable after its ping.
  ASSERT_EQ(icEndTxnC2C(&c, h, 1, 0), 0);
  EXPECT_EQ(View{a.recv()}.code(), kEndTxn);
  gNow = t0 + 3600;
}

TEST_F(C2CTest, NoPingWhileReceivingOrWithKeepAliveOff) {
  psTimerSetClock(fakeClock);
  const time_t t0 = gNow.load();
  Agent a(Script{});
  C2C c;
  c.C2CSetKeepAliveInterval(1);
  uint16_t h = 0;
  ASSERT_NO_FATAL_FAILURE(signOn(c, a, &h));
  // A handle that is waiting for the agent is exempt from pings, even at 70, 140 and 210 seconds.
  ASSERT_EQ(c.C2CPutSessInRecvState(h), 0);
  for (int m = 1; m <= 3; m++) {
    gNow = t0 + 70 * m;
    EXPECT_TRUE(quietFor(a.fd(), 300)) << m;
  }
  // The answer completes the receive and so takes the handle out of that state. From here on just
  // the interval of 0 can keep pings away.
  a.send(Verb(kEndTxn, 27).u8(16, 1).bytes());
  uint16_t got = 0, rc = 9;
  ASSERT_EQ(c.C2CRecvVerbBuffer(&got, &rc), 0);
  EXPECT_EQ(rc, 0);
  c.C2CSetKeepAliveInterval(0);
  for (int m = 1; m <= 3; m++) {
    // 1800, 3000 and 4200 seconds after t0: far past the idle limit each time and still moving
    // forward from the 210 reached above.
    gNow = t0 + 600 + 1200 * m;
    EXPECT_TRUE(quietFor(a.fd(), 300)) << m;
  }
}

}  // namespace
