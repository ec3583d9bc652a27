// One record slot of each table in memory.  Inside a slot (all integers unsigned
// 32-bit big-endian, every variable field a 4-byte length and its bytes, no gaps, the
// rest of the slot zero):
//   key table ("X509KEY"):     state, record id, DER of the NTXASNKeyRecord, label,
//                              reserved word (0), and five digests of 20 bytes each
//                              (length word 20 first): certificate signature, TBS
//                              certificate, subject name, SubjectPublicKeyInfo,
//                              IssuerAndSerialNumber.  140 + D + B bytes.
//   request table ("X509KYP"): state, record id, DER of the NTXASNKeyPairRecord,
//                              label, digest of the key pair's SubjectPublicKeyInfo.
//                              40 + D + B bytes.
//   CRL table ("X509CRL"):     state, record id, DER of the NTXASNCRLRecord, label,
//                              digests of the CRL's signature, TBSCertList and issuer
//                              name.  88 + D + B bytes.
// The state is 1 for a record in use and 2 for a deleted one; every digest is the
// SHA-1 of the named part's DER; the label is the record label's text bytes.  Reading
// checks every length against the bytes of the slot (571002 from FileDBBuffer).
#pragma once

#include <cstdint>

#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/runtime/ntxbuffer.h"

class FileDBBuffer;

constexpr uint32_t kFileDBRecordInUse = 1;
constexpr uint32_t kFileDBRecordDeleted = 2;

class FileDBKeyRecordFields {
 public:
  // The fields of a slot read into the buffer (the state is not looked at); the
  // buffer's cursor then stands after the last field.
  explicit FileDBKeyRecordFields(FileDBBuffer& slot);
  // The fields of a record to be written: id from the record, its DER, its label and
  // the five digests through the provider.  A record without a certificate throws
  // NTXASNException.
  FileDBKeyRecordFields(const NTXKRYAlgorithmFactory* provider, const NTXASNKeyRecord& record, uint32_t state,
                        uint32_t reserved);
  // Bytes the fields take in a slot.
  uint64_t getSize() const;
  // Resets the slot buffer and writes the fields; the bytes written.
  uint64_t toBuffer(FileDBBuffer& slot) const;

  uint32_t recordState;
  uint32_t recordId;
  NTXBuffer recordDER;
  NTXBuffer label;
  uint32_t reserved;
  NTXBuffer signatureDigest;
  NTXBuffer unsignedCertificateDigest;
  NTXBuffer subjectNameDigest;
  NTXBuffer publicKeyDigest;
  NTXBuffer issuerAndSerialDigest;
};

class FileDBKeyPairRecordFields {
 public:
  explicit FileDBKeyPairRecordFields(FileDBBuffer& slot);
  FileDBKeyPairRecordFields(const NTXKRYAlgorithmFactory* provider, const NTXASNKeyPairRecord& record,
                            uint32_t state);
  uint64_t getSize() const;
  uint64_t toBuffer(FileDBBuffer& slot) const;

  uint32_t recordState;
  uint32_t recordId;
  NTXBuffer recordDER;
  NTXBuffer label;
  NTXBuffer publicKeyDigest;
};

class FileDBCRLRecordFields {
 public:
  explicit FileDBCRLRecordFields(FileDBBuffer& slot);
  FileDBCRLRecordFields(const NTXKRYAlgorithmFactory* provider, const NTXASNCRLRecord& record, uint32_t state);
  uint64_t getSize() const;
  uint64_t toBuffer(FileDBBuffer& slot) const;

  uint32_t recordState;
  uint32_t recordId;
  NTXBuffer recordDER;
  NTXBuffer label;
  NTXBuffer signatureDigest;
  NTXBuffer unsignedCRLDigest;
  NTXBuffer issuerNameDigest;
};
