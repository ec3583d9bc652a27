// Big-endian field helpers: every multi-byte wire and file field of the client
// goes through these.  They work byte by byte (no alignment) and check nothing.
#pragma once

#include <cstdint>

inline void SetTwo(unsigned char* p, unsigned short v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

inline unsigned short GetTwo(const unsigned char* p) {
  return static_cast<unsigned short>((p[0] << 8) | p[1]);
}

inline void SetFour(unsigned char* p, unsigned int v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

inline unsigned int GetFour(const unsigned char* p) {
  return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
         (static_cast<unsigned int>(p[2]) << 8) | static_cast<unsigned int>(p[3]);
}

inline void SetEight(unsigned char* p, unsigned long v) {
  SetFour(p, static_cast<unsigned int>(v >> 32));
  SetFour(p + 4, static_cast<unsigned int>(v));
}

inline unsigned long GetEight(const unsigned char* p) {
  return (static_cast<unsigned long>(GetFour(p)) << 32) | GetFour(p + 4);
}
