// The restore list: one entry per object version to restore, the list operations,
// the orderings and duplicate rules, and the destination names of a stored object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/fio/attrib.h"
#include "common/ut/base/rc.h"
#include "common/ut/numfmt.h"

struct RestorePrivObject_t;
struct RestoreSpec_t;
struct ServerAttrib;
struct fileSpec_t;

// The array grows by this many pointers.
enum : uint32_t { RP_LIST_GROWTH = 1024 };
// Longest destination high-level name, terminator included.
enum : size_t { RP_MAX_DEST_PATH = 1025 };
struct RestEntry_t {
  uint64_t objId;
  dsUint160_t restoreOrder;     // most significant word first
  Attrib attrib;
  uint32_t fsID;
  char* srcFs;
  char* srcHl;
  char* srcLl;
  char* destFs;
  char* destHl;
  char* destLl;
  void* connection;
  uint8_t tsaType;
  uint32_t nameSpace;
  int32_t done;                 // restored, skipped, failed or a duplicate
  int32_t mountWait;
  int32_t active;
  int32_t hasDest;
  RestoreSpec_t* req;
  RestEntry_t* nextLink;        // the next member of the same hard-link group
  uint64_t baseObjId;
  int32_t subFile;
  int32_t isBase;
  int32_t synched;
  uint8_t srvObjType;
  // Group membership (server group type 2): the group's id, and whether this version
  // leads the group or is one of its members.
  uint64_t groupId;
  int32_t groupLeader;
  int32_t groupMember;
};

// The list's pool, pointer array and name table, made on first use: RP_LIST_OPEN, or
// which of them could not be had (the list is then released).
enum : int { RP_LIST_OPEN = 0, RP_LIST_NO_POOL = 1, RP_LIST_NO_ARRAY = 2, RP_LIST_NO_NAMES = 3 };
int rpOpenRestList(RestorePrivObject_t* obj);
// Appends one entry: 0; 102 without memory (the list is released); 131 while the
// restore loop runs the list.
int rpAdd(RestorePrivObject_t* obj, RestoreSpec_t* req, uint32_t fsId, const char* fs, const char* hl,
          const char* ll, void* connection, uint8_t tsaType, uint32_t nameSpace, const char* destFs,
          const char* destHl, const char* destLl, const Attrib* attrib, const ServerAttrib* srvAttrib, int isBase);
// Builds one entry into *slot from the list's pool: 0 or 102.
int MakeRestList(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t** slot, uint32_t fsId, const char* fs,
                 const char* hl, const char* ll, void* connection, uint8_t tsaType, uint32_t nameSpace,
                 const char* destFs, const char* destHl, const char* destLl, const Attrib* attrib,
                 const ServerAttrib* srvAttrib, int isBase);
// Frees the pointer array; the entries go with the pool.
void rpDestroyRestList(RestorePrivObject_t* obj);
// The end of every list run: 113 while the list is busy; else the list and its pool
// are released and 0.
int rpAbort(RestorePrivObject_t* obj, RestoreSpec_t* req);

// Orderings: restore order (all-zero keys: directories first), and name order (file
// space, names by collation, newest backup first).
int SortCmp(const RestEntry_t* a, const RestEntry_t* b);
int SortCmpUnique(const RestEntry_t* a, const RestEntry_t* b);
void SortRestList(RestEntry_t** list, uint32_t count);
void DirSortRestList(RestorePrivObject_t* obj);
void rpSortUnique(RestorePrivObject_t* obj);
// Marks duplicates done: the first not-done entry of a run of equal names stays (with
// dirsOnly only directories are marked).
void MakeUnique(RestEntry_t** list, uint32_t count, int dirsOnly);
// Catalogue-root entries ("\\CatRoot\\" in the path) first, else equal.
int CatCmp(const RestEntry_t* a, const RestEntry_t* b);
// Catalogue-root entries first in restore order, then the rest in restore order.
void SysObjSortRestList(RestEntry_t** list, uint32_t count);
// Gives each delta's done state to the sub-file list and to its base entry.
void SynchSubFileEntries(RestEntry_t** list, uint32_t count, struct dcListObj_t* subFileList);
// Trace dumps of the list and of one entry; findings go to the trace only.
void TestRestList(RestEntry_t** list, uint32_t count);
void DebugRestEntry(const RestEntry_t* entry);

// The position in stored high-level names where the part kept by the subtree rule
// starts: the last delimiter of the source's high-level name (0 without one).
size_t rpKeptPosition(const fileSpec_t* source);
// The destination names of one stored object into out: 0, or 128 when the destination
// path would reach RP_MAX_DEST_PATH bytes.  querySpec is the request the query
// was sent for; keptPos as rpKeptPosition gives it; caller names the function in the
// trace of a path too long.
int MakePreservePath(RestoreSpec_t* req, const char* hl, const char* ll, const fileSpec_t* querySpec,
                     const fileSpec_t* destFileSpec, fileSpec_t* out, size_t keptPos, const Attrib* attrib,
                     const char* caller = "rpBuildOneFile");
// A new file name of the entry's destination names (the caller deletes it).
fileSpec_t* getDestFileSpec(RestoreSpec_t* req, RestEntry_t* entry);
