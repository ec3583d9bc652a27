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
#include <thread>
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

// A pipe whose write end a thread of its own fills with n bytes and then closes; read()
// is the other end.  The destructor closes it and waits for the thread.  SIGPIPE must be
// ignored when the reader may stop early.
class FeedPipe {
 public:
  FeedPipe(const uint8_t* p, size_t n) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) abort();
    rd_ = fds[0];
    const int wr = fds[1];
    writer_ = std::thread([p, n, wr] {
      size_t done = 0;
      while (done < n) {
        ssize_t w = write(wr, p + done, n - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      close(wr);
    });
  }
  ~FeedPipe() {
    closeRead();
    writer_.join();
  }
  FeedPipe(const FeedPipe&) = delete;
  FeedPipe& operator=(const FeedPipe&) = delete;
  int read() const { return rd_; }
  void closeRead() {
    if (rd_ >= 0) close(rd_);
    rd_ = -1;
  }

 private:
  int rd_ = -1;
  std::thread writer_;
};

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
