#include "common/pvr/pvrobj.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/fifo.h"
#include "common/ut/trace.h"

namespace {
void* const kEnd = FIFO_DEATH_TOKEN;

// Every entry the queue holds now, without waiting.
std::vector<void*> drain(fifoObject* q) {
  std::vector<void*> out;
  void* e = nullptr;
  while (q && q->fifoQreturnNumEntries() > 0 && q->fifoQFlushing(&e) == 0) out.push_back(e);
  return out;
}

void* pvrReadThreadStart(void* self) {
  static_cast<ZccPvrObj*>(self)->pvrReadThread();
  return nullptr;
}
}  // namespace

ZccPvrObj::ZccPvrObj() {
  readThread.threadId = &readThreadId;
  readThread.detached = &readThreadStatus;
  readThread.start = pvrReadThreadStart;
  readThread.argument = this;
}

ZccPvrObj::~ZccPvrObj() {
  pvrDisMountVolume();
  pvrTerm();
  undoBuffering();
  destroyReadEndCb();
}

void ZccPvrObj::destroyReadEndCb() {
  if (readEndCb.mutex) pkDeleteCb(&readEndCb);
}

int ZccPvrObj::initReadEndCb() {
  destroyReadEndCb();
  int rc = pkInitCb(&readEndCb);
  if (rc != 0) {
    pvrTerm();
    destroyReadEndCb();
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Error initializing condition bundle.\n");
  }
  return rc;
}

ZccPvrDeviceObj* ZccPvrObj::pvrMakeDevice(int cls) {
  if (cls == pvrClassFile) return new (std::nothrow) ZccPvrFileObj;
  if (cls == pvrClassTape) return new (std::nothrow) ZccPvrTapeObj;
  trLogDiagMsg(trSrcFile, __LINE__, TR_PVR, "ZccPvrObj: Internal Error: Invalid device class specified.\n");
  return nullptr;
}

int ZccPvrObj::pvrInit(int cls) {
  devClass = cls;
  device = pvrMakeDevice(cls);
  return device ? device->pvrDeviceInit() : RC_NO_MEMORY;
}

int ZccPvrObj::pvrTerm() {
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "====> Enter pvrTerm()\n");
  // The blocks go before the device: deleting the device first would leave the read
  // thread reading from a freed device.  The name goes too: a later mount of the same
  // volume would otherwise answer 0 with no device under it.
  undoBuffering();
  if (device) {
    device->pvrDeviceTerm();
    delete device;
  }
  device = nullptr;
  devClass = pvrClassNone;
  volumeName[0] = '\0';
  return 0;
}

int ZccPvrObj::pvrMountVolume(pvrDevOpen_t* req) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Entering pvrMountVolume for %s volume No.: %d, Prior volume is: %s\n",
           req->devName, req->volNum, volumeName);
  if (volumeName[0] && strcmp(req->devName, volumeName) == 0) return 0;
  volNum = req->volNum;
  if (req->devClass != devClass || !device) {
    if (device) pvrTerm();
    int rc = pvrInit(req->devClass);
    if (rc != 0) {
      TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Rc from pvrInit() = %d\n", rc);
      pvrTerm();
      return rc;
    }
  } else if (volumeName[0]) {
    // Another volume of the same class: the mounted one goes first.  Reopening the device
    // at once would race the old volume's read thread still reading it and leave the old
    // open never closed.
    if (int rc = pvrDisMountVolume()) return rc;
  }
  if (int rc = initReadEndCb()) return rc;
  int rc = pvrOpen(req);
  if (rc != 0) {
    pvrTerm();
    destroyReadEndCb();
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Rc from pvrOpen() = %d\n", rc);
    return rc;
  }
  snprintf(volumeName, sizeof volumeName, "%s", req->devName);
  return startReadThread();
}

int ZccPvrObj::pvrOpen(pvrDevOpen_t* req) {
  openMode = req->openMode;
  if (int rc = device->pvrDeviceOpen(req)) return rc;
  atEnd = 0;
  if (freeBuffs && fullBuffs) return resetBuffers();
  const int size = req->blockSize ? req->blockSize : req->dfltBlockSize;
  const int count = req->numBuffers ? req->numBuffers : req->dfltNumBuffers;
  // The sizes are the client's raw bytes: a negative size would overflow the block
  // allocation, a size 0 would have the read thread read 0 bytes for ever, and no
  // blocks (a count whose 16-bit value is 0) would leave both threads waiting for one.
  if (size < 1 || count < 1 || static_cast<uint16_t>(count) == 0) {
    device->pvrDeviceClose();
    return RC_INVALID_PARM;
  }
  bufferSize = size;
  numBuffers = static_cast<uint16_t>(count);
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Number of input buffers: %d, buffer size: %d\n", numBuffers, bufferSize);
  freeBuffs = newfifoObject();
  fullBuffs = newfifoObject();
  if (!freeBuffs || !fullBuffs) {
    undoBuffering();
    return RC_NO_MEMORY;
  }
  TRACE_VA(TR_PVRBUF, trSrcFile, __LINE__, "fullBuffs queue at %p, freeBuffs queue at %p\n",
           static_cast<void*>(fullBuffs), static_cast<void*>(freeBuffs));
  for (int i = 0; i < numBuffers; ++i) {
    auto* b = static_cast<pvrBlock_t*>(zorCalloc(1, offsetof(pvrBlock_t, data) + bufferSize + 4, trSrcFile, __LINE__));
    if (!b) {
      undoBuffering();
      return RC_NO_MEMORY;
    }
    if (int rc = freeBuffs->fifoQinsert(b)) {
      zorFree(b, trSrcFile, __LINE__);
      undoBuffering();
      return rc;
    }
  }
  return 0;
}

int ZccPvrObj::pvrClose() { return device ? device->pvrDeviceClose() : 0; }

int ZccPvrObj::startReadThread() {
  abortFlag = 0;
  // Set before the thread runs: a reset right after the start would otherwise find it
  // clear and leave the thread reading on past the reset.
  __atomic_store_n(&readThreadActive, 1, __ATOMIC_SEQ_CST);
  int rc = psThreadCreate(&readThread);
  if (rc != 0) __atomic_store_n(&readThreadActive, 0, __ATOMIC_SEQ_CST);
  psThreadYield();
  return rc;
}

void ZccPvrObj::pvrReadThread() {
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Entering pvrReadThread() at thread start\n");
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "There are %d buffers in the free queue\n",
           freeBuffs->fifoQreturnNumEntries());
  __atomic_store_n(&readThreadActive, 1, __ATOMIC_SEQ_CST);
  unsigned readSize = static_cast<unsigned>(bufferSize);
  bool first = true;
  for (;;) {
    void* e = nullptr;
    if (freeBuffs->fifoQget(&e) != 0 || !e) break;
    if (e == kEnd) break;  // the reader resets: nothing more is read
    auto* b = static_cast<pvrBlock_t*>(e);
    b->offset = 0;
    b->endFlag = 0;
    b->error = 0;
    TRACE_VA(TR_PVRDEV, trSrcFile, __LINE__, "Going to device read for %d bytes\n", static_cast<int>(readSize));
    unsigned n = 0;
    int rc = device->pvrDeviceRead(b->data, readSize, &n);
    b->count = static_cast<int32_t>(n);
    if (rc == RC_NO_MORE) {
      TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Finished reading current volume\n");
      b->endFlag = 1;
      b->count = 0;
      fullBuffs->fifoQinsert(b);
      break;
    }
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_PVR, "Error %d reading from backup set file\n", rc);
      b->error = rc;
      b->count = 0;
      fullBuffs->fifoQinsert(b);
      break;
    }
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Just refilled buffer with %d bytes, rc = %d\n", static_cast<int>(n), rc);
    TRACE_VA(TR_PVRBUF, trSrcFile, __LINE__, "Putting the buffer at %p into fullBuffs (%p)\n", static_cast<void*>(b),
             static_cast<void*>(fullBuffs));
    fullBuffs->fifoQinsert(b);
    if (first && devClass == pvrClassTape && n > 0 && n < readSize) {
      TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Changing tape read size from %d bytes to %d bytes\n",
               static_cast<int>(readSize), static_cast<int>(n));
      readSize = n;
    }
    first = false;
    if (__atomic_load_n(&abortFlag, __ATOMIC_SEQ_CST)) {
      TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Read thread ending; Abort flag is set.\n");
      break;
    }
  }
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Terminating the pvrReadThread()\n");
  // readThreadActive is cleared by the reset that takes this post: cleared here after it,
  // the store could land in an object the reset has already freed; cleared before it, a
  // reset could skip the wait and destroy the bundle under the post.
  pkPostCb(&readEndCb);
}

int ZccPvrObj::resetBuffers() {
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "===> Enter resetBuffers()\n");
  if (!freeBuffs || !fullBuffs) return 0;
  TRACE_VA(TR_PVRBUF, trSrcFile, __LINE__, "There are %d buffers in the full queue\n",
           fullBuffs->fifoQreturnNumEntries());
  __atomic_store_n(&abortFlag, 1, __ATOMIC_SEQ_CST);
  // A failed put is returned once the read thread is stopped: it must not outlive the reset.
  int putRc = 0;
  if (curBlock) {
    TRACE_VA(TR_PVRBUF, trSrcFile, __LINE__, "Putting an entry into freeBuffs (%p)\n", static_cast<void*>(freeBuffs));
    putRc = freeBuffs->fifoQinsert(curBlock);
  }
  curBlock = nullptr;
  if (__atomic_load_n(&readThreadActive, __ATOMIC_SEQ_CST)) {
    // A thread waiting for an empty block (all of them filled) is woken by the marker; one
    // in a device read sees the abort flag after it.
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "resetBuffers(): Read thread active; Waiting for it to end.\n");
    freeBuffs->fifoQinsert(kEnd);
    pkAcquireMutex(readEndCb.mutex);
    pkWaitCb(&readEndCb);
    pkReleaseMutex(readEndCb.mutex);
    __atomic_store_n(&readThreadActive, 0, __ATOMIC_SEQ_CST);
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "resetBuffers(): Read thread signaled it is terminating.\n");
    psThreadYield();
  }
  // Every block back to the free queue; the marker, if the thread did not take it, goes.
  std::vector<void*> full = drain(fullBuffs);
  std::vector<void*> free = drain(freeBuffs);
  int rc = putRc;
  for (void* e : free)
    if (e && e != kEnd && rc == 0) rc = freeBuffs->fifoQinsert(e);
  for (void* e : full) {
    if (!e || e == kEnd || rc != 0) continue;
    TRACE_VA(TR_PVRBUF, trSrcFile, __LINE__, "Transferring buffer at %p from full to free\n", e);
    rc = freeBuffs->fifoQinsert(e);
  }
  atEnd = 0;
  TRACE_VA(TR_PVR, trSrcFile, __LINE__,
           "There are %d buffers in the free queue,  and %d buffers in the full queue, rc = %d\n",
           freeBuffs->fifoQreturnNumEntries(), fullBuffs->fifoQreturnNumEntries(), rc);
  return rc;
}

void ZccPvrObj::undoBuffering() {
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Dumping the buffers and fifo queues for volume %s\n", volumeName);
  if (!freeBuffs && !fullBuffs) return;
  if (freeBuffs && fullBuffs) resetBuffers();
  for (fifoObject* q : {freeBuffs, fullBuffs})
    for (void* e : drain(q))
      if (e && e != kEnd) zorFree(e, trSrcFile, __LINE__);
  if (freeBuffs) deletefifoObject(freeBuffs);
  if (fullBuffs) deletefifoObject(fullBuffs);
  freeBuffs = fullBuffs = nullptr;
}

int ZccPvrObj::pvrDisMountVolume() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "===========> Entering pvrDisMountVolume %s\n", volumeName);
  if (!volumeName[0]) return 0;
  if (int rc = resetBuffers()) return rc;
  pvrClose();
  volumeName[0] = '\0';
  destroyReadEndCb();
  return 0;
}

int ZccPvrObj::pvrGoToHomePosition() {
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "===> Enter pvrGoToHomePosition\n");
  // Without a device the home step would call through no device, and without blocks the
  // read thread would take from no queue: both would crash.
  if (!device || !freeBuffs || !fullBuffs) return RC_NO_MORE;
  if (int rc = resetBuffers()) return rc;
  if (int rc = device->pvrDeviceGoToHomePosition()) return rc;
  if (int rc = initReadEndCb()) return rc;
  return startReadThread();
}

int ZccPvrObj::takeFull(pvrBlock_t** block) {
  void* e = nullptr;
  TRACE_VA(TR_PVRBUF, trSrcFile, __LINE__, "About to get entry from fullBuffs (%p); curBlock(%p)\n",
           static_cast<void*>(fullBuffs), static_cast<void*>(curBlock));
  int rc = fullBuffs->fifoQget(&e);
  if (rc != 0 || !e || e == kEnd) {
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "FAILED - Getting an entry from fullBuffs (%p); curBlock(%p)\n",
             static_cast<void*>(fullBuffs), static_cast<void*>(curBlock));
    return rc != 0 ? rc : RC_NO_MORE;
  }
  *block = static_cast<pvrBlock_t*>(e);
  return 0;
}

int ZccPvrObj::pvrRead(unsigned char* dst, unsigned len, unsigned* got) {
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "Entering pvrRead() for %d bytes\n", static_cast<int>(len));
  *got = 0;
  if (openMode != PVR_OPEN_READ) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_PVR, "Internal Error: Open mode is %d, but expected %d.\n", openMode, 0);
    return RC_UNEXPECTED;
  }
  // The end was handed out and the read thread has ended: waiting would never end.
  if (atEnd || !fullBuffs || !volumeName[0]) return RC_NO_MORE;
  unsigned remaining = len;
  for (;;) {
    if (!curBlock) {
      if (int rc = takeFull(&curBlock)) return rc;
    }
    if (curBlock->error) return PVR_RC_TAPE_READ;
    if (curBlock->count == 0 || curBlock->endFlag) {
      freeBuffs->fifoQinsert(curBlock);
      curBlock = nullptr;
      atEnd = 1;
      return RC_NO_MORE;
    }
    const unsigned avail = static_cast<unsigned>(curBlock->count - curBlock->offset);
    const unsigned take = avail < remaining ? avail : remaining;
    memcpy(dst + *got, curBlock->data + curBlock->offset, take);
    curBlock->offset += static_cast<int32_t>(take);
    *got += take;
    remaining -= take;
    if (curBlock->offset >= curBlock->count) {
      freeBuffs->fifoQinsert(curBlock);
      curBlock = nullptr;
    }
    if (remaining == 0) break;
  }
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "<===== Leaving pvrRead()\n");
  return 0;
}

int ZccPvrObj::pvrWrite(const unsigned char* src, unsigned len, unsigned* written) {
  if (openMode != PVR_OPEN_WRITE || !device) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_PVR, "Internal Error: Open mode is %d, but expected %d.\n", openMode, 1);
    return RC_UNEXPECTED;
  }
  return device->pvrDeviceWrite(src, len, written);
}
