// NTXPKCS11ASNKeyRecord.
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"

#include <cstring>
#include <ostream>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/pkcs/ntxkeyrefsubject.h"

namespace {

const char kSource[] = "ntxpkcs11asnkeyrecord";

void check(int rc, int line) {
  if (rc != 0) throw NTXASNException(kSource, line, rc, "");
}

// Bytes that begin with a Name are kept as given, whatever follows the Name; other
// bytes go through the shared text conversion.
NTXBuffer makeSubjectNameDER(const NTXBuffer& subject) {
  NTXASNx500Name name(NTXASN_ORDINARY);
  NTXASNCBuffer cursor(subject.getValue(), subject.getLength());
  if (name.read(cursor) == 0) return subject;
  return ntxKeyReferenceSubjectDER(subject);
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

NTXPKCS11ASNKeyRecord::NTXPKCS11ASNKeyRecord(const NTXString& label, const NTXBuffer& id, unsigned long bits,
                                             const NTXBuffer& subjectName)
    : NTXPKCS11ASNKeyRecord() {
  setTokenLabel(label);
  setObjectId(id);
  setKeySize(bits);
  if (subjectName.getLength() != 0) setSubjectName(subjectName);
}

NTXPKCS11ASNKeyRecord::~NTXPKCS11ASNKeyRecord() {}

void NTXPKCS11ASNKeyRecord::setBuffer(const NTXBuffer& encoded) {
  NTXASNCBuffer cursor(encoded.getValue(), encoded.getLength());
  check(read(cursor), __LINE__);
}

NTXBuffer NTXPKCS11ASNKeyRecord::getBuffer() const {
  NTXASNBuffer* out = new NTXASNBuffer(NTXASN_ORDINARY);
  const int rc = write(*out);
  if (rc != 0) {
    delete out;
    check(rc, __LINE__);
  }
  return NTXBuffer(out);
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
  // The size is held as a signed 64-bit value: at most eight contents octets after
  // the sign octets; a negative value comes back in two's complement.
  const bool negative = n > 0 && (p[0] & 0x80);
  while (n > 1 && p[0] == (negative ? 0xFF : 0) && (negative ? (p[1] & 0x80) != 0 : true)) {
    ++p;
    --n;
  }
  if (n > 8) check(ASN_VALUE_OVERFLOW, __LINE__);
  unsigned long v = negative ? ~0ul : 0ul;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

NTXBuffer NTXPKCS11ASNKeyRecord::getSubjectName() const { return NTXASNUtility::getDEREncoding(subject); }

void NTXPKCS11ASNKeyRecord::setObjectId(const NTXBuffer& id) { NTXASNUtility::setASNOctetString(objectId, id); }

void NTXPKCS11ASNKeyRecord::setTokenLabel(const char* label) {
  check(tokenLabel.set_value(reinterpret_cast<const unsigned char*>(label), static_cast<unsigned>(std::strlen(label))),
        __LINE__);
}

void NTXPKCS11ASNKeyRecord::setTokenLabel(const NTXString& label) { setTokenLabel(label.c_str()); }

void NTXPKCS11ASNKeyRecord::setKeySize(unsigned long bits) { check(keySize.set_value(static_cast<long>(bits)), __LINE__); }

void NTXPKCS11ASNKeyRecord::setSubjectName(const NTXBuffer& name) {
  NTXASNUtility::setDEREncoding(makeSubjectNameDER(name).get(), subject);
}

std::ostream& NTXPKCS11ASNKeyRecord::dump(std::ostream& os) const {
  os << "\n  TokenLabel: " << getTokenLabel().c_str();
  os << "\n  ObjectId  : ";
  getObjectId().dump(os);
  os << "\n  KeySize   : " << std::dec << getKeySize();
  os << "\n  Subject   : " << ntxKeyReferenceSubjectText(subject).c_str();
  os.flush();
  return os;
}
