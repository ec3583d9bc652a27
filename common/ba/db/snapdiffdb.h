// The change log of snapshot-difference backups: one cache-object database per
// volume whose keys are object names ("/" as the delimiter) and whose data are
// 40-byte change records, with a control record naming the volume, the two
// snapshots, the mount point, the change counts, the last opener and a reset request.
// The log is trusted only when it was closed cleanly; SnapdiffCheckDB decides before
// a backup whether it can be used or a full incremental is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/ba/db/cachedbrc.h"
#include "common/db/cacheobj.h"
#include "common/ut/date.h"

struct LinkedList_t;
struct fileSpec_t;

enum : uint32_t {
  SNAPDIFF_CTRL_MAGIC = 0xBABAB00E,
  SNAPDIFF_CTRL_SIZE = 2656,
  SNAPDIFF_RECORD_SIZE = 40,
  SNAPDIFF_DEFAULT_BATCH = 256,
  SNAPDIFF_VERSION_MAJOR = 2,
  SNAPDIFF_VERSION_MINOR = 1,
};

// Change types (also the file server's difference-list words, mapSnapChangeString).
enum : uint32_t { SNAPDIFF_CREATE = 0, SNAPDIFF_MODIFY = 1, SNAPDIFF_DELETE = 2, SNAPDIFF_OTHER = 3 };
enum : uint8_t { SNAPDIFF_FILE = 1, SNAPDIFF_DIR = 2 };
enum : uint32_t { SNAPDIFF_STATE_NEW = 0, SNAPDIFF_STATE_OPEN = 1, SNAPDIFF_STATE_CLOSED = 2 };
enum : uint32_t { SNAPDIFF_FLAG_EXTENDED = 1 };  // the name holds characters above 0x7F

// The log's control record, in the host's byte order.
struct snapdiffCtrlRec {
  uint32_t magic;
  uint8_t versionMajor;
  uint8_t versionMinor;
  uint8_t reserved1[6];
  uint32_t initialized;
  uint8_t reserved2[8];
  uint32_t dirCreations;
  uint32_t fileCreations;
  uint32_t dirModifications;
  uint32_t fileModifications;
  uint32_t dirDeletions;
  uint32_t fileDeletions;
  uint32_t otherChanges;
  char baseSnapshot[256];
  char diffSnapshot[276];
  char volume[1025];
  char mountPoint[1025];
  nfDate lastOpen;
  uint8_t reserved3[3];
  uint32_t state;
  uint32_t pid;
  uint32_t resetRequested;
};
static_assert(sizeof(snapdiffCtrlRec) == SNAPDIFF_CTRL_SIZE, "change-log control record is 2,656 bytes");
static_assert(offsetof(snapdiffCtrlRec, dirCreations) == 24 && offsetof(snapdiffCtrlRec, baseSnapshot) == 52 &&
                  offsetof(snapdiffCtrlRec, diffSnapshot) == 308 && offsetof(snapdiffCtrlRec, volume) == 584 &&
                  offsetof(snapdiffCtrlRec, mountPoint) == 1609 && offsetof(snapdiffCtrlRec, lastOpen) == 2634 &&
                  offsetof(snapdiffCtrlRec, state) == 2644 && offsetof(snapdiffCtrlRec, pid) == 2648 &&
                  offsetof(snapdiffCtrlRec, resetRequested) == 2652,
              "change-log control record layout");

// One change, in the host's byte order.
struct snapdiffChangeRec {
  uint32_t changeType;
  uint8_t objectKind;
  uint8_t reserved[3];
  int64_t created;
  int64_t value;  // the caller's own
  int64_t modified;
  uint32_t zero;
  uint32_t flags;
};
static_assert(sizeof(snapdiffChangeRec) == SNAPDIFF_RECORD_SIZE, "change record is 40 bytes");
static_assert(offsetof(snapdiffChangeRec, created) == 8 && offsetof(snapdiffChangeRec, modified) == 24 &&
                  offsetof(snapdiffChangeRec, flags) == 36,
              "change record layout");

typedef snapdiffChangeRec SnapdiffDBRecord;

// Counts of the change listing, one per action.
struct snapdiffStats_t {
  uint32_t fileCreate, dirCreate, fileModify, dirModify, fileDelete, dirDelete, other;
};

// The change listing's state while the log is walked.
struct SnapdiffDBTraceCBData {
  FILE* out;
  uint32_t batchSize;      // a column header every batchSize lines
  uint32_t lines;          // lines written so far
  int extendedOnly;        // only names with characters above 0x7F
  snapdiffStats_t* stats;  // counted per action
};

// Walk callback of SnapdiffDBQuery: (name, change record, data) -> 0 to go on.
typedef int (*snapdiffQueryCallback_t)(void* key, void* record, void* data);

class SnapdiffDB : public cacheObject {
 public:
  SnapdiffDB(uint16_t keySize, uint16_t dataSize);
  ~SnapdiffDB() override;

  // Opens (bNew 1: creates) the log of a volume: 0, -1, or a mapped database result.
  int SnapdiffDBInit(const char* volume, const char* baseSnapshot, const char* diffSnapshot, const char* mountPoint,
                     uint32_t batchSize, const char* dbDirectory, int bNew);
  // Adds or replaces an entry: 0 or a mapped database result.
  int SnapdiffDBAddEntry(const char* name, uint32_t changeType, uint8_t objectKind, int64_t created, char delimiter,
                         int64_t value, int64_t modified, int check7Bit);
  // 0 with the record copied, 104 when there is none, or a mapped database result.
  int SnapdiffDBQueryEntry(const char* name, snapdiffChangeRec* record);
  // Walks every entry, or those from startKey: 0, the callback's own result, or the
  // mapped database result of a failed walk.
  int SnapdiffDBQuery(snapdiffQueryCallback_t callback, void* data, const char* startKey);
  // reset 0: closed cleanly (state 2); reset 1: the database is deleted.  0 or -1.
  int SnapdiffDBClose(int reset);
  // Records a reset request while the log is open: 0, or -1 when it is not.
  int SnapdiffSetResetBit();
  // Empties the log of a volume: 0 or -1.
  int SnapdiffResetDB(const char* dbDirectory, const char* volume);
  // The committed list: the object's name is kept until SnapdiffProcessCommittedList
  // deletes it from the log.  0, 109 without a file name, 102 without memory.  Safe to
  // call from the producer and the consumers at once.
  int SnapdiffAddCommittedObject(const fileSpec_t* fspec);
  int SnapdiffProcessCommittedList();

  // The human-readable listing appended to "snapdiff.changelog" in the current
  // directory: start writes its header, the callback a line per entry, stop the counts.
  int SnapdiffDBStartChangeLog(SnapdiffDBTraceCBData* cb, snapdiffStats_t* stats);
  static int SnapdiffDBChangelogCallback(void* key, void* record, void* data);
  static void printChangeLogRecord(SnapdiffDBTraceCBData* cb, const char* name, const snapdiffChangeRec* r);
  int SnapdiffDBStopChangeLog(SnapdiffDBTraceCBData* cb);

  int SnapdiffDBGetLastError() const { return lastError_; }
  bool isLogOpen() const { return open_; }
  // Set when the log was reopened with the base snapshot it already had.
  bool sameBaseSnapshot() const { return sameBase_; }
  const char* previousBaseSnapshot() const { return prevBase_; }
  const snapdiffCtrlRec& controlRecord() const { return ctl_; }
  uint32_t batchSize() const { return batch_; }
  // Bytes of each change record as the database was made.
  uint16_t recordSize() const { return dataSize_; }

 private:
  int storeCtrlRec();

  bool initialized_;
  uint32_t ctrlSize_;
  uint32_t batch_;
  LinkedList_t* committed_;
  std::mutex committedLock_;  // guards committed_ only: never held with the base's mutex
  bool sameBase_;
  char prevBase_[256];
  int lastError_;
  bool open_;
  uint16_t dataSize_;
  snapdiffCtrlRec ctl_;
};

// The change type of a difference-list word: "file_creation" 0, "inode_modification"
// 1, "file_deletion" 2, anything else 3.
uint32_t mapSnapChangeString(const char* word);
// The database file of a volume into out (at least CACHE_NAME_BUF bytes), its
// directory created (without dbDirectory the current folder, "."): 1, or 0 when it
// cannot be named or made.
int SnapdiffDBGetDBFileName(char* out, const char* dbDirectory, const char* volume);
// The control record of a log file read without opening the database: 0 or the cache
// layer's result (104 missing, 152 unreadable, 224-228 damaged or of another version).
int SnapdiffDBReadCtrlRec(const char* dbFile, snapdiffCtrlRec* record, dbState_t* state);
// Whether the log of a volume can be used: 0, or 691-697 (see rc.h).
int SnapdiffCheckDB(const char* volume, const char* dbDirectory);
// 691, 692, 693 and 697 -> 697 (the log is reset); anything else -> -1.
int SnapdiffMapRcToMsg(int rc);
