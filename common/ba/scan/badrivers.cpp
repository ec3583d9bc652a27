// The drivers of the file-system requests: what is fetched from the server before the
// walk, how the transaction logic is set up, and what the walk's results become.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ba/scan/bascan.h"
#include "common/ba/group/bafilelist.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/tree/dirtree.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cumisc.h"
#include "common/cu/polrec.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/fsprep.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/unx/pssmall.h"
#include "common/string/DStringUtils.h"
#include "common/string/psStrUtils.h"
#include "common/ut/svc/instr.h"
#include "common/ut/svc/misc.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

void lockSession(backupPrivObject_t* obj) {
  if (obj->sess) tlProducerSessLock(tlGetTxnQ(obj->producerTxn), obj->sess);
}
void unlockSession(backupPrivObject_t* obj) {
  if (obj->sess) obj->sess->sessLock(FREELOCK);
}

// The request's name pattern: its file name, upper-cased for a file space that is not
// case-sensitive, with the wildcards in their internal form.
int setPattern(backupPrivObject_t* obj, const char* name) {
  if (obj->namePattern) ZORFREE(obj->namePattern);
  obj->namePattern = StrDup(name ? name : "");
  if (!obj->namePattern) return RC_NO_MEMORY;
  if (!obj->caseSensitive) psStrUpper(obj->namePattern);
  cuEncodePattern(obj->namePattern);
  return 0;
}

// A record of a snapshot-difference run: the run's transaction logic is started, ended
// and aborted by the run, not by the driver it calls.
bool snapEntry(const backupSpec* req) { return req->backType == backType_SnapDiff; }
void abortRun(backupPrivObject_t* obj, const backupSpec* req) {
  if (!snapEntry(req)) tlAbort(obj->producerTxn);
}

void caseOf(backupPrivObject_t* obj, fileSpec_t* f) { obj->caseSensitive = f->bIsFSCaseSensitive == 0 ? 0 : 1; }

// A file space with long names (name spaces 2 and 4): its objects are renamed into their
// own name space; an archive names the server's name space too; an incremental by date
// does so for name space 2 only.
void longNameHandling(fileSpec_t* f, dsBackType_t kind) {
  const uint32_t ns = f->nameSpace;
  if (ns != 2 && ns != 4) return;
  if (kind == backType_IncrByDate && ns != 2) return;
  if (kind == backType_Archive) {
    fmSetLongNameInfo(f, 1);
    fmSetServerNameSpace(f, ns);
  } else {
    fmSetLongNameInfo(f, 3);
  }
  fmSetRenameToNameSpace(f, ns);
}

// The directories leading to a start point below the root.
int sendParents(backupPrivObject_t* obj, backupSpec* req, uint8_t function, char* description) {
  unlockSession(obj);
  const int rc = tlSolveSparseTree(obj->producerTxn, obj->sess, req, function, description, req->fileSpec);
  lockSession(obj);
  return rc;
}

// The status callbacks of the root and the base take the worker's status lock, which
// is taken before the session's elsewhere: they run with the session released.
int unlockedRoot(backupPrivObject_t* obj, backupSpec* req, nfDate* since, dsBackType_t kind, char* description) {
  unlockSession(obj);
  const int rc = ProcRoot(obj, req, req->fileSpec, since, kind, description);
  lockSession(obj);
  return rc;
}

// A request that names a whole directory below the root.
bool partialRequest(const backupSpec* req) {
  return req->isFullyWildcarded && !req->isEntireFilespace && !req->filesOnly && !req->startsAtFsRoot &&
         !snapEntry(req);
}

// The start point's own directory (a request that names a whole directory below the root).
int partialStart(backupPrivObject_t* obj, backupSpec* req, nfDate* since, bool* nothing) {
  *nothing = false;
  if (!partialRequest(req)) return 0;
  if (int rc = setPattern(obj, gStrOSAnyMatch)) return rc;
  tlSetSparseTree(obj->producerTxn, 1);
  dsTriState_t tri = DS_TRI_BOTH;
  unlockSession(obj);
  int rc = ProcBase(obj, req, since, &tri, nothing);
  lockSession(obj);
  tlSetSparseTree(obj->producerTxn, req->sparseTree);
  return rc;
}

// The old name of a directory the journal saw renamed: the start directory itself (own,
// the copy of the request's name, with its path moved into the name part) is expired
// as one object of the policy's default class.
int expireStartDir(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* own) {
  if (int rc = fmMoveHLtoLL(own)) return rc;
  policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
  pmPolicyHdr* hdr = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 1) : nullptr;
  Attrib a{};
  a.type = 255;
  a.mgmtClass = hdr ? hdr->defaultMC : nullptr;
  a.mcNum = a.mgmtClass ? a.mgmtClass->number : 0;
  const int rc = tlBackObj(obj->producerTxn, TXN_ITEM_EXPIRE, req, &a, own);
  return rc == RC_BA_NOT_SENT ? 0 : rc;
}

// A failure of the request's own object, reported with its attributes when they can
// be read.
void reportWithAttrib(backupPrivObject_t* obj, backupSpec* req, int rc) {
  Attrib a{};
  const bool haveAttrib = req->fileSpec && fioGetAttrib(req->fileSpec, &a, 0) == 0;
  baReportFailed(obj, req->fileSpec, haveAttrib ? &a : nullptr, rc);
}

// The incremental walk's result as the driver returns it.
int mapIncrWalk(backupPrivObject_t* obj, backupSpec* req, int rc, bool with701) {
  switch (rc) {
    case 0: return 0;
    case RC_FIO_BAD_LOCALE: return RC_BA_REPORTED;
    case 281: case RC_FIO_FS_GONE: case 210:
      abortRun(obj, req);
      return 0;
    case RC_BAD_HANDLE: case RC_CACHE_DB_ERROR:
      if (rc == RC_CACHE_DB_ERROR && !with701) break;
      reportWithAttrib(obj, req, rc);
      if (rc == RC_CACHE_DB_ERROR) tlSetFuncSpecRC(obj->producerTxn, rc);
      abortRun(obj, req);
      return 0;
    default:
      break;
  }
  abortRun(obj, req);
  return rc;
}

struct Tree {
  backupPrivObject_t* obj;
  bool own;
  ~Tree() {
    if (own && obj->dirTree) {
      dtDestroy(obj->dirTree);
      obj->dirTree = nullptr;
    }
  }
};

}  // namespace

int BaCheckExcludedDirs(backupPrivObject_t* obj, backupSpec* req) {
  if (!req->isFullyWildcarded && !req->isWildcarded) return 0;
  policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
  if (!p) return 0;
  fileSpec_t* f = req->fileSpec;
  std::string path = fmGetActualFullPath(f) ? fmGetActualFullPath(f) : "";
  const char d = f->dirDelimiter ? f->dirDelimiter : '/';
  for (;;) {
    uint32_t source = 0;
    if (!path.empty() && fioCheckDirExclude(p, path.c_str(), static_cast<uint8_t>(f->fsBasicType), 0, &source) == 0) {
      req->processed = 1;
      unlockSession(obj);
      baReportFailed(obj, f, nullptr, RC_EXCLUDED, false);
      return RC_BA_REPORTED;
    }
    const size_t at = path.rfind(d);
    if (at == std::string::npos || at == 0) break;
    path.resize(at);
  }
  return 0;
}

namespace {

// A code of the status callback that carries only the request's name.
void sendNamed(backupPrivObject_t* obj, backupSpec* req, int code) {
  if (!obj->statusCallback) return;
  TxnBlock b{};
  b.objName = req->fileSpec;
  (void)obj->statusCallback(code, &b, obj->callbackData);
}

}  // namespace

int FillDirTree(backupPrivObject_t* obj, int mode, backupSpec* req) {
  const int listType = mode == 2 ? 2 : 1;
  const categories category = mode == 2 ? instrQueryServerDirs : instrQueryServerFiles;
  instrObj.beginCategory(category);
  // The reopening is capped: a server that takes every sign-on and drops every fetch
  // would otherwise hold the producer in this loop for ever.
  int rc = baRunReopening(obj, [&] { return FillDirTree2(obj, listType, req); });
  instrObj.endCategory(category);
  if (rc == RC_CACHE_KEY_TOO_LONG) rc = BaRetryFillDirTree(obj, req, listType);
  if (!req->diskCacheInUse) return rc;
  // The cache is filled: the status stops showing it being filled.
  sendNamed(obj, req, BA_CB_CACHE_ADD_DONE);
  if (rc >= RC_CACHE_DB_FULL && rc <= RC_CACHE_KEY_TOO_LONG) {
    // The cache cannot hold the file space: the request fails here, and the caller
    // aborts its run.
    reportWithAttrib(obj, req, rc);
    tlSetFuncSpecRC(obj->producerTxn, rc);
    return RC_BA_REPORTED;
  }
  return rc;
}

namespace {

// The checks before an incremental run and its start: *started false when the request
// ended already (with the session released and the answer returned).
int startIncrRun(backupPrivObject_t* obj, backupSpec* req, bool* started) {
  *started = false;
  if (int rc = BaCheckExcludedDirs(obj, req)) return rc;
  if (snapEntry(req)) fmSetSnapDiffIncrFlag(req->fileSpec, backType_SnapDiff);
  if (fsCheckAvailability(req->fileSpec, nullptr, 65535, 0) != 0) {
    req->processed = 1;
    unlockSession(obj);
    baReportFailed(obj, req->fileSpec, nullptr, RC_FIO_FS_GONE);
    return RC_BA_REPORTED;
  }
  req->processed = 1;
  tlSetTxnType(obj->producerTxn, TXN_TYPE_INCR);
  *started = true;
  if (snapEntry(req)) return 0;
  return tlInit(obj->producerTxn, req->firstTxnValue, req->secondTxnValue);
}

}  // namespace

namespace {

// The disk cache lives until the end of the request's incremental.
struct CacheCloser {
  backupSpec* req;
  ~CacheCloser() { baCloseDiskCache(req); }
};

int expireEntry(const char* key, baCacheRecord* rec, void* data) {
  std::string name = key;
  return baExpireCallBack(name.data(), rec, data);
}

// The objects whose cache records no look-up met are gone locally: they are expired.
int expireUnmet(backupPrivObject_t* obj, backupSpec* req) {
  baExpireCtx c{{obj->statusCallback, obj->callbackData, req->fileSpec}, obj, req};
  return static_cast<baCache*>(req->diskCache)->baCacheQuery(expireEntry, &c.walk, 0, nullptr);
}

}  // namespace

int baIncremental(backupPrivObject_t* obj, backupSpec* req) {
  lockSession(obj);
  Tree tree{obj, !req->ownDirTree};
  CacheCloser closer{req};
  caseOf(obj, req->fileSpec);
  // 2. The disk cache (when it cannot be set up the backup goes on without it).
  if (req->diskCacheMethod == 1) {
    int rc = BaInitDiskCache(obj, req);
    if (rc != 0 && rc != RC_BA_REPORTED) {
      req->processed = 1;
      unlockSession(obj);
      return rc;
    }
  }
  // 3.-6.
  bool started = false;
  int rc = startIncrRun(obj, req, &started);
  if (!started) return rc;
  // 6. The request's name as it was given.
  struct Own {
    fileSpec_t* f;
    ~Own() { fmDeleteFileSpec(f); }
  } own{fmCopyFileSpec(req->fileSpec)};
  if (rc == 0 && !own.f) rc = RC_NO_MEMORY;
  // 7.
  if (rc == 0 && !req->ownDirTree) {
    obj->dirTree = dtCreate(req->fileSpec->fsID, req->fileSpec->fs);
    if (!obj->dirTree) rc = RC_NO_MEMORY;
  }
  // 8.
  bool nothing = false;
  if (rc == 0 && partialRequest(req) && req->objectType == 1048576) rc = expireStartDir(obj, req, own.f);
  else if (rc == 0) rc = partialStart(obj, req, nullptr, &nothing);
  if (rc == 0 && nothing) {
    unlockSession(obj);
    return tlEnd(obj->producerTxn, 0);
  }
  // 9.
  if (rc == 0) {
    tlSetTxnFilesOnly(obj->producerTxn, req->txnFilesOnly);
    if (!req->isEntireFilespace && req->objectType != 1048576) rc = sendParents(obj, req, 11, nullptr);
    if (rc == 0) rc = setPattern(obj, req->fileSpec->ll);
  }
  // 10.
  if (rc == 0) rc = FillDirTree(obj, 2, req);
  // 11.
  if (rc == 0 && req->processStartDir == 1) {
    rc = unlockedRoot(obj, req, nullptr, snapEntry(req) ? backType_Incremental : req->backType, nullptr);
    if (rc == RC_FIO_FS_GONE || rc == RC_FIO_FILE_BUSY) {
      reportWithAttrib(obj, req, rc);
      unlockSession(obj);
      // The run is ended too: left open, the next request's tlInit would drop what this
      // run queued (the directories above the start point), unsent and unreported.
      if (!snapEntry(req)) tlEnd(obj->producerTxn, 0);
      return 0;
    }
  }
  // 12.  For name space 4 the known files are fetched under their own names.
  if (rc == 0 && (req->memEfficient == 1 || req->diskCacheInUse)) {
    const bool altOff = req->fileSpec->nameSpace == 4;
    const int altMode = dtGetUseAltName(obj->dirTree);
    if (altOff) dtSetUseAltName(obj->dirTree, 0);
    rc = FillDirTree(obj, 1, req);
    if (altOff) dtSetUseAltName(obj->dirTree, altMode);
    if (rc == RC_NO_MEMORY && !req->diskCacheInUse) {
      req->memEfficient = 2;
      rc = 0;
    }
  }
  if (rc != 0) {
    unlockSession(obj);
    abortRun(obj, req);
    return rc;
  }
  // 13.
  psAdjustAutomounter(req->fileSpec);
  unlockSession(obj);
  rc = mapIncrWalk(obj, req, PrivIncrFileSpace(obj, req, nullptr), true);
  // 14.
  if (rc == 0 && req->diskCacheInUse) {
    rc = expireUnmet(obj, req);
    sendNamed(obj, req, BA_CB_CACHE_EXAMINE_DONE);
    if (rc != 0) abortRun(obj, req);
  }
  // 15.
  if (rc == 0 && !snapEntry(req)) rc = tlEnd(obj->producerTxn, 0);
  return rc;
}

int baPartIncremental(backupPrivObject_t* obj, backupSpec* req, nfDate* since) {
  req->diskCacheMethod = 0;
  lockSession(obj);
  caseOf(obj, req->fileSpec);
  bool started = false;
  int rc = startIncrRun(obj, req, &started);
  if (!started) return rc;
  if (rc == 0) longNameHandling(req->fileSpec, backType_IncrByDate);
  bool nothing = false;
  if (rc == 0) rc = partialStart(obj, req, since, &nothing);
  if (rc == 0 && nothing) {
    unlockSession(obj);
    return tlEnd(obj->producerTxn, 0);
  }
  if (rc == 0) {
    tlSetTxnFilesOnly(obj->producerTxn, req->txnFilesOnly);
    if (!req->isEntireFilespace) rc = sendParents(obj, req, 11, nullptr);
  }
  if (rc == 0 && req->processStartDir == 1) rc = unlockedRoot(obj, req, since, backType_IncrByDate, nullptr);
  if (rc == 0) rc = setPattern(obj, req->fileSpec->ll);
  unlockSession(obj);
  if (rc != 0) {
    tlAbort(obj->producerTxn);
    return rc;
  }
  rc = mapIncrWalk(obj, req, PrivIncrFileSpace(obj, req, since), false);
  if (rc == 0) rc = tlEnd(obj->producerTxn, 0);
  return rc;
}

int BindGroupPolicy(backupSpec* req, Sess_o* sess) {
  // A member request keeps the class its group was bound to when it was opened.
  if (!req || !req->fileSpec || req->backType != backType_GroupLeader) return 0;
  fileSpec_t* f = req->fileSpec;
  Attrib a{};
  const int rc = fioGetAttrib(f, &a, 0);
  if (rc != 0) {
    TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "BindGroupPolicy: the group leader %s%s%s cannot be read: %d\n",
             f->fs ? f->fs : "", f->hl ? f->hl : "", f->ll ? f->ll : "", rc);
    return rc;
  }
  policyObject_t* policy = sess ? sess->sessGetPolicyObject() : nullptr;
  const char* name = fmGetActualFullPath(f);
  if (!policy || !name) return 0;
  pbFileBind(policy, name, &a, 27, 0, 0);
  // The class the request carries stays the group's; without one the group takes the
  // leader's.
  if (req->groupMcNum == 0 && a.mcNum != 0) {
    req->groupMcNum = a.mcNum;
    req->groupCgNum = a.cgNum;
  }
  TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "BindGroupPolicy: %s is bound to class %u, copy group %u\n", name,
           static_cast<unsigned>(req->groupMcNum), static_cast<unsigned>(req->groupCgNum));
  return 0;
}

namespace {

// The selective walk's result as the drivers return it.  A cancel (101) aborts the run
// and gives 0: the cancel itself is the task status's, which ends the backup with it.
int mapSelWalk(backupPrivObject_t* obj, backupSpec* req, int rc) {
  switch (rc) {
    case 0: return 0;
    case RC_FIO_BAD_LOCALE: return RC_BA_REPORTED;
    case 281: case RC_USER_ABORT:
      abortRun(obj, req);
      return 0;
    case RC_BAD_HANDLE:
      baReportFailed(obj, req->fileSpec, nullptr, rc);
      abortRun(obj, req);
      return 0;
    default:
      abortRun(obj, req);
      return rc;
  }
}

// Steps 3-8 of a selective run up to the walk, with the session locked.
// *nothing: the start directory is not there, so the walk has nothing to do.
int selectiveSetup(backupPrivObject_t* obj, backupSpec* req, bool init, bool* nothing) {
  *nothing = false;
  const bool archive = req->backType == backType_Archive;
  if (archive && req->archiveDescription && clmAnyWildCards(req->archiveDescription)) return RC_BA_ARCH_DESC_WILD;
  int rc = 0;
  if (init)
    rc = tlInitGroup(obj->producerTxn, req->inGroup, req->groupLeaderSpec, req->groupLeaderAttrib, req->groupType,
                     reinterpret_cast<char*>(req->groupId), req->firstTxnValue, req->secondTxnValue);
  if (rc != 0) return rc;
  tlSetTxnFilesOnly(obj->producerTxn, req->txnFilesOnly);
  if ((rc = BindGroupPolicy(req, obj->sess)) != 0) return rc;
  if ((rc = setPattern(obj, req->fileSpec->ll)) != 0) return rc;
  tlSetTxnType(obj->producerTxn, archive ? TXN_TYPE_ARCHIVE : TXN_TYPE_SELECTIVE);
  tlSetSparseTree(obj->producerTxn, archive ? 1 : req->sparseTree);
  longNameHandling(req->fileSpec, req->backType);
  const bool filesOnlyServer = req->txnFilesOnly == 1 && obj->sess && obj->sess->sessTestFuncMap(SESS_FUNC_FILES_ONLY);
  if (!filesOnlyServer && req->processStartDir == 1)
    rc = unlockedRoot(obj, req, nullptr, snapEntry(req) ? backType_Selective : req->backType,
                      req->archiveDescription);
  if (rc == 0 && !(archive && filesOnlyServer)) {
    rc = partialStart(obj, req, nullptr, nothing);
    if (rc == 0 && *nothing) return 0;
    if (rc == 0) rc = setPattern(obj, req->fileSpec->ll);
  }
  if (rc != 0) return rc;
  tlSetSparseTree(obj->producerTxn, 1);
  if (!(archive && filesOnlyServer))
    rc = sendParents(obj, req, archive ? 10 : 11, archive ? req->archiveDescription : nullptr);
  tlSetSparseTree(obj->producerTxn, archive ? 1 : req->sparseTree);
  return rc;
}

}  // namespace

int baSelective(backupPrivObject_t* obj, backupSpec* req) {
  lockSession(obj);
  caseOf(obj, req->fileSpec);
  if (req->backType != backType_Archive)
    if (int rc = BaCheckExcludedDirs(obj, req)) return rc;
  bool nothing = false;
  int rc = selectiveSetup(obj, req, !snapEntry(req), &nothing);
  unlockSession(obj);
  if (rc != 0) return rc;
  if (nothing) return tlEnd(obj->producerTxn, 0);
  rc = mapSelWalk(obj, req, PrivSelBack(obj, req));
  // The directory entries the walk collected are dropped where the platform asks for it.
  if (rc == 0 && psRemoveDirEntries(static_cast<unsigned>(req->objectType))) tlRemoveDirEntries(obj->producerTxn);
  if (rc == 0 && !snapEntry(req)) rc = tlEnd(obj->producerTxn, 0);
  return rc;
}

namespace {

// A group request's entry: the member group of the entry's file space below the opened
// group (made on first use, gtCheckAddGroup), whose id the entry and so every object
// made from it carries.  The member group is named after the file space: the group's
// virtual file space, path "/GROUP", name "/" and the file space's name without its
// leading delimiter; its file-space id is the group's.
int joinMemberGroup(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f) {
  auto* table = static_cast<groupTable_t*>(req->groupTables[0]);
  if (!table || !req->groupLeaderSpec || !req->groupLeaderAttrib || !obj->sess) return RC_INVALID_PARM;
  fileSpec_t* fname = fmCopyFileSpec(req->groupLeaderSpec);
  if (!fname) return RC_NO_MEMORY;
  const std::string group = req->groupLeaderSpec->ll ? req->groupLeaderSpec->ll : "";
  std::string fsName = f->fs ? f->fs : "";
  while (!fsName.empty() && fsName[0] == '/') fsName.erase(0, 1);
  int rc = baSetGroupFileSpecName(fname, nullptr, group.c_str(), fsName.c_str());
  if (rc == 0) {
    fmSetfsID(fname, req->groupFsId);
    Attrib attr = *req->groupLeaderAttrib;
    // The member group takes the class of the entry's directory.
    if (policyObject_t* p = obj->sess->sessGetPolicyObject())
      pbDirBind(p, &attr, req->backType == backType_GroupIncremental ? 26 : 27);
    baGroupIds_t ids{};
    baGroupIds_t* had = req->producerGroup;
    req->producerGroup = &ids;
    lockSession(obj);
    rc = table->gtCheckAddGroup(obj->sess, req, fname, &attr);
    unlockSession(obj);
    req->producerGroup = had;
    if (rc == 0) {
      f->groupId[0] = ids.groupId;
      f->groupId[1] = ids.parentId;
      TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "%s%s%s joins group %llu of group %llu\n", f->fs, f->hl, f->ll,
               static_cast<unsigned long long>(ids.groupId), static_cast<unsigned long long>(ids.parentId));
    }
  }
  fmDeleteFileSpec(fname);
  return rc;
}

// A file-list entry f takes the request's volume alias (of own, the request's own file
// specification), its virtual file space and the group's file-space id.  0, or the code
// of the name that could not be set.
static int takeRequestNames(fileSpec_t* f, const fileSpec_t* own, const backupSpec* req) {
  if (own->useVolAlias && own->volNameAlias && *own->volNameAlias &&
      (fmSetVolNameAlias(f, own->volNameAlias) != 0 || fmUseVolNameAlias(f) != 0))
    return RC_NO_MEMORY;
  if (req->virtualFsName && *req->virtualFsName) {
    if (int vrc = fmSetVirtualFSName(f, req->virtualFsName)) return vrc;
  }
  if (req->groupFsId != 0) fmSetfsID(f, req->groupFsId);
  return 0;
}

// A selective entry is checked again once its file space is known: wildcards (unless
// they are literal) and an object that cannot be reached refuse it.
bool refusedAgain(fileSpec_t* f, int wildcardsAreLiteral) {
  if (!wildcardsAreLiteral && (clmAnyWildCards(f->hl ? f->hl : "") || clmAnyWildCards(f->ll ? f->ll : "")))
    return true;
  return fioCheckFileAccessExt(f) != 0;
}

// One file list.  incremental: run each entry through the incremental walk (since the
// by-date bound, or null), else through the selective walk.
int fileListRun(backupPrivObject_t* obj, backupSpec* req, bool incremental, nfDate* since) {
  fileSpec_t* own = req->fileSpec;
  const std::string listName = fmGetFullName(own) ? fmGetFullName(own) : "";
  FILE* list = baOpenFileList(listName.c_str());
  if (!list) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, 2102, listName.c_str());
    tlSetFuncSpecRC(obj->producerTxn, RC_BA_LIST_ENTRY);
    return RC_BA_LIST_ENTRY;
  }
  const clientOptions* o = baOptions(obj->sess);
  const int quotes = o ? o->quotesAreLiteral : 0, wild = o ? o->wildcardsAreLiteral : 0;
  std::string line(BA_FILELIST_LINE_MAX + 2, '\0'), entry(BA_FILELIST_LINE_MAX + 2, '\0');
  int lines = 0, read = 0, refused = 0, rc = 0;
  std::string runFs;
  bool running = false, atEnd = false;
  auto refuse = [&](int code, const char* text) {
    fileSpec_t* f = fmNewFileSpec("", "", text);
    if (f) f->literalNames = 1;
    baReportFailed(obj, f ? f : own, nullptr, code);
    fmDeleteFileSpec(f);
    ++refused;
  };
  for (;;) {
    int lrc = baReadFileListLine(list, line.data(), &lines);
    if (lrc == RC_NO_MORE) {
      atEnd = true;
      break;
    }
    ++read;
    // A line that gives no name is reported by the list's name and the line's number.
    const std::string where = listName + ", line " + std::to_string(lines);
    if (lrc != 0) {
      refuse(lrc, where.c_str());
      continue;
    }
    int erc = baFileListEntry(line.c_str(), quotes, wild, entry.data());
    if (erc != 0) {
      // A token that could not be taken is named by its line.
      const char* name = entry[0] ? entry.c_str() : line[0] ? line.c_str() : where.c_str();
      refuse(erc == RC_TOKEN_TOO_LONG ? RC_PATH_TOO_LONG : erc, name);
      continue;
    }
    int prc = 0;
    fileSpec_t* f = baFileListSpec(entry.c_str(), &prc, 0);
    if (!f || !f->fs || !*f->fs || fioCheckFileAccessExt(f) != 0) {
      // An entry the operand parser refuses (too long, say) is reported with its code.
      refuse(!f && prc != 0 ? prc : RC_BA_LIST_ENTRY, entry.c_str());
      fmDeleteFileSpec(f);
      continue;
    }
    f->frontEndWord[BA_FRONTEND_FILELIST] = 0;
    // 3. The entry takes the request's names.
    if ((rc = takeRequestNames(f, own, req)) != 0) {
      fmDeleteFileSpec(f);
      break;
    }
    req->fileSpec = f;
    req->isWildcarded = 0;
    req->isFullyWildcarded = 0;
    // 4. Prepared as a request of its own, as a list entry (which keeps no statistics).
    f->frontEndWord[BA_FRONTEND_FILELIST] = 1;
    int r = baPrepareRequest(obj, req);
    f->frontEndWord[BA_FRONTEND_FILELIST] = 0;
    if (r == RC_BA_REPORTED) {
      req->fileSpec = own;
      fmDeleteFileSpec(f);
      ++refused;
      continue;
    }
    tlSetToCommitFields(obj->producerTxn, f->fs, f->fsID);
    // 5. A group's entry joins the member group of its file space.
    if (r == 0 && req->groupOpened) r = joinMemberGroup(obj, req, f);
    // 6. A new run for each change of file space.
    if (r == 0 && (!running || runFs != f->fs)) {
      if (running) r = tlEnd(obj->producerTxn, 0);
      caseOf(obj, f);
      if (r == 0) {
        if (incremental) {
          tlSetTxnType(obj->producerTxn, TXN_TYPE_INCR);
          r = tlInit(obj->producerTxn, req->firstTxnValue, req->secondTxnValue);
        } else {
          r = tlInitGroup(obj->producerTxn, req->inGroup, req->groupLeaderSpec, req->groupLeaderAttrib,
                          req->groupType, reinterpret_cast<char*>(req->groupId), req->firstTxnValue,
                          req->secondTxnValue);
        }
      }
      running = r == 0;
      runFs = f->fs;
    }
    if (r == 0 && incremental) {
      // 7.
      req->processed = 1;
      obj->dirTree = dtCreate(f->fsID, f->fs);
      lockSession(obj);
      tlSetTxnFilesOnly(obj->producerTxn, req->txnFilesOnly);
      r = obj->dirTree ? sendParents(obj, req, 11, nullptr) : RC_NO_MEMORY;
      if (r == 0) r = setPattern(obj, f->ll);
      req->diskCacheMethod = 0;
      if (r == 0) r = FillDirTree(obj, 2, req);
      unlockSession(obj);
      if (r == 0) {
        r = PrivIncrFileSpace(obj, req, since);
        if (r == RC_FIO_BAD_LOCALE) r = RC_BA_REPORTED;
        else if (r == 281 || r == 210) {
          tlAbort(obj->producerTxn);
          r = 0;
          rc = 0;
          running = false;
        } else if (r == RC_BAD_HANDLE) {
          baReportFailed(obj, f, nullptr, r);
          tlAbort(obj->producerTxn);
          running = false;
          r = 0;
        }
      }
      dtDestroy(obj->dirTree);
      obj->dirTree = nullptr;
      if (!running) {
        req->fileSpec = own;
        fmDeleteFileSpec(f);
        break;
      }
    } else if (r == 0 && refusedAgain(f, wild)) {
      refuse(RC_BA_LIST_ENTRY, entry.c_str());
    } else if (r == 0) {
      lockSession(obj);
      bool nothing = false;
      r = selectiveSetup(obj, req, false, &nothing);
      unlockSession(obj);
      // An entry with nothing to do leaves the run to the others.
      if (r == 0 && !nothing) {
        r = PrivSelBack(obj, req);
        if (r == 281 || r == RC_USER_ABORT || r == RC_BAD_HANDLE) {
          if (r == RC_BAD_HANDLE) baReportFailed(obj, f, nullptr, r);
          tlAbort(obj->producerTxn);
          running = false;
          rc = 0;
          req->fileSpec = own;
          fmDeleteFileSpec(f);
          break;
        }
        if (r != 0) {
          baReportFailed(obj, f, nullptr, RC_BA_LIST_ENTRY);
          r = 0;
        }
      }
    }
    req->fileSpec = own;
    fmDeleteFileSpec(f);
    if (r != 0) {
      rc = r;
      break;
    }
  }
  // 9.
  if (rc == 0 && running && read > 0 && refused < read) rc = tlEnd(obj->producerTxn, 0);
  else if (rc != 0 && running) tlAbort(obj->producerTxn);
  if (!atEnd) dumpFileListContent(list, 0, 0, entry.data());
  fclose(list);
  req->fileSpec = own;
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, 2104, listName.c_str(), rc);
  return rc;
}

}  // namespace

int baFileListIncremental(backupPrivObject_t* obj, backupSpec* req, nfDate* since) {
  return fileListRun(obj, req, true, since);
}

int baFileListSelective(backupPrivObject_t* obj, backupSpec* req) { return fileListRun(obj, req, false, nullptr); }

int isHsmManagedFile(fileSpec_t* fspec) {
  Attrib a{};
  if (fspec) (void)fioGetAttrib(fspec, &a, 0);
  return 0;
}
