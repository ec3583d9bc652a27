// MechanismInfoList: the mechanisms one token slot offers, read once when the list is
// built (C_GetMechanismList, then C_GetMechanismInfo per code) and never changed; the
// capability look-ups the token algorithm classes ask, and the CKM_* name table.
#pragma once

#include <iosfwd>
#include <vector>

#include "kit/core/runtime/ntxstring.h"
#include "kit/pkcs11/src/pkcs11client.h"

class SlotManager;

class MechanismEntry {
 public:
  MechanismEntry(CK_MECHANISM_TYPE type, const CK_MECHANISM_INFO* info);
  MechanismEntry(const MechanismEntry& other) = default;
  MechanismEntry& operator=(const MechanismEntry& other);

  CK_MECHANISM_TYPE type;
  CK_MECHANISM_INFO info;
};

class MechanismInfoList {
 public:
  // Matches every entry in the look-ups; no real mechanism code.
  static constexpr CK_MECHANISM_TYPE ANY_MECHANISM = 0xFFFFFFFF;

  MechanismInfoList() {}
  // Reads the slot's mechanisms; a failing C_GetMechanismList throws the client's
  // exception, a code whose information cannot be read is left out.
  explicit MechanismInfoList(SlotManager& slot);
  // The same, from a module binding and slot id.
  MechanismInfoList(PKCS11Client& client, CK_SLOT_ID slotId);
  // A list of the given entries, in order.
  explicit MechanismInfoList(const std::vector<MechanismEntry>& entries) : d_entries(entries) {}
  MechanismInfoList(const MechanismInfoList& other) = default;
  MechanismInfoList& operator=(const MechanismInfoList& other) = default;

  unsigned long size() const { return d_entries.size(); }
  // Index not below size(): NTXException 571003 with an empty message.
  CK_MECHANISM_TYPE getMechanismType(unsigned long index) const;
  const CK_MECHANISM_INFO* getMechanismInfo(unsigned long index) const;
  void getMechanismInfo(unsigned long index, CK_MECHANISM_INFO& out) const;

  // Some entry has the type.
  bool isSupported(CK_MECHANISM_TYPE type) const;
  // Some entry of the type (any type for ANY_MECHANISM) has the capability flag.
  bool isEncryptSupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const { return has(type, CKF_ENCRYPT); }
  bool isDecryptSupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const { return has(type, CKF_DECRYPT); }
  bool isDigestSupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const { return has(type, CKF_DIGEST); }
  bool isSignSupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const { return has(type, CKF_SIGN); }
  bool isVerifySupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const { return has(type, CKF_VERIFY); }
  bool isGenerateSupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const { return has(type, CKF_GENERATE); }
  bool isGenerateKeyPairSupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const {
    return has(type, CKF_GENERATE_KEY_PAIR);
  }
  bool isWrapSupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const { return has(type, CKF_WRAP); }
  bool isUnwrapSupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const { return has(type, CKF_UNWRAP); }
  bool isDeriveSupported(CK_MECHANISM_TYPE type = ANY_MECHANISM) const { return has(type, CKF_DERIVE); }

  // One line an entry: " Mechanism: 0x%08x flags=0x%08x  NAME".
  void dump(std::ostream& os) const;

  // The CKM_* name; "CKM_VENDOR_DEFINED" for 0x80000000, "Unknown" for any code not in
  // the table.
  static NTXString getMechanismName(CK_MECHANISM_TYPE type);

 private:
  void fill(PKCS11Client& client, CK_SLOT_ID slotId);
  bool has(CK_MECHANISM_TYPE type, CK_FLAGS flag) const;
  std::vector<MechanismEntry> d_entries;
};
