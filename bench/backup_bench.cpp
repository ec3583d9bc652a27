// Full incremental backups through the engine against the stand-in on loopback (its data
// on tmpfs when /dev/shm is writable), each in a child process whose peak resident memory
// is read with getrusage, against `tar cf - TREE | cat > /dev/null` of the same tree in
// the same run.  Trees: about 1 GiB mixed, and 50,000 files of 200-8,000 bytes in two
// directory levels (bench/bench_tree.h), made once and read once before the runs so that
// they are hot in the page cache.  The 50,000-file benchmark also times a second,
// unchanged incremental.  Targets: 1.5x and 2x tar's time; memory against 78 MiB.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_client.h"
#include "bench/bench_tree.h"
#include "bench/standin_bench.h"
#include "bench/zorbench.h"
#include "common/ba/bacontrl.h"
#include "common/ba/baspec.h"
#include "common/ba/ZccStatusOutput.h"
#include "common/com/sessattr.h"
#include "common/com/sesscntl.h"
#include "common/com/sessfuncs.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/thrd/tsd.h"
#include "common/unx/psmnt.h"

namespace {

const char* const kServerSettings = "server_name = STANDIN\nnode BENCH\nauth = none\n";
constexpr uint64_t kMixedBytes = 1ull << 30;
constexpr size_t kManyFiles = 50000;
constexpr double kRssBudgetMiB = 78;
constexpr double kRunLimitSeconds = 600;  // a backup still running then is stopped and fails

std::string gRoot;  // the trees' folder
size_t gMixedFiles = 0, gManyFiles = 0;

// Stops the server and counts the active file versions its inventory holds; -1 when it
// cannot be read.
long storedFiles(standin_bench::Server* s) {
  if (s->pid > 0) {
    kill(s->pid, SIGKILL);
    waitpid(s->pid, nullptr, 0);
    s->pid = -1;
  }
  sqlite3* db = nullptr;
  long n = -1;
  if (sqlite3_open_v2((s->dir + "/data/inventory.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM objects WHERE objtype = 1 AND state = 1", -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

std::string mixedTree() { return gRoot + "/mixed"; }
std::string manyTree() { return gRoot + "/many"; }

// One incremental of tree by the engine in this (child) process, signed on to port as
// node BENCH: 0 when the backup ended without failures, else 1 (2 when it could not start).
int incrementalInChild(uint16_t port, const std::string& tree) {
  if (pkTSDinit() != 0) return 2;
  thrdCleanUp_t cleanUps[THRD_NUM_KEYS] = {};
  Thread_o* mgr = new_ThreadMgrObject(cleanUps);
  if (!mgr) return 2;
  GAnchorP = new ZccAnchor;
  GAnchorP->store(ANCHOR_THREAD_MGR, mgr);
  if (benchclient::InitClient() != 0) return 2;
  clientOptions opts;
  benchclient::BenchOptions(&opts, port);
  SessionObject sess(&opts, 1);
  if (!sess.constructed() || CheckSession(&sess, SESS_LOAD_POLICY) != 0) return 2;
  char mp[ZMNT_TEXT];
  if (psMntFindMountPoint(tree.c_str(), mp) != 0) return 2;
  const std::string fs = mp;
  const std::string hl = fs == "/" ? tree : tree.substr(fs.size());
  ZccBackupController ctl;
  int32_t finished = 0;
  if (ctl.bacInit(mgr, &finished, &sess, nullptr, BAC_OWN_CONSUMER_SESSIONS, 2, 0, 0) != 0) return 2;
  ZccBStatusOutput out;
  out.quiet = 1;
  ctl.bacSetOutputObject(&out, 0, 1, 0);
  // The file space registered and tied to both tables, as the command front end does.
  corrCTable_t* ctable = new_CorrCTable();
  corrSTable_t* stable = new_CorrSTable(opts.nodeName, nullptr, 0, 0, nullptr, 0);
  fileSpec_t* fspec = fmNewFileSpec(fs.c_str(), hl.c_str(), "/*");
  const char* fsName = nullptr;
  if (!ctable || !stable || !fspec || fsPrepareFilespace(&sess, ctable, stable, fspec, &fsName, "incremental") != 0)
    return 2;
  backupSpec req = baInitDefaultSpec(fspec, backType_Incremental);
  req.isSubdirsIncluded = 1;
  req.isWildcarded = 1;
  req.clientFsTable = ctable;
  req.serverFsTable = stable;
  int rc = ctl.bacRequestHandler(&sess, &req);
  ctl.bacBoolRequest(baC_SetAllQueued);
  const int end = ctl.bacWaitTillComplete(0);
  sess.sessClose();
  return rc == 0 && end == 0 ? 0 : 1;
}

// A stand-in with its data on tmpfs when it can have one.
bool startServer(standin_bench::Server* s) {
  const char* old = getenv("TMPDIR");
  const std::string saved = old ? old : "";
  if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  const bool ok = s->Start(kServerSettings);
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  return ok;
}

double tarSeconds(const std::string& tree) {
  const benchtree::ChildRun r = benchtree::RunShell("tar cf - '" + tree + "' 2>/dev/null | cat > /dev/null");
  return r.exitCode == 0 ? r.seconds : -1;
}

void fullIncremental(benchmark::State& state, const std::string& tree, size_t files, double limit, bool second) {
  for (auto _ : state) {
    standin_bench::Server server;
    if (!startServer(&server)) {
      state.SkipWithError("the stand-in server did not start");
      return;
    }
    const double tar = tarSeconds(tree);
    const benchtree::ChildRun run = benchtree::RunChild([&] { return incrementalInChild(server.port, tree); }, kRunLimitSeconds);
    if (tar <= 0 || run.exitCode != 0) {
      const char* why = tar <= 0              ? "tar failed"
                        : run.exitCode == 2   ? "the backup could not start"
                        : run.exitCode == -2  ? "the backup did not end in time"
                                              : "the backup ended with failures";
      // The summary leaves out runs that stopped; say why here.
      fprintf(stderr, "%s: %s (exit %d)\n", tree.c_str(), why, run.exitCode);
      state.SkipWithError(why);
      return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["tar_s"] = tar;
    state.counters["ratio_to_tar"] = run.seconds / tar;
    state.counters["ratio_limit"] = limit;
    state.counters["peak_rss_MiB"] = static_cast<double>(run.peakRssKiB) / 1024;
    state.counters["rss_budget_MiB"] = kRssBudgetMiB;
    if (second) {
      const benchtree::ChildRun again = benchtree::RunChild([&] { return incrementalInChild(server.port, tree); }, kRunLimitSeconds);
      if (again.exitCode != 0) {
        state.SkipWithError("the unchanged incremental ended with failures");
        return;
      }
      state.counters["unchanged_s"] = again.seconds;
      state.counters["unchanged_peak_rss_MiB"] = static_cast<double>(again.peakRssKiB) / 1024;
    }
    // A figure counts only when the server holds every file of the tree.
    const long stored = storedFiles(&server);
    if (stored != static_cast<long>(files)) {
      fprintf(stderr, "%s: the server holds %ld of %zu files\n", tree.c_str(), stored, files);
      state.SkipWithError("the backup did not store the whole tree");
      return;
    }
  }
}

void BM_FullIncrementalMixed1GiB(benchmark::State& state) { fullIncremental(state, mixedTree(), gMixedFiles, 1.5, false); }
BENCHMARK(BM_FullIncrementalMixed1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FullIncremental50000Files(benchmark::State& state) { fullIncremental(state, manyTree(), gManyFiles, 2.0, true); }
BENCHMARK(BM_FullIncremental50000Files)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The baselines alone, interleaved with the backups.
void BM_TarMixed1GiB(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(tarSeconds(mixedTree()));
}
BENCHMARK(BM_TarMixed1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Tar50000Files(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(tarSeconds(manyTree()));
}
BENCHMARK(BM_Tar50000Files)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int zorBenchSetUp() {
  const char* base = getenv("TMPDIR");
  std::string t = std::string(base && *base ? base : "/tmp") + "/backup-bench-XXXXXX";
  if (!mkdtemp(t.data())) return 1;
  gRoot = t;
  const benchtree::TreeStats a = benchtree::MakeMixedTree(mixedTree(), kMixedBytes, 1);
  const benchtree::TreeStats b = benchtree::MakeManyFilesTree(manyTree(), kManyFiles, 2);
  if (!a.ok || !b.ok) return 1;
  gMixedFiles = a.files;
  gManyFiles = b.files;
  printf("trees: mixed %zu files %llu bytes, many %zu files %llu bytes\n", a.files,
         static_cast<unsigned long long>(a.bytes), b.files, static_cast<unsigned long long>(b.bytes));
  // Once through each, so that both are in the page cache.
  return tarSeconds(mixedTree()) > 0 && tarSeconds(manyTree()) > 0 ? 0 : 1;
}

void zorBenchTearDown() {
  if (gRoot.find("/backup-bench-") == std::string::npos) return;
  benchtree::RunShell("rm -rf '" + gRoot + "'");
}
