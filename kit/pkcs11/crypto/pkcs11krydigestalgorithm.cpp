// Token digests and keyed digests.
#include "kit/pkcs11/crypto/pkcs11krydigestalgorithm.h"

#include "kit/core/kry/ntxkryexception.h"
#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/crypto/tokencrypto.h"

namespace {
const char kSource[] = "pkcs11krydigestalgorithm";

// One row pairs the plain and the keyed mechanism of one digest kind, so a single kind number
// serves both classes. Row order is the contract: the kind is used directly as the index, and
// moving a row would silently change the algorithm that callers get.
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
// Seven rows, so valid kinds are 0 to 6: kind 6 selects SHA-224, and kind 7 already fails the
// range checks. The count follows the table when a row is added.
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

// The caller passes its own __LINE__, so the exception reports where the check failed and not this
// helper.
[[noreturn]] void unsupported(int line) {
  throw NTXPKCS11Exception(kSource, line, NTXPKCS11_ERR_INVALID_OBJECTID, "Mechanism not supported by token.");
}

// The steps both classes share, on their fields.  Construction: the clone, then the
// mechanism's digest capability; a failure deletes the clone again.
SlotManager* cloneListing(SlotManager* sm, int kind, CK_MECHANISM_TYPE mechanism) {
  // The clone is made first because the mechanism list is read through it. Until this function
  // returns, no object owns the clone, hence the catch block that deletes it on any exception.
  SlotManager* clone = sm->clone();
  try {
    MechanismInfoList list(*clone);
    // The range test comes first and covers both ends, so the token is asked only about mechanisms
    // taken from the table.
    if (kind < 0 || kind >= kRowCount || !list.isDigestSupported(mechanism)) unsupported(__LINE__);
  } catch (...) {
    delete clone;
    throw;
  }
  return clone;
}

// Moves the object into its running state. A repeated init returns early and leaves the running
// digest and its data untouched. The flags change only after digestInit has returned, so an
// exception there leaves them as they were.
void startDigest(SlotManager& slot, CK_MECHANISM& m, bool& finished, bool& active) {
  if (active) return;
  slot.getClient()->digestInit(p11crypto::session(slot), &m);
  finished = false;
  active = true;
}

// Ends the running digest and records that it is complete, which makes the next update start a new
// one. Both classes share the line number thrown here; the code and text arguments tell them
// apart.
NTXBuffer finishDigest(SlotManager& slot, bool& finished, bool& active, int code, const char* text) {
  if (finished) throw NTXPKCS11Exception(kSource, __LINE__, code, text);
  NTXBuffer out;
  slot.getClient()->digestFinal(p11crypto::session(slot), out);
  finished = true;
  active = false;
  return out;
}

}  // namespace

// The constructor calls this before the kind has been checked, so an out-of-range kind must give a
// harmless value here and not index the table.
CK_MECHANISM_TYPE PKCS11KRYDigestAlgorithm::digestMechanism(int kind) {
  return kind >= 0 && kind < kRowCount ? kRows[kind].digest : CKM_VENDOR_DEFINED;
}
CK_MECHANISM_TYPE PKCS11KRYDigestAlgorithm::hmacMechanism(int kind) {
  return kind >= 0 && kind < kRowCount ? kRows[kind].hmac : CKM_VENDOR_DEFINED;
}

// The supported flag never becomes false: a mechanism the token lacks makes the constructor throw,
// so an existing object is a supported one.
PKCS11KRYDigestAlgorithm::PKCS11KRYDigestAlgorithm(int k, SlotManager* sm)
    : kind(k), slotManager(nullptr), supported(true), finished(false), active(false) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::PKCS11KRYDigestAlgorithm()");
  slotManager = cloneListing(sm, kind, digestMechanism(kind));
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

void PKCS11KRYDigestAlgorithm::digestDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::digestDataInit()");
  // The index needs no check here, because the constructor has thrown for any kind outside the
  // table.
  CK_MECHANISM m = p11crypto::plainMechanism(kRows[kind].digest);
  startDigest(*slotManager, m, finished, active);
}

void PKCS11KRYDigestAlgorithm::digestDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::digestDataUpdate()");
  // Only a completed digest is restarted here. On a new object finished is still false, so its
  // first digest needs digestDataInit before any update.
  if (finished) digestDataInit();
  slotManager->getClient()->digestUpdate(p11crypto::session(*slotManager), NTXBuffer(data));
}

NTXBuffer PKCS11KRYDigestAlgorithm::digestDataFinal() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::digestDataFinal()");
  return finishDigest(*slotManager, finished, active, NTXKRY_ERR_DIGEST_FAILED,
                      "PKCS11KRYDigestAlgorithm::digestDataFinal called withoint digestInit.");
}

NTXBuffer PKCS11KRYDigestAlgorithm::digestData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYDigestAlgorithm::digestData()");
  // The lock is held until the result has been built, which keeps the three steps together: a
  // PKCS#11 session runs one digest operation at a time. The streaming methods take no lock
  // themselves.
  auto lock = p11crypto::holdOperation(*slotManager);
  digestDataInit();
  digestDataUpdate(data);
  return digestDataFinal();
}

// --- keyed digests ---------------------------------------------------------------

PKCS11KRYKeyedDigestAlgorithm::PKCS11KRYKeyedDigestAlgorithm(int k, SlotManager* sm, const NTXASNCBuffer& keyBytes)
    : kind(k), slotManager(nullptr), supported(true), finished(false), active(false), key(keyBytes) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYKeyedDigestAlgorithm::PKCS11KRYKeyedDigestAlgorithm()");
  // The copied key is marked before the clone is made, so the mark is already set if the next step
  // throws.
  key.setSensitiveData();
  slotManager = cloneListing(sm, kind, PKCS11KRYDigestAlgorithm::hmacMechanism(kind));
}

PKCS11KRYKeyedDigestAlgorithm::~PKCS11KRYKeyedDigestAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYKeyedDigestAlgorithm::~PKCS11KRYKeyedDigestAlgorithm()");
  delete slotManager;
}

// The fallback is the common digest base, so a keyed digest does not report itself as a
// PKCS11KRYDigestAlgorithm.
bool PKCS11KRYKeyedDigestAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDigestAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYKeyedDigestAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYKeyedDigestAlgorithm::getClassName() { return "PKCS11KRYKeyedDigestAlgorithm"; }

void PKCS11KRYKeyedDigestAlgorithm::digestDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYKeyedDigestAlgorithm::digestDataInit()");
  // The mechanism points straight into the key member, which lives as long as the object. The cast
  // is needed because the PKCS#11 parameter pointer is not const.
  CK_MECHANISM m{kRows[kind].hmac, const_cast<unsigned char*>(key.getValue()), key.getLength()};
  startDigest(*slotManager, m, finished, active);
}

void PKCS11KRYKeyedDigestAlgorithm::digestDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYKeyedDigestAlgorithm::digestDataUpdate()");
  // The restart goes through this class's own init, so the new digest is keyed again with the same
  // bytes.
  if (finished) digestDataInit();
  slotManager->getClient()->digestUpdate(p11crypto::session(*slotManager), NTXBuffer(data));
}

NTXBuffer PKCS11KRYKeyedDigestAlgorithm::digestDataFinal() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYKeyedDigestAlgorithm::digestDataFinal()");
  return finishDigest(*slotManager, finished, active, NTXKRY_ERR_KEYEDDIGEST_FAILED,
                      "PKCS11KRYKeyedDigestAlgorithm::digestDataFinal called withoint digestInit.");
}

NTXBuffer PKCS11KRYKeyedDigestAlgorithm::digestData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYKeyedDigestAlgorithm::digestData()");
  auto lock = p11crypto::holdOperation(*slotManager);
  digestDataInit();
  digestDataUpdate(data);
  return digestDataFinal();
}
