// The records a backup worker hands with its status callbacks: the per-object
// transaction item, the timer, status and remote-operation records, and the codes of
// the backup and restore callbacks with their answers.
#pragma once

#include <cstdint>

#include "common/fio/attrib.h"
#include "common/ut/base/rc.h"

struct fileSpec_t;
struct ServerAttrib;

// Backup callback codes.
enum : int {
  BA_CB_START = 64,
  BA_CB_COMMITTED = 65,
  BA_CB_FAILED = 66,
  BA_CB_TIMER = 67,
  BA_CB_PROCESSED = 68,
  BA_CB_SENT = 69,
  BA_CB_WAIT = 70,
  BA_CB_CHECK_ABORT = 71,
  BA_CB_REOPEN_BEGIN = 72,
  BA_CB_REOPEN_TEXT = 73,
  BA_CB_STATUS = 83,
  BA_CB_KEY = 84,
  BA_CB_CREATEDRCD = 85,
  BA_CB_FSRENAME_PROMPT = 86,
  BA_CB_REMOTE_OPERATION = 87,
  BA_CB_JOURNAL = 89,
  BA_CB_ASSIGN = 96,
  BA_CB_CACHE_ADDED = 97,
  BA_CB_CACHE_EXAMINED = 98,
  BA_CB_CACHE_ADD_DONE = 99,
  BA_CB_CACHE_EXAMINE_DONE = 100,
  BA_CB_REMOVED = 101,
  BA_CB_PROCESSED_GROUP = 102,
  BA_CB_PROCESSED_SNAPDIFF = 103,
  BA_CB_REOPEN_ENDED_SIGNON = 80,
  BA_CB_REOPEN_WAITING = 81,
  BA_CB_REOPEN_DONE = 82,
};

// The backup callback code of each reconnection event 1 to 5 of the session layer
// (begins, waits, reconnected but the sign-on ended, reconnected, gave up).
inline constexpr int kBaReopenCodes[6] = {0, BA_CB_REOPEN_BEGIN, BA_CB_REOPEN_TEXT, BA_CB_REOPEN_ENDED_SIGNON,
                                          BA_CB_REOPEN_WAITING, BA_CB_REOPEN_DONE};

// Item kinds of a transaction the status callbacks tell apart.
enum : int32_t {
  TXN_ITEM_FILE = 1,
  TXN_ITEM_DIR = 2,
  TXN_ITEM_SYMLINK = 4,
  TXN_ITEM_EXPIRE = 5,
  TXN_ITEM_ARCHIVE = 6,
  TXN_ITEM_ARCHIVE_DELETE = 7,
  TXN_ITEM_REBIND = 8,
  TXN_ITEM_ATTRIB_ONLY = 9,
  TXN_ITEM_ATTRIB_ONLY2 = 27,       // counted and audited as 9
  TXN_ITEM_GROUP_OBJECT = 33,       // counted as a group member
  TXN_ITEM_ARCHIVE_DELETE2 = 38,    // counted and audited as 7
  // One value, two meanings: the producer queues its virtual-machine requests under it
  // (TXN_ITEM_VM), and a member of a grouped transaction is reported under it.
  TXN_ITEM_GROUP_MEMBER = 42,
  TXN_ITEM_MANY = 49,
};

// Item kinds of the producer's own transactions.
enum : int32_t {
  TXN_ITEM_FILE2 = 23,
  TXN_ITEM_MIGR_OBJ = 21,
  TXN_ITEM_MIGR_DEL = 22,
  TXN_ITEM_MIGR_SRV = 24,       // a file archived when the migration server is another server, else backed up
  TXN_ITEM_ARCH_FOLLOW = 25,
  TXN_ITEM_MIGR_OBJ2 = 26,
  TXN_ITEM_MIGR_SRV_DEL = 28,   // as 24, and the local file is deleted once committed
  TXN_ITEM_ARCH_DIR = 29,
  TXN_ITEM_MOUNTPOINT = 30,
  TXN_ITEM_ARCH_LINK = 31,
  TXN_ITEM_ARCH_LINK2 = 32,
  TXN_ITEM_NAS = 34,
  TXN_ITEM_ARCH_DIR_UPD = 36,
  TXN_ITEM_MONPROC = 37,
  TXN_ITEM_VRN = 40,
  TXN_ITEM_ORX = 41,
  TXN_ITEM_VM = 42,             // the same value as TXN_ITEM_GROUP_MEMBER
};

// Kinds only the status lines carry.
enum : int32_t {
  TXN_ITEM_LOCAL_DELETED = 35,  // the local file of an archived object was deleted (DELETEFILES)
  TXN_ITEM_RETENTION = 39,      // shown as a retention event
  TXN_ITEM_NAMED = 48,          // an object whose name asks for special handling
};

// Items whose size counts toward the transaction: files, directories, links and mount
// points.
constexpr bool txnItemHasSize(int32_t kind) {
  return kind == TXN_ITEM_FILE || kind == TXN_ITEM_DIR || kind == TXN_ITEM_SYMLINK || kind == TXN_ITEM_FILE2 ||
         kind == TXN_ITEM_MOUNTPOINT;
}

// Items the consumer sends as an object with its attributes (and its data, if any).
constexpr bool txnItemSendsObject(int32_t kind) {
  switch (kind) {
    case TXN_ITEM_FILE: case TXN_ITEM_DIR: case TXN_ITEM_SYMLINK: case TXN_ITEM_ARCHIVE: case TXN_ITEM_ATTRIB_ONLY:
    case TXN_ITEM_FILE2: case TXN_ITEM_MIGR_SRV: case TXN_ITEM_ARCH_FOLLOW: case TXN_ITEM_MIGR_OBJ2:
    case TXN_ITEM_ATTRIB_ONLY2: case TXN_ITEM_MIGR_SRV_DEL: case TXN_ITEM_ARCH_DIR: case TXN_ITEM_MOUNTPOINT:
    case TXN_ITEM_ARCH_LINK: case TXN_ITEM_ARCH_LINK2: case TXN_ITEM_ARCH_DIR_UPD:
      return true;
    default:
      return false;
  }
}

// Committed items counted in the consumer's stored objects and bytes: backed-up and
// archived files and directories.
constexpr bool txnItemCountsStored(int32_t kind) {
  switch (kind) {
    case TXN_ITEM_FILE: case TXN_ITEM_DIR: case TXN_ITEM_ARCHIVE: case TXN_ITEM_FILE2: case TXN_ITEM_MIGR_SRV:
    case TXN_ITEM_ARCH_FOLLOW: case TXN_ITEM_MIGR_SRV_DEL: case TXN_ITEM_ARCH_DIR:
      return true;
    default:
      return false;
  }
}

// The copy group's serialization byte an item carries (TxnBlock::serialization).
enum : uint8_t {
  TXN_SER_NONE = 0,            // no binding or copy group
  TXN_SER_STATIC = 1,          // a file changed while sent fails at once
  TXN_SER_SHARED_STATIC = 2,   // fails once it changed more than CHANGINGRETRIES times
  TXN_SER_SHARED_DYNAMIC = 3,  // accepted once it changed more than CHANGINGRETRIES times
  TXN_SER_DYNAMIC = 4,         // accepted as sent
};

// Items that take their serialization byte from the backup copy group when made.
constexpr bool txnItemSerFromBackup(int32_t kind) {
  return kind == TXN_ITEM_FILE || kind == TXN_ITEM_DIR || kind == TXN_ITEM_SYMLINK || kind == TXN_ITEM_FILE2;
}

// Items that take their serialization byte from the archive copy group when made.
constexpr bool txnItemSerFromArchive(int32_t kind) {
  switch (kind) {
    case TXN_ITEM_ARCHIVE: case TXN_ITEM_MIGR_DEL: case TXN_ITEM_MIGR_SRV: case TXN_ITEM_ARCH_FOLLOW:
    case TXN_ITEM_MIGR_SRV_DEL: case TXN_ITEM_ARCH_DIR: case TXN_ITEM_ARCH_DIR_UPD:
      return true;
    default:
      return false;
  }
}

// The backup kinds of the send: their management class is read through the backup copy
// group: the kinds of txnItemSerFromBackup, rebinds, attribute-only items and mount
// points.
constexpr bool txnItemBackupKind(int32_t kind) {
  switch (kind) {
    case TXN_ITEM_FILE: case TXN_ITEM_DIR: case TXN_ITEM_SYMLINK: case TXN_ITEM_REBIND: case TXN_ITEM_ATTRIB_ONLY:
    case TXN_ITEM_FILE2: case TXN_ITEM_MOUNTPOINT:
      return true;
    default:
      return false;
  }
}

// The archive kinds of the send: their management class is read through the archive
// copy group (txnItemSerFromArchive and the archived links of the alternate flag).
constexpr bool txnItemArchiveKind(int32_t kind) {
  return txnItemSerFromArchive(kind) || kind == TXN_ITEM_ARCH_LINK2;
}

// The prefix of a sent item's status line.
enum class TxnItemLine {
  kNone,
  kFile,             // a normal or a special file, by the item's flag
  kNormalFile,
  kDirectory,
  kSymbolicLink,
  kExpiring,
  kDeleting,
  kRetentionEvent,
  kUpdating,
  kHardLink,
  kImage,
  kObjectSet,
  kDeletingGroup,
  kNamedObject,
};

constexpr TxnItemLine txnItemLineOf(int32_t kind) {
  switch (kind) {
    case TXN_ITEM_FILE: case TXN_ITEM_ARCHIVE: case TXN_ITEM_FILE2: case TXN_ITEM_ARCH_FOLLOW:
      return TxnItemLine::kFile;
    case TXN_ITEM_MIGR_OBJ: return TxnItemLine::kNormalFile;
    case TXN_ITEM_DIR: case TXN_ITEM_ARCH_DIR: return TxnItemLine::kDirectory;
    case TXN_ITEM_SYMLINK: case TXN_ITEM_ARCH_LINK: case TXN_ITEM_ARCH_LINK2: return TxnItemLine::kSymbolicLink;
    case TXN_ITEM_EXPIRE: return TxnItemLine::kExpiring;
    case TXN_ITEM_ARCHIVE_DELETE: return TxnItemLine::kDeleting;
    case TXN_ITEM_REBIND: case TXN_ITEM_RETENTION: return TxnItemLine::kRetentionEvent;
    case TXN_ITEM_ATTRIB_ONLY: case TXN_ITEM_MIGR_OBJ2: case TXN_ITEM_ATTRIB_ONLY2: return TxnItemLine::kUpdating;
    case TXN_ITEM_MIGR_SRV: case TXN_ITEM_MIGR_SRV_DEL: return TxnItemLine::kHardLink;
    case TXN_ITEM_MOUNTPOINT: return TxnItemLine::kImage;
    case TXN_ITEM_GROUP_OBJECT: case TXN_ITEM_GROUP_MEMBER: return TxnItemLine::kObjectSet;
    case TXN_ITEM_ARCHIVE_DELETE2: return TxnItemLine::kDeletingGroup;
    case TXN_ITEM_NAMED: return TxnItemLine::kNamedObject;
    default: return TxnItemLine::kNone;
  }
}

// The server's abort reasons the transaction logic acts on that abortrsn.h does not name.
enum : int {
  TXN_ABORT_FS_LOCKED = 24,          // the file space is locked: nothing more of it is stored
  TXN_ABORT_OBJECT_LIMIT = 25,       // the node's object limit was reached
  TXN_ABORT_DUPLICATE_OBJECT = 32,   // the object exists on the server already
  TXN_ABORT_BAD_SUBFILE_TOKEN = 44,  // a subfile recognition token the server does not take
  TXN_ABORT_OBJECT_HELD = 45,        // the object is held on the server and cannot be changed
  // A deduplicated transaction (handed on as its result): the deduplication state is
  // rebuilt and a new consumer sends it again.
  TXN_ABORT_BAD_CHUNK = 254,         // a chunk the server cannot use: the local chunk database is reset
  TXN_ABORT_DEDUP_REFUSED = 255,     // the server refuses deduplication
  TXN_ABORT_DEDUP_REFUSED_NODE = 257,  // the server refuses deduplication to this node
};

// One of the deduplication abort reasons above.
inline bool txnDedupAbort(int reason) {
  return reason == TXN_ABORT_BAD_CHUNK || reason == TXN_ABORT_DEDUP_REFUSED || reason == TXN_ABORT_DEDUP_REFUSED_NODE;
}

// One object of a transaction (built zeroed in the transaction's pool).
struct TxnBlock {
  int32_t type;              // item kind
  int32_t retries;           // retries of the object; for kind 49 the objects it stands for
  fileSpec_t* objName;       // copy of the object's name in the transaction pool
  Attrib objAttrib;
  int32_t auditLevel;        // AUDITLOGGING; audit lines when above 0
  int32_t updateValue;
  int32_t newClassId;        // rebind
  int32_t objRc;             // 0 when the object went to the server
  uint64_t bytesSent;        // after compression or deduplication (group reports: see the senders)
  uint64_t bytesBefore;      // before compression
  uint64_t dedupCounters[4];
  uint64_t counter;
  uint64_t counters[4];
  char* description;         // archive description or another caller string
  uint64_t serverObjId;
  uint8_t compression;
  uint8_t encryption;        // bit 7 encrypt, bit 6 key from the session, low bits the cipher
  char* encKey;              // key text of an encrypted object
  int32_t state;             // 1 pending; the consumer's item state bits
  int32_t mediaWaitMode;     // 1 or 2
  int32_t retries2;          // a second retry count, added to retries at the start
  uint8_t serialization;
  int32_t abortMark;
  ServerAttrib* serverAttrib;
  int32_t sendStart;         // seconds
  int32_t dedupVerdict;
  int32_t rc155Value;
  uint8_t deleteAfterArchive;  // an archived file of a DELETEFILES request: removed once committed
  // Set by the sender at each send: the data went as a subfile delta (the file's size
  // and the delta's in subfileSizes), or as deduplicated chunks.
  uint8_t subfileDelta;
  uint64_t subfileSizes[2];
  uint8_t deduplicated;
  // A group's failure report: bytesSent holds the group's TxnGroupRecord.
  uint8_t groupReport;
};

struct MutexDesc;

// The record the transactions of one group request share for their failure reports:
// the failures reported for the group, counted under the record's own mutex.
struct TxnGroupRecord {
  MutexDesc* mutex;
  int32_t failCount;
};

// Makes t a failure report of the group whose shared record is g.
inline void txnSetGroupRecord(TxnBlock* t, TxnGroupRecord* g) {
  t->bytesSent = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(g));
  t->groupReport = 1;
}

// The group's shared record a failure report carries, or null.
inline TxnGroupRecord* txnGroupRecordOf(const TxnBlock* t) {
  return t->groupReport ? reinterpret_cast<TxnGroupRecord*>(static_cast<uintptr_t>(t->bytesSent)) : nullptr;
}

// For messages 66 and 69 of a plug-in's request the sent-bytes field carries the
// request's object record instead of a count.
inline void txnSetObjectRecord(TxnBlock* t, const void* txnObject) {
  t->bytesSent = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(txnObject));
}

// Code 67: data moved or read.
enum : int32_t { TIMER_SENT = 16, TIMER_READ = 18, TIMER_PERCENT = 34, TIMER_ELAPSED = 40 };
struct _TimerMsg {
  int32_t subType;
  uint64_t bytes;
  double elapsedUs;
  uint8_t progressFlag;      // sub-type 16: the bytes count toward the object's progress
  uint64_t bytes2;           // sub-type 34
  uint8_t percent;           // sub-type 34
};

// Code 83: a status change of the worker.
struct StatusCallbackInfo {
  int32_t spare1;
  int32_t spare2;
  int32_t subCode;
  int32_t msgParm;
  int32_t extraCount;
  int32_t value;
  char* text1;
  char* text2;
  int32_t resultCode;
  fileSpec_t* fileSpec;      // the object concerned, or null
  int32_t number;
  int32_t flag;
  char* text3;
};

// Code 87: a server-run remote operation.
struct RemoteOpRecord {
  int32_t kind;
  uint8_t date[7];           // nfDate
  uint8_t* id;               // 32 bytes
  uint8_t flag1, flag2;
  char* name;
  char* text;
  uint64_t value;
  uint8_t flag3, flag4, flag5;
  uint32_t elapsed;          // the progress answer's 32-bit value
  // The operation's source and destination objects (file space, path, name), or null.
  char* srcFs;
  char* srcHl;
  char* srcLl;
  char* destFs;
  char* destHl;
  char* destLl;
};

// Codes 72, 73, 80-82: only 73 carries a text, in the third field.
struct ReopenRecord {
  int32_t spare1;
  int32_t spare2;
  char* text;
};

// The backup callback: code, record, the worker's user data; 140 to go on.
typedef int (*baStatusCallback_t)(int code, TxnBlock* record, void* userData);
