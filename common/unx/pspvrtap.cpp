#include "common/unx/pspvrtap.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/unx/pspvrreq.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

ZccPsPvrTape::~ZccPsPvrTape() { psPvrTapeClose(); }

int ZccPsPvrTape::psPvrTapeOpen(pvrDevOpen_t* req) {
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeOpen Device %s\n", req->devName);
  if (req->openMode == PVR_OPEN_WRITE) return RC_NOT_SUPPORTED;
  if (req->openMode != PVR_OPEN_READ) {
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "Invalid openflag %d\n", req->openMode);
    return RC_INVALID_PARM;
  }
  fd_ = psTapeCalls.open(req->devName, O_RDONLY);
  if (fd_ < 0) {
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "Failed to open Device %s, errno %d, %s\n", req->devName, errno,
             strerror(errno));
    return PVR_RC_TAPE_OPEN;
  }
  if (req->dfltBlockSize < 1) req->dfltBlockSize = PVR_TAPE_BLOCK;
  if (req->dfltNumBuffers < 1) req->dfltNumBuffers = PVR_DEFAULT_BUFFERS;
  req->blockSize = 0;
  req->numBuffers = 0;
  int rc = 0;
  if (psPvrTapeIOCTL(tapeSetMode, 0) != 0) {
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "Failed to SetMode\n");
    rc = PVR_RC_TAPE_SETUP;
  } else if (psPvrTapeIOCTL(tapeRewind, 0) != 0) {
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "Failed to Rewind\n");
    rc = PVR_RC_TAPE_SETUP;
  }
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeOpen returns %d\n", rc);
  return rc;
}

int ZccPsPvrTape::psPvrTapeClose() {
  if (fd_ >= 0) {
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeClose\n");
    psTapeCalls.close(fd_);
  }
  fd_ = -1;
  return 0;
}

int ZccPsPvrTape::psPvrTapeRead(unsigned char* buffer, unsigned length, unsigned* count) {
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeRead: bufferLen = %d\n", static_cast<int>(length));
  *count = 0;
  if (fd_ < 0) return RC_NO_MORE;
  errno = 0;
  ssize_t n = psTapeCalls.read(fd_, buffer, length);
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeRead: %d bytes read, errno = %d %s\n", static_cast<int>(n), errno,
           strerror(errno));
  if (n < 0 && errno == EINVAL) {
    // The record is longer than the read asked for: nothing of it is in the buffer, so
    // nothing is handed on as if it had been read.
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeRead: incomplete (last?) block\n");
  }
  if (n == 0) return RC_NO_MORE;
  if (n > 0) {
    *count = static_cast<unsigned>(n);
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeRead: %d bytes read\n", static_cast<int>(n));
    return 0;
  }
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeRead: read error, errno = %d %s\n", errno, strerror(errno));
  return PVR_RC_TAPE_READ;
}

int ZccPsPvrTape::psPvrGoToHomePosition() {
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrGoToHomePosition: start\n");
  int rc = psPvrTapeIOCTL(tapeRewind, 0) == 0 ? 0 : PVR_RC_TAPE_SETUP;
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrGoToHomePosition: return = %d\n", rc);
  return rc;
}

int ZccPsPvrTape::psPvrTapeIOCTL(tapeCmd cmd, int count) {
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeIOCTL: %d %d\n", cmd, count);
  if (fd_ < 0) return -1;
  return ps_ioctl(static_cast<uint16_t>(fd_), cmd, count);
}

int ZccPsPvrTape::psPvrTapeSetBlocksize(int size) {
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "psPvrTapeSetBlocksize: Setting block size to %d.\n", size);
  return psPvrTapeIOCTL(tapeSetRecSize, size);
}
