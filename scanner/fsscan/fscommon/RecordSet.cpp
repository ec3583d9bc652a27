/*
 * Moves a cursor over the records of a table and gives typed access to the record it stands on. To
 * filter, setCriteria is called before the moves: it binds the evaluator to the cursor's own
 * record_ and picks a hash index when the criteria's key names one. Each move then reads
 * candidates into record_, asks the evaluator about them and keeps the id of the first one
 * accepted. RecordSet holds the cursor weakly, so its getters and setters work on that same
 * record_ and give nothing once the cursor is gone.
 */
#include "scanner/fsscan/fscommon/RecordSet.h"

#include <cwchar>
#include <cwctype>

#include "scanner/fsscan/fscommon/FsTable.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/Walk.h"

// A null table is allowed: the moves then return false and count gives 0.
__recordSet::__recordSet(FS_Table* table) : table_(table) {
  if (table_) record_ = table_->fields();
}

bool __recordSet::setCriteria(CriteriaEvaluator* evaluator, int mode) {
  // The state of earlier criteria is dropped first, so the early return below leaves an unfiltered
  // cursor and reports true, not an error.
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
        // The key is unsigned decimal text. A 64-bit field with all bits set is carried as -1 in
        // an ExpValue and becomes 18446744073709551615 here.
        key_ = std::to_wstring(static_cast<unsigned long long>(hash->getNumericValue()));
      } else {
        key_ = hash->getStringValue();
        // Upper-casing makes Abc and abc ask for the same chain. The chain only narrows the
        // candidates: accept still checks each record with mode_.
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
  // Only a result above 0 accepts. An unreadable record counts as rejected, so the moves go on
  // past it.
  return !active_ || evaluator_->check(&record_, nullptr, mode_ != 0) > 0;
}

// step advances *id in place, so id is both the start and the result. Callers pass a local copy
// and store it in id_ only on success.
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
    // Once a record is accepted, !ok ends the loop before hashIndex_moveNext is called again.
    // next_ therefore keeps the state left by the call that found this record, and moveNext goes
    // on from there.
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
  // The chain offers no step back, so with an index in use this is refused, as is moveLast, and no
  // table scan takes its place.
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

// The number of records, not the last one's zero-based position: that would count a table
// of one record as empty.
int __recordSet::count() {
  if (!table_) return 0;
  uint32_t id, pos;
  if (!table_->moveLast(&id, &pos)) return 0;
  if (!active_) return static_cast<int>(pos) + 1;
  int n = 0;
  // A filtered count visits the whole table backwards, without the index. accept loads each record
  // into record_, so a read() is needed afterwards to have the fields of id_ again.
  for (bool more = true; more; more = table_->movePrevious(&id))
    if (accept(id)) ++n;
  return n;
}

bool __recordSet::read() { return table_ && table_->read(id_, record_); }
bool __recordSet::insert() { return table_ && table_->insert(record_, &id_); }
// id_ is passed by value to say which record is meant and by address so that the table can change
// it.
bool __recordSet::update() { return table_ && table_->update(id_, record_, &id_); }
bool __recordSet::remove() { return table_ && table_->remove(id_); }
long __recordSet::lock(long timeout) { return table_ ? table_->lock(timeout) : -21; }
void __recordSet::unlock() {
  if (table_) table_->unlock();
}

// Unsigned forms for the 32- and 64-bit fields: a signed one would print large values as
// negative numbers.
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
      // Types without a case above, such as FT_HEX, print nothing.
      default: break;
    }
  }
}

// The pointer leads into the cursor's own record and the lock ends on return, so it must not be
// kept longer than the cursor lives.
Field* RecordSet::field(size_t index) const {
  auto s = set_.lock();
  return s && index < s->record().count() ? s->record().at(index) : nullptr;
}

Field* RecordSet::field(const wchar_t* name) const {
  auto s = set_.lock();
  return s ? s->record().name(name) : nullptr;
}

namespace {

// The field of the wanted type, or null.
template <class Cls>
Cls* typed(Field* f, unsigned type) {
  // The type tag is what makes the static_cast valid. Nothing is widened: getFieldAsInt32 on an
  // FT_INT16 field gives 0, not its value.
  return f && f->getType() == type ? static_cast<Cls*>(f) : nullptr;
}

}  // namespace

// A getter's zero also stands for a missing field, so a caller who must tell this from a stored 0
// uses field(). The setters change the record in memory only; insert or update passes it to the
// table.
#define RS_FIELD(Cls, type, T, get, set, zero)                                                   \
  T RecordSet::get(size_t index) const {                                                         \
    const Cls* f = typed<Cls>(field(index), type);                                               \
    return f ? f->value() : zero;                                                                \
  }                                                                                              \
  T RecordSet::get(const wchar_t* name) const {                                                  \
    const Cls* f = typed<Cls>(field(name), type);                                                \
    return f ? f->value() : zero;                                                                \
  }                                                                                              \
  bool RecordSet::set(size_t index, T value) {                                                   \
    Cls* f = typed<Cls>(field(index), type);                                                     \
    if (f) f->value(value);                                                                      \
    return f != nullptr;                                                                         \
  }                                                                                              \
  bool RecordSet::set(const wchar_t* name, T value) {                                            \
    Cls* f = typed<Cls>(field(name), type);                                                      \
    if (f) f->value(value);                                                                      \
    return f != nullptr;                                                                         \
  }
RS_FIELD(TextField, FT_TEXT, const wchar_t*, getFieldAsString, setFieldAsString, nullptr)
RS_FIELD(HexField, FT_HEX, const unsigned char*, getFieldAsHex, setFieldAsHex, nullptr)
RS_FIELD(Int8Field, FT_INT8, uint8_t, getFieldAsInt8, setFieldAsInt8, 0)
RS_FIELD(Int16Field, FT_INT16, uint16_t, getFieldAsInt16, setFieldAsInt16, 0)
RS_FIELD(Int32Field, FT_INT32, uint32_t, getFieldAsInt32, setFieldAsInt32, 0)
RS_FIELD(Int64Field, FT_INT64, uint64_t, getFieldAsInt64, setFieldAsInt64, 0)
#undef RS_FIELD
