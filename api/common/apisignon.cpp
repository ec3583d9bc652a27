// The stepwise sign-on, in which the application carries the authentication exchange
// itself, and the re-sign-on that updates a node's password verifier.  The exchange's
// bytes are the application's and the server's: the library only carries them.
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apibind.h"
#include "api/common/apiinit.h"
#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/com/ctl/sessauth.h"
#include "common/cu/cupswdenc.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/ctl/sesspswd.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cucommon.h"
#include "common/enc/crypto.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/opt/srv/optsrvopt.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"

namespace {

enum : uint8_t { API_SESS_TYPE = 4, VERIFIER_SESS_TYPE = 8, SESS_MODE_LANFREE = 1, ADMIN_ID_TYPE = 1 };
enum : int { OPT_NO_MATCH = 2 };

SessionObject* sessOf(DSDATA* ds) { return static_cast<SessionObject*>(ds->sessP); }

bool isEmpty(const char* s) { return !s || !s[0]; }

int16_t release(uint32_t* handleP, int16_t rc) {
  ApiCleanUp(handleP, rc);
  return rc;
}

// Sends the application's authentication data: the older single-buffer verb or the
// extended one with both buffers.  0, 109 for a length past the record's buffers, or
// the send's code.
int sendAuthData(SessionObject* s, int legacy, const uint8_t* d1, uint64_t l1, const uint8_t* d2, uint64_t l2) {
  if (l1 > ZOR_MAX_AUTHDATA_LENGTH || l2 > ZOR_MAX_AUTHDATA_LENGTH) return ZOR_RC_NULL_PARM;
  if (legacy) return cuSignOnAuth(s, d1, static_cast<unsigned>(l1));
  return cuSignOnAuthEx(s, d1, static_cast<unsigned>(l1), d2, static_cast<unsigned>(l2));
}

// The sign-on verbs of a session opened and identified: 0 or the code of the answer
// that failed (the session is then signed off).
int ApiIssueSignOn(SessionObject* s, clientOptions* o) {
  s->sessSetUint8(SESS_ATTR_USERID_STATE, USERID_STATE_NODE);
  s->sessSetString(SESS_ATTR_NODENAME, o->nodeName);
  if (!s->sessTestFuncMap(SESS_FUNC_LARGE_BUFFERS) && s->sessGetBool(SESS_ATTR_LARGE_BUFFERS)) {
    trNlsPrintf(trSrcFile, __LINE__, 20777);
    s->sessSetBool(SESS_ATTR_LARGE_BUFFERS, false);
  }
  // The enhanced verb goes with a node's sign-on to a server that knows it, as the
  // session layer sends it.
  const bool enhanced = s->sessGetUint8(SESS_ATTR_ID_TYPE) != ADMIN_ID_TYPE && s->sessTestFuncMap(SESS_FUNC_ENHANCED);
  int rc = cuSignOn(s);
  if (rc == 0 && enhanced) rc = cuSignOnEnhanced(s);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20015, rc);
    Logoff(s);
    return rc;
  }
  auto fail = [&](int code) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20016, code);
    s->sessSetUint8(SESS_ATTR_BROKEN, 1);
    Logoff(s);
    return code;
  };
  int ch = 0;
  if (enhanced) {
    ch = cuSignOnEResp(s);
    switch (ch) {
      case PSWD_RC_NODE_UNKNOWN: s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_NODE_UNKNOWN); break;
      case RC_NODE_LOCKED: s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_LOCKED); break;
      case 71: s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_USERID_UNKNOWN); break;
      case RC_PSWD_EXPIRED: s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_USERID_EXPIRED); break;
      default: break;
    }
    if (ch < -49 || ch == RC_PROTOCOL || ch == RC_NO_MEMORY) return fail(ch);
  }
  rc = cuSignOnResp(s);
  if (rc == RC_PSWD_EXPIRED) {
    s->sessSetUint8(SESS_ATTR_PSWD_STATE, ch == RC_PSWD_EXPIRED ? 4 : 2);
    return rc;
  }
  if (rc == 0 && ch == 0) return 0;
  return fail(rc != 0 ? rc : ch);
}

// A session signed on by the application's exchange: its options and its policy.
int16_t finishSignOn(S_DSANCHOR* a, uint32_t* handleP) {
  DSDATA* ds = a->dsData;
  SessionObject* s = sessOf(ds);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorInit Session started Handle = %d. Use TrustedAgent = %s.\n", a->handle,
           s->sessGetBool(SESS_ATTR_TRUSTED_AGENT) ? "Yes" : "No");
  ds->state = ST_IDLE;
  int rc = optSendQuery(s);
  if (rc == OPT_NO_MATCH) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "checkSession(): optSendQuery(): RC_ABORT_NO_MATCH\n");
    rc = 0;
  }
  if (rc == 0) {
    policyObject_t* p = s->sessGetPolicyObject();
    const char* node = s->sessGetString(SESS_ATTR_FROM_NODE);
    apiPolicyLock();
    rc = p && p->psqSendQuery ? p->psqSendQuery(p, s, node ? node : "") : RC_UNEXPECTED;
    apiPolicyUnlock();
  }
  if (rc != 0) return release(handleP, static_cast<int16_t>(rc));
  anSetSessionFacts(a, 1, 0);
  return 0;
}

int16_t ApiSignOn(uint32_t* handleP, kvtSignOnIn_t* in, kvtSignOnOut_t* out) {
  int16_t rc = static_cast<int16_t>(psIsEntryAllowed(1));
  if (rc != 0) return rc;
  if (!handleP || !in || !out) return ZOR_RC_NULL_PARM;
  *handleP = 0;
  S_DSANCHOR* a = nullptr;
  rc = apiNewHandle(handleP, in->configfile, in->options, "kvtSignOnAsAdmin", &a);
  if (rc != 0) return rc;
  DSDATA* ds = a->dsData;
  rc = apiHandleOptions(a, in->applType, in->dirDelimiter, in->useUnicode, in->configfile, in->options, "ApiSignOn");
  if (rc != 0) return release(handleP, rc);
  clientOptions* o = ds->optP;
  ds->sessP = new_SessionObject(o, 1);
  if (!ds->sessP) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiSignOn: new_SessionObject() failed!\n");
    return release(handleP, ZOR_RC_NO_MEMORY);
  }
  SessionObject* s = sessOf(ds);
  s->sessSetUint8(SESS_ATTR_SESS_TYPE, API_SESS_TYPE);
  if (o->enableLanFree) {
    if (APISingleThread) {
      const char* text = "ApiInitEx: Error: ENABLELANFREE option not valid  for single threaded applications.\n";
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text);
      LogMsg(text);
      return release(handleP, ZOR_RC_NULL_PARM);
    }
    s->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_LANFREE);
  }
  instrObj.instrStart(instrAPI);
  rc = CheckNodeName(a, in->nodeName, in->ownerName);
  if (rc != 0) return release(handleP, rc);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "applType : >%s<, configfile : >%s<, options >%s<\n", ds->applType,
           in->configfile ? in->configfile : "", in->options ? in->options : "");
  rc = apiSessionPrep(a, in->ownerName, ds->applType, in->crossPlatform);
  if (rc != 0) return release(handleP, rc);
  if (!isEmpty(in->userName)) {
    s->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
    s->sessSetString(SESS_ATTR_USERID, in->userName);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Use Enhanced Auth userName >%s<  \n", in->userName);
  }
  ds->state = ST_IDLE;
  if (s->sessGetState() != sUninit) return ZOR_RC_UNEXPECTED;
  rc = static_cast<int16_t>(scInitializeTheSession(s));
  if (rc == 0) rc = static_cast<int16_t>(scIdentifyTheSession(s));
  if (rc == 0) rc = static_cast<int16_t>(ApiIssueSignOn(s, o));
  out->stVersion = 1;
  out->authorityInfo = s->sessGetUint16(SESS_ATTR_USERID_AUTHS);
  if (rc != 0) {
    if (rc == RC_PSWD_EXPIRED) return rc;
    return release(handleP, rc);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiSignOn Session started Handle = %d. Use TrustedAgent = %s.\n", a->handle,
           s->sessGetBool(SESS_ATTR_TRUSTED_AGENT) ? "Yes" : "No");
  TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiSignOn(): node parm = >%s<.\n", in->nodeName ? in->nodeName : "");
  TRACE_VA(TR_API, trSrcFile, __LINE__, "         owner parm = %s.\n", in->ownerName ? in->ownerName : "");
  TRACE_VA(TR_API, trSrcFile, __LINE__, "ArchiveRetentionProtection: client: = %s server: %s.\n",
           a->dsData->optP && a->dsData->optP->enableArchiveRetentionProtection ? "Yes" : "No",
           s->sessTestFuncMap(SESS_FUNC_RETENTION_PROT) ? "Yes" : "No");
  return 0;
}

// The code of the extended result: the identity that passed decides, so an expired
// password of the one that passed counts even though the other part did not run.
int combinedResult(int rc, int nodeResult, int userResult) {
  if (rc != 0) return rc;
  if (nodeResult == 0 || userResult == 0) return 0;
  if (nodeResult == RC_PSWD_EXPIRED || userResult == RC_PSWD_EXPIRED) return RC_PSWD_EXPIRED;
  if (nodeResult == PSWD_RC_EXPIRING || userResult == PSWD_RC_EXPIRING) return 0;
  return rc;
}

}  // namespace

extern "C" {

int16_t kvtSignOnAsAdmin(kvtUint32_t* handleP, kvtSignOnIn_t* in, kvtSignOnOut_t* out) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtSignOnAsAdmin ENTRY: kvtHandle=%d \n", handleP ? static_cast<int>(*handleP) : 0);
  zorInitMutexLock();
  const int16_t rc = ApiSignOn(handleP, in, out);
  zorInitMutexUnLock();
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "kvtSignOnAsAdmin", rc);
  return rc;
}

int16_t kvtSignOnAuthEx(kvtUint32_t handle, kvtSignOnAuthExIn_t* in, kvtSignOnAuthExOut_t* out) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtSignOnAuthEx() ENTRY: kvtHandle=%d \n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return rc;
  if (!in || !out) return ZOR_RC_NULL_PARM;
  SessionObject* s = sessOf(a->dsData);
  if (!s) return ZOR_RC_NO_SESS_BLK;
  rc = static_cast<int16_t>(sendAuthData(s, in->legacyAuth, in->authData, in->authDataLen, in->authData2,
                                         in->authData2Len));
  unsigned l1 = ZOR_MAX_AUTHDATA_LENGTH, l2 = ZOR_MAX_AUTHDATA_LENGTH;
  if (rc == 0) {
    if (in->legacyAuth) {
      rc = static_cast<int16_t>(cuGetSignOnAuth(s, out->authData, &l1));
      l2 = 0;
    } else {
      rc = static_cast<int16_t>(cuGetSignOnAuthEx(s, out->authData, &l1, out->authData2, &l2));
    }
  }
  out->stVersion = 1;
  out->authDataLen = rc == 0 ? l1 : 0;
  out->authData2Len = rc == 0 ? l2 : 0;
  out->rc = rc;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "kvtSignOnAuthEx", rc);
  return rc;
}

int16_t kvtSoAuthResult(kvtUint32_t* handleP, kvtSoAuthResultIn_t* in, kvtSoAuthResultOut_t* out) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtSoAuthResult() ENTRY \n");
  if (!handleP) return ZOR_RC_NULL_PARM;
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(*handleP, &a);
  if (rc != 0) return rc;
  if (!in || !out) return ZOR_RC_NULL_PARM;
  SessionObject* s = sessOf(a->dsData);
  if (!s) return ZOR_RC_NO_SESS_BLK;
  rc = static_cast<int16_t>(sendAuthData(s, in->legacyAuth, in->authData, in->authDataLen, in->authData2,
                                         in->authData2Len));
  if (rc != 0) return rc;
  memset(out, 0, sizeof *out);
  out->stVersion = 1;
  nfDate d1{}, d2{};
  static_assert(sizeof(nfDate) <= sizeof out->date1, "a wire date fits the record");
  if (in->legacyAuth) {
    rc = static_cast<int16_t>(cuGetAuthResult(s, &d1));
    if (rc == RC_AUTH_FAILED) s->sessSetUint8(SESS_ATTR_BROKEN, 1);
    out->result = static_cast<uint16_t>(rc);
    out->reason = rc != 0 ? RC_AUTH_FAILED : 0;
    memcpy(out->date1, &d1, sizeof d1);
    if (rc == 0) s->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "kvtSoAuthResult", rc);
    return rc;
  }
  int nodeResult = 0, userResult = 0;
  unsigned char key[64];
  unsigned keyLen = sizeof key;
  int r = cuGetAuthResultEx(s, &nodeResult, &userResult, &d1, &d2, key, &keyLen);
  // A verb that did not come in carries no parts.
  if (r != 0 && r != RC_AUTH_FAILED && r != 80) keyLen = 0;
  else r = combinedResult(r, nodeResult, userResult);
  rc = static_cast<int16_t>(r);
  // The part that ran for the identity signing on names the reason.
  out->reason = static_cast<uint16_t>(s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ) ? userResult : nodeResult);
  out->result = static_cast<uint16_t>(rc);
  memcpy(out->date1, &d1, sizeof d1);
  memcpy(out->date2, &d2, sizeof d2);
  if (rc == 0 && keyLen > 0) {
    unsigned char plain[96];
    unsigned plainLen = sizeof plain;
    rc = static_cast<int16_t>(scPswdDecrypt(s, key, keyLen, plain, &plainLen));
    if (rc == 0 && plainLen >= 32) s->sessSetSignOnKey(plain);
    else if (rc == 0) rc = RC_AUTH_FAILED;
    encWipe(plain, sizeof plain);
  }
  encWipe(key, sizeof key);
  if (rc != 0) {
    // The server ends the connection of a failed exchange: nothing more is sent on it.
    if (rc == RC_AUTH_FAILED) s->sessSetUint8(SESS_ATTR_BROKEN, 1);
    if (rc != RC_PSWD_EXPIRED && rc != RC_AUTH_FAILED && rc != RC_NODE_LOCKED) rc = release(handleP, rc);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "kvtSoAuthResult", rc);
    return rc;
  }
  s->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
  rc = finishSignOn(a, handleP);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "kvtSoAuthResult", rc);
  return rc;
}

int16_t kvtBeginVerifierUpdate(kvtUint32_t handle, kvtBeginVerifierUpdateIn_t* in, kvtVerifierUpdateOut_t* out) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtBeginVerifierUpdate() ENTRY: kvtHandle=%d \n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return rc;
  if (!in || !out) return ZOR_RC_NULL_PARM;
  SessionObject* s = sessOf(a->dsData);
  if (!s) return ZOR_RC_NO_SESS_BLK;
  out->stVersion = 1;
  rc = static_cast<int16_t>(Logoff(s));
  if (rc != 0) return rc;
  if (!s->sessTestFuncMap(SESS_FUNC_NAS) || in->skipSignOn == 1) return 0;
  if (isEmpty(in->nodeName) || strnlen(in->nodeName, 65) > 64) return ZOR_RC_NULL_PARM;
  s->sessSetUint8(SESS_ATTR_SESS_TYPE, VERIFIER_SESS_TYPE);
  const uint8_t idType = s->sessGetUint8(SESS_ATTR_ID_TYPE);
  char node[65] = "";
  if (const char* n = s->sessGetString(SESS_ATTR_NODENAME)) snprintf(node, sizeof node, "%s", n);
  s->sessSetUint8(SESS_ATTR_ID_TYPE, ADMIN_ID_TYPE);
  s->sessSetString(SESS_ATTR_NODENAME, in->nodeName);
  rc = static_cast<int16_t>(scInitializeTheSession(s));
  if (rc == 0) rc = static_cast<int16_t>(scIdentifyTheSession(s));
  if (rc == 0) rc = static_cast<int16_t>(scSignOnTheSession(s));
  s->sessSetUint8(SESS_ATTR_ID_TYPE, idType);
  s->sessSetString(SESS_ATTR_NODENAME, node);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "kvtBeginVerifierUpdate", rc);
  return rc;
}

int16_t kvtVerifierUpdate(kvtUint32_t handle, kvtVerifierUpdateIn_t* in, kvtVerifierUpdateOut_t* out) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtVerifierUpdate() ENTRY: kvtHandle=%d \n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return rc;
  if (!in || !out) return ZOR_RC_NULL_PARM;
  if (in->verifierLen > ZOR_MAX_VERIFIER_LENGTH || in->verifier2Len > ZOR_MAX_VERIFIER_LENGTH) return ZOR_RC_NULL_PARM;
  SessionObject* s = sessOf(a->dsData);
  if (!s) return ZOR_RC_NO_SESS_BLK;
  rc = static_cast<int16_t>(cuSendVerUpdVerb(s, in->verifier, static_cast<unsigned>(in->verifierLen), in->verifier2,
                                             static_cast<unsigned>(in->verifier2Len)));
  out->stVersion = 1;
  if (rc == 0) rc = static_cast<int16_t>(Logoff(s));
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "kvtVerifierUpdate", rc);
  return rc;
}

}  // extern "C"
