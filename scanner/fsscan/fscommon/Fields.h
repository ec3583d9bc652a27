// Typed, named fields with a null flag: the records of the record tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum FieldType : unsigned {
  FT_INT8 = 1,
  FT_INT16 = 2,
  FT_INT32 = 3,
  FT_INT64 = 4,
  FT_TEXT = 5,
  FT_HEX = 6,
};

class Field {
 public:
  Field() = default;
  Field(const wchar_t* name, unsigned type);
  Field(const Field&) = default;
  Field& operator=(const Field&) = default;
  virtual ~Field() = default;
  // A copy of the same class.
  virtual std::unique_ptr<Field> clone() const = 0;
  // Bytes of the value as the table sizes it.
  virtual unsigned size() const = 0;
  void dummy() const {}

  // Null for a field without a name.
  const wchar_t* getName() const { return named_ ? name_.c_str() : nullptr; }
  unsigned getType() const { return type_; }
  bool isNull() const { return null_ != 0; }
  void setNull(bool null) { null_ = null ? 1 : 0; }

 protected:
  // Whether a value may be assigned (the field has a name); clears the null flag.
  bool assign() {
    if (!named_) return false;
    null_ = 0;
    return true;
  }

 private:
  std::wstring name_;
  bool named_ = false;
  unsigned type_ = 0;
  uint8_t null_ = 1;  // set at creation, cleared by every value assignment
};

template <class T, unsigned Type>
class IntField : public Field {
 public:
  IntField() : Field(nullptr, Type) {}
  explicit IntField(const wchar_t* name) : Field(name, Type) {}
  std::unique_ptr<Field> clone() const override { return std::make_unique<IntField>(*this); }
  unsigned size() const override { return sizeof(T); }
  void value(T v) {
    if (assign()) value_ = v;
  }
  T value() const { return value_; }

 private:
  T value_ = 0;
};

using Int8Field = IntField<uint8_t, FT_INT8>;
using Int16Field = IntField<uint16_t, FT_INT16>;
using Int32Field = IntField<uint32_t, FT_INT32>;
using Int64Field = IntField<uint64_t, FT_INT64>;

class TextField : public Field {
 public:
  TextField() : Field(nullptr, FT_TEXT) {}
  explicit TextField(const wchar_t* name) : Field(name, FT_TEXT) {}
  std::unique_ptr<Field> clone() const override { return std::make_unique<TextField>(*this); }
  unsigned size() const override { return static_cast<unsigned>(4 * value_.size() + 8); }
  // A null text leaves the field without a value.
  void value(const wchar_t* text);
  const wchar_t* value() const { return value_.c_str(); }

 private:
  std::wstring value_;
};

class HexField : public Field {
 public:
  HexField() : Field(nullptr, FT_HEX) {}
  explicit HexField(const wchar_t* name) : Field(name, FT_HEX) {}
  std::unique_ptr<Field> clone() const override { return std::make_unique<HexField>(*this); }
  // The length byte and the data: 1 without data.
  unsigned size() const override { return bytes_.empty() ? 1u : static_cast<unsigned>(bytes_.size()); }
  // bytes[0] is the number of data bytes that follow; null leaves the field without a value.
  void value(const unsigned char* bytes);
  // The length byte and the data, or null without a value.
  const unsigned char* value() const { return bytes_.empty() ? nullptr : bytes_.data(); }

 private:
  std::vector<unsigned char> bytes_;
};

class Fields {
 public:
  Fields() = default;
  Fields(const Fields& other) { *this = other; }
  Fields& operator=(const Fields& other);
  // A new field of type 1 to 6; false for another type or no name.
  bool add(const wchar_t* name, unsigned type);
  // Appends a copy.
  bool add(const Field& field);
  size_t count() const { return fields_.size(); }
  // index < count().
  Field* at(size_t index) const { return fields_[index].get(); }
  // The first field of that name (case-sensitive), or null.
  Field* name(const wchar_t* fieldName) const;
  unsigned size() const;
  void removeAll() { fields_.clear(); }

 private:
  std::vector<std::unique_ptr<Field>> fields_;
};
