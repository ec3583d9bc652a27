// OCSP requests and responses in DER.  Byte 0 even: a request, odd: a response; the
// rest is the DER.  An accepted input re-encodes, and the encoding decodes again and
// re-encodes to the same bytes.  On a response the status reader, the cache (which
// checks no signature) and the responder key-usage check of every certificate the
// basic response carries run as well.
#include <cstdint>
#include <string>

#include "kit/core/val/ntxocspcache.h"

namespace {
template <class T>
bool reencodes(T& first, const uint8_t* p, size_t n) {
  NTXASNCBuffer in(p, static_cast<unsigned>(n));
  if (first.read(in) != 0) return false;
  NTXASNBuffer a;
  if (first.write(a) != 0) return false;
  T second;
  NTXASNCBuffer again(a.get_storage(), a.get_length());
  if (second.read(again) != 0) __builtin_trap();
  NTXASNBuffer b;
  if (second.write(b) != 0 || a.get_length() != b.get_length()) __builtin_trap();
  if (a.get_length() && std::string(reinterpret_cast<const char*>(a.get_storage()), a.get_length()) !=
                            std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length()))
    __builtin_trap();
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 30000) return 0;
  static NTXOcspCache cache(64);
  if ((data[0] & 1) == 0) {
    NTXASNOcspRequest req;
    if (reencodes(req, data + 1, size - 1)) (void)cache.getResponseStatus(req);
    return 0;
  }
  NTXASNOcspResponse resp;
  if (!reencodes(resp, data + 1, size - 1)) return 0;
  NTXASNOcspResponseStatusType status;
  (void)resp.get_responseStatus(status);
  try {
    (void)cache.cacheResponse(resp, data[0] >> 1);
  } catch (const NTXException&) {
  }
  if (!resp.responseBytes.is_present()) return 0;
  unsigned char* octets = nullptr;
  unsigned length = 0;
  if (resp.responseBytes.inner.response.get_value(octets, length) != 0) return 0;
  NTXASNOcspBasicResponse basic;
  NTXASNCBuffer in(octets, length);
  if (basic.read(in) != 0 || !basic.certs.is_present()) return 0;
  for (int i = 0; i < basic.certs.inner.get_child_count(); ++i)
    (void)resp.validateResponderCertExtensions(*basic.certs.inner.get_element(static_cast<unsigned>(i)));
  return 0;
}
