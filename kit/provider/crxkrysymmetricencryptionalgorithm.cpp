// CRXKRYSymmetricEncryptionAlgorithm and the state both cipher directions share.
#include <memory>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkrycipher.h"
#include "kit/provider/crxkrytrace.h"

// Encrypts data with a symmetric cipher and holds the state used in both directions.
// CRXKRYSymmetricCipher picks the cipher from the key, checks the key and IV lengths against it
// and creates the context last, because its destructor does not run when the constructor throws
// and an earlier context would leak. The encryption class drives that state through init, update
// and final; encryptData does all three for one message. The pieces of a longer message must be
// joined in call order, with the final block at the end.
CRXKRYSymmetricCipher::CRXKRYSymmetricCipher(const CRXKRYAPI& api, const NTXKRYKey& key, const NTXBuffer& iv,
                                             bool padding)
    : d_api(api), d_iv(iv), d_padding(padding), d_finished(false), d_started(false), d_key(key),
      d_cipher(nullptr), d_context(nullptr) {
  d_cipher = d_api.getCipher(d_key);
  // The library reads a whole key and a whole IV of the cipher's sizes: shorter ones
  // would make it read past them.
  const int keyLength = CRX_EVP_CIPHER_key_length(d_api.getLibraryContext(), d_cipher);
  // The sign is tested first, since a negative length cast to unsigned would become huge. A longer
  // key passes: a cipher with a 16-byte key accepts a 32-byte blob and refuses one of 15.
  if (keyLength < 0 || d_key.getKeyBlob().getLength() < static_cast<unsigned>(keyLength))
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Key shorter than the cipher's key");
  const int ivLength = CRX_EVP_CIPHER_iv_length(d_api.getLibraryContext(), d_cipher);
  // An empty IV counts as none given and skips the test. Any other must reach ivLength: where that
  // is 16, 12 bytes are refused and 20 pass.
  if (d_iv.getLength() != 0 && (ivLength < 0 || d_iv.getLength() < static_cast<unsigned>(ivLength)))
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "IV shorter than the cipher's block");
  d_context = d_api.createCipherContext();
}

CRXKRYSymmetricCipher::~CRXKRYSymmetricCipher() { d_api.destroyCipherContext(d_context); }

CRXKRYSymmetricEncryptionAlgorithm::CRXKRYSymmetricEncryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key,
                                                                       const NTXBuffer& iv, bool padding)
    : d_state(api, key, iv, padding) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricEncryptionAlgorithm::ctor");
}

CRXKRYSymmetricEncryptionAlgorithm::~CRXKRYSymmetricEncryptionAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricEncryptionAlgorithm::dtor");
}

bool CRXKRYSymmetricEncryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYEncryptionAlgorithm::isKindOf(name);
}
NTXString CRXKRYSymmetricEncryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYSymmetricEncryptionAlgorithm::getClassName() { return "CRXKRYSymmetricEncryptionAlgorithm"; }

NTXBuffer CRXKRYSymmetricEncryptionAlgorithm::encryptData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricEncryptionAlgorithm::encryptData");
  // Init runs even if a pass is open, so the result covers this data alone.
  encryptDataInit();
  NTXBuffer out = encryptDataUpdate(data);
  out += encryptDataFinal();
  return out;
}

void CRXKRYSymmetricEncryptionAlgorithm::encryptDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricEncryptionAlgorithm::encryptDataInit");
  d_state.d_api.encryptInit(d_state.d_context, d_state.d_cipher, d_state.d_key.getKeyBlob(), d_state.d_iv,
                            d_state.d_padding);
  // The flags change only after encryptInit has returned, so a throw there does not mark a pass as
  // open.
  d_state.d_finished = false;
  d_state.d_started = true;
}

NTXBuffer CRXKRYSymmetricEncryptionAlgorithm::encryptDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricEncryptionAlgorithm::encryptDataUpdate");
  // Opens a pass for a caller that skipped encryptDataInit or has already called encryptDataFinal.
  if (d_state.d_finished || !d_state.d_started) encryptDataInit();
  // Bytes pending from earlier updates can come out with this one. With 16-byte blocks, 15 pending
  // and 17 new bytes give 32, within 17 + 16 = 33.
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(data.length() + 16, NTXASN_ORDINARY));
  d_state.d_api.encryptUpdate(d_state.d_context, *out, data);
  return NTXBuffer(out.release());
}

NTXBuffer CRXKRYSymmetricEncryptionAlgorithm::encryptDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricEncryptionAlgorithm::encryptDataFinal");
  if (d_state.d_finished || !d_state.d_started) encryptDataInit();
  // One block is the most that can remain. With padding and 16-byte blocks, 20 bytes of input give
  // 16 from the update and 16 here; 32 bytes give 32 and then a full block of padding.
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(16, NTXASN_ORDINARY));
  d_state.d_api.encryptFinal(d_state.d_context, *out);
  // Makes the next update or final begin a new pass.
  d_state.d_finished = true;
  return NTXBuffer(out.release());
}
