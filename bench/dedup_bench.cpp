// DedupMT over a 1 GiB file whose chunks are all in the local cache (read into the
// pooled buffers, chunked and hashed on the chunking thread, each chunk found in the
// cache) against Rabin chunking plus SHA-1 of the same bytes on one thread, in the same
// run.  The deduplication session signs on to the stand-in server once; the cached
// path asks the server nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/opt/cllogin.h"  // first: <limits.h> has a macro of one of its names

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_client.h"
#include "bench/dedup_run.h"
#include "bench/dedup_setup.h"
#include "bench/standin_bench.h"
#include "bench/zorbench.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/dedup/dedup.h"
#include "common/nls/nlcat.h"
#include "common/opt/optstore.h"
#include "common/ut/llist.h"

namespace {

constexpr size_t kFileSize = size_t(1) << 30;
const char* const kPool = "BACKUPPOOL";

struct Setup : deduprun::Bench {
  std::unique_ptr<Dedup> plain;  // the same object without the thread
  std::string file;
  uint64_t chunks = 0;
};
Setup* gSetup = nullptr;

long long RunDedup(DedupMT& d, const std::string& file, uint64_t* cached) {
  return deduprun::RunDedup(d, file, kFileSize, kPool, cached);
}

}  // namespace

int zorBenchSetUp() {
  auto* s = new Setup();
  gSetup = s;
  if (int rc = s->Start()) return rc;

  // The file: random bytes, chunks of 64 KiB on average.
  s->file = s->dir + "/data.bin";
  {
    std::ofstream out(s->file, std::ios::binary);
    std::mt19937_64 rng(20261227);
    std::vector<uint64_t> block((64u << 20) / 8);
    for (size_t done = 0; done < kFileSize; done += block.size() * 8) {
      for (auto& w : block) w = rng();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    if (!out) return 6;
  }
  // One pass asks the server about every chunk; its table fills the cache.
  uint64_t cached = 0;
  const long long n = deduprun::FillCache(*s->dedup, s->file, kFileSize, kPool);
  if (n < 0) return 9;
  s->chunks = static_cast<uint64_t>(n);
  if (RunDedup(*s->dedup, s->file, &cached) != n || cached != static_cast<uint64_t>(n)) return 10;
  s->plain = std::make_unique<Dedup>();
  if (s->plain->init(s->parent.get(), nullptr) != 0) return 11;
  return 0;
}

void zorBenchTearDown() {
  Setup* s = gSetup;
  if (!s) return;
  s->plain.reset();
  s->Stop();
  if (!s->file.empty()) unlink(s->file.c_str());
  delete s;  // the server and its folder go with it
  gSetup = nullptr;
}

namespace {

void BM_DedupMTAllCached(benchmark::State& state) {
  deduprun::TimeDedupMTAllCached(state, *gSetup->dedup, gSetup->file, kFileSize, kPool);
}

// Dedup without its thread: reading, chunking, hashing and the cache look-ups in turn
// on the calling thread, to show what the object itself costs.
void BM_DedupOneThreadAllCached(benchmark::State& state) {
  Dedup& d = *gSetup->plain;
  LinkedList_t* out = new_LinkedList(nullptr, 0);
  long long chunks = 0, cached = 0;
  for (auto _ : state) {
    chunks = cached = 0;
    d.setRabinMask(kFileSize);
    const int fd = open(gSetup->file.c_str(), O_RDONLY);
    for (bool last = false; !last;) {
      DataBuffer* b = nullptr;
      if (d.getDataBuffer(&b, d.maxChunkSize) != 0) break;
      const ssize_t n = read(fd, b->dataP, d.maxChunkSize);
      b->bytesInBuff = n > 0 ? static_cast<uint32_t>(n) : 0;
      b->setStgPoolName(kPool);
      int rc;
      if (n > 0) {
        rc = d.createChunks(b, out);
      } else {
        d.returnDataBuffer(b);
        char pool[] = "BACKUPPOOL";
        rc = d.flush(pool, out);
        last = true;
      }
      if (rc != 0) break;
      while (llNode_t* node = out->llGetNextItem(out, nullptr)) {
        auto* o = static_cast<QueueObj*>(out->llGetData(out, node));
        out->llDeleteItem(out, node);
        if (o->type == QOBJ_DATA_BUFFER) {
          d.returnDataBuffer(static_cast<DataBuffer*>(o));
          continue;
        }
        if (o->type == QOBJ_DATA_CHUNK) {
          chunks++;
          cached += static_cast<DataChunk*>(o)->found == DEDUP_FOUND_CACHE;
        }
        delete o;
      }
    }
    close(fd);
    d.clearTxnChunkList();
    if (cached != chunks) {
      state.SkipWithError("a chunk was not found in the cache");
      break;
    }
  }
  delete_LinkedList(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  state.counters["chunks"] = static_cast<double>(chunks);
}

// The same file read in buffers of the same size, cut by the boundary finder and every
// chunk hashed, on the calling thread alone.
void BM_RabinSha1OneThread(benchmark::State& state) {
  const uint32_t bufSize = gSetup->dedup->maxChunkSize;
  std::vector<unsigned char> buf(bufSize);
  long long chunks = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    _FingerPrintCtlDesc ctl;
    RabinReset(&ctl);
    RabinSetMask(&ctl, kFileSize);
    chunks = 0;
    const int fd = open(gSetup->file.c_str(), O_RDONLY);
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    unsigned char md[20];
    unsigned mdLen = 0;
    ssize_t n;
    while ((n = read(fd, buf.data(), bufSize)) > 0) {
      size_t off = 0;
      while (off < static_cast<size_t>(n)) {
        int32_t found = 0;
        uint32_t at = 0;
        RabinLocateFP(&ctl, buf.data() + off, static_cast<int32_t>(n - off), &found, &at);
        const size_t take = found ? at : n - off;
        EVP_DigestUpdate(ctx, buf.data() + off, take);
        off += take;
        if (!found) break;
        EVP_DigestFinal_ex(ctx, md, &mdLen);
        EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
        ++chunks;
        RabinReset(&ctl);
      }
    }
    EVP_DigestFinal_ex(ctx, md, &mdLen);
    ++chunks;
    close(fd);
    benchmark::DoNotOptimize(md);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  state.counters["chunks"] = static_cast<double>(chunks);
}

}  // namespace

BENCHMARK(BM_DedupMTAllCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DedupOneThreadAllCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RabinSha1OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
