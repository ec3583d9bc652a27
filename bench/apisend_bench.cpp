// The API library's sending of one object of 1 GiB in 1 MiB blocks through kvtSendData on a
// large-buffer session, against the raw-verb driver sending the same bytes as ExtData
// verbs of the same size in one transaction (the plain socket write, the same server
// work): the target is at least 0.9 of the driver's bytes per second (ratio_to_raw in the
// summary, from the medians).  Beside it, as a figure, the compressed path against the
// compressor alone over the same bytes.  Each repetition runs against a fresh stand-in
// whose data folder lies on the file system of TMPDIR.
// The library's sessions leave the socket buffers to the system (TCPWINDOWSIZE 0), as the
// driver's plain socket does; a fixed window from the option would cap the library alone.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/zorapi.h"
#include "bench/apibench_session.h"
#include "bench/standin_bench.h"
#include "shared/compress/cmlzw.h"

namespace {

using namespace standin_bench;

constexpr size_t kTotal = size_t(1) << 30;
constexpr size_t kBlock = size_t(1) << 20;
constexpr size_t kVerb = kBlock;  // one large-buffer verb
constexpr size_t kPayload = kVerb - 12;
const char* const kSettings = "profile v2\nauth = none\nnode BENCH\nsize_slack_percent 2000\n";

// The block the application hands over: repeating text for the compressed runs, else
// bytes the compressor cannot shrink.
std::vector<unsigned char> Block(bool repeating) {
  std::vector<unsigned char> b(kBlock);
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < b.size(); i++) {
    if (repeating) {
      b[i] = static_cast<unsigned char>("repeating data "[i % 15]);
    } else {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b[i] = static_cast<unsigned char>(x);
    }
  }
  return b;
}

// The installation folder of the library's sessions: catalogue, system and user options.
bool Install(const Server& s, const std::string& dir, bool compress) {
  return apibench::InstallFolder(dir, s.port,
                                 std::string("   COMPRESSION ") + (compress ? "YES" : "NO") + "\n   TCPWINDOWSIZE 0\n");
}

// One object of kTotal bytes through the library: the seconds from the transaction's
// start to its committed end; 0 on a failure (why says which call).
double ApiSeconds(const Server& s, bool compress, std::string* why) {
  const std::string dir = s.dir + "/inst";
  if (!Install(s, dir, compress)) {
    *why = "installation folder";
    return 0;
  }
  kvtEnvSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = kvtEnvSetUpVersion;
  if (const int16_t src = kvtSetUp(bTrue, &env); src != 0) {
    // The error log's last line says what the set-up refused.
    std::ifstream log(dir + "/zorierror.log");
    std::string line, last;
    while (std::getline(log, line))
      if (!line.empty()) last = line;
    *why = "kvtSetUp " + std::to_string(src) + (last.empty() ? "" : ": " + last);
    return 0;
  }
  double seconds = 0;
  apibench::InitRecords init(const_cast<char*>("benchpw"));
  kvtUint32_t h = 0;
  int16_t rc = init.Start(&h);
  if (rc != 0) *why = "kvtInitEx " + std::to_string(rc);
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = const_cast<char*>("/bench");
  reg.fsType = const_cast<char*>("BENCH");
  if (rc == 0 && (rc = kvtRegisterFS(h, &reg)) != 0) *why = "kvtRegisterFS " + std::to_string(rc);
  std::vector<unsigned char> block = Block(compress);
  kvtObjName name = apibench::FileName("/bench", "/dir", "/big");
  kvtBindMCResult bind = apibench::BindRecord();
  kvtObjAttr attr = apibench::ObjectAttr(kTotal);
  attr.compressOw = compress ? 1 : 2;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  const auto t0 = std::chrono::steady_clock::now();
  if (rc == 0 && (rc = kvtBeginTxn(h)) != 0) *why = "kvtBeginTxn " + std::to_string(rc);
  if (rc == 0 && (rc = kvtBindMC(h, &name, stBackup, &bind)) != 0) *why = "kvtBindMC " + std::to_string(rc);
  if (rc == 0 && (rc = kvtSendObj(h, stBackup, nullptr, &name, &attr, nullptr)) != 0)
    *why = "kvtSendObj " + std::to_string(rc);
  for (size_t sent = 0; rc == 0 && sent < kTotal; sent += kBlock) {
    blk.bufferPtr = reinterpret_cast<char*>(block.data());
    blk.bufferLen = static_cast<uint32_t>(kBlock);
    blk.numBytes = 0;
    if ((rc = kvtSendData(h, &blk)) != 0) *why = "kvtSendData " + std::to_string(rc);
  }
  if (rc == 0 && (rc = kvtEndSendObj(h)) != 0) *why = "kvtEndSendObj " + std::to_string(rc);
  uint16_t reason = 0;
  if (rc == 0 && (rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason)) != 0) *why = "kvtEndTxn " + std::to_string(rc);
  const auto t1 = std::chrono::steady_clock::now();
  if (rc == 0) seconds = std::chrono::duration<double>(t1 - t0).count();
  if (h) kvtTerminate(h);
  kvtCleanUp(bTrue);
  return seconds;
}

// The same bytes as ExtData verbs of the same size in one transaction.
double RawSeconds(const Server& s) {
  int fd = SignedOn(s, true);
  if (fd < 0) return 0;
  Bytes v, begin = Short(0x12, 4), commit = Short(0x13, 6);
  commit[4] = 1;
  Bytes ins = BackInsAt("/dir", "/big", 0x40000000);
  Bytes ext = ExtData(kPayload);
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = SendAll(fd, begin) && SendAll(fd, ins);
  for (size_t sent = 0; ok && sent < kTotal; sent += kPayload) {
    const size_t n = std::min(kPayload, kTotal - sent);
    Put32(&ext[8], static_cast<unsigned>(12 + n));
    ok = SendAll(fd, ext.data(), 12 + n);
  }
  ok = ok && SendAll(fd, commit) && RecvVerb(fd, &v) && v.size() == 6 && v[4] == 1;
  const auto t1 = std::chrono::steady_clock::now();
  close(fd);
  return ok ? std::chrono::duration<double>(t1 - t0).count() : 0;
}

void Report(benchmark::State& state, double seconds) {
  state.SetIterationTime(seconds);
  state.counters["MiBps"] = static_cast<double>(kTotal >> 20) / seconds;
  state.SetBytesProcessed(static_cast<int64_t>(kTotal) * state.iterations());
}

void BM_RawExtData1GiB(benchmark::State& state) {
  for (auto _ : state) {
    Server s;
    if (!s.Start(kSettings)) return state.SkipWithError("the stand-in server did not start");
    const double t = RawSeconds(s);
    if (t <= 0) return state.SkipWithError("the raw transaction was not committed");
    Report(state, t);
  }
}

void BM_ApiSendData1GiB(benchmark::State& state) {
  const bool compress = state.range(0) != 0;
  for (auto _ : state) {
    Server s;
    if (!s.Start(kSettings)) return state.SkipWithError("the stand-in server did not start");
    std::string why;
    const double t = ApiSeconds(s, compress, &why);
    if (t <= 0) return state.SkipWithError(("the API transaction failed: " + why).c_str());
    Report(state, t);
  }
}

// The compressor alone over the bytes of the compressed run.
void BM_CompressOnly1GiB(benchmark::State& state) {
  const std::vector<unsigned char> block = Block(true);
  std::vector<unsigned char> out(kBlock + 64);
  for (auto _ : state) {
    cmCompress_t* c = cmNewCompression();
    if (!c || c->cmInitCompress(c, CM_LZW_MAX_CMP_BITS) != 0) return state.SkipWithError("no compressor");
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    // After a full output the same input goes in again; the compressor knows how much of
    // it it took.  No input at the end finishes the stream.
    for (size_t done = 0; ok && done <= kTotal; done += kBlock) {
      const bool last = done == kTotal;
      for (int guard = 0; ok && guard < 100000; guard++) {
        uint32_t act = 0;
        int32_t status = 0;
        const int rc = c->cmCompressData(c, last ? nullptr : block.data(), last ? 0 : static_cast<uint32_t>(kBlock),
                                         out.data(), static_cast<uint32_t>(out.size()), &act, &status);
        if (rc != 0 && rc != 121) ok = false;
        if (rc == 121 || status == CM_FINISHED || status == CM_NEED_INPUT) break;
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    cmDeleteCompression(c);
    if (!ok) return state.SkipWithError("the compressor failed");
    Report(state, std::chrono::duration<double>(t1 - t0).count());
  }
}

}  // namespace

BENCHMARK(BM_RawExtData1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiSendData1GiB)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressOnly1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
