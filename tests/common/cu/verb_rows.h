// Byte strings of the verb tests and the row of a bad-answer table.
#pragma once

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The bytes of a text, without a terminator.
inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A malformed answer verb and the code its reader must give.
struct BadRow {
  const char* name;
  Bytes verb;
  int rc;
};
