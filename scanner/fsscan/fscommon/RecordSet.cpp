#include "scanner/fsscan/fscommon/RecordSet.h"

#include <cwchar>
#include <cwctype>

#include "scanner/fsscan/fscommon/FsTable.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/Walk.h"

__recordSet::__recordSet(FS_Table* table) : table_(table) {
  if (table_) record_ = table_->fields();
}

bool __recordSet::setCriteria(CriteriaEvaluator* evaluator, int mode) {
  key_.clear();
  index_ = nullptr;
  evaluator_ = evaluator;
  mode_ = mode;
  active_ = false;
  if (!evaluator || !*evaluator->getCriteria() || !table_) return true;
  evaluator->setFields(&record_);
  const ExpValue* hash = evaluator->getHashInfo();
  if (hash && hash->hasName()) {
    Index* idx = table_->searchHashIndexForFieldName(hash->getNValueString(), false);
    if (idx) {
      if (hash->getType() == ExpValue::NUMERIC) {
        key_ = std::to_wstring(static_cast<unsigned long long>(hash->getNumericValue()));
      } else {
        key_ = hash->getStringValue();
        for (wchar_t& c : key_) c = static_cast<wchar_t>(towupper(static_cast<wint_t>(c)));
      }
      index_ = idx;
    }
  }
  active_ = true;
  return true;
}

bool __recordSet::accept(uint32_t id) {
  if (!table_->read(id, record_)) return false;
  return !active_ || evaluator_->check(&record_, nullptr, mode_ != 0) > 0;
}

bool __recordSet::stepTable(bool (FS_Table::*step)(uint32_t*), uint32_t* id) {
  while ((table_->*step)(id))
    if (accept(*id)) return true;
  return false;
}

bool __recordSet::moveFirst() {
  if (!table_) return false;
  uint32_t id;
  bool ok = false;
  if (index_) {
    for (bool m = table_->hashIndex_moveFirst(index_, key_.c_str(), &id, &next_); m && !ok;
         m = !ok && table_->hashIndex_moveNext(index_, &id, &next_))
      ok = accept(id);
  } else {
    ok = table_->moveFirst(&id) && (accept(id) || stepTable(&FS_Table::moveNext, &id));
  }
  if (ok) {
    id_ = id;
    position_ = 0;
  }
  return ok;
}

bool __recordSet::moveNext() {
  if (!table_) return false;
  uint32_t id = id_;
  bool ok = false;
  if (index_) {
    while (!ok && table_->hashIndex_moveNext(index_, &id, &next_)) ok = accept(id);
  } else {
    ok = stepTable(&FS_Table::moveNext, &id);
  }
  if (ok) {
    id_ = id;
    ++position_;
  }
  return ok;
}

bool __recordSet::movePrevious() {
  if (!table_ || index_) return false;
  uint32_t id = id_;
  if (!stepTable(&FS_Table::movePrevious, &id)) return false;
  id_ = id;
  --position_;
  return true;
}

bool __recordSet::moveLast() {
  if (!table_ || index_) return false;
  uint32_t id, pos;
  if (!table_->moveLast(&id, &pos)) return false;
  if (!accept(id) && !stepTable(&FS_Table::movePrevious, &id)) return false;
  id_ = id;
  return true;
}

int __recordSet::count() {
  if (!table_) return 0;
  uint32_t id, pos;
  if (!table_->moveLast(&id, &pos)) return 0;
  if (!active_) return static_cast<int>(pos) + 1;
  int n = 0;
  for (bool more = true; more; more = table_->movePrevious(&id))
    if (accept(id)) ++n;
  return n;
}

bool __recordSet::read() { return table_ && table_->read(id_, record_); }
bool __recordSet::insert() { return table_ && table_->insert(record_, &id_); }
bool __recordSet::update() { return table_ && table_->update(id_, record_, &id_); }
bool __recordSet::remove() { return table_ && table_->remove(id_); }
long __recordSet::lock(long timeout) { return table_ ? table_->lock(timeout) : -21; }
void __recordSet::unlock() {
  if (table_) table_->unlock();
}

void __recordSet::printFields() const {
  for (size_t i = 0; i < record_.count(); ++i) {
    const Field* f = record_.at(i);
    switch (f->getType()) {
      case FT_INT8: FS_TRACE_MAX("__recordSet::printFields", "%ls = %d\n", f->getName(), static_cast<const Int8Field*>(f)->value()); break;
      case FT_INT16: FS_TRACE_MAX("__recordSet::printFields", "%ls = %d\n", f->getName(), static_cast<const Int16Field*>(f)->value()); break;
      case FT_INT32: FS_TRACE_MAX("__recordSet::printFields", "%ls = %u\n", f->getName(), static_cast<const Int32Field*>(f)->value()); break;
      case FT_INT64:
        FS_TRACE_MAX("__recordSet::printFields", "%ls = %llu\n", f->getName(),
                     static_cast<unsigned long long>(static_cast<const Int64Field*>(f)->value()));
        break;
      case FT_TEXT: FS_TRACE_MAX("__recordSet::printFields", "%ls = %ls\n", f->getName(), static_cast<const TextField*>(f)->value()); break;
      default: break;
    }
  }
}

Field* RecordSet::field(size_t index) const {
  auto s = set_.lock();
  return s && index < s->record().count() ? s->record().at(index) : nullptr;
}

Field* RecordSet::field(const wchar_t* name) const {
  auto s = set_.lock();
  return s ? s->record().name(name) : nullptr;
}

const wchar_t* RecordSet::getFieldAsString(const wchar_t* name) const {
  Field* f = field(name);
  return f && f->getType() == FT_TEXT ? static_cast<TextField*>(f)->value() : nullptr;
}

const unsigned char* RecordSet::getFieldAsHex(const wchar_t* name) const {
  Field* f = field(name);
  return f && f->getType() == FT_HEX ? static_cast<HexField*>(f)->value() : nullptr;
}

uint64_t RecordSet::getFieldAsInt(const wchar_t* name) const {
  Field* f = field(name);
  if (!f) return 0;
  switch (f->getType()) {
    case FT_INT8: return static_cast<Int8Field*>(f)->value();
    case FT_INT16: return static_cast<Int16Field*>(f)->value();
    case FT_INT32: return static_cast<Int32Field*>(f)->value();
    case FT_INT64: return static_cast<Int64Field*>(f)->value();
    default: return 0;
  }
}

bool RecordSet::setFieldAsString(const wchar_t* name, const wchar_t* value) {
  Field* f = field(name);
  if (!f || f->getType() != FT_TEXT) return false;
  static_cast<TextField*>(f)->value(value);
  return true;
}

bool RecordSet::setFieldAsHex(const wchar_t* name, const unsigned char* value) {
  Field* f = field(name);
  if (!f || f->getType() != FT_HEX) return false;
  static_cast<HexField*>(f)->value(value);
  return true;
}

#define RS_SET_INT(fn, T, Cls, type)                       \
  bool RecordSet::fn(const wchar_t* name, T value) {       \
    Field* f = field(name);                                \
    if (!f || f->getType() != (type)) return false;        \
    static_cast<Cls*>(f)->value(value);                    \
    return true;                                           \
  }
RS_SET_INT(setFieldAsInt8, uint8_t, Int8Field, FT_INT8)
RS_SET_INT(setFieldAsInt16, uint16_t, Int16Field, FT_INT16)
RS_SET_INT(setFieldAsInt32, uint32_t, Int32Field, FT_INT32)
RS_SET_INT(setFieldAsInt64, uint64_t, Int64Field, FT_INT64)
#undef RS_SET_INT
