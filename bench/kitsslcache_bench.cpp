// The SSL library's session cache (SSLv3/TLS store of 512 records) against a
// std::unordered_map plus std::list LRU under one mutex doing the same copies: a hit
// copies the cached record into the caller's, an insert files a copy.  Range 0: 90
// (90 % of the lookups hit; a miss inserts) or 20 (insert-heavy: 20 % lookups, 80 %
// inserts of fresh ids).  One thread and eight.
#include <benchmark/benchmark.h>

#include <atomic>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "kit/ssl/sslsidcache.h"

namespace {

// A record is built from an integer key for every operation and then passed to Find or Insert on a
// cache object that all threads of a run share. One loop, instantiated once per cache type, drives
// both caches through their matching Find and Insert. Each thread seeds its generator with its
// index plus one, so both caches are driven by the same random numbers.
constexpr int kSize = 512;

NtxSSLSession record(int key) {
  NtxSSLSession s(true, NTXBuffer("peer-peer-peer-1", 16));
  s.data()->versionMajor = 3;
  unsigned char id[32] = {};
  // The key goes big-endian into the last four bytes: 0x01000002 ends the id with 01 00 00 02, so
  // different keys give different ids.
  for (int i = 0; i < 4; ++i) id[28 + i] = static_cast<unsigned char>(key >> (24 - 8 * i));
  s.data()->sessionId.assign(32, id);
  unsigned char ms[48];
  for (unsigned char& b : ms) b = static_cast<unsigned char>(key);
  s.data()->masterSecret.assign(48, ms);
  s.data()->masterSecret.setSensitiveData();
  s.computeHash();
  return s;
}

class MapLru {
 public:
  bool Find(NtxSSLSession& s) {
    const std::string key(reinterpret_cast<const char*>(s.data()->sessionId.getValue()),
                          s.data()->sessionId.getLength());
    std::lock_guard<std::mutex> g(d_lock);
    auto it = d_index.find(key);
    if (it == d_index.end()) return false;
    // Splicing relinks the node without copying it, so the iterators held in d_index stay valid.
    d_order.splice(d_order.begin(), d_order, it->second);
    s = it->second->second;
    return true;
  }
  void Insert(NtxSSLSession& s) {
    const std::string key(reinterpret_cast<const char*>(s.data()->sessionId.getValue()),
                          s.data()->sessionId.getLength());
    std::lock_guard<std::mutex> g(d_lock);
    auto it = d_index.find(key);
    if (it != d_index.end()) {
      it->second->second = s;
      d_order.splice(d_order.begin(), d_order, it->second);
      return;
    }
    if (d_order.size() == kSize) {
      // The index entry goes first, because its key is read from the list node that pop_back
      // destroys.
      d_index.erase(d_order.back().first);
      d_order.pop_back();
    }
    d_order.emplace_front(key, s);
    d_index[key] = d_order.begin();
  }

 private:
  std::mutex d_lock;
  std::list<std::pair<std::string, NtxSSLSession>> d_order;
  std::unordered_map<std::string, std::list<std::pair<std::string, NtxSSLSession>>::iterator> d_index;
};

struct KitCache {
  NTXSIDCacheManager m{256, 100, kSize, 86400};
  bool Find(NtxSSLSession& s) { return m.Find(s); }
  void Insert(NtxSSLSession& s) { m.Insert(s); }
};

template <class Cache>
void mix(benchmark::State& state) {
  // One object per cache type for the life of the process, so the contents left by one run are
  // there when the next starts.
  static Cache cache;
  const bool hits = state.range(0) == 90;
  std::mt19937 rng(static_cast<unsigned>(state.thread_index() + 1));
  // Starts at 16777216, far above the looked-up keys (below 512), and is shared by the threads, so
  // no insert repeats an id.
  static std::atomic<int> fresh(1 << 24);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const unsigned r = rng();
      if (hits) {
        NtxSSLSession s = record(static_cast<int>(r % (kSize * 10 / 9 / 2)));
        if (!cache.Find(s)) cache.Insert(s);
      } else if (r % 5 == 0) {
        NtxSSLSession s = record(static_cast<int>(r % kSize));
        benchmark::DoNotOptimize(cache.Find(s));
      } else {
        NtxSSLSession s = record(fresh.fetch_add(1, std::memory_order_relaxed));
        cache.Insert(s);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

void SessionCacheKit(benchmark::State& state) { mix<KitCache>(state); }
void SessionCacheMapBaseline(benchmark::State& state) { mix<MapLru>(state); }
BENCHMARK(SessionCacheKit)->Arg(90)->Arg(20)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(SessionCacheMapBaseline)->Arg(90)->Arg(20)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
