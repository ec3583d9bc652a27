// PKCS#7 content types from values and hand-built DER.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit_der.h"

namespace {

// The content type OIDs all lie under 1.2.840.113549.1.7 and differ only in the last arc: 1 data,
// 2 signed, 3 enveloped, 5 digested, 6 encrypted.
const std::string kData = kitOid("2A 86 48 86 F7 0D 01 07 01");
const std::string kSigned = kitOid("2A 86 48 86 F7 0D 01 07 02");
const std::string kEnveloped = kitOid("2A 86 48 86 F7 0D 01 07 03");
const std::string kDigested = kitOid("2A 86 48 86 F7 0D 01 07 05");
const std::string kEncrypted = kitOid("2A 86 48 86 F7 0D 01 07 06");
const std::string kSha1Alg = kitSeq(kitOid("2B 0E 03 02 1A") + kitTlv(0x05, ""));

std::string issuerSerial() { return kitSeq(kitName({{"55 04 03", "CA"}}) + kitInt(7)); }

// The optional set is implicitly tagged: A0 replaces the SET tag, so the attribute follows it
// directly. The one attribute is a content type whose value is the data OID. The [1]
// unauthenticated set is never produced.
std::string signerInfo(bool attributes) {
  return kitSeq(kitInt(1) + issuerSerial() + kSha1Alg +
                (attributes ? kitTlv(0xA0, kitSeq(kitOid("2A 86 48 86 F7 0D 01 09 03") + kitSet(kData))) : "") +
                kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 01") + kitTlv(0x05, "")) + kitTlv(0x04, "sig"));
}

// The encrypted content is tagged 0x80, an implicit primitive [0], so the ciphertext follows
// without an OCTET STRING header. The eight-byte IV fits the triple DES algorithm named beside it.
std::string encryptedData() {
  return kitSeq(kitInt(0) + kitSeq(kData + kitSeq(kitOid("2A 86 48 86 F7 0D 03 07") + kitTlv(0x04, "12345678")) +
                                   kitTlv(0x80, "ciphertext")));
}

// listTag is the outer tag of the recipient list, 0x31 for a SET or 0x30 for a SEQUENCE. Nothing
// else changes, so a test can compare the two forms.
std::string envelopedData(unsigned char listTag) {
  const std::string ri = kitSeq(kitInt(0) + issuerSerial() + kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 01") +
                                                                       kitTlv(0x05, "")) + kitTlv(0x04, "wrapped"));
  return kitSeq(kitInt(0) + kitTlv(listTag, ri) +
                kitSeq(kData + kitSeq(kitOid("2A 86 48 86 F7 0D 03 07") + kitTlv(0x04, "12345678")) +
                       kitTlv(0x80, "ct")));
}

TEST(SignedData, NewValueLayout) {
  NTXASNPKCS7SignedData s;
  s.version.set_value(1L);
  EXPECT_TRUE(s.contentInfo.contentType.is_equal(NTXASNOID::VALUE_PKCS7DataID, 7));  // preset: data
  // A new value writes its certificate and CRL sets as empty fields, A0 00 and A1 00, instead of
  // leaving them out. The two 31 00 are the digest algorithms and the signer infos.
  EXPECT_EQ(kitEncodeChecked(s), kitHex(kitSeq(kitInt(1) + kitBytes("31 00") + kitSeq(kData) + kitBytes("A0 00 A1 00 31 00"))));
  NTXASNPKCSSignedData p;
  p.version.set_value(1L);
  EXPECT_EQ(kitEncodeChecked(p), kitEncodeChecked(s));
}

TEST(SignerInfo, AttributeSets) {
  NTXASNPKCS7SignerInfo si;
  si.version.set_value(1L);
  const std::string is = issuerSerial();
  NTXASNCBuffer ic = kitCursor(is);
  ASSERT_EQ(si.issuerAndSerialNumber.read(ic), 0);
  // The SHA-1 OID fills both algorithm fields, since only the layout is checked and the fields
  // just need a value to be written.
  const unsigned sha1[] = {1, 3, 14, 3, 2, 26};
  si.digestAlgorithm.algorithm.set_value(sha1, 6);
  si.digestEncryptionAlgorithm.algorithm.set_value(sha1, 6);
  const unsigned char sig[] = {1};
  si.encryptedDigest.set_value(sig, 1);
  const std::string der = kitEncodeChecked(si);
  // A new signer info writes both attribute sets empty. One decoded without them, as below,
  // remembers their absence and writes neither.
  EXPECT_NE(der.find("A0 00"), std::string::npos);
  EXPECT_NE(der.find("A1 00"), std::string::npos);
  NTXASNPKCSSignerInfo r;
  ASSERT_EQ(kitDecodeAll(r, signerInfo(false)), 0);
  EXPECT_FALSE(r.authenticatedAttributes.is_present());
  EXPECT_FALSE(r.unauthenticatedAttributes.is_present());
  EXPECT_EQ(kitEncodeChecked(r), kitHex(signerInfo(false)));
  // The same object is read again, so a set that was absent after the first read must become
  // present now.
  ASSERT_EQ(kitDecodeAll(r, signerInfo(true)), 0);
  EXPECT_EQ(r.authenticatedAttributes.inner.get_child_count(), 1);
  EXPECT_EQ(kitEncodeChecked(r), kitHex(signerInfo(true)));
  // Without the version, the issuer SEQUENCE stands where an INTEGER is expected.
  const std::string noVersion = kitSeq(issuerSerial() + kSha1Alg + kSha1Alg + kitTlv(0x04, "sig"));
  EXPECT_EQ(kitDecodeAll(r, noVersion), ASN_WRONG_TYPE);
}

TEST(Pkcs7, DataMessage) {
  const std::string der = kitSeq(kData + kitTlv(0xA0, kitTlv(0x04, "abc")));
  NTXASNPKCS7 m;
  ASSERT_EQ(kitDecodeAll(m, der), 0);
  EXPECT_EQ(m.typedContent.inner.selected(), 0);
  unsigned char* p;
  unsigned n;
  ASSERT_EQ(m.typedContent.inner.data.get_value(p, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "abc");
  EXPECT_EQ(kitEncodeChecked(m), kitHex(der));
  // No [0] content: the typed read of an empty buffer fails, for signed data too.
  NTXASNPKCS7 none;
  EXPECT_EQ(kitDecodeAll(none, kitSeq(kData)), ASN_NO_MORE_DATA);
  NTXASNPKCS7 unsigned_;
  EXPECT_EQ(kitDecodeAll(unsigned_, kitSeq(kSigned)), ASN_NO_MORE_DATA);
}

TEST(Pkcs7, SignedDataMessageWithIndefiniteLengths) {
  const std::string cert = kitSeq(kitSeq(kitInt(7) + kSha1Alg + kitName({{"55 04 03", "CA"}}) +
                                         kitSeq(kitUtc("240101000000Z") + kitUtc("340101000000Z")) +
                                         kitName({{"55 04 03", "Me"}}) +
                                         kitSeq(kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 01") + kitTlv(0x05, "")) +
                                                kitTlv(0x03, kitBytes("00 30 00")))) +
                                  kSha1Alg + kitTlv(0x03, kitBytes("00 01")));
  // The body is the signed data in DER. The BER form below repeats the same fields, so both inputs
  // must lead to the same output.
  const std::string body = kitInt(1) + kitSet(kSha1Alg) + kitSeq(kData + kitTlv(0xA0, kitTlv(0x04, "hi"))) +
                           kitTlv(0xA0, cert) + kitSet(signerInfo(true));
  const std::string der = kitSeq(kSigned + kitTlv(0xA0, kitSeq(body)));
  // Six levels have indefinite length: the message, its [0], the signed data, the inner content
  // info, its [0], and a constructed OCTET STRING (24 80) that splits "hi" into "h" and "i". Each
  // ends with 00 00, so the first six zero bytes close the inner three levels and the last six the
  // outer three.
  const std::string ber = kitBytes("30 80") + kSigned + kitBytes("A0 80 30 80") + kitInt(1) + kitSet(kSha1Alg) +
                          kitBytes("30 80") + kData + kitBytes("A0 80 24 80") + kitTlv(0x04, "h") + kitTlv(0x04, "i") +
                          kitBytes("00 00 00 00 00 00") + kitTlv(0xA0, cert) + kitSet(signerInfo(true)) +
                          kitBytes("00 00 00 00 00 00");
  for (const std::string& in : {der, ber}) {
    NTXASNPKCS7 m;
    ASSERT_EQ(kitDecodeAll(m, in), 0);
    ASSERT_EQ(m.typedContent.inner.selected(), 3);
    const NTXASNPKCS7SignedData& s = m.typedContent.inner.signedData;
    long v = 0;
    ASSERT_EQ(s.version.get_value(v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(s.certificates.inner.get_child_count(), 1);
    EXPECT_EQ(kitEncodeChecked(*s.certificates.inner.get_element(0)), kitHex(cert));
    EXPECT_EQ(kitEncodeChecked(m), kitHex(der));  // DER, whatever was read
  }
}

// The message chooses its content by the type OID, so these two types fail with ASN_NO_SELECTION.
// The content type has been read by then and stays available to the caller.
TEST(Pkcs7, UnsupportedContentTypes) {
  for (const std::string& type : {kEnveloped, kDigested}) {
    NTXASNPKCS7 m;
    EXPECT_EQ(kitDecodeAll(m, kitSeq(type + kitTlv(0xA0, kitTlv(0x04, "x")))), ASN_NO_SELECTION);
    EXPECT_TRUE(m.contentType.is_present());
  }
  NTXASNPKCS7 e;
  ASSERT_EQ(kitDecodeAll(e, kitSeq(kEncrypted + kitTlv(0xA0, encryptedData()))), 0);
  EXPECT_EQ(e.typedContent.inner.selected(), 1);
}

// Here the content itself decides and the type OID is ignored: in the second row the OID says
// data, yet encrypted data is selected. The selected numbers follow the order of the rows, 0 to 4.
TEST(ContentInfo, ContentByTheAlternativeThatReads) {
  struct Row {
    const char* name;
    std::string type, content;
    int selected;
  } rows[] = {
      {"data", kData, kitTlv(0x04, "abc"), 0},
      {"encrypted data whatever the type says", kData, encryptedData(), 1},
      {"digested data", kDigested,
       kitSeq(kitInt(0) + kSha1Alg + kitSeq(kData + kitTlv(0xA0, kitTlv(0x04, "d"))) + kitTlv(0x04, "digest")), 2},
      {"signed data", kSigned, kitSeq(kitInt(1) + kitSet("") + kitSeq(kData) + kitSet("")), 3},
      {"enveloped data with a SET of recipients", kEnveloped, envelopedData(0x31), 4},
  };
  for (const Row& r : rows) {
    const std::string der = kitSeq(r.type + kitTlv(0xA0, r.content));
    NTXASNContentInfo c;
    ASSERT_EQ(kitDecodeAll(c, der), 0) << r.name;
    EXPECT_EQ(c.content.inner.selected(), r.selected) << r.name;
    EXPECT_EQ(kitEncodeChecked(c), kitHex(der)) << r.name;
  }
  NTXASNContentInfo bad;
  // An INTEGER matches none of the alternatives, so it is left over inside the [0] field.
  EXPECT_EQ(kitDecodeAll(bad, kitSeq(kData + kitTlv(0xA0, kitInt(1)))), ASN_UNCONSUMED_DATA);
  // Missing content is accepted here, whereas NTXASNPKCS7 fails on the same bytes with
  // ASN_NO_MORE_DATA.
  NTXASNContentInfo empty;
  ASSERT_EQ(kitDecodeAll(empty, kitSeq(kData)), 0);
  EXPECT_FALSE(empty.content.is_present());
}

// RFC 2315 writes recipientInfos as a SET OF; a SEQUENCE-tagged list is read too and
// written as a SET.
TEST(EnvelopedData, RecipientInfosReadEitherTagWriteTheSet) {
  NTXASNEnvelopedData e;
  ASSERT_EQ(kitDecodeAll(e, envelopedData(0x31)), 0);
  EXPECT_EQ(e.recipientInfos.get_child_count(), 1);
  EXPECT_EQ(kitEncodeChecked(e), kitHex(envelopedData(0x31)));
  // The object has just read a SET; reading a SEQUENCE into it must not change the tag it writes.
  ASSERT_EQ(kitDecodeAll(e, envelopedData(0x30)), 0);
  EXPECT_EQ(kitEncodeChecked(e), kitHex(envelopedData(0x31)));
  NTXASNRecipientInfos fresh;
  EXPECT_EQ(kitEncodeChecked(fresh), "31 00");
}

TEST(DigestInfo, RoundTrip) {
  // Twenty bytes is the length of a SHA-1 digest, matching the algorithm.
  const std::string der = kitSeq(kSha1Alg + kitTlv(0x04, std::string(20, 'x')));
  NTXASNDigestInfo d;
  ASSERT_EQ(kitDecodeAll(d, der), 0);
  EXPECT_EQ(kitEncodeChecked(d), kitHex(der));
}

}  // namespace
