// Name matching for chaining and constraints as RFC 5280 7.1 asks: AVAs of the same
// type whose directory-string values are equal once case is folded (ASCII and
// Latin-1 letters) and blanks are folded (leading and trailing ones dropped, inner
// runs taken as one), in any string type; other values by their DER.  The AVAs of an
// RDN match as sets.
#include <vector>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/validator/src/pathinternal.h"

namespace {
unsigned foldUnit(unsigned u) {
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return u + 0x20;
  if (u == '\t' || u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0xA0) return ' ';
  return u;
}

// The folded code points of a directory-string value; false for another value.
bool foldedText(const NTXASNAny& value, std::vector<unsigned>& out) {
  NTXASNBuffer enc;
  if (value.write(enc) != 0) return false;
  NTXASNCBuffer cursor(enc.get_storage(), enc.get_length());
  NTXASNDirectoryString s;
  if (s.read(cursor) != 0 || !cursor.empty() || !s.is_present()) return false;
  NTXASNBuffer univ;
  if (s.get_value_Univ(univ) != 0) return false;
  const unsigned char* p = univ.get_storage();
  bool blank = false;
  for (unsigned i = 0; i + 3 < univ.get_length(); i += 4) {
    const unsigned u = foldUnit((static_cast<unsigned>(p[i]) << 24) | (static_cast<unsigned>(p[i + 1]) << 16) |
                                (static_cast<unsigned>(p[i + 2]) << 8) | static_cast<unsigned>(p[i + 3]));
    if (u == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(u);
  }
  return true;
}

bool sameAva(const NTXASNAVA& a, const NTXASNAVA& b) {
  if (NTXASNObject::compare(a.type, b.type) != 0) return false;
  std::vector<unsigned> ta, tb;
  if (foldedText(a.value, ta) && foldedText(b.value, tb)) return ta == tb;
  return NTXASNObject::compare(a.value, b.value) == 0;
}
}  // namespace

namespace pathval {

bool sameRdn(const NTXASNRDN& a, const NTXASNRDN& b) {
  const int n = a.get_child_count();
  if (n != b.get_child_count()) return false;
  std::vector<bool> taken(static_cast<size_t>(n), false);
  for (int i = 0; i < n; ++i) {
    bool found = false;
    for (int j = 0; j < n && !found; ++j)
      if (!taken[static_cast<size_t>(j)] &&
          sameAva(*a.get_element(static_cast<unsigned>(i)), *b.get_element(static_cast<unsigned>(j)))) {
        taken[static_cast<size_t>(j)] = true;
        found = true;
      }
    if (!found) return false;
  }
  return true;
}

bool sameName(const NTXASNx500Name& a, const NTXASNx500Name& b) {
  if (NTXASNx500Name::compare(a, b) == 0) return true;
  const int n = a.get_child_count();
  if (n != b.get_child_count()) return false;
  for (int i = 0; i < n; ++i)
    if (!sameRdn(*a.get_element(static_cast<unsigned>(i)), *b.get_element(static_cast<unsigned>(i)))) return false;
  return true;
}

}  // namespace pathval
