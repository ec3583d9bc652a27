// What the deduplication benchmarks stand on: the stand-in server with its chunk store,
// the consumer's session signed on to it, the process's chunk cache and a DedupMT of
// that session.
#pragma once

#include "common/opt/cllogin.h"  // first: <limits.h> has a macro of one of its names

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_client.h"
#include "bench/dedup_run.h"
#include "bench/standin_bench.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/dedup/dedup.h"
#include "common/opt/optstore.h"

namespace deduprun {

struct Bench {
  standin_bench::Server server;
  clientOptions opts;
  std::unique_ptr<SessionObject> parent;
  std::unique_ptr<DedupMT> dedup;
  std::string dir;  // the server's folder, removed with the object

  // 0, or the step that failed: 2 the server, the client's start-up code, 5 the sign-on,
  // 7 the cache, 8 DedupMT.
  int Start() {
    if (!server.Start("node BENCH\nauth = none\nprofile v2\nadd_funcbits 48\ndedup = on\n")) return 2;
    dir = server.dir;
    if (int rc = benchclient::InitClient()) return rc;
    benchclient::BenchOptions(&opts, server.port);
    opts.deduplication = 1;
    parent = std::make_unique<SessionObject>(&opts, 1);
    parent->sessSetBool(SESS_ATTR_TXN_CONSUMER, true);
    if (CheckSession(parent.get(), SESS_LOAD_SESSION) != 0) return 5;
    DedupDBP = new DedupDB();
    if (DedupDBP->Initialize((dir + "/cache").c_str(), "STANDIN", "BENCH", 1024) != 0) return 7;
    dedup = std::make_unique<DedupMT>();
    return dedup->init(parent.get()) != 0 ? 8 : 0;
  }
  // Ends what Start made: DedupMT, the session and the cache.
  void Stop() {
    dedup.reset();
    if (parent) parent->sessClose();
    parent.reset();
    if (DedupDBP) {
      DedupDBP->Close();
      delete DedupDBP;
      DedupDBP = nullptr;
    }
  }
};

// The timed body of DedupMT over the whole file with every chunk in the cache (the
// baseline of both deduplication benchmarks).
inline void TimeDedupMTAllCached(benchmark::State& state, DedupMT& d, const std::string& file, uint64_t fileSize,
                                 const char* pool) {
  uint64_t cached = 0;
  long long chunks = 0;
  for (auto _ : state) {
    chunks = RunDedup(d, file, fileSize, pool, &cached);
    if (chunks < 0 || cached != static_cast<uint64_t>(chunks)) {
      state.SkipWithError("a chunk was not found in the cache");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
  state.counters["chunks"] = static_cast<double>(chunks);
}

}  // namespace deduprun
