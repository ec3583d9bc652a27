// Logical groups: opening a group makes the next object of the transaction its
// temporary leader; members are added, assigned or removed by object id; closing the
// group renames the temporary leader to the group's final name.
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apirecords.h"
#include "api/common/apitxn.h"
#include "api/zorapi.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/cu/cubackqry.h"
#include "common/opt/base/optutil.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace {

// Action codes handed to cuGroupHandler. Closing has none, because CloseGroup works through a
// rename.
enum : uint16_t { GV_BEGIN = 1, GV_ADD = 4, GV_ASSIGNTO = 5, GV_REMOVE = 6 };
// A fixed ceiling beside the session's own limit: with a session limit of 4096, 300 members are
// still refused.
enum : uint32_t { MAX_MEMBERS = 256 };

// The cast comes before the shift, since shifting a 32-bit value by 32 is undefined. hi 1 and lo 2
// give 4294967298.
uint64_t to64(const dsStruct64_t& v) { return (static_cast<uint64_t>(v.hi) << 32) | v.lo; }

int16_t OpenGroup(DSDATA* ds, const kvtGroupHandlerIn_t* in) {
  auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
  // Opening needs transaction data, and is refused while a group is in the transaction or a leader
  // is still pending.
  if (!t || t->groupInTxn || t->groupLeaderPending) return ZOR_RC_BAD_CALL_SEQUENCE;
  t->groupLeaderPending = 1;
  // Cleared first, so that a group opened without a tag does not inherit the tag of an earlier
  // one.
  t->groupTag[0] = '\0';
  if (in->uniqueGroupTag && in->uniqueGroupTag[0])
    optCopyText(t->groupTag, sizeof t->groupTag, in->uniqueGroupTag);
  // The leader has no object id yet, so zero goes in, with no member list.
  uint64_t leader = 0;
  return static_cast<int16_t>(cuGroupHandler(ds->sessP, GV_BEGIN, in->groupType, &leader, nullptr));
}

int16_t AddRemoveGroupMembers(DSDATA* ds, const kvtGroupHandlerIn_t* in, uint16_t action) {
  auto* s = static_cast<SessionObject*>(ds->sessP);
  const uint32_t n = in->memberObjList.numObjId;
  // Checked before anything is allocated; the smaller of the two limits decides.
  if (n > s->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT) || n > MAX_MEMBERS) return ZOR_RC_TXN_LIMIT;
  if (n && !in->memberObjList.objId) return ZOR_RC_NULL_PARM;
  LinkedList_t* ids = new_LinkedList(nullptr, 0);
  // At least one element is asked for, because calloc of zero bytes may return null and would be
  // taken for a lack of memory.
  auto* values = static_cast<uint64_t*>(calloc(n ? n : 1, sizeof(uint64_t)));
  int16_t rc = ids && values ? 0 : ZOR_RC_NO_MEMORY;
  for (uint32_t i = 0; rc == 0 && i < n; ++i) {
    values[i] = to64(in->memberObjList.objId[i]);
    // The list is given addresses inside values, so that array is allocated at full size
    // beforehand and freed only after the list is deleted.
    if (!ids->llInsertAtBottom(ids, &values[i])) rc = ZOR_RC_NO_MEMORY;
  }
  uint64_t leader = to64(in->leaderObjId);
  if (rc == 0) rc = static_cast<int16_t>(cuGroupHandler(s, action, in->groupType, &leader, ids));
  if (ids) delete_LinkedList(ids);
  free(values);
  return rc;
}

// Rebuilds the temporary leader's name and renames it to the caller's name. With hl "/grp",
// delimiter '/' and tag "A1" the old name is "/grp///KVT_TEMP_GROUP_LEADERA1"; fs and ll stay as
// given.
int16_t CloseGroup(S_DSANCHOR* a, const kvtGroupHandlerIn_t* in) {
  DSDATA* ds = a->dsData;
  const kvtObjName* n = in->objNameP;
  kvtObjName temp = *n;
  const char d = ds->dirDelimiter;
  std::string hl(n->hl, strnlen(n->hl, ZOR_MAX_HL_LENGTH));
  hl += std::string(3, d) + "KVT_TEMP_GROUP_LEADER";
  if (in->uniqueGroupTag && in->uniqueGroupTag[0]) hl += in->uniqueGroupTag;
  // Must precede the copy below, which also writes the terminator into the fixed-size name.
  if (hl.size() > ZOR_MAX_HL_LENGTH) return ZOR_RC_NULL_PARM;
  memcpy(temp.hl, hl.c_str(), hl.size() + 1);
  kvtRenameIn_t r;
  kvtRenameOut_t out;
  // The zero fill also terminates newHl and newLl, which are copied below without their
  // terminators.
  memset(&r, 0, sizeof r);
  memset(&out, 0, sizeof out);
  r.stVersion = 1;
  r.kvtHandle = static_cast<kvtUint32_t>(a->handle);
  r.repository = ZOR_REPOS_BACKUP_OBJ;
  r.objNameP = &temp;
  memcpy(r.newHl, n->hl, strnlen(n->hl, ZOR_MAX_HL_LENGTH));
  memcpy(r.newLl, n->ll, strnlen(n->ll, ZOR_MAX_LL_LENGTH));
  r.merge = bTrue;
  return kvtRenameObj(&r, &out);
}

}  // namespace

extern "C" {

int16_t kvtGroupHandler(kvtGroupHandlerIn_t* in, kvtGroupHandlerOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtGroupHandler ENTRY: kvtHandle=%d actionType is %d LeaderObjId %u %u\n",
           static_cast<int>(in->kvtHandle), in->actionType, in->leaderObjId.hi, in->leaderObjId.lo);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->kvtHandle, &a);
  DSDATA* ds = rc == 0 ? a->dsData : nullptr;
  if (rc == 0 && !ds->sessP) rc = ZOR_RC_NO_SESS_BLK;
  // Runs only for a handle that was found and has a session; a refusal here skips the checks and
  // the action below.
  if (rc == 0) rc = anRunStateMachine(a, EV_GROUP_HANDLER);
  if (rc == 0) {
    if (in->actionType == ZOR_GROUP_OPEN || in->actionType == ZOR_GROUP_CLOSE) {
      if (!in->objNameP) {
        rc = ZOR_RC_NULL_PARM;
      } else {
        // This writes into the caller's own name structure: the handle's delimiter replaces
        // whatever was there before checkDirDel looks at it.
        in->objNameP->dirDelimiter = ds->dirDelimiter;
        rc = checkDirDel(in->objNameP);
        if (rc == 0)
          TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtGroupHandler: group name %s%s%s\n", in->objNameP->fs,
                   in->objNameP->hl, in->objNameP->ll);
      }
    } else if (in->leaderObjId.hi == 0 && in->leaderObjId.lo == 0) {
      rc = ZOR_RC_NULL_PARM;
    }
  }
  if (rc == 0) {
    switch (in->actionType) {
      case ZOR_GROUP_OPEN: rc = OpenGroup(ds, in); break;
      case ZOR_GROUP_CLOSE: rc = CloseGroup(a, in); break;
      case ZOR_GROUP_ADD: rc = AddRemoveGroupMembers(ds, in, GV_ADD); break;
      case ZOR_GROUP_ASSIGNTO: rc = AddRemoveGroupMembers(ds, in, GV_ASSIGNTO); break;
      case ZOR_GROUP_REMOVE: rc = AddRemoveGroupMembers(ds, in, GV_REMOVE); break;
      default: rc = ZOR_RC_NULL_PARM; break;
    }
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "kvtGroupHandler", rc);
  return rc;
}

int16_t zorGroupHandler(zorGroupHandlerIn_t* in, zorGroupHandlerOut_t* out) {
  if (!in) return ZOR_RC_NULL_PARM;
  kvtGroupHandlerIn_t kin;
  memset(&kin, 0, sizeof kin);
  kin.stVersion = in->stVersion;
  kin.kvtHandle = in->zorHandle;
  kin.groupType = in->groupType;
  kin.actionType = in->actionType;
  kin.memberType = in->memberType;
  kin.leaderObjId = in->leaderObjId;
  kin.memberObjList = in->memberObjList;
  kvtObjName kn;
  if (in->objNameP) {
    const int16_t rc = objName2kvtObjName(&kn, in->objNameP);
    if (rc != 0) return rc;
    kin.objNameP = &kn;
  }
  // Declared outside the block because kin points into it until kvtGroupHandler returns; kn lives
  // at function level for the same reason.
  std::string tag;
  if (in->uniqueGroupTag && in->uniqueGroupTag[0]) {
    tag = in->uniqueGroupTag;
    kin.uniqueGroupTag = tag.data();
  }
  kvtGroupHandlerOut_t kout;
  memset(&kout, 0, sizeof kout);
  kout.stVersion = 1;
  (void)out;
  return kvtGroupHandler(&kin, &kout);
}

}  // extern "C"
