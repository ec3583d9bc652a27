/*
 * Zeroes and frees the key-management records. An Init function clears a record the caller already
 * allocated; a Free function releases the texts, wipes the byte buffers, passes sub-records to
 * their own Free functions and gives up the record itself last. Freeing therefore runs down the
 * ownership tree, for example from a key item list to a key item, its certificate list, a
 * certificate, and that certificate's names and extensions. A record must be the sole owner of
 * what its pointers refer to, since a block reachable from two fields would be freed twice.
 */
#include "kit/keymgmt/ntxkmdat.h"

#include <cstring>
#include <initializer_list>

#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmframe.h"

namespace {

// The kit trace scope only (the records keep the debug log out).
#define KM_DAT_SCOPE(text) NTXTraceSentry kmTraceSentry_(NTX_SRC, __LINE__, KM_TRACE_COMPONENT, text)

// Clears sizeof(T) bytes in place and frees nothing. On a filled record the owned pointers would
// be overwritten and their memory lost, so it belongs before the filling.
template <class T>
void zero(T** record) {
  if (record && *record) std::memset(*record, 0, sizeof(T));
}

// Has to be the last step of a free function, because the pointers and lengths of the owned
// buffers are gone afterwards. Null is not accepted here; the callers return earlier for it.
template <class T>
void release(T* record) {
  std::memset(record, 0, sizeof(T));
  NTXKM_Free(record);
}

// Byte buffers go this way instead of straight to NTXKM_Free because they may hold key material.
// The length must be the one stored beside the buffer, or the wipe covers the wrong number of
// bytes.
void wipe(unsigned char* p, uint32_t n) { KMUtil_FreeWiped(p, n); }

}  // namespace

extern "C" {

void NTXKM_InitDNItem(_ntxkm_dnitem** record) { zero(record); }
void NTXKM_InitCertItem(NTXKM_CertItem** record) { zero(record); }

void NTXKM_InitPrivKeyInfoItem(NTXKM_PrivKeyInfoItem** record) {
  KM_DAT_SCOPE("NTXKM_InitPrivKeyInfoItem");
  zero(record);
}

void NTXKM_InitEPKIItem(NTXKM_EPKIItem** record) {
  KM_DAT_SCOPE("NTXKM_InitEPKIItem");
  zero(record);
}

void NTXKM_InitKeyItem(_ntxkm_KeyItem** record) {
  KM_DAT_SCOPE("NTXKM_InitKeyItem");
  zero(record);
}

void NTXKM_InitReqKeyItem(NTXKM_ReqKeyItem** record) {
  KM_DAT_SCOPE("NTXKM_InitReqKeyItem");
  zero(record);
}

void NTXKM_FreeDNItem(_ntxkm_dnitem* r) {
  KM_DAT_SCOPE("NTXKM_FreeDNItem");
  if (!r) return;
  // Covers all eleven texts, the reserved ones included; a text member added to the struct must be
  // added here too, or it leaks.
  for (char* t : {r->commonName, r->orgUnit, r->organization, r->locality, r->stateOrProvince, r->postalCode,
                  r->country, r->email, r->domainComponent, r->reserved1, r->reserved2})
    NTXKM_Free(t);
  wipe(r->der, r->derLength);
  release(r);
}

void NTXKM_FreeCertReqInfoItem(NTXKM_CertReqInfoItem* r) {
  KM_DAT_SCOPE("NTXKM_FreeCertReqInfoItem");
  if (!r) return;
  wipe(r->der, r->derLength);
  NTXKM_FreeDNItem(r->subject);
  wipe(r->publicKeyInfo, r->publicKeyInfoLength);
  wipe(r->attributes, r->attributesLength);
  release(r);
}

void NTXKM_FreeCertReqItem(NTXKM_CertReqItem* r) {
  KM_DAT_SCOPE("NTXKM_FreeCertReqItem");
  if (!r) return;
  wipe(r->der, r->derLength);
  wipe(r->signature, r->signatureLength);
  wipe(r->signatureAlgorithm, r->signatureAlgorithmLength);
  NTXKM_Free(r->signatureAlgorithmOid);
  NTXKM_Free(r->signatureAlgorithmName);
  NTXKM_FreeCertReqInfoItem(r->info);
  release(r);
}

void NTXKM_FreeCertItem(NTXKM_CertItem* r) {
  KM_DAT_SCOPE("NTXKM_FreeCertItem");
  if (!r) return;
  wipe(r->der, r->derLength);
  // Subject and issuer are freed independently, so even a self-signed certificate needs two
  // separate name records.
  NTXKM_FreeDNItem(r->subject);
  NTXKM_FreeDNItem(r->issuer);
  NTXKM_Free(r->serialNumber);
  wipe(r->signature, r->signatureLength);
  wipe(r->signatureAlgorithm, r->signatureAlgorithmLength);
  NTXKM_Free(r->signatureAlgorithmOid);
  NTXKM_Free(r->signatureAlgorithmName);
  wipe(r->publicKeyInfo, r->publicKeyInfoLength);
  NTXKM_FreeCertExtensions(r->extensions);
  release(r);
}

void NTXKM_FreeCertItemList(NTXKM_CertItemList* list) {
  KM_DAT_SCOPE("NTXKM_FreeCertItemList");
  while (list) {
    // The link is read first, because the node holding it is freed before the loop moves on.
    NTXKM_CertItemList* next = list->next;
    NTXKM_FreeCertItem(list->item);
    NTXKM_Free(list);
    list = next;
  }
}

void NTXKM_FreePrivKeyInfoItem(NTXKM_PrivKeyInfoItem* r) {
  KM_DAT_SCOPE("NTXKM_FreePrivKeyInfoItem");
  if (!r) return;
  wipe(r->der, r->derLength);
  wipe(r->algorithm, r->algorithmLength);
  NTXKM_Free(r->algorithmOid);
  NTXKM_Free(r->algorithmName);
  // The key octets are a buffer of their own beside der, so both copies get wiped.
  wipe(r->privateKey, r->privateKeyLength);
  wipe(r->reservedData, r->reservedDataLength);
  release(r);
}

void NTXKM_FreeEPKIItem(NTXKM_EPKIItem* r) {
  KM_DAT_SCOPE("NTXKM_FreeEPKIItem");
  if (!r) return;
  wipe(r->der, r->derLength);
  wipe(r->algorithm, r->algorithmLength);
  wipe(r->algorithmParameters, r->algorithmParametersLength);
  NTXKM_Free(r->algorithmOid);
  NTXKM_Free(r->algorithmName);
  release(r);
}

void NTXKM_FreeKeyItem(_ntxkm_KeyItem* r) {
  KM_DAT_SCOPE("NTXKM_FreeKeyItem");
  if (!r) return;
  NTXKM_Free(r->label);
  NTXKM_FreeEPKIItem(r->privateKey);
  wipe(r->reservedData, r->reservedDataLength);
  // Takes the certificate along with its node. A caller that wants to keep the certificate must
  // set certList to null before freeing the entry.
  NTXKM_FreeCertItemList(r->certList);
  NTXKM_Free(r);
}

void NTXKM_FreeKeyItemList(NTXKM_KeyItemList* list) {
  KM_DAT_SCOPE("NTXKM_FreeKeyItemList");
  while (list) {
    NTXKM_KeyItemList* next = list->next;
    NTXKM_FreeKeyItem(list->item);
    NTXKM_Free(list);
    list = next;
  }
}

void NTXKM_FreeReqKeyItem(NTXKM_ReqKeyItem* r) {
  KM_DAT_SCOPE("NTXKM_FreeReqKeyItem");
  if (!r) return;
  NTXKM_Free(r->label);
  NTXKM_FreeEPKIItem(r->privateKey);
  wipe(r->reservedData, r->reservedDataLength);
  // Also frees the request's info record and subject name. A null certReq is fine, so an entry
  // without a request can be freed as well.
  NTXKM_FreeCertReqItem(r->certReq);
  NTXKM_Free(r);
}

void NTXKM_FreeReqKeyItemList(NTXKM_ReqKeyItemList* list) {
  KM_DAT_SCOPE("NTXKM_FreeReqKeyItemList");
  while (list) {
    NTXKM_ReqKeyItemList* next = list->next;
    NTXKM_FreeReqKeyItem(list->item);
    NTXKM_Free(list);
    list = next;
  }
}

void NTXKM_FreeLabelList(NTXKM_LabelList* list) {
  KM_DAT_SCOPE("NTXKM_FreeLabelList");
  while (list) {
    NTXKM_LabelList* next = list->next;
    if (list->label) NTXKM_Free(list->label);
    NTXKM_Free(list);
    list = next;
  }
}

}  // extern "C"

void NTXKM_InitCertReqInfoItem(NTXKM_CertReqInfoItem** record) { zero(record); }
void NTXKM_InitCertReqItem(NTXKM_CertReqItem** record) { zero(record); }
void NTXKM_InitCertExtensions(NTXKM_CertExtensions** record) { zero(record); }
void NTXKM_InitCertExtItem(NTXKM_CertExtItem** record) { zero(record); }

void NTXKM_FreeCertExtItem(NTXKM_CertExtItem* r) {
  KM_DAT_SCOPE("NTXKM_FreeCertExtItem");
  if (!r) return;
  wipe(r->der, r->derLength);
  wipe(r->value, r->valueLength);
  NTXKM_Free(r->oid);
  NTXKM_Free(r->oidName);
  NTXKM_Free(r);
}

void NTXKM_FreeCertExtensions(NTXKM_CertExtensions* r) {
  KM_DAT_SCOPE("NTXKM_FreeCertExtensions");
  if (!r) return;
  wipe(r->der, r->derLength);
  // Follows the links and ignores count, so a partly built list is freed completely whatever count
  // says.
  for (NTXKM_CertExtItemList* n = r->list; n;) {
    NTXKM_CertExtItemList* next = n->next;
    NTXKM_FreeCertExtItem(n->item);
    NTXKM_Free(n);
    n = next;
  }
  NTXKM_Free(r);
}
