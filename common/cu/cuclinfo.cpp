// Client information, statistics and other small exchanges outside a larger conversation.
#include "common/cu/cuclinfo.h"

#include <cstring>

#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

enum : unsigned { kEndTxn = 0x13 };

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
}

}  // namespace

int cuSendGetClientInfoResp(Sess_o* sess, char* verifier, lanFreeOptions* record) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_GETCLIENTINFORESP_FIXED);
  b[12] = 2;
  unsigned long n = 0;
  if (verifier && *verifier) {
    int rc = cuInsertVerb(11, NOENCODE, verifier, reinterpret_cast<char*>(b + CU_GETCLIENTINFORESP_FIXED), &n, sess,
                          0, cuGetClientType(sess), 0);
    if (rc != 0) return rc;
  }
  unsigned L = static_cast<unsigned>(n);
  SetVchar(b + 13, 0, L);
  SetVchar(b + 17, L, CU_LANFREE_OPTIONS_LEN);
  memcpy(b + CU_GETCLIENTINFORESP_FIXED + L, record, CU_LANFREE_OPTIONS_LEN);
  SetVerbHdrExt(b, VB_GetClientInfoResp, CU_GETCLIENTINFORESP_FIXED + L + CU_LANFREE_OPTIONS_LEN);
  // Not dumped: it carries the password.
  int rc = sess->sessSendVerb(b);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: Error %d sending GetClientInfoResp\n", "cuSendGetClientInfoResp()",
             rc);
    return rc;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: Sent GetClientInfoResp\n", "cuSendGetClientInfoResp()");
  return 0;
}

int sendClientInfo(Sess_o* sess) {
  // The password goes only to the storage agent the session runs through.
  if (sess == nullptr || sess->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_STORAGE_AGENT) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sendClientInfo: not a session through a storage agent\n");
    return RC_PROTOCOL;
  }
  lanFreeOptions r;
  memset(&r, 0, sizeof r);
  r.useTrustedAgent = sess->sessGetBool(SESS_ATTR_TRUSTED_AGENT) ? 1 : 0;
  if (clientOptions* o = sess->sessGetOptions()) {
    StrCopyTrunc(r.passwordDir, sizeof r.passwordDir, o->passwordDir);
    StrCopyTrunc(r.clientDir, sizeof r.clientDir, o->clientDir);
    StrCopyTrunc(r.serverName, sizeof r.serverName, o->serverName);
    StrCopyTrunc(r.language, sizeof r.language, o->language);
    StrCopyTrunc(r.errorLogName, sizeof r.errorLogName, o->errorLogName);
    r.tcpPort = o->tcpPort;
    r.tcpClientPort = o->tcpClientPort;
    r.tcpWindowSize = o->tcpWindowSize;
    r.tcpSendBuffSize = o->tcpSendBuffSize;
    r.tcpDebug = o->tcpDebug;
    r.tcpNoDelay = o->tcpNoDelay;
    r.tcpBuffSize = static_cast<int32_t>(o->tcpBuffSize);
    memcpy(r.icssName, o->icssName, strnlen(o->icssName, sizeof r.icssName));
    StrCopyTrunc(r.tcpServerAddress, sizeof r.tcpServerAddress, o->tcpServerAddress);
    StrCopyTrunc(r.tcpClientAddress, sizeof r.tcpClientAddress, o->tcpClientAddress);
    r.commMethod = o->commMethod;
    r.lanFreeSsl = o->lanFreeSsl;
    r.enableLanFree = o->enableLanFree;
    r.lanFreeCommMethod = o->lanFreeCommMethod;
    r.lanFreeTcpPort = o->lanFreeTcpPort;
    StrCopyTrunc(r.lanFreeTcpServerAddress, sizeof r.lanFreeTcpServerAddress, o->lanFreeTcpServerAddress);
    r.lanFreeShmPort = o->lanFreeShmPort;
  }
  r.clientType = static_cast<int32_t>(cuGetClientType(sess));
  char verifier[SESS_PSWD_LEN] = {};
  StrCopyTrunc(verifier, sizeof verifier, sess->sessGetPassword());
  int rc = cuSendGetClientInfoResp(sess, verifier, &r);
  encWipe(verifier, sizeof verifier);
  return rc;
}

int cuSendClientInfo(Sess_o* sess) { return sendClientInfo(sess); }

int cuGetStats(Sess_o* sess) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_GETSTATS_LEN);
  b[12] = 1;
  SetVerbHdrExt(b, VB_GetStats, CU_GETSTATS_LEN);
  dump(b);
  return sess->sessSendVerb(b);
}

int cuGetStatsRespVerb(Sess_o* sess, unsigned long* bytesSent, unsigned long* bytesRecv, unsigned long* dataSent,
                       unsigned long* dataRecv) {
  unsigned char* v = nullptr;
  int rc = sess->sessRecvVerb(&v);
  if (rc != 0) return rc;
  dump(v);
  if (GetVerbCode(v) != VB_GetStatsResp || GetVerbLen(v) < 45) return RC_PROTOCOL;
  const vbFields fv(v);
  try {
    *bytesSent = static_cast<unsigned long>(fv.pair(13));
    *bytesRecv = static_cast<unsigned long>(fv.pair(21));
    *dataSent = static_cast<unsigned long>(fv.pair(29));
    *dataRecv = static_cast<unsigned long>(fv.pair(37));
  } catch (int thrown) {
    return thrown;
  }
  return 0;
}

int cuSendVsTxnMcSetting(Sess_o* sess, unsigned mgmtClass, unsigned copyGroup, int archive) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_SESSION_GONE;
  memset(b, 0, CU_VSTXNMCSETTING_LEN);
  SetVerbHdrExt(b, VB_VsTxnMcSetting, CU_VSTXNMCSETTING_LEN);
  SetFour(b + 12, copyGroup);
  SetFour(b + 16, mgmtClass);
  b[20] = archive ? 1 : 0;
  dump(b);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "%s: Sending VsTxnMcSetting verb: mcNum = %d,cgNum = %d isArchiveTxn = %s\n", "cuSendVsTxnMcSetting()",
           static_cast<int>(mgmtClass), static_cast<int>(copyGroup), archive ? "bTrue" : "bFalse");
  int rc = sess->sessSendVerb(b);
  if (rc != 0)
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: Error %d sending VsTxnMcSetting\n", "cuSendVsTxnMcSetting()", rc);
  return rc;
}

int cuGetNewClientSession(Sess_o* sess) {
  unsigned char* v = nullptr;
  int rc = sess->sessRecvVerb(&v);
  if (rc != 0) return rc;
  dump(v);
  return GetVerbCode(v) == VB_NewClientSession ? 0 : 136;
}

int cuCheckSchedPing(Sess_o* sess, CSSchedPingVerb* verb) {
  const char* fn = "cuProcessSchedPing()";
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "%s: Entering\n", fn);
  int rc = CU_RC_SCHEDPING;
  if (verb == nullptr || sess == nullptr) {
    TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "%s: The verb parameter is NULL! Exiting, rc = %d\n", fn, rc);
    return rc;
  }
  const unsigned char* v = reinterpret_cast<const unsigned char*>(verb);
  dump(v);
  char name[65] = {};
  try {
    if (GetVerbCode(v) != VB_CSSchedPing || GetVerbLen(v) < CU_SCHEDPING_FIXED) throw 136;
    const vbFields fv(v);
    cuExtractVcharFunc(11, v, fv.vchar(4), v + CU_SCHEDPING_FIXED, name, sizeof name, sess, 0, cuGetClientType(sess),
                       "nodeName", trSrcFile, __LINE__);
    const char* want = sess->sessGetBool(SESS_ATTR_ASNODE_WANTED) ? sess->sessGetString(SESS_ATTR_ASNODE)
                                                               : sess->sessGetString(SESS_ATTR_NODENAME);
    if (want && strcmp(name, want) == 0) {
      rc = 0;
    } else {
      TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "%s: The node name doesn't match\n", fn);
    }
  } catch (int thrown) {
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "%s: Caught %d\n", fn, thrown);
  }
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "%s: Exiting, rc = %d\n", fn, rc);
  return rc;
}

int cuProcessSchedPing(Sess_o* sess, CSSchedPingVerb* verb) {
  sessLayerFuncs_t f = sessGetLayerFuncs();
  return f.processSchedPing ? f.processSchedPing(sess, verb) : cuCheckSchedPing(sess, verb);
}

int cuSendQryNodes(Sess_o* sess, char* nodeName, unsigned char nodeType) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_SESSION_GONE;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering cuSendQryNodes()\n");
  memset(b, 0, CU_QRYNODES_FIXED);
  SetTwo(b + 12, 1);
  unsigned long n = 0;
  if (nodeName && *nodeName) {
    if (strlen(nodeName) > CU_QRYNODES_MAX_NAME) return RC_INVALID_PARM;
    char work[CU_QRYNODES_MAX_NAME + 1];
    snprintf(work, sizeof work, "%s", nodeName);
    StrUpper7Bit(work);
    int rc = cuInsertVerb(11, NOENCODE, work, reinterpret_cast<char*>(b + CU_QRYNODES_FIXED), &n, sess, 0,
                          cuGetClientType(sess), 0);
    if (rc != 0) return rc;
  }
  SetVchar(b + 14, 0, static_cast<unsigned>(n));
  b[18] = nodeType;
  SetVerbHdrExt(b, VB_QryNodes, CU_QRYNODES_FIXED + static_cast<unsigned>(n));
  dump(b);
  return sess->sessSendVerb(b);
}

int cuGetQryNodesResp(Sess_o* sess, char* nodeName, unsigned char* nodeType, char* platform, char* policyDomain,
                      unsigned* daysSinceLastAccess, unsigned* daysSincePasswordSet, int* locked) {
  const char* fn = "cuGetQryNodesResp()";
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering %s\n", fn);
  unsigned char* v = nullptr;
  int rc = sess->sessRecvVerb(&v);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: Received %d from sessRecvVerb", fn, rc);
    return rc;
  }
  try {
    unsigned code = GetVerbCode(v), len = GetVerbLen(v);
    const vbFields fv(v);
    if (code == VB_QryNodesResp) {
      if (len < CU_QRYNODESRESP_FIXED) throw 136;
      if (fv.u16(12) != 1) throw RC_BAD_VERB;
      const unsigned char* data = v + CU_QRYNODESRESP_FIXED;
      cliType_t ct = cuGetClientType(sess);
      cuExtractVcharFunc(11, v, fv.vchar(14), data, nodeName, 65, sess, 0, ct, "nodeName", trSrcFile, __LINE__);
      cuExtractVcharFunc(11, v, fv.vchar(19), data, platform, 17, sess, 0, ct, "platform", trSrcFile, __LINE__);
      cuExtractVcharFunc(11, v, fv.vchar(23), data, policyDomain, 31, sess, 0, ct, "policyDomain", trSrcFile, __LINE__);
      *nodeType = fv.u8(18);
      *daysSinceLastAccess = fv.u32(27);
      *daysSincePasswordSet = fv.u32(31);
      *locked = fv.u8(35) == 1 ? 1 : 0;
      rc = 0;
    } else if (code == kEndTxn && len >= 6) {
      dump(v);
      if (fv.u8(4) != 2) {
        rc = RC_NO_MORE;
      } else {
        if (fv.u8(5) == 2) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: Server returned NO_MATCH.\n", fn);
        // An abort never reads as an answer.
        rc = fv.u8(5) != 0 ? fv.u8(5) : 136;
      }
    } else {
      rc = RC_BAD_VERB;
    }
  } catch (int thrown) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: Caught %d\n", fn, thrown);
    rc = thrown;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: Exiting with rc = %d\n", fn, rc);
  return rc;
}

int cuSendDedupParmsQry(Sess_o* sess) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_SESSION_GONE;
  if (!sess->sessTestFuncMap(SESS_FUNC_DEDUP)) return RC_SESSION_GONE;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering cuSendDedupParmsQry()\n");
  memset(b, 0, CU_DEDUPPARMSQRY_LEN);
  b[12] = sess->sessTestFuncMap(SESS_FUNC_DEDUP_PARMS2) ? 2 : 1;
  SetTwo(b + 13, CU_DEDUPPARMSQRY_LEN);
  SetVerbHdrExt(b, VB_DedupParmsQry, CU_DEDUPPARMSQRY_LEN);
  dump(b);
  return sess->sessSendVerb(b);
}

int cuGetDedupParmsQryResp(Sess_o* sess) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering cuGetDedupParmsQryResp()\n");
  unsigned char* v = nullptr;
  int rc = sess->sessRecvVerb(&v);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuGetDedupParmsQryResp(): Received %d from sessRecvVerb", rc);
    return rc;
  }
  dump(v);
  // Only a whole answer is stored.
  if (GetVerbCode(v) != VB_DedupParmsQryResp || GetVerbLen(v) < CU_DEDUPPARMSRESP_LEN) return RC_PROTOCOL;
  auto* so = dynamic_cast<SessionObject*>(sess);
  if (so == nullptr) return RC_UNEXPECTED;
  const vbFields fv(v);
  try {
    const uint64_t rabin = fv.u64(17);
    const uint32_t minChunk = fv.u32(29), maxChunk = fv.u32(33);
    so->sessSetUint8(SESS_ATTR_DIST_DEDUP, fv.u8(15));
    so->sessSetUint8(SESS_ATTR_HASH_ALGORITHMS, fv.u8(16));
    so->sessSetUint64(SESS_ATTR_RABIN_MASK, rabin);
    so->sessSetUint32(SESS_ATTR_MIN_FILE_SIZE, fv.u32(25));
    so->sessSetUint32(SESS_ATTR_MIN_CHUNK_SIZE, minChunk);
    so->sessSetUint32(SESS_ATTR_MAX_CHUNK_SIZE, maxChunk);
    so->sessSetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE, fv.u64(37));
    if (fv.u8(12) >= 2) {
      so->sessSetUint32(SESS_ATTR_TIER2_FILE_SIZE_MB, fv.u32(45));
      so->sessSetUint64(SESS_ATTR_RABIN_MASK_T2, fv.u64(49));
      so->sessSetUint32(SESS_ATTR_MIN_CHUNK_SIZE_T2, fv.u32(57));
      so->sessSetUint32(SESS_ATTR_MAX_CHUNK_SIZE_T2, fv.u32(61));
      so->sessSetUint32(SESS_ATTR_TIER3_FILE_SIZE_MB, fv.u32(65));
      so->sessSetUint64(SESS_ATTR_RABIN_MASK_T3, fv.u64(69));
      so->sessSetUint32(SESS_ATTR_MIN_CHUNK_SIZE_T3, fv.u32(77));
      so->sessSetUint32(SESS_ATTR_MAX_CHUNK_SIZE_T3, fv.u32(81));
    } else {
      so->sessSetUint64(SESS_ATTR_RABIN_MASK_T2, rabin);
      so->sessSetUint64(SESS_ATTR_RABIN_MASK_T3, rabin);
      so->sessSetUint32(SESS_ATTR_TIER2_FILE_SIZE_MB, CU_DEDUP_T1_FILESIZE_MB);
      so->sessSetUint32(SESS_ATTR_TIER3_FILE_SIZE_MB, CU_DEDUP_T1_FILESIZE_MB);
      so->sessSetUint32(SESS_ATTR_MIN_CHUNK_SIZE_T2, minChunk);
      so->sessSetUint32(SESS_ATTR_MIN_CHUNK_SIZE_T3, minChunk);
      so->sessSetUint32(SESS_ATTR_MAX_CHUNK_SIZE_T2, maxChunk);
      so->sessSetUint32(SESS_ATTR_MAX_CHUNK_SIZE_T3, maxChunk);
    }
    if (TEST_MAXCLIENTDEDUPOBJSIZE.on && TEST_MAXCLIENTDEDUPOBJSIZE.value != 0)
      so->sessSetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE, static_cast<uint64_t>(TEST_MAXCLIENTDEDUPOBJSIZE.value) * 1024000ull);
  } catch (int thrown) {
    return thrown;
  }
  return 0;
}
