// Return-code texts, the internal-to-public translation and what the library exports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <string>

#include "kit/ssl/sslreturn.h"

namespace {

// The return-code table, in its search order.
const NTXSSLReturnText kWantTexts[] = {
  {0, "NTX_OK-Function completed with no error"},
  {1, "NTX_INVALID_HANDLE-Invalid handle passed to function"},
  {2, "NTX_API_NOT_AVAILABLE-NTX DLL's not loaded"},
  {3, "NTX_INTERNAL_ERROR"},
  {4, "NTX_INSUFFICIENT_STORAGE"},
  {5, "NTX_INVALID_STATE"},
  {6, "NTX_KEY_LABEL_NOT_FOUND"},
  {7, "NTX_CERTIFICATE_NOT_AVAILABLE"},
  {8, "NTX_ERROR_CERT_VALIDATION"},
  {9, "NTX_ERROR_CRYPTO"},
  {10, "NTX_ERROR_ASN"},
  {11, "NTX_ERROR_LDAP"},
  {12, "NTX_ERROR_UNKNOWN_ERROR"},
  {101, "NTX_OPEN_CIPHER_ERROR"},
  {102, "NTX_KEYFILE_IO_ERROR"},
  {103, "NTX_KEYFILE_INVALID_FORMAT"},
  {104, "NTX_KEYFILE_DUPLICATE_KEY"},
  {105, "NTX_KEYFILE_DUPLICATE_LABEL"},
  {106, "NTX_BAD_FORMAT_OR_INVALID_FORMAT"},
  {107, "NTX_KEYFILE_CERT_EXPIRED"},
  {108, "NTX_ERROR_LOAD_NTXLIB"},
  {109, "NTX_PENDING_CLOSE_ERROR"},
  {201, "NTX_NO_KEYFILE_PASSWORD-Neither password nor stash file specified"},
  {202, "NTX_KEYRING_OPEN_ERROR-Keyring file did not open"},
  {203, "NTX_RSA_TEMP_KEY_PAIR-Unable to generate key pair"},
  {204, "NTX_ERROR_LDAP_NO_SUCH_OBJECT"},
  {205, "NTX_ERROR_LDAP_INVALID_CREDENTIALS"},
  {206, "NTX_ERROR_BAD_INDEX"},
  {207, "NTX_ERROR_FIPS_NOT_SUPPORTED"},
  {301, "NTX_CLOSE_FAILED-Error during close processing"},
  {401, "NTX_ERROR_BAD_DATE"},
  {402, "NTX_ERROR_NO_CIPHERS"},
  {403, "NTX_ERROR_NO_CERTIFICATE"},
  {404, "NTX_ERROR_BAD_CERTIFICATE"},
  {405, "NTX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE"},
  {406, "NTX_ERROR_IO"},
  {407, "NTX_ERROR_BAD_KEYFILE_LABEL"},
  {408, "NTX_ERROR_BAD_KEYFILE_PASSWORD"},
  {409, "NTX_ERROR_BAD_KEY_LEN_FOR_EXPORT"},
  {410, "NTX_ERROR_BAD_MESSAGE"},
  {411, "NTX_ERROR_BAD_MAC"},
  {412, "NTX_ERROR_UNSUPPORTED"},
  {413, "NTX_ERROR_BAD_CERT_SIG"},
  {414, "NTX_ERROR_BAD_CERT"},
  {415, "NTX_ERROR_BAD_PEER"},
  {416, "NTX_ERROR_PERMISSION_DENIED"},
  {417, "NTX_ERROR_SELF_SIGNED"},
  {418, "NTX_ERROR_NO_READ_FUNCTION"},
  {419, "NTX_ERROR_NO_WRITE_FUNCTION"},
  {420, "NTX_ERROR_SOCKET_CLOSED"},
  {503, "NTX_ERROR_SSL_CLOSED"},
  {421, "NTX_ERROR_BAD_V2_CIPHER"},
  {422, "NTX_ERROR_BAD_V3_CIPHER"},
  {423, "NTX_ERROR_BAD_SEC_TYPE"},
  {424, "NTX_ERROR_BAD_SEC_TYPE_COMBINATION"},
  {425, "NTX_ERROR_HANDLE_CREATION_FAILED"},
  {426, "NTX_ERROR_INITIALIZATION_FAILED"},
  {427, "NTX_ERROR_LDAP_NOT_AVAILABLE-Could not obtain CRL"},
  {428, "NTX_ERROR_NO_PRIVATE_KEY"},
  {429, "NTX_ERROR_PKCS11_LIBRARY_NOTLOADED"},
  {430, "NTX_ERROR_PKCS11_TOKEN_LABELMISMATH"},
  {431, "NTX_ERROR_PKCS11_TOKEN_NOTPRESENT"},
  {432, "NTX_ERROR_PKCS11_TOKEN_BADPASSWORD"},
  {433, "NTX_ERROR_INVALID_V2_HEADER"},
  {434, "NTX_CSP_OPEN_ERROR"},
  {435, "NTX_CONFLICTING_ATTRIBUTE_SETTING"},
  {436, "NTX_UNSUPPORTED_PLATFORM"},
  {437, "NTX_PEERID_NOT_SET_ERROR"},
  {438, "NTX_ERROR_INCORRECT_SESSION_TYPE"},
  {501, "NTX_INVALID_BUFFER_SIZE-Negative or zero"},
  {440, "NTX_ERROR_PKCS11_DEVICE"},
  {441, "NTX_ERROR_PKCS11_DEVICE_SEVERE"},
  {502, "NTX_WOULD_BLOCK"},
  {601, "NTX_ERROR_NOT_SSLV3-SSLV3 required for function"},
  {602, "NTX_MISC_INVALID_ID"},
  {701, "NTX_ATTRIBUTE_INVALID_ID-Invalid attribute identifier"},
  {702, "NTX_ATTRIBUTE_INVALID_LENGTH-Length negative or too long"},
  {703, "NTX_ATTRIBUTE_INVALID_ENUMERATION-Invalid enumeration for specified ID"},
  {704, "NTX_ATTRIBUTE_INVALID_SID_CACHE"},
  {705, "NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE"},
  {706, "NTX_CONFLICTING_VALIDATION_SETTING"},
  {707, "NTX_AES_UNSUPPORTED"},
  {708, "NTX_PEERID_LENGTH_ERROR"},
  {709, "NTX_FIPS_CIPHER_INVALID_WHEN_FIPS_MODE_OFF"},
  {710, "NTX_CIPHER_INVALID_WHEN_FIPS_MODE_ON"},
  {575001, "NTXVAL_ERROR_UNKNOWN_ERROR"},
  {575002, "NTXVAL_ERROR_ASN_ERROR"},
  {575003, "NTXVAL_ERROR_KRY_ERROR"},
  {575004, "NTXVAL_ERROR_DB_ERROR"},
  {575005, "NTXVAL_ERROR_DIR_ERROR"},
  {575006, "NTXVAL_ERROR_INVALID_IMPL_LIBRARY"},
  {575007, "NTXVAL_ERROR_FAILED"},
  {575008, "NTXVAL_ERROR_NO_APPROPRIATE_VALIDATOR"},
  {575009, "NTXVAL_ERROR_ROOT_NOT_TRUSTED"},
  {575010, "NTXVAL_ERROR_NO_CHAIN_BUILT"},
  {575011, "NTXVAL_ERROR_SIGALG_MISMATCH"},
  {575012, "NTXVAL_ERROR_SIGNATURE_MISMATCH"},
  {575013, "NTXVAL_ERROR_VER_EXCLUDES_UNIQUE_IDS"},
  {575014, "NTXVAL_ERROR_VER_EXCLUDES_EXTNS"},
  {575015, "NTXVAL_ERROR_UNKNOWN_VERSION"},
  {575016, "NTXVAL_ERROR_BAD_VALIDITY_RANGE"},
  {575017, "NTXVAL_ERROR_CERT_NOT_YET_VALID"},
  {575018, "NTXVAL_ERROR_CERT_EXPIRED"},
  {575019, "NTXVAL_ERROR_UNKNOWN_CRIT_XTNS"},
  {575020, "NTXVAL_ERROR_DUP_XTNS"},
  {575021, "NTXVAL_ERROR_DIRNAMES_DONT_MATCH"},
  {575022, "NTXVAL_ERROR_SERIAL_NUMBERS_DONT_MATCH"},
  {575023, "NTXVAL_ERROR_KEY_IDS_DONT_MATCH"},
  {575024, "NTXVAL_ERROR_UNRECOGNIZED_ISSUERALTNAME"},
  {575025, "NTXVAL_ERROR_BASIC_CONTRAINTS_NOT_CA"},
  {575026, "NTXVAL_ERROR_PATHLENGTH_WITH_NONCA"},
  {575027, "NTXVAL_ERROR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED"},
  {575028, "NTXVAL_ERROR_NO_SIGN_AUTH"},
  {575029, "NTXVAL_ERROR_NONCA_SIGNED"},
  {575030, "NTXVAL_ERROR_UNRECOGNIZED_SUBJECTALTNAME"},
  {575031, "NTXVAL_ERROR_INVALID_CHAIN"},
  {575032, "NTXVAL_ERROR_REVOKED_CERT"},
  {575033, "NTXVAL_ERROR_UNRECOGNIZED_DISTRIBUTION_POINT"},
  {575034, "NTXVAL_ERROR_NAME_CHAINING_FAILED"},
  {575035, "NTXVAL_ERROR_NAME_CHAINING_FAILED"},
  {575036, "NTXVAL_ERROR_CRL_NOT_YET_VALID"},
  {575037, "NTXVAL_ERROR_CRL_EXPIRED"},
  {575038, "NTXVAL_ERROR_VER_EXCLUDES_CRIT_EXTNS"},
  {575039, "NTXVAL_ERROR_UNKNOWN_CRL_DIST_PTS"},
  {575040, "NTXVAL_ERROR_NO_CRLS_FOR_CRL_DIST_PTS"},
  {575041, "NTXVAL_ERROR_INDIRECT_CRL_NOT_SUPPORTED"},
  {575042, "NTXVAL_ERROR_MISSING_ISSUING_DIST_POINT_NAME"},
  {575043, "NTXVAL_ERROR_DIST_PTS_DONT_MATCH"},
  {575044, "NTXVAL_ERROR_NO_AVAILABLE_CRL_DATASOURCE"},
  {575045, "NTXVAL_ERROR_NULL_CA_SUBJECT"},
  {575046, "NTXVAL_ERROR_NAMES_DONT_CHAIN"},
  {575047, "NTXVAL_ERROR_MISSING_SUBJECTALTNAME"},
  {575048, "NTXVAL_ERROR_UNIQUEID_MISMATCH"},
  {575049, "NTXVAL_ERROR_NAME_NOT_PERMITTED"},
  {575050, "NTXVAL_ERROR_NAME_EXCLUDED"},
  {575051, "NTXVAL_ERROR_CA_MISSING_CRITICAL_BASIC_CONSTRAINT"},
  {575052, "NTXVAL_ERROR_NAME_CONSTRAINTS_NOT_CRITICAL"},
  {575053, "NTXVAL_ERROR_NAME_CONSTRAINTS_MIN_NOT_ZERO"},
  {575054, "NTXVAL_ERROR_NAME_CONSTRAINTS_MAX_PRESENT"},
  {575055, "NTXVAL_ERROR_UNSUPPORTED_NAME_CONSTRAINT"},
  {575056, "NTXVAL_ERROR_EMPTY_POLICY_CONSTRAINTS"},
  {575057, "NTXVAL_ERROR_BAD_CERT_POLICIES"},
  {575058, "NTXVAL_ERROR_CERT_POLICIES_NOT_ACCEPTABLE"},
  {575059, "NTXVAL_ERROR_BAD_ACCEPTABLE_POLICIES"},
  {575060, "NTXVAL_ERROR_POLICY_MAPPINGS_CRITICAL"},
  {13, "NTX_INVALID_PARAMETER"},
};

// internal -> public, in order.
const NTXSSLCodePair kWantPairs[] = {
  {0, 0},
  {14, 104},
  {15, 105},
  {16, 106},
  {105, 107},
  {1, 102},
  {2, 202},
  {8, 202},
  {3, 103},
  {-1, 402},
  {-2, 403},
  {-4, 404},
  {-5, 433},
  {-6, 405},
  {-10, 406},
  {-99, 12},
  {12, 407},
  {4, 408},
  {5, 4},
  {-11, 410},
  {-12, 411},
  {-13, 412},
  {-14, 413},
  {-15, 414},
  {-16, 415},
  {-17, 416},
  {-18, 417},
  {-20, 4},
  {-21, 5},
  {-22, 420},
  {-27, 428},
  {-29, 3},
  {-31, 108},
  {-35, 8},
  {-36, 9},
  {-37, 10},
  {-38, 11},
  {-40, 421},
  {-41, 422},
  {-42, 423},
  {-45, 424},
  {-24, 425},
  {-23, 426},
  {-44, 419},
  {-43, 418},
  {-26, 409},
  {-25, 401},
  {-34, 427},
  {107, 204},
  {108, 205},
  {-46, 706},
  {-47, 434},
  {-48, 436},
  {-30, 502},
  {-49, 438},
  {109, 207},
  {-102, 302},
  {-10001, 402},
  {-10002, 403},
  {-10004, 404},
  {-10005, 433},
  {-10006, 405},
  {-10010, 406},
  {-10011, 410},
  {-10012, 411},
  {-10013, 412},
  {-10014, 413},
  {-10015, 414},
  {-10016, 415},
  {-10017, 416},
  {-10018, 417},
  {-10020, 4},
  {-10021, 5},
  {-10022, 420},
  {-10023, 417},
  {-10024, 401},
  {-10025, 401},
  {-10026, 409},
  {-10027, 442},
  {-10028, 443},
  {-10029, 444},
  {-10030, 445},
  {-10031, 504},
  {-10032, 446},
};

TEST(ReturnCodes, TextTableWholeAndInOrder) {
  std::size_t n = 0;
  const NTXSSLReturnText* t = ssl_returnTextTable(&n);
  ASSERT_EQ(n, sizeof kWantTexts / sizeof kWantTexts[0]);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(t[i].code, kWantTexts[i].code) << i;
    EXPECT_STREQ(t[i].text, kWantTexts[i].text) << i;
  }
  EXPECT_STREQ(ntx_strerror(0), "NTX_OK-Function completed with no error");
  EXPECT_STREQ(ntx_strerror(503), "NTX_ERROR_SSL_CLOSED");
  EXPECT_STREQ(ntx_strerror(575035), "NTXVAL_ERROR_NAME_CHAINING_FAILED");
  EXPECT_STREQ(ntx_strerror(13), "NTX_INVALID_PARAMETER");
  for (int unknown : {302, 442, 446, 504, -1, 14, 575061, 711})
    EXPECT_STREQ(ntx_strerror(unknown), "Error value unknown") << unknown;
}

TEST(ReturnCodes, Old2NewPairsInOrder) {
  std::size_t n = 0;
  const NTXSSLCodePair* p = ssl_old2newTable(&n);
  ASSERT_EQ(n, 84u);
  ASSERT_EQ(n, sizeof kWantPairs / sizeof kWantPairs[0]);
  std::set<int> seen;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(p[i].internal, kWantPairs[i].internal) << i;
    EXPECT_EQ(p[i].code, kWantPairs[i].code) << i;
    if (seen.insert(p[i].internal).second) {
      EXPECT_EQ(old2newerr(p[i].internal), p[i].code) << p[i].internal;
    }
  }
}

TEST(ReturnCodes, Old2NewOutsideThePairs) {
  const NTXSSLCodePair cases[] = {
    {5, 4},        {-20, 4},      {-30, 502},    {-10003, 3}, {-10019, 3}, {-3, 3},    {6, 3},
    {201, 3},      {202, 202},    {302, 302},    {575001, 575001}, {710, 710}, {-100, 3}, {-10033, 3},
  };
  for (const NTXSSLCodePair& c : cases) EXPECT_EQ(old2newerr(c.internal), c.code) << c.internal;
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
  return out;
}

// The library exports only its API functions and needs no TLS or crypto library.
TEST(ReturnCodes, LibraryExportsAndNeeds) {
  const std::string lib = std::string(ZOR_KIT_LIB_DIR) + "/libntx8ssl_64.so";
  std::string dyn = run("readelf -dW '" + lib + "'");
  EXPECT_NE(dyn.find("libntx8cms_64.so"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find("libssl"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find("libcrypto"), std::string::npos) << dyn;
  std::string syms = run("nm -D --defined-only '" + lib + "' | awk '$2 ~ /^[TDBRWV]$/ {print $3}'");
  std::set<std::string> exported;
  std::size_t pos = 0;
  while (pos < syms.size()) {
    std::size_t end = syms.find('\n', pos);
    if (end == std::string::npos) end = syms.size();
    std::string s = syms.substr(pos, end - pos);
    pos = end + 1;
    if (!s.empty()) exported.insert(s);
  }
  // The 28 calls, and the version script names exactly these.
  const std::set<std::string> api = {
      "ntx_environment_open", "ntx_environment_init", "ntx_environment_close", "ntx_environment_misc",
      "ntx_secure_soc_open", "ntx_secure_soc_init", "ntx_secure_soc_read", "ntx_secure_soc_peek",
      "ntx_secure_soc_write", "ntx_secure_soc_misc", "ntx_secure_soc_close", "ntx_attribute_set_buffer",
      "ntx_attribute_get_buffer", "ntx_attribute_set_numeric_value", "ntx_attribute_get_numeric_value",
      "ntx_attribute_set_enum", "ntx_attribute_get_enum", "ntx_attribute_set_callback",
      "ntx_attribute_get_cert_info", "ntx_get_cert_by_label", "ntx_attribute_get_data", "ntx_strerror",
      "ntx_validate_password", "ntx_validate_certificate_chain", "ntx_get_last_validation_error",
      "ntx_start_trace", "ntx_start_trace_ext", "ntx_stop_trace"};
  EXPECT_EQ(api.size(), 28u);
  EXPECT_EQ(exported, api);
  std::set<std::string> mapped;
  std::string map = run("sed -n '/global:/,/local:/p' '" + std::string(SSL_VERSION_SCRIPT) + "'");
  std::size_t at = 0;
  while ((at = map.find("ntx_", at)) != std::string::npos) {
    const std::size_t end = map.find(';', at);
    mapped.insert(map.substr(at, end - at));
    at = end;
  }
  EXPECT_EQ(mapped, api);
}

}  // namespace
