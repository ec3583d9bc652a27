// RSA encryption and decryption with a key that stays on the token.  Kinds: 0 RSA
// PKCS#1 v1.5 (CKM_RSA_PKCS), 1 raw RSA (CKM_RSA_X_509); any other kind passes
// CKM_VENDOR_DEFINED, which the token refuses at the init call.
//
// Encrypting exactly 36 bytes (an MD5 and a SHA-1 digest) with a private key signs
// them instead when the token signs with the kind's mechanism: the PKCS#1 type-1
// block a private-key encryption gives.  A public key always encrypts.
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkrykey.h"

class SlotManager;

class PKCS11KRYEncryptionAlgorithm : public NTXKRYEncryptionAlgorithm {
 public:
  // The key reference must name the slot's token (577004).
  PKCS11KRYEncryptionAlgorithm(int kind, SlotManager* slotManager, const NTXKRYKey& key);
  ~PKCS11KRYEncryptionAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer encryptData(const NTXASNCBuffer& data) override;
  void encryptDataInit() override;
  NTXBuffer encryptDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer encryptDataFinal() override;
  const NTXBuffer* getKeyRecoveryBlock() const override;
  // The one-part token call (C_Encrypt).
  NTXBuffer encryptDataFinal(const NTXBuffer& data);

 private:
  int kind;
  SlotManager* slotManager;
  NTXKRYKey key;
};

class PKCS11KRYDecryptionAlgorithm : public NTXKRYDecryptionAlgorithm {
 public:
  PKCS11KRYDecryptionAlgorithm(int kind, SlotManager* slotManager, const NTXKRYKey& key);
  ~PKCS11KRYDecryptionAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer decryptData(const NTXASNCBuffer& data) override;
  void decryptDataInit() override;
  NTXBuffer decryptDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer decryptDataFinal() override;
  // The one-part token call (C_Decrypt).
  NTXBuffer decryptDataFinal(const NTXBuffer& data);

 private:
  int kind;
  SlotManager* slotManager;
  NTXKRYKey key;
};
