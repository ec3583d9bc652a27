// The catalog databases' shared life cycle.  A file is opened under its named lock; its
// first open by an object runs the recovery check, which may put the saved copy in its
// place.  The control record carries the opener's process id from the first open to
// the last close, so a file found with a process id (or in the store's open state) was
// left open by a process that ended.
#include "common/vs/fmdb/fmdbfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <cstdio>
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbsetting.h"

// Runs one database file of a given kind through its life: fileInit once, then fileOpen and
// fileClose in pairs, then fileSaveAll for the backup copies. Opens are counted, so the store is
// opened by the first and closed by the last or a forced close. kind_ supplies types, texts and
// test flags, while hooks such as onCreate, onLoad and onStore let the concrete database move its
// own data in and out of the control record. controlRecord points into the store's buffer, so it
// is fetched again after each open and reclaim, and changes reach the file through writeCtrl.
fmDbFile::fmDbFile(const Kind& kind)
    : cacheObject(FMDB_RECORD_SIZE, FMDB_KEY_SIZE, kind.storeType, nullptr, 0),
      lastRC(0),
      kind_(kind),
      controlRecord(nullptr),
      recordBuffer(nullptr),
      reclaimInterval(0),
      saveInterval(0),
      lastCloseClean(1),
      openerThread(0),
      dbOpened(0),
      initialized(0),
      lockHeld(0),
      openCount(0),
      openLock(nullptr) {
  dbFileName[0] = dbDirectory[0] = lockName_[0] = '\0';
  if (resultCode != 0) {
    lastRC = resultCode;
    trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%s::%s(): One or more base constructors failed, rc=%d. \n",
                 kind_.className, kind_.className, resultCode);
  }
}

// Calls neither fileClose nor fileSaveAll; whoever ends the object's use has to do so earlier.
fmDbFile::~fmDbFile() {
  if (openLock) gtexDestroy(openLock);
  delete recordBuffer;
}

int fmDbFile::fileInit(const char* stagingDir, uint16_t reclaim, uint16_t save) {
  // A repeated call changes nothing, not even the intervals. After a failure initialized is still
  // 0, so the call can be tried again.
  if (initialized) return 0;
  int rc = fmDbBuildDirectory(stagingDir, dbDirectory, sizeof dbDirectory);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sInit(): error creating path '%s', utBuildPath(): rc=%d .\n", kind_.who,
                 dbDirectory, rc);
    return lastRC = rc;
  }
  // Must come before the first gtexInit, which setDBName makes, so that the locks are found in
  // this folder.
  gtexSetLockDirectory(dbDirectory);
  recordBuffer = new (std::nothrow) fmDBRecord();
  if (!recordBuffer) {
    trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sInit(): memory allocation error .\n", kind_.who);
    return lastRC = RC_NO_MEMORY;
  }
  controlRecord = reinterpret_cast<fmDbCntrlRecord*>(dbGetCtrlRec());
  std::memset(controlRecord, 0, 8);
  std::memcpy(controlRecord->version, fmDbVersion, 4);
  initialized = 1;
  // A test setting takes precedence over the caller's interval.
  reclaimInterval = TEST_FMDBRECLAIMINTERVAL.on ? static_cast<uint16_t>(TEST_FMDBRECLAIMINTERVAL.value) : reclaim;
  saveInterval = TEST_FMDBSAVEINTERVAL.on ? static_cast<uint16_t>(TEST_FMDBSAVEINTERVAL.value) : save;
  return lastRC = 0;
}

// Changes only the buffer in memory; fileOpen writes it once onCreate has succeeded and the
// process id is entered.
void fmDbFile::initializeControlRecord() {
  std::memset(controlRecord, 0, sizeof *controlRecord);
  controlRecord->dbType = kind_.fmType;
  std::memcpy(controlRecord->version, fmDbVersion, 4);
  controlRecord->magic = FMDB_MAGIC;
  controlRecord->marker = 0x0100;
  controlRecord->reclaimInterval = reclaimInterval;
  controlRecord->saveInterval = saveInterval;
  // An unset date would count as overdue and cause a reclaim at the very first close. lastSaveDate
  // stays unset on purpose of the interval test in fileSaveAll, which then saves the new file at
  // once.
  fmDbNow(&controlRecord->lastReclaimDate);
  std::memcpy(controlRecord->funcBitmap, fmDbFuncBitmapDefault, 16);
  fmDbCopyText(controlRecord->dbName, sizeof controlRecord->dbName, kind_.title);
  fmDbCopyText(controlRecord->dbPlatform, sizeof controlRecord->dbPlatform, FMDB_PLATFORM);
}

int fmDbFile::writeCtrl() { return dbSetCtrlRec(controlRecord, FMDB_CTRL_SIZE); }

int fmDbFile::setDBName(const char* file, const char* lockName) {
  // The lock object is kept while the name stays the same; another file of the same kind may need
  // another lock.
  if (!openLock || std::strcmp(lockName_, lockName) != 0) {
    if (openLock) gtexDestroy(openLock);
    openLock = nullptr;
    fmDbCopyText(lockName_, sizeof lockName_, lockName);
    const int rc = gtexInit(&openLock, lockName_);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "setDBName(): error create mutex '%s', rc=%d .\n", lockName_, rc);
      return rc;
    }
  }
  // Set last, so the earlier file name survives when the lock cannot be created.
  fmDbCopyText(dbFileName, sizeof dbFileName, file);
  return 0;
}

// A failure to get the named lock returns the lock's code, but later failures return -1 and leave
// the reason in lastRC.
int fmDbFile::fileOpen(const char* file, const char* lockName, int useLock, uint16_t wait, int force, bool* created) {
  if (created) *created = false;
  if (!initialized) {
    trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sOpen(): Fatal error - database object hasn't been initialized .\n",
                 kind_.who);
    return lastRC = -1;
  }
  std::lock_guard<std::recursive_mutex> oc(openCloseMutex);
  // While the database is open the file and lock names are ignored: a nested open only raises the
  // count and needs one more fileClose.
  if (dbOpened) {
    ++openCount;
    return lastRC = 0;
  }
  if (setDBName(file, lockName) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sOpen(): Fatal error - unable to create mutex .\n", kind_.who);
    return lastRC = -1;
  }
  if (useLock == 1) {
    openerThread = psThreadSelf();
    wait = fmDbLockWait(wait);
    const int rc = gtexLock(openLock, wait);
    if (rc != 0) {
      if (rc == RC_TIMEOUT)
        trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sOpen(): timed out waiting to acquire '%s' open mutex.\n", kind_.who,
                     lockName_);
      else
        trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sOpen(): error %d acquiring '%s' open mutex.\n", kind_.who, rc,
                     lockName_);
      return lastRC = rc;
    }
    lockHeld = 1;
  }
  // Every failure after this point has to go through here; otherwise the named lock would stay
  // held and shut other processes out.
  auto fail = [this](int code) {
    if (lockHeld) {
      gtexUnlock(openLock);
      lockHeld = 0;
    }
    lastRC = code;
    return -1;
  };
  // The recovery check runs once per file name, while the file is still closed. openLockNames is
  // filled and shortened in step, because fileSaveAll pairs both lists by index.
  if (std::find(openDbList.begin(), openDbList.end(), std::string(dbFileName)) == openDbList.end()) {
    openDbList.emplace_back(dbFileName);
    openLockNames.emplace_back(lockName_);
    int restored = 0;
    const int rc = fmDbCheckRecovery(dbFileName, &restored, (force == 1 || kind_.forceFlag->on) ? 1 : 0);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sOpen(): fmDbCheckRecovery(%s): returned %d.\n", kind_.who, dbFileName,
                   rc);
      // A damaged file without a saved copy is kept aside: deleting it would lose the catalog.
      if (rc == RC_DB_NO_SAVED_COPY) fmDbSetAsideDamaged(dbFileName);
      openDbList.pop_back();  // the next open checks it again
      openLockNames.pop_back();
      return fail(rc);
    }
    if (restored && onRestored() != 0) return fail(-1);
    // The flag serves one check only; left on, it would force a restore of the next file too.
    // After a failed check it stays on for the next try.
    kind_.forceFlag->on = 0;
  }
  struct stat st;
  // Has to be asked before dbOpen. The buffer cleared for a new file may still hold the record of
  // another file this object had open.
  const bool isNew = stat(dbFileName, &st) != 0;
  if (isNew) std::memset(dbGetCtrlRec(), 0, CACHE_OWNER_DATA_SIZE);  // a new file starts with an empty record
  if (!dbOpen(dbFileName, 0, 0, 0, 0)) {
    trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sOpen(): error opening database '%s', dbOpen(): result=%d.\n", kind_.who,
                 dbFileName, resultCode);
    return fail(resultCode ? resultCode : -1);
  }
  controlRecord = reinterpret_cast<fmDbCntrlRecord*>(dbGetCtrlRec());
  if (controlRecord->dbType == fmDbTypeNew) {
    initializeControlRecord();
    const int rc = onCreate();
    if (created) *created = true;
    if (rc != 0) {
      // Closed again: the next open opens the file afresh, and an engine left open with the
      // database marked closed would be opened a second time over its own handle.
      dbClose();
      return fail(rc);
    }
  } else if (controlRecord->dbType == kind_.fmType) {
    onLoad();
    // The last close clears the id, so one found here was left behind. The open goes on and only
    // lastCloseClean tells of it.
    if (controlRecord->pid != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%s(): Previous process %d ended without closing the database '%s' .\n",
                   kind_.openerWho, controlRecord->pid, dbFileName);
      lastCloseClean = 0;
    } else {
      lastCloseClean = 1;
    }
  } else {
    trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sOpen(): Integrity check failed, unexpected db type of %d, expected %d (%s) .\n",
                 kind_.who, controlRecord->dbType, kind_.fmType, kind_.typeName);
    dbClose();  // as after a failed creation
    return fail(-1);
  }
  if (controlRecord->magic != FMDB_MAGIC) {
    trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sOpen(): Integrity check failed, expected magic number of %x, got %x .\n",
                 kind_.who, static_cast<unsigned>(FMDB_MAGIC), controlRecord->magic);
    dbClose();  // as after a failed creation
    return fail(-1);
  }
  fmDbNow(&controlRecord->lastAccessDate);
  // Written to the file at once: if this process ends without closing, the id is what the next
  // open and processAlive go by.
  controlRecord->pid = static_cast<uint32_t>(getpid());
  writeCtrl();
  openCount = 1;
  dbOpened = 1;
  return lastRC = 0;
}

void fmDbFile::fileClose(int force) {
  std::lock_guard<std::recursive_mutex> oc(openCloseMutex);
  if (!dbOpened) return;
  // An inner close stores the current values but keeps file, lock and process id; a nonzero force
  // closes at any count.
  if (openCount > 1 && force == 0) {
    --openCount;
    onStore();
    writeCtrl();
    return;
  }
  controlRecord->pid = 0;
  openCount = 0;
  // The hook's values must be in the record before the reclaim and the final write.
  onStore();
  // With an interval of 7, a reclaim 7 days ago is due and one 6 days ago is not; with 0 every
  // final close reclaims.
  if (fmDbDaysSince(&controlRecord->lastReclaimDate) >= reclaimInterval || TEST_FMDBRECLAIMSPACE.on) {
    const char* copyTo = TEST_FMDBRECLAIMSPACE.on && TEST_FMDBRECLAIMSPACE.text && *TEST_FMDBRECLAIMSPACE.text
                             ? TEST_FMDBRECLAIMSPACE.text
                             : nullptr;
    if (copyTo && kind_.fmType == fmDbTypeFilespaces)
      TRACE_VA(*kind_.trClass, trSrcFile, __LINE__, "%sClose(): reclaim copy will be saved to '%s' .\n", kind_.who,
               copyTo);
    const int rc = dbReclaimSpace(copyTo ? 1 : 0, copyTo);
    controlRecord = reinterpret_cast<fmDbCntrlRecord*>(dbGetCtrlRec());
    // After a failure the old date stays, so the next final close tries again.
    if (rc == 0)
      fmDbNow(&controlRecord->lastReclaimDate);
    else
      trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sClose(): space reclaimation failed, rc=%d.\n", kind_.who, rc);
  }
  if (kind_.dumpFlag->on) {
    const std::string dump = std::string("./") + kind_.dumpFile;  // in the working folder
    dumpTo(dump.c_str());
  }
  // The record was fetched anew after a reclaim, so the id is cleared once more before the last
  // write.
  controlRecord->pid = 0;
  writeCtrl();
  dbClose();
  dbOpened = 0;
  lastCloseClean = 1;
  // Released only after dbClose, so no other process that takes the lock meets a half-written
  // file.
  if (lockHeld) {
    gtexUnlock(openLock);
    lockHeld = 0;
  }
  onClosed();
}

// Reclaims while the database stays open, so the process id is kept. The two mutexes are taken in
// this order, open and close first.
int fmDbFile::reclaimNow() {
  std::lock_guard<std::recursive_mutex> oc(openCloseMutex);
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  if (!dbOpened) return RC_INVALID_PARM;
  // The values held in memory go to the file first, as the reclaim works on the stored data.
  onStore();
  writeCtrl();
  const int rc = dbReclaimSpace(0, nullptr);
  controlRecord = reinterpret_cast<fmDbCntrlRecord*>(dbGetCtrlRec());
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "%sreclaimNow(): space reclaimation failed, rc=%d.\n", kind_.who, rc);
    return rc;
  }
  // The date moves only after success, and it also postpones the reclaim that fileClose would
  // make.
  fmDbNow(&controlRecord->lastReclaimDate);
  return writeCtrl();
}

// Uses this object's own store to open each file, so its database must be closed before the call.
// Trouble with one file skips that file and the loop goes on with the next.
void fmDbFile::fileSaveAll() {
  for (size_t i = 0; i < openDbList.size(); ++i) {
    const std::string& name = openDbList[i];
    // Another process must not open the file while the save has it open.
    gtex* lock = nullptr;
    if (gtexInit(&lock, openLockNames[i].c_str()) != 0) continue;
    if (gtexLock(lock, 10) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "~%s(): '%s' is in use; it is saved another time.\n", kind_.className,
                   name.c_str());
      gtexDestroy(lock);
      continue;
    }
    // Unlocks and frees the lock at every way out of this pass, including each continue below. It
    // is declared after the lock was obtained, so it never releases one that is not held.
    struct Release {
      gtex* g;
      ~Release() {
        gtexUnlock(g);
        gtexDestroy(g);
      }
    } release{lock};
    fmDbCntrlRecord rec;
    dbState_t state = dbClosed;
    const int rc = fmDbReadCtrlRec(name.c_str(), &rec, &state);
    // Only a readable, cleanly closed file is copied; otherwise a damaged one could overwrite the
    // saved copy that recovery relies on. A file that has vanished is passed over without a
    // message.
    if (rc != 0 || state != dbClosed) {
      if (rc != RC_NOT_FOUND)
        trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass,
                     "~%s(): Unable to save db '%s':\n   fmDbReadCtrlRec rc: %d\n   dbState:            %s\n\n", kind_.className,
                     name.c_str(), rc, state == dbCorrupt ? "dbCorrupt" : "dbOpen");
      continue;
    }
    // Each file is judged by its own last save date: the date of the file opened last
    // would skip files never saved, or save files saved today.
    if (dateIsSet(&rec.lastSaveDate) && fmDbDaysSince(&rec.lastSaveDate) < saveInterval) continue;
    if (!dbOpen(name.c_str(), 0, 0, 0, 0)) {
      trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "~%s(): Error opening '%s' .\n", kind_.className, name.c_str());
      continue;
    }
    controlRecord = reinterpret_cast<fmDbCntrlRecord*>(dbGetCtrlRec());
    const std::string saved = name + FMDB_SAVED_SUFFIX;
    // The date is stamped only after the copy succeeded. A failed copy leaves the old date, so the
    // file is still due next time.
    if (dbCopy(saved.c_str())) {
      controlRecord->saveInterval = saveInterval;
      fmDbNow(&controlRecord->lastSaveDate);
      writeCtrl();
      std::remove((saved + ".Lock").c_str());
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, *kind_.trClass, "~%s(): Copy of '%s' to '%s' failed (dbCopy) .\n", kind_.className, name.c_str(),
                   saved.c_str());
    }
    dbClose();
  }
}
