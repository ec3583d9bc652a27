// FileDBTableStorage: what the three tables do alike, over a table's traits.  Self is
// the table class (what connectFile makes and disconnect deletes); Traits names its
// record fields, record, record list, master index, index entry and unique index
// kind, its source name for the trace, its class name, its file type and the minor
// version it writes and the older one it accepts.  The member definitions are in
// filedbtable.h; each table's source file instantiates its own.
#pragma once

#include <cstdint>

#include "kit/dbfile/src/filedbiterator.h"
#include "kit/dbfile/src/filedbstorage.h"

class NTXASNObject;

template <class Self, class Traits>
class FileDBTableStorage : public FileDBStorage {
 public:
  typedef typename Traits::Fields Fields;
  typedef typename Traits::Record Record;
  typedef typename Traits::Entry Entry;
  typedef typename Traits::MasterIndex MasterIndex;
  typedef typename Traits::UniqueIndex UniqueIndex;

  static void newFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  // The process's storage of the file, else a new one registered in the file map.
  static Self* connectFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  // One user less; the last deletes the storage and, with removeFile, the file.
  // Never throws; storage is null afterwards.
  static void disconnect(Self*& storage, bool removeFile);
  static NTXString getClassName();

  // Opens and validates the file and reads its slots into the master index.
  FileDBTableStorage(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName);
  ~FileDBTableStorage() override;

  Record* getRecordAt(uint64_t filePosition);
  Record* getRecordAt(FileDBIterator& iterator);
  Fields* getRecordFieldsAt(uint64_t filePosition);
  Fields* getRecordFieldsAt(FileDBIterator& iterator);
  Record* getRecordByIndex(UniqueIndex index, const NTXASNObject& key);
  unsigned long getRecordCountByIndex(UniqueIndex index, const NTXASNObject& key);
  void insertRecord(Record& record);
  unsigned long deleteRecordByIndex(UniqueIndex index, const NTXASNObject& key);

  void validateMinorVersionNumber() override;
  void validateFileType() override;
  uint32_t buildIndexes() override;
  void addRecordToIndexes(const Fields& fields, FileDBIterator& iterator, uint32_t& highest);
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;

  MasterIndex masterIndex;

 protected:
  // The older minor version's reader: the next slot in use, read as that version lays
  // it out.
  Fields* oldRecordFieldsAt(FileDBIterator& iterator);
  // The index entry's record id under a unique index, 0 when none.
  virtual uint32_t findUnique(UniqueIndex index, const NTXASNObject& key) = 0;
};
