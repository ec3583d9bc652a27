// Response checking on response bytes against a fixed request (the intermediate's
// "good" certificate) and issuer, through the fixed validator (kitval_fuzz.h).  Byte 0
// bit 0 sets nonceRequired; the rest is the DER.  Every answer is a code; a response
// that passes as good or revoked decides through a single response of the request's
// certificate.
#include <cstdint>

#include "kit/core/val/ntxocsp.h"
#include "kitval_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 30000) return 0;
  kitvalfuzz::World& w = kitvalfuzz::world();
  static NTXASNOcspRequest* request = kitvalfuzz::decode<NTXASNOcspRequest>(kitvalfuzz::kValGoodRequest);
  NTXASNOcspResponse response;
  NTXASNCBuffer in(data + 1, static_cast<unsigned>(size - 1));
  if (response.read(in) != 0) return 0;
  response.nonceRequired = (data[0] & 1) != 0;
  try {
    const int rc = response.validateNotRevoked(*request, *w.issuer, *w.issuer, w.native.get(), nullptr);
    if (!kitvalfuzz::isResultCode(rc)) __builtin_trap();
    if (rc == 0 || rc == NTXVAL_ERR_REVOKED_CERT) {
      unsigned char* octets = nullptr;
      unsigned length = 0;
      if (response.responseBytes.inner.response.get_value(octets, length) != 0) __builtin_trap();
      NTXASNOcspBasicResponse basic;
      NTXASNCBuffer b(octets, length);
      if (basic.read(b) != 0) __builtin_trap();
      int position = -1;
      if (response.decideStatus(basic, *request, ntxval_now(), position) != rc || position < 0) __builtin_trap();
    }
  } catch (const NTXException&) {
  }
  return 0;
}
