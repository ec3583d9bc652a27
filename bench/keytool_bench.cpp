// The key-database tool as a user runs it, one process per run, each figure in the same
// run as its baseline:
//  - "-cert -list" of a 10,000-entry database, against a program making the same library
//    calls and printing the same lines (start-up included on both sides);
//  - "-cert -create" of a self-signed RSA-2048 SHA-256 certificate, against
//    openssl req -x509 -newkey rsa:2048 -nodes -days 365 -subj ...;
//  - "-version" (message package installed and opened), against openssl version.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/zorbench.h"

extern char** environ;

namespace {

std::string gDir;
const char kPassword[] = "bench-password";
int gCounter = 0;

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// One process with its output thrown away; false unless it exited with 0.
bool spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, gDir.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ToolCertList10000(benchmark::State& state) {
  for (auto _ : state)
    if (!spawn({KEYTOOL, "-cert", "-list", "-db", gDir + "/l.kdb", "-pw", kPassword})) state.SkipWithError("tool");
}

void BM_LibraryCallsList10000(benchmark::State& state) {
  for (auto _ : state)
    if (!spawn({LIST_BASELINE, gDir + "/l.kdb", kPassword})) state.SkipWithError("baseline");
}

void BM_ToolCertCreateRsa2048(benchmark::State& state) {
  for (auto _ : state) {
    std::string label = "c" + std::to_string(++gCounter);
    if (!spawn({KEYTOOL, "-fips", "false", "-cert", "-create", "-db", gDir + "/s.kdb", "-pw", kPassword, "-label",
                label, "-dn", "CN=" + label, "-size", "2048", "-sig_alg", "sha256"}))
      state.SkipWithError("tool");
  }
}

void BM_OpensslReqRsa2048(benchmark::State& state) {
  for (auto _ : state) {
    std::string n = "o" + std::to_string(++gCounter);
    if (!spawn({OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "365", "-subj", "/CN=" + n,
                "-keyout", n + ".key", "-out", n + ".pem"}))
      state.SkipWithError("openssl");
  }
}

void BM_ToolVersion(benchmark::State& state) {
  for (auto _ : state)
    if (!spawn({KEYTOOL, "-version"})) state.SkipWithError("tool");
}

void BM_OpensslVersion(benchmark::State& state) {
  for (auto _ : state)
    if (!spawn({OPENSSL, "version"})) state.SkipWithError("openssl");
}

}  // namespace

BENCHMARK(BM_ToolCertList10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LibraryCallsList10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ToolCertCreateRsa2048)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_OpensslReqRsa2048)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_ToolVersion)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();
BENCHMARK(BM_OpensslVersion)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

int zorBenchSetUp() {
  char tmpl[] = "/var/tmp/keytool_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  const std::string pw = "62656e63682d70617373776f7264";  // kPassword in hex
  if (!run("cd '" + gDir + "' && openssl ecparam -name prime256v1 -genkey -noout -out k.pem 2>/dev/null && "
           "openssl req -x509 -new -key k.pem -subj '/CN=Bench' -days 30 -outform DER -out t.der 2>/dev/null"))
    return 2;
  if (!run(std::string(ZOR_PYTHON3) + " " + KDBGEN + " '" + gDir + "/l.kdb' --table key --version 4 --password-hex " +
           pw + " --synthetic 10000:'" + gDir + "/t.der'"))
    return 3;
  if (!spawn({KEYTOOL, "-keydb", "-create", "-db", gDir + "/s.kdb", "-pw", kPassword})) return 4;
  return 0;
}

void zorBenchTearDown() {
  if (!gDir.empty()) run("rm -rf '" + gDir + "'");
}
