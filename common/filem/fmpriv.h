// Helpers shared by the sources of the file-name object.
#pragma once

#include <cstddef>
#include <cwchar>
#include <initializer_list>
#include <string_view>

#include "common/filem/fmname.h"

namespace fmpriv {

// A copy of the first len bytes of text in the pool (a fresh empty text for null or
// len 0); null when the pool has no room.
char* poolText(int pool, const char* text, size_t len);
char* poolText(int pool, const char* text);
// A copy of text, or null for null text; null on failure sets *failed.
char* poolDupOrNull(int pool, const char* text, bool* failed);
// The pieces joined into one pool text; null when the pool has no room.
char* poolJoin(int pool, std::initializer_list<std::string_view> parts);
// A local multi-byte form of a wide text in the pool; null for null text (*failed
// stays false) or on failure (*failed true).
char* poolNarrow(int pool, const wchar_t* text, bool* failed);

enum : unsigned { C_FULLNAME = 1, C_FULLPATH = 2, C_NTW = 4, C_ALL = 7 };
inline void invalidate(fileSpec_t* s, unsigned which) {
  if (which & C_FULLNAME) s->fullNameValid = 0;
  if (which & C_FULLPATH) s->fullPathValid = 0;
  if (which & C_NTW) s->ntwFullNameValid = 0;
}

inline std::string_view sv(const char* t) { return t ? std::string_view(t) : std::string_view(); }

}  // namespace fmpriv
