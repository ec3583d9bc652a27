// zorc with SSL YES against the stand-in behind socat's OPENSSL-LISTEN, as a user runs
// it: a zorcert.kdb with the authority as trust point and its stash file in the client
// folder, made with the key-database tool.  The session signs on through the kit's SSL library, and no TLS or crypto
// library of the system is in the process.  Then the refusals: a certificate for
// another name, an expired one; and a proxy that cuts the server's stream inside a
// record, in the handshake and after it.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_files.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

bool sh(const std::string& dir, const std::string& cmd) {
  return std::system(("cd '" + dir + "' && (" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
}

// Whether a socket listens on 127.0.0.1:port.
bool listening(int port) {
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  const std::string table = testReadFile("/proc/net/tcp");
  for (std::size_t at = 0; (at = table.find(want, at)) != std::string::npos; ++at) {
    const std::size_t state = table.find(' ', table.find(' ', at) + 1);
    if (state != std::string::npos && table.compare(state + 1, 2, "0A") == 0) return true;
  }
  return false;
}

// socat's TLS listener in front of the stand-in, with the certificate given.
class Tunnel {
 public:
  Tunnel(const std::string& dir, const std::string& cert, int serverPort) {
    for (int attempt = 0; attempt < 5 && !port_; ++attempt) {
      const int p = FreePort();
      pid_ = fork();
      if (pid_ == 0) {
        const std::string listen = "OPENSSL-LISTEN:" + std::to_string(p) + ",bind=127.0.0.1,reuseaddr,fork,cert=" + dir +
                                   "/" + cert + ".pem,key=" + dir + "/" + cert + ".key,verify=0";
        const std::string to = "TCP:127.0.0.1:" + std::to_string(serverPort);
        execlp(SOCAT_BIN, "socat", listen.c_str(), to.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 3000 && !port_; ++i) {
        if (listening(p)) port_ = p;
        else if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        else usleep(10000);
      }
      if (!port_) stop();
    }
  }
  ~Tunnel() { stop(); }
  int port() const { return port_; }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

class ZorcSsl : public InstalledSuite<ZorcSsl> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcssl", "");
    const std::string d = tmp_->file("certs");
    std::filesystem::create_directories(d);
    ok_ = sh(d, "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=Ssl-Test-CA -days 2 "
                "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
                "openssl x509 -in ca.pem -outform DER -out ca.der");
    const struct {
      const char* name;
      const char* san;
      int days;
    } certs[] = {{"good", "IP:127.0.0.1", 2}, {"othername", "DNS:other.example", 2}, {"expired", "IP:127.0.0.1", -1}};
    for (const auto& c : certs) {
      const std::string n = c.name;
      if (ok_)
        ok_ = sh(d, "openssl req -new -newkey rsa:2048 -nodes -keyout " + n + ".key -out " + n + ".csr -subj /CN=" + n +
                        " && printf 'subjectAltName=" + c.san + "\\n' > " + n + ".ext && openssl x509 -req -in " + n +
                        ".csr -CA ca.pem -CAkey ca.key -set_serial " + std::to_string(10 + c.days + n.size()) +
                        " -days " + std::to_string(c.days) + " -extfile " + n + ".ext -out " + n + ".pem");
    }
    // The client's key database with the authority as its trust point, and the stash
    // file, made with the key-database tool as an administrator does.
    const std::string kdb = " -db '" + inst_->dir() + "/zorcert.kdb' -pw keydb-pw";
    if (ok_) ok_ = sh(d, std::string(KEYTOOL_BIN) + " -keydb -create -stash" + kdb);
    if (ok_) ok_ = sh(d, std::string(KEYTOOL_BIN) + " -cert -add -label ssl-test-ca -file ca.pem" + kdb);
  }
  void SetUp() override {
    InstalledSuite<ZorcSsl>::SetUp();
    ASSERT_TRUE(ok_) << "the certificates or the key database could not be made";
  }
  static std::string certs() { return tmp_->file("certs"); }
  static inline bool ok_ = false;
};

// The libraries a run loaded, from the loader's own account (LD_DEBUG=files).
std::string loaded(const std::string& dir) {
  std::string all;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("ld.", 0) == 0) all += testReadFile(dir + "/" + e->d_name);
    closedir(d);
  }
  return all;
}

TEST_F(ZorcSsl, SignsOnThroughTlsWithTheKitsLibraryAlone) {
  Tunnel tunnel(certs(), "good", srv_->port());
  ASSERT_GT(tunnel.port(), 0);
  inst_->Options(tunnel.port(), "   SSL YES\n");
  const std::string ld = inst_->dir() + "/ld";
  std::filesystem::create_directories(ld);
  Result got = inst_->Run({"query", "session", "-password=secret1"}, "",
                          {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + ld + "/ld"});
  EXPECT_EQ(got.code, 0) << got.out << got.err << testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_EQ(got.out.find("ended with return code"), std::string::npos) << got.out;
  const std::string libs = loaded(ld);
  EXPECT_NE(libs.find("libntx8ssl_64.so"), std::string::npos) << libs.substr(0, 2000);
  EXPECT_EQ(libs.find("libssl.so"), std::string::npos);
  // libcrypto comes only with the crypto library builds of the binding (their own
  // dependency, loaded with or without SSL), never with the TLS library.
  std::filesystem::remove_all(ld);
  const std::string ldd = [] {
    std::string out;
    if (FILE* p = popen(("ldd '" + std::string(ZORC_BIN) + "' 2>&1").c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }();
  EXPECT_NE(ldd.find("libntx8ssl_64.so"), std::string::npos) << ldd;
  EXPECT_EQ(ldd.find("libssl.so"), std::string::npos) << ldd;
  EXPECT_EQ(ldd.find("libcrypto.so"), std::string::npos) << ldd << "zorc itself needs no crypto library of the system";
}

TEST_F(ZorcSsl, FipsModeKeepsTheClientsSuite) {
  Tunnel tunnel(certs(), "good", srv_->port());
  ASSERT_GT(tunnel.port(), 0);
  inst_->Options(tunnel.port(), "   SSL YES\n   SSLFIPSMODE YES\n");
  Result got = inst_->Run({"query", "session", "-password=secret1"});
  EXPECT_EQ(got.code, 0) << got.out << got.err << testReadFile(inst_->dir() + "/zorerror.log");
}

struct Refusal {
  const char* name;
  const char* cert;
};

class ZorcSslRefusal : public ZorcSsl, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ZorcSslRefusal, NoSessionWithAServerThatIsNotWhoItMustBe) {
  Tunnel tunnel(certs(), GetParam().cert, srv_->port());
  ASSERT_GT(tunnel.port(), 0);
  inst_->Options(tunnel.port(), "   SSL YES\n");
  Result got = inst_->Run({"query", "session", "-password=secret1"});
  EXPECT_NE(got.code, 0) << got.out << got.err;
  EXPECT_GE(got.code, 1) << "ended by its own exit";
  EXPECT_NE(got.out.find("(return code -36"), std::string::npos) << got.out;
}

INSTANTIATE_TEST_SUITE_P(Certificates, ZorcSslRefusal,
                         ::testing::Values(Refusal{"AnotherName", "othername"}, Refusal{"Expired", "expired"}),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// A TCP proxy on a free loopback port in front of 127.0.0.1:upstream.  The
// client's bytes pass unchanged; the server's pass as whole records until the record
// to cut: its header and 15 bytes of its body go through, then the proxy closes both
// sides.  cutAt 22 cuts the first record (the ServerHello), 23 the first application
// data record.
class CuttingProxy {
 public:
  CuttingProxy(int upstream, int cutAt) : upstream_(upstream), cutAt_(cutAt) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    // A port the TCPPORT option takes; another process may take it between the probe
    // and the bind, so a few are tried.
    for (int attempt = 0; attempt < 20 && !port_; ++attempt) {
      const int p = FreePort();
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(p));
      if (p && bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 4) == 0) port_ = p;
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~CuttingProxy() {
    stop_ = true;
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    thread_.join();
  }
  int port() const { return port_; }
  bool cut() const { return cut_; }

 private:
  void serve() {
    for (;;) {
      pollfd l = {listen_, POLLIN, 0};
      if (poll(&l, 1, 200) <= 0) {
        if (stop_) return;
        continue;
      }
      const int c = accept(listen_, nullptr, nullptr);
      if (c < 0) return;
      relay(c);
      close(c);
    }
  }
  void relay(int c) {
    int u = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstream_));
    if (connect(u, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(u);
      return;
    }
    std::string held;  // the server's bytes not yet passed on
    bool cutting = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p[2] = {{c, POLLIN, 0}, {u, cutting ? short(0) : short(POLLIN), 0}};
      if (poll(p, 2, 200) <= 0) continue;
      char buf[16384];
      if (p[0].revents) {
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;  // the client is done
        if (!cutting) send(u, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
      if (!cutting && p[1].revents) {
        const ssize_t n = read(u, buf, sizeof buf);
        if (n <= 0) break;
        held.append(buf, static_cast<std::size_t>(n));
        while (held.size() >= 5) {
          const std::size_t body = (std::size_t(static_cast<unsigned char>(held[3])) << 8) | static_cast<unsigned char>(held[4]);
          if (static_cast<unsigned char>(held[0]) == cutAt_ && held.size() >= 5 + 15) {
            send(c, held.data(), 5 + 15, MSG_NOSIGNAL);
            shutdown(c, SHUT_WR);
            close(u);
            u = -1;
            cutting = cut_ = true;
            break;
          }
          if (held.size() < 5 + body || static_cast<unsigned char>(held[0]) == cutAt_) break;
          send(c, held.data(), 5 + body, MSG_NOSIGNAL);
          held.erase(0, 5 + body);
        }
      }
    }
    if (u >= 0) close(u);
  }
  int upstream_, cutAt_;
  int listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false}, cut_{false};
  std::thread thread_;
};

struct Cut {
  const char* name;
  int recordType;
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class ZorcSslCut : public ZorcSsl, public ::testing::WithParamInterface<Cut> {};

// The session ends with an error of its own at once, never waiting on the rest of the record.
TEST_P(ZorcSslCut, AStreamCutInsideARecordEndsTheRun) {
  Tunnel tunnel(certs(), "good", srv_->port());
  ASSERT_GT(tunnel.port(), 0);
  CuttingProxy proxy(tunnel.port(), GetParam().recordType);
  ASSERT_GT(proxy.port(), 0);
  inst_->Options(proxy.port(), "   SSL YES\n");
  const auto start = std::chrono::steady_clock::now();
  Result got = inst_->Run({"query", "session", "-password=secret1"});
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(proxy.cut()) << "the proxy saw no record of the type to cut\n" << got.out << got.err;
  EXPECT_GE(got.code, 1) << "ended by its own exit with an error\n" << got.out << got.err;
  EXPECT_LT(seconds, 60) << got.out;
}

INSTANTIATE_TEST_SUITE_P(Records, ZorcSslCut,
                         ::testing::Values(Cut{"InTheServerHello", 22}, Cut{"AfterTheHandshake", 23}),
                         [](const ::testing::TestParamInfo<Cut>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zorctest
