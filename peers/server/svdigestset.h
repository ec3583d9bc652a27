// A set of 64-bit name digests in one flat table (open addressing, linear probing): a
// commit of a large backup looks up and adds one digest per object, which a node-based set
// pays for with an allocation and a cache miss each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sv {

class DigestSet {
 public:
  // Adds d; true when it was not there yet.
  bool insert(uint64_t d) {
    if (d == 0) {
      const bool fresh = !haveZero_;
      haveZero_ = true;
      return fresh;
    }
    if ((used_ + 1) * 2 > slots_.size()) grow();
    if (!place(d)) return false;
    used_++;
    return true;
  }
  size_t size() const { return used_ + (haveZero_ ? 1 : 0); }
  void clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    used_ = 0;
    haveZero_ = false;
  }

 private:
  static size_t spread(uint64_t d) { return static_cast<size_t>((d * 0x9E3779B97F4A7C15ull) >> 17); }
  // Puts d (not 0) into the table; false when it is there already.
  bool place(uint64_t d) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = spread(d) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == d) return false;
      if (slots_[i] == 0) {
        slots_[i] = d;
        return true;
      }
    }
  }
  void grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    for (uint64_t d : old)
      if (d != 0) place(d);
  }

  std::vector<uint64_t> slots_;  // 0: free
  size_t used_ = 0;              // slots taken
  bool haveZero_ = false;        // 0, which no slot can hold
};

}  // namespace sv
