// CRXKRYAEADEncryptionAlgorithm and CRXKRYAEADDecryptionAlgorithm: AES-GCM.
#include <climits>
#include <memory>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkryaead.h"
#include "kit/provider/crxkrytrace.h"

// Encrypts and decrypts AES-GCM messages on a library context that the constructor keys once and
// that takes a new IV for each further message. Both classes share keyedContext, newMessage and
// intLength. Encryption sends data through the library at each update and guards the IV with
// d_haveIV, which encryptDataInit sets and encryptDataFinal clears. Decryption only gathers input
// during updates and does the library work in decryptDataFinal. The order of calls is init,
// updates, final; an IV from the constructor takes the place of the first init.
const unsigned char CRXKRYAEADDefaultIV[16] = {0};

namespace {

// In bytes. encryptDataFinal appends this many and decryptDataFinal splits them off again, so both
// sides depend on the one value.
const int kTag = 16;

// The checks and the keyed context both classes start with.
CRX_AES_GCM_CTX* keyedContext(const CRXKRYAPI& api, const NTXKRYKey& key, const NTXBuffer& iv) {
  // These checks come before the context is allocated, so their exceptions leave nothing to free.
  if (key.getAlgorithm() != NTXKRYKey::ALGORITHM_AES)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Unsupported key type");
  const unsigned n = key.getKeyBlob().getLength();
  // The sizes of AES-128, AES-192 and AES-256.
  if (n != 16 && n != 24 && n != 32)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Unsupported AES key length");
  // The library takes the length as an int, which cannot hold a larger value.
  if (iv.getLength() > static_cast<unsigned>(INT_MAX))
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Failed CRX_AES_GCM_Init");
  CRX_AES_GCM_CTX* gcm = CRX_AES_GCM_CTX_new(api.getLibraryContext());
  if (!gcm) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Unsupported alg");
  // An empty IV goes in as null with length 0: the key is set now, and newMessage can bring the IV
  // later.
  const int rc = CRX_AES_GCM_Init(api.getLibraryContext(), gcm, iv.getLength() ? iv.getValue() : nullptr,
                                  static_cast<int>(iv.getLength()), key.getKeyBlob().getValue(), static_cast<int>(n));
  // Nobody owns the context yet, and the caller's destructor will not run when its constructor
  // throws, so it has to be freed here.
  if (rc != 1) {
    CRX_AES_GCM_CTX_free(api.getLibraryContext(), gcm);
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Failed CRX_AES_GCM_Init", rc,
                          api.getErrorString());
  }
  return gcm;
}

// A new message under iv, the key kept.
void newMessage(const CRXKRYAPI& api, CRX_AES_GCM_CTX* gcm, const NTXASNCBuffer& iv, int code) {
  // The caller passes the code so that the same failure is reported as an encryption or a
  // decryption error.
  if (iv.length() > static_cast<unsigned>(INT_MAX))
    throw NTXCRXException(NTX_SRC, __LINE__, code, "Failed CRX_AES_GCM_Init");
  const int rc = CRX_AES_GCM_Init(api.getLibraryContext(), gcm, iv.data(), static_cast<int>(iv.length()), nullptr, 0);
  if (rc != 1) throw NTXCRXException(NTX_SRC, __LINE__, code, "Failed CRX_AES_GCM_Init", rc, api.getErrorString());
  CRX_AES_GCM_CTX_ctrl(api.getLibraryContext(), gcm, CRX_GCM_CTRL_RESET, 2, nullptr);
}

int intLength(unsigned n, int code, const char* what) {
  // The margin of 64 lets callers add their slack as an int without overflow: encryptDataUpdate
  // adds 32, decryptDataFinal 16 + 32 = 48. Raise it if a caller's slack grows beyond it.
  if (n > static_cast<unsigned>(INT_MAX) - 64) throw NTXCRXException(NTX_SRC, __LINE__, code, what);
  return static_cast<int>(n);
}

NTXBuffer defaultIV() { return NTXBuffer(sizeof CRXKRYAEADDefaultIV, CRXKRYAEADDefaultIV); }

}  // namespace

// --- encryption ---

CRXKRYAEADEncryptionAlgorithm::CRXKRYAEADEncryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key,
                                                             const NTXBuffer& iv, bool flag)
    : d_api(api), d_iv(iv), d_flag(flag), d_key(key), d_library(api.getLibraryContext()), d_gcm(nullptr),
      d_haveIV(iv.getLength() != 0) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADEncryptionAlgorithm::ctor");
  // Runs in the body because it reads members that must be initialised first.
  d_gcm = keyedContext(d_api, d_key, d_iv);
}

CRXKRYAEADEncryptionAlgorithm::~CRXKRYAEADEncryptionAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADEncryptionAlgorithm::dtor");
  if (d_gcm) CRX_AES_GCM_CTX_free(d_library, d_gcm);
}

bool CRXKRYAEADEncryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYAEADEncryptionAlgorithm::isKindOf(name);
}
NTXString CRXKRYAEADEncryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYAEADEncryptionAlgorithm::getClassName() { return "CRXKRYAEADEncryptionAlgorithm"; }

void CRXKRYAEADEncryptionAlgorithm::requireIV() const {
  // Called by update and final but not by encryptDataInit, which is the way out of this state.
  if (!d_haveIV)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ENCRYPTION_FAILED,
                          "No fresh IV: AES-GCM never encrypts twice under one IV or under a default one");
}

NTXBuffer CRXKRYAEADEncryptionAlgorithm::encryptData(const NTXASNCBuffer& iv, const NTXASNCBuffer& data,
                                                     const NTXASNCBuffer& additionalData) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADEncryptionAlgorithm::encryptData");
  // A message in one call, so it replaces whatever message was under way on this object.
  encryptDataInit(iv);
  NTXBuffer out = encryptDataUpdate(data, additionalData);
  out += encryptDataFinal();
  return out;
}

void CRXKRYAEADEncryptionAlgorithm::encryptDataInit(const NTXASNCBuffer& iv) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADEncryptionAlgorithm::encryptDataInit");
  // Only an empty IV is refused here. That an IV differs from the earlier ones under this key is
  // up to the caller.
  if (iv.length() == 0)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ENCRYPTION_FAILED,
                          "No fresh IV: AES-GCM never encrypts twice under one IV or under a default one");
  newMessage(d_api, d_gcm, iv, NTXKRY_ERR_ENCRYPTION_FAILED);
  // Set after newMessage, so an IV that the library rejects does not open the way to encryption.
  d_haveIV = true;
}

NTXBuffer CRXKRYAEADEncryptionAlgorithm::encryptDataUpdate(const NTXASNCBuffer& data,
                                                           const NTXASNCBuffer& additionalData) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADEncryptionAlgorithm::encryptDataUpdate");
  requireIV();
  const int n = intLength(data.length(), NTXKRY_ERR_ENCRYPTION_FAILED, "Failed CRX_AES_GCM_EncryptUpdate");
  const int aad = intLength(additionalData.length(), NTXKRY_ERR_ENCRYPTION_FAILED, "Failed CRX_AES_GCM_EncryptUpdate");
  // Slack beyond the input for what the library writes; the check on written uses the same figure.
  const int room = n + 32;
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(static_cast<unsigned>(room), NTXASN_ORDINARY));
  int written = 0;
  // An empty part goes in as null with length 0, so an update may bring additional data alone. GCM
  // authenticates the additional data ahead of the ciphertext, so it belongs in the first update.
  const int rc = CRX_AES_GCM_EncryptUpdate(d_library, d_gcm, aad ? additionalData.data() : nullptr, aad,
                                           n ? data.data() : nullptr, n, out->get_storage(), &written);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ENCRYPTION_FAILED, "Failed CRX_AES_GCM_EncryptUpdate", rc,
                          d_api.getErrorString());
  // The count is signed, and a negative one would turn into a huge length in the cast below.
  if (written < 0 || written > room)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ENCRYPTION_FAILED,
                          "maxOutputSize Failed CRX_AES_GCM_EncryptUpdate");
  // The library wrote straight into the storage, so the buffer has to be told its new length.
  out->add_length(static_cast<unsigned>(written));
  return NTXBuffer(out.release());
}

NTXBuffer CRXKRYAEADEncryptionAlgorithm::encryptDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADEncryptionAlgorithm::encryptDataFinal");
  requireIV();
  // Room for up to 32 remaining bytes and the tag; the bound on written keeps the tag's place
  // free.
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(32 + kTag, NTXASN_ORDINARY));
  unsigned char tag[kTag];
  int written = 0;
  const int rc = CRX_AES_GCM_EncryptFinal(d_library, d_gcm, out->get_storage(), &written, tag);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ENCRYPTION_FAILED, "Failed CRX_AES_GCM_EncryptFinal", rc,
                          d_api.getErrorString());
  if (written < 0 || written > 32)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ENCRYPTION_FAILED,
                          "maxOutputSize Failed CRX_AES_GCM_EncryptFinal");
  out->add_length(static_cast<unsigned>(written));
  // The tag goes last, where decryptDataFinal looks for it. A message of 20 bytes thus comes to 36
  // over all updates and the final step.
  out->append(tag, kTag);
  // The IV is spent: the next message needs one of its own.
  d_haveIV = false;
  return NTXBuffer(out.release());
}

// --- decryption ---

CRXKRYAEADDecryptionAlgorithm::CRXKRYAEADDecryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key,
                                                             const NTXBuffer& iv, bool flag)
    : d_api(api), d_iv(iv.getLength() ? iv : defaultIV()), d_flag(flag), d_key(key),
      d_library(api.getLibraryContext()), d_gcm(nullptr), d_pending(NTXASN_ORDINARY), d_pendingAad(NTXASN_ORDINARY) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADDecryptionAlgorithm::ctor");
  // The IV is never empty here, so a first message can be decrypted without decryptDataInit.
  d_gcm = keyedContext(d_api, d_key, d_iv);
}

CRXKRYAEADDecryptionAlgorithm::~CRXKRYAEADDecryptionAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADDecryptionAlgorithm::dtor");
  if (d_gcm) CRX_AES_GCM_CTX_free(d_library, d_gcm);
}

bool CRXKRYAEADDecryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYAEADDecryptionAlgorithm::isKindOf(name);
}
NTXString CRXKRYAEADDecryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYAEADDecryptionAlgorithm::getClassName() { return "CRXKRYAEADDecryptionAlgorithm"; }

NTXBuffer CRXKRYAEADDecryptionAlgorithm::decryptData(const NTXASNCBuffer& iv, const NTXASNCBuffer& data,
                                                     const NTXASNCBuffer& additionalData) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADDecryptionAlgorithm::decryptData");
  // Starting with init also discards input gathered for a message that was not completed.
  decryptDataInit(iv);
  NTXBuffer out = decryptDataUpdate(data, additionalData);
  // Joined storage keeps the first part's mark: make it the plaintext's.
  out.setSensitiveData();
  out += decryptDataFinal();
  return out;
}

void CRXKRYAEADDecryptionAlgorithm::decryptDataInit(const NTXASNCBuffer& iv) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADDecryptionAlgorithm::decryptDataInit");
  newMessage(d_api, d_gcm, iv, NTXKRY_ERR_DECRYPTION_FAILED);
  // decryptDataFinal leaves the gathered input in place, so each further message must begin here,
  // or its bytes would be added to those of the one before.
  d_pending.clear();
  d_pendingAad.clear();
}

NTXBuffer CRXKRYAEADDecryptionAlgorithm::decryptDataUpdate(const NTXASNCBuffer& data,
                                                           const NTXASNCBuffer& additionalData) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADDecryptionAlgorithm::decryptDataUpdate");
  // Nothing can be decrypted yet: the last 16 bytes are the tag, and only the final step knows
  // where the input ends.
  d_pending.append(data);
  // Kept apart from the ciphertext and handed over whole at the end, so it may arrive in pieces
  // and with any update.
  d_pendingAad.append(additionalData);
  return NTXBuffer();
}

NTXBuffer CRXKRYAEADDecryptionAlgorithm::decryptDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAEADDecryptionAlgorithm::decryptDataFinal");
  const unsigned n = d_pending.get_length();
  // Without a whole tag there is nothing to check: no bytes outside the input are read.
  if (n < static_cast<unsigned>(kTag))
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DECRYPTION_FAILED, "Failed CRX_AES_GCM_DecryptFinal");
  // The check above keeps this subtraction from wrapping below zero.
  const int text = intLength(n - kTag, NTXKRY_ERR_DECRYPTION_FAILED, "Failed CRX_AES_GCM_DeryptUpdate");
  const int aad = intLength(d_pendingAad.get_length(), NTXKRY_ERR_DECRYPTION_FAILED, "Failed CRX_AES_GCM_DeryptUpdate");
  const unsigned char* cipher = d_pending.get_storage();
  // With 20 bytes pending, text = 4 and the tag is the 16 bytes from offset 4. Both pointers lead
  // into d_pending, so nothing may be appended to it while they are in use.
  const unsigned char* tag = cipher + text;
  const int room = text + kTag + 32;
  // The plaintext is written before the tag is checked: a sensitive buffer, dropped
  // (and wiped) unless the tag matches.
  std::unique_ptr<NTXASNBuffer> plain(new NTXASNBuffer(static_cast<unsigned>(room), NTXASN_SENSITIVE));
  int written = 0;
  // Sixteen pending bytes are a valid empty message: text is 0, null goes in for the ciphertext,
  // and the final step still checks the tag over the additional data.
  int rc = CRX_AES_GCM_DecryptUpdate(d_library, d_gcm, aad ? d_pendingAad.get_storage() : nullptr, aad,
                                     text ? cipher : nullptr, text, plain->get_storage(), &written);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DECRYPTION_FAILED, "Failed CRX_AES_GCM_DeryptUpdate", rc,
                          d_api.getErrorString());
  if (written < 0 || written > room)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DECRYPTION_FAILED,
                          "maxOutputSize Failed CRX_AES_GCM_DeryptUpdate");
  plain->add_length(static_cast<unsigned>(written));
  // Kept separate and sensitive too, as the library may write here before its verdict is known.
  NTXASNBuffer last(32, NTXASN_SENSITIVE);
  int lastWritten = 0;
  // The tag is checked in this call. Until it returns 1, the bytes in plain are unverified and
  // must not leave the method.
  rc = CRX_AES_GCM_DecryptFinal(d_library, d_gcm, last.get_storage(), &lastWritten, tag, kTag);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DECRYPTION_FAILED, "Failed CRX_AES_GCM_DecryptFinal", rc,
                          d_api.getErrorString());
  if (lastWritten < 0 || lastWritten > 32)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DECRYPTION_FAILED,
                          "maxOutputSize Failed CRX_AES_GCM_DecryptFinal");
  // The last part joins the rest only after the tag has matched and its length is known to fit.
  plain->append(last.get_storage(), static_cast<unsigned>(lastWritten));
  return NTXBuffer(plain.release());
}
