// NTXPKCS11ASNKeyRecord, reading side.
#include "kit/core/keystore/ntxpkcs11asnkeyrecord.h"

#include "kit/core/asn1/pkcs/ntxasnexception.h"

namespace {

const char kSource[] = "ntxpkcs11asnkeyrecord";

void check(int rc, int line) {
  if (rc != 0) throw NTXASNException(kSource, line, rc, "");
}

}  // namespace

NTXPKCS11ASNKeyRecord::NTXPKCS11ASNKeyRecord()
    : NTXASNSequence(NTXASN_ORDINARY), objectId(NTXASN_ORDINARY), tokenLabel(NTXASN_ORDINARY),
      keySize(NTXASN_ORDINARY), subject(NTXASN_ORDINARY) {
  register_child(&objectId);
  register_child(&tokenLabel);
  register_child(&keySize);
  register_child(&subject);
}

NTXPKCS11ASNKeyRecord::NTXPKCS11ASNKeyRecord(const NTXBuffer& encoded) : NTXPKCS11ASNKeyRecord() {
  setBuffer(encoded);
}

NTXPKCS11ASNKeyRecord::~NTXPKCS11ASNKeyRecord() {}

void NTXPKCS11ASNKeyRecord::setBuffer(const NTXBuffer& encoded) {
  NTXASNCBuffer cursor(encoded.getValue(), encoded.getLength());
  check(read(cursor), __LINE__);
}

NTXBuffer NTXPKCS11ASNKeyRecord::getObjectId() const {
  unsigned char* p = nullptr;
  unsigned n = 0;
  check(objectId.get_value(p, n), __LINE__);
  return NTXBuffer(static_cast<unsigned long>(n), p);
}

NTXString NTXPKCS11ASNKeyRecord::getTokenLabel() const {
  unsigned char* p = nullptr;
  unsigned n = 0;
  check(tokenLabel.get_value(p, n), __LINE__);
  return NTXString(p, n);
}

unsigned long NTXPKCS11ASNKeyRecord::getKeySize() const {
  unsigned char* p = nullptr;
  unsigned n = 0;
  check(keySize.get_value(p, n), __LINE__);
  // The size is held as a signed 64-bit value: at most eight contents octets (a
  // ninth only as the sign octet of a positive value), never negative.
  if (n > 0 && (p[0] & 0x80)) check(ASN_VALUE_OVERFLOW, __LINE__);
  while (n > 1 && p[0] == 0) {
    ++p;
    --n;
  }
  if (n > 8) check(ASN_VALUE_OVERFLOW, __LINE__);
  unsigned long v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
