// The SPKAC types and the older signed data on openssl's output: an SPKAC reads,
// writes the same octets and verifies; a certificates-only PKCS#7 message writes the
// same octets and equals one built from the same certificates; one with a CRL does
// not read.
#include <memory>

#include "child_util.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnspkac.h"

namespace {

std::string der(const NTXASNObject& o) { return crxBytes(NTXASNUtility::getDEREncoding(o)); }

TEST(SpkacLayout, PublicKeyAndChallenge) {
  TableDir d;
  crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  crxOpensslKey(d.dir(), "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
  for (const char* key : {"rsa", "ec"}) {
    d.sh(std::string("openssl spkac -key ") + key + ".key -digest sha256 -challenge 'kit challenge' | "
         "sed -n 's/^SPKAC=//p' | openssl base64 -d -A -out spkac.der");
    const std::string bytes = d.read("spkac.der");
    NTXASNSignedPublicKeyAndChallenge s;
    NTXASNUtility::setDEREncoding(crxView(bytes), s);
    EXPECT_EQ(crxHex(der(s)), crxHex(bytes)) << key;
    EXPECT_NE(der(s.publicKeyAndChallenge.challenge).find("kit challenge"), std::string::npos);
    const NTXBuffer signedPart = NTXASNUtility::getDEREncoding(s.publicKeyAndChallenge);
    EXPECT_TRUE(NTXKRYUtility::verifyData(s.publicKeyAndChallenge.spki, s.signatureAlgorithm, signedPart.get(),
                                          s.signature, nullptr))
        << key;
    // Another challenge no longer verifies.
    const std::string changed = crxBytes(signedPart);
    const size_t at = changed.find("kit challenge");
    ASSERT_NE(at, std::string::npos);
    std::string other = changed;
    other[at] = 'K';
    EXPECT_FALSE(NTXKRYUtility::verifyData(s.publicKeyAndChallenge.spki, s.signatureAlgorithm, crxView(other),
                                           s.signature, nullptr));
    // A challenge that is not an IA5String does not read.
    std::string utf8 = bytes;
    const size_t tag = utf8.find("kit challenge") - 2;
    ASSERT_EQ(utf8[tag], '\x16');
    utf8[tag] = '\x0c';
    NTXASNSignedPublicKeyAndChallenge bad;
    EXPECT_NE(kitErrorOf([&] { NTXASNUtility::setDEREncoding(crxView(utf8), bad); }), 0);
  }
}

TEST(SpkacLayout, CertificatesOnlySignedData) {
  TableDir d;
  kitMakeCa(d.dir());
  d.sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout b.key -subj /CN=second -days 30 -out b.pem");
  d.sh("openssl crl2pkcs7 -nocrl -certfile ca.pem -certfile b.pem -outform DER -out p7.der");
  const std::string theirs = d.read("p7.der");
  NTXASNSignedDataContentInfo outer;
  NTXASNUtility::setDEREncoding(crxView(theirs), outer);
  EXPECT_EQ(crxHex(der(outer)), crxHex(theirs));
  EXPECT_EQ(outer.content.inner.selected(), 0);  // read as ANY
  NTXASNSignedData inner;
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(outer.content.inner.any).get(), inner);
  EXPECT_EQ(inner.certificates.inner.get_child_count(), 2);

  // The same message built from the certificates in that order.
  NTXASNSignedData built;
  ASSERT_EQ(built.version.set_value(1l), 0);
  ASSERT_EQ(built.contentInfo.contentType.set_value(NTXASNOID::VALUE_PKCS7DataID, 7), 0);
  for (const char* f : {"ca.pem", "b.pem"}) {
    d.sh(std::string("openssl x509 -in ") + f + " -outform DER -out c.der");
    NTXASNx509Certificate* c = built.certificates.inner.add_child();
    ASSERT_TRUE(c);
    NTXASNUtility::setDEREncoding(crxView(d.read("c.der")), *c);
  }
  NTXASNSignedDataContentInfo wrapped;
  ASSERT_EQ(wrapped.contentType.set_value(NTXASNOID::VALUE_PKCS7SignedDataID, 7), 0);
  ASSERT_EQ(wrapped.content.inner.select(0), 0);
  NTXASNBuffer encoded;
  ASSERT_EQ(built.write(encoded), 0);
  ASSERT_EQ(wrapped.content.inner.any.read(encoded), 0);
  EXPECT_EQ(crxHex(der(wrapped)), crxHex(theirs));

  // Without certificates: no [0] element, empty digest algorithm and signer sets.
  NTXASNSignedData bare;
  ASSERT_EQ(bare.version.set_value(1l), 0);
  ASSERT_EQ(bare.contentInfo.contentType.set_value(NTXASNOID::VALUE_PKCS7DataID, 7), 0);
  EXPECT_EQ(crxHex(der(bare)), "30140201013100300b06092a864886f70d0107013100");

  // A CRL set under [1], as RFC 2315 has it, does not read.
  d.sh("openssl ca -config ca.cnf -gencrl -out crl.pem && openssl crl2pkcs7 -in crl.pem -certfile b.pem -outform DER "
       "-out withcrl.der");
  NTXASNSignedDataContentInfo outer2;
  NTXASNUtility::setDEREncoding(crxView(d.read("withcrl.der")), outer2);
  NTXASNSignedData withCrl;
  EXPECT_NE(kitErrorOf([&] {
              NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(outer2.content.inner.any).get(), withCrl);
            }),
            0);
}

}  // namespace
