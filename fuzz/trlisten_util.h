// What the fuzz entry points of the trace-listener pipe share: ASan poisoning of a receive
// buffer beyond the bytes a verb brings, and the bytes getVerb takes for a verb.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/base/byteorder.h"
#include "common/ut/start/trlisten.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOR_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZOR_FUZZ_ASAN 1
#endif
#ifdef ZOR_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zorfuzz {

inline void Poison(const void* p, size_t n) {
#ifdef ZOR_FUZZ_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

inline void Unpoison(const void* p, size_t n) {
#ifdef ZOR_FUZZ_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// The bytes getVerb takes for the verb at the front of what is left: a header of another
// magic, or one that names no verb that fits, is all that is read.
inline size_t TraceVerbBytes(const uint8_t* p, size_t left) {
  if (left < 12) return left;
  if (p[2] != 8 || p[3] != 0xA5) return 12;
  uint32_t total = GetFour(p + 8);
  if (GetTwo(p) != 12 || total < 12 || total > TL_RECV_BUF) return 12;
  return total <= left ? total : left;
}

// Poisons the TL_RECV_BUF bytes of buf beyond the first n.
inline void Fence(unsigned char* buf, size_t n) {
  Unpoison(buf, TL_RECV_BUF);
  Poison(buf + n, TL_RECV_BUF - n);
}

}  // namespace zorfuzz
