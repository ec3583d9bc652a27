// EXPIRE -filelist of many names by zorc against the stand-in on loopback, against the
// same names expired with raw BackDel verbs in transactions of the server's group limit,
// in the same run; ratio_to_raw is zorc's time over the median raw time so far.  Each
// repetition expires names of a folder of its own, put in before it as active backup
// versions with raw BackIns verbs.  ZOR_EXPIRE_NAMES sets the count (100,000 unless told).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/expire_run.h"
#include "bench/zorbench.h"

namespace {

std::unique_ptr<expirerun::Run> gRun;
std::vector<double> gRawSeconds;

double MedianRaw() {
  std::vector<double> v = gRawSeconds;
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ZorcExpireFileList(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    const std::string hl = gRun->PutNames();
    if (hl.empty()) {
      state.SkipWithError("the names could not be put in");
      return;
    }
    const std::string why = gRun->ZorcExpire(hl, &seconds);
    if (!why.empty()) {
      fprintf(stderr, "expire_bench: %s\n", why.c_str());
      state.SkipWithError("zorc EXPIRE did not expire every name");
      return;
    }
    state.SetIterationTime(seconds);
    if (const long left = gRun->Count(hl, 1); left != 0) {
      fprintf(stderr, "expire_bench: zorc EXPIRE sent every name but left %ld of %zu active\n", left, gRun->names());
      state.SkipWithError("zorc EXPIRE left names active");
      return;
    }
  }
  state.counters["names"] = static_cast<double>(gRun->names());
  if (MedianRaw() > 0) state.counters["ratio_to_raw"] = seconds / MedianRaw();
}

void BM_RawBackDelGroups(benchmark::State& state) {
  for (auto _ : state) {
    const std::string hl = gRun->PutNames();
    double seconds = 0;
    if (hl.empty() || !gRun->RawExpire(hl, &seconds)) {
      state.SkipWithError("a raw transaction was not committed");
      return;
    }
    state.SetIterationTime(seconds);
    gRawSeconds.push_back(seconds);
  }
  state.counters["names"] = static_cast<double>(gRun->names());
}

BENCHMARK(BM_RawBackDelGroups)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZorcExpireFileList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int zorBenchSetUp() {
  backuprun::CatchSignals();
  size_t names = 100000;
  if (const char* n = getenv("ZOR_EXPIRE_NAMES")) names = std::strtoul(n, nullptr, 10);
  if (names == 0) {
    fprintf(stderr, "expire_bench: ZOR_EXPIRE_NAMES must be a count above 0\n");
    return 2;
  }
  gRun = std::make_unique<expirerun::Run>(names);
  const std::string why = gRun->Start();
  if (!why.empty()) {
    fprintf(stderr, "expire_bench: %s\n", why.c_str());
    return 1;
  }
  fprintf(stderr, "expire_bench: %zu names, transactions of %zu\n", names, expirerun::kGroupLimit);
  return 0;
}

void zorBenchTearDown() { gRun.reset(); }
