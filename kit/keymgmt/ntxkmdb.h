// The open-database table: every open key database is one entry behind a non-zero
// integer handle.  The table owns the entry's strings, manager, store and slot manager
// until the entry is removed.  Each operation holds library mutex 1 for its own length
// only; an entry handed out is not locked while the caller works with it.
#pragma once

#include <cstdint>

class NTXDBManager;
class NTXDataStore;
class NTXSlotManager;

struct NTXKM_DBEntry {
  int32_t handle;           // 0 once removed
  int32_t primaryHandle;    // the database this one is the secondary of; 0 none
  int32_t secondaryHandle;  // this database's secondary; 0 none
  int32_t dbType;           // 1 key-database file, 2 token, 5 PKCS#12 file; -1 unset
  char* keyDbFileName;
  char* reqDbFileName;
  char* crlDbFileName;
  char* password;           // wiped before it is freed
  int64_t passwordExpiry;   // seconds since 1970; 0 none
  unsigned char reqDbPresent;
  unsigned char crlDbPresent;
  NTXDBManager* dbManager;
  char* moduleName;
  char* tokenLabel;
  NTXDataStore* dataStore;  // an entry without one counts as no database
  NTXSlotManager* slotManager;
};

// 0, 82 (no mutex) or 79 (no first node); 0 at once when the mutex exists.
int DBList_Init();
// Adds an entry (strings copied) and stores its new handle: 0; 66 null handleOut; 79;
// 77 no table; 78 a broken list end.  On success the table owns the three objects;
// on failure the caller still does.  A handle is never 0 and never that of an open entry.
int DBList_add(int dbType, const char* keyDbFileName, const char* password, long passwordExpiry,
               const char* reqDbFileName, const char* crlDbFileName, bool reqDbPresent, bool crlDbPresent,
               NTXDBManager* dbManager, const char* moduleName, const char* tokenLabel, NTXDataStore* dataStore,
               NTXSlotManager* slotManager, int* handleOut);
// The entry of the handle, or null (for 0, an unknown handle, or no table).
NTXKM_DBEntry* DBList_get(int handle);
// Removes the entry, breaks its links and releases what it owns; silent when unknown.
void DBList_remove(int handle);
// 0; 100 for a handle 0, equal handles or an entry missing or without store; 135 when
// the secondary already serves another database.
int DBList_setSecondary(int handle, int secondaryHandle);
// 0; 100 as above; 136 no secondary; 78 the secondary's entry missing.
int DBList_unsetSecondary(int handle);
// The number of open entries (for the tests).
int DBList_count();
