// One restore, retrieve, delete or expire request as a front end builds it and the
// restore engine runs it.  The record is one zeroed block of a memory pool; every text
// and file name hanging off it comes from the same pool, so releasing the pool
// releases the request.  The first members are the request's own operations.
#pragma once

#include <cstdint>

#include "common/ut/date.h"

class vmFileLevelRestoreParameter;
class Sess_o;
struct Attrib;
struct Comm_p;
struct LinkedList_t;
struct ServerAttrib;
struct corrSTable_t;
struct fileSpec_t;
struct piImgGetQueryRespOut;

// The request's function.
typedef int32_t func_t;
enum : func_t {
  func_Restore = 0,
  func_Retrieve = 1,
  func_ArchiveDelete = 2,
  func_ImageRestore = 3,
  func_BackupSetRestore = 4,
  func_SystemObjectRestore = 5,
  func_Kind6 = 6,  // 6, 7 and 16: set by no front end; 6 goes with the images,
  func_Kind7 = 7,  // 7 and 16 have request lists of their own
  func_Backup_Expire = 8,
  func_NasRestore = 9,
  func_NasRestore2 = 10,
  func_GroupDelete = 11,
  func_RetentionEvent = 12,
  func_BackupDelete = 13,
  func_MailDbRestore = 14,
  func_ImageDelete = 15,
  func_Kind16 = 16,
  func_DirServiceRestore = 17,
  func_DirServiceDeletedRestore = 19,
  func_DirServiceRestore2 = 20,
  func_VMRestore = 21,
  func_VAppRestore = 22,
  func_VMRestore2 = 23,
};

// Object types of a request.
enum : uint32_t {
  RS_OBJ_FILE = 1,
  RS_OBJ_DIR = 2,
  RS_OBJ_TREE = 4,
  RS_OBJ_SYSSTATE_COMPONENTS = 0x400000,
  RS_OBJ_SYSSTATE_XML = 0x8000000,
};

// Bits of the request's flags word.
enum : int32_t {
  RS_FLAG_NO_NOTICES = 8,
  RS_FLAG_NO_REBOOT_A = 0x10,
  RS_FLAG_NO_REBOOT_B = 0x20,
  RS_FLAG_NO_REBOOT_C = 0x40,
  RS_FLAG_SNAPSHOT = 0x80,           // restored from a file server's snapshot
  RS_FLAG_PARTIAL_SNAPSHOT = 0x100,  // of that snapshot, less than the whole file space
};

// The name-limit record: a first value the engine does not read, then the longest
// high-level and low-level names.
struct RestoreNameLimits_t {
  uint16_t first;
  uint16_t maxHl;
  uint16_t maxLl;
};

// The options a virtual machine's restore runs with, taken from the option store when
// the request is made.  In the request's pool; delete_RestoreSpec wipes the password.
struct RestoreVmPart_t {
  char vmName[256];
  char vcHost[256];
  char vcUser[256];
  char vcPassword[256];
  int32_t backupType;
  int32_t restoreType;
  int32_t autoStart;
  char backDir[1025];
  char dataCenter[256];
  char dataStore[256];
  char tempDataStore[256];
  char iscsiAdapter[256];
  char host[256];
  int32_t diskProvision;
  char iscsiServerAddress[256];
  int32_t expireProtect;  // 1: the restored machine's backups are kept from expiry
};

// restoreMethod of a request.
enum : int32_t { kRestoreMethodQuery = 1, kRestoreMethodNoQuery = 4 };

struct RestoreSpec_t {
  // Operations; each returns 0 or 102 (the pool refused) unless said otherwise.
  int (*initDefaultSpec)(RestoreSpec_t* req, Sess_o* sess, fileSpec_t* src, fileSpec_t* dest, func_t func,
                         int bInPool);
  int (*setObjectSetName)(RestoreSpec_t* req, const char* text);
  int (*setVMName)(RestoreSpec_t* req, const char* text);
  int (*setGroupPathName)(RestoreSpec_t* req, const char* text);
  int (*setVMObjinfo)(RestoreSpec_t* req, unsigned len, const unsigned char* data);
  int (*setRegHiveName)(RestoreSpec_t* req, const char* text);
  int (*setRegSubKeyName)(RestoreSpec_t* req, const char* text);
  int (*setRegSavePath)(RestoreSpec_t* req, const char* text);
  void (*copySpec)(RestoreSpec_t* dest, RestoreSpec_t* src);
  int (*appendToListMountedVol)(RestoreSpec_t* req, const char* volume);

  fileSpec_t* srcFileSpec;
  fileSpec_t* destFileSpec;        // null when the request names no destination
  func_t func;
  uint32_t objType;
  int32_t subdir;
  int32_t volInfo;
  int32_t tree;
  int32_t confirm;
  int32_t pick;
  int32_t latest;
  int32_t noQuery;
  int32_t restoreMethod;           // 1 the restore that queries first, 4 the no-query restore
  int32_t backupSetRequest;        // 1 for a request of the backup-set restore
  int32_t backupSetType;           // of a backup-set request: 1 server or file, 2 tape
  int32_t inactive;
  int32_t filesOnly;
  int32_t dirsOnly;
  uint8_t queryMode;
  int32_t detail;
  int32_t ifNewer;
  int32_t restart;
  int32_t followSymbolic;
  int32_t wildcard;
  int32_t allFiles;
  int32_t fromDatePresent;
  int32_t toDatePresent;
  int32_t pitPresent;
  nfDate fromDate;
  nfDate toDate;
  nfDate pitDate;
  int32_t selection;
  uint32_t tocSetToken;
  int32_t preservePath;            // 0 none, 1 subtree, 2 complete, 3 no base
  int32_t objectsFound;
  int32_t knownObject;
  int32_t topDirsMode;
  uint32_t targetPathLen;
  char* description;
  char* nodeName;
  char* ownerName;
  char* fsName;
  uint8_t restorePath;             // 7 for backup sets
  char* objectSetName;
  Attrib* attrib;
  Attrib* attrib2;
  ServerAttrib* serverAttrib;
  corrSTable_t* serverFsTable;
  void* fsEntry;
  Comm_p* journal;
  piImgGetQueryRespOut* imageQueryResp;
  LinkedList_t* imageList;
  int32_t incremental;
  int32_t deleteFiles;
  int32_t imageRestoreMode;
  int32_t imageToFile;
  int32_t verifyImage;
  char* regHiveName;
  char* regSubKeyName;
  char* regSavePath;
  int32_t activateKey;
  int32_t copyFlag;                // a consumer's private copy for a further data stream
  uint8_t processLAN;
  nfDate restartPosDate;
  int32_t poolHandle;              // -1 when none
  void* operationObject;
  char* groupPathName;
  int32_t groupRestore;
  int32_t groupPick;
  int32_t realLocalFs;
  void* snapshotSet;
  LinkedList_t* componentList;
  fileSpec_t* altSrcFileSpec;
  LinkedList_t* subGroupList;
  int32_t restFlags;
  uint8_t retentionKind;
  char* name;
  uint8_t backupDest;              // 1 local, 2 server, 3 both, 4
  void* snapVolumeList;            // of kvtSnapVolumeList_t*, not owned
  LinkedList_t* objEnumList;       // of objEnum_t*, one per snapshot scan; not owned
  int32_t copyFromSnapshot;        // copied back from the snapshot volumes on the host
  int32_t vrnValues[4];
  LinkedList_t* vrnDbList;
  int32_t delType;                 // 0 active, 1 inactive, 2 all
  int32_t* ownsPool;               // 1 when new_RestoreSpec created the pool
  RestoreNameLimits_t* nameLimits;
  void* vmRecord;
  char* vmName;
  unsigned char* vmObjInfo;
  uint32_t vmObjInfoLen;
  char* mountedVols;               // "name;" each, with the ordinary allocator
  LinkedList_t* ownedLists[2];
  void* ownedBlocks[2];
  vmFileLevelRestoreParameter* vmFlrParameter;  // owned
  uint64_t groupLeaderId;          // the group a group delete removes; an XML request's group
  int32_t restoreType2;            // the GUI asked for a restore of one named version (kind 2)
  uint32_t regHives;               // the registry hives as the request gave them
  uint32_t regHivesWork;           // the same after the platform's registry filter
  char* stagingDir;                // a writer restore's staging root, in the pool
  char* peerAddress;               // the session's peer address a writer restore names, in the pool
  RestoreVmPart_t* vmPart;         // a virtual machine's restore: its options, in the pool
};

// A new zeroed request with its operations set: in a pool of its own with -1, else in
// the given pool; null when an allocation fails.
RestoreSpec_t* new_RestoreSpec(int poolHandle);
// Frees what the request owns and its pool when it owns it; null is ignored.
void delete_RestoreSpec(RestoreSpec_t* req);

int initDefaultSpec(RestoreSpec_t* req, Sess_o* sess, fileSpec_t* src, fileSpec_t* dest, func_t func,
                    int bInPool);
int setObjectSetName(RestoreSpec_t* req, const char* text);
int setVMName(RestoreSpec_t* req, const char* text);
int setGroupPathName(RestoreSpec_t* req, const char* text);
int setVMObjinfo(RestoreSpec_t* req, unsigned len, const unsigned char* data);
int setRegHiveName(RestoreSpec_t* req, const char* text);
int setRegSubKeyName(RestoreSpec_t* req, const char* text);
int setRegSavePath(RestoreSpec_t* req, const char* text);
// Copies src over dest; dest keeps its own pool and ownership.  What src owns outside
// its pool (lists, blocks, the mounted-volume text, the parameter object) stays src's.
void copySpec(RestoreSpec_t* dest, RestoreSpec_t* src);
// copySpec, then copies of src's file names into dest's pool: 0, or 102.
int copySpecInPool(RestoreSpec_t* dest, RestoreSpec_t* src);
int appendToListMountedVol(RestoreSpec_t* req, const char* volume);
// Copies of src and dest into the request's pool (either may be null); 0 or 102.
int rmSetFilespecs(RestoreSpec_t* req, fileSpec_t* src, fileSpec_t* dest);
void rmDestroyRestSpec(RestoreSpec_t* req);

// An element of a list of requests: its allocated members go with it.
struct RestoreSpecList_t {
  void* first;         // malloc'd
  fileSpec_t* fspec;
  void* second;        // malloc'd
  void* third;         // malloc'd
};
// List destructor of a RestoreSpecList_t (malloc'd): frees its members and the
// element; 0.
int restSpecListDestructor(void* element);
// Stores the object type with the switches it implies; 0.
int rmSetSpecByObjType(RestoreSpec_t* req, unsigned type);
// The switches a system-object type implies.  The request set-up's table (setupTable 1)
// takes 2048 as a files-only type and clears the tree and volume-information flags of
// the types it lists; the other leaves those flags alone.  Other types change nothing.
void rmSetSysObjSwitches(RestoreSpec_t* req, unsigned type, int setupTable);
// Stores a system-object type with its switches; with bAlloc the known object's
// attribute block; 0 or 102.
int rmInitSysObjSpec(RestoreSpec_t* req, unsigned type, int bAlloc);
// The longest existing part of the destination (else the source) path: its length in
// *len; 1 when the whole path exists, 0 when it was shortened.
int DoesTargetPathExist(fileSpec_t* src, fileSpec_t* dest, unsigned* len);
