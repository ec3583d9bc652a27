// The in-memory indexes of the tables: FileDBUniqueIndex maps a byte-string key to one
// record, FileDBMultiIndex to any number, handed out one at a time through a cursor
// (find, then findNext).  Keys are ordered by NTXBuffer::compare (shorter first, then
// the bytes); equal keys of a multi index keep their insertion order.  No operation
// reports an error; pointers returned point into the index until the entry goes.
#pragma once

#include <cstdint>
#include <cstring>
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

// A key as the indexes hold it: the bytes, with their length and first eight bytes
// (big-endian, zeros after a shorter key) beside them, so that most steps of a descent
// decide without reaching the bytes.  A look-up key (FileDBKeyProbe) is the same view
// of a caller's buffer, taken without a copy.
inline uint64_t fileDBKeyHead(const unsigned char* p, unsigned n) {
  uint64_t head = 0;
  for (unsigned i = 0; i < 8; ++i) head = (head << 8) | (i < n ? p[i] : 0);
  return head;
}

struct FileDBIndexKey {
  explicit FileDBIndexKey(const NTXBuffer& key)
      : bytes(key), length(key.getLength()), head(fileDBKeyHead(key.getValue(), key.getLength())) {}
  const unsigned char* value() const { return bytes.getValue(); }
  NTXBuffer bytes;
  unsigned length;
  uint64_t head;
};

struct FileDBKeyProbe {
  explicit FileDBKeyProbe(const NTXBuffer& key)
      : bytes(key.getValue()), length(key.getLength()), head(fileDBKeyHead(key.getValue(), key.getLength())) {}
  const unsigned char* value() const { return bytes; }
  const unsigned char* bytes;
  unsigned length;
  uint64_t head;
};

// NTXBuffer::compare's order (shorter first, then the bytes), over both forms.
struct FileDBKeyLess {
  typedef void is_transparent;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    if (a.length != b.length) return a.length < b.length;
    if (a.head != b.head) return a.head < b.head;
    return a.length > 8 && std::memcmp(a.value() + 8, b.value() + 8, a.length - 8) < 0;
  }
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
  // Adds the entry unless the key is present; false then, the index unchanged.
  bool insertNew(const NTXBuffer& key, const FileDBUniqueIndexValue& value);
  void erase(const NTXBuffer& key);
  void erase();

 private:
  typedef std::map<FileDBIndexKey, FileDBUniqueIndexValue, FileDBKeyLess> Map;
  Map* d_map;  // owned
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
  typedef std::multimap<FileDBIndexKey, FileDBMultiIndexValue, FileDBKeyLess> Map;
  struct Record {
    Map map;
    Map::iterator cursor;
    Map::iterator cursorEnd;
  };
  void resetCursor();
  Record* d_record;  // owned
};
