// Maintenance of stored objects: deleting inside a transaction (an archive copy or a
// backup version by its object id, or the active backup version of a named object) and
// renaming within the filespace.
#include <cstdlib>
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apirecords.h"
#include "api/common/apitxn.h"
#include "api/zorapi.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cuobjverb.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace {
// Carries out the maintenance calls on stored objects: delete, rename and retention events. The
// zor entry points rebuild the caller's record as a kvt record and hand it to the kvt function of
// the same purpose, which does the work. There rc carries the first failure through a fixed path:
// find the handle's session, run the handle's state machine with the call's event, check the
// arguments, send one request for the object or objects, then finish the state machine. The
// filespace table and directory delimiter come from the handle's data, and deletes also count
// towards the transaction's object limit.
enum : uint8_t { OBJ_REPOS_ARCHIVE = 10, OBJ_REPOS_BACKUP = 11 };
const char* delTypeName(int t) {
  switch (t) {
    case dtArchive: return "dtArchive";
    case dtBackup: return "dtBackup";
    case dtBackupID: return "dtBackupID";
    default: return "INVALID";
  }
}
// The cast comes before the shift because moving a 32-bit half by 32 bits is undefined. With hi 1
// and lo 2 the result is 4294967298.
uint64_t to64(const dsStruct64_t& v) { return (static_cast<uint64_t>(v.hi) << 32) | v.lo; }

// The handle and its session for a maintenance call: 0, the handle's code, 2006 (no
// session) or 179 (the session runs in fail-over mode, where the call is blocked).
int16_t maintenanceSession(kvtUint32_t handle, const char* call, S_DSANCHOR** a, DSDATA** ds, SessionObject** s) {
  // On a failed lookup both *ds and *s are set to null, so callers may use them only while the
  // returned code is 0.
  int16_t rc = anFindAnchor(handle, a);
  *ds = rc == 0 ? (*a)->dsData : nullptr;
  *s = *ds ? static_cast<SessionObject*>((*ds)->sessP) : nullptr;
  if (rc == 0 && !*s) rc = ZOR_RC_NO_SESS_BLK;
  // This test reads through *s, so it has to follow the no-session check, which makes rc nonzero
  // when the pointer is null.
  if (rc == 0 && (*s)->sessGetBool(SESS_ATTR_FAILOVER)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: API session in fail over mode.  Function blocked\n", call);
    rc = ZOR_RC_FAILOVER_MODE;
  }
  return rc;
}
}  // namespace

extern "C" {

int16_t kvtDeleteObj(kvtUint32_t handle, kvtDelType type, kvtDelInfo info) {
  // The trace runs before any check, so a null name is printed as empty strings with precision 0.
  // The precisions also bound how far a name part is read.
  if (type == dtBackup) {
    const kvtObjName* n = info.backInfo.objNameP;
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             "zorDeleteObj ENTRY: zorHandle=%d, delType: >%s<objectName: >%.*s%.*s%.*s< copyGroup >%d<\n",
             static_cast<int>(handle), delTypeName(type), n ? 1024 : 0, n ? n->fs : "", n ? 1024 : 0, n ? n->hl : "",
             n ? 256 : 0, n ? n->ll : "", static_cast<int>(info.backInfo.copyGroup));
  } else if (type == dtArchive || type == dtBackupID) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDeleteObj ENTRY: zorHandle=%d, delType: >%s< objectID:>%lu %lu<\n",
             static_cast<int>(handle), delTypeName(type), static_cast<unsigned long>(info.archInfo.objId.hi),
             static_cast<unsigned long>(info.archInfo.objId.lo));
  } else {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDeleteObj ENTRY: zorHandle=%d, delType:>%s<\n", static_cast<int>(handle),
             delTypeName(type));
  }
  S_DSANCHOR* a = nullptr;
  DSDATA* ds = nullptr;
  SessionObject* s = nullptr;
  int16_t rc = maintenanceSession(handle, "zorDeleteObj", &a, &ds, &s);
  if (rc == 0) rc = anRunStateMachine(a, EV_DELETE_OBJ);
  if (rc == 0) {
    switch (type) {
      case dtBackup: {
        kvtObjName* n = info.backInfo.objNameP;
        // The version is tested before the name because it tells whether the record has the
        // expected form.
        if (info.backInfo.stVersion != 1) rc = ZOR_RC_NEEDS_VERSION;
        else if (!n) rc = ZOR_RC_NULL_PARM;  // no name: its delimiter would be written through null
        if (rc != 0) break;
        // The delimiter is written into the name record that was passed in, so a direct caller's
        // record is changed. It must be set before checkDirDel looks at the name.
        n->dirDelimiter = ds->dirDelimiter;
        if ((rc = checkDirDel(n)) != 0) break;
        // An empty filespace name is looked up as "/", while the file spec below still gets the
        // name as given. kvtRenameObj differs here: it refuses an empty filespace name.
        _CorrSInfo* e = ds->fsTable ? ds->fsTable->ctFindItem(0, n->fs[0] ? n->fs : "/") : nullptr;
        if (!e) {
          rc = ZOR_RC_FS_NOT_REGISTERED;
          break;
        }
        // This is the last argument check and comes before the file spec is made, so the early
        // exits have nothing to release.
        if (info.backInfo.copyGroup == 0) {
          rc = ZOR_RC_NULL_COPYGROUP;
          break;
        }
        fileSpec_t* fs = fmNewFileSpec(n->fs, n->hl, n->ll);
        if (!fs) {
          rc = ZOR_RC_NO_MEMORY;
          break;
        }
        // The filespace's id and type come from the table entry found above, not from the caller.
        // They complete the spec and must be set before cuBackDel uses it.
        fmSetfsID(fs, ds->fsTable->ctGetfsID(e));
        fmSetFsCsType(fs, static_cast<uint8_t>(ds->fsTable->ctGetFsCsType(e)));
        fmSetDirDelimiter(fs, ds->dirDelimiter);
        rc = static_cast<int16_t>(cuBackDel(s, fs, n->objType, info.backInfo.copyGroup));
        // The spec belongs to this function and is released whether or not the delete succeeded.
        fmDeleteFileSpec(fs);
        break;
      }
      case dtBackupID:
        if (info.backIDInfo.stVersion != 1) rc = ZOR_RC_NEEDS_VERSION;
        else rc = static_cast<int16_t>(cuObjectDel(s, OBJ_REPOS_BACKUP, to64(info.backIDInfo.objId)));
        break;
      case dtArchive:
        // The session's function map picks the request: with SESS_FUNC_FILES_ONLY an archive copy
        // goes through the general object delete under the archive repository code, otherwise
        // through the archive delete.
        if (info.archInfo.stVersion != 1) rc = ZOR_RC_NEEDS_VERSION;
        else if (s->sessTestFuncMap(SESS_FUNC_FILES_ONLY)) rc = static_cast<int16_t>(cuObjectDel(s, OBJ_REPOS_ARCHIVE, to64(info.archInfo.objId)));
        else rc = static_cast<int16_t>(cuArchDel(s, to64(info.archInfo.objId)));
        break;
      default: rc = ZOR_RC_INVALID_DELTYPE; break;
    }
  }
  bool full = false;
  if (rc == 0) {
    auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
    if (t) {
      ++t->objCount;
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDeleteObj zorHandle=%d, txnListCount:>%d<\n", static_cast<int>(handle),
               t->objCount);
      // Only successful deletes are counted, and only while the handle has transaction data. With
      // a limit of 3, the first two deletes return 0 and the third returns ZOR_RC_TXN_LIMIT. That
      // code therefore reports a delete that did succeed, with the group now full.
      full = t->objCount == s->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT);
    }
    rc = anFinishStateMachine(a);
    // The limit code is given only when finishing the state machine returned 0, so it never hides
    // a real failure.
    if (rc == 0 && full) rc = ZOR_RC_TXN_LIMIT;
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorDeleteObj", rc);
  return rc;
}

}  // extern "C"

extern "C" {

int16_t kvtRenameObj(kvtRenameIn_t* in, kvtRenameOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  const kvtObjName* n = in->objNameP;
  // Any repository value other than the backup one takes the archive path, which finds the object
  // by its id instead of its name.
  const bool backup = in->repository == ZOR_REPOS_BACKUP_OBJ;
  if (backup) {
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             "zorRenameObj ENTRY:zorHandle=%d repository=%d oldName: '%.*s%.*s%.*s'   newName: '%.*s%.*s'\n",
             static_cast<int>(in->kvtHandle), in->repository, n ? 1024 : 0, n ? n->fs : "", n ? 1024 : 0,
             n ? n->hl : "", n ? 256 : 0, n ? n->ll : "", 1024, in->newHl, 256, in->newLl);
  } else {
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             "zorRenameObj ENTRY:zorHandle=%d repository=%d objId >%lu %lu<   newName: '%.*s%.*s'\n",
             static_cast<int>(in->kvtHandle), in->repository, static_cast<unsigned long>(in->objId.hi),
             static_cast<unsigned long>(in->objId.lo), 1024, in->newHl, 256, in->newLl);
  }
  S_DSANCHOR* a = nullptr;
  DSDATA* ds = nullptr;
  SessionObject* s = nullptr;
  int16_t rc = maintenanceSession(in->kvtHandle, "zorRenameObj", &a, &ds, &s);
  if (rc == 0) rc = anRunStateMachine(a, EV_RENAME_OBJ);
  // The name record is needed for archive copies too, since the filespace and object type are
  // taken from it in both cases.
  if (rc == 0 && !n) rc = ZOR_RC_NULL_PARM;
  _CorrSInfo* e = nullptr;
  // The tests run left to right, so the table is used only when it exists, and e is set whenever
  // rc is still 0 afterwards.
  if (rc == 0 && (!n->fs[0] || !ds->fsTable || !(e = ds->fsTable->ctFindItem(0, n->fs)))) rc = ZOR_RC_FS_NOT_REGISTERED;
  kvtObjName newName;
  if (rc == 0) {
    memset(&newName, 0, sizeof newName);
    // The old filespace is copied into the new name, which is what keeps a rename within its
    // filespace. The high and low parts come from the request, each held to its maximum length,
    // with the zero fill behind them.
    memcpy(newName.fs, n->fs, sizeof newName.fs);
    memcpy(newName.hl, in->newHl, strnlen(in->newHl, ZOR_MAX_HL_LENGTH));
    memcpy(newName.ll, in->newLl, strnlen(in->newLl, ZOR_MAX_LL_LENGTH));
    newName.objType = n->objType;
    newName.dirDelimiter = ds->dirDelimiter;
    rc = checkDirDel(&newName);
  }
  if (rc == 0) {
    const uint8_t cs = static_cast<uint8_t>(ds->fsTable->ctGetFsCsType(e));
    const uint32_t fsId = ds->fsTable->ctGetfsID(e);
    if (backup) {
      // A copy takes the delimiter here, so the caller's old name stays unchanged, unlike in
      // kvtDeleteObj.
      kvtObjName old = *n;
      old.dirDelimiter = ds->dirDelimiter;
      rc = checkDirDel(&old);
      // A backup rename acts on names, so "*" or "?" in the high or low part of either name is
      // refused. The archive path does not make this test.
      if (rc == 0 && (strpbrk(old.ll, "*?") || strpbrk(old.hl, "*?") || strpbrk(newName.ll, "*?") ||
                      strpbrk(newName.hl, "*?")))
        rc = ZOR_RC_WILDCARD_CHAR;
      if (rc == 0)
        rc = static_cast<int16_t>(cuBackRenameEnhanced(s, cs, fsId, old.objType, old.hl, old.ll, newName.hl,
                                                       newName.ll, in->merge ? 1 : 0, ds->dirDelimiter));
    } else {
      rc = static_cast<int16_t>(cuArchRename(s, cs, fsId, n->objType, to64(in->objId), newName.hl, newName.ll,
                                             ds->dirDelimiter));
    }
    // Reached once the name checks have passed, even when the rename itself failed. The code
    // returned to the caller stays that of the rename.
    anFinishStateMachine(a);
  }
  out->stVersion = 1;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorRenameObj", rc);
  return rc;
}

}  // extern "C"

extern "C" {

int16_t kvtRetentionEvent(kvtRetentionEventIn_t* in, kvtRetentionEventOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  static const char* const names[] = {"EVENT", "HOLD", "RELEASE"};
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRetentionEvent ENTRY: kvtHandle=%d eventType is >%s< numObj >%d<\n",
           static_cast<int>(in->kvtHandle), in->eventType <= 2 ? names[in->eventType] : "???",
           static_cast<int>(in->objList.numObjId));
  if (in->eventType > ZOR_EVENT_RELEASE) return ZOR_RC_NULL_PARM;
  // Events are sent numbered from 1: type 0 goes out as 1, HOLD (1) as 2 and RELEASE (2) as 3. The
  // range check above keeps the sum within the byte.
  const uint8_t signal = static_cast<uint8_t>(in->eventType + 1);
  S_DSANCHOR* a = nullptr;
  DSDATA* ds = nullptr;
  SessionObject* s = nullptr;
  int16_t rc = maintenanceSession(in->kvtHandle, "kvtRetentionEvent", &a, &ds, &s);
  // A count equal to the limit is accepted: with a limit of 10, ten ids pass and eleven are
  // refused. The test comes before the state machine runs, so an oversized request does not touch
  // the handle's state.
  if (rc == 0 && in->objList.numObjId > s->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT)) rc = ZOR_RC_TOO_MANY_OBJIDS;
  if (rc == 0) rc = anRunStateMachine(a, EV_RETENTION_EVENT);
  // A null id array is allowed when the count is 0; the request then goes out with an empty list.
  if (rc == 0 && in->objList.numObjId && !in->objList.objId) rc = ZOR_RC_NULL_PARM;
  LinkedList_t* ids = nullptr;
  uint64_t* values = nullptr;
  if (rc == 0) {
    ids = new_LinkedList(nullptr, 0);
    // At least one element is requested because calloc may return null for a size of 0, which
    // would be taken for a lack of memory.
    values = static_cast<uint64_t*>(calloc(in->objList.numObjId ? in->objList.numObjId : 1, sizeof(uint64_t)));
    if (!ids || !values) rc = ZOR_RC_NO_MEMORY;
  }
  for (uint32_t i = 0; rc == 0 && i < in->objList.numObjId; ++i) {
    const dsStruct64_t& id = in->objList.objId[i];
    values[i] = to64(id);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorRetentionEvent objNum >%d< ID >%lu-%lu< >%X-%X<\n", static_cast<int>(i),
             static_cast<unsigned long>(id.hi), static_cast<unsigned long>(id.lo), id.hi, id.lo);
    // The list is given addresses inside values, so that array must not move or be freed until the
    // signal has been sent and the list deleted.
    if (!ids->llInsertAtBottom(ids, &values[i])) rc = ZOR_RC_NO_MEMORY;
  }
  if (rc == 0) {
    rc = static_cast<int16_t>(cuSignalObj(s, signal, ids));
    anFinishStateMachine(a);
  }
  // Every path after the argument checks comes through here, including those where nothing was
  // allocated: the list is tested first, and free accepts null.
  if (ids) delete_LinkedList(ids);
  free(values);
  out->stVersion = 1;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "kvtRetentionEvent", rc);
  return rc;
}

// A version-1 record whatever the caller's version; an unknown type before the call order.
int16_t zorDeleteObj(zorUint32_t handle, kvtDelType type, zorDelInfo info) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDeleteObj ENTRY:\n");
  int kind = 0;
  // The raw bytes are copied into an int so that a value outside the enumeration can be compared
  // as a plain number. This relies on the enumeration having the size of an int.
  memcpy(&kind, &type, sizeof kind);
  if (kind != dtArchive && kind != dtBackup && kind != dtBackupID) return ZOR_RC_INVALID_DELTYPE;
  kvtDelInfo k;
  memset(&k, 0, sizeof k);
  kvtObjName kn;
  if (kind == dtBackup) {
    // The converted name lives on this function's stack, which is enough because it is used only
    // during the call below. The delimiter written by kvtDeleteObj lands in this copy, not in the
    // caller's name.
    const int16_t rc = objName2kvtObjName(&kn, info.backInfo.objNameP);
    if (rc != 0) return rc;
    k.backInfo.stVersion = delInfoVersion;
    k.backInfo.objNameP = &kn;
    k.backInfo.copyGroup = info.backInfo.copyGroup;
  } else if (kind == dtArchive) {
    k.archInfo.stVersion = delInfoVersion;
    k.archInfo.objId = info.archInfo.objId;
  } else {
    k.backIDInfo.stVersion = delInfoVersion;
    k.backIDInfo.objId = info.backIDInfo.objId;
  }
  return kvtDeleteObj(handle, type, k);
}

int16_t zorRenameObj(zorRenameIn_t* in, zorRenameOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  kvtRenameIn_t k;
  memset(&k, 0, sizeof k);
  k.stVersion = 1;
  k.kvtHandle = in->zorHandle;
  k.repository = in->repository;
  kvtObjName kn;
  // The name is converted for either repository, and a failed conversion ends the call before the
  // handle is looked up.
  const int16_t rc = objName2kvtObjName(&kn, in->objNameP);
  if (rc != 0) return rc;
  k.objNameP = &kn;
  // At most one byte less than the source field is copied, so a name filling its whole field
  // without a terminator loses its last byte.
  memcpy(k.newHl, in->newHl, strnlen(in->newHl, sizeof in->newHl - 1));
  memcpy(k.newLl, in->newLl, strnlen(in->newLl, sizeof in->newLl - 1));
  k.merge = in->merge;
  k.objId = in->objId;
  kvtRenameOut_t kout;
  memset(&kout, 0, sizeof kout);
  kout.stVersion = 1;
  return kvtRenameObj(&k, &kout);
}

int16_t zorRetentionEvent(zorRetentionEventIn_t* in, zorRetentionEventOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  kvtRetentionEventIn_t k;
  memset(&k, 0, sizeof k);
  k.stVersion = in->stVersion;
  k.kvtHandle = in->zorHandle;
  k.eventType = in->eventType;
  // This copies the count and the array pointer, not the ids, so the caller's array must stay
  // valid until the call returns.
  k.objList = in->objList;
  kvtRetentionEventOut_t kout;
  memset(&kout, 0, sizeof kout);
  kout.stVersion = 1;
  return kvtRetentionEvent(&k, &kout);
}

}  // extern "C"
