// The server's abort reasons: the reason byte of an aborting EndTxn and the end status of
// an object's data.  Their own numbering, not return codes, though a failed transaction or
// restore batch hands the reason on as its result, so both meet in one switch.
#pragma once

enum : int {
  ABORT_NONE = 0,
  ABORT_FAILED = 1,                  // the request failed (a peer's own failures go out as 1)
  ABORT_NO_MATCH = 2,                // nothing matched
  ABORT_BY_CLIENT = 3,               // the client aborted the transaction
  ABORT_NO_MORE_DATA = 5,            // the object's data ends here: the entry is done
  ABORT_MEDIA_WAIT = 9,              // the server waits for a removable medium
  ABORT_NO_STORAGE_SPACE = 11,       // no storage space; a large object may be skipped
  ABORT_NO_STORAGE_SPACE2 = 12,      // no storage space; the object fails
  ABORT_SIZE_ESTIMATE_EXCEEDED = 13, // the object outgrew its size estimate: it goes again
  ABORT_DATA_UNAVAILABLE = 14,       // the object's data cannot be read on the server
  ABORT_NOT_ALLOWED = 20,            // the server does not let this node do it (delete a file space)
  ABORT_NOT_AUTHORIZED = 27,         // the node lacks the authority (to delete file spaces)
  ABORT_NODE_REFUSED = 28,           // the server refuses the node an access rule names
  ABORT_NO_BACKUP_SET = 42,          // no backup set or file space of a set matches
};
