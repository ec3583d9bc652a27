// The SSL session cache at 512 entries: Find/Insert mixes (90 % hits, and insert-heavy
// with 50 % inserts) from one thread and from eight, against an unordered_map with a
// std::list LRU under one mutex doing the same copies of the records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslsidcache.h"

namespace {

constexpr std::size_t kEntries = 512;
constexpr int kKeys = 4096;  // ids drawn from here; hits are drawn from the cached 512

// Server records with distinct 32-byte session ids.
const std::vector<NtxSSLSession>& records() {
  static const std::vector<NtxSSLSession> r = [] {
    std::vector<NtxSSLSession> v;
    v.reserve(kKeys);
    const unsigned char peer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char secret[48];
    for (int i = 0; i < 48; ++i) secret[i] = static_cast<unsigned char>(i * 7);
    for (int i = 0; i < kKeys; ++i) {
      unsigned char id[32] = {};
      for (int b = 0; b < 4; ++b) id[b] = static_cast<unsigned char>(i >> (8 * b));
      id[31] = 0x5A;
      NtxSSLSession s(true, NTXBuffer(peer, 16), NTXBuffer(secret, 48), NTXBuffer(), NTXBuffer(id, 32),
                      NTXBuffer(), NTXBuffer("\0\0\x35", 3), 0);
      s.data()->versionMajor = 3;
      s.computeHash();
      v.push_back(s);
    }
    return v;
  }();
  return r;
}

// The plain form: the id bytes as key, an LRU list of copies.
class MapCache {
 public:
  bool find(NtxSSLSession& s) {
    std::lock_guard<std::mutex> l(d_lock);
    auto it = d_map.find(key(s));
    if (it == d_map.end()) return false;
    d_lru.splice(d_lru.end(), d_lru, it->second);
    s = *it->second;
    return true;
  }
  void insert(const NtxSSLSession& s) {
    std::lock_guard<std::mutex> l(d_lock);
    const std::string k = key(s);
    auto it = d_map.find(k);
    if (it != d_map.end()) {
      *it->second = s;
      d_lru.splice(d_lru.end(), d_lru, it->second);
      return;
    }
    if (d_map.size() >= kEntries) {
      d_map.erase(key(d_lru.front()));
      d_lru.pop_front();
    }
    d_lru.push_back(s);
    d_map.emplace(k, std::prev(d_lru.end()));
  }

 private:
  static std::string key(const NtxSSLSession& s) {
    const NTXBuffer& id = s.data()->sessionId;
    return std::string(reinterpret_cast<const char*>(id.getValue()), id.getLength());
  }
  std::mutex d_lock;
  std::list<NtxSSLSession> d_lru;
  std::unordered_map<std::string, std::list<NtxSSLSession>::iterator> d_map;
};

struct KitCache {
  NTXSIDCacheManager m{256, 100, kEntries, 86400};
  bool find(NtxSSLSession& s) { return m.Find(s); }
  void insert(NtxSSLSession& s) { m.Insert(s); }
};

// One operation stream: insertPercent of the operations insert a random id; the rest
// look one up, a cached one (hitPercent) or one likely not cached.
template <class Cache>
void runMix(benchmark::State& state, Cache& cache, int insertPercent, int hitPercent) {
  const auto& r = records();
  std::mt19937 rng(static_cast<unsigned>(1234 + state.thread_index()));
  for (auto _ : state) {
    const int op = static_cast<int>(rng() % 100);
    if (op < insertPercent) {
      NtxSSLSession s = r[rng() % kKeys];
      cache.insert(s);
    } else {
      const bool hit = static_cast<int>(rng() % 100) < hitPercent;
      NtxSSLSession s = r[hit ? rng() % kEntries : kEntries + rng() % (kKeys - kEntries)];
      benchmark::DoNotOptimize(cache.find(s));
    }
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Cache>
Cache& warmCache() {
  static Cache* c = [] {
    Cache* made = new Cache;
    for (std::size_t i = 0; i < kEntries; ++i) {
      NtxSSLSession s = records()[i];
      made->insert(s);
    }
    return made;
  }();
  return *c;
}

void BM_KitCacheHits(benchmark::State& state) { runMix(state, warmCache<KitCache>(), 5, 90); }
void BM_MapCacheHits(benchmark::State& state) { runMix(state, warmCache<MapCache>(), 5, 90); }
void BM_KitCacheInserts(benchmark::State& state) { runMix(state, warmCache<KitCache>(), 50, 50); }
void BM_MapCacheInserts(benchmark::State& state) { runMix(state, warmCache<MapCache>(), 50, 50); }

}  // namespace

BENCHMARK(BM_KitCacheHits)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_MapCacheHits)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_KitCacheInserts)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_MapCacheInserts)->Threads(1)->Threads(8)->UseRealTime();
