// The in-memory indexes of the tables: FileDBUniqueIndex maps a byte-string key to one
// record, FileDBMultiIndex to any number, handed out one at a time through a cursor
// (find, then findNext).  Keys are ordered by NTXBuffer::compare (shorter first, then
// the bytes); equal keys of a multi index keep their insertion order.  No operation
// reports an error; pointers returned point into the index until the entry goes.
#pragma once

#include <cstdint>
#include <map>

#include "kit/core/runtime/ntxbuffer.h"

struct FileDBUniqueIndexValue {
  uint64_t filePosition;  // byte offset of the record's slot
  uint32_t recordId;
};

struct FileDBMultiIndexValue {
  // The low 32 bits of the slot's offset: the tables refuse files whose slots lie
  // beyond 4 GiB, so the offset always fits.
  uint32_t filePosition;
  uint32_t recordId;
  bool operator==(const FileDBMultiIndexValue& o) const {
    return filePosition == o.filePosition && recordId == o.recordId;
  }
};

struct FileDBKeyLess {
  bool operator()(const NTXBuffer& a, const NTXBuffer& b) const { return a.compare(b) < 0; }
};

class FileDBUniqueIndex {
 public:
  FileDBUniqueIndex();
  ~FileDBUniqueIndex();
  FileDBUniqueIndex(const FileDBUniqueIndex&) = delete;
  FileDBUniqueIndex& operator=(const FileDBUniqueIndex&) = delete;

  // The value under key, or null.
  FileDBUniqueIndexValue* find(const NTXBuffer& key);
  // Adds the entry, or overwrites the value of a key already present.
  void insert(const NTXBuffer& key, const FileDBUniqueIndexValue& value);
  void erase(const NTXBuffer& key);
  void erase();

 private:
  std::map<NTXBuffer, FileDBUniqueIndexValue, FileDBKeyLess>* d_map;  // owned
};

class FileDBMultiIndex {
 public:
  FileDBMultiIndex();
  ~FileDBMultiIndex();
  FileDBMultiIndex(const FileDBMultiIndex&) = delete;
  FileDBMultiIndex& operator=(const FileDBMultiIndex&) = delete;

  // Sets the cursor on the entries under key and returns the first (null for none).
  FileDBMultiIndexValue* find(const NTXBuffer& key);
  // The value at the cursor, advancing it; null (cursor unchanged) at the range's end.
  FileDBMultiIndexValue* findNext();
  // After every entry with an equal key; then the cursor spans the whole index.
  void insert(const NTXBuffer& key, const FileDBMultiIndexValue& value);
  void erase(const NTXBuffer& key);
  // The first entry under key with an equal value.
  void erase(const NTXBuffer& key, const FileDBMultiIndexValue& value);
  void erase();

 private:
  typedef std::multimap<NTXBuffer, FileDBMultiIndexValue, FileDBKeyLess> Map;
  struct Record {
    Map map;
    Map::iterator cursor;
    Map::iterator cursorEnd;
  };
  void resetCursor();
  Record* d_record;  // owned
};
