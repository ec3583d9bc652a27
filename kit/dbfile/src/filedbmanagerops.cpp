// FileDBManager: the record operations of the three tables and their iterators.
#include "kit/dbfile/src/filedbmanager.h"

#include <memory>
#include <vector>

#include "kit/dbfile/src/dbfileglobal.h"
#include "kit/dbfile/src/dbfiletrace.h"

namespace {

const char kSource[] = "dbfile/src/filedbmanager";

// Does not return, so the accessors below can dereference their pointer right after the test. The
// line comes from the caller, which makes the exception name the operation that failed and not
// this helper.
[[noreturn]] void fail(int line, int code, const NTXString& message = "") {
  throw NTXDBException(kSource, line, code, message);
}

}  // namespace

// Gives the key table, or throws when this manager has none. The operations below reach a table
// through such an accessor before they touch its pointer, so an operation on a table that is not
// enabled ends in its own error code and never in a null dereference.
FileDBKeyStorage& FileDBManager::keyTable(int line) {
  if (!d_keyTable) fail(line, NTXDB_ERR_KEY_TABLE_NOT_ENABLED);
  return *d_keyTable;
}

FileDBKeyPairStorage& FileDBManager::keyPairTable(int line) {
  if (!d_keyPairTable) fail(line, NTXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED);
  return *d_keyPairTable;
}

FileDBCRLStorage& FileDBManager::crlTable(int line) {
  if (!d_crlTable) fail(line, NTXDB_ERR_CRL_TABLE_NOT_ENABLED);
  return *d_crlTable;
}

// Turns the caller's iterator into a FileDBIterator in two steps. Both refusals give
// NTX_ERR_INVALID_ARGUMENT and differ in the message: an iterator from getCRLIterator handed to
// getKeyNextRecord passes the type test but fails on the table name.
FileDBIterator& FileDBManager::downcastIterator(NTXDBIterator& iterator, const NTXString& tableName) {
  DBFILE_TRACE(kSource, "downcastIterator");
  if (!iterator.isKindOf(FileDBIterator::getClassName()))
    fail(__LINE__, NTX_ERR_INVALID_ARGUMENT, "iter is invalid - wrong type");
  // The static_cast checks nothing itself. It is valid because isKindOf has just confirmed the
  // class, so the test must stay ahead of it.
  FileDBIterator& it = static_cast<FileDBIterator&>(iterator);
  if (it.tableName.compare(tableName) != 0) fail(__LINE__, NTX_ERR_INVALID_ARGUMENT, "iter is invalid - wrong table");
  return it;
}

// ---- iterators

NTXDBIterator* FileDBManager::getKeyIterator() {
  DBFILE_TRACE(kSource, "getKeyIterator");
  // The iterator is tied to its table by the instance name, not by a pointer. getKeyNextRecord
  // compares that name on each call and looks the table up afresh. The table mutex is not taken,
  // since no record is read yet.
  return new FileDBIterator(keyTable(__LINE__).getInstanceName());
}

NTXDBIterator* FileDBManager::getKeyPairIterator() {
  DBFILE_TRACE(kSource, "getKeyPairIterator");
  return new FileDBIterator(keyPairTable(__LINE__).getInstanceName());
}

NTXDBIterator* FileDBManager::getCRLIterator() {
  DBFILE_TRACE(kSource, "getCRLIterator");
  return new FileDBIterator(crlTable(__LINE__).getInstanceName());
}

namespace {

// The record at the iterator; the iterator moves past it.
template <class Table>
auto nextRecord(FileDBManager& m, Table& t, NTXDBIterator& iterator) -> decltype(t.getRecordAt(*(FileDBIterator*)0)) {
  // The lock covers both the read and the step of the position. Two threads that share an iterator
  // therefore cannot fetch the same position and then both step past it.
  NTXMutexLocker hold(&t.getMutex());
  FileDBIterator& it = m.downcastIterator(iterator, t.getInstanceName());
  auto* record = t.getRecordAt(it);
  // A null record leaves the position unstepped here, so a later call asks for the same position
  // again. The same holds when getRecordAt throws.
  if (record) ++it.position;
  return record;
}

}  // namespace

NTXASNKeyRecord* FileDBManager::getKeyNextRecord(NTXDBIterator& iterator) {
  DBFILE_TRACE(kSource, "getKeyNextRecord");
  // The table accessor runs as an argument, before the mutex is taken and the iterator checked.
  // With the key table not enabled, the caller gets that error even if the iterator is wrong too.
  return nextRecord(*this, keyTable(__LINE__), iterator);
}

NTXASNKeyPairRecord* FileDBManager::getKeyPairNextRecord(NTXDBIterator& iterator) {
  DBFILE_TRACE(kSource, "getKeyPairNextRecord");
  return nextRecord(*this, keyPairTable(__LINE__), iterator);
}

NTXASNCRLRecord* FileDBManager::getCRLNextRecord(NTXDBIterator& iterator) {
  DBFILE_TRACE(kSource, "getCRLNextRecord");
  return nextRecord(*this, crlTable(__LINE__), iterator);
}

// ---- look-ups and counts

#define DBFILE_TABLE_CALL(table, call) \
  FileDBStorage& t_ = table;           \
  NTXMutexLocker hold(&t_.getMutex()); \
  return call

NTXASNKeyRecord* FileDBManager::getKeyByIndex(DBKeyUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getKeyByIndex");
  // The macro first evaluates keyTable, which throws if the table is missing, then locks that
  // table's mutex, and runs the call inside the return statement, so the result is complete before
  // the lock is released. The call goes through d_keyTable because t_ is a plain FileDBStorage
  // reference without the typed record methods. As the macro expands to several statements ending
  // in a return, it must stand last in the body.
  DBFILE_TABLE_CALL(keyTable(__LINE__), d_keyTable->getRecordByIndex(index, key));
}

NTXASNKeyPairRecord* FileDBManager::getKeyPairByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getKeyPairByIndex");
  DBFILE_TABLE_CALL(keyPairTable(__LINE__), d_keyPairTable->getRecordByIndex(index, key));
}

NTXASNCRLRecord* FileDBManager::getCRLByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getCRLByIndex");
  DBFILE_TABLE_CALL(crlTable(__LINE__), d_crlTable->getRecordByIndex(index, key));
}

// Differs from the look-up above in the enum type of the index alone, and that type selects the
// overload. A key of a multi index may belong to several records, hence a container where the
// unique look-up returns a single record.
NTXASNKeyRecordContainer* FileDBManager::getKeyByIndex(DBKeyMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getKeyByIndex");
  DBFILE_TABLE_CALL(keyTable(__LINE__), d_keyTable->getRecordByIndex(index, key));
}

NTXASNKeyPairRecordContainer* FileDBManager::getKeyPairByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getKeyPairByIndex");
  DBFILE_TABLE_CALL(keyPairTable(__LINE__), d_keyPairTable->getRecordByIndex(index, key));
}

NTXASNCRLRecordContainer* FileDBManager::getCRLByIndex(DBCRLMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getCRLByIndex");
  DBFILE_TABLE_CALL(crlTable(__LINE__), d_crlTable->getRecordByIndex(index, key));
}

unsigned long FileDBManager::getKeyCountByIndex(DBKeyUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getKeyCountByIndex");
  // The count is taken under the table's mutex, which is released on return. Another thread may
  // change the table before the caller uses the number.
  DBFILE_TABLE_CALL(keyTable(__LINE__), d_keyTable->getRecordCountByIndex(index, key));
}

unsigned long FileDBManager::getKeyPairCountByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getKeyPairCountByIndex");
  DBFILE_TABLE_CALL(keyPairTable(__LINE__), d_keyPairTable->getRecordCountByIndex(index, key));
}

unsigned long FileDBManager::getCRLCountByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getCRLCountByIndex");
  DBFILE_TABLE_CALL(crlTable(__LINE__), d_crlTable->getRecordCountByIndex(index, key));
}

unsigned long FileDBManager::getKeyCountByIndex(DBKeyMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getKeyCountByIndex");
  // The same call text as in the unique variant; the type of index picks the table's overload here
  // as well.
  DBFILE_TABLE_CALL(keyTable(__LINE__), d_keyTable->getRecordCountByIndex(index, key));
}

unsigned long FileDBManager::getKeyPairCountByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getKeyPairCountByIndex");
  DBFILE_TABLE_CALL(keyPairTable(__LINE__), d_keyPairTable->getRecordCountByIndex(index, key));
}

unsigned long FileDBManager::getCRLCountByIndex(DBCRLMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "getCRLCountByIndex");
  DBFILE_TABLE_CALL(crlTable(__LINE__), d_crlTable->getRecordCountByIndex(index, key));
}

// ---- changes (the access mode first, then the table)

void FileDBManager::insertKey(NTXASNKeyRecord& record) {
  DBFILE_TRACE(kSource, "insertKey");
  // The write check comes before the table look-up and outside the lock. On a manager without
  // write access and without a key table, the caller therefore sees the error of the access mode,
  // not that of the table.
  requireWrite(__LINE__);
  // The macro returns the value of the call, which a void method accepts only because insertRecord
  // returns void itself. Were it to return a value, this line would no longer compile.
  DBFILE_TABLE_CALL(keyTable(__LINE__), d_keyTable->insertRecord(record));
}

void FileDBManager::insertKeyPair(NTXASNKeyPairRecord& record) {
  DBFILE_TRACE(kSource, "insertKeyPair");
  requireWrite(__LINE__);
  DBFILE_TABLE_CALL(keyPairTable(__LINE__), d_keyPairTable->insertRecord(record));
}

void FileDBManager::insertCRL(NTXASNCRLRecord& record) {
  DBFILE_TRACE(kSource, "insertCRL");
  requireWrite(__LINE__);
  DBFILE_TABLE_CALL(crlTable(__LINE__), d_crlTable->insertRecord(record));
}

void FileDBManager::updateKeyByIndex(DBKeyUniqueIndex index, NTXASNKeyRecord& record) {
  DBFILE_TRACE(kSource, "updateKeyByIndex");
  requireWrite(__LINE__);
  // No separate search key is passed. The index says which unique key is meant, and its value has
  // to come from the record given.
  DBFILE_TABLE_CALL(keyTable(__LINE__), d_keyTable->updateRecordByIndex(index, record));
}

void FileDBManager::updateKeyPairByIndex(DBKeyPairUniqueIndex index, NTXASNKeyPairRecord& record) {
  DBFILE_TRACE(kSource, "updateKeyPairByIndex");
  requireWrite(__LINE__);
  DBFILE_TABLE_CALL(keyPairTable(__LINE__), d_keyPairTable->updateRecordByIndex(index, record));
}

void FileDBManager::updateCRLByIndex(DBCRLUniqueIndex index, NTXASNCRLRecord& record) {
  DBFILE_TRACE(kSource, "updateCRLByIndex");
  requireWrite(__LINE__);
  DBFILE_TABLE_CALL(crlTable(__LINE__), d_crlTable->updateRecordByIndex(index, record));
}

// The deletes answer through the core's manager interface, whose slots return int:
// the core reads that width.  A count cannot pass it: a file of at most 4 GiB holds
// fewer than 2^31 records, each taking several bytes of its slot.
int FileDBManager::deleteKeyByIndex(DBKeyUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteKeyByIndex");
  requireWrite(__LINE__);
  // The cast sits inside the macro's call argument, so the deletion and the narrowing of its count
  // both happen under the lock.
  DBFILE_TABLE_CALL(keyTable(__LINE__), static_cast<int>(d_keyTable->deleteRecordByIndex(index, key)));
}

int FileDBManager::deleteKeyPairByIndex(DBKeyPairUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteKeyPairByIndex");
  requireWrite(__LINE__);
  DBFILE_TABLE_CALL(keyPairTable(__LINE__), static_cast<int>(d_keyPairTable->deleteRecordByIndex(index, key)));
}

int FileDBManager::deleteCRLByIndex(DBCRLUniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteCRLByIndex");
  requireWrite(__LINE__);
  DBFILE_TABLE_CALL(crlTable(__LINE__), static_cast<int>(d_crlTable->deleteRecordByIndex(index, key)));
}

int FileDBManager::deleteKeyByIndex(DBKeyMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteKeyByIndex");
  requireWrite(__LINE__);
  // A key of a multi index can match more than one record, so callers must not read the result as
  // a plain yes or no.
  DBFILE_TABLE_CALL(keyTable(__LINE__), static_cast<int>(d_keyTable->deleteRecordByIndex(index, key)));
}

int FileDBManager::deleteKeyPairByIndex(DBKeyPairMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteKeyPairByIndex");
  requireWrite(__LINE__);
  DBFILE_TABLE_CALL(keyPairTable(__LINE__), static_cast<int>(d_keyPairTable->deleteRecordByIndex(index, key)));
}

int FileDBManager::deleteCRLByIndex(DBCRLMultiIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(kSource, "deleteCRLByIndex");
  requireWrite(__LINE__);
  DBFILE_TABLE_CALL(crlTable(__LINE__), static_cast<int>(d_crlTable->deleteRecordByIndex(index, key)));
}
