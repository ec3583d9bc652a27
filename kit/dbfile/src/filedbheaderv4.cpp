// FileDBHeaderV4: the HMAC-SHA1 header of 88 bytes.
#include <cstring>
#include <memory>

#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/dbfile/inc/filedbbinaryfile.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbheader.h"

namespace {

// Computes, stores and checks the two HMAC-SHA1 hashes of the 88-byte header, and reads and writes
// it as block, header hash and database hash. The password is the HMAC key, so the header keeps a
// factory and makes a new keyed digest for each computation. The database hash is one HMAC running
// over the header and all slots. Its object is therefore fed in slot order and finished once,
// after the last slot.
const char kSource[] = "dbfile/src/filedbheaderv4";

// A fresh HMAC-SHA1 keyed with the password, for one computation.
NTXKRYDigestAlgorithm* keyedDigest(const NTXKRYAlgorithmFactory* provider, const NTXBuffer& password, int line) {
  // A missing factory and a factory that makes no such digest end in the same exception. The
  // caller owns the digest returned.
  NTXKRYDigestAlgorithm* d = provider ? provider->make_SHA1_KeyedDigestAlgorithm(password.get()) : nullptr;
  if (!d) throw NTXDBException(kSource, line, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
  return d;
}

// HMAC over block || header hash || slot 0 || ... || slot n-1.
class V4DatabaseHash : public FileDBDatabaseHash {
 public:
  // Takes ownership of hmac and starts it with the block and header hash, which must both be final
  // by now.
  V4DatabaseHash(NTXKRYDigestAlgorithm* hmac, const unsigned char* block, const unsigned char* headerHash)
      : d_hmac(hmac) {
    d_hmac->digestDataInit();
    d_hmac->digestDataUpdate(NTXASNCBuffer(block, FileDBHeader::kBlockSize));
    d_hmac->digestDataUpdate(NTXASNCBuffer(headerHash, FileDBHeaderV4::kHashSize));
  }
  void addSlot(const unsigned char* slot, uint64_t length) override {
    // No init or final here: the HMAC runs on from the previous slot, so swapping two slots
    // changes the result.
    d_hmac->digestDataUpdate(NTXASNCBuffer(slot, static_cast<unsigned>(length)));
  }
  // Ends the running HMAC; no slot may follow.
  NTXBuffer finish() override { return d_hmac->digestDataFinal(); }

 private:
  std::unique_ptr<NTXKRYDigestAlgorithm> d_hmac;
};

}  // namespace

// Keeps a duplicate of the factory, so the caller's may go away before the header does. A null one
// is accepted and shows up as an exception once a hash is computed.
FileDBHeaderV4::FileDBHeaderV4(const NTXKRYAlgorithmFactory* provider)
    : d_provider(provider ? provider->duplicate() : nullptr) {
  DBFILE_TRACE(kSource, "FileDBHeaderV4::ctor");
  setMajorVersionNumber(4);
  std::memset(d_headerHash, 0, sizeof d_headerHash);
  std::memset(d_databaseHash, 0, sizeof d_databaseHash);
}

FileDBHeaderV4::FileDBHeaderV4(const NTXKRYAlgorithmFactory* provider, FileDBBinaryFile& file)
    : FileDBHeaderV4(provider) {
  DBFILE_TRACE(kSource, "FileDBHeaderV4::ctor");
  // Delegated: the destructor releases what the first constructor made when a read
  // fails.
  file.setPosition(0, 1);
  unsigned char block[kBlockSize];
  file.read(block, sizeof block);
  // The file's major version replaces the 4 set by the first constructor and is not checked here.
  setBuffer(block);
  // The reads follow one another: header hash at offsets 48 to 67, database hash at 68 to 87.
  file.read(d_headerHash, kHashSize);
  file.read(d_databaseHash, kHashSize);
}

// The factory comes from the argument, not from other, so a copy made with a null provider can
// hold the hashes but not compute them.
FileDBHeaderV4::FileDBHeaderV4(const FileDBHeaderV4& other, const NTXKRYAlgorithmFactory* provider)
    : FileDBHeader(other), d_provider(provider ? provider->duplicate() : nullptr) {
  std::memcpy(d_headerHash, other.d_headerHash, kHashSize);
  std::memcpy(d_databaseHash, other.d_databaseHash, kHashSize);
}

FileDBHeaderV4::~FileDBHeaderV4() {
  DBFILE_TRACE(kSource, "FileDBHeaderV4::dtor");
  delete d_provider;
}

FileDBHeaderV4& FileDBHeaderV4::operator=(const FileDBHeaderV4& other) {
  if (&other == this) return *this;
  // Block and hashes are copied while d_provider stays, as each header deletes its own.
  FileDBHeader::operator=(other);
  std::memcpy(d_headerHash, other.d_headerHash, kHashSize);
  std::memcpy(d_databaseHash, other.d_databaseHash, kHashSize);
  return *this;
}

NTXString FileDBHeaderV4::getClassName() { return "FileDBHeaderV4"; }
NTXString FileDBHeaderV4::getInstanceName() const { return getClassName(); }
// The base name matches too, which lets code that knows just FileDBHeader accept this version.
bool FileDBHeaderV4::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || FileDBHeader::isKindOf(name);
}

// Also the offset of slot 0: with slots of 100 bytes, slot 2 starts at 88 + 2 * 100 = 288.
uint32_t FileDBHeaderV4::getSize() const { return kSize; }
NTXBuffer FileDBHeaderV4::getPasswordHeaderHash() const { return NTXBuffer(static_cast<unsigned long>(kHashSize), d_headerHash); }
NTXBuffer FileDBHeaderV4::getPasswordDatabaseHash() const {
  return NTXBuffer(static_cast<unsigned long>(kHashSize), d_databaseHash);
}

NTXBuffer FileDBHeaderV4::computePasswordHeaderHash(const NTXBuffer& password) const {
  DBFILE_TRACE(kSource, "computePasswordHeaderHash");
  // Held by a unique_ptr so that the digest is freed even when an update throws.
  std::unique_ptr<NTXKRYDigestAlgorithm> hmac(keyedDigest(d_provider, password, __LINE__));
  hmac->digestDataInit();
  hmac->digestDataUpdate(NTXASNCBuffer(d_block, kBlockSize));
  return hmac->digestDataFinal();
}

// The result has its own digest and has already absorbed the header's bytes, so unlike the version
// 3 object it does not depend on this header staying alive. The caller deletes it.
FileDBDatabaseHash* FileDBHeaderV4::newDatabaseHash(const NTXBuffer& password) const {
  return new V4DatabaseHash(keyedDigest(d_provider, password, __LINE__), d_block, d_headerHash);
}

NTXBuffer FileDBHeaderV4::computePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const {
  DBFILE_TRACE(kSource, "computePasswordDatabaseHash");
  // The digest is first asked for inside this call, after the test for slots of length 0, so such
  // a header reports corruption even without a factory.
  return dbfileDatabaseHashOfFile(*this, file, password);
}

// Comes after the last change to the block and before the database hash, which includes this
// value.
void FileDBHeaderV4::setPasswordHeaderHash(const NTXBuffer& password) {
  DBFILE_TRACE(kSource, "setPasswordHeaderHash");
  const NTXBuffer h = computePasswordHeaderHash(password);
  std::memcpy(d_headerHash, h.getValue(kHashSize), kHashSize);
}

// Reads the slots back from the file, so they have to be there already; the header in the file
// changes at persist.
void FileDBHeaderV4::setPasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) {
  DBFILE_TRACE(kSource, "setPasswordDatabaseHash");
  setPasswordDatabaseHashValue(computePasswordDatabaseHash(file, password));
}

// Stores a finished value as it is, with no check against the block or the slots.
void FileDBHeaderV4::setPasswordDatabaseHashValue(const NTXBuffer& hash) {
  std::memcpy(d_databaseHash, hash.getValue(kHashSize), kHashSize);
}

// Joins 48 + 20 + 20 = 88 bytes and writes them at the start of the file. Stale hashes would be
// written as they stand.
void FileDBHeaderV4::persist(FileDBBinaryFile& file) {
  DBFILE_TRACE(kSource, "persist");
  unsigned char whole[kSize];
  std::memcpy(whole, d_block, kBlockSize);
  std::memcpy(whole + kBlockSize, d_headerHash, kHashSize);
  std::memcpy(whole + kBlockSize + kHashSize, d_databaseHash, kHashSize);
  file.setPosition(0, 1);
  file.write(whole, sizeof whole);
}

void FileDBHeaderV4::validateMajorVersion() const {
  DBFILE_TRACE(kSource, "validateMajorVersion");
  if (getMajorVersionNumber() != 4) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_MAJOR, "");
}

// Needs just the header, so a wrong password is found before any slot is read.
void FileDBHeaderV4::validatePasswordHeaderHash(const NTXBuffer& password) const {
  DBFILE_TRACE(kSource, "validatePasswordHeaderHash");
  const NTXBuffer h = computePasswordHeaderHash(password);
  if (!dbfileEqualBytes(h.getValue(), h.getLength(), d_headerHash, kHashSize))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_PASSWORD, "");
}

// Covers the slots in order as well as the header. Call it once the header hash has matched,
// because a wrong password fails here too, but as corruption.
void FileDBHeaderV4::validatePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const {
  DBFILE_TRACE(kSource, "validatePasswordDatabaseHash");
  const NTXBuffer h = computePasswordDatabaseHash(file, password);
  if (!dbfileEqualBytes(h.getValue(), h.getLength(), d_databaseHash, kHashSize))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DB_CORRUPTION, "");
}
