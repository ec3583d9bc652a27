// Server location on the system's own paths, run by the location test inside a network and
// mount namespace of its own: /etc/resolv.conf is the test's file (bind-mounted), the name
// server is dns_standin.py on 127.0.0.1:53, and slapd runs in the namespace too.
//   ldap_dns_probe STANDIN RESOLV WORKDIR
// Prints one line a check and exits 0 when every one held, 1 otherwise.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "kit/ldap/libraries/libldap/ldap-int.h"
#include "slapd_util.h"

namespace {

void WriteInPlace(const std::string& path, const std::string& text) {
  // the bind mount names this file: it is rewritten, never replaced
  std::ofstream f(path, std::ios::trunc);
  f << text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Lines of the query log that begin with the protocol and name given.
int Count(const std::string& text, const std::string& start) {
  int n = 0;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l))
    if (l.rfind(start + " ", 0) == 0) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ldap_dns_probe STANDIN RESOLV WORKDIR\n");
    return 2;
  }
  const std::string standin = argv[1], resolv = argv[2], work = argv[3];
  const std::string zone = work + "/zone", log = work + "/queries", ready = work + "/ready";
  ldaptest::Slapd server(ldaptest::BaseLdif());
  if (!server.ok()) {
    std::printf("slapd: not started\n");
    return 1;
  }
  const std::string port = std::to_string(server.port());
  // the host information of a server (a text record of its name) gives its suffix
  WriteInPlace(zone, "127.0.0.1 TXT service: ldap://127.0.0.1/o=test\n"
                     "_ldap._tcp.test.example SRV 0 0 " + port + " 127.0.0.1\n"
                     "_ldap._tcp.w.example SRV 0 0 1000 zero.w.example\n"
                     "_ldap._tcp.w.example SRV 0 10 1010 ten.w.example\n"
                     "_ldap._tcp.w.example SRV 0 30 1030 thirty.w.example\n"
                     "_ldap._tcp.big.example TRUNCATE\n"
                     "_ldap._tcp.big.example SRV 0 0 " + port + " 127.0.0.1\n");
  const pid_t ns = fork();
  if (ns == 0) {
    execl(ZOR_PYTHON3, "python3", standin.c_str(), zone.c_str(), log.c_str(), ready.c_str(), (char*)nullptr);
    _exit(127);
  }
  bool up = false;
  for (int i = 0; i < 600 && !up; ++i) {
    struct stat st;
    up = stat(ready.c_str(), &st) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int failures = 0;
  if (!up) {
    std::printf("name server: not started\n");
    failures = 1;
  }

  // A URL without a host: the session's server comes from the SRV record.
  if (up) {
    WriteInPlace(resolv, "domain test.example\nnameserver 127.0.0.1\n");
    LDAP* ld = ldap_init("ldap:///o=test", 0);
    int entries = -1;
    if (ld) {
      LDAPMessage* res = nullptr;
      if (ldap_search_st(ld, "o=test", 0, "(objectClass=*)", nullptr, 0, nullptr, &res) == 0)
        entries = ldap_count_entries(ld, res);
      ldap_msgfree(res);
    }
    std::printf("srv host %s entries %d\n", ld ? ld->ld_host : "(none)", entries);
    if (!ld || std::string(ld->ld_host) != "127.0.0.1:" + port || entries != 1) ++failures;
    if (ld) ldap_unbind(ld);
  }

  // 1,000 locations of three servers of weights 0, 10 and 30: which one comes first.
  if (up) {
    WriteInPlace(resolv, "domain w.example\nnameserver 127.0.0.1\n");
    std::map<std::string, int> first;
    for (int i = 0; i < 1000; ++i) {
      char* hosts = auto_server_locate(nullptr, 0);
      std::string h = hosts ? hosts : "(none)";
      free(hosts);
      ++first[h.substr(0, h.find(' '))];
    }
    std::printf("weights zero %d ten %d thirty %d\n", first["zero.w.example:1000"], first["ten.w.example:1010"],
                first["thirty.w.example:1030"]);
  }

  // A truncated UDP answer is asked again over TCP.
  if (up) {
    WriteInPlace(resolv, "domain big.example\nnameserver 127.0.0.1\n");
    WriteInPlace(log, "");
    LDAP* ld = ldap_init("ldap:///o=test", 0);
    int entries = -1;
    if (ld) {
      LDAPMessage* res = nullptr;
      if (ldap_search_st(ld, "o=test", 0, "(objectClass=*)", nullptr, 0, nullptr, &res) == 0)
        entries = ldap_count_entries(ld, res);
      ldap_msgfree(res);
      ldap_unbind(ld);
    }
    const std::string q = ReadAll(log);
    std::printf("truncated udp %d tcp %d entries %d\n", Count(q, "udp _ldap._tcp.big.example"),
                Count(q, "tcp _ldap._tcp.big.example"), entries);
    if (entries != 1) ++failures;
  }
  kill(ns, SIGTERM);
  waitpid(ns, nullptr, 0);
  std::fflush(stdout);
  return failures ? 1 : 0;
}
