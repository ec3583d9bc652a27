// FileDBManager: files, connection and the database-wide operations.
#include "kit/dbfile/src/filedbmanager.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/keystore/ntxcommitmarker.h"
#include "kit/core/keystore/ntxdbdefaultpassword.h"
#include "kit/core/runtime/ntxstaletemp.h"
#include "kit/dbfile/src/dbfilefault.h"
#include "kit/dbfile/src/dbfileglobal.h"
#include "kit/dbfile/src/dbfiletrace.h"

namespace {

const char kSource[] = "dbfile/src/filedbmanager";
const char* const kPending = kFileDBPendingSuffix;

[[noreturn]] void fail(int line, int code, const NTXString& message = "") {
  throw NTXDBException(kSource, line, code, message);
}

// The descriptor's password, the default one in place of an empty one.
NTXBuffer effective(const NTXASNCBuffer& password) {
  if (password.length() == 0) return NTXDBDefaultPassword::get();
  NTXBuffer b(password);
  b.setSensitiveData();
  return b;
}

// A table's connect: null when the file does not exist or cannot be opened (574006);
// every other failure passes.
template <class Table>
Table* connectOrNull(const NTXDBConnectInfo::FILE& d, const NTXString& name) {
  try {
    return Table::connectFile(d, name);
  } catch (const NTXException& e) {
    dbfileTraceException(e);
    if (e.getError() != NTXDB_ERR_DB_OPEN_FAILED) throw;
  }
  return nullptr;
}

}  // namespace

NTXString FileDBManager::getClassName() { return "FileDBManager"; }
NTXString FileDBManager::getInstanceName() const { return getClassName(); }
bool FileDBManager::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDBManager::isKindOf(name);
}

NTXString FileDBManager::fileName(int table, const NTXConstString& extension) {
  d_names[table] = FileDBBinaryFile::fullPathName(NTXString(d_descriptor.logicalDBName) + NTXString(extension));
  return FileDBBinaryFile::linkTarget(d_names[table]);
}

void FileDBManager::requireWrite(int line) const {
  if (d_descriptor.accessMode != NTXDBConnectInfo::READ_WRITE) fail(line, NTX_ERR_NOT_SUPPORTED);
}

FileDBManager::FileDBManager(const NTXDBConnectInfo::FILE& descriptor)
    : d_descriptor(descriptor), d_keyTable(nullptr), d_keyPairTable(nullptr), d_crlTable(nullptr),
      d_deleteOnDisconnect(false) {
  DBFILE_TRACE(kSource, "FileDBManager::ctor");
  NTXMutexLocker hold(&dbfileConnectionMutex());
  const NTXString keyName = fileName(0, d_descriptor.keyDBExtension);
  const NTXString requestName = fileName(1, d_descriptor.requestDBExtension);
  const NTXString crlName = fileName(2, d_descriptor.crlDBExtension);
  if (d_descriptor.logicalDBPassword.getPassword().getLength() == 0)
    d_descriptor.setLogicalDBPassword(NTXDBDefaultPassword::get().get());
  // The files a failing connect made stay: each was unlocked once written, so another
  // process may already have it open as its database.
  try {
    if (d_descriptor.connectType == NTXDBConnectInfo::CREATE ||
        d_descriptor.connectType == NTXDBConnectInfo::CREATE_FIPS) {
      FileDBKeyStorage::newFile(d_descriptor, keyName);
      FileDBKeyPairStorage::newFile(d_descriptor, requestName);
      FileDBCRLStorage::newFile(d_descriptor, crlName);
    }
    d_keyTable = connectOrNull<FileDBKeyStorage>(d_descriptor, keyName);
    // A change left half done is settled under the key file's lock, before the other
    // files are opened.
    NTXString names[3] = {keyName, requestName, crlName};
    if (d_keyTable) settleChange(names);
    d_keyPairTable = connectOrNull<FileDBKeyPairStorage>(d_descriptor, names[1]);
    // A CRL file that cannot be used leaves the CRL table off; the connection goes on.
    try {
      d_crlTable = connectOrNull<FileDBCRLStorage>(d_descriptor, names[2]);
    } catch (const NTXException&) {
      // Traced by connectOrNull.
    } catch (...) {
      dbfileTraceText(kDBFileTrace, NTXTRACE_TYPE_EXCEPTION, kSource, __LINE__,
                      "CRL table connect: exception of another kind");
    }
    // The request and CRL files are optional, the key file is not.
    if (!d_keyTable) fail(__LINE__, NTXDB_ERR_DB_OPEN_FAILED);
    // A writer killed mid-write left its temporary beside the file it was replacing.
    // Only a writer's connection looks, and only beside a file whose exclusive lock it
    // holds: a read removes nothing.
    if (d_descriptor.accessMode == NTXDBConnectInfo::READ_WRITE) {
      const NTXString marker = keyName + kFileDBCommitSuffix;
      const std::pair<FileDBStorage*, const NTXString*> held[] = {
          {d_keyTable, &keyName}, {d_keyPairTable, &requestName}, {d_crlTable, &crlName}, {d_keyTable, &marker}};
      for (const auto& h : held)
        if (h.first)
          if (int n = ntx_remove_stale_temporaries(h.second->c_str()))
            dbfileTraceText(kDBFileTrace, NTXTRACE_TYPE_MESSAGE, kSource, __LINE__,
                            ("stale temporary files removed: " + std::to_string(n)).c_str());
    }
  } catch (...) {
    releaseTables();
    throw;
  }
}

FileDBManager::FileDBManager(const FileDBManager& other)
    : NTXDBManager(), d_descriptor(other.d_descriptor), d_keyTable(nullptr), d_keyPairTable(nullptr),
      d_crlTable(nullptr), d_deleteOnDisconnect(false) {
  DBFILE_TRACE(kSource, "FileDBManager::ctor");
  NTXMutexLocker hold(&dbfileConnectionMutex());
  // Copied again under the mutex: a password change of the other manager writes its
  // descriptor under it.
  d_descriptor = other.d_descriptor;
  d_deleteOnDisconnect = other.d_deleteOnDisconnect;
  for (int i = 0; i < 3; ++i) d_names[i] = other.d_names[i];
  try {
    if (other.d_keyTable) d_keyTable = FileDBKeyStorage::connectFile(d_descriptor, other.d_keyTable->getFileName());
    if (other.d_keyPairTable)
      d_keyPairTable = FileDBKeyPairStorage::connectFile(d_descriptor, other.d_keyPairTable->getFileName());
    if (other.d_crlTable) d_crlTable = FileDBCRLStorage::connectFile(d_descriptor, other.d_crlTable->getFileName());
  } catch (...) {
    releaseTables();
    throw;
  }
}

FileDBManager::~FileDBManager() {
  DBFILE_TRACE(kSource, "FileDBManager::dtor");
  try {
    NTXMutexLocker hold(&dbfileConnectionMutex());
    releaseTables();
  } catch (const NTXException& e) {
    dbfileTraceException(e);
  }
}

namespace {

// Releases one table; its last user removes the database's own name of the file when
// asked to.  The table is held under the name a symbolic link leads to, and the link
// is what goes: the file it names is not the database's to remove.
template <class Table>
void releaseTable(Table*& table, bool removeFile, const NTXString& databaseName) {
  if (!table) return;
  const NTXString held = table->getFileName();
  Table::disconnect(table, false);
  if (!removeFile || FileDBStorage::findFileMap(held)) return;
  try {
    FileDBBinaryFile::remove(databaseName);
  } catch (const NTXException& e) {
    dbfileTraceException(e);
  }
}

}  // namespace

void FileDBManager::releaseTables() {
  releaseTable(d_crlTable, d_deleteOnDisconnect, d_names[2]);
  releaseTable(d_keyPairTable, d_deleteOnDisconnect, d_names[1]);
  releaseTable(d_keyTable, d_deleteOnDisconnect, d_names[0]);
}

NTXDBManager* FileDBManager::duplicate() const {
  DBFILE_TRACE(kSource, "duplicate");
  return new FileDBManager(*this);
}

namespace {

void traceSettled(const std::string& text) {
  dbfileTraceText(kDBFileTrace, NTXTRACE_TYPE_MESSAGE, kSource, __LINE__, text.c_str());
}

}  // namespace

void FileDBManager::settleChange(NTXString names3[3]) {
  // The key table is open: when this is a writer no other process changes the
  // database now.
  DBFILE_TRACE(kSource, "settleChange");
  const bool writer = d_descriptor.accessMode == NTXDBConnectInfo::READ_WRITE;
  const NTXString marker = names3[0] + kFileDBCommitSuffix;
  NTXString pending[3];
  for (int i = 0; i < 3; ++i) pending[i] = names3[i] + kPending;
  const auto removePending = [&](const char* why) {
    for (int i = 0; i < 3; ++i)
      if (FileDBBinaryFile::exists(pending[i]) && ::unlink(pending[i].c_str()) == 0)
        traceSettled(std::string(why) + ", removed: " + pending[i].c_str());
  };
  if (!FileDBBinaryFile::exists(marker)) {
    // New files that no marker names were never committed.
    if (writer) removePending("a new file of an unfinished change");
    return;
  }
  NTXCommitMarker m;
  const auto leave = [&](const char* why) {
    std::string text = std::string("an unfinished change is left as it is (") + why + "): " + marker.c_str();
    for (const NTXString& name : pending)
      if (FileDBBinaryFile::exists(name)) text += std::string(", ") + name.c_str();
    traceSettled(text);
  };
  if (!m.read(marker.c_str())) return leave("its commit marker does not read");
  if (!m.names(names3[0].c_str(), 0)) {
    if (!m.names(pending[0].c_str(), 0)) return leave("its new key file is gone");
    // Not committed: the old files stand.
    if (!writer) return;
    removePending("a new file of an uncommitted change");
    if (::unlink(marker.c_str()) == 0) traceSettled(std::string("an uncommitted change removed: ") + marker.c_str());
    return;
  }
  // Committed: every other new file is in place or beside it.
  bool lies[3] = {false, false, false};
  for (int i = 1; i < 3; ++i) {
    if (!m.in[i] || m.names(names3[i].c_str(), i)) continue;
    if (!m.names(pending[i].c_str(), i)) return leave("a new file it names is gone");
    lies[i] = true;
  }
  for (int i = 1; i < 3; ++i) {
    if (!lies[i]) continue;
    if (!writer) {
      // A reader reads the new file where it lies.
      names3[i] = pending[i];
      continue;
    }
    try {
      FileDBBinaryFile::rename(pending[i], names3[i]);
      FileDBBinaryFile::syncFolder(names3[i]);
    } catch (const NTXException& e) {
      dbfileTraceException(e);
      return;
    }
  }
  if (writer && ::unlink(marker.c_str()) == 0) {
    traceSettled(std::string("a committed change finished: ") + marker.c_str());
    try {
      FileDBBinaryFile::syncFolder(marker);
    } catch (const NTXException& e) {
      dbfileTraceException(e);
    }
  }
}

void FileDBManager::installTogether(FileDBStorage* const tables[3], std::unique_ptr<FileDBPrepared> prepared[3],
                                    bool installed[3]) {
  DBFILE_TRACE(kSource, "installTogether");
  const NTXString marker = tables[0]->getFileName() + kFileDBCommitSuffix;
  const auto discardAll = [&] {
    for (int j = 2; j >= 0; --j)
      if (prepared[j] && !prepared[j]->name.empty()) FileDBStorage::discard(*prepared[j]);
  };
  NTXCommitMarker m;
  for (int i = 0; i < 3; ++i) {
    installed[i] = false;
    m.in[i] = tables[i] && prepared[i];
    if (m.in[i] && !NTXCommitMarker::idOf(prepared[i]->file.getFileDescriptor(), m.ids[i])) {
      discardAll();
      fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED, "fstat-" + prepared[i]->name);
    }
  }
  // The marker names the new files before any of them takes a name of the database:
  // only files it names are ever renamed into place by another connection.
  if (int rc = dbfileFault("commit")) {
    discardAll();
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DB_CREATE_FAILED, "commit marker-" + marker, rc);
  }
  // The key file's rename commits the change; the others follow it, and one that
  // cannot is renamed into place by the next writer (settleChange).
  const auto install = [&](int i) {
    if (i == 0) {
      tables[0]->install(*prepared[0]);
      return installed[0] = true;
    }
    try {
      tables[i]->install(*prepared[i]);
      return installed[i] = true;
    } catch (const NTXException& e) {
      dbfileTraceException(e);
      return false;
    }
  };
  int rc = 0;
  NTXCommitResult done = NTXCommitResult::NOT_BEGUN;
  try {
    done = ntx_commit_change(marker.c_str(), m, install, rc);
  } catch (...) {
    // Nothing is committed: the marker is gone, and every new file goes.
    if (!installed[0]) discardAll();
    throw;
  }
  if (done == NTXCommitResult::NOT_BEGUN) {
    discardAll();
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DB_CREATE_FAILED, "commit marker-" + marker, rc);
  }
  if (done == NTXCommitResult::FINISHED) {
    try {
      FileDBBinaryFile::syncFolder(marker);
    } catch (const NTXException& e) {
      dbfileTraceException(e);
    }
  }
}

// ---- tables

bool FileDBManager::isKeyEnabled() { return d_keyTable != nullptr; }
bool FileDBManager::isKeyPairEnabled() { return d_keyPairTable != nullptr; }
bool FileDBManager::isCRLEnabled() { return d_crlTable != nullptr; }

namespace {

// Connects a table, creating its file when it is missing (also for a read-only
// connection, which then holds the new file read-only).  A new file whose connect
// fails stays, as the files of a failing create do.
template <class Table>
void enableTable(Table*& table, const NTXDBConnectInfo::FILE& d, const NTXString& name) {
  table = connectOrNull<Table>(d, name);
  if (table) return;
  Table::newFile(d, name);
  table = Table::connectFile(d, name);
}

}  // namespace

void FileDBManager::enableKey() {
  DBFILE_TRACE(kSource, "enableKey");
  if (d_keyTable) return;
  NTXMutexLocker hold(&dbfileConnectionMutex());
  enableTable(d_keyTable, d_descriptor, fileName(0, d_descriptor.keyDBExtension));
}

void FileDBManager::enableKeyPair() {
  DBFILE_TRACE(kSource, "enableKeyPair");
  if (d_keyPairTable) return;
  NTXMutexLocker hold(&dbfileConnectionMutex());
  enableTable(d_keyPairTable, d_descriptor, fileName(1, d_descriptor.requestDBExtension));
}

void FileDBManager::enableCRL() {
  DBFILE_TRACE(kSource, "enableCRL");
  if (d_crlTable) return;
  NTXMutexLocker hold(&dbfileConnectionMutex());
  enableTable(d_crlTable, d_descriptor, fileName(2, d_descriptor.crlDBExtension));
}

// ---- database-wide values: the first enabled table answers

namespace {

template <class F>
auto firstTable(FileDBStorage* k, FileDBStorage* r, FileDBStorage* c, F f, decltype(f(*k)) none) {
  for (FileDBStorage* s : {k, r, c})
    if (s) {
      NTXMutexLocker hold(&s->getMutex());
      return f(*s);
    }
  return none;
}

}  // namespace

int FileDBManager::getDBVersion() {
  DBFILE_TRACE(kSource, "getDBVersion");
  return firstTable(d_keyTable, d_keyPairTable, d_crlTable,
                    [](FileDBStorage& s) { return static_cast<int>(s.getMajorVersion()); }, 0);
}

bool FileDBManager::hasDBPasswordExpired() {
  DBFILE_TRACE(kSource, "hasDBPasswordExpired");
  return firstTable(d_keyTable, d_keyPairTable, d_crlTable, [](FileDBStorage& s) { return s.hasPasswordExpired(); },
                    false);
}

long FileDBManager::getDBPasswordExpirationTime() {
  DBFILE_TRACE(kSource, "getDBPasswordExpirationTime");
  return firstTable(d_keyTable, d_keyPairTable, d_crlTable,
                    [](FileDBStorage& s) { return static_cast<long>(s.getPasswordExpirationTime()); }, 0L);
}

NTXString FileDBManager::getDBLabel() {
  DBFILE_TRACE(kSource, "getDBLabel");
  return firstTable(d_keyTable, d_keyPairTable, d_crlTable, [](FileDBStorage& s) { return s.getLabel(); },
                    NTXString());
}

void FileDBManager::setDBPasswordExpirationTime(long time) {
  DBFILE_TRACE(kSource, "setDBPasswordExpirationTime");
  requireWrite(__LINE__);
  for (FileDBStorage* s : {static_cast<FileDBStorage*>(d_keyTable), static_cast<FileDBStorage*>(d_keyPairTable),
                           static_cast<FileDBStorage*>(d_crlTable)})
    if (s) {
      NTXMutexLocker hold(&s->getMutex());
      s->setPasswordExpirationTime(static_cast<uint32_t>(time));
    }
}

void FileDBManager::setDBLabel(const NTXString& label) {
  DBFILE_TRACE(kSource, "setDBLabel");
  requireWrite(__LINE__);
  for (FileDBStorage* s : {static_cast<FileDBStorage*>(d_keyTable), static_cast<FileDBStorage*>(d_keyPairTable),
                           static_cast<FileDBStorage*>(d_crlTable)})
    if (s) {
      NTXMutexLocker hold(&s->getMutex());
      s->setLabel(label);
    }
}

void FileDBManager::deleteDBOnDisconnect() {
  DBFILE_TRACE(kSource, "deleteDBOnDisconnect");
  requireWrite(__LINE__);
  d_deleteOnDisconnect = true;
}

void FileDBManager::setDBPassword(const NTXASNCBuffer& oldPassword, const NTXASNCBuffer& newPassword,
                                  long expirationTime) {
  DBFILE_TRACE(kSource, "setDBPassword");
  NTXASNKeyRecordContainer noKeys(NTXOWNERSHIP_OWNER);
  NTXASNKeyPairRecordContainer noPairs(NTXOWNERSHIP_OWNER);
  setDBPasswordAndRecords(oldPassword, newPassword, expirationTime, noKeys, noPairs);
}

void FileDBManager::setDBPasswordAndRecords(const NTXASNCBuffer& oldPassword, const NTXASNCBuffer& newPassword,
                                            long expirationTime, NTXASNKeyRecordContainer& keyRecords,
                                            NTXASNKeyPairRecordContainer& keyPairRecords) {
  DBFILE_TRACE(kSource, "setDBPasswordAndRecords");
  requireWrite(__LINE__);
  const NTXBuffer oldPw = effective(oldPassword), newPw = effective(newPassword);
  if (keyRecords.size() > 0 && !d_keyTable) fail(__LINE__, NTXDB_ERR_KEY_TABLE_NOT_ENABLED);
  if (keyPairRecords.size() > 0 && !d_keyPairTable) fail(__LINE__, NTXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED);
  // The whole database changes at once: no connection comes or goes meanwhile, and
  // every table is held (in the order key, request, CRL).  Table by table, a failure
  // part-way would leave the key file on the new password and the request file on the
  // old one, and the database would then open under neither.
  NTXMutexLocker connecting(&dbfileConnectionMutex());
  std::unique_ptr<NTXMutexLocker> holdKey, holdPair, holdCrl;
  if (d_keyTable) holdKey.reset(new NTXMutexLocker(&d_keyTable->getMutex()));
  if (d_keyPairTable) holdPair.reset(new NTXMutexLocker(&d_keyPairTable->getMutex()));
  if (d_crlTable) holdCrl.reset(new NTXMutexLocker(&d_crlTable->getMutex()));
  FileDBStorage* tables[3] = {d_keyTable, d_keyPairTable, d_crlTable};
  for (FileDBStorage* s : tables)
    if (s && !s->holdsPassword(oldPw)) fail(__LINE__, NTXDB_ERR_INVALID_DB_PASSWORD);
  if (dbfileEqualBytes(oldPw.getValue(), oldPw.getLength(), newPw.getValue(), newPw.getLength()))
    fail(__LINE__, NTXDB_ERR_INVALID_DB_PASSWORD);

  FileDBRewrite plans[3];
  if (d_keyTable && keyRecords.size() > 0) plans[0] = d_keyTable->planReplacements(keyRecords);
  if (d_keyPairTable && keyPairRecords.size() > 0) plans[1] = d_keyPairTable->planReplacements(keyPairRecords);
  std::unique_ptr<FileDBPrepared> prepared[3];
  try {
    for (int i = 0; i < 3; ++i) {
      if (!tables[i]) continue;
      plans[i].setExpiration = true;
      plans[i].expiration = static_cast<uint32_t>(expirationTime);
      plans[i].password = &newPw;
      prepared[i] = tables[i]->prepare(plans[i], tables[i]->getFileName() + kPending);
    }
  } catch (...) {
    for (int i = 2; i >= 0; --i)
      if (prepared[i]) FileDBStorage::discard(*prepared[i]);
    throw;
  }
  // Made either way once the key file is renamed (installTogether).
  bool installed[3];
  installTogether(tables, prepared, installed);
  for (int i = 0; i < 3; ++i)
    if (installed[i]) tables[i]->adoptPassword(newPw);
  if (d_keyTable && keyRecords.size() > 0) d_keyTable->reloadIndexes();
  if (d_keyPairTable && keyPairRecords.size() > 0) d_keyPairTable->reloadIndexes();
  // A duplicate of this manager connects with the new password: the key store makes
  // its stores over a duplicate, and one made after the change would be refused by the
  // files, as would a table enabled later keyed with the old password.
  d_descriptor.setLogicalDBPassword(newPw.get());
}
