// Binding objects to management classes through the node's include-exclude rules and
// the server's policy set.
#include "api/common/apibind.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/zorapi.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/fio/attrib.h"
#include "common/opt/base/optutil.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Finds the management class for an object and remembers it with the handle for the sends that
// follow. The name is turned into a full path, run through the policy rules of the handle's
// session, and the resulting class and copy group are copied into bindInfo and into the caller's
// result. policyMutex is held from fetching the policy until those copies are made. zorBindMC
// wraps kvtBindMC for callers with the public record types.
pthread_mutex_t policyMutex = PTHREAD_MUTEX_INITIALIZER;

// Codes passed to the binding calls to choose the rules. The send type picks the first choice, a
// filespace prefix can replace it, and the object type has the last word.
enum : uint8_t { FUNC_BACKUP = 0, FUNC_ARCHIVE = 3, FUNC_BY_PATH = 14, FUNC_BY_PATH_1314 = 17, FUNC_VMFULL = 43 };

bool isBackupKind(int t) { return t == stBackup || t == stBackupMountWait; }
bool isArchiveKind(int t) { return t == stArchive || t == stArchiveMountWait; }

// Stands in for the strings of sessions, classes and copy groups that may be null before they are
// formatted or copied.
const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

// Must be paired with apiPolicyUnlock on every path. kvtBindMC has no return between the two for
// that reason.
void apiPolicyLock() { pthread_mutex_lock(&policyMutex); }
void apiPolicyUnlock() { pthread_mutex_unlock(&policyMutex); }

// Clearing the pointer makes a repeated release harmless and lets the next kvtBindMC allocate a
// new block.
void apiReleaseBindInfo(DSDATA* ds) {
  free(ds->bindInfo);
  ds->bindInfo = nullptr;
}

extern "C" {

// Runs as a chain in which a step works only while rc is still 0, so a failure falls through to
// the single exit at the end. The caller must set result->stVersion before the call. The delimiter
// is written into the caller's name.
int16_t kvtBindMC(kvtUint32_t handle, kvtObjName* name, kvtSendType sendType, kvtBindMCResult* result) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBindMC ENTRY: zorHandle=%d sendType=%d objType=%d fs=%.100s hl=%.100s ll=%.100s\n",
           static_cast<int>(handle), static_cast<int>(sendType), name ? name->objType : 0, name ? name->fs : "",
           name ? name->hl : "", name ? name->ll : "");
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  DSDATA* ds = rc == 0 ? a->dsData : nullptr;
  // Row {11, 4, 12} leads from a plain transaction to one with a class bound. Only state 12 has a
  // row for event 20, so an object can't be sent before a bind has succeeded.
  if (rc == 0) rc = anRunStateMachine(a, EV_BINDMC);
  if (rc == 0 && !result) rc = ZOR_RC_NULL_PARM;
  if (rc == 0 && result->stVersion != kvtBindMCResultVersion) rc = ZOR_RC_NEEDS_VERSION;
  if (rc == 0 && !name) rc = ZOR_RC_NULL_PARM;
  auto* s = rc == 0 ? static_cast<SessionObject*>(ds->sessP) : nullptr;
  if (rc == 0 && !s) rc = ZOR_RC_NO_SESS_BLK;
  if (rc == 0) {
    name->dirDelimiter = ds->dirDelimiter;
    rc = checkDirDel(name);
  }
  if (rc == 0 && ds->state != ST_TXN && !ds->fsTable) rc = GetMyFSTable(ds);
  char path[ZOR_MAX_FULLPATH_LENGTH + ZOR_MAX_NODE_LENGTH + 2];
  if (rc == 0) {
    if (strcmp(ds->applType, "KVTNAS") == 0) {
      // For this application type the path is the node name followed by the filespace; hl and ll
      // take no part in the binding.
      snprintf(path, sizeof path, "%s%s", orEmpty(s->sessGetString(SESS_ATTR_NODENAME)), name->fs);
    } else {
      const uint8_t t = name->objType;
      const int keep = t == 6 || (t >= 15 && t <= 18);
      rc = getFullPath(path, name, a, keep);
      // The path is given to the rules with slashes: with a backslash as delimiter, \data\f
      // becomes /data/f.
      if (rc == 0 && ds->dirDelimiter != '/')
        for (char* p = path; *p; ++p)
          if (*p == ds->dirDelimiter) *p = '/';
    }
  }
  uint8_t function = 0;
  if (rc == 0) {
    if (isBackupKind(sendType)) function = FUNC_BACKUP;
    else if (isArchiveKind(sendType)) function = FUNC_ARCHIVE;
    else rc = ZOR_RC_INVALID_BINDTYPE;
    // The nine characters compared are two backslashes, VMFULL and the hyphen. A match replaces
    // the function chosen from the send type.
    if (strncmp(name->fs, "\\\\VMFULL-", 9) == 0) function = FUNC_VMFULL;
  }
  // From here to the copy of the class into the binding the rules point at this
  // session's classes.
  apiPolicyLock();
  policyObject_t* p = rc == 0 ? s->sessGetPolicyObject() : nullptr;
  // Has to come before the binding calls, because the rules may still point at the classes of
  // another session.
  if (p) psqBindIncludeRules(p, 0);
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 1) : nullptr;
  if (rc == 0 && !h) rc = ZOR_RC_NO_POLICY_BLK;
  S_mclass* mc = nullptr;
  uint32_t ie = PB_INCLUDED_IMPLICIT;
  // Tells a completed rule lookup from an object type that has none; the exclusion check, the
  // stored binding and the state change all depend on it.
  bool bound = false;
  if (rc == 0) {
    const uint8_t t = name->objType;
    uint8_t f = function;
    // A backup of type 16 is bound with code 14 instead of 0, and one of type 13 with code 17.
    // Files and directories keep the function chosen above.
    if (t == 6 || (t >= 15 && t <= 18)) f = FUNC_BY_PATH;
    else if (t == 13 || t == 14) f = FUNC_BY_PATH_1314;
    if (t == ZOR_OBJ_FILE || t == ZOR_OBJ_DIRECTORY || t == 6 || (t >= 13 && t <= 18)) {
      // A directory by the directory-class rules, every other object by its full path
      // through the include-exclude rules, the override classes and the size rules.
      Attrib attr{};
      if (t == ZOR_OBJ_DIRECTORY) pbDirBind(p, &attr, f);
      else pbFileBind(p, path, &attr, f, 0, 0);
      mc = attr.mgmtClass;
      ie = pbGetState(&attr);
      bound = true;
    }
  }
  const bool excluded = ie == PB_EXCLUDED || ie == PB_EXCLUDED_IMPLICIT;
  // Exclusion stops backups only. An excluded archive goes on, and its exclusion shows up later as
  // ieResult 0.
  if (rc == 0 && bound && isBackupKind(sendType)) {
    if (excluded) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBindMC: object is excluded.\n");
      rc = mc && mc->backupCG ? RC_EXCLUDED : RC_NO_COPYGROUP;
    } else if (!mc || !mc->backupCG) {
      rc = RC_NO_COPYGROUP;
    }
  }
  if (rc == 0 && bound) {
    // Allocated at the first bind and reused, so a later bind on the same handle overwrites the
    // earlier one.
    if (!ds->bindInfo) {
      ds->bindInfo = calloc(1, sizeof(apiBindInfo));
    }
    auto* b = static_cast<apiBindInfo*>(ds->bindInfo);
    if (!b) rc = ZOR_RC_NO_MEMORY;
    if (rc == 0 && !mc) rc = isBackupKind(sendType) ? RC_NO_COPYGROUP : RC_NO_ARCH_CLASS;
    if (rc == 0) {
      b->name = *name;
      b->mcNumber = mc->number;
      // The texts are copied rather than pointed to, so the binding doesn't depend on the policy
      // after the lock is released.
      optCopyText(b->mcName, sizeof b->mcName, orEmpty(mc->name));
      b->ieResult = excluded ? 0 : ie;
      // Reset because the block may still hold the previous binding. It stays 0 when the class has
      // no copy group for this send type, and the call then fails.
      b->hasCG = 0;
      if (isBackupKind(sendType) && mc->backupCG) {
        b->hasCG = 1;
        b->cgNumber = mc->backupCG->number;
        optCopyText(b->cgName, sizeof b->cgName, orEmpty(mc->backupCG->name));
        optCopyText(b->cgDestination, sizeof b->cgDestination, orEmpty(mc->backupCG->destination));
        b->cgDedup = mc->backupCG->dedupData;
      } else if (isArchiveKind(sendType) && mc->archiveCG) {
        b->hasCG = 1;
        b->cgNumber = mc->archiveCG->number;
        optCopyText(b->cgName, sizeof b->cgName, orEmpty(mc->archiveCG->name));
        optCopyText(b->cgDestination, sizeof b->cgDestination, orEmpty(mc->archiveCG->destination));
        b->cgDedup = mc->archiveCG->dedupData;
      } else {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "An appropriate copy group was NOT found for this management class\n");
        rc = isBackupKind(sendType) ? RC_NO_COPYGROUP : RC_NO_ARCH_CLASS;
      }
    }
  }
  if (rc == 0) {
    if (result && mc) {
      optCopyText(result->mcName, sizeof result->mcName, orEmpty(mc->name));
      // Both flags are reported whatever the send type, so a backup bind also tells whether the
      // class could take archives.
      result->hasBackupCG = mc->backupCG ? 1 : 0;
      result->hasArchiveCG = mc->archiveCG ? 1 : 0;
      optCopyText(result->backupDestination, sizeof result->backupDestination,
                  mc->backupCG ? orEmpty(mc->backupCG->destination) : "");
      optCopyText(result->archiveDestination, sizeof result->archiveDestination,
                  mc->archiveCG ? orEmpty(mc->archiveCG->destination) : "");
    }
  }
  apiPolicyUnlock();
  if (rc == 0 && bound) {
    // Commits the parked state only now, so a failed bind leaves the handle where it was and the
    // call can be repeated.
    rc = anFinishStateMachine(a);
    if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "Got a bad RC running the state machine, rc is %d", rc);
    else TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBindMC: ended successfully.mcName = %s\n", result->mcName);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorBindMC", rc);
  return rc;
}

// Works on a local result that carries the expected version, so the caller's own version field
// isn't checked. As the local copy starts zeroed, a bind that fails early gives the caller empty
// names and cleared flags instead of leftovers.
int16_t zorBindMC(zorUint32_t handle, S_zorObjName* name, kvtSendType sendType, kvtBindMCResult* result) {
  kvtObjName n;
  int16_t rc = objName2kvtObjName(&n, name);
  if (rc != 0) return rc;
  if (!result) return ZOR_RC_NULL_PARM;
  kvtBindMCResult r;
  memset(&r, 0, sizeof r);
  r.stVersion = kvtBindMCResultVersion;
  rc = kvtBindMC(handle, &n, sendType, &r);
  // The result is copied back also when the binding failed.
  memcpy(result->mcName, r.mcName, sizeof r.mcName);
  result->hasBackupCG = r.hasBackupCG;
  result->hasArchiveCG = r.hasArchiveCG;
  memcpy(result->backupDestination, r.backupDestination, sizeof r.backupDestination);
  memcpy(result->archiveDestination, r.archiveDestination, sizeof r.archiveDestination);
  return rc;
}

}  // extern "C"
