// Text services of the logging library: code-set handles and their tables, conversions
// between code sets, UTF-8 and UCS-2, locale names, 16-bit wide-character functions, times
// and message catalogues.  The services take no lock; callers serialise.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

typedef uint16_t pur_wchar_t;  // one UCS-2 unit

// A code-set handle; a null handle means the default one.
struct uc_ch_t {
  const unsigned char* table;  // the table image, or null for the built-in handles
  uint16_t cls;                // conversion class
  char name[32];
  uint16_t subs;               // substitutions since the last pur_check_subs
  uint8_t shared;              // the table belongs to another handle
  uint16_t marker;
  uint16_t headerA;            // table word at byte 62
  uint16_t headerB;            // table word at byte 56
  uint8_t headerBytes[16];     // table bytes 64 to 79
  uint8_t fromState;           // shift state of conversions into the code set
  uint8_t toState;             // shift state of conversions out of it
  uint32_t tableSize;
};

extern uc_ch_t utf8_uc_ch_t;
extern uc_ch_t os_uc_ch_t;
extern uc_ch_t* const utf8_cs;
extern uc_ch_t* const os_cs;
extern const char pur_version[16];

// Conversion results.
enum { PUR_DONE = 0, PUR_OUTPUT_FULL = 1, PUR_INCOMPLETE = 2 };

// ---- start, handles and search paths
int pur_init();
int pur_uninit();
int pur_os_cs_name(char* buffer, size_t size);
int get_table_name(const char* name, char* buffer, size_t size);
int pur_set_nlspath(const char* templates);
int pur_set_dir(const char* directory);
int pur_prepend_nlspath(const char* templates);
const char* pur_get_nlspath();
const char* pur_get_dir();
uc_ch_t* pur_cs_new(const char* name);
uc_ch_t* cs_new(const char* name);
int pur_cs_free(uc_ch_t* handle);
uc_ch_t* pur_dup_handle(const uc_ch_t* handle);
const unsigned char* pur_cs_table(const uc_ch_t* handle, uint32_t* size);
int pur_set_def_cs(uc_ch_t* handle);
uc_ch_t* pur_get_def_cs();
const char* pur_get_cs_name(const uc_ch_t* handle);

// ---- conversions (resumable: pointers and counts advance; a null *in resets or flushes)
int pur_to_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft);
int pur_from_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft);
int pur_to_ucs2_r(uc_ch_t* h, const char** in, size_t* inLeft, pur_wchar_t** out, size_t* outLeft);
int pur_from_ucs2_r(uc_ch_t* h, const pur_wchar_t** in, size_t* inLeft, char** out, size_t* outLeft);
// String forms: a negative length means NUL-terminated (and a terminator is written);
// the result is what was written to the destination.
long pur_to_utf8(uc_ch_t* h, const char* src, long srcLen, char* dst, size_t dstSize);
long pur_from_utf8(uc_ch_t* h, const char* src, long srcLen, char* dst, size_t dstSize);
long pur_to_ucs2(uc_ch_t* h, const char* src, long srcLen, pur_wchar_t* dst, size_t dstSize);
long pur_from_ucs2(uc_ch_t* h, const pur_wchar_t* src, long srcLen, char* dst, size_t dstSize);
char* pur_tou_alloc(uc_ch_t* h, const char* src, long length, long* written);
char* pur_fromu_alloc(uc_ch_t* h, const char* src, long length, long* written);
char* pur_s2u(uc_ch_t* h, const char* text, char** buffer);
char* pur_u2s(uc_ch_t* h, const char* utf8, char** buffer);
char* pur_strconv(uc_ch_t* from, uc_ch_t* to, const char* text, char** buffer);
unsigned pur_check_subs(uc_ch_t* h);
void pur_free(void* pointer);

// ---- locales
int pur_os_lang_name(char* buffer, size_t size);
int pur_canonical_loc(const char* name, char* buffer, size_t size);
int pur_canonical_lang(const char* name, char* buffer, size_t size);
const char* pur_setlocale(int category, const char* name);
char* pur_loc_new(const char* name);
int pur_loc_free(char* handle);
// Tests: replaces the system's setlocale (null restores it).
void pur_set_setlocale_hook(const char* (*hook)(int category, const char* name));

// ---- wide strings of 16-bit units
size_t pur_wcslen(const pur_wchar_t* s);
size_t pur_wcsnlen(const pur_wchar_t* s, size_t n);
pur_wchar_t* pur_wcscat(pur_wchar_t* dst, const pur_wchar_t* src);
pur_wchar_t* pur_wcschr(const pur_wchar_t* s, pur_wchar_t c);
pur_wchar_t* pur_wcscpy(pur_wchar_t* dst, const pur_wchar_t* src);
size_t pur_wcscspn(const pur_wchar_t* s, const pur_wchar_t* reject);
pur_wchar_t* pur_wcsncat(pur_wchar_t* dst, const pur_wchar_t* src, size_t n);
int pur_wcsncmp(const pur_wchar_t* a, const pur_wchar_t* b, size_t n);
pur_wchar_t* pur_wcsncpy(pur_wchar_t* dst, const pur_wchar_t* src, size_t n);
pur_wchar_t* pur_wcspbrk(const pur_wchar_t* s, const pur_wchar_t* accept);
pur_wchar_t* pur_wcsrchr(const pur_wchar_t* s, pur_wchar_t c);
size_t pur_wcsspn(const pur_wchar_t* s, const pur_wchar_t* accept);
pur_wchar_t* pur_wcstok(pur_wchar_t* text, const pur_wchar_t* delimiters, pur_wchar_t** save);
pur_wchar_t* pur_wcswcs(const pur_wchar_t* haystack, const pur_wchar_t* needle);

// ---- characters and strings in a code set
int pur_wctomb(uc_ch_t* h, char* out, pur_wchar_t unit);
int pur_mbtowc(uc_ch_t* h, pur_wchar_t* unit, const char* text, size_t n);
int pur_mblen(uc_ch_t* h, const char* text, size_t n);
long pur_wcstombs(uc_ch_t* h, char* out, const pur_wchar_t* units, size_t n);
long pur_mbstowcs(uc_ch_t* h, pur_wchar_t* out, const char* text, size_t n);
int pur_mbsbtype(uc_ch_t* h, const char* text, long position);
int pur_ismbs1st(uc_ch_t* h, const char* text, const char* pointer);

// ---- times
size_t pur_strftime(uc_ch_t* h, char* buffer, size_t size, const char* format, const struct tm* time);
const char* pur_strptime(uc_ch_t* h, const char* text, const char* format, struct tm* time);

// ---- message catalogues
struct MCCatalogue;
MCCatalogue* pur_catopen(const char* name, int flags, const char* locale);
const char* pur_catgets(MCCatalogue* catalogue, int set, int message, const char* defaultText, uc_ch_t* h);
int pur_catclose(MCCatalogue* catalogue);
int pur_catclose_fully(MCCatalogue* catalogue);
