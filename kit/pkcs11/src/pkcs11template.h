// PKCS11Template: the ordered attribute list of a module call.  Values are kept by the
// template (numbers as 8 machine-order bytes, booleans as one byte, text without a NUL,
// everything else raw), one per type, and handed to the module in ascending type order
// as a CK_ATTRIBUTE array that points into the template's own storage, so that a read
// lets the module write straight into it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <iosfwd>
#include <map>
#include <vector>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class PKCS11Template {
 public:
  PKCS11Template() {}

  // A placeholder sized by the type's kind: 8 zero bytes for numbers, one for booleans,
  // an empty value otherwise.  Replaces a value present.
  void addAttribute(CK_ATTRIBUTE_TYPE type);
  void setString(CK_ATTRIBUTE_TYPE type, const NTXString& value);
  void setBuffer(CK_ATTRIBUTE_TYPE type, const NTXBuffer& value);
  void setULong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
  // True only for 1.
  void setBool(CK_ATTRIBUTE_TYPE type, int value);
  void setBytes(CK_ATTRIBUTE_TYPE type, const void* bytes, unsigned long length);

  // False when the type is absent or its value empty; the out is then left alone.
  bool getString(CK_ATTRIBUTE_TYPE type, NTXString& value) const;
  bool getBuffer(CK_ATTRIBUTE_TYPE type, NTXBuffer& value) const;
  // False as well for a value shorter than 8 bytes.
  bool getULong(CK_ATTRIBUTE_TYPE type, CK_ULONG& value) const;
  bool getBool(CK_ATTRIBUTE_TYPE type, int& value) const;
  bool has(CK_ATTRIBUTE_TYPE type) const { return d_values.count(type) != 0; }
  // The stored value's length, 0 when absent.
  unsigned long valueLength(CK_ATTRIBUTE_TYPE type) const {
    auto found = d_values.find(type);
    return found == d_values.end() ? 0 : found->second.size();
  }

  // A new array of the attributes in ascending type order, pointing into the template;
  // the array the pointer held is deleted.  An empty template leaves the pointer alone.
  void getAttributeArray(CK_ATTRIBUTE_PTR* array);
  unsigned long size() const { return d_values.size(); }
  bool empty() const { return d_values.empty(); }
  void clear() { d_values.clear(); }
  // The types in order.
  std::vector<CK_ATTRIBUTE_TYPE> types() const;

  // 1 number, 2 boolean, 3 text, 4 byte string, 5 date, 0 unknown.
  static int attributeKind(CK_ATTRIBUTE_TYPE type);
  // The standard name blank-padded to 21 characters, "CKA_?_?_?" for others.
  static NTXString attributeName(CK_ATTRIBUTE_TYPE type);
  // Secret values: the dump shows their length only, as dumping them would write secret
  // and private key material into the trace file in the clear.
  static bool isSensitive(CK_ATTRIBUTE_TYPE type);

 private:
  std::map<CK_ATTRIBUTE_TYPE, std::vector<unsigned char>> d_values;
};

// One line per attribute: " Attribute: ", the padded name, a tab, "     Value: ", the
// value by its kind.
std::ostream& operator<<(std::ostream& os, const PKCS11Template& t);
