// FileDBMultiIndex.
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbindex.h"

namespace {
const char kSource[] = "dbfile/src/filedbmultiindex";
}

FileDBMultiIndex::FileDBMultiIndex() : d_record(new Record) {
  DBFILE_TRACE(kSource, "FileDBMultiIndex::ctor");
  resetCursor();
}

FileDBMultiIndex::~FileDBMultiIndex() {
  DBFILE_TRACE(kSource, "FileDBMultiIndex::dtor");
  delete d_record;
}

// Sets the cursor to the whole map. Called after each change, because an erase may have removed
// the entry the cursor stood on. A findNext without a fresh find then starts at the first entry of
// the map.
void FileDBMultiIndex::resetCursor() {
  d_record->cursor = d_record->map.begin();
  d_record->cursorEnd = d_record->map.end();
}

// Marks the range of equal keys and returns its first entry. With keys A, B, B, C, find(B) gives
// the first B, findNext the second, then null.
FileDBMultiIndexValue* FileDBMultiIndex::find(const NTXBuffer& key) {
  DBFILE_TRACE(kSource, "find");
  const FileDBKeyProbe probe(key);
  d_record->cursor = d_record->map.lower_bound(probe);
  d_record->cursorEnd = d_record->map.upper_bound(probe);
  return findNext();
}

FileDBMultiIndexValue* FileDBMultiIndex::findNext() {
  DBFILE_TRACE(kSource, "findNext");
  if (d_record->cursor == d_record->cursorEnd) return nullptr;
  FileDBMultiIndexValue* v = &d_record->cursor->second;
  ++d_record->cursor;
  return v;
}

void FileDBMultiIndex::insert(const NTXBuffer& key, const FileDBMultiIndexValue& value) {
  DBFILE_TRACE(kSource, "insert");
  // The hint puts the entry behind those with an equal key, so findNext returns equals in
  // insertion order.
  d_record->map.emplace_hint(d_record->map.upper_bound(FileDBKeyProbe(key)), FileDBIndexKey(key), value);
  resetCursor();
}

void FileDBMultiIndex::erase(const NTXBuffer& key) {
  DBFILE_TRACE(kSource, "erase");
  const auto range = d_record->map.equal_range(FileDBKeyProbe(key));
  d_record->map.erase(range.first, range.second);
  resetCursor();
}

void FileDBMultiIndex::erase(const NTXBuffer& key, const FileDBMultiIndexValue& value) {
  DBFILE_TRACE(kSource, "erase");
  const FileDBKeyProbe probe(key);
  const auto end = d_record->map.upper_bound(probe);
  for (auto it = d_record->map.lower_bound(probe); it != end; ++it)
    if (it->second == value) {
      d_record->map.erase(it);
      // The erase invalidates the loop's iterator, so the loop must stop here. Of several equal
      // pairs, one goes.
      break;
    }
  resetCursor();
}

void FileDBMultiIndex::erase() {
  DBFILE_TRACE(kSource, "erase");
  d_record->map.clear();
  resetCursor();
}
