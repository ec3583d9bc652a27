// Token RSA encryption and decryption.
#include "kit/pkcs11/crypto/pkcs11kryencryptionalgorithm.h"

#include <memory>

#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/crypto/pkcs11krysignaturealgorithm.h"
#include "kit/pkcs11/crypto/tokencrypto.h"

namespace {
const char kSource[] = "pkcs11kryencryptionalgorithm";

// Kind 0 lets the token apply PKCS#1 v1.5 padding, which takes 11 bytes: a 2048-bit key accepts at
// most 256 - 11 = 245 bytes of data. Kind 1 is raw RSA without padding. The constructors do not
// check the kind, so another value shows up only when its mechanism reaches the token.
CK_MECHANISM_TYPE mechanismOf(int kind) {
  if (kind == 0) return CKM_RSA_PKCS;
  if (kind == 1) return CKM_RSA_X_509;
  return CKM_VENDOR_DEFINED;
}
}  // namespace

PKCS11KRYEncryptionAlgorithm::PKCS11KRYEncryptionAlgorithm(int k, SlotManager* sm, const NTXKRYKey& keyIn)
    : kind(k), slotManager(nullptr), key(keyIn) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYEncryptionAlgorithm::PKCS11KRYEncryptionAlgorithm()");
  // The label check comes before the clone on purpose. A constructor that throws never runs its
  // destructor, so a clone made earlier would leak if the check threw.
  p11crypto::checkTokenLabel(key, *sm);
  slotManager = sm->clone();
}

PKCS11KRYEncryptionAlgorithm::~PKCS11KRYEncryptionAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYEncryptionAlgorithm::~PKCS11KRYEncryptionAlgorithm()");
  delete slotManager;
}

bool PKCS11KRYEncryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYEncryptionAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYEncryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYEncryptionAlgorithm::getClassName() { return "PKCS11KRYEncryptionAlgorithm"; }

// Starts an operation that either one encryptDataFinal with data, or updates followed by the
// encryptDataFinal without arguments, then uses on the same session.
void PKCS11KRYEncryptionAlgorithm::encryptDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYEncryptionAlgorithm::encryptDataInit()");
  CK_MECHANISM m = p11crypto::plainMechanism(mechanismOf(kind));
  // The key object is looked up at each init and its handle is not stored, so a handle found for
  // an earlier operation is never reused.
  CK_OBJECT_HANDLE object = p11crypto::findKeyObject(*slotManager, key);
  slotManager->getClient()->encryptInit(p11crypto::session(*slotManager), &m, object);
}

NTXBuffer PKCS11KRYEncryptionAlgorithm::encryptData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYEncryptionAlgorithm::encryptData()");
  // 36 bytes (an MD5 and a SHA-1 digest) are signed when the token signs with the
  // mechanism, whatever the key's type.
  const bool sign = MechanismInfoList(*slotManager).isSignSupported(mechanismOf(kind)) && data.length() == 36;
  // The size must match exactly: 16 + 20 = 36 bytes takes this branch, while 35 or 37 bytes are
  // encrypted. The mechanism list is read on each call, even for other sizes, because it is the
  // first operand of the test. The result here is a signature and not ciphertext.
  if (sign) {
    // The signer serves this one call, and the unique_ptr frees it even when signData throws.
    std::unique_ptr<PKCS11KRYSignatureAlgorithm> signer(new PKCS11KRYSignatureAlgorithm(2, slotManager, key));
    return signer->signData(data);
  }
  // Init and encrypt must stay together, since the session remembers the key and mechanism between
  // the two calls. The lock lasts until the result is built.
  auto lock = p11crypto::holdOperation(*slotManager);
  encryptDataInit();
  // Wrapping the data in an NTXBuffer selects the one-argument overload, the single-call form.
  return encryptDataFinal(NTXBuffer(data));
}

// Single-part form: C_Encrypt takes all the data and ends the operation. PKCS#11 does not allow it
// to finish an operation that has already received updates.
NTXBuffer PKCS11KRYEncryptionAlgorithm::encryptDataFinal(const NTXBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYEncryptionAlgorithm::encryptDataFinal()");
  NTXBuffer out;
  slotManager->getClient()->encrypt(p11crypto::session(*slotManager), data, out);
  return out;
}

NTXBuffer PKCS11KRYEncryptionAlgorithm::encryptDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYEncryptionAlgorithm::encryptDataUpdate()");
  NTXBuffer out;
  slotManager->getClient()->encryptUpdate(p11crypto::session(*slotManager), NTXBuffer(data), out);
  return out;
}

// Multi-part form: it collects whatever output the token still holds after the updates and ends
// the operation.
NTXBuffer PKCS11KRYEncryptionAlgorithm::encryptDataFinal() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYEncryptionAlgorithm::encryptDataFinal()");
  NTXBuffer out;
  slotManager->getClient()->encryptFinal(p11crypto::session(*slotManager), out);
  return out;
}

// Callers must accept null, as no recovery block is ever produced here.
const NTXBuffer* PKCS11KRYEncryptionAlgorithm::getKeyRecoveryBlock() const {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYEncryptionAlgorithm::getKeyRecoveryBlock()");
  return nullptr;
}

// --- decryption --------------------------------------------------------------------

PKCS11KRYDecryptionAlgorithm::PKCS11KRYDecryptionAlgorithm(int k, SlotManager* sm, const NTXKRYKey& keyIn)
    : kind(k), slotManager(nullptr), key(keyIn) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYDecryptionAlgorithm::PKCS11KRYDecryptionAlgorithm()");
  // Same order as for encryption: check first, clone last, so that a throwing check leaves nothing
  // to free.
  p11crypto::checkTokenLabel(key, *sm);
  slotManager = sm->clone();
}

PKCS11KRYDecryptionAlgorithm::~PKCS11KRYDecryptionAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYDecryptionAlgorithm::~PKCS11KRYDecryptionAlgorithm()");
  delete slotManager;
}

bool PKCS11KRYDecryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDecryptionAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYDecryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYDecryptionAlgorithm::getClassName() { return "PKCS11KRYDecryptionAlgorithm"; }

void PKCS11KRYDecryptionAlgorithm::decryptDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDecryptionAlgorithm::decryptDataInit()");
  CK_MECHANISM m = p11crypto::plainMechanism(mechanismOf(kind));
  // As in encryption, the handle is found afresh from the key reference for every operation.
  CK_OBJECT_HANDLE object = p11crypto::findKeyObject(*slotManager, key);
  slotManager->getClient()->decryptInit(p11crypto::session(*slotManager), &m, object);
}

// Unlike encryptData, this has no special case by length and does not read the mechanism list; an
// unusable mechanism is left for the token to refuse at init.
NTXBuffer PKCS11KRYDecryptionAlgorithm::decryptData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDecryptionAlgorithm::decryptData()");
  auto lock = p11crypto::holdOperation(*slotManager);
  decryptDataInit();
  return decryptDataFinal(NTXBuffer(data));
}

NTXBuffer PKCS11KRYDecryptionAlgorithm::decryptDataFinal(const NTXBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDecryptionAlgorithm::decryptDataFinal()");
  NTXBuffer out;
  slotManager->getClient()->decrypt(p11crypto::session(*slotManager), data, out);
  // The output is recovered plaintext, so the buffer is marked before it is handed to the caller.
  out.setSensitiveData();
  return out;
}

NTXBuffer PKCS11KRYDecryptionAlgorithm::decryptDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDecryptionAlgorithm::decryptDataUpdate()");
  NTXBuffer out;
  slotManager->getClient()->decryptUpdate(p11crypto::session(*slotManager), NTXBuffer(data), out);
  return out;
}

// Counterpart of decryptDataUpdate: it ends a multi-part decryption and returns only the remaining
// output, which the caller appends to what the updates gave.
NTXBuffer PKCS11KRYDecryptionAlgorithm::decryptDataFinal() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDecryptionAlgorithm::decryptDataFinal()");
  NTXBuffer out;
  slotManager->getClient()->decryptFinal(p11crypto::session(*slotManager), out);
  return out;
}
