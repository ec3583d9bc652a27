// Token utilities: keyword abbreviations, white-space and quoted tokens, yes/no
// words, significant lines of option-style files, byte strings shown as text or
// hexadecimal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cwchar>

#include "common/ut/base/rc.h"

// Longest token GetQuotedToken returns; its output needs kQuotedTokenMax + 1 elements.
constexpr int kQuotedTokenMax = 1279;
constexpr int kToggleNoMatch = -9999;   // utilParseToggle: neither a yes nor a no word

// How PrintStr and PrintStrToBuf show bytes.
enum CharForm : int {
  CHARFORM_EBCDIC = 0,   // through ebcdictoascii, printable as is, else "."
  CHARFORM_ASCII = 1,    // printable as is, else "."
  CHARFORM_HEX = 2,      // "%.2X" per byte
  CHARFORM_HEXDUMP = 3,  // as HEX, a blank every 4 bytes, 32 bytes a line
  CHARFORM_AUTO = 4,     // as ASCII; as HEX when a multibyte character occurs
};

// EBCDIC byte -> ASCII byte.
extern const unsigned char ebcdictoascii[256];

// 1 when word is not empty, is a prefix of keyword (case-sensitive) and is at least
// minLength long or the whole keyword; else 0.
int Abbrev(const char* word, const char* keyword, int minLength);
int Abbrev(const wchar_t* word, const wchar_t* keyword, int minLength);

// Skips white space at *cursor, copies the following run of non-white characters
// (at most size - 1 bytes, whole characters) into out and terminates it.  *cursor is
// left on the first byte not copied.
void GetToken(char** cursor, char* out, unsigned long size);
void GetToken(wchar_t** cursor, wchar_t* out, unsigned long size);

// Reads one token that may be quoted into out (at least kQuotedTokenMax + 1
// elements).  0 on success, RC_QUOTE_ERROR or RC_TOKEN_TOO_LONG (out empty).
int GetQuotedToken(char** cursor, char* out);
int GetQuotedToken(wchar_t** cursor, wchar_t* out);
// The same for a caller whose tokens may hold up to maxLength characters (out holds
// maxLength + 1 elements): RC_TOKEN_TOO_LONG past that.
int GetQuotedToken(char** cursor, char* out, size_t maxLength);

// yesValue when word is a yes word, noValue when a no word, else kToggleNoMatch.
int utilParseToggle(const char* word, int yesValue, int noValue);

// Reads lines into buffer (size bytes) until one that is neither blank nor starts
// with "*" after white space; *lineCount counts every line read.  One trailing line
// feed (or, without one, carriage return) is removed.  Null at the end of the file.
char* utGetNextLine(char* buffer, unsigned long size, FILE* file, int* lineCount, int unused1,
                    int unused2);

// Opens path with pkFopen; on success stores 0 in *rc.  Null on failure (*rc untouched).
FILE* utFileOpen(const char* path, const char* mode, int* rc, const char* unused);

// Prints count bytes in form; nothing for count < 1.
void PrintStr(FILE* file, const unsigned char* bytes, int count, int form);
// Writes the same text into out (up to 3 bytes per byte plus the terminator).
void PrintStrToBuf(char* out, const unsigned char* bytes, int count, int form);
