// The probe's child processes: execForked of a function that exits at once against a
// fork with a blocking waitpid of the same, and a whole cpusurvey run against lscpu -J.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "scanner/probe/cpusurvey_util.h"

namespace {

void exitsAtOnce() { _exit(0); }

void BM_ExecForked(benchmark::State& state) {
  for (auto _ : state) {
    int r = execForked(exitsAtOnce, 5);
    if (r != 0) state.SkipWithError("execForked failed");
  }
}
BENCHMARK(BM_ExecForked)->UseRealTime();

void BM_ForkAndWaitpid(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) exitsAtOnce();
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) state.SkipWithError("fork failed");
  }
}
BENCHMARK(BM_ForkAndWaitpid)->UseRealTime();

// Runs a program with its output to /dev/null and waits for it.
void runProgram(benchmark::State& state, const char* path, const char* arg) {
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open("/dev/null", O_WRONLY);
      dup2(fd, 1);
      dup2(fd, 2);
      execl(path, path, arg, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("program failed");
  }
}

void BM_Cpusurvey(benchmark::State& state) { runProgram(state, CPUSURVEY_PATH, nullptr); }
BENCHMARK(BM_Cpusurvey)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LscpuJson(benchmark::State& state) { runProgram(state, "/usr/bin/lscpu", "-J"); }
BENCHMARK(BM_LscpuJson)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
