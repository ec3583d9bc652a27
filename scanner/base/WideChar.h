// The library's own character and wide-string helpers.  They treat characters as plain
// codes and know only ASCII; they live in namespace corekit beside the system library's
// functions of the same names (call them qualified, or with using-declarations).
#pragma once

#include <stdarg.h>
#include <wchar.h>

namespace corekit {

bool iswlower(wchar_t c);   // 'a'..'z'
bool iswupper(wchar_t c);   // 'A'..'Z'
bool iswalpha(wchar_t c);   // a letter of either case
bool iswcntrl(wchar_t c);   // a code below 32
bool iswdigit(wchar_t c);   // '0'..'9'
bool iswspace(wchar_t c);   // only line feed, carriage return and space
wchar_t towlower(wchar_t c);
wchar_t towupper(wchar_t c);

// Characters before the first 0; 0 for null.
size_t wcslen(const wchar_t* s);
// First occurrence; null when c is 0, s is null or c is absent.
wchar_t* wcschr(const wchar_t* s, wchar_t c);
// Copies with the terminator; a null src leaves dst untouched.
wchar_t* wcscpy(wchar_t* dst, const wchar_t* src);
// Writes exactly n characters: the source's, then zeros.
wchar_t* wcsncpy(wchar_t* dst, const wchar_t* src, size_t n);
wchar_t* wcscat(wchar_t* dst, const wchar_t* src);
// Difference of the first differing characters; with a null side: 1 if a is set, else -1.
int wcscmp(const wchar_t* a, const wchar_t* b);
int wcsncmp(const wchar_t* a, const wchar_t* b, size_t n);
// wcscmp after the ASCII towlower on both sides.
int wcsicmp(const wchar_t* a, const wchar_t* b);
// First occurrence of t in s; null when either is null or t is empty.
wchar_t* wcsstr(const wchar_t* s, const wchar_t* t);

}  // namespace corekit

// Allocating helpers: results come from malloc and are released with free.
char* i_strdup(const char* s);
wchar_t* i_wcsdup(const wchar_t* s);
// Multibyte copy in the current locale (4 x length + 4 bytes when not convertible).
char* i_wcstombs(const wchar_t* s);
wchar_t* i_mbstowcs(const char* s);
// A new formatted string, or null on any failure.
char* i_sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
char* i_vsprintf(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
wchar_t* i_wsprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The wide format is converted to multibyte first.
wchar_t* i_wsprintf(const wchar_t* fmt, ...);
wchar_t* i_ultowcs(unsigned long value);
wchar_t* i_ltowcs(long value);
long i_wcstol(const wchar_t* s);
wchar_t* i_wcstok(wchar_t* s, const wchar_t* delimiters, wchar_t** save);
// Removes the run of c at the end, then the run at the start; returns s.
wchar_t* i_wcstrim(wchar_t* s, wchar_t c);
// Case-insensitive with the locale's towlower.
int i_wcsicmp(const wchar_t* a, const wchar_t* b);
int i_wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n);
