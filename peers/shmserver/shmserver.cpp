// The storage server's end of the shared-memory transport, for the client's tests:
// listens on 127.0.0.1, runs the handshake byte for byte, makes the segment and the
// four message queues, echoes every buffer the client posts and answers the close
// handshake.  Switches choose the variants it offers and the faults it shows.
//
//   shmserver --port P [--offer BITS] [--close-on-probe] [--bad-greetings N]
//             [--status S] [--uid U] [--no-close-word] [--world] [--bad-desc]
//             [--log FILE] [--sessions N]
//
// The log gets one line per event: "listening", "variant V", "recv LENGTH",
// "segment ID", "queue ID KEY" (as each is made), "queues ID ID ID ID", "closed",
// "cleaned".  A test that kills the helper removes what these lines name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/com/shmcomm.h"

namespace {

struct Options {
  int port = 0;
  uint32_t offer = SHM_OFFER_V2 | SHM_OFFER_V4;
  bool closeOnProbe = false;
  int badGreetings = 0;
  uint32_t status = 0;
  uint32_t uid = 0;
  bool closeWord = true;
  bool world = false;
  bool badDesc = false;
  int sessions = 1000000;
  std::string log;
};

Options opt;
FILE* logFile = nullptr;

void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
  if (!logFile) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(logFile, fmt, ap);
  va_end(ap);
  fputc('\n', logFile);
  fflush(logFile);
}

bool sendAll(int fd, const void* p, size_t n) {
  const char* b = static_cast<const char*>(p);
  while (n) {
    ssize_t w = send(fd, b, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    b += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool sendWord(int fd, uint32_t v) { return sendAll(fd, &v, sizeof v); }

// Reads n bytes within 20 seconds; false on end, failure or time-out.
bool readAll(int fd, void* p, size_t n) {
  char* b = static_cast<char*>(p);
  while (n) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 20000) != 1) return false;
    ssize_t r = recv(fd, b, n, 0);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool readWord(int fd, uint32_t* v) { return readAll(fd, v, sizeof *v); }

struct Msg {
  long mtype;
  shmBufDesc_t d;
};

struct Session {
  int fd = -1;
  uint32_t variant = 0;
  int ownSegment = -1;  // made here (variants 0, 1, 2)
  unsigned char* base = nullptr;
  uint64_t size = 0;
  int q[4] = {-1, -1, -1, -1};  // server full, server empty, client full, client empty
};

void cleanUp(Session& s) {
  for (int& q : s.q) {
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    q = -1;
  }
  if (s.base) shmdt(s.base);
  s.base = nullptr;
  if (s.ownSegment >= 0) shmctl(s.ownSegment, IPC_RMID, nullptr);
  s.ownSegment = -1;
  note("cleaned");
}

bool post(int q, const shmBufDesc_t& d) {
  Msg m{SHM_MSG_TYPE, d};
  return msgsnd(q, &m, sizeof m.d, 0) == 0;
}

// 1 a descriptor, 0 the client is gone or answered the close word, -1 failure.
int take(Session& s, int q, shmBufDesc_t* d, bool* closeEcho) {
  for (;;) {
    Msg m;
    ssize_t n = msgrcv(q, &m, sizeof m.d, SHM_MSG_TYPE, IPC_NOWAIT | MSG_NOERROR);
    if (n >= 0) {
      *d = m.d;
      return 1;
    }
    if (errno != ENOMSG && errno != EINTR) return -1;
    pollfd pf{s.fd, POLLIN, 0};
    if (poll(&pf, 1, 2) == 1) {
      uint32_t word = 0;
      *closeEcho = readWord(s.fd, &word);
      return 0;
    }
  }
}

void serve(Session& s) {
  for (;;) {
    shmBufDesc_t in, out;
    bool echo = false;
    int r = take(s, s.q[2], &in, &echo);
    if (r <= 0) {
      note(echo ? "closed" : "gone");
      return;
    }
    note("recv %u", in.length);
    if (static_cast<uint64_t>(in.offset) + in.capacity > s.size || in.length > in.capacity) return;
    r = take(s, s.q[1], &out, &echo);
    if (r <= 0) {
      note(echo ? "closed" : "gone");
      return;
    }
    if (static_cast<uint64_t>(out.offset) + out.capacity > s.size) return;
    memcpy(s.base + out.offset, s.base + in.offset, in.length);
    out.length = in.length;
    if (opt.badDesc) out.offset = static_cast<uint32_t>(s.size);  // outside the segment
    if (!post(s.q[0], out)) return;
    in.length = 0;
    if (!post(s.q[3], in)) return;
  }
}

int makeQueue(int* id) {
  static int serial = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    key_t key = static_cast<key_t>(0x5A000000 | ((getpid() & 0xFFF) << 12) | (++serial & 0xFFF));
    int q = msgget(key, IPC_CREAT | IPC_EXCL | (opt.world ? 0666 : 0600));
    if (q >= 0) {
      note("queue %d %d", q, static_cast<int>(key));
      *id = q;
      return static_cast<int>(key);
    }
  }
  return -1;
}

// One connection: false when it ends before the handshake completes.
void session(int fd, bool* probed) {
  Session s;
  s.fd = fd;
  if (opt.badGreetings > 0) {
    --opt.badGreetings;
    sendWord(fd, 1);
    return;
  }
  if (!sendWord(fd, 0)) return;
  if (!*probed) {
    *probed = true;
    unsigned char probe[3];
    if (!readAll(fd, probe, 3) || memcmp(probe, SHM_PROBE, 3) != 0) return;
    if (opt.closeOnProbe) {
      note("probe refused");
      return;
    }
    if (!sendWord(fd, opt.offer) || !readWord(fd, &s.variant)) return;
    uint32_t uid = 0, seg = 0;
    if ((s.variant == 2 || s.variant == 4) && !readWord(fd, &uid)) return;
    if (s.variant == 4 && (!readWord(fd, &seg) || !sendWord(fd, opt.uid))) return;
    if (s.variant == 4) {
      void* b = shmat(static_cast<int>(seg), nullptr, 0);
      if (b == reinterpret_cast<void*>(-1)) return;
      s.base = static_cast<unsigned char*>(b);
      shmid_ds ds;
      shmctl(static_cast<int>(seg), IPC_STAT, &ds);
      s.size = ds.shm_segsz;
    }
  }
  note("variant %u", s.variant);
  uint32_t bufferSize = 0;
  if (!readWord(fd, &bufferSize) || !sendWord(fd, opt.status)) return cleanUp(s);
  if (s.variant != 4) {
    s.size = 4ull * bufferSize;
    s.ownSegment = shmget(IPC_PRIVATE, s.size, IPC_CREAT | (opt.world ? 0666 : 0600));
    if (s.ownSegment < 0) return cleanUp(s);
    note("segment %d", s.ownSegment);
    void* b = shmat(s.ownSegment, nullptr, 0);
    if (b == reinterpret_cast<void*>(-1)) return cleanUp(s);
    s.base = static_cast<unsigned char*>(b);
    if (!sendWord(fd, static_cast<uint32_t>(s.ownSegment))) return cleanUp(s);
  }
  int keys[4];
  for (int i = 0; i < 4; ++i) {
    keys[i] = makeQueue(&s.q[i]);
    if (keys[i] == -1) return cleanUp(s);
  }
  note("queues %d %d %d %d", s.q[0], s.q[1], s.q[2], s.q[3]);
  for (int k : keys)
    if (!sendWord(fd, static_cast<uint32_t>(k))) return cleanUp(s);
  uint32_t clientStatus = 1;
  if (!readWord(fd, &clientStatus) || clientStatus != 0 || opt.status != 0) return cleanUp(s);
  if (s.variant != 4) {
    // The client fills buffers 0 and 1, the server 2 and 3.
    for (uint32_t i = 0; i < 2; ++i) {
      if (!post(s.q[3], shmBufDesc_t{i, i * bufferSize, bufferSize, 0})) return cleanUp(s);
      if (!post(s.q[1], shmBufDesc_t{i, (i + 2) * bufferSize, bufferSize, 0})) return cleanUp(s);
    }
  }
  if (opt.closeWord && !sendWord(fd, 0x434C4F53u)) return cleanUp(s);
  serve(s);
  cleanUp(s);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--port") opt.port = atoi(next());
    else if (a == "--offer") opt.offer = static_cast<uint32_t>(strtoul(next(), nullptr, 0));
    else if (a == "--close-on-probe") opt.closeOnProbe = true;
    else if (a == "--bad-greetings") opt.badGreetings = atoi(next());
    else if (a == "--status") opt.status = static_cast<uint32_t>(atoi(next()));
    else if (a == "--uid") opt.uid = static_cast<uint32_t>(atoi(next()));
    else if (a == "--no-close-word") opt.closeWord = false;
    else if (a == "--world") opt.world = true;
    else if (a == "--bad-desc") opt.badDesc = true;
    else if (a == "--log") opt.log = next();
    else if (a == "--sessions") opt.sessions = atoi(next());
    else {
      fprintf(stderr, "shmserver: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (!opt.log.empty()) logFile = fopen(opt.log.c_str(), "w");
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(opt.port));
  if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 4) != 0) {
    perror("shmserver: listen");
    return 1;
  }
  note("listening");
  // The probe comes once per client open: the first connection that was greeted
  // with 0 after the previous session ended.
  int done = 0;
  bool probed = false;
  while (done < opt.sessions) {
    int fd = accept(l, nullptr, nullptr);
    if (fd < 0) continue;
    bool wasProbed = probed;
    session(fd, &probed);
    close(fd);
    // A completed session (or a refused probe's successor) ends one client open.
    if (wasProbed || !opt.closeOnProbe) {
      ++done;
      probed = false;
    }
  }
  return 0;
}
