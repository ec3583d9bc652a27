// Building a restore list of 100,000 entries: 50,000 hard-link pairs (every second
// entry finds its group through the link table) against 100,000 plain files, both
// through rpAdd with the same names and attributes otherwise.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/fio/attrib.h"

namespace {

constexpr int kEntries = 100000;

const std::vector<std::string>& names() {
  static const auto* n = [] {
    auto* v = new std::vector<std::string>;
    for (int i = 0; i < kEntries; ++i) v->push_back("/f" + std::to_string(i));
    return v;
  }();
  return *n;
}

void build(benchmark::State& state, bool pairs) {
  for (auto _ : state) {
    RestorePrivObject_t* obj = new_RestoreObj(nullptr, 0, nullptr, nullptr);
    Attrib a{};
    a.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL | (pairs ? ATTR_TYPE_HARDLINK : 0);
    a.dep.mode = 0100644;
    a.size = 10;
    for (int i = 0; i < kEntries; ++i) {
      a.dep.inode = static_cast<uint32_t>(pairs ? i / 2 : i);
      if (rpAdd(obj, nullptr, 1, "/fs", "/dir", names()[static_cast<size_t>(i)].c_str(), nullptr, 0, 0, nullptr,
                nullptr, nullptr, &a, nullptr, 0) != 0)
        state.SkipWithError("rpAdd");
    }
    const uint32_t slots = obj->restListCount, links = obj->restListLinks;
    if (slots + links != kEntries || links != (pairs ? kEntries / 2 : 0)) state.SkipWithError("list shape");
    delete_RestoreObj(obj);
  }
}

void BM_RestListPlain(benchmark::State& state) { build(state, false); }
void BM_RestListHardLinkPairs(benchmark::State& state) { build(state, true); }

}  // namespace

BENCHMARK(BM_RestListPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestListHardLinkPairs)->Unit(benchmark::kMillisecond);
