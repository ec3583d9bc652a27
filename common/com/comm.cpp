// Communication objects: creation, the public operations, the method registry and
// the verb-buffer pool.
#include "common/com/comm.h"

#include <cstring>
#include <mutex>
#include <new>

#include "common/com/commglobal.h"
#include "common/com/wire/sharedvals.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/shm/psshm.h"
#include "common/ut/fifo.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// ---- Method registry ------------------------------------------------------------

namespace {

// One registered function of a method. The flag lets runRegistered call it a single time until the
// table is cleared.
struct commRegEntry {
  int (*function)(unsigned short);
  int32_t flag;  // 1 once the function ran
};
// [method][kind]: index 0 unused.
commRegEntry gRegistry[COMM_METHOD_MAX + 1][2];

// Guards only the making and destroying of commMutex, which cannot protect its own creation.
std::mutex gLockMaker;

// Keeps table indexes valid: the table has rows 0 to 6, row 0 is unused, and 7 would lie past the
// end.
bool methodInRange(unsigned short m) { return m >= 1 && m <= COMM_METHOD_MAX; }

// Shared body of commInit and commTerminate. The return value is the function's result for the
// caller that ran it, and 0 for an unknown method, an empty entry or a function already claimed.
int runRegistered(unsigned short method, int kind) {
  if (!methodInRange(method)) return 0;
  MutexDescGuard hold(commGetMutex(), MutexDescGuard::Kind::nested);
  commRegEntry& e = gRegistry[method][kind];
  int (*fn)(unsigned short) = nullptr;
  if (e.function && !e.flag) {
    // Set before the call, so a second thread, or a nested call from within the function itself,
    // finds it claimed and does not run it again.
    e.flag = 1;
    fn = e.function;
  }
  int rc = 0;
  // An initialisation runs under the lock, so that a method starts once.  A
  // termination runs after it was claimed under the lock, but without it: it may
  // wait for threads of the method that still load and open objects.
  if (fn && kind == COMM_FUNC_INIT) rc = fn(method);
  hold.unlock();
  if (fn && kind == COMM_FUNC_TERM) rc = fn(method);
  return rc;
}

}  // namespace

// Makes the lock on first use. If creation fails the pointer stays null and the next call tries
// again.
MutexDesc* commGetMutex() {
  std::lock_guard<std::mutex> g(gLockMaker);
  if (!commMutex) commMutex = pkCreateMutex();
  return commMutex;
}

// Makes the lock ahead of its first use, so that a shortage of memory shows up here as an error
// code.
int commMutexInit() { return commGetMutex() ? 0 : RC_NO_MEMORY; }

// Nobody may hold or wait for the lock at this point. A later commGetMutex makes a new one.
void commMutexDestroy() {
  std::lock_guard<std::mutex> g(gLockMaker);
  if (commMutex) pkDestroyMutex(commMutex);
  commMutex = nullptr;
}

// The first registration wins: installing an initialisation for method 1 returns 1, and a second
// attempt returns 0 and keeps the first function. An invalid method or kind also gives 0.
int commInstallGlobalFunc(unsigned short method, int kind, int (*function)(unsigned short)) {
  if (!methodInRange(method) || (kind != COMM_FUNC_INIT && kind != COMM_FUNC_TERM)) return 0;
  MutexDescGuard hold(commGetMutex(), MutexDescGuard::Kind::nested);
  int stored = 0;
  if (!gRegistry[method][kind].function) {
    gRegistry[method][kind].function = function;
    gRegistry[method][kind].flag = 0;
    stored = 1;
  }
  return stored;
}

int commInit(unsigned short method) { return runRegistered(method, COMM_FUNC_INIT); }

// Unlike commInit and commTerminate, this neither checks nor sets the flag, so the function runs
// on each call. The pointer is read under the lock, but the call is made after the lock is
// released.
int commCallGlobalFunc(unsigned short method, int kind) {
  if (!methodInRange(method) || (kind != COMM_FUNC_INIT && kind != COMM_FUNC_TERM)) return 0;
  int (*fn)(unsigned short) = nullptr;
  {
    MutexDescGuard hold(commGetMutex(), MutexDescGuard::Kind::nested);
    fn = gRegistry[method][kind].function;
  }
  return fn ? fn(method) : 0;
}

int commTerminate(unsigned short method) { return runRegistered(method, COMM_FUNC_TERM); }

// Forgets functions as well as flags, so methods must be installed again before commInit has
// anything to run.
void commInitGlobalFuncTable() {
  MutexDescGuard hold(commGetMutex(), MutexDescGuard::Kind::nested);
  memset(gRegistry, 0, sizeof gRegistry);
}

void commGlobalTerminate() {
  // The loop runs without the communication lock. Holding it here would keep it held during the
  // terminations and could block the very threads they wait for.
  for (unsigned short m = 1; m <= COMM_METHOD_MAX; ++m) commTerminate(m);
  // A later load in this process starts the methods afresh.
  MutexDescGuard hold(commGetMutex(), MutexDescGuard::Kind::nested);
  memset(gRegistry, 0, sizeof gRegistry);
}

// ---- Objects ----------------------------------------------------------------------

Comm_p* commNewCommMethod(int poolHandle) {
  // The object is part of the pool's memory: it is never freed singly and disappears when the pool
  // is destroyed.
  void* mem = mpAlloc(poolHandle, static_cast<long>(sizeof(Comm_p)));
  if (!mem) return nullptr;
  memset(mem, 0, sizeof(Comm_p));
  Comm_p* c = static_cast<Comm_p*>(mem);
  c->poolHandle = poolHandle;
  c->commLoad = commLoad;
  c->commInit = commInit;
  c->commOpen = commOpen;
  c->commRead = commRead;
  c->commReadAvailable = commReadAvailable;
  c->commRecvBuff = commRecvBuff;
  c->commGetBuff = commGetBuff;
  c->commRetBuff = commRetBuff;
  c->commWrite = commWrite;
  c->commWriteAsync = commWriteAsync;
  c->commFlush = commFlush;
  c->commClose = commClose;
  c->commAbort = commAbort;
  c->commTerminate = commTerminate;
  c->commInitInbound = commInitInbound;
  c->commAcceptInbound = commAcceptInbound;
  c->commTerminateInbound = commTerminateInbound;
  c->commGetValue = commGetValue;
  c->commLoadCommOptions = commLoadCommOptions;
  c->commSetCommOption = commSetCommOption;
  c->commGetCommOption = commGetCommOption;
  c->commGetLastError = commGetLastError;
  // Zero is a valid descriptor, so the zero fill cannot stand for "none" and the descriptors are
  // set to -1.
  c->tcp.sock4 = -1;
  c->tcp.sock6 = -1;
  c->socket = -1;
  c->np.fd = -1;
  // Points into the object itself, so a byte copy of the object would still use the original's
  // queue. The pool functions go through this holder, which lets it be aimed at another object's
  // queue.
  c->freeQueueHolder = &c->freeQueue;
  return c;
}

// Returns a pointer into the object, valid only as long as the object's pool.
void* commGetCommInfo(Comm_p* comm) { return comm ? &comm->info : nullptr; }

// The record's real size: callers allocate with it, so it follows the record (whose texts
// keep room for their terminators) rather than a fixed number.
size_t sizeofCommInfo() { return sizeof(commInfo_t); }

// An object without a loaded method has no operations at all: its calls fail with
// 156 instead of answering as if a null slot had succeeded.
#define COMM_NEED_METHOD(comm, failure)                                         \
  do {                                                                          \
    if (!(comm) || !(comm)->loaded) {                                           \
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s: no communication method loaded\n", __func__); \
      return failure;                                                           \
    }                                                                           \
  } while (0)

// The lock is held for the whole open, so opens run one at a time and no method initialises
// meanwhile. A loaded method without an open operation counts as success.
int commOpen(Comm_p* comm) {
  COMM_NEED_METHOD(comm, COMM_RC_UNSUPPORTED);
  if (!comm->slots.Open) return 0;
  MutexDescGuard hold(commGetMutex(), MutexDescGuard::Kind::nested);
  return comm->slots.Open(comm);
}

// The pattern of most operations here: 156 without a loaded method, 0 when the method lacks the
// operation, otherwise the method's own result.
int commRead(Comm_p* comm, unsigned char* buffer, unsigned length) {
  COMM_NEED_METHOD(comm, COMM_RC_UNSUPPORTED);
  return comm->slots.Read ? comm->slots.Read(comm, buffer, length) : 0;
}

int commReadAvailable(Comm_p* comm, unsigned char* buffer, unsigned length, int* rc) {
  if (!comm || !comm->loaded) {
    if (rc) *rc = COMM_RC_UNSUPPORTED;
    return -1;
  }
  // Preset to -1, so the caller does not read a stale code when the method has no such operation.
  if (rc) *rc = -1;
  if (!comm->slots.ReadAvailable) return -1;
  return comm->slots.ReadAvailable(comm, buffer, length, rc);
}

int commRecvBuff(Comm_p* comm, unsigned char** buffer) {
  COMM_NEED_METHOD(comm, COMM_RC_UNSUPPORTED);
  return comm->slots.RecvBuff ? comm->slots.RecvBuff(comm, buffer) : 0;
}

// Null can mean no loaded method, no such operation, or that the method itself had no buffer to
// give.
unsigned char* commGetBuff(Comm_p* comm) {
  COMM_NEED_METHOD(comm, nullptr);
  return comm->slots.GetBuff ? comm->slots.GetBuff(comm) : nullptr;
}

// With no result to report, a missing object, method or operation is passed over silently, as in
// commAbort.
void commRetBuff(Comm_p* comm, unsigned char* buffer) {
  if (!comm || !comm->loaded || !comm->slots.RetBuff) return;
  comm->slots.RetBuff(comm, buffer);
}

int commWrite(Comm_p* comm, unsigned char* buffer, unsigned length) {
  COMM_NEED_METHOD(comm, COMM_RC_UNSUPPORTED);
  return comm->slots.Write ? comm->slots.Write(comm, buffer, length) : 0;
}

int commWriteAsync(Comm_p* comm, unsigned char* buffer, unsigned length) {
  COMM_NEED_METHOD(comm, COMM_RC_UNSUPPORTED);
  return comm->slots.WriteAsync ? comm->slots.WriteAsync(comm, buffer, length) : 0;
}

int commFlush(Comm_p* comm, unsigned char* buffer, unsigned length) {
  COMM_NEED_METHOD(comm, COMM_RC_UNSUPPORTED);
  return comm->slots.Flush ? comm->slots.Flush(comm, buffer, length) : 0;
}

// A null or unloaded object only yields 156, so cleanup code may call this before checking the
// object.
int commClose(Comm_p* comm) {
  COMM_NEED_METHOD(comm, COMM_RC_UNSUPPORTED);
  return comm->slots.Close ? comm->slots.Close(comm) : 0;
}

void commAbort(Comm_p* comm) {
  if (!comm || !comm->loaded || !comm->slots.Abort) return;
  comm->slots.Abort(comm);
}

int commInitInbound(Comm_p* comm, int applyOptions) {
  COMM_NEED_METHOD(comm, COMM_RC_UNSUPPORTED);
  return comm->slots.InitInbound ? comm->slots.InitInbound(comm, applyOptions) : 0;
}

int commAcceptInbound(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds,
                      int applyOptions) {
  COMM_NEED_METHOD(listener, COMM_RC_UNSUPPORTED);
  // The listener's method does the work, since the connection pointer may still be null at this
  // point.
  return listener->slots.AcceptInbound
             ? listener->slots.AcceptInbound(listener, connection, nonBlocking, waitSeconds, applyOptions)
             : 0;
}

int commTerminateInbound(Comm_p* comm) {
  COMM_NEED_METHOD(comm, COMM_RC_UNSUPPORTED);
  return comm->slots.TerminateInbound ? comm->slots.TerminateInbound(comm) : 0;
}

bool commGetValue(Comm_p* comm, unsigned char identifier, void* out) {
  COMM_NEED_METHOD(comm, false);
  return comm->slots.GetValue ? comm->slots.GetValue(comm, identifier, out) : false;
}

void commLoadCommOptions(Comm_p* comm, void* methodInfo) {
  if (!comm || !comm->loaded || !comm->slots.LoadCommObjOptions) return;
  comm->slots.LoadCommObjOptions(comm, methodInfo);
}

// The codes differ from the operations above: 0 means no loaded method, and 1 is returned when the
// method has no such operation. commGetCommOption does the same.
int commSetCommOption(Comm_p* comm, unsigned char identifier, void* value) {
  COMM_NEED_METHOD(comm, 0);
  return comm->slots.SetCommObjOption ? comm->slots.SetCommObjOption(comm, identifier, value) : 1;
}

int commGetCommOption(Comm_p* comm, unsigned char identifier, void* out) {
  COMM_NEED_METHOD(comm, 0);
  return comm->slots.GetCommObjOption ? comm->slots.GetCommObjOption(comm, identifier, out) : 1;
}

int commGetLastError(Comm_p* comm) {
  COMM_NEED_METHOD(comm, 0);
  return comm->slots.GetLastError ? comm->slots.GetLastError(comm) : 0;
}

// ---- Verb-buffer pool ----------------------------------------------------------

namespace {

// Takes the end markers out of a queue no other thread uses at the moment, tracing each
// entry; the number of buffers left in it.
int dropEndMarkers(fifoObject* q) {
  // The count is taken once, before the loop. Buffers go back into the same queue, so looping
  // until it is empty would never end.
  int n = q->fifoQreturnNumEntries();
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    void* e = nullptr;
    if (q->fifoQFlushing(&e) != 0) break;
    TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "allocateBufferPool: entry %d: %p\n", i, e);
    if (e && e != FIFO_DEATH_TOKEN) {
      q->fifoQinsert(e);
      ++kept;
    }
  }
  return kept;
}

}  // namespace

// Builds a pool in one block cut into equal buffers. With a count of 4 and an extra of 2 it makes
// 6, starting at offsets 0 to 5 times VB_BUFFER_SIZE. If a queue already exists, no buffer is
// added, even when more are asked for now.
int allocateBufferPool(Comm_p* comm, int extra) {
  if (!comm) return RC_NO_MEMORY;
  // A reference to the held pointer, so the assignment further down is seen by everyone who
  // reaches the queue through the same holder.
  fifoObject*& q = *comm->freeQueueHolder;
  if (q) {
    // The pool stands; buffers lent out at the moment are missing from it.
    const int kept = dropEndMarkers(q);
    const int total = comm->verbBufferCount + extra;
    if (kept < total)
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "allocateBufferPool: %d of %d buffers are in the pool\n", kept, total);
    return 0;
  }
  int count = comm->verbBufferCount + extra;
  // A negative extra can outweigh the buffer count, and a negative number must not reach the size
  // calculations.
  if (count < 0) count = 0;
  fifoObject* queue = newfifoObject();
  if (!queue) return RC_NO_MEMORY;
  // At least one entry is requested even for an empty pool, so a null result can only mean that
  // memory ran out.
  unsigned char** list =
      static_cast<unsigned char**>(zorCalloc(count > 0 ? count : 1, sizeof(unsigned char*), trSrcFile, __LINE__));
  if (!list) {
    deletefifoObject(queue);
    return RC_NO_MEMORY;
  }
  // Widened before multiplying, so the product is computed in size_t rather than in int.
  const size_t total = static_cast<size_t>(count) * VB_BUFFER_SIZE;
  unsigned char* base = nullptr;
  if (count > 0 && comm->clientSharedBuffers) {
    int id = 0;
    base = static_cast<unsigned char*>(pkShmMalloc(total, &id));
    if (!base) {
      zorFree(list, trSrcFile, __LINE__);
      deletefifoObject(queue);
      return RC_NO_MEMORY;
    }
    // Both values are needed for the release, and the address also serves as the sign that a
    // segment is attached.
    comm->segmentId = id;
    comm->segmentAddress = base;
  } else if (count > 0) {
    base = static_cast<unsigned char*>(zorMalloc(total, trSrcFile, __LINE__));
    if (!base) {
      zorFree(list, trSrcFile, __LINE__);
      deletefifoObject(queue);
      return RC_NO_MEMORY;
    }
    comm->privateArena = base;
  }
  // From here on the object holds the list, the block and the queue, so deallocateBufferPool can
  // release them even if an insert below fails.
  comm->bufferList = list;
  comm->bufferListCount = count;
  q = queue;
  for (int i = 0; i < count; ++i) {
    list[i] = base + static_cast<size_t>(i) * VB_BUFFER_SIZE;
    int rc = queue->fifoQinsert(list[i]);
    if (rc != 0) return rc;
  }
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "allocateBufferPool: %d buffers of %u bytes (%s)\n", count,
           VB_BUFFER_SIZE, comm->clientSharedBuffers ? "shared" : "private");
  return 0;
}

// A borrowed pool is left alone because its owner frees it. For an own pool, no buffer may still
// be in use: those lent out lie in the same block and vanish with it. The fields are reset as they
// are released, so a second call finds nothing to free.
void deallocateBufferPool(Comm_p* comm) {
  if (!comm || comm->borrowedPool) return;
  fifoObject*& q = *comm->freeQueueHolder;
  if (q) deletefifoObject(q);
  q = nullptr;
  // A segment is there when it is attached: 0 is a valid segment id (the first one made in
  // a fresh IPC namespace gets it).
  if (comm->segmentAddress) pkReleaseShrMem(comm->segmentId, comm->segmentAddress);
  comm->segmentId = 0;
  comm->segmentAddress = nullptr;
  if (comm->privateArena) zorFree(comm->privateArena, trSrcFile, __LINE__);
  comm->privateArena = nullptr;
  // This frees only the array of pointers; the buffers themselves went with the segment or the
  // private block above.
  if (comm->bufferList) zorFree(comm->bufferList, trSrcFile, __LINE__);
  comm->bufferList = nullptr;
  comm->bufferListCount = 0;
}

unsigned char* comGetBuff(Comm_p* comm) {
  if (!comm || !*comm->freeQueueHolder) return nullptr;
  void* e = nullptr;
  if ((*comm->freeQueueHolder)->fifoQget(&e) != 0) return nullptr;
  // An end marker is not a buffer. Turning it into null tells a waiting caller to stop rather than
  // write through it.
  if (e == FIFO_DEATH_TOKEN) return nullptr;
  return static_cast<unsigned char*>(e);
}

// Null is ignored, so the result of a failed comGetBuff can be handed back without a check.
void comRetBuff(Comm_p* comm, unsigned char* buffer) {
  if (!comm || !buffer || !*comm->freeQueueHolder) return;
  // Back to the front: the buffer used last is handed out first.
  (*comm->freeQueueHolder)->fifoQpush(buffer, 1);
}
