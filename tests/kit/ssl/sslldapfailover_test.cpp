// The LDAP fail-over source against two of Debian's slapd holding the CA's revocation
// list, the first listed stopped: a client's validation finds a revoked
// server certificate through it and passes a good one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <thread>

#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit_kdb.h"
#include "slapd_util.h"
#include "sslengine_fixture.h"

namespace {

// Runs TLS handshakes in which the client has to learn a certificate's revocation status over LDAP
// although the first directory server it lists is stopped. directoryPki makes the CA, the
// certificates, the revocation list and one key database, which openEnv then opens for either
// side. The test starts two directory servers with equal entries, stops one, lists both in the
// client's environment and connects the two sides over a socket pair. Each row names the server's
// key and the validation error the client must end with.
struct DirectoryPki {
  KitTempDir dir;
  std::string kdb, sth, password = "ldap-pw";
};

// A CA under o=test with a good and a revoked server certificate, its CRL, and a key
// database trusting the CA and holding both keys.
const DirectoryPki& directoryPki() {
  // Static, so the keys, certificates and database are made once and shared by all rows.
  static DirectoryPki p;
  static bool made = false;
  if (made) return p;
  made = true;
  const KitTempDir& d = p.dir;
  // The paths are relative, so the openssl ca commands must run in the directory that holds this
  // file. copy_extensions carries the subjectAltName from the request into the certificate, which
  // would otherwise lack it.
  kitWriteFile(d.file("dca.cnf"),
               "[ca]\ndefault_ca = c\n[c]\ndir = .\ndatabase = dca/index.txt\nnew_certs_dir = dca\n"
               "certificate = dca.pem\nprivate_key = dca.key\ndefault_md = sha256\npolicy = pol\n"
               "unique_subject = no\ncopy_extensions = copy\nserial = dca/serial\ncrlnumber = dca/crlnumber\n"
               "default_crl_days = 30\ndefault_days = 30\n[pol]\ncommonName = supplied\n");
  // The order matters: index and number files must exist before openssl ca issues anything, and
  // the revocation must come before -gencrl, or the list would not contain it. The loop's exit 1
  // stops the run at the first certificate that fails.
  kitSh(d,
        "mkdir -p dca && : > dca/index.txt && echo 1000 > dca/serial && echo 1000 > dca/crlnumber && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout dca.key -out dca.pem -subj '/O=test/CN=Directory CA' "
        "-days 3650 -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' && "
        "openssl x509 -in dca.pem -outform DER -out dca.der && "
        "for n in good revoked; do openssl genrsa -out $n.key 2048 2>/dev/null && "
        "openssl req -new -key $n.key -subj /CN=localhost -addext subjectAltName=DNS:localhost -out $n.csr && "
        "openssl ca -config dca.cnf -batch -notext -in $n.csr -out $n.pem 2>/dev/null && "
        "openssl x509 -in $n.pem -outform DER -out $n.der && "
        "openssl pkcs8 -topk8 -nocrypt -in $n.key -outform DER -out $n.p8 || exit 1; done && "
        "openssl ca -config dca.cnf -revoke revoked.pem 2>/dev/null && "
        "openssl ca -config dca.cnf -gencrl -out dca.crl.pem 2>/dev/null && "
        "openssl crl -in dca.crl.pem -outform DER -out dca.crl");
  const std::string base = d.file("dir");
  p.kdb = base + ".kdb";
  p.sth = base + ".sth";
  {
    // The inner block releases the store and the connection before the stash file is written and
    // any environment opens the database.
    auto manager = kdbConnect(base, p.password, NTXDBConnectInfo::CREATE);
    NTXDBDataStore store(*manager, kdbBuf(p.password));
    NTXCertItem ca(kdbBuf(kitFile(d, "dca.der")), kdbBuf("dca"));
    // Marked before the insertion, so that the stored item carries the trust; both server
    // certificates are issued by this CA.
    ca.setTrusted(true);
    store.insertItem(ca);
    // The short names become the labels by which openEnv selects a key.
    for (const char* n : {"good", "revoked"})
      store.insertItem(NTXKeyCertItem(sslPrivateKeyOf(kitFile(d, std::string(n) + ".p8")),
                                      kdbBuf(kitFile(d, std::string(n) + ".der")), kdbBuf(n)));
  }
  kitWriteFile(p.sth, sslStashBytes(p.password));
  ::chmod(p.sth.c_str(), 0600);
  return p;
}

// Returns the environment opened but not yet initialised, so the caller can still add attributes,
// as the client does with its LDAP servers.
ntx_handle openEnv(const DirectoryPki& p, int type, const char* label) {
  ntx_handle env = nullptr;
  EXPECT_EQ(ntx_environment_open(&env), 0);
  EXPECT_EQ(ntx_attribute_set_enum(env, NTX_SESSION_TYPE, type), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, p.kdb.c_str(), 0), 0);
  // The stash file stands in for the password, which is not set here.
  EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_STASH_FILE, p.sth.c_str(), 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_LABEL, label, 0), 0);
  // With one suite and one signature algorithm on both sides, the rows differ in the server's
  // certificate and not in what is negotiated.
  EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_GCM_SHA256", 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0), 0);
  return env;
}

struct FailoverRow {
  // Becomes part of the test's name, so it may hold only letters and digits.
  const char* name;
  const char* serverKey;
  int validation;  // NTX_LAST_VALIDATION_ERROR of the client
};

const FailoverRow kFailoverRows[] = {
  {"GoodCertificatePasses", "good", 0},
  {"RevokedCertificateIsFound", "revoked", 575032},
};

class LdapFailover : public ::testing::TestWithParam<FailoverRow> {};

TEST_P(LdapFailover, TheSecondServerAnswersForTheStoppedFirst) {
  // Debian's client library keeps process-wide state; held open, its unloads leave it.
  static void* held = dlopen("libldap-2.5.so.0", RTLD_NOW | RTLD_GLOBAL);
  (void)held;
  const FailoverRow& r = GetParam();
  const DirectoryPki& p = directoryPki();
  // The entry's name is the CA's subject, which is the issuer name in both server certificates.
  // The double colon marks base64 values, and -w0 keeps each on one line, as a bare line break
  // would end the value.
  const std::string ldif = ldaptest::BaseLdif() +
                           "dn: cn=Directory CA,o=test\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                           "objectClass: extensibleObject\ncn: Directory CA\ncACertificate;binary:: " +
                           kitSh(p.dir, "base64 -w0 dca.der") + "\ncertificateRevocationList;binary:: " +
                           kitSh(p.dir, "base64 -w0 dca.crl") + "\n\n";
  // Two servers holding the same entries; the first listed is stopped.
  ldaptest::Slapd first(ldif);
  ldaptest::Slapd second(ldif);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  // The port is read while the server still runs, and is listed below although nothing is meant to
  // answer there.
  const int stopped = first.port();
  first.Stop();

  ntx_handle server = openEnv(p, NTX_SERVER_SESSION, r.serverKey);
  ASSERT_EQ(ntx_environment_init(server), 0);
  ntx_handle client = openEnv(p, NTX_CLIENT_SESSION, "good");
  // Entries are numbered from 1; naming the next number appends one.
  const std::pair<int, int> servers[] = {{1, stopped}, {2, second.port()}};
  // The index selects the entry that the following attributes fill in, so it has to be set first
  // in each turn.
  for (const auto& s : servers) {
    EXPECT_EQ(ntx_attribute_set_numeric_value(client, NTX_LDAP_SERVER_INDEX, s.first), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(client, NTX_LDAP_SERVER, "127.0.0.1", 0), 0);
    EXPECT_EQ(ntx_attribute_set_numeric_value(client, NTX_LDAP_SERVER_PORT, s.second), 0);
    EXPECT_EQ(ntx_attribute_set_numeric_value(client, NTX_LDAP_SERVER_VERSION, 3), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(client, NTX_LDAP_USER, ldaptest::kRootDn, 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(client, NTX_LDAP_USER_PW, ldaptest::kRootPw, 0), 0);
  }
  ASSERT_EQ(ntx_environment_init(client), 0);
  // Both entries must have become sources; if the stopped one had been dropped, the handshake
  // would prove nothing about failing over.
  EXPECT_EQ(static_cast<SSLEnvironmentHandle*>(client)->context->ldapSourceCount(), 2u);

  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  {
    // The connections live in this inner block, so they are gone before their environments are
    // closed.
    EngineConn s(server, sv[0]);
    EngineConn c(client, sv[1]);
    int serverRc = 0;
    KitTraceCapture trace;
    // Each side waits for the other's messages, so the server's half needs a thread of its own.
    std::thread t([&] { serverRc = s.init(); });
    const int rc = c.init();
    // After a failed client handshake the server may still be waiting for data; shutting the
    // socket down ends that wait, so the join can return.
    if (rc != 0) ::shutdown(sv[1], SHUT_RDWR);
    t.join();
    const std::string messages = sslMessages(trace);
    // Neither row expects -1, so a value that was never filled in cannot pass for a result.
    int validation = -1;
    EXPECT_EQ(ntx_attribute_get_numeric_value(c.conn, NTX_LAST_VALIDATION_ERROR, &validation), 0);
    EXPECT_EQ(validation, r.validation) << messages;
    if (r.validation == 0) {
      EXPECT_EQ(rc, 0) << messages;
      EXPECT_EQ(serverRc, 0);
    } else {
      // A revoked certificate must also end the handshake: the client reports a bad certificate
      // and the server fails too.
      EXPECT_EQ(rc, NTX_ERROR_BAD_CERT) << messages;
      EXPECT_NE(serverRc, 0);
    }
  }
  ntx_environment_close(&client);
  ntx_environment_close(&server);
}

INSTANTIATE_TEST_SUITE_P(Rows, LdapFailover, ::testing::ValuesIn(kFailoverRows),
                         [](const ::testing::TestParamInfo<FailoverRow>& i) { return std::string(i.param.name); });

}  // namespace
