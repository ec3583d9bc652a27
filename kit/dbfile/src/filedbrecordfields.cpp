// The record fields of the three tables.
#include "kit/dbfile/src/filedbrecordfields.h"

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbbuffer.h"

namespace {

const char kSource[] = "dbfile/src/filedbrecordfields";

NTXBuffer sha1(const NTXASNObject& o, const NTXKRYAlgorithmFactory* p) { return NTXDBUtility::getSHA1Digest(o, p); }

// Space of one variable field: its length word and its bytes. An empty field still takes 4. The
// sum is made in 64 bits, so adding up large fields does not wrap.
uint64_t sized(const NTXBuffer& b) { return 4 + uint64_t(b.getLength()); }

}  // namespace

// ---- key table

FileDBKeyRecordFields::FileDBKeyRecordFields(FileDBBuffer& slot) : recordState(0), recordId(0), reserved(0) {
  DBFILE_TRACE(kSource, "FileDBKeyRecordFields::ctor");
  // The slot has no field tags, so the fields are recognised by their order alone. The sequence of
  // get calls must stay the same as that of the put calls in toBuffer, with the reserved word
  // between the label and the digests. Starting at 0 makes the result independent of where the
  // cursor stood.
  slot.setPosition(0);
  slot.get(recordState);
  slot.get(recordId);
  slot.get(recordDER);
  slot.get(label);
  slot.get(reserved);
  slot.get(signatureDigest);
  slot.get(unsignedCertificateDigest);
  slot.get(subjectNameDigest);
  slot.get(publicKeyDigest);
  slot.get(issuerAndSerialDigest);
}

FileDBKeyRecordFields::FileDBKeyRecordFields(const NTXKRYAlgorithmFactory* provider, const NTXASNKeyRecord& record,
                                             uint32_t state, uint32_t reserved_)
    : recordState(state), recordId(0), reserved(reserved_) {
  DBFILE_TRACE(kSource, "FileDBKeyRecordFields::ctor");
  const NTXASNx509Certificate& cert = record.getCertificate();
  // The certificate holds issuer and serial number as two separate fields. They are joined into
  // one object here so that a single digest can serve as the key for the pair.
  NTXASNIssuerAndSerialNumber issuerAndSerial;
  NTXASNUtility::getIssuerAndSerialNumber(cert.tbsCertificate.issuer, cert.tbsCertificate.serialNumber,
                                          issuerAndSerial);
  // The record id travels in the record's version field. The 0 from the initialiser list is just a
  // placeholder until this line.
  recordId = NTXDBUtility::asnToRecordID(record.version);
  recordDER = NTXASNUtility::getDEREncoding(record);
  label = NTXDBUtility::asnToLabelBuffer(record.label);
  signatureDigest = sha1(cert.signatureValue, provider);
  unsignedCertificateDigest = sha1(cert.tbsCertificate, provider);
  subjectNameDigest = sha1(cert.tbsCertificate.subject, provider);
  publicKeyDigest = sha1(cert.tbsCertificate.subjectPublicKeyInfo, provider);
  issuerAndSerialDigest = sha1(issuerAndSerial, provider);
}

uint64_t FileDBKeyRecordFields::getSize() const {
  // The 12 stands for the three plain words: state, record id and reserved. With a DER of 1000
  // bytes and a label of 5 this gives 12 + 1004 + 9 + 5 * 24 = 1145.
  return 12 + sized(recordDER) + sized(label) + sized(signatureDigest) + sized(unsignedCertificateDigest) +
         sized(subjectNameDigest) + sized(publicKeyDigest) + sized(issuerAndSerialDigest);
}

uint64_t FileDBKeyRecordFields::toBuffer(FileDBBuffer& slot) const {
  DBFILE_TRACE(kSource, "toBuffer");
  // The reset comes first so that nothing of an earlier record remains in the slot and getEnd
  // counts these fields alone.
  slot.reset();
  slot.put(recordState);
  slot.put(recordId);
  slot.put(recordDER);
  slot.put(label);
  slot.put(reserved);
  slot.put(signatureDigest);
  slot.put(unsignedCertificateDigest);
  slot.put(subjectNameDigest);
  slot.put(publicKeyDigest);
  slot.put(issuerAndSerialDigest);
  return slot.getEnd();
}

// ---- request table

FileDBKeyPairRecordFields::FileDBKeyPairRecordFields(FileDBBuffer& slot) : recordState(0), recordId(0) {
  DBFILE_TRACE(kSource, "FileDBKeyPairRecordFields::ctor");
  slot.setPosition(0);
  slot.get(recordState);
  slot.get(recordId);
  slot.get(recordDER);
  slot.get(label);
  slot.get(publicKeyDigest);
}

FileDBKeyPairRecordFields::FileDBKeyPairRecordFields(const NTXKRYAlgorithmFactory* provider,
                                                     const NTXASNKeyPairRecord& record, uint32_t state)
    : recordState(state), recordId(0) {
  DBFILE_TRACE(kSource, "FileDBKeyPairRecordFields::ctor");
  const NTXASNKeyPair& pair = record.getKeyPair();
  recordId = NTXDBUtility::asnToRecordID(record.version);
  recordDER = NTXASNUtility::getDEREncoding(record);
  label = NTXDBUtility::asnToLabelBuffer(record.label);
  // The public key is taken from the certification request inside the key pair. In this table its
  // digest is a unique key, while the key table lets several certificates share one.
  publicKeyDigest = sha1(pair.certificationRequest.certificationRequestInfo.subjectPKInfo, provider);
}

uint64_t FileDBKeyPairRecordFields::getSize() const {
  // Two plain words make the 8, as there is no reserved word here. A DER of 500 bytes and an empty
  // label give 8 + 504 + 4 + 24 = 540.
  return 8 + sized(recordDER) + sized(label) + sized(publicKeyDigest);
}

uint64_t FileDBKeyPairRecordFields::toBuffer(FileDBBuffer& slot) const {
  DBFILE_TRACE(kSource, "toBuffer");
  slot.reset();
  slot.put(recordState);
  slot.put(recordId);
  slot.put(recordDER);
  slot.put(label);
  slot.put(publicKeyDigest);
  return slot.getEnd();
}

// ---- CRL table

FileDBCRLRecordFields::FileDBCRLRecordFields(FileDBBuffer& slot) : recordState(0), recordId(0) {
  DBFILE_TRACE(kSource, "FileDBCRLRecordFields::ctor");
  // Same rule as for the other tables: this order must match the CRL toBuffer.
  slot.setPosition(0);
  slot.get(recordState);
  slot.get(recordId);
  slot.get(recordDER);
  slot.get(label);
  slot.get(signatureDigest);
  slot.get(unsignedCRLDigest);
  slot.get(issuerNameDigest);
}

FileDBCRLRecordFields::FileDBCRLRecordFields(const NTXKRYAlgorithmFactory* provider, const NTXASNCRLRecord& record,
                                             uint32_t state)
    : recordState(state), recordId(0) {
  DBFILE_TRACE(kSource, "FileDBCRLRecordFields::ctor");
  recordId = NTXDBUtility::asnToRecordID(record.version);
  recordDER = NTXASNUtility::getDEREncoding(record);
  label = NTXDBUtility::asnToLabelBuffer(record.label);
  signatureDigest = sha1(record.crl.signatureValue, provider);
  unsignedCRLDigest = sha1(record.crl.tbsCertList, provider);
  // The issuer digest feeds a multi index, so several CRLs of one issuer can stand side by side;
  // the signature and unsigned CRL digests have to be unique.
  issuerNameDigest = sha1(record.crl.tbsCertList.issuer, provider);
}

uint64_t FileDBCRLRecordFields::getSize() const {
  // With a DER of 300 bytes and a label of 4 the sum is 8 + 304 + 8 + 3 * 24 = 392.
  return 8 + sized(recordDER) + sized(label) + sized(signatureDigest) + sized(unsignedCRLDigest) +
         sized(issuerNameDigest);
}

uint64_t FileDBCRLRecordFields::toBuffer(FileDBBuffer& slot) const {
  DBFILE_TRACE(kSource, "toBuffer");
  slot.reset();
  slot.put(recordState);
  slot.put(recordId);
  slot.put(recordDER);
  slot.put(label);
  slot.put(signatureDigest);
  slot.put(unsignedCRLDigest);
  slot.put(issuerNameDigest);
  return slot.getEnd();
}
