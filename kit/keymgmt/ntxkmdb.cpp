/*
 * Keeps the process-wide table of open key databases: a singly linked list under one mutex that
 * maps an integer handle to an entry with names, password and store objects. DBList_Init must run
 * first; DBList_add then fills the empty node at the end of the list and returns the handle by
 * which the other functions find the entry. Two entries can be linked as primary and secondary,
 * each holding the other's handle, and removing one clears the link in its partner. A successful
 * add hands the store objects to the table, and DBList_remove deletes them.
 */
#include "kit/keymgmt/ntxkmdb.h"

#include <cstring>

#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmmutex.h"

// The library's second hold on the core library's process-wide state.
static NTXCMSGlobal s_cmsGlobalDb;

namespace {

// A node with a null entry marks the end of the list; the table keeps one such node behind the
// last open entry.
struct Node {
  NTXKM_DBEntry* entry;
  Node* next;
};

struct Table {
  Node* head;
  Node* tail;
  osMutexSem mutex;  // 0 until DBList_Init made it
  int32_t lastHandle;
};
Table g_table;

// Holds the table mutex for a scope.
class TableLock {
 public:
  TableLock() { NTXKM_RequestMutex(g_table.mutex); }
  ~TableLock() { NTXKM_ReleaseMutex(g_table.mutex); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

// Stops at the empty end node. On a hit, before receives the preceding node, or null when the
// match is the head; on a miss it is not written. Takes no lock itself, so the caller must hold
// the table mutex.
NTXKM_DBEntry* DBList_find(int handle, Node** before) {
  Node* prev = nullptr;
  for (Node* n = g_table.head; n && n->entry; prev = n, n = n->next) {
    if (n->entry->handle == handle) {
      if (before) *before = prev;
      return n->entry;
    }
  }
  return nullptr;
}

// Treats an entry without a data store as not found, which keeps such entries out of primary and
// secondary links.
NTXKM_DBEntry* findStore(int handle) {
  NTXKM_DBEntry* e = DBList_find(handle, nullptr);
  return e && e->dataStore ? e : nullptr;
}

// The stand-in handle where the store's address gives none that may be used: a
// counter that skips 0 and the handles of open entries.
int32_t nextHandle() {
  for (;;) {
    // Unsigned arithmetic lets the counter wrap without signed overflow: after -1 the sum is 0,
    // which the test below rejects, and the next round yields 1.
    uint32_t next = static_cast<uint32_t>(g_table.lastHandle) + 1;
    g_table.lastHandle = static_cast<int32_t>(next);
    if (g_table.lastHandle != 0 && !DBList_find(g_table.lastHandle, nullptr)) return g_table.lastHandle;
  }
}

// Clears both ends of the link. The partner is looked up by handle, so one that is no longer in
// the list is simply passed over.
void DBList_detachFromPrimary(NTXKM_DBEntry* e) {
  if (!e->primaryHandle) return;
  if (NTXKM_DBEntry* p = DBList_find(e->primaryHandle, nullptr)) p->secondaryHandle = 0;
  e->primaryHandle = 0;
}

void DBList_detachSecondary(NTXKM_DBEntry* e) {
  if (!e->secondaryHandle) return;
  if (NTXKM_DBEntry* s = DBList_find(e->secondaryHandle, nullptr)) s->primaryHandle = 0;
  e->secondaryHandle = 0;
}

char* copy(const char* s) { return s ? NTXKM_Strdup(s) : nullptr; }

void freeWipedText(char* s) {
  if (!s) return;
  ntx_memset(s, 0, std::strlen(s), nullptr);
  NTXKM_Free(s);
}

}  // namespace

int DBList_Init() {
  KMCounterHold counter;
  if (g_table.mutex) return NTXKM_OK;
  g_table.mutex = NTXKM_CreateMutexSem();
  if (!g_table.mutex) return NTXKM_ERR_CREATE_MUTEX;
  int rc = NTXKM_OK;
  // Can only be taken now, since the lock uses the mutex created just above.
  TableLock lock;
  if (!g_table.head) {
    Node* n = static_cast<Node*>(NTXKM_Calloc(1, sizeof(Node)));
    if (n)
      g_table.head = g_table.tail = n;
    else
      rc = NTXKM_ERR_MEMORY_ALLOCATE;
  }
  return rc;
}

int DBList_add(int dbType, const char* keyDbFileName, const char* password, long passwordExpiry,
               const char* reqDbFileName, const char* crlDbFileName, bool reqDbPresent, bool crlDbPresent,
               NTXDBManager* dbManager, const char* moduleName, const char* tokenLabel, NTXDataStore* dataStore,
               NTXSlotManager* slotManager, int* handleOut) {
  if (!handleOut) return NTXKM_ERR_NULL_PARAMETER;
  *handleOut = 0;
  // Everything that needs memory is allocated before the lock is taken, so the locked part cannot
  // run out of memory halfway through changing the list. On any failure the three store objects
  // stay with the caller.
  NTXKM_DBEntry* e = static_cast<NTXKM_DBEntry*>(NTXKM_Calloc(1, sizeof(NTXKM_DBEntry)));
  Node* fresh = static_cast<Node*>(NTXKM_Calloc(1, sizeof(Node)));
  if (!e || !fresh) {
    NTXKM_Free(e);
    NTXKM_Free(fresh);
    return NTXKM_ERR_MEMORY_ALLOCATE;
  }
  e->dbType = -1;
  const char* texts[5] = {keyDbFileName, reqDbFileName, crlDbFileName, moduleName, tokenLabel};
  char* copies[5] = {};
  bool copied = true;
  for (int i = 0; i < 5; ++i) {
    copies[i] = copy(texts[i]);
    // A null text stays null and is no error; only a text that was given but could not be copied
    // counts as a failure.
    if (texts[i] && !copies[i]) copied = false;
  }
  char* pw = copy(password);
  if (!copied || (password && !pw)) {
    for (char* c : copies) NTXKM_Free(c);
    freeWipedText(pw);
    NTXKM_Free(e);
    NTXKM_Free(fresh);
    return NTXKM_ERR_MEMORY_ALLOCATE;
  }
  int rc = NTXKM_OK;
  {
    TableLock lock;
    if (!g_table.head || !g_table.tail) {
      rc = NTXKM_ERR_NOT_INITIALIZED;
    } else if (g_table.tail->entry || g_table.tail->next) {
      rc = NTXKM_ERR_DB_TABLE_CORRUPTED;
    } else {
      // The low 32 bits of the store's address; 0 or an open entry's handle is never
      // given out.
      e->handle = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dataStore)));
      // For example, a store at 0x7f1200345678 gets handle 0x00345678, or 3430008. Stores whose
      // addresses differ by a multiple of 4 GiB share those bits, and a null store gives 0; both
      // cases fall back to the counter.
      if (e->handle == 0 || DBList_find(e->handle, nullptr)) e->handle = nextHandle();
      e->dbType = dbType;
      e->keyDbFileName = copies[0];
      e->reqDbFileName = copies[1];
      e->crlDbFileName = copies[2];
      e->moduleName = copies[3];
      e->tokenLabel = copies[4];
      e->password = pw;
      e->passwordExpiry = passwordExpiry;
      e->reqDbPresent = reqDbPresent;
      e->crlDbPresent = crlDbPresent;
      e->dbManager = dbManager;
      e->dataStore = dataStore;
      e->slotManager = slotManager;
      // The empty tail receives the entry and the fresh node becomes the new empty tail: A, empty
      // turns into A, B, empty.
      g_table.tail->entry = e;
      g_table.tail->next = fresh;
      g_table.tail = fresh;
      *handleOut = e->handle;
    }
  }
  if (rc != NTXKM_OK) {
    for (char* c : copies) NTXKM_Free(c);
    freeWipedText(pw);
    NTXKM_Free(e);
    NTXKM_Free(fresh);
  }
  return rc;
}

// The list head and its nodes are read only under the table lock: another thread's
// remove unlinks and frees them.
NTXKM_DBEntry* DBList_get(int handle) {
  if (handle == 0 || !g_table.mutex) return nullptr;
  TableLock lock;
  if (!g_table.head) return nullptr;
  return DBList_find(handle, nullptr);
}

// An unknown handle is ignored. Pointers that DBList_get returned for this handle are invalid once
// the entry is removed.
void DBList_remove(int handle) {
  if (!g_table.mutex) return;
  TableLock lock;
  if (!g_table.head || !g_table.head->entry) return;
  Node* before = nullptr;
  NTXKM_DBEntry* e = DBList_find(handle, &before);
  if (!e) return;
  // The node found holds an entry, so it is never the empty tail, and the tail pointer needs no
  // change even when the last entry goes.
  Node* node = before ? before->next : g_table.head;
  if (before)
    before->next = node->next;
  else
    g_table.head = node->next;
  e->handle = 0;
  // The partners are still in the list and must drop their reference now, or they would keep a
  // handle that a later store might be given.
  DBList_detachFromPrimary(e);
  DBList_detachSecondary(e);
  NTXKM_Free(e->keyDbFileName);
  NTXKM_Free(e->reqDbFileName);
  NTXKM_Free(e->crlDbFileName);
  freeWipedText(e->password);
  delete e->dbManager;
  NTXKM_Free(e->moduleName);
  NTXKM_Free(e->tokenLabel);
  delete e->dataStore;
  delete e->slotManager;
  NTXKM_Free(e);
  NTXKM_Free(node);
}

int DBList_setSecondary(int handle, int secondaryHandle) {
  if (handle == 0 || secondaryHandle == 0 || handle == secondaryHandle) return NTXKM_ERR_INVALID_DB_HANDLE;
  TableLock lock;
  NTXKM_DBEntry* p = findStore(handle);
  NTXKM_DBEntry* s = findStore(secondaryHandle);
  if (!p || !s) return NTXKM_ERR_INVALID_DB_HANDLE;
  // A secondary serves one primary at a time. Linking the same pair again is allowed.
  if (s->primaryHandle && s->primaryHandle != handle) return NTXKM_ERR_SECONDARY_KEYDB_TO_OTHER;
  // Old links are cleared before the new one is set. If 5 had secondary 7 and now gets 9, then 7
  // loses its primary, and 5 and 9 point at each other.
  DBList_detachSecondary(p);
  DBList_detachFromPrimary(s);
  p->secondaryHandle = secondaryHandle;
  s->primaryHandle = handle;
  return NTXKM_OK;
}

int DBList_unsetSecondary(int handle) {
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  TableLock lock;
  NTXKM_DBEntry* p = findStore(handle);
  if (!p) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!p->secondaryHandle) return NTXKM_ERR_NO_SECONDARY_KEYDB;
  NTXKM_DBEntry* s = findStore(p->secondaryHandle);
  // The primary names a secondary that has no open store, so the link is reported as broken and
  // both fields stay as they are.
  if (!s) return NTXKM_ERR_DB_TABLE_CORRUPTED;
  p->secondaryHandle = 0;
  s->primaryHandle = 0;
  return NTXKM_OK;
}

int DBList_count() {
  if (!g_table.mutex) return 0;
  TableLock lock;
  int n = 0;
  // The empty end node is not counted, so a table that was just initialised gives 0.
  for (Node* node = g_table.head; node && node->entry; node = node->next) ++n;
  return n;
}
