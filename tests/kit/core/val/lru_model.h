// The LRU cache under test: an entry type with a switchable validity, an inspecting
// subclass that reads the rings and chains and checks their invariants, and a model
// of the two rings (lists from MRU to LRU, empty slots included) that performs every
// operation as the cache's rules state them.
#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <set>
#include <string>
#include <vector>

#include "kit/core/val/ntxlrucache.h"

// Validity of each key, switched by the tests.
std::vector<bool>& lruValidity();

struct LruEntry {
  LruEntry(int k = 0, int v = 0) : key(k), value(v) {}
  unsigned long Hash() const { return static_cast<unsigned long>(key) * 2654435761UL; }
  bool Compare(const LruEntry& other) const { return key == other.key; }
  bool Valid() const { return key < 0 || static_cast<size_t>(key) >= lruValidity().size() || lruValidity()[key]; }
  int key;
  int value;
};

struct SlotView {
  bool inUse;
  int key;
  int value;
  unsigned long hits;
  bool operator==(const SlotView& o) const {
    return inUse == o.inUse && (!inUse || (key == o.key && value == o.value && hits == o.hits));
  }
};
std::ostream& operator<<(std::ostream& os, const SlotView& s);

class InspectableLru : public NTXTLRUCache<LruEntry> {
 public:
  InspectableLru(unsigned long size, unsigned long threshold) : NTXTLRUCache<LruEntry>(size, 16, threshold) {}
  unsigned long segmentSize() const { return slotCount; }
  unsigned long buckets() const { return bucketCount; }
  unsigned long threshold() const { return promoteThreshold; }
  // A ring from its MRU slot to its cursor.
  std::vector<SlotView> ring(bool hot) const;
  // Ring links, hash chains and flags: empty, or what broke.
  std::string checkInvariants() const;
};

class LruModel {
 public:
  LruModel(unsigned long segment, unsigned long threshold);
  bool find(LruEntry& e, bool touch);
  bool insert(const LruEntry& e);
  void erase(const LruEntry& e);
  void purge();
  std::vector<SlotView> ring(bool hot) const;

 private:
  typedef std::list<SlotView> Ring;
  // The slot holding key: its ring and position; false when none.
  bool locate(int key, Ring*& ring, Ring::iterator& it);
  void hit(Ring& ring, Ring::iterator it);
  void promote(Ring::iterator it);
  void destroy(Ring& ring, Ring::iterator it);
  Ring cold, hot;
  unsigned long thresholdValue;
};
