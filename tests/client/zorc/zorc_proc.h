// Running the real zorc program from an install folder the test makes: the program,
// the catalogue under EN_US/, a zor.sys whose stanza names the stand-in server on its
// loopback port and a zor.opt; the program runs with its output in files, or on a real
// pseudo-terminal for a conversation.  Expected texts are built from the catalogue.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "tests/common/catalogue_text.h"
#include "tests/common/standin_proc.h"
#include "tests/common/test_files.h"

extern char** environ;

namespace zorctest {

using testcat::Msg;

inline void LoadCatalogue() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("LANG", "C", 1);
  newNlsGlobalObject(nullptr, 1);
  nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat");
}

// Date and time texts become "<DATE>" in both the output and the expected text; so does
// the "(none)" of a date never set (a node's first session has no last access).
inline std::string MaskDates(const std::string& text) {
  static const std::regex date(R"([0-9]{2}/[0-9]{2}/[0-9]{1,4} +[0-9]{2}:[0-9]{2}:[0-9]{2}|\(none\) (?=\n))");
  return std::regex_replace(text, date, "<DATE>");
}

// Regular files below dir.
inline int FilesBelow(const std::string& dir) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) ++n;
  return n;
}

// How often part occurs in text.
inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// A catalogue message's text up to its first insert or line end.
inline std::string Head(unsigned msg) {
  const std::string m = Msg(msg, "\x01", "\x01", "\x01", "\x01");
  return m.substr(0, m.find_first_of("\x01\n"));
}

// The banner every command but a refused first line prints.
inline std::string Banner() {
  return Msg(11000, 7, 1, 1, 0, "", "01/01/01 00:00:00") + Msg(15755, "2014") + " " + Msg(15756) + "\n\n";
}

// Notes a sanitizer prints about threads it could not stop at exit are not the program's.
inline std::string DropSanitizerNotes(const std::string& text) {
  static const std::regex note(R"(==[0-9]+==Running thread [0-9]+ was not suspended\. False leaks are possible\.\n?)");
  return std::regex_replace(text, note, "");
}

// A run the sanitizers ended: they exit with kSanitizerExit (passed to them in the run's
// environment) after a report, and the run's code becomes kSanitizerReport, which no
// test expects.  Every run the helpers make fails its test when this happens, whatever
// else the test checks.
constexpr int kSanitizerExit = 86;
constexpr int kSanitizerReport = -3000;

inline bool HasSanitizerReport(const std::string& text) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: ",
                           "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer"})
    if (text.find(mark) != std::string::npos) return true;
  return false;
}

// The code of a run that ended with exit code code and printed text: kSanitizerReport
// (and a test failure) when a sanitizer ended it.
inline int OwnExit(int code, const std::string& text) {
  if (code != kSanitizerExit && !HasSanitizerReport(text)) return code;
  ADD_FAILURE() << "zorc was ended by a sanitizer (exit " << code << "):\n" << text;
  return kSanitizerReport;
}

// n pseudo-random bytes, the same for the same seed.
inline std::string testRandomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

// A free loopback port in the range the TCPPORT option takes.
inline int FreePort() {
  static std::mt19937 rng(static_cast<unsigned>(getpid()));
  for (int i = 0; i < 200; ++i) {
    int p = 20000 + static_cast<int>(rng() % 12000);
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(p));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (ok) return p;
  }
  return 0;
}

// The stand-in server with its nodes and administrators; stopped when this goes.
class Server {
 public:
  // bin: the stand-in program (the build's, or an installed one).
  Server(const std::string& dir, const std::string& config, const std::string& bin = STANDIN_BIN)
      : dir_(dir), bin_(bin) {
    std::filesystem::create_directories(dir);
    std::string pw = dir + "/passwords";
    std::ofstream(pw) << "NODE1 secret1\nNODE1234567890 secret2\nNODE2 secret3\nNODE3 secret4\nADM1 admpw1\n";
    chmod(pw.c_str(), 0600);
    for (int attempt = 0; attempt < 5 && port_ <= 0; ++attempt) {
      int want = FreePort();
      writeConfig(want, config);
      int got = 0;
      standintest::SpawnStandin(bin_.c_str(), dir + "/standin.cfg", dir + "/data", dir + "/standin.err", true, &pid_,
                                &got);
      if (got == want) port_ = got;
      else stop();
    }
  }
  ~Server() { stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  int port() const { return port_; }
  std::string log() const { return testReadFile(dir_ + "/standin.err"); }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // Kills the server and starts it again on its port and data with the configuration
  // lines config; false when it does not listen on that port again.
  bool Restart(const std::string& config) {
    Kill();
    return StartAgain(config);
  }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  bool StartAgain(const std::string& config) {
    writeConfig(port_, config);
    int got = 0;
    standintest::SpawnStandin(bin_.c_str(), dir_ + "/standin.cfg", dir_ + "/data", dir_ + "/standin.err", true, &pid_,
                              &got);
    return got == port_;
  }

 private:
  void writeConfig(int port, const std::string& config) {
    std::ofstream(dir_ + "/standin.cfg") << "port = " << port << "\npassword_file = " << dir_
                                         << "/passwords\nnode NODE1\nnode NODE1234567890\nadmin ADM1\n" << config;
  }
  std::string dir_, bin_;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct Result {
  std::string out, err;
  int code = -1;     // exit code, -signal, or kSanitizerReport
};

// A program copied under a new name and renamed into place: writing over a copy that a process
// still ending runs fails with ETXTBSY.
inline void InstallProgram(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  const std::string part = to + ".part";
  fs::copy_file(from, part, fs::copy_options::overwrite_existing);
  fs::rename(part, to);
}

// The install folder: the program, the catalogue, zor.sys and zor.opt.
class Install {
 public:
  explicit Install(const std::string& dir) : dir_(dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/EN_US");
    InstallProgram(ZORC_BIN, dir + "/zorc");
#ifdef ZORSWITCH_BIN
    InstallProgram(ZORSWITCH_BIN, dir + "/zorswitch");
#endif
    fs::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", dir + "/EN_US/zorclientV3.cat",
                  fs::copy_options::overwrite_existing);
    // The help file the build writes beside the catalogue.
    std::error_code ec;
    fs::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorc.hlp", dir + "/EN_US/zorc.hlp",
                  fs::copy_options::overwrite_existing, ec);
    Options(0, "");
  }
  // A client directory laid out already (by `cmake --install`): nothing is copied.
  struct Existing {};
  Install(const std::string& dir, Existing) : dir_(dir) {}
  // zor.sys names the server at port with the extra stanza lines; zor.opt names the stanza.
  void Options(int port, const std::string& extra, const std::string& userOptions = "") {
    std::ofstream(dir_ + "/zor.sys") << "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n"
                                     << "   TCPPORT " << (port > 0 ? port : 1500) << "\n   NODENAME NODE1\n"
                                     << "   PASSWORDACCESS PROMPT\n   DATEFORMAT 1\n   TIMEFORMAT 1\n"
                                     << "   ERRORLOGNAME " << dir_ << "/zorerror.log\n"
                                     << "   SCHEDLOGNAME " << dir_ << "/zorsched.log\n"
                                     << extra;
    std::ofstream(dir_ + "/zor.opt") << "SERVERNAME STANDIN\n" << userOptions;
  }
  const std::string& dir() const { return dir_; }
  // Copies another program of the client (bin) into the folder as name; the runs start it
  // from then on instead of zorc.
  void UseProgram(const std::string& bin, const std::string& name) {
    InstallProgram(bin, dir_ + "/" + name);
    prog_ = name;
  }
  const std::string& program() const { return prog_; }

  // The environment of a run: only what the program reads, and the sanitizers' settings.
  std::vector<std::string> Environment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"PATH=" + dir_ + ":/usr/bin:/bin", "LANG=C", "LC_ALL=C", "HOME=" + dir_,
                                    "ZOR_DIR=" + dir_,    "ZOR_CONFIG=" + dir_ + "/zor.opt"};
    for (const char* keep : {"LSAN_OPTIONS", "TMPDIR"})
      if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    // A sanitizer's report ends the program with a code of its own.
    for (const char* san : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* v = getenv(san);
      std::string value = v && *v ? std::string(v) + ":" : std::string();
      env.push_back(std::string(san) + "=" + value + "exitcode=" + std::to_string(kSanitizerExit));
    }
    for (const std::string& m : more) {
      const std::string key = m.substr(0, m.find('=') + 1);
      bool replaced = false;
      for (std::string& e : env)
        if (e.compare(0, key.size(), key) == 0) {
          e = m;
          replaced = true;
        }
      if (!replaced) env.push_back(m);
    }
    return env;
  }

  // Runs zorc with args, standard input from input, output in files.
  Result Run(const std::vector<std::string>& args, const std::string& input = "",
             const std::vector<std::string>& env = {}) const {
    std::string in = dir_ + "/stdin.txt", out = dir_ + "/stdout.txt", err = dir_ + "/stderr.txt";
    testWriteFile(in, input);
    Launch launch = Prepare(args, Environment(env));
    pid_t pid = fork();
    if (pid == 0) {
      int fi = open(in.c_str(), O_RDONLY);
      int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fi, 0);
      dup2(fo, 1);
      dup2(fe, 2);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      launch.Exec();
    }
    Result r;
    r.code = wait(pid);
    r.out = testReadFile(out);
    r.err = DropSanitizerNotes(testReadFile(err));
    r.code = OwnExit(r.code, r.err);
    return r;
  }

  // Runs zorc with standard output and standard error into one file, as "> file 2>&1"
  // makes them: the text is in out.
  Result RunIntoOneFile(const std::vector<std::string>& args) const {
    std::string out = dir_ + "/both.txt";
    Launch launch = Prepare(args, Environment());
    pid_t pid = fork();
    if (pid == 0) {
      int fi = open("/dev/null", O_RDONLY);
      int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fi, 0);
      dup2(fo, 1);
      dup2(fo, 2);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      launch.Exec();
    }
    Result r;
    r.code = wait(pid);
    r.out = DropSanitizerNotes(testReadFile(out));
    r.code = OwnExit(r.code, r.out);
    return r;
  }

  // What a child needs to start the program, made before the fork: a forked child of a
  // process with threads may not allocate, as another thread may hold the allocator's lock.
  class Launch {
   public:
    Launch(const std::string& path, const std::string& name, const std::vector<std::string>& args,
           const std::vector<std::string>& env)
        : path_(path), args_(args), env_(env) {
      args_.insert(args_.begin(), name);
      for (std::string& a : args_) argv_.push_back(a.data());
      argv_.push_back(nullptr);
      // "@PID@" in a setting stands for the process id the program runs under: such a
      // setting gets room for the digits, written by the child.
      for (size_t i = 0; i < env_.size(); ++i)
        if (env_[i].find("@PID@") != std::string::npos) withPid_.push_back({i, std::vector<char>(env_[i].size() * 4 + 64)});
      for (std::string& e : env_) envp_.push_back(e.data());
      envp_.push_back(nullptr);
    }
    // The pointers lead into the strings: never copied or moved.
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;
    [[noreturn]] void Exec() {
      char digits[24];
      int n = 0;
      for (unsigned long v = static_cast<unsigned long>(getpid()); n == 0 || v; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
      for (PidSetting& p : withPid_) {
        const std::string& from = env_[p.index];
        size_t w = 0;
        for (size_t r = 0; r < from.size();) {
          if (from.compare(r, 5, "@PID@") == 0) {
            for (int k = n - 1; k >= 0; --k) p.room[w++] = digits[k];
            r += 5;
          } else {
            p.room[w++] = from[r++];
          }
        }
        p.room[w] = '\0';
        envp_[p.index] = p.room.data();
      }
      execve(path_.c_str(), argv_.data(), envp_.data());
      _exit(127);
    }

   private:
    struct PidSetting {
      size_t index;
      std::vector<char> room;
    };
    std::string path_;
    std::vector<std::string> args_, env_;
    std::vector<char*> argv_, envp_;
    std::vector<PidSetting> withPid_;
  };
  Launch Prepare(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
    return Launch(dir_ + "/" + prog_, prog_, args, env);
  }

  // The child's exit code (-signal when a signal ended it); a run that does not end
  // within two minutes is killed.
  static int wait(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 12000; ++i) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      if (w < 0) return -1000;
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2000;
  }

 private:
  std::string dir_;
  std::string prog_ = "zorc";
};

// zorc on a real pseudo-terminal of rows x cols.
class Terminal {
 public:
  // With stdoutFile the program's standard output goes to that file instead.
  Terminal(const Install& inst, const std::vector<std::string>& args, unsigned short rows = 24,
           unsigned short cols = 80, const std::vector<std::string>& env = {}, const std::string& stdoutFile = "") {
    struct winsize ws {rows, cols, 0, 0};
    std::vector<std::string> e = inst.Environment(env);
    e.push_back("TERM=xterm");
    Install::Launch launch = inst.Prepare(args, e);
    // The settings the terminal starts with: a new terminal's, kept to compare with.
    {
      int m = -1, sl = -1;
      if (openpty(&m, &sl, nullptr, nullptr, nullptr) == 0) {
        haveFound_ = tcgetattr(sl, &found_) == 0;
        close(m);
        close(sl);
      }
    }
    pid_ = forkpty(&master_, nullptr, haveFound_ ? &found_ : nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(inst.dir().c_str()) != 0) _exit(126);
      if (!stdoutFile.empty()) {
        int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(125);
        close(fd);
      }
      launch.Exec();
    }
  }
  ~Terminal() {
    if (pid_ > 0 && code_ == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  pid_t pid() const { return pid_; }
  // Reads until text appears after what was matched before; false after a minute
  // without it (a sanitized program on a loaded machine may take seconds for a line).
  bool Expect(const std::string& text) {
    size_t at;
    int idle = 0;
    while ((at = output_.find(text, from_)) == std::string::npos && idle < 6000)
      if (!readSome(10)) ++idle;
    if (at == std::string::npos) return false;
    from_ = at + text.size();
    return true;
  }
  // Waits (at most a minute) until the program has switched echo off, as it does to
  // read a password; true when it has.
  bool EchoOff() {
    for (int i = 0; i < 6000; ++i) {
      struct termios t;
      if (tcgetattr(master_, &t) == 0 && !(t.c_lflag & ECHO)) return true;
      readSome(10);
    }
    return false;
  }
  // Reads the output until ready() holds; false after seconds without it.
  bool WaitUntil(const std::function<bool()>& ready, int seconds = 60) {
    for (int i = 0; i < seconds * 100; ++i) {
      if (ready()) return true;
      readSome(10);
    }
    return ready();
  }
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) < 0) output_ += "<write failed>";
  }
  // Waits for the program to end and returns its exit code (-signal, kSanitizerReport).
  int Finish() {
    for (int idle = 0; idle < 2000;) {
      if (!readSome(10)) {
        usleep(10000);
        int status = 0;
        pid_t w = waitpid(pid_, &status, WNOHANG);
        if (w == pid_) {
          while (readSome(10)) {
          }
          code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
          return OwnExit(code_, output_);
        }
        ++idle;
      }
    }
    return -2000;
  }
  const std::string& output() const { return output_; }
  // Whether the terminal's modes (echo, line editing, signals, the line ends) are those
  // it started with.
  bool SettingsAsFound() const {
    struct termios now;
    if (!haveFound_ || tcgetattr(master_, &now) != 0) return false;
    return now.c_lflag == found_.c_lflag && now.c_iflag == found_.c_iflag && now.c_oflag == found_.c_oflag;
  }
  // Output after the last match.
  std::string rest() const { return output_.substr(from_); }

 private:
  bool readSome(int ms) {
    struct pollfd p {master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[1024];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int master_ = -1;
  struct termios found_ {};
  bool haveFound_ = false;
  pid_t pid_ = -1;
  int code_ = -1;
  std::string output_;
  size_t from_ = 0;
};

// The options of an install folder that name the server at port.
inline void NameTheServer(Install& inst, int port) { inst.Options(port, ""); }

// A suite's stand-in server (with its configuration) and the install folder (of zorc, or
// another kind with its own NameTheServer) that names it, made once for all tests of the
// suite.
template <class Suite, class Folder = Install>
class InstalledSuite : public ::testing::Test {
 protected:
  static void StartSuite(const char* folder, const std::string& serverConfig) {
    LoadCatalogue();
    tmp_ = new TestTempDir(folder);
    srv_ = new Server(tmp_->file("srv"), serverConfig);
    inst_ = new Folder(tmp_->file("inst"));
    NameTheServer(*inst_, srv_->port());
  }
  static void TearDownTestSuite() {
    delete inst_;
    delete srv_;
    delete tmp_;
    inst_ = nullptr;
    srv_ = nullptr;
    tmp_ = nullptr;
  }
  void SetUp() override { ASSERT_GT(srv_->port(), 0) << srv_->log(); }
  static inline TestTempDir* tmp_ = nullptr;
  static inline Server* srv_ = nullptr;
  static inline Folder* inst_ = nullptr;
};

}  // namespace zorctest
