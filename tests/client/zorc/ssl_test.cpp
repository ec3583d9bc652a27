// zorc with SSL YES against the stand-in behind socat's OPENSSL-LISTEN, as a user runs
// it: a zorcert.kdb with the authority as trust point and its stash file in the client
// folder, made with the key-database tool.  The session signs on through the kit's SSL library, and no TLS or crypto
// library of the system is in the process.  Then the refusals: a certificate for
// another name, an expired one.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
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

}  // namespace
}  // namespace zorctest
