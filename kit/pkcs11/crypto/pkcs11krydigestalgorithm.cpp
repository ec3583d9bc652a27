// Token digests and keyed digests.
#include "kit/pkcs11/crypto/pkcs11krydigestalgorithm.h"

#include "kit/core/kry/ntxkryexception.h"
#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/crypto/tokencrypto.h"
#include "kit/pkcs11/src/pkcs11template.h"

namespace {
const char kSource[] = "pkcs11krydigestalgorithm";

struct DigestRow {
  CK_MECHANISM_TYPE digest;
  CK_MECHANISM_TYPE hmac;
};
// Index: the digest kind.
const DigestRow kRows[] = {
    {CKM_MD2, CKM_MD2_HMAC},       {CKM_MD5, CKM_MD5_HMAC},       {CKM_SHA_1, CKM_SHA_1_HMAC},
    {CKM_SHA256, CKM_SHA256_HMAC}, {CKM_SHA384, CKM_SHA384_HMAC}, {CKM_SHA512, CKM_SHA512_HMAC},
    {CKM_SHA224, CKM_SHA224_HMAC},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

[[noreturn]] void unsupported(int line) {
  throw NTXPKCS11Exception(kSource, line, NTXPKCS11_ERR_INVALID_OBJECTID, "Mechanism not supported by token.");
}
}  // namespace

CK_MECHANISM_TYPE PKCS11KRYDigestAlgorithm::digestMechanism(int kind) {
  return kind >= 0 && kind < kRowCount ? kRows[kind].digest : CKM_VENDOR_DEFINED;
}
CK_MECHANISM_TYPE PKCS11KRYDigestAlgorithm::hmacMechanism(int kind) {
  return kind >= 0 && kind < kRowCount ? kRows[kind].hmac : CKM_VENDOR_DEFINED;
}

PKCS11KRYDigestAlgorithm::PKCS11KRYDigestAlgorithm(int k, SlotManager* sm, bool)
    : kind(k), slotManager(nullptr), supported(true), finished(false), active(false) {
  slotManager = sm->clone();
}

PKCS11KRYDigestAlgorithm::PKCS11KRYDigestAlgorithm(int k, SlotManager* sm) : PKCS11KRYDigestAlgorithm(k, sm, false) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::PKCS11KRYDigestAlgorithm()");
  try {
    MechanismInfoList list(*slotManager);
    if (kind < 0 || kind >= kRowCount || !list.isDigestSupported(kRows[kind].digest)) unsupported(__LINE__);
  } catch (...) {
    delete slotManager;
    slotManager = nullptr;
    throw;
  }
}

PKCS11KRYDigestAlgorithm::~PKCS11KRYDigestAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::~PKCS11KRYDigestAlgorithm()");
  delete slotManager;
}

bool PKCS11KRYDigestAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDigestAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYDigestAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYDigestAlgorithm::getClassName() { return "PKCS11KRYDigestAlgorithm"; }

void PKCS11KRYDigestAlgorithm::tokenInit() {
  CK_MECHANISM m = p11crypto::plainMechanism(kRows[kind].digest);
  slotManager->getClient()->digestInit(p11crypto::session(*slotManager), &m);
}
void PKCS11KRYDigestAlgorithm::tokenUpdate(const NTXBuffer& data) {
  slotManager->getClient()->digestUpdate(p11crypto::session(*slotManager), data);
}
NTXBuffer PKCS11KRYDigestAlgorithm::tokenFinal() {
  NTXBuffer out;
  slotManager->getClient()->digestFinal(p11crypto::session(*slotManager), out);
  return out;
}
int PKCS11KRYDigestAlgorithm::finalTwiceCode() const { return NTXKRY_ERR_DIGEST_FAILED; }
const char* PKCS11KRYDigestAlgorithm::finalTwiceText() const {
  return "PKCS11KRYDigestAlgorithm::digestDataFinal called withoint digestInit.";
}

void PKCS11KRYDigestAlgorithm::digestDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::digestDataInit()");
  if (active) return;
  tokenInit();
  finished = false;
  active = true;
}

void PKCS11KRYDigestAlgorithm::digestDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::digestDataUpdate()");
  if (finished) digestDataInit();
  tokenUpdate(NTXBuffer(data));
}

NTXBuffer PKCS11KRYDigestAlgorithm::digestDataFinal() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::digestDataFinal()");
  if (finished) throw NTXPKCS11Exception(kSource, __LINE__, finalTwiceCode(), finalTwiceText());
  NTXBuffer out = tokenFinal();
  finished = true;
  active = false;
  return out;
}

NTXBuffer PKCS11KRYDigestAlgorithm::digestData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::digestData()");
  auto lock = p11crypto::holdOperation(*slotManager);
  digestDataInit();
  digestDataUpdate(data);
  return digestDataFinal();
}

// --- keyed digests ---------------------------------------------------------------

PKCS11KRYKeyedDigestAlgorithm::PKCS11KRYKeyedDigestAlgorithm(int k, SlotManager* sm, const NTXASNCBuffer& keyBytes)
    : PKCS11KRYDigestAlgorithm(k, sm, true), key(keyBytes), keyObject(CK_INVALID_HANDLE) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYKeyedDigestAlgorithm::PKCS11KRYKeyedDigestAlgorithm()");
  key.setSensitiveData();
  try {
    if (kind < 0 || kind >= kRowCount) unsupported(__LINE__);
    // The HMAC mechanisms sign with a key object (C_DigestInit takes no key), so the key
    // is imported as a session object and the mechanism must be listed for signing.
    // The key size range of generic-secret mechanisms is in bytes.
    MechanismInfoList list(*slotManager);
    bool listed = false;
    for (unsigned long i = 0; i < list.size(); ++i) {
      const CK_MECHANISM_INFO* info = list.getMechanismInfo(i);
      if (list.getMechanismType(i) != kRows[kind].hmac || (info->flags & CKF_SIGN) == 0) continue;
      if (key.getLength() >= info->ulMinKeySize && (info->ulMaxKeySize == 0 || key.getLength() <= info->ulMaxKeySize))
        listed = true;
    }
    if (!listed || key.getLength() == 0) unsupported(__LINE__);
    slotManager->login(NTXBuffer());
    PKCS11Template object;
    object.setULong(CKA_CLASS, CKO_SECRET_KEY);
    object.setBool(CKA_TOKEN, 0);
    object.setBuffer(CKA_VALUE, key);
    object.setULong(CKA_KEY_TYPE, CKK_GENERIC_SECRET);
    object.setBool(CKA_SENSITIVE, 1);
    object.setBool(CKA_SIGN, 1);
    object.setBool(CKA_EXTRACTABLE, 0);
    slotManager->getClient()->createObject(p11crypto::session(*slotManager), object, &keyObject);
  } catch (...) {
    delete slotManager;
    slotManager = nullptr;
    throw;
  }
}

PKCS11KRYKeyedDigestAlgorithm::~PKCS11KRYKeyedDigestAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYKeyedDigestAlgorithm::~PKCS11KRYKeyedDigestAlgorithm()");
  if (keyObject != CK_INVALID_HANDLE && slotManager != nullptr) {
    try {
      slotManager->getClient()->destroyObject(p11crypto::session(*slotManager), keyObject);
    } catch (const NTXException&) {
      // A session object goes with its session anyway.
    }
  }
}

bool PKCS11KRYKeyedDigestAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || PKCS11KRYDigestAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYKeyedDigestAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYKeyedDigestAlgorithm::getClassName() { return "PKCS11KRYKeyedDigestAlgorithm"; }

void PKCS11KRYKeyedDigestAlgorithm::tokenInit() {
  CK_MECHANISM m = p11crypto::plainMechanism(kRows[kind].hmac);
  slotManager->getClient()->signInit(p11crypto::session(*slotManager), &m, keyObject);
}
void PKCS11KRYKeyedDigestAlgorithm::tokenUpdate(const NTXBuffer& data) {
  slotManager->getClient()->signUpdate(p11crypto::session(*slotManager), data);
}
NTXBuffer PKCS11KRYKeyedDigestAlgorithm::tokenFinal() {
  NTXBuffer out;
  slotManager->getClient()->signFinal(p11crypto::session(*slotManager), out);
  return out;
}
int PKCS11KRYKeyedDigestAlgorithm::finalTwiceCode() const { return NTXKRY_ERR_KEYEDDIGEST_FAILED; }
const char* PKCS11KRYKeyedDigestAlgorithm::finalTwiceText() const {
  return "PKCS11KRYKeyedDigestAlgorithm::digestDataFinal called withoint digestInit.";
}
