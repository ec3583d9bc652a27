// Cache object: the locked key/value database under every local database.  It adds
// to the B-tree a recursive mutex for the threads of a process, an optional lock file
// ("<db>.Lock") against other processes, and a cache control record of its own inside
// the B-tree's user control record.  Owners derive from it and override only the
// destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "common/db/jbbtreev.h"
#include "common/unx/sys/psthreadsync.h"

struct dbLockHandle;

enum : uint32_t {
  CACHE_CTRL_MAGIC = 0xCDEF,
  CACHE_CTRL_SIZE = 4038,
  CACHE_OWNER_DATA_SIZE = 4032,
  CACHE_NAME_BUF = 1280,  // database and lock-file names, terminator included
  CACHE_DBID_BASE = 0x20,
};

// Database types in use (the constructor's type; the record stores type + 0x20).
enum : char {
  dbTypeBaCache = 1,
  dbTypeSnapdiff = 2,
  dbTypeNodeRepl = 3,  // node-replication table and deduplication cache
  dbTypeNodeProxy = 0x11,
  dbTypeFilespace = 0x12,
  dbTypeObject = 0x13,
};

// Cache control record at the start of the B-tree's user control record (offset 36).
struct cacheCntrlRec {
  uint8_t dbid;  // type + 0x20
  uint8_t zero;
  uint16_t magic;  // 0xCDEF
  uint8_t versionMajor;
  uint8_t versionMinor;
  unsigned char ownerData[CACHE_OWNER_DATA_SIZE];
};
static_assert(sizeof(cacheCntrlRec) == CACHE_CTRL_SIZE, "cache control record is 4,038 bytes");
static_assert(offsetof(cacheCntrlRec, ownerData) == 6, "owner data at offset 6");

// Walk callback: (key, data, argument) -> 0 to go on, else stops the walk.
typedef int (*dbQueryCallback_t)(const char* key, void* data, void* arg);

// Reads the cache control record of a database file by name: 0, -1, 104, 152, 224,
// 225, 227 or 228; *state (when given) receives the file's state.
int dbReadCtrlRec(const char* fileName, cacheCntrlRec* record, dbState_t* state);

class cacheObject : public bTree {
 public:
  cacheObject(uint16_t dataLength, uint16_t maxKeySize, char dbType, const void* ownerData, uint16_t ownerLength);

  // Entry callback of the B-tree walk: the installed callback's result, 121 when none.
  int walkCallback(const char* key, const void* data) override;
  ~cacheObject() override;

  // Read-only open without retries: 1 or 0.
  virtual int dbOpenReadOnly(const char* name, int newFlag, int lockFlag);
  // 1 (open) or 0 with resultCode.  newFlag 1 re-creates the database; lockFlag 1
  // takes the lock file, trying retries more times delayMs apart.
  virtual int dbOpen(const char* name, int newFlag, int lockFlag, int retries, int delayMs);
  virtual void dbClose();
  // Closes and removes the database file; resultCode tells the outcome.
  virtual void dbDelete();
  // A new empty database that keeps the cache control record: 1 or 0.
  virtual int dbRestart(int lockFlag);
  // 0, 119 (key too long) or -1.
  virtual int dbDelEntry(const char* key);
  virtual int dbUpdEntry(const char* key, const void* data);
  // Walks the whole database, or from startKey, through callback: 0 or its result.
  virtual int dbQuery(dbQueryCallback_t callback, const char* startKey, void* arg);
  // A copy of the key's data (valid until the next look-up), null when absent, or the
  // pointer value -1 on failure.
  virtual void* dbQueryEntry(const char* key);
  virtual int dbEntryExists(const char* key);
  virtual int dbRenEntry(const char* oldKey, const char* newKey, int replace);
  virtual unsigned char* dbGetCtrlRec();
  virtual int dbSetCtrlRec(const void* ownerData, uint16_t length);
  virtual char* dbGetDBName(char* buffer);
  // Copies every entry and the owner data into a new database: 1 or 0.
  virtual int dbCopy(const char* destination);
  virtual int64_t GetDbSize();
  // Rebuilds the database without its free slots: 0 or a result code.
  virtual int dbReclaimSpace(int saveDirFlag, const char* saveDir);

  int dbWriteCtrlRec();
  uint64_t dbGetDBSize();
  void dbInstallWalkCallback(dbQueryCallback_t callback, void* arg);
  void initCtrlRec(const void* ownerData);

  int resultCode;  // result of the last operation

  // For the owners and the tests.
  bool isDbOpen() const { return openFlag != 0; }
  bool holdsLock() const { return locked != 0; }

 protected:
  // Locks the mutex; on failure logs failText (which takes the code) and sets resultCode 13.
  int lockMutex(const char* failText);
  void unlockMutex();
  int openFile(const char* name, int newFlag);  // B-tree open and stamp, lock held
  void releaseLock();
  bool timing() const;
  void startTimer();
  uint32_t stopTimer(const char* what);

  char dbName[CACHE_NAME_BUF];
  char lockFileName[CACHE_NAME_BUF];
  dbLockHandle* lockHandle;  // the shared lock-file descriptor while locked
  int32_t locked;
  int32_t readOnlyFlag;
  uint8_t typeId;
  uint16_t ownerDataLength;
  int32_t openFlag;
  uint16_t dataLength;
  uint16_t maxKeySize;
  uint32_t maxKeyLength;
  clock_t startClock;
  clock_t endClock;
  uint32_t elapsed;
  char elapsedText[20];
  uint32_t queries, updates, deletes;
  uint32_t queryTime, updateTime, deleteTime;
  dbQueryCallback_t callback;
  void* callbackArg;
  zorMutex_t mutex;
  bool mutexMade;
  cacheCntrlRec* ccr;
};

// Copies one entry into the destination cache object (the walk's argument).
int dbCopyCallback(const char* key, void* data, void* destination);
// Elapsed microseconds as "mm:ss:mmm" ("< 1 ms" below a millisecond, 00:00:000 for
// negative times) into buffer (at least 20 bytes); returns buffer.
char* formatElapsedTime(char* buffer, int32_t microseconds);
