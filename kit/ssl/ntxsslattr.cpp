// The attribute calls: buffers 200-253, numbers 300-332, enumerations 401-482 on
// environments and connections, and the LDAP server list they fill.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/val/ntxvalidator.h"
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

// Buffer ids whose value is never traced.
bool secretBuffer(int id) {
  switch (id) {
    case 200: case 202: case 211: case 215: case 217: case 246: case 249: case 250: case 251:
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
    case 205: out = {CipherSuite::SSLV20, true, "V2"}; return true;
    case 206: out = {CipherSuite::SSLV30, true, "V3"}; return true;
    case 218: case 227: case 236: out = {CipherSuite::TLSV10, true, "TLSV10"}; return true;
    case 228: case 237: out = {CipherSuite::TLSV11, true, "TLSV11"}; return true;
    case 229: case 238: out = {CipherSuite::TLSV12, true, "TLSV12"}; return true;
    case 240: out = {CipherSuite::SSLV30, false, "V3"}; return true;
    case 241: out = {CipherSuite::TLSV10, false, "TLSV10"}; return true;
    case 242: out = {CipherSuite::TLSV11, false, "TLSV11"}; return true;
    case 243: out = {CipherSuite::TLSV12, false, "TLSV12"}; return true;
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

// 420's consequences (also of 418 with 557 and of 477).
void sslFipsOn(SSLEnvironmentHandle* env) {
  env->sslFipsMode = NTX_SSL_FIPS_MODE_PROCESSING_ON;
  env->block.protocolMask &= ~kFipsMask;
  env->block.cipherSuite->setFIPSCipherSpecs();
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

// ---- buffers ----

int envSetBuffer(SSLEnvironmentHandle* env, int id, const char* buffer, int length) {
  ListId l;
  if (cipherListId(id, l)) return setCipherList(env, env->block, false, id, l, std::string(buffer, length > 0 ? length : 0));
  switch (id) {
    case 201: setText(env->keyringFile, buffer, length, false); return 0;
    case 202: setText(env->keyringPassword, buffer, length, true); return 0;
    case 203: setText(env->block.keyLabel, buffer, length, false); return 0;
    case 204: setText(env->stashFile, buffer, length, false); return 0;
    case 209: case 210: case 211: case 219: {
      const std::string text(buffer, length > 0 ? length : 0);
      const char* v = length > 0 ? text.c_str() : nullptr;
      if (id == 209) env->ldapServers->setServer(v);
      if (id == 210) env->ldapServers->setUser(v);
      if (id == 211) env->ldapServers->setPassword(v);
      if (id == 219) env->ldapServers->setDriverPath(v);
      return 0;
    }
    case 213:
      setText(env->pkcs11DriverPath, buffer, length, false);
      env->rainbow = NTX_ACCELERATOR_RAINBOW_CS_OFF;
      env->ncipher = NTX_ACCELERATOR_NCIPHER_NF_OFF;
      env->rainbowDefault = env->ncipherDefault = false;
      return 0;
    case 214: if (length > 0) setText(env->tokenLabel, buffer, length, false); return 0;
    case 215: if (length > 0) setText(env->tokenPassword, buffer, length, true); return 0;
    case 221: setText(env->ocspUrl, buffer, length, false); return 0;
    case 222: setText(env->ocspSigningKeyLabel, buffer, length, false); return 0;
    case 223: setText(env->ocspProxyName, buffer, length, false); return 0;
    case 225: setText(env->httpProxyName, buffer, length, false); return 0;
    case 230: case 231:
      if (length < 1 || buffer[length - 1] != 0) return NTX_ATTRIBUTE_INVALID_LENGTH;
      env->serverName.assign(buffer, static_cast<std::size_t>(length));
      env->serverNameCritical = id == 231;
      return 0;
    case 232: case 233: {
      if (length < 1 || buffer[length - 1] != 0) return NTX_ATTRIBUTE_INVALID_LENGTH;
      const void* z = std::memchr(buffer, 0, static_cast<std::size_t>(length));
      const std::size_t nameLen = static_cast<const char*>(z) - buffer;
      if (nameLen + 1 >= static_cast<std::size_t>(length)) return NTX_ATTRIBUTE_INVALID_LENGTH;
      const std::string name(buffer, nameLen);
      const std::string label(buffer + nameLen + 1);
      env->serverNameList[name] = label;
      env->serverNameListCritical = id == 233;
      ssl_tracef(SSL_TRACE_INFO, "name: %s", name.c_str());
      ssl_tracef(SSL_TRACE_INFO, "  keylabel: %s", label.c_str());
      ssl_tracef(SSL_TRACE_INFO, "table size: %zu", env->serverNameList.size());
      std::size_t i = 0;
      for (const auto& e : env->serverNameList)
        ssl_tracef(SSL_TRACE_INFO, "%zu name: %s label: %s", i++, e.first.c_str(), e.second.c_str());
      return 0;
    }
    case 245: {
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
    case 246: {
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
    case 249: env->mscngCrypto.assign(buffer, length > 0 ? length : 0); return 0;
    case 250: env->mscngStorage.assign(buffer, length > 0 ? length : 0); return 0;
    case 251:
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
    case 201: return returnText(out, length, env->keyringFile);
    case 203: return returnText(out, length, env->block.keyLabel);
    case 204: return returnText(out, length, env->stashFile);
    case 209: return returnText(out, length, ldap.server);
    case 210: return returnText(out, length, ldap.user);
    case 219: return returnText(out, length, ldap.driverPath);
    case 213: return returnText(out, length, env->pkcs11DriverPath);
    case 214: return returnText(out, length, env->tokenLabel);
    case 220: return returnText(out, length, env->version);
    case 221: return returnText(out, length, env->ocspUrl);
    case 222: return returnText(out, length, env->ocspSigningKeyLabel);
    case 223: return returnText(out, length, env->ocspProxyName);
    case 225: return returnText(out, length, env->httpProxyName);
    case 226: {
      if (env->state != 1) return NTX_INVALID_STATE;
      std::string text;
      for (const auto& e : env->context->implementationMap()) text += e.first + "   " + e.second + "\n";
      env->factoryMap.assign(text.data(), text.size(), false);
      *out = env->factoryMap.value.c_str();
      *length = static_cast<int>(env->factoryMap.value.size() + 1);
      return 0;
    }
    case 245: {
      const std::string& text = env->sigAlgs->getAPIBuffer();
      *out = text.c_str();
      *length = static_cast<int>(std::strlen(text.c_str()));
      return 0;
    }
    case 246:
      *out = static_cast<const char*>(env->userEnvironment);
      *length = 0;
      return 0;
    case 249:
      *out = env->mscngCrypto.data();
      *length = static_cast<int>(env->mscngCrypto.size());
      return 0;
    case 250:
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
    case 200:
      if (!c->userData.empty()) explicit_bzero(c->userData.data(), c->userData.size());
      c->userData.assign(buffer, length > 0 ? length : 0);
      c->userDataSet = length > 0;
      return 0;
    case 203: setText(c->block.keyLabel, buffer, length, false); return 0;
    case 217:
      if (length < 0 || length > 16) return NTX_PEERID_LENGTH_ERROR;
      setText(c->peerId, buffer, length, false);
      return 0;
    default:
      return NTX_ATTRIBUTE_INVALID_ID;
  }
}

// Connection getters that need the protocol handle.
int connGetBuffer(SSLConnectionHandle* c, int id, const char** out, int* length) {
  ListId l;
  if (cipherListId(id, l)) return returnText(out, length, cipherListText(c->block, l));
  SSLHandle* ph = c->protocolHandle;
  const NtxSSLSessionData* s = ph && ph->session ? ph->session->data() : nullptr;
  switch (id) {
    case 200:
      *out = c->userData.data();
      *length = static_cast<int>(c->userData.size());
      return 0;
    case 203: return returnText(out, length, c->block.keyLabel);
    case 207: case 244: {
      if (!ph) return NTX_INVALID_STATE;
      const NTXBuffer& suite = s->cipherSpec;
      uint32_t code = 0;
      for (unsigned i = 0; i < suite.getLength(); ++i) code = code << 8 | suite.getValue()[i];
      if (ph->versionMajor == 2) {
        std::snprintf(c->resultText, sizeof c->resultText, "%X", code);
      } else if (id == 207) {
        std::snprintf(c->resultText, sizeof c->resultText, "%02X", code & 0xFFFF);
      } else {
        const char* name = CipherSuite::getCipherSpecName(code & 0xFFFF);
        std::snprintf(c->resultText, sizeof c->resultText, "%s", name ? name : "");
      }
      return returnText(out, length, c->resultText);
    }
    case 208: {
      if (!ph) return NTX_INVALID_STATE;
      const char* t = "UNDEFINED";
      if (ph->versionMajor == 2) t = "SSLV2";
      else if (ph->versionMajor == 3)
        t = ph->versionMinor == 1 ? "TLSV0" : ph->versionMinor == 2 ? "TLSV11" : ph->versionMinor == 3 ? "TLSV12" : "SSLV3";
      return returnText(out, length, t);
    }
    case 212: return returnText(out, length, c->sessionId);
    case 217:
      if (!c->peerId.set) {
        *length = 0;
        return 0;
      }
      return returnText(out, length, c->peerId);
    case 234:
      if (s && s->serverName.getLength()) {
        c->serverName.assign(reinterpret_cast<const char*>(s->serverName.getValue()), s->serverName.getLength(), false);
        return returnText(out, length, c->serverName);
      }
      *length = 0;
      return 0;
    case 239:
      if (s && s->peerCertificate.getLength()) {
        *out = reinterpret_cast<const char*>(s->peerCertificate.getValue());
        *length = static_cast<int>(s->peerCertificate.getLength());
        return 0;
      }
      *length = 0;
      return 0;
    case 247:
      if (!s) return NTX_INVALID_STATE;
      return returnText(out, length, s->compressionMethod == 0 ? "NONE" : s->compressionMethod == 1 ? "DEFLATE" : "INVALID");
    case 224: case 235: case 248: case 252: {
      // The validation logs of the last validation; empty: length 0, output unchanged.
      SSLText& t = id == 224 ? c->logUnknownRevocation : id == 235 ? c->logValidationFail
                 : id == 248 ? c->logValidation : c->logUnknownRevocationNoAia;
      std::string text;
      if (const NTXVALMethod::OBJECT* v = c->validator ? c->validator->getValidationMethod() : nullptr) {
        if (id == 248) text = v->logText.c_str();
        if (id == 235) text = v->valFailSubjectNames.c_str();
        if (id == 224 && v->ocspUndetermined) text = v->unknownRevocationSubjectNames.c_str();
        if (id == 252) text = v->unknownRevocationSubjectNamesNoAIA.c_str();
      }
      if (text.empty()) {
        *length = 0;
        return 0;
      }
      t.assign(text.data(), text.size(), false);
      return returnText(out, length, t);
    }
    default:
      return NTX_ATTRIBUTE_INVALID_ID;
  }
}

// ---- numbers ----

int envSetNumeric(SSLEnvironmentHandle* env, int id, int v) {
  auto ranged = [&](auto& field, long lo, long hi) -> int {
    if (v < lo || v > hi) return NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
    field = v;
    return 0;
  };
  constexpr long kMax = 0x7FFFFFFF;
  switch (id) {
    case 301: return ranged(env->v2SessionTimeout, 0, 100);
    case 302: return ranged(env->v3SessionTimeout, 0, 86400);
    case 303: env->ldapServers->setPort(v); return 0;
    case 304: return ranged(env->v2CacheSize, 0, 2047);
    case 305: return ranged(env->v3CacheSize, 0, kMax);
    case 306: return env->ldapServers->selectEntry(v) == 0 ? 0 : NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
    case 307: return ranged(env->ldapReconnectionPeriod, 0, 86400);
    case 308: return ranged(env->crlCacheLifetime, 0, kMax);
    case 309: return ranged(env->crlCacheSize, 0, kMax);
    case 310: return ranged(env->block.socketTimeout, 0, kMax);
    case 312: env->ocspProxyPort = v; return 0;
    case 313: return ranged(env->ocspSignatureAlgorithm, 0, 2);
    case 314: env->ldapServers->setVersion(v); return 0;
    case 315: return ranged(env->ocspMaxResponse, 100, kMax);
    case 316: return ranged(env->cdpMaxResponse, 100, kMax);
    case 317: env->httpProxyPort = v; return 0;
    case 318: return ranged(env->ocspTimeout, 0, kMax);
    case 319: return ranged(env->cdpTimeout, 0, kMax);
    case 320: return ranged(env->maxMessageSize, 0, kMax);
    case 321:
      if (v == 16384) {
        env->maxFragment = 0;
        return 0;
      }
      if (v != 512 && v != 1024 && v != 2048 && v != 4096) return NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
      env->maxFragment = v;
      env->block.protocolMask &= ~kFipsMask;
      env->block.sslv2Hello = false;
      return 0;
    case 322: case 323: {
      const int rc = ranged(env->extendedRandomSize, 0, kMax);
      if (rc == 0) env->extendedRandomCritical = id == 323;
      return rc;
    }
    case 324: return ranged(env->ocspNonceSize, 0, kMax);
    case 325: return ranged(env->prng, 0, kMax);
    case 326: return ranged(env->numeric326, 0, kMax);
    case 327: return ranged(env->numeric327, 0, kMax);
    case 328: return ranged(env->trng, 0, 1);
    case 329: return ranged(env->cbcProtection, 0, 3);
    case 331: env->closeLockTimeout = v; return 0;
    case 332: return ranged(env->minRsaKeySize, 0, kMax);
    default: return NTX_ATTRIBUTE_INVALID_ID;
  }
}

int envGetNumeric(SSLEnvironmentHandle* env, int id, int* out) {
  auto give = [&](int64_t v) {
    *out = static_cast<int>(v);
    return 0;
  };
  switch (id) {
    case 301: return give(env->v2SessionTimeout);
    case 302: return give(env->v3SessionTimeout);
    case 303: return give(env->ldapServers->current().port);
    case 304: return give(env->v2CacheSize);
    case 305: return give(env->v3CacheSize);
    case 307: return give(env->ldapReconnectionPeriod);
    case 308: return give(env->crlCacheLifetime);
    case 309: return give(env->crlCacheSize);
    case 310: return give(env->block.socketTimeout);
    case 312: return give(env->ocspProxyPort);
    case 313: return give(env->ocspSignatureAlgorithm);
    case 314: return give(env->ldapServers->current().version);
    case 315: return give(env->ocspMaxResponse);
    case 316: return give(env->cdpMaxResponse);
    case 317: return give(env->httpProxyPort);
    case 318: return give(env->ocspTimeout);
    case 319: return give(env->cdpTimeout);
    case 320: return give(env->maxMessageSize);
    case 321: return give(env->maxFragment);
    case 322: case 323: return give(env->extendedRandomSize);
    case 324: return give(env->ocspNonceSize);
    case 325: return give(env->prng);
    case 326: return give(env->numeric326);
    case 327: return give(env->numeric327);
    case 328: return give(env->trng);
    case 329: return give(env->cbcProtection);
    case 331: return give(env->closeLockTimeout);
    case 332: return give(env->minRsaKeySize);
    default: return NTX_ATTRIBUTE_INVALID_ID;
  }
}

// ---- enumerations ----

// 0 is false, anything else true.
bool truth(int v) { return v != 0; }

int setProtocolBit(SSLCopiedBlock& block, int bit, bool on) {
  if (on) block.protocolMask |= bit;
  else block.protocolMask &= ~bit;
  block.protocolMaskDefault = false;
  return 0;
}

// The protocol ids on either handle: -1 when id is none of them.
int setProtocol(SSLCopiedBlock& block, int id, int v) {
  switch (id) {
    case 403:
      if (v == 510 || v == 1) return setProtocolBit(block, SSL_PROTOCOL_SSLV2, true);
      if (v == 511 || v == 0) return setProtocolBit(block, SSL_PROTOCOL_SSLV2, false);
      return NTX_ATTRIBUTE_INVALID_ENUMERATION;
    case 404:
      if (v == 512 || v == 1) return setProtocolBit(block, SSL_PROTOCOL_SSLV3, true);
      if (v == 513 || v == 0) return setProtocolBit(block, SSL_PROTOCOL_SSLV3, false);
      return NTX_ATTRIBUTE_INVALID_ENUMERATION;
    case 407:
      if (v == 518 || v == 1) return setProtocolBit(block, SSL_PROTOCOL_TLSV10, true);
      if (v == 519 || v == 0) return setProtocolBit(block, SSL_PROTOCOL_TLSV10, false);
      return NTX_ATTRIBUTE_INVALID_ENUMERATION;
    case 436: return setProtocolBit(block, SSL_PROTOCOL_TLSV10, truth(v));
    case 437: return setProtocolBit(block, SSL_PROTOCOL_TLSV11, truth(v));
    case 438: return setProtocolBit(block, SSL_PROTOCOL_TLSV12, truth(v));
    default: return -1;
  }
}

int getProtocol(const SSLCopiedBlock& block, int id, int* out) {
  const int m = block.protocolMask;
  switch (id) {
    case 403: *out = (m & SSL_PROTOCOL_SSLV2) ? 510 : 511; return 0;
    case 404: *out = (m & SSL_PROTOCOL_SSLV3) ? 512 : 513; return 0;
    case 407: *out = (m & SSL_PROTOCOL_TLSV10) ? 518 : 519; return 0;
    case 436: *out = (m & SSL_PROTOCOL_TLSV10) ? 1 : 0; return 0;
    case 437: *out = (m & SSL_PROTOCOL_TLSV11) ? 1 : 0; return 0;
    case 438: *out = (m & SSL_PROTOCOL_TLSV12) ? 1 : 0; return 0;
    default: return -1;
  }
}

bool isServerType(int t) { return t == 508 || t == 509 || t == 594; }

int suiteBOn(SSLEnvironmentHandle* env, int id) {
  if (id == 454) env->suiteB = env->suiteB128 = env->suiteB192 = true;
  if (id == 455) env->suiteB128 = true;
  if (id == 456) env->suiteB192 = true;
  env->block.protocolMask = SSL_PROTOCOL_TLSV12;
  env->block.protocolMaskDefault = false;
  env->block.sslv2Hello = false;
  if (id == 454) env->block.cipherSuite->setSuiteBCipherSpecs();
  if (id == 455) env->block.cipherSuite->setSuiteB128BitCipherSpecs();
  if (id == 456) env->block.cipherSuite->setSuiteB192BitCipherSpecs();
  NTXSigAlgList::NameList names;
  NTXSigAlgList::parse(id == 456 ? "NTX_TLS_SIGALG_ECDSA_WITH_SHA384"
                                 : "NTX_TLS_SIGALG_ECDSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA384",
                       names, ", ");
  env->sigAlgs->setSigAlgString(names);
  return 0;
}

int ccMode(SSLEnvironmentHandle* env, int v) {
  switch (v) {
    case 555: env->ccDisableStash = true; return 0;
    case 556: env->ccDisableStash = false; return 0;
    case 557:
      if (env->baseCrypto == NTX_BASE_CRYPTO_RSA) {
        ssl_trace(SSL_TRACE_INFO, "FIPS mode on was specified, conflicts with crypto library RSA");
        return NTX_CONFLICTING_ATTRIBUTE_SETTING;
      }
      env->crxFipsMode = NTX_CRX_FIPS_MODE_PROCESSING_ON;
      env->tdeaRestriction = env->tdeaKeyCheck = true;
      env->ccFips = true;
      sslFipsOn(env);
      return 0;
    case 558:
      env->sslFipsMode = NTX_SSL_FIPS_MODE_PROCESSING_OFF;
      env->crxFipsMode = 0;
      env->ccFips = false;
      return 0;
    case 559: env->ccStrongPassword = true; return 0;
    case 560: env->ccStrongPassword = false; return 0;
    case 563: env->ccStrongKdb = true; return 0;
    case 564: env->ccStrongKdb = false; return 0;
    case 567: env->ccResidualProtection = true; return 0;
    case 568: env->ccResidualProtection = false; return 0;
    case 561: case 562: case 565: case 566: case 597: case 598: return 0;
    default: return NTX_ATTRIBUTE_INVALID_ENUMERATION;
  }
}

// A two-valued enumeration into a bool: on and off values.
int pair(bool& field, int v, int on, int off) {
  if (v == on) field = true;
  else if (v == off) field = false;
  else return NTX_ATTRIBUTE_INVALID_ENUMERATION;
  return 0;
}

int pair32(int32_t& field, int v, int a, int b) {
  if (v != a && v != b) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
  field = v;
  return 0;
}

bool* flagOf(SSLEnvironmentHandle* env, int id) {
  switch (id) {
    case 426: return &env->ocspEnable;
    case 427: return &env->ocspNonceCheck;
    case 428: return &env->ocspNonceGeneration;
    case 429: return &env->uriCdpDisable;
    case 430: return &env->ekuCheck;
    case 431: return &env->p11OnlyTrusted;
    case 432: return &env->nonCriticalBasicConstraint;
    case 433: return &env->desFipsDeprecation;
    case 434: return &env->p11RsaPaddingProtection;
    case 439: return &env->block.sslv2Hello;
    case 440: return &env->certStatusRequest;
    case 441: return &env->binaryDnMatching;
    case 443: return &env->allowAbbreviated;
    case 444: case 469: return &env->clientDeflate;
    case 446: return &env->allowAnyRenegotiation;
    case 447: return &env->onlyExtended;
    case 448: return &env->extendedIndication;
    case 449: return &env->indicationScsv;
    case 450: return &env->indicationExtension;
    case 451: return &env->criticalClient;
    case 452: return &env->criticalServer;
    case 453: return &env->peerIdentityCheck;
    case 457: return &env->certReqDnList;
    case 458: return &env->cryptoSelfTest;
    case 459: return &env->mscng;
    case 460: return &env->mscngSmartCard;
    case 461: return &env->mscapi;
    case 462: return &env->block.certMessageNoRoot;
    case 463: return &env->tdeaRestriction;
    case 464: return &env->tdeaKeyCheck;
    case 465: return &env->aesniDisable;
    case 466: return &env->strictSigAlg;
    case 467: return &env->alertSpecificError;
    case 468: return &env->strictClientVersion;
    case 470: return &env->serverDeflate;
    case 471: return &env->strictPad;
    case 472: return &env->strictPadSsl;
    case 482: return &env->rc4Restriction;
    default: return nullptr;
  }
}

int envSetEnum(SSLEnvironmentHandle* env, int id, int v) {
  const int p = setProtocol(env->block, id, v);
  if (p >= 0) {
    if (id == 438 && truth(v)) env->block.sslv2Hello = false;
    return p;
  }
  if (bool* flag = flagOf(env, id)) {
    *flag = truth(v);
    return 0;
  }
  const bool validation901 = env->validation.validate && env->validation.kind == 901;
  switch (id) {
    case 401:
      if (v != 503 && v != 505) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      if (v == 505 && validation901 && isServerType(env->block.sessionType)) return NTX_CONFLICTING_VALIDATION_SETTING;
      env->clientAuthType = v;
      return 0;
    case 402:
      if (v != 507 && v != 508 && v != 509 && v != 594) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      env->block.sessionType = v;
      return 0;
    case 408: {
      const int rc = pair32(env->rainbow, v, 530, 531);
      if (rc == 0) env->rainbowDefault = false;
      return rc;
    }
    case 409: {
      const int rc = pair32(env->ncipher, v, 532, 533);
      if (rc == 0) env->ncipherDefault = false;
      return rc;
    }
    case 410:
      if (v != 534 && v != 535) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      if (v == 535 && validation901 && env->block.sessionType == 507) return NTX_CONFLICTING_VALIDATION_SETTING;
      env->serverAuthType = v;
      return 0;
    case 411:
      if (v == 536) env->closeOption = 1;
      else if (v == 537) env->closeOption = 2;
      else return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      return 0;
    case 412: return pair32(env->ldapRequiredAtInit, v, 538, 539);
    case 414:
      if (v != 542 && v != 543) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      NTXCMSGlobal::setT61asLatin1(v == 542);
      return 0;
    case 415:
      if (v != 544 && v != 545) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      if (v == 544 && env->baseCrypto == NTX_BASE_CRYPTO_RSA) {
        ssl_trace(SSL_TRACE_INFO, "FIPS mode on was specified, conflicts with crypto library RSA");
        return NTX_CONFLICTING_ATTRIBUTE_SETTING;
      }
      env->fipsMode = v;
      env->sslFipsMode = v == 544 ? NTX_SSL_FIPS_MODE_PROCESSING_ON : NTX_SSL_FIPS_MODE_PROCESSING_OFF;
      env->crxFipsMode = v == 544 ? NTX_CRX_FIPS_MODE_PROCESSING_ON : 0;
      return 0;
    case 416:
      if (v != 546 && v != 547 && v != 548) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      if (v == 546 && env->crxFipsMode == NTX_CRX_FIPS_MODE_PROCESSING_ON) {
        ssl_trace(SSL_TRACE_INFO, "Crypto library RSA was specified, conflicts with FIPS (or CRX_FIPS) processing mode on");
        return NTX_CONFLICTING_ATTRIBUTE_SETTING;
      }
      env->baseCrypto = v;
      return 0;
    case 417:
      switch (v) {
        case 549: case 550: env->p11Symmetric = v == 549; return 0;
        case 551: case 552: env->p11Digest = v == 551; return 0;
        case 553: case 554: env->p11Random = v == 553; return 0;
        case 571: case 572: env->p11PublicKeyGen = v == 571; return 0;
        default: return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      }
    case 418: return ccMode(env, v);
    case 419: return pair(env->restrictedCoalescing, v, 570, 569);
    case 420:
      if (v == 573) sslFipsOn(env);
      else if (v == 574) env->sslFipsMode = v;
      else return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      return 0;
    case 421:
      if (v != 575 && v != 576 && v != 0) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      if (v == 575 && env->baseCrypto == NTX_BASE_CRYPTO_RSA) {
        ssl_trace(SSL_TRACE_INFO, "CRX FIPS mode on was specified, conflicts with crypto library RSA");
        return NTX_CONFLICTING_ATTRIBUTE_SETTING;
      }
      env->crxFipsMode = v;
      return 0;
    case 422: return pair(env->pkixValidation, v, 577, 578);
    case 423: return pair(env->block.allowUnauthenticatedResume, v, 588, 589);
    case 424: return pair(env->socketMutex, v, 590, 591);
    case 425: return pair(env->block.sessionProtectionIO, v, 592, 593);
    case 435: env->ocspViaPost = !truth(v); return 0;
    case 442: env->allowAnyRenegotiation = !truth(v); return 0;
    case 445: env->serverDeflate = !truth(v); return 0;
    case 454: case 455: case 456:
      if (truth(v)) return suiteBOn(env, id);
      if (id == 454) env->suiteB = env->suiteB128 = env->suiteB192 = false;
      if (id == 455) env->suiteB128 = false;
      if (id == 456) env->suiteB192 = false;
      return 0;
    case 477: {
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
    default:
      return NTX_ATTRIBUTE_INVALID_ID;
  }
}

int envGetEnum(SSLEnvironmentHandle* env, int id, int* out) {
  if (getProtocol(env->block, id, out) == 0) return 0;
  if (bool* flag = flagOf(env, id)) {
    *out = *flag ? 1 : 0;
    return 0;
  }
  auto give = [&](int v) {
    *out = v;
    return 0;
  };
  switch (id) {
    case 401: return give(env->clientAuthType);
    case 402: return give(env->block.sessionType);
    case 408: return give(env->rainbow);
    case 409: return give(env->ncipher);
    case 410: return give(env->serverAuthType);
    case 411: return give(env->closeOption == 1 ? 536 : 537);
    case 412: return give(env->ldapRequiredAtInit);
    case 413: return give(540);
    case 414: return give(NTXCMSGlobal::treatT61asLatin1() ? 542 : 543);
    case 415: return give(env->fipsMode);
    case 416: return give(env->baseCrypto);
    case 420: return give(env->sslFipsMode);
    case 421: return give(env->crxFipsMode);
    case 422: return give(env->pkixValidation ? 577 : 578);
    case 423: return give(env->block.allowUnauthenticatedResume ? 588 : 589);
    case 424: return give(env->socketMutex ? 590 : 591);
    case 425: return give(env->block.sessionProtectionIO ? 592 : 593);
    case 435: return give(env->ocspViaPost ? 0 : 1);
    case 442: return give(env->allowAnyRenegotiation ? 0 : 1);
    case 445: return give(env->serverDeflate ? 0 : 1);
    case 454: return give(env->suiteB ? 1 : 0);
    case 455: return give(env->suiteB128 ? 1 : 0);
    case 456: return give(env->suiteB192 ? 1 : 0);
    case 477: return give(env->sp800131a ? 1 : 0);
    default: return NTX_ATTRIBUTE_INVALID_ID;
  }
}

int connSetEnum(SSLConnectionHandle* c, int id, int v) {
  const int p = setProtocol(c->block, id, v);
  if (p >= 0) return p;
  switch (id) {
    case 402:
      if (v != 507 && v != 508 && v != 509 && v != 594) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      c->block.sessionType = v;
      return 0;
    case 425: return pair(c->block.sessionProtectionIO, v, 592, 593);
    case 462: c->block.certMessageNoRoot = truth(v); return 0;
    default: return NTX_ATTRIBUTE_INVALID_ID;
  }
}

int connGetEnum(SSLConnectionHandle* c, int id, int* out) {
  if (getProtocol(c->block, id, out) == 0) return 0;
  SSLHandle* ph = c->protocolHandle;
  switch (id) {
    case 402: *out = c->block.sessionType; return 0;
    case 405:
      if (!ph) return NTX_INVALID_STATE;
      if (ph->versionMajor == 2) *out = 514;
      else if (ph->versionMinor == 0) *out = 515;
      else if (ph->versionMinor == 1) *out = 520;
      else if (ph->versionMinor == 2) *out = 595;
      else *out = 596;
      return 0;
    case 406:
      if (!ph) return NTX_INVALID_STATE;
      *out = ph->session && ph->session->data()->newSession ? 516 : 517;
      return 0;
    case 425: *out = c->block.sessionProtectionIO ? 592 : 593; return 0;
    case 462: *out = c->block.certMessageNoRoot ? 1 : 0; return 0;
    default: return NTX_ATTRIBUTE_INVALID_ID;
  }
}

bool setterAllowed(void* h, int id) {
  if (isEnvironmentHandle(h)) return static_cast<SSLEnvironmentHandle*>(h)->state == 0;
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(h);
  return c->state == 1 || (id == 203 && c->keyLabelWindow == 1);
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
    if (rc == 0 && !secretBuffer(id) && *buffer && *length > 0 && id != 239)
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
    if (id == 300) {
      c->fd = value;
      return 0;
    }
    if (id == 310) {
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
        case 300: *value = c->fd; break;
        case 310: *value = static_cast<int>(c->block.socketTimeout); break;
        case 311: *value = c->lastValidationError; break;
        case 330: *value = c->alertLevel * 256 + c->alertDescription; break;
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
