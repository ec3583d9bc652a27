// Building a 1 Mi-character String one character at a time, against std::wstring.
#include <benchmark/benchmark.h>

#include <string>

#include "scanner/base/String.h"

namespace {

const int kChars = 1 << 20;

void StringConcatChar(benchmark::State& state) {
  const int n = (int)state.range(0);
  for (auto _ : state) {
    String s;
    for (int i = 0; i < n; ++i) s.concat((wchar_t)(L'a' + (i & 15)));
    benchmark::DoNotOptimize(s.getBuffer());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(StringConcatChar)->Arg(kChars)->Arg(1 << 16)->Unit(benchmark::kMillisecond);

void WstringPushBack(benchmark::State& state) {
  const int n = (int)state.range(0);
  for (auto _ : state) {
    std::wstring s;
    for (int i = 0; i < n; ++i) s.push_back((wchar_t)(L'a' + (i & 15)));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(WstringPushBack)->Arg(kChars)->Arg(1 << 16)->Unit(benchmark::kMillisecond);

// For comparison: the buffer grown to the required size + 16 each time it is full, the
// rule the library no longer follows (quadratic; measured at 64 Ki characters only).
void PlusSixteenGrowth(benchmark::State& state) {
  const int n = (int)state.range(0);
  for (auto _ : state) {
    SafeCharBuffer b(16);
    int len = 0;
    for (int i = 0; i < n; ++i) {
      if (b.getCapacity() < len + 2) b.resizeBuffer((len + 1 + 16) & ~15);
      b.getBuffer()[len++] = (wchar_t)(L'a' + (i & 15));
      b.getBuffer()[len] = 0;
    }
    benchmark::DoNotOptimize(b.getBuffer());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(PlusSixteenGrowth)->Arg(1 << 16)->Unit(benchmark::kMillisecond);

}  // namespace
