// What the token algorithm classes share: the trace vocabulary, the operation-lock
// holder, the key reference checks and the key object look-up.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/pkcs11/crypto/tokenencoding.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/slotmanager.h"

namespace p11crypto {

constexpr unsigned kTrace = NTXTRACE_COMP_PKCS11;
constexpr unsigned kKryTrace = NTXTRACE_COMP_KRY;

// Holds the slot's operation lock until it goes out of scope, whatever type the slot
// manager's guard has.
template <class Guard>
auto holdGuard(Guard* guard) {
  return std::unique_ptr<Guard>(guard);
}
template <class Guard>
auto holdGuard(std::unique_ptr<Guard> guard) {
  return guard;
}
inline auto holdOperation(SlotManager& slot) { return holdGuard(slot.lockOperation()); }

// The session handle of the slot (opened when none is open).
inline CK_SESSION_HANDLE* session(SlotManager& slot) { return &slot.getSessionHandle(); }

// Throws 577004 when the key reference names another token than the slot's.
void checkTokenLabel(const NTXKRYKey& key, SlotManager& slot);

// Finds the key object the reference names: CKO_PUBLIC_KEY or CKO_PRIVATE_KEY by the
// key type (577006 otherwise, before any token call), a login with the remembered PIN
// for a private key, then the first object with the record's CKA_ID (577005 when
// none).
CK_OBJECT_HANDLE findKeyObject(SlotManager& slot, const NTXKRYKey& key);

// A mechanism without a parameter.
inline CK_MECHANISM plainMechanism(CK_MECHANISM_TYPE type) { return CK_MECHANISM{type, nullptr, 0}; }

}  // namespace p11crypto
