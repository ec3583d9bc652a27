// Dates and times.  Every date of the client travels as an nfDate: 7 bytes,
// big-endian year, then month, day, hour, minute, second.  All seven bytes 0 is
// minus infinity; year 0xFFFF with the other bytes 0 is plus infinity.
#pragma once

#include <cstdint>
#include <ctime>
#include <cwchar>

struct nfDate {
  unsigned char year[2];  // big-endian, through SetTwo/GetTwo
  unsigned char mon;      // 1..12
  unsigned char day;      // 1..31
  unsigned char hour;     // 0..23
  unsigned char min;      // 0..59
  unsigned char sec;      // 0..59
};
static_assert(sizeof(nfDate) == 7, "nfDate is a 7-byte wire and file record");

// The same fields with a host-order year.
struct __attribute__((packed)) dsDate_t {
  uint16_t year;
  uint8_t mon;
  uint8_t day;
  uint8_t hour;
  uint8_t min;
  uint8_t sec;
};
static_assert(sizeof(dsDate_t) == 7, "dsDate_t is 7 bytes");

// Sizes of the display texts: a date or time text holds at most 14 characters;
// the "date time" text at most 29.
enum : int { DATE_TEXT_SIZE = 15, DATE_TIME_TEXT_SIZE = 30 };

// Current time (the host's refusal to convert gives the time 172,800 s instead).
void dateLocal(nfDate* d);
void dateGmt(nfDate* d);
void dateGmt(dsDate_t* d);
void GetTimeOfDay(nfDate* d, long* usec);

// Broken-down time to nfDate (year + 1900, month + 1); null does nothing.
void dateConvert(const struct tm* tm, nfDate* d);
// "YYYYMMDDhhmmss" to nfDate.  0, or RC_INVALID_PARM (date untouched) when the
// text does not begin with fourteen digits.
int dateConvert(const char* digits, nfDate* d);
// nfDate to broken-down time; weekday and day of year 0, tm_isdst 1.
struct tm dateNFDate2Tm(const nfDate* d);
void dateNfdateToDsdate(const nfDate* src, dsDate_t* dst);
void dateDsdateToNfdate(const dsDate_t* src, nfDate* dst);
void dateSetMinusInfinite(nfDate* d);
void dateSetPlusInfinite(nfDate* d);

// Years differ: 1 or -1.  Same year: byte comparison of the other five bytes.
int dateCmp(const nfDate* a, const nfDate* b);
// out = src moved by days (time of day kept).  A source without a valid month
// and day (the infinities) is copied unchanged; a result beyond the year range
// becomes the matching infinity.
void dateIncr(const nfDate* src, int days, nfDate* out);
// Days from b to a, times ignored; 0 when a is earlier.
int dateSub(const nfDate* a, const nfDate* b);

// User-typed date in the order of date_fmt_str, or "+N" for today plus N days.
// 0 ok (year, month, day set), 2 invalid.
int dateParse(const char* text, nfDate* d);
// User-typed time in time_fmt_str's order.  0 ok (hour, minute, second set),
// 1 inconsistent time format, 2 invalid.
int timeParse(const char* text, nfDate* d);
// 1 when the record is a valid date and time, else 0.
int dateValidateDsDate(const dsDate_t* d);

// Date and time display texts (each buffer DATE_TEXT_SIZE; either may be null).
void psDateFormat(const nfDate* d, char* dateText, char* timeText);
void psDateFormat(const nfDate* d, wchar_t* dateText, wchar_t* timeText);
void dateFmt(const nfDate* d, char* dateText, char* timeText);
void dateFmt(const nfDate* d, wchar_t* dateText, wchar_t* timeText);
// false for a date that was never set (year, month and day all zero, minus infinity).
bool dateIsSet(const nfDate* d);
// dateFmt for a date shown to the user: one never set shows as "(none)" with an empty
// time text instead of a date of zeros.
void dateFmtShown(const nfDate* d, char* dateText, char* timeText);
// "date time" (out holds DATE_TIME_TEXT_SIZE); returns out.
char* dateNfDateToString(const nfDate* d, char* out);
char* dateDsdateToString(const dsDate_t* d, char* out);
// "hh<sep>mm<sep>ss" with time_sep (out holds 12); returns out.
char* dateNfTimeToString(const nfDate* d, char* out);
wchar_t* dateNfTimeToString(const nfDate* d, wchar_t* out);
// Local time of secs as dateNfDateToString text; returns out.
char* psDateTimeToString(time_t secs, char* out);
void psGetTimeOfDay(long* secs, long* usec);
// Local broken-down time; a refused conversion converts 172,800 s instead.
void psLocalTime(time_t secs, struct tm* out);
