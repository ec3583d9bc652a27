// The call frame, the environment handle and the four environment calls.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/ssl/ntx_envvar.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/ssldes.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslextra.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslreturn.h"
#include "kit/ssl/sslsigalg.h"
#include "kit/ssl/defuser.h"

// The library's own global object: the kit core's start-up and, at process exit, the
// release of its plug-in libraries.
static NTXCMSGlobal s_sslGlobal;

namespace {

const char kEnvTag[8] = {'N', 'T', 'X', 'E', 'N', 'V', 0, 0};
const char kSocTag[8] = {'N', 'T', 'X', 'S', 'O', 'C', 0, 0};

const char kBuildInfo[] =
    "@(#)libntx8ssl_64\n"
    "InternalName: libntx8ssl_64\n"
    "FileVersion: 8.0.0.0\n"
    "BuildComponent: security kit SSL\n";

// Set once tracing was started by this library (from the variable at the first open,
// or by ntx_start_trace).
std::atomic<bool> s_traceStarted{false};

void turnOnSSLTraceFromEnv() {
  if (s_traceStarted.load()) return;
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t) return;
  const char* file = ssl_secureGetenv("NTX_TRACE_FILE");
  if (!file || !*file) return;
  if (t->turnOnEnvWithFile(file)) s_traceStarted.store(true);
}

// The first steps of every open: the trace from the variable, then where the library
// was loaded from.
void startTraceAndTellLibraryPath() {
  turnOnSSLTraceFromEnv();
  if (char* from = sslLibraryLoadedFrom()) {
    ssl_tracef(SSL_TRACE_INFO, "SSL library loaded from %s", from);
    ntx_free(from, nullptr);
  } else {
    ssl_trace(SSL_TRACE_INFO, "Could not determine where VadOvaroz was loaded from");
  }
}

void releaseEnvironmentBlock(SSLEnvironmentHandle* env) {
  env->~SSLEnvironmentHandle();
  std::memset(static_cast<void*>(env), 0, sizeof *env);
  std::free(env);
}

// Opens a new environment into *out: defaults, cipher suite, LDAP list, optionally
// the NTX_ variables.  The internal code on failure (not translated).
int openEnvironment(ntx_handle* out, bool applyVariables) {
  void* raw = std::calloc(1, sizeof(SSLEnvironmentHandle));
  if (!raw) return NTX_INSUFFICIENT_STORAGE;
  SSLEnvironmentHandle* env = new (raw) SSLEnvironmentHandle;
  std::memcpy(env->tag, kEnvTag, sizeof kEnvTag);
  setEnvironmentDefaults(env);
  int rc = 0;
  try {
    env->block.cipherSuite = new CipherSuite;
    env->ldapServers = new LDAPServerList;
    env->sigAlgs = new NTXSigAlgList;
  } catch (...) {
    rc = ssl_currentExceptionToStatus();
  }
  if (rc == 0 && applyVariables) ntx_envvar(env);
  if (rc != 0) {
    delete env->block.cipherSuite;
    delete env->ldapServers;
    delete env->sigAlgs;
    releaseEnvironmentBlock(env);
    return rc;
  }
  env->openConnections.store(0);
  ssl_versionFromBuildInfo(kBuildInfo, env->version);
  *out = env;
  return 0;
}

}  // namespace

void SSLText::assign(const char* text, std::size_t length, bool secret) {
  clear(secret);
  value.assign(text, length);
  set = true;
}

void SSLText::clear(bool secret) {
  if (secret && !value.empty()) explicit_bzero(value.data(), value.size());
  if (secret) value.shrink_to_fit();
  value.clear();
  set = false;
}

bool isEnvironmentHandle(const void* h) { return h && std::memcmp(h, kEnvTag, 6) == 0; }
bool isConnectionHandle(const void* h) { return h && std::memcmp(h, kSocTag, 6) == 0; }
const char* ssl_connectionTag() { return kSocTag; }
bool ssl_traceStartedByLibrary() { return s_traceStarted.load(); }
void ssl_setTraceStartedByLibrary(bool on) { s_traceStarted.store(on); }

void ssl_trace(unsigned type, const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(NTXTRACE_COMP_SSL, type))
    t->write(NTXTRACE_COMP_SSL, NTX_SRC, __LINE__, type, text, std::strlen(text));
}

void ssl_tracef(unsigned type, const char* format, ...) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t || !t->isTracing(NTXTRACE_COMP_SSL, type)) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  t->write(NTXTRACE_COMP_SSL, NTX_SRC, __LINE__, type, text, std::strlen(text));
}

void traceReturnCode(int code) {
  if (code != 0) ssl_tracef(SSL_TRACE_INFO, "New error[ %d ] trace entry", code);
}

void traceHandle(const void* h) { ssl_tracef(SSL_TRACE_INFO, "Handle: %p", h); }

const char* ssl_buildInfo() { return kBuildInfo; }

void ssl_versionFromBuildInfo(const char* info, char out[32]) {
  std::memset(out, 0, 32);
  const char* key = info ? std::strstr(info, "FileVersion:") : nullptr;
  if (key) {
    const char* p = key + std::strlen("FileVersion:");
    while (*p == ' ' || *p == '\t') ++p;
    if (*p >= '0' && *p <= '9') {
      std::size_t n = 0;
      while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\r' && n < 31) ++n;
      std::memcpy(out, p, n);
      return;
    }
  }
  std::memcpy(out, "0.0.0.0", 8);
}

void setEnvironmentDefaults(SSLEnvironmentHandle* env) {
  // TLS 1.2 alone, the SSLv2-format hello off; every other version stays settable.
  env->block.protocolMask = SSL_PROTOCOL_TLSV12;
  env->block.protocolMaskDefault = true;
  env->block.sslv2Hello = false;
  env->block.io.readCallback = &defREAD;
  env->block.io.writeCallback = &defWRITE;
  env->block.io.peerIdCallback = &defgetpeerid;
  env->block.io.socketOptionsCallback = &defSetSocketOptions;
  env->block.sessionTypeCallback = &defChangeSessionType;
}

extern "C" {

__attribute__((visibility("default"))) int ntx_environment_open(ntx_handle* out) {
  if (!out) return NTX_INVALID_HANDLE;
  SSL_SENTRY("ntx_environment_open");
  startTraceAndTellLibraryPath();
  *out = nullptr;
  const int rc = openEnvironment(out, true);
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_environment_init(ntx_handle h) {
  SSL_SENTRY("ntx_environment_init");
  traceHandle(h);
  if (!isEnvironmentHandle(h)) return NTX_INVALID_HANDLE;
  SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(h);
  if (env->state != 0) return NTX_INVALID_STATE;
  SSL_crypto_init();
  int rc = 0;
  // 1: accelerators under SSL FIPS mode (Linux has none; the settings are kept).
  if (env->sslFipsMode == NTX_SSL_FIPS_MODE_PROCESSING_ON) {
    if (env->rainbowDefault) {
      env->rainbow = NTX_ACCELERATOR_RAINBOW_CS_OFF;
      ssl_trace(SSL_TRACE_INFO, "Disabling Rainbow accelerator support based on SSL FIPS mode setting.");
    } else {
      ssl_trace(SSL_TRACE_INFO, "SSL FIPS mode is set on, but Rainbow accelerator remains at customer specific override");
    }
    if (env->ncipherDefault) {
      env->ncipher = NTX_ACCELERATOR_NCIPHER_NF_OFF;
      ssl_trace(SSL_TRACE_INFO, "Disabling nCipher accelerator support based on SSL FIPS mode setting.");
    } else {
      ssl_trace(SSL_TRACE_INFO, "SSL FIPS mode is set on, but nCipher accelerator remains at customer specific override");
    }
  }
  // 2: the password from the stash file.
  if (!env->keyringPassword.set && env->stashFile.set && !env->ccDisableStash) {
    if (char* pw = recoverStashFile(env->stashFile.c_str())) {
      const std::size_t n = std::strlen(pw);
      env->keyringPassword.assign(pw, n, true);
      S_Zfree(reinterpret_cast<void**>(&pw), n);
    } else {
      rc = 4;
    }
  }
  // 3: a key database is needed unless a platform store is used.
  if (rc == 0 && !env->keyringFile.set && !env->mscapi && !env->mscng) rc = 2;
  // 4: strong passwords.
  if (rc == 0 && env->ccStrongPassword && !env->mscapi && !env->mscng) {
    bool strong = false;
    if (env->keyringPassword.set) {
      try {
        NTXBuffer copy(env->keyringPassword.value.data(), env->keyringPassword.value.size());
        copy.setSensitiveData();
        strong = NTXUtility::checkPasswordStrength(copy);
      } catch (...) {
        strong = false;
      }
    }
    if (!strong) rc = 4;
  }
  // 5: the environment context.
  if (rc == 0) {
    try {
      env->context = ssl_makeContext(env);
      if (!env->context) rc = SSL_STATUS_NO_MEMORY;
    } catch (...) {
      rc = ssl_currentExceptionToStatus();
      if (rc == SSL_STATUS_CSP_OPEN) rc = 2;
    }
  }
  // 6: crypto self test.
  if (rc == 0 && env->cryptoSelfTest) {
    bool ok = false;
    try {
      ok = env->context->selftestKRY();
    } catch (...) {
      ok = false;
    }
    if (!ok) {
      ssl_trace(SSL_TRACE_ERROR, "selftestKRY failed");
      rc = SSL_STATUS_CRYPTO;
    }
  }
  // 7: FIPS consequences.
  if (rc == 0 && env->sslFipsMode == NTX_SSL_FIPS_MODE_PROCESSING_ON) {
    CipherSuite* cs = env->block.cipherSuite;
    if (env->fipsMode == NTX_FIPS_MODE_PROCESSING_ON) {
      env->block.protocolMask &= ~(SSL_PROTOCOL_SSLV2 | SSL_PROTOCOL_SSLV3);
      env->block.protocolMaskDefault = false;
      cs->pruneNonFIPSCipherSpecs();
    }
    static const struct {
      CipherSuite::Version v;
      int bit;
      const char* text;
    } kTls[] = {
      {CipherSuite::TLSV10, SSL_PROTOCOL_TLSV10, "FIPS mode specified, but TLS v10 cipher specs have defined no FIPS cipher, TLS 1.0 disabled"},
      {CipherSuite::TLSV11, SSL_PROTOCOL_TLSV11, "FIPS mode specified, but TLS v11 cipher specs have defined no FIPS cipher, TLS 1.1 disabled"},
      {CipherSuite::TLSV12, SSL_PROTOCOL_TLSV12, "FIPS mode specified, but TLS v12 cipher specs have defined no FIPS cipher, TLS 1.2 disabled"},
    };
    int empty = 0;
    for (const auto& t : kTls) {
      if (!cs->isEmpty(t.v)) continue;
      ++empty;
      env->block.protocolMask &= ~t.bit;
      ssl_trace(SSL_TRACE_INFO, t.text);
    }
    if (empty == 3) {
      ssl_trace(SSL_TRACE_INFO, "FIPS mode specified, but TLS (all versions) have defined no FIPS cipher");
      rc = NTX_CIPHER_INVALID_WHEN_FIPS_MODE_ON;
    }
  }
  // 8: a signature-algorithm list asks for TLS 1.2.
  {
    NTXSigAlgList::PairList pairs;
    env->sigAlgs->getSigAlgListValues(pairs);
    if (!pairs.empty()) {
      env->block.protocolMask &= ~(SSL_PROTOCOL_SSLV2 | SSL_PROTOCOL_SSLV3);
      env->block.protocolMask |= SSL_PROTOCOL_TLSV12;
      env->block.sslv2Hello = false;
    }
  }
  // 9, 10.
  if (rc == 0) {
    env->state = 1;
  } else {
    rc = old2newerr(rc);
    if (env->context) {  // kept, a second init would replace it and leak its key material
      try {
        delete env->context;
      } catch (...) {
      }
      env->context = nullptr;
    }
  }
  env->keyringPassword.clear(true);
  env->tokenPassword.clear(true);
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_environment_close(ntx_handle* var) {
  SSL_SENTRY("ntx_environment_close");
  if (!var || !isEnvironmentHandle(*var)) return NTX_INVALID_HANDLE;
  SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(*var);
  traceHandle(env);
  if (env->closeOption == 1) {
    ssl_trace(SSL_TRACE_INFO, "DELAYED_CLOSE_MASK is set");
    if (env->closeFromConnection) {
      env->closeFromConnection = false;
      if (env->state != 2) return 0;
    } else {
      if (env->state == 2) return 0;
      if (env->state == 1 && env->openConnections.load() >= 1) {
        env->state = 2;
        return 0;
      }
    }
  }
  ssl_tracef(SSL_TRACE_INFO, "Number of secure_soc still open: %lld", static_cast<long long>(env->openConnections.load()));
  delete env->ldapServers;
  env->ldapServers = nullptr;
  delete env->block.cipherSuite;
  env->block.cipherSuite = nullptr;
  env->factoryMap.clear(false);
  env->keyringPassword.clear(true);
  env->keyringFile.clear(true);
  env->stashFile.clear(true);
  env->pkcs11DriverPath.clear(false);
  env->tokenLabel.clear(false);
  env->tokenPassword.clear(true);
  env->block.keyLabel.clear(true);
  delete env->traceAgent;
  env->traceAgent = nullptr;
  env->ocspUrl.clear(false);
  env->ocspProxyName.clear(false);
  env->ocspSigningKeyLabel.clear(false);
  env->serverName.clear();
  env->serverNameList.clear();
  delete env->sigAlgs;
  env->sigAlgs = nullptr;
  if (!env->mscngPin.empty()) explicit_bzero(env->mscngPin.data(), env->mscngPin.size());
  int rc = 0;
  try {
    delete env->context;
  } catch (...) {
    rc = ssl_currentExceptionToStatus();
  }
  env->context = nullptr;
  if (env->closeCallback) env->closeCallback(env);
  releaseEnvironmentBlock(env);
  *var = nullptr;
  if (rc != 0) {
    ssl_tracef(SSL_TRACE_ERROR, "Return value: %d from delete NTXContext", rc);
    rc = NTX_CLOSE_FAILED;
  }
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_environment_misc(ntx_handle* var, int id) {
  SSL_SENTRY("ntx_environment_misc");
  if (isEnvironmentHandle(var)) return NTX_INVALID_HANDLE;  // the handle, not its variable
  if (!var || !isEnvironmentHandle(*var)) return NTX_INVALID_HANDLE;
  SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(*var);
  if (env->state != 0) return NTX_INVALID_STATE;
  if (id != NTX_ENVIRONMENT_RESET) return NTX_MISC_INVALID_ID;
  if (ntx_environment_close(var) != 0) return NTX_MISC_INVALID_ID;
  startTraceAndTellLibraryPath();
  const int rc = openEnvironment(var, false);
  traceReturnCode(rc);
  return rc;
}

}  // extern "C"
