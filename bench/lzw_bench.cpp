// LZW compression at 12 bits of one 100 MB mixed file against the system's compress
// program on the same file, and the expansion of our stream.
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "bench/bench_mixed.h"
#include "shared/compress/cmlzw.h"

namespace {

constexpr uint32_t kPiece = 1u << 16;

// Compresses data in 64 KiB pieces into 64 KiB output buffers; the stream's size.
size_t compressOnce(const std::vector<unsigned char>& data, std::vector<unsigned char>* keep) {
  cmCompress_t* c = cmNewCompression();
  c->cmInitCompress(c, 12);
  std::vector<unsigned char> out(kPiece);
  size_t pos = 0, total = 0;
  uint32_t len = static_cast<uint32_t>(std::min<size_t>(kPiece, data.size()));
  const unsigned char* in = data.data();
  pos = len;
  for (;;) {
    uint32_t act = 0;
    int32_t status = 0;
    const int rc = c->cmCompressData(c, len ? in : nullptr, len, out.data(), kPiece, &act, &status);
    if (rc == 121) break;
    if (status == CM_OUTPUT_FULL) {
      total += act;
      if (keep) keep->insert(keep->end(), out.begin(), out.begin() + act);
    } else if (status == CM_NEED_INPUT) {
      in = data.data() + pos;
      len = static_cast<uint32_t>(std::min<size_t>(kPiece, data.size() - pos));
      pos += len;
    }
  }
  cmDeleteCompression(c);
  return total;
}

void BM_LzwCompress12(benchmark::State& state) {
  const std::vector<unsigned char> data = benchmix::readAll(benchmix::mixedFile());
  size_t size = 0;
  for (auto _ : state) size = compressOnce(data, nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
  state.counters["ratio"] = static_cast<double>(size) / data.size();
}

// The system's compressor reads the file and writes to /dev/null.
void BM_SystemCompress12(benchmark::State& state) {
  const std::string& file = benchmix::mixedFile();
  benchmix::readAll(file);  // warm the page cache as the other benchmark does
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("sh", "sh", "-c", ("compress -b 12 -c '" + file + "' >/dev/null").c_str(), nullptr);
      _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) > 2) state.SkipWithError("compress failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * benchmix::kMixedSize);
}

void BM_LzwExpand16(benchmark::State& state) {
  const std::vector<unsigned char> data = benchmix::readAll(benchmix::mixedFile());
  std::vector<unsigned char> stream;
  compressOnce(data, &stream);
  std::vector<unsigned char> out(kPiece);
  for (auto _ : state) {
    cmExpand_t* e = cmNewExpansion();
    e->cmInitExpand(e, 16);
    size_t pos = 0, total = 0;
    uint32_t len = static_cast<uint32_t>(std::min<size_t>(kPiece, stream.size()));
    const unsigned char* in = stream.data();
    pos = len;
    for (;;) {
      uint32_t act = 0;
      int32_t status = 0;
      const int rc = e->cmExpandData(e, len ? in : nullptr, len, out.data(), kPiece, &act, &status);
      if (rc != 0) break;
      if (status == CM_OUTPUT_FULL) {
        total += act;
      } else if (status == CM_NEED_INPUT) {
        in = stream.data() + pos;
        len = static_cast<uint32_t>(std::min<size_t>(kPiece, stream.size() - pos));
        pos += len;
      }
    }
    cmDeleteExpansion(e);
    if (total != data.size()) state.SkipWithError("expansion differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}

}  // namespace

BENCHMARK(BM_LzwCompress12)->Apply(benchmix::timing);
BENCHMARK(BM_SystemCompress12)->Apply(benchmix::timing);
BENCHMARK(BM_LzwExpand16)->Apply(benchmix::timing);
