// Digest checks of received chunk bytes on a thread of their own: the session hands over
// each chunk once its bytes are in the content file and reads on; the verdicts are
// collected before the transaction commits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sv {

class ChunkChecker {
 public:
  // One chunk's check: its bytes in the content file `path`, the digest it was announced
  // with, and what the session wants back when it does not match.
  struct Job {
    std::string path;
    uint64_t off = 0, len = 0;
    std::vector<unsigned char> sha;
    size_t elem = 0;          // the chunk's element in its insert
    bool failedBefore = false;  // the transaction had failed already when the chunk ended
  };

  ChunkChecker() = default;
  ~ChunkChecker();
  ChunkChecker(const ChunkChecker&) = delete;
  ChunkChecker& operator=(const ChunkChecker&) = delete;

  // Queues a check (the thread starts with the first).
  void Check(Job job);
  // Waits for every queued check; the chunks that did not hash to their digest (or could
  // not be read), in the order they were queued.
  std::vector<Job> Wait();
  // Drops the queued checks and waits for the one under way: before the content file is
  // rewound.
  void Cancel();

 private:
  void Run();
  bool Matches(const Job& j);

  std::mutex mu_;
  std::condition_variable work_, idle_;
  std::deque<Job> queue_;
  std::vector<Job> bad_;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
  // Used by the thread only: the open content file.
  int fd_ = -1;
  std::string open_;
  std::vector<unsigned char> buf_;
};

}  // namespace sv
