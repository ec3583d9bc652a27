// The kit's LDAP client library (loaded by name, as the directory plug-in loads it)
// against Debian's libldap (libldap-dev) on the same slapd in the same run: one-entry base searches
// per second with one thread and with sixteen threads on one session, entries per second
// of a 10,000-entry subtree search, and the processor time that sixteen threads use while
// they wait two seconds for answers that a peer of the benchmark's own sends late; and
// one-entry base searches over ldaps:// (a figure only: the kit's TLS runs over its SSL
// library, whose handshake answers 412 until its protocol engine is there).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ldap.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/keystore/ntxstashmask.h"
#include "slapd_util.h"

namespace {

// The kit library's exported calls, resolved by name.
struct Ntx {
  void* (*init)(const char*, int);
  int (*bind)(void*, const char*, const char*);
  int (*search)(void*, const char*, int, const char*, char**, int, timeval*, void**);
  int (*count)(void*, void*);
  int (*msgfree)(void*);
  int (*unbind)(void*);
  int (*set_option)(void*, int, const void*);
  Ntx() {
    void* h = dlopen(ZOR_KIT_LIB_DIR "/libntx8ldap_64.so", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      fprintf(stderr, "cannot load the kit's LDAP library: %s\n", dlerror());
      abort();
    }
    init = (decltype(init))dlsym(h, "ntx_ldap_init");
    bind = (decltype(bind))dlsym(h, "ntx_ldap_simple_bind_s");
    search = (decltype(search))dlsym(h, "ntx_ldap_search_st");
    count = (decltype(count))dlsym(h, "ntx_ldap_count_entries");
    msgfree = (decltype(msgfree))dlsym(h, "ntx_ldap_msgfree");
    unbind = (decltype(unbind))dlsym(h, "ntx_ldap_unbind");
    set_option = (decltype(set_option))dlsym(h, "ntx_ldap_set_option");
    if (!init || !bind || !search || !count || !msgfree || !unbind || !set_option) abort();
  }
};

Ntx& Kit() {
  static Ntx n;
  return n;
}

std::string BigLdif() {
  std::string s = ldaptest::BaseLdif() + "dn: ou=many,o=test\nobjectClass: organizationalUnit\nou: many\n\n";
  for (int i = 0; i < 10000; ++i)
    s += "dn: cn=m" + std::to_string(i) + ",ou=many,o=test\nobjectClass: person\ncn: m" + std::to_string(i) +
         "\nsn: Many\ndescription: entry number " + std::to_string(i) + "\n\n";
  return s;
}

// Stopped, and its folder removed, when the program ends.
ldaptest::Slapd& Server() {
  static ldaptest::Slapd s(BigLdif(), "sizelimit unlimited\n");
  return s;
}

// One shared session of each library for the multi-thread rows.
void* KitSession() {
  static void* ld = [] {
    void* l = Kit().init("127.0.0.1", Server().port());
    Kit().bind(l, nullptr, nullptr);
    return l;
  }();
  return ld;
}

LDAP* BaselineSession() {
  static LDAP* ld = [] {
    LDAP* l = nullptr;
    ldap_initialize(&l, Server().url().c_str());
    int v = 3;
    ldap_set_option(l, LDAP_OPT_PROTOCOL_VERSION, &v);
    berval cred{0, nullptr};
    ldap_sasl_bind_s(l, nullptr, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    return l;
  }();
  return ld;
}

// The LDAPS rows' files: a CA, slapd's certificate for 127.0.0.1 by it, and a key
// database (with its stash file) trusting the CA, made by the kit's key-database tool.
struct TlsFiles {
  std::string dir, kdb;
  ldaptest::SlapdTls server;
  std::string why;  // empty when made
  ~TlsFiles() {
    if (!dir.empty()) ldaptest::Shell("rm -rf " + ldaptest::Quote(dir));
  }
};

const TlsFiles& Tls() {
  static std::unique_ptr<TlsFiles> t([] {
    auto* f = new TlsFiles;
#ifdef ZOR_KDB_TOOL
    char tmpl[] = "/tmp/ntxlb.XXXXXX";
    f->dir = mkdtemp(tmpl);
    const std::string d = ldaptest::Quote(f->dir);
    int rc = 0;
    ldaptest::Shell(
        "(set -e; cd " + d +
            "; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj '/CN=Bench CA'"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
            "; openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=server'"
            "; printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext"
            "; openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 30 -extfile server.ext"
            " -out server.pem"
            "; openssl x509 -in ca.pem -outform DER -out ca.der"
            "; openssl x509 -in server.pem -outform DER -out server.der"
            "; openssl pkcs8 -topk8 -nocrypt -in server.key -outform DER -out server.p8"
            "; " ZOR_KDB_TOOL " create " + d + "/trust pw ca.der ca server.der server.p8 own) >/dev/null 2>&1",
        &rc);
    if (rc != 0) f->why = "the TLS files could not be made";
    std::string stash = "pw";
    stash.resize(NTX_STASH_LENGTH, 'q');
    stash[2] = '\0';
    for (char& c : stash) c = static_cast<char>(static_cast<unsigned char>(c) ^ NTX_STASH_MASK);
    const std::string sth = f->dir + "/trust.sth";
    if (FILE* out = fopen(sth.c_str(), "wb")) {
      fwrite(stash.data(), 1, stash.size(), out);
      fclose(out);
    }
    chmod(sth.c_str(), 0600);
    f->kdb = f->dir + "/trust.kdb";
    f->server = {f->dir + "/server.pem", f->dir + "/server.key", f->dir + "/ca.pem"};
#else
    f->why = "no key-database tool in this build";
#endif
    return f;
  }());
  return *t;
}

// Stopped, and its folder removed, when the program ends (before the TLS files go).
ldaptest::Slapd* TlsServer() {
  static std::unique_ptr<ldaptest::Slapd> s(
      Tls().why.empty() ? new ldaptest::Slapd(ldaptest::BaseLdif(), "", true, &Tls().server) : nullptr);
  return s.get();
}

void BM_KitLdapsBaseSearch(benchmark::State& state) {
  if (!TlsServer()) {
    state.SkipWithError(Tls().why.c_str());
    return;
  }
  void* ld = Kit().init(("ldaps://127.0.0.1:" + std::to_string(TlsServer()->tlsPort())).c_str(), 0);
  Kit().set_option(ld, 65, Tls().kdb.c_str());  // the key database
  const int rc = Kit().bind(ld, nullptr, nullptr);
  if (rc != 0) {
    static std::string why;
    why = "TLS session not made: " + std::to_string(rc) + " (116 while the SSL library's handshake answers 412)";
    state.SkipWithError(why.c_str());
    Kit().unbind(ld);
    return;
  }
  for (auto _ : state) {
    void* res = nullptr;
    if (Kit().search(ld, "cn=Babs Jensen,ou=people,o=test", 0, "(objectClass=*)", nullptr, 0, nullptr, &res) != 0 ||
        Kit().count(ld, res) != 1)
      state.SkipWithError("search failed");
    Kit().msgfree(res);
  }
  state.SetItemsProcessed(state.iterations());
  Kit().unbind(ld);
}

void BM_LibldapLdapsBaseSearch(benchmark::State& state) {
  if (!TlsServer()) {
    state.SkipWithError(Tls().why.c_str());
    return;
  }
  LDAP* ld = nullptr;
  ldap_initialize(&ld, TlsServer()->tlsUrl().c_str());
  int v = 3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v);
  ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, Tls().server.ca.c_str());
  int zero = 0;
  ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &zero);
  berval cred{0, nullptr};
  if (ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("libldap's TLS session not made");
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return;
  }
  for (auto _ : state) {
    int id = 0;
    LDAPMessage* res = nullptr;
    if (ldap_search_ext(ld, "cn=Babs Jensen,ou=people,o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr,
                        nullptr, nullptr, 0, &id) != 0 ||
        ldap_result(ld, id, LDAP_MSG_ALL, nullptr, &res) <= 0 || ldap_count_entries(ld, res) != 1)
      state.SkipWithError("search failed");
    ldap_msgfree(res);
  }
  state.SetItemsProcessed(state.iterations());
  ldap_unbind_ext_s(ld, nullptr, nullptr);
}

void BM_KitBaseSearch(benchmark::State& state) {
  void* ld = KitSession();
  for (auto _ : state) {
    void* res = nullptr;
    if (Kit().search(ld, "cn=Babs Jensen,ou=people,o=test", 0, "(objectClass=*)", nullptr, 0, nullptr, &res) != 0 ||
        Kit().count(ld, res) != 1)
      state.SkipWithError("search failed");
    Kit().msgfree(res);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LibldapBaseSearch(benchmark::State& state) {
  LDAP* ld = BaselineSession();
  for (auto _ : state) {
    int id = 0;
    LDAPMessage* res = nullptr;
    if (ldap_search_ext(ld, "cn=Babs Jensen,ou=people,o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr,
                        nullptr, nullptr, 0, &id) != 0 ||
        ldap_result(ld, id, LDAP_MSG_ALL, nullptr, &res) <= 0 || ldap_count_entries(ld, res) != 1)
      state.SkipWithError("search failed");
    ldap_msgfree(res);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_KitSubtree10000(benchmark::State& state) {
  void* ld = KitSession();
  for (auto _ : state) {
    void* res = nullptr;
    Kit().search(ld, "ou=many,o=test", 1, "(objectClass=person)", nullptr, 0, nullptr, &res);
    if (Kit().count(ld, res) != 10000) state.SkipWithError("wrong count");
    Kit().msgfree(res);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_LibldapSubtree10000(benchmark::State& state) {
  LDAP* ld = BaselineSession();
  for (auto _ : state) {
    int id = 0;
    LDAPMessage* res = nullptr;
    ldap_search_ext(ld, "ou=many,o=test", LDAP_SCOPE_ONELEVEL, "(objectClass=person)", nullptr, 0, nullptr, nullptr,
                    nullptr, 0, &id);
    ldap_result(ld, id, LDAP_MSG_ALL, nullptr, &res);
    if (ldap_count_entries(ld, res) != 10000) state.SkipWithError("wrong count");
    ldap_msgfree(res);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

// A peer that answers every search with its done after two seconds.
class LatePeer {
 public:
  LatePeer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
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
        std::thread([c] {
          // each request is answered with its done two seconds after it arrived
          auto wlock = std::make_shared<std::mutex>();
          std::string in;
          unsigned char buf[4096];
          for (;;) {
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) break;
            in.append((char*)buf, n);
            for (;;) {
              if (in.size() < 2) break;
              size_t len = (unsigned char)in[1], hdr = 2;
              if (len & 0x80) {
                size_t k = len & 0x7F;
                if (in.size() < 2 + k) break;
                len = 0;
                for (size_t i = 0; i < k; ++i) len = (len << 8) | (unsigned char)in[2 + i];
                hdr += k;
              }
              if (in.size() < hdr + len) break;
              if (len >= 3 && in[hdr] == 0x02) {
                int id = (unsigned char)in[hdr + 2];
                std::thread([c, id, wlock] {
                  std::this_thread::sleep_for(std::chrono::seconds(2));
                  unsigned char done[] = {0x30, 0x0C, 0x02, 0x01, (unsigned char)id, 0x65, 0x07, 0x0A, 0x01, 0x00,
                                          0x04, 0x00, 0x04, 0x00};
                  std::lock_guard<std::mutex> g(*wlock);
                  if (write(c, done, sizeof done) < 0) {
                  }
                }).detach();
              }
              in.erase(0, hdr + len);
            }
          }
          std::this_thread::sleep_for(std::chrono::seconds(3));  // the answers still on their way
          close(c);
        }).detach();
      }
    });
  }
  int port() const { return port_; }
  ~LatePeer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }

 private:
  int fd_ = -1, port_ = 0;
  std::thread thread_;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_KitLateAnswersCpu(benchmark::State& state) {
  LatePeer peer;
  for (auto _ : state) {
    void* ld = Kit().init("127.0.0.1", peer.port());
    double c0 = CpuSeconds();
    std::vector<std::thread> th;
    for (int i = 0; i < 16; ++i)
      th.emplace_back([&] {
        void* res = nullptr;
        Kit().search(ld, "o=x", 0, "(objectClass=*)", nullptr, 0, nullptr, &res);
        Kit().msgfree(res);
      });
    for (auto& t : th) t.join();
    state.counters["cpu_s"] = CpuSeconds() - c0;
    Kit().unbind(ld);
  }
}

void BM_LibldapLateAnswersCpu(benchmark::State& state) {
  LatePeer peer;
  for (auto _ : state) {
    LDAP* ld = nullptr;
    ldap_initialize(&ld, ("ldap://127.0.0.1:" + std::to_string(peer.port())).c_str());
    int v = 3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v);
    ldap_connect(ld);  // connected before the threads, which then only send and wait
    double c0 = CpuSeconds();
    std::vector<std::thread> th;
    for (int i = 0; i < 16; ++i)
      th.emplace_back([&] {
        int id = 0;
        LDAPMessage* res = nullptr;
        ldap_search_ext(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0, &id);
        ldap_result(ld, id, LDAP_MSG_ALL, nullptr, &res);
        ldap_msgfree(res);
      });
    for (auto& t : th) t.join();
    state.counters["cpu_s"] = CpuSeconds() - c0;
    ldap_unbind_ext_s(ld, nullptr, nullptr);
  }
}

}  // namespace

BENCHMARK(BM_KitBaseSearch)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_LibldapBaseSearch)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_KitSubtree10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibldapSubtree10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KitLateAnswersCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibldapLateAnswersCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KitLdapsBaseSearch)->UseRealTime();
BENCHMARK(BM_LibldapLdapsBaseSearch)->UseRealTime();
