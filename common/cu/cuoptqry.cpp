// The client option query with its answers, and the open registration of a new node.
#include "common/cu/cuoptqry.h"

#include <cstring>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cumisc.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {
// Asks the server for client options and registers a new node, each inside a transaction. cuOptQry
// opens the transaction and sends the query; the caller then calls cuGetOptQryResp until it
// returns something other than RC_CONTINUE, so two answers and a committed end give 140, 140 and
// 0. cuOpenReg runs its whole transaction in one call, from the checks to the server's vote.
enum : unsigned char { kEndTxn = 0x13, kVoteAbort = 2, kReasonNoSet = 2 };
}

int cuOptQry(Sess_o* sess) {
  if (TR_ENTER && TR_DEBUG) TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Entering function: cuOptQry\n");
  int rc = cuBeginTxn(sess);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20135, rc);
    return rc;
  }
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_SESSION_GONE;
  memset(b, 0, CU_OPTQRY_LEN);
  SetVerbHdr(b, VB_OptQry, CU_OPTQRY_LEN);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, b);
  rc = sess->sessSendVerb(b);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20137, rc);
  return rc;
}

int cuGetOptQryResp(Sess_o* sess, char** optData, uint16_t* optDataLen) {
  *optData = nullptr;
  *optDataLen = 0;
  if (TR_ENTER && TR_DEBUG) TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Entering function: cuGetOptQryResp\n");
  unsigned char* v = nullptr;
  int rc = sess->sessRecvVerb(&v);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetOptQryResp: Received rc: %d from sessRecvVerb\n", rc);
    return rc;
  }
  unsigned code = GetVerbCode(v), len = GetVerbLen(v);
  uint8_t vote = 0, endReason = 0;
  // An EndTxn whose fields cannot be read falls through to the out-of-sequence return below.
  if (code == kEndTxn && vbEndTxnFields(v, &vote, &endReason)) {
    if (vote != kVoteAbort) return 0;
    int reason = endReason;
    if (reason != kReasonNoSet)
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuGetOptQryResp(): received reason code %d from server.\n", reason);
    // An abort never reads as a clean end.
    return reason != 0 ? reason : 136;
  }
  // The length is tested first because the descriptor at 4 lies in the fixed part; a shorter verb
  // ends as RC_PROTOCOL.
  if (code == VB_OptQryResp && len >= CU_OPTQRYRESP_FIXED) {
    const unsigned char* field = nullptr;
    unsigned short n = 0;
    // A bad field is reported by a thrown int. The outputs are still null and 0 then, since they
    // are set only after the field has passed.
    try {
      n = cuGetVcharFunc(v, vbFields(v).vchar(4), v + CU_OPTQRYRESP_FIXED, &field, "optData", trSrcFile, __LINE__);
    } catch (int thrown) {
      return thrown;
    }
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetOptQryResp: Got a OptQryResp of length: %u\n",
             static_cast<unsigned>(n));
    *optData = reinterpret_cast<char*>(const_cast<unsigned char*>(field));
    *optDataLen = n;
    return RC_CONTINUE;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetOptQryResp: Out of sequence verb received; EndTxn wanted\n");
  trLogVerb(trSrcFile, __LINE__, 0, v);
  return RC_PROTOCOL;
}

int cuOpenReg(Sess_o* sess, char* verifier, char* contact) {
  size_t vlen = verifier ? strlen(verifier) : 0;
  // A null verifier counts as length 0 and is refused. The length checks come before cuBeginTxn,
  // so a refused call leaves no transaction open.
  if (vlen < 1 || vlen > CU_OPENREG_MAX_VERIFIER) return RC_BAD_VERB;
  // This changes the caller's own buffer, so verifier must be writable, and it stays upper-cased
  // even when a later step fails.
  if (!sess->sessTestFuncMap(SESS_FUNC_COMPLEX_PSWD)) StrUpper7Bit(verifier);
  size_t clen = contact ? strlen(contact) : 0;
  if (clen > CU_OPENREG_MAX_CONTACT) return RC_BAD_VERB;
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20130, contact ? contact : "");
  int rc = cuBeginTxn(sess);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20131, rc);
    return rc;
  }
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_OPENREG_FIXED);
  char* data = reinterpret_cast<char*>(b + CU_OPENREG_FIXED);
  unsigned long n = 0;
  rc = cuInsertVerb(11, NOENCODE, verifier, data, &n, sess, 0, cuGetClientType(sess), 0);
  if (rc != 0) return rc;
  SetVchar(b + 4, 0, static_cast<unsigned>(n));
  unsigned long used = n;
  if (clen != 0) {
    rc = cuInsertVerb(11, NOENCODE, contact, data + used, &n, sess, 0, cuGetClientType(sess), 0);
    if (rc != 0) return rc;
    // The contact lies directly behind the verifier, so its offset is the verifier's inserted
    // length: 8 and 5 inserted bytes give {0, 8} and {8, 5}, and a verb of 12 + 13 = 25 bytes.
    SetVchar(b + 8, static_cast<unsigned>(used), static_cast<unsigned>(n));
    used += n;
  } else {
    SetVchar(b + 8, 0, 0);
  }
  SetVerbHdr(b, VB_OpenReg, CU_OPENREG_FIXED + static_cast<unsigned>(used));
  rc = sess->sessSendVerb(b);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20133, rc);
    return rc;
  }
  uint8_t vote = 1;
  uint16_t reason = 0;
  // A sent verb is not yet a registration. The code tells whether the exchange worked, the vote
  // what the server decided, and both must be good for a 0.
  rc = cuEndTxn(sess, &vote, &reason);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20134, rc);
    return rc;
  }
  // An abort without a reason is still no registration.
  if (vote == 2) return reason != 0 ? reason : 136;
  return 0;
}
