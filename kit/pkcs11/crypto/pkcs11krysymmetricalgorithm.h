// DES, three-key triple DES, RC2, RC4 and AES on the token with a clear secret key.
// The constructor imports the key as a session object (label "nutex", usable for both
// directions) and the destructor destroys it; when the key object cannot be made the
// object has none and hasKeyObject() is false.
//
// Cipher kinds: 0 DES CBC, 1 two-key triple DES (refused), 2 triple DES CBC, 3 RC2
// CBC, 4 RC4, 5 AES CBC; padding selects the CBC_PAD mechanisms (RC4 has none).
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/pkcs11/src/pkcs11client.h"

class SlotManager;
class PKCS11Template;

// The RC2 CBC mechanism parameter.
struct PKCS11RC2CBCParams {
  CK_ULONG ulEffectiveBits;
  CK_BYTE iv[8];
};
static_assert(sizeof(PKCS11RC2CBCParams) == 16, "the RC2 CBC parameter is 16 bytes");

// What both directions share: the kind table, the key object and the mechanism.
class PKCS11KRYSymmetricKeyObject {
 public:
  // The kind's mechanism, CKM_VENDOR_DEFINED for kinds outside the table and kind 1.
  static CK_MECHANISM_TYPE mechanismOf(int kind, bool padding);
  // The kind's CKA_KEY_TYPE; CKK_VENDOR_DEFINED for kinds outside the table.
  static CK_KEY_TYPE keyTypeOf(int kind);
  // The session key object's template: CKA_CLASS, CKA_TOKEN, CKA_LABEL, CKA_VALUE
  // (DES keys with odd parity), CKA_KEY_TYPE, CKA_SENSITIVE, CKA_ENCRYPT, CKA_DECRYPT,
  // CKA_EXTRACTABLE, CKA_MODIFIABLE.
  static void keyTemplate(int kind, const NTXBuffer& keyBytes, PKCS11Template& out);

 protected:
  PKCS11KRYSymmetricKeyObject(int kind, const NTXKRYKey& key, const NTXBuffer& iv, bool padding);
  // Runs release().
  ~PKCS11KRYSymmetricKeyObject();
  // Keeps a clone of slotManager whose sessions are read-write; throws what clone or
  // setSessionType throws, the clone deleted.
  void adoptClone(SlotManager* slotManager);
  // Destroys the key object (a failure is absorbed) and deletes the clone; run by the
  // destructors inside their trace, again harmlessly by this destructor.
  void release();
  // Steps after the clone; every failure leaves keyObject 0.
  void makeKeyObject(bool encrypt);
  void tokenInit(bool encrypt);

  NTXBuffer iv;
  bool padding;
  NTXKRYKey key;
  int kind;
  SlotManager* slotManager;
  CK_OBJECT_HANDLE keyObject;
  PKCS11RC2CBCParams rc2;
};

class PKCS11KRYSymmetricEncryptionAlgorithm : public NTXKRYEncryptionAlgorithm, private PKCS11KRYSymmetricKeyObject {
 public:
  PKCS11KRYSymmetricEncryptionAlgorithm(int kind, SlotManager* slotManager, const NTXKRYKey& key,
                                        const NTXBuffer& iv, bool padding);
  ~PKCS11KRYSymmetricEncryptionAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer encryptData(const NTXASNCBuffer& data) override;
  void encryptDataInit() override;
  NTXBuffer encryptDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer encryptDataFinal() override;
  const NTXBuffer* getKeyRecoveryBlock() const override;
  virtual bool hasKeyObject() const { return keyObject != 0; }
  NTXBuffer encryptDataFinal(const NTXBuffer& data);
};

class PKCS11KRYSymmetricDecryptionAlgorithm : public NTXKRYDecryptionAlgorithm, private PKCS11KRYSymmetricKeyObject {
 public:
  PKCS11KRYSymmetricDecryptionAlgorithm(int kind, SlotManager* slotManager, const NTXKRYKey& key,
                                        const NTXBuffer& iv, bool padding);
  ~PKCS11KRYSymmetricDecryptionAlgorithm() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer decryptData(const NTXASNCBuffer& data) override;
  void decryptDataInit() override;
  NTXBuffer decryptDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer decryptDataFinal() override;
  virtual const NTXBuffer* getKeyRecoveryBlock() const;
  virtual bool hasKeyObject() const { return keyObject != 0; }
  NTXBuffer decryptDataFinal(const NTXBuffer& data);
};
