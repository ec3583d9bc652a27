// Reclaiming content-file space that no stored version, chunk or open stream uses.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
  {
    std::lock_guard<std::mutex> g(mu_);
    run = --readers_ == 0 && pending_;
  }
  if (run) Reclaim(&ctx->store);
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

int ServerCtx::ExpireInventory() {
  int rc = store.Expire();
  guard.Reclaim(&store);
  return rc;
}

}  // namespace sv
