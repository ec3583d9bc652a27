// Object handle: one opened file-system object for a backup read or a restore
// write, with a copy of its attributes and a per-thread path lock.
//
// A restore writes a regular file to a file of its own (mode 0600) in the same
// directory - one without a name where the file system makes such files, so that a
// process killed while it writes leaves nothing, else one under a fresh hidden name
// opened with O_NOFOLLOW - never into the object already there nor under its name
// before it is whole.  The file takes its name only when the restore completes
// (HlClose without HlAbort), after its data and attributes: a replace (type 2) puts it
// over what is there in one rename, a create (type 4) only while the name is still
// free.  Only a replace in a folder the user may not write, of a file the user may,
// writes the file at its name.  A special file is made at its name at once.  The
// directory descriptor is reached from the file space without following a link below
// it (fiopath.h).
#pragma once

#include <cstdint>

#include "common/fio/acl.h"
#include "common/fio/attrib.h"
#include "common/ut/base/rc.h"

struct ParentRef;
struct fioFolderCache;
struct fioReadFolder;
struct fileSpec_t;
struct psXattrEntry;

// Open types; the stream and the ACL mechanisms use the same numbers.
enum : uint16_t {
  FIO_OPEN_READ = 1,
  FIO_OPEN_REPLACE = 2,
  FIO_OPEN_CREATE = 4,
  FIO_OPEN_READ_LOCKED = 8,
  FIO_OPEN_READ_DMI = 16,
  FIO_OPEN_WRITE_DMI = 32,
  FIO_OPEN_REPLACE_RO = 64,   // stream only: becomes 2
  FIO_OPEN_READ_HOOK = 128,
  FIO_OPEN_WRITE_HOOK = 256,
};

enum : uint32_t { FIO_OBJ_MAGIC = 0x11112222u, FIO_CLOSED_MAGIC = 0xFFFFFFFFu };

// Option values this layer reads (MAKESPARSEFILE, DISKBUFFSIZE, dmiSessId,
// mfsDataSize, PRESERVELASTACCESSDATE, FOLLOWSYMBOLIC).
struct fioOptions {
  int makeSparseFile;           // 1: restore zero blocks as holes
  uint32_t diskBuffSizeKB;      // cap of one data read in KB; 0 no cap
  int dmiSessId;                // descriptor of the space-management session, -1 none
  int64_t mfsDataSize;          // type 32: leading bytes skipped
  int preserveLastAccessDate;   // 1: put the access time back after a backup read
  int followSymbolic;
};
void fioSetOptions(const fioOptions* opts);
// Lets go of the folders of the calling thread's folder cache (fiopath.h), its last
// restore folder and its last read folder, kept open for the next object of the same
// folder: a restore's or a backup consumer's end, so no folder stays held (busy) after it.
void fioReleaseFolderCache();
fioOptions fioGetOptions();

// VIRTUALMOUNTPOINT values of the options (null-terminated, copied; null for
// none).  0 or 102.
int fioSetVirtualMountPoints(const char* const* vmps);
// psGetFileAccess for the object's full name (196: never backed up); 0 when
// the object has none.
int fioCheckIsSpecialFS(fileSpec_t* fspec);
// 1 when name is one of the virtual mount points of the options, else 0.
int IsVirtual(const char* name);
// 1 when name is a virtual mount point of the options that is usable as one
// (links followed when FOLLOWSYMBOLIC is 1), else 0.
int fioCheckIfVmp(const char* name);

// Object handle.
struct fioObjHandle_t {
  uint32_t magic;            // FIO_OBJ_MAGIC while valid
  uint32_t seq;              // trace only
  uint16_t type;
  uint32_t openFlags;
  uint32_t mode;             // creation permission bits (0 for read types)
  uint64_t existingSize;
  Attrib attrib;             // copy of the caller's record
  uint32_t flags;            // bit 0 no record; bit 1 an ACL was restored
  uint32_t keepFd;
  uint32_t specialFlags;
  uint32_t telvarRestore;
  uint32_t tempPerm;         // 0 here
  int fd;                    // -1 when nothing is open
  void* hook;
  void* immutability;        // null here
  psXattrEntry* pendingXattr;
  char* path;                // full name

  // Restore target (write types 2 and 4).
  int dirFd;                 // parent directory, -1 for read types
  void* folderHold;          // the resolved folder dirFd belongs to (fiopath.h), else null
  char* baseName;            // last component of path
  char* tempName;            // the object's hidden name in dirFd, null when none
  char* tempPath;            // its full name (for an unnamed file, its descriptor's)
  int unnamed;               // the file being written has no name yet (O_TMPFILE)
  int abort;                 // set by HlAbort: the temporary file is discarded
  int inPlace;               // a replace written into the existing file without truncation
  uint64_t writePos;         // restore: file offset reached by the data handles so far
  int pathLocked;            // thread id of the path mark this handle holds, 0 none
  int ownerKnown;            // the restored file was made with the owner newUid / newGid
  uint32_t newUid;
  uint32_t newGid;
  fioAclObject aclObj;       // what the ACL mechanisms see of this handle
  int noHoles;               // read types: the descriptor's status showed blocks for every byte
  fileSpec_t* fspec;          // borrowed
};

constexpr uint32_t FIO_OBJ_FLAG_NO_ATTRIB = 0x1;

// Opens fspec's object for type.  For read types attrib is required and *size
// receives its size.  0 or a code; on failure *out is null.
int HlOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, void* hookArg, uint64_t* size,
           fioObjHandle_t** out);
struct fioReadNoFollow;
// How fioHlOpenAt finds its object.
struct fioHlOpenWay {
  // Write types: the object's name resolved already.  Its folder (a descriptor of the
  // handle's own when it has no shared one) and last component are taken and nothing is
  // opened by name; the code of a failed resolution is the open's.  Null: the name is
  // resolved through cache.
  const ParentRef* parent = nullptr;
  // Read types 1 and 8: the name is taken as it is (fioReadNoFollow); null follows it.
  fioReadNoFollow* asItIs = nullptr;
  // The folders kept for the next object of a folder (fiopath.h); required.
  fioFolderCache* cache = nullptr;
};
// HlOpen the way given; HlOpen is this with the calling thread's folder cache.
int fioHlOpenAt(fileSpec_t* fspec, Attrib* attrib, uint16_t type, void* hookArg, uint64_t* size,
                fioObjHandle_t** out, const fioHlOpenWay& way);
// fioOpenSeenFolder: the name holds another object than the folder seen.
constexpr int FIO_FOLDER_CHANGED = -2;
// Opens the folder dir (an absolute name) with flags (O_DIRECTORY and O_CLOEXEC added).
// When seen's folderSeen is set, dir's last component is opened relative to its
// parent's descriptor without following a link and must have seen's folder device and
// inode.  The descriptor, -1 with errno, or FIO_FOLDER_CHANGED.
int fioOpenSeenFolder(const char* dir, int flags, const fileSpec_t* seen);
// How many folders the calling thread opened the way fioOpenSeenFolder checks them.
uint64_t fioSeenFolderWalks();
// The O_PATH descriptor of the folder dir that seen (folderSeen set) saw, kept in f for
// the next name of that folder: taken again while the name dir still leads to it without
// a link at its end, else f is let go and dir opened by fioOpenSeenFolder.  f owns the
// descriptor.  The descriptor, -1 with errno, or FIO_FOLDER_CHANGED.
int fioKeptSeenFolder(const char* dir, const fileSpec_t* seen, fioReadFolder& f);
// Given to an open of the read types 1 and 8 (fioHlOpenWay::asItIs), it takes the name
// as it is: a link at its end is not followed (the open fails) and a terminal does not
// become the controlling one.  The name is looked up in the folder cache's read folder
// while it is the same folder.  With seen (folderSeen set), the name's folder must be
// that folder: an open in any other fails, and folderRefused() says so.
struct fioReadNoFollow {
  explicit fioReadNoFollow(const fileSpec_t* seen = nullptr) : seen(seen) {}
  bool folderRefused() const { return refused; }

  const fileSpec_t* seen;  // the name whose folder an open must find, or null
  bool refused = false;    // set by an open that found another folder
};
// Marks a write handle's restore as failed: HlClose discards what was written.
void HlAbort(fioObjHandle_t* h);
// Closes the object; a write handle not aborted puts its object at its name.  0,
// 110 for a bad handle, 108 when a create finds its name taken by then, or the first
// failure.
int HlClose(fioObjHandle_t* h);

// The process's effective user and group, read once (a child made by fork reads them
// again): the client never changes its own ids.
uint32_t fioEffectiveUid();
uint32_t fioEffectiveGid();
// The calling thread's id, read once per thread (again in a child made by fork).
int fioThreadId();

// 1 for read types (1, 8, 16, 128), 2 for write types (2, 4, 32, 256), else 0.
int fioOpenTypeClass(uint16_t type);

// Platform hooks that do nothing on this platform.
int psIsSpecialFile(const char* path, const Attrib* attrib);   // 0
int zorFileOpen(const char* path, uint16_t type, void* arg, void** hook);  // 0
int zorFileRead(void* hook, void* buf, uint32_t len, uint32_t* count);     // 0, *count 0
int zorFileWrite(void* hook, const void* buf, uint32_t len, uint32_t* count, int skip);  // 0
int zorFileClose(void* hook);                                              // 0
int smIsFileResident(const char* path);                                    // 1
int psIsFileSystemEfsEnabled(const char* path);                            // 0
int psEfsEncryptionApplies(const Attrib* attrib);                          // 0
int psModAttrToSend(Attrib* attrib);                                       // 0
int psCheck4EfsEquivalence(int kind, const Attrib* a, const Attrib* b);    // 0
int psOpen4rawEfs(const char* path);                                       // 0
int psStructACLReset(const char* path);                                    // 0
int psCommitImmutability(void* data);                                      // 0
// 1 when the record's mode word is a socket.
int IsSocketFile(const Attrib* attrib);
