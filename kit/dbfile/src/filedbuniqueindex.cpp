// FileDBUniqueIndex.
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbindex.h"

namespace {
const char kSource[] = "dbfile/src/filedbuniqueindex";
}

FileDBUniqueIndex::FileDBUniqueIndex() : d_map(new std::map<NTXBuffer, FileDBUniqueIndexValue, FileDBKeyLess>) {
  DBFILE_TRACE(kSource, "FileDBUniqueIndex::ctor");
}

FileDBUniqueIndex::~FileDBUniqueIndex() {
  DBFILE_TRACE(kSource, "FileDBUniqueIndex::dtor");
  delete d_map;
}

FileDBUniqueIndexValue* FileDBUniqueIndex::find(const NTXBuffer& key) {
  DBFILE_TRACE(kSource, "find");
  auto it = d_map->find(key);
  return it == d_map->end() ? nullptr : &it->second;
}

void FileDBUniqueIndex::insert(const NTXBuffer& key, const FileDBUniqueIndexValue& value) {
  DBFILE_TRACE(kSource, "insert");
  (*d_map)[key] = value;
}

void FileDBUniqueIndex::erase(const NTXBuffer& key) {
  DBFILE_TRACE(kSource, "erase");
  d_map->erase(key);
}

void FileDBUniqueIndex::erase() {
  DBFILE_TRACE(kSource, "erase");
  d_map->clear();
}
