// The stand-in server's chunk store under load:
// - chunk-query round trips on one session against Ping round trips in the same run;
// - 1 GiB stored as 256 KiB new chunks (DistDedupChunk + ExtData) in one committed
//   transaction against the same bytes in plain 1 MiB ExtData verbs in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "standin_bench.h"

namespace {

using namespace standin_bench;

const char* const kSettings = "funcbits = 5 6 15 23 26 46\nauth = none\ndedup = on\nnode BENCH\n";
constexpr size_t kTotal = size_t(1) << 30;
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kVerb = 1048576;
constexpr int kRoundTrips = 20000;

Bytes Ext(unsigned code, size_t fixed, const Bytes& data = {}) {
  Bytes v(fixed, 0);
  v.insert(v.end(), data.begin(), data.end());
  v[2] = 8;
  v[3] = 0xA5;
  Put32(&v[4], code);
  Put32(&v[8], static_cast<unsigned>(v.size()));
  return v;
}

Bytes Sha1(const unsigned char* p, size_t n) {
  Bytes d(20);
  unsigned int len = 0;
  EVP_Digest(p, n, d.data(), &len, EVP_sha1(), nullptr);
  return d;
}

// BackInsEnhanced of /b/ + name in file space 1 with the given size estimate.
Bytes Insert(const std::string& name, uint64_t estimate) {
  Bytes data = {'/', 'b', '/'};
  data.insert(data.end(), name.begin(), name.end());
  Bytes v = Short(0xC6, 79, data);
  Put32(&v[4], 1);
  v[8] = 1;
  Put16(&v[11], 3);
  Put16(&v[13], 3);
  Put16(&v[15], static_cast<unsigned>(name.size()));
  Put32(&v[17], 1);
  Put32(&v[21], 1);
  Put32(&v[33], static_cast<unsigned>(estimate >> 32));
  Put32(&v[37], static_cast<unsigned>(estimate));
  return v;
}

Bytes ChunkRef(const Bytes& sha, size_t len) {
  Bytes v = Ext(0x600, 30, sha);
  v[12] = 1;
  Put16(&v[13], 30);
  Put32(&v[15], static_cast<unsigned>(len));
  Put16(&v[21], 20);
  v[28] = 1;
  return v;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// One transaction of kTotal bytes: plain ExtData verbs of 1 MiB, or new chunks of 256 KiB
// each announced by DistDedupChunk; from the first verb to the commit answer.
double StoreSeconds(int fd, bool chunked, const std::vector<Bytes>& shas, Bytes* buf, unsigned tag, bool* ok,
                    size_t total = kTotal, size_t chunk = kChunk) {
  Bytes v;
  Bytes begin = Short(0x12, 4);
  Bytes end = Short(0x3C, 28);
  end[4] = 1;
  std::string name = "f";
  name += std::to_string(tag);
  Bytes ins = Insert(name, total + (total / 64));
  auto t0 = std::chrono::steady_clock::now();
  SendAll(fd, begin);
  SendAll(fd, ins);
  const size_t piece = chunked ? chunk : kVerb - 12;
  size_t k = 0;
  for (size_t sent = 0; sent < total; sent += piece, k++) {
    size_t n = std::min(piece, total - sent);
    if (chunked) {
      // Each chunk differs in its first 8 bytes: the counter and this transaction's tag.
      Put32(&(*buf)[12], static_cast<unsigned>(k));
      Put32(&(*buf)[16], tag);
      SendAll(fd, ChunkRef(shas[k], n));
    }
    Put32(&(*buf)[8], static_cast<unsigned>(12 + n));
    SendAll(fd, buf->data(), 12 + n);
  }
  SendAll(fd, end);
  bool got = RecvVerb(fd, &v);
  auto t1 = std::chrono::steady_clock::now();
  *ok = got && v.size() == 28 && v[4] == 1;
  return Seconds(t0, t1);
}

// The digests of the chunks StoreSeconds sends: chunk k of transaction `tag`.
std::vector<Bytes> ChunkDigests(Bytes* buf, unsigned tag, size_t total, size_t chunk) {
  std::vector<Bytes> shas;
  for (size_t k = 0; k < total / chunk; k++) {
    Put32(&(*buf)[12], static_cast<unsigned>(k));
    Put32(&(*buf)[16], tag);
    shas.push_back(Sha1(&(*buf)[12], chunk));
  }
  return shas;
}

Bytes DataBuffer() {
  Bytes buf(12 + kVerb, 0x5A);
  buf[2] = 8;
  buf[3] = 0xA5;
  Put32(&buf[4], 0x100);
  for (size_t i = 20; i < buf.size(); i++) buf[i] = static_cast<unsigned char>(i * 31 + 7);
  return buf;
}

Bytes ChunkQuery(const Bytes& sha, size_t len) {
  static const Bytes pool = {'B', 'A', 'C', 'K', 'U', 'P', 'P', 'O', 'O', 'L'};
  Bytes data = sha;
  data.insert(data.end(), pool.begin(), pool.end());
  Bytes q = Ext(0x4600, 27, data);
  q[12] = 1;
  Put16(&q[13], 27);
  Put16(&q[15], 20);
  Put16(&q[17], 10);
  Put32(&q[19], static_cast<unsigned>(len));
  Put16(&q[25], 20);
  return q;
}

// Starts the server and signs on with file space 1; -1, with the benchmark skipped, on failure.
int StartedSession(Server* s, benchmark::State& state) {
  if (!s->Start(kSettings)) {
    state.SkipWithError("the stand-in server did not start");
    return -1;
  }
  int fd = SignedOn(*s, true);
  if (fd < 0) state.SkipWithError("no session");
  return fd;
}

// The store first holds kStoredChunks committed chunks of 4 KiB; then blocks of Ping and
// chunk-query round trips alternate (so that load on the machine falls on both alike), the
// queries asking in turn for a stored chunk and for one the store does not hold.
constexpr size_t kStoredChunks = 4096, kSmallChunk = 4096;
constexpr int kBlocks = 20;

void BM_ChunkQueryVsPing(benchmark::State& state) {
  Server s;
  int fd = StartedSession(&s, state);
  if (fd < 0) return;
  Bytes buf = DataBuffer();
  std::vector<Bytes> stored = ChunkDigests(&buf, 7, kStoredChunks * kSmallChunk, kSmallChunk);
  bool ok = false;
  StoreSeconds(fd, true, stored, &buf, 7, &ok, kStoredChunks * kSmallChunk, kSmallChunk);
  if (!ok) {
    state.SkipWithError("the chunks were not committed");
    close(fd);
    return;
  }
  std::vector<Bytes> queries;
  for (int i = 0; i < kRoundTrips; i++) {
    Bytes sha = stored[static_cast<size_t>(i) % kStoredChunks];
    if (i % 2) sha[19] ^= 0xFF;  // not stored
    queries.push_back(ChunkQuery(sha, kSmallChunk));
  }
  for (auto _ : state) {
    Bytes ping = Short(0x18, 4), v;
    double ping_s = 0, chunk_s = 0;
    int found = 0;
    const int per = kRoundTrips / kBlocks;
    for (int blk = 0; blk < kBlocks && ok; blk++) {
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < per; i++) {
        SendAll(fd, ping);
        RecvVerb(fd, &v);
      }
      auto t1 = std::chrono::steady_clock::now();
      for (int i = blk * per; i < (blk + 1) * per; i++) {
        SendAll(fd, queries[static_cast<size_t>(i)]);
        ok = RecvVerb(fd, &v) && v.size() >= 28 && ok;
        if (ok) found += v[23];
      }
      auto t2 = std::chrono::steady_clock::now();
      ping_s += Seconds(t0, t1);
      chunk_s += Seconds(t1, t2);
    }
    if (!ok || found != kRoundTrips / 2) {
      state.SkipWithError("wrong chunk-query answers");
      break;
    }
    state.SetIterationTime(chunk_s);
    state.counters["ping_us"] = ping_s / kRoundTrips * 1e6;
    state.counters["chunkqry_us"] = chunk_s / kRoundTrips * 1e6;
    state.counters["ratio"] = ping_s / chunk_s;
  }
  close(fd);
}
BENCHMARK(BM_ChunkQueryVsPing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NewChunksVsPlainData1GiB(benchmark::State& state) {
  Server s;
  int fd = StartedSession(&s, state);
  if (fd < 0) return;
  Bytes buf = DataBuffer();
  // The chunks' digests are worked out before the timing.
  std::vector<Bytes> shas = ChunkDigests(&buf, 2, kTotal, kChunk);
  // Repetitions alternate which of the two goes first (the second meets the first one's
  // write-back).
  static int run = 0;
  const bool plainFirst = run++ % 2 == 0;
  for (auto _ : state) {
    bool ok = true, okPlain = false, okChunks = false;
    double plain = 0, chunked = 0;
    if (plainFirst) plain = StoreSeconds(fd, false, {}, &buf, 1, &okPlain);
    chunked = StoreSeconds(fd, true, shas, &buf, 2, &okChunks);
    if (!plainFirst) plain = StoreSeconds(fd, false, {}, &buf, 1, &okPlain);
    ok = okPlain && okChunks;
    if (!ok) {
      state.SkipWithError("a transaction was not committed");
      break;
    }
    state.SetIterationTime(chunked);
    state.counters["plain_MiBps"] = 1024.0 / plain;
    state.counters["chunks_MiBps"] = 1024.0 / chunked;
    state.counters["ratio"] = plain / chunked;
  }
  close(fd);
}
BENCHMARK(BM_NewChunksVsPlainData1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
