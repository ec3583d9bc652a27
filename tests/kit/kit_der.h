// Hand-built DER for the kit's tests: elements from tag and contents, and a few
// common values.
#pragma once

#include <string>

#include "kit_test_util.h"

// One element: identifier octet(s) in id (as bytes), minimal definite length.
inline std::string kitTlv(const std::string& id, const std::string& contents) {
  std::string out = id;
  const size_t n = contents.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    std::string len;
    for (size_t v = n; v; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xFF));
    out += static_cast<char>(0x80 | len.size());
    out += len;
  }
  return out + contents;
}
inline std::string kitTlv(unsigned char id, const std::string& contents) {
  return kitTlv(std::string(1, static_cast<char>(id)), contents);
}
inline std::string kitSeq(const std::string& c) { return kitTlv(0x30, c); }
inline std::string kitSet(const std::string& c) { return kitTlv(0x31, c); }
// A non-negative INTEGER.
inline std::string kitInt(unsigned long v) {
  std::string b;
  do {
    b.insert(b.begin(), static_cast<char>(v & 0xFF));
    v >>= 8;
  } while (v);
  if (static_cast<unsigned char>(b[0]) & 0x80) b.insert(b.begin(), '\0');
  return kitTlv(0x02, b);
}
// An OBJECT IDENTIFIER from its contents octets given as hex.
inline std::string kitOid(const std::string& hex) { return kitTlv(0x06, kitBytes(hex)); }
inline std::string kitPrintable(const std::string& s) { return kitTlv(0x13, s); }
inline std::string kitUtc(const std::string& s) { return kitTlv(0x17, s); }
// Name { RDN { AVA { type, PrintableString } } ... } with types as OID hex.
inline std::string kitName(std::initializer_list<std::pair<const char*, const char*>> avas) {
  std::string rdns;
  for (const auto& a : avas) rdns += kitSet(kitSeq(kitOid(a.first) + kitPrintable(a.second)));
  return kitSeq(rdns);
}
