// The process-wide sub-file object: its operation table, creation from the options,
// sharing by reference count, and the cache display.
#include "common/dc/dcobject.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/com/sess.h"
#include "common/dc/dcpriv.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/unx/psdelta.h"
#include "common/unx/psfile.h"
#include "common/ut/numfmt.h"
#include "common/ut/pkprint.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Keeps one sub-file object per process and shares it by reference count. dcInitGlobalDeltaCompObj
// must run first to make the global record. new_dcObject then builds the object on the first
// request, loading or creating its database, and hands the same object to later callers.
// destroy_dcObject gives a reference back, and the last one saves the database and frees the
// storage. Options and file-space lookups go through replaceable hooks.
constexpr uint32_t kTag = 0x44434F42;  // marks the global record as made

struct dcGlobal {
  uint32_t tag;
  zorMutex_t mutex;
  // Above zero exactly while object is set: new_dcObject sets both after a complete build and
  // destroy_dcObject clears both, each under the mutex.
  int32_t count;
  dcObject* object;
};
dcGlobal* dcTableP = nullptr;

dcOptionSource_t gOptions = dcStoreOptions;
// The server's file-space table of the session's node.
void* realNewTable(Sess_o* session) {
  return new_CorrSTable(session ? session->sessGetString(SESS_ATTR_NODENAME) : nullptr, nullptr, 0, 0, nullptr, 0);
}
// Without a session there is nothing to query, and the error travels through reconcile to
// new_dcObject, which then gives up the build.
int realGetTable(void* table, Sess_o* session) {
  if (session == nullptr) return RC_INVALID_PARM;
  return static_cast<corrSTable_t*>(table)->ctGetTable(session);
}
int realFindItem(void* table, uint32_t id, const char* name) {
  return static_cast<corrSTable_t*>(table)->ctFindItem(id, name) != nullptr ? 1 : 0;
}
void realDeleteTable(void* table) { delete_CorrSTable(static_cast<corrSTable_t*>(table)); }
const dcFsTableOps kServerTable = {realNewTable, realGetTable, realFindItem, realDeleteTable};

// Held by value, so a caller's dcFsTableOps need not outlive dcSetFsTableOps.
dcFsTableOps gFsOps = kServerTable;

// Returns a zor allocation holding a followed by the optional b, or null when memory runs out. The
// owner releases it with zorFree.
char* dupText(const char* a, const char* b = nullptr) {
  const size_t la = std::strlen(a), lb = b ? std::strlen(b) : 0;
  char* s = static_cast<char*>(zorMalloc(la + lb + 1, trSrcFile, __LINE__));
  if (s == nullptr) return nullptr;
  std::memcpy(s, a, la);
  if (lb) std::memcpy(s + la, b, lb);
  s[la + lb] = '\0';
  return s;
}

void FreePathNames(dcPrivate* p) {
  for (char** s : {&p->cachePath, &p->dbName, &p->deltaTemplate, &p->tempTemplate, &p->baseSuffix, &p->metaSuffix}) {
    if (*s) zorFree(*s, trSrcFile, __LINE__);
    *s = nullptr;
  }
}

void FreeFSIDTable(dcPrivate* p) {
  fsIDTable* n = p->fsIdList;
  while (n) {
    // The link is read before the node is freed, since it lies inside that node.
    fsIDTable* next = n->next;
    zorFree(n, trSrcFile, __LINE__);
    n = next;
  }
  p->fsIdList = nullptr;
}

// Also takes down a half-built object: each resource is tested before it is released, which lets
// new_dcObject use it after a failure at any step. The reference parameter nulls the caller's
// pointer.
void FreeObjectStorage(dcObject*& obj) {
  if (obj == nullptr) return;
  if (dcPrivate* p = obj->priv) {
    // The hash table goes first, while the header, names and lock that hang off the object still
    // exist.
    if (p->cacheHeader) ccCleanHashTable(obj);
    if (p->cacheDbHandle >= 0) close(p->cacheDbHandle);
    FreeFSIDTable(p);
    FreePathNames(p);
    if (p->lockMade) psMutexDestroy(&p->cacheLock);
    if (p->cacheHeader) zorFree(p->cacheHeader, trSrcFile, __LINE__);
    zorFree(p, trSrcFile, __LINE__);
  }
  zorFree(obj, trSrcFile, __LINE__);
  obj = nullptr;
}

// Every cache name, built from the path; 102 or 4514 when one cannot be made.
int DcSetPathNames(dcPrivate* p) {
  const size_t n = std::strlen(p->cachePath);
  // The longest name: the path, "/", and ".client_cache_db", "KKKKKKKK.base" or ".dXXXXXXXX".
  if (n + 1 + 17 >= DC_NAME_BUF) return DC_RC_NAME;
  const char* sep = n > 0 && p->cachePath[n - 1] == '/' ? "" : "/";
  char buf[DC_NAME_BUF];
  std::snprintf(buf, sizeof buf, "%s%s.client_cache_db", p->cachePath, sep);
  p->dbName = dupText(buf);
  std::snprintf(buf, sizeof buf, "%s%s.d", p->cachePath, sep);
  p->deltaTemplate = dupText(buf);
  std::snprintf(buf, sizeof buf, "%s%stempefs.", p->cachePath, sep);
  p->tempTemplate = dupText(buf);
  p->baseSuffix = dupText(".base");
  p->metaSuffix = dupText(".meta");
  // Tested together at the end; after a partial failure the strings that were made stay in p for
  // FreeObjectStorage to release.
  return p->dbName && p->deltaTemplate && p->tempTemplate && p->baseSuffix && p->metaSuffix ? 0 : RC_NO_MEMORY;
}

// Fills the header with the values of an empty cache, then settles the path, the names and the
// lock. It expects priv and cacheHeader to be allocated and zeroed. On error it returns without
// undoing anything, since new_dcObject frees the whole object.
int DcPrivInit(dcObject* obj, const dcOptionValues& opt) {
  dcPrivate* p = obj->priv;
  ccDbHeader* h = p->cacheHeader;
  h->version = CC_DB_VERSION;
  h->numRecords = 0;
  // One slot for each 1024 units of cache size: 10485760 gives 10240 entries. Anything below 1024
  // gives none.
  h->numEntries = static_cast<uint32_t>(opt.cacheSize / 1024);
  h->cacheSize = opt.cacheSize;
  h->bytesUsed = 0;
  // Slot 0 is a valid index, so -1 stands for an empty stack and ends the walk in dcShowCache.
  h->lruTop = h->lruBottom = -1;
  p->cacheDbHandle = -1;
  if (opt.cachePath[0] != '\0') {
    p->cachePath = dupText(opt.cachePath);
    if (p->cachePath == nullptr) return RC_NO_MEMORY;
  } else {
    char buf[1025];
    const int rc = psDcGetDefaultCachePath(buf, 1024);
    if (rc != 0) return rc;
    p->cachePath = dupText(buf);
    if (p->cachePath == nullptr) return RC_NO_MEMORY;
  }
  // The directory comes before the names, so a path that cannot be made ends the setup here.
  int rc = psDcMakeCachePath(p->cachePath);
  if (rc != 0) return rc;
  rc = DcSetPathNames(p);
  if (rc != 0) return rc;
  // The list starts with one zeroed node, whose fsID of 0 reconcile passes over.
  p->fsIdList = static_cast<fsIDTable*>(zorCalloc(1, sizeof(fsIDTable), trSrcFile, __LINE__));
  if (p->fsIdList == nullptr) return RC_NO_MEMORY;
  p->diffWindowLength = 16;
  p->diffHashListSize = 0x100000;
  p->deltaCounter = p->tempCounter = 0;
  if (psMutexInit(&p->cacheLock, nullptr, nullptr) != 0) return RC_NO_MEMORY;
  // Set only once the mutex exists, because ccMutexLock and FreeObjectStorage rely on it to tell
  // whether there is a lock to use or destroy.
  p->lockMade = true;
  return 0;
}

// Deletes the entries of file spaces the server no longer manages.
int reconcile(dcObject* obj, Sess_o* session) {
  void* table = gFsOps.newTable(session);
  if (table == nullptr) return RC_NO_MEMORY;
  int rc = gFsOps.getTable(table, session);
  // Without a complete server table no ID may be judged missing, so a failed fetch skips both
  // passes and deletes nothing.
  if (rc == 0) {
    for (fsIDTable* n = obj->priv->fsIdList; n; n = n->next) {
      if (n->fsID != 0 && gFsOps.findItem(table, n->fsID, nullptr)) n->fsID = 0;
    }
    // Stops at the first failed deletion, and that code becomes the result.
    for (fsIDTable* n = obj->priv->fsIdList; n && rc == 0; n = n->next) {
      if (n->fsID == 0) continue;
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "fsID %d not being managed by server; delete from cache.\n",
               static_cast<int>(n->fsID));
      rc = ccDeleteEntries(obj, CC_DELETE_FSID, n->fsID);
      if (rc != 0) TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "Error deleting cache entries!\n");
    }
  }
  gFsOps.deleteTable(table);
  return rc;
}

// Prints one slot and returns the index of the next one, or -1 when the slot is missing or empty,
// which lets dcShowCache follow the chain with the return value alone.
int32_t ShowCacheEntry(dcObject* obj, int32_t slot) {
  const ccHashEntry* e = ccGetHashEntry(obj, slot);
  if (e == nullptr || ccIsHashEntryEmpty(obj, e)) return -1;
  pkPrintf(0, "Hash Index    : %d (%#8.8x)\n", static_cast<int>(slot), static_cast<unsigned>(slot));
  pkPrintf(0, "Next Index    : %d\n", static_cast<int>(e->rec.nextIndex));
  pkPrintf(0, "Prev Index    : %d\n", static_cast<int>(e->rec.prevIndex));
  pkPrintf(0, "Dirty         : %s\n", e->rec.dirty ? "YES" : "no");
  pkPrintf(0, "Compression   : %f\n", static_cast<double>(e->rec.compression));
  pkPrintf(0, "fsID          : %d\n", static_cast<int>(e->rec.fsID));
  pkPrintf(0, "Base Epoch    : %d\n", static_cast<int>(e->rec.baseEpoch));
  const char* type = e->rec.fileType == 1 ? "CC_CACHED_FILE" : e->rec.fileType == 2 ? "CC_BLOCKED_FILE" : "Unknown";
  pkPrintf(0, "File Type     : %s\n", type);
  if (e->rec.fileType == 2) {
    // The block size is not stored in the entry but worked out from it. A base size of 132 gives
    // (132 - 4) / 32 = 4 signatures, and 4000 file bytes over 4 signatures give 1000.
    const uint32_t sigs = (static_cast<uint32_t>(e->rec.baseSize) - 4) / 32;
    uint32_t b = sigs ? static_cast<uint32_t>(e->rec.fileBytes) / sigs : 0;
    const uint32_t g = static_cast<uint32_t>(psGetAllocationGranularity());
    // The division above tends to come out low when the last block is partly filled, so a size
    // that does not divide the granularity is raised. With g at 4096 and b at 1000, 4096 / 1000 is
    // 4 and 4096 / 4 gives 1024.
    if (g != 0 && b != 0 && b < g && g % b != 0) b = g / (g / b);
    pkPrintf(0, "Block Size    : %d\n", static_cast<int>(b));
  }
  char n1[32], n2[32];
  pkPrintf(0, "Base Size     : %s\n", I64toCh(e->rec.baseSize, n1, 10));
  pkPrintf(0, "File Bytes    : %s\n", I64toCh(e->rec.fileBytes, n2, 10));
  pkPrintf(0, "Path Name     : %s\n", e->pathName ? e->pathName : "");
  pkPrintf(0, "\n");
  return e->rec.nextIndex;
}

}  // namespace

// Reads the calling thread's options, so the thread that builds the object decides its path and
// size. A path longer than the field is cut by snprintf.
int dcStoreOptions(dcOptionValues* out) {
  const clientOptions* o = optGetThreadOptionP();
  if (o == nullptr) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "new_dcObject: no option store.\n");
    return RC_UNEXPECTED;
  }
  out->subfileBackup = o->subfileBackup;
  std::snprintf(out->cachePath, sizeof out->cachePath, "%s", o->subfileCachePath);
  out->cacheSize = o->subfileCacheSize;
  return 0;
}

// A null source brings back dcStoreOptions. The choice matters at the next new_dcObject call,
// which asks the source before it looks for a shared object.
void dcSetOptionSource(dcOptionSource_t source) { gOptions = source ? source : dcStoreOptions; }

void dcSetFsTableOps(const dcFsTableOps* ops) {
  gFsOps = ops ? *ops : kServerTable;
}

// Fills the operation table with this program's functions. It touches no other state, so it can
// run before priv exists, as it does in new_dcObject.
void DcLoadPtrs(dcObject* o) {
  o->dcBlock2Delta = dcBlock2Delta;
  o->dcBlockEmitAdd = dcBlockEmitAdd;
  o->ccAddFile = ccAddFile;
  o->ccAllocateHashEntry = ccAllocateHashEntry;
  o->ccBaseName = ccBaseName;
  o->ccBlockCache = ccBlockCache;
  o->ccBlockCopy = ccBlockCopy;
  o->ccCleanHashTable = ccCleanHashTable;
  o->ccCopy = ccCopy;
  o->ccFindKey = ccFindKey;
  o->ccGetFileType = ccGetFileType;
  o->ccHashFile = ccHashFile;
  o->ccHashInit = ccHashInit;
  o->ccHashValuesEqual = ccHashValuesEqual;
  o->ccIsHashEntryEmpty = ccIsHashEntryEmpty;
  o->ccMarkEntry = ccMarkEntry;
  o->ccMutexLock = ccMutexLock;
  o->ccNewEntry = ccNewEntry;
  o->ccNewEpoch = ccNewEpoch;
  o->ccPathName2Index = ccPathName2Index;
  o->ccRemoveEntry = ccRemoveEntry;
  o->ccRemoveFiles = ccRemoveFiles;
  o->ccUpdateCompression = ccUpdateCompression;
  o->ccUpdateMetaFile = ccUpdateMetaFile;
  o->ccVerifyMetaFile = ccVerifyMetaFile;
  o->ccDbChangeSize = ccDbChangeSize;
  o->ccDbLoad = ccDbLoad;
  o->ccDbMakeConsistent = ccDbMakeConsistent;
  o->ccDbSave = ccDbSave;
  o->ccDbVerify = ccDbVerify;
  o->dcEmitAdd = dcEmitAdd;
  o->dcEmitCopy = dcEmitCopy;
  o->dcEmitEnd = dcEmitEnd;
  o->dcCacheCommand = dcCacheCommand;
  o->dcFlushFixup = dcFlushFixup;
  o->dcFlushFixupEntry = dcFlushFixupEntry;
  o->dcInitFixup = dcInitFixup;
  o->dcTerminateFixup = dcTerminateFixup;
  o->ccDeleteEntries = ccDeleteEntries;
  o->ccGetBlockSize = ccGetBlockSize;
  o->ccGetCacheField = ccGetCacheField;
  o->ccGetCacheUint64 = ccGetCacheUint64;
  o->ccGetDeltaFileName = ccGetDeltaFileName;
  o->ccGetTempEfsFileName = ccGetTempEfsFileName;
  o->ccGetHashEntry = ccGetHashEntry;
  o->ccGetMappingSize = ccGetMappingSize;
  o->ccIncrCacheField = ccIncrCacheField;
  o->ccSetCacheField = ccSetCacheField;
  o->ccSetHashEntry = ccSetHashEntry;
  o->ccVerifyHashEntry = ccVerifyHashEntry;
  o->ccLruDestroyVictim = ccLruDestroyVictim;
  o->ccLruInsert = ccLruInsert;
  o->ccLruMoveToTop = ccLruMoveToTop;
  o->ccLruNewStack = ccLruNewStack;
  o->ccLruRemove = ccLruRemove;
  o->ccLruSpaceNeeded = ccLruSpaceNeeded;
  o->ccLruStackIsValid = ccLruStackIsValid;
  o->ccReclaim = ccReclaim;
  o->dcHPCPDiff = dcHPCPDiff;
  o->ccGetLocalName = ccGetLocalName;
  o->ccGetFileSize = ccGetFileSize;
  o->ccKey2String = ccKey2String;
  o->ccShouldDeltaEncode = ccShouldDeltaEncode;
}

// A second call finds the record and changes nothing. On failure dcTableP stays null, which
// new_dcObject later reports as RC_UNEXPECTED.
void dcInitGlobalDeltaCompObj() {
  if (dcTableP != nullptr) return;
  auto* g = static_cast<dcGlobal*>(zorCalloc(1, sizeof(dcGlobal), trSrcFile, __LINE__));
  if (g == nullptr) return;
  if (psMutexInit(&g->mutex, nullptr, nullptr) != 0) {
    zorFree(g, trSrcFile, __LINE__);
    return;
  }
  g->count = 0;
  g->object = nullptr;
  // The tag and the global pointer are set last, after the mutex is ready, because new_dcObject
  // accepts a record by its tag.
  g->tag = kTag;
  dcTableP = g;
}

// Frees the record and its mutex only. The last destroy_dcObject must come before it, since that
// function does nothing once dcTableP is null.
void dcDestroyGlobalDeltaCompObj() {
  if (dcTableP == nullptr) return;
  psMutexDestroy(&dcTableP->mutex);
  zorFree(dcTableP, trSrcFile, __LINE__);
  dcTableP = nullptr;
}

// Returns a counted reference that the caller gives back through destroy_dcObject. Platform,
// options and the on/off setting are checked first, so a caller can be refused even while an
// object is being shared.
dcObject* new_dcObject(Sess_o* session, uint8_t flags, int* rc) {
  int dummy = 0;
  if (rc == nullptr) rc = &dummy;
  if (!psDeltaCompressSupported()) {
    *rc = DC_RC_NOT_PLATFORM;
    return nullptr;
  }
  dcOptionValues opt = {};
  const int orc = gOptions(&opt);
  if (orc != 0) {
    *rc = orc;
    return nullptr;
  }
  if (opt.subfileBackup != 1) {
    *rc = DC_RC_OFF;
    return nullptr;
  }
  if (dcTableP == nullptr || dcTableP->tag != kTag || dcTableP->count < 0) {
    *rc = RC_UNEXPECTED;
    return nullptr;
  }
  // Held through the whole build, so a second caller waits and then shares the finished object
  // instead of making another.
  psMutexLock(&dcTableP->mutex, 1);
  // Sharing ignores the session, the flags and the option values just read; those of the first
  // caller stay in force.
  if (dcTableP->count > 0) {
    ++dcTableP->count;
    dcObject* shared = dcTableP->object;
    psMutexUnlock(&dcTableP->mutex);
    return shared;
  }
  dcObject* obj = static_cast<dcObject*>(zorCalloc(1, sizeof(dcObject), trSrcFile, __LINE__));
  int r = obj ? 0 : RC_NO_MEMORY;
  if (r == 0) {
    DcLoadPtrs(obj);
    obj->priv = static_cast<dcPrivate*>(zorCalloc(1, sizeof(dcPrivate), trSrcFile, __LINE__));
    if (obj->priv == nullptr) r = RC_NO_MEMORY;
  }
  if (r == 0) {
    // Must precede every step that can fail: zorCalloc leaves 0, which is a valid descriptor, and
    // FreeObjectStorage closes any handle that is not negative.
    obj->priv->cacheDbHandle = -1;
    obj->priv->cacheHeader = static_cast<ccDbHeader*>(zorCalloc(1, sizeof(ccDbHeader), trSrcFile, __LINE__));
    if (obj->priv->cacheHeader == nullptr) r = RC_NO_MEMORY;
  }
  if (r == 0) r = DcPrivInit(obj, opt);
  if (r == 0) {
    struct stat st;
    // The database file decides the route: present, it is loaded over the defaults from
    // DcPrivInit; otherwise a new cache is made.
    if (stat(obj->priv->dbName, &st) == 0) {
      r = ccDbLoad(obj, obj->priv->cacheHeader, CC_HEADER_SIZE);
      // Either bit 1 or bit 4 in flags skips the server comparison. The display passes 9, and 9 &
      // 5 is 1, so it deletes nothing on the server's account.
      if (r == 0 && (flags & 5) == 0) r = reconcile(obj, session);
    } else {
      r = DcNewCache(obj);
    }
  }
  // The count is still 0 here, so after the cleanup the next call starts again from nothing.
  if (r != 0) {
    FreeObjectStorage(obj);
    *rc = r;
    psMutexUnlock(&dcTableP->mutex);
    return nullptr;
  }
  // Hands over both the size now in the header and the size asked for in the options, which may
  // differ after a load.
  ccDbChangeSize(obj, obj->priv->cacheHeader->cacheSize, opt.cacheSize);
  const ccDbHeader* h = obj->priv->cacheHeader;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dc_NewDcObj: created new delta compression object:\n");
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "   db entries : %d\n", static_cast<int>(h->numEntries));
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "   cache size : %d.%d\n", static_cast<int>(h->cacheSize >> 32),
           static_cast<int>(h->cacheSize & 0xFFFFFFFFu));
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "   cur. epoch : %d\n", static_cast<int>(h->epoch));
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "   cache path : %s\n", obj->priv->cachePath);
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "   db name    : %s\n", obj->priv->dbName);
  *rc = 0;
  // Count and pointer are set only after every step has succeeded, so no caller can share a
  // half-built object.
  ++dcTableP->count;
  dcTableP->object = obj;
  psMutexUnlock(&dcTableP->mutex);
  return obj;
}

// Gives back one reference. The argument is only tested for null; what is saved and freed is the
// object in the global record.
void destroy_dcObject(dcObject* object) {
  if (object == nullptr || dcTableP == nullptr || dcTableP->tag != kTag || dcTableP->count <= 0) return;
  psMutexLock(&dcTableP->mutex, 1);
  if (dcTableP->count > 1) {
    --dcTableP->count;
  } else if (dcTableP->count == 1) {
    dcObject* obj = dcTableP->object;
    // The save needs the header and names, so it comes before the storage is freed. Its result
    // does not hold up the release.
    ccDbSave(obj);
    FreeObjectStorage(obj);
    dcTableP->count = 0;
    dcTableP->object = nullptr;
  }
  psMutexUnlock(&dcTableP->mutex);
}

// which selects the output: 0 prints the summary and every entry on the LRU chain, -1 the summary
// alone, and another value just that slot. It takes a reference like any other user and returns it
// at the end, so showing the cache may build and save the object.
int dcShowCache(Sess_o* session, int which) {
  int rc = 0;
  dcObject* obj = new_dcObject(session, 9, &rc);
  if (obj == nullptr) {
    pkPrintf(0, "Unable to create delta compression object.\n");
    return rc;
  }
  pkPrintf(0, "delta compression client cache information\n");
  pkPrintf(0, "------------------------------------------\n");
  if (which != 0 && which != -1) {
    ShowCacheEntry(obj, which);
  } else {
    const ccDbHeader* h = obj->priv->cacheHeader;
    char n1[32], n2[32];
    pkPrintf(0, "Cache Path    : %s\n", obj->priv->cachePath);
    pkPrintf(0, "Cache Version : %#4.4x\n", h->version);
    pkPrintf(0, "Cache Entries : %d\n", static_cast<int>(h->numEntries));
    pkPrintf(0, "Num. Records  : %d\n", static_cast<int>(h->numRecords));
    pkPrintf(0, "Cache Size    : %s\n", I64toCh(h->cacheSize, n1, 10));
    pkPrintf(0, "Bytes Used    : %s\n", I64toCh(h->bytesUsed, n2, 10));
    pkPrintf(0, "Current Epoch : %d\n", static_cast<int>(h->epoch));
    pkPrintf(0, "LRU Stack Top : %d\n", static_cast<int>(h->lruTop));
    pkPrintf(0, "LRU Stack Bot : %d\n", static_cast<int>(h->lruBottom));
    pkPrintf(0, "\n");
    if (which == 0) {
      int32_t k = h->lruTop;
      // Follows the chain from the most recent end. The step limit ends the loop even if damaged
      // links form a circle.
      for (uint32_t steps = 0; k != -1 && steps <= h->numEntries; ++steps) k = ShowCacheEntry(obj, k);
    }
  }
  destroy_dcObject(obj);
  return 0;
}
