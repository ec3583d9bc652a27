// The runs of the backup benchmark, shared with its quick test: a private work folder
// (0700) with the two seeded trees, a zorc install folder of the kind a user sets up, the
// stand-in server started per run on loopback, and the rows: tar, zorc, restic and borg
// backups and restores of the same trees, each in a child process whose wall time, CPU
// time and peak memory are kept.  Every restore is compared with its source by
// roundtree.sh (contents, types, modes, owners, sizes, times, links, ACLs).
//
// Needs ZORC_BIN, STANDIN_BIN, ZOR_NLS_DIR, ZOR_ROUNDTREE_SH and ZOR_HOLEMAP_BIN; the
// backup-set rows also ZORADMC_BIN (the administrative client that makes the set).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "bench/bench_tree.h"
#include "tests/common/catalogue_text.h"
#include "tests/common/opt/console_pty.h"
#include "tests/common/standin_proc.h"
#include "tests/common/test_files.h"

namespace backuprun {

// A program the rows need and the Debian package that brings it.
struct Tool {
  const char* program;
  const char* package;
};
constexpr Tool kTar{"tar", "tar"};
constexpr Tool kRestic{"restic", "restic"};
constexpr Tool kBorg{"borg", "borgbackup"};

// The program's path on $PATH; "" when it is not there.
inline std::string Which(const char* program) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return d + "/" + program;
  return "";
}

// "" when every tool is there, else one line per missing one.
inline std::string MissingTools(const std::vector<Tool>& tools) {
  std::string why;
  for (const Tool& t : tools)
    if (Which(t.program).empty())
      why += std::string(t.program) + " not found: install the Debian package " + t.package + "\n";
  return why;
}

// ---- What a signal handler stops and removes.

inline volatile pid_t gServerPid = -1;
inline char gWorkFolder[512] = "";

// Stops the running child and the stand-in, removes the work folder; async-signal-safe.
inline void StopAndRemoveAll() {
  const pid_t child = benchtree::gRunningChild;
  // Exec's children lead process groups of their own (a shell pipeline's members too).
  if (child > 0) kill(-child, SIGKILL);
  if (child > 0) kill(child, SIGKILL);
  const pid_t server = gServerPid;
  if (server > 0) kill(server, SIGKILL);
  if (child > 0) waitpid(child, nullptr, 0);
  if (server > 0) waitpid(server, nullptr, 0);
  if (gWorkFolder[0]) {
    const pid_t rm = fork();
    if (rm == 0) {
      execl("/bin/rm", "rm", "-rf", gWorkFolder, static_cast<char*>(nullptr));
      _exit(127);
    }
    if (rm > 0) waitpid(rm, nullptr, 0);
    gWorkFolder[0] = '\0';
  }
}

inline void OnSignal(int sig) {
  StopAndRemoveAll();
  signal(sig, SIG_DFL);
  raise(sig);
}

// SIGINT and SIGTERM stop what was started and remove the work folder.
inline void CatchSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// ---- Child processes.

// Runs argv[0] (a path) with exactly env, in cwd, standard input from inFile (/dev/null)
// and both output streams into outFile, in a process group of its own.
inline benchtree::ChildRun Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                const std::string& cwd, const std::string& outFile, double limitSeconds,
                                const std::string& inFile = "/dev/null") {
  return benchtree::RunChild(
      [&] {
        setpgid(0, 0);
        const int in = open(inFile.c_str(), O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) return 126;
        if (chdir(cwd.c_str()) != 0) return 126;
        std::vector<char*> a, e;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        execve(a[0], a.data(), e.data());
        return 127;
      },
      limitSeconds);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The last lines of a text, for a message.
inline std::string Tail(const std::string& text, size_t lines = 6) {
  size_t at = text.size();
  while (at > 0 && lines > 0) {
    const size_t nl = text.rfind('\n', at - 1);
    if (nl == std::string::npos) return text;
    at = nl;
    --lines;
  }
  return text.substr(at);
}

inline std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// "" when the trees are equal, else the first difference.
inline std::string CompareTrees(const std::string& a, const std::string& b) {
  const std::string cmd = std::string("ZOR_HOLEMAP=") + Quoted(ZOR_HOLEMAP_BIN) + " bash " + Quoted(ZOR_ROUNDTREE_SH) +
                          " compare " + Quoted(a) + " " + Quoted(b) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "the comparison did not start";
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = pclose(p);
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return "";
  return out.empty() ? "the comparison failed" : out;
}

// A random text of 24 hexadecimal digits.
inline std::string NewPassword() {
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 24; ++i) s += "0123456789abcdef"[rd() % 16];
  return s;
}

// Writes an owner-only file.
inline bool WritePrivate(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// ---- The stand-in server of one run.

// What the server offers besides its defaults: client keys with the insert (33), AES (34,
// 49), generated keys (40) and deduplication (46), so that the rows that ask for them run.
inline constexpr const char* kServerFeatures = "dedup = on\nadd_funcbits 33 34 40 46 49\n";
// The further data paths of a no-query restore (bits 16 and 21 announce them): three beyond
// the first, offered after each of the first two objects (the client takes up the second
// offer), so that four sessions, the sessions a node may use, share the stream.
inline constexpr const char* kServerRestorePaths = "add_funcbits 16 21\nnqr_extra_paths 3\nnqr_path_offers 2\n";

// The stand-in with node BENCH on a loopback port in 20000-32767 (the range the TCPPORT
// option takes), its data in a new folder; stopped by its id.
class Server {
 public:
  // extra: configuration lines after the defaults.
  // adminPassword: also administrator ADM1 with that password.
  bool Start(const std::string& dir, const std::string& password, const std::string& extra = "",
             const std::string& adminPassword = "") {
    dir_ = dir;
    if (mkdir(dir.c_str(), 0700) != 0) return false;
    const std::string admin = adminPassword.empty() ? "" : "ADM1 " + adminPassword + "\n";
    if (!WritePrivate(dir + "/passwords", "BENCH " + password + "\n" + admin)) return false;
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 20 && port_ <= 0; ++attempt) {
      const int want = 20000 + static_cast<int>(rng() % 12768);
      if (!WritePrivate(dir + "/standin.cfg", "port = " + std::to_string(want) + "\npassword_file = " + dir +
                                                  "/passwords\nnode BENCH\n" + (admin.empty() ? "" : "admin ADM1\n") +
                                                  kServerFeatures + extra))
        return false;
      pid_t pid = -1;
      int got = 0;
      standintest::SpawnStandin(STANDIN_BIN, dir + "/standin.cfg", dir + "/data", dir + "/standin.err", true, &pid,
                                &got);
      if (pid > 0) gServerPid = pid;
      pid_ = pid;
      if (got == want) port_ = got;
      else Stop();
    }
    return port_ > 0;
  }
  // Stops the server; its peak memory and CPU time are read from its end.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      rusage ru{};
      if (wait4(pid_, &status, 0, &ru) == pid_) {
        peakRssKiB_ = ru.ru_maxrss;
        voluntarySwitches_ = ru.ru_nvcsw;
        cpuSeconds_ = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                      static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
      }
      gServerPid = -1;
    }
    pid_ = -1;
  }
  ~Server() { Stop(); }
  int port() const { return port_; }
  long peakRssKiB() const { return peakRssKiB_; }
  double cpuSeconds() const { return cpuSeconds_; }
  long voluntarySwitches() const { return voluntarySwitches_; }
  std::string log() const { return ReadFile(dir_ + "/standin.err"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  long peakRssKiB_ = 0;
  double cpuSeconds_ = 0;
  long voluntarySwitches_ = 0;
};

// ---- The work folder, the trees and the install folder.

struct Sizes {
  uint64_t mixedBytes;
  size_t manyFiles;
};
constexpr Sizes kFullSizes{1ull << 30, 50000};
constexpr Sizes kQuickSizes{3u << 20, 300};

// The counts of one tree as a backup sees them: the entries below its root, and the
// root with its parent folders below the mount point of its file system, which a
// backup also sends.
struct Tree {
  std::string path;
  benchtree::TreeStats stats;
  size_t Entries() const { return stats.files + stats.dirs; }
  size_t Parents() const {
    const std::string mount = testMountOf(path);
    size_t n = 0;
    for (char c : path.substr(mount == "/" ? 0 : mount.size())) n += c == '/';
    return n;
  }
};

// What a row measured; ok false with why when it failed or its restore differed.
struct Sample {
  bool ok = false;
  std::string why;
  double seconds = 0, cpuSeconds = 0;
  long peakRssKiB = 0;
  double serverCpuSeconds = 0;
  long serverPeakRssKiB = 0;
  bool hasServer = false;
  uint64_t bytesWritten = 0;  // what the run left on disk: the archive, repository or stand-in data
  // zorc: the sessions the timed command held at once on the stand-in (a backup: the node's
  // session peak; a restore: the sessions that each streamed a share of it).
  int sessions = 0;
  // The voluntary context switches of the timed child, and for zorc also the stand-in's
  // over its whole run (the untimed backup before a restore included, as its CPU time),
  // and the bytes the timed command moved (zorc: the tree's).
  long switches = 0;
  uint64_t bytesMoved = 0;
  double SwitchesPerGiB() const {
    return bytesMoved ? static_cast<double>(switches) * (1u << 30) / static_cast<double>(bytesMoved) : 0;
  }
};

class Work {
 public:
  // Makes the work folder under $TMPDIR (else /tmp), the trees, the tar copy and the
  // install folder; "" when made, else what went wrong.
  std::string Make(const Sizes& sizes) {
    const char* base = getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/backup-bench-XXXXXX";
    if (!mkdtemp(t.data())) return "cannot make a work folder under " + t;
    root_ = t;
    snprintf(gWorkFolder, sizeof gWorkFolder, "%s", root_.c_str());
    if (chmod(root_.c_str(), 0700) != 0) return "cannot make the work folder private";
    mixed_.path = root_ + "/mixed";
    many_.path = root_ + "/many";
    mixed_.stats = benchtree::MakeMixedTree(mixed_.path, sizes.mixedBytes, 1);
    many_.stats = benchtree::MakeManyFilesTree(many_.path, sizes.manyFiles, 2);
    if (!mixed_.stats.ok || !many_.stats.ok) return "cannot write the trees";
    password_ = NewPassword();
    if (!WritePrivate(root_ + "/repo.pass", NewPassword() + "\n")) return "cannot write the repositories' password";
    inst_ = root_ + "/inst";
    if (mkdir(inst_.c_str(), 0700) != 0 || mkdir((inst_ + "/EN_US").c_str(), 0700) != 0) return "no install folder";
    // A second zorc to measure against in the same run (ZOR_BENCH_BASE_ZORC).
    const char* baseZorc = getenv("ZOR_BENCH_BASE_ZORC");
    if (baseZorc && *baseZorc && !copy(baseZorc, inst_ + "/zorc-base", 0700))
      return std::string("cannot copy ") + baseZorc;
    if (!copy(ZORC_BIN, inst_ + "/zorc", 0700) ||
        !copy(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", inst_ + "/EN_US/zorclientV3.cat", 0600))
      return "cannot copy zorc and its catalogue";
#ifdef ZORADMC_BIN
    if (!copy(ZORADMC_BIN, inst_ + "/zoradmc", 0700)) return "cannot copy zoradmc";
#endif
    if (!WritePrivate(inst_ + "/zor.opt", "SERVERNAME STANDIN\n")) return "cannot write zor.opt";
    // The hardware scanner's output beside the error log, as an install with the scanner
    // has it after its first start-up (the scanner is built only for 32 bits): without
    // it every sign-on waits a second for a scan it may not run.
    if (!WritePrivate(inst_ + "/vepScanOutput.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Inventory>\n"
                      "<PhysicalProcessor version=\"1\">\n<Manufacturer>BenchVendor</Manufacturer>\n"
                      "<Family>BenchFamily</Family>\n<Type>BenchModel</Type>\n"
                      "<CorePerPackageCount>1</CorePerPackageCount>\n</PhysicalProcessor>\n</Inventory>\n"))
      return "cannot write the scanner output";
    // The mixed tree as a tar file, for the extract baseline; each tree read once.
    benchtree::ChildRun r = Exec({Which("tar"), "cf", root_ + "/mixed.tar", "-C", root_, "mixed"}, env(), root_,
                                 root_ + "/tar.out", 0);
    if (r.exitCode != 0) return "tar cf of the mixed tree failed: " + ReadFile(root_ + "/tar.out");
    r = Exec({Which("tar"), "cf", "/dev/null", "-C", root_, "many"}, env(), root_, root_ + "/tar.out", 0);
    if (r.exitCode != 0) return "reading the many-files tree failed";
    return "";
  }
  void Remove() {
    if (!root_.empty() && root_.find("/backup-bench-") != std::string::npos)
      Exec({"/bin/rm", "-rf", root_}, env(), "/", "/dev/null", 0);
    root_.clear();
    gWorkFolder[0] = '\0';
  }
  ~Work() { Remove(); }

  const Tree& mixed() const { return mixed_; }
  const Tree& many() const { return many_; }
  const std::string& root() const { return root_; }

  // A new empty folder of the work folder.
  std::string Fresh(const std::string& what) {
    const std::string d = root_ + "/" + what + "." + std::to_string(++serial_);
    return mkdir(d.c_str(), 0700) == 0 ? d : "";
  }
  void Drop(const std::string& d) {
    if (!d.empty() && d.compare(0, root_.size() + 1, root_ + "/") == 0) Exec({"/bin/rm", "-rf", d}, env(), "/", "/dev/null", 0);
  }

  // zor.sys of the install folder naming the server at port, with the extra option lines.
  bool Options(int port, const std::string& extra) {
    return WritePrivate(inst_ + "/zor.sys", "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n"
                                            "   TCPPORT " + std::to_string(port) +
                                                "\n   NODENAME BENCH\n   PASSWORDACCESS PROMPT\n   PASSWORD " +
                                                password_ + "\n   DATEFORMAT 1\n   TIMEFORMAT 1\n   ERRORLOGNAME " +
                                                inst_ + "/zorerror.log\n   SCHEDLOGNAME " + inst_ +
                                                "/zorsched.log\n" + extra);
  }
  const std::string& password() const { return password_; }
  const std::string& install() const { return inst_; }
  // Which zorc of the install folder the zorc rows run: "zorc" or "zorc-base".
  void UseZorc(const std::string& name) { zorcName_ = name; }

  // zorc in the install folder as a user runs it, its output into outFile.
  // inFile: the commands of zorc's command loop (with no arguments).
  benchtree::ChildRun Zorc(const std::vector<std::string>& args, const std::string& outFile, double limit,
                           const std::string& inFile = "/dev/null") {
    std::vector<std::string> argv = {inst_ + "/" + zorcName_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv, ZorcEnvironment(), inst_, outFile, limit, inFile);
  }
  std::vector<std::string> ZorcEnvironment() const {
    std::vector<std::string> e = {"PATH=" + inst_ + ":/usr/bin:/bin", "LANG=C",         "LC_ALL=C",
                                  "HOME=" + inst_,                    "ZOR_DIR=" + inst_, "ZOR_CONFIG=" + inst_ + "/zor.opt"};
    keepSanitizerSettings(&e);
    return e;
  }
  // restic and borg: their password from the 0600 file, caches and settings in the work folder.
  std::vector<std::string> ResticEnvironment() const {
    std::vector<std::string> e = env();
    e.push_back("RESTIC_PASSWORD_FILE=" + root_ + "/repo.pass");
    e.push_back("RESTIC_CACHE_DIR=" + root_ + "/restic-cache");
    return e;
  }
  std::vector<std::string> BorgEnvironment() const {
    std::vector<std::string> e = env();
    e.push_back("BORG_PASSCOMMAND=cat " + root_ + "/repo.pass");
    e.push_back("BORG_BASE_DIR=" + root_ + "/borg-base");
    return e;
  }
  std::vector<std::string> env() const {
    std::vector<std::string> e = {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C", "LC_ALL=C",
                                  "HOME=" + (root_.empty() ? std::string("/") : root_)};
    keepSanitizerSettings(&e);
    return e;
  }

 private:
  static void keepSanitizerSettings(std::vector<std::string>* e) {
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"})
      if (const char* v = getenv(keep)) e->push_back(std::string(keep) + "=" + v);
  }
  static bool copy(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    {
      std::ofstream out(to, std::ios::binary | std::ios::trunc);
      out << in.rdbuf();
      if (!out) return false;
    }
    return chmod(to.c_str(), mode) == 0;
  }
  std::string root_, inst_, password_;
  std::string zorcName_ = "zorc";
  Tree mixed_, many_;
  unsigned serial_ = 0;
};

// ---- Reading zorc's statistics.

// The number of a "Total number of ..." line ("Total number of objects backed up:"); -1
// when the output has none.
inline long long Statistic(const std::string& out, const std::string& label) {
  const size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  long long v = 0;
  bool any = false;
  for (size_t i = at + label.size(); i < out.size() && out[i] != '\n'; ++i)
    if (out[i] >= '0' && out[i] <= '9') {
      v = v * 10 + (out[i] - '0');
      any = true;
    } else if (out[i] != ',' && out[i] != ' ') {
      break;
    }
  return any ? v : -1;
}

// zorc's warning and error lines of an output (those of QJSnnnnW and QJSnnnnE).
inline std::string Problems(const std::string& out) {
  std::string v;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.size() > 8 && line.compare(0, 3, "QJS") == 0 && (line[7] == 'E' || line[7] == 'W' || line[8] == 'E' ||
                                                              line[8] == 'W'))
      v += line + "\n";
  return v;
}

// ---- The rows.

enum class Program { tar, zorc, restic, borg };

struct Row {
  const char* name;
  Program tool;
  enum Kind { backup, restore } kind;
  bool many;            // the many-files tree (else the mixed one)
  const char* options;  // zorc's extra option lines (@TREE@ stands for the tree's path); tar: "file" writes
                        // the archive into a file of the work folder instead of a pipe
  bool encrypted = false;  // every file of the tree must be sent encrypted
  // Through the in-process LAN-free relay to the stand-in's storage agent (the class has a
  // LAN-free destination), from zorc's command loop; the LAN row it is set against runs
  // the same loop to the server.
  enum Path { direct, loopLan, loopLanFree } path = direct;
  // A restore of a backup set the server made of the tree after the INCREMENTAL: read
  // from its file volumes (256 MiB for the full tree) by the in-process server, or from
  // the server.
  enum Set { noSet, setFile, setServer } set = noSet;
};

// The options of the rows that deduplicate, compress and encrypt.  Compression is kept
// only where it pays (COMPRESSALWAYS NO), as the baselines' compressors do: random files
// that grow are sent again uncompressed, which the figure includes.
#define BACKUPRUN_DEDUP_COMPRESS "   DEDUPLICATION YES\n   COMPRESSION YES\n   COMPRESSALWAYS NO\n"
#define BACKUPRUN_AES256 "   ENCRYPTIONTYPE AES256\n   ENCRYPTKEY GENERATE\n   INCLUDE.ENCRYPT @TREE@/.../*\n"
#define BACKUPRUN_RU10 "   RESOURCEUTILIZATION 10\n"

constexpr Row kRows[] = {
    {"tar_cf_mixed", Program::tar, Row::backup, false, ""},
    {"tar_cf_many", Program::tar, Row::backup, true, ""},
    // tar writing its archive into a file of the file system that holds the stand-in's data.
    {"tar_cf_file_mixed", Program::tar, Row::backup, false, "file"},
    {"tar_cf_file_many", Program::tar, Row::backup, true, "file"},
    {"tar_xf_mixed", Program::tar, Row::restore, false, ""},
    {"zorc_incr_mixed", Program::zorc, Row::backup, false, ""},
    {"zorc_incr_mixed_dedup_compress", Program::zorc, Row::backup, false, BACKUPRUN_DEDUP_COMPRESS},
    {"zorc_incr_many", Program::zorc, Row::backup, true, ""},
    {"zorc_restore_mixed", Program::zorc, Row::restore, false, ""},
    {"zorc_restore_bset_file_mixed", Program::zorc, Row::restore, false, "", false, Row::direct, Row::setFile},
    {"zorc_restore_bset_server_mixed", Program::zorc, Row::restore, false, "", false, Row::direct, Row::setServer},
    {"zorc_incr_mixed_aes256", Program::zorc, Row::backup, false, BACKUPRUN_AES256, true},
    // All three, as restic's backup does them.
    {"zorc_incr_mixed_dedup_compress_aes256", Program::zorc, Row::backup, false,
     BACKUPRUN_DEDUP_COMPRESS BACKUPRUN_AES256, true},
    // The zorc rows with the most sessions the client may use.
    {"zorc_incr_mixed_ru10", Program::zorc, Row::backup, false, BACKUPRUN_RU10},
    {"zorc_incr_mixed_dedup_compress_ru10", Program::zorc, Row::backup, false, BACKUPRUN_DEDUP_COMPRESS BACKUPRUN_RU10},
    {"zorc_incr_many_ru10", Program::zorc, Row::backup, true, BACKUPRUN_RU10},
    {"zorc_restore_mixed_ru10", Program::zorc, Row::restore, false, BACKUPRUN_RU10},
    {"zorc_incr_mixed_aes256_ru10", Program::zorc, Row::backup, false, BACKUPRUN_AES256 BACKUPRUN_RU10, true},
    {"zorc_incr_mixed_dedup_compress_aes256_ru10", Program::zorc, Row::backup, false,
     BACKUPRUN_DEDUP_COMPRESS BACKUPRUN_AES256 BACKUPRUN_RU10, true},
    // The same INCREMENTAL from the command loop, to the server and LAN-free to the agent.
    {"zorc_loop_incr_mixed_lan", Program::zorc, Row::backup, false, "", false, Row::loopLan},
    {"zorc_loop_incr_mixed_lanfree", Program::zorc, Row::backup, false, "", false, Row::loopLanFree},
    {"zorc_loop_incr_mixed_lan_ru10", Program::zorc, Row::backup, false, BACKUPRUN_RU10, false, Row::loopLan},
    {"zorc_loop_incr_mixed_lanfree_ru10", Program::zorc, Row::backup, false, BACKUPRUN_RU10, false, Row::loopLanFree},
    {"restic_backup_mixed", Program::restic, Row::backup, false, ""},
    {"restic_backup_many", Program::restic, Row::backup, true, ""},
    {"restic_restore_mixed", Program::restic, Row::restore, false, ""},
    {"borg_create_mixed", Program::borg, Row::backup, false, ""},
    {"borg_create_many", Program::borg, Row::backup, true, ""},
    {"borg_extract_mixed", Program::borg, Row::restore, false, ""},
};

#undef BACKUPRUN_DEDUP_COMPRESS
#undef BACKUPRUN_AES256
#undef BACKUPRUN_RU10

// The bytes of the regular files below a folder (0 when it is missing).
inline uint64_t FolderBytes(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  uint64_t n = 0;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) n += static_cast<uint64_t>(st.st_blocks) * 512;
  }
  return n;
}

// The node's highest number of concurrent sessions the stand-in's log reports (0 none).
inline int SessionPeak(const std::string& log) {
  int peak = 0;
  const std::string mark = "session peak ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
    peak = std::max(peak, std::atoi(log.c_str() + at + mark.size()));
  return peak;
}

// The sessions that ran a no-query restore, by the stand-in's log from offset from on.
inline int RestoreSessions(const std::string& log, size_t from) {
  std::vector<std::string> ids;
  const std::string mark = "storage-standin: session ";
  for (size_t at = log.find(mark, from); at != std::string::npos; at = log.find(mark, at + 1)) {
    const size_t eol = log.find('\n', at);
    const std::string line = log.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    if (line.find(": no-query restore of ") == std::string::npos) continue;
    const std::string id = line.substr(mark.size(), line.find_first_of(" :", mark.size()) - mark.size());
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return static_cast<int>(ids.size());
}

class Runner {
 public:
  Runner(Work* w, double limitSeconds) : w_(w), limit_(limitSeconds) {}

  Sample Run(const Row& row) {
    const Tree& tree = row.many ? w_->many() : w_->mixed();
    switch (row.tool) {
      case Program::tar: return tar(row, tree);
      case Program::zorc: return zorc(row, tree);
      case Program::restic: return restic(row, tree);
      case Program::borg: return borg(row, tree);
    }
    return {};
  }

 private:
  static Sample measured(const benchtree::ChildRun& r, const std::string& what, const std::string& out) {
    Sample s;
    s.seconds = r.seconds;
    s.cpuSeconds = r.cpuSeconds;
    s.peakRssKiB = r.peakRssKiB;
    s.switches = r.voluntarySwitches;
    s.ok = r.exitCode == 0;
    if (!s.ok)
      s.why = what + (r.exitCode == -2 ? " did not end in time" : " ended with " + std::to_string(r.exitCode)) + ": " +
              Tail(out);
    return s;
  }
  // The restore differs from its source: the figure counts nothing.
  static void compared(Sample* s, const std::string& source, const std::string& copy) {
    if (!s->ok) return;
    const std::string d = CompareTrees(source, copy);
    if (!d.empty()) {
      s->ok = false;
      s->why = "the restore differs from its source: " + d;
    }
  }

  Sample tar(const Row& row, const Tree& tree) {
    const std::string out = w_->root() + "/run.out";
    if (row.kind == Row::backup && std::string(row.options) == "file") {
      const std::string dir = w_->Fresh("tar-file"), archive = dir + "/tree.tar";
      benchtree::ChildRun r = Exec({Which("tar"), "cf", archive, tree.path}, w_->env(), w_->root(), out, limit_);
      Sample s = measured(r, "tar cf FILE", ReadFile(out));
      s.bytesWritten = FolderBytes(dir);
      w_->Drop(dir);
      return s;
    }
    if (row.kind == Row::backup) {
      benchtree::ChildRun r = Exec({"/bin/sh", "-c", "tar cf - \"$1\" | cat >/dev/null", "sh", tree.path}, w_->env(),
                                   w_->root(), out, limit_);
      return measured(r, "tar cf", ReadFile(out));
    }
    const std::string dest = w_->Fresh("tar-restore");
    benchtree::ChildRun r = Exec({Which("tar"), "xf", w_->root() + "/mixed.tar", "-C", dest}, w_->env(), w_->root(), out,
                                 limit_);
    Sample s = measured(r, "tar xf", ReadFile(out));
    compared(&s, tree.path, dest + "/mixed");
    w_->Drop(dest);
    return s;
  }

  // One zorc command against server; its output checked for a clean end.
  Sample zorcCommand(const std::vector<std::string>& args, const std::string& what, const std::string& inFile = "/dev/null") {
    const std::string out = w_->root() + "/zorc.out";
    benchtree::ChildRun r = w_->Zorc(args, out, limit_, inFile);
    const std::string text = ReadFile(out);
    Sample s = measured(r, "zorc " + what, text);
    // 8: ended with warnings, such as objects sent again uncompressed; failures are counted below.
    if (!s.ok && r.exitCode == 8) {
      s.ok = true;
      s.why.clear();
    }
    lastOut_ = text;
    if (!s.ok) s.why += "\n" + Problems(text);
    if (s.ok && Statistic(text, "Total number of objects failed:") > 0) {
      s.ok = false;
      s.why = "zorc " + what + " failed objects: " + Tail(text, 24);
    }
    return s;
  }

  Sample zorc(const Row& row, const Tree& tree) {
    Server server;
    const std::string srvDir = w_->Fresh("srv");
    Sample s;
    std::string options = row.options;
    for (size_t at; (at = options.find("@TREE@")) != std::string::npos;) options.replace(at, 6, tree.path);
    // A new server knows no chunk: the client's deduplication cache starts empty with it, as
    // the baselines start with a new repository (a cache of an earlier run's server, which
    // has the same name, would name chunks this one never kept).
    options += "   DEDUPCACHEPATH " + srvDir + "/client-cache\n";
    std::string serverExtra;
    if (row.path != Row::direct) {
      // Both loop rows run the agent; only the LAN-free one's class sends data to it.
      std::mt19937 rng(std::random_device{}());
      const int agentPort = 20000 + static_cast<int>(rng() % 12768);
      serverExtra = std::string("class STANDARD 1") + (row.path == Row::loopLanFree ? " lanfree=backup" : "") +
                    "\nagent STA1 port=" + std::to_string(agentPort) + "\nverb_log " + srvDir + "/verbs\n";
      if (row.path == Row::loopLanFree)
        options += "   ENABLELANFREE YES\n   LANFREECOMMMETHOD TCPIP\n   LANFREETCPSERVERADDRESS 127.0.0.1\n"
                   "   LANFREETCPPORT " + std::to_string(agentPort) + "\n";
    }
    // A restore is offered further data paths, as a storage server does: a share of the
    // stream for each session the client may add up to the sessions a node may use.
    if (row.kind == Row::restore && row.set == Row::noSet) serverExtra += kServerRestorePaths;
    size_t restoreFrom = std::string::npos;  // where the timed restore's log starts
    const std::string commands = w_->root() + "/zorc.commands";
    const std::string admin = row.set != Row::noSet ? NewPassword() : "";
    if (!server.Start(srvDir + "/s", w_->password(), serverExtra, admin) || !w_->Options(server.port(), options)) {
      s.why = "the stand-in server did not start: " + Tail(server.log());
    } else if (row.set != Row::noSet) {
      s = backupSetRestore(row, tree, srvDir + "/s/data/volumes", admin);
    } else if (row.kind == Row::backup && row.path != Row::direct) {
      if (!WritePrivate(commands, "incremental " + tree.path + "/ -subdir=yes\nquit\n")) {
        s.why = "the loop's commands could not be written";
      } else {
        s = zorcCommand({}, "INCREMENTAL in the command loop", commands);
        const long long backed = Statistic(lastOut_, "Total number of objects backed up:");
        if (s.ok && backed != static_cast<long long>(tree.Entries() + tree.Parents())) {
          s.ok = false;
          s.why = "zorc INCREMENTAL backed up " + std::to_string(backed) + " objects, not the tree's " +
                  std::to_string(tree.Entries() + tree.Parents());
        }
        // The LAN-free row's data has to have gone to the agent (the server's verb log says
        // who took each verb).
        const std::string verbs = ReadFile(srvDir + "/verbs");
        if (s.ok && row.path == Row::loopLanFree && verbs.find(" STA1 in 0x7 ") == std::string::npos &&
            verbs.find(" STA1 in 0x100 ") == std::string::npos) {
          s.ok = false;
          s.why = "zorc INCREMENTAL moved no data LAN-free: " + Tail(lastOut_, 24) + Tail(server.log());
        }
      }
    } else if (row.kind == Row::backup) {
      s = zorcCommand({"incremental", tree.path + "/", "-subdir=yes"}, "INCREMENTAL");
      const long long backed = Statistic(lastOut_, "Total number of objects backed up:");
      if (s.ok && backed != static_cast<long long>(tree.Entries() + tree.Parents())) {
        s.ok = false;
        s.why = "zorc INCREMENTAL backed up " + std::to_string(backed) + " objects, not the tree's " +
                std::to_string(tree.Entries() + tree.Parents());
      }
      const long long encrypted = Statistic(lastOut_, "Total number of objects encrypted:");
      if (s.ok && row.encrypted && encrypted != static_cast<long long>(tree.stats.files)) {
        s.ok = false;
        s.why = "zorc INCREMENTAL encrypted " + std::to_string(encrypted) + " of the tree's " +
                std::to_string(tree.stats.files) + " files";
      }
    } else {
      s = zorcCommand({"incremental", tree.path + "/", "-subdir=yes"}, "INCREMENTAL before the restore");
      const std::string dest = w_->Fresh("zorc-restore");
      restoreFrom = server.log().size();
      if (s.ok) {
        s = zorcCommand({"restore", tree.path + "/*", dest + "/", "-subdir=yes"}, "RESTORE");
        compared(&s, tree.path, dest + "/" + tree.path.substr(tree.path.rfind('/') + 1));
      }
      w_->Drop(dest);
    }
    server.Stop();
    const std::string log = server.log();
    s.sessions = restoreFrom != std::string::npos ? RestoreSessions(log, restoreFrom) : SessionPeak(log);
    s.hasServer = true;
    s.serverPeakRssKiB = server.peakRssKiB();
    s.serverCpuSeconds = server.cpuSeconds();
    s.switches += server.voluntarySwitches();
    s.bytesMoved = tree.stats.bytes;
    s.bytesWritten = FolderBytes(srvDir + "/s/data");
    w_->Drop(srvDir);
    return s;
  }

  // The stream bytes of one volume of the tree's backup set: 256 MiB for the full tree,
  // a quarter of a small one, so that a set always spans several volumes.
  static uint64_t volumeBytes(const Tree& tree) {
    return std::max<uint64_t>(64u << 10, std::min<uint64_t>(256u << 20, tree.stats.bytes / 4));
  }

  // INCREMENTAL, the server's GENERATE BACKUPSET of the tree's file system into file
  // volumes, then the timed RESTORE BACKUPSET of everything into an empty folder (the
  // later volumes named at the prompts), compared with the tree.
  Sample backupSetRestore(const Row& row, const Tree& tree, const std::string& volumes, const std::string& admin) {
    Sample s = zorcCommand({"incremental", tree.path + "/", "-subdir=yes"}, "INCREMENTAL before the set");
    if (!s.ok) return s;
    const std::string mount = testMountOf(tree.path);
#ifdef ZORADMC_BIN
    const std::string out = w_->root() + "/zoradmc.out";
    const benchtree::ChildRun g =
        Exec({w_->install() + "/zoradmc", "-id=ADM1", "-password=" + admin, "generate", "backupset", "BENCH", "BSET",
              mount, "DEVCLASS=FILE", "VOLPREFIX=P", "VOLSIZE=" + std::to_string(volumeBytes(tree))},
             w_->ZorcEnvironment(), w_->install(), out, limit_);
    s = measured(g, "zoradmc GENERATE BACKUPSET", ReadFile(out));
    if (!s.ok) return s;
#else
    (void)admin;
    s.ok = false;
    s.why = "the backup-set rows need ZORADMC_BIN";
    return s;
#endif
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(volumes, ec))
      if (e.path().filename().string().rfind("P.", 0) == 0 && e.path().extension() != ".manifest")
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    if (names.size() < 2 || names[0] != volumes + "/P.001") {
      s.ok = false;
      s.why = "GENERATE BACKUPSET made " + std::to_string(names.size()) + " volumes, not several from P.001";
      return s;
    }
    std::string later;
    for (size_t i = 1; i < names.size(); ++i) later += names[i] + "\n";
    const std::string answers = w_->root() + "/volumes.in", dest = w_->Fresh("bset-restore");
    if (!WritePrivate(answers, later) || dest.empty()) {
      s.ok = false;
      s.why = "the volume answers or the restore folder could not be made";
      return s;
    }
    if (row.set == Row::setFile)
      s = zorcCommand({"restore", "backupset", names[0], "*", dest + "/", "-location=file"},
                      "RESTORE BACKUPSET -location=file", answers);
    else
      s = zorcCommand({"restore", "backupset", "BSET", "*", dest + "/", "-location=server"},
                      "RESTORE BACKUPSET -location=server");
    compared(&s, tree.path, dest + (mount == "/" ? tree.path : tree.path.substr(mount.size())));
    w_->Drop(dest);
    return s;
  }

  Sample restic(const Row& row, const Tree& tree) {
    const std::string repo = w_->Fresh("restic") + "/repo", out = w_->root() + "/restic.out";
    const std::string bin = Which("restic");
    Sample s = measured(Exec({bin, "-r", repo, "init"}, w_->ResticEnvironment(), w_->root(), out, limit_),
                        "restic init", ReadFile(out));
    if (s.ok)
      s = measured(Exec({bin, "-r", repo, "backup", tree.path}, w_->ResticEnvironment(), w_->root(), out, limit_),
                   "restic backup", ReadFile(out));
    if (s.ok && row.kind == Row::restore) {
      const std::string dest = w_->Fresh("restic-restore");
      s = measured(Exec({bin, "-r", repo, "restore", "latest", "--target", dest}, w_->ResticEnvironment(), w_->root(),
                        out, limit_),
                   "restic restore", ReadFile(out));
      compared(&s, tree.path, dest + tree.path);
      w_->Drop(dest);
    }
    s.bytesWritten = FolderBytes(repo);
    w_->Drop(repo.substr(0, repo.rfind('/')));
    return s;
  }

  Sample borg(const Row& row, const Tree& tree) {
    const std::string repo = w_->Fresh("borg") + "/repo", out = w_->root() + "/borg.out";
    const std::string bin = Which("borg");
    Sample s = measured(Exec({bin, "init", "-e", "repokey", repo}, w_->BorgEnvironment(), w_->root(), out, limit_),
                        "borg init", ReadFile(out));
    if (s.ok)
      s = measured(Exec({bin, "create", repo + "::one", tree.path}, w_->BorgEnvironment(), w_->root(), out, limit_),
                   "borg create", ReadFile(out));
    if (s.ok && row.kind == Row::restore) {
      const std::string dest = w_->Fresh("borg-restore");
      s = measured(Exec({bin, "extract", repo + "::one"}, w_->BorgEnvironment(), dest, out, limit_), "borg extract",
                   ReadFile(out));
      compared(&s, tree.path, dest + tree.path);
      w_->Drop(dest);
    }
    s.bytesWritten = FolderBytes(repo);
    w_->Drop(repo.substr(0, repo.rfind('/')));
    return s;
  }

  Work* w_;
  double limit_;
  std::string lastOut_;
};

// ---- The console output of a long backup.

// The bytes a backup of the tree inspects: every entry's size (folders too), with the
// root and its parent folders but "/". Folders above the work folder are shared with
// whatever else runs (a test run creates and removes entries in /tmp), so their sizes
// can change while a backup runs: a check takes this before and after the backup.
inline uint64_t InspectedBytes(const Tree& tree) {
  namespace fs = std::filesystem;
  uint64_t n = 0;
  struct stat st {};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(tree.path))
    if (lstat(e.path().c_str(), &st) == 0) n += static_cast<uint64_t>(st.st_size);
  // The parent folders the backup sends: those below the file system's mount point.
  const std::string mount = testMountOf(tree.path);
  for (std::string p = tree.path; p.size() > 1 && p != mount; p = p.substr(0, p.rfind('/')))
    if (lstat(p.c_str(), &st) == 0) n += static_cast<uint64_t>(st.st_size);
  return n;
}

// The inspected bytes a backup may rightly report: between the smallest and the largest
// of InspectedBytes taken before and after it.
struct ByteSpan {
  uint64_t low = 0, high = 0;
};

// A byte statistic ("7.05 MB") in bytes, with the size of its last digit; false when the
// output has none.
inline bool ByteStatistic(const std::string& out, const std::string& label, double* bytes, double* step) {
  const size_t at = out.find(label);
  if (at == std::string::npos) return false;
  std::string num;
  size_t i = at + label.size();
  while (i < out.size() && out[i] == ' ') ++i;
  while (i < out.size() && (isdigit(static_cast<unsigned char>(out[i])) || out[i] == ',' || out[i] == '.'))
    if (out[i++] != ',') num += out[i - 1];
  while (i < out.size() && out[i] == ' ') ++i;
  const std::string unit = out.substr(i, 2);
  const double scale = unit == "KB" ? 1024.0 : unit == "MB" ? 1048576.0 : unit == "GB" ? 1073741824.0 : 1.0;
  if (num.empty()) return false;
  *bytes = std::atof(num.c_str()) * scale;
  *step = num.find('.') == std::string::npos ? 1 : scale / 100;
  return true;
}

// Every message 1898 of an output, in order, by its number text.
inline std::vector<std::string> ProgressCounts(const std::string& out) {
  const std::string text = testcat::Msg(1898, "@");
  const size_t mark = text.find('@');
  const std::string head = text.substr(0, mark), tail = text.substr(mark + 1, text.find('\n') - mark - 1);
  std::vector<std::string> v;
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    const size_t end = out.find(tail, at + head.size());
    v.push_back(end == std::string::npos ? "?" : out.substr(at + head.size(), end - at - head.size()));
  }
  return v;
}

// n with digit grouping: 1,500.
inline std::string Grouped(size_t n) {
  std::string d = std::to_string(n), g;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i && (d.size() - i) % 3 == 0) g += ',';
    g += d[i];
  }
  return g;
}

// What is wrong with the console output of a first backup of the tree ("" when nothing):
// one per-object line per file, message 1898 at rising steps of 500 up to the last,
// final statistics that count the tree, no failures; on a terminal a spinner only after
// 3 seconds without a message, in a file no 0x08 or 0x0d at all.
inline std::string ProgressProblems(const std::string& out, const Tree& tree, bool terminal, double seconds,
                                    ByteSpan inspected) {
  std::string why;
  const size_t objects = tree.Entries() + tree.Parents();
  // An update that finds several steps passed shows the last of them only: the counts are
  // steps of 500, rising, each at most once, the last the tree's last step.
  std::vector<std::string> steps;
  for (size_t n = 500; n <= objects; n += 500) steps.push_back(Grouped(n));
  const std::vector<std::string> got = ProgressCounts(out);
  size_t next = 0;
  bool rising = true;
  for (const std::string& g : got) {
    while (next < steps.size() && steps[next] != g) ++next;
    if (next == steps.size()) rising = false;
    else ++next;
  }
  if (!rising || (got.empty() ? !steps.empty() : steps.empty() || got.back() != steps.back())) {
    why += "message 1898 came with";
    for (const std::string& g : got) why += " " + g;
    why += " instead of rising steps of 500 up to " + (steps.empty() ? std::string("none") : steps.back()) + "\n";
  }
  size_t lines = 0;
  for (size_t at = out.find("Normal File-->"); at != std::string::npos; at = out.find("Normal File-->", at + 1)) ++lines;
  if (lines != tree.stats.files)
    why += std::to_string(lines) + " per-object file lines for " + std::to_string(tree.stats.files) + " files\n";
  for (const char* label : {"Total number of objects inspected:", "Total number of objects backed up:"})
    if (Statistic(out, label) != static_cast<long long>(objects))
      why += std::string(label) + " " + std::to_string(Statistic(out, label)) + ", not " + std::to_string(objects) + "\n";
  if (Statistic(out, "Total number of objects failed:") != 0) why += "objects failed\n";
  double bytes = 0, step = 0;
  const double low = static_cast<double>(inspected.low), high = static_cast<double>(inspected.high);
  if (!ByteStatistic(out, "Total number of bytes inspected:", &bytes, &step) || bytes > high + 1 || bytes + step < low)
    why += "Total number of bytes inspected: " + std::to_string(static_cast<uint64_t>(bytes)) + ", not " +
           std::to_string(inspected.low) +
           (inspected.high != inspected.low ? " to " + std::to_string(inspected.high) : std::string()) + "\n";
  if (!terminal && (out.find('\b') != std::string::npos || out.find('\r') != std::string::npos))
    why += "spinner bytes in redirected output\n";
  if (terminal && seconds < 3 && out.find('\b') != std::string::npos)
    why += "a spinner within 3 seconds of the start\n";
  return why;
}

// zorc's first INCREMENTAL of the tree to a new stand-in, its output on a pseudo-terminal
// (terminal) or in a file; "" when its output is as it should be, else what is wrong.
// inspected, when given, gets the span of inspected bytes the output was checked against.
inline std::string CheckLongBackup(Work* w, const Tree& tree, bool terminal, std::string* output = nullptr,
                                   ByteSpan* inspected = nullptr) {
  static const bool catalogue = (initNls(), true);
  (void)catalogue;
  Server server;
  const std::string srvDir = w->Fresh("srv");
  if (!server.Start(srvDir + "/s", w->password()) || !w->Options(server.port(), ""))
    return "the stand-in server did not start: " + Tail(server.log());
  const std::vector<std::string> args = {"incremental", tree.path + "/", "-subdir=yes"};
  std::string out, why;
  const uint64_t before = InspectedBytes(tree);
  const auto t0 = std::chrono::steady_clock::now();
  if (terminal) {
    std::vector<std::string> argv = {w->install() + "/zorc"}, env = w->ZorcEnvironment();
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("TERM=xterm");
    const std::string inst = w->install();
    PtyRun t = converse(
        [&] {
          std::vector<char*> a, e;
          for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
          a.push_back(nullptr);
          for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
          e.push_back(nullptr);
          if (chdir(inst.c_str()) == 0) execve(a[0], a.data(), e.data());
          _exit(127);
        },
        {{"Elapsed processing time", false, ""}});
    out = t.output;
    if (t.stalled || !WIFEXITED(t.status) || WEXITSTATUS(t.status) != 0)
      why = "zorc on the terminal did not end cleanly (status " + std::to_string(t.status) + ")\n";
  } else {
    const std::string file = w->root() + "/long.out";
    const benchtree::ChildRun r = w->Zorc(args, file, 1800);
    out = ReadFile(file);
    if (r.exitCode != 0) why = "zorc ended with " + std::to_string(r.exitCode) + "\n";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  server.Stop();
  w->Drop(srvDir);
  const uint64_t after = InspectedBytes(tree);
  const ByteSpan span{std::min(before, after), std::max(before, after)};
  if (output) *output = out;
  if (inspected) *inspected = span;
  return why + ProgressProblems(out, tree, terminal, seconds, span);
}

}  // namespace backuprun
