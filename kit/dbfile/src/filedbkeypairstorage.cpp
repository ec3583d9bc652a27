// FileDBKeyPairStorage: the request key-pair table (".rdb").
#include "kit/dbfile/src/filedbkeystorage.h"

#include <memory>
#include <set>

#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbtable.h"

namespace {

// Serves look-ups, updates and deletes on the key-pair table by resolving a key to a record id
// through masterIndex, then handing the work on slots to Ops. Record id, label and public key each
// identify one record; the only multi index covers the whole table. Updates are checked for key
// clashes before anything is replaced.
constexpr const char* kSource = FileDBKeyPairTableTraits::kSource;

typedef FileDBTableOps<FileDBTableStorage<FileDBKeyPairStorage, FileDBKeyPairTableTraits>, FileDBKeyPairTableTraits> Ops;

NTXBuffer sha1(const NTXASNObject& o, const NTXKRYAlgorithmFactory* p) { return NTXDBUtility::getSHA1Digest(o, p); }

// Zero stands for no record, here and in findUnique.
uint32_t idOf(FileDBUniqueIndexValue* v) { return v ? v->recordId : 0; }

// Derives the keys the same way findUnique does, so that they can be compared with the indexed
// ones; the public key is the one inside the certification request.
struct RequestKeys {
  RequestKeys(const NTXASNKeyPairRecord& r, const NTXKRYAlgorithmFactory* p) {
    const NTXASNKeyPair& pair = r.getKeyPair();
    label = NTXDBUtility::asnToLabelBuffer(r.label);
    publicKey = sha1(pair.certificationRequest.certificationRequestInfo.subjectPKInfo, p);
  }
  NTXBuffer label, publicKey;
};

// A record keeping its own key is no clash. Changing label A to A passes even though A is in the
// index; changing A to B fails if any record holds B.
bool taken(FileDBUniqueIndex& index, const NTXBuffer& mine, const NTXBuffer& wanted) {
  return mine.compare(wanted) != 0 && index.find(wanted) != nullptr;
}

void checkUpdate(FileDBKeyPairMasterIndex& m, const FileDBKeyPairIndexEntry& e, const RequestKeys& keys) {
  if (taken(m.labelIndex, e.label, keys.label))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_LABEL, "");
  if (taken(m.subjectPublicKeyInfoIndex, e.publicKeyDigest, keys.publicKey))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO, "");
}

}  // namespace

uint32_t FileDBKeyPairStorage::findUnique(DBKeyPairUniqueIndex index, const NTXASNObject& key) {
  switch (index) {
    case DBKEYPAIR_UNIQUE_RECORD_ID: {
      const uint32_t id = NTXDBUtility::asnToRecordID(NTXDBUtility::downcastInteger(key));
      // An id is returned only if the index knows it, so a well-formed number without a record
      // gives 0 as well.
      return masterIndex.find(id) ? id : 0;
    }
    case DBKEYPAIR_UNIQUE_LABEL:
      return idOf(masterIndex.labelIndex.find(NTXDBUtility::asnToLabelBuffer(NTXDBUtility::downcastLabelString(key))));
    case DBKEYPAIR_UNIQUE_SUBJECT_PUBLIC_KEY_INFO:
      return idOf(masterIndex.subjectPublicKeyInfoIndex.find(
          sha1(NTXDBUtility::downcastSubjectPublicKeyInfo(key), d_descriptor.kryAlgorithmFactory)));
  }
  Ops::wrongIndex(__LINE__);
}

NTXASNKeyPairRecordContainer* FileDBKeyPairStorage::getRecordByIndex(DBKeyPairMultiIndex index,
                                                                     const NTXASNObject&) {
  DBFILE_TRACE(kSource, "getRecordByIndex");
  // The key argument goes unused, since selecting every record needs none.
  if (index != DBKEYPAIR_MULTI_ALL) Ops::wrongIndex(__LINE__);
  return Ops::all(*this);
}

unsigned long FileDBKeyPairStorage::getRecordCountByIndex(DBKeyPairMultiIndex index, const NTXASNObject&) {
  DBFILE_TRACE(kSource, "getRecordCountByIndex");
  if (index != DBKEYPAIR_MULTI_ALL) Ops::wrongIndex(__LINE__);
  return masterIndex.size();  // the records in use (deleted slots are not records)
}

void FileDBKeyPairStorage::updateRecordByIndex(DBKeyPairUniqueIndex index, NTXASNKeyPairRecord& record) {
  DBFILE_TRACE(kSource, "updateRecordByIndex");
  const RequestKeys keys(record, d_descriptor.kryAlgorithmFactory);
  uint32_t id = 0;
  switch (index) {
    case DBKEYPAIR_UNIQUE_RECORD_ID:
      // The record's version field carries its record id.
      id = NTXDBUtility::asnToRecordID(record.version);
      break;
    case DBKEYPAIR_UNIQUE_LABEL:
      id = idOf(masterIndex.labelIndex.find(keys.label));
      break;
    case DBKEYPAIR_UNIQUE_SUBJECT_PUBLIC_KEY_INFO:
      id = idOf(masterIndex.subjectPublicKeyInfoIndex.find(keys.publicKey));
      break;
    default:
      Ops::wrongIndex(__LINE__);
  }
  // A missed look-up arrives here as id 0 and is refused, provided no record is stored under 0.
  FileDBKeyPairIndexEntry* e = masterIndex.find(id);
  if (!e) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_UPDATE_RECORD_FAILED, "no matching record");
  // Comes before the replacement so that a refused update leaves the table as it was. A record
  // found by label may bring a new public key, and the reverse.
  checkUpdate(masterIndex, *e, keys);
  Ops::replace(*this, id, record);
}

unsigned long FileDBKeyPairStorage::deleteRecordByIndex(DBKeyPairMultiIndex index, const NTXASNObject&) {
  DBFILE_TRACE(kSource, "deleteRecordByIndex");
  if (index != DBKEYPAIR_MULTI_ALL) Ops::wrongIndex(__LINE__);
  return Ops::markDeleted(*this, Ops::allIds(*this));
}

FileDBRewrite FileDBKeyPairStorage::planReplacements(const NTXASNKeyPairRecordContainer& records) {
  DBFILE_TRACE(kSource, "planReplacements");
  return Ops::planReplacements(*this, records, [this](const NTXASNKeyPairRecord& r, uint32_t id) {
    // The result of find is used without a null test, so planReplacements must pass only ids
    // present in masterIndex.
    checkUpdate(masterIndex, *masterIndex.find(id), RequestKeys(r, d_descriptor.kryAlgorithmFactory));
  });
}

// Instantiates the members of the table template for this record type here.
template class FileDBTableStorage<FileDBKeyPairStorage, FileDBKeyPairTableTraits>;
