// Reading of stored ordered-insert templates, shared by the message and log formatters.
#pragma once

#include <cstddef>
#include <cstring>

constexpr int nlMaxInserts = 12;

// Reads the pieces of a stored template without ever leaving its bytes.
struct nlTmplCursor {
  const char* p;
  size_t left;
  bool byte(unsigned char* out) {
    if (left < 1) return false;
    *out = static_cast<unsigned char>(*p);
    ++p;
    --left;
    return true;
  }
  // A NUL-terminated text inside the template.
  bool text(const char** out) {
    const void* nul = std::memchr(p, '\0', left);
    if (!nul) return false;
    size_t n = static_cast<const char*>(nul) - p + 1;
    *out = p;
    p += n;
    left -= n;
    return true;
  }
};

// Conversion of one insert.
struct nlInsertDesc {
  unsigned char count;  // extra int arguments (width, precision)
  unsigned char type;   // 0 string, 1 int, 2 64-bit or pointer, 3 double
  const char* convSpec;
};

// True when d.convSpec is one printf conversion of d's type taking d.count '*' values.
bool nlSpecFits(const nlInsertDesc& d);

// True when every conversion of a plain (printf) template is one that nlSpecFits takes
// for some insert type, and there are at most nlMaxInserts of them.
bool nlPlainFits(const char* fmt);

// Insert count, display order and conversions of an ordered-insert template.
struct nlOrderedHead {
  int n = 0;
  unsigned char position[nlMaxInserts];  // caller's argument k -> display position
  nlInsertDesc desc[nlMaxInserts];       // by display position
};

// Reads the head of an ordered-insert template from c: five header bytes, the count,
// the positions (a permutation) and the descriptors. False when the template is cut
// short or a value is out of range; c then stands after the last descriptor.
inline bool nlReadOrderedHead(nlTmplCursor& c, nlOrderedHead& t) {
  unsigned char b;
  for (int i = 0; i < 5; ++i)
    if (!c.byte(&b)) return false;
  if (!c.byte(&b)) return false;
  t.n = static_cast<signed char>(b);
  if (t.n < 0 || t.n > nlMaxInserts) return false;
  bool used[nlMaxInserts] = {};
  for (int k = 0; k < t.n; ++k) {
    if (!c.byte(&t.position[k]) || t.position[k] >= t.n || used[t.position[k]]) return false;
    used[t.position[k]] = true;
  }
  for (int i = 0; i < t.n; ++i) {
    nlInsertDesc& d = t.desc[i];
    if (!c.byte(&d.count) || !c.byte(&d.type) || !c.text(&d.convSpec)) return false;
    if (d.count > 2 || d.type > 3) return false;
  }
  return true;
}
