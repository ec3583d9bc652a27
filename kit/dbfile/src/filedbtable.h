// The record operations the three tables share, over a table's traits: its record
// fields, record, record list, master index and index entry; and the members of
// FileDBTableStorage built on them.  Used by the table classes only (under the
// storage's mutex, which the manager holds).
//
// Every change (insert, update, delete, conversion) is written as a whole new file that
// is renamed over the old one, never into the slots in place: a slot written in place
// and the header re-hashed after it leave, when the process dies between the two, a
// file whose database hash fails, and the whole database no longer opens.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbindex.h"
#include "kit/dbfile/src/filedbiterator.h"
#include "kit/dbfile/src/filedbrecordfields.h"
#include "kit/dbfile/src/filedbstorage.h"
#include "kit/dbfile/src/filedbtablestorage.h"

template <class Table, class Traits>
struct FileDBTableOps {
  typedef typename Traits::Fields Fields;
  typedef typename Traits::Record Record;
  typedef typename Traits::Container Container;
  typedef typename Traits::Entry Entry;

  [[noreturn]] static void fail(int line, int code, const NTXString& message = "") {
    throw NTXDBException(Traits::source(), line, code, message);
  }
  [[noreturn]] static void wrongIndex(int line) {
    fail(line, NTX_ERR_INVALID_ARGUMENT, "asnObj is invalid - wrong type");
  }

  static const NTXKRYAlgorithmFactory* provider(Table& t) { return t.d_descriptor.kryAlgorithmFactory; }
  static uint64_t allocated(Table& t) { return t.d_header->getRecordsAllocated(); }
  // The file position of the iterator's slot from this table's header, 0 past the last slot.
  static uint64_t slotOf(Table& t, const FileDBIterator& it) {
    return it.getFilePosition(t.d_header->getSize(), t.d_header->getFixedRecordLength(),
                              t.d_header->getRecordsAllocated());
  }

  // The fields of the slot at the file position (read into the first buffer), or null
  // when it is deleted.
  static Fields* fieldsAt(Table& t, uint64_t filePosition) {
    FileDBBuffer& slot = t.firstRecordBuffer();
    t.readSlotAt(filePosition, slot);
    if (t.isRecordDeleted(slot)) return nullptr;
    return new Fields(slot);
  }

  // The fields of the first slot in use at or after the iterator (left on it).
  static Fields* fieldsAt(Table& t, FileDBIterator& it) {
    for (uint64_t at; (at = slotOf(t, it)) != 0; ++it.position)
      if (Fields* f = fieldsAt(t, at)) return f;
    return nullptr;
  }

  static Record* recordOf(const Fields& f) {
    std::unique_ptr<Record> r(new Record(NTXASN_ORDINARY));
    NTXASNUtility::setDEREncoding(f.recordDER.get(), *r);
    return r.release();
  }

  static Record* recordAt(Table& t, uint64_t filePosition) {
    std::unique_ptr<Fields> f(fieldsAt(t, filePosition));
    return f ? recordOf(*f) : nullptr;
  }

  static Record* recordAt(Table& t, FileDBIterator& it) {
    std::unique_ptr<Fields> f(fieldsAt(t, it));
    return f ? recordOf(*f) : nullptr;
  }

  // Every record in use, in slot order.
  static Container* all(Table& t) {
    std::unique_ptr<Container> out(new Container(NTXOWNERSHIP_OWNER));
    FileDBIterator it(Table::getClassName());
    while (Record* r = recordAt(t, it)) {
      out->push_back(r);
      ++it.position;
    }
    return out.release();
  }

  // The records at the positions, in the order given (a deleted slot is skipped).
  static Container* recordsAt(Table& t, const std::vector<uint64_t>& positions) {
    std::unique_ptr<Container> out(new Container(NTXOWNERSHIP_OWNER));
    for (uint64_t p : positions)
      if (Record* r = recordAt(t, p)) out->push_back(r);
    return out.release();
  }

  // Reads every slot into the indexes.  A file of the older minor version opened
  // read-write is converted: the bytes after every slot's fields are zeroed and the
  // minor version raised, in one new file.
  template <class NextFields>
  static uint32_t build(Table& t, uint8_t oldMinor, uint8_t currentMinor, NextFields oldReader) {
    FileDBIterator it(Table::getClassName());
    uint32_t highest = 0;
    t.masterIndex.erase();
    const bool convert = t.d_header->getMinorVersionNumber() == oldMinor &&
                         t.d_descriptor.accessMode == NTXDBConnectInfo::READ_WRITE;
    for (;;) {
      std::unique_ptr<Fields> f(convert ? oldReader(it) : t.getRecordFieldsAt(it));
      if (!f) break;
      t.addRecordToIndexes(*f, it, highest);
    }
    if (convert) {
      FileDBRewrite plan;
      plan.edit = [](uint64_t, FileDBBuffer& slot) {
        Fields f(slot);
        const uint64_t end = slot.getPosition();
        std::memset(slot.data() + end, 0, slot.getCapacity() - end);
      };
      plan.setMinor = true;
      plan.minor = currentMinor;
      t.rewrite(plan);
    }
    return highest;
  }

  // The older-version reader: the next slot in use; a deleted one makes the file be
  // purged when the storage goes.
  static Fields* oldFieldsAt(Table& t, FileDBIterator& it) {
    for (uint64_t at; (at = slotOf(t, it)) != 0; ++it.position) {
      FileDBBuffer& slot = t.firstRecordBuffer();
      t.readSlotAt(at, slot);
      std::unique_ptr<Fields> f(new Fields(slot));
      if (f->recordState == kFileDBRecordDeleted) {
        t.d_purgeNeeded = true;
        continue;
      }
      return f.release();
    }
    return nullptr;
  }

  // A slot read from the file: two slots under one record id or unique key would leave
  // one of them unreachable, and a change of one would reach the other.
  static void addToIndexes(Table& t, const Fields& f, FileDBIterator& it, uint32_t& highest) {
    if (!t.masterIndex.insertIfUnique(t.slotPosition(it.position), f))
      fail(__LINE__, NTXDB_ERR_DB_CORRUPTION,
           "record slot " + NTXUtility::numToString(it.position) + " repeats a unique key");
    if (f.recordId > highest) highest = f.recordId;
    ++it.position;
  }

  // A new record: the next id, its slot appended (the record length grown first when
  // the slot does not fit), then the indexes.
  static void insert(Table& t, Record& record) {
    const uint32_t id = t.d_highestRecordId + 1;
    if (id == 0) fail(__LINE__, NTXDB_ERR_INSERT_RECORD_FAILED, "recordID rollover");
    // A failure after this leaves the record with the new id and the highest id as it was.
    NTXDBUtility::recordIDToASN(id, record.version);
    const Fields f = Traits::makeFields(provider(t), record);
    t.masterIndex.uniqueKeyIntegrityCheck(f);
    const uint32_t oldLength = t.d_header->getFixedRecordLength();
    const uint32_t length = t.lengthFor(f.getSize());
    FileDBBuffer image(length);
    f.toBuffer(image);
    const uint64_t index = allocated(t);
    FileDBRewrite plan;
    plan.recordLength = length;
    plan.appended.push_back(&image);
    t.rewrite(plan);
    t.d_highestRecordId = id;
    if (length != oldLength)
      t.d_highestRecordId = t.buildIndexes();
    else
      t.masterIndex.insert(t.slotPosition(index), f);
  }

  // The record of entry id replaced by record (which takes the id) in its slot.
  static void replace(Table& t, uint32_t id, Record& record) {
    NTXDBUtility::recordIDToASN(id, record.version);
    const Fields f = Traits::makeFields(provider(t), record);
    Entry* entry = t.masterIndex.find(id);
    if (!entry) fail(__LINE__, NTXDB_ERR_UPDATE_RECORD_FAILED);
    const uint64_t position = entry->filePosition;
    const uint64_t index = t.slotIndex(position);
    const uint32_t oldLength = t.d_header->getFixedRecordLength();
    const uint32_t length = t.lengthFor(f.getSize());
    FileDBBuffer image(length);
    f.toBuffer(image);
    FileDBRewrite plan;
    plan.recordLength = length;
    plan.edit = [&](uint64_t i, FileDBBuffer& slot) {
      if (i == index) std::memcpy(slot.data(), image.data(), length);
    };
    t.rewrite(plan);
    if (length != oldLength) {
      t.d_highestRecordId = t.buildIndexes();
    } else {
      t.masterIndex.erase(id, *entry);
      t.masterIndex.insert(position, f);
    }
  }

  // A plan that writes each record of the list over the slot of its record id; the
  // record length grows to hold the largest.  check(record, id) runs the update's
  // duplicate tests first.
  template <class List, class Check>
  static FileDBRewrite planReplacements(Table& t, const List& records, Check check) {
    auto images = std::make_shared<std::map<uint64_t, std::shared_ptr<FileDBBuffer>>>();
    std::vector<Fields> fields;
    uint64_t needed = 0;
    for (uint64_t i = 0; i < records.size(); ++i) {
      const Record& r = *static_cast<const Record*>(records[i]);
      const uint32_t id = NTXDBUtility::asnToRecordID(r.version);
      if (!t.masterIndex.find(id)) fail(__LINE__, NTXDB_ERR_UPDATE_RECORD_FAILED, "no matching record");
      check(r, id);
      fields.push_back(Traits::makeFields(provider(t), r));
      if (fields.back().getSize() > needed) needed = fields.back().getSize();
    }
    FileDBRewrite plan;
    plan.recordLength = t.lengthFor(needed);
    for (const Fields& f : fields) {
      std::shared_ptr<FileDBBuffer> image(new FileDBBuffer(plan.recordLength));
      f.toBuffer(*image);
      (*images)[t.slotIndex(t.masterIndex.find(f.recordId)->filePosition)] = image;
    }
    const uint32_t length = plan.recordLength;
    plan.edit = [images, length](uint64_t i, FileDBBuffer& slot) {
      auto it = images->find(i);
      if (it != images->end()) std::memcpy(slot.data(), it->second->data(), length);
    };
    return plan;
  }

  // Marks the records deleted in one new file; the number marked.
  static unsigned long markDeleted(Table& t, const std::vector<uint32_t>& ids) {
    std::set<uint64_t> slots;
    for (uint32_t id : ids)
      if (Entry* e = t.masterIndex.find(id)) slots.insert(t.slotIndex(e->filePosition));
    if (slots.empty()) return 0;
    FileDBRewrite plan;
    plan.edit = [&](uint64_t i, FileDBBuffer& slot) {
      if (!slots.count(i)) return;
      slot.setPosition(0);
      slot.put(kFileDBRecordDeleted);
    };
    t.rewrite(plan);
    unsigned long n = 0;
    for (uint32_t id : ids)
      if (Entry* e = t.masterIndex.find(id)) {
        t.masterIndex.erase(id, *e);
        ++n;
      }
    t.d_purgeNeeded = true;
    return n;
  }

  // Every record id in use, in slot order.
  static std::vector<uint32_t> allIds(Table& t) {
    std::map<uint64_t, uint32_t> bySlot;
    for (const auto& e : *t.masterIndex.recordIdMap) bySlot[e.second.filePosition] = e.first;
    std::vector<uint32_t> ids;
    for (const auto& s : bySlot) ids.push_back(s.second);
    return ids;
  }

  // The values a multi index holds for key: positions and ids.
  static std::vector<FileDBMultiIndexValue> valuesOf(FileDBMultiIndex& index, const NTXBuffer& key) {
    std::vector<FileDBMultiIndexValue> out;
    for (FileDBMultiIndexValue* v = index.find(key); v; v = index.findNext()) out.push_back(*v);
    return out;
  }
};

// ---- FileDBTableStorage

template <class Self, class Traits>
FileDBTableStorage<Self, Traits>::FileDBTableStorage(const NTXDBConnectInfo::FILE& descriptor,
                                                     const NTXString& fileName)
    : FileDBStorage(descriptor, fileName) {
  DBFILE_TRACE(Traits::kSource, Traits::kCtorName);
  validateMinorVersionNumber();
  validateFileType();
  d_highestRecordId = buildIndexes();
}

template <class Self, class Traits>
FileDBTableStorage<Self, Traits>::~FileDBTableStorage() {
  DBFILE_TRACE(Traits::kSource, Traits::kDtorName);
}

template <class Self, class Traits>
NTXString FileDBTableStorage<Self, Traits>::getClassName() {
  DBFILE_TRACE(Traits::kSource, "getClassName");
  return Traits::kClassName;
}

template <class Self, class Traits>
NTXString FileDBTableStorage<Self, Traits>::getInstanceName() const {
  DBFILE_TRACE(Traits::kSource, "getInstanceName");
  return getClassName();
}

template <class Self, class Traits>
bool FileDBTableStorage<Self, Traits>::isKindOf(const NTXString& name) const {
  DBFILE_TRACE(Traits::kSource, "isKindOf");
  return name.compare(getClassName()) == 0;
}

template <class Self, class Traits>
void FileDBTableStorage<Self, Traits>::newFile(const NTXDBConnectInfo::FILE& descriptor, const NTXString& fileName) {
  DBFILE_TRACE(Traits::kSource, "newFile");
  FileDBStorage::newFile(descriptor, fileName, Traits::kMinor, Traits::kFileType);
}

template <class Self, class Traits>
Self* FileDBTableStorage<Self, Traits>::connectFile(const NTXDBConnectInfo::FILE& descriptor,
                                                    const NTXString& fileName) {
  DBFILE_TRACE(Traits::kSource, "connectFile");
  if (FileDBStorage* shared = FileDBStorage::connectFile(descriptor, fileName, getClassName()))
    return static_cast<Self*>(shared);
  std::unique_ptr<Self> s(new Self(descriptor, fileName));
  insertFileMap(fileName, s.get(), getClassName());
  return s.release();
}

template <class Self, class Traits>
void FileDBTableStorage<Self, Traits>::disconnect(Self*& storage, bool removeFile) {
  DBFILE_TRACE(Traits::kSource, "disconnect");
  if (!storage) return;
  try {
    const NTXString name = storage->getFileName();
    if (removeFileMap(name) == 0) {
      delete storage;
      if (removeFile) FileDBBinaryFile::remove(name);
    }
  } catch (const NTXException& e) {
    dbfileTraceException(e);
  }
  storage = nullptr;
}

template <class Self, class Traits>
void FileDBTableStorage<Self, Traits>::validateMinorVersionNumber() {
  DBFILE_TRACE(Traits::kSource, "validateMinorVersionNumber");
  const uint8_t minor = d_header->getMinorVersionNumber();
  if (minor != Traits::kOldMinor && minor != Traits::kMinor)
    throw NTXDBException(Traits::kSource, __LINE__, NTXDB_ERR_INVALID_DB_HEADER, "");
}

template <class Self, class Traits>
void FileDBTableStorage<Self, Traits>::validateFileType() {
  DBFILE_TRACE(Traits::kSource, "validateFileType");
  if (d_header->getFileType().compare(8ul, Traits::kFileType) != 0)
    throw NTXDBException(Traits::kSource, __LINE__, NTXDB_ERR_INVALID_DB_HEADER, "");
}

template <class Self, class Traits>
uint32_t FileDBTableStorage<Self, Traits>::buildIndexes() {
  DBFILE_TRACE(Traits::kSource, "buildIndexes");
  typedef FileDBTableOps<FileDBTableStorage, Traits> Ops;
  return Ops::build(*this, Traits::kOldMinor, Traits::kMinor,
                    [this](FileDBIterator& it) { return oldRecordFieldsAt(it); });
}

template <class Self, class Traits>
void FileDBTableStorage<Self, Traits>::addRecordToIndexes(const Fields& fields, FileDBIterator& it,
                                                          uint32_t& highest) {
  DBFILE_TRACE(Traits::kSource, "addRecordToIndexes");
  FileDBTableOps<FileDBTableStorage, Traits>::addToIndexes(*this, fields, it, highest);
}

template <class Self, class Traits>
typename Traits::Record* FileDBTableStorage<Self, Traits>::getRecordAt(uint64_t filePosition) {
  DBFILE_TRACE(Traits::kSource, "getRecordAt");
  return FileDBTableOps<FileDBTableStorage, Traits>::recordAt(*this, filePosition);
}

template <class Self, class Traits>
typename Traits::Record* FileDBTableStorage<Self, Traits>::getRecordAt(FileDBIterator& it) {
  DBFILE_TRACE(Traits::kSource, "getRecordAt");
  return FileDBTableOps<FileDBTableStorage, Traits>::recordAt(*this, it);
}

template <class Self, class Traits>
typename Traits::Fields* FileDBTableStorage<Self, Traits>::getRecordFieldsAt(uint64_t filePosition) {
  DBFILE_TRACE(Traits::kSource, "getRecordFieldsAt");
  return FileDBTableOps<FileDBTableStorage, Traits>::fieldsAt(*this, filePosition);
}

template <class Self, class Traits>
typename Traits::Fields* FileDBTableStorage<Self, Traits>::getRecordFieldsAt(FileDBIterator& it) {
  DBFILE_TRACE(Traits::kSource, "getRecordFieldsAt");
  return FileDBTableOps<FileDBTableStorage, Traits>::fieldsAt(*this, it);
}

template <class Self, class Traits>
typename Traits::Fields* FileDBTableStorage<Self, Traits>::oldRecordFieldsAt(FileDBIterator& it) {
  DBFILE_TRACE(Traits::kSource, Traits::kOldReaderName);
  return FileDBTableOps<FileDBTableStorage, Traits>::oldFieldsAt(*this, it);
}

template <class Self, class Traits>
typename Traits::Record* FileDBTableStorage<Self, Traits>::getRecordByIndex(UniqueIndex index,
                                                                            const NTXASNObject& key) {
  DBFILE_TRACE(Traits::kSource, "getRecordByIndex");
  const uint32_t id = findUnique(index, key);
  Entry* e = id ? masterIndex.find(id) : nullptr;
  return e ? getRecordAt(e->filePosition) : nullptr;
}

template <class Self, class Traits>
unsigned long FileDBTableStorage<Self, Traits>::getRecordCountByIndex(UniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(Traits::kSource, "getRecordCountByIndex");
  return findUnique(index, key) ? 1 : 0;
}

template <class Self, class Traits>
void FileDBTableStorage<Self, Traits>::insertRecord(Record& record) {
  DBFILE_TRACE(Traits::kSource, "insertRecord");
  FileDBTableOps<FileDBTableStorage, Traits>::insert(*this, record);
}

template <class Self, class Traits>
unsigned long FileDBTableStorage<Self, Traits>::deleteRecordByIndex(UniqueIndex index, const NTXASNObject& key) {
  DBFILE_TRACE(Traits::kSource, "deleteRecordByIndex");
  const uint32_t id = findUnique(index, key);
  return id ? FileDBTableOps<FileDBTableStorage, Traits>::markDeleted(*this, {id}) : 0;
}
