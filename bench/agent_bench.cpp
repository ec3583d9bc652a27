// The storage agent inside the stand-in against the server itself: one session of each
// streams 1 GiB as 256 KiB ExtData verbs inside one backup transaction and commits it,
// both after the same encrypted sign-on, in turns, into the same inventory (one version
// kept, so each commit gives the previous one's space back; the server's unmeasured first
// transaction makes that so for the first measured one too).  The measure is the agent's
// rate against the server's (ratio, the target is at least 0.9).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "peers/server/codec/svcrypto.h"
#include "standin_bench.h"

namespace {

using namespace standin_bench;

const char* const kSettings =
    "funcbits = 5 6 10 23 26\nauth = encrypted\nnode BENCH\nvere = 1\nagent SA1\n";
constexpr size_t kTotal = size_t(1) << 30;
constexpr size_t kPayload = 256 * 1024;

// A variable field: its descriptor {offset, length} at desc, its bytes appended.
void Var(Bytes* v, size_t desc, const Bytes& data, size_t* run) {
  Put16(&(*v)[desc], data.empty() ? 0 : static_cast<unsigned>(*run));
  Put16(&(*v)[desc + 2], static_cast<unsigned>(data.size()));
  v->insert(v->end(), data.begin(), data.end());
  *run += data.size();
  Put16(v->data(), static_cast<unsigned>(v->size()));
}

Bytes Cipher(bool enc, const Bytes& key, const Bytes& in) {
  std::vector<unsigned char> out;
  if (sv::CipherData(sv::Cipher::DES56, enc, key.data(), in.data(), in.size(), &out) != 0) return {};
  return out;
}

// A session of BENCH (password benchpw, large buffers) at port, signed on with the
// encrypted exchange, with file space 1 ("/b") added; -1 when a step fails.
int SignedOnEncrypted(uint16_t port) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return -1;
  auto fail = [fd] {
    close(fd);
    return -1;
  };
  Bytes v;
  if (!SignOnBench(fd)) return fail();
  // The exchange: E(pk, K V), then E(K, Y) for the server's E(K, V Y).
  unsigned char pk[32];
  const unsigned char pw[] = "BENCHPW";
  if (sv::DeriveKey(sv::Cipher::DES56, pw, 7, pk) != 0) return fail();
  const Bytes key(pk, pk + 8), k = {1, 2, 3, 4, 5, 6, 7, 8}, vtok = {9, 10, 11, 12, 13, 14, 15, 16};
  Bytes m1 = k;
  m1.insert(m1.end(), vtok.begin(), vtok.end());
  size_t run = 0;
  Bytes auth = Short(0x3A, 32);
  Var(&auth, 4, Cipher(true, key, m1), &run);
  Var(&auth, 8, {}, &run);
  if (!SendAll(fd, auth) || !RecvVerb(fd, &v) || v.size() < 32 || v[2] != 0x3A) return fail();
  const size_t off = 32 + ((size_t(v[4]) << 8) | v[5]), len = (size_t(v[6]) << 8) | v[7];
  if (off + len > v.size()) return fail();
  Bytes reply = Cipher(false, k, Bytes(v.begin() + static_cast<long>(off), v.begin() + static_cast<long>(off + len)));
  if (reply.size() != 16 || !std::equal(vtok.begin(), vtok.end(), reply.begin())) return fail();
  run = 0;
  Bytes m3 = Short(0x3A, 32);
  Var(&m3, 4, Cipher(true, k, Bytes(reply.begin() + 8, reply.end())), &run);
  Var(&m3, 8, {}, &run);
  if (!SendAll(fd, m3) || !RecvVerb(fd, &v) || v.size() < 19 || v[2] != 0x3B || v[18] != 1) return fail();
  if (!AddFs(fd)) return fail();
  return fd;
}

// One transaction of kTotal bytes in kPayload ExtData verbs, from its first verb to the
// commit answer; negative when it was not committed.
double TxnSeconds(int fd) {
  Bytes begin = Short(0x12, 4), commit = Short(0x13, 6), v;
  commit[4] = 1;
  Bytes ins = Short(0x8D, 43, {'/', 'b', '/', 'f'});
  Put32(&ins[4], 1);
  ins[8] = 1;
  Put16(&ins[11], 3);
  Put16(&ins[13], 3);
  Put16(&ins[15], 1);
  Put32(&ins[17], 1);
  Put32(&ins[21], 1);
  Put32(&ins[37], 0x40000000);
  Bytes ext(12 + kPayload, 0x5A);
  ext[2] = 8;
  ext[3] = 0xA5;
  Put32(&ext[4], 0x100);
  Put32(&ext[8], static_cast<unsigned>(ext.size()));
  auto t0 = std::chrono::steady_clock::now();
  bool ok = SendAll(fd, begin) && SendAll(fd, ins);
  for (size_t sent = 0; ok && sent < kTotal; sent += kPayload) ok = SendAll(fd, ext);
  ok = ok && SendAll(fd, commit) && RecvVerb(fd, &v);
  auto t1 = std::chrono::steady_clock::now();
  if (!ok || v.size() != 6 || v[4] != 1) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_AgentExtData1GiB(benchmark::State& state) {
  if (!sv::CryptoInit()) {
    state.SkipWithError("DES cannot be loaded");
    return;
  }
  Server s;
  if (!s.Start(kSettings) || s.agentPorts.size() != 1) {
    state.SkipWithError("the stand-in server did not start");
    return;
  }
  int server = SignedOnEncrypted(s.port), agent = SignedOnEncrypted(s.agentPorts[0]);
  struct Closer {
    int a, b;
    ~Closer() {
      if (a >= 0) close(a);
      if (b >= 0) close(b);
    }
  } closer{server, agent};
  if (server < 0 || agent < 0) {
    state.SkipWithError("a sign-on failed");
    return;
  }
  // A first transaction unmeasured, so that each measured commit gives back the space of
  // the version before it, as every later one does.
  if (TxnSeconds(server) < 0) {
    state.SkipWithError("the first transaction was not committed");
    return;
  }
  static int64_t k = 0;  // over the repetitions
  for (auto _ : state) {
    // Turns: each side goes first every other time.
    double a, b;
    if (k++ % 2) {
      b = TxnSeconds(server);
      a = TxnSeconds(agent);
    } else {
      a = TxnSeconds(agent);
      b = TxnSeconds(server);
    }
    if (a < 0 || b < 0) {
      state.SkipWithError("a transaction was not committed");
      break;
    }
    state.SetIterationTime(a);
    state.counters["agent_MiBps"] = 1024.0 / a;
    state.counters["server_MiBps"] = 1024.0 / b;
    state.counters["ratio"] = b / a;
  }
  state.SetBytesProcessed(static_cast<int64_t>(kTotal) * state.iterations());
}
BENCHMARK(BM_AgentExtData1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
