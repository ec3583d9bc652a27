// Callbacks, certificate information, the data lists, password and chain checks, the
// last validation error and trace control; the environment context's construction
// from an environment.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslreturn.h"
#include "kit/ssl/sslsession.h"

namespace {

// Hands every flushed block of trace records to the application's function.
class NTXTraceCallBackAgent : public NTXAgent {
 public:
  // The environment pointer is kept so that receive() can pass it as the first argument of the
  // application's function; the agent does not own it. Case 809 of ntx_attribute_set_callback
  // creates the agent and stores it in the same environment.
  NTXTraceCallBackAgent(SSLEnvironmentHandle* env, ntx_trace_fn fn) : d_env(env), d_fn(fn) {}
  ~NTXTraceCallBackAgent() override {
    // Detaching here keeps the trace from calling into a destroyed agent. Whatever agent is
    // installed at that moment is removed, so a replacement must be set after the old one is
    // deleted.
    if (NTXTrace::s_defaultTracePtr) NTXTrace::s_defaultTracePtr->setAgent(nullptr);
  }
  // The application's return value goes back to the trace unchanged.
  int receive(const NTXBuffer& block) override {
    return d_fn(d_env, block.getValue(), block.getLength());
  }

 private:
  SSLEnvironmentHandle* d_env;
  ntx_trace_fn d_fn;
};

// Used for the key ring, token and LDAP passwords, hence the sensitive mark on the buffer. The
// length is passed explicitly, so a zero byte inside a password does not cut it short.
NTXBuffer bufferOf(const SSLText& t) {
  NTXBuffer b(t.value.data(), t.value.size());
  b.setSensitiveData();
  return b;
}

}  // namespace

// Translates the environment's attributes into the settings a context is built from. The caller
// owns the returned context. An unset text is skipped, which leaves that setting at its default,
// so "not set" and "set to empty" stay distinct for the file names, URL and token label.
NTXContext* ssl_makeContext(SSLEnvironmentHandle* env) {
  NTXContext::KeyStoreSettings s;
  if (env->keyringFile.set) s.keyringFile = env->keyringFile.value;
  s.password = bufferOf(env->keyringPassword);
  s.ocsp.enable = env->ocspEnable;
  s.ocsp.nonceCheck = env->ocspNonceCheck;
  // A checked nonce must have been sent.
  if (env->ocspNonceCheck) env->ocspNonceGeneration = true;
  // Read after the line above, which may just have switched it on in the environment itself. With
  // checking on and generation off, both settings end up true, and a later look at the environment
  // shows generation as on too.
  s.ocsp.nonceGeneration = env->ocspNonceGeneration;
  s.ocsp.nonceSize = env->ocspNonceSize;
  if (env->ocspUrl.set) s.ocsp.url = env->ocspUrl.value;
  s.ocsp.maxResponseSize = static_cast<long>(env->ocspMaxResponse);
  s.ocsp.viaPost = env->ocspViaPost;
  s.ocsp.timeout = env->ocspTimeout;
  s.ocspCacheSize = env->numeric326;
  s.httpCrlCacheSize = env->numeric327;
  s.baseCrypto = env->baseCrypto;
  // Either of the two FIPS switches is enough to put the context in FIPS mode.
  s.fips = env->sslFipsMode == NTX_SSL_FIPS_MODE_PROCESSING_ON || env->crxFipsMode == NTX_CRX_FIPS_MODE_PROCESSING_ON;
  s.prng = static_cast<int>(env->prng);
  s.trng = static_cast<int>(env->trng);
  s.aesniDisable = env->aesniDisable;
  s.pkix = env->pkixValidation;
  if (env->pkcs11DriverPath.set) s.pkcs11Module = env->pkcs11DriverPath.value;
  if (env->tokenLabel.set) s.tokenLabel = env->tokenLabel.value;
  s.tokenPassword = bufferOf(env->tokenPassword);
  s.tokenSymmetric = env->p11Symmetric;
  s.tokenDigest = env->p11Digest;
  s.tokenRandom = env->p11Random;
  s.tokenPublicKeyGen = env->p11PublicKeyGen;
  s.applicationCache = env->sidCache;
  s.v2CacheSize = static_cast<std::size_t>(env->v2CacheSize);
  s.v3CacheSize = static_cast<std::size_t>(env->v3CacheSize);
  s.v2Timeout = env->v2SessionTimeout;
  s.v3Timeout = env->v3SessionTimeout;
  // The LDAP list only when its current entry names a server.
  if (env->ldapServers && env->ldapServers->current().server.set) {
    for (const LDAPServerEntry& e : env->ldapServers->entries()) {
      // The first entry without a server ends the list. Entries A, B, unset, C therefore give two
      // servers, A and B, in that order.
      if (!e.server.set) break;
      NTXContext::LdapServer l;
      l.server = e.server.value;
      l.user = e.user.set ? e.user.value : std::string();
      l.password = bufferOf(e.password);
      l.driverPath = e.driverPath.set ? e.driverPath.value : std::string();
      l.port = e.port;
      l.version = e.version;
      s.ldap.push_back(l);
    }
  }
  s.ldapRequired = env->ldapRequiredAtInit == NTX_INIT_CRL_LDAP_REQUIRED_ON;
  s.ldapReconnectionPeriod = env->ldapReconnectionPeriod;
  // The pointer was stored untyped by case 808 of ntx_attribute_set_callback, so the cast has to
  // match the function type the application really passed. The environment goes along as the
  // callback's companion value.
  s.ldapInit = reinterpret_cast<NTXLDAPInitCallBack>(env->callback808);
  s.ldapInitEnvironment = env;
  s.crlCacheLifetime = env->crlCacheLifetime;
  s.crlCacheSize = env->crlCacheSize;
  s.cdpMaxResponseSize = static_cast<long>(env->cdpMaxResponse);
  s.cdpTimeout = env->cdpTimeout;
  if (env->httpProxyName.set) s.httpProxy = env->httpProxyName.value;
  s.httpProxyPort = env->httpProxyPort;
  s.uriCdpDisable = env->uriCdpDisable;
  s.allowNonCriticalBasicConstraints = env->nonCriticalBasicConstraint;
  return new NTXContext(s);
}

// Releases the peer certificate array that ntx_attribute_get_cert_info caches in the connection
// and also hands to the application, so pointers the application got from there end here.
// Resetting both fields lets a later query decode the certificate again.
void ssl_freeCertData(SSLConnectionHandle* c) {
  cms_freeNewCertData(c->certData, c->certCount);
  c->certData = nullptr;
  c->certCount = 0;
}

namespace {

// Restarts the kit's trace with these settings.
bool startSSLTrace(const char* file, uint32_t options, uint32_t components, uint32_t types, uint64_t sizeLimit,
                   uint64_t fileCount) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t) return false;
  // Turning the trace off first ends whatever trace is running, so turnOn begins with the new
  // file, filter and limits instead of meeting an active trace.
  t->turnOff();
  return t->turnOn(options, components, types, file, static_cast<unsigned long>(sizeLimit),
                   static_cast<unsigned long>(fileCount));
}

}  // namespace

extern "C" {

// Callbacks can be set on an environment in state 0 or on a connection in state 1, which
// ntx_secure_soc_init ends by moving it to 2. Ids 800, 803, 806 and 807 apply to both kinds of
// handle, the rest to environments alone.
__attribute__((visibility("default"))) int ntx_attribute_set_callback(ntx_handle h, int id, void* arg) {
  SSL_SENTRY("ntx_attribute_set_callback");
  traceHandle(h);
  const bool isEnv = isEnvironmentHandle(h);
  if (!isEnv && !isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  // The range is tested before the handle kind, which decides the error: on a connection, 810
  // gives NTX_ATTRIBUTE_INVALID_ID, while 805 gives NTX_INVALID_HANDLE.
  if (id < 800 || id > 809) return NTX_ATTRIBUTE_INVALID_ID;
  const bool both = id == 800 || id == 803 || id == 806 || id == 807;
  if (!isEnv && !both) return NTX_INVALID_HANDLE;
  if (isEnv ? static_cast<SSLEnvironmentHandle*>(h)->state != 0 : static_cast<SSLConnectionHandle*>(h)->state != 1)
    return NTX_INVALID_STATE;
  // ntx_secure_soc_open copies these members of the environment's block into each new connection.
  // A value set on the environment is thus a default, and one set on a connection overrides it for
  // that connection.
  SSLCopiedBlock& block = isEnv ? static_cast<SSLEnvironmentHandle*>(h)->block : static_cast<SSLConnectionHandle*>(h)->block;
  // Null for a connection. The cases below that dereference it belong to the ids already refused
  // for a connection; a new id shared by both kinds must work through block instead.
  SSLEnvironmentHandle* env = isEnv ? static_cast<SSLEnvironmentHandle*>(h) : nullptr;
  int rc = 0;
  switch (id) {
    case 800:
      if (arg) {
        const ntx_io_callbacks* io = static_cast<const ntx_io_callbacks*>(arg);
        // Members are merged one by one: a structure with just readCallback filled in replaces
        // that one and keeps the other four. A null member or a null arg therefore cannot remove a
        // callback.
        if (io->readCallback) block.io.readCallback = io->readCallback;
        if (io->writeCallback) block.io.writeCallback = io->writeCallback;
        if (io->peerIdCallback) block.io.peerIdCallback = io->peerIdCallback;
        if (io->socketOptionsCallback) block.io.socketOptionsCallback = io->socketOptionsCallback;
        if (io->fifth) block.io.fifth = io->fifth;
      }
      break;
    case 801: {
      const ntx_sid_cache_callbacks* cb = static_cast<const ntx_sid_cache_callbacks*>(arg);
      // The four cache functions are accepted as a full set or not at all, and a refusal leaves
      // the earlier set in place. The structure is copied, so the caller's own need not outlive
      // the call.
      if (!cb || !cb->getCallback || !cb->putCallback || !cb->deleteCallback || !cb->freeCallback) {
        rc = NTX_ATTRIBUTE_INVALID_SID_CACHE;
        break;
      }
      env->sidCache = *cb;
      break;
    }
    case 802: env->clientCertCallback = reinterpret_cast<ntx_client_cert_fn>(arg); break;
    case 803:
      // The argument is an array of two pointers, copied here; a null argument clears both.
      block.callback803[0] = arg ? static_cast<void**>(arg)[0] : nullptr;
      block.callback803[1] = arg ? static_cast<void**>(arg)[1] : nullptr;
      break;
    case 804: env->closeCallback = reinterpret_cast<ntx_env_close_fn>(arg); break;
    case 805: {
      // The passthru setting that counts is the one for the peer's side: server authentication for
      // a client, client authentication for the other session types. The test comes before arg is
      // looked at, so it also applies to a null arg.
      const int t = env->block.sessionType;
      if ((t == NTX_CLIENT_SESSION && env->serverAuthType == NTX_SERVER_AUTH_PASSTHRU) ||
          (t != NTX_CLIENT_SESSION && env->clientAuthType == NTX_CLIENT_AUTH_PASSTHRU)) {
        rc = NTX_CONFLICTING_VALIDATION_SETTING;
        break;
      }
      if (arg) env->validation = *static_cast<const ntx_validation_callback*>(arg);
      else env->validation = {};
      break;
    }
    case 806: block.sessionTypeCallback = reinterpret_cast<ntx_session_type_fn>(arg); break;
    case 807: block.callback807 = arg; break;
    case 808: env->callback808 = arg; break;
    case 809: {
      // The old agent goes first because its destructor sets the trace's agent to null; deleting
      // it after setAgent below would detach the new one. With a null arg the work ends with this
      // removal.
      delete env->traceAgent;
      env->traceAgent = nullptr;
      env->traceCallback = reinterpret_cast<ntx_trace_fn>(arg);
      NTXTrace* t = NTXTrace::s_defaultTracePtr;
      if (arg && t) {
        env->traceAgent = new NTXTraceCallBackAgent(env, env->traceCallback);
        // A trace that is already on keeps its settings and merely gains the agent. Otherwise one
        // is started without a file, so the agent can receive its records.
        if (!t->d_enabled.load()) t->turnOn(0, 0xFFFFFFFFu, 1, nullptr, 0, 0);
        t->setAgent(env->traceAgent);
      }
      break;
    }
  }
  traceReturnCode(rc);
  return rc;
}

// An environment can be asked for its local certificate, a connection for the local or the peer's.
// Once both pointers are known to be good, every failure leaves a null array and a zero count.
__attribute__((visibility("default"))) int ntx_attribute_get_cert_info(ntx_handle h, int id, CertDataElement** out,
                                                                      int* count) {
  SSL_SENTRY("ntx_attribute_get_cert_info");
  traceHandle(h);
  if (!out || !count) return NTX_INVALID_PARAMETER;
  *out = nullptr;
  *count = 0;
  int rc = 0;
  if (isEnvironmentHandle(h)) {
    SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(h);
    if (env->state != 1) return NTX_INVALID_STATE;
    if (id == NTX_CERT_INFO_PEER) return NTX_INVALID_HANDLE;
    if (id != NTX_CERT_INFO_LOCAL) return NTX_ATTRIBUTE_INVALID_ID;
    rc = cms_getCertByLabel(env->context, env->block.keyLabel.c_str(), out, count, nullptr);
  } else if (isConnectionHandle(h)) {
    SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
    if (!c->protocolHandle || c->state != 2) return NTX_INVALID_STATE;
    if (id == NTX_CERT_INFO_PEER) {
      // The peer certificate is decoded on the first request and kept in the connection; later
      // requests return the same array until ssl_freeCertData releases it. The application must
      // not go on using it after closing the connection.
      if (!c->certData) {
        const NtxSSLSession* s = c->protocolHandle->session;
        // A peer that sent no certificate is not an error: rc stays 0 and the array handed out is
        // null, so callers have to test the array as well as the return code.
        if (s && s->data()->peerCertificate.getLength() != 0) {
          const NTXBuffer& der = s->data()->peerCertificate;
          rc = cms_getNewCertData(der.getValue(), der.getLength(), &c->certData, &c->certCount,
                                  c->environment->context ? c->environment->context->provider() : nullptr);
        }
      }
      if (rc == 0) {
        *out = c->certData;
        *count = c->certCount;
      }
    } else if (id == NTX_CERT_INFO_LOCAL) {
      const char* label = c->block.keyLabel.c_str();
      rc = cms_getCertByLabel(c->environment->context, label, out, count, c);
    } else {
      return NTX_ATTRIBUTE_INVALID_ID;
    }
  } else {
    return NTX_INVALID_HANDLE;
  }
  // The outputs are cleared again because the helpers were given the caller's pointers and may
  // have written to them. Their internal codes need old2newerr; the early returns above are public
  // codes already.
  if (rc != 0) {
    *out = nullptr;
    *count = 0;
    rc = old2newerr(rc);
  }
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_get_cert_by_label(ntx_handle h, const char* label,
                                                                CertDataElement** out, int* count) {
  SSL_SENTRY("ntx_get_cert_by_label");
  traceHandle(h);
  if (!out || !count) return NTX_INVALID_PARAMETER;
  *out = nullptr;
  *count = 0;
  NTXContext* ctx = nullptr;
  SSLConnectionHandle* connection = nullptr;
  if (isEnvironmentHandle(h)) {
    SSLEnvironmentHandle* env = static_cast<SSLEnvironmentHandle*>(h);
    if (env->state != 1) return NTX_INVALID_STATE;
    ctx = env->context;
  } else if (isConnectionHandle(h)) {
    connection = static_cast<SSLConnectionHandle*>(h);
    if (connection->state != 2) return NTX_INVALID_STATE;
    ctx = connection->environment->context;
  } else {
    return NTX_INVALID_HANDLE;
  }
  // Checked after the handle and its state, so a bad handle is reported ahead of a missing label.
  if (!label) return NTX_INVALID_PARAMETER;
  // Working on locals means the caller's outputs stay null and zero unless the lookup succeeds.
  CertDataElement* array = nullptr;
  int n = 0;
  int rc = cms_getCertByLabel(ctx, label, &array, &n, connection);
  if (rc == 0) {
    *out = array;
    *count = n;
  } else {
    rc = old2newerr(rc);
  }
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_attribute_get_data(ntx_handle h, int id, void** out) {
  SSL_SENTRY("ntx_attribute_get_data");
  traceHandle(h);
  if (!isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  if (!out) return NTX_INVALID_PARAMETER;
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
  // Both ids hand out the head of a list the connection owns. ntx_secure_soc_close frees the
  // nodes, so the caller must neither free them nor use them after the close.
  if (id == NTX_DATA_KEY_LABELS) {
    *out = c->keyLabels;
    return 0;
  }
  if (id == NTX_DATA_ISSUER_NAMES) {
    *out = c->issuerNames;
    return 0;
  }
  return NTX_ATTRIBUTE_INVALID_ID;
}

__attribute__((visibility("default"))) int ntx_validate_password(ntx_handle h, const char* label,
                                                                const char* password) {
  SSL_SENTRY("ntx_validate_password");
  traceHandle(h);
  if (!label || !password) return NTX_INVALID_PARAMETER;
  SSLEnvironmentHandle* env = nullptr;
  // A connection merely stands for its environment here: the password is checked against the
  // environment's context, and the state tested below is the environment's in both cases.
  if (isEnvironmentHandle(h)) env = static_cast<SSLEnvironmentHandle*>(h);
  else if (isConnectionHandle(h)) env = static_cast<SSLConnectionHandle*>(h)->environment;
  else return NTX_INVALID_HANDLE;
  if (env->state != 1) return NTX_INVALID_STATE;
  int rc = cms_validatePassword(env->context, label, password);
  if (rc != 0) rc = old2newerr(rc);
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_validate_certificate_chain(ntx_handle h, const unsigned char* chain,
                                                                         int length) {
  SSL_SENTRY("ntx_validate_certificate_chain");
  traceHandle(h);
  if (!isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  // The first entry's 3-byte length is read below: a null or shorter chain would be
  // read past its end.
  if (!chain || length < 3) return NTX_INVALID_PARAMETER;
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
  // Taken after the parameter checks, so none of the early returns holds the lock. There is no
  // scope guard here: a return added below must unlock first.
  if (c->mutex) c->mutex->lock();
  // Drops entries from earlier validations, so the logs describe this chain.
  ssl_clearValidationLogs(c);
  // A scratch handle: the connection, its context and the server flag only.
  SSLHandle scratch;
  scratch.connection = c;
  scratch.isServer = c->block.sessionType != NTX_CLIENT_SESSION;
  scratch.validatePeer = true;
  const std::size_t n = static_cast<std::size_t>(length);
  // The leaf's length is a 3-byte big-endian number in front of it. With a prefix of 00 05 DC and
  // a length of 1503, leaf is 1500 and the remaining n - 3 bytes are 1500 as well, a chain of one
  // certificate.
  const std::size_t leaf = std::size_t(chain[0]) << 16 | std::size_t(chain[1]) << 8 | chain[2];
  int rc = cms_validateCertChain(&scratch, chain + 3, n - 3, leaf);
  if (rc != 0) rc = old2newerr(rc);
  if (c->mutex) c->mutex->unlock();
  traceReturnCode(rc);
  return rc;
}

__attribute__((visibility("default"))) int ntx_get_last_validation_error(ntx_handle h) {
  SSL_SENTRY("ntx_get_last_validation_error");
  if (!isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  return static_cast<SSLConnectionHandle*>(h)->lastValidationError;
}

__attribute__((visibility("default"))) int ntx_start_trace_ext(const char* file, uint32_t options,
                                                              uint32_t components, uint32_t types,
                                                              uint64_t sizeLimit, uint64_t fileCount) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  // Without a file name the call just changes the filter of the existing trace and returns 0, even
  // when there is no trace object.
  if (!file) {
    if (t) t->setFilter(components, types);
    return 0;
  }
  if (ssl_traceStartedByLibrary()) return NTX_TRACE_ALREADY_STARTED;
  if (!startSSLTrace(file, options, components, types, sizeLimit, fileCount)) return NTX_TRACE_START_FAILED;
  // Set after a successful start, so a failed one can be repeated. While it is set, another start
  // with a file is refused until ntx_stop_trace clears it.
  ssl_setTraceStartedByLibrary(true);
  return NTX_TRACE_STARTED;
}

__attribute__((visibility("default"))) int ntx_start_trace(const char* file, uint32_t components, uint32_t types) {
  // Defaults for the short form: no options, a size limit of 26214400, which is 25 * 1024 * 1024,
  // and two files.
  return ntx_start_trace_ext(file, 0, components, types, 26214400, 2);
}

__attribute__((visibility("default"))) int ntx_stop_trace(void) {
  // A trace turned on by case 809 of ntx_attribute_set_callback does not set this flag, so by
  // itself it cannot be stopped here.
  if (!ssl_traceStartedByLibrary()) return NTX_TRACE_NOT_STARTED;
  if (NTXTrace::s_defaultTracePtr) NTXTrace::s_defaultTracePtr->turnOff();
  ssl_setTraceStartedByLibrary(false);
  return NTX_TRACE_STOPPED;
}

}  // extern "C"
