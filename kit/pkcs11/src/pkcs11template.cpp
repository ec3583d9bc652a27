// PKCS11Template: attribute values, the CK_ATTRIBUTE array and the dump.
#include "kit/pkcs11/src/pkcs11template.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace {

struct NamedType {
  CK_ATTRIBUTE_TYPE type;
  const char* name;
  int kind;
};

const NamedType kTypes[] = {
    {CKA_CLASS, "CKA_CLASS", 1},
    {CKA_TOKEN, "CKA_TOKEN", 2},
    {CKA_PRIVATE, "CKA_PRIVATE", 2},
    {CKA_LABEL, "CKA_LABEL", 3},
    {CKA_APPLICATION, "CKA_APPLICATION", 3},
    {CKA_VALUE, "CKA_VALUE", 4},
    {CKA_CERTIFICATE_TYPE, "CKA_CERTIFICATE_TYPE", 1},
    {CKA_ISSUER, "CKA_ISSUER", 4},
    {CKA_SERIAL_NUMBER, "CKA_SERIAL_NUMBER", 4},
    {CKA_TRUSTED, "CKA_TRUSTED", 2},
    {CKA_KEY_TYPE, "CKA_KEY_TYPE", 1},
    {CKA_SUBJECT, "CKA_SUBJECT", 4},
    {CKA_ID, "CKA_ID", 4},
    {CKA_SENSITIVE, "CKA_SENSITIVE", 2},
    {CKA_ENCRYPT, "CKA_ENCRYPT", 2},
    {CKA_DECRYPT, "CKA_DECRYPT", 2},
    {CKA_WRAP, "CKA_WRAP", 2},
    {CKA_UNWRAP, "CKA_UNWRAP", 2},
    {CKA_SIGN, "CKA_SIGN", 2},
    {CKA_SIGN_RECOVER, "CKA_SIGN_RECOVER", 2},
    {CKA_VERIFY, "CKA_VERIFY", 2},
    {CKA_VERIFY_RECOVER, "CKA_VERIFY_RECOVER", 2},
    {CKA_DERIVE, "CKA_DERIVE", 2},
    {CKA_START_DATE, "CKA_START_DATE", 5},
    {CKA_END_DATE, "CKA_END_DATE", 5},
    {CKA_MODULUS, "CKA_MODULUS", 4},
    {CKA_MODULUS_BITS, "CKA_MODULUS_BITS", 1},
    {CKA_PUBLIC_EXPONENT, "CKA_PUBLIC_EXPONENT", 4},
    {CKA_PRIVATE_EXPONENT, "CKA_PRIVATE_EXPONENT", 4},
    {CKA_PRIME_1, "CKA_PRIME_1", 4},
    {CKA_PRIME_2, "CKA_PRIME_2", 4},
    {CKA_EXPONENT_1, "CKA_EXPONENT_1", 4},
    {CKA_EXPONENT_2, "CKA_EXPONENT_2", 4},
    {CKA_COEFFICIENT, "CKA_COEFFICIENT", 4},
    {CKA_PRIME, "CKA_PRIME", 4},
    {CKA_SUBPRIME, "CKA_SUBPRIME", 4},
    {CKA_BASE, "CKA_BASE", 4},
    {CKA_VALUE_BITS, "CKA_VALUE_BITS", 4},
    {CKA_VALUE_LEN, "CKA_VALUE_LEN", 1},
    {CKA_EXTRACTABLE, "CKA_EXTRACTABLE", 2},
    {CKA_LOCAL, "CKA_LOCAL", 2},
    {CKA_NEVER_EXTRACTABLE, "CKA_NEVER_EXTRACTABLE", 2},
    {CKA_ALWAYS_SENSITIVE, "CKA_ALWAYS_SENSITIVE", 2},
    {CKA_MODIFIABLE, "CKA_MODIFIABLE", 2},
    {CKA_VENDOR_DEFINED, "CKA_VENDOR_DEFINED", 4},
};

const NamedType* lookup(CK_ATTRIBUTE_TYPE type) {
  for (const NamedType& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}

const std::vector<unsigned char>* valueOf(const std::map<CK_ATTRIBUTE_TYPE, std::vector<unsigned char>>& m,
                                          CK_ATTRIBUTE_TYPE type) {
  auto found = m.find(type);
  if (found == m.end() || found->second.empty()) return nullptr;
  return &found->second;
}

}  // namespace

int PKCS11Template::attributeKind(CK_ATTRIBUTE_TYPE type) {
  const NamedType* t = lookup(type);
  return t ? t->kind : 0;
}

NTXString PKCS11Template::attributeName(CK_ATTRIBUTE_TYPE type) {
  const NamedType* t = lookup(type);
  std::string name = t ? t->name : "CKA_?_?_?";
  name.resize(21, ' ');
  return NTXString(name.c_str());
}

bool PKCS11Template::isSensitive(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_VALUE:
    case CKA_PRIVATE_EXPONENT:
    case CKA_PRIME_1:
    case CKA_PRIME_2:
    case CKA_EXPONENT_1:
    case CKA_EXPONENT_2:
    case CKA_COEFFICIENT:
      return true;
    default:
      return false;
  }
}

void PKCS11Template::addAttribute(CK_ATTRIBUTE_TYPE type) {
  switch (attributeKind(type)) {
    case 1:
      d_values[type] = std::vector<unsigned char>(sizeof(CK_ULONG), 0);
      break;
    case 2:
      d_values[type] = std::vector<unsigned char>(1, 0);
      break;
    default:
      d_values[type].clear();
  }
}

void PKCS11Template::setString(CK_ATTRIBUTE_TYPE type, const NTXString& value) {
  setBytes(type, value.data(), value.size());
}

void PKCS11Template::setBuffer(CK_ATTRIBUTE_TYPE type, const NTXBuffer& value) {
  setBytes(type, value.getValue(), value.getLength());
}

void PKCS11Template::setULong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) { setBytes(type, &value, sizeof value); }

void PKCS11Template::setBool(CK_ATTRIBUTE_TYPE type, int value) {
  const unsigned char b = value == 1 ? 1 : 0;
  setBytes(type, &b, 1);
}

void PKCS11Template::setBytes(CK_ATTRIBUTE_TYPE type, const void* bytes, unsigned long length) {
  std::vector<unsigned char>& v = d_values[type];
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (length == 0 || p == nullptr)
    v.clear();
  else
    v.assign(p, p + length);
}

bool PKCS11Template::getString(CK_ATTRIBUTE_TYPE type, NTXString& value) const {
  const std::vector<unsigned char>* v = valueOf(d_values, type);
  if (!v) return false;
  value = NTXString(reinterpret_cast<const char*>(v->data()), v->size());
  return true;
}

bool PKCS11Template::getBuffer(CK_ATTRIBUTE_TYPE type, NTXBuffer& value) const {
  const std::vector<unsigned char>* v = valueOf(d_values, type);
  if (!v) return false;
  value = NTXBuffer(v->data(), v->size());
  return true;
}

bool PKCS11Template::getULong(CK_ATTRIBUTE_TYPE type, CK_ULONG& value) const {
  const std::vector<unsigned char>* v = valueOf(d_values, type);
  if (!v || v->size() < sizeof(CK_ULONG)) return false;
  std::memcpy(&value, v->data(), sizeof value);
  return true;
}

bool PKCS11Template::getBool(CK_ATTRIBUTE_TYPE type, int& value) const {
  const std::vector<unsigned char>* v = valueOf(d_values, type);
  if (!v) return false;
  value = (*v)[0] != 0 ? 1 : 0;
  return true;
}

void PKCS11Template::getAttributeArray(CK_ATTRIBUTE_PTR* array) {
  if (d_values.empty()) return;
  CK_ATTRIBUTE_PTR fresh = new CK_ATTRIBUTE[d_values.size()];
  size_t i = 0;
  for (auto& [type, value] : d_values) {
    fresh[i].type = type;
    fresh[i].pValue = value.empty() ? nullptr : value.data();
    fresh[i].ulValueLen = value.size();
    ++i;
  }
  delete[] *array;
  *array = fresh;
}

std::vector<CK_ATTRIBUTE_TYPE> PKCS11Template::types() const {
  std::vector<CK_ATTRIBUTE_TYPE> out;
  for (const auto& entry : d_values) out.push_back(entry.first);
  return out;
}

std::ostream& operator<<(std::ostream& os, const PKCS11Template& t) {
  for (CK_ATTRIBUTE_TYPE type : t.types()) {
    os << " Attribute: " << PKCS11Template::attributeName(type).c_str() << '\t' << "     Value: ";
    switch (PKCS11Template::attributeKind(type)) {
      case 1: {
        CK_ULONG v = 999999;
        t.getULong(type, v);
        if (type == CKA_CLASS) {
          static const char* const names[] = {"CKO_DATA", "CKO_CERTIFICATE", "CKO_PUBLIC_KEY", "CKO_PRIVATE_KEY",
                                              "CKO_SECRET_KEY"};
          os << (v <= 4 ? names[v] : "CKO_VENDOR_DEFINED") << "  ";
        } else if (type == CKA_KEY_TYPE) {
          static const char* const names[] = {"CKK_RSA", "CKK_DSA", "CKK_DH"};
          os << (v <= 2 ? names[v] : "OTHER") << "  ";
        } else if (type == CKA_CERTIFICATE_TYPE) {
          os << (v == 0 ? "CKC_X_509" : "CKC_VENDOR_DEFINED") << "  ";
        }
        std::ostringstream hex;
        hex << std::hex << v;
        os << std::dec << v << " (0x" << hex.str() << ")";
        break;
      }
      case 2: {
        int b = 0;
        os << (t.getBool(type, b) && b == 1 ? "true" : "false");
        break;
      }
      case 3: {
        NTXString s;
        if (t.getString(type, s)) os << s.c_str();
        break;
      }
      case 4: {
        NTXBuffer b;
        t.getBuffer(type, b);
        if (PKCS11Template::isSensitive(type)) {
          os << "(" << b.getLength() << " bytes)";
          break;
        }
        if (b.getLength() > 20) os << "\n  > ";
        b.dump(os);
        break;
      }
      case 5: {
        NTXString s;
        if (t.getString(type, s) && s.size() >= 8 && s[0] >= '1' && s[0] <= '9')
          os << std::string(s.c_str(), 4) << "/" << std::string(s.c_str() + 4, 2) << "/"
             << std::string(s.c_str() + 6, 2);
        else
          os << "yyyy/mm/dd";
        break;
      }
      default:
        break;
    }
    os << "\n";
  }
  return os;
}
