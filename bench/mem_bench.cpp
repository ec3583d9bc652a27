// Pools against malloc/free for many small short-lived blocks, and the checked
// allocator against the system allocator.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "common/mem/mempool.h"
#include "common/mem/zormem.h"

namespace {

constexpr int kBlocks = 1000;

// Sizes of a typical operation's pieces: file-name parts, list nodes.
inline long sizeOf(int i) { return 8 + (i % 8) * 8; }

void BM_PoolAllocDestroy(benchmark::State& state) {
  mpPoolInit();
  for (auto _ : state) {
    const int h = zorpCreate(32, __FILE_NAME__, __LINE__);
    for (int i = 0; i < kBlocks; ++i) benchmark::DoNotOptimize(mpAlloc(h, sizeOf(i)));
    zorpDestroy(h, __FILE_NAME__, __LINE__);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_PoolAllocDestroy);

// The floor of any pool request: the pool mutex taken and given back once per
// request (one atomic exchange and one store, as the pool lock does), for the same
// 1000 requests.
void BM_PoolLockFloor(benchmark::State& state) {
  static std::atomic<int> lock{0};
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) {
      while (lock.exchange(1, std::memory_order_acquire) != 0) {
      }
      benchmark::ClobberMemory();
      lock.store(0, std::memory_order_release);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_PoolLockFloor);

void BM_MallocFreeBlocks(benchmark::State& state) {
  std::vector<void*> blocks(kBlocks);
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) {
      blocks[i] = std::malloc(static_cast<size_t>(sizeOf(i)));
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (int i = 0; i < kBlocks; ++i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_MallocFreeBlocks);

void BM_ZorMallocFreeBlocks(benchmark::State& state) {
  std::vector<void*> blocks(kBlocks);
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) {
      blocks[i] = zorMalloc(static_cast<size_t>(sizeOf(i)), __FILE_NAME__, __LINE__);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (int i = 0; i < kBlocks; ++i) zorFree(blocks[i], __FILE_NAME__, __LINE__);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_ZorMallocFreeBlocks);

void BM_MallocFreePair(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(n);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocFreePair)->Arg(64)->Arg(4096);

void BM_ZorMallocFreePair(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = zorMalloc(n, __FILE_NAME__, __LINE__);
    benchmark::DoNotOptimize(p);
    zorFree(p, __FILE_NAME__, __LINE__);
  }
}
BENCHMARK(BM_ZorMallocFreePair)->Arg(64)->Arg(4096);

}  // namespace


