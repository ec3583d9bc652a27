/*
 * Keeps string pairs in one growing array searched linearly, with keys and values duplicated on
 * entry and owned by the list. Put looks for the key first, which keeps keys unique, and calls
 * Reserve only for a new one. Iterators are plain list and index pairs that are checked against
 * the current count at each read.
 */
#include "scanner/logging/kivo/src/util/CxPropList.h"

#include <string.h>

#include "scanner/logging/kivo/src/util/Tos.h"

namespace {
int32_t Find(const CxPropList* list, const char* key) {
  for (int32_t i = 0; i < list->count; ++i)
    if (strcmp(list->entries[i].key, key) == 0) return i;
  return -1;
}

// Room for n more entries: 32 at first, then doubling past count + n + 1.
bool Reserve(CxPropList* list, int32_t n) {
  if (!list->entries) {
    CxPropListEntry* fresh = static_cast<CxPropListEntry*>(TosMemoryCalloc(32, sizeof(CxPropListEntry)));
    if (!fresh) return false;
    list->entries = fresh;
    list->capacity = 32;
    list->count = 0;
  }
  // One slot more than asked is kept spare: with 30 entries, adding one needs 32 and fits; with 31
  // it needs 33 and the capacity becomes 64.
  long long need = (long long)list->count + n + 1;
  if (need <= list->capacity) return true;
  long long cap = list->capacity;
  while (cap <= need) cap *= 2;
  if (cap * (long long)sizeof(CxPropListEntry) > 0x7fffffffLL) return false;
  CxPropListEntry* grown =
      static_cast<CxPropListEntry*>(TosMemoryRealloc(list->entries, (size_t)cap * sizeof(CxPropListEntry)));
  if (!grown) return false;
  list->entries = grown;
  list->capacity = (int32_t)cap;
  return true;
}

bool Valid(CxPropListIter it) { return it.list && it.index >= 0 && it.index < it.list->count; }
}  // namespace

bool CxPropListPutStr(CxPropList* list, const char* key, const char* value) {
  if (!list || !key || !value) return false;
  // Duplicated before the old value is freed, so a failed allocation keeps the old value, and
  // value may even point to the string being replaced.
  char* v = TosStringDup(value);
  if (!v) return false;
  int32_t at = Find(list, key);
  if (at >= 0) {
    TosMemoryFree(list->entries[at].value);
    list->entries[at].value = v;
    return true;
  }
  char* k = TosStringDup(key);
  if (!k || !Reserve(list, 1)) {
    TosMemoryFree(k);
    TosMemoryFree(v);
    return false;
  }
  list->entries[list->count++] = CxPropListEntry{k, v};
  return true;
}

// The pointer stays valid only until that key is replaced or removed or the list is discarded;
// CxPropListCopyStr gives a string the caller frees.
const char* CxPropListPeekStr(const CxPropList* list, const char* key, bool* found) {
  int32_t at = list && key ? Find(list, key) : -1;
  if (found) *found = at >= 0;
  return at >= 0 ? list->entries[at].value : nullptr;
}

char* CxPropListCopyStr(const CxPropList* list, const char* key, bool* found) {
  return TosStringDup(CxPropListPeekStr(list, key, found));
}

bool CxPropListHasKey(const CxPropList* list, const char* key) { return list && key && Find(list, key) >= 0; }

bool CxPropListRemove(CxPropList* list, const char* key) {
  int32_t at = list && key ? Find(list, key) : -1;
  if (at < 0) return false;
  TosMemoryFree(list->entries[at].key);
  TosMemoryFree(list->entries[at].value);
  // When the last entry itself is removed this copies it onto itself, and the next line clears it.
  // The order of entries is not kept, and an iterator at this index now sees the moved entry.
  list->entries[at] = list->entries[--list->count];
  list->entries[list->count] = CxPropListEntry{nullptr, nullptr};
  return true;
}

void CxPropListDiscard(CxPropList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) {
    TosMemoryFree(list->entries[i].key);
    TosMemoryFree(list->entries[i].value);
  }
  TosMemoryFree(list->entries);
  list->entries = nullptr;
  list->count = 0;
  list->capacity = 0;
}

// Starts on the first entry, not before it: read the entry, then ask HasNext, then call Next. For
// an empty list the first read already gives null.
CxPropListIter CxPropListIterator(CxPropList* list) { return CxPropListIter{list, 0}; }

bool CxPropListIterHasNext(CxPropListIter it) { return it.list && it.index + 1 < it.list->count; }

CxPropListIter CxPropListIterNext(CxPropListIter it) {
  if (!CxPropListIterHasNext(it)) return CxPropListIter{nullptr, 0};
  return CxPropListIter{it.list, it.index + 1};
}

const char* CxPropListIterPeekKey(CxPropListIter it) { return Valid(it) ? it.list->entries[it.index].key : nullptr; }
const char* CxPropListIterPeekVal(CxPropListIter it) {
  return Valid(it) ? it.list->entries[it.index].value : nullptr;
}
char* CxPropListIterCopyKey(CxPropListIter it) { return TosStringDup(CxPropListIterPeekKey(it)); }
char* CxPropListIterCopyVal(CxPropListIter it) { return TosStringDup(CxPropListIterPeekVal(it)); }
