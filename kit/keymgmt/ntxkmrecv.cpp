// Certificates brought into an open database: trusted CA certificates, the
// certificate issued for a pending request, and renewed certificates of entries.
#include "kit/keymgmt/ntxkmrecv.h"

#include <memory>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnmoraytime.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmbatch.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmval.h"

namespace {

// The common checks: 100, 66 or 0 with the entry and the decoded certificate.
int enter(int handle, const unsigned char* cert, int certLength, NTXKM_DBEntry** entry) {
  // Codes are 100 for a handle that is zero, not in the list or without a data store, and 66 for a
  // null or empty certificate. Nothing is decoded here; callers run decode themselves inside their
  // try blocks.
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  // Lengths of zero and below stop here, so the cast to unsigned in decode never turns a negative
  // length into a huge one.
  if (!cert || certLength <= 0) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = DBList_get(handle);
  // The store is checked as well as the entry because every caller dereferences e->dataStore
  // without a further test.
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  *entry = e;
  return NTXKM_OK;
}

void decode(const unsigned char* cert, int certLength, NTXASNx509Certificate& out) {
  setDEREncoding(cert, static_cast<unsigned>(certLength), out);
}

// The personal entries with the certificate's public key.
std::unique_ptr<NTXKeyCertItemContainer> entriesOfKey(NTXDataStore& store, const NTXASNx509Certificate& cert) {
  // The caller owns the container. Loops over it test the pointer first, so a null result counts
  // as no entries.
  return std::unique_ptr<NTXKeyCertItemContainer>(
      store.getItems(NTXDataStore::KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, cert.tbsCertificate.subjectPublicKeyInfo));
}

}  // namespace

int KMCMS_StoreCACertX(int handle, const unsigned char* cert, int certLength, const char* label) {
  KM_SCOPE("KMCMS_StoreCACertX()");
  // Tested before the label, so handle 0 with a null label answers 100, not 66. A nonzero handle
  // that is not in the list, with a null label, answers 66.
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = nullptr;
  if (int rc = enter(handle, cert, certLength, &e)) return rc;
  try {
    NTXASNx509Certificate c;
    decode(cert, certLength, c);
    NTXASNUTF8String utf8;
    KMCMS_ConvertToasn_UTF8String(label, utf8);
    NTXCertItem item(c, utf8);
    // The result is not used, so a refusal can reach the caller only as an exception, which the
    // catch below turns into the return code. It has to come before the insert.
    KMCMS_ValidateCert(e, c);
    item.setTrusted(true);
    // A label names one entry, in either kind of store: refused where the insert would
    // find it taken (a PKCS#12 store would take it twice).
    if (KMCMS_IsKeyLabelUsed(e->dataStore, label)) return NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL;
    // The argument is evaluated first: the insert has already run when KMCMS_InsertCommitted
    // receives its outcome and supplies the return code.
    return KMCMS_InsertCommitted(*e->dataStore, e->dataStore->insertItem(item));
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_StoreCACert(int handle, const unsigned char* cert, int certLength, const char* label) {
  KM_SCOPE("KMCMS_StoreCACert()");
  return KMCMS_StoreCACertX(handle, cert, certLength, label);
}

// Finds the pending request whose public key equals the certificate's, then puts the certificate
// in the request's place under the request's label, so the caller passes no label.
int KMCMS_ReceiveCert(int handle, const unsigned char* cert, int certLength, unsigned char setDefault) {
  KM_SCOPE("KMCMS_ReceiveCert()");
  NTXKM_DBEntry* e = nullptr;
  if (int rc = enter(handle, cert, certLength, &e)) return rc;
  try {
    NTXDataStore& store = *e->dataStore;
    NTXASNx509Certificate c;
    decode(cert, certLength, c);
    const NTXASNNull all;
    std::unique_ptr<NTXKeyCertReqItemContainer> requests(store.getItems(NTXDataStore::KEYCERTREQ_INDEX_ALL, all));
    // The certificate's key is converted to the same key class the request items hold, so that the
    // two key blobs can be compared directly.
    const NTXKRYKey key = NTXKRYUtility::convertPublicKey(c.tbsCertificate.subjectPublicKeyInfo);
    // Points at an item obtained from requests and is used up to the last store call, so requests
    // must stay in scope until then.
    NTXKeyCertReqItem* match = nullptr;
    for (unsigned long i = 0; requests && i < requests->size() && !match; ++i) {
      NTXKeyCertReqItem* r = (*requests)[i];
      if (r && r->getPublicKeyItem().getKey().getKeyBlob().compare(key.getKeyBlob()) == 0) match = r;
    }
    if (!match) return NTXKM_ERR_REQKEY_FOR_CERT_NULL;
    NTXCertItem certItem(NTXASNUtility::getDEREncoding(c), match->getLabel());
    KMCMS_ValidateCert(e, c);
    certItem.setTrusted(true);
    if (setDefault) KMCMS_KeyDbTurnOffDefault(&store);
    // Type 1 stores a personal entry, joining the request's private key with the certificate, and
    // then deletes the request. Inserting first means a refused insert leaves the request in
    // place. Other types, such as the tokens of type 2, replace the request by the certificate in
    // one update.
    if (e->dbType == 1) {
      NTXKeyCertItem personal(match->getPrivateKeyItem(), certItem);
      personal.setDefault(setDefault != 0);
      if (!store.insertItem(personal)) return NTXKM_ERR_DATABASE;
      return store.deleteItem(*match) ? NTXKM_OK : NTXKM_ERR_DATABASE;
    }
    certItem.setDefault(setDefault != 0);
    return store.updateItem(*match, certItem) ? NTXKM_OK : NTXKM_ERR_DATABASE;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// A renewal has the public key of a stored personal entry and neither validity date earlier than
// that entry's. The return code tells only whether the check ran; the answer is in *isRenewal.
int KMCMS_CheckCertAsRenewal(int handle, const unsigned char* cert, int certLength, unsigned char* isRenewal) {
  KM_SCOPE("KMCMS_CheckCertAsRenewal()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!isRenewal) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = nullptr;
  if (int rc = enter(handle, cert, certLength, &e)) return rc;
  *isRenewal = 0;
  try {
    NTXASNx509Certificate c;
    decode(cert, certLength, c);
    std::unique_ptr<NTXKeyCertItemContainer> entries = entriesOfKey(*e->dataStore, c);
    for (unsigned long i = 0; entries && i < entries->size(); ++i) {
      const NTXKeyCertItem* k = (*entries)[i];
      if (!k) continue;
      NTXASNx509Certificate old;
      k->getCertificate(old);
      const NTXASNValidity& now = c.tbsCertificate.validity;
      const NTXASNValidity& was = old.tbsCertificate.validity;
      // Equal dates pass. Against an entry valid January to June, March to September is a renewal,
      // while March to May is not because it ends earlier.
      if (NTXASNMorayTime::compare(now.notBefore, was.notBefore) >= 0 &&
          NTXASNMorayTime::compare(now.notAfter, was.notAfter) >= 0) {
        *isRenewal = 1;
        // One qualifying entry is enough, even if others with the same key have later dates.
        break;
      }
    }
    KMDebugLog_Mark("KMCMS_CheckCertAsRenewal() 0500, status=%d", *isRenewal);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// Replaces the certificate of the first personal entry with the same public key. Dates are not
// compared here; KMCMS_CheckCertAsRenewal answers that question.
int KMCMS_RenewCert(int handle, const unsigned char* cert, int certLength) {
  KM_SCOPE("KMCMS_RenewCert()");
  NTXKM_DBEntry* e = nullptr;
  if (int rc = enter(handle, cert, certLength, &e)) return rc;
  try {
    NTXASNx509Certificate c;
    decode(cert, certLength, c);
    std::unique_ptr<NTXKeyCertItemContainer> entries = entriesOfKey(*e->dataStore, c);
    const NTXKeyCertItem* old = nullptr;
    for (unsigned long i = 0; entries && i < entries->size() && !old; ++i) old = (*entries)[i];
    // Without an entry for the key nothing is changed and the code is still 0, so 0 alone does not
    // show that an entry was updated.
    if (!old) return NTXKM_OK;
    // Built as a separate item because updateItem needs both: the unchanged old one to name the
    // entry and the new one to replace it.
    NTXKeyCertItem renewed(old->getKeyItem(), old->getCertItem());
    renewed.setCertificate(c);
    // The entry keeps its flags.
    renewed.setTrusted(old->isTrusted());
    renewed.setDefault(old->isDefault());
    return e->dataStore->updateItem(*old, renewed) ? NTXKM_OK : NTXKM_ERR_DATABASE;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

extern "C" {

int NTXKM_StoreCACert(int handle, const unsigned char* cert, int certLength, const char* label) {
  KM_SCOPE("NTXKM_StoreCACert()");
  return KMCMS_StoreCACert(handle, cert, certLength, label);
}

// Any nonzero setDefault byte counts as true.
int NTXKM_ReceiveCert(int handle, const unsigned char* cert, int certLength, unsigned char setDefault) {
  KM_SCOPE("NTXKM_ReceiveCert()");
  return KMCMS_ReceiveCert(handle, cert, certLength, setDefault);
}

// When the code is 100 or 66, *isRenewal has not been written, so read it only after a return of
// 0.
int NTXKM_CheckCertAsRenewal(int handle, const unsigned char* cert, int certLength, unsigned char* isRenewal) {
  KM_SCOPE("NTXKM_CheckCertAsRenewal()");
  return KMCMS_CheckCertAsRenewal(handle, cert, certLength, isRenewal);
}

int NTXKM_RenewCert(int handle, const unsigned char* cert, int certLength) {
  KM_SCOPE("NTXKM_RenewCert()");
  return KMCMS_RenewCert(handle, cert, certLength);
}

}  // extern "C"
