// NTXTLRUCache<T>: a fixed number of slots, allocated once, in two LRU rings: a cold
// one that takes every new entry and a hot one for entries hit more often than the
// promotion threshold, with a chained hash table over the occupied slots.  Entries
// are copied in and out under one mutex; an entry whose Valid fails is removed when
// a lookup meets it.  T needs a copy constructor, an assignment, Hash() (equal for
// equal keys), Compare(const T&) (same key), Valid() and a destructor.
//
// Ring terms: following next from a ring's cursor visits its slots from the most to
// the least recently used; the cursor is the LRU slot (the next one reused) and the
// slot after it the MRU slot.  Empty slots are in the rings like occupied ones.
#pragma once

#include <cstring>

#include "kit/core/runtime/ntxmutex.h"

template <class T>
class NTXCache {
 public:
  virtual ~NTXCache() {}
  // Copies the cached entry of entry's key into entry; touch counts it as a hit.
  virtual bool Find(T& entry, bool touch) = 0;
  // Stores a copy; false when a valid entry of that key is cached already.
  virtual bool Insert(const T& entry) = 0;
  virtual void Delete(const T& entry) = 0;
  virtual void Purge() {}
  virtual void DumpInfo() {}
};

template <class T>
struct CacheElement {
  CacheElement() : data(nullptr), prev(nullptr), next(nullptr), hashNext(nullptr), hashPrev(nullptr), inUse(false),
                   hash(0), hits(0), hot(false) {}
  T* data;                 // owned copy, meaningful while inUse
  CacheElement* prev;      // ring neighbours
  CacheElement* next;
  CacheElement* hashNext;  // bucket chain (circular); both null outside a chain
  CacheElement* hashPrev;
  bool inUse;
  unsigned long hash;      // the entry's Hash when placed
  unsigned long hits;      // hits in the current ring
  bool hot;                // in the hot ring (while inUse)
};

template <class T>
class NTXTLRUCache : public NTXCache<T> {
 public:
  typedef CacheElement<T> Slot;

  // size is clamped to 32 .. 655360; its greatest power of two P gives P / 2 slots per
  // ring and P / 32 buckets.  reserved has no effect.  threshold is at least 2.
  NTXTLRUCache(unsigned long size, unsigned long reserved, unsigned long threshold)
      : bucketCount(0), coldSlots(nullptr), coldCursor(nullptr), hotSlots(nullptr), hotCursor(nullptr),
        buckets(nullptr), promoteThreshold(threshold < 2 ? 2 : threshold) {
    (void)reserved;
    unsigned long s = size < 32 ? 32 : size > 655360 ? 655360 : size;
    unsigned long p = 1;
    while (p * 2 <= s) p *= 2;
    slotCount = p / 2;
    bucketCount = slotCount / 16;
    coldSlots = new Slot[slotCount];
    try {
      hotSlots = new Slot[slotCount];
      buckets = new Slot*[bucketCount];
    } catch (...) {
      delete[] coldSlots;
      delete[] hotSlots;
      throw;
    }
    std::memset(buckets, 0, sizeof(Slot*) * bucketCount);
    linkRing(coldSlots);
    linkRing(hotSlots);
    coldCursor = coldSlots;
    hotCursor = hotSlots;
  }

  ~NTXTLRUCache() override {
    {
      NTXMutexLocker lock(&mutex);
      purgeLocked();
      delete[] buckets;
      delete[] hotSlots;
      delete[] coldSlots;
    }
  }

  NTXTLRUCache(const NTXTLRUCache&) = delete;
  NTXTLRUCache& operator=(const NTXTLRUCache&) = delete;

  bool Find(T& entry, bool touch) override {
    NTXMutexLocker lock(&mutex);
    T* found = Exist(&entry, touch);
    if (!found) return false;
    entry = *found;
    return true;
  }

  bool Insert(const T& entry) override {
    NTXMutexLocker lock(&mutex);
    if (Exist(&entry, false)) return false;
    Slot* victim = coldCursor;
    UnHash(victim);
    evict(victim);
    T* copy = new T(entry);  // a failure leaves the victim empty
    unsigned long h;
    try {
      h = copy->Hash();
    } catch (...) {
      delete copy;
      throw;
    }
    victim->hits = 0;
    victim->inUse = true;
    victim->hot = false;
    victim->data = copy;
    victim->hash = h;
    link(victim);
    Hit(victim);
    return true;
  }

  void Delete(const T& entry) override {
    NTXMutexLocker lock(&mutex);
    const unsigned long h = entry.Hash();
    Slot* head = buckets[h & (bucketCount - 1)];
    if (!head) return;
    Slot* s = head->hashPrev;
    for (;;) {
      if (s->inUse && s->hash == h && entry.Compare(*s->data)) {
        Destroy(s);
        return;
      }
      if (s == head) return;
      s = s->hashPrev;
    }
  }

  void Purge() override {
    NTXMutexLocker lock(&mutex);
    purgeLocked();
  }

  void DumpInfo() override { NTXMutexLocker lock(&mutex); }

 protected:
  // Lookup of key's entry (the lock held): the cached entry, or null; an invalid one
  // met on the way is destroyed.  touch counts a hit.
  T* Exist(const T* key, bool touch) {
    Slot* mru = coldCursor->next;
    if (mru->inUse && key->Compare(*mru->data)) {
      if (!mru->data->Valid()) {
        Destroy(mru);
        return nullptr;
      }
      T* found = mru->data;
      if (touch && ++mru->hits > promoteThreshold) Promote(mru);
      return found;
    }
    mru = hotCursor->next;
    if (mru->inUse && key->Compare(*mru->data)) {
      if (!mru->data->Valid()) {
        Destroy(mru);
        return nullptr;
      }
      if (touch) ++mru->hits;
      return mru->data;
    }
    const unsigned long h = key->Hash();
    Slot* head = buckets[h & (bucketCount - 1)];
    if (!head) return nullptr;
    Slot* s = head->hashPrev;
    for (;;) {
      if (s->inUse && s->hash == h && key->Compare(*s->data)) {
        if (!s->data->Valid()) {
          Destroy(s);
          return nullptr;
        }
        T* found = s->data;
        if (touch) Hit(s);
        return found;
      }
      if (s == head) return nullptr;
      s = s->hashPrev;
    }
  }

  T* Hit(Slot* s) {
    ++s->hits;
    if (s->hot) toFront(s, hotCursor);
    else if (s->hits > promoteThreshold) Promote(s);
    else toFront(s, coldCursor);
    return s->data;
  }

  // The slot becomes the LRU of its ring with no hits.
  T* UnHit(Slot* s) {
    s->hits = 0;
    Slot*& cursor = inCold(s) ? coldCursor : hotCursor;
    if (s == cursor) return s->data;
    if (s == cursor->next) {
      cursor = s;
      return s->data;
    }
    unlink(s);
    insertAfter(cursor, s);
    cursor = s;
    return s->data;
  }

  T* Promote(Slot* s) {
    if (s->hot) return s->data;
    if (hotCursor->inUse) {
      // The demoted entry takes the cold LRU slot: never the slot being promoted.
      if (s == coldCursor) coldCursor = coldCursor->prev;
      Demote(hotCursor);
    }
    Slot* target = hotCursor;
    UnHash(target);
    evict(target);
    target->hits = s->hits;
    target->hot = true;
    target->inUse = true;
    target->data = s->data;
    target->hash = target->data->Hash();
    s->inUse = false;
    s->hot = false;
    s->hits = 0;
    s->data = nullptr;
    UnHash(s);
    UnHit(s);
    link(target);
    Hit(target);
    return target->data;
  }

  T* Demote(Slot* s) {
    if (!s->hot) return s->data;
    Slot* target = coldCursor;
    UnHash(target);
    UnHash(s);
    evict(target);
    target->hits = 0;
    target->hot = false;
    target->inUse = true;
    target->data = s->data;
    target->hash = target->data->Hash();
    s->hits = 0;
    s->inUse = false;
    s->hot = false;
    s->data = nullptr;
    link(target);
    Hit(target);
    return target->data;
  }

  void UnHash(Slot* s) {
    if (!s->hashPrev) return;
    Slot*& head = buckets[s->hash & (bucketCount - 1)];
    if (head->hashNext == head) {
      head = nullptr;
    } else {
      if (s == head) head = s->hashPrev;
      s->hashPrev->hashNext = s->hashNext;
      s->hashNext->hashPrev = s->hashPrev;
    }
    s->hashNext = nullptr;
    s->hashPrev = nullptr;
  }

  void Destroy(Slot* s) {
    delete s->data;
    s->data = nullptr;
    UnHit(s);
    UnHash(s);
    s->hot = false;
    s->inUse = false;
    s->hits = 0;
  }

  unsigned long bucketCount;   // a power of two
  Slot* coldSlots;             // slotCount slots
  Slot* coldCursor;            // the cold ring's LRU slot
  Slot* hotSlots;
  Slot* hotCursor;
  Slot** buckets;              // chain heads, null when empty
  unsigned long promoteThreshold;
  NTXMutex mutex;              // guards everything above
  unsigned long slotCount;     // slots per ring

 private:
  bool inCold(const Slot* s) const { return s >= coldSlots && s < coldSlots + slotCount; }

  void linkRing(Slot* ring) {
    for (unsigned long i = 0; i < slotCount; ++i) {
      ring[i].next = &ring[(i + 1) % slotCount];
      ring[i].prev = &ring[(i + slotCount - 1) % slotCount];
    }
  }

  // Deletes an entry the slot holds.
  void evict(Slot* s) {
    if (s->inUse) delete s->data;
    s->data = nullptr;
    s->inUse = false;
  }

  static void unlink(Slot* s) {
    s->prev->next = s->next;
    s->next->prev = s->prev;
  }

  static void insertAfter(Slot* at, Slot* s) {
    s->prev = at;
    s->next = at->next;
    at->next->prev = s;
    at->next = s;
  }

  // The slot becomes its ring's MRU.
  static void toFront(Slot* s, Slot*& cursor) {
    if (s == cursor->next) return;
    if (s == cursor) {
      cursor = s->prev;
      return;
    }
    unlink(s);
    insertAfter(cursor, s);
  }

  // Into its bucket as the chain's last element.
  void link(Slot* s) {
    Slot*& head = buckets[s->hash & (bucketCount - 1)];
    if (!head) {
      head = s;
      s->hashNext = s->hashPrev = s;
      return;
    }
    Slot* tail = head->hashPrev;
    s->hashPrev = tail;
    s->hashNext = head;
    tail->hashNext = s;
    head->hashPrev = s;
  }

  void purgeLocked() {
    for (Slot* cursor : {coldCursor, hotCursor}) {
      Slot* s = cursor->next;
      for (;;) {
        if (s->inUse) {
          delete s->data;
          s->data = nullptr;
          s->inUse = false;
          s->hot = false;
          s->hits = 0;
          s->hashNext = s->hashPrev = nullptr;
        }
        if (s == cursor) break;
        s = s->next;
      }
    }
    std::memset(buckets, 0, sizeof(Slot*) * bucketCount);
  }
};
