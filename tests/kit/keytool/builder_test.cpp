// The certificate and CRL builder: a certificate with every kind of extension and a CRL,
// read by openssl, verified, and re-encoded by openssl to the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/testutils/ntxasnbuilder.h"
#include "kt_util.h"

namespace {

// Builds a certificate and a CRL through the builder, lets openssl read and verify them, and then
// checks what the builder refuses. The suite initialises the library once and shares one algorithm
// factory, which makes the keys and serves the signing. Built objects are turned into DER, written
// to a temporary directory and compared with openssl's text and its own encoding. The CRL comes
// after the certificate because it is signed with the same key and verified against that
// certificate.
class Builder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(NTXKM_Init(), 0); }
  // One software provider for the suite.
  static const NTXKRYAlgorithmFactory* factory() {
    static NTXKRYCompositeAlgorithmFactory f;
    // The initialiser of this static runs once, so later calls return the same factory without
    // attaching a second provider.
    static const bool attached = [] {
      f.attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
      return true;
    }();
    (void)attached;
    return &f;
  }
  // The length is passed on because DER may contain zero bytes.
  static std::string der(const NTXASNObject& o) {
    NTXBuffer b = NTXASNUtility::getDEREncoding(o);
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
  }
};

// The choice is the kit's own number, not the tag of the X.509 standard: 5 gives a URI here, whose
// standard tag is 6.
NTXASNGenName name(int choice, const std::string& text) {
  NTXASNGenName n;
  n.choice = choice;
  // The terminating zero is stored as well, so "built.example" takes 14 bytes. The address and the
  // registered ID below are raw bytes without one.
  n.value.assign(text.size() + 1, text.c_str());
  return n;
}

TEST_F(Builder, CertificateWithEveryExtensionKindAndACrl) {
  NTXKRYKeyPair pair = NTXKRYUtility::generateKeyPair_RSA(2048, factory());
  NTXASNx500Name subject;
  // The length 17 leaves out the terminating zero. The text lists the most specific part first,
  // while the encoding starts at the other end, so openssl prints O before CN.
  NTXASNUtility::setRFC2253Name(subject, NTXASNCBuffer(reinterpret_cast<const unsigned char*>("CN=Built CA,O=Zor"), 17),
                                NTXASNStrRepType(0), false);
  NTXASNValidity validity;
  ASSERT_EQ(validity.notBefore.set_now(), 0);
  ASSERT_EQ(validity.notAfter.set_now(), 0);
  // Both times start at now; 86400 * 30 seconds make the certificate valid for 30 days.
  ASSERT_EQ(validity.notAfter.add_seconds(86400 * 30), 0);
  NTXASNInteger serial;
  ASSERT_EQ(serial.set_value(4660L), 0);
  NTXASNGenNameList san;
  san.names = {name(2, "built.example"), name(1, "ca@example.com"), name(5, "http://example.com/ca")};
  NTXASNGenName ip;
  ip.choice = 6;
  const unsigned char addr[4] = {192, 0, 2, 7};
  ip.value.assign(4, addr);
  san.names.push_back(ip);
  NTXASNGenName rid;
  rid.choice = 7;
  const unsigned arcs[] = {1, 3, 6, 1, 4, 1};
  // The value holds the arcs as an array of unsigned, not as an encoded OID, so its size is six
  // times sizeof(unsigned). openssl names 1.3.6.1.4.1 "Enterprises".
  rid.value.assign(sizeof arcs, reinterpret_cast<const unsigned char*>(arcs));
  san.names.push_back(rid);
  NTXASNGenNameList ian;
  ian.names = {name(3, "CN=Issuer Alt,O=Zor")};
  NTXASNBasicConstraintsAttr bc;
  bc.critical = true;
  bc.isCA = true;
  bc.hasPathLen = true;
  bc.pathLen = 1;
  NTXASNKeyUsageList ku;
  ku.critical = true;
  // The bits follow the numbering of the X.509 KeyUsage: 5 is certificate signing and 6 is CRL
  // signing, together 0x60.
  ku.usage = (1u << 5) | (1u << 6);
  NTXASNXtnList more;
  NTXASNx509Extensions skid;
  // This list only shows that one extension is added. The certificate gets the fixed identifier 01
  // 02 03 from the other list instead, which makes its text predictable.
  NTXASNBuilder::addSubjectKeyID(skid, subject, factory(), false);
  EXPECT_EQ(skid.get_child_count(), 1);
  {
    NTXASNOctetString id;
    const unsigned char k[3] = {1, 2, 3};
    id.set_value(k, 3);
    // The 4 counts the arcs of the OID, as do the 9 for serverAuth and the 7 for the signature
    // algorithm below.
    more.addExtension(NTXASNOID::VALUE_SubjectKeyIdentifier, 4, id, false);
    NTXASNSequenceOf<NTXASNObjectID> eku;
    eku.add_child()->set_value(NTXASNOID::VALUE_ExtendedKeyUsage_serverAuth, 9);
    more.addExtension(NTXASNOID::VALUE_ExtendedKeyUsage, 4, eku, false);
  }
  NTXASNObjectID alg;
  alg.set_value(NTXASNOID::VALUE_SHA256WithRSASignature, 7);
  NTXASNx509Certificate cert;
  // The private and public keys come from one pair and only one name is given, so the result is
  // self-signed with the subject as its issuer.
  NTXASNBuilder::buildCertificate(cert, pair.getPrivateKey(), pair.getPublicKey(), subject, validity, serial, factory(),
                                  NTXASN_X509_V3, nullptr, nullptr, nullptr, &alg, nullptr, &san, &ian, &bc, &ku,
                                  &more);
  KitTempDir d;
  kitWriteFile(d.file("c.der"), der(cert));
  int st = 0;
  std::string text = ktSh(d, "openssl x509 -inform DER -in c.der -noout -text", &st);
  ASSERT_EQ(st, 0) << text;
  for (const char* part : {"Serial Number: 4660", "Signature Algorithm: sha256WithRSAEncryption",
                           "Issuer: O = Zor, CN = Built CA", "X509v3 Basic Constraints: critical",
                           "CA:TRUE, pathlen:1", "X509v3 Key Usage: critical", "Certificate Sign, CRL Sign",
                           "DNS:built.example", "email:ca@example.com", "URI:http://example.com/ca",
                           "IP Address:192.0.2.7", "Registered ID:Enterprises", "DirName:/O=Zor/CN=Issuer Alt",
                           "TLS Web Server Authentication", "01:02:03"})
    EXPECT_TRUE(ktContains(text, part)) << part << "\n" << text;
  // The order: SAN, IAN, basic constraints, key usage, then the list.
  size_t a = text.find("Subject Alternative Name"), b = text.find("Issuer Alternative Name"),
         c = text.find("Basic Constraints"), k = text.find("Key Usage:"), s = text.find("Subject Key Identifier");
  // A rising chain of positions pins the order in which the extensions were written.
  EXPECT_TRUE(a < b && b < c && c < k && k < s) << text;
  // Self-signed: it verifies as its own anchor, and openssl's re-encoding is our DER.
  std::string v = ktSh(d, "openssl x509 -inform DER -in c.der -out c.pem && openssl verify -CAfile c.pem c.pem", &st);
  EXPECT_TRUE(ktContains(v, "c.pem: OK")) << v;
  ktSh(d, "openssl x509 -in c.pem -outform DER -out again.der && cmp c.der again.der", &st);
  EXPECT_EQ(st, 0);

  // A CRL of the same issuer revoking one serial.
  // The entries in an owning container, which deletes them.
  NTXASNRevokedCertList revoked(1);
  // The container deletes the entry, so the test must not. The raw pointer stays usable for
  // filling in the fields after it is added.
  auto* entry = new NTXASNRevokedCert;
  revoked.set.push_back(entry);
  // openssl prints this serial in hex: 77 is 0x4D.
  entry->serialNumber.set_value(77L);
  entry->revocationDate.set_now();
  // The version field counts from zero, so 1 stands for a version 2 CRL.
  long version = 1;
  NTXASNMorayTime now, next;
  now.set_now();
  next.set_now();
  next.add_seconds(86400);
  NTXASNCertificateList crl;
  NTXASNBuilder::buildCRL(crl, pair.getPrivateKey(), subject, now, factory(), &version, &next, &alg, nullptr, &revoked,
                          nullptr);
  kitWriteFile(d.file("l.der"), der(crl));
  // The -CAfile option makes openssl check the signature with the certificate built above. Its
  // "verify OK" goes to the error stream, hence the redirection.
  std::string crlText = ktSh(d, "openssl crl -inform DER -in l.der -noout -text -CAfile c.pem 2>&1", &st);
  EXPECT_EQ(st, 0) << crlText;
  EXPECT_TRUE(ktContains(crlText, "verify OK")) << crlText;
  EXPECT_TRUE(ktContains(crlText, "Serial Number: 4D")) << crlText;
  ktSh(d, "openssl crl -inform DER -in l.der -outform DER -out l2.der && cmp l.der l2.der", &st);
  EXPECT_EQ(st, 0);
}

TEST_F(Builder, Refusals) {
  NTXKRYKeyPair pair = NTXKRYUtility::generateKeyPair_RSA(1024, factory());
  NTXASNx500Name subject;
  NTXASNUtility::setRFC2253Name(subject, NTXASNCBuffer(reinterpret_cast<const unsigned char*>("CN=x"), 4),
                                NTXASNStrRepType(0), false);
  NTXASNValidity validity;
  validity.notBefore.set_now();
  validity.notAfter.set_now();
  NTXASNInteger serial;
  serial.set_value(1L);
  NTXASNx509Certificate cert;
  // Every optional pointer is null here, the signature algorithm among them, and the builder
  // throws instead of choosing a default.
  try {
    NTXASNBuilder::buildCertificate(cert, pair.getPrivateKey(), pair.getPublicKey(), subject, validity, serial,
                                    factory(), NTXASN_X509_V3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
    FAIL();
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), 571002);
  }
  NTXASNx509Extensions ext;
  NTXASNKeyUsageList ku;
  // KeyUsage has nine bits, 0 to 8. The value 0x200 is bit 9 and is refused, while 0x1FF sets all
  // nine and is accepted.
  ku.usage = 0x200;
  EXPECT_THROW(NTXASNBuilder::addKeyUsage(ext, ku), NTXException);
  ku.usage = 0x1FF;
  NTXASNBuilder::addKeyUsage(ext, ku);
  // A count of 1 also shows that the refused call before added nothing.
  EXPECT_EQ(ext.get_child_count(), 1);
  NTXASNGenNameList none;
  NTXASNBuilder::addSubjectAltNames(ext, none);
  // An empty name list adds no extension and is not an error.
  EXPECT_EQ(ext.get_child_count(), 1);
  NTXASNGenName bad;
  bad.choice = 4;
  NTXASNGeneralName g;
  EXPECT_THROW(NTXASNBuilder::buildGeneralName(g, bad), NTXException);
  EXPECT_THROW(NTXASNBuilder::addExtension(nullptr, serial, NTXASNOID::VALUE_KeyUsage, 4, false), NTXException);
}

TEST_F(Builder, AGeneralNameChoiceIsSelectedBeforeItsValueIsJudged) {
  // A choice the name type has but the builder does not fill is an invalid argument; one
  // the type does not have is the kit's refusal of the selection.
  const struct {
    int choice;
    int type;
    int error;
  } rows[] = {{0, 0, 571002}, {4, 0, 571002}, {8, 0, 0x04E80011}, {-1, 0, 0x04E80011}, {2, 1, 571002},
              {99, 1, 0x04E80011}};
  // Each row starts from a valid DNS name and changes only choice and type. Choice 2 fails with
  // type 1 as an invalid argument, but 99 with the same type fails at the selection, which shows
  // that the selection comes first.
  for (const auto& r : rows) {
    NTXASNGenName n = name(2, "x.example");
    n.choice = r.choice;
    n.type = r.type;
    NTXASNGeneralName g;
    try {
      NTXASNBuilder::buildGeneralName(g, n);
      // Without this line a row that throws nothing would pass unnoticed.
      ADD_FAILURE() << r.choice;
    } catch (const NTXException& e) {
      EXPECT_EQ(e.getError(), r.error) << r.choice << "/" << r.type;
    }
  }
}

}  // namespace
