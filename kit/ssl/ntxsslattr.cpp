// The attribute calls: buffers 200-253, numbers 300-332, enumerations 401-482 on
// environments and connections, and the LDAP server list they fill.
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslnames.h"
#include "kit/ssl/sslreturn.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslsigalg.h"
#include "kit/ssl/ntx_envvar.h"

// ---- LDAP server list ----

LDAPServerList::LDAPServerList() : d_entries(1) {}

LDAPServerList::~LDAPServerList() {
  for (auto it = d_entries.rbegin(); it != d_entries.rend(); ++it) {
    it->server.clear(false);
    it->user.clear(false);
    it->password.clear(true);
    it->driverPath.clear(false);
  }
}

int LDAPServerList::selectEntry(int32_t index) {
  const int result = (d_entries.front().server.set || index == 1) ? 0 : NTX_ERROR_BAD_INDEX;
  if (index == count() + 1) {
    d_entries.emplace_back();
    return result;
  }
  if (index == count()) return result;
  return NTX_ERROR_BAD_INDEX;
}

void LDAPServerList::setServer(const char* text) {
  if (!text) {
    current().server.clear(false);
    return;
  }
  if (strcasecmp(text, "URI") == 0) text = "URI";
  current().server.assign(text, std::strlen(text), false);
}
void LDAPServerList::setUser(const char* text) {
  if (text) current().user.assign(text, std::strlen(text), false);
  else current().user.clear(false);
}
void LDAPServerList::setPassword(const char* text) {
  if (text) current().password.assign(text, std::strlen(text), true);
  else current().password.clear(true);
}
void LDAPServerList::setDriverPath(const char* text) {
  if (text) current().driverPath.assign(text, std::strlen(text), false);
  else current().driverPath.clear(false);
}

namespace {

constexpr int kFipsMask = SSL_PROTOCOL_SSLV2 | SSL_PROTOCOL_SSLV3;

using E = SSLEnvironmentHandle;
using B = SSLCopiedBlock;

// Two numeric ids the header leaves unnamed; they are kept and read back.
constexpr int kUnnamedNumeric326 = 326;
constexpr int kUnnamedNumeric327 = 327;

// Buffer ids whose value is never traced.
bool secretBuffer(int id) {
  switch (id) {
    case NTX_USER_DATA:
    case NTX_KEYRING_PW:
    case NTX_LDAP_USER_PW:
    case NTX_PKCS11_TOKEN_PWD:
    case NTX_PEER_ID:
    case NTX_USER_ENVPTR:
    case NTX_MSCNG_CRYPTO_PROVIDER:
    case NTX_MSCNG_STORAGE_PROVIDER:
    case NTX_MSCNG_PIN:
      return true;
    default:
      return false;
  }
}

void traceId(int id) {
  char buf[20];
  ssl_tracef(SSL_TRACE_INFO, "Attribute: %s", attributeIdName(id, buf, sizeof buf));
}

struct ListId {
  CipherSuite::Version version;
  bool oldForm;
  const char* fipsName;  // in the FIPS trace
};

// The cipher-list ids and what they set.
bool cipherListId(int id, ListId& out) {
  switch (id) {
    case NTX_V2_CIPHER_SPECS: out = {CipherSuite::SSLV20, true, "V2"}; return true;
    case NTX_V3_CIPHER_SPECS: out = {CipherSuite::SSLV30, true, "V3"}; return true;
    case NTX_TLS_CIPHER_SPECS:
    case NTX_TLSV0_CIPHER_SPECS:
    case NTX_TLSV10_CIPHER_SPECS: out = {CipherSuite::TLSV10, true, "TLSV10"}; return true;
    case NTX_TLSV1_CIPHER_SPECS: case NTX_TLSV11_CIPHER_SPECS: out = {CipherSuite::TLSV11, true, "TLSV11"}; return true;
    case NTX_TLSV2_CIPHER_SPECS: case NTX_TLSV12_CIPHER_SPECS: out = {CipherSuite::TLSV12, true, "TLSV12"}; return true;
    case NTX_V3_CIPHER_SPECS_EX: out = {CipherSuite::SSLV30, false, "V3"}; return true;
    case NTX_TLSV10_CIPHER_SPECS_EX: out = {CipherSuite::TLSV10, false, "TLSV10"}; return true;
    case NTX_TLSV11_CIPHER_SPECS_EX: out = {CipherSuite::TLSV11, false, "TLSV11"}; return true;
    case NTX_TLSV12_CIPHER_SPECS_EX: out = {CipherSuite::TLSV12, false, "TLSV12"}; return true;
    default: return false;
  }
}

// Sets one cipher list from an attribute's text; raises what the parsers raise.
int setCipherList(SSLEnvironmentHandle* env, SSLCopiedBlock& block, bool connection, int id, const ListId& l,
                  const std::string& text) {
  CipherSuite::NameList names;
  if (l.oldForm) {
    if (!text.empty()) names = l.version == CipherSuite::SSLV20 ? CipherSuite::parse_oldAPI_V2(text)
                                                                : CipherSuite::parse_oldAPI_V3(text);
  } else {
    if (text.empty()) return NTX_ATTRIBUTE_INVALID_LENGTH;
    names = CipherSuite::parse(text, ", ");
  }
  if (!connection && l.oldForm && l.version == CipherSuite::TLSV10 && !CipherSuite::cipherListHasNoDuplicates(names))
    return NTX_INVALID_PARAMETER;
  (void)id;
  if (connection && l.version != CipherSuite::SSLV20 && env->fipsMode == NTX_FIPS_MODE_PROCESSING_ON) {
    CipherSuite scratch;
    scratch.clearAllLists();
    scratch.setList(l.version, names);
    scratch.pruneNonFIPSCipherSpecs();
    if (scratch.isEmpty(l.version)) {
      ssl_tracef(SSL_TRACE_INFO, "FIPS mode specified, but %s cipher specs have defined no FIPS cipher", l.fipsName);
      return NTX_CIPHER_INVALID_WHEN_FIPS_MODE_ON;
    }
  }
  block.cipherSuite->setList(l.version, names);
  if (l.version == CipherSuite::SSLV30) block.v3ListsDefault = false;
  if (l.version >= CipherSuite::TLSV10) {
    if (connection) block.v3ListsDefault = false;
    else block.tlsListsDefault = false;
  }
  return 0;
}

const char* cipherListText(SSLCopiedBlock& block, const ListId& l) {
  return l.oldForm ? block.cipherSuite->getOldCipherString(l.version) : block.cipherSuite->getCipherNames(l.version);
}

void setText(SSLText& t, const char* buffer, int length, bool secret) {
  if (length <= 0) t.clear(secret);
  else t.assign(buffer, static_cast<std::size_t>(length), secret);
}


int returnText(const char** out, int* length, const char* text) {
  *out = text;
  *length = text ? static_cast<int>(std::strlen(text)) : 0;
  return 0;
}

int returnText(const char** out, int* length, const SSLText& t) {
  if (!t.set) {
    *out = nullptr;
    *length = 0;
    return 0;
  }
  *out = t.value.c_str();
  *length = static_cast<int>(t.value.size());
  return 0;
}

// A name and its key label (the name, a zero, the label, a zero) into the server name
// list.
int addServerName(SSLEnvironmentHandle* env, int id, const char* buffer, int length) {
  if (length < 1 || buffer[length - 1] != 0) return NTX_ATTRIBUTE_INVALID_LENGTH;
  const void* z = std::memchr(buffer, 0, static_cast<std::size_t>(length));
  const std::size_t nameLen = static_cast<const char*>(z) - buffer;
  if (nameLen + 1 >= static_cast<std::size_t>(length)) return NTX_ATTRIBUTE_INVALID_LENGTH;
  const std::string name(buffer, nameLen);
  const std::string label(buffer + nameLen + 1);
  env->serverNameList[name] = label;
  env->serverNameListCritical = id == NTX_SSL_EXTN_SERVERNAME_CRITICAL_LIST;
  ssl_tracef(SSL_TRACE_INFO, "name: %s", name.c_str());
  ssl_tracef(SSL_TRACE_INFO, "  keylabel: %s", label.c_str());
  ssl_tracef(SSL_TRACE_INFO, "table size: %zu", env->serverNameList.size());
  std::size_t i = 0;
  for (const auto& e : env->serverNameList)
    ssl_tracef(SSL_TRACE_INFO, "%zu name: %s label: %s", i++, e.first.c_str(), e.second.c_str());
  return 0;
}

int setSigAlgs(SSLEnvironmentHandle* env, const char* buffer, int length) {
  if (length <= 0) return NTX_ATTRIBUTE_INVALID_LENGTH;
  NTXSigAlgList::NameList names;
  NTXSigAlgList::parse(std::string(buffer, static_cast<std::size_t>(length)), names, ", ");
  try {
    env->sigAlgs->setSigAlgString(names);
  } catch (int code) {
    return code;  // the list's refusal is a public code (13)
  }
  return 0;
}

// A padding keyword, or the application's pointer.
int setUserEnvironment(SSLEnvironmentHandle* env, const char* buffer, int length) {
  if (length <= 0) return NTX_ATTRIBUTE_INVALID_LENGTH;
  const std::string text(buffer, static_cast<std::size_t>(length));
  if (text == "NTX_PADDINGSMART_ON") {
    env->smartPadding = true;
    return 0;
  }
  if (text == "NTX_PADDINGMAX_ON") {
    env->maxPadding = true;
    return 0;
  }
  if (text == "NTX_PADDINGNORMAL_ON") env->smartPadding = env->maxPadding = false;
  env->userEnvironment = const_cast<char*>(buffer);
  return 0;
}

// ---- buffers ----

int envSetBuffer(SSLEnvironmentHandle* env, int id, const char* buffer, int length) {
  ListId l;
  if (cipherListId(id, l)) return setCipherList(env, env->block, false, id, l, std::string(buffer, length > 0 ? length : 0));
  switch (id) {
    case NTX_KEYRING_FILE: setText(env->keyringFile, buffer, length, false); return 0;
    case NTX_KEYRING_PW: setText(env->keyringPassword, buffer, length, true); return 0;
    case NTX_KEYRING_LABEL: setText(env->block.keyLabel, buffer, length, false); return 0;
    case NTX_KEYRING_STASH_FILE: setText(env->stashFile, buffer, length, false); return 0;
    case NTX_LDAP_SERVER: case NTX_LDAP_USER: case NTX_LDAP_USER_PW: case NTX_LDAP_DRIVER_PATH: {
      const std::string text(buffer, length > 0 ? length : 0);
      const char* v = length > 0 ? text.c_str() : nullptr;
      if (id == NTX_LDAP_SERVER) env->ldapServers->setServer(v);
      if (id == NTX_LDAP_USER) env->ldapServers->setUser(v);
      if (id == NTX_LDAP_USER_PW) env->ldapServers->setPassword(v);
      if (id == NTX_LDAP_DRIVER_PATH) env->ldapServers->setDriverPath(v);
      return 0;
    }
    case NTX_PKCS11_DRIVER_PATH:
      setText(env->pkcs11DriverPath, buffer, length, false);
      env->rainbow = NTX_ACCELERATOR_RAINBOW_CS_OFF;
      env->ncipher = NTX_ACCELERATOR_NCIPHER_NF_OFF;
      env->rainbowDefault = env->ncipherDefault = false;
      return 0;
    case NTX_PKCS11_TOKEN_LABEL: if (length > 0) setText(env->tokenLabel, buffer, length, false); return 0;
    case NTX_PKCS11_TOKEN_PWD: if (length > 0) setText(env->tokenPassword, buffer, length, true); return 0;
    case NTX_OCSP_URL: setText(env->ocspUrl, buffer, length, false); return 0;
    case NTX_OCSP_REQUEST_SIGKEYLABEL: setText(env->ocspSigningKeyLabel, buffer, length, false); return 0;
    case NTX_OCSP_PROXY_SERVER_NAME: setText(env->ocspProxyName, buffer, length, false); return 0;
    case NTX_HTTP_PROXY_SERVER_NAME: setText(env->httpProxyName, buffer, length, false); return 0;
    case NTX_SSL_EXTN_SERVERNAME_REQUEST: case NTX_SSL_EXTN_SERVERNAME_CRITICAL_REQUEST:
      if (length < 1 || buffer[length - 1] != 0) return NTX_ATTRIBUTE_INVALID_LENGTH;
      env->serverName.assign(buffer, static_cast<std::size_t>(length));
      env->serverNameCritical = id == NTX_SSL_EXTN_SERVERNAME_CRITICAL_REQUEST;
      return 0;
    case NTX_SSL_EXTN_SERVERNAME_LIST:
    case NTX_SSL_EXTN_SERVERNAME_CRITICAL_LIST: return addServerName(env, id, buffer, length);
    case NTX_SSL_EXTN_SIGALG: return setSigAlgs(env, buffer, length);
    case NTX_USER_ENVPTR: return setUserEnvironment(env, buffer, length);
    case NTX_MSCNG_CRYPTO_PROVIDER: env->mscngCrypto.assign(buffer, length > 0 ? length : 0); return 0;
    case NTX_MSCNG_STORAGE_PROVIDER: env->mscngStorage.assign(buffer, length > 0 ? length : 0); return 0;
    case NTX_MSCNG_PIN:
      if (!env->mscngPin.empty()) explicit_bzero(env->mscngPin.data(), env->mscngPin.size());
      env->mscngPin.assign(buffer, length > 0 ? length : 0);
      return 0;
    default:
      return NTX_ATTRIBUTE_INVALID_ID;
  }
}

int envGetBuffer(SSLEnvironmentHandle* env, int id, const char** out, int* length) {
  ListId l;
  if (cipherListId(id, l)) return returnText(out, length, cipherListText(env->block, l));
  const LDAPServerEntry& ldap = env->ldapServers->current();
  switch (id) {
    case NTX_KEYRING_FILE: return returnText(out, length, env->keyringFile);
    case NTX_KEYRING_LABEL: return returnText(out, length, env->block.keyLabel);
    case NTX_KEYRING_STASH_FILE: return returnText(out, length, env->stashFile);
    case NTX_LDAP_SERVER: return returnText(out, length, ldap.server);
    case NTX_LDAP_USER: return returnText(out, length, ldap.user);
    case NTX_LDAP_DRIVER_PATH: return returnText(out, length, ldap.driverPath);
    case NTX_PKCS11_DRIVER_PATH: return returnText(out, length, env->pkcs11DriverPath);
    case NTX_PKCS11_TOKEN_LABEL: return returnText(out, length, env->tokenLabel);
    case NTX_VERSION_NUMBER: return returnText(out, length, env->version);
    case NTX_OCSP_URL: return returnText(out, length, env->ocspUrl);
    case NTX_OCSP_REQUEST_SIGKEYLABEL: return returnText(out, length, env->ocspSigningKeyLabel);
    case NTX_OCSP_PROXY_SERVER_NAME: return returnText(out, length, env->ocspProxyName);
    case NTX_HTTP_PROXY_SERVER_NAME: return returnText(out, length, env->httpProxyName);
    case NTX_FACTORY_IMPL_MAP: {
      if (env->state != 1) return NTX_INVALID_STATE;
      std::string text;
      for (const auto& e : env->context->implementationMap()) text += e.first + "   " + e.second + "\n";
      env->factoryMap.assign(text.data(), text.size(), false);
      *out = env->factoryMap.value.c_str();
      *length = static_cast<int>(env->factoryMap.value.size() + 1);
      return 0;
    }
    case NTX_SSL_EXTN_SIGALG: {
      const std::string& text = env->sigAlgs->getAPIBuffer();
      *out = text.c_str();
      *length = static_cast<int>(text.size());  // the zero byte counted
      return 0;
    }
    case NTX_USER_ENVPTR:
      *out = static_cast<const char*>(env->userEnvironment);
      *length = 0;
      return 0;
    case NTX_MSCNG_CRYPTO_PROVIDER:
      *out = env->mscngCrypto.data();
      *length = static_cast<int>(env->mscngCrypto.size());
      return 0;
    case NTX_MSCNG_STORAGE_PROVIDER:
      *out = env->mscngStorage.data();
      *length = static_cast<int>(env->mscngStorage.size());
      return 0;
    default:
      return NTX_ATTRIBUTE_INVALID_ID;
  }
}

int connSetBuffer(SSLConnectionHandle* c, int id, const char* buffer, int length) {
  ListId l;
  if (cipherListId(id, l)) return setCipherList(c->environment, c->block, true, id, l, std::string(buffer, length > 0 ? length : 0));
  switch (id) {
    case NTX_USER_DATA:
      if (!c->userData.empty()) explicit_bzero(c->userData.data(), c->userData.size());
      c->userData.assign(buffer, length > 0 ? length : 0);
      c->userDataSet = length > 0;
      return 0;
    case NTX_KEYRING_LABEL: setText(c->block.keyLabel, buffer, length, false); return 0;
    case NTX_PEER_ID:
      if (length < 0 || length > 16) return NTX_PEERID_LENGTH_ERROR;
      setText(c->peerId, buffer, length, false);
      return 0;
    default:
      return NTX_ATTRIBUTE_INVALID_ID;
  }
}

// The suite in force as text: SSLv2 its kind in hex, else its two-byte code in hex or
// its name.
const char* cipherSpecText(SSLConnectionHandle* c, int id, const NTXBuffer& suite) {
  uint32_t code = 0;
  for (unsigned i = 0; i < suite.getLength(); ++i) code = code << 8 | suite.getValue()[i];
  if (c->protocolHandle->versionMajor == 2) {
    std::snprintf(c->resultText, sizeof c->resultText, "%X", code);
  } else if (id == NTX_CONNECT_CIPHER_SPEC) {
    std::snprintf(c->resultText, sizeof c->resultText, "%02X", code & 0xFFFF);
  } else {
    const char* name = CipherSuite::getCipherSpecName(code & 0xFFFF);
    std::snprintf(c->resultText, sizeof c->resultText, "%s", name ? name : "");
  }
  return c->resultText;
}

// The validation logs of the last validation; empty: length 0, output unchanged.
int validationLog(SSLConnectionHandle* c, int id, const char** out, int* length) {
  SSLText& t = id == NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT ? c->logUnknownRevocation
               : id == NTX_VALIDATIONFAIL_SUBJECT       ? c->logValidationFail
               : id == NTX_VALIDATION_LOG               ? c->logValidation
                                                        : c->logUnknownRevocationNoAia;
  // Over the validators of the connection's manager, in order.
  std::string text;
  if (c->validationManager) {
    for (NTXValidator* validator : c->validationManager->list->set) {
      const NTXVALMethod::OBJECT* v = validator->getValidationMethod();
      if (!v) continue;
      if (id == NTX_VALIDATION_LOG) text += v->logText.c_str();
      if (id == NTX_VALIDATIONFAIL_SUBJECT) text += v->valFailSubjectNames.c_str();
      if (id == NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT && v->ocspUndetermined)
        text += v->unknownRevocationSubjectNames.c_str();
      if (id == NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT_NOAIA) text += v->unknownRevocationSubjectNamesNoAIA.c_str();
    }
  }
  if (text.empty()) {
    *length = 0;
    return 0;
  }
  t.assign(text.data(), text.size(), false);
  return returnText(out, length, t);
}

// Connection getters that need the protocol handle.
int connGetBuffer(SSLConnectionHandle* c, int id, const char** out, int* length) {
  ListId l;
  if (cipherListId(id, l)) return returnText(out, length, cipherListText(c->block, l));
  SSLHandle* ph = c->protocolHandle;
  const NtxSSLSessionData* s = ph && ph->session ? ph->session->data() : nullptr;
  switch (id) {
    case NTX_USER_DATA:
      *out = c->userData.data();
      *length = static_cast<int>(c->userData.size());
      return 0;
    case NTX_KEYRING_LABEL: return returnText(out, length, c->block.keyLabel);
    case NTX_CONNECT_CIPHER_SPEC:
    case NTX_CONNECT_CIPHER_SPEC_EX:
      if (!ph || !s) return NTX_INVALID_STATE;
      return returnText(out, length, cipherSpecText(c, id, s->cipherSpec));
    case NTX_CONNECT_SEC_TYPE: {
      if (!ph) return NTX_INVALID_STATE;
      const char* t = "UNDEFINED";
      if (ph->versionMajor == 2) t = "SSLV2";
      else if (ph->versionMajor == 3)
        t = ph->versionMinor == 1 ? "TLSV0" : ph->versionMinor == 2 ? "TLSV11" : ph->versionMinor == 3 ? "TLSV12" : "SSLV3";
      return returnText(out, length, t);
    }
    case NTX_SID_VALUE: return returnText(out, length, c->sessionId);
    case NTX_PEER_ID:
      if (!c->peerId.set) {
        *length = 0;
        return 0;
      }
      return returnText(out, length, c->peerId);
    case NTX_SSL_EXTN_SERVERNAME:
      if (s && s->serverName.getLength()) {
        c->serverName.assign(reinterpret_cast<const char*>(s->serverName.getValue()), s->serverName.getLength(), false);
        return returnText(out, length, c->serverName);
      }
      *length = 0;
      return 0;
    case NTX_PEER_CERT_CHAIN:
      // The certificate_list as it arrived, entries with their 3-byte lengths.
      if (ph && !ph->peerCertificateChain.empty()) {
        *out = reinterpret_cast<const char*>(ph->peerCertificateChain.data());
        *length = static_cast<int>(ph->peerCertificateChain.size());
        return 0;
      }
      *length = 0;
      return 0;
    case NTX_CONNECT_COMPRESSION:
      if (!s) return NTX_INVALID_STATE;
      return returnText(out, length, s->compressionMethod == 0 ? "NONE" : s->compressionMethod == 1 ? "DEFLATE" : "INVALID");
    case NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT:
    case NTX_VALIDATIONFAIL_SUBJECT:
    case NTX_VALIDATION_LOG:
    case NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT_NOAIA: return validationLog(c, id, out, length);
    default:
      return NTX_ATTRIBUTE_INVALID_ID;
  }
}

// ---- numbers ----

// How a number id keeps its value: within [lo, hi], any value, or its own way.
enum class NumberKind { Ranged, Any, Own };

struct NumberRow {
  int id;
  NumberKind kind;
  long lo, hi;
  int64_t (*read)(SSLEnvironmentHandle*);
  void (*write)(SSLEnvironmentHandle*, int v);
  void (*after)(SSLEnvironmentHandle*, int id);     // what a store brings along, or null
  int (*set)(SSLEnvironmentHandle*, int v);         // Own
  bool (*get)(SSLEnvironmentHandle*, int64_t* out);  // Own; null: not readable
};

template <auto M>
int64_t readEnv(SSLEnvironmentHandle* e) {
  return e->*M;
}
template <auto M>
void writeEnv(SSLEnvironmentHandle* e, int v) {
  e->*M = v;
}
template <auto M>
int64_t readBlock(SSLEnvironmentHandle* e) {
  return e->block.*M;
}
template <auto M>
void writeBlock(SSLEnvironmentHandle* e, int v) {
  e->block.*M = v;
}

constexpr long kMax = 0x7FFFFFFF;

template <auto M>
constexpr NumberRow ranged(int id, long lo, long hi, void (*after)(SSLEnvironmentHandle*, int) = nullptr) {
  return {id, NumberKind::Ranged, lo, hi, readEnv<M>, writeEnv<M>, after, nullptr, nullptr};
}
template <auto M>
constexpr NumberRow anyValue(int id) {
  return {id, NumberKind::Any, 0, 0, readEnv<M>, writeEnv<M>, nullptr, nullptr, nullptr};
}
constexpr NumberRow ownNumber(int id, int (*set)(SSLEnvironmentHandle*, int),
                              bool (*get)(SSLEnvironmentHandle*, int64_t*)) {
  return {id, NumberKind::Own, 0, 0, nullptr, nullptr, nullptr, set, get};
}

int ldapPortSet(SSLEnvironmentHandle* env, int v) {
  env->ldapServers->setPort(v);
  return 0;
}
bool ldapPortGet(SSLEnvironmentHandle* env, int64_t* out) {
  *out = env->ldapServers->current().port;
  return true;
}
int ldapIndexSet(SSLEnvironmentHandle* env, int v) {
  return env->ldapServers->selectEntry(v) == 0 ? 0 : NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
}
int ldapVersionSet(SSLEnvironmentHandle* env, int v) {
  env->ldapServers->setVersion(v);
  return 0;
}
bool ldapVersionGet(SSLEnvironmentHandle* env, int64_t* out) {
  *out = env->ldapServers->current().version;
  return true;
}

// 16384 switches the extension off; a smaller size switches SSLv2, SSLv3 and the old
// hello off.
int maxFragmentSet(SSLEnvironmentHandle* env, int v) {
  if (v == 16384) {
    env->maxFragment = 0;
    return 0;
  }
  if (v != 512 && v != 1024 && v != 2048 && v != 4096) return NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
  env->maxFragment = v;
  env->block.protocolMask &= ~kFipsMask;
  env->block.sslv2Hello = false;
  return 0;
}
bool maxFragmentGet(SSLEnvironmentHandle* env, int64_t* out) {
  *out = env->maxFragment;
  return true;
}

void extendedRandomSet(SSLEnvironmentHandle* env, int id) {
  env->extendedRandomCritical = id == NTX_SSL_EXTN_EXTENDEDRANDOM_CRITICAL_SIZE;
}

// Socket time-outs are kept in the copied block.
constexpr NumberRow socketTimeoutRow() {
  return {NTX_SKIO_TIMEOUT, NumberKind::Ranged, 0, kMax, readBlock<&SSLCopiedBlock::socketTimeout>,
          writeBlock<&SSLCopiedBlock::socketTimeout>, nullptr, nullptr, nullptr};
}

// Every number id of an environment.
const NumberRow kNumberRows[] = {
    ranged<&E::v2SessionTimeout>(NTX_V2_SESSION_TIMEOUT, 0, 100),
    ranged<&E::v3SessionTimeout>(NTX_V3_SESSION_TIMEOUT, 0, 86400),
    ownNumber(NTX_LDAP_SERVER_PORT, ldapPortSet, ldapPortGet),
    ranged<&E::v2CacheSize>(NTX_V2_SIDCACHE_SIZE, 0, 2047),
    ranged<&E::v3CacheSize>(NTX_V3_SIDCACHE_SIZE, 0, kMax),
    ownNumber(NTX_LDAP_SERVER_INDEX, ldapIndexSet, nullptr),
    ranged<&E::ldapReconnectionPeriod>(NTX_LDAP_FAILOVER_RECONNECTION_PERIOD, 0, 86400),
    ranged<&E::crlCacheLifetime>(NTX_CRL_CACHE_ENTRY_LIFETIME, 0, kMax),
    ranged<&E::crlCacheSize>(NTX_CRL_CACHE_SIZE, 0, kMax),
    socketTimeoutRow(),
    anyValue<&E::ocspProxyPort>(NTX_OCSP_PROXY_SERVER_PORT),
    ranged<&E::ocspSignatureAlgorithm>(NTX_OCSP_REQUEST_SIGALG, 0, 2),
    ownNumber(NTX_LDAP_SERVER_VERSION, ldapVersionSet, ldapVersionGet),
    ranged<&E::ocspMaxResponse>(NTX_OCSP_MAX_RESPONSE_SIZE, 100, kMax),
    ranged<&E::cdpMaxResponse>(NTX_HTTP_CDP_MAX_RESPONSE_SIZE, 100, kMax),
    anyValue<&E::httpProxyPort>(NTX_HTTP_PROXY_SERVER_PORT),
    ranged<&E::ocspTimeout>(NTX_OCSP_TIMEOUT, 0, kMax),
    ranged<&E::cdpTimeout>(NTX_HTTP_CDP_TIMEOUT, 0, kMax),
    ranged<&E::maxMessageSize>(NTX_MAX_SSL_MESSAGE_SIZE, 0, kMax),
    ownNumber(NTX_SSL_EXTN_MAXFRAGMENT_SIZE, maxFragmentSet, maxFragmentGet),
    ranged<&E::extendedRandomSize>(NTX_SSL_EXTN_EXTENDEDRANDOM_SIZE, 0, kMax, extendedRandomSet),
    ranged<&E::extendedRandomSize>(NTX_SSL_EXTN_EXTENDEDRANDOM_CRITICAL_SIZE, 0, kMax, extendedRandomSet),
    ranged<&E::ocspNonceSize>(NTX_OCSP_NONCE_SIZE, 0, kMax),
    ranged<&E::prng>(NTX_CRX_PRNG_SELECTION, 0, kMax),
    ranged<&E::numeric326>(kUnnamedNumeric326, 0, kMax),
    ranged<&E::numeric327>(kUnnamedNumeric327, 0, kMax),
    ranged<&E::trng>(NTX_CRX_TRNG_SELECTION, 0, 1),
    ranged<&E::cbcProtection>(NTX_TLS_CBCPROTECTION_METHOD, 0, 3),
    anyValue<&E::closeLockTimeout>(NTX_CLOSELOCK_TIMEOUT),
    ranged<&E::minRsaKeySize>(NTX_MIN_RSA_KEY_SIZE, 0, kMax),
};

const NumberRow* numberRow(int id) {
  for (const NumberRow& r : kNumberRows)
    if (r.id == id) return &r;
  return nullptr;
}

// The one setter of an environment's numbers: refusals before any change.
int envSetNumeric(SSLEnvironmentHandle* env, int id, int v) {
  const NumberRow* r = numberRow(id);
  if (!r) return NTX_ATTRIBUTE_INVALID_ID;
  if (r->kind == NumberKind::Own) return r->set(env, v);
  if (r->kind == NumberKind::Ranged && (v < r->lo || v > r->hi)) return NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
  r->write(env, v);
  if (r->after) r->after(env, id);
  return 0;
}

// The one getter.
int envGetNumeric(SSLEnvironmentHandle* env, int id, int* out) {
  const NumberRow* r = numberRow(id);
  if (!r) return NTX_ATTRIBUTE_INVALID_ID;
  int64_t v = 0;
  if (r->kind != NumberKind::Own) v = r->read(env);
  else if (!r->get || !r->get(env, &v)) return NTX_ATTRIBUTE_INVALID_ID;
  *out = static_cast<int>(v);
  return 0;
}

// ---- enumerations ----

// 0 is false, anything else true.
bool truth(int v) { return v != 0; }

bool isServerType(int t) {
  return t == NTX_SERVER_SESSION || t == NTX_SERVER_SESSION_WITH_CL_AUTH ||
         t == NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL;
}

// How an enumeration id keeps its value.
enum class Kind {
  Flag,          // any value: 0 false, else true
  InvertedFlag,  // the same, kept inverted
  OnOff,         // values[0] true, values[1] false, read back as those unless write-only
  OneOf,         // one of values, kept as given
  Protocol,      // a protocol bit: values[0] or 1 on, values[1] or 0 off, read back as the names
  ProtocolFlag,  // a protocol bit as a flag
  Own,           // its own setter and getter
};

constexpr int kNoValue = -1;  // an unused place of EnumRow::values

// The fields of both handles a row may reach; env is null on a connection.
struct Fields {
  SSLEnvironmentHandle* env;
  SSLCopiedBlock& block;
};

// One enumeration id: its kind, the values it takes, the field it keeps them in, and on
// an environment the refusal before the store (0 none) and what the store brings along.
struct EnumRow {
  int id;
  Kind kind;
  bool onConnection;
  std::array<int, 4> values;
  bool& (*flag)(Fields&);
  int32_t& (*value)(Fields&);
  int protocolBit;
  int (*check)(SSLEnvironmentHandle*, int v);
  void (*after)(SSLEnvironmentHandle*, int v);
  int (*set)(SSLEnvironmentHandle*, int id, int v);  // Own; null: not settable
  int (*get)(SSLEnvironmentHandle*, int id);         // Own; null: not readable
  bool writeOnly;                                    // OnOff without a getter
  bool takes(int v) const {
    for (int x : values)
      if (x != kNoValue && x == v) return true;
    return false;
  }
};

template <bool SSLEnvironmentHandle::*M>
bool& envFlag(Fields& f) {
  return f.env->*M;
}
template <bool SSLCopiedBlock::*M>
bool& blockFlag(Fields& f) {
  return f.block.*M;
}
template <int32_t SSLEnvironmentHandle::*M>
int32_t& envValue(Fields& f) {
  return f.env->*M;
}
template <int32_t SSLCopiedBlock::*M>
int32_t& blockValue(Fields& f) {
  return f.block.*M;
}

constexpr std::array<int, 4> valuesOf(std::initializer_list<int> list) {
  std::array<int, 4> a = {kNoValue, kNoValue, kNoValue, kNoValue};
  std::size_t i = 0;
  for (int v : list) a[i++] = v;
  return a;
}

constexpr EnumRow flagRow(int id, bool& (*flag)(Fields&), Kind kind = Kind::Flag, bool onConnection = false) {
  return {id, kind, onConnection, valuesOf({}), flag, nullptr, 0, nullptr, nullptr, nullptr, nullptr, false};
}
constexpr EnumRow onOffRow(int id, bool& (*flag)(Fields&), int on, int off, bool onConnection = false,
                           bool writeOnly = false) {
  return {id,      Kind::OnOff, onConnection, valuesOf({on, off}), flag, nullptr, 0, nullptr, nullptr, nullptr,
          nullptr, writeOnly};
}
constexpr EnumRow oneOfRow(int id, int32_t& (*value)(Fields&), std::initializer_list<int> values,
                           int (*check)(SSLEnvironmentHandle*, int) = nullptr,
                           void (*after)(SSLEnvironmentHandle*, int) = nullptr, bool onConnection = false) {
  return {id, Kind::OneOf, onConnection, valuesOf(values), nullptr, value, 0, check, after, nullptr, nullptr, false};
}
constexpr EnumRow protocolRow(int id, int bit, int on, int off) {
  return {id, Kind::Protocol, true, valuesOf({on, off}), nullptr, nullptr, bit, nullptr, nullptr, nullptr, nullptr,
          false};
}
constexpr EnumRow protocolFlagRow(int id, int bit, void (*after)(SSLEnvironmentHandle*, int) = nullptr) {
  return {id, Kind::ProtocolFlag, true, valuesOf({}), nullptr, nullptr, bit, nullptr, after, nullptr, nullptr, false};
}
constexpr EnumRow ownRow(int id, int (*set)(SSLEnvironmentHandle*, int, int), int (*get)(SSLEnvironmentHandle*, int)) {
  return {id, Kind::Own, false, valuesOf({}), nullptr, nullptr, 0, nullptr, nullptr, set, get, false};
}

// ---- the refusals, consequences and own setters and getters of the rows ----

int conflictsWithRsa(SSLEnvironmentHandle* env, const char* text) {
  if (env->baseCrypto != NTX_BASE_CRYPTO_RSA) return 0;
  ssl_trace(SSL_TRACE_INFO, text);
  return NTX_CONFLICTING_ATTRIBUTE_SETTING;
}

int clientAuthCheck(SSLEnvironmentHandle* env, int v) {
  const bool validation901 = env->validation.validate && env->validation.kind == 901;
  if (v == NTX_CLIENT_AUTH_PASSTHRU && validation901 && isServerType(env->block.sessionType))
    return NTX_CONFLICTING_VALIDATION_SETTING;
  return 0;
}

int serverAuthCheck(SSLEnvironmentHandle* env, int v) {
  const bool validation901 = env->validation.validate && env->validation.kind == 901;
  if (v == NTX_SERVER_AUTH_PASSTHRU && validation901 && env->block.sessionType == NTX_CLIENT_SESSION)
    return NTX_CONFLICTING_VALIDATION_SETTING;
  return 0;
}

void rainbowSet(SSLEnvironmentHandle* env, int) { env->rainbowDefault = false; }
void ncipherSet(SSLEnvironmentHandle* env, int) { env->ncipherDefault = false; }

int fipsCheck(SSLEnvironmentHandle* env, int v) {
  if (v != NTX_FIPS_MODE_PROCESSING_ON) return 0;
  return conflictsWithRsa(env, "FIPS mode on was specified, conflicts with crypto library RSA");
}

void fipsSet(SSLEnvironmentHandle* env, int v) {
  const bool on = v == NTX_FIPS_MODE_PROCESSING_ON;
  env->sslFipsMode = on ? NTX_SSL_FIPS_MODE_PROCESSING_ON : NTX_SSL_FIPS_MODE_PROCESSING_OFF;
  env->crxFipsMode = on ? NTX_CRX_FIPS_MODE_PROCESSING_ON : 0;
}

int baseCryptoCheck(SSLEnvironmentHandle* env, int v) {
  if (v == NTX_BASE_CRYPTO_RSA && env->crxFipsMode == NTX_CRX_FIPS_MODE_PROCESSING_ON) {
    ssl_trace(SSL_TRACE_INFO, "Crypto library RSA was specified, conflicts with FIPS (or CRX_FIPS) processing mode on");
    return NTX_CONFLICTING_ATTRIBUTE_SETTING;
  }
  return 0;
}

// NTX_SSL_FIPS_MODE_PROCESSING_ON's consequences (also of NTX_CC_MODE_FIPS_ON and of
// NTX_NIST_SP800_131A_MODE).
void sslFipsOn(SSLEnvironmentHandle* env) {
  env->sslFipsMode = NTX_SSL_FIPS_MODE_PROCESSING_ON;
  env->block.protocolMask &= ~kFipsMask;
  env->block.cipherSuite->setFIPSCipherSpecs();
}

void sslFipsSet(SSLEnvironmentHandle* env, int v) {
  if (v == NTX_SSL_FIPS_MODE_PROCESSING_ON) sslFipsOn(env);
}

int crxFipsCheck(SSLEnvironmentHandle* env, int v) {
  if (v != NTX_CRX_FIPS_MODE_PROCESSING_ON) return 0;
  return conflictsWithRsa(env, "CRX FIPS mode on was specified, conflicts with crypto library RSA");
}

// TLS 1.2 on leaves the old hello behind (the environment's only).
void tls12Set(SSLEnvironmentHandle* env, int v) {
  if (truth(v)) env->block.sslv2Hello = false;
}

int closeOptionSet(SSLEnvironmentHandle* env, int, int v) {
  if (v == NTX_DELAYED_ENVIRONMENT_CLOSE) env->closeOption = 1;
  else if (v == NTX_NORMAL_ENVIRONMENT_CLOSE) env->closeOption = 2;
  else return NTX_ATTRIBUTE_INVALID_ENUMERATION;
  return 0;
}
int closeOptionGet(SSLEnvironmentHandle* env, int) {
  return env->closeOption == 1 ? NTX_DELAYED_ENVIRONMENT_CLOSE : NTX_NORMAL_ENVIRONMENT_CLOSE;
}

int aesSupportGet(SSLEnvironmentHandle*, int) { return NTX_AES_SUPPORT_ON; }

int t61Set(SSLEnvironmentHandle*, int, int v) {
  if (v != NTX_T61_AS_LATIN1_ON && v != NTX_T61_AS_LATIN1_OFF) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
  NTXCMSGlobal::setT61asLatin1(v == NTX_T61_AS_LATIN1_ON);
  return 0;
}
int t61Get(SSLEnvironmentHandle*, int) {
  return NTXCMSGlobal::treatT61asLatin1() ? NTX_T61_AS_LATIN1_ON : NTX_T61_AS_LATIN1_OFF;
}

int pkcs11ModeSet(SSLEnvironmentHandle* env, int, int v) {
  switch (v) {
    case NTX_PKCS11_SYMMETRIC_CIPHER_ON: case NTX_PKCS11_SYMMETRIC_CIPHER_OFF:
      env->p11Symmetric = v == NTX_PKCS11_SYMMETRIC_CIPHER_ON;
      return 0;
    case NTX_PKCS11_DIGEST_ON: case NTX_PKCS11_DIGEST_OFF:
      env->p11Digest = v == NTX_PKCS11_DIGEST_ON;
      return 0;
    case NTX_PKCS11_RANDOMDATAGEN_ON: case NTX_PKCS11_RANDOMDATAGEN_OFF:
      env->p11Random = v == NTX_PKCS11_RANDOMDATAGEN_ON;
      return 0;
    case NTX_PKCS11_PUBLICKEYGEN_ON: case NTX_PKCS11_PUBLICKEYGEN_OFF:
      env->p11PublicKeyGen = v == NTX_PKCS11_PUBLICKEYGEN_ON;
      return 0;
    default:
      return NTX_ATTRIBUTE_INVALID_ENUMERATION;
  }
}

int ccModeSet(SSLEnvironmentHandle* env, int, int v) {
  switch (v) {
    case NTX_CC_MODE_DISABLE_STASH_FILE_ON: env->ccDisableStash = true; return 0;
    case NTX_CC_MODE_DISABLE_STASH_FILE_OFF: env->ccDisableStash = false; return 0;
    case NTX_CC_MODE_FIPS_ON:
      if (const int rc = fipsCheck(env, NTX_FIPS_MODE_PROCESSING_ON)) return rc;  // the same refusal
      env->crxFipsMode = NTX_CRX_FIPS_MODE_PROCESSING_ON;
      env->tdeaRestriction = env->tdeaKeyCheck = true;
      env->ccFips = true;
      sslFipsOn(env);
      return 0;
    case NTX_CC_MODE_FIPS_OFF:
      env->sslFipsMode = NTX_SSL_FIPS_MODE_PROCESSING_OFF;
      env->crxFipsMode = 0;
      env->ccFips = false;
      return 0;
    case NTX_CC_MODE_ENFORCE_STRONG_PWD_ON: env->ccStrongPassword = true; return 0;
    case NTX_CC_MODE_ENFORCE_STRONG_PWD_OFF: env->ccStrongPassword = false; return 0;
    case NTX_CC_MODE_ENFORCE_STRONG_KDB_ON: env->ccStrongKdb = true; return 0;
    case NTX_CC_MODE_ENFORCE_STRONG_KDB_OFF: env->ccStrongKdb = false; return 0;
    case NTX_CC_MODE_ENFORCE_RIP_ON: env->ccResidualProtection = true; return 0;
    case NTX_CC_MODE_ENFORCE_RIP_OFF: env->ccResidualProtection = false; return 0;
    // Taken and without effect.
    case NTX_CC_MODE_DISABLE_PKCS11_ON: case NTX_CC_MODE_DISABLE_PKCS11_OFF:
    case NTX_CC_MODE_STRICT_BASIC_CONST_ON: case NTX_CC_MODE_STRICT_BASIC_CONST_OFF:
    case NTX_CRX_CC_MODE_DISABLE_ALT_TRNG_ON: case NTX_CRX_CC_MODE_DISABLE_ALT_TRNG_OFF:
      return 0;
    default:
      return NTX_ATTRIBUTE_INVALID_ENUMERATION;
  }
}

int suiteBSet(SSLEnvironmentHandle* env, int id, int v) {
  bool& mode = id == NTX_SSL_SUITEB_MODE_PROCESSING        ? env->suiteB
               : id == NTX_SSL_SUITEB_128BIT_MODE_PROCESSING ? env->suiteB128
                                                              : env->suiteB192;
  if (!truth(v)) {
    if (id == NTX_SSL_SUITEB_MODE_PROCESSING) env->suiteB128 = env->suiteB192 = false;
    mode = false;
    return 0;
  }
  if (id == NTX_SSL_SUITEB_MODE_PROCESSING) env->suiteB128 = env->suiteB192 = true;
  mode = true;
  env->block.protocolMask = SSL_PROTOCOL_TLSV12;
  env->block.protocolMaskDefault = false;
  env->block.sslv2Hello = false;
  if (id == NTX_SSL_SUITEB_MODE_PROCESSING) env->block.cipherSuite->setSuiteBCipherSpecs();
  if (id == NTX_SSL_SUITEB_128BIT_MODE_PROCESSING) env->block.cipherSuite->setSuiteB128BitCipherSpecs();
  if (id == NTX_SSL_SUITEB_192BIT_MODE_PROCESSING) env->block.cipherSuite->setSuiteB192BitCipherSpecs();
  NTXSigAlgList::NameList names;
  NTXSigAlgList::parse(id == NTX_SSL_SUITEB_192BIT_MODE_PROCESSING
                           ? "NTX_TLS_SIGALG_ECDSA_WITH_SHA384"
                           : "NTX_TLS_SIGALG_ECDSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA384",
                       names, ", ");
  env->sigAlgs->setSigAlgString(names);
  return 0;
}
int suiteBGet(SSLEnvironmentHandle* env, int id) {
  const bool mode = id == NTX_SSL_SUITEB_MODE_PROCESSING        ? env->suiteB
                    : id == NTX_SSL_SUITEB_128BIT_MODE_PROCESSING ? env->suiteB128
                                                                   : env->suiteB192;
  return mode ? 1 : 0;
}

int sp800131aSet(SSLEnvironmentHandle* env, int, int v) {
  if (!truth(v)) {
    env->sp800131a = false;
    return 0;
  }
  env->sp800131a = true;
  env->minRsaKeySize = 2048;
  env->block.protocolMask |= SSL_PROTOCOL_TLSV12;
  env->block.sslv2Hello = false;
  sslFipsOn(env);
  NTXSigAlgList::NameList names;
  NTXSigAlgList::parse(
      "NTX_TLS_SIGALG_RSA_WITH_SHA224,NTX_TLS_SIGALG_RSA_WITH_SHA256,NTX_TLS_SIGALG_RSA_WITH_SHA384,"
      "NTX_TLS_SIGALG_RSA_WITH_SHA512,NTX_TLS_SIGALG_ECDSA_WITH_SHA224,NTX_TLS_SIGALG_ECDSA_WITH_SHA256,"
      "NTX_TLS_SIGALG_ECDSA_WITH_SHA384,NTX_TLS_SIGALG_ECDSA_WITH_SHA512",
      names, ", ");
  env->sigAlgs->setSigAlgString(names);
  env->strictSigAlg = true;
  return 0;
}
int sp800131aGet(SSLEnvironmentHandle* env, int) { return env->sp800131a ? 1 : 0; }

// Every enumeration id of either handle.
const EnumRow kEnumRows[] = {
    oneOfRow(NTX_CLIENT_AUTH_TYPE, envValue<&E::clientAuthType>, {NTX_CLIENT_AUTH_FULL, NTX_CLIENT_AUTH_PASSTHRU},
             clientAuthCheck),
    oneOfRow(NTX_SESSION_TYPE, blockValue<&B::sessionType>,
             {NTX_CLIENT_SESSION, NTX_SERVER_SESSION, NTX_SERVER_SESSION_WITH_CL_AUTH,
              NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL},
             nullptr, nullptr, true),
    protocolRow(NTX_PROTOCOL_SSLV2, SSL_PROTOCOL_SSLV2, NTX_PROTOCOL_SSLV2_ON, NTX_PROTOCOL_SSLV2_OFF),
    protocolRow(NTX_PROTOCOL_SSLV3, SSL_PROTOCOL_SSLV3, NTX_PROTOCOL_SSLV3_ON, NTX_PROTOCOL_SSLV3_OFF),
    protocolRow(NTX_PROTOCOL_TLSV1, SSL_PROTOCOL_TLSV10, NTX_PROTOCOL_TLSV1_ON, NTX_PROTOCOL_TLSV1_OFF),
    oneOfRow(NTX_ACCELERATOR_RAINBOW_CS, envValue<&E::rainbow>,
             {NTX_ACCELERATOR_RAINBOW_CS_ON, NTX_ACCELERATOR_RAINBOW_CS_OFF}, nullptr, rainbowSet),
    oneOfRow(NTX_ACCELERATOR_NCIPHER_NF, envValue<&E::ncipher>,
             {NTX_ACCELERATOR_NCIPHER_NF_ON, NTX_ACCELERATOR_NCIPHER_NF_OFF}, nullptr, ncipherSet),
    oneOfRow(NTX_SERVER_AUTH_TYPE, envValue<&E::serverAuthType>, {NTX_SERVER_AUTH_FULL, NTX_SERVER_AUTH_PASSTHRU},
             serverAuthCheck),
    ownRow(NTX_ENVIRONMENT_CLOSE_OPTIONS, closeOptionSet, closeOptionGet),
    oneOfRow(NTX_LDAP_REQUIRED_AT_INIT, envValue<&E::ldapRequiredAtInit>,
             {NTX_INIT_CRL_LDAP_REQUIRED_ON, NTX_INIT_CRL_LDAP_REQUIRED_OFF}),
    ownRow(NTX_AES_SUPPORT, nullptr, aesSupportGet),
    ownRow(NTX_T61_AS_LATIN1, t61Set, t61Get),
    oneOfRow(NTX_FIPS_MODE_PROCESSING, envValue<&E::fipsMode>,
             {NTX_FIPS_MODE_PROCESSING_ON, NTX_FIPS_MODE_PROCESSING_OFF}, fipsCheck, fipsSet),
    oneOfRow(NTX_BASE_CRYPTO_LIBRARY, envValue<&E::baseCrypto>,
             {NTX_BASE_CRYPTO_RSA, NTX_BASE_CRYPTO_CRX, NTX_BASE_CRYPTO_SYSTEM_DEFAULT}, baseCryptoCheck),
    ownRow(NTX_PKCS11_ACCELERATOR_MODE, pkcs11ModeSet, nullptr),
    ownRow(NTX_CC_MODE_CONTROL, ccModeSet, nullptr),
    onOffRow(NTX_RESTRICTED_PROCESSING_OPTION, envFlag<&E::restrictedCoalescing>,
             NTX_RESTRICTED_PROCESSING_SSL_SPECIAL_RECORD_COALESCE_ON,
             NTX_RESTRICTED_PROCESSING_SSL_SPECIAL_RECORD_COALESCE_OFF, false, true),
    oneOfRow(NTX_SSL_FIPS_MODE_PROCESSING, envValue<&E::sslFipsMode>,
             {NTX_SSL_FIPS_MODE_PROCESSING_ON, NTX_SSL_FIPS_MODE_PROCESSING_OFF}, nullptr, sslFipsSet),
    oneOfRow(NTX_CRX_FIPS_MODE_PROCESSING, envValue<&E::crxFipsMode>,
             {NTX_CRX_FIPS_MODE_PROCESSING_ON, NTX_CRX_FIPS_MODE_PROCESSING_OFF, 0}, crxFipsCheck),
    onOffRow(NTX_PKIX_CERT_VALIDATION_MODE, envFlag<&E::pkixValidation>, NTX_PKIX_CERT_VALIDATION_MODE_ON,
             NTX_PKIX_CERT_VALIDATION_MODE_OFF),
    onOffRow(NTX_ALLOW_UNAUTHENTICATED_RESUME, blockFlag<&B::allowUnauthenticatedResume>,
             NTX_ALLOW_UNAUTHENTICATED_RESUME_ON, NTX_ALLOW_UNAUTHENTICATED_RESUME_OFF),
    onOffRow(NTX_USE_SOC_MUTEX, envFlag<&E::socketMutex>, NTX_USE_SOC_MUTEX_ON, NTX_USE_SOC_MUTEX_OFF),
    onOffRow(NTX_USE_SESSION_PROTECTION_IO, blockFlag<&B::sessionProtectionIO>, NTX_USE_SESSION_PROTECTION_IO_ON,
             NTX_USE_SESSION_PROTECTION_IO_OFF, true),
    flagRow(NTX_OCSP_ENABLE, envFlag<&E::ocspEnable>),
    flagRow(NTX_OCSP_NONCE_CHECK_ENABLE, envFlag<&E::ocspNonceCheck>),
    flagRow(NTX_OCSP_NONCE_GENERATION_ENABLE, envFlag<&E::ocspNonceGeneration>),
    flagRow(NTX_URI_CDP_DISABLE, envFlag<&E::uriCdpDisable>),
    flagRow(NTX_VALIDATE_EXTENEDKEYUSAGE_ENABLE, envFlag<&E::ekuCheck>),
    flagRow(NTX_PKCS11_ONLY_TRUSTED, envFlag<&E::p11OnlyTrusted>),
    flagRow(NTX_ALLOW_NONCRITICALBASICCONSTRAINT, envFlag<&E::nonCriticalBasicConstraint>),
    flagRow(NTX_NIST_DES_FIPS_DEPRECATION, envFlag<&E::desFipsDeprecation>),
    flagRow(NTX_PKCS11_RSAPADDING_PROTECTION_ENABLE, envFlag<&E::p11RsaPaddingProtection>),
    flagRow(NTX_OCSP_RETRIEVE_VIA_GET, envFlag<&E::ocspViaPost>, Kind::InvertedFlag),
    protocolFlagRow(NTX_PROTOCOL_TLSV10, SSL_PROTOCOL_TLSV10),
    protocolFlagRow(NTX_PROTOCOL_TLSV11, SSL_PROTOCOL_TLSV11),
    protocolFlagRow(NTX_PROTOCOL_TLSV12, SSL_PROTOCOL_TLSV12, tls12Set),
    flagRow(NTX_SSLV2HELLO_ENABLE, blockFlag<&B::sslv2Hello>),
    flagRow(NTX_SSL_EXTN_CERTSTATUSREQ_ENABLE, envFlag<&E::certStatusRequest>),
    flagRow(NTX_BINARY_DN_MATCHING_ENABLE, envFlag<&E::binaryDnMatching>),
    flagRow(NTX_NO_RENEGOTIATION, envFlag<&E::allowAnyRenegotiation>, Kind::InvertedFlag),
    flagRow(NTX_ALLOW_ABBREVIATED_RENEGOTIATION, envFlag<&E::allowAbbreviated>),
    flagRow(NTX_DEFLATE_ENABLE, envFlag<&E::clientDeflate>),
    flagRow(NTX_DEFLATE_DISABLE, envFlag<&E::serverDeflate>, Kind::InvertedFlag),
    flagRow(NTX_ALLOW_ANY_RENEGOTIATION, envFlag<&E::allowAnyRenegotiation>),
    flagRow(NTX_ALLOW_ONLY_EXTENDED_RENEGOTIATION, envFlag<&E::onlyExtended>),
    flagRow(NTX_EXTENDED_RENEGOTIATION_INDICATION_ENABLE, envFlag<&E::extendedIndication>),
    flagRow(NTX_EXTENDED_RENEGOTIATION_INDICATION_SCSV, envFlag<&E::indicationScsv>),
    flagRow(NTX_EXTENDED_RENEGOTIATION_INDICATION_RIEXTN, envFlag<&E::indicationExtension>),
    flagRow(NTX_EXTENDED_RENEGOTIATION_CRITICAL_CLIENT, envFlag<&E::criticalClient>),
    flagRow(NTX_EXTENDED_RENEGOTIATION_CRITICAL_SERVER, envFlag<&E::criticalServer>),
    flagRow(NTX_RENEGOTIATION_PEER_IDENTITY_CHECK, envFlag<&E::peerIdentityCheck>),
    ownRow(NTX_SSL_SUITEB_MODE_PROCESSING, suiteBSet, suiteBGet),
    ownRow(NTX_SSL_SUITEB_128BIT_MODE_PROCESSING, suiteBSet, suiteBGet),
    ownRow(NTX_SSL_SUITEB_192BIT_MODE_PROCESSING, suiteBSet, suiteBGet),
    flagRow(NTX_CERTREQ_DNLIST_ENABLE, envFlag<&E::certReqDnList>),
    flagRow(NTX_CRYPTOTEST_ENABLE, envFlag<&E::cryptoSelfTest>),
    flagRow(NTX_MSCNG_ENABLE, envFlag<&E::mscng>),
    flagRow(NTX_MSCNG_SMARTCARD_SELECT, envFlag<&E::mscngSmartCard>),
    flagRow(NTX_MSCAPI_ENABLE, envFlag<&E::mscapi>),
    flagRow(NTX_CERTIFICATEMESSAGE_NOROOT, blockFlag<&B::certMessageNoRoot>, Kind::Flag, true),
    flagRow(NTX_ENFORCE_TDEA_RESTRICTION, envFlag<&E::tdeaRestriction>),
    flagRow(NTX_TDEA_KEYCHECK, envFlag<&E::tdeaKeyCheck>),
    flagRow(NTX_CRX_AESNI_DISABLE, envFlag<&E::aesniDisable>),
    flagRow(NTX_STRICT_SIGALG, envFlag<&E::strictSigAlg>),
    flagRow(NTX_ALERTSPECIFIC_ERROR, envFlag<&E::alertSpecificError>),
    flagRow(NTX_STRICT_CLIENT_VERSION_CHECK, envFlag<&E::strictClientVersion>),
    flagRow(NTX_CLIENT_DEFLATE_ENABLE, envFlag<&E::clientDeflate>),
    flagRow(NTX_SERVER_DEFLATE_ENABLE, envFlag<&E::serverDeflate>),
    flagRow(NTX_STRICTCHECK_CBCPADBYTES, envFlag<&E::strictPad>),
    flagRow(NTX_STRICTCHECK_CBCPADBYTES_SSL, envFlag<&E::strictPadSsl>),
    ownRow(NTX_NIST_SP800_131A_MODE, sp800131aSet, sp800131aGet),
    flagRow(NTX_ENFORCE_RC4_RESTRICTION, envFlag<&E::rc4Restriction>),
};

// The row of an id on the handle (env null: a connection), or null.
const EnumRow* enumRow(int id, bool environment) {
  for (const EnumRow& r : kEnumRows)
    if (r.id == id) return environment || r.onConnection ? &r : nullptr;
  return nullptr;
}

// The one setter: refusals before any change.
int setEnum(Fields f, int id, int v) {
  const EnumRow* r = enumRow(id, f.env != nullptr);
  if (!r) return NTX_ATTRIBUTE_INVALID_ID;
  switch (r->kind) {
    case Kind::Flag: r->flag(f) = truth(v); return 0;
    case Kind::InvertedFlag: r->flag(f) = !truth(v); return 0;
    case Kind::OnOff:
      if (!r->takes(v)) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      r->flag(f) = v == r->values[0];
      return 0;
    case Kind::OneOf: {
      if (!r->takes(v)) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      if (f.env && r->check)
        if (const int rc = r->check(f.env, v)) return rc;
      r->value(f) = v;
      if (f.env && r->after) r->after(f.env, v);
      return 0;
    }
    case Kind::Protocol:
    case Kind::ProtocolFlag: {
      bool on = truth(v);
      if (r->kind == Kind::Protocol) {
        if (!r->takes(v) && v != 1 && v != 0) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
        on = v == r->values[0] || v == 1;
      }
      if (on) f.block.protocolMask |= r->protocolBit;
      else f.block.protocolMask &= ~r->protocolBit;
      f.block.protocolMaskDefault = false;
      if (f.env && r->after) r->after(f.env, v);
      return 0;
    }
    case Kind::Own: return r->set ? r->set(f.env, id, v) : NTX_ATTRIBUTE_INVALID_ID;
  }
  return NTX_ATTRIBUTE_INVALID_ID;
}

// The one getter.
int getEnum(Fields f, int id, int* out) {
  const EnumRow* r = enumRow(id, f.env != nullptr);
  if (!r) return NTX_ATTRIBUTE_INVALID_ID;
  const bool bit = (f.block.protocolMask & r->protocolBit) != 0;
  switch (r->kind) {
    case Kind::Flag: *out = r->flag(f) ? 1 : 0; return 0;
    case Kind::InvertedFlag: *out = r->flag(f) ? 0 : 1; return 0;
    case Kind::OnOff:
      if (r->writeOnly) return NTX_ATTRIBUTE_INVALID_ID;
      *out = r->flag(f) ? r->values[0] : r->values[1];
      return 0;
    case Kind::OneOf: *out = r->value(f); return 0;
    case Kind::Protocol: *out = bit ? r->values[0] : r->values[1]; return 0;
    case Kind::ProtocolFlag: *out = bit ? 1 : 0; return 0;
    case Kind::Own:
      if (!r->get) return NTX_ATTRIBUTE_INVALID_ID;
      *out = r->get(f.env, id);
      return 0;
  }
  return NTX_ATTRIBUTE_INVALID_ID;
}

int envSetEnum(SSLEnvironmentHandle* env, int id, int v) { return setEnum({env, env->block}, id, v); }
int envGetEnum(SSLEnvironmentHandle* env, int id, int* out) { return getEnum({env, env->block}, id, out); }
int connSetEnum(SSLConnectionHandle* c, int id, int v) { return setEnum({nullptr, c->block}, id, v); }

// A connection's own two read-only ids, then the table's.
int connGetEnum(SSLConnectionHandle* c, int id, int* out) {
  SSLHandle* ph = c->protocolHandle;
  if (id == NTX_PROTOCOL_USED) {
    if (!ph) return NTX_INVALID_STATE;
    if (ph->versionMajor == 2) *out = NTX_PROTOCOL_USED_SSLV2;
    else if (ph->versionMinor == 0) *out = NTX_PROTOCOL_USED_SSLV3;
    else if (ph->versionMinor == 1) *out = NTX_PROTOCOL_USED_TLSV1;
    else if (ph->versionMinor == 2) *out = NTX_PROTOCOL_USED_TLSV11;
    else *out = NTX_PROTOCOL_USED_TLSV12;
    return 0;
  }
  if (id == NTX_SID_FIRST) {
    if (!ph) return NTX_INVALID_STATE;
    *out = ph->session && ph->session->data()->newSession ? NTX_SID_IS_FIRST : NTX_SID_NOT_FIRST;
    return 0;
  }
  return getEnum({nullptr, c->block}, id, out);
}

bool setterAllowed(void* h, int id) {
  if (isEnvironmentHandle(h)) return static_cast<SSLEnvironmentHandle*>(h)->state == 0;
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
  return c->state == 1 || (id == NTX_KEYRING_LABEL && c->keyLabelWindow == 1);
}

// The frame around one attribute call: kit exceptions and the like become codes.
template <class F>
int guarded(F&& f) {
  int rc;
  try {
    rc = f();
  } catch (...) {
    rc = old2newerr(ssl_currentExceptionToStatus());
  }
  traceReturnCode(rc);
  return rc;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ntx_attribute_set_buffer(ntx_handle h, int id, const char* buffer,
                                                                   int length) {
  SSL_SENTRY("ntx_attribute_set_buffer");
  traceHandle(h);
  if (!isEnvironmentHandle(h) && !isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  traceId(id);
  if (!buffer) length = 0;
  else if (length == 0) length = static_cast<int>(std::strlen(buffer));
  if (!secretBuffer(id) && buffer && length > 0)
    ssl_tracef(SSL_TRACE_INFO, "Value: %.*s", length, buffer);
  if (!setterAllowed(h, id)) return NTX_INVALID_STATE;
  return guarded([&] {
    if (isEnvironmentHandle(h)) return envSetBuffer(static_cast<SSLEnvironmentHandle*>(h), id, buffer, length);
    return connSetBuffer(static_cast<SSLConnectionHandle*>(h), id, buffer, length);
  });
}

__attribute__((visibility("default"))) int ntx_attribute_get_buffer(ntx_handle h, int id, const char** buffer,
                                                                   int* length) {
  SSL_SENTRY("ntx_attribute_get_buffer");
  traceHandle(h);
  if (!isEnvironmentHandle(h) && !isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  traceId(id);
  if (!buffer || !length) return NTX_INVALID_PARAMETER;
  return guarded([&] {
    int rc;
    if (isEnvironmentHandle(h)) rc = envGetBuffer(static_cast<SSLEnvironmentHandle*>(h), id, buffer, length);
    else rc = connGetBuffer(static_cast<SSLConnectionHandle*>(h), id, buffer, length);
    if (rc == 0 && !secretBuffer(id) && *buffer && *length > 0)
      ssl_tracef(SSL_TRACE_INFO, "Value: %.*s", *length, *buffer);
    return rc;
  });
}

__attribute__((visibility("default"))) int ntx_attribute_set_numeric_value(ntx_handle h, int id, int value) {
  SSL_SENTRY("ntx_attribute_set_numeric_value");
  traceHandle(h);
  if (!isEnvironmentHandle(h) && !isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  traceId(id);
  ssl_tracef(SSL_TRACE_INFO, "Value: %d", value);
  if (!setterAllowed(h, id)) return NTX_INVALID_STATE;
  return guarded([&] {
    if (isEnvironmentHandle(h)) return envSetNumeric(static_cast<SSLEnvironmentHandle*>(h), id, value);
    SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
    if (id == NTX_FD) {
      c->fd = value;
      return 0;
    }
    if (id == NTX_SKIO_TIMEOUT) {
      if (value < 0) return static_cast<int>(NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE);
      c->block.socketTimeout = value;
      return 0;
    }
    return static_cast<int>(NTX_ATTRIBUTE_INVALID_ID);
  });
}

__attribute__((visibility("default"))) int ntx_attribute_get_numeric_value(ntx_handle h, int id, int* value) {
  SSL_SENTRY("ntx_attribute_get_numeric_value");
  traceHandle(h);
  if (!isEnvironmentHandle(h) && !isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  traceId(id);
  if (!value) return NTX_INVALID_PARAMETER;
  return guarded([&] {
    int rc;
    if (isEnvironmentHandle(h)) {
      rc = envGetNumeric(static_cast<SSLEnvironmentHandle*>(h), id, value);
    } else {
      SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
      rc = 0;
      switch (id) {
        case NTX_FD: *value = c->fd; break;
        case NTX_SKIO_TIMEOUT: *value = static_cast<int>(c->block.socketTimeout); break;
        case NTX_LAST_VALIDATION_ERROR: *value = c->lastValidationError; break;
        case NTX_TLS_ALERT_VALUE: *value = c->alertLevel * 256 + c->alertDescription; break;
        default: rc = NTX_ATTRIBUTE_INVALID_ID;
      }
    }
    if (rc == 0) ssl_tracef(SSL_TRACE_INFO, "Value: %d", *value);
    return rc;
  });
}

__attribute__((visibility("default"))) int ntx_attribute_set_enum(ntx_handle h, int id, int value) {
  SSL_SENTRY("ntx_attribute_set_enum");
  traceHandle(h);
  if (!isEnvironmentHandle(h) && !isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  traceId(id);
  char name[20];
  ssl_tracef(SSL_TRACE_INFO, "Value: %s", enumValueName(value, name, sizeof name));
  if (!setterAllowed(h, id)) return NTX_INVALID_STATE;
  return guarded([&] {
    if (isEnvironmentHandle(h)) return envSetEnum(static_cast<SSLEnvironmentHandle*>(h), id, value);
    return connSetEnum(static_cast<SSLConnectionHandle*>(h), id, value);
  });
}

__attribute__((visibility("default"))) int ntx_attribute_get_enum(ntx_handle h, int id, int* value) {
  SSL_SENTRY("ntx_attribute_get_enum");
  traceHandle(h);
  if (!isEnvironmentHandle(h) && !isConnectionHandle(h)) return NTX_INVALID_HANDLE;
  traceId(id);
  if (!value) return NTX_INVALID_PARAMETER;
  return guarded([&] {
    const int rc = isEnvironmentHandle(h) ? envGetEnum(static_cast<SSLEnvironmentHandle*>(h), id, value)
                                          : connGetEnum(static_cast<SSLConnectionHandle*>(h), id, value);
    char name[20];
    if (rc == 0) ssl_tracef(SSL_TRACE_INFO, "Value: %s", enumValueName(*value, name, sizeof name));
    return rc;
  });
}

}  // extern "C"

// The NTX_ variables go through the attribute calls.
namespace {
class AttributeSink : public SSLEnvVarSink {
 public:
  explicit AttributeSink(SSLEnvironmentHandle* env) : d_env(env) {}
  int setBuffer(int attribute, const char* text) override { return ntx_attribute_set_buffer(d_env, attribute, text, 0); }
  int setNumeric(int attribute, int value) override { return ntx_attribute_set_numeric_value(d_env, attribute, value); }
  int setEnum(int attribute, int value) override { return ntx_attribute_set_enum(d_env, attribute, value); }

 private:
  SSLEnvironmentHandle* d_env;
};
}  // namespace

void ntx_envvar(SSLEnvironmentHandle* env) {
  AttributeSink sink(env);
  ssl_applyEnvVars(sink);
}
