// FileDBKeyPairMasterIndex.
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbmasterindex.h"

namespace {
// Keeps a map by record id and two unique indexes, by label and by public key digest, in step for
// the key-pair table. The map entry repeats both keys, which lets a record be removed through its
// entry alone. insert overwrites without checking, so it relies on a prior
// uniqueKeyIntegrityCheck; insertIfUnique does both in one pass and restores the indexes when it
// refuses.
const char kSource[] = "dbfile/src/filedbkeypairmasterindex";

[[noreturn]] void duplicate(int line, int code) { throw NTXDBException(kSource, line, code, ""); }
}  // namespace

FileDBKeyPairMasterIndex::FileDBKeyPairMasterIndex() : recordIdMap(new std::map<uint32_t, FileDBKeyPairIndexEntry>) {
  DBFILE_TRACE(kSource, "FileDBKeyPairMasterIndex::ctor");
}

FileDBKeyPairMasterIndex::~FileDBKeyPairMasterIndex() {
  DBFILE_TRACE(kSource, "FileDBKeyPairMasterIndex::dtor");
  delete recordIdMap;
}

FileDBKeyPairIndexEntry* FileDBKeyPairMasterIndex::find(uint32_t recordId) {
  DBFILE_TRACE(kSource, "find");
  auto it = recordIdMap->find(recordId);
  return it == recordIdMap->end() ? nullptr : &it->second;
}

void FileDBKeyPairMasterIndex::insert(uint64_t filePosition, const FileDBKeyPairRecordFields& f) {
  DBFILE_TRACE(kSource, "insert");
  (*recordIdMap)[f.recordId] = FileDBKeyPairIndexEntry{filePosition, f.label, f.publicKeyDigest};
  const FileDBUniqueIndexValue unique{filePosition, f.recordId};
  labelIndex.insert(f.label, unique);
  subjectPublicKeyInfoIndex.insert(f.publicKeyDigest, unique);
}

// The position is ignored: both indexes are unique, so the key alone picks the entry.
void FileDBKeyPairMasterIndex::erase(uint32_t, const FileDBKeyPairRecordFields& f) {
  DBFILE_TRACE(kSource, "erase");
  labelIndex.erase(f.label);
  subjectPublicKeyInfoIndex.erase(f.publicKeyDigest);
  recordIdMap->erase(f.recordId);
}

void FileDBKeyPairMasterIndex::erase(uint32_t recordId, FileDBKeyPairIndexEntry& e) {
  DBFILE_TRACE(kSource, "erase");
  labelIndex.erase(e.label);
  subjectPublicKeyInfoIndex.erase(e.publicKeyDigest);
  // Last, because e may refer to the very map entry destroyed here.
  recordIdMap->erase(recordId);
}

void FileDBKeyPairMasterIndex::erase() {
  DBFILE_TRACE(kSource, "erase");
  labelIndex.erase();
  subjectPublicKeyInfoIndex.erase();
  recordIdMap->clear();
}

void FileDBKeyPairMasterIndex::uniqueKeyIntegrityCheck(const FileDBKeyPairRecordFields& f) {
  DBFILE_TRACE(kSource, "uniqueKeyIntegrityCheck");
  // With several clashes the record id is reported before the label, and the label before the
  // public key.
  if (recordIdMap->count(f.recordId)) duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID);
  if (labelIndex.find(f.label)) duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_LABEL);
  if (subjectPublicKeyInfoIndex.find(f.publicKeyDigest))
    duplicate(__LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO);
}

bool FileDBKeyPairMasterIndex::insertIfUnique(uint64_t filePosition, const FileDBKeyPairRecordFields& f) {
  DBFILE_TRACE(kSource, "insertIfUnique");
  // A known id is refused here, before either index has been touched.
  if (!recordIdMap->try_emplace(f.recordId, FileDBKeyPairIndexEntry{filePosition, f.label, f.publicKeyDigest}).second)
    return false;
  FileDBUniqueIndex* const indexes[] = {&labelIndex, &subjectPublicKeyInfoIndex};
  const NTXBuffer* const keys[] = {&f.label, &f.publicKeyDigest};
  const FileDBUniqueIndexValue unique{filePosition, f.recordId};
  // A label clash has only the map entry to undo. A public key clash (i = 1) also erases the label
  // added in the round before, but not the public key, which another record holds.
  for (size_t i = 0; i < sizeof indexes / sizeof indexes[0]; ++i)
    if (!indexes[i]->insertNew(*keys[i], unique)) {
      while (i-- > 0) indexes[i]->erase(*keys[i]);
      recordIdMap->erase(f.recordId);
      return false;
    }
  return true;
}
