// One session streams 1 GiB of ExtData verbs inside one backup transaction to the stand-in
// server and commits it.  The measure is the floor the server's storage sets: the same
// bytes written and flushed to its disk without any network (ratio_to_disk, the target
// is at least 1).  A plain loopback TCP copy into a reader that drops the bytes is shown
// beside it (ratio_to_tcp); it depends on how fast the disk is against the processor, so
// it is no target.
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

// Signs on (no authentication), adds a file space, then times one transaction of kTotal
// bytes of object data from its first verb to the server's commit answer.
double StandinSeconds(Server* s, bool* ok) {
  *ok = false;
  int fd = Connect(s->port);
  if (fd < 0) return 0;
  Bytes v;
  SendAll(fd, Short(0x1D, 4).data(), 4);
  RecvVerb(fd, &v);
  Bytes signOn = Short(0x1A, 42, {'B', 'E', 'N', 'C', 'H'});
  signOn[4] = 102;
  Put16(&signOn[11], 0);
  Put16(&signOn[13], 5);
  signOn[9] = 4;
  signOn[10] = 2;
  signOn[26] = 0x01;  // large buffers
  SendAll(fd, signOn.data(), signOn.size());
  Bytes e2 = Short(0x2A, 103);
  Put16(&e2[4], 1);
  Put16(&e2[6], 103);
  SendAll(fd, e2.data(), e2.size());
  RecvVerb(fd, &v);  // SignOnEResp
  RecvVerb(fd, &v);  // SignOnResp
  if (v[8] != 0) return 0;
  RecvVerb(fd, &v);  // AuthResult
  Bytes begin = Short(0x12, 4), commit = Short(0x13, 6);
  commit[4] = 1;
  Bytes fsAdd = Short(0xB0, 35, {'/', 'b'});
  Put16(&fsAdd[6], 2);
  fsAdd[16] = '/';
  SendAll(fd, begin.data(), begin.size());
  SendAll(fd, fsAdd.data(), fsAdd.size());
  SendAll(fd, commit.data(), commit.size());
  RecvVerb(fd, &v);
  if (v.size() != 6 || v[4] != 1) return 0;
  Bytes ins = Short(0x8D, 43, {'/', 'b', '/', 'f'});
  Put32(&ins[4], 1);
  ins[8] = 1;
  Put16(&ins[9], 0);
  Put16(&ins[11], 2);
  Put16(&ins[13], 2);
  Put16(&ins[15], 2);
  Put32(&ins[17], 1);
  Put32(&ins[21], 1);
  Put32(&ins[33], 0);
  Put32(&ins[37], 0x40000000);
  Bytes ext(kVerb, 0x5A);
  ext[0] = 0;
  ext[1] = 0;
  ext[2] = 8;
  ext[3] = 0xA5;
  Put32(&ext[4], 0x100);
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

}  // namespace

