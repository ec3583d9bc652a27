// Restore-list building of 100,000 entries: 50,000 hard-link pairs (every second entry
// joins the group of the one before it) against 100,000 plain files of the same names
// and attributes without the hard-link bit.  Both run rpAdd over the same objects into
// a fresh restore object and release it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/restlist.h"
#include "common/ba/restobj.h"
#include "common/cu/servattr.h"
#include "common/fio/attrib.h"
#include "common/mem/mempool.h"
#include "common/rs/rsrequest.h"

namespace {

constexpr size_t kEntries = 100000;

struct Object {
  std::string hl, ll;
  Attrib attrib;
  ServerAttrib sa;
};

std::vector<Object> objects(bool linked) {
  std::vector<Object> out(kEntries);
  for (size_t i = 0; i < kEntries; ++i) {
    Object& o = out[i];
    o.hl = "/d" + std::to_string(i / 200);
    o.ll = "/f" + std::to_string(i);
    memset(&o.attrib, 0, sizeof o.attrib);
    o.attrib.type = ATTR_TYPE_NORMAL | ATTR_KIND_FILE | (linked ? ATTR_TYPE_HARDLINK : 0);
    o.attrib.size = 100;
    o.attrib.dep.inode = linked ? i / 2 + 1 : i + 1;
    o.attrib.dep.mode = 0100644;
    o.attrib.dep.mtime = 1000000;
    memset(&o.sa, 0, sizeof o.sa);
    o.sa.objId = i + 1;
    o.sa.objState = 1;
  }
  return out;
}

void build(benchmark::State& state, bool linked) {
  mpPoolInit();
  const std::vector<Object> objs = objects(linked);
  for (auto _ : state) {
    RestorePrivObject_t* o = new_RestoreObj(nullptr, 0, nullptr, nullptr);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    for (const Object& x : objs)
      if (rpAdd(o, req, 1, "/fs", x.hl.c_str(), x.ll.c_str(), nullptr, 0, 0, nullptr, nullptr, nullptr, &x.attrib,
                &x.sa, 0) != 0)
        state.SkipWithError("rpAdd");
    if (o->restListCount + o->restListLinks != kEntries) state.SkipWithError("entries lost");
    benchmark::DoNotOptimize(o->restListCount);
    delete_RestoreSpec(req);
    delete_RestoreObj(o);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}

void BM_RestListPlain(benchmark::State& state) { build(state, false); }
void BM_RestListHardLinkPairs(benchmark::State& state) { build(state, true); }

BENCHMARK(BM_RestListPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestListHardLinkPairs)->Unit(benchmark::kMillisecond);

}  // namespace
