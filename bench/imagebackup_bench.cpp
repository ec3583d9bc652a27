// Image backup and restore of a volume as a user runs them: `zorc backup image` of a
// 1 GiB loop volume of random data to the stand-in against `dd if=VOL bs=256k | cat > FILE`
// with FILE in the stand-in's data folder (target: at most 1.5x), the same backup with
// 1 MiB buffers beside it, and `zorc restore image` onto a second volume against
// `cat FILE | dd of=VOL2 bs=256k conv=fsync` (target: at most 1.5x).  The stand-in syncs
// its store before a commit, so the backup baseline also runs with a sync of FILE.  Every backup goes to
// a new stand-in, every restore is compared with its source before its figure counts.
// Where loop devices cannot be made, 1 GiB files stand for the volumes (said in the
// output).  Needs the superuser, as image operations do.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/zorbench.h"
#include "zorc_proc.h"

namespace {

using zorctest::Install;
using zorctest::Result;
using zorctest::Server;

constexpr uint64_t kVolume = 1ull << 30;

struct Work {
  std::unique_ptr<TestTempDir> tmp;
  std::string vol[2];
  std::string loops[2];
  bool loop = false;
  int runs = 0;
};
Work gWork;

std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool makeVolumeFile(const std::string& path, bool random) {
  std::ofstream f(path, std::ios::binary);
  if (!random) {
    f.close();
    return truncate(path.c_str(), static_cast<off_t>(kVolume)) == 0;
  }
  std::mt19937_64 rng(0x5EED1234);
  std::vector<uint64_t> block(1 << 17);
  for (uint64_t done = 0; done < kVolume; done += block.size() * 8) {
    for (auto& w : block) w = rng();
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
  return static_cast<bool>(f);
}

// A stand-in and an install folder with the image plug-in, new for every run.
struct Site {
  explicit Site(const std::string& dir) : dir(dir) {
    srv = std::make_unique<Server>(dir + "/srv", "funcbits = 6 10 15 16 18 19 21 23 26 29\n");
    inst = std::make_unique<Install>(dir + "/inst");
    inst->Options(srv->port(), "");
    std::filesystem::create_directories(dir + "/inst/plugins");
    std::filesystem::copy_file(ZOR_IMAGE_PLUGIN, dir + "/inst/plugins/libPiImage");
    chmod((dir + "/inst/plugins/libPiImage").c_str(), 0755);
  }
  ~Site() {
    srv->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Result zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst->Run(args);
  }
  std::string dir;
  std::unique_ptr<Server> srv;
  std::unique_ptr<Install> inst;
};

double seconds(const std::function<bool()>& run, bool* ok) {
  auto t0 = std::chrono::steady_clock::now();
  *ok = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string siteDir() { return gWork.tmp->file("site" + std::to_string(++gWork.runs)); }

void ZorcBackup(benchmark::State& st, const char* readSizeFlag) {
  for (auto _ : st) {
    Site site(siteDir());
    std::vector<std::string> args = {"backup", "image", gWork.vol[0]};
    if (readSizeFlag) args.push_back(readSizeFlag);
    bool ok = false;
    double s = seconds([&] { return site.zorc(args).code == 0; }, &ok);
    if (!ok) {
      st.SkipWithError("zorc backup image failed");
      break;
    }
    st.SetIterationTime(s);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kVolume));
}

// The stand-in syncs what it stores before it commits: the second baseline does the same.
void DdCatFile(benchmark::State& st, bool synced) {
  for (auto _ : st) {
    Site site(siteDir());
    const std::string out = site.dir + "/srv/data/ddcopy";
    std::string cmd = "dd if=" + gWork.vol[0] + " bs=256k status=none | cat > " + out;
    if (synced) cmd += " && sync " + out;
    bool ok = false;
    double s = seconds([&] { return std::system(cmd.c_str()) == 0; }, &ok);
    if (!ok) {
      st.SkipWithError("dd | cat failed");
      break;
    }
    st.SetIterationTime(s);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kVolume));
}

std::unique_ptr<Site> gRestoreSite;

void ZorcRestore(benchmark::State& st) {
  for (auto _ : st) {
    std::system(("dd if=/dev/zero of=" + gWork.vol[1] + " bs=1M count=1 conv=notrunc status=none").c_str());
    bool ok = false;
    double s = seconds([&] {
      return gRestoreSite->zorc({"restore", "image", gWork.vol[0], gWork.vol[1], "-noprompt"}).code == 0;
    }, &ok);
    if (!ok || std::system(("cmp -s " + gWork.vol[0] + " " + gWork.vol[1]).c_str()) != 0) {
      st.SkipWithError("zorc restore image failed or differs");
      break;
    }
    st.SetIterationTime(s);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kVolume));
}

void CatDdFsync(benchmark::State& st) {
  const std::string copy = gWork.tmp->file("restore-source");
  if (std::system(("dd if=" + gWork.vol[0] + " of=" + copy + " bs=1M status=none").c_str()) != 0) {
    st.SkipWithError("copying the volume failed");
    return;
  }
  for (auto _ : st) {
    bool ok = false;
    double s = seconds([&] {
      return std::system(("cat " + copy + " | dd of=" + gWork.vol[1] + " bs=256k conv=fsync,notrunc status=none").c_str()) == 0;
    }, &ok);
    if (!ok) {
      st.SkipWithError("cat | dd failed");
      break;
    }
    st.SetIterationTime(s);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kVolume));
}

}  // namespace

int zorBenchSetUp() {
  if (geteuid() != 0) {
    std::printf("image benchmarks need the superuser\n");
    return 2;
  }
  zorctest::LoadCatalogue();
  gWork.tmp = std::make_unique<TestTempDir>("imgbench");
  for (int i = 0; i < 2; ++i) {
    const std::string file = gWork.tmp->file("disk" + std::to_string(i));
    if (!makeVolumeFile(file, i == 0)) return 3;
    gWork.loops[i] = capture("losetup --find --show " + file + " 2>/dev/null");
    gWork.vol[i] = gWork.loops[i].empty() ? file : gWork.loops[i];
  }
  gWork.loop = !gWork.loops[0].empty() && !gWork.loops[1].empty();
  std::printf("volumes: %s (%s, %s)\n", gWork.loop ? "1 GiB loop devices" : "1 GiB files (loop devices refused)",
              gWork.vol[0].c_str(), gWork.vol[1].c_str());
  std::printf("machine: %s, %ld cores online, work folder on %s\n", capture("uname -m").c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), capture("df -T " + gWork.tmp->path() + " | tail -1 | awk '{print $2}'").c_str());
  gRestoreSite = std::make_unique<Site>(gWork.tmp->file("restoresite"));
  if (gRestoreSite->zorc({"backup", "image", gWork.vol[0]}).code != 0) return 4;
  benchmark::RegisterBenchmark("image/zorc_backup", ZorcBackup, nullptr)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("image/zorc_backup_1MiB_buffers", ZorcBackup, "-testflags=imgreadsize:1024")
      ->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("image/dd_cat_into_the_data_folder", DdCatFile, false)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("image/dd_cat_into_the_data_folder_synced", DdCatFile, true)
      ->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("image/zorc_restore", ZorcRestore)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("image/cat_dd_fsync", CatDdFsync)->UseManualTime()->Iterations(1);
  return 0;
}

void zorBenchTearDown() {
  gRestoreSite.reset();
  for (const std::string& d : gWork.loops)
    if (!d.empty()) std::system(("losetup -d " + d + " >/dev/null 2>&1").c_str());
  gWork.tmp.reset();
}
