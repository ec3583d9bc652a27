// Extension values from hand-built DER and from values: masks, defaults, absent
// lists, CHOICE errors and general names.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit_der.h"

namespace {

// Mask bit n stands for BIT STRING bit n, and BIT STRING bits count from the top of the first
// octet. 0x05 is bits 0 and 2, so 1010 0000 = A0 with 5 unused bits; 0x180 is bits 7 and 8, so 01
// 80 with 7 unused. 0x200 is bit 9, outside the range, and is dropped without an error.
TEST(KeyUsage, Masks) {
  struct Row {
    long mask;
    const char* der;
    long back;
  } rows[] = {{0x05, "03 02 05 A0", 0x05},
              {0x180, "03 03 07 01 80", 0x180},
              {0x200, "03 01 00", 0},
              {0, "03 01 00", 0},
              {0x1FF, "03 03 07 FF 80", 0x1FF}};
  for (const Row& r : rows) {
    NTXASNXKeyUsage k;
    ASSERT_EQ(k.set_value(r.mask), 0);
    EXPECT_EQ(kitEncode(k), r.der) << r.mask;
    // Starting from -1 shows that get_value really writes the 0 expected in the rows with an empty
    // mask.
    long m = -1;
    ASSERT_EQ(k.get_value(m), 0);
    EXPECT_EQ(m, r.back) << r.mask;
    NTXASNXKeyUsage d;
    ASSERT_EQ(kitDecodeAll(d, kitBytes(r.der)), 0);
    ASSERT_EQ(d.get_value(m), 0);
    EXPECT_EQ(m, r.back);
  }
  NTXASNXKeyUsage none;
  long m;
  // A value never set is an error, unlike a mask set to 0, which encodes as an empty BIT STRING.
  EXPECT_EQ(none.get_value(m), ASN_VALUE_NOT_SET);
}

TEST(ReasonFlags, MaskCoversBitsZeroToSix) {
  NTXASNReasonFlags f;
  // 0x80 is bit 7, just past the range, so nothing remains to encode.
  ASSERT_EQ(f.set_value(0x80), 0);
  EXPECT_EQ(kitEncode(f), "03 01 00");
  // Bits 1 and 6 give 0100 0010 = 42 with one unused bit.
  ASSERT_EQ(f.set_value(0x42), 0);
  EXPECT_EQ(kitEncode(f), "03 02 01 42");
  NTXASNReasonFlags d;
  // The octets 02 80 hold bits 6 and 8. get_value reports only bit 6, yet writing the value again
  // must not lose the other.
  ASSERT_EQ(kitDecodeAll(d, kitBytes("03 03 07 02 80")), 0);  // certificateHold and aACompromise
  long m = 0;
  ASSERT_EQ(d.get_value(m), 0);
  EXPECT_EQ(m, 0x40);
  EXPECT_EQ(kitEncode(d), "03 03 07 02 80");  // bit 8 is kept
  // Under an implicit tag the trailing zero bits are dropped as well.
  NTXASNDistributionPoint p;
  // 0x02 is bit 1, so the octet is 0100 0000 with 6 unused bits, and the tag 81 replaces 03.
  p.reasons.inner.set_value(0x02);
  EXPECT_EQ(kitEncode(p), "30 04 81 02 06 40");
}

TEST(BasicConstraints, DefaultsAndEmptySequence) {
  NTXASNXBasicConstraints b;
  EXPECT_EQ(kitEncode(b), "30 00");
  ASSERT_EQ(kitDecodeAll(b, kitBytes("30 00")), 0);
  bool ca = true;
  ASSERT_EQ(b.cA.get_value(ca), 0);
  EXPECT_FALSE(ca);
  EXPECT_FALSE(b.pathLenConstraint.is_present());
  // A path length of 0 has to stay distinct from an absent one: it has no default, so it is
  // present after decoding and is written back.
  ASSERT_EQ(kitDecodeAll(b, kitBytes("30 06 01 01 FF 02 01 00")), 0);
  ASSERT_EQ(b.cA.get_value(ca), 0);
  EXPECT_TRUE(ca);
  long len = -1;
  ASSERT_EQ(b.pathLenConstraint.get_value(len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(kitEncode(b), "30 06 01 01 FF 02 01 00");
}

TEST(NameConstraints, SubtreesAndDefaults) {
  NTXASNXNameConstraints n;
  EXPECT_EQ(kitEncode(n), "30 00");
  // Adding a child is enough to make the optional subtree list present.
  NTXASNGeneralSubtree* s = n.permittedSubtrees.inner.add_child();
  // The text goes into the dNSName member, and select then marks that alternative as the one to
  // write.
  s->base.dNSName.inner.set_value_IA5(kitCursor(".example.com"), false);
  s->base.select(NTXASNGeneralName::DNS_NAME);
  // 0 is the default of minimum and is left out: the subtree's 0E = 14 octets are just 82 0C and
  // the 12 characters of the name.
  s->minimum.inner.set_value(0L);
  EXPECT_EQ(kitEncode(n), "30 12 A0 10 30 0E 82 0C " + kitHex(std::string(".example.com")));
  // maximum has no default, so it is written whatever its value. The decoded copy must then give
  // minimum 0 from the default and maximum 3 from the encoding.
  s->maximum.inner.set_value(3L);
  const std::string der = kitEncode(n);
  NTXASNXNameConstraints d;
  ASSERT_EQ(kitDecodeAll(d, kitBytes(der)), 0);
  ASSERT_EQ(d.permittedSubtrees.inner.get_child_count(), 1);
  EXPECT_FALSE(d.excludedSubtrees.is_present());
  long v = -1;
  ASSERT_EQ(d.permittedSubtrees.inner.get_element(0)->minimum.inner.get_value(v), 0);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(d.permittedSubtrees.inner.get_element(0)->maximum.inner.get_value(v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(kitEncode(d), der);
}

TEST(AuthorityKeyId, OnlyTheKeyIdentifier) {
  NTXASNXAuthorityKeyID a;
  const unsigned char id[] = {1, 2, 3};
  a.keyIdentifier.inner.set_value(id, 3);
  EXPECT_EQ(kitEncode(a), "30 05 80 03 01 02 03");
  NTXASNXAuthorityKeyID d;
  // All three members are present. The issuer [1] replaces the GeneralNames SEQUENCE tag, while
  // the directory name keeps its own SEQUENCE inside A4 because a Name is a CHOICE and cannot be
  // tagged implicitly.
  const std::string der =
      kitSeq(kitTlv(0x80, kitBytes("01 02")) +
             kitTlv(0xA1, kitTlv(0xA4, kitName({{"55 04 03", "Root"}}))) + kitTlv(0x82, kitBytes("10")));
  ASSERT_EQ(kitDecodeAll(d, der), 0);
  ASSERT_EQ(d.authorityCertIssuer.inner.get_child_count(), 1);
  EXPECT_EQ(d.authorityCertIssuer.inner.get_element(0)->selected(), NTXASNGeneralName::DIRECTORY_NAME);
  long serial = 0;
  ASSERT_EQ(d.authorityCertSerialNumber.inner.get_value(serial), 0);
  EXPECT_EQ(serial, 16);
  EXPECT_EQ(kitEncode(d), kitHex(der));
}

TEST(Policies, QualifiersAndNotices) {
  // A policy with a CPS pointer and a user notice whose text is a PrintableString.
  const std::string cps =
      kitSeq(kitOid("2B 06 01 05 05 07 02 01") + kitTlv(0x16, "http://cps.example/"));
  const std::string notice = kitSeq(kitOid("2B 06 01 05 05 07 02 02") +
                                    kitSeq(kitSeq(kitTlv(0x0C, "Org") + kitSeq(kitInt(1) + kitInt(2))) +
                                           kitPrintable("Notice text")));
  // The second policy is a bare anyPolicy identifier, so its qualifier list must come out absent
  // and not empty.
  const std::string der = kitSeq(kitSeq(kitOid("2A 03 04") + kitSeq(cps + notice)) + kitSeq(kitOid("55 1D 20 00")));
  NTXASNCertificatePolicies p;
  ASSERT_EQ(kitDecodeAll(p, der), 0);
  ASSERT_EQ(p.get_child_count(), 2);
  const NTXASNPolicyInformation& first = *p.get_element(0);
  ASSERT_EQ(first.policyQualifiers.get_child_count(), 2);
  // The alternative is told apart by form: 0 for the IA5String pointer, 1 for the user notice
  // SEQUENCE.
  EXPECT_EQ(first.policyQualifiers.get_element(0)->qualifier.selected(), 0);
  const NTXASNPolicyQualifier& q = first.policyQualifiers.get_element(1)->qualifier;
  EXPECT_EQ(q.selected(), 1);
  // The codeset is the universal tag number of the string type actually read: 19 for
  // PrintableString, 12 for UTF8String. Keeping it lets the value be written back with the same
  // tag.
  EXPECT_EQ(q.userNotice.explicitText.get_codeset(), 19u);
  EXPECT_EQ(q.userNotice.noticeRef.organization.get_codeset(), 12u);
  EXPECT_TRUE(p.get_element(1)->policyIdentifier.is_equal(NTXASNOID::VALUE_CertificatePolicies_anyPolicy, 5));
  EXPECT_FALSE(p.get_element(1)->policyQualifiers.is_present());
  EXPECT_EQ(kitEncode(p), kitHex(der));
  // A qualifier of another form fails the whole value.
  const std::string other = kitSeq(kitSeq(kitOid("2A 03 04") + kitSeq(kitSeq(kitOid("2A 03") + kitTlv(0x04, "x")))));
  EXPECT_EQ(kitDecodeAll(p, other), ASN_WRONG_TYPE);
  // An empty qualifier list is left out.
  NTXASNPolicyInformation info;
  // The first two arcs share one octet, 1 * 40 + 2 = 2A, so four arcs take three octets.
  const unsigned arcs[] = {1, 2, 3, 4};
  info.policyIdentifier.set_value(arcs, 4);
  EXPECT_EQ(kitEncode(info), "30 05 06 03 2A 03 04");
  NTXASNDisplayText t;
  // The character @ is not in the PrintableString set, so that type is passed over and the next
  // one tried is used.
  ASSERT_EQ(t.set_value_IA5(kitCursor("a@b"), true), 0);
  EXPECT_EQ(t.get_codeset(), 26u);  // VisibleString after PrintableString
}

TEST(DistributionPoints, NamesReasonsAndIssuer) {
  const std::string uri = kitTlv(0x86, "http://crl.example/ca.crl");
  // A distribution point name is a CHOICE, so its [0] tag is explicit and a second tag inside
  // picks the form: A0 for full names, A1 for a relative name. A1 replaces the SET tag of the
  // relative name, hence the attribute SEQUENCE directly below it.
  const std::string der = kitSeq(kitSeq(kitTlv(0xA0, kitTlv(0xA0, uri))) +
                                 kitSeq(kitTlv(0xA0, kitTlv(0xA1, kitSeq(kitOid("55 04 03") + kitPrintable("dp")))) +
                                        kitTlv(0x81, kitBytes("05 60")) + kitTlv(0xA2, kitTlv(0xA4, kitName({{"55 04 03", "I"}})))));
  NTXASNCRLDistributionPoints d;
  ASSERT_EQ(kitDecodeAll(d, der), 0);
  ASSERT_EQ(d.get_child_count(), 2);
  EXPECT_EQ(d.get_element(0)->distributionPoint.inner.selected(), 0);
  EXPECT_EQ(d.get_element(0)->distributionPoint.inner.fullName.inner.get_element(0)->selected(),
            NTXASNGeneralName::URI);
  EXPECT_EQ(d.get_element(1)->distributionPoint.inner.selected(), 1);
  long m = 0;
  ASSERT_EQ(d.get_element(1)->reasons.inner.get_value(m), 0);
  // The octets 05 60 are 5 unused bits and 011, so bits 1 and 2 are set: 0x02 + 0x04.
  EXPECT_EQ(m, 0x06);
  EXPECT_TRUE(d.get_element(1)->cRLIssuer.is_present());
  EXPECT_EQ(kitEncode(d), kitHex(der));
  NTXASNDistributionPointName n;
  // Only tags [0] and [1] are alternatives of this CHOICE.
  EXPECT_EQ(kitDecodeAll(n, kitTlv(0xA2, kitSeq(""))), ASN_WRONG_TYPE);
}

TEST(AuthorityInfoAccess, AccessDescriptions) {
  const std::string der =
      kitSeq(kitSeq(kitOid("2B 06 01 05 05 07 30 01") + kitTlv(0x86, "http://ocsp.example")) +
             kitSeq(kitOid("2B 06 01 05 05 07 30 02") + kitTlv(0x86, "http://ca.example/ca.der")));
  NTXASNAuthorityInfoAccess a;
  ASSERT_EQ(kitDecodeAll(a, der), 0);
  ASSERT_EQ(a.get_child_count(), 2);
  // The identifier has nine arcs in eight octets, because the first octet 2B holds both 1 and 3.
  EXPECT_TRUE(a.get_element(0)->accessMethod.is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP, 9));
  EXPECT_EQ(kitEncode(a), kitHex(der));
}

TEST(OtherValues, PeriodMappingsConstraintsInhibit) {
  NTXASNXPrivateKeyUsagePeriod p;
  // Only the end of the period is set. Its implicit tag 81 replaces the GeneralizedTime tag, and
  // 0F counts the 15 characters.
  p.notAfter.inner.set_value(2030, 1, 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(kitEncode(p), "30 11 81 0F " + kitHex(std::string("20300101000000Z")));
  NTXASNPolicyMappings m;
  ASSERT_EQ(kitDecodeAll(m, kitSeq(kitSeq(kitOid("2A 03") + kitOid("2A 04")))), 0);
  EXPECT_EQ(m.get_child_count(), 1);
  NTXASNXPolicyConstraints c;
  // Only [1] is given, so the value 2 must land in inhibitPolicyMapping and leave the [0] member
  // absent.
  ASSERT_EQ(kitDecodeAll(c, kitSeq(kitTlv(0x81, kitBytes("02")))), 0);
  EXPECT_FALSE(c.requireExplicitPolicy.is_present());
  long v = 0;
  ASSERT_EQ(c.inhibitPolicyMapping.inner.get_value(v), 0);
  EXPECT_EQ(v, 2);
  NTXASNXinhibitAnyPolicy i;
  ASSERT_EQ(kitDecodeAll(i, kitInt(1)), 0);
  ASSERT_EQ(i.get_value(v), 0);
  EXPECT_EQ(v, 1);
}

TEST(GeneralName, FormsAndMatching) {
  NTXASNGeneralName g;
  EXPECT_EQ(g.selected(), -1);
  int rc = 0;
  // The return code of the write is fetched through rc, because a name with no alternative
  // selected cannot be encoded.
  kitEncode(g, &rc);
  EXPECT_EQ(rc, ASN_NO_SELECTION);
  EXPECT_EQ(kitDecodeAll(g, kitTlv(0xA3, "")), ASN_WRONG_TYPE);  // x400Address has no alternative
  NTXASNGeneralNames list;
  // One unsupported name fails the whole list, even after a good one.
  EXPECT_EQ(kitDecodeAll(list, kitSeq(kitTlv(0x82, "a.b") + kitTlv(0xA3, ""))), ASN_WRONG_TYPE);
  ASSERT_EQ(kitDecodeAll(g, kitTlv(0x82, "a.b")), 0);
  EXPECT_EQ(kitEncode(g), "82 03 61 2E 62");
  EXPECT_EQ(g.selected(), NTXASNGeneralName::DNS_NAME);

  // The caller owns the returned name; the loop below deletes both of each pair.
  auto name = [](unsigned char tag, const std::string& v) {
    NTXASNGeneralName* n = new NTXASNGeneralName;
    EXPECT_EQ(kitDecodeAll(*n, kitTlv(tag, v)), 0);
    return n;
  };
  // Names of different forms are ordered by form alone, so mail sorts before dns whatever the
  // text. A URI ignores case only in its scheme: "Host" sorts before "host" because H is 0x48 and
  // h is 0x68, while "ABC" has no colon and counts wholly as scheme. Addresses are given with an
  // explicit length because a zero octet would end a C string.
  struct Row {
    const char* what;
    unsigned char ta;
    std::string a;
    unsigned char tb;
    std::string b;
    int sign;
  } rows[] = {
      {"mail ignores case", 0x81, "User@Example.COM", 0x81, "user@example.com", 0},
      {"dns ignores case", 0x82, "WWW.example.com", 0x82, "www.EXAMPLE.com", 0},
      {"mail against dns", 0x81, "a.b", 0x82, "a.b", -1},
      {"uri scheme case", 0x86, "HTTP://host/x", 0x86, "http://host/x", 0},
      {"uri host case", 0x86, "http://Host/x", 0x86, "http://host/x", -1},
      {"uri without colon", 0x86, "ABC", 0x86, "abc", 0},
      {"uri prefix", 0x86, "abc", 0x86, "abcd", -1},
      {"ip v4 against v6", 0x87, std::string(4, '\1'), 0x87, std::string(16, '\1'), -1},
      {"ip same", 0x87, std::string("\x0A\0\0\1", 4), 0x87, std::string("\x0A\0\0\1", 4), 0},
      {"ip order", 0x87, std::string("\x0A\0\0\1", 4), 0x87, std::string("\x0A\0\0\2", 4), -1},
      {"registered id", 0x88, kitBytes("2A 03"), 0x88, kitBytes("2A 04"), -1},
  };
  for (const Row& r : rows) {
    NTXASNGeneralName* a = name(r.ta, r.a);
    NTXASNGeneralName* b = name(r.tb, r.b);
    const int c = NTXASNGeneralName::compare(*a, *b);
    // Only the sign of the result is compared, not its size.
    EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, r.sign) << r.what;
    delete a;
    delete b;
  }
  NTXASNGeneralName d1, d2;
  ASSERT_EQ(kitDecodeAll(d1, kitTlv(0xA4, kitName({{"55 04 03", "Server"}}))), 0);
  // The case and the trailing space differ, and name matching ignores both.
  ASSERT_EQ(kitDecodeAll(d2, kitTlv(0xA4, kitName({{"55 04 03", "SERVER "}}))), 0);
  EXPECT_EQ(NTXASNGeneralName::compare(d1, d2), 0);  // by name matching, not by encoding
  NTXASNx500Name n;
  n.set_value_IA5(kitCursor("/CN=server"));
  EXPECT_EQ(NTXASNGeneralName::compare(d1, n), 0);
  // g still holds the dNSName decoded earlier, so the comparison against a plain name is settled
  // by form.
  EXPECT_EQ(NTXASNGeneralName::compare(g, n), -1);  // dNSName: 2 - 3
  NTXASNGeneralName o;
  ASSERT_EQ(kitDecodeAll(o, kitTlv(0xA0, kitOid("2A 03") + kitTlv(0xA0, kitTlv(0x0C, "x")))), 0);
  EXPECT_EQ(o.selected(), NTXASNGeneralName::OTHER_NAME);
  NTXASNGeneralName e;
  // The party name has an explicit [1] tag around a string that keeps its own tag, and the
  // optional assigner is absent.
  ASSERT_EQ(kitDecodeAll(e, kitTlv(0xA5, kitTlv(0xA1, kitTlv(0x13, "party")))), 0);
  EXPECT_EQ(e.selected(), NTXASNGeneralName::EDI_PARTY_NAME);
  EXPECT_FALSE(e.ediPartyName.inner.nameAssigner.is_present());
}

}  // namespace
