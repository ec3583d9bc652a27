// The scan cache over a tree of 20,000 files in 1,000 folders (the shared tree maker): a
// repeated query answered from the cache, as the provider runs it (a cache object per
// query: lock, open, query, close, unlock), and a cold build into an empty cache, each
// against find(1) printing the size and path of every entry of the same tree.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>

#include "bench/zorbench.h"
#include "scanner/fsscan/fscommon/FsCache.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fstree_maker.h"

namespace {

std::unique_ptr<scannertest::TempDir> g_base;
std::string g_root, g_cache;
FsGlue g_glue;

// A cache object of g_cache with the query's answer in memory; the record count.
size_t runQuery(const wchar_t* dirs, const wchar_t* files, int disposition, unsigned cacheAge, bool* ok) {
  FS_Cache cache(dirs, files, toWide(g_cache.c_str()).c_str(), false, true, true, &g_glue);
  *ok = cache.lock() == 0 && cache.create(0, disposition) == 0;
  FsQuery q;
  q.addIncludePath(toWide(g_root.c_str()).c_str(), true);
  q.setQuery(L"[SIZE]>=0");
  FsResultSet_OnVector rs;
  *ok = *ok && cache.executeQueryEx(*rs.getWriter(), q, 600000, cacheAge) == 0;
  cache.close();
  cache.unlock();
  FsResultSetReader* r = rs.getReader();
  size_t n = 0;
  FsFileInfo rec;
  while (r->getNext(rec)) ++n;
  delete r;
  return n;
}

void BM_CacheQueryRepeated(benchmark::State& state) {
  bool ok = false;
  runQuery(L"dirs", L"files", FS_CACHE_OPEN_ALWAYS, 3600, &ok);
  for (auto _ : state) {
    size_t n = runQuery(L"dirs", L"files", FS_CACHE_OPEN, 3600, &ok);
    if (!ok || n != 20000) {
      state.SkipWithError("query failed");
      break;
    }
  }
}

void BM_CacheColdBuild(benchmark::State& state) {
  bool ok = false;
  for (auto _ : state) {
    size_t n = runQuery(L"colddirs", L"coldfiles", FS_CACHE_CREATE, 3600, &ok);
    if (!ok || n != 20000) {
      state.SkipWithError("build failed");
      break;
    }
  }
}

void BM_FindPrintf(benchmark::State& state) {
  const std::string cmd = "find " + scannertest::ShellQuote(g_root) + " -printf '%s %p\\n'";
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    size_t lines = 0;
    char buf[65536];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
      for (size_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    if (!p || pclose(p) != 0 || lines != 21000) {
      state.SkipWithError("find failed");
      break;
    }
  }
}

}  // namespace

int zorBenchSetUp() {
  setlocale(LC_CTYPE, "C.UTF-8");
  g_base = std::make_unique<scannertest::TempDir>("fscachebench");
  if (g_base->path().empty()) return 1;
  g_root = *g_base / "tree";
  g_cache = *g_base / "cache";
  if (mkdir(g_root.c_str(), 0755) != 0 || mkdir(g_cache.c_str(), 0755) != 0) return 1;
  LinuxSharedMutex::setStorePath((g_base->path() + "/").c_str());
  scannertest::ScanTreeSpec shape;
  shape.folders = 999;  // and the root: 1,000 folders
  shape.filesPerFolder = 20;
  shape.maxSize = 2048;
  shape.awkward = false;
  return scannertest::MakeScanTree(g_root, shape) ? 0 : 1;
}

void zorBenchTearDown() { g_base.reset(); }

BENCHMARK(BM_CacheQueryRepeated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheColdBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond);
