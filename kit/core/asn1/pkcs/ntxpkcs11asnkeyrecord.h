// NTXPKCS11ASNKeyRecord: the reference to a key that stays on a PKCS#11 token, the
// blob of a key object in the PKCS#11 format.  SEQUENCE { objectId OCTET STRING (the
// key object's CKA_ID), tokenLabel OCTET STRING (no terminating NUL), keySize INTEGER
// (bits), subject Name }, every member always present; a record whose subject was
// never set carries the empty Name.  Engine failures throw NTXASNException (source
// "ntxpkcs11asnkeyrecord") with the engine's code and an empty message.
#pragma once

#include <iosfwd>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXPKCS11ASNKeyRecord : public NTXASNSequence {
 public:
  // An empty record: members registered, no values (the subject is the empty name).
  NTXPKCS11ASNKeyRecord();
  // Decodes the record from its DER bytes; a decoding failure throws NTXASNException
  // with the engine's code.
  explicit NTXPKCS11ASNKeyRecord(const NTXBuffer& encoded);
  // Token label, object id and key size; the subject only when subject is not empty.
  NTXPKCS11ASNKeyRecord(const NTXString& tokenLabel, const NTXBuffer& objectId, unsigned long keySize,
                        const NTXBuffer& subject);
  ~NTXPKCS11ASNKeyRecord() override;

  // "\n  TokenLabel: ", "\n  ObjectId  : " (NTXBuffer::dump), "\n  KeySize   : " and
  // "\n  Subject   : " (RFC 2253, UTF-8), then a flush; a field not set throws part-way.
  std::ostream& dump(std::ostream& os) const override;

  // The DER of the record; a member never set throws.
  NTXBuffer getBuffer() const;
  // Each throws NTXASNException with the engine's code when the member has no value.
  NTXBuffer getObjectId() const;
  NTXString getTokenLabel() const;
  // The key size in bits; ASN_VALUE_OVERFLOW beyond 64 bits or below zero.
  unsigned long getKeySize() const;
  // The DER of the subject Name.
  NTXBuffer getSubjectName() const;

  // Decodes the bytes into the record (the values are undefined after a failure).
  void setBuffer(const NTXBuffer& encoded);
  void setObjectId(const NTXBuffer& id);
  // The strlen(label) bytes of the text.
  void setTokenLabel(const char* label);
  void setTokenLabel(const NTXString& label);
  void setKeySize(unsigned long bits);
  // A DER Name as it is, else the Name of its IA5 text, else "CN=" and the bytes.
  void setSubjectName(const NTXBuffer& subject);

  NTXASNOctetString objectId;
  NTXASNOctetString tokenLabel;
  NTXASNInteger keySize;
  NTXASNx500Name subject;
};
