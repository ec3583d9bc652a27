// The directory plug-in against the tests' own slapd: the entry the registry loads, the
// client library bound by name, binds and error levels, the five look-ups compared with
// the DER files the openssl command made, a server restarted between two look-ups, and
// Debian's LDAP client library as the driver.
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdirdatasrc.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/keystore/ntxstashmask.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/dirsource/vodoruz/src/ldapclient.h"
#include "kit/dirsource/vodoruz/src/ldapdirmanager.h"
#include "kit/dirsource/vodoruz/src/ldapinitagent.h"
#include "kit/dirsource/vodoruz/src/ldapsearch.h"
#include "kit_openssl.h"
#include "kit_test_util.h"
#include "kit_trace.h"
#include "slapd_util.h"

namespace {

using ldaptest::Slapd;

// Handed to the plug-in as a driver path. The suite's own dlopen of it ignores a failure, so the
// tests that name this file check it with access() first and fail with its path when it cannot be
// read.
const char kDebianLibldap[] = "/usr/lib/x86_64-linux-gnu/libldap-2.5.so.0";

// The result goes straight into an LDIF line, where a line break would end the value; -w0 keeps
// base64 from wrapping, and the loop drops any line end left after the output.
std::string B64(const KitTempDir& dir, const std::string& file) {
  std::string out = kitSh(dir, "base64 -w0 " + file);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Two upper-case digits a byte. The loop variable is unsigned char, so a byte of 0x80 or more
// cannot become a negative index: 0xAB gives 10 and 11, that is "AB".
std::string HexDigits(const std::string& b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : b) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Certificates and lists of "CN=CA1,O=test" and a user under it, made by openssl, and one
// slapd holding them.
class DirPlugin : public ::testing::Test {
 protected:
  // The steps build on each other: the certificates come first, then the lists that need the CA's
  // database, then the LDIF that embeds all their bytes, and last the server that loads it. The
  // results are static because googletest makes a new fixture object for every test.
  static void SetUpTestSuite() {
    // Must be set before the first sh() call, which runs its commands in this folder.
    dir_ = new KitTempDir();
    const KitTempDir& d = *dir_;
    // Two keys (each test is a process of its own): the CA's, also under the second CA
    // certificate, and one for the user and the two leaves.
    sh("openssl genrsa -out ca.key 2048 && openssl genrsa -out leaf.key 2048 "
       "&& openssl req -x509 -key ca.key -out ca.pem -subj '/O=test/CN=CA1' -days 3650 "
       "-addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' "
       "&& openssl x509 -in ca.pem -outform DER -out ca.der "
       "&& openssl req -x509 -key ca.key -set_serial 2 -out ca2.pem -subj '/O=test/CN=CA1' -days 3650 "
       "&& openssl x509 -in ca2.pem -outform DER -out ca2.der "
       "&& openssl req -new -key leaf.key -subj '/O=test/CN=User1' -out user.csr "
       "&& openssl x509 -req -in user.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 365 -out user.pem "
       "&& openssl x509 -in user.pem -outform DER -out user.der "
       "&& mkdir -p db && : > db/index.txt && echo 1000 > db/crlnumber");
    // The paths are relative, so "openssl ca" finds its database and CRL number only when it runs
    // in the suite's folder, as sh() makes it do.
    kitWriteFile(d.file("ca.cnf"),
                 "[ca]\ndefault_ca = kitca\n[kitca]\ndir = .\ndatabase = db/index.txt\ncrlnumber = db/crlnumber\n"
                 "certificate = ca.pem\nprivate_key = ca.key\ndefault_md = sha256\ndefault_crl_days = 30\n");
    // The two leaves share one key and differ in subject and serial number. The serials come from
    // the file that -CAcreateserial makes on first use and counts up after that; they must differ,
    // since a CRL names a revoked certificate by its serial.
    for (const char* leaf : {"good", "revoked"})
      sh(std::string("openssl req -new -key leaf.key -subj '/O=test/CN=") + leaf + "' -out " + leaf +
         ".csr && openssl x509 -req -in " + leaf + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 -out " +
         leaf + ".pem && openssl x509 -in " + leaf + ".pem -outform DER -out " + leaf + ".der");
    // Has to come before the lists are made: -gencrl writes out what db/index.txt holds at that
    // moment, so a later revocation would leave revoked.der valid everywhere.
    sh("openssl ca -config ca.cnf -revoke revoked.pem");
    // The authority list is made by the same command as the CRL; only the directory attribute it
    // is stored under sets it apart. Each run takes the next CRL number, hexadecimal 1000 and then
    // 1001, so the two files differ and Ders() can tell them apart.
    sh("openssl ca -config ca.cnf -gencrl -out crl.pem && openssl crl -in crl.pem -outform DER -out crl.der "
             "&& openssl ca -config ca.cnf -gencrl -out arl.pem && openssl crl -in arl.pem -outform DER -out arl.der");
    // slapd's TLS certificate (for 127.0.0.1, by the CA) and a key database trusting the
    // CA, with its stash file, for ldaps:// through the SSL library's variables.
    sh("openssl req -new -key leaf.key -subj '/O=test/CN=directory' -out server.csr "
       "&& printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext "
       "&& openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 9 -days 365 -extfile server.ext "
       "-out server.pem && openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out leaf.p8 "
       "&& " ZOR_KDB_TOOL " create " + d.file("trust") + " kdb-pw ca.der ca user.der leaf.p8 user >/dev/null");
    {
      // Layout of the stash: the password given to the key database tool above, a NUL to end it,
      // filler up to NTX_STASH_LENGTH, and then every byte XORed with NTX_STASH_MASK. If the
      // password changes here or in the create command alone, the stash no longer opens the
      // database.
      std::string stash = "kdb-pw";
      stash.push_back('\0');
      stash.resize(NTX_STASH_LENGTH, 'q');
      for (char& c : stash) c = static_cast<char>(static_cast<unsigned char>(c) ^ NTX_STASH_MASK);
      kitWriteFile(d.file("trust.sth"), stash);
      chmod(d.file("trust.sth").c_str(), 0600);
    }
    // Filled before the server is made, because the Slapd constructor gets its address.
    tls_ = {d.file("server.pem"), d.file("leaf.key"), d.file("ca.pem")};
    // 70,000 does not fit in 16 bits: a length cut to that size would come out as 70,000 - 65,536
    // = 4,464. The bytes i * 7 run through all 256 values, zero included, so handling the value as
    // text would show as well.
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    kitWriteFile(d.file("big.bin"), big);
    // A blank line ends each entry, and a parent stands before its child, so CA1 precedes User1. A
    // double colon marks a base64 value. The look-up tests expect the two CA certificates in the
    // order given here. The description repeats the CRL as "{ASN}" and hex digits for the URL
    // look-up.
    const std::string ldif = ldaptest::BaseLdif() +
                             "dn: cn=Big,o=test\nobjectClass: inetOrgPerson\ncn: Big\nsn: Big\njpegPhoto:: " +
                             B64(d, "big.bin") + "\n\n" +
                             "dn: cn=CA1,o=test\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                             "objectClass: extensibleObject\ncn: CA1\n"
                             "cACertificate;binary:: " + B64(d, "ca.der") + "\n"
                             "cACertificate;binary:: " + B64(d, "ca2.der") + "\n"
                             "certificateRevocationList;binary:: " + B64(d, "crl.der") + "\n"
                             "authorityRevocationList;binary:: " + B64(d, "arl.der") + "\n"
                             "description: {ASN}" + HexDigits(kitFile(d, "crl.der")) + "\n"
                             "userPassword:: MAUBAQ==\n\n"
                             "dn: cn=User1,cn=CA1,o=test\nobjectClass: inetOrgPerson\ncn: User1\nsn: One\n"
                             "userCertificate;binary:: " + B64(d, "user.der") + "\n\n";
    // The third argument admits protocol version 2: the server that BindsAndTheirFailures starts
    // with false there refuses such a bind.
    slapd_ = new Slapd(ldif, "", true, &tls_);
    // Debian's client library keeps process-wide state it never frees: held open here,
    // the drivers' unloads leave it loaded and its state reachable.
    dlopen(kDebianLibldap, RTLD_NOW | RTLD_GLOBAL);
  }
  // The server goes first, as its certificate and key files lie in the folder that is removed
  // after it.
  static void TearDownTestSuite() {
    delete slapd_;
    delete dir_;
  }
  // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
  // reported once as such and not as a string of failed look-ups.
  void SetUp() override { ASSERT_TRUE(slapd_->ok()); }

  static std::string file(const char* name) { return kitFile(*dir_, name); }
  static ldaptest::SlapdTls tls_;
  // Describes a connection to 127.0.0.1. Port 0 stands for the suite's server, an empty driver for
  // the kit's own client library, and an empty user for an anonymous session. The default level
  // throws on every error, so a test that wants failures swallowed has to say so.
  static NTXDIRConnectInfo::LDAP info(const char* user, const char* password,
                                      NTXDIRConnectInfo::LDAPErrorLevel level = NTXDIRConnectInfo::LDAP_ERRORS_ALL,
                                      int port = 0, const char* driver = "", const NTXAgent* agent = nullptr,
                                      NTXDIRConnectInfo::LDAPVersion version = NTXDIRConnectInfo::LDAP_V3) {
    return NTXDIRConnectInfo::LDAP(NTXConstString("127.0.0.1"), port ? port : slapd_->port(), NTXConstString(user),
                                   kitCursor(password), NTXConstString(driver), agent, version, level);
  }
  static std::unique_ptr<NTXASNx500Name> name(const char* rfc2253) {
    std::unique_ptr<NTXASNx500Name> n(new NTXASNx500Name);
    NTXASNUtility::setRFC2253CName(*n, rfc2253, false);
    return n;
  }

  // Runs a command list in the folder, every command's messages into the output.
  static std::string sh(const std::string& cmds) { return kitSh(*dir_, "{ " + cmds + "; }"); }

 public:
  // Public, unlike the rest of the fixture, because DirPluginFiles() reads it from outside the
  // class on behalf of Ders().
  static KitTempDir* dir_;
  static Slapd* slapd_;
};
KitTempDir* DirPlugin::dir_ = nullptr;
Slapd* DirPlugin::slapd_ = nullptr;
ldaptest::SlapdTls DirPlugin::tls_;

KitTempDir* DirPluginFiles() { return DirPlugin::dir_; }
std::string DerBytes(const NTXASNObject& o) { return kitBytesOf(NTXASNUtility::getDEREncoding(o)); }

// The files of the suite that hold each object's DER, in container order ("?" for none).
template <class C>
std::vector<std::string> Ders(C* c) {
  // Takes ownership, so a look-up's raw result can be passed straight in and is freed even when
  // encoding throws. The container is dereferenced without a check: a look-up that finds nothing
  // has to return an empty container, not null.
  std::unique_ptr<C> owned(c);
  std::vector<std::string> out;
  for (size_t i = 0; i < owned->size(); ++i) {
    const std::string der = DerBytes(*(*owned)[i]);
    std::string name = "?";
    // Compares whole contents. ca.der and ca2.der carry the same name and key but different
    // serials, so at most one file matches and the loop needs no break.
    for (const char* f : {"ca.der", "ca2.der", "user.der", "crl.der", "arl.der"})
      if (kitFile(*DirPluginFiles(), f) == der) name = f;
    out.push_back(name);
  }
  return out;
}

// The count includes "." and ".." and the descriptor that opendir itself holds, so it means
// something only when compared with another call's result. It is 0 when the folder cannot be
// opened.
int OpenFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// A descriptor of another kind.
class OtherInfo : public NTXDIRConnectInfo::OBJECT {
 public:
  // Derives from the common base and not from the LDAP descriptor, which lets a test hand the
  // entry a valid object of the wrong kind.
  OtherInfo() : OBJECT(NTXConstString("h"), 1, NTXConstString(""), NTXASNCBuffer()) {}
  OBJECT* duplicate() const override { return new OtherInfo; }
};

// Calls the entry directly, below NTXDIRManager::connectDIR, so that its own argument checks are
// seen. Here and in the tests below, kitErrorOf gives the code of the exception thrown, or 0 when
// nothing is thrown.
TEST_F(DirPlugin, TheEntryChecksItsArgumentAndMakesManagers) {
  libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8drld", "");
  ASSERT_NE(entry, nullptr);
  std::string message, instance;
  EXPECT_EQ(kitErrorOf([&] { entry(nullptr); }, &message, &instance), 571002);
  EXPECT_EQ(message, "args cannot be NULL");
  EXPECT_EQ(instance, "NTXDIRException");
  OtherInfo other;
  // A non-null argument is not enough: the entry also tells the kind of descriptor apart and
  // refuses this one with the same code but another text.
  EXPECT_EQ(kitErrorOf([&] { entry(&other); }, &message), 571002);
  EXPECT_EQ(message, "args is invalid");
  NTXDIRConnectInfo::LDAP good = info("", "");
  // One descriptor serves for both calls, and each call makes a manager of its own that the caller
  // must delete.
  std::unique_ptr<NTXDIRManager> a(static_cast<NTXDIRManager*>(entry(&good)));
  std::unique_ptr<NTXDIRManager> b(static_cast<NTXDIRManager*>(entry(&good)));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a->isKindOf("LDAPDIRManager") && a->isKindOf("NTXDIRManager"));
  EXPECT_EQ(std::string(a->getInstanceName().c_str()), "LDAPDIRManager");

  // The plug-in tells where it lies: the canonical path of the kit library folder's file.
  auto loadedFrom = reinterpret_cast<char* (*)()>(dlsym(RTLD_DEFAULT, "ntxdrld_loaded_from"));
  // RTLD_DEFAULT searches the process's global scope, so a null result means that the loaded
  // plug-in does not show this name there.
  ASSERT_NE(loadedFrom, nullptr);
  KitTraceCapture trace;
  char* path = loadedFrom();
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_ENTRY, "ntxdrld_loaded_from"), 1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_EXIT, "ntxdrld_loaded_from"), 1);
  ASSERT_NE(path, nullptr);
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(path, resolved), nullptr);
  // A path that realpath leaves unchanged is absolute and holds no symbolic link and no "..".
  EXPECT_STREQ(resolved, path);
  EXPECT_EQ(std::string(path).substr(std::string(path).rfind('/')), "/libntx8drld_64.so");
  // The text belongs to the caller and is released with free, not delete.
  free(path);
}

// Every look-up asks for the same name, so what differs between the results comes from the
// attributes and the scope that each look-up uses.
TEST_F(DirPlugin, TheFiveLookUpsGiveOpensslsDerInOrder) {
  std::unique_ptr<NTXDIRManager> m(NTXDIRManager::connectDIR(info("", "")));
  const std::unique_ptr<NTXASNx500Name> ca = name("CN=CA1,O=test");
  EXPECT_EQ(Ders(m->getCACertificates(*ca)), (std::vector<std::string>{"ca.der", "ca2.der"}));
  // The name asked for is the CA's, while the certificate lies in the User1 entry below it; a
  // search of the CA1 entry alone would find nothing.
  EXPECT_EQ(Ders(m->getUserCertificates(*ca)), (std::vector<std::string>{"user.der"})) << "subtree search";
  EXPECT_EQ(Ders(m->getCRLs(*ca)), (std::vector<std::string>{"crl.der"}));
  EXPECT_EQ(Ders(m->getARLs(*ca)), (std::vector<std::string>{"arl.der", "crl.der"}))
      << "the authority lists before the CRLs";
  // By URL: the "{ASN}" text decodes, the value that is no DER is left out, the DN skipped.
  const std::string url = slapd_->url() + "/cn=CA1,o=test?description,userPassword?base";
  // Both attributes are requested, but only the description yields an object. It is the CRL again,
  // decoded from hex, so its DER equals crl.der byte for byte.
  EXPECT_EQ(Ders(m->getViaURI(url.c_str())), (std::vector<std::string>{"crl.der"}));
  // The same through the core's data source, and a duplicate over a session of its own.
  NTXDIRDataSource source(m.release());
  // The data source has taken over the manager through release(), so from here on m is null and
  // must not be used.
  EXPECT_EQ(Ders(source.getCRLs(*ca)), (std::vector<std::string>{"crl.der"}));
  std::unique_ptr<NTXDataSource> copy(source.duplicate());
  EXPECT_EQ(Ders(copy->getCACertificates(*ca)).size(), 2u);
}

// Covers a good bind, two refused ones and protocol version 2. validateConnection() binds and
// closes again, which is why the client's ld is null after success as well as after failure.
TEST_F(DirPlugin, BindsAndTheirFailures) {
  std::unique_ptr<NTXDIRManager> good(NTXDIRManager::connectDIR(info(ldaptest::kRootDn, ldaptest::kRootPw)));
  EXPECT_TRUE(good->validateConnection());
  EXPECT_EQ(static_cast<LDAPDIRManager*>(good.get())->clientOf()->ld, nullptr) << "no session is left open";
  // The same manager still works after its session was closed: the look-up binds anew.
  EXPECT_EQ(Ders(good->getCRLs(*name("CN=CA1,O=test"))).size(), 1u);
  // Only the start of each message is compared, because the server's own error text follows it. A
  // wrong password and an unknown DN give the same code, 576009.
  const struct {
    const char* name;
    const char* user;
    const char* password;
    int code;
    const char* begins;
  } rows[] = {
      {"WrongPassword", ldaptest::kRootDn, "Wr0ngPassw0rd", 576009, "Cannot bind to LDAP server, 127.0.0.1 userDN=cn=admin,o=test "
                                                            "ldap_simple_bind() rc=49. "},
      {"UnknownDn", "cn=nobody,o=test", "N0b0dyPassw0rd", 576009, "Cannot bind to LDAP server, "},
  };
  for (const auto& r : rows) {
    std::unique_ptr<NTXDIRManager> m(NTXDIRManager::connectDIR(info(r.user, r.password)));
    // Started before the bind, so that the records written while the password is in use are among
    // those searched for it below.
    KitTraceCapture trace;
    std::string message;
    EXPECT_EQ(kitErrorOf([&] { m->validateConnection(); }, &message), r.code) << r.name;
    // With start position 0, rfind tries that position alone, so the result is 0 exactly when the
    // message begins with the text.
    EXPECT_EQ(message.rfind(r.begins, 0), 0u) << r.name << ": " << message;
    EXPECT_EQ(static_cast<LDAPDIRManager*>(m.get())->clientOf()->ld, nullptr) << r.name;
    EXPECT_EQ(message.find(r.password), std::string::npos) << r.name;
    for (const TraceRecord& t : trace.stop()) EXPECT_EQ(t.text.find(r.password), std::string::npos) << t.text;
  }
  // Version 2 binds where the server allows it, and is refused where it does not.
  std::unique_ptr<NTXDIRManager> v2(NTXDIRManager::connectDIR(
      info(ldaptest::kRootDn, ldaptest::kRootPw, NTXDIRConnectInfo::LDAP_ERRORS_ALL, 0, "", nullptr,
           NTXDIRConnectInfo::LDAP_V2)));
  EXPECT_EQ(Ders(v2->getCACertificates(*name("CN=CA1,O=test"))).size(), 2u);
  // A second server without version 2, from the base entries alone; only the bind matters here, so
  // it needs no certificates.
  Slapd strict(ldaptest::BaseLdif(), "", false);
  ASSERT_TRUE(strict.ok());
  std::unique_ptr<NTXDIRManager> refused(NTXDIRManager::connectDIR(
      info(ldaptest::kRootDn, ldaptest::kRootPw, NTXDIRConnectInfo::LDAP_ERRORS_ALL, strict.port(), "", nullptr,
           NTXDIRConnectInfo::LDAP_V2)));
  // The credentials are right, so the refusal is about the version and gives the general
  // connection code 576002, not the 576009 of a bad name or password.
  EXPECT_EQ(kitErrorOf([&] { refused->validateConnection(); }), 576002);
}

// Crosses the three error levels with two failures. Level 1 hides only the unknown name, so a dead
// server still throws there; level 2 turns both into an empty result.
TEST_F(DirPlugin, ErrorLevelsOnAnUnknownNameAndADeadServer) {
  // The number of a free port that no server is started on, so connecting to it is refused.
  const int deadPort = ldaptest::FreePort();
  const std::unique_ptr<NTXASNx500Name> nobody = name("CN=Nobody,O=test");
  const struct {
    const char* name;
    int port;
    NTXDIRConnectInfo::LDAPErrorLevel level;
    int code;
  } rows[] = {
      {"UnknownAtLevel0", 0, NTXDIRConnectInfo::LDAP_ERRORS_ALL, 576004},
      {"UnknownAtLevel1", 0, NTXDIRConnectInfo::LDAP_ERRORS_BUT_NO_SUCH_OBJECT, 0},
      {"UnknownAtLevel2", 0, NTXDIRConnectInfo::LDAP_ERRORS_NONE, 0},
      {"DeadAtLevel0", deadPort, NTXDIRConnectInfo::LDAP_ERRORS_ALL, 576002},
      {"DeadAtLevel1", deadPort, NTXDIRConnectInfo::LDAP_ERRORS_BUT_NO_SUCH_OBJECT, 576002},
      {"DeadAtLevel2", deadPort, NTXDIRConnectInfo::LDAP_ERRORS_NONE, 0},
  };
  for (const auto& r : rows) {
    std::unique_ptr<NTXDIRManager> m(NTXDIRManager::connectDIR(info("", "", r.level, r.port)));
    KitTraceCapture trace;
    // A value no look-up here can give. It stays 99 when the look-up throws, so a later 0 proves
    // that an empty container really came back.
    size_t found = 99;
    EXPECT_EQ(kitErrorOf([&] { found = Ders(m->getCACertificates(*nobody)).size(); }), r.code) << r.name;
    if (r.code == 0) {
      EXPECT_EQ(found, 0u) << r.name;
    }
    // A swallowed failure adds no exception record of its own.
    EXPECT_EQ(trace.count(NTXTRACE_COMP_DIR, NTXTRACE_TYPE_EXCEPTION, "reported as empty"), 0) << r.name;
  }
}

// Uses a server of its own, since stopping the suite's server would break what the other tests
// rely on. A restart kills the session that the manager still holds; the next search fails on it,
// and the manager binds again and repeats the search.
TEST_F(DirPlugin, ASearchOnARestartedServerIsTriedOnceMore) {
  Slapd own(ldaptest::BaseLdif() + "dn: cn=CA1,o=test\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                                   "cn: CA1\ncACertificate;binary:: " + B64(*dir_, "ca.der") + "\n\n");
  ASSERT_TRUE(own.ok());
  std::unique_ptr<NTXDIRManager> m(NTXDIRManager::connectDIR(info("", "", NTXDIRConnectInfo::LDAP_ERRORS_ALL,
                                                                  own.port())));
  const std::unique_ptr<NTXASNx500Name> ca = name("CN=CA1,O=test");
  ASSERT_EQ(Ders(m->getCACertificates(*ca)).size(), 1u);
  // Counted after the first look-up, so the session that this look-up opened is already part of
  // the baseline.
  const int fds = OpenFds();
  KitTraceCapture trace;
  const int port = own.port();
  for (int i = 0; i < 3; ++i) {
    own.Stop();
    ASSERT_TRUE(own.Start());
    // The manager keeps the port it was made with, so a server that came back on another one would
    // look dead to it.
    ASSERT_EQ(own.port(), port) << "restarted on its own port";
    EXPECT_EQ(Ders(m->getCACertificates(*ca)), (std::vector<std::string>{"ca.der"})) << i;
  }
  // Three rounds, each with exactly one repeat: more would mean that a repeated search had failed
  // too, fewer that a dead session went unnoticed.
  EXPECT_EQ(trace.count(NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE, "  Retrying."), 3) << "one a restart";
  // One descriptor more than the baseline is tolerated. Had each of the three restarts leaked its
  // socket, the count would have risen by three.
  EXPECT_LE(OpenFds(), fds + 1) << "each dropped session gave its socket back";
}

// A server that stays down: the search is tried once more on a new bind, whose failure
// is not tried again; the error level decides what the caller gets.
TEST_F(DirPlugin, AServerThatStaysDownIsTriedOnlyOnce) {
  Slapd own(ldaptest::BaseLdif() + "dn: cn=CA1,o=test\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                                   "cn: CA1\ncACertificate;binary:: " + B64(*dir_, "ca.der") + "\n\n");
  ASSERT_TRUE(own.ok());
  const std::unique_ptr<NTXASNx500Name> ca = name("CN=CA1,O=test");
  const struct {
    NTXDIRConnectInfo::LDAPErrorLevel level;
    int code;
  } rows[] = {{NTXDIRConnectInfo::LDAP_ERRORS_ALL, 576002}, {NTXDIRConnectInfo::LDAP_ERRORS_NONE, 0}};
  for (const auto& r : rows) {
    std::unique_ptr<NTXDIRManager> m(NTXDIRManager::connectDIR(info("", "", r.level, own.port())));
    // Opens the session that the stop below then breaks. Without it the first failure would be the
    // bind's, and the repeat of a search would not be reached.
    ASSERT_EQ(Ders(m->getCACertificates(*ca)).size(), 1u);
    own.Stop();
    KitTraceCapture trace;
    size_t found = 99;
    // 576002 is the code of the failed new bind; a failed search would give 576004. At the level
    // that hides errors the same failure becomes an empty container.
    EXPECT_EQ(kitErrorOf([&] { found = Ders(m->getCACertificates(*ca)).size(); }), r.code) << r.level;
    if (r.code == 0) {
      EXPECT_EQ(found, 0u);
    }
    EXPECT_EQ(trace.count(NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE, "  Retrying."), 1) << r.level;
    // The next row begins with a look-up that must succeed, so the server has to be up again.
    ASSERT_TRUE(own.Start());
  }
}

// Runs the look-ups through a driver named by path and expects the same results, in the same
// order, as from the kit's library. The difference is the URL search, which this driver does not
// offer.
TEST_F(DirPlugin, DebiansClientLibraryAsTheDriver) {
  if (access(kDebianLibldap, R_OK) != 0) GTEST_FAIL() << kDebianLibldap << " is missing (libldap-dev)";
  // Has to start before the managers are made: the warning about the absent call is written while
  // a client binds the library's functions, and the final count of two is one for each of the two
  // managers.
  KitTraceCapture trace;
  std::unique_ptr<NTXDIRManager> m(NTXDIRManager::connectDIR(
      info(ldaptest::kRootDn, ldaptest::kRootPw, NTXDIRConnectInfo::LDAP_ERRORS_ALL, 0, kDebianLibldap)));
  LDAPClient* client = static_cast<LDAPDIRManager*>(m.get())->clientOf();
  EXPECT_TRUE(client->customDriver);
  const std::unique_ptr<NTXASNx500Name> ca = name("CN=CA1,O=test");
  EXPECT_EQ(Ders(m->getCACertificates(*ca)), (std::vector<std::string>{"ca.der", "ca2.der"}));
  EXPECT_EQ(Ders(m->getARLs(*ca)), (std::vector<std::string>{"arl.der", "crl.der"}));
  // This library has no synchronous URL search: URL look-ups are refused before anything is sent.
  EXPECT_EQ(client->ldapFunctions.ldap_url_search_st, nullptr);
  const std::string url = slapd_->url() + "/cn=CA1,o=test?description,userPassword?base";
  std::string message;
  // The delete frees a result if the call should return one after all; when it throws, as
  // expected, the delete is not reached.
  EXPECT_EQ(kitErrorOf([&] { delete m->getViaURI(url.c_str()); }, &message), 576004);
  EXPECT_EQ(message, "searchByURI not supported by this client");
  std::unique_ptr<NTXDIRManager> wrong(NTXDIRManager::connectDIR(
      info(ldaptest::kRootDn, "wrong", NTXDIRConnectInfo::LDAP_ERRORS_ALL, 0, kDebianLibldap)));
  EXPECT_EQ(kitErrorOf([&] { wrong->validateConnection(); }, &message), 576009) << message;
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE,
                                   "Warning: ldap_get_errno not defined in library - Window implementation?"),
            2);
}

// What ldapsearch -t writes for one attribute, each value read by openssl, as lines.
std::string LdapsearchValues(const KitTempDir& t, const Slapd& s, const char* label, const char* attribute,
                             const char* kind) {
  const std::string listing = kitSh(t, "ldapsearch -x -LLL -o ldif-wrap=no -t -T " + t.path() + " -H " + s.url() +
                                           " -b cn=CA1,o=test -s base '" + attribute + "'");
  std::string lines;
  for (size_t at = 0; (at = listing.find("file://", at)) != std::string::npos;) {
    const size_t end = listing.find('\n', at);
    const std::string path = listing.substr(at + 7, end - at - 7);
    // The next search starts at the line end; starting at the old position would find the same URL
    // for ever.
    at = end;
    // openssl reads the value and writes it out again, so the expected hex comes from a second,
    // independent decoder and not from the kit.
    kitSh(t, std::string("openssl ") + kind + " -inform DER -in '" + path + "' -outform DER -out '" + path + ".der'");
    std::string hex;
    for (unsigned char c : kitReadFile(path + ".der")) {
      char b[3];
      snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    lines += std::string(label) + " " + hex + "\n";
  }
  return lines;
}

// Builds the program's expected output without the kit, from ldapsearch and openssl, in the format
// the program prints: a label, a blank and lower-case hex.
TEST_F(DirPlugin, AUsersProgramPrintsWhatLdapsearchAndOpensslRead) {
  KitTempDir t;
  // The order is the program's own: CA certificates, CRLs, then the authority look-up, which
  // returns the authority lists followed by the CRLs. That is why the CRL attribute is read twice,
  // under two labels.
  const std::string expected =
      LdapsearchValues(t, *slapd_, "ca", "cACertificate;binary", "x509") +
      LdapsearchValues(t, *slapd_, "crl", "certificateRevocationList;binary", "crl") +
      LdapsearchValues(t, *slapd_, "arl", "authorityRevocationList;binary", "crl") +
      LdapsearchValues(t, *slapd_, "arl", "certificateRevocationList;binary", "crl");
  // Two CA certificates, one CRL and two lists from the authority look-up make 5 lines. The check
  // catches an ldapsearch that gave nothing before the comparison rests on its output.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 5) << expected;
  int status = -1;
  const std::string out =
      kitRun(std::string(ZOR_DIR_E2E) + " 127.0.0.1 " + std::to_string(slapd_->port()) + " CN=CA1,O=test", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, expected);
  // The program asks for every error, so an unknown name ends in a message and exit code 3 instead
  // of empty output with exit code 0.
  EXPECT_EQ(kitRun(std::string(ZOR_DIR_E2E) + " 127.0.0.1 " + std::to_string(slapd_->port()) + " CN=Nobody,O=test",
                   &status)
                .rfind("error 576004 Error searching LDAP server. ldap_search_st() rc=32. ", 0),
            0u);
  EXPECT_EQ(status, 3);
}

// The user's program over ldaps://, trust from NTX_KEYRING_FILE and NTX_KEYRING_STASH: the
// same look-ups and verdicts as over ldap://.  Until the SSL library's protocol engine is
// there its handshake answers 412 and the program ends with the bind's 116.
TEST_F(DirPlugin, AUsersProgramOverLdapsGivesTheSameOrFailsWith116) {
  const std::string port = std::to_string(slapd_->tlsPort());
  // The shell enters the suite's folder so that the key database, the stash and the certificates
  // can be given by bare name. The old trace is removed first, because the text searched for below
  // must come from this run.
  const std::string env = "cd '" + dir_->path() + "' && rm -f e2e.trace && NTX_KEYRING_FILE=trust.kdb "
                          "NTX_KEYRING_STASH=trust.sth LDAP_DEBUG=65535 LDAP_DEBUG_FILE=e2e.trace "
                          "LDAP_DEBUG_TIME=FALSE " + std::string(ZOR_DIR_E2E);
  int plainStatus = -1, status = -1;
  const std::string plain =
      kitRun(std::string(ZOR_DIR_E2E) + " 127.0.0.1 " + std::to_string(slapd_->port()) + " CN=CA1,O=test",
             &plainStatus);
  ASSERT_EQ(plainStatus, 0) << plain;
  const std::string out = kitRun(env + " ldaps://127.0.0.1:" + port + " " + port + " CN=CA1,O=test", &status);
  // The library's trace, not the exit code, decides which outcome is expected, so a failure for
  // some other reason falls into the second branch and is reported there.
  const bool engineNotThere = file("e2e.trace").find("ntx_secure_soc_init for 127.0.0.1: 412") != std::string::npos;
  if (engineNotThere) {
    EXPECT_EQ(status, 3) << out;
    EXPECT_EQ(out.rfind("error 576002 ", 0), 0u) << out;
    EXPECT_NE(out.find("rc=116"), std::string::npos) << out;
  } else {
    EXPECT_EQ(status, 0) << out << file("e2e.trace");
    EXPECT_EQ(out, plain);
    const std::string verdicts =
        kitRun(env + " validate ldaps://127.0.0.1:" + port + " " + port + " ca.der good.der revoked.der", &status);
    EXPECT_EQ(status, 0) << verdicts;
    // One line for each certificate in argument order, under the name as given. Both validators
    // must agree: 0 for the good leaf and 575032 for the one that is on the directory's CRL.
    EXPECT_EQ(verdicts, "good.der native 0 pkix 0\nrevoked.der native 575032 pkix 575032\n");
  }
}

// Validation as an application runs it: the directory is the CRL source, and the verdicts
// are openssl's on the same CRL.
TEST_F(DirPlugin, TheDirectoryIsTheValidatorsCrlSource) {
  int status = -1;
  // First openssl judges both leaves against crl.pem, the list whose DER the directory holds; its
  // error 23 means "certificate revoked". This shows that the test data is right before the kit's
  // verdicts are compared.
  for (const char* leaf : {"good", "revoked"}) {
    const std::string verdict = kitRun("cd '" + dir_->path() + "' && openssl verify -crl_check -CAfile ca.pem "
                                       "-CRLfile crl.pem " + leaf + ".pem 2>&1", &status);
    const bool revoked = std::string(leaf) == "revoked";
    EXPECT_EQ(verdict.find(revoked ? "error 23" : ": OK") != std::string::npos, true) << verdict;
  }
  const std::string out = kitRun("cd '" + dir_->path() + "' && " + std::string(ZOR_DIR_E2E) + " validate 127.0.0.1 " +
                                     std::to_string(slapd_->port()) + " ca.der good.der revoked.der",
                                 &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "good.der native 0 pkix 0\nrevoked.der native 575032 pkix 575032\n");
}

// A value longer than 65,535 bytes keeps its length, whichever library read it.
TEST_F(DirPlugin, LongValuesKeepTheirLength) {
  if (access(kDebianLibldap, R_OK) != 0) GTEST_FAIL() << kDebianLibldap << " is missing (libldap-dev)";
  // The empty driver selects the kit's library and the path Debian's; both have to pass the same
  // value through whole.
  for (const char* driver : {"", kDebianLibldap}) {
    LDAPClient c(NTXConstString("127.0.0.1"), NTXConstString(driver), nullptr, slapd_->port(), 3);
    ASSERT_EQ(c.login(static_cast<const char*>(nullptr), nullptr), 0) << driver;
    // A list of attribute names is an array of writable strings ended by a null pointer, so the
    // name is a char array and not a literal.
    char photo[] = "jpegPhoto";
    char* attrs[] = {photo, nullptr};
    // Scope 0 reads the named entry alone, and search() returns the number of entries found. The
    // results object below is built from the client, so the search has to come first.
    ASSERT_EQ(c.search("cn=Big,o=test", 0, "(objectClass=*)", attrs, 0), 1) << driver;
    LDAPSearchResults r(c);
    LDAPAttributeMap* entry = r.next();
    ASSERT_NE(entry, nullptr);
    auto value = entry->find(photo);
    ASSERT_NE(value, entry->end()) << driver;
    EXPECT_EQ(kitBytesOf(*value->second), file("big.bin")) << driver;
  }
}

// The kit's own library under the plain names is no driver: its first call is missing.
TEST_F(DirPlugin, ADriverWithoutTheCallsIsRefused) {
  // Both failures happen while connectDIR makes the manager, so no server is contacted. The first
  // file opens but lacks a needed function, the second cannot be opened at all.
  const std::string kitLib = std::string(ZOR_KIT_LIB_DIR) + "/libntx8ldap_64.so";
  KitTraceCapture trace;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { delete NTXDIRManager::connectDIR(info("", "", NTXDIRConnectInfo::LDAP_ERRORS_ALL, 0,
                                                                    kitLib.c_str())); },
                       &message),
            576001);
  // The exception has no text of its own; what went wrong stands only in the trace records counted
  // below.
  EXPECT_EQ(message, "");
  EXPECT_EQ(kitErrorOf([&] { delete NTXDIRManager::connectDIR(info("", "", NTXDIRConnectInfo::LDAP_ERRORS_ALL, 0,
                                                                    "/nonexistent/libldap.so")); }),
            576001);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE,
                                   "ldap_init symbol not defined in library"), 1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE,
                                   "Failed to open LDAP shared library client"), 1);
}

// A driver without a required call is refused after its text; one without the optional
// calls binds, warns of the two it lacks and refuses URL searches before sending anything.
TEST_F(DirPlugin, DriversLackingCalls) {
  KitTraceCapture trace;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { LDAPClient c(NTXConstString("h"), NTXConstString(ZOR_DIRSTUB_NOCOUNT), nullptr, 1, 3); },
                       &message),
            576001);
  LDAPClient minimal(NTXConstString("h"), NTXConstString(ZOR_DIRSTUB_MINIMAL), nullptr, 1, 3);
  EXPECT_TRUE(minimal.customDriver);
  EXPECT_EQ(kitErrorOf([&] { minimal.searchByURI("ldap://h/o=test", 0); }, &message), 576004);
  EXPECT_EQ(message, "searchByURI not supported by this client");
  // The pointer is the address of a string and no BerElement at all, so any use of it would go
  // wrong; the call is harmless only because the driver gave no function to pass it to.
  minimal.berFree(reinterpret_cast<BerElement*>(&message));  // nothing to call: nothing happens
  const std::vector<TraceRecord> records = trace.stop();
  // The texts must match the plug-in's to the letter, down to the double blank in the first. The
  // zero for "ldap_url" shows that a missing URL search is not warned about and is noticed only
  // when it is called.
  const struct {
    const char* text;
    int count;
  } rows[] = {
      {"ldap_count_entries  symbol not defined in library", 1},
      {"Warning: ldap_get_errno not defined in library - Window implementation?", 1},
      {"Warning: ldap_ber_free not defined in library - Window implementation?", 1},
      {"ldap_url", 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE, r.text), r.count) << r.text;
}

// A server named by an ldaps:// URL runs TLS or nothing: without a key database (neither
// NTX_KEYRING_FILE nor the session's option) no connection is made at all, and no byte
// of the bind, password included, goes out in the clear.
TEST_F(DirPlugin, AnLdapsServerIsRefusedNotSpokenToInTheClear) {
  // A plain socket plays the server and never accepts. The kernel completes incoming connections
  // for a listening socket by itself, so an attempt would still make it readable for poll().
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port field is zero, so the kernel picks a free port; getsockname then tells which one.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int port = ntohs(a.sin_port);
  const std::string server = "ldaps://127.0.0.1:" + std::to_string(port);
  NTXDIRConnectInfo::LDAP secure(NTXConstString(server.c_str()), port, NTXConstString(ldaptest::kRootDn),
                                 kitCursor(ldaptest::kRootPw), NTXConstString(""), nullptr, NTXDIRConnectInfo::LDAP_V3,
                                 NTXDIRConnectInfo::LDAP_ERRORS_ALL);
  std::unique_ptr<NTXDIRManager> m(NTXDIRManager::connectDIR(secure));
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { m->validateConnection(); }, &message), 576002);
  EXPECT_NE(message.find("rc=119"), std::string::npos) << message;
  pollfd p{listener, POLLIN, 0};
  // Waits up to 200 milliseconds; 0 means that time ran out with no connection waiting.
  EXPECT_EQ(poll(&p, 1, 200), 0) << "a connection reached the listener";
  close(listener);
}

// The client and its results over the kit's library, below the manager.
TEST_F(DirPlugin, TheClientsSessionsSearchesAndResults) {
  std::string message;
  LDAPClient c(NTXConstString("127.0.0.1"), NTXConstString(""), nullptr, slapd_->port(), 3);
  EXPECT_FALSE(c.customDriver);
  EXPECT_STREQ(c.errorMessage(0), c.ldapFunctions.ldap_err2string(0)) << "rc of a new client is 0";
  EXPECT_EQ(kitErrorOf([&] { c.search("o=test", 2, "(cn=*)", nullptr, 0); }, &message), 576002);
  EXPECT_EQ(message, "LDAP server 127.0.0.1 did not bind");
  EXPECT_EQ(c.login(static_cast<const char*>(nullptr), nullptr), 0);
  ASSERT_NE(c.ld, nullptr);
  EXPECT_EQ(c.search("ou=people,o=test", 1, "(sn=Jensen)", nullptr, 0), 1);
  EXPECT_EQ(c.search("ou=people,o=test", 1, "(description=bulk)", nullptr, 0), 25);
  // Counts the entries of the latest search: 25, not the 1 of the search before it and not the
  // sum.
  EXPECT_EQ(c.countEntries(), 25) << "the second result";
  {
    char attr[] = "cn";
    char* attrs[] = {attr, nullptr};
    c.search("ou=people,o=test", 1, "(|(sn=Jensen)(sn=Smith))", nullptr, 0);
    LDAPSearchResults r(c);
    // The entries belong to the results object. After a rewind the same pointer comes back, so the
    // maps are kept and not built anew; nothing may hold on to one after erase().
    LDAPAttributeMap* first = r.next();
    LDAPAttributeMap* second = r.next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(r.next(), nullptr);
    // The entry's name is stored in the map like an attribute, under the key "DN".
    auto dn = first->find(const_cast<char*>("DN"));
    ASSERT_NE(dn, first->end());
    EXPECT_EQ(kitBytesOf(*dn->second).back(), '\0');
    // Carol's description holds zero bytes: kept exactly, no NUL added.
    auto desc = second->find(const_cast<char*>("description"));
    ASSERT_NE(desc, second->end());
    // The length 10 is given because the text starts with a zero byte, at which the plain
    // constructor would stop with an empty string.
    EXPECT_EQ(kitBytesOf(*desc->second), std::string("\0bin\0value", 10));
    // Asked for in upper case although the schema spells it "sn": the map's keys are compared
    // without regard to case.
    auto sn = second->find(const_cast<char*>("SN"));
    ASSERT_NE(sn, second->end());
    // A text value gets a NUL after it, so 5 letters become 6 bytes, and code that reads it must
    // not count the last byte as content.
    EXPECT_EQ(kitBytesOf(*sn->second), std::string("Smith\0", 6));
    r.rewind();
    EXPECT_EQ(r.next(), first);
    // The second erase shows that emptying an already empty object does no harm.
    r.erase();
    r.erase();
    EXPECT_EQ(r.next(), nullptr);
    c.search("ou=people,o=test", 1, "(sn=Nobody)", attrs, 0);
    // The exception thrown here carries the code 0, the same number that stands for no exception
    // at all. Only the message proves that the constructor threw, so callers cannot go by the
    // code.
    EXPECT_EQ(kitErrorOf([&] { LDAPSearchResults none(c); }, &message), 0);
    EXPECT_EQ(message, "LDAPSearchResults: zero entries found.");
  }
  // A base that does not exist is an error, rc 32, and throws; a filter that matches nothing, as
  // with sn=Nobody above, is a search that finds zero entries.
  EXPECT_EQ(kitErrorOf([&] { c.search("cn=nobody,o=test", 0, "(cn=*)", nullptr, 0); }, &message), 576004);
  EXPECT_EQ(message.rfind("Error searching LDAP server. ldap_search_st() rc=32. ", 0), 0u) << message;
  EXPECT_EQ(c.getErrno(), 32);
  // Forgetting the session calls nothing of the library: the handle stays the caller's.
  LDAP* kept = c.ld;
  c.logout(false);
  EXPECT_EQ(c.ld, nullptr);
  // Puts the forgotten handle back so that the next logout really unbinds it; otherwise the
  // connection would stay open.
  c.ld = kept;
  c.logout(true);
  EXPECT_EQ(c.rc, 0) << "the unbind's result";
  // A host from the domain components when the URL names none; the session is unbound.
  LDAPClient u(NTXConstString("URI"), NTXConstString(""), nullptr, slapd_->port(), 3);
  EXPECT_EQ(u.login(static_cast<const char*>(nullptr), nullptr), 0);
  // The dc parts are joined with dots, so dc=example,dc=com becomes example.com, placed where the
  // URL has no host. The DN and the part after the question mark stay as they are.
  EXPECT_EQ(std::string(u.convertDCtoHost("ldap:///cn=CA1,dc=example,dc=com?x").c_str()),
            "ldap://example.com/cn=CA1,dc=example,dc=com?x");
  EXPECT_EQ(u.searchByURI((slapd_->url() + "/ou=people,o=test?cn?one?(sn=Jones)").c_str(), 0), 1);
  // The URL search reports the search's own result code in the result, not as its own.
  EXPECT_EQ(u.searchByURI((slapd_->url() + "/cn=nobody,o=test??base").c_str(), 0), 0);
  // With no server at the port the URL search itself fails and throws, unlike the unknown name
  // above, which only counts zero entries.
  EXPECT_EQ(kitErrorOf([&] { u.searchByURI(("ldap://127.0.0.1:" + std::to_string(ldaptest::FreePort()) + "/o=test").c_str(), 0); },
                       &message),
            576004);
  EXPECT_EQ(message.rfind("Error searching LDAP server by URI. ldap_url_search_st() rc=", 0), 0u) << message;
  u.logout(true);
  EXPECT_EQ(u.rc, 0);
}

// An initialisation agent hands in the sessions when a driver library is named.
class DriverAgent : public NTXLDAPInitCallBackAgent {
 public:
  DriverAgent(int port, bool fail) : d_port(port), d_fail(fail) {}
  // Returns 0 only when it has a session to hand in. The failing form returns before opening
  // anything, so getHandle() stays null.
  int run() override {
    ++d_runs;
    if (d_fail) return 5;
    // RTLD_NOLOAD gives a handle only to a library that is already loaded, so the session comes
    // from the same copy whose functions the client then calls on it.
    void* lib = dlopen(kDebianLibldap, RTLD_NOW | RTLD_NOLOAD);
    auto init = reinterpret_cast<ldap* (*)(const char*, int)>(dlsym(lib, "ldap_init"));
    d_handle = init ? init("127.0.0.1", d_port) : nullptr;
    // Gives back just the reference taken above. The library stays loaded through the other
    // holders, which the session needs, since its code and state live there.
    if (lib) dlclose(lib);
    return d_handle ? 0 : 1;
  }
  ldap* getHandle() override { return d_handle; }
  int getReason(int* out) override {
    if (out) *out = 77;
    return 77;
  }
  int d_runs = 0;

 private:
  int d_port;
  bool d_fail;
  ldap* d_handle = nullptr;
};

TEST_F(DirPlugin, AnInitialisationAgentOpensTheSessions) {
  if (access(kDebianLibldap, R_OK) != 0) GTEST_FAIL() << kDebianLibldap << " is missing (libldap-dev)";
  // Declared before the manager and so destroyed after it: the manager gets only a pointer and may
  // use the agent as long as it lives.
  DriverAgent agent(slapd_->port(), false);
  // Port 1 is wrong on purpose, while the agent knows the real one, so the look-up can succeed
  // only over the agent's session.
  std::unique_ptr<NTXDIRManager> m(NTXDIRManager::connectDIR(
      info(ldaptest::kRootDn, ldaptest::kRootPw, NTXDIRConnectInfo::LDAP_ERRORS_ALL, 1, kDebianLibldap, &agent)));
  EXPECT_EQ(Ders(m->getCRLs(*name("CN=CA1,O=test"))).size(), 1u);
  EXPECT_EQ(agent.d_runs, 1);
  DriverAgent failing(slapd_->port(), true);
  std::unique_ptr<NTXDIRManager> f(NTXDIRManager::connectDIR(
      info("", "", NTXDIRConnectInfo::LDAP_ERRORS_ALL, 1, kDebianLibldap, &failing)));
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { f->validateConnection(); }, &message), 576002);
  // The agent's run returned 5, yet the text says 1: the number is the plug-in's own and not the
  // agent's result. The reason code 77 does come from the agent, and the address is the manager's,
  // with port 1.
  EXPECT_EQ(message, "Cannot operate agent (callback) connection to LDAP server:  127.0.0.1:1.  initAgent () "
                     "returned 1 and reason code 77");
  // Without a driver path the agent is dropped and the kit's library opens the session.
  DriverAgent unused(slapd_->port(), true);
  // Started before connectDIR, so that the record about the dropped agent is captured whenever the
  // plug-in writes it.
  KitTraceCapture trace;
  std::unique_ptr<NTXDIRManager> k(NTXDIRManager::connectDIR(
      info("", "", NTXDIRConnectInfo::LDAP_ERRORS_ALL, 0, "", &unused)));
  // This agent would fail if it were run, so a good connection already shows that it was left out;
  // the count of runs confirms it.
  EXPECT_TRUE(k->validateConnection());
  EXPECT_EQ(unused.d_runs, 0);
  EXPECT_EQ(trace.count(NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE,
                        "InitAgent set but no driverPath specified ... initAgent is disabled"),
            1);
}

}  // namespace
