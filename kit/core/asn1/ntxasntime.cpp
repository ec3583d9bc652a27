// UTCTime and GeneralizedTime.
#include "kit/core/asn1/ntxasntime.h"

#include <string>

namespace {

// Compares with ASCII directly, so the locale has no influence and bytes from 0x80 up are never
// digits.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Two digits as a number from 0 to 99: "47" gives 47. Nothing is checked here, so callers must
// have tested both characters with isDigit or allDigits first.
long pair(const unsigned char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// True for n = 0. The caller guarantees n readable characters, which is why the length tests stand
// before this call in each condition.
bool allDigits(const unsigned char* p, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    if (!isDigit(p[i])) return false;
  return true;
}

// Zone designator at position zone of an n-character text: "Z" as the last
// character, or a sign and four digits as the last five.
int parseZone(const unsigned char* p, unsigned n, unsigned zone, NTXASNTimeFields& f) {
  // Comes before the first read of p[zone]. A UTCTime that ends after its seconds, such as
  // "240102030405", has zone = n = 12 and is refused here.
  if (zone >= n) return ASN_INVALID_ENCODING;
  if (p[zone] == 'Z') {
    if (zone != n - 1) return ASN_INVALID_ENCODING;
    f.offsetHours = f.offsetMinutes = 0;
    return 0;
  }
  if (p[zone] == '+' || p[zone] == '-') {
    // n < 5 is tested first because n - 5 is unsigned and would wrap. For "240102030405+0130", n
    // is 17 and zone is 12, exactly n - 5.
    if (n < 5 || zone != n - 5 || !allDigits(p + zone + 1, 4)) return ASN_INVALID_ENCODING;
    // The sign goes to both parts, so "-0530" gives -5 and -30, the form checkOffset requires. The
    // size of the offset is not judged here.
    const int sign = p[zone] == '+' ? 1 : -1;
    f.offsetHours = sign * static_cast<int>(pair(p + zone + 1));
    f.offsetMinutes = sign * static_cast<int>(pair(p + zone + 3));
    return 0;
  }
  return ASN_INVALID_ENCODING;
}

// Hours and minutes must not have opposite signs, though either may be zero. The limit of 14:59
// either way keeps a shift below one day, which ntxasn_apply_offset relies on.
int checkOffset(int hours, int minutes) {
  if ((hours > 0 && minutes < 0) || (hours < 0 && minutes > 0)) return ASN_INVALID_VALUE;
  if (hours < -14 || hours > 14 || minutes < -59 || minutes > 59) return ASN_INVALID_VALUE;
  return 0;
}

// Gregorian leap rule: 2000 has 29 days in February, 1900 has 28. A month outside 1 to 12 gives 0,
// which also protects the array index.
long daysIn(long month, long year) {
  static const long days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

// Appends v in width digits with leading zeros; false when it does not fit.
bool digits(std::string& out, long v, int width) {
  // Callers pass a width of 1, 2 or 4. On failure nothing is appended to out.
  long limit = width == 1 ? 9 : width == 2 ? 99 : 9999;
  if (v < 0 || v > limit) return false;
  char buf[8];
  // Fills from the right, so 7 in width 2 becomes "07". buf gets no terminating zero, hence the
  // append with an explicit length.
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
  return true;
}

}  // namespace

// Checks the layout, not the ranges of month, day or time. The shortest form is 10 digits and "Z"
// (11), the longest 12 digits and a numeric offset (17). f may be partly filled when an error is
// returned.
int ntxasn_parse_utctime(const unsigned char* p, unsigned n, NTXASNTimeFields& f) {
  if (!p || n < 11 || n > 17 || !allDigits(p, 10)) return ASN_INVALID_ENCODING;
  const long yy = pair(p);
  // 49 becomes 2049 and 50 becomes 1950, the same window that NTXASNUTCTime::set_value enforces.
  f.year = yy < 50 ? 2000 + yy : 1900 + yy;
  f.month = pair(p + 2);
  f.day = pair(p + 4);
  f.hour = pair(p + 6);
  f.minute = pair(p + 8);
  f.second = 0;
  f.fraction = 0;
  unsigned zone = 10;
  // Seconds are optional. n > 11 protects the read of p[11]; a single digit at position 10 leaves
  // zone there, and parseZone refuses it.
  if (n > 11 && isDigit(p[10]) && isDigit(p[11])) {
    f.second = pair(p + 10);
    zone = 12;
  }
  return parseZone(p, n, zone, f);
}

int ntxasn_parse_generalizedtime(const unsigned char* p, unsigned n, NTXASNTimeFields& f) {
  // 14 digits are required, seconds included. 19 leaves room for a three-digit fraction and "Z",
  // or for a numeric offset.
  if (!p || n < 14 || n > 19 || !allDigits(p, 14)) return ASN_INVALID_ENCODING;
  f.year = pair(p) * 100 + pair(p + 2);
  f.month = pair(p + 4);
  f.day = pair(p + 6);
  f.hour = pair(p + 8);
  f.minute = pair(p + 10);
  f.second = pair(p + 12);
  f.fraction = 0;
  unsigned zone = 14;
  // A separator with no digit after it leaves zone at 14, where parseZone rejects it. The fraction
  // is kept in thousandths: ".25" gives 200 + 50 = 250.
  if (n > 15 && (p[14] == ',' || p[14] == '.') && isDigit(p[15])) {
    f.fraction = 100 * (p[15] - '0');
    unsigned i = 16;
    if (i < n && isDigit(p[i])) {
      f.fraction += 10 * (p[i] - '0');
      ++i;
      if (i < n && isDigit(p[i])) {
        f.fraction += p[i] - '0';
        ++i;
      }
    }
    while (i < n && isDigit(p[i])) ++i;  // further digits are read and ignored
    zone = i;
  }
  if (zone == n) {
    // 100 lies outside what checkOffset accepts, so ntxasn_apply_offset, and with it normalize,
    // refuses a local time instead of treating it as UTC.
    f.offsetHours = 100;  // no designator: local time
    f.offsetMinutes = 0;
    return 0;
  }
  return parseZone(p, n, zone, f);
}

// Turns local fields into UTC by subtracting the offset, then carries from minutes to hours to day
// to month to year; that order matters. 2024-03-01 00:10 +0130 gives hour -1, minute -20, then
// 22:40 on day 0, which becomes 29 February. A refused offset leaves f unchanged.
int ntxasn_apply_offset(NTXASNTimeFields& f) {
  int rc = checkOffset(f.offsetHours, f.offsetMinutes);
  if (rc != 0) return rc;
  f.hour -= f.offsetHours;
  f.minute -= f.offsetMinutes;
  // Cleared so that a second call does not shift the time again.
  f.offsetHours = f.offsetMinutes = 0;
  if (f.minute < 0) {
    f.minute += 60;
    f.hour -= 1;
  } else if (f.minute > 59) {
    f.minute -= 60;
    f.hour += 1;
  }
  if (f.hour < 0) {
    f.hour += 24;
    f.day -= 1;
  } else if (f.hour > 23) {
    f.hour -= 24;
    f.day += 1;
  }
  if (f.day == 0) {
    // The month steps back before daysIn is asked, because the new day is the last of the previous
    // month.
    f.month -= 1;
    if (f.month == 0) {
      f.month = 12;
      f.year -= 1;
    }
    f.day = daysIn(f.month, f.year);
  } else if (f.day > daysIn(f.month, f.year)) {
    f.day = 1;
    f.month += 1;
    if (f.month == 13) {
      f.month = 1;
      f.year += 1;
    }
  }
  return 0;
}

// 23 is the universal tag of UTCTime. It is assigned in the body because an inherited member
// cannot appear in the initialiser list.
NTXASNUTCTime::NTXASNUTCTime(NTXASNSecurityType security) : NTXASNOctetString(security) { d_tag = 23; }

// The parse serves only as a check: the fields are dropped and the octets stay as they were read,
// offset included.
int NTXASNUTCTime::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  int rc = NTXASNOctetString::decode_value(cursor, length);
  if (rc != 0) return rc;
  NTXASNTimeFields f;
  return ntxasn_parse_utctime(text(), text_length(), f);
}

int NTXASNUTCTime::get_value(unsigned& year, unsigned& month, unsigned& day, unsigned& hour, unsigned& minute,
                             unsigned& second, int& offsetHours, int& offsetMinutes) const {
  // Needed because text() returns the held octets whatever the presence. The outputs are written
  // only after a successful parse.
  if (!is_present()) return ASN_VALUE_NOT_SET;
  NTXASNTimeFields f;
  int rc = ntxasn_parse_utctime(text(), text_length(), f);
  if (rc != 0) return rc;
  year = static_cast<unsigned>(f.year);
  month = static_cast<unsigned>(f.month);
  day = static_cast<unsigned>(f.day);
  hour = static_cast<unsigned>(f.hour);
  minute = static_cast<unsigned>(f.minute);
  second = static_cast<unsigned>(f.second);
  offsetHours = f.offsetHours;
  offsetMinutes = f.offsetMinutes;
  return 0;
}

int NTXASNUTCTime::set_value(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second, int offsetHours, int offsetMinutes) {
  // The old value goes before the arguments are checked, so a refused call does not keep it.
  invalidate_value(NTXASN_INVALIDATE_ALL);
  store(nullptr, 0);
  // Two digits read back as 1950-2049, so later years cannot be written.
  if (year < 1950 || year > 2049) return ASN_INVALID_VALUE;
  int rc = checkOffset(offsetHours, offsetMinutes);
  if (rc != 0) return rc;
  std::string t;
  // 2007 is written as "07" and 1999 as "99". Each field is tested only for fitting two digits.
  bool ok = digits(t, static_cast<long>(year) - (year >= 2000 ? 2000 : 1900), 2) &&
            digits(t, month, 2) && digits(t, day, 2) && digits(t, hour, 2) && digits(t, minute, 2) &&
            digits(t, second, 2);
  if (ok) {
    if (offsetHours == 0 && offsetMinutes == 0) {
      t += 'Z';
    } else {
      // The sign must also come from the minutes: 0 hours and -30 minutes is written "-0030".
      const bool east = offsetHours > 0 || (offsetHours == 0 && offsetMinutes > 0);
      t += east ? '+' : '-';
      ok = digits(t, offsetHours < 0 ? -offsetHours : offsetHours, 2) &&
           digits(t, offsetMinutes < 0 ? -offsetMinutes : offsetMinutes, 2);
    }
  }
  store(reinterpret_cast<const unsigned char*>(t.data()), static_cast<unsigned>(t.size()));
  if (!ok) return ASN_INVALID_VALUE;
  // store() does not touch the presence, so this step, reached only when every field fitted, makes
  // the value count as set.
  set_value_valid();
  return 0;
}

// Rewrites the value in UTC with seconds: "2401020304Z" becomes "240102030400Z". An absent value
// that is still valid is left alone with 0. The fields are parsed into f first because set_value
// empties the held octets. A shift out of 1950 to 2049 gives ASN_INVALID_VALUE.
int NTXASNUTCTime::normalize() {
  if (!is_valid(false)) return ASN_VALUE_NOT_SET;
  if (!is_present()) return 0;
  NTXASNTimeFields f;
  int rc = ntxasn_parse_utctime(text(), text_length(), f);
  if (rc == 0 && (f.offsetHours || f.offsetMinutes)) rc = ntxasn_apply_offset(f);
  if (rc != 0) return rc;
  return set_value(static_cast<unsigned>(f.year), static_cast<unsigned>(f.month), static_cast<unsigned>(f.day),
                   static_cast<unsigned>(f.hour), static_cast<unsigned>(f.minute),
                   static_cast<unsigned>(f.second), 0, 0);
}

NTXASNGeneralizedTime::NTXASNGeneralizedTime(NTXASNSecurityType security) : NTXASNOctetString(security) {
  d_tag = 24;
}

int NTXASNGeneralizedTime::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  int rc = NTXASNOctetString::decode_value(cursor, length);
  if (rc != 0) return rc;
  NTXASNTimeFields f;
  return ntxasn_parse_generalizedtime(text(), text_length(), f);
}

int NTXASNGeneralizedTime::get_value(unsigned& year, unsigned& month, unsigned& day, unsigned& hour,
                                     unsigned& minute, unsigned& second, unsigned& fraction, int& offsetHours,
                                     int& offsetMinutes) const {
  NTXASNTimeFields f;
  int rc = ntxasn_parse_generalizedtime(text(), text_length(), f);
  if (rc != 0) return rc;
  year = static_cast<unsigned>(f.year);
  month = static_cast<unsigned>(f.month);
  day = static_cast<unsigned>(f.day);
  hour = static_cast<unsigned>(f.hour);
  minute = static_cast<unsigned>(f.minute);
  second = static_cast<unsigned>(f.second);
  fraction = static_cast<unsigned>(f.fraction);
  offsetHours = f.offsetHours;
  offsetMinutes = f.offsetMinutes;
  return 0;
}

// Unlike the UTCTime setter, this never writes an offset: the time is shifted to UTC first and
// ends in "Z".
int NTXASNGeneralizedTime::set_value(unsigned year, unsigned month, unsigned day, unsigned hour,
                                     unsigned minute, unsigned second, unsigned fraction, int offsetHours,
                                     int offsetMinutes) {
  invalidate_value(NTXASN_INVALIDATE_ALL);
  store(nullptr, 0);
  if (year > 9999) return ASN_INVALID_VALUE;
  int rc = checkOffset(offsetHours, offsetMinutes);
  if (rc != 0) return rc;
  NTXASNTimeFields f{year, month, day, hour, minute, second, fraction, offsetHours, offsetMinutes};
  if (offsetHours || offsetMinutes) {
    rc = ntxasn_apply_offset(f);
    if (rc != 0) return rc;
  }
  std::string t;
  // Also catches a year that the shift moved out of range: 9999-12-31 23:00 -0200 becomes year
  // 10000, which does not fit four digits.
  bool ok = digits(t, f.year, 4) && digits(t, f.month, 2) && digits(t, f.day, 2) && digits(t, f.hour, 2) &&
            digits(t, f.minute, 2) && digits(t, f.second, 2);
  if (ok && fraction >= 1000) ok = false;
  if (ok && fraction != 0) {
    t += '.';
    digits(t, fraction / 100, 1);
    // Trailing zeros are left out, as DER demands: 500 gives ".5", 250 gives ".25" and 5 gives
    // ".005".
    if (fraction % 100 != 0) {
      digits(t, (fraction / 10) % 10, 1);
      if (fraction % 10 != 0) digits(t, fraction % 10, 1);
    }
  }
  if (ok) t += 'Z';
  store(reinterpret_cast<const unsigned char*>(t.data()), static_cast<unsigned>(t.size()));
  if (!ok) return ASN_INVALID_VALUE;
  set_value_valid();
  return 0;
}

// Also unifies the fraction: ",250Z" comes back as ".25Z".
int NTXASNGeneralizedTime::normalize() {
  if (!is_valid(false)) return ASN_VALUE_NOT_SET;
  if (!is_present()) return 0;
  NTXASNTimeFields f;
  int rc = ntxasn_parse_generalizedtime(text(), text_length(), f);
  if (rc == 0 && (f.offsetHours || f.offsetMinutes)) rc = ntxasn_apply_offset(f);
  if (rc != 0) return rc;
  return set_value(static_cast<unsigned>(f.year), static_cast<unsigned>(f.month), static_cast<unsigned>(f.day),
                   static_cast<unsigned>(f.hour), static_cast<unsigned>(f.minute),
                   static_cast<unsigned>(f.second), static_cast<unsigned>(f.fraction), 0, 0);
}
