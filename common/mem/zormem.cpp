#include "common/mem/zormem.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/mem/memdiag.h"
#include "common/ut/trace.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZOR_MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOR_MEM_ASAN 1
#endif
#endif

#ifdef ZOR_MEM_ASAN
#include <sanitizer/asan_interface.h>
#endif

const unsigned int magicVal = 0xABCDDCBAu;
const unsigned int deleteMagicVal = 0xDEADDEADu;

namespace {

std::atomic<int (*)()> noMemHandler{nullptr};
std::atomic<void (*)()> abortHandler{nullptr};
std::atomic<zorMemDiagObserver> diagObserver{nullptr};

// Header: mark (4), pad (4), whole block size (8); the trailer mark follows the
// caller's bytes unaligned.
inline unsigned char* headerOf(void* block) {
  return static_cast<unsigned char*>(block) - ZOR_BLOCK_HEADER;
}

inline unsigned int readMark(const unsigned char* p) {
  unsigned int v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void writeMark(unsigned char* p, unsigned int v) { std::memcpy(p, &v, 4); }

inline size_t readTotal(const unsigned char* hdr) {
  uint64_t v;
  std::memcpy(&v, hdr + 8, 8);
  return static_cast<size_t>(v);
}

inline void writeHeader(unsigned char* hdr, size_t size) {
  const unsigned int pad = 0;
  const uint64_t total = static_cast<uint64_t>(size) + ZOR_BLOCK_OVERHEAD;
  writeMark(hdr, magicVal);
  std::memcpy(hdr + 4, &pad, 4);
  std::memcpy(hdr + 8, &total, 8);
  writeMark(hdr + ZOR_BLOCK_HEADER + size, magicVal);
}

// Writes the released mark into header word and trailer of a block whose header
// has been checked.
inline void markReleased(unsigned char* hdr) {
  writeMark(hdr, deleteMagicVal);
  writeMark(hdr + readTotal(hdr) - 4, deleteMagicVal);
}

enum class Guard { readable, released, foreign };

// Whether guard bytes may be read at all.  Under AddressSanitizer the header of a
// released block lies in freed memory and the header of a plain system block in the
// allocator's red zone; reading either would itself be an error, so the shadow
// state decides: freed memory counts as released, anything else as not ours.
#ifdef ZOR_MEM_ASAN
// The shadow byte itself is read without instrumentation (its own shadow is the
// protected gap).
__attribute__((no_sanitize_address, noinline)) unsigned char shadowByte(const void* p) {
  size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  return *reinterpret_cast<const volatile unsigned char*>((reinterpret_cast<uintptr_t>(p) >> scale) +
                                                          offset);
}
#endif

inline Guard guardState(const unsigned char* p, size_t n) {
#ifdef ZOR_MEM_ASAN
  void* bad = __asan_region_is_poisoned(const_cast<unsigned char*>(p), n);
  if (bad == nullptr) return Guard::readable;
  constexpr unsigned char kHeapFreed = 0xfd;  // the sanitizer's mark for freed heap bytes
  return shadowByte(bad) == kHeapFreed ? Guard::released : Guard::foreign;
#else
  (void)p;
  (void)n;
  return Guard::readable;
#endif
}

// Tells the handlers that the heap is exhausted; never for size 0.
void noMemory(size_t size) {
  if (size == 0) return;
  int (*fn)() = noMemHandler.load(std::memory_order_acquire);
  if (fn == nullptr) return;
  if (fn() == 2) {
    void (*ab)() = abortHandler.load(std::memory_order_acquire);
    if (ab != nullptr) ab();
  }
}

void diagReleased(void* block, const char* file, int line) {
  memDiag(file, line, "Block header invalid, This block already released. Addr %p, File %s, Line %d\n",
          block, file, line);
}

void diagHeader(void* block, const char* file, int line) {
  memDiag(file, line, "Block header invalid, possible memory overwrite. Addr %p, File %s, Line %d\n",
          block, file, line);
}

void diagTrailer(void* block, const char* file, int line) {
  memDiag(file, line, "Block trailer invalid, possible memory overwrite. Addr %p, File %s, Line %d\n",
          block, file, line);
}

}  // namespace

void memDiag(const char* file, int line, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  trLogDiagMsg(file, static_cast<unsigned>(line), TR_MEMORY, "%s", text);
  if (zorMemDiagObserver fn = diagObserver.load(std::memory_order_acquire)) fn(text);
}

void memNotifyMsg(unsigned msg) {
  if (zorMemDiagObserver fn = diagObserver.load(std::memory_order_acquire)) {
    char text[32];
    std::snprintf(text, sizeof text, "message %u", msg);
    fn(text);
  }
}

void zorSetMemDiagObserver(zorMemDiagObserver fn) { diagObserver.store(fn, std::memory_order_release); }

void* zorMalloc(size_t size, const char* file, int line) {
  unsigned char* hdr = nullptr;
  if (size <= SIZE_MAX - ZOR_BLOCK_OVERHEAD)
    hdr = static_cast<unsigned char*>(std::malloc(size + ZOR_BLOCK_OVERHEAD));
  if (hdr == nullptr) {
    TRACE_VA(TR_MEMORY, trSrcFile, __LINE__, "Alloc failed: Size %ld File %s Line %d\n",
             static_cast<long>(size), file, line);
    noMemory(size);
    return nullptr;
  }
  writeHeader(hdr, size);
  void* block = hdr + ZOR_BLOCK_HEADER;
  TRACE_VA(TR_MEMORY, trSrcFile, __LINE__, "ZOREM(+) Addr %p Size %ld File %s Line %d\n", block,
           static_cast<long>(size), file, line);
  return block;
}

void* zorCalloc(size_t count, size_t size, const char* file, int line) {
  size_t total = 0;
  unsigned char* hdr = nullptr;
  const bool overflow = __builtin_mul_overflow(count, size, &total);
  if (!overflow && total <= SIZE_MAX - ZOR_BLOCK_OVERHEAD)
    hdr = static_cast<unsigned char*>(std::calloc(1, total + ZOR_BLOCK_OVERHEAD));
  if (hdr == nullptr) {
    const size_t shown = overflow ? size : total;
    memDiag(file, line, "calloc() failed: Size %ld File %s Line %d\n", static_cast<long>(shown), file,
            line);
    noMemory(overflow ? SIZE_MAX : total);
    return nullptr;
  }
  writeHeader(hdr, total);
  void* block = hdr + ZOR_BLOCK_HEADER;
  TRACE_VA(TR_MEMORY, trSrcFile, __LINE__, "ZOREM(c+) Addr %p Size %ld Count %ld File %s Line %d\n",
           block, static_cast<long>(size), static_cast<long>(count), file, line);
  return block;
}

void* zorRealloc(void* block, size_t size, const char* file, int line) {
  if (chkSnake(block, file, line) != 0) return nullptr;
  unsigned char* oldHdr = block != nullptr ? headerOf(block) : nullptr;
  unsigned char* hdr = nullptr;
  if (size <= SIZE_MAX - ZOR_BLOCK_OVERHEAD) {
    // Marked released before the system call: a block that moves keeps the mark in
    // its old place without this code touching memory it no longer owns.
    if (oldHdr != nullptr) markReleased(oldHdr);
    hdr = static_cast<unsigned char*>(std::realloc(oldHdr, size + ZOR_BLOCK_OVERHEAD));
  }
  if (hdr == nullptr) {
    if (oldHdr != nullptr) {  // the old block stays live and unchanged
      writeMark(oldHdr, magicVal);
      writeMark(oldHdr + readTotal(oldHdr) - 4, magicVal);
    }
    memDiag(file, line, "Realloc failed: Old addr %p New Size %ld File %s Line %d\n", block,
            static_cast<long>(size), file, line);
    noMemory(size);
    return nullptr;
  }
  writeHeader(hdr, size);
  void* nblock = hdr + ZOR_BLOCK_HEADER;
  TRACE_VA(TR_MEMORY, trSrcFile, __LINE__, "ZOREM(r+) naddr %p oaddr %p nsize %ld File %s Line %d\n",
           nblock, block, static_cast<long>(size), file, line);
  return nblock;
}

void zorFree(void* block, const char* file, int line) {
  if (block == nullptr) {
    memDiag(file, line, "Attempt to free NULL pointer. File %s Line %d\n", file, line);
    return;
  }
  if (chkSnake(block, file, line) != 0) return;
  unsigned char* hdr = headerOf(block);
  markReleased(hdr);
  std::free(hdr);
  TRACE_VA(TR_MEMORY, trSrcFile, __LINE__, "ZOREM(-) Addr %p File %s Line %d\n", block, file, line);
}

int chkSnake(void* block, const char* file, int line) {
  if (block == nullptr) return 0;
  const unsigned char* hdr = headerOf(block);
  switch (guardState(hdr, ZOR_BLOCK_HEADER)) {
    case Guard::readable:
      break;
    case Guard::released:
      diagReleased(block, file, line);
      return -1;
    case Guard::foreign:
      diagHeader(block, file, line);
      return -1;
  }
  const unsigned int mark = readMark(hdr);
  if (mark == deleteMagicVal) {
    diagReleased(block, file, line);
    return -1;
  }
  if (mark != magicVal) {
    diagHeader(block, file, line);
    return -1;
  }
  const size_t total = readTotal(hdr);
  if (total < ZOR_BLOCK_OVERHEAD) {  // a size field that cannot be ours: the trailer is lost
    diagTrailer(block, file, line);
    return -1;
  }
  // Address arithmetic in integers: a damaged size must not make a wild pointer.
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  const uintptr_t trailerAt = at + (total - ZOR_BLOCK_OVERHEAD);
  const unsigned char* trailer = reinterpret_cast<const unsigned char*>(trailerAt);
  if (trailerAt < at || trailerAt > UINTPTR_MAX - 4 || guardState(trailer, 4) != Guard::readable ||
      readMark(trailer) != magicVal) {
    diagTrailer(block, file, line);
    return -1;
  }
  return 0;
}

int SetDeleteMagicValue(void* block) {
  if (block == nullptr) return 0;
  unsigned char* hdr = headerOf(block);
  if (guardState(hdr, ZOR_BLOCK_HEADER) != Guard::readable) return 0;
  const size_t total = readTotal(hdr);
  writeMark(hdr, deleteMagicVal);
  if (total >= ZOR_BLOCK_OVERHEAD) {
    unsigned char* trailer = hdr + total - 4;
    if (guardState(trailer, 4) == Guard::readable) writeMark(trailer, deleteMagicVal);
  }
  return 0;
}

void zorSetNoMemHandler(int (*fn)()) { noMemHandler.store(fn, std::memory_order_release); }

void zorSetAbortHandler(void (*fn)()) { abortHandler.store(fn, std::memory_order_release); }

void zorFreeMemoryList() {}

void* zorNativeMalloc(int size) {
  if (size < 0) return nullptr;
  return std::malloc(static_cast<size_t>(size));
}

void zorNativeFree(void* p) {
  if (p != nullptr) std::free(p);
}
