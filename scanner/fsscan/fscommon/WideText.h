// Wide-string helpers of the scanner library: comparisons by operator code, case-folded
// comparisons, copies and splits, locale conversions, number texts and string hashing.
// "Block" results are released with free, "array" results with delete[].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Functions whose names the C library also uses live here, so that they never replace the
// C library's for the rest of the process.
namespace fscan {

// 0 for the same pointer; else the difference of the first differing lower-cased pair
// (the raw values once one string has ended).
int wcscasecmp(const wchar_t* a, const wchar_t* b);
// The difference of the first differing lower-cased pair within n characters, or 0.
int wcsncasecmp(const wchar_t* a, const wchar_t* b, size_t n);
// A block copy; null for null.
wchar_t* wcsdup(const wchar_t* text);

}  // namespace fscan

// Bucket of text in 0 .. m-1: h = h * 37 + c over every character and the terminator.
int hash(const wchar_t* text, int m);
// Bucket of value in 0 .. m-1.
int hash(int64_t value, int m);

// Operator codes of checkSimpleExpression.
enum FsCompareOp : unsigned {
  FS_OP_EQ = 0,  // equal; texts: a matches the pattern b
  FS_OP_GE = 1,
  FS_OP_LE = 2,
  FS_OP_GT = 3,
  FS_OP_LT = 4,
  FS_OP_NE = 5,  // not equal; texts: a does not match the pattern b
};

// a op b, unsigned; false for an unknown op.
bool checkSimpleExpression(uint8_t a, unsigned op, uint8_t b);
bool checkSimpleExpression(uint16_t a, unsigned op, uint16_t b);
bool checkSimpleExpression(uint32_t a, unsigned op, uint32_t b);
bool checkSimpleExpression(uint64_t a, unsigned op, uint64_t b);
bool checkSimpleExpression(const wchar_t* a, unsigned op, const wchar_t* b, bool caseSensitive);

// wcscmp / wcsncmp when caseSensitive, else the case-folded forms.
int wcsvccmp(const wchar_t* a, const wchar_t* b, bool caseSensitive);
int wcsnvccmp(const wchar_t* a, const wchar_t* b, size_t n, bool caseSensitive);

// Upper-cases in place, or src into dst (room for src's length + 1); returns the result.
wchar_t* wcsupper(wchar_t* text);
wchar_t* wcsupper(wchar_t* dst, const wchar_t* src);
// Lower-cases in place; returns text.
wchar_t* wcstowlower(wchar_t* text);
// Remove leading / trailing spaces in place; return text.
wchar_t* ltrim(wchar_t* text);
wchar_t* rtrim(wchar_t* text);
// Replaces every from by to in place.
void replaceChar(wchar_t* text, wchar_t from, wchar_t to);
// The first c from first to last (both included), or null.
const wchar_t* wcsbtw(const wchar_t* first, const wchar_t* last, wchar_t c);
// The first occurrence of needle (an empty needle gives haystack), or null.
const wchar_t* my_wcswcs(const wchar_t* haystack, const wchar_t* needle);
// Copies src into *dst, reallocating (block) when *dst is null or shorter; null src: nothing.
void __wcscpy(wchar_t** dst, const wchar_t* src);
// Prepends prefix to buffer (capacity characters); false, buffer unchanged, when capacity
// is below both lengths + 4.
bool wcs_stringCat(const wchar_t* prefix, wchar_t* buffer, size_t capacity);
// text with every find replaced (block), or null; an empty find gives a copy.
wchar_t* insertAndReplaceString(const wchar_t* text, const wchar_t* find, const wchar_t* replacement);
// directory + "/" (unless it ends with one) + name (block); null for a null or empty directory
// or a null name.
wchar_t* getFullPathName(const wchar_t* directory, const wchar_t* name);
// Splits at the last "/": *directory up to and including it, *name after it (block); false
// without a separator or memory.
bool fullPath2Component(const wchar_t* path, wchar_t separator, wchar_t** directory, wchar_t** name);
// Locale conversions (array); null for null.
wchar_t* myMbsToWcs(const char* text);
char* myWcsToMbs(const wchar_t* text);
// The same as std strings (empty for null).
std::wstring toWide(const char* text);
std::string toNarrow(const wchar_t* text);
// The text in wide characters for a report that must name it: every byte the locale cannot
// convert stands as "\xHH" instead of ending the text there.
std::wstring toWideNaming(const char* text);

// Keeps the last of equal entries of list; whether any went.
template <class T>
bool removeEarlierDuplicates(std::vector<T>& list) {
  bool removed = false;
  for (size_t i = 0; i < list.size();) {
    bool later = false;
    for (size_t k = i + 1; k < list.size() && !later; ++k) later = list[k] == list[i];
    if (later) {
      list.erase(list.begin() + static_cast<long>(i));
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

// Decimal digits of value into buffer (room for 21 characters), or into a buffer of the
// module for null; returns the buffer.
wchar_t* wcs_itoa(uint32_t value, wchar_t* buffer);
wchar_t* wcs_itoa64(uint64_t value, wchar_t* buffer);
// The digits of the first 23 characters as a number; 0 when one is not a digit or the
// value is above INT64_MAX.
uint64_t str2uint64(const wchar_t* text);
