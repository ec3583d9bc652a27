// Time types: day counts, the X.509 Time and UTC date-time records.
#include "kit/core/asn1/x509/ntxasnmoraytime.h"

#include <cmath>
#include <ostream>

#include "kit/core/runtime/ntxsyslayer.h"

namespace {

// Converts times between the X.509 encodings, day counts in a double, std::tm and plain UTC
// records. A NTXASNMorayTime is read through fields, which decodes the selected alternative and
// removes its offset; the get_value overloads build their results from those UTC fields, some by
// way of NTXVariantTime. Writing goes through set_value, which picks the encoding by year.
// Stepping reads a time, normalises it as a day count and writes it back. The ntxasn_UTC functions
// work on unsigned records and compare normalised copies.
const double kOneSecond = 1.0 / 86400.0;

bool leap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A month outside 1-12 gives 31, which keeps the table index in range. February has 29 days in
// 2000 and 2024 but 28 in 1900.
unsigned monthLength(unsigned month, unsigned year) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  return month == 2 && leap(static_cast<long>(year)) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian; any year).
long daysFromCivil(long y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year. 1970-01-01 becomes
  // year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are moved down by 399 first to get the
  // floor; yoe then stays within 0-399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based year. Day 0 gives doe 135080, yoe 369,
// doy 306 and mp 10, hence January 1; the last line moves January and February into the next civil
// year, 1970.
void civilFromDays(long z, long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// 1899-12-31 is day 0.
const long kDay0 = daysFromCivil(1899, 12, 31);

}  // namespace

// ------------------------------------------------------------------ NTXVariantTime

NTXVariantTime::NTXVariantTime(const std::tm* t) : d_days(0) {
  // Not limited to one day: hour 25 or hour -2 gives a fraction above 1 or below 0, which the
  // final sum carries into the date. shiftTime relies on this.
  const double timeOfDay = (t->tm_sec + 60.0 * t->tm_min + 3600.0 * t->tm_hour) / 86400.0;
  // A month outside 0-11 runs into the neighbouring years; mday may exceed the month.
  long year = t->tm_year + 1900L + t->tm_mon / 12;
  int mon = t->tm_mon % 12;
  // The remainder of a negative month is negative: tm_mon -1 becomes December of the year before.
  if (mon < 0) {
    mon += 12;
    --year;
  }
  // Counts from the first of the month, so January 32 lands on February 1 and day 0 on the last
  // day of the month before.
  const long date = daysFromCivil(year, static_cast<unsigned>(mon + 1), 1) - kDay0 + t->tm_mday - 1;
  d_days = static_cast<double>(date) + timeOfDay;
}

NTXVariantTime::NTXVariantTime(long seconds) : d_days(seconds / 86400.0 + 25568.0) {}
NTXVariantTime::NTXVariantTime(const NTXVariantTime& other) : d_days(other.d_days) {}
NTXVariantTime::~NTXVariantTime() {}

NTXVariantTime& NTXVariantTime::operator=(const NTXVariantTime& other) {
  d_days = other.d_days;
  return *this;
}

NTXVariantTime& NTXVariantTime::operator=(const std::tm* t) { return *this = NTXVariantTime(t); }
NTXVariantTime& NTXVariantTime::operator=(long seconds) { return *this = NTXVariantTime(seconds); }

void NTXVariantTime::get_value(std::tm& t) const {
  long s = static_cast<long>(std::fmod(d_days * 86400.0, 86400.0));
  if (s < 0) s += 86400;
  double whole = std::floor(d_days);
  // The double may fall just short of a whole second: noon held as 43199.99999 seconds truncates
  // to 43199, and the remainder of 0.99999 rounds it up to 43200.
  if ((d_days - whole) * 86400.0 - static_cast<double>(s) > 0.5) ++s;
  // Rounded up to the next midnight: kept in the day before, 86400 seconds would read as
  // 00:00:00 of that day, a day early.
  if (s >= 86400) {
    s -= 86400;
    whole += 1;
  }
  t = std::tm();
  t.tm_sec = static_cast<int>(s % 60);
  t.tm_min = static_cast<int>((s / 60) % 60);
  t.tm_hour = static_cast<int>((s / 3600) % 24);
  const long d = static_cast<long>(whole);
  // Day 0 was a Sunday, so the remainder is the weekday: 25568 % 7 is 4, a Thursday, for
  // 1970-01-01. The second % 7 keeps days before day 0 within 0-6.
  t.tm_wday = static_cast<int>(((d % 7) + 7) % 7);
  long y;
  unsigned m, day;
  civilFromDays(d + kDay0, y, m, day);
  t.tm_yday = static_cast<int>(d + kDay0 - daysFromCivil(y, 1, 1));
  t.tm_mon = static_cast<int>(m) - 1;
  t.tm_mday = static_cast<int>(day);
  t.tm_year = static_cast<int>(y - 1900);
  t.tm_isdst = 0;
}

// A gap of up to about a second counts as equal, which absorbs the rounding of day fractions;
// times two seconds apart are ordered.
int NTXVariantTime::compare(const NTXVariantTime& a, const NTXVariantTime& b) {
  const double diff = a.d_days - b.d_days;
  if (diff < -kOneSecond) return -1;
  if (diff > kOneSecond) return 1;
  return 0;
}

// ------------------------------------------------------------------- NTXASNTime

NTXASNTime::NTXASNTime(NTXASNSecurityType security)
    : NTXASNChoice(security), utcTime(NTXASN_ORDINARY), generalTime(NTXASN_ORDINARY) {
  // The order matters: fields and set_value use 0 for utcTime and 1 for generalTime.
  register_child(&utcTime);
  register_child(&generalTime);
}

NTXASNTime::~NTXASNTime() {}

NTXASNMorayTime::NTXASNMorayTime(NTXASNSecurityType security) : NTXASNTime(security) {}
NTXASNMorayTime::~NTXASNMorayTime() {}

int NTXASNMorayTime::fields(NTXASNTimeFields& f) const {
  int rc;
  if (selected() == 0) {
    unsigned y, mo, d, h, mi, s;
    int oh, om;
    rc = utcTime.get_value(y, mo, d, h, mi, s, oh, om);
    if (rc != 0) return rc;
    f = NTXASNTimeFields{y, mo, d, h, mi, s, 0, oh, om};
  } else {
    unsigned y, mo, d, h, mi, s, fr;
    int oh, om;
    rc = generalTime.get_value(y, mo, d, h, mi, s, fr, oh, om);
    if (rc != 0) return rc;
    // The fraction in fr is dropped; a 0 is stored in its place.
    f = NTXASNTimeFields{y, mo, d, h, mi, s, 0, oh, om};
  }
  // The offset is applied (local GeneralizedTime without a zone is taken as UTC): the
  // fields of a time written with an offset are local to that offset, and taking them
  // as UTC would move the instant by the offset in every validity check.
  if (f.offsetHours != 100 && (f.offsetHours != 0 || f.offsetMinutes != 0)) {
    rc = ntxasn_apply_offset(f);
    if (rc != 0) return rc;
  }
  // From here on the fields are UTC, so callers can ignore the offset.
  f.offsetHours = f.offsetMinutes = 0;
  return 0;
}

namespace {
// tm counts years from 1900 and months from 0. tm_wday and tm_yday stay 0 and are not computed
// here.
std::tm tmOf(const NTXASNTimeFields& f) {
  std::tm t = std::tm();
  t.tm_year = static_cast<int>(f.year - 1900);
  t.tm_mon = static_cast<int>(f.month - 1);
  t.tm_mday = static_cast<int>(f.day);
  t.tm_hour = static_cast<int>(f.hour);
  t.tm_min = static_cast<int>(f.minute);
  t.tm_sec = static_cast<int>(f.second);
  t.tm_isdst = 0;
  return t;
}

// Moves the time by the given count of one broken-down field (normalised).
int shiftTime(NTXASNMorayTime& m, int std::tm::*field, int by) {
  std::tm t;
  int rc = m.get_value(t);
  if (rc != 0) return rc;
  t.*field += by;
  // The temporary takes its day count from t before get_value overwrites t. Hour 23 plus 2 is 25
  // and comes back as 01:00 on the next day.
  NTXVariantTime(&t).get_value(t);
  // The encoding is chosen anew: two hours after 2049-12-31 23:00 the time becomes a
  // GeneralizedTime.
  return m.set_value(&t);
}
}  // namespace

// Copies the fields without passing through a double. Milliseconds are 0 because fields drops the
// fraction.
int NTXASNMorayTime::get_value(NTXASNUTCDateTime& r) const {
  NTXASNTimeFields f;
  int rc = fields(f);
  if (rc != 0) return rc;
  r = NTXASNUTCDateTime{static_cast<unsigned>(f.year), static_cast<unsigned>(f.month), static_cast<unsigned>(f.day),
                        static_cast<unsigned>(f.hour), static_cast<unsigned>(f.minute),
                        static_cast<unsigned>(f.second), 0};
  return 0;
}

int NTXASNMorayTime::get_value(NTXVariantTime& v) const {
  NTXASNTimeFields f;
  int rc = fields(f);
  if (rc != 0) return rc;
  const std::tm t = tmOf(f);
  v = NTXVariantTime(&t);
  return 0;
}

// Goes through the day count, which also fills in the weekday and day of the year that tmOf leaves
// at 0. The 0L is needed, since a plain 0 would be ambiguous between the seconds and the pointer
// constructor.
int NTXASNMorayTime::get_value(std::tm& t) const {
  NTXVariantTime v(0L);
  int rc = get_value(v);
  if (rc != 0) return rc;
  v.get_value(t);
  return 0;
}

int NTXASNMorayTime::get_value(long& seconds) const {
  NTXASNTimeFields f;
  int rc = fields(f);
  if (rc != 0) return rc;
  std::tm t = tmOf(f);
  // UTC seconds, whatever the process's time zone: today's standard offset applied to every
  // date would put the seconds off wherever the zone's offset differed at that date.
  seconds = static_cast<long>(timegm(&t));
  return 0;
}

int NTXASNMorayTime::get_value(NTXASNGeneralizedTime& g) const {
  std::tm t;
  int rc = get_value(t);
  if (rc != 0) return rc;
  return g.set_value(static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                     static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                     static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec), 0, 0, 0);
}

int NTXASNMorayTime::set_value(const std::tm* t) {
  int rc;
  // tm_year 149 is 2049, the last year written as UTCTime.
  if (t->tm_year > 149) {
    rc = generalTime.set_value(static_cast<unsigned>(t->tm_year + 1900), static_cast<unsigned>(t->tm_mon + 1),
                               static_cast<unsigned>(t->tm_mday), static_cast<unsigned>(t->tm_hour),
                               static_cast<unsigned>(t->tm_min), static_cast<unsigned>(t->tm_sec), 0, 0, 0);
    if (rc != 0) return rc;
    // Selected only once the value has been accepted, so a refused one leaves the earlier choice
    // standing.
    return select(1);
  }
  rc = utcTime.set_value(static_cast<unsigned>(t->tm_year + 1900), static_cast<unsigned>(t->tm_mon + 1),
                         static_cast<unsigned>(t->tm_mday), static_cast<unsigned>(t->tm_hour),
                         static_cast<unsigned>(t->tm_min), static_cast<unsigned>(t->tm_sec), 0, 0);
  if (rc != 0) return rc;
  return select(0);
}

// The record is normalised on the way, so 1500 milliseconds add one second; the remaining 500 are
// lost.
int NTXASNMorayTime::set_value(const NTXASNUTCDateTime& r) {
  const std::tm t = ntxasn_UTC2TM(r);
  return set_value(&t);
}

int NTXASNMorayTime::set_now() {
  std::tm t;
  ntx_gmtime(static_cast<long>(std::time(nullptr)), &t);
  return set_value(&t);
}

// Negative steps work too. The field plus the step must fit an int, which limits add_seconds to
// about 68 years either way.
int NTXASNMorayTime::add_hours(int hours) { return shiftTime(*this, &std::tm::tm_hour, hours); }

int NTXASNMorayTime::add_seconds(int seconds) { return shiftTime(*this, &std::tm::tm_sec, seconds); }

int NTXASNMorayTime::compare(const NTXASNMorayTime& a, const NTXASNMorayTime& b) {
  NTXVariantTime va(0L), vb(0L);
  // If either time cannot be read, the objects are compared by the base class instead of as
  // instants.
  if (a.get_value(va) != 0 || b.get_value(vb) != 0) return NTXASNObject::compare(a, b);
  return NTXVariantTime::compare(va, vb);
}

std::ostream& NTXASNMorayTime::dump(std::ostream& os) const {
  if (!is_present()) return os << "<not present>";
  // Zeroed first because the result of get_value is not checked, and strftime needs defined
  // fields.
  std::tm t = std::tm();
  get_value(t);
  char buf[49];
  const size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %X", &t);
  return os.write(buf, static_cast<std::streamsize>(n));
}

// -------------------------------------------------------------- UTC date-times

void ntxasn_UTCNormalize(NTXASNUTCDateTime& r) {
  // Carries run from the smallest unit upward, so each loop sees what the one before added. The
  // fields are unsigned, so only excess is carried.
  while (r.millisecond >= 1000) {
    r.second += 1;
    r.millisecond -= 1000;
  }
  while (r.second >= 60) {
    r.minute += 1;
    r.second -= 60;
  }
  while (r.minute >= 60) {
    r.hour += 1;
    r.minute -= 60;
  }
  while (r.hour >= 24) {
    r.day += 1;
    r.hour -= 24;
  }
  while (r.month > 12) {
    r.year += 1;
    r.month -= 12;
  }
  if (r.month == 0) {
    r.year -= 1;
    r.month = 12;
  }
  // Comes last because month lengths need a month within 1-12 and the final year. January 60 of
  // 2024 loses 31 days and becomes February 29.
  while (r.day > monthLength(r.month, r.year)) {
    r.day -= monthLength(r.month, r.year);
    r.month += 1;
    if (r.month > 12) {
      r.year += 1;
      r.month = 1;
    }
  }
}

NTXASNUTCDateTime ntxasn_UTCCopy(const NTXASNUTCDateTime& r) {
  NTXASNUTCDateTime c = r;
  ntxasn_UTCNormalize(c);
  return c;
}

// The fields must not be negative, as the casts would turn -1 into a huge count. A leap second,
// tm_sec 60, becomes second 0 of the next minute.
NTXASNUTCDateTime ntxasn_TM2UTC(std::tm t) {
  NTXASNUTCDateTime r{static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                      static_cast<unsigned>(t.tm_mday),        static_cast<unsigned>(t.tm_hour),
                      static_cast<unsigned>(t.tm_min),         static_cast<unsigned>(t.tm_sec),
                      0};
  ntxasn_UTCNormalize(r);
  return r;
}

std::tm ntxasn_UTC2TM(const NTXASNUTCDateTime& record) {
  const NTXASNUTCDateTime r = ntxasn_UTCCopy(record);
  std::tm t = std::tm();
  t.tm_sec = static_cast<int>(r.second);
  t.tm_min = static_cast<int>(r.minute);
  t.tm_hour = static_cast<int>(r.hour);
  t.tm_mday = static_cast<int>(r.day);
  // Normalising has made the month at least 1, so tm_mon starts at 0.
  t.tm_mon = static_cast<int>(r.month) - 1;
  t.tm_year = static_cast<int>(r.year) - 1900;
  t.tm_isdst = 0;
  return t;
}

NTXASNUTCDateTime ntxasn_Gen2UTC(const NTXASNGeneralizedTime& g) {
  // A value that does not read gives the zero record.
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, fr = 0;
  int oh = 0, om = 0;
  if (g.get_value(y, mo, d, h, mi, s, fr, oh, om) != 0) y = mo = d = h = mi = s = 0;
  NTXASNUTCDateTime r{y, mo, d, h, mi, s, 0};
  ntxasn_UTCNormalize(r);
  return r;
}

NTXASNUTCDateTime ntxasn_UTCNow() {
  std::tm t;
  ntx_gmtime(static_cast<long>(std::time(nullptr)), &t);
  return ntxasn_TM2UTC(t);
}

// Exact to the millisecond, unlike NTXVariantTime::compare. 23:59:60 equals 00:00:00 of the next
// day, as both sides are normalised copies.
bool ntxasn_UTCEQ(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b) {
  const NTXASNUTCDateTime x = ntxasn_UTCCopy(a), y = ntxasn_UTCCopy(b);
  return x.year == y.year && x.month == y.month && x.day == y.day && x.hour == y.hour && x.minute == y.minute &&
         x.second == y.second && x.millisecond == y.millisecond;
}

bool ntxasn_UTCLT(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b) {
  const NTXASNUTCDateTime x = ntxasn_UTCCopy(a), y = ntxasn_UTCCopy(b);
  // Listed from the most to the least significant field, so the first difference decides.
  const unsigned fx[7] = {x.year, x.month, x.day, x.hour, x.minute, x.second, x.millisecond};
  const unsigned fy[7] = {y.year, y.month, y.day, y.hour, y.minute, y.second, y.millisecond};
  for (int i = 0; i < 7; ++i)
    if (fx[i] != fy[i]) return fx[i] < fy[i];
  return false;
}

bool ntxasn_UTCNE(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b) { return !ntxasn_UTCEQ(a, b); }
bool ntxasn_UTCLE(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b) {
  return ntxasn_UTCLT(a, b) || ntxasn_UTCEQ(a, b);
}
// Normalised records are totally ordered, so the remaining comparisons follow from ntxasn_UTCLT
// and ntxasn_UTCEQ.
bool ntxasn_UTCGT(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b) { return !ntxasn_UTCLE(a, b); }
bool ntxasn_UTCGE(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b) { return !ntxasn_UTCLT(a, b); }
