// Per-file-system statistics of the last backup, kept in the stanza file
// "kvtstats.ini" in the client directory (one stanza per file system) and guarded by
// the process-wide statistics mutex and a write lock on "kvtstats.lck".
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "common/ut/base/rc.h"

#define FS_STATS_INI_NAME "kvtstats.ini"
#define FS_STATS_LCK_NAME "kvtstats.lck"
#define FS_STATS_STANZA_PREFIX "fileSystemStatistics."

enum : int {
  FS_STATS_NOT_ROOT = RC_USER_REFUSED,  // the statistics are kept by the superuser only
  FS_STATS_NAME_BUF = 1028,
  FS_STATS_PATH_BUF = 1284,
  FS_STATS_FSNAME_BUF = 256,
  FS_STATS_LOCK_TRIES = 5,
};

// Key numbers.
enum fsStatStanzaValues : int {
  fsStatMaxPath = 0,
  fsStatBackedUpObjs = 1,
  fsStatExpiredObjs = 2,
  fsStatUpdatedObjs = 3,
  fsStatTotalLocalFiles = 4,
  fsStatTotalServerFiles = 5,
  fsStatTotalLocalDirs = 6,
  fsStatTotalServerDirs = 7,
  fsStatMaxDirDepth = 8,
  fsStatTotalBackupData = 9,
  fsStatLargestFileSize = 10,
  fsStatCacheDBSize = 11,
  fsStatMaxDirCount = 12,
  fsStatMaxDirName = 13,
};

enum statStanzaValueType : int {
  statValueUint32 = 0,
  statValueUint64 = 1,
  statValueText = 2,
  statValueInvalid = 3,
};

// A value in transit.
struct statStanzaValue {
  int32_t kind;  // statStanzaValueType
  union {
    uint32_t u32;
    uint64_t u64;
    char* text;  // owned by whoever holds the value (checked allocator)
  } v;
};

// Creates / destroys the process-wide statistics mutex; 0 or the platform code.
int statsGlobalInit();
int statsGlobalDestroy();

// Statistics file path: ZOR_DIR (not for set-uid processes), else the working
// directory, else ".", then "/kvtstats.ini".  path holds FS_STATS_PATH_BUF bytes.
void getfsStatIniFileName(char* path);

// 1 with the key's text and kind for a key number up to 13; else "", kind 3 and 0.
int getStanzaValueInfo(const char** keyOut, int* kindOut, int key);

class fsStatsObject {
 public:
  fsStatsObject(const char* fsName, uint32_t flag);
  ~fsStatsObject() = default;
  fsStatsObject(const fsStatsObject&) = delete;
  fsStatsObject& operator=(const fsStatsObject&) = delete;

  // 0, 104 (no file) or 928 (not the superuser); missing values load as 0.
  int LoadStatsFromIniFile();
  // 0 or 928; zero values are not written.
  int DumpStatsToIniFile();
  // One value: 0; -1 lock failure, unknown key or failed write; 104 no file or no value.
  int GetStatValueFromIniFile(statStanzaValue* value, int key);
  int SetStatValueInIniFile(statStanzaValue* value, int key);
  // The value, or 0 when it cannot be read or the key is of another kind.
  uint32_t loadUint32Stat(int key);
  uint64_t loadUint64Stat(int key);
  // New text (zorFree) or null.
  char* loadStrPtrStat(int key);
  // 1 when written; 0 for a zero value or a null or empty text, or a failure.
  int dumpUint32Stat(uint32_t value, int key);
  int dumpUint64Stat(uint64_t value, int key);
  int dumpStrPtrStat(const char* text, int key);
  // Mutex, then a write lock on the lock file (5 attempts a second apart): 0, 102, -1
  // or the last lock code.  UnlockStatsFile: 0.
  int LockStatsFile();
  int UnlockStatsFile();

  const char* statsFilePath() const { return iniPath; }
  const char* lockFilePath() const { return lockPath; }

  uint64_t maxPath;  // only 32 bits are stored
  uint64_t workValue;
  uint32_t workWord1;
  uint32_t workWord2;
  uint32_t backedUpObjs;
  uint32_t expiredObjs;
  uint32_t updatedObjs;
  uint32_t totalLocalFiles;
  uint32_t totalServerFiles;
  uint32_t totalLocalDirs;
  uint32_t totalServerDirs;
  uint32_t maxDirDepth;
  uint32_t maxDirCount;
  char maxDirName[FS_STATS_NAME_BUF];
  uint32_t workWord3;
  char workName[FS_STATS_NAME_BUF];
  uint64_t totalBackupData;
  uint64_t largestFileSize;
  uint64_t cacheDBSize;
  uint32_t ctorFlag;
  uint64_t workValue2;
  uint32_t workWord4;

 private:
  char lockPath[FS_STATS_PATH_BUF];
  int lockFd;  // -1 when not open
  char fsName[FS_STATS_FSNAME_BUF];
  char iniPath[FS_STATS_PATH_BUF];
};

// Test hooks: the real-user-id source (null: getuid) and the wait between lock
// attempts in milliseconds (default 1000).
void fsStatsSetRealUidFn(uid_t (*fn)());
void fsStatsSetLockRetryDelay(unsigned milliseconds);
