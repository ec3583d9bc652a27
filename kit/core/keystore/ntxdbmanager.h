// The key-database manager interface and its binding.  A key database is three tables
// of DER records: the key table (certificates, alone or with their encrypted private
// keys), the key-pair table (pending requests with their encrypted private keys) and
// the CRL table.  NTXDBManager reaches one database; NTXDBManager::connectDB binds the
// key database file plug-in ("ntx8dbfl") through the kit's registry and returns a
// connected manager.  NTXDBIterator is the opaque record cursor a manager hands out;
// NTXDBException carries the key-database codes 574001-574031.
//
// The contract every implementation keeps: a look-up that finds nothing gives null
// (unique forms) or an empty list (multi forms); records, lists and iterators returned
// are new and the caller's; a table not connected throws 574027-574029; a changing
// operation on a read-only database throws 571004 (before the table test); an index
// number or key class the table does not know throws 571002.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/core/asn1/ntxasnobject.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstring.h"

class NTXASNKeyRecord;
class NTXASNKeyPairRecord;
class NTXASNCRLRecord;

constexpr int NTXDB_ERR_INVALID_IMPL_LIBRARY = 574001;
constexpr int NTXDB_ERR_DB_NOT_OPENED = 574002;
constexpr int NTXDB_ERR_DB_ALREADY_OPENED = 574003;
constexpr int NTXDB_ERR_DB_CREATE_FAILED = 574004;
constexpr int NTXDB_ERR_DB_DELETE_FAILED = 574005;
constexpr int NTXDB_ERR_DB_OPEN_FAILED = 574006;
constexpr int NTXDB_ERR_DB_CLOSE_FAILED = 574007;
constexpr int NTXDB_ERR_DB_READ_FAILED = 574008;
constexpr int NTXDB_ERR_DB_WRITE_FAILED = 574009;
constexpr int NTXDB_ERR_DB_LOCK_FAILED = 574010;
constexpr int NTXDB_ERR_DB_UNLOCK_FAILED = 574011;
constexpr int NTXDB_ERR_QUERY_RECORD_FAILED = 574012;
constexpr int NTXDB_ERR_INSERT_RECORD_FAILED = 574013;
constexpr int NTXDB_ERR_UPDATE_RECORD_FAILED = 574014;
constexpr int NTXDB_ERR_DELETE_RECORD_FAILED = 574015;
constexpr int NTXDB_ERR_INVALID_DB_PASSWORD = 574016;
constexpr int NTXDB_ERR_INVALID_DB_HEADER = 574017;
constexpr int NTXDB_ERR_INVALID_DB_MAJOR = 574018;
constexpr int NTXDB_ERR_DB_CORRUPTION = 574019;
constexpr int NTXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID = 574020;
constexpr int NTXDB_ERR_DUP_UNIQUE_KEY_LABEL = 574021;
constexpr int NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE = 574022;
constexpr int NTXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CERTIFICATE = 574023;
constexpr int NTXDB_ERR_DUP_UNIQUE_KEY_ISSUER_AND_SERIAL_NUMBER = 574024;
constexpr int NTXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO = 574025;
constexpr int NTXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CRL = 574026;
constexpr int NTXDB_ERR_KEY_TABLE_NOT_ENABLED = 574027;
constexpr int NTXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED = 574028;
constexpr int NTXDB_ERR_CRL_TABLE_NOT_ENABLED = 574029;
constexpr int NTXDB_ERR_DB_ALREADY_EXISTS = 574030;
constexpr int NTXDB_ERR_DB_NOT_EXIST = 574031;

// The index numbers of the three tables; the unique and the multi forms of an
// operation are told apart by these types.  Index 0 of a unique index is the record
// id (NTXASNInteger), index 0 of a multi index every record (the key not examined).
enum DBKeyUniqueIndex {
  DBKEY_UNIQUE_RECORD_ID = 0,
  DBKEY_UNIQUE_LABEL = 1,                     // NTXASNLabelString
  DBKEY_UNIQUE_SIGNATURE = 2,                 // NTXASNBitString
  DBKEY_UNIQUE_UNSIGNED_CERTIFICATE = 3,      // NTXASNTBSCertificate
  DBKEY_UNIQUE_ISSUER_AND_SERIAL_NUMBER = 4   // NTXASNIssuerAndSerialNumber
};
enum DBKeyMultiIndex {
  DBKEY_MULTI_ALL = 0,
  DBKEY_MULTI_SUBJECT_NAME = 1,              // NTXASNx500Name
  DBKEY_MULTI_SUBJECT_PUBLIC_KEY_INFO = 2    // NTXASNSubjectPublicKeyInfo
};
enum DBKeyPairUniqueIndex {
  DBKEYPAIR_UNIQUE_RECORD_ID = 0,
  DBKEYPAIR_UNIQUE_LABEL = 1,
  DBKEYPAIR_UNIQUE_SUBJECT_PUBLIC_KEY_INFO = 2
};
enum DBKeyPairMultiIndex { DBKEYPAIR_MULTI_ALL = 0 };
enum DBCRLUniqueIndex {
  DBCRL_UNIQUE_RECORD_ID = 0,
  DBCRL_UNIQUE_LABEL = 1,
  DBCRL_UNIQUE_SIGNATURE = 2,     // NTXASNBitString
  DBCRL_UNIQUE_UNSIGNED_CRL = 3   // NTXASNTBSCertList
};
enum DBCRLMultiIndex {
  DBCRL_MULTI_ALL = 0,
  DBCRL_MULTI_ISSUER_NAME = 1     // NTXASNx500Name
};

class NTXDBException : public NTXException {
 public:
  NTXDBException(const NTXString& file, int line, int error, const NTXString& message);
  // The message becomes message + ": error " + extra.
  NTXDBException(const NTXString& file, int line, int error, const NTXString& message, int extra);
  NTXDBException(const NTXDBException& other);
  ~NTXDBException() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};

class NTXDBIterator {
 public:
  NTXDBIterator() {}
  virtual ~NTXDBIterator();
  // True for "NTXDBIterator" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

 private:
  NTXDBIterator(const NTXDBIterator&) = delete;
  NTXDBIterator& operator=(const NTXDBIterator&) = delete;
};

class NTXDBManager {
 public:
  NTXDBManager() {}
  virtual ~NTXDBManager();
  // An independent manager over the same database with the same descriptor.
  virtual NTXDBManager* duplicate() const = 0;
  virtual NTXDBIterator* getKeyIterator() = 0;
  virtual NTXDBIterator* getKeyPairIterator() = 0;
  virtual NTXDBIterator* getCRLIterator() = 0;
  // The next record in table order, null at the end.
  virtual NTXASNKeyRecord* getKeyNextRecord(NTXDBIterator& iterator) = 0;
  virtual NTXASNKeyPairRecord* getKeyPairNextRecord(NTXDBIterator& iterator) = 0;
  virtual NTXASNCRLRecord* getCRLNextRecord(NTXDBIterator& iterator) = 0;
  virtual NTXASNKeyRecord* getKeyByIndex(DBKeyUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXASNKeyPairRecord* getKeyPairByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXASNCRLRecord* getCRLByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXASNKeyRecordContainer* getKeyByIndex(DBKeyMultiIndex index, const NTXASNObject& key) = 0;
  virtual NTXASNKeyPairRecordContainer* getKeyPairByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key) = 0;
  virtual NTXASNCRLRecordContainer* getCRLByIndex(DBCRLMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getKeyCountByIndex(DBKeyUniqueIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getKeyPairCountByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getCRLCountByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getKeyCountByIndex(DBKeyMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getKeyPairCountByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getCRLCountByIndex(DBCRLMultiIndex index, const NTXASNObject& key) = 0;
  // A new record id (one more than the last) goes into the record, which is stored.
  virtual void insertKey(NTXASNKeyRecord& record) = 0;
  virtual void insertKeyPair(NTXASNKeyPairRecord& record) = 0;
  virtual void insertCRL(NTXASNCRLRecord& record) = 0;
  // Replaces the stored record with the same value under the index; the record gets
  // the id of the one it replaces.
  virtual void updateKeyByIndex(DBKeyUniqueIndex index, NTXASNKeyRecord& record) = 0;
  virtual void updateKeyPairByIndex(DBKeyPairUniqueIndex index, NTXASNKeyPairRecord& record) = 0;
  virtual void updateCRLByIndex(DBCRLUniqueIndex index, NTXASNCRLRecord& record) = 0;
  // The number of records deleted.
  virtual int deleteKeyByIndex(DBKeyUniqueIndex index, const NTXASNObject& key) = 0;
  virtual int deleteKeyPairByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) = 0;
  virtual int deleteCRLByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) = 0;
  virtual int deleteKeyByIndex(DBKeyMultiIndex index, const NTXASNObject& key) = 0;
  virtual int deleteKeyPairByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key) = 0;
  virtual int deleteCRLByIndex(DBCRLMultiIndex index, const NTXASNObject& key) = 0;
  virtual bool isKeyEnabled() = 0;
  virtual bool isKeyPairEnabled() = 0;
  virtual bool isCRLEnabled() = 0;
  // Connect the table, creating its storage when it does not exist.
  virtual void enableKey() = 0;
  virtual void enableKeyPair() = 0;
  virtual void enableCRL() = 0;
  virtual int getDBVersion() = 0;
  virtual bool hasDBPasswordExpired() = 0;
  // Seconds since 1970; 0: no expiry.
  virtual long getDBPasswordExpirationTime() = 0;
  virtual void setDBPasswordExpirationTime(long time) = 0;
  // Checks old (574016 when it is not the password), then stores newPassword.
  virtual void setDBPassword(const NTXASNCBuffer& oldPassword, const NTXASNCBuffer& newPassword,
                             long expirationTime) = 0;
  virtual NTXString getDBLabel() = 0;
  virtual void setDBLabel(const NTXString& label) = 0;
  virtual void deleteDBOnDisconnect() = 0;
  // True for "NTXDBManager" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;

  // Beyond the interface's own slots.
  //
  // setDBPassword, then each record replaces the stored record with its record id.
  // A manager that can do it changes every table (the password and the records) in
  // one step, so that a failure leaves the database as it was; this one applies the
  // changes one after another.
  virtual void setDBPasswordAndRecords(const NTXASNCBuffer& oldPassword, const NTXASNCBuffer& newPassword,
                                       long expirationTime, NTXASNKeyRecordContainer& keyRecords,
                                       NTXASNKeyPairRecordContainer& keyPairRecords);

  static NTXString getClassName();
  // Binds the key database file plug-in and returns a new manager connected to the
  // database info names (the caller's).  A plug-in that fails to load on the first
  // attempt throws the registry's NTXException 571011; later attempts, a plug-in
  // without an entry and an entry that answers null throw NTXDBException 574001
  // ("ntx8dbfl", "connect failed"); the entry's own exceptions pass unchanged.
  static NTXDBManager* connectDB(const NTXDBConnectInfo::FILE& info);

 private:
  NTXDBManager(const NTXDBManager&) = delete;
  NTXDBManager& operator=(const NTXDBManager&) = delete;
};
