// Handles and call order: one anchor per handle in a process-wide list, the handle's
// session block behind it, and the table of allowed (state, event, next state) rows that
// every call is checked against.
#pragma once

#include <cstdint>

struct Sess_o;
struct clientOptions;
struct corrSTable_t;
struct LinkedList_t;
class C2C;
class PerfMon;

enum : uint32_t { AN_ANCHOR_MAGIC = 0x22222222u, AN_DSDATA_MAGIC = 0x11111111u };

// The events of the calls that check their order.
enum apiEvent_t : int16_t {
  EV_BEGIN_GETDATA = 1, EV_BEGIN_QUERY = 2, EV_BEGIN_TXN = 3, EV_BINDMC = 4, EV_CHANGE_PW = 5,
  EV_DELETE_FS = 6, EV_DELETE_OBJ = 7, EV_END_GETDATA = 8, EV_END_GETOBJ = 9, EV_END_QUERY = 10,
  EV_END_SENDOBJ = 11, EV_END_TXN = 12, EV_GETDATA = 13, EV_GETNEXT_QOBJ = 14, EV_GETOBJ = 15,
  EV_REGISTER_FS = 18, EV_SEND_DATA = 19, EV_SEND_OBJ = 20, EV_TERMINATE = 21, EV_UPDATE_FS = 22,
  EV_END_TXN_ABORT = 24, EV_UPDATE_OBJ = 25, EV_LOG_EVENT = 26, EV_QUERY_SESS_OPTIONS = 28,
  EV_SET_ACCESS = 29, EV_QUERY_ACCESS = 30, EV_DELETE_ACCESS = 31, EV_RENAME_OBJ = 32,
  EV_REMOTE_INIT = 33, EV_REMOTE_BEGIN = 34, EV_REMOTE_REF = 35, EV_REMOTE_CANCEL = 36,
  EV_REMOTE_PROGRESS = 37, EV_GROUP_HANDLER = 38, EV_SEND_IMAGE_OBJ_RTRV = 39, EV_RETENTION_EVENT = 40,
  EV_TERMINATE_BUFFERS_HELD = 41, EV_QUERY_CHUNK = 42, EV_SEND_CHUNK = 43,
};

// The states of a handle.
enum : uint16_t {
  ST_TERMINATED = 1, ST_GET_BEGUN = 2, ST_GET_BEGUN_MC = 3, ST_GETOBJ = 4, ST_GETOBJ_MC = 5,
  ST_QUERY = 6, ST_QUERY_MC = 7, ST_SENDING = 8, ST_IDLE = 9, ST_IDLE_MC = 10, ST_TXN = 11,
  ST_TXN_MC = 12, ST_PW_ONLY = 13, ST_TXN_RETENTION = 14, ST_TXN_RETENTION_MC = 15, ST_BUFFERS_HELD = 16,
};

struct sTableRow {
  int16_t state;
  int16_t event;
  int16_t next;
};
// The call-order table: 119 rows, the rows of one state together, ended by state -1.
extern const sTableRow sTable[];
enum : int { STABLE_ROWS = 119 };

// The session block of one handle, owned by its anchor.  One handle is used by one
// thread at a time; nothing here is shared with another handle.
struct DSDATA {
  uint32_t magic;
  uint16_t state;
  uint16_t nextState;      // parked by the order check; 0 when none
  char* clientPassword;    // 65 bytes, wiped before release
  Sess_o* sessP;
  corrSTable_t* fsTable;
  void* bindInfo;
  void* getInfo;
  void* sendInfo;
  void* queryInfo;
  clientOptions* optP;     // the handle's own store in multithread mode, else the process's
  void* txnInfo;
  void* accessInfo;
  char applType[17];
  char dirDelimiter;
  int32_t useUnicode;
  uint8_t encrType;
  char encrKey[65];
  char clientEncrKey[60];
  int32_t useKvtBuffers;
  uint8_t numKvtBuffers;
  void* bufArray;
  C2C* proxyLink;
  LinkedList_t* proxyList;
  char proxyTarget[72];    // target node of the latest proxy link session
  void* dedupP;
  PerfMon* perfMonP;
  void* remoteInfo;        // the accepted remote-operation definition (apiremote.h)
  // Further fields of this handle.
  int32_t ownOptions;      // optP is this handle's and is released with it
  int32_t signedOn;        // the session is signed on
  int32_t onReplica;       // the session went to the replication server
  int32_t hadSetUp;        // this handle's start set the process up
  char fromNode[64];       // FROMNODE and FROMOWNER of the option string
  char fromOwner[64];
  int32_t hdrCached;             // an object header came with the last ObjectInsNorm
  unsigned char cachedHdr[11];
};

struct S_DSANCHOR {
  uint32_t magic;
  int32_t handle;
  DSDATA* dsData;
  S_DSANCHOR* next;
  S_DSANCHOR* prev;
};

// 1 while the process is in single-thread mode (at load and after a failed option
// application of the set-up).
extern int32_t APISingleThread;

void anMutexInit();
void anMutexDestroy();
// The anchor mutex, also held for the child-process signal state and the handles'
// shared facts below.
void anLock();
void anUnlock();

// 0, 102 (no memory) or 2041 (single-thread mode and a handle exists).
int16_t anCreateAnchor(S_DSANCHOR** anchor);
// 0 or 2014 (no such handle, or a wrong magic number).
int16_t anFindAnchor(uint32_t handle, S_DSANCHOR** anchor);
// 0 or the code of anFindAnchor; releases the session block and its sub-blocks.
int16_t anDeleteAnchor(uint32_t handle);
// 0 (next state parked), 2041 (not allowed now, or a state without rows) or 109.
int16_t anRunStateMachine(S_DSANCHOR* anchor, int16_t event);
// 0, 115 (nothing parked, state unchanged) or 109.
int16_t anFinishStateMachine(S_DSANCHOR* anchor);

// The number of handles that exist.
int anCount();
// Facts of the first handle that later handles read, recorded and read under the
// anchor mutex: whether it is signed on and whether it runs on the replication server.
void anSetSessionFacts(S_DSANCHOR* anchor, int signedOn, int onReplica);
// False when anchor is the first of the list (or no list); else the first one's facts.
bool anFirstHandleFacts(const S_DSANCHOR* anchor, int* signedOn, int* onReplica);

// The sub-blocks the other parts of the library own, released by those parts; each
// does nothing when its block is absent.
void apiReleaseQueryInfo(DSDATA* ds);
void apiReleaseBindInfo(DSDATA* ds);
void apiReleaseSendInfo(DSDATA* ds);
void apiReleaseGetInfo(DSDATA* ds);
// Ends the proxy link's sessions and frees the link and its entries.
void apiReleaseProxy(DSDATA* ds);
// Ends an open transaction of a handle that ends (an abort vote) and releases it.
void apiEndOpenTxn(DSDATA* ds);
// A session through a storage agent: true, with *src the code of the agent's statistics
// (0: w[0..3] hold its four counts). Else false and nothing asked.
bool apiAgentStats(Sess_o* sess, unsigned long w[4], int* src);
