// FileDBBuffer: a fixed-capacity byte block with a cursor, through which header blocks
// and record slots are read from a file and record fields are packed and unpacked.
// Integers are big-endian; a length-prefixed field is a 32-bit length and its bytes.
// The whole block (capacity bytes) is what a digest or a file write sees.  Every read
// of a field is checked against the bytes filled (end); every write against the
// capacity; a refused call throws NTXDBException 571002 and changes nothing.
#pragma once

#include <cstdint>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxbuffer.h"

class FileDBBinaryFile;

class FileDBBuffer : public NTXASNBuffer {
 public:
  // capacity bytes, zero (reset).
  explicit FileDBBuffer(uint32_t capacity);
  ~FileDBBuffer() override;

  // Every byte zero; end and position 0.
  void reset() override;
  // A position below the capacity and not beyond end.
  void setPosition(uint64_t position);
  // count bytes from the file's current position into the block at the cursor.
  void read(FileDBBinaryFile& file, const uint64_t count);
  // count bytes from the cursor (at most end - position).
  void get(void* target, uint64_t count);
  void get(uint8_t& value);
  void get(uint16_t& value);
  void get(uint32_t& value);
  // A 32-bit length, then that many bytes.
  void get(NTXBuffer& value);
  void put(const void* source, uint64_t count);
  void put(uint8_t value);
  void put(uint16_t value);
  void put(uint32_t value);
  // The length as 32 bits, then the bytes.
  void put(const NTXBuffer& value);

  unsigned char* data() { return get_storage(); }
  const unsigned char* data() const { return get_storage(); }
  uint32_t getCapacity() const { return d_capacity; }
  uint64_t getEnd() const { return d_end; }
  uint64_t getPosition() const { return d_position; }

 private:
  uint32_t d_capacity;
  uint64_t d_end;       // one past the last byte filled since reset
  uint64_t d_position;  // the cursor
};
