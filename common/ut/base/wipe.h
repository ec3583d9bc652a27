// Secrets (passwords, keys, verifiers) are wiped with encWipe, which the compiler keeps
// where a memset of a buffer about to die is removed as a dead store; WipeOnExit wipes one
// on every way out of its scope.
#pragma once

#include <string.h>

#include <cstddef>

// Overwrites len bytes that held a secret (not optimised away); nothing for a null p.
inline void encWipe(void* p, unsigned long len) {
  if (p && len) explicit_bzero(p, len);
}

// Wipes a buffer when the scope that holds it ends, on every way out of it.
class WipeOnExit {
 public:
  WipeOnExit(void* p, size_t n) : p_(p), n_(n) {}
  template <size_t N>
  explicit WipeOnExit(char (&buffer)[N]) : p_(buffer), n_(N) {}
  template <size_t N>
  explicit WipeOnExit(unsigned char (&buffer)[N]) : p_(buffer), n_(N) {}
  ~WipeOnExit() { encWipe(p_, n_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  void* p_;   // the buffer
  size_t n_;  // its size
};
