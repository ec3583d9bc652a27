// FileDBKeyStorage: the key and certificate table (".kdb").
#include "kit/dbfile/src/filedbkeystorage.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbtable.h"

namespace {

// Serves look-ups, counts, updates and deletes on the key and certificate table. A caller's key is
// turned into a label buffer or a SHA-1 digest, masterIndex resolves it to record ids or file
// positions, and Ops does the work on the slots. Four keys besides the record id are unique;
// subject name and public key may lead to several records. A subject name search falls back to
// reading the whole table when the digest finds nothing. Updates check for key clashes before
// replacing.
constexpr const char* kSource = FileDBKeyTableTraits::kSource;

typedef FileDBTableOps<FileDBTableStorage<FileDBKeyStorage, FileDBKeyTableTraits>, FileDBKeyTableTraits> Ops;

NTXBuffer sha1(const NTXASNObject& o, const NTXKRYAlgorithmFactory* p) { return NTXDBUtility::getSHA1Digest(o, p); }

// Zero means that no record has the key; callers pass it on as a failed look-up.
uint32_t idOf(FileDBUniqueIndexValue* v) { return v ? v->recordId : 0; }

// The index keys of a new record's certificate.
struct CertificateKeys {
  CertificateKeys(const NTXASNKeyRecord& r, const NTXKRYAlgorithmFactory* p) {
    const NTXASNx509Certificate& cert = r.getCertificate();
    // Issuer and serial number are separate fields of the certificate. They are joined into one
    // object so that its digest matches the one findUnique takes of a caller's issuer and serial
    // number.
    NTXASNIssuerAndSerialNumber ias;
    NTXASNUtility::getIssuerAndSerialNumber(cert.tbsCertificate.issuer, cert.tbsCertificate.serialNumber, ias);
    label = NTXDBUtility::asnToLabelBuffer(r.label);
    signature = sha1(cert.signatureValue, p);
    unsignedCertificate = sha1(cert.tbsCertificate, p);
    issuerAndSerial = sha1(ias, p);
  }
  NTXBuffer label, signature, unsignedCertificate, issuerAndSerial;
};

// A record replacing entry e may not take a unique key another record holds.
bool taken(FileDBUniqueIndex& index, const NTXBuffer& mine, const NTXBuffer& wanted) {
  // The first test lets a record keep its own key, which the index would otherwise report as
  // present. With records A and B, replacing A by a record labelled A passes, and by one labelled
  // B is refused.
  return mine.compare(wanted) != 0 && index.find(wanted) != nullptr;
}

// Label and signature first (all a re-keyed plan checks), then the certificate's other keys.
void refuseTakenKeys(FileDBKeyMasterIndex& m, const FileDBKeyIndexEntry& e, const CertificateKeys& keys,
                     bool certificateKeys) {
  if (taken(m.labelIndex, e.label, keys.label))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_LABEL, "");
  if (taken(m.signatureIndex, e.signatureDigest, keys.signature))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE, "");
  if (!certificateKeys) return;
  if (taken(m.unsignedCertificateIndex, e.unsignedCertificateDigest, keys.unsignedCertificate))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CERTIFICATE, "");
  if (taken(m.issuerAndSerialNumberIndex, e.issuerAndSerialDigest, keys.issuerAndSerial))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_ISSUER_AND_SERIAL_NUMBER, "");
}

}  // namespace

uint32_t FileDBKeyStorage::findUnique(DBKeyUniqueIndex index, const NTXASNObject& key) {
  const NTXKRYAlgorithmFactory* p = d_descriptor.kryAlgorithmFactory;
  switch (index) {
    case DBKEY_UNIQUE_RECORD_ID: {
      const uint32_t id = NTXDBUtility::asnToRecordID(NTXDBUtility::downcastInteger(key));
      // The id is looked up as well, so that an unknown one comes back as 0, like any other failed
      // look-up.
      return masterIndex.find(id) ? id : 0;
    }
    case DBKEY_UNIQUE_LABEL:
      return idOf(masterIndex.labelIndex.find(NTXDBUtility::asnToLabelBuffer(NTXDBUtility::downcastLabelString(key))));
    case DBKEY_UNIQUE_SIGNATURE:
      // The indexes hold digests, so the caller's object must be hashed with the same function
      // before it can match.
      return idOf(masterIndex.signatureIndex.find(sha1(NTXDBUtility::downcastBitString(key), p)));
    case DBKEY_UNIQUE_UNSIGNED_CERTIFICATE:
      return idOf(masterIndex.unsignedCertificateIndex.find(sha1(NTXDBUtility::downcastTBSCertificate(key), p)));
    case DBKEY_UNIQUE_ISSUER_AND_SERIAL_NUMBER:
      return idOf(
          masterIndex.issuerAndSerialNumberIndex.find(sha1(NTXDBUtility::downcastIssuerAndSerialNumber(key), p)));
  }
  // Reached for an index value that none of the cases covers.
  Ops::wrongIndex(__LINE__);
}

NTXASNKeyRecordContainer* FileDBKeyStorage::getRecordByIndex(DBKeyMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordByIndex");
  const NTXKRYAlgorithmFactory* p = d_descriptor.kryAlgorithmFactory;
  switch (index) {
    case DBKEY_MULTI_ALL:
      return Ops::all(*this);
    case DBKEY_MULTI_SUBJECT_NAME: {
      const NTXASNx500Name& name = NTXDBUtility::downcastX500name(key);
      std::vector<uint64_t> positions;
      // The index gives slot positions, which are all that is needed to read the records.
      for (const FileDBMultiIndexValue& v : Ops::valuesOf(masterIndex.subjectNameIndex, sha1(name, p)))
        positions.push_back(v.filePosition);
      std::unique_ptr<NTXASNKeyRecordContainer> out(Ops::recordsAt(*this, positions));
      // One digest match is enough to skip the scan, which has to read every record. A digest
      // covers the encoding, so a miss does not yet prove that no equal name exists.
      if (out->size() > 0) return out.release();
      // Names that are equal but encoded otherwise: every record's subject compared.
      FileDBIterator it(getClassName());
      while (NTXASNKeyRecord* r = getRecordAt(it)) {
        // Takes ownership at once, so a record that does not match is freed at the end of its
        // round.
        std::unique_ptr<NTXASNKeyRecord> record(r);
        // Advances before anything can reach the continue below; otherwise a record without a
        // certificate would be read again and again.
        ++it.position;
        bool same = false;
        try {
          same = NTXASNx500Name::compare(record->getCertificate().tbsCertificate.subject, name) == 0;
        } catch (const NTXASNException&) {
          continue;  // no certificate in this record
        }
        // Ownership passes to the container only for a match.
        if (same) out->push_back(record.release());
      }
      // Without a match the caller gets an empty container, not null.
      return out.release();
    }
    case DBKEY_MULTI_SUBJECT_PUBLIC_KEY_INFO: {
      std::vector<uint64_t> positions;
      for (const FileDBMultiIndexValue& v :
           Ops::valuesOf(masterIndex.subjectPublicKeyInfoIndex, sha1(NTXDBUtility::downcastSubjectPublicKeyInfo(key), p)))
        positions.push_back(v.filePosition);
      return Ops::recordsAt(*this, positions);
    }
  }
  Ops::wrongIndex(__LINE__);
}

unsigned long FileDBKeyStorage::getRecordCountByIndex(DBKeyMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordCountByIndex");
  const NTXKRYAlgorithmFactory* p = d_descriptor.kryAlgorithmFactory;
  switch (index) {
    case DBKEY_MULTI_ALL:
      // The records in use, not the slots: a deleted slot stays in the file until it is
      // purged, and counting it would report records that are gone.
      return masterIndex.size();
    case DBKEY_MULTI_SUBJECT_NAME:
      // Counted from the index alone, without reading a record.
      return Ops::valuesOf(masterIndex.subjectNameIndex, sha1(NTXDBUtility::downcastX500name(key), p)).size();
    case DBKEY_MULTI_SUBJECT_PUBLIC_KEY_INFO:
      return Ops::valuesOf(masterIndex.subjectPublicKeyInfoIndex,
                           sha1(NTXDBUtility::downcastSubjectPublicKeyInfo(key), p))
          .size();
  }
  Ops::wrongIndex(__LINE__);
}

void FileDBKeyStorage::updateRecordByIndex(DBKeyUniqueIndex index, NTXASNKeyRecord& record) {
  DBFILE_TRACE(kSource, "updateRecordByIndex");
  // All keys are computed up front: one may serve to find the record, and all four are needed for
  // the clash check.
  const CertificateKeys keys(record, d_descriptor.kryAlgorithmFactory);
  uint32_t id = 0;
  switch (index) {
    case DBKEY_UNIQUE_RECORD_ID:
      // The version field of the record holds its record id.
      id = NTXDBUtility::asnToRecordID(record.version);
      break;
    case DBKEY_UNIQUE_LABEL:
      id = idOf(masterIndex.labelIndex.find(keys.label));
      break;
    case DBKEY_UNIQUE_SIGNATURE:
      id = idOf(masterIndex.signatureIndex.find(keys.signature));
      break;
    case DBKEY_UNIQUE_UNSIGNED_CERTIFICATE:
      id = idOf(masterIndex.unsignedCertificateIndex.find(keys.unsignedCertificate));
      break;
    case DBKEY_UNIQUE_ISSUER_AND_SERIAL_NUMBER:
      id = idOf(masterIndex.issuerAndSerialNumberIndex.find(keys.issuerAndSerial));
      break;
    default:
      Ops::wrongIndex(__LINE__);
  }
  FileDBKeyIndexEntry* e = masterIndex.find(id);
  // Also catches id 0 from a missed look-up, which relies on no record being stored under 0.
  if (!e) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_UPDATE_RECORD_FAILED, "no matching record");
  // Checks all four keys, because a record found by one of them may change the other three. For
  // example, a record found by its label can bring a new certificate, whose signature another
  // record might already hold.
  refuseTakenKeys(masterIndex, *e, keys, true);
  Ops::replace(*this, id, record);
}

unsigned long FileDBKeyStorage::deleteRecordByIndex(DBKeyMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteRecordByIndex");
  const NTXKRYAlgorithmFactory* p = d_descriptor.kryAlgorithmFactory;
  // The ids are gathered in full before the first delete, so no index look-up is still under way
  // while records go.
  std::vector<uint32_t> ids;
  switch (index) {
    case DBKEY_MULTI_ALL:
      ids = Ops::allIds(*this);
      break;
    case DBKEY_MULTI_SUBJECT_NAME:
      for (const FileDBMultiIndexValue& v :
           Ops::valuesOf(masterIndex.subjectNameIndex, sha1(NTXDBUtility::downcastX500name(key), p)))
        ids.push_back(v.recordId);
      break;
    case DBKEY_MULTI_SUBJECT_PUBLIC_KEY_INFO:
      for (const FileDBMultiIndexValue& v : Ops::valuesOf(masterIndex.subjectPublicKeyInfoIndex,
                                                          sha1(NTXDBUtility::downcastSubjectPublicKeyInfo(key), p)))
        ids.push_back(v.recordId);
      break;
    default:
      Ops::wrongIndex(__LINE__);
  }
  // Each record as the delete by record id deletes it.
  unsigned long n = 0;
  for (uint32_t id : ids) {
    // The delete by unique index takes its key as an ASN.1 object, so the number is wrapped again
    // for each call.
    NTXASNInteger recordId;
    NTXDBUtility::recordIDToASN(id, recordId);
    n += deleteRecordByIndex(DBKEY_UNIQUE_RECORD_ID, recordId);
  }
  // The sum of what the single deletes report; 0 when nothing matched.
  return n;
}

FileDBRewrite FileDBKeyStorage::planReplacements(const NTXASNKeyRecordContainer& records) {
  DBFILE_TRACE(kSource, "planReplacements");
  return Ops::planReplacements(*this, records, [this](const NTXASNKeyRecord& r, uint32_t id) {
    const CertificateKeys keys(r, d_descriptor.kryAlgorithmFactory);
    // e is dereferenced below without a null test, so only ids present in masterIndex may arrive
    // here.
    FileDBKeyIndexEntry* e = masterIndex.find(id);
    // With false, a clash in the unsigned certificate or in issuer and serial number does not stop
    // the plan; updateRecordByIndex passes true and is stricter.
    refuseTakenKeys(masterIndex, *e, keys, false);
  });
}

// Instantiates the table template's members for the key table here.
template class FileDBTableStorage<FileDBKeyStorage, FileDBKeyTableTraits>;
