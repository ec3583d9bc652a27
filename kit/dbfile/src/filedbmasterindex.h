// The master indexes of the three tables: every in-memory index of a table and the map
// from record id to the record's slot position and index keys, so that a record can
// be taken out of every index knowing only its id.  The keys are computed by the
// record fields; the master index only copies them.  insert checks nothing (a unique
// key already present takes the new value): the tables run uniqueKeyIntegrityCheck
// first, which throws the duplicate code of the first unique key already present.
// insertIfUnique, for the walk over a file's slots, does both in one look-up per key.
#pragma once

#include <cstdint>
#include <map>

#include "kit/dbfile/src/filedbindex.h"
#include "kit/dbfile/src/filedbrecordfields.h"

struct FileDBKeyIndexEntry {
  uint64_t filePosition;
  NTXBuffer label;
  NTXBuffer signatureDigest;
  NTXBuffer unsignedCertificateDigest;
  NTXBuffer subjectNameDigest;
  NTXBuffer publicKeyDigest;
  NTXBuffer issuerAndSerialDigest;
};

class FileDBKeyMasterIndex {
 public:
  FileDBKeyMasterIndex();
  ~FileDBKeyMasterIndex();
  FileDBKeyMasterIndex(const FileDBKeyMasterIndex&) = delete;
  FileDBKeyMasterIndex& operator=(const FileDBKeyMasterIndex&) = delete;

  FileDBKeyIndexEntry* find(uint32_t recordId);
  void insert(uint64_t filePosition, const FileDBKeyRecordFields& fields);
  void erase(uint32_t filePosition, const FileDBKeyRecordFields& fields);
  // entry is the one find returned for recordId; it is gone afterwards.
  void erase(uint32_t recordId, FileDBKeyIndexEntry& entry);
  void erase();
  // 574020 record id, 574021 label, 574022 signature, 574023 unsigned certificate,
  // 574024 issuer and serial number.
  void uniqueKeyIntegrityCheck(const FileDBKeyRecordFields& fields);
  // insert when neither the record id nor a unique key is present yet; else false,
  // the index unchanged.
  bool insertIfUnique(uint64_t filePosition, const FileDBKeyRecordFields& fields);
  uint64_t size() const { return recordIdMap->size(); }

  FileDBUniqueIndex labelIndex;
  FileDBUniqueIndex signatureIndex;
  FileDBUniqueIndex unsignedCertificateIndex;
  FileDBMultiIndex subjectNameIndex;
  FileDBMultiIndex subjectPublicKeyInfoIndex;
  FileDBUniqueIndex issuerAndSerialNumberIndex;
  std::map<uint32_t, FileDBKeyIndexEntry>* recordIdMap;  // owned
};

struct FileDBKeyPairIndexEntry {
  uint64_t filePosition;
  NTXBuffer label;
  NTXBuffer publicKeyDigest;
};

class FileDBKeyPairMasterIndex {
 public:
  FileDBKeyPairMasterIndex();
  ~FileDBKeyPairMasterIndex();
  FileDBKeyPairMasterIndex(const FileDBKeyPairMasterIndex&) = delete;
  FileDBKeyPairMasterIndex& operator=(const FileDBKeyPairMasterIndex&) = delete;

  FileDBKeyPairIndexEntry* find(uint32_t recordId);
  void insert(uint64_t filePosition, const FileDBKeyPairRecordFields& fields);
  void erase(uint32_t filePosition, const FileDBKeyPairRecordFields& fields);
  void erase(uint32_t recordId, FileDBKeyPairIndexEntry& entry);
  void erase();
  // 574020 record id, 574021 label, 574025 public key.
  void uniqueKeyIntegrityCheck(const FileDBKeyPairRecordFields& fields);
  // insert when neither the record id nor a unique key is present yet; else false,
  // the index unchanged.
  bool insertIfUnique(uint64_t filePosition, const FileDBKeyPairRecordFields& fields);
  uint64_t size() const { return recordIdMap->size(); }

  FileDBUniqueIndex labelIndex;
  FileDBUniqueIndex subjectPublicKeyInfoIndex;
  std::map<uint32_t, FileDBKeyPairIndexEntry>* recordIdMap;  // owned
};

struct FileDBCRLIndexEntry {
  uint64_t filePosition;
  NTXBuffer label;
  NTXBuffer signatureDigest;
  NTXBuffer unsignedCRLDigest;
  NTXBuffer issuerNameDigest;
};

class FileDBCRLMasterIndex {
 public:
  FileDBCRLMasterIndex();
  ~FileDBCRLMasterIndex();
  FileDBCRLMasterIndex(const FileDBCRLMasterIndex&) = delete;
  FileDBCRLMasterIndex& operator=(const FileDBCRLMasterIndex&) = delete;

  FileDBCRLIndexEntry* find(uint32_t recordId);
  void insert(uint64_t filePosition, const FileDBCRLRecordFields& fields);
  void erase(uint32_t filePosition, const FileDBCRLRecordFields& fields);
  void erase(uint32_t recordId, FileDBCRLIndexEntry& entry);
  void erase();
  // 574020 record id, 574021 label, 574022 signature, 574026 unsigned CRL.
  void uniqueKeyIntegrityCheck(const FileDBCRLRecordFields& fields);
  // insert when neither the record id nor a unique key is present yet; else false,
  // the index unchanged.
  bool insertIfUnique(uint64_t filePosition, const FileDBCRLRecordFields& fields);
  uint64_t size() const { return recordIdMap->size(); }

  FileDBUniqueIndex labelIndex;
  FileDBUniqueIndex signatureIndex;
  FileDBUniqueIndex unsignedCRLIndex;
  FileDBMultiIndex issuerNameIndex;
  std::map<uint32_t, FileDBCRLIndexEntry>* recordIdMap;  // owned
};
