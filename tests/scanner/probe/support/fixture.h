// Test fixtures of the probe: a private temporary folder, fixture machines (the sysfs
// and /proc files the stand-ins read), capturing standard output, and running the
// whole probe on a fixture machine in a child process.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scanner/scanner_testutil.h"

namespace probetest {

// A folder "TMPDIR/NAME-XXXXXX", removed with its contents at the end.
class TempDir : public scannertest::TempDir {
 public:
  explicit TempDir(const char* name = "probe") : scannertest::TempDir(name) {}
};

inline void writeFile(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// s without white space at either end.
inline std::string trimmed(std::string s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}

// One logical processor of a fixture machine.
struct FixtureCpu {
  int id;
  int online = 1;    // 1, 0, or -1 for no "online" file (as cpu0 often has)
  int package = -1;  // -1: no topology files
  int core = -1;
  std::string vendor = "GenuineIntel";
  std::string model = "Fixture CPU";
  double mhz = 2000.0;
};

// Writes the machine's /sys/devices/system/cpu and /proc/cpuinfo below root.  Offline
// processors are left out of /proc/cpuinfo, as Linux does.
inline void writeMachine(const std::string& root, const std::vector<FixtureCpu>& cpus) {
  std::string cpuinfo;
  for (const FixtureCpu& c : cpus) {
    std::string dir = root + "/sys/devices/system/cpu/cpu" + std::to_string(c.id);
    std::filesystem::create_directories(dir);
    if (c.online >= 0) writeFile(dir + "/online", std::to_string(c.online) + "\n");
    if (c.package >= 0) writeFile(dir + "/topology/physical_package_id", std::to_string(c.package) + "\n");
    if (c.core >= 0) writeFile(dir + "/topology/core_id", std::to_string(c.core) + "\n");
    if (c.online == 0) continue;
    char mhz[32];
    snprintf(mhz, sizeof mhz, "%.3f", c.mhz);
    cpuinfo += "processor\t: " + std::to_string(c.id) + "\nvendor_id\t: " + c.vendor + "\nmodel name\t: " + c.model +
               "\ncpu MHz\t\t: " + mhz + "\nflags\t\t: fpu\n\n";
  }
  writeFile(root + "/proc/cpuinfo", cpuinfo);
}

// Runs body with standard output going to a file; what it wrote.
inline std::string captureStdout(const std::function<void()>& body) {
  fflush(stdout);
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/probe-stdout-XXXXXX";
  int fd = mkstemp(templ.data());
  if (fd < 0) return "";
  int saved = dup(1);
  dup2(fd, 1);
  body();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  lseek(fd, 0, SEEK_SET);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  unlink(templ.c_str());
  return out;
}

// Exit status and the two output streams of a child that ran body.
struct ChildResult {
  int status = -1;  // exit code, or -1 when it did not exit normally
  std::string out, err;
};

// Runs body in a child with its standard output and error in files of dir; the child
// ends with body's result.
inline ChildResult runInChild(const std::string& dir, const std::function<int()>& body) {
  std::string outPath = dir + "/child.out", errPath = dir + "/child.err";
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    close(o);
    close(e);
    int rc = body();
    fflush(stdout);
    fflush(stderr);
    _exit(rc);
  }
  ChildResult r;
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

}  // namespace probetest
