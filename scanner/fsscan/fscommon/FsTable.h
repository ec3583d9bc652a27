// A small record store: a data file (header of counts and field descriptors, then records
// appended), a position file (the data offset of each record id, 0 once removed), optional
// hash indexes on single fields and their list file.  Numbers are in the processor's byte
// order.  Every count, offset and length read from the files is checked against the bytes
// there before use, so damaged files give false, never a read past the data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Fields.h"
#include "scanner/fsscan/fscommon/Index.h"
#include "scanner/fsscan/fscommon/RecordSet.h"
#include "scanner/fsscan/fscommon/SysSync.h"

enum : uint32_t { FS_TABLE_INDEX_TAG = 110 };

class FS_Table {
 public:
  // compressed: integers and text lengths in the compressed integer form.
  FS_Table(const wchar_t* name, const wchar_t* directory, bool compressed);
  FS_Table(const FS_Table&) = delete;
  FS_Table& operator=(const FS_Table&) = delete;
  ~FS_Table();

  // 1, or 0 while open or for a bad field.
  int addField(const wchar_t* name, unsigned type);
  bool create();
  bool open();
  bool close();
  // Removes the files of a closed table.
  bool erase();
  bool isOpen() const { return open_; }

  // Appends a record; its id into *id.
  bool insert(const Fields& fields, uint32_t* id = nullptr);
  // The record's values into fields (matched by position); false for a removed id or a
  // damaged record.
  bool read(uint32_t id, Fields& fields);
  // In place when every text keeps its length (uncompressed tables), else removed and
  // appended anew (*newId tells).  Indexes of changed fields learn the new values.
  bool update(uint32_t id, const Fields& fields, uint32_t* newId = nullptr);
  bool remove(uint32_t id);
  bool moveFirst(uint32_t* id);
  bool moveNext(uint32_t* id);
  // The last live record and its position among the live ones; false when there is none.
  bool moveLast(uint32_t* id, uint32_t* position);
  // The nearest earlier live record.
  bool movePrevious(uint32_t* id);
  // which 0 stored, 1 removed.
  bool count(int which, uint32_t* number);
  bool incCount(int which);
  bool decCount(int which);
  bool eof();
  unsigned headerSize() const;
  const Fields& fields() const { return fields_; }

  long lock();
  long lock(long timeout);
  void unlock();

  bool addHashIndex(const wchar_t* indexName, const wchar_t* fieldName);
  int removeHashIndex(const wchar_t* indexName);
  Index* searchHashIndexForFieldName(const wchar_t* fieldName, bool takeOut);
  Index* searchHashIndexForIndexName(const wchar_t* indexName, bool takeOut);
  // The first live id of key's bucket chain; every record of the bucket is offered.
  bool hashIndex_moveFirst(Index* index, const wchar_t* key, uint32_t* id, uint32_t* next);
  bool hashIndex_moveNext(Index* index, uint32_t* id, uint32_t* next);
  // The key text of a field value: digits of an integer, the upper-cased text.
  static bool keyText(const Field& field, std::wstring& key);

  // A cursor kept by the table until it is closed here or the table closes.
  RecordSet openRecordSet();
  void closeRecordSet(RecordSet& set);

  // Rewrites a closed table without its removed records when more than percent of the
  // stored count was removed.
  bool compact(int percent);

  const std::wstring& dataPath() const { return dataPath_; }
  const std::wstring& positionPath() const { return positionPath_; }
  const std::wstring& indexListPath() const { return indexListPath_; }

 private:
  bool valid() const { return valid_; }
  unsigned bitmapLength() const;
  bool readHeader();
  bool writeHeaderCounts(uint32_t stored, uint32_t removed);
  bool readWord(AbstractFile* f, uint32_t offset, uint32_t* value);
  bool writeWord(AbstractFile* f, uint32_t offset, uint32_t value);
  uint32_t fileLength(AbstractFile* f);
  bool positionOf(uint32_t id, uint32_t* offset);
  bool serialize(const Fields& fields, std::string& out);
  bool parse(uint32_t offset, Fields& fields, uint32_t* length);
  bool hashIndexesUpdate(const Fields& fields, uint32_t id, const Fields* before);
  bool writeIndexList();
  bool readIndexList(std::vector<std::pair<std::wstring, std::wstring>>& out);
  bool buildHashIndex(Index& index);
  uint32_t recordCount();
  Index* takeIndex(const wchar_t* (Index::*key)() const, const wchar_t* value, bool takeOut);

  std::wstring name_, directory_, dataPath_, positionPath_, indexListPath_;
  bool compressed_;
  bool valid_ = false;
  bool open_ = false;
  Fields fields_;
  std::unique_ptr<AbstractMmFile> data_, position_;
  std::unique_ptr<AbstractMutex> mutex_;
  std::vector<std::unique_ptr<Index>> indexes_;
  std::vector<std::shared_ptr<__recordSet>> recordSets_;
};
