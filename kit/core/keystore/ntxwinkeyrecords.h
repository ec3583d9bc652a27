// The DER records that name a key kept in a Windows key store, so that the kit never
// holds the key itself.
//   NTXCAPIASNKeyRecord, a CryptoAPI key: SEQUENCE { objectId OCTET STRING, tokenLabel
//     OCTET STRING, keySize INTEGER, subject Name } (every field required; the empty
//     Name is a valid subject).
//   NTXMSCNGASNKeyRecord, a CNG key, the blob of FORMAT_MSCNG private keys: SEQUENCE {
//     label OCTET STRING, keySize INTEGER OPTIONAL, subject Name OPTIONAL (never
//     empty) }, the optional fields told apart by their tags.
// Labels are stored without a terminating NUL.  A subject given as bytes may be a DER
// Name, distinguished-name text, or any text (then "CN=" and the text).  A record is
// copied through its DER (the constructor from a buffer).  Engine failures throw
// NTXASNException with the engine's code, an empty message and the record's source
// name ("ntxcapiasnkeyrecord", "ntxmscngasnkeyrecord").
#pragma once

#include <iosfwd>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXCAPIASNKeyRecord : public NTXASNSequence {
 public:
  // Object id, token label and key size unset; the subject is the empty Name.
  NTXCAPIASNKeyRecord();
  explicit NTXCAPIASNKeyRecord(const NTXBuffer& encoded);
  // Token label, object id, key size, then the subject only when subjectName is not empty.
  NTXCAPIASNKeyRecord(const NTXString& tokenLabel, const NTXBuffer& objectId, unsigned long keySize,
                      const NTXBuffer& subjectName);
  NTXCAPIASNKeyRecord(const NTXCAPIASNKeyRecord&) = delete;
  NTXCAPIASNKeyRecord& operator=(const NTXCAPIASNKeyRecord&) = delete;
  // "\n  TokenLabel: ", "\n  ObjectId  : ", "\n  KeySize   : ", "\n  Subject   : ",
  // each with its value (a field not set throws part-way), then a flush.
  std::ostream& dump(std::ostream& os) const override;

  NTXBuffer getBuffer() const;
  NTXBuffer getObjectId() const;
  NTXBuffer getSubjectName() const;
  NTXString getTokenLabel() const;
  // The INTEGER as a signed long, returned unchanged.
  unsigned long getKeySize() const;
  void setBuffer(const NTXBuffer& encoded);
  void setObjectId(const NTXBuffer& objectId);
  void setSubjectName(const NTXBuffer& subjectName);
  void setTokenLabel(const NTXString& tokenLabel);
  void setTokenLabel(const char* tokenLabel);
  void setKeySize(unsigned long keySize);

 private:
  NTXASNOctetString d_objectId;
  NTXASNOctetString d_tokenLabel;
  NTXASNInteger d_keySize;
  NTXASNx500Name d_subject;
};

class NTXMSCNGASNKeyRecord : public NTXASNSequence {
 public:
  // Label, key size and subject unset.
  NTXMSCNGASNKeyRecord();
  explicit NTXMSCNGASNKeyRecord(const NTXBuffer& encoded);
  // Label and key size, then the subject only when subjectName is not empty.
  NTXMSCNGASNKeyRecord(const NTXString& label, unsigned long keySize, const NTXBuffer& subjectName);
  NTXMSCNGASNKeyRecord(const NTXMSCNGASNKeyRecord&) = delete;
  NTXMSCNGASNKeyRecord& operator=(const NTXMSCNGASNKeyRecord&) = delete;
  // "\n  Label: ", "\n  KeySize   : ", "\n  Subject   : " with the values, then a flush.
  std::ostream& dump(std::ostream& os) const override;

  NTXBuffer getBuffer() const;
  NTXBuffer getSubjectName() const;
  NTXString getLabel() const;
  // ASN_VALUE_NOT_SET also when the optional size is absent.
  unsigned long getKeySize() const;
  void setBuffer(const NTXBuffer& encoded);
  void setSubjectName(const NTXBuffer& subjectName);
  void setLabel(const NTXString& label);
  void setLabel(const char* label);
  void setKeySize(unsigned long keySize);

 private:
  NTXASNOctetString d_label;
  NTXASNInteger d_keySize;
  NTXASNx500Name d_subject;
};
