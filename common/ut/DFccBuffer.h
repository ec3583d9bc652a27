// Fixed-size byte buffer with a read/write cursor, used by the in-process
// server sessions. The block comes from the checked allocator.
#pragma once

#include <cstdint>

class DFccBuffer {
 public:
  // Allocates size bytes (none for 0). On failure the buffer has no block and
  // capacity 0, and the failure goes to the error trace.
  explicit DFccBuffer(uint32_t size);
  DFccBuffer(const DFccBuffer&) = delete;
  DFccBuffer& operator=(const DFccBuffer&) = delete;
  virtual ~DFccBuffer();

  // base + data length - cursor.
  virtual uint32_t BytesLeftToRead();
  // base + capacity - cursor.
  virtual uint32_t BytesLeftToWrite();
  virtual int IsBufferReadOnly();
  virtual void SetBufferReadOnly();
  virtual void SetBufferWriteOnly();
  // Cursor back to the start, no data; the block stays allocated.
  virtual void ResetBuffer();

  unsigned char* base;     // the block, null when there is none
  unsigned char* cursor;   // read/write position inside the block
  uint32_t dataLen;        // bytes of valid data from base
  uint32_t capacity;       // bytes allocated
  uint32_t userField;      // for the users of the buffer, 0 at creation
  uint32_t readOnly;       // 1 while the buffer is read-only
};
