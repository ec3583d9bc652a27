// Certificate types from hand-built DER: version, extensions, the octets as read,
// the certificate pair and class identities.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit_der.h"

namespace {

// The count of octets left is stored whether the read succeeds or fails, so callers can check the
// cursor in both cases.
int decodeDer(NTXASNObject& o, const std::string& der, unsigned* left = nullptr) {
  NTXASNCBuffer c = kitCursor(der);
  const int rc = o.read(c);
  if (left) *left = c.length();
  return rc;
}

const std::string kRsa = kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 0B") + kitTlv(0x05, ""));  // sha256WithRSA

// A to-be-signed certificate with the given version element (may be empty) and
// extensions element (may be empty).
std::string tbs(const std::string& version, const std::string& extensions) {
  // The concatenation follows the order of the members: version, serial number, signature
  // algorithm, issuer, validity, subject, key and extensions. Decoding depends on this order, and
  // an empty string leaves its member out.
  return kitSeq(version + kitInt(5) + kRsa + kitName({{"55 04 03", "CA"}}) +
                kitSeq(kitUtc("240101000000Z") + kitUtc("250101000000Z")) + kitName({{"55 04 03", "Leaf"}}) +
                kitSeq(kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 01") + kitTlv(0x05, "")) +
                       kitTlv(0x03, kitBytes("00 30 03 02 01 03"))) +
                extensions);
}

// The algorithm is the same as the one inside the signed part. In the BIT STRING 00 is the count
// of unused bits, and AA BB merely fills the place of a signature.
std::string cert(const std::string& t) { return kitSeq(t + kRsa + kitTlv(0x03, kitBytes("00 AA BB"))); }

TEST(Version, DefaultAndLimits) {
  NTXASNVersion v;
  EXPECT_EQ(kitEncode(v), "");  // version 1 is the default
  // Starts as version 3, so the check below passes only if the accessor really writes the default.
  NTXASNx509VersionType t = NTXASN_X509_V3;
  ASSERT_EQ(v.get_value(t), 0);
  EXPECT_EQ(t, NTXASN_X509_V1);
  ASSERT_EQ(v.set_value(NTXASN_X509_V3), 0);
  EXPECT_EQ(kitEncode(v), "A0 03 02 01 02");
  // The versions are numbered from 0, so 3 is one past version 3. The refused call leaves the
  // stored version as it was.
  EXPECT_EQ(v.set_value(static_cast<NTXASNx509VersionType>(3)), ASN_INVALID_VALUE);
  EXPECT_EQ(kitEncode(v), "A0 03 02 01 02");
  // The number is checked by the accessor and not by the read: a certificate with version 5
  // decodes, and the error appears when the version is asked for.
  ASSERT_EQ(decodeDer(v, kitBytes("A0 03 02 01 05")), 0);
  EXPECT_EQ(v.get_value(t), ASN_INVALID_VALUE);
  EXPECT_EQ(decodeDer(v, kitBytes("A0 05 02 01 02 05 00")), ASN_UNCONSUMED_DATA);
  EXPECT_EQ(decodeDer(v, kitBytes("80 01 02")), ASN_MUST_BE_CONSTRUCTED);
}

TEST(Certificate, Version1WithoutExtensionsRoundTrips) {
  const std::string der = cert(tbs("", ""));
  NTXASNx509Certificate c;
  ASSERT_EQ(decodeDer(c, der), 0);
  NTXASNx509VersionType v = NTXASN_X509_V3;
  ASSERT_EQ(c.tbsCertificate.version.get_value(v), 0);
  EXPECT_EQ(v, NTXASN_X509_V1);
  EXPECT_FALSE(c.tbsCertificate.extensions.is_present());
  // The absent version was filled by its default, yet it must not appear in the output; the bytes
  // have to match the input exactly.
  EXPECT_EQ(kitEncode(c), kitHex(der));
  long serial = 0;
  ASSERT_EQ(c.tbsCertificate.serialNumber.get_value(serial), 0);
  EXPECT_EQ(serial, 5);
}

TEST(Certificate, ExtensionsAndCritical) {
  // The critical flag is an optional element between the identifier and the value; the second
  // extension goes without it.
  const std::string ext1 = kitSeq(kitOid("55 1D 13") + kitTlv(0x01, kitBytes("FF")) + kitTlv(0x04, kitSeq("")));
  const std::string ext2 = kitSeq(kitOid("55 1D 0F") + kitTlv(0x04, kitBytes("03 02 05 A0")));
  // The tag A3 is explicit and holds the complete SEQUENCE of extensions, which is why the list is
  // reached through inner.
  const std::string der = cert(tbs(kitBytes("A0 03 02 01 02"), kitTlv(0xA3, kitSeq(ext1 + ext2))));
  NTXASNx509Certificate c;
  ASSERT_EQ(decodeDer(c, der), 0);
  const NTXASNx509Extensions& exts = c.tbsCertificate.extensions.inner;
  ASSERT_EQ(exts.get_child_count(), 2);
  bool critical = false;
  ASSERT_EQ(exts.get_element(0)->critical.get_value(critical), 0);
  EXPECT_TRUE(critical);
  ASSERT_EQ(exts.get_element(1)->critical.get_value(critical), 0);
  EXPECT_FALSE(critical);  // absent: the DEFAULT
  EXPECT_TRUE(exts.get_element(1)->extnID.is_equal(NTXASNOID::VALUE_KeyUsage, 4));
  EXPECT_EQ(kitEncode(c), kitHex(der));

  // Built member by member: an empty list writes no [3], one extension writes it.
  NTXASNTBSCertificate t;
  const std::string plain = tbs("", "");
  NTXASNCBuffer in = kitCursor(plain);
  ASSERT_EQ(t.read(in), 0);
  EXPECT_EQ(kitEncode(t), kitHex(tbs("", "")));
  NTXASNx509Extension* e = t.extensions.inner.add_child();
  const unsigned arcs[] = {2, 5, 29, 15};
  e->extnID.set_value(arcs, 4);
  e->critical.set_value(false);
  const unsigned char ku[] = {0x03, 0x02, 0x05, 0xA0};
  e->extnValue.set_value(ku, 4);
  EXPECT_EQ(kitEncode(t), kitHex(tbs("", kitTlv(0xA3, kitSeq(ext2)))));  // FALSE is left out
  // The extension must not be used through e after this call. With the list empty again the whole
  // [3] element goes, not just its contents.
  t.extensions.inner.delete_child(0);
  EXPECT_EQ(kitEncode(t), kitHex(tbs("", "")));
}

TEST(Certificate, EncodingAsReadIsTheElementConsumed) {
  const std::string t = tbs(kitBytes("A0 03 02 01 02"), "");
  const std::string der = cert(t);
  NTXASNx509Certificate c;
  EXPECT_EQ(c.tbsCertificate.encodingAsRead.get_length(), 0u);
  // Four octets follow the certificate, and they must not get into the kept octets, which cover
  // the signed part alone with its tag and length.
  ASSERT_EQ(decodeDer(c, der + kitBytes("05 00 01 02")), 0);
  EXPECT_EQ(kitHex(c.tbsCertificate.encodingAsRead), kitHex(t));
  // Changing a member after the read leaves the octets as read.
  c.tbsCertificate.subject.set_value_IA5(kitCursor("/CN=Other"));
  EXPECT_EQ(kitHex(c.tbsCertificate.encodingAsRead), kitHex(t));
  // A second read replaces them; a failed read empties them.
  const std::string t1 = tbs("", "");
  ASSERT_EQ(decodeDer(c, cert(t1)), 0);
  EXPECT_EQ(kitHex(c.tbsCertificate.encodingAsRead), kitHex(t1));
  const std::string broken = cert(tbs(kitBytes("A0 03 04 01 02"), ""));
  // The element in [0] is an OCTET STRING and no INTEGER. It stays unread there, so the error is
  // about leftover data and not about a wrong type.
  EXPECT_EQ(decodeDer(c, broken), ASN_UNCONSUMED_DATA);
  EXPECT_EQ(c.tbsCertificate.encodingAsRead.get_length(), 0u);
}

TEST(Certificate, MandatoryMembersAndTypeErrors) {
  NTXASNx509Certificate c;
  int rc = 0;
  kitEncode(c, &rc);
  EXPECT_EQ(rc, ASN_VALUE_NOT_SET);
  const std::string noSerial = cert(kitSeq(kRsa + kitName({{"55 04 03", "CA"}})));
  // Without a serial number the algorithm SEQUENCE stands where the INTEGER must be.
  EXPECT_EQ(decodeDer(c, noSerial), ASN_WRONG_TYPE);
  const std::string extra = cert(tbs("", kitBytes("05 00")));
  // The NULL after the key does not match the optional members that could follow, so they count as
  // absent and the NULL remains unread.
  EXPECT_EQ(decodeDer(c, extra), ASN_UNCONSUMED_DATA);
}

// The members of a pair carry no context tag: each is a plain Certificate, so a
// pair holding only the reverse certificate reads back with it in forward.
TEST(CertificatePair, MembersAreUntagged) {
  const std::string der = cert(tbs("", ""));
  NTXASNx509Certificate c;
  ASSERT_EQ(decodeDer(c, der), 0);
  NTXASNCertificatePair p;
  EXPECT_EQ(kitEncode(p), "30 00");
  NTXASNBuffer out;
  c.write(out);
  NTXASNCBuffer in(out.get_storage(), out.get_length());
  // The member is filled by reading the encoding of c. The cursor points into the storage of out,
  // so out must stay unchanged until the read is done.
  ASSERT_EQ(p.reverse.read(in), 0);
  const std::string pair = kitSeq(der);
  EXPECT_EQ(kitEncode(p), kitHex(pair));
  NTXASNCertificatePair q;
  ASSERT_EQ(decodeDer(q, pair), 0);
  EXPECT_TRUE(q.forward.is_present());
  EXPECT_FALSE(q.reverse.is_present());
  EXPECT_EQ(kitEncode(q), kitHex(pair));
  const std::string both = kitSeq(der + der);
  NTXASNCertificatePair r;
  ASSERT_EQ(decodeDer(r, both), 0);
  EXPECT_TRUE(r.forward.is_present() && r.reverse.is_present());
  EXPECT_EQ(kitEncode(r), kitHex(both));
  NTXASNCertificatePair t;
  // A0 matches neither optional member, so both are passed over and the element is left unread.
  EXPECT_EQ(decodeDer(t, kitSeq(kitTlv(0xA0, der))), ASN_UNCONSUMED_DATA);  // a tagged member is no pair member
}

// The test is for the exact class: an extended list is not taken for a plain one, and a bare
// SEQUENCE OF extensions is not the named extensions type.
TEST(Certificate, ClassIdentities) {
  NTXASNTBSCertificate t;
  NTXASNTBSCertList l;
  NTXASNTBSCertListEx x;
  NTXASNSubjectPublicKeyInfo k;
  NTXASNx509Extensions e;
  EXPECT_TRUE(NTXASNTBSCertificate::isSameClass(t));
  EXPECT_FALSE(NTXASNTBSCertificate::isSameClass(l));
  EXPECT_FALSE(NTXASNTBSCertificate::isSameClass(k));
  EXPECT_TRUE(NTXASNTBSCertList::isSameClass(l));
  EXPECT_FALSE(NTXASNTBSCertList::isSameClass(x));
  EXPECT_TRUE(NTXASNTBSCertListEx::isSameClass(x));
  EXPECT_TRUE(NTXASNSubjectPublicKeyInfo::isSameClass(k));
  EXPECT_TRUE(NTXASNx509Extensions::isSameClass(e));
  NTXASNSequenceOf<NTXASNx509Extension> plain;
  EXPECT_FALSE(NTXASNx509Extensions::isSameClass(plain));
}

TEST(Certificate, SensitiveCertificateMarksItsMembers) {
  NTXASNx509Certificate c(NTXASN_SENSITIVE);
  EXPECT_EQ(c.tbsCertificate.get_secure(), NTXASN_SENSITIVE);
  EXPECT_EQ(c.signatureValue.get_secure(), NTXASN_SENSITIVE);
  // The mark passes down to the members, but the copy of the octets as read stays ordinary.
  EXPECT_EQ(c.tbsCertificate.encodingAsRead.get_secure(), NTXASN_ORDINARY);
}

}  // namespace
