// Dates and times: nfDate records, day arithmetic, parsing and display texts.
#include "common/ut/date.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/nls/fmt/nlsfmt.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/pathshim.h"
#include "common/ut/base/rc.h"

namespace {

// Days before each month, common and leap years.
const int sofar[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

int isLeap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 1 : 0; }

// Leap years in [0, y).
long leapsBefore(long y) { return (y + 3) / 4 - (y + 99) / 100 + (y + 399) / 400; }

// Days from 1 January of year 0 to 1 January of year y.
long daysBefore(long y) { return 365 * y + leapsBefore(y); }

// Packed day number of a record: the year in the upper 16 bits, the day of the year
// (1 = 1 January) in the lower 16; 0 when the month is outside 1..12 (both infinities).
uint32_t makeday(const nfDate* d) {
  if (d->mon < 1 || d->mon > 12) return 0;
  const unsigned year = GetTwo(d->year);
  const unsigned yday = static_cast<unsigned>(sofar[isLeap(year)][d->mon - 1] + d->day);
  return (static_cast<uint32_t>(year) << 16) | (yday & 0xFFFF);
}

// Stores year, month and day of the yday-th day counted from 1 January of year; a yday
// beyond the year's end runs into the following years, one before 1 January into the
// years before (the time bytes are left alone).  The day is counted in full rather than
// in the 16 bits of a packed day number, so any distance lands on its true date.
void makedate(long year, long yday, nfDate* out) {
  const long abs = daysBefore(year) + yday - 1;  // 0 = 1 January of year 0
  const long cycle = 146097;                     // days in 400 years
  long y = (abs / cycle) * 400;
  long rem = abs % cycle;
  while (rem >= 365 + isLeap(y)) {
    rem -= 365 + isLeap(y);
    ++y;
  }
  const int day = static_cast<int>(rem) + 1;
  const int leap = isLeap(y);
  int m = 1;
  while (sofar[leap][m] < day) ++m;
  SetTwo(out->year, static_cast<unsigned short>(y));
  out->mon = static_cast<unsigned char>(m);
  out->day = static_cast<unsigned char>(day - sofar[leap][m - 1]);
}

int monthLength(int year, int month) {
  static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 ? 28 + isLeap(year) : len[month - 1];
}

// One "%d" of scanf: blanks, an optional sign, digits.  False when no digits
// stand there or the value leaves the int range.
bool scanInt(const char*& p, int* value) {
  const char* s = p;
  while (isspace(static_cast<unsigned char>(*s))) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = (*s++ == '-');
  if (!isdigit(static_cast<unsigned char>(*s))) return false;
  long long v = 0;
  while (isdigit(static_cast<unsigned char>(*s))) {
    v = v * 10 + (*s++ - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  *value = static_cast<int>(v);
  p = s;
  return true;
}

// One separator of a scanf format: a blank matches any run of white space.
bool scanSep(const char*& p, char sep) {
  if (sep == '\0') return false;
  if (isspace(static_cast<unsigned char>(sep))) {
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    return true;
  }
  if (*p != sep) return false;
  ++p;
  return true;
}

// Up to three numbers separated by sep; returns how many were read.  end
// receives the position after the last number read.
int scanNumbers(const char* text, char sep, int v[3], const char** end) {
  const char* p = text;
  int n = 0;
  v[0] = v[1] = v[2] = 0;
  while (n < 3) {
    const char* q = p;
    if (n > 0 && !scanSep(q, sep)) break;
    if (!scanInt(q, &v[n])) break;
    p = q;
    ++n;
  }
  *end = p;
  return n;
}

// scanf's "%5s": skips white space, takes up to five other characters.
void scanWord(const char* p, char word[6]) {
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  int k = 0;
  while (k < 5 && *p != '\0' && !isspace(static_cast<unsigned char>(*p))) word[k++] = *p++;
  word[k] = '\0';
}

bool isMarker(const char* word) {
  return (am_str[0] != '\0' && utshim::icmp(word, am_str) == 0) ||
         (pm_str[0] != '\0' && utshim::icmp(word, pm_str) == 0);
}

}  // namespace

void dateConvert(const struct tm* tm, nfDate* d) {
  if (tm == nullptr || d == nullptr) return;
  SetTwo(d->year, static_cast<unsigned short>(tm->tm_year + 1900));
  d->mon = static_cast<unsigned char>(tm->tm_mon + 1);
  d->day = static_cast<unsigned char>(tm->tm_mday);
  d->hour = static_cast<unsigned char>(tm->tm_hour);
  d->min = static_cast<unsigned char>(tm->tm_min);
  d->sec = static_cast<unsigned char>(tm->tm_sec);
}

int dateConvert(const char* digits, nfDate* d) {
  if (digits == nullptr || d == nullptr) return RC_INVALID_PARM;
  for (int i = 0; i < 14; ++i)
    if (!isdigit(static_cast<unsigned char>(digits[i]))) return RC_INVALID_PARM;
  auto num = [digits](int at, int len) {
    int v = 0;
    for (int i = 0; i < len; ++i) v = v * 10 + (digits[at + i] - '0');
    return v;
  };
  SetTwo(d->year, static_cast<unsigned short>(num(0, 4)));
  d->mon = static_cast<unsigned char>(num(4, 2));
  d->day = static_cast<unsigned char>(num(6, 2));
  d->hour = static_cast<unsigned char>(num(8, 2));
  d->min = static_cast<unsigned char>(num(10, 2));
  d->sec = static_cast<unsigned char>(num(12, 2));
  return RC_OK;
}

struct tm dateNFDate2Tm(const nfDate* d) {
  struct tm tm {};
  tm.tm_sec = d->sec;
  tm.tm_min = d->min;
  tm.tm_hour = d->hour;
  tm.tm_mday = d->day;
  tm.tm_mon = d->mon - 1;
  tm.tm_year = GetTwo(d->year) - 1900;
  tm.tm_wday = 0;
  tm.tm_yday = 0;
  tm.tm_isdst = 1;
  return tm;
}

void dateNfdateToDsdate(const nfDate* src, dsDate_t* dst) {
  dst->year = GetTwo(src->year);
  dst->mon = src->mon;
  dst->day = src->day;
  dst->hour = src->hour;
  dst->min = src->min;
  dst->sec = src->sec;
}

void dateDsdateToNfdate(const dsDate_t* src, nfDate* dst) {
  SetTwo(dst->year, src->year);
  dst->mon = src->mon;
  dst->day = src->day;
  dst->hour = src->hour;
  dst->min = src->min;
  dst->sec = src->sec;
}

void dateSetMinusInfinite(nfDate* d) { memset(d, 0, sizeof *d); }

void dateSetPlusInfinite(nfDate* d) {
  memset(d, 0, sizeof *d);
  SetTwo(d->year, 0xFFFF);
}

int dateCmp(const nfDate* a, const nfDate* b) {
  unsigned ya = GetTwo(a->year), yb = GetTwo(b->year);
  if (ya != yb) return ya > yb ? 1 : -1;
  // The difference of the first unequal byte, month to second. memcmp promises only its
  // sign: the magnitude differs between its variants (and under the sanitizers).
  const unsigned char* pa = &a->mon;
  const unsigned char* pb = &b->mon;
  for (int i = 0; i < 5; i++)
    if (pa[i] != pb[i]) return pa[i] - pb[i];
  return 0;
}

void dateIncr(const nfDate* src, int days, nfDate* out) {
  nfDate copy = *src;
  const uint32_t dn = makeday(&copy);
  if (dn == 0 || copy.day == 0) {
    *out = copy;
    return;
  }
  const long year = static_cast<long>(dn >> 16);
  const long yday = static_cast<long>(dn & 0xFFFF) + days;
  // Beyond the record's year range the result is the infinity on that side.
  const long abs = daysBefore(year) + yday - 1;
  if (abs < 0) {
    dateSetMinusInfinite(out);
    return;
  }
  if (abs >= daysBefore(0xFFFF)) {
    dateSetPlusInfinite(out);
    return;
  }
  makedate(year, yday, &copy);
  *out = copy;
}

int dateSub(const nfDate* a, const nfDate* b) {
  const uint32_t dnA = makeday(a), dnB = makeday(b);
  if (dnB > dnA) return 0;
  // Counted in full, not modulo 65,536: dates 179 years apart or more keep their
  // true distance.
  const long n = daysBefore(static_cast<long>(dnA >> 16)) - daysBefore(static_cast<long>(dnB >> 16)) +
                 static_cast<long>(dnA & 0xFFFF) - static_cast<long>(dnB & 0xFFFF);
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

int dateParse(const char* text, nfDate* d) {
  if (text == nullptr || d == nullptr) return 2;
  if (text[0] == '+') {
    // The number after the sign, 0 when none follows; one too large for an int is
    // beyond the year range.
    const char* p = text + 1;
    int n = 0;
    const char* q = p;
    while (isspace(static_cast<unsigned char>(*q))) ++q;
    if (*q == '+' || *q == '-') ++q;
    if (isdigit(static_cast<unsigned char>(*q)) && !scanInt(p, &n)) return 2;
    nfDate today;
    dateLocal(&today);
    nfDate moved;
    dateIncr(&today, n, &moved);
    if (moved.mon == 0) return 2;  // beyond the year range
    SetTwo(d->year, GetTwo(moved.year));
    d->mon = moved.mon;
    d->day = moved.day;
    return 0;
  }
  // Field order from the first three conversions of the layout.
  int yPos = -1, mPos = -1, dPos = -1, conv = 0;
  for (const char* f = date_fmt_str; *f != '\0' && conv < 3; ++f) {
    if (*f != '%') continue;
    ++f;
    if (*f == 'E' || *f == 'O') ++f;
    if (*f == '\0') break;
    if (*f == 'Y' || *f == 'y') yPos = conv;
    else if (*f == 'd') dPos = conv;
    else if (*f == 'm') mPos = conv;
    ++conv;
  }
  if (yPos < 0 || mPos < 0 || dPos < 0) return 2;
  int v[3];
  const char* end;
  if (scanNumbers(text, date_sep, v, &end) < 3) return 2;
  int year = v[yPos], month = v[mPos], day = v[dPos];
  if (year < 0) return 2;
  if (year >= 100) {
    // A year the record's 16 bits cannot hold would be stored as another year, and
    // 65,535 is the year of plus infinity.
    if (year < 1990 || year > 0xFFFE) return 2;
  } else {
    year += year < 90 ? 2000 : 1900;
  }
  if (month < 1 || month > 12) return 2;
  if (day < 1 || day > monthLength(year, month)) return 2;
  SetTwo(d->year, static_cast<unsigned short>(year));
  d->mon = static_cast<unsigned char>(month);
  d->day = static_cast<unsigned char>(day);
  return 0;
}

int timeParse(const char* text, nfDate* d) {
  int hPos = -1, mPos = -1, sPos = -1, conv = 0, num = 0;
  bool twelve = false, marker = false;
  for (const char* f = time_fmt_str; *f != '\0' && conv < 4; ++f) {
    if (*f != '%') continue;
    ++f;
    if (*f == 'E' || *f == 'O') ++f;
    if (*f == '\0') break;
    switch (*f) {
      case 'H': hPos = num++; break;
      case 'I': hPos = num++; twelve = true; break;
      case 'M': mPos = num++; break;
      case 'S': sPos = num++; break;
      case 'p': marker = true; break;
      default: break;
    }
    ++conv;
  }
  if (twelve != marker) return 1;
  if (hPos < 0 || mPos < 0 || sPos < 0 || num != 3) return 1;
  if (text == nullptr || d == nullptr) return 2;

  int v[3];
  const char* end;
  int n = scanNumbers(text, time_sep, v, &end);
  char word[6];
  scanWord(end, word);
  bool ok = false;
  if (n == 3) {
    ok = twelve ? word[0] != '\0' : word[0] == '\0';
  } else if ((n == 1 && hPos == 0) || (n == 2 && hPos == 0 && mPos == 1)) {
    // Only the leading hour, or hour and minute: one trailing separator may
    // follow, then nothing (24-hour) or the marker (12-hour).
    const char* rest = end;
    if (*rest != '\0' && *rest == time_sep) ++rest;
    if (twelve) {
      ok = strlen(rest) < sizeof word && isMarker(rest);
      if (ok) strcpy(word, rest);
    } else {
      ok = *rest == '\0';
    }
  }
  if (!ok) return 2;
  if (twelve && !isMarker(word)) return 2;
  int hour = v[hPos], minute = v[mPos], second = v[sPos];
  if (twelve ? (hour < 1 || hour > 12) : (hour < 0 || hour > 23)) return 2;
  if (minute < 0 || minute > 59 || second < 0 || second > 59) return 2;
  if (twelve) {
    bool pm = pm_str[0] != '\0' && utshim::icmp(word, pm_str) == 0;
    if (pm && hour < 12) hour += 12;
    else if (!pm && hour == 12) hour = 0;
  }
  d->hour = static_cast<unsigned char>(hour);
  d->min = static_cast<unsigned char>(minute);
  d->sec = static_cast<unsigned char>(second);
  return 0;
}

int dateValidateDsDate(const dsDate_t* d) {
  if (d == nullptr) return 0;
  char text[DATE_TIME_TEXT_SIZE];
  dateDsdateToString(d, text);
  nfDate parsed{};
  if (dateParse(text, &parsed) != 0) return 0;
  return d->hour <= 23 && d->min < 60 && d->sec < 60 ? 1 : 0;
}

void dateFmt(const nfDate* d, char* dateText, char* timeText) { psDateFormat(d, dateText, timeText); }

void dateFmt(const nfDate* d, wchar_t* dateText, wchar_t* timeText) {
  psDateFormat(d, dateText, timeText);
}

bool dateIsSet(const nfDate* d) { return d && (GetTwo(d->year) != 0 || d->mon != 0 || d->day != 0); }

void dateFmtShown(const nfDate* d, char* dateText, char* timeText) {
  if (dateIsSet(d)) {
    psDateFormat(d, dateText, timeText);
    return;
  }
  if (dateText) snprintf(dateText, DATE_TEXT_SIZE, "%s", "(none)");
  if (timeText) timeText[0] = '\0';
}

char* dateNfDateToString(const nfDate* d, char* out) {
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  psDateFormat(d, date, time);
  snprintf(out, DATE_TIME_TEXT_SIZE, "%s %s", date, time);
  return out;
}

char* dateDsdateToString(const dsDate_t* d, char* out) {
  nfDate n;
  dateDsdateToNfdate(d, &n);
  return dateNfDateToString(&n, out);
}

char* dateNfTimeToString(const nfDate* d, char* out) {
  snprintf(out, 12, "%2.2d%c%2.2d%c%2.2d", d->hour, time_sep, d->min, time_sep, d->sec);
  return out;
}

wchar_t* dateNfTimeToString(const nfDate* d, wchar_t* out) {
  swprintf(out, 12, L"%2.2d%lc%2.2d%lc%2.2d", d->hour, static_cast<wint_t>(static_cast<unsigned char>(time_sep)),
           d->min, static_cast<wint_t>(static_cast<unsigned char>(time_sep)), d->sec);
  return out;
}
