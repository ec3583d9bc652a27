// RESTORE BACKUPSET: one request for the restore controller (function 4) from one
// backup set, read by the server (LOCATION SERVER) or, for FILE and TAPE, by the
// in-process server over a session of its own.
#include <cstring>
#include <string>

#include "common/opt/con/clerror.h"
#include "common/string/DStringUtils.h"
#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcback.h"
#include "client/clc/zrcqbset.h"
#include "client/clc/zrcrest.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorest.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/ut/svc/misc.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

enum : int { LOCATION_SERVER = 1, LOCATION_FILE = 2, LOCATION_TAPE = 3 };
constexpr size_t kServerSetNameMax = 55;
constexpr int kRebootNeeded = 956;

}  // namespace

bool ZrcBackupsetNameRefused() {
  const ZorcGlobalCB_t& c = zorcCB;
  const int location = c.location == 0 ? LOCATION_SERVER : c.location;
  const bool server = location == LOCATION_SERVER;
  const char* name = c.backupSetName;
  if (c.subCmd == SUB_BACKUPSET && c.backupSetName[0] == '\0') {
    if (c.opCount == 0) {
      nlfprintf(stdout, server ? 9392 : 9394);
      return true;
    }
    const size_t n = strlen(c.operands[0]);
    if ((server && n > kServerSetNameMax) || (!server && n >= sizeof c.backupSetName)) {
      nlfprintf(stdout, server ? 9393 : 9161, c.operands[0]);
      return true;
    }
    name = c.operands[0];
  }
  if (clmAnyWildCards(name)) {
    nlfprintf(stdout, server ? 9393 : 9161, name);
    return true;
  }
  return false;
}

namespace {

// A failure already reported to the user.
constexpr int kReported = RC_INVALID_CALL;
// The corrected-name table's kinds of set: read by the server, or in process.
constexpr uint8_t kSetTableServer = 1;
constexpr uint8_t kSetTableLocal = 2;
// How the set's data is held.
constexpr uint8_t kSetDataFile = 1;
constexpr uint8_t kSetDataTape = 2;
constexpr uint8_t kRestorePathBackupSet = 7;

// One RESTORE BACKUPSET: what it holds while it runs, released in order on every way out.
struct BsetRun {
  ZorcGlobalCB_t& c = zorcCB;
  bool quiet = false;
  int location = LOCATION_SERVER;
  bool server = true;
  int first = 0;  // the operand that is the source
  int pool = -1;
  int abortFlag = 0;  // the controller's, read until it is cleaned up
  ZccRestoreController* controller = nullptr;
  ZclBStatusOutput* output = nullptr;
  Sess_o* use = nullptr;
  bool local = false;  // use is the in-process server's session
  clientOptions* o = nullptr;
  int savedSubdir = 0;
  bool subdirChanged = false;
  const char* operand = nullptr;  // the source's operand, null for none
  bool all = true;                // the whole set
  fileSpec_t* src = nullptr;
  fileSpec_t* dest = nullptr;
  char fsName[kRestFsNameMax + 1] = "";

  BsetRun() = default;
  BsetRun(const BsetRun&) = delete;
  BsetRun& operator=(const BsetRun&) = delete;
  ~BsetRun() {
    if (src) fmDeleteFileSpec(src);
    if (dest) fmDeleteFileSpec(dest);
    if (local) use->sessClose();
    if (subdirChanged && o) o->subDir = savedSubdir;
    if (pool == -1) return;
    ZrcRestCleanup(controller, output);
    zorpDestroy(pool, trSrcFile, __LINE__);
  }
};

// The session that reads the set: the server's, checked for backup sets, or the
// in-process server's for a set on file or tape.
int openSetSession(BsetRun& run, Sess_o* sess) {
  if (!run.server) {
    if (run.location == LOCATION_FILE) {
      int err = 0;
      if (!fioFileExists(run.c.backupSetName, &err) || err != 0) {
        ProcessError2(err ? err : RC_NOT_FOUND, sess, run.c.backupSetName, nullptr, nullptr, 0, trSrcFile, __LINE__);
        return kReported;
      }
    }
    Sess_o* inProcess = ZrcLocalServerSession(sess);
    if (!inProcess) {
      ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return kReported;
    }
    sess = inProcess;
    run.local = true;
  }
  run.use = sess;
  if (const int rc = CheckSession(sess, 0)) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    if (!run.local) sess->sessClose();  // the in-process session closes with the run
    return kReported;
  }
  if (run.server && !sess->sessTestFuncMap(SESS_FUNC_BACKUP_SETS)) {
    ProcessError2(RC_NO_CAPABILITY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return kReported;
  }
  return 0;
}

// The restore controller, and the set named in the corrected-name table.
int startController(BsetRun& run) {
  ZorcGlobalCB_t& c = run.c;
  if (const int rc = RestoreInit(run.use, run.use, 1, &run.abortFlag, CLI_FUNC_RESTORE, 0, c.stable, 1, run.quiet,
                                 c.schedLog, &run.controller, &run.output)) {
    ProcessError2(rc, run.use, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  InitRestGlobalData(run.controller->getRestGlobalDataObject());
  if (run.local) run.controller->setVSSessP(run.use);
  const uint8_t setType = run.location == LOCATION_TAPE ? kSetDataTape : kSetDataFile;
  if (c.stable) {
    if (!run.server) {
      c.stable->ctSetObjSetInfo(kSetTableLocal, setType, c.backupSetName);
      c.stable->ctSetBackupSetStatusOutput(reinterpret_cast<ZccStatusOutput*>(run.output));
    } else if (run.use->sessTestFuncMap(SESS_FUNC_OBJECT_SETS)) {
      c.stable->ctSetObjSetInfo(kSetTableServer, setType, c.backupSetName);
    }
  }
  return 0;
}

// One name of the set: parsed as a restore's source where the server keeps object sets
// or the file space is braced, else as a backup's.
int takeOneName(BsetRun& run) {
  ZorcGlobalCB_t& c = run.c;
  Sess_o* use = run.use;
  const char* operand = run.operand;
  const bool braced = operand[0] == '{' && strchr(operand, '}');
  if (use->sessTestFuncMap(SESS_FUNC_OBJECT_SETS) || braced) {
    operSrvTable_t table{};
    if (c.stable) table = ctOperTable(c.stable);
    std::string parsedFs(PSOPER_BUF, '\0');
    run.src = parseRestOperand(operand, use->sessGetString(SESS_ATTR_FROM_NODE), parsedFs.data(),
                               c.stable ? &table : nullptr, use);
    strncpy(run.fsName, parsedFs.c_str(), kRestFsNameMax);
  } else {
    int prc = 0;
    run.src = parseBackOperand(operand, &prc, 0);
    if (run.src && run.src->fs) strncpy(run.fsName, run.src->fs, kRestFsNameMax);
  }
  const fileSpec_t* src = run.src;
  const bool emptyName = src && (!src->hl || !*src->hl) && (!src->ll || !*src->ll);
  const bool wildPath = src && src->hl && clmAnyWildCards(src->hl) && !src->isSystemObject;
  if (!src || emptyName || wildPath) {
    ProcessError2(RC_SOURCE_REFUSED, use, operand, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_SOURCE_REFUSED;
  }
  return 0;
}

// The whole set: every name, below every folder.
int takeWholeSet(BsetRun& run) {
  if (run.o) {
    run.savedSubdir = run.o->subDir;
    run.o->subDir = 1;
    run.subdirChanged = true;
  }
  run.src = fmNewFileSpec("", "", "");
  if (!run.src) {
    ProcessError2(RC_NO_MEMORY, run.use, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return kReported;
  }
  fmSetFsCsType(run.src, 0);
  return 0;
}

// The source, and the destination when an operand follows the source's place.
int takeOperands(BsetRun& run) {
  ZorcGlobalCB_t& c = run.c;
  run.operand = c.opCount > run.first ? c.operands[run.first] : nullptr;
  run.all = !run.operand || strcmp(run.operand, "*") == 0;
  if (const int rc = run.all ? takeWholeSet(run) : takeOneName(run)) return rc;
  const int destAt = run.all && !run.operand ? run.first : run.first + 1;
  if (c.opCount <= destAt) return 0;
  const char* operand = c.operandsTyped ? c.operandsTyped[destAt] : c.operands[destAt];
  run.dest = ParseDestination(run.src, operand);
  if (!run.dest) return kReported;
  bool ready = DestinationFsReady(run.dest, operand);
  // A file cannot be the destination of several files.
  const bool several = run.all || clmAnyWildCards(textOr(fmGetFullName(run.src)));
  if (ready && several && run.dest->ll && *run.dest->ll) {
    nlprintf(1082, operand);
    ready = false;
  }
  if (!ready) {
    fmDeleteFileSpec(run.dest);
    run.dest = nullptr;
    return kReported;
  }
  return 0;
}

// The one request, run to its end: RC_SOME_FAILED when it or one of its objects failed.
int restoreFromSet(BsetRun& run) {
  ZccRestoreController* controller = run.controller;
  RestoreSpec_t* req = new_RestoreSpec(run.pool);
  if (!req) {
    ProcessError2(RC_NO_MEMORY, run.use, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  initDefaultSpec(req, run.use, run.src, run.dest, func_BackupSetRestore, 1);
  InitRestSpec(req, run.fsName);
  if (run.src->isSystemObject) req->subdir = 1;
  req->backupSetRequest = 1;
  req->restorePath = kRestorePathBackupSet;
  req->backupSetType = run.location == LOCATION_TAPE ? kSetDataTape : kSetDataFile;
  setObjectSetName(req, run.c.backupSetName);
  // A request that cannot be queued counts as failed.
  bool failed = controller->addRequest(req, 1) != 0;
  controller->boolRequest(rC_SetAllQueued);
  int rc = controller->waitTillComplete();
  if (rc != 0) {
    if (rc == ABORT_NO_BACKUP_SET) rc = run.server ? RC_BSET_SERVER_MISSING : RC_BSET_LOCAL_FAILED;
    HandleRequestErrors(rc, run.src, req);
    failed = true;
  }
  if (ZccTaskStatus* t = controller->getTaskObject(); t && t->statusBlock) {
    if (t->statusBlock->failedCount > 0) failed = true;
    // A set whose objects the source matches none of (its file-space entries are sent
    // whatever the source) says so and fails, as a restore from the server does.
    if (rc == 0 && !failed && t->statusBlock->doneCount == 0) {
      HandleRequestErrors(ABORT_NO_MATCH, run.src, req);
      failed = true;
    }
  }
  if (!run.quiet && controller->getRebootMsg() == kRebootNeeded) nlprintf(1430);
  return failed ? RC_SOME_FAILED : 0;
}

}  // namespace

int ZrcBackupsetRestore(Sess_o* sess) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter: function %s()\n", "ZrcBackupsetRestore");
  BsetRun run;
  ZorcGlobalCB_t& c = run.c;
  run.quiet = IsQuietModeSet() != 0;
  if (!run.quiet) nlprintf(11151);
  run.location = c.location == 0 ? LOCATION_SERVER : c.location;
  run.server = run.location == LOCATION_SERVER;
  if (ZrcBackupsetNameRefused()) return kReported;
  if (c.subCmd == SUB_BACKUPSET && c.backupSetName[0] == '\0') {
    memcpy(c.backupSetName, c.operands[0], strlen(c.operands[0]) + 1);
    run.first = 1;
  }
  run.pool = zorpCreate(1, trSrcFile, __LINE__);
  if (run.pool == -1) {
    ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  int rc = openSetSession(run, sess);
  if (rc == 0) {
    run.o = optGetThreadOptionP();
    rc = startController(run);
  }
  if (rc == 0) rc = takeOperands(run);
  if (rc == 0) rc = restoreFromSet(run);
  return rc;
}
