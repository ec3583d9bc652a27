// Key reference records read from outside: the first byte picks the record (modulo
// three: the token record, the CryptoAPI record, the CNG record), the rest is its DER.
// An accepted record is written back, read again and written again to the same bytes
// with the same fields, and its dump runs to the end.
#include <cstdint>
#include <sstream>
#include <string>

#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxwinkeyrecords.h"
#include "kit/core/runtime/ntxexception.h"

namespace {

std::string bytes(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

// The fields of a record as one string, so two reads can be compared.
std::string fields(const NTXPKCS11ASNKeyRecord& r) {
  return bytes(r.getObjectId()) + "|" + r.getTokenLabel().c_str() + "|" + std::to_string(r.getKeySize()) + "|" +
         bytes(r.getSubjectName());
}
std::string fields(const NTXCAPIASNKeyRecord& r) {
  return bytes(r.getObjectId()) + "|" + r.getTokenLabel().c_str() + "|" + std::to_string(r.getKeySize()) + "|" +
         bytes(r.getSubjectName());
}
std::string fields(const NTXMSCNGASNKeyRecord& r) {
  return std::string(r.getLabel().c_str()) + "|" + std::to_string(r.getKeySize()) + "|" + bytes(r.getSubjectName());
}

template <class Record>
void roundTrip(const NTXBuffer& input) {
  std::string first, firstFields;
  try {
    const Record r(input);
    first = bytes(r.getBuffer());
    firstFields = fields(r);
    std::ostringstream dump;
    r.dump(dump);
  } catch (const NTXException&) {
    return;  // refused with the engine's code, or a field it lacks
  }
  const Record again(NTXBuffer(first.data(), first.size()));
  if (bytes(again.getBuffer()) != first || fields(again) != firstFields) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const NTXBuffer input(data + 1, static_cast<unsigned long>(size - 1));
  switch (data[0] % 3) {
    case 0: roundTrip<NTXPKCS11ASNKeyRecord>(input); break;
    case 1: roundTrip<NTXCAPIASNKeyRecord>(input); break;
    default: roundTrip<NTXMSCNGASNKeyRecord>(input); break;
  }
  return 0;
}
