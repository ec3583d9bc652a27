// FileDBCRLMasterIndex.
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbmasterindex.h"

namespace {
// Keeps the CRL records of a database findable by record id, label, signature digest, unsigned-CRL
// digest and issuer name digest. The record id map holds a copy of every key of a record, so a
// record can be taken out of all indexes from its map entry alone. Each change has to touch the
// map and the four indexes together, or a lookup by one key would disagree with another.
const char kSource[] = "dbfile/src/filedbcrlmasterindex";

[[noreturn]] void duplicate(int line, int code) { throw NTXDBException(kSource, line, code, ""); }
}  // namespace

FileDBCRLMasterIndex::FileDBCRLMasterIndex() : recordIdMap(new std::map<uint32_t, FileDBCRLIndexEntry>) {
  DBFILE_TRACE(kSource, "FileDBCRLMasterIndex::ctor");
}

FileDBCRLMasterIndex::~FileDBCRLMasterIndex() {
  DBFILE_TRACE(kSource, "FileDBCRLMasterIndex::dtor");
  delete recordIdMap;
}

// The pointer leads into the map itself. It survives inserting and erasing other records, but not
// erasing this one.
FileDBCRLIndexEntry* FileDBCRLMasterIndex::find(uint32_t recordId) {
  DBFILE_TRACE(kSource, "find");
  auto it = recordIdMap->find(recordId);
  return it == recordIdMap->end() ? nullptr : &it->second;
}

void FileDBCRLMasterIndex::insert(uint64_t filePosition, const FileDBCRLRecordFields& f) {
  // Makes no check for duplicates: an entry with the same record id would be overwritten in the
  // map. uniqueKeyIntegrityCheck or insertIfUnique does the checking.
  DBFILE_TRACE(kSource, "insert");
  (*recordIdMap)[f.recordId] =
      FileDBCRLIndexEntry{filePosition, f.label, f.signatureDigest, f.unsignedCRLDigest, f.issuerNameDigest};
  const FileDBUniqueIndexValue unique{filePosition, f.recordId};
  labelIndex.insert(f.label, unique);
  signatureIndex.insert(f.signatureDigest, unique);
  unsignedCRLIndex.insert(f.unsignedCRLDigest, unique);
  issuerNameIndex.insert(f.issuerNameDigest, FileDBMultiIndexValue{static_cast<uint32_t>(filePosition), f.recordId});
}

void FileDBCRLMasterIndex::erase(uint32_t filePosition, const FileDBCRLRecordFields& f) {
  DBFILE_TRACE(kSource, "erase");
  labelIndex.erase(f.label);
  signatureIndex.erase(f.signatureDigest);
  unsignedCRLIndex.erase(f.unsignedCRLDigest);
  // Several records can share an issuer, so the digest alone does not pick one; position and
  // record id must match the pair that insert stored.
  issuerNameIndex.erase(f.issuerNameDigest, FileDBMultiIndexValue{filePosition, f.recordId});
  recordIdMap->erase(f.recordId);
}

void FileDBCRLMasterIndex::erase(uint32_t recordId, FileDBCRLIndexEntry& e) {
  DBFILE_TRACE(kSource, "erase");
  labelIndex.erase(e.label);
  signatureIndex.erase(e.signatureDigest);
  unsignedCRLIndex.erase(e.unsignedCRLDigest);
  issuerNameIndex.erase(e.issuerNameDigest, FileDBMultiIndexValue{static_cast<uint32_t>(e.filePosition), recordId});
  // Comes last because e may be the map's own entry, as returned by find, and its keys are read by
  // the lines above.
  recordIdMap->erase(recordId);
}

void FileDBCRLMasterIndex::erase() {
  DBFILE_TRACE(kSource, "erase");
  labelIndex.erase();
  signatureIndex.erase();
  unsignedCRLIndex.erase();
  issuerNameIndex.erase();
  recordIdMap->clear();
}

void FileDBCRLMasterIndex::uniqueKeyIntegrityCheck(const FileDBCRLRecordFields& f) {
  DBFILE_TRACE(kSource, "uniqueKeyIntegrityCheck");
  // The first clash found decides the error code, in the order record id, label, signature,
  // unsigned CRL. The issuer name is left out since it may repeat. Nothing is changed here.
  if (recordIdMap->count(f.recordId)) duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID);
  if (labelIndex.find(f.label)) duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_LABEL);
  if (signatureIndex.find(f.signatureDigest)) duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE);
  if (unsignedCRLIndex.find(f.unsignedCRLDigest)) duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CRL);
}

bool FileDBCRLMasterIndex::insertIfUnique(uint64_t filePosition, const FileDBCRLRecordFields& f) {
  DBFILE_TRACE(kSource, "insertIfUnique");
  const FileDBCRLIndexEntry entry{filePosition, f.label, f.signatureDigest, f.unsignedCRLDigest, f.issuerNameDigest};
  // try_emplace leaves an existing entry untouched, so a repeated record id returns false with
  // nothing to undo.
  if (!recordIdMap->try_emplace(f.recordId, entry).second) return false;
  FileDBUniqueIndex* const indexes[] = {&labelIndex, &signatureIndex, &unsignedCRLIndex};
  const NTXBuffer* const keys[] = {&f.label, &f.signatureDigest, &f.unsignedCRLDigest};
  const FileDBUniqueIndexValue unique{filePosition, f.recordId};
  // When a key is refused, the loop takes back what this call added. If the third index refuses, i
  // is 2 and the inner loop erases keys 1 and 0; the refused key is not erased, because it belongs
  // to another record.
  for (size_t i = 0; i < sizeof indexes / sizeof indexes[0]; ++i)
    if (!indexes[i]->insertNew(*keys[i], unique)) {
      while (i-- > 0) indexes[i]->erase(*keys[i]);
      recordIdMap->erase(f.recordId);
      return false;
    }
  // The issuer name is added last: it cannot clash, so it never needs taking back.
  const FileDBMultiIndexValue multi{static_cast<uint32_t>(filePosition), f.recordId};
  issuerNameIndex.insert(f.issuerNameDigest, multi);
  return true;
}
