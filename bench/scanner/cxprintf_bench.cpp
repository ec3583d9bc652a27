// A trace-style line (two strings, a padded int, a hex word, an unsigned long) formatted
// into a reused string buffer, against snprintf and an append; and a line with %f.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include "scanner/logging/kivo/src/CCgPrintf.h"

namespace {

// Both trace benchmarks share this format, so they do the same conversions; arguments must stay
// two strings, an int, an unsigned and an unsigned long, in that order.
const char kLine[] = "%s:%s line %5d flags 0x%08x count %lu";
const char kFloatLine[] = "%s:%s took %.3f ms line %5d";

void EngineTraceLine(benchmark::State& state) {
  CxStringBuff b{};
  unsigned long n = 0;
  for (auto _ : state) {
    // Without the restart each pass would add to the text of the one before.
    CxStringBuffRestart(&b);
    CxStringBuffPrintf(nullptr, &b, kLine, "component", "Method::call", 1234, 0xBEEFu, ++n);
    benchmark::DoNotOptimize(b.text);
  }
  CxStringBuffDiscard(&b);
}
BENCHMARK(EngineTraceLine);

void SnprintfTraceLine(benchmark::State& state) {
  CxStringBuff b{};
  unsigned long n = 0;
  // Ample room: the line takes 57 characters before the count, and a 64-bit count adds at most 20.
  char tmp[256];
  for (auto _ : state) {
    CxStringBuffRestart(&b);
    snprintf(tmp, sizeof tmp, kLine, "component", "Method::call", 1234, 0xBEEFu, ++n);
    // The copy into the buffer is timed too, so both sides end with the line in a CxStringBuff.
    CxStringBuffAppendStr(&b, tmp);
    benchmark::DoNotOptimize(b.text);
  }
  CxStringBuffDiscard(&b);
}
BENCHMARK(SnprintfTraceLine);

void EngineFloatLine(benchmark::State& state) {
  CxStringBuff b{};
  double ms = 0.25;
  for (auto _ : state) {
    CxStringBuffRestart(&b);
    // The value grows before use, so the first line shows 0.375; steps of 0.125 are exact in
    // binary and fit three decimals.
    CxStringBuffPrintf(nullptr, &b, kFloatLine, "component", "Method::call", ms += 0.125, 1234);
    benchmark::DoNotOptimize(b.text);
  }
  CxStringBuffDiscard(&b);
}
BENCHMARK(EngineFloatLine);

void SnprintfFloatLine(benchmark::State& state) {
  CxStringBuff b{};
  // Same start and step as the engine's loop, so pass k formats the same number in both.
  double ms = 0.25;
  char tmp[256];
  for (auto _ : state) {
    CxStringBuffRestart(&b);
    snprintf(tmp, sizeof tmp, kFloatLine, "component", "Method::call", ms += 0.125, 1234);
    CxStringBuffAppendStr(&b, tmp);
    benchmark::DoNotOptimize(b.text);
  }
  CxStringBuffDiscard(&b);
}
BENCHMARK(SnprintfFloatLine);

}  // namespace
