// The NTX_ environment variables, their value syntax and the attributes they set.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/ssl/ntx_envvar.h"

namespace {

using K = SSLEnvVarKind;
using C = SSLAttrCall;
constexpr int kAny = INT_MIN;

#define PRESENT(var, id) {var, K::Present, C::Enum, id, 1, kAny, {{nullptr, 0}}}
#define TEXT(var, id) {var, K::Text, C::Buffer, id, 0, kAny, {{nullptr, 0}}}
#define NUMBER(var, id, min) {var, K::Number, C::Numeric, id, 0, min, {{nullptr, 0}}}
#define SWITCH(var, id, ...) {var, K::Switch, C::Enum, id, 0, kAny, {__VA_ARGS__, {nullptr, 0}}}

#define YES_ON_NO_OFF(on, off) {"YES", on}, {"ON", on}, {"NO", off}, {"OFF", off}
#define ENABLED_ON(on, off) {"DISABLED", off}, {"OFF", off}, {"ENABLED", on}, {"ON", on}

constexpr SSLEnvVarRow kRows[] = {
    PRESENT("NTX_STRICTCHECK_CBCPADBYTES", 471),
    PRESENT("NTX_STRICTCHECK_CBCPADBYTES_SSL", 472),
    SWITCH("NTX_NO_RENEGOTIATION", 442, YES_ON_NO_OFF(1, 0)),
    SWITCH("NTX_ALLOW_ABBREVIATED_RENEGOTIATION", 443, YES_ON_NO_OFF(1, 0)),
    NUMBER("NTX_OCSP_PROXY_SERVER_PORT", 312, kAny),
    NUMBER("NTX_OCSP_NONCE_SIZE", 324, 9),
    PRESENT("NTX_OCSP_ENABLE", 426),
    PRESENT("NTX_OCSP_NONCE_CHECK_ENABLE", 427),
    PRESENT("NTX_OCSP_NONCE_GENERATION_ENABLE", 428),
    TEXT("NTX_OCSP_URL", 221),
    TEXT("NTX_OCSP_PROXY_SERVER_NAME", 223),
    NUMBER("NTX_OCSP_MAX_RESPONSE_SIZE", 315, kAny),
    SWITCH("NTX_OCSP_RETRIEVE_VIA_GET", 435, ENABLED_ON(1, 0)),
    NUMBER("NTX_HTTP_CDP_MAX_RESPONSE_SIZE", 316, kAny),
    NUMBER("NTX_HTTP_PROXY_SERVER_PORT", 317, kAny),
    TEXT("NTX_HTTP_PROXY_SERVER_NAME", 225),
    TEXT("NTX_CSP_NAME", 216),
    NUMBER("NTX_V2_SESSION_TIMEOUT", 301, kAny),
    NUMBER("NTX_V3_SESSION_TIMEOUT", 302, kAny),
    NUMBER("NTX_V2_SIDCACHE_SIZE", 304, kAny),
    NUMBER("NTX_V3_SIDCACHE_SIZE", 305, kAny),
    NUMBER("NTX_CRL_CACHE_ENTRY_LIFETIME", 308, kAny),
    NUMBER("NTX_CRL_CACHE_SIZE", 309, kAny),
    TEXT("NTX_KEYRING_FILE", 201),
    TEXT("NTX_KEYRING_PW", 202),
    TEXT("NTX_KEYRING_STASH", 204),
    TEXT("NTX_LDAP_SERVER", 209),
    NUMBER("NTX_LDAP_PORT", 303, kAny),
    NUMBER("NTX_LDAP_VERSION", 314, kAny),
    NUMBER("NTX_LDAP_FAILOVER_RECONNECTION_PERIOD", 307, kAny),
    TEXT("NTX_LDAP_USER", 210),
    TEXT("NTX_LDAP_PASSWORD", 211),
    SWITCH("NTX_CIPHER_V2", 403, ENABLED_ON(510, 511)),
    SWITCH("NTX_CIPHER_V3", 404, ENABLED_ON(512, 513)),
    SWITCH("NTX_PROTOCOL_SSLV2", 403, ENABLED_ON(510, 511)),
    SWITCH("NTX_PROTOCOL_SSLV3", 404, ENABLED_ON(512, 513)),
    SWITCH("NTX_PROTOCOL_TLSV1", 407, ENABLED_ON(518, 519)),
    TEXT("NTX_KEY_LABEL", 203),
    TEXT("NTX_V2_CIPHER_SPECS", 205),
    TEXT("NTX_V3_CIPHER_SPECS", 206),
    TEXT("NTX_PKCS11_DRIVER_PATH", 213),
    SWITCH("NTX_ACCELERATOR_RAINBOW_CS", 408, ENABLED_ON(530, 531)),
    SWITCH("NTX_ACCELERATOR_NCIPHER_NF", 409, ENABLED_ON(532, 533)),
    SWITCH("NTX_SERVER_AUTH_TYPE", 410, {"NTX_SERVER_AUTH_FULL", 534}, {"NTX_SERVER_AUTH_PASSTHRU", 535}),
    SWITCH("NTX_ENVIRONMENT_CLOSE_OPTIONS", 411, {"NTX_NORMAL_ENVIRONMENT_CLOSE", 537},
           {"NTX_DELAYED_ENVIRONMENT_CLOSE", 536}),
    SWITCH("NTX_T61_AS_LATIN1", 414, {"YES", 542}, {"NO", 543}),
    SWITCH("NTX_LDAP_REQUIRED_AT_INIT", 412, {"NTX_INIT_CRL_LDAP_REQUIRED_ON", 538},
           {"NTX_INIT_CRL_LDAP_REQUIRED_OFF", 539}),
    SWITCH("NTX_CC_MODE_STRICT_BASIC_CONST", 418, YES_ON_NO_OFF(565, 566)),
    SWITCH("NTX_PKIX_CERT_VALIDATION_MODE", 422, {"YES", 577}, {"ON", 577}),
    PRESENT("NTX_BINARY_DN_MATCHING_ENABLE", 441),
    SWITCH("NTX_USE_SOC_MUTEX", 424, YES_ON_NO_OFF(590, 591)),
    NUMBER("NTX_TRNG_SETTING", 328, 0),
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::span<const SSLEnvVarRow> ssl_envVarTable() { return kRows; }

int ssl_envNumber(const char* text) {
  if (!text) return 0;
  while (isBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

const char* ssl_secureGetenv(const char* name) { return secure_getenv(name); }

std::size_t ssl_applyEnvVars(SSLEnvVarSink& sink, SSLEnvGetter getter) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_SSL, "ntx_envvar");
  std::size_t applied = 0;
  for (const SSLEnvVarRow& row : kRows) {
    const char* value = getter(row.variable);
    if (!value) continue;
    switch (row.kind) {
      case SSLEnvVarKind::Present:
        (void)sink.setEnum(row.attribute, row.value);
        ++applied;
        break;
      case SSLEnvVarKind::Text:
        (void)sink.setBuffer(row.attribute, value);
        ++applied;
        break;
      case SSLEnvVarKind::Number: {
        const int n = ssl_envNumber(value);
        if (n < row.minimum) break;
        (void)sink.setNumeric(row.attribute, n);
        ++applied;
        break;
      }
      case SSLEnvVarKind::Switch:
        for (const SSLEnvWord* w = row.words; w->word; ++w) {
          if (std::strcmp(w->word, value) == 0) {
            (void)sink.setEnum(row.attribute, w->value);
            ++applied;
            break;
          }
        }
        break;
    }
  }
  return applied;
}
