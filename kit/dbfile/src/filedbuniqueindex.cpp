// FileDBUniqueIndex.
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbindex.h"

namespace {
const char kSource[] = "dbfile/src/filedbuniqueindex";
}

FileDBUniqueIndex::FileDBUniqueIndex() : d_map(new Map) {
  DBFILE_TRACE(kSource, "FileDBUniqueIndex::ctor");
}

FileDBUniqueIndex::~FileDBUniqueIndex() {
  DBFILE_TRACE(kSource, "FileDBUniqueIndex::dtor");
  delete d_map;
}

FileDBUniqueIndexValue* FileDBUniqueIndex::find(const NTXBuffer& key) {
  DBFILE_TRACE(kSource, "find");
  auto it = d_map->find(FileDBKeyProbe(key));
  return it == d_map->end() ? nullptr : &it->second;
}

void FileDBUniqueIndex::insert(const NTXBuffer& key, const FileDBUniqueIndexValue& value) {
  DBFILE_TRACE(kSource, "insert");
  const FileDBKeyProbe probe(key);
  auto it = d_map->lower_bound(probe);
  if (it != d_map->end() && !FileDBKeyLess()(probe, it->first))
    it->second = value;
  else
    d_map->emplace_hint(it, FileDBIndexKey(key), value);
}

bool FileDBUniqueIndex::insertNew(const NTXBuffer& key, const FileDBUniqueIndexValue& value) {
  DBFILE_TRACE(kSource, "insertNew");
  const FileDBKeyProbe probe(key);
  auto it = d_map->lower_bound(probe);
  if (it != d_map->end() && !FileDBKeyLess()(probe, it->first)) return false;
  d_map->emplace_hint(it, FileDBIndexKey(key), value);
  return true;
}

void FileDBUniqueIndex::erase(const NTXBuffer& key) {
  DBFILE_TRACE(kSource, "erase");
  auto it = d_map->find(FileDBKeyProbe(key));
  if (it != d_map->end()) d_map->erase(it);
}

void FileDBUniqueIndex::erase() {
  DBFILE_TRACE(kSource, "erase");
  d_map->clear();
}
