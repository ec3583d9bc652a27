// Raw-verb helpers of the benchmarks that start the stand-in server (STANDIN_BIN) on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace standin_bench {

using Bytes = std::vector<unsigned char>;

inline void Put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
inline void Put32(unsigned char* p, unsigned v) {
  Put16(p, v >> 16);
  Put16(p + 2, v & 0xFFFF);
}

inline bool SendAll(int fd, const unsigned char* p, size_t n) {
  while (n) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
inline bool SendAll(int fd, const Bytes& v) { return SendAll(fd, v.data(), v.size()); }

// Reads one whole verb (short or extended header).
inline bool RecvVerb(int fd, Bytes* v) {
  auto readN = [fd](unsigned char* p, size_t n) {
    while (n) {
      ssize_t r = recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  };
  v->assign(4, 0);
  if (!readN(v->data(), 4)) return false;
  size_t len = (size_t((*v)[0]) << 8) | (*v)[1];
  if ((*v)[2] == 8) {
    v->resize(12);
    if (!readN(v->data() + 4, 8)) return false;
    len = (size_t((*v)[8]) << 24) | (size_t((*v)[9]) << 16) | (size_t((*v)[10]) << 8) | (*v)[11];
  }
  size_t have = v->size();
  if (len < have) return false;
  v->resize(len);
  return readN(v->data() + have, len - have);
}

// A short-header verb: fixed part (zero-filled) and then data.
inline Bytes Short(unsigned code, size_t fixed, const Bytes& data = {}) {
  Bytes v(fixed, 0);
  v.insert(v.end(), data.begin(), data.end());
  Put16(v.data(), static_cast<unsigned>(v.size()));
  v[2] = static_cast<unsigned char>(code);
  v[3] = 0xA5;
  return v;
}

// The program in a temporary folder with node BENCH (password benchpw) and the given
// configuration lines, on the port it reports; killed and removed with the object.
struct Server {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string dir;
  bool Start(const std::string& settings) {
    const char* base = getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/standin-bench-XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    if (!mkdtemp(b.data())) return false;
    dir = b.data();
    std::ofstream(dir + "/passwords") << "BENCH benchpw\n";
    chmod((dir + "/passwords").c_str(), 0600);
    std::ofstream(dir + "/server.conf") << "password_file = " << dir << "/passwords\n" << settings;
    // A port in the range the TCPPORT option takes (the library's sessions read it from
    // their options file); a port another process took in between makes the next try.
    for (int attempt = 0; attempt < 5; ++attempt)
      if (spawn(lowPort())) return true;
    return false;
  }

 private:
  static int lowPort() {
    static unsigned seed = static_cast<unsigned>(getpid());
    for (int i = 0; i < 200; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int p = 20000 + static_cast<int>((seed >> 8) % 12000);
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(p));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (ok) return p;
    }
    return 0;
  }

  bool spawn(int wantPort) {
    const std::string portText = std::to_string(wantPort);
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      execl(STANDIN_BIN, STANDIN_BIN, "--config", (dir + "/server.conf").c_str(), "--data", (dir + "/data").c_str(),
            "--port", portText.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // Agents' lines ("AGENT NAME PORT n ...") come before the server's "PORT n".
    std::string text;
    bool got = false;
    while (!got) {
      pollfd p{out[0], POLLIN, 0};
      char buf[256];
      ssize_t r = poll(&p, 1, 5000) > 0 ? read(out[0], buf, sizeof buf) : -1;
      if (r <= 0) break;
      text.append(buf, static_cast<size_t>(r));
      size_t pos = 0, nl;
      agentPorts.clear();
      while ((nl = text.find('\n', pos)) != std::string::npos) {
        std::string l = text.substr(pos, nl - pos);
        pos = nl + 1;
        unsigned v = 0;
        char name[80];
        if (sscanf(l.c_str(), "AGENT %79s PORT %u", name, &v) == 2) agentPorts.push_back(static_cast<uint16_t>(v));
        if (sscanf(l.c_str(), "PORT %u", &v) == 1) {
          port = static_cast<uint16_t>(v);
          got = true;
        }
      }
    }
    close(out[0]);
    if (!got && pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    return got;
  }

 public:
  std::vector<uint16_t> agentPorts;  // in the order the configuration names the agents
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!dir.empty() && dir.find("/standin-bench-") != std::string::npos) {
      std::string cmd = "rm -rf '" + dir + "'";
      if (system(cmd.c_str()) != 0) {
      }
    }
  }
};

// A connection to port on 127.0.0.1, without delay; -1 when it cannot be made.
inline int ConnectLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Identify, the sign-on of BENCH (session type 4, large buffers) and its enhanced part;
// true when the server's SignOnResp accepts it.  The authentication comes next.
inline bool SignOnBench(int fd) {
  Bytes v;
  if (!SendAll(fd, Short(0x1D, 4)) || !RecvVerb(fd, &v)) return false;
  Bytes signOn = Short(0x1A, 42, {'B', 'E', 'N', 'C', 'H'});
  signOn[4] = 102;
  Put16(&signOn[13], 5);
  signOn[9] = 4;
  signOn[10] = 2;
  signOn[26] = 0x01;  // large buffers
  Bytes e2 = Short(0x2A, 103);
  Put16(&e2[4], 1);
  Put16(&e2[6], 103);
  return SendAll(fd, signOn) && SendAll(fd, e2) && RecvVerb(fd, &v) && RecvVerb(fd, &v) && v.size() >= 9 && v[8] == 0;
}

// File space 1 ("/b") added in a transaction of its own.
inline bool AddFs(int fd) {
  Bytes fsAdd = Short(0xB0, 35, {'/', 'b'}), v;
  Put16(&fsAdd[6], 2);
  fsAdd[16] = '/';
  Bytes end = Short(0x13, 6);
  end[4] = 1;
  return SendAll(fd, Short(0x12, 4)) && SendAll(fd, fsAdd) && SendAll(fd, end) && RecvVerb(fd, &v);
}

// A signed-on session of BENCH (no authentication, large buffers, no delay) at the server's
// port, with file space 1 ("/b") added when addFs; -1 when the sign-on fails.
inline int SignedOn(uint16_t port, bool addFs) {
  int fd = ConnectLoopback(port);
  Bytes v;
  if (fd < 0 || !SignOnBench(fd) || !RecvVerb(fd, &v)) {  // AuthResult
    if (fd >= 0) close(fd);
    return -1;
  }
  if (addFs) AddFs(fd);
  return fd;
}
inline int SignedOn(const Server& s, bool addFs) { return SignedOn(s.port, addFs); }

// BackIns of hl and ll in file space 1, type 1 (a file), class 1, of owner, with the
// given size estimate and object information; its data follows as ExtData and the
// EndTxn commits it.
inline Bytes BackInsAt(const std::string& hl, const std::string& ll, uint32_t estimate,
                       const std::string& owner = "", const Bytes& objInfo = {}) {
  Bytes data(hl.begin(), hl.end());
  data.insert(data.end(), ll.begin(), ll.end());
  data.insert(data.end(), owner.begin(), owner.end());
  data.insert(data.end(), objInfo.begin(), objInfo.end());
  Bytes ins = Short(0x8D, 43, data);
  if (!objInfo.empty()) {
    Put16(&ins[29], static_cast<unsigned>(hl.size() + ll.size() + owner.size()));
    Put16(&ins[31], static_cast<unsigned>(objInfo.size()));
  }
  Put32(&ins[4], 1);
  ins[8] = 1;
  Put16(&ins[11], static_cast<unsigned>(hl.size()));
  Put16(&ins[13], static_cast<unsigned>(hl.size()));
  Put16(&ins[15], static_cast<unsigned>(ll.size()));
  Put16(&ins[25], static_cast<unsigned>(hl.size() + ll.size()));
  Put16(&ins[27], static_cast<unsigned>(owner.size()));
  Put32(&ins[17], 1);
  Put32(&ins[21], 1);
  Put32(&ins[37], estimate);
  return ins;
}

// BackDel of the active version of hl and ll in file space 1.
inline Bytes BackDel(const std::string& hl, const std::string& ll) {
  Bytes data(hl.begin(), hl.end());
  data.insert(data.end(), ll.begin(), ll.end());
  Bytes del = Short(0x8C, 21, data);
  Put32(&del[4], 1);
  del[8] = 1;
  Put16(&del[11], static_cast<unsigned>(hl.size()));
  Put16(&del[13], static_cast<unsigned>(hl.size()));
  Put16(&del[15], static_cast<unsigned>(ll.size()));
  Put32(&del[17], 1);
  return del;
}

// ExtData carrying n bytes of 0x5A.
inline Bytes ExtData(size_t n) {
  Bytes ext(12 + n, 0x5A);
  ext[0] = 0;
  ext[1] = 0;
  ext[2] = 8;
  ext[3] = 0xA5;
  Put32(&ext[4], 0x100);
  Put32(&ext[8], static_cast<unsigned>(12 + n));
  return ext;
}

// One transaction of the verbs: true when the server's EndTxn answer commits it.
inline bool CommitVerbs(int fd, const Bytes& verbs) {
  Bytes begin = Short(0x12, 4), commit = Short(0x13, 6), v;
  commit[4] = 1;
  return SendAll(fd, begin) && SendAll(fd, verbs) && SendAll(fd, commit) && RecvVerb(fd, &v) && v.size() == 6 &&
         v[4] == 1;
}

// The count of backup versions of hl (every low-level name) in file space 1 in the given
// state (1 active, 2 inactive) that a BackQry in a transaction of its own answers with;
// -1 when the answer is cut.
inline long BackQryCount(int fd, const std::string& hl, unsigned state) {
  Bytes q = Short(0x47, 43, Bytes(hl.begin(), hl.end())), v;
  Put32(&q[8], 1);
  q[12] = 0xFF;
  Put16(&q[15], static_cast<unsigned>(hl.size()));
  q[33] = static_cast<unsigned char>(state);
  if (!SendAll(fd, Short(0x12, 4)) || !SendAll(fd, q)) return -1;
  for (long n = 0;; ++n) {
    if (!RecvVerb(fd, &v) || v.size() < 4) return -1;
    if (v[2] == 0x13) return n;
  }
}

}  // namespace standin_bench
