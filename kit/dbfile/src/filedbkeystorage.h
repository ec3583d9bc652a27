// The three tables of a key database, each a FileDBStorage with its master index
// (what they do alike is FileDBTableStorage over the table's traits):
// FileDBKeyStorage (".kdb", "X509KEY", minor version 2, 1 accepted and converted when
// opened read-write) holds key records, FileDBKeyPairStorage (".rdb", "X509KYP",
// minor 1, 0 accepted) the key pairs of pending requests, FileDBCRLStorage (".crl",
// "X509CRL", minor 1, 0 accepted) CRLs.  New records get the highest record id in
// use plus one and are appended; updates rewrite the record's slot, deletes mark it
// (the slot goes when the file is purged, as the last user closes it).  Look-ups by
// index read only the slots that match; counting every record counts those in use.
// Index numbers a table does not define throw 571002 "asnObj is invalid - wrong
// type"; keys of the wrong class the NTXDBUtility downcasts' 571002.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/dbfile/src/filedbiterator.h"
#include "kit/dbfile/src/filedbmasterindex.h"
#include "kit/dbfile/src/filedbstorage.h"
#include "kit/dbfile/src/filedbtablestorage.h"

// What FileDBTableStorage takes from each table (filedbtablestorage.h says what each is).
struct FileDBKeyTableTraits {
  typedef FileDBKeyRecordFields Fields;
  typedef NTXASNKeyRecord Record;
  typedef NTXASNKeyRecordContainer Container;
  typedef FileDBKeyIndexEntry Entry;
  typedef FileDBKeyMasterIndex MasterIndex;
  typedef DBKeyUniqueIndex UniqueIndex;
  static constexpr const char* kSource = "dbfile/src/filedbkeystorage";
  static constexpr const char* kClassName = "FileDBKeyStorage";
  static constexpr const char* kCtorName = "FileDBKeyStorage::ctor";
  static constexpr const char* kDtorName = "FileDBKeyStorage::dtor";
  static constexpr const char* kOldReaderName = "getRecordFieldsAt_V1";
  static constexpr unsigned char kFileType[8] = {'X', '5', '0', '9', 'K', 'E', 'Y', 0};
  static constexpr uint8_t kMinor = 2;
  static constexpr uint8_t kOldMinor = 1;
  static const char* source() { return kSource; }
  static Fields makeFields(const NTXKRYAlgorithmFactory* p, const Record& r) {
    return Fields(p, r, kFileDBRecordInUse, 0);
  }
};

struct FileDBKeyPairTableTraits {
  typedef FileDBKeyPairRecordFields Fields;
  typedef NTXASNKeyPairRecord Record;
  typedef NTXASNKeyPairRecordContainer Container;
  typedef FileDBKeyPairIndexEntry Entry;
  typedef FileDBKeyPairMasterIndex MasterIndex;
  typedef DBKeyPairUniqueIndex UniqueIndex;
  static constexpr const char* kSource = "dbfile/src/filedbkeypairstorage";
  static constexpr const char* kClassName = "FileDBKeyPairStorage";
  static constexpr const char* kCtorName = "FileDBKeyPairStorage::ctor";
  static constexpr const char* kDtorName = "FileDBKeyPairStorage::dtor";
  static constexpr const char* kOldReaderName = "getRecordFieldsAt_V0";
  static constexpr unsigned char kFileType[8] = {'X', '5', '0', '9', 'K', 'Y', 'P', 0};
  static constexpr uint8_t kMinor = 1;
  static constexpr uint8_t kOldMinor = 0;
  static const char* source() { return kSource; }
  static Fields makeFields(const NTXKRYAlgorithmFactory* p, const Record& r) { return Fields(p, r, kFileDBRecordInUse); }
};

struct FileDBCRLTableTraits {
  typedef FileDBCRLRecordFields Fields;
  typedef NTXASNCRLRecord Record;
  typedef NTXASNCRLRecordContainer Container;
  typedef FileDBCRLIndexEntry Entry;
  typedef FileDBCRLMasterIndex MasterIndex;
  typedef DBCRLUniqueIndex UniqueIndex;
  static constexpr const char* kSource = "dbfile/src/filedbcrlstorage";
  static constexpr const char* kClassName = "FileDBCRLStorage";
  static constexpr const char* kCtorName = "FileDBCRLStorage::ctor";
  static constexpr const char* kDtorName = "FileDBCRLStorage::dtor";
  static constexpr const char* kOldReaderName = "getRecordFieldsAt_V0";
  static constexpr unsigned char kFileType[8] = {'X', '5', '0', '9', 'C', 'R', 'L', 0};
  static constexpr uint8_t kMinor = 1;
  static constexpr uint8_t kOldMinor = 0;
  static const char* source() { return kSource; }
  static Fields makeFields(const NTXKRYAlgorithmFactory* p, const Record& r) { return Fields(p, r, kFileDBRecordInUse); }
};

class FileDBKeyStorage : public FileDBTableStorage<FileDBKeyStorage, FileDBKeyTableTraits> {
 public:
  FileDBKeyStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName)
      : FileDBTableStorage(descriptor, fileName) {}

  using FileDBTableStorage::deleteRecordByIndex;
  using FileDBTableStorage::getRecordByIndex;
  using FileDBTableStorage::getRecordCountByIndex;

  FileDBKeyRecordFields* getRecordFieldsAt_V1(FileDBIterator& iterator) { return oldRecordFieldsAt(iterator); }
  // Subject name: by digest, and when that finds nothing by comparing every record's
  // certificate subject with the name (RDN by RDN, values without regard to case).
  NTXASNKeyRecordContainer* getRecordByIndex(DBKeyMultiIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(DBKeyMultiIndex index, const NTXASNObject& key);
  void updateRecordByIndex(DBKeyUniqueIndex index, NTXASNKeyRecord& record);
  unsigned long deleteRecordByIndex(DBKeyMultiIndex index, const NTXASNObject& key);
  // The new file's changes that put each record (matched by its record id) in place
  // of the stored one, for a change made together with others (a password change):
  // 574014 for an id not stored, the duplicate codes of an update.  The indexes are
  // rebuilt once the new file is in place.
  FileDBRewrite planReplacements(const NTXASNKeyRecordContainer& records);

 private:
  uint32_t findUnique(DBKeyUniqueIndex index, const NTXASNObject& key) override;
};

class FileDBKeyPairStorage : public FileDBTableStorage<FileDBKeyPairStorage, FileDBKeyPairTableTraits> {
 public:
  FileDBKeyPairStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName)
      : FileDBTableStorage(descriptor, fileName) {}

  using FileDBTableStorage::deleteRecordByIndex;
  using FileDBTableStorage::getRecordByIndex;
  using FileDBTableStorage::getRecordCountByIndex;

  FileDBKeyPairRecordFields* getRecordFieldsAt_V0(FileDBIterator& iterator) { return oldRecordFieldsAt(iterator); }
  NTXASNKeyPairRecordContainer* getRecordByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key);
  void updateRecordByIndex(DBKeyPairUniqueIndex index, NTXASNKeyPairRecord& record);
  unsigned long deleteRecordByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key);
  FileDBRewrite planReplacements(const NTXASNKeyPairRecordContainer& records);

 private:
  uint32_t findUnique(DBKeyPairUniqueIndex index, const NTXASNObject& key) override;
};

class FileDBCRLStorage : public FileDBTableStorage<FileDBCRLStorage, FileDBCRLTableTraits> {
 public:
  FileDBCRLStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName)
      : FileDBTableStorage(descriptor, fileName) {}

  using FileDBTableStorage::deleteRecordByIndex;
  using FileDBTableStorage::getRecordByIndex;
  using FileDBTableStorage::getRecordCountByIndex;

  FileDBCRLRecordFields* getRecordFieldsAt_V0(FileDBIterator& iterator) { return oldRecordFieldsAt(iterator); }
  // Issuer name: by digest only.
  NTXASNCRLRecordContainer* getRecordByIndex(DBCRLMultiIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(DBCRLMultiIndex index, const NTXASNObject& key);
  void updateRecordByIndex(DBCRLUniqueIndex index, NTXASNCRLRecord& record);
  unsigned long deleteRecordByIndex(DBCRLMultiIndex index, const NTXASNObject& key);

 private:
  uint32_t findUnique(DBCRLUniqueIndex index, const NTXASNObject& key) override;
};

// Instantiated in the tables' source files.
extern template class FileDBTableStorage<FileDBKeyStorage, FileDBKeyTableTraits>;
extern template class FileDBTableStorage<FileDBKeyPairStorage, FileDBKeyPairTableTraits>;
extern template class FileDBTableStorage<FileDBCRLStorage, FileDBCRLTableTraits>;
