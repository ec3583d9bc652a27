// The Regional table: the character-type locale and the time zone.
#include <locale.h>
#include <time.h>

#include <string>

#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hardware/RegionalGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

// Whether the zone keeps daylight saving this year, and its daylight name: the
// system library's daylight flag is set when the zone ever had it (India in the
// 1940s), so taken as it is it would report India and Japan as keeping daylight saving
// and name a daylight zone they do not have.  The zone's rules for the current year
// decide, read at mid-January and mid-July (one of them lies in any daylight-saving
// period, north or south).
struct Daylight {
  bool observed = false;
  std::string name;  // the zone's name in daylight time, else its standard name
};

Daylight daylightThisYear() {
  Daylight d;
  d.name = tzname[0];
  const time_t now = time(nullptr);
  struct tm today;
  if (!localtime_r(&now, &today)) return d;
  for (int month : {0, 6}) {
    struct tm probe = {};
    probe.tm_year = today.tm_year;
    probe.tm_mon = month;
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    const time_t at = mktime(&probe);
    struct tm local;
    if (at == static_cast<time_t>(-1) || !localtime_r(&at, &local)) continue;
    if (local.tm_isdst > 0) {
      d.observed = true;
      if (local.tm_zone) d.name = local.tm_zone;
    }
  }
  return d;
}

}  // namespace

KelTable* RegionalGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "RegionalGroup");
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  tzset();
  const char* locale = setlocale(LC_CTYPE, "");
  if (!locale) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "setlocale returned NULL");
    locale = "";
  }
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "LC_CTYPE locale=", locale);
  long west = timezone;
  unsigned long seconds, sign;
  if (-west >= 0) {
    seconds = static_cast<unsigned long>(-west);
    sign = 1;
  } else {
    seconds = static_cast<unsigned long>(west);
    sign = 2;
  }
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %ld", "Timezone seconds=", static_cast<long>(seconds));
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Timezone plus/minus=", sign == 1 ? "+" : "-");
  const Daylight thisYear = daylightThisYear();
  unsigned long dst = thisYear.observed ? 1 : 2;
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "Timezone daylight=", daylight);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Timezone tzname=", tzname[0]);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Timezone tzname daylight=", tzname[1]);
  KelTableRow* row = new KelTableRow();
  row->addAttrib(new KelTableAttrib(1, locale));
  row->addAttrib(new KelTableAttrib(2, seconds));
  row->addAttrib(new KelTableAttrib(3, sign));
  row->addAttrib(new KelTableAttrib(4, dst));
  row->addAttrib(new KelTableAttrib(5, static_cast<const char*>(tzname[0])));
  row->addAttrib(new KelTableAttrib(6, thisYear.name.c_str()));
  table->addRow(row);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "RegionalGroup");
  return table;
}
