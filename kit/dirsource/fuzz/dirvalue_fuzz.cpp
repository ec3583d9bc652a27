// The directory plug-in's value decoding: the first byte chooses a certificate (even)
// or a CRL (odd); the rest is one attribute value, DER or "{ASN}" hexadecimal text.  A
// value either decodes, is text of no object, or throws the kit's exceptions.
#include <cstdint>
#include <memory>

#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/dirsource/vodoruz/src/ldapvalues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  NTXBuffer value(size - 1, data + 1);
  try {
    if (data[0] & 1) {
      std::unique_ptr<NTXASNCertificateList> c(decodeDirectoryValue<NTXASNCertificateList>(value, "fuzz"));
    } else {
      std::unique_ptr<NTXASNx509Certificate> c(decodeDirectoryValue<NTXASNx509Certificate>(value, "fuzz"));
    }
  } catch (const NTXException&) {
  }
  return 0;
}
