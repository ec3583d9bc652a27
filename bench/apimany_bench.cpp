// 20,000 objects of 4 KiB (seeded) backed up through the API library in transactions of
// the server's limit, against zorc SELECTIVE of the same 20,000 files, each run into a
// fresh stand-in whose data folder lies on the file system of TMPDIR: the target is at
// most 0.7 of zorc's time (ratio_to_zorc from the medians), as the library neither walks
// nor reads files.  Then the restore of the same 20,000 objects: through the API (the
// backup query for their ids, then 4,080 ids a request, each object checked) against
// zorc RESTORE of the files zorc backed up, into an empty folder; at most 0.7 of zorc's
// time.  Each restore's backup is made in the same repetition and not timed.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/zorapi.h"
#include "bench/apibench_session.h"
#include "bench/backup_run.h"
#include "bench/zorbench.h"

namespace {

constexpr size_t kObjects = 20000;
constexpr size_t kSize = 4096;
constexpr size_t kPerDir = 500;

// The bytes of object i: the same for the file zorc reads and the block the API sends.
void ObjectBytes(size_t i, std::vector<unsigned char>* out) {
  std::mt19937_64 rng(0x5eed0000u + i);
  out->resize(kSize);
  for (size_t j = 0; j < kSize; j += 8) {
    const uint64_t v = rng();
    memcpy(out->data() + j, &v, 8);
  }
}
std::string DirOf(size_t i) { return "/d" + std::to_string(i / kPerDir); }
std::string NameOf(size_t i) { return "/f" + std::to_string(i); }

// The work folder: the tree of the objects and an install folder with zorc.
struct ManyWork {
  std::string root, tree, inst, password = "benchpw1";
  // Every object's bytes, made once: the application has its data at hand.
  std::vector<unsigned char> all;
  const unsigned char* Object(size_t i) const { return all.data() + i * kSize; }
  std::string Make() {
    const char* base = getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/api-many-bench-XXXXXX";
    if (!mkdtemp(t.data())) return "no work folder";
    root = t;
    tree = root + "/tree";
    inst = root + "/inst";
    if (mkdir(tree.c_str(), 0700) != 0 || mkdir(inst.c_str(), 0700) != 0 || mkdir((inst + "/EN_US").c_str(), 0700) != 0)
      return "no folders";
    std::vector<unsigned char> b;
    all.resize(kObjects * kSize);
    for (size_t i = 0; i < kObjects; i++) {
      const std::string d = tree + DirOf(i);
      if (i % kPerDir == 0 && mkdir(d.c_str(), 0700) != 0) return "cannot make " + d;
      ObjectBytes(i, &b);
      memcpy(all.data() + i * kSize, b.data(), kSize);
      FILE* f = fopen((d + NameOf(i)).c_str(), "wb");
      if (!f || fwrite(b.data(), 1, b.size(), f) != b.size() || fclose(f) != 0) return "cannot write the tree";
    }
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    if (backuprun::Exec({"/bin/cp", ZORC_BIN, inst + "/zorc"}, env, root, root + "/cp.out", 0).exitCode != 0 ||
        backuprun::Exec({"/bin/cp", std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", inst + "/EN_US/"}, env, root,
                          root + "/cp.out", 0)
                .exitCode != 0)
      return "cannot copy zorc and its catalogue";
    return backuprun::WritePrivate(inst + "/zor.opt", "SERVERNAME STANDIN\n") ? "" : "no zor.opt";
  }
  bool Options(int port) {
    return backuprun::WritePrivate(inst + "/zor.sys", "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n"
                                                        "   TCPSERVERADDRESS 127.0.0.1\n   TCPPORT " +
                                                            std::to_string(port) +
                                                            "\n   NODENAME BENCH\n   PASSWORDACCESS PROMPT\n"
                                                            "   PASSWORD " + password + "\n   ERRORLOGNAME " + inst +
                                                            "/zorerror.log\n");
  }
  ~ManyWork() {
    if (!root.empty())
      backuprun::Exec({"/bin/rm", "-rf", root}, {"PATH=/usr/bin:/bin"}, "/", "/dev/null", 0);
  }
};

ManyWork* gWork = nullptr;

// A signed-on handle of the bench node, the process set up: 0 or the failing code.
int16_t OpenHandle(kvtUint32_t* h) {
  apibench::UseFolder(gWork->inst);
  kvtEnvSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = kvtEnvSetUpVersion;
  if (kvtSetUp(bTrue, &env) != 0) return -1;
  apibench::InitRecords init(gWork->password.data());
  return init.Start(h);
}

double ApiSeconds(int port, std::string* why) {
  if (!gWork->Options(port)) return 0;
  kvtUint32_t h = 0;
  const auto t0 = std::chrono::steady_clock::now();
  int16_t rc = OpenHandle(&h);
  if (rc != 0) *why = "kvtInitEx " + std::to_string(rc);
  kvtSessInfo info;
  memset(&info, 0, sizeof info);
  info.stVersion = kvtSessInfoVersion;
  if (rc == 0) rc = kvtQuerySessInfo(h, &info);
  const size_t limit = info.txnGroupMax ? info.txnGroupMax : 256;
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = const_cast<char*>("/apimany");
  reg.fsType = const_cast<char*>("BENCH");
  if (rc == 0 && (rc = kvtRegisterFS(h, &reg)) != 0) *why = "kvtRegisterFS " + std::to_string(rc);
  uint16_t reason = 0;
  for (size_t i = 0; rc == 0 && i < kObjects; i++) {
    if (i % limit == 0) {
      if (i && (rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason)) != 0) break;
      if ((rc = kvtBeginTxn(h)) != 0) break;
    }
    kvtObjName name = apibench::FileName("/apimany", DirOf(i).c_str(), NameOf(i).c_str());
    kvtBindMCResult bind = apibench::BindRecord();
    if ((rc = kvtBindMC(h, &name, stBackup, &bind)) != 0) break;
    kvtObjAttr attr = apibench::ObjectAttr(kSize);
    attr.compressOw = 2;
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(gWork->Object(i)));
    blk.bufferLen = static_cast<uint32_t>(kSize);
    if ((rc = kvtSendObj(h, stBackup, nullptr, &name, &attr, &blk)) != 0) break;
    if ((rc = kvtEndSendObj(h)) != 0) break;
  }
  if (rc == 0) rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason);
  if (rc != 0 && why->empty()) *why = "a transaction call " + std::to_string(rc);
  const auto t1 = std::chrono::steady_clock::now();
  if (h) kvtTerminate(h);
  kvtCleanUp(bTrue);
  return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : 0;
}

double ZorcSeconds(int port, std::string* why) {
  if (!gWork->Options(port)) return 0;
  const std::vector<std::string> env = {"PATH=" + gWork->inst + ":/usr/bin:/bin", "LANG=C", "LC_ALL=C",
                                        "HOME=" + gWork->inst, "ZOR_DIR=" + gWork->inst,
                                        "ZOR_CONFIG=" + gWork->inst + "/zor.opt"};
  const auto t0 = std::chrono::steady_clock::now();
  benchtree::ChildRun r = backuprun::Exec(
      {gWork->inst + "/zorc", "selective", gWork->tree + "/*", "-subdir=yes", "-quiet"}, env, gWork->inst,
      gWork->root + "/zorc.out", 3600);
  const auto t1 = std::chrono::steady_clock::now();
  if (r.exitCode != 0) {
    *why = "zorc ended with " + std::to_string(r.exitCode) + ": " + backuprun::Tail(backuprun::ReadFile(gWork->root + "/zorc.out"));
    return 0;
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

// The API's restore of the objects ApiSeconds stored: the backup query of the filespace
// for their ids, then requests of 4,080 ids, every object's bytes compared.
double ApiRestoreSeconds(int port, std::string* why) {
  if (ApiSeconds(port, why) <= 0) return 0;
  kvtUint32_t h = 0;
  int16_t rc = OpenHandle(&h);
  if (rc != 0) {
    *why = "kvtInitEx " + std::to_string(rc);
    kvtCleanUp(bTrue);
    return 0;
  }
  const auto t0 = std::chrono::steady_clock::now();
  kvtObjName name = apibench::FileName("/apimany", "/*", "/*");
  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryBackupDataVersion;
  q.objName = &name;
  q.objState = ZOR_ACTIVE;
  std::vector<dsStruct64_t> ids;
  std::vector<size_t> index;  // the object number of each id
  rc = kvtBeginQuery(h, qtKvtBackup, &q);
  std::vector<char> rec(sizeof(kvtQryRespBackupData));
  auto* r = reinterpret_cast<kvtQryRespBackupData*>(rec.data());
  while (rc == 0) {
    memset(rec.data(), 0, rec.size());
    r->stVersion = kvtQryRespBackupDataVersion;
    DataBlk qb;
    memset(&qb, 0, sizeof qb);
    qb.stVersion = DataBlkVersion;
    qb.bufferPtr = rec.data();
    qb.bufferLen = static_cast<uint32_t>(rec.size());
    const int16_t n = kvtGetNextQObj(h, &qb);
    if (n != ZOR_RC_MORE_DATA) {
      if (n != ZOR_RC_FINISHED) rc = n;
      break;
    }
    ids.push_back(r->objId);
    index.push_back(static_cast<size_t>(strtoul(r->objName.ll + 2, nullptr, 10)));
  }
  kvtEndQuery(h);
  if (rc == 0 && ids.size() != kObjects) *why = "the query gave " + std::to_string(ids.size()) + " objects";
  std::vector<unsigned char> got(kSize + 1);
  size_t restored = 0;
  for (size_t first = 0; rc == 0 && why->empty() && first < ids.size(); first += 4080) {
    const size_t n = std::min<size_t>(4080, ids.size() - first);
    zorGetList list;
    memset(&list, 0, sizeof list);
    list.stVersion = zorGetListVersion;
    list.numObjId = static_cast<uint32_t>(n);
    list.objId = &ids[first];
    if ((rc = kvtBeginGetData(h, bTrue, gtBackup, &list)) != 0) break;
    for (size_t i = first; rc == 0 && i < first + n; i++) {
      DataBlk d;
      memset(&d, 0, sizeof d);
      d.stVersion = DataBlkVersion;
      d.bufferPtr = reinterpret_cast<char*>(got.data());
      d.bufferLen = static_cast<uint32_t>(got.size());
      int16_t g = kvtGetObj(h, &ids[i], &d);
      if (g != ZOR_RC_FINISHED) {
        rc = g == 0 ? -1 : g;
        break;
      }
      if (index[i] >= kObjects || d.numBytes != kSize || memcmp(got.data(), gWork->Object(index[i]), kSize) != 0)
        *why = "an object came back wrong";
      if ((rc = kvtEndGetObj(h)) != 0) break;
      ++restored;
    }
    const int16_t e = kvtEndGetData(h);
    if (rc == 0) rc = e;
  }
  const auto t1 = std::chrono::steady_clock::now();
  kvtTerminate(h);
  kvtCleanUp(bTrue);
  if (rc != 0 && why->empty()) *why = "a restore call " + std::to_string(rc);
  return rc == 0 && why->empty() && restored == kObjects ? std::chrono::duration<double>(t1 - t0).count() : 0;
}

// zorc RESTORE of the tree zorc backed up, into an empty folder.
double ZorcRestoreSeconds(int port, std::string* why) {
  if (ZorcSeconds(port, why) <= 0) return 0;
  const std::string dest = gWork->root + "/restored";
  backuprun::Exec({"/bin/rm", "-rf", dest}, {"PATH=/usr/bin:/bin"}, "/", "/dev/null", 0);
  if (mkdir(dest.c_str(), 0700) != 0) {
    *why = "no restore folder";
    return 0;
  }
  const std::vector<std::string> env = {"PATH=" + gWork->inst + ":/usr/bin:/bin", "LANG=C", "LC_ALL=C",
                                        "HOME=" + gWork->inst, "ZOR_DIR=" + gWork->inst,
                                        "ZOR_CONFIG=" + gWork->inst + "/zor.opt"};
  const auto t0 = std::chrono::steady_clock::now();
  benchtree::ChildRun r = backuprun::Exec(
      {gWork->inst + "/zorc", "restore", gWork->tree + "/*", dest + "/", "-subdir=yes", "-quiet"}, env, gWork->inst,
      gWork->root + "/zorc.out", 3600);
  const auto t1 = std::chrono::steady_clock::now();
  size_t files = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dest, ec))
    if (e.is_regular_file()) ++files;
  backuprun::Exec({"/bin/rm", "-rf", dest}, {"PATH=/usr/bin:/bin"}, "/", "/dev/null", 0);
  if (r.exitCode != 0 || files != kObjects) {
    *why = "zorc restore ended with " + std::to_string(r.exitCode) + " and " + std::to_string(files) + " files: " +
           backuprun::Tail(backuprun::ReadFile(gWork->root + "/zorc.out"));
    return 0;
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

template <double (*Run)(int, std::string*)>
void Measure(benchmark::State& state) {
  for (auto _ : state) {
    backuprun::Server s;
    const std::string dir = gWork->root + "/server." + std::to_string(rand());
    if (!s.Start(dir, gWork->password)) return state.SkipWithError("the stand-in server did not start");
    std::string why;
    const double t = Run(s.port(), &why);
    s.Stop();
    backuprun::Exec({"/bin/rm", "-rf", dir}, {"PATH=/usr/bin:/bin"}, "/", "/dev/null", 0);
    if (t <= 0) return state.SkipWithError(why.c_str());
    state.SetIterationTime(t);
    state.counters["objects_per_s"] = static_cast<double>(kObjects) / t;
  }
}

void BM_ZorcSelective20000x4KiB(benchmark::State& state) { Measure<ZorcSeconds>(state); }
void BM_ApiBackup20000x4KiB(benchmark::State& state) { Measure<ApiSeconds>(state); }
void BM_ZorcRestore20000x4KiB(benchmark::State& state) { Measure<ZorcRestoreSeconds>(state); }
void BM_ApiRestore20000x4KiB(benchmark::State& state) { Measure<ApiRestoreSeconds>(state); }

}  // namespace

int zorBenchSetUp() {
  gWork = new ManyWork;
  const std::string why = gWork->Make();
  if (!why.empty()) {
    fprintf(stderr, "apimany_bench: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
void zorBenchTearDown() {
  delete gWork;
  gWork = nullptr;
}

BENCHMARK(BM_ZorcSelective20000x4KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiBackup20000x4KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZorcRestore20000x4KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiRestore20000x4KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
