// RSA over the crypto library: encryption and decryption of one block (PKCS#1 v1.5
// padding or raw), the signature with a named signature digest ("RSA-SHA256" and the
// like) and its verification, which also checks DSA-SHA1 signatures.  The key is
// converted once into the library's key object when the object is made.
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/provider/crxkryapi.h"

// RSA encryption: updates only collect input; the final (or one-call) operation runs
// one RSA operation over everything collected.  By the key's type the operation is
// the public or the private one.
class CRXKRYAsymmetricEncryptionAlgorithm : public NTXKRYEncryptionAlgorithm {
 public:
  CRXKRYAsymmetricEncryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key, bool padding);
  ~CRXKRYAsymmetricEncryptionAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer encryptData(const NTXASNCBuffer& data) override;
  void encryptDataInit() override;
  NTXBuffer encryptDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer encryptDataFinal() override;
  const NTXBuffer* getKeyRecoveryBlock() const override { return nullptr; }

 private:
  CRXKRYAPI d_api;
  NTXBuffer d_pending;  // sensitive: collected plaintext
  NTXKRYKey d_key;
  EVP_PKEY* d_pkey;  // owned
  bool d_padding;
};

// RSA decryption; a PKCS#1 v1.5 padding error is reported as such (572017
// "CRX_EVP_PKEY_decrypt"), which a key exchange must not turn into an oracle.  The
// plaintext comes back in a sensitive buffer.
class CRXKRYAsymmetricDecryptionAlgorithm : public NTXKRYDecryptionAlgorithm {
 public:
  CRXKRYAsymmetricDecryptionAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& key, bool padding);
  ~CRXKRYAsymmetricDecryptionAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer decryptData(const NTXASNCBuffer& data) override;
  void decryptDataInit() override;
  NTXBuffer decryptDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer decryptDataFinal() override;

 private:
  CRXKRYAPI d_api;
  NTXBuffer d_pending;
  NTXKRYKey d_key;
  EVP_PKEY* d_pkey;
  bool d_padding;
};

// What the signature and the verification class share: the digest looked up by the
// signature name, the key in the library's form and a digest context.
class CRXKRYSigningState {
 public:
  // Throws the look-up's, the conversion's or the context's exception.  The owner's
  // constructor trace (file, name) is written after the conversion, around the
  // creation of the context.
  CRXKRYSigningState(const CRXKRYAPI& api, const char* const& signatureName, const NTXKRYKey& key,
                     const char* traceFile, unsigned long traceLine, const char* traceName);
  ~CRXKRYSigningState();
  CRXKRYSigningState(const CRXKRYSigningState&) = delete;
  CRXKRYSigningState& operator=(const CRXKRYSigningState&) = delete;

  CRXKRYAPI d_api;
  const EVP_MD* d_digest;
  NTXKRYKey d_key;
  EVP_PKEY* d_pkey;       // owned
  EVP_MD_CTX* d_context;  // owned
  bool d_started;         // a digest was started in the context
};

class CRXKRYSignatureAlgorithm : public NTXKRYSignatureAlgorithm {
 public:
  CRXKRYSignatureAlgorithm(const CRXKRYAPI& api, const char* const& signatureName, const NTXKRYKey& privateKey);
  ~CRXKRYSignatureAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer signData(const NTXASNCBuffer& data) override;
  void signDataInit() override;
  void signDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer signDataFinal() override;

 private:
  CRXKRYSigningState d_state;
};

class CRXKRYVerificationAlgorithm : public NTXKRYVerificationAlgorithm {
 public:
  CRXKRYVerificationAlgorithm(const CRXKRYAPI& api, const char* const& signatureName, const NTXKRYKey& publicKey);
  ~CRXKRYVerificationAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  bool verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) override;
  void verifyDataInit() override;
  void verifyDataUpdate(const NTXASNCBuffer& data) override;
  bool verifyDataFinal(const NTXASNCBuffer& signature) override;

 private:
  CRXKRYSigningState d_state;
  const char* const& d_name;  // the provider's constant, for the final check
};
