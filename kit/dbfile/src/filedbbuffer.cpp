// FileDBBuffer.
#include "kit/dbfile/src/filedbbuffer.h"

#include <cstring>

#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/dbfile/inc/filedbbinaryfile.h"
#include "kit/dbfile/src/dbfiletrace.h"

namespace {

// Packs and unpacks fields over one fixed block, using a cursor (d_position) and a fill mark
// (d_end) that keep position <= end <= capacity. Each typed get or put ends in the pointer
// overload, where the bounds are checked and the cursor advances. To read back what was put or
// loaded, the cursor must first be set back with setPosition.
const char kSource[] = "dbfile/src/filedbbuffer";

[[noreturn]] void outOfBounds(int line) { throw NTXDBException(kSource, line, NTX_ERR_INVALID_ARGUMENT, ""); }

}  // namespace

FileDBBuffer::FileDBBuffer(uint32_t capacity)
    : NTXASNBuffer(capacity, NTXASN_ORDINARY), d_capacity(capacity), d_end(0), d_position(0) {
  DBFILE_TRACE(kSource, "FileDBBuffer::ctor");
  // Tells the base class that the whole capacity is in use, so its length stays at the block size
  // however few bytes are filled.
  add_length(capacity);
  reset();
}

FileDBBuffer::~FileDBBuffer() { DBFILE_TRACE(kSource, "FileDBBuffer::dtor"); }

void FileDBBuffer::reset() {
  DBFILE_TRACE(kSource, "reset");
  if (d_capacity) std::memset(get_storage(), 0, d_capacity);
  d_end = 0;
  d_position = 0;
}

void FileDBBuffer::setPosition(uint64_t position) {
  DBFILE_TRACE(kSource, "setPosition");
  // A position equal to the capacity is refused even when the block is full: with capacity 16 and
  // end 16, 15 is the highest accepted.
  if (position >= d_capacity || position > d_end) outOfBounds(__LINE__);
  d_position = position;
}

void FileDBBuffer::read(FileDBBinaryFile& file, const uint64_t count) {
  DBFILE_TRACE(kSource, "read");
  if (count == 0) return;
  // Written as a subtraction, which cannot wrap because the position never exceeds the capacity;
  // position + count could overflow for a huge count.
  if (count > d_capacity - d_position) outOfBounds(__LINE__);
  // Cursor and end move only after this returns, so a failed file read leaves both as they were.
  file.read(get_storage() + d_position, count);
  d_position += count;
  if (d_end < d_position) d_end = d_position;
}

void FileDBBuffer::get(void* target, uint64_t count) {
  DBFILE_TRACE(kSource, "get");
  if (count > d_end - d_position) outOfBounds(__LINE__);
  if (count) std::memcpy(target, get_storage() + d_position, count);
  d_position += count;
}

void FileDBBuffer::get(uint8_t& value) { get(&value, 1); }

void FileDBBuffer::get(uint16_t& value) {
  unsigned char b[2];
  get(b, 2);
  value = static_cast<uint16_t>((b[0] << 8) | b[1]);
}

void FileDBBuffer::get(uint32_t& value) {
  unsigned char b[4];
  get(b, 4);
  // The bytes are widened before shifting, since a first byte of 0x80 or more shifted by 24 would
  // not fit a signed int. Bytes 00 00 01 02 give 258.
  value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

void FileDBBuffer::get(NTXBuffer& value) {
  DBFILE_TRACE(kSource, "get");
  uint32_t n = 0;
  get(n);
  // The bytes' copy is bounded as any get: a length past the end is refused there.
  if (n > d_end - d_position) outOfBounds(__LINE__);
  value = NTXBuffer(static_cast<unsigned long>(n), get_storage() + d_position);
  d_position += n;
}

void FileDBBuffer::put(const void* source, uint64_t count) {
  DBFILE_TRACE(kSource, "put");
  if (count > d_capacity - d_position) outOfBounds(__LINE__);
  if (count) std::memcpy(get_storage() + d_position, source, count);
  d_position += count;
  // Overwriting earlier bytes leaves the end alone: with end 20, putting 4 bytes at position 8
  // moves the cursor to 12 and the end stays 20.
  if (d_end < d_position) d_end = d_position;
}

void FileDBBuffer::put(uint8_t value) { put(&value, 1); }

void FileDBBuffer::put(uint16_t value) {
  const unsigned char b[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  put(b, 2);
}

void FileDBBuffer::put(uint32_t value) {
  const unsigned char b[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                              static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  put(b, 4);
}

void FileDBBuffer::put(const NTXBuffer& value) {
  DBFILE_TRACE(kSource, "put");
  const uint64_t n = value.getLength();
  put(static_cast<uint32_t>(n));
  put(value.getValue(), n);
}
