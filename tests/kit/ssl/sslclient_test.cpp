// The SSL library as a client program uses it, in the installed layout: a program
// linked with the library alone opens, configures and initialises an environment
// over a key database made here, opens a connection and reaches the protocol engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ssl_api_fixture.h"

namespace {

// Runs a separate client program in the installed library layout and judges it by exit code and
// printed text. runClient starts it with a controlled environment and returns both in a ClientRun.
// The keys come from a key database fixture, from a PKCS #12 file built with openssl, or from a
// SoftHSM token. The token tests copy the client beside the library folder and start that copy
// through kitRun directly; TokenLayout prepares the token and the copy for the handshake tests,
// which run once per suite.
struct ClientRun {
  int exitCode = -1;
  std::string out;
};

// Runs the client with env (assignments) in front; the exit must be its own (0, 3, 4).
ClientRun runClient(const std::string& env, const std::string& args) {
  ClientRun r;
  int status = 0;
  // The -u options drop key settings inherited from the calling shell before the assignments in
  // env take effect, so a run without either really has none. env and args reach the shell as they
  // are, so callers quote their paths. 2>&1 puts error text into the same output.
  r.out = kitRun("env -u NTX_KEYRING_FILE -u NTX_KEYRING_STASH " + env + " '" SSL_CLIENT "' " + args + " 2>&1", &status);
  // kitRun gives the exit code, -1 for a signal; a sanitizer report exits 1.
  EXPECT_NE(status, -1) << r.out;
  r.exitCode = status;
  return r;
}

TEST(SslClient, LinksTheSslLibraryAlone) {
  // readelf prints the dynamic section, where the needed libraries appear in brackets and the
  // library search path is shown as written.
  const std::string dyn = kitRun("readelf -dW '" SSL_CLIENT "'");
  EXPECT_NE(dyn.find("[libntx8ssl_64.so]"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find("libntx8cms_64"), std::string::npos) << dyn;
  // The kit's own library does not trip this search: libntx8ssl_64 does not contain "libssl".
  EXPECT_EQ(dyn.find("libssl"), std::string::npos) << dyn;
  // The loader replaces $ORIGIN with the program's own folder. The token tests depend on this when
  // they copy the client to bin beside a copied lib64.
  EXPECT_NE(dyn.find("$ORIGIN/../lib64"), std::string::npos) << dyn;
}

TEST(SslClient, KeyDatabaseAndStashFileByAttributeAndByVariable) {
  SslKdbFixture f;
  const ClientRun byAttribute = runClient("", "'" + f.kdb + "' '" + f.sth + "'");
  EXPECT_EQ(byAttribute.exitCode, 0) << byAttribute.out;
  // The newline after a suite name pins the end of the list, so a further suite would fail; the
  // blank after a 0 likewise keeps it from matching the start of a longer number. A socket
  // initialisation that ends in 420 is the expected outcome here and goes with exit code 0.
  for (const char* line : {"version: 8.0.0.0\n", "V3: TLS_RSA_WITH_AES_256_CBC_SHA\n",
                           "TLSV10: TLS_RSA_WITH_AES_256_CBC_SHA\n", "TLSV11: TLS_RSA_WITH_AES_256_CBC_SHA\n",
                           "TLSV12: TLS_RSA_WITH_AES_256_CBC_SHA\n", "own key: RSA Leaf\n",
                           "ntx_secure_soc_init: 420 NTX_ERROR_SOCKET_CLOSED\n", "ntx_secure_soc_peek: 0 ",
                           "ntx_environment_close: 0 ", "ntx_secure_soc_close: 0 "})
    EXPECT_NE(byAttribute.out.find(line), std::string::npos) << line << "\n" << byAttribute.out;
  // The same two paths, now given through the environment with no arguments at all.
  const ClientRun byVariable =
      runClient("NTX_KEYRING_FILE='" + f.kdb + "' NTX_KEYRING_STASH='" + f.sth + "'", "");
  EXPECT_EQ(byVariable.exitCode, 0) << byVariable.out;
  EXPECT_NE(byVariable.out.find("own key: RSA Leaf\n"), std::string::npos) << byVariable.out;
  // Without either there is no key database.
  const ClientRun none = runClient("", "");
  EXPECT_EQ(none.exitCode, 3) << none.out;
  EXPECT_NE(none.out.find("ntx_environment_init: 202 "), std::string::npos) << none.out;
}

TEST(SslClient, AStashFileOfAnotherMaskGivesBadPassword) {
  SslKdbFixture f;
  // The password is the right one and the mask alone differs, so the client is expected to report
  // a bad password, not an unreadable file.
  f.writeStash(sslStashBytes(f.password, 0x3C));
  const ClientRun r = runClient("", "'" + f.kdb + "' '" + f.sth + "'");
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_NE(r.out.find("ntx_environment_init: 408 NTX_ERROR_BAD_KEYFILE_PASSWORD"), std::string::npos) << r.out;
}

TEST(SslClient, Pkcs12FileFromOpenssl) {
  const KdbMaterial& m = kdbMaterial();
  KitTempDir d;
  int status = 0;
  // The cd makes the relative output names land in the temporary folder, and && stops at the first
  // step that fails, so status covers the whole chain. -legacy selects openssl's older PKCS #12
  // algorithms. The name 'p12 key' is the label that the client is asked for below.
  const std::string out = kitRun("cd '" + d.path() + "' && openssl x509 -inform DER -in '" + m.path("rsa.der") +
                                     "' -out rsa.pem && openssl pkcs12 -export -legacy -inkey '" + m.path("rsa.key") +
                                     "' -in rsa.pem -certfile '" + m.path("ca.pem") +
                                     "' -name 'p12 key' -passout pass:p12-pw -out keys.p12 2>&1",
                                 &status);
  ASSERT_EQ(status, 0) << out;
  const std::string sth = d.file("keys.sth");
  // The stash has to hold the password the file was exported with; further down it is overwritten
  // with another one to provoke the 408.
  kitWriteFile(sth, sslStashBytes("p12-pw"));
  ::chmod(sth.c_str(), 0600);
  const ClientRun r = runClient("", "'" + d.file("keys.p12") + "' '" + sth + "' 'p12 key'");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("own key: RSA Leaf\n"), std::string::npos) << r.out;
  kitWriteFile(sth, sslStashBytes("other-pw"));
  const ClientRun wrong = runClient("", "'" + d.file("keys.p12") + "' '" + sth + "'");
  EXPECT_EQ(wrong.exitCode, 3) << wrong.out;
  EXPECT_NE(wrong.out.find("ntx_environment_init: 408 "), std::string::npos) << wrong.out;
}

// A SoftHSM token with the RSA pair beside the key database: the token plug-in of the
// tests joins the kit's library folder in a copy of the installed layout.
TEST(SslClient, Pkcs11TokenOfSoftHsm) {
  const char* module = "/usr/lib/softhsm/libsofthsm2.so";
  // A machine without the module skips the test and does not fail it.
  if (::access(module, R_OK) != 0) GTEST_SKIP() << "softhsm2 is not installed";
  const KdbMaterial& m = kdbMaterial();
  SslKdbFixture f;
  KitTempDir root;
  int status = 0;
  const std::string conf = root.file("softhsm2.conf");
  ASSERT_EQ(mkdir(root.file("tokens").c_str(), 0700), 0);
  kitWriteFile(conf, "directories.tokendir = " + root.file("tokens") + "\nobjectstore.backend = file\nlog.level = ERROR\n");
  // Tool commands carry SOFTHSM2_CONF themselves, so they work on this test's token folder and not
  // on the machine's.
  const std::string tool = "SOFTHSM2_CONF='" + conf + "' pkcs11-tool --module " + module +
                           " --token-label tok --login --pin 1234 ";
  // Key and certificate get the same id and label: the shared id is the usual PKCS #11 link
  // between the two, and the label pair is what the client is asked for.
  std::string out = kitRun("SOFTHSM2_CONF='" + conf +
                               "' softhsm2-util --init-token --free --label tok --pin 1234 --so-pin 5678 >/dev/null && " +
                               tool + "--write-object '" + m.path("rsa.key") + "' --type privkey --id 01 --label pair && " +
                               tool + "--write-object '" + m.path("rsa.der") + "' --type cert --id 01 --label pair 2>&1",
                           &status);
  ASSERT_EQ(status, 0) << out;
  const std::string bin = std::string(SSL_CLIENT);
  // Just bin is created beforehand. If lib64 already existed, cp -a would put the library folder
  // inside it instead of copying it under that name, and $ORIGIN/../lib64 would not lead to the
  // libraries.
  out = kitRun("mkdir -p '" + root.file("bin") + "' && cp -a '" ZOR_KIT_LIB_DIR "' '" + root.file("lib64") +
                   "' && cp '" + bin +
                   "' '" + root.file("bin") + "/' 2>&1",
               &status);
  ASSERT_EQ(status, 0) << out;
  // Takes the file name after the last slash. Without a slash, rfind gives npos, and npos + 1
  // wraps to 0, which keeps the whole string.
  const std::string client = root.file("bin") + "/" + bin.substr(bin.rfind('/') + 1);
  // The arguments are, in order, key database, stash file, key label, module, token label and PIN.
  out = kitRun("SOFTHSM2_CONF='" + conf + "' '" + client + "' '" + f.kdb + "' '" + f.sth + "' pair " + module +
                   " tok 1234 2>&1",
               &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("own key: RSA Leaf\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ntx_secure_soc_init: 420 "), std::string::npos) << out;
  // A wrong PIN is the token's bad password.
  out = kitRun("SOFTHSM2_CONF='" + conf + "' '" + client + "' '" + f.kdb + "' '" + f.sth + "' pair " + module +
                   " tok 9999 2>&1",
               &status);
  EXPECT_EQ(status, 3) << out;
  // 432 is distinct from the 408 that a wrong key database password gives, so the two causes can
  // be told apart.
  EXPECT_NE(out.find("ntx_environment_init: 432 "), std::string::npos) << out;
}

// A SoftHSM token holding the RSA pair of the key database's tests, and the client
// program in a copy of the installed layout beside the kit's libraries.
struct TokenLayout {
  KitTempDir root;
  // conf and client are paths inside root. failure is empty after a successful set-up and
  // otherwise holds the reason or the output of the tools.
  std::string conf, client, failure;
  TokenLayout(const char* module) {
    const KdbMaterial& m = kdbMaterial();
    int status = 0;
    conf = root.file("softhsm2.conf");
    // ASSERT macros cannot be used in a constructor, so problems are recorded in failure, and the
    // caller has to check it before using client.
    if (mkdir(root.file("tokens").c_str(), 0700) != 0) {
      failure = "no token folder";
      return;
    }
    kitWriteFile(conf, "directories.tokendir = " + root.file("tokens") + "\nobjectstore.backend = file\nlog.level = ERROR\n");
    const std::string tool = "SOFTHSM2_CONF='" + conf + "' pkcs11-tool --module " + module +
                             " --token-label tok --login --pin 1234 ";
    std::string out = kitRun("SOFTHSM2_CONF='" + conf +
                                 "' softhsm2-util --init-token --free --label tok --pin 1234 --so-pin 5678 >/dev/null && " +
                                 tool + "--write-object '" + m.path("rsa.key") + "' --type privkey --id 01 --label pair && " +
                                 tool + "--write-object '" + m.path("rsa.der") + "' --type cert --id 01 --label pair 2>&1",
                             &status);
    if (status != 0) {
      failure = out;
      return;
    }
    const std::string bin = std::string(SSL_CLIENT);
    out = kitRun("mkdir -p '" + root.file("bin") + "' && cp -a '" ZOR_KIT_LIB_DIR "' '" + root.file("lib64") + "' && cp '" +
                     bin + "' '" + root.file("bin") + "/' 2>&1",
                 &status);
    if (status != 0) failure = out;
    // Set even when the copy failed, so failure and not client tells whether the layout is usable.
    client = root.file("bin") + "/" + bin.substr(bin.rfind('/') + 1);
  }
};

struct TokenSuite {
  const char* name;
  const char* suite;
};

// GoogleTest finds this function through the namespace of TokenSuite, so it has to stay there. It
// makes messages show the short name and not a dump of the struct.
void PrintTo(const TokenSuite& t, std::ostream* os) { *os << t.name; }

class Pkcs11TokenHandshake : public ::testing::TestWithParam<TokenSuite> {};

// The token's key serves a whole handshake with no accelerator switch set: decrypting
// the premaster (RSA key exchange) and signing the key exchange (ECDHE).
TEST_P(Pkcs11TokenHandshake, TheTokensKeyWorksWithoutTheAcceleratorSwitch) {
  const char* module = "/usr/lib/softhsm/libsofthsm2.so";
  if (::access(module, R_OK) != 0) GTEST_SKIP() << "softhsm2 is not installed";
  SslKdbFixture f;
  TokenLayout t(module);
  // Comparing with an empty string prints the recorded reason and stops before the client is
  // started from an incomplete layout.
  ASSERT_EQ(t.failure, "");
  int status = 0;
  // After the six arguments of the plain token run come the word handshake and the suite. Both
  // ends print a result, and both have to be 0 besides the exit code.
  const std::string out = kitRun("SOFTHSM2_CONF='" + t.conf + "' '" + t.client + "' '" + f.kdb + "' '" + f.sth +
                                     "' pair " + module + " tok 1234 handshake " + GetParam().suite + " 2>&1",
                                 &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("server handshake: 0 "), std::string::npos) << out;
  EXPECT_NE(out.find("client handshake: 0 "), std::string::npos) << out;
}

// The two suites are chosen for what they ask of the key: the first needs it to decrypt, the
// second to sign. The last argument supplies the suffix of the test name, which GoogleTest
// requires to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Suites, Pkcs11TokenHandshake,
                         ::testing::Values(TokenSuite{"RsaKeyExchange", "TLS_RSA_WITH_AES_256_CBC_SHA"},
                                           TokenSuite{"EcdheSigned", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"}),
                         [](const ::testing::TestParamInfo<TokenSuite>& i) { return std::string(i.param.name); });

}  // namespace
