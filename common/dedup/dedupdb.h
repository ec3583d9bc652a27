// The deduplication cache: which chunks the server already holds, one database
// file per server and node in a cache directory, emptied when it reaches its size
// limit.  One object per process (DedupDBP).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "common/db/cacheobj.h"
#include "common/ut/date.h"

enum : unsigned {
  DEDUPDB_KEY_LEN = 80,
  DEDUPDB_RECORD_LEN = 110,
  DEDUPDB_CTRL_LEN = 50,
  DEDUPDB_POOL_LEN = 32,
  DEDUPDB_SHA_LEN = 20,
  DEDUPDB_VERSION = 1,
};

// One stored chunk, in the machine's byte order.
struct DedupDBEntryRecord_s {
  uint64_t Sequence;
  int64_t AddTime;  // seconds since 1970
  uint32_t ChunkSize;
  unsigned char Digest[DEDUPDB_SHA_LEN];
  char StoragePoolName[DEDUPDB_POOL_LEN];
  uint32_t Reserved;
  unsigned char Padding[4];
};
static_assert(sizeof(DedupDBEntryRecord_s) == 80, "the entry record is 80 bytes");

// The chunks of an open transaction, keyed by the digest's last four bytes (machine
// order); the table owns its record copies (allocated with zorMalloc).
typedef std::multimap<uint32_t, DedupDBEntryRecord_s*> DedupTxnChunkTable_t;

// The attributes as handed to callers.
struct DedupDBAttributes_s {
  char PathFileName[CACHE_NAME_BUF];
  int32_t bInitialized;
  uint16_t KeyLength;
  uint16_t RecordLength;
  uint64_t MaxDBSize;
  uint32_t EntryCount;
  uint64_t AverageChunkSize;
  dsDate_t CreationTime;
  dsDate_t ResetTime;
  dsDate_t LastAccessTime;
};

// The 50-byte attributes record kept as the database's user control record.
struct DedupDBControl {
  uint8_t bInitialized;
  uint32_t uiVersion;
  uint64_t MaxDBSize;
  uint64_t ulNextItem;
  uint16_t KeyLength;
  uint16_t RecordLength;
  nfDate CreationTime;
  nfDate ResetTime;
  nfDate LastAccessTime;
  uint32_t reserved;
};
// Wire form of the record (big-endian) and back; in must hold 50 bytes.
void DedupDBControlToBytes(const DedupDBControl& c, unsigned char* out);
void DedupDBControlFromBytes(const unsigned char* in, DedupDBControl* c);

// The cache file's name for server and node in cacheDir (a "/" added when it has no
// trailing one): "KVTDEDUPDB_", the server name, the node name and ".DB", nothing
// between them; a "/" in a name is written as "%2F", so no name leaves the directory.
std::string DedupDBFileName(const char* cacheDir, const char* server, const char* node);

typedef int (*DedupDBIterator_t)(const char* key, void* record, void* callbackData);

class DedupDB : public cacheObject {
 public:
  DedupDB();
  ~DedupDB() override;
  DedupDB(const DedupDB&) = delete;
  DedupDB& operator=(const DedupDB&) = delete;

  // Opens or creates the cache: 0, or -1 (then the caller runs without it).
  int Initialize(const char* cacheDir, const char* server, const char* node, uint64_t ulMaxDBSizeMB);
  // Writes the record and closes: 0, or -1 without the lock.
  int Close();
  bool IsOpen() const { return m_bCacheDbOpen != 0; }

  static void InitEntry(const char* stgPoolName, const unsigned char* digest, uint32_t length, DedupDBEntryRecord_s* out);
  // Non-zero when the chunk is known; 0 when not or without the lock.
  int QueryEntry(const char* stgPoolName, const unsigned char* digest, uint32_t length);
  int QueryEntry(const DedupDBEntryRecord_s* entry);
  // Stores the chunk (a failed store resets the cache and tries once more).
  int SetEntry(const char* stgPoolName, const unsigned char* digest, uint32_t length);
  int SetEntry(const DedupDBEntryRecord_s* entry);
  // 0 and the record; 104 when absent; the database's code on failure.
  int GetEntry(const char* key, DedupDBEntryRecord_s* out);
  int DeleteEntry(const char* key);
  // Every entry in key order; a non-zero callback result ends the walk.
  int Iterate(DedupDBIterator_t callback);
  // Resets the cache when the file reached MaxDBSize (message 7902).
  int CheckDbSize();
  int Reset();
  int Prune(int percentage);
  int GetAttributes(DedupDBAttributes_s* out);
  int GetLock() const { return m_bHaveFileLock; }
  int Dump(const char* path);
  int TraceEntries();
  // SetEntry for every entry of a transaction's chunk table, in table order; failures
  // are not reported.
  void updateDedupDB(const DedupTxnChunkTable_t& txnChunkTable);

  static void FormatKey(const char* stgPoolName, const unsigned char* digest, uint32_t length, char* out);
  static void AttributesToString(std::string* out, const DedupDBAttributes_s* a);
  static void EntryToString(std::string* out, const DedupDBEntryRecord_s* e);
  static void TraceEntry(const DedupDBEntryRecord_s* e);

  const DedupDBControl& controlRecord() const { return m_controlRecord; }
  const char* pathFileName() const { return m_path; }

  // Walk state of GetAttributes, for the attribute walk.
  uint32_t m_walkCount = 0;
  uint64_t m_walkBytes = 0;
  FILE* m_pDumpFile = nullptr;

 private:
  int writeRecord();
  int store(const char* key, const DedupDBEntryRecord_s* e);

  // Read by every consumer thread; a reset on one of them changes them.
  std::atomic<int32_t> m_bHaveFileLock{0};
  std::atomic<int32_t> m_bCacheDbOpen{0};
  int32_t m_bDbAccessError = 0;
  char m_path[CACHE_NAME_BUF] = {};
  int32_t m_lastRC = 0;
  DedupDBControl m_controlRecord = {};
  std::mutex m_lock;  // sequence number and store as one step
};

int DedupDBAttributeIterator(const char* key, void* record, void* callbackData);
int DedupDBDumpIterator(const char* key, void* record, void* callbackData);
int DedupDBDetailIterator(const char* key, void* record, void* callbackData);

extern DedupDB* DedupDBP;  // null until the backup engine opens the cache
// Set when deduplication is not to be used in this process.
extern int bGDisableDeduplication;
