// Fixed-size byte buffer with a read/write cursor.
#include "common/ut/DFccBuffer.h"

#include "common/mem/zormem.h"
#include "common/ut/base/lowdiag.h"

// Takes the block from the allocator, gives it back, and works out the room left from the cursor.
// Nothing here copies bytes or moves the cursor forward: code using the public fields must keep
// cursor and dataLen in step.
DFccBuffer::DFccBuffer(uint32_t size)
    : base(nullptr), cursor(nullptr), dataLen(0), capacity(0), userField(0), readOnly(0) {
  if (size != 0) {
    base = static_cast<unsigned char*>(ZORMALLOC(size));
    if (base) {
      capacity = size;
    } else {
      lowLog(LOWDIAG_ERROR, __FILE_NAME__, __LINE__, "new_BufferObj: Error: Insufficient memory to allocate %d byte buffer.\n",
                   static_cast<int>(size));
    }
  }
  cursor = base;
}

DFccBuffer::~DFccBuffer() {
  if (base) ZORFREE(base);
}

// Needs the cursor at or before base + dataLen, because the result is unsigned: dataLen 10 with
// the cursor at base + 4 gives 6.
uint32_t DFccBuffer::BytesLeftToRead() { return static_cast<uint32_t>(base + dataLen - cursor); }
uint32_t DFccBuffer::BytesLeftToWrite() { return static_cast<uint32_t>(base + capacity - cursor); }
int DFccBuffer::IsBufferReadOnly() { return static_cast<int>(readOnly); }
void DFccBuffer::SetBufferReadOnly() { readOnly = 1; }
void DFccBuffer::SetBufferWriteOnly() { readOnly = 0; }

void DFccBuffer::ResetBuffer() {
  cursor = base;
  dataLen = 0;
}
