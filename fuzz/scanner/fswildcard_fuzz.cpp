// The wildcard and path matchers of the file-system scanner over a pattern and a text made
// of the input: first byte the split point, the rest pattern then text, one byte per
// character.  On patterns without '[' and '\' the plain match agrees with fnmatch(3)
// without FNM_PATHNAME; a path-list search names a matching entry or none.
#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t split = data[0] % (size);
  std::string pattern, text;
  for (size_t i = 1; i < size; ++i) {
    if (!data[i]) continue;
    (i <= split ? pattern : text) += static_cast<char>(data[i]);
  }
  std::wstring wp(pattern.begin(), pattern.end()), wt(text.begin(), text.end());
  for (wchar_t& c : wp) c = static_cast<wchar_t>(static_cast<unsigned char>(c));
  for (wchar_t& c : wt) c = static_cast<wchar_t>(static_cast<unsigned char>(c));

  bool plain = wildcmp(wp.c_str(), wt.c_str(), false);
  if (pattern.find_first_of("[\\") == std::string::npos) {
    bool want = fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
    if (plain != want) __builtin_trap();
  }
  // A full match is also a prefix match.
  if (plain && !wildcmp(wp.c_str(), wt.c_str(), true)) __builtin_trap();
  wildcasecmp(wp.c_str(), wt.c_str(), true);
  bool flat = wildpathcmp(wp.c_str(), wt.c_str(), false);
  // What matches as a folder alone also matches with everything below it.
  if (flat && !wildpathcmp(wp.c_str(), wt.c_str(), true)) __builtin_trap();
  wildcasepathcmp(wp.c_str(), wt.c_str(), true);

  std::vector<PathInfo> list = {PathInfo(wp.c_str(), true), PathInfo(L"/", true), PathInfo(wp.c_str(), false)};
  int best = checkPathListEx(wt.c_str(), list, true);
  if (best < -1 || best > 2) __builtin_trap();
  if ((best >= 0) != checkPathList(wt.c_str(), list, true, false)) __builtin_trap();
  return 0;
}
