// Server-run remote operations: the definition of a NAS backup or restore, its start as a
// server process, its progress and cancel; the loading of tables of contents; and the
// queries of authorised nodes, a remote node's filespaces and the remote processes.
// Every call is one verb exchange; the handle keeps only the accepted definition's mover
// type and operation until the process is started.
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/common/apiremote.h"
#include "api/zorapi.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/curemote.h"
#include "common/cu/cutxn.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/ie/ieoptval.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/base/optutil.h"
#include "common/opt/optstore.h"
#include "common/ut/date.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"

namespace {

// Every way out: the thread's time goes to the application again.
int16_t leave(const char* name, int16_t rc) {
  instrObj.chgCategory(instrWaitingOnApp);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", name, rc);
  return rc;
}

dsStruct64_t split64(uint64_t v) {
  dsStruct64_t r;
  r.hi = static_cast<uint32_t>(v >> 32);
  r.lo = static_cast<uint32_t>(v);
  return r;
}

// The anchor, the order check and the session check of the exported calls.
int16_t frame(uint32_t handle, int16_t event, bool checkSession, S_DSANCHOR** a) {
  int16_t rc = anFindAnchor(handle, a);
  if (rc != 0) return rc;
  if (event != 0 && (rc = anRunStateMachine(*a, event)) != 0) return rc;
  Sess_o* s = (*a)->dsData->sessP;
  if (!s) return ZOR_RC_NO_SESS_BLK;
  if (checkSession) return static_cast<int16_t>(CheckSession(s, SESS_LOAD_SESSION));
  return 0;
}

// The table-of-contents mode of a NAS backup definition: the record's, or that of an
// include rule for the joined node and filespace name (a rule of source 4 always wins,
// another only when the record's mode is not fixed).
uint8_t tocModeFor(DSDATA* ds, const kvtRemoteInitIn_t* in) {
  uint8_t mode = in->tocMode;
  clientOptions* o = ds->optP;
  if (!o || !o->includeExclude) return mode;
  std::string name = std::string(in->nodeName, strnlen(in->nodeName, sizeof in->nodeName)) +
                     std::string(in->fsName, strnlen(in->fsName, sizeof in->fsName));
  int found = 0;
  const auto* rule = static_cast<const ZccIEOptValNAS*>(
      checkIncludeExcludeForOptValues(o->includeExclude->fileInExList, name.c_str(), IE_FN_NAS, 1, &found));
  if (found && rule && (rule->optSource == 4 || in->tocModeFixed == 0)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteInit: include rule of source %u sets the toc mode %u\n",
             rule->optSource, rule->toc);
    mode = rule->toc;
  }
  return mode;
}

}  // namespace

void apiReleaseRemoteInfo(DSDATA* ds) {
  free(ds->remoteInfo);
  ds->remoteInfo = nullptr;
}

uint8_t apiRemoteMoverType(const DSDATA* ds) {
  const auto* r = static_cast<const apiRemoteInfo*>(ds->remoteInfo);
  return r ? r->remoteMoverType : 0;
}

extern "C" {

int16_t kvtRemoteInit(kvtUint32_t handle, kvtRemoteInitIn_t* in, kvtRemoteInitOut_t* out) {
  const char* name = "kvtRemoteInit";
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteInit ENTRY: kvtHandle=%d\n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = frame(handle, EV_REMOTE_INIT, true, &a);
  if (rc != 0) return leave(name, rc);
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  DSDATA* ds = a->dsData;
  Sess_o* s = ds->sessP;
  if (in->stVersion >= 3 && in->remoteMoverType == ZOR_REMOTE_MOVER_NDMP &&
      (in->operation == ZOR_REMOTE_OP_FULL || in->operation == ZOR_REMOTE_OP_DIFF)) {
    const uint8_t mode = tocModeFor(ds, in);
    if (s->sessTestFuncMap(SESS_FUNC_EVENT_POLICY) && (mode == ZOR_TOC_YES || mode == ZOR_TOC_PREFERRED)) {
      const uint8_t base = in->operation == ZOR_REMOTE_OP_FULL ? 5 : 7;
      in->operation = static_cast<uint8_t>(base + (mode == ZOR_TOC_PREFERRED ? 1 : 0));
    }
  }
  char pool[sizeof in->destinationPool];
  char node[sizeof in->nodeName];
  optCopyText(pool, sizeof pool, in->destinationPool);
  optCopyText(node, sizeof node, in->nodeName);
  rc = static_cast<int16_t>(
      cuSendRemoteOpInit(s, in->remoteMoverType, in->operation, in->mountWait, pool, node, 0, nullptr));
  if (rc != 0) return leave(name, rc);
  uint16_t result = 0;
  rc = static_cast<int16_t>(cuGetRemoteOpInitResp(s, &result, nullptr, 0, nullptr));
  if (rc != 0) return leave(name, rc);
  out->resultCode = result;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteInit: operation %u resultCode %u\n", in->operation, result);
  if (result == 0) {
    apiReleaseRemoteInfo(ds);
    auto* r = static_cast<apiRemoteInfo*>(calloc(1, sizeof(apiRemoteInfo)));
    if (!r) return leave(name, ZOR_RC_NO_MEMORY);
    r->remoteMoverType = in->remoteMoverType;
    r->operation = in->operation;
    ds->remoteInfo = r;
  }
  return leave(name, anFinishStateMachine(a));
}

int16_t kvtRemoteBegin(kvtUint32_t handle, kvtRemoteBeginIn_t* in, kvtRemoteBeginOut_t* out) {
  const char* name = "kvtRemoteBegin";
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteBegin ENTRY: kvtHandle=%d\n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return leave(name, rc);
  apiReleaseRemoteInfo(a->dsData);
  if ((rc = frame(handle, EV_REMOTE_BEGIN, true, &a)) != 0) return leave(name, rc);
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  Sess_o* s = a->dsData->sessP;
  char node[sizeof in->nodeName];
  optCopyText(node, sizeof node, in->nodeName);
  if ((rc = static_cast<int16_t>(cuSendRemoteOpEndDef(s, node))) != 0) return leave(name, rc);
  nfDate start{};
  uint64_t total = 0;
  uint8_t ignore = 0;
  rc = static_cast<int16_t>(cuGetRemoteOpEndDefResp(
      s, &out->processID, &start, out->procToken, sizeof out->procToken, &out->remoteMoverType, &out->operationType,
      out->sourceFsName, sizeof out->sourceFsName, out->sourceHL, sizeof out->sourceHL, out->sourceLL,
      sizeof out->sourceLL, out->destFsName, sizeof out->destFsName, out->destHL, sizeof out->destHL, out->destLL,
      sizeof out->destLL, &total, out->nodeName, sizeof out->nodeName, out->initiatingAdmin,
      sizeof out->initiatingAdmin, &out->status, &out->abortReasonCode, &ignore));
  if (rc != 0) return leave(name, rc);
  if (out->stVersion >= 2) out->valuesToIgnore = ignore;
  if (out->status == ZOR_REMOTE_STATUS_ENDED) return leave(name, out->abortReasonCode);
  Date2ZorDate(&out->procStartTime, &start);
  out->totalBytesInOp = split64(total);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteBegin processIDP = %d \n", static_cast<int>(out->processID));
  return leave(name, anFinishStateMachine(a));
}

int16_t kvtRemoteRef(kvtUint32_t handle, kvtRemoteRefIn_t* in, kvtRemoteRefOut_t* out) {
  (void)out;
  const char* name = "kvtRemoteRef";
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteRef ENTRY: kvtHandle=%d\n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = frame(handle, EV_REMOTE_REF, false, &a);
  if (rc != 0) return leave(name, rc);
  if (!in) return leave(name, ZOR_RC_NULL_PARM);
  Sess_o* s = a->dsData->sessP;
  if (in->remoteMoverType == ZOR_REMOTE_MOVER_NDMP) {
    if (in->operation == ZOR_REMOTE_OP_FULL || in->operation == ZOR_REMOTE_OP_DIFF) {
      rc = static_cast<int16_t>(cuSendRemoteRefNDMPBck(s));
    } else if (in->operation == ZOR_REMOTE_OP_RESTORE || in->operation == ZOR_REMOTE_OP_RESTORE_FILES) {
      char fs[sizeof in->destFsName];
      optCopyText(fs, sizeof fs, in->destFsName);
      rc = static_cast<int16_t>(cuSendRemoteRefNDMPRst(s, fs, nullptr, nullptr));
    }
    TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteRef for NDMP\n");
    if (rc != 0) return leave(name, rc);
  }
  return leave(name, anFinishStateMachine(a));
}

int16_t kvtRemoteCancel(kvtUint32_t handle, kvtRemoteCancelIn_t* in) {
  const char* name = "kvtRemoteCancel";
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteCancel ENTRY: kvtHandle=%d\n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = frame(handle, EV_REMOTE_CANCEL, true, &a);
  if (rc != 0) return leave(name, rc);
  if (!in) return leave(name, ZOR_RC_NULL_PARM);
  if (in->procToken[0] > ZOR_PROC_TOKEN_LENGTH - 1) return leave(name, ZOR_RC_NULL_PARM);
  if ((rc = static_cast<int16_t>(cuRemoteOpCancel(a->dsData->sessP, in->procToken))) != 0) return leave(name, rc);
  return leave(name, anFinishStateMachine(a));
}

int16_t kvtRemoteProgress(kvtUint32_t handle, kvtRemoteProgressIn_t* in, kvtRemoteProgressOut_t* out) {
  const char* name = "kvtRemoteProgress";
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteProgress ENTRY: kvtHandle=%d\n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = frame(handle, EV_REMOTE_PROGRESS, true, &a);
  if (rc != 0) return leave(name, rc);
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  if (in->procToken[0] > ZOR_PROC_TOKEN_LENGTH - 1) return leave(name, ZOR_RC_NULL_PARM);
  Sess_o* s = a->dsData->sessP;
  if ((rc = static_cast<int16_t>(cuSendRemoteOpProgress(s, in->procToken))) != 0) return leave(name, rc);
  nfDate end{};
  uint64_t moved = 0;
  uint16_t delay = 0;
  rc = static_cast<int16_t>(cuGetRemoteOpProgressResp(s, &out->processID, &end, &out->elapsedTime, &moved,
                                                      &out->status, &out->abortReasonCode, &out->percentComplete,
                                                      &delay));
  if (rc == 0) {
    Date2ZorDate(&out->procEndTime, &end);
    out->bytesMoved = split64(moved);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtRemoteProgress: process %u status %u percent %u\n", out->processID,
             out->status, out->percentComplete);
  }
  // The state is committed whatever the read gave.
  anFinishStateMachine(a);
  return leave(name, rc);
}

int16_t kvtSendImageObjRtrv(kvtUint32_t handle, kvtImageObjRtrvIn_t* in) {
  const char* name = "kvtSendImageObjRtrv";
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtSendImageObjRtrv ENTRY: kvtHandle=%d\n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = frame(handle, EV_SEND_IMAGE_OBJ_RTRV, false, &a);
  if (rc != 0) return leave(name, rc);
  if (!in) return leave(name, ZOR_RC_NULL_PARM);
  char hl[sizeof in->hl], ll[sizeof in->ll];
  optCopyText(hl, sizeof hl, in->hl);
  optCopyText(ll, sizeof ll, in->ll);
  rc = static_cast<int16_t>(cuSendImageObjRtrv(a->dsData->sessP, in->fsID, in->objType, hl, ll, in->objIdHi,
                                               in->objIdLo, in->objState, in->tocSetToken));
  return leave(name, rc);
}

int16_t kvtLoadToc(kvtUint32_t handle, kvtLoadTocIn_t* in, kvtLoadTocOut_t* out) {
  const char* name = "kvtLoadToc";
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtLoadToc ENTRY: kvtHandle=%d\n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = frame(handle, 0, true, &a);
  if (rc != 0) return leave(name, rc);
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  Sess_o* s = a->dsData->sessP;
  rc = static_cast<int16_t>(cuSendLoadToc(s, in->action, static_cast<LinkedList_t*>(in->idList), in->tocSetToken,
                                          in->mergeActive));
  if (rc != 0) return leave(name, rc);
  rc = static_cast<int16_t>(cuGetLoadTocResp(s, &out->tocSetToken, &out->status, &out->abortReasonCode,
                                             &out->percentComplete, &out->statusQryDelay));
  return leave(name, rc);
}

}  // extern "C"

// ---- Query kinds 5, 6 and 7 ---------------------------------------------------------

namespace {

int16_t beginTxnFor(Sess_o* s) {
  const int16_t rc = static_cast<int16_t>(cuBeginTxn(s));
  if (rc != 0) {
    // Catalogue message 20115 with the code, into the trace.
    char* text = nullptr;
    nlsprintf(&text, 20115, static_cast<int>(rc));
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text ? text : "");
    if (text) zorFree(text, trSrcFile, __LINE__);
  }
  return rc;
}

}  // namespace

int16_t beginQueryAuthNodes(S_DSANCHOR* a, kvtQryAuthNodesData* r) {
  Sess_o* s = a->dsData->sessP;
  if (!s) return ZOR_RC_NO_SESS_BLK;
  if (r->stVersion != 1) return ZOR_RC_NEEDS_VERSION;
  const int16_t rc = beginTxnFor(s);
  return rc != 0 ? rc : static_cast<int16_t>(cuSendQryAuthNodes(s, r->nodeType));
}

int16_t beginQueryRemoteFS(S_DSANCHOR* a, kvtQryRemoteFSData* r) {
  Sess_o* s = a->dsData->sessP;
  if (!s) return ZOR_RC_NO_SESS_BLK;
  if (r->stVersion != 1) return ZOR_RC_NEEDS_VERSION;
  char node[sizeof r->nodeName];
  optCopyText(node, sizeof node, r->nodeName);
  const int16_t rc = beginTxnFor(s);
  return rc != 0 ? rc : static_cast<int16_t>(cuSendQryRemoteFS(s, node));
}

int16_t beginQueryRemoteProcess(S_DSANCHOR* a, kvtQryRemoteProcessData* r) {
  Sess_o* s = a->dsData->sessP;
  if (!s) return ZOR_RC_NO_SESS_BLK;
  if (r->stVersion != 1) return ZOR_RC_NEEDS_VERSION;
  char node[sizeof r->nodeName];
  optCopyText(node, sizeof node, r->nodeName);
  const int16_t rc = beginTxnFor(s);
  return rc != 0 ? rc : static_cast<int16_t>(cuSendRemoteOpQry(s, node, r->remoteMoverType));
}

int16_t beginQueryRemote(S_DSANCHOR* a, int kind, void* in) {
  switch (kind) {
    case qtAuthNodes: return beginQueryAuthNodes(a, static_cast<kvtQryAuthNodesData*>(in));
    case qtRemoteFS: return beginQueryRemoteFS(a, static_cast<kvtQryRemoteFSData*>(in));
    case qtRemoteProcess: return beginQueryRemoteProcess(a, static_cast<kvtQryRemoteProcessData*>(in));
    default: return ZOR_RC_INVALID_QUERY;
  }
}

int16_t getNextAuthNode(S_DSANCHOR* a, DataBlk* blk) {
  if (!blk) return ZOR_RC_NULL_DATABLK;
  // A record goes only into a buffer that holds it.
  if (!blk->bufferPtr || blk->bufferLen < sizeof(kvtQryRespAuthNodesData)) return ZOR_RC_BUFF_TOO_SMALL;
  auto* r = reinterpret_cast<kvtQryRespAuthNodesData*>(blk->bufferPtr);
  r->nodeName[0] = '\0';
  int locked = 0;
  int16_t rc = static_cast<int16_t>(cuGetQryAuthNodesResp(
      a->dsData->sessP, r->nodeName, sizeof r->nodeName, r->platform, sizeof r->platform, r->policyDomain,
      sizeof r->policyDomain, &r->daysSinceLastAccess, &r->daysSincePasswordSet, &locked));
  if (rc == 0) r->locked = locked ? bTrue : bFalse;
  return rc;
}

int16_t getNextRemoteFS(S_DSANCHOR* a, DataBlk* blk) {
  if (!blk) return ZOR_RC_NULL_DATABLK;
  if (!blk->bufferPtr || blk->bufferLen < sizeof(kvtQryRespRemoteFSData)) return ZOR_RC_BUFF_TOO_SMALL;
  auto* r = reinterpret_cast<kvtQryRespRemoteFSData*>(blk->bufferPtr);
  r->fsName[0] = '\0';
  uint64_t capacity = 0, occupancy = 0;
  int16_t rc = static_cast<int16_t>(cuGetQryRemoteFSResp(a->dsData->sessP, r->fsName, sizeof r->fsName, r->fsType,
                                                         sizeof r->fsType, &capacity, &occupancy));
  if (rc == 0) {
    r->capacity = split64(capacity);
    r->occupancy = split64(occupancy);
  }
  return rc;
}

int16_t getNextRemoteProcess(S_DSANCHOR* a, DataBlk* blk) {
  if (!blk) return ZOR_RC_NULL_DATABLK;
  if (!blk->bufferPtr || blk->bufferLen < sizeof(kvtQryRespRemoteProcessData)) return ZOR_RC_BUFF_TOO_SMALL;
  auto* r = reinterpret_cast<kvtQryRespRemoteProcessData*>(blk->bufferPtr);
  nfDate start{};
  uint64_t moved = 0, total = 0;
  uint8_t ignore = 0;
  int16_t rc = static_cast<int16_t>(cuGetRemoteOpQryResp(
      a->dsData->sessP, &r->processID, &start, r->procToken, sizeof r->procToken, &r->remoteMoverType,
      &r->operationType, r->sourceFsName, sizeof r->sourceFsName, r->sourceHL, sizeof r->sourceHL, r->sourceLL,
      sizeof r->sourceLL, r->destFsName, sizeof r->destFsName, r->destHL, sizeof r->destHL, r->destLL,
      sizeof r->destLL, &r->elapsedTime, &moved, &total, r->nodeName, sizeof r->nodeName, &r->status,
      &r->percentComplete, r->initiatingAdmin, sizeof r->initiatingAdmin, &ignore));
  if (rc == 0) {
    Date2ZorDate(&r->procStartTime, &start);
    r->bytesMoved = split64(moved);
    r->totalBytesInOp = split64(total);
    if (r->stVersion >= 2) r->valuesToIgnore = ignore;
  }
  return rc;
}
