// PKCS11Template: values by kind, the CK_ATTRIBUTE array in type order, the dump.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "kit/pkcs11/src/pkcs11template.h"

namespace {

std::string bytesAt(const CK_ATTRIBUTE& a) {
  return a.pValue ? std::string(static_cast<const char*>(a.pValue), a.ulValueLen) : std::string();
}

TEST(P11Template, ArrayRunsInTypeOrderAndPointsIntoTheTemplate) {
  PKCS11Template t;
  t.setBuffer(CKA_ID, NTXBuffer("\x01\x02", 2));
  t.setULong(CKA_CLASS, CKO_CERTIFICATE);
  t.setBool(CKA_TOKEN, 1);
  t.setString(CKA_LABEL, "first");
  t.setString(CKA_LABEL, "second");
  CK_ATTRIBUTE_PTR a = nullptr;
  t.getAttributeArray(&a);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(a[0].type, CKA_CLASS);
  EXPECT_EQ(a[1].type, CKA_TOKEN);
  EXPECT_EQ(a[2].type, CKA_LABEL);
  EXPECT_EQ(a[3].type, CKA_ID);
  CK_ULONG cls = 99;
  ASSERT_EQ(a[0].ulValueLen, sizeof cls);
  std::memcpy(&cls, a[0].pValue, sizeof cls);
  EXPECT_EQ(cls, CKO_CERTIFICATE);
  EXPECT_EQ(bytesAt(a[1]), std::string("\x01", 1));
  EXPECT_EQ(bytesAt(a[2]), "second");
  EXPECT_EQ(bytesAt(a[3]), std::string("\x01\x02", 2));
  // A module writing into the array writes into the template.
  static_cast<unsigned char*>(a[3].pValue)[0] = 0x7f;
  NTXBuffer id;
  ASSERT_TRUE(t.getBuffer(CKA_ID, id));
  EXPECT_EQ(id.getValue()[0], 0x7f);
  delete[] a;
}

TEST(P11Template, EmptyTemplateLeavesThePreviousArray) {
  PKCS11Template t;
  CK_ATTRIBUTE_PTR previous = new CK_ATTRIBUTE[1];
  CK_ATTRIBUTE_PTR a = previous;
  t.getAttributeArray(&a);
  EXPECT_EQ(a, previous);
  delete[] previous;
}

TEST(P11Template, PlaceholdersAndGetters) {
  PKCS11Template t;
  t.addAttribute(CKA_CLASS);
  t.addAttribute(CKA_SIGN);
  t.addAttribute(CKA_LABEL);
  t.addAttribute(CKA_EC_POINT);
  EXPECT_EQ(t.valueLength(CKA_CLASS), 8u);
  EXPECT_EQ(t.valueLength(CKA_SIGN), 1u);
  EXPECT_EQ(t.valueLength(CKA_LABEL), 0u);
  EXPECT_EQ(t.valueLength(CKA_EC_POINT), 0u);
  NTXString s("kept");
  EXPECT_FALSE(t.getString(CKA_LABEL, s));   // empty counts as absent
  EXPECT_STREQ(s.c_str(), "kept");
  CK_ULONG v = 5;
  EXPECT_FALSE(t.getULong(CKA_KEY_TYPE, v));
  EXPECT_EQ(v, 5u);
  t.setBool(CKA_PRIVATE, 2);
  int b = 7;
  ASSERT_TRUE(t.getBool(CKA_PRIVATE, b));
  EXPECT_EQ(b, 0);
  t.setBool(CKA_PRIVATE, 1);
  ASSERT_TRUE(t.getBool(CKA_PRIVATE, b));
  EXPECT_EQ(b, 1);
  // A short number is not read past its end.
  t.setBytes(CKA_MODULUS_BITS, "\x01\x02", 2);
  EXPECT_FALSE(t.getULong(CKA_MODULUS_BITS, v));
  t.clear();
  EXPECT_TRUE(t.empty());
}

TEST(P11Template, KindsAndNames) {
  struct Row {
    CK_ATTRIBUTE_TYPE type;
    int kind;
    const char* name;
  };
  const Row rows[] = {
      {CKA_CLASS, 1, "CKA_CLASS"},       {CKA_VALUE_LEN, 1, "CKA_VALUE_LEN"},
      {CKA_MODIFIABLE, 2, "CKA_MODIFIABLE"}, {CKA_APPLICATION, 3, "CKA_APPLICATION"},
      {CKA_VALUE_BITS, 4, "CKA_VALUE_BITS"}, {CKA_VENDOR_DEFINED, 4, "CKA_VENDOR_DEFINED"},
      {CKA_END_DATE, 5, "CKA_END_DATE"}, {CKA_EC_PARAMS, 0, "CKA_?_?_?"},
      {CKA_EC_POINT, 0, "CKA_?_?_?"},    {CKA_NEVER_EXTRACTABLE, 2, "CKA_NEVER_EXTRACTABLE"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PKCS11Template::attributeKind(r.type), r.kind) << r.name;
    std::string padded = r.name;
    padded.resize(21, ' ');
    EXPECT_EQ(std::string(PKCS11Template::attributeName(r.type).c_str()), padded);
  }
}

TEST(P11Template, DumpByKindWithSecretsAsLengths) {
  PKCS11Template t;
  t.setULong(CKA_CLASS, CKO_PRIVATE_KEY);
  t.setULong(CKA_KEY_TYPE, 3);
  t.setBool(CKA_SIGN, 1);
  t.setString(CKA_LABEL, "key one");
  t.setString(CKA_START_DATE, "01234567");
  t.setString(CKA_END_DATE, "20301231");
  t.setBytes(CKA_PRIVATE_EXPONENT, "\x11\x22\x33\x44", 4);
  t.setBytes(CKA_VALUE, "\x55\x66", 2);
  std::ostringstream os;
  os << t;
  const std::string dump = os.str();
  EXPECT_NE(dump.find(" Attribute: CKA_CLASS            \t     Value: CKO_PRIVATE_KEY  3 (0x3)\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("Value: OTHER  3 (0x3)\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Value: true\n"), std::string::npos);
  EXPECT_NE(dump.find("Value: key one\n"), std::string::npos);
  EXPECT_NE(dump.find("Value: yyyy/mm/dd\n"), std::string::npos);
  EXPECT_NE(dump.find("Value: 2030/12/31\n"), std::string::npos);
  // Secret values never reach the text.
  EXPECT_NE(dump.find("CKA_PRIVATE_EXPONENT \t     Value: (4 bytes)\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("CKA_VALUE            \t     Value: (2 bytes)\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("11"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("55"), std::string::npos) << dump;
}

}  // namespace
