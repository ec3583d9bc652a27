// The sub-file restore list: pairs the arriving base and delta objects of each file
// restored from a delta, names their component files in a private directory, has the
// file rebuilt and moved to its final place, and reports what could not be finished.
#pragma once

#include <cstdint>

#include "common/ut/base/rc.h"
#include "common/ut/listsort.h"
#include "common/ut/numfmt.h"

struct LinkedList_t;
struct llNode_t;
struct MutexDesc;
struct fileSpec_t;
struct ServerAttrib;
struct Attrib;
struct rcDcStatusContext;

enum pairType_t : int { pairBase = 0, pairDelta = 1, pairNone = 2 };

enum : int { DC_RC_RESTORE_FAILED = RC_DIFF_RESTORE_FAILED, DC_RC_RESTORE_INCOMPLETE = RC_DIFF_MISSING_COMPONENT };

struct dcListItem_t {
  uint64_t deltaId;
  uint64_t baseId;
  char* finalPath;
  char* deltaPath;    // the delta; after a rebuild, the rebuilt file
  char* basePath;
  char* rebuildPath;  // private copy of the delta during the rebuild
  int32_t finalPathSet;
  int32_t deltaReceived;
  int32_t baseReceived;
  int32_t bothReceived;
  int32_t finished;
  int32_t synched;
  int32_t skipped;
  int32_t notReplaced;
  int32_t existsChecked;
  int32_t finalPathFailed;
  dsUint160_t baseRestoreOrder;
  int32_t encrypted;
  int32_t callerArg1;
  int32_t callerArg2;
  int32_t baseFlag;
};

struct reconDirEntry {
  char* path;
  int32_t removed;
};

struct dcListSearch_t {
  uint64_t baseId;
};

struct dcListObj_t {
  LinkedList_t* items;
  LinkedList_t* dirList;
  MutexDesc* mutex;
  int32_t poolId;       // -1 when none
  int32_t reconDirKind; // 1 "C", 2 "N", 3 "B", else "U"
  char* reconDir;
  int32_t reconDirSet;
  int32_t restart;
  int32_t sorted;       // 1 once the items are in base restore order; 0 again when emptied

  int (*addListItem)(dcListObj_t*, const ServerAttrib*, const Attrib*, int, int);
  dcListItem_t* (*addListItemNqr)(dcListObj_t*, uint64_t baseId);
  dcListItem_t* (*findListItem)(dcListObj_t*, uint64_t id, pairType_t* pairType);
  dcListItem_t* (*findListItemByBase)(dcListObj_t*, const dcListSearch_t* search);
  int (*synchEntry)(dcListObj_t*, uint64_t deltaId, int value);
  int (*calculatePath)(dcListObj_t*, dcListItem_t*, fileSpec_t*, pairType_t);
  int (*updListItemStatus)(dcListObj_t*, dcListItem_t*, pairType_t, int status, int flag);
  int (*cleanUp)(rcDcStatusContext* context, dcListObj_t*);
  int (*destroyMemPool)(dcListObj_t*);
  int (*reconstructDeltaBase)(dcListObj_t*, dcListItem_t*);
  int (*reconstructStubDeltaBase)(dcListObj_t*, dcListItem_t*);
  int (*renameToFinalLocation)(dcListObj_t*, dcListItem_t*);
  int (*setListObjReconDir)(dcListObj_t*, const char* directory);
  dsCompare_t (*compareDeltaId)(void* entry, void* id);
  dsCompare_t (*compareBaseId)(void* entry, void* id);
  dsCompare_t (*compareBothIds)(void* entry, void* id);
  dsCompare_t (*compareFsListItem)(void* entry, void* path);
  int (*sortCompare)(void* a, void* b, void* context);
  // Marks the list sorted and, with more than one item, puts the items into base
  // restore order (sortCompare) under the list's lock.
  void (*sortList)(dcListObj_t*);
};

dcListObj_t* new_dcListObj();
void delete_dcListObj(dcListObj_t* list);

// Test setting: swaps the roles of base and delta in reconstructStubDeltaBase.
void dcSetStubSwapRoles(int on);
