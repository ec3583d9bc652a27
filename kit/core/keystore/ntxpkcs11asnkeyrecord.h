// NTXPKCS11ASNKeyRecord: the reference to a key that stays on a PKCS#11 token, the
// blob of a key object in the PKCS#11 format.  SEQUENCE { objectId OCTET STRING,
// tokenLabel OCTET STRING, keySize INTEGER, subject Name }, every member always
// present.  This is the reading side: decoding a record and its three scalar fields.
#pragma once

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
  ~NTXPKCS11ASNKeyRecord() override;

  // Each throws NTXASNException with the engine's code when the member has no value.
  NTXBuffer getObjectId() const;
  NTXString getTokenLabel() const;
  // The key size in bits; ASN_VALUE_OVERFLOW beyond 64 bits or below zero.
  unsigned long getKeySize() const;

  // Decodes the bytes into the record (the values are undefined after a failure).
  void setBuffer(const NTXBuffer& encoded);

  NTXASNOctetString objectId;
  NTXASNOctetString tokenLabel;
  NTXASNInteger keySize;
  NTXASNx500Name subject;
};
