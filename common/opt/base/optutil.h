// Small text helpers of the option code.
#pragma once

#include <cstddef>

// Copies at most size - 1 bytes of text (null: empty) and terminates.
void optCopyText(char* out, size_t size, const char* text);
// A copy from the checked allocator, or null.
char* optStrDup(const char* text);
// Blank, tab, line feed, carriage return, vertical tab or form feed.
inline bool optIsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
// Removes white space at both ends in place; returns text.
char* optTrim(char* text);
// ASCII letters to upper case in place; returns text.
char* optUpper7(char* text);
// Joins directory, separator and name into out (size bytes): the separator is put in
// only when the directory is not empty and does not already end with it.
void optBuildFullName(const char* dir, const char* name, const char* sep, char* out, size_t size);
