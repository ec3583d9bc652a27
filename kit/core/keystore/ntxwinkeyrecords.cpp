// NTXCAPIASNKeyRecord and NTXMSCNGASNKeyRecord.
#include "kit/core/keystore/ntxwinkeyrecords.h"

#include <cstring>
#include <ostream>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/pkcs/ntxkeyrefsubject.h"

namespace {

const char kCapi[] = "ntxcapiasnkeyrecord";
const char kCng[] = "ntxmscngasnkeyrecord";

void check(const char* source, int rc, int line) {
  if (rc != 0) throw NTXASNException(source, line, rc, "");
}

NTXBuffer subjectNameToDER(const NTXBuffer& subject) { return ntxKeyReferenceSubjectDER(subject); }

NTXBuffer encodingOf(const NTXASNObject& o, const char* source) {
  NTXASNBuffer* out = new NTXASNBuffer(NTXASN_ORDINARY);
  const int rc = o.write(*out);
  if (rc != 0) {
    delete out;
    check(source, rc, __LINE__);
  }
  return NTXBuffer(out);
}

void decodeInto(NTXASNObject& o, const NTXBuffer& encoded, const char* source) {
  NTXASNCBuffer cursor(encoded.getValue(), encoded.getLength());
  check(source, o.read(cursor), __LINE__);
}

NTXBuffer octetsOf(const NTXASNOctetString& s, const char* source) {
  unsigned char* p = nullptr;
  unsigned n = 0;
  check(source, s.get_value(p, n), __LINE__);
  return NTXBuffer(static_cast<unsigned long>(n), p);
}

unsigned long longOf(const NTXASNInteger& i, const char* source) {
  long v = 0;
  check(source, i.get_value(v), __LINE__);
  return static_cast<unsigned long>(v);
}

void setText(NTXASNOctetString& s, const char* text, const char* source) {
  check(source, s.set_value(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text))),
        __LINE__);
}

NTXString textOf(const NTXASNOctetString& s, const char* source) {
  const NTXBuffer b = octetsOf(s, source);
  return NTXString(b.getValue(), b.getLength());
}

}  // namespace

// ---- CryptoAPI

NTXCAPIASNKeyRecord::NTXCAPIASNKeyRecord()
    : NTXASNSequence(NTXASN_ORDINARY), d_objectId(NTXASN_ORDINARY), d_tokenLabel(NTXASN_ORDINARY),
      d_keySize(NTXASN_ORDINARY), d_subject(NTXASN_ORDINARY) {
  register_child(&d_objectId);
  register_child(&d_tokenLabel);
  register_child(&d_keySize);
  register_child(&d_subject);
}

NTXCAPIASNKeyRecord::NTXCAPIASNKeyRecord(const NTXBuffer& encoded) : NTXCAPIASNKeyRecord() { setBuffer(encoded); }

NTXCAPIASNKeyRecord::NTXCAPIASNKeyRecord(const NTXString& tokenLabel, const NTXBuffer& objectId,
                                         unsigned long keySize, const NTXBuffer& subjectName)
    : NTXCAPIASNKeyRecord() {
  setTokenLabel(tokenLabel);
  setObjectId(objectId);
  setKeySize(keySize);
  if (subjectName.getLength() != 0) setSubjectName(subjectName);
}

NTXBuffer NTXCAPIASNKeyRecord::getBuffer() const { return encodingOf(*this, kCapi); }
NTXBuffer NTXCAPIASNKeyRecord::getObjectId() const { return octetsOf(d_objectId, kCapi); }
NTXBuffer NTXCAPIASNKeyRecord::getSubjectName() const { return NTXASNUtility::getDEREncoding(d_subject); }
NTXString NTXCAPIASNKeyRecord::getTokenLabel() const { return textOf(d_tokenLabel, kCapi); }
unsigned long NTXCAPIASNKeyRecord::getKeySize() const { return longOf(d_keySize, kCapi); }
void NTXCAPIASNKeyRecord::setBuffer(const NTXBuffer& encoded) { decodeInto(*this, encoded, kCapi); }
void NTXCAPIASNKeyRecord::setObjectId(const NTXBuffer& objectId) { NTXASNUtility::setASNOctetString(d_objectId, objectId); }
void NTXCAPIASNKeyRecord::setSubjectName(const NTXBuffer& subjectName) {
  NTXASNUtility::setDEREncoding(subjectNameToDER(subjectName).get(), d_subject);
}
void NTXCAPIASNKeyRecord::setTokenLabel(const NTXString& tokenLabel) { setTokenLabel(tokenLabel.c_str()); }
void NTXCAPIASNKeyRecord::setTokenLabel(const char* tokenLabel) { setText(d_tokenLabel, tokenLabel, kCapi); }
void NTXCAPIASNKeyRecord::setKeySize(unsigned long keySize) {
  check(kCapi, d_keySize.set_value(static_cast<long>(keySize)), __LINE__);
}

std::ostream& NTXCAPIASNKeyRecord::dump(std::ostream& os) const {
  os << "\n  TokenLabel: " << getTokenLabel().c_str();
  os << "\n  ObjectId  : ";
  getObjectId().dump(os);
  os << "\n  KeySize   : " << std::dec << getKeySize();
  os << "\n  Subject   : " << ntxKeyReferenceSubjectText(d_subject).c_str();
  os.flush();
  return os;
}

// ---- CNG

NTXMSCNGASNKeyRecord::NTXMSCNGASNKeyRecord()
    : NTXASNSequence(NTXASN_ORDINARY), d_label(NTXASN_ORDINARY), d_keySize(NTXASN_ORDINARY),
      d_subject(NTXASN_ORDINARY) {
  d_keySize.set_optional(true);
  // An empty Name is no subject: without RDNs the field is absent.
  d_subject.set_empty_permitted(false);
  d_subject.set_optional(true);
  register_child(&d_label);
  register_child(&d_keySize);
  register_child(&d_subject);
}

NTXMSCNGASNKeyRecord::NTXMSCNGASNKeyRecord(const NTXBuffer& encoded) : NTXMSCNGASNKeyRecord() { setBuffer(encoded); }

NTXMSCNGASNKeyRecord::NTXMSCNGASNKeyRecord(const NTXString& label, unsigned long keySize,
                                           const NTXBuffer& subjectName)
    : NTXMSCNGASNKeyRecord() {
  setLabel(label);
  setKeySize(keySize);
  if (subjectName.getLength() != 0) setSubjectName(subjectName);
}

NTXBuffer NTXMSCNGASNKeyRecord::getBuffer() const { return encodingOf(*this, kCng); }
NTXBuffer NTXMSCNGASNKeyRecord::getSubjectName() const { return NTXASNUtility::getDEREncoding(d_subject); }
NTXString NTXMSCNGASNKeyRecord::getLabel() const { return textOf(d_label, kCng); }
unsigned long NTXMSCNGASNKeyRecord::getKeySize() const { return longOf(d_keySize, kCng); }
void NTXMSCNGASNKeyRecord::setBuffer(const NTXBuffer& encoded) { decodeInto(*this, encoded, kCng); }
void NTXMSCNGASNKeyRecord::setSubjectName(const NTXBuffer& subjectName) {
  NTXASNUtility::setDEREncoding(subjectNameToDER(subjectName).get(), d_subject);
}
void NTXMSCNGASNKeyRecord::setLabel(const NTXString& label) { setLabel(label.c_str()); }
void NTXMSCNGASNKeyRecord::setLabel(const char* label) { setText(d_label, label, kCng); }
void NTXMSCNGASNKeyRecord::setKeySize(unsigned long keySize) {
  check(kCng, d_keySize.set_value(static_cast<long>(keySize)), __LINE__);
}

std::ostream& NTXMSCNGASNKeyRecord::dump(std::ostream& os) const {
  os << "\n  Label: " << getLabel().c_str();
  os << "\n  KeySize   : " << std::dec << getKeySize();
  os << "\n  Subject   : " << ntxKeyReferenceSubjectText(d_subject).c_str();
  os.flush();
  return os;
}
