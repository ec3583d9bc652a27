// Pending requests in a PKCS#12 store: the pseudo-certificate byte for byte (version,
// serial, issuer, validity, subject, key, the requested extensions and the tag
// extension), its signature checked by openssl over the to-be-signed part openssl
// cuts out, the shared key id of its key bag, and recognition on reading.
#include <gtest/gtest.h>

#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "p12_util.h"

namespace {

// Spaced upper-case hex, the form kitHex and kitEncodeChecked print, so it can be compared as
// text; kitBytes turns it back into the 25 raw octets where a test needs the value itself.
const char kTagHex[] = "42 72 65 76 61 6E 74 43 65 72 74 69 66 69 63 61 74 65 52 65 71 75 65 73 74";

// Builds the certificate straight from the request, with no store involved, so its fields can be
// checked before any bag or key id exists. The caller owns the result.
std::unique_ptr<NTXASNx509Certificate> p12Pseudo(const NTXKeyCertReqItem& request) {
  std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate);
  NTXP12DataStore::buildCertReqCertificate(*c, request);
  return c;
}

// The string is built from c_str() and length() together, so a length that counted a closing NUL
// would show up as a 26th byte.
TEST(P12Request, TheTagIsTwentyFiveAsciiBytes) {
  const NTXString tag = NTXP12DataStore::getCertificateRequestTag();
  EXPECT_EQ(kitHex(std::string(tag.c_str(), tag.length())), kTagHex);
}

// Each field is compared as DER, not as a parsed value, because a certificate written by one build
// has to be recognised when another reads it.
TEST(P12Request, ThePseudoCertificateFieldByField) {
  const P12Material& m = p12Material();
  const std::unique_ptr<NTXASNx509Certificate> c = p12Pseudo(p12Request("r", "CN=Pending,O=Kit"));
  const NTXASNTBSCertificate& tbs = c->tbsCertificate;
  // Context tag 0 around INTEGER 2, which is X.509 v3: the version that may carry extensions, and
  // so the tag.
  EXPECT_EQ(kitEncodeChecked(tbs.version), "A0 03 02 01 02");
  EXPECT_EQ(kitEncodeChecked(tbs.serialNumber), "02 01 00");
  // An empty SEQUENCE: the issuer is a name of no parts, while the subject below is the request's
  // own.
  EXPECT_EQ(kitEncodeChecked(tbs.issuer), "30 00");
  // The request's sha1WithRSAEncryption, its OID alone, inside and outside.
  EXPECT_EQ(kitEncodeChecked(tbs.signature), "30 0B 06 09 2A 86 48 86 F7 0D 01 01 05");
  // The length 0B is 11: two header bytes and nine OID octets, which leaves no room for the NULL
  // parameters RSA algorithms often carry.
  EXPECT_EQ(kitEncodeChecked(c->signatureAlgorithm), "30 0B 06 09 2A 86 48 86 F7 0D 01 01 05");
  // The two times are compared with each other and not with a fixed instant, so the check does not
  // depend on when it runs.
  EXPECT_EQ(kitEncodeChecked(tbs.validity.notBefore), kitEncodeChecked(tbs.validity.notAfter));
  EXPECT_EQ(NTXASNUtility::getRFC2253String(tbs.subject, false, NTXASN_STRREP_UTF8), NTXString("CN=Pending,O=Kit"));
  EXPECT_EQ(kdbDer(tbs.subjectPublicKeyInfo), m.reqPubDer);
  // One extension, the tag: extnID 2.5.29.14, not critical, the 25 raw octets.
  EXPECT_EQ(kitEncodeChecked(tbs.extensions),
            std::string("A3 24 30 22 30 20 06 03 55 1D 0E 04 19 ") + kTagHex);
  // The lengths above add up from the inside: 5 bytes of OID and 2 + 25 of value make 32 (20),
  // with a header 34 (22), with another 36 (24). The value holds the tag's octets directly, with
  // no inner OCTET STRING as a real key id would have.
  EXPECT_TRUE(NTXP12DataStore::isCertRequestCertificate(*c));
}

// The signature has to verify under the request's own public key, so the pseudo-certificate is
// self-signed by the pending key although its issuer is empty.
TEST(P12Request, OpensslVerifiesTheSignatureOverTheToBeSignedPart) {
  const P12Material& m = p12Material();
  const std::unique_ptr<NTXASNx509Certificate> c = p12Pseudo(p12Request());
  KitTempDir dir;
  kitWriteFile(dir.file("pseudo.der"), kdbDer(*c));
  unsigned char* sig = nullptr;
  unsigned bits = 0;
  ASSERT_EQ(c->signatureValue.get_value(sig, bits), 0);
  // get_value reports the length in bits, while the file needs bytes: a signature of 2048 bits
  // gives 256.
  kitWriteFile(dir.file("sig.bin"), std::string(reinterpret_cast<char*>(sig), bits / 8));
  // Offset 4 is where the to-be-signed part starts: the outer SEQUENCE has contents of 256 to
  // 65535 bytes, so its header is 30 82 and two length bytes.
  kitSh(dir, "cp '" + m.path("req.pub.pem") + "' pub.pem && openssl asn1parse -inform DER -in pseudo.der -strparse 4 "
             "-noout -out tbs.der");
  // Ties the bytes openssl verifies to the kit's own encoding of the same part; without this a
  // wrong cut would look like a bad signature.
  EXPECT_EQ(kitFile(dir, "tbs.der"), kdbDer(c->tbsCertificate));
  const std::string out = kitSh(dir, "openssl dgst -sha1 -verify pub.pem -signature sig.bin tbs.der");
  EXPECT_NE(out.find("Verified OK"), std::string::npos) << out;
}

TEST(P12Request, RequestedExtensionsComeFirstAndASubjectKeyIdIsNotTheTag) {
  // A request asking for a subjectKeyIdentifier of its own: two such extensions, the
  // tag still found.
  NTXASNx509Extensions asked;
  NTXASNx509Extension* ski = asked.add_child();
  ski->extnID.set_value(NTXASNOID::VALUE_SubjectKeyIdentifier, 4);
  const std::string value = kitBytes("04 03 01 02 03");
  // Five octets: the header 04 03 and three bytes of id, so this value is a well-formed key id.
  ski->extnValue.set_value(reinterpret_cast<const unsigned char*>(value.data()), 5);
  NTXASNAttributes attributes;
  // A request carries its wanted extensions inside its attributes, so they are wrapped here and
  // have to be unwrapped again when the certificate is built.
  NTXASNUtility::attributesFromExtensions(asked, attributes);
  NTXKeyCertReqItem request = p12Request();
  request.setAttributes(attributes);
  const std::unique_ptr<NTXASNx509Certificate> c = p12Pseudo(request);
  const NTXASNx509Extensions& got = c->tbsCertificate.extensions.inner;
  ASSERT_EQ(got.get_child_count(), 2);
  // Element 0 is the requested extension: 12 bytes (0C) are 5 of OID, 2 of header and 5 of value.
  // The tag therefore comes second, and recognition must look past the first extension of this
  // OID.
  EXPECT_EQ(kitEncodeChecked(*got.get_element(0)), "30 0C 06 03 55 1D 0E 04 05 04 03 01 02 03");
  EXPECT_TRUE(NTXP12DataStore::isCertRequestCertificate(*c));

  // Certificates whose subjectKeyIdentifier only resembles the tag are not requests.
  struct Near {
    const char* name;
    // Held as std::string with its size, since one value ends in a NUL that a C string would lose.
    std::string value;
  } const nears[] = {{"WithATrailingNul", kitBytes(kTagHex) + std::string(1, '\0')},
                     {"AProperPrefix", kitBytes(kTagHex).substr(0, 24)},
                     {"ARealKeyId", kitBytes("04 14") + std::string(20, 'k')}};
  // The values are 26, 24 and 22 octets long against the tag's 25, so a comparison that stops at a
  // NUL or at the shorter length would wrongly accept one of the first two.
  for (const Near& n : nears) {
    NTXASNx509Certificate other;
    NTXASNUtility::setDEREncoding(kdbView(p12Material().kdb.rsaDer), other);
    NTXASNx509Extension* e = other.tbsCertificate.extensions.inner.add_child();
    e->extnID.set_value(NTXASNOID::VALUE_SubjectKeyIdentifier, 4);
    e->extnValue.set_value(reinterpret_cast<const unsigned char*>(n.value.data()), static_cast<unsigned>(n.value.size()));
    EXPECT_FALSE(NTXP12DataStore::isCertRequestCertificate(other)) << n.name;
  }
  NTXASNx509Certificate plain;
  NTXASNUtility::setDEREncoding(kdbView(p12Material().kdb.caDer), plain);
  EXPECT_FALSE(NTXP12DataStore::isCertRequestCertificate(plain));
}

TEST(P12Request, StoredAsAPseudoCertificateAndAShroudedKeyWithOneKeyIdAndFoundAgain) {
  const P12Material& m = p12Material();
  NTXP12DataStore store(kdbBuf("pw"), NTXASNOID::PKCS12pbeWithSHA1And128BitRC4);
  ASSERT_EQ(store.insertItem(p12Request("pending")), 1);
  // A second request of the label is answered with 0 and no exception, and the bag counts below
  // show that it added nothing.
  EXPECT_EQ(store.insertItem(p12Request("pending")), 0) << "a request of that label is there";
  const std::string bytes = p12Bytes(store);
  std::unique_ptr<NTXASNPFX> pfx = p12Decode(bytes, "pw");
  KitPfxBlobs bags(*pfx);
  ASSERT_EQ(bags.certs.size(), 1u);
  ASSERT_EQ(bags.shrouded.size(), 1u);
  EXPECT_EQ(bags.keys.size(), 0u);
  const auto* cert = static_cast<const NTXASNP12CertificateBlob*>(bags.certs[0]);
  const auto* key = static_cast<const NTXASNP12EncryptedPrivateKeyInfoBlob*>(bags.shrouded[0]);
  EXPECT_EQ(kdbDer(cert->localKeyId), kdbDer(key->localKeyId));
  // substr(4) drops the OCTET STRING header 04 82 and two length bytes; what remains is the whole
  // DER of the signature BIT STRING, tag and length included.
  EXPECT_EQ(kitBytesOf(NTXASNUtility::getDEREncoding(cert->localKeyId)).substr(4),
            kdbDer(cert->certificate.signatureValue));
  EXPECT_TRUE(NTXP12DataStore::isCertRequestCertificate(cert->certificate));

  // Read back from bytes: a request again, never a certificate of the iterator.
  NTXASNBuffer in;
  in.append(bytes.data(), static_cast<unsigned>(bytes.size()));
  NTXP12DataStore again(kdbBuf("pw"), NTXASNOID::PKCS12pbeWithSHA1And128BitRC4, in, true);
  EXPECT_TRUE(p12CertLabels(again).empty());
  EXPECT_TRUE(p12PairLabels(again).empty());
  std::unique_ptr<NTXKeyCertReqItem> got(again.getItem(NTXDataStore::KEYCERTREQ_INDEX_LABEL, *p12Utf8("pending")));
  ASSERT_NE(got, nullptr);
  EXPECT_FALSE(got->isTrusted());
  NTXASNx500Name subject;
  got->getSubjectName(subject);
  EXPECT_EQ(NTXASNUtility::getRFC2253String(subject, false, NTXASN_STRREP_UTF8), NTXString("CN=Pending"));
  EXPECT_EQ(kitBytesOf(got->getPublicKeyItem().getKey().getKeyBlob()), m.reqPubDer);
  EXPECT_EQ(kitBytesOf(got->getPrivateKeyItem().getKey().getKeyBlob()), m.reqKeyP8);
  // The certificate list reads the bags: the pseudo-certificate is one of them.
  const NTXASNNull all;
  // This listing and the certificate iterator differ on purpose of use: the iterator above left
  // the pseudo-certificate out, the "all" index counts its bag.
  EXPECT_EQ(p12Labels(again.getItems(NTXDataStore::CERT_INDEX_ALL, all)), std::vector<std::string>{"pending"});
  NTXASNx500Name pending;
  NTXASNUtility::setRFC2253CName(pending, "CN=Pending", false);
  EXPECT_EQ(again.getItemCount(NTXDataStore::KEYCERTREQ_INDEX_SUBJECT_NAME, pending), 1u);
}

// insertCert places a bare bag and returns 0 for success, unlike insertItem, which returns 1 for
// an item taken. That is how a request without a key can be set up.
TEST(P12Request, APseudoCertificateWithoutItsKeyIsNoRequest) {
  NTXP12DataStore store(kdbBuf("pw"), NTXASNOID::PKCS12pbeWithSHA1And128BitRC4);
  const std::unique_ptr<NTXASNx509Certificate> c = p12Pseudo(p12Request());
  ASSERT_EQ(store.insertCert(NTXCertItem(*c, kdbBuf("orphan"))), 0);
  // The capture starts after the insertion, so the one message counted below comes from listing
  // the requests.
  KitTraceCapture trace;
  EXPECT_TRUE(p12RequestLabels(store).empty());
  EXPECT_EQ(trace.count(NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXCEPTION,
                        "Couldn't find private key associated with certificate request"),
            1);
}

}  // namespace
