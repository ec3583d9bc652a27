// Digests and keyed digests (HMAC) on the token.
//
// Digest kinds: 0 MD2, 1 MD5, 2 SHA-1, 3 SHA-256, 4 SHA-384, 5 SHA-512, 6 SHA-224.
// Both classes stream through C_DigestInit / C_DigestUpdate / C_DigestFinal: a plain
// digest with the kind's digest mechanism, a keyed digest with the kind's HMAC
// mechanism whose parameter is the key's bytes (no key object is made on the token).
// Each mechanism must be listed with CKF_DIGEST.  A kind out of range or a mechanism
// the token does not list so throws 577005 "Mechanism not supported by token." from
// the constructor.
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
  // A second Final: 572012.
  NTXBuffer digestDataFinal() override;

  virtual bool isSupported() const { return supported; }

  // The kind's mechanism; CKM_VENDOR_DEFINED out of range.
  static CK_MECHANISM_TYPE digestMechanism(int kind);
  static CK_MECHANISM_TYPE hmacMechanism(int kind);

 private:
  int kind;
  SlotManager* slotManager;
  bool supported;
  bool finished;
  bool active;
};

class PKCS11KRYKeyedDigestAlgorithm : public NTXKRYDigestAlgorithm {
 public:
  PKCS11KRYKeyedDigestAlgorithm(int kind, SlotManager* slotManager, const NTXASNCBuffer& key);
  ~PKCS11KRYKeyedDigestAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // As the plain digest's, with the key as the mechanism parameter of every new digest;
  // a second Final: 572013.
  NTXBuffer digestData(const NTXASNCBuffer& data) override;
  void digestDataInit() override;
  void digestDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer digestDataFinal() override;

  virtual bool isSupported() const { return supported; }

 private:
  int kind;
  SlotManager* slotManager;
  bool supported;
  bool finished;
  bool active;
  NTXBuffer key;
};
