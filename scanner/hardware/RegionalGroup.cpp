// The Regional table: the character-type locale and the time zone.
#include <locale.h>
#include <time.h>

#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hardware/RegionalGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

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
  unsigned long dst = daylight != 0 ? 1 : 2;
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "Timezone daylight=", daylight);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Timezone tzname=", tzname[0]);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Timezone tzname daylight=", tzname[1]);
  KelTableRow* row = new KelTableRow();
  row->addAttrib(new KelTableAttrib(1, locale));
  row->addAttrib(new KelTableAttrib(2, seconds));
  row->addAttrib(new KelTableAttrib(3, sign));
  row->addAttrib(new KelTableAttrib(4, dst));
  row->addAttrib(new KelTableAttrib(5, static_cast<const char*>(tzname[0])));
  row->addAttrib(new KelTableAttrib(6, static_cast<const char*>(tzname[1])));
  table->addRow(row);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "RegionalGroup");
  return table;
}
