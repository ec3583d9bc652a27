// Tokens and directories: a softhsm2 token listed, re-passworded and used with a
// secondary key database; "-cert -validate" with a slapd holding a CRL that revokes a
// leaf, the directory named as host:port.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kt_util.h"
#include "slapd_util.h"

namespace {

const char kModule[] = "/usr/lib/softhsm/libsofthsm2.so";

class Token : public ::testing::Test {
 protected:
  void SetUp() override {
    kitWriteFile(d.file("softhsm2.conf"), "directories.tokendir = " + d.file("tokens") + "\nobjectstore.backend = file\n");
    env = "SOFTHSM2_CONF=" + ktQuote(d.file("softhsm2.conf"));
    int st = 0;
    std::string out = ktSh(d, "mkdir tokens && " + env +
                                  " softhsm2-util --init-token --free --label t --pin 12345678 --so-pin 87654321",
                           &st);
    ASSERT_EQ(st, 0) << out;
  }
  KtResult run(const std::vector<std::string>& args) { return ktRun(d, args, env); }
  KitTempDir d;
  std::string env;
};

TEST_F(Token, ListChangePasswordAndSecondaryDatabase) {
  KtResult list = run({"-keydb", "-list", "-crypto", kModule});
  ASSERT_EQ(list.status, 0) << list.out << list.err;
  EXPECT_TRUE(ktContains(list.out, std::string(kModule) + " : \n   t\n")) << list.out;
  KtResult noLabel = run({"-cert", "-list", "-crypto", kModule, "-pw", "12345678"});
  EXPECT_EQ(noLabel.status, 206);
  EXPECT_TRUE(ktContains(noLabel.out, "QVNTX3040W A required value for the command was not specified: -tokenlabel"));
  KtResult changed = run({"-keydb", "-changepw", "-crypto", kModule, "-tokenlabel", "t", "-pw", "12345678", "-new_pw",
                          "11223344"});
  ASSERT_EQ(changed.status, 0) << changed.out << changed.err;
  EXPECT_EQ(run({"-keydb", "-changepw", "-crypto", kModule, "-tokenlabel", "t", "-pw", "12345678", "-new_pw", "1"})
                .status,
            16);
  ktMakeDb(d, "sec.kdb");
  ktMakeCa(d);
  std::vector<std::string> tok = {"-crypto", kModule, "-tokenlabel", "t", "-pw", "11223344"};
  std::vector<std::string> create = {"-cert", "-create", "-label", "tk", "-dn", "CN=On Token"};
  create.insert(create.end(), tok.begin(), tok.end());
  KtResult made = run(create);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::vector<std::string> add = {"-cert", "-add", "-label", "ca", "-file", "ca.pem", "-secondarydb", "sec.kdb",
                                  "-secondarydbpw", KT_PW};
  add.insert(add.end(), tok.begin(), tok.end());
  KtResult added = run(add);
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  std::vector<std::string> withSecondary = {"-cert", "-list", "-secondarydb", "sec.kdb", "-secondarydbpw", KT_PW};
  withSecondary.insert(withSecondary.end(), tok.begin(), tok.end());
  KtResult listed = run(withSecondary);
  ASSERT_EQ(listed.status, 0) << listed.out << listed.err;
  EXPECT_TRUE(ktContains(listed.out, "-\ttk\n")) << listed.out;
  EXPECT_TRUE(ktContains(listed.out, "\tca\n")) << listed.out;
  std::vector<std::string> badType = withSecondary;
  badType.insert(badType.end(), {"-secondarydbtype", "pkcs12"});
  EXPECT_EQ(run(badType).status, 17);
}

// Runs at once on one token, round after round, each end by their own exit: a run whose
// module lists the token's slot as empty while another process writes the token's files
// answers that the label does not exist (the module is loaded once per search), and the
// module itself may refuse a run's object calls.
// A token's new PIN is stashed beside its module file, under the module's name; a PIN
// of 9 or more characters is proven by a test open the module file cannot pass, and the
// change stands with the stash's own failure.
TEST_F(Token, APinChangeWithStashStashesBesideTheModule) {
  int st = 0;
  ktSh(d, std::string("cp ") + kModule + " mod.so", &st);
  ASSERT_EQ(st, 0);
  const std::string module = d.file("mod.so");
  KtResult shortPin = run({"-keydb", "-changepw", "-crypto", module, "-tokenlabel", "t", "-pw", "12345678",
                           "-new_pw", "11223344", "-stash"});
  EXPECT_EQ(shortPin.status, 0) << shortPin.out << shortPin.err;
  EXPECT_EQ(kitReadFile(d.file("mod.sth")).size(), 129u);
  KtResult longPin = run({"-keydb", "-changepw", "-crypto", module, "-tokenlabel", "t", "-pw", "11223344",
                          "-new_pw", "1122334455", "-stash"});
  EXPECT_EQ(longPin.status, 1) << longPin.out << longPin.err;
  EXPECT_TRUE(ktContains(longPin.out, "QVNTX3038W")) << longPin.out;
  KtResult list = run({"-cert", "-list", "-crypto", module, "-tokenlabel", "t", "-pw", "1122334455"});
  EXPECT_EQ(list.status, 0) << list.out << list.err;
}

TEST_F(Token, RunsAtOnceOnOneTokenEndByTheirOwnExit) {
  std::vector<std::string> labels;
  for (int round = 0; round < 6; ++round) {
    struct Run {
      std::string label;
      KitTempDir side;  // its own stderr file
      KtResult result;
    };
    std::vector<Run> runs(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs.size(); ++i) {
      runs[i].label = "r" + std::to_string(round) + "k" + std::to_string(i);
      threads.emplace_back([&, i] {
        runs[i].result = ktRun(runs[i].side,
                               {"-cert", "-create", "-crypto", kModule, "-tokenlabel", "t", "-pw", "12345678", "-label",
                                runs[i].label, "-dn", "CN=" + runs[i].label, "-size", "1024"},
                               env);
      });
    }
    for (std::thread& t : threads) t.join();
    for (const Run& r : runs) {
      EXPECT_GE(r.result.status, 0) << r.label << "\n" << r.result.err;
      EXPECT_NE(r.result.status, 86) << r.label << "\n" << r.result.err;
      if (r.result.status == 0) labels.push_back(r.label);
    }
  }
  EXPECT_FALSE(labels.empty());
  KtResult list = run({"-cert", "-list", "-crypto", kModule, "-tokenlabel", "t", "-pw", "12345678"});
  EXPECT_EQ(list.status, 0) << list.out << list.err;
}

// A wrong PIN is told as the token's failure, never as a missing key file.
// A token that does not open names the kind word, then the key-management text.
TEST_F(Token, AWrongPinNamesTheKindAndTheLibrarysText) {
  KtResult wrong = run({"-cert", "-list", "-crypto", kModule, "-tokenlabel", "t", "-pw", "99999999"});
  EXPECT_NE(wrong.status, 0) << wrong.out;
  EXPECT_NE(wrong.status, 86) << wrong.err;
  EXPECT_EQ(wrong.out.rfind("QVNTX3026W The key file \"pkcs11\" does not exist or cannot be read.\nQVNTX2", 0), 0u)
      << wrong.out;
}

// A root, a good and a revoked leaf under it, and the root's CRL (openssl ca).
void makePki(const KitTempDir& d) {
  int st = 0;
  std::string out = ktSh(
      d,
      "printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index.txt\\ncrlnumber=crlnumber\\ndefault_md=sha256\\n"
      "default_crl_days=30\\n' > ca.cnf && touch index.txt && echo 01 > crlnumber && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout r.key -out r.pem -subj /O=test/CN=Root -days 30 "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
      "for n in good revoked; do openssl req -newkey rsa:2048 -nodes -keyout $n.key -subj /O=test/CN=$n -out $n.csr && "
      "openssl x509 -req -in $n.csr -CA r.pem -CAkey r.key -CAcreateserial -days 10 -out $n.pem || exit 1; done && "
      "openssl ca -config ca.cnf -revoke revoked.pem -keyfile r.key -cert r.pem && "
      "openssl ca -config ca.cnf -gencrl -keyfile r.key -cert r.pem -out crl.pem && "
      "openssl crl -in crl.pem -outform DER -out crl.der && openssl x509 -in r.pem -outform DER -out r.der",
      &st);
  ASSERT_EQ(st, 0) << out;
}

TEST(Validate, DirectoryCrlRevokesALeaf) {
  KitTempDir d;
  makePki(d);
  ktMakeDb(d);
  std::vector<std::string> db = {"-db", "keys.kdb", "-pw", KT_PW};
  for (const char* n : {"r", "good", "revoked"}) {
    std::vector<std::string> add = {"-cert", "-add", "-label", n, "-file", std::string(n) + ".pem"};
    add.insert(add.end(), db.begin(), db.end());
    ktOk(d, add);
  }
  const std::string ldif = ldaptest::BaseLdif() +
                           "dn: cn=Root,o=test\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                           "objectClass: extensibleObject\ncn: Root\ncACertificate;binary:: " +
                           ktSh(d, "base64 -w0 r.der") + "\ncertificateRevocationList;binary:: " +
                           ktSh(d, "base64 -w0 crl.der") + "\n\n";
  ldaptest::Slapd slapd(ldif);
  ASSERT_TRUE(slapd.ok());
  std::vector<std::string> good = {"-cert", "-validate", "-label", "good", "-ldap", slapd.host()};
  good.insert(good.end(), db.begin(), db.end());
  KtResult g = ktRun(d, good, "LDAP_DEBUG=-1 LDAP_DEBUG_FILE=" + d.file("ldap.trace"));
  EXPECT_EQ(g.status, 0) << g.out << g.err;
  EXPECT_EQ(g.out, "OK\n");
  // The "-ldap" value reaches the directory client whole, with the port argument 777.
  const std::string trace = kitReadFile(d.file("ldap.trace"));
  EXPECT_TRUE(ktContains(trace, "ldap_init: host(" + slapd.host() + ") port(777)")) << trace.substr(0, 2000);
  std::vector<std::string> revoked = {"-cert", "-validate", "-label", "revoked", "-ldap", slapd.host()};
  revoked.insert(revoked.end(), db.begin(), db.end());
  KtResult r = ktRun(d, revoked);
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.status, 86) << r.out << r.err;
  EXPECT_TRUE(ktContains(r.out, "QVNTX2148W") || ktContains(r.out, "QVNTX3015W")) << r.out;
  // Without the directory there is no revocation source to ask.
  std::vector<std::string> plain = {"-cert", "-validate", "-label", "missing"};
  plain.insert(plain.end(), db.begin(), db.end());
  EXPECT_EQ(ktRun(d, plain).status, 117);
  // Without the directory the good leaf is valid; once its root is no longer trusted
  // there is no chain to validate.
  std::vector<std::string> local = {"-cert", "-validate", "-label", "good"};
  local.insert(local.end(), db.begin(), db.end());
  KtResult fine = ktRun(d, local);
  EXPECT_EQ(fine.status, 0) << fine.out;
  EXPECT_EQ(fine.out, "OK\n");
  std::vector<std::string> distrust = {"-cert", "-modify", "-label", "r", "-trust", "disable"};
  distrust.insert(distrust.end(), db.begin(), db.end());
  ktOk(d, distrust);
  KtResult untrusted = ktRun(d, local);
  EXPECT_NE(untrusted.status, 0) << untrusted.out;
  EXPECT_NE(untrusted.status, 86) << untrusted.out;
  EXPECT_TRUE(ktContains(untrusted.out, "QVNTX3029W")) << untrusted.out;
}

}  // namespace
