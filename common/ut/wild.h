// Wildcard matching of names in the locale's code set.
#pragma once

#include <cstddef>

// 1 when name matches pattern, else 0.  many matches any run of characters
// (also none), one matches exactly one character; every other pattern
// character matches itself (folded with towupper when ignoreCase is set).
// Both texts are given with their byte lengths and end early at a zero byte.
// Wildcards are compared with whole characters, never with a byte inside a
// multibyte character.  0 when working memory cannot be had.
int Match(const char* name, size_t nameLength, const char* pattern, size_t patternLength, char many,
          char one, bool ignoreCase);
