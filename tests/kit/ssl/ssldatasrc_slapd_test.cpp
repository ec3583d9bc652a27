// The LDAP fail-over source over the kit's directory plug-in and two slapds of the
// test's own, each holding the CA's entry with a CRL of its own (so the answer tells
// which server gave it): the first stopped, restarted, both stopped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/keystore/ntxdirdatasrc.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/ssldatasrc.h"
#include "kit/ssl/sslhandle.h"
#include "ssl_api_fixture.h"
#include "kit_openssl.h"
#include "kit_test_util.h"
#include "slapd_util.h"

namespace {

// Time as the fail-over source sees it, once SetUp has installed testClock. Tests move it by hand,
// so a period of 300 that starts at 1000 ends at exactly 1300 without any waiting.
int64_t g_clock = 1000;
int64_t testClock() { return g_clock; }

// A CA under o=test, a leaf of it, and two of its CRLs (numbers 1000 and 1001): the
// second lists the leaf as revoked.
struct FailoverPki {
  // Holds the openssl output for as long as the process runs, because each SetUp runs base64 over
  // the DER files in here again.
  KitTempDir d;
  // DER bytes by server index: slapd[0] serves crl[0] and slapd[1] serves crl[1]. answer()
  // compares against them.
  std::string crl[2];
  std::string ca, leaf;
};
// Built on first use and never deleted, so the key generation is paid for once per process and the
// tests of both fixtures share one CA.
const FailoverPki& failoverPki() {
  static FailoverPki* p = [] {
    auto* m = new FailoverPki;
    // The order matters: crl0 is issued before the leaf is revoked and crl1 after, which is the
    // only reason the two lists give different verdicts. The leaf is signed with the x509 command,
    // so the CA database does not know it until -revoke adds its entry. The database and the CRL
    // number file must exist before the first ca command runs.
    kitSh(m->d,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj '/O=test/CN=Failover CA' "
          "-days 300 -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign "
          "&& openssl x509 -in ca.pem -outform DER -out ca.der && mkdir db && : > db/index.txt "
          "&& echo 1000 > db/crlnumber && printf '[ca]\\ndefault_ca=c\\n[c]\\ndatabase=db/index.txt\\n"
          "crlnumber=db/crlnumber\\ncertificate=ca.pem\\nprivate_key=ca.key\\ndefault_md=sha256\\n"
          "default_crl_days=30\\n' > ca.cnf && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
          "-nodes -keyout leaf.key -subj '/O=test/CN=Failover Leaf' -out leaf.csr && openssl x509 -req -in leaf.csr "
          "-CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -out leaf.pem && openssl x509 -in leaf.pem -outform DER "
          "-out leaf.der && openssl ca -config ca.cnf -gencrl -out crl0.pem && openssl ca -config ca.cnf -revoke "
          "leaf.pem && openssl ca -config ca.cnf -gencrl -out crl1.pem && for n in 0 1; do openssl crl -in crl$n.pem "
          "-outform DER -out crl$n.der || exit 1; done");
    for (int i = 0; i < 2; ++i) m->crl[i] = kitFile(m->d, "crl" + std::to_string(i) + ".der");
    m->ca = kitFile(m->d, "ca.der");
    m->leaf = kitFile(m->d, "leaf.der");
    return m;
  }();
  return *p;
}

class DirectoryFailover : public ::testing::Test {
 protected:
  // A failed openssl step shows up here as an empty or repeated list. The two must differ, since
  // their bytes are all that tells one server from the other.
  void SetUp() override {
    const FailoverPki& p = failoverPki();
    ASSERT_FALSE(p.crl[0].empty());
    ASSERT_FALSE(p.crl[1].empty());
    ASSERT_NE(p.crl[0], p.crl[1]);
    for (int i = 0; i < 2; ++i) {
      // The double colon marks a base64 value in LDIF, and -w0 keeps that value on one line, as a
      // bare line break would end it. The blank line at the end closes the entry.
      slapd[i].reset(new ldaptest::Slapd(
          ldaptest::BaseLdif() + "dn: cn=Failover CA,o=test\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                                 "cn: Failover CA\ncACertificate;binary:: " + kitSh(p.d, "base64 -w0 ca.der") +
          "\ncertificateRevocationList;binary:: " + kitSh(p.d, "base64 -w0 crl" + std::to_string(i) + ".der") +
          "\n\n"));
      ASSERT_TRUE(slapd[i]->ok()) << slapd[i]->log();
    }
    // RFC 2253 order puts the most specific part first, so this is the subject openssl was given
    // as /O=test/CN=Failover CA, and it matches the DN of the directory entry above.
    NTXASNUtility::setRFC2253CName(issuer, "CN=Failover CA,O=test", false);
    g_clock = 1000;
    ssl_setDataSourceClock(&testClock);
  }
  // The clock is installed through a free function, not on one source, so it has to be taken out
  // again or later tests in the process would run on a frozen time.
  void TearDown() override { ssl_setDataSourceClock(nullptr); }

  // A directory source over the server's plain port, every failure raised.
  static NTXDataSource* directory(const ldaptest::Slapd& s) {
    const NTXDIRConnectInfo::LDAP info(NTXConstString("127.0.0.1"), s.port(), NTXConstString(ldaptest::kRootDn),
                                       kitCursor(ldaptest::kRootPw), NTXConstString(""), nullptr,
                                       NTXDIRConnectInfo::LDAP_V3, NTXDIRConnectInfo::LDAP_ERRORS_ALL);
    return new NTXDIRDataSource(NTXDIRManager::connectDIR(info));
  }
  // List order is fail-over order: slapd[0] becomes position 0 and is asked first. A period of -1
  // selects the default one.
  std::unique_ptr<LDAPDataSource> make(int servers, int period) {
    std::vector<NTXDataSource*> list;
    for (int i = 0; i < servers; ++i) list.push_back(directory(*slapd[i]));
    return std::unique_ptr<LDAPDataSource>(new LDAPDataSource(&list, period));
  }
  // Which server's CRL came back ("first", "second"), or the failure's code and text.
  std::string answer(NTXDataSource& s) {
    try {
      std::unique_ptr<NTXASNCRLContainer> c(s.getCRLs(issuer));
      if (!c) return "null";
      // Checked before the element is read, so an empty container gives a readable text instead of
      // an access out of range.
      if (c->size() != 1) return "lists: " + std::to_string(c->size());
      // The list is encoded again and compared byte for byte with the files, so the match relies
      // on the encoding reproducing what openssl wrote.
      const std::string der = kitBytesOf(NTXASNUtility::getDEREncoding(*(*c)[0]));
      const FailoverPki& p = failoverPki();
      return der == p.crl[0] ? "first" : der == p.crl[1] ? "second" : "another list";
    } catch (const NTXException& e) {
      return std::to_string(e.getError()) + " " + e.getMessage().c_str();
    }
  }
  // The sources were given the port number when they were built, so a server that came back on
  // another port would look as if it were still down. A failed assertion here leaves only this
  // helper; the calling test runs on.
  void restart(int i) {
    const int port = slapd[i]->port();
    ASSERT_TRUE(slapd[i]->Start());
    ASSERT_EQ(slapd[i]->port(), port) << "the restarted server took another port";
  }

  std::unique_ptr<ldaptest::Slapd> slapd[2];
  NTXASNx500Name issuer;
};

// The failure at 1000 sets the retry time to 1000 + 300 = 1300. At 1299 the second server still
// answers although the first is back; at 1300 the first is asked, so the limit itself already
// counts as passed. A retry time of 0 means that no return is pending.
TEST_F(DirectoryFailover, TheSecondServerServesUntilThePeriodHasPassed) {
  std::unique_ptr<LDAPDataSource> s = make(2, 300);
  EXPECT_EQ(answer(*s), "first");
  EXPECT_EQ(s->retryTime(), 0);
  slapd[0]->Stop();
  EXPECT_EQ(answer(*s), "second");
  EXPECT_EQ(s->position(), 1u);
  EXPECT_EQ(s->retryTime(), 1300);
  // Back up, the first is not asked again before the period has passed.
  restart(0);
  g_clock = 1299;
  EXPECT_EQ(answer(*s), "second");
  g_clock = 1300;
  EXPECT_EQ(answer(*s), "first");
  EXPECT_EQ(s->position(), 0u);
  EXPECT_EQ(s->retryTime(), 0);
}

// The clock still reads 1000 when the copy is first asked, so it stays with the second server
// although the first runs again. At 1300 the copy goes back by the same rule as its original.
TEST_F(DirectoryFailover, DuplicatesFollowTheSharedPosition) {
  std::unique_ptr<LDAPDataSource> s = make(2, 300);
  slapd[0]->Stop();
  EXPECT_EQ(answer(*s), "second");
  std::unique_ptr<NTXDataSource> copy(s->duplicate());
  restart(0);
  EXPECT_EQ(answer(*copy), "second") << "the copy starts where the failed-over source stands";
  g_clock = 1300;
  EXPECT_EQ(answer(*copy), "first");
}

TEST_F(DirectoryFailover, BothStoppedTheListIsExhaustedUntilThePeriodHasPassed) {
  std::unique_ptr<LDAPDataSource> s = make(2, 300);
  EXPECT_EQ(answer(*s), "first");
  slapd[0]->Stop();
  slapd[1]->Stop();
  // The two texts differ by one space and mark two paths: the first comes from the call that tried
  // the servers and found none left, the second from a later call that finds the list already
  // exhausted.
  EXPECT_EQ(answer(*s), "576004 Ran out of LDAPservers to query.");
  EXPECT_EQ(answer(*s), "576004 Ran out of LDAP servers to query.");
  restart(0);
  restart(1);
  // Both servers are up again here, so this failure comes from the remembered state and not from a
  // connection.
  EXPECT_EQ(answer(*s), "576004 Ran out of LDAP servers to query.") << "within the period";
  g_clock = 1300;
  EXPECT_EQ(answer(*s), "first");
}

// The clock never moves in this test: with a single server and the default period, the exhausted
// state does not hold back the next call.
TEST_F(DirectoryFailover, OneServerWithTheDefaultPeriodIsAskedAgainAtOnce) {
  std::unique_ptr<LDAPDataSource> s = make(1, -1);
  EXPECT_EQ(answer(*s), "first");
  slapd[0]->Stop();
  EXPECT_EQ(answer(*s), "576004 Ran out of LDAPservers to query.");
  restart(0);
  EXPECT_EQ(answer(*s), "first");
}

// The environment's CRL source over the two servers as an application names them: the
// leaf's verdict tells which server's list was read.
class EnvironmentFailover : public DirectoryFailover {
 protected:
  // A key database trusting the CA, and an environment naming both servers.
  int validateLeaf() {
    // Checks in this function are EXPECT, because the fatal ASSERT forms need a void return type.
    const FailoverPki& p = failoverPki();
    KitTempDir dir;
    const std::string base = dir.file("trust"), password = "kdb-pw";
    {
      // The inner block ends the store and its manager before the environment opens the same key
      // database.
      auto manager = kdbConnect(base, password, NTXDBConnectInfo::CREATE);
      NTXDBDataStore store(*manager, kdbBuf(password));
      NTXCertItem ca(kdbBuf(p.ca), kdbBuf("failover ca"));
      ca.setTrusted(true);
      store.insertItem(ca);
    }
    ntx_handle env = nullptr;
    EXPECT_EQ(ntx_environment_open(&env), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, (base + ".kdb").c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_PW, password.c_str(), 0), 0);
    for (int i = 0; i < 2; ++i) {
      // The first pass sets no index and so fills the first server's entry. Index 2, set ahead of
      // the other attributes, directs the second pass's name, port and version to a second entry;
      // the count of 2 checked below confirms it.
      if (i == 1) {
        EXPECT_EQ(ntx_attribute_set_numeric_value(env, NTX_LDAP_SERVER_INDEX, 2), 0);
      }
      EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_LDAP_SERVER, "127.0.0.1", 0), 0);
      EXPECT_EQ(ntx_attribute_set_numeric_value(env, NTX_LDAP_SERVER_PORT, slapd[i]->port()), 0);
      EXPECT_EQ(ntx_attribute_set_numeric_value(env, NTX_LDAP_SERVER_VERSION, 3), 0);
    }
    EXPECT_EQ(ntx_environment_init(env), 0);
    NTXContext* context = static_cast<SSLEnvironmentHandle*>(env)->context;
    EXPECT_EQ(context->ldapSourceCount(), 2u);
    std::unique_ptr<NTXASNx509Certificate> leaf(new NTXASNx509Certificate);
    NTXASNUtility::setDEREncoding(kitCursor(p.leaf), *leaf);
    // A validation that throws is reported by its error code, so callers compare one number: 0 for
    // a valid leaf, otherwise the reason.
    int rc = -1;
    try {
      rc = context->validationManager().validateCertificate(*leaf, nullptr);
    } catch (const NTXException& e) {
      rc = e.getError();
    }
    ntx_environment_close(&env);
    return rc;
  }
};

// The first server's list was issued before the revocation, so the leaf passes.
TEST_F(EnvironmentFailover, TheFirstServersListWhileItAnswers) { EXPECT_EQ(validateLeaf(), 0); }

TEST_F(EnvironmentFailover, TheSecondServersListWhenTheFirstIsStopped) {
  // Stopped before validateLeaf builds the environment, so the first server is down from the very
  // first query.
  slapd[0]->Stop();
  EXPECT_EQ(validateLeaf(), 575032) << "the second server's list revokes the leaf";
}

}  // namespace
