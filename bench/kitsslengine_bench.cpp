// The SSL engine over loopback TCP, our client to our server, against a libssl client
// and server doing the same in the same run:
//   Bulk/<suite>/{Ours,Libssl}: 1 GiB from client to server in 64 KiB writes, with
//     TLS_RSA_WITH_AES_256_CBC_SHA (the client's suite) and
//     TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256; BulkToOpensslServer/{Ours,Libssl}: our
//     client and a libssl client to `openssl s_server` (its output to /dev/null).
//   Handshake/<kind>/{Ours,Libssl}: one full handshake per iteration, RSA 2048 key
//     exchange and ECDHE P-256 (RSA certificate), one thread per side; Resumed: the
//     same with the session resumed.
// Each also reports cpu_us, the CPU time of this process (both sides' threads; not
// s_server's) per iteration. Certificates come from the openssl command; our key
// database from the store.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <time.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/zorbench.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxstashmask.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/ssl/ntxssl.h"

namespace {

// Set-up creates a CA, one RSA server certificate, a key database and a stash file in g_dir, and
// the benchmarks read them from there, so it has to succeed before any of them runs. Each
// benchmark builds its environments or SSL_CTX objects once, then opens a new loopback connection
// per iteration. Where both ends live in this process, the server side runs on a second thread and
// the client on the benchmark's own. Transfers and handshakes come in pairs, ours and libssl's,
// that take the same steps so that their figures can be compared.
constexpr std::size_t kBulk = std::size_t(1) << 30;
// Divides kBulk exactly into 16384 writes, which lets the bulk runs compare the received total
// with kBulk for equality.
constexpr std::size_t kChunk = 65536;

std::string g_dir;
std::string g_kdb, g_sth;
const char kPassword[] = "bench-pw";

// Gives an empty string when the file cannot be opened, the same as for an empty file.
std::string readFile(const std::string& p) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return "";
  std::string s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

NTXBuffer buf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }
// Built from the string's own pointer and length; callers keep the string in a named variable (pw,
// p8) while the result is in use.
NTXASNCBuffer view(const std::string& s) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

// The parentheses make the redirection cover every command of a chain, not just the last. A failed
// cd also yields false.
bool sh(const std::string& cmd) { return std::system(("cd '" + g_dir + "' && (" + cmd + ") >/dev/null 2>&1").c_str()) == 0; }

// CPU time of the whole process (every thread) in microseconds: under a loaded
// machine a steadier measure of the work than the wall clock.
double processCpuMicros() {
  timespec t = {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // For example 2 s and 500,000,000 ns give 2,500,000 microseconds.
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The process CPU time per iteration since start as the counter "cpu_us".
void reportCpu(benchmark::State& state, double start) {
  // A run without a counted iteration gets no counter, which avoids dividing by zero. PauseTiming
  // does not stop this clock, so work done while the timer is paused is included.
  if (state.iterations() > 0)
    state.counters["cpu_us"] = (processCpuMicros() - start) / static_cast<double>(state.iterations());
}

// A listening socket on a loopback port the system picks; the port.
int listenAny(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the chosen port
  // back into the same structure.
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 16);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return fd;
}

// Makes a new socket on every call and closes it on failure, so a caller can simply call again
// until a server listens.
int connectTo(int port) {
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

// Loopback pair: a connected client socket and the server's accepted one.
void socketPair(int* client, int* server) {
  int port = 0;
  // One thread is enough here: the kernel completes the connect against the listen queue before
  // accept is called. Closing the listener afterwards leaves the accepted connection open.
  const int l = listenAny(&port);
  *client = connectTo(port);
  *server = ::accept(l, nullptr, nullptr);
  ::close(l);
}

// The two lists run in parallel: the same index must name the same suite in both, since a
// benchmark argument selects from either.
const char* kSuites[] = {"TLS_RSA_WITH_AES_256_CBC_SHA", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"};
const char* kOpensslSuites[] = {"AES256-SHA", "ECDHE-RSA-AES128-GCM-SHA256"};

// One environment of ours.
ntx_handle environment(bool server, const char* suite) {
  ntx_handle env = nullptr;
  ntx_environment_open(&env);
  ntx_attribute_set_enum(env, NTX_SESSION_TYPE, server ? NTX_SERVER_SESSION : NTX_CLIENT_SESSION);
  ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, g_kdb.c_str(), 0);
  ntx_attribute_set_buffer(env, NTX_KEYRING_STASH_FILE, g_sth.c_str(), 0);
  // Must equal the label under which set-up stores the server's key and certificate.
  ntx_attribute_set_buffer(env, NTX_KEYRING_LABEL, "rsa", 0);
  ntx_attribute_set_buffer(env, NTX_TLSV12_CIPHER_SPECS_EX, suite, 0);
  ntx_attribute_set_buffer(env, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0);
  // The attributes are set between open and init. Callers use the handle unchecked, so a failed
  // init ends the process instead of returning.
  if (ntx_environment_init(env) != 0) std::abort();
  return env;
}

// The handle comes back before any handshake; the caller runs ntx_secure_soc_init on it. The
// descriptor stays the caller's, who closes it after ntx_secure_soc_close. A null peerId leaves
// the attribute unset.
ntx_handle connection(ntx_handle env, int fd, const char* peerId) {
  ntx_handle c = nullptr;
  ntx_secure_soc_open(env, &c);
  ntx_attribute_set_numeric_value(c, NTX_FD, fd);
  if (peerId) ntx_attribute_set_buffer(c, NTX_PEER_ID, peerId, static_cast<int>(std::strlen(peerId)));
  return c;
}

void ourBulk(benchmark::State& state) {
  const char* suite = kSuites[state.range(0)];
  ntx_handle se = environment(true, suite), ce = environment(false, suite);
  std::vector<char> data(kChunk, 'x');
  const double cpuStart = processCpuMicros();
  for (auto _ : state) {
    int cfd, sfd;
    socketPair(&cfd, &sfd);
    ntx_handle s = connection(se, sfd, nullptr), c = connection(ce, cfd, nullptr);
    // Each side of a handshake waits for the other's messages, so the two have to run at the same
    // time. The server's result is not kept; a failure there shows up as missing bytes in the
    // reader.
    std::thread t([&] { ntx_secure_soc_init(s); });
    const int initRc = ntx_secure_soc_init(c);
    t.join();
    std::size_t got = 0;
    // Has to drain while the client writes, or the socket buffers would fill and the writes block
    // for good. The total is read only after the join, so it needs no lock.
    std::thread reader([&] {
      std::vector<char> in(kChunk);
      int n = 0;
      while (got < kBulk && ntx_secure_soc_read(s, in.data(), static_cast<int>(in.size()), &n) == 0) got += n;
    });
    int n = 0;
    bool good = initRc == 0;
    // A short write counts as a failure, just like an error code.
    for (std::size_t sent = 0; good && sent < kBulk; sent += kChunk)
      good = ntx_secure_soc_write(c, data.data(), kChunk, &n) == 0 && n == static_cast<int>(kChunk);
    // Shutting the client's socket down ends the reader's wait for data; without it the join below
    // could hang.
    if (!good) {
      state.SkipWithError("our client failed");
      ::shutdown(cfd, SHUT_RDWR);
    }
    reader.join();
    if (good && got != kBulk) state.SkipWithError("our server did not read everything");
    ntx_secure_soc_close(&c);
    ntx_secure_soc_close(&s);
    ::close(cfd);
    ::close(sfd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
  reportCpu(state, cpuStart);
  ntx_environment_close(&ce);
  ntx_environment_close(&se);
}

// Ours closes without a close_notify and keeps the session; libssl drops a session
// from its caches when a connection is freed unshut, so it is marked shut quietly.
void quietShutdown(SSL* ssl) {
  SSL_set_quiet_shutdown(ssl, 1);
  // With quiet shutdown set first, this marks both directions as shut without sending an alert or
  // waiting for one.
  SSL_shutdown(ssl);
}

SSL_CTX* libsslContext(bool server, const char* suite) {
  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  // Both limits are TLS 1.2 because the cipher list does not govern TLS 1.3 suites; a higher
  // maximum would let the two ends agree on a suite other than the one given.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(ctx, suite);
  if (server) {
    SSL_CTX_use_certificate_file(ctx, (g_dir + "/rsa.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, (g_dir + "/rsa.key").c_str(), SSL_FILETYPE_PEM);
    // libssl resumes a session only under the same id context it was created with.
    SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char*>("bench"), 5);
  } else {
    SSL_CTX_load_verify_locations(ctx, (g_dir + "/ca.pem").c_str(), nullptr);
    // The handshake fails unless the server's certificate chains to the CA made in set-up.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  }
  // Without tickets, TLS 1.2 resumption relies on session ids in the server context's cache, so
  // one server context must serve all connections of a run.
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  // The work ours does: the system's OpenSSL configuration puts P-384 first among the
  // groups and RSA-PSS first among the signatures; ours agrees on P-256 and signs
  // with PKCS#1 SHA-256 (the signature-algorithm attribute above).
  SSL_CTX_set1_groups_list(ctx, "P-256");
  SSL_CTX_set1_sigalgs_list(ctx, "RSA+SHA256");
  return ctx;
}

// Takes the same steps as ourBulk: handshake on two threads, a draining reader, then 64 KiB writes
// until 1 GiB is sent.
void libsslBulk(benchmark::State& state) {
  SSL_CTX* sctx = libsslContext(true, kOpensslSuites[state.range(0)]);
  SSL_CTX* cctx = libsslContext(false, kOpensslSuites[state.range(0)]);
  std::vector<char> data(kChunk, 'x');
  const double cpuStart = processCpuMicros();
  for (auto _ : state) {
    int cfd, sfd;
    socketPair(&cfd, &sfd);
    SSL* s = SSL_new(sctx);
    SSL* c = SSL_new(cctx);
    // SSL_set_fd does not hand over the descriptor, so SSL_free leaves it open and it is closed
    // separately below.
    SSL_set_fd(s, sfd);
    SSL_set_fd(c, cfd);
    std::thread t([&] { SSL_accept(s); });
    const int connected = SSL_connect(c);
    t.join();
    std::size_t got = 0;
    std::thread reader([&] {
      std::vector<char> in(kChunk);
      while (got < kBulk) {
        // One read returns at most one TLS record (16 KiB), so the count is summed. End of stream
        // and errors both stop the loop, and the check after the join catches a short total.
        const int n = SSL_read(s, in.data(), static_cast<int>(in.size()));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    });
    bool good = connected == 1;
    for (std::size_t sent = 0; good && sent < kBulk; sent += kChunk)
      good = SSL_write(c, data.data(), kChunk) == static_cast<int>(kChunk);
    if (!good) {
      state.SkipWithError("the libssl client failed");
      ::shutdown(cfd, SHUT_RDWR);
    }
    reader.join();
    if (good && got != kBulk) state.SkipWithError("the libssl server did not read everything");
    SSL_free(c);
    SSL_free(s);
    ::close(cfd);
    ::close(sfd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
  reportCpu(state, cpuStart);
  SSL_CTX_free(cctx);
  SSL_CTX_free(sctx);
}

// `openssl s_server` for one connection on a free loopback port (its output to
// /dev/null, its input a pipe held open: s_server ends the connection when its input
// ends); the connected descriptor.
struct OpensslServer {
  pid_t pid = -1;
  int input = -1;  // the pipe's write end
};

// Returns a connected descriptor, or -1 when the pipe fails or no connection succeeds. The caller
// closes it and then calls stopOpensslServer.
int startOpensslServer(OpensslServer* server) {
  // A listener is opened only to learn a free port number and closed at once, so that s_server can
  // bind that port.
  int port = 0;
  ::close(listenAny(&port));
  int in[2];
  if (::pipe(in) != 0) return -1;
  server->pid = ::fork();
  if (server->pid == 0) {
    // The child reads from the pipe and drops its copy of the write end; if it kept that, it would
    // never see end of input when the parent closes its own.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(in[0], 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(in[1]);
    // The certificate and key are given to s_server as relative names, so it has to start inside
    // g_dir.
    if (::chdir(g_dir.c_str()) != 0) _exit(126);
    ::execlp("openssl", "openssl", "s_server", "-quiet", "-naccept", "1", "-accept",
             ("127.0.0.1:" + std::to_string(port)).c_str(), "-cert", "rsa.pem", "-key", "rsa.key", nullptr);
    // Reached only when execlp fails; _exit skips the exit handlers and stream buffers inherited
    // from the parent.
    _exit(127);
  }
  ::close(in[0]);
  server->input = in[1];
  int fd = -1;
  // Retries every 10 ms, about 5 s in all, while s_server starts. A refused attempt does not use
  // up its single accept, and the first connection that succeeds is the one returned.
  for (int i = 0; i < 500 && fd < 0; ++i) {
    fd = connectTo(port);
    if (fd < 0) usleep(10000);
  }
  return fd;
}

// Waits for the process after signalling it, so that repeated iterations leave no zombies behind.
void stopOpensslServer(OpensslServer& server) {
  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);
  ::close(server.input);
}

void ourBulkToOpensslServer(benchmark::State& state) {
  ntx_handle ce = environment(false, kSuites[0]);
  std::vector<char> data(kChunk, 'x');
  const double cpuStart = processCpuMicros();
  for (auto _ : state) {
    state.PauseTiming();
    OpensslServer server;
    const int fd = startOpensslServer(&server);
    state.ResumeTiming();
    ntx_handle c = connection(ce, fd, nullptr);
    int n = 0;
    int rc = ntx_secure_soc_init(c);
    std::size_t sent = 0;
    for (; rc == 0 && sent < kBulk; sent += kChunk) {
      rc = ntx_secure_soc_write(c, data.data(), kChunk, &n);
      // Turns a short write that reported success into an error, so the loop stops and the run
      // fails.
      if (rc == 0 && n != static_cast<int>(kChunk)) rc = -1;
    }
    const bool good = rc == 0;
    if (!good) std::fprintf(stderr, "our client: code %d after %zu bytes\n", rc, sent);
    // Only after a complete transfer; the libssl counterpart does the same with SSL_shutdown.
    if (good) ntx_secure_soc_misc(c, NTX_SEND_CLOSE_NOTIFY);
    ntx_secure_soc_close(&c);
    ::close(fd);
    // The break skips the paused stop further down, so the server has to be stopped here.
    if (!good) {
      stopOpensslServer(server);
      state.SkipWithError("our client failed");
      break;
    }
    state.PauseTiming();
    stopOpensslServer(server);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
  reportCpu(state, cpuStart);
  ntx_environment_close(&ce);
}

// The same with a libssl client: the baseline of the row above.
void libsslBulkToOpensslServer(benchmark::State& state) {
  SSL_CTX* cctx = libsslContext(false, kOpensslSuites[0]);
  std::vector<char> data(kChunk, 'x');
  const double cpuStart = processCpuMicros();
  for (auto _ : state) {
    state.PauseTiming();
    OpensslServer server;
    const int fd = startOpensslServer(&server);
    state.ResumeTiming();
    SSL* c = SSL_new(cctx);
    SSL_set_fd(c, fd);
    bool good = SSL_connect(c) == 1;
    for (std::size_t sent = 0; good && sent < kBulk; sent += kChunk)
      good = SSL_write(c, data.data(), kChunk) == static_cast<int>(kChunk);
    // Prints libssl's queued errors on failure. On success the single SSL_shutdown call sends
    // close_notify and does not wait for the server's answer.
    if (!good) ERR_print_errors_fp(stderr);
    else SSL_shutdown(c);
    SSL_free(c);
    ::close(fd);
    if (!good) {
      stopOpensslServer(server);
      state.SkipWithError("the libssl client failed");
      break;
    }
    state.PauseTiming();
    stopOpensslServer(server);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
  reportCpu(state, cpuStart);
  SSL_CTX_free(cctx);
}

// Every handshake of a resumed run resumed and none of a full one did.
void checkResumed(benchmark::State& state, bool resume, int64_t reused) {
  // After 200 iterations a resumed run must have counted 200 and a full run 0; a single deviation
  // fails the figure.
  if (reused != (resume ? static_cast<int64_t>(state.iterations()) : 0))
    state.SkipWithError(resume ? "a handshake did not resume" : "a full handshake resumed");
}

// range(0): 0 RSA key exchange, 1 ECDHE P-256; range(1): 1 resumed.
void ourHandshake(benchmark::State& state) {
  const char* suite = kSuites[state.range(0)];
  const bool resume = state.range(1) != 0;
  ntx_handle se = environment(true, suite), ce = environment(false, suite);
  // All connections of a resumed run carry the same id, while full handshakes carry none.
  const char* peer = resume ? "bench-peer" : nullptr;
  int64_t reused = 0;
  auto once = [&] {
    int cfd, sfd;
    socketPair(&cfd, &sfd);
    ntx_handle s = connection(se, sfd, nullptr), c = connection(ce, cfd, peer);
    std::thread t([&] { ntx_secure_soc_init(s); });
    ntx_secure_soc_init(c);
    t.join();
    int first = 0;
    ntx_attribute_get_enum(c, NTX_SID_FIRST, &first);
    // Adds 1 when the client reports that the session was not a first one, which is how a
    // resumption is counted.
    reused += first == NTX_SID_NOT_FIRST;
    ntx_secure_soc_close(&c);
    ntx_secure_soc_close(&s);
    ::close(cfd);
    ::close(sfd);
  };
  // An untimed handshake sets up the session, so that all the timed ones can resume. The count is
  // cleared afterwards, as this one would not match the iterations.
  if (resume) once();
  reused = 0;
  const double cpuStart = processCpuMicros();
  for (auto _ : state) once();
  reportCpu(state, cpuStart);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  checkResumed(state, resume, reused);
  ntx_environment_close(&ce);
  ntx_environment_close(&se);
}

void libsslHandshake(benchmark::State& state) {
  SSL_CTX* sctx = libsslContext(true, kOpensslSuites[state.range(0)]);
  SSL_CTX* cctx = libsslContext(false, kOpensslSuites[state.range(0)]);
  const bool resume = state.range(1) != 0;
  SSL_SESSION* session = nullptr;
  int64_t reused = 0;
  auto once = [&] {
    int cfd, sfd;
    socketPair(&cfd, &sfd);
    SSL* s = SSL_new(sctx);
    SSL* c = SSL_new(cctx);
    SSL_set_fd(s, sfd);
    SSL_set_fd(c, cfd);
    // Null during the priming handshake, which is therefore a full one; later connections offer
    // the saved session.
    if (resume && session) SSL_set_session(c, session);
    std::thread t([&] { SSL_accept(s); });
    SSL_connect(c);
    t.join();
    // Takes a reference of its own, which keeps the session alive after SSL_free; it is released
    // once the run ends.
    if (resume && !session) session = SSL_get1_session(c);
    reused += SSL_session_reused(c);
    quietShutdown(c);
    quietShutdown(s);
    SSL_free(c);
    SSL_free(s);
    ::close(cfd);
    ::close(sfd);
  };
  if (resume) once();
  reused = 0;
  const double cpuStart = processCpuMicros();
  for (auto _ : state) once();
  reportCpu(state, cpuStart);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  checkResumed(state, resume, reused);
  if (session) SSL_SESSION_free(session);
  SSL_CTX_free(cctx);
  SSL_CTX_free(sctx);
}

}  // namespace

// Ignores SIGPIPE first, so that a write to a closed connection returns an error to the benchmark
// instead of killing the process. The result is 0, or 1 for the directory, 2 for the openssl
// commands, 3 for the key database and 4 for the stash file.
int zorBenchSetUp() {
  ::signal(SIGPIPE, SIG_IGN);
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/kitsslbench.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  // The && chain stops at the first failing command. The PEM files serve libssl and s_server, the
  // DER and PKCS#8 forms our key database, so every server presents the same RSA certificate.
  if (!sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=Bench-CA -days 2 "
          "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
          "openssl x509 -in ca.pem -outform DER -out ca.der && openssl genrsa -out rsa.key 2048 && "
          "openssl req -new -key rsa.key -subj /CN=localhost -out rsa.csr && "
          "openssl x509 -req -in rsa.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 2 -out rsa.pem && "
          "openssl x509 -in rsa.pem -outform DER -out rsa.der && "
          "openssl pkcs8 -topk8 -nocrypt -in rsa.key -outform DER -out rsa.p8"))
    return 2;
  const std::string base = g_dir + "/bench";
  g_kdb = base + ".kdb";
  g_sth = base + ".sth";
  try {
    const std::string pw = kPassword;
    // The database is created under the name without an extension, while environment() opens it
    // with .kdb added.
    NTXDBConnectInfo::FILE d(NTXConstString(base.c_str()), view(pw), NTXDBConnectInfo::CREATE,
                             NTXDBConnectInfo::READ_WRITE, nullptr);
    std::unique_ptr<NTXDBManager> m(NTXDBManager::connectDB(d));
    // Built on the manager, so it is declared after it and destroyed before it.
    NTXDBDataStore store(*m, buf(pw));
    NTXCertItem ca(buf(readFile(g_dir + "/ca.der")), buf("ca"));
    // Marked before the insert; this CA signed the certificate that the server presents.
    ca.setTrusted(true);
    store.insertItem(ca);
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    const std::string p8 = readFile(g_dir + "/rsa.p8");
    NTXASNUtility::setDEREncoding(view(p8), info);
    store.insertItem(NTXKeyCertItem(NTXKRYUtility::convertPrivateKey(info), buf(readFile(g_dir + "/rsa.der")), buf("rsa")));
  } catch (...) {
    return 3;
  }
  // The stash is the password, a zero byte and zero padding up to NTX_STASH_LENGTH, with every
  // byte XORed with the mask. Applying the same XOR again restores the password, and padding bytes
  // end up equal to the mask itself.
  std::string stash = kPassword;
  stash.push_back('\0');
  stash.resize(NTX_STASH_LENGTH, '\0');
  for (char& ch : stash) ch = static_cast<char>(static_cast<unsigned char>(ch) ^ NTX_STASH_MASK);
  std::FILE* f = std::fopen(g_sth.c_str(), "wb");
  if (!f) return 4;
  std::fwrite(stash.data(), 1, stash.size(), f);
  std::fclose(f);
  ::chmod(g_sth.c_str(), 0600);
  return 0;
}

void zorBenchTearDown() {
  // sh changes into g_dir before running a command, so the command steps out to / before removing
  // it. An empty g_dir means set-up never got a directory, and nothing is removed.
  if (!g_dir.empty()) sh("cd / && rm -rf '" + g_dir + "'");
}

// The argument is the index into the suite lists. Real time is used because the server's share of
// the work runs on another thread.
BENCHMARK(ourBulk)->Name("Bulk/Ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libsslBulk)->Name("Bulk/Libssl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ourBulkToOpensslServer)->Name("BulkToOpensslServer/Ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libsslBulkToOpensslServer)->Name("BulkToOpensslServer/Libssl")->Unit(benchmark::kMillisecond)->UseRealTime();
// The product gives four runs, 0/0, 0/1, 1/0 and 1/1: the suite index first, then whether the
// session is resumed.
BENCHMARK(ourHandshake)->Name("Handshake/Ours")->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime();
BENCHMARK(libsslHandshake)->Name("Handshake/Libssl")->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime();
