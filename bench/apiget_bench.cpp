// The API library's restore of one object of 1 GiB with kvtGetData into 1 MiB buffers,
// against the raw-verb driver's ObjRtrv of the same object from the same stand-in (the
// plain socket reads of the same stream): the target is at least 0.9 of the driver's bytes
// per second (from the medians).  Beside it the same restore through library-owned buffers
// with kvtGetBufferData.  Each repetition stores the object through the library into a
// fresh stand-in (not timed) and then times the three restores of it.
// The library's sessions leave the socket buffers to the system (TCPWINDOWSIZE 0), as the
// driver's plain socket does; a fixed window from the option would cap the library alone.
#include <benchmark/benchmark.h>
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

namespace {

using namespace standin_bench;

constexpr size_t kTotal = size_t(1) << 30;
constexpr size_t kBlock = size_t(1) << 20;
const char* const kSettings = "profile v2\nauth = none\nnode BENCH\nsize_slack_percent 2000\n";

enum class Way { Api, Raw, Buffers };

bool Install(const Server& s, const std::string& dir) {
  return apibench::InstallFolder(dir, s.port, "   COMPRESSION NO\n   TCPWINDOWSIZE 0\n");
}

int16_t Open(kvtUint32_t* h, bool buffers) {
  apibench::InitRecords init(const_cast<char*>("benchpw"));
  init.in.useKvtBuffers = buffers ? bTrue : bFalse;
  init.in.numKvtBuffers = buffers ? 4 : 0;
  return init.Start(h);
}

kvtObjName Name() { return apibench::FileName("/bench", "/dir", "/big"); }

// The object of kTotal bytes stored through the library: its id, or {0, 0}.
dsStruct64_t Store() {
  dsStruct64_t id{0, 0};
  kvtUint32_t h = 0;
  if (Open(&h, false) != 0) return id;
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = const_cast<char*>("/bench");
  reg.fsType = const_cast<char*>("BENCH");
  int16_t rc = kvtRegisterFS(h, &reg);
  std::vector<unsigned char> block(kBlock);
  uint32_t x = 2463534242u;
  for (unsigned char& b : block) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x);
  }
  kvtObjName name = Name();
  kvtBindMCResult bind = apibench::BindRecord();
  kvtObjAttr attr = apibench::ObjectAttr(kTotal);
  attr.compressOw = 2;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  if (rc == 0) rc = kvtBeginTxn(h);
  if (rc == 0) rc = kvtBindMC(h, &name, stBackup, &bind);
  if (rc == 0) rc = kvtSendObj(h, stBackup, nullptr, &name, &attr, nullptr);
  for (size_t sent = 0; rc == 0 && sent < kTotal; sent += kBlock) {
    blk.bufferPtr = reinterpret_cast<char*>(block.data());
    blk.bufferLen = static_cast<uint32_t>(kBlock);
    rc = kvtSendData(h, &blk);
  }
  if (rc == 0) rc = kvtEndSendObj(h);
  uint16_t reason = 0;
  if (rc == 0) rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason);
  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 3;
  q.objName = &name;
  q.objState = ZOR_ACTIVE;
  std::vector<char> rec(sizeof(kvtQryRespBackupData));
  auto* r = reinterpret_cast<kvtQryRespBackupData*>(rec.data());
  r->stVersion = kvtQryRespBackupDataVersion;
  DataBlk qb;
  memset(&qb, 0, sizeof qb);
  qb.stVersion = DataBlkVersion;
  qb.bufferPtr = rec.data();
  qb.bufferLen = static_cast<uint32_t>(rec.size());
  if (rc == 0 && kvtBeginQuery(h, qtKvtBackup, &q) == 0) {
    if (kvtGetNextQObj(h, &qb) == ZOR_RC_MORE_DATA) id = r->objId;
    kvtEndQuery(h);
  }
  kvtTerminate(h);
  return id;
}

// The restore through the library: seconds, 0 on a failure.
double ApiSeconds(dsStruct64_t id, bool buffers) {
  kvtUint32_t h = 0;
  if (Open(&h, buffers) != 0) return 0;
  std::vector<char> buf(kBlock);
  zorGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = 1;
  list.numObjId = 1;
  list.objId = &id;
  size_t got = 0;
  const auto t0 = std::chrono::steady_clock::now();
  int16_t rc = kvtBeginGetData(h, bTrue, gtBackup, &list);
  if (buffers) {
    if (rc == 0) rc = kvtGetObj(h, &id, nullptr);
    while (rc == ZOR_RC_MORE_DATA) {
      kvtGetBufferDataIn_t in{kvtGetBufferDataInVersion, h};
      kvtGetBufferDataOut_t out;
      memset(&out, 0, sizeof out);
      out.stVersion = kvtGetBufferDataOutVersion;
      rc = kvtGetBufferData(&in, &out);
      if (rc != ZOR_RC_MORE_DATA) break;
      got += out.numBytes;
      kvtReleaseBufferIn_t rin;
      memset(&rin, 0, sizeof rin);
      rin.stVersion = kvtReleaseBufferInVersion;
      rin.kvtHandle = h;
      rin.kvtBufferHandle = out.bufferIndex;
      rin.dataPtr = out.dataPtr;
      kvtReleaseBufferOut_t rout{1};
      if (kvtReleaseBuffer(&rin, &rout) != 0) rc = -1;
    }
  } else {
    DataBlk d;
    memset(&d, 0, sizeof d);
    d.stVersion = DataBlkVersion;
    d.bufferPtr = buf.data();
    d.bufferLen = static_cast<uint32_t>(buf.size());
    if (rc == 0) rc = kvtGetObj(h, &id, &d);
    while (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) {
      got += d.numBytes;
      if (rc == ZOR_RC_FINISHED) break;
      rc = kvtGetData(h, &d);
    }
  }
  kvtEndGetObj(h);
  kvtEndGetData(h);
  const auto t1 = std::chrono::steady_clock::now();
  kvtTerminate(h);
  return rc == ZOR_RC_FINISHED && got == kTotal ? std::chrono::duration<double>(t1 - t0).count() : 0;
}

// The same object's stream read by the raw-verb driver: BeginTxn, ObjRtrv, the verbs up to
// the server's EndTxn.
double RawSeconds(const Server& s, dsStruct64_t id) {
  int fd = SignedOn(s, false);
  if (fd < 0) return 0;
  Bytes begin = Short(0x12, 4), rtrv = Short(0x48, 10), v;
  rtrv.resize(18);
  Put16(rtrv.data(), 18);
  rtrv[4] = 11;  // backup
  rtrv[5] = 1;
  Put16(&rtrv[6], 0);
  Put16(&rtrv[8], 8);
  Put32(&rtrv[10], id.hi);
  Put32(&rtrv[14], id.lo);
  size_t data = 0;
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = SendAll(fd, begin) && SendAll(fd, rtrv);
  while (ok && RecvVerb(fd, &v)) {
    const unsigned code = v[2] == 8 ? (unsigned(v[4]) << 24 | unsigned(v[5]) << 16 | unsigned(v[6]) << 8 | v[7]) : v[2];
    if (code == 0x13) break;
    if (code == 0x100) data += v.size() - 12;
    else if (code == 0x07) data += v.size() - 4;
  }
  const auto t1 = std::chrono::steady_clock::now();
  close(fd);
  return ok && data >= kTotal ? std::chrono::duration<double>(t1 - t0).count() : 0;
}

void Report(benchmark::State& state, double seconds) {
  state.SetIterationTime(seconds);
  state.counters["MiBps"] = static_cast<double>(kTotal >> 20) / seconds;
  state.SetBytesProcessed(static_cast<int64_t>(kTotal) * state.iterations());
}

void Run(benchmark::State& state, Way way) {
  for (auto _ : state) {
    Server s;
    if (!s.Start(kSettings)) return state.SkipWithError("the stand-in server did not start");
    const std::string dir = s.dir + "/inst";
    if (!Install(s, dir)) return state.SkipWithError("installation folder");
    kvtEnvSetUp env;
    memset(&env, 0, sizeof env);
    env.stVersion = kvtEnvSetUpVersion;
    if (kvtSetUp(bTrue, &env) != 0) return state.SkipWithError("kvtSetUp");
    const dsStruct64_t id = Store();
    double t = 0;
    if (id.hi || id.lo) t = way == Way::Raw ? RawSeconds(s, id) : ApiSeconds(id, way == Way::Buffers);
    kvtCleanUp(bTrue);
    if (t <= 0) return state.SkipWithError("the restore failed");
    Report(state, t);
  }
}

void BM_RawObjRtrv1GiB(benchmark::State& state) { Run(state, Way::Raw); }
void BM_ApiGetData1GiB(benchmark::State& state) { Run(state, Way::Api); }
void BM_ApiGetBufferData1GiB(benchmark::State& state) { Run(state, Way::Buffers); }

}  // namespace

BENCHMARK(BM_RawObjRtrv1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiGetData1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiGetBufferData1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
