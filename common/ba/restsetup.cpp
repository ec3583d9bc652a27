/*
 * Prepares a restore request in two stages: rpSetupRestSpec picks the settings by the request's
 * function, and rpPreRestoreProcessing builds the list of objects and may let the user pick from
 * it. Both write their results into the request and the shared restore object, and stop at the
 * first failing step. The pick window is a process-wide handler that the program installs through
 * rpSetPickHandler.
 */
#include "common/ba/restsetup.h"

#include <atomic>

#include "common/ba/restbuild.h"
#include "common/ba/restcntl.h"
#include "common/ba/restgroup.h"
#include "common/ba/restobj.h"
#include "common/ba/restroad.h"
#include "common/com/sess.h"
#include "common/com/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/mem/mempool.h"
#include "common/rs/rsrequest.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr uint8_t kRestorePathBackupSet = 7;

// Atomic because it is shared by the whole process; a pick loads it once, so the null test and the
// call see the same pointer.
std::atomic<rpPickHandler_t> gPickHandler{nullptr};

// The pick window over the list just built: the controller's output is quiet while it
// is shown, and the session is checked again afterwards (the user may have taken long).
int pickFromList(RestorePrivObject_t* o, RestoreSpec_t* s) {
  ZccRestoreController* c = o->controller;
  const int quiet = c ? c->getQuietMode() : 0;
  if (c) c->setQuietMode(1);
  int rc = 0;
  // A group restore shows the window only when groupPick is set; otherwise the pick counts as
  // successful.
  if (!s->groupRestore || s->groupPick) {
    const rpPickHandler_t pick = gPickHandler.load();
    rc = pick ? pick(o, s->srcFileSpec ? s->srcFileSpec->fs : nullptr, rpPickKind(s)) : rpNotBuilt("pkPickHandler");
  }
  if (c) c->setQuietMode(quiet);
  // A request outside a group restore whose pick failed or was cancelled returns that code without
  // a session check.
  if ((rc == 0 || s->groupRestore) && o->sess) rc = CheckSession(o->sess, SESS_LOAD_SESSION);
  return rc;
}

// The request's file space on the server; a name found replaces the request's.
int prepareFs(RestorePrivObject_t* o, RestoreSpec_t* s) {
  const char* name = nullptr;
  int rc = fsPrepareFilespaceForRestore(o->sess, s->serverFsTable, static_cast<_CorrSInfo*>(s->fsEntry),
                                        s->srcFileSpec, &name);
  if (rc != 0) return rc;
  if (name) {
    // Copied into the request's pool so that the name lives as long as the request. When no name
    // comes back, fsName keeps its value.
    s->fsName = mpStrDup(s->poolHandle, name);
    if (!s->fsName) return RC_NO_MEMORY;
  }
  return 0;
}

}  // namespace

// Nothing to set for these kinds; the 0 lets rpSetupRestSpec go on to its next step.
int DefaultSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t*) { return 0; }
int ImageSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t*) { return 0; }
int VrnSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t*) { return 0; }

int BackupSetSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t* s) {
  s->restorePath = kRestorePathBackupSet;
  return 0;
}

int SystemObjectsSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t* s) {
  fsubSetCaseSensitiveAware(0);
  rmSetSysObjSwitches(s, s->objType, 1);
  return 0;
}

int rpSetupRestSpec(RestorePrivObject_t* o, RestoreSpec_t* s) {
  // A restarted request leaves before the switch: its function is not checked, and neither
  // prepareFs nor rmInitFinalSpec runs.
  if (s->restart == 1) {
    // dirsOnly wins when both switches are set; with neither, the type is 255.
    o->objectType = s->dirsOnly ? 2 : s->filesOnly ? 1 : 255;
    const bool prompt = o->globalData && o->globalData->tapePrompt == 1;
    if (o->sess) o->sess->sessSetBool(SESS_ATTR_MOUNT_WAIT, prompt);
    o->mediaWait = prompt ? RP_MEDIA_WAIT_PROMPT : RP_MEDIA_WAIT_NO_PROMPT;
    return 0;
  }
  if (s->pitPresent) o->activeState = 255;
  int rc = 0;
  // The function's own set-up comes first, and prepareFs follows only if that gave 0. Functions 14
  // and 16 return at once, while 9, 10 and 19 to 23 have no set-up of their own but still reach
  // rmInitFinalSpec.
  switch (s->func) {
    case 0: case 1: case 2: case 12: case 13: case 17:
      rc = DefaultSetupRestSpec(o, s);
      if (rc == 0) rc = prepareFs(o, s);
      break;
    case 5:
      rc = SystemObjectsSetupRestSpec(o, s);
      if (rc == 0) rc = prepareFs(o, s);
      break;
    case 3: case 6: case 15:
      rc = ImageSetupRestSpec(o, s);
      break;
    case 4:
      rc = BackupSetSetupRestSpec(o, s);
      break;
    case 7: case 8: case 11:
      rc = DefaultSetupRestSpec(o, s);
      break;
    case 9: case 10: case 19: case 20: case 21: case 22: case 23:
      break;
    case 14: case 16:
      return 0;
    default:
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "%s(): restoreSpecP->func set to invalid value %d.  Aborting with rc=RC_SYSTEM_ERROR (131)\n",
               "rpSetupRestSpec", s->func);
      return RC_UNEXPECTED;
  }
  if (rc != 0) return rc;
  return rmInitFinalSpec(o, s);
}

int rpPreRestoreProcessing(RestorePrivObject_t* o, RestoreSpec_t* s) {
  // Narrower than rpSetupRestSpec: functions 3 and 4, for example, are set up there but refused
  // here.
  switch (s->func) {
    case 0: case 1: case 2: case 5: case 7: case 8: case 11: case 12: case 13: case 17:
      break;
    default:
      return RC_UNEXPECTED;
  }
  // Changes the request itself, so the later steps and rpPickKind see an ordinary restore.
  if (s->func == func_SystemObjectRestore) s->func = func_Restore;
  if (s->func == func_Retrieve || s->func == func_ArchiveDelete || s->func == func_RetentionEvent) o->rpType = 1;
  if (s->selection) o->objectType = 12;
  // Without a query no list is built, but the function, rpType and objectType changes above stay
  // in force.
  if (s->noQuery) return 0;
  int rc;
  // The order matters: an object already known is added alone, even for a group restore, and
  // literal names are looked at only for backup expiry.
  if (s->knownObject) {
    rc = rpBuildOneFile(o, s, s->attrib, s->attrib2, s->serverAttrib, 0);
  } else if (s->func == func_Backup_Expire && s->srcFileSpec && s->srcFileSpec->literalNames) {
    rc = s->groupRestore ? rpBuildGroupList(o, s) : rpBuildExpireFileList(o, s);
  } else if (s->groupRestore) {
    rc = rpBuildGroupList(o, s);
  } else {
    rc = rpBuildRestList(o, s);
  }
  // A failed build stays a failure; only a build that found nothing is "nothing".
  if (rc == 0 && !s->objectsFound) rc = 2;
  // A build that gives 0 with objectsFound unset becomes 2, which skips the pick window and is
  // returned as 0.
  if (rc == 0 && s->pick) rc = pickFromList(o, s);
  // Nothing to restore is no failure.
  return rc == 2 ? 0 : rc;
}

// A pick already running keeps the handler it loaded; the new one serves the next pick.
void rpSetPickHandler(rpPickHandler_t handler) { gPickHandler.store(handler); }

int rpPickKind(const RestoreSpec_t* s) {
  switch (s ? s->func : 0) {
    case func_Retrieve: return 1;
    case func_ArchiveDelete: return 2;
    case func_Backup_Expire: return 4;
    case func_GroupDelete: return 6;
    case func_RetentionEvent:
      // Kinds 1, 2 and 3 give 9, 10 and 11; a value outside that range gives 0, the same answer as
      // a restore.
      return s->retentionKind >= 1 && s->retentionKind <= 3 ? 8 + s->retentionKind : 0;
    case func_BackupDelete: return 12;
    default: return 0;
  }
}
