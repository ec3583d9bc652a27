/*
 * Runs a throwaway slapd for tests by driving the system's own tools. The constructor makes a
 * folder under /tmp, writes slapd.conf and the LDIF there, loads the database with slapadd and
 * calls Start, which forks the server and polls it with ldapsearch until it answers. Start works
 * from the configuration and database on disk, so a stopped server can be started again on the
 * same data. The destructor stops the process before it removes the folder.
 */
#include "slapd_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace ldaptest {

std::string Shell(const std::string& cmd, int* rc) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    if (rc) *rc = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  // A shell ended by a signal has no exit status, so it gives -1, the same as a failed popen.
  if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Inside single quotes only the quote itself is special, so each one closes the string, adds
    // an escaped quote and opens it again: a'b becomes 'a'\''b'.
    if (c == '\'')
      q += "'\\''";
    else
      q.push_back(c);
  }
  return q + "'";
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname reads the choice back. The port is free again
  // after close, so another process can take it before slapd binds.
  a.sin_port = 0;
  socklen_t l = sizeof a;
  int port = 0;
  if (bind(s, (sockaddr*)&a, sizeof a) == 0 && getsockname(s, (sockaddr*)&a, &l) == 0) port = ntohs(a.sin_port);
  close(s);
  return port;
}

static void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

Slapd::Slapd(const std::string& ldif, const std::string& extra_db, bool bind_v2, const SlapdTls* tls) {
  char tmpl[] = "/tmp/ntxl.XXXXXX";
  const char* d = mkdtemp(tmpl);
  if (!d) return;
  dir_ = d;
  log_ = dir_ + "/slapd.log";
  mkdir((dir_ + "/db").c_str(), 0700);
  // Order matters in slapd.conf: the lines before "database mdb" are global, those after it belong
  // to that database, and so extra_db can hold directives of the database only.
  std::string conf = "include /etc/ldap/schema/core.schema\n"
                     "include /etc/ldap/schema/cosine.schema\n"
                     "include /etc/ldap/schema/inetorgperson.schema\n"
                     "modulepath /usr/lib/ldap\n"
                     "moduleload back_mdb\n"
                     "pidfile " + dir_ + "/slapd.pid\n"
                     "argsfile " + dir_ + "/slapd.args\n" +
                     (bind_v2 ? "allow bind_v2\n" : "") +
                     (tls ? "TLSCACertificateFile " + tls->ca + "\nTLSCertificateFile " + tls->cert +
                                "\nTLSCertificateKeyFile " + tls->key + "\n"
                          : std::string()) +
                     "database mdb\n"
                     "maxsize 67108864\n"
                     "suffix \"o=test\"\n"
                     "rootdn \"" + std::string(kRootDn) + "\"\n"
                     "rootpw " + std::string(kRootPw) + "\n"
                     "directory " + dir_ + "/db\n" + extra_db;
  tls_ = tls != nullptr;
  WriteFile(dir_ + "/slapd.conf", conf);
  WriteFile(dir_ + "/data.ldif", ldif);
  int rc = 0;
  // slapadd fills the database files directly, so it has to finish before the server opens them.
  // If it fails, pid_ stays -1 and ok() is false.
  Shell("slapadd -q -f " + dir_ + "/slapd.conf -l " + dir_ + "/data.ldif >" + dir_ + "/slapadd.log 2>&1", &rc);
  if (rc != 0) {
    ADD_FAILURE() << "slapadd failed: " << Shell("cat " + dir_ + "/slapadd.log");
    return;
  }
  Start();
}

bool Slapd::Start() {
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
    // The first attempt keeps the port of an earlier run, so url() stays the same over a Stop and
    // Start; later attempts take a new one.
    if (port_ == 0 || attempt > 0) port_ = FreePort();
    std::string ldapi;
    // The socket path stands in the host part of the URL, where a slash would end it: /tmp/a/ldapi
    // becomes %2Ftmp%2Fa%2Fldapi.
    for (char c : this->ldapi()) ldapi += c == '/' ? std::string("%2F") : std::string(1, c);
    std::string urls = "ldap://127.0.0.1:" + std::to_string(port_) + "/ ldapi://" + ldapi;
    if (tls_) {
      if (tls_port_ == 0 || attempt > 0) tls_port_ = FreePort();
      urls += " ldaps://127.0.0.1:" + std::to_string(tls_port_) + "/";
    }
    pid_t p = fork();
    if (p == 0) {
      int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      // Given -d, even with level 0, slapd stays in the foreground, so the pid from fork remains
      // the server's own.
      execl("/usr/sbin/slapd", "slapd", "-f", (dir_ + "/slapd.conf").c_str(), "-h", urls.c_str(), "-d", "0",
            (char*)nullptr);
      // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
      // the parent.
      _exit(127);
    }
    // Ready when it answers a root DSE search; a server that died (port taken) is tried again.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ready = false;
    while (std::chrono::steady_clock::now() < until) {
      int st = 0;
      if (waitpid(p, &st, WNOHANG) == p) break;
      int rc = 0;
      Shell("ldapsearch -x -H ldap://127.0.0.1:" + std::to_string(port_) + " -b '' -s base >/dev/null 2>&1", &rc);
      if (rc == 0) {
        ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ready) {
      pid_ = p;
    } else {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  if (pid_ <= 0) ADD_FAILURE() << "slapd did not start: " << Shell("tail -20 " + log_);
  return pid_ > 0;
}

void Slapd::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int st = 0;
  // Waiting lets the server close its database and ports before a new Start or the removal of the
  // folder.
  waitpid(pid_, &st, 0);
  pid_ = -1;
}

Slapd::~Slapd() {
  Stop();
  if (!dir_.empty()) Shell("rm -rf " + Quote(dir_));
}

std::string Slapd::Search(const std::string& args, int* rc) const {
  // The shell parses args, so a filter with parentheses or stars must come quoted.
  return Shell("ldapsearch -x -LLL -o ldif-wrap=no -H " + url() + " " + args + " 2>/dev/null", rc);
}

std::string BaseLdif() {
  std::string s =
      "dn: o=test\nobjectClass: organization\no: test\n\n"
      "dn: ou=people,o=test\nobjectClass: organizationalUnit\nou: people\n\n"
      "dn: ou=groups,o=test\nobjectClass: organizationalUnit\nou: groups\ndescription: the groups\n\n"
      "dn: cn=Babs Jensen,ou=people,o=test\nobjectClass: inetOrgPerson\ncn: Babs Jensen\nsn: Jensen\n"
      "givenName: Babs\nuid: bjensen\nmail: babs@example.com\nuserPassword: babspw\nemployeeNumber: 10\n\n"
      "dn: cn=Bob Jones,ou=people,o=test\nobjectClass: inetOrgPerson\ncn: Bob Jones\nsn: Jones\nuid: bjones\n"
      "employeeNumber: 20\ndescription: a star * in (parens)\n\n"
      "dn: cn=Carol Smith,ou=people,o=test\nobjectClass: inetOrgPerson\ncn: Carol Smith\nsn: Smith\n"
      "uid: csmith\nemployeeNumber: 30\ndescription:: " "AGJpbgB2YWx1ZQ==" "\n\n"
      "dn: cn=admins,ou=groups,o=test\nobjectClass: groupOfNames\ncn: admins\n"
      "member: cn=Babs Jensen,ou=people,o=test\nmember: cn=Bob Jones,ou=people,o=test\n\n";
  // Adds user100 to user124; with the three named people, ou=people holds 28 person entries.
  for (int i = 0; i < 25; ++i) {
    std::string n = std::to_string(100 + i);
    s += "dn: cn=user" + n + ",ou=people,o=test\nobjectClass: person\ncn: user" + n + "\nsn: User" + n +
         "\ndescription: bulk\n\n";
  }
  return s;
}

}  // namespace ldaptest
