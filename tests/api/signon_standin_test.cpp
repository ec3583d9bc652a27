// The stepwise sign-on and the verifier update against a fresh stand-in server: the
// test plays the application, which carries the encrypted exchange itself.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/common/apianchor.h"
#include "api/zorapi.h"
#include "common/cu/cupswdenc.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/enc/crypto.h"
#include "tests/api/apiprog_driver.h"

namespace {

class StepwiseSignOn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    const std::string d = server_.path();
    setenv("ZORI_DIR", (d + "/inst").c_str(), 1);
    setenv("ZORI_CONFIG", (d + "/inst/zor.opt").c_str(), 1);
    setenv("ZORI_LOG", (d + "/log").c_str(), 1);
    kvtEnvSetUp env;
    memset(&env, 0, sizeof env);
    env.stVersion = kvtEnvSetUpVersion;
    ASSERT_EQ(kvtSetUp(bTrue, &env), 0);
  }
  void TearDown() override { kvtCleanUp(bTrue); }

  static SessionObject* Session(kvtUint32_t h) {
    S_DSANCHOR* a = nullptr;
    if (anFindAnchor(h, &a) != 0) return nullptr;
    return static_cast<SessionObject*>(a->dsData->sessP);
  }

  // The application's side of the encrypted exchange for one identity: the first
  // message E_pw(K || V), and from the server's answer E_K(V || C) the proof E_K(C).
  struct Exchange {
    Crypto* c = nullptr;
    unsigned n = 0;
    unsigned char k[32] = {}, v[32] = {};
    Exchange(SessionObject* s, const char* password, std::vector<unsigned char>* first) {
      cipher = s->sessGetUint8(SESS_ATTR_PSWD_CIPHER);
      int rc = 0;
      c = new_Crypto(static_cast<char>(cipher), &rc);
      if (!c) return;
      n = c->getKeySize();
      c->utRand(k, n);
      c->utRand(v, n);
      unsigned char m1[64];
      memcpy(m1, k, n);
      memcpy(m1 + n, v, n);
      unsigned char out[96];
      unsigned len = sizeof out;
      if (encryptBufferWithPswd(cipher, password, m1, 2 * n, out, &len, s->sessGetUint8(SESS_ATTR_SERVER_CODESET), 0) == 0)
        first->assign(out, out + len);
    }
    ~Exchange() {
      if (c) delete_Crypto(c);
    }
    // False when the answer does not carry our V.
    bool Proof(const unsigned char* answer, unsigned len, std::vector<unsigned char>* proof) {
      unsigned char plain[96];
      unsigned plen = sizeof plain;
      std::vector<unsigned char> in(answer, answer + len);
      if (c->cipherData(0, k, in.data(), len, plain, &plen) != 0 || plen < 2 * n) return false;
      if (memcmp(plain, v, n) != 0) return false;
      unsigned char out[96];
      unsigned olen = sizeof out;
      if (c->cipherData(1, k, plain + n, n, out, &olen) != 0) return false;
      proof->assign(out, out + olen);
      return true;
    }
    std::vector<unsigned char> Encipher(const std::string& text) {
      std::vector<unsigned char> in(text.begin(), text.end()), out(text.size() + 64);
      unsigned olen = static_cast<unsigned>(out.size());
      if (c->cipherData(1, k, in.data(), static_cast<unsigned>(in.size()), out.data(), &olen) != 0) return {};
      out.resize(olen);
      return out;
    }
    unsigned char cipher = 0;
  };

  static int16_t InitEx(kvtUint32_t* h, const char* password) {
    kvtApiVersionEx ver;
    memset(&ver, 0, sizeof ver);
    ver.stVersion = kvtApiVersionExVersion;
    ver.version = ZOR_API_VERSION;
    ver.release = ZOR_API_RELEASE;
    ver.level = ZOR_API_LEVEL;
    kvtInitExIn_t in;
    memset(&in, 0, sizeof in);
    in.stVersion = kvtInitExInVersion;
    in.callerApiVersion = &ver;
    in.password = const_cast<char*>(password);
    in.applType = const_cast<char*>("APITEST");
    kvtInitExOut_t out;
    memset(&out, 0, sizeof out);
    out.stVersion = kvtInitExOutVersion;
    return kvtInitEx(h, &in, &out);
  }

  static int16_t SignOnAsAdmin(kvtUint32_t* h, const char* node, const char* user) {
    kvtSignOnIn_t in;
    memset(&in, 0, sizeof in);
    in.stVersion = 1;
    in.nodeName = const_cast<char*>(node);
    in.userName = const_cast<char*>(user);
    in.applType = const_cast<char*>("APITEST");
    kvtSignOnOut_t out;
    memset(&out, 0, sizeof out);
    const int16_t rc = kvtSignOnAsAdmin(h, &in, &out);
    if (rc == 0) {
      EXPECT_EQ(out.stVersion, 1);
    }
    return rc;
  }

  apitest::ApiStandin server_{"apisignon"};
};

// An administrator signs a node's session on as its user id: the exchange runs for the
// user part of the extended verbs; the right password gives a working handle, a wrong
// one the authentication failure with the handle still there to terminate.
TEST_F(StepwiseSignOn, AnAdministratorSignsOnThroughTheApplicationsExchange) {
  struct Row {
    const char* password;
    int16_t rc;
  };
  for (const Row& row : {Row{"admpw1", 0}, Row{"notthis", 137}}) {
    SCOPED_TRACE(row.password);
    kvtUint32_t h = 0;
    ASSERT_EQ(SignOnAsAdmin(&h, "NODE1", "ADM1"), 0);
    ASSERT_NE(h, 0u);
    SessionObject* s = Session(h);
    ASSERT_NE(s, nullptr);
    std::vector<unsigned char> first;
    Exchange x(s, row.password, &first);
    ASSERT_FALSE(first.empty());
    ASSERT_LE(first.size(), size_t{ZOR_MAX_AUTHDATA_LENGTH});

    kvtSignOnAuthExIn_t ain;
    memset(&ain, 0, sizeof ain);
    ain.stVersion = 1;
    memcpy(ain.authData2, first.data(), first.size());
    ain.authData2Len = first.size();
    kvtSignOnAuthExOut_t aout;
    memset(&aout, 0, sizeof aout);
    ASSERT_EQ(kvtSignOnAuthEx(h, &ain, &aout), 0);
    EXPECT_EQ(aout.stVersion, 1);
    EXPECT_EQ(aout.rc, 0);
    EXPECT_EQ(aout.authDataLen, 0u);  // no node part ran
    ASSERT_GT(aout.authData2Len, 0u);

    std::vector<unsigned char> proof;
    const bool answered = x.Proof(aout.authData2, static_cast<unsigned>(aout.authData2Len), &proof);
    // A wrong password cannot read the server's answer: the application sends noise.
    if (!answered) proof.assign(x.n, 0x5A);
    EXPECT_EQ(answered, row.rc == 0);

    kvtSoAuthResultIn_t rin;
    memset(&rin, 0, sizeof rin);
    rin.stVersion = 1;
    memcpy(rin.authData2, proof.data(), proof.size());
    rin.authData2Len = proof.size();
    kvtSoAuthResultOut_t rout;
    memset(&rout, 0, sizeof rout);
    EXPECT_EQ(kvtSoAuthResult(&h, &rin, &rout), row.rc);
    EXPECT_EQ(rout.stVersion, 1);
    EXPECT_EQ(rout.result, static_cast<uint16_t>(row.rc));
    ASSERT_NE(h, 0u);
    if (row.rc == 0) {
      EXPECT_EQ(rout.reason, 0);
      // The stand-in's last access of a first sign-on is never set; the year is there.
      kvtSessInfo info;
      memset(&info, 0, sizeof info);
      info.stVersion = kvtSessInfoVersion;
      ASSERT_EQ(kvtQuerySessInfo(h, &info), 0);
      EXPECT_STREQ(info.policyDomain, apitest::kDomain);
      EXPECT_STREQ(info.defaultMgmtClass, apitest::kDefaultClass);
      EXPECT_STREQ(info.serverName, apitest::kServer);
      // The server's name is a field of the first version already.
      memset(&info, 0, sizeof info);
      info.stVersion = 1;
      ASSERT_EQ(kvtQuerySessInfo(h, &info), 0);
      EXPECT_STREQ(info.serverName, apitest::kServer);
      EXPECT_EQ(info.retentionProtection, 0);
    }
    EXPECT_EQ(kvtTerminate(h), 0);
  }
}

// A node the server does not know is refused at the sign-on verbs, and no handle is left.
TEST_F(StepwiseSignOn, AnUnknownNodeIsRefusedAndLeavesNoHandle) {
  kvtUint32_t h = 0;
  EXPECT_EQ(SignOnAsAdmin(&h, "NOSUCHNODE", "ADM1"), 53);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(anCount(), 0);
  // Bad records and lengths past the record's buffers.
  EXPECT_EQ(kvtSignOnAsAdmin(&h, nullptr, nullptr), 109);
  ASSERT_EQ(SignOnAsAdmin(&h, "NODE1", "ADM1"), 0);
  kvtSignOnAuthExIn_t ain;
  memset(&ain, 0, sizeof ain);
  ain.authData2Len = ZOR_MAX_AUTHDATA_LENGTH + 1;
  kvtSignOnAuthExOut_t aout;
  EXPECT_EQ(kvtSignOnAuthEx(h, &ain, &aout), 109);
  EXPECT_EQ(kvtSignOnAuthEx(h + 100, &ain, &aout), 2014);
  EXPECT_EQ(kvtTerminate(h), 0);
}

// The verifier update: the session signs off, signs on again as the node for the
// update, the application's exchange proves the old password, and the new verifier
// (enciphered under the exchange's key) becomes the node's password.
TEST_F(StepwiseSignOn, AVerifierUpdateChangesTheNodesPassword) {
  kvtUint32_t h = 0;
  ASSERT_EQ(InitEx(&h, "secret1"), 0);
  kvtBeginVerifierUpdateIn_t bin;
  memset(&bin, 0, sizeof bin);
  bin.stVersion = 1;
  bin.nodeName = const_cast<char*>("NODE1");
  kvtVerifierUpdateOut_t vout;
  memset(&vout, 0, sizeof vout);
  ASSERT_EQ(kvtBeginVerifierUpdate(h, &bin, &vout), 0);
  EXPECT_EQ(vout.stVersion, 1);
  SessionObject* s = Session(h);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_SESS_TYPE), 8);
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_NODENAME), "NODE1");

  std::vector<unsigned char> first;
  Exchange x(s, "secret1", &first);
  ASSERT_FALSE(first.empty());
  kvtSignOnAuthExIn_t ain;
  memset(&ain, 0, sizeof ain);
  ain.stVersion = 1;
  ain.legacyAuth = bTrue;
  memcpy(ain.authData, first.data(), first.size());
  ain.authDataLen = first.size();
  kvtSignOnAuthExOut_t aout;
  memset(&aout, 0, sizeof aout);
  ASSERT_EQ(kvtSignOnAuthEx(h, &ain, &aout), 0);
  EXPECT_EQ(aout.authData2Len, 0u);
  std::vector<unsigned char> proof;
  ASSERT_TRUE(x.Proof(aout.authData, static_cast<unsigned>(aout.authDataLen), &proof));
  kvtSoAuthResultIn_t rin;
  memset(&rin, 0, sizeof rin);
  rin.stVersion = 1;
  rin.legacyAuth = bTrue;
  memcpy(rin.authData, proof.data(), proof.size());
  rin.authDataLen = proof.size();
  kvtSoAuthResultOut_t rout;
  memset(&rout, 0, sizeof rout);
  ASSERT_EQ(kvtSoAuthResult(&h, &rin, &rout), 0);
  EXPECT_EQ(rout.stVersion, 1);
  EXPECT_EQ(rout.reason, 0);

  const std::vector<unsigned char> verifier = x.Encipher("NEWPW7");
  ASSERT_FALSE(verifier.empty());
  kvtVerifierUpdateIn_t uin;
  memset(&uin, 0, sizeof uin);
  uin.stVersion = 1;
  memcpy(uin.verifier2, verifier.data(), verifier.size());
  uin.verifier2Len = verifier.size();
  memset(&vout, 0, sizeof vout);
  EXPECT_EQ(kvtVerifierUpdate(h, &uin, &vout), 0);
  EXPECT_EQ(vout.stVersion, 1);
  EXPECT_EQ(kvtTerminate(h), 0);

  // The new password signs on; the old one no longer does.
  ASSERT_EQ(InitEx(&h, "newpw7"), 0);
  EXPECT_EQ(kvtTerminate(h), 0);
  EXPECT_EQ(InitEx(&h, "secret1"), 137);
  EXPECT_EQ(h, 0u);
}

// Without the re-sign-on the session is only signed off; a later call signs it on again.
TEST_F(StepwiseSignOn, ABeginWithoutSignOnLeavesTheSessionSignedOff) {
  kvtUint32_t h = 0;
  ASSERT_EQ(InitEx(&h, "secret1"), 0);
  kvtBeginVerifierUpdateIn_t bin;
  memset(&bin, 0, sizeof bin);
  bin.stVersion = 1;
  bin.nodeName = const_cast<char*>("NODE1");
  bin.skipSignOn = 1;
  kvtVerifierUpdateOut_t vout;
  EXPECT_EQ(kvtBeginVerifierUpdate(h, &bin, &vout), 0);
  SessionObject* s = Session(h);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->sessGetState(), sSignedOn);
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_SESS_TYPE), 4);
  EXPECT_EQ(kvtBeginVerifierUpdate(h, nullptr, &vout), 109);
  EXPECT_EQ(kvtTerminate(h), 0);
}

void OwnChildHandler(int) {}

// The application's signal mask and child-process handler are its own: set-up, a
// session and clean-up leave both as they were (a program the application starts
// afterwards can still be ended).
TEST(ApiSignals, SetUpSessionAndCleanUpLeaveTheApplicationsSignalsAlone) {
  apitest::ApiStandin server("apisignals");
  ASSERT_TRUE(server.Start());
  const std::string d = server.path();
  setenv("ZORI_DIR", (d + "/inst").c_str(), 1);
  setenv("ZORI_CONFIG", (d + "/inst/zor.opt").c_str(), 1);
  setenv("ZORI_LOG", (d + "/log").c_str(), 1);
  struct sigaction own {}, before {}, after {};
  own.sa_handler = OwnChildHandler;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &own, &before), 0);
  sigset_t mask, seen;
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR2);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &mask, nullptr), 0);
  for (zorBool_t mt : {bTrue, bFalse}) {
    SCOPED_TRACE(mt);
    kvtEnvSetUp env;
    memset(&env, 0, sizeof env);
    env.stVersion = kvtEnvSetUpVersion;
    ASSERT_EQ(kvtSetUp(mt, &env), 0);
    pthread_sigmask(SIG_SETMASK, nullptr, &seen);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
      EXPECT_EQ(sigismember(&seen, sig), sigismember(&mask, sig)) << "after set-up, signal " << sig;
    kvtApiVersionEx ver;
    memset(&ver, 0, sizeof ver);
    ver.stVersion = kvtApiVersionExVersion;
    ver.version = ZOR_API_VERSION;
    ver.release = ZOR_API_RELEASE;
    ver.level = ZOR_API_LEVEL;
    kvtInitExIn_t in;
    memset(&in, 0, sizeof in);
    in.stVersion = kvtInitExInVersion;
    in.callerApiVersion = &ver;
    in.password = const_cast<char*>("secret1");
    kvtInitExOut_t out;
    memset(&out, 0, sizeof out);
    out.stVersion = kvtInitExOutVersion;
    kvtUint32_t h = 0;
    ASSERT_EQ(kvtInitEx(&h, &in, &out), 0);
    EXPECT_EQ(kvtTerminate(h), 0);
    EXPECT_EQ(kvtCleanUp(mt), 0);
    pthread_sigmask(SIG_SETMASK, nullptr, &seen);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGCHLD})
      EXPECT_EQ(sigismember(&seen, sig), sigismember(&mask, sig)) << "after clean-up, signal " << sig;
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, OwnChildHandler);
  }
  sigemptyset(&mask);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGCHLD, &before, nullptr);
}

}  // namespace
