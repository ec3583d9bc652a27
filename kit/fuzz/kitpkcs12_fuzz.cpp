// The PKCS#12 structures: the first input byte picks PFX, safe contents, safe bag,
// certificate bag, authenticated safe or MAC data (modulo six); the rest is the DER.
// An accepted input writes, reads back and writes the same octets again.
#include <cstdint>

#include "kit/core/kry/ntxasnpkcs12.h"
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
  return kitFuzzPickAndRoundTrip(kTypes, sizeof kTypes / sizeof *kTypes, data, size);
}
