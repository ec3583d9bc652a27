/*
 * Hands out small integer handles for data blocks and finds, changes and frees the blocks by
 * handle. Insertion, deletion and emptying hold one lock, while lookups take none and rely on
 * acquire loads of the segment pointer and the free flag. For that reason a segment is initialised
 * before its pointer is published, and a block is filled before its slot is marked in use. A
 * deleted item leaves its block in the slot, where a later insertion uses it again if it is large
 * enough.
 */
#include "plugin/image/common/dfcgarray.h"

#include <cstdlib>
#include <new>

DFcgArray::DFcgArray() {
  for (auto& s : segments_) s.store(nullptr, std::memory_order_relaxed);
}

DFcgArray::~DFcgArray() { DeleteAllItems(); }

DFcgArray::Slot* DFcgArray::slotAt(int index) const {
  if (index < 0 || index >= DFCG_MAX_SLOTS) return nullptr;
  // Index 300 lies in segment 1 at slot 44 (300 = 256 + 44).
  Slot* seg = segments_[index / SEG_SLOTS].load(std::memory_order_acquire);
  return seg == nullptr ? nullptr : &seg[index % SEG_SLOTS];
}

DFcgArray::Slot* DFcgArray::slotMake(int index) {
  Slot* s = slotAt(index);
  if (s != nullptr) return s;
  if (index < 0 || index >= DFCG_MAX_SLOTS) return nullptr;
  Slot* seg = new (std::nothrow) Slot[SEG_SLOTS];
  if (seg == nullptr) return nullptr;
  for (int i = 0; i < SEG_SLOTS; ++i) {
    seg[i].block = nullptr;
    seg[i].size = 0;
    // New slots start out free, so a lookup that sees the segment as soon as it is published still
    // gets null for them.
    seg[i].free.store(1, std::memory_order_relaxed);
  }
  segments_[index / SEG_SLOTS].store(seg, std::memory_order_release);
  return &seg[index % SEG_SLOTS];
}

int16_t DFcgArray::InsertItem(const void* data, size_t size, FillFn fill) {
  if (size == 0 || fill == nullptr) return -1;
  std::lock_guard<std::mutex> lock(edit_);
  int capacity = capacity_.load(std::memory_order_acquire);
  int index = -1;
  for (int i = firstFree_; i < capacity; ++i) {
    Slot* s = slotAt(i);
    // A null slot means its segment has not been created yet; it counts as free and slotMake
    // creates it.
    if (s == nullptr || s->free.load(std::memory_order_acquire) == 1) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    // Every slot below the capacity is in use: grow by 5, up to the largest table.
    if (capacity >= DFCG_MAX_SLOTS) return -1;
    int grown = capacity + DFCG_GROWTH;
    if (grown > DFCG_MAX_SLOTS) grown = DFCG_MAX_SLOTS;
    // From 10 in use the capacity becomes 15 and the item takes index 10. If slotMake then fails,
    // the larger capacity stays and a later insertion tries the same slot again.
    capacity_.store(grown, std::memory_order_release);
    index = capacity;
  }
  Slot* s = slotMake(index);
  if (s == nullptr) return -1;
  // The new block is obtained before the old one is freed, so a failed allocation leaves the slot
  // as it was. A reused block is not zeroed: fill must set everything it needs.
  if (s->block == nullptr || s->size < size) {
    void* block = std::calloc(1, size);
    if (block == nullptr) return -1;
    std::free(s->block);
    s->block = block;
    s->size = size;
  }
  fill(s->block, data, index);
  s->free.store(0, std::memory_order_release);
  // The search took the lowest free slot, so everything up to and including index is now in use.
  firstFree_ = index + 1;
  inserts_.fetch_add(1, std::memory_order_acq_rel);
  inUse_.fetch_add(1, std::memory_order_acq_rel);
  if (index + 1 > limit_.load(std::memory_order_acquire)) limit_.store(index + 1, std::memory_order_release);
  return static_cast<int16_t>(index);
}

int DFcgArray::UpdateItem(const void* data, int index, FillFn fill) {
  // The lock is not taken here; piUpdateImgCtrlObj holds the global object's mutex around its
  // call.
  void* item = GetItem(index);
  if (item == nullptr || fill == nullptr) return DFCG_NO_ITEM;
  fill(item, data, index);
  return 0;
}

int DFcgArray::DeleteItem(int index) {
  if (index >= capacity_.load(std::memory_order_acquire)) return DFCG_NO_ITEM;
  Slot* s = slotAt(index);
  if (s == nullptr) return DFCG_NO_ITEM;
  std::lock_guard<std::mutex> lock(edit_);
  int expected = 0;
  // The exchange succeeds only on a slot in use, so deleting an index twice gives 10 the second
  // time and lowers inUse_ once.
  if (!s->free.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return DFCG_NO_ITEM;
  inUse_.fetch_sub(1, std::memory_order_acq_rel);
  if (index < firstFree_) firstFree_ = index;
  return 0;
}

int DFcgArray::DeleteAllItems() {
  std::lock_guard<std::mutex> lock(edit_);
  firstFree_ = 0;
  for (auto& seg : segments_) {
    Slot* s = seg.load(std::memory_order_acquire);
    if (s == nullptr) continue;
    // Only the blocks themselves are freed; whatever their contents point to must have been
    // released before.
    for (int i = 0; i < SEG_SLOTS; ++i) std::free(s[i].block);
    delete[] s;
    seg.store(nullptr, std::memory_order_release);
  }
  inserts_.store(0, std::memory_order_release);
  limit_.store(0, std::memory_order_release);
  inUse_.store(0, std::memory_order_release);
  capacity_.store(DFCG_INITIAL_CAPACITY, std::memory_order_release);
  return 0;
}

int DFcgArray::FindItem(const void* key, CompareFn compare) const {
  if (compare == nullptr) return -1;
  int limit = Limit();
  for (int i = 0; i < limit; ++i) {
    void* item = GetItem(i);
    if (item != nullptr && compare(item, key) == dsEqual) return i;
  }
  return -1;
}

void* DFcgArray::GetItem(int index) const {
  if (index < 0 || index >= capacity_.load(std::memory_order_acquire)) return nullptr;
  Slot* s = slotAt(index);
  if (s == nullptr || s->free.load(std::memory_order_acquire) != 0) return nullptr;
  return s->block;
}
