// One hash index file of a record table: 65,536 buckets of {record id, next entry} (both
// 0xFFFFFFFF when empty), then overflow entries of the same shape; the newest id of a
// bucket heads its chain.  Numbers in the processor's byte order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scanner/fsscan/fscommon/SysFiles.h"

enum : uint32_t {
  FS_INDEX_BUCKETS = 65536,
  FS_INDEX_ENTRY = 8,
  FS_INDEX_NONE = 0xFFFFFFFFu,
};

class Index {
 public:
  // directory's separator is added when missing.
  Index(const wchar_t* indexName, const wchar_t* fieldName, const wchar_t* directory);
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;
  ~Index();

  // A new file of the empty buckets (524,288 bytes of 0xFF), left open.
  bool create();
  bool open();
  bool close();
  // Removes the file; only while closed.
  bool erase();
  // The two words of entry (bucket or overflow entry); false past the file.
  bool read(uint32_t entry, uint32_t* recordId, uint32_t* next);
  // Puts recordId at the head of bucket's chain.
  bool write(uint32_t bucket, uint32_t recordId);
  // Entries in the file (buckets and overflow), 0 when closed.
  uint32_t entryCount();

  const wchar_t* getIndexName() const { return indexName_.c_str(); }
  const wchar_t* getFieldName() const { return fieldName_.c_str(); }
  const wchar_t* getIndexFileName() const { return fileName_.c_str(); }
  const wchar_t* getIndexFullPathName() const { return fullPath_.c_str(); }
  bool valid() const { return valid_; }

 private:
  bool init();
  bool writeEntry(uint32_t entry, uint32_t recordId, uint32_t next);
  std::wstring indexName_, fieldName_, fileName_, fullPath_;
  bool valid_ = false;
  std::unique_ptr<AbstractMmFile> file_;
  bool open_ = false;
};
