// UTCTime and GeneralizedTime: parsing, setters, normalisation and offsets.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/ntxasntime.h"
#include "kit_test_util.h"

namespace {

// Gives the text as the object holds it, so that the tests see the exact digits and zone and not
// only the parsed numbers.
std::string stored(const NTXASNOctetString& t) {
  unsigned char* p;
  unsigned n;
  if (t.get_value(p, n) != 0) return "<absent>";
  return std::string(reinterpret_cast<char*>(p), n);
}

// Builds the element by hand with a single length octet, so the text must stay below 128
// characters.
int readText(NTXASNObject& o, unsigned char tag, const std::string& text) {
  std::string der;
  der += static_cast<char>(tag);
  der += static_cast<char>(text.size());
  der += text;
  NTXASNCBuffer c = kitCursor(der);
  return o.read(c);
}

struct UtcRow {
  const char* text;
  int rc;
  // The defaults let a row for a failing text give only the text and its error code.
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Hours and minutes of the offset both carry the sign: -0130 is -1 and -30.
  int oh = 0, om = 0;
};

// Two-digit years 50 to 99 mean 1950 to 1999, and 00 to 49 mean 2000 to 2049. Seconds may be
// missing and then read as 0, but a zone is required.
TEST(AsnUtcTime, Parsing) {
  const UtcRow rows[] = {
      {"4912312359Z", 0, 2049, 12, 31, 23, 59, 0, 0, 0},
      {"5001010000Z", 0, 1950, 1, 1, 0, 0, 0, 0, 0},
      {"991231235959Z", 0, 1999, 12, 31, 23, 59, 59, 0, 0},
      {"0001010000+0100", 0, 2000, 1, 1, 0, 0, 0, 1, 0},
      {"0001010000-0130", 0, 2000, 1, 1, 0, 0, 0, -1, -30},
      {"9912312359", ASN_INVALID_ENCODING},    // no zone
      {"9912312359Z1", ASN_INVALID_ENCODING},  // Z not last
      {"991231235Z", ASN_INVALID_ENCODING},    // a lone seconds digit
      {"99123123a9Z", ASN_INVALID_ENCODING},
      {"9912312359+01", ASN_INVALID_ENCODING},
      {"9912312359+01a0", ASN_INVALID_ENCODING},
      {"991231235959+010000", ASN_INVALID_ENCODING},  // longer than 17
  };
  for (const UtcRow& r : rows) {
    NTXASNUTCTime t;
    EXPECT_EQ(readText(t, 0x17, r.text), r.rc) << r.text;
    if (r.rc) {
      // A text that fails to parse must not stay behind as a value.
      EXPECT_FALSE(t.is_present()) << r.text;
      continue;
    }
    unsigned y, mo, d, h, mi, s;
    int oh, om;
    ASSERT_EQ(t.get_value(y, mo, d, h, mi, s, oh, om), 0) << r.text;
    EXPECT_EQ(y, r.y) << r.text;
    EXPECT_EQ(mo, r.mo) << r.text;
    EXPECT_EQ(d, r.d) << r.text;
    EXPECT_EQ(h, r.h) << r.text;
    EXPECT_EQ(mi, r.mi) << r.text;
    EXPECT_EQ(s, r.s) << r.text;
    EXPECT_EQ(oh, r.oh) << r.text;
    EXPECT_EQ(om, r.om) << r.text;
  }
}

TEST(AsnUtcTime, SettersAndNormalize) {
  NTXASNUTCTime t;
  // 1949 is one year below the range that two digits can express.
  EXPECT_EQ(t.set_value(1949, 12, 31, 0, 0, 0, 0, 0), ASN_INVALID_VALUE);
  EXPECT_FALSE(t.is_present());
  ASSERT_EQ(t.set_value(2000, 1, 1, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(stored(t), "000101000000Z");
  // With zero hours the sign can come only from the minutes, and it must still reach the text as
  // -0030.
  ASSERT_EQ(t.set_value(2000, 1, 1, 0, 0, 0, 0, -30), 0);
  EXPECT_EQ(stored(t), "000101000000-0030");
  ASSERT_EQ(t.set_value(2049, 12, 31, 23, 59, 59, 5, 30), 0);
  EXPECT_EQ(stored(t), "491231235959+0530");
  // 2050 on would be written as 50.. and read back as 1950: refused.
  EXPECT_EQ(t.set_value(2050, 1, 1, 0, 0, 0, 0, 0), ASN_INVALID_VALUE);
  EXPECT_EQ(t.set_value(2099, 1, 1, 0, 0, 0, 0, 0), ASN_INVALID_VALUE);
  EXPECT_FALSE(t.is_present());
  EXPECT_EQ(t.set_value(2000, 100, 1, 0, 0, 0, 0, 0), ASN_INVALID_VALUE);  // two digits only
  ASSERT_EQ(readText(t, 0x17, "0001010000+0100"), 0);
  // Midnight at +0100 is 23:00 UTC on the day before, so the date goes back to 31 December 1999.
  // The seconds missing from the input are written as 00.
  ASSERT_EQ(t.normalize(), 0);
  EXPECT_EQ(stored(t), "991231230000Z");
  // Normalising into 2050 would leave the two-digit range: refused.
  ASSERT_EQ(readText(t, 0x17, "4912312330-0100"), 0);
  // 23:30 at -0100 is 00:30 UTC on the next day, which is 1 January 2050.
  EXPECT_EQ(t.normalize(), ASN_INVALID_VALUE);
  NTXASNUTCTime absent;
  EXPECT_EQ(absent.normalize(), ASN_VALUE_NOT_SET);
  // Normalising an absent value is an error only while the value is mandatory. Reading it still
  // fails below, optional or not.
  absent.set_optional(true);
  EXPECT_EQ(absent.normalize(), 0);
  unsigned y, mo, d, h, mi, s;
  int oh, om;
  EXPECT_EQ(absent.get_value(y, mo, d, h, mi, s, oh, om), ASN_VALUE_NOT_SET);
}

// Minutes stop at 59, and hours and minutes may not have opposite signs: 1 and -30 is refused, not
// taken as half an hour. Both time types apply the same checks.
TEST(AsnUtcTime, OffsetChecks) {
  const struct {
    int oh, om;
  } bad[] = {{15, 0}, {0, 60}, {1, -30}, {-1, 30}, {-15, 0}, {0, -60}};
  for (const auto& b : bad) {
    NTXASNUTCTime t;
    EXPECT_EQ(t.set_value(2000, 1, 1, 0, 0, 0, b.oh, b.om), ASN_INVALID_VALUE) << b.oh << " " << b.om;
    NTXASNGeneralizedTime g;
    EXPECT_EQ(g.set_value(2000, 1, 1, 0, 0, 0, 0, b.oh, b.om), ASN_INVALID_VALUE) << b.oh << " " << b.om;
  }
}

TEST(AsnGeneralizedTime, Parsing) {
  const struct {
    const char* text;
    int rc;
    // Counted in thousandths of a second, so the digits are scaled by their place: .5 is 500 and
    // ,12 is 120.
    unsigned fraction;
    // The value 100 marks local time. It lies outside the real offsets, so it cannot be mistaken
    // for one.
    int oh;
  } rows[] = {
      {"20201231235959Z", 0, 0, 0},
      {"20201231235959.5Z", 0, 500, 0},
      {"20201231235959,12Z", 0, 120, 0},
      {"20201231235959.123Z", 0, 123, 0},
      {"20201231235959.1234", 0, 123, 100},   // further digits read and ignored; local time
      {"20201231235959", 0, 0, 100},          // no zone: local time
      {"20201231235959+0100", 0, 0, 1},
      {"20201231235959,123456Z", ASN_INVALID_ENCODING, 0, 0},  // longer than 19
      {"20201231235959.5+0100", ASN_INVALID_ENCODING, 0, 0},
      {"20201231235959.Z", ASN_INVALID_ENCODING, 0, 0},  // the separator alone fails as a zone
      {"2020123123595Z", ASN_INVALID_ENCODING, 0, 0},
      {"202012312359", ASN_INVALID_ENCODING, 0, 0},
  };
  for (const auto& r : rows) {
    NTXASNGeneralizedTime g;
    EXPECT_EQ(readText(g, 0x18, r.text), r.rc) << r.text;
    if (r.rc) continue;
    unsigned y, mo, d, h, mi, s, f;
    int oh, om;
    ASSERT_EQ(g.get_value(y, mo, d, h, mi, s, f, oh, om), 0) << r.text;
    EXPECT_EQ(y, 2020u);
    EXPECT_EQ(s, 59u);
    EXPECT_EQ(f, r.fraction) << r.text;
    EXPECT_EQ(oh, r.oh) << r.text;
  }
  NTXASNGeneralizedTime local;
  ASSERT_EQ(readText(local, 0x18, "20201231235959"), 0);
  // Local time has no known distance from UTC, so there is nothing to convert by.
  EXPECT_EQ(local.normalize(), ASN_INVALID_VALUE);
  NTXASNGeneralizedTime empty;
  unsigned y, mo, d, h, mi, s, f;
  int oh, om;
  // An object that was never set reports an encoding error here, whereas UTCTime reports that the
  // value is not set.
  EXPECT_EQ(empty.get_value(y, mo, d, h, mi, s, f, oh, om), ASN_INVALID_ENCODING);
}

// The setter takes the offset away from the given time and stores UTC with Z, so 23:30 at -1
// becomes 00:30 on the next day. The March rows check leap years: 2000 has a 29 February, 1900 and
// 2100 do not. Fractions keep their leading zeros and lose trailing ones: 50 is .05 and 7 is .007.
TEST(AsnGeneralizedTime, SettersWriteUtc) {
  const struct {
    unsigned y, mo, d, h, mi, s, f;
    int oh, om;
    const char* text;
  } rows[] = {
      {2020, 12, 31, 23, 30, 0, 0, -1, 0, "20210101003000Z"},
      {2020, 12, 31, 23, 30, 0, 0, 1, 0, "20201231223000Z"},
      {2020, 12, 31, 23, 30, 0, 50, 0, 0, "20201231233000.05Z"},
      {2020, 12, 31, 23, 30, 0, 500, 0, 0, "20201231233000.5Z"},
      {2020, 12, 31, 23, 30, 0, 7, 0, 0, "20201231233000.007Z"},
      {2000, 3, 1, 0, 30, 0, 0, 1, 0, "20000229233000Z"},
      {1900, 3, 1, 0, 30, 0, 0, 1, 0, "19000228233000Z"},
      {2100, 3, 1, 0, 30, 0, 0, 1, 0, "21000228233000Z"},
      {2020, 1, 31, 23, 50, 0, 0, 0, -15, "20200201000500Z"},
      {2020, 1, 1, 0, 10, 0, 0, 0, 15, "20191231235500Z"},
  };
  for (const auto& r : rows) {
    NTXASNGeneralizedTime g;
    ASSERT_EQ(g.set_value(r.y, r.mo, r.d, r.h, r.mi, r.s, r.f, r.oh, r.om), 0) << r.text;
    EXPECT_EQ(stored(g), r.text);
  }
  NTXASNGeneralizedTime g;
  // The year has four digits, so 10000 does not fit; a fraction of 1000 would be a whole second.
  EXPECT_EQ(g.set_value(10000, 1, 1, 0, 0, 0, 0, 0, 0), ASN_INVALID_VALUE);
  EXPECT_EQ(g.set_value(2020, 1, 1, 0, 0, 0, 1000, 0, 0), ASN_INVALID_VALUE);
  EXPECT_EQ(g.set_value(2020, 1, 1, 0, 0, 0, 0, 100, 0), ASN_INVALID_VALUE);  // local time is refused
  EXPECT_FALSE(g.is_present());
  // A fraction and a numeric offset do not go together in one text; the same time without the
  // fraction reads and normalises.
  ASSERT_EQ(readText(g, 0x18, "20200101001500.25+0015"), ASN_INVALID_ENCODING);
  ASSERT_EQ(readText(g, 0x18, "20200101001500+0015"), 0);
  ASSERT_EQ(g.normalize(), 0);
  EXPECT_EQ(stored(g), "20200101000000Z");
}

TEST(AsnTime, SegmentedTextIsAccepted) {
  // Tag 37 is 17 with the constructed bit. The text is split after the day into 6 and 7
  // characters, and the headers make the length (2 + 6) + (2 + 7) = 17, or 11 in hex.
  const std::string der = kitBytes("37 11 04 06 39 39 31 32 33 31 04 07 32 33 35 39 35 39 5A");
  NTXASNUTCTime t;
  NTXASNCBuffer c = kitCursor(der);
  ASSERT_EQ(t.read(c), 0);
  EXPECT_EQ(stored(t), "991231235959Z");
  NTXASNBuffer out;
  ASSERT_EQ(t.write(out), 0);
  // The segments are joined when written: a primitive 17 with length 0D for 13 characters.
  EXPECT_EQ(kitHex(out), "17 0D 39 39 31 32 33 31 32 33 35 39 35 39 5A");
}

}  // namespace
