// Reading a file's backup stream against plain read(2), for a dense 1 GiB file
// and a sparse 1 GiB file holding 10 MiB of data.  The files are made in /tmp
// and removed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/zorbench.h"

#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiostream.h"

namespace {

constexpr off_t kSize = 1LL << 30;
constexpr size_t kBuf = 1 << 20;
std::string gDir;

bool makeDense(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::vector<char> buf(kBuf);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = static_cast<char>(i * 31 + 7);
  for (off_t done = 0; done < kSize; done += static_cast<off_t>(kBuf))
    if (write(fd, buf.data(), buf.size()) != static_cast<ssize_t>(buf.size())) return close(fd), false;
  return close(fd) == 0;
}

// 10 MiB of data in 40 runs of 256 KiB spread over 1 GiB.
bool makeSparse(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (ftruncate(fd, kSize) != 0) return close(fd), false;
  std::vector<char> run(256 << 10, 'd');
  for (int i = 0; i < 40; i++)
    if (pwrite(fd, run.data(), run.size(), static_cast<off_t>(i) * (kSize / 40)) != static_cast<ssize_t>(run.size()))
      return close(fd), false;
  return close(fd) == 0;
}

void readPlain(benchmark::State& state, const char* name) {
  std::string path = gDir + "/" + name;
  std::vector<char> buf(kBuf);
  int devnull = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t n;
    uint64_t total = 0;
    while ((n = read(fd, buf.data(), buf.size())) > 0) {
      total += static_cast<uint64_t>(n);
      if (write(devnull, buf.data(), static_cast<size_t>(n)) < 0) break;
    }
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  close(devnull);
  state.SetBytesProcessed(state.iterations() * kSize);
}

void readStream(benchmark::State& state, const char* name) {
  std::string rel = std::string("/") + name;
  fileSpec_t* fspec = fmNewFileSpec(gDir.c_str(), "", rel.c_str());
  Attrib a;
  memset(&a, 0, sizeof a);
  if (!fspec || fioGetAttrib(fspec, &a, 1) != 0) {
    state.SkipWithError("attributes");
    return;
  }
  std::vector<unsigned char> buf(kBuf);
  int devnull = open("/dev/null", O_WRONLY);
  sendMarkerState sm;
  memset(&sm, 0, sizeof sm);
  for (auto _ : state) {
    fioStream_t* h = nullptr;
    if (fioOpen(fspec, &a, FIO_OPEN_READ, nullptr, &h) != 0) {
      state.SkipWithError("fioOpen");
      break;
    }
    uint64_t total = 0;
    for (;;) {
      uint32_t placed = 0;
      int rc = fioRead(h, buf.data(), static_cast<uint32_t>(buf.size()), &placed, &sm);
      total += placed;
      if (placed && write(devnull, buf.data(), placed) < 0) break;
      if (rc != 0) break;
    }
    fioClose(h);
    benchmark::DoNotOptimize(total);
  }
  close(devnull);
  fmDeleteFileSpec(fspec);
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_DenseRead2(benchmark::State& s) { readPlain(s, "dense"); }
void BM_DenseStream(benchmark::State& s) { readStream(s, "dense"); }
void BM_SparseRead2(benchmark::State& s) { readPlain(s, "sparse"); }
void BM_SparseStream(benchmark::State& s) { readStream(s, "sparse"); }

BENCHMARK(BM_DenseRead2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DenseStream)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SparseRead2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SparseStream)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int zorBenchSetUp() {
  char tmpl[] = "/tmp/zor_stream_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  if (makeDense(gDir + "/dense") && makeSparse(gDir + "/sparse")) return 0;
  fprintf(stderr, "could not make the test files in %s\n", gDir.c_str());
  return 1;
}

void zorBenchTearDown() {
  if (gDir.empty()) return;
  unlink((gDir + "/dense").c_str());
  unlink((gDir + "/sparse").c_str());
  rmdir(gDir.c_str());
}
