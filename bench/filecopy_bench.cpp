// The snapshot file copy of a restore (FileBackupCopy: a reader and a writer thread over
// four 256 KiB buffers) of a 1 GiB file against dd bs=256k of the same file, both from
// and to the page cache without a sync; the copy is compared with its source once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/filecopy_run.h"
#include "bench/zorbench.h"
#include "tests/common/test_files.h"

namespace {

constexpr uint64_t kFileBytes = 1ull << 30;

std::unique_ptr<TestTempDir> gDir;

std::string at(const char* name) { return gDir->path() + name; }

int copyByThreads() { return filecopyrun::CopyByThreads(gDir->path(), "/src", "/dst"); }
int copyByDd() { return filecopyrun::CopyByDd(at("/src"), at("/dst")); }

void run(benchmark::State& state, int (*copy)(), const char* what) {
  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();
    unlink(at("/dst").c_str());
    state.ResumeTiming();
    const int rc = copy();
    state.PauseTiming();
    if (rc != 0) {
      fprintf(stderr, "filecopy_bench: %s: %d\n", what, rc);
      state.SkipWithError("the copy failed");
      break;
    }
    if (!checked) {
      checked = true;
      if (!filecopyrun::SameBytes(at("/src"), at("/dst"))) {
        state.SkipWithError("the copy differs from its source");
        break;
      }
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_FileBackupCopy1GiB(benchmark::State& s) { run(s, copyByThreads, "FileBackupCopy"); }
void BM_Dd256k1GiB(benchmark::State& s) { run(s, copyByDd, "dd"); }

BENCHMARK(BM_FileBackupCopy1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Dd256k1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int zorBenchSetUp() {
  gDir = std::make_unique<TestTempDir>("zor_filecopy_bench");
  if (gDir->path().empty()) return 1;
  return filecopyrun::MakeFile(at("/src"), kFileBytes, 5) ? 0 : 1;
}

void zorBenchTearDown() { gDir.reset(); }
