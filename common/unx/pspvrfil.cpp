#include "common/unx/pspvrfil.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/unx/pspvrreq.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

ZccPsPvrFile::~ZccPsPvrFile() { psPvrFileClose(); }

int ZccPsPvrFile::psPvrFileOpen(pvrDevOpen_t* req) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Entering psPvrFileOpen() for %s\n", req->devName);
  if (req->openMode == PVR_OPEN_WRITE) return 0;
  if (req->openMode != PVR_OPEN_READ) return RC_INVALID_PARM;
  struct stat st;
  if (stat(req->devName, &st) != 0 || !S_ISREG(st.st_mode)) return PVR_RC_NO_FILE;
  stream_ = fopen(req->devName, "rb");
  if (!stream_) return PVR_RC_NO_FILE;
  if (req->blockSize < 1) req->blockSize = PVR_FILE_BLOCK;
  if (req->numBuffers < 1) req->numBuffers = PVR_DEFAULT_BUFFERS;
  req->dfltBlockSize = 0;
  req->dfltNumBuffers = 0;
  TRACE_VA(TR_PVRDEV, trSrcFile, __LINE__, "psPvrFileOpen: Block size set to %d, buffers to %d.\n", req->blockSize,
           req->numBuffers);
  return 0;
}

int ZccPsPvrFile::psPvrFileClose() {
  if (stream_) fclose(stream_);
  stream_ = nullptr;
  return 0;
}

int ZccPsPvrFile::psPvrFileRead(unsigned char* buffer, unsigned length, unsigned* count) {
  TRACE_VA(TR_PVRDEV, trSrcFile, __LINE__, "Entering psPvrFileRead() for %d bytes\n", static_cast<int>(length));
  *count = 0;
  if (!stream_) return RC_NO_MORE;
  size_t n = fread(buffer, 1, length, stream_);
  *count = static_cast<unsigned>(n);
  if (n > 0) return 0;
  // A failed read is not the end of the volume: a cut volume must not look complete.
  if (ferror(stream_)) {
    TRACE_VA(TR_PVRDEV, trSrcFile, __LINE__, "psPvrFileRead: read error, errno = %d\n", errno);
    return RC_READ_FAILED;
  }
  return RC_NO_MORE;
}

int ZccPsPvrFile::psPvrFileSeek(int offset, int, pvrMoveFlag flag) {
  if (!stream_) return RC_BAD_HANDLE;
  const int origin = flag == pvrMoveCurrent ? SEEK_CUR : flag == pvrMoveEnd ? SEEK_END : SEEK_SET;
  errno = 0;
  if (fseek(stream_, offset, origin) != 0) {
    if (errno == EBADF) return RC_BAD_HANDLE;
    if (errno == EINVAL) return RC_INVALID_PARM;
  }
  return 0;
}
