// Reading a directory of 100,000 files: the directory scan (both lists, sorted, with
// every entry's attributes) against readdir + lstat of the same entries.  The
// directory is made in /tmp and removed at the end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/zorbench.h"

#include "common/filem/fmname.h"
#include "common/fio/scan/fiodir.h"
#include "common/mem/mempool.h"
#include "common/unx/fs/psmnt.h"

// Times two ways of listing one flat directory of empty files. zorBenchSetUp makes the directory
// and leaves its path in gDir, both benchmarks read that path, and zorBenchTearDown deletes what
// it names, so set-up has to run first and tear-down last. Each pass counts the entries it got and
// reports an error unless there are exactly kFiles, so a short listing cannot pass for a fast one.
class Sess_o;
// The event collector sends its events through this verb; the scan of this
// directory raises none.
__attribute__((weak)) int cuLogEvent(unsigned char, Sess_o*, unsigned, ...) { return 0; }

namespace {

constexpr int kFiles = 100000;
std::string gDir;

void BM_ReaddirLstat(benchmark::State& state) {
  std::string path = gDir + "/";
  for (auto _ : state) {
    DIR* d = opendir(gDir.c_str());
    uint64_t n = 0, bytes = 0;
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat st;
      // Cuts the shared buffer back to the directory and its slash before the next name goes on: a
      // 28-character gDir leaves 29 characters, and a name such as f9e3779b1 makes 38.
      path.resize(gDir.size() + 1);
      path += e->d_name;
      if (lstat(path.c_str(), &st) == 0) {
        n++;
        bytes += static_cast<uint64_t>(st.st_size);
      }
    }
    closedir(d);
    if (n != kFiles) state.SkipWithError("entries");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_DirEntries2(benchmark::State& state) {
  char mp[ZMNT_TEXT];
  if (psMntFindMountPoint(gDir.c_str(), mp) != 0) {
    state.SkipWithError("mount point");
    return;
  }
  std::string fs = mp;
  // The remainder must keep its leading slash. Under /tmp, /tmp/x gives /x, but under / cutting
  // one character would leave tmp/x, so the whole path is used.
  std::string hl = fs == "/" ? gDir : gDir.substr(fs.size());
  fileSpec_t* fspec = fmNewFileSpec(fs.c_str(), hl.c_str(), "");
  for (auto _ : state) {
    int dirPool = ZORPCREATE(64);
    int objPool = ZORPCREATE(64);
    S_DirEntNode* dirs = nullptr;
    S_DirEntNode* objs = nullptr;
    int rc = fioGetDirEntries2(nullptr, dirPool, objPool, fspec, &dirs, &objs, 0, 1, nullptr, 1, 1, 0, 0, nullptr,
                               ctCLBackup, nullptr);
    int n = 0;
    // The list has to be walked before its pools are destroyed below.
    for (S_DirEntNode* e = objs; e; e = e->next) n++;
    if (rc != 0 || n != kFiles) state.SkipWithError("entries");
    benchmark::DoNotOptimize(dirs);
    zorpDestroy(dirPool, __FILE_NAME__, __LINE__);
    zorpDestroy(objPool, __FILE_NAME__, __LINE__);
  }
  fmDeleteFileSpec(fspec);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_ReaddirLstat)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirEntries2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int zorBenchSetUp() {
  char tmpl[] = "/tmp/zor_fiodir_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  // Stored before any file is made, so that tear-down can find a half-filled directory.
  gDir = tmpl;
  char name[64];
  for (int i = 0; i < kFiles; i++) {
    // Names in an order that is not the sorted one.
    snprintf(name, sizeof name, "/f%08x", static_cast<unsigned>(i * 2654435761u));
    // O_EXCL needs distinct names. Multiplying by an odd number modulo 2^32 never repeats: 1 gives
    // f9e3779b1 and 2 gives f3c6ef362, which sorts before it.
    int fd = open((gDir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
      fprintf(stderr, "could not make the test files in %s\n", gDir.c_str());
      return 1;
    }
    close(fd);
  }
  return 0;
}

void zorBenchTearDown() {
  if (gDir.empty()) return;
  DIR* d = opendir(gDir.c_str());
  if (d) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') unlink((gDir + "/" + e->d_name).c_str());
    closedir(d);
  }
  // rmdir takes only an empty directory, hence the unlink loop first.
  rmdir(gDir.c_str());
}
