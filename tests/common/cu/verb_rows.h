// Byte strings of the verb tests and the row of a bad-answer table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/cu/frame/cuverb.h"

using Bytes = std::vector<unsigned char>;

// The bytes of a text, without a terminator.
inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A malformed answer verb and the code its reader must give.
struct BadRow {
  const char* name;
  Bytes verb;
  int rc;
};

// A row of a table of cut answers: the reader to call (the test's own enumeration), the
// verb's code and the length of its fixed part.
struct CutRow {
  const char* name;
  int reader;
  unsigned code;
  unsigned fixed;
};

// Calls f(row, verb, len) for every row with the verb cut to every length from the end of its
// header to one byte short of its fixed part: the header, then bytes of 0x01.
template <size_t N, class F>
void ForEachCut(const CutRow (&rows)[N], F f) {
  for (const CutRow& r : rows) {
    const unsigned hdr = r.code > 255 || r.code == VB_EXT_MARK ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN;
    for (unsigned len = hdr; len < r.fixed; len++) {
      Bytes v(len, 0x01);
      if (hdr == VB_EXT_HDR_LEN) SetVerbHdrExt(v.data(), r.code, len);
      else SetVerbHdr(v.data(), r.code, len);
      f(r, v, len);
    }
  }
}
