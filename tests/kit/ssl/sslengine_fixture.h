// Material and peers for the protocol engine's tests: a CA with RSA and EC server
// certificates for "localhost" and an RSA client certificate, all made by openssl, in
// a key database with its stash file; environments and connections opened through the
// library's calls; openssl s_server and s_client as child processes on loopback ports
// they or the test pick.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslsessionder.h"
#include "kit_trace.h"
#include "ssl_api_fixture.h"

// The SSL component's messages of a captured trace, one a line (for failure output).
inline std::string sslMessages(KitTraceCapture& capture) {
  std::string out;
  for (const TraceRecord& r : capture.stop())
    if (r.component == NTXTRACE_COMP_SSL && (r.type == NTXTRACE_TYPE_MESSAGE || r.type == NTXTRACE_TYPE_EXCEPTION))
      out += r.text + "\n";
  return out;
}

struct EngineMaterial {
  KitTempDir dir;
  std::string kdb, sth, password = "engine-pw";
  std::string path(const std::string& name) const { return dir.file(name); }
};

// Makes a certificate "name" for subject by the CA (key kind "rsa" or "ec:<curve>"),
// with DER and PKCS#8 forms beside the PEM files.
inline void engineCert(const KitTempDir& d, const std::string& name, const std::string& kind, const std::string& subject,
                       const std::string& extra = "-days 30", const std::string& san = "DNS:localhost,IP:127.0.0.1",
                       const std::string& usages = "") {
  const std::string key = kind == "rsa" ? "openssl genrsa -out " + name + ".key 2048"
                                        : "openssl ecparam -name " + kind.substr(3) + " -genkey -noout -out " + name + ".key";
  // Dates in the past or the future need the ca command (x509 takes days only).
  const std::string sign =
      extra.rfind("-days", 0) == 0
          ? "openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -set_serial " +
                std::to_string(std::hash<std::string>()(name) % 100000 + 10) + " " + extra + " -copy_extensions copyall -out " +
                name + ".pem"
          : "openssl ca -config engine-ca.cnf -batch -notext " + extra + " -in " + name + ".csr -out " + name + ".pem";
  kitSh(d, "(" + key + " && openssl req -new -key " + name + ".key -subj '" + subject + "' -addext 'subjectAltName=" + san +
               "'" + (usages.empty() ? "" : " -addext 'extendedKeyUsage=" + usages + "'") + " -out " + name + ".csr && " + sign + " && openssl x509 -in " + name +
               ".pem -outform DER -out " + name + ".der && openssl pkcs8 -topk8 -nocrypt -in " + name + ".key -outform DER -out " +
               name + ".p8)");
}

inline void engineMake(EngineMaterial* e) {
  {
    const KitTempDir& d = e->dir;
    kitMakeCa(d);
    kitWriteFile(d.file("engine-ca.cnf"),
                 "[ca]\ndefault_ca = c\n[c]\ndir = .\ndatabase = db/index.txt\nnew_certs_dir = db\n"
                 "certificate = ca.pem\nprivate_key = ca.key\ndefault_md = sha256\npolicy = pol\n"
                 "unique_subject = no\ncopy_extensions = copy\nserial = db/serial\n[pol]\ncommonName = supplied\n");
    kitWriteFile(d.file("db/serial"), "1000\n");
    engineCert(d, "rsasrv", "rsa", "/CN=localhost");
    engineCert(d, "ecsrv", "ec:prime256v1", "/CN=localhost");
    engineCert(d, "ec384", "ec:secp384r1", "/CN=localhost");
    // A server whose certificate allows a client to step up from an export suite.
    engineCert(d, "stepsrv", "rsa", "/CN=localhost", "-days 30", "DNS:localhost,IP:127.0.0.1",
               "serverAuth,2.16.840.1.113730.4.1");
    engineCert(d, "client", "rsa", "/CN=Engine Client");
    engineCert(d, "other", "rsa", "/CN=other.example", "-days 30", "DNS:other.example");
    engineCert(d, "expired", "rsa", "/CN=localhost", "-startdate 20200101000000Z -enddate 20200201000000Z");
    engineCert(d, "future", "rsa", "/CN=localhost", "-startdate 20400101000000Z -enddate 20400201000000Z");
    // A certificate of an unknown CA.
    kitSh(d, "openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -subj /CN=localhost -days 30");
    const std::string base = d.file("engine");
    e->kdb = base + ".kdb";
    e->sth = base + ".sth";
    {
      auto manager = kdbConnect(base, e->password, NTXDBConnectInfo::CREATE);
      NTXDBDataStore store(*manager, kdbBuf(e->password));
      NTXCertItem ca(kdbBuf(kitFile(d, "ca.der")), kdbBuf("ca"));
      ca.setTrusted(true);
      store.insertItem(ca);
      for (const char* n : {"rsasrv", "ecsrv", "ec384", "stepsrv", "client", "other", "expired", "future"}) {
        const std::string name = n;
        store.insertItem(NTXKeyCertItem(sslPrivateKeyOf(kitFile(d, name + ".p8")), kdbBuf(kitFile(d, name + ".der")),
                                        kdbBuf(name)));
      }
    }
    kitWriteFile(e->sth, sslStashBytes(e->password));
    ::chmod(e->sth.c_str(), 0600);
  }
}

inline const EngineMaterial& engineMaterial() {
  static EngineMaterial m;
  static bool made = (engineMake(&m), true);
  (void)made;
  return m;
}

// An environment of the library over the engine's key database.
// An application's session cache (callback 801) of one side of a test: records by the
// key the library looks them up by, and how often one was given to it.
template <int Side>
struct AppSessionCache {
  static std::map<std::string, std::string>& records() {
    static std::map<std::string, std::string> m;
    return m;
  }
  static int& puts() {
    static int n = 0;
    return n;
  }
  static int get(const unsigned char* id, int n, unsigned char** der, int* length) {
    auto it = records().find(std::string(reinterpret_cast<const char*>(id), n));
    if (it == records().end()) return 1;
    *der = static_cast<unsigned char*>(std::malloc(it->second.size()));
    std::memcpy(*der, it->second.data(), it->second.size());
    *length = static_cast<int>(it->second.size());
    return 0;
  }
  static int put(const unsigned char* der, int n) {
    std::unique_ptr<NtxSSLSession> s(ssl_decodeSessionRecord(der, static_cast<unsigned long>(n)));
    if (!s) return 1;
    // A server finds its records by session id, a client by peer id.
    const NTXBuffer& id = s->data()->isServer ? s->data()->sessionId : s->data()->peerId;
    records()[std::string(reinterpret_cast<const char*>(id.getValue()), id.getLength())] =
        std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    ++puts();
    return 0;
  }
  static int erase(const unsigned char* id, int n) {
    records().erase(std::string(reinterpret_cast<const char*>(id), n));
    return 0;
  }
  static void release(unsigned char* der) { std::free(der); }
  static const ntx_sid_cache_callbacks* callbacks() {
    static const ntx_sid_cache_callbacks cb = {&get, &put, &erase, &release};
    return &cb;
  }
};

struct EngineEnv {
  ntx_handle env = nullptr;
  explicit EngineEnv(int sessionType, const std::string& label = "", int tls12 = NTX_TRUE, int tls11 = NTX_FALSE,
                     int tls10 = NTX_FALSE) {
    const EngineMaterial& m = engineMaterial();
    EXPECT_EQ(ntx_environment_open(&env), 0);
    EXPECT_EQ(ntx_attribute_set_enum(env, NTX_SESSION_TYPE, sessionType), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, m.kdb.c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_STASH_FILE, m.sth.c_str(), 0), 0);
    if (!label.empty()) {
      EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_LABEL, label.c_str(), 0), 0);
    }
    EXPECT_EQ(ntx_attribute_set_enum(env, NTX_PROTOCOL_TLSV12, tls12), 0);
    EXPECT_EQ(ntx_attribute_set_enum(env, NTX_PROTOCOL_TLSV11, tls11), 0);
    EXPECT_EQ(ntx_attribute_set_enum(env, NTX_PROTOCOL_TLSV10, tls10), 0);
  }
  int init() { return ntx_environment_init(env); }
  ~EngineEnv() {
    if (env) ntx_environment_close(&env);
  }
};

// An initialised environment of the session type and key label (TLS 1.2 off) after
// prepare set its attributes; null (the failure recorded) when it does not initialise.
template <typename Prepare>
std::unique_ptr<EngineEnv> readyEngineEnv(int sessionType, const char* label, Prepare prepare) {
  auto e = std::make_unique<EngineEnv>(sessionType, label, 0);
  prepare(*e);
  const int rc = e->init();
  EXPECT_EQ(rc, 0) << "initialisation of " << label;
  if (rc != 0) return nullptr;
  return e;
}

// A connection on a descriptor; the handshake runs in init().
struct EngineConn {
  ntx_handle conn = nullptr;
  int fd = -1;
  EngineConn(ntx_handle env, int descriptor) : fd(descriptor) {
    EXPECT_EQ(ntx_secure_soc_open(env, &conn), 0);
    EXPECT_EQ(ntx_attribute_set_numeric_value(conn, NTX_FD, fd), 0);
  }
  int init() { return ntx_secure_soc_init(conn); }
  std::string text(int id) {
    const char* t = nullptr;
    int n = 0;
    if (ntx_attribute_get_buffer(conn, id, &t, &n) != 0 || !t) return "";
    return std::string(t, static_cast<std::size_t>(n > 0 && t[n - 1] == 0 ? n - 1 : n));
  }
  int write(const std::string& s) {
    int amount = 0;
    const int rc = ntx_secure_soc_write(conn, s.data(), static_cast<int>(s.size()), &amount);
    return rc != 0 ? rc : (amount == static_cast<int>(s.size()) ? 0 : -1);
  }
  // Reads until want bytes arrived or the read fails; the code of the failure.
  int read(std::string& out, std::size_t want) {
    char buf[16384];
    while (out.size() < want) {
      int amount = 0;
      const int rc = ntx_secure_soc_read(conn, buf, sizeof buf, &amount);
      if (rc != 0) return rc;
      out.append(buf, static_cast<std::size_t>(amount));
    }
    return 0;
  }
  ~EngineConn() {
    if (conn) ntx_secure_soc_close(&conn);
    if (fd >= 0) ::close(fd);
  }
};

// A child process with its standard input and output (and error) on pipes.
struct PeerProcess {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string seen;
  explicit PeerProcess(const std::vector<std::string>& argv, const std::string& cwd) {
    int pin[2], pout[2];
    EXPECT_EQ(::pipe(pin), 0);
    EXPECT_EQ(::pipe(pout), 0);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(pin[0], 0);
      ::dup2(pout[1], 1);
      ::dup2(pout[1], 2);
      ::close(pin[1]);
      ::close(pout[0]);
      if (::chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      _exit(127);
    }
    ::close(pin[0]);
    ::close(pout[1]);
    in = pin[1];
    out = pout[0];
  }
  // Waits (up to 60 s) until the output holds text; true when it does.
  bool waitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p = {out, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) return seen.find(text) != std::string::npos;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  void send(const std::string& s) { EXPECT_EQ(::write(in, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  void closeInput() {
    if (in >= 0) ::close(in);
    in = -1;
  }
  // The exit status after the process ended by its own exit (-1 on a signal or a
  // wait longer than 60 s, after which it is killed).
  int finish() {
    closeInput();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      waitFor("\x01never");
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
      pid = -1;
    }
  }
  ~PeerProcess() {
    stop();
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
  }
};

// A loopback port the system hands out now (free at the time of the call).
inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Whether a socket listens on 127.0.0.1:port (from /proc/net/tcp, without connecting).
inline bool listening(int port) {
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  const std::string table = kitReadFile("/proc/net/tcp");
  std::size_t at = 0;
  while ((at = table.find(want, at)) != std::string::npos) {
    // local address, remote address, state: "0A" is LISTEN.
    const std::size_t state = table.find(' ', table.find(' ', at) + 1);
    if (state != std::string::npos && table.compare(state + 1, 2, "0A") == 0) return true;
    at += 1;
  }
  return false;
}

// s_server on a loopback port: started until one listens (a port taken meanwhile by
// someone else makes it exit, and another port is tried).
struct OpensslServer {
  std::unique_ptr<PeerProcess> process;
  int port = 0;
  OpensslServer(std::vector<std::string> args, const std::string& cwd) {
    for (int attempt = 0; attempt < 5 && !port; ++attempt) {
      const int p = freeLoopbackPort();
      std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(p)};
      argv.insert(argv.end(), args.begin(), args.end());
      process.reset(new PeerProcess(argv, cwd));
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < end) {
        if (listening(p)) {
          port = p;
          break;
        }
        int status = 0;
        if (::waitpid(process->pid, &status, WNOHANG) == process->pid) {
          process->pid = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  PeerProcess& operator*() { return *process; }
  PeerProcess* operator->() { return process.get(); }
};

inline int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A listening loopback socket on a port the system picks.
inline int listenLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return fd;
}

// Accepts one connection within 60 s; -1 when none came.
inline int acceptOne(int listener) {
  pollfd p = {listener, POLLIN, 0};
  if (::poll(&p, 1, 60000) <= 0) return -1;
  return ::accept(listener, nullptr, nullptr);
}
