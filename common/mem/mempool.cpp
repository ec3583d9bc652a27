// Memory pools: named regions handing out small pieces, released as a whole.
#include "common/mem/mempool.h"

#include <sched.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/mem/memdiag.h"
#include "common/ut/base/lowdiag.h"
#include "common/mem/zormem.h"
#include "common/unx/shm/psshm.h"

PEntry* PoolTable = nullptr;
int PoolEntryCount = 0;
PEntry* FreeEntryList = nullptr;
int PoolCount = 0;
int PoolHiCount = 0;
int MemFull = 0;
int poolOverride = 0;
PChunk ListSentry = {0, 0, nullptr};
const char EmptyString[1] = "";

namespace {

// mempool_mutex: held only for a few dozen instructions at a time, so a waiter spins
// briefly and then yields; taking it free costs one atomic exchange.  Static, so it
// exists before mpPoolInit and after mpDestroyAll.
std::atomic<int> mempool_mutex{0};

// What overrides the table's growth; null until the test flags are loaded.
std::atomic<int (*)()> gGrowthSetting{nullptr};

void lockSlow() {
  for (;;) {
    for (int i = 0; i < 100; ++i) {
      if (mempool_mutex.load(std::memory_order_relaxed) == 0 &&
          mempool_mutex.exchange(1, std::memory_order_acquire) == 0)
        return;
      __builtin_ia32_pause();
    }
    sched_yield();
  }
}

class PoolLock {
 public:
  PoolLock() {
    if (__builtin_expect(mempool_mutex.exchange(1, std::memory_order_acquire) != 0, 0)) lockSlow();
  }
  ~PoolLock() { unlock(); }
  // Messages are written after unlocking: the trace may need memory itself.
  void unlock() {
    if (held_) mempool_mutex.store(0, std::memory_order_release);
    held_ = false;
  }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  bool held_ = true;
};

constexpr long kChunkHeader = static_cast<long>(sizeof(PChunk));
constexpr int kMaxIncrementKB = INT32_MAX / 1024;

// A broken handle is a programming error: stop, in every build.
[[noreturn]] void assertFailed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  std::fflush(stderr);
  std::abort();
}
#define MP_ASSERT(e) ((e) ? (void)0 : assertFailed(#e, __FILE_NAME__, __LINE__))

void resetEntry(PEntry* e) {
  e->incSize = 0;
  e->chunkPayload = 0;
  e->chunks = &ListSentry;
  e->shared = 0;
  e->shmId = -1;
  e->full = 0;
}

// Under the lock: the entry of a pool in use, or stop.
PEntry* poolOf(int handle) {
  MP_ASSERT(handle >= 1);
  MP_ASSERT(handle < PoolEntryCount);
  PEntry* poolP = &PoolTable[handle];
  MP_ASSERT(poolP->incSize > 0);
  return poolP;
}

// The memory of a pool taken off its entry, to be freed outside the lock.
struct Detached {
  PChunk* chunks = &ListSentry;
  bool shared = false;
  int shmId = -1;
  int incSize = 0;
};

// Under the lock: takes the memory off a pool and resets its entry (not its place on
// the free list).
Detached detachPool(PEntry* p) {
  Detached d;
  d.chunks = p->chunks;
  d.shared = p->shared != 0;
  d.shmId = p->shmId;
  d.incSize = p->incSize;
  resetEntry(p);
  return d;
}

void freeDetached(const Detached& d) {
  if (d.shared) {
    if (d.chunks != &ListSentry) pkReleaseShrMem(d.shmId, d.chunks);
    return;
  }
  for (PChunk* c = d.chunks; c != &ListSentry;) {
    PChunk* next = c->next;
    zorFree(c, __FILE_NAME__, __LINE__);
    c = next;
  }
}

// Under the lock: a piece of need bytes (a multiple of 8), or null.
void* PoolGet(PEntry* p, long need) {
  if (p->full) return nullptr;
  PChunk* prev = nullptr;
  PChunk* c = p->chunks;
  if (c->free >= need && !poolOverride) {
    while (c->next->free >= need) {  // the fullest chunk that still fits
      prev = c;
      c = c->next;
    }
  } else {
    PChunk* fresh;
    if (p->shared) {
      // A shared pool is one segment of its increment: a request must fit it.
      if (p->chunks != &ListSentry || need > p->incSize - kChunkHeader) return nullptr;
      int id = -1;
      fresh = static_cast<PChunk*>(pkShmMalloc(static_cast<size_t>(p->incSize), &id));
      if (fresh == nullptr) {
        p->full = 1;
        MemFull = 1;
        return nullptr;
      }
      p->shmId = id;
      fresh->free = p->incSize - kChunkHeader;
    } else {
      const long payload = (poolOverride || need >= p->chunkPayload) ? need : p->chunkPayload;
      fresh = static_cast<PChunk*>(zorMalloc(static_cast<size_t>(payload + kChunkHeader), __FILE_NAME__, __LINE__));
      if (fresh == nullptr) {
        p->full = 1;
        MemFull = 1;
        return nullptr;
      }
      fresh->free = payload;
    }
    fresh->used = 0;
    fresh->next = p->chunks;
    p->chunks = fresh;
    c = fresh;
    prev = nullptr;
  }
  void* piece = reinterpret_cast<char*>(c) + kChunkHeader + c->used;
  c->used += need;
  c->free -= need;
  if (c->free < c->next->free) {  // keep the list sorted, largest free first
    if (prev == nullptr)
      p->chunks = c->next;
    else
      prev->next = c->next;
    PChunk* before = c->next;
    PChunk* after = before->next;
    while (after->free > c->free) {
      before = after;
      after = after->next;
    }
    before->next = c;
    c->next = after;
  }
  return piece;
}

// Request length as a piece size: at least 8, a multiple of 8; -1 when too large.
long pieceSize(long length) {
  if (length < 8) return 8;
  if (length > INT32_MAX - 7) return -1;
  return (length + 7) & ~7L;
}

void traceStats(const Detached& p) {
  memTraceMsg(__FILE_NAME__, __LINE__, 21161, p.incSize);
  long n = 0, bytes = 0, payload = 0, freeBytes = 0, used = 0;
  for (const PChunk* c = p.chunks; c != &ListSentry; c = c->next) {
    ++n;
    memTraceMsg(__FILE_NAME__, __LINE__, 21162, static_cast<int>(n), static_cast<long>(c->used + c->free), c->free);
    bytes += c->used + c->free + kChunkHeader;
    payload += c->used + c->free;
    freeBytes += c->free;
    used += c->used;
  }
  memTraceMsg(__FILE_NAME__, __LINE__, 21163, bytes, payload, freeBytes, used);
}

}  // namespace

void mpPoolInit() {
  PoolLock lock;
  if (PoolTable != nullptr) return;
  PoolEntryCount = 0;
  FreeEntryList = nullptr;
  PoolCount = 0;
  ListSentry = {0, 0, nullptr};
  MemFull = 0;
  poolOverride = 0;
}

int zorpCreate(int incrementKB, const char* file, int line) {
  PoolLock lock;
  PEntry* e = FreeEntryList;
  if (e == nullptr) {
    int growth = MP_TABLE_GROWTH;
    if (int (*setting)() = gGrowthSetting.load(std::memory_order_acquire)) {
      const int wanted = setting();
      if (wanted > 0) growth = wanted;
    }
    const bool first = PoolTable == nullptr;
    // Entry 0 is never used: the first table needs one more than it serves.
    const long oldCount = PoolEntryCount;
    const long newCount = first ? growth : oldCount + growth;
    void* grown = nullptr;
    if (newCount <= INT_MAX / static_cast<long>(sizeof(PEntry))) {
      grown = first ? zorCalloc(static_cast<size_t>(newCount), sizeof(PEntry), __FILE_NAME__, __LINE__)
                    : zorRealloc(PoolTable, static_cast<size_t>(newCount) * sizeof(PEntry), __FILE_NAME__, __LINE__);
    }
    if (grown == nullptr) {
      lock.unlock();
      memLogMsg(file, line, first ? 21150 : 21152);
      return -1;
    }
    PoolTable = static_cast<PEntry*>(grown);
    for (long i = oldCount; i < newCount; ++i) {
      PEntry* n = &PoolTable[i];
      resetEntry(n);
      n->handle = static_cast<uint32_t>(i);
      n->nextFree = i + 1 < newCount ? &PoolTable[i + 1] : nullptr;
    }
    // The table may have moved: the free list holds only new entries here.
    const long firstNew = first ? 1 : oldCount;
    PoolEntryCount = static_cast<int>(newCount);
    if (firstNew >= newCount) {  // a growth of one entry on a new table serves nothing
      FreeEntryList = nullptr;
      lock.unlock();
      memLogMsg(file, line, 21152);
      return -1;
    }
    e = &PoolTable[firstNew];
    FreeEntryList = e->nextFree;
  } else {
    FreeEntryList = e->nextFree;
  }
  e->nextFree = nullptr;
  // Held to what the 32-bit increment holds: a larger or negative size would give the
  // pool negative chunk sizes and corrupt it.
  int kb = incrementKB < 0 ? 0 : incrementKB;
  if (kb > kMaxIncrementKB) kb = kMaxIncrementKB;
  e->incSize = kb < 2 ? 2048 : kb * 1024;
  e->chunkPayload = e->incSize - static_cast<int32_t>(kChunkHeader) - 8 * kb;
  e->chunks = &ListSentry;
  e->shared = 0;
  e->shmId = -1;
  e->full = 0;
  const int handle = static_cast<int>(e->handle);
  const int increment = e->incSize;
  ++PoolCount;
  if (PoolCount > PoolHiCount) PoolHiCount = PoolCount;
  lock.unlock();
  if (lowTracing(LOWDIAG_MEMORY)) memTraceMsg(__FILE_NAME__, __LINE__, 21151, handle, increment, file, line);
  return handle;
}

void* mpAlloc(int handle, long length) {
  PoolLock lock;
  PEntry* p = poolOf(handle);
  if (length < 1) {
    lock.unlock();
    memLogMsg(__FILE_NAME__, __LINE__, 21155, handle);
    return nullptr;
  }
  const long need = pieceSize(length);
  void* piece = need < 0 ? nullptr : PoolGet(p, need);
  lock.unlock();
  if (piece != nullptr) {
    if (lowTracing(LOWDIAG_MEMORY)) memTraceMsg(__FILE_NAME__, __LINE__, 21158, length, handle);
  } else if (lowTracing(LOWDIAG_MEMORY) || lowTracing(LOWDIAG_GENERAL)) {
    memTraceMsg(__FILE_NAME__, __LINE__, 21157, handle, length);
  }
  return piece;
}

char* mpStrDup(int handle, const char* text) {
  PoolLock lock;
  poolOf(handle);
  if (text == nullptr) return nullptr;
  if (text[0] == '\0') return const_cast<char*>(EmptyString);
  const size_t len = std::strlen(text);
  const long need = len < static_cast<size_t>(INT32_MAX) ? pieceSize(static_cast<long>(len) + 1) : -1;
  char* copy = need < 0 ? nullptr : static_cast<char*>(PoolGet(&PoolTable[handle], need));
  if (copy != nullptr) std::memcpy(copy, text, len + 1);
  lock.unlock();
  if (copy == nullptr) {
    if (lowTracing(LOWDIAG_MEMORY) || lowTracing(LOWDIAG_GENERAL))
      memTraceMsg(__FILE_NAME__, __LINE__, 21159, text, handle);
    return nullptr;
  }
  return copy;
}

void mpSetGrowthSetting(int (*setting)()) { gGrowthSetting.store(setting, std::memory_order_release); }

void zorpDestroy(int handle, const char* file, int line) {
  PoolLock lock;
  if (handle < 1 || handle >= PoolEntryCount || PoolTable[handle].incSize <= 0) {
    lock.unlock();
    if (lowTracing(LOWDIAG_MEMORY)) memTraceMsg(__FILE_NAME__, __LINE__, 21153, handle);
    return;
  }
  PEntry* p = &PoolTable[handle];
  const Detached memory = detachPool(p);
  p->nextFree = FreeEntryList;
  FreeEntryList = p;
  --PoolCount;
  if (MemFull) {  // memory freed here lets the others try again
    for (int i = 1; i < PoolEntryCount; ++i) PoolTable[i].full = 0;
    MemFull = 0;
  }
  lock.unlock();
  if (lowTracing(LOWDIAG_MEMORY)) {
    memTraceMsg(__FILE_NAME__, __LINE__, 21154, handle, file, line);
    traceStats(memory);
  }
  freeDetached(memory);
}

void mpDestroyAll() {
  PoolLock lock;
  for (int i = 1; i < PoolEntryCount; ++i)
    if (PoolTable[i].incSize > 0) freeDetached(detachPool(&PoolTable[i]));
  if (PoolTable != nullptr) zorFree(PoolTable, __FILE_NAME__, __LINE__);
  PoolTable = nullptr;
  PoolEntryCount = 0;
  FreeEntryList = nullptr;
  PoolCount = 0;
  MemFull = 0;
}

int mpStatus(int handle) {
  PoolLock lock;
  if (handle < 1 || handle >= PoolEntryCount) return -1;
  return PoolTable[handle].full ? 1 : 0;
}

int mpGetPeakMP() { return PoolHiCount; }

void mpPoolOverride() {
  PoolLock lock;
  poolOverride = 1;
}

int mpSetShmPoolBit(int handle) {
  PoolLock lock;
  if (handle < 1 || handle >= PoolEntryCount) return -1;
  PEntry* p = &PoolTable[handle];
  if (p->incSize <= 0 || p->chunks != &ListSentry) return -1;
  p->shared = 1;
  return 0;
}

int mpGetShmPoolID(int handle) {
  PoolLock lock;
  if (handle < 1 || handle >= PoolEntryCount || !PoolTable[handle].shared) return -1;
  return PoolTable[handle].shmId;
}

void* mpGetShmPoolAddr(int handle) {
  PoolLock lock;
  if (handle < 1 || handle >= PoolEntryCount || !PoolTable[handle].shared) return nullptr;
  PChunk* c = PoolTable[handle].chunks;
  return c == &ListSentry ? nullptr : c;
}

int ZorPoolCheck() { return 0; }
