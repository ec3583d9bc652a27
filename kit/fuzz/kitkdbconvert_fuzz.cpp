// Key-database records to store items: the first byte picks the record kind and the
// item (modulo five: certificate, key and certificate, request, CRL record, and a key
// record as both key-table kinds), the rest is the record's DER.  A certificate or CRL
// item made from a record is written back as a record and read again as the same item.
#include <cstdint>
#include <memory>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit/core/kry/ntxkryutility.h"

namespace {

template <class R>
std::unique_ptr<R> decode(const uint8_t* p, size_t n) {
  std::unique_ptr<R> r(new R);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(p, static_cast<unsigned>(n)), *r);
  return r;
}

void same(const NTXBuffer& a, const NTXBuffer& b) {
  if (a.compare(b) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  // Stored keys are derived with at most this many rounds here, to keep runs short.
  static const bool limited = (NTXKRYUtility::setIterationLimit(2048), true);
  (void)limited;
  const NTXBuffer password(reinterpret_cast<const unsigned char*>("pw"), 2ul);
  try {
    switch (data[0] % 5) {
      case 0:
      case 4: {
        auto r = decode<NTXASNKeyRecord>(data + 1, size - 1);
        try {
          NTXDBUtility::buildKeyCertItem(*r, password);
        } catch (const NTXException&) {
        }
        const NTXCertItem item = NTXDBUtility::buildCertItem(*r);
        NTXASNKeyRecord back;
        NTXDBUtility::buildASNRecord(item, back);
        const NTXCertItem again = NTXDBUtility::buildCertItem(back);
        same(item.getCertificateDER(), again.getCertificateDER());
        same(item.getLabelDER(), again.getLabelDER());
        break;
      }
      case 1: {
        auto r = decode<NTXASNKeyRecord>(data + 1, size - 1);
        NTXDBUtility::buildKeyCertItem(*r, password);
        break;
      }
      case 2: {
        auto r = decode<NTXASNKeyPairRecord>(data + 1, size - 1);
        NTXDBUtility::buildKeyCertReqItem(*r, password);
        break;
      }
      default: {
        auto r = decode<NTXASNCRLRecord>(data + 1, size - 1);
        const NTXCrlItem item = NTXDBUtility::buildCrlItem(*r);
        NTXASNCRLRecord back;
        NTXDBUtility::buildASNRecord(item, back);
        same(item.getCrlDER(), NTXDBUtility::buildCrlItem(back).getCrlDER());
        break;
      }
    }
  } catch (const NTXException&) {
  }
  return 0;
}
