// The main job as a user runs it, against what such a user would otherwise pick: zorc's
// first INCREMENTAL of a tree (plain, with deduplication and compression, with AES-256
// client encryption) and its RESTORE into an empty folder, against `tar cf - TREE | cat`,
// `tar xf`, restic (init, backup, restore latest) and borg (init -e repokey, create,
// extract) of the same trees, in one run.  Trees (bench/bench_tree.h, fixed seeds): about
// 1 GiB mixed, and 50,000 files of 200 to 8,000 bytes; made once in a private work folder
// and read once, so that they are in the page cache.  Every backup goes to an empty
// target (a new stand-in on loopback with a new data folder, or a new repository), every
// restore into an empty folder, and every restore is compared with its source.  The rows
// are in bench/backup_run.h, which the quick test shares.
//
// Besides `tar cf - | cat` (the reading floor) tar also writes its archive into a file of
// the work folder, the file system of the stand-in's data; zorc also runs with
// deduplication, compression and AES-256 together (what restic's backup does), and every
// zorc row once more at RESOURCEUTILIZATION 10.
//
// Each row is one timed child process per repetition; its peak memory and CPU time, and
// those of the stand-in of that run, go out as counters, with the bytes the run left in
// its archive, repository or stand-in data folder.  After the shared summary one table
// gives the medians, the ratios and whether each target is met: mixed-tree backup at most
// 1.2x tar cf FILE; 50,000 files at most 1.5x tar cf FILE; restore at most 0.9x tar xf in
// its slowest repetition; RESTORE BACKUPSET from the set's 256 MiB file volumes at most
// 1.2x tar xf (-location=server beside); deduplication and compression, with AES-256 and
// without, at most 1.5x restic's backup; AES-256 alone at most 0.7x; the peak memory of
// zorc and its stand-in together during a backup at most borg's; at RESOURCEUTILIZATION
// 10, 50,000 files at most 1.2x tar cf FILE, restore at most 1.0x tar xf, deduplication
// and compression at most 1.0x restic's backup (1.2x with AES-256 too), and LAN-free at
// least 0.9 times the throughput of its LAN road; and each of those rows but the 50,000
// files (a backup too short for the sessions to count) faster than the same row without
// the option.  Each zorc row also gives the voluntary context switches of zorc and its
// stand-in per GiB moved (csw_per_GiB), at most 5,000 on the restore rows.  The restores
// are offered further data paths by the stand-in; a line per zorc row says how many
// sessions it held.  The machine is named at the start (processor, the cores the program
// may use, the work folder's file system).
// The program reports and does not assert: it exits 0 when every run completed and every
// restore compared equal.
//
// At the end the many-files backup runs once more, untimed, on a pseudo-terminal and
// redirected, and its console output is checked: the per-object lines, message 1898 at
// every 500 objects exactly once, the spinner only after 3 seconds without a message
// (none at all when redirected), final statistics that count the tree.
//
// With ZOR_BENCH_QUICK=1 in the environment it uses tiny trees and one run of each row,
// and prints the ratios without verdicts.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/backup_run.h"
#include "bench/zorbench.h"

namespace {

constexpr double kRunLimitSeconds = 1800;  // a run still going then is stopped and fails

bool gQuick = false;
std::unique_ptr<backuprun::Work> gWork;
std::unique_ptr<backuprun::Runner> gRunner;
std::map<std::string, std::vector<backuprun::Sample>> gSamples;
std::map<std::string, std::string> gFailures;  // row: why its last failed run failed

// With ZOR_BENCH_BASE_ZORC set, every zorc row also runs that program under the row's
// name with "base:" before it, interleaved with the others.
std::deque<backuprun::Row> gBaseRows;
std::deque<std::string> gBaseNames;

void runRow(benchmark::State& state, const backuprun::Row* row) {
  const bool base = strncmp(row->name, "base:", 5) == 0;
  for (auto _ : state) {
    gWork->UseZorc(base ? "zorc-base" : "zorc");
    const backuprun::Sample s = gRunner->Run(*row);
    gWork->UseZorc("zorc");
    if (!s.ok) {
      gFailures[row->name] = s.why;
      fprintf(stderr, "%s: %s\n", row->name, s.why.c_str());
      state.SkipWithError("the run failed or its restore differed (see above)");
      return;
    }
    gSamples[row->name].push_back(s);
    state.SetIterationTime(s.seconds);
    state.counters["cpu_s"] = s.cpuSeconds;
    state.counters["peak_rss_MiB"] = static_cast<double>(s.peakRssKiB) / 1024;
    state.counters["written_MiB"] = static_cast<double>(s.bytesWritten) / (1 << 20);
    if (s.hasServer) {
      state.counters["standin_cpu_s"] = s.serverCpuSeconds;
      state.counters["standin_peak_rss_MiB"] = static_cast<double>(s.serverPeakRssKiB) / 1024;
      state.counters["sessions"] = s.sessions;
      state.counters["csw_per_GiB"] = s.SwitchesPerGiB();
    }
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figures {
  bool have = false;
  double med = 0, min = 0, max = 0, cpu = 0, rssMiB = 0, serverCpu = 0, serverRssMiB = 0, writtenMiB = 0;
  double bothRssMiB = 0;  // zorc's and the stand-in's peaks together
  double switchesPerGiB = 0;  // zorc's and the stand-in's voluntary context switches
  int sessionsMin = 0, sessionsMax = 0;
  size_t runs = 0;
};

Figures figures(const std::string& row) {
  Figures f;
  auto it = gSamples.find(row);
  if (it == gSamples.end() || it->second.empty()) return f;
  std::vector<double> t, c, r, sc, sr, wr, both, sw;
  f.sessionsMin = it->second.front().sessions;
  for (const backuprun::Sample& s : it->second) {
    f.sessionsMin = std::min(f.sessionsMin, s.sessions);
    f.sessionsMax = std::max(f.sessionsMax, s.sessions);
    wr.push_back(static_cast<double>(s.bytesWritten) / (1 << 20));
    both.push_back(static_cast<double>(s.peakRssKiB + s.serverPeakRssKiB) / 1024);
    t.push_back(s.seconds);
    c.push_back(s.cpuSeconds);
    r.push_back(static_cast<double>(s.peakRssKiB) / 1024);
    sc.push_back(s.serverCpuSeconds);
    sr.push_back(static_cast<double>(s.serverPeakRssKiB) / 1024);
    sw.push_back(s.SwitchesPerGiB());
  }
  f.have = true;
  f.med = median(t);
  f.min = *std::min_element(t.begin(), t.end());
  f.max = *std::max_element(t.begin(), t.end());
  f.cpu = median(c);
  f.rssMiB = median(r);
  f.serverCpu = median(sc);
  f.serverRssMiB = median(sr);
  f.writtenMiB = median(wr);
  f.bothRssMiB = median(both);
  f.switchesPerGiB = median(sw);
  f.runs = t.size();
  return f;
}

// A target: the row's figure against the baseline's, at most limit; for a limit of the
// voluntary context switches (no baseline) the row's median per GiB moved.
struct Target {
  const char* row;
  const char* baseline;
  double limit;
  bool memory;          // peak memory instead of time
  bool slowest = false;  // the row's slowest repetition against the baseline's median
};
constexpr const char* kSwitches = "csw_per_GiB";
constexpr Target kTargets[] = {
    {"zorc_incr_mixed", "tar_cf_file_mixed", 1.2, false},
    {"zorc_incr_many", "tar_cf_file_many", 1.5, false},
    {"zorc_restore_mixed", "tar_xf_mixed", 0.9, false, true},
    {"zorc_restore_bset_file_mixed", "tar_xf_mixed", 1.2, false},
    {"zorc_incr_mixed_dedup_compress_aes256", "restic_backup_mixed", 1.5, false},
    {"zorc_incr_mixed_aes256", "restic_backup_mixed", 0.7, false},
    {"zorc_incr_mixed_dedup_compress", "restic_backup_mixed", 1.5, false},
    {"zorc_incr_mixed", "borg_create_mixed", 1.0, true},
    {"zorc_incr_mixed_dedup_compress", "borg_create_mixed", 1.0, true},
    {"zorc_incr_many", "borg_create_many", 1.0, true},
    // LAN-free at least 0.9 times the throughput of the same backup to the server.
    {"zorc_loop_incr_mixed_lanfree", "zorc_loop_incr_mixed_lan", 1.11, false},
    // The same jobs with the most sessions the client may use.
    {"zorc_incr_many_ru10", "tar_cf_file_many", 1.2, false},
    {"zorc_restore_mixed_ru10", "tar_xf_mixed", 1.0, false},
    {"zorc_incr_mixed_dedup_compress_ru10", "restic_backup_mixed", 1.0, false},
    {"zorc_incr_mixed_dedup_compress_aes256_ru10", "restic_backup_mixed", 1.2, false},
    {"zorc_loop_incr_mixed_lanfree_ru10", "zorc_loop_incr_mixed_lan_ru10", 1.11, false},
    // More sessions have to be faster than the same row without them.
    {"zorc_incr_mixed_ru10", "zorc_incr_mixed", 1.0, false},
    {"zorc_restore_mixed_ru10", "zorc_restore_mixed", 1.0, false},
    {"zorc_incr_mixed_dedup_compress_ru10", "zorc_incr_mixed_dedup_compress", 1.0, false},
    {"zorc_incr_mixed_dedup_compress_aes256_ru10", "zorc_incr_mixed_dedup_compress_aes256", 1.0, false},
    {"zorc_loop_incr_mixed_lanfree_ru10", "zorc_loop_incr_mixed_lanfree", 1.0, false},
    // Hand-offs between threads that sleep: the restores' switches per GiB.
    {"zorc_restore_mixed", kSwitches, 5000, false},
    {"zorc_restore_mixed_ru10", kSwitches, 5000, false},
    {"zorc_restore_bset_file_mixed", kSwitches, 5000, false},
    {"zorc_restore_bset_server_mixed", kSwitches, 5000, false},
};

// The other tools' rows of the same job, for the ratios without a target.
const char* const kAlike[][5] = {
    {"zorc_incr_mixed", "tar_cf_mixed", "tar_cf_file_mixed", "restic_backup_mixed", "borg_create_mixed"},
    {"zorc_incr_mixed_ru10", "tar_cf_mixed", "tar_cf_file_mixed", "restic_backup_mixed", "borg_create_mixed"},
    {"zorc_incr_mixed_dedup_compress", "tar_cf_mixed", "tar_cf_file_mixed", "restic_backup_mixed",
     "borg_create_mixed"},
    {"zorc_incr_mixed_dedup_compress_ru10", "tar_cf_mixed", "tar_cf_file_mixed", "restic_backup_mixed",
     "borg_create_mixed"},
    {"zorc_incr_mixed_aes256", "tar_cf_mixed", "tar_cf_file_mixed", "restic_backup_mixed", "borg_create_mixed"},
    {"zorc_incr_mixed_aes256_ru10", "tar_cf_mixed", "tar_cf_file_mixed", "restic_backup_mixed", "borg_create_mixed"},
    {"zorc_incr_mixed_dedup_compress_aes256", "tar_cf_mixed", "tar_cf_file_mixed", "restic_backup_mixed",
     "borg_create_mixed"},
    {"zorc_incr_mixed_dedup_compress_aes256_ru10", "tar_cf_mixed", "tar_cf_file_mixed", "restic_backup_mixed",
     "borg_create_mixed"},
    {"zorc_incr_many", "tar_cf_many", "tar_cf_file_many", "restic_backup_many", "borg_create_many"},
    {"zorc_incr_many_ru10", "tar_cf_many", "tar_cf_file_many", "restic_backup_many", "borg_create_many"},
    {"zorc_restore_mixed", "tar_xf_mixed", "restic_restore_mixed", "borg_extract_mixed", nullptr},
    {"zorc_restore_mixed_ru10", "tar_xf_mixed", "restic_restore_mixed", "borg_extract_mixed", nullptr},
    {"zorc_restore_bset_server_mixed", "tar_xf_mixed", "zorc_restore_bset_file_mixed", "zorc_restore_mixed", nullptr},
};

// The first line of a failure and its first warning or error lines.
std::string brief(const std::string& why) {
  std::string first = why.substr(0, why.find('\n')), problems = backuprun::Problems(why);
  size_t at = 0;
  for (int i = 0; i < 4 && at != std::string::npos; ++i) at = problems.find('\n', at + 1);
  if (at != std::string::npos) problems = problems.substr(0, at + 1) + "  ...\n";
  return problems.empty() ? first : first + "\n" + problems;
}

// The processor, the cores this program may use and the work folder's file system.
void printMachine(const std::string& folder) {
  std::string model = "unknown processor";
  FILE* f = fopen("/proc/cpuinfo", "r");
  if (f) {
    char line[512];
    while (fgets(line, sizeof line, f))
      if (strncmp(line, "model name", 10) == 0 && strchr(line, ':')) {
        model = strchr(line, ':') + 2;
        if (!model.empty() && model.back() == '\n') model.pop_back();
        break;
      }
    fclose(f);
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
  struct statfs fs {};
  const bool known = statfs(folder.c_str(), &fs) == 0;
  // The magic number as the kernel keeps it: 32 bits, whatever the width of f_type.
  const uint32_t magic = known ? static_cast<uint32_t>(fs.f_type) : 0;
  const char* kind = !known                ? "unknown"
                     : magic == 0x01021994u ? "tmpfs"
                     : magic == 0xEF53u     ? "ext2/3/4"
                     : magic == 0x58465342u ? "xfs"
                     : magic == 0x9123683Eu ? "btrfs"
                                            : "other";
  printf("machine: %s, %ld cores online, %d usable by this run; work folder %s on %s\n", model.c_str(),
         sysconf(_SC_NPROCESSORS_ONLN), usable, folder.c_str(), kind);
}

void printTable() {
  printf("\nBackup benchmark%s: medians of %s, seconds; memory in MiB (peak resident)\n",
         gQuick ? " (quick: tiny trees, one run, no verdicts)" : "", gQuick ? "one run" : "the repetitions");
  printf("%-42s %9s %9s %9s %7s %8s %8s %9s %9s %9s\n", "row", "median", "min", "max", "cpu_s", "peak", "standin",
         "stand_cpu", "written", "csw/GiB");
  std::vector<const backuprun::Row*> rows;
  for (const backuprun::Row& row : backuprun::kRows) rows.push_back(&row);
  for (const backuprun::Row& row : gBaseRows) rows.push_back(&row);
  for (const backuprun::Row* rowP : rows) {
    const backuprun::Row& row = *rowP;
    const Figures f = figures(row.name);
    if (!f.have) {
      if (gFailures.count(row.name)) printf("%-42s failed: %s\n", row.name, brief(gFailures[row.name]).c_str());
      else printf("%-42s not run\n", row.name);
      continue;
    }
    char server[32] = "-", serverCpu[32] = "-", switches[32] = "-";
    if (row.tool == backuprun::Program::zorc) {
      snprintf(server, sizeof server, "%.1f", f.serverRssMiB);
      snprintf(serverCpu, sizeof serverCpu, "%.2f", f.serverCpu);
      snprintf(switches, sizeof switches, "%.0f", f.switchesPerGiB);
    }
    char written[32] = "-";
    if (row.kind == backuprun::Row::backup && f.writtenMiB > 0) snprintf(written, sizeof written, "%.1f", f.writtenMiB);
    printf("%-42s %9.3f %9.3f %9.3f %7.2f %8.1f %8s %9s %9s %9s\n", row.name, f.med, f.min, f.max, f.cpu, f.rssMiB,
           server, serverCpu, written, switches);
  }
  printf("\n%-42s %-38s %8s %7s %s\n", "target", "against", "ratio", "limit", gQuick ? "" : "verdict");
  for (const Target& t : kTargets) {
    const Figures a = figures(t.row);
    if (t.baseline == kSwitches) {
      if (!a.have) {
        printf("%-42s %-38s %8s %7.0f %s\n", t.row, t.baseline, "-", t.limit, gQuick ? "" : "not met (no figure)");
        continue;
      }
      printf("%-42s %-38s %8.0f %7.0f %s  (zorc + stand-in, median)\n", t.row, t.baseline, a.switchesPerGiB, t.limit,
             gQuick ? "" : a.switchesPerGiB <= t.limit ? "met" : "not met");
      continue;
    }
    const Figures b = figures(t.baseline);
    if (!a.have || !b.have) {
      printf("%-42s %-38s %8s %7.2f %s\n", t.row, t.baseline, "-", t.limit, gQuick ? "" : "not met (no figure)");
      continue;
    }
    // Memory: zorc and the stand-in together against the other tool.
    const double ratio = t.memory ? a.bothRssMiB / b.rssMiB : (t.slowest ? a.max : a.med) / b.med;
    printf("%-42s %-38s %8.3f %7.2f %s%s\n", t.row, t.baseline, ratio, t.limit,
           gQuick ? "" : ratio <= t.limit ? "met" : "not met",
           t.memory ? "  (peak memory, zorc + stand-in)" : t.slowest ? "  (slowest repetition)" : "");
  }
  // A backup: the node's session peak on the stand-in; a restore: the sessions that streamed it.
  printf("\n%-42s %s\n", "sessions on the stand-in", "fewest to most over the repetitions");
  for (const backuprun::Row* rowP : rows) {
    const Figures f = figures(rowP->name);
    if (!f.have || rowP->tool != backuprun::Program::zorc) continue;
    printf("%-42s %d to %d %s\n", rowP->name, f.sessionsMin, f.sessionsMax,
           rowP->kind == backuprun::Row::restore && rowP->set == backuprun::Row::noSet ? "restoring" : "at once");
  }
  printf("\n%-42s %-22s %8s\n", "ratio without a target", "against", "ratio");
  for (const auto& alike : kAlike) {
    const Figures a = figures(alike[0]);
    for (int i = 1; i < 5 && alike[i]; ++i) {
      const Figures b = figures(alike[i]);
      if (a.have && b.have) printf("%-42s %-22s %8.3f\n", alike[0], alike[i], a.med / b.med);
    }
  }
  fflush(stdout);
}

}  // namespace

int zorBenchSetUp() {
  const char* quick = getenv("ZOR_BENCH_QUICK");
  if (quick && *quick && strcmp(quick, "0") != 0 && strcmp(quick, "1") != 0) {
    fprintf(stderr, "backup_bench: ZOR_BENCH_QUICK is 1 (tiny trees, one run) or 0, not \"%s\"\n", quick);
    return 2;
  }
  gQuick = quick && strcmp(quick, "1") == 0;
  const std::string missing =
      backuprun::MissingTools({backuprun::kTar, backuprun::kRestic, backuprun::kBorg});
  if (!missing.empty()) {
    fprintf(stderr, "backup_bench: %s", missing.c_str());
    return 2;
  }
  backuprun::CatchSignals();
  gWork = std::make_unique<backuprun::Work>();
  const std::string why = gWork->Make(gQuick ? backuprun::kQuickSizes : backuprun::kFullSizes);
  if (!why.empty()) {
    fprintf(stderr, "backup_bench: %s\n", why.c_str());
    return 1;
  }
  printMachine(gWork->root());
  printf("trees: mixed %zu files %llu bytes, many %zu files %llu bytes\n", gWork->mixed().stats.files,
         static_cast<unsigned long long>(gWork->mixed().stats.bytes), gWork->many().stats.files,
         static_cast<unsigned long long>(gWork->many().stats.bytes));
  gRunner = std::make_unique<backuprun::Runner>(gWork.get(), kRunLimitSeconds);
  for (const backuprun::Row& row : backuprun::kRows) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(row.name, runRow, &row);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (gQuick) b->Repetitions(1);
  }
  const char* base = getenv("ZOR_BENCH_BASE_ZORC");
  for (const backuprun::Row& row : backuprun::kRows) {
    if (!base || !*base || row.tool != backuprun::Program::zorc) continue;
    gBaseNames.push_back(std::string("base:") + row.name);
    gBaseRows.push_back(row);
    gBaseRows.back().name = gBaseNames.back().c_str();
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(gBaseRows.back().name, runRow, &gBaseRows.back());
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (gQuick) b->Repetitions(1);
  }
  return 0;
}

void zorBenchTearDown() {
  // Nothing ran when the rows were only listed: no table, no console check.
  const bool ran = gRunner != nullptr && (!gSamples.empty() || !gFailures.empty());
  bool failed = false;
  if (ran) {
    printTable();
    // The many-files backup once more, untimed, for what its console shows.
    for (const bool terminal : {true, false}) {
      const std::string why = backuprun::CheckLongBackup(gWork.get(), gWork->many(), terminal);
      printf("console of the %zu-file backup, %s: %s\n", gWork->many().stats.files,
             terminal ? "on a pseudo-terminal" : "redirected to a file", why.empty() ? "as it should be" : "");
      if (!why.empty()) printf("%s", why.c_str());
      failed = failed || !why.empty();
    }
    fflush(stdout);
  }
  gRunner.reset();
  gWork.reset();
  // Every run completed and every restore compared equal.
  if (!gFailures.empty()) failed = true;
  if (ran && failed) {
    fflush(nullptr);
    std::exit(1);
  }
}
