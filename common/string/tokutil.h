// Token utilities: keyword abbreviations, white-space and quoted tokens, yes/no
// words, byte strings shown as text or hexadecimal.  Their file forms are in
// common/ut/tokfile.h.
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

// Writes count bytes in form into out (up to 3 bytes per byte plus the terminator);
// out is empty for count < 1.
void PrintStrToBuf(char* out, const unsigned char* bytes, int count, int form);
// The pieces of that text, for the writers of the same text: the form count bytes are
// shown in (CHARFORM_AUTO and unknown forms resolved), and the text of byte i in that
// form, a hex dump's separators before it included, written into cell (at least 4
// bytes); its length.
int PrintStrForm(const unsigned char* bytes, int count, int form);
int PrintStrCell(char* cell, const unsigned char* bytes, int i, int form);
