// The Debian slapd of a test or benchmark: its own folder, free ports and local socket,
// started and stopped by the fixture; shell helpers beside it.  Nothing here calls an LDAP
// client library, so that programs linking another one can use it too.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace ldaptest {

// Runs a shell command; its standard output, and its exit code in *rc (-1: not exited).
std::string Shell(const std::string& cmd, int* rc = nullptr);
std::string Quote(const std::string& s);  // for the shell

// A free TCP port on 127.0.0.1 (bound and released).
int FreePort();

// The PEM files of a TLS server: its certificate, key and the CA it names to clients.
struct SlapdTls {
  std::string cert, key, ca;
};

// One slapd for the suffix o=test, with its own folder, ports and ldapi socket.  The
// LDIF is loaded with slapadd before the start; extra lines go into slapd.conf after the
// database's suffix line.  With TLS files it also listens for ldaps:// on a port of its
// own and answers StartTLS on the plain one.
class Slapd {
 public:
  explicit Slapd(const std::string& ldif, const std::string& extra_db = "", bool bind_v2 = true,
                 const SlapdTls* tls = nullptr);
  ~Slapd();
  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;

  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string url() const { return "ldap://127.0.0.1:" + std::to_string(port_); }
  int tlsPort() const { return tls_port_; }
  std::string tlsUrl() const { return "ldaps://127.0.0.1:" + std::to_string(tls_port_); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& dir() const { return dir_; }
  std::string ldapi() const { return dir_ + "/ldapi"; }
  const std::string& log() const { return log_; }
  // ldapsearch -x -LLL -o ldif-wrap=no against this server.
  std::string Search(const std::string& args, int* rc = nullptr) const;
  void Stop();
  bool Start();

 private:
  std::string dir_;
  std::string log_;
  int port_ = 0;
  int tls_port_ = 0;
  bool tls_ = false;
  int pid_ = -1;
};

// The entries that the fixtures load: o=test with people, groups and a few binary values.
std::string BaseLdif();
constexpr const char* kRootDn = "cn=admin,o=test";
constexpr const char* kRootPw = "secret";

}  // namespace ldaptest
