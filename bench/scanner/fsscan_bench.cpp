// The scanner library's mapped working file against write(2) of the same bytes plus one
// fdatasync, and its CRC-32 against zlib's, each over 64 MiB.  Files go to the current
// folder (run from the build folder to measure its file system).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Digests.h"
#include "scanner/fsscan/fscommon/SysFiles.h"

namespace {

constexpr size_t kTotal = 64u << 20;
constexpr size_t kChunk = 4096;

const std::vector<unsigned char>& buffer() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> v(kTotal);
    std::mt19937 gen(4711);
    for (auto& b : v) b = static_cast<unsigned char>(gen());
    return v;
  }();
  return data;
}

// A fresh name in the current folder; the file is removed again by the caller.
std::string scratch() {
  char name[] = "./fsbench_XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

void BM_MmFileWrite4K(benchmark::State& state) {
  const auto& data = buffer();
  const std::string path = scratch();
  for (auto _ : state) {
    LinuxMmFile f(path.c_str());
    if (!f.create()) {
      state.SkipWithError("create failed");
      break;
    }
    for (size_t off = 0; off < kTotal; off += kChunk)
      f.write(const_cast<unsigned char*>(data.data() + off), kChunk);
    f.close();
  }
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

void BM_WriteAndFdatasync(benchmark::State& state) {
  const auto& data = buffer();
  const std::string path = scratch();
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    for (size_t off = 0; off < kTotal; off += kChunk)
      if (write(fd, data.data() + off, kChunk) != static_cast<ssize_t>(kChunk)) state.SkipWithError("write failed");
    fdatasync(fd);
    close(fd);
  }
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

void BM_FsCrc32(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) {
    uint32_t s, crc;
    crc32_init(&s);
    crc32_update(&s, data.data(), static_cast<unsigned>(data.size()));
    crc32_final(&s, &crc);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) {
    uLong crc = crc32(0L, data.data(), static_cast<uInt>(data.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

}  // namespace

BENCHMARK(BM_MmFileWrite4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAndFdatasync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FsCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
