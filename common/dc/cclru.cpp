// Sub-file cache: the least-recently-used stack and space reclamation.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/dc/dcpriv.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Orders entries by use and frees cache space from the oldest end. The stack is a doubly linked
// list made of table keys: nextIndex leads to the older entry, prevIndex to the newer one, and -1
// ends the chain, with both ends kept in the cache header. ccReclaim asks CcLruVictim for one
// victim at a time until enough bytes are free, and ccLruDestroyVictim unlinks the entry, deletes
// its files and clears the slot.
inline ccDbHeader* H(dcObject* o) { return o->priv->cacheHeader; }

}  // namespace

int ccLruNewStack(dcObject* obj) {
  if (obj == nullptr) return RC_INVALID_PARM;
  H(obj)->lruTop = -1;
  H(obj)->lruBottom = -1;
  return 0;
}

// The key must not be on the stack already, because its old links are overwritten. Inserting 5 and
// then 9 gives top 9 and bottom 5, with 5 as the next of 9.
int ccLruInsert(dcObject* obj, int32_t key) {
  ccHashEntry* e = ccGetHashEntry(obj, key);
  if (e == nullptr) return DC_RC_LRU;
  const int32_t top = H(obj)->lruTop;
  e->rec.nextIndex = top;
  e->rec.prevIndex = -1;
  if (top == -1) {
    H(obj)->lruBottom = key;
  } else {
    ccHashEntry* t = ccGetHashEntry(obj, top);
    if (t == nullptr) return DC_RC_LRU;
    t->rec.prevIndex = key;
  }
  H(obj)->lruTop = key;
  return 0;
}

int ccLruRemove(dcObject* obj, int32_t key) {
  ccHashEntry* e = ccGetHashEntry(obj, key);
  if (e == nullptr) return 0;
  ccDbHeader* h = H(obj);
  // Equal ends mean an empty stack or a single entry. If that entry is not this key, only the
  // key's own links are reset.
  if (h->lruTop == h->lruBottom) {
    if (h->lruTop == key) ccLruNewStack(obj);
  } else {
    ccHashEntry* newer = e->rec.prevIndex >= 0 ? ccGetHashEntry(obj, e->rec.prevIndex) : nullptr;
    ccHashEntry* older = e->rec.nextIndex >= 0 ? ccGetHashEntry(obj, e->rec.nextIndex) : nullptr;
    // With 9, 5, 3 from top to bottom, removing 5 joins 9 and 3, while removing 3 makes 5 the
    // bottom.
    if (newer) newer->rec.nextIndex = e->rec.nextIndex;
    if (older) older->rec.prevIndex = e->rec.prevIndex;
    if (h->lruTop == key) h->lruTop = e->rec.nextIndex;
    if (h->lruBottom == key) h->lruBottom = e->rec.prevIndex;
  }
  e->rec.nextIndex = -1;
  e->rec.prevIndex = -1;
  return 0;
}

int ccLruMoveToTop(dcObject* obj, int32_t key) {
  ccHashEntry* e = ccGetHashEntry(obj, key);
  if (e == nullptr) return DC_RC_LRU;
  // Having no newer neighbour means the entry is either the top, with nothing to do, or not on the
  // stack.
  if (e->rec.prevIndex == -1) {
    if (H(obj)->lruTop == key) return 0;
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccLruMoveToTop: Hash entry %d not part of LRU stack.\n", static_cast<int>(key));
    return DC_RC_LRU;
  }
  // The entry is not the top here, so unlinking leaves lruTop alone and ccLruInsert can link it
  // above the old top.
  ccHashEntry* newer = ccGetHashEntry(obj, e->rec.prevIndex);
  if (newer == nullptr) return DC_RC_LRU;
  newer->rec.nextIndex = e->rec.nextIndex;
  if (e->rec.nextIndex >= 0) {
    ccHashEntry* older = ccGetHashEntry(obj, e->rec.nextIndex);
    if (older == nullptr) return DC_RC_LRU;
    older->rec.prevIndex = e->rec.prevIndex;
  } else {
    H(obj)->lruBottom = e->rec.prevIndex;
  }
  return ccLruInsert(obj, key);
}

// Follows the links from top to bottom. The step limit ends the walk if the links form a loop, and
// equal ends are accepted without looking at an entry.
int ccLruStackIsValid(dcObject* obj) {
  ccDbHeader* h = H(obj);
  if (h->lruTop == h->lruBottom) return 1;
  int32_t k = h->lruTop;
  for (uint32_t steps = 0; steps <= h->numEntries; ++steps) {
    if (k < 0 || static_cast<uint32_t>(k) >= h->numEntries) return 0;
    const ccHashEntry* e = obj->priv->entryTable[k];
    if (e == nullptr) return 0;
    if (k == h->lruBottom) return 1;
    k = e->rec.nextIndex;
  }
  return 0;
}

uint64_t ccLruSpaceNeeded(dcObject* obj, uint64_t size) {
  const ccDbHeader* h = H(obj);
  // One percent is kept free. With a cacheSize of 10000000 the limit is 9900000, so 9000000 used
  // plus 1500000 wanted needs 600000.
  const uint64_t limit = h->cacheSize - h->cacheSize / 100;
  const uint64_t want = h->bytesUsed + size;
  return want > limit ? want - limit : 0;
}

// Does not check inUse; callers decide whether the entry may go. With reallocate set, the slot
// gets a fresh empty entry that ccNewEntry can fill.
int ccLruDestroyVictim(dcObject* obj, int32_t key, uint64_t* freed, int reallocate) {
  *freed = 0;
  if (ccGetHashEntry(obj, key) == nullptr) return RC_INVALID_PARM;
  ccLruRemove(obj, key);
  char name[DC_NAME_BUF];
  for (int kind : {1, 2}) {
    if (ccGetLocalName(obj, key, kind, name) != 0) return DC_RC_NAME;
    const int64_t size = dcFileSize(name);
    // Only files that were really removed count as freed, and a failed removal does not stop the
    // rest.
    if (size >= 0 && std::remove(name) == 0) *freed += static_cast<uint64_t>(size);
  }
  const int rc = ccRemoveEntry(obj, key);
  if (rc != 0) return rc;
  ccIncrCacheField(obj, 1, CC_FIELD_BYTESUSED, *freed);
  return reallocate ? ccAllocateHashEntry(obj, key) : 0;
}

int CcLruVictim(dcObject* obj, uint64_t* freed) {
  *freed = 0;
  const ccDbHeader* h = H(obj);
  if (h->lruTop == -1 && h->lruBottom == -1) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "CcLruVictim: LRU stack is empty.\n");
    return DC_RC_NO_VICTIM;
  }
  int32_t k = h->lruBottom;
  // The walk runs from the oldest entry towards newer ones, and the step limit guards against a
  // loop in the links.
  for (uint32_t steps = 0; steps <= h->numEntries; ++steps) {
    if (k < 0) return DC_RC_NO_VICTIM;
    const ccHashEntry* e = ccGetHashEntry(obj, k);
    if (e == nullptr) return DC_RC_LRU;
    if (!e->rec.inUse) return ccLruDestroyVictim(obj, k, freed, 0);
    k = e->rec.prevIndex;
  }
  return DC_RC_LRU;
}

int ccReclaim(dcObject* obj, uint64_t needed) {
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccRelaim: request to reclaim %d.%d bytes.\n",
           static_cast<int>(needed >> 32), static_cast<int>(needed & 0xFFFFFFFFu));
  // Each successful pass removes an entry, so the loop ends even if a victim frees no bytes.
  // Needing 600000, victims of 400000 and 500000 suffice. After an error the victims already taken
  // stay removed.
  while (needed > 0) {
    uint64_t freed = 0;
    const int rc = CcLruVictim(obj, &freed);
    if (rc != 0) return rc;
    needed = freed >= needed ? 0 : needed - freed;
  }
  return 0;
}
