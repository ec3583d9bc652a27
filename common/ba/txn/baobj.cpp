// The producer's backup object: one request at a time is checked, prepared and handed
// to the driver of its kind.
#include "common/ba/txn/baobj.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <cstring>
#include <string>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/plugin/vmback.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/txn/baremote.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/ctl/client2client.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cucommon.h"
#include "common/cu/cuevent.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/fs/fsreg.h"
#include "common/fs/fsrename.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/ie/ieoptval.h"
#include "common/fs/fsstats.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "common/vm/vmstubs.h"

namespace {

int noDriver(backupPrivObject_t*, backupSpec*) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baProcessRequest: no scanning driver is installed\n");
  return RC_UNEXPECTED;
}
int noDriverSince(backupPrivObject_t* obj, backupSpec* req, nfDate*) { return noDriver(obj, req); }
void noSnapDiffError(backupPrivObject_t*, backupSpec*, int) {}
void noSnapDiffStart(const backupSpec*) {}

constexpr baScanDrivers_t kNoDrivers = {
    noDriver, noDriverSince, noDriver, noDriverSince, noDriver, noDriver, noDriver, noDriver, noDriver,
    noDriver, noDriver,       noDriver, noDriver, noDriver,      noDriver, noDriver, noSnapDiffError, noSnapDiffStart,
    noDriver,
};

std::atomic<const baScanDrivers_t*> gDrivers{&kNoDrivers};

}  // namespace

void baInstallScanDrivers(const baScanDrivers_t* drivers) { gDrivers.store(drivers ? drivers : &kNoDrivers); }

const baScanDrivers_t& baScanDrivers() { return *gDrivers.load(); }

int SetNameLimits(Sess_o* sess, backupSpec* req) {
  if (!req->nameLimits) req->nameLimits = ZORCALLOC(1, sizeof(fileNameLimits));
  auto* lim = static_cast<fileNameLimits*>(req->nameLimits);
  if (!lim) return RC_NO_MEMORY;
  if (!sess || !sess->sessTestFuncMap(SESS_FUNC_LONG_NAMES)) {
    lim->maxName = 256;
    lim->maxPath = 1024;
  } else {
    lim->maxName = 512;
    lim->maxPath = 6000;
    // Paths past 1024 bytes need both ends to announce them.
    auto* so = dynamic_cast<SessionObject*>(sess);
    const bool clientLonger = so && so->sessTestClientFuncMap(SESS_CLIENT_FUNC_LONG_NAMES);
    if (!sess->sessTestFuncMap(SESS_FUNC_LONGER_PATHS) || !clientLonger || req->backType == backType_Archive ||
        TEST_DISABLE_LONG_NAME.on)
      lim->maxPath = 1024;
  }
  return 0;
}

void baReportFailed(backupPrivObject_t* obj, fileSpec_t* object, const Attrib* a, int code, bool count,
                    char* text) {
  if (!obj) return;
  if (obj->statusCallback) {
    TxnBlock b{};
    b.type = 1;
    b.objName = object;
    if (a) b.objAttrib = *a;
    b.objRc = code;
    b.description = text;
    obj->statusCallback(BA_CB_FAILED, &b, obj->callbackData);
  }
  if (count) AddFailCount(obj->producerTxn);
}

const clientOptions* baOptions(Sess_o* sess) {
  const clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  return o ? o : optGetThreadOptionP();
}

namespace {

bool lostSession(int rc) { return rc < -49; }

// An incremental that backs up every object of its kind uses the journal.
constexpr unsigned kMsgAbsoluteWithJournal = 7559;
// An unexpected failure, to the error log.
constexpr unsigned kMsgUnexpected = 5250;
// The long-name handling of a request in a long-name name space.
constexpr int32_t kLongNameHandling = 3;

}  // namespace

backupPrivObject_t* baNewBackupObjImpl(Sess_o* sess, baStatusCallback_t cb, void* cbData, Comm_p* jnl,
                                       Comm_p* jnlInbound) {
  auto* obj = static_cast<backupPrivObject_t*>(ZORCALLOC(1, sizeof(backupPrivObject_t)));
  if (!obj) return nullptr;
  obj->sess = sess;
  obj->statusCallback = cb;
  obj->callbackData = cbData;
  obj->journalComm = jnl;
  obj->journalReplyComm = jnlInbound;
  obj->caseSensitive = 1;
  obj->producerTxn = tlNewProducerTxn(sess, cb, 0, cbData);
  if (!obj->producerTxn) {
    ZORFREE(obj);
    return nullptr;
  }
  const clientOptions* o = baOptions(sess);
  tlInitialzeEx(obj->producerTxn, o ? o->txnByteLimit : 0, sess ? sess->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT) : 0,
                o ? o->verbosity : 0);
  return obj;
}

void baDeleteBackupObjImpl(backupPrivObject_t* obj) {
  if (!obj) return;
  if (obj->namePattern) ZORFREE(obj->namePattern);
  // The client-to-client link of remote requests ends its sessions with it.
  delete static_cast<C2C*>(obj->remoteLink);
  tlDeleteProducerTxn(obj->producerTxn);
  ZORFREE(obj);
}

void baSetTxnQImpl(backupPrivObject_t* obj, fifoObject* q) {
  if (obj) tlSetTxnQ(obj->producerTxn, q);
}
void baSetIdObjectImpl(backupPrivObject_t* obj, idObject_t* id) {
  if (obj) tlSetIdObject(obj->producerTxn, id);
}
void baSetSnapObjPImpl(backupPrivObject_t* obj, ZccPISnapshot* snap) {
  if (obj) tlSetSnapObjP(obj->producerTxn, snap);
}

void baFreeSpecBuffersImpl(backupSpec* req) {
  if (!req) return;
  if (req->nameLimits) {
    ZORFREE(req->nameLimits);
    req->nameLimits = nullptr;
  }
  if (req->errorMsgId) {
    ZORFREE(req->errorMsgId);
    req->errorMsgId = nullptr;
  }
  if (req->asrWorkBlock) {
    ZORFREE(req->asrWorkBlock);
    req->asrWorkBlock = nullptr;
  }
  if (req->asrFileSpec) {
    fmDeleteFileSpec(req->asrFileSpec);
    req->asrFileSpec = nullptr;
  }
}

namespace {

// Code 83 of kind 38 with a value for the request's name.
void journalStatus(backupPrivObject_t* obj, backupSpec* req, int value) {
  if (!obj->statusCallback) return;
  StatusCallbackInfo s;
  memset(&s, 0, sizeof s);
  s.subCode = 38;
  s.resultCode = value;
  s.value = req->objectType;
  s.fileSpec = req->fileSpec;
  (void)obj->statusCallback(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&s), obj->callbackData);
}

// Reopens a lost session: at most limit attempts (0: no limit).  The last result.
int checkAndReopen(backupPrivObject_t* obj, int limit, bool ping) {
  Sess_o* s = obj->sess;
  const SessLockGuard hold(s, TRYLOCK);
  if (!hold.held()) return 0;
  int rc = CheckSession(s, static_cast<sessLoadPolicy_t>(0));
  if (rc != 0 && ping) rc = cuPing(s);
  for (int n = 0; lostSession(rc) && (limit == 0 || n < limit); ++n) {
    rc = ReopenSess(s, tlHandleReopenCallBackProd, obj->producerTxn ? obj->producerTxn->priv : nullptr);
    if (rc == 0 && ping) rc = cuPing(s);
  }
  return rc;
}

bool fromFileList(const backupSpec* req) {
  return req->fileSpec && req->fileSpec->frontEndWord[BA_FRONTEND_FILELIST] != 0;
}

// The object a group leader's request names can be read here.
bool leaderIsLocal(backupSpec* req) {
  Attrib a{};
  return req->fileSpec && fioGetAttrib(req->fileSpec, &a, 0) == 0;
}

}  // namespace

void baDecideJournal(backupPrivObject_t* obj, backupSpec* req, bool candidate) {
  bool useJournal = false;
  if (candidate && obj->journalComm) {
    int state = JF_JOURNAL_INACTIVE;
    const clientOptions* o = baOptions(obj->sess);
    const char* server = o ? o->myPrimaryServerName : "";
    const char* node = obj->sess ? obj->sess->sessGetString(SESS_ATTR_NODENAME) : nullptr;
    if (!node) node = "";
    int lastRc = jnlContact(obj->journalComm, server, node, req->fileSpec, req->isEntireFilespace, &state);
    if (lastRc != 0)
      trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL,
                   "baRequestHandler(): the journal daemon did not answer for %s (rc %d): the backup will not "
                   "use the journal.\n",
                   req->fileSpec->fs ? req->fileSpec->fs : "", lastRc);
    useJournal = state == JF_JOURNAL_VALID && req->fsIntegrityRc == 0;
    req->journalState = state;
    req->journalNotify = state == JF_JOURNAL_VALID || state == JF_JOURNAL_INVALID_ACTIVE ? 1 : 0;
    // A whole file space: the daemon hears how this backup runs, then is asked again.
    if (req->isEntireFilespace) {
      int notice = 0;
      if (state == JF_JOURNAL_INVALID_ACTIVE) {
        notice = JF_STARTING_INITIAL_BACKUP;
      } else if (state == JF_JOURNAL_VALID && req->fsIntegrityRc != 0) {
        journalStatus(obj, req, req->fsIntegrityRc);
        req->journalState = JF_JOURNAL_INVALID_ACTIVE;
        useJournal = false;
        notice = JF_RESET_JOURNAL;
      }
      if (notice != 0) {
        journalStatus(obj, req, 5);
        const char* fsName = req->fileSpec->fs ? req->fileSpec->fs : "";
        lastRc = jnlNotify(obj->journalComm, server, node, fsName, 0, 0, notice, 0, 0);
        if (lastRc != 0)
          TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baRequestHandler(): journal notification %d failed: %d\n",
                   notice, lastRc);
      }
      if (lastRc == 0) {
        int again = state;
        const int rc2 = jnlContact(obj->journalComm, server, node, req->fileSpec, 1, &again);
        if (rc2 != 0)
          TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baRequestHandler(): the second journal contact failed: %d\n",
                   rc2);
      }
    }
  }
  req->journaled = req->journaled && useJournal ? 1 : 0;
  if (req->forceAbsolute && req->journaled == 1)
    nlprintf(kMsgAbsoluteWithJournal, req->fileSpec->fs ? req->fileSpec->fs : "");
}

namespace {

// A VM request held by the dispatcher that ends without a request record: no end of its
// transactions gives its place back, so it is given back here (else the dispatcher
// never reports complete).
void releaseVmPlace(ZccBackupController* ctl, const backupSpec* req) {
  if (ctl && ctl->bacBoolRequest(baC_QueryVmDispatch) == 1)
    ctl->bacDispatcher(baC_DispComplete, static_cast<unsigned>(req->baSpecID));
}

// The vApp backup's messages and server events.
constexpr unsigned kMsgVAppStart = 2099;       // vApp, containers, host
constexpr unsigned kMsgVAppDone = 2198;        // vApp
constexpr int kEvtVAppStarted = 14324;
constexpr int kEvtVAppCompleted = 14289;
constexpr int kEvtVAppFailed = 14293;
constexpr uint8_t kEvtClassVAppStarted = 40;
constexpr uint8_t kEvtClassVAppCompleted = 10;
constexpr uint8_t kEvtClassVAppFailed = 8;
// Kind of the status message of code 83.
constexpr int32_t kStatusMessage = 11;

const char* text(const DString& d) { return d.getAsString() ? d.getAsString() : ""; }

// Code 83 of the message kind with text (freed here) and value; then, after the task
// status's messages are flushed, once more with an empty message.
void vAppStatus(backupPrivObject_t* obj, ZccBackupController* ctl, char* message, int value) {
  if (obj->statusCallback) {
    StatusCallbackInfo s{};
    s.subCode = kStatusMessage;
    s.value = value;
    s.text1 = message;
    (void)obj->statusCallback(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&s), obj->callbackData);
    if (ZccTaskStatus* task = ctl ? ctl->bacGetTaskObject() : nullptr) task->ccFlushMessages();
    char empty[1] = "";
    s.text1 = empty;
    (void)obj->statusCallback(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&s), obj->callbackData);
  }
  if (message) ZORFREE(message);
}

// A report of code for the request's file name, with a return code.
void vAppReport(backupPrivObject_t* obj, backupSpec* req, int code, int rc) {
  if (!obj->statusCallback) return;
  TxnBlock b{};
  b.type = 1;
  b.objName = req->fileSpec;
  b.objRc = rc;
  (void)obj->statusCallback(code, &b, obj->callbackData);
}


// The vApp's end: completed when the completion and the stored result are both 0, else
// failed.
void completeVApp(backupPrivObject_t* obj, backupSpec* req, ZccBackupController* ctl, dsVAppEntry_t* v,
                  vmAPISendData* api) {
  const char* node = obj->sess ? obj->sess->sessGetString(SESS_ATTR_NODENAME) : "";
  const int done = PerformVAppCompletion(obj->sess, api, v);
  char* message = nullptr;
  if (done == 0 && v->result == 0) {
    const std::string members = std::to_string(v->memberCount);
    cuLogEvent(kEvtClassVAppCompleted, obj->sess, kEvtVAppCompleted, text(v->name), text(v->containerName1),
               text(v->containerName2), v->full ? "Full" : "Incremental", text(v->identText), node, members.c_str(),
               text(v->hostText));
    nlMessage(&message, kMsgVAppDone, text(v->name));
    vAppReport(obj, req, BA_CB_COMMITTED, 0);
  } else {
    cuLogEvent(kEvtClassVAppFailed, obj->sess, kEvtVAppFailed, text(v->name), text(v->containerName1),
               text(v->containerName2), text(v->identText), node, text(v->hostText));
    vAppReport(obj, req, BA_CB_FAILED, v->result);
    nlMessage(&message, static_cast<unsigned>(kEvtVAppFailed), text(v->name), text(v->containerName1),
              text(v->containerName2), text(v->identText), node, text(v->hostText));
  }
  vAppStatus(obj, ctl, message, v->result);
}

// A vApp request, handled whole: its start told, its description sent, one VM request
// queued per member; without members (or when the description failed) it is completed
// at once.  0.
int vAppRequest(backupPrivObject_t* obj, backupSpec* req, ZccBackupController* ctl) {
  auto* v = static_cast<dsVAppEntry_t*>(req->vAppEntry);
  if (!v) {
    releaseVmPlace(ctl, req);
    return RC_INVALID_PARM;
  }
  const char* node = obj->sess ? obj->sess->sessGetString(SESS_ATTR_NODENAME) : "";
  cuLogEvent(kEvtClassVAppStarted, obj->sess, kEvtVAppStarted, text(v->name), text(v->containerName1),
             text(v->containerName2), "Incremental Forever - Full", text(v->identText), node, text(v->hostText));
  char* message = nullptr;
  nlMessage(&message, kMsgVAppStart, text(v->name), text(v->containerName1), text(v->containerName2),
            text(v->hostText));
  vAppStatus(obj, ctl, message, 0);
  vAppReport(obj, req, BA_CB_PROCESSED, 0);
  vmAPISendData* api = nullptr;
  v->result = BackupVAppInfo(obj->sess, &api, v);
  if (v->result == RC_TXN_REQUEUE) {
    CloseAPISession(api);
    v->result = 0;
    vAppReport(obj, req, BA_CB_REMOVED, 0);
    if (ctl) ctl->bacDispatcher(baC_DispRequeue, static_cast<unsigned>(req->baSpecID));
    return 0;
  }
  if (v->result == 0 && ctl) {
    for (dsVmEntry_t* vm : v->members) {
      if (!vm) continue;
      const baVAppMemberQueued q = baQueueVAppMember(ctl, obj->sess, req, vm);
      if (q == baVAppMemberQueued::noSpec) break;
      if (q == baVAppMemberQueued::queued) v->queuedMembers++;
    }
  }
  if (v->queuedMembers == 0) completeVApp(obj, req, ctl, v, api);
  if (ctl) ctl->bacDispatcher(baC_DispComplete, static_cast<unsigned>(req->baSpecID));
  CloseAPISession(api);
  return 0;
}


}  // namespace

baVAppMemberQueued baQueueVAppMember(ZccBackupController* ctl, Sess_o* sess, const backupSpec* req, dsVmEntry_t* vm) {
  const dsBackType_t kind = req->backType == backType_VAppIfFull ? backType_VMBackIfFull : backType_VMBackIfIncr;
  fileSpec_t* f = fmNewFileSpec("", "", "");
  if (!f) return baVAppMemberQueued::noSpec;
  backupSpec m = baInitDefaultSpec(nullptr, kind);
  m.fileSpec = f;
  m.vmEntry = vm;
  m.serverFsTable = req->serverFsTable;
  m.clientFsTable = req->clientFsTable;
  m.filesOnly = 1;
  m.sparseTree = 0;
  m.processed = 1;
  m.vmFlag = 1;
  m.snapGroup.snapshot[0] = m.snapGroup.snapshot[1] = m.snapGroup.snapshot[2] = 1;
  m.virtualFsName = vm->viEntry.vmName;
  if (fmSetFileSpace(f, vm->viEntry.vmName) != 0) {
    fmDeleteFileSpec(f);
    return baVAppMemberQueued::refused;
  }
  fmSetFsCsType(f, 1);
  if (ctl->bacRequestHandler(sess, &m) == 0) return baVAppMemberQueued::queued;
  fmDeleteFileSpec(f);
  return baVAppMemberQueued::refused;
}

int baRequestHandlerImpl(backupPrivObject_t* obj, backupSpec* req) {
  if (!obj || !req || !req->fileSpec) return RC_INVALID_PARM;
  // Taken now: once the request's last transaction is finished a VM request held by the
  // dispatcher is freed, which may be before this returns.
  ZccBackupController* const ctl = req->controller;
  // 1. The session.
  int rc = checkAndReopen(obj, 4, true);
  // 2.
  if (req->backType == backType_VAppIfFull || req->backType == backType_VAppIfIncr) return vAppRequest(obj, req, ctl);
  // 3.-5.
  bool candidate = false;
  if (req->backType == backType_Incremental || req->backType == backType_IncrByDate) {
    req->updateIncrDate = req->isEntireFilespace ? 1 : 0;
    candidate = req->isWildcarded && req->isSubdirsIncluded;
  }
  if (req->isJournalDirSpec == 1) candidate = false;
  if (fromFileList(req)) {
    candidate = false;
  } else if (req->backType != backType_VMScan) {
    rc = baPrepareRequest(obj, req);
  }
  // 6.-9.
  if (rc == 0) {
    baDecideJournal(obj, req, candidate);
    // 10.
    rc = baProcessRequest(obj, req);
  } else {
    releaseVmPlace(ctl, req);
  }
  // 11.
  if (rc == RC_BA_REPORTED) {
    if (ctl) ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
    return 0;
  }
  return rc;
}

int baHandleFsRename(Sess_o* sess, backupSpec* req, baStatusCallback_t cb, void* cbData) {
  if (!sess || !req || !req->fileSpec) return RC_INVALID_PARM;
  fsRenameState_t client = FSRS_NOT_SET;
  int rc = fsGetFsRenameState(sess, &client);
  if (rc != 0) return rc;
  if (client == FSRS_NOT_APPLICABLE || client == FSRS_SERVER_NO) return 0;
  if (!req->serverFsTable) return 0;
  uint32_t fsID = 0;
  int found = 0;
  fsRenameState_t fs = FSRS_NOT_SET;
  rc = fsGetFsRenameId(sess, req->fileSpec, &fsID, req->serverFsTable, &found, &fs);
  if (rc != 0 || !found) return rc;
  if (!(fs == FSRS_MB_NEVER || (fs == FSRS_MB_CHECK && client == FSRS_SERVER_FORCE))) {
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "baHandleFsRename: client state %d, file-space state %d\n",
             static_cast<int>(client), static_cast<int>(fs));
    return 0;
  }
  fsRenameState_t state = client;
  if (client == FSRS_PROMPT) {
    TxnBlock b{};
    b.type = 1;
    b.objName = req->fileSpec;
    state = fsSwitchRcToFsrs(cb ? cb(BA_CB_FSRENAME_PROMPT, &b, cbData) : RC_USER_ABORT);
  }
  if (state == FSRS_NO_ACTION) return RC_USER_ABORT;
  return fsUpdFilespace(sess, req->fileSpec, fsID, req->serverFsTable, state);
}

ZccIEOptValFs* baHandleFileSpaceInclExcl(clientOptions* opts, fileSpec_t* fspec) {
  if (!opts || !fspec || !opts->includeExclude) return nullptr;
  const char* vol = fmGetRealVolume(fspec);
  if (!vol || !*vol) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baHandleFileSpaceInclExcl: the file space has no volume name\n");
    return nullptr;
  }
  // A rule names the file space: any object below it stands for it.
  const std::string name = std::string(vol) + "/FSHL/FSLL";
  int found = 0;
  void* values = checkIncludeExcludeForOptValues(opts->includeExclude->fileInExList, name.c_str(), IE_FN_FS,
                                                 fspec->bIsFSCaseSensitive ? 1 : 0, &found);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baHandleFileSpaceInclExcl: %s INCLUDE.FS rule for %s\n",
           found && values ? "an" : "no", vol);
  return found ? static_cast<ZccIEOptValFs*>(values) : nullptr;
}

// Fields of the file-space update the statistics send.
constexpr uint16_t kFsUpdMaxPath = 0x800, kFsUpdObjCount = 0x1000;

int DumpFSStats(backupPrivObject_t* obj, backupSpec* req) {
  if (!req || !req->fsStats) return 0;
  auto* st = static_cast<fsStatsObject*>(req->fsStats);
  Sess_o* s = obj ? obj->sess : nullptr;
  fileSpec_t* f = req->fileSpec;
  const bool fullPass = (st->ctorFlag & BA_FS_STATS_FULL_INCR) != 0;
  const bool clean = !obj || tlGetFuncSpecRC(obj->producerTxn) == 0;
  // The server keeps the figures of the file space when it can (function 38).  The local
  // catalogue server takes no file-space update (it ends the session on one, whatever its
  // function map says): its figures stay in the statistics file.
  const clientOptions* opts = s ? s->sessGetOptions() : nullptr;
  const bool localCatalogue = opts && opts->optIsSnapriftManager();
  auto updateServer = [&](uint16_t field, uint32_t* maxPath, uint32_t* count) {
    if (!s || localCatalogue || !f || f->fsID == 0 || !f->fs) return;
    // The function-map test notes its reason in the session: under the session's lock too.
    SessLockGuard hold(s);
    const int rc = !s->sessTestFuncMap(SESS_FUNC_FS_UPDATE_EX)
                       ? 0
                       : cuFSUpdEx(s, f->fsID, field, f->fs, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                   s->sessIsUnicodeEnabled() ? 1 : 0, maxPath, count);
    hold.unlock();
    if (rc != 0)
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "DumpFSStats: the file-space update %u of %s failed: %d\n",
               static_cast<unsigned>(field), f->fs, rc);
  };
  const uint64_t stored = st->loadUint32Stat(fsStatMaxPath);
  if (st->maxPath > stored || (fullPass && clean)) {
    uint32_t maxPath = static_cast<uint32_t>(st->maxPath);
    updateServer(kFsUpdMaxPath, &maxPath, nullptr);
  }
  if (fullPass && clean) {
    // The scan compares a directory's count when the next one starts: the last one is
    // compared here.
    if (st->workWord3 > st->maxDirCount) {
      st->maxDirCount = st->workWord3;
      snprintf(st->maxDirName, sizeof st->maxDirName, "%s", st->workName);
    }
    uint32_t objects = st->totalLocalFiles + st->totalLocalDirs;
    updateServer(kFsUpdObjCount, nullptr, &objects);
  }
  return st->DumpStatsToIniFile();
}

namespace {

// Request kinds.
bool isIncrementalKind(dsBackType_t k) { return k == backType_Incremental || k == backType_IncrByDate; }
// The kinds compared with the file space's state on the server: the incrementals and the
// group incremental.
bool comparesWithServer(dsBackType_t k) { return isIncrementalKind(k) || k == backType_GroupIncremental; }
bool isImageKind(dsBackType_t k) {
  return k == backType_Image || k == backType_ImageIncrByDate || k == backType_ImageOther;
}
bool isVmKind(dsBackType_t k) {
  return k == backType_VMBackFull || k == backType_VMBackIncr || k == backType_VMBackIfFull ||
         k == backType_VMBackIfIncr || k == backType_VMScan || k == backType_VMBackOther1 ||
         k == backType_VMBackOther2;
}
// The kinds that register no file space of their own.
bool registersNoFilespace(dsBackType_t k) {
  return k == backType_NasDifferential || k == backType_NasFull || k == backType_MonitorProcess ||
         k == backType_MailDatabase || k == backType_Database || isVmKind(k);
}

// Object types whose file space may have been renamed, and those the platform prepares
// (they are backed up selectively).
bool objectTypeMayBeRenamed(int32_t ot) { return ot == 1 || ot == 2 || ot == 4 || ot == 1048576; }
bool objectTypeIsPlatformPrepared(int32_t ot) {
  switch (ot) {
    case 32: case 64: case 128: case 256: case 512: case 2048: case 4096: case 8192: case 16384: case 32768:
    case 65536: case 131072: case 262144: case 2097152:
      return true;
    default:
      return false;
  }
}

// The path and name parts against the server's limits: 0, 128 or 119.
int checkNameLengths(const backupSpec* req) {
  const fileSpec_t* f = req->fileSpec;
  const fileNameLimits* lim = static_cast<const fileNameLimits*>(req->nameLimits);
  const size_t hl = f->hl ? strlen(f->hl) : 0, ll = f->ll ? strlen(f->ll) : 0;
  if (hl > lim->maxPath) return ll > lim->maxName ? RC_NAME_TOO_LONG : RC_PATH_TOO_LONG;
  return ll > lim->maxName ? RC_NAME_TOO_LONG : 0;
}

// The preparation the request's object type asks for.
int prepareByObjectType(backupPrivObject_t* obj, Sess_o* s, backupSpec* req) {
  fileSpec_t* f = req->fileSpec;
  const int32_t ot = req->objectType;
  int rc = 0;
  if (objectTypeMayBeRenamed(ot) && !isVmKind(req->backType)) {
    if (!f->fs || !strstr(f->fs, "SystemState")) fmParseUncName(f, 0);
    rc = baHandleFsRename(s, req, obj->statusCallback, obj->callbackData);
  }
  if (objectTypeIsPlatformPrepared(ot)) {
    req->backType = backType_Selective;
    rc = psPrepareObjectForBackup(s, obj->statusCallback, obj->callbackData, req);
  }
  return rc;
}

// The file space registered with the server: a group's leader's, or the request's own.
int registerFilespace(Sess_o* s, backupSpec* req) {
  fileSpec_t* f = req->fileSpec;
  const char* fsName = nullptr;
  if (req->inGroup && req->groupLeaderSpec) {
    const int rc =
        fsPrepareFilespace(s, req->clientFsTable, req->serverFsTable, req->groupLeaderSpec, &fsName, nullptr);
    if (rc == 0) {
      f->fsID = req->groupLeaderSpec->fsID;
      f->bIsFSCaseSensitive = req->groupLeaderSpec->bIsFSCaseSensitive;
    }
    return rc;
  }
  if (registersNoFilespace(req->backType)) return 0;
  return fsPrepareFilespace(s, req->clientFsTable, req->serverFsTable, f, &fsName, nullptr);
}

// The file space's state on the server: a fail-over server's write delay (6702, reported
// here), and for the kinds compared with the server its last complete incremental and
// integrity.
int checkServerFilespace(backupPrivObject_t* obj, Sess_o* s, backupSpec* req) {
  fileSpec_t* f = req->fileSpec;
  const dsBackType_t k = req->backType;
  corrSTable_t* st = req->serverFsTable;
  _CorrSInfo* e = st ? st->ctFindItem(f->fsID, f->fs) : nullptr;
  const bool incr = comparesWithServer(k);
  const int32_t delay = e ? st->ctGetFailOverWriteDelay(e) : 0;
  if (e && delay >= 1) {
    if (incr) req->incrDate = st->ctGetBackCompleteDate(e);
    // The report carries the delay (minutes) as a time.
    uint32_t h = 0, m = 0, sec = 0;
    dsFormatTime(static_cast<double>(delay) * 60, &h, &m, &sec);
    char shown[32];
    snprintf(shown, sizeof shown, "%02u:%02u:%02u", h, m, sec);
    baReportFailed(obj, f, nullptr, RC_FS_READ_ONLY_ADD, false, shown);
    return RC_FS_READ_ONLY_ADD;
  }
  if (!incr) return 0;
  if (!e) return RC_BA_FS_UNKNOWN;
  req->incrDate = st->ctGetBackCompleteDate(e);
  if (k != backType_GroupIncremental) {
    req->fsIntegrityRc = st->ctCheckFSIntegrity(s, f->fs);
    req->isIntegral = req->fsIntegrityRc == 0 ? 1 : 0;
    if (req->fsIntegrityRc != 0) req->journaled = 0;
  }
  // A long-name name space: a part of the file space is renamed into its own name space.
  if (k != backType_IncrByDate && (f->nameSpace == 2 || f->nameSpace == 4) &&
      (req->isEntireFilespace == 0 || req->filesOnly == 1 || req->dirsOnly == 1)) {
    fmSetLongNameInfo(f, kLongNameHandling);
    fmSetRenameToNameSpace(f, f->nameSpace);
  }
  return 0;
}

// The file space's include rule, then the disk cache is for incrementals only.
void applyFilespaceOptions(Sess_o* s, backupSpec* req) {
  const fileSpec_t* f = req->fileSpec;
  if (req->backType != backType_Incremental) {
    req->diskCacheMethod = 0;
    return;
  }
  if (s) {
    if (const ZccIEOptValFs* v = baHandleFileSpaceInclExcl(s->sessGetOptions(), req->fileSpec)) {
      if (v->ovMemEff1) {
        req->memEfficient = static_cast<uint8_t>(v->memEffValue);
        req->diskCacheMethod = v->diskCacheMethod;
      }
      if (v->ovDiskCacheLocation) {
        const size_t n = strnlen(v->diskCacheLocation, sizeof req->diskCacheLocation - 1);
        memcpy(req->diskCacheLocation, v->diskCacheLocation, n);
        req->diskCacheLocation[n] = '\0';
      }
    }
  }
  if (req->diskCacheLocation[0] == '\0' && f->fs)
    snprintf(req->diskCacheLocation, sizeof req->diskCacheLocation, "%s", f->fs);
}

// The file system's statistics of the last backup, counted on by this one (a caller's
// own object is kept).  A file without figures starts them at zero.
void loadFsStats(backupSpec* req) {
  const fileSpec_t* f = req->fileSpec;
  if (req->fsStats || fromFileList(req) || req->groupFsId != 0 || !f->fs) return;
  auto* st = new (std::nothrow) fsStatsObject(f->fs, 0);
  if (!st) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baPrepareRequest: no memory for the statistics of %s\n", f->fs);
    return;
  }
  st->LoadStatsFromIniFile();
  req->fsStats = st;
}

}  // namespace

int baPrepareRequest(backupPrivObject_t* obj, backupSpec* req) {
  Sess_o* s = obj->sess;
  // The producer's hold on the session first, so that no consumer uses it while it is
  // checked and reopened; the session's lock nests.
  fifoObject* q = tlGetTxnQ(obj->producerTxn);
  SessLockGuard hold(s, s ? tlProducerSessLock(q, s) : -1, SessLockGuard::Adopt{});
  // A lost session is reopened until it is back or fails otherwise; a session still
  // failed fails the steps that use it, which report it.
  const int sessRc = checkAndReopen(obj, 0, false);
  if (sessRc != 0) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baPrepareRequest: session check rc %d\n", sessRc);
  int rc = SetNameLimits(s, req);
  if (rc != 0) return rc;  // the guard unlocks the session
  rc = checkNameLengths(req);
  if (rc == 0) SetLogicalFileGroupingFlag(s && s->sessTestFuncMap(SESS_FUNC_GROUPING) ? 1 : 0);
  if (rc == 0) rc = prepareByObjectType(obj, s, req);
  if (rc == 0) rc = registerFilespace(s, req);
  if (rc == 0) rc = checkServerFilespace(obj, s, req);
  if (rc == 0) applyFilespaceOptions(s, req);
  if (rc == 0) loadFsStats(req);
  hold.unlock();
  // A failure is reported once, here; the fail-over delay was reported where it was found.
  if (rc != 0 && rc != RC_FS_READ_ONLY_ADD) {
    baReportFailed(obj, req->fileSpec, nullptr, rc);
    rc = RC_BA_REPORTED;
  }
  return rc;
}

namespace {

// A snapshot-difference request: its change log is run, or without one a full
// incremental is asked for.  0, or 140 once a failure was reported.
int snapDiffStep(backupPrivObject_t* obj, backupSpec* req) {
  tlSetFuncSpecSnapdiffFullIncrFlag(obj->producerTxn, 0);
  if (req->snapshotPreRc != 0) {
    baScanDrivers().snapDiffError(obj, req, req->snapshotPreRc);
    return RC_BA_REPORTED;
  }
  baScanDrivers().showSnapDiffStart(req);
  if (!req->changeLogDb) {
    tlSetFuncSpecSnapdiffFullIncrFlag(obj->producerTxn, 1);
    return 0;
  }
  const int rc = baScanDrivers().snapDiff(obj, req);
  if (rc == 0) return 0;
  baScanDrivers().snapDiffError(obj, req, rc);
  return RC_BA_REPORTED;
}

// The request's shared record in the transaction logic: 0 or 102.
int createFuncSpec(backupPrivObject_t* obj, backupSpec* req) {
  const dsBackType_t k = req->backType;
  txnFuncSpec_t fs;
  tlInitFuncSpecInfo(&fs);
  fs.producer = obj->producerTxn;
  fs.fileSpec = req->fileSpec;
  fs.objectType = req->objectType;
  fs.incremental = isIncrementalKind(k);
  fs.byDate = k == backType_IncrByDate;
  fs.imageDateFlag = isImageKind(k);
  fs.pluginValue = req->pluginValue;
  fs.nasOpType = k == backType_NasFull ? 1 : k == backType_NasDifferential ? 2 : 0;
  fs.entireFilespace = req->isEntireFilespace;
  fs.imageOptions = req->imageOptions;
  fs.snapObj = tlGetSnapObjP(obj->producerTxn);
  fs.groupLeaderSpec = req->groupLeaderSpec;
  fs.failCount = req->failCount;
  fs.clientFsTable = req->clientFsTable;
  fs.serverFsTable = req->serverFsTable;
  fs.groupTable = req->groupTables[0];
  fs.snapGroup = req->snapGroup;
  fs.snapValue = req->snapValue;
  // The objects of a group request are bound to the group's class.
  fs.mcNumbers[0] = req->groupMcNum;
  fs.mcNumbers[1] = req->groupCgNum;
  fs.reqKind = k;
  fs.fsUpdateTimes = req->updateIncrDate;
  fs.dispatchValue = req->baSpecID;
  memcpy(fs.processToken, req->processToken, sizeof fs.processToken);
  fs.flagByte = req->moverType;
  fs.journalNotify = obj->journalComm && comparesWithServer(k) && req->journalNotify;
  return tlCreateFuncSpecInfo(&fs);
}

// The start of the incremental, recorded on the server.
void recordIncrementalStart(backupPrivObject_t* obj, backupSpec* req) {
  SessLockGuard hold(obj->sess);
  fsIncrDateUpdate(obj->sess, req->fileSpec->fsID, req->fileSpec->fs, 8, nullptr);
}

// A request another client runs: 0, with *local false when offload mode 2 replaces the
// local run, or the remote run's code, logged, with no local run (the request still
// ends, so that its end reaches the consumers).
int runRemote(backupPrivObject_t* obj, backupSpec* req, bool* local) {
  const int rc = baHandleRemote(obj, req);
  if (rc != 0) {
    char* text = nullptr;
    nlLogMessage(&text, kMsgUnexpected, "baProcessRequest", "baHandleRemote failed", rc, trSrcFile, __LINE__);
    if (text) ZORFREE(text);
    *local = false;
    return rc;
  }
  req->processed = 1;
  if (req->offloadMode == 2) *local = false;
  return 0;
}

// An incremental: through the journal when it is used, else a walk.
int runIncremental(backupPrivObject_t* obj, backupSpec* req) {
  if (req->journaled == 1) {
    req->journalFullFs = req->isEntireFilespace;
    const int rc = baScanDrivers().journaled(obj, req);
    // Renamed directories still queued update the file space's dates when the last ends.
    if (req->controller && req->controller->bacChangeReturnNum(baC_NumJbbSpecs, 0, req->fileSpec->fs) > 0)
      tlSetFuncSpecfsUpdateTimes(obj->producerTxn, 0, 0);
    return rc;
  }
  if (req->isEntireFilespace == 1 && req->fsStats)
    static_cast<fsStatsObject*>(req->fsStats)->ctorFlag |= BA_FS_STATS_FULL_INCR;
  return fromFileList(req) ? baScanDrivers().fileListIncremental(obj, req, nullptr)
                           : baScanDrivers().incremental(obj, req);
}

// A selective backup, an archive or a group's: a leader kept only on the server (under
// the group's virtual file space) has nothing to send and its request ends as it is.
int runSelective(backupPrivObject_t* obj, backupSpec* req, dsBackType_t k) {
  if (k == backType_Selective || k == backType_Archive) req->fileSpec->frontEndWord[FIO_FRONTEND_SELECTIVE] = 1;
  if (k == backType_Archive)
    if (const clientOptions* o = baOptions(obj->sess))
      if (o->archSymlinkAsFile == 1) req->fileSpec->frontEndWord[BA_FRONTEND_ARCH_FOLLOW] = 1;
  if (k == backType_GroupLeader && !leaderIsLocal(req)) {
    TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "baProcessRequest(): group leader %s%s%s is not a local object\n",
             req->fileSpec->fs ? req->fileSpec->fs : "", req->fileSpec->hl ? req->fileSpec->hl : "",
             req->fileSpec->ll ? req->fileSpec->ll : "");
    return 0;
  }
  return fromFileList(req) ? baScanDrivers().fileListSelective(obj, req) : baScanDrivers().selective(obj, req);
}

// The driver of the request's kind (offload mode 1, a local NAS backup only, runs none
// of the file-system and image drivers); 0 for a kind without one.
int runDriver(backupPrivObject_t* obj, backupSpec* req, dsBackType_t k) {
  const bool localOnly = req->offloadMode == 1;
  const baScanDrivers_t& d = baScanDrivers();
  switch (k) {
    case backType_Incremental:
    case backType_GroupIncremental:
      return localOnly ? 0 : runIncremental(obj, req);
    case backType_IncrByDate:
      return fromFileList(req) ? d.fileListIncremental(obj, req, &req->incrDate)
                               : d.partIncremental(obj, req, &req->incrDate);
    case backType_Archive:
    case backType_Selective:
    case backType_GroupFull:
    case backType_GroupLeader:
      return localOnly ? 0 : runSelective(obj, req, k);
    case backType_Image:
    case backType_ImageOther:
      return localOnly ? 0 : d.imgSelective(obj, req);
    case backType_ImageIncrByDate:
      return d.incrByImageDate(obj, req);
    case backType_NasDifferential:
    case backType_NasFull:
      return d.nasSelective(obj, req);
    case backType_MonitorProcess:
      return d.procMonitor(obj, req);
    case backType_MailDatabase:
      return d.vrnSend(obj, req);
    case backType_Database:
      return d.orxSend(obj, req);
    case backType_VMBackFull:
    case backType_VMBackIncr:
    case backType_VMBackIfFull:
    case backType_VMBackIfIncr:
    case backType_VMBackOther1:
    case backType_VMBackOther2:
      return d.vmBackFull(obj, req);
    case backType_EnumList:
      // The objects of an enumerated list are sent (BACKUP ENUMLIST): without a driver
      // none of the listed objects would be sent and the run would still end as a success.
      return d.objEnumSend(obj, req);
    case backType_VSSImage:
      return d.vssImage(obj, req);
    case backType_VMScan:
      return d.vmScan(obj, req);
    default:
      return 0;
  }
}

// A renamed directory's request: the last of a whole file space's updates its dates.
void endJournalDirRequest(backupPrivObject_t* obj, backupSpec* req) {
  const int left = req->controller->bacChangeReturnNum(baC_NumJbbSpecs, -1, req->fileSpec->fs);
  if (left <= 0 && req->journalFullFs == 1) tlSetFuncSpecfsUpdateTimes(obj->producerTxn, 1, 0);
}

// The snapshot set's volumes the controller has not recorded yet are recorded, and the
// snapshot's end is deferred to the run's completion: masked for a local request's
// cluster disk (only while the cluster is available) or other volume of just-in-time
// snapshots, imported for a remote request's other volumes.  A remote request's records
// are forgotten after.
void maskSnapshotSet(backupSpec* req) {
  auto* volumes = static_cast<LinkedList_t*>(req->clusterVolumes);
  ZccBackupController* ctl = req->controller;
  if (!volumes || !ctl) return;
  const bool remote = req->isRemoteRequest != 0;
  for (llNode_t* n = volumes->llGetNextItem(volumes, nullptr); n; n = volumes->llGetNextItem(volumes, n)) {
    const auto* v = static_cast<const baSnapSetVolume*>(volumes->llGetData(volumes, n));
    if (!v || !v->name || !ctl->bacRecordSnapVolume(v->name)) continue;
    if (psIsClusterVolume(v->name)) {
      if (!remote && fsubIsClusterAvailable()) ctl->bacBoolRequest(baC_SetSnapMask);
    } else if (v->justInTime) {
      if (!remote) ctl->bacBoolRequest(baC_SetSnapMask);
    } else if (remote) {
      ctl->bacBoolRequest(baC_SetSnapImport);
    }
  }
  if (remote) ctl->bacClearSnapVolumes();
}

// The file-system statistics written (after a run that succeeded or reported its
// failures) and released.
void endFsStats(backupPrivObject_t* obj, backupSpec* req, int rc) {
  if (rc == 0 || rc == RC_BA_REPORTED) DumpFSStats(obj, req);
  delete static_cast<fsStatsObject*>(req->fsStats);
  req->fsStats = nullptr;
}

}  // namespace

int baProcessRequest(backupPrivObject_t* obj, backupSpec* req) {
  const dsBackType_t k = req->backType;
  int rc = createFuncSpec(obj, req);
  if (rc != 0) {
    delete static_cast<fsStatsObject*>(req->fsStats);
    req->fsStats = nullptr;
    releaseVmPlace(req->controller, req);
    return rc;
  }
  // A group request: the opened group is the request's master group.
  if (req->groupOpened) {
    tlSetGroupOpened(obj->producerTxn, req->openGroupId);
    tlSetGroupFSID(obj->producerTxn, req->groupFsId);
  }
  if (req->updateIncrDate == 1 && obj->sess) recordIncrementalStart(obj, req);
  tlSetCompressStates(obj->producerTxn, req->compression, req->compressAlways);
  if (k == backType_SnapDiff && !req->fileSpec->fsIsUncName) rc = snapDiffStep(obj, req);
  bool local = rc == 0;
  if (rc == 0 && req->isRemoteRequest) rc = runRemote(obj, req, &local);
  if (local) rc = runDriver(obj, req, k);
  if (local && req->offloadMode != 2) maskSnapshotSet(req);
  if (req->isJournalDirSpec == 1 && req->controller && req->fileSpec) endJournalDirRequest(obj, req);
  if (req->fsStats) endFsStats(obj, req, rc);
  tlSetProdFinished(obj->producerTxn, req->processed);
  return rc;
}
