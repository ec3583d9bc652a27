// Platform string routines: locale case folding and the unsigned and 64-bit
// number parsers.
#include <cstdint>
#include <cstdlib>

#include "common/string/DStringUtils.h"
#include "common/string/psStrUtils.h"
#include "common/string/strConv.h"

char* psStrUpper(char* s) {
  if (s) zorstr::foldInPlace(s, SIZE_MAX, 1);
  return s;
}

char* psStrLower(char* s) {
  if (s) zorstr::foldInPlace(s, SIZE_MAX, 0);
  return s;
}

unsigned long psStrToUl(const char* s, char** end, int base) { return strtoul(s, end, base); }
long long psStrToLL(const char* s, char** end, int base) { return strtoll(s, end, base); }
unsigned long long psStrToUll(const char* s, char** end, int base) {
  return strtoull(s, end, base);
}

namespace {
// Parse a narrow copy of the wide text; numbers are single-byte characters, so
// the bytes consumed are also the wide characters consumed.
template <class T, class F>
T parseWide(const wchar_t* s, wchar_t** end, int base, F parse) {
  char scratch[kStrAppendScratch];
  zorstr::toNarrow(scratch, sizeof scratch, s);
  char* e = scratch;
  T v = parse(scratch, &e, base);
  if (end) *end = const_cast<wchar_t*>(s) + (e - scratch);
  return v;
}
}  // namespace

unsigned long psStrToUl(const wchar_t* s, wchar_t** end, int base) {
  return parseWide<unsigned long>(s, end, base, strtoul);
}
long long psStrToLL(const wchar_t* s, wchar_t** end, int base) {
  return parseWide<long long>(s, end, base, strtoll);
}
unsigned long long psStrToUll(const wchar_t* s, wchar_t** end, int base) {
  return parseWide<unsigned long long>(s, end, base, strtoull);
}
