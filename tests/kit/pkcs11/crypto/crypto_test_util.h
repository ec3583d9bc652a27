// Helpers of the token crypto provider's tests: buffers from text, hex, and openssl's
// digests as known answers.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit_test_util.h"

namespace p11cryptotest {

// Turns text, hex and NTXBuffer contents into one another and computes digests with openssl, so
// that a test can compare a token's bytes with an answer reached independently. The lowerHex
// overloads all end in the pointer-and-length form. The digest helpers go through digestOf and
// return raw bytes, not hex, so a caller that wants text passes the result to lowerHex.
inline NTXBuffer buf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }
inline std::string str(const NTXBuffer& b) { return kitBytesOf(b); }

inline std::string lowerHex(const void* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[static_cast<const unsigned char*>(p)[i] >> 4];
    s += d[static_cast<const unsigned char*>(p)[i] & 0xF];
  }
  return s;
}
inline std::string lowerHex(const std::string& b) { return lowerHex(b.data(), b.size()); }
inline std::string lowerHex(const NTXBuffer& b) { return lowerHex(b.getValue(), b.getLength()); }

inline std::string unhex(const std::string& h) {
  std::string out;
  // Stops before an odd last digit, so "abc" gives the single byte 0xab. std::stoi throws on a
  // pair that does not start with a number.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string digestOf(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}
inline std::string sha256(const std::string& data) { return digestOf(EVP_sha256(), data); }
inline std::string sha1(const std::string& data) { return digestOf(EVP_sha1(), data); }

}  // namespace p11cryptotest
