// The SPKAC types and the older signed data: the first input byte picks the signed
// public key and challenge, the signed data, its content information or a signer
// information (modulo four); the rest is the DER.  An accepted input writes, reads
// back and writes the same octets again.
#include <cstdint>

#include "kit/core/asn1/pkcs/ntxasnspkac.h"
#include "kit_roundtrip.h"

namespace {

template <class T>
NTXASNObject* make() {
  return new T;
}

const KitFuzzMake kTypes[] = {make<NTXASNSignedPublicKeyAndChallenge>, make<NTXASNSignedData>,
                              make<NTXASNSignedDataContentInfo>, make<NTXASNSignerInfo>};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kitFuzzPickAndRoundTrip(kTypes, sizeof kTypes / sizeof *kTypes, data, size);
}
