// Cost of a trace site whose class is off, against an empty loop.
#include <benchmark/benchmark.h>

#include <string>

#include "common/ut/trace.h"

namespace {

// Both loops clobber memory each iteration, so the flag byte is loaded every time.
void BM_EmptyLoop(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(i);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EmptyLoop);

void BM_DisabledTraceVA(benchmark::State& state) {
  TR_FILEOPS = 0;
  int i = 0;
  std::string name = "file.txt";
  for (auto _ : state) {
    benchmark::DoNotOptimize(i);
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "open %s mode %d size %zu\n", name.c_str(), i,
             name.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DisabledTraceVA);

}  // namespace


