// The property the kit's structure fuzz targets check: an accepted input writes, that
// writing reads back whole into a new object of the type, and the new object writes
// the same octets again (otherwise the target traps).
#pragma once

#include <memory>
#include <string>

#include "kit/core/asn1/ntxasnobject.h"

typedef NTXASNObject* (*KitFuzzMake)();

// The first encoding of an accepted object (empty when it does not write).
inline std::string kitFuzzRoundTrip(const NTXASNObject& first, KitFuzzMake make) {
  NTXASNBuffer once;
  if (first.write(once) != 0) return std::string();
  std::unique_ptr<NTXASNObject> second(make());
  NTXASNCBuffer again(once.get_storage(), once.get_length());
  if (second->read(again) != 0 || again.length() != 0) __builtin_trap();
  NTXASNBuffer twice;
  if (second->write(twice) != 0 ||
      NTXASNCBuffer::compare(NTXASNCBuffer(once.get_storage(), once.get_length()),
                             NTXASNCBuffer(twice.get_storage(), twice.get_length())) != 0)
    __builtin_trap();
  return std::string(reinterpret_cast<const char*>(once.get_storage()), once.get_length());
}
