// The backup disk cache: the server's active objects of one file space kept in a
// temporary cache-object database instead of memory while an incremental backup
// compares.  The scan fills it, marks each entry it finds locally as inspected, and
// walks the entries never inspected at the end: those objects are gone locally.  The
// database lives in a cache folder of its own, one file per process and thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/ba/db/cachedbrc.h"
#include "common/ba/status/txnblock.h"
#include "common/db/cacheobj.h"
#include "common/fio/attrib.h"

struct fileSpec_t;

enum : uint32_t { BACACHE_DATA_SIZE = 232 };

// One entry's data, in the host's byte order.
struct baCacheRecord {
  uint32_t inspected;  // 1 once the object was found on the local side
  uint32_t reserved;
  uint64_t value;      // the caller's own
  Attrib attrib;       // the object's attributes as the server knows them
};
static_assert(sizeof(baCacheRecord) <= BACACHE_DATA_SIZE, "a disk-cache record fits its 232 bytes");

// What a walk's caller hands as its data: every entry is reported through the status
// callback (code 98) before the entry function sees it.  Callers may put more after.
struct baCacheWalkData {
  baStatusCallback_t callback;
  void* callbackData;
  fileSpec_t* fileSpec;
};

// The entry function of a walk: (key, record, data) -> 0 to go on.
typedef int (*baCacheEntryFunc_t)(const char* key, baCacheRecord* record, void* data);

class baCache : public cacheObject {
 public:
  explicit baCache(uint16_t keySize);
  ~baCache() override;

  // Opens a new cache for a file space in cacheDirectory, or without one in the file
  // space's ".KvtCacheDir", first removing the cache files there that no live run
  // holds.  The cache file is made new and stays locked while the cache is open.  0,
  // 701 when no usable folder or file can be had, 102, or a mapped database result.
  int baCacheInit(const char* fileSpaceName, const char* cacheDirectory);
  // Adds or replaces an entry: 0 or a mapped database result.
  int baCacheAddEntry(const char* key, const Attrib* attrib, uint64_t value, int inspected);
  // 0 with the record copied, 104 when there is none, else a mapped result.
  int baCacheQueryEntry(const char* key, baCacheRecord* record);
  // The look-up of baCacheQueryEntry; an entry not yet inspected whose object type is
  // objectType is stored again as inspected (a failed store only writes a diagnostic).
  int baCacheInspectEntry(const char* key, baCacheRecord* record, uint8_t objectType);
  // Walks the entries (from startKey up to the first key sorting after it, when one is
  // given), skipping the inspected ones unless includeInspected: 0, the callback's or
  // the entry function's stopping answer, or a mapped result.
  int baCacheQuery(baCacheEntryFunc_t entryFunction, baCacheWalkData* data, int includeInspected,
                   const char* startKey);
  // Deletes (deleteDb 1) or closes the database and lets its file go, then removes the
  // folder when it is empty.
  void baCacheClose(int deleteDb);
  int baCacheGetLastError() const { return lastError_; }
  bool isCacheOpen() const { return open_; }
  const char* cacheDirectory() const { return dir_; }

 private:
  static int walkEntry(const char* key, void* data, void* arg);
  // The folder made and checked and the run's own file made and locked into name: 0,
  // 701, or 104 when the folder went away meanwhile.
  int openFolderAndFile(std::string dir, char* name);
  // Removes the run's file after a failed init and lets it go: rc.
  int dropOwnFile(const char* name, int rc);
  void releaseOwnFile();

  bool open_ = false;
  char dir_[CACHE_NAME_BUF] = "";
  int lockFd_ = -1;          // the run's file, locked while the cache is open
  unsigned char* ctrl_ = nullptr;
  uint16_t ctrlLen_ = 0;
  // The walk in progress.
  int entireWalk_ = 1;
  const char* startKey_ = nullptr;
  int includeInspected_ = 0;
  baCacheEntryFunc_t entryFunc_ = nullptr;
  baCacheWalkData* walkData_ = nullptr;
  int walkStop_ = 0;
  int lastError_;
};

// The database file of the calling thread in directory (a folder ending in "/") into
// out (CACHE_NAME_BUF bytes): 1, or 0 when it does not fit.
int baCacheGetDBFileName(char* out, const char* directory);
