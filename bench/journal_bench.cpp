// The journal-based incremental of a 100,000-file tree with 100 changed files against a
// full incremental walk of the same tree with the same 100 changes, both through the
// backup engine against the stand-in server on loopback, in the same run.  The stand-in
// journal daemon watches the tree; before every repetition 100 files get new contents,
// and the run starts once the journal holds them.  Both runs back up the same 100 files
// and end with the daemon's journal valid and empty.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_tree.h"
#include "bench/zorbench.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/scan/baentrytab.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/opt/optstore.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/psproc.h"
#include "engine_util.h"
#include "tests/common/engine_env.h"
#include "tests/common/journal_proc.h"
#include "tests/common/journal_wait.h"
#include "tests/common/test_files.h"

namespace {

constexpr size_t kFiles = 100000;
constexpr size_t kChanges = 100;

struct Setup {
  TestTempDir dir{"jnlbench"};
  std::string root, jdir;
  journaltest::JournalStandin daemon;
  std::unique_ptr<enginetest::FrontEnd> fe;
  bool borrowed = false;
  bool envUp = false;
  int round = 0;
  size_t backups = 0;  // backups run, each ends with the daemon told
  size_t files = 0;
};
Setup* gSetup = nullptr;

// One incremental of the whole tree (a walk when walk, else journaled if the journal
// allows): its code.
int Incr(Setup& s, bool walk) {
  enginetest::FrontEnd& fe = *s.fe;
  fe.NextRun();
  corrCTable_t* ct = new_CorrCTable();
  corrSTable_t* st = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  int rc = fe.Init(2);
  fileSpec_t* fname = rc == 0 ? fmNewFileSpec(s.root.c_str(), "", "/*") : nullptr;
  if (rc == 0) {
    const char* fsName = nullptr;
    rc = fsPrepareFilespace(fe.main(), ct, st, fname, &fsName, "incremental");
  }
  if (rc == 0) {
    backupSpec req = enginetest::TreeRequest(fname, backType_Incremental, st, ct);
    req.isEntireFilespace = 1;
    if (walk) req.journaled = 0;
    rc = fe.ctl().bacRequestHandler(fe.main(), &req);
    if (rc == 0) rc = fe.Wait();
  }
  delete_CorrSTable(st);
  delete_CorrCTable(ct);
  if (rc == 0) ++s.backups;
  return rc;
}

// The daemon's record of the file space's backups processed so far.
size_t BackupsNoted(const Setup& s) {
  const std::string log = testReadFile(s.jdir + "/notify.log");
  size_t n = 0;
  for (size_t p = log.find("FullIncr "); p != std::string::npos; p = log.find("FullIncr ", p + 1)) ++n;
  return n;
}

// Once the daemon has taken in the last backup's end (which empties the journal), new
// contents for 100 files spread over the tree, then until the journal holds them.
bool Change(Setup& s) {
  for (int tries = 0; BackupsNoted(s) < s.backups; ++tries) {
    if (tries == 400) return false;
    usleep(50000);
  }
  ++s.round;
  const size_t step = s.files / kChanges;
  for (size_t i = 0; i < kChanges; ++i) {
    const size_t f = i * step + static_cast<size_t>(s.round) % step;
    const size_t leaf = f % 256;
    char rel[128];
    snprintf(rel, sizeof rel, "/d%02zu/e%02zu/n%06zu", leaf / 16, leaf % 16, f);
    std::ofstream(s.root + rel, std::ios::binary | std::ios::trunc) << "round " << s.round << " of " << rel << "\n";
  }
  return journaltest::WaitForJournalChanges(s.root, kChanges, 400) >= static_cast<long>(kChanges);
}

}  // namespace

int zorBenchSetUp() {
  auto* s = new Setup();
  gSetup = s;
  if (s->dir.path().empty()) return 2;
  s->root = s->dir.path() + "/tree";
  s->jdir = s->dir.path() + "/jnl";
  const benchtree::TreeStats t = benchtree::MakeManyFilesTree(s->root, kFiles);
  if (!t.ok) return 3;
  s->files = t.files;
  if (mkdir(s->jdir.c_str(), 0700) != 0) return 4;
  const char* vmps[] = {s->root.c_str(), nullptr};
  if (psMntSetOptions(nullptr, vmps, 0) != 0) return 5;
  std::ofstream(s->jdir + "/j.conf") << "signon_pipe " << s->jdir << "/signon.pipe\nsession_dir " << s->jdir
                                     << "/sessions\nwatch " << s->root << "\ncommand_file " << s->jdir
                                     << "/commands\nnotify_log " << s->jdir << "/notify.log\n";
  if (!s->daemon.Start(JOURNAL_STANDIN_BIN, s->jdir + "/j.conf", s->jdir + "/daemon.log")) return 6;
  // The thread manager and the session layer, as the engine tests' environment makes them.
  enginetest::TheThreadMgrEnv()->SetUp();
  s->envUp = true;
  enginetest::Begin();
  baInstallScanFuncs(&baBuiltinScanFuncs);
  s->fe = std::make_unique<enginetest::FrontEnd>("add_funcbits 16 21\n");
  if (!s->fe->ok()) return 7;
  // The journal client finds the daemon's sign-on pipe in the process's options.
  if (!optionsP) {
    optionsP = &s->fe->node().opts;
    s->borrowed = true;
  }
  snprintf(optionsP->journalPipe, sizeof optionsP->journalPipe, "%s/signon.pipe", s->jdir.c_str());
  jnlSetPipeFolder((s->jdir + "/pipes").c_str());
  psSetJournalSupportedForTest(1);
  setlocale(LC_CTYPE, "C.UTF-8");
  // The first backup of the tree while the daemon watches makes its journal valid.
  if (Incr(*s, true) != 0) return 8;
  return 0;
}

void zorBenchTearDown() {
  Setup* s = gSetup;
  if (!s) return;
  psSetJournalSupportedForTest(0);
  jnlSetPipeFolder(nullptr);
  if (s->borrowed) optionsP = nullptr;
  else if (optionsP) optionsP->journalPipe[0] = '\0';
  s->fe.reset();
  s->daemon.Stop();
  psMntSetOptions(nullptr, nullptr, 0);
  baInstallScanFuncs(&baBuiltinScanFuncs);
  if (s->envUp) enginetest::TheThreadMgrEnv()->TearDown();
  delete s;  // the tree and the daemon's folder go with it
  gSetup = nullptr;
}

namespace {

void run(benchmark::State& state, bool walk) {
  Setup& s = *gSetup;
  for (auto _ : state) {
    state.PauseTiming();
    const bool changed = Change(s);
    state.ResumeTiming();
    if (!changed) {
      state.SkipWithError("the journal did not get the changes");
      break;
    }
    if (Incr(s, walk) != 0) {
      state.SkipWithError("the incremental failed");
      break;
    }
  }
  state.counters["files"] = static_cast<double>(s.files);
}

void BM_JournalIncremental(benchmark::State& state) { run(state, false); }
void BM_WalkIncremental(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_JournalIncremental)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WalkIncremental)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
