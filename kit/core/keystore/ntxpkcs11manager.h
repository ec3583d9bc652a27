// The binding of the PKCS#11 token plug-in (short name "ntx8p11"): the descriptor that
// names a vendor module, the manager interface the plug-in implements for one module
// (it hands out slot managers, NTXSlotManager), and NTXPKCS11Exception, the exception
// of everything PKCS#11 in the kit (codes 577001-577016 for conditions the kit finds,
// 577901-577912 for a failed module call by function group).
#pragma once

#include <vector>

#include "kit/core/runtime/ntxconststring.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstring.h"

class NTXSlotManager;

// The PKCS#11 error codes.
constexpr int NTXPKCS11_ERR_INVALID_IMPL_LIBRARY = 577001;
constexpr int NTXPKCS11_ERR_LIBRARY_NOT_LOADED = 577002;
constexpr int NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED = 577003;
constexpr int NTXPKCS11_ERR_TOKEN_LABEL_MISMATCH = 577004;
constexpr int NTXPKCS11_ERR_INVALID_OBJECTID = 577005;
constexpr int NTXPKCS11_ERR_INVALID_KEY = 577006;
constexpr int NTXPKCS11_ERR_LOGIN_REQUIRED = 577007;
constexpr int NTXPKCS11_ERR_TOKEN_NOT_PRESENT = 577008;
constexpr int NTXPKCS11_ERR_DUP_UNIQUE_INDEX_LABEL = 577009;
constexpr int NTXPKCS11_ERR_DUP_UNIQUE_INDEX_SIGNATURE = 577010;
constexpr int NTXPKCS11_ERR_DUP_UNIQUE_INDEX_SUBJECT_AND_ID = 577011;
constexpr int NTXPKCS11_ERR_DUP_UNIQUE_INDEX_UNSIGNED_CERTIFICATE = 577012;
constexpr int NTXPKCS11_ERR_DUP_UNIQUE_INDEX_ISSUER_AND_SERIAL_NUMBER = 577013;
constexpr int NTXPKCS11_ERR_INVALID_PIN = 577014;
constexpr int NTXPKCS11_ERR_REMOVABLE_TOKEN = 577015;  // no name of its own
constexpr int NTXPKCS11_ERR_SESSIONDESTROY_FAILED = 577016;
constexpr int NTXPKCS11_ERR_GENERALFUNCTION_FAILED = 577901;
constexpr int NTXPKCS11_ERR_SLOTFUNCTION_FAILED = 577902;
constexpr int NTXPKCS11_ERR_TOKENFUNCTION_FAILED = 577903;
constexpr int NTXPKCS11_ERR_SESSIONFUNCTION_FAILED = 577904;
constexpr int NTXPKCS11_ERR_OBJECTFUNCTION_FAILED = 577905;
constexpr int NTXPKCS11_ERR_ENCRYPTION_FAILED = 577906;
constexpr int NTXPKCS11_ERR_DECRYPTION_FAILED = 577907;
constexpr int NTXPKCS11_ERR_DIGEST_FAILED = 577908;
constexpr int NTXPKCS11_ERR_SIGNATURE_FAILED = 577909;
constexpr int NTXPKCS11_ERR_VERIFICATION_FAILED = 577910;
constexpr int NTXPKCS11_ERR_KEYFUNCTION_FAILED = 577911;
constexpr int NTXPKCS11_ERR_RANDOMDATAGEN_FAILED = 577912;

// The descriptor the plug-in's entry receives: the vendor module's path as given.
class NTXPKCS11ConnectInfo final {
 public:
  NTXPKCS11ConnectInfo() {}
  NTXPKCS11ConnectInfo(const NTXPKCS11ConnectInfo& other) : d_dllName(other.d_dllName) {}
  const NTXConstString& getDLLName() const { return d_dllName; }
  void setDLLName(const NTXConstString& name) { d_dllName = name; }
  NTXPKCS11ConnectInfo* duplicate() const;
  // True for "NTXPKCS11ConnectInfo" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

 private:
  NTXConstString d_dllName;
};

// One vendor module.  Every object returned is new and the caller's.
class NTXPKCS11Manager {
 public:
  NTXPKCS11Manager() {}
  virtual ~NTXPKCS11Manager();
  virtual NTXPKCS11Manager* duplicate() const = 0;
  // The slot manager of a slot; sessionType 0 read-only, 1 read-write sessions.
  virtual NTXSlotManager* getSlotManager(unsigned long slotId, int sessionType) = 0;
  // The slots the module lists, with or without a token.
  virtual unsigned long getSlotCount() = 0;
  virtual void getSlotIds(std::vector<unsigned long>& slotIds) = 0;
  virtual NTXString getLibraryDescription() = 0;
  virtual NTXString getManufacturer() = 0;
  virtual NTXString getDLLName() = 0;
  // The Cryptoki version and the library version, one line.
  virtual NTXString getVersion() = 0;
  // True for "NTXPKCS11Manager" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  // Loads the plug-in "ntx8p11" (571011 from the registry when its first load fails)
  // and asks its entry for a manager of the module at dllName: never null.  A plug-in
  // without an entry throws NTXPKCS11Exception 577001 "ntx8p11", an entry answering
  // null 577001 "connect failed"; the entry's own exceptions pass through.
  static NTXPKCS11Manager* connectPKCS11(const NTXString& dllName);

 private:
  NTXPKCS11Manager(const NTXPKCS11Manager&) = delete;
  NTXPKCS11Manager& operator=(const NTXPKCS11Manager&) = delete;
};

class NTXPKCS11Exception : public NTXException {
 public:
  NTXPKCS11Exception(const NTXString& file, int line, int code, const NTXString& message);
  // For codes 577901-577912 the message becomes message + "() returned error 0x" + the
  // return value in lower-case hexadecimal + " (" + its CK_RV name + ")"; for other
  // codes it stays as given.
  NTXPKCS11Exception(const NTXString& file, int line, int code, const NTXString& message, int returnValue);
  NTXPKCS11Exception(const NTXPKCS11Exception& other);
  ~NTXPKCS11Exception() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};
