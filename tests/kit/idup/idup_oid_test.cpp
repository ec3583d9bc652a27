// The object-identifier table, OID texts, OID sets and the quality-of-protection table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/idup/include/vexaidup.h"
#include "kit/idup/vexa_name/src/vexaoid.h"

namespace {
// The expected minor also picks the branch in the test: 0 runs the success checks, and any other
// value requires a null result.
struct TextRow {
  const char* name;
  const char* text;
  OM_uint32 minor;  // 0: reads as the PKCS#7 mechanism
};
// Arcs are separated either by dots or by blanks inside a complete pair of braces. A zero arc is
// refused wherever it stands, so identifiers that contain one cannot be read from text. The last
// row is 2 to the 32nd, one more than a 32-bit arc can hold.
const TextRow kTexts[] = {
    {"dotted", "1.2.840.113549.1.7", 0},   {"braces", "{1 2 840 113549 1 7}", 0},
    {"open brace only", "{1 2 840", 38},   {"doubled dot", "1..2", 38},
    {"trailing dot", "1.2.", 38},          {"zero arc first", "0.9.2342", 38},
    {"zero arc inside", "1.0.8571", 38},   {"blanks without braces", "1 2 3", 38},
    {"lone brace", "{", 38},               {"empty braces", "{}", 38},
    {"letters", "1.2.x", 38},              {"empty", "", 38},
    {"arc beyond 32 bits", "1.2.4294967296", 38}};
}  // namespace

TEST(IdupOid, TextsTable) {
  for (const TextRow& r : kTexts) {
    SCOPED_TRACE(r.name);
    OM_uint32 minor = 0;
    gss_buffer_desc in{std::strlen(r.text), const_cast<char*>(r.text)};
    gss_OID oid = nullptr;
    const OM_uint32 major = gss_str_to_oid(&minor, &in, &oid);
    EXPECT_EQ(minor, r.minor);
    if (r.minor == 0) {
      ASSERT_EQ(major, GSS_S_COMPLETE);
      // The parsed identifier is compared by value, because it is an object of its own: the
      // release that follows succeeds, while a table entry would be refused.
      EXPECT_TRUE(VEXAIsOIDEqual(oid, VEXAGetOID(VEXA_OID_PKCS7)));
      EXPECT_EQ(gss_release_oid(&minor, &oid), GSS_S_COMPLETE);
    } else {
      EXPECT_EQ(major, GSS_S_FAILURE);
      EXPECT_EQ(oid, nullptr);
    }
  }
}

TEST(IdupOid, MechanismTextHasTwentyCharacters) {
  OM_uint32 minor = 0;
  gss_buffer_t text = nullptr;
  ASSERT_EQ(gss_oid_to_str(&minor, VEXAGetOID(VEXA_OID_PKCS7), &text), GSS_S_COMPLETE);
  // The value is read as a C string, so it must be terminated, yet the length of 20 leaves the
  // terminator out. The braces form is one that gss_str_to_oid reads back, as the "braces" row
  // shows.
  EXPECT_EQ(std::string(static_cast<char*>(text->value)), "{1 2 840 113549 1 7}");
  EXPECT_EQ(text->length, 20u);
  idup_release_buffer(&minor, &text);
  EXPECT_EQ(text, nullptr);
}

TEST(IdupOid, TableBoundsAndOwnEntries) {
  EXPECT_EQ(VEXAGetOID(-1), nullptr);
  // Entry 45 is the last one, and indexes on either side of the table give null instead of reading
  // past it. A new entry at the end moves this bound.
  EXPECT_EQ(VEXAGetOID(46), nullptr);
  const unsigned char sha512[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};
  gss_OID e = VEXAGetOID(45);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->length, sizeof sha512);
  EXPECT_EQ(std::memcmp(e->elements, sha512, sizeof sha512), 0);
  OM_uint32 minor = 0;
  // Table entries are shared and cannot be released; the status is the 25 that a null identifier
  // gets, while a null pointer to the identifier gives 10.
  EXPECT_EQ(gss_release_oid(&minor, &e), GSS_S_FAILURE);
  EXPECT_EQ(minor, 25u);
  gss_OID none = nullptr;
  EXPECT_EQ(gss_release_oid(&minor, &none), GSS_S_FAILURE);
  EXPECT_EQ(minor, 25u);
  EXPECT_EQ(gss_release_oid(&minor, nullptr), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  // Equality by value, never for a missing operand.
  gss_OID_desc copy = *VEXAGetOID(7);
  EXPECT_TRUE(VEXAIsOIDEqual(&copy, VEXAGetOID(7)));
  EXPECT_FALSE(VEXAIsOIDEqual(nullptr, nullptr));
}

TEST(IdupOid, SetsKeepOneCopyOfEachMember) {
  OM_uint32 minor = 0;
  EXPECT_EQ(gss_create_empty_oid_set(&minor, nullptr), GSS_S_FAILURE);
  EXPECT_EQ(minor, 1u);
  gss_OID_set set = nullptr;
  ASSERT_EQ(gss_create_empty_oid_set(&minor, &set), GSS_S_COMPLETE);
  EXPECT_EQ(gss_add_oid_set_member(&minor, VEXAGetOID(7), &set), GSS_S_COMPLETE);
  // Adding a member again is a success and not an error, so only the count shows that it was
  // dropped.
  EXPECT_EQ(gss_add_oid_set_member(&minor, VEXAGetOID(7), &set), GSS_S_COMPLETE);
  EXPECT_EQ(set->count, 1u);
  // Starting from 9 proves that the call itself wrote the 0.
  int present = 9;
  EXPECT_EQ(gss_test_oid_set_member(&minor, VEXAGetOID(8), set, &present), GSS_S_COMPLETE);
  EXPECT_EQ(present, 0);
  gss_OID_desc empty{0, nullptr};
  EXPECT_EQ(gss_add_oid_set_member(&minor, &empty, &set), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  EXPECT_EQ(gss_release_oid_set(&minor, &set), GSS_S_COMPLETE);
  EXPECT_EQ(set, nullptr);
}

TEST(IdupOid, MechanismsAndNameTypes) {
  OM_uint32 minor = 0;
  gss_OID_set set = nullptr;
  // SHA-1 is a valid table entry but no mechanism, so the query fails with 24, as canonicalizing a
  // name for it does.
  EXPECT_EQ(gss_inquire_names_for_mech(&minor, VEXAGetOID(VEXA_OID_SHA1), &set), GSS_S_FAILURE);
  EXPECT_EQ(minor, 24u);
  ASSERT_EQ(gss_inquire_names_for_mech(&minor, VEXAGetOID(VEXA_OID_PKCS7), &set), GSS_S_COMPLETE);
  int present = 0;
  gss_test_oid_set_member(&minor, VEXAGetOID(VEXA_OID_USER_NAME), set, &present);
  EXPECT_EQ(present, 1);
  gss_release_oid_set(&minor, &set);
  ASSERT_EQ(gss_indicate_mechs(&minor, &set), GSS_S_COMPLETE);
  EXPECT_EQ(set->count, 1u);
  gss_release_oid_set(&minor, &set);
  EXPECT_EQ(gss_indicate_mechs(&minor, nullptr), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
}

// An entry of -1 marks codes that must be refused. Several codes share a cipher, so the mapping
// cannot be inverted exactly: 0x200 and 0x400 are both DES.
TEST(IdupOid, QualityOfProtectionTable) {
  // Code 0 is triple DES, as 0x100 and 0x500.
  const struct {
    int code;
    int entry;
    int bits;
  } rows[] = {{0, VEXA_OID_DES_EDE3_CBC, 64},  {0x100, VEXA_OID_DES_EDE3_CBC, 64}, {0x200, VEXA_OID_DES_CBC, 64},
              {0x300, VEXA_OID_RC2_CBC, 128},   {0x400, VEXA_OID_DES_CBC, 64},      {0x500, VEXA_OID_DES_EDE3_CBC, 64},
              {0x600, VEXA_OID_RC4, 128},       {0x700, VEXA_OID_AES128_CBC, 128},  {0x800, VEXA_OID_AES256_CBC, 256},
              {0x900, -1, 0},                   {0x1f00, -1, 0},                    {1, -1, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    // Both outputs start with values that no result has, so a refusal must be seen to reset them
    // to null and 0.
    gss_OID oid = reinterpret_cast<gss_OID>(1);
    int bits = -1;
    const unsigned rc = VEXAGetOIDFromQOP(r.code, oid, bits);
    if (r.entry < 0) {
      EXPECT_EQ(rc, 7u);
      EXPECT_EQ(oid, nullptr);
      EXPECT_EQ(bits, 0);
    } else {
      EXPECT_EQ(rc, 0u);
      EXPECT_EQ(oid, VEXAGetOID(r.entry));
      EXPECT_EQ(bits, r.bits);
    }
  }
  int code = 0;
  EXPECT_EQ(VEXAGetQOPFromOID(VEXAGetOID(VEXA_OID_SHA1), code), 7u);
  // Even on failure the code is set, to 0x1f00, the value that the protect tests pass for no
  // encryption.
  EXPECT_EQ(code, 0x1f00);
  EXPECT_EQ(VEXAGetQOPFromOID(VEXAGetOID(VEXA_OID_AES256_CBC), code), 0u);
  EXPECT_EQ(code, 0x800);
}
