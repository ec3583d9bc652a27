// Copies of the node images of an open database file, kept so an evicted node is not read again.
#include "common/db/nodeimg.h"

#include <cstring>
#include <new>

bool nodeImageCache::get(int64_t offset, void* out, size_t n) {
  auto it = map_.find(offset);
  if (it == map_.end() || it->second.data.size() != n) return false;
  std::memcpy(out, it->second.data.data(), n);
  lru_.splice(lru_.begin(), lru_, it->second.use);
  return true;
}

void nodeImageCache::put(int64_t offset, const void* bytes, size_t n) {
  if (n == 0 || n > max_ || offset < 0) return;
  drop(offset, n);
  const auto* b = static_cast<const unsigned char*>(bytes);
  bool listed = false, ordered = false;
  try {
    lru_.push_front(offset);
    listed = true;
    order_.emplace(offset, n);
    ordered = true;
    map_.emplace(offset, Copy{std::vector<unsigned char>(b, b + n), lru_.begin()});
  } catch (const std::bad_alloc&) {
    if (ordered) order_.erase(offset);
    if (listed) lru_.pop_front();
    return;  // nothing kept: the file is read the next time
  }
  bytes_ += n;
  if (n > longest_) longest_ = n;
  while (bytes_ > max_) erase(map_.find(lru_.back()));
}

void nodeImageCache::wrote(int64_t offset, const void* bytes, size_t n) {
  auto it = map_.find(offset);
  if (it != map_.end() && it->second.data.size() == n) {
    std::memcpy(it->second.data.data(), bytes, n);
    // No other copy can overlap the range: drop() ran over it when this one was put.
    return;
  }
  drop(offset, n);
}

void nodeImageCache::drop(int64_t offset, size_t n) {
  if (map_.empty() || n == 0) return;
  const int64_t end = offset + static_cast<int64_t>(n);
  // Copies starting before offset reach at most longest_ bytes further.
  const int64_t from = offset - static_cast<int64_t>(longest_);
  for (auto it = order_.lower_bound(from); it != order_.end() && it->first < end;) {
    const int64_t copyStart = it->first;
    const int64_t copyEnd = copyStart + static_cast<int64_t>(it->second);
    ++it;
    if (copyEnd > offset) erase(map_.find(copyStart));
  }
}

void nodeImageCache::clear() {
  map_.clear();
  order_.clear();
  lru_.clear();
  bytes_ = 0;
  longest_ = 0;
}

void nodeImageCache::erase(std::unordered_map<int64_t, Copy>::iterator it) {
  bytes_ -= it->second.data.size();
  lru_.erase(it->second.use);
  order_.erase(it->first);
  map_.erase(it);
}
