// The tape emulator reading a 1 GiB image in 262,144-byte records through zte_read against
// read(2) of the same file in pieces of the same size, in turns, each pass after the
// other has brought the file into the page cache.  The measure is the emulator's rate
// against read's (ratio, the target is at least 0.8).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "peers/ztape/ztapeemu.h"
#include "peers/ztape/zteimage.h"

namespace {

constexpr size_t kRecord = 262144;
constexpr size_t kRecords = 4096;  // 1 GiB of data

// The image, made once: kRecords records, a mark and the end of the data.
const std::string& Image() {
  static const std::string path = [] {
    const char* base = getenv("TMPDIR");
    std::string p = std::string(base && *base ? base : "/tmp") + "/ztape-bench-XXXXXX";
    int fd = mkstemp(p.data());
    if (fd < 0) return std::string();
    zte::ImageWriter w(fd);
    std::vector<unsigned char> rec(kRecord);
    bool ok = true;
    for (size_t i = 0; ok && i < kRecords; i++) {
      for (size_t j = 0; j < rec.size(); j += 4096) rec[j] = static_cast<unsigned char>(i + j);
      ok = w.Record(rec.data(), rec.size());
    }
    ok = ok && w.Mark() && w.EndOfData();
    close(fd);
    if (!ok) {
      unlink(p.c_str());
      return std::string();
    }
    atexit([] { unlink(Image().c_str()); });
    return p;
  }();
  return path;
}

// One pass over the file with the calls of a device (open, read, close) in reads of the
// buffer's size until a read gives 0: its seconds (negative on a failure), its bytes.
template <typename Open, typename Read, typename Close>
double PassSeconds(Open openFn, Read readFn, Close closeFn, std::vector<unsigned char>* buf, size_t* bytes) {
  auto t0 = std::chrono::steady_clock::now();
  int fd = openFn();
  if (fd < 0) return -1;
  *bytes = 0;
  for (;;) {
    ssize_t r = readFn(fd, buf->data(), buf->size());
    if (r < 0) {
      closeFn(fd);
      return -1;
    }
    if (r == 0) break;
    *bytes += static_cast<size_t>(r);
  }
  closeFn(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The records through the emulator, up to the mark after them.
double EmulatorSeconds(const std::string& path, std::vector<unsigned char>* buf, size_t* bytes) {
  return PassSeconds([&] { return zte_open(path.c_str(), O_RDONLY); }, zte_read, zte_close, buf, bytes);
}

// The whole file by read(2).
double ReadSeconds(const std::string& path, std::vector<unsigned char>* buf, size_t* bytes) {
  return PassSeconds([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }, read, close, buf, bytes);
}

void BM_TapeRead1GiB(benchmark::State& state) {
  const std::string& path = Image();
  if (path.empty()) {
    state.SkipWithError("the image could not be made");
    return;
  }
  std::vector<unsigned char> buf(kRecord);
  size_t bytes = 0;
  if (ReadSeconds(path, &buf, &bytes) < 0) {  // into the page cache
    state.SkipWithError("the image cannot be read");
    return;
  }
  static int64_t k = 0;  // over the repetitions
  for (auto _ : state) {
    size_t viaTape = 0, viaRead = 0;
    double t, r;
    if (k++ % 2) {
      r = ReadSeconds(path, &buf, &viaRead);
      t = EmulatorSeconds(path, &buf, &viaTape);
    } else {
      t = EmulatorSeconds(path, &buf, &viaTape);
      r = ReadSeconds(path, &buf, &viaRead);
    }
    if (t < 0 || r < 0 || viaTape != kRecord * kRecords) {
      state.SkipWithError("a pass failed or the emulator read other than the records");
      break;
    }
    state.SetIterationTime(t);
    state.counters["tape_MiBps"] = 1024.0 / t;
    state.counters["read_MiBps"] = static_cast<double>(viaRead) / 1048576.0 / r;
    state.counters["ratio"] = r / t;
  }
  state.SetBytesProcessed(static_cast<int64_t>(kRecord * kRecords) * state.iterations());
}
BENCHMARK(BM_TapeRead1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
