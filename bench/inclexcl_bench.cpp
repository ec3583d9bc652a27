// Include-exclude answers for 1e5 paths against 100 compiled rules, against a loop of
// fnmatch(3) with FNM_PATHNAME over the same 100 patterns in the same order (the
// first pattern that matches answers), on the patterns both languages share.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <clocale>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"

namespace {

// Holds the one set of rules and paths that all three benchmarks share. The rules go through the
// option store first, then patterns and modes are read back from its compiled list, entry i of one
// belonging to entry i of the other, so the fnmatch loop meets the rules in the order the list
// uses.
struct Fixture {
  clientOptions store;
  std::vector<std::string> patterns;  // in the order the list answers
  std::vector<uint16_t> modes;
  std::vector<std::string> paths;

  Fixture() {
    store.validMode = VM_SYSFILE;
    static const char* const shapes[] = {
        "/home/user%d/*.c",        "/var/log/app%d/*.log",      "/data/[a-f]*/file?%d.dat",
        "/usr/lib%d/*/lib*.so.?", "/srv/www%d/*/cache/*",      "/opt/tool%d/bin/*",
        "/home/*/proj%d/*.[oa]",  "/tmp/session%d-*",          "/mnt/backup%d/*/*/*.tar",
        "/etc/conf%d/*.d/*.conf",
    };
    std::vector<std::string> added;
    for (int i = 0; i < 100; ++i) {
      char p[128];
      snprintf(p, sizeof p, shapes[i % 10], i);
      added.push_back(p);
      const char* kw = (i % 3 == 0) ? "INCLUDE" : "EXCLUDE";
      if (store.optValidateOption(p, kw, i + 1, 1, SRC_FILE) != 0) abort();
    }
    for (const mxInclExcl* e = store.includeExclude->fileInExList; e; e = e->next) {
      patterns.emplace_back(e->text);
      modes.push_back(e->mode);
    }
    // The fixed seed gives the same paths on every run.
    std::mt19937 rng(2024);
    static const char* const dirs[] = {"home", "var", "data", "usr", "srv", "opt", "tmp", "mnt", "etc", "root"};
    static const char* const hits[] = {
        "/home/user%d/main.c",   "/var/log/app%d/x.log",   "/data/abc/fileA%d.dat", "/usr/lib%d/x/libz.so.1",
        "/srv/www%d/a/cache/b",  "/opt/tool%d/bin/run",    "/home/u/proj%d/m.o",    "/tmp/session%d-42",
        "/mnt/backup%d/a/b/c.tar", "/etc/conf%d/x.d/y.conf",
    };
    for (int i = 0; i < 100000; ++i) {
      if (i % 5 == 0) {
        // A fifth of the paths fall under one of the rules.
        int j = static_cast<int>(rng() % 100);
        // hits must stay in the same order as shapes, because j picks the entry and the number in
        // both: 47 gives /tmp/session47-42, which fits rule 47, /tmp/session47-*.
        char p[160];
        snprintf(p, sizeof p, hits[j % 10], j);
        paths.emplace_back(p);
        continue;
      }
      std::string path = "/";
      path += dirs[rng() % 10];
      // Two to five further levels, each of 3 to 10 letters and sometimes a number below 100.
      int depth = 2 + static_cast<int>(rng() % 4);
      for (int d = 0; d < depth; ++d) {
        path += "/";
        int len = 3 + static_cast<int>(rng() % 8);
        for (int k = 0; k < len; ++k) path += static_cast<char>('a' + rng() % 26);
        if (rng() % 4 == 0) path += std::to_string(rng() % 100);
      }
      static const char* const ext[] = {".c", ".log", ".dat", ".so.6", ".o", ".tar", ".conf", ""};
      path += ext[rng() % 8];
      paths.push_back(path);
    }
  }
};

Fixture& fixture() {
  // Built by whichever benchmark calls first, before its timed loop, and kept until the process
  // ends.
  static Fixture* f = new Fixture;
  return *f;
}

void BM_CheckIncludeExclude(benchmark::State& state) {
  Fixture& f = fixture();
  // fnmatch reads characters according to LC_CTYPE, so both timed benchmarks set the same locale.
  setlocale(LC_CTYPE, "C");
  const mxInclExcl* list = f.store.includeExclude->fileInExList;
  for (auto _ : state) {
    unsigned answers = 0;
    for (const std::string& p : f.paths) answers += checkIncludeExclude(list, p.c_str(), IE_FN_ALL, 1, 0);
    benchmark::DoNotOptimize(answers);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.paths.size()));
}

void BM_FnmatchLoop(benchmark::State& state) {
  Fixture& f = fixture();
  setlocale(LC_CTYPE, "C");
  for (auto _ : state) {
    unsigned answers = 0;
    for (const std::string& p : f.paths) {
      for (size_t i = 0; i < f.patterns.size(); ++i)
        if (fnmatch(f.patterns[i].c_str(), p.c_str(), FNM_PATHNAME) == 0) {
          // Adding up the modes gives the loop a result that depends on every answer, so the
          // compiler cannot drop the matching. A path that fits no pattern adds 0.
          answers += f.modes[i];
          break;
        }
    }
    benchmark::DoNotOptimize(answers);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.paths.size()));
}

// Both ways must give the same answers, or the comparison means nothing.
void BM_SameAnswers(benchmark::State& state) {
  Fixture& f = fixture();
  const mxInclExcl* list = f.store.includeExclude->fileInExList;
  int64_t differ = 0, matched = 0;
  for (auto _ : state) {
    differ = matched = 0;
    for (const std::string& p : f.paths) {
      // theirs stays 0 when no pattern fits, so both sides use 0 for a path without a rule.
      uint16_t ours = checkIncludeExclude(list, p.c_str(), IE_FN_ALL, 1, 0), theirs = 0;
      for (size_t i = 0; i < f.patterns.size(); ++i)
        if (fnmatch(f.patterns[i].c_str(), p.c_str(), FNM_PATHNAME) == 0) {
          theirs = f.modes[i];
          break;
        }
      differ += ours != theirs;
      // Shows that the agreement covers real matches and not just paths that no rule touches.
      matched += ours != 0;
    }
  }
  state.counters["differ"] = static_cast<double>(differ);
  state.counters["matched"] = static_cast<double>(matched);
  if (differ) state.SkipWithError("the answers differ");
}

}  // namespace

// Registered first, so the answers are compared before the timings run; one pass is enough, as the
// inputs do not change.
BENCHMARK(BM_SameAnswers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckIncludeExclude)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FnmatchLoop)->Unit(benchmark::kMillisecond);

