// Every attribute id on environments and connections: set, read back, the refusals
// (701 id, 702 length, 703 enumeration, 705 number, 435 conflicts, 710 FIPS), and the
// consequences of FIPS, Suite B and SP 800-131A.  The sweeps try every id with a range
// of values and compare with the recorded lines of ntxsslattr_*_sweep.inc.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/runtime/ntxglobal.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslsession.h"
#include "kit_trace.h"
#include "ssl_api_fixture.h"

namespace {

struct AttrEnv {
  ntx_handle h = nullptr;
  AttrEnv() { EXPECT_EQ(ntx_environment_open(&h), 0); }
  ~AttrEnv() {
    if (h) ntx_environment_close(&h);
  }
};

int getEnum(ntx_handle h, int id) {
  int v = -99;
  EXPECT_EQ(ntx_attribute_get_enum(h, id, &v), 0) << id;
  return v;
}

int getNumber(ntx_handle h, int id) {
  int v = -99;
  EXPECT_EQ(ntx_attribute_get_numeric_value(h, id, &v), 0) << id;
  return v;
}

std::string getText(ntx_handle h, int id, int expectRc = 0) {
  const char* t = nullptr;
  int n = -1;
  EXPECT_EQ(ntx_attribute_get_buffer(h, id, &t, &n), expectRc) << id;
  return t && n > 0 ? std::string(t, n) : std::string();
}

// Numeric ids of an environment: an accepted value, its read-back, a refused value
// (0 when every int is accepted).
struct NumberRow {
  int id, good, back, bad;
};
const NumberRow kNumbers[] = {
    {301, 100, 100, 101},   {302, 86400, 86400, 86401}, {303, 636, 636, 0},       {304, 2047, 2047, 2048},
    {305, 10000, 10000, -1}, {307, 86400, 86400, 86401}, {308, 60, 60, -1},         {309, 9, 9, -1},
    {310, 5, 5, -1},        {312, 8080, 8080, 0},       {313, 2, 2, 3},            {314, 3, 3, 0},
    {315, 100, 100, 99},    {316, 100, 100, 99},        {317, 3128, 3128, 0},      {318, 0, 0, -1},
    {319, 7, 7, -1},        {320, 0, 0, -1},            {321, 4096, 4096, 8192},   {322, 32, 32, -1},
    {323, 16, 16, -1},      {324, 16, 16, -1},          {325, 2, 2, -1},           {326, 11, 11, -1},
    {327, 12, 12, -1},      {328, 1, 1, 2},             {329, 3, 3, 4},            {331, -1, -1, 0},
    {332, 2048, 2048, -1},
};

TEST(SslAttributes, NumbersOfTheEnvironment) {
  for (const NumberRow& r : kNumbers) {
    AttrEnv e;
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, r.id, r.good), 0) << r.id;
    EXPECT_EQ(getNumber(e.h, r.id), r.back) << r.id;
    if (r.bad != 0) {
      EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, r.id, r.bad), 705) << r.id;
      EXPECT_EQ(getNumber(e.h, r.id), r.back) << r.id << ": a refused value changes nothing";
    }
  }
  AttrEnv e;
  // Write-only, connection-only and unnamed ids.
  int v = 0;
  for (int id : {300, 311, 330, 333, 299})
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, id, 1), 701) << id;
  for (int id : {300, 306, 311, 330}) EXPECT_EQ(ntx_attribute_get_numeric_value(e.h, id, &v), 701) << id;
  // 16384 switches the extension off; a size switches SSLv2, SSLv3 and the old hello off.
  EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_PROTOCOL_SSLV3, NTX_PROTOCOL_SSLV3_ON), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_SSLV2HELLO_ENABLE, 1), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, 321, 512), 0);
  EXPECT_EQ(getEnum(e.h, NTX_PROTOCOL_SSLV3), NTX_PROTOCOL_SSLV3_OFF);
  EXPECT_EQ(getEnum(e.h, NTX_SSLV2HELLO_ENABLE), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, 321, 16384), 0);
  EXPECT_EQ(getNumber(e.h, 321), 0);
}

TEST(SslAttributes, LdapEntriesThroughIndexPortAndVersion) {
  {
    AttrEnv e;
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_SERVER, "ldap1", 0), 0);
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_PORT, 1389), 0);
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_INDEX, 3), 705);  // count + 2
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_INDEX, 2), 0);
    EXPECT_EQ(getText(e.h, NTX_LDAP_SERVER), "");  // the new entry
    EXPECT_EQ(getNumber(e.h, NTX_LDAP_SERVER_PORT), 389);
    EXPECT_EQ(getNumber(e.h, NTX_LDAP_SERVER_VERSION), 2);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_SERVER, "uri", 0), 0);
    EXPECT_EQ(getText(e.h, NTX_LDAP_SERVER), "URI");
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_INDEX, 2), 0);  // the current one
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_INDEX, 1), 705);  // no going back
    const char* t = nullptr;
    int n = 0;
    EXPECT_EQ(ntx_attribute_get_buffer(e.h, NTX_LDAP_USER_PW, &t, &n), 701);  // write-only
  }
  {
    // Without a server in the first entry the next one is refused, and still appended.
    AttrEnv e;
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_PORT, 1389), 0);
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_INDEX, 2), 705);
    EXPECT_EQ(getNumber(e.h, NTX_LDAP_SERVER_PORT), 389);
  }
}

// Enumerations of an environment: a value to set, what the getter then says (-1: not
// readable), a value the id refuses (-1: every value accepted).
struct EnumRow {
  int id, value, back, bad;
};
const EnumRow kEnums[] = {
    {401, 505, 505, 504}, {402, 509, 509, 510}, {403, 510, 510, 512}, {403, 1, 510, -1},  {404, 512, 512, 510},
    {407, 518, 518, 520}, {408, 530, 530, 531 + 1}, {409, 532, 532, 534}, {410, 535, 535, 533}, {411, 536, 536, 538},
    {412, 538, 538, 540}, {414, 542, 542, 544}, {415, 544, 544, 546}, {416, 547, 547, 549}, {417, 549, -1, 555},
    {418, 561, -1, 599},  {419, 570, -1, 571},  {420, 573, 573, 575}, {421, 575, 575, 577}, {422, 577, 577, 579},
    {423, 588, 588, 590}, {424, 591, 591, 592}, {425, 593, 593, 594}, {426, 7, 1, -1},    {427, 1, 1, -1},
    {428, 1, 1, -1},      {429, 1, 1, -1},      {430, 1, 1, -1},      {431, 1, 1, -1},    {432, 1, 1, -1},
    {433, 1, 1, -1},      {434, 0, 0, -1},      {435, 1, 1, -1},      {436, 1, 1, -1},    {437, 1, 1, -1},
    {438, 0, 0, -1},      {439, 1, 1, -1},      {440, 1, 1, -1},      {441, 1, 1, -1},    {442, 0, 0, -1},
    {443, 1, 1, -1},      {444, 1, 1, -1},      {445, 1, 1, -1},      {446, 1, 1, -1},    {447, 0, 0, -1},
    {448, 0, 0, -1},      {449, 1, 1, -1},      {450, 1, 1, -1},      {451, 1, 1, -1},    {452, 1, 1, -1},
    {453, 1, 1, -1},      {457, 0, 0, -1},      {458, 1, 1, -1},      {459, 1, 1, -1},    {460, 1, 1, -1},
    {461, 1, 1, -1},      {462, 1, 1, -1},      {463, 1, 1, -1},      {464, 1, 1, -1},    {465, 1, 1, -1},
    {466, 1, 1, -1},      {467, 1, 1, -1},      {468, 1, 1, -1},      {469, 1, 1, -1},    {470, 1, 1, -1},
    {471, 1, 1, -1},      {472, 1, 1, -1},      {482, 1, 1, -1},
};

TEST(SslAttributes, EnumerationsOfTheEnvironment) {
  for (const EnumRow& r : kEnums) {
    AttrEnv e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, r.id, r.value), 0) << r.id;
    int v = 0;
    if (r.back >= 0) {
      EXPECT_EQ(getEnum(e.h, r.id), r.back) << r.id;
    } else {
      EXPECT_EQ(ntx_attribute_get_enum(e.h, r.id, &v), 701) << r.id;
    }
    if (r.bad >= 0) {
      EXPECT_EQ(ntx_attribute_set_enum(e.h, r.id, r.bad), 703) << r.id;
      if (r.back >= 0) {
        EXPECT_EQ(getEnum(e.h, r.id), r.back) << r.id;
      }
    }
  }
  AttrEnv e;
  for (int id : {400, 405, 406, 413, 473, 474, 475, 476, 478, 479, 480, 481, 483})
    EXPECT_EQ(ntx_attribute_set_enum(e.h, id, 1), 701) << id;
  int v = 0;
  for (int id : {405, 406, 417, 418, 419, 473}) EXPECT_EQ(ntx_attribute_get_enum(e.h, id, &v), 701) << id;
  EXPECT_EQ(getEnum(e.h, 413), 540);
  // 435, 442 and 445 are kept inverted; 469 is 444's flag.
  EXPECT_EQ(ntx_attribute_set_enum(e.h, 444, 1), 0);
  EXPECT_EQ(getEnum(e.h, 469), 1);
  // 418 with a value of its range that means nothing changes nothing.
  EXPECT_EQ(ntx_attribute_set_enum(e.h, 418, 561), 0);
  NTXCMSGlobal::setT61asLatin1(false);
}

TEST(SslAttributes, FipsAndBaseCryptoConflicts) {
  {
    AttrEnv e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_BASE_CRYPTO_LIBRARY, NTX_BASE_CRYPTO_RSA), 0);
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_FIPS_MODE_PROCESSING, NTX_FIPS_MODE_PROCESSING_ON), 435);
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_CRX_FIPS_MODE_PROCESSING, NTX_CRX_FIPS_MODE_PROCESSING_ON), 435);
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_CC_MODE_CONTROL, NTX_CC_MODE_FIPS_ON), 435);
    EXPECT_EQ(getEnum(e.h, NTX_FIPS_MODE_PROCESSING), NTX_FIPS_MODE_PROCESSING_OFF);
  }
  {
    AttrEnv e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_FIPS_MODE_PROCESSING, NTX_FIPS_MODE_PROCESSING_ON), 0);
    EXPECT_EQ(getEnum(e.h, NTX_SSL_FIPS_MODE_PROCESSING), NTX_SSL_FIPS_MODE_PROCESSING_ON);
    EXPECT_EQ(getEnum(e.h, NTX_CRX_FIPS_MODE_PROCESSING), NTX_CRX_FIPS_MODE_PROCESSING_ON);
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_BASE_CRYPTO_LIBRARY, NTX_BASE_CRYPTO_RSA), 435);
    EXPECT_EQ(getEnum(e.h, NTX_BASE_CRYPTO_LIBRARY), NTX_BASE_CRYPTO_SYSTEM_DEFAULT);
  }
  {
    // SSL FIPS mode: SSLv2 and SSLv3 go, the lists become the FIPS lists.
    AttrEnv e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_PROTOCOL_SSLV3, NTX_PROTOCOL_SSLV3_ON), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_RC4_128_SHA", 0), 0);
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_SSL_FIPS_MODE_PROCESSING, NTX_SSL_FIPS_MODE_PROCESSING_ON), 0);
    EXPECT_EQ(getEnum(e.h, NTX_PROTOCOL_SSLV3), NTX_PROTOCOL_SSLV3_OFF);
    EXPECT_EQ(getText(e.h, NTX_TLSV12_CIPHER_SPECS_EX).find("RC4"), std::string::npos);
    EXPECT_NE(getText(e.h, NTX_TLSV12_CIPHER_SPECS_EX), "");
  }
}

TEST(SslAttributes, SuiteBAndSp800131a) {
  {
    AttrEnv e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_PROTOCOL_TLSV10, 1), 0);
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_SSL_SUITEB_192BIT_MODE_PROCESSING, 1), 0);
    EXPECT_EQ(getEnum(e.h, NTX_PROTOCOL_TLSV10), 0);
    EXPECT_EQ(getEnum(e.h, NTX_PROTOCOL_TLSV12), 1);
    EXPECT_EQ(getEnum(e.h, NTX_SSL_SUITEB_MODE_PROCESSING), 0);
    EXPECT_EQ(getEnum(e.h, NTX_SSL_SUITEB_192BIT_MODE_PROCESSING), 1);
    EXPECT_EQ(getText(e.h, NTX_TLSV12_CIPHER_SPECS_EX), "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384");
    EXPECT_EQ(getText(e.h, NTX_TLSV10_CIPHER_SPECS_EX), "");
    EXPECT_EQ(getText(e.h, NTX_SSL_EXTN_SIGALG), std::string("NTX_TLS_SIGALG_ECDSA_WITH_SHA384") + '\0');
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_SSL_SUITEB_MODE_PROCESSING, 1), 0);
    EXPECT_EQ(getEnum(e.h, NTX_SSL_SUITEB_128BIT_MODE_PROCESSING), 1);
    EXPECT_EQ(getText(e.h, NTX_SSL_EXTN_SIGALG), std::string("NTX_TLS_SIGALG_ECDSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA384") + '\0');
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_SSL_SUITEB_128BIT_MODE_PROCESSING, 0), 0);
    EXPECT_EQ(getEnum(e.h, NTX_SSL_SUITEB_MODE_PROCESSING), 1);
    EXPECT_EQ(getEnum(e.h, NTX_SSL_SUITEB_128BIT_MODE_PROCESSING), 0);
  }
  {
    AttrEnv e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_NIST_SP800_131A_MODE, 1), 0);
    EXPECT_EQ(getNumber(e.h, NTX_MIN_RSA_KEY_SIZE), 2048);
    EXPECT_EQ(getEnum(e.h, NTX_SSL_FIPS_MODE_PROCESSING), NTX_SSL_FIPS_MODE_PROCESSING_ON);
    EXPECT_EQ(getEnum(e.h, NTX_STRICT_SIGALG), 1);
    EXPECT_EQ(getText(e.h, NTX_SSL_EXTN_SIGALG).find("NTX_TLS_SIGALG_RSA_WITH_SHA224,"), 0u);
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_NIST_SP800_131A_MODE, 0), 0);
    EXPECT_EQ(getEnum(e.h, NTX_NIST_SP800_131A_MODE), 0);
    EXPECT_EQ(getNumber(e.h, NTX_MIN_RSA_KEY_SIZE), 2048);  // only the flag is cleared
  }
}

// Texts of an environment: set and read back, and the write-only and unknown ids.
TEST(SslAttributes, BuffersOfTheEnvironment) {
  AttrEnv e;
  for (int id : {201, 203, 204, 209, 210, 213, 214, 219, 221, 222, 223, 225}) {
    const std::string text = "value-" + std::to_string(id);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, id, text.c_str(), 0), 0) << id;
    EXPECT_EQ(getText(e.h, id), text) << id;
    // An explicit length takes that many bytes.
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, id, text.c_str(), 3), 0) << id;
    EXPECT_EQ(getText(e.h, id), text.substr(0, 3)) << id;
  }
  // Length 0 of an empty text removes it; 214 keeps its text.
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 201, "", 0), 0);
  EXPECT_EQ(getText(e.h, 201), "");
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 214, "", 0), 0);
  EXPECT_EQ(getText(e.h, 214), "val");
  // 213 turns both accelerators off as if set.
  EXPECT_EQ(getEnum(e.h, NTX_ACCELERATOR_RAINBOW_CS), NTX_ACCELERATOR_RAINBOW_CS_OFF);
  const char* t = nullptr;
  int n = 0;
  for (int id : {202, 211, 215, 251}) {
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, id, "secret", 0), 0) << id;
    EXPECT_EQ(ntx_attribute_get_buffer(e.h, id, &t, &n), 701) << id;
  }
  for (int id : {200, 207, 208, 212, 216, 217, 224, 234, 235, 239, 244, 247, 248, 252, 253, 254, 199})
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, id, "x", 1), 701) << id;
  for (int id : {216, 253, 226}) EXPECT_EQ(ntx_attribute_get_buffer(e.h, id, &t, &n), id == 226 ? 5 : 701) << id;
  // Server names: the length must count the terminating zero.
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 230, "host", 0), 702);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 230, "host", 5), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 232, "a.example\0label\0", 16), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 232, "a.example\0label", 15), 702);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 232, "a.example", 10), 702);
  // Name lists and signature algorithms need a text.
  for (int id : {240, 241, 242, 243, 245, 246}) EXPECT_EQ(ntx_attribute_set_buffer(e.h, id, "", 0), 702) << id;
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 245, "NTX_TLS_SIGALG_RSA_WITH_SHA256,bogus", 0), 13);
  EXPECT_EQ(getText(e.h, 245), std::string(1, '\0'));
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 245, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0), 0);
  EXPECT_EQ(getText(e.h, 245), std::string("NTX_TLS_SIGALG_RSA_WITH_SHA256") + '\0');
  // Padding keywords and the user pointer.
  static char user[] = "my environment";
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 246, user, 0), 0);
  EXPECT_EQ(ntx_attribute_get_buffer(e.h, 246, &t, &n), 0);
  EXPECT_EQ(t, user);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, 246, "NTX_PADDINGMAX_ON", 0), 0);
  EXPECT_EQ(ntx_attribute_get_buffer(e.h, 246, &t, &n), 0);
  EXPECT_EQ(t, user);  // the keyword is not kept as the pointer
}

TEST(SslAttributes, CipherListsInTheirThreeForms) {
  AttrEnv e;
  // Old two-digit codes, either case; names; the SSLv2 one-character form.
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_V3_CIPHER_SPECS, "352f", 0), 0);
  EXPECT_EQ(getText(e.h, NTX_V3_CIPHER_SPECS), "352F");
  EXPECT_EQ(getText(e.h, NTX_V3_CIPHER_SPECS_EX), "TLS_RSA_WITH_AES_256_CBC_SHA,TLS_RSA_WITH_AES_128_CBC_SHA");
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_V2_CIPHER_SPECS, "13", 0), 0);
  EXPECT_EQ(getText(e.h, NTX_V2_CIPHER_SPECS), "13");
  // Bad texts are refused and change nothing.
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_V3_CIPHER_SPECS, "35Z", 0), 422);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_V2_CIPHER_SPECS, "9", 0), 421);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_TLSV11_CIPHER_SPECS_EX, "TLS_NO_SUCH", 0), 422);
  EXPECT_EQ(getText(e.h, NTX_V3_CIPHER_SPECS), "352F");
  // A TLS 1.0 list naming a suite twice (environment only).
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_TLS_CIPHER_SPECS, "3535", 0), 13);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_TLSV10_CIPHER_SPECS, "2F", 0), 0);
  EXPECT_EQ(getText(e.h, NTX_TLSV0_CIPHER_SPECS), "2F");  // three ids, one list
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_TLSV12_CIPHER_SPECS, "", 0), 0);
  EXPECT_EQ(getText(e.h, NTX_TLSV12_CIPHER_SPECS_EX), "");
}

TEST(SslAttributes, ConnectionsCopyTheBlockAndCheckFips) {
  SslKdbFixture f;
  AttrEnv e;
  EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_PROTOCOL_TLSV11, 1), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_SESSION_TYPE, NTX_SERVER_SESSION), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_CERTIFICATEMESSAGE_NOROOT, 1), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_LABEL, "rsa key", 0), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_FIPS_MODE_PROCESSING, NTX_FIPS_MODE_PROCESSING_ON), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_PW, f.password.c_str(), 0), 0);
  ASSERT_EQ(ntx_environment_init(e.h), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_PROTOCOL_TLSV11, 0), 5);  // frozen
  ntx_handle c = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(e.h, &c), 0);
  EXPECT_EQ(getEnum(c, NTX_PROTOCOL_TLSV11), 1);
  EXPECT_EQ(getEnum(c, NTX_SESSION_TYPE), NTX_SERVER_SESSION);
  EXPECT_EQ(getEnum(c, NTX_CERTIFICATEMESSAGE_NOROOT), 1);
  EXPECT_EQ(getText(c, NTX_KEYRING_LABEL), "rsa key");
  EXPECT_EQ(getText(c, NTX_TLSV12_CIPHER_SPECS_EX), getText(e.h, NTX_TLSV12_CIPHER_SPECS_EX));
  // The connection's own copy: changing it leaves the environment's.
  EXPECT_EQ(ntx_attribute_set_buffer(c, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_GCM_SHA256", 0), 0);
  EXPECT_EQ(getText(c, NTX_TLSV12_CIPHER_SPECS_EX), "TLS_RSA_WITH_AES_128_GCM_SHA256");
  EXPECT_NE(getText(e.h, NTX_TLSV12_CIPHER_SPECS_EX), "TLS_RSA_WITH_AES_128_GCM_SHA256");
  // FIPS: a list without any FIPS suite is refused and the old list kept.
  EXPECT_EQ(ntx_attribute_set_buffer(c, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_RC4_128_SHA", 0), 710);
  EXPECT_EQ(getText(c, NTX_TLSV12_CIPHER_SPECS_EX), "TLS_RSA_WITH_AES_128_GCM_SHA256");
  // A list with one FIPS suite is stored as given.
  EXPECT_EQ(ntx_attribute_set_buffer(c, NTX_TLSV12_CIPHER_SPECS_EX,
                                     "TLS_RSA_WITH_RC4_128_SHA,TLS_RSA_WITH_AES_128_GCM_SHA256", 0), 0);
  EXPECT_EQ(getText(c, NTX_TLSV12_CIPHER_SPECS_EX), "TLS_RSA_WITH_RC4_128_SHA,TLS_RSA_WITH_AES_128_GCM_SHA256");
  // What a connection takes and refuses.
  for (int id : {403, 404, 407, 425, 436, 437, 438, 462}) {
    int v = 0;
    EXPECT_EQ(ntx_attribute_get_enum(c, id, &v), 0) << id;
    EXPECT_EQ(ntx_attribute_set_enum(c, id, v), 0) << id;
  }
  for (int id : {401, 410, 411, 415, 424, 426, 454, 477})
    EXPECT_EQ(ntx_attribute_set_enum(c, id, 1), 701) << id;
  for (int id : {201, 202, 204, 221, 230, 245}) EXPECT_EQ(ntx_attribute_set_buffer(c, id, "x", 1), 701) << id;
  for (int id : {301, 302, 321}) EXPECT_EQ(ntx_attribute_set_numeric_value(c, id, 1), 701) << id;
  EXPECT_EQ(ntx_attribute_set_numeric_value(c, NTX_SKIO_TIMEOUT, -1), 705);
  EXPECT_EQ(ntx_attribute_set_buffer(c, NTX_USER_DATA, "abc\0def", 7), 0);
  const char* t = nullptr;
  int n = 0;
  EXPECT_EQ(ntx_attribute_get_buffer(c, NTX_USER_DATA, &t, &n), 0);
  EXPECT_EQ(std::string(t, n), std::string("abc\0def", 7));
  EXPECT_EQ(getNumber(c, NTX_LAST_VALIDATION_ERROR), 0);
  EXPECT_EQ(getNumber(c, NTX_TLS_ALERT_VALUE), 0);
  EXPECT_EQ(ntx_secure_soc_close(&c), 0);
}


// A protocol handle without a session yet (the moment between making the handle and its
// session, or a failed start): the getters that read the session answer 5 or nothing.
TEST(SslAttributes, ConnectionGettersBeforeTheSession) {
  SslKdbFixture f;
  AttrEnv e;
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_PW, f.password.c_str(), 0), 0);
  ASSERT_EQ(ntx_environment_init(e.h), 0);
  for (int major : {0, 2, 3}) {
    ntx_handle c = nullptr;
    ASSERT_EQ(ntx_secure_soc_open(e.h, &c), 0);
    SSLConnectionHandle* conn = static_cast<SSLConnectionHandle*>(c);
    ASSERT_EQ(conn->protocolHandle, nullptr);
    conn->protocolHandle = new SSLHandle;
    conn->protocolHandle->versionMajor = static_cast<uint8_t>(major);
    ASSERT_EQ(conn->protocolHandle->session, nullptr);
    struct Row {
      int id, rc;
    };
    for (const Row& r : {Row{NTX_CONNECT_CIPHER_SPEC, 5}, Row{NTX_CONNECT_CIPHER_SPEC_EX, 5},
                         Row{NTX_CONNECT_COMPRESSION, 5}, Row{NTX_SSL_EXTN_SERVERNAME, 0},
                         Row{NTX_PEER_CERT_CHAIN, 0}}) {
      const char* t = nullptr;
      int n = -1;
      EXPECT_EQ(ntx_attribute_get_buffer(c, r.id, &t, &n), r.rc) << major << " " << r.id;
      if (r.rc == 0) {
        EXPECT_EQ(n, 0) << major << " " << r.id;
      }
    }
    EXPECT_EQ(getEnum(c, NTX_SID_FIRST), NTX_SID_NOT_FIRST) << major;
    EXPECT_EQ(ntx_secure_soc_close(&c), 0);
  }
}

// The signature-algorithm text is handed out with its zero byte, counted in the length.
TEST(SslAttributes, SignatureAlgorithmTextCountsItsZeroByte) {
  AttrEnv e;
  const char* t = nullptr;
  int n = -1;
  ASSERT_EQ(ntx_attribute_get_buffer(e.h, NTX_SSL_EXTN_SIGALG, &t, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(t[0], '\0');
  ASSERT_EQ(ntx_attribute_set_enum(e.h, NTX_SSL_SUITEB_192BIT_MODE_PROCESSING, 1), 0);
  ASSERT_EQ(ntx_attribute_get_buffer(e.h, NTX_SSL_EXTN_SIGALG, &t, &n), 0);
  EXPECT_EQ(std::string(t, n), std::string("NTX_TLS_SIGALG_ECDSA_WITH_SHA384") + '\0');
}

// The peer's chain reads back as its certificate_list arrived (each entry with its
// 3-byte length), not as the leaf the session keeps.
TEST(SslAttributes, PeerChainIsTheListAsReceived) {
  SslKdbFixture f;
  AttrEnv e;
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_PW, f.password.c_str(), 0), 0);
  ASSERT_EQ(ntx_environment_init(e.h), 0);
  ntx_handle c = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(e.h, &c), 0);
  SSLConnectionHandle* conn = static_cast<SSLConnectionHandle*>(c);
  conn->protocolHandle = new SSLHandle;
  conn->protocolHandle->versionMajor = 3;
  conn->protocolHandle->session = new NtxSSLSession(false, NTXBuffer(4, reinterpret_cast<const unsigned char*>("peer")));
  const std::string leaf = kdbMaterial().rsaDer, ca = kdbMaterial().caDer;
  conn->protocolHandle->session->data()->peerCertificate = kdbBuf(leaf);
  auto entry = [](const std::string& der) {
    const std::size_t n = der.size();
    return std::string{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)} + der;
  };
  const std::string list = entry(leaf) + entry(ca);
  conn->protocolHandle->peerCertificateChain.assign(list.begin(), list.end());
  const char* t = nullptr;
  int n = -1;
  {
    // The value returned is traced, as for every getter of no secret.
    KitTraceCapture trace;
    ASSERT_EQ(ntx_attribute_get_buffer(c, NTX_PEER_CERT_CHAIN, &t, &n), 0);
    EXPECT_EQ(trace.count(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "Value: "), 1);
  }
  ASSERT_EQ(n, static_cast<int>(list.size()));
  EXPECT_EQ(std::string(t, n), list);
  // No list received (a resumed session): nothing, even with the session's leaf.
  conn->protocolHandle->peerCertificateChain.clear();
  n = -1;
  EXPECT_EQ(ntx_attribute_get_buffer(c, NTX_PEER_CERT_CHAIN, &t, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ntx_secure_soc_close(&c), 0);
}

// ---- every id by every value: what the setter answers and what the getter then says ----

namespace sweep {

// The values tried on each enumeration id.
std::vector<int> enumValues() {
  std::vector<int> v = {-1, 0, 1, 2, 7};
  for (int i = 499; i <= 599; ++i) v.push_back(i);
  return v;
}

// "a-b,c" of a list, runs of consecutive values joined.
std::string runs(const std::vector<int>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i;
    while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
    if (!s.empty()) s += ",";
    s += std::to_string(v[i]);
    if (j > i) s += "-" + std::to_string(v[j]);
    i = j + 1;
  }
  return s;
}

// Groups of values by what they gave, in first-seen order: "what[values] ...".
struct Groups {
  std::vector<std::pair<std::string, std::vector<int>>> g;
  void add(const std::string& what, int v) {
    for (auto& e : g)
      if (e.first == what) {
        e.second.push_back(v);
        return;
      }
    g.push_back({what, {v}});
  }
  std::string text() const {
    std::string s;
    for (const auto& e : g) s += " " + e.first + "[" + runs(e.second) + "]";
    return s;
  }
};

std::string readEnum(ntx_handle h, int id) {
  int v = -99;
  const int rc = ntx_attribute_get_enum(h, id, &v);
  return rc == 0 ? std::to_string(v) : "rc" + std::to_string(rc);
}

std::string readNumber(ntx_handle h, int id) {
  int v = -99;
  const int rc = ntx_attribute_get_numeric_value(h, id, &v);
  return rc == 0 ? std::to_string(v) : "rc" + std::to_string(rc);
}

// A text as its length and FNV-1a digest.
std::string readText(ntx_handle h, int id) {
  const char* t = nullptr;
  int n = 0;
  const int rc = ntx_attribute_get_buffer(h, id, &t, &n);
  if (rc != 0) return "rc" + std::to_string(rc);
  uint32_t d = 2166136261u;
  for (int i = 0; t && i < n; ++i) d = (d ^ static_cast<unsigned char>(t[i])) * 16777619u;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%08x", n, d);
  return buf;
}

// Everything an environment reads back, but the id itself: enumerations, numbers and
// the lists the enumerations may change.
std::vector<std::pair<std::string, std::string>> readAll(ntx_handle h, int except) {
  std::vector<std::pair<std::string, std::string>> all;
  for (int id = 399; id <= 484; ++id)
    if (id != except) all.push_back({"e" + std::to_string(id), readEnum(h, id)});
  for (int id = 299; id <= 334; ++id) all.push_back({"n" + std::to_string(id), readNumber(h, id)});
  for (int id : {205, 206, 218, 227, 228, 229, 236, 237, 238, 240, 241, 242, 243, 245})
    all.push_back({"b" + std::to_string(id), readText(h, id)});
  return all;
}

// What differs from a fresh environment's reads.
std::string changes(const std::vector<std::pair<std::string, std::string>>& fresh, ntx_handle h, int except) {
  const auto now = readAll(h, except);
  std::string s;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i].second != fresh[i].second) s += "," + now[i].first + "=" + now[i].second;
  return s;
}

// One line per id: the default read, the set codes by value, the reads after each
// accepted value with whatever else it changed.  A fresh environment for every value.
// With old protocols and the old hello on first, what a setting switches off shows.
std::string environmentEnum(int id, bool oldOn) {
  const auto prepare = [oldOn](ntx_handle h) {
    if (!oldOn) return;
    EXPECT_EQ(ntx_attribute_set_enum(h, NTX_PROTOCOL_SSLV2, NTX_PROTOCOL_SSLV2_ON), 0);
    EXPECT_EQ(ntx_attribute_set_enum(h, NTX_PROTOCOL_SSLV3, NTX_PROTOCOL_SSLV3_ON), 0);
    EXPECT_EQ(ntx_attribute_set_enum(h, NTX_SSLV2HELLO_ENABLE, NTX_TRUE), 0);
  };
  Groups set, back;
  std::string first;
  std::vector<std::pair<std::string, std::string>> fresh;
  {
    AttrEnv e;
    prepare(e.h);
    first = readEnum(e.h, id);
    fresh = readAll(e.h, id);
  }
  for (int v : enumValues()) {
    AttrEnv e;
    prepare(e.h);
    const int rc = ntx_attribute_set_enum(e.h, id, v);
    set.add(std::to_string(rc), v);
    if (rc == 0) back.add(readEnum(e.h, id) + changes(fresh, e.h, id), v);
    NTXCMSGlobal::setT61asLatin1(false);
  }
  NTXCMSGlobal::setT61asLatin1(false);
  return (oldOn ? "old " : "") + std::to_string(id) + " get " + first + " set" + set.text() + " then" + back.text();
}

// Texts and numbers of an environment, each on a fresh one: the default read, then
// per value tried the set code and, when taken, the read and whatever else changed.
std::string environmentBuffer(int id) {
  std::string first;
  std::vector<std::pair<std::string, std::string>> fresh;
  {
    AttrEnv e;
    first = readText(e.h, id);
    fresh = readAll(e.h, -1);
  }
  // The version text follows the build: only that it reads.
  if (id == NTX_VERSION_NUMBER && first.find(':') != std::string::npos) first = "text";
  std::string line = std::to_string(id) + " get " + first;
  const struct {
    const char* text;
    int length;
  } tries[] = {{"x", 1}, {"", 0}, {"TLS_RSA_WITH_AES_128_GCM_SHA256", 0}, {"host\0label\0", 11}};
  for (const auto& t : tries) {
    AttrEnv e;
    const int rc = ntx_attribute_set_buffer(e.h, id, t.text, t.length);
    line += " | " + std::to_string(rc);
    if (rc == 0) line += " " + readText(e.h, id) + changes(fresh, e.h, -1);
  }
  return line;
}

std::vector<int> numberValues() {
  return {-1, 0, 1, 2, 3, 4, 99, 100, 101, 512, 1024, 2047, 2048, 4096, 8192, 16384, 86400, 86401, 0x7FFFFFFF};
}

std::string environmentNumber(int id) {
  Groups set, back;
  std::string first;
  std::vector<std::pair<std::string, std::string>> fresh;
  {
    AttrEnv e;
    first = readNumber(e.h, id);
    fresh = readAll(e.h, -1);
  }
  for (int v : numberValues()) {
    AttrEnv e;
    const int rc = ntx_attribute_set_numeric_value(e.h, id, v);
    set.add(std::to_string(rc), v);
    if (rc == 0) back.add(changes(fresh, e.h, -1), v);
  }
  return std::to_string(id) + " get " + first + " set" + set.text() + " then" + back.text();
}

}  // namespace sweep

// Pins the whole enumeration surface of an environment, ids 399 to 484.
TEST(SslAttributes, EveryEnvironmentEnumerationByEveryValue) {
  const char* const expected[] = {
#include "ntxsslattr_enum_sweep.inc"
  };
  std::vector<std::string> want(std::begin(expected), std::end(expected));
  std::vector<std::string> got;
  for (bool oldOn : {false, true})
    for (int id = 399; id <= 484; ++id) got.push_back(sweep::environmentEnum(id, oldOn));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

TEST(SslAttributes, EveryEnvironmentBufferAndNumber) {
  const char* const expected[] = {
#include "ntxsslattr_other_sweep.inc"
  };
  std::vector<std::string> want(std::begin(expected), std::end(expected));
  std::vector<std::string> got;
  for (int id = 198; id <= 255; ++id) got.push_back(sweep::environmentBuffer(id));
  for (int id = 298; id <= 334; ++id) got.push_back(sweep::environmentNumber(id));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

// A connection's enumerations, texts and numbers: on one connection of an initialised
// environment, each try on a connection of its own.
TEST(SslAttributes, EveryConnectionAttribute) {
  const char* const expected[] = {
#include "ntxsslattr_conn_sweep.inc"
  };
  SslKdbFixture f;
  AttrEnv e;
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_PW, f.password.c_str(), 0), 0);
  ASSERT_EQ(ntx_environment_init(e.h), 0);
  struct Conn {
    ntx_handle c = nullptr;
    explicit Conn(ntx_handle env) { EXPECT_EQ(ntx_secure_soc_open(env, &c), 0); }
    ~Conn() { ntx_secure_soc_close(&c); }
  };
  std::vector<std::string> got;
  for (int id = 399; id <= 484; ++id) {
    sweep::Groups set, back;
    std::string first;
    {
      Conn c(e.h);
      first = sweep::readEnum(c.c, id);
    }
    for (int v : sweep::enumValues()) {
      Conn c(e.h);
      const int rc = ntx_attribute_set_enum(c.c, id, v);
      set.add(std::to_string(rc), v);
      if (rc == 0) {
        std::string all = sweep::readEnum(c.c, id);
        for (int other : {403, 404, 407, 436, 437, 438, 439, 402, 425, 462}) all += "," + sweep::readEnum(c.c, other);
        back.add(all, v);
      }
    }
    got.push_back("e" + std::to_string(id) + " get " + first + " set" + set.text() + " then" + back.text());
  }
  for (int id = 198; id <= 255; ++id) {
    std::string line = "b" + std::to_string(id);
    {
      Conn c(e.h);
      line += " get " + sweep::readText(c.c, id);
    }
    for (const auto& t : {std::pair<const char*, int>{"x", 1}, {"", 0}, {"TLS_RSA_WITH_AES_128_GCM_SHA256", 0},
                          {"0123456789abcdefg", 17}}) {
      Conn c(e.h);
      const int rc = ntx_attribute_set_buffer(c.c, id, t.first, t.second);
      line += " | " + std::to_string(rc);
      if (rc == 0) line += " " + sweep::readText(c.c, id);
    }
    got.push_back(line);
  }
  for (int id = 298; id <= 334; ++id) {
    sweep::Groups set, back;
    std::string first;
    {
      Conn c(e.h);
      first = sweep::readNumber(c.c, id);
    }
    for (int v : sweep::numberValues()) {
      Conn c(e.h);
      const int rc = ntx_attribute_set_numeric_value(c.c, id, v);
      set.add(std::to_string(rc), v);
      if (rc == 0) back.add(sweep::readNumber(c.c, id), v);
    }
    got.push_back("n" + std::to_string(id) + " get " + first + " set" + set.text() + " then" + back.text());
  }
  std::vector<std::string> want(std::begin(expected), std::end(expected));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

}  // namespace
