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

}  // namespace
}  // namespace hwtest
