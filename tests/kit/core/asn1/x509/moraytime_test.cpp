// Day counts, the X.509 Time and UTC date-time records.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <sstream>
#include <string>

#include "kit/core/asn1/x509/ntxasnmoraytime.h"
#include "kit_test_util.h"

namespace {

// Fields are not range checked, which the tests rely on to pass in hour 30 or a day number in the
// millions. All other members start at zero.
std::tm tmOf(int y, int mo, int d, int h, int mi, int s) {
  std::tm t = std::tm();
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

std::string encode(const NTXASNObject& o) {
  NTXASNBuffer out;
  EXPECT_EQ(o.write(out), 0);
  return kitHex(out);
}

std::string fields(const std::tm& t) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return b;
}

TEST(VariantTime, DayCounts) {
  // Day 1 is 1900-01-01 and the time of day is the fraction, so noon ends in .5. 1900 is not a
  // leap year, so 1901 starts at 366. 1970 is 70 * 365 + 17 leap days + 1 = 25568.
  struct Row {
    int y, mo, d, h, mi, s;
    double days;
  } rows[] = {{1900, 1, 1, 0, 0, 0, 1.0},       {1901, 1, 1, 0, 0, 0, 366.0},  {1970, 1, 1, 0, 0, 0, 25568.0},
              {2000, 2, 29, 12, 0, 0, 36584.5}, {2050, 1, 1, 0, 0, 0, 54788.0}};
  for (const Row& r : rows) {
    const std::tm t = tmOf(r.y, r.mo, r.d, r.h, r.mi, r.s);
    EXPECT_DOUBLE_EQ(NTXVariantTime(&t).get_days(), r.days) << r.y;
  }
  // The constructor taking a long counts seconds since 1970.
  NTXVariantTime epoch(0L);
  EXPECT_DOUBLE_EQ(epoch.get_days(), 25568.0);
  std::tm t;
  epoch.get_value(t);
  EXPECT_EQ(fields(t), "1970-01-01 00:00:00");
  EXPECT_EQ(t.tm_wday, 4);
  EXPECT_EQ(t.tm_yday, 0);
  EXPECT_EQ(t.tm_isdst, 0);
  const std::tm leap = tmOf(2000, 2, 29, 12, 0, 0);
  NTXVariantTime(&leap).get_value(t);
  EXPECT_EQ(fields(t), "2000-02-29 12:00:00");
  // The day of the year counts from 0: 31 days of January plus 28 of February.
  EXPECT_EQ(t.tm_yday, 59);
  // Fields out of range carry over.
  const std::tm over = tmOf(2023, 12, 31, 30, 0, -90);
  NTXVariantTime(&over).get_value(t);
  EXPECT_EQ(fields(t), "2024-01-01 05:58:30");
}

TEST(VariantTime, EveryDateRoundTrips) {
  std::tm t = tmOf(1900, 1, 1, 0, 0, 0);
  long count = 0;
  for (double d = 1.0; d < 2958465.0; d += 1.0, ++count) {  // 1900-01-01 .. 9999-12-31
    std::tm back;
    // The day number is passed as a day of January 1900 and carries over into the real date, so
    // the expected whole part is d itself.
    const std::tm in = tmOf(1900, 1, static_cast<int>(d), 13, 14, 15);
    NTXVariantTime v(&in);
    ASSERT_DOUBLE_EQ(std::floor(v.get_days()), d);
    v.get_value(back);
    // Compared exactly, not within a tolerance: converting to fields and back must give the
    // identical double.
    ASSERT_EQ(NTXVariantTime(&back).get_days(), v.get_days()) << d;
    ASSERT_EQ(back.tm_hour * 3600 + back.tm_min * 60 + back.tm_sec, 13 * 3600 + 14 * 60 + 15) << d;
    t = back;
  }
  EXPECT_EQ(fields(t), "9999-12-31 13:14:15");
  // The loop starts at 1 and ends before 2958465, so it runs once for each day up to 2958464.
  EXPECT_EQ(count, 2958464);
}

TEST(VariantTime, OneSecondTolerance) {
  // The times differ by 0 or by 2 seconds, so neither outcome depends on the rounding of the day
  // fraction.
  NTXVariantTime a(1000L), b(1000L), c(1002L);
  EXPECT_EQ(NTXVariantTime::compare(a, b), 0);
  EXPECT_EQ(NTXVariantTime::compare(a, c), -1);
  EXPECT_EQ(NTXVariantTime::compare(c, a), 1);
  std::tm t = tmOf(2000, 1, 1, 0, 0, 0);
  NTXVariantTime x(&t);
  NTXVariantTime half(0L);
  half = NTXVariantTime(946684800L);  // the same instant from seconds
  EXPECT_EQ(NTXVariantTime::compare(x, half), 0);
}

TEST(MorayTime, EncodingFollowsTheYear) {
  NTXASNMorayTime t;
  // X.509 uses UTCTime through 2049 and GeneralizedTime from 2050, so this is the last second of
  // the two-digit form. selected() is 0 for UTCTime and 1 for GeneralizedTime.
  std::tm v = tmOf(2049, 12, 31, 23, 59, 59);
  ASSERT_EQ(t.set_value(&v), 0);
  EXPECT_EQ(t.selected(), 0);
  EXPECT_EQ(encode(t), "17 0D " + kitHex(std::string("491231235959Z")));
  v = tmOf(2050, 1, 1, 0, 0, 0);
  ASSERT_EQ(t.set_value(&v), 0);
  EXPECT_EQ(t.selected(), 1);
  EXPECT_EQ(encode(t), "18 0F " + kitHex(std::string("20500101000000Z")));
  // Two-digit years cover 1950 to 2049, so 1949 has no valid encoding here.
  v = tmOf(1949, 6, 1, 0, 0, 0);
  EXPECT_EQ(t.set_value(&v), ASN_INVALID_VALUE);
  EXPECT_EQ(t.selected(), 1);  // the selection stays
  // A year of five digits does not fit the four that GeneralizedTime has.
  v = tmOf(10000, 1, 1, 0, 0, 0);
  EXPECT_EQ(t.set_value(&v), ASN_INVALID_VALUE);
}

TEST(MorayTime, StepsAcrossTheBoundary) {
  NTXASNMorayTime t;
  std::tm v = tmOf(2049, 12, 31, 23, 30, 0);
  ASSERT_EQ(t.set_value(&v), 0);
  // The step crosses into 2050, so the encoding must be chosen again; stepping back returns it to
  // UTCTime.
  ASSERT_EQ(t.add_hours(1), 0);
  EXPECT_EQ(t.selected(), 1);
  std::tm out;
  ASSERT_EQ(t.get_value(out), 0);
  EXPECT_EQ(fields(out), "2050-01-01 00:30:00");
  ASSERT_EQ(t.add_hours(-1), 0);
  EXPECT_EQ(t.selected(), 0);
  v = tmOf(2000, 3, 1, 0, 0, 0);
  t.set_value(&v);
  ASSERT_EQ(t.add_seconds(-1), 0);
  t.get_value(out);
  EXPECT_EQ(fields(out), "2000-02-29 23:59:59");
  NTXASNMorayTime empty;
  // A step needs a starting time: an empty value gives an error and must not become present
  // through the attempt.
  EXPECT_EQ(empty.add_hours(1), ASN_INVALID_ENCODING);
  EXPECT_FALSE(empty.is_present());
}

TEST(MorayTime, ComparesAcrossEncodings) {
  NTXASNMorayTime u, g;
  // Both encodings hold the same instant, as the two-digit year 49 means 2049.
  ASSERT_EQ(kitDecodeHex(u, "17 0D " + kitHex(std::string("491231235959Z"))), 0);
  ASSERT_EQ(kitDecodeHex(g, "18 0F " + kitHex(std::string("20491231235959Z"))), 0);
  EXPECT_EQ(NTXASNMorayTime::compare(u, g), 0);
  std::tm later = tmOf(2050, 1, 1, 0, 0, 1);
  NTXASNMorayTime l;
  l.set_value(&later);
  EXPECT_EQ(NTXASNMorayTime::compare(u, l), -1);
}

// The zone offset written in a time is applied: the instant is UTC.
TEST(MorayTime, OffsetsAreApplied) {
  // A plus offset is subtracted to reach UTC: 23:59:59 at +0130 is 22:29:59. A minus offset is
  // added, which here moves the time into the year 2000.
  struct Row {
    const char* name;
    const char* tag;
    const char* text;
    const char* utc;
  } rows[] = {
      {"utc with plus offset", "17", "991231235959+0130", "1999-12-31 22:29:59"},
      {"utc with minus offset crossing the year", "17", "991231235959-0100", "2000-01-01 00:59:59"},
      {"generalized with offset", "18", "20240229233000+1400", "2024-02-29 09:30:00"},
      {"generalized fraction ignored", "18", "20240229233000.5Z", "2024-02-29 23:30:00"},
      {"utc in Z", "17", "991231235959Z", "1999-12-31 23:59:59"},
  };
  for (const Row& r : rows) {
    NTXASNMorayTime t;
    const std::string text = r.text;
    // The length is written as a single octet, which holds for texts shorter than 128 characters.
    char len[4];
    std::snprintf(len, sizeof len, "%02X", static_cast<unsigned>(text.size()));
    ASSERT_EQ(kitDecodeHex(t, std::string(r.tag) + " " + len + " " + kitHex(text)), 0) << r.name;
    std::tm out;
    ASSERT_EQ(t.get_value(out), 0) << r.name;
    EXPECT_EQ(fields(out), r.utc) << r.name;
    NTXASNUTCDateTime rec;
    ASSERT_EQ(t.get_value(rec), 0);
    // Zero for every row, including the one written with a .5 fraction.
    EXPECT_EQ(rec.millisecond, 0u);
    // The instant is read a third way, as seconds, and turned back into fields to show that all
    // forms agree.
    long secs = 0;
    ASSERT_EQ(t.get_value(secs), 0);
    std::tm back;
    NTXVariantTime(secs).get_value(back);
    EXPECT_EQ(fields(back), r.utc) << r.name;
  }
}

// Seconds since 1970 do not depend on the process's time zone.
TEST(MorayTime, SecondsAreUtcInAnyZone) {
  const char* old = getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  NTXASNMorayTime t;
  // A July date puts the zones with summer time inside it, so a conversion through local time
  // would show up as a shift.
  std::tm v = tmOf(2024, 7, 1, 12, 0, 0);
  ASSERT_EQ(t.set_value(&v), 0);
  for (const char* zone : {"UTC0", "EST5EDT", "CET-1CEST", "NZST-12NZDT"}) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ value before the conversion runs.
    tzset();
    long s = 0;
    ASSERT_EQ(t.get_value(s), 0);
    EXPECT_EQ(s, 1719835200L) << zone;
  }
  // The environment is shared by the whole process, so the old zone is put back for later tests; a
  // variable that was not set is removed again, not left empty.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(MorayTime, GeneralizedCopyNowAndDump) {
  NTXASNMorayTime t;
  std::ostringstream s;
  t.dump(s);
  EXPECT_EQ(s.str(), "<not present>");
  std::tm v = tmOf(2030, 5, 6, 7, 8, 9);
  t.set_value(&v);
  NTXASNGeneralizedTime g;
  // The year 2030 is held as UTCTime, but the copy is written with a four-digit year.
  ASSERT_EQ(t.get_value(g), 0);
  EXPECT_EQ(encode(g), "18 0F " + kitHex(std::string("20300506070809Z")));
  std::ostringstream d;
  t.dump(d);
  EXPECT_EQ(d.str(), "2030/05/06 07:08:09");
  NTXASNMorayTime now;
  ASSERT_EQ(now.set_now(), 0);
  long s1 = 0;
  now.get_value(s1);
  // The clock may tick between set_now and this call, hence the margin of two seconds.
  EXPECT_LE(std::labs(s1 - static_cast<long>(std::time(nullptr))), 2L);
  NTXASNUTCDateTime r{2024, 2, 29, 12, 0, 0, 0};
  ASSERT_EQ(t.set_value(r), 0);
  NTXASNUTCDateTime back;
  t.get_value(back);
  EXPECT_TRUE(ntxasn_UTCEQ(r, back));
}

TEST(UtcDateTime, NormaliseAndCompare) {
  // 1000 milliseconds carry through every field into the next year. Month 0 is December of the
  // year before, and month 25 is January two years on. Day 0 is the exception: it stays as it is.
  struct Row {
    NTXASNUTCDateTime in, out;
  } rows[] = {
      {{2023, 12, 31, 23, 59, 59, 1000}, {2024, 1, 1, 0, 0, 0, 0}},
      {{2024, 0, 15, 1, 2, 3, 4}, {2023, 12, 15, 1, 2, 3, 4}},
      {{2023, 2, 29, 0, 0, 0, 0}, {2023, 3, 1, 0, 0, 0, 0}},
      {{2024, 2, 29, 0, 0, 0, 0}, {2024, 2, 29, 0, 0, 0, 0}},
      {{2024, 5, 0, 0, 0, 0, 0}, {2024, 5, 0, 0, 0, 0, 0}},
      {{2024, 25, 1, 0, 0, 0, 0}, {2026, 1, 1, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    NTXASNUTCDateTime c = r.in;
    ntxasn_UTCNormalize(c);
    EXPECT_TRUE(ntxasn_UTCEQ(c, r.out)) << r.in.year << "-" << r.in.month << "-" << r.in.day;
    // The day is also compared directly, so the row with day 0 does not rest on the equality
    // function alone.
    EXPECT_EQ(c.day, r.out.day);
  }
  NTXASNUTCDateTime a{2024, 1, 1, 10, 0, 0, 0}, b{2024, 1, 1, 11, 0, 0, 0};
  EXPECT_FALSE(ntxasn_UTCEQ(a, b));
  EXPECT_TRUE(ntxasn_UTCNE(a, b));
  EXPECT_TRUE(ntxasn_UTCLT(a, b));
  EXPECT_TRUE(ntxasn_UTCLE(a, b));
  EXPECT_FALSE(ntxasn_UTCGT(a, b));
  EXPECT_FALSE(ntxasn_UTCGE(a, b));
  EXPECT_TRUE(ntxasn_UTCGE(a, a));
  EXPECT_FALSE(ntxasn_UTCLT(a, a));
  // Month 13 becomes the next January, and the 999 milliseconds are dropped because std::tm has no
  // field for them.
  const std::tm t = ntxasn_UTC2TM(NTXASNUTCDateTime{2024, 13, 1, 0, 0, 0, 999});
  EXPECT_EQ(fields(t), "2025-01-01 00:00:00");
  const NTXASNUTCDateTime fromTm = ntxasn_TM2UTC(tmOf(2024, 1, 31, 24, 0, 0));
  EXPECT_TRUE(ntxasn_UTCEQ(fromTm, NTXASNUTCDateTime{2024, 2, 1, 0, 0, 0, 0}));
  NTXASNGeneralizedTime g;
  // The 500 milliseconds are not carried over; the record compared below has 0.
  g.set_value(2024, 3, 4, 5, 6, 7, 500, 0, 0);
  const NTXASNUTCDateTime fromGen = ntxasn_Gen2UTC(g);
  EXPECT_TRUE(ntxasn_UTCEQ(fromGen, NTXASNUTCDateTime{2024, 3, 4, 5, 6, 7, 0}));
  const NTXASNUTCDateTime now = ntxasn_UTCNow();
  // Only a lower bound can be checked, since the value comes from the running clock.
  EXPECT_GE(now.year, 2024u);
}

}  // namespace
