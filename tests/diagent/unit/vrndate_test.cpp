// The dates of the mail-server plug-in's database records: a date, a blank and a time,
// or a date alone; anything else is no date.
#include <gtest/gtest.h>

#include <cstring>

#include "common/ut/date.h"
#include "diagent/agent/dihandlers.h"

namespace {

struct DateCase {
  const char* name;
  const char* text;
  unsigned year, mon, day, hour, min, sec;
};

TEST(MailServerDate, TextsAndTheDatesTheyGive) {
  const DateCase cases[] = {
      {"date and time", "2024-03-05 06:07:08", 2024, 3, 5, 6, 7, 8},
      {"a date alone is midnight", "2024-03-05", 2024, 3, 5, 0, 0, 0},
      {"month-first date", "12/31/1999 23:59:59", 1999, 12, 31, 23, 59, 59},
      {"a time that cannot be read leaves the date", "2024-03-05 25:00:00", 2024, 3, 5, 0, 0, 0},
      {"month 13 is no date", "2024-13-05 06:07:08", 0, 0, 0, 0, 0, 0},
      {"day 0 is no date", "2024-03-00", 0, 0, 0, 0, 0, 0},
      {"words are no date", "yesterday noon", 0, 0, 0, 0, 0, 0},
      {"empty text", "", 0, 0, 0, 0, 0, 0},
  };
  for (const DateCase& c : cases) {
    const nfDate d = vrnDateOfText(c.text);
    EXPECT_EQ(static_cast<unsigned>(d.year[0] << 8 | d.year[1]), c.year) << c.name;
    EXPECT_EQ(d.mon, c.mon) << c.name;
    EXPECT_EQ(d.day, c.day) << c.name;
    EXPECT_EQ(d.hour, c.hour) << c.name;
    EXPECT_EQ(d.min, c.min) << c.name;
    EXPECT_EQ(d.sec, c.sec) << c.name;
  }
  const nfDate none = vrnDateOfText(nullptr);
  const nfDate zero{};
  EXPECT_EQ(std::memcmp(&none, &zero, sizeof none), 0) << "no text";
}

}  // namespace
