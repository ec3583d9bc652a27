// Session information and termination.
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apibuf.h"
#include "api/common/apirecords.h"
#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/opt/base/optutil.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/ut/date.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"

namespace {
// The session mode that kvtQuerySessInfo reports as connected to the replication server. With
// another mode, the failover state depends on whether a replication server name is set.
enum : uint8_t { SESS_MODE_REPLICA = 4 };

// Gives optCopyText a readable source when an attribute or policy name is null, so the caller's
// field becomes empty text.
const char* orEmpty(const char* s) { return s ? s : ""; }

// The option store's replication server in use, or null.
const replSvrConnData_t* activeRepl(const clientOptions* o) {
  // List order decides: the first usable entry wins even if later ones are usable too, and an
  // empty list falls through to null.
  for (const replSvrConnData_t* r = o->replServerList; r; r = r->next)
    if (r->usable) return r;
  return nullptr;
}
}  // namespace

extern "C" {

// Looks up the handle, then requires a record, a session and a policy header before the first
// write, so a failed call leaves the caller's record as it was. The caller must set
// info->stVersion beforehand: it is read here, not written, and decides which later fields are
// filled.
int16_t kvtQuerySessInfo(kvtUint32_t handle, kvtSessInfo* info) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQuerySessInfo ENTRY: zorHandle=%d, apiInfoP:>%p<\n",
           static_cast<int>(handle), static_cast<void*>(info));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return rc;
  // No record to fill: writing into it would crash.
  if (!info) return ZOR_RC_NULL_PARM;
  DSDATA* ds = a->dsData;
  auto* s = static_cast<SessionObject*>(ds->sessP);
  if (!s) return ZOR_RC_NO_SESS_BLK;
  policyObject_t* p = s->sessGetPolicyObject();
  // Both the policy object and its function pointer are tested before the call, so a session
  // without a loaded policy ends in ZOR_RC_NO_POLICY_BLK and not in a null call.
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 1) : nullptr;
  if (!h) return ZOR_RC_NO_POLICY_BLK;
  clientOptions* o = ds->optP;

  optCopyText(info->srvHostName, sizeof info->srvHostName, orEmpty(s->sessGetString(SESS_ATTR_PEER_ADDRESS)));
  info->srvPort = static_cast<uint16_t>(s->sessGetPort());
  nfDate d = s->sessGetDate(SESS_ATTR_SERVER_DATE);
  Date2ZorDate(&info->srvSignOnDate, &d);
  optCopyText(info->srvPlatform, sizeof info->srvPlatform, orEmpty(s->sessGetString(SESS_ATTR_SERVER_TYPE)));
  s->sessGetServerLevel(&info->serverVer, &info->serverRel, &info->serverLev, &info->serverSubLev);
  optCopyText(info->clientPlatform, sizeof info->clientPlatform, orEmpty(s->sessGetString(SESS_ATTR_PLATFORM)));
  info->fsDelimiter = '/';
  info->nameDelimiter = ds->dirDelimiter;
  info->srvCompressRule = s->sessGetUint8(SESS_ATTR_COMPRESSION);
  info->archDeleteAllowed = s->sessGetUint8(SESS_ATTR_ARCH_DEL);
  info->backDeleteAllowed = s->sessGetUint8(SESS_ATTR_BACK_DEL);
  // Without an option store the limit is reported as 0. This field has 32 bits; version 4 records
  // also get the limit in txnByteLimit64.
  info->txnByteLimit = static_cast<uint32_t>(o ? o->txnByteLimit : 0);
  info->txnGroupMax = s->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT);
  optCopyText(info->signedOnNode, sizeof info->signedOnNode, orEmpty(s->sessGetString(SESS_ATTR_AUTH_NODE)));
  optCopyText(info->owner, sizeof info->owner, orEmpty(s->sessGetString(SESS_ATTR_OWNER)));
  info->reservedText[0] = '\0';
  info->reservedFlag = 0;
  optCopyText(info->policyDomain, sizeof info->policyDomain, orEmpty(h->domainName));
  optCopyText(info->policySet, sizeof info->policySet, orEmpty(h->psName));
  Date2ZorDate(&info->policySetActivated, &h->actDate);
  optCopyText(info->defaultMgmtClass, sizeof info->defaultMgmtClass, orEmpty(h->defMCName));
  info->backupGrace = h->gpBackRet;
  info->archiveGrace = h->gpArchRet;
  optCopyText(info->serverName, sizeof info->serverName, orEmpty(s->sessGetString(SESS_ATTR_SERVER_NAME)));
  // From here on fields depend on the version the caller declared, because an older record may end
  // before them. A version 3 record gets this flag and none of the blocks below.
  if (info->stVersion >= 3) info->retentionProtection = s->sessTestFuncMap(SESS_FUNC_RETENTION_PROT) ? 1 : 0;
  if (info->stVersion >= 4) {
    info->txnByteLimit64 = o ? o->txnByteLimit : 0;
    info->lanFree = o ? o->enableLanFree : 0;
    // Needs both the server's function bit and a nonzero session attribute; either one missing
    // gives 0.
    info->clientDedup = s->sessTestFuncMap(SESS_FUNC_DEDUP) && s->sessGetUint8(SESS_ATTR_DIST_DEDUP) != 0 ? 1 : 0;
  }
  if (info->stVersion >= 5) {
    // Cleared first, so a session that is not a proxy reports an empty name and not whatever the
    // record held before.
    info->actingForNode[0] = '\0';
    if (s->sessGetBool(SESS_ATTR_PROXY))
      optCopyText(info->actingForNode, sizeof info->actingForNode, orEmpty(s->sessGetString(SESS_ATTR_ASNODE)));
  }
  if (info->stVersion >= 6) {
    // Host and port start out empty and 0, which is what the caller sees when there is no option
    // store or no usable replication server.
    info->replServerHost[0] = '\0';
    info->replServerPort = 0;
    const replSvrConnData_t* r = o ? activeRepl(o) : nullptr;
    if (r) {
      optCopyText(info->replServerHost, sizeof info->replServerHost, r->address);
      info->replServerPort = static_cast<uint32_t>(r->tcpPort);
    }
    optCopyText(info->replServerName, sizeof info->replServerName, orEmpty(s->sessGetString(SESS_ATTR_REPL_SERVER)));
    optCopyText(info->homeServerName, sizeof info->homeServerName, orEmpty(s->sessGetString(SESS_ATTR_HOME_SERVER)));
    // Replica mode is tested first, so it outranks a configured name. The name test reads the
    // field copied just above, so that copy has to come before it.
    if (s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_REPLICA)
      info->failOverState = ZOR_FAILOVER_CONNECTED;
    else if (info->replServerName[0])
      info->failOverState = ZOR_FAILOVER_CONFIGURED;
    else
      info->failOverState = ZOR_FAILOVER_NONE;
    // Indexed by failOverState, so the order of the texts must follow the values of the
    // ZOR_FAILOVER constants.
    static const char* const states[] = {"Not Configured", "Configured", "Connected to replication server"};
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             "zorQuerySessInfo:\nReplication Server Infomation\n    Home Server name        : %s\n    Replication "
             "Server name : %s\n       Host                 : %s\n       Port                 : %d\n    Fail over "
             "status        : %s\n",
             info->homeServerName, info->replServerName, info->replServerHost, static_cast<int>(info->replServerPort),
             states[info->failOverState]);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQuerySessInfo: completed\n");
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQuerySessInfo: Server's ver/rel/lev = %d/%d/%d/%d\n", info->serverVer,
           info->serverRel, info->serverLev, info->serverSubLev);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQuerySessInfo: ArchiveRetentionProtection : %s\n",
           s->sessTestFuncMap(SESS_FUNC_RETENTION_PROT) ? "Yes" : "No");
  instrObj.chgCategory(instrWaitingOnApp);
  return 0;
}

// Has kvtQuerySessInfo fill a local record, then copies across the parts that the caller's
// stVersion covers.
int16_t zorQuerySessInfo(zorUint32_t handle, zorSessInfo* old) {
  if (!old) return ZOR_RC_NULL_PARM;
  kvtSessInfo k;
  memset(&k, 0, sizeof k);
  // The stamp must follow the memset, which would wipe it. It makes the query fill the fields of
  // the current version whatever old->stVersion says; the caller's version is applied when
  // copying.
  k.stVersion = kvtSessInfoVersion;
  const int16_t rc = kvtQuerySessInfo(handle, &k);
  // Nothing has been copied yet, so a failed query leaves the caller's record untouched.
  if (rc != 0) return rc;
  // The version-1 fields lie at the same places in both records.
  memcpy(reinterpret_cast<char*>(old) + sizeof old->stVersion, reinterpret_cast<char*>(&k) + sizeof k.stVersion,
         offsetof(zorSessInfo, serverName) - sizeof old->stVersion);
  // The block copy above starts past stVersion, so the caller's own version is still there for
  // these tests, and it stops before serverName, the first field added after version 1. The sizes
  // are those of the source arrays, so the arrays in both records must stay equally long.
  if (old->stVersion >= 2) memcpy(old->serverName, k.serverName, sizeof k.serverName);
  if (old->stVersion >= 3) old->retentionProtection = k.retentionProtection;
  if (old->stVersion >= 4) {
    old->txnByteLimit64.hi = 0;
    old->txnByteLimit64.lo = static_cast<uint32_t>(k.txnByteLimit64);
    old->lanFree = k.lanFree;
    old->clientDedup = k.clientDedup;
  }
  if (old->stVersion >= 5) memcpy(old->actingForNode, k.actingForNode, sizeof k.actingForNode);
  if (old->stVersion >= 6) {
    old->failOverState = k.failOverState;
    memcpy(old->replServerName, k.replServerName, sizeof k.replServerName);
    memcpy(old->homeServerName, k.homeServerName, sizeof k.homeServerName);
    memcpy(old->replServerHost, k.replServerHost, sizeof k.replServerHost);
    old->replServerPort = k.replServerPort;
  }
  return 0;
}

// Ends a session in a fixed order: entry check, handle lookup, held buffers, state machine,
// cleanup. A nonzero code at one step returns before the next, so ApiCleanUp runs for a handle
// once the state machine has accepted EV_TERMINATE.
int16_t kvtTerminate(kvtUint32_t handle) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorTerminate ENTRY: zorHandle is %d\n", static_cast<int>(handle));
  int16_t rc = static_cast<int16_t>(psIsEntryAllowed(0));
  if (rc != 0) return rc;
  // With no handle left in single-thread mode there is nothing to look up, so the general cleanup
  // runs with a null handle and the call succeeds whatever handle number was passed.
  if (APISingleThread && anCount() == 0) {
    ApiCleanUp(nullptr, 0);
    return 0;
  }
  S_DSANCHOR* a = nullptr;
  rc = anFindAnchor(handle, &a);
  if (rc != 0) {
    instrObj.chgCategory(instrWaitingOnApp);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorTerminate", rc);
    return rc;
  }
  // Buffers the application still holds are its own to give back first: the handle stays
  // as it is until it has.
  DSDATA* ds = a->dsData;
  // The array is looked at when the handle uses library-owned buffers; otherwise arr is null and
  // termination goes straight on.
  if (auto* arr = ds->useKvtBuffers ? static_cast<SESSBUFFARRAY*>(ds->bufArray) : nullptr) {
    const int numBuff = sbNumBlocks(arr), numFree = sbFreeBlocks(arr);
    // Fewer free blocks than blocks means the application holds some: with 4 blocks and 3 free,
    // one is out and the call is refused. With 4 free it carries on below.
    if (numFree < numBuff) {
      // The state machine is asked first, and its own error code takes precedence;
      // ZOR_RC_BUFF_NOT_RELEASED is returned when it accepts the event. Both ways skip ApiCleanUp,
      // so the application can release its buffers and call again.
      rc = anRunStateMachine(a, EV_TERMINATE_BUFFERS_HELD);
      if (rc == 0) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "zorTerminate: Need to release buffers numBuff %d numFree: %d. rc = %d\n",
                 numBuff, numFree, rc);
        rc = ZOR_RC_BUFF_NOT_RELEASED;
      }
      instrObj.chgCategory(instrWaitingOnApp);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorTerminate", rc);
      return rc;
    }
  }
  rc = anRunStateMachine(a, EV_TERMINATE);
  if (rc == 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorTerminate: call ApiCleanUp . rc = %d\n", rc);
    // ApiCleanUp takes the handle by address, where null stands for the call without a handle made
    // above.
    uint32_t h = handle;
    rc = ApiCleanUp(&h, 0);
  }
  instrObj.chgCategory(instrWaitingOnApp);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorTerminate", rc);
  return rc;
}

int16_t zorTerminate(zorUint32_t handle) { return kvtTerminate(handle); }

}  // extern "C"
