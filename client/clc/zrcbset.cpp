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

int ZrcBackupsetRestore(Sess_o* sess) {
  ZorcGlobalCB_t& c = zorcCB;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter: function %s()\n", "ZrcBackupsetRestore");
  const bool quiet = IsQuietModeSet() != 0;
  if (!quiet) nlprintf(11151);
  const int location = c.location == 0 ? LOCATION_SERVER : c.location;
  const bool server = location == LOCATION_SERVER;
  int first = 0;  // the operand that is the source
  if (ZrcBackupsetNameRefused()) return -1;
  if (c.subCmd == SUB_BACKUPSET && c.backupSetName[0] == '\0') {
    memcpy(c.backupSetName, c.operands[0], strlen(c.operands[0]) + 1);
    first = 1;
  }
  const int pool = zorpCreate(1, trSrcFile, __LINE__);
  if (pool == -1) {
    ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  ZccRestoreController* controller = nullptr;
  ZclBStatusOutput* output = nullptr;
  auto release = [&] {
    ZrcRestCleanup(controller, output);
    controller = nullptr;
    output = nullptr;
    zorpDestroy(pool, trSrcFile, __LINE__);
  };
  Sess_o* use = sess;
  bool local = false;
  if (server) {
    if (const int rc = CheckSession(use, 0)) {
      ProcessError2(rc, use, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      use->sessClose();
      release();
      return -1;
    }
    if (!use->sessTestFuncMap(SESS_FUNC_BACKUP_SETS)) {
      ProcessError2(58, use, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      release();
      return -1;
    }
  } else {
    if (location == LOCATION_FILE) {
      int err = 0;
      if (!fioFileExists(c.backupSetName, &err) || err != 0) {
        ProcessError2(err ? err : RC_NOT_FOUND, sess, c.backupSetName, nullptr, nullptr, 0, trSrcFile, __LINE__);
        release();
        return -1;
      }
    }
    use = ZrcLocalServerSession(sess);
    if (!use) {
      ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      release();
      return -1;
    }
    local = true;
    if (const int rc = CheckSession(use, 0)) {
      ProcessError2(rc, use, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      use->sessClose();
      release();
      return -1;
    }
  }
  clientOptions* o = optGetThreadOptionP();
  int savedSubdir = 0;
  bool subdirChanged = false;
  fileSpec_t* src = nullptr;
  fileSpec_t* dest = nullptr;
  auto cleanup = [&] {
    if (src) fmDeleteFileSpec(src);
    if (dest) fmDeleteFileSpec(dest);
    src = dest = nullptr;
    if (local) use->sessClose();
    if (subdirChanged && o) o->subDir = savedSubdir;
    subdirChanged = false;
    release();
  };
  int abortFlag = 0;
  if (const int rc = RestoreInit(use, use, 1, &abortFlag, CLI_FUNC_RESTORE, 0, c.stable, 1, quiet, c.schedLog,
                                 &controller, &output)) {
    ProcessError2(rc, use, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    cleanup();
    return rc;
  }
  InitRestGlobalData(controller->getRestGlobalDataObject());
  if (local) controller->setVSSessP(use);
  const uint8_t setType = location == LOCATION_TAPE ? 2 : 1;
  if (c.stable) {
    if (!server) {
      c.stable->ctSetObjSetInfo(2, setType, c.backupSetName);
      c.stable->ctSetBackupSetStatusOutput(reinterpret_cast<ZccStatusOutput*>(output));
    } else if (use->sessTestFuncMap(SESS_FUNC_OBJECT_SETS)) {
      c.stable->ctSetObjSetInfo(1, setType, c.backupSetName);
    }
  }
  // The source: the whole set, or one name of it.
  char fsName[kRestFsNameMax + 1] = "";
  const char* operand = c.opCount > first ? c.operands[first] : nullptr;
  const bool all = !operand || strcmp(operand, "*") == 0;
  if (!all) {
    const bool braced = operand[0] == '{' && strchr(operand, '}');
    if (use->sessTestFuncMap(SESS_FUNC_OBJECT_SETS) || braced) {
      operSrvTable_t table{};
      if (c.stable) table = ctOperTable(c.stable);
      std::string parsedFs(PSOPER_BUF, '\0');
      src = parseRestOperand(operand, use->sessGetString(SESS_ATTR_FROM_NODE), parsedFs.data(),
                             c.stable ? &table : nullptr, use);
      strncpy(fsName, parsedFs.c_str(), kRestFsNameMax);
    } else {
      int prc = 0;
      src = parseBackOperand(operand, &prc, 0);
      if (src && src->fs) strncpy(fsName, src->fs, kRestFsNameMax);
    }
    const bool emptyName = src && (!src->hl || !*src->hl) && (!src->ll || !*src->ll);
    const bool wildPath = src && src->hl && clmAnyWildCards(src->hl) && !src->isSystemObject;
    if (!src || emptyName || wildPath) {
      ProcessError2(RC_SOURCE_REFUSED, use, operand, nullptr, nullptr, 0, trSrcFile, __LINE__);
      cleanup();
      return RC_SOURCE_REFUSED;
    }
  } else {
    if (o) {
      savedSubdir = o->subDir;
      o->subDir = 1;
      subdirChanged = true;
    }
    src = fmNewFileSpec("", "", "");
    if (!src) {
      ProcessError2(RC_NO_MEMORY, use, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      cleanup();
      return -1;
    }
    fmSetFsCsType(src, 0);
  }
  // The destination, when an operand follows the source's place.
  const int destAt = all && !operand ? first : first + 1;
  if (c.opCount > destAt) {
    const bool several = all || clmAnyWildCards(textOr(fmGetFullName(src)));
    dest = ProcessDestination(src, c.operandsTyped ? c.operandsTyped[destAt] : c.operands[destAt], 0, several ? 1 : 0);
    if (!dest) {
      cleanup();
      return -1;
    }
  }
  RestoreSpec_t* req = new_RestoreSpec(pool);
  if (!req) {
    ProcessError2(RC_NO_MEMORY, use, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    cleanup();
    return RC_NO_MEMORY;
  }
  initDefaultSpec(req, use, src, dest, func_BackupSetRestore, 1);
  InitRestSpec(req, fsName);
  if (src->isSystemObject) req->subdir = 1;
  req->restorePath = 7;
  setObjectSetName(req, c.backupSetName);
  // A request that cannot be queued counts as failed.
  bool failed = controller->addRequest(req, 1) != 0;
  controller->boolRequest(rC_SetAllQueued);
  int rc = controller->waitTillComplete();
  if (rc != 0) {
    if (rc == ABORT_NO_BACKUP_SET) rc = server ? RC_BSET_SERVER_MISSING : RC_BSET_LOCAL_FAILED;
    HandleRequestErrors(rc, src, req);
    failed = true;
  }
  if (ZccTaskStatus* t = controller->getTaskObject(); t && t->statusBlock) {
    if (t->statusBlock->failedCount > 0) failed = true;
    // A set whose objects the source matches none of (its file-space entries are sent
    // whatever the source) says so and fails, as a restore from the server does.
    if (rc == 0 && !failed && t->statusBlock->doneCount == 0) {
      HandleRequestErrors(ABORT_NO_MATCH, src, req);
      failed = true;
    }
  }
  if (!quiet && controller->getRebootMsg() == kRebootNeeded) nlprintf(1430);
  cleanup();
  return failed ? 4 : 0;
}
