/*
 * Connects the SSL layer to the certificate and crypto core: it picks the handle's own key, checks
 * peer chains, runs RSA operations, describes certificates as element arrays and handles OCSP
 * stapling. Many functions run their core calls inside bridge, so callers see status codes instead
 * of exceptions. handle->ownKey is the main shared state: cms_setSSLKey or
 * cms_processServerIssuersList sets it, and the chain, private-key and OCSP fetch functions read
 * it. The context and its provider are reached through handle, connection and environment.
 */
#include "kit/ssl/sslcms.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "kit/core/asn1/names/ntxasngeneralname.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/val/ntxocsp.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslkey.h"
#include "kit/ssl/sslsession.h"

namespace {

// Null as soon as one link is missing, so callers need a single test.
NTXContext* contextOf(SSLHandle* h) {
  return h && h->connection && h->connection->environment ? h->connection->environment->context : nullptr;
}

const NTXKRYAlgorithmFactory* providerOf(NTXContext* c) { return c ? c->provider() : nullptr; }

// The record with this label in the connection's own key vector, or null.
const NTXKeyRecord* connectionKeyRecord(const SSLConnectionHandle* c, const char* label) {
  if (!c || !c->ownKeys || !label) return nullptr;
  for (int32_t i = 0; i < c->ownKeys->capacity(); ++i) {
    const NTXKeyRecord* r = (*c->ownKeys)[i];
    if (r && r->label.getLength() != 0 && std::strcmp(reinterpret_cast<const char*>(r->label.getValue()), label) == 0)
      return r;
  }
  return nullptr;
}

// The body of a guarded bridge call: exceptions become status codes.
template <class F>
int bridge(F&& f) {
  // ssl_currentExceptionToStatus takes no argument, so it has to run inside the handler, while the
  // exception is still the current one. Outputs that f wrote before throwing are not undone here.
  try {
    return f();
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

// The element owns a malloc copy of the bytes, which is released with free. One extra byte holds a
// closing NUL that cert_data_l does not count: a text of 5 bytes takes 6.
void appendElement(std::vector<CertDataElement>& out, int id, const std::string& text) {
  CertDataElement e;
  e.cert_data_id = id;
  e.cert_data_l = static_cast<int32_t>(text.size());
  e.cert_data = static_cast<unsigned char*>(std::malloc(text.size() + 1));
  if (!e.cert_data) throw std::bad_alloc();
  std::memcpy(e.cert_data, text.data(), text.size());
  e.cert_data[text.size()] = 0;
  out.push_back(e);
}

// The value of the name's most specific common name, or empty.
std::string commonNameOf(const std::string& rfc2253) {
  // Least significant first: the first "CN=" component of the text.
  std::size_t pos = 0;
  // Splits at ',' or '+', where a backslash protects the character after it. "O=x,CN=a\,b" has the
  // parts "O=x" and "CN=a\,b", and the result is "a\,b" with its backslash kept.
  while (pos < rfc2253.size()) {
    std::size_t end = pos;
    bool escaped = false;
    for (; end < rfc2253.size(); ++end) {
      if (escaped) {
        escaped = false;
        continue;
      }
      if (rfc2253[end] == '\\') escaped = true;
      else if (rfc2253[end] == ',' || rfc2253[end] == '+') break;
    }
    const std::string rdn = rfc2253.substr(pos, end - pos);
    if (rdn.compare(0, 3, "CN=") == 0) return rdn.substr(3);
    pos = end + 1;
  }
  return std::string();
}

// DER: a tag, its length and the content.
void derAppend(std::vector<unsigned char>& out, unsigned char tag, const std::vector<unsigned char>& content) {
  out.push_back(tag);
  const std::size_t n = content.size();
  // Below 128 the length is a single byte. From there on its bytes are collected lowest first and
  // written in reverse, behind a byte holding their count: 300 gives 82 01 2C.
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
  } else {
    unsigned char len[8];
    int k = 0;
    for (std::size_t v = n; v; v >>= 8) len[k++] = static_cast<unsigned char>(v);
    out.push_back(static_cast<unsigned char>(0x80 | k));
    while (k) out.push_back(len[--k]);
  }
  out.insert(out.end(), content.begin(), content.end());
}

// A positive INTEGER from unsigned big-endian bytes.
std::vector<unsigned char> derUnsigned(const NTXBuffer& b) {
  const unsigned char* p = b.getValue();
  std::size_t n = b.getLength();
  while (n > 1 && *p == 0) ++p, --n;
  std::vector<unsigned char> content;
  // A zero byte in front keeps the value positive when the top bit is set, and gives an empty
  // buffer the value 0. 00 80 is stripped to 80 and comes out as 02 02 00 80.
  if (n == 0 || (p[0] & 0x80)) content.push_back(0);
  content.insert(content.end(), p, p + n);
  std::vector<unsigned char> out;
  derAppend(out, 0x02, content);
  return out;
}

// The value of the certificate's first extension of the identifier; false when it has
// none or the value cannot be had.
bool extensionValue(const NTXASNx509Certificate& c, const unsigned (&oid)[4], unsigned char** bytes,
                    unsigned* length) {
  if (!c.tbsCertificate.extensions.is_present()) return false;
  const NTXASNx509Extensions& exts = c.tbsCertificate.extensions.inner;
  for (int i = 0; i < exts.get_child_count(); ++i) {
    const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
    // The search ends at the first match even when its value cannot be read; a later extension
    // with the same identifier is not looked at.
    if (e && e->extnID.is_equal(oid, 4)) return e->extnValue.get_value(*bytes, *length) == 0;
  }
  return false;
}

// True when the certificate's extended key usage holds the step-up usage; a value that
// does not decode holds none.
bool allowsStepUp(const NTXASNx509Certificate& c) {
  static const unsigned kExtKeyUsage[] = {2, 5, 29, 37};
  static const unsigned kStepUpUsage[] = {2, 16, 840, 1, 113730, 4, 1};
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  if (!extensionValue(c, kExtKeyUsage, &bytes, &length)) return false;
  NTXASNExtKeyUsage usages;
  NTXASNCBuffer cursor(bytes, length);
  if (usages.read(cursor) != 0) return false;
  for (int u = 0; u < usages.get_child_count(); ++u)
    if (usages.get_element(static_cast<unsigned>(u))->is_equal(kStepUpUsage, 7)) return true;
  return false;
}

// The DNS names and IP addresses of the subject alternative names; a value that does
// not decode adds nothing.
void appendAltNames(std::vector<CertDataElement>& out, const NTXASNx509Certificate& c) {
  static const unsigned kSubjectAltName[] = {2, 5, 29, 17};
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  if (!extensionValue(c, kSubjectAltName, &bytes, &length)) return;
  NTXASNGeneralNames names;
  NTXASNCBuffer cursor(bytes, length);
  if (names.read(cursor) != 0) return;
  for (int a = 0; a < names.get_child_count(); ++a) {
    const NTXASNGeneralName& g = *names.get_element(static_cast<unsigned>(a));
    if (g.selected() == NTXASNGeneralName::DNS_NAME) {
      NTXASNBuffer b;
      if (g.dNSName.inner.get_value_IA5(b) == 0)
        appendElement(out, NTX_CERT_SAN_DNS, std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length()));
    } else if (g.selected() == NTXASNGeneralName::IP_ADDRESS) {
      unsigned char* ip = nullptr;
      unsigned n = 0;
      // Addresses go out as raw bytes, 4 for IPv4 or 16 for IPv6, not as text. Another length is
      // skipped.
      if (g.iPAddress.inner.get_value(ip, n) == 0 && (n == 4 || n == 16))
        appendElement(out, NTX_CERT_SAN_IPADDR, std::string(reinterpret_cast<const char*>(ip), n));
    }
  }
}

// A received key over 8192 bits is refused before any use.
void checkKeySize(const NTXASNx509Certificate& c) {
  // The limit itself is allowed: 8192 bits pass, 8193 raise.
  if (NTXKRYUtility::getKeySizeInBits(c.tbsCertificate.subjectPublicKeyInfo) > 8192)
    throw NTXException(NTX_SRC, __LINE__, 575031, NTXString("key over 8192 bits"));
}

}  // namespace

std::string ssl_nameText(const NTXASNx500Name& name) {
  return NTXASNUtility::getRFC2253String(name, true, NTXASN_STRREP_UTF8).c_str();
}

// Picks the key by label, or the context's first own key when label is null or empty, and stores
// its record in handle->ownKey. An unknown label is refused with 12. ownKey changes only on
// success, so after a failure the handle keeps what it had.
int cms_setSSLKey(const char* label, int handshakeType, SSLHandle* handle) {
  SSL_SENTRY("cms_setSSLKey");
  return bridge([&] {
    NTXContext* ctx = contextOf(handle);
    if (!ctx) return SSL_STATUS_UNKNOWN;
    const NTXOwnKeyEntry* key = nullptr;
    if (label && *label) {
      key = ctx->findOwnKey(label);
      if (!key) return 12;
    } else if (!ctx->ownKeys().empty()) {
      key = &ctx->ownKeys().front();
    }
    const bool needsKey = handshakeType != 0 && handshakeType != 4;  // a server's
    const NTXKeyRecord* record = key ? ctx->keyRecordOf(*key) : nullptr;
    if (record && record->initStatus != 0) {
      // A record whose load failed is an error when the caller named it or the handshake needs a
      // key. Otherwise it is dropped: with no label and type 0, ownKey becomes null and the result
      // is 0.
      if ((label && *label) || needsKey) return record->initStatus;
      record = nullptr;
    }
    if (!record && needsKey) return SSL_STATUS_NO_CERTIFICATE;
    handle->ownKey = record;
    return 0;
  });
}

// Status 0 with an empty out means there is no own key, so callers must look at the size too.
int cms_getMyCertChain(SSLHandle* handle, std::vector<unsigned char>& out) {
  out.clear();
  if (!handle || !handle->ownKey) return 0;
  // The record's list, already in wire form.
  const NTXBuffer& list = handle->ownKey->certificateList;
  out.assign(list.getValue(), list.getValue() + list.getLength());
  return 0;
}

int cms_getMyPrivateKeySizeInBit(SSLHandle* handle, int* bits) {
  if (!handle || !handle->ownKey) {
    ssl_trace(SSL_TRACE_ERROR, "UNKNOWN_ERROR set: SSL Handle doesn't have a certificate.");
    return SSL_STATUS_UNKNOWN;
  }
  return bridge([&] {
    *bits = static_cast<int>(handle->ownKey->keySizeBits);
    return 0;
  });
}

// bytes starts with the leaf's DER, with no length in front; further entries follow, each behind a
// 3-byte length. With validatePeer off nothing is decoded and stepUpApproved keeps its earlier
// value.
int cms_validateCertChain(SSLHandle* handle, const unsigned char* bytes, std::size_t length, std::size_t leafLength) {
  SSL_SENTRY("cms_validateCertChain");
  if (!handle->validatePeer) return 0;
  return bridge([&]() -> int {
    NTXContext* ctx = contextOf(handle);
    if (!ctx) return SSL_STATUS_UNKNOWN;
    // Must come before the leaf is decoded, since leafLength bounds that read. It also keeps the
    // unsigned length - pos below from wrapping.
    if (leafLength > length)
      throw NTXException(NTX_SRC, __LINE__, 575031, NTXString("certificate entry longer than the list"));
    NTXASNx509Certificate leaf;
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes, leafLength), leaf);
    checkKeySize(leaf);
    // Created as owner: each certificate released into it is freed with it, also when a later
    // entry raises.
    NTXASNCertificateContainer extra(NTXOWNERSHIP_OWNER);
    std::size_t pos = leafLength;
    while (pos < length) {
      // Three bytes must be left for the length itself; n is then compared with what remains after
      // them. Written as a subtraction, that test cannot overflow as pos + n could. The bytes 00
      // 01 2C give n = 300.
      if (length - pos < 3) throw NTXException(NTX_SRC, __LINE__, 575031, NTXString("truncated certificate entry"));
      const std::size_t n = std::size_t(bytes[pos]) << 16 | std::size_t(bytes[pos + 1]) << 8 | bytes[pos + 2];
      pos += 3;
      if (n > length - pos)
        throw NTXException(NTX_SRC, __LINE__, 575031, NTXString("certificate entry longer than the list"));
      std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate);
      NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes + pos, n), *c);
      checkKeySize(*c);
      extra.push_back(c.release());
      pos += n;
    }
    // The connection's manager is used when it has one, else the context's. extra only offers
    // further certificates; leaf is the one being validated.
    NTXVALManager* own = ssl_connectionManager(handle->connection);
    NTXVALManager& manager = own ? *own : ctx->validationManager();
    const int rc = manager.validateCertificate(leaf, &extra);
    // Set by every validation that gets this far, so a failing chain also withdraws an approval
    // given earlier.
    handle->stepUpApproved = rc == 0 && allowsStepUp(leaf);
    if (handle->connection) handle->connection->lastValidationError = rc;
    SSLEnvironmentHandle* env = handle->connection ? handle->connection->environment : nullptr;
    // The callback is asked only after the chain has passed, so it can refuse a chain but not
    // rescue one. Its answer becomes the result, while lastValidationError keeps the validator's
    // 0.
    if (rc == 0 && env && env->validation.validate && (env->validation.kind == 950 || env->validation.kind == 951))
      return env->validation.validate(handle->connection, bytes, static_cast<int>(length), env->validation.kind);
    return rc;
  });
}

// Checks one certificate with no others to help, and through the context's manager even when the
// connection has its own.
int cms_validateCert(SSLHandle* handle, const NTXBuffer& der) {
  return bridge([&] {
    NTXContext* ctx = contextOf(handle);
    if (!ctx) return SSL_STATUS_UNKNOWN;
    NTXASNx509Certificate cert;
    NTXASNUtility::setDEREncoding(der.get(), cert);
    return ctx->validationManager().validateCertificate(cert, nullptr);
  });
}

int cms_getCertPublicKey(const NTXBuffer& der, NTXKRYKey& key) {
  return bridge([&] {
    NTXASNx509Certificate cert;
    NTXASNUtility::setDEREncoding(der.get(), cert);
    key = NTXKRYUtility::convertPublicKey(cert.tbsCertificate.subjectPublicKeyInfo);
    return 0;
  });
}

// Builds a SubjectPublicKeyInfo from the inside out: modulus and exponent as INTEGERs in a
// SEQUENCE, that as a BIT STRING behind the algorithm, then an outer SEQUENCE. Empty input is
// refused first, as derUnsigned would turn it into 0.
int cms_createPublicKey(const NTXBuffer& modulus, const NTXBuffer& exponent, NTXKRYKey& key) {
  return bridge([&] {
    if (modulus.getLength() == 0 || exponent.getLength() == 0) return SSL_STATUS_BAD_ARGUMENT;
    std::vector<unsigned char> ints = derUnsigned(modulus);
    const std::vector<unsigned char> e = derUnsigned(exponent);
    ints.insert(ints.end(), e.begin(), e.end());
    std::vector<unsigned char> rsa;
    derAppend(rsa, 0x30, ints);
    rsa.insert(rsa.begin(), 0);  // no unused bits
    static const unsigned char kAlgorithm[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                               0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
    std::vector<unsigned char> body(kAlgorithm, kAlgorithm + sizeof kAlgorithm);
    derAppend(body, 0x03, rsa);
    std::vector<unsigned char> spki;
    derAppend(spki, 0x30, body);
    key = NTXKRYKey(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                    NTXASNCBuffer(spki.data(), spki.size()));
    return 0;
  });
}

int cms_encryptData_RSAPKCS(NTXContext* context, const NTXKRYKey& publicKey, const NTXBuffer& data, NTXBuffer& out) {
  return bridge([&] {
    out = NTXKRYUtility::encryptData_RSAPKCS(publicKey, data.get(), nullptr, providerOf(context));
    return 0;
  });
}

// Works with the public key, so it opens what cms_encryptDataWithPrivate_RSAPKCS made with the
// matching private one.
int cms_decryptData_RSAPKCS(NTXContext* context, const NTXKRYKey& publicKey, const NTXBuffer& data, NTXBuffer& out) {
  return bridge([&] {
    out = NTXKRYUtility::decryptData_RSAPKCS(publicKey, data.get(), nullptr, providerOf(context));
    return 0;
  });
}

int cms_encryptDataWithPrivate_RSAPKCS(SSLHandle* handle, const NTXBuffer& data, NTXBuffer& out) {
  if (!handle || !handle->ownKey) return SSL_STATUS_NO_PRIVATE_KEY;
  return bridge([&] {
    out = handle->ownKey->RSAPKCS1_EncryptWithPrivate(data.get());
    return 0;
  });
}

// Every failure gives the same code and an empty out. That is why bridge is not used: it would
// turn different exceptions into different statuses.
int cms_decryptDataWithPrivate_RSAPKCS(SSLHandle* handle, bool useTemporaryKey, const NTXBuffer& data,
                                       NTXBuffer& out) {
  out = NTXBuffer();
  if (!handle || (!useTemporaryKey && !handle->ownKey)) return CMS_RSA_DECRYPT_FAILED;
  try {
    NTXContext* ctx = contextOf(handle);
    if (useTemporaryKey && !ctx) return CMS_RSA_DECRYPT_FAILED;
    // The record decrypts with the temporary export key when it is given one.
    const NTXKRYKey* temporary = useTemporaryKey ? &ctx->temporaryRSAKeyPair().privateKey : nullptr;
    // Without an own key this point is reached only with useTemporaryKey set, as the first test
    // has returned otherwise, so temporary is not null in the else branch.
    if (handle->ownKey)
      out = handle->ownKey->RSAPKCS1_DecryptWithPrivate(data.get(), temporary);
    else
      out = NTXKRYUtility::decryptData_RSAPKCS(*temporary, data.get(), nullptr, providerOf(ctx));
    out.setSensitiveData();
    return 0;
  } catch (...) {
    // Padding, length and key failures must not be told apart.
    out = NTXBuffer();
    return CMS_RSA_DECRYPT_FAILED;
  }
}

int cms_signDataWithPrivate_MD5WithRSA(SSLHandle* handle, const NTXBuffer& data, NTXBuffer& signature) {
  if (!handle || !handle->ownKey) return SSL_STATUS_NO_PRIVATE_KEY;
  return bridge([&] {
    signature = handle->ownKey->RSAMD5_SignWithPrivate(data.get());
    return 0;
  });
}

// The status tells whether the check could run, *verified how it ended: a mismatch reported by the
// core is status 0 with false. On an error *verified is not written, so read it only after 0.
int cms_verifyData_MD5WithRSA(NTXContext* context, const NTXKRYKey& publicKey, const NTXBuffer& data,
                              const NTXBuffer& signature, bool* verified) {
  return bridge([&] {
    *verified = NTXKRYUtility::verifyData_MD5WithRSA(publicKey, data.get(), signature.get(), providerOf(context));
    return 0;
  });
}

// The pointer is cleared after the delete, so a second call does no harm.
int cms_cleanUp(SSLHandle* handle) {
  return bridge([&] {
    delete handle->peerPublicKey;
    handle->peerPublicKey = nullptr;
    return 0;
  });
}

// Parses the issuer names a server accepts, each a 2-byte length and a DER name, offers them and
// the matching key labels to the client certificate callback and acts on its answer. Without a
// callback nothing is parsed and ownKey stays as it was.
int cms_processServerIssuersList(SSLHandle* handle, const unsigned char* bytes, std::size_t length) {
  SSL_SENTRY("cms_processServerIssuersList");
  SSLConnectionHandle* c = handle ? handle->connection : nullptr;
  if (!c || !c->environment->clientCertCallback) return 0;
  return bridge([&]() -> int {
    NTXContext* ctx = contextOf(handle);
    // The old lists go first, and new ones are built only once the whole input has been parsed, so
    // malformed input never yields a list with part of the names.
    ssl_freeTextList(c->issuerNames);
    ssl_freeTextList(c->keyLabels);
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < length) {
      if (length - pos < 2) throw NTXException(NTX_SRC, __LINE__, 571002, NTXString("truncated name"));
      const std::size_t n = std::size_t(bytes[pos]) << 8 | bytes[pos + 1];
      pos += 2;
      if (n > length - pos) throw NTXException(NTX_SRC, __LINE__, 571002, NTXString("name longer than the list"));
      NTXASNx500Name name;
      NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes + pos, n), name);
      names.push_back(ssl_nameText(name));
      pos += n;
    }
    // Appending through the address of the last next field needs no special case for the first
    // node. A node is linked only once its text exists, and calloc has cleared its next, so after
    // a bad_alloc the list is still well formed and can be freed from its head.
    auto build = [](TextListNode*& head, const std::vector<std::string>& texts) {
      TextListNode** tail = &head;
      for (const std::string& t : texts) {
        TextListNode* node = static_cast<TextListNode*>(std::calloc(1, sizeof(TextListNode)));
        if (!node) throw std::bad_alloc();
        node->text = strdup(t.c_str());
        if (!node->text) {
          std::free(node);
          throw std::bad_alloc();
        }
        *tail = node;
        tail = &node->next;
      }
    };
    build(c->issuerNames, names);
    build(c->keyLabels, ctx ? ctx->GetSupportedKeysList(names) : std::vector<std::string>());
    c->keyLabelWindow = 1;
    ssl_trace(SSL_TRACE_INFO, "Invoking client cert callback");
    const int answer = c->environment->clientCertCallback(c);
    c->keyLabelWindow = 0;
    ssl_tracef(SSL_TRACE_INFO, "Return from client cert callback, return code:%d.", answer);
    if (answer == 0) {
      // Cleared before the lookup, so a failure below leaves no earlier choice in place.
      handle->ownKey = nullptr;
      const std::string& label = c->block.keyLabel.value;
      const NTXOwnKeyEntry* key = ctx ? ctx->findOwnKey(label) : nullptr;
      if (!key) return SSL_STATUS_BAD_DATE;
      // The chosen key's record: the connection's when it has one, else made for it now.
      const NTXKeyRecord* record = connectionKeyRecord(c, label.c_str());
      if (!record) {
        if (!c->ownKeys) c->ownKeys = new NTXKeyVector(5, 5);
        int32_t slot = 0;
        while ((*c->ownKeys)[slot]) ++slot;
        // key is not null here, which implies that ctx is not null either. The record stays in the
        // connection's vector even when its init fails, so the same label finds it again and gets
        // its status without another load.
        std::unique_ptr<NTXKeyRecord> made(new NTXKeyRecord(key->item, label.c_str()));
        made->init_dataStore(ssl_connectionManager(c), ctx->provider());
        record = (*c->ownKeys)[slot] = made.release();
      }
      // A record whose init failed is not used; its status is the answer.
      if (record->initStatus != 0) return record->initStatus;
      handle->ownKey = record;
      return 0;
    }
    // Declining is no error: the handshake goes on without an own key, and cms_getMyCertChain then
    // gives an empty list. Answers other than 0 and this one end in SSL_STATUS_BAD_CERTIFICATE.
    if (answer == NTX_ERROR_NO_CERTIFICATE) {
      handle->ownKey = nullptr;
      return 0;
    }
    ssl_trace(SSL_TRACE_ERROR, "Application abort handshake.");
    return SSL_STATUS_BAD_CERTIFICATE;
  });
}

// Fills an array with the common name, subject, issuer and then the alternative names in
// certificate order. On failure *out is null and *count 0. The caller frees the array and its
// texts with cms_freeNewCertData.
int cms_getNewCertData(const unsigned char* der, std::size_t length, CertDataElement** out, int* count,
                       const NTXKRYAlgorithmFactory*) {
  *out = nullptr;
  *count = 0;
  std::vector<CertDataElement> elements;
  const int rc = bridge([&] {
    NTXASNx509Certificate cert;
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(der, length), cert);
    // The names as RFC 2253 writes them (least significant first), every byte kept: a
    // name with a NUL byte inside must reach the caller whole, so that it can refuse it.
    const NTXString subject = NTXASNUtility::getRFC2253String(cert.tbsCertificate.subject, false, NTXASN_STRREP_UTF8);
    const NTXString issuer = NTXASNUtility::getRFC2253String(cert.tbsCertificate.issuer, false, NTXASN_STRREP_UTF8);
    const std::string subjectText(subject.data(), subject.length());
    // Added even when the subject has no common name; its length is then 0.
    appendElement(elements, NTX_CERT_COMMON_NAME, commonNameOf(subjectText));
    appendElement(elements, NTX_CERT_DN_PRINTABLE, subjectText);
    appendElement(elements, NTX_CERT_ISSUER_DN_PRINTABLE, std::string(issuer.data(), issuer.length()));
    appendAltNames(elements, cert);
    return 0;
  });
  // The vector frees only its own storage, not the malloc blocks its elements point to.
  if (rc != 0) {
    for (CertDataElement& e : elements) std::free(e.cert_data);
    return rc;
  }
  CertDataElement* array = static_cast<CertDataElement*>(std::calloc(elements.size(), sizeof(CertDataElement)));
  if (!array) {
    for (CertDataElement& e : elements) std::free(e.cert_data);
    return SSL_STATUS_NO_MEMORY;
  }
  // Copies the structs with their pointers, so ownership of the texts moves to the array.
  std::memcpy(array, elements.data(), elements.size() * sizeof(CertDataElement));
  *out = array;
  *count = static_cast<int>(elements.size());
  return 0;
}

void cms_freeNewCertData(CertDataElement* array, int count) {
  if (!array) return;
  for (int i = 0; i < count; ++i) std::free(array[i].cert_data);
  std::free(array);
}

// Looks in three places: the connection's record for the label, the context's record for the key,
// then certDataOf. The first two hand out the record's own array, not a copy; freeing it would
// leave the record pointing at freed memory.
int cms_getCertByLabel(NTXContext* context, const char* label, CertDataElement** out, int* count, void* connection) {
  *out = nullptr;
  if (!context) return SSL_STATUS_UNKNOWN;
  // The connection's own key vector first.
  if (const NTXKeyRecord* record =
          connection && label && *label ? connectionKeyRecord(static_cast<SSLConnectionHandle*>(connection), label)
                                        : nullptr) {
    if (record->initStatus == 0 && record->certData) {
      *out = record->certData;
      *count = record->certDataCount;
      return 0;
    }
  }
  // Without a label the first own key stands in, as in cms_setSSLKey.
  const NTXOwnKeyEntry* key = label && *label ? context->findOwnKey(label)
                              : context->ownKeys().empty() ? nullptr : &context->ownKeys().front();
  if (!key) return 12;
  // The record's array; built here when the record has none (its init stopped before).
  if (const NTXKeyRecord* record = context->keyRecordOf(*key)) {
    if (record->certData) {
      *out = record->certData;
      *count = record->certDataCount;
      return 0;
    }
  }
  return context->certDataOf(*key, out, count);
}

// Answers in a fixed order: 12 for an unknown label or a key without a record, the record's load
// status, SSL_STATUS_BAD_DATE, and only then 4 for a password that does not match. A wrong
// password is thus not reported for a key that cannot be used anyway.
int cms_validatePassword(NTXContext* context, const char* label, const char* password) {
  if (!context) return SSL_STATUS_UNKNOWN;
  const NTXOwnKeyEntry* key = context->findOwnKey(label);
  if (!key) return 12;
  const NTXKeyRecord* record = context->keyRecordOf(*key);
  if (!record) return 12;
  // The record's load error, then its certificate and chain windows at this moment.
  if (record->initStatus != 0) return record->initStatus;
  if (!record->getIsMyCertValid()) return SSL_STATUS_BAD_DATE;
  // The password is the key store's: no password is ever kept in a record, so its own
  // comparison would refuse every password but the empty one.
  return context->isStorePassword(password) ? 0 : 4;
}

int cms_encodeData_BASE64(const NTXBuffer& bytes, std::string& text, const NTXKRYAlgorithmFactory* provider) {
  return bridge([&] {
    const NTXBuffer b = NTXKRYUtility::encodeData_BASE64(bytes.get(), provider);
    text.assign(reinterpret_cast<const char*>(b.getValue()), b.getLength());
    return 0;
  });
}

// Returns no status and does not use bridge, so an exception from the generator reaches the
// caller.
void RNG_ProtectedGenRanBytes(NTXContext* context, unsigned char* out, std::size_t count) {
  const NTXBuffer b = NTXKRYUtility::generateRandomData(count, nullptr, providerOf(context));
  std::memcpy(out, b.getValue(), count < b.getLength() ? count : b.getLength());
}

// ---------------------------------------------------------------------------
// OCSP stapling.

namespace {

const unsigned kSha1Oid[] = {1, 3, 14, 3, 2, 26};

// The issuer of subject: the element before it in the chain the validator builds (anchor
// first, the certificate last); null when no chain of two or more was built.
// The issuer of subject: the element before it in the chain the validator (or the
// manager, over its validators in order) builds; null without one.
template <class ChainBuilder>
std::unique_ptr<NTXASNx509Certificate> issuerOf(ChainBuilder& builder, const NTXASNx509Certificate& subject,
                                                const NTXASNCertificateContainer* extra) {
  NTXValidator::ChainResult chain = builder.buildCertificateChain(subject, extra);
  // Takes ownership before rc is looked at, so a container that comes with an error is freed too.
  std::unique_ptr<NTXASNCertificateContainer> owned(chain.value);
  if (chain.rc != 0 || !owned || owned->size() < 2) return nullptr;
  // The subject is last, so its issuer is next to last: with anchor, intermediate and server, size
  // is 3 and index 1 is the intermediate. It is copied through its DER because the container is
  // destroyed on return.
  const NTXASNObject* issuer = (*owned)[owned->size() - 2];
  std::unique_ptr<NTXASNx509Certificate> copy(new NTXASNx509Certificate);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*issuer).get(), *copy);
  return copy;
}

// Null means no extensions were given; bytes that do not decode raise instead, so callers can tell
// the two apart.
std::unique_ptr<NTXASNx509Extensions> extensionsOf(const std::vector<unsigned char>& der) {
  if (der.empty()) return nullptr;
  std::unique_ptr<NTXASNx509Extensions> e(new NTXASNx509Extensions);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(der.data(), der.size()), *e);
  return e;
}

}  // namespace

// Empty input gives false here, although the OCSP functions below accept it as no extensions.
bool cms_isOcspExtensions(const std::vector<unsigned char>& der) {
  try {
    return extensionsOf(der) != nullptr;
  } catch (const NTXException&) {
    return false;
  }
}

// Produces the DER that the functions below take as requestExtensions. A size of 0 leaves the
// request's own nonce length in place. der is cleared first, so it holds nothing old after a
// failure.
int cms_makeOcspNonceExtensions(SSLHandle* handle, int32_t size, std::vector<unsigned char>& der) {
  der.clear();
  return bridge([&] {
    NTXContext* ctx = contextOf(handle);
    if (!ctx) return SSL_STATUS_UNKNOWN;
    NTXASNOcspRequest request;
    request.nonceEnabled = true;
    if (size != 0) request.nonceLength = size;
    NTXASNx509Extensions extensions;
    request.generateRequestExtensions(extensions, providerOf(ctx));
    const NTXBuffer b = NTXASNUtility::getDEREncoding(extensions);
    der.assign(b.getValue(), b.getValue() + b.getLength());
    return 0;
  });
}

// CMS_OCSP_UNCHECKABLE means the check could not start, for want of a session, validator, issuer
// or decodable data. Once all of these are at hand, the result is that of the revocation check, or
// the status of an exception raised in it.
int cms_verifyStapledResponse(SSLHandle* handle, const unsigned char* der, std::size_t length,
                              const std::vector<unsigned char>& requestExtensions) {
  SSL_SENTRY("cms_verifyStapledResponse");
  NTXContext* ctx = contextOf(handle);
  SSLConnectionHandle* conn = handle ? handle->connection : nullptr;
  if (!ctx || !conn || !handle->session) return CMS_OCSP_UNCHECKABLE;
  try {
    // The result is ignored; the call has to come before the tests of conn's validator and
    // validationManager below.
    ssl_connectionManager(conn);
  } catch (...) {
    return CMS_OCSP_UNCHECKABLE;
  }
  if (!conn->validator || !conn->validationManager) return CMS_OCSP_UNCHECKABLE;
  NTXASNOcspResponse response;
  NTXASNx509Certificate server;
  std::unique_ptr<NTXASNx509Certificate> issuer;
  std::unique_ptr<NTXASNx509Extensions> extensions;
  try {
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(der, length), response);
    NTXASNUtility::setDEREncoding(handle->session->data()->peerCertificate.get(), server);
    // The chain of the server's certificate, from the connection's validators in order.
    issuer = issuerOf(*conn->validationManager, server, nullptr);
    if (!issuer) return CMS_OCSP_UNCHECKABLE;
    extensions = extensionsOf(requestExtensions);
  } catch (const NTXException&) {
    return CMS_OCSP_UNCHECKABLE;
  }
  return bridge([&] {
    // This request is not sent. It is rebuilt from the server's certificate, its issuer and the
    // caller's extensions, so that validateNotRevoked has a request to hold the response against.
    NTXASNOcspRequest request;
    NTXASNAlgorithmID sha1;
    sha1.algorithm.set_value(kSha1Oid, 6);
    request.generateSingleUnsignedRequest(server, *issuer, sha1, providerOf(ctx), extensions.get());
    return response.validateNotRevoked(request, server, *issuer, conn->validator, providerOf(ctx));
  });
}

// Gets an OCSP response for the handle's own certificate. True comes with a non-empty der; on
// false der is empty and reason names the step that failed.
bool cms_fetchOwnOcspResponse(SSLHandle* handle, const std::vector<unsigned char>& requestExtensions,
                              std::vector<unsigned char>& der, std::string& reason) {
  SSL_SENTRY("cms_fetchOwnOcspResponse");
  der.clear();
  NTXContext* ctx = contextOf(handle);
  SSLConnectionHandle* conn = handle ? handle->connection : nullptr;
  try {
    if (ctx) ssl_connectionManager(conn);
  } catch (...) {
    // No validator: answered below.
  }
  if (!ctx || !conn || !conn->validator || !conn->validationManager || !conn->validator->getValidationMethod()) {
    reason = "no validator?";
    return false;
  }
  if (!handle->ownKey) {
    reason = "failed to build chain?";
    return false;
  }
  try {
    const NTXASNx509Certificate& own = handle->ownKey->certificate;
    // Declared before manager, so it is destroyed after it; manager is given only a bare pointer.
    std::unique_ptr<NTXValidator> copy(conn->validator->duplicate());
    // The chain from the connection's validators in order; the duplicate serves the OCSP manager.
    NTXValidator::ChainResult chain = conn->validationManager->buildCertificateChain(own, nullptr);
    std::unique_ptr<NTXASNCertificateContainer> owned(chain.value);
    if (chain.rc != 0 || !owned) {
      reason = "failed to build chain?";
      return false;
    }
    if (owned->size() < 2) {
      reason = "no issuer?";
      return false;
    }
    NTXASNx509Certificate issuer;
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*(*owned)[owned->size() - 2]).get(), issuer);
    std::unique_ptr<NTXASNx509Extensions> extensions;
    // Has its own try so that extensions that do not decode get their own reason; the outer
    // handler would report a failed request.
    try {
      extensions = extensionsOf(requestExtensions);
    } catch (const NTXException&) {
      reason = "failed decode client extensions?";
      return false;
    }
    NTXOCSPManager manager{copy.get(), providerOf(ctx)};
    NTXBuffer out;
    // A 0 alone is not enough: without bytes in out there is no response to hand back.
    if (manager.validateNotRevoked(own, issuer, &out, extensions.get()) != 0 || out.getLength() == 0) {
      reason = "failed ocsp request";
      return false;
    }
    der.assign(out.getValue(), out.getValue() + out.getLength());
    return true;
  } catch (const NTXException&) {
    reason = "failed ocsp request";
    return false;
  }
}
