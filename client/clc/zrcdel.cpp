// DELETE ARCHIVE, DELETE BACKUP, SET EVENT, EXPIRE and DELETE GROUP: each operand or
// FILELIST entry becomes a request of the restore controller, whose consumers find the
// objects and send the delete, expire or event verbs; the command waits for them and
// turns the outcome into its result.
#include "common/string/DStringUtils.h"
#include "client/clc/zrcdel.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clbstat.h"
#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcpick.h"
#include "client/clc/zrcrest.h"
#include "common/ba/group/bafilelist.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/restore/restcntl.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/cu/cubackqry.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/date.h"
#include "common/ut/llist.h"
#include "common/ut/svc/misc.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Function-map bits.
constexpr int kMapSignal = 30, kMapForbidden = 31;
// Deletion rights of the sign-on (session attributes 13 and 14): 2 refused.
constexpr uint8_t kDeleteRefused = 2;
// Restore-controller function states of the commands.
constexpr int kStateArchiveDelete = 4, kStateBackupExpire = 16, kStateGroupDelete = 29, kStateRetention = 35,
              kStateBackupDelete = 36;


// A thread without options counts as not quiet, so the progress messages are shown; only a
// verbosity of 0 turns them off.
bool quietMode() {
  clientOptions* o = optGetThreadOptionP();
  return o && o->verbosity == 0;
}

void report(int rc) { ProcessError2(rc, zorcCB.sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__); }

// The failed-object count of the controller's statistics, after adding more to it.
int addFailedObjects(ZccRestoreController* c, int more) {
  // Without a controller or its statistics the result is just the number passed in, so a caller's
  // own failures still count. Passing 0 reads the total without changing it: with 3 failed objects
  // recorded, adding 2 stores and returns 5, and adding 0 then returns 5 again.
  ZccTaskStatus* t = c ? c->getTaskObject() : nullptr;
  if (!t || !t->statusBlock) return more;
  MutexDescGuard hold(t->lock, MutexDescGuard::Kind::nested);
  t->statusBlock->failedCount += more;
  return t->statusBlock->failedCount;
}

// A command's resources from its first step to its last; every way out releases them.
struct DelCmd {
  FILE* list = nullptr;
  int isUnicode = 0, encoding = 0, lineNo = 0;
  // This one buffer is handed to every read of the list, so a name got from next() is to be used
  // up before next() is called again.
  char entry[kRestListLineMax] = "";
  char fsName[kRestFsNameMax] = "";
  int pool = -1;
  // RestoreInit gets the address of this flag, so a DelCmd must stay where it is for as long as
  // its controller exists.
  int abortFlag = 0;
  ZccRestoreController* controller = nullptr;
  ZclBStatusOutput* output = nullptr;
  fileSpec_t* src = nullptr;
  corrCTable_t* localFs = nullptr;

  // The object owns a file, a controller, a file spec, a table and a pool, and a copy would
  // release each of them a second time.
  DelCmd() = default;
  DelCmd(const DelCmd&) = delete;
  DelCmd& operator=(const DelCmd&) = delete;
  ~DelCmd() { close(); }
  // Each member is reset once it is released, so a second call finds nothing left to do. The
  // controller goes before the pool, because the delete commands create their requests in that
  // pool and the controller may still refer to them.
  void close() {
    if (list) fclose(list);
    list = nullptr;
    fmDeleteFileSpec(src);
    src = nullptr;
    if (controller || output) ZrcRestCleanup(controller, output);
    controller = nullptr;
    output = nullptr;
    if (localFs) delete_CorrCTable(localFs);
    localFs = nullptr;
    if (pool != -1) zorpDestroy(pool, trSrcFile, __LINE__);
    pool = -1;
  }
  // Opens the FILELIST (PICK is then off): 0, or 104 after message 1081.
  int openList() {
    // zorcCB.pick is cleared only after the open has worked; a failed open leaves it as it was.
    list = restFileListOpen(zorcCB.fileList, &isUnicode, &encoding);
    if (!list) {
      nlfprintf(stderr, 1081, zorcCB.fileList);
      return RC_NOT_FOUND;
    }
    zorcCB.pick = 0;
    return 0;
  }
  // The next FILELIST name (empty for a line that gave none), null at its end.
  const char* next() { return list ? ReadNextFileEntry(list, isUnicode, encoding, &lineNo, entry) : nullptr; }
  // The controller and its output for state and side: 0, or -1 after the report.
  int init(Sess_o* sess, int state, rpType_t side) {
    // The result is RestoreInit's own code, already reported, so callers pass it on or turn it
    // into -1 without a second message. On failure the controller's global data is not touched.
    const int rc = RestoreInit(sess, sess, 1, &abortFlag, static_cast<cliFuncState_t>(state), side, zorcCB.stable, 1,
                               quietMode() ? 1 : 0, zorcCB.schedLog, &controller, &output);
    if (rc != 0) {
      report(rc);
      return rc;
    }
    InitRestGlobalData(controller->getRestGlobalDataObject());
    return 0;
  }
  // Closes the queue and waits: the wait's code, reported.
  int finish(bool batchOpen) {
    // Requests queued with 0 as their second argument leave the batch open, and the null request
    // with 1 closes it. This has to come before rC_SetAllQueued, which tells the controller that
    // nothing more will follow, and before the wait, which relies on both.
    if (batchOpen) controller->addRequest(nullptr, 1);
    controller->boolRequest(rC_SetAllQueued);
    const int rc = controller->waitTillComplete();
    if (rc != 0) HandleRequestErrors(rc, nullptr, nullptr);
    return rc;
  }
};

// The fail-over check: 0, or -1 after message 2113.
int failOverRefused() {
  if (cmdSupportsFailOver(zorcCB.cmd) == 0) return 0;
  nlprintf(2113, textOr(getCmdName()));
  report(-1);
  return -1;
}

// What differs between DELETE ARCHIVE, DELETE BACKUP and SET EVENT.
struct DelKind {
  // The entry name serves the trace only. state and side go to DelCmd::init(), while func picks
  // the branch in deleteCommand() and the kind of request in queueAndWait().
  const char* entry;
  int state;
  rpType_t side;
  func_t func;
};
const DelKind kArchiveDelete = {"ZrcDeleteArchive", kStateArchiveDelete, 1, func_ArchiveDelete};
const DelKind kBackupDelete = {"ZrcDeleteBackup", kStateBackupDelete, 0, func_BackupDelete};
const DelKind kRetention = {"ZrcSetRetentionEvent", kStateRetention, 1, func_RetentionEvent};

// The file-list check: 0 to go on, 104, or -1 without any operand.
int sourceCheck(DelCmd& d) {
  // A FILELIST takes precedence: when one is given, the operands are not looked at here, and the
  // result is that of opening the list.
  if (zorcCB.fileListGiven) return d.openList();
  if (zorcCB.opCount == 0 || !zorcCB.operands || !zorcCB.operands[0]) {
    nlprintf(1079);
    return -1;
  }
  return 0;
}

int makePool(DelCmd& d) {
  d.pool = zorpCreate(1, trSrcFile, __LINE__);
  if (d.pool != -1) return 0;
  report(RC_NO_MEMORY);
  return RC_NO_MEMORY;
}

// The queuing loop and completion shared by the three delete-type commands.
int queueAndWait(Sess_o* sess, DelCmd& d, const DelKind& k) {
  ZorcGlobalCB_t& c = zorcCB;
  // attempted counts every name taken, and skipped those that never reached the controller. Zero
  // attempts is a failure of its own, tested at the end.
  int attempted = 0, skipped = 0;
  bool failed = false;
  // An empty first operand is no entry at all.
  const char* name = d.list ? d.next() : c.operands[0][0] ? c.operands[0] : nullptr;
  // Without a list the step gives null, so only the first operand is handled; with a list the loop
  // runs until next() returns null.
  for (; name; name = d.list ? d.next() : nullptr) {
    ++attempted;
    // The request belongs to the command's pool, which is why the early returns below don't delete
    // it: the DelCmd destructor destroys the pool.
    RestoreSpec_t* req = new_RestoreSpec(d.pool);
    if (!req) {
      report(RC_NO_MEMORY);
      return RC_NO_MEMORY;
    }
    // The spec of the previous name is released here and that of the last name after the loop; an
    // early return leaves it to the destructor.
    fmDeleteFileSpec(d.src);
    d.src = nullptr;
    d.src = ProcessSource(name, c.opCount, sess->sessGetString(SESS_ATTR_FROM_NODE),
                          sess->sessGetString(SESS_ATTR_NODENAME), d.fsName, c.stable, sess, -1, attempted == 1,
                          c.fileListGiven, k.func);
    if (!d.src) {
      // A bad operand ends the command, since there is nothing else to do. A bad list entry is
      // only counted, and the remaining entries still get their turn.
      if (!d.list) return -1;
      ++skipped;  // its message is out already
      continue;
    }
    if (c.fileListGiven) d.src->literalNames = 1;
    if (TR_GENERAL)
      trNlsPrintf(trSrcFile, __LINE__, 21953, name, textOr(d.src->fs), textOr(d.src->hl), textOr(d.src->ll));
    if (req->initDefaultSpec(req, sess, d.src, nullptr, k.func, 1) != 0) {
      report(RC_NO_MEMORY);
      return RC_NO_MEMORY;
    }
    InitRestSpec(req, d.fsName);
    if (k.func == func_BackupDelete) {
      // Any value other than active or inactive becomes DELTYPE_ALL, and that is accepted only for
      // a request marked allFiles. Otherwise the whole command ends with -1, even in the middle of
      // a list, instead of counting the name as skipped.
      req->delType = c.delType == DELTYPE_ACTIVE || c.delType == DELTYPE_INACTIVE ? c.delType : DELTYPE_ALL;
      if (req->delType == DELTYPE_ALL && !req->allFiles) {
        nlprintf(1598);
        return -1;
      }
    } else if (k.func == func_RetentionEvent && c.eventType >= 1 && c.eventType <= 3) {
      // Only 1 to 3 are taken over; with any other event type the request keeps the value it got
      // when it was set up.
      req->retentionKind = static_cast<uint8_t>(c.eventType);
    }
    if (TR_GENERAL) {
      const fileSpec_t* f = req->srcFileSpec ? req->srcFileSpec : d.src;
      trNlsPrintf(trSrcFile, __LINE__, 21955, textOr(req->nodeName), static_cast<unsigned long>(f->fsID),
                  textOr(f->fs), textOr(f->hl), textOr(f->ll));
    }
    // The controller asks before a delete unless NOPROMPT.
    req->confirm = c.noPrompt == 1 ? 0 : 1;
    // The 0 keeps the batch open for the next name, and finish(true) closes it after the loop.
    // Three names thus give three calls with 0 and then one null request with 1. A name that
    // cannot be queued is reported and counted, and the loop goes on.
    if (const int rc = d.controller->addRequest(req, 0)) {
      ProcessError2(rc, sess, name, nullptr, nullptr, 0, trSrcFile, __LINE__);
      ++skipped;
    }
  }
  fmDeleteFileSpec(d.src);
  d.src = nullptr;
  // Skipped names join the controller's statistics before the wait. The total is read again after
  // it, to catch objects that failed while the requests ran: with 2 names skipped and 1 object
  // failing during the wait, the second reading gives 3. The first test also covers a controller
  // without statistics, where the second reading would be 0.
  if (addFailedObjects(d.controller, skipped) > 0) failed = true;
  if (d.finish(true) != 0) failed = true;
  if (addFailedObjects(d.controller, 0) > 0) failed = true;
  // Reached with an empty list or an empty first operand. The queue has still been closed and
  // waited for by then.
  if (attempted == 0) {
    nlprintf(1081, "");
    failed = true;
  }
  return failed ? RC_SOME_FAILED : 0;
}

// The commands share their steps but not the order of their checks. An archive delete looks at its
// operand or list before it signs on, so a missing operand costs no session; the other two sign on
// first. The retention event skips the fail-over check and needs a function-map bit to be set,
// where the backup delete needs another one to be clear.
int deleteCommand(Sess_o* sess, const DelKind& k) {
  ZorcGlobalCB_t& c = zorcCB;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering %s()\n", k.entry);
  DelCmd d;
  auto open = [&]() -> int {
    if (const int rc = SessionOpen(sess, nullptr, nullptr)) {
      report(rc);
      return -1;
    }
    return 0;
  };
  int rc = 0;
  if (k.func == func_ArchiveDelete) {
    // The chain stops at the first step that fails, and rc then holds that step's code. A list or
    // pool obtained by an earlier step is released as d goes out of scope.
    if ((rc = sourceCheck(d)) != 0 || (rc = makePool(d)) != 0 || (rc = open()) != 0 || (rc = failOverRefused()) != 0)
      return rc;
    // The right is an attribute of the session, so it can be tested only after open() has
    // succeeded.
    if (sess->sessGetUint8(SESS_ATTR_ARCH_DEL) == kDeleteRefused) {
      nlprintf(1127);
      return -1;
    }
  } else if (k.func == func_BackupDelete) {
    if ((rc = open()) != 0 || (rc = failOverRefused()) != 0) return rc;
    if (sess->sessTestFuncMap(kMapForbidden)) {
      nlprintf(1448, clcMaskLine(textOr(c.cmdLine)).c_str());  // 1448 goes to the error log too
      return RC_REFUSED_FORM;
    }
    if (sess->sessGetUint8(SESS_ATTR_BACK_DEL) == kDeleteRefused) {
      nlprintf(1519);
      return -1;
    }
    if ((rc = sourceCheck(d)) != 0 || (rc = makePool(d)) != 0) return rc;
  } else {
    if ((rc = open()) != 0) return rc;
    if (!sess->sessTestFuncMap(kMapSignal)) {
      nlprintf(1448, clcMaskLine(textOr(c.cmdLine)).c_str());  // 1448 goes to the error log too
      return RC_REFUSED_FORM;
    }
    if ((rc = sourceCheck(d)) != 0 || (rc = makePool(d)) != 0) return rc;
  }
  if (d.init(sess, k.state, k.side) != 0) return -1;
  return queueAndWait(sess, d, k);
}

// The file space of fspec is a local file system under journal-based backup.
bool journaled(corrCTable_t* table, const fileSpec_t* fspec) {
  // A missing table, spec or file space name, or a file space not in the table, counts as not
  // journaled.
  if (!table || !fspec || !fspec->fs) return false;
  _CorrCInfo* e = table->ctFindItem(nullptr, fspec->fs, nullptr);
  return e && ctIsJournaled(e);
}

void logListFailure(const char* text) {
  // nlLogMessage hands back a line through this pointer, and it has to be released here; it stays
  // null if none was made.
  char* line = nullptr;
  nlLogMessage(&line, 2102, text);
  if (line) zorFree(line, trSrcFile, __LINE__);
}

}  // namespace

// The three entry points differ only in the DelKind they hand to deleteCommand().
int ZrcDeleteArchive(Sess_o* sess) { return deleteCommand(sess, kArchiveDelete); }
int ZrcDeleteBackup(Sess_o* sess) { return deleteCommand(sess, kBackupDelete); }
int ZrcSetRetentionEvent(Sess_o* sess) { return deleteCommand(sess, kRetention); }

// Each name becomes a request of its own, and a refused name is counted instead of ending the
// command, so one bad list line does not stop the others. The result is RC_SOME_FAILED if any name
// was refused, any object failed or the queuing or wait failed. It is 0 on full success and also
// when the user answers no to the question.
int ZrcBackExpire(Sess_o* sess) {
  ZorcGlobalCB_t& c = zorcCB;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering ZrcBackExpire()\n");
  const bool fileList = c.fileListGiven != 0;
  auto logList = [&]() {
    if (fileList) logListFailure(c.fileList);
  };
  DelCmd d;
  if (const int rc = SessionOpen(sess, nullptr, nullptr)) {
    logList();
    report(rc);
    return -1;
  }
  if (const int rc = failOverRefused()) return rc;
  if (sess->sessTestFuncMap(kMapForbidden)) {
    logList();
    nlprintf(1448, clcMaskLine(textOr(c.cmdLine)).c_str());  // 1448 goes to the error log too
    return RC_REFUSED_FORM;
  }
  if (!quietMode()) nlprintf(1883);
  // The VM form branches off only after the sign-on, the fail-over check and the function-map
  // test, so these hold for it too. Nothing has been put into d yet.
  if (c.objType == OBJTYPE_VM) return ZrcBackExpireVM(sess);
  // This is what the summary messages name: the list itself when one is given, not its entries, or
  // else the operand.
  std::string source;
  if (fileList) {
    source = c.fileList;
  } else if (c.opCount > 0 && c.operands && c.operands[0]) {
    source = c.operands[0];
  } else {
    nlprintf(1079);
    return -1;
  }
  if (const int rc = d.init(sess, kStateBackupExpire, 0)) {
    logList();
    return rc;
  }
  const char* name = nullptr;
  if (fileList) {
    // The list is opened here and not through openList(), which would also clear zorcCB.pick for
    // the whole command. The requests made from a list get pick = 0 one by one further down.
    d.list = restFileListOpen(c.fileList, &d.isUnicode, &d.encoding);
    if (!d.list) {
      logList();
      nlfprintf(stderr, 1081, c.fileList);
      return RC_NOT_FOUND;
    }
    // An empty list gives null here. The loop is then skipped, attempted stays 0, and the command
    // ends with message 1081 and a failure.
    name = d.next();
  } else {
    name = c.operands[0];
  }
  d.localFs = new_CorrCTable();
  if (!d.localFs) {
    logList();
    report(RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  // The table is filled with the help of the controller's journal object, so init() has to come
  // first. journaled() looks the file spaces up in it for each name.
  if (const int rc = d.localFs->ctGetTable(1, sess->sessGetString(SESS_ATTR_HOME_SERVER),
                                           sess->sessGetString(SESS_ATTR_FROM_NODE), d.controller->getJournalP())) {
    logList();
    return rc;
  }
  // The question is asked once for the whole command and before anything is queued, so a no leaves
  // nothing to undo.
  if (c.noPrompt != 1) {
    nlprintf(1887);
    if (!PromptYN()) {
      nlprintf(1074);
      logList();
      return 0;
    }
  }
  // One batch takes in all the entries of a list, unless the test flag is on. Three entries are
  // then queued with 0 and closed by finish(true); with the flag on, or for a single operand, each
  // request is queued with 1 and finish(false) has no batch to close.
  const bool oneBatch = fileList && !TEST_EXPIREFILELISTONEFILETXN.on;
  clientOptions* o = optGetThreadOptionP();
  int attempted = 0, failures = 0, queueRc = 0;
  bool failed = false, firstParsed = true;
  for (; name; name = d.list ? d.next() : nullptr) {
    ++attempted;
    if (d.list && name[0] == '\0') {
      // A list line the reader refused: its own message names it.
      ++failures;
      continue;
    }
    // With -1 the request belongs to no pool, and d.pool stays unset in this command. Every path
    // that drops a request before it is queued therefore has to delete it itself.
    RestoreSpec_t* req = new_RestoreSpec(-1);
    if (!req) {
      // The lines not read go to the logs, so that none is lost in silence.
      if (d.list) dumpFileListContent(d.list, d.isUnicode, d.encoding, d.entry);
      queueRc = RC_NO_MEMORY;
      break;
    }
    operSrvTable_t table{};
    if (c.stable) table = ctOperTable(c.stable);
    std::string fsName(PSOPER_BUF, '\0');
    int prc = 0;
    // The first name parsed loads the server's file spaces; a refused line before it
    // parses nothing.
    fileSpec_t* f = nullptr;
    // An empty operand is not parsed. It leaves f null and so ends up among the refused names
    // below.
    if (name[0]) {
      f = parseRestOperand(name, sess->sessGetString(SESS_ATTR_FROM_NODE), fsName.data(), c.stable ? &table : nullptr,
                           sess, -1, firstParsed ? 1 : 0, &prc);
      firstParsed = false;
    }
    // When wildcards are to be taken literally, the narrower test decides. The result matters for
    // list entries only, as a single operand may hold wildcards.
    const bool wild = o && o->wildcardsAreLiteral == 1 ? clmAnyInternalWildCards(name) : clmAnyWildCards(name);
    // Refused names are counted and shown in the summary.
    unsigned refusal = 0;
    const char* insert = name;
    // f is tested for null before its fsID is read. A name that parses but has no file space on
    // record is refused in the same way as one that does not parse.
    if ((fileList && wild) || !f || f->fsID == NULL_FSID) {
      refusal = 1081;
    } else if (journaled(d.localFs, f)) {
      // This message names the file space instead of the entry, because the refusal applies to
      // everything in that file space.
      refusal = 1892;
      insert = textOr(f->fs);
    }
    if (refusal) {
      nlprintf(refusal, insert);
      ++failures;
      fmDeleteFileSpec(f);
      delete_RestoreSpec(req);
      continue;
    }
    if (TR_GENERAL) trNlsPrintf(trSrcFile, __LINE__, 21953, name, textOr(f->fs), textOr(f->hl), textOr(f->ll));
    if (fileList) f->literalNames = 1;
    if (req->initDefaultSpec(req, sess, f, nullptr, func_Backup_Expire, 1) != 0) {
      fmDeleteFileSpec(f);
      delete_RestoreSpec(req);
      queueRc = RC_NO_MEMORY;
      break;
    }
    InitRestSpec(req, fsName.c_str());
    if (fileList) req->pick = 0;
    if (TR_GENERAL) {
      const fileSpec_t* q = req->srcFileSpec ? req->srcFileSpec : f;
      trNlsPrintf(trSrcFile, __LINE__, 21955, textOr(req->nodeName), static_cast<unsigned long>(q->fsID),
                  textOr(q->fs), textOr(q->hl), textOr(q->ll));
    }
    // The spec is released before the request is queued, so nothing from here to the end of the
    // turn may read f.
    fmDeleteFileSpec(f);
    queueRc = d.controller->addRequest(req, oneBatch ? 0 : 1);
    if (queueRc != 0) ProcessError2(queueRc, sess, name, nullptr, nullptr, 0, trSrcFile, __LINE__);
  }
  // A failed wait is reported by the finish step; a failed queuing here.
  bool reported = false;
  if (queueRc == 0) {
    queueRc = d.finish(oneBatch);
    reported = true;
  }
  if (queueRc != 0) {
    char* line = nullptr;
    nlLogMessage(&line, 2104, source.c_str(), queueRc);
    if (line) zorFree(line, trSrcFile, __LINE__);
    // finish() has already shown the error of a failed wait, and the flag keeps it from being
    // shown twice.
    if (!reported) HandleRequestErrors(queueRc, nullptr, nullptr);
    failed = true;
  }
  const int failedObjects = addFailedObjects(d.controller, 0);
  // The summary adds refused names and failed objects together: a list with 2 refused names and 1
  // failed object shows 3. When only the queuing or the wait failed and nothing was counted,
  // message 1885 shows 1 instead of 0.
  failures += failedObjects;
  if (failedObjects > 0) failed = true;
  if (attempted == 0) {
    nlprintf(1081, "");
    ++failures;
  }
  // Refused names and an empty list fail the result too, not only the summary.
  if (failures > 0 || failed) nlprintf(1885, source.c_str(), failures > 0 ? failures : 1);
  else nlprintf(1884, source.c_str());
  return failed || failures > 0 ? RC_SOME_FAILED : 0;
}

// Only the first operand is used, and it becomes a single request. Unlike the delete commands
// above, this one asks its question itself, before the operand is parsed, and then turns off the
// controller's own. A no returns 0 with nothing queued.
int ZrcDeleteGroup(Sess_o* sess) {
  ZorcGlobalCB_t& c = zorcCB;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering ZrcDeleteGroup()\n");
  if (const int rc = SessionOpen(sess, nullptr, nullptr)) {
    report(rc);
    return -1;
  }
  if (const int rc = failOverRefused()) return rc;
  if (sess->sessTestFuncMap(kMapForbidden)) {
    nlprintf(1448, clcMaskLine(textOr(c.cmdLine)).c_str());  // 1448 goes to the error log too
    return RC_REFUSED_FORM;
  }
  if (c.opCount == 0 || !c.operands || !c.operands[0]) {
    nlprintf(1079);
    return -1;
  }
  const std::string operand = c.operands[0];
  if (!quietMode()) nlprintf(1290);
  if (sess->sessGetUint8(SESS_ATTR_BACK_DEL) == kDeleteRefused) {
    nlprintf(1126);
    // A refused deletion right gives this code here, whereas deleteCommand() returns -1 for it.
    return ABORT_NOT_AUTHORIZED;
  }
  DelCmd d;
  if (const int rc = d.init(sess, kStateGroupDelete, 0)) return rc;
  if (c.noPrompt != 1) {
    nlprintf(1294);
    if (!PromptYN()) {
      nlprintf(1074);
      return 0;
    }
  }
  RestoreSpec_t* req = new_RestoreSpec(-1);
  operSrvTable_t table{};
  if (c.stable) table = ctOperTable(c.stable);
  std::string fsName(PSOPER_BUF, '\0');
  int prc = 0;
  // The spec is stored in d and goes away with it, so the error paths below have only the request
  // to delete.
  d.src = req ? parseRestOperand(operand.c_str(), sess->sessGetString(SESS_ATTR_FROM_NODE), fsName.data(),
                                 c.stable ? &table : nullptr, sess, -1, 1, &prc)
              : nullptr;
  if (!req || !d.src) {
    delete_RestoreSpec(req);
    return RC_NO_MEMORY;
  }
  fmSetFileSpace(d.src, fsName.c_str());
  // Without a path the request covers every path of the file space, except under pick, where the
  // path stays empty.
  if ((!d.src->hl || !d.src->hl[0]) && !c.pick) fmSetPathName(d.src, "*");
  // The test looks at the operand as it was typed, so the "*" just set as the path does not trip
  // it. Wildcards from the user are accepted only together with pick.
  if ((clmAnyWildCards(operand.c_str()) && !c.pick) || d.src->fsID == NULL_FSID) {
    nlprintf(994, operand.c_str());
    delete_RestoreSpec(req);
    return -1;
  }
  if (TR_GENERAL)
    trNlsPrintf(trSrcFile, __LINE__, 21953, "ZrcDeleteGroup", textOr(d.src->fs), textOr(d.src->hl), textOr(d.src->ll));
  if (req->initDefaultSpec(req, sess, d.src, nullptr, func_GroupDelete, 1) != 0) {
    delete_RestoreSpec(req);
    return RC_NO_MEMORY;
  }
  InitRestSpec(req, fsName.c_str());
  req->confirm = 0;  // the question above was the only one
  if (TR_GENERAL)
    trNlsPrintf(trSrcFile, __LINE__, 21955, "ZrcDeleteGroup", static_cast<unsigned long>(d.src->fsID),
                textOr(d.src->fs), textOr(d.src->hl), textOr(d.src->ll));
  const std::string full = textOr(fmGetFullName(d.src));
  bool failed = false;
  // The 1 makes this request a complete batch, which is why finish() is called with false. If it
  // cannot be queued there is nothing to wait for.
  if (const int rc = d.controller->addRequest(req, 1)) {
    ProcessError2(rc, sess, operand.c_str(), nullptr, nullptr, 0, trSrcFile, __LINE__);
    HandleRequestErrors(rc, nullptr, nullptr);
    failed = true;
  } else if (d.finish(false) != 0) {
    failed = true;
  }
  const int n = addFailedObjects(d.controller, 0);
  if (n > 0) failed = true;
  // A failure without any counted object, such as a failed wait, is shown as 1.
  if (failed) nlprintf(1292, full.c_str(), n > 0 ? n : 1);
  else nlprintf(1291, full.c_str());
  return failed ? RC_SOME_FAILED : 0;
}

namespace {

constexpr unsigned kMsgPickBadOperand = 1081;
constexpr unsigned kMsgPickNoFs = 1084;
constexpr unsigned kMsgPickSendFailed = 1091;
constexpr uint8_t kAnyGroupLeader = 251;
constexpr uint8_t kStateActive = 1, kStateAny = 255, kOrderByName = 2;
// Each value is both the size of a buffer and the length passed with it to cuGetBackQryResp, so
// the two stay in step when one is changed.
constexpr unsigned kLeaderHl = 1024, kLeaderLl = 255;

// The length includes the terminator, so "abc" takes 4 bytes. The text must not be null; the copy
// belongs to the caller and is null when memory runs out.
char* copyText(const char* t) {
  const size_t n = strlen(t) + 1;
  auto* out = static_cast<char*>(ZORMALLOC(n));
  if (out) memcpy(out, t, n);
  return out;
}

// One answer of the leader query as a list entry; null without memory.
groupMember_t* leaderEntry(const char* hl, const char* ll, const ServerAttrib& srv, const Attrib& a, int leads) {
  auto* m = static_cast<groupMember_t*>(ZORMALLOC(sizeof(groupMember_t)));
  if (!m) return nullptr;
  // Clearing the entry first lets gtDeleteGroupItem work on a half-built one, since parts that
  // could not be allocated are null and not garbage.
  memset(m, 0, sizeof *m);
  m->ll = copyText(ll);
  m->hl = copyText(hl ? hl : "");
  m->srvAttrib = static_cast<ServerAttrib*>(ZORMALLOC(sizeof(ServerAttrib)));
  m->attrib = static_cast<Attrib*>(ZORMALLOC(sizeof(Attrib)));
  // The four allocations are tested together, so an entry is either complete or released as a
  // whole.
  if (!m->ll || !m->hl || !m->srvAttrib || !m->attrib) {
    gtDeleteGroupItem(m);
    return nullptr;
  }
  *m->srvAttrib = srv;
  *m->attrib = a;
  m->objId = srv.objId;
  m->groupId = srv.groupObjId;
  m->memberState = leads;
  return m;
}

}  // namespace

// The operand is parsed to find the file space, the server is asked for the group leaders there,
// and the answers are gathered in a list from which the user picks one. The result is 0 with the
// picked id in groupId, or RC_USER_QUIT when none was picked. groupId may be null; otherwise it is
// zeroed first, so it holds 0 after every failure.
int ZrcRestoreGroupPick(Sess_o* sess, const char* operand, uint64_t* groupId, char* nameOut) {
  ZorcGlobalCB_t& c = zorcCB;
  if (groupId) *groupId = 0;
  if (!sess || !operand) return -1;
  operSrvTable_t table{};
  if (c.stable) table = ctOperTable(c.stable);
  std::string fsName(PSOPER_BUF, '\0');
  const char* node = sess->sessGetString(SESS_ATTR_FROM_NODE);
  fileSpec_t* f = parseRestOperand(std::string(operand).c_str(), node && *node ? node : nullptr, fsName.data(),
                                   c.stable ? &table : nullptr, sess);
  if (!f) {
    nlfprintf(stderr, kMsgPickBadOperand, operand);
    return -1;
  }
  if (f->fsID == NULL_FSID) {
    nlfprintf(stderr, kMsgPickNoFs, operand);
    fmDeleteFileSpec(f);
    return -1;
  }
  fmSetFileSpace(f, fsName.c_str());
  const char* owner = sess->sessGetString(SESS_ATTR_FROM_OWNER);
  if (TR_GENERAL) {
    trNlsPrintf(trSrcFile, __LINE__, 21553, textOr(node), textOr(owner));
    trNlsPrintf(trSrcFile, __LINE__, 21554, static_cast<unsigned long>(f->fsID), textOr(f->fs), textOr(f->hl),
                textOr(f->ll));
  }
  // Node and owner are cut to 64 characters to fit with their terminator. An empty buffer is
  // passed to the query as null and not as an empty string.
  char nodeBuf[65] = "", ownerBuf[65] = "";
  snprintf(nodeBuf, sizeof nodeBuf, "%s", textOr(node));
  snprintf(ownerBuf, sizeof ownerBuf, "%s", textOr(owner));
  nfDate from{};
  dateSetMinusInfinite(&from);
  (void)cuBeginTxn(sess);
  // This only sends the query; the loop below reads the answers one at a time. Inactive leaders
  // are included only when c.inactive is set.
  if (cuBackQry(sess, nodeBuf[0] ? nodeBuf : nullptr, f, kAnyGroupLeader, 0, 0, ownerBuf[0] ? ownerBuf : nullptr,
                c.inactive ? kStateAny : kStateActive, kOrderByName, &from, 0) != 0) {
    nlfprintf(stderr, kMsgPickSendFailed);
    fmDeleteFileSpec(f);
    return -1;
  }
  // The list is given gtDeleteGroupItem for its entries, so deleting the list is enough to release
  // those it has taken in.
  LinkedList_t* leaders = new_LinkedList(gtDeleteGroupItem, 0);
  if (!leaders) {
    fmDeleteFileSpec(f);
    return RC_NO_MEMORY;
  }
  // The buffers are reused for every answer, so leaderEntry() has to copy the names out of them.
  std::string hl(kLeaderHl, '\0'), ll(kLeaderLl, '\0');
  int rc;
  for (;;) {
    Attrib a{}, base{};
    ServerAttrib srv{};
    uint32_t fsId = 0;
    int cs = 0, leads = 0;
    rc = cuGetBackQryResp(sess, &fsId, hl.data(), kLeaderHl, ll.data(), kLeaderLl, &a, &base, &srv, f->fsCsType, &cs,
                          &leads, 0, 0, nullptr, nullptr, nullptr);
    // The group list is released before rc is looked at, so that it is not lost when this answer
    // is the one that ends the loop.
    if (srv.groupList) ZORFREE(srv.groupList);
    if (rc != 0) break;
    if (!leads) {
      TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "Unexpected entry returned from cuGetBackQryResp\n");
      continue;
    }
    TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "The group is '%s' %c Id:%lu-%lu GId:%lu-%lu\n", ll.c_str(),
             srv.objState == 1 ? 'A' : 'I', static_cast<unsigned long>(srv.objId >> 32),
             static_cast<unsigned long>(srv.objId & 0xFFFFFFFFu), static_cast<unsigned long>(srv.groupObjId >> 32),
             static_cast<unsigned long>(srv.groupObjId & 0xFFFFFFFFu));
    // A leader without a name is left out of the list.
    if (!ll[0]) continue;
    groupMember_t* m = leaderEntry(hl.c_str(), ll.c_str(), srv, a, leads);
    // The list owns the entry only once the insert has worked. Until then it has to be released
    // here, and either failure ends the loop with RC_NO_MEMORY.
    if (!m || !leaders->llInsertAtBottom(leaders, m)) {
      if (m) gtDeleteGroupItem(m);
      rc = RC_NO_MEMORY;
      break;
    }
  }
  // RC_NO_MORE is the normal end of the answers. Any other code, including the memory failure set
  // in the loop, gives up the leaders gathered so far, so the user never picks from a partial
  // list.
  if (rc != RC_NO_MORE) {
    delete_LinkedList(leaders);
    fmDeleteFileSpec(f);
    return rc;
  }
  // The list has to stay alive until the pick is done. An id of 0 stands for no choice and becomes
  // RC_USER_QUIT.
  const uint64_t picked = pkPickTopGroup(leaders, fsName.c_str(), nameOut);
  if (groupId) *groupId = picked;
  delete_LinkedList(leaders);
  fmDeleteFileSpec(f);
  return picked ? 0 : RC_USER_QUIT;
}
