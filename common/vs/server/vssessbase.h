// The server end of one in-process connection: a five-state machine driven by one
// table, and the verb buffers that travel by address through the connection's pool.
//
// Buffer ownership: a buffer belongs to exactly one of the pool's free queue, the
// transport (in flight), this session's receive slot (just received) or the code that
// took it over with clearCurRecvBufferP (which sends it or gives it back).
#pragma once

#include <atomic>
#include <cstdint>

#include "common/com/comm.h"
#include "common/com/sess.h"
#include "common/ut/DFccBuffer.h"
#include "common/thrd/mutex.h"
#include "common/ut/base/rc.h"

struct fifoObject;

// The five states (sUninit ... sTRANSERR), the names the client's session uses too.
typedef int sessStateType;

// The state's name as traces print it.
const char* sessStateName(sessStateType state);

// Rows of the transition table.
enum sessEvent : int { evInit = 0, evOpen1, evOpen2, evTraffic, evClose, evTerm, evAbort };
// The next state of an event in a state (sTRANSERR: not allowed).
sessStateType sessNextState(sessEvent event, sessStateType from);

enum : int {
  SESS_RC_BROKEN = RC_INVALID_CALL,        // the session carries no more traffic
  SESS_BROKEN_LIMIT = -50,    // a communication code at or below this breaks the session
};

class DFccSession {
 public:
  DFccSession(Comm_p* comm, unsigned ignored);
  virtual ~DFccSession();
  DFccSession(const DFccSession&) = delete;
  DFccSession& operator=(const DFccSession&) = delete;

  // Each: 0, 136 when the state does not allow it, -1 on a broken session (where named),
  // or the communication method's own code.
  virtual int sessInit();
  virtual int sessTerm();
  virtual int sessOpen();
  // Flushes and closes the connection unless nothing is open (sUninit, sInit).
  virtual int sessClose();
  // Hands a complete verb to the transport (in pool mode the buffer goes with it).
  virtual int sessSend(unsigned char* buffer, unsigned length);
  // Reads exactly length bytes (0 reads nothing).
  virtual int sessRecv(unsigned char* buffer, unsigned length);
  // The transport's next whole buffer; in pool mode the one held before goes back first.
  virtual int sessGetData(unsigned char** buffer);
  virtual int sessFlush();
  // Breaks the session and aborts the connection; the state stays.
  virtual int sessAbort();
  // sOpened without a check: the in-process transport hands over open connections.
  virtual int sessSetOpenState();
  virtual DFccBuffer* getSessionBufferObject();
  // A free pool buffer, or null (no pool, a failed get, the end marker).
  virtual unsigned char* getSessionBuffer();
  // Back to the front of the free queue (not while closing); clears the receive slot.
  virtual void returnSessionBuffer(unsigned char* buffer);
  // The caller takes the buffer over: the receive slot no longer holds it.
  virtual void clearCurRecvBufferP(unsigned char* buffer);

  int sessIsSignedOn() const { return sessState == sSignedOn ? 1 : 0; }
  void PrintTransition(const char* op, sessStateType from, sessStateType to, int asError);

  // Lends the pool of an in-process session to this one (which has none of its own).
  // Without the receive slot, the borrower gives every buffer it is done with straight
  // back to the free queue, and the owner's slot stays the owner's thread's alone.
  void sessBorrowPool(DFccSession* owner, bool withSlot = true);

  sessStateType sessGetState() const { return sessState; }
  int sessIsBroken() const { return broken; }
  void sessSetClosing(int value) { closing = value; }
  int sessIsClosing() const { return closing; }
  int sessIsPoolMode() const { return poolMode; }
  Comm_p* sessGetComm() const { return comm; }
  unsigned char* sessHeldBuffer() const { return curRecvSlot ? *curRecvSlot : nullptr; }

 protected:
  // The common step of a state change: 0 and *next, or 136 after the refusal's message.
  int checkTransition(const char* op, sessEvent event, sessStateType* next);
  void moveTo(const char* op, sessStateType next);
  void applyBrokenRule(int rc) {
    if (rc < SESS_BROKEN_LIMIT + 1) broken = 1;
  }
  fifoObject* freeQueue() const { return poolQueue ? *poolQueue : nullptr; }

  int poolMode = 0;
  fifoObject** poolQueue = nullptr;  // the holder of the pool's free queue
  int poolValue = 0;                 // the pool's shared segment id
  void* poolArea = nullptr;          // the pool's shared segment
  unsigned char** curRecvSlot = nullptr;
  std::atomic<int> broken{0};
  // Set by the owner from another thread than the one that gives buffers back.
  std::atomic<int> closing{0};
  Comm_p* comm = nullptr;            // not owned
  DFccBuffer* sessBuffer = nullptr;  // points at the verb being handled; owns no storage
  // Read and written by the thread that receives and the one that sends.
  std::atomic<sessStateType> sessState{sUninit};
  MutexDesc* sessMutex = nullptr;
  unsigned char* curRecvBuffer = nullptr;
};
