// Process-level print helpers.  Every print function takes a leading mask that
// these forms do not use; scanstr turns such a mask into a wide format.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>

// Prints to standard output and flushes it; the character count.
int pkPrintf(uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into buffer, which must be large enough; the character count.
int pkSprintf(uint32_t mask, char* buffer, const char* format, ...) __attribute__((format(printf, 3, 4)));
int pkVsprintf(uint32_t mask, char* buffer, const char* format, va_list ap);
// Prints to stream; -1 when the stream is null.
int pkFprintf(uint32_t mask, FILE* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The system library's line output and input.
int pkFputs(const char* text, FILE* stream);
int pkFputs(const wchar_t* text, FILE* stream);
char* pkFgets(char* buffer, int size, FILE* stream);
wchar_t* pkFgets(wchar_t* buffer, int size, FILE* stream);

// A copy of format in which each conversion whose mask bit is set (lowest bit for
// the first conversion, "%%" counting as one) and whose character is s or c gets an
// "l", making it wide.  Checked allocator (free with zorFree); null when out of memory.
wchar_t* scanstr(uint32_t mask, const wchar_t* format);
