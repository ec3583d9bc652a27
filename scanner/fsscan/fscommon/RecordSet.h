// Cursors over a record table, optionally filtered by criteria and, when the criteria
// name an indexed field, walked along that field's hash chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scanner/fsscan/fscommon/Fields.h"

class FS_Table;
class Index;
class CriteriaEvaluator;

struct RecordHeader {
  uint32_t tag = 110;
  uint32_t a = 0;
  uint32_t b = 0;
};

class __recordSet {
 public:
  explicit __recordSet(FS_Table* table);
  // evaluator is borrowed; an empty criteria text filters nothing; mode non-zero compares
  // texts case-sensitively.
  bool setCriteria(CriteriaEvaluator* evaluator, int mode);
  bool moveFirst();
  bool moveNext();
  bool movePrevious();
  bool moveLast();
  // The number of live records the criteria accept.
  int count();
  bool read();
  bool insert();
  bool update();
  bool remove();
  long lock(long timeout);
  void unlock();
  void printFields() const;

  Fields& record() { return record_; }
  uint32_t id() const { return id_; }
  long position() const { return position_; }
  const std::wstring& key() const { return key_; }
  void detach() { table_ = nullptr; }

 private:
  // Reads id and whether the criteria accept it.
  bool accept(uint32_t id);
  bool stepTable(bool (FS_Table::*step)(uint32_t*), uint32_t* id);

  uint32_t id_ = 0;
  long position_ = 0;
  FS_Table* table_;
  RecordHeader header_;
  Fields record_;
  std::wstring key_;
  Index* index_ = nullptr;
  CriteriaEvaluator* evaluator_ = nullptr;
  bool active_ = false;
  int mode_ = 0;
  uint32_t next_ = 0;
};

// A handle of one cursor of a table; empty once the table closed it.
class RecordSet {
 public:
  RecordSet() = default;
  explicit RecordSet(std::weak_ptr<__recordSet> set) : set_(std::move(set)) {}
  bool empty() const { return set_.expired(); }
  bool sameAs(const std::shared_ptr<__recordSet>& other) const { return set_.lock() == other; }
  bool setCriteria(CriteriaEvaluator* e, int mode) { auto s = set_.lock(); return s && s->setCriteria(e, mode); }
  bool moveFirst() { auto s = set_.lock(); return s && s->moveFirst(); }
  bool moveNext() { auto s = set_.lock(); return s && s->moveNext(); }
  bool movePrevious() { auto s = set_.lock(); return s && s->movePrevious(); }
  bool moveLast() { auto s = set_.lock(); return s && s->moveLast(); }
  int count() { auto s = set_.lock(); return s ? s->count() : 0; }
  bool read() { auto s = set_.lock(); return s && s->read(); }
  bool insert() { auto s = set_.lock(); return s && s->insert(); }
  bool update() { auto s = set_.lock(); return s && s->update(); }
  bool remove() { auto s = set_.lock(); return s && s->remove(); }
  long lock(long timeout) { auto s = set_.lock(); return s ? s->lock(timeout) : -21; }
  void unlock() { if (auto s = set_.lock()) s->unlock(); }
  void printFields() const { if (auto s = set_.lock()) s->printFields(); }
  uint32_t id() const { auto s = set_.lock(); return s ? s->id() : 0; }

  // Field access on the current record, by index or by name; false (or 0, null) when there
  // is no such field or it has another type.
  const wchar_t* getFieldAsString(size_t index) const;
  const wchar_t* getFieldAsString(const wchar_t* name) const;
  const unsigned char* getFieldAsHex(size_t index) const;
  const unsigned char* getFieldAsHex(const wchar_t* name) const;
  uint8_t getFieldAsInt8(size_t index) const;
  uint8_t getFieldAsInt8(const wchar_t* name) const;
  uint16_t getFieldAsInt16(size_t index) const;
  uint16_t getFieldAsInt16(const wchar_t* name) const;
  uint32_t getFieldAsInt32(size_t index) const;
  uint32_t getFieldAsInt32(const wchar_t* name) const;
  uint64_t getFieldAsInt64(size_t index) const;
  uint64_t getFieldAsInt64(const wchar_t* name) const;
  bool setFieldAsString(size_t index, const wchar_t* value);
  bool setFieldAsString(const wchar_t* name, const wchar_t* value);
  bool setFieldAsHex(size_t index, const unsigned char* value);
  bool setFieldAsHex(const wchar_t* name, const unsigned char* value);
  bool setFieldAsInt8(size_t index, uint8_t value);
  bool setFieldAsInt8(const wchar_t* name, uint8_t value);
  bool setFieldAsInt16(size_t index, uint16_t value);
  bool setFieldAsInt16(const wchar_t* name, uint16_t value);
  bool setFieldAsInt32(size_t index, uint32_t value);
  bool setFieldAsInt32(const wchar_t* name, uint32_t value);
  bool setFieldAsInt64(size_t index, uint64_t value);
  bool setFieldAsInt64(const wchar_t* name, uint64_t value);
  Field* field(size_t index) const;
  Field* field(const wchar_t* name) const;

 private:
  std::weak_ptr<__recordSet> set_;
};
