// Signing and verifying with a key that stays on the token.  The key is a reference
// record (token label, CKA_ID); every init finds the key object again and starts the
// token operation on the slot's session.
//
// Signature kinds: 0 MD5 and 1 SHA-1 with RSA, 2 RSA PKCS#1 v1.5 over prepared data,
// 3 SHA-256, 4 SHA-384, 5 SHA-512, 6 SHA-224 with RSA, 7 to 11 ECDSA with SHA-1,
// SHA-256, SHA-384, SHA-512, SHA-224.  Every signDataInit reads the slot's mechanism
// list and chooses:
//   kinds 0 and 1: CKM_RSA_PKCS (a software digest and its DigestInfo are signed) when
//     the token signs with it, else the combined mechanism when the token lists it at
//     all, else CKM_RSA_PKCS;
//   kind 2: CKM_RSA_PKCS over the data unchanged;
//   kinds 3 to 11: the combined mechanism, listed or not (a token without it refuses
//     at C_SignInit).
// ECDSA values come back as DER SEQUENCE { r, s }.
#pragma once

#include <memory>

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/pkcs11/src/pkcs11client.h"

class SlotManager;

class PKCS11KRYSignatureAlgorithm : public NTXKRYSignatureAlgorithm {
 public:
  // The key reference must name the slot's token (577004); the object keeps its own
  // clone of the slot manager.
  PKCS11KRYSignatureAlgorithm(int kind, SlotManager* slotManager, const NTXKRYKey& key);
  ~PKCS11KRYSignatureAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // Holds the slot's operation lock from the init to the token's answer.
  NTXBuffer signData(const NTXASNCBuffer& data) override;
  void signDataInit() override;
  void signDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer signDataFinal() override;
  // The one-part token call on data already prepared for the mechanism.
  NTXBuffer signDataFinal(const NTXBuffer& data);

 private:
  int kind;
  SlotManager* slotManager;
  NTXKRYKey key;
  bool digestInSoftware;
  // The streamed path's digest, while kinds 0 and 1 sign with CKM_RSA_PKCS: that
  // mechanism signs only what it is given, so streamed data is digested here and its
  // DigestInfo signed at the end, as the one-call path does.
  std::unique_ptr<NTXKRYDigestAlgorithm> softwareDigest;
};

// Verification on the token; the token algorithm factory never makes one (the kit
// verifies with its other providers).  Kinds 0 and 1 verify with CKM_RSA_PKCS; every
// other kind gets CKM_VENDOR_DEFINED, which the token refuses at C_VerifyInit.  With
// checkSignatureBlock, kinds 0 and 1 also open the signature with the public key
// object and check the PKCS#1 block.
class PKCS11KRYVerificationAlgorithm : public NTXKRYVerificationAlgorithm {
 public:
  PKCS11KRYVerificationAlgorithm(int kind, SlotManager* slotManager, const NTXKRYKey& key, bool checkSignatureBlock);
  ~PKCS11KRYVerificationAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  bool verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) override;
  void verifyDataInit() override;
  void verifyDataUpdate(const NTXASNCBuffer& data) override;
  bool verifyDataFinal(const NTXASNCBuffer& signature) override;
  // The one-part token call: data prepared for the mechanism, and the signature.
  bool verifyDataFinal(const NTXBuffer& data, const NTXBuffer& signature);

  // The checks of an opened signature block for kind 0 or 1: 572015 with "Invalid
  // padding", "Invalid encoding", "Invalid operation", "Invalid parameter" or
  // "Invalid OID" when one fails.
  static void checkBlock(int kind, const NTXBuffer& block);

 private:
  bool blockMatches(const NTXBuffer& signature);

  int kind;
  SlotManager* slotManager;
  NTXKRYKey key;
  bool checkSignatureBlock;
  std::unique_ptr<NTXKRYDigestAlgorithm> softwareDigest;
};
