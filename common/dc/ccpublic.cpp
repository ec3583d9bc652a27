// Sub-file cache policy: whether to send a delta, adding files to the cache, block
// sizes, marks, ratios, epochs and deletions.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/opt/ie/inclexcl.h"
#include "common/dc/dcpriv.h"
#include "common/opt/optstore.h"
#include "common/unx/errnotrans.h"
#include "common/unx/psfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Decides how a file is sent and puts new bases into the cache. ccShouldDeltaEncode picks a delta,
// a full base or neither, and reserves a slot when a base is wanted; ccAddFile then stores that
// base as a whole copy or as block signatures. Table changes in these two run under the object's
// mutex, but ccAddFile releases it for the slow file work and checks the entry again afterwards.
// The marks dirty and inUse carry the state between the calls, and ccMarkEntry changes them.
constexpr uint64_t kByteDiffMax = 3145728;     // 3 MiB
// An entry stored as a whole copy is no longer used for a delta once the file has grown past this
// size.
constexpr uint64_t kByteDiffLimit = 6291456;   // 6 MiB
constexpr uint64_t kAddMax = 0x80000000ull;    // 2 GiB
constexpr uint64_t kDecideMax = 0xFFFFFFFFull;
// Compared with the compression field, which is delta size divided by file size, so a larger value
// means a poorer delta.
constexpr float kRatioLimit = 0.4f;

// Shared by all objects in the process; dcSetInclExclCheck replaces it.
dcInclExclCheck_t gInclExcl = dcStoreInclExcl;

inline ccDbHeader* H(dcObject* o) { return o->priv->cacheHeader; }

}  // namespace

// matchArg, when given, must point to an mxInclExcl list. Without it the list comes from the
// calling thread's options, and may still be null if those have none.
int dcStoreInclExcl(const char* path, void* matchArg) {
  const mxInclExcl* list = static_cast<const mxInclExcl*>(matchArg);
  if (list == nullptr) {
    const clientOptions* o = optGetThreadOptionP();
    if (o != nullptr && o->includeExclude != nullptr) list = o->includeExclude->fileInExList;
  }
  return checkIncludeExclude(list, path, IE_FN_SUBFILE, 1, 0);  // names are case sensitive here
}

// Passing null restores the default check.
void dcSetInclExclCheck(dcInclExclCheck_t check) { gInclExcl = check ? check : dcStoreInclExcl; }

// Picks a block size that holds the signatures, 32 bytes per block, near the limit of 65536 bytes.
// Blocks stay at 4096 until the file reaches 8 MiB, then grow.
uint32_t ccGetBlockSize(dcObject*, uint64_t size) {
  uint64_t s = 4096, limit = 65536;
  if (TEST_DELTABLOCKSIZE.on && TEST_DELTABLOCKSIZE.value > 0) {
    s = static_cast<uint64_t>(TEST_DELTABLOCKSIZE.value);
    limit = 1048576;
  }
  if (32 * size / s >= limit) {
    // For 100 MiB this is 3355443200 / 65536 + 1 = 51201. From 128 MiB on, the cap of 65536
    // applies and the signature file grows instead.
    s = 32 * size / limit + 1;
    if (s > 0x80000000ull) s = 0x80000000ull;
    if (s > 65536) s = 65536;
  }
  const uint64_t g = static_cast<uint64_t>(psGetAllocationGranularity());
  // Files above 65536 bytes are mapped in windows, so the block is made a multiple or a divisor of
  // the granularity to keep window starts aligned. With a granularity of 4096, 51201 becomes
  // 49152.
  if (size > 65536 && g > 0) {
    if (s > g) s -= s % g;
    else if (s < g) {
      while (g % s != 0) ++s;
    }
  }
  return static_cast<uint32_t>(s);
}

uint32_t ccGetMappingSize(dcObject*, uint32_t blockSize, uint64_t size) {
  // The window is the largest multiple of the block size within 65536: blocks of 49152 give 49152,
  // blocks of 4096 give 65536. Smaller files are mapped whole.
  if (size > 65536) return blockSize == 0 ? 65536 : 65536 - (65536 % blockSize);
  return static_cast<uint32_t>(size);
}

int ccGetFileSize(dcObject*, const char* path, uint64_t* size) {
  if (path == nullptr || size == nullptr) return RC_INVALID_PARM;
  struct stat st;
  if (stat(path, &st) != 0) {
    // A missing file counts as empty; other failures are returned as translated errors.
    if (errno == ENOENT) {
      *size = 0;
      return 0;
    }
    return TransErrno(errno, "stat");
  }
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int ccGetFileType(dcObject* obj, int32_t key) {
  const ccHashEntry* e = ccGetHashEntry(obj, key);
  return e ? e->rec.fileType : -1;
}

int ccBaseName(dcObject* obj, int32_t key, char* buffer) {
  if (obj == nullptr || buffer == nullptr || key < 0) return RC_INVALID_PARM;
  // Asking for the base counts as a use, so the entry moves to the top of the stack. The name is
  // built even if that move fails.
  ccMutexLock(obj, 1);
  ccLruMoveToTop(obj, key);
  ccMutexLock(obj, 0);
  return ccGetLocalName(obj, key, 1, buffer);
}

// Operations 1 and 2 clear and set dirty; 3 and 4 set and clear inUse. Clearing dirty makes the
// base eligible for a delta, and clearing inUse lets CcLruVictim take the entry.
int ccMarkEntry(dcObject* obj, int32_t key, int op) {
  ccHashEntry* e = ccGetHashEntry(obj, key);
  if (e == nullptr) return RC_INVALID_PARM;
  switch (op) {
    case 1: e->rec.dirty = 0; return 0;
    case 2: e->rec.dirty = 1; return 0;
    case 3: e->rec.inUse = 1; return 0;
    case 4: e->rec.inUse = 0; return 0;
    default: return RC_INVALID_PARM;
  }
}

int ccUpdateCompression(dcObject* obj, uint64_t deltaSize, uint64_t fileSize, int32_t key) {
  ccHashEntry* e = ccGetHashEntry(obj, key);
  if (e == nullptr) return RC_INVALID_PARM;
  uint64_t p;
  if (fileSize == 0) p = 100;
  else if (deltaSize == 0) p = 0;
  else p = static_cast<uint64_t>((static_cast<unsigned __int128>(deltaSize) * 100) / fileSize);
  e->rec.compression = static_cast<float>(p) / 100.0f;
  return 0;
}

int ccNewEpoch(dcObject* obj) {
  if (obj == nullptr) return RC_INVALID_PARM;
  // The counter wraps to 1, so 0 is skipped.
  H(obj)->epoch = H(obj)->epoch == 0xFFFFFFFFu ? 1 : H(obj)->epoch + 1;
  return 0;
}

// Destroys matching entries with their files, including those marked inUse. The first error ends
// the loop and leaves the earlier deletions done.
int ccDeleteEntries(dcObject* obj, int selector, uint32_t value) {
  if (obj == nullptr || selector < CC_DELETE_FSID || selector > CC_DELETE_ALL) return RC_INVALID_PARM;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "***************************************************\n");
  if (selector == CC_DELETE_FSID)
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "* DELETING CACHE ENTRIES FOR FSID %#8.8x      *\n", value);
  else if (selector == CC_DELETE_SLOT)
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "* DELETING CACHE ENTRY %#8.8x                 *\n", value);
  else
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "* DELETING ALL CACHE ENTRIES                      *\n");
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "***************************************************\n");
  for (uint32_t i = 0; i < H(obj)->numEntries; ++i) {
    const ccHashEntry* e = ccGetHashEntry(obj, static_cast<int32_t>(i));
    if (e == nullptr) continue;
    // CC_DELETE_SLOT compares the key stored in the entry, not the loop index.
    const bool match = selector == CC_DELETE_ALL || (selector == CC_DELETE_FSID && e->rec.fsID == value) ||
                       (selector == CC_DELETE_SLOT && static_cast<uint32_t>(e->rec.hashIndex) == value);
    if (!match) continue;
    uint64_t freed = 0;
    const int rc = ccLruDestroyVictim(obj, static_cast<int32_t>(i), &freed, 0);
    if (rc != 0) return rc;
  }
  return 0;
}

// Returns 1 for a delta, 2 for a full base that should be cached, and 0 for neither; rc holds the
// reason. Checks that do not need the table come first, before the mutex is taken.
uint8_t ccShouldDeltaEncode(dcObject* obj, const char* path, int grouped, int32_t* key, int* rc, uint32_t* hashOut,
                            void* matchArg, int encrypted, uint64_t size, int notAllowed) {
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: processing %s\n", path ? path : "");
  if (obj == nullptr || path == nullptr || key == nullptr || rc == nullptr) {
    if (rc) *rc = RC_INVALID_PARM;
    return 0;
  }
  if (grouped) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: cannot use with logical file groups.\n");
    *rc = RC_NOT_SUPPORTED;
    return 0;
  }
  if (notAllowed) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: not allow with this data.\n");
    *rc = RC_NOT_SUPPORTED;
    return 0;
  }
  if (encrypted && !TEST_ENABLEEFSSUBFILE.on) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__,
             "ccShouldDeltaEncode: don't support files encrypted by local file system.\n");
    *rc = RC_NOT_SUPPORTED;
    return 0;
  }
  // A check result of 2 means excluded, and a function set through dcSetInclExclCheck must follow
  // that too.
  if (gInclExcl(path, matchArg) == 2) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: file (%s) excluded from subfile backup.\n", path);
    *rc = DC_RC_EXCLUDED;
    return 0;
  }
  if (size < CC_MIN_FILE) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: file now too small; size = %d\n", static_cast<int>(size));
    *rc = DC_RC_TOO_SMALL;
    return 0;
  }
  if (size > kDecideMax) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: file now too big; size = %d\n", static_cast<int>(size));
    *rc = DC_RC_TOO_BIG;
    return 0;
  }
  // Held until the end, so the slot that ccFindKey proposes is still free when it is reserved
  // below.
  ccMutexLock(obj, 1);
  *rc = ccFindKey(obj, path, key);
  // key is set only for these two results, so the table is not consulted for the others.
  ccHashEntry* e = *rc == DC_RC_FOUND || *rc == DC_RC_NOT_CACHED ? ccGetHashEntry(obj, *key) : nullptr;
  uint8_t result = 0;
  if (*rc == DC_RC_NOT_CACHED) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: file not cached.\n");
    result = 2;
  } else if (*rc == DC_RC_NO_SLOT) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: no action - no hash entry available.\n");
  } else if (*rc == DC_RC_FOUND && e == nullptr) {
    *rc = DC_RC_NO_ENTRY;
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: file not cached.\n");
    result = 2;
  } else if (*rc == DC_RC_FOUND) {
    // A cached file gets a full base unless every test below passes, and the first failing test
    // sets rc. A 7 MiB file whose entry is a whole copy ends as DC_RC_POOR_RATIO even if its last
    // ratio was good.
    result = 2;
    if (e->rec.dirty) {
      *rc = DC_RC_DIRTY;
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: dirty entry in hash table.\n");
    } else if (e->rec.compression >= kRatioLimit) {
      *rc = DC_RC_POOR_RATIO;
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: compression value %f exceeds compression limit %f\n",
               static_cast<double>(e->rec.compression), static_cast<double>(kRatioLimit));
    } else if (e->rec.fileType == CC_CACHED_FILE && size > kByteDiffLimit) {
      *rc = DC_RC_POOR_RATIO;
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__,
               "ccShouldDeltaEncode: file originally slated for byte diff now too large, sending full base\n");
    } else if (e->rec.baseEpoch == H(obj)->epoch) {
      *rc = DC_RC_SAME_EPOCH;
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: same epoch.\n");
    } else if (ccDbMakeConsistent(obj, &e, hashOut) != 0) {
      *rc = DC_RC_META_MISMATCH;
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: db inconsistent.\n");
    } else {
      *rc = 0;
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: YES\n");
      // inUse keeps the base from being reclaimed during the send. dirty stays set until
      // ccMarkEntry clears it, so if the send never finishes, the next call asks for a full base.
      e->rec.inUse = 1;
      e->rec.dirty = 1;
      result = 1;
    }
  } else {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccShouldDeltaEncode: file not cached.\n");
  }
  // Reserves the slot for the base that follows. An existing entry is kept and marked inUse; a
  // null slot gets an empty entry, and if that fails the answer becomes 0.
  if (result == 2) {
    ccHashEntry* slot = ccGetHashEntry(obj, *key);
    if (slot != nullptr) {
      slot->rec.inUse = 1;
    } else {
      const int arc = ccAllocateHashEntry(obj, *key);
      if (arc != 0) {
        *rc = arc;
        result = 0;
      }
    }
  }
  ccMutexLock(obj, 0);
  return result;
}

// Adds a base in stages: choose the method, make room, fill the entry, write the base without the
// mutex, then record its size and write the meta file. name serves for messages and as the default
// data source, while pathName is what the entry stores.
int ccAddFile(dcObject* obj, const char* name, const char* pathName, const char* source, int flags, uint64_t size,
              uint16_t attributes, uint32_t fsID, int32_t key, uint32_t* hashOut) {
  if (obj == nullptr || name == nullptr || pathName == nullptr || hashOut == nullptr) return RC_INVALID_PARM;
  // Bit 0x40 must be set, and the low three bits must be 1 for a regular file.
  if ((attributes & 0x40) == 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Unable to add file %s to cache; incorrect permissions.\n", name);
    return DC_RC_NO_PERMISSION;
  }
  if ((attributes & 7) != 1) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Unable to add file %s to cache; invalid file type.\n", name);
    return DC_RC_NOT_REGULAR;
  }
  if (size < CC_MIN_FILE) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Unable to add file %s to cache; file too small.\n", name);
    return DC_RC_TOO_SMALL;
  }
  bool block;
  if (TEST_BLOCKLIMIT.on) {
    // The test value is in units of 1024 bytes and replaces the limit derived from the cache size.
    const uint64_t boundary = static_cast<uint64_t>(TEST_BLOCKLIMIT.value) * 1024;
    block = size > boundary;
    if (block)
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: blocking file: external  cache boundry = %d.%d\n",
               static_cast<int>(boundary >> 32), static_cast<int>(boundary & 0xFFFFFFFFu));
  } else {
    // Files above a third of the cache, or above 3 MiB, are kept as signatures only. A cache of
    // 6000000 bytes puts the boundary at 2000000; one of 30 MiB is capped at 3 MiB.
    uint64_t boundary = H(obj)->cacheSize / 3;
    if (boundary > kByteDiffMax) boundary = kByteDiffMax;
    block = size > boundary;
    if (block) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: blocking file: cacheBoundry = %d.%d\n",
               static_cast<int>(boundary >> 32), static_cast<int>(boundary & 0xFFFFFFFFu));
      const uint64_t max = TEST_SUBFILE4G.on ? kDecideMax : kAddMax;
      if (size > max) {
        TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Unable to add file %s to cache; file too large.\n", name);
        return DC_RC_TOO_BIG;
      }
    }
  }
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: processing %s with method: %s\n", name,
           block ? "block differential" : "byte differential");
  ccMutexLock(obj, 1);
  const ccHashEntry* old = ccGetHashEntry(obj, key);
  if (old != nullptr && !ccIsHashEntryEmpty(obj, old)) {
    // Bit 1 of flags allows a filled entry to be replaced; an empty one reserved by
    // ccShouldDeltaEncode needs no permission.
    if ((flags & 1) == 0) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Hash key %#8.8x already exists; overwrite not specified.\n",
               static_cast<unsigned>(key));
      ccMutexLock(obj, 0);
      return DC_RC_FOUND;
    }
    uint64_t freed = 0;
    // The last argument asks for a new empty entry at the same key, which ccNewEntry requires.
    if (ccLruDestroyVictim(obj, key, &freed, 1) != 0) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Error %d removing key %#8.8x\n", DC_RC_OLD_ENTRY,
               static_cast<unsigned>(key));
      ccMutexLock(obj, 0);
      return DC_RC_OLD_ENTRY;
    }
  }
  // A block entry needs room only for its signatures: the block count is rounded up, times 32,
  // plus 4 for the header. At 100 MiB with blocks of 49152 that is 2134 * 32 + 4 = 68292 bytes.
  const uint32_t blockSize = block ? ccGetBlockSize(obj, size) : 0;
  const uint64_t need =
      block ? ccLruSpaceNeeded(obj, 32 * ((size + blockSize - 1) / blockSize) + 4) : ccLruSpaceNeeded(obj, size);
  if (need > 0) {
    if (need > H(obj)->cacheSize)
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: File needs more space than available on cache.\n");
    const int rc = ccReclaim(obj, need);
    if (rc != 0) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Error %d in ccReclaim().\n", rc);
      ccMutexLock(obj, 0);
      return rc;
    }
  }
  // The result needs no check here, since ccNewEntry refuses a slot that is still null.
  if (ccGetHashEntry(obj, key) == nullptr) ccAllocateHashEntry(obj, key);
  int rc = ccNewEntry(obj, pathName, size, fsID, key);
  // The entry is on the stack with inUse set, so CcLruVictim leaves it alone while the base is
  // written without the mutex.
  ccMutexLock(obj, 0);
  if (rc != 0) return rc;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: added new hash key: %#8.8x for path: %s\n",
           static_cast<unsigned>(key), pathName);

  // source, when given and not empty, names another file to read the data from.
  const char* from = source != nullptr && source[0] != '\0' ? source : name;
  uint64_t baseSize = 0;
  // A failed clean-up is traced with the file's name, or without it after a signature failure.
  auto destroy = [&](bool withName) {
    // This takes the mutex itself, so it is called only after the mutex has been released.
    ccMutexLock(obj, 1);
    uint64_t freed = 0;
    if (ccLruDestroyVictim(obj, key, &freed, 0) != 0) {
      if (withName) TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Failed to clean database entry for file %s\n", name);
      else TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Failed to clean database entry.\n");
    }
    ccMutexLock(obj, 0);
  };
  rc = block ? ccBlockCopy(obj, key, size, from, &baseSize) : ccCopy(obj, key, from, &baseSize);
  if (rc != 0) {
    if (block) TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Error %d from ccBlockCopy().\n", rc);
    else TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Unable to copy file %s into client cache.\n", from);
    destroy(!block);
    return rc;
  }
  ccMutexLock(obj, 1);
  // The entry is looked up again because the table may have changed while the mutex was free; an
  // older pointer could refer to freed memory.
  ccHashEntry* e = ccGetHashEntry(obj, key);
  if (!ccVerifyHashEntry(obj, key, pathName, e)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: entry at key %#8.8x no longer valid.\n", static_cast<unsigned>(key));
    ccMutexLock(obj, 0);
    return DC_RC_INCONSISTENT;
  }
  // Usage grows by the size really stored, which for a block entry is that of the signature file.
  // The 0 here marks an addition, where the removal paths pass 1.
  ccIncrCacheField(obj, 0, CC_FIELD_BYTESUSED, baseSize);
  e->rec.fileType = block ? CC_BLOCKED_FILE : CC_CACHED_FILE;
  e->rec.baseSize = baseSize;
  ccMutexLock(obj, 0);
  // This must follow the copy, because it hashes the finished base. If it fails, the entry and its
  // files are destroyed, so that no base remains without a valid record.
  rc = ccUpdateMetaFile(obj, key, hashOut);
  if (rc != 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccAddFile: Error %d updating metafile for key %d\n", rc, static_cast<int>(key));
    destroy(true);
    return rc;
  }
  return 0;
}
