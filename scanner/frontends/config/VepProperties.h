// The line rules the properties files share: reads of at most 1,023 bytes, "#" comments,
// key "=" value with both trimmed.
#pragma once

#include <string.h>

#include "scanner/base/String.h"

namespace vepprops {

// One read of a line: fgets into this many bytes.
constexpr int kLinePiece = 1024;

// The text before the first '=' (empty for a line without one), converted with the
// locale and trimmed of white space and control characters.
inline String LineKey(const char* line) {
  const char* eq = strchr(line, '=');
  if (!eq) return String();
  size_t n = static_cast<size_t>(eq - line);
  char piece[kLinePiece];
  if (n >= sizeof piece) n = sizeof piece - 1;
  memcpy(piece, line, n);
  piece[n] = 0;
  String key(piece);
  key.trim();
  return key;
}

// A line holding key "=" value: false for a line without '=' or whose first character is
// '='.
inline bool SplitLine(const char* line, String& key, String& value) {
  const char* eq = strchr(line, '=');
  if (!eq || eq == line) return false;
  key = LineKey(line);
  value = String(eq + 1);
  value.trim();
  return true;
}

}  // namespace vepprops
