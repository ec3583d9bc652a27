// The server file-space table: the client's copy of the file spaces one node owns on
// the server, filled from the server's file-space query.  Entries and their texts
// live in the table's pool; fills, ctRemTable and the setters hold the table's
// nestable lock, look-ups and getters take none.
#pragma once

#include <cstdint>

#include "common/ut/date.h"
#include "common/ut/listsort.h"

class Sess_o;
struct LinkedList_t;
struct llNode_t;
struct MutexDesc;
struct fileSpec_t;
struct fileSpaceInfo_t;  // one record of the file-space query
class ZccStatusOutput;

// Integrity answers of ctCheckFSIntegrity.
enum : int { CT_IS_INTEGRAL = 0, CT_NO_FS = 1, CT_INCR_DATE = 2, CT_DEL_DATE = 3, CT_POL_DATE = 4 };
// Replication status of one data type.
enum : uint32_t { CT_REPL_NOT_STORED = 1, CT_REPL_CURRENT = 2, CT_REPL_NOT_CURRENT = 3 };
// Data types of the replication dates.
enum : uint32_t { CT_DATA_BACKUP = 0x10000, CT_DATA_ARCHIVE = 0x20000, CT_DATA_SPACEMGMT = 0x40000 };
// Code-set type of a unicode file space.
constexpr uint16_t CT_CS_UCS2 = 0x7000;

struct _CorrSInfo {
  llNode_t* node;                 // 1
  uint32_t fsID;                  // 2
  char* fsName;                   // 3
  char* fsAccess;                 // 4: the same text as the name
  char* fsType;                   // 5
  char dirDelimiter;              // 6
  uint16_t codeSetType;           // 7
  int32_t caseSensitive;          // 8
  nfDate backStartDate;           // 9
  nfDate backCompleteDate;        // 10
  nfDate incrImageDate;           // 11
  nfDate deleteDate;              // 12
  uint8_t fsInfo[8];              // 13: byte 7 the drive number (1 = A)
  void* privData;                 // 14: checked allocator, freed with the entry
  uint8_t fsRenameState;          // 15
  char* macHfsFsName;             // 16: null
  int32_t isMacHfs;               // 17: 0
  uint32_t maxPathLength;         // 18
  uint32_t objectCount;           // 19
  uint64_t capacity;              // 20
  uint64_t occupancy;             // 21
  nfDate lastReplStartDate;       // 22
  nfDate lastReplCmpltDate;       // 23
  nfDate lastBackOpDate;          // 24
  nfDate lastArchOpDate;          // 25
  nfDate lastSpMgOpDate;          // 26
  uint32_t replStatus[3];         // 27-29: backup, archive, space management
  int32_t failOverWriteDelay;     // 30: -1 and -2 read-only
};

struct corrSTable_t {
  int32_t valid;
  LinkedList_t* list;             // entries, destructor ctDeletePrivData, no pool
  int32_t pool;                   // pool of the entries and their texts
  // Nestable.  Lock order of the engine: a session's lock (Sess_o::sessLock, also as
  // the producer's session lock of a queue) before this one, this one before the
  // backup controller's mutex, that before a queue's own lock.  A fill or a
  // registration that talks to the server takes the session lock first.
  MutexDesc* lock;
  char* nodeName;                 // checked allocator
  char* backupSetName;            // null for none
  uint8_t dataType;
  uint8_t tableType;              // 0 server query, 1 backup set on the server, 2 local backup set
  int32_t caseSensitivity;
  char* backupSetNames;
  uint8_t backupSetDataType;
  uint32_t tocToken;
  ZccStatusOutput* statusOutput;  // volume prompts of a backup set; not owned

  // Fills the table from the server (first emptying it): 0 or a code.
  int ctGetTable(Sess_o* sess);
  int ctGetTableForToken(Sess_o* sess, uint32_t token);
  int ctGetTableEnhanced(Sess_o* sess);
  // Deletes every entry and starts a fresh pool: 0 or the lock's code.
  int ctRemTable();
  // Registers the file space with the server when it is new (file-space
  // registration): 0 and its id, or a code.
  int ctCheckAddFileSpace(Sess_o* sess, const char* fsName, uint8_t driveNumber, uint32_t* fsIDOut, fileSpec_t* fspec);
  // Integrity code 0-4 of the file space's last backup.
  int ctCheckFSIntegrity(Sess_o* sess, const char* fsName);
  uint32_t ctGetNumEntries();
  // The first entry for null, else the one after prev; null at the end.
  _CorrSInfo* ctGetNextItem(_CorrSInfo* prev);
  // By id when fsID is not 0, else by name; null when none.
  _CorrSInfo* ctFindItem(uint32_t fsID, const char* fsName);
  // A new array (the caller frees it with the checked allocator) of every entry,
  // sorted by name in byte order; null when out of memory.
  _CorrSInfo** ctMakeIndexArray();
  void ctSetCaseSensitivity(int flag);
  int ctLockTable();
  int ctUnlockTable();
  // Under the lock: takes and releases it, changing nothing.
  int ctSetTableType(uint8_t type);
  // Replaces the node name with a copy: 0 or 102.
  int ctTempSetFromNode(const char* name);
  // Backup sets.  Under the lock: the backup-set name (a copy, null for none), the
  // table type (1 on the server, 2 local) and the data type; 0, 102 or the lock's code.
  int ctSetObjSetInfo(uint8_t type, uint8_t objSetDataType, const char* name);
  // Pattern of the backup sets whose table of contents is loaded first: 0 or 102.
  int ctSetBackupSetNames(const char* pattern);
  void ctSetBackupSetDataType(uint8_t type);
  void ctSetBackupSetStatusOutput(ZccStatusOutput* output);
  uint32_t ctGetTocSetToken();
  int ctSetTocSetToken(uint32_t token);
  // Fills the table with the file spaces of the backup set: 0 or a code.
  int CtGetTableObjSet(Sess_o* sess);
  // Loads the table of contents of the first backup set matching the pattern: 0, 2
  // (no backup set), 244 (the server aborted the load) or a code.
  int LoadToc(Sess_o* sess);

  // Appends an entry for one query record: 0 or 102.
  int AddCorrItem(const fileSpaceInfo_t* record, const char* homeServer, const char* server, const char* node);

  // Entry getters; a null entry gives 0 or null unless noted.
  uint32_t ctGetfsID(_CorrSInfo* e);
  const char* ctGetFilespaceName(_CorrSInfo* e);
  const char* ctGetMacHfsFsName(_CorrSInfo* e);
  const char* ctGetFsAccess(_CorrSInfo* e);
  const char* ctGetFilespaceType(_CorrSInfo* e);
  int ctGetBIsMacHfsFS(_CorrSInfo* e);
  int ctGetBIsFSCaseSensitive(_CorrSInfo* e);  // 1 for null
  nfDate ctGetBackStartDate(_CorrSInfo* e);
  nfDate ctGetBackCompleteDate(_CorrSInfo* e);
  nfDate ctGetDeleteDate(_CorrSInfo* e);
  nfDate ctGetIncrImageDate(_CorrSInfo* e);
  nfDate ctGetLastReplStartDate(_CorrSInfo* e);
  nfDate ctGetLastReplCmpltDate(_CorrSInfo* e);
  nfDate ctGetlastBackOpDateDate(_CorrSInfo* e);
  nfDate ctGetlastArchOpDateDate(_CorrSInfo* e);
  nfDate ctGetlastSpMgOpDateDate(_CorrSInfo* e);
  uint32_t ctGetMaxPathLength(_CorrSInfo* e);
  uint32_t ctGetObjectCount(_CorrSInfo* e);
  uint64_t ctGetCapacity(_CorrSInfo* e);
  uint64_t ctGetOccupancy(_CorrSInfo* e);
  int32_t ctGetFailOverWriteDelay(_CorrSInfo* e);
  uint8_t ctGetFsRenameState(_CorrSInfo* e);
  const uint8_t* ctGetFsInfo(_CorrSInfo* e);
  // These require an entry.
  void ctGetDriveLetter(_CorrSInfo* e, char* out);   // drive number + 0x40, ':', 0
  int ctGetFsCsType(_CorrSInfo* e);                 // 1 for a unicode file space
  int ctIsFSReadOnly(_CorrSInfo* e);
  int ctIsReplComplete(_CorrSInfo* e, uint32_t dataType);

 private:
  int CtGetTableNormal(Sess_o* sess, int enhanced);
  // One volume request (4200, 4201, 4202) of the object-set query: 0 or a code;
  // *fatal tells whether the table was emptied and the failure logged.
  int ctAnswerVolumeRequest(Sess_o* sess, int request, bool* failedQuery);
};

// Null when the list cannot be made.
corrSTable_t* new_CorrSTable(const char* nodeName, const char* backupSetNames, uint32_t tocToken,
                             uint8_t backupSetDataType, const char* backupSetName, uint8_t dataType);
void delete_CorrSTable(corrSTable_t* table);
int ctTempSetFromNode(corrSTable_t* table, const char* name);

// Element destructor of the list: frees the entry's private data.
void ctDeletePrivData(void* entry);
dsCompare_t SearchOnfsID(void* entry, void* key);
dsCompare_t SearchOnFilespace(void* entry, void* key);
// Replication status of one data type into *status; 0.
int fsCompareFSQryRespTimes(const char* fsName, const char* homeServer, const char* node, const nfDate* serverDate,
                            uint32_t dataType, uint32_t* status, const char* server);

struct operSrvTable_t;
// The table as the operand parsers ask it: loaded on first use from the session.
operSrvTable_t ctOperTable(corrSTable_t* table);
