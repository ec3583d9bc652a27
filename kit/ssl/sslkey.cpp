#include "kit/ssl/sslkey.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslkeypool.h"

namespace {

NTXBuffer withZero(const char* text, std::size_t n) {
  NTXBuffer b(text, static_cast<unsigned long>(n));
  b.append('\0');
  return b;
}

NTXString nameText(const NTXASNx500Name& name) {
  return NTXASNUtility::getRFC2253String(name, false, NTXASN_STRREP_UTF8);
}

void readTimes(const NTXASNx509Certificate& c, NTXVariantTime& from, NTXVariantTime& to) {
  const int a = c.tbsCertificate.validity.notBefore.get_value(from);
  if (a != 0) throw NTXASNException(NTX_SRC, __LINE__, a, "");
  const int b = c.tbsCertificate.validity.notAfter.get_value(to);
  if (b != 0) throw NTXASNException(NTX_SRC, __LINE__, b, "");
}

// "Zero" is the instant 0 seconds after 1970, as the fields start.
bool isZero(const NTXVariantTime& t) { return NTXVariantTime::compare(t, NTXVariantTime(0L)) == 0; }

void appendEntry(NTXBuffer& list, const NTXBuffer& der) {
  const unsigned long n = der.getLength();
  list.append(static_cast<unsigned char>(n >> 16));
  list.append(static_cast<unsigned char>(n >> 8));
  list.append(static_cast<unsigned char>(n));
  list.append(n, der.getValue());
}

}  // namespace

StringList* appendStringList(StringList* list, const char* text) {
  StringList* node = static_cast<StringList*>(std::malloc(sizeof(StringList)));
  if (!node) throw std::bad_alloc();
  node->text = strdup(text ? text : "");
  if (!node->text) {
    std::free(node);
    throw std::bad_alloc();
  }
  node->next = nullptr;
  if (!list) return node;
  StringList* last = list;
  while (last->next) last = last->next;
  last->next = node;
  return list;
}

void freeStringList(StringList* list) {
  while (list) {
    StringList* next = list->next;
    std::free(list->text);
    std::free(list);
    list = next;
  }
}

int stringListsIntersect(const StringList* first, const StringList* second) {
  for (const StringList* a = first; a; a = a->next)
    for (const StringList* b = second; b; b = b->next)
      if (std::strcmp(a->text, b->text) == 0) return 0;
  return -1;
}

void reverseString(char* destination, const char* text) {
  const std::size_t n = std::strlen(text);
  for (std::size_t i = 0; i < n; ++i) destination[i] = text[n - 1 - i];
  destination[n] = '\0';
}

NTXKeyRecord::NTXKeyRecord(const NTXKeyCertItem& item, const char* text)
    : label(withZero(text ? text : "", text ? std::strlen(text) : 0)), privateKey(item.getKey()) {
  SSL_SENTRY("NTXKeyRecord::ctor");
  item.getCertificate(certificate);
}

NTXKeyRecord::~NTXKeyRecord() {
  SSL_SENTRY("NTXKeyRecord::dtor");
  if (certData) cms_freeNewCertData(certData, certDataCount);
  if (chainSubjectNames) freeStringList(chainSubjectNames);
}

void NTXKeyRecord::init_dataStore(NTXVALManager* manager, const NTXKRYAlgorithmFactory* factory) {
  SSL_SENTRY("NTXKeyRecord::init_dataStore()");
  init(manager, factory, false);
}

void NTXKeyRecord::init_capi(NTXVALManager* manager, const NTXKRYAlgorithmFactory* factory) {
  SSL_SENTRY("NTXKeyRecord::init_capi()");
  init(manager, factory, true);
}

void NTXKeyRecord::init(NTXVALManager* manager, const NTXKRYAlgorithmFactory* factory, bool modulusSize) {
  validationManager = manager;
  algorithmFactory = factory;
  d_keyPool.reset(new SSLKeyPool(privateKey, factory));
  try {
    readTimes(certificate, notBefore, notAfter);
    const NTXString subject = nameText(certificate.tbsCertificate.subject);
    subjectName = withZero(subject.data(), subject.length());
    keySizeBits = modulusSize ? NTXKRYUtility::getModulusBits_RSA(certificate.tbsCertificate.subjectPublicKeyInfo)
                              : NTXKRYUtility::getKeySizeInBits(certificate.tbsCertificate.subjectPublicKeyInfo);
    buildCertChain(certificate);
    initStatus = 0;
  } catch (const NTXException& e) {
    if (NTXTrace::s_defaultTracePtr) e.trace(NTXTRACE_COMP_SSL, *NTXTrace::s_defaultTracePtr);
    initStatus = cms_exceptionToError(e);
  } catch (int code) {
    initStatus = code;
  } catch (...) {
    ssl_trace(SSL_TRACE_ERROR, "Caught unknown exception.");
    throw;
  }
}

void NTXKeyRecord::buildCertChain(const NTXASNx509Certificate& own) {
  SSL_SENTRY("NTXKeyRecord::buildCertChain");
  const NTXBuffer der = NTXASNUtility::getDEREncoding(own);
  const NTXString subject = nameText(own.tbsCertificate.subject);
  chainSubjectNames = appendStringList(chainSubjectNames, subject.c_str());
  if (certData) {
    cms_freeNewCertData(certData, certDataCount);
    certData = nullptr;
    certDataCount = 0;
  }
  const int rc = cms_getNewCertData(der.getValue(), der.getLength(), &certData, &certDataCount, algorithmFactory);
  if (rc != 0) throw rc;
  NTXBuffer list;
  appendEntry(list, der);
  // Without a validation manager there is nothing to ask: the call would go through a
  // null pointer and end the process.
  if (!validationManager) throw NTXVALException(NTX_SRC, __LINE__, 575010, subject);
  NTXValidator::ChainResult built = validationManager->buildCertificateChain(own, nullptr);
  std::unique_ptr<NTXASNCertificateContainer> chain(built.value);
  if (built.rc != 0) {
    ssl_tracef(SSL_TRACE_ERROR, "Failed to build cert chain, err = %d.", built.rc);
    throw NTXVALException(NTX_SRC, __LINE__, built.rc, subject);
  }
  chainNotBefore = NTXVariantTime(0L);
  chainNotAfter = NTXVariantTime(0L);
  if (chain && chain->size() > 1) {
    // Anchor first, own certificate last: from the direct issuer up to the anchor.
    for (uint64_t i = chain->size() - 1; i-- > 0;) {
      const NTXASNx509Certificate& ca = static_cast<const NTXASNx509Certificate&>(*(*chain)[i]);
      NTXVariantTime from(0L), to(0L);
      readTimes(ca, from, to);
      if (isZero(chainNotBefore) || NTXVariantTime::compare(from, chainNotBefore) > 0) chainNotBefore = from;
      if (isZero(chainNotAfter) || NTXVariantTime::compare(to, chainNotAfter) < 0) chainNotAfter = to;
      chainSubjectNames = appendStringList(chainSubjectNames, nameText(ca.tbsCertificate.subject).c_str());
      appendEntry(list, NTXASNUtility::getDEREncoding(ca));
    }
  }
  certificateList = list;
}

bool NTXKeyRecord::getIsMyCertValid() const {
  SSL_SENTRY("NTXKeyRecord::getIsMyCertValid");
  const NTXVariantTime now(static_cast<long>(std::time(nullptr)));
  const bool own = NTXVariantTime::compare(notBefore, now) <= 0 && NTXVariantTime::compare(now, notAfter) <= 0;
  if (!own) ssl_trace(SSL_TRACE_ERROR, "certificate expired.");
  bool chain = true;
  if (!isZero(chainNotBefore) && !isZero(chainNotAfter)) {
    chain = NTXVariantTime::compare(chainNotBefore, now) <= 0 && NTXVariantTime::compare(now, chainNotAfter) <= 0;
    if (!chain) ssl_trace(SSL_TRACE_ERROR, "CA certificate expired.");
  }
  return own && chain;
}

bool NTXKeyRecord::getIsPasswordValid(const char* password) const {
  SSL_SENTRY("NTXKeyRecord::getIsPasswordValid");
  const NTXBuffer given = NTXKRYUtility::getPasswordAsBuffer(password);
  const NTXBuffer held = protectedPassword.isSet() ? protectedPassword.getPassword() : NTXBuffer();
  return given.getLength() == held.getLength() &&
         (given.getLength() == 0 || std::memcmp(given.getValue(), held.getValue(), given.getLength()) == 0);
}

NTXBuffer NTXKeyRecord::RSAMD5_SignWithPrivate(const NTXASNCBuffer& data) const {
  SSL_SENTRY("NTXKeyRecord::RSAMD5_SignWithPrivate");
  return NTXKRYUtility::signData_MD5WithRSA(privateKey, data, algorithmFactory);
}

NTXBuffer NTXKeyRecord::RSAPKCS1_EncryptWithPrivate(const NTXASNCBuffer& data) const {
  SSL_SENTRY("NTXKeyRecord::RSAPKCS1_EncryptWithPrivate");
  if (d_keyPool) return d_keyPool->encryptPKCS(data);
  return NTXKRYUtility::encryptData_RSAPKCS(privateKey, data, nullptr, algorithmFactory);
}

NTXBuffer NTXKeyRecord::RSAPKCS1_DecryptWithPrivate(const NTXASNCBuffer& data, const NTXKRYKey* key) const {
  SSL_SENTRY("NTXKeyRecord::RSAPKCS1_DecryptWithPrivate");
  if (!key && d_keyPool) return d_keyPool->decryptPKCS(data);
  return NTXKRYUtility::decryptData_RSAPKCS(key ? *key : privateKey, data, nullptr, algorithmFactory);
}

NTXBuffer NTXKeyRecord::signWithPrivate(int hash, const NTXASNCBuffer& data) const {
  SSL_SENTRY("NTXKeyRecord::signWithPrivate");
  if (d_keyPool) return d_keyPool->sign(hash, data);
  return SSLKeyPool(privateKey, algorithmFactory).sign(hash, data);
}

// A negative capacity would size the array wrongly and a step below 1 would make the
// growth loop run for ever: both are brought to the nearest working value.
NTXKeyVector::NTXKeyVector(int32_t capacity, int32_t growthStep)
    : d_capacity(capacity > 0 ? capacity : 0), d_growthStep(growthStep > 0 ? growthStep : 1) {
  SSL_SENTRY("NTXKeyVector::ctor");
  d_slots = static_cast<NTXKeyRecord**>(std::calloc(d_capacity ? d_capacity : 1, sizeof(NTXKeyRecord*)));
  if (!d_slots) throw std::bad_alloc();
}

NTXKeyVector::~NTXKeyVector() {
  SSL_SENTRY("NTXKeyVector::dtor");
  for (int32_t i = 0; i < d_capacity; ++i) delete d_slots[i];
  std::free(d_slots);
  d_slots = nullptr;
}

NTXKeyRecord*& NTXKeyVector::operator[](int32_t index) {
  // A negative index would reach memory before the array.
  if (index < 0) throw NTXSSLException(NTX_SRC, __LINE__, SSL_STATUS_BAD_ARGUMENT, NTXString("negative key vector index"));
  if (index < d_capacity) return d_slots[index];
  return expand(index);
}

NTXKeyRecord*& NTXKeyVector::expand(int32_t index) {
  SSL_SENTRY("NTXKeyVector::expand");
  // Grow by whole steps until the index fits: never a slot past the array.
  int32_t capacity = d_capacity;
  do capacity += d_growthStep;
  while (index >= capacity);
  NTXKeyRecord** slots = static_cast<NTXKeyRecord**>(std::calloc(capacity, sizeof(NTXKeyRecord*)));
  if (!slots) throw std::bad_alloc();
  if (d_capacity) std::memcpy(slots, d_slots, sizeof(NTXKeyRecord*) * d_capacity);
  std::free(d_slots);
  d_slots = slots;
  d_capacity = capacity;
  return d_slots[index];
}

NTXRSATempKeyPair::NTXRSATempKeyPair(const NTXKRYAlgorithmFactory* factory, unsigned long modulusBits) {
  SSL_SENTRY("NTXRSATempKeyPair::ctor");
  const NTXKRYKeyPair pair = NTXKRYUtility::generateKeyPair_RSA(modulusBits, factory);
  privateKey = pair.getPrivateKey();
  publicKey = pair.getPublicKey();
  NTXASNSubjectPublicKeyInfo info;
  NTXKRYUtility::convertPublicKey(publicKey, info);
  const NTXBuffer bits = NTXKRYUtility::convertBitString(info.subjectPublicKey);
  NTXASNRSAPublicKey rsa;
  NTXASNUtility::setDEREncoding(bits.get(), rsa);
  unsigned char* m = nullptr;
  unsigned mn = 0;
  unsigned char* e = nullptr;
  unsigned en = 0;
  int rc = rsa.modulus.get_value(m, mn);
  if (rc == 0) rc = rsa.publicExponent.get_value(e, en);
  if (rc != 0) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
  NTXBuffer modulus(m, mn);
  const NTXBuffer exponent(e, en);
  if (modulus.getLength() >= 2 && modulus.getValue()[0] == 0 && (modulus.getValue()[1] & 0x80))
    modulus = NTXBuffer(modulus.getValue() + 1, modulus.getLength() - 1);
  NTXBuffer params;
  params.append(static_cast<unsigned char>(modulus.getLength() >> 8));
  params.append(static_cast<unsigned char>(modulus.getLength()));
  params.append(modulus.getLength(), modulus.getValue());
  params.append(static_cast<unsigned char>(exponent.getLength() >> 8));
  params.append(static_cast<unsigned char>(exponent.getLength()));
  params.append(exponent.getLength(), exponent.getValue());
  publicParams = params;
}
