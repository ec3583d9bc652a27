// 256 MiB of one object sent through kvtSendData in 1 MiB blocks into an in-process sink
// session on a handle, against the library's own encryption or deduplication alone over
// the same bytes, in the same run:
//  - enciphered (AES-256, with and without compression) against the encryption object's
//    encData over the same 1 MiB blocks: the target is at least 0.85 of its bytes per second;
//    the compressed send also beside the compressor and encData alone over the same bytes;
//  - deduplicated (half random, half one block repeated, every chunk in the handle's
//    cache) against the engine's DedupFileSend of the same bytes (as a file) from the same
//    cache into the same sink: the target is at least 0.9 (both are bounded by the
//    stream's MD5).
// The handle signs on to the stand-in server and sends the object's insert verb there; its
// data verbs then go into the sink, which takes every verb and answers nothing.  The
// deduplication cache is filled by one real backup of the object before the timed runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/opt/cllogin.h"  // first: <limits.h> has a macro of one of its names

#include "api/common/apianchor.h"
#include "api/zorapi.h"
#include "bench/apibench_session.h"
#include "bench/standin_bench.h"
#include "bench/zorbench.h"
#include "common/enc/crypto.h"
#include "shared/compress/cmlzw.h"
#include "common/com/wire/sharedvals.h"
#include "common/com/wire/verbcodes.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/txnsend.h"
#include "common/com/sessattr.h"
#include "common/cu/cutxn.h"
#include "common/dedup/dedup.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/pol/polset.h"
#include "tests/common/sink_sess.h"

namespace {

using namespace standin_bench;

constexpr size_t kTotal = size_t(256) << 20;
constexpr size_t kBlock = size_t(1) << 20;
const char* const kKey = "bench-key-password";

// The object's bytes: half random, half one 1 MiB block repeated (chunks that repeat).
struct Data {
  std::vector<unsigned char> bytes;
  Data() : bytes(kTotal) {
    std::mt19937_64 rng(7);
    for (size_t i = 0; i < kTotal / 2; i += 8) {
      const uint64_t v = rng();
      memcpy(&bytes[i], &v, 8);
    }
    for (size_t i = kTotal / 2; i < kTotal; i += kBlock) memcpy(&bytes[i], &bytes[0], kBlock);
  }
};

struct Setup {
  Server server;
  std::string dir;
  Data data;
  std::string file;  // the same bytes as a file, for the engine's send
};
const char* const kPool = "BENCHPOOL";
Setup* gSetup = nullptr;

bool Install(const std::string& dir, int port) {
  std::error_code ec;
  std::filesystem::create_directories(dir + "/cache", ec);
  return apibench::InstallFolder(
      dir, port,
      "   TCPWINDOWSIZE 0\n   ENCRYPTIONTYPE AES256\n   INCLUDE.ENCRYPT /enc/.../*\n   ENABLEDEDUPCACHE YES\n"
      "   DEDUPCACHEPATH " + dir + "/cache\n",
      getenv("APISINK_TRACE") ? std::string("TRACEFILE ") + getenv("APISINK_TRACE") + "\nTRACEFLAGS API\n"
                              : std::string());
}

int16_t Open(kvtUint32_t* h, const char* options) {
  apibench::InitRecords init(const_cast<char*>("benchpw"));
  init.in.options = const_cast<char*>(options);
  init.in.encryptKeyEnabled = bTrue;
  init.in.encryptionPassword = const_cast<char*>(kKey);
  int16_t rc = init.Start(h);
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsType = const_cast<char*>("BENCH");
  for (const char* fs : {"/enc", "/dedup"}) {
    reg.fsName = const_cast<char*>(fs);
    if (rc == 0) {
      const int16_t r = kvtRegisterFS(*h, &reg);
      if (r != 0 && r != 2062) rc = r;
    }
  }
  return rc;
}

kvtObjName Name(const char* fs) { return apibench::FileName(fs, "/dir", "/object"); }

// The sink answers the transaction's Confirm verbs with yes.
class ConfirmingSink : public sinktest::SinkSess {
 public:
  using SinkSess::SinkSess;
  int sessRecvVerb(unsigned char** verb) override {
    unsigned char* v = *verb ? *verb : answer_;
    v[0] = 0;
    v[1] = CU_CONFIRMRESP_LEN;
    v[2] = VB_ConfirmResp;
    v[3] = VB_MAGIC;
    v[4] = CONFIRM_YES;
    *verb = v;
    return 0;
  }

 private:
  unsigned char answer_[8] = {};
};

// Begins the object on the server's session: 0 or the failing code.
int16_t Begin(kvtUint32_t h, const char* fs) {
  kvtObjName name = Name(fs);
  kvtBindMCResult bind = apibench::BindRecord();
  kvtObjAttr attr = apibench::ObjectAttr(kTotal);
  int16_t rc = kvtBeginTxn(h);
  if (rc == 0) rc = kvtBindMC(h, &name, stBackup, &bind);
  if (rc == 0) rc = kvtSendObj(h, stBackup, nullptr, &name, &attr, nullptr);
  return rc;
}

int16_t SendAll(kvtUint32_t h) {
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  int16_t rc = 0;
  for (size_t at = 0; rc == 0 && at < kTotal; at += kBlock) {
    blk.bufferPtr = reinterpret_cast<char*>(gSetup->data.bytes.data() + at);
    blk.bufferLen = static_cast<uint32_t>(kBlock);
    blk.numBytes = 0;
    rc = kvtSendData(h, &blk);
  }
  return rc;
}

// One timed send into the sink on a fresh handle: seconds, 0 on a failure (why says which).
double SinkSeconds(const char* fs, const char* options, std::string* why,
                   std::map<unsigned, uint64_t>* verbs = nullptr) {
  kvtUint32_t h = 0;
  int16_t rc = Open(&h, options);
  if (rc != 0) {
    *why = "kvtInitEx " + std::to_string(rc);
    return 0;
  }
  rc = Begin(h, fs);
  if (rc != 0) {
    *why = "the object's start " + std::to_string(rc);
    kvtTerminate(h);
    return 0;
  }
  S_DSANCHOR* a = nullptr;
  anFindAnchor(h, &a);
  Sess_o* real = a->dsData->sessP;
  ConfirmingSink sink(true, a->dsData->optP);
  a->dsData->sessP = &sink;
  const auto t0 = std::chrono::steady_clock::now();
  rc = SendAll(h);
  if (rc == 0) rc = kvtEndSendObj(h);
  const auto t1 = std::chrono::steady_clock::now();
  a->dsData->sessP = real;
  if (verbs) *verbs = sink.verbs;
  if (rc != 0) *why = "the send into the sink " + std::to_string(rc);
  // The server saw an object without data: the transaction is given up.
  uint16_t reason = 0;
  kvtEndTxn(h, ZOR_VOTE_ABORT, &reason);
  kvtTerminate(h);
  return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : 0;
}

void Report(benchmark::State& state, double seconds) {
  state.SetIterationTime(seconds);
  state.counters["MiBps"] = static_cast<double>(kTotal >> 20) / seconds;
}

void Enciphered(benchmark::State& state, const char* options) {
  for (auto _ : state) {
    std::string why;
    const double t = SinkSeconds("/enc", options, &why);
    if (t <= 0) return state.SkipWithError(why.c_str());
    Report(state, t);
  }
}
void BM_ApiEncipheredIntoSink(benchmark::State& state) { Enciphered(state, "-COMPRESSION=NO"); }
void BM_ApiEncipheredCompressedIntoSink(benchmark::State& state) { Enciphered(state, "-COMPRESSION=YES"); }

// The encryption object alone over the same 1 MiB blocks.
void BM_EncDataAlone(benchmark::State& state) {
  int rc = 0;
  Crypto* c = new_Crypto(CRYPTO_AES256, &rc);
  if (!c) return state.SkipWithError("no AES-256 object");
  std::vector<unsigned char> out(kBlock + 64);
  char pw[] = "bench-key-password";
  for (auto _ : state) {
    c->encDataInit(1, pw);
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < kTotal; at += kBlock) {
      unsigned n = 0;
      if (c->encData(0, gSetup->data.bytes.data() + at, static_cast<unsigned>(kBlock), out.data(), &n) != 0)
        return state.SkipWithError("encData failed");
    }
    benchmark::DoNotOptimize(out.data());
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  delete_Crypto(c);
}

// The compressor and then the encryption object alone over the same bytes: 1 MiB of
// input at a time, each full 1 MiB output area enciphered.
void BM_CompressThenEncDataAlone(benchmark::State& state) {
  int rc = 0;
  Crypto* c = new_Crypto(CRYPTO_AES256, &rc);
  if (!c) return state.SkipWithError("no AES-256 object");
  std::vector<unsigned char> area(kBlock), out(kBlock + 64);
  char pw[] = "bench-key-password";
  for (auto _ : state) {
    c->encDataInit(1, pw);
    cmCompress_t* z = cmNewCompression();
    if (!z || z->cmInitCompress(z, 12) != 0) return state.SkipWithError("no compressor");
    const auto t0 = std::chrono::steady_clock::now();
    size_t at = 0;
    bool ok = true;
    for (bool done = false; ok && !done;) {
      const unsigned char* in = at < kTotal ? gSetup->data.bytes.data() + at : nullptr;
      const uint32_t inLen = at < kTotal ? static_cast<uint32_t>(kBlock) : 0;
      uint32_t act = 0;
      int32_t status = 0;
      const int zrc = z->cmCompressData(z, in, inLen, area.data(), static_cast<uint32_t>(area.size()), &act, &status);
      if (zrc != 0 && zrc != 121) ok = false;
      done = zrc == 121 || status == CM_FINISHED;
      if (status == CM_NEED_INPUT) at += kBlock;
      if (status == CM_OUTPUT_FULL || done) {
        unsigned n = 0;
        if (act && c->encData(0, area.data(), act, out.data(), &n) != 0) ok = false;
      }
    }
    benchmark::DoNotOptimize(out.data());
    cmDeleteCompression(z);
    if (!ok) return state.SkipWithError("the compressor or encData failed");
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  delete_Crypto(c);
}

void BM_ApiDeduplicatedIntoSink(benchmark::State& state) {
  for (auto _ : state) {
    std::string why;
    std::map<unsigned, uint64_t> verbs;
    const double t = SinkSeconds("/dedup", "-DEDUPLICATION=YES -COMPRESSION=NO", &why, &verbs);
    if (t <= 0) return state.SkipWithError(why.c_str());
    // Every chunk is a reference: no chunk data went into the sink.
    if (verbs[VB_DistDedupChunk] == 0 || verbs[VB_EndDataStream] != 1)
      return state.SkipWithError("the object was not sent as cached chunk references");
    state.counters["chunks"] = static_cast<double>(verbs[VB_DistDedupChunk]);
    Report(state, t);
  }
}

// The engine's send of the same bytes from a file: DedupFileSend through the file layer,
// its chunker on a handle's signed-on session, the cache the handle filled.
void BM_DedupFileSendAllCached(benchmark::State& state) {
  Setup& s = *gSetup;
  kvtUint32_t h = 0;
  if (Open(&h, "-DEDUPLICATION=YES -COMPRESSION=NO") != 0) return state.SkipWithError("kvtInitEx");
  S_DSANCHOR* a = nullptr;
  anFindAnchor(h, &a);
  auto* parent = dynamic_cast<SessionObject*>(a->dsData->sessP);
  DedupMT dedup;
  if (!parent || dedup.init(parent) != 0) {
    kvtTerminate(h);
    return state.SkipWithError("no chunker on the handle's session");
  }
  S_bcg cg{};
  S_mclass mc{};
  cg.destination = const_cast<char*>(kPool);
  mc.backupCG = &cg;
  ConfirmingSink sink(true, a->dsData->optP);
  fileSpec_t* f = fmNewFileSpec("/", s.dir.c_str(), "/data.bin");
  Attrib attr{};
  if (!f || fioGetAttrib(f, &attr, 0) != 0) {
    fmDeleteFileSpec(f);
    kvtTerminate(h);
    return state.SkipWithError("the file cannot be read");
  }
  const uint32_t bufSize = 32 * 1024u;
  for (auto _ : state) {
    sink.verbs.clear();
    TxnBlock item{};
    item.type = 1;
    item.objAttrib = attr;
    item.objAttrib.mgmtClass = &mc;
    fioStream_t* fh = nullptr;
    Attrib open = attr;
    const auto t0 = std::chrono::steady_clock::now();
    if (fioOpen(f, &open, 1, nullptr, &fh) != 0) {
      state.SkipWithError("the file cannot be opened");
      break;
    }
    uint64_t sent = 0, read = 0;
    const int rc = DedupFileSend(&sink, fh, kTotal, nullptr, nullptr, &sent, 0, bufSize, nullptr, &item, nullptr, 0,
                                 &dedup, 0, 0, &read);
    fioClose(fh);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    dedup.clearTxnChunkList();
    if (rc != 0 || sink.verbs[VB_DistDedupChunk] == 0 || sink.verbs[VB_EndDataStream] != 1) {
      state.SkipWithError("the engine's send failed");
      break;
    }
    state.counters["chunks"] = static_cast<double>(sink.verbs[VB_DistDedupChunk]);
    Report(state, t);
  }
  fmDeleteFileSpec(f);
  kvtTerminate(h);
}

}  // namespace

int zorBenchSetUp() {
  gSetup = new Setup();
  Setup& s = *gSetup;
  if (!s.server.Start("profile v2\nadd_funcbits 33 46\nauth = none\nnode BENCH\nsize_slack_percent 2000\n"
                      "dedup on\nclass STANDARD 1 dest=BENCHPOOL\ndefault_class STANDARD\n"))
    return 2;
  s.dir = s.server.dir + "/inst";
  if (!Install(s.dir, s.server.port)) return 3;
  s.file = s.dir + "/data.bin";
  {
    std::ofstream out(s.file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.data.bytes.data()), static_cast<std::streamsize>(kTotal));
    if (!out) return 6;
  }
  kvtEnvSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = kvtEnvSetUpVersion;
  if (kvtSetUp(bTrue, &env) != 0) return 4;
  // One real backup of the deduplicated object fills the handle's cache with its chunks.
  kvtUint32_t h = 0;
  int16_t rc = Open(&h, "-DEDUPLICATION=YES -COMPRESSION=NO");
  if (rc == 0) rc = Begin(h, "/dedup");
  if (rc == 0) rc = SendAll(h);
  if (rc == 0) rc = kvtEndSendObj(h);
  uint16_t reason = 0;
  if (rc == 0) rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason);
  if (h) kvtTerminate(h);
  if (rc != 0 || reason != 0) {
    fprintf(stderr, "apisink_bench: the first backup failed with %d (reason %u)\n", rc, reason);
    return 5;
  }
  return 0;
}

void zorBenchTearDown() {
  if (!gSetup) return;
  kvtCleanUp(bTrue);
  delete gSetup;
  gSetup = nullptr;
}

BENCHMARK(BM_EncDataAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiEncipheredIntoSink)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiEncipheredCompressedIntoSink)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressThenEncDataAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DedupFileSendAllCached)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiDeduplicatedIntoSink)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
