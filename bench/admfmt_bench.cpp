// zoradmc's formatting of a 10,000-row table response against writing the same rows
// with a plain printf loop, both into an unbuffered file as the program writes.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/admtable_run.h"

namespace {

constexpr size_t kRows = 10000;

FILE* sink() {
  static FILE* f = [] {
    FILE* t = tmpfile();
    setvbuf(t, nullptr, _IONBF, 0);
    return t;
  }();
  rewind(f);
  return f;
}

void BM_AdmFormatTable(benchmark::State& state) {
  const admbench::Bytes stream = admbench::TableStream(kRows);
  for (auto _ : state) benchmark::DoNotOptimize(admbench::FormatInto(sink(), stream));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

void BM_PrintfRows(benchmark::State& state) {
  for (auto _ : state) admbench::PrintfRows(sink(), kRows);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

}  // namespace

BENCHMARK(BM_AdmFormatTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintfRows)->Unit(benchmark::kMillisecond);
