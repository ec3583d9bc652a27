// Mount table and file-system lists.
//
// The mount table is read anew by every query (default "/proc/self/mounts"), each
// entry classified by its file-system type into the selection bits below.
#pragma once

#include <cstdint>

struct fioStatFSInfo;  // common/fio/fsinfo.h
struct fileSpec_t;     // common/filem

// Mount types and selection bits (also the bits of a selection mask).
enum : uint32_t {
  ZMNT_LOCAL = 0x01,          // local file system (mount type 1)
  ZMNT_NFS = 0x02,            // NFS (mount type 2)
  ZMNT_CDROM = 0x04,          // CD-ROM (mount type 4)
  ZMNT_LOFS = 0x08,           // loopback, not automounted
  ZMNT_AUTO_NFS = 0x10,       // NFS mounted by the automounter
  ZMNT_AUTO_LOCAL = 0x20,     // local or loopback mounted by the automounter
  ZMNT_LOCAL_ONLY = 0x40,     // local, not loopback, not automounted
  ZMNT_NFS_ONLY = 0x80,       // NFS not automounted
  ZMNT_OTHER = 0x100,         // anything else, and ignored entries
  ZMNT_WITH_IGNORED = 0x200,  // query mask: ignored entries keep their real type
  ZMNT_ALL = 0xFFFF
};

enum : unsigned { ZMNT_TEXT = 1024 };

// One line of the mount table (allocated in the query's pool).
struct mountEntry_t {
  char mountPoint[ZMNT_TEXT];
  char device[ZMNT_TEXT];
  char fsType[ZMNT_TEXT];   // the client's type name (psFsClientType), e.g. "ufs", "nfs"
  char options[ZMNT_TEXT];
  char name[ZMNT_TEXT];     // name handed out: mount point or the virtual mount point
  uint32_t mntType;         // selection bits, ZMNT_OTHER for anything else
  int isVmp;
  int ignored;              // excluded or not a backup candidate
  int noDevIdCheck;
  int automounted;
  int belowAutomount;
  int loopback;
  int nfs;
};

// State of one query.
struct privFsQuery_t {
  uint32_t mask;
  uint32_t next;
  uint32_t count;
  int32_t pool;
  mountEntry_t** entries;  // null-terminated
};

struct FileSystemQuery_t {
  int (*fsGetNextFileSpace)(FileSystemQuery_t* list, fioStatFSInfo* info, fileSpec_t* fspec);
  privFsQuery_t* query;
};

// Mount record of fsGetMountEntries (allocated in the caller's pool).
struct fsMountRec_t {
  fsMountRec_t* next;
  uint64_t inode;
  uint64_t devId;
  uint32_t basicType;
  uint32_t automounted;
  uint32_t belowAutomount;
  uint32_t platformWord;  // 0
  uint32_t isVmp;
  uint32_t remote;
  uint32_t noDevIdCheck;
  char fsName[1028];
};

// ---- Table paths and settings ------------------------------------------------

// Mount table and file-system table read by this layer; null restores the
// defaults "/proc/self/mounts" and "/etc/fstab".  Not thread-safe against readers.
void psMntSetTablePath(const char* path);
void psMntSetFsTablePath(const char* path);
const char* psMntGetTablePath();
const char* psMntGetFsTablePath();

// Option values this layer reads: AUTOMOUNT and VIRTUALMOUNTPOINT lists
// (null-terminated, copied; null for none) and whether a virtual mount point may be a
// symbolic link.  0 or 102.
int psMntSetOptions(const char* const* automount, const char* const* virtualMountPoints,
                    int vmpLinksAllowed);

// The EXCLUDE.FS check of a mount point: nonzero when fsName is excluded.
typedef int (*psMntFsExcludeFn)(const char* fsName, int caseSensitive);
// Installs the check the mount table asks (null: no mount point is excluded); the
// include-exclude list installs its own when it is set.
void psMntSetFsExcludeCheck(psMntFsExcludeFn check);

// ---- Queries -----------------------------------------------------------------

// Fills query->entries/count from the mount table and the virtual mount points;
// the number of entries (0 when the table cannot be opened).  query->pool must be set.
int GetMountList(privFsQuery_t* query);

// Null-terminated array of the selected mount points, or null.  The array and every
// text in it come from the checked allocator (zorFree each text, then the array).
// GetFSList(ZMNT_ALL) gives every mount point.
char** GetFSList(uint32_t mask);

// File-space iterator over the mount table; null when empty or out of memory.
FileSystemQuery_t* new_FileSpaceList(uint32_t mask);
void delete_FileSpaceList(FileSystemQuery_t* list);
// Next selected entry whose file-system information can be read: 0, or 121.
int fsGetNextFileSpace(FileSystemQuery_t* list, fioStatFSInfo* info, fileSpec_t* fspec);
// Next entry of the query meeting its mask: name (ZMNT_TEXT bytes) and the entry's
// flags into info; 0 or 121.
int GetNextFSName(privFsQuery_t* query, char* name, fioStatFSInfo* info);
// The entry's mount type; an ignored entry is ZMNT_OTHER unless withIgnored.
uint32_t DetermineMntType(const mountEntry_t* entry, int withIgnored);
// Mount records of every file space, in table order; 0 or 102.
int fsGetMountEntries(fsMountRec_t** list, int pool);

// Lines of the mount table (after mounting the AUTOMOUNT file systems).
int GetMountNumber();
int isAutomountedFS(const char* path);
int mountAutoFS(const char* path);
void mountAllAutoFS();
int look4AutomountDemon();
int fsIsVmpValid(const char* path, int followLinks, int report);
// The attribute read of fsIsVmpValid: fspec, follow -> 0 with *kind what the object
// is, or the read's code.  The file layer installs its fioGetAttrib; the previous
// reader is returned.
enum fsVmpKind_t : int { FS_VMP_DIR = 0, FS_VMP_LINK = 1, FS_VMP_OTHER = 2 };
typedef int (*fsVmpAttribFn_t)(fileSpec_t* fspec, int follow, fsVmpKind_t* kind);
fsVmpAttribFn_t fsInstallVmpAttrib(fsVmpAttribFn_t fn);
int psIsFSSymLink(const char* path, char* target);
int psGetNonUncName(const char* name, char* out, int* flag1, int* flag2);
int psGetUncName(char* out, const char* name);
int fsIsFSTypeSupported(char firstChar, const char* typeName);

// Zone of the process: always "global" here.
const char* psGetZoneName();

// Longest mount point of the mount table that contains path (ending at '/' or the
// end; "/" contains every absolute path), copied to out (ZMNT_TEXT bytes): 0, 104
// when none, 109 for bad arguments.
int psMntFindMountPoint(const char* path, char* out);
// As psMntFindMountPoint; also the entry's client type name into type (ZMNT_TEXT
// bytes) when type is given.
int psMntFindEntry(const char* path, char* mountPoint, char* type);
