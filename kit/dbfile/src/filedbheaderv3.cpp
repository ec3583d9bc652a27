// FileDBHeaderV3: the MD5-based header of 80 bytes.
#include <cstring>

#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/dbfile/inc/filedbbinaryfile.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbheader.h"

namespace {

// Computes, stores and checks the two MD5 hashes of the 80-byte header, and reads and writes it as
// block, header hash and database hash. A header owns one MD5 object and lends it to the hash
// objects it creates. They can share it because every computation runs from init to final within a
// single call. Without a provider the header can still be read, copied and written, while anything
// that computes a hash throws.
const char kSource[] = "dbfile/src/filedbheaderv3";

// Takes the caller's line so the exception points there. As it never returns, callers may use
// d_md5 right after the null test.
[[noreturn]] void noDigest(int line) {
  throw NTXDBException(kSource, line, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
}

// MD5(block || header hash || password) XOR MD5(slot || password) for each slot.
class V3DatabaseHash : public FileDBDatabaseHash {
 public:
  V3DatabaseHash(NTXKRYDigestAlgorithm& md5, const unsigned char* block, const unsigned char* headerHash,
                 const NTXBuffer& password)
      : d_md5(md5), d_password(password) {
    // The starting value is computed at once from the block and header hash as they are now; later
    // changes to the header do not reach it.
    d_md5.digestDataInit();
    d_md5.digestDataUpdate(NTXASNCBuffer(block, FileDBHeader::kBlockSize));
    d_md5.digestDataUpdate(NTXASNCBuffer(headerHash, FileDBHeaderV3::kHashSize));
    d_md5.digestDataUpdate(d_password.get());
    const NTXBuffer h = d_md5.digestDataFinal();
    std::memcpy(d_hash, h.getValue(FileDBHeaderV3::kHashSize), FileDBHeaderV3::kHashSize);
  }
  void addSlot(const unsigned char* slot, uint64_t length) override {
    // A digest of its own for every slot, finished before the call returns, so nothing is pending
    // in d_md5 between slots.
    d_md5.digestDataInit();
    d_md5.digestDataUpdate(NTXASNCBuffer(slot, static_cast<unsigned>(length)));
    d_md5.digestDataUpdate(d_password.get());
    const NTXBuffer h = d_md5.digestDataFinal();
    const unsigned char* p = h.getValue(FileDBHeaderV3::kHashSize);
    // Folds the slot into the running value byte by byte: 0x5A with a slot byte of 0x0F becomes
    // 0x55.
    for (unsigned i = 0; i < FileDBHeaderV3::kHashSize; ++i) d_hash[i] ^= p[i];
  }
  // Leaves d_hash unchanged; before any slot is added it returns the starting value.
  NTXBuffer finish() override { return NTXBuffer(static_cast<unsigned long>(FileDBHeaderV3::kHashSize), d_hash); }

 private:
  // Borrowed from the header, which must outlive this object.
  NTXKRYDigestAlgorithm& d_md5;
  NTXBuffer d_password;
  unsigned char d_hash[FileDBHeaderV3::kHashSize];
};

}  // namespace

// A null provider, or one that makes no MD5, leaves d_md5 null. Both hashes are zero until they
// are set or read.
FileDBHeaderV3::FileDBHeaderV3(const NTXKRYAlgorithmFactory* provider)
    : d_md5(provider ? provider->make_MD5_DigestAlgorithm() : nullptr) {
  DBFILE_TRACE(kSource, "FileDBHeaderV3::ctor");
  setMajorVersionNumber(3);
  std::memset(d_headerHash, 0, sizeof d_headerHash);
  std::memset(d_databaseHash, 0, sizeof d_databaseHash);
}

FileDBHeaderV3::FileDBHeaderV3(const NTXKRYAlgorithmFactory* provider, FileDBBinaryFile& file)
    : FileDBHeaderV3(provider) {
  DBFILE_TRACE(kSource, "FileDBHeaderV3::ctor");
  // Delegated: the destructor releases what the first constructor made when a read
  // fails.
  file.setPosition(0, 1);
  unsigned char block[kBlockSize];
  file.read(block, sizeof block);
  // Replaces the major version 3 set by the first constructor with the file's own, so
  // validateMajorVersion has something to test.
  setBuffer(block);
  // Reads on from where the block ended: the header hash is at offsets 48 to 63, the database hash
  // at 64 to 79.
  file.read(d_headerHash, kHashSize);
  file.read(d_databaseHash, kHashSize);
}

// Makes its own MD5 object instead of taking other's pointer, since both destructors delete
// theirs.
FileDBHeaderV3::FileDBHeaderV3(const FileDBHeaderV3& other, const NTXKRYAlgorithmFactory* provider)
    : FileDBHeader(other), d_md5(provider ? provider->make_MD5_DigestAlgorithm() : nullptr) {
  std::memcpy(d_headerHash, other.d_headerHash, kHashSize);
  std::memcpy(d_databaseHash, other.d_databaseHash, kHashSize);
}

FileDBHeaderV3::~FileDBHeaderV3() {
  DBFILE_TRACE(kSource, "FileDBHeaderV3::dtor");
  delete d_md5;
}

FileDBHeaderV3& FileDBHeaderV3::operator=(const FileDBHeaderV3& other) {
  if (&other == this) return *this;
  // d_md5 is left out of the assignment: this header keeps its own, and copying the pointer would
  // lead to a double delete.
  FileDBHeader::operator=(other);
  std::memcpy(d_headerHash, other.d_headerHash, kHashSize);
  std::memcpy(d_databaseHash, other.d_databaseHash, kHashSize);
  return *this;
}

NTXString FileDBHeaderV3::getClassName() { return "FileDBHeaderV3"; }
NTXString FileDBHeaderV3::getInstanceName() const { return getClassName(); }
// Also true for the base name, so a caller that wants the exact version must ask for this one.
bool FileDBHeaderV3::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || FileDBHeader::isKindOf(name);
}

uint32_t FileDBHeaderV3::getSize() const { return kSize; }
NTXBuffer FileDBHeaderV3::getPasswordHeaderHash() const { return NTXBuffer(static_cast<unsigned long>(kHashSize), d_headerHash); }
NTXBuffer FileDBHeaderV3::getPasswordDatabaseHash() const {
  return NTXBuffer(static_cast<unsigned long>(kHashSize), d_databaseHash);
}

// Covers the block but neither stored hash, so a changed field, such as the number of slots, makes
// the stored header hash stale.
NTXBuffer FileDBHeaderV3::computePasswordHeaderHash(const NTXBuffer& password) const {
  DBFILE_TRACE(kSource, "computePasswordHeaderHash");
  if (!d_md5) noDigest(__LINE__);
  d_md5->digestDataInit();
  d_md5->digestDataUpdate(NTXASNCBuffer(d_block, kBlockSize));
  d_md5->digestDataUpdate(password.get());
  return d_md5->digestDataFinal();
}

// The caller owns the result and must delete it, or at least stop using it, before this header
// goes.
FileDBDatabaseHash* FileDBHeaderV3::newDatabaseHash(const NTXBuffer& password) const {
  if (!d_md5) noDigest(__LINE__);
  return new V3DatabaseHash(*d_md5, d_block, d_headerHash, password);
}

NTXBuffer FileDBHeaderV3::computePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const {
  DBFILE_TRACE(kSource, "computePasswordDatabaseHash");
  // Tested before the file is touched, so a missing digest is reported ahead of any complaint
  // about slot length or file size.
  if (!d_md5) noDigest(__LINE__);
  return dbfileDatabaseHashOfFile(*this, file, password);
}

// Must run before the database hash is computed, which takes in the value stored here.
void FileDBHeaderV3::setPasswordHeaderHash(const NTXBuffer& password) {
  DBFILE_TRACE(kSource, "setPasswordHeaderHash");
  const NTXBuffer h = computePasswordHeaderHash(password);
  std::memcpy(d_headerHash, h.getValue(kHashSize), kHashSize);
}

// Hashes the slots as they are in the file, so they must be written first. The result stays in
// memory until persist.
void FileDBHeaderV3::setPasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) {
  DBFILE_TRACE(kSource, "setPasswordDatabaseHash");
  setPasswordDatabaseHashValue(computePasswordDatabaseHash(file, password));
}

// Also takes a hash built through newDatabaseHash while slots are being written, which saves
// reading them again.
void FileDBHeaderV3::setPasswordDatabaseHashValue(const NTXBuffer& hash) {
  std::memcpy(d_databaseHash, hash.getValue(kHashSize), kHashSize);
}

// Writes what is stored and recomputes nothing, so both hashes must be set beforehand. The parts
// add up to 48 + 16 + 16 = 80 bytes and go out in one write.
void FileDBHeaderV3::persist(FileDBBinaryFile& file) {
  DBFILE_TRACE(kSource, "persist");
  unsigned char whole[kSize];
  std::memcpy(whole, d_block, kBlockSize);
  std::memcpy(whole + kBlockSize, d_headerHash, kHashSize);
  std::memcpy(whole + kBlockSize + kHashSize, d_databaseHash, kHashSize);
  file.setPosition(0, 1);
  file.write(whole, sizeof whole);
}

void FileDBHeaderV3::validateMajorVersion() const {
  DBFILE_TRACE(kSource, "validateMajorVersion");
  if (getMajorVersionNumber() != 3) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_MAJOR, "");
}

// A block altered since its hash was stored fails here as well, with the same error as a wrong
// password.
void FileDBHeaderV3::validatePasswordHeaderHash(const NTXBuffer& password) const {
  DBFILE_TRACE(kSource, "validatePasswordHeaderHash");
  const NTXBuffer h = computePasswordHeaderHash(password);
  if (!dbfileEqualBytes(h.getValue(), h.getLength(), d_headerHash, kHashSize))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_PASSWORD, "");
}

// A wrong password would also be reported as corruption here, so the header hash should be checked
// first. This check reads every slot, the other none.
void FileDBHeaderV3::validatePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const {
  DBFILE_TRACE(kSource, "validatePasswordDatabaseHash");
  const NTXBuffer h = computePasswordDatabaseHash(file, password);
  if (!dbfileEqualBytes(h.getValue(), h.getLength(), d_databaseHash, kHashSize))
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DB_CORRUPTION, "");
}
