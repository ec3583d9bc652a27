// Transaction verbs: opening and closing a server transaction, the confirm exchange
// inside one, and the short answers sent while the server drives a stream.
//
// Every function takes the session first (held by the calling thread) and returns 0
// or a code: -72 no verb buffer, 58 the server lacks EndTxnEnhanced, 136 an answer of
// another verb or a malformed one, 157 the server said no to a Confirm, or the code
// of the failed send or receive.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"

class Sess_o;

// Fixed lengths.
enum : unsigned {
  CU_BEGINTXN_LEN = 4,
  CU_BEGINTXNENH_LEN = 20,
  CU_ENDTXN_LEN = 6,
  CU_ENDTXNENH_LEN = 28,
  CU_CONFIRM_LEN = 4,
  CU_CONFIRMRESP_LEN = 5,
  CU_CONFIRMRESPNUM_LEN = 7,
  CU_MEDIAMOUNTRESP_LEN = 5,
  CU_ENDTXNRESP_LEN = 6,
  CU_CONFIRM_BUF_LEN = 1024,  // the confirm exchange's own buffer
};

// Votes and answers.
enum : uint8_t {
  TXN_COMMIT = 1,
  TXN_ABORT = 2,
  CONFIRM_YES = 1,
  CONFIRM_NO = 2,
  CONFIRM_SKIP = 3,
};


// Sends BeginTxn; no answer is read.
int cuBeginTxn(Sess_o* sess);
// Sends BeginTxnEnhanced with the estimate of the transaction's bytes; filesOnly goes
// out only when the server has bit 18.
int cuBeginTxnEnhanced(Sess_o* sess, uint64_t txnBytes, uint8_t filesOnly);
// In: the client's vote and reason; out: the server's.  With bit 46 the enhanced
// form, else EndTxn with the low byte of the reason and its answer.
int cuEndTxn(Sess_o* sess, uint8_t* vote, uint16_t* reason);
// Receives the server's EndTxn: its vote and one-byte reason widened.
int cuGetEndTxn(Sess_o* sess, uint8_t* vote, uint16_t* reason);
// EndTxnEnhanced both ways (58 without bit 23); the deferred vote and reason and the
// group leader id come from the answer.
int cuEndTxnEnhanced(Sess_o* sess, uint8_t* vote, uint16_t* reason, uint8_t* deferredVote,
                     uint16_t* deferredReason, uint64_t* groupLeaderId);
// Sends Confirm and reads ConfirmResp into the same buffer: 0 for yes, 157 otherwise.
int cuConfirm(Sess_o* sess);
int cuConfirmResp(Sess_o* sess, uint8_t resp);
int cuConfirmRespNum(Sess_o* sess, uint8_t resp, uint16_t nextConfirm);
int cuMediaMountResp(Sess_o* sess, uint8_t resp);
int cuEndTxnResp(Sess_o* sess, uint8_t resp, uint8_t confirmReq);
