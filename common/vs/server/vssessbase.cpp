#include "common/vs/server/vssessbase.h"

#include <new>

#include "common/com/kvtcomm.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/base/rc.h"
#include "common/ut/fifo.h"
#include "common/ut/trace.h"

namespace {

const sessStateType kTable[7][5] = {
    // sUninit   sInit      sOpened    sSignedOn  sTRANSERR
    {sInit, sTRANSERR, sTRANSERR, sTRANSERR, sInit},             // init
    {sTRANSERR, sOpened, sTRANSERR, sTRANSERR, sTRANSERR},       // open, first step
    {sTRANSERR, sTRANSERR, sSignedOn, sTRANSERR, sTRANSERR},     // open, second step
    {sTRANSERR, sInit, sOpened, sSignedOn, sTRANSERR},           // traffic
    {sUninit, sInit, sInit, sInit, sTRANSERR},                   // close
    {sUninit, sUninit, sTRANSERR, sTRANSERR, sTRANSERR},         // terminate
    {sUninit, sInit, sOpened, sSignedOn, sTRANSERR},             // abort
};

}  // namespace

const char* sessStateName(sessStateType s) {
  static const char* const names[] = {"sUninit", "sInit", "sOpened", "sSignedOn", "sTRANSERR"};
  return s >= sUninit && s <= sTRANSERR ? names[s] : "?";
}

sessStateType sessNextState(sessEvent e, sessStateType from) {
  if (e < evInit || e > evAbort || from < sUninit || from > sTRANSERR) return sTRANSERR;
  return kTable[e][from];
}

DFccSession::DFccSession(Comm_p* c, unsigned) : comm(c) {
  // The in-process transport always carries a pool: its free queue, the shared segment
  // and the slot where each received buffer is recorded.
  if (comm && comm->freeQueueHolder && *comm->freeQueueHolder && comm->method == COMM_KVTMEM) {
    poolMode = 1;
    poolQueue = comm->freeQueueHolder;
    poolValue = comm->segmentId;
    poolArea = comm->segmentAddress;
    if (poolValue != 0) comm->poolInUse = 1;
    curRecvBuffer = nullptr;
    comm->currentBufOut = &curRecvBuffer;
    curRecvSlot = &curRecvBuffer;
  } else if (comm) {
    comm->noPool = 1;
  }
  sessBuffer = new (std::nothrow) DFccBuffer(0);
  if (!sessBuffer) broken = 1;
  sessState = sUninit;
  sessMutex = pkCreateMutex();
}

DFccSession::~DFccSession() {
  if (sessMutex) pkDestroyMutex(sessMutex);
  if (comm && comm->currentBufOut == &curRecvBuffer) comm->currentBufOut = nullptr;
  if (sessBuffer) {
    // The buffer points at a verb of the pool: that stays.
    sessBuffer->base = nullptr;
    sessBuffer->cursor = nullptr;
    sessBuffer->dataLen = 0;
    delete sessBuffer;
  }
}

void DFccSession::PrintTransition(const char* op, sessStateType from, sessStateType to, int asError) {
  const char* fmt = "%s(%p): Transitioning: %s state ===> %s state.\n";
  if (asError)
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, fmt, op, static_cast<void*>(this), sessStateName(from),
                 sessStateName(to));
  else
    trPrintf(trSrcFile, __LINE__, fmt, op, static_cast<void*>(this), sessStateName(from), sessStateName(to));
}

int DFccSession::checkTransition(const char* op, sessEvent e, sessStateType* next) {
  const sessStateType from = sessState;
  *next = sessNextState(e, from);
  if (*next != sTRANSERR) return 0;
  if (from != sTRANSERR) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "%s: Session state transition error, sessState: %s.\n", op,
                 sessStateName(from));
    PrintTransition(op, from, sTRANSERR, 1);
    sessState = sTRANSERR;
  }
  return RC_PROTOCOL;
}

void DFccSession::moveTo(const char* op, sessStateType next) {
  if (TR_SESSION) PrintTransition(op, sessState, next, 0);
  sessState = next;
}

int DFccSession::sessInit() {
  MutexDescGuard l(sessMutex, MutexDescGuard::Kind::nested);
  sessStateType next;
  if (int rc = checkTransition("sessInit", evInit, &next)) return rc;
  moveTo("sessInit", next);
  return 0;
}

int DFccSession::sessTerm() {
  MutexDescGuard l(sessMutex, MutexDescGuard::Kind::nested);
  sessStateType next;
  if (int rc = checkTransition("sessTerm", evTerm, &next)) return rc;
  moveTo("sessTerm", next);
  return 0;
}

int DFccSession::sessOpen() {
  MutexDescGuard l(sessMutex, MutexDescGuard::Kind::nested);
  broken = 0;
  sessStateType next;
  if (int rc = checkTransition("sessOpen", evOpen1, &next)) return rc;
  int rc = comm ? comm->commOpen(comm) : RC_SESSION_GONE;
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d opening session\n", rc);
    broken = 1;
    return rc;
  }
  moveTo("sessOpen", next);
  if (int r2 = checkTransition("sessOpen", evOpen2, &next)) return r2;
  moveTo("sessOpen", next);
  return 0;
}

int DFccSession::sessClose() {
  MutexDescGuard l(sessMutex, MutexDescGuard::Kind::nested);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DFccSession::sessClose,  sessState: %s.\n", sessStateName(sessState));
  const sessStateType from = sessState;
  sessStateType next;
  if (int rc = checkTransition("sessClose", evClose, &next)) return rc;
  int rc = 0;
  if (from != sUninit && from != sInit) {
    (void)sessFlush();
    rc = comm ? comm->commClose(comm) : 0;
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "Error %d closing session\n", rc);
      applyBrokenRule(rc);
    }
    // The connection took back what was in flight and the buffer held here; its pool is
    // no longer this session's to use.
    if (poolMode) {
      curRecvBuffer = nullptr;
      poolQueue = nullptr;
    }
  }
  moveTo("sessClose", next);
  return rc;
}

// The buffer traces here and below print addresses with %p: %x would take a 64-bit
// pointer as an unsigned int (undefined, and a cut address).
int DFccSession::sessSend(unsigned char* buf, unsigned len) {
  if (broken) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DFccSession::sessSend returning buffer %p\n", static_cast<void*>(buf));
    returnSessionBuffer(buf);
    return SESS_RC_BROKEN;
  }
  sessStateType next;
  if (int rc = checkTransition("sessSend", evTraffic, &next)) {
    if (!poolMode) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DFccSession::sessSend returning buffer %p\n",
               static_cast<void*>(buf));
      returnSessionBuffer(buf);
    }
    return rc;
  }
  int rc = comm->commWrite(comm, buf, len);
  if (!poolMode) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DFccSession::sessSend returning buffer %p\n", static_cast<void*>(buf));
    returnSessionBuffer(buf);
  } else if (curRecvSlot && *curRecvSlot == buf) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DFccSession::sessSend clearing BUFFER addr %p\n",
             static_cast<void*>(buf));
    *curRecvSlot = nullptr;
  }
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d sending request\n", rc);
    applyBrokenRule(rc);
  }
  moveTo("sessSend", next);
  return rc;
}

int DFccSession::sessRecv(unsigned char* buf, unsigned len) {
  if (broken) return SESS_RC_BROKEN;
  sessStateType next;
  if (int rc = checkTransition("sessRecv", evTraffic, &next)) return rc;
  int rc = 0;
  if (len > 0) {
    rc = comm->commRead(comm, buf, len);
    if (rc != 0) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d receiving request\n", rc);
      applyBrokenRule(rc);
    }
  }
  moveTo("sessRecv", next);
  return rc;
}

int DFccSession::sessGetData(unsigned char** buf) {
  if (broken) return SESS_RC_BROKEN;
  if (poolMode && curRecvSlot && *curRecvSlot) returnSessionBuffer(*curRecvSlot);
  sessStateType next;
  if (int rc = checkTransition("sessGetData", evTraffic, &next)) return rc;
  int rc = comm->commRecvBuff(comm, buf);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d receiving request\n", rc);
    applyBrokenRule(rc);
  }
  moveTo("sessGetData", next);
  return rc;
}

int DFccSession::sessFlush() {
  if (broken) return SESS_RC_BROKEN;
  MutexDescGuard l(sessMutex, MutexDescGuard::Kind::nested);
  sessStateType next;
  if (int rc = checkTransition("sessFlush", evTraffic, &next)) return rc;
  int rc = comm->commFlush(comm, nullptr, 0);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "Error %d flushing response\n", rc);
    applyBrokenRule(rc);
  }
  moveTo("sessFlush", next);
  return rc;
}

int DFccSession::sessAbort() {
  MutexDescGuard l(sessMutex, MutexDescGuard::Kind::nested);
  sessStateType next;
  if (int rc = checkTransition("sessAbort", evAbort, &next)) return rc;
  broken = 1;
  if (comm) comm->commAbort(comm);
  moveTo("sessAbort", next);
  return 0;
}

int DFccSession::sessSetOpenState() {
  sessState = sOpened;
  return 0;
}

DFccBuffer* DFccSession::getSessionBufferObject() { return sessBuffer; }

unsigned char* DFccSession::getSessionBuffer() {
  fifoObject* q = freeQueue();
  if (!q) return nullptr;
  void* e = nullptr;
  if (q->fifoQget(&e) != 0 || !e || e == FIFO_DEATH_TOKEN) {
    // The end marker stays for the other waiters.
    if (e == FIFO_DEATH_TOKEN) q->fifoQpush(e, 1);
    return nullptr;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DFccSession::getSessionBuffer giving BUFFER %p\n", e);
  return static_cast<unsigned char*>(e);
}

void DFccSession::returnSessionBuffer(unsigned char* buf) {
  if (curRecvSlot && *curRecvSlot == buf) *curRecvSlot = nullptr;
  if (!buf) return;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DFccSession::returnSessionBuffer returning BUFFER %p\n",
           static_cast<void*>(buf));
  // While closing, the pool (and the holder of its queue) may be gone with its owner's
  // connection: neither is looked at.
  if (closing) return;
  fifoObject* q = freeQueue();
  if (q) q->fifoQpush(buf, 1);
}

void DFccSession::clearCurRecvBufferP(unsigned char* buf) {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DFccSession::clearCurRecvBufferP BUFFER %p\n", static_cast<void*>(buf));
  if (curRecvSlot && *curRecvSlot == buf) *curRecvSlot = nullptr;
}

void DFccSession::sessBorrowPool(DFccSession* owner, bool withSlot) {
  if (!owner || !comm) return;
  poolQueue = owner->poolQueue;
  curRecvSlot = withSlot ? owner->curRecvSlot : nullptr;
  comm->freeQueueHolder = owner->poolQueue;
  comm->borrowedPool = 1;
  comm->segmentId = owner->poolValue;
  comm->segmentAddress = owner->poolArea;
}
