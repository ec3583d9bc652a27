// Building a 1 Mi-character String one character at a time, against std::wstring.
#include <benchmark/benchmark.h>

#include <string>

#include "scanner/base/String.h"

namespace {

const int kChars = 1 << 20;

void StringConcatChar(benchmark::State& state) {
  for (auto _ : state) {
    String s;
    for (int i = 0; i < kChars; ++i) s.concat((wchar_t)(L'a' + (i & 15)));
    benchmark::DoNotOptimize(s.getBuffer());
  }
  state.SetItemsProcessed(state.iterations() * kChars);
}
BENCHMARK(StringConcatChar)->Unit(benchmark::kMillisecond);

void WstringPushBack(benchmark::State& state) {
  for (auto _ : state) {
    std::wstring s;
    for (int i = 0; i < kChars; ++i) s.push_back((wchar_t)(L'a' + (i & 15)));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * kChars);
}
BENCHMARK(WstringPushBack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
