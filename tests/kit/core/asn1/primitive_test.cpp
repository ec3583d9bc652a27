// The primitive types: contents octets both ways, accessors, DEFAULTs and errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit_test_util.h"

namespace {

// Each value is encoded, checked as hex and read back from the same object. Contents are the
// shortest two's complement form: 128 needs 00 80 because 80 alone has its sign bit set and means
// -128, and -129 needs FF 7F because 7F alone means 127.
TEST(AsnInteger, MinimalContentsFromValues) {
  const struct {
    long value;
    const char* der;
    // Differs from value in the last row alone: 2147483648 is written as 80 00 00 00, whose top
    // bit is the sign, so it comes back as -2147483648.
    long readBack;
  } cases[] = {
      {0, "02 01 00", 0},           {127, "02 01 7F", 127},      {128, "02 02 00 80", 128},
      {256, "02 02 01 00", 256},    {-1, "02 01 FF", -1},        {-128, "02 01 80", -128},
      {-129, "02 02 FF 7F", -129},  {2147483647, "02 04 7F FF FF FF", 2147483647},
      {2147483648L, "02 04 80 00 00 00", -2147483648L},  // only the low 32 bits are kept
  };
  for (const auto& c : cases) {
    NTXASNInteger i;
    i.set_value(c.value);
    EXPECT_EQ(kitEncode(i), c.der) << c.value;
    long v = 0;
    ASSERT_EQ(i.get_value(v), 0);
    EXPECT_EQ(v, c.readBack);
  }
}

// Decoding takes contents of five octets or none; the limit on size sits in the long accessor, and
// the octet accessor gives out what was read.
TEST(AsnInteger, DecodesAnyLength) {
  NTXASNInteger i;
  ASSERT_EQ(kitDecodeHex(i, "02 05 00 00 00 00 01"), 0);
  long v;
  // The number is just 1, but its five octets are more than the accessor takes: leading zeros are
  // not stripped first.
  EXPECT_EQ(i.get_value(v), ASN_VALUE_OVERFLOW);
  unsigned char* p;
  unsigned n;
  ASSERT_EQ(i.get_value(p, n), 0);
  EXPECT_EQ(kitHex(p, n), "00 00 00 00 01");
  EXPECT_EQ(kitEncode(i), "02 05 00 00 00 00 01");  // non-minimal contents are kept as read
  // The same object is decoded again, so each read has to replace the value before it. FF FE is -2
  // in two's complement.
  ASSERT_EQ(kitDecodeHex(i, "02 02 FF FE"), 0);
  ASSERT_EQ(i.get_value(v), 0);
  EXPECT_EQ(v, -2);
  // Zero-length contents are accepted here and count as the number 0, not as an absent value.
  ASSERT_EQ(kitDecodeHex(i, "02 00"), 0);
  ASSERT_EQ(i.get_value(v), 0);
  EXPECT_EQ(v, 0);
}

// The octet setter must reject bad arguments before it touches what it holds; the 5 stored first
// would show a partial change.
TEST(AsnInteger, ByteSetterChecksFirst) {
  NTXASNInteger i;
  i.set_value(5L);
  EXPECT_EQ(i.set_value(nullptr, 2), ASN_INVALID_VALUE);
  const unsigned char b[] = {0x01, 0x00};
  // A length of zero is refused even with a good pointer, so this setter cannot produce an INTEGER
  // without contents.
  EXPECT_EQ(i.set_value(b, 0), ASN_INVALID_VALUE);
  long v;
  ASSERT_EQ(i.get_value(v), 0);
  EXPECT_EQ(v, 5);  // unchanged
  // The octets are big-endian: 01 00 is 1 * 256 + 0.
  ASSERT_EQ(i.set_value(b, 2), 0);
  ASSERT_EQ(i.get_value(v), 0);
  EXPECT_EQ(v, 256);
}

// Contents follow the INTEGER rules; the tag 0A in place of 02 is the difference.
TEST(AsnEnumerated, OwnTag) {
  NTXASNEnumerated e;
  e.set_value(3L);
  EXPECT_EQ(kitEncode(e), "0A 01 03");
}

TEST(AsnBoolean, ContentsRules) {
  NTXASNBoolean b;
  // The octet 01 reads as true although DER writes TRUE as FF. The encoding below shows FF, so the
  // octet read is not kept as it came, unlike the INTEGER contents above.
  ASSERT_EQ(kitDecodeHex(b, "01 01 01"), 0);
  bool v = false;
  ASSERT_EQ(b.get_value(v), 0);
  EXPECT_TRUE(v);
  EXPECT_EQ(kitEncode(b), "01 01 FF");
  // A BOOLEAN has exactly one contents octet; two and none are both refused.
  EXPECT_EQ(kitDecodeHex(b, "01 02 00 00"), ASN_INVALID_ENCODING);
  EXPECT_EQ(kitDecodeHex(b, "01 00"), ASN_INVALID_ENCODING);
  NTXASNBoolean d;
  d.set_default_value(true);
  ASSERT_EQ(d.get_value(v), 0);
  EXPECT_TRUE(v);
  // Setting the value explicitly to the DEFAULT still writes nothing, since DER leaves out a
  // member equal to its DEFAULT.
  d.set_value(true);
  EXPECT_EQ(kitEncode(d), "");
}

// The first contents octet counts the unused low bits of the last data octet: 06 40 is one data
// octet less 6 bits, so 2 bits. In the segmented form each segment has its own count and only the
// last may be non-zero: AA with 0 unused and F0 with 4 give 8 + 4 = 12 bits.
TEST(AsnBitString, DecodeCases) {
  const struct {
    const char* name;
    const char* der;
    int rc;
    const char* data;
    unsigned bits;
  } cases[] = {
      {"six unused bits", "03 02 06 40", 0, "40", 2},
      {"unused bits are cleared", "03 02 04 FF", 0, "F0", 4},
      {"empty", "03 01 00", 0, "", 0},
      {"unused count above 7", "03 02 08 00", ASN_BAD_UNUSED_BITCOUNT, "", 0},
      {"unused bits without data", "03 01 03", ASN_BAD_UNUSED_BITCOUNT, "", 0},
      {"no unused-bits octet", "03 00", ASN_BAD_UNUSED_BITCOUNT, "", 0},
      {"segments", "23 08 03 02 00 AA 03 02 04 F0", 0, "AA F0", 12},
      {"segment with unused bits before another", "23 08 03 02 04 A0 03 02 00 F0", ASN_SEGMENTED_BITCOUNT_ERROR, "",
       0},
      {"indefinite segments", "23 80 03 02 00 01 03 02 01 FE 00 00", 0, "01 FE", 15},
      {"constructed without segments", "23 00", ASN_BAD_UNUSED_BITCOUNT, "", 0},
  };
  for (const auto& c : cases) {
    // A new object for each row keeps a value from an earlier row from hiding a failed read.
    NTXASNBitString b;
    EXPECT_EQ(kitDecodeHex(b, c.der), c.rc) << c.name;
    if (c.rc) continue;
    unsigned char* p;
    unsigned bits;
    ASSERT_EQ(b.get_value(p, bits), 0) << c.name;
    // The accessor reports bits, not octets, so the length is rounded up: 12 bits are 2 octets,
    // and 0 bits give an empty string.
    EXPECT_EQ(kitHex(p, (bits + 7) / 8), c.data) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
  }
}

TEST(AsnBitString, SetterKeepsLeadingBits) {
  NTXASNBitString b;
  const unsigned char ff[] = {0xFF, 0xFF};
  // The second argument counts bits. Nine bits need two octets with 16 - 9 = 7 unused, and the
  // second FF is cut to 80 because unused bits are written as zero.
  b.set_value(ff, 9);
  EXPECT_EQ(kitEncode(b), "03 03 07 FF 80");
  b.set_value(ff, 16);
  EXPECT_EQ(kitEncode(b), "03 03 00 FF FF");
}

// Bit 0 is the top bit of the first octet. Writing stops at the last bit that is set, so the
// unused count depends on the value and not on the highest bit ever touched.
TEST(AsnNamedBits, DerDropsTrailingZeroBits) {
  NTXASNNamedBits a;
  a.set_bit(0, true);
  EXPECT_EQ(kitEncode(a), "03 02 07 80");
  NTXASNNamedBits b;
  b.set_bit(9, true);
  // Clearing the only set bit leaves a present but empty string, written with just its unused
  // count of 0; the value does not become absent.
  b.set_bit(9, false);
  EXPECT_EQ(kitEncode(b), "03 01 00");
  NTXASNNamedBits c;
  c.set_bit(5, true);  // octet 0x04
  EXPECT_EQ(kitEncode(c), "03 02 02 04");
  // Bit 1 is 0x40, which joins 0x04 to make 0x44. The lowest set bit is still bit 5, so the unused
  // count stays 2.
  c.set_bit(1, true);
  EXPECT_EQ(kitEncode(c), "03 02 02 44");
  bool v = true;
  ASSERT_EQ(c.get_bit(1, v), 0);
  EXPECT_TRUE(v);
  // A bit past the stored length reads as false with success, because trailing zero bits are not
  // stored and must still have an answer.
  ASSERT_EQ(c.get_bit(40, v), 0);
  EXPECT_FALSE(v);
  c.set_bit(40, false);  // clearing beyond the end changes nothing
  EXPECT_EQ(kitEncode(c), "03 02 02 44");
  NTXASNNamedBits absent;
  // With no value at all the accessor returns an error, so a caller can tell an absent string from
  // a cleared bit.
  EXPECT_EQ(absent.get_bit(0, v), ASN_VALUE_NOT_SET);
}

TEST(AsnOctetString, SegmentsAndEmpty) {
  NTXASNOctetString s;
  // Tag 24 is the constructed form of 04. The two segments are joined, and the accessor gives the
  // text without their headers.
  ASSERT_EQ(kitDecodeHex(s, "24 08 04 02 41 42 04 02 43 44"), 0);
  unsigned char* p;
  unsigned n;
  ASSERT_EQ(s.get_value(p, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "ABCD");
  EXPECT_EQ(p[n], 0);  // a zero byte always follows
  ASSERT_EQ(kitDecodeHex(s, "24 0A 24 04 04 02 41 42 04 02 43 44"), 0);  // nested segments
  ASSERT_EQ(s.get_value(p, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "ABCD");
  EXPECT_EQ(kitDecodeHex(s, "24 04 02 02 41 42"), ASN_WRONG_TYPE);  // a segment of another type
  NTXASNOctetString e;
  // A null pointer with length 0 is valid here and makes a present, empty string; the INTEGER
  // setter refuses the same length.
  e.set_value(nullptr, 0);
  EXPECT_EQ(kitEncode(e), "04 00");
}

// The held octets are the cached contents: writing, re-writing and the DEFAULT keep
// value, encoding and the zero byte after the octets in step.
TEST(AsnOctetString, ValueAndEncodingStayInStep) {
  NTXASNOctetString s;
  ASSERT_EQ(kitDecodeHex(s, "04 03 61 62 63"), 0);
  EXPECT_EQ(kitEncode(s), "04 03 61 62 63");
  EXPECT_TRUE(s.is_encoding_valid());
  // Invalidating drops the claim that the encoding is current, not the octets, so the next write
  // gives the same bytes.
  s.invalidate_encoding();
  EXPECT_EQ(kitEncode(s), "04 03 61 62 63");
  unsigned char* p;
  unsigned n;
  ASSERT_EQ(s.get_value(p, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "abc");
  EXPECT_EQ(p[n], 0);
  const unsigned char xy[] = {'x', 'y'};
  // The new value is shorter than the old one, so the zero byte has to move to the new end. The
  // pointer is fetched again before it is used.
  s.set_value(xy, 2);
  EXPECT_FALSE(s.is_encoding_valid());
  EXPECT_EQ(kitEncode(s), "04 02 78 79");
  ASSERT_EQ(s.get_value(p, n), 0);
  EXPECT_EQ(p[n], 0);

  NTXASNOctetString d;
  const unsigned char def[] = {'d', 'e', 'f'};
  d.set_default_value(def, 3);
  EXPECT_EQ(kitEncode(d), "");  // absent: the DEFAULT, left out
  NTXASNBuffer contents;
  // get_encoding gives contents without tag and length, and it gives the DEFAULT even though a
  // write of the same object gives nothing.
  ASSERT_EQ(d.get_encoding(contents), 0);
  EXPECT_EQ(kitText(contents), "def");
  ASSERT_EQ(d.get_value(p, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "def");
  d.set_value(xy, 2);
  EXPECT_EQ(kitEncode(d), "04 02 78 79");
  // Emptying goes back to the DEFAULT; it does not store an empty string, which would be written
  // as 04 00.
  d.empty();
  EXPECT_EQ(kitEncode(d), "");
  NTXASNOctetString none;
  EXPECT_EQ(none.get_value(p, n), ASN_VALUE_NOT_SET);
  EXPECT_EQ(none.get_encoding(contents), ASN_VALUE_NOT_SET);
}

TEST(AsnNull, AlwaysPresent) {
  NTXASNNull n;
  EXPECT_EQ(kitEncode(n), "05 00");
  EXPECT_EQ(kitDecodeHex(n, "05 01 00"), ASN_INVALID_ENCODING);
  NTXASNNull opt;
  opt.set_optional(true);
  EXPECT_EQ(kitEncode(opt), "05 00");  // always present, so always written
  // This type writes nothing and reads with success without moving the cursor, so all 3 octets of
  // the INTEGER are left for the next reader.
  NTXASNNothing nothing;
  EXPECT_EQ(kitEncode(nothing), "");
  unsigned left = 0;
  EXPECT_EQ(kitDecodeHex(nothing, "02 01 01", &left), 0);
  EXPECT_EQ(left, 3u);
}

TEST(AsnObjectId, EncodingsBothWays) {
  const struct {
    std::vector<unsigned> arcs;
    const char* der;
  } cases[] = {
      {{1, 2, 840, 113549}, "06 06 2A 86 48 86 F7 0D"},
      {{2, 5, 4, 3}, "06 03 55 04 03"},
      {{0, 9, 2342, 19200300, 100, 1, 25}, "06 0A 09 92 26 89 93 F2 2C 64 01 19"},
      {{2, 999, 3}, "06 03 88 37 03"},
      {{1, 2, 0xFFFFFFFFu}, "06 06 2A 8F FF FF FF 7F"},
  };
  for (const auto& c : cases) {
    NTXASNObjectID o;
    o.set_value(c.arcs.data(), static_cast<unsigned>(c.arcs.size()));
    EXPECT_EQ(kitEncode(o), c.der);
    NTXASNObjectID back;
    ASSERT_EQ(kitDecodeHex(back, c.der), 0) << c.der;
    EXPECT_TRUE(back.is_equal(c.arcs.data(), static_cast<unsigned>(c.arcs.size()))) << c.der;
  }
}

TEST(AsnObjectId, Errors) {
  const struct {
    const char* name;
    const char* der;
    int rc;
  } reads[] = {
      {"first arc 2 alone", "06 01 55", ASN_INVALID_ENCODING},
      {"truncated subidentifier", "06 01 86", ASN_INVALID_ENCODING},
      {"empty contents", "06 00", ASN_NO_MORE_DATA},
      {"subidentifier beyond 32 bits", "06 07 2A 90 80 80 80 80 00", ASN_VALUE_OVERFLOW},
      // Subidentifiers are minimal: a leading 0x80 octet pads one.
      {"padded arc (EC public key)", "06 08 2A 80 86 48 CE 3D 02 01", ASN_INVALID_ENCODING},
      {"padded first subidentifier", "06 03 80 2A 03", ASN_INVALID_ENCODING},
      {"padded last arc", "06 03 2A 80 01", ASN_INVALID_ENCODING},
      {"padded zero arc", "06 03 2A 80 00", ASN_INVALID_ENCODING},
  };
  for (const auto& c : reads) {
    NTXASNObjectID o;
    unsigned left = 0;
    EXPECT_EQ(kitDecodeHex(o, c.der, &left), c.rc) << c.name;
    // A failed read must put the cursor back before the tag, so that a caller can try another type
    // at the same place. For 06 01 55 all 3 octets are left.
    EXPECT_EQ(left, kitBytes(c.der).size()) << c.name << ": cursor not restored";
    EXPECT_FALSE(o.is_present());
    // The contents given directly are read by the same rules.
    const std::string der = kitBytes(c.der);
    // Tag and length take two octets in these rows, so the contents start at offset 2. The row 06
    // 00 has no contents to pass and is left out.
    if (der.size() > 2) {
      NTXASNObjectID direct;
      EXPECT_EQ(direct.set_value(reinterpret_cast<const unsigned char*>(der.data()) + 2,
                                 static_cast<unsigned>(der.size() - 2)),
                c.rc)
          << c.name;
      EXPECT_FALSE(direct.is_present()) << c.name;
    }
  }
  // Minimal forms next to them still read: 0x80 inside a subidentifier is no padding.
  for (const char* der : {"06 07 2A 86 48 CE 3D 02 01", "06 03 2A 81 00", "06 02 2A 00"}) {
    // In 2A 81 00 the last arc is 1 * 128 + 0 = 128, where the octet 81 carries a digit. A zero
    // arc is the single octet 00.
    NTXASNObjectID o;
    EXPECT_EQ(kitDecodeHex(o, der), 0) << der;
  }
  // The second arc is limited to 39 under first arcs 0 and 1; otherwise 1.40 would give 40 + 40 =
  // 80, the same subidentifier as 2.0.
  const struct {
    std::vector<unsigned> arcs;
    int rc;
  } writes[] = {{{1, 40, 1}, ASN_OID_BAD_SECOND_ARC}, {{3, 1, 1}, ASN_OID_BAD_FIRST_ARC}, {{1, 2}, ASN_OID_TOO_SHORT}};
  for (const auto& c : writes) {
    NTXASNObjectID o;
    EXPECT_EQ(o.set_value(c.arcs.data(), static_cast<unsigned>(c.arcs.size())), 0);  // checked when encoding
    int rc = 0;
    kitEncode(o, &rc);
    EXPECT_EQ(rc, c.rc);
  }
}

TEST(AsnObjectId, NamesOrderAndText) {
  NTXASNObjectID o;
  EXPECT_EQ(o.set_value("NoSuchName"), ASN_CANT_CONVERT);
  EXPECT_EQ(o.set_value("1.2.3"), ASN_CANT_CONVERT);  // dotted text is not a name
  ASSERT_EQ(o.set_value("RSA"), 0);
  EXPECT_EQ(kitEncode(o), "06 09 2A 86 48 86 F7 0D 01 01 01");
  NTXASNBuffer out;
  ASSERT_EQ(o.display_name(out), 0);
  EXPECT_EQ(kitText(out), "RSA");
  out.clear();
  ASSERT_EQ(o.display(out), 0);
  EXPECT_EQ(kitText(out), "1.2.840.113549.1.1.1");
  std::ostringstream os;
  o.dump(os);
  EXPECT_EQ(os.str(), "1.2.840.113549.1.1.1 (RSA)");
  const unsigned unknownArcs[] = {1, 2, 840};
  NTXASNObjectID unknown;
  unknown.set_value(unknownArcs, 3);
  out.clear();
  // An identifier without a known name fails in the name form, while the dotted form still works.
  EXPECT_EQ(unknown.display_name(out), ASN_CANT_CONVERT);
  ASSERT_EQ(unknown.display(out), 0);
  EXPECT_EQ(kitText(out), "1.2.840");
  NTXASNObjectID absent;
  EXPECT_EQ(absent.display_name(out), ASN_VALUE_NOT_SET);
  std::ostringstream none;
  absent.dump(none);
  EXPECT_EQ(none.str(), "null");
  // The printable forms fold bytes above 0x7F; the name form folds the whole buffer.
  NTXASNBuffer high;
  high.append(static_cast<unsigned char>(0xC1));
  // The byte was in the buffer before the call, so this form has to leave it alone. The name form
  // below folds it too: C1 without its top bit is 41.
  o.display_printable(high);
  EXPECT_EQ(high.get_storage()[0], 0xC1);
  o.display_name_printable(high);
  EXPECT_EQ(high.get_storage()[0], 0x41);
  // Arcs are compared from the left. A shorter identifier that is a prefix of the other sorts
  // first, and a larger arc decides at once: 1.2.4 comes after 1.2.3.
  const unsigned a[] = {1, 2, 3}, b[] = {1, 2, 3, 4}, c[] = {1, 2, 4};
  NTXASNObjectID oa, ob, oc;
  oa.set_value(a, 3);
  ob.set_value(b, 4);
  oc.set_value(c, 3);
  EXPECT_EQ(NTXASNObjectID::compare(oa, ob), -1);
  EXPECT_EQ(NTXASNObjectID::compare(oc, oa), 1);
  EXPECT_EQ(NTXASNObjectID::compare(oa, oa), 0);
  oa.append_subident(4);
  EXPECT_EQ(NTXASNObjectID::compare(oa, ob), 0);
}

TEST(AsnPrimitive, SensitiveValuesAreWipedWithTheObject) {
  // A sensitive composite marks its members; their value buffers are zeroed on clear.
  struct Key : NTXASNSequence {
    NTXASNInteger d;
    // The member starts as ordinary, so the sensitive mark checked below can only come from its
    // registration with a sensitive parent.
    explicit Key(NTXASNSecurityType s) : NTXASNSequence(s), d(NTXASN_ORDINARY) { register_child(&d); }
  } key(NTXASN_SENSITIVE);
  EXPECT_EQ(key.d.get_secure(), NTXASN_SENSITIVE);
  const unsigned char secret[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  key.d.set_value(secret, 5);
  unsigned char* p;
  unsigned n;
  ASSERT_EQ(key.d.get_value(p, n), 0);
  key.d.emptyi();
  for (unsigned i = 0; i < n; ++i) EXPECT_EQ(p[i], 0);
}

}  // namespace
