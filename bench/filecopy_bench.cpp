// The snapshot file copy of a restore (FileBackupCopy: a reader and a writer thread over
// four 256 KiB buffers) of a 1 GiB file against dd bs=256k of the same file, both from
// and to the page cache without a sync; the copy is compared with its source once.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "bench/zorbench.h"
#include "common/ba/restcopy.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiostream.h"
#include "tests/common/test_files.h"

namespace {

constexpr uint64_t kFileBytes = 1ull << 30;

std::unique_ptr<TestTempDir> gDir;

std::string at(const char* name) { return gDir->path() + name; }

// FileBackupCopy of /src to /dst in the folder: its result.
int copyByThreads() {
  fileSpec_t* from = fmNewFileSpec(gDir->path().c_str(), "", "/src");
  fileSpec_t* to = fmNewFileSpec(gDir->path().c_str(), "", "/dst");
  Attrib a{};
  fioStream_t* in = nullptr;
  fioStream_t* out = nullptr;
  int rc = from && to ? fioGetAttrib(from, &a, 1) : 102;
  if (rc == 0) rc = fioOpen(from, &a, FIO_OPEN_READ, nullptr, &in);
  if (rc == 0) rc = fioOpen(to, &a, 2, nullptr, &out);
  if (rc == 0) {
    fileCopyReader_t r{in, nullptr};
    fileCopyWriter_t w{out, nullptr, nullptr};
    rc = FileBackupCopy(&r, &w);
  }
  if (out && fioClose(out) != 0 && rc == 0) rc = -1;
  if (in) fioClose(in);
  fmDeleteFileSpec(from);
  fmDeleteFileSpec(to);
  return rc;
}

// dd bs=256k of /src to /dst: 0 when it worked.
int copyByDd() {
  const std::string in = "if=" + at("/src"), out = "of=" + at("/dst");
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execlp("dd", "dd", in.c_str(), out.c_str(), "bs=256k", "status=none", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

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
      if (system(("cmp -s '" + at("/src") + "' '" + at("/dst") + "'").c_str()) != 0) {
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
  // Seeded bytes, written 1 MiB at a time.
  FILE* f = fopen(at("/src").c_str(), "wb");
  if (!f) return 1;
  std::mt19937_64 g(5);
  std::string block(1 << 20, '\0');
  bool ok = true;
  for (uint64_t done = 0; ok && done < kFileBytes; done += block.size()) {
    for (size_t i = 0; i < block.size(); i += 8) {
      const uint64_t v = g();
      memcpy(&block[i], &v, 8);
    }
    ok = fwrite(block.data(), 1, block.size(), f) == block.size();
  }
  return fclose(f) == 0 && ok ? 0 : 1;
}

void zorBenchTearDown() { gDir.reset(); }
