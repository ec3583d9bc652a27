// The acceptor daemon's HTTP service: a 50 MB file served by zorcad (with the default
// TCPWINDOWSIZE, and with TCPWINDOWSIZE 0) against the same file from
// `python3 -m http.server` on loopback, and 64 concurrent GETs of a small page from each,
// in one run.  Both servers run from the same install folder the tests lay out,
// zorcad beside the stand-in server it registers with.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/agent_proc.h"

namespace {

constexpr size_t kBigSize = 50u << 20;
constexpr int kClients = 64;

int connectTo(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// GET path over HTTP/1.0; the bytes of the answer (headers and body) until the peer
// closes, or 0 when it does not answer within a minute.
size_t get(int port, const std::string& path) {
  int s = connectTo(port);
  if (s < 0) return 0;
  const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (send(s, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    close(s);
    return 0;
  }
  std::vector<char> buf(1 << 16);
  size_t total = 0;
  for (;;) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    ssize_t n = recv(s, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  close(s);
  return total;
}

pid_t spawn(const std::string& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& out) {
  pid_t pid = fork();
  if (pid == 0) {
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fn = open("/dev/null", O_RDONLY);
    dup2(fn, 0);
    dup2(fo, 1);
    dup2(fo, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (std::string& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    for (std::string& x : e) envp.push_back(x.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The two servers over one install folder, started once for the run.
struct Servers {
  TestTempDir tmp{"zirhttpbench"};
  std::unique_ptr<zorctest::Server> srv;
  std::unique_ptr<agenttest::AgentInstall> inst, tuned;
  pid_t zorcad = -1, python = -1, zorcadTuned = -1;
  int zorcadPort = 0, pythonPort = 0, tunedPort = 0;
  bool ok = false;

  Servers() {
    zorctest::LoadCatalogue();
    srv = std::make_unique<zorctest::Server>(tmp.file("srv"), "");
    if (srv->port() <= 0) return;
    inst = std::make_unique<agenttest::AgentInstall>(tmp.file("inst"));
    zorcadPort = zorctest::FreePort();
    inst->AgentOptions(srv->port(), "   TESTFLAGS NODETACH\n   TCPCADADDRESS 127.0.0.1\n   MANAGEDSERVICES WEBCLIENT\n"
                                    "   HTTPPORT " + std::to_string(zorcadPort) + "\n");
    std::filesystem::copy_file(ZORCAD_BIN, inst->dir() + "/zorcad", std::filesystem::copy_options::overwrite_existing);
    // The same bytes for every run (a fixed seed).
    {
      std::mt19937 g(20261229);
      std::vector<char> big(kBigSize);
      for (char& c : big) c = static_cast<char>(g());
      FILE* f = fopen((inst->dir() + "/big.jar").c_str(), "wb");
      if (!f || fwrite(big.data(), 1, big.size(), f) != big.size()) return;
      fclose(f);
    }
    testWriteFile(inst->dir() + "/small.htm", std::string(1200, 'x') + "\n");
    zorcad = spawn(inst->dir(), {inst->dir() + "/zorcad", "-optfile=" + inst->dir() + "/zor.opt"},
                   inst->Environment(), inst->dir() + "/zorcad.out");
    // The same daemon with TCPWINDOWSIZE 0: the system sizes the socket buffers, as it
    // does for python's server (the default, 63 KB, fixes the send buffer).
    tuned = std::make_unique<agenttest::AgentInstall>(tmp.file("tuned"));
    tunedPort = zorctest::FreePort();
    tuned->AgentOptions(srv->port(), "   TESTFLAGS NODETACH\n   TCPCADADDRESS 127.0.0.1\n   MANAGEDSERVICES WEBCLIENT\n"
                                     "   TCPWINDOWSIZE 0\n   HTTPPORT " + std::to_string(tunedPort) + "\n");
    std::filesystem::copy_file(ZORCAD_BIN, tuned->dir() + "/zorcad", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_hard_link(inst->dir() + "/big.jar", tuned->dir() + "/big.jar");
    testWriteFile(tuned->dir() + "/small.htm", std::string(1200, 'x') + "\n");
    zorcadTuned = spawn(tuned->dir(), {tuned->dir() + "/zorcad", "-optfile=" + tuned->dir() + "/zor.opt"},
                        tuned->Environment(), tuned->dir() + "/zorcad.out");
    pythonPort = zorctest::FreePort();
    python = spawn(inst->dir(),
                   {"/usr/bin/python3", "-m", "http.server", std::to_string(pythonPort), "--bind", "127.0.0.1",
                    "--directory", inst->dir()},
                   {"PATH=/usr/bin:/bin", "LANG=C"}, tmp.file("python.out"));
    for (int i = 0; i < 1200; ++i) {
      const bool a = testReadFile(inst->dir() + "/zorcad.out").find("Listening for HTTP connections") !=
                         std::string::npos &&
                     testReadFile(tuned->dir() + "/zorcad.out").find("Listening for HTTP connections") !=
                         std::string::npos;
      int s = connectTo(pythonPort);
      const bool b = s >= 0;
      if (s >= 0) close(s);
      if (a && b) {
        ok = true;
        break;
      }
      usleep(100000);
    }
  }
  ~Servers() {
    for (pid_t p : {zorcad, zorcadTuned, python})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
  }
};

Servers& servers() {
  static Servers s;
  return s;
}

enum Which { kDaemon, kTuned, kPython };

int portOf(const Servers& s, Which w) { return w == kDaemon ? s.zorcadPort : w == kTuned ? s.tunedPort : s.pythonPort; }

// spaced: each GET waits, outside the timing, past the thread manager's pause of 50 ms
// after each connection's thread start, so the figure is the file's transfer alone (back
// to back, no daemon connection is accepted sooner than 50 ms after the one before).
void getBig(benchmark::State& state, Which w, bool spaced = false) {
  Servers& s = servers();
  if (!s.ok) {
    state.SkipWithError("the servers did not start");
    return;
  }
  const bool daemon = w != kPython;
  const int port = portOf(s, w);
  const std::string path = daemon ? "/BACLIENT/big.jar" : "/big.jar";
  for (auto _ : state) {
    if (spaced) {
      state.PauseTiming();
      usleep(100000);
      state.ResumeTiming();
    }
    const size_t n = get(port, path);
    // The body must be all there before the figure counts.
    if (n < kBigSize) {
      state.SkipWithError("the file did not come whole");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void manySmall(benchmark::State& state, Which w) {
  Servers& s = servers();
  if (!s.ok) {
    state.SkipWithError("the servers did not start");
    return;
  }
  const bool daemon = w != kPython;
  const int port = portOf(s, w);
  const std::string path = daemon ? "/BACLIENT/small.htm" : "/small.htm";
  for (auto _ : state) {
    std::atomic<int> bad{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
      clients.emplace_back([&] {
        if (get(port, path) < 1200) ++bad;
      });
    for (std::thread& t : clients) t.join();
    if (bad) {
      state.SkipWithError("a small GET failed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kClients));
}

void BM_ZorcadGet50MB(benchmark::State& state) { getBig(state, kDaemon); }
void BM_ZorcadWindow0Get50MB(benchmark::State& state) { getBig(state, kTuned); }
void BM_PythonHttpGet50MB(benchmark::State& state) { getBig(state, kPython); }
void BM_ZorcadSpacedGet50MB(benchmark::State& state) { getBig(state, kDaemon, true); }
void BM_PythonHttpSpacedGet50MB(benchmark::State& state) { getBig(state, kPython, true); }
void BM_Zorcad64SmallGets(benchmark::State& state) { manySmall(state, kDaemon); }
void BM_PythonHttp64SmallGets(benchmark::State& state) { manySmall(state, kPython); }

}  // namespace

BENCHMARK(BM_ZorcadGet50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZorcadWindow0Get50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonHttpGet50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZorcadSpacedGet50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonHttpSpacedGet50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zorcad64SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonHttp64SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();
