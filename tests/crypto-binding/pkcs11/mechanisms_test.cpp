// The mechanism tables: 93, 50, 52 and 21 rows in descending order of type, table A row by
// row as the token reports it, the differences of tables B to D, and the list and info calls.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "p11_util.h"

namespace {

using p11test::Token;
using crxlayout::Build;

// One expected row of table A. The constant and its literal number are kept side by side so that a
// header defining a constant with another value is caught on its own, apart from what the token
// answers.
struct Row {
  CK_MECHANISM_TYPE type;
  CK_MECHANISM_TYPE hex;   // the number the table gives
  // The unit follows the mechanism: the AES rows run from 16 to 32 bytes, while the RSA rows run
  // from 512 to 8192 bits.
  CK_ULONG min, max;
  // Compared for equality, so a flag the token reports in addition fails the row just as a missing
  // one does.
  CK_FLAGS flags;
};

// The rows are built on the first call and shared afterwards. Returning a reference matters: the
// subset check below takes begin() and end() from separate calls, and those iterators pair up only
// because both come from the same vector. The rows here are not in the order the token reports:
// CKM_SHA224_RSA_PKCS (0x46) follows 0x2001, so nothing may rely on a row's position.
const std::vector<Row>& tableA() {
  // Fields are filled by position: type, number, minimum, maximum, flags. Limits cannot be copied
  // from a neighbour of the same family: CKM_RC2_MAC ends at 128 but CKM_RC2_MAC_GENERAL at 64,
  // and CKM_DES3_KEY_GEN takes only 24 while the DES3 ciphers start at 16.
  static const std::vector<Row> rows = {
      {CKM_RSA_PKCS_KEY_PAIR_GEN, 0x0, 512, 8192, CKF_GENERATE_KEY_PAIR},
      {CKM_RSA_PKCS, 0x1, 512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP},
      {CKM_MD2_RSA_PKCS, 0x4, 512, 8192, CKF_SIGN | CKF_VERIFY},
      {CKM_MD5_RSA_PKCS, 0x5, 512, 8192, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA1_RSA_PKCS, 0x6, 512, 8192, CKF_SIGN | CKF_VERIFY},
      {CKM_RIPEMD160_RSA_PKCS, 0x8, 512, 8192, CKF_SIGN | CKF_VERIFY},
      {CKM_DSA_KEY_PAIR_GEN, 0x10, 512, 4096, CKF_GENERATE_KEY_PAIR},
      {CKM_DSA, 0x11, 512, 4096, CKF_SIGN | CKF_VERIFY},
      {CKM_DSA_SHA1, 0x12, 512, 4096, CKF_SIGN | CKF_VERIFY},
      {CKM_DH_PKCS_KEY_PAIR_GEN, 0x20, 512, 4096, CKF_GENERATE_KEY_PAIR},
      {CKM_DH_PKCS_DERIVE, 0x21, 512, 4096, CKF_DERIVE},
      {CKM_RC2_KEY_GEN, 0x100, 1, 128, CKF_GENERATE},
      {CKM_RC2_ECB, 0x101, 1, 128, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_RC2_CBC, 0x102, 1, 128, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_RC2_MAC, 0x103, 1, 128, CKF_SIGN | CKF_VERIFY},
      {CKM_RC2_MAC_GENERAL, 0x104, 1, 64, CKF_SIGN | CKF_VERIFY},
      {CKM_RC2_CBC_PAD, 0x105, 1, 128, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_RC4_KEY_GEN, 0x110, 1, 256, CKF_GENERATE},
      {CKM_RC4, 0x111, 0, 256, CKF_ENCRYPT | CKF_DECRYPT},
      {CKM_DES_KEY_GEN, 0x120, 8, 8, CKF_GENERATE},
      {CKM_DES_ECB, 0x121, 8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_DES_CBC, 0x122, 8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_DES_MAC, 0x123, 8, 8, CKF_SIGN | CKF_VERIFY},
      {CKM_DES_MAC_GENERAL, 0x124, 8, 8, CKF_SIGN | CKF_VERIFY},
      {CKM_DES_CBC_PAD, 0x125, 8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_DES3_KEY_GEN, 0x131, 24, 24, CKF_GENERATE},
      {CKM_DES3_ECB, 0x132, 16, 24, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_DES3_CBC, 0x133, 16, 24, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_DES3_MAC, 0x134, 16, 24, CKF_SIGN | CKF_VERIFY},
      {CKM_DES3_MAC_GENERAL, 0x135, 16, 24, CKF_SIGN | CKF_VERIFY},
      {CKM_DES3_CBC_PAD, 0x136, 16, 24, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_MD2, 0x200, 16, 16, CKF_DIGEST},
      {CKM_MD2_HMAC, 0x201, 0, 16, CKF_SIGN | CKF_VERIFY},
      {CKM_MD2_HMAC_GENERAL, 0x202, 0, 16, CKF_SIGN | CKF_VERIFY},
      {CKM_MD5, 0x210, 16, 16, CKF_DIGEST},
      {CKM_MD5_HMAC, 0x211, 0, 16, CKF_SIGN | CKF_VERIFY},
      {CKM_MD5_HMAC_GENERAL, 0x212, 0, 16, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA_1, 0x220, 20, 20, CKF_DIGEST},
      {CKM_SHA_1_HMAC, 0x221, 0, 20, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA_1_HMAC_GENERAL, 0x222, 0, 20, CKF_SIGN | CKF_VERIFY},
      {CKM_RIPEMD160, 0x240, 20, 20, CKF_DIGEST},
      {CKM_RIPEMD160_HMAC, 0x241, 0, 20, CKF_SIGN | CKF_VERIFY},
      {CKM_RIPEMD160_HMAC_GENERAL, 0x242, 0, 20, CKF_SIGN | CKF_VERIFY},
      {CKM_CAST_KEY_GEN, 0x300, 1, 8, CKF_GENERATE},
      {CKM_CAST5_KEY_GEN, 0x320, 1, 16, CKF_GENERATE},
      {CKM_CAST_ECB, 0x301, 1, 16, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_CAST_CBC, 0x302, 1, 16, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_CAST_MAC, 0x303, 1, 16, CKF_SIGN | CKF_VERIFY},
      {CKM_CAST_MAC_GENERAL, 0x304, 1, 16, CKF_SIGN | CKF_VERIFY},
      {CKM_CAST_CBC_PAD, 0x305, 1, 16, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_GENERIC_SECRET_KEY_GEN, 0x350, 0, 0, CKF_GENERATE},
      {CKM_CAMELLIA_KEY_GEN, 0x550, 16, 32, CKF_GENERATE},
      {CKM_CAMELLIA_ECB, 0x551, 16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_CAMELLIA_CBC, 0x552, 16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_CAMELLIA_MAC, 0x553, 16, 32, CKF_SIGN | CKF_VERIFY},
      {CKM_CAMELLIA_MAC_GENERAL, 0x554, 16, 32, CKF_SIGN | CKF_VERIFY},
      {CKM_CAMELLIA_CBC_PAD, 0x555, 16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_AES_KEY_GEN, 0x1080, 16, 32, CKF_GENERATE},
      {CKM_AES_ECB, 0x1081, 16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_AES_CBC, 0x1082, 16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_AES_MAC, 0x1083, 16, 32, CKF_SIGN | CKF_VERIFY},
      {CKM_AES_MAC_GENERAL, 0x1084, 16, 32, CKF_SIGN | CKF_VERIFY},
      {CKM_AES_CBC_PAD, 0x1085, 16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_DSA_PARAMETER_GEN, 0x2000, 512, 4096, CKF_GENERATE},
      {CKM_DH_PKCS_PARAMETER_GEN, 0x2001, 512, 4096, CKF_GENERATE},
      {CKM_SHA224_RSA_PKCS, 0x46, 512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP},
      {CKM_SHA256_RSA_PKCS, 0x40, 512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP},
      {CKM_SHA384_RSA_PKCS, 0x41, 512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP},
      {CKM_SHA512_RSA_PKCS, 0x42, 512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP},
      {CKM_SHA224, 0x255, 28, 28, CKF_DIGEST},
      {CKM_SHA224_HMAC, 0x256, 0, 28, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA224_HMAC_GENERAL, 0x257, 0, 28, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA256, 0x250, 32, 32, CKF_DIGEST},
      {CKM_SHA256_HMAC, 0x251, 0, 32, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA256_HMAC_GENERAL, 0x252, 0, 32, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA384, 0x260, 48, 48, CKF_DIGEST},
      {CKM_SHA384_HMAC, 0x261, 0, 48, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA384_HMAC_GENERAL, 0x262, 0, 48, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA512, 0x270, 64, 64, CKF_DIGEST},
      {CKM_SHA512_HMAC, 0x271, 0, 64, CKF_SIGN | CKF_VERIFY},
      {CKM_SHA512_HMAC_GENERAL, 0x272, 0, 64, CKF_SIGN | CKF_VERIFY},
      {CKM_DES_CFB8, 0x153, 8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_DES_OFB8, 0x151, 8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_BLOWFISH_KEY_GEN, 0x1090, 4, 56, CKF_GENERATE},
      {CKM_BLOWFISH_CBC, 0x1091, 4, 56, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_EC_KEY_PAIR_GEN, 0x1040, 112, 571, CKF_GENERATE_KEY_PAIR | CKF_EC_F_P | CKF_EC_F_2M | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS},
      {CKM_ECDSA, 0x1041, 112, 571, CKF_SIGN | CKF_VERIFY | CKF_EC_F_P | CKF_EC_F_2M | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS},
      {CKM_ECDSA_SHA1, 0x1042, 112, 571, CKF_SIGN | CKF_VERIFY | CKF_EC_F_P | CKF_EC_F_2M | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS},
      {CKM_ECDH1_DERIVE, 0x1050, 112, 571, CKF_DERIVE | CKF_EC_F_P | CKF_EC_F_2M | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS},
      {CKM_AES_GCM, 0x1087, 16, 32, CKF_ENCRYPT | CKF_DECRYPT},
      {CKM_AES_OFB, 0x2104, 16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_AES_CFB8, 0x2106, 16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
      {CKM_AES_CFB128, 0x2107, 16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP},
  };
  return rows;
}

// Uses the two-step convention of PKCS#11: a null buffer asks for the count, then a buffer of that
// size receives the types. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::vector<CK_MECHANISM_TYPE> mechanisms(Token& t, CK_SLOT_ID slot) {
  CK_ULONG n = 0;
  EXPECT_EQ(t.f->C_GetMechanismList(slot, nullptr, &n), CKR_OK);
  // The first answer sets the size of the vector. In the second call n tells the token the
  // capacity, so it must not change between the two.
  std::vector<CK_MECHANISM_TYPE> list(n);
  EXPECT_EQ(t.f->C_GetMechanismList(slot, list.data(), &n), CKR_OK);
  return list;
}

// Fetches the limits and flags of one mechanism. The return code goes to rv when the caller passes
// one and is dropped otherwise; tests that expect a refusal must therefore pass rv and look at
// that, not at the structure.
CK_MECHANISM_INFO info(Token& t, CK_SLOT_ID slot, CK_MECHANISM_TYPE m, CK_RV* rv = nullptr) {
  // Zeroed first, so no stale stack contents can pass for a size or a flag if the call leaves the
  // structure alone.
  CK_MECHANISM_INFO i{};
  const CK_RV r = t.f->C_GetMechanismInfo(slot, m, &i);
  if (rv != nullptr) *rv = r;
  return i;
}

// Asks for each expected row by type, so this test alone would not notice a mechanism the token
// has beyond the table; the count in the next test covers that.
TEST(TokenMechanisms, TableARowByRow) {
  Token t;
  // Guards the expected table itself: a row lost from it would simply not be asked for in the
  // loop.
  ASSERT_EQ(tableA().size(), 93u);
  for (const Row& r : tableA()) {
    EXPECT_EQ(r.type, r.hex) << "the constant of row 0x" << std::hex << r.hex;
    CK_RV rv;
    const CK_MECHANISM_INFO i = info(t, 0, r.type, &rv);
    // ASSERT, since sizes and flags mean nothing after a refusal. The three comparisons below are
    // EXPECT, so one run shows every field of a row that differs.
    ASSERT_EQ(rv, CKR_OK) << std::hex << r.type;
    EXPECT_EQ(i.ulMinKeySize, r.min) << std::hex << r.type;
    EXPECT_EQ(i.ulMaxKeySize, r.max) << std::hex << r.type;
    EXPECT_EQ(i.flags, r.flags) << std::hex << r.type;
  }
}

// The build and the slot together pick the table: slots 0 and 1 give A and B on the current build,
// C and D on the old one.
TEST(TokenMechanisms, CountsAndOrderOverCurrentAndOldLibraries) {
  struct Case {
    const char* name;
    Build build;
    CK_SLOT_ID slot;
    // Expected length of the list; the value 93 also turns on the checks of table A's two ends.
    size_t rows;
  };
  for (const Case& c : {Case{"A: slot 0, current", Build::Regular, 0, 93}, Case{"B: slot 1, current", Build::Regular, 1, 50},
                        Case{"C: slot 0, below 1.09", Build::Old, 0, 52}, Case{"D: slot 1, below 1.09", Build::Old, 1, 21}}) {
    // Each case starts its own Token with the same build in both places, so a mix of builds is not
    // covered here.
    Token t({c.build, c.build});
    const auto list = mechanisms(t, c.slot);
    EXPECT_EQ(list.size(), c.rows) << c.name;
    // Reading backwards and finding ascending order means the list descends. Equal neighbours
    // would still pass this, so the next check rejects them; together they demand a strictly
    // descending list, which also rules out duplicates further apart.
    EXPECT_TRUE(std::is_sorted(list.rbegin(), list.rend())) << c.name;
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end()) << c.name;
    // In table A the highest number is 0x2107 and the lowest 0x0, so these must be the first and
    // last entries.
    if (c.rows == 93) {
      EXPECT_EQ(list.front(), CKM_AES_CFB128);
      EXPECT_EQ(list.back(), CKM_RSA_PKCS_KEY_PAIR_GEN);
    }
    // Every row of B, C and D is a row of A.
    for (CK_MECHANISM_TYPE m : list)
      EXPECT_NE(std::find_if(tableA().begin(), tableA().end(), [&](const Row& r) { return r.type == m; }), tableA().end());
  }
}

// Samples of the other tables rather than whole rows; the counts above are what bounds their
// length.
TEST(TokenMechanisms, DifferencesOfTheOtherTables) {
  Token cur;
  CK_RV rv;
  // B: FIPS minimums; digests of size 0; no MD5.
  EXPECT_EQ(info(cur, 1, CKM_RSA_PKCS_KEY_PAIR_GEN).ulMinKeySize, 1024u);
  // Table A allows 512 here.
  EXPECT_EQ(info(cur, 1, CKM_DH_PKCS_DERIVE).ulMinKeySize, 1024u);
  // Table A starts at 112.
  EXPECT_EQ(info(cur, 1, CKM_ECDSA).ulMinKeySize, 163u);
  EXPECT_EQ(info(cur, 1, CKM_SHA256).ulMinKeySize, 0u);
  EXPECT_EQ(info(cur, 1, CKM_SHA256).ulMaxKeySize, 0u);
  // The same Token answers 32 on slot 0 and 0 on slot 1, so the limits belong to the slot and not
  // to the library as a whole.
  EXPECT_EQ(info(cur, 0, CKM_SHA256).ulMinKeySize, 32u);
  EXPECT_EQ(info(cur, 0, CKM_SHA256).ulMaxKeySize, 32u);
  // Slot 0 lists CKM_MD5, yet asking slot 1 is an error and not an entry with empty limits.
  info(cur, 1, CKM_MD5, &rv);
  EXPECT_EQ(rv, CKR_MECHANISM_INVALID);
  // Present in B but refused in D below.
  info(cur, 1, CKM_DES3_MAC, &rv);
  EXPECT_EQ(rv, CKR_OK);

  Token old({Build::Old, Build::Old});
  // C: Blowfish 32 to 448, no SHA-2, no EC, no Camellia, no RSA_PKCS.
  EXPECT_EQ(info(old, 0, CKM_BLOWFISH_CBC).ulMinKeySize, 32u);
  // The same range as table A's 4 to 56, counted in bits: 4 * 8 = 32 and 56 * 8 = 448.
  EXPECT_EQ(info(old, 0, CKM_BLOWFISH_KEY_GEN).ulMaxKeySize, 448u);
  // CKM_DES_MAC is gone from C as well.
  for (CK_MECHANISM_TYPE m : {CKM_SHA256, CKM_ECDSA, CKM_CAMELLIA_CBC, CKM_RSA_PKCS, CKM_AES_GCM, CKM_DES_MAC}) {
    info(old, 0, m, &rv);
    EXPECT_EQ(rv, CKR_MECHANISM_INVALID) << std::hex << m;
  }
  // Unlike B with its missing CKM_MD5, table C still offers an MD5 mechanism.
  info(old, 0, CKM_MD5_HMAC, &rv);
  EXPECT_EQ(rv, CKR_OK);
  // D: SHA-1 of size 0, FIPS minimums, no DES3 MACs.
  EXPECT_EQ(info(old, 1, CKM_SHA_1).ulMaxKeySize, 0u);
  // Table A allows 512 here.
  EXPECT_EQ(info(old, 1, CKM_DSA).ulMinKeySize, 1024u);
  info(old, 1, CKM_DES3_MAC, &rv);
  EXPECT_EQ(rv, CKR_MECHANISM_INVALID);
}

// Each call has a single thing wrong with it, so the code returned can be tied to that one
// argument.
TEST(TokenMechanisms, ListAndInfoCalls) {
  Token t;
  CK_MECHANISM_TYPE two[2];
  CK_ULONG n = 2;
  // The buffer holds 2 of 93 entries. The refusal still stores the full count in n, which lets a
  // caller allocate and try again.
  EXPECT_EQ(t.f->C_GetMechanismList(0, two, &n), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 93u);
  // Even a plain count query checks the slot; only 0 and 1 exist.
  EXPECT_EQ(t.f->C_GetMechanismList(2, nullptr, &n), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(t.f->C_GetMechanismList(0, nullptr, nullptr), CKR_ARGUMENTS_BAD);
  CK_MECHANISM_INFO i;
  // A number in the range PKCS#11 reserves for vendors, in none of the tables.
  EXPECT_EQ(t.f->C_GetMechanismInfo(0, 0x80001234UL, &i), CKR_MECHANISM_INVALID);
  // CKM_SHA256 is valid on slot 0, so the slot is what gets refused.
  EXPECT_EQ(t.f->C_GetMechanismInfo(7, CKM_SHA256, &i), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(t.f->C_GetMechanismInfo(0, CKM_SHA256, nullptr), CKR_ARGUMENTS_BAD);
}

}  // namespace
