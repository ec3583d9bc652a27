// Restores from the stand-in on loopback (no compression or encryption) by the classic
// road and by the no-query road, against tar xf of the same tree, the same bytes and no
// sync on any side: a seeded tree of about 1 GiB (1,000 files in folders of 200) and one
// of 50,000 small files, each restore compared with its source once before its figures
// count; peak RSS of this process (the restoring one) beside tar's; the time of a
// one-file restore from request to the end of the run; and 100,000 names restored by the
// no-query road as 50,000 hard-link pairs against 100,000 plain files of the same size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/zorbench.h"
#include "common/ba/restcb.h"
#include "common/ba/restloop.h"
#include "common/ba/restnqr.h"
#include "common/ba/restobj.h"
#include "common/ba/restsetup.h"
#include "common/filem/fmname.h"
#include "common/rs/rsrequest.h"
#include "tests/common/ba/restloop/restloop_util.h"
#include "tests/common/restore_store.h"
#include "tests/common/restore_tree.h"
#include "tests/common/standin_node.h"

namespace {

struct Bench {
  std::unique_ptr<TestTempDir> dir;
  std::unique_ptr<standintest::StandinNode> node;
  std::unique_ptr<SessionObject> sess;
  uint32_t fsId = 0;
  uint64_t bigBytes = 0, smallBytes = 0, plainBytes = 0, pairBytes = 0;
};
Bench* gB = nullptr;

int sh(const std::string& cmd) { return system(cmd.c_str()); }

// Stores every entry of the tree at root + top: the top directory, its folders, its files,
// in transactions of 200 objects.
int storeTree(const std::string& root, const std::string& top, const restoretree::Tree& t) {
  std::vector<std::string> all{top};
  for (const auto& d : t.dirs) all.push_back(top + d);
  for (const auto& f : t.files) all.push_back(top + f);
  for (size_t i = 0; i < all.size(); i += 200) {
    int rc = cuBeginTxn(gB->sess.get());
    for (size_t k = i; rc == 0 && k < std::min(all.size(), i + 200); ++k)
      rc = restorestore::StorePath(gB->sess.get(), gB->fsId, root, all[k]);
    if (rc == 0) rc = restorestore::CommitTxn(gB->sess.get());
    if (rc != 0) {
      fprintf(stderr, "restore_bench: storing %s failed: %d\n", all[i].c_str(), rc);
      return rc;
    }
  }
  return 0;
}

constexpr size_t kLinkTreeNames = 100000, kLinkTreePerDir = 1000;

// kLinkTreeNames names of 100 bytes each in folders of kLinkTreePerDir; with pairs every
// second name is a hard link to the name before it.
bool makeLinkTree(const std::string& root, bool pairs, restoretree::Tree* t) {
  for (size_t i = 0; i < kLinkTreeNames; ++i) {
    char d[32], f[32];
    snprintf(d, sizeof d, "/d%03zu", i / kLinkTreePerDir);
    snprintf(f, sizeof f, "/f%05zu", i);
    if (i % kLinkTreePerDir == 0) {
      t->dirs.push_back(d);
      if (::mkdir((root + d).c_str(), 0755) != 0) return false;
    }
    const std::string rel = std::string(d) + f;
    if (pairs && i % 2 == 1) {
      if (::link((root + t->files.back()).c_str(), (root + rel).c_str()) != 0) return false;
    } else {
      std::string bytes(100, static_cast<char>('a' + i % 26));
      bytes.replace(0, rel.size(), rel);
      if (!testWriteFile(root + rel, bytes)) return false;
      t->bytes += bytes.size();
    }
    t->files.push_back(rel);
  }
  return true;
}

int quiet(int, rCallBackData*, void*, int, uint64_t, double, int) { return RP_CONTINUE; }

enum class Road { classic, noQuery };

// One restore of /fs hl ll below dest by the road (the engine's own, as the consumer
// runs it): the run's result.
int restore(const char* hl, const char* ll, int subdir, const std::string& dest, Road road = Road::classic) {
  std::unique_ptr<RestorePrivObject_t, restlooptest::ObjFree> o(new_RestoreObj(gB->sess.get(), 0, quiet, nullptr));
  std::unique_ptr<RestoreSpec_t, restlooptest::ReqFree> s(new_RestoreSpec(-1));
  ZccRestoreGlobalData g;
  g.replaceMode = 4;  // ALL
  rmSetRestGlobalData(o.get(), &g);
  fileSpec_t* src = fmNewFileSpec("/fs", hl, ll);
  fmSetfsID(src, gB->fsId);
  src->dirDelimiter = '/';
  src->bIsFSCaseSensitive = 1;
  fileSpec_t* d = fmNewFileSpec(dest.c_str(), "", "");
  d->dirDelimiter = '/';
  d->bIsFSCaseSensitive = 1;
  int rc = initDefaultSpec(s.get(), gB->sess.get(), src, d, func_Restore, 1);
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(d);
  s->subdir = subdir;
  s->wildcard = 1;
  s->allFiles = 1;
  s->preservePath = 1;
  if (road == Road::noQuery) {
    s->noQuery = 1;
    return rc == 0 ? nqrNoQryRestore(o.get(), s.get()) : rc;
  }
  if (rc == 0) rc = rpSetupRestSpec(o.get(), s.get());
  if (rc == 0) rc = rpPreRestoreProcessing(o.get(), s.get());
  if (rc == 0) rc = rpDoIt(o.get(), s.get());
  return rc;
}

std::string out() { return gB->dir->path() + "/out"; }
void clearOut() {
  sh("rm -rf '" + out() + "'");
  ::mkdir(out().c_str(), 0755);
}

// The peak resident size of this process since the last reset, in KiB (VmHWM).
long selfPeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
// Starts the peak over from the current resident size.
void resetSelfPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// tar xf of the archive into out: 0 and its peak resident size in KiB.
int runTar(const std::string& archive, long* peakKb) {
  const std::string dest = out();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execlp("tar", "tar", "xf", archive.c_str(), "-C", dest.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return -1;
  *peakKb = ru.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// Restores top by the road: its time; linkedNames, the names expected with two links each, are checked.
void restoreTree(benchmark::State& state, const char* top, uint64_t bytes, Road road = Road::classic,
                 size_t linkedNames = 0) {
  bool checked = false;
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clearOut();
    resetSelfPeak();
    state.ResumeTiming();
    const int rc = restore(top, "/*", 1, out(), road);
    state.PauseTiming();
    if (rc != 0) {
      fprintf(stderr, "restore_bench: restore of %s: %d\n", top, rc);
      state.SkipWithError("restore failed");
      break;
    }
    peak = std::max(peak, selfPeakKb());
    if (!checked) {
      checked = true;
      if (linkedNames && sh("test \"$(find '" + out() + top + "' -type f -links 2 | wc -l)\" = " +
                          std::to_string(linkedNames) + "") != 0) {
        fprintf(stderr, "restore_bench: the restore of %s did not make its %zu linked names\n", top, linkedNames);
        state.SkipWithError("the hard-link pairs were not linked");
        break;
      }
      if (sh("diff -r '" + gB->dir->path() + "/src" + top + "' '" + out() + top + "' > /dev/null") != 0) {
        sh("diff -r '" + gB->dir->path() + "/src" + top + "' '" + out() + top + "' 2>&1 | head -5 >&2");
        fprintf(stderr, "restore_bench: the restore of %s differs from its source\n", top);
        state.SkipWithError("the restored tree differs from its source");
        break;
      }
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void tarTree(benchmark::State& state, const char* tarName, uint64_t bytes) {
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clearOut();
    state.ResumeTiming();
    long kb = 0;
    if (runTar(gB->dir->path() + "/" + tarName, &kb) != 0) {
      state.SkipWithError("tar");
      break;
    }
    peak = std::max(peak, kb);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_RestoreTree1GiB(benchmark::State& s) { restoreTree(s, "/big", gB->bigBytes); }
void BM_TarTree1GiB(benchmark::State& s) { tarTree(s, "big.tar", gB->bigBytes); }
void BM_NoQueryRestoreTree1GiB(benchmark::State& s) { restoreTree(s, "/big", gB->bigBytes, Road::noQuery); }
void BM_Restore50kSmallFiles(benchmark::State& s) { restoreTree(s, "/small", gB->smallBytes); }
void BM_NoQueryRestore50kSmallFiles(benchmark::State& s) {
  restoreTree(s, "/small", gB->smallBytes, Road::noQuery);
}
void BM_Tar50kSmallFiles(benchmark::State& s) { tarTree(s, "small.tar", gB->smallBytes); }
void BM_NoQueryRestore100kPlain(benchmark::State& s) { restoreTree(s, "/plain", gB->plainBytes, Road::noQuery); }
void BM_NoQueryRestore50kLinkPairs(benchmark::State& s) {
  restoreTree(s, "/pairs", gB->pairBytes, Road::noQuery, kLinkTreeNames);
}
void BM_RestoreOneFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    clearOut();
    state.ResumeTiming();
    if (restore("/one", "/x", 0, out()) != 0) {
      state.SkipWithError("restore failed");
      break;
    }
  }
}

BENCHMARK(BM_RestoreTree1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NoQueryRestoreTree1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TarTree1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Restore50kSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NoQueryRestore50kSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Tar50kSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NoQueryRestore100kPlain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NoQueryRestore50kLinkPairs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RestoreOneFile)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int zorBenchSetUp() {
  gB = new Bench;
  gB->dir = std::make_unique<TestTempDir>("zor_restore_bench");
  const std::string base = gB->dir->path();
  const std::string src = base + "/src";
  ::mkdir(src.c_str(), 0755);
  ::mkdir((src + "/big").c_str(), 0755);
  ::mkdir((src + "/small").c_str(), 0755);
  ::mkdir((src + "/one").c_str(), 0755);
  ::mkdir((src + "/plain").c_str(), 0755);
  ::mkdir((src + "/pairs").c_str(), 0755);
  restoretree::Shape big;
  big.seed = 11;
  restoretree::Tree bigTree, smallTree, oneTree;
  restoretree::Shape small;
  small.files = 50000;
  small.seed = 12;
  small.smallOnly = true;
  if (!restoretree::Make(src + "/big", big, &bigTree) || !restoretree::Make(src + "/small", small, &smallTree))
    return 1;
  if (!testWriteFile(src + "/one/x", std::string(4096, 'x'))) return 1;
  restoretree::Tree plainTree, pairTree;
  if (!makeLinkTree(src + "/plain", false, &plainTree) || !makeLinkTree(src + "/pairs", true, &pairTree)) return 1;
  gB->plainBytes = plainTree.bytes;
  gB->pairBytes = pairTree.bytes;
  gB->bigBytes = bigTree.bytes;
  gB->smallBytes = smallTree.bytes;
  if (sh("tar cf '" + base + "/big.tar' -C '" + src + "' big && tar cf '" + base + "/small.tar' -C '" + src +
         "' small") != 0)
    return 1;
  standintest::LoadCatalogueOnce();
  standintest::InstallSessionLayer();
  gB->node = std::make_unique<standintest::StandinNode>("restbench");
  gB->node->opts.tcpNoDelay = 1;  // the option's default
  // Functions 16 and 21: the no-query restore and its end signal.
  if (!gB->node->Start("add_funcbits 16 21", STANDIN_BIN)) return 1;
  gB->sess = gB->node->SignOn();
  if (!gB->sess) return 1;
  gB->fsId = restlooptest::AddFileSpace(gB->sess.get(), "/fs");
  if (!gB->fsId) return 1;
  if (storeTree(src, "/big", bigTree) != 0 || storeTree(src, "/small", smallTree) != 0 ||
      storeTree(src, "/plain", plainTree) != 0 || storeTree(src, "/pairs", pairTree) != 0)
    return 1;
  int rc = cuBeginTxn(gB->sess.get());
  if (rc == 0) rc = restorestore::StorePath(gB->sess.get(), gB->fsId, src, "/one");
  if (rc == 0) rc = restorestore::StorePath(gB->sess.get(), gB->fsId, src, "/one/x");
  if (rc == 0) rc = restorestore::CommitTxn(gB->sess.get());
  fprintf(stderr, "restore_bench: 1 GiB tree %llu bytes in %zu files, small tree %llu bytes in %zu files\n",
          static_cast<unsigned long long>(bigTree.bytes), bigTree.files.size(),
          static_cast<unsigned long long>(smallTree.bytes), smallTree.files.size());
  return rc;
}

void zorBenchTearDown() {
  if (!gB) return;
  if (gB->sess) gB->sess->sessClose();
  gB->sess.reset();
  gB->node.reset();
  gB->dir.reset();
  delete gB;
  gB = nullptr;
}
