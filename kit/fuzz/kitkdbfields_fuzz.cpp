// The record fields of one slot of each table: the first byte picks the table (modulo
// three), the rest is the slot.  A slot that reads back as fields is written again
// from them and must give the same bytes up to its last field.
#include <cstdint>
#include <cstring>
#include <memory>

#include "kit/dbfile/src/filedbbuffer.h"
#include "kit/dbfile/src/filedbrecordfields.h"

namespace {

template <class Fields>
void roundTrip(FileDBBuffer& slot) {
  std::unique_ptr<Fields> f;
  try {
    f.reset(new Fields(slot));
  } catch (const NTXException&) {
    return;
  }
  const uint64_t used = slot.getPosition();
  if (f->getSize() != used) __builtin_trap();
  FileDBBuffer again(slot.getCapacity());
  if (f->toBuffer(again) != used) __builtin_trap();
  if (used && std::memcmp(again.data(), slot.data(), used) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  FileDBBuffer slot(static_cast<uint32_t>(size - 1));
  slot.put(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: roundTrip<FileDBKeyRecordFields>(slot); break;
    case 1: roundTrip<FileDBKeyPairRecordFields>(slot); break;
    default: roundTrip<FileDBCRLRecordFields>(slot); break;
  }
  return 0;
}
