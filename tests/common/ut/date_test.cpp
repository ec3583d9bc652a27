// Dates and times: the nfDate record byte for byte, comparison, day stepping
// across month, year and leap boundaries, parsing in each display format.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <clocale>
#include <cstring>
#include <string>

#include "common/fio/attrib.h"
#include "common/nls/fmt/nlsfmt.h"
#include "common/unx/attr/filetimes.h"
#include "common/ut/date.h"

namespace {

using Bytes = std::array<unsigned char, 7>;

Bytes bytesOf(const nfDate& d) {
  Bytes b;
  memcpy(b.data(), &d, 7);
  return b;
}

nfDate mk(unsigned year, unsigned mon, unsigned day, unsigned hour = 0, unsigned min = 0, unsigned sec = 0) {
  nfDate d;
  d.year[0] = static_cast<unsigned char>(year >> 8);
  d.year[1] = static_cast<unsigned char>(year);
  d.mon = static_cast<unsigned char>(mon);
  d.day = static_cast<unsigned char>(day);
  d.hour = static_cast<unsigned char>(hour);
  d.min = static_cast<unsigned char>(min);
  d.sec = static_cast<unsigned char>(sec);
  return d;
}

class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setlocale(LC_TIME, "C");
    setDateFmt(1);
    setTimeFmt(1);
  }
  void TearDown() override {
    setDateFmt(1);
    setTimeFmt(1);
  }
};

TEST(NfDate, InfinitiesByteExact) {
  nfDate d;
  memset(&d, 0x5a, sizeof d);
  dateSetMinusInfinite(&d);
  EXPECT_EQ(bytesOf(d), (Bytes{0, 0, 0, 0, 0, 0, 0}));
  memset(&d, 0x5a, sizeof d);
  dateSetPlusInfinite(&d);
  EXPECT_EQ(bytesOf(d), (Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0}));
}

TEST(NfDate, ConvertFromTmByteExact) {
  struct tm tm {};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 1;
  tm.tm_mday = 29;
  tm.tm_hour = 23;
  tm.tm_min = 58;
  tm.tm_sec = 7;
  nfDate d;
  dateConvert(&tm, &d);
  EXPECT_EQ(bytesOf(d), (Bytes{0x07, 0xE8, 2, 29, 23, 58, 7}));
  nfDate keep = d;
  dateConvert(static_cast<const struct tm*>(nullptr), &d);
  EXPECT_EQ(bytesOf(d), bytesOf(keep));
}

struct DigitsRow {
  const char* text;
  int rc;
  Bytes bytes;
};

TEST(NfDate, ConvertFromDigits) {
  const DigitsRow rows[] = {
      {"19991231235959", 0, {0x07, 0xCF, 12, 31, 23, 59, 59}},
      {"00010101000000", 0, {0x00, 0x01, 1, 1, 0, 0, 0}},
      {"2000022912", 109, {}},      // too short
      {"2000-2-29 1200", 109, {}},  // not digits
  };
  for (const auto& r : rows) {
    nfDate d;
    memset(&d, 0, sizeof d);
    EXPECT_EQ(dateConvert(r.text, &d), r.rc) << r.text;
    if (r.rc == 0) {
      EXPECT_EQ(bytesOf(d), r.bytes) << r.text;
    }
  }
}

TEST(NfDate, ToTmAndBack) {
  nfDate d = mk(1999, 12, 31, 23, 59, 58);
  struct tm tm = dateNFDate2Tm(&d);
  EXPECT_EQ(tm.tm_year, 99);
  EXPECT_EQ(tm.tm_mon, 11);
  EXPECT_EQ(tm.tm_mday, 31);
  EXPECT_EQ(tm.tm_hour, 23);
  EXPECT_EQ(tm.tm_min, 59);
  EXPECT_EQ(tm.tm_sec, 58);
  EXPECT_EQ(tm.tm_wday, 0);
  EXPECT_EQ(tm.tm_yday, 0);
  EXPECT_EQ(tm.tm_isdst, 1);
  nfDate back;
  dateConvert(&tm, &back);
  EXPECT_EQ(bytesOf(back), bytesOf(d));
}

TEST(NfDate, DsDateRoundTrip) {
  nfDate d = mk(0x1234, 5, 6, 7, 8, 9);
  dsDate_t ds;
  dateNfdateToDsdate(&d, &ds);
  EXPECT_EQ(ds.year, 0x1234);
  EXPECT_EQ(ds.mon, 5);
  EXPECT_EQ(ds.sec, 9);
  nfDate back;
  dateDsdateToNfdate(&ds, &back);
  EXPECT_EQ(bytesOf(back), (Bytes{0x12, 0x34, 5, 6, 7, 8, 9}));
}

struct CmpRow {
  const char* name;
  nfDate a, b;
  int sign;  // -1, 0, 1
};

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(NfDate, Compare) {
  nfDate minus, plus;
  dateSetMinusInfinite(&minus);
  dateSetPlusInfinite(&plus);
  const CmpRow rows[] = {
      {"minus infinity first", minus, mk(1, 1, 1), -1},
      {"plus infinity last", plus, mk(9999, 12, 31, 23, 59, 59), 1},
      {"equal", mk(2000, 2, 29, 1, 2, 3), mk(2000, 2, 29, 1, 2, 3), 0},
      {"year decides over month", mk(2001, 1, 1), mk(2000, 12, 31), 1},
      {"year bytes unsigned", mk(0x8000, 1, 1), mk(0x7FFF, 1, 1), 1},
      {"month", mk(2000, 3, 1), mk(2000, 2, 29), 1},
      {"second", mk(2000, 3, 1, 0, 0, 1), mk(2000, 3, 1, 0, 0, 2), -1},
  };
  for (const auto& r : rows) EXPECT_EQ(sign(dateCmp(&r.a, &r.b)), r.sign) << r.name;
  nfDate a = mk(2000, 1, 1), b = mk(2000, 5, 1);
  EXPECT_EQ(dateCmp(&a, &b), 1 - 5) << "same year gives the byte difference";
  EXPECT_EQ(dateCmp(&b, &a), 4);
  nfDate y1 = mk(2000, 1, 1), y2 = mk(2010, 1, 1);
  EXPECT_EQ(dateCmp(&y1, &y2), -1) << "different years give -1 or 1";
}

struct IncrRow {
  const char* name;
  nfDate from;
  int days;
  nfDate to;
};

TEST(NfDate, IncrementAcrossBoundaries) {
  const IncrRow rows[] = {
      {"zero days", mk(2023, 6, 15, 12, 0, 0), 0, mk(2023, 6, 15, 12, 0, 0)},
      {"end of month", mk(2023, 4, 30), 1, mk(2023, 5, 1)},
      {"end of year keeps time", mk(1999, 12, 31, 13, 14, 15), 1, mk(2000, 1, 1, 13, 14, 15)},
      {"leap day 2000", mk(2000, 2, 28), 1, mk(2000, 2, 29)},
      {"after leap day", mk(2000, 2, 29), 1, mk(2000, 3, 1)},
      {"1900 not leap", mk(1900, 2, 28), 1, mk(1900, 3, 1)},
      {"2100 not leap", mk(2100, 2, 28), 1, mk(2100, 3, 1)},
      {"2024 leap", mk(2024, 2, 28), 1, mk(2024, 2, 29)},
      {"a whole leap year", mk(2024, 1, 1), 366, mk(2025, 1, 1)},
      {"many years", mk(2000, 1, 1), 36525, mk(2100, 1, 1)},
      {"beyond 65,535 days of the year", mk(2000, 1, 1), 70000, mk(2191, 8, 27)},
      {"backwards over year end", mk(2000, 1, 1), -1, mk(1999, 12, 31)},
      {"backwards over leap day", mk(2000, 3, 1), -1, mk(2000, 2, 29)},
  };
  for (const auto& r : rows) {
    nfDate out;
    dateIncr(&r.from, r.days, &out);
    EXPECT_EQ(bytesOf(out), bytesOf(r.to)) << r.name;
  }
}

TEST(NfDate, IncrementOfInfinitiesAndRangeEnds) {
  nfDate minus, plus, out;
  dateSetMinusInfinite(&minus);
  dateSetPlusInfinite(&plus);
  dateIncr(&minus, 5, &out);
  EXPECT_EQ(bytesOf(out), bytesOf(minus));
  dateIncr(&plus, 5, &out);
  EXPECT_EQ(bytesOf(out), bytesOf(plus));
  nfDate late = mk(65534, 12, 31);
  dateIncr(&late, 1, &out);
  EXPECT_EQ(bytesOf(out), bytesOf(plus));
  nfDate mid = mk(2000, 1, 1);
  dateIncr(&mid, INT_MAX, &out);
  EXPECT_EQ(bytesOf(out), bytesOf(plus));
  dateIncr(&mid, INT_MIN, &out);
  EXPECT_EQ(bytesOf(out), bytesOf(minus));
  nfDate early = mk(0, 1, 1);
  dateIncr(&early, -1, &out);
  EXPECT_EQ(bytesOf(out), bytesOf(minus));
}

struct SubRow {
  const char* name;
  nfDate a, b;
  int days;
};

TEST(NfDate, Subtract) {
  const SubRow rows[] = {
      {"itself", mk(2000, 5, 5, 1), mk(2000, 5, 5, 23), 0},
      {"over leap day", mk(2000, 3, 1), mk(2000, 2, 28), 2},
      {"over a common February", mk(2001, 3, 1), mk(2001, 2, 28), 1},
      {"second later gives 0", mk(2000, 2, 28), mk(2000, 3, 1), 0},
      {"over year end", mk(2000, 1, 1), mk(1999, 12, 31), 1},
      {"a century", mk(2100, 1, 1), mk(2000, 1, 1), 36525},
      {"two centuries do not wrap", mk(2200, 1, 1), mk(2000, 1, 1), 73049},
  };
  for (const auto& r : rows) EXPECT_EQ(dateSub(&r.a, &r.b), r.days) << r.name;
}

TEST(NfDate, IncrementAndSubtractAgree) {
  nfDate start = mk(1996, 2, 27);
  for (int n = 0; n < 3000; n += 37) {
    nfDate out;
    dateIncr(&start, n, &out);
    ASSERT_EQ(dateSub(&out, &start), n) << n;
  }
}

struct ParseRow {
  const char* text;
  int rc;
  unsigned year, mon, day;
};

TEST_F(DateTest, ParseMonthDayYear) {
  const ParseRow rows[] = {
      {"2/29/2001", 2, 0, 0, 0},    {"2/29/2000", 0, 2000, 2, 29}, {"12/31/89", 0, 2089, 12, 31},
      {"12/31/95", 0, 1995, 12, 31}, {"12/31/1989", 2, 0, 0, 0},  {"1/1/1990", 0, 1990, 1, 1},
      {"13/1/2000", 2, 0, 0, 0},    {"0/1/2000", 2, 0, 0, 0},     {"4/31/2000", 2, 0, 0, 0},
      {"4/30/2000 trailing", 0, 2000, 4, 30},                      {"4/30", 2, 0, 0, 0},
      {"4-30-2000", 2, 0, 0, 0},    {"1/1/-5", 2, 0, 0, 0},       {"", 2, 0, 0, 0},
      {"1/1/99999999999", 2, 0, 0, 0},                             {"2/29/2100", 2, 0, 0, 0},
  };
  for (const auto& r : rows) {
    nfDate d = mk(1, 1, 1, 7, 8, 9);
    EXPECT_EQ(dateParse(r.text, &d), r.rc) << r.text;
    if (r.rc == 0) {
      EXPECT_EQ(bytesOf(d), bytesOf(mk(r.year, r.mon, r.day, 7, 8, 9))) << r.text;
    }
  }
}

struct FormatParseRow {
  int code;
  const char* text;
  unsigned year, mon, day;
};

TEST_F(DateTest, ParseInEachDateFormat) {
  const FormatParseRow rows[] = {
      {1, "03/04/2005", 2005, 3, 4}, {2, "04-03-2005", 2005, 3, 4}, {3, "2005-03-04", 2005, 3, 4},
      {4, "04.03.2005", 2005, 3, 4}, {5, "2005.03.04", 2005, 3, 4}, {6, "2005/03/04", 2005, 3, 4},
      {7, "04/03/2005", 2005, 3, 4}, {4, "4.3.05", 2005, 3, 4},
  };
  for (const auto& r : rows) {
    setDateFmt(r.code);
    nfDate d{};
    ASSERT_EQ(dateParse(r.text, &d), 0) << "code " << r.code << " " << r.text;
    EXPECT_EQ(bytesOf(d), bytesOf(mk(r.year, r.mon, r.day))) << "code " << r.code;
    // The display text of the date parses back to the same day.
    char dateText[DATE_TEXT_SIZE];
    psDateFormat(&d, dateText, nullptr);
    nfDate again{};
    EXPECT_EQ(dateParse(dateText, &again), 0) << dateText;
    EXPECT_EQ(bytesOf(again), bytesOf(d)) << dateText;
  }
}

TEST_F(DateTest, ParsePlusDaysMeansToday) {
  nfDate today, d{};
  dateLocal(&today);
  ASSERT_EQ(dateParse("+0", &d), 0);
  nfDate after;
  dateLocal(&after);
  // Around midnight the day may have moved on between the two readings.
  EXPECT_TRUE(memcmp(&d, &today, 4) == 0 || memcmp(&d, &after, 4) == 0);
  ASSERT_EQ(dateParse("+10", &d), 0);
  nfDate expect;
  dateIncr(&today, 10, &expect);
  EXPECT_LE(dateSub(&d, &expect), 1);
  // A sign with no number after it is today plus nothing.
  for (const char* text : {"+", "+x", "+ "}) {
    nfDate bare{};
    dateLocal(&today);
    ASSERT_EQ(dateParse(text, &bare), 0) << text;
    dateLocal(&after);
    EXPECT_TRUE(memcmp(&bare, &today, 4) == 0 || memcmp(&bare, &after, 4) == 0) << text;
  }
  EXPECT_EQ(dateParse("+99999999999", &d), 2) << "beyond the year range";
}

struct TimeRow {
  const char* text;
  int rc;
  unsigned hour, min, sec;
};

TEST_F(DateTest, ParseTwentyFourHour) {
  const TimeRow rows[] = {
      {"23:59:59", 0, 23, 59, 59}, {"24:00:00", 2, 0, 0, 0},  {"10", 0, 10, 0, 0},
      {"10:30", 0, 10, 30, 0},     {"10:", 0, 10, 0, 0},      {"10:30:", 0, 10, 30, 0},
      {"10:30:15a", 2, 0, 0, 0},   {"10:60:00", 2, 0, 0, 0},  {"10:00:60", 2, 0, 0, 0},
      {"-1:00:00", 2, 0, 0, 0},    {"", 2, 0, 0, 0},          {"10 pm", 2, 0, 0, 0},
      {"00:00:00", 0, 0, 0, 0},    {"1:2:3", 0, 1, 2, 3},
  };
  for (const auto& r : rows) {
    nfDate d = mk(2000, 1, 2, 3, 4, 5);
    EXPECT_EQ(timeParse(r.text, &d), r.rc) << r.text;
    if (r.rc == 0) {
      EXPECT_EQ(bytesOf(d), bytesOf(mk(2000, 1, 2, r.hour, r.min, r.sec))) << r.text;
    }
  }
}

TEST_F(DateTest, ParseTwelveHour) {
  setTimeFmt(4);  // %I:%M:%S%p with AM and PM
  const TimeRow rows[] = {
      {"12:00:00 am", 0, 0, 0, 0},  {"1:00:00 PM", 0, 13, 0, 0}, {"10pm", 0, 22, 0, 0},
      {"13:00:00 pm", 2, 0, 0, 0},  {"12:00:00 PM", 0, 12, 0, 0}, {"11:59:59AM", 0, 11, 59, 59},
      {"10:30pm", 0, 22, 30, 0},    {"10:30:00", 2, 0, 0, 0},     {"10:30:00 xm", 2, 0, 0, 0},
      {"0:30:00 am", 2, 0, 0, 0},   {"10", 2, 0, 0, 0},
      // A short time: one separator may follow the last number, then the marker itself.
      {"10:pm", 0, 22, 0, 0},       {"10 pm", 2, 0, 0, 0},        {"10: pm", 2, 0, 0, 0},
      {"10:30:PM", 0, 22, 30, 0},   {"10:30 pm", 2, 0, 0, 0},
  };
  for (const auto& r : rows) {
    nfDate d = mk(2000, 1, 2, 3, 4, 5);
    EXPECT_EQ(timeParse(r.text, &d), r.rc) << r.text;
    if (r.rc == 0) {
      EXPECT_EQ(bytesOf(d), bytesOf(mk(2000, 1, 2, r.hour, r.min, r.sec))) << r.text;
    }
  }
}

TEST_F(DateTest, ParseInEachTimeFormat) {
  const struct {
    int code;
    const char* text;
    unsigned hour, min, sec;
  } rows[] = {
      {1, "13:14:15", 13, 14, 15},     {2, "13,14,15", 13, 14, 15}, {3, "13.14.15", 13, 14, 15},
      {4, "01:14:15PM", 13, 14, 15},   {5, "1:14:15 pm", 13, 14, 15},
  };
  for (const auto& r : rows) {
    setTimeFmt(r.code);
    nfDate d{};
    ASSERT_EQ(timeParse(r.text, &d), 0) << "code " << r.code;
    EXPECT_EQ(d.hour, r.hour);
    EXPECT_EQ(d.min, r.min);
    EXPECT_EQ(d.sec, r.sec);
  }
}

TEST_F(DateTest, TwelveHourMarkerLongerThanAWordIsRefused) {
  setTimeFmt(4);
  // Bytes that are no characters end the case-blind comparison early; the text
  // after the hour is still longer than any marker and must not be copied.
  const char* rows[] = {"1 am\xff\xff\xff\xff", "1 am\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
                        "10:30 pm\xff\xff\xff\xff\xff\xff"};
  for (const char* text : rows) {
    nfDate d = mk(2000, 1, 2, 3, 4, 5);
    EXPECT_EQ(timeParse(text, &d), 2) << text;
    EXPECT_EQ(bytesOf(d), bytesOf(mk(2000, 1, 2, 3, 4, 5)));
  }
}

TEST_F(DateTest, InconsistentTimeFormatGivesOne) {
  strcpy(time_fmt_str, "%I:%M:%S");
  nfDate d{};
  EXPECT_EQ(timeParse("10:00:00", &d), 1);
  EXPECT_EQ(timeParse("anything", &d), 1);
  strcpy(time_fmt_str, "%H:%M:%S%p");
  EXPECT_EQ(timeParse("10:00:00", &d), 1);
}

// A date never set shows that there is none, never a date of zeros; every real date,
// midnight included, is formatted as before; a time of day on a zero date is no date.
TEST_F(DateTest, ShownDatesSayWhenThereIsNone) {
  nfDate minus;
  dateSetMinusInfinite(&minus);
  const struct {
    const char* name;
    nfDate d;
    bool set;
    const char* date;
    const char* time;
  } rows[] = {
      {"never set", mk(0, 0, 0), false, "(none)", ""},
      {"minus infinity", minus, false, "(none)", ""},
      {"a time on no date", mk(0, 0, 0, 5, 6, 7), false, "(none)", ""},
      {"a real date", mk(2005, 3, 4, 5, 6, 7), true, "03/04/2005", "05:06:07"},
      {"midnight of a real date", mk(2026, 12, 29), true, "12/29/2026", "00:00:00"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(dateIsSet(&r.d), r.set) << r.name;
    char date[DATE_TEXT_SIZE] = "x", time[DATE_TEXT_SIZE] = "x";
    dateFmtShown(&r.d, date, time);
    EXPECT_STREQ(date, r.date) << r.name;
    EXPECT_STREQ(time, r.time) << r.name;
    EXPECT_EQ(std::string(date).find("00/00/"), std::string::npos) << r.name;
    dateFmtShown(&r.d, nullptr, nullptr);  // either text may be left out
  }
}

TEST_F(DateTest, DisplayTexts) {
  nfDate d = mk(2005, 3, 4, 5, 6, 7);
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  psDateFormat(&d, date, time);
  EXPECT_STREQ(date, "03/04/2005");
  EXPECT_STREQ(time, "05:06:07");
  strcpy(date_fmt_str, "%m/%d/%y");
  psDateFormat(&d, date, nullptr);
  EXPECT_STREQ(date, "03/04/05  ") << "short dates line up with ten characters";
  setDateFmt(1);
  char both[DATE_TIME_TEXT_SIZE];
  EXPECT_STREQ(dateNfDateToString(&d, both), "03/04/2005 05:06:07");
  dsDate_t ds;
  dateNfdateToDsdate(&d, &ds);
  EXPECT_STREQ(dateDsdateToString(&ds, both), "03/04/2005 05:06:07");
  char t[12];
  setTimeFmt(3);
  EXPECT_STREQ(dateNfTimeToString(&d, t), "05.06.07");
  wchar_t wt[12];
  EXPECT_STREQ(dateNfTimeToString(&d, wt), L"05.06.07");
  setTimeFmt(4);
  nfDate pm = mk(2005, 3, 4, 17, 6, 7);
  psDateFormat(&pm, nullptr, time);
  EXPECT_STREQ(time, "05:06:07PM");
  wchar_t wdate[DATE_TEXT_SIZE], wtime[DATE_TEXT_SIZE];
  dateFmt(&pm, wdate, wtime);
  EXPECT_STREQ(wdate, L"03/04/2005");
  EXPECT_STREQ(wtime, L"05:06:07PM");
}

TEST_F(DateTest, DisplayOfInfinitiesDoesNotFail) {
  nfDate plus;
  dateSetPlusInfinite(&plus);
  char both[DATE_TIME_TEXT_SIZE];
  dateNfDateToString(&plus, both);
  EXPECT_LT(strlen(both), sizeof both);
}

struct ValidRow {
  dsDate_t d;
  int valid;
};

TEST_F(DateTest, ValidateDsDate) {
  const ValidRow rows[] = {
      {{2000, 2, 29, 23, 59, 59}, 1}, {{2001, 2, 29, 0, 0, 0}, 0}, {{2000, 13, 1, 0, 0, 0}, 0},
      {{2000, 1, 0, 0, 0, 0}, 0},     {{2000, 1, 1, 24, 0, 0}, 0}, {{2000, 1, 1, 0, 60, 0}, 0},
      {{2000, 1, 1, 0, 0, 60}, 0},    {{1989, 1, 1, 0, 0, 0}, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(dateValidateDsDate(&r.d), r.valid) << r.d.year << "-" << int(r.d.mon) << "-" << int(r.d.day)
                                                 << " " << int(r.d.hour) << ":" << int(r.d.min);
}

TEST_F(DateTest, RandomTextsGiveACodeAndValidFields) {
  std::mt19937 gen(99);
  const char alphabet[] = "0123456789/:-+ apmAPM.,x";
  for (int code = 1; code <= 5; ++code) {
    setDateFmt(code);
    setTimeFmt(code);
    for (int i = 0; i < 3000; ++i) {
      std::string text;
      int len = static_cast<int>(gen() % 14);
      for (int k = 0; k < len; ++k) text += alphabet[gen() % (sizeof alphabet - 1)];
      nfDate d{};
      int rc = dateParse(text.c_str(), &d);
      ASSERT_TRUE(rc == 0 || rc == 2) << text;
      if (rc == 0) {
        ASSERT_GE(d.mon, 1) << text;
        ASSERT_LE(d.mon, 12) << text;
        ASSERT_GE(d.day, 1) << text;
        ASSERT_LE(d.day, 31) << text;
      }
      nfDate t{};
      rc = timeParse(text.c_str(), &t);
      ASSERT_TRUE(rc == 0 || rc == 2) << text;
      if (rc == 0) {
        ASSERT_LE(t.hour, 23) << text;
        ASSERT_LE(t.min, 59) << text;
        ASSERT_LE(t.sec, 59) << text;
      }
    }
  }
}

TEST(DateNow, CurrentTimeIsPlausible) {
  nfDate local, gmt;
  dateLocal(&local);
  dateGmt(&gmt);
  EXPECT_GE((local.year[0] << 8) | local.year[1], 2020);
  EXPECT_GE(gmt.mon, 1);
  EXPECT_LE(gmt.mon, 12);
  dsDate_t ds;
  dateGmt(&ds);
  EXPECT_GE(ds.year, 2020);
  long usec = -1;
  nfDate now;
  GetTimeOfDay(&now, &usec);
  EXPECT_GE(usec, 0);
  EXPECT_LT(usec, 1000000);
  long secs = 0;
  psGetTimeOfDay(&secs, &usec);
  EXPECT_GT(secs, 1577836800L);
}

TEST(DateNow, LocalTimeOfKnownSeconds) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct tm tm;
  psLocalTime(172800, &tm);
  EXPECT_EQ(tm.tm_year, 70);
  EXPECT_EQ(tm.tm_mday, 3);
  setDateFmt(3);
  setTimeFmt(1);
  char text[DATE_TIME_TEXT_SIZE];
  EXPECT_STREQ(psDateTimeToString(951782400, text), "2000-02-29 00:00:00");
  setDateFmt(1);
  unsetenv("TZ");
  tzset();
}

TEST(DateNow, FileTimesOfAttributes) {
  setenv("TZ", "UTC", 1);
  tzset();
  setDateFmt(3);
  setTimeFmt(1);
  Attrib a{};
  a.dep.mtime = 951782400;  // 2000-02-29 00:00:00
  a.dep.atime = 951868799;  // 2000-02-29 23:59:59
  a.dep.ctime = 172800;     // 1970-01-03 00:00:00
  char m[DATE_TIME_TEXT_SIZE], acc[DATE_TIME_TEXT_SIZE], c[DATE_TIME_TEXT_SIZE];
  psGetFileTimes(&a, m, acc, c);
  EXPECT_STREQ(m, "2000-02-29 00:00:00");
  EXPECT_STREQ(acc, "2000-02-29 23:59:59");
  EXPECT_STREQ(c, "1970-01-03 00:00:00");

  // Only the requested texts are written; a null record writes none.
  strcpy(m, "untouched");
  strcpy(c, "untouched");
  psGetFileTimes(&a, nullptr, acc, nullptr);
  EXPECT_STREQ(acc, "2000-02-29 23:59:59");
  psGetFileTimes(nullptr, m, acc, c);
  EXPECT_STREQ(m, "untouched");
  EXPECT_STREQ(c, "untouched");
  setDateFmt(1);
  unsetenv("TZ");
  tzset();
}

}  // namespace
