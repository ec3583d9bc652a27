// The client file-system table: one entry per local file system (or virtual file
// space) with the name under which it is a file space on the server, its kind and
// size figures, and the state other layers attach to it.  Every entry and text lives
// in the table's memory pool; a correlation id (the entry itself) stays valid until
// ctRemTable or the table's destruction.
#pragma once

#include <cstdint>

#include "common/fio/fsinfo.h"
#include "common/ut/base/rc.h"
#include "common/ut/listsort.h"

struct LinkedList_t;
struct llNode_t;
struct MutexDesc;
struct fileSpec_t;

// Kinds of ctGetNextItem's mask.
enum : uint32_t {
  CT_KIND_LOCAL = 0x01,
  CT_KIND_REMOTE = 0x02,
  CT_KIND_REMOVABLE = 0x04,
  CT_KIND_DFS = 0x10,
  CT_KIND_ALL = 0xFF
};

struct _CorrCInfo {
  llNode_t* node;             // 1
  _CorrCInfo* corrCId;        // 2: the entry itself
  char* fsName;               // 3
  char* fsType;               // 4
  char dirDelimiter;          // 5
  uint16_t codeSetType;       // 6
  char driveLetter;           // 7
  uint64_t capacity;          // 8
  uint64_t occupancy;         // 9
  double capacityKB;          // 10
  uint32_t blockSize;         // 11
  uint32_t percentUsed;       // 12
  int32_t journaled;          // 13
  int32_t remote;             // 14
  int32_t removable;          // 15
  int32_t volumeKnown;        // 16
  int32_t hasOwnName;         // 17
  int32_t dupName;            // 18
  int32_t driveLetterKnown;   // 19
  int32_t mountPathPresent;   // 20
  uint64_t mountInode;        // 21
  uint32_t basicType;         // 22
  int32_t isDfs;              // 23
  uint32_t assocFsID;         // 24
  char* fsAccess;             // 25
  char* fileServer;           // 26
  char* targetService;        // 27
  uint32_t platformWord;      // 28
  int32_t clusterDisk;        // 29
  uint8_t assocFsCsType;      // 30
  int32_t caseSensitive;      // 31
  int32_t snapActive;         // 32
  uint32_t snapHandle;        // 33
  char* altName;              // 34
  char* mountPath;            // 35
  char* volumeLabel;          // 36
  char* macHfsFsName;         // 37
  int32_t isMacHfs;           // 38
  char* remoteServer;         // 39
  char* remoteVolume;         // 40
  char* remoteExportPath;     // 41
  char* remoteMntOptions;     // 42
  int32_t psDiskMapRC;        // 43
};

struct corrCTable_t {
  int32_t valid;         // 1 once list and pool exist
  LinkedList_t* list;    // entries, no destructor, no pool
  int32_t pool;          // pool of every entry and text; -1 after ctRemTable
  MutexDesc* lock;

  // Fills the table from the mount table (listKind as new_FileSpaceList takes it);
  // with both names the journal daemon is asked which file systems it journals.
  // 0 or a code.
  int ctGetTable(uint32_t listKind, const char* serverName = nullptr, const char* nodeName = nullptr,
                 void* journalComm = nullptr);
  // Drops every entry and the pool (the table is then fit only for destruction).
  int ctRemTable();
  // Makes sure fspec's file system is in the table: 0 and its id, 124, 102.
  int ctCheckAddFileSpace(fileSpec_t* fspec, _CorrCInfo** corrIdOut);
  uint32_t ctGetNumEntries();
  // The entry after prev (the first for null) of the kinds in the mask, or null.
  _CorrCInfo* ctGetNextItem(_CorrCInfo* prev, uint32_t kinds);
  // By correlation id, else file-space name, else access name; null when none.
  _CorrCInfo* ctFindItem(_CorrCInfo* corrId, const char* fsName, const char* fsAccess);
  // Builds an entry from fspec and info and appends it: 0 or 102.
  int AddCorrItem(fileSpec_t* fspec, fioStatFSInfo info, _CorrCInfo** corrIdOut, int journaled);
  // The next entry after `after` of the kinds with entry's file-space name and
  // another access name, or null.
  _CorrCInfo* CheckDupFSNameEntryInCorrT(_CorrCInfo* entry, _CorrCInfo* after, uint32_t kinds);

  // Text setters copy into the pool: 0 or 102.
  int ctSetMacHfsFsName(_CorrCInfo* e, const char* text);
  int ctSetAltName(_CorrCInfo* e, const char* text);
  int ctSetRemoteServer(_CorrCInfo* e, const char* text);
  int ctSetRemoteVolume(_CorrCInfo* e, const char* text);
  int ctSetRemoteExportPath(_CorrCInfo* e, const char* text);
  int ctSetRemoteMntOptions(_CorrCInfo* e, const char* text);

 private:
  int setText(char** field, const char* text, bool emptyIsNull);
};

// Null when the pool or the list cannot be made.
corrCTable_t* new_CorrCTable();
void delete_CorrCTable(corrCTable_t* table);

// Fills info for a file-name object naming a virtual file space.
void virtualStatFS(fileSpec_t* fspec, fioStatFSInfo* info);

// List-search callbacks (entry, key text): 0 equal, 1 greater, 2 less.
dsCompare_t SearchOnFsName(void* entry, void* key);
dsCompare_t SearchOnfsAccess(void* entry, void* key);

// Entry getters and value setters (no lock).
_CorrCInfo* ctGetcorrCID(_CorrCInfo* e);
// Drive letter, ':' and a zero byte (three bytes).
void ctGetDriveLetter(_CorrCInfo* e, char* out);
const char* ctGetFilespaceName(_CorrCInfo* e);
const char* ctGetFilespaceType(_CorrCInfo* e);
const char* ctGetFilespaceAccess(_CorrCInfo* e);
int ctIsJournaled(_CorrCInfo* e);
int ctIsClusterDisk(_CorrCInfo* e);
int ctGetBIsFSCaseSensitive(_CorrCInfo* e);
uint32_t ctGetAssociatedFsID(_CorrCInfo* e);
void ctSetAssociatedFsID(_CorrCInfo* e, uint32_t id);
uint8_t ctGetAssociatedFsCsType(_CorrCInfo* e);
void ctSetAssociatedFsCsType(_CorrCInfo* e, uint8_t type);
int ctGetIsSnapActive(_CorrCInfo* e);
int ctSetIsSnapActive(_CorrCInfo* e, int active);
uint32_t ctGetSnapHandle(_CorrCInfo* e);
int ctSetSnapHandle(_CorrCInfo* e, uint32_t handle);
const char* ctGetAltName(_CorrCInfo* e);
const char* ctGetMountPath(_CorrCInfo* e);
const char* ctGetMacHfsFsName(_CorrCInfo* e);
int ctGetBIsMacHfsFS(_CorrCInfo* e);
int ctSetBIsMacHfsFS(_CorrCInfo* e, int flag);
const char* ctGetRemoteServer(_CorrCInfo* e);
const char* ctGetRemoteVolume(_CorrCInfo* e);
const char* ctGetRemoteExportPath(_CorrCInfo* e);
const char* ctGetRemoteMntOptions(_CorrCInfo* e);
int ctGetPsDiskMapRC(_CorrCInfo* e);
int ctSetPsDiskMapRC(_CorrCInfo* e, int rc);
