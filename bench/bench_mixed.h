// The mixed test file of the data-reduction benchmarks: text, binary records and
// random bytes in alternating stretches, written once to a private temporary file.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace benchmix {

constexpr size_t kMixedSize = 100u << 20;

inline std::vector<unsigned char> mixedBytes(size_t size) {
  static const char* words[] = {"backup ", "restore ", "archive ", "the ", "file ", "space ", "node ", "server\n",
                                "object ", "delta ", "policy ", "management ", "class ", "version ", "2024-06-13 "};
  std::mt19937_64 rng(20240613);
  std::vector<unsigned char> d;
  d.reserve(size);
  int kind = 0;
  while (d.size() < size) {
    const size_t stretch = std::min<size_t>(size - d.size(), (1u << 20) + rng() % (3u << 20));
    const size_t end = d.size() + stretch;
    if (kind == 0) {  // text
      while (d.size() < end) {
        const char* w = words[rng() % 15];
        while (*w && d.size() < end) d.push_back(static_cast<unsigned char>(*w++));
      }
    } else if (kind == 1) {  // binary records: counters, small integers, zero padding
      uint32_t n = 0;
      while (d.size() < end) {
        unsigned char rec[32] = {};
        ++n;
        std::copy_n(reinterpret_cast<unsigned char*>(&n), 4, rec);
        rec[8] = static_cast<unsigned char>(rng() % 8);
        rec[12] = 0x7F;
        for (int i = 0; i < 32 && d.size() < end; ++i) d.push_back(rec[i]);
      }
    } else {  // random
      while (d.size() < end) d.push_back(static_cast<unsigned char>(rng()));
    }
    kind = (kind + 1) % 3;
  }
  return d;
}

// The file's path; made on first use and removed at exit.
inline const std::string& mixedFile() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/zor_bench_mixed.XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    const std::vector<unsigned char> d = mixedBytes(kMixedSize);
    if (write(fd, d.data(), d.size()) != static_cast<ssize_t>(d.size())) std::abort();
    close(fd);
    static std::string name = tmpl;
    std::atexit([] { unlink(name.c_str()); });
    return name;
  }();
  return path;
}

inline std::vector<unsigned char> readAll(const std::string& path) {
  std::vector<unsigned char> d;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return d;
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
  std::fclose(f);
  return d;
}

// Milliseconds of real time; the shared main repeats every benchmark and summarises.
inline void timing(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); }

}  // namespace benchmix
