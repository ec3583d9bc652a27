// The fix-up ring: pending Copy commands are merged with the bytes before them
// before anything is written.
#include <cstring>

#include "common/dc/dcpriv.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

fixupBuffer* NextFixupBuffer(fixupBuffer* e, fixupQueue* q) { return e == q->end ? q->buffer : e + 1; }
fixupBuffer* PrevFixupBuffer(fixupBuffer* e, fixupQueue* q) { return e == q->buffer ? q->end : e - 1; }

void store(fixupBuffer* e, uint8_t command, uint32_t offset, uint32_t length, uint32_t newOffset) {
  e->command = command;
  e->offset = offset;
  e->length = length;
  e->newOffset = newOffset;
}

}  // namespace

int dcInitFixup(dcObject* obj, fixupQueue* q) {
  if (obj == nullptr || q == nullptr) return RC_INVALID_PARM;
  q->buffer = static_cast<fixupBuffer*>(zorMalloc(DC_FIXUP_BYTES, trSrcFile, __LINE__));
  if (q->buffer == nullptr) return RC_NO_MEMORY;
  std::memset(q->buffer, 0xFF, DC_FIXUP_BYTES);
  q->first = q->last = q->buffer;
  q->end = q->buffer + DC_FIXUP_BYTES / sizeof(fixupBuffer) - 1;
  return 0;
}

int dcTerminateFixup(dcObject* obj, fixupQueue* q) {
  if (obj == nullptr || q == nullptr) return RC_INVALID_PARM;
  if (q->buffer) zorFree(q->buffer, trSrcFile, __LINE__);
  q->buffer = q->first = q->last = q->end = nullptr;
  return 0;
}

int dcFlushFixupEntry(dcObject* obj, fixupBuffer* e, const unsigned char* newData, int fd) {
  if (obj == nullptr || e == nullptr || newData == nullptr) return RC_INVALID_PARM;
  int rc = 0;
  if (e->command == DC_CMD_ADD) rc = obj->dcEmitAdd(obj, e->offset, e->length, newData, fd);
  else if (e->command == DC_CMD_COPY) rc = obj->dcEmitCopy(obj, e->offset, e->length, fd);
  if (rc != 0) return rc;
  e->command = DC_CMD_EMPTY;
  return 0;
}

int dcFlushFixup(dcObject* obj, fixupQueue* q, const unsigned char* newData, int fd) {
  if (obj == nullptr || q == nullptr || newData == nullptr) return RC_INVALID_PARM;
  while (q->first->command != DC_CMD_EMPTY) {
    const int rc = obj->dcFlushFixupEntry(obj, q->first, newData, fd);
    if (rc != 0) return rc;
    q->first = NextFixupBuffer(q->first, q);
  }
  q->last = q->first;
  return 0;
}

int dcCacheCommand(dcObject* obj, uint8_t command, uint32_t offset, uint32_t length, uint32_t newOffset,
                   const unsigned char* newData, const unsigned char* baseData, int fd, fixupQueue* q) {
  if (obj == nullptr || q == nullptr || newData == nullptr || baseData == nullptr) return RC_INVALID_PARM;
  fixupBuffer* e = q->last;
  if (e->command == DC_CMD_EMPTY) {
    store(e, command, offset, length, newOffset);
    return 0;
  }
  if (command == DC_CMD_COPY) {
    for (;;) {
      bool merged = false;
      if (e->command == DC_CMD_COPY) {
        const uint32_t lp = e->length;
        if (offset >= lp) {
          bool equal = true;
          for (uint32_t k = 1; k <= lp && equal; ++k) equal = baseData[offset - k] == baseData[e->offset + lp - k];
          if (equal) {
            offset -= lp;
            newOffset -= lp;
            length += lp;
            merged = true;
          }
        }
      } else if (e->command == DC_CMD_ADD) {
        const uint32_t la = e->length;
        uint32_t j = 0;
        while (j < la && j < offset && newData[e->offset + la - 1 - j] == baseData[offset - 1 - j]) ++j;
        if (j == la) {
          offset -= la;
          newOffset -= la;
          length += la;
          merged = true;
        } else if (j > 0) {
          offset -= j;
          newOffset -= j;
          length += j;
          e->length -= j;
        }
      } else if (e->command == DC_CMD_VOID) {
        merged = true;  // a void entry is dropped
      }
      if (!merged) break;
      e->command = DC_CMD_EMPTY;
      if (e == q->first) {
        store(e, command, offset, length, newOffset);
        return 0;
      }
      q->last = PrevFixupBuffer(e, q);
      e = q->last;
      if (e->command == DC_CMD_EMPTY) {
        store(e, command, offset, length, newOffset);
        return 0;
      }
    }
  }
  // A new entry after the newest one; when the ring is full the oldest goes out first.
  q->last = NextFixupBuffer(q->last, q);
  if (q->last->command != DC_CMD_EMPTY) {
    const int rc = obj->dcFlushFixupEntry(obj, q->first, newData, fd);
    if (rc != 0) return rc;
    q->first = NextFixupBuffer(q->first, q);
  }
  store(q->last, command, offset, length, newOffset);
  return 0;
}
