// AES-GCM over the crypto library's AES-GCM contexts, with a 16-byte tag.
//
// Encryption streams: each update returns the ciphertext of its data, the final step
// what is left followed by the tag.  An IV serves one message: an object made with an
// empty IV, or whose message is finished, refuses to encrypt (572016) until
// encryptDataInit gives a new one, so no two messages under a key share a nonce (the
// record layer gives each record its nonce through encryptDataInit).
//
// Decryption collects a message's ciphertext (followed by its tag) and additional
// data and decrypts them in its final step, after the tag has matched: no plaintext
// leaves the object otherwise.  An object made with an empty IV decrypts under the
// default IV CRXKRYAEADDefaultIV.
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/provider/crxkryapi.h"

// The default IV of decryption objects made without one: sixteen zero bytes.
extern const unsigned char CRXKRYAEADDefaultIV[16];

class CRXKRYAEADEncryptionAlgorithm : public NTXKRYAEADEncryptionAlgorithm {
 public:
  // An AES key of 16, 24 or 32 bytes, else 572006.
  CRXKRYAEADEncryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key, const NTXBuffer& iv, bool flag);
  ~CRXKRYAEADEncryptionAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer encryptData(const NTXASNCBuffer& iv, const NTXASNCBuffer& data,
                        const NTXASNCBuffer& additionalData) override;
  // A new message under this IV (an empty one is refused with 572016).
  void encryptDataInit(const NTXASNCBuffer& iv) override;
  NTXBuffer encryptDataUpdate(const NTXASNCBuffer& data, const NTXASNCBuffer& additionalData) override;
  NTXBuffer encryptDataFinal() override;
  const NTXBuffer* getKeyRecoveryBlock() const override { return nullptr; }

 private:
  void requireIV() const;
  CRXKRYAPI d_api;
  NTXBuffer d_iv;
  bool d_flag;
  NTXKRYKey d_key;
  crxContext d_library;
  CRX_AES_GCM_CTX* d_gcm;  // owned
  bool d_haveIV;
};

class CRXKRYAEADDecryptionAlgorithm : public NTXKRYAEADDecryptionAlgorithm {
 public:
  CRXKRYAEADDecryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key, const NTXBuffer& iv, bool flag);
  ~CRXKRYAEADDecryptionAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer decryptData(const NTXASNCBuffer& iv, const NTXASNCBuffer& data,
                        const NTXASNCBuffer& additionalData) override;
  void decryptDataInit(const NTXASNCBuffer& iv) override;
  NTXBuffer decryptDataUpdate(const NTXASNCBuffer& data, const NTXASNCBuffer& additionalData) override;
  // 572017 when the tag does not match, or when fewer than 16 bytes are pending.
  NTXBuffer decryptDataFinal() override;
  virtual const NTXBuffer* getKeyRecoveryBlock() const { return nullptr; }

 private:
  CRXKRYAPI d_api;
  NTXBuffer d_iv;
  bool d_flag;
  NTXKRYKey d_key;
  crxContext d_library;
  CRX_AES_GCM_CTX* d_gcm;
  NTXASNBuffer d_pending;     // ciphertext and tag
  NTXASNBuffer d_pendingAad;  // additional data
};
