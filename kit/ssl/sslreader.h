// The one bounded cursor every received handshake byte is read through: a read of n
// bytes succeeds only when n bytes remain, else it throws SSLDecodeError, which the
// state machine turns into a decode_error alert.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/ssl/sslmd.h"

struct SSLDecodeError {};

class SSLReader {
 public:
  SSLReader(const unsigned char* p, std::size_t n) : d_p(p), d_n(n) {}
  explicit SSLReader(const SSLBytes& b) : d_p(b.data()), d_n(b.size()) {}
  std::size_t left() const { return d_n; }
  bool empty() const { return d_n == 0; }
  const unsigned char* data() const { return d_p; }
  const unsigned char* take(std::size_t n) {
    if (d_n < n) throw SSLDecodeError();
    const unsigned char* p = d_p;
    d_p += n;
    d_n -= n;
    return p;
  }
  uint32_t u8() { return *take(1); }
  uint32_t u16() {
    const unsigned char* p = take(2);
    return uint32_t(p[0]) << 8 | p[1];
  }
  uint32_t u24() {
    const unsigned char* p = take(3);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  // A field with a length prefix of 1, 2 or 3 bytes, as a cursor of its own.
  SSLReader vec(int prefix) {
    const std::size_t n = prefix == 1 ? u8() : prefix == 2 ? u16() : u24();
    return SSLReader(take(n), n);
  }
  SSLBytes bytes(std::size_t n) {
    const unsigned char* p = take(n);
    return SSLBytes(p, p + n);
  }
  // Fails unless every byte was read.
  void end() const {
    if (d_n != 0) throw SSLDecodeError();
  }

 private:
  const unsigned char* d_p;
  std::size_t d_n;
};

// Writers of the same fields.
inline void ssl_put8(SSLBytes& out, uint32_t v) { out.push_back(static_cast<unsigned char>(v)); }
inline void ssl_put16(SSLBytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}
inline void ssl_put24(SSLBytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 16));
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}
inline void ssl_putVec(SSLBytes& out, int prefix, const SSLBytes& body) {
  if (prefix == 1) ssl_put8(out, static_cast<uint32_t>(body.size()));
  else if (prefix == 2) ssl_put16(out, static_cast<uint32_t>(body.size()));
  else ssl_put24(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}
// A handshake message: type, 3-byte length, body.
inline SSLBytes ssl_message(int type, const SSLBytes& body) {
  SSLBytes m;
  m.reserve(body.size() + 4);
  ssl_put8(m, static_cast<uint32_t>(type));
  ssl_putVec(m, 3, body);
  return m;
}
