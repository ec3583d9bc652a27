// Bounded, reentrant conversions between the narrow (locale) and wide forms,
// shared by the string family and the string buffers.
#pragma once

#include <cstddef>
#include <cwchar>

namespace zorstr {

// Byte length of the narrow character at p: 0 at the terminator, -1 when the
// bytes do not form a character of the locale. Never reads past the terminator.
int charLen(const char* p);

// Decode the character at p into *wc; returns its byte length, 0 at the
// terminator, -1 when invalid.
int decodeChar(const char* p, wchar_t* wc);

// mbstowcs into dst with room for cap elements (cap > 0): at most cap - 1
// characters and always a terminator. Returns the characters written, or -1
// when src holds an invalid sequence (dst then holds the valid prefix).
long toWide(wchar_t* dst, size_t cap, const char* src);

// wcstombs into dst with room for cap bytes (cap > 0): whole characters only,
// at most cap - 1 bytes and always a terminator. Returns the bytes written, or
// -1 when a character has no narrow form (dst then holds the prefix).
long toNarrow(char* dst, size_t cap, const wchar_t* src);

// Length of the conversion without writing: characters (wideLen) or bytes
// (narrowLen) of the whole text; -1 when it does not convert.
long wideLen(const char* src);
long narrowLen(const wchar_t* src);
// Bytes of the first n wide characters of src (n characters must exist).
long narrowLenN(const wchar_t* src, size_t n);

// Fold the first maxChars characters of a narrow string in place with towupper
// (upper != 0) or towlower. The text never grows: a character whose folded form
// needs more bytes stays as it is; bytes that are no character stay too.
void foldInPlace(char* s, size_t maxChars, int upper);

}  // namespace zorstr
