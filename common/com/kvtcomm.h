// The in-process queue communication method (5): a client session and the in-process
// server, threads of one process, hand each other whole verb buffers by address
// through two bounded queues.  A listener registers by name in the process-wide
// listen list; an opener posts a shared connection record on its accept queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/com/comm.h"
#include "common/thrd/mutex.h"
#include "common/unx/sys/psthreadsync.h"
#include "common/ut/listsort.h"

struct LinkedList_t;

// A listen point.  Counted references (under the listen list's lock): one for the list,
// one for each accept running on it and one for a stop in progress; the last one frees it,
// so an accept slower than the stop's wait still reads a live queue.
struct ListenListItem_o {
  char name[64];
  fifoObject* acceptQueue;   // connection records not yet accepted; each holds one reference of its record
  int32_t isFinished;
  conditionBundle finishedBundle;
  int32_t refs;
};

// One per connection, shared by the two communication objects.
//
// Ownership: `refs` counts who will still touch the record: the opener's object and
// either the accept queue or the accepting object that took it from there.  Each drops
// its reference under `lock` when it is done (a close after its wait, an acceptor that
// skips a closed record, a stopped listener draining its queue); whoever drops the last
// one frees the record.  The verb buffers are the opener's pool; the accepting object
// borrows it (its borrowedPool is set, so nothing there frees it).  When the opener stops
// waiting for the other side's close, its pool moves into the record (pool*), and the
// record frees it with itself, so the other side can still give buffers back.
struct kvtShared_t {
  zorMutex_t lock;
  conditionBundle closeBundle;  // posted by the side that closes second
  uint16_t openCount;           // objects that have the connection open
  int32_t refs;
  fifoObject* freeQueueObj;     // the opener's free-buffer queue (the accepting side's holder)
  fifoObject* toClient;
  fifoObject* toServer;
  int32_t largeBuffers;
  int32_t segmentId;
  void* segmentAddress;
  int32_t closing;
  int32_t accepted;             // the listener took the record off its accept queue
  // The opener's pool, once the opener left before the other side closed.
  fifoObject* poolQueue;
  unsigned char* poolArena;
  unsigned char** poolList;
  int32_t poolSegmentId;
  void* poolSegment;
};

enum : int { KVT_NO_LISTENER = -1 };
enum : unsigned { KVT_CLOSE_WAIT_MS = 80000, KVT_STOP_WAIT_MS = 1000, KVT_SIGNAL_CLOSE_PAUSE_MS = 7000 };

// How long a close waits for the other side's close (KVT_CLOSE_WAIT_MS; tests shorten it).
extern std::atomic<unsigned> kvtCloseWaitMs;
// Tests only: called by an accept after it took its listener and before it reads the
// accept queue (null normally).
extern std::atomic<void (*)()> kvtAcceptPauseHook;

extern LinkedList_t* kvtListenList;

int KvtInit(unsigned short method);
int KvtOpen(Comm_p* comm);
int KvtRead(Comm_p* comm, unsigned char* buffer, unsigned length);
int KvtReadAvailable(Comm_p* comm, unsigned char* buffer, unsigned length, int* rc);
int KvtRecvBuff(Comm_p* comm, unsigned char** buffer);
// How many buffers wait on the object's read queue (0 when it is not an open
// in-process connection): a next KvtRecvBuff with more than 0 does not wait.
int KvtQueuedForRead(const Comm_p* comm);
int KvtWrite(Comm_p* comm, unsigned char* buffer, unsigned length);
int KvtFlush(Comm_p* comm, unsigned char* buffer, unsigned length);
int KvtClose(Comm_p* comm);
void KvtAbort(Comm_p* comm);
int KvtEnd(unsigned short method);
int KvtInitInbound(Comm_p* comm, int applyOptions);
int KvtAcceptInbound(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds, int applyOptions);
int KvtTerminateInbound(Comm_p* comm);
bool KvtGetValue(Comm_p* comm, unsigned char identifier, void* out);
int KvtGetLastError(Comm_p* comm);

ListenListItem_o* CreateListenItem(const char* name);
void DeleteListenItem(void* item);
dsCompare_t ListenListFindItem(void* item, void* name);
// Takes every entry off queue without waiting and pushes each that is not an end
// marker to the head of freeQueue.
void FreeBuffersOnQueue(fifoObject* queue, fifoObject* freeQueue);
