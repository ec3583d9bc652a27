// Sub-file (delta) backup: the process-wide sub-file object with its table of
// operations, the cache database and files it keeps, delta computation and
// reconstruction.  Every operation takes the object first and reaches the others
// through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/unx/sys/psthreadsync.h"
#include "common/ut/base/rc.h"

class Sess_o;

// ---- Result codes ----------------------------------------------------------
enum : int {
  DC_RC_NO_DEFAULT_PATH = 4500,
  DC_RC_POOR_RATIO = 4501,
  DC_RC_DB_VERSION = 4502,
  DC_RC_OFF = 4503,
  DC_RC_DELTA_EXISTS = 4504,
  DC_RC_DIRTY = 4505,
  DC_RC_BAD_DELTA_HEADER = 4508,
  DC_RC_VERIFY_OPEN = 4509,
  DC_RC_DB_CREATE = 4510,
  DC_RC_DB_READ = 4511,
  DC_RC_DB_SAVE = 4512,
  DC_RC_NAME = 4514,
  DC_RC_MAP = 4515,
  DC_RC_DELTA_SHORT = 4517,
  DC_RC_REMOVE = 4518,
  DC_RC_WRITE = 4519,
  DC_RC_NEG_KEY = 4520,
  DC_RC_NO_SLOT = 4521,
  DC_RC_NO_META_ENTRY = 4522,
  DC_RC_META_SHORT = 4523,
  DC_RC_OLD_ENTRY = 4524,
  DC_RC_RECORD_WRITE = 4525,
  DC_RC_RECLAIM = 4526,
  DC_RC_LRU = 4527,
  DC_RC_NO_VICTIM = 4528,
  DC_RC_BAD_COPY = 4531,
  DC_RC_VERIFY_ID = 4533,
  DC_RC_VERIFY_TIME = 4534,
  DC_RC_NO_DB = 4535,
  DC_RC_INCONSISTENT = 4536,
  DC_RC_NO_ENTRY = 4537,
  DC_RC_TOO_SMALL = 4538,
  DC_RC_TOO_BIG = 4539,
  DC_RC_FOUND = 4540,
  DC_RC_NOT_CACHED = 4541,
  DC_RC_META_MISMATCH = 4542,
  DC_RC_NOT_REGULAR = 4543,
  DC_RC_NOT_SLOT_NAME = 4545,
  DC_RC_META_MAGIC = 4546,
  DC_RC_NO_PERMISSION = 4548,
  DC_RC_SAME_EPOCH = 4549,
  DC_RC_COPY = RC_FIO_IO_ERROR,       // a file of the copy cannot be opened
  DC_RC_EXCLUDED = RC_FIO_BAD_LOCALE,  // excluded from sub-file backup
  DC_RC_NOT_PLATFORM = 922,
};

enum : uint32_t {
  DC_NAME_BUF = 1280,  // every cache path and file name, terminator included
  CC_DB_VERSION = 0x0372,
  CC_HEADER_SIZE = 48,
  CC_RECORD_SIZE = 56,
  CC_MIN_FILE = 1024,
  CC_HASH_SEED = 0x9E3779B9,
};

constexpr uint32_t CC_META_MAX_PATH = 1281;  // longest path a meta file holds, terminator included

enum : uint8_t { CC_CACHED_FILE = 1, CC_BLOCKED_FILE = 2 };

// Cache field codes of the accessors.
enum : uint8_t {
  CC_FIELD_DBHANDLE = 2,
  CC_FIELD_DBNAME = 3,
  CC_FIELD_CACHEPATH = 6,
  CC_FIELD_BYTESUSED = 8,
  CC_FIELD_NUMENTRIES = 9,
  CC_FIELD_EPOCH = 10,
  CC_FIELD_NUMRECORDS = 11,
  CC_FIELD_CACHESIZE = 12,
  CC_FIELD_LRUBOTTOM = 13,
  CC_FIELD_LRUTOP = 14,
  CC_FIELD_VERSION = 15,
  CC_FIELD_HEADER = 16,
  CC_FIELD_HEADERSIZE = 17,
  CC_FIELD_WINDOW = 18,
  CC_FIELD_HASHLISTSIZE = 19,
  CC_FIELD_TABLE = 21,
  CC_FIELD_FSIDLIST = 22,
  CC_DELETE_FSID = 23,
  CC_DELETE_SLOT = 24,
  CC_DELETE_ALL = 25,
};

// Database header (48 bytes, machine byte order).
struct ccDbHeader {
  uint16_t version;
  uint16_t unused1;
  uint32_t numRecords;
  uint32_t numEntries;
  uint32_t unused2;
  uint64_t cacheSize;
  uint64_t bytesUsed;
  uint32_t epoch;
  int32_t lruTop;
  int32_t lruBottom;
  uint32_t unused3;
};
static_assert(sizeof(ccDbHeader) == CC_HEADER_SIZE, "cache database header is 48 bytes");

// The fixed part of a database record (56 bytes); the path follows it.
struct ccDbRecord {
  int32_t hashIndex;
  int32_t nextIndex;  // next older entry on the LRU stack, -1 none
  int32_t prevIndex;  // next newer entry, -1 none
  float compression;
  uint32_t fsID;
  uint8_t fileType;
  uint8_t unused1[3];
  uint32_t dirty;
  uint32_t baseEpoch;
  uint64_t baseSize;
  uint64_t fileBytes;
  uint16_t nameLength;
  uint16_t unused2;
  uint32_t inUse;
};
static_assert(sizeof(ccDbRecord) == CC_RECORD_SIZE, "cache database record is 56 bytes");

// An entry of the table: the record and a private copy of its path.
struct ccHashEntry {
  ccDbRecord rec;
  char* pathName;  // nameLength + 1 bytes
};

// Meta file of a base: magic "Wexo", the base's hash, epoch and path.
constexpr uint32_t CC_META_FIXED = 44;

// File-space identifiers that have entries; the head node lives in the object.
struct fsIDTable {
  uint32_t fsID;  // 0: empty
  fsIDTable* next;
};

// Fix-up ring of pending delta commands.
struct fixupBuffer {
  uint8_t command;  // 0 Add, 1 Copy, 2 void, 0xFF empty
  uint32_t offset;
  uint32_t length;
  uint32_t newOffset;
};
struct fixupQueue {
  fixupBuffer* buffer;
  fixupBuffer* first;
  fixupBuffer* last;
  fixupBuffer* end;
};
enum : uint8_t { DC_CMD_ADD = 0, DC_CMD_COPY = 1, DC_CMD_VOID = 2, DC_CMD_EMPTY = 0xFF };
enum : uint32_t { DC_FIXUP_BYTES = 65536 };

struct dcPrivate;
struct dcObject;

// The operation table: 63 operations in their fixed slots, then the private record.
struct dcObject {
  int (*dcBlock2Delta)(dcObject*, const char* signaturePath, const char* newPath, const char* deltaPath,
                       uint64_t size);
  int (*dcBlockEmitAdd)(dcObject*, uint64_t offset, uint32_t length, int srcFd, int deltaFd);
  int (*ccAddFile)(dcObject*, const char* name, const char* pathName, const char* source, int flags, uint64_t size,
                   uint16_t attributes, uint32_t fsID, int32_t key, uint32_t* hashOut);
  int (*ccAllocateHashEntry)(dcObject*, int32_t key);
  int (*ccBaseName)(dcObject*, int32_t key, char* buffer);
  int (*ccBlockCache)(dcObject*, uint32_t blockSize, const char* source, const char* signaturePath, uint64_t size,
                      uint64_t* bytes);
  int (*ccBlockCopy)(dcObject*, int32_t key, uint64_t size, const char* source, uint64_t* bytes);
  int (*ccCleanHashTable)(dcObject*);
  int (*ccCopy)(dcObject*, int32_t key, const char* source, uint64_t* size);
  int (*ccFindKey)(dcObject*, const char* path, int32_t* key);
  int (*ccGetFileType)(dcObject*, int32_t key);
  int (*ccHashFile)(dcObject*, const char* path, uint32_t* hash);
  int (*ccHashInit)(dcObject*, int keepStack);
  int (*ccHashValuesEqual)(dcObject*, const uint32_t* a, const uint32_t* b);
  int (*ccIsHashEntryEmpty)(dcObject*, const ccHashEntry* entry);
  int (*ccMarkEntry)(dcObject*, int32_t key, int op);
  int (*ccMutexLock)(dcObject*, int lock);
  int (*ccNewEntry)(dcObject*, const char* pathName, uint64_t size, uint32_t fsID, int32_t key);
  int (*ccNewEpoch)(dcObject*);
  int (*ccPathName2Index)(dcObject*, const char* path, int32_t* key);
  int (*ccRemoveEntry)(dcObject*, int32_t key);
  int (*ccRemoveFiles)(dcObject*, int32_t key);
  int (*ccUpdateCompression)(dcObject*, uint64_t deltaSize, uint64_t fileSize, int32_t key);
  int (*ccUpdateMetaFile)(dcObject*, int32_t key, uint32_t* hashOut);
  int (*ccVerifyMetaFile)(dcObject*, const ccHashEntry* entry, uint32_t* hashOut);
  int (*ccDbChangeSize)(dcObject*, uint64_t oldSize, uint64_t newSize);
  int (*ccDbLoad)(dcObject*, void* header, uint32_t headerSize);
  int (*ccDbMakeConsistent)(dcObject*, ccHashEntry** entry, uint32_t* hashOut);
  int (*ccDbSave)(dcObject*);
  int (*ccDbVerify)(dcObject*, int skip, uint32_t id);
  int (*dcEmitAdd)(dcObject*, uint32_t offset, uint32_t length, const unsigned char* data, int fd);
  int (*dcEmitCopy)(dcObject*, uint64_t offset, uint32_t length, int fd);
  int (*dcEmitEnd)(dcObject*, int fd);
  int (*dcCacheCommand)(dcObject*, uint8_t command, uint32_t offset, uint32_t length, uint32_t newOffset,
                        const unsigned char* newData, const unsigned char* baseData, int fd, fixupQueue* queue);
  int (*dcFlushFixup)(dcObject*, fixupQueue* queue, const unsigned char* newData, int fd);
  int (*dcFlushFixupEntry)(dcObject*, fixupBuffer* entry, const unsigned char* newData, int fd);
  int (*dcInitFixup)(dcObject*, fixupQueue* queue);
  int (*dcTerminateFixup)(dcObject*, fixupQueue* queue);
  int (*ccDeleteEntries)(dcObject*, int selector, uint32_t value);
  uint32_t (*ccGetBlockSize)(dcObject*, uint64_t size);
  int (*ccGetCacheField)(dcObject*, uint8_t code, void* out);
  int (*ccGetCacheUint64)(dcObject*, uint8_t code, uint64_t* out);
  int (*ccGetDeltaFileName)(dcObject*, char* buffer);
  int (*ccGetTempEfsFileName)(dcObject*, char* buffer);
  ccHashEntry* (*ccGetHashEntry)(dcObject*, int32_t key);
  uint32_t (*ccGetMappingSize)(dcObject*, uint32_t blockSize, uint64_t size);
  int (*ccIncrCacheField)(dcObject*, int op, uint8_t code, uint64_t value);
  // The value follows the one-byte code (held in an unsigned, which va_start needs) at
  // the field's width: int for 2, uint64_t for 8 and 12, uint32_t for 10 and 11,
  // int32_t for 13 and 14, ccHashEntry** for 21; any other code gives 109.
  int (*ccSetCacheField)(dcObject*, unsigned code, ...);
  int (*ccSetHashEntry)(dcObject*, int32_t key, ccHashEntry* entry);
  int (*ccVerifyHashEntry)(dcObject*, int32_t key, const char* pathName, const ccHashEntry* entry);
  int (*ccLruDestroyVictim)(dcObject*, int32_t key, uint64_t* freed, int reallocate);
  int (*ccLruInsert)(dcObject*, int32_t key);
  int (*ccLruMoveToTop)(dcObject*, int32_t key);
  int (*ccLruNewStack)(dcObject*);
  int (*ccLruRemove)(dcObject*, int32_t key);
  uint64_t (*ccLruSpaceNeeded)(dcObject*, uint64_t size);
  int (*ccLruStackIsValid)(dcObject*);
  int (*ccReclaim)(dcObject*, uint64_t needed);
  int (*dcHPCPDiff)(dcObject*, const char* basePath, const char* newPath, const char* deltaPath);
  int (*ccGetLocalName)(dcObject*, int32_t key, int kind, char* buffer);
  int (*ccGetFileSize)(dcObject*, const char* path, uint64_t* size);
  int (*ccKey2String)(dcObject*, int32_t key, char* buffer);
  uint8_t (*ccShouldDeltaEncode)(dcObject*, const char* path, int grouped, int32_t* key, int* rc, uint32_t* hashOut,
                                 void* matchArg, int encrypted, uint64_t size, int notAllowed);
  dcPrivate* priv;
};
static_assert(sizeof(dcObject) == 64 * sizeof(void*), "the sub-file object is 64 pointer-sized slots");

// The private record of the object.
struct dcPrivate {
  ccDbHeader* cacheHeader;
  ccHashEntry** entryTable;
  fsIDTable* fsIdList;
  uint32_t diffWindowLength;  // 16
  uint32_t diffHashListSize;  // 0x100000
  int32_t cacheDbHandle;      // -1 when none
  zorMutex_t cacheLock;
  uint32_t deltaCounter;
  uint32_t tempCounter;
  char* cachePath;
  char* dbName;
  char* deltaTemplate;
  char* tempTemplate;
  char* baseSuffix;
  char* metaSuffix;
  bool lockMade;
};

// ---- Options and neighbours ------------------------------------------------
// The option values the object is built from (SUBFILEBACKUP, SUBFILECACHEPATH,
// SUBFILECACHESIZE).
struct dcOptionValues {
  int subfileBackup;  // 1 = yes
  char cachePath[DC_NAME_BUF];
  uint64_t cacheSize;
};
// Fills the values: 0 or a code.  By default they come from the calling thread's
// option store (131 when there is none); tests set another source, null restores the
// store.
typedef int (*dcOptionSource_t)(dcOptionValues* out);
void dcSetOptionSource(dcOptionSource_t source);
int dcStoreOptions(dcOptionValues* out);

// The include-exclude check with function type 14 (sub-file): 2 when excluded.  By
// default matchArg is the include-exclude list to ask (const mxInclExcl*), null for
// the list of the calling thread's option store; tests set another check, null
// restores the store's.
typedef int (*dcInclExclCheck_t)(const char* path, void* matchArg);
void dcSetInclExclCheck(dcInclExclCheck_t check);
int dcStoreInclExcl(const char* path, void* matchArg);

// The server's file-space table of the session's node (new_CorrSTable, ctGetTable,
// ctFindItem, delete_CorrSTable); tests set another table, null restores the server's.
struct dcFsTableOps {
  void* (*newTable)(Sess_o* session);
  int (*getTable)(void* table, Sess_o* session);        // 0 or a code
  int (*findItem)(void* table, uint32_t id, const char* name);  // non-zero when held
  void (*deleteTable)(void* table);
};
void dcSetFsTableOps(const dcFsTableOps* ops);

// ---- The process-wide object -----------------------------------------------
// Created once at start-up and destroyed at clean-up.
void dcInitGlobalDeltaCompObj();
void dcDestroyGlobalDeltaCompObj();
// The shared object (null with *rc set): 922, 4503, 131, 102, or a cache code.
dcObject* new_dcObject(Sess_o* session, uint8_t flags, int* rc);
void destroy_dcObject(dcObject* object);
// Prints the cache (which: -1 the header, 0 all entries, else one slot).
int dcShowCache(Sess_o* session, int which);

// Operations reached directly by the restore side (no object needed).
int dcReconstruct(const char* basePath, const char* deltaPath, const char* outPath, uint64_t* size);
int dcReconCopyToTemplate(const char* sourcePath, const char* templatePath);
int dcReconstructStub(const char* basePath, const char* outPath, uint64_t* size);

// Fills the operation table of an object (zeroed 64 slots).
void DcLoadPtrs(dcObject* object);
