// The header of a key database file.  A fixed 48-byte block (all integers unsigned
// big-endian):
//   0  2  magic number 0x37 0x48 ("7H")
//   2  1  major version (3 or 4)
//   3  1  minor version (set by the table)
//   4  4  password expiration time (seconds since 1970; 0: never)
//   8  8  file type: "X509KEY", "X509KYP" or "X509CRL" and a zero byte
//   16 4  fixed record length (bytes per slot)
//   20 4  records allocated (slots, in use or deleted)
//   24 24 file label: at most 23 bytes of text, zero-padded
// then two hashes keyed with the database password: the header hash over the block and
// the database hash over the block, the header hash and every slot.  Version 3 (80
// bytes): MD5(block || password), and MD5(block || header hash || password) XOR
// MD5(slot || password) over the slots (XOR: the slots' order is not covered).
// Version 4 (88 bytes): HMAC-SHA1 keyed with the password over the block, and over
// block || header hash || slot 0 || ... || slot n-1.  The record slots follow the
// header at header size + i * record length.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class FileDBBinaryFile;

// The database hash built slot by slot (for a file being written).
class FileDBDatabaseHash {
 public:
  virtual ~FileDBDatabaseHash();
  virtual void addSlot(const unsigned char* slot, uint64_t length) = 0;
  virtual NTXBuffer finish() = 0;
};

class FileDBHeader {
 public:
  static constexpr unsigned kBlockSize = 48;
  static constexpr unsigned kLabelLength = 23;  // bytes of text the label field keeps

  // The block zero-filled with the magic number.
  FileDBHeader();
  virtual ~FileDBHeader();
  virtual FileDBHeader& operator=(const FileDBHeader& other);  // the block
  virtual void setMinorVersionNumber(uint8_t value);
  virtual void setPasswordExpirationTime(uint32_t value);
  virtual void setFileType(const unsigned char* type);  // exactly 8 bytes
  virtual void setFixedRecordLength(uint32_t value);
  virtual void setRecordsAllocated(uint32_t value);
  // Zero-fills the field and copies at most the first 23 bytes of the text.
  virtual void setFileLabel(const NTXString& label);
  // The base does nothing; the versions compute and store the hash.
  virtual void setPasswordHeaderHash(const NTXBuffer& password);
  virtual void setPasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password);
  virtual const unsigned char* getBuffer() const;  // the 48 bytes
  virtual NTXBuffer getMagicNumber() const;
  virtual uint8_t getMajorVersionNumber() const;
  virtual uint8_t getMinorVersionNumber() const;
  virtual uint32_t getPasswordExpirationTime() const;
  virtual NTXBuffer getFileType() const;
  virtual uint32_t getFixedRecordLength() const;
  virtual uint32_t getRecordsAllocated() const;
  // Up to the first zero byte (at most 24 bytes).
  virtual NTXString getFileLabel() const;
  virtual NTXBuffer getPasswordHeaderHash() const;    // empty in the base
  virtual NTXBuffer getPasswordDatabaseHash() const;  // empty in the base
  virtual uint32_t getSize() const;                   // 48, 80, 88
  // The whole header at offset 0; nothing in the base.
  virtual void persist(FileDBBinaryFile& file);
  // 574017 when the magic number is not 0x37 0x48.
  virtual void validateConstants() const;
  // 574018 unless the major version is the class's (always in the base).
  virtual void validateMajorVersion() const;
  // 574016 when the stored header hash is not the one of this password.
  virtual void validatePasswordHeaderHash(const NTXBuffer& password) const;
  // 574019 when the stored database hash is not the one of the file and password.
  virtual void validatePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const;
  // 572006 without a digest (always in the base).
  virtual NTXBuffer computePasswordHeaderHash(const NTXBuffer& password) const;
  virtual NTXBuffer computePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const;
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  virtual void setMajorVersionNumber(uint8_t value);
  virtual void setBuffer(const unsigned char* block);  // 48 bytes

  // Beyond the format's own operations: the database hash of slots handed in one by
  // one after the block and the stored header hash (572006 in the base), and storing a
  // hash computed that way.
  virtual FileDBDatabaseHash* newDatabaseHash(const NTXBuffer& password) const;
  virtual void setPasswordDatabaseHashValue(const NTXBuffer& hash);

  static NTXString getClassName();

  // A new header of the same version as other over the provider (block and hashes
  // copied).
  static FileDBHeader* copyOf(const FileDBHeader& other, const NTXKRYAlgorithmFactory* provider);

 protected:
  FileDBHeader(const FileDBHeader& other);
  unsigned char d_block[kBlockSize];
};

class FileDBHeaderV3 : public FileDBHeader {
 public:
  static constexpr unsigned kHashSize = 16;
  static constexpr unsigned kSize = 80;

  explicit FileDBHeaderV3(const NTXKRYAlgorithmFactory* provider);
  // Reads the 48 bytes and both hashes from offset 0 of the file; checks nothing.
  FileDBHeaderV3(const NTXKRYAlgorithmFactory* provider, FileDBBinaryFile& file);
  FileDBHeaderV3(const FileDBHeaderV3& other, const NTXKRYAlgorithmFactory* provider);
  ~FileDBHeaderV3() override;
  FileDBHeaderV3& operator=(const FileDBHeaderV3& other);  // block and hashes
  using FileDBHeader::operator=;

  void setPasswordHeaderHash(const NTXBuffer& password) override;
  void setPasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) override;
  NTXBuffer getPasswordHeaderHash() const override;
  NTXBuffer getPasswordDatabaseHash() const override;
  uint32_t getSize() const override;
  void persist(FileDBBinaryFile& file) override;
  void validateMajorVersion() const override;
  void validatePasswordHeaderHash(const NTXBuffer& password) const override;
  void validatePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const override;
  NTXBuffer computePasswordHeaderHash(const NTXBuffer& password) const override;
  NTXBuffer computePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  FileDBDatabaseHash* newDatabaseHash(const NTXBuffer& password) const override;
  void setPasswordDatabaseHashValue(const NTXBuffer& hash) override;
  static NTXString getClassName();

 private:
  NTXKRYDigestAlgorithm* d_md5;  // owned, may be null
  unsigned char d_headerHash[kHashSize];
  unsigned char d_databaseHash[kHashSize];
};

class FileDBHeaderV4 : public FileDBHeader {
 public:
  static constexpr unsigned kHashSize = 20;
  static constexpr unsigned kSize = 88;

  explicit FileDBHeaderV4(const NTXKRYAlgorithmFactory* provider);
  FileDBHeaderV4(const NTXKRYAlgorithmFactory* provider, FileDBBinaryFile& file);
  FileDBHeaderV4(const FileDBHeaderV4& other, const NTXKRYAlgorithmFactory* provider);
  ~FileDBHeaderV4() override;
  FileDBHeaderV4& operator=(const FileDBHeaderV4& other);
  using FileDBHeader::operator=;

  void setPasswordHeaderHash(const NTXBuffer& password) override;
  void setPasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) override;
  NTXBuffer getPasswordHeaderHash() const override;
  NTXBuffer getPasswordDatabaseHash() const override;
  uint32_t getSize() const override;
  void persist(FileDBBinaryFile& file) override;
  void validateMajorVersion() const override;
  void validatePasswordHeaderHash(const NTXBuffer& password) const override;
  void validatePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const override;
  NTXBuffer computePasswordHeaderHash(const NTXBuffer& password) const override;
  NTXBuffer computePasswordDatabaseHash(FileDBBinaryFile& file, const NTXBuffer& password) const override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  FileDBDatabaseHash* newDatabaseHash(const NTXBuffer& password) const override;
  void setPasswordDatabaseHashValue(const NTXBuffer& hash) override;
  static NTXString getClassName();

 private:
  NTXKRYAlgorithmFactory* d_provider;  // owned duplicate
  unsigned char d_headerHash[kHashSize];
  unsigned char d_databaseHash[kHashSize];
};

// Equal length and bytes, in time that does not depend on where they differ.
bool dbfileEqualBytes(const unsigned char* a, unsigned long na, const unsigned char* b, unsigned long nb);

// The database hash of the slots of an open file under header h: every slot read
// whole from the file (n * L bytes behind the header).  574019 for a header with slots
// of length 0.
NTXBuffer dbfileDatabaseHashOfFile(const FileDBHeader& h, FileDBBinaryFile& file, const NTXBuffer& password);
