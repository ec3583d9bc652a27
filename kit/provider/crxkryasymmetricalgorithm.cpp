// CRXKRYAsymmetricEncryptionAlgorithm and CRXKRYAsymmetricDecryptionAlgorithm: one
// RSA block over the collected input.
#include "kit/provider/crxkryrsa.h"
#include "kit/provider/crxkrytrace.h"

namespace {

// Collects input and runs it through a single RSA call, for encryption and decryption alike. Each
// class converts its key once when made and holds the result until it is destroyed. Updates only
// append to d_pending and return empty buffers; Final hands a copy of the collected bytes to the
// one-call operation, which picks the RSA function by the key's type and then empties d_pending.
// Init drops whatever was collected before.
void emptyPending(NTXBuffer& pending, bool sensitive) {
  pending.clear();
  if (sensitive) pending.setSensitiveData();
}

void collect(NTXBuffer& pending, const NTXASNCBuffer& data) { pending.append(data.length(), data.data()); }

}  // namespace

// --- encryption ---

CRXKRYAsymmetricEncryptionAlgorithm::CRXKRYAsymmetricEncryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key,
                                                                         bool padding)
    : d_api(api), d_key(key), d_pkey(nullptr), d_padding(padding) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAsymmetricEncryptionAlgorithm::ctor");
  emptyPending(d_pending, true);
  // If the conversion throws, the destructor does not run; no converted key is held then, as
  // d_pkey is still null.
  d_pkey = d_api.convertKey(d_key);
}

CRXKRYAsymmetricEncryptionAlgorithm::~CRXKRYAsymmetricEncryptionAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAsymmetricEncryptionAlgorithm::dtor");
  d_api.destroyPKey(d_pkey);
}

bool CRXKRYAsymmetricEncryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYEncryptionAlgorithm::isKindOf(name);
}
NTXString CRXKRYAsymmetricEncryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYAsymmetricEncryptionAlgorithm::getClassName() { return "CRXKRYAsymmetricEncryptionAlgorithm"; }

NTXBuffer CRXKRYAsymmetricEncryptionAlgorithm::encryptData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAsymmetricEncryptionAlgorithm::encryptData");
  // TYPE_PRIVATE selects the private-key operation, any other type the public-key one. Only data
  // is encrypted: bytes collected by earlier Updates take no part and are dropped below.
  NTXBuffer out = d_key.getType() == NTXKRYKey::TYPE_PRIVATE ? d_api.encryptRSAPrivate(d_pkey, data, d_padding)
                                                              : d_api.encryptRSAPublic(d_pkey, data, d_padding);
  // Reached only when the RSA call returned; after an exception the collected input stays until
  // the next Init or successful call.
  emptyPending(d_pending, true);
  return out;
}

void CRXKRYAsymmetricEncryptionAlgorithm::encryptDataInit() { emptyPending(d_pending, true); }

NTXBuffer CRXKRYAsymmetricEncryptionAlgorithm::encryptDataUpdate(const NTXASNCBuffer& data) {
  collect(d_pending, data);
  return NTXBuffer();
}

NTXBuffer CRXKRYAsymmetricEncryptionAlgorithm::encryptDataFinal() {
  // The pending buffer is emptied by the one-call operation: work on a copy.
  const NTXBuffer all = d_pending;
  // Updates of 10 and 20 bytes reach RSA as one 30-byte input, not as two blocks; without an
  // Update the input is empty. Success leaves d_pending empty, so the next message can follow
  // without Init.
  return encryptData(all.get());
}

// --- decryption ---

CRXKRYAsymmetricDecryptionAlgorithm::CRXKRYAsymmetricDecryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key,
                                                                         bool padding)
    : d_api(api), d_key(key), d_pkey(nullptr), d_padding(padding) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAsymmetricDecryptionAlgorithm::ctor");
  d_pkey = d_api.convertKey(d_key);
}

CRXKRYAsymmetricDecryptionAlgorithm::~CRXKRYAsymmetricDecryptionAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAsymmetricDecryptionAlgorithm::dtor");
  d_api.destroyPKey(d_pkey);
}

bool CRXKRYAsymmetricDecryptionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDecryptionAlgorithm::isKindOf(name);
}
NTXString CRXKRYAsymmetricDecryptionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYAsymmetricDecryptionAlgorithm::getClassName() { return "CRXKRYAsymmetricDecryptionAlgorithm"; }

NTXBuffer CRXKRYAsymmetricDecryptionAlgorithm::decryptData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAsymmetricDecryptionAlgorithm::decryptData");
  NTXBuffer out = d_key.getType() == NTXKRYKey::TYPE_PRIVATE ? d_api.decryptRSAPrivate(d_pkey, data, d_padding)
                                                              : d_api.decryptRSAPublic(d_pkey, data, d_padding);
  // What decryption collects is ciphertext, so the buffer does not get the sensitive mark set on
  // the encryption side.
  emptyPending(d_pending, false);
  return out;
}

void CRXKRYAsymmetricDecryptionAlgorithm::decryptDataInit() { emptyPending(d_pending, false); }

NTXBuffer CRXKRYAsymmetricDecryptionAlgorithm::decryptDataUpdate(const NTXASNCBuffer& data) {
  collect(d_pending, data);
  return NTXBuffer();
}

NTXBuffer CRXKRYAsymmetricDecryptionAlgorithm::decryptDataFinal() {
  // decryptData empties d_pending before it returns, so it reads from this copy.
  const NTXBuffer all = d_pending;
  return decryptData(all.get());
}
