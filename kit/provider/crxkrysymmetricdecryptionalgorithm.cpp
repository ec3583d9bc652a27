// CRXKRYSymmetricDecryptionAlgorithm.
#include <memory>

#include "kit/provider/crxkrycipher.h"
#include "kit/provider/crxkrytrace.h"

// Decrypts data with a symmetric cipher, whole or in pieces. The constructor builds d_state, which
// holds the key, IV, cipher and context for every call, and fails if the key or IV is too short.
// decryptData runs init, update and final in turn; a caller with pieces joins the update results
// in order and adds the final one. Two flags in d_state let update and final open a pass when none
// is running.
CRXKRYSymmetricDecryptionAlgorithm::CRXKRYSymmetricDecryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key,
                                                                       const NTXBuffer& iv, bool padding)
    : d_state(api, key, iv, padding) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricDecryptionAlgorithm::ctor");
}

CRXKRYSymmetricDecryptionAlgorithm::~CRXKRYSymmetricDecryptionAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricDecryptionAlgorithm::dtor");
}

bool CRXKRYSymmetricDecryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDecryptionAlgorithm::isKindOf(name);
}
NTXString CRXKRYSymmetricDecryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYSymmetricDecryptionAlgorithm::getClassName() { return "CRXKRYSymmetricDecryptionAlgorithm"; }

NTXBuffer CRXKRYSymmetricDecryptionAlgorithm::decryptData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricDecryptionAlgorithm::decryptData");
  decryptDataInit();
  NTXBuffer out = decryptDataUpdate(data);
  out += decryptDataFinal();
  return out;
}

void CRXKRYSymmetricDecryptionAlgorithm::decryptDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricDecryptionAlgorithm::decryptDataInit");
  d_state.d_api.decryptInit(d_state.d_context, d_state.d_cipher, d_state.d_key.getKeyBlob(), d_state.d_iv,
                            d_state.d_padding);
  d_state.d_finished = false;
  d_state.d_started = true;
}

NTXBuffer CRXKRYSymmetricDecryptionAlgorithm::decryptDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricDecryptionAlgorithm::decryptDataUpdate");
  // d_started is false before the first init and d_finished is true after a final; either way the
  // stored key and IV open a new pass.
  if (d_state.d_finished || !d_state.d_started) decryptDataInit();
  // An update can give out more than it takes in. With 16-byte blocks and padding, after 31 bytes
  // one block is held back, and 1 more byte releases it: 16 bytes out, room for 1 + 16 = 17.
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(data.length() + 16, NTXASN_SENSITIVE));
  d_state.d_api.decryptUpdate(d_state.d_context, *out, data);
  // The unique_ptr frees the buffer if the call above throws; release then passes it to the
  // result.
  return NTXBuffer(out.release());
}

NTXBuffer CRXKRYSymmetricDecryptionAlgorithm::decryptDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSymmetricDecryptionAlgorithm::decryptDataFinal");
  if (d_state.d_finished || !d_state.d_started) decryptDataInit();
  // Removing the padding leaves less than one block, at most 15 of 16 bytes.
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(16, NTXASN_SENSITIVE));
  d_state.d_api.decryptFinal(d_state.d_context, *out);
  d_state.d_finished = true;
  return NTXBuffer(out.release());
}
