// The life cycle the three catalog databases share: one-time set-up of the folder and
// intervals, nested opens under the named lock with the recovery check at a file's
// first open, the last close that reclaims space when due, and the save of every file
// opened, at intervals, when the object goes away.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/db/cacheobj.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbctrl.h"
#include "common/vs/fmdb/gtex.h"

class fmDbFile : public cacheObject {
 public:
  ~fmDbFile() override;
  fmDbFile(const fmDbFile&) = delete;
  fmDbFile& operator=(const fmDbFile&) = delete;

  fmDbCntrlRecord* ctrl() { return controlRecord; }
  bool isOpen() const { return dbOpened != 0; }
  int openDepth() const { return openCount; }
  const char* fileName() const { return dbFileName; }
  const char* directory() const { return dbDirectory; }
  // 1 when the previous user closed the file, 0 when it ended without closing it.
  int previousCloseClean() const { return lastCloseClean; }
  // Reclaims the open file's free space now and stamps the reclaim date: 0 or the code.
  int reclaimNow();
  int32_t lastRC;

 public:
  struct Kind {
    char storeType;         // the store's database type
    uint32_t fmType;        // the control record's type
    const char* title;      // the control record's database name
    const TrFlag* trClass;  // trace class, read at each use (it is switched at run time)
    const char* who;        // prefix of the diagnostics
    TestFlag* forceFlag;    // forces the recovery check of the next first open
    TestFlag* dumpFlag;     // dumps the database at the last close
    const char* dumpFile;   // where that dump goes, in the working folder
    const char* className;  // the database's class, in the diagnostics of its last close
    const char* typeName;   // what the database holds, in the diagnostic of a wrong type
    const char* openerWho;  // the open's name in the diagnostic of an opener left behind
  };

 protected:
  explicit fmDbFile(const Kind& kind);

  // Folder, record buffer and intervals: 0 or the failure's code.
  int fileInit(const char* stagingDir, uint16_t reclaimInterval, uint16_t saveInterval);
  // Opens file under lock (held from the first open to the last close when useLock):
  // 0, -1, 102 or the lock's code.  *created tells that a new file was made.
  int fileOpen(const char* file, const char* lockName, int useLock, uint16_t wait, int force, bool* created);
  // Takes the file name and obtains the lock object of lockName (kept while the name
  // stays): 0 or the lock's code.
  int setDBName(const char* file, const char* lockName);
  // The last close (or a forced one) writes the control record with pid 0, reclaims
  // space when due and lets the lock go.
  void fileClose(int force);
  // Saves every file this object opened whose save is due (at destruction), each under
  // its named lock so that no other process opens it meanwhile.
  void fileSaveAll();

  // New file: the control record's counters and the default entries.
  virtual int onCreate() = 0;
  // Existing file: load the counters from the control record.
  virtual void onLoad() = 0;
  // Before every control-record write: the counters into the record (and the global entry).
  virtual int onStore() = 0;
  // After the last close.
  virtual void onClosed() {}
  // Hands the restored file to the subclass (the file-space database forces the
  // object database's check).
  virtual int onRestored() { return 0; }
 public:
  virtual void dumpTo(const char* file) = 0;

 protected:
  void initializeControlRecord();
  int writeCtrl();

  Kind kind_;
  fmDbCntrlRecord* controlRecord;
  fmDBRecord* recordBuffer;
  uint16_t reclaimInterval;
  uint16_t saveInterval;
  int32_t lastCloseClean;
  uint32_t openerThread;
  std::vector<std::string> openDbList;
  std::vector<std::string> openLockNames;  // the named lock of each file of openDbList
  char dbFileName[FMDB_NAME_BUF];
  char dbDirectory[FMDB_NAME_BUF];
  char lockName_[GTEX_NAME_MAX + 1];
  int32_t dbOpened;
  int32_t initialized;
  int32_t lockHeld;
  uint8_t openCount;
  gtex* openLock;
  std::recursive_mutex openCloseMutex;
  std::recursive_mutex operationMutex;  // every read and write of entries
  std::recursive_mutex walkMutex;       // a query's whole walk
};
