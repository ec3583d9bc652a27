// Rabin chunking of the 100 MB mixed file against read(2) of it into the same
// buffers, with the plain serial loop beside the fast search (at its widest vectors and
// held to 256-bit ones).
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "bench/bench_mixed.h"
#include "shared/dedup/rabin.h"

namespace {

constexpr size_t kBuf = 1u << 20;
// The stand-in server's default parameters: average 64 KiB, 2 KiB to 1 MiB.
constexpr uint64_t kMask = 0xFFFF;
constexpr uint32_t kMin = 2048, kMax = 1u << 20;

using Locate = int (*)(_FingerPrintCtlDesc*, const unsigned char*, int32_t, int32_t*, uint32_t*);

// Reads the file in 1 MiB buffers and cuts each; the number of chunks.
size_t chunkFile(const std::string& path, Locate locate, std::vector<unsigned char>& buf) {
  const int fd = open(path.c_str(), O_RDONLY);
  _FingerPrintCtlDesc ctl;
  RabinReset(&ctl);
  RabinSetMask(&ctl, benchmix::kMixedSize);
  size_t chunks = 0;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) {
    size_t off = 0;
    while (off < static_cast<size_t>(n)) {
      int32_t found = 0;
      uint32_t at = 0;
      locate(&ctl, buf.data() + off, static_cast<int32_t>(n - off), &found, &at);
      if (!found) break;
      off += at;
      ++chunks;
      RabinReset(&ctl);
    }
  }
  close(fd);
  return chunks;
}

void run(benchmark::State& state, Locate locate) {
  const std::string& file = benchmix::mixedFile();
  RabinInit(kMask, kMin, kMax);
  std::vector<unsigned char> buf(kBuf);
  size_t chunks = 0;
  for (auto _ : state) chunks = chunkFile(file, locate, buf);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * benchmix::kMixedSize);
  state.counters["chunks"] = static_cast<double>(chunks);
}

void BM_RabinFast(benchmark::State& state) { run(state, RabinLocateFP); }
// The fast search held to 256-bit vectors, as on processors without wider ones.
void BM_RabinFast256(benchmark::State& state) {
  RabinUseVectorSearch(1);
  run(state, RabinLocateFP);
  RabinUseVectorSearch(2);
}
void BM_RabinSerial(benchmark::State& state) { run(state, RabinLocateFPSerial); }

void BM_ReadOnly(benchmark::State& state) {
  const std::string& file = benchmix::mixedFile();
  std::vector<unsigned char> buf(kBuf);
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY);
    ssize_t n;
    size_t total = 0;
    while ((n = read(fd, buf.data(), buf.size())) > 0) total += static_cast<size_t>(n);
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * benchmix::kMixedSize);
}

}  // namespace

BENCHMARK(BM_ReadOnly)->Apply(benchmix::timing);
BENCHMARK(BM_RabinFast)->Apply(benchmix::timing);
BENCHMARK(BM_RabinFast256)->Apply(benchmix::timing);
BENCHMARK(BM_RabinSerial)->Apply(benchmix::timing);
