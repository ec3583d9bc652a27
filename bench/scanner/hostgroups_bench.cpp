// The fifteen host tables of the inventory library, each asked of the factory and built
// in one process (and in a forked child of its own, the shape of an outside program),
// against lshw -xml of the same host with its whole listing read through a pipe.
// Figures only: lshw reads more of the machine than the tables do, and less of some.
// The address tables look up each address's host name through the host's resolver, whose
// answers may slow down after a burst: a fixed count of iterations a repetition keeps the
// run short and every repetition alike.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "scanner/hardware/GroupFactory.h"

namespace {

const int kIterations = 4;

const unsigned long kHostGroups[] = {1, 3, 5, 6, 7, 10, 15, 19, 20, 27, 29, 46, 47, 49, 51};

// Builds every table once; the rows of all of them, or -1 when a group is missing.
long buildTables() {
  long rows = 0;
  for (unsigned long id : kHostGroups) {
    KelGroup* g = GroupFactory::getInstance().getKELGroup(id);
    if (!g) return -1;
    KelTable* t = g->getTable();
    if (t) rows += t->getRowCount();
    delete t;
    delete g;
  }
  return rows;
}

void BM_FifteenTables(benchmark::State& state) {
  long rows = 0;
  for (auto _ : state) {
    rows = buildTables();
    if (rows < 0) state.SkipWithError("a group has no collector");
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FifteenTables)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_FifteenTablesInChild(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) _exit(buildTables() < 0 ? 1 : 0);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("child failed");
  }
}
BENCHMARK(BM_FifteenTablesInChild)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

// lshw -xml, its output read whole from a pipe, its errors to /dev/null.
void BM_LshwXml(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    int p[2];
    if (pipe(p) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(p[1], 1);
      dup2(null, 2);
      close(p[0]);
      execl(LSHW_PATH, LSHW_PATH, "-xml", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(p[1]);
    char buf[65536];
    ssize_t n;
    bytes = 0;
    while ((n = read(p[0], buf, sizeof buf)) > 0) bytes += static_cast<size_t>(n);
    close(p[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes == 0)
      state.SkipWithError("lshw failed");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LshwXml)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

}  // namespace
