// The tracing wrapper and the toolkit's record path, each against a baseline doing the
// same work in the same run:
// - traceMAX with four arguments on a component whose tracing is off, against snprintf
//   of the same line into 1 KB;
// - one trace record through logger, file handler and trace formatter, against
//   snprintf of the same fields (the date text included) and write(2) of the line to a
//   file; both files are emptied every 8,192 records, neither is synced;
// - the same record from eight threads at once against one thread, and through the
//   multi-process handler against the single-process one (figures only).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "bench/zorbench.h"
#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

std::string dir;
CCgObject* single = nullptr;  // logger -> ccg_filehandler -> trace formatter
CCgObject* multi = nullptr;   // logger -> ccg_multiproc_filehandler -> trace formatter
const int kSemKey = 0x5F000000 | 0x1234;
const char kText[] = "collected 16 rows of table Processor in 2 ms";

void Empty(const std::string& path) {
  if (truncate(path.c_str(), 0) != 0) perror(path.c_str());
}

}  // namespace

int zorBenchSetUp() {
  char templ[] = "/tmp/tracewrap-bench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  dir = templ;
  std::string props = dir + "/VepTrace.properties";
  FILE* f = fopen(props.c_str(), "w");
  if (!f) return 1;
  fprintf(f,
          "hw.loggers.trcLogger.className=ccg_basiclogger\n"
          "hw.loggers.trcLogger.level=DEBUG_MIN\n"
          "hw.loggers.trcLogger.listenerNames=handlers.traceFile\n"
          "handlers.traceFile.className=ccg_filehandler\n"
          "handlers.traceFile.fileName=%s/off.log\n"
          "loggers.single.className=ccg_basiclogger\nloggers.single.level=ALL\n"
          "loggers.single.listenerNames=handlers.single\n"
          "handlers.single.className=ccg_filehandler\nhandlers.single.fileName=%s/single.log\n"
          "handlers.single.maxFiles=1\nhandlers.single.formatterName=formatters.trace\n"
          "loggers.multi.className=ccg_basiclogger\nloggers.multi.level=ALL\n"
          "loggers.multi.listenerNames=handlers.multi\n"
          "handlers.multi.className=ccg_multiproc_filehandler\nhandlers.multi.fileName=%s/multi.log\n"
          "handlers.multi.maxFiles=1\nhandlers.multi.formatterName=formatters.trace\n"
          "handlers.multi.MPFileSemKey=%d\n"
          "formatters.trace.className=ccg_qvltraceformatter\n",
          dir.c_str(), dir.c_str(), dir.c_str(), kSemKey);
  fclose(f);
  TraceWrap::initialize(props.c_str());
  if (TraceWrap::getKivoHw()->getTrcLevel() != 1) return 2;
  single = CCgGetObject("loggers.single", nullptr);
  multi = CCgGetObject("loggers.multi", nullptr);
  return single && multi ? 0 : 3;
}

void zorBenchTearDown() {
  CCgReleaseObject(single);
  CCgReleaseObject(multi);
  CCgCloseToolkit();
  int id = semget((key_t)kSemKey, 1, 0);
  if (id >= 0) semctl(id, 0, IPC_RMID);
  if (!dir.empty()) {
    std::string command = "rm -rf '" + dir + "'";
    if (system(command.c_str()) != 0) perror("rm");
  }
}

namespace {

void TraceMaxOff(benchmark::State& state) {
  TraceWrap* hw = TraceWrap::getKivoHw();
  int i = 0;
  for (auto _ : state) {
    hw->traceMAX(__LINE__, __FILE__, "Bench::run", "%s row %d of %d in %s", "Processor", ++i, 16, "table");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(TraceMaxOff);

void SnprintfLine(benchmark::State& state) {
  char line[1024];
  int i = 0;
  for (auto _ : state) {
    snprintf(line, sizeof line, "%s row %d of %d in %s", "Processor", ++i, 16, "table");
    benchmark::DoNotOptimize(line);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(SnprintfLine);

void Record(benchmark::State& state, CCgObject* logger, const std::string& file) {
  int i = 0;
  for (auto _ : state) {
    CCgLogDebugMax(logger, "bench.cpp", "Bench::collect", 42, "%s", kText);
    if ((++i & 8191) == 0 && state.thread_index() == 0) Empty(file);
  }
  state.SetItemsProcessed(state.iterations());
}

void RecordSingle(benchmark::State& state) { Record(state, single, dir + "/single.log"); }
BENCHMARK(RecordSingle);
BENCHMARK(RecordSingle)->Threads(8)->UseRealTime();
BENCHMARK(RecordSingle)->Threads(1)->UseRealTime();

void RecordMultiProcess(benchmark::State& state) { Record(state, multi, dir + "/multi.log"); }
BENCHMARK(RecordMultiProcess);

// The same fields written by hand: the date text, level, source and text, one write.
void SnprintfAndWrite(benchmark::State& state) {
  std::string path = dir + "/baseline.log";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) {
    state.SkipWithError("cannot open the baseline file");
    return;
  }
  char line[1024], date[64];
  int i = 0;
  for (auto _ : state) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    struct tm tm;
    localtime_r(&seconds, &tm);
    size_t n = strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    long offset = tm.tm_gmtoff < 0 ? -tm.tm_gmtoff : tm.tm_gmtoff;
    snprintf(date + n, sizeof date - n, ".%03d%c%02ld:%02ld", (int)(now.tv_nsec / 1000000),
             tm.tm_gmtoff < 0 ? '-' : '+', offset / 3600, (offset / 60) % 60);
    int len = snprintf(line, sizeof line, "\x1e[%s] -  MAX  -  -  - %s:%s(%d) -  - %s\n", date, "bench.cpp",
                       "Bench::collect", 42, kText);
    if (write(fd, line, (size_t)len) != len) {
      state.SkipWithError("write failed");
      break;
    }
    if ((++i & 8191) == 0) Empty(path);
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SnprintfAndWrite);

}  // namespace
