// The file-space database of one node: each file space's name, its fsid (never
// reused) and attributes, the reverse map from fsid to name, and a global entry with
// the id counter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "common/ut/llist.h"
#include "common/vs/fmdb/fmdbfile.h"
#include "common/vs/fmdb/fmdbquery.h"

enum : uint32_t { fmDbQueryFilespaces = 6 };

// Update mask bits of fmDbFSDbUpdate.
enum : uint16_t {
  FSUPD_NAME = 0x0001,
  FSUPD_TYPE = 0x0002,
  FSUPD_INFO = 0x0004,
  FSUPD_START = 0x0008,
  FSUPD_COMPLETE = 0x0010,
  FSUPD_OCCUPANCY = 0x0020,
  FSUPD_CAPACITY = 0x0040,
  FSUPD_DELIMITER = 0x0080,
  FSUPD_MAXPATH = 0x0800,
  FSUPD_OBJCOUNT = 0x1000,
};

struct fmDbFSQueryResults {
  char* fsName;
  fsDbInfo info;
};

// "::FILESPACE::" + name; the first pair of info {length, 13}.  Null for a null or empty
// name, or a key that does not fit.
char* buildFSKey(const char* name, char* key, keyCompInfo* info);
int parseFSKey(const char* key, char* name, keyCompInfo* info);
// "::FSID::" + "%08d"; null for fsid 0.
char* buildFSIDKey(uint32_t fsid, char* key, keyCompInfo* info);
int parseFSIDKey(const char* key, uint32_t* fsid, keyCompInfo* info);
void FreeFSList(LinkedList_t* list);

class fmDbFilespaceDatabase : public fmDbFile {
 public:
  fmDbFilespaceDatabase(uint16_t keySize = FMDB_KEY_SIZE, uint16_t recordSize = FMDB_RECORD_SIZE);
  ~fmDbFilespaceDatabase() override;

  int fmDbFSDbInit(const char* directory, uint16_t reclaimInterval, uint16_t saveInterval);
  // 0, -1, 102 or the lock's code (964 after the wait).
  int fmDbFSDbOpen(const char* node, int useLock, uint16_t wait, int forceRecovery);
  void fmDbFSDbClose(int force, int unused);
  fmDbCntrlRecord* fmDbFSDbGetCntrlRecord() { return controlRecord; }
  // The fsid of name (an existing one keeps its attributes), 0 on failure.  A type
  // over 32 characters or information over 519 bytes is refused (lastRC 109).
  uint32_t fmDbFSDbAdd(const char* name, const char* type, char delimiter, uint16_t codePage, uint64_t capacity,
                       uint64_t occupancy, uint16_t infoLength, const unsigned char* info);
  int fmDbFSDbUpdate(uint32_t fsid, uint16_t mask, const char* newName, const char* type, const char* delimiter,
                     const uint32_t* maxPath, const uint32_t* objCount, const nfDate* date, const uint64_t* capacity,
                     const uint64_t* occupancy, uint16_t infoLength, const unsigned char* info);
  int fmDbFSDbDelete(const char* name);
  int fmdbFSDbGetFSInfo(const char* name, fsDbInfo* info);
  char* fmdbFSDbGetFSName(uint32_t fsid, char* buffer);
  fmQueryHandle* fmDbFSDbQueryBegin(const char* name);
  int fmDbFSDbGetNextQueryResult(fmQueryHandle* h, fmDbFSQueryResults** result);
  void fmDbFSDbFree(fmDbFSQueryResults* result);
  void fmDbFSDbQueryEnd(fmQueryHandle* h);
  LinkedList_t* fmDbFsDbLoadFSList();
  // Built-in exercises: three adds read back by fsid, a rename of the third, its
  // information and its delete: 0 or the first failure (-1 for a wrong answer).  A query
  // of every file space: how many it listed, or -1 when it cannot start.
  int testFSAddUpdateMethods();
  int testFSQueryMethod();

  void dumpDatabase(const char* file);
  // The same dump appended to an open file.
  void dumpStream(FILE* f);
  void dumpTo(const char* file) override { dumpDatabase(file); }

  uint32_t lastUsedFsid() const { return lastFSID; }
  uint32_t filespaceCount() const { return numberOfFS; }
  const char* node() const { return nodeName; }

 private:
  int onCreate() override;
  void onLoad() override;
  int onStore() override { return updateFSInfo(); }
  void onClosed() override { lastFSID = numberOfFS = 0; }
  int onRestored() override;
  // A forced recovery check of node's object database under its lock: 0 or the code.
  int recoverObjectsDb(const char* node);
  int updateFSInfo();
  uint32_t createNewFSID(const char* name);
  int readEntry(const char* key, fmDBRecord* out);  // 0, 104 or the engine's code

  uint32_t lastFSID;
  uint32_t numberOfFS;
  char nodeName[FMDB_NODE_NAME_MAX + 2];
  char keyBuffer[FMDB_KEY_SIZE + 16];
  // Taken in the order walkMutex, operationMutex, fsidMutex, fsInfoMutex.
  std::recursive_mutex fsidMutex;    // new fsids, fsid look-ups, deletions
  std::recursive_mutex fsInfoMutex;  // the global entry
};

// The file name and lock name of a node's file-space and object databases.
void fmDbFSFileName(const char* dir, const char* node, char* out, size_t size);
void fmDbObjFileName(const char* dir, const char* node, uint32_t instance, const char* agent, char* out, size_t size);
void fmDbObjLockName(const char* node, uint32_t instance, const char* agent, char* out, size_t size);
