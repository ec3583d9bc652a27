// The restore side of zorc: the steps the restore-type commands share, RESTORE and
// RETRIEVE, and RESTART RESTORE.  A command owns its controller, status output and
// memory pool from RestoreInit to ZrcRestCleanup; every request lives in the pool.
#include "common/string/DStringUtils.h"
#include "client/clc/zrcrest.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "client/clc/clbstat.h"
#include "client/clc/zrcdel.h"
#include "client/clc/zrcback.h"
#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/clctab.h"
#include "client/clc/zrctop.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/db/nrtable.h"
#include "common/ba/restore/restartlist.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restnqr.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/fio/fsinfo.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/date.h"
#include "common/ut/svc/misc.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"

namespace {

constexpr int kRebootNotice = 956;
// One bit for each kind of data. The same mask goes to the replication test and to the lookup of
// the last store date, so both must speak of the same kind.
constexpr uint32_t kReplBackup = 0x10000, kReplArchive = 0x20000;
// Function-map bits.
constexpr int kMapNoQueryRestore = 6, kMapGroups = 29, kMapForbidden = 31;


// The options of the calling thread. The result can be null, and the callers here test it before
// use.
clientOptions* opts() { return optGetThreadOptionP(); }

// With wildcardsAreLiteral set to 1 the narrower test clmAnyInternalWildCards decides; a null text
// has no wildcards. InitRestSpec and the group check in runSources call clmAnyWildCards directly
// and so do not follow this option.
int wildcards(const char* text) {
  clientOptions* o = opts();
  if (!text) return 0;
  return o && o->wildcardsAreLiteral == 1 ? clmAnyInternalWildCards(text) : clmAnyWildCards(text);
}

bool empty(const char* s) { return !s || !*s; }

// The restore side's copy of the file space: the operand's name as far as it fits.
void copyFsName(char* out, const char* in) { snprintf(out, kRestFsNameMax, "%s", textOr(in)); }

// Adds n failed objects to the task status's count under its lock.
void addFailed(ZccRestoreController* c, int n) {
  ZccTaskStatus* t = c ? c->getTaskObject() : nullptr;
  if (!t || !t->statusBlock || n == 0) return;
  MutexDescGuard hold(t->lock, MutexDescGuard::Kind::nested);
  t->statusBlock->failedCount += n;
}

int failedCount(ZccRestoreController* c) {
  ZccTaskStatus* t = c ? c->getTaskObject() : nullptr;
  if (!t || !t->statusBlock) return 0;
  MutexDescGuard hold(t->lock, MutexDescGuard::Kind::nested);
  return t->statusBlock->failedCount;
}

// The fail-over date check of one source: 0 to go on, 101 when the user declines.
int failOverDateCheck(Sess_o* sess, fileSpec_t* src, bool backup) {
  ZorcGlobalCB_t& c = zorcCB;
  clientOptions* o = opts();
  if (c.noPrompt || !o || !o->replFailover || !c.stable || !src || empty(src->fs)) return 0;
  _CorrSInfo* e = c.stable->ctFindItem(0, src->fs);
  if (!e) return 0;
  const uint32_t mask = backup ? kReplBackup : kReplArchive;
  // A result other than 0 means the replicated data is complete, which leaves nothing to warn
  // about.
  if (c.stable->ctIsReplComplete(e, mask) != 0) return 0;
  nfDate stored{};
  if (!NodeReplicationTable::getLastStoreDate(mask, textOr(sess->sessGetString(SESS_ATTR_HOME_SERVER)),
                                              textOr(sess->sessGetString(SESS_ATTR_NODENAME)),
                                              c.stable->ctGetFilespaceName(e), &stored))
    return 0;
  char storedText[40] = "", lastText[40] = "";
  const nfDate last = backup ? c.stable->ctGetlastBackOpDateDate(e) : c.stable->ctGetlastArchOpDateDate(e);
  dateNfDateToString(&stored, storedText);
  dateNfDateToString(&last, lastText);
  nlprintf(2120, textOr(sess->sessGetString(SESS_ATTR_SERVER_NAME)), lastText, storedText);
  nlprintf(15645);
  // The question has to be on the screen before PromptYN waits for the answer; buffered output
  // might otherwise appear too late.
  fflush(stdout);
  if (PromptYN()) return 0;
  nlprintf(1074);
  return RC_USER_QUIT;
}

}  // namespace

int RestFailedCount(ZccRestoreController* c) { return failedCount(c); }

// ---------------------------------------------------------------------------
// Common steps

int SessionOpen(Sess_o* sess, const char* fromNode, const char* fromOwner) {
  int rc = CheckSession(sess, SESS_LOAD_SESSION);
  if (rc != 0) return rc;
  if (!empty(fromNode)) sess->sessSetString(SESS_ATTR_FROM_NODE, fromNode);
  if (!empty(fromOwner)) sess->sessSetString(SESS_ATTR_FROM_OWNER, fromOwner);
  return CheckSession(sess, SESS_LOAD_POLICY);
}

namespace {

// The controller of the running restore-type command and the thread that made it: the
// exit of a signal shows what it did while the command still runs.
struct RestOwner {
  std::mutex lock;
  ZccRestoreController* live = nullptr;
  pthread_t thread{};
};
RestOwner& restOwner() {
  static RestOwner* o = new RestOwner;  // never destroyed: the exit may read it late
  return *o;
}

// A restore command between its banner and its controller: a stop then shows the
// statistics of a run that did nothing.
std::atomic<bool> gRestoreBeforeController{false};

// Sets the flag for the scope of ZrcRestore and clears it on each return, including the early ones
// before a controller exists. restPublish clears it sooner, once the controller takes over.
struct RestoreBanner {
  RestoreBanner() { gRestoreBeforeController.store(true); }
  ~RestoreBanner() { gRestoreBeforeController.store(false); }
};

// The calling thread is recorded because restShowStopped shows nothing for a controller that its
// own thread published.
void restPublish(ZccRestoreController* controller) {
  gRestoreBeforeController.store(false);
  RestOwner& o = restOwner();
  std::lock_guard<std::mutex> g(o.lock);
  o.live = controller;
  o.thread = pthread_self();
}

void restWithdraw(ZccRestoreController* controller) {
  RestOwner& o = restOwner();
  std::lock_guard<std::mutex> g(o.lock);
  // The pointer is cleared only if it still names this controller, so cleaning up one that was
  // never published does not withdraw another.
  if (o.live == controller) o.live = nullptr;
}

}  // namespace

// Shows what an interrupted restore did and returns whether one was running. Either a published
// controller of another thread shows its final statistics, or a command still before its
// controller shows empty ones. A true result means that a command was running, even if its
// statistics were busy or already shown.
bool restShowStopped() {
  bool running = false;
  {
    RestOwner& o = restOwner();
    // Held until the statistics are out. ZrcRestCleanup has to take this lock in restWithdraw
    // before it deletes the controller, so the object cannot vanish while it is used here.
    std::lock_guard<std::mutex> g(o.lock);
    if (o.live && !pthread_equal(o.thread, pthread_self())) {
      running = true;
      ZccTaskStatus* t = o.live->getTaskObject();
      // A run that showed its statistics already is not shown twice.  Its own loop may
      // hold the status lock while its output waits at the catalogue the exit holds:
      // the statistics only when the lock comes within two seconds.
      if (t && t->lock) {
        bool held = false;
        // Up to 200 tries with 10 ms between them make the two seconds. The lock is tried in the
        // loop condition, so success ends the loop without another sleep.
        for (int i = 0; i < 200 && !(held = pkTryMutexNested(t->lock) == 0); ++i) usleep(10 * 1000);
        if (held) {
          if (!t->finalShown) t->ccFinalStats(false, true);
          pkReleaseMutexNested(t->lock);
        } else {
          TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "restShowStopped: the statistics are busy\n");
        }
      }
    }
  }
  // The exchange reads and clears the flag in one step, so a second call does not show the empty
  // statistics again.
  if (!running && gRestoreBeforeController.exchange(false)) {
    running = true;
    ccShowEmptyRestoreStats();
  }
  nqrNoticePendingRestore();
  return running;
}

// Builds the controller and its output and links them. The two out parameters are written only on
// success; on failure both objects are deleted here, so the caller's pointers keep their earlier
// values and there is nothing for it to free.
int RestoreInit(Sess_o* sess, Sess_o* sess2, int count, int* abortFlag, cliFuncState_t state, rpType_t type,
                corrSTable_t* serverTable, int outputMode, int quiet, int scheduledRun,
                ZccRestoreController** controller, ZclBStatusOutput** output) {
  Thread_o* threads = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  auto* ctl = new (std::nothrow) ZccRestoreController();
  if (!ctl) return -1;
  auto* out = new (std::nothrow) ZclBStatusOutput();
  if (!out) {
    delete ctl;
    return -1;
  }
  const int rc = ctl->init(sess, sess2, threads, count, abortFlag, state, type, serverTable);
  if (rc != 0) {
    delete ctl;
    delete out;
    return rc;
  }
  ctl->setOutputObject(out, outputMode, quiet, scheduledRun);
  // Publishing comes after init and setOutputObject, so that a stop from another thread finds a
  // controller that is fully set up.
  restPublish(ctl);
  *controller = ctl;
  *output = out;
  return 0;
}

void InitRestGlobalData(ZccRestoreGlobalData* data) {
  clientOptions* o = opts();
  if (!data || !o) return;
  data->replaceMode = static_cast<uint8_t>(o->replace);
  // replaceMode keeps the option's own value, while overwriteMode folds it: 2 gives 1, 4 gives 2,
  // and the rest give 0. tapePrompt is coded as 1 for yes and 2 for no, not as 1 and 0.
  data->overwriteMode = o->replace == 2 ? 1 : o->replace == 4 ? 2 : 0;
  data->tapePrompt = o->tapePrompt ? 1 : 2;
}

// Copies the command's options from the control block into one request. runSources calls it after
// initDefaultSpec, so these values replace the defaults, and before it chooses the restore method,
// which reads inactive, latest, pick, the dates, allFiles and volInfo from here.
void InitRestSpec(RestoreSpec_t* req, const char* fileSpaceName) {
  ZorcGlobalCB_t& c = zorcCB;
  clientOptions* o = opts();
  req->subdir = o && o->subDir == 1 ? 1 : 0;
  req->volInfo = c.volInformation;
  req->pick = c.pick;
  req->latest = c.latest;
  req->inactive = c.inactive;
  req->detail = c.detail;
  // A traceSel outside the span from TRSEL_ON to TRSEL_BASIC belongs to no query mode and becomes
  // 0.
  req->queryMode = c.traceSel >= TRSEL_ON && c.traceSel <= TRSEL_BASIC ? c.traceSel : 0;  // ON, OFF, ALL, BASIC
  req->filesOnly = c.filesOnly;
  req->dirsOnly = c.dirsOnly;
  req->ifNewer = c.ifNewer;
  req->restart = c.restartFlag;
  req->pitPresent = c.pitDateGiven;
  req->pitDate = c.pitDate;
  req->fromDatePresent = c.fromDateGiven;
  req->fromDate = c.fromDate;
  req->toDatePresent = c.toDateGiven;
  req->toDate = c.toDate;
  req->preservePath = c.preservePath;
  req->fsName = mpStrDup(req->poolHandle, textOr(fileSpaceName));
  req->setObjectSetName(req, c.backupSetName);
  // Without a description the request matches all of them through "*". One that was given but is
  // empty stays empty, because descGiven is tested as well as the text.
  req->description = mpStrDup(req->poolHandle, c.descGiven || c.description[0] ? c.description : "*");
  fileSpec_t* s = req->srcFileSpec;
  if (s) {
    if (empty(s->hl) && empty(s->ll)) req->allFiles = 1;
    req->wildcard = clmAnyWildCards(fmGetFullName(s)) ? 1 : 0;
    if (req->wildcard && s->ll && s->ll[0] == s->dirDelimiter && s->ll[1] == '*' && s->ll[2] == '\0')
      req->allFiles = 1;
  }
  req->serverFsTable = c.stable;
}

// Turns an operand into a file specification that the caller owns, or prints a message and returns
// null. The parser runs first; then come the checks on wildcards, on the destination needed for
// another node's data, and on the file-space number.
fileSpec_t* ProcessSource(const char* operand, int operandCount, const char* node, const char* ownNode,
                          char* fileSpaceName, corrSTable_t* serverTable, Sess_o* sess, int parseFlag,
                          int firstOperand, int fileListGiven, func_t func) {
  operSrvTable_t table{};
  if (serverTable) table = ctOperTable(serverTable);
  std::string fsName(PSOPER_BUF, '\0');
  int rc = 0;
  fileSpec_t* src = parseRestOperand(operand, empty(node) ? nullptr : node, fsName.data(),
                                     serverTable ? &table : nullptr, sess, parseFlag, firstOperand ? 1 : 0, &rc);
  // Done before the result is tested, so the caller's file-space name is set even when the parse
  // fails. Going through c_str ends the copy at the first zero byte of the large buffer.
  copyFsName(fileSpaceName, fsName.c_str());
  if (!src) {
    if (rc == RC_OPERAND_AMBIGUOUS) nlprintf(1203, operand);
    else nlfprintf(stderr, 1092);
    return nullptr;
  }
  // Frees the specification along with printing the message, so each check below can return at
  // once without leaking it.
  auto refuse = [&](unsigned msg) -> fileSpec_t* {
    nlprintf(msg, operand);
    fmDeleteFileSpec(src);
    return nullptr;
  };
  if ((empty(src->hl) && empty(src->ll)) || wildcards(src->hl)) return refuse(1081);
  if (fileListGiven && wildcards(operand)) return refuse(1081);
  const bool ownData = empty(node) || (ownNode && strcasecmp(node, ownNode) == 0);
  // Data of another node must not be put in place by default, so a destination is required.
  // Without a file list, one operand is just the source and is refused, and two pass; with a list,
  // no operand is refused and one passes. The two delete functions and the retention event are
  // exempt.
  if (func != func_ArchiveDelete && func != func_RetentionEvent && func != func_BackupDelete && !ownData &&
      ((!fileListGiven && operandCount == 1) || (fileListGiven && operandCount == 0))) {
    nlprintf(1906);
    fmDeleteFileSpec(src);
    return nullptr;
  }
  // Without a file-space number the source cannot be queried. The message depends on the function:
  // 1084 for a restore, 1083 for archive functions, otherwise 1081.
  if (src->fsID != NULL_FSID) return src;
  switch (func) {
    case func_Restore: return refuse(1084);
    case func_Retrieve: case func_ArchiveDelete: case func_RetentionEvent: return refuse(1083);
    default: return refuse(1081);
  }
}

fileSpec_t* ParseDestination(fileSpec_t* src, const char* operand) {
  fileSpec_t* dest = parseDestOperand(src, operand);
  if (!dest) {
    nlprintf(1082, operand);
    return nullptr;
  }
  // A destination that is just a file-system name is refused, except for a UNC name or the root,
  // where fs equals the delimiter itself.
  if (empty(dest->hl) && empty(dest->ll) && !dest->fsIsUncName &&
      strcmp(textOr(dest->fs), dest->dirDelimiterStr) != 0) {
    nlprintf(1082, operand);
    fmDeleteFileSpec(dest);
    return nullptr;
  }
  // An ll that holds nothing but the delimiter is emptied. ProcessDestination reads a non-empty ll
  // as a file name and would otherwise refuse such a directory for several sources.
  if (dest->ll && strcmp(dest->ll, dest->dirDelimiterStr) == 0) fmSetFileName(dest, "");
  return dest;
}

// Prints its own message for each failure but does not free the specification. That is why
// ProcessDestination refuses with message number 0, which only frees it.
bool DestinationFsReady(fileSpec_t* dest, const char* operand) {
  fioStatFSInfo info{};
  const int rc = fioStatFS(dest, &info);
  switch (rc) {
    case 0: return true;
    case RC_BA_FS_UNKNOWN: nlprintf(1071, textOr(dest->fs)); break;
    case RC_CT_FS_NOT_FOUND: nlprintf(1134, textOr(dest->fs)); break;
    case RC_FS_NO_ACCESS: nlprintf(1751, textOr(dest->fs)); break;
    case RC_FIO_FS_GONE: nlprintf(1251, textOr(dest->fs)); break;
    default:
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ProcessDestination: fioStatFS rc=%d\n", rc);
      nlprintf(1082, operand);
      break;
  }
  return false;
}

fileSpec_t* ProcessDestination(fileSpec_t* src, const char* operand, int parseFlag, int multipleSources) {
  // The destination parser here takes no parse flag (its third argument is the pool).
  (void)parseFlag;
  fileSpec_t* dest = ParseDestination(src, operand);
  if (!dest) return nullptr;
  auto refuse = [&](unsigned msg, const char* insert) -> fileSpec_t* {
    if (msg) nlprintf(msg, insert);
    fmDeleteFileSpec(dest);
    return nullptr;
  };
  clientOptions* o = opts();
  // A destination that names a file has room for one object. With a pattern as the source, a file
  // list or SUBDIR yes, several could arrive, so 2039 is printed; a destination with an empty ll
  // passes.
  if (!empty(dest->ll) && (wildcards(fmGetFullName(src)) || multipleSources || (o && o->subDir == 1)))
    return refuse(2039, operand);
  if (!DestinationFsReady(dest, operand)) return refuse(0, nullptr);
  Attrib a;
  memset(&a, 0, sizeof a);
  // A destination whose attributes cannot be read, such as a directory that does not exist yet, is
  // accepted as it is; the link check below needs the attributes.
  if (fioGetAttrib(dest, &a, 0) != 0) return dest;
  // A destination that is itself a symbolic link is followed only with FOLLOWSYMBOLIC
  // yes, and never when it points nowhere.
  if ((a.type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK &&
      ((o && o->followSymbolic == 2) || fioIsSymlinkToNowhere(dest)))
    return refuse(1952, operand);
  return dest;
}

bool restSystemStatePrefix(fileSpec_t* src) {
  if (!src || !src->fs || !strstr(src->fs, "\\SystemState\\NULL\\")) return false;
  const char* hl = src->hl;
  if (empty(hl) || strchr(hl, '|') || hl[0] == '\\') return false;
  const std::string path = std::string("*") + hl;
  return fmSetPathName(src, path.c_str()) == 0;
}

// Chooses the name that goes into the error message: the backup set, the destination's file system
// for a full disk, the virtual machine for 7127 to 7134, otherwise the file space. It returns 0
// whatever the code was, so callers must record the failure themselves.
int HandleRequestErrors(int rc, fileSpec_t* fs, RestoreSpec_t* req) {
  switch (rc) {
    case 0: break;
    case 43: case RC_BSET_LOCAL_FAILED: case RC_BSET_SERVER_FAILED:
      ProcessError2(rc, zorcCB.sess, textOr(req ? req->objectSetName : nullptr), nullptr, nullptr, 0, trSrcFile,
                    __LINE__);
      break;
    case RC_DISK_FULL:
      if (req && req->destFileSpec)
        ProcessError2(rc, zorcCB.sess, textOr(req->destFileSpec->fs), nullptr, nullptr, 0, trSrcFile, __LINE__);
      break;
    default:
      if (rc >= 7127 && rc <= 7134) {
        clientOptions* o = opts();
        const char* vm = o && o->vmName[0] ? o->vmName : req ? textOr(req->vmName) : "";
        ProcessError2(rc, zorcCB.sess, vm, nullptr, nullptr, 0, trSrcFile, __LINE__);
      } else {
        ProcessError2(rc, zorcCB.sess, fs ? textOr(fs->fs) : "", nullptr, nullptr, 0, trSrcFile, __LINE__);
      }
  }
  return 0;
}

void ZrcRestCleanup(ZccRestoreController* controller, ZclBStatusOutput* output, int wait) {
  // A run that already finished is not waited for again: a second wait would show its
  // final statistics a second time.
  if (controller && wait && controller->boolRequest(rC_Abort) == 0 && controller->boolRequest(rC_Finished) == 0) {
    // The controller has to know that no more requests will come before it is waited for.
    controller->boolRequest(rC_SetAllQueued);
    controller->waitTillComplete();
  }
  // Withdrawn before it is deleted, so that a stop on another thread cannot reach a freed
  // controller. The output goes last because the controller was given a pointer to it.
  restWithdraw(controller);
  delete controller;
  delete output;
}

// ---------------------------------------------------------------------------
// RESTORE and RETRIEVE

namespace {

// What one RESTORE or RETRIEVE holds from its set-up to its end.
struct RestCmd {
  bool retrieve = false;
  Sess_o* sess = nullptr;
  FILE* list = nullptr;
  int isUnicode = 0, encoding = 0, lineNo = 0;
  char entry[kRestListLineMax] = "";
  char fsName[kRestFsNameMax] = "";
  char pickedName[256] = "";
  int entries = 0, errors = 0;
  int pool = -1;
  int abortFlag = 0;
  ZccRestoreController* controller = nullptr;
  ZclBStatusOutput* output = nullptr;
  RestoreSpec_t* last = nullptr;
  fileSpec_t* src = nullptr;
  fileSpec_t* dest = nullptr;
  uint64_t groupLeaderId = 0;
  bool group = false;

  ~RestCmd() { release(); }
  // Runs before each source and again in release. Setting the pointers to null keeps a
  // specification from being deleted twice.
  void freeSpecs() {
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    src = dest = nullptr;
  }
  // Every way out after the set-up: list, working names, controller (waited for unless
  // aborted), pool.
  void release() {
    if (list) fclose(list);
    list = nullptr;
    freeSpecs();
    if (controller || output) ZrcRestCleanup(controller, output);
    controller = nullptr;
    output = nullptr;
    // The pool goes after the controller, since the requests it may still be working on live in
    // the pool.
    if (pool != -1) zorpDestroy(pool, trSrcFile, __LINE__);
    pool = -1;
  }
  // The next source: the next FILELIST entry (null at its end), else none after the first.
  const char* nextSource() {
    if (!list) return nullptr;
    return ReadNextFileEntry(list, isUnicode, encoding, &lineNo, entry);
  }
};

// The FILELIST (when given) and the command's pool: 0, 104 or 102.
int openListAndPool(RestCmd& r) {
  ZorcGlobalCB_t& c = zorcCB;
  if (c.fileListGiven) {
    r.list = restFileListOpen(c.fileList, &r.isUnicode, &r.encoding);
    if (!r.list) {
      nlfprintf(stderr, 1081, c.fileList);
      return RC_NOT_FOUND;
    }
    // Picking from a display is switched off for a file list, whose entries already name the
    // objects.
    c.pick = 0;
  }
  r.pool = zorpCreate(0, trSrcFile, __LINE__);
  if (r.pool == -1) {
    ProcessError2(RC_NO_MEMORY, r.sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  return 0;
}

// The source loop and the completion of both commands.
int runSources(RestCmd& r) {
  ZorcGlobalCB_t& c = zorcCB;
  Sess_o* sess = r.sess;
  const func_t func = r.retrieve ? func_Retrieve : func_Restore;
  const char* source = r.list ? r.nextSource() : c.opCount > 0 ? c.operands[0] : nullptr;
  // The group is picked once, before the loop. The name and leader id found here go into the
  // request further down.
  if (r.group && c.pick && !r.retrieve && source) {
    const int rc = ZrcRestoreGroupPick(sess, source, &r.groupLeaderId, r.pickedName);
    if (rc != 0) {
      ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return rc;
    }
  }
  for (; source; source = r.list ? r.nextSource() : nullptr) {
    r.freeSpecs();
    ++r.entries;
    RestoreSpec_t* req = new_RestoreSpec(r.pool);
    if (!req) {
      ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return RC_NO_MEMORY;
    }
    r.src = ProcessSource(source, c.opCount, sess->sessGetString(SESS_ATTR_FROM_NODE),
                          sess->sessGetString(SESS_ATTR_NODENAME), r.fsName, c.stable, sess, -1, r.entries == 1,
                          c.fileListGiven, func);
    if (!r.src) {
      if (r.list) {
        ++r.errors;
        continue;
      }
      return -1;
    }
    // The picked name replaces the typed one before the wildcard test, so a pattern can be used to
    // pick a group but is refused with 994 without a pick.
    if (r.group && c.pick) fmSetFileName(r.src, r.pickedName);
    if (r.group && clmAnyWildCards(fmGetFullName(r.src))) {
      nlprintf(994, fmGetFullName(r.src));
      return -1;
    }
    // Entries of a file list are names, not patterns, so their characters are to be taken
    // literally.
    if (c.fileListGiven) r.src->literalNames = 1;
    // The position of the destination among the operands. With two typed operands the source is 0
    // and the destination 1; with a file list the source is not an operand, so the destination is
    // 0.
    const int d = c.fileListGiven ? 0 : 1;
    const char* destOperand = c.opCount > d ? c.operandsTyped[d] : nullptr;
    if (destOperand) {
      r.dest = ProcessDestination(r.src, destOperand, -1, c.fileListGiven);
      if (!r.dest) return -1;
      const size_t n = strlen(destOperand);
      // A group is restored into a directory, so its destination must end with '/'. An empty one
      // is tested first, because n - 1 would wrap around.
      if (r.group && (n == 0 || destOperand[n - 1] != '/')) {
        nlprintf(1082, destOperand);
        return -1;
      }
    } else if (!r.group) {
      clientOptions* o = opts();
      const int follow = r.retrieve ? 0 : o && o->followSymbolic == 1 ? 1 : 0;
      // Without a destination the objects go back to the source's own file system, so that one is
      // checked instead. Links are followed only for a restore with FOLLOWSYMBOLIC set to 1. A
      // group restore skips this check.
      if (r.controller->checkDestinationFS(r.src, follow) != 0) {
        nlprintf(1395, textOr(r.src->fs));
        if (r.list) {
          ++r.errors;
          continue;
        }
        if (gRC) gRC->set(RC_DEST_UNUSABLE);
        return -1;
      }
    }
    const bool systemState = !r.retrieve && restSystemStatePrefix(r.src);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Input operand (%s) breaks down to '%s' '%s' '%s'\n", source,
             textOr(r.src->fs), textOr(r.src->hl), textOr(r.src->ll));
    if (!r.dest)
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Use source fileSpec as a destination one\n");
    else
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Output operand (%s) breaks down to '%s' '%s' '%s'\n",
               c.operands[d], textOr(r.dest->fs), textOr(r.dest->hl), textOr(r.dest->ll));
    // A refusal by the user ends the whole command, even in the middle of a file list.
    if (const int rc = failOverDateCheck(c.sess ? c.sess : sess, r.src, !r.retrieve)) return rc;
    // A point-in-time restore needs the same function bit as the no-query restore. A retrieve is
    // not held to it.
    if (!r.retrieve && c.pitDateGiven && !c.sess->sessTestFuncMap(kMapNoQueryRestore)) {
      nlprintf(1093);
      return -1;
    }
    if (req->initDefaultSpec(req, sess, r.src, r.dest, func, 1) != 0) {
      ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return RC_NO_MEMORY;
    }
    InitRestSpec(req, r.fsName);
    req->restoreMethod = kRestoreMethodQuery;
    clientOptions* o = opts();
    if (!r.retrieve && c.sess->sessTestFuncMap(kMapNoQueryRestore) && !req->inactive && !req->latest &&
        !req->pick && !req->fromDatePresent && !req->toDatePresent && req->allFiles && !(o && o->disableNqr) &&
        !c.fileListGiven && !systemState && !req->volInfo) {
      req->noQuery = 1;  // the no-query restore; else the restore that queries first
      req->restoreMethod = kRestoreMethodNoQuery;
    }
    if (r.group) {
      req->groupRestore = 1;
      req->groupPick = c.showMembers;
      req->serverFsTable = c.stable;
      // The volume is cleared in the request's own specification. The leader id below stays 0
      // unless a group was picked before the loop.
      fmSetVolume(req->srcFileSpec, "");
      req->groupLeaderId = r.groupLeaderId;
    }
    if (r.retrieve) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Issuing Archive query for node:'%s' owner:'%s'\n\t",
               textOr(req->nodeName), textOr(req->ownerName));
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsID: %lu fs:'%s' hl:'%s' ll:'%s' ",
               static_cast<unsigned long>(r.src->fsID), textOr(r.src->fs), textOr(r.src->hl), textOr(r.src->ll));
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "descr:'%s'\n", textOr(req->description));
    } else {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Issuing query for node:'%s' owner:'%s'\n\t", textOr(req->nodeName),
               textOr(req->ownerName));
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsID: %lu\n\tfs:'%s' hl:'%s' ll:'%s'\n",
               static_cast<unsigned long>(r.src->fsID), textOr(r.src->fs), textOr(r.src->hl), textOr(r.src->ll));
    }
    // Kept so that a failed wait after the loop can still name the file space and destination of
    // the last request.
    r.last = req;
    // Not queued: reported and counted as failed (else the command would end with 0).
    if (const int rc = r.controller->addRequest(req, 0)) {
      ProcessError2(rc, sess, textOr(r.src->fs), nullptr, nullptr, 0, trSrcFile, __LINE__);
      ++r.errors;
    }
  }
  r.freeSpecs();
  // A file list without a single entry would otherwise finish as a success that did nothing.
  if (c.fileListGiven && r.entries == 0) {
    nlprintf(1092);
    return RC_SOME_FAILED;
  }
  // The skipped sources are added before the wait, so that the final statistics can include them.
  addFailed(r.controller, r.errors);
  bool failed = failedCount(r.controller) > 0;
  // The requests of the loop were added with 0; this null request carries the 1 that
  // HandleRestartRestore gives its only request. Closing the queue must come before the wait.
  r.controller->addRequest(nullptr, 1);
  r.controller->boolRequest(rC_SetAllQueued);
  const int rc = r.controller->waitTillComplete();
  if (rc != 0) {
    if (r.retrieve) {
      // The working specification was freed after the loop, so a retrieve builds a small one from
      // the saved file-space name just for the message.
      fileSpec_t* fs = fmNewFileSpec(r.fsName, "", "");
      if (fs) HandleRequestErrors(rc, fs, r.last);
      else HandleRequestErrors(rc, nullptr, nullptr);
      fmDeleteFileSpec(fs);
    } else {
      HandleRequestErrors(rc, r.last ? r.last->srcFileSpec : nullptr, r.last);
    }
    failed = true;
  }
  if (r.list) fclose(r.list);
  // Set to null so that release does not close the same file again.
  r.list = nullptr;
  if (!IsQuietModeSet() && r.controller->getRebootMsg() == kRebootNotice) nlprintf(1430);
  if (!r.retrieve) {
    // A restore reads the count again, because objects can fail while the queue is worked off; any
    // of them turns the result into RC_SOME_FAILED.
    if (failedCount(r.controller) > 0) failed = true;
    if (r.group && failed) nlprintf(7709);
  }
  // The cast yields null for another kind of session, and the flush is then skipped.
  if (auto* so = dynamic_cast<SessionObject*>(sess)) so->sessFlushEvent();
  return failed ? RC_SOME_FAILED : 0;
}

}  // namespace

// Checks run from the session outward: the session is opened, then the command is tested against
// fail-over, the server's function map and its operands. Only then are the list, the pool and the
// controller acquired, in that order, and runSources or HandleRestartRestore does the work.
int ZrcRestore(Sess_o* sess) {
  ZorcGlobalCB_t& c = zorcCB;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter: function %s()\n", "ZrcRestore");
  if (!IsQuietModeSet()) nlprintf(11151);
  const RestoreBanner banner;
  if (const int rc = SessionOpen(sess, c.fromNode, c.fromOwner)) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  if (cmdSupportsFailOver(c.cmd) != 0) {
    nlprintf(2113, textOr(getCmdName()));
    ProcessError2(-1, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  if (sess->sessTestFuncMap(kMapForbidden)) {
    nlprintf(1448, clcMaskLine(textOr(c.cmdLine)).c_str());  // 1448 goes to the error log too
    return RC_REFUSED_FORM;
  }
  // Declared before anything is acquired, so each return from here on releases what exists by
  // then. It is destroyed before the banner object above it.
  RestCmd r;
  r.sess = sess;
  r.group = c.subCmd == SUB_GROUP;
  if (r.group && !sess->sessTestFuncMap(kMapGroups)) {
    TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "GROUP Downlevel Server\n");
    ProcessError2(RC_NO_CAPABILITY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_CAPABILITY;
  }
  if (!c.fileListGiven && c.opCount == 0 && !c.restartFlag) {
    nlprintf(1079);
    return -1;
  }
  if (const int rc = openListAndPool(r)) return rc;
  if (const int rc = RestoreInit(sess, sess, 1, &r.abortFlag, CLI_FUNC_RESTORE, 0, c.stable, 1, IsQuietModeSet(),
                                 c.schedLog, &r.controller, &r.output)) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  InitRestGlobalData(r.controller->getRestGlobalDataObject());
  // The controller and pool are only lent to the restart path; they still belong to r and are
  // released when this function returns.
  if (c.restartFlag) return HandleRestartRestore(sess, r.controller, r.pool);
  return runSources(r);
}

// Unlike ZrcRestore, this tests the operands and opens the file list before it contacts the
// server, so a missing operand costs no session. It has no group or restart form.
int ZrcRetrieve(Sess_o* sess) {
  ZorcGlobalCB_t& c = zorcCB;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering ZrcRetrieve()\n");
  if (!IsQuietModeSet()) nlprintf(11152);
  RestCmd r;
  r.sess = sess;
  r.retrieve = true;
  if (!c.fileListGiven && c.opCount == 0) {
    nlprintf(1079);
    return -1;
  }
  if (const int rc = openListAndPool(r)) return rc;
  if (const int rc = SessionOpen(sess, c.fromNode, c.fromOwner)) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  if (const int rc = RestoreInit(sess, sess, 1, &r.abortFlag, CLI_FUNC_RETRIEVE, 1, c.stable, 1, IsQuietModeSet(),
                                 c.schedLog, &r.controller, &r.output)) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  InitRestGlobalData(r.controller->getRestGlobalDataObject());
  return runSources(r);
}

// ---------------------------------------------------------------------------
// Restartable restores

int ChooseRestartSession(RestartList_t* list, RestartEntry_t** chosen, dsChooseRestartType_t type) {
  const int n = list->GetNumEntries(list);
  ZrcPrintRestQryResp(list);
  const unsigned prompt = type == CHOOSE_RESTART_CANCEL ? 11328 : 11327;
  for (;;) {
    nlprintf(prompt, n);
    fflush(stdout);
    const int answer = CheckResp(prompt, nullptr);
    // The end of input can give no other answer: it cancels, as the quit answer does.
    if (answer == 1 || (answer == 0 && clUtInputEnded())) {
      nlprintf(1074);
      return RC_USER_QUIT;
    }
    // A number comes back negated; 0 stays 0.
    if (answer <= 0 && answer >= -n && answer != 0) {
      RestartEntry_t* e = list->GetItemAt(list, static_cast<unsigned>(-answer - 1));
      if (!e) return -1;
      *chosen = e;
      return 0;
    }
    nlprintf(1511);
  }
}

// Lets the user choose an interrupted restore and resumes it as the only request. The request
// lives in the caller's pool and the controller stays the caller's; only the list is freed here.
int HandleRestartRestore(Sess_o* sess, ZccRestoreController* controller, int pool) {
  RestoreSpec_t* req = new_RestoreSpec(pool);
  if (!req) {
    ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  RestartList_t* list = new_RestartList();
  if (!list) {
    ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  struct ListGuard {
    RestartList_t* l;
    // Frees the list on each return below. The chosen entry is read from that list, so it must not
    // be used after this function ends.
    ~ListGuard() { delete_RestartList(l); }
  } guard{list};
  // There is no source or destination yet: rmInitRestartObjs fills the request from the chosen
  // entry. That is why the specifications are tested for null further down.
  if (req->initDefaultSpec(req, sess, nullptr, nullptr, func_Restore, 1) != 0) {
    ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  int rc = rmGetRestartList(sess, sess->sessGetString(SESS_ATTR_FROM_NODE), sess->sessGetString(SESS_ATTR_FROM_OWNER),
                            list);
  if (rc == RC_NOTHING_MATCHED) {
    nlprintf(11046);
    return RC_NO_MORE;
  }
  if (rc != 0) return rc;
  RestartEntry_t* entry = nullptr;
  if ((rc = ChooseRestartSession(list, &entry, CHOOSE_RESTART_RESUME)) != 0) return rc;
  rc = rmInitRestartObjs(sess, controller->getRestGlobalDataObject(), req, entry, zorcCB.stable,
                         controller->getRestartText());
  if (rc != 0) {
    ProcessError2(rc, sess, req->srcFileSpec ? textOr(req->srcFileSpec->fs) : nullptr, nullptr, nullptr, 0,
                  trSrcFile, __LINE__);
    return rc;
  }
  // A restore without its own destination goes back to where the data came from, so the source is
  // checked in its place.
  fileSpec_t* checked = req->destFileSpec ? req->destFileSpec : req->srcFileSpec;
  if ((rc = controller->checkDestinationFS(checked, 0)) != 0) {
    ProcessError2(rc, sess, checked ? textOr(checked->fs) : nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  // The wait takes place even if the request could not be queued, so the controller is finished
  // before the function returns. The queuing error then takes precedence over the result of the
  // wait.
  const int queued = controller->addRequest(req, 1);
  controller->boolRequest(rC_SetAllQueued);
  const int waited = controller->waitTillComplete();
  if (queued != 0) {
    ProcessError2(queued, sess, textOr(req->srcFileSpec ? req->srcFileSpec->fs : nullptr), nullptr, nullptr, 0,
                  trSrcFile, __LINE__);
    return queued;
  }
  // A failed wait or failed objects give 4: a resumed restore the server drops counts no
  // failed object, and the queuing's 0 alone would report it as done.
  if (waited != 0) {
    HandleRequestErrors(waited, req->srcFileSpec, req);
    return RC_SOME_FAILED;
  }
  return failedCount(controller) > 0 ? RC_SOME_FAILED : 0;
}
