// Cache object over the B-tree database file.
#include "common/db/cacheobj.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/db/dblock.h"
#include "common/mem/zormem.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/svc/instr.h"
#include "common/nls/logfile.h"
#include "common/ut/pkfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Wraps a B-tree file as a keyed store with its own control record, an optional lock file against
// other processes, timing figures and a result code. A caller constructs a cacheObject, checks
// resultCode, opens it, then queries, updates, deletes or walks entries. Many operations hold the
// object's mutex while calling others that take it again, so the mutex has to allow relocking by
// its owner. Space is reclaimed by copying the entries into a new file that then replaces the old
// one. A query returns null for an absent key and kFailedPtr for an error, so callers must test
// both.
void* const kFailedPtr = reinterpret_cast<void*>(-1);

// Copies text into a name buffer: false when it does not fit.
bool copyName(char* buf, const char* text, const char* suffix) {
  const size_t a = std::strlen(text);
  const size_t b = suffix ? std::strlen(suffix) : 0;
  // The sum must leave one byte for the terminator, so the longest text that fits is
  // CACHE_NAME_BUF - 1. On failure the buffer is left as it was.
  if (a + b >= CACHE_NAME_BUF) return false;
  std::memcpy(buf, text, a);
  if (b) std::memcpy(buf + a, suffix, b);
  buf[a + b] = '\0';
  return true;
}

}  // namespace

// Takes microseconds and writes minutes, seconds and milliseconds into a buffer of at least 20
// bytes. For 65432100, s is 65 and ms is 432, giving "01:05:432"; anything from 0 to 999 prints as
// "< 1 ms".
char* formatElapsedTime(char* buffer, int32_t t) {
  if (t < 0) {
    std::snprintf(buffer, 20, "00:00:000");
  } else if (t < 1000) {
    std::snprintf(buffer, 20, "< 1 ms");
  } else {
    const int s = t / 1000000;
    const int ms = (t % 1000000) / 1000;
    std::snprintf(buffer, 20, "%02d:%02d:%03d", s / 60, s % 60, ms);
  }
  return buffer;
}

// A constructor cannot return a code, so resultCode carries the outcome. After an early return
// mutexMade is still false, and every later lockMutex call then fails with 13 instead of using a
// mutex that was not made.
cacheObject::cacheObject(uint16_t dataLen_, uint16_t maxKey, char dbType, const void* ownerData, uint16_t ownerLength)
    : bTree(dataLen_, maxKey),
      resultCode(0),
      lockHandle(nullptr),
      locked(0),
      readOnlyFlag(0),
      typeId(static_cast<uint8_t>(dbType + CACHE_DBID_BASE)),
      ownerDataLength(0),
      openFlag(0),
      dataLength(dataLen_),
      maxKeySize(maxKey),
      maxKeyLength(0),
      startClock(0),
      endClock(0),
      elapsed(0),
      queries(0),
      updates(0),
      deletes(0),
      queryTime(0),
      updateTime(0),
      deleteTime(0),
      callback(nullptr),
      callbackArg(nullptr),
      mutexMade(false),
      ccr(reinterpret_cast<cacheCntrlRec*>(cr.ucr)) {
  dbName[0] = '\0';
  lockFileName[0] = '\0';
  elapsedText[0] = '\0';
  if (dbErrno != 0) {
    resultCode = dbErrno;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "cacheObject::cacheObject(): base btree class constructor: dbErrno %d: %s",
                 dbErrno, strerror(dbErrno));
    return;
  }
  // Owner data longer than the area is dropped whole, leaving length 0 and a zeroed area, whereas
  // dbSetCtrlRec cuts it to size.
  if (ownerData != nullptr && ownerLength > 0 && ownerLength <= CACHE_OWNER_DATA_SIZE) ownerDataLength = ownerLength;
  const int rc = psMutexInit(&mutex, nullptr, nullptr);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "cacheObject(): psMutexInit() returned %d .\n", rc);
    resultCode = 13;
    return;
  }
  mutexMade = true;
  // No file is open yet, so this fills the record in memory only; openFile writes it when the file
  // is new or carries no valid record.
  initCtrlRec(ownerData);
  instrObj.instrStart(instrDBOPS);
}

cacheObject::~cacheObject() {
  // dbClose locks the mutex, so it has to run before the mutex is destroyed. The releaseLock after
  // it covers a lock handle still held without an open file.
  if (openFlag) dbClose();
  releaseLock();
  instrObj.instrStop(instrDBOPS);
  if (mutexMade) psMutexDestroy(&mutex);
  if (TR_DBPERF || TR_DBSTATS) {
    char t1[20], a1[20], t2[20], a2[20], t3[20], a3[20];
    auto avg = [](char* buf, uint32_t total, uint32_t count) -> const char* {
      // Guards the division below when no operation of this kind was timed.
      if (count == 0) {
        std::snprintf(buf, 20, "N/A");
        return buf;
      }
      return formatElapsedTime(buf, static_cast<int32_t>(total / count));
    };
    TRACE_VA(1, trSrcFile, __LINE__,
             "\n---------Cumulative DB Statistics---------\n"
             "    Total Query Operations         : %u\n"
             "    Total Query Time               : %s\n"
             "    Avg   Query Time               : %s\n"
             "    Total Insert/Update Operations : %u\n"
             "    Total Insert Time              : %s\n"
             "    Avg   Insert/Update Time       : %s\n"
             "    Total Delete Operations        : %u\n"
             "    Total Delete Time              : %s\n"
             "    Avg   Delete Time              : %s\n"
             "    Max   Key Length  (characters) : %d\n"
             "----------------------------------------------\n\n",
             queries, formatElapsedTime(t1, static_cast<int32_t>(queryTime)), avg(a1, queryTime, queries), updates,
             formatElapsedTime(t2, static_cast<int32_t>(updateTime)), avg(a2, updateTime, updates), deletes,
             formatElapsedTime(t3, static_cast<int32_t>(deleteTime)), avg(a3, deleteTime, deletes),
             static_cast<int>(maxKeyLength));
  }
}

bool cacheObject::timing() const { return TR_DBPERF || TR_DBSTATS; }

void cacheObject::startTimer() {
  if (timing()) startClock = clock();
}

// The text is used as a format with exactly one %s, the formatted time. clock() counts processor
// time, so time spent waiting for the disk or a lock is not in the figure. With timing off it
// returns 0, which adds nothing to a total.
uint32_t cacheObject::stopTimer(const char* what) {
  if (!timing()) return 0;
  endClock = clock();
  const long us = static_cast<long>(endClock - startClock) * (1000000L / CLOCKS_PER_SEC);
  elapsed = static_cast<uint32_t>(us < 0 ? 0 : us);
  formatElapsedTime(elapsedText, static_cast<int32_t>(elapsed));
  if (TR_DBPERF && what) TRACE_VA(1, trSrcFile, __LINE__, what, elapsedText);
  return elapsed;
}

// The text must hold one %d for the mutex return code. On a nonzero result the mutex is not held,
// so the caller must return without unlocking.
int cacheObject::lockMutex(const char* failText) {
  if (!mutexMade) {
    resultCode = 13;
    return 13;
  }
  const int rc = psMutexLock(&mutex, 1);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, failText, rc);
    resultCode = 13;
    return 13;
  }
  return 0;
}

void cacheObject::unlockMutex() { psMutexUnlock(&mutex); }

// ccr points into the base class's control record, so filling it here changes what WriteCtrlRec
// later puts in the file.
void cacheObject::initCtrlRec(const void* ownerData) {
  ccr->dbid = typeId;
  ccr->zero = 0;
  ccr->magic = CACHE_CTRL_MAGIC;
  ccr->versionMajor = 1;
  ccr->versionMinor = 0;
  if (ownerData != nullptr && ownerDataLength != 0) {
    // dbCopy passes the record's own area, for which there is nothing to move. Only
    // ownerDataLength bytes are replaced; the bytes after them keep their values.
    if (ownerData != ccr->ownerData) std::memmove(ccr->ownerData, ownerData, ownerDataLength);
  } else {
    std::memset(ccr->ownerData, 0, CACHE_OWNER_DATA_SIZE);
  }
  if (openFlag) {
    const int rc = dbWriteCtrlRec();
    if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbOpen(): initCtrlRec(): rc=%d .\n", rc);
  }
}

int cacheObject::walkCallback(const char* key, const void* data) {
  // With no callback installed the walk gets RC_NO_MORE, which dbQuery turns into success.
  if (callback == nullptr) return RC_NO_MORE;
  if (instrObj.isOn()) instrObj.beginCategory(instrDBTreewalkCallback);
  const int rc = callback(key, const_cast<void*>(data), callbackArg);
  if (instrObj.isOn()) instrObj.endCategory(instrDBTreewalkCallback);
  return rc;
}

void cacheObject::dbInstallWalkCallback(dbQueryCallback_t cb, void* arg) {
  callback = cb;
  callbackArg = arg;
}

// Harmless when no lock is held, so the close, delete and failure paths call it without checking.
void cacheObject::releaseLock() {
  if (lockHandle) dbLockRelease(lockHandle);
  lockHandle = nullptr;
  locked = 0;
}

// Opens the B-tree file with the lock (if any) already taken, and stamps a record
// that the file does not carry yet.  1 or 0.
int cacheObject::openFile(const char* name, int newFlag) {
  // Opening a file can load its own record over ccr, so the prepared one is kept aside for a file
  // that has none.
  unsigned char stamp[CACHE_CTRL_SIZE];
  std::memcpy(stamp, ccr, CACHE_CTRL_SIZE);
  // The base class's flag has to be in place before openBtDb runs.
  if (readOnlyFlag) readOnly = 1;
  startTimer();
  const int rc = openBtDb(name, newFlag == 1 ? 1 : 0);
  stopTimer("dbOpen(): DB Open Operation - Elapsed time %s \n");
  if (rc != 0) {
    resultCode = rc;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbOpen(): Error opening database '%s', openBtDb(): rc=%d .\n", name, rc);
    return 0;
  }
  // Set before the stamp is written, because dbWriteCtrlRec refuses to work on a closed database.
  // If that write fails, the method returns 0 with the file still open.
  openFlag = 1;
  // A new file, a type id below the base or a wrong magic number means there is no usable record;
  // otherwise the record read from the file stays in force.
  if (newFlag == 1 || ccr->dbid < CACHE_DBID_BASE || ccr->magic != CACHE_CTRL_MAGIC) {
    // The record the constructor (or the last stamp) made.
    std::memcpy(ccr, stamp, CACHE_CTRL_SIZE);
    ccr->dbid = typeId;
    ccr->magic = CACHE_CTRL_MAGIC;
    ccr->versionMajor = 1;
    ccr->versionMinor = 0;
    const int wrc = dbWriteCtrlRec();
    if (wrc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbOpen(): dbWriteCtrlRec(): rc=%d .\n", wrc);
      return 0;
    }
  }
  return 1;
}

int cacheObject::dbOpen(const char* name, int newFlag, int lockFlag, int retries, int delayMs) {
  if (lockMutex("dbOpen(): psMuxtexLock() returned %d.\n") != 0) return 0;
  resultCode = 0;
  // An open object reports success without comparing the name or flags, so switching to another
  // file needs a dbClose first.
  if (openFlag) {
    unlockMutex();
    return 1;
  }
  // The lock name is five characters longer than the database name, so a name that fits alone can
  // still be refused when a lock is asked for. For "cache.db" the lock file is "cache.db.Lock".
  if (name == nullptr || name[0] == '\0' || !copyName(dbName, name, nullptr) ||
      (lockFlag == 1 && !copyName(lockFileName, name, ".Lock"))) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbOpen(): missing name, or name longer than %d bytes.\n",
                 static_cast<int>(CACHE_NAME_BUF - 1));
    resultCode = RC_INVALID_PARM;
    unlockMutex();
    return 0;
  }
  if (lockFlag == 1) {
    int rc = 0;
    // Taken before the database file is touched, so two processes that both ask for the lock
    // cannot create or stamp the file at once. A negative retry count is treated as 0.
    lockHandle = dbLockAcquire(lockFileName, retries < 0 ? 0 : retries, delayMs, &rc);
    if (lockHandle == nullptr) {
      if (rc == RC_LOCK_FILE)
        trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbOpen(): error opening/creating lock file '%s' .\n", lockFileName);
      else
        trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB,
                     "dbOpen(): Unable to open db '%s' in exclusive mode: lockExclusive failed after %d retries.\n", dbName,
                     retries);
      resultCode = rc;
      unlockMutex();
      return 0;
    }
    locked = 1;
  }
  const int ok = openFile(dbName, newFlag);
  // The lock is kept if the file opened but its stamp could not be written; dbClose then releases
  // both.
  if (!ok && !openFlag) releaseLock();
  unlockMutex();
  return ok;
}

// Leaves its request in readOnlyFlag, which openFile passes to the base class; dbClose and
// dbDelete clear it again when they close the file. A lock is asked for with no retries.
int cacheObject::dbOpenReadOnly(const char* name, int newFlag, int lockFlag) {
  readOnlyFlag = 1;
  return dbOpen(name, newFlag, lockFlag, 0, 0);
}

void cacheObject::dbClose() {
  if (!openFlag) return;
  if (lockMutex("dbClose(): psMutexLock() returned %d.\n") != 0) return;
  resultCode = 0;
  startTimer();
  // The file is closed before the lock is released, so the next process to get the lock does not
  // meet a database still being closed.
  closeBtDb(nullptr, 0);
  stopTimer("dbClose(): DB Close Operation - Elapsed time %s \n");
  releaseLock();
  openFlag = 0;
  readOnlyFlag = 0;
  readOnly = 0;
  unlockMutex();
}

void cacheObject::dbDelete() {
  if (lockMutex("dbDelete(): psMutexLock() returned %d .\n") != 0) return;
  resultCode = 0;
  if (openFlag) {
    closeBtDb(nullptr, 0);
    openFlag = 0;
    readOnlyFlag = 0;
    readOnly = 0;
  }
  releaseLock();
  // A database file that is not there is already deleted: no wait, no failure (a
  // restart of a database never created must succeed).
  if (dbName[0] != '\0' && std::remove(dbName) != 0 && errno != ENOENT) {
    // One more attempt follows a pause of 5000, or of the test flag's value times 1000 when that
    // flag is on: 2 gives 2000. The mutex stays held meanwhile, so other threads using this object
    // wait too.
    const int wait = TEST_CACHEDELETEREPEATTIME.on ? TEST_CACHEDELETEREPEATTIME.value * 1000 : 5000;
    psThreadDelay(static_cast<unsigned>(wait < 0 ? 0 : wait));
    if (std::remove(dbName) != 0 && errno != ENOENT) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbDelete(): remove('%s'): errno %d: \"%s\".\n", dbName, errno,
                   strerror(errno));
      resultCode = errno;
    }
  }
  // The owner data goes with the file; dbRestart saves the record beforehand for this reason.
  std::memset(ccr, 0, CACHE_CTRL_SIZE);
  unlockMutex();
}

int cacheObject::dbRestart(int lockFlag) {
  if (lockMutex("dbRestart(): psMuxtexLock() returned %d.\n") != 0) return 0;
  unsigned char saved[CACHE_CTRL_SIZE];
  std::memcpy(saved, ccr, CACHE_CTRL_SIZE);
  resultCode = 0;
  dbDelete();
  if (resultCode != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbRestart(): dbDelete '%s': result=%d .\n", dbName, resultCode);
    unlockMutex();
    return 0;
  }
  // dbOpen copies its argument into dbName, so passing dbName itself would make memcpy work on
  // overlapping memory.
  char name[CACHE_NAME_BUF];
  std::memcpy(name, dbName, CACHE_NAME_BUF);
  if (!dbOpen(name, 1, lockFlag, 0, 0)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbRestart(): dbOpen('%s', bTrue, %s): failed, result code =%d .\n",
                 name, lockFlag == 1 ? "bTrue" : "bFalse", resultCode);
    unlockMutex();
    return 0;
  }
  // The open has just stamped a record with blank owner data; the saved one goes back into memory
  // and then to the file.
  std::memcpy(ccr, saved, CACHE_CTRL_SIZE);
  const int rc = dbWriteCtrlRec();
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbRestart(): dbWriteCtrlRec() returned %d (result=%d).\n", rc, resultCode);
    unlockMutex();
    return 0;
  }
  unlockMutex();
  return 1;
}

int cacheObject::dbUpdEntry(const char* key, const void* data) {
  if (lockMutex("dbUpdEntry(): psMuxtexLock() returned %d.\n") != 0) return -1;
  if (!openFlag) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbUpdEntry(): db hasn't been opened.\n");
    resultCode = 13;
    unlockMutex();
    return -1;
  }
  if (key == nullptr) key = "";
  const size_t len = std::strlen(key);
  // The terminator counts towards the key size: with maxKeySize 10 the longest key accepted has 9
  // characters. A null key is treated as the empty key.
  if (len + 1 > maxKeySize) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbUpdEntry(): Size %d of key '%s' equals or exceeds DB maximum key size %d .\n",
                 static_cast<int>(len), key, static_cast<int>(maxKeySize));
    resultCode = RC_NAME_TOO_LONG;
    unlockMutex();
    return RC_NAME_TOO_LONG;
  }
  if (instrObj.isOn()) instrObj.beginCategory(instrDBInsUpdate);
  startTimer();
  const int rc = Insert(key, data);
  // Totals and counts grow only while timing is on, so the statistics cover the timed operations
  // alone.
  if (timing()) {
    updateTime += stopTimer("dbUpdEntry(): DB Insert/Update Entry Operation - Elapsed time %s \n");
    ++updates;
  }
  if (instrObj.isOn()) instrObj.endCategory(instrDBInsUpdate);
  if (len > maxKeyLength) maxKeyLength = static_cast<uint32_t>(len);
  if (rc != 0) {
    resultCode = dbErrno;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbUpdEntry(): Insert(): errno = %d, \"%s\"\n", dbErrno, strerror(dbErrno));
    unlockMutex();
    return -1;
  }
  resultCode = 0;
  unlockMutex();
  return 0;
}

int cacheObject::dbDelEntry(const char* key) {
  if (lockMutex("dbDelEntry(): psMutexLock() returned %d.\n") != 0) return -1;
  if (!openFlag) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbDelEntry(): db file '%s' hasn't been opened.\n", dbName);
    resultCode = 13;
    unlockMutex();
    return -1;
  }
  if (key == nullptr) key = "";
  const size_t len = std::strlen(key);
  if (len > maxKeySize) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbDelEntry(): Size %d of key '%s' exceeds DB maximum key size %d .\n",
                 static_cast<int>(len), key, static_cast<int>(maxKeySize));
    resultCode = RC_NAME_TOO_LONG;
    unlockMutex();
    return RC_NAME_TOO_LONG;
  }
  if (instrObj.isOn()) instrObj.beginCategory(instrDBDelete);
  startTimer();
  const int rc = Delete(key);
  if (timing()) {
    deleteTime += stopTimer("dbDelEntry(): DB Del Entry Operation - Elapsed time %s \n");
    ++deletes;
  }
  if (instrObj.isOn()) instrObj.endCategory(instrDBDelete);
  // Only -1 counts as a failure; any other value from Delete is reported as 0.
  if (rc == -1) {
    resultCode = dbErrno;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbDelEntry(): Delete(): errno %d: \"%s\"\n", dbErrno, strerror(dbErrno));
    unlockMutex();
    return -1;
  }
  resultCode = 0;
  unlockMutex();
  return 0;
}

// Returns what Search found, null with RC_NOT_FOUND for an absent key, or kFailedPtr with the
// reason in resultCode. The data is not copied here; dbRenEntry, for one, takes a copy before its
// next call.
void* cacheObject::dbQueryEntry(const char* key) {
  if (lockMutex("dbQueryEntry(): psMuxtexLock() returned %d .\n") != 0) return kFailedPtr;
  if (!openFlag) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbQueryEntry(): db hasn't been opened.\n");
    resultCode = 13;
    unlockMutex();
    return kFailedPtr;
  }
  if (key == nullptr) key = "";
  const size_t len = std::strlen(key);
  // dbUpdEntry refuses keys of this length, so such a key is simply absent, not an error.
  if (len + 1 > maxKeySize) {
    TRACE_VA(TR_CACHEDB, trSrcFile, __LINE__, "dbQueryEntry(): key of %d bytes cannot exist.\n", static_cast<int>(len));
    resultCode = RC_NOT_FOUND;
    unlockMutex();
    return nullptr;
  }
  resultCode = 0;
  if (instrObj.isOn()) instrObj.beginCategory(instrDBQuery);
  startTimer();
  unsigned char* found = Search(key);
  if (timing()) {
    queryTime += stopTimer("dbQueryEntry(): DB Query Entry Operation - Elapsed time %s \n");
    ++queries;
  }
  if (instrObj.isOn()) instrObj.endCategory(instrDBQuery);
  if (len > maxKeyLength) maxKeyLength = static_cast<uint32_t>(len);
  void* result = found;
  if (found == nullptr) {
    // Search returns null both for a missing key and for a failure; dbErrno tells them apart.
    if (dbErrno == 0) {
      resultCode = RC_NOT_FOUND;
    } else {
      resultCode = dbErrno;
      trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbQueryEntry(): Search(): errno = %d, \"%s\"\n", dbErrno,
                   strerror(dbErrno));
      result = kFailedPtr;
    }
  }
  unlockMutex();
  return result;
}

// The mutex is held across the query and the test, so another thread cannot change resultCode in
// between. A found key leaves resultCode at RC_EXISTS, not 0, so callers should go by the return
// value.
int cacheObject::dbEntryExists(const char* key) {
  if (lockMutex("dbEntryExists(): psMuxtexLock() returned %d .\n") != 0) return 0;
  dbQueryEntry(key);
  int r = 0;
  if (resultCode == 0) {
    resultCode = RC_EXISTS;
    r = 1;
  }
  unlockMutex();
  return r;
}

int cacheObject::dbRenEntry(const char* oldKey, const char* newKey, int replace) {
  void* p = dbQueryEntry(oldKey);
  if (p == nullptr || p == kFailedPtr) {
    if (resultCode == RC_NOT_FOUND)
      trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbRenEntry(): Entry '%s' doesn't exist.\n", oldKey ? oldKey : "");
    else
      trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbRenEntry(): query of entry '%s' failed.\n", oldKey ? oldKey : "");
    return resultCode;
  }
  // Renaming an entry to its own key changes nothing.
  if (newKey != nullptr && std::strcmp(oldKey, newKey) == 0) {
    resultCode = 0;
    return 0;
  }
  auto* data = static_cast<unsigned char*>(zorMalloc(dataLength ? dataLength : 1, trSrcFile, __LINE__));
  if (data == nullptr) {
    resultCode = RC_NO_MEMORY;
    return RC_NO_MEMORY;
  }
  // Copied now because the calls below search and change the tree, after which p may no longer
  // point at this entry's data.
  std::memcpy(data, p, dataLength);
  // Without replace, data already stored under the new key wins: if A holds 1 and B holds 2,
  // renaming A to B leaves B with 2 and removes A.
  if (replace == 0) {
    void* q = dbQueryEntry(newKey);
    if (q != nullptr && q != kFailedPtr) {
      TRACE_VA(TR_CACHEDB, trSrcFile, __LINE__,
               "dbRenEntry(): key '%s' exists and replace not specifed, existing data record will kept.\n", newKey);
      std::memcpy(data, q, dataLength);
    }
  }
  // The new entry is written before the old one is deleted, so a failure in between leaves the
  // data under both keys and not under neither.
  int rc = dbUpdEntry(newKey, data);
  zorFree(data, trSrcFile, __LINE__);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbRenEntry(): Error updating '%s'.\n", newKey ? newKey : "");
    return rc;
  }
  rc = dbDelEntry(oldKey);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbRenEntry(): Error deleting '%s'.\n", oldKey);
    return rc;
  }
  return 0;
}

// The mutex stays held for the whole walk: the callback may use this object from the same thread,
// while other threads wait until the walk ends.
int cacheObject::dbQuery(dbQueryCallback_t cb, const char* startKey, void* arg) {
  if (lockMutex("dbQuery(): psMuxtexLock() returned %d .\n") != 0) return -1;
  if (!openFlag) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbQuery(): db hassn't been opened.\n");
    resultCode = 13;
    unlockMutex();
    return -1;
  }
  dbInstallWalkCallback(cb, arg);
  resultCode = 0;
  if (instrObj.isOn()) instrObj.beginCategory(instrDBTreewalk);
  if (timing()) startClock = clock();
  // A null or empty start key walks the whole tree, any other only the part WalkSubtree selects
  // for it.
  int rc = (startKey != nullptr && startKey[0] != '\0') ? WalkSubtree(startKey) : WalkTree();
  if (timing()) {
    endClock = clock();
    const long us = static_cast<long>(endClock - startClock) * (1000000L / CLOCKS_PER_SEC);
    formatElapsedTime(elapsedText, static_cast<int32_t>(us));
    TRACE_VA(1, trSrcFile, __LINE__, "dbQuery(): DB Walk %s DB Operation - Elapsed time %s \n",
             startKey != nullptr ? "Partial" : "Entire", elapsedText);
  }
  if (instrObj.isOn()) instrObj.endCategory(instrDBTreewalk);
  // RC_NO_MORE is the normal way to end a walk early and counts as success.
  if (rc == RC_NO_MORE) rc = 0;
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbQuery(): WalkTree(): rc = %d.\n", rc);
    // When the callback itself caused the stop, dbErrno may be 0, so callers must go by the return
    // value.
    resultCode = dbErrno;
  }
  unlockMutex();
  return rc;
}

// Points into the live record, not a copy: changes made through it reach the file only with the
// next control record write.
unsigned char* cacheObject::dbGetCtrlRec() { return ccr->ownerData; }

int cacheObject::dbSetCtrlRec(const void* ownerData, uint16_t length) {
  if (lockMutex("dbSetCtrlRec(): psMuxtexLock() returned %d.\n") != 0) return -1;
  // Longer data is cut to the size of the area without an error.
  ownerDataLength = static_cast<uint16_t>(length > CACHE_OWNER_DATA_SIZE ? uint16_t{CACHE_OWNER_DATA_SIZE} : length);
  initCtrlRec(ownerData);
  unlockMutex();
  return 0;
}

// The buffer needs room for the whole name, up to CACHE_NAME_BUF bytes with its terminator; a null
// buffer is returned as null.
char* cacheObject::dbGetDBName(char* buffer) {
  if (buffer) std::memcpy(buffer, dbName, std::strlen(dbName) + 1);
  return buffer;
}

// Takes no mutex itself; the methods here that call it already hold it.
int cacheObject::dbWriteCtrlRec() {
  if (!openFlag) {
    resultCode = 13;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbWriteCtrlRec(): db hassn't been opened.\n");
    return -1;
  }
  resultCode = 0;
  if (WriteCtrlRec() != 0) {
    resultCode = dbErrno;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbWriteCntrlRec(): WriteCtrlRec(): errno = %d, \"%s\"\n", dbErrno,
                 strerror(dbErrno));
    return -1;
  }
  return 0;
}

int64_t cacheObject::GetDbSize() { return dbSize(); }

uint64_t cacheObject::dbGetDBSize() { return static_cast<uint64_t>(dbSize()); }

// Runs once per entry during dbCopy's walk. A nonzero code is handed back to the walk, and dbCopy
// takes a failed walk as a failed copy.
int dbCopyCallback(const char* key, void* data, void* destination) {
  auto* dst = static_cast<cacheObject*>(destination);
  const int rc = dst->dbUpdEntry(key, data);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbCopyCallback(): dbUpdEntry: rc=%d .\n", rc);
  return rc;
}

int cacheObject::dbCopy(const char* destination) {
  if (!openFlag) {
    resultCode = 13;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbCopy(): db isn't opened.\n");
    return 0;
  }
  if (destination == nullptr || destination[0] == '\0') {
    resultCode = 13;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbCopy(): NULL or empty destination specified.\n");
    return 0;
  }
  if (lockMutex("dbCopy(): psMuxtexLock() returned %d .\n") != 0) return 0;
  resultCode = 0;
  void* mem = zorMalloc(sizeof(cacheObject), trSrcFile, __LINE__);
  // The constructor adds CACHE_DBID_BASE to the type it is given, so the base is subtracted here
  // to arrive at the same typeId. Since the object is built in zorMalloc memory, it is ended by an
  // explicit destructor call and zorFree, not by delete.
  cacheObject* dst = mem ? new (mem) cacheObject(dataLength, maxKeySize, static_cast<char>(typeId - CACHE_DBID_BASE),
                                                 ccr->ownerData, CACHE_OWNER_DATA_SIZE)
                         : nullptr;
  if (dst == nullptr || dst->resultCode != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbCopy(): error constructing destination db object.\n");
    if (dst) {
      dst->~cacheObject();
      zorFree(dst, trSrcFile, __LINE__);
    }
    resultCode = 13;
    unlockMutex();
    return 0;
  }
  int ok = 0;
  // Creates the destination as new and under its own lock file, with no retries if that lock is
  // taken.
  if (!dst->dbOpen(destination, 1, 1, 0, 0)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbCopy(): error %d creating database '%s'.\n", dst->resultCode, destination);
    resultCode = dst->resultCode;
  } else {
    std::memcpy(dst->ccr->ownerData, ccr->ownerData, CACHE_OWNER_DATA_SIZE);
    dst->ownerDataLength = CACHE_OWNER_DATA_SIZE;
    dst->initCtrlRec(dst->ccr->ownerData);
    // The destination travels as the callback argument, and each entry visited is inserted there.
    const int rc = dbQuery(dbCopyCallback, nullptr, dst);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbCopy(): error %d creating database '%s'.\n", dst->resultCode,
                   destination);
      // An insert that failed left its reason in the destination object; otherwise the walk's own
      // code is used.
      resultCode = dst->resultCode ? dst->resultCode : rc;
    } else {
      ok = 1;
    }
    dst->dbClose();
  }
  dst->~cacheObject();
  zorFree(dst, trSrcFile, __LINE__);
  unlockMutex();
  return ok;
}

int cacheObject::dbReclaimSpace(int saveDirFlag, const char* saveDir) {
  if (lockMutex("dbReclaimSpace(): psMuxtexLock() returned %d .\n") != 0) return -1;
  char copy[CACHE_NAME_BUF];
  const bool toSaveDir = saveDirFlag == 1 && saveDir != nullptr && saveDir[0] != '\0';
  bool fits;
  if (toSaveDir) {
    char dir[CACHE_NAME_BUF];
    const size_t n = std::strlen(saveDir);
    // Adds a slash only where the directory lacks one, because the file name is appended directly
    // to it.
    fits = copyName(dir, saveDir, (n > 0 && saveDir[n - 1] == '/') ? nullptr : "/");
    if (fits) {
      const int rc = utBuildPath(dir);
      if (rc != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbReclaimSpace(): error creating path '%s', utBuildPath(): rc=%d .\n",
                     dir, rc);
        resultCode = rc;
        unlockMutex();
        return rc;
      }
      const char* slash = std::strrchr(dbName, '/');
      char tail[CACHE_NAME_BUF];
      // With database "/var/c.db" and save directory "/save", tail is "c.db.reclaim.copy" and the
      // copy becomes "/save/c.db.reclaim.copy".
      fits = copyName(tail, slash ? slash + 1 : dbName, ".reclaim.copy") && copyName(copy, dir, tail);
    }
  } else {
    fits = copyName(copy, dbName, ".reclaim.copy");
  }
  if (!fits) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbReclaimSpace(): copy name longer than %d bytes.\n",
                 static_cast<int>(CACHE_NAME_BUF - 1));
    resultCode = RC_INVALID_PARM;
    unlockMutex();
    return RC_INVALID_PARM;
  }
  if (!dbCopy(copy)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbReclaimSpace(): copy failed, result=%d.\n", resultCode);
    unlockMutex();
    return -1;
  }
  // The copy replaces the database while this process keeps the lock, so no other
  // process can open the database between the two files.
  closeBtDb(nullptr, 0);
  // Cleared at once, so that if reopening fails below the object counts as closed.
  openFlag = 0;
  int rc = 0;
  const char* op = "rename";
  if (!toSaveDir) {
    // Both names are in the same directory, so the rename swaps the file in one step.
    if (std::rename(copy, dbName) != 0) rc = errno;
  } else {
    op = "copy";
    // The save directory may be on another file system, where rename cannot work. The copy is
    // therefore brought to a temporary file beside the database first and renamed from there; the
    // one in the save directory stays.
    char tmp[CACHE_NAME_BUF];
    if (!copyName(tmp, dbName, ".reclaim.tmp")) {
      rc = RC_INVALID_PARM;
    } else {
      struct stat st;
      // The replacement takes over the old file's permission bits, or owner-only access if they
      // cannot be read.
      const mode_t mode = stat(dbName, &st) == 0 ? (st.st_mode & 07777) : 0600;
      rc = pkBinCopyFile(copy, tmp, 4096);
      if (rc == 0 && chmod(tmp, mode) != 0) rc = errno;
      if (rc == 0 && std::rename(tmp, dbName) != 0) rc = errno;
      if (rc != 0) std::remove(tmp);
    }
  }
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbReclaimSpace(): %s operation failed, errno=%d .\n", op, rc);
    resultCode = rc;
    openFile(dbName, 0);  // the old database is still whole
    unlockMutex();
    return rc;
  }
  // Calls openFile and not dbOpen because the lock is still held from before, and dbOpen would try
  // to take it again.
  if (!openFile(dbName, 0)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbReclaimSpace(): error opening reclaimed db '%s' .\n", dbName);
    if (!openFlag) releaseLock();
    rc = resultCode;
    unlockMutex();
    return rc;
  }
  resultCode = 0;
  unlockMutex();
  return 0;
}

// Reads a database's record without a cacheObject. The state is filled in on success and for
// RC_DB_CORRUPT; on the other errors it keeps the caller's value.
int dbReadCtrlRec(const char* fileName, cacheCntrlRec* record, dbState_t* state) {
  if (fileName == nullptr || fileName[0] == '\0' || record == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbReadCtrlRec(): NULL or empty string .\n");
    return -1;
  }
  std::memset(record, 0, CACHE_CTRL_SIZE);
  ctrlRec base;
  const int rc = btDbReadCtrlRec(fileName, &base, nullptr);
  if (rc != 0) {
    // A missing file is passed back without a log entry, so callers can probe for a database.
    if (rc != RC_NOT_FOUND) trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbReadCtrlRec(): Error %d reading btree control record.\n", rc);
    if (rc == RC_DB_CORRUPT && state) *state = static_cast<dbState_t>(base.dbState);
    return rc;
  }
  std::memcpy(record, base.ucr, CACHE_CTRL_SIZE);
  // Checked before the version, since the version bytes mean nothing in a record that is not of
  // this kind.
  if (record->magic != CACHE_CTRL_MAGIC) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB,
                 "dbReadCtrlRec(): Corrupt cacheobj control record detected, expected magic number %04x, read %04x .\n",
                 static_cast<unsigned>(CACHE_CTRL_MAGIC), record->magic);
    return RC_DB_CTRL_DAMAGED;
  }
  if (record->versionMajor != 1) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "dbReadCtrlRec(): down level cacheobj db version.\n");
    return RC_DB_DOWNLEVEL;
  }
  if (state) *state = static_cast<dbState_t>(base.dbState);
  return 0;
}
