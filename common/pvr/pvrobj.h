// The volume reader of a backup set: one volume at a time mounted on a file or tape
// device, read ahead on a thread of its own into a fixed set of blocks, and handed to the
// caller as one sequential stream.
//
// Blocks move between two queues: the read thread takes empty ones from freeBuffs and
// puts filled ones into fullBuffs; the reader takes from fullBuffs and gives back.  The
// reader waits for readEndCb whenever it resets, so no block is touched by both.
#pragma once

#include <cstdint>

#include "common/pvr/pvrdev.h"
#include "common/thrd/mutex.h"
#include "common/unx/sys/psthread.h"

struct fifoObject;

struct pvrBlock_t {
  int32_t endFlag;  // the device reported the end of the volume
  int32_t error;    // the device's code when the read failed
  int32_t count;    // bytes of data
  int32_t offset;   // bytes already handed out
  unsigned char data[1];
};

class ZccPvrObj {
 public:
  ZccPvrObj();
  virtual ~ZccPvrObj();
  ZccPvrObj(const ZccPvrObj&) = delete;
  ZccPvrObj& operator=(const ZccPvrObj&) = delete;

  // Mounts the volume (0 at once when it is the one mounted) and starts reading it ahead.
  virtual int pvrMountVolume(pvrDevOpen_t* req);
  virtual int pvrDisMountVolume();
  // The volume is read again from its first byte.
  virtual int pvrGoToHomePosition();
  virtual int pvrTerm();
  // 0 with len bytes; 121 at the end of the volume (*got says what came before it);
  // 4205 (or the device's code) once a read failed, until a reset; 131 in write mode.
  virtual int pvrRead(unsigned char* dst, unsigned len, unsigned* got);
  // 102 for an unknown class or no memory.
  virtual int pvrInit(int devClass);
  // Opens the device and makes (or resets) the blocks: 0, the device's code, 109 for
  // a block size or count below 1, 102.
  virtual int pvrOpen(pvrDevOpen_t* req);
  virtual int pvrClose();
  virtual int pvrWrite(const unsigned char* src, unsigned len, unsigned* written);

  // Stops the read thread and puts every block back into freeBuffs (no end marker left).
  int resetBuffers();
  // Frees the blocks and both queues.
  void undoBuffering();
  void pvrReadThread();

  const char* pvrVolumeName() const { return volumeName; }
  int pvrBufferSize() const { return bufferSize; }
  int pvrNumBuffers() const { return numBuffers; }

 protected:
  // Makes the device of a class (tests put in their own).
  virtual ZccPvrDeviceObj* pvrMakeDevice(int devClass);

 private:
  int startReadThread();
  int takeFull(pvrBlock_t** block);
  // Destroys readEndCb when it was made (the next mount or rewind makes it again).
  void destroyReadEndCb();
  // Makes readEndCb afresh; on failure pvrTerm() and the trace, and the failure's code.
  int initReadEndCb();

  int bufferSize = 0;
  uint16_t numBuffers = 0;
  fifoObject* freeBuffs = nullptr;
  fifoObject* fullBuffs = nullptr;
  pvrBlock_t* curBlock = nullptr;
  uint32_t readThreadId = 0;
  int readThreadStatus = 0;
  ThreadCreate readThread;
  int readThreadActive = 0;  // 1 from the thread's start until the reset took its end
  int abortFlag = 0;
  conditionBundle readEndCb = {};  // posted by the read thread when it ends
  int atEnd = 0;          // the end of the volume was handed out: nothing more comes
  int devClass = pvrClassNone;
  int openMode = PVR_OPEN_READ;
  ZccPvrDeviceObj* device = nullptr;
  char volumeName[1280] = {};
  unsigned char volNum = 0;
};
