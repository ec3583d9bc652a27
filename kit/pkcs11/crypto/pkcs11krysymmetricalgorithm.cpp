// Token symmetric ciphers.
#include "kit/pkcs11/crypto/pkcs11krysymmetricalgorithm.h"

#include <cstring>

#include "kit/core/kry/ntxkryutility.h"
#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/crypto/tokencrypto.h"
#include "kit/pkcs11/src/pkcs11template.h"

namespace {
// Runs symmetric encryption and decryption on a PKCS#11 token with a key whose bytes the caller
// supplies. A shared base clones the slot manager, imports the key as a session object and builds
// the mechanism; one thin class per direction forwards the data calls to the client. Construction
// must clone before it imports, and teardown must destroy the key before it deletes the clone,
// because the session is reached through the clone. Data then goes either through the one-call
// path, which takes the operation lock, or through init, update and final in that order.
const char kSource[] = "pkcs11krysymmetricalgorithm";

// Gives the key and mechanism refusals one error code, NTXPKCS11_ERR_INVALID_KEY. The caller
// passes its own __LINE__, so the exception names the place of the refusal and not this helper.
[[noreturn]] void refuse(int line, const char* text) {
  throw NTXPKCS11Exception(kSource, line, NTXPKCS11_ERR_INVALID_KEY, text);
}
}  // namespace

PKCS11KRYSymmetricKeyObject::PKCS11KRYSymmetricKeyObject(int k, const NTXKRYKey& keyIn, const NTXBuffer& ivIn,
                                                         bool pad)
    : iv(ivIn), padding(pad), key(keyIn), kind(k), slotManager(nullptr), keyObject(0), rc2{} {
  // PKCS#11 wants the RC2 strength in bits, so a 16-byte key gives 16 * 8 = 128. It is filled in
  // for every kind, but tokenInit() passes rc2 on for kind 3 only.
  rc2.ulEffectiveBits = key.getKeyBlob().getLength() * 8;
  // The length test keeps the copy within the 8-byte field and the source; with another length the
  // field keeps the zeros from rc2{}.
  if (iv.getLength() == 8) std::memcpy(rc2.iv, iv.getValue(), 8);
}

PKCS11KRYSymmetricKeyObject::~PKCS11KRYSymmetricKeyObject() { release(); }

// Working on a clone means the session type is changed there and not on the caller's slot manager.
// The member is assigned last, so after a failure it is still null and release() has nothing to
// delete.
void PKCS11KRYSymmetricKeyObject::adoptClone(SlotManager* sm) {
  SlotManager* clone = sm->clone();
  try {
    clone->setSessionType(1);
  } catch (...) {
    // No member owns the clone yet, so the destructor could not free it.
    delete clone;
    throw;
  }
  slotManager = clone;
}

// Safe to run repeatedly, and on an object whose constructor threw: a zero handle skips the token
// call, and deleting a null pointer does nothing.
void PKCS11KRYSymmetricKeyObject::release() {
  if (keyObject != 0) {
    try {
      slotManager->getClient()->destroyObject(p11crypto::session(*slotManager), keyObject);
    } catch (const NTXException&) {
      // The session object ends with its session.
    }
    // Cleared even when the destroy call failed, so that a second run does not use the handle with
    // a slot manager that is already gone.
    keyObject = 0;
  }
  // Must follow destroyObject, which takes both its client and its session from this clone.
  delete slotManager;
  slotManager = nullptr;
}

// Runs the checks from cheap to costly and creates the object last. Nothing thrown in here reaches
// the constructor's caller; a failure shows only as hasKeyObject() returning false.
void PKCS11KRYSymmetricKeyObject::makeKeyObject(bool encrypt) {
  try {
    CK_TOKEN_INFO info{};
    // A true result is taken to mean a removable token, which is refused for both directions; the
    // contents of info are not read.
    if (slotManager->getCachedTokenInfo(info))
      throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_REMOVABLE_TOKEN,
                               encrypt ? "removeable token not supported for encryption factory."
                                       : "removeable token not supported for decryption factory.");
    MechanismInfoList list(*slotManager);
    // Needs its own test before the next one: the table gives kind 1 a real key type, CKK_DES2, so
    // the CKK_VENDOR_DEFINED comparison would let it through.
    if (kind == 1) refuse(__LINE__, "des2 mechanism not supported.");
    // Catches kinds outside 0 to 5; kind 6, for example, ends here.
    if (keyTypeOf(kind) == CKK_VENDOR_DEFINED) refuse(__LINE__, "Mechanism not supported by token.");
    CK_MECHANISM_TYPE m = mechanismOf(kind, padding);
    // Only the direction this object serves is asked for, so a token that can decrypt but not
    // encrypt with the mechanism still serves a decryption object.
    if (encrypt ? !list.isEncryptSupported(m) : !list.isDecryptSupported(m))
      refuse(__LINE__, "Mechanism not supported by token.");
    if (key.getType() != NTXKRYKey::TYPE_SECRET) refuse(__LINE__, "Only secret key type is supported.");
    // Placed after the refusals, so an unsupported kind or key never reaches a login, and before
    // createObject, which works in the session that was logged in.
    slotManager->login(NTXBuffer());
    PKCS11Template object;
    keyTemplate(kind, key.getKeyBlob(), object);
    // The new handle goes into a local first; keyObject changes only once createObject has
    // returned without throwing.
    CK_OBJECT_HANDLE handle = 0;
    slotManager->getClient()->createObject(p11crypto::session(*slotManager), object, &handle);
    keyObject = handle;
  } catch (...) {
    // Swallows every exception type, not just NTXException, to keep the constructor from failing
    // over the key.
    keyObject = 0;
  }
}

// Starts a token operation with the imported key. It does not test keyObject, so callers need
// hasKeyObject() to be true first.
void PKCS11KRYSymmetricKeyObject::tokenInit(bool encrypt) {
  CK_MECHANISM m{mechanismOf(kind, padding), nullptr, 0};
  if (kind == 3) {
    // RC2 takes a structure holding the effective bits and the IV, where the other CBC ciphers
    // take the bare IV bytes.
    m.pParameter = &rc2;
    m.ulParameterLen = sizeof rc2;
  } else if (iv.getLength() > 0) {
    // The mechanism points straight at the member's bytes, and the cast is needed because
    // pParameter is not const. With an empty IV the parameter stays null with length 0, the form
    // RC4 expects.
    m.pParameter = const_cast<unsigned char*>(iv.getValue());
    m.ulParameterLen = iv.getLength();
  }
  if (encrypt)
    slotManager->getClient()->encryptInit(p11crypto::session(*slotManager), &m, keyObject);
  else
    slotManager->getClient()->decryptInit(p11crypto::session(*slotManager), &m, keyObject);
}

// --- encryption --------------------------------------------------------------------

PKCS11KRYSymmetricEncryptionAlgorithm::PKCS11KRYSymmetricEncryptionAlgorithm(int k, SlotManager* sm,
                                                                             const NTXKRYKey& keyIn,
                                                                             const NTXBuffer& ivIn, bool pad)
    : PKCS11KRYSymmetricKeyObject(k, keyIn, ivIn, pad) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricEncryptionAlgorithm::PKCS11KRYSymmetricEncryptionAlgorithm()");
  // sm is used only for cloning. An exception from this step leaves the constructor, unlike a
  // failure in makeKeyObject().
  adoptClone(sm);
  makeKeyObject(true);
}

PKCS11KRYSymmetricEncryptionAlgorithm::~PKCS11KRYSymmetricEncryptionAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricEncryptionAlgorithm::~PKCS11KRYSymmetricEncryptionAlgorithm()");
  release();
}

// Accepts this class's own name, then lets the base class answer for its names.
bool PKCS11KRYSymmetricEncryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYEncryptionAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYSymmetricEncryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYSymmetricEncryptionAlgorithm::getClassName() { return "PKCS11KRYSymmetricEncryptionAlgorithm"; }

void PKCS11KRYSymmetricEncryptionAlgorithm::encryptDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricEncryptionAlgorithm::encryptDataInit()");
  tokenInit(true);
}

NTXBuffer PKCS11KRYSymmetricEncryptionAlgorithm::encryptData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSymmetricEncryptionAlgorithm::encryptData()");
  // Held until return, so that the init and the final call run as one unit under the slot's
  // operation lock. The separate init, update and final methods take no lock of their own.
  auto lock = p11crypto::holdOperation(*slotManager);
  encryptDataInit();
  return encryptDataFinal(NTXBuffer(data));
}

// Single-part form: the token encrypts all the data and ends the operation. It must directly
// follow encryptDataInit(), since PKCS#11 does not let C_Encrypt finish an operation begun with
// updates.
NTXBuffer PKCS11KRYSymmetricEncryptionAlgorithm::encryptDataFinal(const NTXBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricEncryptionAlgorithm::encryptDataFinal(data)");
  NTXBuffer out;
  slotManager->getClient()->encrypt(p11crypto::session(*slotManager), data, out);
  return out;
}

// The output need not match the input in length, as the token may hold back an incomplete block.
// Callers must append each result, even an empty one, in order.
NTXBuffer PKCS11KRYSymmetricEncryptionAlgorithm::encryptDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricEncryptionAlgorithm::encryptDataUpdate()");
  NTXBuffer out;
  slotManager->getClient()->encryptUpdate(p11crypto::session(*slotManager), NTXBuffer(data), out);
  return out;
}

// Ends a multi-part operation and returns what was held back. With AES CBC_PAD, 20 bytes of input
// yield 32 bytes over the updates and this call together.
NTXBuffer PKCS11KRYSymmetricEncryptionAlgorithm::encryptDataFinal() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricEncryptionAlgorithm::encryptDataFinal()");
  NTXBuffer out;
  slotManager->getClient()->encryptFinal(p11crypto::session(*slotManager), out);
  return out;
}

// There is never a recovery block here, so callers must expect null.
const NTXBuffer* PKCS11KRYSymmetricEncryptionAlgorithm::getKeyRecoveryBlock() const {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricEncryptionAlgorithm::getKeyRecoveryBlock()");
  return nullptr;
}

// --- decryption --------------------------------------------------------------------

PKCS11KRYSymmetricDecryptionAlgorithm::PKCS11KRYSymmetricDecryptionAlgorithm(int k, SlotManager* sm,
                                                                             const NTXKRYKey& keyIn,
                                                                             const NTXBuffer& ivIn, bool pad)
    : PKCS11KRYSymmetricKeyObject(k, keyIn, ivIn, pad) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricDecryptionAlgorithm::PKCS11KRYSymmetricDecryptionAlgorithm()");
  // The clone has to exist before makeKeyObject() asks it for token information, a client and a
  // session.
  adoptClone(sm);
  makeKeyObject(false);
}

PKCS11KRYSymmetricDecryptionAlgorithm::~PKCS11KRYSymmetricDecryptionAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricDecryptionAlgorithm::~PKCS11KRYSymmetricDecryptionAlgorithm()");
  release();
}

bool PKCS11KRYSymmetricDecryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDecryptionAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYSymmetricDecryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYSymmetricDecryptionAlgorithm::getClassName() { return "PKCS11KRYSymmetricDecryptionAlgorithm"; }

void PKCS11KRYSymmetricDecryptionAlgorithm::decryptDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricDecryptionAlgorithm::decryptDataInit()");
  tokenInit(false);
}

NTXBuffer PKCS11KRYSymmetricDecryptionAlgorithm::decryptData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSymmetricDecryptionAlgorithm::decryptData()");
  // Covers both the init and the final call, as in encryptData().
  auto lock = p11crypto::holdOperation(*slotManager);
  decryptDataInit();
  return decryptDataFinal(NTXBuffer(data));
}

// Takes the whole ciphertext in one call, directly after decryptDataInit() and with no updates in
// between.
NTXBuffer PKCS11KRYSymmetricDecryptionAlgorithm::decryptDataFinal(const NTXBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricDecryptionAlgorithm::decryptDataFinal(data)");
  NTXBuffer out;
  slotManager->getClient()->decrypt(p11crypto::session(*slotManager), data, out);
  return out;
}

// With a padded mechanism the token can keep back the last full block, because only the final call
// tells it that the padding is there.
NTXBuffer PKCS11KRYSymmetricDecryptionAlgorithm::decryptDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricDecryptionAlgorithm::decryptDataUpdate()");
  NTXBuffer out;
  slotManager->getClient()->decryptUpdate(p11crypto::session(*slotManager), NTXBuffer(data), out);
  return out;
}

// Required after the last update: it delivers the remaining plaintext and frees the session for
// another decryption.
NTXBuffer PKCS11KRYSymmetricDecryptionAlgorithm::decryptDataFinal() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricDecryptionAlgorithm::decryptDataFinal()");
  NTXBuffer out;
  slotManager->getClient()->decryptFinal(p11crypto::session(*slotManager), out);
  return out;
}

const NTXBuffer* PKCS11KRYSymmetricDecryptionAlgorithm::getKeyRecoveryBlock() const {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSymmetricDecryptionAlgorithm::getKeyRecoveryBlock()");
  return nullptr;
}
