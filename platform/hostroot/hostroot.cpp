// Where the stand-ins read the host's system files: the real root or a test's.
#include "platform/hostroot/hostroot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace hostroot {

namespace {
std::string& prefix() {
  static std::string p;
  return p;
}
}  // namespace

void setRoot(const char* p) {
  // Trailing slashes go because host paths bring their own: "/tmp/m1//" becomes "/tmp/m1", and "/"
  // becomes "", the real root.
  prefix() = p ? p : "";
  while (!prefix().empty() && prefix().back() == '/') prefix().pop_back();
}

const std::string& root() { return prefix(); }

// Plain joining, so abs has to start with '/'.
std::string path(const std::string& abs) { return prefix() + abs; }

bool readFile(const std::string& abs, std::string& out, size_t max) {
  out.clear();
  // O_NONBLOCK keeps the open from hanging on a FIFO or a device that waits for its other end.
  int fd = open(path(abs).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char buf[4096];
  bool ok = true;
  while (out.size() < max) {
    // Never asks for more than is left: a max of 5000 reads at most 4096 bytes and then the rest.
    size_t want = max - out.size() < sizeof buf ? max - out.size() : sizeof buf;
    ssize_t n = read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Bytes read before the error stay in out, so callers must go by the result.
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

bool readInt(const std::string& abs, long& value) {
  std::string text;
  if (!readFile(abs, text, 64)) return false;
  const char* s = text.c_str();
  char* end = nullptr;
  errno = 0;
  long v = strtol(s, &end, 10);
  // Catches text without digits and numbers out of range for long. value is written only on
  // success, so "0-3" leaves the caller's default in place.
  if (end == s || errno != 0) return false;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  if (*end != '\0') return false;
  value = v;
  return true;
}

std::vector<int> cpuIds() {
  std::vector<int> ids;
  DIR* d = opendir(path("/sys/devices/system/cpu").c_str());
  if (!d) return ids;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    // Skips neighbours such as cpufreq; the tests stop at the first mismatch, so a short name is
    // not read past its end.
    if (n[0] != 'c' || n[1] != 'p' || n[2] != 'u' || n[3] < '0' || n[3] > '9') continue;
    long v = 0;
    const char* p = n + 3;
    while (*p >= '0' && *p <= '9' && v < 1000000) v = v * 10 + (*p++ - '0');
    // Refuses "cpu1x", and the limit keeps the number within int.
    if (*p != '\0' || v >= 1000000) continue;
    ids.push_back(static_cast<int>(v));
  }
  closedir(d);
  std::sort(ids.begin(), ids.end());
  // "cpu1" and "cpu01" would both give 1.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

int cpuOnline(int n) {
  if (n < 0) return -1;
  std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(n);
  struct stat st;
  if (stat(path(dir).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  long v = 1;
  if (!readInt(dir + "/online", v)) return 1;
  return v == 0 ? 0 : 1;
}

std::vector<std::string> folder(const std::string& abs) {
  std::vector<std::string> out;
  DIR* dir = opendir(path(abs).c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  closedir(dir);
  // readdir promises no order; dkio numbers its non-SCSI disks in this one.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    // "a\n\nb" gives "a", "" and "b"; a final line end adds no empty line.
    size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

}  // namespace hostroot
