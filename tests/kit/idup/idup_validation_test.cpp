// Signer validation through the path-validation plug-in: a revoked signer refused with
// its CRL at the certificate's distribution point (python's http.server), with
// openssl ocsp as responder, and with the CRL in slapd through the LDAP plug-in; a
// good signer accepted; a signer whose status cannot be determined accepted and named
// in NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT.
#include <gtest/gtest.h>

#include <string>

#include "http_server_util.h"
#include "idup_util.h"
#include "peers_util.h"
#include "slapd_util.h"

namespace {

// A CA database over the fixture's CA, leaves issued with openssl ca, a CRL.
struct Pki {
  KitTempDir dir;
  std::string sh(const std::string& cmd) {
    int st = 0;
    const std::string out = kitRun("cd '" + dir.path() + "' && { " + cmd + "; } 2>&1", &st);
    EXPECT_EQ(st, 0) << cmd << "\n" << out;
    return out;
  }
  explicit Pki(const std::string& ca = "ca") {
    IdupFixture& f = idupFixture();
    sh("cp '" + f.file(ca + ".pem") + "' ca.pem && cp '" + f.file(ca + ".key") + "' ca.key && mkdir -p db crl && : > db/index.txt && "
       "echo 1000 > db/crlnumber && echo 3001 > db/serial");
    kitWriteFile(dir.file("ca.cnf"),
                 "[ca]\ndefault_ca = c\n[c]\ndir = .\ndatabase = db/index.txt\ncrlnumber = db/crlnumber\n"
                 "serial = db/serial\nnew_certs_dir = db\ncertificate = ca.pem\nprivate_key = ca.key\n"
                 "default_md = sha256\ndefault_days = 30\ndefault_crl_days = 30\npolicy = p\nunique_subject = no\n"
                 "copy_extensions = copy\n[p]\ncommonName = supplied\n");
  }
  // A signing leaf with the given extra extension lines, issued and its key kept.
  void leaf(const std::string& name, const std::string& ext) {
    kitWriteFile(dir.file(name + ".ext"), "keyUsage = critical,digitalSignature\n" + ext);
    sh("openssl req -new -newkey rsa:2048 -nodes -keyout " + name + ".key -subj '/CN=" + name + "' -out " + name +
       ".csr && openssl ca -batch -config ca.cnf -in " + name + ".csr -out " + name + ".pem -extfile " + name + ".ext");
  }
  void revoke(const std::string& name) { sh("openssl ca -batch -config ca.cnf -revoke " + name + ".pem"); }
  void crl(const std::string& out) {
    sh("openssl ca -batch -config ca.cnf -gencrl -out crl.pem && openssl crl -in crl.pem -outform DER -out " + out);
  }
  std::string sign(const std::string& name) {
    sh("printf 'validate me' > in.txt && openssl cms -sign -binary -nodetach -md sha256 -outform DER -signer " +
       name + ".pem -inkey " + name + ".key -in in.txt -out " + name + ".p7");
    return kitReadFile(dir.file(name + ".p7"));
  }
};

OM_uint32 unprotectMinor(IdupWorld& w, const std::string& message) {
  OM_uint32 minor = 0, m;
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&m);
  gss_buffer_desc msg = idupText(message), out{0, nullptr};
  idup_se_singlebuffer_unprotect(w.env, &msg, nullptr, &minor, &out, info);
  gss_release_buffer(&m, &out);
  idup_se_release_pidu_information(&m, &info);
  return minor;
}

std::string resultText(IdupWorld& w, int id) {
  gss_buffer_desc out{0, nullptr};
  EXPECT_EQ(ntxvexa_cred_get_buf(w.cc, id, &out), GSS_S_COMPLETE);
  std::string s = out.value ? std::string(static_cast<char*>(out.value), out.length) : "";
  OM_uint32 m;
  gss_release_buffer(&m, &out);
  return s;
}

void setText(IdupWorld& w, int id, const std::string& value) {
  gss_buffer_desc b = idupText(value);
  EXPECT_EQ(ntxvexa_cred_set_buf(w.cc, id, &b), GSS_S_COMPLETE);
}

}  // namespace

TEST(IdupValidation, DistributionPointCrlOverHttp) {
  Pki pki;
  HttpFileServer server(pki.dir.file("crl"));
  ASSERT_TRUE(server.ok());
  const std::string cdp = "crlDistributionPoints = URI:" + server.url("/ca.crl") + "\n";
  pki.leaf("Good", cdp);
  pki.leaf("Revoked", cdp);
  pki.revoke("Revoked");
  pki.crl("crl/ca.crl");
  IdupWorld w;
  EXPECT_EQ(unprotectMinor(w, pki.sign("Good")), 0u);
  EXPECT_EQ(unprotectMinor(w, pki.sign("Revoked")), 62u);
  EXPECT_NE(resultText(w, 235).find("Revoked"), std::string::npos);
}

TEST(IdupValidation, OcspResponder) {
  Pki pki;
  pki.leaf("Good", "");
  pki.leaf("Revoked", "");
  pki.revoke("Revoked");
  const int port = freeLoopbackPort();
  ASSERT_NE(port, 0);
  PeerProcess responder({"openssl", "ocsp", "-index", pki.dir.file("db/index.txt"), "-port", std::to_string(port),
                         "-rsigner", pki.dir.file("ca.pem"), "-rkey",
                         pki.dir.file("ca.key"), "-CA", pki.dir.file("ca.pem"), "-nmin", "5", "-ignore_err"},
                        pki.dir.file("ocsp.log"), "waiting for OCSP client connections");
  ASSERT_TRUE(responder.ok()) << kitReadFile(pki.dir.file("ocsp.log"));
  IdupWorld w;
  EXPECT_EQ(ntxvexa_cred_set_bool(w.cc, 426, 1), GSS_S_COMPLETE);
  setText(w, 221, "http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(unprotectMinor(w, pki.sign("Good")), 0u);
  EXPECT_EQ(unprotectMinor(w, pki.sign("Revoked")), 62u);
}

TEST(IdupValidation, UndeterminedStatusIsAcceptedAndRecorded) {
  Pki pki;
  const int dead = freeLoopbackPort();
  pki.leaf("Unknown", "crlDistributionPoints = URI:http://127.0.0.1:" + std::to_string(dead) + "/none.crl\n");
  IdupWorld w;
  EXPECT_EQ(unprotectMinor(w, pki.sign("Unknown")), 0u);
  EXPECT_NE(resultText(w, 224).find("Unknown"), std::string::npos) << resultText(w, 248);
}

TEST(IdupValidation, CrlInTheDirectory) {
  Pki pki("ldapca");
  pki.leaf("Revoked", "");
  pki.revoke("Revoked");
  pki.crl("ca.crl");
  const std::string crlB64 = kitRun("base64 -w0 '" + pki.dir.file("ca.crl") + "'");
  ldaptest::Slapd slapd(ldaptest::BaseLdif() + "\ndn: cn=Idup LDAP CA,o=test\nobjectClass: cRLDistributionPoint\n"
                        "cn: Idup LDAP CA\ncertificateRevocationList;binary:: " + crlB64 + "\n");
  ASSERT_TRUE(slapd.ok()) << slapd.log();
  IdupWorld w;
  setText(w, 209, "127.0.0.1");
  EXPECT_EQ(ntxvexa_cred_set_int(w.cc, 303, slapd.port()), GSS_S_COMPLETE);
  EXPECT_EQ(ntxvexa_cred_set_int(w.cc, 314, 3), GSS_S_COMPLETE);
  EXPECT_EQ(unprotectMinor(w, pki.sign("Revoked")), 62u) << resultText(w, 248);
}

TEST(IdupValidation, ExpiredSignerAndBrokenLdapVersion) {
  IdupFixture& f = idupFixture();
  KitTempDir d;
  int st = 0;
  kitRun("cd '" + f.folder + "' && printf 'old' > old.txt && openssl cms -sign -binary -nodetach -md sha256 "
         "-outform DER -signer expired.pem -inkey expired.key -in old.txt -out " + d.file("old.p7") + " 2>&1", &st);
  ASSERT_EQ(st, 0);
  IdupWorld w;
  EXPECT_EQ(unprotectMinor(w, kitReadFile(d.file("old.p7"))), 63u);
  // A self-signed record the database does not mark trusted anchors nothing.
  kitRun("cd '" + f.folder + "' && openssl cms -sign -binary -nodetach -md sha256 -outform DER -signer self.pem "
         "-inkey self.key -in old.txt -out " + d.file("self.p7") + " 2>&1", &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(unprotectMinor(w, kitReadFile(d.file("self.p7"))), 62u);
  // After a validation the settings are refused and the manager stays as it was built.
  Pki pki;
  pki.leaf("Good", "");
  EXPECT_EQ(unprotectMinor(w, pki.sign("Good")), 0u);
  gss_buffer_desc host = idupText("127.0.0.1");
  EXPECT_EQ(ntxvexa_cred_set_buf(w.cc, 209, &host), GSS_S_FAILURE);
  EXPECT_EQ(ntxvexa_cred_set_int(w.cc, 314, 4), GSS_S_FAILURE);
  EXPECT_EQ(unprotectMinor(w, pki.sign("Good")), 0u);
  // Before any validation an LDAP version other than 2 or 3 stops the validation
  // manager, and the kit's exception ends the call with minor 4.
  IdupWorld fresh;
  setText(fresh, 209, "127.0.0.1");
  EXPECT_EQ(ntxvexa_cred_set_int(fresh.cc, 314, 4), GSS_S_COMPLETE);
  EXPECT_EQ(unprotectMinor(fresh, pki.sign("Good")), 4u);
}
