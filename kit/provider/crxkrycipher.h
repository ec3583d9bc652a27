// Secret-key ciphers over the crypto library's cipher contexts: DES, two- and
// three-key triple DES, RC2 and AES in CBC mode, and RC4, the cipher chosen by the
// key's algorithm and blob length (CRXKRYAPI::getCipher).  One message at a time:
// Init, Updates (each returns the output its input completes), Final; an Update after
// Final, or on an object never started, starts a new message with the same key and
// IV.  Decrypted output is plaintext and comes back in sensitive buffers.
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/provider/crxkryapi.h"

// The shared state of the two directions.
class CRXKRYSymmetricCipher {
 public:
  // Throws 572006 for a key the table refuses, a key shorter than the cipher's key or
  // a non-empty IV shorter than the cipher's IV.
  CRXKRYSymmetricCipher(const CRXKRYAPI& api, const NTXKRYKey& key, const NTXBuffer& iv, bool padding);
  ~CRXKRYSymmetricCipher();
  CRXKRYSymmetricCipher(const CRXKRYSymmetricCipher&) = delete;
  CRXKRYSymmetricCipher& operator=(const CRXKRYSymmetricCipher&) = delete;

  CRXKRYAPI d_api;
  NTXBuffer d_iv;
  bool d_padding;
  bool d_finished;
  bool d_started;
  NTXKRYKey d_key;
  const EVP_CIPHER* d_cipher;
  EVP_CIPHER_CTX* d_context;  // owned
};

class CRXKRYSymmetricEncryptionAlgorithm : public NTXKRYEncryptionAlgorithm {
 public:
  CRXKRYSymmetricEncryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key, const NTXBuffer& iv, bool padding);
  ~CRXKRYSymmetricEncryptionAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer encryptData(const NTXASNCBuffer& data) override;
  void encryptDataInit() override;
  NTXBuffer encryptDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer encryptDataFinal() override;
  const NTXBuffer* getKeyRecoveryBlock() const override { return nullptr; }

 private:
  CRXKRYSymmetricCipher d_state;
};

class CRXKRYSymmetricDecryptionAlgorithm : public NTXKRYDecryptionAlgorithm {
 public:
  CRXKRYSymmetricDecryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key, const NTXBuffer& iv, bool padding);
  ~CRXKRYSymmetricDecryptionAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer decryptData(const NTXASNCBuffer& data) override;
  void decryptDataInit() override;
  NTXBuffer decryptDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer decryptDataFinal() override;

 private:
  CRXKRYSymmetricCipher d_state;
};
