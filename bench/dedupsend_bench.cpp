// DedupFileSend of a 256 MiB file (half random bytes, half one block repeated) whose
// chunks are all in the local cache, into an in-process session that takes every verb
// and sends nothing, against DedupMT alone chunking and hashing the same bytes with the
// same cache state, and SHA-1 and MD5 of libcrypto over the same bytes, in the same run.  The
// deduplication session signs on to the stand-in server once; the cached path asks the
// server nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "common/opt/cllogin.h"  // first: <limits.h> has a macro of one of its names

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_client.h"
#include "bench/bench_tree.h"
#include "bench/dedup_run.h"
#include "bench/dedup_setup.h"
#include "bench/standin_bench.h"
#include "bench/zorbench.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/txnsend.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/wire/verbcodes.h"
#include "common/dedup/dedup.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "tests/common/sink_sess.h"

namespace {

constexpr uint64_t kFileSize = uint64_t(256) << 20;
const char* const kPool = "BACKUPPOOL";

struct Setup : deduprun::Bench {
  std::string file;
  long long chunks = 0;
  // The object's management class, whose backup copy group names the chunks' pool.
  S_bcg cg{};
  S_mclass mc{};
};
Setup* gSetup = nullptr;

}  // namespace

int zorBenchSetUp() {
  auto* s = new Setup();
  gSetup = s;
  if (int rc = s->Start()) return rc;
  s->file = s->dir + "/data.bin";
  if (!benchtree::MakeHalfRepeatedFile(s->file, kFileSize)) return 6;
  s->chunks = deduprun::FillCache(*s->dedup, s->file, kFileSize, kPool);
  if (s->chunks <= 0) return 9;
  uint64_t cached = 0;
  if (deduprun::RunDedup(*s->dedup, s->file, kFileSize, kPool, &cached) != s->chunks ||
      cached != static_cast<uint64_t>(s->chunks))
    return 10;
  s->cg.destination = const_cast<char*>(kPool);
  s->mc.backupCG = &s->cg;
  return 0;
}

void zorBenchTearDown() {
  Setup* s = gSetup;
  if (!s) return;
  s->Stop();
  if (!s->file.empty()) unlink(s->file.c_str());
  delete s;  // the server and its folder go with it
  gSetup = nullptr;
}

namespace {

// The engine's send of one file: opened through the file layer, every chunk a reference
// verb (all but the last are cached), then the stream's end with its MD5.
void BM_DedupFileSendAllCached(benchmark::State& state) {
  Setup& s = *gSetup;
  sinktest::SinkSess sink(true, &s.opts);
  fileSpec_t* f = fmNewFileSpec("/", s.dir.c_str(), "/data.bin");
  Attrib a{};
  if (!f || fioGetAttrib(f, &a, 0) != 0) {
    state.SkipWithError("the file cannot be read");
    fmDeleteFileSpec(f);
    return;
  }
  const uint32_t bufSize = (s.opts.diskBuffSize ? s.opts.diskBuffSize : 32) * 1024u;
  for (auto _ : state) {
    sink.verbs.clear();
    TxnBlock item{};
    item.type = 1;
    item.objAttrib = a;
    item.objAttrib.mgmtClass = &s.mc;
    fioStream_t* h = nullptr;
    Attrib open = a;
    if (fioOpen(f, &open, 1, nullptr, &h) != 0) {
      state.SkipWithError("the file cannot be opened");
      break;
    }
    uint64_t sent = 0, read = 0;
    const int rc = DedupFileSend(&sink, h, kFileSize, nullptr, nullptr, &sent, 0, bufSize, nullptr, &item, nullptr,
                                 0, s.dedup.get(), 0, 0, &read);
    fioClose(h);
    s.dedup->clearTxnChunkList();
    // The stream is the file and the file layer's short trailer, which changes the last
    // chunk only: that one goes with its bytes.
    if (rc != 0 || read < kFileSize || read > kFileSize + 64 ||
        sink.verbs[VB_DistDedupChunk] != static_cast<uint64_t>(s.chunks) || sink.verbs[VB_EndDataStream] != 1 ||
        item.dedupCounters[1] > s.dedup->maxChunkSize) {
      state.SkipWithError("not every chunk went as a cached reference");
      break;
    }
  }
  fmDeleteFileSpec(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  state.counters["chunks"] = static_cast<double>(s.chunks);
}

// DedupMT alone over the same bytes with the same cache: the engine's send without the
// file layer, the verbs and the stream's MD5.
void BM_DedupMTAllCached(benchmark::State& state) {
  deduprun::TimeDedupMTAllCached(state, *gSetup->dedup, gSetup->file, kFileSize, kPool);
}

// One digest of libcrypto over the same file read in buffers of DedupMT's size, on one
// thread: SHA-1 (what DedupMT computes per chunk) and MD5 (what DedupFileSend adds over
// the whole stream, which it must compute in stream order).
void digestFile(benchmark::State& state, const EVP_MD* md) {
  const uint32_t bufSize = gSetup->dedup->maxChunkSize;
  std::vector<unsigned char> buf(bufSize);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    const int fd = open(gSetup->file.c_str(), O_RDONLY);
    EVP_DigestInit_ex(ctx, md, nullptr);
    ssize_t n;
    while ((n = read(fd, buf.data(), bufSize)) > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned outLen = 0;
    EVP_DigestFinal_ex(ctx, out, &outLen);
    close(fd);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
void BM_Sha1OneThread(benchmark::State& state) { digestFile(state, EVP_sha1()); }
void BM_Md5OneThread(benchmark::State& state) { digestFile(state, EVP_md5()); }

}  // namespace

BENCHMARK(BM_DedupFileSendAllCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DedupMTAllCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Sha1OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Md5OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
