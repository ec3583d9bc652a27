// Trees of files made from a fixed seed, for the benchmarks of backups and restores (and
// the tests, which make them in tiny sizes), and a child-process runner that reports the
// child's wall time and peak resident memory.
//
// The mixed tree: mostly files of 100 B to 16 KiB, some of 64 KiB to 4 MiB, a few of
// 16 to 64 MiB, until the total is reached; every other file random bytes, the others
// text; directories of up to 64 entries, three levels deep.  The many-files tree: files
// of 200 to 8,000 random bytes in two directory levels.  The same seed makes the same
// names, sizes and bytes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace benchtree {

struct TreeStats {
  size_t files = 0;
  size_t dirs = 0;
  uint64_t bytes = 0;
  bool ok = true;  // every folder and file was written
};

// Size classes of the mixed tree: per mille of the files and their size range.
struct SizeClass {
  unsigned perMille;
  uint64_t minBytes, maxBytes;
};
constexpr SizeClass kMixedClasses[] = {
    {985, 100, 16u << 10},
    {14, 64u << 10, 4u << 20},
    {1, 16u << 20, 64u << 20},
};

namespace detail {

inline bool writeFile(const std::string& path, std::mt19937_64& rng, uint64_t size, bool text) {
  static const char* const words[] = {"backup ", "archive ", "file ", "space ", "node ", "server\n", "version ",
                                      "policy ", "class ", "restore ", "the ", "object "};
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<unsigned char> buf(1u << 16);
  bool ok = true;
  for (uint64_t done = 0; ok && done < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - done));
    if (text) {
      size_t i = 0;
      while (i < n) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        while (*w && i < n) buf[i++] = static_cast<unsigned char>(*w++);
      }
    } else {
      for (size_t i = 0; i < n; i += 8) {
        const uint64_t r = rng();
        for (size_t k = 0; k < 8 && i + k < n; ++k) buf[i + k] = static_cast<unsigned char>(r >> (8 * k));
      }
    }
    ok = fwrite(buf.data(), 1, n, f) == n;
    done += n;
  }
  return fclose(f) == 0 && ok;
}

inline bool makeDir(const std::string& d) {
  struct stat st{};
  return mkdir(d.c_str(), 0755) == 0 || (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

}  // namespace detail

// A mixed tree of totalBytes under root (made when missing); the last file is cut
// short at the total.
inline TreeStats MakeMixedTree(const std::string& root, uint64_t totalBytes, unsigned seed = 1) {
  TreeStats s;
  std::mt19937_64 rng(seed);
  s.ok = detail::makeDir(root);
  size_t fileNo = 0;
  while (s.ok && s.bytes < totalBytes) {
    const unsigned pick = static_cast<unsigned>(rng() % 1000);
    const size_t cls =
        pick < kMixedClasses[0].perMille ? 0 : pick < kMixedClasses[0].perMille + kMixedClasses[1].perMille ? 1 : 2;
    const SizeClass& c = kMixedClasses[cls];
    uint64_t size = c.minBytes + rng() % (c.maxBytes - c.minBytes + 1);
    if (size > totalBytes - s.bytes) size = totalBytes - s.bytes;
    // Three levels of directories of up to 64 entries: a/b/c/fNNNNNN.
    const size_t leaf = fileNo / 64, mid = leaf / 64, top = mid / 64;
    char rel[128];
    snprintf(rel, sizeof rel, "/t%03zu", top);
    std::string dir = root + rel;
    if (fileNo % (64 * 64 * 64) == 0) s.dirs += detail::makeDir(dir) ? 1 : (s.ok = false, 0);
    snprintf(rel, sizeof rel, "/m%03zu", mid % 64);
    dir += rel;
    if (fileNo % (64 * 64) == 0) s.dirs += detail::makeDir(dir) ? 1 : (s.ok = false, 0);
    snprintf(rel, sizeof rel, "/l%03zu", leaf % 64);
    dir += rel;
    if (fileNo % 64 == 0) s.dirs += detail::makeDir(dir) ? 1 : (s.ok = false, 0);
    snprintf(rel, sizeof rel, "/f%06zu%s", fileNo, fileNo % 2 ? ".txt" : ".bin");
    s.ok = s.ok && detail::writeFile(dir + rel, rng, size, fileNo % 2 == 1);
    s.bytes += size;
    s.files++;
    fileNo++;
  }
  return s;
}

// files files of 200 to 8,000 random bytes under root, in two levels of directories
// (dirsPerLevel each, so dirsPerLevel squared leaf folders).
inline TreeStats MakeManyFilesTree(const std::string& root, size_t files, unsigned seed = 2, size_t dirsPerLevel = 16) {
  TreeStats s;
  std::mt19937_64 rng(seed);
  s.ok = detail::makeDir(root);
  const size_t leaves = dirsPerLevel * dirsPerLevel;
  for (size_t d = 0; s.ok && d < leaves; ++d) {
    char rel[128];
    snprintf(rel, sizeof rel, "/d%02zu", d / dirsPerLevel);
    if (d % dirsPerLevel == 0) s.dirs += detail::makeDir(root + rel) ? 1 : (s.ok = false, 0);
    snprintf(rel, sizeof rel, "/d%02zu/e%02zu", d / dirsPerLevel, d % dirsPerLevel);
    s.dirs += detail::makeDir(root + rel) ? 1 : (s.ok = false, 0);
  }
  for (size_t f = 0; s.ok && f < files; ++f) {
    const size_t d = f % leaves;
    char rel[128];
    snprintf(rel, sizeof rel, "/d%02zu/e%02zu/n%06zu", d / dirsPerLevel, d % dirsPerLevel, f);
    const uint64_t size = 200 + rng() % 7801;
    s.ok = detail::writeFile(root + rel, rng, size, false);
    s.bytes += size;
    s.files++;
  }
  return s;
}

// A file of size bytes for the deduplication benchmarks: the first half random bytes,
// the second half one random block (1 MiB, or an eighth of the half when that is
// smaller) over and over.  The same seed makes the same bytes.
inline bool MakeHalfRepeatedFile(const std::string& path, uint64_t size, unsigned seed = 3) {
  std::mt19937_64 rng(seed);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint64_t half = size / 2;
  std::vector<unsigned char> buf(1u << 20);
  auto fill = [&rng](std::vector<unsigned char>& b, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
      const uint64_t w = rng();
      for (size_t k = 0; k < 8 && i + k < n; ++k) b[i + k] = static_cast<unsigned char>(w >> (8 * k));
    }
  };
  bool ok = true;
  for (uint64_t done = 0; ok && done < half;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), half - done));
    fill(buf, n);
    ok = fwrite(buf.data(), 1, n, f) == n;
    done += n;
  }
  const uint64_t rest = size - half;
  const size_t period = static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(1u << 20, rest / 8)));
  std::vector<unsigned char> block(period);
  fill(block, period);
  for (uint64_t done = 0; ok && done < rest;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(period, rest - done));
    ok = fwrite(block.data(), 1, n, f) == n;
    done += n;
  }
  return fclose(f) == 0 && ok;
}

// What one child process did.
struct ChildRun {
  int exitCode = -1;       // the child's exit status, -1 when it did not exit normally
  double seconds = 0;      // wall time from the fork to its end
  long peakRssKiB = 0;     // its peak resident memory (getrusage of the child)
  double cpuSeconds = 0;   // its user and system time, with the children it waited for
  long voluntarySwitches = 0;  // its voluntary context switches (ru_nvcsw), with those children
};

// The child RunChild waits for now (-1 when none), for a signal handler to stop it.
inline volatile pid_t gRunningChild = -1;

// Runs body in a child process (its return value is the exit code) and waits for it; a
// child still running after limitSeconds (0: no limit) is killed (exit code -2).
inline ChildRun RunChild(const std::function<int()>& body, double limitSeconds = 0) {
  ChildRun r;
  fflush(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) _exit(body());
  gRunningChild = pid;
  int status = 0;
  rusage ru{};
  bool killed = false;
  // With a limit the wait is on the child's descriptor, which turns readable when it ends,
  // so the time taken is the child's own and not rounded up to a polling period.
  const int childFd = limitSeconds > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
  for (;;) {
    const pid_t w = wait4(pid, &status, limitSeconds > 0 ? WNOHANG : 0, &ru);
    if (w == pid) break;
    if (w < 0) {
      if (childFd >= 0) close(childFd);
      gRunningChild = -1;
      return r;
    }
    const double left = limitSeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!killed && left < 0) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (childFd >= 0) {
      pollfd end{childFd, POLLIN, 0};
      poll(&end, 1, killed ? -1 : static_cast<int>(left * 1000) + 1);
    } else {
      usleep(10000);
    }
  }
  if (childFd >= 0) close(childFd);
  gRunningChild = -1;
  if (killed) {
    r.exitCode = -2;
    return r;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakRssKiB = ru.ru_maxrss;
  r.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.voluntarySwitches = ru.ru_nvcsw;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs a command line through /bin/sh in a child (the benchmarks' baselines).
inline ChildRun RunShell(const std::string& command) {
  return RunChild([&] {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
}

}  // namespace benchtree
