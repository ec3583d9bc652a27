// Client-to-client sessions: one client works through another client host.  For each
// remote host the object asks the host's acceptor daemon for a remote agent, connects,
// identifies, checks the client version and the storage server, signs on through the
// agent and proves its credentials in a challenge exchange.  One worker thread per
// handle sends, receives and pings the agent while idle; one monitor thread per object
// watches the keep-alive timers.  The caller drives a handle with the verbs of
// common/cu/iccu.h: it fills the handle's verb buffer, sends it, puts the session into
// receive state and waits for the notification that a verb arrived.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/unx/sys/psthreadsync.h"

class Sess_o;
class SessionObject;
struct LinkedList_t;
struct fifoObject;
struct dsTimer;
struct clientOptions;
struct diIdentifyResp_t;

// Return codes of this layer.
enum : int {
  C2C_RC_BAD_HANDLE = 5851,    // handle not open, out of range, or its worker ended
  C2C_RC_NO_AUTH = 5852,       // the agent has authentication off
  C2C_RC_VERSION = 5853,       // the client versions of the two hosts differ
  C2C_RC_SERVER = 5854,        // the agent's server is not the caller's
};

// Requests of a worker's request queue (any other value: the address of a verb to send).
enum : uintptr_t { C2C_REQ_RECV = 1, C2C_REQ_PING = 2 };

// Transaction states of a record.
enum : int32_t { C2C_TXN_NEW = 0, C2C_TXN_IDLE = 1, C2C_TXN_SENDING = 2, C2C_TXN_RECEIVING = 3 };

// The last result of a worker; its address is what the worker posts to a receive queue.
struct C2CNotify {
  std::atomic<uint16_t> handle;
  std::atomic<int16_t> rc;
};

// One position of the session table (zero-filled when made).
struct C2CWorkerStruct {
  uint32_t threadId;
  int32_t threadResult;
  char localNodeName[64];
  char multiNodeName[64];
  char destNodeName[64];
  char destIpAddress[64];
  char destCADportNum[32];
  std::atomic<int32_t> C2CThrdInitState;  // 1 while the thread runs
  std::atomic<int32_t> C2CUserInitState;  // 1 while the handle is open for the caller
  std::atomic<int32_t> C2CTxnState;       // C2C_TXN_*
  C2CNotify notify;
  uint32_t sendsDone;     // verbs of the caller handled by the worker (under the lock)
  dsTimer* keepAliveTimer;  // used under the lock
  SessionObject* sess;
  fifoObject* requestQ;
  fifoObject* recvQ;      // per-handle mode only
  unsigned char* verbBuf;  // the session's own verb buffer
  zorMutex_t lock;        // guards the three states, the timer and the session's end
  zorCond_t cond;         // signalled at every state change
  bool lockMade;
};

class C2C {
 public:
  // Shared mode: one receive queue for all handles.
  C2C();
  // Per-handle mode: one receive queue per handle; the argument is not used.
  explicit C2C(int);
  // Stops every thread and frees the table.
  ~C2C();
  C2C(const C2C&) = delete;
  C2C& operator=(const C2C&) = delete;

  // Copies both when both are non-null and non-empty; otherwise changes nothing.
  void C2CSetAdminCredentials(const char* id, const char* password);
  // Minutes of idleness before a ping; below 0 gives 0 (no pings), above 15 gives 15.
  void C2CSetKeepAliveInterval(int16_t minutes);
  int16_t C2CGetKeepAliveInterval() const { return keepAlive_.load(); }
  // Seconds a receive waits for the agent's next verb before it fails and ends the
  // handle (0, the default: as long as it takes).  Taken by every receive after the call,
  // the connection sequence of a later C2CInitSession included.
  void C2CSetRecvLimit(uint32_t seconds) { recvLimit_ = seconds; }

  // Connects, identifies, checks and signs on through the remote agent, and starts the
  // handle's worker: 0 and the handle in *handle, or a code.  callerSession is the
  // caller's signed-on server session; agentBuild / agentMod (when not null) receive the
  // agent's build and modification numbers.
  int C2CInitSession(uint16_t* handle, const char* localNodeName, const char* multiNodeName,
                     const char* destNodeName, const char* destIpAddress, const char* destCADportNum,
                     clientOptions* options, Sess_o* callerSession, const char* vmcHostAddress,
                     const char* vmcUser, const char* vmcPassword, unsigned char* agentBuild,
                     unsigned char* agentMod);
  // The handle's verb buffer (no check).
  unsigned char* C2CGetVerbBuffer(uint16_t handle);
  // Sends the verb in the handle's buffer and waits until it is sent and flushed.
  int C2CSendVerbBuffer(uint16_t handle);
  // Asks the worker to receive one verb; returns at once.
  int C2CPutSessInRecvState(uint16_t handle);
  // Per-handle mode: waits for the handle's next notification; the receive's code.
  int C2CRecvVerbBuffer(uint16_t handle);
  // Shared mode: waits for the next notification of any handle; -1 in per-handle mode.
  int C2CRecvVerbBuffer(uint16_t* handle, uint16_t* rc);
  // Ends the handle's worker and waits for it; 0 for a handle not open.
  int C2CEndSession(uint16_t handle);
  // Enciphers (direction 1) or deciphers (0) with the session key of the handle's
  // session into *out (allocated here, length + 16 bytes; the caller frees it): 0, 5851
  // for a handle without a session, 109 for a null input, or the cipher's code (then
  // *out is freed and null, *outLength 0).  An input starting with a zero byte is
  // left alone (0, *out untouched).
  int C2CCipherBuffer(uint16_t handle, int direction, unsigned char* in, unsigned length, unsigned char** out,
                      unsigned* outLength);
  void C2CGetLocalKvtNodeName(uint16_t handle, char* out);
  void C2CGetRemoteMultiNodeName(uint16_t handle, char* out);
  void C2CGetRemoteNodeName(uint16_t handle, char* out);
  void C2CGetRemoteHostIP(uint16_t handle, char* out);
  void C2CGetRemoteHostPortNum(uint16_t handle, char* out);
  // Acceptor daemon, agent and identify on a session of its own, without signing on.
  int C2CVerifyRemoteClient(const char* localNodeName, const char* multiNodeName, const char* remNodeName,
                            const char* destIpAddress, const char* destCADportNum, clientOptions* options,
                            diIdentifyResp_t* out);

  // The connection sequence: a new session signed on with the agent in *out, or a code
  // (nothing is left open on failure).
  static int AuthenticateSess(C2C* self, SessionObject** out, const char* localNodeName, const char* multiNodeName,
                              const char* destIpAddress, const char* destCADportNum, clientOptions* options,
                              Sess_o* callerSession, const char* vmcHostAddress, const char* vmcUser,
                              const char* vmcPassword, unsigned char* agentBuild, unsigned char* agentMod);
  static int C2COpenSession(SessionObject* sess, clientOptions* options, const char* address, const char* port);
  // diRequestConnection: the agent's port text in port (513 bytes).
  static int C2CContactZIR(SessionObject* sess, char* port);
  static int C2CContactAgent(SessionObject* sess, const char* localNodeName, const char* multiNodeName,
                             diIdentifyResp_t* out);
  static int C2CValidateCredentials(SessionObject* sess, const char* adminId, const char* adminPassword);
  static int CipherBuffer(Sess_o* sess, int direction, unsigned char* in, unsigned length, unsigned char** out,
                          unsigned* outLength);
  // Closes, terminates and deletes a session; null is ignored.
  static void EndSession(Sess_o* sess);
  static void* C2CMonitorThread(void* self);
  static void* C2CWorkerThread(void* self);

  // The record at a position of the table (null when none).
  C2CWorkerStruct* getItemAt(uint16_t position);
  void setTxnState(C2CWorkerStruct* r, int32_t state);
  void setThrdInitState(C2CWorkerStruct* r, int32_t state);
  void setUserInitState(C2CWorkerStruct* r, int32_t state);

 private:
  LinkedList_t* tTable_ = nullptr;
  std::atomic<uint16_t> count_{0};
  std::atomic<int16_t> keepAlive_{5};
  std::atomic<uint32_t> recvLimit_{0};
  char adminId_[64] = {};
  char adminPassword_[65] = {};
  fifoObject* sharedQ_ = nullptr;
  int32_t sharedMode_ = 1;
  zorMutex_t lock_;
  // Guards the table's list (its position cache is not safe for concurrent readers).
  zorMutex_t tableLock_;
  // Wakes the monitor out of its sleep when the object goes.
  zorMutex_t monLock_;
  zorCond_t monCond_;
  bool locksMade_ = false;

  void init(int shared);
  // Handle in range and open.
  C2CWorkerStruct* openRecord(uint16_t handle);
  int startTable();
  void waitWhile(C2CWorkerStruct* r, int32_t txnState);
  // The monitor's 5-second sleep on the timer clock; false when the object goes.
  bool monitorSleep(C2CWorkerStruct* r0);
  void copyOut(uint16_t handle, int field, char* out);
  void freeRecordParts(C2CWorkerStruct* r);
};

// ---- Verbs over a handle ----
struct diBackupReq_t;
// diBeginTxn then diBackup; a failure after the transaction began ends it with diEndTxn
// vote 2 and the failure's code as reason.  0 when both were sent, else the pack or
// send code.
int icBackupSend(C2C* c2c, uint16_t handle, const diBackupReq_t* req);
// Packs diKillProcess into the handle's buffer and sends it: 0 or the code.
int icKillProcessSend(C2C* c2c, uint16_t handle, uint16_t abortCode);
// Packs diEndTxn into the handle's buffer and sends it: 0 or the code.
int icEndTxnC2C(C2C* c2c, uint16_t handle, uint8_t vote, uint16_t reason);
