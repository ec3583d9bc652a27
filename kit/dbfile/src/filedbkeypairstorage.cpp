// FileDBKeyPairStorage: the request key-pair table (".rdb").
#include "kit/dbfile/src/filedbkeystorage.h"

#include <memory>
#include <set>

#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbtable.h"

namespace {

const char kSource[] = "dbfile/src/filedbkeypairstorage";
const unsigned char kFileType[8] = {'X', '5', '0', '9', 'K', 'Y', 'P', 0};

struct KeyPairTraits {
  typedef FileDBKeyPairRecordFields Fields;
  typedef NTXASNKeyPairRecord Record;
  typedef NTXASNKeyPairRecordContainer Container;
  typedef FileDBKeyPairIndexEntry Entry;
  static const char* source() { return kSource; }
  static Fields makeFields(const NTXKRYAlgorithmFactory* p, const Record& r) { return Fields(p, r, kFileDBRecordInUse); }
};

typedef FileDBTableOps<FileDBKeyPairStorage, KeyPairTraits> Ops;

NTXBuffer sha1(const NTXASNObject& o, const NTXKRYAlgorithmFactory* p) { return NTXDBUtility::getSHA1Digest(o, p); }

uint32_t idOf(FileDBUniqueIndexValue* v) { return v ? v->recordId : 0; }

struct RequestKeys {
  RequestKeys(const NTXASNKeyPairRecord& r, const NTXKRYAlgorithmFactory* p) {
    const NTXASNKeyPair& pair = r.getKeyPair();
    label = NTXDBUtility::asnToLabelBuffer(r.label);
    publicKey = sha1(pair.certificationRequest.certificationRequestInfo.subjectPKInfo, p);
  }
  NTXBuffer label, publicKey;
};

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

FileDBKeyPairStorage::FileDBKeyPairStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName)
    : FileDBStorage(descriptor, fileName) {
  DBFILE_TRACE(kSource, "FileDBKeyPairStorage::ctor");
  validateMinorVersionNumber();
  validateFileType();
  d_highestRecordId = buildIndexes();
}

FileDBKeyPairStorage::~FileDBKeyPairStorage() { DBFILE_TRACE(kSource, "FileDBKeyPairStorage::dtor"); }

NTXString FileDBKeyPairStorage::getClassName() { return "FileDBKeyPairStorage"; }
NTXString FileDBKeyPairStorage::getInstanceName() const { return getClassName(); }
bool FileDBKeyPairStorage::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

void FileDBKeyPairStorage::newFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName) {
  DBFILE_TRACE(kSource, "newFile");
  FileDBStorage::newFile(descriptor, fileName, 1, kFileType);
}

FileDBKeyPairStorage* FileDBKeyPairStorage::connectFile(const NTXDBConnectInfo::FILE& descriptor,
                                                        const NTXString& fileName) {
  DBFILE_TRACE(kSource, "connectFile");
  if (FileDBStorage* shared = FileDBStorage::connectFile(descriptor, fileName, getClassName()))
    return static_cast<FileDBKeyPairStorage*>(shared);
  std::unique_ptr<FileDBKeyPairStorage> s(new FileDBKeyPairStorage(descriptor, fileName));
  insertFileMap(fileName, s.get(), getClassName());
  return s.release();
}

void FileDBKeyPairStorage::disconnect(FileDBKeyPairStorage*& storage, bool removeFile) {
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

void FileDBKeyPairStorage::validateMinorVersionNumber() {
  DBFILE_TRACE(kSource, "validateMinorVersionNumber");
  const uint8_t minor = d_header->getMinorVersionNumber();
  if (minor != 0 && minor != 1) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_HEADER, "");
}

void FileDBKeyPairStorage::validateFileType() {
  DBFILE_TRACE(kSource, "validateFileType");
  if (d_header->getFileType().compare(8ul, kFileType) != 0)
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_HEADER, "");
}

uint32_t FileDBKeyPairStorage::buildIndexes() {
  DBFILE_TRACE(kSource, "buildIndexes");
  return Ops::build(*this, 0, 1, [this](FileDBIterator& it) { return getRecordFieldsAt_V0(it); });
}

void FileDBKeyPairStorage::addRecordToIndexes(const FileDBKeyPairRecordFields& fields, FileDBIterator& it,
                                              uint32_t& highest) {
  DBFILE_TRACE(kSource, "addRecordToIndexes");
  Ops::addToIndexes(*this, fields, it, highest);
}

NTXASNKeyPairRecord* FileDBKeyPairStorage::getRecordAt(uint64_t filePosition) {
  DBFILE_TRACE(kSource, "getRecordAt");
  return Ops::recordAt(*this, filePosition);
}

NTXASNKeyPairRecord* FileDBKeyPairStorage::getRecordAt(FileDBIterator& it) {
  DBFILE_TRACE(kSource, "getRecordAt");
  return Ops::recordAt(*this, it);
}

FileDBKeyPairRecordFields* FileDBKeyPairStorage::getRecordFieldsAt(uint64_t filePosition) {
  DBFILE_TRACE(kSource, "getRecordFieldsAt");
  return Ops::fieldsAt(*this, filePosition);
}

FileDBKeyPairRecordFields* FileDBKeyPairStorage::getRecordFieldsAt(FileDBIterator& it) {
  DBFILE_TRACE(kSource, "getRecordFieldsAt");
  return Ops::fieldsAt(*this, it);
}

FileDBKeyPairRecordFields* FileDBKeyPairStorage::getRecordFieldsAt_V0(FileDBIterator& it) {
  DBFILE_TRACE(kSource, "getRecordFieldsAt_V0");
  return Ops::oldFieldsAt(*this, it);
}

uint32_t FileDBKeyPairStorage::findUnique(DBKeyPairUniqueIndex index, const NTXASNObject& key) {
  switch (index) {
    case DBKEYPAIR_UNIQUE_RECORD_ID: {
      const uint32_t id = NTXDBUtility::asnToRecordID(NTXDBUtility::downcastInteger(key));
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

NTXASNKeyPairRecord* FileDBKeyPairStorage::getRecordByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordByIndex");
  const uint32_t id = findUnique(index, key);
  FileDBKeyPairIndexEntry* e = id ? masterIndex.find(id) : nullptr;
  return e ? getRecordAt(e->filePosition) : nullptr;
}

NTXASNKeyPairRecordContainer* FileDBKeyPairStorage::getRecordByIndex(DBKeyPairMultiIndex index,
                                                                     const NTXASNObject&) {
  DBFILE_TRACE(kSource, "getRecordByIndex");
  if (index != DBKEYPAIR_MULTI_ALL) Ops::wrongIndex(__LINE__);
  return Ops::all(*this);
}

unsigned long FileDBKeyPairStorage::getRecordCountByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getRecordCountByIndex");
  return findUnique(index, key) ? 1 : 0;
}

unsigned long FileDBKeyPairStorage::getRecordCountByIndex(DBKeyPairMultiIndex index, const NTXASNObject&) {
  DBFILE_TRACE(kSource, "getRecordCountByIndex");
  if (index != DBKEYPAIR_MULTI_ALL) Ops::wrongIndex(__LINE__);
  return masterIndex.size();
}

void FileDBKeyPairStorage::insertRecord(NTXASNKeyPairRecord& record) {
  DBFILE_TRACE(kSource, "insertRecord");
  Ops::insert(*this, record);
}

void FileDBKeyPairStorage::updateRecordByIndex(DBKeyPairUniqueIndex index, NTXASNKeyPairRecord& record) {
  DBFILE_TRACE(kSource, "updateRecordByIndex");
  const RequestKeys keys(record, d_descriptor.kryAlgorithmFactory);
  uint32_t id = 0;
  switch (index) {
    case DBKEYPAIR_UNIQUE_RECORD_ID:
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
  FileDBKeyPairIndexEntry* e = masterIndex.find(id);
  if (!e) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_UPDATE_RECORD_FAILED, "no matching record");
  checkUpdate(masterIndex, *e, keys);
  Ops::replace(*this, id, record);
}

unsigned long FileDBKeyPairStorage::deleteRecordByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteRecordByIndex");
  const uint32_t id = findUnique(index, key);
  return id ? Ops::markDeleted(*this, {id}) : 0;
}

unsigned long FileDBKeyPairStorage::deleteRecordByIndex(DBKeyPairMultiIndex index, const NTXASNObject&) {
  DBFILE_TRACE(kSource, "deleteRecordByIndex");
  if (index != DBKEYPAIR_MULTI_ALL) Ops::wrongIndex(__LINE__);
  return Ops::markDeleted(*this, Ops::allIds(*this));
}

FileDBRewrite FileDBKeyPairStorage::planReplacements(const NTXASNKeyPairRecordContainer& records) {
  DBFILE_TRACE(kSource, "planReplacements");
  return Ops::planReplacements(*this, records, [this](const NTXASNKeyPairRecord& r, uint32_t id) {
    checkUpdate(masterIndex, *masterIndex.find(id), RequestKeys(r, d_descriptor.kryAlgorithmFactory));
  });
}

FileDBRewrite FileDBKeyPairStorage::planDeletions(const std::vector<uint32_t>& ids) {
  DBFILE_TRACE(kSource, "planDeletions");
  auto slots = std::make_shared<std::set<uint64_t>>();
  for (uint32_t id : ids) {
    FileDBKeyPairIndexEntry* e = masterIndex.find(id);
    if (!e) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DELETE_RECORD_FAILED, "no matching record");
    slots->insert(slotIndex(e->filePosition));
  }
  FileDBRewrite plan;
  plan.edit = [slots](uint64_t i, FileDBBuffer& slot) {
    if (!slots->count(i)) return;
    slot.setPosition(0);
    slot.put(kFileDBRecordDeleted);
  };
  // The deleted slots go when the file is purged.
  d_purgeNeeded = true;
  return plan;
}
