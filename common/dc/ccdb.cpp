// Sub-file cache database: load, save, creation, size changes and consistency.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/dc/dcpriv.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr uint32_t kMaxEntries = 1u << 20;  // a 1 GiB cache has 1,048,576 slots

inline ccDbHeader* H(dcObject* o) { return o->priv->cacheHeader; }

// The caller must know that n characters exist; cacheOwnName compares the length first for that
// reason.
bool hexName(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// True for the names of files the cache itself makes in its directory.
bool cacheOwnName(const char* n) {
  const size_t l = std::strlen(n);
  if (std::strcmp(n, ".client_cache_db") == 0) return true;
  // The exact length is tested first, which keeps the fixed offsets inside the name: 8 hex digits
  // plus a 5-character suffix make 13, as in 0000001f.base.
  if (l == 13 && hexName(n, 8) && (std::strcmp(n + 8, ".base") == 0 || std::strcmp(n + 8, ".meta") == 0)) return true;
  if (l == 10 && n[0] == '.' && n[1] == 'd' && hexName(n + 2, 8)) return true;
  if (l == 16 && std::strncmp(n, "tempefs.", 8) == 0 && hexName(n + 8, 8)) return true;
  return false;
}

// After a failed save: removes the cache's own files, nothing else of the directory.
int removeCacheFiles(dcObject* obj) {
  const char* dir = obj->priv->cachePath;
  DIR* d = opendir(dir);
  // A directory that does not exist has nothing to remove and counts as success.
  if (d == nullptr) return errno == ENOENT ? 0 : DC_RC_REMOVE;
  int rc = 0;
  while (dirent* e = readdir(d)) {
    if (!cacheOwnName(e->d_name)) continue;
    // A file that is already gone is no error. Any other failure is remembered in rc while the
    // loop goes on, so one stubborn file does not keep the rest in place.
    if (unlinkat(dirfd(d), e->d_name, 0) != 0 && errno != ENOENT) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbSave: remove corrupted subfile DB encountered Win32 error = %d\n", errno);
      rc = DC_RC_REMOVE;
    }
  }
  closedir(d);
  return rc;
}

}  // namespace

// Reads the fixed record and then nameLength bytes of name, which the file holds without a
// terminator. Returns null on a short read or lack of memory, with nothing left allocated.
// Otherwise the caller owns the entry and its name, two separate zor allocations.
ccHashEntry* CcDbReadHashEntry(int fd) {
  ccDbRecord rec;
  int rc = 0;
  if (dcReadAll(fd, &rec, sizeof rec, &rc) != sizeof rec) return nullptr;
  auto* e = static_cast<ccHashEntry*>(zorCalloc(1, sizeof(ccHashEntry), trSrcFile, __LINE__));
  if (e == nullptr) return nullptr;
  e->rec = rec;
  e->pathName = static_cast<char*>(zorMalloc(static_cast<size_t>(rec.nameLength) + 1, trSrcFile, __LINE__));
  if (e->pathName == nullptr || dcReadAll(fd, e->pathName, rec.nameLength, &rc) != rec.nameLength) {
    if (e->pathName) zorFree(e->pathName, trSrcFile, __LINE__);
    zorFree(e, trSrcFile, __LINE__);
    return nullptr;
  }
  e->pathName[rec.nameLength] = '\0';
  return e;
}

int CcDbWriteHashEntry(int fd, const ccHashEntry* entry) {
  if (fd < 0 || entry == nullptr) return RC_INVALID_PARM;
  int rc = 0;
  // Same layout as CcDbReadHashEntry expects: the record, then the name without its terminating
  // zero. nameLength must therefore match pathName, or the following records are read from the
  // wrong place.
  if (!dcWriteAll(fd, &entry->rec, sizeof entry->rec, &rc) ||
      !dcWriteAll(fd, entry->pathName, entry->rec.nameLength, &rc))
    return DC_RC_RECORD_WRITE;
  return 0;
}

// Rebuilds the table from the file: the header is checked first, then each record goes into the
// slot it names, and finally the LRU chain is checked as a whole. On success the descriptor stays
// open in cacheDbHandle for ccDbSave, which writes through it and closes it.
int ccDbLoad(dcObject* obj, void* header, uint32_t headerSize) {
  if (obj == nullptr || header == nullptr || headerSize != CC_HEADER_SIZE) return RC_INVALID_PARM;
  dcPrivate* p = obj->priv;
  const int fd = open(p->dbName, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbLoad: could not open db: %s\n", p->dbName);
    if (errno == ENOENT) return DC_RC_NO_DB;
    // With a negative handle ccDbSave returns DC_RC_DB_SAVE at once.
    p->cacheDbHandle = -1;  // the cache works without being saved
    return 0;
  }
  int rc = 0;
  ccDbHeader h;
  if (dcReadAll(fd, &h, sizeof h, &rc) != sizeof h) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbLoad: could not open db: %s\n", p->dbName);
    close(fd);
    return DC_RC_DB_READ;
  }
  if (h.version != CC_DB_VERSION) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbLoad: Incompatible db versions: loaded %d, current %d\n", h.version,
             static_cast<int>(CC_DB_VERSION));
    close(fd);
    return DC_RC_DB_VERSION;
  }
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbLoad: loaded db version %#4.4x\n", h.version);
  // A slot count no cache size gives is damage, not a reason to allocate.
  if (h.numEntries == 0 || h.numEntries > kMaxEntries) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbLoad: Deallocating hash table on failure.\n");
    close(fd);
    return DC_RC_DB_READ;
  }
  std::memcpy(header, &h, sizeof h);
  // The stored total is not used. Counting restarts at the header size and the record loop adds
  // each entry's share.
  H(obj)->bytesUsed = CC_HEADER_SIZE;
  if (p->entryTable) ccCleanHashTable(obj);
  // Set again from the local copy h, so the chain ends are the stored ones whatever the cleaning
  // did to the header.
  H(obj)->lruTop = h.lruTop;
  H(obj)->lruBottom = h.lruBottom;
  rc = ccHashInit(obj, 1);
  if (rc != 0) {
    close(fd);
    return rc;
  }
  const int32_t n = static_cast<int32_t>(h.numEntries);
  auto inRange = [n](int32_t k) { return k >= 0 && k < n; };
  for (uint32_t i = 0; i < h.numRecords; ++i) {
    ccHashEntry* e = CcDbReadHashEntry(fd);
    // The order of the tests matters: the entry must exist before its fields are read, and
    // hashIndex must be in range before it indexes the table. Links may be -1 for the end of the
    // chain, hashIndex may not.
    const bool ok = e != nullptr && inRange(e->rec.hashIndex) && (e->rec.nextIndex == -1 || inRange(e->rec.nextIndex)) &&
                    (e->rec.prevIndex == -1 || inRange(e->rec.prevIndex)) &&
                    p->entryTable[e->rec.hashIndex] == nullptr;  // one record per slot
    if (!ok) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbLoad: Deallocating hash table on failure.\n");
      // The rejected entry is not in the table yet, so ccCleanHashTable cannot reach it and it is
      // freed here.
      if (e) {
        zorFree(e->pathName, trSrcFile, __LINE__);
        zorFree(e, trSrcFile, __LINE__);
      }
      ccCleanHashTable(obj);
      close(fd);
      return DC_RC_DB_READ;
    }
    p->entryTable[e->rec.hashIndex] = e;
    char meta[DC_NAME_BUF];
    int64_t metaSize = 0;
    if (ccGetLocalName(obj, e->rec.hashIndex, 2, meta) == 0) metaSize = dcFileSize(meta);
    // A meta file with no usable size counts as 0. An entry with a 10000-byte base, a 500-byte
    // meta file and a 20-character name adds 10520 plus CC_RECORD_SIZE.
    H(obj)->bytesUsed += e->rec.baseSize + static_cast<uint64_t>(metaSize > 0 ? metaSize : 0) + CC_RECORD_SIZE +
                         e->rec.nameLength;
    AddFsID(obj, e->rec.fsID);
  }
  // The loop above judged one record at a time; links that are all in range can still form a ring
  // or miss entries, which shows only when every record is in place.
  if (!ccLruStackIsValid(obj)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbLoad: Error validating LRU stack.\n");
    ccCleanHashTable(obj);
    close(fd);
    return DC_RC_LRU;
  }
  p->cacheDbHandle = fd;
  return 0;
}

// Writes a zeroed header, then the entries from lruTop along nextIndex, and the real header last,
// when numRecords is known. If saving stops midway, the zero header stays and ccDbLoad refuses the
// file. The file is not shortened, but old bytes past the last record do no harm because loading
// stops after numRecords records.
int ccDbSave(dcObject* obj) {
  if (obj == nullptr) return RC_INVALID_PARM;
  dcPrivate* p = obj->priv;
  if (p->cacheDbHandle < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbSave: could not obtain db file handle.\n");
    return DC_RC_DB_SAVE;
  }
  int rc = ccNewEpoch(obj);
  if (rc != 0) return rc;
  if (p->entryTable == nullptr) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbSave: no data in hash table.\n");
    return DC_RC_DB_SAVE;
  }
  const int fd = p->cacheDbHandle;
  ccDbHeader* h = H(obj);
  h->numRecords = 0;
  const ccDbHeader zero = {};
  bool ok = lseek(fd, 0, SEEK_SET) == 0 && dcWriteAll(fd, &zero, sizeof zero, &rc);
  int32_t k = h->lruTop;
  // The step limit ends the walk even if the chain runs in a ring; normally it ends at index -1.
  for (uint32_t steps = 0; ok && steps < h->numEntries && k >= 0 && static_cast<uint32_t>(k) < h->numEntries; ++steps) {
    const ccHashEntry* e = p->entryTable[k];
    if (e == nullptr) break;
    if (!ccIsHashEntryEmpty(obj, e)) {
      if (CcDbWriteHashEntry(fd, e) != 0) {
        TRACE_VA(TR_DELTA, trSrcFile, __LINE__,
                 "ccDbSave: error writing hash entry %d\nThe subfile cache DB may be corrupted.\n", static_cast<int>(k));
        ok = false;
        break;
      }
      ++h->numRecords;
    }
    k = e->rec.nextIndex;
  }
  if (ok) ok = lseek(fd, 0, SEEK_SET) == 0 && dcWriteAll(fd, h, sizeof *h, &rc);
  close(fd);
  // The handle is given up whether or not the save worked, so another save needs ccDbLoad or
  // DcNewCache to open the database first.
  p->cacheDbHandle = -1;
  if (ok) return 0;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__,
           "ccDbSave: bytesWritten = %d, encountered error with RC = %d.\nRemove corrupted subfile DB and cache.\n", 0,
           static_cast<int>(DC_RC_DB_SAVE));
  // The caller gets the result of the cleanup, so 0 here means that the cache files were removed,
  // not that the database was stored.
  return removeCacheFiles(obj);
}

int DcNewCache(dcObject* obj) {
  dcPrivate* p = obj->priv;
  H(obj)->epoch = 0;
  ccNewEpoch(obj);
  int rc = ccHashInit(obj, 0);
  if (rc != 0) return rc;
  // O_EXCL refuses to replace an existing database. The descriptor is kept open for ccDbSave, as
  // after a load.
  const int fd = open(p->dbName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "DcNewCache: could not create db: %s\n", p->dbName);
    return DC_RC_DB_CREATE;
  }
  dcWriteAll(fd, H(obj), CC_HEADER_SIZE, &rc);  // a later save writes it again
  p->cacheDbHandle = fd;
  return 0;
}

// Both sizes must lie between 1 MiB and 1 GiB, limits included. Growing only raises the limit;
// shrinking first frees what no longer fits, and cacheSize changes only after that worked, so a
// failed reclaim leaves the old limit in force.
int ccDbChangeSize(dcObject* obj, uint64_t oldSize, uint64_t newSize) {
  constexpr uint64_t kMin = 1u << 20, kMax = 1u << 30;
  if (obj == nullptr || oldSize < kMin || oldSize > kMax || newSize < kMin || newSize > kMax) return RC_INVALID_PARM;
  if (oldSize == newSize) return 0;
  ccDbHeader* h = H(obj);
  if (newSize > oldSize) {
    h->cacheSize = newSize;
    // The size is traced as its high and low 32-bit halves, so 1 GiB appears as 0.1073741824.
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbChangeSize: new size %d.%d\n", static_cast<int>(newSize >> 32),
             static_cast<int>(newSize & 0xFFFFFFFFu));
    return 0;
  }
  if (h->bytesUsed > newSize) {
    // With 5 MiB used and a new size of 4 MiB, 1048576 bytes must go.
    const uint64_t need = h->bytesUsed - newSize;
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbChangeSize: reclaiming cache space.\n");
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "   old cache used: %d.%d\n", static_cast<int>(h->bytesUsed >> 32),
             static_cast<int>(h->bytesUsed & 0xFFFFFFFFu));
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "   new cache size: %d.%d\n", static_cast<int>(newSize >> 32),
             static_cast<int>(newSize & 0xFFFFFFFFu));
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "   space needed  : %d.%d\n", static_cast<int>(need >> 32),
             static_cast<int>(need & 0xFFFFFFFFu));
    if (ccReclaim(obj, need) != 0) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbChangeSize: error reclaiming cache space.\n");
      return DC_RC_RECLAIM;
    }
  }
  h->cacheSize = newSize;
  return 0;
}

// Checks an entry against its meta file and drops it when they disagree. A dropped entry is gone
// for the caller too, so *entry is set to null and must be looked at after each call.
int ccDbMakeConsistent(dcObject* obj, ccHashEntry** entry, uint32_t* hashOut) {
  if (obj == nullptr || entry == nullptr || *entry == nullptr) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbMakeConsistent: Can not check consistency of non-present record\n");
    return RC_INVALID_PARM;
  }
  ccHashEntry* e = *entry;
  const int32_t key = e->rec.hashIndex;
  if (key < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbMakeConsistent: Invalid entry index=%d found.\n", static_cast<int>(key));
    // A negative index cannot address the table, so the slot is found by comparing pointers. It
    // has to be cleared before the entry is freed, or the table would keep a dangling pointer.
    for (uint32_t i = 0; i < H(obj)->numEntries; ++i) {
      if (obj->priv->entryTable[i] == e) obj->priv->entryTable[i] = nullptr;
    }
    zorFree(e->pathName, trSrcFile, __LINE__);
    zorFree(e, trSrcFile, __LINE__);
    *entry = nullptr;
    return RC_INVALID_PARM;
  }
  if (ccVerifyMetaFile(obj, e, hashOut) != 0) {
    // Unlinking and file removal work from the key, so they run while the entry is still in the
    // table; ccRemoveEntry comes last.
    ccLruRemove(obj, key);
    ccRemoveFiles(obj, key);
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbMakeConsistent: Removed inconsistent key %d\n", static_cast<int>(key));
    ccRemoveEntry(obj, key);
    *entry = nullptr;
    return DC_RC_INCONSISTENT;
  }
  return 0;
}

int ccDbVerify(dcObject*, int, uint32_t) {
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccDbVerify: verification file info not initialized.\n");
  return DC_RC_RECLAIM;
}
