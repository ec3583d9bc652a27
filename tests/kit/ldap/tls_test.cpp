// TLS sessions over the kit's SSL library: ldaps:// and StartTLS against slapd's
// listeners and scripted peers, trust from a key database, the server-name check, the
// session options, and the codes of an SSL environment that cannot be made.  Until the
// SSL library's protocol engine is there its handshake answers 412: the rows that need a
// finished handshake then check the failure instead (116, and no LDAP byte in the clear).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "kit/core/keystore/ntxstashmask.h"
#include "kit/ssl/ntxssl.h"
#include "ldap_peer.h"
#include "ldap_test_util.h"

using namespace ldaptest;

namespace {

const char kKdbPassword[] = "kdb-pw";
// The extended response that agrees to StartTLS: success, no DN, no text.
const std::string kAgreed = B({0x78, 7, 0x0A, 1, 0, 4, 0, 4, 0});

// The trace written to a file of the test's own, with time stamps off.
class TlsTrace {
 public:
  TlsTrace() {
    char tmpl[] = "/tmp/ntxlt.XXXXXX";
    dir_ = mkdtemp(tmpl);
    file_ = dir_ + "/trace";
    ldap_debug_reset_for_tests();
    setenv("LDAP_DEBUG_FILE", file_.c_str(), 1);
    setenv("LDAP_DEBUG", "65535", 1);
    setenv("LDAP_DEBUG_TIME", "FALSE", 1);
    ldap_debug_init();
  }
  ~TlsTrace() {
    ldap_debug_reset_for_tests();
    unsetenv("LDAP_DEBUG_FILE");
    unsetenv("LDAP_DEBUG");
    unsetenv("LDAP_DEBUG_TIME");
    Shell("rm -rf " + Quote(dir_));
  }
  std::string Text() const {
    std::ifstream f(file_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::string dir_, file_;
};

// The handshake of the SSL library as it stands: its engine answers 412 until it is built.
bool EngineNotThere(const TlsTrace& t) {
  return t.Text().find("ntx_secure_soc_init for 127.0.0.1: 412") != std::string::npos;
}

void WriteStash(const std::string& path, const std::string& password) {
  std::string plain = password;
  plain.push_back('\0');
  plain.resize(NTX_STASH_LENGTH, 'q');
  for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ NTX_STASH_MASK);
  std::ofstream(path, std::ios::binary) << plain;
  chmod(path.c_str(), 0600);
}

// openssl's CA, server certificates (one naming 127.0.0.1 and localhost, one naming
// another host), a client key; key databases trusting the CA or another CA alone.
struct TlsMaterial {
  std::string dir;
  SlapdTls server, wrongName;
  std::string kdb, otherKdb, bareKdb;  // bareKdb: no stash file beside it
  bool ok = false;
  ~TlsMaterial() {
    if (!dir.empty()) Shell("rm -rf " + Quote(dir));
  }
};

// Made once per program, removed when it ends.
const TlsMaterial& Material() {
  static std::unique_ptr<TlsMaterial> m([] {
    auto* t = new TlsMaterial;
    char tmpl[] = "/tmp/ntxls.XXXXXX";
    t->dir = mkdtemp(tmpl);
    const std::string d = Quote(t->dir);
    const std::string sub = "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign";
    std::string script =
        "set -e; cd " + d +
        "; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj '/CN=LDAP Test CA' " +
        sub + " 2>/dev/null"
              "; openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 30 "
              "-subj '/CN=Other CA' " +
        sub +
        " 2>/dev/null"
        "; n=100; for e in server:IP:127.0.0.1,DNS:localhost wrong:DNS:elsewhere.example client:DNS:client.example; do"
        "  name=${e%%:*}; n=$((n+1));"
        "  openssl req -newkey rsa:2048 -nodes -keyout $name.key -out $name.csr -subj \"/CN=$name\" 2>/dev/null;"
        "  printf 'subjectAltName=%s\\nbasicConstraints=CA:FALSE\\n' \"${e#*:}\" > $name.ext;"
        "  openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -set_serial $n -days 30 -extfile $name.ext"
        "    -out $name.pem 2>/dev/null;"
        " done"
        "; openssl x509 -in ca.pem -outform DER -out ca.der; openssl x509 -in other.pem -outform DER -out other.der"
        "; openssl x509 -in client.pem -outform DER -out client.der"
        "; openssl pkcs8 -topk8 -nocrypt -in client.key -outform DER -out client.p8"
        "; for k in trust:ca other:other bare:ca; do"
        "  " ZOR_KDB_TOOL " create " + d + "/${k%%:*} " + kKdbPassword +
        " ${k#*:}.der ca client.der client.p8 client >/dev/null;"
        " done";
    int rc = 0;
    const std::string out = Shell("(" + script + ") 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    t->server = {t->dir + "/server.pem", t->dir + "/server.key", t->dir + "/ca.pem"};
    t->wrongName = {t->dir + "/wrong.pem", t->dir + "/wrong.key", t->dir + "/ca.pem"};
    t->kdb = t->dir + "/trust.kdb";
    t->otherKdb = t->dir + "/other.kdb";
    t->bareKdb = t->dir + "/bare.kdb";
    WriteStash(t->dir + "/trust.sth", kKdbPassword);
    WriteStash(t->dir + "/other.sth", kKdbPassword);
    t->ok = rc == 0;
    return t;
  }());
  return *m;
}

LDAP* Session(const std::string& host, int port, const std::string& kdb) {
  LDAP* ld = ldap_init(host.c_str(), port);
  EXPECT_NE(ld, nullptr) << host;
  if (ld && !kdb.empty()) {
    EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_KEY_DATABASE, kdb.c_str()), 0);
  }
  return ld;
}

// A listening socket that must never see a connection.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    bind(fd, (sockaddr*)&a, sizeof a);
    listen(fd, 4);
    getsockname(fd, (sockaddr*)&a, &l);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  bool Reached() const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 200) != 0;
  }
  int fd = -1;
  int port = 0;
};

// Everything a peer receives until the client closes (or nothing comes for 10 s); a
// peer that received a first piece closes the connection.
std::string ReadUntilQuiet(int fd) {
  std::string all;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char buf[4096];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    all.append(buf, r);
    break;
  }
  return all;
}

class TlsSlapd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Material().ok) server_ = new Slapd(BaseLdif(), "", true, &Material().server);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(Material().ok);
    ASSERT_TRUE(server_ && server_->ok());
  }
  // The same search over the session and ldapsearch over ldaps://.
  void ExpectSearchAsLdapsearch(LDAP* ld) {
    LDAPMessage* res = nullptr;
    ASSERT_EQ(ldap_search_st(ld, "ou=people,o=test", 2, "(|(sn=Jensen)(sn=Smith))", nullptr, 0, nullptr, &res), 0);
    const std::string ldif = Shell("LDAPTLS_CACERT=" + Quote(Material().server.ca) +
                                   " ldapsearch -x -LLL -o ldif-wrap=no -H " + server_->tlsUrl() +
                                   " -b ou=people,o=test '(|(sn=Jensen)(sn=Smith))' 2>/dev/null");
    EXPECT_EQ(ReadEntries(ld, res), ParseLdif(ldif));
    ldap_msgfree(res);
  }
  static Slapd* server_;
};
Slapd* TlsSlapd::server_ = nullptr;

TEST_F(TlsSlapd, AnLdapsSessionBindsAndSearchesOverTlsOrFailsWith116) {
  TlsTrace trace;
  LDAP* ld = Session(server_->tlsUrl() + "/o=test", 0, Material().kdb);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ld->ld_port, server_->tlsPort());
  const int rc = ldap_simple_bind_s(ld, kRootDn, kRootPw);
  int active = -1;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_ACTIVE, &active), 0);
  if (EngineNotThere(trace)) {
    EXPECT_EQ(rc, LDAP_SSL_CONNECT_ERROR);
    EXPECT_EQ(ldap_get_errno(ld), LDAP_SSL_CONNECT_ERROR);
    EXPECT_STREQ(ldap_err2string(rc), "Failed to connect to ssl server.");
    EXPECT_EQ(active, 0);
  } else {
    ASSERT_EQ(rc, 0) << trace.Text();
    EXPECT_EQ(active, 1);
    char* cipher = nullptr;
    EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CONNECTION_CIPHER, &cipher), 0);
    EXPECT_NE(cipher, nullptr);
    ldap_memfree(cipher);
    ExpectSearchAsLdapsearch(ld);
  }
  ldap_unbind(ld);
}

TEST_F(TlsSlapd, StartTlsComesBeforeTheBindOnThePlainListener) {
  TlsTrace trace;
  LDAP* ld = Session("127.0.0.1", server_->port(), Material().kdb);
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_START_TLS, LDAP_OPT_ON), 0);
  const int rc = ldap_simple_bind_s(ld, kRootDn, kRootPw);
  // slapd agreed to StartTLS: the extended response came back with 0 before the handshake
  EXPECT_EQ(trace.Text().find("StartTLS refused"), std::string::npos) << trace.Text();
  if (EngineNotThere(trace)) {
    EXPECT_EQ(rc, LDAP_SSL_CONNECT_ERROR);
  } else {
    ASSERT_EQ(rc, 0) << trace.Text();
    ExpectSearchAsLdapsearch(ld);
  }
  ldap_unbind(ld);
}

TEST_F(TlsSlapd, AnotherCaOrAnotherNameIsRefusedWith116) {
  Slapd wrong(BaseLdif(), "", true, &Material().wrongName);
  ASSERT_TRUE(wrong.ok());
  struct Case {
    const char* what;
    int port;
    std::string kdb;
  } cases[] = {{"a CA the key database does not trust", server_->tlsPort(), Material().otherKdb},
               {"a certificate naming another host", wrong.tlsPort(), Material().kdb}};
  for (const Case& c : cases) {
    TlsTrace trace;
    LDAP* ld = Session("ldaps://127.0.0.1:" + std::to_string(c.port), 0, c.kdb);
    ASSERT_NE(ld, nullptr);
    EXPECT_EQ(ldap_simple_bind_s(ld, kRootDn, kRootPw), LDAP_SSL_CONNECT_ERROR) << c.what;
    ldap_unbind(ld);
  }
}

// A referral to an ldaps:// server is followed over TLS: the entries are the far server's,
// under the first request's id.  Without a handshake the URL cannot be followed and the
// search ends with the referral's failure, nothing sent in the clear to the far server.
TEST_F(TlsSlapd, AnLdapsReferralIsFollowedOverTls) {
  const std::string far = "dn: o=test\nobjectClass: organization\no: test\n\n"
                          "dn: ou=far,o=test\nobjectClass: organizationalUnit\nou: far\n\n"
                          "dn: cn=remote one,ou=far,o=test\nobjectClass: person\ncn: remote one\nsn: One\n\n";
  Slapd farServer(far, "", true, &Material().server);
  ASSERT_TRUE(farServer.ok());
  Slapd nearServer(BaseLdif() + "dn: ou=far,o=test\nobjectClass: referral\nobjectClass: extensibleObject\nou: far\n"
                   "ref: " + farServer.tlsUrl() + "/ou=far,o=test\n\n");
  ASSERT_TRUE(nearServer.ok());
  TlsTrace trace;
  LDAP* ld = Session("127.0.0.1", nearServer.port(), Material().kdb);
  LDAPMessage* res = nullptr;
  const int rc = ldap_search_st(ld, "ou=far,o=test", 2, "(objectClass=person)", nullptr, 0, nullptr, &res);
  if (EngineNotThere(trace)) {
    EXPECT_NE(rc, 0);
    EXPECT_EQ(ldap_count_entries(ld, res), 0);
  } else {
    ASSERT_EQ(rc, 0) << trace.Text();
    const std::string ldif = Shell("LDAPTLS_CACERT=" + Quote(Material().server.ca) +
                                   " ldapsearch -x -LLL -o ldif-wrap=no -H " + farServer.tlsUrl() +
                                   " -b ou=far,o=test '(objectClass=person)' 2>/dev/null");
    EXPECT_EQ(ReadEntries(ld, res), ParseLdif(ldif));
  }
  ldap_msgfree(res);
  ldap_unbind(ld);
}

// The same referral over the stand-in that does not encrypt (the far server's plain
// listener answers the ldaps:// URL): followed on a TLS connection of its own, the far
// server's entries under the first request's id.
TEST_F(TlsSlapd, AnLdapsReferralIsFollowedOverTheStandInsChannel) {
  const std::string far = "dn: o=test\nobjectClass: organization\no: test\n\n"
                          "dn: ou=far,o=test\nobjectClass: organizationalUnit\nou: far\n\n"
                          "dn: cn=remote one,ou=far,o=test\nobjectClass: person\ncn: remote one\nsn: One\n\n";
  Slapd farServer(far);
  ASSERT_TRUE(farServer.ok());
  Slapd nearServer(BaseLdif() + "dn: ou=far,o=test\nobjectClass: referral\nobjectClass: extensibleObject\nou: far\n"
                   "ref: ldaps://127.0.0.1:" + std::to_string(farServer.port()) + "/ou=far,o=test\n\n");
  ASSERT_TRUE(nearServer.ok());
  ldap_tls_set_library(LDAP_SSL_PASSTHROUGH);
  setenv("SSL_PASSTHROUGH_NAMES", "IP:127.0.0.1", 1);
  LDAP* ld = Session("127.0.0.1", nearServer.port(), Material().kdb);
  LDAPMessage* res = nullptr;
  int id = -1;
  ASSERT_EQ(ldap_search_ext(ld, "ou=far,o=test", 2, "(objectClass=person)", nullptr, 0, nullptr, nullptr, nullptr, 0,
                            &id),
            0);
  EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);
  EXPECT_EQ(ldap_msgid(res), id);
  EXPECT_EQ(ReadEntries(ld, res), ParseLdif(farServer.Search("-b ou=far,o=test '(objectClass=person)'")));
  // the referral's connection is a TLS one on the URL's port
  ldap_conn* referred = ld->ld_servers->lc_next;
  ASSERT_NE(referred, nullptr);
  EXPECT_EQ(referred->lc_secure, 1);
  EXPECT_EQ(referred->lc_port, farServer.port());
  EXPECT_NE(referred->lc_sb->sb_tls, nullptr);
  ldap_msgfree(res);
  ldap_unbind(ld);
  unsetenv("SSL_PASSTHROUGH_NAMES");
  ldap_tls_set_library(ZOR_KIT_LIB_DIR "/libntx8ssl_64.so");
}

// Sixteen threads share one TLS session, each with its own searches.
TEST_F(TlsSlapd, SixteenThreadsShareOneTlsSession) {
  TlsTrace trace;
  LDAP* ld = Session(server_->tlsUrl(), 0, Material().kdb);
  const int rc = ldap_simple_bind_s(ld, nullptr, nullptr);
  if (EngineNotThere(trace)) {
    EXPECT_EQ(rc, LDAP_SSL_CONNECT_ERROR);
  } else {
    ASSERT_EQ(rc, 0) << trace.Text();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          LDAPMessage* r = nullptr;
          if (ldap_search_st(ld, "cn=Babs Jensen,ou=people,o=test", 0, "(objectClass=*)", nullptr, 0, nullptr, &r) !=
                  0 ||
              ldap_count_entries(ld, r) != 1)
            ++wrong;
          ldap_msgfree(r);
        }
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
  }
  ldap_unbind(ld);
}

// The client's side of a TLS channel over a stand-in for the SSL library that does not
// encrypt (so slapd's plain listener is its server) but holds what it read as records do:
// binds, searches and many threads read through the channel's held bytes, the suite and
// the active flag answer, and a certificate naming another host is refused.
TEST_F(TlsSlapd, TheClientsSideOfTheChannelOverAPassthroughSslLibrary) {
  ldap_tls_set_library(LDAP_SSL_PASSTHROUGH);
  setenv("SSL_PASSTHROUGH_NAMES", "DNS:localhost,IP:127.0.0.1", 1);
  LDAP* ld = Session("ldaps://127.0.0.1:" + std::to_string(server_->port()), 0, Material().kdb);
  ASSERT_EQ(ldap_simple_bind_s(ld, kRootDn, kRootPw), 0);
  int active = 0;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_ACTIVE, &active), 0);
  EXPECT_EQ(active, 1);
  char* cipher = nullptr;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CONNECTION_CIPHER, &cipher), 0);
  EXPECT_STREQ(cipher, "TLS_RSA_WITH_AES_256_CBC_SHA");
  ldap_memfree(cipher);
  // a search of many entries: several messages arrive in one read of the channel
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_st(ld, "ou=people,o=test", 1, "(objectClass=*)", nullptr, 0, nullptr, &res), 0);
  EXPECT_EQ(ReadEntries(ld, res), ParseLdif(server_->Search("-b ou=people,o=test -s one '(objectClass=*)'")));
  ldap_msgfree(res);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        LDAPMessage* r = nullptr;
        if (ldap_search_st(ld, "ou=people,o=test", 1, "(sn=Jensen)", nullptr, 0, nullptr, &r) != 0 ||
            ldap_count_entries(ld, r) != 1)
          ++wrong;
        ldap_msgfree(r);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  ldap_unbind(ld);
  // the same server under a certificate that names another host
  setenv("SSL_PASSTHROUGH_NAMES", "DNS:elsewhere.example", 1);
  ld = Session("ldaps://127.0.0.1:" + std::to_string(server_->port()), 0, Material().kdb);
  EXPECT_EQ(ldap_simple_bind_s(ld, kRootDn, kRootPw), LDAP_SSL_CONNECT_ERROR);
  ldap_unbind(ld);
  unsetenv("SSL_PASSTHROUGH_NAMES");
  ldap_tls_set_library(ZOR_KIT_LIB_DIR "/libntx8ssl_64.so");
}

TEST(TlsRequests, TheStartTlsRequestIsTheTablesBytesAndARefusalSendsNoBind) {
  std::string got, after;
  Peer peer([&](int fd) {
    got = ReadMessage(fd);
    // protocolError: this server has no TLS
    Send(fd, Msg(IdOf(got), B({0x78, 7, 0x0A, 1, 2, 4, 0, 4, 0})));
    after = ReadUntilQuiet(fd);
  });
  TlsTrace trace;
  LDAP* ld = Session("127.0.0.1", peer.port(), Material().kdb);
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_START_TLS, LDAP_OPT_ON), 0);
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a", "secret"), LDAP_SSL_CONNECT_ERROR);
  ldap_unbind(ld);
  peer.Wait();
  ASSERT_GE(got.size(), 9u);
  EXPECT_EQ(Hex(got), Hex(C(0x30, I(IdOf(got)) + C(0x77, P(0x80, "1.3.6.1.4.1.1466.20037")))));
  EXPECT_EQ(after, "") << "bytes after the refusal";
  EXPECT_NE(trace.Text().find("StartTLS refused by 127.0.0.1"), std::string::npos) << trace.Text();
}

// After the server agrees to StartTLS the bind is the channel's first message (over the
// stand-in that does not encrypt, so the peer reads it).
TEST(TlsRequests, AfterStartTlsTheBindIsTheChannelsFirstMessage) {
  std::vector<std::string> got;
  Peer peer([&](int fd) {
    got.push_back(ReadMessage(fd));
    Send(fd, Msg(IdOf(got[0]), kAgreed));
    got.push_back(ReadMessage(fd));
    if (got[1].size() > 9) Send(fd, Msg(IdOf(got[1]), Result(0x61, 0)));
  });
  ldap_tls_set_library(LDAP_SSL_PASSTHROUGH);
  setenv("SSL_PASSTHROUGH_NAMES", "IP:127.0.0.1", 1);
  LDAP* ld = Session("127.0.0.1", peer.port(), Material().kdb);
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_START_TLS, LDAP_OPT_ON), 0);
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a", "pw"), 0);
  int active = 0;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_ACTIVE, &active), 0);
  EXPECT_EQ(active, 1);
  ldap_unbind(ld);
  peer.Wait();
  unsetenv("SSL_PASSTHROUGH_NAMES");
  ldap_tls_set_library(ZOR_KIT_LIB_DIR "/libntx8ssl_64.so");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(Hex(got[0]), Hex(C(0x30, I(IdOf(got[0])) + C(0x77, P(0x80, "1.3.6.1.4.1.1466.20037")))));
  EXPECT_EQ(Hex(got[1]), Hex(C(0x30, I(IdOf(got[1])) + C(0x60, I(3) + P(0x04, "cn=a") + P(0x80, "pw")))));
}

TEST(TlsRequests, AnswersThatAreNoStartTlsResponseBreakTheConnection) {
  // a server that stops in the middle of its answer is waited for this long (this process
  // reads the setting once)
  setenv("LDAP_CONNECT_TIMEOUT", "2", 1);
  struct Case {
    const char* what;
    std::function<std::string(int id)> answer;
    bool handshake;  // the answer was a good one: the handshake is reached
  } cases[] = {
      {"another message id", [](int id) { return Msg(id + 1, kAgreed); }, false},
      {"a bind response", [](int id) { return Msg(id, Result(0x61, 0)); }, false},
      {"a close without an answer", [](int) { return std::string(); }, false},
      {"half an answer, then nothing", [](int id) { return Msg(id, kAgreed).substr(0, 6); }, false},
      {"a good answer in one-byte pieces", [](int id) { return "pieces:" + Msg(id, kAgreed); }, true},
  };
  for (const Case& c : cases) {
    std::string after;
    Peer peer([&](int fd) {
      const std::string req = ReadMessage(fd);
      std::string a = c.answer(IdOf(req));
      if (a.empty()) return;
      if (a.rfind("pieces:", 0) == 0) {
        for (char b : a.substr(7)) {
          Send(fd, std::string(1, b));
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      } else {
        Send(fd, a);
      }
      after = ReadUntilQuiet(fd);
    });
    TlsTrace trace;
    LDAP* ld = Session("127.0.0.1", peer.port(), Material().kdb);
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_START_TLS, LDAP_OPT_ON), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a", "secret"), LDAP_SSL_CONNECT_ERROR) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40)) << c.what;
    ldap_unbind(ld);
    peer.Wait();
    if (c.handshake) {
      EXPECT_NE(trace.Text().find("ntx_secure_soc_init for 127.0.0.1"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(trace.Text().find("ntx_secure_soc_init"), std::string::npos) << c.what;
    }
    // nothing after the answer, or only a TLS handshake record
    if (!after.empty()) {
      EXPECT_EQ(after[0], '\x16') << c.what << " " << Hex(after);
    }
  }
}

// An ldaps:// server sees a TLS handshake record or nothing, never an LDAP message; the
// peer closes after the first piece, which fails the handshake.
TEST(TlsRequests, AnLdapsPeerSeesNoLdapByteInTheClear) {
  for (const bool referral : {false, true}) {
    std::string got;
    Peer peer([&](int fd) { got = ReadUntilQuiet(fd); });
    const std::string url = "ldaps://127.0.0.1:" + std::to_string(peer.port()) + "/o=x";
    LDAP* ld = nullptr;
    if (referral) {
      // a referral to the ldaps:// peer is followed over TLS on its port, else skipped
      ld = Session("127.0.0.1", FreePort(), Material().kdb);
      char** list = (char**)calloc(2, sizeof(char*));
      list[0] = strdup(url.c_str());
      LDAPURLDesc* d = nullptr;
      int err = 0;
      EXPECT_EQ(get_referral_connection(ld, list, &d, &err), nullptr);
      EXPECT_EQ(err, LDAP_SERVER_DOWN);
      ldap_value_free(list);
    } else {
      ld = Session(url, 0, Material().kdb);
      EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a", "secret"), LDAP_SSL_CONNECT_ERROR);
    }
    ldap_unbind(ld);
    peer.Wait();
    if (!got.empty()) {
      EXPECT_EQ(got[0], '\x16') << Hex(got);
    }
    EXPECT_EQ(got.find("secret"), std::string::npos);
  }
}

// The handshake names the host it connects to (server name indication), unless the
// host is an address.
TEST(TlsRequests, TheHelloNamesTheHostButNeverAnAddress) {
  // extension 0, list of one host_name entry "localhost"
  const std::string named = B({0, 0, 0, 14, 0, 12, 0, 0, 9}) + "localhost";
  const struct {
    const char* host;
    bool sent;
  } rows[] = {{"localhost", true}, {"127.0.0.1", false}};
  for (const auto& row : rows) {
    std::string got;
    Peer peer([&](int fd) { got = ReadUntilQuiet(fd); });
    const std::string url = std::string("ldaps://") + row.host + ":" + std::to_string(peer.port()) + "/o=x";
    LDAP* ld = Session(url, 0, Material().kdb);
    EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a", "secret"), LDAP_SSL_CONNECT_ERROR);
    ldap_unbind(ld);
    peer.Wait();
    ASSERT_FALSE(got.empty()) << row.host;
    EXPECT_EQ(got[0], '\x16') << Hex(got);
    EXPECT_EQ(got.find(named) != std::string::npos, row.sent) << row.host << " " << Hex(got);
    EXPECT_EQ(got.find("127.0.0.1"), std::string::npos) << Hex(got);
  }
}

TEST(TlsNames, TheServerNameIsTheHostWhenItIsAName) {
  const struct {
    const char* host;
    const char* name;  // nullptr: none is sent
  } cases[] = {
      {"ldap.example.com", "ldap.example.com"},
      {"ldap.example.com.", "ldap.example.com"},
      {"localhost", "localhost"},
      {"127.0.0.1", nullptr},
      {"::1", nullptr},
      {"[::1]", nullptr},
      {"fe80::1", nullptr},
      {"", nullptr},
      {".", nullptr},
  };
  for (const auto& c : cases) {
    char out[256] = "unchanged";
    const int got = ldap_tls_server_name(c.host, out, sizeof out);
    EXPECT_EQ(got == 1, c.name != nullptr) << c.host;
    if (c.name && got == 1) {
      EXPECT_STREQ(out, c.name) << c.host;
    }
  }
  char small[4];
  EXPECT_EQ(ldap_tls_server_name("ldap.example.com", small, sizeof small), 0) << "a name longer than the buffer";
  EXPECT_EQ(ldap_tls_server_name(std::string(300, 'a').c_str(), nullptr, 0), 0);
}

TEST(TlsEnvironment, AnEnvironmentThatCannotBeMadeGivesItsCodeBeforeAnyConnection) {
  const std::string missing = Material().dir + "/none.kdb";
  struct Case {
    const char* what;
    std::string kdb;
    const char* cipher;
    const char* library;
    int want;
  } cases[] = {
      {"no key database", "", nullptr, nullptr, LDAP_SSL_KEYRING_NOT_FOUND},
      {"a key database that is not there", missing, nullptr, nullptr, LDAP_SSL_KEYRING_NOT_FOUND},
      {"no stash file beside the key database", Material().bareKdb, nullptr, nullptr,
       LDAP_SSL_PASSWORD_MISSING},
      {"a cipher list the SSL library refuses", Material().kdb, "ZZ", nullptr, LDAP_SSL_PARAM_ERROR},
      {"no SSL library", Material().kdb, nullptr, "/nonexistent/libntx8ssl_64.so", LDAP_SSL_LIB_LOAD_ERROR},
  };
  for (const Case& c : cases) {
    Listener l;
    if (c.library) ldap_tls_set_library(c.library);
    LDAP* ld = Session("ldaps://127.0.0.1:" + std::to_string(l.port), 0, c.kdb);
    if (c.cipher) {
      EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CIPHER_SPEC, c.cipher), 0);
    }
    EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a", "secret"), c.want) << c.what;
    EXPECT_EQ(ldap_get_errno(ld), c.want) << c.what;
    ldap_unbind(ld);
    if (c.library) ldap_tls_set_library(ZOR_KIT_LIB_DIR "/libntx8ssl_64.so");
    EXPECT_FALSE(l.Reached()) << c.what;
  }
}

// The session's SSL environment never takes a directory as CRL source (that would load
// the directory plug-in, and this library, again): a server named by the SSL library's
// variables, required at init, is never connected and does not fail the environment.
TEST_F(TlsSlapd, TheSslEnvironmentHasNoDirectoryFromTheVariables) {
  Listener directory;
  setenv("NTX_LDAP_SERVER", "127.0.0.1", 1);
  setenv("NTX_LDAP_PORT", std::to_string(directory.port).c_str(), 1);
  setenv("NTX_LDAP_REQUIRED_AT_INIT", "NTX_INIT_CRL_LDAP_REQUIRED_ON", 1);
  TlsTrace trace;
  LDAP* ld = Session(server_->tlsUrl(), 0, Material().kdb);
  const int rc = ldap_simple_bind_s(ld, kRootDn, kRootPw);
  ldap_unbind(ld);
  unsetenv("NTX_LDAP_SERVER");
  unsetenv("NTX_LDAP_PORT");
  unsetenv("NTX_LDAP_REQUIRED_AT_INIT");
  EXPECT_EQ(trace.Text().find("ntx_environment_init"), std::string::npos) << trace.Text();
  EXPECT_EQ(rc, EngineNotThere(trace) ? LDAP_SSL_CONNECT_ERROR : 0) << trace.Text();
  EXPECT_FALSE(directory.Reached());
}

TEST(TlsNames, TheServerNameIsCheckedAgainstTheSubjectAlternativeNames) {
  auto dns = [](const char* s) { return CertDataElement{673, (unsigned char*)s, (int32_t)strlen(s)}; };
  static unsigned char v4[] = {127, 0, 0, 1};
  static unsigned char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static char cn[] = "ldap.example.com";
  static char nul[] = "ldap.example.com\0.evil";
  struct Case {
    std::vector<CertDataElement> names;
    const char* host;
    bool want;
  } cases[] = {
      {{dns("ldap.example.com")}, "ldap.example.com", true},
      {{dns("LDAP.Example.COM")}, "ldap.example.com", true},
      {{dns("ldap.example.com")}, "ldap.example.com.", true},
      {{dns("other.example.com"), dns("ldap.example.com")}, "ldap.example.com", true},
      {{dns("ldap.example.com")}, "ldap2.example.com", false},
      {{dns("*.example.com")}, "ldap.example.com", true},
      {{dns("*.example.com")}, "a.ldap.example.com", false},
      {{dns("*.example.com")}, "example.com", false},
      {{dns("*.com")}, "example.com", false},
      {{dns("ldap.*.com")}, "ldap.example.com", false},
      {{CertDataElement{673, (unsigned char*)nul, (int32_t)sizeof nul - 1}}, "ldap.example.com", false},
      {{CertDataElement{610, (unsigned char*)cn, (int32_t)strlen(cn)}}, "ldap.example.com", false},
      {{CertDataElement{676, v4, 4}}, "127.0.0.1", true},
      {{CertDataElement{676, v4, 4}}, "127.0.0.2", false},
      {{dns("127.0.0.1")}, "127.0.0.1", false},
      {{CertDataElement{676, v6, 16}}, "::1", true},
      {{CertDataElement{676, v6, 16}}, "[::1]", true},
      {{CertDataElement{676, v4, 4}}, "localhost", false},
      {{}, "ldap.example.com", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ldap_tls_peer_matches(c.names.data(), (int)c.names.size(), c.host) == 1, c.want) << c.host;
}

TEST(TlsOptions, KeyDatabaseLabelAndStartTlsAreKeptAndTheConnectionFlagsFollowTheConnection) {
  LDAP* ld = ldap_init("127.0.0.1", FreePort());
  char* text = nullptr;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_KEY_DATABASE, &text), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_KEY_DATABASE, "/k/a.kdb"), 0);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CLIENT_LABEL, "client"), 0);
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_KEY_DATABASE, &text), 0);
  EXPECT_STREQ(text, "/k/a.kdb");
  ldap_memfree(text);
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CLIENT_LABEL, &text), 0);
  EXPECT_STREQ(text, "client");
  ldap_memfree(text);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CLIENT_LABEL, nullptr), 0);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CLIENT_LABEL, &text), LDAP_PARAM_ERROR);
  int v = -1;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_START_TLS, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_START_TLS, LDAP_OPT_ON), 0);
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_START_TLS, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_START_TLS, (void*)2), LDAP_PARAM_ERROR);
  // no connection runs TLS yet
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_ACTIVE, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CONNECTION_CIPHER, &text), LDAP_PARAM_ERROR);
  ldap_unbind(ld);
}

}  // namespace
