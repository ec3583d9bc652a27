// Copies of the node images of one open database file as last read from it or
// written to it, so that a node the node store evicted is not read from the file
// again when it is needed soon after.  Bounded in bytes, least recently used copies
// go first.  Every write the store makes passes through wrote() (or drop() when it
// failed), so a copy never differs from the file while only this object writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

class nodeImageCache {
 public:
  static constexpr size_t kDefaultBytes = size_t(8) << 20;

  explicit nodeImageCache(size_t maxBytes = kDefaultBytes) : max_(maxBytes) {}

  // The n bytes at offset into out when exactly that image is held.
  bool get(int64_t offset, void* out, size_t n);
  // Keeps the n bytes read at offset.
  void put(int64_t offset, const void* bytes, size_t n);
  // The n bytes at offset reached the file: a copy of exactly that range takes them,
  // any other copy they overlap is dropped.
  void wrote(int64_t offset, const void* bytes, size_t n);
  // The file's bytes in the range are unknown (a failed write, a write made elsewhere).
  void drop(int64_t offset, size_t n);
  void clear();

  size_t bytes() const { return bytes_; }
  size_t count() const { return map_.size(); }

 private:
  struct Copy {
    std::vector<unsigned char> data;
    std::list<int64_t>::iterator use;
  };
  void erase(std::unordered_map<int64_t, Copy>::iterator it);

  // By offset; the ordered index of the same offsets and lengths finds the copies a
  // write overlaps, the hash finds a copy to read with fewer memory accesses.
  std::unordered_map<int64_t, Copy> map_;
  std::map<int64_t, size_t> order_;
  std::list<int64_t> lru_;  // offsets, most recently used first
  size_t bytes_ = 0;
  size_t longest_ = 0;           // longest copy ever kept: bounds the overlap search
  size_t max_;
};
