// The backup side of zorc's commands.  A front end checks the session and its
// operands, builds one backup request per operand (or per DOMAIN entry, or the file
// list), hands each to the backup controller and waits for it; the controller's
// threads scan and send.  The controller and the status output are kept in zorcCB
// while they exist, so that the exit clean-up can still wait for and free them.
#include "client/clc/zrcback.h"

#include <fcntl.h>
#include <unistd.h>

#include <pthread.h>
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <new>

#include "client/clc/clbstat.h"
#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/plugin/image.h"
#include "common/opt/con/clerror.h"
#include "common/opt/ie/inclexcl.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiorest.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/thrd/anchor.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/fs/psoper.h"
#include "common/unx/pssmall.h"
#include "common/ut/svc/misc.h"
#include "common/ut/svc/oper.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// ---- Domain walk ----

int StartDomainIterator(domainIterator_t* it, unsigned numOperands, DomainEntryList* list) {
  if (!it) {
    TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "StartDomainIterator: invalid argument passed!\n");
    return -1;
  }
  it->numOperands = numOperands;
  it->domainIndex = 0;
  it->domainEntry = list;
  it->domainName = nullptr;
  if (numOperands != 0) {
    it->domainName = zorcCB.operands ? zorcCB.operands[0] : nullptr;
  } else if (!list) {
    TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "StartDomainIterator: no operands, no domain!\n");
    return -1;
  } else {
    it->domainName = list->name;
  }
  TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "StartDomainIterator: numOperands(%d), domain(%s)\n",
           static_cast<int>(numOperands), it->domainName ? it->domainName : "NULL");
  return 0;
}

int GetNextDomain(domainIterator_t* it) {
  // With a file list the only domain is the list the front end named itself.
  if (zorcCB.fileListGiven) return RC_NO_MORE;
  if (!it) {
    TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "GetNextDomain: invalid argument passed!\n");
    return RC_NO_MORE;
  }
  if (it->numOperands != 0) {
    ++it->domainIndex;
    if (it->domainIndex >= it->numOperands || !zorcCB.operands) {
      TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "GetNextDomain: end of list\n");
      return RC_NO_MORE;
    }
    it->domainName = zorcCB.operands[it->domainIndex];
  } else {
    it->domainEntry = it->domainEntry ? it->domainEntry->next : nullptr;
    if (!it->domainEntry) {
      TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "GetNextDomain: end of list\n");
      return RC_NO_MORE;
    }
    it->domainName = it->domainEntry->name;
  }
  TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "GetNextDomain: current domain (%s)\n",
           it->domainName ? it->domainName : "NULL");
  return 0;
}

void TraceDomainList(unsigned numOperands, DomainEntryList* list) {
  domainIterator_t it{};
  if (StartDomainIterator(&it, numOperands, list) != 0) return;
  char* text = nullptr;
  if (nlMessage(&text, 21950)) trPrintf(trSrcFile, __LINE__, "%s", text);
  if (text) zorFree(text, trSrcFile, __LINE__);
  do {
    text = nullptr;
    if (nlMessage(&text, 21951, it.domainName ? it.domainName : "")) trPrintf(trSrcFile, __LINE__, "%s", text);
    if (text) zorFree(text, trSrcFile, __LINE__);
  } while (GetNextDomain(&it) != RC_NO_MORE);
  trPrintf(trSrcFile, __LINE__, "\n");
}

// ---- Operand check ----


namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }

// The message the check failed with; -1.
int reportInvalidPath(int rc, fileSpec_t* fs, fileSpec_t* copy, int auditLogging) {
  if (auditLogging > 0) {
    char* text = nullptr;
    if (nlMessage(&text, 1654, orEmpty(fmGetActualFileSpace(fs)), orEmpty(fs->hl), orEmpty(fs->ll)) && text) {
      try {
        LogAuditMsg(text);
      } catch (int err) {
        TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "reportInvalidPath: the audit log refused the line, errno %d\n", err);
      }
    }
    if (text) zorFree(text, trSrcFile, __LINE__);
  }
  switch (rc) {
    case RC_ACCESS_DENIED:
      nlfprintf(stderr, 1087);
      break;
    case 4158:
      nlfprintf(stderr, 1048, orEmpty(copy->fs));
      break;
    case RC_NOT_FOUND:
      nlfprintf(stderr, 1076, orEmpty(fmGetFullName(fs)));
      break;
    case RC_FIO_LOCALE_ENTRY:
      nlfprintf(stderr, 14942, orEmpty(fmGetFullName(fs)));
      break;
    default:
      // A fourth insert, the code's text: two of the texts the map names (14014, 14015)
      // read four, and a missing one would be read from past the arguments.
      nlfprintf(stderr, ZccRCMap::ccMap(rc), orEmpty(copy->fs), orEmpty(copy->hl), orEmpty(copy->ll),
                ZccRCMap::CodeInsert(rc).text);
      break;
  }
  return -1;
}

}  // namespace

int IsPathValid(fileSpec_t* fs, int nameIsPattern, int checkMode, int auditLogging) {
  if (!fs) return -1;
  fileSpec_t* copy = fmCopyFileSpec(fs);
  if (!copy) {
    nlfprintf(stderr, 1076, orEmpty(fmGetFullName(fs)));
    return -1;
  }
  int rc = 0;
  if (checkMode == 1) {
    rc = psIsPathValid(copy);
  } else {
    if (nameIsPattern || clmAnyWildCards(orEmpty(copy->ll))) fmSetFileName(copy, "");
    if ((!copy->ll || !*copy->ll) && copy->hl && *copy->hl) {
      Attrib attr{};
      rc = fioGetAttrib(copy, &attr, 1);
      if (rc == 0) {
        const bool dir = (attr.type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
        if (!dir) nlfprintf(stderr, 1076, orEmpty(fmGetFullName(fs)));
        fmDeleteFileSpec(copy);
        return dir ? 0 : -1;
      }
    } else {
      rc = fioCheckFileAccess(copy, 0);
    }
    // A dangling symbolic link is a valid operand.
    if ((rc == RC_NOT_FOUND || rc == RC_ACCESS_DENIED) && checkMode == 0 && copy->ll && *copy->ll &&
        fioIsSymlinkToNowhere(copy))
      rc = 0;
  }
  if (rc != 0) rc = reportInvalidPath(rc, fs, copy, auditLogging);
  fmDeleteFileSpec(copy);
  return rc;
}

int IsQuietModeSet() {
  clientOptions* o = optGetThreadOptionP();
  return o && o->verbosity == 0 ? 1 : 0;
}

int HandleRequestErrors(int rc, fileSpec_t* fs) {
  const char* space = fs ? orEmpty(fs->fs) : "";
  const char drive[2] = {fs ? fs->driveLetter : '\0', '\0'};
  switch (rc) {
    case RC_CT_FS_NOT_FOUND: nlfprintf(stderr, 1134, space); break;
    case RC_FILE_SKIPPED: break;
    case RC_FSP_NO_LABEL: nlfprintf(stderr, 1072, space); break;
    case RC_FSP_DRIVE_NOT_REMOTE: nlfprintf(stderr, 1135, space, space); break;
    case RC_FSP_NOT_CLUSTER_LETTER: nlfprintf(stderr, 1151, drive); break;
    case RC_FSP_NOT_CLUSTER: nlfprintf(stderr, 1151, space); break;
    case RC_FSP_CLUSTER_OFF_LETTER: nlfprintf(stderr, 1153, drive); break;
    case RC_FSP_CLUSTER_OFF: nlfprintf(stderr, 1153, space); break;
    case RC_FSP_WITNESS: nlfprintf(stderr, 2344, space); break;
    case 6510: case 6511: case 6512: case 6513: case 6514: case 6515: case 6516: case 6517:
    case RC_FS_READ_ONLY: case 6701: case RC_FS_READ_ONLY_ADD:
      break;
    default:  // RC_FSP_DUP_NAME as well
      ProcessError2(rc, nullptr, space, nullptr, nullptr, 0, trSrcFile, __LINE__);
      break;
  }
  return 0;
}

namespace {

// The running controller and the thread of the command that made it.  The exit
// clean-up of a signal runs on another thread while that command still uses the
// controller: it stops the run and waits for the command's own tear-down instead.
struct BackOwner {
  std::mutex lock;
  std::condition_variable gone;
  ZccBackupController* live = nullptr;
  pthread_t thread{};
  ZccBackupController* givenUp = nullptr;  // a stop waited for it in vain
  // A command between its banner and its controller, and its function: a stop then
  // shows the statistics of a run that did nothing.
  bool beforeController = false;
  cliFuncState_t beforeFunc = 0;
};
// Never destroyed: a thread the exit ended while it waited on gone leaves the condition
// in a state its destructor would wait on for ever.
BackOwner& backOwner() {
  static BackOwner* o = new BackOwner;
  return *o;
}

}  // namespace

void backPublish(ZccBackupController* controller) {
  BackOwner& o = backOwner();
  std::lock_guard<std::mutex> g(o.lock);
  o.live = controller;
  o.thread = pthread_self();
  o.beforeController = false;
}

void backBannerShown(cliFuncState_t func, bool shown) {
  BackOwner& o = backOwner();
  std::lock_guard<std::mutex> g(o.lock);
  o.beforeController = shown;
  o.beforeFunc = func;
}

namespace {

// Stops the running controller (held under the owner's lock g) and waits until the
// command that made it has torn it down: at most kStopWaitSeconds for its threads to
// end, then, once they have, at most kTearDownWaitSeconds for the command to show what
// they left and free it.
void stopRunning(BackOwner& owner, std::unique_lock<std::mutex>& g, ZccBackupController* controller) {
  // A second wait (the exit clean-up after the interrupt's stop) would wait in vain again.
  if (owner.givenUp == controller) return;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "zrcBackCleanup: stopping the running backup\n");
  controller->bacStopByUser();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStopWaitSeconds);
  bool ended = false;
  while (owner.live == controller && std::chrono::steady_clock::now() < until) {
    owner.gone.wait_for(g, std::chrono::milliseconds(50));
    if (!ended && owner.live == controller && controller->bacBoolRequest(baC_QueryFinished)) {
      ended = true;
      until = std::chrono::steady_clock::now() + std::chrono::seconds(kTearDownWaitSeconds);
    }
  }
  if (owner.live == controller) owner.givenUp = controller;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "zrcBackCleanup: the backup %s\n",
           owner.live != controller                          ? "was torn down"
           : controller->bacBoolRequest(baC_QueryFinished) ? "ended"
                                                             : "did not end");
}

}  // namespace

void backStopRunning() {
  BackOwner& owner = backOwner();
  std::unique_lock<std::mutex> g(owner.lock);
  if (owner.live && !pthread_equal(owner.thread, pthread_self())) stopRunning(owner, g, owner.live);
}

void backStopOrShowStopped() {
  BackOwner& owner = backOwner();
  std::unique_lock<std::mutex> g(owner.lock);
  if (owner.live && !pthread_equal(owner.thread, pthread_self())) {
    stopRunning(owner, g, owner.live);
  } else if (owner.beforeController) {
    owner.beforeController = false;
    ccShowEmptyStats(owner.beforeFunc);
  }
}

bool backAbortRunning() {
  BackOwner& owner = backOwner();
  std::lock_guard<std::mutex> g(owner.lock);
  if (!owner.live || pthread_equal(owner.thread, pthread_self())) return false;
  owner.live->bacStopByUser();
  return true;
}

void zrcBackCleanup(ZccBackupController* controller, ZclBStatusOutput* output, int poolHandle,
                    corrCTable_t* clientTable, corrSTable_t* serverTable) {
  if (optionsP) optionsP->dirsOnly = 0;
  BackOwner& owner = backOwner();
  {
    std::unique_lock<std::mutex> g(owner.lock);
    if (controller && owner.live == controller && !pthread_equal(owner.thread, pthread_self())) {
      stopRunning(owner, g, controller);
      return;
    }
  }
  if (controller && !controller->bacBoolRequest(baC_QueryFinished)) {
    controller->bacBoolRequest(baC_SetAllQueued);
    controller->bacWaitTillComplete(1);
  }
  if (poolHandle != -1) zorpDestroy(poolHandle, trSrcFile, __LINE__);
  if (clientTable) delete_CorrCTable(clientTable);
  if (serverTable) delete_CorrSTable(serverTable);
  zorcCB.backupObj[0] = nullptr;
  {
    std::lock_guard<std::mutex> g(owner.lock);
    if (owner.live == controller) owner.live = nullptr;
  }
  owner.gone.notify_all();
  delete controller;
  zorcCB.backupObj[1] = nullptr;
  delete output;
}

TREnterExit::TREnterExit(const char* sourceFile, unsigned line, const char* function, int* rcP)
    : sourceFile_(sourceFile), line_(line), function_(function), rcP_(rcP) {
  const int saved = errno;
  if (TR_ENTER) trPrintf(sourceFile_, line_, "ENTER =====> %s\n", function_);
  errno = saved;
}

TREnterExit::~TREnterExit() {
  const int saved = errno;
  if (TR_EXIT) {
    if (rcP_) trPrintf(sourceFile_, line_, "EXIT  <===== %s, rc = %d\n", function_, *rcP_);
    else trPrintf(sourceFile_, line_, "EXIT  <===== %s\n", function_);
  }
  errno = saved;
}

// ---- The front ends ----

namespace {

// Client function codes the controller and the policy binding are given.
// Some operand or object failed, the command ran to its end.
// A virtual mount point that cannot serve as a file space.
constexpr unsigned kMsgVmpUnusable = 1837;
enum : int { kFuncSelective = 0, kFuncIncremental = 1, kFuncArchive = 3, kFuncGroupSelective = 25,
             kFuncGroupIncremental = 26 };
// Session function-map bits.
enum : int { kMapGroups = 29, kMapCommandsLimited = 31 };
// Session string attributes passed on to the tables.
enum : int { kSessStrNode = 5, kSessStrJournalNode = 38, kSessStrJournalServer = 124 };
// Group object types of baOpenGroup.
enum : uint8_t { kGroupOpenFull = 20, kGroupOpenDifferential = 21 };
// Object kinds of a group request.
enum : int32_t { kGroupKindRecovered = 31, kGroupKindDifferential = 32, kGroupKindSpec = 33 };

// What one backup command holds from its set-up to its tear-down.
struct BackCmd {
  Sess_o* sess = nullptr;
  clientOptions* opts = nullptr;
  cliFuncState_t func = 0;
  ZccBackupController* ctl = nullptr;
  ZclBStatusOutput* out = nullptr;
  corrCTable_t* ct = nullptr;
  corrSTable_t* st = nullptr;
  int pool = -1;
  fsMountRec_t* mounts = nullptr;
  groupTable_t* groups[2] = {nullptr, nullptr};
  int32_t finished = 0;  // handed to the controller; lives until the tear-down
  bool failed = false;
  int domains = 0;
  // Group state.
  bool group = false;
  bool groupSeen = false;
  fileSpec_t* groupCopy = nullptr;
  fileSpec_t* groupSpec = nullptr;  // the requests' groupFileSpec
  Attrib groupAttr{};
  uint8_t groupMode = 0;
  uint64_t groupLeader = 0;
  uint32_t groupMc = 0, groupCg = 0;
  bool groupOpened = false;
  const char* groupDomainName = nullptr;  // the domain that named the group
  fileSpec_t* lastSpec = nullptr;         // a copy of the last queued request's object

  ~BackCmd() {
    backBannerShown(func, false);
    if (groupCopy) fmDeleteFileSpec(groupCopy);
    if (groupSpec) fmDeleteFileSpec(groupSpec);
    if (lastSpec) fmDeleteFileSpec(lastSpec);
    delete groups[0];
    delete groups[1];
  }
  // Tears down what exists; code is handed back.
  int cleanup(int code) {
    if (ctl || out || pool != -1 || ct || st) {
      zrcBackCleanup(ctl, out, pool, ct, st);
    }
    ctl = nullptr;
    out = nullptr;
    pool = -1;
    ct = nullptr;
    st = nullptr;
    return code;
  }
  int error(int code, const char* text) {
    ProcessError2(code, nullptr, text, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return cleanup(code);
  }
};

const char* nameOf(const char* s) { return s ? s : ""; }

// The group tables of incremental and selective commands: 0 or 102.
int makeGroupTables(BackCmd& c) {
  c.groups[0] = new (std::nothrow) groupTable_t;
  c.groups[1] = new (std::nothrow) groupTable_t;
  return c.groups[0] && c.groups[1] && c.groups[0]->valid && c.groups[1]->valid ? 0 : RC_NO_MEMORY;
}

// The session check: 0, or 1 when it failed (reported).
int sessionUsable(BackCmd& c) {
  const int rc = CheckSession(c.sess, SESS_LOAD_POLICY);
  if (rc == 0) return 0;
  ProcessError2(rc, nullptr, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
  return 1;
}

// The session check and the fail-over test: 0 or the command's result.
int checkSession(BackCmd& c, int commandCode) {
  if (sessionUsable(c) != 0) return 1;
  if (cmdSupportsFailOver(commandCode)) {
    nlfprintf(stderr, 2113, nameOf(getCmdName()));
    ProcessError2(-1, nullptr, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  return 0;
}

int checkLimitedMap(BackCmd& c) {
  if (c.sess->sessTestFuncMap(kMapCommandsLimited)) {
    // The command's name, not its line: the line may hold a password.
    nlfprintf(stderr, 1448, nameOf(getCmdName()));
    return RC_REFUSED_FORM;
  }
  return 0;
}

int checkGroupMap(BackCmd& c, const char* traceText) {
  if (zorcCB.groupNameGiven && !c.sess->sessTestFuncMap(kMapGroups)) {
    TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "%s", traceText);
    ProcessError2(58, nullptr, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_CAPABILITY;
  }
  return 0;
}

// The policy set has a copy group of the kind (backup or archive).
bool hasCopyGroup(Sess_o* sess, bool archive) {
  policyObject_t* p = sess->sessGetPolicyObject();
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 0) : nullptr;
  return h && (archive ? h->hasArchiveCG : h->hasBackupCG);
}

// SUBDIR is switched off for a file list, with a note when the command line set it.
void fileListSubdir(BackCmd& c) {
  if (!zorcCB.fileListGiven || !c.opts || c.opts->subDir != 1) return;
  if (c.opts->optFromCL(OPTID_SUBDIR)) nlprintf(1891);
  c.opts->subDir = 2;
}

// Starts the walk: with a file list the list is the only domain.
int startWalk(domainIterator_t* it, unsigned count, DomainEntryList* list) {
  if (zorcCB.fileListGiven) {
    *it = domainIterator_t{};
    it->domainName = zorcCB.fileList;
    return 0;
  }
  return StartDomainIterator(it, count, list);
}

// The controller, the output object, the tables and the pool: 0 or the code (after
// the tear-down).
int makeController(BackCmd& c, uint32_t tableKind, const char* journalServer, const char* journalNode,
                   bool journal) {
  c.ctl = new (std::nothrow) ZccBackupController;
  zorcCB.backupObj[0] = c.ctl;
  if (!c.ctl) return c.error(RC_NO_MEMORY, nullptr);
  backPublish(c.ctl);
  Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  uint32_t flags = BAC_OWN_CONSUMER_SESSIONS;
  if (c.opts && c.opts->collocateByFileSpec) flags |= BAC_COLLOCATE;
  // A group's requests are counted until each has ended: the end of the group request
  // queues its leader's, which a producer must still be there to take.  Uncounted, the
  // producers may end first and the leader's request is never sent: the group would be
  // stored without its leader.
  int rc = c.ctl->bacInit(mgr, &c.finished, c.sess, c.sess, flags, c.opts ? c.opts->resourceUtilization : 0,
                          c.func, c.group ? 1 : 0);
  if (rc != 0) return c.error(rc, nullptr);
  c.out = new (std::nothrow) ZclBStatusOutput;
  zorcCB.backupObj[1] = c.out;
  if (!c.out) return c.error(RC_NO_MEMORY, nullptr);
  c.ctl->bacSetOutputObject(c.out, 1, IsQuietModeSet(), zorcCB.schedLog);
  c.ct = new_CorrCTable();
  c.st = new_CorrSTable(c.sess->sessGetString(kSessStrNode), nullptr, 0, 0, nullptr, 0);
  if (!c.ct || !c.st) return c.error(RC_NO_MEMORY, nullptr);
  c.pool = zorpCreate(5, trSrcFile, __LINE__);
  if (c.pool == -1) return c.error(RC_NO_MEMORY, nullptr);
  fsGetMountEntries(&c.mounts, c.pool);
  rc = c.ct->ctGetTable(tableKind, journalServer, journalNode, journal ? c.ctl->getJournalP() : nullptr);
  if (rc != 0) return c.error(rc, nullptr);
  return 0;
}

// The wildcard rule: wildcards, dirStar and the forced FILESONLY.
void wildcardRule(backupSpec& req, fileSpec_t* fs, bool incremental) {
  req.isWildcarded = clmAnyWildCards(nameOf(fmGetFullName(fs))) ? 1 : 0;
  const char star[3] = {fs->dirDelimiter ? fs->dirDelimiter : '/', '*', '\0'};
  if (req.isWildcarded && fs->ll && strcmp(fs->ll, star) == 0) req.isFullyWildcarded = 1;
  if (req.isWildcarded && !req.isFullyWildcarded && !req.dirsOnly && !(incremental && fs->fnIsRoot))
    req.filesOnly = 1;
}

// The file list must be a regular file: 0, or 104 after the tear-down.
int checkFileList(BackCmd& c, fileSpec_t* fs, const char* cur) {
  if (!zorcCB.fileListGiven) return 0;
  Attrib a{};
  if (fioGetAttrib(fs, &a, 1) != 0 || (a.type & ATTR_KIND_MASK) != ATTR_KIND_FILE) {
    fmDeleteFileSpec(fs);
    c.cleanup(0);
    ProcessError2(RC_NOT_FOUND, nullptr, cur, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NOT_FOUND;
  }
  fs->frontEndWord[BA_FRONTEND_FILELIST] = 1;
  return 0;
}

void snapshotAlias(fileSpec_t* fs) {
  if (!zorcCB.snapRootGiven) return;
  fmSetVolNameAlias(fs, zorcCB.snapRoot);
  if (!zorcCB.fileListGiven) fmSetSpecUseVolAlias(fs, 1);
  fs->snapRootInUse = 1;
}

bool isRawFs(BackCmd& c, fileSpec_t* fs) {
  _CorrCInfo* e = c.ct->ctFindItem(nullptr, fs->fs, nullptr);
  return e && e->fsType && strcmp(e->fsType, "RAW") == 0;
}

}  // namespace

std::string zrcGroupBindName(fileSpec_t* leader, const char* virtualFs, const char* groupName) {
  if (leader && leader->fsIsUncName) return std::string("C:\\") + nameOf(virtualFs) + "/" + nameOf(groupName);
  return nameOf(leader ? fmGetFullName(leader) : nullptr);
}

namespace {

// The group leader's request fields and its open (groupMode 20 or 21): 0 or a code.
int groupFirst(BackCmd& c, backupSpec& req, fileSpec_t* fs, const char* cur, const char* traceText) {
  if (c.groupSeen) return -1;
  c.groupSeen = true;
  c.groupDomainName = cur;
  req.groupNameP = zorcCB.groupName;
  req.virtualFsName = zorcCB.snapRoot;
  int rc = fmSetVirtualFSName(fs, zorcCB.snapRoot);
  if (rc != 0) return rc;
  c.groupSpec = fmFileSpecDup(fs, nullptr);
  if (!c.groupSpec) return RC_NO_MEMORY;
  c.groupSpec->frontEndWord[BA_FRONTEND_FILELIST] = 0;
  c.groupSpec->systemObjectType = kGroupKindSpec;
  if ((rc = fmSetVirtualFSName(c.groupSpec, zorcCB.snapRoot)) != 0) return rc;
  req.groupFileSpec = c.groupSpec;
  TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, traceText, zorcCB.groupName, zorcCB.snapRoot);
  return 0;
}

int groupOpen(BackCmd& c, backupSpec& req, fileSpec_t* fs, bool incremental) {
  // An object of its own: a copy would share the operand's pool, which the controller
  // frees with the operand.
  c.groupCopy = fmFileSpecDup(fs, nullptr);
  if (!c.groupCopy) return RC_NO_MEMORY;
  fmSetPathName(c.groupCopy, "/");
  fmSetFileName(c.groupCopy, "");
  fioGetAttrib(c.groupCopy, &c.groupAttr, 1);
  baSetGroupFileSpecName(c.groupCopy, zorcCB.snapRoot, nullptr, zorcCB.groupName);
  policyObject_t* p = c.sess->sessGetPolicyObject();
  const std::string bindName = zrcGroupBindName(c.groupCopy, zorcCB.snapRoot, zorcCB.groupName);
  pbFileBind(p, bindName.c_str(), &c.groupAttr,
             static_cast<uint8_t>(incremental ? kFuncGroupIncremental : kFuncGroupSelective), 0, 0);
  c.groupMc = c.groupAttr.mcNum;
  c.groupCg = c.groupAttr.cgNum;
  if (c.groupCg == 0) return RC_NO_COPYGROUP;
  req.groupMcNum = c.groupMc;
  req.groupCgNum = c.groupCg;
  req.groupTables[0] = c.groups[0];
  req.groupTables[1] = c.groups[1];
  req.groupLeaderSpec = c.groupCopy;
  req.groupLeaderAttrib = &c.groupAttr;
  req.inGroup = 1;
  int rc;
  if (incremental) {
    req.backType = kGroupKindDifferential;
    c.groupCopy->systemObjectType = kGroupKindDifferential;
    c.groupMode = kGroupOpenDifferential;
    rc = baOpenGroup(c.sess, &req, c.groupCopy, &c.groupAttr, c.groupMode, nullptr, 0);
    if (rc == 983) {
      GroupRecoveryProcess(c.sess, req.openGroupId);
      req.backType = kGroupKindRecovered;
      c.groupCopy->systemObjectType = kGroupKindRecovered;
      nlfprintf(stderr, 1958);
      c.groupMode = kGroupOpenFull;
      rc = baOpenGroup(c.sess, &req, c.groupCopy, &c.groupAttr, c.groupMode, nullptr, 0);
    }
  } else {
    c.groupMode = kGroupOpenFull;
    rc = baOpenGroup(c.sess, &req, c.groupCopy, &c.groupAttr, c.groupMode, nullptr, 0);
  }
  if (rc == 0) {
    c.groupOpened = true;
    req.groupOpened = 1;
    c.groupLeader = req.openGroupId;
  }
  return rc;
}

// Closes the group after the walk, or removes it when anything failed; shown on the
// console, the group's domain in the system log.
void groupClose(BackCmd& c, const char* shown, bool selective) {
  const char* logged = nameOf(c.groupDomainName);
  if (!c.groupOpened) return;
  ZccTaskStatus* task = c.ctl ? c.ctl->bacGetTaskObject() : nullptr;
  int rc = -1;
  if (!c.failed) {
    _CorrSInfo* e = c.st->ctFindItem(0, zorcCB.snapRoot);
    c.groupAttr.size = task && task->statusBlock ? task->statusBlock->processedBytes : 0;
    rc = baCloseGroup(c.sess, e ? c.st->ctGetfsID(e) : 0, zorcCB.groupName, zorcCB.snapRoot,
                      static_cast<uint8_t>(e ? c.st->ctGetFsCsType(e) : 0), c.groupMode, c.groupMc, c.groupCg,
                      &c.groupAttr, c.groupLeader, nullptr, nullptr);
  }
  clientOptions* o = c.opts;
  if (rc == 0) {
    nlprintf(1955, shown);
    psLogNlsMsg(1955, 4, o ? o->eventLogging : 0, logged);
  } else {
    GroupRecoveryProcess(c.sess, c.groupLeader);
    if (selective && task && task->statusBlock) {
      ZccStatusBlock* b = task->statusBlock;
      b->failedCount = b->inspectedCount;
      b->doneCount = 0;
      b->assignedCount = 0;
    }
    nlfprintf(stderr, 1954, shown);
    psLogNlsMsg(1954, 5, o ? o->eventLogging : 0, logged);
    c.failed = true;
  }
  if (task) task->ccFinalStats();
}

// The end of all three: the final wait, the report, the tear-down; 0, 4 or the code.
int complete(BackCmd& c, int rc, bool incremental) {
  if (incremental && c.domains == 0) nlfprintf(stderr, 1149);
  if (rc == 0) {
    c.ctl->bacBoolRequest(baC_SetAllQueued);
    rc = c.ctl->bacWaitTillComplete(c.group ? 0 : 1);
  }
  if (rc != 0) {
    fileSpec_t* f = incremental && (rc == RC_FSP_NOT_CLUSTER || rc == RC_FSP_CLUSTER_OFF) && c.lastSpec
                        ? c.lastSpec
                        : c.ctl->bacGetErrorFileSpec();
    HandleRequestErrors(rc, f);
    c.failed = true;
  }
  ZccTaskStatus* task = c.ctl->bacGetTaskObject();
  if (task && task->statusBlock && task->statusBlock->failedCount > 0) c.failed = true;
  if (c.group) groupClose(c, incremental ? nameOf(c.groupDomainName) : zorcCB.groupName, !incremental);
  c.cleanup(0);
  return c.failed ? RC_SOME_FAILED : 0;
}

// A file space excluded by EXCLUDE.FS.
bool fsExcluded(BackCmd& c, fileSpec_t* fs) {
  return c.opts && c.opts->includeExclude &&
         CheckFsExclude(c.opts->includeExclude, nameOf(fs->fs), fs->bIsFSCaseSensitive == 1) == 0;
}

bool isEmpty(const char* s) { return !s || !*s; }

// The engine reads DIRSONLY from the process's option store; the tear-down resets it.
void copyDirsOnly() {
  if (optionsP) optionsP->dirsOnly = zorcCB.dirsOnly;
}


// The command's session, options and client function.
void beginCmd(BackCmd& c, Sess_o* sess, bool group, cliFuncState_t plain, cliFuncState_t grouped) {
  c.sess = sess;
  c.opts = sess ? sess->sessGetOptions() : nullptr;
  if (!c.opts) c.opts = optGetThreadOptionP();
  c.group = group;
  c.func = group ? grouped : plain;
}

// The operand check of a request: false (reported, the operand dropped and the
// command marked failed) when the operand cannot be backed up.
bool operandValid(BackCmd& c, backupSpec& req, fileSpec_t* fs, bool recordError) {
  if (IsPathValid(fs, req.isSubdirsIncluded, 0, c.opts ? c.opts->auditLogging : 0) == 0) return true;
  if (recordError) fmSetFileSpace(c.ctl->bacGetErrorFileSpec(), fs->fs);
  fmDeleteFileSpec(fs);
  c.failed = true;
  return false;
}

// The first domain of a group backup names the group; a second one ends the command:
// 0, or the code after the tear-down.
int groupDomain(BackCmd& c, backupSpec& req, fileSpec_t* fs, const char* cur, const char* traceText) {
  if (!c.group) return 0;
  if (c.groupSeen) {
    ProcessError2(-1, nullptr, cur, nullptr, nullptr, 0, trSrcFile, __LINE__);
    fmDeleteFileSpec(fs);
    return c.cleanup(-1);
  }
  const int rc = groupFirst(c, req, fs, cur, traceText);
  if (rc != 0) {
    fmDeleteFileSpec(fs);
    return c.cleanup(rc);
  }
  return 0;
}

// The tables, the group's open and the queuing of one request.  *stop is set when the
// command ends here (its code then in the result); otherwise the queuing's code.
int queueRequest(BackCmd& c, backupSpec& req, fileSpec_t* fs, const char* cur, bool groups, bool incremental,
                 bool* stop) {
  req.serverFsTable = c.st;
  req.clientFsTable = c.ct;
  if (groups) {
    req.groupTables[0] = c.groups[0];
    req.groupTables[1] = c.groups[1];
  }
  int rc;
  if (c.group && (rc = groupOpen(c, req, fs, incremental)) != 0) {
    fmDeleteFileSpec(fs);
    ProcessError2(rc, nullptr, cur, nullptr, nullptr, 0, trSrcFile, __LINE__);
    *stop = true;
    return c.cleanup(rc);
  }
  rc = c.ctl->bacRequestHandler(c.sess, &req);
  baFreeSpecBuffersImpl(&req);
  return rc;
}

// A file system named alone must be the root (whose entries are then selected), and no
// operand may lie on a special file system: false (reported, dropped, failed) when
// not.
bool fileSystemOperandOk(BackCmd& c, fileSpec_t* fs, const char* cur) {
  const bool fsOnly = isEmpty(fs->hl) && isEmpty(fs->ll);
  const bool rootFs = (fs->fs && strcmp(fs->fs, fs->dirDelimiterStr) == 0) || fs->fsIsUncName;
  unsigned msg = 0;
  if (fsOnly && !rootFs) msg = 1081;
  else if (fioCheckIsSpecialFS(fs) == RC_FILE_SKIPPED) msg = 1578;
  if (msg != 0) {
    nlfprintf(stderr, msg, cur);
    fmDeleteFileSpec(fs);
    c.failed = true;
    return false;
  }
  if (fsOnly && rootFs && !zorcCB.fileListGiven) {
    const char star[3] = {fs->dirDelimiter ? fs->dirDelimiter : '/', '*', '\0'};
    fmSetFileName(fs, star);
  }
  return true;
}
}  // namespace

namespace {
// The checks of an incremental before anything exists: 0, or the command's code.
int incrChecks(BackCmd& c, Sess_o* sess) {
  if (zorcCB.snapDiff) {
    nlfprintf(stderr, 2835);
    ProcessError2(-1, nullptr, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  if (makeGroupTables(c) != 0) return RC_NO_MEMORY;
  if (!sess) return 1;
  int rc = checkSession(c, CMD_INCREMENTAL);
  if (rc == 0) rc = checkLimitedMap(c);
  if (rc == 0) rc = checkGroupMap(c, "GROUP Downlevel Server\n");
  if (rc == 0 && !hasCopyGroup(sess, false)) {
    nlfprintf(stderr, 1263);
    rc = -1;
  }
  return rc;
}

// The options' domain an incremental walks without operands: the all-local file
// systems added when there are no operands, the removed entries taken out.  -1 when
// the local file systems cannot be listed.
int incrDomain(BackCmd& c, DomainEntryList** list) {
  clientOptions* o = c.opts;
  *list = o ? o->domain : nullptr;
  if (!o) return 0;
  if (zorcCB.opCount == 0 && o->domainKeywords != 0) {
    TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "Getting ALL-LOCAL domain.\n");
    if (o->optGetLocalFS(0) != 0) return -1;
  }
  TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "Removing domain entries.\n");
  o->optDomainRemoveEntries(o->domainRemoved, &o->domain);
  if (TR_DOMAIN) o->optDomainTrace();
  *list = o->domain;
  return 0;
}

// The checks of a parsed entry: false when it is left out (fs given up): an excluded
// file space named alone; a path below a file system in the domain list, or one on a
// special file system (reported, the command marked failed); a raw volume (reported,
// counted).
bool incrSpecKept(BackCmd& c, fileSpec_t* fs, const char* cur, bool listMode) {
  fmSetFSCaseSensitivity(fs);
  const bool fsOnly = isEmpty(fs->hl) && isEmpty(fs->ll);
  if (fsExcluded(c, fs) && fsOnly) {
    fmDeleteFileSpec(fs);
    return false;
  }
  unsigned refused = 0;
  if (listMode && !zorcCB.groupNameGiven && !fsOnly) {
    refused = 1071;
  } else if (fioCheckIsSpecialFS(fs) == RC_FILE_SKIPPED) {
    refused = 1578;
  } else if (isRawFs(c, fs)) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Incremental backup is not allowed on RAW volume\n");
    ProcessError2(992, nullptr, cur, nullptr, nullptr, 0, trSrcFile, __LINE__);
    fmDeleteFileSpec(fs);
    ++c.domains;
    return false;
  }
  if (refused == 0) return true;
  nlfprintf(stderr, refused, cur);
  fmDeleteFileSpec(fs);
  c.failed = true;
  return false;
}

// The file specification of one domain entry, or none when the entry is left out:
// names the domain list skips, refused entries (reported, the command marked failed),
// excluded file spaces and raw volumes.  *stop is set, with the command's code in
// *rc, when the command ends here.
fileSpec_t* incrEntrySpec(BackCmd& c, const char* cur, bool listMode, bool* stop, int* rc) {
  if (listMode && ((strcasecmp(cur, "SYSTEMOBJECT") == 0 && !psIsSysObjValidDomain(cur)) ||
                   (strcasecmp(cur, "REGISTRY") == 0 && !psIsRegistryValidDomain(cur))))
    return nullptr;
  if (listMode && strcasecmp(cur, "SYSTEMSTATE") == 0 && !psIsSysStateValidDomain(cur)) {
    char* t = nullptr;
    if (TR_GENERAL && nlMessage(&t, 5186)) trPrintf(trSrcFile, __LINE__, "%s", t);
    if (t) zorFree(t, trSrcFile, __LINE__);
    return nullptr;
  }
  // A listed mount point that cannot serve (gone, a link, not a folder; the mount
  // table said why) is refused; one that can is a file space of its own (refusing it
  // too would leave every configured mount point without a backup).
  if (IsVirtual(cur) && !fioCheckIfVmp(cur)) {
    nlfprintf(stderr, kMsgVmpUnusable, cur);
    c.failed = true;
    return nullptr;
  }
  int prc = 0;
  fileSpec_t* fs = parseBackOperand(cur, &prc, 0);
  if (fs && !incrSpecKept(c, fs, cur, listMode)) return nullptr;
  if (fs && !isEmpty(fs->fs)) return fs;
  if (fs) fmDeleteFileSpec(fs);
  if (listMode && !c.opts->optFSNotAllLocal(cur)) return nullptr;
  if (prc == RC_NO_MEMORY) {
    *stop = true;
    *rc = c.cleanup(RC_NO_MEMORY);
    return nullptr;
  }
  c.failed = true;
  return nullptr;
}

// The opening line of one file space (on the console and in the event log).
void incrAnnounce(const char* cur, clientOptions* o) {
  printf("\n");
  if (zorcCB.incrByDate) {
    nlprintf(11157, cur);
    psLogNlsMsg(11157, 4, o ? o->eventLogging : 0, cur);
  } else if (zorcCB.groupNameGiven) {
    nlprintf(1953, "GROUP", "DIFFERENTIAL");
  } else {
    nlprintf(11153, cur);
    psLogNlsMsg(11153, 4, o ? o->eventLogging : 0, cur);
  }
}

// What of the file space the request takes: all of it for a file space named alone
// (outside a file list), else the named part, below it by the subdirectory option.
void incrScope(backupSpec& req, fileSpec_t* fs, clientOptions* o) {
  const ZorcGlobalCB_t& z = zorcCB;
  req.detail = z.detail;
  req.forceAbsolute = z.absolute ? 1 : 0;
  if (z.noJournal) req.journaled = 0, req.isJournalDirSpec = 0;
  copyDirsOnly();
  req.dirsOnly = z.dirsOnly;
  req.filesOnly = z.filesOnly;
  wildcardRule(req, fs, true);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ZrcIncrBack: fs '%s', hl '%s', ll '%s'\n", nameOf(fs->fs), nameOf(fs->hl),
           nameOf(fs->ll));
  if (!z.fileListGiven && isEmpty(fs->hl) && isEmpty(fs->ll)) {
    req.isSubdirsIncluded = 1;
    req.isEntireFilespace = 1;
    req.processStartDir = 1;
    req.isFullyWildcarded = 1;
    req.isWildcarded = 1;
    req.memEfficient = o && o->memoryEfficientBackup == 1 ? 2 : 1;
  } else {
    req.isSubdirsIncluded = o && o->subDir == 1 ? 1 : 0;
    req.isEntireFilespace = 0;
    req.processStartDir = z.volInformation ? 1 : 0;
    req.startsAtFsRoot = isEmpty(fs->hl) ? 1 : 0;
    req.memEfficient = 2;
  }
  req.sparseTree = req.filesOnly;
}

// One file space's request, made and queued (fs is given up): the queuing's code, 0
// for an operand dropped as invalid.  *stop is set when the command ends here.
int incrQueueEntry(BackCmd& c, fileSpec_t* fs, const char* cur, bool* stop) {
  fmSetMountEntry(fs, c.mounts);
  int rc = checkFileList(c, fs, cur);
  if (rc != 0) {
    *stop = true;
    return rc;
  }
  if (zorcCB.snapRootGiven) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ZrcIncrBack - Snapshotroot entered, Setting snapshotroot=%s.\n",
             zorcCB.snapRoot);
    snapshotAlias(fs);
  }
  ++c.domains;
  incrAnnounce(cur, c.opts);
  backupSpec req = baInitDefaultSpec(fs, backType_Incremental);
  if ((rc = groupDomain(c, req, fs, cur, "ZrcIncrBack processing group %s in virtual file system %s\n")) != 0) {
    *stop = true;
    return rc;
  }
  incrScope(req, fs, c.opts);
  if (!operandValid(c, req, fs, true)) return 0;
  if (zorcCB.incrByDate) req.backType = backType_IncrByDate;
  // The controller frees the request's object; a failure of the file space's cluster
  // state is reported with it.
  if (c.lastSpec) fmDeleteFileSpec(c.lastSpec);
  c.lastSpec = fmFileSpecDup(fs, nullptr);
  return queueRequest(c, req, fs, cur, true, true, stop);
}
}  // namespace

int ZrcIncrBack(Sess_o* sess) {
  int rc = 0;
  TREnterExit trace(trSrcFile, __LINE__, "ZrcIncrBack", &rc);
  BackCmd c;
  beginCmd(c, sess, zorcCB.groupNameGiven != 0, kFuncIncremental, kFuncGroupIncremental);
  if ((rc = incrChecks(c, sess)) != 0) return rc;
  DomainEntryList* list = nullptr;
  if (incrDomain(c, &list) != 0) return rc = -1;
  const unsigned count = zorcCB.fileListGiven ? 0 : static_cast<unsigned>(zorcCB.opCount);
  domainIterator_t it{};
  if (startWalk(&it, count, list) != 0) {
    nlfprintf(stderr, 1149);
    return rc = 1;
  }
  if (TR_GENERAL && !zorcCB.fileListGiven) TraceDomainList(count, list);
  if ((rc = makeController(c, TEST_NAS_OFS.on ? 3 : 1, sess->sessGetString(kSessStrJournalServer),
                           sess->sessGetString(kSessStrJournalNode), true)) != 0)
    return rc;
  if (startWalk(&it, count, list) != 0) {
    nlfprintf(stderr, 1149);
    return rc = c.cleanup(1);
  }
  const bool listMode = count == 0 && !zorcCB.fileListGiven;
  int qrc = 0;
  do {
    const char* cur = it.domainName ? it.domainName : "";
    if (sess->sessGetState() != sSignedOn) return rc = c.cleanup(1);
    bool stop = false;
    fileSpec_t* fs = incrEntrySpec(c, cur, listMode, &stop, &rc);
    if (stop) return rc;
    if (!fs) continue;
    qrc = incrQueueEntry(c, fs, cur, &stop);
    if (stop) return rc = qrc;
  } while (GetNextDomain(&it) != RC_NO_MORE);
  return rc = complete(c, qrc, true);
}

int ZrcSelBack(Sess_o* sess) {
  int rc = 0;
  TREnterExit trace(trSrcFile, __LINE__, "ZrcSelBack", &rc);
  BackCmd c;
  beginCmd(c, sess, zorcCB.groupNameGiven != 0, kFuncSelective, kFuncGroupSelective);
  ZorcGlobalCB_t& z = zorcCB;
  clientOptions* o = c.opts;
  if (!sess) return rc = 1;
  if ((rc = checkSession(c, CMD_SELECTIVE)) != 0) return rc;
  if ((rc = checkLimitedMap(c)) != 0) return rc;
  if ((rc = checkGroupMap(c, "Group Downlevel Server\n")) != 0) return rc;
  if (makeGroupTables(c) != 0) return rc = RC_NO_MEMORY;
  if (!IsQuietModeSet()) {
    if (z.groupNameGiven) nlprintf(1953, "GROUP", "FULL");
    else nlprintf(11149);
  }
  backBannerShown(c.func, true);
  domainIterator_t it{};
  const unsigned count = z.fileListGiven ? 0 : static_cast<unsigned>(z.opCount);
  if (startWalk(&it, count, nullptr) != 0) {
    nlfprintf(stderr, 1079);
    return rc = -1;
  }
  fileListSubdir(c);
  if (!hasCopyGroup(sess, false)) {
    nlfprintf(stderr, 1263);
    return rc = -1;
  }
  if ((rc = makeController(c, TEST_NAS_OFS.on ? 3 : 1, nullptr, nullptr, false)) != 0) return rc;
  if (TEST_FIND_EFS_FILES.on) {
    // Never through a link: a planted one would have another file overwritten.
    const int fd = open("EFS.log", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const unsigned char bom[2] = {0xFF, 0xFE};
      if (write(fd, bom, sizeof bom) != static_cast<ssize_t>(sizeof bom))
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ZrcSelBack: EFS.log could not be written\n");
      close(fd);
    } else {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ZrcSelBack: EFS.log not created (errno %d)\n", errno);
    }
  }
  int qrc = 0;
  int index = 0;
  do {
    const char* cur = it.domainName ? it.domainName : "";
    char* t = nullptr;
    if (TR_GENERAL && nlMessage(&t, 21952, cur, index)) trPrintf(trSrcFile, __LINE__, "%s", t);
    if (t) zorFree(t, trSrcFile, __LINE__);
    ++index;
    int prc = 0;
    fileSpec_t* fs = parseBackOperand(cur, &prc, 0);
    if (!fs) {
      if (prc == RC_NO_MEMORY) return rc = c.cleanup(RC_NO_MEMORY);
      qrc = prc ? prc : -1;
      c.failed = true;
      break;
    }
    snapshotAlias(fs);
    fmSetFSCaseSensitivity(fs);
    if ((qrc = checkFileList(c, fs, cur)) != 0) return rc = qrc;
    if (isRawFs(c, fs)) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Selective backup is not allowed on RAW volume\n");
      ProcessError2(992, nullptr, cur, nullptr, nullptr, 0, trSrcFile, __LINE__);
      fmDeleteFileSpec(fs);
      continue;
    }
    if (!fileSystemOperandOk(c, fs, cur)) continue;
    fmSetMountEntry(fs, c.mounts);
    backupSpec req = baInitDefaultSpec(fs, backType_Selective);
    if ((qrc = groupDomain(c, req, fs, cur, "ZrcSelBack processing group %s in virtual file system %s\n")) != 0)
      return rc = qrc;
    req.dirsOnly = z.dirsOnly;
    req.filesOnly = z.filesOnly;
    wildcardRule(req, fs, false);
    req.isSubdirsIncluded = o && o->subDir == 1 ? 1 : 0;
    if (!operandValid(c, req, fs, true)) continue;
    copyDirsOnly();
    req.sparseTree = req.isSubdirsIncluded && !req.isFullyWildcarded ? 1 : req.filesOnly;
    req.startsAtFsRoot = isEmpty(fs->hl) ? 1 : 0;
    req.processStartDir = isEmpty(fs->hl) || z.volInformation ? 1 : 0;
    bool stop = false;
    qrc = queueRequest(c, req, fs, cur, true, false, &stop);
    if (stop) return rc = qrc;
  } while (qrc == 0 && GetNextDomain(&it) != RC_NO_MORE);
  return rc = complete(c, qrc, false);
}

int ZrcArchive(Sess_o* sess) {
  int rc = 0;
  TREnterExit trace(trSrcFile, __LINE__, "ZrcArchive", &rc);
  BackCmd c;
  beginCmd(c, sess, false, kFuncArchive, kFuncArchive);
  ZorcGlobalCB_t& z = zorcCB;
  clientOptions* o = c.opts;
  if (!IsQuietModeSet()) nlprintf(11147);
  backBannerShown(c.func, true);
  domainIterator_t it{};
  const unsigned count = z.fileListGiven ? 0 : static_cast<unsigned>(z.opCount);
  if (startWalk(&it, count, nullptr) != 0) {
    nlfprintf(stderr, 1079);
    return rc = -1;
  }
  if (!sess) return rc = 1;
  if ((rc = sessionUsable(c)) != 0) return rc;
  fileListSubdir(c);
  if (!hasCopyGroup(sess, true)) {
    nlfprintf(stderr, 1264);
    return rc = -1;
  }
  if (!z.description[0]) GenDefaultArchDescription(z.description, sizeof z.description);
  if ((rc = makeController(c, 1, nullptr, nullptr, false)) != 0) return rc;
  int qrc = 0;
  do {
    const char* cur = it.domainName ? it.domainName : "";
    int prc = 0;
    fileSpec_t* fs = parseBackOperand(cur, &prc, 0);
    if (o && o->archSymlinkAsFile == 1 && dsIsObjectLocatedOnOtherFS(cur)) nlfprintf(stderr, 2042, cur);
    if (!fs) {
      c.cleanup(0);
      ProcessError2(prc, nullptr, cur, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return rc = prc ? prc : -1;
    }
    fmSetFSCaseSensitivity(fs);
    if ((qrc = checkFileList(c, fs, cur)) != 0) return rc = qrc;
    snapshotAlias(fs);
    if (!fileSystemOperandOk(c, fs, cur)) continue;
    fmSetMountEntry(fs, c.mounts);
    backupSpec req = baInitDefaultSpec(fs, backType_Archive);
    req.dirsOnly = z.dirsOnly;
    req.filesOnly = z.filesOnly;
    wildcardRule(req, fs, false);
    req.isSubdirsIncluded = o && o->subDir == 1 ? 1 : 0;
    if (!operandValid(c, req, fs, false)) continue;
    copyDirsOnly();
    req.archiveDescription = z.description;
    req.v2Archive = z.v2Archive == 1 ? 1 : 0;
    req.archiveValue = z.deleteFiles ? 1 : 0;
    req.sparseTree = 1;
    req.startsAtFsRoot = isEmpty(fs->hl) ? 1 : 0;
    req.processStartDir = isEmpty(fs->hl) || z.volInformation ? 1 : 0;
    bool stop = false;
    qrc = queueRequest(c, req, fs, cur, false, false, &stop);
    if (stop) return rc = qrc;
  } while (qrc == 0 && GetNextDomain(&it) != RC_NO_MORE);
  return rc = complete(c, qrc, false);
}

// ---- Image backups ----

namespace {

// Client function codes of the image commands.
enum : int { kFuncImage = 14, kFuncImageIncrByDate = 15 };
// A volume whose path is not valid (the reason was printed).

// The request both image commands copy for every volume.
backupSpec imageRequest(BackCmd& c, dsBackType_t kind) {
  backupSpec req = baInitDefaultSpec(nullptr, kind);
  req.isWildcarded = req.isFullyWildcarded = req.isSubdirsIncluded = 1;
  req.processStartDir = req.isEntireFilespace = req.startsAtFsRoot = 1;
  req.objectType = 16;
  req.sparseTree = zorcCB.filesOnly;
  req.serverFsTable = c.st;
  req.clientFsTable = c.ct;
  return req;
}

// The image fields of the request: DYNAMICIMAGE, and SNAPSHOTROOT for a backup.
void imageFieldsOf(backupSpec& req, bool snapshotRoot) {
  imageFields_t f{};
  std::memcpy(&f, req.imageOptions, sizeof f);
  f.dynamicImage = static_cast<uint8_t>(zorcCB.dynamicImageGiven ? zorcCB.dynamicImage : 2);
  f.dynamicImageGiven = zorcCB.dynamicImageGiven ? 1 : 0;
  if (snapshotRoot && zorcCB.snapRootGiven) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
             "DoImgBackup - Snapshotroot entered - setting as image-identifier = %s.\n", zorcCB.snapRoot);
    std::snprintf(f.imageIdentifier, sizeof f.imageIdentifier, "%s", zorcCB.snapRoot);
    f.imageIdentifierKind = 2;
  }
  static_assert(sizeof f <= sizeof req.imageOptions, "the request holds the image fields");
  std::memcpy(req.imageOptions, &f, sizeof f);
}

// The volume's file name: the delimiter and the any-match pattern.
void volumeFileName(fileSpec_t* fs) {
  const char d[2] = {fs->dirDelimiter ? fs->dirDelimiter : '/', '\0'};
  fmSetFileName(fs, d);
  fmConCat(fs, gStrOSAnyMatch, 2);
}

// Set-up common to both image commands: 0 or the command's result.
int imageSetUp(BackCmd& c, bool incremental) {
  if (!c.sess) return 1;
  int rc = CheckSession(c.sess, SESS_LOAD_POLICY);
  if (rc != 0) {
    ProcessError2(rc, nullptr, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  if (c.opts && c.opts->verbosity != 0) nlprintf(incremental ? 11386 : 11359);
  if (!hasCopyGroup(c.sess, false)) {
    nlfprintf(stderr, 1263);
    return -1;
  }
  return makeController(c, 1, nullptr, nullptr, false);
}

}  // namespace

int DoImgBackup(Sess_o* sess, ZccBackupController* controller, char* volume, backupSpec* req) {
  fileSpec_t* fs = psCreateImgFileSpec(volume);
  if (!fs) {
    ProcessError2(RC_NO_MEMORY, nullptr, volume, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  if (TEST_IMGVIRTUALFSNAME.on && zorcCB.vfsNameGiven && zorcCB.snapRoot[0]) {
    fmSetVirtualFSName(fs, zorcCB.snapRoot);
    fmSetVirtualHLName(fs, "TESTNODE");
  }
  if (TEST_IMGGROUPLEADERID.on) fs->groupId[0] = static_cast<uint64_t>(TEST_IMGGROUPLEADERID.value);
  clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  if (IsPathValid(fs, 0, 1, o ? o->auditLogging : 0) != 0) {
    fmDeleteFileSpec(fs);
    return RC_PATH_NOT_VALID;
  }
  volumeFileName(fs);
  req->fileSpec = fs;
  imageFieldsOf(*req, true);
  int rc = controller->bacRequestHandler(sess, req);
  if (rc != 0) HandleRequestErrors(rc, fs);
  return rc;
}

int ZrcSelImage(Sess_o* sess) {
  int rc = 0;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering ZrcSelImage()\n");
  if (IsPluginAvailable(PI_TYPE_IMAGE) == 0) {
    nlfprintf(stderr, 1168);
    return rc = -1;
  }
  BackCmd c;
  beginCmd(c, sess, false, kFuncImage, kFuncImage);
  if ((rc = imageSetUp(c, false)) != 0) return rc;
  backupSpec req = imageRequest(c, backType_Image);
  domainIterator_t it{};
  if (StartDomainIterator(&it, static_cast<unsigned>(zorcCB.opCount), c.opts ? c.opts->domainImage : nullptr) != 0) {
    nlfprintf(stderr, 1155);
    return rc = c.cleanup(-1);
  }
  bool outOfMemory = false;
  do {
    char* volume = it.domainName;
    if (!volume) break;
    std::printf("\n");
    nlprintf(11158, volume);
    psLogNlsMsg(11158, 4, c.opts ? c.opts->eventLogging : 0, volume);
    backupSpec copy = req;
    if (DoImgBackup(sess, c.ctl, volume, &copy) == RC_NO_MEMORY) {
      outOfMemory = true;
      break;
    }
  } while (GetNextDomain(&it) != RC_NO_MORE);
  c.ctl->bacBoolRequest(baC_SetAllQueued);
  rc = c.ctl->bacWaitTillComplete(1);
  if (rc != 0 && rc != RC_PATH_NOT_VALID) HandleRequestErrors(rc, c.ctl->bacGetErrorFileSpec());
  c.cleanup(0);
  return rc = outOfMemory ? RC_NO_MEMORY : rc;
}

int ZrcIncrByImageDate(Sess_o* sess) {
  int rc = 0;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering ZrcIncrByImageDate()\n");
  BackCmd c;
  beginCmd(c, sess, false, kFuncImageIncrByDate, kFuncImageIncrByDate);
  if ((rc = imageSetUp(c, true)) != 0) return rc;
  backupSpec req = imageRequest(c, backType_ImageIncrByDate);
  domainIterator_t it{};
  if (StartDomainIterator(&it, static_cast<unsigned>(zorcCB.opCount), c.opts ? c.opts->domainImage : nullptr) != 0) {
    nlfprintf(stderr, 1079);
    return rc = c.cleanup(-1);
  }
  int qrc = 0;
  int queued = 0;
  bool early = false;
  do {
    const char* volume = it.domainName;
    if (!volume) break;
    fileSpec_t* fs = psCreateImgFileSpec(volume);
    if (!fs) {
      ProcessError2(RC_NO_MEMORY, nullptr, volume, nullptr, nullptr, 0, trSrcFile, __LINE__);
      qrc = RC_NO_MEMORY;
      early = true;
      break;
    }
    _CorrCInfo* e = c.ct->ctFindItem(nullptr, fs->fs, nullptr);
    if (e) fmSetFSCaseSensitivity(fs, ctGetBIsFSCaseSensitive(e));
    if (!c.opts || !c.opts->includeExclude ||
        CheckFsExclude(c.opts->includeExclude, nameOf(fs->fs), fs->bIsFSCaseSensitive == 1) == 0) {
      if (isEmpty(fs->hl) && isEmpty(fs->ll)) {
        fmDeleteFileSpec(fs);
        continue;
      }
    }
    if (!e) {
      ProcessError2(RC_CT_FS_NOT_FOUND, nullptr, volume, nullptr, nullptr, 0, trSrcFile, __LINE__);
      fmDeleteFileSpec(fs);
      continue;
    }
    volumeFileName(fs);
    backupSpec copy = req;
    copy.fileSpec = fs;
    imageFieldsOf(copy, false);
    qrc = c.ctl->bacRequestHandler(sess, &copy);
    ++queued;
    if (qrc != 0) {
      early = true;
      break;
    }
  } while (GetNextDomain(&it) != RC_NO_MORE);
  if (queued == 0) nlfprintf(stderr, 1149);
  if (!early) {
    c.ctl->bacBoolRequest(baC_SetAllQueued);
    qrc = c.ctl->bacWaitTillComplete(1);
    if (qrc == 0) {
      c.cleanup(0);
      return rc = 0;
    }
  }
  HandleRequestErrors(qrc, c.ctl->bacGetErrorFileSpec());
  c.cleanup(0);
  return rc = RC_SOME_FAILED;
}
