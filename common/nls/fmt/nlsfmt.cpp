// Date, time and number display formats.
#include "common/nls/fmt/nlsfmt.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// Turns numeric format codes into the process-wide layouts, separators and AM/PM markers below.
// Each setter with a code stores it and calls its namesake without arguments, which derives the
// other globals from it. Code 0 asks the C locale in force at that moment, so a later locale
// change shows only after another call. Locale dates and times are used only if the matching
// validator accepts them and they fit their field; otherwise entry 0 of the built-in table
// applies.
int date_fmt = 1;
int time_fmt = 1;
int number_fmt = 1;
char date_fmt_str[12] = "%m/%d/%Y";
char time_fmt_str[12] = "%H:%M:%S";
char am_str[6] = "";
char pm_str[6] = "";
char date_sep = '\0';
char time_sep = '\0';
char thousand_sep = ',';
char decimal_sep = '.';
char subsecond_sep = '.';

namespace {

// Indexed by date code. Each layout has its first separator at index 2, where setDateFmt picks it
// up, and must fit date_fmt_str with its terminator.
const char* const kDateLayouts[] = {"%m/%d/%Y", "%m/%d/%Y", "%d-%m-%Y", "%Y-%m-%d",
                                    "%d.%m.%Y", "%Y.%m.%d", "%Y/%m/%d", "%d/%m/%Y"};
const char* const kTimeLayouts[] = {"%H:%M:%S", "%H:%M:%S", "%H,%M,%S",
                                    "%H.%M.%S", "%I:%M:%S%p", "%p%I:%M:%S"};

struct NumberSeps {
  char thousand;
  char decimal;
};
// Entry 0 only keeps codes and indexes aligned, since setNumberFmt sends code 0 to the locale.
const NumberSeps kNumberSeps[] = {{',', '.'}, {',', '.'}, {',', ','}, {' ', ','},
                                  {' ', '.'}, {'.', ','}, {'\'', ','}};

// Copies text into a field of size bytes when it fits whole; false otherwise.
bool copyWhole(char* field, size_t size, const char* text) {
  size_t n = strlen(text);
  if (n >= size) return false;
  memcpy(field, text, n + 1);
  return true;
}

// Copies a marker of at most five bytes, never cutting a multibyte character.
void copyMarker(char* field, const char* text) {
  // Five bytes and the terminator fill the six-byte marker fields. Of two 3-byte UTF-8 characters
  // only the first is kept, as 3 + 3 exceeds 5.
  size_t used = 0;
  mbstate_t st{};
  while (text[used] != '\0') {
    size_t n = mbrlen(text + used, MB_CUR_MAX, &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) n = 1;
    if (used + n > 5) break;
    used += n;
  }
  memcpy(field, text, used);
  field[used] = '\0';
}

// A separator must be one single-byte character.
bool singleByte(const char* p) {
  if (static_cast<unsigned char>(*p) < 0x80) return true;
  return mblen(p, MB_CUR_MAX) == 1;
}

// One locale byte, or the fallback when the locale gives none or a multibyte one.
char localeChar(nl_item item, char fallback) {
  const char* s = nl_langinfo(item);
  if (s == nullptr || s[0] == '\0' || s[1] != '\0') return fallback;
  return s[0];
}

}  // namespace

// Month, day and year must each appear once, in any order. "%d.%m.%Y" reaches count 3 and passes
// with '.', while "%D" stops at count 0 and fails. The first separator is written to sep at once,
// even if the layout fails later, so callers should use it only on a result of 1.
int validateDateFmtStr(const char* layout, char* sep) {
  if (layout == nullptr || strlen(layout) >= 15) return 0;
  bool seenM = false, seenD = false, seenY = false, bad = false, sepFound = false;
  int count = 0;
  const char* p = layout;
  while (*p == '%' && count < 3) {
    ++p;
    if (*p == 'E' || *p == 'O') ++p;
    bool* seen = nullptr;
    switch (*p) {
      case 'm': seen = &seenM; break;
      case 'd': seen = &seenD; break;
      case 'y':
      case 'Y': seen = &seenY; break;
      default: break;
    }
    if (seen == nullptr) break;
    if (*seen) {
      bad = true;
      break;
    }
    *seen = true;
    ++p;
    if (*p == '\0') {
      ++count;
      break;
    }
    if (!singleByte(p)) {
      bad = true;
      break;
    }
    if (!sepFound) {
      if (sep != nullptr) *sep = *p;
      sepFound = true;
    }
    ++count;
    if (*p == '%') break;  // the next conversion's "%" served as separator
    ++p;
  }
  return (!bad && count == 3) ? 1 : 0;
}

int validateTimeFmtStr(const char* layout, char* sep) {
  if (layout == nullptr || strlen(layout) >= 15) return 0;
  bool seenH = false, seenM = false, seenS = false, seenP = false, twelve = false;
  bool bad = false, sepFound = false;
  int count = 0;
  const char* p = layout;
  while (*p == '%' && (count < 3 || !seenP)) {
    ++p;
    if (*p == 'O') ++p;
    char c = *p;
    if (c == 'p') {
      // The marker counts only after all three conversions and with a 12-hour %I: "%I:%M:%S %p"
      // passes, "%H:%M:%S %p" fails.
      if (count < 3 || !twelve || seenP) {
        bad = true;
        break;
      }
      seenP = true;
      break;  // nothing is examined after the marker
    }
    if (count >= 3) break;
    bool* seen = nullptr;
    switch (c) {
      case 'H':
      case 'I': seen = &seenH; break;
      case 'M': seen = &seenM; break;
      case 'S': seen = &seenS; break;
      default: break;
    }
    if (seen == nullptr) break;
    if (*seen) {
      bad = true;
      break;
    }
    *seen = true;
    if (c == 'I') twelve = true;
    ++p;
    if (*p == '\0') {
      ++count;
      break;
    }
    if (!singleByte(p)) {
      bad = true;
      break;
    }
    if (!sepFound) {
      if (sep != nullptr) *sep = *p;
      sepFound = true;
    }
    ++count;
    if (*p == '%') {
      // A "%" right after a conversion ends the walk, except for the marker
      // that may follow the third conversion.
      if (count < 3) break;
      continue;
    }
    ++p;
  }
  return (!bad && count == 3) ? 1 : 0;
}

void setDateFmt(int code) {
  date_fmt = code;
  setDateFmt();
}

void setDateFmt() {
  int code = date_fmt;
  if (code < 0 || code > 7) return;
  if (code == 0) {
    char sep = '\0';
    const char* loc = nl_langinfo(D_FMT);
    // The validator takes up to 14 characters but the field holds 11, so a longer valid layout
    // also falls through to the table.
    if (loc != nullptr && validateDateFmtStr(loc, &sep) == 1 &&
        copyWhole(date_fmt_str, sizeof date_fmt_str, loc)) {
      date_sep = sep;
      return;
    }
  }
  copyWhole(date_fmt_str, sizeof date_fmt_str, kDateLayouts[code]);
  date_sep = date_fmt_str[2];
}

void setTimeFmt(int code) {
  time_fmt = code;
  setTimeFmt();
}

void setTimeFmt() {
  int code = time_fmt;
  // Cleared before the range check, so no old marker survives a change to a 24-hour or
  // out-of-range code.
  am_str[0] = '\0';
  pm_str[0] = '\0';
  if (code < 0 || code > 5) return;
  if (code == 0) {
    char sep = '\0';
    const char* loc = nl_langinfo(T_FMT);
    if (loc != nullptr && validateTimeFmtStr(loc, &sep) == 1 &&
        copyWhole(time_fmt_str, sizeof time_fmt_str, loc)) {
      time_sep = sep;
      // The layout is already copied, which matters because another nl_langinfo call may overwrite
      // the string loc points to.
      copyMarker(am_str, nl_langinfo(AM_STR));
      copyMarker(pm_str, nl_langinfo(PM_STR));
      return;
    }
  }
  copyWhole(time_fmt_str, sizeof time_fmt_str, kTimeLayouts[code]);
  if (code == 4 || code == 5) {
    strcpy(am_str, "AM");
    strcpy(pm_str, "PM");
  }
  // Code 5 begins with "%p%I", which moves its first ':' from index 2 to 4.
  time_sep = time_fmt_str[code == 5 ? 4 : 2];
}

void setNumberFmt(int code) {
  number_fmt = code;
  setNumberFmt();
}

void setNumberFmt() {
  int code = number_fmt;
  // Out-of-range codes take the locale's separators here, whereas the date and time setters keep
  // their old layout.
  if (code <= 0 || code > 6) {
    thousand_sep = localeChar(THOUSEP, ',');
    decimal_sep = localeChar(RADIXCHAR, '.');
  } else {
    thousand_sep = kNumberSeps[code].thousand;
    decimal_sep = kNumberSeps[code].decimal;
  }
  subsecond_sep = decimal_sep;
}
