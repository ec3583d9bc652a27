// Library-owned buffers: the application writes an object's data straight into session
// verb buffers the library lends, and the filled buffer goes out as one data verb.  One
// thread may request buffers while another sends; a request beyond the handle's number of
// buffers waits until one is sent or given back, at most the session's communication
// time-out.
#include "api/common/apibuf.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apisend.h"
#include "api/zorapi.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/frame/cuverb.h"
#include "common/pm/perfmon.h"
#include "common/ut/trace.h"

// Lends session verb buffers to the application and sends them once filled. kvtRequestBuffer takes
// a buffer from the session, reserves a numbered block for it and hands out the address just past
// the verb header. kvtSendBufferData or kvtReleaseBuffer must later present the same number and
// address, which frees the block and wakes a waiting request. The mutex mu guards the blocks and
// the free count, while requestMu and sendMu are separate so that a send can free a block while a
// request waits. The blocks vector is sized once, so pointers to its elements stay valid while the
// array lives.
struct SESSBUFFARRAY {
  uint8_t count = 0;
  uint8_t numFreeBlocks = 0;
  std::mutex mu;
  std::condition_variable freed;
  std::vector<SESSBUFFBLOCK> blocks;
  // The handle's two locks: one requesting thread and one sending thread at a time.
  std::mutex requestMu;
  std::mutex sendMu;
};

namespace {

// Bytes of verb header in front of the data area; block sizes include them.
constexpr uint32_t kHdr = 12;
constexpr uint32_t kDataMax = ZOR_BUFFER_DATA_LENGTH;

// Traces the exit code and passes it through, so each return of the entry points is logged.
int16_t leave(const char* name, int16_t rc) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", name, rc);
  return rc;
}

SESSBUFFARRAY* arrayOf(DSDATA* ds) { return static_cast<SESSBUFFARRAY*>(ds->bufArray); }

// True only while an object is being sent in buffer mode. The request path asks twice, because the
// state can change during its wait.
bool sending(const DSDATA* ds) { return ds->useKvtBuffers && ds->bufArray && ds->state == ST_SENDING; }

}  // namespace

// The session's communication time-out (60 s without one), so that a buffer the
// application never gives back does not hold the requesting thread for ever.
uint32_t sbWaitSeconds(DSDATA* ds) {
  auto* s = static_cast<SessionObject*>(ds->sessP);
  uint32_t t = s ? s->sessGetUint32(SESS_ATTR_COMM_TIMEOUT) : 0;
  // A time-out of 0 is replaced too, so a request on a handle's behalf never gets a zero wait.
  return t ? t : 60;
}

// Reserves one slot more than requested, since block 0 is marked in use for good and handle 0 can
// then mean failure. Asking for 3 buffers gives count 4, handles 1 to 3 and 3 free blocks. The
// largest int8_t value, 127, gives count 128, which still fits the uint8_t field.
SESSBUFFARRAY* new_sbArray(int8_t numBuffers, int16_t* rc) {
  *rc = 0;
  if (numBuffers <= 0) {
    *rc = ZOR_RC_NULL_PARM;
    return nullptr;
  }
  auto* a = new (std::nothrow) SESSBUFFARRAY;
  if (!a) {
    *rc = ZOR_RC_NO_MEMORY;
    return nullptr;
  }
  a->count = static_cast<uint8_t>(numBuffers + 1);
  a->numFreeBlocks = static_cast<uint8_t>(numBuffers);
  a->blocks.assign(a->count, SESSBUFFBLOCK{});
  a->blocks[0].inUse = 1;
  return a;
}

void delete_sbArray(SESSBUFFARRAY* array) { delete array; }

// Waits for a free block, then takes the lowest free number and records the verb in it. The caller
// keeps ownership of the verb buffer when 0 is returned.
uint8_t sbCreateBlock(SESSBUFFARRAY* a, unsigned char* verb, unsigned char* dataP, uint32_t size,
                      uint32_t waitSeconds) {
  std::unique_lock<std::mutex> g(a->mu);
  // The deadline is fixed once, so a wake-up that finds no free block does not extend the total
  // wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while (a->numFreeBlocks == 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "sbCreateBlock in cond wait : numFreeBlocks=%d.\n", a->numFreeBlocks);
    // The count is checked again after a time-out, so a block freed just at the deadline is still
    // taken.
    if (a->freed.wait_until(g, until) == std::cv_status::timeout && a->numFreeBlocks == 0) return 0;
  }
  // Starts at 1 to pass over the reserved block.
  for (uint8_t i = 1; i < a->count; ++i) {
    SESSBUFFBLOCK& b = a->blocks[i];
    if (b.inUse) continue;
    --a->numFreeBlocks;
    b.inUse = 1;
    b.extVerbP = verb;
    b.dataP = dataP;
    b.size = size;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "sbCreateBlock EXIT : handle = %d extDataP = %p \n", i,
             static_cast<void*>(verb));
    return i;
  }
  return 0;
}

// The number alone is not enough: the data address must match as well, which rejects a stale or
// mistyped handle whose block has since been lent with another buffer. The returned pointer is
// used after the lock is dropped.
SESSBUFFBLOCK* sbFindBlock(SESSBUFFARRAY* a, uint8_t handle, const unsigned char* dataP) {
  std::lock_guard<std::mutex> g(a->mu);
  if (handle == 0 || handle >= a->count) return nullptr;
  SESSBUFFBLOCK& b = a->blocks[handle];
  if (!b.inUse || b.dataP != dataP) return nullptr;
  return &b;
}

int16_t sbRemoveBlock(SESSBUFFARRAY* a, uint8_t handle, const unsigned char* dataP) {
  {
    std::lock_guard<std::mutex> g(a->mu);
    if (handle == 0 || handle >= a->count) return ZOR_RC_BUFF_MISMATCH;
    SESSBUFFBLOCK& b = a->blocks[handle];
    if (b.dataP != dataP) return ZOR_RC_BUFF_MISMATCH;
    // Clearing the whole block also drops its addresses, so a later lookup with the old address
    // fails.
    b = SESSBUFFBLOCK{};
    ++a->numFreeBlocks;
  }
  // Signalled after mu is released, so the woken thread can take it at once. One wake-up is enough
  // for one freed block.
  a->freed.notify_one();
  return 0;
}

uint8_t sbFreeBlocks(SESSBUFFARRAY* a) {
  std::lock_guard<std::mutex> g(a->mu);
  return a->numFreeBlocks;
}

uint8_t sbNumBlocks(SESSBUFFARRAY* a) {
  std::lock_guard<std::mutex> g(a->mu);
  // The reserved block 0 is not counted.
  return static_cast<uint8_t>(a->count - 1);
}

void sbLockRequest(SESSBUFFARRAY* a) { a->requestMu.lock(); }
void sbUnlockRequest(SESSBUFFARRAY* a) { a->requestMu.unlock(); }

extern "C" {

int16_t kvtRequestBuffer(kvtRequestBufferIn_t* in, kvtRequestBufferOut_t* out) {
  const char* name = "zorRequestBuffer";
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorRequestBuffer ENTRY: kvtHandle=%d \n", static_cast<int>(in->kvtHandle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->kvtHandle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  SESSBUFFARRAY* arr = arrayOf(ds);
  if (!arr) return leave(name, ZOR_RC_BAD_CALL_SEQUENCE);
  // Held for the whole call, including the wait, so requests on a handle are served one at a time.
  // Sending and releasing do not take this lock; if they did, they could not free the block being
  // waited for.
  std::lock_guard<std::mutex> request(arr->requestMu);
  if (!sending(ds)) return leave(name, ZOR_RC_BAD_CALL_SEQUENCE);
  // These two steps come before a buffer is taken, so their failures have nothing to give back.
  if ((rc = apiBufferObject(ds)) != 0) return leave(name, rc);
  if ((rc = static_cast<int16_t>(apiBufferSendPrefix(ds))) != 0) return leave(name, rc);
  Sess_o* s = ds->sessP;
  unsigned char* v = s->sessGetBufferP();
  if (!v) return leave(name, -72);
  // The block starts with a size of 12, the header alone, and its data address lies 12 bytes into
  // the verb.
  const uint8_t h = sbCreateBlock(arr, v, v + kHdr, kHdr, sbWaitSeconds(ds));
  if (h == 0) {
    // No block came free in time, so the session's buffer goes back unused.
    s->sessRetBuffer(v);
    return leave(name, ZOR_RC_BUFF_MISMATCH);
  }
  // The object may have ended while this thread waited.
  if (!sending(ds)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorRequestBuffer FAIL: after wait state is not sendobj kvtHandle=%d \n",
             static_cast<int>(in->kvtHandle));
    // Both the block and the verb buffer are undone here, since the application has not been told
    // of either.
    sbRemoveBlock(arr, h, v + kHdr);
    s->sessRetBuffer(v);
    return leave(name, -72);
  }
  // Writes a header for a verb with no data yet; kvtSendBufferData writes it again with the real
  // length.
  SetVerbHdrExt(v, VB_ExtData, kHdr);
  out->kvtBufferHandle = h;
  out->dataPtr = reinterpret_cast<char*>(v + kHdr);
  out->bufferLen = kDataMax;
  // Pointers are traced with %p: a 64-bit pointer does not fit %X.
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorRequestBuffer Buffer Handle =%d , DataP=%p,  bufferLen=%d\n", h,
           static_cast<void*>(out->dataPtr), static_cast<int>(out->bufferLen));
  return leave(name, 0);
}

int16_t kvtSendBufferData(kvtSendBufferDataIn_t* in, kvtSendBufferDataOut_t* out) {
  (void)out;
  const char* name = "zorSendBufferData";
  if (!in) return leave(name, ZOR_RC_NULL_PARM);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendBufferData ENTRY: kvtHandle=%d kvtBufferHandle=%d numBytes = %d\n",
           static_cast<int>(in->kvtHandle), in->kvtBufferHandle, static_cast<int>(in->numBytes));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->kvtHandle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  PerfMon* pm = ds->perfMonP;
  if (pm) {
    pm->setZORStart(static_cast<uint32_t>(time(nullptr)));
    pm->setKVTStart();
  }
  SESSBUFFARRAY* arr = arrayOf(ds);
  if (!arr || !sending(ds)) return leave(name, ZOR_RC_BAD_CALL_SEQUENCE);
  // Keeps the data verbs of one handle from being sent by two threads at the same time.
  std::lock_guard<std::mutex> send(arr->sendMu);
  auto* data = reinterpret_cast<unsigned char*>(in->dataPtr);
  SESSBUFFBLOCK* b = sbFindBlock(arr, in->kvtBufferHandle, data);
  if (!b) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendBufferData: sbFindBlock failed rc = %d\n", ZOR_RC_BUFF_NOT_FOUND);
    return leave(name, ZOR_RC_BUFF_NOT_FOUND);
  }
  // The block stays lent after this refusal, so the application can send again with a smaller
  // count or release the buffer.
  if (in->numBytes > kDataMax) return leave(name, ZOR_RC_BUFF_TOO_MUCH_DATA);
  unsigned char* v = b->extVerbP;
  // The verb's length covers header and data: 100 bytes of data give 112.
  const uint32_t total = b->size + in->numBytes;
  SetVerbHdrExt(v, VB_ExtData, total);
  // The session takes the buffer back with the send: the test copy is made before it.
  apiBufferCopied(ds, data, in->numBytes);
  apiSendNetworkDelay(ds);
  rc = static_cast<int16_t>(ds->sessP->sessSendVerb(v));
  // The timing ends right after the send, before the block bookkeeping and the confirm check.
  if (pm) {
    pm->setKVTEnd();
    pm->setZOREnd();
    pm->calcInfo(in->numBytes, in->numBytes);
    if (rc != 0) pm->recordMessage("file", "", time(nullptr), "zorSendData", rc);
  }
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendBufferData: sessSendVerb rc = %d\n", rc);
    // The block is freed after a failed send as well, so the application's handle is no longer
    // valid and a waiting request can go on.
    sbRemoveBlock(arr, in->kvtBufferHandle, data);
    return leave(name, rc);
  }
  // Only data that was sent successfully is counted.
  apiBufferCounted(ds, in->numBytes);
  if ((rc = sbRemoveBlock(arr, in->kvtBufferHandle, data)) != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendBufferData: sbRemoveBlock rc = %d\n", rc);
    return leave(name, rc);
  }
  // A long object keeps the server's attention with Confirm verbs on the transaction's timer.
  if ((rc = static_cast<int16_t>(apiConfirmCheck(ds, "zorSendBufferData: issue cuConfirm.\n",
                                                 "zorSendBufferData: cuConfirm rc = %d\n"))) != 0)
    return leave(name, rc);
  return leave(name, 0);
}

// Gives a buffer back unsent. Unlike a request or a send it does not require the sending state, so
// buffers still lent after an object has ended can be returned.
int16_t kvtReleaseBuffer(kvtReleaseBufferIn_t* in, kvtReleaseBufferOut_t* out) {
  (void)out;
  const char* name = "zorReleaseBuffer";
  if (!in) return leave(name, ZOR_RC_NULL_PARM);
  // %p as in the request: a 64-bit pointer does not fit %X.
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorReleaseBuffer ENTRY: kvtHandle=%d bufferHandle=%d bufferP=%p\n",
           static_cast<int>(in->kvtHandle), in->kvtBufferHandle, static_cast<void*>(in->dataPtr));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->kvtHandle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  SESSBUFFARRAY* arr = arrayOf(ds);
  if (!arr || !ds->useKvtBuffers) return leave(name, ZOR_RC_BAD_CALL_SEQUENCE);
  auto* data = reinterpret_cast<unsigned char*>(in->dataPtr);
  SESSBUFFBLOCK* b = sbFindBlock(arr, in->kvtBufferHandle, data);
  if (!b) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorReleaseBuffer: sbFindBlock failed rc = %d\n", ZOR_RC_BUFF_NOT_FOUND);
    return leave(name, ZOR_RC_BUFF_NOT_FOUND);
  }
  unsigned char* v = b->extVerbP;
  // The verb address is read from the block before sbRemoveBlock clears it.
  if (ds->sessP) ds->sessP->sessRetBuffer(v);
  if ((rc = sbRemoveBlock(arr, in->kvtBufferHandle, data)) != 0)
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorReleaseBuffer: sbRemoveBlock rc = %d\n", rc);
  return leave(name, rc);
}

// The zor names are plain forwards to the kvt entry points, with the same results.
int16_t zorRequestBuffer(zorRequestBufferIn_t* in, zorRequestBufferOut_t* out) { return kvtRequestBuffer(in, out); }
int16_t zorSendBufferData(zorSendBufferDataIn_t* in, zorSendBufferDataOut_t* out) { return kvtSendBufferData(in, out); }
int16_t zorReleaseBuffer(zorReleaseBufferIn_t* in, zorReleaseBufferOut_t* out) { return kvtReleaseBuffer(in, out); }

}  // extern "C"
