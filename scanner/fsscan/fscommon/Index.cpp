#include "scanner/fsscan/fscommon/Index.h"

#include <cstring>
#include <vector>

#include "scanner/fsscan/fscommon/SysHelpers.h"
#include "scanner/fsscan/fscommon/SysSync.h"

Index::Index(const wchar_t* indexName, const wchar_t* fieldName, const wchar_t* directory) {
  if (!indexName || !fieldName || !directory || !*indexName) return;
  indexName_ = indexName;
  fieldName_ = fieldName;
  fileName_ = indexName_ + L".idx";
  fullPath_ = directory;
  if (fullPath_.empty() || fullPath_.back() != L'/') fullPath_ += L'/';
  fullPath_ += fileName_;
  valid_ = true;
}

Index::~Index() { close(); }

bool Index::init() {
  std::vector<unsigned char> block(65536, 0xFF);
  for (uint32_t done = 0; done < FS_INDEX_BUCKETS * FS_INDEX_ENTRY; done += static_cast<uint32_t>(block.size()))
    if (file_->write(block.data(), static_cast<unsigned>(block.size())) != block.size()) return false;
  return true;
}

bool Index::create() {
  if (!valid_ || open_) return false;
  file_.reset(SysFactory::createMmFile(fullPath_.c_str()));
  if (!file_ || !file_->create()) {
    file_.reset();
    return false;
  }
  open_ = true;
  if (!init()) {
    close();
    return false;
  }
  return true;
}

bool Index::open() {
  if (!valid_ || open_) return false;
  file_.reset(SysFactory::createMmFile(fullPath_.c_str()));
  if (!file_ || !file_->open()) {
    file_.reset();
    return false;
  }
  open_ = true;
  // A file shorter than its bucket head is no index: entries appended to it would overwrite
  // buckets and corrupt their chains.
  if (entryCount() < FS_INDEX_BUCKETS) {
    close();
    return false;
  }
  return true;
}

bool Index::close() {
  if (!open_) return false;
  bool ok = file_->close();
  file_.reset();
  open_ = false;
  return ok;
}

bool Index::erase() {
  if (!valid_ || open_) return false;
  return removeFile(fullPath_.c_str()) == 0;
}

uint32_t Index::entryCount() {
  if (!open_) return 0;
  if (!file_->seek(0, FS_SEEK_END)) return 0;
  return static_cast<uint32_t>(file_->tell()) / FS_INDEX_ENTRY;
}

bool Index::read(uint32_t entry, uint32_t* recordId, uint32_t* next) {
  if (!open_ || entry >= entryCount()) return false;
  unsigned char b[FS_INDEX_ENTRY];
  if (!file_->seek(static_cast<long>(entry) * FS_INDEX_ENTRY, FS_SEEK_SET) || file_->read(b, sizeof b) != sizeof b)
    return false;
  if (recordId) memcpy(recordId, b, 4);
  if (next) memcpy(next, b + 4, 4);
  return true;
}

bool Index::writeEntry(uint32_t entry, uint32_t recordId, uint32_t next) {
  unsigned char b[FS_INDEX_ENTRY];
  memcpy(b, &recordId, 4);
  memcpy(b + 4, &next, 4);
  return file_->seek(static_cast<long>(entry) * FS_INDEX_ENTRY, FS_SEEK_SET) && file_->write(b, sizeof b) == sizeof b;
}

bool Index::write(uint32_t bucket, uint32_t recordId) {
  uint32_t oldId, oldNext;
  // A bucket number past the head would rewrite an overflow entry of another chain.
  if (bucket >= FS_INDEX_BUCKETS || !read(bucket, &oldId, &oldNext)) return false;
  if (oldId == FS_INDEX_NONE) return writeEntry(bucket, recordId, oldNext);
  uint32_t appended = entryCount();
  return writeEntry(appended, oldId, oldNext) && writeEntry(bucket, recordId, appended);
}
