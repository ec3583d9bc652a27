// Checked allocator: guarded blocks and the checks of every release.
#include "common/mem/zormem.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/mem/memdiag.h"
#include "common/ut/base/lowdiag.h"

const unsigned int magicVal = 0xABCDDCBAu;
const unsigned int deleteMagicVal = 0xDEADDEADu;

namespace {

std::atomic<int (*)()> pfnCallIfNoMem{nullptr};
std::atomic<void (*)()> pfnCallIfAbort{nullptr};
std::atomic<zorMemDiagObserver> diagObserver{nullptr};
std::atomic<zorAllocFailHook> failHook{nullptr};

// True when the test seam fails this allocation.
bool failedByHook(size_t size, const char* file, int line) {
  zorAllocFailHook fn = failHook.load(std::memory_order_acquire);
  return fn != nullptr && fn(size, file, line);
}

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

inline uint64_t readTotal(const unsigned char* hdr) {
  uint64_t v;
  std::memcpy(&v, hdr + 8, 8);
  return v;
}

inline void writeHeader(unsigned char* hdr, uint64_t total) {
  const unsigned int pad = 0;
  writeMark(hdr, magicVal);
  std::memcpy(hdr + 4, &pad, 4);
  std::memcpy(hdr + 8, &total, 8);
  writeMark(hdr + total - 4, magicVal);
}

inline void writeMarks(unsigned char* hdr, uint64_t total, unsigned int mark) {
  writeMark(hdr, mark);
  writeMark(hdr + total - 4, mark);
}

// ---- Block states -------------------------------------------------------------
// The state of every block is kept apart from the block, in a sparse table with one
// byte per 16-byte step of the address space, at the step of the caller's pointer.
// The guards are read only while the state byte says "live", so no check reads memory
// the process gave back or never owned (an address that no block of ours began at
// has no state).  A released state stays until a block of ours begins at that
// address again.  A large block (one the system allocator may map alone and unmap
// on release) leaves "live" in one atomic step before its guards are read, so that
// of two threads releasing it at once only one goes on; a small block is checked and
// marked with plain accesses, as fast as the system allocator itself: releasing it
// from two threads at once is a data race of the callers, as it is for free().

enum : uint8_t { kNone = 0, kLive = 1, kReleased = 2, kBusy = 3, kLiveLarge = 4 };
constexpr uint64_t kLargeBlock = 64 * 1024;  // below every mapping threshold of the system allocator

inline bool isLive(uint8_t v) { return v == kLive || v == kLiveLarge; }
inline uint8_t liveStateOf(uint64_t total) { return total >= kLargeBlock ? kLiveLarge : kLive; }

constexpr int kStepBits = 4;    // caller's pointers are 16-byte aligned
constexpr int kLeafBits = 20;   // one leaf of states covers 1 MiB of addresses
constexpr int kMidBits = 32;    // one middle table covers 4 GiB
constexpr int kAddrBits = 48;   // user-space addresses
constexpr size_t kLeafSize = size_t{1} << (kLeafBits - kStepBits);
constexpr size_t kMidSize = size_t{1} << (kMidBits - kLeafBits);
constexpr size_t kTopSize = size_t{1} << (kAddrBits - kMidBits);

using State = std::atomic<uint8_t>;
struct Leaf {
  State s[kLeafSize];
};
struct Mid {
  std::atomic<Leaf*> leaf[kMidSize];
};
std::atomic<Mid*> top[kTopSize];
static_assert(alignof(std::max_align_t) >= 16, "the system allocator aligns blocks to 16 bytes");

// Zeroed memory straight from the system for the tables, which are never given back.
template <typename T>
T* mapZeroed() {
  void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<T*>(p);
}

// Installs a table made on demand; another thread may have won the race.
template <typename T>
T* install(std::atomic<T*>& slot) {
  T* made = mapZeroed<T>();
  if (made == nullptr) return nullptr;
  T* seen = nullptr;
  if (slot.compare_exchange_strong(seen, made, std::memory_order_acq_rel)) return made;
  munmap(made, sizeof(T));
  return seen;
}

// The leaf a thread used last: blocks come and go close to each other, and leaves
// are never given back, so most look-ups skip the two table levels.
struct LeafCache {
  uintptr_t key = ~uintptr_t{0};  // address >> kLeafBits
  Leaf* leaf = nullptr;
};
thread_local LeafCache lastLeaf;

inline State* inLeaf(Leaf* leaf, uintptr_t a) { return &leaf->s[(a >> kStepBits) & (kLeafSize - 1)]; }

// The state byte of the block at address a; null when it has none.
inline State* findState(uintptr_t a) {
  if ((a & ((uintptr_t{1} << kStepBits) - 1)) != 0 || (a >> kAddrBits) != 0) return nullptr;
  LeafCache& cache = lastLeaf;
  if (cache.key == (a >> kLeafBits)) return inLeaf(cache.leaf, a);
  Mid* mid = top[a >> kMidBits].load(std::memory_order_acquire);
  if (__builtin_expect(mid == nullptr, 0)) return nullptr;
  Leaf* leaf = mid->leaf[(a >> kLeafBits) & (kMidSize - 1)].load(std::memory_order_acquire);
  if (__builtin_expect(leaf == nullptr, 0)) return nullptr;
  cache.key = a >> kLeafBits;
  cache.leaf = leaf;
  return inLeaf(leaf, a);
}

// The state byte for a new block at a, making its tables; null when no memory is
// left for them.
__attribute__((noinline)) State* makeState(uintptr_t a) {
  if ((a & ((uintptr_t{1} << kStepBits) - 1)) != 0 || (a >> kAddrBits) != 0) return nullptr;
  std::atomic<Mid*>& t = top[a >> kMidBits];
  Mid* mid = t.load(std::memory_order_acquire);
  if (mid == nullptr && (mid = install(t)) == nullptr) return nullptr;
  std::atomic<Leaf*>& m = mid->leaf[(a >> kLeafBits) & (kMidSize - 1)];
  Leaf* leaf = m.load(std::memory_order_acquire);
  if (leaf == nullptr && (leaf = install(m)) == nullptr) return nullptr;
  return &leaf->s[(a >> kStepBits) & (kLeafSize - 1)];
}

inline State* stateFor(uintptr_t a) {
  State* st = findState(a);
  return __builtin_expect(st != nullptr, 1) ? st : makeState(a);
}

// Read-only checks hold this while the block is busy, and fork waits for it, so a
// child never inherits a block left busy by a thread it does not have.
pthread_mutex_t checkLock = PTHREAD_MUTEX_INITIALIZER;
void forkPrepare() { pthread_mutex_lock(&checkLock); }
void forkDone() { pthread_mutex_unlock(&checkLock); }
[[maybe_unused]] const int forkHandlersSet = pthread_atfork(forkPrepare, forkDone, forkDone);

enum class Verdict { live, released, header, trailer };

// Takes a live block for this thread: its state moves from live to to in one atomic
// step (*was receives the live state it had).  A block that is busy under a check is
// waited for.
Verdict take(State* st, uint8_t to, uint8_t* was) {
  if (st == nullptr) return Verdict::header;
  for (int spins = 0;; ++spins) {
    uint8_t seen = st->load(std::memory_order_acquire);
    if (isLive(seen)) {
      if (st->compare_exchange_weak(seen, to, std::memory_order_acq_rel, std::memory_order_acquire)) {
        *was = seen;
        return Verdict::live;
      }
      continue;
    }
    if (seen == kReleased) return Verdict::released;
    if (seen == kNone) return Verdict::header;
    if (spins < 128)
      __builtin_ia32_pause();
    else
      sched_yield();
  }
}

// The guards of a block this thread has taken.
Verdict guards(void* block) {
  unsigned char* hdr = headerOf(block);
  const unsigned int mark = readMark(hdr);
  if (mark == deleteMagicVal) return Verdict::released;
  if (mark != magicVal) return Verdict::header;
  // The trailer lies where the header's size says; a size beyond the block was
  // overwritten, and the trailer it names is lost.
  const uint64_t total = readTotal(hdr);
  if (total < ZOR_BLOCK_OVERHEAD || total > malloc_usable_size(hdr) || readMark(hdr + total - 4) != magicVal)
    return Verdict::trailer;
  return Verdict::live;
}

// Tells the handlers that the heap is exhausted; never for size 0.
void noMemory(size_t size) {
  if (size == 0) return;
  int (*fn)() = pfnCallIfNoMem.load(std::memory_order_acquire);
  if (fn == nullptr) return;
  if (fn() == 2) {
    void (*ab)() = pfnCallIfAbort.load(std::memory_order_acquire);
    if (ab != nullptr) ab();
  }
}

// Reports a block that failed its check; -1.
int report(Verdict v, void* block, const char* file, int line) {
  switch (v) {
    case Verdict::live:
      return 0;
    case Verdict::released:
      memDiag(file, line, "Block header invalid, This block already released. Addr %p, File %s, Line %d\n",
              block, file, line);
      break;
    case Verdict::header:
      memDiag(file, line, "Block header invalid, possible memory overwrite. Addr %p, File %s, Line %d\n",
              block, file, line);
      break;
    case Verdict::trailer:
      memDiag(file, line, "Block trailer invalid, possible memory overwrite. Addr %p, File %s, Line %d\n",
              block, file, line);
      break;
  }
  return -1;
}

// Guards and live state of a block the system allocator just gave; null (the block
// given back) when its state cannot be kept.
void* finishBlock(unsigned char* hdr, size_t size) {
  const uint64_t total = static_cast<uint64_t>(size) + ZOR_BLOCK_OVERHEAD;
  writeHeader(hdr, total);
  void* block = hdr + ZOR_BLOCK_HEADER;
  if (State* st = stateFor(reinterpret_cast<uintptr_t>(block))) {
    st->store(liveStateOf(total), std::memory_order_release);
    return block;
  }
  std::free(hdr);
  return nullptr;
}

}  // namespace

void memDiag(const char* file, int line, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  lowLog(LOWDIAG_MEMORY, file, static_cast<unsigned>(line), "%s", text);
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

void zorSetAllocFailHook(zorAllocFailHook fn) { failHook.store(fn, std::memory_order_release); }

void* zorMalloc(size_t size, const char* file, int line) {
  void* block = nullptr;
  if (size <= SIZE_MAX - ZOR_BLOCK_OVERHEAD && !failedByHook(size, file, line)) {
    if (auto* hdr = static_cast<unsigned char*>(std::malloc(size + ZOR_BLOCK_OVERHEAD)))
      block = finishBlock(hdr, size);
  }
  if (block == nullptr) {
    LOWTRACE(LOWDIAG_MEMORY, __FILE_NAME__, __LINE__, "Alloc failed: Size %ld File %s Line %d\n",
             static_cast<long>(size), file, line);
    noMemory(size);
    return nullptr;
  }
  LOWTRACE(LOWDIAG_MEMORY, __FILE_NAME__, __LINE__, "ZOREM(+) Addr %p Size %ld File %s Line %d\n", block,
           static_cast<long>(size), file, line);
  return block;
}

void* zorCalloc(size_t count, size_t size, const char* file, int line) {
  size_t total = 0;
  void* block = nullptr;
  const bool overflow = __builtin_mul_overflow(count, size, &total);
  if (!overflow && total <= SIZE_MAX - ZOR_BLOCK_OVERHEAD && !failedByHook(total, file, line)) {
    if (auto* hdr = static_cast<unsigned char*>(std::calloc(1, total + ZOR_BLOCK_OVERHEAD)))
      block = finishBlock(hdr, total);
  }
  if (block == nullptr) {
    const size_t shown = overflow ? size : total;
    memDiag(file, line, "calloc() failed: Size %ld File %s Line %d\n", static_cast<long>(shown), file,
            line);
    noMemory(overflow ? SIZE_MAX : total);
    return nullptr;
  }
  LOWTRACE(LOWDIAG_MEMORY, __FILE_NAME__, __LINE__, "ZOREM(c+) Addr %p Size %ld Count %ld File %s Line %d\n",
           block, static_cast<long>(size), static_cast<long>(count), file, line);
  return block;
}

void* zorRealloc(void* block, size_t size, const char* file, int line) {
  unsigned char* oldHdr = nullptr;
  State* oldState = nullptr;
  uint8_t oldLive = kLive;
  if (block != nullptr) {
    // The old block is marked released before the system call, so that a block that
    // moves is known as released without touching the memory it left.
    oldState = findState(reinterpret_cast<uintptr_t>(block));
    Verdict v = take(oldState, kReleased, &oldLive);
    if (v == Verdict::live) {
      v = guards(block);
      if (v != Verdict::live) oldState->store(oldLive, std::memory_order_release);
    }
    if (v != Verdict::live) {
      report(v, block, file, line);
      return nullptr;
    }
    oldHdr = headerOf(block);
  }
  void* nblock = nullptr;
  if (size <= SIZE_MAX - ZOR_BLOCK_OVERHEAD && !failedByHook(size, file, line)) {
    const uint64_t oldTotal = oldHdr != nullptr ? readTotal(oldHdr) : 0;
    if (oldHdr != nullptr) writeMarks(oldHdr, oldTotal, deleteMagicVal);
    if (auto* hdr = static_cast<unsigned char*>(std::realloc(oldHdr, size + ZOR_BLOCK_OVERHEAD))) {
      const uint64_t total = static_cast<uint64_t>(size) + ZOR_BLOCK_OVERHEAD;
      writeHeader(hdr, total);
      nblock = hdr + ZOR_BLOCK_HEADER;
      // Without a state (no memory left even for its table) the caller still gets
      // its bytes; only their release will be refused.
      if (State* st = stateFor(reinterpret_cast<uintptr_t>(nblock))) st->store(liveStateOf(total), std::memory_order_release);
      oldState = nullptr;
    } else if (oldHdr != nullptr) {
      writeMarks(oldHdr, oldTotal, magicVal);
    }
  }
  if (nblock == nullptr) {
    if (oldState != nullptr) oldState->store(oldLive, std::memory_order_release);  // stays live and unchanged
    memDiag(file, line, "Realloc failed: Old addr %p New Size %ld File %s Line %d\n", block,
            static_cast<long>(size), file, line);
    noMemory(size);
    return nullptr;
  }
  LOWTRACE(LOWDIAG_MEMORY, __FILE_NAME__, __LINE__, "ZOREM(r+) naddr %p oaddr %p nsize %ld File %s Line %d\n",
           nblock, block, static_cast<long>(size), file, line);
  return nblock;
}

void zorFree(void* block, const char* file, int line) {
  if (block == nullptr) {
    memDiag(file, line, "Attempt to free NULL pointer. File %s Line %d\n", file, line);
    return;
  }
  State* st = findState(reinterpret_cast<uintptr_t>(block));
  Verdict v;
  if (st != nullptr && st->load(std::memory_order_acquire) == kLive) {
    v = guards(block);  // a small block: plain accesses (see above)
    if (v == Verdict::live) st->store(kReleased, std::memory_order_release);
  } else {
    uint8_t was = kNone;
    v = take(st, kReleased, &was);
    if (v == Verdict::live) {
      v = guards(block);
      if (v != Verdict::live) st->store(was, std::memory_order_release);  // kept as it is
    }
  }
  if (v != Verdict::live) {
    report(v, block, file, line);
    return;
  }
  unsigned char* hdr = headerOf(block);
  writeMarks(hdr, readTotal(hdr), deleteMagicVal);
  std::free(hdr);
  LOWTRACE(LOWDIAG_MEMORY, __FILE_NAME__, __LINE__, "ZOREM(-) Addr %p File %s Line %d\n", block, file, line);
}

int chkSnake(void* block, const char* file, int line) {
  if (block == nullptr) return 0;
  State* st = findState(reinterpret_cast<uintptr_t>(block));
  pthread_mutex_lock(&checkLock);
  uint8_t was = kNone;
  Verdict v = take(st, kBusy, &was);
  if (v == Verdict::live) {
    v = guards(block);
    st->store(was, std::memory_order_release);
  }
  pthread_mutex_unlock(&checkLock);
  return report(v, block, file, line);
}

int SetDeleteMagicValue(void* block) {
  if (block == nullptr) return 0;
  State* st = findState(reinterpret_cast<uintptr_t>(block));
  pthread_mutex_lock(&checkLock);
  uint8_t was = kNone;
  if (take(st, kBusy, &was) == Verdict::live) {  // only a block that is still ours is written to
    unsigned char* hdr = headerOf(block);
    const uint64_t total = readTotal(hdr);
    writeMark(hdr, deleteMagicVal);
    if (total >= ZOR_BLOCK_OVERHEAD && total <= malloc_usable_size(hdr)) writeMark(hdr + total - 4, deleteMagicVal);
    st->store(was, std::memory_order_release);
  }
  pthread_mutex_unlock(&checkLock);
  return 0;
}

void zorSetNoMemHandler(int (*fn)()) { pfnCallIfNoMem.store(fn, std::memory_order_release); }

void zorSetAbortHandler(void (*fn)()) { pfnCallIfAbort.store(fn, std::memory_order_release); }

void zorFreeMemoryList() {}

void* zorNativeMalloc(int size) {
  if (size < 0) return nullptr;
  return std::malloc(static_cast<size_t>(size));
}

void zorNativeFree(void* p) {
  if (p != nullptr) std::free(p);
}
