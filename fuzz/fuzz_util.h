// Helpers the fuzz entry points share: a private temporary folder for the life of the
// process, writing inputs to files in it, and splitting an input into parts.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zorfuzz {

// A folder "TMPDIR/zor_fuzz_NAME.XXXXXX" made on the first call and removed with its
// contents at exit.  Aborts when it cannot be made.
inline const std::string& TempDir(const char* name) {
  static std::string dir;
  if (dir.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/zor_fuzz_" + name + ".XXXXXX";
    if (!mkdtemp(t.data())) abort();
    dir = t;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

// Replaces path with exactly n bytes (mode 0600); false on a write failure.
inline bool WriteFile(const std::string& path, const void* p, size_t n) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const char* c = static_cast<const char*>(p);
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, c + done, n - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
  return done == n;
}

// Removes everything inside dir.
inline void EmptyDir(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
}

// The parts of data between the separator bytes, at most max of them (the last part
// takes the rest).
inline std::vector<std::string> Split(const uint8_t* data, size_t size, char sep, size_t max) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<char>(data[i]) == sep && parts.size() < max) parts.emplace_back();
    else parts.back() += static_cast<char>(data[i]);
  }
  return parts;
}

inline std::string ReadFile(const std::string& path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  char buf[65536];
  ssize_t r;
  while ((r = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(r));
  close(fd);
  return s;
}

}  // namespace zorfuzz
