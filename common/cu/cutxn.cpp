// Transaction verbs: BeginTxn, EndTxn and their enhanced forms, the confirm exchange
// and the answers of a server-driven stream.
#include "common/cu/cutxn.h"

#include <cstring>

#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/vbcursor.h"
#include "common/cu/cufieldw.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// Zeroes all len bytes before the header goes in, so a field that the caller leaves alone is sent
// as 0 and not as a leftover of the buffer's last use. The callers put their fields from byte 4,
// which holds only for codes that SetVerbHdr gives the short header; an extended one would take
// bytes 4 to 11.
void startVerb(unsigned char* v, unsigned code, unsigned len) {
  memset(v, 0, len);
  SetVerbHdr(v, code, len);
}

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
}

// Sends a verb built in the session's buffer or in local (pool mode decides).
int sendAnswer(Sess_o* s, unsigned code, unsigned len, const unsigned char* fields, unsigned char* local) {
  // Outside pool mode the caller's 8-byte array is used; the longest of these answers,
  // ConfirmRespNum, takes 7 bytes.
  unsigned char* v = cuSessPoolMode(s) ? s->sessGetBufferP() : local;
  if (v == nullptr) return RC_SESSION_GONE;
  startVerb(v, code, len);
  // fields must hold exactly len - 4 bytes. ConfirmRespNum has length 7, so 3 bytes are copied:
  // the answer and the two bytes of the number.
  memcpy(v + 4, fields, len - 4);
  dump(v);
  return s->sessSendVerb(v);
}

// Receives one verb into the session's buffer; its code and length.
int recvOne(Sess_o* s, unsigned char** v, unsigned* code, unsigned* len) {
  *v = nullptr;
  // The pointer goes in as null, so a receive that returns 0 without supplying a verb is caught
  // below as 136 and no old pointer is read.
  int rc = s->sessRecvVerb(v);
  if (rc != 0) return rc;
  if (*v == nullptr) return RC_PROTOCOL;
  *code = GetVerbCode(*v);
  *len = GetVerbLen(*v);
  dump(*v);
  return 0;
}

}  // namespace

// The verb is its 4-byte header alone, so a return of 0 tells that the send worked and nothing
// about how the server took it.
int cuBeginTxn(Sess_o* s) {
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  startVerb(v, VB_BeginTxn, CU_BEGINTXN_LEN);
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20439);
  dump(v);
  return s->sessSendVerb(v);
}

int cuBeginTxnEnhanced(Sess_o* s, uint64_t txnBytes, uint8_t filesOnly) {
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  startVerb(v, VB_BeginTxnEnhanced, CU_BEGINTXNENH_LEN);
  // The count travels as two 32-bit halves. 5,368,709,120 bytes (0x140000000) give hi 1 and lo
  // 1073741824, and the trace shows them as 1.1073741824, which is not a decimal fraction.
  const uint32_t hi = static_cast<uint32_t>(txnBytes >> 32), lo = static_cast<uint32_t>(txnBytes);
  SetFour(v + 4, hi);
  SetFour(v + 8, lo);
  // A server without the feature gets 0 here whatever the caller asked for, and the caller is not
  // told.
  v[12] = s->sessTestFuncMap(SESS_FUNC_FILES_ONLY) ? filesOnly : 0;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBeginTxnEnhanced(%d.%d): Sending a BeginTxnEnhanced Verb.\n",
           static_cast<int>(hi), static_cast<int>(lo));
  dump(v);
  return s->sessSendVerb(v);
}

int cuEndTxn(Sess_o* s, uint8_t* vote, uint16_t* reason) {
  // Both pointers are read for the request and written from the answer, so neither may be null.
  if (vote == nullptr || reason == nullptr) return RC_INVALID_PARM;
  if (s->sessTestFuncMap(SESS_FUNC_ENDTXN_ALWAYS)) {
    uint8_t deferredVote = 0;
    uint16_t deferredReason = 0;
    uint64_t leader = 0;
    // The deferred values and the leader id land in locals and end here; callers that need them
    // call cuEndTxnEnhanced themselves. Its 58 is passed on too: there is no fall back to the
    // plain EndTxn below.
    return cuEndTxnEnhanced(s, vote, reason, &deferredVote, &deferredReason, &leader);
  }
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  startVerb(v, VB_EndTxn, CU_ENDTXN_LEN);
  v[4] = *vote;
  // The plain verb has one byte for the reason: 0x0123 goes out as 0x23, while the trace below
  // prints the full 291.
  v[5] = static_cast<unsigned char>(*reason & 0xFF);
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20440, static_cast<int>(*vote), static_cast<int>(*reason));
  dump(v);
  int rc = s->sessSendVerb(v);
  if (rc != 0) return rc;
  // The answer overwrites the client's vote and reason. When the receive fails they still hold
  // what the client sent, so the return code has to be looked at first.
  return cuGetEndTxn(s, vote, reason);
}

// Unlike the functions that send a vote, this one accepts null for either output and then drops
// that value.
int cuGetEndTxn(Sess_o* s, uint8_t* vote, uint16_t* reason) {
  unsigned char* v = nullptr;
  unsigned code = 0, len = 0;
  int rc = recvOne(s, &v, &code, &len);
  if (rc != 0) return rc;
  vbCursor c(v, len);
  uint8_t gotVote = 0, gotReason = 0;
  // The tests run from left to right, and the bytes go to locals first, so a rejected verb leaves
  // the outputs unchanged. A verb longer than 6 bytes is accepted and its tail ignored.
  if (code != VB_EndTxn || len < CU_ENDTXN_LEN || !c.Skip(4) || !c.U8(&gotVote) || !c.U8(&gotReason)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "cuGetEndTxn: Out of sequence verb: verb: %X\n", code);
    return RC_PROTOCOL;
  }
  if (vote) *vote = gotVote;
  if (reason) *reason = gotReason;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetEndTxn: Received vote: %d, reason: %d\n",
           static_cast<int>(gotVote), static_cast<int>(gotReason));
  return 0;
}

int cuEndTxnEnhanced(Sess_o* s, uint8_t* vote, uint16_t* reason, uint8_t* deferredVote, uint16_t* deferredReason,
                     uint64_t* groupLeaderId) {
  // Only these two are required; the three other outputs may be null.
  if (vote == nullptr || reason == nullptr) return RC_INVALID_PARM;
  // Asked before a buffer is taken: a pooled buffer taken for a refusal would never go
  // back to the connection's pool.
  if (!s->sessTestFuncMap(SESS_FUNC_ENDTXN_ENH)) return RC_NO_CAPABILITY;
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  startVerb(v, VB_EndTxnEnhanced, CU_ENDTXNENH_LEN);
  v[4] = *vote;
  SetTwo(v + 5, *reason);
  SetTwo(v + 12, 1);  // version
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20440, static_cast<int>(*vote), static_cast<int>(*reason));
  dump(v);
  int rc = s->sessSendVerb(v);
  if (rc != 0) return rc;
  unsigned code = 0, len = 0;
  // From here v points to the received verb and no longer to the request.
  if ((rc = recvOne(s, &v, &code, &len)) != 0) return rc;
  // vote 4, reason 5-6, deferred vote 7, deferred reason 8-9, 10-13 unused, group
  // leader 14-21 (high half first).
  vbCursor c(v, len);
  uint8_t gotVote = 0, gotDeferredVote = 0;
  uint16_t gotReason = 0, gotDeferredReason = 0;
  uint64_t leader = 0;
  // The cursor moves with each read, so the order of the calls is the layout: 4 header bytes, then
  // 1, 2, 1 and 2 bytes reach offset 10, the skip of 4 reaches 14, and the pair ends at 22 of the
  // 28 bytes.
  if (code != VB_EndTxnEnhanced || len < CU_ENDTXNENH_LEN || !c.Skip(4) || !c.U8(&gotVote) || !c.U16(&gotReason) ||
      !c.U8(&gotDeferredVote) || !c.U16(&gotDeferredReason) || !c.Skip(4) || !c.U32Pair(&leader)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "cuEndTxnEnhanced: Out of sequence verb: verb: %X\n", code);
    return RC_PROTOCOL;
  }
  *vote = gotVote;
  *reason = gotReason;
  if (deferredVote) *deferredVote = gotDeferredVote;
  if (deferredReason) *deferredReason = gotDeferredReason;
  if (groupLeaderId) *groupLeaderId = leader;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "cuEndTxnEnhanced: Received vote: %d, reason: %d, deferred vote: %d, deferred reason: %d\n",
           static_cast<int>(gotVote), static_cast<int>(gotReason), static_cast<int>(gotDeferredVote),
           static_cast<int>(gotDeferredReason));
  return 0;
}

namespace {

// A lost connection is the caller's to recover from (the session opens again and the
// transaction is sent again) or to report: only the error log gets it then, and the
// run's return code is left to what the caller makes of it.
void logConfirmFailure(unsigned msg, int rc) {
  // The test is by order and not by equality: each code at or below COMM_RC_CONN_FAILED goes to
  // the error log alone.
  if (rc <= COMM_RC_CONN_FAILED)
    trNlsLogOnlyPrintf(trSrcFile, __LINE__, TR_SESSION, msg, rc);
  else
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, msg, rc);
}

}  // namespace

int cuConfirm(Sess_o* s) {
  unsigned char own[CU_CONFIRM_BUF_LEN];
  // Asked once, so that the send buffer, the receive buffer and the receive flag all follow the
  // same mode.
  const bool pool = cuSessPoolMode(s);
  unsigned char* v = pool ? s->sessGetBufferP() : own;
  if (v == nullptr) return RC_SESSION_GONE;
  startVerb(v, VB_Confirm, CU_CONFIRM_LEN);
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20100);
  dump(v);
  int rc = s->sessSendVerb(v);
  if (rc != 0) {
    logConfirmFailure(20101, rc);
    return rc;
  }
  // The answer lands in the request's own buffer, bounded by its size; a pool buffer
  // went back to the pool with the send, so pool mode receives as usual.
  unsigned char* in = pool ? nullptr : own;
  auto* so = dynamic_cast<SessionObject*>(s);
  // The flag is on just for this one receive. It is cleared before rc is examined, so a failed
  // receive does not leave it set for the next one.
  if (!pool) s->sessSetBool(SESS_ATTR_RECV_CALLER, true);
  rc = so != nullptr ? so->sessRecvVerb(&in, sizeof own) : s->sessRecvVerb(&in);
  if (!pool) s->sessSetBool(SESS_ATTR_RECV_CALLER, false);
  // Success without a verb becomes 136 here, so it is logged like a failed receive and in is never
  // read as null.
  if (rc == 0 && in == nullptr) rc = RC_PROTOCOL;
  if (rc != 0) {
    logConfirmFailure(20102, rc);
    return rc;
  }
  dump(in);
  vbCursor c(in, GetVerbLen(in));
  uint8_t answer = 0;
  if (GetVerbCode(in) != VB_ConfirmResp || GetVerbLen(in) < CU_CONFIRMRESP_LEN || !c.Skip(4) || !c.U8(&answer)) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20103, GetVerbCode(in));
    return RC_PROTOCOL;
  }
  // Only CONFIRM_YES counts as yes. CONFIRM_NO, CONFIRM_SKIP and any other value give 157 and are
  // traced as Confirm=No.
  const bool yes = answer == CONFIRM_YES;
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20104, yes ? "Confirm=Yes" : "Confirm=No");
  return yes ? 0 : RC_CONFIRM_NO;
}

int cuConfirmResp(Sess_o* s, uint8_t resp) {
  unsigned char local[8];
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20296, static_cast<int>(resp));
  // The address of the single byte serves as the field area, which fits because 5 - 4 = 1 byte is
  // copied.
  return sendAnswer(s, VB_ConfirmResp, CU_CONFIRMRESP_LEN, &resp, local);
}

int cuConfirmRespNum(Sess_o* s, uint8_t resp, uint16_t nextConfirm) {
  unsigned char local[8], f[3];
  f[0] = resp;
  // The number ends up in bytes 5 and 6 of the verb, behind the answer in byte 4.
  SetTwo(f + 1, nextConfirm);
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 22182, static_cast<int>(resp), static_cast<int>(nextConfirm));
  return sendAnswer(s, VB_ConfirmRespNum, CU_CONFIRMRESPNUM_LEN, f, local);
}

int cuMediaMountResp(Sess_o* s, uint8_t resp) {
  unsigned char local[8];
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 22183, static_cast<int>(resp));
  return sendAnswer(s, VB_MediaMountResp, CU_MEDIAMOUNTRESP_LEN, &resp, local);
}

int cuEndTxnResp(Sess_o* s, uint8_t resp, uint8_t confirmReq) {
  // The order in f is the wire order: resp becomes byte 4 and confirmReq byte 5.
  unsigned char local[8], f[2] = {resp, confirmReq};
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 22184, static_cast<int>(resp), static_cast<int>(confirmReq));
  return sendAnswer(s, VB_EndTxnResp, CU_ENDTXNRESP_LEN, f, local);
}
