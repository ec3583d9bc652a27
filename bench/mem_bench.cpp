// Pools against malloc/free for many small short-lived blocks, and the checked
// allocator against the system allocator.  Built twice: mem_bench runs in a process
// of one thread, where glibc's allocator leaves out its atomic operations;
// mem_threads_bench (MEM_BENCH_IDLE_THREAD) starts one idle thread first, as every
// client program has one, and there the pool is to be at least twice as fast as malloc.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/zorbench.h"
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

#if MEM_BENCH_IDLE_THREAD
namespace {

// The idle thread waits until the benchmarks are over.
std::mutex gIdleLock;
std::condition_variable gIdleWake;
bool gIdleStop = false;
std::thread* gIdle = nullptr;

}  // namespace

int zorBenchSetUp() {
  gIdle = new std::thread([] {
    std::unique_lock<std::mutex> l(gIdleLock);
    gIdleWake.wait(l, [] { return gIdleStop; });
  });
  return 0;
}

void zorBenchTearDown() {
  if (gIdle == nullptr) return;
  {
    std::lock_guard<std::mutex> l(gIdleLock);
    gIdleStop = true;
  }
  gIdleWake.notify_one();
  gIdle->join();
  delete gIdle;
  gIdle = nullptr;
}
#endif
