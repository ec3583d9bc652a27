// The records a backup passes between the front end, the controller, its producers and
// its consumers: one backup request, one queued transaction and the information shared
// by the transactions of a request.  The scanning side and the transaction logic fill
// them; the engine reads the fields named here.
#pragma once

#include <cstdint>

#include "common/ba/status/txnblock.h"
#include "common/ut/date.h"

struct Attrib;
struct LinkedList_t;
struct MutexDesc;
struct TxnBlock;
struct corrCTable_t;
struct corrSTable_t;
struct fileSpec_t;
struct tlSentDirs_t;
class ZccBackupController;
class ZccPISnapshot;

// Kinds of request.
typedef int32_t dsBackType_t;
enum : dsBackType_t {
  backType_Incremental = 0,
  backType_IncrByDate = 1,
  backType_Selective = 2,
  backType_Image = 3,
  backType_Archive = 4,
  backType_ImageIncrByDate = 10,
  backType_ImageOther = 28,       // no front end makes it: run as an image backup
  backType_NasDifferential = 23,
  backType_NasFull = 24,
  backType_MonitorProcess = 26,
  backType_GroupFull = 31,
  backType_GroupIncremental = 32,
  backType_GroupLeader = 33,
  backType_MailDatabase = 34,
  backType_Database = 35,
  backType_EnumList = 36,         // an object list: folders and patterns under group leaders
  backType_SnapDiff = 44,
  backType_VMBackFull = 45,
  backType_VMBackIncr = 46,
  backType_VMBackIfFull = 47,
  backType_VMBackIfIncr = 48,
  backType_VSSImage = 49,
  backType_VMScan = 50,
  backType_VAppIfFull = 51,
  backType_VAppIfIncr = 52,
  backType_VMBackOther1 = 53,     // no front end makes these two: run as a VM backup
  backType_VMBackOther2 = 54,
};

// One volume of a request's snapshot set.
struct baSnapSetVolume {
  char* name;
  int32_t justInTime;  // its snapshot is taken just in time
};

// The snapshot and group values a request carries, unread by the engine, into its shared
// record (funcSpecInfo_t): three snapshot values (a vApp's member requests set each to
// 1), two group values, and a last byte that is 255 unless a front end sets it.
struct baSnapGroupValues {
  int32_t snapshot[3];
  int32_t group[2];
  uint8_t last;
};
static_assert(sizeof(baSnapGroupValues) == 24, "three and two 32-bit values and a byte");
constexpr uint8_t BA_SNAPGROUP_LAST_DEFAULT = 255;

// The NAS file server a snapshot-difference volume lives on, as the request's
// messages show it; set by whoever prepared the volume's snapshots.
struct snapDiffFiler_t {
  int32_t isVFiler;                // a virtual file server
  int32_t useHttps;                // reached over HTTPS, else HTTP
  const char* serverName;
  const char* volumeName;          // the volume's name on the file server
  const char* userName;
  const char* baseSnapshotGiven;   // the base snapshot when the user named it, else null
  const char* diffSnapshotGiven;   // the difference snapshot when the user named it, else null
  nfDate baseTime;                 // when the base snapshot was taken
  nfDate diffTime;                 // when the difference snapshot was taken
};

// One record of an object-enumeration request's list (kind 36): the leader its files
// join and the folders to list (LinkedList_t of objEnumFile_t).
struct baEnumGroupRecord {
  uint64_t childLeaderId;
  LinkedList_t* entries;
  void* unused1;                  // cleared
  int32_t unused2;                // cleared
};

// The delete functions of an enumeration request's lists: the records (each with its
// list of files) and the files.
void baDeleteEnumGroupRecord(void* record);
void baDeleteEnumFile(void* file);

// One backup request, copied by value (the controller keeps its own copy).
struct backupSpec {
  fileSpec_t* fileSpec;
  dsBackType_t backType;
  int32_t objectType;
  int32_t isFullyWildcarded;
  int32_t isWildcarded;
  int32_t isSubdirsIncluded;
  int32_t processStartDir;
  int32_t dirsOnly;
  int32_t filesOnly;
  int32_t isJournalDirSpec;
  int32_t journaled;
  int32_t ownDirTree;
  int32_t isIntegral;
  int32_t fsIntegrityRc;
  int32_t journalState;
  int32_t journalFullFs;
  int32_t journalNotify;          // the daemon answered for the file space (valid or starting)
  int32_t sparseTree;
  char* archiveDescription;
  int32_t archiveValue;
  int32_t processed;
  int32_t isEntireFilespace;
  int32_t isEntireFsByPreview;    // a preview's whole-file-space mark
  int32_t startsAtFsRoot;
  uint8_t memEfficient;
  // The registry hives asked for and their working copy, and the recovery image's
  // destination (a text the requester owns): kept for the record, this platform has
  // neither.
  uint32_t registryHives[2];
  char* drImageDestination;
  // A GUI request's image table-of-contents, disaster-recovery, snapshot-writer and
  // differential-snapshot flags.  Kept for the record: this platform has no snapshot
  // writer, no recovery image and no differential snapshots, and the image send takes
  // its table-of-contents flag from the image commands only.
  uint8_t imageTOC;
  uint8_t dRecover;
  int32_t isUseVSS;
  uint8_t diffSnapshotType;
  corrSTable_t* serverFsTable;
  corrCTable_t* clientFsTable;
  void* groupTables[2];
  int32_t vmFlag;                 // 1 for vApp members and VM requests
  int32_t groupType;
  uint8_t groupId[4];
  int32_t firstTxnValue;
  int32_t inGroup;
  fileSpec_t* groupLeaderSpec;
  Attrib* groupLeaderAttrib;
  int32_t failCount;              // failures the request starts with (a re-driven group leader: its group's)
  // A group backup (bagroup.h): groupTables[0] the group table, [1] the prior-group
  // table (groupTable_t*); the opened group, its file space, class and copy group.
  char* virtualFsName;
  char* groupNameP;               // GROUPNAME of a group backup
  fileSpec_t* groupFileSpec;      // the group operand's copy (kind 33), owned by the front end
  uint64_t openGroupId;
  uint32_t groupFsId;
  int32_t groupOpened;
  uint32_t groupMcNum;
  uint32_t groupCgNum;
  struct baGroupIds_t* producerGroup;  // the producer's backup object's group ids, or null
  nfDate incrDate;
  int32_t pluginValue;
  uint8_t imageOptions[1040];
  uint8_t compression;
  int32_t compressAlways;
  uint8_t txnFilesOnly;
  void* pluginObject;
  ZccBackupController* controller;  // set by the controller
  baSnapGroupValues snapGroup;    // carried into the shared record
  fileSpec_t* snapFileSpec;       // the request's snapshot file name, or null
  void* vmEntry;
  int32_t resetArchiveAttribute;
  int32_t traverse;
  uint8_t filter;
  uint8_t previewToConsole;
  char* previewFileName;
  void* clusterVolumes;           // LinkedList_t of baSnapSetVolume: the snapshot set's volumes, or null
  int32_t secondTxnValue;
  uint8_t offloadMode;
  int32_t isRemoteRequest;
  char destNodeName[65];
  char destIpAddress[65];
  char destCADportNum[8];
  int32_t endRemoteSession;
  int32_t cancelRemote;
  int32_t updateIncrDate;
  int32_t snapValue;              // carried into the shared record
  void* diskCache;                // the open disk cache
  int32_t diskCacheMethod;
  int32_t diskCacheInUse;
  char diskCacheLocation[1279];   // folder of the disk cache; empty: none given
  void* fsStats;
  // The address (high-level and low-level: host and port) of a further node that the
  // remote client hands the request on to; null for none.
  char* remoteHlAddress;
  char* remoteLlAddress;
  void* nameLimits;
  int32_t snapshotPreRc;          // the controller's snapshot pre-processing result
  int32_t snapDiffReason;
  void* changeLogDb;
  const snapDiffFiler_t* snapDiffFiler;  // null: not a NAS file-server volume
  int32_t snapDiffForceIncr;      // every change-log entry is handled incrementally
  int32_t preRcCopy;              // a copy of the pre-processing result
  char* errorMsgId;               // message id of a pre-processing failure
  int32_t forceAbsolute;
  int32_t detail;                 // DETAIL of the incremental command
  uint8_t v2Archive;              // V2ARCHIVE of the archive command
  int32_t baSpecID;               // given by the controller, from 1
  void* vAppEntry;
  int32_t reportUnchanged;
  // An object-enumeration request (kind 36): its group records (each the child leader
  // and its directory and file-name entries) and the two flags the engine reads for it.
  LinkedList_t* enumList;
  int32_t enumAfterTables;
  int32_t enumAfterGroup;
  // A monitored server process (kind 26): its token and the stored mover code of its
  // list entry.
  uint8_t processToken[33];
  uint8_t moverType;
  // The parents the run's requests sent (set by the controller; null: none shared).
  tlSentDirs_t* sentDirs;
  // The system's recovery object (object type 0x800): its zeroed work block of
  // BA_ASR_WORK_BLOCK bytes and its second, empty, file specification; owned, freed
  // with the request's buffers.  Null for every other request.
  void* asrWorkBlock;
  fileSpec_t* asrFileSpec;
};

enum : uint32_t { BA_ASR_WORK_BLOCK = 208 };

// A request with every field at its default: fileSpec and backType as given, object
// type 1, the journal asked for, the file space integral, journal state 2 (inactive),
// the sparse tree, inventory read directory by directory (2), the image options'
// first byte 2, the snapshot and group values' last byte 255, and the compression,
// compress-always and reset-archive-attribute options; an incremental (type 0) also
// takes the disk-cache method and folder.
backupSpec baInitDefaultSpec(fileSpec_t* fileSpec, dsBackType_t backType);

// The information shared by all transactions of one request.
struct funcSpecInfo_t {
  uint32_t magic;
  int32_t rc;
  fileSpec_t* fileSpec;
  dsBackType_t reqKind;
  int32_t value1, value2, byDateFlag, imageDateFlag, value5;
  int32_t processed;
  int32_t jnlNotified;
  int32_t jnlMode;
  int32_t producerDone;
  int32_t counter;
  int32_t failCount;
  int32_t value6;
  int32_t nasMode;                // 1 full, 2 differential, else 0
  int32_t dispatchValue;          // the request's baSpecID
  ZccPISnapshot* snapObj;
  MutexDesc* mutex;
  // The group's shared record of its failure reports; its mutex is the record's above.
  TxnGroupRecord groupRecord;
  // Filled by the transaction logic (funcspec.h).
  uint8_t imageOptions[1040];
  void* vssObj;
  fileSpec_t* sysObjSpec;
  corrCTable_t* clientFsTable;
  corrSTable_t* serverFsTable;
  void* groupTable;
  baSnapGroupValues snapGroup;    // the request's, unread here
  int32_t snapValue;              // the request's, unread here
  int32_t groupMode;              // 1 once the group was opened
  uint32_t mcNumbers[2];
  uint32_t altMcNumbers[2];
  uint32_t groupFsId;
  char* altFsName;
  uint64_t masterGroupId;
  fileSpec_t* groupLeaderSpec;
  int32_t vrnValue1, vrnValue2;
  int32_t fsUpdateTimes;          // update the file space's dates at the end
  int32_t fsUpdateSkip;
  int32_t vssMarks[3];
  void* changeLog;                // guarded by mutex once transactions are queued
  int32_t changeLogStopped;       // after a full server: committed objects no longer listed
  int32_t snapdiffFullIncr;
  uint8_t processToken[33];       // a monitored process: its token
  uint8_t flagByte;               // a monitored process: its mover code
};

// Destination of a transaction's data: the management-class numbers and the kind (0
// backup, 1 archive) of its first item with data.
struct txnDestInfo_t {
  uint32_t mcNumbers[2];
  int32_t kind;
  int32_t set;                    // recorded
};

// One queued transaction, owned by whoever holds it: the producer until it is queued,
// then the consumer that finishes it (post-processed exactly once).
struct txnSpec_t {
  LinkedList_t* itemList;         // TxnBlock items
  uint32_t txnListCount;
  int32_t memPool;
  uint64_t txnByteSize;
  uint16_t txnType;               // 12 a monitored process
  // A migration transaction's own callback (the producer's registered one), or null.
  int (*migrCallback)(int code, TxnBlock* item, void* data);
  funcSpecInfo_t* funcSpecInfo;
  int32_t splitTxn;               // the consumer sends it in pieces
  int32_t pieceNumber;            // 1 for a piece of a split transaction
  uint8_t retryCount;             // sends of the transaction after 254, 255 or 257
  int32_t result;                 // result of the send (rcPrivFlush)
  uint8_t serverVote;             // 1 committed, 4 deferred, else aborted
  uint16_t serverReason;
  // Filled by the producer when it queues the record.
  LinkedList_t* objIdList;        // uint64 server object ids for group assignment
  uint64_t objIdGroupId;
  int32_t compressAlways;
  int32_t groupListMode;
  uint8_t groupBytes[4];
  int32_t isGroup;
  int32_t txnValue1;
  int32_t stopOnFailure;
  fileSpec_t* groupLeaderSpec;
  Attrib* groupLeaderAttrib;
  uint16_t txnGroupLimit;
  uint8_t queued;
  txnDestInfo_t destInfo;
  uint8_t filesOnly;
  void* pluginObj;
  uint8_t sent;
  void* vmEntry;
  uint64_t txnByteLimit;
  char toCommitName[1280];
  int32_t fsIDToCommit;
  // The consumer's working fields.
  int32_t endOnly;                // only end the transaction (finishing a deferred one)
  int32_t endEnhanced;
  int32_t beginMode;              // 0 normal, 1 deferred, 2 finishing a deferred one
  uint8_t vote;                   // the client's: 1 commit, 2 abort, 3 commit deferred, 5 finish
  uint8_t reason;
  uint8_t deferredVote;
  uint16_t deferredReason;
  uint32_t num_to_complete;
  uint32_t curIndex;
  uint32_t nextState;
  uint32_t sentCount;
  uint64_t bytesSent;
};

enum : uint8_t { TXN_VOTE_COMMITTED = 1, TXN_VOTE_DEFERRED = 4 };
enum : uint16_t { TXN_TYPE_MONPROC = 12 };
enum : int32_t { TXN_ITEM_SNAPIMAGE = 33 };

// The producer's backup object and the consumer's transaction object belong to the
// scanning side and the transaction logic.
struct backupPrivObject_t;
struct txnConsumerObject_t;
