// Locale names, 16-bit wide strings, single characters and strings in a code set, and times.
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <string>

#include "scanner/logging/kivo/src/pur/pur_internal.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// Maps locale names, offers the C wide-string functions for 16-bit units, and steps through text
// in a handle's code set. Names pass through Canonical, whose result is matched against the tables
// for message languages and system locales. The character functions resolve a null handle to the
// default and call the resumable converters, whose state lives in the handle's fromState and
// toState. Calls on one handle therefore affect each other, and the string functions reset that
// state at their start and end. The time functions convert to the OS code set, call the C library
// and, for output, convert back.
struct Pair {
  const char* from;
  const char* to;
};

// Matched exactly and with case before any parsing, which is why "ar_AA" and "Ar_AA" both appear.
const Pair kAliases[] = {{"C", "C"},       {"american", "C"}, {"ar_AA", "ar"},    {"Ar_AA", "ar"},
                         {"cz", "cs"},     {"japanese", "ja_JP"}, {"Jp_JP", "ja_JP"}, {"su", "fi"}};

// The separate "zh_TW" row keeps that name from falling back to "zh", which would give zh_CN.
const Pair kMessageLanguages[] = {{"C", "C"},         {"en", "C"},       {"fr", "fr_FR"}, {"ja", "ja_JP"},
                                  {"pt", "pt_BR"},    {"pt_BR", "pt_BR"}, {"zh", "zh_CN"}, {"zh_TW", "zh_TW"}};

// (canonical name, the system's locale name), sorted by canonical name.
const Pair kOsLocales[] = {
    {"cs", "cz"},       {"da", "da"},       {"de", "de"},       {"de_AT", "de_AT"}, {"de_CH", "de_CH"},
    {"el", "el"},       {"en", "C"},        {"en_AU", "en_AU"}, {"en_CA", "en_CA"}, {"en_IE", "en_IE"},
    {"en_NZ", "en_NZ"}, {"en_UK", "en_UK"}, {"en_US", "en_US"}, {"en_US", "en_US.UTF-8"},
    {"es", "es"},       {"es_AR", "es_AR"}, {"es_BO", "es_BO"}, {"es_CL", "es_CL"}, {"es_CO", "es_CO"},
    {"es_CR", "es_CR"}, {"es_EC", "es_EC"}, {"es_GT", "es_GT"}, {"es_MX", "es_MX"}, {"es_NI", "es_NI"},
    {"es_PA", "es_PA"}, {"es_PE", "es_PE"}, {"es_PY", "es_PY"}, {"es_SV", "es_SV"}, {"es_UY", "es_UY"},
    {"es_VE", "es_VE"}, {"et", "et"},       {"fi", "su"},       {"fr", "fr"},       {"fr_BE", "fr_BE"},
    {"fr_CA", "fr_CA"}, {"fr_CH", "fr_CH"}, {"hu", "hu"},       {"it", "it"},       {"ja", "ja"},
    {"ja", "ja_JP.PCK"}, {"ja", "ja_JP.SJIS"}, {"ko", "ko"},    {"ko", "ko.UTF-8"}, {"lt", "lt"},
    {"lv", "lv"},       {"nl", "nl"},       {"nl_BE", "nl_BE"}, {"no", "no"},       {"pl", "pl"},
    {"pt", "pt"},       {"pt_BR", "pt_BR"}, {"ru", "ru"},       {"sv", "sv"},       {"tr", "tr"},
    {"zh", "zh"},       {"zh", "zh_CN"},    {"zh_TW", "zh_TW"}, {"zh_TW", "zh_TW.big5"},
    {"zh_TW", "zh_TW.BIG5"},
};

const char* Lookup(const Pair* table, size_t n, const char* key) {
  for (size_t i = 0; i < n; ++i)
    if (strcmp(table[i].from, key) == 0) return table[i].to;
  return nullptr;
}

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// Text that does not fit is cut to size - 1 characters, so the buffer is always terminated; a null
// or zero-size buffer is left untouched.
void Put(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

std::string Canonical(const char* name) {
  if (!name) return std::string();
  if (const char* alias = Lookup(kAliases, sizeof kAliases / sizeof *kAliases, name)) return alias;
  char t[7] = {0};
  size_t n = 0;
  // At most six characters are copied and the rest of t stays zero, so the fixed indexes below are
  // valid for short names too.
  for (; n < 6 && name[n]; ++n) t[n] = name[n];
  if (t[2] == '-') t[2] = '_';
  // A missing underscore is inserted when four letters precede a digit: "enus850" becomes "en_us"
  // here and "en_US" below.
  if (Letter(t[0]) && Letter(t[1]) && Letter(t[2]) && Letter(t[3]) && Digit(t[4])) {
    char five[7] = {t[0], t[1], '_', t[2], t[3], 0, 0};
    memcpy(t, five, sizeof t);
  }
  if (Letter(t[0]) && Letter(t[1])) {
    // Two letters followed by the end or by punctuation give only the language: "DE" and "de.x"
    // both become "de".
    if (t[2] != '_' && !Letter(t[2]) && !Digit(t[2])) return std::string{Lower(t[0]), Lower(t[1])};
    // "de-at.x" arrives here as "de_at." and yields "de_AT"; the part after the country is
    // dropped.
    if (t[2] == '_' && Letter(t[3]) && Letter(t[4]) && !Letter(t[5]) && !Digit(t[5]))
      return std::string{Lower(t[0]), Lower(t[1]), '_', Upper(t[3]), Upper(t[4])};
  }
  // Names of any other shape, such as "english", come back whole and unchanged.
  return name;
}

std::atomic<const char* (*)(int, const char*)> setlocaleHook{nullptr};

const char* TrySet(int category, const char* name) {
  // The hook is loaded once, so the pointer tested is the one called even if another thread
  // replaces it in between.
  auto hook = setlocaleHook.load();
  return hook ? hook(category, name) : setlocale(category, name);
}

}  // namespace

void pur_set_setlocale_hook(const char* (*hook)(int, const char*)) { setlocaleHook.store(hook); }

int pur_os_lang_name(char* buffer, size_t size) {
  if (size == 0 || !buffer) return 0;
  const char* lang = getenv("LANG");
  // LANG is passed on as it stands, without Canonical.
  Put(lang && *lang ? lang : "C", buffer, size);
  return 0;
}

int pur_canonical_loc(const char* name, char* buffer, size_t size) {
  Put(Canonical(name), buffer, size);
  return 0;
}

int pur_canonical_lang(const char* name, char* buffer, size_t size) {
  // Five characters hold a language and country such as "pt_BR", the longest key in the table.
  std::string canonical = Canonical(name).substr(0, 5);
  const size_t n = sizeof kMessageLanguages / sizeof *kMessageLanguages;
  std::string result = canonical;
  if (const char* lang = Lookup(kMessageLanguages, n, canonical.c_str())) {
    result = lang;
  } else if (canonical.size() > 2 && canonical[2] == '_') {
    // Without a row for the full name the language decides: "fr_CA" finds "fr" and gives "fr_FR",
    // while "de_CH" finds nothing and gives "de".
    std::string two = canonical.substr(0, 2);
    const char* lang = Lookup(kMessageLanguages, n, two.c_str());
    result = lang ? lang : two;
  }
  Put(result, buffer, size);
  return 0;
}

const char* pur_setlocale(int category, const char* name) {
  // A null name only queries, and the answer is setlocale's own; the other paths return the name
  // that was accepted.
  if (!name) return TrySet(category, nullptr);
  if (TrySet(category, name)) return name;
  std::string canonical = Canonical(name).substr(0, 5);
  const size_t n = sizeof kOsLocales / sizeof *kOsLocales;
  if (canonical.size() >= 2) {
    // Rows with the same canonical name are tried first, then those sharing its two-letter
    // language, in table order. "de_LU" has no row of its own, so the second loop begins with
    // "de".
    for (size_t i = 0; i < n; ++i)
      if (canonical == kOsLocales[i].from && TrySet(category, kOsLocales[i].to)) return kOsLocales[i].to;
    for (size_t i = 0; i < n; ++i)
      if (strncmp(kOsLocales[i].from, canonical.c_str(), 2) == 0 && TrySet(category, kOsLocales[i].to))
        return kOsLocales[i].to;
  }
  TrySet(category, "C");
  return "C";
}

// The handle is a 32-byte string holding at most 31 characters of the name; pur_loc_free releases
// it.
char* pur_loc_new(const char* name) {
  char* h = static_cast<char*>(TosMemoryCalloc(32, 1));
  if (!h) return nullptr;
  pur_canonical_loc(name, h, 32);
  return h;
}

int pur_loc_free(char* handle) {
  TosMemoryFree(handle);
  return 0;
}

// ---- wide strings

size_t pur_wcslen(const pur_wchar_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// The limit is tested before the unit, so s[max] is never read and the text needs no terminator
// within max units.
size_t pur_wcsnlen(const pur_wchar_t* s, size_t max) {
  size_t n = 0;
  if (s)
    while (n < max && s[n]) ++n;
  return n;
}

pur_wchar_t* pur_wcscpy(pur_wchar_t* dst, const pur_wchar_t* src) {
  size_t i = 0;
  do {
    dst[i] = src[i];
  } while (src[i++]);
  return dst;
}

pur_wchar_t* pur_wcscat(pur_wchar_t* dst, const pur_wchar_t* src) {
  pur_wcscpy(dst + pur_wcslen(dst), src);
  return dst;
}

pur_wchar_t* pur_wcschr(const pur_wchar_t* s, pur_wchar_t c) {
  for (;; ++s) {
    // Comparing before the end test lets a search for 0 find the terminator, as in wcschr.
    if (*s == c) return const_cast<pur_wchar_t*>(s);
    if (!*s) return nullptr;
  }
}

pur_wchar_t* pur_wcsrchr(const pur_wchar_t* s, pur_wchar_t c) {
  const pur_wchar_t* p = s + pur_wcslen(s);
  for (;; --p) {
    if (*p == c) return const_cast<pur_wchar_t*>(p);
    // The start is tested before the step back, so p never moves in front of the string.
    if (p == s) return nullptr;
  }
}

size_t pur_wcscspn(const pur_wchar_t* s, const pur_wchar_t* reject) {
  size_t n = 0;
  for (; s[n]; ++n)
    for (const pur_wchar_t* r = reject; *r; ++r)
      if (s[n] == *r) return n;
  return n;
}

size_t pur_wcsspn(const pur_wchar_t* s, const pur_wchar_t* accept) {
  size_t n = 0;
  for (; s[n]; ++n) {
    const pur_wchar_t* a = accept;
    while (*a && *a != s[n]) ++a;
    if (!*a) return n;
  }
  return n;
}

pur_wchar_t* pur_wcspbrk(const pur_wchar_t* s, const pur_wchar_t* accept) {
  size_t n = pur_wcscspn(s, accept);
  // When nothing matches, n is the index of the terminator, which tells a miss from a hit.
  return s[n] ? const_cast<pur_wchar_t*>(s + n) : nullptr;
}

pur_wchar_t* pur_wcsncat(pur_wchar_t* dst, const pur_wchar_t* src, size_t n) {
  pur_wchar_t* d = dst + pur_wcslen(dst);
  size_t i = 0;
  for (; i < n && src[i]; ++i) d[i] = src[i];
  // The terminator comes on top of the n units, so dst needs room for its own length plus n plus
  // 1.
  d[i] = 0;
  return dst;
}

int pur_wcsncmp(const pur_wchar_t* a, const pur_wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return (int)a[i] - (int)b[i];
    // Stopping at the common terminator keeps the loop from reading past strings shorter than n.
    if (!a[i]) return 0;
  }
  return 0;
}

pur_wchar_t* pur_wcsncpy(pur_wchar_t* dst, const pur_wchar_t* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // The rest is filled with zeros up to n; a source of n or more units leaves dst without a
  // terminator.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

pur_wchar_t* pur_wcstok(pur_wchar_t* text, const pur_wchar_t* delimiters, pur_wchar_t** save) {
  pur_wchar_t* s = text ? text : *save;
  if (!s) return nullptr;
  // Leading delimiters are skipped, so "a,,b" split at "," gives "a" and "b" with no empty token
  // between them.
  s += pur_wcsspn(s, delimiters);
  if (!*s) {
    *save = s;
    return nullptr;
  }
  pur_wchar_t* token = s;
  s += pur_wcscspn(s, delimiters);
  // The delimiter is overwritten in the caller's text. At the end s stays on the terminator, so
  // the next call returns null.
  if (*s) *s++ = 0;
  *save = s;
  return token;
}

pur_wchar_t* pur_wcswcs(const pur_wchar_t* haystack, const pur_wchar_t* needle) {
  size_t n = pur_wcslen(needle);
  if (n == 0) return const_cast<pur_wchar_t*>(haystack);
  // pur_wcsncmp stops at the end of the haystack, so a tail shorter than the needle is not read
  // past.
  for (const pur_wchar_t* p = haystack; *p; ++p)
    if (pur_wcsncmp(p, needle, n) == 0) return const_cast<pur_wchar_t*>(p);
  return nullptr;
}

// ---- characters

namespace {
// For these classes pur_mbtowc takes a byte below 0x80 as its own unit without calling the
// converter.
bool AsciiBased(const uc_ch_t* h) {
  return h->cls == 1 || h->cls == 2 || h->cls == 3 || h->cls == 6 || h->cls == 10;
}
// The bytes of the text before its NUL, at most n: a character never takes the NUL.
size_t Bounded(const char* text, size_t n) {
  size_t len = 0;
  while (len < n && text[len]) ++len;
  return len;
}
}  // namespace

int pur_wctomb(uc_ch_t* h, char* out, pur_wchar_t unit) {
  h = pur::Resolve(h);
  // As with wctomb, a null output resets the state and returns nonzero for a code set with shift
  // states, here class 4.
  if (!out) {
    h->fromState = 0;
    return h->cls == 4 ? 1 : 0;
  }
  const pur_wchar_t* in = &unit;
  // The converter is offered four bytes, so out must have room for four whatever the character
  // needs.
  size_t left = 1, room = 4;
  char* o = out;
  pur_from_ucs2_r(h, &in, &left, &o, &room);
  if (left != 0) return -1;
  return (int)(o - out);
}

int pur_mbtowc(uc_ch_t* h, pur_wchar_t* unit, const char* text, size_t n) {
  h = pur::Resolve(h);
  if (!text) {
    h->toState = 0;
    return h->cls == 4 ? 1 : 0;
  }
  pur_wchar_t scratch;
  // With the scratch unit a caller may pass null to learn only the length.
  if (!unit) unit = &scratch;
  if (n == 0) return -1;
  if (AsciiBased(h) && (unsigned char)text[0] < 0x80) {
    *unit = (unsigned char)text[0];
    return text[0] ? 1 : 0;
  }
  const char* in = text;
  size_t left = n, room = 1;
  pur_wchar_t* o = unit;
  pur_to_ucs2_r(h, &in, &left, &o, &room);
  // No unit written means that the bytes are incomplete or invalid, or need more than the one unit
  // of room.
  if (o == unit) return -1;
  if (*unit == 0) return 0;
  return (int)(in - text);
}

int pur_mblen(uc_ch_t* h, const char* text, size_t n) {
  h = pur::Resolve(h);
  if (!text || n == 0) return -1;
  if (text[0] == 0) return 0;
  if (h->cls == 1 || h->cls == 8) return 1;
  n = Bounded(text, n);
  // The first try may change the state, so each try starts again from the saved one.
  uint8_t state = h->toState;
  pur_wchar_t units[2];
  // A character above U+FFFF takes two 16-bit units, so a second try with more room follows when
  // one unit yields nothing.
  for (size_t room = 1; room <= 2; ++room) {
    h->toState = state;
    const char* in = text;
    size_t left = n, r = room;
    pur_wchar_t* o = units;
    pur_to_ucs2_r(h, &in, &left, &o, &r);
    size_t produced = (size_t)(o - units);
    if (produced == 0) continue;  // one unit may not hold it: try two
    // A lone surrogate as the whole result is counted as a substitution.
    if (produced == 1 && units[0] >= 0xD800 && units[0] <= 0xDFFF) h->subs = (uint16_t)(h->subs + 1);
    return (int)(in - text);
  }
  return -1;
}

long pur_wcstombs(uc_ch_t* h, char* out, const pur_wchar_t* units, size_t n) {
  h = pur::Resolve(h);
  h->fromState = 0;
  if (!units) return -1;
  if (!out) {
    // With no output only the length is measured. The terminator is converted and counted too,
    // then one is taken off: "ab" in a single-byte set gives 1 + 1 + 1 - 1 = 2.
    long total = 0;
    for (size_t i = 0;; ++i) {
      char scratch[8];
      int r = pur_wctomb(h, scratch, units[i]);
      if (r < 0) {
        h->fromState = 0;
        return -1;
      }
      total += r;
      if (!units[i]) break;
    }
    h->fromState = 0;
    return total - 1;
  }
  size_t written = 0;
  for (size_t i = 0; units[i] && written < n; ++i) {
    const pur_wchar_t* in = units + i;
    size_t left = 1, room = n - written;
    char* o = out + written;
    int rc = pur_from_ucs2_r(h, &in, &left, &o, &room);
    if (left != 0) {
      // A full buffer is no error: the loop ends on a whole character and the count so far is
      // returned.
      if (rc == PUR_OUTPUT_FULL) break;
      h->fromState = 0;
      return -1;
    }
    written = (size_t)(o - out);
  }
  char* o = out + written;
  size_t room = n - written;
  const pur_wchar_t* none = nullptr;
  // A call without input lets the converter end the text in the room left; the bytes it writes
  // count in the result.
  pur_from_ucs2_r(h, &none, nullptr, &o, &room);
  written = (size_t)(o - out);
  // A result equal to n means that no terminator was written.
  if (written < n) out[written] = 0;
  h->fromState = 0;
  return (long)written;
}

long pur_mbstowcs(uc_ch_t* h, pur_wchar_t* out, const char* text, size_t n) {
  h = pur::Resolve(h);
  h->toState = 0;
  if (!text) return -1;
  size_t len = strlen(text), pos = 0;
  long result = 0;
  // Without an output n is ignored and the whole text is counted.
  for (size_t i = 0; !out || i < n; ++i) {
    pur_wchar_t u = 0;
    // Never more than the bytes before the NUL; at the NUL itself one byte.
    size_t avail = pos < len ? len - pos : 1;
    int r = pur_mbtowc(h, &u, text + pos, avail < 4 ? avail : 4);
    if (r < 0) {
      result = -1;
      break;
    }
    if (r == 0) {
      if (out) out[i] = 0;
      result = (long)i;
      break;
    }
    if (out) out[i] = u;
    pos += (size_t)r;
    // If the loop stops at n, the result is n and out has no terminator; otherwise the terminator
    // is stored but not counted.
    result = (long)i + 1;
  }
  h->toState = 0;
  return result;
}

int pur_mbsbtype(uc_ch_t* h, const char* text, long position) {
  h = pur::Resolve(h);
  if (!text || position < 0) return -1;
  uint8_t state = h->toState;
  // The role of a byte depends on those before it, so the scan starts at the beginning with a
  // clean state, and the caller's state is put back at the end.
  h->toState = 0;
  long i = 0;
  int result = -1;
  for (;;) {
    if (text[i] == 0) {
      result = -1;  // the text ends before the position, or the position is its NUL
      break;
    }
    int len = pur_mblen(h, text + i, 4);
    if (i == position) {
      // For a two-byte character followed by "A", positions 0, 1 and 2 give 1, 2 and 0; a
      // character that cannot be measured gives -1.
      result = len == 1 ? 0 : len > 1 ? 1 : -1;
      break;
    }
    // A byte that cannot be measured counts as one, so the scan always moves on.
    i += len > 0 ? len : 1;
    if (i > position) {
      result = 2;
      break;
    }
  }
  h->toState = state;
  return result;
}

int pur_ismbs1st(uc_ch_t* h, const char* text, const char* pointer) {
  if (!text || !pointer || pointer < text) return 0;
  // A single-byte character gives 0 here, because only the first byte of a longer one has type 1.
  return pur_mbsbtype(h, text, (long)(pointer - text)) == 1;
}

// ---- times

size_t pur_strftime(uc_ch_t* h, char* buffer, size_t size, const char* format, const struct tm* time) {
  uc_ch_t* os = pur::OsLocale();
  h = pur::Resolve(h);
  if (!buffer || size == 0 || !time) return 0;
  // Handles are compared by address, so another handle for the same code set still takes the
  // converting path.
  if (h == os) return format ? strftime(buffer, size, format, time) : 0;
  if (!format) return 0;
  size_t L = strlen(format) + 1;
  size_t wide = 4 * size;
  // This array holds first the format and then the formatted text, so it takes the larger need:
  // for size 10 and "%Y" that is max(3, 40) = 40 units.
  pur_wchar_t* units = static_cast<pur_wchar_t*>(TosMemoryCalloc(L > wide ? L : wide, sizeof(pur_wchar_t)));
  char* osFormat = static_cast<char*>(TosMemoryCalloc(4 * L, 1));
  char* osText = static_cast<char*>(TosMemoryCalloc(wide, 1));
  char* back = static_cast<char*>(TosMemoryCalloc(4 * wide + 1, 1));
  size_t result = 0;
  if (units && osFormat && osText && back) {
    pur_to_ucs2(h, format, -1, units, L);
    pur_from_ucs2(os, units, -1, osFormat, 4 * L);
    size_t n = strftime(osText, wide, osFormat, time);
    // strftime returns 0 when the text is empty or does not fit; the result is then 0 and buffer
    // stays untouched.
    if (n > 0) {
      pur_to_ucs2(os, osText, -1, units, wide);
      pur_from_ucs2(h, units, -1, back, 4 * wide + 1);
      size_t len = strlen(back);
      if (len < size) {  // a text cut short to fit is no result
        memcpy(buffer, back, len + 1);
        result = len;
      }
    }
  }
  TosMemoryFree(units);
  TosMemoryFree(osFormat);
  TosMemoryFree(osText);
  TosMemoryFree(back);
  return result;
}

const char* pur_strptime(uc_ch_t* h, const char* text, const char* format, struct tm* time) {
  uc_ch_t* os = pur::OsLocale();
  h = pur::Resolve(h);
  // Here the result is the place where parsing stopped, but the converting path returns the start
  // of text, so callers can rely only on null or not null.
  if (h == os) return text && format ? strptime(text, format, time) : nullptr;
  if (!text || !format) return nullptr;
  char* t = pur_strconv(h, os, text, nullptr);
  char* f = pur_strconv(h, os, format, nullptr);
  // r points into t, so once t is freed only its being null or not may be used.
  const char* r = t && f ? strptime(t, f, time) : nullptr;
  pur_free(t);
  pur_free(f);
  return r ? text : nullptr;  // the caller's text; only tested against null
}
