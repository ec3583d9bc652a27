// The handle-indexed table of the plug-ins: slots holding a data block each and a free
// flag; the slot index is the handle.
//
// Slot storage never moves: slots live in fixed segments reached through a directory
// sized for the largest table, so a lookup on one thread while another inserts reads
// a stable slot.  Freed slots are reused (lowest first); the table grows by 5 only
// when no slot below its capacity is free (growing at every insertion count that reaches
// the capacity would add slots and data blocks at every open and close without bound,
// though freed slots are reused), and refuses an insertion once DFCG_MAX_SLOTS items are
// in use: an index above that does not fit the signed 16 bits InsertItem returns.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Comparison results of FindItem's callback.
enum dsCompare_t { dsEqual = 0, dsGreater = 1, dsLess = 2 };

enum : int {
  DFCG_INITIAL_CAPACITY = 10,
  DFCG_GROWTH = 5,
  DFCG_MAX_SLOTS = 32767,
  DFCG_NO_ITEM = 10,  // UpdateItem and DeleteItem: the index holds no item
};

class DFcgArray {
 public:
  // fill(stored, source, index): copies the source into the slot's block.
  typedef void (*FillFn)(void* stored, const void* source, int index);
  // compare(item, key): dsCompare_t.
  typedef int (*CompareFn)(const void* item, const void* key);

  DFcgArray();
  ~DFcgArray();
  DFcgArray(const DFcgArray&) = delete;
  DFcgArray& operator=(const DFcgArray&) = delete;

  // The new index, or -1 when memory is short or the table is full.
  int16_t InsertItem(const void* data, size_t size, FillFn fill);
  // 10 when the index holds no item, else fill(stored, data, index) and 0.
  int UpdateItem(const void* data, int index, FillFn fill);
  // 10 when the index holds no item; else frees the slot (its block stays for reuse) and 0.
  int DeleteItem(int index);
  // Frees every block and slot; count 0, capacity 10.  Not while others look items up.
  int DeleteAllItems();
  // The lowest index in use whose item compares equal to key; -1 when none.
  int FindItem(const void* key, CompareFn compare) const;
  // The item's block, or null for a free or missing slot.
  void* GetItem(int index) const;
  bool IsEmpty() const { return inserts_.load(std::memory_order_acquire) == 0; }

  // Insertions since the table was created or emptied (not lowered by DeleteItem).
  int InsertCount() const { return inserts_.load(std::memory_order_acquire); }
  // One past the highest index ever used: every item lies below it.
  int Limit() const { return limit_.load(std::memory_order_acquire); }
  int Capacity() const { return capacity_.load(std::memory_order_acquire); }
  // Items in use now.
  int InUse() const { return inUse_.load(std::memory_order_acquire); }

 private:
  struct Slot {
    void* block;
    size_t size;
    std::atomic<int> free;  // 1 free, 0 in use
  };
  enum : int { SEG_SLOTS = 256, SEG_COUNT = (DFCG_MAX_SLOTS + SEG_SLOTS - 1) / SEG_SLOTS };

  Slot* slotAt(int index) const;
  // The slot for index, creating its segment; null when memory is short.
  Slot* slotMake(int index);

  std::atomic<Slot*> segments_[SEG_COUNT];
  std::atomic<int> inserts_{0};
  std::atomic<int> limit_{0};
  std::atomic<int> capacity_{DFCG_INITIAL_CAPACITY};
  std::atomic<int> inUse_{0};
  // Insertions and deletions take edit_; every slot below firstFree_ is in use, so an
  // insertion looks from there instead of from slot 0.
  std::mutex edit_;
  int firstFree_ = 0;
};
