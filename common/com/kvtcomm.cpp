// The in-process queue method.  The listen list is guarded by a lock of its own:
// listeners come and go on the server's threads while openers look names up on
// theirs.
#include "common/com/kvtcomm.h"

#include <cstring>
#include <mutex>

#include "common/mem/zormem.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/shm/psshm.h"
#include "common/unx/sys/pssignal.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/traceaddr.h"
#include "common/vs/vserver.h"

LinkedList_t* kvtListenList = nullptr;
std::atomic<unsigned> kvtCloseWaitMs{KVT_CLOSE_WAIT_MS};
std::atomic<void (*)()> kvtAcceptPauseHook{nullptr};

namespace {

std::mutex gListLock;

constexpr int kOneBuffer = 99999;      // lowers the default bound to one buffer in flight
constexpr int kNoBound = 100000;       // raised by close and abort so nobody waits
constexpr int kClosingVerbRoom = 10;   // room for the closing verb of a session

void* const kEnd = FIFO_DEATH_TOKEN;

// The connection's state: its receiving side (the relay's look for a queued verb) reads
// it while another thread may end the connection (an abort from a listen thread).
int32_t stateOf(const Comm_p* c) { return __atomic_load_n(&c->kvt.state, __ATOMIC_ACQUIRE); }
void setState(Comm_p* c, int32_t v) { __atomic_store_n(&c->kvt.state, v, __ATOMIC_RELEASE); }

fifoObject* writeQueue(const Comm_p* c, const kvtShared_t* r) { return c->kvt.role == 1 ? r->toServer : r->toClient; }
fifoObject* readQueue(const Comm_p* c, const kvtShared_t* r) { return c->kvt.role == 1 ? r->toClient : r->toServer; }

void destroyRecord(kvtShared_t* r) {
  if (r->toClient) deletefifoObject(r->toClient);
  if (r->toServer) deletefifoObject(r->toServer);
  if (r->poolQueue) deletefifoObject(r->poolQueue);
  if (r->poolSegment) pkReleaseShrMem(r->poolSegmentId, r->poolSegment);
  if (r->poolArena) zorFree(r->poolArena, trSrcFile, __LINE__);
  if (r->poolList) zorFree(r->poolList, trSrcFile, __LINE__);
  psMutexDestroy(&r->lock);
  pkDeleteCb(&r->closeBundle);
  zorFree(r, trSrcFile, __LINE__);
}

// Drops one reference (the caller holds r->lock, which this releases); the last one frees
// the record.
void dropRecordLocked(kvtShared_t* r) {
  const bool last = --r->refs == 0;
  psMutexUnlock(&r->lock);
  if (last) destroyRecord(r);
}

// The opener leaves before the other side closed: its pool goes with the record.
void adoptOpenersPool(Comm_p* c, kvtShared_t* r) {
  if (c->kvt.role != 1 || c->borrowedPool || c->freeQueueHolder != &c->freeQueue || !c->freeQueue) return;
  r->poolQueue = c->freeQueue;
  r->poolArena = c->privateArena;
  r->poolList = c->bufferList;
  r->poolSegmentId = c->segmentId;
  r->poolSegment = c->segmentAddress;
  c->freeQueue = nullptr;
  c->privateArena = nullptr;
  c->bufferList = nullptr;
  c->bufferListCount = 0;
  c->segmentId = 0;
  c->segmentAddress = nullptr;
}

// The buffer the object holds from its last receive goes back to the free queue.
void returnCurrent(Comm_p* c, fifoObject* freeQ) {
  if (c->currentBufOut && *c->currentBufOut) {
    if (freeQ) freeQ->fifoQpush(*c->currentBufOut, 1);
    *c->currentBufOut = nullptr;
  }
}

// An accepting object gives back the opener's free queue it borrowed.
void restoreOwnQueue(Comm_p* c) {
  if (c->kvt.role == 0) {
    c->freeQueueHolder = &c->freeQueue;
    c->borrowedPool = 0;
  }
}

// A listen point's reference goes (the caller holds gListLock); true when it was the last.
bool dropItemLocked(ListenListItem_o* item) { return --item->refs == 0; }

// Frees a listen point nobody refers to any more.  Connections still waiting on its queue
// will never be accepted: their openers' next receive ends, and the queue's reference of
// each record goes.
void destroyItem(ListenListItem_o* item) {
  void* e = nullptr;
  while (item->acceptQueue->fifoQreturnNumEntries() > 0 && item->acceptQueue->fifoQFlushing(&e) == 0) {
    if (!e || e == kEnd) continue;
    kvtShared_t* r = static_cast<kvtShared_t*>(e);
    psMutexLock(&r->lock, 1);
    if (r->openCount > 0) {
      __atomic_store_n(&r->closing, 1, __ATOMIC_SEQ_CST);
      r->toClient->fifoQchangeMaxQSize(kNoBound);
      r->toClient->fifoQpush(kEnd, 1);
    }
    dropRecordLocked(r);
  }
  deletefifoObject(item->acceptQueue);
  pkDeleteCb(&item->finishedBundle);
  zorFree(item, trSrcFile, __LINE__);
}

void releaseItem(ListenListItem_o* item) {
  bool last;
  {
    std::lock_guard<std::mutex> g(gListLock);
    last = dropItemLocked(item);
  }
  if (last) destroyItem(item);
}

}  // namespace

ListenListItem_o* CreateListenItem(const char* name) {
  ListenListItem_o* item = static_cast<ListenListItem_o*>(zorCalloc(1, sizeof(ListenListItem_o), trSrcFile, __LINE__));
  if (!item) return nullptr;
  strncpy(item->name, name ? name : "", sizeof item->name - 1);
  item->acceptQueue = newfifoObject();
  if (!item->acceptQueue || pkInitCb(&item->finishedBundle) != 0) {
    if (item->acceptQueue) deletefifoObject(item->acceptQueue);
    zorFree(item, trSrcFile, __LINE__);
    return nullptr;
  }
  item->refs = 1;
  return item;
}

// The list's element destructor: the list's reference goes (the list's lock is held by
// whoever deletes from or deletes the list).
void DeleteListenItem(void* data) {
  ListenListItem_o* item = static_cast<ListenListItem_o*>(data);
  if (item && dropItemLocked(item)) destroyItem(item);
}

dsCompare_t ListenListFindItem(void* data, void* name) {
  int c = strcmp(static_cast<ListenListItem_o*>(data)->name, static_cast<const char*>(name));
  return c == 0 ? DS_CMP_EQUAL : c > 0 ? DS_CMP_GREATER : DS_CMP_LESS;
}

void FreeBuffersOnQueue(fifoObject* queue, fifoObject* freeQueue) {
  if (!queue) return;
  void* e = nullptr;
  while (queue->fifoQreturnNumEntries() > 0 && queue->fifoQFlushing(&e) == 0) {
    if (e && e != kEnd && freeQueue) freeQueue->fifoQpush(e, 1);
  }
}

int KvtInit(unsigned short) {
  {
    std::lock_guard<std::mutex> g(gListLock);
    if (kvtListenList) return 0;
    kvtListenList = new_LinkedList(DeleteListenItem, 0);
    if (!kvtListenList) return RC_NO_MEMORY;
  }
  // The server registers its listener while it starts: the list is not held here.
  if (!ZccVirtualServer::ccCheckStartVirtualServer()) {
    std::lock_guard<std::mutex> g(gListLock);
    delete_LinkedList(kvtListenList);
    kvtListenList = nullptr;
    return RC_SESSION_GONE;
  }
  return 0;
}

int KvtEnd(unsigned short) {
  ZccVirtualServer::ccCheckStopVirtualServer();
  std::lock_guard<std::mutex> g(gListLock);
  if (kvtListenList) delete_LinkedList(kvtListenList);
  kvtListenList = nullptr;
  return 0;
}

int KvtOpen(Comm_p* c) {
  c->kvt.role = 1;
  setState(c, 2);
  {
    std::lock_guard<std::mutex> g(gListLock);
    if (!kvtListenList) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtOpen: returning because init failed.\n");
      setState(c, 0);
      return RC_SESSION_GONE;
    }
  }
  if (!c->kvt.mutex) c->kvt.mutex = pkCreateMutex();
  kvtShared_t* r = static_cast<kvtShared_t*>(zorCalloc(1, sizeof(kvtShared_t), trSrcFile, __LINE__));
  if (!r || !c->kvt.mutex) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "Error allocating %d bytes of memory.\n",
                 static_cast<int>(sizeof(kvtShared_t)));
    if (r) zorFree(r, trSrcFile, __LINE__);
    setState(c, 0);
    return RC_NO_MEMORY;
  }
  psMutexInit(&r->lock, nullptr, "kvt connection");
  pkInitCb(&r->closeBundle);
  r->openCount = 1;
  r->refs = 2;  // the opener and the accept queue
  r->toClient = newfifoObject();
  r->toServer = newfifoObject();
  auto undo = [&](int rc) {
    destroyRecord(r);
    setState(c, 0);
    pkDestroyMutex(c->kvt.mutex);
    c->kvt.mutex = nullptr;
    return rc;
  };
  if (!r->toClient || !r->toServer) return undo(RC_NO_MEMORY);
  r->toClient->fifoQchangeMaxQSize(-kOneBuffer);
  r->toServer->fifoQchangeMaxQSize(-kOneBuffer);
  // The queues go only with the record's last reference, after both sides closed.
  r->toClient->fifoQwakeAfterRelease(true);
  r->toServer->fifoQwakeAfterRelease(true);
  int rc = allocateBufferPool(c, 17);
  if (rc != 0) return undo(rc);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtOpen: allocated %d buffers for *commP->freeBufQueuePP %p\n",
           c->bufferListCount, static_cast<void*>(*c->freeQueueHolder));
  r->largeBuffers = c->largeBuffers;
  r->freeQueueObj = *c->freeQueueHolder;
  r->segmentId = c->segmentId;
  r->segmentAddress = c->segmentAddress;
  r->closing = 0;
  c->kvt.record = r;
  ListenListItem_o* listener = nullptr;
  {
    std::lock_guard<std::mutex> g(gListLock);
    llNode_t* n = kvtListenList ? kvtListenList->llFindItem(kvtListenList, c->info.kvt.listenerName, ListenListFindItem)
                                : nullptr;
    if (n) listener = static_cast<ListenListItem_o*>(n->data);
    if (listener) listener->acceptQueue->fifoQinsert(r);
  }
  if (!listener) {
    c->kvt.record = nullptr;
    return undo(KVT_NO_LISTENER);
  }
  return 0;
}

int KvtAcceptInbound(Comm_p* listener, Comm_p** connection, int, unsigned, int) {
  ListenListItem_o* item = nullptr;
  {
    // The stop clears the node under this lock; the reference taken here keeps the
    // listen point alive until this accept is over.
    std::lock_guard<std::mutex> g(gListLock);
    if (listener->kvt.listenNode) item = static_cast<ListenListItem_o*>(listener->kvt.listenNode->data);
    if (item) ++item->refs;
  }
  if (!item) return RC_NO_MORE;
  if (void (*hook)() = kvtAcceptPauseHook.load()) hook();
  kvtShared_t* r = nullptr;
  for (;;) {
    void* e = nullptr;
    int rc = item->acceptQueue->fifoQget(&e);
    if (rc != 0 || !e || e == kEnd) {
      if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "Error %d obtaining next inbound request.\n", rc);
      __atomic_store_n(&item->isFinished, 1, __ATOMIC_SEQ_CST);
      pkPostCb(&item->finishedBundle);
      releaseItem(item);
      return RC_NO_MORE;
    }
    r = static_cast<kvtShared_t*>(e);
    psMutexLock(&r->lock, 1);
    if (r->openCount > 0) break;
    // The opener closed before this accept: nothing is left to serve.
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtAcceptInbound: connection %p closed before it was accepted.\n",
             static_cast<void*>(r));
    dropRecordLocked(r);
  }
  releaseItem(item);
  // The accept queue's reference of the record passes to the accepting object.
  r->accepted = 1;
  Comm_p* c = *connection;
  c->kvt.record = r;
  setState(c, 2);
  c->kvt.role = 0;
  if (!c->kvt.mutex) c->kvt.mutex = pkCreateMutex();
  c->largeBuffers = r->largeBuffers;
  // The buffers are the opener's: this side takes and returns them there and never frees them.
  c->freeQueueHolder = &r->freeQueueObj;
  c->borrowedPool = 1;
  ++r->openCount;
  psMutexUnlock(&r->lock);
  return 0;
}

int KvtWrite(Comm_p* c, unsigned char* buffer, unsigned) {
  if (stateOf(c) != 2 || !c->kvt.record) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtWrite(%x):  Protocol violation, session not open.\n", trAddr32(c));
    return COMM_RC_KVT_NOT_OPEN;
  }
  if (__atomic_load_n(&c->kvt.record->closing, __ATOMIC_SEQ_CST)) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtWrite(%x): The other side has aborted/closed the session.\n",
             trAddr32(c));
    setState(c, 1);
    return RC_SESSION_GONE;
  }
  fifoObject* q = writeQueue(c, c->kvt.record);
  int rc;
  if (c->endOfSession) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Change fifo queue size\n");
    q->fifoQchangeMaxQSize(kClosingVerbRoom);
    rc = q->fifoQinsert(buffer);
    q->fifoQchangeMaxQSize(-kClosingVerbRoom);
  } else {
    rc = q->fifoQinsert(buffer);
  }
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtWrite(%x): Placing buffer %x on write queue.\n", trAddr32(c),
           trAddr32(buffer));
  return rc;
}

int KvtRecvBuff(Comm_p* c, unsigned char** buffer) {
  if (buffer) *buffer = nullptr;
  if (stateOf(c) != 2 || !c->kvt.record) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtRecvData: Protocol violation, session not open.\n");
    return COMM_RC_KVT_NOT_OPEN;
  }
  void* e = nullptr;
  int rc = readQueue(c, c->kvt.record)->fifoQget(&e);
  if (rc != 0 || !e || e == kEnd) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtRecvBuff: Communications abnormally terminated.\n");
    setState(c, 1);
    return RC_SESSION_GONE;
  }
  if (buffer) *buffer = static_cast<unsigned char*>(e);
  if (c->currentBufOut) *c->currentBufOut = static_cast<unsigned char*>(e);
  return 0;
}

int KvtQueuedForRead(const Comm_p* c) {
  if (!c || stateOf(c) != 2 || !c->kvt.record) return 0;
  return readQueue(c, c->kvt.record)->fifoQreturnNumEntries();
}

int KvtRead(Comm_p*, unsigned char*, unsigned) { return -1; }

int KvtReadAvailable(Comm_p*, unsigned char*, unsigned, int* rc) {
  if (rc) *rc = -1;
  return -1;
}

int KvtFlush(Comm_p*, unsigned char*, unsigned) { return 0; }
bool KvtGetValue(Comm_p*, unsigned char, void*) { return false; }
int KvtGetLastError(Comm_p*) { return 0; }

void KvtAbort(Comm_p* c) {
  kvtShared_t* r = c->kvt.record;
  setState(c, 1);
  if (!r) return;
  __atomic_store_n(&r->closing, 1, __ATOMIC_SEQ_CST);
  for (fifoObject* q : {r->toClient, r->toServer}) {
    q->fifoQchangeMaxQSize(kNoBound);
    q->fifoQpush(kEnd, 1);
    q->fifoQpostConsumer();
    q->fifoQpostProducer();
  }
  if (r->freeQueueObj)
    for (int i = 0; i < 3; ++i) r->freeQueueObj->fifoQinsert(kEnd);
}

int KvtClose(Comm_p* c) {
  kvtShared_t* r = c->kvt.record;
  if (stateOf(c) == 0 || !r) {
    setState(c, 0);
    restoreOwnQueue(c);
    return 0;
  }
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtClose: Closing com object %p, sharedSessInfoP %p.\n",
           static_cast<void*>(c), static_cast<void*>(r));
  setState(c, 0);
  __atomic_store_n(&r->closing, 1, __ATOMIC_SEQ_CST);

  psMutexLock(&r->lock, 1);
  r->toClient->fifoQchangeMaxQSize(kNoBound);
  r->toServer->fifoQchangeMaxQSize(kNoBound);
  if (c->kvt.mutex) pkDestroyMutex(c->kvt.mutex);
  c->kvt.mutex = nullptr;
  --r->openCount;
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtClose: sessOpenCount %d.\n", r->openCount);
  fifoObject* freeQ = r->freeQueueObj;
  c->kvt.record = nullptr;
  if (r->openCount == 0) {
    // The second side to close gives every buffer in flight back (the pool is alive: the
    // opener is this object, still waits in its close, or left its pool to the record).
    FreeBuffersOnQueue(r->toClient, freeQ);
    FreeBuffersOnQueue(r->toServer, freeQ);
    returnCurrent(c, freeQ);
    restoreOwnQueue(c);
    if (c->kvt.role == 1) {
      // Nobody else uses this pool any more.
      r->freeQueueObj = nullptr;
      deallocateBufferPool(c);
    }
    psMutexUnlock(&r->lock);
    // Still holding its reference, the post cannot meet a freed record.
    pkPostCb(&r->closeBundle);
    psMutexLock(&r->lock, 1);
    dropRecordLocked(r);
    return 0;
  }
  // The other side is still open: end its next receive and wait for its close.
  writeQueue(c, r)->fifoQinsert(kEnd);
  readQueue(c, r)->fifoQpostProducer();
  returnCurrent(c, freeQ);
  if (freeQ) freeQ->fifoQinsert(kEnd);
  restoreOwnQueue(c);
  psMutexUnlock(&r->lock);

  if (bInSignalExit.load()) {
    // The process is ending: a fixed pause, then the other side keeps the record.
    psThreadDelay(KVT_SIGNAL_CLOSE_PAUSE_MS);
  } else {
    int rc;
    {
      MutexDescGuard hold(r->closeBundle.mutex);
      rc = pkTimedWaitCb(&r->closeBundle, kvtCloseWaitMs.load());
    }
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtClose: rc %d after pkTimedWaitCb.\n", rc);
  }

  psMutexLock(&r->lock, 1);
  if (r->openCount > 0) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtClose: the other side of %p has not closed; it keeps the record.\n",
             static_cast<void*>(r));
    adoptOpenersPool(c, r);
  }
  dropRecordLocked(r);
  return 0;
}

int KvtInitInbound(Comm_p* c, int) {
  c->kvt.role = 0;
  setState(c, 2);
  c->kvt.record = nullptr;
  ListenListItem_o* item = CreateListenItem(c->info.kvt.listenerName);
  if (!item) return KVT_NO_LISTENER;
  std::lock_guard<std::mutex> g(gListLock);
  llNode_t* n = kvtListenList ? kvtListenList->llInsertAtTop(kvtListenList, item) : nullptr;
  if (!n) {
    DeleteListenItem(item);
    return KVT_NO_LISTENER;
  }
  c->kvt.listenNode = n;
  return 0;
}

int KvtTerminateInbound(Comm_p* c) {
  if (stateOf(c) != 2) return 0;
  ListenListItem_o* item = nullptr;
  {
    // This stop holds a reference of its own until the end.
    std::lock_guard<std::mutex> g(gListLock);
    if (!c->kvt.listenNode) return 0;
    item = static_cast<ListenListItem_o*>(c->kvt.listenNode->data);
    ++item->refs;
  }
  item->acceptQueue->fifoQinsert(kEnd);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtTerminateInbound: Waiting till Acceptor is done\n");
  if (bInSignalExit.load()) {
    psThreadDelay(KVT_STOP_WAIT_MS);
  } else {
    MutexDescGuard hold(item->finishedBundle.mutex);
    if (!item->finishedBundle.posted) pkTimedWaitCb(&item->finishedBundle, KVT_STOP_WAIT_MS);
    item->finishedBundle.posted = 0;
  }
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "KvtTerminateInbound: After the wait loop: isFinished = %s \n",
           __atomic_load_n(&item->isFinished, __ATOMIC_SEQ_CST) ? "True" : "False");
  {
    // Off the list only now: an opener that came during the wait is ended when the
    // listen point goes (its next receive fails).
    std::lock_guard<std::mutex> g(gListLock);
    if (kvtListenList && c->kvt.listenNode) kvtListenList->llDeleteItem(kvtListenList, c->kvt.listenNode);
    c->kvt.listenNode = nullptr;
  }
  // An accept still running keeps the listen point until it has read its end marker.
  releaseItem(item);
  setState(c, 0);
  return 0;
}
