// A scripted LDAP peer of the tests' own and the request form built apart from the
// library, for byte-exact request tests and answers no directory server sends.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

namespace ldaptest {

// One listening socket; each accepted connection runs the script on its own thread.
class Peer {
 public:
  using Script = std::function<void(int fd)>;
  explicit Peer(Script script) : script_(std::move(script)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    bind(fd_, (sockaddr*)&a, sizeof a);
    getsockname(fd_, (sockaddr*)&a, &l);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        script_(c);
        close(c);
        if (once_) return;
      }
    });
  }
  ~Peer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  // Waits for the script of the one connection to end (what it recorded is then the test's).
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  Script script_;
  int fd_ = -1;
  int port_ = 0;
  bool once_ = true;
  std::thread thread_;
};

// One whole BER element from the socket ("" at the end of the stream).
inline std::string ReadMessage(int fd) {
  std::string m;
  auto get = [&](size_t n) {
    while (n > 0) {
      char buf[65536];
      ssize_t r = read(fd, buf, n < sizeof buf ? n : sizeof buf);
      if (r <= 0) return false;
      m.append(buf, r);
      n -= r;
    }
    return true;
  };
  if (!get(2)) return "";
  size_t len = (unsigned char)m[1];
  if (len & 0x80) {
    int k = len & 0x7F;
    if (!get(k)) return "";
    len = 0;
    for (int i = 0; i < k; ++i) len = (len << 8) | (unsigned char)m[2 + i];
  }
  if (!get(len)) return "";
  return m;
}

// The request form, built apart from the library: constructed items carry 0x84 and four
// length bytes, primitive items a short length.
inline std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back((char)b);
  return s;
}
inline std::string Len4(size_t n) {
  return B({0x84, int(n >> 24) & 255, int(n >> 16) & 255, int(n >> 8) & 255, int(n) & 255});
}
inline std::string C(int tag, const std::string& content) { return B({tag}) + Len4(content.size()) + content; }
inline std::string P(int tag, const std::string& content) { return B({tag, (int)content.size()}) + content; }
inline std::string I(int v) { return P(0x02, B({v})); }

inline void Send(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
}

// The message id of a request (1 to 127 in these tests).
inline int IdOf(const std::string& req) { return (unsigned char)req[8]; }

inline std::string Id(int id) { return std::string("\x02\x01", 2) + (char)id; }

// A short-form message: 30 len id op.
inline std::string Msg(int id, const std::string& op) {
  std::string body = Id(id) + op;
  return std::string(1, '\x30') + (char)body.size() + body;
}

inline std::string Result(int tag, int code) { return B({tag, 7, 0x0A, 1, code, 4, 0, 4, 0}); }

}  // namespace ldaptest
