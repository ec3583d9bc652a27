// A 1 GiB backup set on four volumes read verb by verb through ZccPvrSession::readVerb,
// against a plain read of the same volumes, in turns, each pass after the other has
// brought the volumes into the page cache.  File volumes are set against `dd bs=32k` of
// the four files into /dev/null; tape volumes (images of the tape emulator: labels, a
// tape mark, 262,144-byte records, the trailer marks), read through the emulator's calls
// in the tape call table, against zte_read of 262,144-byte records of the same images.
// The volumes hold one stream of data verbs of several sizes, cut at the volume ends
// wherever a verb happens to lie, so that verbs cross from one volume into the next.  The
// client's side is a script in this process: every Confirm is accepted and every volume
// asked for is named in turn.  The measure is the verb stream's rate against the plain
// read's (ratio, the target is at least 0.8).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/com/comm.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/unx/psioctl.h"
#include "common/ut/fifo.h"
#include "common/vs/server/vspvrsess.h"
#include "common/vs/server/vssess.h"
#include "peers/ztape/ztapeemu.h"
#include "peers/ztape/zteimage.h"

namespace {

constexpr uint64_t kSetBytes = 1ull << 30;
constexpr int kVolumes = 4;
constexpr uint32_t kTapeRecord = 262144;
// Verb lengths in turn: the set's data verbs are mostly large, with small ones between.
constexpr uint32_t kLengths[] = {32768, 65536, 4096, 262144, 1000, 131072, 32768, 77777};

enum class Medium { file, tape };

struct SetFiles {
  std::string dir;
  std::vector<std::string> volumes;
  uint64_t verbs = 0, bytes = 0;
};

// Where the stream's bytes go: a file, or a tape image of labelled 262,144-byte records.
class VolumeOut {
 public:
  explicit VolumeOut(Medium m) : medium_(m) {}
  ~VolumeOut() { Close(); }
  bool Open(const std::string& path) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    if (medium_ == Medium::file) return true;
    img_ = std::make_unique<zte::ImageWriter>(fd_);
    record_.clear();
    bool ok = true;
    for (const char* text : {"VOL1BS0001", "HDR1PVRSTREAM", "HDR2U00000"}) {
      unsigned char b[80];
      zte::ToEbcdic(text, b, sizeof b);
      ok = ok && img_->Record(b, sizeof b);
    }
    return ok && img_->Mark();
  }
  bool Put(const unsigned char* p, size_t n) {
    if (medium_ == Medium::file) return write(fd_, p, n) == static_cast<ssize_t>(n);
    bool ok = true;
    while (ok && n > 0) {
      const size_t take = std::min<size_t>(n, kTapeRecord - record_.size());
      record_.insert(record_.end(), p, p + take);
      p += take;
      n -= take;
      if (record_.size() == kTapeRecord) ok = flush();
    }
    return ok;
  }
  bool Close() {
    if (fd_ < 0) return true;
    bool ok = true;
    if (img_) ok = flush() && img_->Mark() && img_->Mark() && img_->EndOfData();
    img_.reset();
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
  }

 private:
  bool flush() {
    const bool ok = record_.empty() || img_->Record(record_.data(), record_.size());
    record_.clear();
    return ok;
  }
  Medium medium_;
  int fd_ = -1;
  std::unique_ptr<zte::ImageWriter> img_;
  std::vector<unsigned char> record_;
};

// The four volumes of a medium, made once under $TMPDIR (else /tmp); dir empty when they
// could not be.
SetFiles MakeSet(Medium medium) {
  SetFiles s;
  const char* base = getenv("TMPDIR");
  std::string d = std::string(base && *base ? base : "/tmp") + "/pvrstream-bench-XXXXXX";
  if (!mkdtemp(d.data())) return s;
  s.dir = d;
  const uint64_t perVolume = kSetBytes / kVolumes;
  std::vector<unsigned char> verb(kLengths[3]);
  VolumeOut out(medium);
  bool opened = false;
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
        if (opened) ok = out.Close();
        s.volumes.push_back(d + "/V" + std::to_string(s.volumes.size() + 1) + (medium == Medium::tape ? ".tap" : ""));
        ok = ok && out.Open(s.volumes.back());
        opened = true;
        inVolume = 0;
      }
      const uint64_t room = s.volumes.size() < kVolumes ? perVolume - inVolume : len - done;
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, len - done));
      ok = ok && out.Put(verb.data() + done, n);
      done += n;
      inVolume += n;
    }
    s.bytes += len;
    ++s.verbs;
  }
  ok = out.Close() && ok;
  if (!ok || s.volumes.size() != kVolumes) {
    for (const std::string& v : s.volumes) unlink(v.c_str());
    rmdir(d.c_str());
    s.dir.clear();
  }
  return s;
}

void RemoveSet(const SetFiles& s) {
  for (const std::string& v : s.volumes) unlink(v.c_str());
  if (!s.dir.empty()) rmdir(s.dir.c_str());
}

// Each medium's set is made when its benchmark first runs and removed at the end: the
// removal is registered after the set is made, so it runs before the set is destroyed.
const SetFiles& Set(Medium medium) {
  if (medium == Medium::file) {
    static const SetFiles file = MakeSet(Medium::file);
    static const int once = atexit([] { RemoveSet(file); });
    (void)once;
    return file;
  }
  static const SetFiles tape = MakeSet(Medium::tape);
  static const int once = atexit([] { RemoveSet(tape); });
  (void)once;
  return tape;
}

// ---- The client's side, scripted.

struct Client {
  std::vector<std::string> volumes;
  Medium medium = Medium::file;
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
    // version, type (1 file, 2 tape), the name's descriptor, an empty record format, reserved.
    std::vector<unsigned char> body(26, 0);
    body[0] = 2;
    body[1] = gClient->medium == Medium::file ? 1 : 2;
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
double StreamSeconds(const SetFiles& set, Medium medium, uint64_t* verbs, uint64_t* bytes, int* asked) {
  Client client;
  client.volumes = set.volumes;
  client.medium = medium;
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

// One pass of zte_read of 262,144-byte records over each tape image, labels and marks
// included, up to the end of its recorded data: seconds (negative when an image could not
// be read or its data bytes differ from the set's).
double ZteSeconds(const SetFiles& set) {
  std::vector<unsigned char> buf(kTapeRecord);
  uint64_t data = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (const std::string& v : set.volumes) {
    const int fd = zte_open(v.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    for (;;) {
      const ssize_t n = zte_read(fd, buf.data(), buf.size());
      if (n < 0) break;  // the end of the recorded data
      if (n > 80) data += static_cast<uint64_t>(n);
    }
    zte_close(fd);
  }
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return data == set.bytes ? t : -1;
}

void Compare(benchmark::State& state, Medium medium) {
  const SetFiles& set = Set(medium);
  if (set.dir.empty()) {
    state.SkipWithError("the volumes could not be made");
    return;
  }
  if (medium == Medium::tape) {
    psTapeCalls = {zte_open, zte_read, zte_write, zte_ioctl, zte_close};
    zte_set_options("");
  }
  auto plain = [&] { return medium == Medium::file ? DdSeconds(set) : ZteSeconds(set); };
  if (plain() < 0) {  // into the page cache
    state.SkipWithError("the plain read cannot read the volumes");
    return;
  }
  static int64_t turns[2] = {};  // over the repetitions: the order alternates
  int64_t& k = turns[medium == Medium::file ? 0 : 1];
  for (auto _ : state) {
    uint64_t verbs = 0, bytes = 0;
    int asked = 0;
    double t, d;
    if (k++ % 2) {
      d = plain();
      t = StreamSeconds(set, medium, &verbs, &bytes, &asked);
    } else {
      t = StreamSeconds(set, medium, &verbs, &bytes, &asked);
      d = plain();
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
    state.counters["plain_MiBps"] = static_cast<double>(set.bytes) / 1048576.0 / d;
    state.counters["ratio"] = d / t;
  }
  if (medium == Medium::tape) {
    psTapeUseSystemCalls();
    zte_set_options(nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(set.bytes) * state.iterations());
}

void BM_VerbStream1GiBFourFileVolumes(benchmark::State& state) { Compare(state, Medium::file); }
void BM_VerbStream1GiBFourTapeVolumes(benchmark::State& state) { Compare(state, Medium::tape); }
BENCHMARK(BM_VerbStream1GiBFourFileVolumes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerbStream1GiBFourTapeVolumes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
