// The HTTP CRL source's readers: setCRLEncoding on body bytes (byte 0 even) and the
// cache entry on a whole reply (byte 0 odd).  A CRL read re-encodes and decodes again.
#include <cstdint>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/val/ntxhttpdatasource.h"

namespace {
void reencodes(const NTXASNCertificateList& crl) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(crl);
  NTXASNCertificateList again;
  NTXASNUtility::setDEREncoding(der.get(), again);
  if (NTXASNUtility::getDEREncoding(again).compare(der) != 0) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 60000) return 0;
  try {
    if ((data[0] & 1) == 0) {
      NTXASNCertificateList crl;
      NTXHttpDataSource::setCRLEncoding(NTXASNCBuffer(data + 1, static_cast<unsigned>(size - 1)), crl);
      reencodes(crl);
    } else {
      NTXCountedPtr<NTXHttpCRLClient> none(nullptr);
      NTXCRLHttpCacheEntry entry(none, NTXString("http://127.0.0.1:9/x.crl"), NTXBuffer(data + 1, size - 1));
      reencodes(entry.crl);
      NTXCRLHttpCacheEntry copy(entry);
      if (NTXASNUtility::getDEREncoding(copy.crl).compare(NTXASNUtility::getDEREncoding(entry.crl)) != 0)
        __builtin_trap();
    }
  } catch (const NTXException&) {
  }
  return 0;
}
