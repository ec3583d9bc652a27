// Requests, attributes and private-key information from hand-built DER.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit_der.h"

namespace {

const std::string kRsaAlg = kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 01") + kitTlv(0x05, ""));
// The BIT STRING content starts with 00 for no unused bits, followed by a SEQUENCE holding the
// INTEGER 3. The request tests compare these bytes and never use them as a key.
const std::string kSpki = kitSeq(kRsaAlg + kitTlv(0x03, kitBytes("00 30 03 02 01 03")));

// An empty attribute set, A0 00, reads as zero children and is written back. Input without the
// field is refused, so it is not optional.
TEST(RequestInfo, AttributesAreAlwaysWritten) {
  const std::string der = kitSeq(kitInt(0) + kitName({{"55 04 03", "Req"}}) + kSpki + kitBytes("A0 00"));
  NTXASNCertificationRequestInfo info;
  ASSERT_EQ(kitDecodeAll(info, der), 0);
  EXPECT_EQ(kitEncode(info), kitHex(der));
  EXPECT_EQ(info.attributes.inner.get_child_count(), 0);
  const std::string noAttributes = kitSeq(kitInt(0) + kitName({{"55 04 03", "Req"}}) + kSpki);
  EXPECT_NE(kitDecodeAll(info, noAttributes), 0);
  NTXASNCertificationRequestInfo fresh;
  int rc = 0;
  kitEncode(fresh, &rc);
  EXPECT_EQ(rc, ASN_VALUE_NOT_SET);  // the version was never set
}

// The values are held as a raw encoding, so even an INTEGER in place of the SET is accepted and
// written back unchanged. An empty attribute set is written as 31 00, or as nothing once it is
// marked optional.
TEST(Attributes, ValuesAreKeptUnread) {
  const std::string bare = kitSeq(kitOid("2A 86 48 86 F7 0D 01 09 07") + kitInt(5));  // values not a SET
  NTXASNAttribute a;
  ASSERT_EQ(kitDecodeAll(a, bare), 0);
  EXPECT_EQ(kitEncode(a), kitHex(bare));
  NTXASNAttributes set;
  EXPECT_EQ(kitEncode(set), "31 00");
  set.set_optional(true);
  EXPECT_EQ(kitEncode(set), "");
  NTXASNAttributes two;
  // The first attribute's content is 17 bytes (11 for the OID, 6 for the values) and the second's
  // is 15 (11 and 4). The length bytes 11 and 0F hex therefore decide the order on writing, and
  // the second goes first.
  const std::string t1 = kitSeq(kitOid("2A 86 48 86 F7 0D 01 09 07") + kitSet(kitPrintable("pw")));
  const std::string t2 = kitSeq(kitOid("2A 86 48 86 F7 0D 01 09 0E") + kitSet(kitSeq("")));
  ASSERT_EQ(kitDecodeAll(two, kitSet(t1 + t2)), 0);
  EXPECT_TRUE(two.get_element(1)->type.is_equal(NTXASNOID::VALUE_PKCS9extensionReq, 7));  // input order
  EXPECT_EQ(kitEncode(two), kitHex(kitSet(t2 + t1)));  // DER order: the shorter encoding first
}

TEST(PrivateKeyInfo, AttributesOnlyWhenGiven) {
  NTXASNPrivateKeyInfo k;
  k.version.set_value(0L);
  const unsigned arcs[] = {1, 2, 840, 113549, 1, 1, 1};
  k.privateKeyAlgorithm.algorithm.set_value(arcs, 7);
  const unsigned char key[] = {0x30, 0x00};
  k.privateKey.set_value(key, 2);
  // No parameters were set, so the algorithm SEQUENCE holds the OID alone, without a NULL.
  const std::string three = kitSeq(kitInt(0) + kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 01")) + kitTlv(0x04, kitBytes("30 00")));
  EXPECT_EQ(kitEncode(k), kitHex(three));
  // Adding a child is enough to make the optional field appear on writing; no separate call marks
  // it present.
  NTXASNAttribute* a = k.attributes.inner.add_child();
  const unsigned fn[] = {1, 2, 840, 113549, 1, 9, 20};
  a->type.set_value(fn, 7);
  const std::string values = kitSet(kitTlv(0x1E, kitBytes("00 6B")));
  NTXASNCBuffer vc = kitCursor(values);
  ASSERT_EQ(a->values.read(vc), 0);
  const std::string attr = kitSeq(kitOid("2A 86 48 86 F7 0D 01 09 14") + values);
  // The attribute follows A0 directly, because the implicit tag replaces the SET tag.
  const std::string withAttr = kitSeq(kitInt(0) + kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 01")) +
                                      kitTlv(0x04, kitBytes("30 00")) + kitTlv(0xA0, attr));
  const std::string der = kitEncode(k);
  EXPECT_EQ(der, kitHex(withAttr));
  NTXASNPrivateKeyInfo back;
  ASSERT_EQ(kitDecodeAll(back, withAttr), 0);
  EXPECT_TRUE(back.attributes.is_present());
  EXPECT_EQ(back.attributes.inner.get_child_count(), 1);
  // Reading the shorter form into the same object must clear the attributes from the read before,
  // or they would be written again.
  ASSERT_EQ(kitDecodeAll(back, three), 0);
  EXPECT_FALSE(back.attributes.is_present());
  EXPECT_EQ(kitEncode(back), kitHex(three));
}

// The sensitive mark given to the constructor reaches only the field holding the secret:
// privateKey here, and values in an attribute. The algorithm and the structure itself stay
// ordinary.
TEST(PrivateKeyInfo, OnlyTheKeyIsSensitive) {
  NTXASNPrivateKeyInfo k(NTXASN_SENSITIVE);
  EXPECT_EQ(k.privateKey.get_secure(), NTXASN_SENSITIVE);
  EXPECT_EQ(k.privateKeyAlgorithm.get_secure(), NTXASN_ORDINARY);
  EXPECT_EQ(k.get_secure(), NTXASN_ORDINARY);
  NTXASNAttribute a(NTXASN_SENSITIVE);
  EXPECT_EQ(a.values.get_secure(), NTXASN_SENSITIVE);
}

TEST(EncryptedPrivateKeyInfo, RoundTrip) {
  // The iteration count 2048 takes a two-byte INTEGER, 08 00, and the OID has the eight arcs
  // 1.2.840.113549.1.12.1.3 compared below.
  const std::string der = kitSeq(kitSeq(kitOid("2A 86 48 86 F7 0D 01 0C 01 03") +
                                        kitSeq(kitTlv(0x04, kitBytes("01 02 03 04 05 06 07 08")) + kitInt(2048))) +
                                 kitTlv(0x04, kitBytes("AA BB CC")));
  NTXASNEncryptedPrivateKeyInfo e;
  ASSERT_EQ(kitDecodeAll(e, der), 0);
  EXPECT_TRUE(e.encryptionAlgorithm.algorithm.is_equal(NTXASNOID::VALUE_PKCS12pbeWithSHAAnd3KeyTripleDESCBC, 8));
  EXPECT_EQ(kitEncode(e), kitHex(der));
}

}  // namespace
