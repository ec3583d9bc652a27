// Entries and labels of an open database.  Every operation answers 100 for handle 0
// or a handle without a store, 66 for a null label or out, 117 for a label that names
// no entry, 5 when the store refuses an update, or the mapped code of a kit failure.
#pragma once

#include <cstdint>

#include "kit/keymgmt/ntxkmdat.h"
#include "kit/keymgmt/ntxkmdb.h"

class NTXASNUTF8String;
class NTXDataStore;
class NTXKeyCertItem;

// The text as the string's UTF-8 value (nothing for null).
void KMCMS_ConvertToasn_UTF8String(const char* text, NTXASNUTF8String& out);
// Whether a certificate, key or request entry has the label (false for nulls).
bool KMCMS_IsKeyLabelUsed(NTXDataStore* store, const char* label);
// Certificate entries' labels, then key entries', in store order (null when none).
int KMCMS_GetLabelListDataStore(NTXDataStore* store, NTXKM_LabelList** out);
// Request entries' labels.
int KMCMS_GetReqLabelListDataStore(NTXDataStore* store, NTXKM_LabelList** out);
int KMCMS_GetKeyDbLabelList(int handle, NTXKM_LabelList** out);
int KMCMS_GetReqKeyDbLabelList(int handle, NTXKM_LabelList** out);
// Trusted when the value is 1, not trusted for any other value.  A PKCS#12 store
// keeps no trust bit (every entry reads as trusted): 80 for any value but 1.
int KMCMS_SetTrustStatus(int handle, const char* label, int trusted);
int KMCMS_IsTrusted(int handle, const char* label, unsigned char* trusted);
// True for a key entry, false for a certificate entry.
int KMCMS_IsPrivateKeyPresent(int handle, const char* label, unsigned char* present);
// 23 when the new label names a certificate or key entry already.  One replacement of
// the stored entry: a failure leaves it under the old label.
int KMCMS_SetKeyLabel(int handle, const char* oldLabel, const char* newLabel);
// Clears the default flag of every key entry of the store.
void KMCMS_KeyDbTurnOffDefault(NTXDataStore* store);
// Makes the entry the only default; a null label leaves no default.  A PKCS#12 store
// keeps no default mark: 80 for a label it holds.
int KMCMS_SetDefaultKeyByLabel(int handle, const char* label);

// The entry as a record (key entries carry no copy of their key).
int KMCMS_GetKeyItemByLabel(int handle, const char* label, _ntxkm_KeyItem** out);
// The record of the key (else certificate) entry of the label in the store of the entry.
int KMCMS_GetKeyItemByDSLabel(NTXDataStore* store, NTXKM_DBEntry* entry, const char* label, _ntxkm_KeyItem** out);
// The store's first key entry (the caller owns it), or null.
NTXKeyCertItem* KKMCMS_GetFirstKeyCertItem(NTXDataStore* store);
// The entry followed by its issuers, anchor first (chain members without keys); 126
// when a certificate that is not self-issued has no chain.
int KMCMS_GetKeyItemListByLabel(int handle, const char* label, NTXKM_KeyItemList** out);
// The same over a key store and certificate stores (the alternative one searched last).
int KMCMS_GetMSKeyItemListByLabel(NTXKM_DBEntry* entry, NTXDataStore* keyStore, NTXDataStore* certStore,
                                  NTXDataStore* altCertStore, const char* label, NTXKM_KeyItemList** out);
// The first key entry flagged default; 0 and null when there is none.
int KMCMS_GetDefaultKeyItem(int handle, _ntxkm_KeyItem** out);
// The key entries of the public key, else (not for type 4) its certificate entries.
int KMCMS_GetKeyItemsByPublicKey(int handle, int32_t length, const unsigned char* publicKeyInfo,
                                 NTXKM_KeyItemList** out);

// The request entry of the label as a record (its key pair record for a key-database
// file; 102 when that record is missing).
int KMCMS_GetReqKeyItemByLabel(int handle, const char* label, NTXKM_ReqKeyItem** out);

extern "C" {
int NTXKM_GetReqKeyItemByLabel(int handle, const char* label, NTXKM_ReqKeyItem** item);
int NTXKM_GetKeyItemByLabel(int handle, const char* label, _ntxkm_KeyItem** item);
int NTXKM_GetDefaultKeyItem(int handle, _ntxkm_KeyItem** item);
int NTXKM_GetKeyItemListByLabel(int handle, const char* label, NTXKM_KeyItemList** items);
int NTXKM_GetKeyItemsByPublicKey(int handle, int32_t length, const unsigned char* publicKeyInfo,
                                 NTXKM_KeyItemList** items);
int NTXKM_GetKeyDbLabelList(int handle, NTXKM_LabelList** labels);
int NTXKM_GetReqKeyDbLabelList(int handle, NTXKM_LabelList** labels);
int NTXKM_SetTrustStatus(int handle, const char* label, int trusted);
int NTXKM_IsTrusted(int handle, const char* label, unsigned char* trusted);
int NTXKM_IsPrivateKeyPresent(int handle, const char* label, unsigned char* present);
int NTXKM_SetKeyLabel(int handle, const char* oldLabel, const char* newLabel);
int NTXKM_SetDefaultKeyByLabel(int handle, const char* label);
}
