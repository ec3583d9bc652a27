// The PKCS#12 structures: the first input byte picks PFX, safe contents, safe bag,
// certificate bag, authenticated safe or MAC data (modulo six); the rest is the DER.
// An accepted input writes, reads back and writes the same octets again.
#include <cstdint>
#include <memory>

#include "kit/core/asn1/pkcs/ntxasnpkcs12.h"
#include "kit_roundtrip.h"

namespace {

template <class T>
NTXASNObject* make() {
  return new T;
}

const KitFuzzMake kTypes[] = {make<NTXASNPFX>, make<NTXASNSafeContents>, make<NTXASNSafeBag>,
                       make<NTXASNCertBag>, make<NTXASNContents>, make<NTXASNMACData>};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  const unsigned which = data[0] % (sizeof kTypes / sizeof *kTypes);
  std::unique_ptr<NTXASNObject> first(kTypes[which]());
  NTXASNCBuffer in(data + 1, static_cast<unsigned>(size - 1));
  if (first->read(in) != 0) return 0;
  kitFuzzRoundTrip(*first, kTypes[which]);
  return 0;
}
