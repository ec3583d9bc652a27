// The command runner's captured output: zp_run of cat printing 256 KiB against popen and
// fread of the same command.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "scanner/hardware/CommandRunners.h"

namespace {

// A multiple of the 64-byte line: 262144 / 64 = 4096 whole lines, so the file can match this size
// exactly, as both benchmarks check.
const size_t kBytes = 256 * 1024;

// A file of kBytes in lines of 64, removed at exit.
const std::string& OutputFile() {
  static std::string path = [] {
    char templ[] = "/tmp/runners-bench-XXXXXX";
    int fd = mkstemp(templ);
    std::string line(63, 'r');
    line += '\n';
    // A failed mkstemp skips the loop and a short write ends it; the file is then too small and
    // the size checks report it.
    for (size_t n = 0; fd >= 0 && n < kBytes; n += line.size())
      if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    if (fd >= 0) close(fd);
    atexit([] { unlink(OutputFile().c_str()); });
    return std::string(templ);
  }();
  return path;
}

void BM_ZpRun(benchmark::State& state) {
  // Calling OutputFile here creates the file before timing starts.
  String file(OutputFile().c_str());
  for (auto _ : state) {
    ZPopenOutBuf buf;
    if (zp_run(String(L"/bin/cat"), file, buf, nullptr) != 0 || static_cast<size_t>(buf.length) != kBytes)
      state.SkipWithError("zp_run failed");
  }
}
// Wall-clock time, because cat's work happens in a child that this process's CPU time leaves out.
BENCHMARK(BM_ZpRun)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PopenFread(benchmark::State& state) {
  std::string cmd = "/bin/cat " + OutputFile();
  static char block[8192];
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    size_t total = 0, n;
    while (p && (n = fread(block, 1, sizeof block, p)) > 0) total += n;
    // pclose comes before the size test, so the child is reaped even when the byte count is wrong.
    if (!p || pclose(p) != 0 || total != kBytes) state.SkipWithError("popen failed");
  }
}
BENCHMARK(BM_PopenFread)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
