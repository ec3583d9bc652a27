// Digests and keyed digests (HMAC) on the token.
//
// Digest kinds: 0 MD2, 1 MD5, 2 SHA-1, 3 SHA-256, 4 SHA-384, 5 SHA-512, 6 SHA-224.
// A plain digest streams through C_DigestInit / C_DigestUpdate / C_DigestFinal with
// the kind's digest mechanism (listed with CKF_DIGEST).  A keyed digest imports its
// key as a session secret-key object (CKK_GENERIC_SECRET, sign only) when made and
// streams through C_SignInit / C_SignUpdate / C_SignFinal with the kind's HMAC
// mechanism (listed with CKF_SIGN); the destructor destroys the key object.  A kind
// out of range or a mechanism the token does not list throws 577005 "Mechanism not
// supported by token." from the constructor.
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/pkcs11/src/pkcs11client.h"

class SlotManager;

class PKCS11KRYDigestAlgorithm : public NTXKRYDigestAlgorithm {
 public:
  PKCS11KRYDigestAlgorithm(int kind, SlotManager* slotManager);
  ~PKCS11KRYDigestAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // Init, Update and Final under the slot's operation lock.
  NTXBuffer digestData(const NTXASNCBuffer& data) override;
  // Nothing while a digest runs.
  void digestDataInit() override;
  // After a completed digest, starts a new one first.
  void digestDataUpdate(const NTXASNCBuffer& data) override;
  // A second Final: 572012 (keyed 572013).
  NTXBuffer digestDataFinal() override;

  virtual bool isSupported() const { return supported; }

  // The kind's mechanism; CKM_VENDOR_DEFINED out of range.
  static CK_MECHANISM_TYPE digestMechanism(int kind);
  static CK_MECHANISM_TYPE hmacMechanism(int kind);

 protected:
  // The keyed class's constructor: the slot manager clone only.
  PKCS11KRYDigestAlgorithm(int kind, SlotManager* slotManager, bool keyed);
  virtual void tokenInit();
  virtual void tokenUpdate(const NTXBuffer& data);
  virtual NTXBuffer tokenFinal();
  virtual int finalTwiceCode() const;
  virtual const char* finalTwiceText() const;

  int kind;
  SlotManager* slotManager;
  bool supported;
  bool finished;
  bool active;
};

class PKCS11KRYKeyedDigestAlgorithm : public PKCS11KRYDigestAlgorithm {
 public:
  PKCS11KRYKeyedDigestAlgorithm(int kind, SlotManager* slotManager, const NTXASNCBuffer& key);
  ~PKCS11KRYKeyedDigestAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  CK_OBJECT_HANDLE getKeyObject() const { return keyObject; }

 protected:
  void tokenInit() override;
  void tokenUpdate(const NTXBuffer& data) override;
  NTXBuffer tokenFinal() override;
  int finalTwiceCode() const override;
  const char* finalTwiceText() const override;

 private:
  NTXBuffer key;
  CK_OBJECT_HANDLE keyObject;
};
