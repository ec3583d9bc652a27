// The transaction sub-block of a handle, from kvtBeginTxn to the end of the transaction.
#pragma once

#include <cstdint>

struct dsConfirmSet;
struct DSDATA;

struct apiTxnInfo {
  char groupTag[1024];        // the group tag of a group opened in the transaction
  uint16_t objCount;          // objects counted in the transaction
  char* destination;          // storage destination of the first object with data
  uint32_t commTimeout;       // the server's communication time-out
  int32_t groupLeaderPending; // a group was opened and its leader not yet sent
  int32_t groupInTxn;         // the temporary group leader was sent
  int32_t dedupTxn;           // the transaction carries deduplicated data
  uint64_t txnBytes;          // bytes sent in the transaction
  int32_t txnKind;            // 1 backup, 2 archive
  char fsName[1025];          // filespace of the last object
  dsConfirmSet* confirmSet;   // the Confirm timer of the transaction's data
};

// Releases the handle's transaction sub-block and the send block of an object still open
// in it (the deduplication chunks it named are forgotten): 0.  Nothing when there is none.
int apiEndTxn(DSDATA* ds);
