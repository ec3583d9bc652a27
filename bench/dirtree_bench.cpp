// A server inventory of a million entries in server order (directories in name order,
// each with its files in name order) into the directory tree with dtInsDir/dtInsFile and
// read back per directory with dtStrtExam/dtGetNext, against a std::map keyed by the
// full name with the same record (attributes and object id), filled with end hints and
// walked in order.  Both report the heap bytes per entry they hold after the fill.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <string>
#include <vector>

#include "common/ba/tree/dirtree.h"
#include "tests/common/server_inventory.h"

namespace {

constexpr size_t kDirs = 1000, kFilesPerDir = 1000;

struct Record {
  Attrib attrib;
  uint64_t objId;
};

const std::vector<inventory::Dir>& entries() {
  static const auto* inv = new std::vector<inventory::Dir>(inventory::Make(kDirs, kFilesPerDir, 7));
  return *inv;
}

size_t entryCount() {
  size_t n = 0;
  for (const auto& d : entries()) n += 1 + d.files.size();
  return n;
}

size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_DirTreeInsertAndRead(benchmark::State& state) {
  const auto& inv = entries();
  double bytesPerEntry = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    PrivDirTree* t = dtCreate(0, "bench");
    Attrib a{};
    uint64_t id = 0;
    for (const auto& d : inv) {
      a.type = ATTR_KIND_DIR;
      a.size = 0;
      if (dtInsDir(t, d.path.c_str(), &a, nullptr, ++id) < 0) state.SkipWithError("dtInsDir");
      a.type = ATTR_KIND_FILE;
      for (const auto& f : d.files) {
        a.size = ++id;
        if (dtInsFile(t, d.path.c_str(), f.c_str(), &a, id) != 0) state.SkipWithError("dtInsFile");
      }
    }
    bytesPerEntry = static_cast<double>(heapInUse() - before) / static_cast<double>(entryCount());
    uint64_t sum = 0;
    Attrib got{};
    for (const auto& d : inv) {
      dtStrtExam(t, d.path.c_str(), 1);
      while (dtGetNext(t, DT_FILES, &got, nullptr)) sum += got.size;
    }
    benchmark::DoNotOptimize(sum);
    dtDestroy(t);
  }
  state.counters["bytes_per_entry"] = bytesPerEntry;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entryCount()));
}

void BM_StdMapInsertAndWalk(benchmark::State& state) {
  const auto& inv = entries();
  double bytesPerEntry = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    auto* m = new std::map<std::string, Record>;
    Record r{};
    uint64_t id = 0;
    for (const auto& d : inv) {
      r.attrib.type = ATTR_KIND_DIR;
      r.attrib.size = 0;
      r.objId = ++id;
      m->emplace_hint(m->end(), d.path, r);
      r.attrib.type = ATTR_KIND_FILE;
      for (const auto& f : d.files) {
        r.attrib.size = r.objId = ++id;
        m->emplace_hint(m->end(), d.path + f, r);
      }
    }
    bytesPerEntry = static_cast<double>(heapInUse() - before) / static_cast<double>(entryCount());
    uint64_t sum = 0;
    for (const auto& [name, rec] : *m) sum += rec.attrib.type == ATTR_KIND_FILE ? rec.attrib.size : 0;
    benchmark::DoNotOptimize(sum);
    delete m;
  }
  state.counters["bytes_per_entry"] = bytesPerEntry;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entryCount()));
}

}  // namespace

BENCHMARK(BM_DirTreeInsertAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapInsertAndWalk)->Unit(benchmark::kMillisecond);
