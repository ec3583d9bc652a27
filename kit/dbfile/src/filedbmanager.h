// FileDBManager: the plug-in's key-database manager: one connection to one key
// database of up to three files named after it (database name + extension, made
// absolute): the key table (required), the request table and the CRL table (each
// optional).  Connect types CREATE and CREATE_FIPS create the three files first
// (version 3 or version 4 headers); files made by a connection that then fails stay.
// Enabling a missing table creates its file, read-only connections included.  An
// empty password stands for the default database password
// (NTXDBDefaultPassword), so such a database opens with an empty password again.
//
// Every changing operation requires the access mode READ_WRITE (571004 otherwise);
// every operation on a table holds that table's mutex.  A CRL file that exists but
// cannot be used does not stop the connection: an error record is traced and the CRL
// table reports "not enabled" (574029) with the cause in the message.
//
// A password change rewrites every table of the database under the new password
// (and, for the key-database store, with every private key re-encrypted) as new
// files beside the old ones ("<file>.pwnew"), then names them in a commit marker
// beside the key file ("<key file>.pwcommit": one line per new file, its table and
// its device and inode), then renames them into place, the key file first, and
// removes the marker.  The rename of the key file is the commit.  Only a writer's
// connection (which holds the key file's exclusive lock) settles what a killed change
// left: a committed change whose new files are all there, in place or beside it, is
// finished; an uncommitted one is removed, and so are new files no marker names (a
// writer makes them before its marker); anything else (a marker that does not read, a
// named file that is gone) is left as it is and named in the trace.  A reader changes
// nothing: of a committed change it reads the new files where they lie.
#pragma once

#include "kit/core/keystore/ntxcommitmarker.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/dbfile/src/filedbiterator.h"
#include "kit/dbfile/src/filedbkeystorage.h"

// The name suffix of the new files of a change of several tables not yet in place: the
// next connection finishes or removes them (see above).
inline constexpr const char* kFileDBPendingSuffix = kNTXPendingSuffix;
// The name suffix of the commit marker beside the key file (see above).
inline constexpr const char* kFileDBCommitSuffix = kNTXCommitSuffix;

class FileDBManager : public NTXDBManager {
 public:
  explicit FileDBManager(const NTXDBConnectInfo::FILE& descriptor);
  // A second connection to the other's files (shares its storages).
  FileDBManager(const FileDBManager& other);
  // Releases the tables (CRL, request, key); the last user of a file closes it and,
  // after deleteDBOnDisconnect, removes it.
  ~FileDBManager() override;
  FileDBManager& operator=(const FileDBManager&) = delete;

  NTXDBManager* duplicate() const override;
  NTXDBIterator* getKeyIterator() override;
  NTXDBIterator* getKeyPairIterator() override;
  NTXDBIterator* getCRLIterator() override;
  NTXASNKeyRecord* getKeyNextRecord(NTXDBIterator& iterator) override;
  NTXASNKeyPairRecord* getKeyPairNextRecord(NTXDBIterator& iterator) override;
  NTXASNCRLRecord* getCRLNextRecord(NTXDBIterator& iterator) override;
  NTXASNKeyRecord* getKeyByIndex(DBKeyUniqueIndex index, const NTXASNObject& key) override;
  NTXASNKeyPairRecord* getKeyPairByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) override;
  NTXASNCRLRecord* getCRLByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) override;
  NTXASNKeyRecordContainer* getKeyByIndex(DBKeyMultiIndex index, const NTXASNObject& key) override;
  NTXASNKeyPairRecordContainer* getKeyPairByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key) override;
  NTXASNCRLRecordContainer* getCRLByIndex(DBCRLMultiIndex index, const NTXASNObject& key) override;
  unsigned long getKeyCountByIndex(DBKeyUniqueIndex index, const NTXASNObject& key) override;
  unsigned long getKeyPairCountByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) override;
  unsigned long getCRLCountByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) override;
  unsigned long getKeyCountByIndex(DBKeyMultiIndex index, const NTXASNObject& key) override;
  unsigned long getKeyPairCountByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key) override;
  unsigned long getCRLCountByIndex(DBCRLMultiIndex index, const NTXASNObject& key) override;
  void insertKey(NTXASNKeyRecord& record) override;
  void insertKeyPair(NTXASNKeyPairRecord& record) override;
  void insertCRL(NTXASNCRLRecord& record) override;
  void updateKeyByIndex(DBKeyUniqueIndex index, NTXASNKeyRecord& record) override;
  void updateKeyPairByIndex(DBKeyPairUniqueIndex index, NTXASNKeyPairRecord& record) override;
  void updateCRLByIndex(DBCRLUniqueIndex index, NTXASNCRLRecord& record) override;
  int deleteKeyByIndex(DBKeyUniqueIndex index, const NTXASNObject& key) override;
  int deleteKeyPairByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) override;
  int deleteCRLByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) override;
  int deleteKeyByIndex(DBKeyMultiIndex index, const NTXASNObject& key) override;
  int deleteKeyPairByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key) override;
  int deleteCRLByIndex(DBCRLMultiIndex index, const NTXASNObject& key) override;
  bool isKeyEnabled() override;
  bool isKeyPairEnabled() override;
  bool isCRLEnabled() override;
  // Connect the table, creating a missing file (read-write managers only: 571004).
  void enableKey() override;
  void enableKeyPair() override;
  void enableCRL() override;
  int getDBVersion() override;
  bool hasDBPasswordExpired() override;
  long getDBPasswordExpirationTime() override;
  void setDBPasswordExpirationTime(long time) override;
  void setDBPassword(const NTXASNCBuffer& oldPassword, const NTXASNCBuffer& newPassword,
                     long expirationTime) override;
  NTXString getDBLabel() override;
  // At most 23 bytes (571002 for a longer label, before any file changes).
  void setDBLabel(const NTXString& label) override;
  void deleteDBOnDisconnect() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  void setDBPasswordAndRecords(const NTXASNCBuffer& oldPassword, const NTXASNCBuffer& newPassword,
                               long expirationTime, NTXASNKeyRecordContainer& keyRecords,
                               NTXASNKeyPairRecordContainer& keyPairRecords) override;
  static NTXString getClassName();

  // The iterator as a FileDBIterator of the table kind named: 571002 "iter is invalid
  // - wrong type" / "iter is invalid - wrong table" otherwise.
  FileDBIterator& downcastIterator(NTXDBIterator& iterator, const NTXString& tableName);

 private:
  // The file of table 0 (key), 1 (request) or 2 (CRL) as opened: the database's name
  // of it (kept in d_names) with a symbolic link followed.
  NTXString fileName(int table, const NTXConstString& extension);
  void requireWrite(int line) const;
  FileDBKeyStorage& keyTable(int line);
  FileDBKeyPairStorage& keyPairTable(int line);
  FileDBCRLStorage& crlTable(int line);
  // Settles a change of several tables a killed writer left (see above); names[1] and
  // names[2] become the request and CRL files this connection opens.
  void settleChange(NTXString names[3]);
  // Installs the new files of one change of several tables (index 0 the key table's,
  // which is always there) as described above; installed[i] tells which table took
  // its new file.  Throws when nothing is committed (every new file and the marker are
  // gone then); after the commit a failed rename is traced and left to the next writer.
  static void installTogether(FileDBStorage* const tables[3], std::unique_ptr<FileDBPrepared> prepared[3],
                              bool installed[3]);
  void releaseTables();

  NTXDBConnectInfo::FILE d_descriptor;
  FileDBKeyStorage* d_keyTable;
  FileDBKeyPairStorage* d_keyPairTable;
  FileDBCRLStorage* d_crlTable;
  bool d_deleteOnDisconnect;
  NTXString d_names[3];  // the database's names of its files, removed on disconnect when asked
};
