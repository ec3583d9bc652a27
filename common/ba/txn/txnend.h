// What becomes of an object after a failed send or an aborted transaction: sent again,
// sent again alone, reported as failed, or the end of the consumer's work.  Each
// decision gives the item's new state and a result (0 to go on, else the code the
// consumer stops with).
#pragma once

#include <cstdint>

#include "common/ba/txn/txncons.h"
#include "common/ut/base/rc.h"

class Sess_o;

// Decided states (bits of txncons.h).
enum : uint32_t {
  TXN_NEXT_NONE = 0,
  TXN_NEXT_RESEND = TXN_ST_PENDING,
  TXN_NEXT_RESEND_DEFERRED = TXN_ST_PENDING | TXN_ST_DEFERRED,
  TXN_NEXT_RESEND_ALONE = TXN_ST_PENDING | TXN_ST_ALONE,
  TXN_NEXT_FAILED = TXN_ST_FAILED,
  TXN_NEXT_FATAL = TXN_ST_FATAL,
};

// Media-wait modes and answers.
enum : int {
  MW_PROMPT = RC_ANS_MEDIA_WAIT,             // the mode: ask the user at the first wait
  MW_WAIT = RC_ANS_MEDIA_WAIT_ALL,           // the mode: wait without asking
  MW_INVALID_1 = RC_ANS_MEDIA_SKIP,          // an answer a backup's media wait does not take
  MW_INVALID_2 = RC_ANS_MEDIA_SKIP_VOLUME,   // the same
  MW_SKIP = RC_ANS_MEDIA_SKIP_ALL,           // the mode: skip every object that waits
  MW_RESEND = RC_ANS_RETRY_MEDIA,            // the item goes again
  MW_SKIPPED = RC_ANS_SKIP,                  // the item is skipped
};

// The state after the item's send returned its return code.
uint32_t findNextState(txnPrivConsumer_t* c, TxnBlock* item, int* rc);
// The state of an item sent in a transaction the server aborted with reason; n objects
// were sent in the attempt.
uint32_t findAbortState(txnPrivConsumer_t* c, TxnBlock* item, uint16_t reason, int n, int* rc);
// Lack of storage space (reasons 11 and 12).
uint32_t DetermineAbortMetric(txnPrivConsumer_t* c, TxnBlock* item, uint16_t reason, int* rc);
// The user's answer to the server's wait for a medium: 101, 907 (resend), 144 (skip),
// or an answer that is not valid (the item is then retired as failed).
int HandleMediaWaitCallBack(txnPrivConsumer_t* c, TxnBlock* item);
// The object exists on the server already: renamed by force when it carries a rename.
uint32_t HandleAbortDuplicateObject(TxnBlock* item, Sess_o* sess, int* rc);
