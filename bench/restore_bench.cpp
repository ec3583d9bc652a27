// Restores from the stand-in on loopback (no compression or encryption) by the classic
// road and by the no-query road, against tar xf of the same tree, the same bytes and no
// sync on any side: a seeded tree of about 1 GiB (1,000 files in folders of 200) and one
// of 50,000 small files, each restore compared with its source once before its figures
// count; peak RSS of this process (the restoring one) beside tar's; the time of a
// one-file restore from request to the end of the run; and 100,000 names restored by the
// no-query road as 50,000 hard-link pairs against 100,000 plain files of the same size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/restore_run.h"
#include "bench/zorbench.h"

namespace {

using restorerun::Road;

restorerun::Work* gW = nullptr;
size_t gLinkNames = 0;

// The peak resident size of this process since the last reset, in KiB (VmHWM).
long selfPeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
// Starts the peak over from the current resident size.
void resetSelfPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Restores top by the road: its time; linkedNames, the names expected with two links
// each, are checked with the rest once.
void restoreTree(benchmark::State& state, const char* top, uint64_t bytes, Road road = Road::classic,
                 size_t linkedNames = 0) {
  bool checked = false;
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gW->ClearOut();
    resetSelfPeak();
    state.ResumeTiming();
    const int rc = gW->Restore(top, "/*", 1, gW->out(), road);
    state.PauseTiming();
    if (rc != 0) {
      fprintf(stderr, "restore_bench: restore of %s: %d\n", top, rc);
      state.SkipWithError("restore failed");
      break;
    }
    peak = std::max(peak, selfPeakKb());
    if (!checked) {
      checked = true;
      const std::string why = gW->Check(top, linkedNames);
      if (!why.empty()) {
        fprintf(stderr, "restore_bench: %s\n", why.c_str());
        state.SkipWithError(why.c_str());
        break;
      }
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void tarTree(benchmark::State& state, const char* tarName, uint64_t bytes) {
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gW->ClearOut();
    state.ResumeTiming();
    long kb = 0;
    if (gW->Tar(tarName, &kb) != 0) {
      state.SkipWithError("tar");
      break;
    }
    peak = std::max(peak, kb);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_RestoreTree1GiB(benchmark::State& s) { restoreTree(s, "/big", gW->bigBytes); }
void BM_NoQueryRestoreTree1GiB(benchmark::State& s) { restoreTree(s, "/big", gW->bigBytes, Road::noQuery); }
void BM_TarTree1GiB(benchmark::State& s) { tarTree(s, "big.tar", gW->bigBytes); }
void BM_Restore50kSmallFiles(benchmark::State& s) { restoreTree(s, "/small", gW->smallBytes); }
void BM_NoQueryRestore50kSmallFiles(benchmark::State& s) {
  restoreTree(s, "/small", gW->smallBytes, Road::noQuery);
}
void BM_Tar50kSmallFiles(benchmark::State& s) { tarTree(s, "small.tar", gW->smallBytes); }
void BM_NoQueryRestore100kPlain(benchmark::State& s) { restoreTree(s, "/plain", gW->plainBytes, Road::noQuery); }
void BM_NoQueryRestore50kLinkPairs(benchmark::State& s) {
  restoreTree(s, "/pairs", gW->pairBytes, Road::noQuery, gLinkNames);
}
void BM_RestoreOneFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    gW->ClearOut();
    state.ResumeTiming();
    if (gW->Restore("/one", "/x", 0, gW->out(), Road::classic) != 0) {
      state.SkipWithError("restore failed");
      break;
    }
  }
}

BENCHMARK(BM_RestoreTree1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NoQueryRestoreTree1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TarTree1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Restore50kSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NoQueryRestore50kSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Tar50kSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NoQueryRestore100kPlain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NoQueryRestore50kLinkPairs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RestoreOneFile)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int zorBenchSetUp() {
  gW = new restorerun::Work;
  const restorerun::Sizes sizes = restorerun::FullSizes();
  gLinkNames = sizes.linkNames;
  const std::string why = gW->Make(sizes);
  if (!why.empty()) {
    fprintf(stderr, "restore_bench: set-up failed: %s\n", why.c_str());
    return 1;
  }
  fprintf(stderr, "restore_bench: 1 GiB tree %llu bytes in %zu files, small tree %llu bytes in %zu files\n",
          static_cast<unsigned long long>(gW->bigBytes), gW->bigFiles,
          static_cast<unsigned long long>(gW->smallBytes), gW->smallFiles);
  return 0;
}

void zorBenchTearDown() {
  delete gW;
  gW = nullptr;
}
