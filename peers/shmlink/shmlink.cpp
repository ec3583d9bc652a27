// The server's end of the shared-memory transport.
#include "peers/shmlink/shmlink.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

namespace shml {

namespace {

// The System V message calls want a leading long for the type and take a size that leaves it out,
// so Post and Take pass sizeof m.d, which is 16 bytes.
struct Msg {
  long mtype;
  Desc d;
};

// Handshake reads give up after this long.
constexpr int kHandshakeMs = 20000;

}  // namespace

// The sum is made in 64 bits, so an offset near the top of 32 bits cannot wrap round to a small
// end. In a segment of 4194304 bytes a buffer at 3145728 with capacity 1048576 ends exactly at the
// limit and passes; one byte further on it fails. Read and Write index the segment without a check
// of their own and rely on this one.
bool DescIsSound(const Desc& d, uint64_t segmentSize) {
  return d.capacity > 0 && static_cast<uint64_t>(d.offset) + d.capacity <= segmentSize && d.length <= d.capacity;
}

bool SendWord(int fd, uint32_t v) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
  size_t n = sizeof v;
  while (n) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool Link::ReadAll(void* p, size_t n) {
  char* b = static_cast<char*>(p);
  while (n) {
    pollfd pf{fd_, POLLIN, 0};
    int k = poll(&pf, 1, kHandshakeMs);
    if (k < 0 && errno == EINTR) continue;
    if (k != 1) return false;
    ssize_t r = recv(fd_, b, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

int Link::MakeQueue(bool world, int* id) {
  static std::atomic<unsigned> serial{0};
  for (int tries = 0; tries < 1000; ++tries) {
    // The low 12 bits of the process id and of a counter fill the key: pid 4660 (0x1234) and
    // serial 1 give 0x5A234001. Keys are positive, so -1 is free to mean failure. IPC_EXCL refuses
    // a key in use with EEXIST, and the next serial is tried.
    key_t key = static_cast<key_t>(0x5A000000 | ((getpid() & 0xFFF) << 12) | (++serial & 0xFFF));
    int q = msgget(key, IPC_CREAT | IPC_EXCL | (world ? 0666 : 0600));
    if (q >= 0) {
      Log("queue " + std::to_string(q) + " " + std::to_string(static_cast<int>(key)));
      *id = q;
      return static_cast<int>(key);
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

bool Link::Accept(const Offer& o, bool probe) {
  auto fail = [this] {
    CleanUp();
    return false;
  };
  if (!SendWord(fd_, 0)) return fail();
  if (probe) {
    unsigned char got[sizeof kProbe];
    if (!ReadAll(got, sizeof got) || memcmp(got, kProbe, sizeof got) != 0) return fail();
    if (o.closeOnProbe) {
      Log("probe refused");
      return fail();
    }
    if (!SendWord(fd_, o.offer) || !ReadWord(&variant_)) return fail();
    if (variant_ != 1 && variant_ != 2 && variant_ != 4) {
      Log("variant " + std::to_string(variant_) + " refused");
      return fail();
    }
    uint32_t uid = 0, seg = 0;
    if ((variant_ == 2 || variant_ == 4) && !ReadWord(&uid)) return fail();
    if (variant_ == 4) {
      // The client's own segment carries the buffers.
      if (!ReadWord(&seg) || !SendWord(fd_, o.uid)) return fail();
      // Cleared ahead of the attach, so that a failure of shmctl below still detaches the segment.
      cleaned_ = false;
      void* b = shmat(static_cast<int>(seg), nullptr, 0);
      if (b == reinterpret_cast<void*>(-1)) return fail();
      base_ = static_cast<unsigned char*>(b);
      shmid_ds ds;
      if (shmctl(static_cast<int>(seg), IPC_STAT, &ds) != 0) return fail();
      size_ = ds.shm_segsz;
    }
  }
  Log("variant " + std::to_string(variant_));
  cleaned_ = false;  // from here on a failure is cleaned up and logged
  uint32_t bufferSize = 0;
  if (!ReadWord(&bufferSize) || !SendWord(fd_, o.status)) return fail();
  if (bufferSize == 0 || bufferSize > kBufferSize) {
    Log("buffer size " + std::to_string(bufferSize) + " refused");
    return fail();
  }
  if (variant_ != 4) {
    // Four buffers: the client fills 0 and 1, the server 2 and 3.
    size_ = 4ull * bufferSize;
    ownSegment_ = shmget(IPC_PRIVATE, size_, IPC_CREAT | (o.world ? 0666 : 0600));
    if (ownSegment_ < 0) return fail();
    Log("segment " + std::to_string(ownSegment_));
    void* b = shmat(ownSegment_, nullptr, 0);
    if (b == reinterpret_cast<void*>(-1)) return fail();
    base_ = static_cast<unsigned char*>(b);
    if (!SendWord(fd_, static_cast<uint32_t>(ownSegment_))) return fail();
  }
  int keys[4];
  for (int i = 0; i < 4; ++i) {
    // Each id lands in q_ at once, so when a later queue fails CleanUp can remove the earlier
    // ones.
    keys[i] = MakeQueue(o.world, &q_[i]);
    if (keys[i] == -1) return fail();
  }
  std::ostringstream qs;
  qs << "queues " << q_[0] << ' ' << q_[1] << ' ' << q_[2] << ' ' << q_[3];
  Log(qs.str());
  for (int k : keys)
    if (!SendWord(fd_, static_cast<uint32_t>(k))) return fail();
  uint32_t clientStatus = 1;
  if (!ReadWord(&clientStatus) || clientStatus != 0 || o.status != 0) return fail();
  if (variant_ != 4) {
    // With a buffer size of 65536 the client gets offsets 0 and 65536, the server 131072 and
    // 196608. Each side counts index from 0, so index alone does not tell the four apart.
    for (uint32_t i = 0; i < 2; ++i) {
      if (!Post(kClientEmpty, Desc{i, i * bufferSize, bufferSize, 0})) return fail();
      if (!Post(kServerEmpty, Desc{i, (i + 2) * bufferSize, bufferSize, 0})) return fail();
    }
  }
  if (o.closeWord && !SendWord(fd_, kCloseWord)) return fail();
  return true;
}

bool Link::Post(Queue q, const Desc& d) {
  Msg m{kMsgType, d};
  for (;;) {
    if (msgsnd(q_[q], &m, sizeof m.d, 0) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Alternates between a non-blocking look at the queue and a one-millisecond poll of the
// connection, which doubles as the pause between looks. After the handshake anything readable on
// the connection, its end included, counts as the client's close.
int Link::Take(Queue q, Desc* d) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    Msg m;
    ssize_t n = msgrcv(q_[q], &m, sizeof m.d, kMsgType, IPC_NOWAIT | MSG_NOERROR);
    if (n >= 0) {
      // MSG_NOERROR cuts an overlong message to 16 bytes, so only a short one shows in n. *d is
      // written after the checks and stays untouched on failure.
      if (static_cast<size_t>(n) < sizeof m.d || !DescIsSound(m.d, size_)) return -1;
      *d = m.d;
      return 1;
    }
    if (errno != ENOMSG && errno != EINTR) return -1;
    // The client's close: its echo of the close word, or the end of the connection.
    pollfd pf{fd_, POLLIN, 0};
    if (poll(&pf, 1, 1) == 1) {
      uint32_t word = 0;
      closed_ = true;
      echoed_ = recv(fd_, &word, sizeof word, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof word);
      return 0;
    }
    if (waitMs >= 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(waitMs)) return -1;
  }
}

// Held output goes first, since the client may need it before it sends what this call waits for. A
// buffer can serve several calls: of 100 bytes, reads with n = 60 give 60, then 40, and only then
// does the buffer go back.
long Link::Read(unsigned char* p, size_t n) {
  if (!Flush()) return -1;
  for (;;) {
    if (!haveIn_) {
      int r = Take(kClientFull, &in_);
      if (r <= 0) return r;
      haveIn_ = true;
      inPos_ = 0;
    }
    size_t left = in_.length - inPos_;
    size_t k = n < left ? n : left;
    memcpy(p, base_ + in_.offset + inPos_, k);
    inPos_ += static_cast<uint32_t>(k);
    if (inPos_ == in_.length) {
      // Used up: back to the client as an empty buffer.
      Desc back = in_;
      back.length = 0;
      haveIn_ = false;
      if (!Post(kClientEmpty, back)) return -1;
    }
    // An empty buffer gives k = 0, which a caller would take for a close, so the loop goes on to
    // the next buffer unless 0 bytes were asked for.
    if (k > 0 || n == 0) return static_cast<long>(k);
  }
}

bool Link::Write(const unsigned char* p, size_t n) {
  while (n) {
    if (!haveOut_) {
      if (Take(kServerEmpty, &out_) != 1) return false;
      haveOut_ = true;
      outLen_ = 0;
    }
    // room is never 0: a sound descriptor has a capacity above 0, and a full buffer is posted at
    // once. Writing 100000 bytes through 65536-byte buffers posts the first and holds 34464 until
    // Flush or the next Read.
    size_t room = out_.capacity - outLen_;
    size_t k = n < room ? n : room;
    memcpy(base_ + out_.offset + outLen_, p, k);
    outLen_ += static_cast<uint32_t>(k);
    p += k;
    n -= k;
    if (outLen_ == out_.capacity && !Flush()) return false;
  }
  return true;
}

bool Link::Flush() {
  if (!haveOut_ || outLen_ == 0) return true;
  out_.length = outLen_;
  haveOut_ = false;
  return Post(kServerFull, out_);
}

void Link::Finish(int ms) {
  if (cleaned_) return;
  if (!closed_) {
    // The client takes what was posted before it hears of the end: a client that finds the
    // queue empty and the connection ending gives up without looking again.
    Flush();
    const auto start = std::chrono::steady_clock::now();
    const auto left = [&] {
      auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      // Held at 0, because poll takes a negative time as no limit: with ms = 500 and 620 gone the
      // difference is -120.
      return static_cast<int>(std::max<long long>(0, ms - gone.count()));
    };
    pollfd pf{fd_, POLLIN, 0};
    for (;;) {
      msqid_ds ds;
      if (q_[kServerFull] < 0 || msgctl(q_[kServerFull], IPC_STAT, &ds) != 0 || ds.msg_qnum == 0) break;
      if (left() == 0 || poll(&pf, 1, 1) == 1) break;
    }
    shutdown(fd_, SHUT_WR);
    int k;
    do {
      k = poll(&pf, 1, left());
    } while (k < 0 && errno == EINTR);
    if (k == 1) {
      uint32_t word = 0;
      echoed_ = recv(fd_, &word, sizeof word, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof word);
      closed_ = true;
    }
  }
  CleanUp();
}

void Link::CleanUp() {
  if (cleaned_) return;
  cleaned_ = true;
  // Removing a queue drops its messages and wakes its waiters with an error, whereas a removed
  // segment lives until its last detach. A client's own segment is only detached, as ownSegment_
  // is then -1. fd_ is left for the caller to close.
  for (int& q : q_) {
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    q = -1;
  }
  if (base_) shmdt(base_);
  base_ = nullptr;
  if (ownSegment_ >= 0) shmctl(ownSegment_, IPC_RMID, nullptr);
  ownSegment_ = -1;
  Log("cleaned");
}

void RemoveLeftovers(int pid, const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.rfind(": ");
    // A line such as "srv: queue 7 1512259585" is cut to "queue 7 1512259585"; the "queues"
    // summary matches neither branch below.
    std::istringstream in(at == std::string::npos ? line : line.substr(at + 2));
    std::string what;
    long id = -1, key = 0;
    if (!(in >> what >> id)) continue;
    if (what == "segment") {
      shmid_ds ds;
      // The kernel can give a freed id to a later segment, so the id alone proves nothing; the
      // creator's pid must match too.
      if (shmctl(static_cast<int>(id), IPC_STAT, &ds) == 0 && ds.shm_cpid == pid)
        shmctl(static_cast<int>(id), IPC_RMID, nullptr);
    } else if (what == "queue" && in >> key) {
      msqid_ds ds;
      // A queue records the pids of its last sender and receiver but not its creator's, so the key
      // is compared instead.
      if (msgctl(static_cast<int>(id), IPC_STAT, &ds) == 0 && ds.msg_perm.__key == static_cast<key_t>(key))
        msgctl(static_cast<int>(id), IPC_RMID, nullptr);
    }
  }
}

}  // namespace shml
