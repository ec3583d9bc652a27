// The Partition table over a mount table of 50 tmpfs entries (folders of ours as their
// mount points), against the same 50 statvfs calls each on a thread of its own that is
// joined: the baseline of the collector's time-limited queries.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "scanner/hardware/Collectors.h"

namespace {

const int kMounts = 50;

struct Mounts {
  Mounts() {
    char t[] = "/tmp/partition_bench.XXXXXX";
    if (!mkdtemp(t)) abort();
    dir = t;
    std::string table;
    for (int i = 0; i < kMounts; ++i) {
      std::string mp = dir + "/m" + std::to_string(i);
      mkdir(mp.c_str(), 0755);
      points.push_back(mp);
      table += "tmp" + std::to_string(i) + " " + mp + " tmpfs rw 0 0\n";
    }
    file = dir + "/mounts";
    FILE* f = fopen(file.c_str(), "w");
    if (!f || fwrite(table.data(), 1, table.size(), f) != table.size()) abort();
    fclose(f);
    PartitionGroup::setMountTablePath(file.c_str());
  }
  ~Mounts() {
    for (const std::string& p : points) rmdir(p.c_str());
    unlink(file.c_str());
    rmdir(dir.c_str());
  }
  std::string dir, file;
  std::vector<std::string> points;
};

Mounts& M() {
  static Mounts m;
  return m;
}

void PartitionTable(benchmark::State& state) {
  M();
  for (auto _ : state) {
    PartitionGroup g;
    KelTable* t = g.getTable();
    if (!t || t->getRowCount() != kMounts) state.SkipWithError("rows");
    delete t;
  }
}
BENCHMARK(PartitionTable)->UseRealTime();

void StatvfsThreads(benchmark::State& state) {
  const std::vector<std::string>& points = M().points;
  for (auto _ : state) {
    for (const std::string& p : points) {
      struct statvfs sv;
      std::thread t([&] { benchmark::DoNotOptimize(statvfs(p.c_str(), &sv)); });
      t.join();
    }
  }
}
BENCHMARK(StatvfsThreads)->UseRealTime();

}  // namespace
