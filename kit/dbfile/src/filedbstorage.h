// FileDBStorage: one open database file, the base of the three tables.  The file is
// its header and n fixed-length record slots (H + i * L for slot i, nothing after the
// last); the first word of a slot is its state (1 in use, 2 deleted).  Opening proves
// the password against the header hash and the file against the database hash and
// its size.  Within a process one storage serves each file name, shared through the
// file map (which counts the users); between processes the byte-0 lock of the file
// applies.
//
// Every change writes a whole new file beside the database (the slots as they are to
// be, the header with both hashes computed over them while they are written), syncs
// it, renames it over the database and syncs the folder; then the storage carries on
// with the new file, whose lock it took when it made it.  A crash or a full disk at any
// point leaves the old database or the new one, never a file that fails its hashes.
// Files whose slots would reach beyond 4 GiB are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/dbfile/inc/filedbbinaryfile.h"
#include "kit/dbfile/src/filedbbuffer.h"
#include "kit/dbfile/src/filedbheader.h"

// A new file written from a storage's file and not yet in its place.
struct FileDBPrepared {
  FileDBBinaryFile file;                 // open, locked, synced
  std::unique_ptr<FileDBHeader> header;  // equal to the new file's header
  NTXString name;                        // where it lies now
};

// What a new file changes against the current one.
struct FileDBRewrite {
  uint32_t recordLength = 0;  // the new slot length (0: unchanged; never shorter)
  // Called for each slot as read (zero-padded to the new length); may change it.
  std::function<void(uint64_t index, FileDBBuffer& slot)> edit;
  bool dropDeleted = false;   // slots not in use are left out
  std::vector<const FileDBBuffer*> appended;  // new slots after the last one
  bool setMinor = false;
  uint8_t minor = 0;
  bool setExpiration = false;
  uint32_t expiration = 0;
  bool setLabel = false;
  NTXString label;
  const NTXBuffer* password = nullptr;  // the new file's password (null: the current)
};

class FileDBStorage {
 public:
  static constexpr uint32_t kNewRecordLength = 5000;
  static constexpr uint32_t kRecordLengthStep = 1000;
  static constexpr uint64_t kMaxFileSize = uint64_t(1) << 32;
  // The bytes read or written in one call when slots are read ahead or written out.
  static constexpr uint64_t kWindowBytes = uint64_t(1) << 20;

  // Opens the existing file under the access mode of the descriptor and validates it:
  // 574017 bad magic, 574018 bad major version (or version 3 with connect type 3),
  // 574016 wrong password, 574019 size or database hash wrong.
  FileDBStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  // Purges a file with deleted slots (a failure is traced and the file stays valid
  // unpurged), then closes it.
  virtual ~FileDBStorage();
  FileDBStorage(const FileDBStorage&) = delete;
  FileDBStorage& operator=(const FileDBStorage&) = delete;

  // 574017 unless the header's minor version (file type) is the table's.
  virtual void validateMinorVersionNumber() = 0;
  virtual void validateFileType() = 0;
  // Reads every slot into the table's indexes; the highest record id in use.
  virtual uint32_t buildIndexes() = 0;
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  // A new, empty file (header alone): version 4 for the connect types CREATE_FIPS and
  // OPEN_FIPS, else 3; record length 5000.  574004 when the file exists.
  static void newFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName, uint8_t minorVersion,
                      const unsigned char* fileType);
  // The storage this process holds for the file, counted for one more user, or null.
  // 574016 for another password, 574010 when read-write is asked of a storage opened
  // read-only, 574018 when a version 4 header is required and the file has version 3.
  static FileDBStorage* connectFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName,
                                    const NTXString& className);
  static FileDBStorage* findFileMap(const NTXString& fileName);
  // Registers a storage (count 1) or counts one more user; 574006 when the name is
  // registered for another table class.
  static void insertFileMap(const NTXString& fileName, FileDBStorage* storage, const NTXString& className);
  // One user less; the users left (0: the entry is gone and the caller deletes).
  static uint64_t removeFileMap(const NTXString& fileName);
  // Forgets every entry and the map (at unload; the storages are not deleted).
  static void releaseFileMap();

  // Leaves the deleted slots out of the file.
  void purge();
  // Grows the record length in steps of 1000 until it holds neededLength, padding
  // every slot with zeros, and rebuilds the indexes.
  void resize(uint64_t neededLength);
  bool isRecordDeleted(FileDBBuffer& slot);
  uint8_t getMajorVersion() const;
  uint32_t getPasswordExpirationTime() const;
  bool hasPasswordExpired() const;
  NTXString getLabel() const;
  void setMinorVersion(uint8_t value);
  void setPasswordExpirationTime(uint32_t value);
  // At most 23 bytes: a longer label is refused (571002) rather than cut.
  void setLabel(const NTXString& label);
  // Takes into the file the slot written after the last one.
  void incrRecordsAllocated();
  // The database hash computed anew over the slots as they are.
  void setPasswordDatabaseHash();
  // 574016 when oldPassword is not the password or newPassword is the same; then the
  // expiration time and the new password.
  void setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword, uint32_t expirationTime);

  // A new file with the plan's changes, beside the database (named tempName, or a
  // unique name when it is empty); the storage is not changed.
  std::unique_ptr<FileDBPrepared> prepare(const FileDBRewrite& plan, const NTXString& tempName);
  // Renames the prepared file over the database and carries on with it.
  void install(FileDBPrepared& prepared);
  // Closes and removes a prepared file.
  static void discard(FileDBPrepared& prepared);
  // prepare and install.
  void rewrite(const FileDBRewrite& plan);
  // The indexes read anew from the slots.
  void reloadIndexes() { d_highestRecordId = buildIndexes(); }
  // The password the storage's descriptor holds from now on.
  void adoptPassword(const NTXBuffer& password);
  // Whether password is the storage's (in constant time).
  bool holdsPassword(const NTXBuffer& password) const;

  NTXMutex& getMutex() { return d_mutex; }
  const NTXString& getFileName() const { return d_fileName; }
  const NTXDBConnectInfo::FILE& getDescriptor() const { return d_descriptor; }
  const FileDBHeader& getHeader() const { return *d_header; }
  uint32_t getHighestRecordId() const { return d_highestRecordId; }
  bool isPurgeNeeded() const { return d_purgeNeeded; }

 protected:
  template <class Table, class Traits>
  friend struct FileDBTableOps;

  // Slot i's file position.
  uint64_t slotPosition(uint64_t index) const {
    return uint64_t(d_header->getSize()) + index * d_header->getFixedRecordLength();
  }
  // The slot index of a file position.
  uint64_t slotIndex(uint64_t filePosition) const {
    return (filePosition - d_header->getSize()) / d_header->getFixedRecordLength();
  }
  // Reads slot i, or the slot at a file position, into the buffer (reset first): the
  // file moved there, L bytes read.
  void readSlot(uint64_t index, FileDBBuffer& slot);
  void readSlotAt(uint64_t filePosition, FileDBBuffer& slot);
  // The record length a slot of neededLength bytes requires (the current one when it
  // fits, else the next step of 1000 that does).
  uint32_t lengthFor(uint64_t neededLength) const;
  // The two record buffers of the current record length; the first, made when missing.
  void allocateRecordBuffers();
  FileDBBuffer& firstRecordBuffer();

  NTXDBConnectInfo::FILE d_descriptor;
  NTXString d_fileName;
  FileDBBinaryFile d_file;
  std::unique_ptr<FileDBHeader> d_header;
  std::unique_ptr<FileDBBuffer> d_recordBuffer1;
  std::unique_ptr<FileDBBuffer> d_recordBuffer2;
  uint32_t d_highestRecordId;
  bool d_purgeNeeded;
  NTXMutex d_mutex;  // held by the manager around every operation on the storage
};
