// RSA and EC key pairs generated as token objects.  After generation both objects get
// the same CKA_ID, the SHA-1 digest of the public value (the RSA modulus without
// leading zero octets; the EC point as a DER BIT STRING), and a CKA_LABEL of its 40
// lower-case hex digits, so they pair with the certificate that is later issued for
// them.  Private keys are sensitive and not extractable.
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/pkcs11/src/pkcs11client.h"

class SlotManager;
class PKCS11Template;

class PKCS11KRYPublicKeyGenAlgorithm : public NTXKRYPublicKeyGenAlgorithm {
 public:
  // RSA: keySize is the modulus size in bits.  EC: 256, 384 or 512 (P-521).
  PKCS11KRYPublicKeyGenAlgorithm(NTXKRYKey::Algorithm algorithm, SlotManager* slotManager, unsigned long keySize);
  // EC with explicit parameters (keySize 0).
  PKCS11KRYPublicKeyGenAlgorithm(NTXKRYKey::Algorithm algorithm, SlotManager* slotManager, unsigned long keySize,
                                 const NTXASNECParameters& parameters);
  ~PKCS11KRYPublicKeyGenAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // A new pair on the token each call.  An algorithm other than RSA or EC: 571004.
  NTXKRYKeyPair generateKeyPair() override;
  virtual bool isSupported() const { return supported; }

  // The generation templates, in the order the module receives them.
  static void rsaPublicTemplate(unsigned long bits, PKCS11Template& out);
  static void rsaPrivateTemplate(PKCS11Template& out);
  static void ecPublicTemplate(const NTXBuffer& ecParameters, PKCS11Template& out);
  static void ecPrivateTemplate(PKCS11Template& out);
  // The DER parameters of a named curve by size (256, 384, 512 or 521); an empty
  // buffer for any other size.
  static NTXBuffer namedCurveParameters(unsigned long bits);
  // The identifier of a pair: SHA-1 of the modulus without leading zero octets.
  static NTXBuffer keyIdFromModulus(const NTXBuffer& modulus);
  // SHA-1 of the point as a DER BIT STRING: a DER OCTET STRING is converted first, a
  // BIT STRING is kept, anything else is hashed as read.
  static NTXBuffer keyIdFromECPoint(const NTXBuffer& point);

 private:
  // CKA_ID and CKA_LABEL of both new objects from the public key object's modulus or
  // EC point.
  void setKeyIdFromModulus(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey);
  void setKeyIdFromECPoint(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey);
  void setKeyId(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey, CK_ATTRIBUTE_TYPE source);

  NTXKRYKey::Algorithm algorithm;
  SlotManager* slotManager;
  unsigned long keySize;
  bool supported;
  NTXASNECParameters parameters;
};
