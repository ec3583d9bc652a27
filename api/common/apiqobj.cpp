// The object queries: archive copies, backup versions, active backup versions, the
// members of backup groups and the proxy-node relationships.  A start sends its query
// verb in a server transaction; each fetch reads one response into the caller's record
// as far as the record's version reaches.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/zorapi.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuarch.h"
#include "common/cu/cuauth.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cufs.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/opt/base/optutil.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/trace.h"

namespace {

// The names a response is read into before they are copied into the record.
enum : unsigned { HL_READ_SIZE = 6001, LL_READ_SIZE = 513 };

SessionObject* sessOf(DSDATA* ds) { return static_cast<SessionObject*>(ds->sessP); }
const char* orEmpty(const char* s) { return s ? s : ""; }

bool archiveType(uint8_t t) { return t == 1 || t == 2 || t == 255; }
bool backupType(uint8_t t) { return t == 1 || t == 2 || t == 6 || (t >= 13 && t <= 18) || t >= 252; }

dsStruct64_t split64(uint64_t v) {
  dsStruct64_t r;
  r.hi = static_cast<uint32_t>(v >> 32);
  r.lo = static_cast<uint32_t>(v);
  return r;
}

// The active-backup query's saved filespace and object type.
struct activeSave {
  char fs[ZOR_MAX_FSNAME_LENGTH + 1];
  uint8_t objType;
};

// A lower bound of year 0 is minus infinity, an upper bound of year 65535 plus infinity.
void boundDate(nfDate* out, const zorDate& in, bool upper) {
  if (!upper && in.year == 0) dateSetMinusInfinite(out);
  else if (upper && in.year >= 65535) dateSetPlusInfinite(out);
  else ZorDate2Date(out, &in);
}

// The owner to send: the record's, else the session's (not for the NAS application),
// then FROMOWNER; "root" is sent as no owner.
std::string queryOwner(DSDATA* ds, const char* given, bool useGiven) {
  std::string owner;
  if (useGiven) {
    if (given && given[0]) owner.assign(given, strnlen(given, ZOR_MAX_OWNER_LENGTH));
    else if (strcmp(ds->applType, "KVTNAS") != 0) owner = orEmpty(sessOf(ds)->sessGetString(SESS_ATTR_OWNER));
  }
  if (ds->fromOwner[0]) owner.assign(ds->fromOwner, strnlen(ds->fromOwner, sizeof ds->fromOwner));
  if (owner == "root") owner.clear();
  return owner;
}

std::string nodeUsed(DSDATA* ds) {
  const char* n = sessOf(ds)->sessGetString(SESS_ATTR_FROM_NODE);
  if (!n || !n[0]) n = sessOf(ds)->sessGetString(SESS_ATTR_NODENAME);
  return orEmpty(n);
}

// The filespace, the query's file-name object and the owner and node to send (kinds 0,
// 1 and 9): 0, 124 (filespace not registered), 102 or the name check's code.
int16_t commonActions(S_DSANCHOR* a, const char* fs, const char* hl, const char* ll, const char* owner,
                      bool ownerFromRecord, const char* caller, std::string* ownerOut, std::string* nodeOut) {
  DSDATA* ds = a->dsData;
  apiQueryInfo* q = apiQueryBlock(ds);
  if (!q) return ZOR_RC_NO_MEMORY;
  _CorrSInfo* e = ds->fsTable ? ds->fsTable->ctFindItem(0, fs) : nullptr;
  if (!e) return RC_CT_FS_NOT_FOUND;
  *ownerOut = queryOwner(ds, owner, ownerFromRecord);
  if (q->queryFileSpec) fmDeleteFileSpec(q->queryFileSpec);
  q->queryFileSpec = fmNewFileSpec(fs, hl, ll);
  if (!q->queryFileSpec) return ZOR_RC_NO_MEMORY;
  fmSetfsID(q->queryFileSpec, ds->fsTable->ctGetfsID(e));
  fmSetFsCsType(q->queryFileSpec, static_cast<uint8_t>(ds->fsTable->ctGetFsCsType(e)));
  fmSetDirDelimiter(q->queryFileSpec, ds->dirDelimiter);
  *nodeOut = nodeUsed(ds);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s : node name used = >%s< owner = >%s<\n", caller, nodeOut->c_str(),
           ownerOut->c_str());
  return 0;
}

// A name of the response into its record field: refused, never cut, when it does not fit.
bool fits(const char* name, size_t room) { return strnlen(name, room) < room; }

// The record's filespace name for a response's filespace id: 0, 2090 or 2061.
int16_t fsNameOf(DSDATA* ds, uint32_t fsId, char* out, size_t size) {
  if (!ds->fsTable) return ZOR_RC_INVALID_QUERY;
  _CorrSInfo* e = ds->fsTable->ctFindItem(fsId, nullptr);
  if (!e) return ZOR_RC_FS_NOT_REGISTERED;
  optCopyText(out, size, orEmpty(ds->fsTable->ctGetFilespaceName(e)));
  return 0;
}

uint8_t encryptionCode(uint8_t encryptType) {
  if (encryptType == 0) return 0;
  const uint8_t kind = (encryptType & API_ENCR_CLIENTKEY) ? 2 : 1;
  const uint8_t alg = (encryptType & 4) ? 16 : (encryptType & 2) ? 8 : 4;
  return static_cast<uint8_t>(kind + alg);
}

void className(S_DSANCHOR* a, const ApiQueryResp& qr, char* out, size_t size) {
  if (qr.mclass && qr.mclass->name) {
    optCopyText(out, size, qr.mclass->name);
    return;
  }
  policyObject_t* p = sessOf(a->dsData)->sessGetPolicyObject();
  const char* n = p && p->psqGetMCName ? p->psqGetMCName(p, qr.mcNum, 1) : nullptr;
  if (n) optCopyText(out, size, n);
}

// The temporary group-leader marker in the handle's delimiter.
std::string leaderMarker(char delim) {
  std::string m = "///KVT_TEMP_GROUP_LEADER";
  if (delim && delim != '/') m.replace(0, 3, 3, delim);
  return m;
}

}  // namespace

namespace {

// The point in time of a backup query: none for year 0 or a year after this one.
void pitDateOf(nfDate* pit, const zorDate& given) {
  time_t now = time(nullptr);
  struct tm lt {};
  localtime_r(&now, &lt);
  if (given.year == 0 || given.year > lt.tm_year + 1900) dateSetMinusInfinite(pit);
  else ZorDate2Date(pit, &given);
}

bool queryState(uint8_t state) { return state == 1 || state == 2 || state == 255; }

// The object name the fetches of a backup query compare with: 0 or 102.
int16_t keepObjName(apiQueryInfo* q, const kvtObjName* n) {
  if (!q->savedObjName) {
    q->savedObjName = static_cast<kvtObjName*>(calloc(1, sizeof(kvtObjName)));
    if (!q->savedObjName) return ZOR_RC_NO_MEMORY;
  }
  memcpy(q->savedObjName, n, sizeof *n);
  return 0;
}

// One response of the filespace query, its id into *fsId when given.
int16_t fsResponse(SessionObject* s, uint32_t* fsId) {
  return static_cast<int16_t>(apicuGetFSQryResp(s, nullptr, 0, fsId, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// The filespace's id inside the tables of contents loaded for this query, set in the
// query's file specification: 0 or a code.
int16_t fsIdInLoadedToc(SessionObject* s, apiQueryInfo* q, std::string& node, const char* fsName, uint32_t token) {
  char fs[ZOR_MAX_FSNAME_LENGTH + 1];
  optCopyText(fs, sizeof fs, fsName);
  int16_t rc = static_cast<int16_t>(cuFSQryEnhanced(s, node.data(), fs, q->queryFileSpec->fsCsType, token));
  uint32_t fsId = 0;
  if (rc == 0) rc = fsResponse(s, &fsId);
  if (rc != 0) return rc;
  do rc = fsResponse(s, nullptr);
  while (rc == 0);
  if (rc != ZOR_RC_FINISHED) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "RegisterFS: apicuGetFSQryResp rc = %d\n", rc);
    return rc;
  }
  fmSetfsID(q->queryFileSpec, fsId);
  return 0;
}

int16_t beginArchive(S_DSANCHOR* a, SessionObject* s, apiQueryInfo* q, kvtQryArchiveData* r) {
  if (r->stVersion != 1) return ZOR_RC_NEEDS_VERSION;
  kvtObjName* n = r->objName;
  if (!n) return ZOR_RC_NULL_PARM;
  if (!archiveType(n->objType)) return ZOR_RC_INVALID_OBJTYPE;
  // The caller's dates stay as the caller wrote them: a copy is converted.
  nfDate insLo, insHi, expLo, expHi;
  boundDate(&insLo, r->insDateLower, false);
  boundDate(&insHi, r->insDateUpper, true);
  boundDate(&expLo, r->expDateLower, false);
  boundDate(&expHi, r->expDateUpper, true);
  n->dirDelimiter = a->dsData->dirDelimiter;
  int16_t rc = checkDirDel(n);
  std::string owner, node;
  if (rc == 0) rc = commonActions(a, n->fs, n->hl, n->ll, r->owner, true, "BeginQueryArchive", &owner, &node);
  if (rc == 0) rc = static_cast<int16_t>(cuBeginTxn(s));
  if (rc != 0) return rc;
  std::string descr = r->descr ? std::string(r->descr, strnlen(r->descr, ZOR_MAX_DESCR_LENGTH)) : "";
  return static_cast<int16_t>(cuArchQry(s, node.data(), q->queryFileSpec, n->objType, 0, 0, owner.data(), 1, &insLo,
                                        &insHi, &expLo, &expHi, descr.data()));
}

// A backup query's name checked, its delimiter set and the common actions taken: 0 or
// the refusal.
int16_t backupQueryName(S_DSANCHOR* a, kvtObjName* n, uint8_t objState, const char* owner, bool ownerFromRecord,
                        const char* caller, std::string* ownerOut, std::string* nodeOut) {
  if (!n) return ZOR_RC_NULL_PARM;
  if (!queryState(objState)) return ZOR_RC_INVALID_OBJSTATE;
  if (!backupType(n->objType)) return ZOR_RC_INVALID_OBJTYPE;
  n->dirDelimiter = a->dsData->dirDelimiter;
  int16_t rc = checkDirDel(n);
  if (rc == 0) rc = commonActions(a, n->fs, n->hl, n->ll, owner, ownerFromRecord, caller, ownerOut, nodeOut);
  return rc;
}

int16_t beginBackup(S_DSANCHOR* a, SessionObject* s, apiQueryInfo* q, kvtQryBackupData* r) {
  if (r->stVersion != 2 && r->stVersion != 3) return ZOR_RC_NEEDS_VERSION;
  kvtObjName* n = r->objName;
  std::string owner, node;
  int16_t rc = backupQueryName(a, n, r->objState, r->owner, true, "BeginQueryBackup", &owner, &node);
  if (rc != 0) return rc;
  nfDate pit;
  pitDateOf(&pit, r->pitDate);
  uint32_t token = 0;
  if (r->stVersion >= 3 && r->tocSetToken) {
    token = r->tocSetToken;
    fmSetfsID(q->queryFileSpec, r->fsIdInToc);
  } else if (q->loadedToken && (r->objState == 2 || r->objState == 255)) {
    token = q->loadedToken;
    rc = fsIdInLoadedToc(s, q, node, n->fs, token);
  }
  if (rc == 0) rc = static_cast<int16_t>(cuBeginTxn(s));
  if (rc == 0)
    rc = static_cast<int16_t>(cuBackQryEnh(s, node.data(), q->queryFileSpec, n->objType, 0, 0, owner.data(),
                                           r->objState, 1, &pit, 0, token, 0));
  return rc != 0 ? rc : keepObjName(q, n);
}

// The record's version was checked by the dispatcher.
int16_t beginTocBackup(S_DSANCHOR* a, SessionObject* s, apiQueryInfo* q, kvtQryTocBackupData* r) {
  kvtObjName* n = r->objName;
  std::string owner, node;
  int16_t rc = backupQueryName(a, n, r->objState, nullptr, false, "BeginQueryTocBackup", &owner, &node);
  if (rc != 0) return rc;
  nfDate pit;
  pitDateOf(&pit, r->pitDate);
  q->tocToken = r->tocSetToken;
  if ((rc = static_cast<int16_t>(cuBeginTxn(s))) != 0) return rc;
  // The entries of a table of contents are named in Unicode whatever the filespace.
  const uint8_t cs = q->queryFileSpec->fsCsType;
  fmSetFsCsType(q->queryFileSpec, 1);
  rc = static_cast<int16_t>(cuBackQryEnh(s, node.data(), q->queryFileSpec, n->objType, 0, 0, owner.data(),
                                         r->objState, 1, &pit, 0, r->tocSetToken, 0));
  fmSetFsCsType(q->queryFileSpec, cs);
  return rc != 0 ? rc : keepObjName(q, n);
}

int16_t beginActive(DSDATA* ds, SessionObject* s, apiQueryInfo* q, kvtQryABackupData* r) {
  if (r->stVersion != 1) return ZOR_RC_NEEDS_VERSION;
  kvtObjName* n = r->objName;
  if (!n) return ZOR_RC_NULL_PARM;
  const char* sessOwner = s->sessGetString(SESS_ATTR_OWNER);
  if (sessOwner && sessOwner[0] && strcmp(ds->applType, "KVTNAS") != 0) return ZOR_RC_NOT_ALLOWED;
  if (!backupType(n->objType)) return ZOR_RC_INVALID_OBJTYPE;
  n->dirDelimiter = ds->dirDelimiter;
  int16_t rc = checkDirDel(n);
  if (rc != 0) return rc;
  auto* save = static_cast<activeSave*>(calloc(1, sizeof(activeSave)));
  if (!save) return ZOR_RC_NO_MEMORY;
  memcpy(save->fs, n->fs, sizeof save->fs);
  save->objType = n->objType;
  q->querySave = save;
  q->freeSave = free;
  _CorrSInfo* e = ds->fsTable ? ds->fsTable->ctFindItem(0, n->fs) : nullptr;
  if (!e) return RC_CT_FS_NOT_FOUND;
  if ((rc = static_cast<int16_t>(cuBeginTxn(s))) != 0) return rc;
  return static_cast<int16_t>(cuBackActiveQry(s, ds->fsTable->ctGetfsID(e), n->objType));
}

int16_t beginGroups(S_DSANCHOR* a, SessionObject* s, apiQueryInfo* q, kvtQryBackupGroups* r) {
  if (r->stVersion < 1 || r->stVersion > 3) return ZOR_RC_NEEDS_VERSION;
  if (!backupType(r->objType)) return ZOR_RC_INVALID_OBJTYPE;
  if (!r->fsName) return ZOR_RC_NULL_PARM;
  std::string owner, node;
  int16_t rc = commonActions(a, r->fsName, "", "", nullptr, false, "BeginQueryBackupgroups", &owner, &node);
  if (rc == 0) rc = static_cast<int16_t>(cuBeginTxn(s));
  if (rc != 0) return rc;
  uint32_t fsId = r->stVersion >= 2 && r->fsIdInToc ? r->fsIdInToc : q->queryFileSpec->fsID;
  const bool noOrder = r->stVersion >= 3 && r->noRestoreOrder;
  const bool noInfo = r->stVersion >= 3 && r->noGroupInfo;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "noRestoreOrder <%s> noGroupInfo <%s>\n", noOrder ? "True" : "False",
           noInfo ? "True" : "False");
  const uint64_t leader = (static_cast<uint64_t>(r->groupLeaderObjId.hi) << 32) | r->groupLeaderObjId.lo;
  return static_cast<int16_t>(cuBackQryGroups(s, node.data(), owner.data(), fsId, r->groupType, leader, r->objType,
                                              nullptr, 255, r->stVersion >= 2 ? r->tocSetToken : 0, noOrder ? 2 : 1,
                                              noInfo ? 1 : 0));
}

int16_t beginProxy(SessionObject* s, int kind, kvtQryProxyNodeData* r) {
  if (r->stVersion != 1) return ZOR_RC_NEEDS_VERSION;
  if (!s->sessTestFuncMap(SESS_FUNC_PROXY)) return ZOR_RC_FUNC_NOT_SUPPORTED;
  const int16_t rc = static_cast<int16_t>(cuBeginTxn(s));
  if (rc != 0) return rc;
  char target[ZOR_MAX_NODE_LENGTH + 1] = "";
  if (kind == qtProxyNodePeer && r->targetNodeName) optCopyText(target, sizeof target, r->targetNodeName);
  return static_cast<int16_t>(cuProxyNodeQry(s, kind == qtProxyNodeAuth ? 0 : 1, target));
}

}  // namespace

int16_t beginQueryObjects(S_DSANCHOR* a, int kind, void* in) {
  DSDATA* ds = a->dsData;
  SessionObject* s = sessOf(ds);
  if (!s) return ZOR_RC_NO_SESS_BLK;
  apiQueryInfo* q = apiQueryBlock(ds);
  if (!q) return ZOR_RC_NO_MEMORY;
  switch (kind) {
    case qtArchive: return beginArchive(a, s, q, static_cast<kvtQryArchiveData*>(in));
    case qtKvtBackup: return beginBackup(a, s, q, static_cast<kvtQryBackupData*>(in));
    case qtTocBackup: return beginTocBackup(a, s, q, static_cast<kvtQryTocBackupData*>(in));
    case qtActiveBackup: return beginActive(ds, s, q, static_cast<kvtQryABackupData*>(in));
    case qtKvtBackupGroups:
    case qtKvtOpenGroups: return beginGroups(a, s, q, static_cast<kvtQryBackupGroups*>(in));
    case qtProxyNodeAuth:
    case qtProxyNodePeer: return beginProxy(s, kind, static_cast<kvtQryProxyNodeData*>(in));
    default: return ZOR_RC_INVALID_QUERY;
  }
}

// One archive response into the caller's record (version v, checked by the caller).
int16_t fillArchive(S_DSANCHOR* a, kvtQryRespArchiveData* r, uint16_t v) {
  DSDATA* ds = a->dsData;
  apiQueryInfo* q = apiQueryBlock(ds);
  std::string hl(HL_READ_SIZE, '\0'), ll(LL_READ_SIZE, '\0');
  char descr[ZOR_MAX_DESCR_LENGTH + 1] = "";
  uint8_t objInfo[ZOR_MAX_OBJINFO_LENGTH];
  ApiReturnAttrib at{};
  at.objInfo = objInfo;
  at.objInfoSize = sizeof objInfo;
  ServerAttrib sv{};
  ApiQueryResp qr{};
  uint32_t fsId = 0;
  const uint8_t cs = q && q->queryFileSpec ? q->queryFileSpec->fsCsType : 0;
  int16_t rc = apicuGetArchQryResp(sessOf(ds), &fsId, hl.data(), HL_READ_SIZE, ll.data(), LL_READ_SIZE, &at, &sv,
                                   descr, sizeof descr, &qr, cs);
  if (rc != 0) return rc;
  if (!fits(hl.c_str(), sizeof r->objName.hl) || !fits(ll.c_str(), sizeof r->objName.ll)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "getNextArchive: a name longer than the record holds is refused\n");
    return RC_PROTOCOL;
  }
  if ((rc = fsNameOf(ds, fsId, r->objName.fs, sizeof r->objName.fs)) != 0) return rc;
  optCopyText(r->objName.hl, sizeof r->objName.hl, hl.c_str());
  optCopyText(r->objName.ll, sizeof r->objName.ll, ll.c_str());
  r->objName.objType = sv.objType;
  r->copyGroup = qr.cgNum;
  className(a, qr, r->mcName, sizeof r->mcName);
  optCopyText(r->owner, sizeof r->owner, qr.owner);
  r->objId = split64(sv.objId);
  r->restoreOrderExt.hi = sv.restoreOrder.part[3];
  r->restoreOrderExt.lo = sv.restoreOrder.part[4];
  r->mediaClass = qr.mediaClass;
  Date2ZorDate(&r->insDate, &sv.insDate);
  Date2ZorDate(&r->expDate, &sv.expDate);
  optCopyText(r->descr, sizeof r->descr, descr);
  r->objInfoLen = at.objInfoLength;
  memcpy(r->objInfo, objInfo, at.objInfoLength);
  memcpy(&r->restoreOrder, &sv.restoreOrder, sizeof r->restoreOrder);
  r->sizeEstimate = split64(qr.sizeEstimate);
  if (v >= 3) r->compressed = at.compressed == API_COMPRESSED_YES ? 1 : 0;
  if (v >= 4) {
    r->retentionInitiated = sv.retentionInitiated;
    r->objectHeld = sv.objHeld;
  }
  if (v >= 5) r->encryptionType = encryptionCode(at.encryptType);
  if (v >= 6) r->clientDedup = at.clientDedup ? 1 : 0;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "getNextArchive: owner >%s< name >%s%s%s< id %u %u\n", r->owner,
           r->objName.fs, r->objName.hl, r->objName.ll, r->objId.hi, r->objId.lo);
  return 0;
}

// One backup response (also of the group queries) into the caller's record.
// A table-of-contents entry (toc) is read in Unicode and filled up to version 5 without
// group members; its filespace is the query's when a token named the table.
int16_t fillBackup(S_DSANCHOR* a, kvtQryRespBackupData* r, uint16_t v, bool toc = false) {
  DSDATA* ds = a->dsData;
  apiQueryInfo* q = apiQueryBlock(ds);
  std::string hl(HL_READ_SIZE, '\0'), ll(LL_READ_SIZE, '\0');
  uint8_t objInfo[ZOR_MAX_OBJINFO_LENGTH], baseInfo[ZOR_MAX_OBJINFO_LENGTH];
  ApiReturnAttrib at{}, base{};
  at.objInfo = objInfo;
  at.objInfoSize = sizeof objInfo;
  base.objInfo = baseInfo;
  base.objInfoSize = sizeof baseInfo;
  ServerAttrib sv{};
  ApiQueryResp qr{};
  uint32_t fsId = 0;
  int groupLeader = 0;
  uint8_t tocStatus = 0;
  const bool wantGroups = !toc && v >= 5 && r->wantGroupInfo;
  const uint8_t cs = toc ? 1 : q && q->queryFileSpec ? q->queryFileSpec->fsCsType : 0;
  int16_t rc = apicuGetBackQryResp(sessOf(ds), &fsId, hl.data(), HL_READ_SIZE, ll.data(), LL_READ_SIZE, &at, &sv,
                                   &qr, cs, &base, &groupLeader, &tocStatus, wantGroups ? 1 : 0);
  if (rc != 0) return rc;
  struct Groups {
    ServerAttrib* s;
    ~Groups() {
      if (s->groupList) ZORFREE(s->groupList);
    }
  } owned{&sv};
  // From version 4 on the name ends before the temporary group-leader marker.
  int isLeader = 0;
  if (v >= 4) {
    const size_t at = hl.find(leaderMarker(ds->dirDelimiter));
    if (at != std::string::npos && at < strlen(hl.c_str())) {
      hl[at] = '\0';
      isLeader = 1;
    }
  }
  if (!fits(hl.c_str(), sizeof r->objName.hl) || !fits(ll.c_str(), sizeof r->objName.ll)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "getNextBackup: a name longer than the record holds is refused\n");
    return RC_PROTOCOL;
  }
  if (toc && q && q->tocToken && q->savedObjName)
    optCopyText(r->objName.fs, sizeof r->objName.fs, q->savedObjName->fs);
  else if ((rc = fsNameOf(ds, fsId, r->objName.fs, sizeof r->objName.fs)) != 0)
    return rc;
  optCopyText(r->objName.hl, sizeof r->objName.hl, hl.c_str());
  optCopyText(r->objName.ll, sizeof r->objName.ll, ll.c_str());
  r->objName.objType = sv.objType;
  r->copyGroup = qr.cgNum;
  className(a, qr, r->mcName, sizeof r->mcName);
  optCopyText(r->owner, sizeof r->owner, qr.owner);
  r->objId = split64(sv.objId);
  r->mediaClass = qr.mediaClass;
  r->objState = sv.objState;
  Date2ZorDate(&r->insDate, &sv.insDate);
  Date2ZorDate(&r->expDate, &sv.expDate);
  r->objInfoLen = at.objInfoLength;
  memcpy(r->objInfo, objInfo, at.objInfoLength);
  memcpy(&r->restoreOrder, &sv.restoreOrder, sizeof r->restoreOrder);
  r->sizeEstimate = split64(qr.sizeEstimate);
  if (v >= 3) {
    r->baseObjId = split64(sv.objType == 13 || sv.objType == 14 ? sv.groupObjId : 0);
    r->baseObjInfoLen = base.objInfoLength;
    memcpy(r->baseObjInfo, baseInfo, base.objInfoLength);
    memcpy(&r->baseRestoreOrder, &sv.baseRestoreOrder, sizeof r->baseRestoreOrder);
    r->fsID = fsId;
  }
  if (v >= 4) {
    r->compressed = at.compressed == API_COMPRESSED_YES ? 1 : 0;
    r->extSendValue = static_cast<uint32_t>(groupLeader);
    r->isGroupLeader = isLeader;
  }
  if (v >= 5) {
    r->extSendFlag = sessOf(ds)->sessTestFuncMap(SESS_FUNC_TOC_STATUS) ? tocStatus : 0;
    r->groupCount = 0;
    r->groupMembers = nullptr;
    if (wantGroups && sv.groupCount > 0 && q) {
      auto* m = static_cast<groupMemberEntry*>(calloc(sv.groupCount, sizeof(groupMemberEntry)));
      if (!m) return ZOR_RC_NO_MEMORY;
      for (unsigned i = 0; i < sv.groupCount; ++i) {
        m[i].groupType = sv.groupList[i].groupType;
        m[i].objId = split64(sv.groupList[i].objId);
      }
      free(q->groupMembers);
      q->groupMembers = m;
      r->groupCount = sv.groupCount;
      r->groupMembers = m;
    }
  }
  if (!toc && v >= 6) r->encryptionType = encryptionCode(at.encryptType);
  if (!toc && v >= 7) r->clientDedup = at.clientDedup ? 1 : 0;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "getNextBackup: owner >%s< name >%s%s%s< state %u id %u %u\n", r->owner,
           r->objName.fs, r->objName.hl, r->objName.ll, r->objState, r->objId.hi, r->objId.lo);
  return 0;
}

int16_t fillActive(S_DSANCHOR* a, kvtQryARespBackupData* r) {
  DSDATA* ds = a->dsData;
  apiQueryInfo* q = apiQueryBlock(ds);
  auto* save = q && q->freeSave == free ? static_cast<activeSave*>(q->querySave) : nullptr;
  if (!ds->fsTable) return ZOR_RC_INVALID_QUERY;
  std::string hl(HL_READ_SIZE, '\0'), ll(LL_READ_SIZE, '\0');
  uint8_t objInfo[ZOR_MAX_OBJINFO_LENGTH];
  ApiReturnAttrib at{};
  at.objInfo = objInfo;
  at.objInfoSize = sizeof objInfo;
  ServerAttrib sv{};
  ApiQueryResp qr{};
  int16_t rc = apicuGetBackQryResp(sessOf(ds), nullptr, hl.data(), HL_READ_SIZE, ll.data(), LL_READ_SIZE, &at, &sv,
                                   &qr, 0, nullptr, nullptr, nullptr, 0);
  if (rc != 0) return rc;
  if (!fits(hl.c_str(), sizeof r->objName.hl) || !fits(ll.c_str(), sizeof r->objName.ll)) return RC_PROTOCOL;
  optCopyText(r->objName.hl, sizeof r->objName.hl, hl.c_str());
  optCopyText(r->objName.ll, sizeof r->objName.ll, ll.c_str());
  // The response names neither the filespace nor the type: those of the query.
  if (save) {
    memcpy(r->objName.fs, save->fs, sizeof r->objName.fs);
    r->objName.objType = save->objType;
  }
  r->copyGroup = qr.cgNum;
  className(a, qr, r->mcName, sizeof r->mcName);
  optCopyText(r->owner, sizeof r->owner, qr.owner);
  Date2ZorDate(&r->insDate, &qr.insDate);
  r->objInfoLen = at.objInfoLength;
  memcpy(r->objInfo, objInfo, at.objInfoLength);
  return 0;
}

int16_t fillProxyNode(S_DSANCHOR* a, kvtQryRespProxyNodeData* r) {
  SessionObject* s = sessOf(a->dsData);
  return static_cast<int16_t>(cuProxyNodeQryResp(s, r->targetNodeName, sizeof r->targetNodeName, r->peerNodeName,
                                                 sizeof r->peerNodeName, r->hlAddress, sizeof r->hlAddress,
                                                 r->llAddress, sizeof r->llAddress));
}

// The fetch of the object kinds: version and length checks, the fill, the group
// filter.  *size is what the call reports on success.
int16_t getNextObject(S_DSANCHOR* a, int kind, DataBlk* blk, uint32_t* size) {
  if (!blk->bufferPtr || blk->bufferLen < sizeof(uint16_t)) return ZOR_RC_BUFF_TOO_SMALL;
  uint16_t v = 0;
  memcpy(&v, blk->bufferPtr, sizeof v);
  switch (kind) {
    case qtArchive: {
      static const uint32_t sizes[] = {0, 0, ZOR_ARCHRESP_V2_SIZE, ZOR_ARCHRESP_V3_SIZE, ZOR_ARCHRESP_V3_SIZE,
                                       ZOR_ARCHRESP_V3_SIZE, ZOR_ARCHRESP_V6_SIZE};
      if (v < 2 || v > 6) return ZOR_RC_NEEDS_VERSION;
      if (blk->bufferLen < sizes[v]) return ZOR_RC_BUFF_TOO_SMALL;
      *size = sizes[v];
      return fillArchive(a, reinterpret_cast<kvtQryRespArchiveData*>(blk->bufferPtr), v);
    }
    case qtKvtBackup:
    case qtKvtBackupGroups:
    case qtKvtOpenGroups: {
      static const uint32_t sizes[] = {0, 0, ZOR_BACKRESP_V2_SIZE, ZOR_BACKRESP_V3_SIZE, ZOR_BACKRESP_V4_SIZE,
                                       ZOR_BACKRESP_V5_SIZE, ZOR_BACKRESP_V6_SIZE, ZOR_BACKRESP_V6_SIZE};
      if (v < 2 || v > 7) return ZOR_RC_NEEDS_VERSION;
      if (blk->bufferLen < sizes[v]) return ZOR_RC_BUFF_TOO_SMALL;
      *size = sizes[v];
      auto* r = reinterpret_cast<kvtQryRespBackupData*>(blk->bufferPtr);
      int16_t rc = fillBackup(a, r, v);
      // The group kinds filter on the leader flag, which records before version 4 lack:
      // they are handed over unfiltered.
      if (kind != qtKvtBackup && v >= 4) {
        while (rc == 0 && (kind == qtKvtBackupGroups ? r->isGroupLeader != 0 : r->isGroupLeader == 0))
          rc = fillBackup(a, r, v);
      }
      return rc;
    }
    case qtTocBackup:
      if (v != 7) return ZOR_RC_NEEDS_VERSION;
      if (blk->bufferLen < ZOR_BACKRESP_V6_SIZE) return ZOR_RC_BUFF_TOO_SMALL;
      *size = ZOR_BACKRESP_V6_SIZE;
      return fillBackup(a, reinterpret_cast<kvtQryRespBackupData*>(blk->bufferPtr), 5, true);
    case qtActiveBackup:
      if (v != 1) return ZOR_RC_NEEDS_VERSION;
      if (blk->bufferLen < sizeof(kvtQryARespBackupData)) return ZOR_RC_BUFF_TOO_SMALL;
      *size = sizeof(kvtQryARespBackupData);
      return fillActive(a, reinterpret_cast<kvtQryARespBackupData*>(blk->bufferPtr));
    case qtProxyNodeAuth:
    case qtProxyNodePeer:
      if (blk->bufferLen < sizeof(kvtQryRespProxyNodeData)) return ZOR_RC_BUFF_TOO_SMALL;
      *size = sizeof(kvtQryRespProxyNodeData);
      return fillProxyNode(a, reinterpret_cast<kvtQryRespProxyNodeData*>(blk->bufferPtr));
    default: return ZOR_RC_INVALID_QUERY;
  }
}
