// The property the kit's structure fuzz targets check: an accepted input writes, that
// writing reads back whole into a new object of the type, and the new object writes
// the same octets again (otherwise the target traps).
#pragma once

#include <cstdint>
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

// A target over several types: the first input byte picks one (modulo n), the rest is
// the DER it reads; an accepted input must round-trip.
inline int kitFuzzPickAndRoundTrip(const KitFuzzMake* types, size_t n, const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  const KitFuzzMake make = types[data[0] % n];
  std::unique_ptr<NTXASNObject> first(make());
  NTXASNCBuffer in(data + 1, static_cast<unsigned>(size - 1));
  if (first->read(in) != 0) return 0;
  kitFuzzRoundTrip(*first, make);
  return 0;
}
