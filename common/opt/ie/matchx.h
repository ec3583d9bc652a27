// Include-exclude wildcard patterns: the pattern language, its compiled word form,
// the compiler, the matcher, the prefix matcher and the display of a compiled pattern.
//
// Patterns are compiled once into 32-bit words: a header (16-bit minimum length,
// 16-bit closure count) and elements, each a code word with its operands:
//   0 end, 4 directory wildcard, 8 any run, 16 drive closure (never produced),
//   32 any one, 64 class (member count, range mask, members), 128 literal run
//   (count, characters).
#pragma once

#include <cstdint>
#include <cwchar>

#include "common/ut/base/rc.h"

// The fourteen special characters of a pattern set; 0 means none.
struct specialchars {
  int32_t matchOne;
  int32_t matchAny;
  int32_t dirDelim;
  int32_t driveDelim;
  int32_t classOpen;
  int32_t classRange;
  int32_t classClose;
  int32_t escape;       // inside classes only
  int32_t dot;          // of the directory wildcard
  int32_t unc1;
  int32_t unc2;
  int32_t driveClosureDisplay;
  int32_t relativeAnchor;  // 1: a pattern not starting with the delimiter is anchored anywhere
  int32_t setCode;
};

enum : int {
  MX_SET_STANDARD = 12,
  MX_SET_NAS = 24,
};

// Compile modes.
enum : unsigned char {
  MX_MODE_STANDARD = 0,
  MX_MODE_DFS = 7,   // four-dot directory wildcard
  MX_MODE_NAS = 45,  // set 24
};

// Element codes of the compiled form.
enum : int32_t {
  MX_END = 0,
  MX_DIRWILD = 4,
  MX_ANYRUN = 8,
  MX_DRIVE = 16,
  MX_ANYONE = 32,
  MX_CLASS = 64,
  MX_LITERAL = 128,
};

// Return codes.
enum : int {
  MX_RC_TOO_BIG = 146,
  MX_RC_NOT_CLOSED = 147,
  MX_RC_NO_DELIM_AFTER = 148,
  MX_RC_NO_DELIM_BEFORE = 149,
};

// Capacity the callers give a compile.
constexpr int MX_PATTERN_CAPACITY = 4096;

// Process-wide: 1 (default) lets matches fold case; the API library clears it.
extern int APIcaseInSensitive;

// Fills set from code (11, 12, 18, 21, 22, 24); 109 for any other code, set untouched.
int mxSetSpecialChars(int code, specialchars* set);

// Compiles pattern into out (capacity bytes); *used receives the bytes used.  The set
// follows the mode, not the argument.  0, 102, 146, 147, 148 or 149; nothing is
// written beyond capacity and the pattern is not changed.
int mxCompile(const wchar_t* pattern, void* out, int capacity, int* used, specialchars set, unsigned char mode);
int mxCompile(const unsigned char* pattern, void* out, int capacity, int* used, specialchars set, unsigned char mode);

// 1 when the whole name matches the compiled pattern, else 0.  caseSensitive is 1
// when the name's file system compares exactly.  Names of any length are matched
// whole; the work is bounded by name length times pattern size.
int mxMatch(const void* compiled, const wchar_t* name, specialchars set, int caseSensitive);
int mxMatch(const void* compiled, const char* name, specialchars set, int caseSensitive);
// Same for a wide name of known length.
int mxMatchN(const void* compiled, const wchar_t* name, size_t length, specialchars set, int caseSensitive);

// The same answer as mxMatchN, always by the walk over the set of pattern positions
// (what mxMatch falls back to when backtracking would take too long).
int mxMatchWalk(const void* compiled, const wchar_t* name, size_t length, specialchars set, int caseSensitive);

// 1 when name could be the beginning of a name that matches, else 0.
int partialMatch(const void* compiled, const wchar_t* name, specialchars set, int caseSensitive);
int partialMatch(const void* compiled, const char* name, specialchars set, int caseSensitive);

// Display text of a compiled pattern into out (capacity characters with the
// terminator); 0, 102, 109 or 146.
int mxDisplayPattern(const void* compiled, char* out, int capacity);

// Bytes of a compiled pattern up to and including its end element.
int mxCompiledSize(const void* compiled);

// Narrow text to wide characters; a byte that starts no valid character becomes
// 0xDC00 + byte, so any text converts and converts the same way every time.
// Returns the number of wide characters written (at most outSize - 1, terminated);
// with out null only the count is returned.
size_t mxWiden(const char* text, wchar_t* out, size_t outSize);
