// NTXKRYAttachInfo: the descriptors by which a caller names a provider to attach to
// a composite provider (one attachImpl overload per class) and the settings it is to
// run with.  Plain values: they carry settings and do nothing themselves.  Class
// identity by name, as every class handed around by base pointer.
#pragma once

#include <cstdint>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXKRYAttachInfo {
 public:
  NTXKRYAttachInfo() {}
  ~NTXKRYAttachInfo() {}

  class OBJECT {
   public:
    OBJECT() {}
    virtual ~OBJECT();
    // An equal descriptor, owned by the caller.
    virtual OBJECT* duplicate() const = 0;
    virtual bool isKindOf(const NTXString& name) const;
    virtual NTXString getInstanceName() const;
    static NTXString getClassName();

   protected:
    OBJECT(const OBJECT&) {}
    OBJECT& operator=(const OBJECT&) { return *this; }
  };

#define NTXKRY_ATTACH_IDENTITY                                                                  \
 public:                                                                                        \
  bool isKindOf(const NTXString& name) const override;                                          \
  NTXString getInstanceName() const override;                                                   \
  static NTXString getClassName();

  // The default software providers.
  class SOFTWARE : public OBJECT {
    NTXKRY_ATTACH_IDENTITY
    SOFTWARE(bool nonBlinding, int32_t prng, int32_t trng, bool aesniDisabled);
    SOFTWARE(const SOFTWARE& other) = default;
    OBJECT* duplicate() const override;
    bool isNonBlinding() const { return d_nonBlinding; }
    int32_t getPrngSelection() const { return d_prng; }
    int32_t getTrngSelection() const { return d_trng; }
    bool isAESNIDisabled() const { return d_aesniDisabled; }
    bool setNonBlinding(bool on) { return d_nonBlinding = on; }
    bool disableAESNI(bool on) { return d_aesniDisabled = on; }
    // 0, 1 or 2 is stored and returned as bool; another value is refused (false).
    bool setPrngSelection(int32_t v);
    bool setTrngSelection(int32_t v);

   private:
    bool d_nonBlinding;
    int32_t d_prng;
    int32_t d_trng;
    bool d_aesniDisabled;
  };

  // The BSAFE software provider library ntx8krsw.
  class BSAFE : public OBJECT {
    NTXKRY_ATTACH_IDENTITY
    explicit BSAFE(bool nonBlinding);
    BSAFE(const BSAFE& other) = default;
    OBJECT* duplicate() const override;
    bool isNonBlinding() const { return d_nonBlinding; }
    bool setNonBlinding(bool on) { return d_nonBlinding = on; }

   private:
    bool d_nonBlinding;
  };

  // The Rainbow accelerator provider library ntx8krrb.
  class RAINBOW : public OBJECT {
    NTXKRY_ATTACH_IDENTITY
    RAINBOW() {}
    OBJECT* duplicate() const override;
  };

  // The nCipher accelerator provider library ntx8krnc.
  class NCIPHER : public OBJECT {
    NTXKRY_ATTACH_IDENTITY
    NCIPHER() {}
    OBJECT* duplicate() const override;
  };

  // A slot of a PKCS#11 module.
  class PKCS11 : public OBJECT {
    NTXKRY_ATTACH_IDENTITY
    // Empty path and PIN, slot 0; symmetric ciphers off, the other four switches on.
    PKCS11();
    // Keeps the low 32 bits of the slot id; the PIN's bytes are shared (with their
    // sensitive mark).
    PKCS11(const NTXString& dllName, unsigned long slotId, const NTXBuffer& pin);
    PKCS11(const PKCS11& other) = default;
    OBJECT* duplicate() const override;
    const NTXString& getDllName() const { return d_dllName; }
    void setDllName(const NTXString& name) { d_dllName = name; }
    const NTXBuffer& getPin() const { return d_pin; }
    void setPin(const NTXBuffer& pin) { d_pin = pin; }
    uint32_t getSlotId() const { return d_slotId; }
    void setSlotId(uint32_t id) { d_slotId = id; }
    bool is_enable_symmetric() const { return d_symmetric; }
    bool is_enable_digest() const { return d_digest; }
    bool is_enable_randatagen() const { return d_random; }
    bool is_enable_publickeygen() const { return d_publicKeyGen; }
    bool is_enable_rsaSafeGuard() const { return d_rsaSafeGuard; }
    // The first four switches; the RSA safeguard keeps its value.
    void setAccelMode(bool symmetric, bool digest, bool random, bool publicKeyGen);
    void setRsaSafeGuard(bool on) { d_rsaSafeGuard = on; }

   private:
    NTXString d_dllName;
    uint32_t d_slotId;
    NTXBuffer d_pin;
    bool d_symmetric;
    bool d_digest;
    bool d_random;
    bool d_publicKeyGen;
    bool d_rsaSafeGuard;
  };

  // A Windows CryptoAPI service provider.
  class MSCAPI : public OBJECT {
    NTXKRY_ATTACH_IDENTITY
    explicit MSCAPI(const NTXString& cspName);
    MSCAPI(const MSCAPI& other) = default;
    OBJECT* duplicate() const override;
    const NTXString& getCspName() const { return d_cspName; }

   private:
    NTXString d_cspName;
  };

  // The Windows CNG key store; nothing here reads its fields.
  class MSCNG : public OBJECT {
    NTXKRY_ATTACH_IDENTITY
    MSCNG();
    MSCNG(const MSCNG& other) = default;
    OBJECT* duplicate() const override;

   private:
    [[maybe_unused]] NTXBuffer d_first;
    [[maybe_unused]] NTXBuffer d_second;
    [[maybe_unused]] bool d_switch;
    [[maybe_unused]] NTXBuffer d_third;
  };

  // The crypto-library provider plug-in ntx8kcrx.
  class CRX : public OBJECT {
    NTXKRY_ATTACH_IDENTITY
    // Only-FIPS off, FIPS on, non-blinding off, selections 0, AES-NI not disabled.
    CRX();
    CRX(bool onlyFIPSMode, bool fipsMode, bool nonBlinding, int32_t prng, int32_t trng, bool aesniDisabled);
    CRX(const CRX& other) = default;
    OBJECT* duplicate() const override;
    bool inOnlyFIPSMode() const { return d_onlyFIPS; }
    bool inFIPSMode() const { return d_fips; }
    bool isNonBlinding() const { return d_nonBlinding; }
    int32_t getPrngSelection() const { return d_prng; }
    int32_t getTrngSelection() const { return d_trng; }
    bool isAESNIDisabled() const { return d_aesniDisabled; }
    bool setOnlyFIPSMode(bool on) { return d_onlyFIPS = on; }
    bool setFIPSMode(bool on) { return d_fips = on; }
    bool setNonBlinding(bool on) { return d_nonBlinding = on; }
    bool disableAESNI(bool on) { return d_aesniDisabled = on; }
    bool setPrngSelection(int32_t v);
    bool setTrngSelection(int32_t v);

   private:
    bool d_onlyFIPS;
    bool d_fips;
    bool d_nonBlinding;
    int32_t d_prng;
    int32_t d_trng;
    bool d_aesniDisabled;
  };

  // A CDSA service provider; nothing here attaches one.
  class CDSA_CSP : public OBJECT {
    NTXKRY_ATTACH_IDENTITY
    CDSA_CSP(const NTXBuffer& guid, const NTXBuffer& loginUserId, const NTXBuffer& loginPassword);
    CDSA_CSP(const CDSA_CSP& other) = default;
    OBJECT* duplicate() const override;
    const NTXBuffer& getGUID() const { return d_guid; }
    const NTXBuffer& getLoginUserID() const { return d_user; }
    const NTXBuffer& getLoginPassword() const { return d_password; }
    void setGUID(const NTXBuffer& b) { d_guid = b; }
    void setLoginUserID(const NTXBuffer& b) { d_user = b; }
    void setLoginPassword(const NTXBuffer& b) { d_password = b; }

   private:
    NTXBuffer d_guid;
    NTXBuffer d_user;
    NTXBuffer d_password;
  };

  // A software CDSA provider: three empty buffers.  It has no duplicate of its own,
  // so a duplicate is a CDSA_CSP.
  class QRN_SOFTWARE_CSP : public CDSA_CSP {
    NTXKRY_ATTACH_IDENTITY
    QRN_SOFTWARE_CSP();
  };

#undef NTXKRY_ATTACH_IDENTITY
};
