// Reclaiming content-file space that no stored version, chunk or open stream uses: the
// ranges each commit freed, and a pass over the whole inventory at start-up.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "peers/server/svserver.h"

namespace sv {

void ContentGuard::Pin(const std::string& file, uint64_t start) {
  std::lock_guard<std::mutex> g(mu_);
  pins_[file] = start;
}

void ContentGuard::Unpin(const std::string& file) {
  std::lock_guard<std::mutex> g(mu_);
  pins_.erase(file);
}

void ContentGuard::BeginRead() {
  std::lock_guard<std::mutex> g(mu_);
  readers_++;
}

void ContentGuard::EndRead(ServerCtx* ctx) {
  bool run = false;
  std::vector<ContentRange> freed;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (--readers_ == 0) {
      run = pending_;
      freed.swap(deferred_);
    }
  }
  // A stream that starts now cannot reach these ranges: the commits that freed them were
  // durable before they were handed over.
  Punch(ctx->store.Dir(), std::move(freed));
  if (run) Reclaim(&ctx->store);
}

void ContentGuard::Free(Store* store, std::vector<ContentRange> ranges) {
  if (ranges.empty()) return;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (readers_ > 0) {
      deferred_.insert(deferred_.end(), std::make_move_iterator(ranges.begin()), std::make_move_iterator(ranges.end()));
      return;
    }
  }
  Punch(store->Dir(), std::move(ranges));
}

uint64_t ContentGuard::Punch(const std::string& dir, std::vector<ContentRange> ranges) {
  if (ranges.empty()) return 0;
  std::sort(ranges.begin(), ranges.end(),
            [](const ContentRange& a, const ContentRange& b) { return a.file != b.file ? a.file < b.file : a.off < b.off; });
  // The pins only as they are now: a tail moves on, never back over committed content.
  std::map<std::string, uint64_t> pins;
  {
    std::lock_guard<std::mutex> g(mu_);
    pins = pins_;
  }
  uint64_t punched = 0;
  for (size_t i = 0; i < ranges.size();) {
    const std::string& name = ranges[i].file;
    size_t j = i;
    while (j < ranges.size() && ranges[j].file == name) j++;
    int fd = ValidContentName(name) ? open((dir + "/content/" + name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      uint64_t limit = static_cast<uint64_t>(st.st_size);
      auto pin = pins.find(name);
      if (pin != pins.end()) limit = std::min(limit, pin->second);
      for (size_t k = i; k < j; k++) {
        const uint64_t from = ranges[k].off, to = std::min(ranges[k].end, limit);
        if (from < to && fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                                   static_cast<off_t>(to - from)) == 0)
          punched += to - from;
      }
    }
    if (fd >= 0) close(fd);
    i = j;
  }
  return punched;
}

uint64_t ContentGuard::Reclaim(Store* store) {
  // The lock is held for the whole pass: a session moves its pin only after its commit, and
  // a restore stream starts reading only after the pass.
  std::lock_guard<std::mutex> g(mu_);
  if (readers_ > 0) {
    pending_ = true;
    return 0;
  }
  pending_ = false;
  const std::string dir = store->Dir() + "/content";
  auto used = store->UsedRanges();
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  uint64_t punched = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!ValidContentName(name)) continue;
    int fd = open((dir + "/" + name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      continue;
    }
    uint64_t limit = static_cast<uint64_t>(st.st_size);
    auto pin = pins_.find(name);
    if (pin != pins_.end()) limit = std::min(limit, pin->second);
    auto punch = [&](uint64_t from, uint64_t to) {
      if (to > limit) to = limit;
      if (from >= to) return;
      if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(to - from)) == 0)
        punched += to - from;
    };
    uint64_t cursor = 0;
    auto u = used.find(name);
    if (u != used.end()) {
      for (const auto& [a, b] : u->second) {
        if (a > cursor) punch(cursor, a);
        cursor = std::max(cursor, b);
      }
    }
    punch(cursor, limit);
    close(fd);
  }
  closedir(d);
  return punched;
}

int ServerCtx::Commit(const std::string& node, const std::vector<Op>& ops, CommitResult* out) {
  CommitResult local;
  if (!out) out = &local;
  int rc = store.Commit(node, ops, out);
  if (rc == 0) guard.Free(&store, std::move(out->freed));
  return rc;
}

int ServerCtx::ExpireInventory() {
  std::vector<ContentRange> freed;
  int rc = store.Expire(&freed);
  guard.Free(&store, std::move(freed));
  return rc;
}

}  // namespace sv
