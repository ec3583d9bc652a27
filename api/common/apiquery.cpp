// Queries: the start, the fetch of one response at a time and the end.  Kinds whose
// readers are not built answer 131 with a trace line naming what is missing.
#include "api/common/apiquery.h"

#include <cstdlib>
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apibind.h"
#include "api/common/apiget.h"
#include "api/common/apiinit.h"
#include "common/fs/corrstable.h"
#include "api/common/apiremote.h"
#include "api/zorapi.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/cu/cuobjverb.h"
#include "common/filem/fmname.h"
#include "common/opt/base/optshared.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"

namespace {

// The calling thread's time counts to the call's category until the call returns, then to
// the application again.
struct CallCategory {
  explicit CallCategory(categories c) { instrObj.chgCategory(c); }
  ~CallCategory() { instrObj.chgCategory(instrWaitingOnApp); }
  CallCategory(const CallCategory&) = delete;
  CallCategory& operator=(const CallCategory&) = delete;
};

const char* kindLabel(int kind) {
  static const char* const labels[] = {"Archive",        "Backup",     "Active Backup", "Filespace", "Mgmt Class",
                                       "???",            "???",        "???",           "???",       "Backup Groups",
                                       "Open Backup Groups", "???",    "ProxyNode Auth", "ProxyNode Peer",
                                       "BackupSets",     "FSinBackupSets", "Platform Relationship"};
  return kind >= 0 && kind <= 16 ? labels[kind] : "???";
}


// The name patterns of a database application's query for all its own full,
// differential or log backups: "\\full.", "\\difffull." or "\\log." and 22 "?".
bool isSqlLogName(const char* ll) {
  const std::string any(22, '?');
  for (const char* p : {"\\full.", "\\difffull.", "\\log."})
    if (ll == std::string(p) + any) return true;
  return false;
}

// Step 2 of a backup query of the table-of-contents applications: the tables of contents
// of every backup set of the node are loaded first (0, or the load's code).
int16_t loadTocsFor(S_DSANCHOR* a, uint32_t handle, const kvtQryBackupData* r) {
  DSDATA* ds = a->dsData;
  apiQueryInfo* q = apiQueryBlock(ds);
  if (!q) return ZOR_RC_NO_MEMORY;
  if (strncmp(ds->applType, "XOQ MSSQL", 9) == 0 && r->objName && isSqlLogName(r->objName->ll)) {
    q->sqlInBackup = 1;
    return 0;
  }
  Sess_o* s = ds->sessP;
  const bool offered = s && (isValidTransparentOBjSet(s) || (TEST_BACKUPSET_APPL_LOAD_TOC.on &&
                                                              TEST_BACKUPSET_APPL_LOAD_TOC.value > 0));
  if (q->sqlInBackup || !offered || !isValidTocSetApp(ds->applType) || (r->objState != 2 && r->objState != 255))
    return 0;
  if (TEST_BACKUPSET_APPL_LOAD_TOC.on && TEST_BACKUPSET_APPL_LOAD_TOC.value == 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "TEST_BACKUPSET_APPL_LOAD_TOC set to 0 do not load TOC\n");
    return 0;
  }
  uint32_t token = 0;
  const int16_t rc = LoadAllBackupSetTocs(handle, &token);
  if (rc != 0) return rc;
  globalTocSetToken = token;
  q->loadedToken = token;
  return 0;
}

}  // namespace

void apiFreeQuerySave(apiQueryInfo* q) {
  if (q->querySave) {
    if (q->freeSave) q->freeSave(q->querySave);
    else free(q->querySave);
  }
  q->querySave = nullptr;
  q->freeSave = nullptr;
}

void apiReleaseQueryInfo(DSDATA* ds) {
  auto* q = static_cast<apiQueryInfo*>(ds->queryInfo);
  if (q) {
    apiFreeQuerySave(q);
    if (q->queryFileSpec) fmDeleteFileSpec(q->queryFileSpec);
    free(q->savedObjName);
    free(q->groupMembers);
  }
  free(ds->queryInfo);
  ds->queryInfo = nullptr;
}

apiQueryInfo* apiQueryBlock(DSDATA* ds) {
  if (!ds->queryInfo) {
    auto* q = static_cast<apiQueryInfo*>(calloc(1, sizeof(apiQueryInfo)));
    if (!q) return nullptr;
    q->queryKind = -1;
    ds->queryInfo = q;
  }
  return static_cast<apiQueryInfo*>(ds->queryInfo);
}

int16_t beginQueryOption(S_DSANCHOR* a, const kvtQryOptionData* in) {
  if (!in || !in->optName[0]) return ZOR_RC_INVALID_OPT;
  char name[ZOR_MAX_OPTNAME_LENGTH + 1];
  size_t n = strnlen(in->optName, ZOR_MAX_OPTNAME_LENGTH);
  for (size_t i = 0; i < n; ++i) name[i] = static_cast<char>(toupper(static_cast<unsigned char>(in->optName[i])));
  name[n] = '\0';
  const uint16_t id = optGetOptionId(name);
  if (id == OPT_LAST_ID || id == OPTID_LANGUAGE) return ZOR_RC_INVALID_OPT;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "beginQueryOpt optName >%s< \n", name);
  apiQueryInfo* q = apiQueryBlock(a->dsData);
  if (!q) return ZOR_RC_NO_MEMORY;
  q->optId = id;
  q->optPos = nullptr;
  clientOptions* o = a->dsData->optP;
  if (id == OPTID_DOMAIN) q->optPos = o->domain;
  else if (id == OPTID_DOMAIN_NAS) q->optPos = o->domainNas;
  return 0;
}

int16_t getNextOptionValue(S_DSANCHOR* a, DataBlk* blk) {
  if (!blk) return ZOR_RC_NULL_DATABLK;
  apiQueryInfo* q = apiQueryBlock(a->dsData);
  if (!q) return ZOR_RC_NO_MEMORY;
  // An option without a list of values has nothing to list.
  if (q->optId != OPTID_DOMAIN && q->optId != OPTID_DOMAIN_NAS) return ZOR_RC_FINISHED;
  if (!q->optPos) return ZOR_RC_FINISHED;
  // The value is refused, not cut, when it does not fit the caller's buffer.
  const size_t len = strlen(q->optPos->name);
  if (!blk->bufferPtr || blk->bufferLen < sizeof(kvtQryRespOptionData) || len > ZOR_PATH_MAX) return ZOR_RC_BUFF_TOO_SMALL;
  auto* r = reinterpret_cast<kvtQryRespOptionData*>(blk->bufferPtr);
  memcpy(r->value, q->optPos->name, len + 1);
  q->optPos = q->optPos->next;
  return 0;
}

namespace {

// The start of one query kind: 0 or its code; *traced tells whether the start is traced
// (not for a record of the wrong version, nor for a platform-relationship record refused
// by its own check).
int16_t beginKind(S_DSANCHOR* a, kvtQueryType kind, void* in, bool* traced) {
  int16_t rc = 0;
  switch (kind) {
    case qtMC: {
      auto* r = static_cast<kvtQryMCData*>(in);
      rc = r->stVersion != 1 ? ZOR_RC_NEEDS_VERSION : beginQueryMC(a, r);
      break;
    }
    case qtFilespace: {
      const auto* r = static_cast<const kvtQryFSData*>(in);
      rc = r->stVersion != 1 ? ZOR_RC_NEEDS_VERSION : beginQueryFS(a, r);
      break;
    }
    case qtOption: {
      const auto* r = static_cast<const kvtQryOptionData*>(in);
      rc = r->stVersion != 1 ? ZOR_RC_NEEDS_VERSION : beginQueryOption(a, r);
      break;
    }
    case qtArchive:
    case qtKvtBackup:
    case qtActiveBackup:
    case qtKvtBackupGroups:
    case qtKvtOpenGroups: rc = beginQueryObjects(a, kind, in); break;
    case qtProxyNodeAuth:
    case qtProxyNodePeer: rc = beginQueryObjects(a, kind, in); break;
    case qtAuthNodes:
    case qtRemoteFS:
    case qtRemoteProcess: rc = beginQueryRemote(a, kind, in); break;
    case qtTocBackup: {
      const auto* r = static_cast<const kvtQryTocBackupData*>(in);
      if (r->stVersion != 1) rc = ZOR_RC_NEEDS_VERSION;
      if (rc == 0) rc = beginQueryObjects(a, kind, in);
      break;
    }
    case qtBackupSet:
    case qtFSinBackupSet: rc = beginQueryBackupSet(a, kind, in); break;
    case qtPlatRel: {
      const auto* r = static_cast<const kvtQryPlatRelData*>(in);
      rc = r->stVersion != 1 ? ZOR_RC_NEEDS_VERSION : checkQueryPlatRel(r);
      if (rc != 0) return rc;
      *traced = true;
      return beginQueryPlatRel(a, r);
    }
    default: rc = ZOR_RC_INVALID_QUERY; break;
  }
  if (kind != qtPlatRel) *traced = rc != ZOR_RC_NEEDS_VERSION;
  return rc;
}

}  // namespace

extern "C" {

int16_t kvtBeginQuery(kvtUint32_t handle, kvtQueryType kind, void* in) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginQuery ENTRY: zorHandle=%d queryType=%d (%s)\n",
           static_cast<int>(handle), static_cast<int>(kind), kindLabel(kind));
  const CallCategory category(instrAPIQuery);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  // The backup-set tables of contents are loaded through the handle's own queries, so
  // before this query's order check.
  if (rc == 0 && kind == qtKvtBackup && in) rc = loadTocsFor(a, handle, static_cast<const kvtQryBackupData*>(in));
  if (rc == 0) rc = anRunStateMachine(a, EV_BEGIN_QUERY);
  if (rc == 0 && !in) rc = ZOR_RC_NULL_PARM;
  // A table-of-contents token the query names becomes the handle's.
  if (rc == 0) {
    uint32_t token = 0;
    if (kind == qtKvtBackup && static_cast<const kvtQryBackupData*>(in)->stVersion == 3)
      token = static_cast<const kvtQryBackupData*>(in)->tocSetToken;
    else if ((kind == qtKvtBackupGroups || kind == qtKvtOpenGroups) &&
             static_cast<const kvtQryBackupGroups*>(in)->stVersion >= 2 &&
             static_cast<const kvtQryBackupGroups*>(in)->stVersion <= 3)
      token = static_cast<const kvtQryBackupGroups*>(in)->tocSetToken;
    apiQueryInfo* tq = token ? apiQueryBlock(a->dsData) : nullptr;
    if (token && !tq) rc = ZOR_RC_NO_MEMORY;
    if (tq) tq->loadedToken = token;
  }
  // The session is opened again when it was lost; the class query reloads the policy set.
  if (rc == 0) {
    Sess_o* s = a->dsData->sessP;
    if (!s) {
      rc = ZOR_RC_NO_SESS_BLK;
    } else if (kind == qtMC) {
      apiPolicyLock();
      rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_POLICY));
      apiPolicyUnlock();
    } else {
      rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_SESSION));
    }
  }
  // The node's filespace table: read when FASTQUERYBACKUP is no or the handle has none; a
  // table of a transparent object set or of a table of contents is made afresh.
  if (rc == 0) {
    DSDATA* ds = a->dsData;
    if ((ds->optP && ds->optP->fastQueryBackup == 2) || !ds->fsTable) {
      const auto* tq = static_cast<const apiQueryInfo*>(ds->queryInfo);
      if (ds->fsTable && (isValidTransparentOBjSet(ds->sessP) || (tq && tq->loadedToken))) {
        delete_CorrSTable(ds->fsTable);
        ds->fsTable = nullptr;
      }
      rc = GetMyFSTable(ds);
    }
  }
  apiQueryInfo* q = rc == 0 ? apiQueryBlock(a->dsData) : nullptr;
  if (rc == 0 && !q) rc = ZOR_RC_NO_MEMORY;
  if (rc == 0) {
    q->queryKind = 0;
    q->queryEnded = 0;
    apiFreeQuerySave(q);
    bool traced = false;
    rc = beginKind(a, kind, in, &traced);
    if (traced) TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginQuery for %s\n", kindLabel(kind));
  }
  if (rc == 0) {
    q->queryKind = kind;
    q->queryEnded = 0;
    rc = anFinishStateMachine(a);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorBeginQuery", rc);
  return rc;
}

int16_t kvtGetNextQObj(kvtUint32_t handle, DataBlk* blk) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorGetNextQObj ENTRY: zorHandle=%d dataBlkPtr=%p\n",
           static_cast<int>(handle), static_cast<void*>(blk));
  const CallCategory category(instrAPIQuery);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc == 0) rc = anRunStateMachine(a, EV_GETNEXT_QOBJ);
  if (rc == 0 && !blk) rc = ZOR_RC_NULL_DATABLK;
  if (rc == 0 && (blk->stVersion < 1 || blk->stVersion > 3)) rc = ZOR_RC_NEEDS_VERSION;
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorGetNextQObj", rc);
    return rc;
  }
  blk->numBytes = 0;
  apiQueryInfo* q = apiQueryBlock(a->dsData);
  const int kind = q ? q->queryKind : -1;
  uint32_t size = 0;
  bool checked = true;
  switch (kind) {
    case qtFilespace: rc = getNextFS(a, blk, &size); break;
    case qtMC: rc = getNextMC(a, blk, &size); break;
    case qtArchive:
    case qtKvtBackup:
    case qtActiveBackup:
    case qtKvtBackupGroups:
    case qtKvtOpenGroups:
    case qtProxyNodeAuth:
    case qtProxyNodePeer: rc = getNextObject(a, kind, blk, &size); break;
    case qtOption:
      rc = getNextOptionValue(a, blk);
      size = sizeof(kvtQryRespOptionData);
      break;
    case qtAuthNodes:
      rc = getNextAuthNode(a, blk);
      size = sizeof(kvtQryRespAuthNodesData);
      break;
    case qtRemoteFS:
      rc = getNextRemoteFS(a, blk);
      size = sizeof(kvtQryRespRemoteFSData);
      break;
    case qtRemoteProcess:
      rc = getNextRemoteProcess(a, blk);
      size = sizeof(kvtQryRespRemoteProcessData);
      break;
    case qtTocBackup: rc = getNextObject(a, kind, blk, &size); break;
    case qtPlatRel:
      rc = getNextPlatRel(a, blk);
      size = sizeof(kvtQryRespPlatRelData);
      break;
    case qtBackupSet:
    case qtFSinBackupSet: rc = getNextBackupSet(a, kind, blk, &size); break;
    default:
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorGetNextQObj: invalid type= %d\n", kind);
      rc = ZOR_RC_INVALID_QUERY;
      break;
  }
  // A refused record version or a short buffer reads nothing: the caller may retry.
  if (rc == ZOR_RC_NEEDS_VERSION || rc == ZOR_RC_BUFF_TOO_SMALL) checked = false;
  if (rc == 0) {
    blk->numBytes = size;
    rc = ZOR_RC_MORE_DATA;
  }
  if (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) anFinishStateMachine(a);
  if (checked && rc != ZOR_RC_MORE_DATA && rc != 5722 && q) q->queryEnded = 1;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorGetNextQObj", rc);
  return rc;
}

int16_t kvtEndQuery(kvtUint32_t handle) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndQuery ENTRY: zorHandle=%d\n", static_cast<int>(handle));
  const CallCategory category(instrAPIQuery);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc == 0) rc = anRunStateMachine(a, EV_END_QUERY);
  if (rc == 0) {
    apiQueryInfo* q = apiQueryBlock(a->dsData);
    if (q) apiFreeQuerySave(q);
    // The option and class queries have no server reply; every other kind may still be
    // sending.
    if (q && !q->queryEnded && q->queryKind != qtOption && q->queryKind != qtMC && a->dsData->sessP)
      rc = static_cast<int16_t>(cuFlushServerStream(a->dsData->sessP));
    if (q) q->queryEnded = 1;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndQuery: completed\n");
    if (rc == 0) rc = anFinishStateMachine(a);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorEndQuery", rc);
  return rc;
}

int16_t zorEndQuery(zorUint32_t handle) { return kvtEndQuery(handle); }

}  // extern "C"
