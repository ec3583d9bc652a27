// Chain validators over the trusted certificates of a real key database, certificate
// lists, certs-only PKCS#7 read by openssl, and the LDAP directory (the kit's directory
// plug-in against a slapd of the test's own) as the source of revocation lists.
#include <dlfcn.h>

#include <memory>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnspkac.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/keymgmt/ldapdatasrc.h"
#include "kit/keymgmt/ntxkmp7.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "kit/keymgmt/qemval.h"
#include "km_test.h"
#include "slapd_util.h"

namespace {

// A root under o=test (so the directory holds it by its name), an intermediate, a good
// and a revoked leaf under the intermediate, the intermediate's CRL; an unrelated root.
struct ChainPki {
  // Holds the keys and PEM files besides the DER strings below; tests run further openssl commands
  // in it.
  KitTempDir d;
  std::string root, inter, good, revoked, crl, other;
};
// Built once, on the first call, and shared by the tests of this process, because generating the
// RSA keys is slow. The object is never deleted, so the reference stays valid until the process
// ends. Tests may add files to its directory but must not change those made here.
const ChainPki& chainPki() {
  static ChainPki* p = [] {
    auto* m = new ChainPki;
    // The order of the commands counts. The intermediate gets its CA extensions from ca.ext, since
    // openssl x509 -req is given them there and not in the request. The revocation must come
    // before -gencrl, or the list would not name the revoked leaf.
    kitSh(m->d,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout r.key -subj '/O=test/CN=Root' -days 300 "
          "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -out r.pem "
          "&& openssl req -new -newkey rsa:2048 -nodes -keyout i.key -subj '/O=test/CN=Inter' -out i.csr "
          "&& printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n' > ca.ext "
          "&& openssl x509 -req -in i.csr -CA r.pem -CAkey r.key -set_serial 2 -days 200 -extfile ca.ext -out i.pem "
          "&& for l in good revoked; do openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
          "-keyout $l.key -subj \"/O=test/CN=$l\" -out $l.csr && openssl x509 -req -in $l.csr -CA i.pem -CAkey i.key "
          "-CAcreateserial -days 30 -out $l.pem && openssl x509 -in $l.pem -outform DER -out $l.der; done "
          "&& mkdir db && : > db/index.txt && echo 01 > db/crlnumber "
          "&& printf '[ca]\\ndefault_ca=c\\n[c]\\ndatabase=db/index.txt\\ncrlnumber=db/crlnumber\\ncertificate=i.pem\\n"
          "private_key=i.key\\ndefault_md=sha256\\ndefault_crl_days=30\\n' > ca.cnf "
          "&& openssl ca -config ca.cnf -revoke revoked.pem && openssl ca -config ca.cnf -gencrl -out crl.pem "
          "&& openssl crl -in crl.pem -outform DER -out crl.der && openssl x509 -in r.pem -outform DER -out r.der "
          "&& openssl x509 -in i.pem -outform DER -out i.der "
          "&& openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout o.key "
          "-subj '/CN=Other' -days 30 -outform DER -out o.der");
    m->root = kitFile(m->d, "r.der");
    m->inter = kitFile(m->d, "i.der");
    m->good = kitFile(m->d, "good.der");
    m->revoked = kitFile(m->d, "revoked.der");
    m->crl = kitFile(m->d, "crl.der");
    m->other = kitFile(m->d, "o.der");
    return m;
  }();
  return *p;
}

const unsigned char* chainBytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Keeps the order given, which the tests rely on. No item is released here: callers free the list
// alone. Without any input the result is null, the form of an empty list.
NTXKM_CertItemList* listOf(const std::vector<std::string>& ders) {
  NTXKM_CertItemList* list = nullptr;
  for (const std::string& der : ders) {
    NTXKM_CertItem* item = nullptr;
    EXPECT_EQ(NTXKM_ExtractCertItem(chainBytes(der), static_cast<int>(der.size()), &item), NTXKM_OK);
    EXPECT_EQ(NTXKM_AppendCertItem(&list, item), NTXKM_OK);
  }
  return list;
}

class KmChain : public ::testing::Test {
 protected:
  // The root stored here is the one trust anchor that the validators of these tests count. The
  // intermediate is not stored, so each chain has to bring it along.
  void SetUp() override {
    kmInit();
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("a.kdb").c_str(), "Chain-Passw0rd-x", 0, 1, false, false, &h), 0);
    const ChainPki& p = chainPki();
    ASSERT_EQ(NTXKM_StoreCACert(h, chainBytes(p.root), static_cast<int>(p.root.size()), "root"), NTXKM_OK);
  }
  void TearDown() override { NTXKM_CloseKeyDb(h); }
  // The list is released whatever the verdict. The code is returned unasserted, because many
  // callers expect a refusal.
  int validate(QEMVALManager* v, const std::vector<std::string>& ders, unsigned char* valid) {
    NTXKM_CertItemList* list = listOf(ders);
    const int rc = NTXKM_ValidateCertChainList(v, list, valid);
    NTXKM_FreeCertItemList(list);
    return rc;
  }
  KitTempDir d;
  int h = 0;
};

TEST_F(KmChain, ValidatorsAndTheirMethods) {
  const ChainPki& p = chainPki();
  // A pointer that is neither null nor usable, set so that the null check after the three refused
  // calls proves that creation clears its output on failure. It must not be followed.
  QEMVALManager* v = reinterpret_cast<QEMVALManager*>(&h);
  EXPECT_EQ(NTXKM_CreateCertChainValidator(h, 0, &v), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(NTXKM_CreateCertChainValidator(h, 4, &v), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(NTXKM_CreateCertChainValidator(0, 3, &v), NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(v, nullptr);
  // The flags are two bits that each add one validator, so 3 gives both. Values outside 1 to 3
  // were refused above: 0 selects nothing and 4 has neither bit.
  const struct {
    int flags;
    unsigned long validators;
  } rows[] = {{1, 1}, {2, 1}, {3, 2}};
  for (const auto& r : rows) {
    ASSERT_EQ(NTXKM_CreateCertChainValidator(h, r.flags, &v), NTXKM_OK) << r.flags;
    EXPECT_EQ(v->manager().list->set.size(), r.validators) << r.flags;
    EXPECT_EQ(v->anchorCount(), 1u);
    // 9 is neither verdict, so the checks below show that the call really wrote 1 or 0.
    unsigned char valid = 9;
    // The list root, intermediate, leaf: the leaf validated with the two offered.
    EXPECT_EQ(validate(v, {p.root, p.inter, p.good}, &valid), NTXKM_OK) << r.flags;
    EXPECT_EQ(valid, 1);
    // The leaf alone lacks its intermediate; another root is no anchor here.
    EXPECT_NE(validate(v, {p.good}, &valid), NTXKM_OK);
    EXPECT_EQ(valid, 0);
    EXPECT_NE(validate(v, {p.other}, &valid), NTXKM_OK);
    NTXKM_FreeCertChainValidator(&v);
    EXPECT_EQ(v, nullptr);
  }
  // Releasing must accept both empty forms: v, already null after the loop, and a null address.
  NTXKM_FreeCertChainValidator(&v);
  NTXKM_FreeCertChainValidator(nullptr);
  // An empty database still gives a validator, without anchors.
  KitTempDir o;
  int h2 = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(o.file("b.kdb").c_str(), "Chain-Passw0rd-x", 0, 1, false, false, &h2), 0);
  ASSERT_EQ(NTXKM_CreateCertChainValidator(h2, 3, &v), NTXKM_OK);
  // The counts cannot be negative, so a sum of 0 means that both are 0.
  EXPECT_EQ(v->anchorCount() + v->otherCount(), 0u);
  NTXKM_CloseKeyDb(h2);
  // The validator does not follow the database once made.
  unsigned char valid = 0;
  // The root is in the offered list, yet the chain fails: an offered certificate does not become
  // an anchor by being sent along. The database is already closed here, so the validator has to
  // work from what it took in when it was made.
  EXPECT_NE(validate(v, {p.root, p.inter, p.good}, &valid), NTXKM_OK);
  NTXKM_FreeCertChainValidator(&v);
}

TEST(KmCertList, ItemsListsAndPkcs7) {
  kmInit();
  const ChainPki& p = chainPki();
  // The item's own address serves as a marker. Unlike the creation of a validator, a failing
  // extraction must leave the caller's pointer as it was.
  NTXKM_CertItem* item = reinterpret_cast<NTXKM_CertItem*>(&item);
  NTXKM_CertItem* const before = item;
  EXPECT_NE(NTXKM_ExtractCertItem(chainBytes(std::string("junk")), 4, &item), NTXKM_OK);
  EXPECT_EQ(item, before);
  EXPECT_EQ(NTXKM_ExtractCertItem(chainBytes(p.root), 0, &item), NTXKM_ERR_PARAMETER);
  NTXKM_CertItemList* list = listOf({p.root, p.inter, p.good});
  int n = 0;
  for (NTXKM_CertItemList* l = list; l; l = l->next) ++n;
  EXPECT_EQ(n, 3);
  unsigned char* data = nullptr;
  int length = 0;
  ASSERT_EQ(NTXKM_BuildPKCS7Data(list, &data, &length), NTXKM_OK);
  KitTempDir t;
  kitWriteFile(t.file("list.p7"), std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(length)));
  NTXKM_Free(data);
  // openssl reads it, the certificates in list order, no signer.
  const std::string out = kitSh(t, "openssl pkcs7 -inform DER -in list.p7 -print_certs -noout");
  // openssl prints issuers as well as subjects, so Root and Inter occur more than once. The first
  // occurrences still show the list order, because in this list each issuer stands before the
  // certificate it signed.
  const auto r = out.find("CN = Root"), i = out.find("CN = Inter"), g = out.find("CN = good");
  EXPECT_TRUE(r != std::string::npos && i != std::string::npos && g != std::string::npos && r < i && i < g) << out;
  const std::string printed = kitSh(t, "openssl pkcs7 -inform DER -in list.p7 -print -noout");
  EXPECT_NE(printed.find("signer_info:\n      <EMPTY>"), std::string::npos) << printed;
  // The library reads its own output back as a chain, root first.
  NTXKM_CertItemList* back = nullptr;
  const std::string bytes = kitFile(t, "list.p7");
  EXPECT_EQ(NTXKM_ExtractCertListFromPKCS7Data(chainBytes(bytes), static_cast<int>(bytes.size()), &back), NTXKM_OK);
  NTXKM_FreeCertItemList(back);
  NTXKM_FreeCertItemList(list);
  EXPECT_EQ(NTXKM_BuildPKCS7Data(nullptr, &data, &length), NTXKM_ERR_NULL_PARAMETER);
}

// The message is signed data of version 1 carrying the certificates in list order and
// nothing else: empty digest-algorithm and signer sets, no CRL, inside a content
// information of the signed-data type.
TEST(KmCertList, Pkcs7CarriesOnlyTheCertificates) {
  kmInit();
  const ChainPki& p = chainPki();
  // Neither root first nor leaf first, so a builder that sorted the certificates into a chain
  // would fail the comparison at the end.
  const std::vector<std::string> ders{p.good, p.root, p.inter};
  NTXKM_CertItemList* list = listOf(ders);
  unsigned char* data = nullptr;
  int length = 0;
  ASSERT_EQ(NTXKM_BuildPKCS7Data(list, &data, &length), NTXKM_OK);
  NTXKM_FreeCertItemList(list);
  const std::string bytes(reinterpret_cast<char*>(data), static_cast<std::size_t>(length));
  NTXKM_Free(data);
  NTXASNSignedDataContentInfo outer;
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(chainBytes(bytes), static_cast<unsigned>(bytes.size())), outer);
  EXPECT_TRUE(outer.contentType.is_equal(NTXASNOID::VALUE_PKCS7SignedDataID, 7));
  EXPECT_EQ(outer.content.inner.selected(), 0);
  NTXASNSignedData inner;
  // Decoded in two steps: the outer structure keeps its content as an untyped value, whose
  // encoding is taken out again and read as signed data.
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(outer.content.inner.any).get(), inner);
  long version = 0;
  ASSERT_EQ(inner.version.get_value(version), 0);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(inner.digestAlgorithms.get_child_count(), 0);
  EXPECT_EQ(inner.signerInfos.get_child_count(), 0);
  EXPECT_FALSE(inner.crls.is_present());
  ASSERT_EQ(inner.certificates.inner.get_child_count(), 3);
  for (unsigned i = 0; i < 3; ++i) {
    // Encoding the element again must give the input byte for byte, since a changed byte would
    // break the certificate's signature.
    const NTXBuffer der = NTXASNUtility::getDEREncoding(*inner.certificates.inner.get_element(i));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(der.get().data()), der.get().length()), ders[i]) << i;
  }
  // The signed data opens with the INTEGER 1 and the empty set, and closes with the
  // empty signer set.
  const NTXBuffer body = NTXASNUtility::getDEREncoding(inner);
  const std::string b(reinterpret_cast<const char*>(body.get().data()), body.get().length());
  // Finds where the content starts. If the top bit of the second byte is set, its low seven bits
  // count the length bytes that follow: 82 means two of them, so the header takes 2 + 2 = 4 bytes.
  // Otherwise that byte is the length itself and the header takes 2.
  const std::size_t head = (static_cast<unsigned char>(b[1]) & 0x80) ? 2 + (b[1] & 0x7f) : 2;
  // The length 5 is given because the literal ends in a zero byte, which a plain C string would
  // lose.
  EXPECT_EQ(b.substr(head, 5), std::string("\x02\x01\x01\x31\x00", 5));
  EXPECT_EQ(b.substr(b.size() - 2), std::string("\x31\x00", 2));
}

// Debian's client library keeps process-wide state it never frees: held open here, the
// directory plug-in's unloads leave it loaded and its state reachable.
void holdClientLibrary() {
  // Being static, the handle is opened by the first call and kept for the rest of the process;
  // later calls do nothing. A dlclose would give up the reference that keeps the library loaded.
  // Tests call this before they touch the directory plug-in.
  static void* held = dlopen("libldap-2.5.so.0", RTLD_NOW | RTLD_GLOBAL);
  (void)held;
}

TEST_F(KmChain, DirectoryAsTheSourceOfRevocationLists) {
  holdClientLibrary();
  const ChainPki& p = chainPki();
  // Nothing listens: a record all the same, and the connection test failed.
  NTXKM_LDAPConnInfo* none = nullptr;
  int failed = 0;
  ASSERT_EQ(NTXKM_CreateLDAPConnInfo("127.0.0.1", ldaptest::FreePort(), "", "", 30, &none, &failed), NTXKM_OK);
  EXPECT_EQ(failed, 1);
  ASSERT_NE(none, nullptr);
  QEMVALManager* v = nullptr;
  ASSERT_EQ(NTXKM_CreateCertChainValidator(h, 3, &v), NTXKM_OK);
  // A record whose connection test failed can still be inserted. The working directory inserted
  // later takes its place, so it does not disturb the validations below.
  EXPECT_EQ(NTXKM_InsertLDAPConnInfo(v, none), NTXKM_OK);
  NTXKM_FreeLDAPConnInfo(&none);
  EXPECT_EQ(none, nullptr);
  // A directory holding the intermediate's CRL.
  const std::string ldif = ldaptest::BaseLdif() +
                           "dn: cn=Inter,o=test\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                           "objectClass: extensibleObject\ncn: Inter\ncACertificate;binary:: " +
                           kitSh(p.d, "base64 -w0 i.der") + "\ncertificateRevocationList;binary:: " +
                           kitSh(p.d, "base64 -w0 crl.der") + "\n\n";
  // The server belongs to this scope and has to outlive the validations, which ask it for the
  // revocation list.
  ldaptest::Slapd slapd(ldif);
  ASSERT_TRUE(slapd.ok());
  NTXKM_LDAPConnInfo* info = nullptr;
  ASSERT_EQ(NTXKM_CreateLDAPConnInfo("127.0.0.1", slapd.port(), ldaptest::kRootDn, ldaptest::kRootPw, 30, &info,
                                     &failed),
            NTXKM_OK);
  EXPECT_EQ(failed, 0);
  // Wrong credentials: their code, no record.
  NTXKM_LDAPConnInfo* refused = nullptr;
  EXPECT_NE(NTXKM_CreateLDAPConnInfo("127.0.0.1", slapd.port(), ldaptest::kRootDn, "wrong", 30, &refused, &failed),
            NTXKM_OK);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(refused, nullptr);
  ASSERT_EQ(NTXKM_InsertLDAPConnInfo(v, info), NTXKM_OK);
  // The record may go; the validator keeps its own source.
  NTXKM_FreeLDAPConnInfo(&info);
  unsigned char valid = 9;
  EXPECT_EQ(validate(v, {p.root, p.inter, p.good}, &valid), NTXKM_OK);
  EXPECT_EQ(valid, 1);
  // The exact code is checked here, because a plain failure could also come from a missing issuer
  // or an unreachable directory.
  EXPECT_EQ(validate(v, {p.root, p.inter, p.revoked}, &valid), NTXKM_ERR_CERT_REVOKED);
  EXPECT_EQ(valid, 0);
  // openssl says the same of the two leaves.
  kitSh(p.d, "cat r.pem i.pem crl.pem > all.pem && openssl verify -crl_check -CAfile all.pem good.pem");
  int status = 0;
  // Here openssl is expected to fail, so the exit status is fetched instead of being taken for an
  // error, and 2>&1 brings its error text into the output that is searched.
  const std::string out =
      kitRun("cd '" + p.d.path() + "' && openssl verify -crl_check -CAfile all.pem revoked.pem 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("certificate revoked"), std::string::npos) << out;
  NTXKM_FreeCertChainValidator(&v);
}

// A directory holding the intermediate's entry with the given CRL file of the material.
std::unique_ptr<ldaptest::Slapd> interDirectory(const ChainPki& p, const std::string& crlFile) {
  // crlFile is a name inside the shared directory, not a path. In LDIF the double colon announces
  // a base64 value, and -w0 keeps it on one line, since a bare line break would end the value. The
  // unique_ptr lets a test run two servers side by side.
  return std::unique_ptr<ldaptest::Slapd>(new ldaptest::Slapd(
      ldaptest::BaseLdif() + "dn: cn=Inter,o=test\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                             "cn: Inter\ncACertificate;binary:: " + kitSh(p.d, "base64 -w0 i.der") +
      "\ncertificateRevocationList;binary:: " + kitSh(p.d, "base64 -w0 " + crlFile) + "\n\n"));
}

TEST_F(KmChain, OfTwoDirectoriesOnlyTheLastInsertedIsAsked) {
  holdClientLibrary();
  const ChainPki& p = chainPki();
  // A later CRL of the intermediate that revokes nothing.
  kitSh(p.d, "rm -rf db2 && mkdir db2 && : > db2/index.txt && echo 10 > db2/crlnumber && sed s#db/#db2/#g ca.cnf > "
             "ca2.cnf && openssl ca -config ca2.cnf -gencrl -out clean.pem && openssl crl -in clean.pem -outform DER "
             "-out clean.der");
  std::unique_ptr<ldaptest::Slapd> revoking = interDirectory(p, "crl.der"), clean = interDirectory(p, "clean.der");
  ASSERT_TRUE(revoking->ok() && clean->ok());
  // Inserts the two directories in argument order, which is what the test is about, and releases
  // each record straight after its insertion. The caller owns the validator returned.
  auto validatorOver = [&](const ldaptest::Slapd& first, const ldaptest::Slapd& second) {
    QEMVALManager* v = nullptr;
    EXPECT_EQ(NTXKM_CreateCertChainValidator(h, 3, &v), NTXKM_OK);
    for (const ldaptest::Slapd* s : {&first, &second}) {
      NTXKM_LDAPConnInfo* info = nullptr;
      int failed = 0;
      EXPECT_EQ(NTXKM_CreateLDAPConnInfo("127.0.0.1", s->port(), ldaptest::kRootDn, ldaptest::kRootPw, 30, &info,
                                         &failed),
                NTXKM_OK);
      EXPECT_EQ(failed, 0);
      EXPECT_EQ(NTXKM_InsertLDAPConnInfo(v, info), NTXKM_OK);
      NTXKM_FreeLDAPConnInfo(&info);
    }
    return v;
  };
  // The servers are held by reference, so the two unique_ptrs must stay alive through the loop.
  // With the clean directory last, even the revoked leaf passes: the list that names it sits in
  // the first directory, which is no longer asked. The reverse order gives the revocation code.
  const struct {
    const char* name;
    const ldaptest::Slapd& first;
    const ldaptest::Slapd& second;
    int revokedLeaf;
  } rows[] = {
      {"clean last", *revoking, *clean, NTXKM_OK},
      {"revoking last", *clean, *revoking, NTXKM_ERR_CERT_REVOKED},
  };
  for (const auto& r : rows) {
    QEMVALManager* v = validatorOver(r.first, r.second);
    unsigned char valid = 9;
    EXPECT_EQ(validate(v, {p.root, p.inter, p.revoked}, &valid), r.revokedLeaf) << r.name;
    EXPECT_EQ(valid, r.revokedLeaf == NTXKM_OK ? 1 : 0) << r.name;
    // The good leaf must pass in both orders, which shows that the refusal in the second row comes
    // from the list's entry and not from the order itself.
    EXPECT_EQ(validate(v, {p.root, p.inter, p.good}, &valid), NTXKM_OK) << r.name;
    NTXKM_FreeCertChainValidator(&v);
  }
}

TEST(KmLdapSource, KindOverTheDirectoryPlugin) {
  kmInit();
  holdClientLibrary();
  // No server is started for this port. The kind and name checks need just the manager object, not
  // a working connection.
  const NTXDIRConnectInfo::LDAP info(NTXConstString("127.0.0.1"), ldaptest::FreePort(), NTXConstString(""),
                                     kitCursor(""), NTXConstString(""), nullptr, NTXDIRConnectInfo::LDAP_V3,
                                     NTXDIRConnectInfo::LDAP_ERRORS_ALL);
  LDAPDataSource s(NTXDIRManager::connectDIR(info));
  EXPECT_TRUE(s.manager().isKindOf("LDAPDIRManager"));
  EXPECT_TRUE(s.isKindOf("LDAPDataSource"));
  EXPECT_TRUE(s.isKindOf("NTXDataSource"));
  // The source answers to its own name and to the base NTXDataSource, but must not pass for the
  // kit's other directory source.
  EXPECT_FALSE(s.isKindOf("NTXDIRDataSource"));
  EXPECT_EQ(std::string(s.getInstanceName().c_str()), "LDAPDataSource");
  // The duplicate is a new object that the caller has to delete, here through the base type.
  std::unique_ptr<NTXDataSource> copy(s.duplicate());
  EXPECT_TRUE(copy->isKindOf("LDAPDataSource"));
}

// Every operation of the source opens its trace scope under the kit's component 0x40.
TEST(KmLdapSource, EveryOperationTracesItsName) {
  kmInit();
  holdClientLibrary();
  KitTempDir d;
  const std::string file = d.file("lds.trc");
  const int port = ldaptest::FreePort();
  // The returned numbers tell which step failed: 1 for starting the trace, 2 for the kind, 3 for
  // the name. The file and port are fixed beforehand, so the trace can be read by the same name
  // afterwards.
  EXPECT_EQ(kmInChild([&] {
              if (NTXKM_StartTrace("tool", file.c_str(), 3, 0) != 0) return 1;
              const NTXDIRConnectInfo::LDAP info(NTXConstString("127.0.0.1"), port, NTXConstString(""), kitCursor(""),
                                                 NTXConstString(""), nullptr, NTXDIRConnectInfo::LDAP_V3,
                                                 NTXDIRConnectInfo::LDAP_ERRORS_ALL);
              {
                // The inner block ends the source's life before the trace is stopped; otherwise
                // the destructor's line, expected below, would be missing from the file.
                LDAPDataSource s(NTXDIRManager::connectDIR(info));
                if (!s.isKindOf("LDAPDataSource")) return 2;
                if (s.getInstanceName().compare("LDAPDataSource") != 0) return 3;
                delete s.duplicate();
              }
              NTXKM_StopTrace();
              return 0;
            }),
            0);
  const std::string trace = kitReadFile(file);
  for (const char* name : {"LDAPDataSource::LDAPDataSource()", "LDAPDataSource::isKindOf()",
                           "LDAPDataSource::getInstanceName()", "LDAPDataSource::duplicate()",
                           "LDAPDataSource::~LDAPDataSource()"})
    EXPECT_NE(trace.find(name), std::string::npos) << name;
}

TEST(KmLdapSource, KindAndNullManager) {
  kmInit();
  try {
    // The constructor itself must throw, so the next line is reached only if it did not. An
    // exception of another type is not caught here, and googletest reports it as a failure.
    LDAPDataSource s(nullptr);
    ADD_FAILURE() << "a source without a manager was made";
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), 571002);
  }
}

}  // namespace
