// A 1 GiB backup set on four file volumes read verb by verb through ZccPvrSession::readVerb
// against `dd bs=32k` of the same four volumes into /dev/null, in turns, each pass after the
// other has brought the volumes into the page cache.  The volumes hold one stream of data
// verbs of several sizes, cut at the volume ends wherever a verb happens to lie, so that
// verbs cross from one volume into the next.  The client's side is a script in this
// process: every Confirm is accepted and every volume asked for is named in turn.  The
// measure is the verb stream's rate against dd's (ratio, the target is at least 0.8).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/com/comm.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/ut/fifo.h"
#include "common/vs/server/vspvrsess.h"
#include "common/vs/server/vssess.h"

namespace {

constexpr uint64_t kSetBytes = 1ull << 30;
constexpr int kVolumes = 4;
// Verb lengths in turn: the set's data verbs are mostly large, with small ones between.
constexpr uint32_t kLengths[] = {32768, 65536, 4096, 262144, 1000, 131072, 32768, 77777};

struct SetFiles {
  std::string dir;
  std::vector<std::string> volumes;
  uint64_t verbs = 0, bytes = 0;
};

// The four volumes, made once under $TMPDIR (else /tmp); dir empty when they could not be.
const SetFiles& Set() {
  static const SetFiles set = [] {
    SetFiles s;
    const char* base = getenv("TMPDIR");
    std::string d = std::string(base && *base ? base : "/tmp") + "/pvrstream-bench-XXXXXX";
    if (!mkdtemp(d.data())) return s;
    const uint64_t perVolume = kSetBytes / kVolumes;
    std::vector<unsigned char> verb(kLengths[3]);
    int fd = -1;
    uint64_t inVolume = perVolume;
    bool ok = true;
    size_t turn = 0;
    while (ok && s.bytes < kSetBytes) {
      uint32_t len = kLengths[turn++ % (sizeof kLengths / sizeof kLengths[0])];
      if (s.bytes + len > kSetBytes) len = static_cast<uint32_t>(kSetBytes - s.bytes);
      if (len < 12) break;
      SetVerbHdrExt(verb.data(), VB_Data, len);
      for (uint32_t i = 12; i < len; i += 512) verb[i] = static_cast<unsigned char>(s.verbs + i);
      // The verb's bytes go into the volumes in order, a volume ending where it is full.
      for (uint32_t done = 0; ok && done < len;) {
        if (inVolume == perVolume && s.volumes.size() < kVolumes) {
          if (fd >= 0) ok = close(fd) == 0;
          s.volumes.push_back(d + "/V" + std::to_string(s.volumes.size() + 1));
          fd = open(s.volumes.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
          ok = ok && fd >= 0;
          inVolume = 0;
        }
        const uint64_t room = s.volumes.size() < kVolumes ? perVolume - inVolume : len - done;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, len - done));
        ok = ok && write(fd, verb.data() + done, n) == static_cast<ssize_t>(n);
        done += n;
        inVolume += n;
      }
      s.bytes += len;
      ++s.verbs;
    }
    if (fd >= 0) ok = close(fd) == 0 && ok;
    s.dir = d;
    atexit([] {
      for (const std::string& v : Set().volumes) unlink(v.c_str());
      rmdir(Set().dir.c_str());
    });
    if (!ok || s.volumes.size() != kVolumes) s.dir.clear();
    return s;
  }();
  return set;
}

// ---- The client's side, scripted.

struct Client {
  std::vector<std::string> volumes;
  size_t next = 0;
  std::deque<std::vector<unsigned char>> replies;
  std::vector<unsigned char*> inFlight;
  int asked = 0;
};
Client* gClient = nullptr;

std::vector<unsigned char> Reply(unsigned code, const std::vector<unsigned char>& body, bool ext) {
  std::vector<unsigned char> v((ext ? 12 : 4) + body.size());
  if (ext) SetVerbHdrExt(v.data(), code, static_cast<unsigned>(v.size()));
  else SetVerbHdr(v.data(), code, static_cast<unsigned>(v.size()));
  std::copy(body.begin(), body.end(), v.end() - static_cast<long>(body.size()));
  return v;
}

int ClientWrite(Comm_p*, unsigned char* b, unsigned) {
  gClient->inFlight.push_back(b);
  const unsigned code = GetVerbCode(b);
  if (code == VB_Confirm) {
    gClient->replies.push_back(Reply(VB_ConfirmRespNum, {1, 0, 1}, false));
  } else if (code == VB_GetVolumeInfo) {
    ++gClient->asked;
    const std::string& name = gClient->volumes[gClient->next++ % gClient->volumes.size()];
    // version, type (file), the name's descriptor, an empty record format, reserved.
    std::vector<unsigned char> body(26, 0);
    body[0] = 2;
    body[1] = 1;
    SetVchar(&body[2], 0, static_cast<unsigned>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    gClient->replies.push_back(Reply(VB_GetVolumeInfoResp, body, true));
  }
  return 0;
}

int ClientRecv(Comm_p* c, unsigned char** out) {
  for (unsigned char* b : gClient->inFlight) c->freeQueue->fifoQpush(b, 1);
  gClient->inFlight.clear();
  if (gClient->replies.empty()) return -72;
  void* e = nullptr;
  if (c->freeQueue->fifoQreturnNumEntries() == 0 || c->freeQueue->fifoQget(&e) != 0) return -72;
  unsigned char* b = static_cast<unsigned char*>(e);
  const std::vector<unsigned char>& v = gClient->replies.front();
  memcpy(b, v.data(), v.size());
  gClient->replies.pop_front();
  *out = b;
  if (c->currentBufOut) *c->currentBufOut = b;
  return 0;
}
int ClientNop(Comm_p*) { return 0; }
int ClientFlush(Comm_p*, unsigned char*, unsigned) { return 0; }
int ClientRead(Comm_p*, unsigned char*, unsigned) { return -72; }

// One pass of the verb stream over the set: its seconds (negative when a verb failed or
// the count differs), the verbs and bytes read, how many volumes were asked for.
double StreamSeconds(const SetFiles& set, uint64_t* verbs, uint64_t* bytes, int* asked) {
  Client client;
  client.volumes = set.volumes;
  int pool = ZORPCREATE(8);
  Comm_p* c = commNewCommMethod(pool);
  c->commWrite = ClientWrite;
  c->commRecvBuff = ClientRecv;
  c->commRead = ClientRead;
  c->commClose = ClientNop;
  c->commFlush = ClientFlush;
  c->method = COMM_KVTMEM;
  c->verbBufferCount = 0;
  allocateBufferPool(c, 6);
  gClient = &client;
  double seconds = -1;
  *verbs = *bytes = 0;
  {
    ZccVirtualServerSession s(c, 0);
    s.sessInit();
    s.sessSetOpenState();
    {
      const auto t0 = std::chrono::steady_clock::now();
      ZccPvrSession reader(&s);
      DFccBuffer out(VB_BUFFER_SIZE);
      bool ok = reader.pvrsUsable() && out.base && reader.getVolume(s, 1, 1) == 0;
      while (ok && *verbs < set.verbs) {
        ok = reader.readVerb(out) == 0;
        if (ok) {
          *bytes += GetVerbLen(out.base);
          ++*verbs;
        }
      }
      reader.releaseVolume();
      if (ok && *bytes == set.bytes)
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    for (unsigned char* b : client.inFlight) c->freeQueue->fifoQpush(b, 1);
    client.inFlight.clear();
  }
  *asked = client.asked;
  gClient = nullptr;
  deallocateBufferPool(c);
  ZORPDESTROY(pool);
  return seconds;
}

// One pass of `dd if=V of=/dev/null bs=32k` over each volume: seconds (negative when a dd
// failed).
double DdSeconds(const SetFiles& set) {
  const auto t0 = std::chrono::steady_clock::now();
  for (const std::string& v : set.volumes) {
    const std::string in = "if=" + v;
    pid_t pid = fork();
    if (pid == 0) {
      int fn = open("/dev/null", O_RDWR);
      dup2(fn, 1);
      dup2(fn, 2);
      execl("/bin/dd", "dd", in.c_str(), "of=/dev/null", "bs=32k", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_VerbStream1GiBFourFileVolumes(benchmark::State& state) {
  const SetFiles& set = Set();
  if (set.dir.empty()) {
    state.SkipWithError("the volumes could not be made");
    return;
  }
  if (DdSeconds(set) < 0) {  // into the page cache
    state.SkipWithError("dd cannot read the volumes");
    return;
  }
  static int64_t k = 0;  // over the repetitions
  for (auto _ : state) {
    uint64_t verbs = 0, bytes = 0;
    int asked = 0;
    double t, d;
    if (k++ % 2) {
      d = DdSeconds(set);
      t = StreamSeconds(set, &verbs, &bytes, &asked);
    } else {
      t = StreamSeconds(set, &verbs, &bytes, &asked);
      d = DdSeconds(set);
    }
    if (t < 0 || d < 0) {
      state.SkipWithError(("a pass failed: " + std::to_string(verbs) + " of " + std::to_string(set.verbs) +
                           " verbs, " + std::to_string(asked) + " volumes asked for")
                              .c_str());
      break;
    }
    state.SetIterationTime(t);
    state.counters["verbs"] = static_cast<double>(verbs);
    state.counters["volumes_asked"] = asked;
    state.counters["stream_MiBps"] = static_cast<double>(bytes) / 1048576.0 / t;
    state.counters["dd_MiBps"] = static_cast<double>(set.bytes) / 1048576.0 / d;
    state.counters["ratio"] = d / t;
  }
  state.SetBytesProcessed(static_cast<int64_t>(set.bytes) * state.iterations());
}
BENCHMARK(BM_VerbStream1GiBFourFileVolumes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
