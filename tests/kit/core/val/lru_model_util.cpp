/*
 * Gives the LRU tests two views of the same state that can be compared slot by slot. The
 * inspecting class walks the real cache's rings from the cursor and its hash chains from the
 * buckets, while the model keeps each ring as a list with the MRU in front. In the model, find and
 * insert locate a key, then hit reorders the slot or hands it to promote, which may demote a hot
 * entry and evict a cold one. Slots are moved by splicing, so the ring sizes stay fixed and
 * iterators stay valid. Both sides read the same validity switches.
 */
#include "lru_model.h"

#include <ostream>

// The vector is empty until a test assigns it. The model indexes it without a range check, so it
// must cover every key used.
std::vector<bool>& lruValidity() {
  static std::vector<bool> v;
  return v;
}

std::ostream& operator<<(std::ostream& os, const SlotView& s) {
  if (!s.inUse) return os << "(empty)";
  return os << "(" << s.key << "=" << s.value << " hits " << s.hits << ")";
}

// The slot after the cursor is the MRU and the cursor itself the LRU, so it comes last. No lock is
// taken; no other thread may be using the cache.
std::vector<SlotView> InspectableLru::ring(bool hotRing) const {
  std::vector<SlotView> out;
  const Slot* cursor = hotRing ? hotCursor : coldCursor;
  const Slot* s = cursor->next;
  for (unsigned long i = 0; i < slotCount; ++i, s = s->next) {
    out.push_back(s->inUse ? SlotView{true, s->data->key, s->data->value, s->hits} : SlotView{false, 0, 0, 0});
  }
  return out;
}

std::string InspectableLru::checkInvariants() const {
  std::set<const Slot*> chained;
  for (unsigned long b = 0; b < bucketCount; ++b) {
    // Qualified because the subclass's buckets() hides the base member.
    const Slot* head = NTXTLRUCache<LruEntry>::buckets[b];
    if (!head) continue;
    const Slot* s = head;
    unsigned long n = 0;
    do {
      if (!s->inUse) return "an empty slot in a chain";
      // The mask needs a power of two: with 16 buckets, hash 35 & 15 gives bucket 3.
      if ((s->hash & (bucketCount - 1)) != b) return "slot in the wrong bucket";
      if (s->hashNext->hashPrev != s) return "chain links disagree";
      if (!chained.insert(s).second) return "slot chained twice";
      // Both rings together have 2 * slotCount slots, so a longer chain cannot be sound.
      if (++n > 2 * slotCount) return "chain does not close";
      s = s->hashNext;
    } while (s != head);
  }
  // Declared outside the ring loop, so a key present in both rings is caught.
  std::set<int> keys;
  unsigned long inUse = 0;
  for (int r = 0; r < 2; ++r) {
    const Slot* base = r ? hotSlots : coldSlots;
    const Slot* cursor = r ? hotCursor : coldCursor;
    if (cursor < base || cursor >= base + slotCount) return "cursor outside its ring";
    const Slot* s = cursor;
    for (unsigned long i = 0; i < slotCount; ++i) {
      if (s->next->prev != s) return "ring links disagree";
      if (s < base || s >= base + slotCount) return "slot of another ring";
      if (s->inUse) {
        ++inUse;
        if (s->hot != (r == 1)) return "hot flag off its ring";
        if (!chained.count(s)) return "occupied slot in no chain";
        if (s->hash != s->data->Hash()) return "stored hash differs";
        if (!keys.insert(s->data->key).second) return "key cached twice";
      } else if (s->hashPrev || s->hashNext) {
        return "empty slot with chain links";
      }
      s = s->next;
    }
    if (s != cursor) return "ring of more than its slots";
  }
  // Every occupied slot was found in a chain, so equal counts mean no chain holds a slot from
  // elsewhere.
  if (inUse != chained.size()) return "chained slots are not the occupied ones";
  return std::string();
}

LruModel::LruModel(unsigned long segment, unsigned long threshold)
    : cold(segment, SlotView{false, 0, 0, 0}), hot(segment, SlotView{false, 0, 0, 0}),
      thresholdValue(threshold < 2 ? 2 : threshold) {}

bool LruModel::locate(int key, Ring*& ring, Ring::iterator& it) {
  for (Ring* r : {&cold, &hot})
    for (Ring::iterator i = r->begin(); i != r->end(); ++i)
      if (i->inUse && i->key == key) {
        ring = r;
        it = i;
        return true;
      }
  return false;
}

void LruModel::destroy(Ring& ring, Ring::iterator it) {
  *it = SlotView{false, 0, 0, 0};
  // Emptied slots go to the LRU end, where the next insertion takes them first.
  ring.splice(ring.end(), ring, it);
}

void LruModel::hit(Ring& ring, Ring::iterator it) {
  ++it->hits;
  if (&ring == &hot) hot.splice(hot.begin(), hot, it);
  else if (it->hits > thresholdValue) promote(it);
  else cold.splice(cold.begin(), cold, it);
}

void LruModel::promote(Ring::iterator it) {
  // A used last slot means a full hot ring, as empty slots gather at the back.
  if (hot.back().inUse) {
    // The cold cursor steps back over the promoted slot when it is the LRU.
    if (it == std::prev(cold.end())) cold.splice(cold.begin(), cold, it);
    // Demotion: the cold LRU slot takes the hot LRU entry and becomes the cold MRU.
    Ring::iterator target = std::prev(cold.end());
    *target = SlotView{true, hot.back().key, hot.back().value, 1};
    // Overwriting the cold LRU slot was the eviction; the demoted entry starts over with 1 hit.
    cold.splice(cold.begin(), cold, target);
    hot.back() = SlotView{false, 0, 0, 0};
  }
  Ring::iterator target = std::prev(hot.end());
  *target = SlotView{true, it->key, it->value, it->hits + 1};
  hot.splice(hot.begin(), hot, target);
  *it = SlotView{false, 0, 0, 0};
  cold.splice(cold.end(), cold, it);
}

bool LruModel::find(LruEntry& e, bool touch) {
  Ring* ring;
  Ring::iterator it;
  if (!locate(e.key, ring, it)) return false;
  // An invalid entry is removed by the lookup, even one without touch.
  if (!lruValidity()[e.key]) {
    destroy(*ring, it);
    return false;
  }
  e.value = it->value;
  if (!touch) return true;
  if (it == ring->begin()) {
    // The MRU checks count the hit without moving; a cold one may promote.
    ++it->hits;
    if (ring == &cold && it->hits > thresholdValue) promote(it);
  } else {
    hit(*ring, it);
  }
  return true;
}

bool LruModel::insert(const LruEntry& e) {
  LruEntry probe(e.key);
  // This lookup also clears an invalid entry of the same key, which lets the insertion replace it.
  if (find(probe, false)) return false;
  Ring::iterator victim = std::prev(cold.end());
  *victim = SlotView{true, e.key, e.value, 0};
  // Raises the hits from 0 to 1, below the minimum threshold of 2, so an insertion never promotes.
  hit(cold, victim);
  return true;
}

void LruModel::erase(const LruEntry& e) {
  Ring* ring;
  Ring::iterator it;
  if (locate(e.key, ring, it)) destroy(*ring, it);
}

void LruModel::purge() {
  for (Ring* r : {&cold, &hot})
    for (SlotView& s : *r) s = SlotView{false, 0, 0, 0};
}

std::vector<SlotView> LruModel::ring(bool hotRing) const {
  const Ring& r = hotRing ? hot : cold;
  return std::vector<SlotView>(r.begin(), r.end());
}
