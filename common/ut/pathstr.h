// Path-name and file-name strings: shortening for display, blanks, file-system
// comparison, root text, 2-byte text, recorded case and quoting.
#pragma once

#include <cstddef>
#include <cwchar>

// Longest path the working buffers hold (1,280 bytes with the terminator).
enum : size_t { PATH_WORK_MAX = 1279 };

// A path longer than max has directories in its middle replaced by "...".
// Paths longer than PATH_WORK_MAX are left alone.
void strCompressPathName(char* path, size_t max, char fsDelimiter, char dirDelimiter);
void strCompressPathName(char* path, size_t max);

// Cuts trailing white space; white space only keeps its first character.
void strStripTrailingSpaces(char* text);
// First character that is not white space (null stays null).
char* strStripLeadingSpaces(char* text);
const char* strStripLeadingSpaces(const char* text);

// Names compared as the file system does (case-sensitive here).
int strStrCmpFS(const char* a, const char* b);
int strStrCmpFS(const char* a, const wchar_t* b);
// Case-sensitive when caseSensitive is 1, otherwise case-insensitive.
int strStrCmpFS(const char* a, const char* b, int caseSensitive);
// The first n bytes of a (n at most PATH_WORK_MAX) against the whole of b.
int strStrnCmpFS(const char* a, const char* b, size_t n);

// The path to use below a file space: "" for a null path, and for "/" when the
// file-space name is absent, empty or begins with "/"; otherwise the path.
const char* strCheckRoot(const char* path, const char* fsName);

// Each byte of text as a 2-byte big-endian unit, as many as fit in outSize;
// *outLen receives the bytes written.  No terminator.
void strLocalToUcs(const char* text, size_t length, unsigned char* out, size_t outSize, size_t* outLen);
// The low byte of each whole 2-byte unit, terminated; at most outSize - 1
// characters.  *outLen receives the characters written.
void strUcsToLocal(const unsigned char* ucs, size_t length, char* out, size_t outSize, size_t* outLen);
// Replaces the byte from by to in the first count characters.
void strConvertChar(char* text, char from, char to, size_t count);

// Upper-cases name and records its case in map (mode in bits 0-1 of byte 0,
// then one bit per cased character from bit 2 on, set when it was lower case).
// map must hold strlen(name) / 8 + 2 bytes.  *mapLength receives the bytes used.
void UpperCase(char* name, unsigned char* map, int* mapLength);
// Restores the case UpperCase recorded.
void MixCase(char* name, const unsigned char* map, int mapLength);

// Encloses a text holding a blank or a tab in double quotes unless it already
// is; the buffer must have room for two more characters.
void InQuotes(char* text);
void InQuotes(wchar_t* text);
