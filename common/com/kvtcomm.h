// The in-process queue communication method (5): a client session and the in-process
// server, threads of one process, hand each other whole verb buffers by address
// through two bounded queues.  A listener registers by name in the process-wide
// listen list; an opener posts a shared connection record on its accept queue.
#pragma once

#include <cstdint>

#include "common/com/comm.h"
#include "common/thrd/mutex.h"
#include "common/unx/sys/psthreadsync.h"
#include "common/ut/listsort.h"

struct LinkedList_t;

struct ListenListItem_o {
  char name[64];
  fifoObject* acceptQueue;
  int32_t isFinished;
  conditionBundle finishedBundle;
};

// One per connection, shared by the two communication objects.
struct kvtShared_t {
  zorMutex_t lock;
  conditionBundle closeBundle;
  uint16_t openCount;
  fifoObject** freeQueue;   // the opener's free-buffer queue holder
  fifoObject* freeQueueObj; // the opener's free-buffer queue (the accepting side's holder)
  fifoObject* toClient;
  fifoObject* toServer;
  int32_t largeBuffers;
  int32_t orphaned;
  int32_t segmentId;
  void* segmentAddress;
  int32_t closing;
  int32_t accepted;  // the listener took the record off its accept queue
};

enum : int { KVT_NO_LISTENER = -1 };
enum : unsigned { KVT_CLOSE_WAIT_MS = 80000, KVT_STOP_WAIT_MS = 1000 };

extern LinkedList_t* kvtListenList;

int KvtInit(unsigned short method);
int KvtOpen(Comm_p* comm);
int KvtRead(Comm_p* comm, unsigned char* buffer, unsigned length);
int KvtReadAvailable(Comm_p* comm, unsigned char* buffer, unsigned length, int* rc);
int KvtRecvBuff(Comm_p* comm, unsigned char** buffer);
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
