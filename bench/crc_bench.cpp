// CRC-32 of the verb checks against zlib's crc32() over the same 64 MiB buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "shared/util/kvtcrc.h"

namespace {

constexpr size_t kBufferSize = 64u << 20;

const std::vector<unsigned char>& buffer() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> v(kBufferSize);
    std::mt19937 gen(12345);
    for (auto& b : v) b = static_cast<unsigned char>(gen());
    return v;
  }();
  return data;
}

// kvt_crc_32 takes an int length: the buffer goes in 16 MiB pieces.
void BM_KvtCrc32(benchmark::State& state) {
  const auto& data = buffer();
  constexpr int kPiece = 16 << 20;
  for (auto _ : state) {
    uint32_t crc = 0;
    for (size_t off = 0; off < data.size(); off += kPiece)
      kvt_crc_32(data.data() + off, kPiece, &crc);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

// The byte-table form alone (what hosts without carry-less multiplication run).
void BM_KvtCrc32Table(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) {
    uint32_t crc = kvtCrc32Table(0, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) {
    uLong crc = crc32(0L, data.data(), static_cast<uInt>(data.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

}  // namespace

BENCHMARK(BM_KvtCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvtCrc32Table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);


