// NTXUtility: decimal text, error names and the hex dump.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

#include "kit/core/asn1/ntxasnbuffer.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

TEST(KitUtility, DecimalText) {
  EXPECT_EQ(NTXUtility::numToString(static_cast<char>(0x80)).compare("-128"), 0);
  EXPECT_EQ(NTXUtility::numToString(static_cast<char>(0xFF)).compare("-1"), 0);
  EXPECT_EQ(NTXUtility::numToString(static_cast<unsigned char>(0x80)).compare("128"), 0);
  EXPECT_EQ(NTXUtility::numToString(static_cast<short>(-32768)).compare("-32768"), 0);
  EXPECT_EQ(NTXUtility::numToString(static_cast<unsigned short>(65535)).compare("65535"), 0);
  EXPECT_EQ(NTXUtility::numToString(INT_MIN).compare("-2147483648"), 0);
  EXPECT_EQ(NTXUtility::numToString(4294967295u).compare("4294967295"), 0);
  EXPECT_EQ(NTXUtility::numToString(LONG_MIN).compare("-9223372036854775808"), 0);
  EXPECT_EQ(NTXUtility::numToString(ULONG_MAX).compare("18446744073709551615"), 0);
}

TEST(KitUtility, ErrorNamesOfEveryRange) {
  const struct {
    int code;
    const char* name;
  } rows[] = {
      {571001, "NTX_ERR_BAD_ALLOC"},
      {571016, "NTX_ERR_INVALID_DATA"},
      {571000, "571000"},
      {571017, "571017"},
      {572001, "NTXKRY_ERR_INVALID_POLICY_LIBRARY"},
      {572022, "NTXKRY_ERR_COMPUTEKEY_FAILED"},
      {573501, "NTX_HTTPCLN_ERR_CHANNEL_INIT_ERROR"},
      {573508, "NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR"},
      {574001, "NTXDB_ERR_INVALID_IMPL_LIBRARY"},
      {574031, "NTXDB_ERR_DB_NOT_EXIST"},
      {575001, "NTXVAL_ERR_UNKNOWN_ERROR"},
      {575027, "NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED"},
      {575071, "NTXVAL_ERR_OCSP_OLDBUTREVOKED"},
      {576001, "NTXDIR_ERR_INVALID_IMPL_LIBRARY"},
      {576009, "NTXDIR_ERR_INVALID_CREDENTIALS"},
      {577001, "NTXPKCS11_ERR_INVALID_IMPL_LIBRARY"},
      {577014, "NTXPKCS11_ERR_INVALID_PIN"},
      {577015, "577015"},
      {577016, "NTXPKCS11_ERR_SESSIONDESTROY_FAILED"},
      {577901, "NTXPKCS11_ERR_GENERALFUNCTION_FAILED"},
      {577912, "NTXPKCS11_ERR_RANDOMDATAGEN_FAILED"},
      {578001, "578001"},
      {578002, "NTXCAPI_ERR_CSTORE_OPEN_FAILED"},
      {578016, "NTXCAPI_ERR_VERIFICATION_FAILED"},
      {0x04E80001, "ASN_NO_MORE_DATA"},
      {0x04E8001A, "ASN_PKCS12_BAD_VERSION"},
      {0x04E8001B, "82313243"},
      {0x04E80021, "82313249"},
      {0x04E80022, "ASN_PKCS12_BAD_PASSWORD"},
      {0x04E80023, "82313251"},
      {0, "0"},
      {-1, "-1"},
  };
  for (const auto& r : rows) EXPECT_EQ(NTXUtility::getErrorString(r.code).compare(r.name), 0) << r.code;
  EXPECT_EQ(NTXUtility::getErrorString(576008).compare(0, 11, "NTXDIR_ERR_"), 0);
}

std::string dump(const std::string& bytes, const char* label = nullptr) {
  std::ostringstream os;
  NTXASNCBuffer c(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  if (label)
    NTXUtility::hexdump(os, c, NTXConstString(label));
  else
    NTXUtility::hexdump(os, c);
  return os.str();
}

TEST(KitUtility, HexDumpRows) {
  EXPECT_EQ(dump(""), "-----BEGIN HEX-----\n    \n-----END HEX-----\n");
  const std::string sixteen = "ABCDEFGHIJKLMNO\x01";
  EXPECT_EQ(dump(sixteen, "X"),
            "-----BEGIN X-----\n"
            "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 01     ABCDEFGHIJKLMNO.\n"
            "-----END X-----\n");
  const std::string out = dump(sixteen + " ");
  const std::string second = "20 " + std::string(45, ' ') + "     \n";
  EXPECT_NE(out.find("\n" + second), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
}

}  // namespace
