// The NTX_ variables as an application meets them: each set in a child process before
// ntx_environment_open and read back through the attribute calls.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kit/ssl/ntx_envvar.h"
#include "kit/ssl/ntxssl.h"

namespace {

// How the attribute is read back: an enumeration, a number, a text, or a call that
// must refuse the read (write-only or unreadable ids).
enum class Read { Enum, Number, Text, Refused };

// One row serves both as input and as expectation. `read` selects the getter and decides which of
// `number` and `text` is compared; the other one is a filler (0 or nullptr).
struct EnvRow {
  const char* variable;
  const char* value;
  Read read;
  int id;
  int number;          // Enum, Number: the value; Refused: the code
  const char* text;    // Text: the text
};

// Row order matters: row i is compared by name with entry i of ssl_envVarTable(), so a new
// variable goes at the same position in both. Several variables may feed one attribute:
// NTX_CIPHER_V2 and NTX_PROTOCOL_SSLV2 both land in 403, where an enabling value reads back as
// 510.
const EnvRow kEnvRows[] = {
    {"NTX_STRICTCHECK_CBCPADBYTES", "", Read::Enum, 471, 1, nullptr},
    {"NTX_STRICTCHECK_CBCPADBYTES_SSL", "x", Read::Enum, 472, 1, nullptr},
    {"NTX_NO_RENEGOTIATION", "YES", Read::Enum, 442, 1, nullptr},
    {"NTX_ALLOW_ABBREVIATED_RENEGOTIATION", "ON", Read::Enum, 443, 1, nullptr},
    {"NTX_OCSP_PROXY_SERVER_PORT", "8080", Read::Number, 312, 8080, nullptr},
    {"NTX_OCSP_NONCE_SIZE", "16", Read::Number, 324, 16, nullptr},
    {"NTX_OCSP_ENABLE", "", Read::Enum, 426, 1, nullptr},
    {"NTX_OCSP_NONCE_CHECK_ENABLE", "", Read::Enum, 427, 1, nullptr},
    {"NTX_OCSP_NONCE_GENERATION_ENABLE", "", Read::Enum, 428, 1, nullptr},
    {"NTX_OCSP_URL", "http://ocsp.example/", Read::Text, 221, 0, "http://ocsp.example/"},
    {"NTX_OCSP_PROXY_SERVER_NAME", "proxy.example", Read::Text, 223, 0, "proxy.example"},
    {"NTX_OCSP_MAX_RESPONSE_SIZE", "5000", Read::Number, 315, 5000, nullptr},
    {"NTX_OCSP_RETRIEVE_VIA_GET", "ENABLED", Read::Enum, 435, 1, nullptr},
    {"NTX_HTTP_CDP_MAX_RESPONSE_SIZE", "7000", Read::Number, 316, 7000, nullptr},
    {"NTX_HTTP_PROXY_SERVER_PORT", "3128", Read::Number, 317, 3128, nullptr},
    {"NTX_HTTP_PROXY_SERVER_NAME", "http.example", Read::Text, 225, 0, "http.example"},
    {"NTX_CSP_NAME", "some csp", Read::Refused, 216, 701, nullptr},
    {"NTX_V2_SESSION_TIMEOUT", "50", Read::Number, 301, 50, nullptr},
    {"NTX_V3_SESSION_TIMEOUT", "600", Read::Number, 302, 600, nullptr},
    {"NTX_V2_SIDCACHE_SIZE", "100", Read::Number, 304, 100, nullptr},
    {"NTX_V3_SIDCACHE_SIZE", "1000", Read::Number, 305, 1000, nullptr},
    {"NTX_CRL_CACHE_ENTRY_LIFETIME", "30", Read::Number, 308, 30, nullptr},
    {"NTX_CRL_CACHE_SIZE", "40", Read::Number, 309, 40, nullptr},
    {"NTX_KEYRING_FILE", "/keys/k.kdb", Read::Text, 201, 0, "/keys/k.kdb"},
    {"NTX_KEYRING_PW", "secret", Read::Refused, 202, 701, nullptr},
    {"NTX_KEYRING_STASH", "/keys/k.sth", Read::Text, 204, 0, "/keys/k.sth"},
    {"NTX_LDAP_SERVER", "ldap.example", Read::Text, 209, 0, "ldap.example"},
    {"NTX_LDAP_PORT", "1389", Read::Number, 303, 1389, nullptr},
    {"NTX_LDAP_VERSION", "3", Read::Number, 314, 3, nullptr},
    {"NTX_LDAP_FAILOVER_RECONNECTION_PERIOD", "60", Read::Number, 307, 60, nullptr},
    {"NTX_LDAP_USER", "cn=reader", Read::Text, 210, 0, "cn=reader"},
    {"NTX_LDAP_PASSWORD", "secret", Read::Refused, 211, 701, nullptr},
    {"NTX_CIPHER_V2", "ON", Read::Enum, 403, 510, nullptr},
    {"NTX_CIPHER_V3", "ENABLED", Read::Enum, 404, 512, nullptr},
    {"NTX_PROTOCOL_SSLV2", "ENABLED", Read::Enum, 403, 510, nullptr},
    {"NTX_PROTOCOL_SSLV3", "ON", Read::Enum, 404, 512, nullptr},
    {"NTX_PROTOCOL_TLSV1", "ON", Read::Enum, 407, 518, nullptr},
    {"NTX_KEY_LABEL", "my key", Read::Text, 203, 0, "my key"},
    {"NTX_V2_CIPHER_SPECS", "13", Read::Text, 205, 0, "13"},
    {"NTX_V3_CIPHER_SPECS", "35", Read::Text, 206, 0, "35"},
    {"NTX_PKCS11_DRIVER_PATH", "/lib/p11.so", Read::Text, 213, 0, "/lib/p11.so"},
    {"NTX_ACCELERATOR_RAINBOW_CS", "ON", Read::Enum, 408, 530, nullptr},
    {"NTX_ACCELERATOR_NCIPHER_NF", "ENABLED", Read::Enum, 409, 532, nullptr},
    {"NTX_SERVER_AUTH_TYPE", "NTX_SERVER_AUTH_PASSTHRU", Read::Enum, 410, 535, nullptr},
    {"NTX_ENVIRONMENT_CLOSE_OPTIONS", "NTX_DELAYED_ENVIRONMENT_CLOSE", Read::Enum, 411, 536, nullptr},
    {"NTX_T61_AS_LATIN1", "YES", Read::Enum, 414, 542, nullptr},
    {"NTX_LDAP_REQUIRED_AT_INIT", "NTX_INIT_CRL_LDAP_REQUIRED_ON", Read::Enum, 412, 538, nullptr},
    {"NTX_CC_MODE_STRICT_BASIC_CONST", "YES", Read::Refused, 418, 701, nullptr},
    {"NTX_PKIX_CERT_VALIDATION_MODE", "ON", Read::Enum, 422, 577, nullptr},
    {"NTX_BINARY_DN_MATCHING_ENABLE", "", Read::Enum, 441, 1, nullptr},
    {"NTX_USE_SOC_MUTEX", "NO", Read::Enum, 424, 591, nullptr},
    {"NTX_TRNG_SETTING", "1", Read::Number, 328, 1, nullptr},
};

// Opens an environment in a child with the variables set; 0 when the read-back held.
int envChildCheck(const std::vector<std::pair<const char*, const char*>>& vars, const EnvRow& r) {
  // The child gets its own copy of the environment, so variables set there reach neither this
  // process nor the children of later rows.
  const pid_t pid = fork();
  if (pid == 0) {
    // The last argument 1 overwrites a value inherited from the shell that runs the tests, which
    // would otherwise win over the row's.
    for (const auto& v : vars) setenv(v.first, v.second, 1);
    ntx_handle env = nullptr;
    // Exit code 10 means the open itself failed, 11 below that the read-back was wrong. A case
    // that expects 0 therefore also demands that the open succeeds with the odd value set.
    if (ntx_environment_open(&env) != 0) _exit(10);
    // A start value that no row expects: a getter that returned 0 without storing anything would
    // fail the comparison instead of matching by luck.
    int value = -12345;
    const char* text = nullptr;
    int length = 0;
    bool ok = false;
    switch (r.read) {
      case Read::Enum: ok = ntx_attribute_get_enum(env, r.id, &value) == 0 && value == r.number; break;
      case Read::Number: ok = ntx_attribute_get_numeric_value(env, r.id, &value) == 0 && value == r.number; break;
      case Read::Text:
        // The text is built from pointer and length, so a wrong length fails even if the
        // characters are right. The null test has to come before the string is constructed.
        ok = ntx_attribute_get_buffer(env, r.id, &text, &length) == 0 && text &&
             std::string(text, length) == r.text;
        break;
      case Read::Refused:
        // For refused reads `number` is the expected return code, not a value. Of these ids only
        // 418 is asked for through the enumeration call; 216, 202 and 211 go through the buffer
        // call.
        ok = (r.id == 418 ? ntx_attribute_get_enum(env, r.id, &value)
                          : ntx_attribute_get_buffer(env, r.id, &text, &length)) == r.number;
        break;
    }
    // The comparison is finished by now, so `text` need not outlive the environment it came from.
    ntx_environment_close(&env);
    // _exit ends the child right here. Returning would let it carry on with the remaining tests as
    // a second runner, and exit would flush output buffers copied from the parent.
    _exit(ok ? 0 : 11);
  }
  int status = 0;
  // A child killed by a signal has no exit code and gives -1, which keeps a crash apart from 10
  // and 11.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SslEnvironmentVariables, EveryRowReadBackThroughTheAttributeCalls) {
  const auto table = ssl_envVarTable();
  // Both sizes are asserted, not just expected, because the loop below indexes both arrays up to
  // 51 and must not run past a shorter one. Adding a variable means changing all three 52s.
  ASSERT_EQ(table.size(), 52u);
  ASSERT_EQ(sizeof kEnvRows / sizeof kEnvRows[0], 52u);
  for (std::size_t i = 0; i < 52; ++i) {
    const EnvRow& r = kEnvRows[i];
    // Without the name check, a swapped or renamed table entry could go unnoticed, since the child
    // takes its variable from the row alone.
    EXPECT_STREQ(table[i].variable, r.variable) << i;
    EXPECT_EQ(envChildCheck({{r.variable, r.value}}, r), 0) << r.variable << "=" << r.value;
  }
}

TEST(SslEnvironmentVariables, ValuesThatChangeNothingAndOrder) {
  // The variable and value inside `read` stay empty because envChildCheck sets only what is in
  // `vars`; from `read` it uses the getter, id and expectation. Two examples: "  -42xyz" must read
  // back as -42, so leading blanks and trailing letters are tolerated, and "101" for attribute 301
  // must leave 100.
  const struct {
    std::vector<std::pair<const char*, const char*>> vars;
    EnvRow read;
  } cases[] = {
      {{{"NTX_OCSP_NONCE_SIZE", "8"}}, {"", "", Read::Number, 324, 0, nullptr}},
      {{{"NTX_NO_RENEGOTIATION", "yes"}}, {"", "", Read::Enum, 442, 1, nullptr}},  // default: allow-any off
      {{{"NTX_NO_RENEGOTIATION", "NO"}}, {"", "", Read::Enum, 442, 0, nullptr}},
      {{{"NTX_V3_SESSION_TIMEOUT", "abc"}}, {"", "", Read::Number, 302, 0, nullptr}},
      {{{"NTX_V2_SESSION_TIMEOUT", "101"}}, {"", "", Read::Number, 301, 100, nullptr}},  // refused by the setter
      {{{"NTX_CIPHER_V2", "ON"}, {"NTX_PROTOCOL_SSLV2", "OFF"}}, {"", "", Read::Enum, 403, 511, nullptr}},
      {{{"NTX_TRNG_SETTING", "-1"}}, {"", "", Read::Number, 328, 0, nullptr}},
      {{{"NTX_PKIX_CERT_VALIDATION_MODE", "OFF"}}, {"", "", Read::Enum, 422, 578, nullptr}},
      {{{"NTX_V3_CIPHER_SPECS", "ZZ"}, {"NTX_KEY_LABEL", "after"}}, {"", "", Read::Text, 203, 0, "after"}},
      {{{"NTX_OCSP_PROXY_SERVER_PORT", "  -42xyz"}}, {"", "", Read::Number, 312, -42, nullptr}},
  };
  // Only the first variable labels a failure, so each case needs at least one entry in `vars`.
  for (const auto& c : cases)
    EXPECT_EQ(envChildCheck(c.vars, c.read), 0) << c.vars.front().first << "=" << c.vars.front().second;
}

TEST(SslEnvironmentVariables, AnAttributeSetAfterOpenWins) {
  // This test sets the variable in the test process itself, so each setenv is paired with an
  // unsetenv to keep it out of children forked later.
  setenv("NTX_V3_SESSION_TIMEOUT", "600", 1);
  ntx_handle env = nullptr;
  ASSERT_EQ(ntx_environment_open(&env), 0);
  // Removing the variable before the first read shows that 600 was taken during the open and is
  // not looked up again by the getter.
  unsetenv("NTX_V3_SESSION_TIMEOUT");
  int v = 0;
  EXPECT_EQ(ntx_attribute_get_numeric_value(env, 302, &v), 0);
  EXPECT_EQ(v, 600);
  // The explicit call replaces the 600 that came from the variable; reading 700 back proves the
  // environment's value does not pin the attribute.
  EXPECT_EQ(ntx_attribute_set_numeric_value(env, 302, 700), 0);
  EXPECT_EQ(ntx_attribute_get_numeric_value(env, 302, &v), 0);
  EXPECT_EQ(v, 700);
  // A reset does not read the variables again.
  setenv("NTX_V3_SESSION_TIMEOUT", "800", 1);
  // The variable holds 800 while this call runs, so a reset that consulted it would be caught by
  // the final read.
  EXPECT_EQ(ntx_environment_misc(&env, 100), 0);
  unsetenv("NTX_V3_SESSION_TIMEOUT");
  EXPECT_EQ(ntx_attribute_get_numeric_value(env, 302, &v), 0);
  // 86400 is neither the 700 set by the call nor the 800 in the variable: the reset drops the
  // earlier setting and ignores the environment.
  EXPECT_EQ(v, 86400);
  ntx_environment_close(&env);
}

}  // namespace
