// The query, guest-scan and configuration exchanges over a client-to-client handle
// against the scripted agent, which answers by hand or through the target stand-in's
// session server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "agent_util.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/client2client.h"
#include "common/com/ctl/icquery.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/com/wire/verbcodes.h"
#include "common/opt/optstore.h"
#include "common/cu/frame/cuverb.h"
#include "common/cu/icblobs.h"
#include "common/ut/llist.h"
#include "peers/target/tserve.h"

using namespace c2ctest;

namespace icquery_test {

// The scan request holding the texts as the proxy call puts them in, then the exchange;
// a text longer than its field fills it without a terminator.
int ScanSend(C2C* link, uint16_t h, const char* domain, const char* user, const char* password,
             startScanResp_t* r) {
  startScanReq_t q;
  // Zeroing first gives shorter texts their terminator, as the memcpy calls below copy none.
  memset(&q, 0, sizeof q);
  // The domain is cut to leave room for a terminator, whereas user and password may use their
  // fields to the last byte.
  snprintf(q.scanDomainName, sizeof q.scanDomainName, "%s", domain);
  memcpy(q.domainPasswordUser, user, std::min(strlen(user), sizeof q.domainPasswordUser));
  memcpy(q.scanDomainPassword, password, std::min(strlen(password), sizeof q.scanDomainPassword));
  return icStartScanSend(link, h, &q, r);
}

int icNodePassword(Sess_o* s) {
  s->sessSetPassword("nodepw");
  return 0;
}

// Pairs one signed-on link with one scripted agent. A test sends through link_ and plays the other
// side through agent_, either by hand with query and endTxn or by passing the connection to
// tgt::serveSession. The server name and cipher set on caller_ must match those of the agent.
class IcQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    sessInstallSessionObject();
    caller_ = std::make_unique<SessionObject>(&opts_, 1);
    caller_->sessSetString(SESS_ATTR_SERVER_NAME, "SRV1");
    caller_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, 1);
    caller_->getPassword = icNodePassword;
  }
  void TearDown() override {
    // The link goes first, while its agent, the calling session and the session globals still
    // exist. Tests that have already reset link_ or agent_ are unaffected, as resetting an empty
    // pointer does nothing.
    link_.reset();
    agent_.reset();
    caller_.reset();
    sessGlobalDestroy();
  }
  // A per-handle link signed on with the scripted agent.
  void open(Script s = Script{}) {
    agent_ = std::make_unique<Agent>(std::move(s));
    // In this per-handle mode a receive names its handle, and the shared form of C2CRecvVerbBuffer
    // is not available.
    link_ = std::make_unique<C2C>(0);
    const std::string port = std::to_string(agent_->acceptorPort());
    ASSERT_EQ(link_->C2CInitSession(&h_, "NODE1", "TARGET1", "REMOTE1", "127.0.0.1", port.c_str(), &opts_,
                                    caller_.get(), nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    // Waits until the agent has finished its side of the sign-on, so that its descriptor and
    // session key can be used afterwards.
    ASSERT_TRUE(agent_->finish()) << agent_->error();
  }
  // The agent reads the begin-transaction verb and the query.
  View query() {
    // Each query is preceded by a begin-transaction verb from the send function. It has to be read
    // first, or the test would take it for the query.
    View begin{agent_->recv()};
    EXPECT_EQ(begin.code(), static_cast<unsigned>(VB_diBeginTxn));
    return View{agent_->recv()};
  }
  // Builds the verb that ends a transaction: vote at 16, reason at 17, code at 19 and the
  // message's four-byte entry at 23, which makes the 27 fixed bytes. Vote 1 is a normal end and
  // vote 2 an abort.
  Bytes endTxn(unsigned vote, unsigned reason, uint32_t code = 0, const std::string& msg = "") {
    Verb v(VB_diEndTxn, 27);
    v.u8(16, vote).u16(17, reason).u32(19, code);
    if (!msg.empty()) v.text(23, msg);
    return v.bytes();
  }
  clientOptions opts_;
  std::unique_ptr<SessionObject> caller_;
  std::unique_ptr<Agent> agent_;
  std::unique_ptr<C2C> link_;
  uint16_t h_ = 0;
};

TEST_F(IcQuery, AVmQueryEndedAtOnceGivesTheEndAndItsReason) {
  open();
  // The first member is the one checked at offset 16 of the verb.
  vmInfoQryReq_t q{1, 1, 0};
  ASSERT_EQ(icVmInfoQrySend(link_.get(), h_, &q), 0);
  View got = query();
  EXPECT_EQ(got.code(), static_cast<unsigned>(VB_diQueryVMInfo));
  EXPECT_EQ(got.u8(16), 1u);
  agent_->send(endTxn(1, 5));
  auto r = std::make_unique<vmInfoQryResp_t>();
  memset(r.get(), 0, sizeof *r);
  proxyGetQueryRespOut out{};
  // 121 tells the caller that no more answers follow. It is not an error: the reason 5 from the
  // verb is handed on in statusWord, so a caller has to look there.
  EXPECT_EQ(icVmInfoQryResp(link_.get(), h_, r.get(), &out), 121);
  EXPECT_EQ(r->statusWord, 5);
}

TEST_F(IcQuery, AnAbortedGuestQueryCarriesTheAgentsErrorText) {
  open();
  guestInfoQryReq_t q{};
  strcpy(q.guestName, "G1");
  ASSERT_EQ(icGuestInfoQrySend(link_.get(), h_, &q), 0);
  EXPECT_EQ(View{query()}.text(16), "G1");
  agent_->send(endTxn(2, 0, 4711, "no guests"));
  auto r = std::make_unique<guestInfoQryResp_t>();
  proxyGetQueryRespOut out{};
  // An abort returns the vote, 2, where a normal end gives 121. The agent's own code and text are
  // carried in out, separately from the return value.
  EXPECT_EQ(icGuestInfoQryResp(link_.get(), h_, r.get(), &out), 2);
  EXPECT_EQ(out.reason, 4711);
  EXPECT_STREQ(out.errorMsg, "no guests");
}

TEST_F(IcQuery, AnswersOfAnotherKindAndBrokenAnswersGiveCodesNotExceptions) {
  open();
  backQryReq_t q{};
  q.node = "TARGET1";
  ASSERT_EQ(icBackQrySend(link_.get(), h_, &q), 0);
  EXPECT_EQ(query().text(18), "TARGET1");
  agent_->send(Verb(VB_diQueryVMInfoResp, 150).text(16, "VM1").bytes());
  auto r = std::make_unique<backQryResp_t>();
  // A well-formed answer to some other query is refused with 6000. The link stays usable, since
  // two more answers are read on the same handle below.
  EXPECT_EQ(icBackQryResp(link_.get(), h_, r.get()), 6000);
  // A node name of 64 characters does not fit the record: the reader's 136 comes back.
  agent_->send(Verb(VB_diBackQryResp, 220).text(16, std::string(64, 'n')).bytes());
  EXPECT_EQ(icBackQryResp(link_.get(), h_, r.get()), 136);
  agent_->send(endTxn(1, 0));
  // Even after two refused answers the end of the transaction is still recognised, so a caller can
  // read on until 121.
  EXPECT_EQ(icBackQryResp(link_.get(), h_, r.get()), 121);
}

TEST_F(IcQuery, TheGuestScanSendsItsSecretsOnlyEnciphered) {
  open();
  startScanResp_t r{};
  r.scanTokenSize = 129;
  // The scan call sends its request and then waits for the answer, so the agent has to work at the
  // same time in a thread of its own.
  std::thread agentSide([&] {
    View q = query();
    EXPECT_EQ(q.code(), static_cast<unsigned>(VB_diStartGuestScan));
    EXPECT_EQ(q.text(16), "DOMAIN1");
    const std::string wireBytes(q.v.begin(), q.v.end());
    EXPECT_EQ(wireBytes.find("domuser"), std::string::npos);
    // The first search looks for the plain characters, this one for their two-byte wire form. The
    // length 6 must be given, because the text starts with a zero byte and would otherwise be
    // taken as empty.
    EXPECT_EQ(wireBytes.find(std::string("\0d\0o\0m", 6)), std::string::npos);
    Bytes key = agent_->seen().sessionKey;
    key.resize(32, 0);
    // 1 is the cipher kind set on caller_. The key is the one the agent learnt during the sign-on,
    // filled up with zeros to 32 bytes.
    const Bytes user = cipher(1, false, key, q.bin(20)), pw = cipher(1, false, key, q.bin(24));
    EXPECT_EQ(std::string(user.begin(), user.end()), "domuser");
    EXPECT_EQ(std::string(pw.begin(), pw.end()), "dompass");
    agent_->send(Verb(VB_diStartGuestScanResp, 24).u32(16, 3).text(20, "TOKEN9").bytes());
    agent_->send(endTxn(1, 0));
  });
  EXPECT_EQ(ScanSend(link_.get(), h_, "DOMAIN1", "domuser", "dompass", &r), 0);
  agentSide.join();
  EXPECT_STREQ(r.scanToken, "TOKEN9");
  EXPECT_EQ(r.returnCode, 3);
  // The agent's thread has ended, so nobody would answer this call. It returns 109 all the same,
  // because the 300 characters are refused before any answer is needed.
  EXPECT_EQ(ScanSend(link_.get(), h_, "DOMAIN1", std::string(300, 'u').c_str(), "p", &r), 109)
      << "a user the protected field cannot hold";
}

// Whatever texts are given are enciphered; an empty one is left out of the verb.
TEST_F(IcQuery, TheGuestScanTakesEmptyAndLongSecrets) {
  open();
  struct Row {
    std::string user, password;
  };
  // The rows cover a missing user, a missing password, and both present at greater lengths.
  const Row rows[] = {{"", "dompass"}, {std::string(100, 'u'), ""}, {std::string(200, 'v'), std::string(64, 'p')}};
  for (const Row& row : rows) {
    startScanResp_t r{};
    r.scanTokenSize = 129;
    // The thread uses row and the fixture by reference, which is sound because it is joined within
    // the same pass of the loop.
    std::thread agentSide([&] {
      View q = query();
      EXPECT_EQ(q.code(), static_cast<unsigned>(VB_diStartGuestScan));
      Bytes key = agent_->seen().sessionKey;
      key.resize(32, 0);
      const Bytes user = q.bin(20), pw = q.bin(24);
      // An empty text must leave its field empty. Enciphering it anyway could produce a padded
      // block, and the target would then see a secret where none was given.
      EXPECT_EQ(user.empty(), row.user.empty());
      EXPECT_EQ(pw.empty(), row.password.empty());
      if (!user.empty()) {
        const Bytes plain = cipher(1, false, key, user);
        EXPECT_EQ(std::string(plain.begin(), plain.end()), row.user);
      }
      if (!pw.empty()) {
        const Bytes plain = cipher(1, false, key, pw);
        EXPECT_EQ(std::string(plain.begin(), plain.end()), row.password);
      }
      agent_->send(Verb(VB_diStartGuestScanResp, 24).u32(16, 0).text(20, "T").bytes());
      agent_->send(endTxn(1, 0));
    });
    EXPECT_EQ(ScanSend(link_.get(), h_, "DOMAIN1", row.user.c_str(), row.password.c_str(), &r), 0)
        << row.user.size() << "/" << row.password.size();
    agentSide.join();
  }
}

TEST_F(IcQuery, TheConfigurationPasswordIsDecipheredByTheTarget) {
  open();
  tgt::Answers a;
  // The target compares what it deciphers with this text and writes the outcome to its log.
  a.cfgPassword = "cfgsecret";
  a.cipher = 1;  // the agent's challenge cipher
  char* logText = nullptr;
  size_t logLen = 0;
  FILE* logFile = open_memstream(&logText, &logLen);
  tgt::Log log(logFile);
  // The serving thread gets a descriptor of its own for the same connection, so closing one of the
  // two does not close the other.
  const int fd = dup(agent_->fd());
  std::thread serve([&] { tgt::serveSession(fd, agent_->seen(), a, &log); });
  unsigned char sealed[96];
  uint32_t sealedLen = 0;
  // The password is sealed under the session key of this handle, so the bytes are of use in this
  // session alone. sealedLen returns the size actually filled, which the request must carry
  // instead of the capacity of 96.
  ASSERT_EQ(icEncipherText(link_.get(), h_, "cfgsecret", sealed, sizeof sealed, &sealedLen), 0);
  EXPECT_GT(sealedLen, 0u);
  unsigned char* v = link_->C2CGetVerbBuffer(h_);
  ASSERT_EQ(iccuPackBeginTxn(v), 0);
  ASSERT_EQ(link_->C2CSendVerbBuffer(h_), 0);
  // The request is packed into the buffer the begin verb was just sent from, which is possible
  // because that send has completed.
  ASSERT_EQ(iccuPackQryCfg(v, 1, 2, 0, "cfg", 0, "srv", "admin", sealed, sealedLen, 3, "", "", "", "1500", 60, 4), 0);
  ASSERT_EQ(link_->C2CSendVerbBuffer(h_), 0);
  // The two answers and the end of the transaction.
  unsigned codes[3] = {};
  for (unsigned& c : codes) {
    // The receive state covers one verb, so it is entered again before each of the three receives.
    ASSERT_EQ(link_->C2CPutSessInRecvState(h_), 0);
    ASSERT_EQ(link_->C2CRecvVerbBuffer(h_), 0);
    c = GetVerbCode(link_->C2CGetVerbBuffer(h_));
    if (c == VB_icQryCfgFSResp) {
      char f[16], app[16], lg[16], st[16], msg[16];
      // blobLen goes in as the capacity of blob, 64 bytes.
      uint32_t sum = 0, fsb = 0, vmb = 0, blobLen = 64;
      int32_t raw = 0, nfs = 0, sql = 0;
      int16_t arc = 0, ars = 0;
      unsigned char blob[64];
      EXPECT_EQ(iccuUnpackQryCfgFSResp(link_->C2CGetVerbBuffer(h_), f, 16, &sum, &raw, &nfs, &fsb, &vmb, app, 16, lg,
                                       16, &arc, &ars, &sql, st, 16, msg, 16, &blobLen, blob),
                0);
      EXPECT_STREQ(app, "/app");
      EXPECT_EQ(nfs, 1);
    }
  }
  EXPECT_EQ(codes[0], static_cast<unsigned>(VB_icQryCfgFSResp));
  EXPECT_EQ(codes[1], static_cast<unsigned>(VB_icQryCfgHWResp));
  EXPECT_EQ(codes[2], static_cast<unsigned>(VB_diEndTxn));
  // Ending the link comes before the join, so that serveSession is not left waiting for another
  // verb.
  link_.reset();
  serve.join();
  // A memory stream sets logText and logLen when it is flushed or closed, so they may be read only
  // after this. The thread must have been joined by now, as it writes to the same stream.
  fclose(logFile);
  const std::string text(logText, logLen);
  free(logText);
  EXPECT_NE(text.find("  passwdDeciphered = 1"), std::string::npos) << text;
  // The log may tell that the password was deciphered but must not contain it.
  EXPECT_EQ(text.find("cfgsecret"), std::string::npos) << text;
}

// The action answers' lists from the target stand-in with its list faults: the readers
// refuse a VChar of 16,386 bytes and a count beyond the blob.
TEST_F(IcQuery, ActionAnswerListsWithFaultsAreRefused) {
  struct Row {
    const char* fault;
    const char* kind;
    unsigned code;
  };
  // Each kind appears first without a fault, so that the 113 of its second row can be put down to
  // the fault and not to the kind.
  const Row rows[] = {{"", "lun", 0}, {"vchar", "lun", 113}, {"", "vm", 0}, {"listcount", "vm", 113}};
  for (const Row& r : rows) {
    // Every row needs a new connection, because the previous one ended with its serving thread.
    open();
    tgt::Answers a;
    a.cipher = 1;
    a.fault = r.fault;
    a.actions = {r.kind};
    FILE* sink = fopen("/dev/null", "w");
    tgt::Log log(sink);
    const int fd = dup(agent_->fd());
    std::thread serve([&] { tgt::serveSession(fd, agent_->seen(), a, &log); });
    unsigned char* v = link_->C2CGetVerbBuffer(h_);
    ASSERT_EQ(iccuPackBeginTxn(v), 0);
    ASSERT_EQ(link_->C2CSendVerbBuffer(h_), 0);
    ASSERT_EQ(iccuPackPerformAction(v, 4, 17, "f", 0, 0, nullptr), 0);
    ASSERT_EQ(link_->C2CSendVerbBuffer(h_), 0);
    ASSERT_EQ(link_->C2CPutSessInRecvState(h_), 0);
    ASSERT_EQ(link_->C2CRecvVerbBuffer(h_), 0);
    v = link_->C2CGetVerbBuffer(h_);
    char name[64], msg[64];
    uint32_t sum = 0;
    unsigned char blob[256];
    // Goes in as the capacity of blob and comes out as the bytes used, which the list reader takes
    // as its limit.
    uint32_t len = sizeof blob;
    LinkedList_t* list = new_LinkedList(StandardFreeDestructor, 0);
    // -1 matches neither expected code, so a reader that was not called would be noticed.
    int got = -1;
    if (std::string(r.kind) == "lun") {
      // The verb itself unpacks without error even in the faulty rows. The damage lies inside the
      // blob and shows only when the list is read from it.
      EXPECT_EQ(iccuUnpackPerformActionLunResp(v, name, sizeof name, &sum, blob, &len), 0);
      got = iccuUnPackSourceLunList(blob, len, list);
    } else {
      int16_t rc = 0, reason = 0;
      unsigned char pv[8], lg[8];
      uint32_t pvL = 8, lgL = 8, lvN = 0, pvN = 0, lgN = 0;
      EXPECT_EQ(iccuUnpackPerformActionVmResp(v, name, sizeof name, &sum, &rc, &reason, msg, sizeof msg, blob, &len,
                                              &lvN, pv, &pvL, &pvN, lg, &lgL, &lgN),
                0);
      got = iccuUnPackChgedVolList(blob, len, lvN, list);
    }
    EXPECT_EQ(static_cast<unsigned>(got), r.code) << r.kind << " " << r.fault;
    delete_LinkedList(list);
    // Link, thread, log and agent are taken down in this order: the thread ends after the link,
    // and it uses both the log and the agent until then.
    link_.reset();
    serve.join();
    fclose(sink);
    agent_.reset();
  }
}

// Hardware initialisation data carries the user and the password as cipher bytes under
// the session key, which the target deciphers.
TEST_F(IcQuery, HardwareDataSecretsAreDecipheredByTheTarget) {
  open();
  tgt::Answers a;
  a.cipher = 1;
  a.hwUser = "hwadmin";
  a.hwPassword = "hwsecret";
  char* logText = nullptr;
  size_t logLen = 0;
  FILE* logFile = open_memstream(&logText, &logLen);
  tgt::Log log(logFile);
  const int fd = dup(agent_->fd());
  std::thread serve([&] { tgt::serveSession(fd, agent_->seen(), a, &log); });
  unsigned char user[96], pw[96];
  uint32_t userLen = 0, pwLen = 0;
  // User and password are sealed one at a time, each with its own length, since the blob carries
  // them as separate byte fields.
  ASSERT_EQ(icEncipherText(link_.get(), h_, "hwadmin", user, sizeof user, &userLen), 0);
  ASSERT_EQ(icEncipherText(link_.get(), h_, "hwsecret", pw, sizeof pw, &pwLen), 0);
  unsigned char blob[512];
  // Goes in as the room in blob, 512 bytes, and comes out as the length to send with the action.
  uint32_t blobLen = sizeof blob;
  iccuPackInitHWData(blob, &blobLen, 3, user, userLen, pw, pwLen, "s1", "s2", "/home", "/java", "1500", 60, 4);
  ASSERT_GT(blobLen, 16u);
  unsigned char* v = link_->C2CGetVerbBuffer(h_);
  ASSERT_EQ(iccuPackBeginTxn(v), 0);
  ASSERT_EQ(link_->C2CSendVerbBuffer(h_), 0);
  ASSERT_EQ(iccuPackPerformAction(v, 4, 1, "hw", 0, blobLen, blob), 0);
  ASSERT_EQ(link_->C2CSendVerbBuffer(h_), 0);
  // Two verbs arrive, the action's answer and the end of the transaction. Each receive overwrites
  // the buffer, so the check below sees the second one.
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(link_->C2CPutSessInRecvState(h_), 0);
    ASSERT_EQ(link_->C2CRecvVerbBuffer(h_), 0);
  }
  EXPECT_EQ(GetVerbCode(link_->C2CGetVerbBuffer(h_)), static_cast<unsigned>(VB_diEndTxn));
  link_.reset();
  serve.join();
  // Closing the stream completes the text; the thread that writes to it has already been joined.
  fclose(logFile);
  const std::string text(logText, logLen);
  free(logText);
  EXPECT_NE(text.find("  hwUserDeciphered = 1"), std::string::npos) << text;
  EXPECT_NE(text.find("  hwPasswordDeciphered = 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("hwsecret"), std::string::npos) << text;
}

}  // namespace icquery_test
