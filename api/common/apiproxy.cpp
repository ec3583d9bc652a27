// Proxy link sessions and the proxy calls that query a target client's agent, start a
// guest scan there and ask it to perform an action.  Every call runs on the caller's
// thread and ends with one trace line of its code; no code a verb reader raises leaves
// these calls.
#include "api/common/apiproxy.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/zorapirc.h"
#include "common/com/ctl/client2client.h"
#include "common/com/ctl/icquery.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/cu/icverbs.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace {

// The list hands over a whole entry, and its first two bytes are compared with the key, so the
// number searched for must stay at the start of proxyEntry_t. Equal numbers give 0, a greater key
// 1 and a smaller key 2: item 5 with key 7 gives 1, with key 3 it gives 2.
dsCompare_t SearchOnProxyHandle(void* item, void* key) {
  const uint16_t a = *static_cast<const uint16_t*>(item), k = *static_cast<const uint16_t*>(key);
  return a == k ? static_cast<dsCompare_t>(0) : k > a ? static_cast<dsCompare_t>(1) : static_cast<dsCompare_t>(2);
}

bool empty(const char* s) { return s == nullptr || *s == '\0'; }

// Cuts silently and always terminates when size is not 0: a 65-byte buffer takes at most 64
// characters. A null in gives an empty text. Bytes after the terminator keep their old content, so
// a buffer that must be clean to its end has to be zeroed first.
void copyText(char* out, size_t size, const char* in) {
  if (size == 0) return;
  size_t n = in ? strnlen(in, size - 1) : 0;
  if (n) memcpy(out, in, n);
  out[n] = '\0';
}

// The position in the table is the query type's number, so a new kind goes at its own index and
// the upper bound below moves with it. Number 3 has no kind and reads as UNKNOWN, like any number
// outside 0 to 13.
const char* kindName(int32_t k) {
  static const char* const names[] = {"qtProxyFSData",       "qtProxyBackup",           "qtProxyVssComponents",
                                      "UNKNOWN",             "qtProxyVssBackup",        "qtProxyVssManagedCapacity",
                                      "qtProxyVmInfo",       "qtProxyVmBackup",         "qtProxyGuestInfo",
                                      "qtProxyVmInstantInfo", "qtProxyVmInfoAll",       "qtProxyVmAppProBackup",
                                      "qtProxyVappInfo",     "qtProxyFileLevelRestore"};
  return k >= 0 && k <= 13 ? names[k] : "UNKNOWN";
}

// These four kinds share one request, the backup query, and therefore need an object name; the
// other kinds do without one.
bool backupKind(int32_t k) { return k == 1 || k == 4 || k == 7 || k == 11; }

// The node name the handle signed on with: on a session for another node, that node's
// name, the only user id the target node's agent accepts at a link's sign-on (the node
// option's own name is refused there with 3025).
const char* nodeOf(DSDATA* ds) {
  const char* n = ds->sessP ? ds->sessP->sessGetString(SESS_ATTR_NODENAME) : nullptr;
  return n ? n : "";
}

}  // namespace

// The session's communication timeout, or 60 when there is no session or the attribute is 0, so
// the link never gets a limit of 0.
uint32_t proxyAnswerLimit(DSDATA* ds) {
  auto* s = static_cast<SessionObject*>(ds->sessP);
  const uint32_t t = s ? s->sessGetUint32(SESS_ATTR_COMM_TIMEOUT) : 0;
  return t ? t : 60;
}

// Hands rc back unchanged, so that a return statement can trace and leave in one step.
int16_t proxyExit(const char* call, int16_t rc) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", call, rc);
  return rc;
}

int16_t proxyCode(int rc) { return static_cast<int16_t>(rc); }

// A handle that is unknown, has no link yet or does not hold this proxy number gets the same code.
// *entry is set only on 0 and still belongs to the list: it is valid until kvtProxyTerminate or
// apiReleaseProxy removes it. *anchor may already be set when the result is not 0.
int16_t proxyFind(uint32_t handle, uint16_t proxyHandle, S_DSANCHOR** anchor, proxyEntry_t** entry) {
  if (anFindAnchor(handle, anchor) != 0) return ZOR_RC_INVALID_HANDLE;
  DSDATA* ds = (*anchor)->dsData;
  // The list and the link are made together by the first kvtProxyInit of a handle; before that
  // there is nothing to search.
  if (ds == nullptr || ds->proxyList == nullptr || ds->proxyLink == nullptr) return ZOR_RC_INVALID_HANDLE;
  uint16_t key = proxyHandle;
  llNode_t* n = ds->proxyList->llFindItem(ds->proxyList, &key, SearchOnProxyHandle);
  if (n == nullptr) return ZOR_RC_INVALID_HANDLE;
  *entry = static_cast<proxyEntry_t*>(ds->proxyList->llGetData(ds->proxyList, n));
  return 0;
}

// Works on a handle that never had a proxy session and may be repeated, because both pointers are
// tested or harmless when null and are cleared afterwards.
void apiReleaseProxy(DSDATA* ds) {
  // The link goes first: it ends every session and its threads.
  delete ds->proxyLink;
  ds->proxyLink = nullptr;
  if (ds->proxyList) delete_LinkedList(ds->proxyList);
  ds->proxyList = nullptr;
}

// ---- Link sessions -------------------------------------------------------------------

extern "C" int16_t zorGenerateRndPswd(zorUint32_t handle, char* password) {
  const char* call = "zorGenerateRndPswd";
  S_DSANCHOR* a = nullptr;
  if (password == nullptr) return proxyExit(call, ZOR_RC_NULL_PARM);
  if (anFindAnchor(handle, &a) != 0) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  Sess_o* s = a->dsData->sessP;
  // The complex generator is used only when the server's session announces the feature; with no
  // session, or without the feature, the plain one is taken. No length is passed, so the caller
  // must bring room for the longest password either of them writes.
  const int rc = s && s->sessTestFuncMap(SESS_FUNC_COMPLEX_PSWD) ? pswdFGenerateComplexPswd(password) : pswdFGeneratePswd(password);
  return proxyExit(call, static_cast<int16_t>(rc));
}

extern "C" int16_t kvtProxyInit(kvtProxyInitIn* in, kvtProxyInitOut* out) {
  const char* call = "kvtProxyInit";
  if (in && out) {
    const bool v2 = in->stVersion >= 2;
    // The password appears as XXXXXX, and only when one was given, so the trace tells its presence
    // but not its text.
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             "%s ENTRY: handle=%u target=>%s< peer=>%s< peerHl=>%s< peerLl=>%s< vmcHost=>%s< vmcUser=>%s< "
             "vmcPassword=>%s<\n",
             call, in->kvtHandle, in->target ? in->target : "", in->peer ? in->peer : "",
             in->peerHl ? in->peerHl : "", in->peerLl ? in->peerLl : "", v2 && in->vmcHost ? in->vmcHost : "",
             v2 && in->vmcUser ? in->vmcUser : "", v2 && !empty(in->vmcPassword) ? "XXXXXX" : "");
  }
  // A refusal before the link's sign-on leaves out untouched, so until then only the return value
  // carries the code.
  if (!in || !out || empty(in->target) || empty(in->peer) || empty(in->peerHl) || empty(in->peerLl))
    return proxyExit(call, ZOR_RC_NULL_PARM);
  S_DSANCHOR* a = nullptr;
  if (anFindAnchor(in->kvtHandle, &a) != 0) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  DSDATA* ds = a->dsData;
  if (ds->sessP == nullptr) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  // The list alone tells whether both objects exist. When the link cannot be made, the list must
  // therefore go as well: if it stayed, the next call would skip this block and work through a
  // null proxyLink.
  if (ds->proxyList == nullptr) {
    ds->proxyList = new_LinkedList(StandardFreeDestructor, 0);
    if (ds->proxyList == nullptr) return proxyExit(call, ZOR_RC_NO_MEMORY);
    ds->proxyLink = new (std::nothrow) C2C(0);
    if (ds->proxyLink == nullptr) {
      delete_LinkedList(ds->proxyList);
      ds->proxyList = nullptr;
      return proxyExit(call, ZOR_RC_NO_MEMORY);
    }
    // A target that stops answering ends the exchange instead of holding the caller.
    ds->proxyLink->C2CSetRecvLimit(proxyAnswerLimit(ds));
  }
  // Taken before the sign-on, so that a lack of memory here leaves no session open at the target.
  auto* e = static_cast<proxyEntry_t*>(ZORCALLOC(1, sizeof(proxyEntry_t)));
  if (e == nullptr) return proxyExit(call, ZOR_RC_NO_MEMORY);
  copyText(ds->proxyTarget, sizeof ds->proxyTarget, in->target);
  const bool v2 = in->stVersion >= 2;
  unsigned char build = 0, mod = 0;
  uint16_t linkHandle = 0;
  const int rc = ds->proxyLink->C2CInitSession(&linkHandle, nodeOf(ds), in->target, in->peer, in->peerHl,
                                               in->peerLl, ds->optP, ds->sessP, v2 ? in->vmcHost : nullptr,
                                               v2 ? in->vmcUser : nullptr, v2 ? in->vmcPassword : nullptr, &build,
                                               &mod);
  // Only the entry is given back. The list and the link stay with the handle for the next attempt
  // and are released by apiReleaseProxy.
  if (rc != 0) {
    ZORFREE(e);
    out->rc = static_cast<int16_t>(rc);
    out->proxyHandle = 0;
    return proxyExit(call, static_cast<int16_t>(rc));
  }
  // Both fields hold the link's number: proxyHandle is the key callers search by, linkHandle the
  // one passed to the link. linkHandle is signed, so it is cast back to uint16_t at each use:
  // 40000 is stored as -25536 and becomes 40000 again.
  e->linkHandle = static_cast<int16_t>(linkHandle);
  e->proxyHandle = linkHandle;
  // Without a list entry no later call could find this session, so it is ended here rather than
  // left open until the whole link goes.
  if (ds->proxyList->llInsertAtBottom(ds->proxyList, e) == nullptr) {
    ds->proxyLink->C2CEndSession(linkHandle);
    ZORFREE(e);
    out->rc = ZOR_RC_NO_MEMORY;
    out->proxyHandle = 0;
    return proxyExit(call, ZOR_RC_NO_MEMORY);
  }
  out->rc = 0;
  out->proxyHandle = linkHandle;
  // The two level fields are written only when the caller's structure declares version 2 or
  // higher.
  if (out->stVersion >= 2) {
    out->remoteVersion = build;
    out->remoteRelease = mod;
  }
  return proxyExit(call, 0);
}

extern "C" int16_t zorProxyInit(zorProxyInitIn_t* in, zorProxyInitOut_t* out) {
  if (!in || !out) return proxyExit("zorProxyInit", ZOR_RC_NULL_PARM);
  kvtProxyInitIn i = *in;
  i.stVersion = 2;
  // The copy claims version 2, so the three fields an older caller does not declare must be
  // cleared, or kvtProxyInit would take them as given.
  if (in->stVersion < 2) i.vmcHost = i.vmcUser = i.vmcPassword = nullptr;
  kvtProxyInitOut o;
  memset(&o, 0, sizeof o);
  // Asking with the newest version gets the remote levels in every case; whether they reach the
  // caller depends on the version of the caller's own structure.
  o.stVersion = kvtProxyInitOutVersion;
  const int16_t rc = kvtProxyInit(&i, &o);
  out->rc = o.rc;
  out->proxyHandle = o.proxyHandle;
  if (out->stVersion >= 2) {
    out->remoteVersion = o.remoteVersion;
    out->remoteRelease = o.remoteRelease;
  }
  return rc;
}

// The entry is removed even when ending the session returns a code, so the proxy number cannot be
// used again either way. out may be null; the return value carries the same code.
extern "C" int16_t kvtProxyTerminate(kvtProxyTerminateIn* in, kvtProxyTerminateOut* out) {
  const char* call = "kvtProxyTerminate";
  if (!in) return proxyExit(call, ZOR_RC_NULL_PARM);
  S_DSANCHOR* a = nullptr;
  proxyEntry_t* e = nullptr;
  if (proxyFind(in->kvtHandle, in->proxyHandle, &a, &e) != 0) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  DSDATA* ds = a->dsData;
  // This comes before the deletion below, because linkHandle is read from the entry that the
  // deletion removes.
  const int rc = ds->proxyLink->C2CEndSession(static_cast<uint16_t>(e->linkHandle));
  // proxyFind returns the entry but not its list node, and the deletion needs the node, hence the
  // second search.
  uint16_t key = in->proxyHandle;
  llNode_t* n = ds->proxyList->llFindItem(ds->proxyList, &key, SearchOnProxyHandle);
  if (n) ds->proxyList->llDeleteItem(ds->proxyList, n);
  if (out) out->rc = static_cast<int16_t>(rc);
  return proxyExit(call, static_cast<int16_t>(rc));
}

// The structures pass through without a copy, so the trace line carries the name
// kvtProxyTerminate.
extern "C" int16_t zorProxyTerminate(zorProxyTerminateIn_t* in, zorProxyTerminateOut_t* out) {
  return kvtProxyTerminate(in, out);
}

// ---- Perform action ------------------------------------------------------------------

namespace {

// Opens a transaction, sends the action and then reads until the agent ends the transaction. The
// result comes from that end verb or from a failing step; the agent's code in the action's own
// answer is only traced.
int sendPerformActionReq(C2C* c, uint16_t h) {
  const char* who = "sendPerformActionReq";
  int rc = iccuPackBeginTxn(c->C2CGetVerbBuffer(h));
  if (rc == 0) rc = c->C2CSendVerbBuffer(h);
  if (rc != 0) return rc;
  rc = iccuPackPerformAction(c->C2CGetVerbBuffer(h), 4, 17, "sendPerformActionReq", 0, 0, nullptr);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s(): iccuPackPerformAction() failed with rc=<%d>\n", who, rc);
    return rc;
  }
  rc = c->C2CSendVerbBuffer(h);
  if (rc != 0) return rc;
  for (;;) {
    // The session has to be put into the receive state before each receive, not just once before
    // the loop.
    rc = c->C2CPutSessInRecvState(h);
    if (rc == 0) rc = c->C2CRecvVerbBuffer(h);
    if (rc != 0) return rc;
    const unsigned char* v = c->C2CGetVerbBuffer(h);
    if (v == nullptr) return IC_RC_UNEXPECTED;
    const unsigned code = icVerbCode(v);
    if (code == VB_diEndTxn) {
      uint8_t vote = 0;
      uint32_t reason = 0;
      rc = iccuUnpackEndTxn(v, &vote, &reason);
      // A vote of 2 makes the reason the result: vote 2 with reason 11 returns 11. With any other
      // vote the reason is ignored and the result is 0, or the code of a failed unpacking.
      if (rc == 0 && vote == 2) return static_cast<int>(reason);
      return rc;
    }
    if (code == VB_icPerformActionResp) {
      char name[1025], msg[1025];
      uint32_t sum = 0;
      int16_t agentRC = 0;
      rc = iccuUnpackPerformActionResp(v, name, sizeof name, &sum, &agentRC, msg, sizeof msg);
      if (rc != 0) return rc;
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s Received VB_icPerformActionResp\n", who);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s agent rc %d\n", who, agentRC);
      // The answer does not finish the exchange. Returning here would leave the end verb unread,
      // and the next call on this link session would receive it as its own.
      continue;
    }
    // An unknown verb is traced and passed over, unlike in kvtProxyEndQuery, which stops at one.
    // Only the end verb or an error leaves the loop; the receive limit set in kvtProxyInit covers
    // an agent that falls silent.
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s Received Unexpected verb type=<%x>.\n", who, code);
  }
}

}  // namespace

extern "C" int16_t kvtProxyPerformAction(kvtProxyPerformActionIn* in, kvtProxyPerformActionOut* out) {
  const char* call = "kvtProxyPerformAction";
  if (!in || !out) return proxyExit(call, ZOR_RC_NULL_PARM);
  S_DSANCHOR* a = nullptr;
  proxyEntry_t* e = nullptr;
  if (proxyFind(in->kvtHandle, in->proxyHandle, &a, &e) != 0) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  const int rc = sendPerformActionReq(a->dsData->proxyLink, static_cast<uint16_t>(e->linkHandle));
  return proxyExit(call, proxyCode(rc));
}

extern "C" int16_t zorProxyPerformAction(zorProxyPerformActionIn_t* in, zorProxyPerformActionOut_t* out) {
  // Checked here so that the trace names this call; everything later is traced under the kvt name.
  if (!in || !out) return proxyExit("zorProxyPerformAction", ZOR_RC_NULL_PARM);
  return kvtProxyPerformAction(in, out);
}

// ---- Queries ---------------------------------------------------------------------------

extern "C" int16_t kvtProxyBeginQuery(kvtProxyBeginQueryIn* in, void*) {
  // Sends the request for the chosen kind and reads none of its answers itself; kvtProxyEndQuery
  // passes over those still waiting. A number with no branch below, such as 3 or 14, sends nothing
  // and returns 0.
  const char* call = "kvtProxyBeginQuery";
  if (!in) return proxyExit(call, ZOR_RC_NULL_PARM);
  S_DSANCHOR* a = nullptr;
  proxyEntry_t* e = nullptr;
  if (proxyFind(in->kvtHandle, in->proxyHandle, &a, &e) != 0) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  DSDATA* ds = a->dsData;
  C2C* c = ds->proxyLink;
  const uint16_t h = static_cast<uint16_t>(e->linkHandle);
  const int32_t k = in->queryType;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: kind %s\n", call, kindName(k));
  // kvtProxyEndQuery decides from these two fields whether there is anything to drain, so the mark
  // of an earlier query on the same entry has to be cleared.
  e->queryType = k;
  e->queryDone = 0;
  const bool v2 = in->stVersion >= 2;
  int rc = 0;
  if (k == qtProxyFSData) {
    // File spaces are answered from the handle's own table, without a verb to the agent;
    // fsReturned starts the new listing at its beginning.
    rc = GetMyFSTable(ds);
    if (rc == 0) e->fsReturned = 0;
  } else if (backupKind(k)) {
    if (in->objName == nullptr) return proxyExit(call, ZOR_RC_NULL_PARM);
    // The value 2 is the option's NO. The table is then loaded anew for every backup query;
    // otherwise a table already present is reused and loaded only when it is missing.
    if (ds->optP && ds->optP->fastQueryBackup == 2) {
      rc = GetMyFSTable(ds);
      if (rc != 0) return proxyExit(call, proxyCode(rc));
    }
    // The request holds pointers to the handle's target name, the caller's object name and the
    // local buffers below, so it has to be sent before this block ends.
    backQryReq_t q;
    memset(&q, 0, sizeof q);
    q.node = ds->proxyTarget;
    q.fs = in->objName->fs;
    q.hl = in->objName->hl;
    q.ll = in->objName->ll;
    q.objType = in->objName->objType;
    if (k != qtProxyVmAppProBackup) {
      if (ds->fsTable == nullptr && (rc = GetMyFSTable(ds)) != 0) return proxyExit(call, proxyCode(rc));
      // The request carries the file space by number, so the name must be in the table; an unknown
      // name is refused before anything is sent.
      _CorrSInfo* fs = ds->fsTable->ctFindItem(0, in->objName->fs);
      if (fs == nullptr) return proxyExit(call, ZOR_RC_PROXY_FS_UNKNOWN);
      q.fsID = fs->fsID;
      q.codePage = fs->codeSetType == 1 ? 0x7000 : 0;
    } else {
      // This kind skips the file space lookup: fsID stays 0 and the code page is fixed.
      q.codePage = 0x7000;
    }
    q.objState = in->objState;
    q.ordering = 1;
    // Kind 1 gives 0, 4 gives 14, 7 gives 99, and 11 gives 98. The last value stands for 11 alone
    // because backupKind admits no other number; a new backup kind needs its own case here.
    q.vssType = k == 1 ? 0 : k == 4 ? 14 : k == 7 ? 99 : 98;
    q.groupObjIdHi = in->groupObjIdHi;
    q.groupObjIdLo = in->groupObjIdLo;
    q.backupType = in->backupType;
    q.backupDest = in->backupDest;
    char token[ZOR_PROXY_TEXT], veNode[65];
    copyText(token, sizeof token, in->requestToken);
    q.requestToken = token;
    copyText(veNode, sizeof veNode, v2 ? in->veBackupNode : "");
    // The pointer stays null for a version 1 caller and for an empty name; it never points to an
    // empty text.
    if (v2 && veNode[0]) q.veBackupNode = veNode;
    rc = icBackQrySend(c, h, &q);
  } else if (k == qtProxyVssComponents) {
    vssQryComponentsReq_t q{};
    rc = icVssQryComponentsSend(c, h, &q);
  } else if (k == qtProxyVssManagedCapacity) {
    vssQryManagedCapacityReq_t q{};
    rc = icVssQryManagedCapacitySend(c, h, &q);
  } else if (k == qtProxyFileLevelRestore) {
    fileLevelRestoreQryReq_t q{};
    rc = icFileLevelRestoreQrySend(c, h, &q);
  } else if (k == qtProxyVmInfo || k == qtProxyVmInfoAll) {
    vmInfoQryReq_t q{};
    // The two kinds share one request and differ only in this flag: 1 for qtProxyVmInfo, 0 for
    // qtProxyVmInfoAll.
    q.dmVerify = k == qtProxyVmInfo ? 1 : 0;
    q.iscsi = in->iscsi != 0;
    rc = icVmInfoQrySend(c, h, &q);
  } else if (k == qtProxyGuestInfo) {
    auto* q = static_cast<guestInfoQryReq_t*>(ZORCALLOC(1, sizeof(guestInfoQryReq_t)));
    if (q == nullptr) return proxyExit(call, ZOR_RC_NO_MEMORY);
    // The zeroed request keeps an empty guest name when the caller's version is below 2.
    if (v2) copyText(q->guestName, sizeof q->guestName, in->guestName);
    rc = icGuestInfoQrySend(c, h, q);
    ZORFREE(q);
  } else if (k == qtProxyVmInstantInfo) {
    auto* q = static_cast<vmInstantInfoQryReq_t*>(ZORCALLOC(1, sizeof(vmInstantInfoQryReq_t)));
    if (q == nullptr) return proxyExit(call, ZOR_RC_NO_MEMORY);
    if (v2) {
      copyText(q->restoreType, sizeof q->restoreType, in->restoreType);
      copyText(q->vmName, sizeof q->vmName, in->vmName);
    }
    rc = icVmInstantInfoQrySend(c, h, q);
    ZORFREE(q);
  } else if (k == qtProxyVappInfo) {
    vappInfoQryReq_t q{};
    q.dmVerify = 1;
    rc = icVappInfoQrySend(c, h, &q);
  }
  return proxyExit(call, proxyCode(rc));
}

// Builds the kvt form of the request in zeroed memory, so texts the caller left empty stay empty,
// and frees it on each path once the query has been started or refused.
extern "C" int16_t zorProxyBeginQuery(zorProxyBeginQueryIn_t* in, void* out) {
  if (!in) return 0;
  auto* q = static_cast<kvtProxyBeginQueryIn*>(ZORCALLOC(1, sizeof(kvtProxyBeginQueryIn)));
  if (q == nullptr) return proxyExit("zorProxyBeginQuery", ZOR_RC_NO_MEMORY);
  kvtObjName name;
  // The caller's version goes along unchanged, so kvtProxyBeginQuery still ignores the version 2
  // texts of an older caller although they are copied below.
  q->stVersion = in->stVersion;
  q->kvtHandle = in->zorHandle;
  q->proxyHandle = in->proxyHandle;
  q->queryType = in->queryType;
  const int32_t k = in->queryType;
  // Other kinds do not use the name and leave it null. A backup kind without a name also goes on
  // with null, and kvtProxyBeginQuery refuses it.
  if ((k == 0 || backupKind(k)) && in->objName) {
    const int16_t rc = objName2kvtObjName(&name, in->objName);
    if (rc != 0) {
      ZORFREE(q);
      return rc;
    }
    // Points to the local name above, which lives until the call below has returned.
    q->objName = &name;
  }
  q->objState = in->objState;
  q->groupObjIdHi = in->groupObjIdHi;
  q->groupObjIdLo = in->groupObjIdLo;
  q->backupType = in->backupType;
  q->backupDest = in->backupDest;
  if (in->requestToken[0]) copyText(q->requestToken, sizeof q->requestToken, in->requestToken);
  if (in->guestName[0]) copyText(q->guestName, sizeof q->guestName, in->guestName);
  if (in->restoreType[0]) copyText(q->restoreType, sizeof q->restoreType, in->restoreType);
  if (in->vmName[0]) copyText(q->vmName, sizeof q->vmName, in->vmName);
  if (in->veBackupNode[0]) copyText(q->veBackupNode, sizeof q->veBackupNode, in->veBackupNode);
  q->iscsi = in->iscsi;
  const int16_t rc = kvtProxyBeginQuery(q, out);
  ZORFREE(q);
  return rc;
}

// Reads and discards what is left of the open query up to the agent's end verb, so that the link
// session is free for the next request. A repeated call finds queryDone set and returns 0 without
// receiving.
extern "C" int16_t kvtProxyEndQuery(kvtProxyEndQueryIn* in) {
  const char* call = "kvtProxyEndQuery";
  if (!in) return proxyExit(call, ZOR_RC_NULL_PARM);
  S_DSANCHOR* a = nullptr;
  proxyEntry_t* e = nullptr;
  if (proxyFind(in->kvtHandle, in->proxyHandle, &a, &e) != 0) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  // Kinds that sent nothing to the agent have nothing to drain (a receive would wait for
  // a verb that never comes).
  if (e->queryDone || e->queryType == qtProxyFSData || e->queryType == 3 || e->queryType > 13 ||
      e->queryType < 0) {
    e->queryDone = 1;
    return proxyExit(call, 0);
  }
  C2C* c = a->dsData->proxyLink;
  const uint16_t h = static_cast<uint16_t>(e->linkHandle);
  for (;;) {
    int rc = c->C2CPutSessInRecvState(h);
    if (rc == 0) rc = c->C2CRecvVerbBuffer(h);
    if (rc != 0) return proxyExit(call, proxyCode(rc));
    const unsigned char* v = c->C2CGetVerbBuffer(h);
    if (v == nullptr) return proxyExit(call, -1);
    const unsigned code = icVerbCode(v);
    if (code == VB_diEndTxn) {
      // Set before the verb is unpacked: the end has arrived, and even if it cannot be read, a
      // further call must not wait for another one.
      e->queryDone = 1;
      uint8_t vote = 0;
      uint32_t reason = 0;
      rc = iccuUnpackEndTxn(v, &vote, &reason);
      if (rc != 0) return proxyExit(call, proxyCode(rc));
      // As in sendPerformActionReq, only a vote of 2 turns the reason into the code; the others
      // return 0.
      return proxyExit(call, vote == 2 ? static_cast<int16_t>(reason) : 0);
    }
    // Any answer of the open query is passed over, not only the backup answer: the
    // information queries end with their own answers, which are no protocol error.
    const bool answer = code == VB_diBackQryResp || code == VB_diVSSQryComponentsResp ||
                        code == VB_diVSSQryManagedCapacityResp || code == VB_diQueryVMInfoResp ||
                        code == VB_diQueryGuestInfoResp || code == VB_diQueryVMInstantInfoResp ||
                        code == VB_diQueryVappInfoResp || code == VB_diQueryFileLevelRestoreResp;
    // A verb that belongs to no query stops the draining with -1. queryDone stays 0, so a further
    // call goes on receiving.
    if (!answer) return proxyExit(call, -1);
  }
}

extern "C" int16_t zorProxyEndQuery(zorProxyEndQueryIn_t* in) { return kvtProxyEndQuery(in); }

// ---- Guest scan --------------------------------------------------------------------------

extern "C" int16_t kvtProxyStartScan(kvtProxyStartScanIn* in, kvtProxyStartScanOut* out) {
  const char* call = "kvtProxyStartScan";
  if (!in || !out) return proxyExit(call, ZOR_RC_NULL_PARM);
  S_DSANCHOR* a = nullptr;
  proxyEntry_t* e = nullptr;
  if (proxyFind(in->kvtHandle, in->proxyHandle, &a, &e) != 0) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  e->queryDone = 0;
  char domain[65], user[65], pw[65];
  copyText(domain, sizeof domain, in->scanDomainName);
  copyText(user, sizeof user, in->domainPasswordUser);
  copyText(pw, sizeof pw, in->scanDomainPassword);
  // Tested after the copying, so a missing text and an empty one are refused alike.
  if (!domain[0] || !user[0] || !pw[0]) {
    // A password may have been given while the domain or user was missing, so the refusal wipes it
    // too.
    encWipe(pw, sizeof pw);
    return proxyExit(call, ZOR_RC_NULL_PARM);
  }
  startScanResp_t r;
  memset(&r, 0, sizeof r);
  r.scanTokenSize = 129;
  startScanReq_t q;
  memset(&q, 0, sizeof q);
  snprintf(q.scanDomainName, sizeof q.scanDomainName, "%s", domain);
  // Only the characters are copied; the terminator comes from the zeroing of q above, which
  // therefore has to stay ahead of these lines.
  memcpy(q.domainPasswordUser, user, strlen(user));
  memcpy(q.scanDomainPassword, pw, strlen(pw));
  const int rc = icStartScanSend(a->dsData->proxyLink, static_cast<uint16_t>(e->linkHandle), &q, &r);
  // The request holds its own copies of the user and password, so it is wiped together with the
  // local buffers, whatever the result of the exchange.
  encWipe(&q, sizeof q);
  encWipe(pw, sizeof pw);
  encWipe(user, sizeof user);
  // Filled even when the exchange failed; r was zeroed, so fields that were not answered read as
  // an empty token and code 0. The return value is the code of the exchange and out->rc the one in
  // the answer, so callers need to look at both.
  copyText(out->scanToken, sizeof out->scanToken, r.scanToken);
  out->rc = static_cast<int16_t>(r.returnCode);
  return proxyExit(call, proxyCode(rc));
}

extern "C" int16_t zorProxyStartScan(zorProxyStartScanIn_t* in, zorProxyStartScanOut_t* out) {
  if (!in || !out) return 0;
  kvtProxyStartScanIn i;
  // Texts skipped below stay empty through this zeroing, and kvtProxyStartScan then refuses the
  // call.
  memset(&i, 0, sizeof i);
  i.stVersion = in->stVersion;
  i.kvtHandle = in->zorHandle;
  i.proxyHandle = in->proxyHandle;
  if (!empty(in->scanDomainName)) copyText(i.scanDomainName, sizeof i.scanDomainName, in->scanDomainName);
  if (!empty(in->domainPasswordUser)) copyText(i.domainPasswordUser, sizeof i.domainPasswordUser, in->domainPasswordUser);
  if (!empty(in->scanDomainPassword)) copyText(i.scanDomainPassword, sizeof i.scanDomainPassword, in->scanDomainPassword);
  const int16_t rc = kvtProxyStartScan(&i, out);
  // This copy holds the password as well and is wiped before returning, on success and on refusal.
  encWipe(&i, sizeof i);
  return rc;
}
