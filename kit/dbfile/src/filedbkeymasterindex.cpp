// FileDBKeyMasterIndex.
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbmasterindex.h"

namespace {
// Keeps one map by record id and six indexes by key in step for the key table. The map entry holds
// the file position and a copy of the record's keys, so a record can be taken out of the indexes
// from its id and entry alone. Each index leads from a key back to the position and id. Callers
// either run uniqueKeyIntegrityCheck before insert, or use insertIfUnique, which checks while it
// inserts and undoes its work on a clash.
const char kSource[] = "dbfile/src/filedbkeymasterindex";

[[noreturn]] void duplicate(int line, int code) { throw NTXDBException(kSource, line, code, ""); }
}  // namespace

FileDBKeyMasterIndex::FileDBKeyMasterIndex() : recordIdMap(new std::map<uint32_t, FileDBKeyIndexEntry>) {
  DBFILE_TRACE(kSource, "FileDBKeyMasterIndex::ctor");
}

FileDBKeyMasterIndex::~FileDBKeyMasterIndex() {
  DBFILE_TRACE(kSource, "FileDBKeyMasterIndex::dtor");
  delete recordIdMap;
}

FileDBKeyIndexEntry* FileDBKeyMasterIndex::find(uint32_t recordId) {
  DBFILE_TRACE(kSource, "find");
  auto it = recordIdMap->find(recordId);
  // The pointer leads into the map and stays good until that entry is erased.
  return it == recordIdMap->end() ? nullptr : &it->second;
}

// Checks nothing: a unique key already present is silently redirected to this record, while the
// two multi indexes gain a further entry.
void FileDBKeyMasterIndex::insert(uint64_t filePosition, const FileDBKeyRecordFields& f) {
  DBFILE_TRACE(kSource, "insert");
  (*recordIdMap)[f.recordId] = FileDBKeyIndexEntry{filePosition,       f.label,           f.signatureDigest,
                                                   f.unsignedCertificateDigest, f.subjectNameDigest, f.publicKeyDigest,
                                                   f.issuerAndSerialDigest};
  const FileDBUniqueIndexValue unique{filePosition, f.recordId};
  const FileDBMultiIndexValue multi{static_cast<uint32_t>(filePosition), f.recordId};
  labelIndex.insert(f.label, unique);
  signatureIndex.insert(f.signatureDigest, unique);
  unsignedCertificateIndex.insert(f.unsignedCertificateDigest, unique);
  subjectNameIndex.insert(f.subjectNameDigest, multi);
  subjectPublicKeyInfoIndex.insert(f.publicKeyDigest, multi);
  issuerAndSerialNumberIndex.insert(f.issuerAndSerialDigest, unique);
}

// The fields must carry the keys the record was inserted with, since the unique indexes erase by
// key alone. The multi indexes also match position and id: with (100, id 1) and (150, id 2) under
// one subject, erasing the second leaves the first.
void FileDBKeyMasterIndex::erase(uint32_t filePosition, const FileDBKeyRecordFields& f) {
  DBFILE_TRACE(kSource, "erase");
  const FileDBMultiIndexValue multi{filePosition, f.recordId};
  labelIndex.erase(f.label);
  signatureIndex.erase(f.signatureDigest);
  unsignedCertificateIndex.erase(f.unsignedCertificateDigest);
  subjectNameIndex.erase(f.subjectNameDigest, multi);
  subjectPublicKeyInfoIndex.erase(f.publicKeyDigest, multi);
  issuerAndSerialNumberIndex.erase(f.issuerAndSerialDigest);
  recordIdMap->erase(f.recordId);
}

void FileDBKeyMasterIndex::erase(uint32_t recordId, FileDBKeyIndexEntry& e) {
  DBFILE_TRACE(kSource, "erase");
  const FileDBMultiIndexValue multi{static_cast<uint32_t>(e.filePosition), recordId};
  labelIndex.erase(e.label);
  signatureIndex.erase(e.signatureDigest);
  unsignedCertificateIndex.erase(e.unsignedCertificateDigest);
  subjectNameIndex.erase(e.subjectNameDigest, multi);
  subjectPublicKeyInfoIndex.erase(e.publicKeyDigest, multi);
  issuerAndSerialNumberIndex.erase(e.issuerAndSerialDigest);
  // Must come last: e may be the map's own entry, as find returns it, and this line destroys it
  // along with the keys used above.
  recordIdMap->erase(recordId);
}

void FileDBKeyMasterIndex::erase() {
  DBFILE_TRACE(kSource, "erase");
  labelIndex.erase();
  signatureIndex.erase();
  unsignedCertificateIndex.erase();
  subjectNameIndex.erase();
  subjectPublicKeyInfoIndex.erase();
  issuerAndSerialNumberIndex.erase();
  recordIdMap->clear();
}

void FileDBKeyMasterIndex::uniqueKeyIntegrityCheck(const FileDBKeyRecordFields& f) {
  DBFILE_TRACE(kSource, "uniqueKeyIntegrityCheck");
  // The first clash found decides the error code, and nothing has been changed by then. Subject
  // name and public key are not tested because several records may share them.
  if (recordIdMap->count(f.recordId)) duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID);
  if (labelIndex.find(f.label)) duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_LABEL);
  if (signatureIndex.find(f.signatureDigest)) duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE);
  if (unsignedCertificateIndex.find(f.unsignedCertificateDigest))
    duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CERTIFICATE);
  if (issuerAndSerialNumberIndex.find(f.issuerAndSerialDigest))
    duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_ISSUER_AND_SERIAL_NUMBER);
}

bool FileDBKeyMasterIndex::insertIfUnique(uint64_t filePosition, const FileDBKeyRecordFields& f) {
  DBFILE_TRACE(kSource, "insertIfUnique");
  const FileDBKeyIndexEntry entry{filePosition,      f.label,           f.signatureDigest, f.unsignedCertificateDigest,
                                  f.subjectNameDigest, f.publicKeyDigest, f.issuerAndSerialDigest};
  // try_emplace leaves an existing entry alone, so a repeated id returns with nothing to undo.
  if (!recordIdMap->try_emplace(f.recordId, entry).second) return false;
  FileDBUniqueIndex* const indexes[] = {&labelIndex, &signatureIndex, &unsignedCertificateIndex,
                                        &issuerAndSerialNumberIndex};
  const NTXBuffer* const keys[] = {&f.label, &f.signatureDigest, &f.unsignedCertificateDigest,
                                   &f.issuerAndSerialDigest};
  const FileDBUniqueIndexValue unique{filePosition, f.recordId};
  // A clash at index 2 erases the keys just added to indexes 1 and 0, then the map entry. Index 2
  // itself is left alone, because the key there belongs to another record.
  for (size_t i = 0; i < sizeof indexes / sizeof indexes[0]; ++i)
    if (!indexes[i]->insertNew(*keys[i], unique)) {
      while (i-- > 0) indexes[i]->erase(*keys[i]);
      recordIdMap->erase(f.recordId);
      return false;
    }
  // The multi indexes accept duplicates, so filling them after the last possible refusal keeps
  // them out of the undo step.
  const FileDBMultiIndexValue multi{static_cast<uint32_t>(filePosition), f.recordId};
  subjectNameIndex.insert(f.subjectNameDigest, multi);
  subjectPublicKeyInfoIndex.insert(f.publicKeyDigest, multi);
  return true;
}
