// Access rules: another node, and a user on it, may restore or retrieve this node's
// objects of a name pattern.  The rules live on the server; the pattern is checked
// against what the server holds before a rule is defined.
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/zorapi.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/cu/cuauth.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/rs/rsaccess.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/unx/pssmall.h"

namespace {

// Defines, deletes and lists the server's access rules on behalf of a handle. The zor* entry
// points convert between the caller's records and the internal ones and leave the work to the kvt*
// functions. Those find the anchor, check the session, get the call order approved by
// anRunStateMachine, exchange the cuAuth* requests with the server and commit the state with
// anFinishStateMachine at the end. A return before that last step leaves the handle in the state
// it had. The queried list stays in the handle's accessInfo, while zorQueryAccess gives its caller
// a separate copy.
enum : uint8_t { ACC_REPOS_BACKUP = 11, ACC_REPOS_ARCHIVE = 10 };
enum : uint16_t { ACC_FIRST = 10, ACC_GROW = 5 };

// The handle's rule list: its capacity, then the records.
struct apiAccessList {
  // Number of records the block has room for, not the number in use; kvtQueryAccess keeps that
  // count itself and compares the two before it writes a record.
  uint16_t capacity;
  kvtAccessRuleRec recs[1];
};

// Allocates the header and the records as one block, so a single free releases both. The size
// starts at the offset of recs because sizeof the struct already includes one record: capacity 10
// gives that offset plus ten records. Returns null when memory is short.
apiAccessList* newList(uint16_t capacity) {
  const size_t size = offsetof(apiAccessList, recs) + sizeof(kvtAccessRuleRec) * capacity;
  auto* l = static_cast<apiAccessList*>(calloc(1, size));
  if (l) l->capacity = capacity;
  return l;
}

// Passes rc through unchanged after tracing it, so that a function can trace its exit and return
// in one statement.
int16_t leave(const char* name, int16_t rc) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", name, rc);
  return rc;
}

// Cuts the text to fit and terminates it: size 4 with "abcdef" gives n = 3 and "abc". A null
// source gives an empty string. The size must be at least 1, because size - 1 would wrap around at
// 0.
void copyText(char* out, size_t size, const char* in) {
  size_t n = in ? strnlen(in, size - 1) : 0;
  if (n) memcpy(out, in, n);
  out[n] = '\0';
}

}  // namespace

extern "C" {

// Defines one rule. The object name is checked against the filespace table and then against the
// server's objects before cuAuthDefEnh sends the rule. The delimiter is written into the caller's
// objName, so the structure must be writable.
int16_t kvtSetAccess(kvtUint32_t handle, uint32_t accessType, kvtObjName* objName, char* node, char* owner) {
  const char* name = "zorSetAccess";
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "zorSetAccess ENTRY: zorHandle=%d accessType=%d objNameP: fs='%s' hl='%s' ll='%s', node: '%s' owner: '%s'\n",
           static_cast<int>(handle), static_cast<int>(accessType), objName ? objName->fs : "", objName ? objName->hl : "",
           objName ? objName->ll : "", node ? node : "", owner ? owner : "");
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  const char delim[2] = {ds->dirDelimiter, '\0'};
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Delim is %s\n", delim);
  if (!objName) return leave(name, ZOR_RC_NULL_PARM);
  // Only parks the next state. The table lists this event for states 9 and 10 alone, so a rule
  // can't be defined inside a transaction or an open query.
  if ((rc = anRunStateMachine(a, EV_SET_ACCESS)) != 0) return leave(name, rc);
  Sess_o* s = ds->sessP;
  if (!s) return leave(name, ZOR_RC_NO_SESS_BLK);
  if ((rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_SESSION))) != 0) return leave(name, rc);
  // The filespace table is fetched on first need and then kept with the handle; later calls reuse
  // it.
  if (!ds->fsTable && (rc = GetMyFSTable(ds)) != 0) return leave(name, rc);
  const bool anyFs = strcmp(objName->fs, gStrOSAnyMatch) == 0;
  if (!anyFs) {
    // Has to be set before checkDirDel, which is given only the name and not the handle.
    objName->dirDelimiter = ds->dirDelimiter;
    if ((rc = checkDirDel(objName)) != 0) return leave(name, rc);
  }
  if (accessType != atBackup && accessType != atArchive) return leave(name, 0);
  const uint8_t repos = accessType == atBackup ? ACC_REPOS_BACKUP : ACC_REPOS_ARCHIVE;
  char ownerText[ZOR_MAX_OWNER_LENGTH + 2] = "";
  // The owner "root" is sent as an empty owner, the same as a null one. kvtQueryAccess reverses
  // this and reports an empty owner as "root".
  if (owner && strcmp(owner, "root") != 0) {
    // The scan stops one character past the limit, which is enough to tell a name that is too long
    // without running through the whole string.
    if (strnlen(owner, ZOR_MAX_OWNER_LENGTH + 1) > ZOR_MAX_OWNER_LENGTH) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSetAccess: owner length %d exceeds the max value(%d)",
               static_cast<int>(strnlen(owner, 4096)), ZOR_MAX_OWNER_LENGTH);
      return leave(name, ZOR_RC_BAD_ACCESS_NAME);
    }
    copyText(ownerText, sizeof ownerText, owner);
  }
  if (!node || !node[0]) return leave(name, ZOR_RC_BAD_ACCESS_NAME);
  if (strnlen(node, ZOR_MAX_NODE_LENGTH + 1) > ZOR_MAX_NODE_LENGTH) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSetAccess: node length %d exceeds the max value(%d)",
             static_cast<int>(strnlen(node, 4096)), ZOR_MAX_NODE_LENGTH);
    return leave(name, ZOR_RC_BAD_ACCESS_NAME);
  }
  char nodeText[ZOR_MAX_NODE_LENGTH + 1];
  copyText(nodeText, sizeof nodeText, node);
  fileSpec_t* pattern;
  // The match-anything pattern names no filespace, so it gets no filespace ID. kvtQueryAccess
  // later recognizes such a rule by ID 0 together with this hl and ll.
  if (anyFs) {
    const std::string ll = std::string(delim) + gStrOSAnyMatch;
    pattern = fmNewFileSpec("", gStrOSAnyMatch, ll.c_str());
    if (!pattern) return leave(name, ZOR_RC_NO_MEMORY);
  } else {
    // An empty filespace name is looked up as the bare delimiter, for example "/" when the
    // delimiter is a slash.
    _CorrSInfo* e = ds->fsTable->ctFindItem(0, objName->fs[0] ? objName->fs : delim);
    if (!e) return leave(name, 124);
    pattern = fmNewFileSpec(objName->fs, objName->hl, objName->ll);
    if (!pattern) return leave(name, ZOR_RC_NO_MEMORY);
    // The rule carries the filespace by its ID from the table, and kvtQueryAccess turns that ID
    // back into a name.
    fmSetfsID(pattern, ds->fsTable->ctGetfsID(e));
    fmSetFsCsType(pattern, static_cast<uint8_t>(ds->fsTable->ctGetFsCsType(e)));
    fmSetDirDelimiter(pattern, ds->dirDelimiter);
  }
  const std::string full = std::string(objName->fs) + objName->hl + objName->ll;
  fileSpec_t* parsed = nullptr;
  // The rule of the match-anything filespace is every object of the node, whatever hl and
  // ll say: the validator is given that pattern alone.
  const int v =
      buValidateAccess(s, static_cast<char>(repos), &parsed, ds->fsTable, anyFs ? gStrOSAnyMatch : full.c_str());
  // Only the validator's return code matters here. Its parsed pattern is released whatever the
  // outcome, and the rule is built from the separate pattern above.
  if (parsed) fmDeleteFileSpec(parsed);
  if (v != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSetAccess: buValidateAccess rc = %d\n", v);
    fmDeleteFileSpec(pattern);
    // "No object" is reported as a missing backup or a missing archive copy, depending on the
    // access type. A validator code not named here becomes ZOR_RC_BAD_ACCESS_NAME.
    return leave(name, v == BU_ACCESS_NO_FS                ? RC_CT_FS_NOT_FOUND
                       : v == BU_ACCESS_NO_OBJECT && accessType == atBackup ? ZOR_RC_NO_BACKUP_MATCH
                       : v == BU_ACCESS_NO_OBJECT          ? ZOR_RC_NO_ARCHIVE_MATCH
                       : v == BU_ACCESS_QUERY_FAILED       ? ZOR_RC_ACCESS_QRY_FAILED
                                                           : ZOR_RC_BAD_ACCESS_NAME);
  }
  rc = static_cast<int16_t>(cuAuthDefEnh(s, repos, nodeText, ownerText, pattern));
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSetAccess: cuAuthDef rc = %d\n", rc);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "fs ='%s' hl='%s' ll='%s'\n", objName->fs, objName->hl, objName->ll);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "node='%s' owner='%s'\n", nodeText, ownerText);
    fmDeleteFileSpec(pattern);
    return leave(name, rc);
  }
  fmDeleteFileSpec(pattern);
  rc = anFinishStateMachine(a);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSetAccess: completed. \n");
  return leave(name, rc);
}

// Deletes one rule by the server's number for it, which is the ruleNum that kvtQueryAccess returns
// in a record. The state is committed only after cuAuthDel succeeded.
int16_t kvtDeleteAccess(kvtUint32_t handle, uint32_t ruleNum) {
  const char* name = "zorDeleteAccess";
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDeleteAccess ENTRY: zorHandle=%d ruleNum=%d \n", static_cast<int>(handle),
           static_cast<int>(ruleNum));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return leave(name, rc);
  Sess_o* s = a->dsData->sessP;
  if (!s) return leave(name, ZOR_RC_NO_SESS_BLK);
  if ((rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_SESSION))) != 0) return leave(name, rc);
  if ((rc = anRunStateMachine(a, EV_DELETE_ACCESS)) != 0) return leave(name, rc);
  if ((rc = static_cast<int16_t>(cuAuthDel(s, ruleNum))) != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDeleteAccess: cuAuthDel rc = %d\n", rc);
    return leave(name, rc);
  }
  return leave(name, anFinishStateMachine(a));
}

// Reads the rules into a block owned by the handle and returns a pointer into it. That pointer is
// valid until the next query on this handle or until anDeleteAnchor, as both free the block; the
// caller must not free it. On an early failure count is 0 and list is left untouched.
int16_t kvtQueryAccess(kvtUint32_t handle, kvtAccessRuleRec** list, uint16_t* count) {
  const char* name = "zorQueryAccess";
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQueryAccess ENTRY: zorHandle=%d\n", static_cast<int>(handle));
  if (!list || !count) return leave(name, ZOR_RC_NULL_PARM);
  *count = 0;
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  const char delim[2] = {ds->dirDelimiter, '\0'};
  // The ll text that kvtSetAccess builds for a match-anything rule, made the same way so that the
  // comparison below finds it.
  const std::string anyLl = std::string(delim) + gStrOSAnyMatch;
  Sess_o* s = ds->sessP;
  if (!s) return leave(name, ZOR_RC_NO_SESS_BLK);
  if ((rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_SESSION))) != 0) return leave(name, rc);
  if ((rc = anRunStateMachine(a, EV_QUERY_ACCESS)) != 0) return leave(name, rc);
  if (!ds->fsTable && (rc = GetMyFSTable(ds)) != 0) return leave(name, rc);
  if ((rc = static_cast<int16_t>(cuAuthQry(s))) != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQueryAccess: cuAuthQry rc = %d\n", rc);
    return leave(name, rc);
  }
  free(ds->accessInfo);
  auto* l = newList(ACC_FIRST);
  // Stored even when the allocation failed: the old block is already freed, and a null here keeps
  // accessInfo from pointing at it.
  ds->accessInfo = l;
  fileSpec_t* work = fmNewFileSpec("", "", "");
  if (!l || !work) {
    if (work) fmDeleteFileSpec(work);
    return leave(name, ZOR_RC_NO_MEMORY);
  }
  uint16_t n = 0;
  // Takes one rule from the server per round until a nonzero code ends the loop. ZOR_RC_FINISHED
  // is the normal end; other codes are sorted out below.
  for (;;) {
    unsigned ruleNum = 0;
    unsigned char repos = 0;
    char node[ZOR_MAX_NODE_LENGTH + 1] = "", owner[ZOR_MAX_OWNER_LENGTH + 1] = "";
    rc = static_cast<int16_t>(cuGetAuthQryResp(s, &ruleNum, &repos, node, sizeof node, owner, sizeof owner, work));
    if (rc != 0) break;
    // Grows before the write, five records at a time: the eleventh rule arrives with n = 10 and
    // capacity 10, and moves the list to a block of 15.
    if (n == l->capacity) {
      auto* bigger = newList(static_cast<uint16_t>(l->capacity + ACC_GROW));
      if (!bigger) {
        free(l);
        ds->accessInfo = nullptr;
        fmDeleteFileSpec(work);
        return leave(name, ZOR_RC_NO_MEMORY);
      }
      memcpy(bigger->recs, l->recs, sizeof(kvtAccessRuleRec) * n);
      free(l);
      // The handle's pointer has to follow the move, since the block it named has just been freed.
      ds->accessInfo = l = bigger;
    }
    kvtAccessRuleRec* r = &l->recs[n];
    memset(r, 0, sizeof *r);
    copyText(r->node, sizeof r->node, node);
    copyText(r->owner, sizeof r->owner, owner[0] ? owner : "root");
    const char* hl = work->hl ? work->hl : "";
    const char* ll = work->ll ? work->ll : "";
    // A match-anything rule is shown by its hl alone; fs and ll stay empty from the memset.
    if (work->fsID == 0 && strcmp(hl, gStrOSAnyMatch) == 0 && anyLl == ll) {
      copyText(r->objName.hl, sizeof r->objName.hl, gStrOSAnyMatch);
    } else {
      // A filespace ID that the table doesn't know leaves fs empty, and the rule is still listed.
      _CorrSInfo* e = work->fsID ? ds->fsTable->ctFindItem(work->fsID, nullptr) : nullptr;
      if (e) copyText(r->objName.fs, sizeof r->objName.fs, ds->fsTable->ctGetFilespaceName(e));
      // An hl that is only the match-anything text or a lone delimiter is left out of the record,
      // as is the hl of a rule without a filespace ID.
      const bool keepHl = work->fsID != 0 && strcmp(hl, gStrOSAnyMatch) != 0 && strcmp(hl, delim) != 0;
      if (keepHl) copyText(r->objName.hl, sizeof r->objName.hl, hl);
      copyText(r->objName.ll, sizeof r->objName.ll, ll);
    }
    r->objName.dirDelimiter = ds->dirDelimiter;
    r->accessType = repos == ACC_REPOS_BACKUP ? atBackup : atArchive;
    r->ruleNum = ruleNum;
    ++n;
  }
  fmDeleteFileSpec(work);
  // A node without rules: the server ends the query with "no match".
  if (rc == ZOR_RC_ABORT_NO_MATCH && n == 0) rc = ZOR_RC_FINISHED;
  if (rc != ZOR_RC_FINISHED) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQueryAccess: cuAuthQryResp rc = %d\n", rc);
    // The partial list stays in accessInfo and is freed by the next query or with the handle. The
    // caller sees a count of 0.
    return leave(name, rc);
  }
  *list = l->recs;
  *count = n;
  return leave(name, anFinishStateMachine(a));
}

int16_t zorSetAccess(zorUint32_t handle, uint32_t accessType, S_zorObjName* objName, char* node, char* owner) {
  if (!objName) return ZOR_RC_NULL_PARM;
  // Checked before the copies below, because copyText would silently shorten a long name and the
  // rule would then go to a different node or owner.
  if ((node && strnlen(node, ZOR_MAX_NODE_LENGTH + 1) > ZOR_MAX_NODE_LENGTH) ||
      (owner && strnlen(owner, ZOR_MAX_OWNER_LENGTH + 1) > ZOR_MAX_OWNER_LENGTH))
    return ZOR_RC_BAD_ACCESS_NAME;
  char nodeText[ZOR_MAX_NODE_LENGTH + 1], ownerText[ZOR_MAX_OWNER_LENGTH + 1];
  // A null node becomes an empty one, which kvtSetAccess rejects; a null owner becomes an empty
  // one, which it accepts.
  copyText(nodeText, sizeof nodeText, node);
  copyText(ownerText, sizeof ownerText, owner);
  kvtObjName k;
  int16_t rc = objName2kvtObjName(&k, objName);
  if (rc != 0) return rc;
  return kvtSetAccess(handle, accessType, &k, nodeText, ownerText);
}

int16_t zorDeleteAccess(zorUint32_t handle, uint32_t ruleNum) { return kvtDeleteAccess(handle, ruleNum); }

// Converts the handle's list into a fresh block whose only pointer goes to the caller, so a later
// query or the end of the handle doesn't touch it. The outputs are filled only after all records
// were converted.
int16_t zorQueryAccess(zorUint32_t handle, zorAccessRuleRec** list, uint16_t* count) {
  if (!list || !count) return ZOR_RC_NULL_PARM;
  kvtAccessRuleRec* recs = nullptr;
  uint16_t n = 0;
  int16_t rc = kvtQueryAccess(handle, &recs, &n);
  *count = 0;
  if (rc != 0) return rc;
  // Asks for at least one record, because calloc may return null for a size of zero and an empty
  // list would then look like a lack of memory.
  auto* out = static_cast<zorAccessRuleRec*>(calloc(n ? n : 1, sizeof(zorAccessRuleRec)));
  if (!out) return ZOR_RC_NO_MEMORY;
  for (uint16_t i = 0; i < n; ++i) {
    out[i].stVersion = recs[i].stVersion;
    memcpy(out[i].node, recs[i].node, sizeof out[i].node);
    memcpy(out[i].owner, recs[i].owner, sizeof out[i].owner);
    if ((rc = kvtObjName2objName(&out[i].objName, &recs[i].objName)) != 0) {
      free(out);
      return rc;
    }
    out[i].accessType = recs[i].accessType;
    out[i].ruleNum = recs[i].ruleNum;
  }
  *list = out;
  *count = n;
  return 0;
}

}  // extern "C"
