// Canonical paths: absolute, without "." and ".." components, without repeated or trailing
// separators, and on request with symbolic links resolved.  Texts are handled in buffers of
// 1024 bytes.
#pragma once

#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/PathInfo.h"

class PathHelper {
 public:
  static const wchar_t PathSeparator;

  // The canonical form of path (block), or null: too long, a link that cannot be read, more
  // than 33 components examined for links, or no current folder for a relative path.
  static wchar_t* realPath(const wchar_t* path, bool resolveLinks);
  // The same for a narrow path (array).
  static char* realPath(const char* path, bool resolveLinks);
  // Entries with a wildcard stay as written; the others become realPath(name, true) with
  // their flag, and are dropped when that fails.
  static void buildRealPath(const std::vector<PathInfo>& list, std::vector<PathInfo>& out);
  // A copy of a text with a wildcard, else realPath(text, true) (block); false when null.
  static bool buildRealPath(const wchar_t* text, wchar_t** result);
  // path and its ancestors, longest first, with their last components: for /usr/lib/x the
  // prefixes /usr/lib/x, /usr/lib, /usr, / and the names x, lib, usr, /.
  static void pathReducer(const wchar_t* path, std::vector<std::wstring>& prefixes, std::vector<std::wstring>& names);
};
