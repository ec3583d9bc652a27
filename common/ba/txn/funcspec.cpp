// The request information shared by a request's transactions and the end-of-request
// processing run by the consumer that finishes the request's last transaction.
#include "common/ba/txn/funcspec.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/db/snapdiffdb.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/ctl/sesspswd.h"
#include "common/opt/optstore.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/ba/txn/baobj.h"
#include "common/fio/fiorest.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsreg.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

enum : uint32_t { FSUPD_LAST_BACKUP = 0x10, FSUPD_IMAGE_DATE = 0x100 };
enum : uint64_t { FSUPD_COMPLETE = 0x100000 };
// A transaction left in a queue at the end of its consumer, post-processed unsent.
// The mark of a re-driven group leader's file specification.
enum : uint32_t { GROUP_LEADER_REDRIVE_MARK = 22 };

// The record's mutex, or none.
MutexDesc* mutexOf(funcSpecInfo_t* i) { return i ? i->mutex : nullptr; }

funcSpecInfo_t* infoOf(txnProducerObject_t* obj) { return obj && obj->priv ? obj->priv->funcSpecInfo : nullptr; }

// Whether the run's statistics show failed objects, flagged ones among them.
bool taskShowsFailures(ZccBackupController* ctl) {
  ZccTaskStatus* ts = ctl ? ctl->bacGetTaskObject() : nullptr;
  if (!ts || !ts->statusBlock) return false;
  MutexDescGuard g(ts->lock);
  return ts->statusBlock->failedCount > 0 && ts->statusBlock->failedFlaggedCount > 0;
}

bool inProgress(const funcSpecInfo_t* i) { return i->fileSpec && i->fileSpec->postProcessing == FM_POSTPROC_IN_PROGRESS; }

void markComplete(funcSpecInfo_t* i) {
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Setting PostProcessingComplete\n");
  if (i->fileSpec) i->fileSpec->postProcessing = FM_POSTPROC_COMPLETE;
}

// The record's end report (code 83) for its file space.
void reportEnd(txnConsumerObject_t* obj, funcSpecInfo_t* info, int aborted) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  if (!c || !c->statusCallback) return;
  StatusCallbackInfo r;
  memset(&r, 0, sizeof r);
  r.spare1 = 1;
  r.spare2 = 0;
  r.subCode = aborted ? 32 : 8;
  r.fileSpec = info->fileSpec;
  r.number = info->failCount;
  r.value = info->value6;
  r.resultCode = info->rc;
  // A file space the journal daemon heard of names the node and the server it is kept for.
  const clientOptions* o = sessOptions(c->sess);
  if (info->jnlMode && info->jnlNotified && c->sess && o) {
    r.text1 = const_cast<char*>(c->sess->sessGetString(SESS_ATTR_NODENAME));
    r.text2 = const_cast<char*>(o->myPrimaryServerName);
  }
  c->statusCallback(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&r), c->callbackData);
}

// Virtual machines backed up in a form whose own end report stands for the request's.
bool vmReportsItsOwnEnd(const clientOptions* o, dsBackType_t k) {
  if (!o) return false;
  if ((k >= 45 && k <= 48) || k == 50) return o->vmBackupType == 1 && o->vmFullType == 2;
  if (k == 53 || k == 54) return o->vmBackupType == 3;
  return false;
}

// The journal daemon hears that the request's path is done (its entry of directories
// due for expiry goes).
void notifyPathDone(txnPrivConsumer_t* c, funcSpecInfo_t* info) {
  if (!c || !c->jnlComm || !info->jnlMode || !info->fileSpec) return;
  const clientOptions* o = sessOptions(c->sess);
  const char* path = fmGetActualFullPath(info->fileSpec);
  if (!path) return;
  const int rc = jnlNotify(c->jnlComm, o ? o->myPrimaryServerName : "", c->sess->sessGetString(SESS_ATTR_NODENAME),
                           path, 0, 2, JF_DELETE_EXPIRE_DIR, 0, 0);
  if (rc != 0)
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): journal notification failed, rc=%d\n", rc);
}

// Dates of the file space after a request without failures.
void updateFsDates(Sess_o* sess, funcSpecInfo_t* info) {
  fileSpec_t* f = info->fileSpec;
  if (!f || !info->fsUpdateTimes) return;
  if (info->fsUpdateSkip && info->failCount != 0) return;
  // Both updates are sent; a failure of either is traced.
  int rc = fsIncrDateUpdate(sess, f->fsID, f->fs, FSUPD_LAST_BACKUP, nullptr);
  if (rc != 0)
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): file-space date update failed, rc=%d\n", rc);
  char* node = const_cast<char*>(sess->sessGetString(SESS_ATTR_PLATFORM));
  rc = cuFSUpdEnhanced(sess, f->fsID, FSUPD_COMPLETE, f->fs, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                       nullptr, nullptr, nullptr, node, nullptr, nullptr, nullptr, nullptr, 1);
  if (rc != 0)
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): file-space completion update failed, rc=%d\n", rc);
}

// The file-system type the server keeps for the file space follows the local one.
void updateFsType(Sess_o* sess, funcSpecInfo_t* info) {
  fileSpec_t* f = info->fileSpec;
  if (!f || f->longNameInfo == 2 || f->longNameInfo == 4 || !f->corrEntry || !info->serverFsTable) return;
  const auto* local = static_cast<const _CorrCInfo*>(f->corrEntry);
  corrSTable_t* t = info->serverFsTable;
  std::string known;
  bool found = false;
  if (t->ctLockTable() == 0) {
    if (_CorrSInfo* e = t->ctFindItem(f->fsID, f->fs)) {
      found = true;
      const char* type = t->ctGetFilespaceType(e);
      known = type ? type : "";
    }
    t->ctUnlockTable();
  }
  const char* type = local->fsType ? local->fsType : "";
  if (!found || known == type) return;
  const int rc = fsTypeUpdate(sess, f->fs, type, local->macHfsFsName);
  if (rc != 0)
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): file-space type update failed, rc=%d\n", rc);
}

// The journal daemon hears that the file space was backed up.
void notifyBackedUp(txnPrivConsumer_t* c, funcSpecInfo_t* info) {
  if (!c || !c->jnlComm || !info->jnlMode || !info->fileSpec || !info->fileSpec->fs) return;
  const clientOptions* o = sessOptions(c->sess);
  if (!o) return;
  const std::string fs = std::string(info->fileSpec->fs) + (strcmp(info->fileSpec->fs, "/") == 0 ? "" : "/");
  const int rc = jnlNotify(c->jnlComm, o->myPrimaryServerName, c->sess->sessGetString(SESS_ATTR_NODENAME),
                           fs.c_str(), 0, 2, JF_SUCCESSFUL_FS_INCR, 0, 0);
  if (rc == 0) info->jnlNotified = 1;
  else TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): journal notification failed, rc=%d\n", rc);
}

// Directories the daemon reports due for expiry: once INCRTHRESHOLD of them are due they
// are backed up by requests of their own; a request that processed nothing clears them.
void expireDueDirs(txnConsumerObject_t* obj, txnSpec_t* rec, ZccBackupController* ctl) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  funcSpecInfo_t* info = rec->funcSpecInfo;
  if (!c || !c->jnlComm || !info->jnlMode || !info->fileSpec || !info->fileSpec->fs) return;
  const clientOptions* o = sessOptions(c->sess);
  const char* server = o ? o->myPrimaryServerName : "";
  const char* node = c->sess->sessGetString(SESS_ATTR_NODENAME);
  char* fs = info->fileSpec->fs;
  if (!info->processed) {
    (void)jnlNotify(c->jnlComm, server, node, fs, 0, 2, JF_DELETE_ALL_EXPIRE_DIR, 0, 0);
    return;
  }
  if (c->incrThreshold == 0 || !ctl) return;
  char stem[JNL_PIPE_FIELD] = "jnlExpireCount";
  Comm_p* resp = jnlInitInbound(stem);
  uint32_t count = 0;
  if (!resp) return;
  if (jnlQueryExpireDirs(c->jnlComm, resp, server, node, fs, JF_EXPIRE_DIR_COUNT) != 0) {
    jnlClose(c->jnlComm, resp);
    return;
  }
  (void)jnlNextExpireResp(c->jnlComm, resp, &count);  // gives the pipe up
  if (count >= static_cast<uint32_t>(c->incrThreshold)) {
    const int rc = TLexpireActiveDirs(obj, rec, fs, ctl);
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): %u directories due, rc=%d\n", count, rc);
  }
}

// After the dates: the journal daemon's steps, then the file-system type.
void afterDates(txnConsumerObject_t* obj, txnSpec_t* rec, ZccBackupController* ctl) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  notifyBackedUp(c, rec->funcSpecInfo);
  expireDueDirs(obj, rec, ctl);
  if (c && c->sess) updateFsType(c->sess, rec->funcSpecInfo);
}

}  // namespace

void tlInitFuncSpecInfo(txnFuncSpec_t* rec) {
  if (!rec) return;
  memset(rec, 0, sizeof *rec);
  rec->reqKind = backType_Selective;
}

int tlFuncSpecValid(const funcSpecInfo_t* info) { return info && info->magic == FUNCSPEC_MAGIC; }

void tlFreeFuncSpecInfo(funcSpecInfo_t* info) {
  if (!info) return;
  if (info->fileSpec) fmDeleteFileSpec(info->fileSpec);
  if (info->sysObjSpec) fmDeleteFileSpec(info->sysObjSpec);
  if (info->mutex) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Txn Post Processing deleting info Mutex.\n");
    pkDestroyMutex(info->mutex);
  }
  info->magic = 0;
  ZORFREE(info);
}

int tlCreateFuncSpecInfo(txnFuncSpec_t* rec) {
  if (!rec) return RC_INVALID_PARM;
  auto* i = static_cast<funcSpecInfo_t*>(ZORCALLOC(1, sizeof(funcSpecInfo_t)));
  if (!i) return RC_NO_MEMORY;
  i->mutex = pkCreateMutex();
  i->groupRecord.mutex = i->mutex;
  if (rec->fileSpec) i->fileSpec = fmFileSpecDup(rec->fileSpec, nullptr);
  if (!i->mutex || (rec->fileSpec && !i->fileSpec)) {
    tlFreeFuncSpecInfo(i);
    return RC_NO_MEMORY;
  }
  i->reqKind = rec->reqKind;
  i->value1 = rec->objectType;
  i->value2 = rec->incremental;
  i->byDateFlag = rec->byDate;
  i->imageDateFlag = rec->imageDateFlag;
  i->value5 = rec->pluginValue;
  i->nasMode = rec->nasOpType;  // the consumer sends a NAS request by it
  if (rec->imageOptions) {
    memcpy(i->imageOptions, rec->imageOptions, sizeof i->imageOptions);
  } else {
    i->imageOptions[0] = 2;
  }
  i->snapObj = rec->snapObj;
  i->vssObj = rec->vssObj;
  i->clientFsTable = rec->clientFsTable;
  i->serverFsTable = rec->serverFsTable;
  i->groupTable = rec->groupTable;
  i->snapGroup = rec->snapGroup;
  i->snapValue = rec->snapValue;
  i->mcNumbers[0] = rec->mcNumbers[0];
  i->mcNumbers[1] = rec->mcNumbers[1];
  i->altMcNumbers[0] = rec->altMcNumbers[0];
  i->altMcNumbers[1] = rec->altMcNumbers[1];
  i->groupFsId = rec->fsIdOverride;
  i->altFsName = rec->fsNameOverride;
  i->masterGroupId = rec->masterGroupId;
  i->groupLeaderSpec = rec->groupLeaderSpec;
  i->vrnValue1 = rec->vrnValue1;
  i->vrnValue2 = rec->vrnValue2;
  i->fsUpdateTimes = rec->fsUpdateTimes;
  i->jnlMode = rec->journalNotify;
  i->dispatchValue = rec->dispatchValue;
  i->changeLog = rec->changeLog;
  i->snapdiffFullIncr = rec->snapdiffFullIncr;
  i->failCount = rec->failCount;
  memcpy(i->processToken, rec->processToken, sizeof i->processToken);
  i->flagByte = rec->flagByte;
  if (rec->sysObjSpec && rec->fileSpec && rec->fileSpec->isSystemObject) {
    i->sysObjSpec = fmFileSpecDup(rec->sysObjSpec, nullptr);
    if (!i->sysObjSpec) {
      tlFreeFuncSpecInfo(i);
      return RC_NO_MEMORY;
    }
  }
  i->magic = FUNCSPEC_MAGIC;
  if (rec->producer && rec->producer->priv) rec->producer->priv->funcSpecInfo = i;
  return 0;
}

int tlResetFuncSpecInfo(txnProducerObject_t* obj, fileSpec_t* fileSpec, uint32_t value1, int32_t v2, int32_t v3,
                        int32_t v4, int32_t recoverType, int32_t nasOpType, int32_t v5, const uint8_t* imageOptions,
                        ZccPISnapshot* snap, void* vss) {
  if (!obj || !obj->priv) return RC_INVALID_PARM;
  funcSpecInfo_t* old = obj->priv->funcSpecInfo;
  // A record still counted by queued transactions stays theirs.
  if (old && old->counter == 0 && !old->producerDone) tlFreeFuncSpecInfo(old);
  obj->priv->funcSpecInfo = nullptr;
  txnFuncSpec_t s;
  tlInitFuncSpecInfo(&s);
  s.producer = obj;
  s.fileSpec = fileSpec;
  s.objectType = static_cast<int32_t>(value1);
  s.incremental = v2;
  s.byDate = v3;
  s.imageDateFlag = v4;
  s.pluginValue = v5;
  s.recoverType = recoverType;
  s.nasOpType = nasOpType;
  s.imageOptions = imageOptions;
  s.snapObj = snap;
  s.vssObj = vss;
  return tlCreateFuncSpecInfo(&s);
}

int tlResetFuncSpecFilespec(txnProducerObject_t* obj, fileSpec_t* fileSpec) {
  funcSpecInfo_t* i = infoOf(obj);
  if (!i || !i->fileSpec || !fileSpec) return RC_INVALID_PARM;
  i->fileSpec->fs = mpStrDup(i->fileSpec->poolHandle, fileSpec->fs ? fileSpec->fs : "");
  i->fileSpec->mountEntry = fileSpec->mountEntry;
  i->fileSpec->corrEntry = fileSpec->corrEntry;
  i->fileSpec->fsID = fileSpec->fsID;
  i->fileSpec->fullNameValid = i->fileSpec->fullPathValid = 0;
  return i->fileSpec->fs ? 0 : RC_NO_MEMORY;
}

void tlSetTxnFuncSpec(txnProducerObject_t* obj, funcSpecInfo_t* info) {
  if (obj && obj->priv) obj->priv->funcSpecInfo = info;
}
void tlResetFuncSpecVssObj(txnProducerObject_t* obj, void* vss) {
  if (funcSpecInfo_t* i = infoOf(obj)) i->vssObj = vss;
}
void tlSetFuncSpecfsUpdateTimes(txnProducerObject_t* obj, int32_t update, int32_t skipOnFailure) {
  if (funcSpecInfo_t* i = infoOf(obj)) {
    i->fsUpdateTimes = update;
    i->fsUpdateSkip = skipOnFailure;
  }
}
void tlSetFuncSpecRC(txnProducerObject_t* obj, int rc) {
  funcSpecInfo_t* i = infoOf(obj);
  if (!i) return;
  MutexDescGuard g(mutexOf(i));
  i->rc = rc;
  if (i->failCount == 0) i->failCount = 1;
}
int tlGetFuncSpecRC(txnProducerObject_t* obj) {
  funcSpecInfo_t* i = infoOf(obj);
  return i ? i->rc : 0;
}
uint32_t tlGetFuncSpecFileSpecSnapHandle(txnProducerObject_t* obj) {
  funcSpecInfo_t* i = infoOf(obj);
  return i && i->fileSpec ? fmGetSnapHandle(i->fileSpec) : 0;
}
int tlSetFuncSpecFileSpecSnapHandle(txnProducerObject_t* obj, uint32_t handle) {
  funcSpecInfo_t* i = infoOf(obj);
  return i && i->fileSpec ? fmSetSnapHandle(i->fileSpec, handle) : RC_INVALID_PARM;
}
const char* tlGetFuncSpecFileSpecVolNameAlias(txnProducerObject_t* obj) {
  funcSpecInfo_t* i = infoOf(obj);
  return i && i->fileSpec ? fmGetVolNameAlias(i->fileSpec) : nullptr;
}
int tlSetFuncSpecFileSpecVolNameAlias(txnProducerObject_t* obj, const char* alias) {
  funcSpecInfo_t* i = infoOf(obj);
  return i && i->fileSpec ? fmSetVolNameAlias(i->fileSpec, alias) : RC_INVALID_PARM;
}
int tlFuncSpecFileSpecUseVolAlias(txnProducerObject_t* obj) {
  funcSpecInfo_t* i = infoOf(obj);
  return i && i->fileSpec ? fmUseVolNameAlias(i->fileSpec) : RC_INVALID_PARM;
}
void tlSetFuncSpecSnapdiffChangeLog(txnProducerObject_t* obj, void* changeLog) {
  if (funcSpecInfo_t* i = infoOf(obj)) i->changeLog = changeLog;
}
void tlSetFuncSpecSnapdiffFullIncrFlag(txnProducerObject_t* obj, int32_t flag) {
  if (funcSpecInfo_t* i = infoOf(obj)) i->snapdiffFullIncr = flag;
}
void tlSetGroupOpened(txnProducerObject_t* obj, uint64_t masterGroupId) {
  if (funcSpecInfo_t* i = infoOf(obj)) {
    i->groupMode = 1;
    i->masterGroupId = masterGroupId;
  }
}
void tlSetGroupFSID(txnProducerObject_t* obj, uint32_t fsId) {
  if (funcSpecInfo_t* i = infoOf(obj)) i->groupFsId = fsId;
}
void AddFailCountInfo(funcSpecInfo_t* info) {
  if (!tlFuncSpecValid(info)) return;
  MutexDescGuard g(mutexOf(info));
  info->failCount++;
}
void AddFailCount(txnProducerObject_t* obj) { AddFailCountInfo(infoOf(obj)); }

int tlFuncSpecInfoInit(funcSpecInfo_t* from, funcSpecInfo_t** to) {
  if (!from || !to) return RC_INVALID_PARM;
  auto* i = static_cast<funcSpecInfo_t*>(ZORCALLOC(1, sizeof(funcSpecInfo_t)));
  if (!i) return RC_NO_MEMORY;
  *i = *from;
  i->mutex = pkCreateMutex();
  i->groupRecord.mutex = i->mutex;
  i->fileSpec = from->fileSpec ? fmFileSpecDup(from->fileSpec, nullptr) : nullptr;
  i->sysObjSpec = from->sysObjSpec ? fmFileSpecDup(from->sysObjSpec, nullptr) : nullptr;
  if (!i->mutex || (from->fileSpec && !i->fileSpec) || (from->sysObjSpec && !i->sysObjSpec)) {
    tlFreeFuncSpecInfo(i);
    return RC_NO_MEMORY;
  }
  *to = i;
  return 0;
}

void tlFuncSpecCountTxn(funcSpecInfo_t* info, int producerDone) {
  if (!tlFuncSpecValid(info)) return;
  MutexDescGuard g(mutexOf(info));
  info->counter++;
  info->producerDone = producerDone;
}

int tlFuncSpecNoteCommitted(funcSpecInfo_t* info, const fileSpec_t* object) {
  if (!tlFuncSpecValid(info) || !object) return 0;
  // Under the record's mutex, so that no name is listed once the log was taken off.
  MutexDescGuard g(mutexOf(info));
  auto* log = info->changeLogStopped ? nullptr : static_cast<SnapdiffDB*>(info->changeLog);
  return log ? log->SnapdiffAddCommittedObject(object) : 0;
}

int CompleteVssSnapshot(txnSpec_t* rec, Sess_o*, ZccBackupController*) {
  funcSpecInfo_t* i = rec ? rec->funcSpecInfo : nullptr;
  if (!i || !i->vssObj) return 0;
  const int rc = psVssBackupComplete(i->vssObj);
  if (rc != 0) {
    char* text = nullptr;
    nlLogMessage(&text, 5250, "CompleteVssSnapshot", "psVssBackupComplete() failed", rc, trSrcFile, __LINE__);
    if (text) ZORFREE(text);
  }
  return 0;
}

int GroupPostProcess(txnConsumerObject_t* obj, txnSpec_t* rec, ZccBackupController* ctl, int) {
  funcSpecInfo_t* i = rec ? rec->funcSpecInfo : nullptr;
  if (!i) return 0;
  if (i->masterGroupId == 0) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "GroupPostProcess masterGroupObjId is zero\n");
    markComplete(i);
    return 0;
  }
  if (!i->groupMode) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "GroupPostProcess errors encountered\n");
    markComplete(i);
    return 0;
  }
  // Without a controller or a leader there is nothing to queue (a null one would crash).
  if (!ctl || !i->groupLeaderSpec) {
    markComplete(i);
    return 0;
  }
  fileSpec_t* leader = fmFileSpecDup(i->groupLeaderSpec, nullptr);
  if (!leader) {
    markComplete(i);
    return RC_NO_MEMORY;
  }
  leader->systemObjectType = GROUP_LEADER_REDRIVE_MARK;
  leader->postProcessing = FM_POSTPROC_IN_PROGRESS;
  leader->groupId[0] = i->masterGroupId;
  leader->groupId[1] = 0;
  leader->frontEndWord[BA_FRONTEND_FILELIST] = 0;  // the leader is never a file list
  if (i->groupFsId != 0) fmSetfsID(leader, i->groupFsId);
  backupSpec r = baInitDefaultSpec(leader, backType_GroupLeader);
  r.groupMcNum = i->mcNumbers[0];
  r.groupCgNum = i->mcNumbers[1];
  r.groupFsId = i->groupFsId;
  r.virtualFsName = i->altFsName;
  r.groupOpened = i->groupMode;
  r.openGroupId = i->masterGroupId;
  r.serverFsTable = i->serverFsTable;
  r.clientFsTable = i->clientFsTable;
  r.failCount = i->failCount;
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "GroupPostProcess redriving %s%s%s with %llu\n", leader->fs ? leader->fs : "",
           leader->hl ? leader->hl : "", leader->ll ? leader->ll : "", static_cast<unsigned long long>(i->masterGroupId));
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  const int rc = ctl->bacRequestHandler(c ? c->sess : nullptr, &r);
  if (rc != 0) {
    // Not queued: the controller kept nothing of it.
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "GroupPostProcess: the leader's request was refused, rc=%d\n", rc);
    fmDeleteFileSpec(leader);
    markComplete(i);
  }
  return rc;
}

int TLexpireActiveDirs(txnConsumerObject_t* obj, txnSpec_t* rec, char* fsName, ZccBackupController* ctl) {
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  funcSpecInfo_t* info = rec ? rec->funcSpecInfo : nullptr;
  if (!c || !c->jnlComm || !tlFuncSpecValid(info) || !info->fileSpec || !ctl) return RC_INVALID_PARM;
  const clientOptions* o = sessOptions(c->sess);
  const char* server = o ? o->myPrimaryServerName : "";
  const char* node = c->sess->sessGetString(SESS_ATTR_NODENAME);
  char stem[JNL_PIPE_FIELD] = "jnlExpireDirs";
  Comm_p* resp = jnlInitInbound(stem);
  if (!resp) return JNL_RC_NO_ANSWER;
  int rc = jnlQueryExpireDirs(c->jnlComm, resp, server, node, fsName, JF_EXPIRE_DIR_LIST);
  if (rc != 0) {
    jnlClose(c->jnlComm, resp);
    return rc;
  }
  int last = 0;
  while (fileSpec_t* d = jnlNextExpireResp(c->jnlComm, resp, nullptr)) {
    fmSetfsID(d, info->fileSpec->fsID);
    fmSetMountEntry(d, info->fileSpec->mountEntry);
    if (fioCheckFileAccess(d, 0) != 0) {
      // Gone: the daemon forgets the directory.
      const std::string fs = d->fs && strcmp(d->fs, "/") != 0 ? d->fs : "";
      const std::string name = fs + (d->hl ? d->hl : "") + (d->ll ? d->ll : "");
      (void)jnlNotify(c->jnlComm, server, node, name.c_str(), 0, 2, JF_DELETE_EXPIRE_DIR, 0, 0);
      fmDeleteFileSpec(d);
      continue;
    }
    char any[3] = {d->dirDelimiter ? d->dirDelimiter : '/', '*', 0};
    fmSetFileName(d, any);
    backupSpec r = baInitDefaultSpec(d, backType_Incremental);
    r.isFullyWildcarded = 1;
    r.isWildcarded = 1;
    r.isSubdirsIncluded = 1;
    r.journaled = 0;
    r.journalNotify = 1;
    r.serverFsTable = info->serverFsTable;
    r.clientFsTable = info->clientFsTable;
    if (ctl->bacRequestHandler(c->sess, &r) != 0) {
      fmDeleteFileSpec(d);
      break;
    }
    last = ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
  }
  jnlClose(c->jnlComm, resp);
  return last;
}

// The request's committed objects leave its change log, which is then closed cleanly
// and let go (its owner releases it).
void closeChangeLog(SnapdiffDB* log) {
  (void)log->SnapdiffProcessCommittedList();
  if (log->SnapdiffDBClose(0) != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_TXN, "tlPostProcessTxnSpec(): the change log was not closed cleanly\n");
}

void finishChangeLog(funcSpecInfo_t* info) {
  SnapdiffDB* log;
  {
    MutexDescGuard g(mutexOf(info));
    log = static_cast<SnapdiffDB*>(info->changeLog);
    info->changeLog = nullptr;
  }
  if (log) closeChangeLog(log);
}

// A full server ends the listing of a snapshot-difference request's committed objects:
// later transactions no longer add to its change log.  The objects committed so far
// leave the log and it is closed now when the producer is done (*now the log); while it
// is not, its walk of the log holds the log's lock (and may wait for this consumer to
// take its next transaction), so the end of the request does it.  Called under the
// record's mutex, for a transaction that is not the request's last: true when the
// listing stopped here.
bool stopChangeLog(funcSpecInfo_t* info, SnapdiffDB** now) {
  *now = nullptr;
  auto* log = static_cast<SnapdiffDB*>(info->changeLog);
  if (!log) return false;
  info->changeLogStopped = 1;
  if (info->producerDone) {
    info->changeLog = nullptr;
    *now = log;
  }
  return true;
}

namespace {

// A request that ended well records its dates on the server: the file-space dates and
// what follows them, or the image date of an incremental by image date.
void endDates(txnConsumerObject_t* obj, txnSpec_t* rec, ZccBackupController* ctl, Sess_o* sess) {
  funcSpecInfo_t* info = rec->funcSpecInfo;
  // A re-driven group leader skips the session check, not its dates.
  if (!inProgress(info) && CheckSession(sess, static_cast<sessLoadPolicy_t>(0)) != 0) return;
  if (info->fsUpdateTimes) {
    updateFsDates(sess, info);
    afterDates(obj, rec, ctl);
  } else if (info->imageDateFlag == 1 && info->fileSpec) {
    // An incremental by image date: the next one starts from this run.
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): Sending FSUPD_INCRIMAGEDATE\n");
    fsIncrDateUpdate(sess, info->fileSpec->fsID, info->fileSpec->fs, FSUPD_IMAGE_DATE, nullptr);
  }
}

}  // namespace

int tlPostProcessTxnSpecImpl(txnConsumerObject_t* obj, txnSpec_t* rec, int currentObjRc, ZccBackupController* ctl) {
  if (!rec) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Invalid txnSpecP %p\n", static_cast<void*>(rec));
    return -1;
  }
  funcSpecInfo_t* info = rec->funcSpecInfo;
  const int pool = rec->memPool;
  auto releaseTxn = [&] {
    // The record, its list and items all live in the transaction's pool.
    if (pool > 0) zorpDestroy(pool, trSrcFile, __LINE__);
  };
  if (!tlFuncSpecValid(info)) {
    if (info) TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Invalid func spec structure %p\n", static_cast<void*>(info));
    releaseTxn();
    return 0;
  }
  txnPrivConsumer_t* c = obj ? obj->priv : nullptr;
  Sess_o* sess = c ? c->sess : nullptr;
  const bool aborted = ctl && ctl->bacBoolRequest(baC_QueryAbort) == 1;
  const bool objFailed = currentObjRc != 0 && currentObjRc != RC_CONTINUE;

  bool userStop, last, logStopped;
  SnapdiffDB* closeNow = nullptr;
  {
    MutexDescGuard g(mutexOf(info));
    const int before = info->counter;
    info->counter--;
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): decremented spec counter from %d to %d .\n", before,
             info->counter);
    // A transaction flushed unsent (125) by the user's stop ends its request as stopped:
    // with the flush code a stopped run would be reported as a failed one (its error, a
    // failed run's exit code), since only a request ending with 101 is shown as stopped.
    userStop = aborted && ctl->bacStoppedByUser();
    if (info->rc == 0 && objFailed)
      info->rc = userStop && currentObjRc == RC_TXN_FLUSHED ? RC_USER_ABORT : currentObjRc;
    last = info->producerDone && info->counter <= 0;
    // Decided before the mutex is let go: once it is, the last transaction may end the
    // request and release the record.
    logStopped = !last && currentObjRc == RC_ABORT_NO_STORAGE_SPACE && info->reqKind == backType_SnapDiff &&
                 stopChangeLog(info, &closeNow);
  }
  if (!last) {
    if (logStopped)
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): RC_ABORT_NO_STORAGE_SPACE_SKIP processing .\n");
    if (closeNow) closeChangeLog(closeNow);
    releaseTxn();
    return 0;
  }
  // Read once, by the transaction that ends the request.
  const bool taskFailed = taskShowsFailures(ctl);
  TRACE_VA(TR_TXN, trSrcFile, __LINE__,
           "tlPostProcessTxnSpec(): request kind %d ends, rc %d, session %p, aborted %d, dates %d\n", info->reqKind,
           info->rc, static_cast<void*>(sess), aborted ? 1 : 0, info->fsUpdateTimes);
  // The session is made usable for the end steps (a re-driven leader skips this).
  if (info->rc == 0 && sess && !aborted && !inProgress(info)) {
    if (const int rc = CheckSession(sess, static_cast<sessLoadPolicy_t>(0)); rc != 0)
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): the session is not usable, rc=%d\n", rc);
  }
  // No component markers are collected from the items: this platform has no shadow-copy
  // (VSS) service, so no request carries a VSS object.
  if (!inProgress(info) && info->vssObj) {
    // The snapshot of the request is given up after any failure, else completed.
    if (taskFailed || info->rc != 0 || objFailed)
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): the snapshot of the request is abandoned.\n");
    else if (const int rc = CompleteVssSnapshot(rec, sess, ctl); rc != 0 && info->rc == 0)
      info->rc = rc;
  }
  finishChangeLog(info);
  if (info->rc == 0 && sess && !aborted) endDates(obj, rec, ctl, sess);
  if (c) {
    if (!info->groupLeaderSpec || taskFailed || info->failCount != 0) {
      markComplete(info);
    } else {
      GroupPostProcess(obj, rec, ctl, 0);
    }
  }
  const dsBackType_t k = info->reqKind;
  // A request the user's stop cut short ends as stopped, not as a complete one.
  if (userStop && info->rc == 0) info->rc = RC_USER_ABORT;
  if (!info->groupLeaderSpec && sess && sessOptions(sess) && !(k == 31 || k == 32 || k == 33 || k == 35) &&
      !vmReportsItsOwnEnd(sessOptions(sess), k))
    reportEnd(obj, info, aborted);
  notifyPathDone(c, info);
  if (ctl) {
    ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
    // A VM request held by the dispatcher is done: its place goes to the next one.
    if (ctl->bacBoolRequest(baC_QueryVmDispatch) == 1)
      ctl->bacDispatcher(baC_DispComplete, static_cast<unsigned>(info->dispatchValue));
  }
  tlFreeFuncSpecInfo(info);
  releaseTxn();
  return 0;
}
