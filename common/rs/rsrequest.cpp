// The restore request: a pool block with its operations, defaults and setters.
#include "common/rs/rsrequest.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/unx/psfile.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"
#include "common/vm/vmhelpers.h"

namespace {

// A pool copy of text in *field; an empty or null text clears the field.
int setPoolText(RestoreSpec_t* req, char** field, const char* text) {
  // An empty text counts as none, so a reader of the field needs only a null test to know whether
  // a value was given.
  if (!text || !*text) {
    *field = nullptr;
    return 0;
  }
  char* copy = mpStrDup(req->poolHandle, text);
  // The field is assigned only after the copy succeeded, so a refused allocation leaves the
  // earlier text in place. A replaced text is not freed here; it stays in the pool until the pool
  // goes.
  if (!copy) return RC_NO_MEMORY;
  *field = copy;
  return 0;
}

void setOperations(RestoreSpec_t* req) {
  req->initDefaultSpec = initDefaultSpec;
  req->setObjectSetName = setObjectSetName;
  req->setVMName = setVMName;
  req->setGroupPathName = setGroupPathName;
  req->setVMObjinfo = setVMObjinfo;
  req->setRegHiveName = setRegHiveName;
  req->setRegSubKeyName = setRegSubKeyName;
  req->setRegSavePath = setRegSavePath;
  req->copySpec = copySpec;
  req->appendToListMountedVol = appendToListMountedVol;
}

// Only bInPool equal to 1 selects the request's pool; other values, nonzero ones included, take
// the ordinary duplicate, which delete_RestoreSpec has to release itself.
fileSpec_t* copyIn(RestoreSpec_t* req, fileSpec_t* f, int bInPool) {
  return bInPool == 1 ? fmMPCopyFileSpec(req->poolHandle, f) : fmFileSpecDup(f, nullptr);
}

}  // namespace

RestoreSpec_t* new_RestoreSpec(int poolHandle) {
  int pool = poolHandle;
  bool own = false;
  // -1 asks for a new pool. The request then has to destroy it, which the flag behind ownsPool
  // records for delete_RestoreSpec.
  if (pool == -1) {
    pool = ZORPCREATE(8);
    if (pool == -1) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "new_RestoreSpec: Error allocating memory pool\n");
      return nullptr;
    }
    own = true;
  }
  // The record, its ownership flag and its name limits come from the same pool, so one pool
  // release covers all three.
  RestoreSpec_t* req = static_cast<RestoreSpec_t*>(mpAlloc(pool, sizeof(RestoreSpec_t)));
  int32_t* owns = static_cast<int32_t*>(mpAlloc(pool, sizeof(int32_t)));
  RestoreNameLimits_t* limits = static_cast<RestoreNameLimits_t*>(mpAlloc(pool, sizeof(RestoreNameLimits_t)));
  if (!req || !owns || !limits) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "new_RestoreSpec: Memory Allocation failure\n");
    // Only a pool created here is destroyed on failure. In a caller's pool, whichever blocks were
    // obtained stay until the caller releases it.
    if (own) ZORPDESTROY(pool);
    return nullptr;
  }
  // Pool memory is cleared explicitly. The null pointers this leaves let delete_RestoreSpec run on
  // a request that initDefaultSpec never filled; the operations must be set after it.
  memset(req, 0, sizeof *req);
  memset(limits, 0, sizeof *limits);
  setOperations(req);
  *owns = own ? 1 : 0;
  req->ownsPool = owns;
  req->nameLimits = limits;
  req->poolHandle = pool;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "new_RestoreSpec: Allocated %d bytes for restore spec.\n",
           static_cast<int>(sizeof *req));
  return req;
}

void delete_RestoreSpec(RestoreSpec_t* req) {
  if (!req) return;
  for (LinkedList_t*& l : req->ownedLists) {
    delete_LinkedList(l);
    l = nullptr;
  }
  // The slots are walked by reference, so the null is written into the request itself and not into
  // a loop copy.
  for (void*& b : req->ownedBlocks) {
    free(b);
    b = nullptr;
  }
  free(req->mountedVols);
  req->mountedVols = nullptr;
  // This object comes from new in createParameterClass, hence delete, while the volume text above
  // comes from strdup and needs free.
  delete req->vmFlrParameter;
  req->vmFlrParameter = nullptr;
  // The password lies in pool memory, so it has to be wiped before the pool can be released below.
  if (req->vmPart) encWipe(req->vmPart->vcPassword, sizeof req->vmPart->vcPassword);
  // Requests copied with the ordinary allocator own pools of their own.
  fmDeleteFileSpec(req->srcFileSpec);
  fmDeleteFileSpec(req->destFileSpec);
  // This must stay the last step: the request and the flag tested here lie in the pool themselves.
  // With a caller's pool the record remains allocated until that pool goes.
  if (req->ownsPool && *req->ownsPool == 1) ZORPDESTROY(req->poolHandle);
}

int initDefaultSpec(RestoreSpec_t* req, Sess_o* sess, fileSpec_t* src, fileSpec_t* dest, func_t func,
                    int bInPool) {
  // Without a request there is nothing to fill (it would be dereferenced null).
  if (!req) return RC_INVALID_PARM;
  // Without a session the node and owner names keep whatever they held.
  if (sess) {
    // The node and owner whose data the session addresses (FROMNODE, FROMOWNER), else its own.
    auto either = [sess](int first, int second) {
      // An empty first attribute counts as missing: with FROM_NODE "" the node name comes from
      // NODENAME.
      const char* t = sess->sessGetString(first);
      return t && *t ? t : sess->sessGetString(second);
    };
    int rc = setPoolText(req, &req->nodeName, either(SESS_ATTR_FROM_NODE, SESS_ATTR_NODENAME));
    if (rc == 0) rc = setPoolText(req, &req->ownerName, either(SESS_ATTR_FROM_OWNER, SESS_ATTR_OWNER));
    if (rc != 0) return rc;
  }
  req->func = func;
  // Tree and confirm are the two switches that start as 1. Members not listed here, such as
  // objType or subdir, are not reset and keep their values.
  req->tree = 1;
  req->confirm = 1;
  req->knownObject = 0;
  req->copyFlag = 0;
  req->processLAN = 0;
  req->groupRestore = 0;
  req->backupDest = 0;
  req->copyFromSnapshot = 0;
  req->name = nullptr;
  req->snapshotSet = nullptr;
  req->snapVolumeList = nullptr;
  req->objEnumList = nullptr;
  req->vmRecord = nullptr;
  req->mountedVols = nullptr;
  req->ownedLists[0] = req->ownedLists[1] = nullptr;
  req->ownedBlocks[0] = req->ownedBlocks[1] = nullptr;
  dateSetMinusInfinite(&req->restartPosDate);
  // A null file name leaves the member as it is, so a request without a destination relies on the
  // zeroed record.
  if (src) {
    req->srcFileSpec = copyIn(req, src, bInPool);
    if (!req->srcFileSpec) return RC_NO_MEMORY;
  }
  if (dest) {
    req->destFileSpec = copyIn(req, dest, bInPool);
    if (!req->destFileSpec) return RC_NO_MEMORY;
  }
  return 0;
}

int setObjectSetName(RestoreSpec_t* req, const char* text) { return setPoolText(req, &req->objectSetName, text); }
int setVMName(RestoreSpec_t* req, const char* text) { return setPoolText(req, &req->vmName, text); }

int vmFileLevelRestoreParameter::createParameterClass(RestoreSpec_t* req) {
  const char* fn = "createParameterClass";
  if (!req) return RC_INVALID_PARM;
  vmFileLevelRestoreParameter* p = new (std::nothrow) vmFileLevelRestoreParameter;
  if (!p) {
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: Unable to allocate memory for parameter class\n", fn);
    return RC_NO_MEMORY;
  }
  // The old object goes only once the new one exists, so a failed allocation leaves the request
  // with its former parameters.
  delete req->vmFlrParameter;
  req->vmFlrParameter = p;
  return 0;
}
int setGroupPathName(RestoreSpec_t* req, const char* text) { return setPoolText(req, &req->groupPathName, text); }
int setRegHiveName(RestoreSpec_t* req, const char* text) { return setPoolText(req, &req->regHiveName, text); }
int setRegSubKeyName(RestoreSpec_t* req, const char* text) {
  return setPoolText(req, &req->regSubKeyName, text);
}
int setRegSavePath(RestoreSpec_t* req, const char* text) { return setPoolText(req, &req->regSavePath, text); }

int setVMObjinfo(RestoreSpec_t* req, unsigned len, const unsigned char* data) {
  req->vmObjInfoLen = len;
  req->vmObjInfo = nullptr;
  if (len == 0 || !data) return 0;
  unsigned char* copy = static_cast<unsigned char*>(mpAlloc(req->poolHandle, len));
  if (!copy) return RC_NO_MEMORY;
  // Copied by length and not as text, so zero bytes within the data are kept.
  memcpy(copy, data, len);
  req->vmObjInfo = copy;
  return 0;
}

void copySpec(RestoreSpec_t* dest, RestoreSpec_t* src) {
  if (!dest || !src || dest == src) return;
  // The assignment below overwrites the whole record, so what ties dest to its own pool is saved
  // first and put back afterwards.
  int32_t pool = dest->poolHandle;
  int32_t* owns = dest->ownsPool;
  int32_t ownership = owns ? *owns : 0;
  RestoreNameLimits_t* limits = dest->nameLimits;
  *dest = *src;
  dest->poolHandle = pool;
  dest->ownsPool = owns;
  if (owns) *owns = ownership;
  // dest keeps its own name-limit record with src's values: src's lives in src's pool,
  // which may go before dest.
  if (limits && src->nameLimits) *limits = *src->nameLimits;
  dest->nameLimits = limits;
  // What src frees itself must not be freed twice.
  dest->ownedLists[0] = dest->ownedLists[1] = nullptr;
  dest->ownedBlocks[0] = dest->ownedBlocks[1] = nullptr;
  dest->vmFlrParameter = nullptr;
  // Each request frees its own volume text in delete_RestoreSpec, so the copy needs a separate
  // allocation.
  dest->mountedVols = src->mountedVols ? strdup(src->mountedVols) : nullptr;
  // File names with pools of their own are duplicated; pool copies are shared,
  // as the request and its copy live in the same pool.
  if (src->srcFileSpec && src->srcFileSpec->ownsPool) dest->srcFileSpec = fmFileSpecDup(src->srcFileSpec, nullptr);
  if (src->destFileSpec && src->destFileSpec->ownsPool)
    dest->destFileSpec = fmFileSpecDup(src->destFileSpec, nullptr);
}

int copySpecInPool(RestoreSpec_t* dest, RestoreSpec_t* src) {
  copySpec(dest, src);
  // These replace the pointers copySpec left, which may still point into src's pool; dest then no
  // longer depends on how long that pool lives.
  dest->srcFileSpec = src->srcFileSpec ? fmMPCopyFileSpec(dest->poolHandle, src->srcFileSpec) : nullptr;
  if (src->srcFileSpec && !dest->srcFileSpec) return RC_NO_MEMORY;
  dest->destFileSpec = src->destFileSpec ? fmMPCopyFileSpec(dest->poolHandle, src->destFileSpec) : nullptr;
  return 0;
}

int appendToListMountedVol(RestoreSpec_t* req, const char* volume) {
  // Either null would be dereferenced.
  if (!req || !volume) return RC_INVALID_PARM;
  // Builds the new list beside the old one: "vol1;" with volume "vol2" becomes "vol1;vol2;".
  std::string s = req->mountedVols ? req->mountedVols : "";
  s += volume;
  s += ';';
  char* text = strdup(s.c_str());
  if (!text) return RC_NO_MEMORY;
  // Freed only after the new text was allocated, so on failure the list stays as it was.
  free(req->mountedVols);
  req->mountedVols = text;
  return 0;
}

int rmSetFilespecs(RestoreSpec_t* req, fileSpec_t* src, fileSpec_t* dest) {
  if (src) {
    // Unlike initDefaultSpec, this puts the copy in the request's pool in every case. A null
    // argument leaves the present name untouched.
    req->srcFileSpec = fmMPCopyFileSpec(req->poolHandle, src);
    if (!req->srcFileSpec) return RC_NO_MEMORY;
  }
  if (dest) {
    req->destFileSpec = fmMPCopyFileSpec(req->poolHandle, dest);
    if (!req->destFileSpec) return RC_NO_MEMORY;
  }
  return 0;
}

void rmDestroyRestSpec(RestoreSpec_t* req) {
  if (!req) return;
  fmDeleteFileSpec(req->srcFileSpec);
  fmDeleteFileSpec(req->destFileSpec);
  // Cleared so that a later delete_RestoreSpec does not release the same file names again; the
  // request itself stays usable.
  req->srcFileSpec = req->destFileSpec = nullptr;
}

int restSpecListDestructor(void* element) {
  auto* e = static_cast<RestoreSpecList_t*>(element);
  if (!e) return 0;
  free(e->first);
  fmDeleteFileSpec(e->fspec);
  free(e->second);
  free(e->third);
  // The element goes last, since its members are read from it.
  free(e);
  return 0;
}

int rmSetSpecByObjType(RestoreSpec_t* req, unsigned type) {
  req->objType = type;
  if (type == RS_OBJ_FILE) {
    req->allFiles = req->wildcard = req->subdir = req->tree = req->volInfo = 0;
    req->knownObject = 1;
  } else if (type == RS_OBJ_DIR || type == RS_OBJ_TREE) {
    req->allFiles = req->wildcard = req->subdir = 1;
    // Type 4 (tree) sets both flags to 1 and type 2 (directory) sets both to 0; the other switches
    // are the same for the two.
    req->tree = req->volInfo = type == RS_OBJ_TREE ? 1 : 0;
    if (req->srcFileSpec) {
      char ll[3] = {req->srcFileSpec->dirDelimiter ? req->srcFileSpec->dirDelimiter : '/', '*', 0};
      fmSetFileName(req->srcFileSpec, ll);
    }
  }
  return 0;
}

void rmSetSysObjSwitches(RestoreSpec_t* req, unsigned type, int setupTable) {
  auto set = [req](int all, int wild, int files, int sub) {
    req->allFiles = all;
    req->wildcard = wild;
    req->filesOnly = files;
    req->subdir = sub;
  };
  // The type is compared as a whole value, not bit by bit: 32 and 64 are listed, but 96 falls to
  // the default.
  switch (type) {
    case 32: case 64: case 128: case 512: case 0x4000: case 0x10000: case 0x20000: case 0x40000:
      set(1, 0, 1, 0);
      break;
    case 256: case 4096: case 8192:
      set(1, 1, 0, 1);
      break;
    case 2048:
      // The two tables differ here in allFiles and wildcard, which swap their values; filesOnly is
      // 1 and subdir 0 in both.
      if (setupTable) set(1, 0, 1, 0);
      else set(0, 1, 1, 0);
      break;
    case 0x8000: case 0x200000:
      set(0, 0, 1, 1);
      break;
    default:
      // Returns instead of breaking, so an unlisted type also keeps its tree and
      // volume-information flags.
      return;
  }
  if (setupTable) req->tree = req->volInfo = 0;
}

int rmInitSysObjSpec(RestoreSpec_t* req, unsigned type, int bAlloc) {
  req->objType = type;
  // Cleared here for every type, because the call below passes setupTable 0 and so leaves these
  // two flags alone.
  req->tree = req->volInfo = 0;
  if (bAlloc) {
    req->attrib = static_cast<Attrib*>(mpAlloc(req->poolHandle, sizeof(Attrib)));
    if (!req->attrib) return RC_NO_MEMORY;
    memset(req->attrib, 0, sizeof(Attrib));
  }
  rmSetSysObjSwitches(req, type, 0);
  return 0;
}

int DoesTargetPathExist(fileSpec_t* src, fileSpec_t* dest, unsigned* len) {
  fileSpec_t* from = dest ? dest : src;
  if (!from) return 0;
  // Only the file space and high-level name are joined; the low-level name takes no part in the
  // test.
  std::string path = std::string(from->fs ? from->fs : "") + (from->hl ? from->hl : "");
  const char delim = from->dirDelimiter ? from->dirDelimiter : '/';
  int whole = 1;
  // Cuts one component per round: if only "/data" exists, "/data/a/b" becomes "/data/a", then
  // "/data", giving length 5 and result 0. The delimiter is cut off too, so a missing "/x" ends as
  // an empty path of length 0.
  while (!path.empty() && !psFileExists(path.c_str())) {
    whole = 0;
    size_t cut = path.find_last_of(delim);
    // With no delimiter left there is nothing more to cut; *len is not written on this path.
    if (cut == std::string::npos) return 0;
    path.resize(cut);
  }
  if (len) *len = static_cast<unsigned>(path.size());
  return whole;
}
