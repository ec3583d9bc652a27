// The three tables of a key database, each a FileDBStorage with its master index:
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

#include <functional>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/dbfile/src/filedbiterator.h"
#include "kit/dbfile/src/filedbmasterindex.h"
#include "kit/dbfile/src/filedbstorage.h"

class FileDBKeyStorage : public FileDBStorage {
 public:
  static void newFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  // The process's storage of the file, else a new one registered in the file map.
  static FileDBKeyStorage* connectFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  // One user less; the last deletes the storage and, with removeFile, the file.
  // Never throws; storage is null afterwards.
  static void disconnect(FileDBKeyStorage*& storage, bool removeFile);
  static NTXString getClassName();

  FileDBKeyStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  ~FileDBKeyStorage() override;

  NTXASNKeyRecord* getRecordAt(uint64_t filePosition);
  NTXASNKeyRecord* getRecordAt(FileDBIterator& iterator);
  FileDBKeyRecordFields* getRecordFieldsAt(uint64_t filePosition);
  FileDBKeyRecordFields* getRecordFieldsAt(FileDBIterator& iterator);
  FileDBKeyRecordFields* getRecordFieldsAt_V1(FileDBIterator& iterator);
  NTXASNKeyRecord* getRecordByIndex(DBKeyUniqueIndex index, const NTXASNObject& key);
  // Subject name: by digest, and when that finds nothing by comparing every record's
  // certificate subject with the name (RDN by RDN, values without regard to case).
  NTXASNKeyRecordContainer* getRecordByIndex(DBKeyMultiIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(DBKeyUniqueIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(DBKeyMultiIndex index, const NTXASNObject& key);
  void insertRecord(NTXASNKeyRecord& record);
  void updateRecordByIndex(DBKeyUniqueIndex index, NTXASNKeyRecord& record);
  unsigned long deleteRecordByIndex(DBKeyUniqueIndex index, const NTXASNObject& key);
  unsigned long deleteRecordByIndex(DBKeyMultiIndex index, const NTXASNObject& key);
  // The new file's changes that put each record (matched by its record id) in place
  // of the stored one, for a change made together with others (a password change):
  // 574014 for an id not stored, the duplicate codes of an update.  The indexes are
  // rebuilt once the new file is in place.
  FileDBRewrite planReplacements(const NTXASNKeyRecordContainer& records);
  // One change of several records in one new file: each update replaces the stored
  // record of its record id (the duplicate checks of an update), each insert is a new
  // record with the next id (the checks of an insert, also against the other inserts).
  // Every check runs before the file is touched; a failure leaves it as it was and the
  // inserts with the ids they came with.  write, when given, writes the plan instead of
  // rewrite (a change made together with another table's).
  void change(const NTXASNKeyRecordContainer& updates, NTXASNKeyRecordContainer& inserts,
              const std::function<void(const FileDBRewrite&)>& write = nullptr);

  void validateMinorVersionNumber() override;
  void validateFileType() override;
  uint32_t buildIndexes() override;
  void addRecordToIndexes(const FileDBKeyRecordFields& fields, FileDBIterator& iterator, uint32_t& highest);
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;

  FileDBKeyMasterIndex masterIndex;

 private:
  // The index entry's record id under a unique index, 0 when none.
  uint32_t findUnique(DBKeyUniqueIndex index, const NTXASNObject& key);
};

class FileDBKeyPairStorage : public FileDBStorage {
 public:
  static void newFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  static FileDBKeyPairStorage* connectFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  static void disconnect(FileDBKeyPairStorage*& storage, bool removeFile);
  static NTXString getClassName();

  FileDBKeyPairStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  ~FileDBKeyPairStorage() override;

  NTXASNKeyPairRecord* getRecordAt(uint64_t filePosition);
  NTXASNKeyPairRecord* getRecordAt(FileDBIterator& iterator);
  FileDBKeyPairRecordFields* getRecordFieldsAt(uint64_t filePosition);
  FileDBKeyPairRecordFields* getRecordFieldsAt(FileDBIterator& iterator);
  FileDBKeyPairRecordFields* getRecordFieldsAt_V0(FileDBIterator& iterator);
  NTXASNKeyPairRecord* getRecordByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key);
  NTXASNKeyPairRecordContainer* getRecordByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key);
  void insertRecord(NTXASNKeyPairRecord& record);
  void updateRecordByIndex(DBKeyPairUniqueIndex index, NTXASNKeyPairRecord& record);
  unsigned long deleteRecordByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key);
  unsigned long deleteRecordByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key);
  FileDBRewrite planReplacements(const NTXASNKeyPairRecordContainer& records);
  // The new file's changes that mark the records of the ids deleted, for a change made
  // together with the key table's: 574015 for an id not stored.  The indexes are read
  // anew once the new file is in place.
  FileDBRewrite planDeletions(const std::vector<uint32_t>& ids);

  void validateMinorVersionNumber() override;
  void validateFileType() override;
  uint32_t buildIndexes() override;
  void addRecordToIndexes(const FileDBKeyPairRecordFields& fields, FileDBIterator& iterator, uint32_t& highest);
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;

  FileDBKeyPairMasterIndex masterIndex;

 private:
  uint32_t findUnique(DBKeyPairUniqueIndex index, const NTXASNObject& key);
};

class FileDBCRLStorage : public FileDBStorage {
 public:
  static void newFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  static FileDBCRLStorage* connectFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  static void disconnect(FileDBCRLStorage*& storage, bool removeFile);
  static NTXString getClassName();

  FileDBCRLStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  ~FileDBCRLStorage() override;

  NTXASNCRLRecord* getRecordAt(uint64_t filePosition);
  NTXASNCRLRecord* getRecordAt(FileDBIterator& iterator);
  FileDBCRLRecordFields* getRecordFieldsAt(uint64_t filePosition);
  FileDBCRLRecordFields* getRecordFieldsAt(FileDBIterator& iterator);
  FileDBCRLRecordFields* getRecordFieldsAt_V0(FileDBIterator& iterator);
  NTXASNCRLRecord* getRecordByIndex(DBCRLUniqueIndex index, const NTXASNObject& key);
  // Issuer name: by digest only.
  NTXASNCRLRecordContainer* getRecordByIndex(DBCRLMultiIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(DBCRLUniqueIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(DBCRLMultiIndex index, const NTXASNObject& key);
  void insertRecord(NTXASNCRLRecord& record);
  void updateRecordByIndex(DBCRLUniqueIndex index, NTXASNCRLRecord& record);
  unsigned long deleteRecordByIndex(DBCRLUniqueIndex index, const NTXASNObject& key);
  unsigned long deleteRecordByIndex(DBCRLMultiIndex index, const NTXASNObject& key);

  void validateMinorVersionNumber() override;
  void validateFileType() override;
  uint32_t buildIndexes() override;
  void addRecordToIndexes(const FileDBCRLRecordFields& fields, FileDBIterator& iterator, uint32_t& highest);
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;

  FileDBCRLMasterIndex masterIndex;

 private:
  uint32_t findUnique(DBCRLUniqueIndex index, const NTXASNObject& key);
};
