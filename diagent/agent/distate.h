// The verb state machine of one GUI connection: the states, the table of the verbs
// each state allows (with the handler and the states that follow), the loop that runs
// the connection, and the operation-data slot the handlers share.
#pragma once

#include <cstdint>

class Sess_o;

// A handler: (server session, GUI session, address of the operation-data slot).  0
// takes the entry's next state, 3002 its alternate state, any other code ends the
// connection.
typedef int (*diHandler_t)(Sess_o* server, Sess_o* gui, void** data);

enum diState_t : int {
  smStart = 0,
  smSignon = 1,
  smSignonAuth = 2,
  smReady = 3,
  smTxn = 4,
  smTxnRestore = 5,
  smVerUpd = 6,
  smTxnSignon = 7,
  smTxnSignonAuth = 8,
  smTxnVerUpd = 9,
  smEND = 10,
  DI_STATE_ROWS = 10,
};

enum : int {
  DI_RC_ALTERNATE = 3002,  // a handler's answer: take the entry's alternate state
};

struct stateEntry_t {
  uint32_t verb;
  int32_t next;
  int32_t alternate;
  diHandler_t handler;  // null: the verb only changes the state
};

struct stateRow_t {
  unsigned count;
  const stateEntry_t* entries;
};

extern const stateRow_t stateTab[DI_STATE_ROWS];
extern const char* const stateStr[DI_STATE_ROWS + 1];

// What the operation-data slot points at is always a tagged record: the first 32 bits
// say which.  An operation (a backup in progress) starts with the end-process code
// and the handler to re-enter.
enum diOpTag : uint32_t {
  DI_OP_EXPIRED = 0x45585052,    // the password-expired mark between sign-on and authentication
  DI_OP_OPERATION = 0x4F504552,  // an operation record
  DI_OP_RESTORE = 0x52455354,    // a restore's private data
  DI_OP_TOC = 0x544F434C,        // a NAS table of contents is loading through the NAS object
  DI_OP_PREVIEW = 0x50524556,    // a preview's context between its verbs
};

struct diOpHeader {
  uint32_t tag;
};

struct diOpRecord {
  diOpHeader header;        // DI_OP_OPERATION
  int32_t endProcessCode;   // stored by diEndProc before it re-enters the handler
  diHandler_t handler;
};

// The mark the sign-on handlers put in the slot.
extern diOpHeader diPasswordExpiredMark;
// The mark of a table of contents loading through the connection's NAS object.
extern diOpHeader diTocLoadingMark;
// The slot's tag, 0 when it is empty.
inline uint32_t diOpTagOf(void* slot) { return slot ? static_cast<diOpHeader*>(slot)->tag : 0; }

// Runs the connection until smEND or an error: 0 or 3002 after smEND, else the code
// that ended it (a receive failure, 113 for a verb the state does not allow, a
// handler's failure).
int diSessionManager(Sess_o* server, Sess_o* gui);

// One step of the loop on the verb in the GUI session's buffer: *state moves as the
// table says.  0 (go on), 3002 or 0 with *state smEND, else the code that ends the
// connection.
int diStateStep(Sess_o* server, Sess_o* gui, int* state, void** data);

// The table's entry for a verb in a state, or null.
const stateEntry_t* diFindEntry(int state, uint32_t verb);
