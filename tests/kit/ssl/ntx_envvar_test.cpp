// Where the library's code was loaded from.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/ssl/ntx_envvar.h"

namespace {

TEST(LibraryStart, LoadedFromTheFileThatHoldsTheCode) {
  // Linked statically here: the code is in this program.
  char* path = sslLibraryLoadedFrom();
  ASSERT_NE(path, nullptr);
  // The kernel's link to the running program is resolved to a full path for the comparison.
  // realpath allocates with malloc, so self goes to free, while path goes back through ntx_free.
  char* self = realpath("/proc/self/exe", nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_STREQ(path, self);
  free(self);
  ntx_free(path, nullptr);
}

}  // namespace

// The NTX_ variables: what each row reads and which attribute call it makes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace {

// The variables that fakeGetenv serves. It returns pointers into these strings, so the map must
// not change while ssl_applyEnvVars runs.
std::map<std::string, std::string> g_vars;

// An unset variable gives nullptr and a variable set to nothing gives an empty string. The rows
// depend on the difference: an empty NTX_OCSP_ENABLE still makes a call with 1.
const char* fakeGetenv(const char* name) {
  auto it = g_vars.find(name);
  return it == g_vars.end() ? nullptr : it->second.c_str();
}

// One attribute call as the sink saw it. The value is kept as text for all three kinds, so a
// single comparison covers buffers, numbers and enums: 8080 is stored as "8080".
struct Call {
  char kind;  // 'B', 'N', 'E'
  int attribute;
  std::string value;
  bool operator==(const Call&) const = default;
};

class RecordingSink : public SSLEnvVarSink {
 public:
  std::vector<Call> calls;
  // What each setter returns after recording its call. A value other than 0 plays an attribute
  // call that refuses.
  int result = 0;
  int setBuffer(int a, const char* t) override { calls.push_back({'B', a, t}); return result; }
  int setNumeric(int a, int v) override { calls.push_back({'N', a, std::to_string(v)}); return result; }
  int setEnum(int a, int v) override { calls.push_back({'E', a, std::to_string(v)}); return result; }
};

// Replaces the whole variable set, so nothing is left over from an earlier run, and checks that
// the returned count equals the number of recorded calls.
std::vector<Call> run(const std::map<std::string, std::string>& vars) {
  g_vars = vars;
  RecordingSink sink;
  const std::size_t n = ssl_applyEnvVars(sink, &fakeGetenv);
  EXPECT_EQ(n, sink.calls.size());
  return sink.calls;
}

struct RowCase {
  const char* variable;
  const char* value;
  char kind;
  int attribute;
  const char* expected;
};

// Every row of the table, in its order, with one value that takes effect.
const RowCase kRowCases[] = {
    {"NTX_STRICTCHECK_CBCPADBYTES", "", 'E', 471, "1"},
    {"NTX_STRICTCHECK_CBCPADBYTES_SSL", "x", 'E', 472, "1"},
    {"NTX_NO_RENEGOTIATION", "YES", 'E', 442, "1"},
    {"NTX_ALLOW_ABBREVIATED_RENEGOTIATION", "OFF", 'E', 443, "0"},
    {"NTX_OCSP_PROXY_SERVER_PORT", "8080", 'N', 312, "8080"},
    {"NTX_OCSP_NONCE_SIZE", "16", 'N', 324, "16"},
    {"NTX_OCSP_ENABLE", "", 'E', 426, "1"},
    {"NTX_OCSP_NONCE_CHECK_ENABLE", "no", 'E', 427, "1"},
    {"NTX_OCSP_NONCE_GENERATION_ENABLE", "1", 'E', 428, "1"},
    {"NTX_OCSP_URL", "http://ocsp.example/", 'B', 221, "http://ocsp.example/"},
    {"NTX_OCSP_PROXY_SERVER_NAME", "proxy", 'B', 223, "proxy"},
    {"NTX_OCSP_MAX_RESPONSE_SIZE", "20480", 'N', 315, "20480"},
    {"NTX_OCSP_RETRIEVE_VIA_GET", "ENABLED", 'E', 435, "1"},
    {"NTX_HTTP_CDP_MAX_RESPONSE_SIZE", "  +300", 'N', 316, "300"},
    {"NTX_HTTP_PROXY_SERVER_PORT", "3128x", 'N', 317, "3128"},
    {"NTX_HTTP_PROXY_SERVER_NAME", "webproxy", 'B', 225, "webproxy"},
    {"NTX_CSP_NAME", "csp", 'B', 216, "csp"},
    {"NTX_V2_SESSION_TIMEOUT", "50", 'N', 301, "50"},
    {"NTX_V3_SESSION_TIMEOUT", "abc", 'N', 302, "0"},
    {"NTX_V2_SIDCACHE_SIZE", "100", 'N', 304, "100"},
    {"NTX_V3_SIDCACHE_SIZE", "-5", 'N', 305, "-5"},
    {"NTX_CRL_CACHE_ENTRY_LIFETIME", "600", 'N', 308, "600"},
    {"NTX_CRL_CACHE_SIZE", "10", 'N', 309, "10"},
    {"NTX_KEYRING_FILE", "/keys/a.kdb", 'B', 201, "/keys/a.kdb"},
    {"NTX_KEYRING_PW", "pw", 'B', 202, "pw"},
    {"NTX_KEYRING_STASH", "/keys/a.sth", 'B', 204, "/keys/a.sth"},
    {"NTX_LDAP_SERVER", "ldap.example", 'B', 209, "ldap.example"},
    {"NTX_LDAP_PORT", "389", 'N', 303, "389"},
    {"NTX_LDAP_VERSION", "3", 'N', 314, "3"},
    {"NTX_LDAP_FAILOVER_RECONNECTION_PERIOD", "60", 'N', 307, "60"},
    {"NTX_LDAP_USER", "cn=admin", 'B', 210, "cn=admin"},
    {"NTX_LDAP_PASSWORD", "secret", 'B', 211, "secret"},
    {"NTX_CIPHER_V2", "ON", 'E', 403, "510"},
    {"NTX_CIPHER_V3", "DISABLED", 'E', 404, "513"},
    {"NTX_PROTOCOL_SSLV2", "OFF", 'E', 403, "511"},
    {"NTX_PROTOCOL_SSLV3", "ENABLED", 'E', 404, "512"},
    {"NTX_PROTOCOL_TLSV1", "OFF", 'E', 407, "519"},
    {"NTX_KEY_LABEL", "mykey", 'B', 203, "mykey"},
    {"NTX_V2_CIPHER_SPECS", "13", 'B', 205, "13"},
    {"NTX_V3_CIPHER_SPECS", "352F", 'B', 206, "352F"},
    {"NTX_PKCS11_DRIVER_PATH", "/usr/lib/p11.so", 'B', 213, "/usr/lib/p11.so"},
    {"NTX_ACCELERATOR_RAINBOW_CS", "ON", 'E', 408, "530"},
    {"NTX_ACCELERATOR_NCIPHER_NF", "DISABLED", 'E', 409, "533"},
    {"NTX_SERVER_AUTH_TYPE", "NTX_SERVER_AUTH_PASSTHRU", 'E', 410, "535"},
    {"NTX_ENVIRONMENT_CLOSE_OPTIONS", "NTX_DELAYED_ENVIRONMENT_CLOSE", 'E', 411, "536"},
    {"NTX_T61_AS_LATIN1", "YES", 'E', 414, "542"},
    {"NTX_LDAP_REQUIRED_AT_INIT", "NTX_INIT_CRL_LDAP_REQUIRED_OFF", 'E', 412, "539"},
    {"NTX_CC_MODE_STRICT_BASIC_CONST", "ON", 'E', 418, "565"},
    {"NTX_PKIX_CERT_VALIDATION_MODE", "YES", 'E', 422, "577"},
    {"NTX_BINARY_DN_MATCHING_ENABLE", "", 'E', 441, "1"},
    {"NTX_USE_SOC_MUTEX", "NO", 'E', 424, "591"},
    {"NTX_TRNG_SETTING", "1", 'N', 328, "1"},
};

TEST(EnvVars, EveryRowAloneMakesItsOneCall) {
  ASSERT_EQ(std::size(kRowCases), 52u);
  ASSERT_EQ(ssl_envVarTable().size(), 52u);
  for (std::size_t i = 0; i < std::size(kRowCases); ++i) {
    const RowCase& c = kRowCases[i];
    // Comparing by index ties kRowCases to the table's order. A row added, removed or moved in the
    // table needs the same change here, along with the two counts of 52.
    EXPECT_STREQ(ssl_envVarTable()[i].variable, c.variable) << i;
    const auto calls = run({{c.variable, c.value}});
    ASSERT_EQ(calls.size(), 1u) << c.variable;
    EXPECT_EQ(calls[0], (Call{c.kind, c.attribute, c.expected})) << c.variable;
  }
}

TEST(EnvVars, AllRowsTogetherGoInTableOrder) {
  // The map sorts by name, so the order of the calls cannot come from it.
  // NTX_ACCELERATOR_NCIPHER_NF sorts before NTX_ACCELERATOR_RAINBOW_CS, yet its call is expected
  // after that one.
  std::map<std::string, std::string> all;
  for (const RowCase& c : kRowCases) all[c.variable] = c.value;
  const auto calls = run(all);
  ASSERT_EQ(calls.size(), 52u);
  for (std::size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(calls[i], (Call{kRowCases[i].kind, kRowCases[i].attribute, kRowCases[i].expected})) << i;
}

// Words are matched exactly, including case and trailing blanks, and each row has its own set: YES
// works for NTX_NO_RENEGOTIATION but not for NTX_OCSP_RETRIEVE_VIA_GET, which takes ENABLED.
// Numeric rows can ignore a value too, as with a nonce size of 8 where 16 is passed on.
TEST(EnvVars, ValuesWithoutEffect) {
  struct Case {
    const char* variable;
    const char* value;
  } const cases[] = {
      {"NTX_OCSP_NONCE_SIZE", "8"},        {"NTX_NO_RENEGOTIATION", "yes"},
      {"NTX_NO_RENEGOTIATION", ""},         {"NTX_OCSP_RETRIEVE_VIA_GET", "YES"},
      {"NTX_TRNG_SETTING", "-1"},           {"NTX_PKIX_CERT_VALIDATION_MODE", "NO"},
      {"NTX_T61_AS_LATIN1", "ON"},          {"NTX_SERVER_AUTH_TYPE", "ntx_server_auth_full"},
      {"NTX_USE_SOC_MUTEX", "ON "},         {"NTX_CIPHER_V2", "ENABLE"},
      {"NTX_UNKNOWN_VARIABLE", "1"},
  };
  for (const Case& c : cases) EXPECT_TRUE(run({{c.variable, c.value}}).empty()) << c.variable << "=" << c.value;
}

TEST(EnvVars, TheProtocolVariableComesAfterTheOldCipherOne) {
  // Both variables set attribute 403, so their order decides which value is set last: 510 from the
  // cipher variable is followed by 511 from the protocol variable.
  const auto calls = run({{"NTX_CIPHER_V2", "ON"}, {"NTX_PROTOCOL_SSLV2", "OFF"}});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Call{'E', 403, "510"}));
  EXPECT_EQ(calls[1], (Call{'E', 403, "511"}));
}

TEST(EnvVars, RefusedCallsDoNotStopTheRest) {
  g_vars = {{"NTX_V3_CIPHER_SPECS", "not a list"}, {"NTX_USE_SOC_MUTEX", "YES"}};
  RecordingSink sink;
  sink.result = 705;
  // The result counts the calls made and not those accepted: both setters return 705 and the count
  // is still 2.
  EXPECT_EQ(ssl_applyEnvVars(sink, &fakeGetenv), 2u);
  EXPECT_EQ(sink.calls.back(), (Call{'E', 424, "590"}));
}

// Leading blanks and one sign are accepted, then digits up to the first other character. No digits
// give 0, so " - 5" is 0 because a blank follows the sign. Values beyond the int range stop at its
// nearest end.
TEST(EnvVars, NumberSyntax) {
  struct Case {
    const char* text;
    int value;
  } const cases[] = {
      {"42", 42},         {"  \t42", 42},          {"-7", -7},         {"+7", 7},
      {"12abc", 12},      {"abc", 0},              {"", 0},            {"-", 0},
      {" - 5", 0},        {"2147483647", 2147483647}, {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"-99999999999999999999", -2147483647 - 1},
      {"99999999999999999999", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(ssl_envNumber(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(ssl_envNumber(nullptr), 0);
}

std::string runProbe(const std::string& program, int* status) {
  // env -i starts the probe with nothing but these four variables, so the caller's own NTX_
  // settings cannot leak in. The path is wrapped in single quotes for the shell and must not
  // contain one itself.
  const std::string cmd = "env -i NTX_KEYRING_PW=probe-secret NTX_KEYRING_FILE=/k/a.kdb NTX_SERVER_AUTH_TYPE="
                          "NTX_SERVER_AUTH_PASSTHRU NTX_OCSP_ENABLE= '" + program + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[256];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  // If popen fails, status keeps the caller's -1, which WIFEXITED rejects, so the callers'
  // assertion fails as it should.
  return out;
}

TEST(EnvVars, AnOrdinaryProcessReadsThem) {
  int status = -1;
  const std::string out = runProbe(SSL_ENVPROBE, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << out;
  // The lines follow the table and not the order on the command line: 426 is the first row of the
  // four, though its variable was given last.
  EXPECT_EQ(out, "426=1\n201=/k/a.kdb\n202=probe-secret\n410=535\napplied 4\n");
}

TEST(EnvVars, ASetGroupIdProcessIgnoresThem) {
  if (geteuid() != 0) GTEST_SKIP() << "making a set-group-id copy needs root";
  char tmpl[] = "/tmp/sslenvprobe.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string copy = dir + "/probe";
  std::filesystem::copy_file(SSL_ENVPROBE, copy);
  // mkdtemp creates the directory with mode 0700. It is opened up so that the probe can be reached
  // by others than the owner.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  // The group must be changed before the mode is set, because Linux clears the set-group-id bit of
  // an executable on chown. Group 1 makes the effective group differ from root's real group 0.
  ASSERT_EQ(chown(copy.c_str(), 0, 1), 0);
  ASSERT_EQ(chmod(copy.c_str(), 02755), 0);
  int status = -1;
  const std::string out = runProbe(copy, &status);
  // Removed before the assertions, so a failing one does not leave the set-group-id copy behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << out;
  EXPECT_EQ(out, "applied 0\n");
}

}  // namespace
