// The restore request: a pool block with its operations, defaults and setters.
#include "common/rs/rsrequest.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/unx/psfile.h"
#include "common/ut/llist.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"
#include "common/vm/vmhelpers.h"

namespace {

// A pool copy of text in *field; an empty or null text clears the field.
int setPoolText(RestoreSpec_t* spec, char** field, const char* text) {
  if (!text || !*text) {
    *field = nullptr;
    return 0;
  }
  char* copy = mpStrDup(spec->poolHandle, text);
  if (!copy) return RC_NO_MEMORY;
  *field = copy;
  return 0;
}

void setOperations(RestoreSpec_t* spec) {
  spec->initDefaultSpec = initDefaultSpec;
  spec->setObjectSetName = setObjectSetName;
  spec->setVMName = setVMName;
  spec->setGroupPathName = setGroupPathName;
  spec->setVMObjinfo = setVMObjinfo;
  spec->setRegHiveName = setRegHiveName;
  spec->setRegSubKeyName = setRegSubKeyName;
  spec->setRegSavePath = setRegSavePath;
  spec->copySpec = copySpec;
  spec->appendToListMountedVol = appendToListMountedVol;
}

fileSpec_t* copyIn(RestoreSpec_t* spec, fileSpec_t* f, int bInPool) {
  return bInPool == 1 ? fmMPCopyFileSpec(spec->poolHandle, f) : fmFileSpecDup(f, nullptr);
}

}  // namespace

RestoreSpec_t* new_RestoreSpec(int poolHandle) {
  int pool = poolHandle;
  bool own = false;
  if (pool == -1) {
    pool = ZORPCREATE(8);
    if (pool == -1) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "new_RestoreSpec: Error allocating memory pool\n");
      return nullptr;
    }
    own = true;
  }
  RestoreSpec_t* spec = static_cast<RestoreSpec_t*>(mpAlloc(pool, sizeof(RestoreSpec_t)));
  int32_t* owns = static_cast<int32_t*>(mpAlloc(pool, sizeof(int32_t)));
  RestoreNameLimits_t* limits = static_cast<RestoreNameLimits_t*>(mpAlloc(pool, sizeof(RestoreNameLimits_t)));
  if (!spec || !owns || !limits) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "new_RestoreSpec: Memory Allocation failure\n");
    if (own) ZORPDESTROY(pool);
    return nullptr;
  }
  memset(spec, 0, sizeof *spec);
  memset(limits, 0, sizeof *limits);
  setOperations(spec);
  *owns = own ? 1 : 0;
  spec->ownsPool = owns;
  spec->nameLimits = limits;
  spec->poolHandle = pool;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "new_RestoreSpec: Allocated %d bytes for restore spec.\n",
           static_cast<int>(sizeof *spec));
  return spec;
}

void delete_RestoreSpec(RestoreSpec_t* spec) {
  if (!spec) return;
  for (LinkedList_t*& l : spec->ownedLists) {
    delete_LinkedList(l);
    l = nullptr;
  }
  for (void*& b : spec->ownedBlocks) {
    free(b);
    b = nullptr;
  }
  free(spec->mountedVols);
  spec->mountedVols = nullptr;
  delete spec->vmFlrParameter;
  spec->vmFlrParameter = nullptr;
  // Specifications copied with the ordinary allocator own pools of their own.
  fmDeleteFileSpec(spec->srcFileSpec);
  fmDeleteFileSpec(spec->destFileSpec);
  if (spec->ownsPool && *spec->ownsPool == 1) ZORPDESTROY(spec->poolHandle);
}

int initDefaultSpec(RestoreSpec_t* spec, Sess_o* sess, fileSpec_t* src, fileSpec_t* dest, func_t func,
                    int bInPool) {
  if (!spec) return RC_INVALID_PARM;
  if (sess) {
    int rc = setPoolText(spec, &spec->nodeName, sess->sessGetString(SESS_ATTR_NODENAME));
    if (rc == 0) rc = setPoolText(spec, &spec->ownerName, sess->sessGetString(SESS_ATTR_OWNER));
    if (rc != 0) return rc;
  }
  spec->func = func;
  spec->tree = 1;
  spec->confirm = 1;
  spec->knownObject = 0;
  spec->copyFlag = 0;
  spec->processLAN = 0;
  spec->groupRestore = 0;
  spec->backupDest = 0;
  spec->copyFromSnapshot = 0;
  spec->name = nullptr;
  spec->snapshotSet = nullptr;
  spec->snapVolumeList = nullptr;
  spec->vmRecord = nullptr;
  spec->mountedVols = nullptr;
  spec->ownedLists[0] = spec->ownedLists[1] = nullptr;
  spec->ownedBlocks[0] = spec->ownedBlocks[1] = nullptr;
  dateSetMinusInfinite(&spec->restartPosDate);
  if (src) {
    spec->srcFileSpec = copyIn(spec, src, bInPool);
    if (!spec->srcFileSpec) return RC_NO_MEMORY;
  }
  if (dest) {
    spec->destFileSpec = copyIn(spec, dest, bInPool);
    if (!spec->destFileSpec) return RC_NO_MEMORY;
  }
  return 0;
}

int setObjectSetName(RestoreSpec_t* spec, const char* text) { return setPoolText(spec, &spec->objectSetName, text); }
int setVMName(RestoreSpec_t* spec, const char* text) { return setPoolText(spec, &spec->vmName, text); }
int setGroupPathName(RestoreSpec_t* spec, const char* text) { return setPoolText(spec, &spec->groupPathName, text); }
int setRegHiveName(RestoreSpec_t* spec, const char* text) { return setPoolText(spec, &spec->regHiveName, text); }
int setRegSubKeyName(RestoreSpec_t* spec, const char* text) {
  return setPoolText(spec, &spec->regSubKeyName, text);
}
int setRegSavePath(RestoreSpec_t* spec, const char* text) { return setPoolText(spec, &spec->regSavePath, text); }

int setVMObjinfo(RestoreSpec_t* spec, unsigned len, const unsigned char* data) {
  spec->vmObjInfoLen = len;
  spec->vmObjInfo = nullptr;
  if (len == 0 || !data) return 0;
  unsigned char* copy = static_cast<unsigned char*>(mpAlloc(spec->poolHandle, len));
  if (!copy) return RC_NO_MEMORY;
  memcpy(copy, data, len);
  spec->vmObjInfo = copy;
  return 0;
}

void copySpec(RestoreSpec_t* dest, RestoreSpec_t* src) {
  if (!dest || !src || dest == src) return;
  int32_t pool = dest->poolHandle;
  int32_t* owns = dest->ownsPool;
  int32_t ownership = owns ? *owns : 0;
  RestoreNameLimits_t* limits = dest->nameLimits;
  *dest = *src;
  dest->poolHandle = pool;
  dest->ownsPool = owns;
  if (owns) *owns = ownership;
  if (limits && src->nameLimits) *limits = *src->nameLimits;
  dest->nameLimits = limits;
  // What src frees itself must not be freed twice.
  dest->ownedLists[0] = dest->ownedLists[1] = nullptr;
  dest->ownedBlocks[0] = dest->ownedBlocks[1] = nullptr;
  dest->vmFlrParameter = nullptr;
  dest->mountedVols = src->mountedVols ? strdup(src->mountedVols) : nullptr;
  // File specifications with pools of their own are duplicated; pool copies are shared,
  // as the request and its copy live in the same pool.
  if (src->srcFileSpec && src->srcFileSpec->ownsPool) dest->srcFileSpec = fmFileSpecDup(src->srcFileSpec, nullptr);
  if (src->destFileSpec && src->destFileSpec->ownsPool)
    dest->destFileSpec = fmFileSpecDup(src->destFileSpec, nullptr);
}

int appendToListMountedVol(RestoreSpec_t* spec, const char* volume) {
  if (!spec || !volume) return RC_INVALID_PARM;
  std::string s = spec->mountedVols ? spec->mountedVols : "";
  s += volume;
  s += ';';
  char* text = strdup(s.c_str());
  if (!text) return RC_NO_MEMORY;
  free(spec->mountedVols);
  spec->mountedVols = text;
  return 0;
}

int rmSetFilespecs(RestoreSpec_t* spec, fileSpec_t* src, fileSpec_t* dest) {
  if (src) {
    spec->srcFileSpec = fmMPCopyFileSpec(spec->poolHandle, src);
    if (!spec->srcFileSpec) return RC_NO_MEMORY;
  }
  if (dest) {
    spec->destFileSpec = fmMPCopyFileSpec(spec->poolHandle, dest);
    if (!spec->destFileSpec) return RC_NO_MEMORY;
  }
  return 0;
}

void rmDestroyRestSpec(RestoreSpec_t* spec) {
  if (!spec) return;
  fmDeleteFileSpec(spec->srcFileSpec);
  fmDeleteFileSpec(spec->destFileSpec);
  spec->srcFileSpec = spec->destFileSpec = nullptr;
}

int rmSetSpecByObjType(RestoreSpec_t* spec, unsigned type) {
  spec->objType = type;
  if (type == RS_OBJ_FILE) {
    spec->allFiles = spec->wildcard = spec->subdir = spec->tree = spec->volInfo = 0;
    spec->knownObject = 1;
  } else if (type == RS_OBJ_DIR || type == RS_OBJ_TREE) {
    spec->allFiles = spec->wildcard = spec->subdir = 1;
    spec->tree = spec->volInfo = type == RS_OBJ_TREE ? 1 : 0;
    if (spec->srcFileSpec) {
      char ll[3] = {spec->srcFileSpec->dirDelimiter ? spec->srcFileSpec->dirDelimiter : '/', '*', 0};
      fmSetFileName(spec->srcFileSpec, ll);
    }
  }
  return 0;
}

void rmSetSysObjSwitches(RestoreSpec_t* spec, unsigned type, int setupTable) {
  auto set = [spec](int all, int wild, int files, int sub) {
    spec->allFiles = all;
    spec->wildcard = wild;
    spec->filesOnly = files;
    spec->subdir = sub;
  };
  switch (type) {
    case 32: case 64: case 128: case 512: case 0x4000: case 0x10000: case 0x20000: case 0x40000:
      set(1, 0, 1, 0);
      break;
    case 256: case 4096: case 8192:
      set(1, 1, 0, 1);
      break;
    case 2048:
      if (setupTable) set(1, 0, 1, 0);
      else set(0, 1, 1, 0);
      break;
    case 0x8000: case 0x200000:
      set(0, 0, 1, 1);
      break;
    default:
      return;
  }
  if (setupTable) spec->tree = spec->volInfo = 0;
}

int rmInitSysObjSpec(RestoreSpec_t* spec, unsigned type, int bAlloc) {
  spec->objType = type;
  spec->tree = spec->volInfo = 0;
  if (bAlloc) {
    spec->attrib = static_cast<Attrib*>(mpAlloc(spec->poolHandle, sizeof(Attrib)));
    if (!spec->attrib) return RC_NO_MEMORY;
    memset(spec->attrib, 0, sizeof(Attrib));
  }
  rmSetSysObjSwitches(spec, type, 0);
  return 0;
}

int DoesTargetPathExist(fileSpec_t* src, fileSpec_t* dest, unsigned* len) {
  fileSpec_t* from = dest ? dest : src;
  if (!from) return 0;
  std::string path = std::string(from->fs ? from->fs : "") + (from->hl ? from->hl : "");
  const char delim = from->dirDelimiter ? from->dirDelimiter : '/';
  int whole = 1;
  while (!path.empty() && !psFileExists(path.c_str())) {
    whole = 0;
    size_t cut = path.find_last_of(delim);
    if (cut == std::string::npos) return 0;
    path.resize(cut);
  }
  if (len) *len = static_cast<unsigned>(path.size());
  return whole;
}
