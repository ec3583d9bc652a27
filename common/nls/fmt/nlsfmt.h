// Display formats of dates, times and numbers: process-wide layouts and separator
// characters chosen by three format codes (date 0-7, time 0-5, number 0-6).
// Written only here; read without a lock by the date and number formatting.
#pragma once

extern int date_fmt;          // date format code
extern int time_fmt;          // time format code
extern int number_fmt;        // number format code
extern char date_fmt_str[12]; // strftime layout of a date
extern char time_fmt_str[12]; // strftime layout of a time
extern char am_str[6];        // morning marker (empty on 24-hour layouts)
extern char pm_str[6];        // afternoon marker
extern char date_sep;         // separator between date fields
extern char time_sep;         // separator between time fields
extern char thousand_sep;     // thousands separator
extern char decimal_sep;      // decimal mark
extern char subsecond_sep;    // before fractions of a second; always decimal_sep

// Store the code and apply it; the forms without argument apply the stored code.
void setDateFmt(int code);
void setDateFmt();
void setTimeFmt(int code);
void setTimeFmt();
void setNumberFmt(int code);
void setNumberFmt();

// 1 when the layout holds exactly one each of day, month and year conversions
// with single-byte separators, else 0; *sep receives the first separator found.
int validateDateFmtStr(const char* layout, char* sep);
// 1 when the layout holds one hour (H or I), one M and one S conversion,
// optionally followed by p (only with I), else 0; *sep as above.
int validateTimeFmtStr(const char* layout, char* sep);
