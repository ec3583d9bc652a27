// Signing and verifying with a key that stays on the token.  The key is a reference
// record (token label, CKA_ID); every init finds the key object again and starts the
// token operation on the slot's session.
//
// Signature kinds: 0 MD5 and 1 SHA-1 with RSA, 2 RSA PKCS#1 v1.5 over prepared data,
// 3 SHA-256, 4 SHA-384, 5 SHA-512, 6 SHA-224 with RSA, 7 to 11 ECDSA with SHA-1,
// SHA-256, SHA-384, SHA-512, SHA-224.  The mechanism is chosen once, from the slot's
// mechanism list, when the object is made:
//   kinds 0 and 1: CKM_RSA_PKCS with a software digest and DigestInfo when the token
//     signs with it, else the combined mechanism;
//   kind 2: CKM_RSA_PKCS;
//   kinds 3 to 6: the combined mechanism;
//   kinds 7 to 11: CKM_ECDSA over a software digest, else the combined mechanism.
// A kind whose mechanism the token does not list for signing makes an object that
// isSupported() refuses.  Every init finds the key object again.  The streamed path
// digests in software exactly where the one-call path does, so both give the same
// signature.  ECDSA values come back as DER SEQUENCE { r, s }.
#pragma once

#include <memory>

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/pkcs11/src/pkcs11client.h"

class MechanismInfoList;
class SlotManager;

class PKCS11KRYSignatureAlgorithm : public NTXKRYSignatureAlgorithm {
 public:
  // The key reference must name the slot's token (577004); the object keeps its own
  // clone of the slot manager.
  PKCS11KRYSignatureAlgorithm(int kind, SlotManager* slotManager, const NTXKRYKey& key);
  // The same with the slot's mechanism list already read.
  PKCS11KRYSignatureAlgorithm(int kind, SlotManager* slotManager, const NTXKRYKey& key,
                              const MechanismInfoList& mechanisms);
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

  // The token lists the mechanism this kind needs for signing.
  virtual bool isSupported() const { return supported; }
  CK_MECHANISM_TYPE getMechanism() const { return mechanism; }
  bool isDigestInSoftware() const { return digestInSoftware; }

 private:
  void choose(const MechanismInfoList& list);
  NTXBuffer prepare(const NTXBuffer& digest) const;
  NTXBuffer finish(const NTXBuffer& tokenResult) const;
  // The key object, found on the token (after a login with the remembered PIN for a
  // private key).
  CK_OBJECT_HANDLE keyObject();

  int kind;
  SlotManager* slotManager;
  NTXKRYKey key;
  bool digestInSoftware;
  bool supported;
  CK_MECHANISM_TYPE mechanism;
  std::unique_ptr<NTXKRYDigestAlgorithm> softwareDigest;  // the streamed path's digest
};

// Verification on the token; the token algorithm factory never makes one (the kit
// verifies with its other providers).  Kinds 0 and 1 verify a DigestInfo with
// CKM_RSA_PKCS, so the token compares the whole PKCS#1 v1.5 block; kinds 3 to 6 use
// the combined mechanism; every other kind is refused by the token at C_VerifyInit.
// With checkSignatureBlock, kinds 0 and 1 also open the signature with the public key
// object (raw RSA on the token, else in software with the object's numbers) and compare
// the whole block byte for byte with the one the digest gives.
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

 private:
  bool blockMatches(const NTXBuffer& digestInfo, const NTXBuffer& signature);

  int kind;
  SlotManager* slotManager;
  NTXKRYKey key;
  bool checkSignatureBlock;
  std::unique_ptr<NTXKRYDigestAlgorithm> softwareDigest;
};
