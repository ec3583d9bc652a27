// The helpers the token algorithm classes share.
#include "kit/pkcs11/crypto/tokencrypto.h"

#include <vector>

#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/src/pkcs11template.h"

// Ties a key reference to the token in a slot: the label check confirms that the token is the one
// named, and the look-up turns the reference into an object handle. Both decode the key blob as a
// key record, so the blob must hold a reference and not key bytes.
MechanismInfoList::MechanismInfoList(SlotManager& slot) { fill(*slot.getClient(), slot.getSlotId()); }

namespace p11crypto {

namespace {
const char kSource[] = "pkcs11krytoken";
}  // namespace

void checkTokenLabel(const NTXKRYKey& key, SlotManager& slot) {
  NTXPKCS11ASNKeyRecord record(key.getKeyBlob());
  if (record.getTokenLabel().compare(slot.getLabel()) != 0)
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_TOKEN_LABEL_MISMATCH,
                             "Token Label invalid.  Token may have been removed.");
}

CK_OBJECT_HANDLE findKeyObject(SlotManager& slot, const NTXKRYKey& key) {
  NTXPKCS11ASNKeyRecord record(key.getKeyBlob());
  CK_OBJECT_CLASS objectClass;
  if (key.getType() == NTXKRYKey::TYPE_PUBLIC) {
    objectClass = CKO_PUBLIC_KEY;
  } else if (key.getType() == NTXKRYKey::TYPE_PRIVATE) {
    objectClass = CKO_PRIVATE_KEY;
  } else {
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_INVALID_KEY,
                             "Only private or public key types are supported.");
  }
  // Must come before the search, because a token hides private objects from a session that is not
  // logged in.
  if (objectClass == CKO_PRIVATE_KEY) slot.login(NTXBuffer());
  PKCS11Template search;
  search.setULong(CKA_CLASS, objectClass);
  search.setBuffer(CKA_ID, record.getObjectId());
  std::vector<unsigned long> handles;
  slot.getClient()->findObjects(session(slot), search, handles);
  if (handles.empty())
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_INVALID_OBJECTID,
                             "Key Id was not found.  Token may have been removed.");
  // If several objects share the class and identifier, the first one the token reported is used.
  return handles.front();
}

}  // namespace p11crypto
