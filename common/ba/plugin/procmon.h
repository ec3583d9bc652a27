// The node's server-run remote operations ("processes"): a list built from the
// server's remote-operation query, and the monitor that follows one operation to its
// end, turning each progress report into the backup engine's or the restore engine's
// status callbacks.
#pragma once

#include <cstdint>

#include "common/ba/status/txnblock.h"
#include "common/rs/rscallback.h"
#include "common/ut/date.h"

class Sess_o;
struct LinkedList_t;
struct llNode_t;

// One answer of the remote-operation query.
struct ProcessInfo_t {
  uint32_t processNum;
  nfDate startDate;
  uint8_t token[33];
  uint8_t moverType;  // stored, not shown
  uint8_t opType;
  char srcFs[1025];
  char srcHl[1025];
  char srcLl[256];
  char destFs[1025];
  char destHl[1025];
  char destLl[256];
  uint32_t elapsed;  // shown with message 2005
  uint64_t bytes;
  uint64_t totalBytes;  // kept, not shown
  char node[65];
  uint8_t state;
  uint8_t percent;  // shown with message 2012
  char admin[65];
  uint8_t displayFlags;  // 2: no byte count, 1: no percentage
};

enum : uint8_t { PROC_NO_BYTES = 2, PROC_NO_PERCENT = 1 };

struct ProcessEntry_t {
  llNode_t* node;  // as added to the table
  uint32_t processNum;
  uint8_t token[32];
  nfDate startDate;
  uint8_t moverType;
  uint8_t opType;
  char srcFs[1025];
  char srcHl[1025];
  char srcLl[256];
  char destFs[1025];
  char destHl[1025];
  char destLl[256];
  uint32_t elapsed;
  uint64_t bytes;
  uint64_t totalBytes;
  uint8_t percent;
  char nodeName[65];
  uint8_t state;
  char admin[65];
  uint8_t displayFlags;
};

struct ProcessList_t;
struct ProcessListPriv_t {
  LinkedList_t* table;  // of ProcessEntry_t*, allocated from the pool
  int pool;             // -1 when there is none
};
struct ProcessList_t {
  ProcessEntry_t* (*pmAddProcessItem)(ProcessList_t* list, ProcessInfo_t* info);
  uint16_t (*pmGetNumEntries)(ProcessList_t* list);
  ProcessEntry_t* (*pmGetItemAt)(ProcessList_t* list, uint16_t index);
  ProcessListPriv_t* priv;
};

ProcessList_t* new_ProcessList();
void delete_ProcessList(ProcessList_t* list);
// 0 when a process was listed, 2 when the server listed none, the query verb's code
// when it could not be sent or an answer's code when one failed (the list keeps what
// came before it), 102 without memory, -1 when an entry could not be added (the list is
// then deleted).
int pmGetProcessList(Sess_o* sess, ProcessList_t* list);
ProcessEntry_t* pmCreateProcessEntry(ProcessList_t* list, ProcessInfo_t* info);
ProcessEntry_t* pmAddProcessItem(ProcessList_t* list, ProcessInfo_t* info);
void pmRemTable(ProcessList_t* list);
uint16_t pmGetNumEntries(ProcessList_t* list);
ProcessEntry_t* pmGetItemAt(ProcessList_t* list, uint16_t index);

// What the monitor follows and whom it tells.  With rsCallback set the restore style
// is used, else the backup style.
struct monProcSpec_t {
  Sess_o* sess;
  void* userData;
  rCallBackData* rcbData;
  rsStatusCallback_t rsCallback;
  baStatusCallback_t baCallback;
  TxnBlock* txnBlock;
  fileSpec_t* objName;  // the operation's object
  uint8_t token[33];    // the process token the progress verb carries
  unsigned pollMs;      // between reports; 0: 3,000 (ZOR_PROCMON_POLL_MS may shorten it)
};

// 0 when the operation completed, 101 when it failed or the user cancelled, the
// operation's result code (restore style; 0 for an ending without one), or the code of a
// failed progress verb.
int monitorProcess(monProcSpec_t* req);
