// Sub-file cache: the entry table and its keys.
#include <cstring>

#include "common/dc/dcpriv.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Keeps the table that maps a path to a slot number, the key under which the other cache functions
// find an entry. A path has just two candidate slots, and ccFindKey either finds it there or
// proposes a free one. A slot goes from null to an empty entry through ccAllocateHashEntry and is
// then filled by ccNewEntry, which also puts it on the LRU stack. The table owns its entries and
// their path copies. Code that removes an entry must take it off the stack first, because its
// neighbours refer to it by key.
uint32_t HashName(const char* path, uint32_t n) {
  uint32_t h = 0;
  for (const char* c = path; *c; ++c) {
    // Bytes are taken as signed whatever the platform's plain char is, so 0xE9 adds -23. Changing
    // this would give other keys for such paths.
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      // Clearing the top four bits keeps h below 0x10000000 after each character.
      h ^= g;
      h ^= g >> 8;
    }
  }
  // The divisor n - 1 means the first key never selects the last slot. For "ab" h is 97 * 16 + 98
  // = 1650, so a table of 101 slots gives key 50.
  return n > 1 ? h % (n - 1) : 0;
}

// An allocated entry without a name holds no path, although its slot is taken.
bool holds(const ccHashEntry* e, const char* path) {
  return e != nullptr && e->rec.nameLength != 0 && e->pathName != nullptr && std::strcmp(e->pathName, path) == 0;
}

}  // namespace

int ccHashInit(dcObject* obj, int keepStack) {
  if (obj == nullptr || (keepStack != 0 && keepStack != 1)) return RC_INVALID_PARM;
  ccDbHeader* h = obj->priv->cacheHeader;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccHashInit: creating table size: %d\n", static_cast<int>(h->numEntries));
  if (static_cast<int32_t>(h->numEntries) <= 0) return RC_INVALID_PARM;
  auto** t = static_cast<ccHashEntry**>(zorCalloc(h->numEntries, sizeof(ccHashEntry*), trSrcFile, __LINE__));
  if (t == nullptr) return RC_NO_MEMORY;
  obj->priv->entryTable = t;
  // With keepStack set to 1, the stack ends already in the header stay as they are.
  if (keepStack == 0) ccLruNewStack(obj);
  return 0;
}

// Returns DC_RC_FOUND with the slot that holds the path, or DC_RC_NOT_CACHED with a free slot to
// use. With DC_RC_NO_SLOT key is left unchanged. Nothing is allocated or reserved here.
int ccFindKey(dcObject* obj, const char* path, int32_t* key) {
  if (obj == nullptr || path == nullptr || key == nullptr) return RC_INVALID_PARM;
  const uint32_t n = obj->priv->cacheHeader->numEntries;
  ccHashEntry** t = obj->priv->entryTable;
  if (static_cast<int32_t>(n) <= 0 || t == nullptr) return RC_INVALID_PARM;
  const uint32_t k1 = HashName(path, n);
  // The path length spreads paths that share a first key. For "ab" in 101 slots this is (50 + 51 *
  // 2) % 101 = 51.
  const uint32_t k2 = static_cast<uint32_t>(k1 + (k1 + 1) * static_cast<uint32_t>(std::strlen(path))) % n;
  if (static_cast<int32_t>(k1) < 0 || static_cast<int32_t>(k2) < 0) return DC_RC_NEG_KEY;
  const ccHashEntry* e1 = t[k1];
  const ccHashEntry* e2 = t[k2];
  auto attempted = [&]() {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "           keys attempted: %#8.8x %#8.8x\n", k1, k2);
  };
  // Both slots are searched before a free one is offered, because the path may sit in the second
  // slot while the first has since been emptied.
  if (holds(e1, path)) {
    *key = static_cast<int32_t>(k1);
    return DC_RC_FOUND;
  }
  if (holds(e2, path)) {
    *key = static_cast<int32_t>(k2);
    return DC_RC_FOUND;
  }
  // A non-null pointer counts as taken here, even if the entry is still empty.
  if (e1 != nullptr) {
    if (e2 == nullptr) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccFindKey: taking second key (collision) for %s\n", path);
      attempted();
      *key = static_cast<int32_t>(k2);
      return DC_RC_NOT_CACHED;
    }
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccFindKey: unable to add key for %s\n", path);
    attempted();
    return DC_RC_NO_SLOT;
  }
  if (e2 != nullptr) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccFindKey: taking first key (hole) for %s\n", path);
    attempted();
  }
  *key = static_cast<int32_t>(k1);
  return DC_RC_NOT_CACHED;
}

// Null means a key out of range or a slot with no entry. The pointer belongs to the table and is
// valid until the entry is removed.
ccHashEntry* ccGetHashEntry(dcObject* obj, int32_t key) {
  if (obj == nullptr || obj->priv->entryTable == nullptr || key < 0 ||
      static_cast<uint32_t>(key) >= obj->priv->cacheHeader->numEntries)
    return nullptr;
  return obj->priv->entryTable[key];
}

// The old pointer is overwritten, not freed. The new entry passes to the table, which frees it
// with zorFree.
int ccSetHashEntry(dcObject* obj, int32_t key, ccHashEntry* entry) {
  if (obj == nullptr || obj->priv->entryTable == nullptr || key < 0 ||
      static_cast<uint32_t>(key) >= obj->priv->cacheHeader->numEntries)
    return RC_INVALID_PARM;
  obj->priv->entryTable[key] = entry;
  return 0;
}

int ccIsHashEntryEmpty(dcObject*, const ccHashEntry* entry) { return entry == nullptr || entry->rec.nameLength == 0; }

int ccAllocateHashEntry(dcObject* obj, int32_t key) {
  if (obj == nullptr || obj->priv->entryTable == nullptr || key < 0 ||
      static_cast<uint32_t>(key) >= obj->priv->cacheHeader->numEntries)
    return RC_INVALID_PARM;
  // An empty entry is refused too; only a null slot can be allocated.
  if (obj->priv->entryTable[key] != nullptr) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAllocateHashEntry: item %#8.8x is not empty.\n", static_cast<unsigned>(key));
    return RC_INVALID_PARM;
  }
  auto* e = static_cast<ccHashEntry*>(zorCalloc(1, sizeof(ccHashEntry), trSrcFile, __LINE__));
  if (e == nullptr) return RC_NO_MEMORY;
  obj->priv->entryTable[key] = e;
  return 0;
}

// Fills an entry that is already allocated and still empty; a null slot is refused.
int ccNewEntry(dcObject* obj, const char* pathName, uint64_t size, uint32_t fsID, int32_t key) {
  if (obj == nullptr || pathName == nullptr || obj->priv->entryTable == nullptr) return RC_INVALID_PARM;
  ccHashEntry* e = ccGetHashEntry(obj, key);
  if (e == nullptr) return RC_INVALID_PARM;
  if (!ccIsHashEntryEmpty(obj, e)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccNewEntry: entry at key %#8.8x is not empty.\n", static_cast<unsigned>(key));
    return RC_INVALID_PARM;
  }
  const size_t len = std::strlen(pathName);
  // The length is stored in 16 bits, and 0 is the mark of an empty entry.
  if (len == 0 || len > 0xFFFF) return RC_INVALID_PARM;
  // The copy is made before any field changes, so running out of memory leaves the entry empty.
  char* copy = static_cast<char*>(zorMalloc(len + 1, trSrcFile, __LINE__));
  if (copy == nullptr) return RC_NO_MEMORY;
  std::memcpy(copy, pathName, len + 1);
  e->rec.hashIndex = key;
  e->rec.compression = 0.0f;
  // While dirty is set ccShouldDeltaEncode asks for a full base, and while inUse is set
  // CcLruVictim passes the entry over.
  e->rec.dirty = 1;
  e->rec.inUse = 1;
  e->rec.baseEpoch = obj->priv->cacheHeader->epoch;
  e->rec.fsID = fsID;
  // Both sizes start as the file's size; ccAddFile later replaces baseSize with the size actually
  // stored.
  e->rec.baseSize = size;
  e->rec.fileBytes = size;
  e->rec.nextIndex = -1;
  e->rec.prevIndex = -1;
  e->rec.nameLength = static_cast<uint16_t>(len);
  e->pathName = copy;
  AddFsID(obj, fsID);
  return ccLruInsert(obj, key) == 0 ? 0 : DC_RC_LRU;
}

// Lets a caller that released the mutex check that the slot still holds its path.
int ccVerifyHashEntry(dcObject*, int32_t key, const char* pathName, const ccHashEntry* entry) {
  return entry != nullptr && entry->rec.hashIndex == key && pathName != nullptr && entry->pathName != nullptr &&
                 std::strcmp(entry->pathName, pathName) == 0
             ? 1
             : 0;
}

int ccHashValuesEqual(dcObject*, const uint32_t* a, const uint32_t* b) {
  // Null equals nothing, not even another null.
  if (a == nullptr || b == nullptr) return 0;
  return std::memcmp(a, b, 8 * sizeof(uint32_t)) == 0 ? 1 : 0;
}

// Frees memory only; the files and the stack links are the caller's business.
int ccRemoveEntry(dcObject* obj, int32_t key) {
  ccHashEntry* e = ccGetHashEntry(obj, key);
  if (e == nullptr) return RC_INVALID_PARM;
  if (e->pathName) zorFree(e->pathName, trSrcFile, __LINE__);
  zorFree(e, trSrcFile, __LINE__);
  obj->priv->entryTable[key] = nullptr;
  return 0;
}

int ccKillEntry(dcObject* obj, int32_t key) {
  // The stack removal needs the entry's links, so it comes before the entry is freed. The entry
  // goes even when its files could not be removed, and the file error is the one returned.
  ccLruRemove(obj, key);
  const int rc = ccRemoveFiles(obj, key);
  const int rc2 = ccRemoveEntry(obj, key);
  return rc != 0 ? rc : rc2;
}

// Frees the entries and the table but leaves the cached files on disk.
int ccCleanHashTable(dcObject* obj) {
  if (obj == nullptr || obj->priv == nullptr) return RC_INVALID_PARM;
  ccLruNewStack(obj);
  ccHashEntry** t = obj->priv->entryTable;
  if (t != nullptr) {
    for (uint32_t i = 0; i < obj->priv->cacheHeader->numEntries; ++i) {
      if (t[i] == nullptr) continue;
      if (t[i]->pathName) zorFree(t[i]->pathName, trSrcFile, __LINE__);
      zorFree(t[i], trSrcFile, __LINE__);
    }
    zorFree(t, trSrcFile, __LINE__);
  }
  obj->priv->entryTable = nullptr;
  return 0;
}

// Keeps a list of distinct ids whose head node must already exist. A head with id 0 is unused:
// adding 7 fills it, adding 9 appends a node, and adding 7 again changes nothing.
int AddFsID(dcObject* obj, uint32_t fsID) {
  fsIDTable* head = obj->priv->fsIdList;
  if (head == nullptr) return RC_INVALID_PARM;
  if (head->fsID == 0) {
    head->fsID = fsID;
    return 0;
  }
  fsIDTable* last = head;
  for (fsIDTable* n = head; n; n = n->next) {
    if (n->fsID == fsID) return 0;
    last = n;
  }
  auto* node = static_cast<fsIDTable*>(zorCalloc(1, sizeof(fsIDTable), trSrcFile, __LINE__));
  if (node == nullptr) return RC_NO_MEMORY;
  node->fsID = fsID;
  last->next = node;
  return 0;
}
