// The stand-in server on loopback:
// - one session streams 1 GiB of ExtData verbs inside one backup transaction and commits
//   it.  The measure is the floor the server's storage sets: the same bytes written and
//   flushed to its disk without any network (ratio_to_disk, the target is at least 1).  A
//   plain loopback TCP copy into a reader that drops the bytes is shown beside it
//   (ratio_to_tcp); it depends on how fast the disk is against the processor, so it is
//   no target;
// - the EndTxn latency of a commit that deletes a version against one that deletes none,
//   at 10,000 and 100,000 stored versions.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standin_bench.h"

namespace {

using namespace standin_bench;

const char* const kSettings = "funcbits = 5 6 23 26\nauth = none\nnode BENCH\n";
constexpr size_t kTotal = size_t(1) << 30;
constexpr size_t kVerb = 1048576;  // one large-buffer verb
constexpr size_t kPayload = kVerb - 12;

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loopback TCP copy of kTotal bytes, kVerb bytes per send, into a reader that drops them.
double TcpCopySeconds() {
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t al = sizeof a;
  bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(ls, 1);
  getsockname(ls, reinterpret_cast<sockaddr*>(&a), &al);
  std::thread reader([ls] {
    int fd = accept(ls, nullptr, nullptr);
    std::vector<unsigned char> buf(256 * 1024);
    size_t got = 0;
    while (got < kTotal) {
      ssize_t r = recv(fd, buf.data(), buf.size(), 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    unsigned char ack = 1;
    send(fd, &ack, 1, 0);
    close(fd);
  });
  int fd = Connect(ntohs(a.sin_port));
  Bytes chunk(kVerb, 0x5A);
  auto t0 = std::chrono::steady_clock::now();
  for (size_t sent = 0; sent < kTotal; sent += kVerb) SendAll(fd, chunk.data(), kVerb);
  unsigned char ack = 0;
  recv(fd, &ack, 1, 0);
  auto t1 = std::chrono::steady_clock::now();
  close(fd);
  reader.join();
  close(ls);
  return std::chrono::duration<double>(t1 - t0).count();
}

// The floor the server's storage sets: kTotal bytes written to a new file in dir in
// kVerb pieces and flushed with fdatasync, as a commit must.
double DiskWriteSeconds(const std::string& dir) {
  const std::string path = dir + "/disk-floor.bin";
  Bytes chunk(kVerb, 0x5A);
  auto t0 = std::chrono::steady_clock::now();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool ok = true;
  for (size_t done = 0; ok && done < kTotal; done += kVerb)
    ok = pwrite(fd, chunk.data(), kVerb, static_cast<off_t>(done)) == static_cast<ssize_t>(kVerb);
  ok = ok && fdatasync(fd) == 0;
  auto t1 = std::chrono::steady_clock::now();
  close(fd);
  unlink(path.c_str());
  return ok ? std::chrono::duration<double>(t1 - t0).count() : 0;
}

// BackIns of /b/ + name in file space 1, class 1, with the given size estimate.
Bytes BackIns(const std::string& name, uint32_t estimate) { return BackInsAt("/b/", name, estimate); }

// Signs on (no authentication), adds a file space, then times one transaction of kTotal
// bytes of object data from its first verb to the server's commit answer.
double StandinSeconds(Server* s, bool* ok) {
  *ok = false;
  int fd = SignedOn(*s, true);
  if (fd < 0) return 0;
  Bytes v;
  Bytes begin = Short(0x12, 4), commit = Short(0x13, 6);
  commit[4] = 1;
  Bytes ins = BackIns("f", 0x40000000);
  Bytes ext = ExtData(kPayload);
  size_t sent = 0;
  auto t0 = std::chrono::steady_clock::now();
  SendAll(fd, begin.data(), begin.size());
  SendAll(fd, ins.data(), ins.size());
  while (sent < kTotal) {
    size_t n = std::min(kPayload, kTotal - sent);
    Put32(&ext[8], static_cast<unsigned>(12 + n));
    SendAll(fd, ext.data(), 12 + n);
    sent += n;
  }
  SendAll(fd, commit.data(), commit.size());
  bool got = RecvVerb(fd, &v);
  auto t1 = std::chrono::steady_clock::now();
  *ok = got && v.size() == 6 && v[4] == 1;
  close(fd);
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_StandinExtData1GiB(benchmark::State& state) {
  Server s;
  if (!s.Start(kSettings)) {
    state.SkipWithError("the stand-in server did not start");
    return;
  }
  for (auto _ : state) {
    double tcp = TcpCopySeconds();
    bool ok = false;
    double standin = StandinSeconds(&s, &ok);
    if (!ok) {
      state.SkipWithError("the transaction was not committed");
      return;
    }
    const double disk = DiskWriteSeconds(s.dir);
    state.SetIterationTime(standin);
    state.counters["tcp_MiBps"] = 1024.0 / tcp;
    state.counters["standin_MiBps"] = 1024.0 / standin;
    state.counters["ratio_to_tcp"] = tcp / standin;
    if (disk <= 0) {
      state.SkipWithError("the disk floor could not be measured");
      return;
    }
    state.counters["disk_MiBps"] = 1024.0 / disk;
    state.counters["ratio_to_disk"] = disk / standin;
  }
  state.SetBytesProcessed(static_cast<int64_t>(kTotal) * state.iterations());
}
BENCHMARK(BM_StandinExtData1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Commit latency against the size of the inventory: a server holding n backup versions of
// kObjBytes each (/b/o0 ... and /b/keep, one version kept per name), made once per size,
// and one signed-on session.
const char* const kCommitSettings = "funcbits = 5 6 23 26\nauth = none\nnode BENCH\nvere = 1\ntxn_group_limit = 4096\n";
constexpr size_t kObjBytes = 512;
constexpr size_t kBatch = 4096;

struct Inventory {
  Server server;
  int fd = -1;
  unsigned added = 0;  // names inserted after the inventory was made
  ~Inventory() {
    if (fd >= 0) close(fd);
  }
};

// One backup transaction of the given versions (kObjBytes each); the time from sending
// EndTxn to its answer, or a negative value when it was not committed.
double CommitSeconds(int fd, const std::vector<std::string>& names) {
  Bytes begin = Short(0x12, 4), commit = Short(0x13, 6), data = ExtData(kObjBytes), v;
  commit[4] = 1;
  Bytes verbs = begin;
  for (const std::string& n : names) {
    Bytes ins = BackIns(n, kObjBytes);
    verbs.insert(verbs.end(), ins.begin(), ins.end());
    verbs.insert(verbs.end(), data.begin(), data.end());
  }
  if (!SendAll(fd, verbs)) return -1;
  auto t0 = std::chrono::steady_clock::now();
  if (!SendAll(fd, commit) || !RecvVerb(fd, &v)) return -1;
  auto t1 = std::chrono::steady_clock::now();
  return v.size() == 6 && v[4] == 1 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

Inventory* InventoryOf(size_t n) {
  static std::map<size_t, std::unique_ptr<Inventory>> made;
  auto found = made.find(n);
  if (found != made.end()) return found->second.get();
  auto inv = std::make_unique<Inventory>();
  if (!inv->server.Start(kCommitSettings) || (inv->fd = SignedOn(inv->server, true)) < 0) return nullptr;
  std::vector<std::string> names = {"keep"};
  for (size_t i = 0; i < n; i++) {
    names.push_back("o" + std::to_string(i));
    if (names.size() == kBatch || i + 1 == n) {
      if (CommitSeconds(inv->fd, names) < 0) return nullptr;
      names.clear();
    }
  }
  return (made[n] = std::move(inv)).get();
}

// EndTxn latency of a commit whose insert drops the older version of its name (its space
// given back) against one whose insert drops nothing (a new name), taken in turns.
void BM_StandinCommitDropsAVersion(benchmark::State& state) {
  Inventory* inv = InventoryOf(static_cast<size_t>(state.range(0)));
  if (!inv) {
    state.SkipWithError("the inventory could not be made");
    return;
  }
  double drop = 0, none = 0;
  int64_t k = 0;
  for (auto _ : state) {
    const std::string fresh = "n" + std::to_string(inv->added++);
    double d, f;
    if (k % 2) {
      d = CommitSeconds(inv->fd, {"keep"});
      f = CommitSeconds(inv->fd, {fresh});
    } else {
      f = CommitSeconds(inv->fd, {fresh});
      d = CommitSeconds(inv->fd, {"keep"});
    }
    if (d < 0 || f < 0) {
      state.SkipWithError("a commit failed");
      return;
    }
    state.SetIterationTime(d);
    drop += d;
    none += f;
    k++;
  }
  state.counters["drop_ms"] = drop / static_cast<double>(k) * 1e3;
  state.counters["none_ms"] = none / static_cast<double>(k) * 1e3;
  state.counters["ratio"] = drop / none;
}
BENCHMARK(BM_StandinCommitDropsAVersion)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

