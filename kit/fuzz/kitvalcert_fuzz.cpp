// The path validators on certificate bytes over a fixed trust store (kitval_fuzz.h).
// Byte 0 chooses the validator (bit 0: PKIX) and whether the intermediate comes as an
// extra certificate (bit 1); the rest is the DER.  Every answer is a validation code;
// a certificate accepted builds a chain anchored at the root, and the chain given back
// validates as a chain.
#include <cstdint>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kitval_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 20000) return 0;
  kitvalfuzz::World& w = kitvalfuzz::world();
  NTXASNx509Certificate cert;
  NTXASNCBuffer in(data + 1, static_cast<unsigned>(size - 1));
  if (cert.read(in) != 0) return 0;
  NTXValidator& v = (data[0] & 1) ? *w.rfc : *w.native;
  NTXASNCertificateContainer extra(NTXOWNERSHIP_OWNER);
  if (data[0] & 2) extra.push_back(kitvalfuzz::decode<NTXASNx509Certificate>(kitvalfuzz::kValInt));
  try {
    v.getValidationMethod()->clear();
    const int rc = v.validateCertificate(cert, (data[0] & 2) ? &extra : nullptr);
    if (!kitvalfuzz::isResultCode(rc)) __builtin_trap();
    NTXValidator::ChainResult built = v.buildCertificateChain(cert, (data[0] & 2) ? &extra : nullptr);
    std::unique_ptr<NTXASNCertificateContainer> chain(built.value);
    if (rc == 0) {
      if (built.rc != 0 || !chain || chain->size() == 0) __builtin_trap();
      const NTXBuffer anchor = NTXASNUtility::getDEREncoding(*(*chain)[0]);
      if (anchor.compare(NTXBuffer(kitvalfuzz::kValRoot, sizeof kitvalfuzz::kValRoot)) != 0) __builtin_trap();
      if (v.validateCertificateChain(*chain) != 0) __builtin_trap();
    }
  } catch (const NTXException&) {
    // A certificate whose fields the engine cannot re-encode.
  }
  return 0;
}
