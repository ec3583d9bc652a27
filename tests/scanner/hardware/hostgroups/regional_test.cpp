// The Regional table over time zones and locales, against date's offset and zone name.
#include "host_fixture.h"

namespace hwtest {
namespace {

class Regional : public HostGroups {
 protected:
  // The table in a child with TZ and LC_ALL set (null: unset).
  std::string Row(const char* tz, const char* lcAll) {
    return InChild([&] {
      if (tz) setenv("TZ", tz, 1); else unsetenv("TZ");
      if (lcAll) setenv("LC_ALL", lcAll, 1); else unsetenv("LC_ALL");
      return Table(new RegionalGroup());
    });
  }
};

TEST_F(Regional, ZonesAndLocales) {
  struct Case { const char* tz; const char* lcAll; const char* row; };
  const Case cases[] = {
      {"UTC0", "C", "1=C | 2=0 | 3=1 | 4=2 | 5=UTC | 6=UTC\n"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "C", "1=C | 2=3600 | 3=1 | 4=1 | 5=CET | 6=CEST\n"},
      {"EST5", "C.UTF-8", "1=C.UTF-8 | 2=18000 | 3=2 | 4=2 | 5=EST | 6=EST\n"},
      {"<+0530>-5:30", "C", "1=C | 2=19800 | 3=1 | 4=2 | 5=+0530 | 6=+0530\n"},
      // A locale the system does not have.
      {"UTC0", "xx_NOWHERE.UTF-8", "1= | 2=0 | 3=1 | 4=2 | 5=UTC | 6=UTC\n"},
      // Zone files: daylight saving is this year's, not the zone's history (India had
      // it in the 1940s, Japan until 1951).
      {"Asia/Kolkata", "C", "1=C | 2=19800 | 3=1 | 4=2 | 5=IST | 6=IST\n"},
      {"Asia/Tokyo", "C", "1=C | 2=32400 | 3=1 | 4=2 | 5=JST | 6=JST\n"},
      {"Europe/Berlin", "C", "1=C | 2=3600 | 3=1 | 4=1 | 5=CET | 6=CEST\n"},
      {"UTC", "C", "1=C | 2=0 | 3=1 | 4=2 | 5=UTC | 6=UTC\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Row(c.tz, c.lcAll), c.row) << c.tz;
}

// Against date: the standard offset's sign and size, and the zone name, in winter.
TEST_F(Regional, AgreesWithDate) {
  for (const char* tz : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "JST-9", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
    std::string offset = Trimmed(scannertest::Shell(std::string("TZ='") + tz + "' date -d 2026-01-15T00:00Z +%z"));
    std::string july = Trimmed(scannertest::Shell(std::string("TZ='") + tz + "' date -d 2026-07-15T00:00Z +%z"));
    std::string name = Trimmed(scannertest::Shell(std::string("TZ='") + tz + "' date -d 2026-01-15T00:00Z +%Z"));
    std::string nameJuly = Trimmed(scannertest::Shell(std::string("TZ='") + tz + "' date -d 2026-07-15T00:00Z +%Z"));
    auto row = Attributes(Row(tz, "C"));
    // The standard offset is the smaller of winter's and summer's.
    auto seconds = [](const std::string& z) {
      long v = (z[1] - '0') * 36000 + (z[2] - '0') * 3600 + (z[3] - '0') * 600 + (z[4] - '0') * 60;
      return z[0] == '-' ? -v : v;
    };
    long standard = std::min(seconds(offset), seconds(july));
    EXPECT_EQ(Number(row[2]), static_cast<unsigned long long>(standard < 0 ? -standard : standard)) << tz;
    EXPECT_EQ(row[3], standard >= 0 ? "1" : "2") << tz;
    EXPECT_EQ(row[4], offset != july ? "1" : "2") << tz;
    EXPECT_EQ(row[5], seconds(offset) <= seconds(july) ? name : nameJuly) << tz;
  }
}

// Against date in the current year: daylight saving when January and July differ,
// and then the daylight name is that of the month with the larger offset.
TEST_F(Regional, DaylightIsThisYearsAsDateShowsIt) {
  const std::string year = Trimmed(scannertest::Shell("date +%Y"));
  for (const char* tz : {"Asia/Kolkata", "Asia/Tokyo", "Europe/Berlin", "UTC", "Australia/Sydney"}) {
    auto date = [&](const char* day, const char* format) {
      return Trimmed(scannertest::Shell(std::string("TZ='") + tz + "' date -d " + year + day + "T12:00Z " + format));
    };
    const std::string jan = date("-01-15", "+%z"), jul = date("-07-15", "+%z");
    const std::string janName = date("-01-15", "+%Z"), julName = date("-07-15", "+%Z");
    auto row = Attributes(Row(tz, "C"));
    EXPECT_EQ(row[4], jan != jul ? "1" : "2") << tz;
    auto seconds = [](const std::string& z) {
      long v = (z[1] - '0') * 36000 + (z[2] - '0') * 3600 + (z[3] - '0') * 600 + (z[4] - '0') * 60;
      return z[0] == '-' ? -v : v;
    };
    if (jan != jul) {
      EXPECT_EQ(row[6], seconds(jan) > seconds(jul) ? janName : julName) << tz;
    } else {
      EXPECT_EQ(row[6], row[5]) << tz;
    }
  }
}

}  // namespace
}  // namespace hwtest
