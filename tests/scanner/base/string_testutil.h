// The characters of a scanner String as standard strings, for the tests' comparisons:
// wide as stored, and narrow in the native code set.
#pragma once

#include <string>

#include "scanner/base/String.h"

namespace scannertest {

inline std::wstring W(const String& s) { return std::wstring(s.getBuffer(), s.length()); }
inline std::string N(const String& s) { return std::string((const char*)s); }

}  // namespace scannertest
