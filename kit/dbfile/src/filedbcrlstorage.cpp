// FileDBCRLStorage: the CRL table (".crl").
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbkeystorage.h"
#include "kit/dbfile/src/filedbtable.h"

namespace {

// Finds, counts, updates and deletes CRL records through the indexes of masterIndex. A caller's
// key is first brought into the form the index holds: a label buffer, or a digest for signature,
// unsigned CRL and issuer name. The index then yields record ids or file positions, which Ops
// turns into records or changes to them. An update is checked against the three unique indexes
// before anything is replaced.
constexpr const char* kSource = FileDBCRLTableTraits::kSource;

typedef FileDBTableOps<FileDBTableStorage<FileDBCRLStorage, FileDBCRLTableTraits>, FileDBCRLTableTraits> Ops;

NTXBuffer sha1(const NTXASNObject& o, const NTXKRYAlgorithmFactory* p) { return NTXDBUtility::getSHA1Digest(o, p); }

// Turns a failed index lookup into id 0, the value findUnique returns for no match.
uint32_t idOf(FileDBUniqueIndexValue* v) { return v ? v->recordId : 0; }

// A key the record already holds is no conflict: with mine and wanted both "A" the result is false
// without a lookup. A changed key conflicts as soon as the index has an entry for it.
bool taken(FileDBUniqueIndex& index, const NTXBuffer& mine, const NTXBuffer& wanted) {
  return mine.compare(wanted) != 0 && index.find(wanted) != nullptr;
}

}  // namespace

// The index decides which type key is downcast to, so the two arguments must match.
uint32_t FileDBCRLStorage::findUnique(DBCRLUniqueIndex index, const NTXASNObject& key) {
  const NTXKRYAlgorithmFactory* p = d_descriptor.kryAlgorithmFactory;
  switch (index) {
    case DBCRL_UNIQUE_RECORD_ID: {
      const uint32_t id = NTXDBUtility::asnToRecordID(NTXDBUtility::downcastInteger(key));
      // The id is looked up before it is returned, so an id without an entry gives 0 instead of
      // being echoed back.
      return masterIndex.find(id) ? id : 0;
    }
    case DBCRL_UNIQUE_LABEL:
      return idOf(masterIndex.labelIndex.find(NTXDBUtility::asnToLabelBuffer(NTXDBUtility::downcastLabelString(key))));
    case DBCRL_UNIQUE_SIGNATURE:
      return idOf(masterIndex.signatureIndex.find(sha1(NTXDBUtility::downcastBitString(key), p)));
    case DBCRL_UNIQUE_UNSIGNED_CRL:
      return idOf(masterIndex.unsignedCRLIndex.find(sha1(NTXDBUtility::downcastTBSCertList(key), p)));
  }
  // Reached for an index value outside the cases. No return follows, so wrongIndex has to leave by
  // an exception.
  Ops::wrongIndex(__LINE__);
}

NTXASNCRLRecordContainer* FileDBCRLStorage::getRecordByIndex(DBCRLMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordByIndex");
  switch (index) {
    case DBCRL_MULTI_ALL:
      return Ops::all(*this);
    case DBCRL_MULTI_ISSUER_NAME: {
      // Issuer names are not unique: one digest can lead to several records, so their positions
      // are collected and handed over as one list.
      std::vector<uint64_t> positions;
      for (const FileDBMultiIndexValue& v : Ops::valuesOf(
               masterIndex.issuerNameIndex, sha1(NTXDBUtility::downcastX500name(key), d_descriptor.kryAlgorithmFactory)))
        positions.push_back(v.filePosition);
      return Ops::recordsAt(*this, positions);
    }
  }
  Ops::wrongIndex(__LINE__);
}

unsigned long FileDBCRLStorage::getRecordCountByIndex(DBCRLMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordCountByIndex");
  switch (index) {
    case DBCRL_MULTI_ALL:
      // The records in use, not the slots: a deleted slot stays in the file until it is
      // purged, and counting it would report CRLs that are gone.
      return masterIndex.size();
    case DBCRL_MULTI_ISSUER_NAME:
      // Counts the index entries under the issuer's digest; no record is fetched for it.
      return Ops::valuesOf(masterIndex.issuerNameIndex,
                           sha1(NTXDBUtility::downcastX500name(key), d_descriptor.kryAlgorithmFactory))
          .size();
  }
  Ops::wrongIndex(__LINE__);
}

// The new record also supplies the search key. Updating by label "a" finds the entry labelled "a",
// say id 7, and can change its signature, but not its label; a new label needs another index, such
// as the record id.
void FileDBCRLStorage::updateRecordByIndex(DBCRLUniqueIndex index, NTXASNCRLRecord& record) {
  DBFILE_TRACE(kSource, "updateRecordByIndex");
  const NTXKRYAlgorithmFactory* p = d_descriptor.kryAlgorithmFactory;
  const NTXBuffer label = NTXDBUtility::asnToLabelBuffer(record.label);
  const NTXBuffer signature = sha1(record.crl.signatureValue, p);
  const NTXBuffer unsignedCRL = sha1(record.crl.tbsCertList, p);
  uint32_t id = 0;
  switch (index) {
    case DBCRL_UNIQUE_RECORD_ID:
      // For this index the record's version field carries the record id.
      id = NTXDBUtility::asnToRecordID(record.version);
      break;
    case DBCRL_UNIQUE_LABEL:
      id = idOf(masterIndex.labelIndex.find(label));
      break;
    case DBCRL_UNIQUE_SIGNATURE:
      id = idOf(masterIndex.signatureIndex.find(signature));
      break;
    case DBCRL_UNIQUE_UNSIGNED_CRL:
      id = idOf(masterIndex.unsignedCRLIndex.find(unsignedCRL));
      break;
    default:
      Ops::wrongIndex(__LINE__);
  }
  // A failed lookup above arrives here as id 0 and takes the same path as an unknown record id.
  FileDBCRLIndexEntry* e = masterIndex.find(id);
  if (!e) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_UPDATE_RECORD_FAILED, "no matching record");
  // All three checks come before replace, so a refused update has changed nothing. If record 7 is
  // given the signature of record 9, the second check throws.
  if (taken(masterIndex.labelIndex, e->label, label))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_LABEL, "");
  if (taken(masterIndex.signatureIndex, e->signatureDigest, signature))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE, "");
  if (taken(masterIndex.unsignedCRLIndex, e->unsignedCRLDigest, unsignedCRL))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CRL, "");
  Ops::replace(*this, id, record);
}

unsigned long FileDBCRLStorage::deleteRecordByIndex(DBCRLMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteRecordByIndex");
  // The ids are complete before markDeleted runs, so the index is not walked while records are
  // being marked.
  std::vector<uint32_t> ids;
  switch (index) {
    case DBCRL_MULTI_ALL:
      ids = Ops::allIds(*this);
      break;
    case DBCRL_MULTI_ISSUER_NAME:
      for (const FileDBMultiIndexValue& v : Ops::valuesOf(
               masterIndex.issuerNameIndex, sha1(NTXDBUtility::downcastX500name(key), d_descriptor.kryAlgorithmFactory)))
        ids.push_back(v.recordId);
      break;
    default:
      Ops::wrongIndex(__LINE__);
  }
  return Ops::markDeleted(*this, ids);
}

// Instantiates the base template's members here for this table.
template class FileDBTableStorage<FileDBCRLStorage, FileDBCRLTableTraits>;
