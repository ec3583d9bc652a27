/*
 * Holds a record as an ordered list of owned, typed fields, and sets the value and null flag of
 * text and hex fields together. Fields enter a list by type number or as clones, so two lists
 * never share a field.
 */
#include "scanner/fsscan/fscommon/Fields.h"

#include <cwchar>

Field::Field(const wchar_t* name, unsigned type) : name_(name ? name : L""), named_(name != nullptr), type_(type) {}

void TextField::value(const wchar_t* text) {
  if (!getName()) return;
  if (!text) {
    value_.clear();
    setNull(true);
    return;
  }
  // An empty text is a value and clears the null flag, unlike a null pointer.
  assign();
  value_ = text;
}

void HexField::value(const unsigned char* bytes) {
  if (!getName()) return;
  if (!bytes) {
    bytes_.clear();
    setNull(true);
    return;
  }
  assign();
  // The length byte is stored too: bytes[0] = 3 copies 4 bytes, and 0 copies one, which still
  // counts as a value.
  bytes_.assign(bytes, bytes + 1 + bytes[0]);
}

Fields& Fields::operator=(const Fields& other) {
  if (this == &other) return *this;
  // The clones go to a local list first, so an exception while copying leaves the target as it
  // was.
  std::vector<std::unique_ptr<Field>> copy;
  for (const auto& f : other.fields_) copy.push_back(f->clone());
  fields_ = std::move(copy);
  return *this;
}

bool Fields::add(const wchar_t* name, unsigned type) {
  if (!name) return false;
  switch (type) {
    case FT_INT8: fields_.push_back(std::make_unique<Int8Field>(name)); return true;
    case FT_INT16: fields_.push_back(std::make_unique<Int16Field>(name)); return true;
    case FT_INT32: fields_.push_back(std::make_unique<Int32Field>(name)); return true;
    case FT_INT64: fields_.push_back(std::make_unique<Int64Field>(name)); return true;
    case FT_TEXT: fields_.push_back(std::make_unique<TextField>(name)); return true;
    case FT_HEX: fields_.push_back(std::make_unique<HexField>(name)); return true;
    default: return false;
  }
}

bool Fields::add(const Field& field) {
  fields_.push_back(field.clone());
  return true;
}

Field* Fields::name(const wchar_t* fieldName) const {
  if (!fieldName) return nullptr;
  for (const auto& f : fields_)
    if (f->getName() && wcscmp(f->getName(), fieldName) == 0) return f.get();
  return nullptr;
}

unsigned Fields::size() const {
  unsigned total = 0;
  for (const auto& f : fields_) total += f->size();
  return total;
}
