// Directory scans: the entries of one directory with their attributes, split into a
// list of directories and a list of other objects, optionally sorted; entries that
// cannot be backed up are reported and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <dirent.h>

#include "common/fio/attrib.h"
#include "common/ut/base/clitype.h"
#include "common/ut/listsort.h"
#include "common/ut/base/rc.h"

struct fileSpec_t;
struct policyObject_t;
class DEventCollector;
class fsStatsObject;

// Longest entry name a node holds (bytes after the delimiter).
constexpr size_t FIO_DIRENT_NAME_MAX = 255;
// Longest directory path the scan accepts under limits.
constexpr size_t FIO_DIR_PATH_MAX = 1024;
// Size of the two path buffers of a directory read.
constexpr size_t FIO_PATH_BUF = 1284;

// Selection flags of a scan handle.
enum : uint8_t { FIO_SEL_DIRS = 0x01, FIO_SEL_OBJS = 0x02, FIO_SEL_FOLLOW = 0x04 };
// Flag byte of a node.
enum : uint8_t { FIO_DE_UNREADABLE = 0x01, FIO_DE_STOPPED = 0x02, FIO_DE_LOOP = 0x30 };
// Type-word marks of an entry.
constexpr uint16_t FIO_TYPE_NAME_TOO_LONG = 0x1000;
constexpr uint16_t FIO_TYPE_BAD_LOCALE = 0x2000;
// Which word of the file-name object's front-end words marks a preview.
constexpr int FM_FRONTEND_PREVIEW = 2;

// The name-length limits of the target file system; the scan reads maxName.
struct fileNameLimits {
  uint16_t maxPath;
  uint16_t maxName;  // longest name allowed in bytes
};

// One entry.  A node is sized to its entry (fioDirEntNodeSize).
struct S_DirEntNode {
  S_DirEntNode* next;
  Attrib attr;
  uint8_t flags;
  // An ordinary directory read without following a link: its device and inode, which
  // a walk into it checks (seen 0: not known).
  uint8_t seen;
  uint64_t dev;
  uint64_t ino;
  char name[FIO_DIRENT_NAME_MAX + 2];  // delimiter, name, terminator
};
// Bytes of a node holding name (with its delimiter).
inline size_t fioDirEntNodeSize(const S_DirEntNode* n);

struct fioScanHandle_t {
  char* pathBuf;        // the directory's path; each entry's name is appended at nameOffset
  uint16_t nameOffset;  // the path's length, 0 when the path is "/"
  uint8_t selFlags;
  uint32_t dirMode;     // 1 the directory's entries, 0 the named object itself
  uint32_t firstCall;
  uint32_t callerWord;
  DIR* dir;             // null until the first call
  uint32_t fsBasicType; // the file system's basic type, looked up once per scan
  uint8_t dirReads;     // the locale reads the directory's path: 0 not yet known, 1 yes, 2 no
  const fileSpec_t* fspec;  // the directory's file-name object: the folder its walk saw
};

// 0, or 102 (the out handle is then null).
int fioScanBegin(fileSpec_t* fspec, uint32_t dirMode, char* pathBuf, uint16_t pathLen, uint8_t selFlags,
                 uint32_t callerWord, fioScanHandle_t** out);
// One entry into *node (its size into *nodeSize): one of the result codes.
int fioScanDirEntry(fileSpec_t* fspec, S_DirEntNode* node, size_t* nodeSize, fioScanHandle_t* h,
                    const fileNameLimits* limits, int skipLimits);
void fioScanEnd(fioScanHandle_t* h);

// 0 or -1; the next name into buf (at least 256 bytes): 0, or the read's errno,
// -1 at the end.  A directory whose file-name object knows the folder its walk saw is
// opened only while it is that folder (see fioOpenSeenFolder).
int fioOpenDir(fioScanHandle_t* h);
int fioReadDir(fioScanHandle_t* h, char* buf, size_t bufSize);
void fioCloseDir(fioScanHandle_t* h);

// State of one directory read; belongs to one thread.
struct GetDirEntryData {
  policyObject_t* policy;
  int dirPool;
  int objPool;
  fileSpec_t* fspec;
  S_DirEntNode** dirList;    // null: no directories wanted
  S_DirEntNode** objList;    // null: no other objects wanted; may equal dirList
  uint8_t funcState;
  uint32_t dirMode;
  const fileNameLimits* limits;
  int sortObjs;
  int sortDirs;
  uint32_t callerWord;
  int skipLimits;
  DEventCollector* events;
  cliType_t clientType;
  fsStatsObject* stats;
  // Kept between calls.
  char* path;                // full path
  char* actualPath;          // actual full path
  S_DirEntNode* node;        // scratch node of the current entry
  fioScanHandle_t* scan;
  S_DirEntNode* dirTail;
  S_DirEntNode* objTail;
  char prevDirName[FIO_DIRENT_NAME_MAX + 2];
  int done;
};

// Starts a read and handles entries until one is listed or the directory ends
// (*outCode 121 at the end): 0, 102 or the code that ended the scan.
int fioGetFirstDirEntry(GetDirEntryData* st, int* outCode);
int fioGetNextDirEntry(GetDirEntryData* st, int* outCode);
// Reads a whole directory into the lists: 0, 102 or the code that ended the scan.
int fioGetDirEntries2(policyObject_t* policy, int dirPool, int objPool, fileSpec_t* fspec, S_DirEntNode** dirList,
                      S_DirEntNode** objList, uint8_t funcState, uint32_t dirMode, const fileNameLimits* limits,
                      int sortObjs, int sortDirs, uint32_t callerWord, int skipLimits, DEventCollector* events,
                      cliType_t clientType, fsStatsObject* stats);

// 1 when the directory holds an ordinary directory (which 1: any object), else 0.
int fioDoSubdirsExist(fileSpec_t* fspec, int which, uint8_t funcState, const fileNameLimits* limits, int skipLimits);
// Copies the node into the pool and appends it: 0 or 102.
int InsertNodeInList(int pool, S_DirEntNode** head, S_DirEntNode** tail, const S_DirEntNode* node, size_t size);
// Order by name (context unused).
int CmpDirEntNode(void* a, void* b, void* context);

inline size_t fioDirEntNodeSize(const S_DirEntNode* n) {
  size_t len = 0;
  while (len <= FIO_DIRENT_NAME_MAX && n->name[len]) len++;
  return offsetof(S_DirEntNode, name) + len + 1;
}
