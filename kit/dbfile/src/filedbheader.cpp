// FileDBHeader: the 48-byte block shared by both versions.
#include "kit/dbfile/src/filedbheader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/dbfile/inc/filedbbinaryfile.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbbuffer.h"

namespace {

// Holds the header as its raw 48 bytes and encodes or decodes a field at each access, so the bytes
// that are hashed are the bytes that are stored. The base class has no hashes: storing one does
// nothing, computing or validating one throws, and the version classes override both.
// dbfileDatabaseHashOfFile walks the slots for either version and feeds them to the hash object
// the header creates. Setters leave the hashes as they were, so after a change the header hash is
// set first and the database hash, which covers it, second.
const char kSource[] = "dbfile/src/filedbheader";

// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would run into
// the sign bit at 24. Bytes 00 00 01 2C give 300.
uint32_t get32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The inverse of get32 on a host of either byte order: 300 is stored as 00 00 01 2C.
void put32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace

// Virtual, since dbfileDatabaseHashOfFile deletes the version's object through this base type.
FileDBDatabaseHash::~FileDBDatabaseHash() {}

bool dbfileEqualBytes(const unsigned char* a, unsigned long na, const unsigned char* b, unsigned long nb) {
  // Unequal lengths return at once; the constant time concerns the contents alone.
  if (na != nb) return false;
  // Gathers every differing bit, and a bit once set stays set: 0x41 against 0x43 leaves 0x02.
  // volatile keeps the compiler from ending the loop at the first difference.
  volatile unsigned char diff = 0;
  for (unsigned long i = 0; i < na; ++i) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

FileDBHeader::FileDBHeader() {
  DBFILE_TRACE(kSource, "FileDBHeader::ctor");
  std::memset(d_block, 0, sizeof d_block);
  d_block[0] = 0x37;
  d_block[1] = 0x48;
}

FileDBHeader::FileDBHeader(const FileDBHeader& other) { std::memcpy(d_block, other.d_block, sizeof d_block); }

FileDBHeader::~FileDBHeader() { DBFILE_TRACE(kSource, "FileDBHeader::dtor"); }

FileDBHeader& FileDBHeader::operator=(const FileDBHeader& other) {
  // The self test avoids memcpy on overlapping memory. Just the block is copied, so a version
  // header assigned through this overload keeps its own hashes.
  if (&other != this) std::memcpy(d_block, other.d_block, sizeof d_block);
  return *this;
}

NTXString FileDBHeader::getClassName() { return "FileDBHeader"; }
NTXString FileDBHeader::getInstanceName() const { return getClassName(); }
bool FileDBHeader::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

void FileDBHeader::setMajorVersionNumber(uint8_t v) { d_block[2] = v; }
void FileDBHeader::setMinorVersionNumber(uint8_t v) { d_block[3] = v; }
void FileDBHeader::setPasswordExpirationTime(uint32_t v) { put32(d_block + 4, v); }
void FileDBHeader::setFileType(const unsigned char* type) { std::memcpy(d_block + 8, type, 8); }
void FileDBHeader::setFixedRecordLength(uint32_t v) { put32(d_block + 16, v); }
void FileDBHeader::setRecordsAllocated(uint32_t v) { put32(d_block + 20, v); }

void FileDBHeader::setFileLabel(const NTXString& label) {
  DBFILE_TRACE(kSource, "setFileLabel");
  // Converted before measuring, so the limit of 23 counts bytes of the stored form.
  const NTXString net = NTXUtility::hostStringToNetString(label);
  // Clearing the whole field removes the tail of a longer earlier label and keeps its last byte
  // zero: a text of 30 bytes fills offsets 24 to 46, and offset 47 stays 0.
  std::memset(d_block + 24, 0, 24);
  std::memcpy(d_block + 24, net.data(), net.length() < kLabelLength ? net.length() : kLabelLength);
}

// Overwrites the magic number and version too, unchecked; the validate methods are there to test a
// block taken from a file.
void FileDBHeader::setBuffer(const unsigned char* block) { std::memcpy(d_block, block, sizeof d_block); }
const unsigned char* FileDBHeader::getBuffer() const { return d_block; }
NTXBuffer FileDBHeader::getMagicNumber() const { return NTXBuffer(2ul, d_block); }
uint8_t FileDBHeader::getMajorVersionNumber() const { return d_block[2]; }
uint8_t FileDBHeader::getMinorVersionNumber() const { return d_block[3]; }
uint32_t FileDBHeader::getPasswordExpirationTime() const { return get32(d_block + 4); }
NTXBuffer FileDBHeader::getFileType() const { return NTXBuffer(8ul, d_block + 8); }
uint32_t FileDBHeader::getFixedRecordLength() const { return get32(d_block + 16); }
uint32_t FileDBHeader::getRecordsAllocated() const { return get32(d_block + 20); }

NTXString FileDBHeader::getFileLabel() const {
  // The bound of 24 matters for a block from setBuffer, whose label field may hold no zero byte.
  unsigned long n = 0;
  while (n < 24 && d_block[24 + n] != 0) ++n;
  return NTXUtility::netStringToHostString(NTXString(reinterpret_cast<const char*>(d_block + 24), n));
}

void FileDBHeader::setPasswordHeaderHash(const NTXBuffer&) {}
void FileDBHeader::setPasswordDatabaseHash(FileDBBinaryFile&, const NTXBuffer&) {}
NTXBuffer FileDBHeader::getPasswordHeaderHash() const { return NTXBuffer(); }
NTXBuffer FileDBHeader::getPasswordDatabaseHash() const { return NTXBuffer(); }
uint32_t FileDBHeader::getSize() const { return kBlockSize; }
void FileDBHeader::persist(FileDBBinaryFile&) {}

void FileDBHeader::validateConstants() const {
  DBFILE_TRACE(kSource, "validateConstants");
  if (d_block[0] != 0x37 || d_block[1] != 0x48)
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_HEADER, "");
}

// The base stands for no version, so any major version is refused.
void FileDBHeader::validateMajorVersion() const {
  throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_MAJOR, "");
}
void FileDBHeader::validatePasswordHeaderHash(const NTXBuffer&) const {
  throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_DB_PASSWORD, "");
}
void FileDBHeader::validatePasswordDatabaseHash(FileDBBinaryFile&, const NTXBuffer&) const {
  throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DB_CORRUPTION, "");
}
NTXBuffer FileDBHeader::computePasswordHeaderHash(const NTXBuffer&) const {
  throw NTXDBException(kSource, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
}
NTXBuffer FileDBHeader::computePasswordDatabaseHash(FileDBBinaryFile&, const NTXBuffer&) const {
  throw NTXDBException(kSource, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
}
FileDBDatabaseHash* FileDBHeader::newDatabaseHash(const NTXBuffer&) const {
  throw NTXDBException(kSource, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
}
void FileDBHeader::setPasswordDatabaseHashValue(const NTXBuffer&) {}

FileDBHeader* FileDBHeader::copyOf(const FileDBHeader& other, const NTXKRYAlgorithmFactory* provider) {
  // Asks for the version names first, because both versions also answer to the base name. The
  // match makes the cast valid and keeps the hashes, which a base copy would drop. The caller owns
  // the result.
  if (other.isKindOf(FileDBHeaderV4::getClassName()))
    return new FileDBHeaderV4(static_cast<const FileDBHeaderV4&>(other), provider);
  if (other.isKindOf(FileDBHeaderV3::getClassName()))
    return new FileDBHeaderV3(static_cast<const FileDBHeaderV3&>(other), provider);
  return new FileDBHeader(other);
}

NTXBuffer dbfileDatabaseHashOfFile(const FileDBHeader& h, FileDBBinaryFile& file, const NTXBuffer& password) {
  DBFILE_TRACE(kSource, "computePasswordDatabaseHash");
  const uint32_t n = h.getRecordsAllocated(), length = h.getFixedRecordLength();
  // Slots of no length: a count up to 2^32 of them would be digested, hanging the open.
  if (n > 0 && length == 0) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DB_CORRUPTION, "");
  // The new hash object already covers the block and the stored header hash, so that hash must be
  // current by now. The pointer frees the object if a read throws.
  std::unique_ptr<FileDBDatabaseHash> hash(h.newDatabaseHash(password));
  // A slot longer than the whole file fails its read; it fails before a buffer of that
  // length is made.  A file without slots may name any length: no buffer of it then.
  if (n > 0 && uint64_t(h.getSize()) + length > file.getSize())
    throw NTXDBException(kSource, __LINE__, NTXDB_ERR_DB_READ_FAILED, "");
  std::vector<unsigned char> slot(n > 0 ? length : 0);
  // With no slots the loop is skipped and the result covers the header alone.
  for (uint64_t i = 0; i < n; ++i) {
    // i has 64 bits, so the product cannot wrap. For a header of 80 bytes and slots of 100, slots
    // 0, 1 and 2 start at 80, 180 and 280.
    file.setPosition(static_cast<int64_t>(h.getSize() + i * length), 1);
    // Cleared each time so that no bytes of the previous slot remain in the buffer.
    std::fill(slot.begin(), slot.end(), 0);
    file.read(slot.data(), length);
    hash->addSlot(slot.data(), length);
  }
  return hash->finish();
}
