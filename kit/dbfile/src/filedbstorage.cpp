// FileDBStorage: opening and validating a database file, the file map, and the
// whole-file rewrite every change goes through.
#include "kit/dbfile/src/filedbstorage.h"

#include <errno.h>
#include <unistd.h>

#include <ctime>
#include <map>

#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/runtime/ntxstaletemp.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/dbfile/src/dbfileglobal.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbrecordfields.h"

namespace {

const char kSource[] = "dbfile/src/filedbstorage";

// One open file and the number of connections that share it. The map does not own the storage:
// removing an entry or the whole map deletes no FileDBStorage.
struct FileMapEntry {
  FileDBStorage* storage;
  uint64_t count;
};
typedef std::map<NTXString, FileMapEntry> FileMap;
FileMap* s_fileMap = nullptr;

// The map is made on the first call, and again on the first call after releaseFileMap.
FileMap& fileMap() {
  NTXMutexLocker hold(&dbfileFileMapMutex());
  if (!s_fileMap) s_fileMap = new FileMap;
  return *s_fileMap;
}

[[noreturn]] void fail(int line, int code, const NTXString& message = "") {
  throw NTXDBException(kSource, line, code, message);
}

NTXBuffer passwordOf(const NTXDBConnectInfo::OBJECT& d) { return d.logicalDBPassword.getPassword(); }

bool isV4(const FileDBHeader& h) { return h.isKindOf(FileDBHeaderV4::getClassName()); }

// Reads the first word of the slot and leaves the cursor behind it. Code that reads the slot
// afterwards has to set its own position.
uint32_t stateOf(FileDBBuffer& slot) {
  slot.setPosition(0);
  uint32_t state = 0;
  slot.get(state);
  return state;
}

}  // namespace

// Opens an existing file and checks it in stages, each of which throws on failure. The record
// indexes are not built here, and the highest record id stays 0 until it is set from buildIndexes.
FileDBStorage::FileDBStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName)
    : d_descriptor(descriptor), d_fileName(fileName), d_file(fileName, descriptor.accessMode),
      d_highestRecordId(0), d_purgeNeeded(false) {
  DBFILE_TRACE(kSource, "FileDBStorage::ctor");
  const NTXKRYAlgorithmFactory* provider = d_descriptor.kryAlgorithmFactory;
  try {
    // Version 3 is tried first, and any NTXException from these three steps leads to the version 4
    // attempt. If that fails as well, its exception is the one the caller sees.
    d_header.reset(new FileDBHeaderV3(provider, d_file));
    d_header->validateConstants();
    d_header->validateMajorVersion();
  } catch (const NTXException&) {
    dbfileTraceText(kDBFileTrace, NTXTRACE_TYPE_EXCEPTION, kSource, __LINE__, "Exception attaching to V3 KDB.");
    d_header.reset(new FileDBHeaderV4(provider, d_file));
    d_header->validateConstants();
    d_header->validateMajorVersion();
  }
  if (d_descriptor.connectType == NTXDBConnectInfo::OPEN_FIPS && !isV4(*d_header))
    fail(__LINE__, NTXDB_ERR_INVALID_DB_MAJOR);
  const NTXBuffer password = passwordOf(d_descriptor);
  // The password is checked against the header before the record count and record length are used
  // for anything.
  d_header->validatePasswordHeaderHash(password);
  const uint32_t n = d_header->getRecordsAllocated(), length = d_header->getFixedRecordLength();
  // Slots of no length pass the size check with any count, and the database hash would
  // then digest up to 2^32 empty slots: the open would hang.
  if (n > 0 && length == 0) fail(__LINE__, NTXDB_ERR_DB_CORRUPTION);
  d_header->validatePasswordDatabaseHash(d_file, password);
  // The size as the header's 32-bit fields give it.
  const uint32_t expected = d_header->getSize() + n * length;
  if (expected != d_file.getSize()) fail(__LINE__, NTXDB_ERR_DB_CORRUPTION);
  // Without slots the length is bounded by nothing in the file: the buffers wait for the first read.
  if (n > 0) allocateRecordBuffers();
}

void FileDBStorage::allocateRecordBuffers() {
  const uint32_t length = d_header->getFixedRecordLength();
  d_recordBuffer1.reset(new FileDBBuffer(length));
  d_recordBuffer2.reset(new FileDBBuffer(length));
}

// Allocates on first use for a file opened without slots. Both buffers are made together, at the
// record length the header has at that moment.
FileDBBuffer& FileDBStorage::firstRecordBuffer() {
  if (!d_recordBuffer1) allocateRecordBuffers();
  return *d_recordBuffer1;
}

FileDBStorage::~FileDBStorage() {
  DBFILE_TRACE(kSource, "FileDBStorage::dtor");
  // Deleted slots are dropped when the storage goes away, and only if it was opened for writing,
  // as prepare refuses a rewrite in any other mode. No exception may leave a destructor during
  // unwinding without ending the program, hence the two catch blocks.
  if (d_purgeNeeded && d_descriptor.accessMode == NTXDBConnectInfo::READ_WRITE) {
    try {
      purge();
    } catch (const NTXException& e) {
      // The file stays as it was, deleted slots and all, and opens again.
      dbfileTraceText(kDBFileTrace, NTXTRACE_TYPE_EXCEPTION, kSource, __LINE__,
                      "Purging deleted records failed; the file keeps them.");
      dbfileTraceException(e);
    } catch (...) {
      dbfileTraceText(kDBFileTrace, NTXTRACE_TYPE_EXCEPTION, kSource, __LINE__,
                      "Purging deleted records failed; the file keeps them.");
    }
  }
}

NTXString FileDBStorage::getClassName() { return "FileDBStorage"; }
NTXString FileDBStorage::getInstanceName() const { return getClassName(); }
bool FileDBStorage::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

// ---- creating and sharing

void FileDBStorage::newFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName,
                            uint8_t minorVersion, const unsigned char* fileType) {
  DBFILE_TRACE(kSource, "newFile");
  // A FIPS database (created or opened so) gets version 4 files only: a version 3 file
  // made for a connection opened OPEN_FIPS is one that connection refuses to open.
  const bool v4 = descriptor.connectType == NTXDBConnectInfo::CREATE_FIPS ||
                  descriptor.connectType == NTXDBConnectInfo::OPEN_FIPS;
  std::unique_ptr<FileDBHeader> header;
  if (v4)
    header.reset(new FileDBHeaderV4(descriptor.kryAlgorithmFactory));
  else
    header.reset(new FileDBHeaderV3(descriptor.kryAlgorithmFactory));
  header->setMinorVersionNumber(minorVersion);
  header->setFileType(fileType);
  header->setFixedRecordLength(kNewRecordLength);
  const NTXBuffer password = passwordOf(descriptor);
  header->setPasswordHeaderHash(password);
  std::unique_ptr<FileDBDatabaseHash> hash(header->newDatabaseHash(password));
  // Finished without any slot added: this is the database hash of a file with no records. Such a
  // hash is still needed, because opening validates it whatever the count.
  header->setPasswordDatabaseHashValue(hash->finish());
  // Written beside the name and linked to it once whole, so a crash never leaves a
  // partial file under the database's name; the link fails when the name exists, so
  // no other creator's file is replaced.
  FileDBBinaryFile file;
  file.openSibling(fileName, "");
  const NTXString temp(file.getFileName());
  try {
    header->persist(file);
    file.sync();
    if (::link(temp.c_str(), fileName.c_str()) != 0) {
      // errno is saved at once, since building the exception or any later call could overwrite it.
      const int e = errno;
      if (e != EPERM && e != EOPNOTSUPP)
        throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DB_CREATE_FAILED, "ntx_openExclusive-" + fileName, e);
      // A file system without links: the file is made in place.
      FileDBBinaryFile direct;
      direct.openNew(fileName);
      header->persist(direct);
      direct.sync();
      direct.close();
    }
    FileDBBinaryFile::syncFolder(fileName);
  } catch (...) {
    file.close();
    ::unlink(temp.c_str());
    ntx_temporary_done(temp.c_str());
    throw;
  }
  // After a successful link the file has two names. Removing the temporary one leaves the database
  // under its own name.
  file.close();
  ::unlink(temp.c_str());
  ntx_temporary_done(temp.c_str());
}

FileDBStorage* FileDBStorage::findFileMap(const NTXString& fileName) {
  DBFILE_TRACE(kSource, "findFileMap");
  FileMap& map = fileMap();
  auto it = map.find(fileName);
  return it == map.end() ? nullptr : it->second.storage;
}

// Adds a connection to the file. The first call stores the storage with a count of 1; later ones
// raise the count and keep the storage already there, ignoring the pointer passed in. A file
// already open as another table class is refused, with the count unchanged.
void FileDBStorage::insertFileMap(const NTXString& fileName, FileDBStorage* storage, const NTXString& className) {
  DBFILE_TRACE(kSource, "insertFileMap");
  FileMap& map = fileMap();
  auto it = map.find(fileName);
  if (it == map.end()) {
    map.emplace(fileName, FileMapEntry{storage, 1});
    return;
  }
  if (it->second.storage->getInstanceName().compare(className) != 0) fail(__LINE__, NTXDB_ERR_DB_OPEN_FAILED);
  ++it->second.count;
}

// Returns the connections left. From a count of 2 it returns 1; the next call erases the entry and
// returns 0. An unknown name gives 0 too, so 0 does not prove that an entry was there.
uint64_t FileDBStorage::removeFileMap(const NTXString& fileName) {
  DBFILE_TRACE(kSource, "removeFileMap");
  FileMap& map = fileMap();
  auto it = map.find(fileName);
  if (it == map.end()) return 0;
  if (it->second.count <= 1) {
    map.erase(it);
    return 0;
  }
  return --it->second.count;
}

void FileDBStorage::releaseFileMap() {
  delete s_fileMap;
  s_fileMap = nullptr;
}

// Joins a file that is already open, or returns null when it is not in the map. The count is
// raised last, after the password and access mode have been accepted, so a refused connection
// leaves nothing to undo.
FileDBStorage* FileDBStorage::connectFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName,
                                          const NTXString& className) {
  DBFILE_TRACE(kSource, "connectFile");
  FileDBStorage* shared = findFileMap(fileName);
  if (!shared) return nullptr;
  if (!shared->holdsPassword(passwordOf(descriptor))) fail(__LINE__, NTXDB_ERR_INVALID_DB_PASSWORD);
  // The sharers use one open file in one mode. A writer cannot join a storage that was opened for
  // reading, while a reader may join one opened for writing.
  if (descriptor.accessMode == NTXDBConnectInfo::READ_WRITE &&
      shared->d_descriptor.accessMode != NTXDBConnectInfo::READ_WRITE)
    fail(__LINE__, NTXDB_ERR_DB_LOCK_FAILED);
  insertFileMap(fileName, shared, className);
  return shared;
}

bool FileDBStorage::holdsPassword(const NTXBuffer& password) const {
  const NTXBuffer mine = passwordOf(d_descriptor);
  return dbfileEqualBytes(mine.getValue(), mine.getLength(), password.getValue(), password.getLength());
}

void FileDBStorage::adoptPassword(const NTXBuffer& password) { d_descriptor.setLogicalDBPassword(password.get()); }

// ---- reading

void FileDBStorage::readSlot(uint64_t index, FileDBBuffer& slot) { readSlotAt(slotPosition(index), slot); }

// The reset clears what the buffer held before. The length read is that of the current header,
// which may be less than the buffer's capacity: prepare relies on this to widen slots.
void FileDBStorage::readSlotAt(uint64_t filePosition, FileDBBuffer& slot) {
  d_file.setPosition(static_cast<int64_t>(filePosition), 1);
  slot.reset();
  slot.read(d_file, d_header->getFixedRecordLength());
}

bool FileDBStorage::isRecordDeleted(FileDBBuffer& slot) {
  DBFILE_TRACE(kSource, "isRecordDeleted");
  return stateOf(slot) == kFileDBRecordDeleted;
}

uint8_t FileDBStorage::getMajorVersion() const { return d_header->getMajorVersionNumber(); }
uint32_t FileDBStorage::getPasswordExpirationTime() const { return d_header->getPasswordExpirationTime(); }
NTXString FileDBStorage::getLabel() const { return d_header->getFileLabel(); }

bool FileDBStorage::hasPasswordExpired() const {
  const uint32_t t = d_header->getPasswordExpirationTime();
  // An expiration time of 0 means the password does not expire. The bound is inclusive: with a
  // time of 1000, second 999 is still valid and second 1000 is expired.
  return t != 0 && static_cast<uint64_t>(std::time(nullptr)) >= t;
}

// Finds a record length that holds neededLength by adding whole steps to the present one. If the
// step were 1000, a length of 2000 and a need of 3500 would give 4000. The result is never below a
// present length, and a present length of 0 starts from kNewRecordLength.
uint32_t FileDBStorage::lengthFor(uint64_t neededLength) const {
  uint64_t length = d_header->getFixedRecordLength();
  if (length == 0) length = kNewRecordLength;
  while (length < neededLength) length += kRecordLengthStep;
  // The header holds the record length in 32 bits: a longer one could not be described.
  if (length > UINT32_MAX) fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED);
  return static_cast<uint32_t>(length);
}

// ---- the rewrite

std::unique_ptr<FileDBPrepared> FileDBStorage::prepare(const FileDBRewrite& plan, const NTXString& tempName) {
  DBFILE_TRACE(kSource, "prepare");
  if (d_descriptor.accessMode != NTXDBConnectInfo::READ_WRITE) fail(__LINE__, NTX_ERR_NOT_SUPPORTED);
  const uint64_t headerSize = d_header->getSize();
  const uint32_t length = d_header->getFixedRecordLength();
  const uint64_t n = d_header->getRecordsAllocated();
  // Slots can grow but not shrink: a smaller or unset length in the plan keeps the present one.
  const uint32_t newLength = plan.recordLength > length ? plan.recordLength : length;
  uint64_t kept = n;
  // Dropping slots takes a first pass just for counting, because the header needs the final record
  // count before the slots are written.
  if (plan.dropDeleted) {
    kept = 0;
    FileDBBuffer slot(length);
    for (uint64_t i = 0; i < n; ++i) {
      readSlot(i, slot);
      if (stateOf(slot) == kFileDBRecordInUse) ++kept;
    }
  }
  // Computed in 64 bits. The count is tested before the product, so two factors below 2^32 are
  // multiplied and the size test cannot be fooled by a wrap.
  const uint64_t total = kept + plan.appended.size();
  // The header's records allocated and the size check are 32-bit: a file past 4 GiB
  // could not be described by its header and would never open again.
  if (total > UINT32_MAX || headerSize + total * newLength > kMaxFileSize) fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED);

  std::unique_ptr<FileDBPrepared> p(new FileDBPrepared);
  // The changes go into a copy, so a failure further down leaves d_header describing the file that
  // is still in use.
  p->header.reset(FileDBHeader::copyOf(*d_header, d_descriptor.kryAlgorithmFactory));
  if (plan.setMinor) p->header->setMinorVersionNumber(plan.minor);
  if (plan.setExpiration) p->header->setPasswordExpirationTime(plan.expiration);
  if (plan.setLabel) p->header->setFileLabel(plan.label);
  p->header->setFixedRecordLength(newLength);
  p->header->setRecordsAllocated(static_cast<uint32_t>(total));
  // A new password in the plan applies to both hashes of the new file; otherwise the present one
  // is used again.
  const NTXBuffer password = plan.password ? *plan.password : passwordOf(d_descriptor);
  p->header->setPasswordHeaderHash(password);
  std::unique_ptr<FileDBDatabaseHash> hash(p->header->newDatabaseHash(password));

  p->file.openSibling(d_fileName, tempName);
  p->name = NTXString(p->file.getFileName());
  try {
    // The new file is the old one's: a change by root or by a member of the group does
    // not take the store from its owner.
    if (int e = ntx_copy_owner_and_mode(d_file.getFileDescriptor(), p->file.getFileDescriptor()))
      throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DB_WRITE_FAILED, "fchmod-" + p->name, e);
    // The buffer has the new length while readSlot fills in the old one. Growing from 2000 to
    // 3000, each slot carries its 2000 bytes and then 1000 bytes as the reset left them.
    FileDBBuffer slot(newLength);
    // Writing starts behind the space for the header. The header itself goes in last, since it
    // contains the database hash, which is known only after the final slot.
    p->file.setPosition(static_cast<int64_t>(headerSize), 1);
    // The new slots go out a window at a time.
    std::vector<unsigned char> out;
    out.reserve(kWindowBytes > newLength ? kWindowBytes : newLength);
    // Collects slots and writes them out before the window would overflow. With a window of 10000
    // and slots of 4000, the third slot first sends out the 8000 bytes held. A slot larger than
    // the window is held alone. The hash takes each slot in file order and at its full new length,
    // padding included.
    const auto emit = [&](const unsigned char* bytes) {
      if (!out.empty() && out.size() + newLength > kWindowBytes) {
        p->file.write(out.data(), out.size());
        out.clear();
      }
      out.insert(out.end(), bytes, bytes + newLength);
      hash->addSlot(bytes, newLength);
    };
    for (uint64_t i = 0; i < n; ++i) {
      readSlot(i, slot);
      // Must be the same test as in the counting pass, or the header's record count would differ
      // from the slots written. Anything not in use is dropped, not just the deleted state.
      if (plan.dropDeleted && stateOf(slot) != kFileDBRecordInUse) continue;
      // The index is that of the slot in the old file. If slot 1 of three is dropped, the last
      // slot still arrives here as 2 although it is written second.
      if (plan.edit) plan.edit(i, slot);
      emit(slot.data());
    }
    for (const FileDBBuffer* extra : plan.appended) {
      // An appended buffer made for a shorter record would be read past its end by emit.
      if (extra->getCapacity() < newLength) fail(__LINE__, NTX_ERR_INVALID_ARGUMENT);
      emit(extra->data());
    }
    // The last, partly filled window is still in memory at this point.
    if (!out.empty()) p->file.write(out.data(), out.size());
    p->header->setPasswordDatabaseHashValue(hash->finish());
    p->header->persist(p->file);
    if (p->file.getSize() != headerSize + total * newLength) fail(__LINE__, NTXDB_ERR_DB_WRITE_FAILED, p->name);
    // The data must be on disk before install renames the file into place; otherwise a crash could
    // leave the database's name on incomplete contents.
    p->file.sync();
  } catch (...) {
    discard(*p);
    throw;
  }
  return p;
}

// Cleans up after a failed rewrite. A failing close is traced and not passed on, so the temporary
// file is still removed.
void FileDBStorage::discard(FileDBPrepared& p) {
  DBFILE_TRACE(kSource, "discard");
  if (p.file.isOpen()) {
    try {
      p.file.close();
    } catch (const NTXException& e) {
      dbfileTraceException(e);
    }
  }
  // The name is empty once install has renamed the file, and also when none was ever made. In both
  // cases there is no temporary file to unlink.
  if (!p.name.empty()) {
    ::unlink(p.name.c_str());
    ntx_temporary_done(p.name.c_str());
  }
}

void FileDBStorage::install(FileDBPrepared& p) {
  DBFILE_TRACE(kSource, "install");
  // The rename is the point of no return. If it throws, p keeps its temporary name and the
  // caller's discard removes the file, with the old database unchanged.
  FileDBBinaryFile::rename(p.name, d_fileName);
  p.file.setFileName(d_fileName);
  // Cleared right after the rename, so a later discard cannot treat the file as temporary.
  p.name = NTXString();
  try {
    FileDBBinaryFile::syncFolder(d_fileName);
  } catch (const NTXException& e) {
    // The new file is in place; only its lasting through a power loss is in doubt.
    dbfileTraceException(e);
  }
  // Carry on with the new file (locked since it was made); the old one goes.
  d_file.swap(p.file);
  // After the swap p.file is the old file. Failing to close it does not undo the change, so the
  // error is only traced.
  try {
    p.file.close();
  } catch (const NTXException& e) {
    dbfileTraceException(e);
  }
  // The old length has to be read before the header is replaced. Slot buffers fit one record
  // length and are made anew when it changes; otherwise they are kept.
  const uint32_t oldLength = d_header->getFixedRecordLength();
  d_header = std::move(p.header);
  const uint32_t length = d_header->getFixedRecordLength();
  if (length != oldLength) allocateRecordBuffers();
}

// The one way a change reaches the file: prepare builds the new file and install puts it in place.
// The steps are separate so that other callers can do something between them.
void FileDBStorage::rewrite(const FileDBRewrite& plan) {
  DBFILE_TRACE(kSource, "rewrite");
  std::unique_ptr<FileDBPrepared> p = prepare(plan, "");
  try {
    install(*p);
  } catch (...) {
    discard(*p);
    throw;
  }
}

// ---- changes of the whole file

void FileDBStorage::purge() {
  DBFILE_TRACE(kSource, "purge");
  FileDBRewrite plan;
  plan.dropDeleted = true;
  rewrite(plan);
  // Reached only when the rewrite succeeded. After a failure the flag stays set.
  d_purgeNeeded = false;
}

void FileDBStorage::resize(uint64_t neededLength) {
  DBFILE_TRACE(kSource, "resize");
  const uint32_t length = lengthFor(neededLength);
  if (length == d_header->getFixedRecordLength()) return;
  FileDBRewrite plan;
  plan.recordLength = length;
  rewrite(plan);
  // The indexes hold file positions, and these move with the record length. Behind a header of
  // 1000 bytes, slot 2 lies at 1400 with a length of 200 but at 1600 with 300. Without the
  // rebuild, look-ups would read from the wrong place.
  d_highestRecordId = buildIndexes();
}

void FileDBStorage::setMinorVersion(uint8_t value) {
  DBFILE_TRACE(kSource, "setMinorVersion");
  FileDBRewrite plan;
  plan.setMinor = true;
  plan.minor = value;
  rewrite(plan);
}

void FileDBStorage::setPasswordExpirationTime(uint32_t value) {
  DBFILE_TRACE(kSource, "setPasswordExpirationTime");
  FileDBRewrite plan;
  plan.setExpiration = true;
  plan.expiration = value;
  rewrite(plan);
}

void FileDBStorage::setLabel(const NTXString& label) {
  DBFILE_TRACE(kSource, "setLabel");
  FileDBRewrite plan;
  plan.setLabel = true;
  plan.label = label;
  rewrite(plan);
}

void FileDBStorage::incrRecordsAllocated() {
  DBFILE_TRACE(kSource, "incrRecordsAllocated");
  FileDBBuffer extra(d_header->getFixedRecordLength());
  readSlot(d_header->getRecordsAllocated(), extra);
  FileDBRewrite plan;
  plan.appended.push_back(&extra);
  rewrite(plan);
}

void FileDBStorage::setPasswordDatabaseHash() {
  DBFILE_TRACE(kSource, "setPasswordDatabaseHash");
  // An empty plan copies the slots unchanged, while prepare computes both hashes anew as it does
  // for any rewrite.
  rewrite(FileDBRewrite());
}

// Changes the password by rewriting the file under the new one. A wrong old password and a new one
// equal to the old are both refused, with the same code.
void FileDBStorage::setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword,
                                uint32_t expirationTime) {
  DBFILE_TRACE(kSource, "setPassword");
  if (!holdsPassword(oldPassword)) fail(__LINE__, NTXDB_ERR_INVALID_DB_PASSWORD);
  if (dbfileEqualBytes(oldPassword.getValue(), oldPassword.getLength(), newPassword.getValue(),
                       newPassword.getLength()))
    fail(__LINE__, NTXDB_ERR_INVALID_DB_PASSWORD);
  FileDBRewrite plan;
  plan.setExpiration = true;
  plan.expiration = expirationTime;
  // The plan keeps a pointer, not a copy, so the password must outlive the rewrite; the caller's
  // reference does.
  plan.password = &newPassword;
  rewrite(plan);
  // Done last: if the rewrite throws, the storage keeps the old password, which still matches the
  // file on disk.
  adoptPassword(newPassword);
}
