// Node NODE1 of a stand-in storage server started for one test: its folder, options,
// the server process on an ephemeral loopback port, a signed-on session object, and a
// reader of the server's inventory.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/opt/optstore.h"
#include "tests/common/standin_proc.h"
#include "tests/common/standin_rows.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_files.h"
#include "tests/common/test_wait.h"

namespace standintest {

class StandinNode {
 public:
  explicit StandinNode(const char* prefix = "standinnode") : dir_(prefix) {
    StandinOptions(&opts);
    snprintf(opts.password, sizeof opts.password, "secret1");
  }
  ~StandinNode() { stop(); }
  StandinNode(const StandinNode&) = delete;
  StandinNode& operator=(const StandinNode&) = delete;

  // Writes the password file and the configuration (node NODE1, authentication none,
  // then extra) and starts the server; false when it reports no port.
  bool Start(const std::string& extra, const char* bin) {
    bin_ = bin;
    extra_ = extra;
    const std::string d = dir_.path();
    std::ofstream(d + "/passwords") << "NODE1 secret1\n";
    chmod((d + "/passwords").c_str(), 0600);
    return spawn(0);
  }
  // Starts the server again on the same port and data.
  bool Restart() {
    stop();
    return spawn(port_);
  }
  // Waits until the server has logged the end of n sessions (every verb before it was
  // handled), then stops it; false when it did not within the wait.
  bool StopAfterSignOffs(int n) {
    bool ok = testWaitFor([&] {
      const std::string log = Log();
      int seen = 0;
      for (size_t p = log.find("signed off"); p != std::string::npos; p = log.find("signed off", p + 1)) ++seen;
      return seen >= n;
    });
    stop();
    return ok;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // A new signed-on session object (with the policy), or null.
  std::unique_ptr<SessionObject> SignOn() {
    auto s = std::make_unique<SessionObject>(&opts, 1);
    if (!s->constructed()) return nullptr;
    if (CheckSession(s.get(), SESS_LOAD_POLICY) != 0) return nullptr;
    return s;
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& path() const { return dir_.path(); }
  std::string Log() const { return testReadFile(dir_.path() + "/standin.err"); }
  // Rows of a query of the inventory, fields joined by "|".  The server holds the
  // inventory locked while it runs: stop it first.
  std::vector<std::string> Rows(const std::string& sql) const { return InventoryRows(dir_.path() + "/data", sql); }

  clientOptions opts;

 private:
  bool spawn(int port) {
    const std::string d = dir_.path();
    std::ofstream(d + "/standin.cfg") << "server_name = STANDIN\nport = " << port << "\npassword_file = " << d
                                      << "/passwords\nnode NODE1\nauth = none\n"
                                      << extra_;
    int p = port_;
    SpawnStandin(bin_, d + "/standin.cfg", d + "/data", d + "/standin.err", true, &pid_, &p);
    if (p <= 0 || pid_ <= 0) return false;
    port_ = p;
    opts.tcpPort = port_;
    return true;
  }

  TestTempDir dir_;
  const char* bin_ = nullptr;
  std::string extra_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The session layer's process-wide set-up for signing on to the stand-in.
inline void InstallSessionLayer() {
  sessGlobalInit();
  scInstallSignOnHooks();
  sessInstallSessionControl();
  sessInstallSessionObject();
}

// A session of NODE1 signed on to a stand-in started elsewhere, with its options.
struct StandinSession {
  clientOptions opts;
  std::unique_ptr<SessionObject> sess;
};

// Signs NODE1 on at port with the policy loaded; null when that fails.
inline std::unique_ptr<StandinSession> SignOnAt(int port, const char* password) {
  InstallSessionLayer();
  auto s = std::make_unique<StandinSession>();
  StandinOptions(&s->opts);
  s->opts.tcpPort = port;
  snprintf(s->opts.password, sizeof s->opts.password, "%s", password);
  s->sess = std::make_unique<SessionObject>(&s->opts, 1);
  if (!s->sess->constructed() || CheckSession(s->sess.get(), SESS_LOAD_POLICY) != 0) return nullptr;
  return s;
}

}  // namespace standintest
