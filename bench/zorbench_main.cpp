// Shared main of the benchmarks: every benchmark runs several repetitions (5 unless
// --benchmark_repetitions says otherwise), interleaved at random with the others so
// that a candidate and its baseline see the same machine, and the run ends with the
// median, minimum and maximum time per iteration of each benchmark.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/zorbench.h"

__attribute__((weak)) int zorBenchSetUp() { return 0; }
__attribute__((weak)) void zorBenchTearDown() {}

namespace {

// Shows the aggregates on the console and keeps every repetition for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> aggregates;
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate) {
        aggregates.push_back(r);
        continue;
      }
      if (r.error_occurred) {
        errors_[r.benchmark_name()] = r.error_message;
        continue;
      }
      Series& s = series_[r.benchmark_name()];
      s.unit = r.time_unit;
      s.times.push_back(r.GetAdjustedRealTime());
      for (const auto& [key, counter] : r.counters) s.counters[key].push_back(counter.value);
    }
    if (!aggregates.empty()) ConsoleReporter::ReportRuns(aggregates);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-60s %14s %14s %14s %5s\n", "Summary (real time per iteration)", "median", "min", "max",
                "reps");
    for (auto& [name, s] : series_) {
      std::vector<double> t = s.times;
      std::sort(t.begin(), t.end());
      const size_t n = t.size();
      const double median = n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
      const char* unit = benchmark::GetTimeUnitString(s.unit);
      std::printf("%-60s %s %s %s %5zu\n", name.c_str(), shown(median, unit).c_str(), shown(t.front(), unit).c_str(),
                  shown(t.back(), unit).c_str(), n);
      // User counters of the benchmark (rates, ratios) the same way.
      for (auto& [key, values] : s.counters) {
        std::sort(values.begin(), values.end());
        const size_t m = values.size();
        const double med = m % 2 ? values[m / 2] : (values[m / 2 - 1] + values[m / 2]) / 2;
        std::printf("  %-58s %s %s %s %5zu\n", key.c_str(), shown(med, "").c_str(), shown(values.front(), "").c_str(),
                    shown(values.back(), "").c_str(), m);
      }
    }
    // Benchmarks that stopped with an error have no figures: each says why.
    for (const auto& [name, why] : errors_) std::printf("%-60s not measured: %s\n", name.c_str(), why.c_str());
    std::fflush(stdout);
  }

 private:
  struct Series {
    benchmark::TimeUnit unit = benchmark::kNanosecond;
    std::vector<double> times;
    std::map<std::string, std::vector<double>> counters;
  };
  // A time right-aligned in 14 columns, with three significant digits at least.
  static std::string shown(double v, const char* unit) {
    char b[64];
    std::snprintf(b, sizeof b, v >= 1000 ? "%11.0f %-2s" : v >= 10 ? "%11.2f %-2s" : "%11.3f %-2s", v, unit);
    return b;
  }
  std::map<std::string, Series> series_;
  std::map<std::string, std::string> errors_;
};

bool hasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char reps[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!hasFlag(argc, argv, "--benchmark_repetitions")) args.push_back(reps);
  if (!hasFlag(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleave);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  int rc = zorBenchSetUp();
  if (rc == 0) {
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  zorBenchTearDown();
  benchmark::Shutdown();
  return rc;
}
