// A plain ASCII text as a wide string, for the tests' wide-text arguments and comparisons.
#pragma once

#include <string>

namespace scannertest {

inline std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace scannertest
