// Node replication table: the last date on which this client stored data of each
// kind in each file space, per server and node, so that after a fail-over the client
// can tell whether the replica is current.  A process-wide table in a cache-object
// database that is opened for each call and closed again, so that several client
// processes share it under its lock file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/db/cacheobj.h"
#include "common/ut/date.h"

enum : uint32_t {
  NR_BACKUP_DATA = 0x10000,
  NR_ARCHIVE_DATA = 0x20000,
  NR_MIGRATED_DATA = 0x40000,
  NR_DELETE_FILESPACE = 0x80000,  // removes the file space's records of all three kinds
  NR_RECORD_SIZE = 1192,
  NR_KEY_SIZE = 1087,
  NR_CTRL_SIZE = 43,
};

// The table's options: NRTABLEPATH (its directory) and NRTABLESIZE (MiB, 0 unlimited).
struct nrOptionValues {
  char path[1025];
  uint32_t sizeMB;
};
// Fills the values: 0 or a code.  By default they come from the calling thread's
// option store (131 when there is none); tests set another source, null restores the
// store.
typedef int (*nrOptionSource_t)(nrOptionValues* out);
void nrSetOptionSource(nrOptionSource_t source);
int nrStoreOptions(nrOptionValues* out);

// One record (host byte order); its first 1,164 bytes are the look-up key's layout.
struct NodeReplicationRecord {
  char serverName[65];
  char nodeName[67];
  uint32_t dataType;
  char fileSpace[1032];
  uint64_t sequence;
  nfDate lastStoreDate;
  uint8_t reserved1;
  uint32_t reserved2;
  uint32_t reserved3;
};
static_assert(sizeof(NodeReplicationRecord) == NR_RECORD_SIZE, "node replication record is 1,192 bytes");
static_assert(offsetof(NodeReplicationRecord, dataType) == 132 && offsetof(NodeReplicationRecord, fileSpace) == 136 &&
                  offsetof(NodeReplicationRecord, sequence) == 1168 &&
                  offsetof(NodeReplicationRecord, lastStoreDate) == 1176,
              "node replication record layout");

struct NodeReplicationTableAttributes {
  char path[1280];
  int initialized;
  uint16_t keyLength;
  uint16_t recordLength;
  uint64_t maxSize;
  uint64_t recordCount;
  nfDate creationTime;
  nfDate resetTime;
};

class NodeReplicationTable : public cacheObject {
 public:
  // Stores the date (only a later one replaces a stored one); data type 0x80000
  // removes the file space's records instead.  False for missing names or failures.
  static bool setLastStoreDate(uint32_t dataType, const char* fileSpace, const char* serverName, const char* nodeName,
                               const nfDate* date);
  // True and the date when a record exists; the date is cleared first.
  static bool getLastStoreDate(uint32_t dataType, const char* serverName, const char* nodeName, const char* fileSpace,
                               nfDate* date);
  // Writes the table to a text file: 0 or -1.
  static int dump(const char* fileName);
  // Frees the process's instance (shutdown and tests).
  static void releaseInstance();

  ~NodeReplicationTable() override;

  static NodeReplicationTable* getInstance();
  bool initialize();
  bool Close();
  int getRecord(const char* key, NodeReplicationRecord* out);  // 0, 104, -1 or the base's result
  int setRecord(NodeReplicationRecord* rec);
  int deleteRecord(const char* key);
  bool Reset();
  bool checkDbSize();
  bool getLock();
  int iterate(dbQueryCallback_t callback, void* arg);
  bool getAttributes(NodeReplicationTableAttributes* out);
  // "server::node::type::filespace" into key (NR_KEY_SIZE bytes): false when it does not fit.
  static bool formatKey(char* key, const char* server, const char* node, uint32_t dataType, const char* fileSpace);
  static void recordToString(const NodeReplicationRecord* rec, char* out, size_t size);
  void attributesToString(const NodeReplicationTableAttributes* a, char* out, size_t size);
  void traceRecords();
  static void traceRecord(const NodeReplicationRecord* rec);

  // The control record, decoded (the user part of the cache control record).
  struct Control {
    uint8_t initialized;
    uint32_t uiVersion;
    uint64_t maxDBSize;
    uint64_t ulNextItem;
    uint16_t keyLength;
    uint16_t recordLength;
    nfDate creationTime;
    nfDate resetTime;
  };
  const Control& control() const { return ctl_; }

 private:
  NodeReplicationTable();
  void initRecord(NodeReplicationRecord* rec, uint32_t dataType, const char* fs, const char* server, const char* node);
  void readControl();
  int writeControl();

  char m_path[1280];
  bool m_bHaveFileLock;
  bool m_bCacheDbOpen;
  bool m_bDbAccessError;
  int m_lastRC;
  Control ctl_;
  uint64_t m_recordCount;
  uint64_t m_maxSize;
  FILE* m_dumpFile;
};
