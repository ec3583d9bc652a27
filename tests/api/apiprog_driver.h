// Running the C test program of the API library against a fresh stand-in server: the
// server with node NODE1 (its password in a 0600 file of the test), an install folder
// with the catalogue and the system options file, and the program's own exit checked.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "tests/client/zorc/zorc_proc.h"
#include "tests/common/test_files.h"

namespace apitest {

// A sanitizer's report ends the program with this code (set in its environment).
using zorctest::kSanitizerExit;

// The stand-in's policy as the program must see it.
constexpr const char* kServer = "STANDIN";
constexpr const char* kDomain = "STANDARD";
constexpr const char* kDefaultClass = "EVENTARCH";

struct RunResult {
  int code = -1;  // the program's own exit code, or -1 when it did not exit by itself
  std::string out, err, log, trace;
};

class ApiStandin {
 public:
  explicit ApiStandin(const char* prefix) : dir_(prefix) {}
  ~ApiStandin() {
    Stop();
    if (getenv("APITEST_KEEP")) std::filesystem::copy(dir_.path(), getenv("APITEST_KEEP"), std::filesystem::copy_options::recursive);
  }
  ApiStandin(const ApiStandin&) = delete;
  ApiStandin& operator=(const ApiStandin&) = delete;

  // sysExtra: further lines of the system options file; serverExtra: of the server's.
  // The server of the client's own tests (profile v2 with bits 33 and 46, transactions of
  // up to 4,080 objects, a class whose
  // archives are kept from an event on) and the install folder; false when the server
  // reports no port.
  bool Start(const std::string& sysExtra = "", const std::string& serverExtra = "") {
    namespace fs = std::filesystem;
    const std::string d = dir_.path();
    config_ = std::string("server_name = ") + kServer +
                           "\nprofile v2\nadd_funcbits 33 46\nsize_slack_percent 2000\ntxn_group_limit 4080\nclass STANDARD 1\n"
                           "events 14990 14991 14992 14993 14994 14995 14996\n"
                           "class EVENTARCH 2 retinit=event retain=10 retmin=20\ndefault_class " +
                           kDefaultClass + "\n" + serverExtra;
    server_ = std::make_unique<zorctest::Server>(d + "/server", config_);
    if (server_->port() <= 0) return false;
    fs::create_directories(d + "/inst/EN_US");
    fs::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", d + "/inst/EN_US/zorclientV3.cat",
                  fs::copy_options::overwrite_existing);
    std::ofstream(d + "/inst/zor.sys") << "SERVERNAME " << kServer
                                       << "\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n   TCPPORT "
                                       << server_->port() << "\n   NODENAME NODE1\n   PASSWORDACCESS PROMPT\n"
                                       << "   COMPRESSION YES\n   INCLUDE /apitest*/dir/special* STANDARD\n   EXCLUDE /apitest*/dir/excluded\n"
                                       << "   INCLUDE.ENCRYPT /apitest/enc*/*\n" << sysExtra;
    std::ofstream(d + "/inst/zor.opt") << "SERVERNAME " << kServer << "\nTRACEFILE " << d
                                       << "/log/trace.txt\nTRACEFLAGS API APPL\n";
    fs::create_directories(d + "/log");
    std::ofstream(d + "/nodepw") << "secret1\n";
    chmod((d + "/nodepw").c_str(), 0600);
    return true;
  }
  void Stop() {
    if (server_) server_->stop();
  }
  // Starts the stopped server again on its port and data.
  bool Restart() { return server_ && server_->StartAgain(config_); }
  // The same with further configuration lines for this start only.
  bool Restart(const std::string& extra) { return server_ && server_->StartAgain(config_ + extra); }
  const std::string& path() const { return dir_.path(); }
  int port() const { return server_ ? server_->port() : 0; }

  // Runs the program in mode ("single" or "multi") with the test's environment, in the test's
  // folder (PWD too), so whatever the program keeps beside itself stays there.
  RunResult Run(const std::string& mode, const std::vector<std::string>& extra = {}) const {
    const std::string d = dir_.path();
    std::vector<std::string> env = {"LANG=C", "LC_ALL=C", "HOME=" + d, "ZORI_DIR=" + d + "/inst",
                                    "ZORI_CONFIG=" + d + "/inst/zor.opt", "ZORI_LOG=" + d + "/log",
                                    "PATH=/usr/bin:/bin", "PWD=" + d};
    for (const char* keep : {"LSAN_OPTIONS", "TMPDIR"})
      if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    for (const char* san : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* v = getenv(san);
      env.push_back(std::string(san) + "=" + (v && *v ? std::string(v) + ":" : "") +
                    "exitcode=" + std::to_string(kSanitizerExit));
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {APIPROG_BIN, mode, d + "/nodepw", kServer, kDomain, kDefaultClass};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, d.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, (d + "/" + mode + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (d + "/" + mode + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    RunResult r;
    if (posix_spawn(&pid, APIPROG_BIN, &fa, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = testReadFile(d + "/" + mode + ".out");
    r.err = testReadFile(d + "/" + mode + ".err");
    r.log = testReadFile(d + "/log/zorierror.log");
    r.trace = testReadFile(d + "/log/trace.txt");
    return r;
  }

 private:
  TestTempDir dir_;
  std::string config_;
  std::unique_ptr<zorctest::Server> server_;
};

// Counts the lines of text that begin with prefix.
inline int CountLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    if (text.compare(p, prefix.size(), prefix) == 0) ++n;
    p = e + 1;
  }
  return n;
}

}  // namespace apitest
