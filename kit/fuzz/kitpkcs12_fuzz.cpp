// The PKCS#12 structures: the first input byte picks PFX, safe contents, safe bag,
// certificate bag, authenticated safe or MAC data (modulo six); the rest is the DER.
// An accepted input writes, reads back and writes the same octets again.
#include <cstdint>
#include <memory>

#include "kit/core/asn1/pkcs/ntxasnpkcs12.h"

namespace {

typedef NTXASNObject* (*Make)();

template <class T>
NTXASNObject* make() {
  return new T;
}

const Make kTypes[] = {make<NTXASNPFX>, make<NTXASNSafeContents>, make<NTXASNSafeBag>,
                       make<NTXASNCertBag>, make<NTXASNContents>, make<NTXASNMACData>};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  const unsigned which = data[0] % (sizeof kTypes / sizeof *kTypes);
  std::unique_ptr<NTXASNObject> first(kTypes[which]());
  NTXASNCBuffer in(data + 1, static_cast<unsigned>(size - 1));
  if (first->read(in) != 0) return 0;
  NTXASNBuffer once;
  if (first->write(once) != 0) return 0;
  std::unique_ptr<NTXASNObject> second(kTypes[which]());
  NTXASNCBuffer again(once.get_storage(), once.get_length());
  if (second->read(again) != 0 || again.length() != 0) __builtin_trap();
  NTXASNBuffer twice;
  if (second->write(twice) != 0 || twice.get_length() != once.get_length() ||
      NTXASNCBuffer::compare(NTXASNCBuffer(once.get_storage(), once.get_length()),
                             NTXASNCBuffer(twice.get_storage(), twice.get_length())) != 0)
    __builtin_trap();
  return 0;
}
