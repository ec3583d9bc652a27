// Digest checks of received chunk bytes on a thread of their own.
#include "peers/server/svchunkcheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "peers/server/codec/svcrypto.h"

namespace sv {

namespace {
constexpr size_t kReadPiece = 1 << 20;
}

ChunkChecker::~ChunkChecker() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stop_ = true;
    queue_.clear();
  }
  // Queued jobs are dropped, but one already being read finishes first. The join must come before
  // the close, because the worker reads through fd_.
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

void ChunkChecker::Check(Job job) {
  {
    std::lock_guard<std::mutex> g(mu_);
    queue_.push_back(std::move(job));
    // The worker starts with the first job; testing under mu_ keeps two callers from starting two.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  work_.notify_one();
}

std::vector<ChunkChecker::Job> ChunkChecker::Wait() {
  std::unique_lock<std::mutex> g(mu_);
  idle_.wait(g, [this] { return queue_.empty() && !busy_; });
  std::vector<Job> out;
  // The swap empties bad_, so each failed job is returned once. An empty result means no failures.
  out.swap(bad_);
  return out;
}

void ChunkChecker::Cancel() {
  std::unique_lock<std::mutex> g(mu_);
  queue_.clear();
  // A running job may still add itself to bad_, so clear the list only after it ends.
  idle_.wait(g, [this] { return !busy_; });
  bad_.clear();
}

void ChunkChecker::Run() {
  std::unique_lock<std::mutex> g(mu_);
  for (;;) {
    work_.wait(g, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Job j = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Reading unlocked lets Check keep queueing, while busy_ stops Wait from taking an empty queue
    // for finished work.
    g.unlock();
    const bool ok = Matches(j);
    g.lock();
    busy_ = false;
    if (!ok) bad_.push_back(std::move(j));
    if (queue_.empty()) idle_.notify_all();
  }
}

bool ChunkChecker::Matches(const Job& j) {
  // Consecutive jobs on one path share the descriptor.
  if (j.path != open_) {
    if (fd_ >= 0) close(fd_);
    fd_ = open(j.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    open_ = fd_ >= 0 ? j.path : std::string();
  }
  if (fd_ < 0) return false;
  if (buf_.empty()) buf_.resize(kReadPiece);
  Sha1 sha;
  uint64_t off = j.off, left = j.len;
  while (left) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf_.size()));
    ssize_t r = pread(fd_, buf_.data(), want, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    // Zero means the file ends before len bytes, which counts as a mismatch.
    if (r <= 0) return false;
    sha.Update(buf_.data(), static_cast<size_t>(r));
    off += static_cast<uint64_t>(r);
    left -= static_cast<uint64_t>(r);
  }
  return sha.Final() == j.sha;
}

}  // namespace sv
