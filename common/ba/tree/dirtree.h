// The directory tree: objects known to the server (names, stored attributes, object
// ids) arranged as directories with subdirectories and files, every list kept in name
// order.  Paths are split into components at the delimiter; each component keeps its
// leading delimiter ("/a/b" is "/a" then "/b"), and so do the file names ("/f").  All
// memory comes from memory pools and goes with them: directory entries from the
// tree's own pool, file entries and server attributes from the current pool.
//
// A tree belongs to one thread at a time.  The listing of dtGetSubDir keeps its
// progress per thread, so each thread may run one listing.
#pragma once

#include <cstdint>

#include "common/cu/servattr.h"
#include "common/fio/attrib.h"
#include "common/ut/base/rc.h"

struct fileSpec_t;
struct PrivDirTree;

enum : int {
  DT_SUBDIRS = 1,            // dtGetNext: subdirectories
  DT_FILES = 2,              // dtGetNext: files
  DT_LIST_DEPTH = 512,       // levels dtGetSubDir follows
  DT_LIST_PATH = 1280,       // bytes of the dtGetSubDir path buffer (with its zero)
  DT_RC_MISSING = RC_NO_VOLUME_MATCH,       // dtFindMissingDir: a directory of the path is not stored
  DT_RC_TOO_DEEP = RC_NAME_TOO_LONG,      // dtGetSubDir: a level beyond 512 or a path beyond its buffer
};

// Flag bit 0 of a directory entry: it holds the attributes of a stored object.  An
// entry without it exists only as a component of a longer path.
constexpr uint32_t DT_DIR_STORED = 0x01;

// One file of a directory.
struct S_FNEntry {
  S_FNEntry* next;
  Attrib attrib;
  uint64_t objId;
  uint32_t nameLen;
  char name[1];  // nameLen bytes and a zero, in the same block
};

// One directory.
struct S_DirEntry {
  S_DirEntry* next;          // next sibling, in name order
  S_DirEntry* firstChild;
  S_DirEntry* foundChild;    // the child found last, and the entry before it
  S_DirEntry* foundPrev;
  S_DirEntry* lastChild;     // the last child, and the entry before it
  S_DirEntry* lastPrev;
  S_FNEntry* firstFile;
  S_FNEntry* lastFile;
  Attrib attrib;
  ServerAttrib* srvAttrib;   // copy in the current pool, or null
  uint32_t flags;            // DT_DIR_STORED
  uint64_t objId;
  uint32_t nameLen;
  char name[1];              // the component with its delimiter; empty for the root
};

// A new tree, or null (a diagnostic says why).  A tree named ".[Root]" also splits
// paths at the backslash.
PrivDirTree* dtCreate(uint32_t kind, const char* treeName);
// Releases everything of the tree (its own pool; the current pool stays the caller's).
void dtDestroy(PrivDirTree* tree);
// Finds or creates the directory.  0; 1 when it already holds attributes and no server
// attributes were given; -1 when memory runs out.  With server attributes, a stored
// directory takes the new ones when their insert date is later.
int dtInsDir(PrivDirTree* tree, const char* path, const Attrib* attrib, const ServerAttrib* srvAttrib,
             uint64_t objId);
// Inserts the file into its directory (created as a path component when missing); a
// name already there keeps its entry and takes the new attributes.  0; 102 when memory
// runs out.
int dtInsFile(PrivDirTree* tree, const char* dirPath, const char* fileName, const Attrib* attrib, uint64_t objId);
// Positions the cursors on the directory: 1, or 0 when it is not in the tree.  A null
// path positions on the root itself (the first subdirectory read returns the root).
int dtStrtExam(PrivDirTree* tree, const char* dirPath, int caseSensitive);
// The entry under the cursor of the type (DT_SUBDIRS, DT_FILES), its attributes and
// object id (each out may be null); the cursor moves on.  Null at the end.
const char* dtGetNext(PrivDirTree* tree, int type, Attrib* attrib, uint64_t* objId);
void dtInitFindFile(PrivDirTree* tree);
// 1 when the directory holds the file (its attributes copied, the file cursor on it),
// else 0.  remember keeps the directory for the next lookup of the same path.
int dtFindFile(PrivDirTree* tree, const char* dirPath, const char* fileName, Attrib* attrib, int remember);

// Called by dtWalk with a copy of the walk's name object set to the object's
// directory path and name; a nonzero answer ends the walk with it.
typedef int (*dtWalkCallback_t)(fileSpec_t* fname, Attrib* attrib, void* ctx1, void* ctx2);
// Walks the subtree of the directory fname names (path and name joined): the files of a
// directory in order, then each subdirectory's subtree followed by the subdirectory
// itself when it holds a stored object.  The first nonzero answer, else 0 (also when
// the directory is not in the tree); 102 when the name object cannot be copied.
int dtWalk(PrivDirTree* tree, fileSpec_t* fname, dtWalkCallback_t cb, void* ctx1, void* ctx2);
// 1 when the tree holds the directory of path (path and name joined) with the attributes
// of a stored object, so that dtWalk over a directory above it passes it; else 0.  The
// cursors are left as they are.
int dtHoldsDir(PrivDirTree* tree, const char* path);
// Depth-first listing of every directory in name order, the root first.  The first
// call gives the tree, later calls null.  Each call: path (a buffer of DT_LIST_PATH
// bytes) the parent's path, name the stored name, attrib and srvAttrib the stored
// records or null, depth (0 the root), last 1 when no sibling follows; every out may be
// null but path.  0 for each directory, 121 at the end, 102 when memory runs out, 119
// (the listing ends) for a level beyond 512 or a path beyond the buffer.
int dtGetSubDir(PrivDirTree* tree, char* path, const char** name, Attrib** attrib, ServerAttrib** srvAttrib,
                int* depth, int* last);
// Directory entries, the root included.
uint32_t dtCountSubDirs(PrivDirTree* tree);
// Makes pool the current pool; the previous one.
int dtChgMemPool(PrivDirTree* tree, int pool);
// 0 when every directory of the path is stored (missing empty); 105 with missing the
// path up to and with the first component that is absent or only a path component.
// missing holds at least the path's length plus one bytes.
int dtFindMissingDir(PrivDirTree* tree, const char* path, char* missing, int caseSensitive);
// Writes the tree to the trace (class DIRDETAIL), three spaces per level.
void dtPrintDirTree(PrivDirTree* tree);
// The remembered path (in alternate-name mode the stored names of the last lookup);
// *path is never null.  0.
int dtDirPath(PrivDirTree* tree, const char** path);
// Switches the alternate-name mode; 0.  On this platform an object's alternate name
// is its name, so the mode only changes how lists are searched.
int dtSetUseAltName(PrivDirTree* tree, int on);
// The alternate-name mode: 1 on, 0 off (0 for no tree).
int dtGetUseAltName(const PrivDirTree* tree);
