// Sign-on and authentication against the stand-in server on loopback: the encrypted
// exchange in DES and AES, the Ex forms with and without a user id, the enhanced
// sign-on versions, the authentication methods and the SSL rule, result 19, and the
// replication list that counts only after the authentication.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/common/standin_proc.h"
#include "common/ut/base/byteorder.h"
#include "common/com/comm.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sessauth.h"
#include "common/cu/cucommon.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/opt/optstore.h"
#include "comtest_util.h"

extern char** environ;

namespace {

// The stand-in with a configuration of the test's own and an owner-only password file.
class SignOnServer : public standintest::StandinServer {
 public:
  // The configuration is built while the base class's argument is evaluated, so the password file
  // exists before StandinServer is constructed. Config is static because there is no object yet at
  // that point.
  SignOnServer(const std::string& dir, const std::string& config, const std::string& passwords)
      : StandinServer(STANDIN_BIN, dir, Config(dir, config, passwords)) {}
  // The server is another process and writes its log at its own pace, so the text is looked for up
  // to 100 times, 20 ms apart, about two seconds in all, before the answer is no.
  bool logged(const std::string& text) const {
    for (int i = 0; i < 100; i++) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  // Writes the owner-only password file and gives the configuration that names it.
  static std::string Config(const std::string& dir, const std::string& config, const std::string& passwords) {
    const std::string pwFile = dir + "/passwords";
    {
      // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
      // file before its mode is changed and the server reads it.
      std::ofstream(pwFile) << passwords;
    }
    chmod(pwFile.c_str(), 0600);
    return "server_name = STANDIN\nport = 0\npassword_file = " + pwFile + "\n" + config;
  }
};

// Every name here also has a line in kNodeLines, and the two must stay in step. NOBODY is in
// neither, which is what the UnknownNode row relies on.
const char* const kNodes = "NODE1 secret1\nNODE2 secret2\nUSER1 secret1\nLOCKED1 secret1\nSOON1 secret1\n";
const char* const kNodeLines =
    "node NODE1\nnode NODE2 replicate\nuser USER1\nnode LOCKED1 locked\nnode SOON1 expiring=3\n";

// A test calls start() to launch the server with its own configuration, then open() for a
// connected session, and then usually NegotiateSession, which does the sign-on. What the sign-on
// reads from the options or the session must be set before that last call.
class SignOn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "NODE1");
    snprintf(opts_.serverName, sizeof opts_.serverName, "STANDIN");
    opts_.passwordAccess = 0;
    // The tests show the three settings over plain TCP: 1 allows the encrypted exchange but
    // refuses simple authentication, 2 refuses both, and 3 lets simple authentication through.
    opts_.sslRequired = 1;
  }
  void TearDown() override {
    // The session goes first, while the options it was built from and the session globals still
    // exist. The lists are freed here because a sign-on may have filled them.
    sess_.reset();
    optFreeReplList(&opts_.replServerList);
    optFreeNameList(&opts_.myReplServers);
    sessGlobalDestroy();
  }
  void start(const std::string& config) {
    srv_ = std::make_unique<SignOnServer>(tmp_.path(), std::string(kNodeLines) + config, kNodes);
    // A failed assertion ends only start(), not the test that called it. The server's log is
    // printed because it tells why no port came up.
    ASSERT_GT(srv_->port(), 0) << srv_->log();
  }
  // An opened session for node with the password held by the session.
  SessionObject* open(const char* node = "NODE1", const char* password = "secret1") {
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "%s", node);
    // The new session is complete before the assignment destroys the previous one, so a test may
    // call open() again against the same server.
    sess_ = std::make_unique<SessionObject>(&opts_, 1);
    EXPECT_TRUE(sess_->constructed());
    sess_->sessFillSCBstartUp("127.0.0.1", srv_->port(), node, 1, 0, "EN_US", "");
    EXPECT_EQ(sess_->sessInit(), 0);
    // This only makes the connection; nobody has signed on yet. The password is stored afterwards
    // and is used by NegotiateSession.
    EXPECT_EQ(sess_->sessOpen(), 0);
    sess_->sessSetPassword(password);
    return sess_.get();
  }
  // Members are destroyed in reverse order, so the server goes before the folder that holds its
  // password file.
  comtest::TempDir tmp_;
  clientOptions opts_;
  std::unique_ptr<SignOnServer> srv_;
  std::unique_ptr<SessionObject> sess_;
};

TEST_F(SignOn, DesDefaultBitsSignsOnAndVerbsRun) {
  start("");
  SessionObject* s = open();
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  EXPECT_EQ(s->sessGetState(), sSignedOn);
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER), 1);  // DES-56
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT), 1);  // verifiers go under the session key
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_PSWD_STATE), 1);
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_AUTH_WHO), 1);  // the node alone authenticated
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_SERVER_NAME), "STANDIN");
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_HOME_SERVER), "STANDIN");
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_AUTHENTICATION), 1);
  const unsigned char* key = s->sessGetSignOnKey();
  bool zero = true;
  for (int i = 0; i < 32; i++) zero = zero && key[i] == 0;
  EXPECT_FALSE(zero);
  nfDate server{}, gmt{};
  // A verb after the sign-on shows that both sides still agree on the state of the connection,
  // which the return code alone would not.
  EXPECT_EQ(cuGetServerTime(s, &server, &gmt), 0);
  EXPECT_GT(GetTwo(server.year), 2000);
  EXPECT_EQ(s->sessClose(), 0);
}

TEST_F(SignOn, PingAnswersOnASignedOnSession) {
  start("");
  SessionObject* s = open();
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  EXPECT_EQ(cuPing(s), 0) << srv_->log();
  EXPECT_EQ(IsConnected(s), 1);
  EXPECT_EQ(cuPing(s), 0) << "the session stays in step";
  EXPECT_EQ(s->sessClose(), 0);
  EXPECT_EQ(IsConnected(s), 0) << "a closed session is not tested";
}

TEST_F(SignOn, OpenSessRunsTheInstalledSequence) {
  start("");
  // The hooks must be in place before the session is constructed, since the constructor is where
  // negotiate gets its value.
  scInstallSignOnHooks();
  snprintf(opts_.nodeName, sizeof opts_.nodeName, "NODE1");
  sess_ = std::make_unique<SessionObject>(&opts_, 1);
  ASSERT_EQ(sess_->negotiate, &NegotiateSession);
  sess_->sessFillSCBstartUp("127.0.0.1", srv_->port(), "NODE1", 1, 0, "EN_US", "");
  ASSERT_EQ(sess_->sessInit(), 0);
  sess_->sessSetPassword("secret1");
  // OpenSess both connects and signs on, so open() is not used here: it would have connected
  // already.
  ASSERT_EQ(OpenSess(sess_.get()), 0) << srv_->log();
  nfDate d{};
  EXPECT_EQ(cuGetServerTime(sess_.get(), &d, nullptr), 0);
  // The hooks are process-wide and would otherwise reach the sessions of later tests.
  sessSetDefaultHooks(nullptr);
}

TEST_F(SignOn, AesWhenTheServerHasBits34And49) {
  // With the default bits the same sign-on ends with cipher 1; the two added bits are the only
  // difference.
  start("add_funcbits 34 49\n");
  SessionObject* s = open();
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER), 2);  // AES-128
  EXPECT_TRUE(s->sessTestClientFuncMap(SESS_CLIENT_FUNC_AES));
  nfDate d{};
  EXPECT_EQ(cuGetServerTime(s, &d, nullptr), 0);
}

struct RefusalRow {
  const char* name;
  std::string config;
  const char* node;
  const char* password;
  // The exact code NegotiateSession must return; it tells the causes apart.
  int rc;
};

class SignOnRefused : public SignOn, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(SignOnRefused, EndsTheSessionWithThePartsCode) {
  const RefusalRow& r = GetParam();
  start(r.config);
  SessionObject* s = open(r.node, r.password);
  EXPECT_EQ(NegotiateSession(s), r.rc) << srv_->log();
  // Whatever the cause, a refused sign-on leaves the session in its initial state, so a caller has
  // to open it again before another attempt.
  EXPECT_EQ(s->sessGetState(), sInit);  // closed
}

// A wrong password gives 137 under either cipher, and so does a wrong validation token from the
// server, while an overlong reply gives 136. The last row is refused with -371 because simple
// authentication meets a connection without TLS while sslRequired is 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, SignOnRefused,
    ::testing::Values(RefusalRow{"WrongPassword", "", "NODE1", "wrong", 137},
                      RefusalRow{"WrongPasswordAes", "add_funcbits 34 49\n", "NODE1", "wrong", 137},
                      RefusalRow{"UnknownNode", "", "NOBODY", "secret1", 53},
                      RefusalRow{"LockedNode", "", "LOCKED1", "secret1", 61},
                      RefusalRow{"RejectedInBoth", "fault signon_rc 7 in=3\n", "NODE1", "secret1", 57},
                      RefusalRow{"WrongValidationToken", "fault auth_wrong_v\n", "NODE1", "secret1", 137},
                      RefusalRow{"OverlongAuthReply", "fault auth_long_reply\n", "NODE1", "secret1", 136},
                      RefusalRow{"SimpleOverPlainTcp", "auth simple\n", "NODE1", "secret1", -371}),
    [](const ::testing::TestParamInfo<RefusalRow>& i) { return std::string(i.param.name); });

TEST_F(SignOn, AuthenticationNoneKeepsVerifiersOutOfTheSessionKey) {
  start("auth none\n");
  SessionObject* s = open();
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT), 0);
  EXPECT_TRUE(s->sessGetBool(SESS_ATTR_NO_AUTH));
  // Without a session key and without TLS a verifier update is refused unsent.
  char pw[] = "newpass1";
  // The refusal is decided on the client from the missing session key, with the same code that a
  // sign-on over plain TCP gets.
  EXPECT_EQ(cuUpdatePassword(s, pw, 1), -371);
  nfDate d{};
  EXPECT_EQ(cuGetServerTime(s, &d, nullptr), 0);  // nothing was sent: the session goes on
}

// A server that moves data through storage agents and takes no direct sessions beside
// them: refused before the sign-on, the connection left to the caller.
TEST_F(SignOn, DirectSignOnRefusedWhenTheServerWantsStorageAgents) {
  start("add_funcbits 21\nremove_funcbits 16\n");
  SessionObject* s = open();
  EXPECT_EQ(NegotiateSession(s), 961) << srv_->log();
  // The state reads sSignedOn although the sign-on was refused, so this state alone does not prove
  // that anyone was authenticated. The return code has to be checked too.
  EXPECT_EQ(s->sessGetState(), sSignedOn);  // not closed: the caller decides
}

TEST_F(SignOn, SimpleAuthenticationWithSslRequiredNo) {
  start("auth simple\n");
  // The server is set up as in the SimpleOverPlainTcp row, which gives -371; only this option
  // differs.
  opts_.sslRequired = 3;
  SessionObject* s = open();
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT), 0);
  const unsigned char* key = s->sessGetSignOnKey();
  for (int i = 0; i < 32; i++) EXPECT_EQ(key[i], 0);
}

TEST_F(SignOn, SslRequiredYesRefusesPlainTcpButNotARegistration) {
  start("open_registration yes\n");
  opts_.sslRequired = 2;
  SessionObject* s = open();
  EXPECT_EQ(NegotiateSession(s), -371);
  EXPECT_TRUE(srv_->logged("authentication"));  // the server saw no exchange
  // A registration session authenticates nothing here: the rule is not applied to it.
  s = open("NEWNODE", "newpw1");
  // The type has to be set between opening and negotiating, because the SSL rule looks at it
  // during the negotiation.
  s->sessSetUint8(SESS_ATTR_SESS_TYPE, 2);
  EXPECT_EQ(NegotiateSession(s), 0);
}

TEST_F(SignOn, Result19OnTheMainSessionAnd69OnAClone) {
  start("fault signon_rc 19 in=3\n");
  SessionObject* s = open();
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  EXPECT_TRUE(s->sessGetBool(SESS_ATTR_RC19_ACCEPTED));
  s = open();
  // Only the flag makes this session a clone; no clone data was copied into it. The same result 19
  // that the main session accepts now becomes 69.
  s->sessSetBool(SESS_ATTR_CLONED, true);
  EXPECT_EQ(NegotiateSession(s), 69);
  EXPECT_FALSE(s->sessGetBool(SESS_ATTR_RC19_ACCEPTED));
  // This session created its own policy object. With the flag still on, its destruction would
  // treat that object as borrowed.
  s->sessSetBool(SESS_ATTR_CLONED, false);  // a clone does not own its policy object
}

TEST_F(SignOn, ExFormWithAUserIdThatDiffersFromTheNode) {
  start("");
  SessionObject* s = open();
  s->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s->sessSetString(SESS_ATTR_USERID, "user1");
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_USERID_STATE), 2);
  // The name was given in lower case and is held in upper case after the sign-on.
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_USERID), "USER1");
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_AUTH_WHO), 2);  // only the user id authenticated
}

TEST_F(SignOn, ExFormWithTheUserIdEqualToTheNode) {
  start("");
  SessionObject* s = open();
  s->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  // No user id was set, so the node name takes its place. State 3 marks the two as equal, against
  // 2 when they differ, and AUTH_WHO 3 means that both were authenticated.
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_USERID_STATE), 3);
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_USERID), "NODE1");
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_AUTH_WHO), 3);
}

TEST_F(SignOn, PlainAuthVerbsWithoutBit10) {
  start("remove_funcbits 10\n");
  SessionObject* s = open();
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_AUTH_WHO), 1);  // copy of attribute 53 on the single-identity path
  // USERID_AUTH_REQ was not set, so the node is the only identity in this exchange.
  EXPECT_EQ(s->sessGetUint16(SESS_ATTR_USERID_AUTHS), 2);
}

TEST_F(SignOn, OlderEnhancedSignOnWithoutBit26) {
  start("remove_funcbits 26\n");
  SessionObject* s = open();
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
}

TEST_F(SignOn, EnhancedSignOnVersionBlocks) {
  // EXPECT is used inside the loop so that one failing set of bits does not keep the others from
  // being tried.
  for (const char* bits : {"46", "46 49", "46 49 53", "53"}) {
    start(std::string("add_funcbits ") + bits + "\n");
    SessionObject* s = open();
    EXPECT_EQ(NegotiateSession(s), 0) << bits << srv_->log();
    // The old server is stopped before start() launches the next one in the same folder. Without
    // this the new one would be constructed while the old one still ran.
    srv_.reset();
  }
}

TEST_F(SignOn, ExpiringPasswordSignsOnWith443AndTheDaysLeft) {
  start("");
  SessionObject* s = open("SOON1", "secret1");
  // 443 is not zero and yet the sign-on succeeded. A caller that treats every other code than 0 as
  // a failure would drop a working session.
  EXPECT_EQ(NegotiateSession(s), 443) << srv_->log();
  EXPECT_EQ(s->sessGetState(), sSignedOn);  // kept open for the caller
  // The value comes from expiring=3 on the line of SOON1.
  EXPECT_EQ(s->sessGetUint16(SESS_ATTR_DAYS_TIL_EXP_NODE), 3);
}

TEST_F(SignOn, OwnerAndPlatformMessagesCheckedByTheServer) {
  for (const char* bits : {"49", "34 49"}) {
    start(std::string("add_funcbits ") + bits + "\n");
    SessionObject* s = open();
    ASSERT_EQ(NegotiateSession(s), 0) << bits << srv_->log();
    // The client's return code does not show that the server checked these messages, so the proof
    // is taken from the server's log.
    EXPECT_TRUE(srv_->logged("owner messages checked under NODE1")) << bits << srv_->log();
    srv_.reset();
  }
}

TEST_F(SignOn, CrcModeFromTheEnhancedReply) {
  start("crc_mode 2\n");
  SessionObject* s = open();
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  nfDate d{};
  EXPECT_EQ(cuGetServerTime(s, &d, nullptr), 0);  // every verb now goes behind a CRC verb
}

TEST_F(SignOn, ReplicationListTakenOverOnlyAfterTheAuthentication) {
  start("replica 127.0.0.1 1601 REPLA 00112233445566778899aabbccddeeff\n"
        "replica 127.0.0.1 1602 REPLB 102132435465768798a9bacbdcedfe0f\n");
  // The system options file of this client folder, with the server's stanza.
  snprintf(opts_.clientDir, sizeof opts_.clientDir, "%s", tmp_.path().c_str());
  const std::string sys = tmp_.file("zor.sys");
  // The stanza's name has to match the server_name of the configuration, STANDIN.
  tmp_.write("zor.sys", "SERVERNAME STANDIN\n   TCPPORT 1500\n");
  auto sysText = [&] {
    std::ifstream in(sys);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // A failed authentication leaves the option store and the file as they were.
  SessionObject* s = open("NODE2", "wrong");
  EXPECT_EQ(NegotiateSession(s), 137);
  EXPECT_EQ(opts_.replServerList, nullptr);
  EXPECT_EQ(sysText(), "SERVERNAME STANDIN\n   TCPPORT 1500\n");
  s = open("NODE2", "secret2");
  ASSERT_EQ(NegotiateSession(s), 0) << srv_->log();
  ASSERT_NE(opts_.replServerList, nullptr);
  // The list keeps the order of the server's configuration: REPLA first, REPLB next.
  EXPECT_STREQ(opts_.replServerList->serverName, "REPLA");
  EXPECT_EQ(opts_.replServerList->tcpPort, 1601);
  EXPECT_EQ(opts_.replServerList->used, 1);
  // The 32 hex digits of the configuration are 16 bytes, written here as pairs with dots between
  // them.
  EXPECT_STREQ(opts_.replServerList->guid, "00.11.22.33.44.55.66.77.88.99.aa.bb.cc.dd.ee.ff");
  ASSERT_NE(opts_.replServerList->next, nullptr);
  EXPECT_STREQ(opts_.replServerList->next->serverName, "REPLB");
  EXPECT_STREQ(opts_.myPrimaryServerName, "STANDIN");
  const std::string text = sysText();
  EXPECT_NE(text.find("REPLSERVERNAME          REPLA"), std::string::npos) << text;
  // The name of the first replica and the port of the second are looked for, so both entries must
  // have been written. The run of spaces is part of the match.
  EXPECT_NE(text.find("REPLTCPPORT          1602"), std::string::npos) << text;
}

}  // namespace
