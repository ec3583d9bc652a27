// Whether a certificate names OCSP signing in its extended key usage (hasOcspSigning),
// the check by which a response's signer counts as a responder its issuer authorised.
// The input is the certificate's DER.
//
// Properties: the answer is the same for a second reading of the bytes, and a certificate
// said to name OCSP signing holds the usage's object identifier in its bytes.
#include <algorithm>
#include <cstdint>

#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/val/ntxocsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  NTXASNx509Certificate cert;
  NTXASNCBuffer in(data, static_cast<unsigned>(size));
  if (cert.read(in) != 0) return 0;
  const bool signing = hasOcspSigning(cert);
  NTXASNx509Certificate again;
  NTXASNCBuffer second(data, static_cast<unsigned>(size));
  if (again.read(second) != 0 || hasOcspSigning(again) != signing) __builtin_trap();
  // id-kp-OCSPSigning, 1.3.6.1.5.5.7.3.9, as DER.
  static const uint8_t kOid[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x09};
  if (signing && std::search(data, data + size, kOid, kOid + sizeof kOid) == data + size) __builtin_trap();
  return 0;
}
