// Producer/consumer throughput of fifoObject against a std::deque guarded by a
// std::mutex with two std::condition_variables (the same bounded semantics: the
// producer waits while the queue is over its bound, the consumer while it is empty).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "common/ut/circq.h"
#include "common/ut/fifo.h"

namespace {

constexpr int kItems = 200000;  // entries moved per iteration

class DequeQueue {
 public:
  explicit DequeQueue(size_t bound) : bound(bound) {}
  void insert(void* e) {
    std::unique_lock<std::mutex> lk(m);
    notFull.wait(lk, [&] { return q.size() <= bound; });
    q.push_back(e);
    lk.unlock();
    notEmpty.notify_one();
  }
  void* get() {
    std::unique_lock<std::mutex> lk(m);
    notEmpty.wait(lk, [&] { return !q.empty(); });
    void* e = q.front();
    q.pop_front();
    lk.unlock();
    notFull.notify_one();
    return e;
  }

 private:
  size_t bound;
  std::mutex m;
  std::condition_variable notFull, notEmpty;
  std::deque<void*> q;
};

void* entryOf(int i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i) + 1); }

void BM_FifoObject(benchmark::State& state) {
  const int bound = static_cast<int>(state.range(0));
  for (auto _ : state) {
    fifoObject* q = newfifoObject();
    if (!q) {
      state.SkipWithError("newfifoObject failed");
      return;
    }
    q->fifoQchangeMaxQSize(bound - q->fifoQreturnMaxQSize());
    std::thread producer([q] {
      for (int i = 0; i < kItems; ++i) q->fifoQinsert(entryOf(i));
      q->fifoQinsert(FIFO_DEATH_TOKEN);
    });
    uintptr_t sum = 0;
    for (;;) {
      void* e = nullptr;
      if (q->fifoQget(&e) != 0 || e == FIFO_DEATH_TOKEN) break;
      sum += reinterpret_cast<uintptr_t>(e);
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    deletefifoObject(q);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_DequeMutexCondvar(benchmark::State& state) {
  const size_t bound = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    DequeQueue q(bound);
    std::thread producer([&q] {
      for (int i = 0; i < kItems; ++i) q.insert(entryOf(i));
      q.insert(FIFO_DEATH_TOKEN);
    });
    uintptr_t sum = 0;
    for (;;) {
      void* e = q.get();
      if (e == FIFO_DEATH_TOKEN) break;
      sum += reinterpret_cast<uintptr_t>(e);
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

}  // namespace

BENCHMARK(BM_FifoObject)->Arg(100000)->Arg(1000)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DequeMutexCondvar)->Arg(100000)->Arg(1000)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);


