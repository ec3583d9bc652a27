// The GUI's backup: the begin answer with the option defaults, then one request per
// object, each in a transaction of its own.  The first request of a backup makes the
// backup context (controller, status output, tables); the request marked finished
// waits for the controller and answers with the outcome.  The context lives between
// requests in the connection thread's own slot.
#include <string.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/plugin/image.h"
#include "common/ba/plugin/nas.h"
#include "common/ba/plugin/vrnobj.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/thrd/anchor.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/psproc.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/sess/sysobj.h"
#include "common/ut/svc/oper.h"
#include "common/ut/testflag.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"
#include "diagent/agent/diauth.h"
#include "diagent/agent/dibackctx.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/distate.h"
#include "diagent/agent/distatus.h"
#include "diagent/agent/divm.h"
#include "diagent/common/dimap.h"
#include "diagent/dicu/diconn.h"
#include "diagent/dicu/dicu.h"

namespace {

enum : int { kSessStrNode = 5 };
// The anchor's slot of the snapshot-writer thread.
enum : int { kAnchorSnapshotWriter = 2 };
enum : int { kVrnMsgSize = 2303, kVrnNameSize = 1280 };
// The longest option string the GUI may give.
constexpr size_t kVmOptionMax = 1023;
// The GUI's image kind that baspec.h does not name.
enum : unsigned { kKindImageOther = 28 };
// The system-state kind and the range of the system-service kinds.
enum : unsigned { kKindSystemState = 25, kKindSystemFirst = 38, kKindSystemLast = 43 };
// The catalogue's "not available on this platform" of the change-log kind.
enum : unsigned { kMsgSnapDiffNotAvailable = 2835 };
// The object type of a request for every system object, of the system state, of the
// system's recovery object.
enum : uint32_t { kSystemObjects = 0x27fbe0, kSystemState = 0x4000000, kRegistry = 0x20000 };
// A domain entry that names a path: the catalogue's "not a file system" and the answer's code.
enum : int { kMsgNotAFileSystem = 1071, RC_AGENT_PATH_IN_DOMAIN = 3005 };
enum : int32_t { kAsrObject = 0x800 };
// SNAPSHOTPROVIDERFS of the snapshot writer; the session's "no system state" flag; the
// catalogue's "system state not available".
enum : int { kProviderSnapshotWriter = 1, kSessBoolNoSystemState = 74,
             kMsgNoSystemState = 5186 };
// The request-failure answer: no size, object type 255, message type 66.
enum : unsigned { kFailType = 255, kFailMsgType = 66 };
// The messages of a failed backup: the backup's, a VM backup's and a file space's.
enum : unsigned { kMsgBackupFailed = 2832, kMsgVmFailed = 9380, kMsgFsFailed = 9308 };

}  // namespace

// An archive's class chosen by the GUI: the archive and archive-directory overrides
// of the policy point at it until the archive has ended (the scan binds its objects
// on the controller's threads, after the request has been queued), then are put back.
struct ArchiveClassOverride {
  policyObject_t* policy = nullptr;
  overRideMC* saved[2] = {nullptr, nullptr};
  overRideMC record{};
  std::string name;
  bool set = false;
  ~ArchiveClassOverride() {
    if (!set) return;
    policy->psqSetOverRideMC(policy, PS_OVR_ARCHMC, saved[0]);
    policy->psqSetOverRideMC(policy, PS_OVR_ARCHDIRMC, saved[1]);
  }
  // 0; 187 for a class the policy does not have (as ARCHMC does), 3001 for one
  // without an archive copy group.  "DEFAULT" becomes the options' archive class and
  // leaves the overrides alone.
  int apply(policyObject_t* p, clientOptions* opts, const char* className) {
    if (set) return 0;
    if (!p || !p->psqGetOverRideMC || !p->psqGetOverRideMC(p, PS_OVR_ARCHMC) ||
        !p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC))
      return 0;
    // Class names are the server's, in upper case; "DEFAULT" is the policy's default class.
    std::string upper = className;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    S_mclass* mc = upper == "DEFAULT" ? p->psqGetMC(p, nullptr, 0) : p->psqGetMC(p, upper.c_str(), 0);
    if (!mc || !mc->archiveCG) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diBackup(): management class '%s' %s\n", className,
               mc ? "has no archive copy group" : "is not in the policy");
      return mc ? static_cast<int>(RC_AGENT_NO_ARCHIVE_CG) : static_cast<int>(PS_RC_BAD_MC);
    }
    if (upper == "DEFAULT") {
      if (opts) opts->archMcRecord.mcP = mc;
      name = upper;
      return 0;
    }
    policy = p;
    saved[0] = p->psqGetOverRideMC(p, PS_OVR_ARCHMC);
    saved[1] = p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC);
    name = mc->name ? mc->name : className;
    record.name = name.c_str();
    record.mcP = mc;
    p->psqSetOverRideMC(p, PS_OVR_ARCHMC, &record);
    p->psqSetOverRideMC(p, PS_OVR_ARCHDIRMC, &record);
    set = true;
    return 0;
  }
};

namespace {

// The context in progress on this connection's thread.
thread_local controllerInfo_t* tBackupContext = nullptr;

// The controller's function state a backup of the kind opens with.
cliFuncState_t funcStateOf(unsigned kind) {
  if (diVmHypervKind(kind)) return 43;
  if (kind >= kKindSystemFirst && kind <= kKindSystemLast) return 42;
  switch (kind) {
    case backType_Incremental: case backType_IncrByDate: case kKindSystemState: return 1;
    case backType_Selective: return 0;
    case backType_Image: case kKindImageOther: return 14;
    case backType_Archive: return 3;
    case backType_ImageIncrByDate: return 15;
    case backType_NasDifferential: case backType_NasFull: return 17;
    case backType_GroupFull: return 25;
    case backType_GroupIncremental: return 26;
    case backType_GroupLeader: return 27;
    default: return 2;
  }
}

bool imageKind(unsigned kind) {
  return kind == backType_Image || kind == backType_ImageIncrByDate || kind == kKindImageOther;
}
bool nasKind(unsigned kind) { return kind == backType_NasDifferential || kind == backType_NasFull; }
bool incrementalKind(unsigned kind) { return kind == backType_Incremental || kind == backType_IncrByDate; }

// The routine each kind's requests go to.
enum class Routine { Incr, SelArch, Other };
Routine routineOf(unsigned kind) {
  if (incrementalKind(kind) || kind == backType_GroupIncremental || kind == backType_SnapDiff) return Routine::Incr;
  if (kind == backType_Selective || kind == backType_Archive || kind == backType_GroupFull) return Routine::SelArch;
  return Routine::Other;
}

}  // namespace

controllerInfo_t*& diThreadContext() { return tBackupContext; }

controllerInfo_t* diThreadContextOf(uint32_t tag) {
  return tBackupContext && tBackupContext->op.header.tag == tag ? tBackupContext : nullptr;
}

controllerInfo_t::~controllerInfo_t() {
  if (controller && !controller->bacBoolRequest(baC_QueryFinished)) {
    controller->bacAbortProcessing();
    controller->bacBoolRequest(baC_SetAllQueued);
    controller->bacWaitTillComplete(0);
  }
  if (groupList) {
    if (completedOk == 1) DoCloseGroup(serverSession, groupList);
    else DoRemoveGroup(serverSession, groupList);
    delete_LinkedList(groupList);
  }
  delete controller;
  delete statusOutput;
  // The controller has stopped: the mail-server object and its names are unused.
  if (mailDbList) delete_LinkedList(mailDbList);
  if (vrn) {
    vrnClose(vrn);
    delete_VrnObject(vrn);
  }
  // The controller has stopped: nothing binds any more.
  delete archiveClass;
  for (int pool : pools) zorpDestroy(pool, trSrcFile, __LINE__);
  if (localFsTable) delete_CorrCTable(localFsTable);
  if (serverFsTable) delete_CorrSTable(serverFsTable);
  delete groups[0];
  delete groups[1];
  diVmRelease(vm);
}

void backCleanup(backupSpec* request, controllerInfo_t* ctx, int rc) {
  tBackupContext = nullptr;
  if (request) baFreeSpecBuffersImpl(request);
  if (!ctx) return;
  diVmBackCleanup(ctx->vm, ctx->serverSession, rc);
  delete ctx;
}

int FinalMessage(int rc, fileSpec_t* fs) {
  if (rc == 0) return 0;
  const char* name = fs && fs->fs ? fs->fs : "";
  const char drive[2] = {fs ? fs->driveLetter : '\0', '\0'};
  char* text = nullptr;
  switch (rc) {
    case 11: nlLogsprintf(&text, 5012); break;
    case RC_CT_FS_NOT_FOUND: nlLogsprintf(&text, 1071, name); break;
    case 170: case RC_FSP_DRIVE_NOT_REMOTE: nlLogsprintf(&text, 1135, name, name); break;
    case RC_FSP_NO_LABEL: nlLogsprintf(&text, 1072, name); break;
    case RC_IMAGE_HAS_PROGRESSIVE_INCR: diMapText(&text, rc, name); break;
    case RC_FSP_NOT_CLUSTER_LETTER: nlLogsprintf(&text, 1151, drive); break;
    case RC_FSP_NOT_CLUSTER: nlLogsprintf(&text, 1151, name); break;
    case RC_FSP_CLUSTER_OFF_LETTER: nlLogsprintf(&text, 1153, drive); break;
    case RC_FSP_CLUSTER_OFF: nlLogsprintf(&text, 1153, name); break;
    case RC_FSP_WITNESS: nlLogsprintf(&text, 2344, name); break;
    // No names go with the other codes: a text that reads inserts gets empty ones (an
    // insert it reads and is not given would be read from past the arguments).
    default: diMapText(&text, rc, ""); break;
  }
  if (text) zorFree(text, trSrcFile, __LINE__);
  return 0;
}

int diBeginBackup(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diBeginBackup() data %p\n", data ? *data : nullptr);
  SessLockGuard hold(server);
  const int rc = CheckSession(server, SESS_LOAD_SESSION);
  hold.unlock();
  if (rc != 0) return rc;
  const int s = dicuSendBeginBackupResp(server, gui, data);
  return s == 0 ? diFlush(gui) : diLost(s);
}

namespace {

int endTxn(Sess_o* gui, unsigned char vote, int code) {
  int rc = dicuSendEndTxnResp(gui, vote, code, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc == 0 ? 0 : diLost(rc);
}

// The one end of a backup context (null: none yet): the slot forgets it, it is
// released once (its controller stopped first), then the GUI's transaction gets the
// vote and code, unless the GUI was already lost: lost, when nonzero, is returned.
int endBackup(Sess_o* gui, void** data, controllerInfo_t* ctx, unsigned char vote, int rc, int lost = 0) {
  if (data && *data == ctx) *data = nullptr;
  backCleanup(nullptr, ctx, rc);
  if (lost != 0) return lost;
  return endTxn(gui, vote, rc);
}

bool empty(const char* s) { return !s || !*s; }

// The copy group the kind stores into: 0, 3000 (no backup copy group) or 3001 (no
// archive copy group); the policy is loaded first.
// loaded: the policy was loaded for this request already (a reload would drop the
// class the request chose).
int copyGroupCheck(Sess_o* server, unsigned kind, bool loaded) {
  const int rc = loaded ? 0 : CheckSession(server, SESS_LOAD_POLICY);
  if (rc != 0) return rc;
  policyObject_t* p = server->sessGetPolicyObject();
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 0) : nullptr;
  if (!h) return RC_NO_MEMORY;
  if (kind == backType_Archive) return h->hasArchiveCG ? 0 : RC_AGENT_NO_ARCHIVE_CG;
  return h->hasBackupCG ? 0 : RC_AGENT_NO_BACKUP_CG;
}

// The GUI's choices for the backup go into the connection's option store: compression
// is added, the others replace theirs; the archive's link handling also goes into the
// thread's store the scan reads (1 yes, anything else the option's no, 2).  A request
// that names its file space turns the registry backup off.  A value is written only when
// it changes: the requests of one backup carry the same choices, and the controller's
// threads read the store while later requests come in (the compression choices they read
// as they start are read and written whole).
void applyRequestOptions(Sess_o* server, const diBackupReq& q) {
  auto set = [](int32_t& field, int32_t value) {
    if (__atomic_load_n(&field, __ATOMIC_RELAXED) != value) __atomic_store_n(&field, value, __ATOMIC_RELAXED);
  };
  clientOptions* o = server->sessGetOptions();
  if (o) {
    set(o->compression, __atomic_load_n(&o->compression, __ATOMIC_RELAXED) | q.compression);
    set(o->compressAlways, q.compressAlways);
    set(o->skipNtPermissions, q.skipNTPermissions);
    set(o->skipNtSecurityCrc, q.skipNTSecurity);
    set(o->tapePrompt, q.tapePrompt);
  }
  const int32_t follow = q.archSymLink == 1 ? 1 : 2;
  clientOptions* t = optGetThreadOptionP();
  if (o) set(o->archSymlinkAsFile, follow);
  if (t && t != o) set(t->archSymlinkAsFile, follow);
  if (o && q.fs[0]) set(o->backupRegistry, 0);
}

// Option texts the GUI may set for one backup, as on a command line: "-NAME=value", or
// "-NAME" with an empty value.  The option's answer is the request's code; a string that
// cannot be taken is only logged (267, or 1246 when too long).
int applyVmOptionString(clientOptions* o, const char* str) {
  if (empty(str)) return 0;
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "%s():VMCLI OVERRIDE client options from passed in VMCLI optionstring '%s'.\n",
           "diBackup", str);
  char* text = nullptr;
  auto logMsg = [&text](unsigned msg, auto insert) {
    nlLogsprintf(&text, msg, insert);
    if (text) zorFree(text, trSrcFile, __LINE__);
    text = nullptr;
  };
  int rc = 0;
  bool failed = false;
  if (strlen(str) > kVmOptionMax) {
    logMsg(1246, 1279);
    failed = true;
  }
  std::string copy(str, strnlen(str, kVmOptionMax + 1));
  if (!failed && copy[0] != '-') {
    logMsg(267, copy.c_str());
    failed = true;
  }
  if (!failed) {
    std::string name = copy.substr(1), value;
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    } else if (!name.empty() && name.back() == ' ') {
      name.pop_back();
    }
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    rc = o ? o->optValidateOptionCL(value.c_str(), name.c_str(), 0, 1, SRC_APPL) : RC_NO_MEMORY;
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__,
             "diBackup():VMCLI OVERRIDE client option %s, value='%s'. optValidateAnyOptionStr() rc=%d.\n",
             name.c_str(), value.c_str(), rc);
    if (rc != 0 && rc != 408) {
      logMsg(267, name.c_str());
      failed = true;
    }
  }
  if (failed) logMsg(267, copy.c_str());
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup():After VMCLI overrides DOMAIN.VMFULL=%s\n",
           o && o->domainVmFull ? o->domainVmFull : "");
  return rc;
}

// The GUI's snapshot commands replace the options' for the backup; a text is written
// only when it changes (the controller's threads read the store meanwhile).
void applySnapshotCommands(clientOptions* o, const diBackupReq& q) {
  if (!o) return;
  auto replace = [](char* option, size_t size, const char* given, const char* name) {
    if (empty(given) || strcmp(option, given) == 0) return;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): OVERRIDE optP->%s '%s' with '%s'...\n", "diBackup", name,
             option, given);
    snprintf(option, size, "%s", given);
  };
  replace(o->preSnapshotCmd, sizeof o->preSnapshotCmd, q.preSnapshotCmd, "preSnapshotCmd");
  replace(o->postSnapshotCmd, sizeof o->postSnapshotCmd, q.postSnapshotCmd, "postSnapshotCmd");
}

// A request another node's agent runs: that node, its address and port, and whether the
// request is the backup's last (the remote session ends with it).
void applyRemoteNode(backupSpec* request, const diBackupReq& q) {
  if (!q.isRemoteNode) return;
  snprintf(request->destNodeName, sizeof request->destNodeName, "%s", q.remoteNodeName);
  snprintf(request->destIpAddress, sizeof request->destIpAddress, "%s", q.remoteNodeHlAddress);
  snprintf(request->destCADportNum, sizeof request->destCADportNum, "%s", q.remoteNodeLlAddress);
  request->isRemoteRequest = 1;
  request->endRemoteSession = q.finished == 1 ? 1 : 0;
}

}  // namespace

fileSpec_t* diRequestFileSpec(const char* fs, const char* hl, const char* ll, char driveLetter, int* prc) {
  *prc = 0;
  fileSpec_t* f = fmNewFileSpec("", "", "");
  if (f && fmSetFileSpace(f, fs) == 0 && fmSetPathName(f, hl) == 0 && fmSetFileName(f, ll) == 0) {
    fmSetDriveLetter(f, driveLetter);
    return f;
  }
  fmDeleteFileSpec(f);
  *prc = RC_NO_MEMORY;
  return nullptr;
}

int diApplyRequestSettings(backupSpec* request, const diBackupReq& q, std::list<std::string>* texts) {
  request->isFullyWildcarded = q.fullyWildcarded;
  request->isWildcarded = q.wildcarded;
  request->isSubdirsIncluded = q.isSubdirsIncluded;
  request->processStartDir = q.backupVolInfo;
  request->dirsOnly = q.dirsOnly;
  request->filesOnly = q.filesOnly;
  request->journaled = q.journaled;
  request->sparseTree = q.solveSparseTree;
  // The engine reads the texts until the controller has stopped: the context keeps them.
  texts->emplace_back(q.archDescription);
  request->archiveDescription = texts->back().data();
  request->archiveValue = q.deleteAfterArchive;
  request->isEntireFilespace = q.isEntireFilespace;
  request->isEntireFsByPreview = 0;
  request->startsAtFsRoot = q.isRootDir;
  request->memEfficient = q.incrSpeed;
  request->isUseVSS = q.isUseVSS;
  request->registryHives[0] = request->registryHives[1] = q.backHives;
  request->objectType = static_cast<int32_t>(q.objectType);
  request->imageTOC = q.imageTOC;
  request->dRecover = q.dRecover;
  request->txnFilesOnly = q.txnFilesOnly;
  texts->emplace_back(q.DRImageDestination);
  request->drImageDestination = texts->back().data();
  request->diffSnapshotType = q.diffSnapshotType;
  fileSpec_t* f = request->fileSpec;
  if (!f) return 0;
  if (fmSetMacHfsFsName(f, q.macHfsFsName) != 0) return RC_NO_MEMORY;
  fmSetBIsMacHfsFS(f, q.bIsMacHfsFS);
  fmSetFSCaseSensitivity(f, q.bIsFSCaseSensitive);
  fmPrintFileSpec(f);
  return 0;
}

int CheckOptionsConsistency(Sess_o* server, backupSpec* request, char* optionName, size_t nameSize) {
  if (optionName && nameSize) optionName[0] = '\0';
  if (!request || request->backType != 44) return 0;
  const clientOptions* o = server ? server->sessGetOptions() : nullptr;
  if (!o) return 0;
  const char* name = nullptr;
  if (o->fileSpaceList) name = "VIRTUALMOUNTPOINT";
  if (o->subfileBackup) name = "SUBFILEBACKUP";
  if (o->snapshotProviderFs != 0) name = "SNAPSHOTPROVIDERFS";
  if (!name) return 0;
  if (optionName && nameSize) snprintf(optionName, nameSize, "%s", name);
  baSetErrMsgId(request, "CLI_InconsistentOptions");
  return -1;
}

namespace {

// The message of a backup whose request failed: three of the codes' messages are given
// here (a vApp's failure has none).
void requestFailureMessage(const diBackupReq& q, int rc) {
  if (q.backupType == backType_VAppIfFull || q.backupType == backType_VAppIfIncr) return;
  char* text = nullptr;
  switch (diMap(rc)) {
    case kMsgBackupFailed: diMsgPrint(kMsgBackupFailed, q.fs); break;
    case kMsgVmFailed: diMsgLogText(&text, kMsgVmFailed, "Backup VM"); break;
    case kMsgFsFailed: diMsgLogText(&text, kMsgFsFailed, q.fs); break;
    default: break;
  }
  if (text) zorFree(text, trSrcFile, __LINE__);
}

// The statistics' error message id of a failed backup, sent to the GUI with the last
// request's names as one backup response, then cleared.
void sendStatisticsFailure(Sess_o* gui, ZccBackupController* controller, const diBackupReq& q, int rc) {
  ZccTaskStatus* task = controller->bacGetTaskObject();
  ZccStatusBlock* block = task ? task->statusBlock : nullptr;
  if (!block || !block->ccGetErrMsgId()) return;
  dicuSendBackupResp(gui, q.fs, q.hl, q.ll, 0, kFailType, "", rc, kFailMsgType, block->ccGetErrMsgId(), "");
  block->ccSetErrMsgId(nullptr);
}

// After a request was queued (or not): a request that is not the last is taken; the
// last waits for the controller and answers for the whole backup.
int finishRequest(Sess_o* gui, void** data, controllerInfo_t* ctx, const diBackupReq& q, int rc,
                  bool waitedItself = false) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): finished = '%d' rc = '%d'\n", "diBackup", q.finished, rc);
  if (rc == 0 && q.finished != 1) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s() exiting not finished...\n", "diBackup");
    return endTxn(gui, DI_VOTE_COMMIT, 0);
  }
  // Not queued: the request is refused and the backup dropped.
  if (rc != 0) {
    requestFailureMessage(q, rc);
    return endBackup(gui, data, ctx, DI_VOTE_ABORT, rc);
  }
  int lost = 0;
  if (waitedItself) {
    ctx->completedOk = 1;
  } else {
    ctx->controller->bacBoolRequest(baC_SetAllQueued);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s() waiting for backup complete...\n", "diBackup");
    rc = ctx->controller->bacWaitTillComplete(1);
    diVmAllAttempted(q.backupType, ctx->serverSession, rc);
    if (rc == 0) {
      ctx->completedOk = 1;
    } else {
      FinalMessage(rc, ctx->controller->bacGetErrorFileSpec());
      sendStatisticsFailure(gui, ctx->controller, q, rc);
    }
    // Objects that failed make the backup's outcome a failure the GUI sees in the vote:
    // the wait's 0 alone would answer a backup whose objects failed as complete.
    ZccTaskStatus* task = ctx->controller->bacGetTaskObject();
    if (rc == 0 && task && task->statusBlock && task->statusBlock->failedCount > 0) rc = RC_SOME_FAILED;
    lost = ctx->statusOutput->guiRc();
  }
  // The backup ran: its outcome goes with the commit vote.
  return endBackup(gui, data, ctx, DI_VOTE_COMMIT, rc, lost);
}

}  // namespace

// The answer for a request that could not be queued: the request's names, the code and
// the request's error message id.
void SendRequestFailure(Sess_o* gui, backupSpec* request, int rc, const char* generic) {
  const fileSpec_t* fs = request ? request->fileSpec : nullptr;
  dicuSendBackupResp(gui, fs && fs->fs ? fs->fs : "", fs && fs->hl ? fs->hl : "", fs && fs->ll ? fs->ll : "", 0,
                     kFailType, "", rc, kFailMsgType, request ? request->errorMsgId : nullptr, generic ? generic : "");
}

int StartDomainIterator(domainIterator_t* it, const char* name, const DomainEntryList* list) {
  it->fsName = name;
  it->node = nullptr;
  it->entry = nullptr;
  if (name && *name) {
    it->entry = name;
    return 0;
  }
  if (!list) return -1;
  it->node = list;
  it->entry = list->name;
  return 0;
}

int GetNextDomain(domainIterator_t* it) {
  if (it->fsName && *it->fsName) return RC_NO_MORE;
  it->node = it->node ? it->node->next : nullptr;
  it->entry = it->node ? it->node->name : nullptr;
  return it->node ? 0 : RC_NO_MORE;
}

void TraceDomainList(const char* name, const DomainEntryList* list) {
  if (name && *name) {
    TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "domain entry: %s\n", name);
    return;
  }
  for (const DomainEntryList* d = list; d; d = d->next)
    TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "domain entry: %s\n", d->name);
}

namespace {

bool signedOn(Sess_o* server) { return server && server->sessGetState() == sSignedOn; }

}  // namespace

int BackImage(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering BackImage()\n");
  fileSpec_t* own = request->fileSpec;
  const bool named = own && own->fs && own->fs[0];
  const clientOptions* t = optGetThreadOptionP();
  const DomainEntryList* domain = named ? nullptr : t ? t->domainImage : nullptr;
  domainIterator_t it;
  if (StartDomainIterator(&it, named ? own->fs : nullptr, domain) != 0) return RC_AGENT_NO_DOMAIN;
  if (named) TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "BackImage(): specFS[0] is not empty; filespace entered\n");
  else TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "BackImage(): specFS[0] is empty; domain image\n");
  if (TR_GENERAL) TraceDomainList(named ? own->fs : nullptr, domain);
  int rc = 0;
  do {
    const char* volume = it.entry;
    if (!volume || !*volume) continue;
    if (!signedOn(server)) {
      rc = RC_AGENT_SIGNED_OFF;
      break;
    }
    imageFields_t f{};
    std::memcpy(&f, request->imageOptions, sizeof f);
    f.dynamicImage = 2;
    f.dynamicImageGiven = 0;
    std::memcpy(request->imageOptions, &f, sizeof f);
    fileSpec_t* fs = psCreateImgFileSpec(volume);
    if (!fs) {
      rc = RC_NO_MEMORY;
      break;
    }
    if (own && own->virtualFSName && own->virtualFSName[0]) fmSetVirtualFSName(fs, own->virtualFSName);
    if (own && own->virtualHLName && own->virtualHLName[0]) fmSetVirtualHLName(fs, own->virtualHLName);
    if (own && own->groupId[0]) fs->groupId[0] = own->groupId[0];
    const char delim[2] = {fs->dirDelimiter ? fs->dirDelimiter : '/', '\0'};
    fmSetFileName(fs, delim);
    fmConCat(fs, gStrOSAnyMatch, 2);
    request->fileSpec = fs;
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "BackImage(): queueing the image of %s\n", volume);
    rc = controller->bacRequestHandler(server, request);
    if (rc != 0) {
      SendRequestFailure(gui, request, rc, nullptr);
      fmDeleteFileSpec(fs);  // a queued request owns its name; this one was not queued
    }
    request->fileSpec = nullptr;
  } while (GetNextDomain(&it) == 0);
  request->fileSpec = own;
  return rc;
}

void diHandOverNasObject(nasObject_t* nas) {
  diConnState& conn = diConn();
  conn.nasObject = nullptr;
  conn.apiSignOn = 0;
  if (nas && nas->signOnData) {
    encWipe(nas->signOnData, sizeof *nas->signOnData);
    delete nas->signOnData;
    nas->signOnData = nullptr;
  }
}

int BackNas(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller, const char* node) {
  (void)node;
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "=========> Entering BackNas()\n");
  auto* nas = static_cast<nasObject_t*>(diConn().nasObject);
  if (!nas) {
    // The NAS object comes with the sign-on through the API.
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "BackNas(): no sign-on through the API for this connection\n");
    SendRequestFailure(gui, request, RC_NOT_SUPPORTED, nullptr);
    return RC_NOT_SUPPORTED;
  }
  // The queued request owns the object from now on (the engine closes and deletes it).
  diHandOverNasObject(nas);
  nas->sess = server;
  request->pluginObject = nas;
  const int rc = controller->bacRequestHandler(server, request);
  if (rc != 0) {
    SendRequestFailure(gui, request, rc, nullptr);
    delete_NasObject(nas);  // not queued: still ours
  }
  request->pluginObject = nullptr;
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "BackNas(): rc = %d\n", rc);
  return rc;
}

int BackVarnel(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller, int finished,
               LinkedList_t* mailDbList) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering BackVarnel()\n");
  fileSpec_t* fs = request->fileSpec;
  previewWholeFileSpace(fs);
  const bool hasPath = fs->hl && *fs->hl;
  auto* name = static_cast<char*>(ZORCALLOC(1, kVrnNameSize));
  if (!name) return RC_NO_MEMORY;
  snprintf(name, kVrnNameSize, "%s%s%s", hasPath ? fs->hl : "", hasPath ? fs->dirDelimiterStr : "",
           fs->ll ? (hasPath && fs->ll[0] == fs->dirDelimiter ? fs->ll + 1 : fs->ll) : "");
  if (!mailDbList->llInsertAtBottom(mailDbList, name)) {
    ZORFREE(name);
    return RC_NO_MEMORY;
  }
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "BackVarnel inserting %s, finished = %d\n", name, finished);
  int rc = 0;
  // One request carries every database of the backup.
  if (finished == 1) {
    fs->nameList = mailDbList;
    rc = controller->bacRequestHandler(server, request);
    if (rc != 0) {
      fs->nameList = nullptr;
      SendRequestFailure(gui, request, rc, nullptr);
    }
  }
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Exiting BackVarnel()\n");
  return rc;
}

namespace {

// A request of the file kinds for the file specification (taken over), checked and
// queued; a request not queued is answered to failTo when given.  0 or the code.
int queueSpec(Sess_o* server, const diBackupReq& r, controllerInfo_t* ctx, fileSpec_t* fs, Sess_o* failTo) {
  const diBackupReq* q = &r;
  const unsigned kind = q->backupType;
  int prc = 0;
  fmSetMountEntry(fs, ctx->mounts);
  TRACE_VA(TR_INCR, trSrcFile, __LINE__, "Before baRequestHandler fs=%s hl=%s ll=%s operationType=%d\n",
           fs->fs ? fs->fs : "", fs->hl ? fs->hl : "", fs->ll ? fs->ll : "", static_cast<int>(kind));
  backupSpec request = baInitDefaultSpec(fs, static_cast<dsBackType_t>(kind));
  if ((prc = diApplyRequestSettings(&request, *q, &ctx->descriptions)) != 0) {
    if (failTo) SendRequestFailure(failTo, &request, prc, nullptr);
    baFreeSpecBuffersImpl(&request);
    fmDeleteFileSpec(fs);
    return prc;
  }
  request.serverFsTable = ctx->serverFsTable;
  request.clientFsTable = ctx->localFsTable;
  request.controller = ctx->controller;
  request.groupTables[0] = ctx->groups[0];
  request.groupTables[1] = ctx->groups[1];
  applyRemoteNode(&request, *q);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "=========> %s() filespec built.  About to start backup\n", "diBackup");
  char inconsistent[32];
  int rc = CheckOptionsConsistency(server, &request, inconsistent, sizeof inconsistent);
  if (rc == 0) {
    request.sparseTree = q->filesOnly;
    rc = ctx->controller->bacRequestHandler(server, &request);
  } else {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diBackup(): option %s does not go with this backup\n", inconsistent);
  }
  if (rc != 0 && failTo) SendRequestFailure(failTo, &request, rc, inconsistent);
  baFreeSpecBuffersImpl(&request);
  return rc;
}

// The request of the file kinds for the GUI's names; with matchAll a whole file space
// is asked for with the match-all file name.
int queueFiles(Sess_o* server, const diBackupReq& q, controllerInfo_t* ctx, Sess_o* failTo, bool matchAll = false) {
  int prc = 0;
  fileSpec_t* fs = diRequestFileSpec(q.fs, q.hl, q.ll, q.driveLetter, &prc);
  if (!fs) {
    const int rc = prc ? prc : RC_NO_MEMORY;
    if (failTo) dicuSendBackupResp(failTo, q.fs, q.hl, q.ll, 0, kFailType, "", rc, kFailMsgType, nullptr, "");
    return rc;
  }
  if (matchAll) previewWholeFileSpace(fs);
  return queueSpec(server, q, ctx, fs, failTo);
}

// The system objects of mask for an incremental's domain entry, answered to the GUI when
// they cannot be queued: 0 or the code.
int incrSystemObjects(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx, uint32_t mask) {
  backupSpec request = baInitDefaultSpec(nullptr, static_cast<dsBackType_t>(q.backupType));
  request.serverFsTable = ctx->serverFsTable;
  request.clientFsTable = ctx->localFsTable;
  const int rc = diSystemObjectProcessing(mask, ctx->controller, &request, server, gui);
  if (rc != 0) SendRequestFailure(gui, &request, rc, nullptr);
  baFreeSpecBuffersImpl(&request);
  return rc;
}

// One entry of an incremental's domain: the system-object keywords, the request's own
// file space, or a whole file system named by the domain.  0 or the entry's code.
int incrEntry(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx, const char* entry,
              bool stateDone) {
  if (std::strcmp(entry, "SYSTEMOBJECT") == 0)
    return psIsSysObjValidDomain(entry) ? incrSystemObjects(server, gui, q, ctx, kSystemObjects) : 0;
  if (strcasecmp(entry, "SYSTEMSTATE") == 0) {
    if (stateDone) return 0;
    if (psIsSysStateValidDomain(entry) && server->sessTestFuncMap(SESS_FUNC_SYSTEM_STATE))
      return incrSystemObjects(server, gui, q, ctx, kSystemState);
    trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, kMsgNoSystemState);
    return 0;
  }
  if (std::strcmp(entry, "REGISTRY") == 0) return incrSystemObjects(server, gui, q, ctx, kRegistry);
  if (q.fs[0]) return queueFiles(server, q, ctx, gui);
  int prc = 0;
  fileSpec_t* fs = parseBackOperand(entry, &prc, 0);
  if (!fs) return prc == RC_NO_MEMORY ? RC_NO_MEMORY : 0;
  if (!empty(fs->hl) || !empty(fs->ll)) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, kMsgNotAFileSystem, entry);
    dicuSendBackupResp(gui, fs->fs ? fs->fs : "", fs->hl ? fs->hl : "", fs->ll ? fs->ll : "", 0, kFailType, "",
                       RC_AGENT_PATH_IN_DOMAIN, kFailMsgType, nullptr, "");
    fmDeleteFileSpec(fs);
    return RC_AGENT_PATH_IN_DOMAIN;
  }
  fmSetFSCaseSensitivity(fs);
  const clientOptions* o = server->sessGetOptions();
  if (CheckFsExclude(o ? o->includeExclude : nullptr, fs->fs, fs->bIsFSCaseSensitive) == 0) {
    fmDeleteFileSpec(fs);
    return 0;
  }
  return queueSpec(server, q, ctx, fs, gui);
}

}  // namespace

int BackIncr(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering BackIncr()\n");
  clientOptions* o = server->sessGetOptions();
  TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "Getting ALL-LOCAL domain.\n");
  // Without a file space the domain is walked; the local file systems join it first.
  if (!q.fs[0] && o && (o->allLocal || o->allLocalDefault) && o->optGetLocalFS(0) != 0) return RC_FIO_NO_PATH;
  TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "Removing domain entries.\n");
  if (o) o->optDomainRemoveEntries(o->domainRemoved, &o->domain);
  // With snapshot writers the system state goes first, in a run of its own.
  int done = 0;
  if (diSystemSupportAnswer().snapshotWriter) {
    const int provider = o ? o->snapshotProviderFs : 0;
    if (provider == kProviderSnapshotWriter) {
      StatusBlock stats{};
      const int rc = CheckAndBackupSystemState(server, gui, ctx->localFsTable, ctx->serverFsTable, q.fs, &done,
                                               &stats);
      ZccTaskStatus* task = ctx->controller->bacGetTaskObject();
      if (done && task && task->statusBlock) task->statusBlock->ccSetStat(&stats);
      if (rc != 0) return rc;
    } else {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
               "psQuerySnapshotProviderForFeature() returned rc=%d, provider=%d, legacyDetected=%d\n",
               static_cast<int>(RC_NOT_SUPPORTED), provider, 0);
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "reset rc to RC_OK and continue.\n");
    }
  }
  const DomainEntryList* domain = o ? o->domain : nullptr;
  domainIterator_t it;
  if (StartDomainIterator(&it, q.fs, domain) != 0) return RC_AGENT_NO_DOMAIN;
  if (TR_GENERAL) TraceDomainList(q.fs, domain);
  int rc = 0;
  do {
    if (!signedOn(server)) return RC_AGENT_SIGNED_OFF;
    rc = incrEntry(server, gui, q, ctx, it.entry, done != 0);
  } while (GetNextDomain(&it) == 0);
  return rc;
}

diSystemSupport diPlatformSystemSupport() {
  const osSystemInfo_t* info = dsGetSystemInfo();
  // The record has no ASR flag: no platform of this build has ASR.
  return {info && info->vssFlag != 0, false};
}

diSystemSupport (*diSystemSupportAnswer)() = diPlatformSystemSupport;

int ProcessSystemObjects(uint32_t mask, ZccBackupController* controller, backupSpec* request, Sess_o* server) {
  for (unsigned bit = 0; bit < 32; ++bit) {
    const uint32_t type = uint32_t{1} << bit;
    if (!(mask & type) || clmCheckSysObjectType(type, server) != 0) continue;
    fileSpec_t* fs = fmNewFileSpec("", "", "");
    if (!fs) return RC_NO_MEMORY;
    fileSpec_t* before = request->fileSpec;
    const int32_t kindBefore = request->objectType;
    request->fileSpec = fs;
    request->objectType = static_cast<int32_t>(type);
    const int rc = controller->bacRequestHandler(server, request);
    request->fileSpec = before;
    request->objectType = kindBefore;
    // A queued request's file specification is the controller's from then on.
    if (rc != 0) {
      fmDeleteFileSpec(fs);
      return rc;
    }
  }
  return 0;
}

int diMakeAsrRequest(const backupSpec& from, backupSpec* asr) {
  *asr = from;
  asr->fileSpec = fmNewFileSpec("", "", "");
  asr->asrFileSpec = fmNewFileSpec("", "", "");
  asr->asrWorkBlock = ZORCALLOC(1, BA_ASR_WORK_BLOCK);
  // Buffers of the request it came from stay with that request.
  asr->nameLimits = nullptr;
  asr->errorMsgId = nullptr;
  if (!asr->fileSpec || !asr->asrFileSpec || !asr->asrWorkBlock) {
    if (asr->fileSpec) fmDeleteFileSpec(asr->fileSpec);
    asr->fileSpec = nullptr;
    baFreeSpecBuffersImpl(asr);
    return RC_NO_MEMORY;
  }
  asr->objectType = kAsrObject;
  asr->backType = static_cast<dsBackType_t>(2);
  return 0;
}

namespace {

// Queues the system's recovery object beside a snapshot-writer request.  0, 102 or the
// queue's code.
int queueAsrObject(ZccBackupController* controller, backupSpec* request, Sess_o* server) {
  backupSpec asr;
  int rc = diMakeAsrRequest(*request, &asr);
  if (rc != 0) return rc;
  rc = controller->bacRequestHandler(server, &asr);
  // A queued request's names and buffers are the controller's from then on.
  if (rc != 0) {
    fmDeleteFileSpec(asr.fileSpec);
    baFreeSpecBuffersImpl(&asr);
  }
  return rc;
}

}  // namespace

int ProcessVssRequest(ZccBackupController* controller, backupSpec* request, Sess_o* server, Sess_o* gui, int queue) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "%s(): Entering\n", __func__);
  request->controller = controller;
  if (queue == 0) return 0;
  const diSystemSupport sys = diSystemSupportAnswer();
  int rc = 0;
  if (sys.asr) {
    rc = psDoAsrBackup();
    if (rc == 0) {
      rc = CheckSession(server, SESS_LOAD_POLICY);
      if (rc != 0) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): CheckSession() returned rc=%d\n", __func__, rc);
    }
    if (rc != 0) {
      endTxn(gui, DI_VOTE_ABORT, rc);
      return RC_ASR_FAILED;
    }
  }
  rc = controller->bacRequestHandler(server, request);
  // Queued, the file specification is the controller's.
  if (rc == 0) request->fileSpec = nullptr;
  if (rc == 0 && !sys.asr) rc = queueAsrObject(controller, request, server);
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "%s(): Exiting with rc=%d\n", __func__, rc);
  return rc;
}

int diSystemObjectProcessing(uint32_t mask, ZccBackupController* controller, backupSpec* request, Sess_o* server,
                             Sess_o* gui) {
  if (!diSystemSupportAnswer().snapshotWriter) return ProcessSystemObjects(mask, controller, request, server);
  fileSpec_t* before = request->fileSpec;
  const int32_t typeBefore = request->objectType;
  fileSpec_t* fs = fmNewFileSpec("", "", "");
  if (!fs) return RC_NO_MEMORY;
  request->fileSpec = fs;
  request->objectType = static_cast<int32_t>(mask);
  const int rc = ProcessVssRequest(controller, request, server, gui, 1);
  // Still in the request: it was not queued, and is still ours.
  if (request->fileSpec == fs) fmDeleteFileSpec(fs);
  request->fileSpec = before;
  request->objectType = typeBefore;
  return rc;
}

int CheckAndBackupSystemState(Sess_o* server, Sess_o* gui, corrCTable_t* localFsTable, corrSTable_t* serverFsTable,
                              const char* domainName, int* done, StatusBlock* stats) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering CheckAndBackupSystemState()\n");
  *done = 0;
  auto output = std::unique_ptr<ZdiBStatusOutput>(new (std::nothrow) ZdiBStatusOutput(server, gui));
  if (!output) return RC_NO_MEMORY;
  clientOptions* o = server->sessGetOptions();
  int entries = 0;
  bool present = false, valid = false;
  auto visit = [&](const char* name) {
    ++entries;
    if (strcasecmp(name, "SYSTEMSTATE") != 0) return;
    present = true;
    valid = psIsSysStateValidDomain(name) != 0 && server->sessTestFuncMap(SESS_FUNC_SYSTEM_STATE);
    if (!valid) trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, kMsgNoSystemState);
  };
  if (domainName && *domainName) visit(domainName);
  else
    for (const DomainEntryList* d = o ? o->domain : nullptr; d; d = d->next) visit(d->name);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CheckAndBackupSystemState(): %d entries, system state %s%s\n", entries,
           present ? "named" : "not named", valid ? " and valid" : "");
  if (!present || !valid || server->sessGetBool(kSessBoolNoSystemState) || entries <= 1) return 0;
  *done = 1;
  auto controller = std::unique_ptr<ZccBackupController>(new (std::nothrow) ZccBackupController);
  if (!controller) return RC_NO_MEMORY;
  int32_t finished = 0;
  Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  // The flags and resources of a backup's own controller.
  uint32_t flags = BAC_OWN_CONSUMER_SESSIONS;
  if (o && o->collocateByFileSpec) flags |= BAC_COLLOCATE;
  int rc = controller->bacInit(mgr, &finished, server, server, flags, o ? o->resourceUtilization : 0,
                               static_cast<cliFuncState_t>(1), 0);
  if (rc != 0) return rc;
  controller->bacSetOutputObject(output.get(), 0, 0, 0);
  backupSpec request = baInitDefaultSpec(nullptr, static_cast<dsBackType_t>(0));
  request.serverFsTable = serverFsTable;
  request.clientFsTable = localFsTable;
  rc = diSystemObjectProcessing(kSystemState, controller.get(), &request, server, gui);
  controller->bacBoolRequest(baC_SetAllQueued);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "dibackup waiting for system state backup complete\n");
  const int waited = controller->bacWaitTillComplete(0);
  if (rc == 0) rc = waited;
  if (rc != 0) SendRequestFailure(gui, &request, rc, nullptr);
  baFreeSpecBuffersImpl(&request);
  if (stats) {
    *stats = StatusBlock{};
    ZccTaskStatus* task = controller->bacGetTaskObject();
    if (task && task->statusBlock) task->statusBlock->ccGetStat(stats);
  }
  return rc;
}

int BackSelArch(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering BackSelArch()\n");
  if (q.objectType == kSystemObjects) {
    backupSpec request = baInitDefaultSpec(nullptr, static_cast<dsBackType_t>(q.backupType));
    request.serverFsTable = ctx->serverFsTable;
    request.clientFsTable = ctx->localFsTable;
    const int rc = diSystemObjectProcessing(kSystemObjects, ctx->controller, &request, server, gui);
    baFreeSpecBuffersImpl(&request);
    TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Exiting BackSelArch()\n");
    return rc;
  }
  const int rc = queueFiles(server, q, ctx, gui, true);
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Exiting BackSelArch()\n");
  return rc;
}

int BackOther(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering BackOther()\n");
  const int rc = queueFiles(server, q, ctx, gui);
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Exiting BackOther()\n");
  return rc;
}

int StopKvtVssWriter() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering StopKvtVssWriter()\n");
  // No snapshot-writer thread runs on this platform: the anchor's slot stays empty.
  auto* writer = GAnchorP ? static_cast<CKvtVssWriterThread*>(GAnchorP->get(kAnchorSnapshotWriter)) : nullptr;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "StopKvtVssWriter(): %s snapshot-writer thread\n",
           writer ? "a" : "no");
  if (writer) writer->Stop(1);
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Exiting StopKvtVssWriter()\n");
  return 0;
}

namespace {

// A mail-server database request: the backup's mail-server object and database list,
// made with its first request, and the database added; the request marked finished
// queues them all.  0 or the code.
int mailDbRequest(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx) {
  int rc = 0;
  if (!ctx->vrn) {
    vrnObject_t* o = new_VrnObject(server, q.vrnCfgPath, &rc);
    if (!o) {
      TRACE_VA(TR_VRN, trSrcFile, __LINE__, "%s() exits.  new_VrnObject() failed rc = '%ld'\n", "diBackup",
               static_cast<long>(rc));
      return rc ? rc : RC_NO_MEMORY;
    }
    std::string msg(kVrnMsgSize, '\0');
    rc = vrnOpen(o, kVrnMsgSize, msg.data());
    if (msg[0]) TRACE_VA(TR_VRN, trSrcFile, __LINE__, "%s(): VrnOpen returned \n %s\n", "diBackup", msg.c_str());
    if (rc != 0) {
      TRACE_VA(TR_VRN, trSrcFile, __LINE__, "%s() exits.  vrnOpen() failed rc = '%ld'\n", "diBackup",
               static_cast<long>(rc));
      delete_VrnObject(o);
      return rc;
    }
    ctx->vrn = o;
  }
  if (!ctx->mailDbList && !(ctx->mailDbList = new_LinkedList(StandardFreeDestructor, 0))) return RC_NO_MEMORY;
  fileSpec_t* fs = fmNewFileSpec(q.fs, q.hl, q.ll);
  if (!fs) return RC_NO_MEMORY;
  backupSpec request = baInitDefaultSpec(fs, static_cast<dsBackType_t>(q.backupType));
  request.pluginObject = ctx->vrn;
  request.sparseTree = q.filesOnly;
  request.serverFsTable = ctx->serverFsTable;
  request.clientFsTable = ctx->localFsTable;
  request.controller = ctx->controller;
  applyRemoteNode(&request, q);
  rc = BackVarnel(server, gui, &request, ctx->controller, q.finished, ctx->mailDbList);
  // A queued request keeps its file specification; one that is not queued is ours.
  if (rc != 0 || q.finished != 1) fmDeleteFileSpec(fs);
  request.fileSpec = nullptr;
  request.pluginObject = nullptr;
  baFreeSpecBuffersImpl(&request);
  return rc;
}

}  // namespace

namespace {

// One request's hold on the backup it belongs to: every way out of the request that
// does not hand the backup on ends it here, once: released (its controller stopped
// first) and the GUI's transaction answered with vote 2 and the code.
class BackupRequestEnd {
 public:
  BackupRequestEnd(Sess_o* server, Sess_o* gui, void** data) : server_(server), gui_(gui), data_(data) {}
  BackupRequestEnd(const BackupRequestEnd&) = delete;
  BackupRequestEnd& operator=(const BackupRequestEnd&) = delete;
  ~BackupRequestEnd() {
    if (!ended_) fail(RC_NO_MEMORY);
  }
  controllerInfo_t* ctx = nullptr;
  // The request failed: the backup ends with vote 2; the handler's result.
  int fail(int rc) {
    ended_ = true;
    return endBackup(gui_, data_, ctx, DI_VOTE_ABORT, rc);
  }
  // The request reached its routine: taken, or the backup waited for and answered.
  // A sign-on through the API lasts for that one request.
  int finish(const diBackupReq& q, int rc, bool waitedItself = false) {
    ended_ = true;
    const int result = finishRequest(gui_, data_, ctx, q, rc, waitedItself);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): finished = '%d' rc = '%d'\n", "diBackup", q.finished, result);
    if (q.finished == 1) StopKvtVssWriter();
    diDropApiSignOn(server_, gui_);
    if (result == 0) TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "%s(): Exiting with rc='RC_OK'\n", "diBackup");
    return result;
  }

 private:
  Sess_o* server_;
  Sess_o* gui_;
  void** data_;
  bool ended_ = false;
};

void deleteGroupRequest(void* entry) { DeleteGroupReqEntry(static_cast<groupRequest_t*>(entry)); }

// The first request of a backup: the context with its controller, status output and
// group tables, known to the thread.  0, or 102; *out holds what was made either way
// (null when the context itself could not be allocated).
int openContext(Sess_o* server, Sess_o* gui, controllerInfo_t** out) {
  auto* ctx = new (std::nothrow) controllerInfo_t;
  *out = ctx;
  if (!ctx) return RC_NO_MEMORY;
  ctx->op.header.tag = DI_OP_OPERATION;
  ctx->op.handler = diBackup;
  ctx->controller = new (std::nothrow) ZccBackupController;
  ctx->statusOutput = new (std::nothrow) ZdiBStatusOutput(server, gui);
  ctx->groups[0] = new (std::nothrow) groupTable_t;
  ctx->groups[1] = new (std::nothrow) groupTable_t;
  ctx->groupList = new_LinkedList(deleteGroupRequest, 0);
  if (!ctx->controller || !ctx->statusOutput || !ctx->groups[0] || !ctx->groups[1] || !ctx->groupList)
    return RC_NO_MEMORY;
  tBackupContext = ctx;
  ctx->serverSession = server;
  return 0;
}

// The controller of a new backup started for the kind, with the file-space tables.  0 or
// the code.
int startController(Sess_o* server, const diBackupReq& q, controllerInfo_t* ctx) {
  const unsigned kind = q.backupType;
  clientOptions* o = server->sessGetOptions();
  uint32_t flags = BAC_OWN_CONSUMER_SESSIONS;
  if (o && o->collocateByFileSpec) flags |= BAC_COLLOCATE;
  if (diVmHypervKind(kind)) flags |= BAC_HYPERV;
  const int resources = q.isRemoteNode ? 0 : diVmHypervKind(kind) ? 100 : o ? o->resourceUtilization : 0;
  Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  const int rc =
      ctx->controller->bacInit(mgr, &ctx->controllerRc, server, server, flags, resources, funcStateOf(kind), 0);
  if (rc != 0) return rc;
  ctx->controller->bacSetOutputObject(ctx->statusOutput, 0, 0, 0);
  ctx->serverFsTable = new_CorrSTable(server->sessGetString(kSessStrNode), nullptr, 0, 0, nullptr, 0);
  ctx->localFsTable = new_CorrCTable();
  if (!ctx->serverFsTable || !ctx->localFsTable) return RC_NO_MEMORY;
  return ctx->localFsTable->ctGetTable(TEST_NAS_OFS.on ? 3 : 1);
}

// Every request of the backup: its pool and the mount table read now, the confirm timer, the GUI's
// option choices and overrides, an archive's class and the copy group the kind stores
// into.  0 or the code; *overrideRc the answer of the GUI's option string.
int prepareRequest(Sess_o* server, const diBackupReq& q, controllerInfo_t* ctx, int* overrideRc) {
  const unsigned kind = q.backupType;
  ctx->serverSession = server;
  const int pool = zorpCreate(5, trSrcFile, __LINE__);
  if (pool == -1) return RC_NO_MEMORY;
  ctx->pools.push_back(pool);
  ctx->mounts = nullptr;
  fsGetMountEntries(&ctx->mounts, pool);
  ctx->statusOutput->initBStatusOutput(q.confirms);
  applyRequestOptions(server, q);
  *overrideRc = applyVmOptionString(server->sessGetOptions(), q.vmOptionStr);
  applySnapshotCommands(server->sessGetOptions(), q);
  int rc = 0;
  bool loaded = false;
  // An archive's class from the GUI, then the copy group the request stores into.
  if (kind == backType_Archive && !empty(q.overrideInclExclList)) {
    rc = CheckSession(server, SESS_LOAD_POLICY);
    loaded = true;
    if (rc == 0 && !ctx->archiveClass) {
      ctx->archiveClass = new (std::nothrow) ArchiveClassOverride;
      rc = ctx->archiveClass ? ctx->archiveClass->apply(server->sessGetPolicyObject(), server->sessGetOptions(),
                                                          q.overrideInclExclList)
                             : RC_NO_MEMORY;
    } else if (rc == 0 && strcasecmp(ctx->archiveClass->name.c_str(), q.overrideInclExclList) != 0 &&
               !(ctx->archiveClass->name.empty())) {
      // One archive binds to one class: its requests are scanned together.
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diBackup(): class '%s' in an archive bound to '%s'\n",
               q.overrideInclExclList, ctx->archiveClass->name.c_str());
      rc = RC_OTHER_KIND;
    } else if (rc == 0 && ctx->archiveClass->name == "DEFAULT") {
      // The reload put the options' own class back.
      rc = ctx->archiveClass->apply(server->sessGetPolicyObject(), server->sessGetOptions(),
                                    q.overrideInclExclList);
    }
  }
  if (rc == 0) rc = copyGroupCheck(server, kind, loaded);
  return rc;
}

// Whole volumes: the plug-in reads them; the request names the volume (or, for an
// image, none: the image domain).  0 or the code.
int volumeRequest(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx) {
  const unsigned kind = q.backupType;
  backupSpec request = baInitDefaultSpec(nullptr, static_cast<dsBackType_t>(kind));
  request.isWildcarded = request.isFullyWildcarded = request.isSubdirsIncluded = 1;
  request.processStartDir = request.isEntireFilespace = request.startsAtFsRoot = 1;
  request.objectType = imageKind(kind) ? 16 : 0x80000;
  request.sparseTree = q.filesOnly;
  request.serverFsTable = ctx->serverFsTable;
  request.clientFsTable = ctx->localFsTable;
  request.controller = ctx->controller;
  request.fileSpec = fmNewFileSpec(q.fs, "", "");
  applyRemoteNode(&request, q);
  int rc = 0;
  if (!request.fileSpec) {
    rc = RC_NO_MEMORY;
  } else if (imageKind(kind)) {
    // The image's virtual file space and path, which each volume's image takes over.
    if (q.virtualFS[0] && fmSetVirtualFSName(request.fileSpec, q.virtualFS) != 0) rc = RC_NO_MEMORY;
    if (rc == 0 && q.virtualHL[0] && fmSetVirtualHLName(request.fileSpec, q.virtualHL) != 0) rc = RC_NO_MEMORY;
    // The group the image joins.
    if (q.parentGroupId) request.fileSpec->groupId[0] = q.parentGroupId;
    if (rc == 0)
      rc = IsPluginAvailable(PI_TYPE_IMAGE) ? BackImage(server, gui, &request, ctx->controller)
                                            : static_cast<int>(RC_NOT_SUPPORTED);
    fmDeleteFileSpec(request.fileSpec);
  } else if (!q.fs[0]) {
    // A NAS request names its volume.
    fmDeleteFileSpec(request.fileSpec);
    rc = RC_AGENT_NO_DOMAIN;
  } else {
    fileSpec_t* fs = request.fileSpec;
    rc = BackNas(server, gui, &request, ctx->controller, q.node);
    if (rc != 0) fmDeleteFileSpec(fs);
  }
  request.fileSpec = nullptr;
  baFreeSpecBuffersImpl(&request);
  return rc;
}

// The request to the routine of its kind: 0 or the code; *waitedItself when the routine
// waited for the backup itself.
int dispatchKind(Sess_o* server, Sess_o* gui, const diBackupReq& q, const diVmRequestFields& vmFields,
                 controllerInfo_t* ctx, bool* waitedItself) {
  const unsigned kind = q.backupType;
  *waitedItself = false;
  // A snapshot-writer request (isUseVSS) gets no set-up of its own: this platform has no
  // snapshot writer, so there is no system-state request or recovery backup to prepare.
  if (diVmKind(kind)) {
    if (!ctx->vm && !(ctx->vm = new (std::nothrow) diVmBackup)) return RC_NO_MEMORY;
    const int rc = diVmBackupRequest(server, gui, q, vmFields, ctx->vm,
                                     {ctx->controller, ctx->statusOutput, ctx->serverFsTable, ctx->localFsTable});
    *waitedItself = ctx->vm->waitsItself;
    return rc;
  }
  if (kind == backType_MailDatabase) return mailDbRequest(server, gui, q, ctx);
  if (imageKind(kind) || nasKind(kind)) return volumeRequest(server, gui, q, ctx);
  switch (routineOf(kind)) {
    case Routine::Incr: return BackIncr(server, gui, q, ctx);
    case Routine::SelArch: return BackSelArch(server, gui, q, ctx);
    case Routine::Other: return BackOther(server, gui, q, ctx);
  }
  return RC_NOT_SUPPORTED;
}

}  // namespace

int diBackup(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diBackup()\n");
  // A preview left unfinished on this connection ends here: one operation at a time.
  if (controllerInfo_t* preview = diThreadContextOf(DI_OP_PREVIEW)) {
    FILE* none = nullptr;
    prevCleanup(nullptr, -1, preview, none);
  }
  BackupRequestEnd end(server, gui, data);
  end.ctx = diThreadContextOf(DI_OP_OPERATION);
  SessLockGuard hold(server);
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  hold.unlock();
  if (rc != 0) {
    end.fail(rc);
    return rc;
  }
  auto q = std::unique_ptr<diBackupReq>(new (std::nothrow) diBackupReq{});
  if (!q) {
    end.fail(RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  rc = dicuGetBackupRequest(gui, q.get());
  if (rc != 0) return end.fail(rc);
  diVmRequestFields vmFields;
  if (diVmKind(q->backupType) && (rc = diVmGetRequestFields(gui, &vmFields)) != 0) return end.fail(rc);
  const unsigned kind = q->backupType;
  if (!end.ctx && kind == backType_SnapDiff) {
    // The change-log kind cannot open a backup on this platform.
    nlprintf(kMsgSnapDiffNotAvailable);
    return end.fail(-1);
  }
  if (!end.ctx) {
    rc = openContext(server, gui, &end.ctx);
    if (!end.ctx) return rc;  // no context: 102 at once, without an answer
    // A VM kind refused or not set up ends the connection with its code, after the answer.
    if (rc == 0 && diVmKind(kind) && (rc = diVmOpenBackup(server, kind, &end.ctx->vm)) != 0) {
      const int s = end.fail(rc);
      return s != 0 ? s : rc;
    }
    if (rc == 0) rc = startController(server, *q, end.ctx);
    if (rc != 0) return end.fail(rc);
  }
  if (data) *data = end.ctx;
  int overrideRc = 0;
  rc = prepareRequest(server, *q, end.ctx, &overrideRc);
  if (rc != 0) return end.fail(rc);
  bool waitedItself = false;
  // An option the GUI's string set wrongly (or 408) leaves the request unrun.
  rc = overrideRc;
  if (rc == 0) rc = dispatchKind(server, gui, *q, vmFields, end.ctx, &waitedItself);
  return end.finish(*q, rc, waitedItself);
}
