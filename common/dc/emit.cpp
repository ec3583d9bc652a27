// Delta file commands: Add (literal bytes), Copy (a range of the base) and End.
#include <unistd.h>

#include <vector>

#include "common/dc/dcpriv.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// Runs of 128 bytes and more go out 127 at a time through the object's own member,
// so that a replaced member writes every piece.
int dcEmitAdd(dcObject* obj, uint32_t offset, uint32_t length, const unsigned char* data, int fd) {
  while (length >= 128) {
    const int rc = obj->dcEmitAdd(obj, offset, 127, data, fd);
    if (rc != 0) return rc;
    offset += 127;
    length -= 127;
  }
  if (length == 0) return 0;
  unsigned char buf[128];
  for (uint32_t i = 0; i < length; ++i) buf[1 + i] = data[offset + i];
  int rc = 0;
  buf[0] = static_cast<unsigned char>(length);
  if (!dcWriteAll(fd, buf, length + 1u, &rc)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): dsFileWrite() bytes '%d' < 0, rc=%d\n", "dcEmitAdd", 0, rc);
    return DC_RC_WRITE;
  }
  return 0;
}

int dcBlockEmitAdd(dcObject* obj, uint64_t offset, uint32_t length, int srcFd, int deltaFd) {
  while (length >= 128) {
    const int rc = obj->dcBlockEmitAdd(obj, offset, 127, srcFd, deltaFd);
    if (rc != 0) return rc;
    offset += 127;
    length -= 127;
  }
  if (length == 0) return 0;
  unsigned char buf[128];
  int rc = 0;
  if (lseek(srcFd, static_cast<off_t>(offset), SEEK_SET) < 0 || dcReadAll(srcFd, buf + 1, length, &rc) != length) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR dsFieWrite() bytes '%d' != length '%d' rc=%d\n",
             "dcBlockEmitAdd", 0, static_cast<int>(length), rc);
    return DC_RC_DELTA_SHORT;
  }
  buf[0] = static_cast<unsigned char>(length);
  if (!dcWriteAll(deltaFd, buf, length + 1u, &rc)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR dsFieWrite() bytes '%d' != length '%d' rc=%d\n",
             "dcBlockEmitAdd", 0, static_cast<int>(length), rc);
    return DC_RC_WRITE;
  }
  return 0;
}

int dcEmitCopy(dcObject* obj, uint64_t offset, uint32_t length, int fd) {
  if (obj == nullptr || fd == -1) return RC_INVALID_PARM;
  if (offset >> 32) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR offest hi = %d\n", "dcEmitCopy", static_cast<int>(offset >> 32));
    return DC_RC_WRITE;
  }
  if (length > (1u << 29) - 1) return DC_RC_WRITE;  // no form holds it
  const uint32_t off = static_cast<uint32_t>(offset);
  unsigned char b[8];
  size_t n;
  int form;
  if (off <= 0xFFFF && length <= 31) {
    form = 0;
    b[1] = static_cast<unsigned char>(off >> 8);
    b[2] = static_cast<unsigned char>(off);
    n = 3;
  } else if (off <= 0xFFFF && length <= 8191) {
    form = 1;
    b[1] = static_cast<unsigned char>(off >> 8);
    b[2] = static_cast<unsigned char>(off);
    b[3] = static_cast<unsigned char>(length >> 5);
    n = 4;
  } else if (off <= 0xFFFFFF && length <= 8191) {
    form = 2;
    b[1] = static_cast<unsigned char>(off >> 16);
    b[2] = static_cast<unsigned char>(off >> 8);
    b[3] = static_cast<unsigned char>(off);
    b[4] = static_cast<unsigned char>(length >> 5);
    n = 5;
  } else {
    form = 3;
    b[1] = static_cast<unsigned char>(off >> 24);
    b[2] = static_cast<unsigned char>(off >> 16);
    b[3] = static_cast<unsigned char>(off >> 8);
    b[4] = static_cast<unsigned char>(off);
    b[5] = static_cast<unsigned char>(length >> 21);
    b[6] = static_cast<unsigned char>(length >> 13);
    b[7] = static_cast<unsigned char>(length >> 5);
    n = 8;
  }
  b[0] = static_cast<unsigned char>(0x80 | (length & 0x1F) | (form << 5));
  int rc = 0;
  if (!dcWriteAll(fd, b, n, &rc)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR dsFileWrite() bytes '%d' < 0, rc=%d\n", "dcEmitCopy", 0, rc);
    return DC_RC_WRITE;
  }
  return 0;
}

int dcEmitEnd(dcObject* obj, int fd) {
  if (obj == nullptr || fd == -1) return RC_INVALID_PARM;
  const unsigned char end = 0;
  int rc = 0;
  if (!dcWriteAll(fd, &end, 1, &rc)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR dsFileWrite() bytes '%d' != '%d', rc=%d\n", "dcEmitEnd", 0, 1, rc);
    return DC_RC_WRITE;
  }
  return 0;
}
