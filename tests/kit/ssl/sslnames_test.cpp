// Enumeration values by name, as trace texts show them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "kit/ssl/sslnames.h"

namespace {

// Checks the table of enumeration names against the rows held here, then the attribute-id table,
// and the lookups over both. Each table is walked by the count it returns and must also end in a
// pair of 0 and a null name. A lookup gives the row's name, else the number as digits in the
// caller's buffer, else a question mark when the digits do not fit. Rows are compared by position,
// so a change in the table's order needs the same change here.
const NTXSSLNamedValue kWant[] = {
  {0, "NTX_FALSE"},
  {1, "NTX_TRUE"},
  {500, "NTX_NULL"},
  {503, "NTX_CLIENT_AUTH_FULL"},
  {505, "NTX_CLIENT_AUTH_PASSTHRU"},
  {507, "NTX_CLIENT_SESSION"},
  {508, "NTX_SERVER_SESSION"},
  {509, "NTX_SERVER_SESSION_WITH_CL_AUTH"},
  {594, "NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL"},
  {510, "NTX_PROTOCOL_SSLV2_ON"},
  {511, "NTX_PROTOCOL_SSLV2_OFF"},
  {512, "NTX_PROTOCOL_SSLV3_ON"},
  {513, "NTX_PROTOCOL_SSLV3_OFF"},
  {514, "NTX_PROTOCOL_USED_SSLV2"},
  {515, "NTX_PROTOCOL_USED_SSLV3"},
  {516, "NTX_SID_IS_FIRST"},
  {517, "NTX_SID_NOT_FIRST"},
  {518, "NTX_PROTOCOL_TLSV1_ON"},
  {519, "NTX_PROTOCOL_TLSV1_OFF"},
  {520, "NTX_PROTOCOL_USED_TLSV1"},
  {530, "NTX_ACCELERATOR_RAINBOW_CS_ON"},
  {531, "NTX_ACCELERATOR_RAINBOW_CS_OFF"},
  {532, "NTX_ACCELERATOR_NCIPHER_NF_ON"},
  {533, "NTX_ACCELERATOR_NCIPHER_NF_OFF"},
  {534, "NTX_SERVER_AUTH_FULL"},
  {535, "NTX_SERVER_AUTH_PASSTHRU"},
  {536, "NTX_DELAYED_ENVIRONMENT_CLOSE"},
  {537, "NTX_NORMAL_ENVIRONMENT_CLOSE"},
  {538, "NTX_INIT_CRL_LDAP_REQUIRED_ON"},
  {539, "NTX_INIT_CRL_LDAP_REQUIRED_OFF"},
  {540, "NTX_AES_SUPPORT_ON"},
  {541, "NTX_AES_SUPPORT_OFF"},
  {542, "NTX_T61_AS_LATIN1_ON"},
  {543, "NTX_T61_AS_LATIN1_OFF"},
  {544, "NTX_FIPS_MODE_PROCESSING_ON"},
  {545, "NTX_FIPS_MODE_PROCESSING_OFF"},
  {546, "NTX_BASE_CRYPTO_RSA"},
  {547, "NTX_BASE_CRYPTO_CRX"},
  {548, "NTX_BASE_CRYPTO_SYSTEM_DEFAULT"},
  {549, "NTX_PKCS11_SYMMETRIC_CIPHER_ON"},
  {550, "NTX_PKCS11_SYMMETRIC_CIPHER_OFF"},
  {551, "NTX_PKCS11_DIGEST_ON"},
  {552, "NTX_PKCS11_DIGEST_OFF"},
  {553, "NTX_PKCS11_RANDOMDATAGEN_ON"},
  {554, "NTX_PKCS11_RANDOMDATAGEN_OFF"},
  {555, "NTX_CC_MODE_DISABLE_STASH_FILE_ON"},
  {556, "NTX_CC_MODE_DISABLE_STASH_FILE_OFF"},
  {557, "NTX_CC_MODE_FIPS_ON"},
  {558, "NTX_CC_MODE_FIPS_OFF"},
  {559, "NTX_CC_MODE_ENFORCE_STRONG_PWD_ON"},
  {560, "NTX_CC_MODE_ENFORCE_STRONG_PWD_OFF"},
  {561, "NTX_CC_MODE_DISABLE_PKCS11_ON"},
  {562, "NTX_CC_MODE_DISABLE_PKCS11_OFF"},
  {563, "NTX_CC_MODE_ENFORCE_STRONG_KDB_ON"},
  {564, "NTX_CC_MODE_ENFORCE_STRONG_KDB_OFF"},
  {565, "NTX_CC_MODE_STRICT_BASIC_CONST_ON"},
  {566, "NTX_CC_MODE_STRICT_BASIC_CONST_OFF"},
  {567, "NTX_CC_MODE_ENFORCE_RIP_ON"},
  {568, "NTX_CC_MODE_ENFORCE_RIP_OFF"},
  {569, "NTX_RESTRICTED_PROCESSING_SSL_SPECIAL_RECORD_COALESCE_OFF"},
  {570, "NTX_RESTRICTED_PROCESSING_SSL_SPECIAL_RECORD_COALESCE_ON"},
  {571, "NTX_PKCS11_PUBLICKEYGEN_ON"},
  {572, "NTX_PKCS11_PUBLICKEYGEN_OFF"},
  {573, "NTX_SSL_FIPS_MODE_PROCESSING_ON"},
  {574, "NTX_SSL_FIPS_MODE_PROCESSING_OFF"},
  {575, "NTX_CRX_FIPS_MODE_PROCESSING_ON"},
  {576, "NTX_CRX_FIPS_MODE_PROCESSING_OFF"},
  {577, "NTX_PKIX_CERT_VALIDATION_MODE_ON"},
  {578, "NTX_PKIX_CERT_VALIDATION_MODE_OFF"},
  {588, "NTX_ALLOW_UNAUTHENTICATED_RESUME_ON"},
  {589, "NTX_ALLOW_UNAUTHENTICATED_RESUME_OFF"},
  {590, "NTX_USE_SOC_MUTEX_ON"},
  {591, "NTX_USE_SOC_MUTEX_OFF"},
  {592, "NTX_USE_SESSION_PROTECTION_IO_ON"},
  {593, "NTX_USE_SESSION_PROTECTION_IO_OFF"},
  {598, "NTX_CRX_CC_MODE_DISABLE_ALT_TRNG_ON"},
  {597, "NTX_CRX_CC_MODE_DISABLE_ALT_TRNG_OFF"},
};

TEST(EnumValueNames, TableWholeAndInOrder) {
  std::size_t n = 0;
  const NTXSSLNamedValue* t = ssl_enumValueTable(&n);
  ASSERT_EQ(n, sizeof kWant / sizeof kWant[0]);
  std::set<int> values;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(t[i].value, kWant[i].value) << i;
    EXPECT_STREQ(t[i].name, kWant[i].name) << i;
    // The second member is false when the value was already in the set, so a repeated value fails.
    EXPECT_TRUE(values.insert(t[i].value).second) << t[i].value;
  }
  EXPECT_EQ(t[n].value, 0) << "the closing pair";
  // The value 0 also belongs to NTX_FALSE, so the null name is what tells the end from a row.
  EXPECT_EQ(t[n].name, nullptr) << "the closing pair";
  char buf[20];
  // This name has 40 characters and buf holds 20, so a known name cannot be delivered through the
  // buffer. Its row also stands between 509 and 510, out of numeric order.
  EXPECT_STREQ(enumValueName(594, buf, sizeof buf), "NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL");
  EXPECT_STREQ(enumValueName(597, buf, sizeof buf), "NTX_CRX_CC_MODE_DISABLE_ALT_TRNG_OFF");
}

TEST(EnumValueNames, UnknownValuesAsDigits) {
  char buf[20];
  EXPECT_STREQ(enumValueName(595, buf, sizeof buf), "595");  // TLS 1.1 in use: no row
  // The least int is written as a subtraction because 2147483648 does not fit an int. Negating it
  // would overflow, so the digits must be made another way; with the terminator they take 12
  // bytes.
  EXPECT_STREQ(enumValueName(-2147483647 - 1, buf, sizeof buf), "-2147483648");
  char small[3];
  // With its terminator 596 needs four bytes and gives a question mark rather than cut digits; 99
  // needs three and just fits.
  EXPECT_STREQ(enumValueName(596, small, sizeof small), "?");
  EXPECT_STREQ(enumValueName(99, small, sizeof small), "99");
  EXPECT_STREQ(enumValueName(99, nullptr, 0), "?");
}

}  // namespace

namespace {

TEST(AttributeIdNames, TableGroupsCountsAndRepeats) {
  std::size_t n = 0;
  const NTXSSLNamedValue* t = ssl_attributeIdTable(&n);
  ASSERT_EQ(n, 165u);
  EXPECT_EQ(t[n].value, 0) << "the closing pair";
  EXPECT_EQ(t[n].name, nullptr) << "the closing pair";
  // Buffer ids, then numeric, then enumeration ids; within a group ascending except
  // for the repeated rows.
  int group = 0;
  std::map<int, int> seen;
  for (std::size_t i = 0; i < n; ++i) {
    const int id = t[i].value;
    const int g = id >= 401 ? 2 : id >= 300 ? 1 : 0;
    // The group number may stay or rise from row to row; a row placed after a later group makes it
    // fall.
    EXPECT_GE(g, group) << i;
    group = g;
    EXPECT_TRUE((id >= 200 && id <= 253) || (id >= 300 && id <= 332) || (id >= 401 && id <= 482)) << id;
    ++seen[id];
  }
  EXPECT_EQ(seen[324], 3);
  for (int id = 436; id <= 439; ++id) EXPECT_EQ(seen[id], 2) << id;
  std::size_t once = 0;
  for (const auto& [id, c] : seen) once += c == 1;
  // Five ids repeat, 324 and 436 to 439. A repeat of any other id would lower the number of single
  // ones and fail here.
  EXPECT_EQ(once, seen.size() - 5);
  // These checks use count because operator[] would insert a missing id and raise the size
  // compared at the end.
  for (int id = 200; id <= 253; ++id) EXPECT_EQ(seen.count(id), 1u) << id;
  for (int id = 300; id <= 332; ++id) EXPECT_EQ(seen.count(id), id == 326 || id == 327 ? 0u : 1u) << id;
  for (int id = 401; id <= 472; ++id) EXPECT_EQ(seen.count(id), 1u) << id;
  EXPECT_EQ(seen.count(477), 1u);
  EXPECT_EQ(seen.count(482), 1u);
  // The 31 is 33 ids less 326 and 327, and the 74 is 72 ids plus 477 and 482. That makes 159
  // distinct ids; two extra rows for 324 and one each for 436 to 439 give the 165 above.
  EXPECT_EQ(seen.size(), 54u + 31u + 74u);
}

TEST(AttributeIdNames, NamesAsTheTracesShowThem) {
  char buf[20];
  const struct {
    int32_t id;
    const char* name;
  } cases[] = {
      {200, "NTX_USER_DATA"},
      {202, "NTX_KEYRING_PW"},
      {216, "NTX_CSP_NAME"},
      {227, "NTX_TLSV0_CIPHER_SPECS"},
      {236, "NTX_TLSV10_CIPHER_SPECS"},
      {253, "NTX_MSCAPI_CSP_NAME"},
      {300, "NTX_FD"},
      {324, "NTX_OCSP_NONCE_SIZE"},
      {326, "326"},
      {327, "327"},
      {328, "NTX_CRX_TRNG_SELECTION"},
      {332, "NTX_MIN_RSA_KEY_SIZE"},
      {401, "NTX_CLIENT_AUTH_TYPE"},
      {430, "NTX_VALIDATE_EXTENEDKEYUSAGE_ENABLE"},
      {439, "NTX_SSLV2HELLO_ENABLE"},
      {477, "NTX_NIST_SP800_131A_MODE"},
      {482, "NTX_ENFORCE_RC4_RESTRICTION"},
      {473, "473"},
      {0, "0"},
      {-1, "-1"},
      {199, "199"},
  };
  // Id 0 must come back as digits although the closing pair holds that value, so the lookup may
  // not take that pair for a row.
  for (const auto& c : cases) EXPECT_STREQ(attributeIdName(c.id, buf, sizeof buf), c.name) << c.id;
  char small[3];
  EXPECT_STREQ(attributeIdName(326, small, sizeof small), "?");
  EXPECT_STREQ(attributeIdName(326, nullptr, 0), "?");
  // A known name needs no buffer; the digits of an unknown id do.
  EXPECT_STREQ(attributeIdName(201, nullptr, 0), "NTX_KEYRING_FILE");
}

}  // namespace
