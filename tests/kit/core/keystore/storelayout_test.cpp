// The cases of the token, directory and Windows stores, each in a process and a layout
// of kit files of its own (kit_layout.h): the plug-ins are loaded by the registry from
// the layout's folder.  A token case gets a SoftHSM2 token made here with
// softhsm2-util and filled with pkcs11-tool (an RSA pair and its CA); a directory case
// the kit's directory plug-in and LDAP client library, and a slapd of its own holding a
// CA entry made with openssl.  The end-to-end case runs a program
// linked only with the core library as a user would: a PKCS#12 file it writes and
// openssl reads, one openssl writes and it lists, and the token's items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "kit_kdb.h"
#include "kit_layout.h"
#include "p12_util.h"
#include "slapd_util.h"

namespace {

const char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";

enum Setup { None = 0, Token = 1, Directory = 2, AllPlugins = 4 };

struct StoreCase {
  const char* suite;
  const char* name;
  int setup;
  const char* words;  // the plug-ins' NTXKIT_STANDIN_* words
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.suite << "." << c.name; }

class StoreLayoutCase : public ::testing::TestWithParam<StoreCase> {};

void makeToken(KitLayout& layout, std::vector<std::string>& env) {
  const KdbMaterial& m = kdbMaterial();
  const std::string conf = layout.file("softhsm2.conf");
  ASSERT_EQ(mkdir(layout.file("tokens").c_str(), 0700), 0);
  kitWriteFile(conf, "directories.tokendir = " + layout.file("tokens") + "\nobjectstore.backend = file\nlog.level = ERROR\n");
  env.push_back("SOFTHSM2_CONF=" + conf);
  env.push_back(std::string("NTXKIT_P11_MODULE=") + kSoftHsm);
  const std::string tool = std::string("SOFTHSM2_CONF='") + conf + "' pkcs11-tool --module " + kSoftHsm +
                           " --token-label t --login --pin 1234 ";
  int status = 0;
  const std::string out =
      kitRun("cd '" + layout.path() + "' && SOFTHSM2_CONF='" + conf +
                 "' softhsm2-util --init-token --free --label t --pin 1234 --so-pin 5678 && " + tool +
                 "--write-object '" + m.path("rsa.key") + "' --type privkey --id 01 --label pair && " + tool +
                 "--write-object '" + m.path("rsa.der") + "' --type cert --id 01 --label pair && " + tool +
                 "--write-object '" + m.path("ca.der") + "' --type cert --id 02 --label ca 2>&1",
             &status);
  ASSERT_EQ(status, 0) << out;
  layout.place(m.path("rsa.der"));
  layout.place(m.path("ca.der"));
  layout.place(m.path("leaf0.der"), "leaf.der");
}

// The real plug-in and the client library it loads beside the core library, a CA with
// a CRL and an authority list made here, and a slapd holding them under "cn=Layout
// CA,o=test" (its port in NTXKIT_DIR_PORT).
std::unique_ptr<ldaptest::Slapd> makeDirectory(KitLayout& layout, std::vector<std::string>& env) {
  layout.place(ZOR_KIT_LIB_DIR "/libntx8drld_64.so");
  layout.place(ZOR_KIT_LIB_DIR "/libntx8ldap_64.so");
  kitWriteFile(layout.file("ca.cnf"),
               "[ca]\ndefault_ca = kitca\n[kitca]\ndir = .\ndatabase = db/index.txt\ncrlnumber = db/crlnumber\n"
               "certificate = ca.pem\nprivate_key = ca.key\ndefault_md = sha256\ndefault_crl_days = 30\n");
  int status = 0;
  std::string out = kitRun(
      "cd '" + layout.path() + "' && { openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem "
      "-subj '/O=test/CN=Layout CA' -days 3650 && openssl x509 -in ca.pem -outform DER -out ca.der && mkdir db "
      "&& : > db/index.txt && echo 1000 > db/crlnumber && for n in 0 1; do openssl ca -config ca.cnf -gencrl "
      "-out crl$n.pem && openssl crl -in crl$n.pem -outform DER -out crl$n.der || exit 1; done; } 2>&1",
      &status);
  EXPECT_EQ(status, 0) << out;
  auto b64 = [&](const char* f) {
    std::string v = kitRun("base64 -w0 '" + layout.file(f) + "'");
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  };
  std::unique_ptr<ldaptest::Slapd> slapd(new ldaptest::Slapd(
      ldaptest::BaseLdif() + "dn: cn=Layout CA,o=test\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                             "cn: Layout CA\ncACertificate;binary:: " + b64("ca.der") +
      "\ncertificateRevocationList;binary:: " + b64("crl0.der") + "\nauthorityRevocationList;binary:: " +
      b64("crl1.der") + "\n\n"));
  env.push_back("NTXKIT_DIR_PORT=" + std::to_string(slapd->port()));
  return slapd;
}

std::string lowerHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class StoreEndToEnd : public ::testing::Test {
 protected:
  StoreEndToEnd() : layout("ntxkit_store_e2e", "") {
    layout.addProvider();
    layout.place(ZOR_KIT_LIB_DIR "/libntx8p11_64.so");
  }
  // The program's output; it must have ended by its own exit with code.
  std::string run(const std::string& args, int code) {
    std::string cmd = "cd '" + layout.path() + "' && env -i PATH=/usr/bin:/bin";
    for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(v)) cmd += std::string(" ") + v + "='" + value + "'";
    for (const std::string& e : env) cmd += " '" + e + "'";
    int status = -2;
    const std::string out = kitRun(cmd + " ./ntxkit_store_e2e " + args + " 2>&1", &status);
    EXPECT_EQ(status, code) << args << "\n" << out;
    return out;
  }
  KitLayout layout;
  std::vector<std::string> env;
};

TEST_F(StoreEndToEnd, AFileWrittenAndReadBothWaysAndATokensItems) {
  const P12Material& m = p12Material();
  ASSERT_EQ(mkdir(layout.file("in").c_str(), 0700), 0);
  for (const auto& f : {std::make_pair("rsa.p8", m.kdb.rsaKeyP8), std::make_pair("rsa.der", m.kdb.rsaDer),
                        std::make_pair("ca.der", m.kdb.caDer), std::make_pair("req.p8", m.reqKeyP8),
                        std::make_pair("req.pub", m.reqPubDer)})
    kitWriteFile(layout.file(std::string("in/") + f.first), f.second);

  // Written by the program under a changed password: openssl reads it with the new one only.
  EXPECT_EQ(run("write s.p12 old-pw new-pw in", 0), "written\n");
  KitTempDir scratch;
  kitSh(scratch, "cp '" + layout.file("s.p12") + "' s.p12");
  const std::string info = p12Openssl(scratch, "-info -nodes -passin pass:new-pw -in s.p12");
  EXPECT_NE(info.find("MAC: sha1, Iteration 1024"), std::string::npos) << info;
  EXPECT_EQ(p12Count(info, "friendlyName: my pair"), 2) << info;
  EXPECT_EQ(p12Count(info, "friendlyName: the ca"), 1) << info;
  EXPECT_EQ(p12Count(info, "friendlyName: pending"), 2) << info;
  EXPECT_TRUE(kdbSameBytes(p12OpensslPart(scratch, "s.p12", "new-pw", "key", "my pair"), m.kdb.rsaKeyP8));
  int status = 0;
  p12Openssl(scratch, "-info -nodes -passin pass:old-pw -in s.p12", &status);
  EXPECT_NE(status, 0) << "the old password no longer opens it";
  EXPECT_EQ(run("list s.p12 new-pw", 0), "pair my pair " + lowerHex(m.kdb.rsaDer) + " " + lowerHex(m.kdb.rsaKeyP8) +
                                             "\ncert the ca " + lowerHex(m.kdb.caDer) +
                                             "\nrequest pending CN=Pending\n");
  const std::string old = run("list s.p12 old-pw", 1);
  EXPECT_EQ(old.rfind("error NTXASNException ", 0), 0u) << old;

  // Written by openssl: the program lists what openssl takes out.
  kitSh(scratch, "cp '" + m.kdb.path("rsa.key") + "' '" + m.kdb.path("ca.pem") + "' . && openssl x509 -inform DER -in '" +
                     m.kdb.path("rsa.der") + "' -out rsa.pem");
  p12Openssl(scratch, "-export -in rsa.pem -inkey rsa.key -name 'Kit Pair' -certfile ca.pem -passout pass:pw -out o.p12");
  layout.place(scratch.file("o.p12"));
  const std::string cert = p12OpensslPart(scratch, "o.p12", "pw", "cert", "Kit Pair");
  const std::string key = p12OpensslPart(scratch, "o.p12", "pw", "key", "Kit Pair");
  kitSh(scratch, "openssl pkcs12 -legacy -in o.p12 -passin pass:pw -nokeys -cacerts | openssl x509 -outform DER -out "
                 "ca-out.der");
  EXPECT_EQ(run("list o.p12 pw", 0), "pair Kit Pair " + lowerHex(cert) + " " + lowerHex(key) +
                                         "\ncert CN=Test CA,O=Kit Tests,C=US " +
                                         lowerHex(kitFile(scratch, "ca-out.der")) + "\n");

  // A token's pair, certificates and trust point, as pkcs11-tool put them there.
  makeToken(layout, env);
  kitRun("SOFTHSM2_CONF='" + layout.file("softhsm2.conf") + "' pkcs11-tool --module " + kSoftHsm +
         " --token-label t --read-object --type cert --label ca --output-file '" + scratch.file("token-ca.der") + "'");
  const std::string tokenCa = lowerHex(kitFile(scratch, "token-ca.der"));
  EXPECT_EQ(tokenCa, lowerHex(m.kdb.caDer));
  EXPECT_EQ(run(std::string("token ") + kSoftHsm + " t 1234", 0),
            "token t\nanchor " + tokenCa + "\ncert ca " + tokenCa + "\ncert pair " + lowerHex(m.kdb.rsaDer) +
                "\npair pair " + lowerHex(m.kdb.rsaDer) + " t 01\n");
  EXPECT_EQ(run(std::string("token ") + kSoftHsm + " t 0000", 1),
            "token t\nerror NTXPKCS11Exception 577014 C_Login\n");
  EXPECT_EQ(run(std::string("token ") + kSoftHsm + " nosuch 1234", 1), "no token nosuch\n");
  EXPECT_EQ(run("list", 2).find("usage: "), 0u);
}

TEST_P(StoreLayoutCase, PassesInItsOwnProcess) {
  const StoreCase& c = GetParam();
  KitLayout layout("ntxkit_store_child", c.suite);
  layout.addProvider();
  std::vector<std::string> env;
  if (c.setup & Token) {
    layout.place(ZOR_KIT_LIB_DIR "/libntx8p11_64.so");
    makeToken(layout, env);
  }
  std::unique_ptr<ldaptest::Slapd> directory;
  if (c.setup & Directory) {
    directory = makeDirectory(layout, env);
    ASSERT_TRUE(directory->ok());
  }
  if (c.setup & AllPlugins)
    for (const char* p : {"ntx8p11", "ntx8msca", "ntx8mscng"}) layout.addStandin(p);
  if (c.words[0])
    for (const char* p : {"NTX8P11", "NTX8MSCA", "NTX8MSCNG"})
      env.push_back(std::string("NTXKIT_STANDIN_") + p + "=" + c.words);
  kitExpectCase(layout.run(c.name, env));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreLayoutCase,
    ::testing::Values(StoreCase{"StoreP11Layout", "TheSlotStoreListsReadsInsertsAndDeletes", Token, ""},
                      StoreCase{"StoreP11Layout", "DuplicatesShareOneLogin", Token, ""},
                      StoreCase{"StoreP11Layout", "TrustPointsAndTheCertificateSource", Token, ""},
                      StoreCase{"StoreP11Layout", "TheCompositeAttachesTokensThroughTheSlotManager", Token, ""},
                      StoreCase{"StoreDirLayout", "TheSourceReadsTheDirectoryThroughThePlugin", Directory, ""},
                      StoreCase{"StoreDirLayout", "BindsAndErrorLevels", Directory, ""},
                      StoreCase{"StoreWinLayout", "NoPluginsInstalled", None, ""},
                      StoreCase{"StoreWinLayout", "PluginsWithoutAnEntry", AllPlugins, "silent"},
                      StoreCase{"StoreWinLayout", "EntriesAnsweringNull", AllPlugins, "null"},
                      StoreCase{"StoreWinLayout", "TheCompositeAttachesNoWindowsProvider", None, ""},
                      StoreCase{"StoreWinLayout", "TheCompositeAttachesWhatAnsweringPluginsProvide", AllPlugins,
                                "provider"}),
    [](const ::testing::TestParamInfo<StoreCase>& info) {
      return std::string(info.param.suite) + "_" + info.param.name;
    });

}  // namespace
