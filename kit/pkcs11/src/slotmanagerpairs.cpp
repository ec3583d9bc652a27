// SlotManagerUtility: key-certificate pairs and certificate requests on the token.
#include <memory>

#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/pkcs11/src/pkcs11trace.h"
#include "kit/pkcs11/src/slotmanager.h"
#include "kit/pkcs11/src/slotmanagerutility.h"

namespace {
// Builds the store items that join several token objects, and signs requests. A certificate leads
// through its CKA_ID to its private key; a request starts from a private key and is made only when
// the matching public key and a subject exist and no certificate does. Reading and matching are
// left to getCert, findItem and makeKeyItem. The raw pointers returned belong to the caller, and
// null means that the objects do not form such an item.
const char kSource[] = "slotmanagerpairs";
}

NTXKeyCertItem* SlotManagerUtility::makeKeyCertItem(SlotManager& slot, CK_OBJECT_HANDLE handle, MatchType match,
                                                    const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManagerUtility::makeKeyCertItem()");
  NTXBuffer der, label, id;
  bool trusted = false;
  if (!getCert(slot, handle, match, key, der, label, id, trusted, false)) return nullptr;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  // The id just read from the certificate is the only link to the key.
  if (!findItem(slot, CKO_PRIVATE_KEY, MATCH_ID, id, privateKey)) return nullptr;
  const NTXCertItem cert(der, label);
  std::unique_ptr<NTXKeyItem> keyItem(makeKeyItem(slot, privateKey));
  std::unique_ptr<NTXKeyCertItem> item(new NTXKeyCertItem(*keyItem, cert));
  item->setTrusted(false);
  return item.release();
}

NTXKeyCertReqItem* SlotManagerUtility::makeKeyCertReqItem(SlotManager& slot, CK_OBJECT_HANDLE privateKey) {
  P11_TRACE(kSource, "SlotManagerUtility::makeKeyCertReqItem()");
  std::unique_ptr<NTXKeyItem> keyItem(makeKeyItem(slot, privateKey));
  std::unique_ptr<NTXKeyCertReqItem> request(makeKeyCertReqItem(slot, *keyItem));
  if (!request) return nullptr;
  // The overload below returns the request unsigned, so only one that passed its checks gets here.
  signKeyCertReqItem(slot, *request);
  return request.release();
}

void SlotManagerUtility::signKeyCertReqItem(SlotManager& slot, NTXKeyCertReqItem& request) {
  const NTXKRYAttachInfo::PKCS11 info;
  std::unique_ptr<NTXKRYAlgorithmFactory> factory(slot.getNTXKRYAlgorithmFactory(info));
  request.signCertificationRequest(factory.get());
}

NTXKeyCertReqItem* SlotManagerUtility::makeKeyCertReqItem(SlotManager& slot, const NTXKeyItem& privateKey) {
  P11_TRACE(kSource, "SlotManagerUtility::makeKeyCertReqItem()");
  const NTXKRYKey key = privateKey.getKey();
  const NTXPKCS11ASNKeyRecord record(key.getKeyBlob());
  const NTXBuffer encoded = record.getBuffer();
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  if (!findItem(slot, CKO_PUBLIC_KEY, MATCH_KEY_RECORD, encoded, publicKey)) return nullptr;
  const NTXBuffer subject = record.getSubjectName();
  // A request is made out to a subject, so a key without one yields none.
  if (subject.getLength() == 0) return nullptr;
  CK_OBJECT_HANDLE cert = CK_INVALID_HANDLE;
  // Id and subject must both match to block the request; a certificate with the same id but
  // another subject does not.
  if (findItem(slot, CKO_CERTIFICATE, MATCH_KEY_RECORD, encoded, cert)) return nullptr;
  std::unique_ptr<NTXKeyItem> pub(makeKeyItem(slot, publicKey));
  return new NTXKeyCertReqItem(pub->getKey(), key, subject, privateKey.getLabel());
}

bool SlotManagerUtility::isUnique(SlotManager& slot, const NTXKeyCertItem& item) {
  P11_TRACE(kSource, "SlotManagerUtility::isUnique()");
  // The certificate overload reports a duplicate by throwing, so its result is not read.
  isUnique(slot, item.getKeyItem());
  isUnique(slot, item.getCertItem());
  return true;
}
