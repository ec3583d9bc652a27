// The library as a user runs it: two processes of a program linked only with the
// shared library over one key database, with an openssl root and the stash between them.
#include <sys/stat.h>

#include "km_test.h"

namespace {

// The run over a key-database file, and over a PKCS#12 file (env "KM_E2E_P12=1"), which
// keeps neither a default flag nor a password expiry.
void makeThenUse(const std::string& env, const std::string& stash, bool p12) {
  KitTempDir d;
  kitSh(d, "openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -subj '/CN=OpenSSL Root' -days 30 "
           "-addext basicConstraints=critical,CA:TRUE -outform DER -out root.der");
  int status = -1;
  // The program needs the key-management library alone of the kit.
  const std::string needed = kitRun("readelf -dW '" + std::string(KM_E2E) + "' | grep NEEDED", &status);
  EXPECT_NE(needed.find("libntx8km_64.so"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libntx8cms_64.so"), std::string::npos) << needed;
  std::string out = kitRun(env + std::string(KM_E2E) + " make '" + d.path() + "' '" + d.file("root.der") + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(kmMode(d.file(stash)), 0600);
  kitSh(d, "openssl x509 -in personal.pem -noout && openssl req -in server.csr -verify -noout");
  // What the second process imports: an openssl PKCS#12 file and a chain below the root.
  kitSh(d, "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout peer.key "
           "-subj '/CN=Peer' -days 30 -out peer.pem && openssl pkcs12 -export -legacy -in peer.pem -inkey peer.key "
           "-name peer -passout pass:Peer-Passw0rd -out peer.p12 "
           "&& openssl req -new -newkey rsa:2048 -nodes -keyout i.key -subj '/CN=OpenSSL Inter' -out i.csr "
           "&& printf 'basicConstraints=critical,CA:TRUE\\n' > ca.ext && openssl x509 -inform DER -in root.der "
           "-out root.pem && openssl x509 -req -in i.csr -CA root.pem -CAkey root.key -set_serial 5 -days 30 "
           "-extfile ca.ext -out i.pem && cat i.pem root.pem > chain.pem && openssl crl2pkcs7 -nocrl -certfile "
           "chain.pem -outform DER -out chain.der && (printf 'MIME-Version: 1.0\\n\\n'; base64 chain.der) > chain.p7b");
  out = kitRun(env + std::string(KM_E2E) + " use '" + d.path() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("peer trusted="), std::string::npos) << out;
  EXPECT_NE(out.find("CN=OpenSSL Inter trusted=1 default=0 key=0\n"), std::string::npos) << out;
  const std::string info = kitSh(d, "openssl pkcs12 -legacy -info -nodes -in personal.p12 -passin pass:Export-Passw0rd");
  EXPECT_NE(info.find("friendlyName: personal"), std::string::npos) << info;
  EXPECT_NE(info.find("BEGIN PRIVATE KEY"), std::string::npos) << info;
  EXPECT_NE(out.find("openssl root trusted=1 default=0 key=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("e2e ca trusted=1 default=0 key=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find(p12 ? "personal trusted=1 default=0 key=1\n" : "personal trusted=1 default=1 key=1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("server trusted=1 default=0 key=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("requests=none\n"), std::string::npos) << out;
  EXPECT_NE(out.find(p12 ? "expires=now\n" : "expires=later\n"), std::string::npos) << out;
  // The stash still holds the old password: it no longer opens the database.
  out = kitRun(env + std::string(KM_E2E) + " use '" + d.path() + "' 2>&1", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("FAILED open by stash: 16"), std::string::npos) << out;
}

TEST(KmEndToEnd, MakeThenUseThroughTheStash) { makeThenUse("", "keys.sth", false); }

TEST(KmEndToEnd, MakeThenUseAPkcs12Database) { makeThenUse("KM_E2E_P12=1 ", "keys.sth", true); }

// The kit's libraries as installed in one folder (links to the build's), the PKCS#11
// token plug-in among them.
struct KmTokenLayout {
  KitTempDir dir;
  KmTokenLayout() {
    kitSh(dir, std::string("for f in '") + ZOR_KIT_LIB_DIR + "'/*; do ln -s \"$f\" .; done");
  }
  std::string run(const std::string& args, const std::string& env, int* status) const {
    return kitRun(env + " LD_LIBRARY_PATH='" + dir.path() + "' " + KM_E2E + " " + args + " 2>&1", status);
  }
};

TEST(KmEndToEnd, SoftHsmTokenAsAKeyDatabase) {
  const char kModule[] = "/usr/lib/softhsm/libsofthsm2.so";
  KitTempDir d;
  ASSERT_EQ(mkdir(d.file("tokens").c_str(), 0700), 0);
  kitWriteFile(d.file("softhsm2.conf"), "directories.tokendir = " + d.file("tokens") +
                                            "\nobjectstore.backend = file\nlog.level = ERROR\n");
  const std::string env = "SOFTHSM2_CONF='" + d.file("softhsm2.conf") + "'";
  const std::string tool = env + " pkcs11-tool --module " + kModule + " --token-label km --login --pin 12345678 ";
  kitSh(d, env + " softhsm2-util --init-token --free --label km --pin 12345678 --so-pin 87654321 >/dev/null && " + env +
               " softhsm2-util --init-token --free --label second --pin 12345678 --so-pin 87654321 >/dev/null "
               "&& openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -subj '/CN=Token Pair' -days 30 "
               "-outform DER -out c.der && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.pem -subj "
               "'/CN=Token CA' -days 30 -addext basicConstraints=critical,CA:TRUE -outform DER -out ca.der && " +
               tool + "--write-object k.pem --type privkey --id 01 --label pair >/dev/null && " + tool +
               "--write-object c.der --type cert --id 01 --label pair >/dev/null && " + tool +
               "--write-object ca.der --type cert --id 02 --label ca >/dev/null");
  const KmTokenLayout layout;
  int status = -1;
  KitTempDir logDir;
  const std::string out = layout.run(std::string("token ") + kModule + " km 12345678",
                                     "cd '" + logDir.path() + "' && KM_E2E_DEBUGLOG=1 " + env, &status);
  ASSERT_EQ(status, 0) << out;
  // Every present token in slot order (SoftHSM2 always offers a free one, unlabelled).
  EXPECT_NE(out.find("token km\n"), std::string::npos) << out;
  EXPECT_NE(out.find("token second\n"), std::string::npos) << out;
  EXPECT_NE(out.find("password required=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("wrong pin=16 handle=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("bad module=140\n"), std::string::npos) << out;
  EXPECT_NE(out.find("unknown label=137\n"), std::string::npos) << out;
  EXPECT_NE(out.find("entry pair key=1"), std::string::npos) << out;
  EXPECT_NE(out.find("entry ca key=0"), std::string::npos) << out;
  // The open token stays usable after a listing dropped the module managers.
  EXPECT_NE(out.find("still pair key=1"), std::string::npos) << out;
  // The PIN is back as it was.
  kitSh(d, tool + "--list-objects >/dev/null");
  // The debug log's step marks along the way, each a line of its own.
  const std::string log = kitReadFile(logDir.file("qemcdbg.log"));
  auto count = [&](const std::string& mark) {
    std::size_t n = 0;
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
    return n;
  };
  for (const char* mark :
       {" KMPKCS11_GetCryptoTokenLabelList() 0100\n", " KMPKCS11_IsPasswordRequiredCryptoToken() 0100\n",
        " KMPKCS11_IsPasswordRequiredCryptoToken() 0120\n", " KMPKCS11_IsPasswordRequiredCryptoToken() 0130\n",
        " KMPKCS11_OpenCryptoToken() 0100\n", " KMPKCS11_OpenCryptoToken() 0150\n",
        " KMPKCS11_OpenCryptoToken() 8000, errCode=577014\n", " KMPKCS11_OpenCryptoToken() 8010\n",
        " QEMPKCS11MgrList::GetSlotManager() 0500\n", " KMPKCS11_OpenCryptoToken() 0200\n",
        " KMPKCS11_ChangeCryptoTokenPassword() 0020\n", " KMPKCS11_ChangeCryptoTokenPassword() 0040\n",
        " KMPKCS11_ChangeCryptoTokenPassword() 0050\n", " KMPKCS11_ChangeCryptoTokenPassword() 0060\n",
        " KMPKCS11_ChangeCryptoTokenPassword() 0070\n", " KMPKCS11_ChangeCryptoTokenPassword() 0500\n",
        " QEMPKCS11MgrList::addMgrByModuleName 8000, module name=/nonexistent/module.so, errCode="})
    EXPECT_NE(log.find(mark), std::string::npos) << mark << "\n" << log;
  // The module is loaded by the first listing and again by the second, which dropped
  // the first one's manager; the unknown label is said to be unknown after one walk of
  // the slots, without loading the module again; the clean-up at the end drops the last.
  EXPECT_EQ(count(" QEMPKCS11MgrList::addMgrByModuleName 8500, pkcs11Mgr="), 2u) << log;
  EXPECT_EQ(count(" QEMPKCS11MgrList::GetSlotManager() 04"), 0u) << log;
  EXPECT_EQ(count(std::string(" MLDS50_before delete (*tmpitr);  DLLName=") + kModule + "\n"), 2u) << log;
  EXPECT_EQ(count(" KMPKCS11_ChangeCryptoTokenPassword() 0500\n"), 2u) << log;
  // A module without the token: 137; a file that is no module: 140.
  KitTempDir e;
  ASSERT_EQ(mkdir(e.file("tokens").c_str(), 0700), 0);
  kitWriteFile(e.file("softhsm2.conf"), "directories.tokendir = " + e.file("tokens") + "\nobjectstore.backend = file\n");
  const std::string empty = layout.run(std::string("token ") + kModule + " km 12345678",
                                       "SOFTHSM2_CONF='" + e.file("softhsm2.conf") + "'", &status);
  EXPECT_EQ(status, 1) << empty;
  EXPECT_NE(empty.find("FAILED password question: 137"), std::string::npos) << empty;
  const std::string none = layout.run("token /etc/hostname km 12345678", env, &status);
  EXPECT_NE(none.find("FAILED token labels: 140"), std::string::npos) << none;
}

// A token's CA entry under a root the token holds: certificates validate against the
// token's own self-signed certificates, and the CA key on the token issues a
// certificate that openssl accepts and that the token then receives for its key.
TEST(KmEndToEnd, TokenCaValidatesIssuesAndReceives) {
  const char kModule[] = "/usr/lib/softhsm/libsofthsm2.so";
  KitTempDir d;
  ASSERT_EQ(mkdir(d.file("tokens").c_str(), 0700), 0);
  kitWriteFile(d.file("softhsm2.conf"), "directories.tokendir = " + d.file("tokens") +
                                            "\nobjectstore.backend = file\nlog.level = ERROR\n");
  const std::string env = "SOFTHSM2_CONF='" + d.file("softhsm2.conf") + "'";
  const std::string tool = env + " pkcs11-tool --module " + kModule + " --token-label ca --login --pin 12345678 ";
  kitWriteFile(d.file("ca.ext"), "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
  kitSh(d, env + " softhsm2-util --init-token --free --label ca --pin 12345678 --so-pin 87654321 >/dev/null "
               "&& openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -subj '/CN=Token Root' -days 30 "
               "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign "
               "-out root.pem && openssl x509 -in root.pem -outform DER -out root.der "
               "&& openssl req -new -newkey rsa:2048 -nodes -keyout ca.key -subj '/CN=Token CA' -out ca.csr "
               "&& openssl x509 -req -in ca.csr -CA root.pem -CAkey root.key -set_serial 4 -days 30 -extfile ca.ext "
               "-out ca.pem && openssl x509 -in ca.pem -outform DER -out ca.der "
               "&& openssl req -new -newkey rsa:2048 -nodes -keyout l.key -subj '/CN=Leaf' -out l.csr "
               "&& openssl x509 -req -in l.csr -CA ca.pem -CAkey ca.key -set_serial 5 -days 30 -outform DER "
               "-out leaf.der && openssl req -x509 -newkey rsa:2048 -nodes -keyout o.key -subj '/CN=Other CA' "
               "-days 30 -out o.pem && openssl x509 -req -in l.csr -CA o.pem -CAkey o.key -set_serial 6 -days 30 "
               "-outform DER -out other.der && " +
               tool + "--write-object ca.key --type privkey --id 01 --label ca >/dev/null && " + tool +
               "--write-object ca.der --type cert --id 01 --label ca >/dev/null && " + tool +
               "--write-object root.der --type cert --id 03 --label root >/dev/null");
  const KmTokenLayout layout;
  int status = -1;
  const std::string out = layout.run(std::string("tokenca ") + kModule + " ca 12345678 '" + d.path() + "'", env, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("validate ca rc=0 valid=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("validate leaf rc=0 valid=1\n"), std::string::npos) << out;
  // A leaf of a CA the token does not hold fails with a code of its own.
  const size_t other = out.find("validate other rc=");
  ASSERT_NE(other, std::string::npos) << out;
  const std::string line = out.substr(other, out.find('\n', other) - other);
  EXPECT_EQ(line.find("rc=0 "), std::string::npos) << line;
  EXPECT_NE(line.find(" valid=0"), std::string::npos) << line;
  // openssl checks the token CA's signature.
  kitSh(d, "openssl x509 -inform DER -in issued.der -out issued.pem");
  EXPECT_NE(kitRun("openssl verify -CAfile '" + d.file("root.pem") + "' -untrusted '" + d.file("ca.pem") + "' '" +
                       d.file("issued.pem") + "' 2>&1",
                   &status)
                .find(": OK"),
            std::string::npos);
  EXPECT_EQ(status, 0);
  // The received certificate sits on the token with its key.
  EXPECT_NE(out.find("entry user key=1\n"), std::string::npos) << out;
}

}  // namespace
