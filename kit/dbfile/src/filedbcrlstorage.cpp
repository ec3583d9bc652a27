// FileDBCRLStorage: the CRL table (".crl").
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbkeystorage.h"
#include "kit/dbfile/src/filedbtable.h"

namespace {

const char kSource[] = "dbfile/src/filedbcrlstorage";
const unsigned char kFileType[8] = {'X', '5', '0', '9', 'C', 'R', 'L', 0};

struct CRLTraits {
  typedef FileDBCRLRecordFields Fields;
  typedef NTXASNCRLRecord Record;
  typedef NTXASNCRLRecordContainer Container;
  typedef FileDBCRLIndexEntry Entry;
  static const char* source() { return kSource; }
  static Fields makeFields(const NTXKRYAlgorithmFactory* p, const Record& r) { return Fields(p, r, kFileDBRecordInUse); }
};

typedef FileDBTableOps<FileDBCRLStorage, CRLTraits> Ops;

NTXBuffer sha1(const NTXASNObject& o, const NTXKRYAlgorithmFactory* p) { return NTXDBUtility::getSHA1Digest(o, p); }

uint32_t idOf(FileDBUniqueIndexValue* v) { return v ? v->recordId : 0; }

bool taken(FileDBUniqueIndex& index, const NTXBuffer& mine, const NTXBuffer& wanted) {
  return mine.compare(wanted) != 0 && index.find(wanted) != nullptr;
}

}  // namespace

FileDBCRLStorage::FileDBCRLStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName)
    : FileDBStorage(descriptor, fileName) {
  DBFILE_TRACE(kSource, "FileDBCRLStorage::ctor");
  validateMinorVersionNumber();
  validateFileType();
  d_highestRecordId = buildIndexes();
}

FileDBCRLStorage::~FileDBCRLStorage() { DBFILE_TRACE(kSource, "FileDBCRLStorage::dtor"); }

NTXString FileDBCRLStorage::getClassName() { return "FileDBCRLStorage"; }
NTXString FileDBCRLStorage::getInstanceName() const { return getClassName(); }
bool FileDBCRLStorage::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

void FileDBCRLStorage::newFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName) {
  DBFILE_TRACE(kSource, "newFile");
  FileDBStorage::newFile(descriptor, fileName, 1, kFileType);
}

FileDBCRLStorage* FileDBCRLStorage::connectFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName) {
  DBFILE_TRACE(kSource, "connectFile");
  if (FileDBStorage* shared = FileDBStorage::connectFile(descriptor, fileName, getClassName()))
    return static_cast<FileDBCRLStorage*>(shared);
  std::unique_ptr<FileDBCRLStorage> s(new FileDBCRLStorage(descriptor, fileName));
  insertFileMap(fileName, s.get(), getClassName());
  return s.release();
}

void FileDBCRLStorage::disconnect(FileDBCRLStorage*& storage, bool removeFile) {
  DBFILE_TRACE(kSource, "disconnect");
  if (!storage) return;
  try {
    const NTXString name = storage->getFileName();
    if (removeFileMap(name) == 0) {
      delete storage;
      if (removeFile) FileDBBinaryFile::remove(name);
    }
  } catch (const NTXException& e) {
    dbfileTraceException(e);
  }
  storage = nullptr;
}

void FileDBCRLStorage::validateMinorVersionNumber() {
  DBFILE_TRACE(kSource, "validateMinorVersionNumber");
  const uint8_t minor = d_header->getMinorVersionNumber();
  if (minor != 0 && minor != 1) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_HEADER, "");
}

void FileDBCRLStorage::validateFileType() {
  DBFILE_TRACE(kSource, "validateFileType");
  if (d_header->getFileType().compare(8ul, kFileType) != 0)
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_HEADER, "");
}

uint32_t FileDBCRLStorage::buildIndexes() {
  DBFILE_TRACE(kSource, "buildIndexes");
  return Ops::build(*this, 0, 1, [this](FileDBIterator& it) { return getRecordFieldsAt_V0(it); });
}

void FileDBCRLStorage::addRecordToIndexes(const FileDBCRLRecordFields& fields, FileDBIterator& it, uint32_t& highest) {
  DBFILE_TRACE(kSource, "addRecordToIndexes");
  Ops::addToIndexes(*this, fields, it, highest);
}

NTXASNCRLRecord* FileDBCRLStorage::getRecordAt(uint64_t filePosition) {
  DBFILE_TRACE(kSource, "getRecordAt");
  return Ops::recordAt(*this, filePosition);
}

NTXASNCRLRecord* FileDBCRLStorage::getRecordAt(FileDBIterator& it) {
  DBFILE_TRACE(kSource, "getRecordAt");
  return Ops::recordAt(*this, it);
}

FileDBCRLRecordFields* FileDBCRLStorage::getRecordFieldsAt(uint64_t filePosition) {
  DBFILE_TRACE(kSource, "getRecordFieldsAt");
  return Ops::fieldsAt(*this, filePosition);
}

FileDBCRLRecordFields* FileDBCRLStorage::getRecordFieldsAt(FileDBIterator& it) {
  DBFILE_TRACE(kSource, "getRecordFieldsAt");
  return Ops::fieldsAt(*this, it);
}

FileDBCRLRecordFields* FileDBCRLStorage::getRecordFieldsAt_V0(FileDBIterator& it) {
  DBFILE_TRACE(kSource, "getRecordFieldsAt_V0");
  return Ops::oldFieldsAt(*this, it);
}

uint32_t FileDBCRLStorage::findUnique(DBCRLUniqueIndex index, const NTXASNObject& key) {
  const NTXKRYAlgorithmFactory* p = d_descriptor.kryAlgorithmFactory;
  switch (index) {
    case DBCRL_UNIQUE_RECORD_ID: {
      const uint32_t id = NTXDBUtility::asnToRecordID(NTXDBUtility::downcastInteger(key));
      return masterIndex.find(id) ? id : 0;
    }
    case DBCRL_UNIQUE_LABEL:
      return idOf(masterIndex.labelIndex.find(NTXDBUtility::asnToLabelBuffer(NTXDBUtility::downcastLabelString(key))));
    case DBCRL_UNIQUE_SIGNATURE:
      return idOf(masterIndex.signatureIndex.find(sha1(NTXDBUtility::downcastBitString(key), p)));
    case DBCRL_UNIQUE_UNSIGNED_CRL:
      return idOf(masterIndex.unsignedCRLIndex.find(sha1(NTXDBUtility::downcastTBSCertList(key), p)));
  }
  Ops::wrongIndex(__LINE__);
}

NTXASNCRLRecord* FileDBCRLStorage::getRecordByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordByIndex");
  const uint32_t id = findUnique(index, key);
  FileDBCRLIndexEntry* e = id ? masterIndex.find(id) : nullptr;
  return e ? getRecordAt(e->filePosition) : nullptr;
}

NTXASNCRLRecordContainer* FileDBCRLStorage::getRecordByIndex(DBCRLMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordByIndex");
  switch (index) {
    case DBCRL_MULTI_ALL:
      return Ops::all(*this);
    case DBCRL_MULTI_ISSUER_NAME: {
      std::vector<uint64_t> positions;
      for (const FileDBMultiIndexValue& v : Ops::valuesOf(
               masterIndex.issuerNameIndex, sha1(NTXDBUtility::downcastX500name(key), d_descriptor.kryAlgorithmFactory)))
        positions.push_back(v.filePosition);
      return Ops::recordsAt(*this, positions);
    }
  }
  Ops::wrongIndex(__LINE__);
}

unsigned long FileDBCRLStorage::getRecordCountByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordCountByIndex");
  return findUnique(index, key) ? 1 : 0;
}

unsigned long FileDBCRLStorage::getRecordCountByIndex(DBCRLMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordCountByIndex");
  switch (index) {
    case DBCRL_MULTI_ALL:
      return masterIndex.size();
    case DBCRL_MULTI_ISSUER_NAME:
      return Ops::valuesOf(masterIndex.issuerNameIndex,
                           sha1(NTXDBUtility::downcastX500name(key), d_descriptor.kryAlgorithmFactory))
          .size();
  }
  Ops::wrongIndex(__LINE__);
}

void FileDBCRLStorage::insertRecord(NTXASNCRLRecord& record) {
  DBFILE_TRACE(kSource, "insertRecord");
  Ops::insert(*this, record);
}

void FileDBCRLStorage::updateRecordByIndex(DBCRLUniqueIndex index, NTXASNCRLRecord& record) {
  DBFILE_TRACE(kSource, "updateRecordByIndex");
  const NTXKRYAlgorithmFactory* p = d_descriptor.kryAlgorithmFactory;
  const NTXBuffer label = NTXDBUtility::asnToLabelBuffer(record.label);
  const NTXBuffer signature = sha1(record.crl.signatureValue, p);
  const NTXBuffer unsignedCRL = sha1(record.crl.tbsCertList, p);
  uint32_t id = 0;
  switch (index) {
    case DBCRL_UNIQUE_RECORD_ID:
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
  FileDBCRLIndexEntry* e = masterIndex.find(id);
  if (!e) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_UPDATE_RECORD_FAILED, "no matching record");
  if (taken(masterIndex.labelIndex, e->label, label))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_LABEL, "");
  if (taken(masterIndex.signatureIndex, e->signatureDigest, signature))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE, "");
  if (taken(masterIndex.unsignedCRLIndex, e->unsignedCRLDigest, unsignedCRL))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CRL, "");
  Ops::replace(*this, id, record);
}

unsigned long FileDBCRLStorage::deleteRecordByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteRecordByIndex");
  const uint32_t id = findUnique(index, key);
  return id ? Ops::markDeleted(*this, {id}) : 0;
}

unsigned long FileDBCRLStorage::deleteRecordByIndex(DBCRLMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteRecordByIndex");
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
