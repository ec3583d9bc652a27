// Session records handed back by an application's cache: the input is the DER.  A
// record that decodes encodes to exactly the input (the form is canonical) and
// decodes again to the same record.
#include <cstdint>
#include <cstring>
#include <memory>

#include "kit/ssl/sslsessionder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  std::unique_ptr<NtxSSLSession> s(ssl_decodeSessionRecord(data, size));
  if (!s) return 0;
  NTXBuffer der = ssl_encodeSessionRecord(*s);
  if (der.getLength() != size || std::memcmp(der.getValue(), data, size) != 0) __builtin_trap();
  std::unique_ptr<NtxSSLSession> again(ssl_decodeSessionRecord(der.getValue(), der.getLength()));
  if (!again || !(*again == *s) || again->getHash() != s->getHash()) __builtin_trap();
  return 0;
}
