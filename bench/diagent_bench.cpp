// The remote agent as the GUI uses it, against what it stands on, in one run:
// - a folder of 100,000 entries listed through diGetDirEntries (from the request to the
//   end of the listing, timed inside the scripted GUI, which does not log the entries)
//   against `find DIR -maxdepth 1 -printf '%m %u %s %T@\n'` of it: at most 5x;
// - the ~1 GiB mixed tree of the backup benchmark (bench/bench_tree.h) backed up
//   selectively through the agent (the scripted GUI launches the agent, signs on, backs
//   up and shuts it down) against `zorc selective` of the same tree, each into a new
//   stand-in: at most 1.15x;
// - its restore through the agent into an empty folder against `zorc restore`, both from
//   one stand-in holding the tree: at most 1.15x; every restore is compared with the tree;
// - a preview of the tree through the agent into a file of its log folder against `zorc
//   preview backup` of the same files to the same stand-in: at most 1.2x.
// Each row is one timed child process per repetition.  After the shared summary a table
// gives the medians, the ratios and whether each target is met.  The program reports and
// does not assert: it exits 0 when every run completed and every restore compared equal.
// ZOR_BENCH_QUICK=1 uses tiny trees and one run of each tree row, without their verdicts;
// the listing keeps its 100,000 entries (they take little room) and its repetitions.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/backup_run.h"
#include "bench/zorbench.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"

namespace {

constexpr double kRunLimitSeconds = 1800;
constexpr size_t kDirEntries = 100000;

bool gQuick = false;
std::unique_ptr<backuprun::Work> gWork;
std::unique_ptr<backuprun::Server> gRestoreServer;  // holds one backup of the mixed tree
std::string gBigDir, gFs;                           // the listed folder and its file space
std::map<std::string, std::vector<double>> gSeconds;
std::map<std::string, std::string> gFailures;

std::string fileSpaceOf(const std::string& path) { return testMountOf(path); }
std::string below(const std::string& path) {
  const std::string fs = fileSpaceOf(path);
  return fs == "/" ? path : path.substr(fs.size());
}

// The agent beside zorc in the install folder, zor.sys naming the server at port; the
// node's password is kept in the folder's password file, where the agent reads it.
bool agentOptions(int port) {
  return gWork->Options(port, "   PASSWORDACCESS GENERATE\n   PASSWORDDIR " + gWork->install() +
                                  "/pw\n   WEBPORTS 0 0\n   COMMRESTARTDURATION 0\n");
}
bool storePassword() {
  const std::string dir = gWork->install() + "/pw";
  if (mkdir(dir.c_str(), 0700) != 0) return false;
  psPasswordFile f((dir + "/KVT.PWD").c_str());
  return f.writePassword(PSWD_NODE, gWork->password().c_str(), "BENCH", "STANDIN", nullptr) == 0;
}

// The mount point that holds path: the file space the agent stores it under.
std::string mountOf(std::string path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "/";
  const dev_t dev = st.st_dev;
  while (path.size() > 1) {
    const size_t slash = path.rfind('/');
    const std::string up = slash == 0 ? "/" : path.substr(0, slash);
    if (stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    path = up;
  }
  return path;
}

// The GUI's query of the file space of path, its id kept as ${fsid}.
std::string keepFsId(const std::string& path) {
  const std::string fs = mountOf(path);
  return "send diBeginTxn\nsend diGetCorrTable tableType=0 fsName=" + fs + " node=NODE1\nrecv diCorrTableEntry fsName=" +
         fs + "\nkeep fsID fsid\nrecv diEndTxn vote=1\n";
}

std::string signOn() {
  return "launch\nconnect\nidentify nodeName=BENCH\nsend diSignOn id=BENCH\nrecv diSignOnResp resultCode=0\n"
         "authenticate " + gWork->password() + " one 0\n";
}
const char* const kShutdown = "send diShutdownAgent\nwait-exit 0 600\n";

// Runs the scripted GUI with the script; its log in *log.
benchtree::ChildRun gui(const std::string& script, std::string* log) {
  const std::string dir = gWork->Fresh("gui");
  if (!backuprun::WritePrivate(dir + "/script", script)) return {};
  benchtree::ChildRun r = backuprun::Exec(
      {GUI_STANDIN_BIN, "--script", dir + "/script", "--agent", gWork->install() + "/zoragent", "--optfile",
       gWork->install() + "/zor.opt", "--agent-stdout", dir + "/agent.out", "--agent-stderr", dir + "/agent.err",
       "--log", dir + "/log", "--wait", "600"},
      gWork->ZorcEnvironment(), gWork->install(), dir + "/gui.out", kRunLimitSeconds);
  *log = backuprun::ReadFile(dir + "/log") + backuprun::ReadFile(dir + "/gui.out") +
         backuprun::ReadFile(dir + "/agent.err");
  gWork->Drop(dir);
  return r;
}

double mark(const std::string& log, const std::string& name) {
  const std::string key = "mark " + name + " ";
  const size_t at = log.find(key);
  return at == std::string::npos ? -1 : atof(log.c_str() + at + key.size());
}

void record(benchmark::State& state, const char* row, bool ok, double seconds, const std::string& why) {
  if (!ok) {
    gFailures[row] = why;
    fprintf(stderr, "%s: %s\n", row, backuprun::Tail(why, 12).c_str());
    state.SkipWithError("the run failed or its restore differed (see above)");
    return;
  }
  gSeconds[row].push_back(seconds);
  state.SetIterationTime(seconds);
}

void agentListing(benchmark::State& state) {
  for (auto _ : state) {
    if (!agentOptions(gRestoreServer->port())) return record(state, "agent_list_dir", false, 0, "no zor.sys");
    std::string log;
    const benchtree::ChildRun r = gui(signOn() + "verbs off\nmark begin\nsend diBeginTxn\nsend diGetDirEntries fs=" +
                                          gFs + " hl=" + below(gBigDir) + " ll=/*\n"
                                          "recv-until diEndTxn vote=2 reason=0 errorCode=0\nmark end\nverbs on\n" +
                                          kShutdown,
                                      &log);
    const double t = mark(log, "end") - mark(log, "begin");
    // Every entry came: the verbs of the listing are at least one per entry.
    const size_t at = log.find(" verbs not logged");
    const size_t start = at == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    const unsigned long verbs = at == std::string::npos ? 0 : strtoul(log.c_str() + start, nullptr, 10);
    const size_t entries = kDirEntries;
    const bool ok = r.exitCode == 0 && t > 0 && verbs >= entries;
    record(state, "agent_list_dir", ok, t,
           "listing through the agent (" + std::to_string(entries) + " entries expected):\n" + log);
  }
}

void findListing(benchmark::State& state) {
  for (auto _ : state) {
    const std::string out = gWork->root() + "/find.out";
    const benchtree::ChildRun r = backuprun::Exec({backuprun::Which("find"), gBigDir, "-maxdepth", "1", "-printf",
                                                   "%m %u %s %T@\\n"},
                                                  gWork->env(), gWork->root(), out, kRunLimitSeconds);
    record(state, "find_list_dir", r.exitCode == 0, r.seconds, "find failed: " + backuprun::ReadFile(out));
  }
}

// A new stand-in for each backup: every run sends the whole tree into an empty server.
void backupRow(benchmark::State& state, bool agent) {
  const char* row = agent ? "agent_selective_mixed" : "zorc_selective_mixed";
  const std::string src = gWork->mixed().path;
  for (auto _ : state) {
    const std::string dir = gWork->Fresh("server");
    gWork->Drop(dir);
    backuprun::Server server;
    if (!server.Start(dir, gWork->password()) || !agentOptions(server.port()))
      return record(state, row, false, 0, "the stand-in did not start");
    benchtree::ChildRun r;
    std::string log;
    if (agent) {
      r = gui(signOn() + "verbs off\nsend diBeginBackup\nrecv diBeginBackupResp verbVersion=1\nsend diBeginTxn\n"
                         "send diBackup backupType=2 hl=" + src + " ll=/* wildcarded=1 fullyWildcarded=1 "
                         "isSubdirsIncluded=1 finished=1\nrecv-until diEndTxn vote=1 reason=0\nverbs on\n" + kShutdown,
              &log);
    } else {
      const std::string out = gWork->root() + "/zorc.out";
      r = gWork->Zorc({"selective", src + "/*", "-subdir=yes"}, out, kRunLimitSeconds);
      log = backuprun::ReadFile(out);
    }
    server.Stop();
    gWork->Drop(dir);
    record(state, row, r.exitCode == 0, r.seconds, log);
  }
}

void restoreRow(benchmark::State& state, bool agent) {
  const char* row = agent ? "agent_restore_mixed" : "zorc_restore_mixed";
  const std::string src = gWork->mixed().path;
  for (auto _ : state) {
    if (!agentOptions(gRestoreServer->port())) return record(state, row, false, 0, "no zor.sys");
    const std::string dst = gWork->Fresh("restored");
    benchtree::ChildRun r;
    std::string log;
    if (agent) {
      r = gui(signOn() + keepFsId(src) +
                  "verbs off\nsend diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\nsend diBeginTxn\n"
                  "send diRestore fsID=${fsid} hl=" + src + " ll=/* destination=" + dst + "/ procSubDirs=1 replaceFile=2 "
                         "objState=1 finished=1\nrecv-until diEndTxn vote=1 reason=0\nverbs on\n" + kShutdown,
              &log);
    } else {
      const std::string out = gWork->root() + "/zorc.out";
      r = gWork->Zorc({"restore", src + "/*", dst + "/", "-subdir=yes"}, out, kRunLimitSeconds);
      log = backuprun::ReadFile(out);
    }
    std::string why = r.exitCode == 0 ? backuprun::CompareTrees(src, dst + "/mixed") : log;
    gWork->Drop(dst);
    record(state, row, why.empty(), r.seconds, why);
  }
}

// A preview of the mixed tree into a file of the log folder, against zorc's preview of the
// same files to the same stand-in.
void previewRow(benchmark::State& state, bool agent) {
  const char* row = agent ? "agent_preview_mixed" : "zorc_preview_mixed";
  const std::string src = gWork->mixed().path;
  for (auto _ : state) {
    if (!agentOptions(gRestoreServer->port())) return record(state, row, false, 0, "no zor.sys");
    benchtree::ChildRun r;
    std::string log;
    if (agent) {
      r = gui(signOn() + "send diPreview backupType=2 hl=" + src + " ll=/* wildcarded=1 fullyWildcarded=1 "
                         "isSubdirsIncluded=1 isFirst=1 finished=1 prevFileName=bench-preview.txt\n"
                         "recv diResponse resp=0\n" + kShutdown,
              &log);
    } else {
      // zorc asks before it writes the listing: the answer comes on its input.
      const std::string out = gWork->root() + "/zorc.out";
      r = backuprun::Exec({"/bin/sh", "-c",
                           "echo y | ./zorc preview backup " + backuprun::Quoted(src + "/*") + " -subdir=yes -filename=" +
                               backuprun::Quoted(gWork->root() + "/zorc-preview.txt")},
                          gWork->ZorcEnvironment(), gWork->install(), out, kRunLimitSeconds);
      log = backuprun::ReadFile(out);
    }
    // zorc ends a preview that listed excluded objects with its warning code 8.
    record(state, row, r.exitCode == 0 || (!agent && r.exitCode == 8), r.seconds, log);
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Target {
  const char* row;
  const char* baseline;
  double limit;
  bool tree;  // a row of the trees (no verdict in the quick run)
};
constexpr Target kTargets[] = {
    {"agent_list_dir", "find_list_dir", 5.0, false},
    {"agent_selective_mixed", "zorc_selective_mixed", 1.15, true},
    {"agent_restore_mixed", "zorc_restore_mixed", 1.15, true},
    {"agent_preview_mixed", "zorc_preview_mixed", 1.2, true},
};

}  // namespace

int zorBenchSetUp() {
  const char* quick = getenv("ZOR_BENCH_QUICK");
  gQuick = quick && strcmp(quick, "1") == 0;
  backuprun::CatchSignals();
  gWork = std::make_unique<backuprun::Work>();
  std::string why = gWork->Make(gQuick ? backuprun::kQuickSizes : backuprun::kFullSizes);
  if (why.empty() && !backuprun::WritePrivate(gWork->install() + "/.probe", "")) why = "no install folder";
  if (!why.empty()) {
    fprintf(stderr, "diagent_bench: %s\n", why.c_str());
    return 1;
  }
  // The agent beside zorc.
  benchtree::ChildRun c = backuprun::Exec({"/bin/cp", ZORAGENT_BIN, gWork->install() + "/zoragent"}, gWork->env(),
                                          "/", "/dev/null", 0);
  // The listed folder: empty files with names of 40 characters.
  gBigDir = gWork->root() + "/big";
  const size_t n = kDirEntries;
  const benchtree::ChildRun m = backuprun::Exec(
      {"/bin/sh", "-c",
       "mkdir -p " + backuprun::Quoted(gBigDir) + " && cd " + backuprun::Quoted(gBigDir) +
           " && seq -f 'an-entry-of-the-big-folder-number-%07g' 1 " + std::to_string(n) + " | xargs touch"},
      gWork->env(), "/", gWork->root() + "/big.out", 0);
  gFs = fileSpaceOf(gBigDir);
  gRestoreServer = std::make_unique<backuprun::Server>();
  const std::string dir = gWork->Fresh("restore-server");
  gWork->Drop(dir);
  if (c.exitCode != 0 || m.exitCode != 0 || !storePassword() || !gRestoreServer->Start(dir, gWork->password()) ||
      !agentOptions(gRestoreServer->port())) {
    fprintf(stderr, "diagent_bench: the agent, the big folder or the stand-in could not be set up\n");
    return 1;
  }
  const benchtree::ChildRun b =
      gWork->Zorc({"selective", gWork->mixed().path + "/*", "-subdir=yes"}, gWork->root() + "/first.out", 0);
  if (b.exitCode != 0) {
    fprintf(stderr, "diagent_bench: the first backup failed:\n%s\n", backuprun::ReadFile(gWork->root() + "/first.out").c_str());
    return 1;
  }
  printf("trees: mixed %zu files %llu bytes; listed folder %zu entries on %s\n", gWork->mixed().stats.files,
         static_cast<unsigned long long>(gWork->mixed().stats.bytes), n, gFs.c_str());
  auto reg = [](const char* name, auto fn, bool tree) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, fn);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (gQuick && tree) b->Repetitions(1);
  };
  reg("agent_list_dir", agentListing, false);
  reg("find_list_dir", findListing, false);
  reg("agent_selective_mixed", [](benchmark::State& s) { backupRow(s, true); }, true);
  reg("zorc_selective_mixed", [](benchmark::State& s) { backupRow(s, false); }, true);
  reg("agent_restore_mixed", [](benchmark::State& s) { restoreRow(s, true); }, true);
  reg("zorc_restore_mixed", [](benchmark::State& s) { restoreRow(s, false); }, true);
  reg("agent_preview_mixed", [](benchmark::State& s) { previewRow(s, true); }, true);
  reg("zorc_preview_mixed", [](benchmark::State& s) { previewRow(s, false); }, true);
  return 0;
}

void zorBenchTearDown() {
  if (gRestoreServer) {
    printf("\nRemote agent benchmark%s: medians, seconds\n",
           gQuick ? " (quick: tiny trees, one run of their rows, no verdicts for them)" : "");
    printf("%-26s %-24s %9s %9s %7s %s\n", "row", "against", "median", "baseline", "ratio", "verdict");
    for (const Target& t : kTargets) {
      const bool judged = !gQuick || !t.tree;
      const double a = median(gSeconds[t.row]), b = median(gSeconds[t.baseline]);
      if (a <= 0 || b <= 0) {
        printf("%-26s %-24s %9s %9s %7s %s\n", t.row, t.baseline, "-", "-", "-", judged ? "not met (no figure)" : "");
        continue;
      }
      printf("%-26s %-24s %9.3f %9.3f %7.3f %s (limit %.2f)\n", t.row, t.baseline, a, b, a / b,
             !judged ? "" : a / b <= t.limit ? "met" : "not met", t.limit);
    }
    fflush(stdout);
  }
  gRestoreServer.reset();
  gWork.reset();
  if (!gFailures.empty()) {
    fflush(nullptr);
    std::exit(1);
  }
}
