// Entries and labels: label lists, the trusted and default flags, renaming, and the
// questions about one entry.  Store items and containers the store hands out are
// released on every path.
#include "kit/keymgmt/ntxkmlabel.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmconv.h"
#include "kit/keymgmt/ntxkmbatch.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmframe.h"

namespace {

// The store of an open database, or the code: 100 for handle 0 or no such entry.
NTXDataStore* storeOf(int handle, NTXKM_DBEntry** entry = nullptr) {
  // An entry that has no store counts as no open database, and *entry is then left as it was. The
  // store belongs to the database entry; the functions here borrow it and do not delete it.
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return nullptr;
  if (entry) *entry = e;
  return e->dataStore;
}

// A null label adds nothing to the text; appending a null char pointer to a std::string is
// undefined, hence the test.
void traceLabel(const char* what, const char* label) {
  std::string text = std::string(what) + (label ? label : "");
  KMTrace(text.c_str());
}

// Appends label to the list that ends at *tail.
void appendLabel(NTXKM_LabelList**& tail, const NTXString& label) {
  // tail points at the pointer that will receive the next node: first the caller's list head,
  // later the next field of the last node. An empty list therefore needs no case of its own.
  auto* node = static_cast<NTXKM_LabelList*>(NTXKM_Calloc(1, sizeof(NTXKM_LabelList)));
  if (!node) throw std::bad_alloc();
  *tail = node;
  // The node is linked before its text is allocated. If that second allocation fails, the node
  // already hangs on the caller's list and the caller's handler frees it with the rest.
  tail = &node->next;
  // The block is zeroed and one byte longer than the label, so the copy needs no terminator of its
  // own: a label of length 2 takes 3 bytes, the last of them 0.
  node->label = static_cast<char*>(NTXKM_Calloc(label.length() + 1, 1));
  if (!node->label) throw std::bad_alloc();
  std::memcpy(node->label, label.c_str(), label.length());
}

// One found entry: a certificate entry or a key entry (the other null).
struct Found {
  // Both pointers own their item, so a Found going out of scope releases what the store handed
  // out.
  std::unique_ptr<NTXCertItem> cert;
  std::unique_ptr<NTXKeyCertItem> key;
  bool any() const { return cert || key; }
  // The common base gives one way to the label and the flags, whichever kind was found. It is null
  // when nothing was found, so callers test any() first.
  NTXStoreItem* item() const { return key ? static_cast<NTXStoreItem*>(key.get()) : cert.get(); }
};

// The entry of the label: key entries first, or certificate entries first.
Found find(NTXDataStore& store, const char* label, bool certFirst) {
  // The second index is asked only when the first has no match, so at most one pointer is set. The
  // order matters only for a label that names both kinds: trust, private-key and record questions
  // take the key entry, while renaming and setting the default take the certificate entry.
  NTXASNUTF8String key;
  KMCMS_ConvertToasn_UTF8String(label, key);
  Found f;
  if (certFirst) {
    f.cert.reset(store.getItem(NTXDataStore::CERT_INDEX_LABEL, key));
    if (!f.cert) f.key.reset(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, key));
  } else {
    f.key.reset(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, key));
    if (!f.key) f.cert.reset(store.getItem(NTXDataStore::CERT_INDEX_LABEL, key));
  }
  return f;
}

// Replaces the stored entry by the changed copy: 0, or 5.
int update(NTXDataStore& store, const Found& stored, const Found& changed) {
  // updateItem gets the entry as stored and the entry as it shall become, and returns non-zero on
  // success. Both arguments must be of the same kind, because only stored decides which overload
  // runs; a changed value made by copyOf keeps that rule.
  const int ok = stored.key ? store.updateItem(*stored.key, *changed.key) : store.updateItem(*stored.cert, *changed.cert);
  return ok ? NTXKM_OK : NTXKM_ERR_DATABASE;
}

// A PKCS#12 file has no place for a trust bit or a default mark: every entry reads as
// trusted and none as the default, so a change of either cannot be kept.
bool keepsNoFlags(const NTXDataStore& store) { return store.isKindOf(NTXP12DataStore::getClassName()); }

// Changes go into a copy because update() needs the unchanged entry beside the new one. The copy
// has its own items, so both can be released independently.
Found copyOf(const Found& f) {
  Found c;
  if (f.key) c.key.reset(new NTXKeyCertItem(*f.key));
  if (f.cert) c.cert.reset(new NTXCertItem(*f.cert));
  return c;
}

}  // namespace

void KMCMS_ConvertToasn_UTF8String(const char* text, NTXASNUTF8String& out) {
  if (!text) return;
  out.set_value_UTF8(text);
}

// The three indexes are asked in turn and the first hit ends the search; the item found is
// released on return. There is no handler here, so a store exception passes to the caller, and
// KMCMS_SetKeyLabel calls this inside its try block for that reason.
bool KMCMS_IsKeyLabelUsed(NTXDataStore* store, const char* label) {
  KM_SCOPE("KMCMS_IsKeyLabelUsed()");
  if (!store || !label) return false;
  NTXASNUTF8String key;
  KMCMS_ConvertToasn_UTF8String(label, key);
  if (std::unique_ptr<NTXCertItem> c{store->getItem(NTXDataStore::CERT_INDEX_LABEL, key)}) return true;
  if (std::unique_ptr<NTXKeyCertItem> k{store->getItem(NTXDataStore::KEYCERT_INDEX_LABEL, key)}) return true;
  if (std::unique_ptr<NTXKeyCertReqItem> r{store->getItem(NTXDataStore::KEYCERTREQ_INDEX_LABEL, key)}) return true;
  return false;
}

int KMCMS_GetLabelListDataStore(NTXDataStore* store, NTXKM_LabelList** out) {
  KM_SCOPE("KMCMS_GetLabelListDataStore()");
  if (!store || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  // The list is built in a local and given to *out only when complete, so a caller never sees part
  // of a list.
  NTXKM_LabelList* list = nullptr;
  NTXKM_LabelList** tail = &list;
  try {
    std::unique_ptr<NTXDataStore::Iterator> certs(store->getCertIterator());
    while (std::unique_ptr<NTXCertItem> c{store->getNextCertItem(*certs)}) appendLabel(tail, c->getLabelAsString());
    std::unique_ptr<NTXDataStore::Iterator> keys(store->getKeyCertIterator());
    // The iterator signals its end with a null item, which makes the loop condition false. Each
    // item lives for one round only, since appendLabel copies the text it needs.
    while (std::unique_ptr<NTXKeyCertItem> k{store->getNextKeyCertItem(*keys)})
      appendLabel(tail, k->getLabelAsString());
  } catch (...) {
    // The local list is still owned here, with every node linked so far, so it has to be freed
    // before the error code goes back.
    NTXKM_FreeLabelList(list);
    KMDebugLog_Mark("KMCMS_GetLabelListDataStore() 8080");
    // KMCMS_CaughtCode receives no argument, so it is called inside the handler, while the
    // exception is still the current one.
    return KMCMS_CaughtCode();
  }
  *out = list;
  return NTXKM_OK;
}

// It works as KMCMS_GetLabelListDataStore does, with a single pass over the request entries. A
// store without requests gives NTXKM_OK and a null list.
int KMCMS_GetReqLabelListDataStore(NTXDataStore* store, NTXKM_LabelList** out) {
  KM_SCOPE("KMCMS_GetReqLabelListDataStore()");
  if (!store || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXKM_LabelList* list = nullptr;
  NTXKM_LabelList** tail = &list;
  try {
    std::unique_ptr<NTXDataStore::Iterator> reqs(store->getKeyCertReqIterator());
    while (std::unique_ptr<NTXKeyCertReqItem> r{store->getNextKeyCertReqItem(*reqs)})
      appendLabel(tail, r->getLabelAsString());
  } catch (...) {
    NTXKM_FreeLabelList(list);
    return KMCMS_CaughtCode();
  }
  *out = list;
  return NTXKM_OK;
}

int KMCMS_GetKeyDbLabelList(int handle, NTXKM_LabelList** out) {
  KM_SCOPE("KMCMS_GetKeyDbLabelList()");
  // Handle 0 is tested before the pointers, so a call with handle 0 and a null out gets the handle
  // code. The other functions that take a handle keep the same order of checks.
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXDataStore* store = storeOf(handle);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  return KMCMS_GetLabelListDataStore(store, out);
}

int KMCMS_GetReqKeyDbLabelList(int handle, NTXKM_LabelList** out) {
  KM_SCOPE("KMCMS_GetReqKeyDbLabelList()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXDataStore* store = storeOf(handle);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  return KMCMS_GetReqLabelListDataStore(store, out);
}

int KMCMS_SetTrustStatus(int handle, const char* label, int trusted) {
  KM_SCOPE("KMCMS_SetTrustStatus()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label) return NTXKM_ERR_NULL_PARAMETER;
  NTXDataStore* store = storeOf(handle);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    // The label is looked up before the kind of store is considered, so an unknown label gets
    // NTXKM_ERR_KEY_GET_BY_LABEL from a PKCS#12 store too.
    Found stored = find(*store, label, false);
    if (!stored.any()) return NTXKM_ERR_KEY_GET_BY_LABEL;
    // Trusted is what such a store reports anyway, so the value 1 succeeds without a write and any
    // other value is refused.
    if (keepsNoFlags(*store)) return trusted == 1 ? NTXKM_OK : NTXKM_ERR_UNSUPPORTED_OPTION;
    Found changed = copyOf(stored);
    // Only 1 sets the flag: 0, 2 and -1 all clear it.
    changed.item()->setTrusted(trusted == 1);
    return update(*store, stored, changed);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_IsTrusted(int handle, const char* label, unsigned char* trusted) {
  KM_SCOPE("KMCMS_IsTrusted()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label || !trusted) return NTXKM_ERR_NULL_PARAMETER;
  *trusted = 0;
  // *trusted is already 0 here, so every failure from this point on reads as not trusted. The
  // return code tells a real answer from a failure.
  NTXDataStore* store = storeOf(handle);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    Found f = find(*store, label, false);
    if (!f.any()) return NTXKM_ERR_KEY_GET_BY_LABEL;
    *trusted = f.item()->isTrusted() ? 1 : 0;
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_IsPrivateKeyPresent(int handle, const char* label, unsigned char* present) {
  KM_SCOPE("KMCMS_IsPrivateKeyPresent()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label || !present) return NTXKM_ERR_NULL_PARAMETER;
  // *present is written only after the store is found; with a bad handle the caller's value stays
  // as it was.
  NTXDataStore* store = storeOf(handle);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  *present = 0;
  traceLabel("keyLabel:", label);
  try {
    // The search takes key entries first, so a label that names both a key entry and a certificate
    // entry reports a key. The answer rests on the kind of entry alone; no key is opened.
    Found f = find(*store, label, false);
    if (!f.any()) return NTXKM_ERR_KEY_GET_BY_LABEL;
    *present = f.key ? 1 : 0;
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_SetKeyLabel(int handle, const char* oldLabel, const char* newLabel) {
  KM_SCOPE("KMCMS_SetKeyLabel()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!oldLabel || !newLabel) return NTXKM_ERR_NULL_PARAMETER;
  NTXDataStore* store = storeOf(handle);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  traceLabel("label:", oldLabel);
  traceLabel("new label:", newLabel);
  try {
    // A pending request's label too: its certificate is received under it.
    if (KMCMS_IsKeyLabelUsed(store, newLabel)) return NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL;
    Found f = find(*store, oldLabel, true);
    if (!f.any()) return NTXKM_ERR_KEY_GET_BY_LABEL;
    // One replacement, so the file holds the entry under its old label or its new one.
    Found renamed = copyOf(f);
    // The length comes from strlen, so the terminating zero is not part of the stored label.
    renamed.item()->setLabel(NTXBuffer(newLabel, std::strlen(newLabel)));
    return update(*store, f, renamed);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

void KMCMS_KeyDbTurnOffDefault(NTXDataStore* store) {
  KM_SCOPE("KMCMS_KeyDbTurnOffDefault(NTXDataStore* ds)");
  if (!store) return;
  // The index of all key entries takes no search value, so an ASN.1 NULL stands in the place of
  // the key.
  const NTXASNNull all;
  std::unique_ptr<NTXKeyCertItemContainer> keys(store->getItems(NTXDataStore::KEYCERT_INDEX_ALL, all));
  if (!keys) return;
  for (unsigned long i = 0; i < keys->size(); ++i) {
    // k is borrowed from the container, which releases it at the end, so it must not be deleted or
    // kept here.
    NTXKeyCertItem* k = (*keys)[i];
    // Entries without the flag are skipped, so only those that carry it are written back to the
    // store.
    if (!k || !k->isDefault()) continue;
    // The change goes into a copy because updateItem needs the stored entry unchanged as its first
    // argument.
    NTXKeyCertItem off(*k);
    off.setDefault(false);
    store->updateItem(*k, off);
  }
}

int KMCMS_SetDefaultKeyByLabel(int handle, const char* label) {
  KM_SCOPE("KMCMS_SetDefaultKeyByLabel()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  NTXKM_DBEntry* e = nullptr;
  NTXDataStore* store = storeOf(handle, &e);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    // A null label is a request to have no default, not an error. It is handled before the test
    // for the kind of store, so it gets NTXKM_OK for a PKCS#12 store as well.
    if (!label) {
      KMCMS_KeyDbTurnOffDefault(store);
      return NTXKM_OK;
    }
    // This first lookup only checks the label. It comes before any change, so that an unknown
    // label leaves the present default in place.
    Found f = find(*store, label, true);
    if (!f.any()) return NTXKM_ERR_KEY_GET_BY_LABEL;
    if (keepsNoFlags(*store)) return NTXKM_ERR_UNSUPPORTED_OPTION;
    // Clearing has to come before setting: run afterwards, it would also clear the entry that was
    // just marked.
    KMCMS_KeyDbTurnOffDefault(store);
    // The stored entry as it is now (its flag may just have been cleared).
    Found stored = find(*store, label, true);
    // The label was found a moment ago, so its absence now is reported as a database error and not
    // as an unknown label.
    if (!stored.any()) return NTXKM_ERR_DATABASE;
    Found changed = copyOf(stored);
    changed.item()->setDefault(true);
    return update(*store, stored, changed);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

extern "C" {

// The NTXKM_ functions give the operations C linkage and pass their arguments on unchanged.
// Parameter checks and the mapping of exceptions to codes are in the KMCMS_ functions, so a change
// of behaviour belongs there.
int NTXKM_GetKeyDbLabelList(int handle, NTXKM_LabelList** labels) {
  KM_SCOPE("NTXKM_GetKeyDbLabelList()");
  return KMCMS_GetKeyDbLabelList(handle, labels);
}

int NTXKM_GetReqKeyDbLabelList(int handle, NTXKM_LabelList** labels) {
  KM_SCOPE("NTXKM_GetReqKeyDbLabelList()");
  return KMCMS_GetReqKeyDbLabelList(handle, labels);
}

int NTXKM_SetTrustStatus(int handle, const char* label, int trusted) {
  KM_SCOPE("NTXKM_SetTrustStatus()");
  return KMCMS_SetTrustStatus(handle, label, trusted);
}

int NTXKM_IsTrusted(int handle, const char* label, unsigned char* trusted) {
  KM_SCOPE("NTXKM_IsTrusted()");
  return KMCMS_IsTrusted(handle, label, trusted);
}

int NTXKM_IsPrivateKeyPresent(int handle, const char* label, unsigned char* present) {
  KM_SCOPE("NTXKM_IsPrivateKeyPresent()");
  return KMCMS_IsPrivateKeyPresent(handle, label, present);
}

int NTXKM_SetKeyLabel(int handle, const char* oldLabel, const char* newLabel) {
  KM_SCOPE("NTXKM_SetKeyLabel()");
  return KMCMS_SetKeyLabel(handle, oldLabel, newLabel);
}

int NTXKM_SetDefaultKeyByLabel(int handle, const char* label) {
  KM_SCOPE("NTXKM_SetDefaultKeyByLabel()");
  return KMCMS_SetDefaultKeyByLabel(handle, label);
}

}  // extern "C"

// ---- Entries as records ----

int KMCMS_GetKeyItemByLabel(int handle, const char* label, _ntxkm_KeyItem** out) {
  KM_SCOPE("KMCMS_GetKeyItemByLabel()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXKM_DBEntry* e = nullptr;
  NTXDataStore* store = storeOf(handle, &e);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  // The label is known to be non-null here and the database is open, so refused calls leave no
  // label in the trace.
  traceLabel("keyLabel:", label);
  return KMCMS_GetKeyItemByDSLabel(store, e, label, out);
}

int KMCMS_GetKeyItemByDSLabel(NTXDataStore* store, NTXKM_DBEntry* e, const char* label, _ntxkm_KeyItem** out) {
  if (!store || !e || !label || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  try {
    // A key entry wins over a certificate entry of the same label. Only the key entry's conversion
    // uses the password and type of e; a certificate entry is converted on its own.
    Found f = find(*store, label, false);
    if (!f.any()) return NTXKM_ERR_KEY_GET_BY_LABEL;
    *out = f.key ? KMCMS_GetKeyItemFromKeyCertItem(*f.key, e->password, e->dbType) : KMCMS_GetKeyItemFromCertItem(*f.cert);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

NTXKeyCertItem* KKMCMS_GetFirstKeyCertItem(NTXDataStore* store) {
  if (!store) return nullptr;
  // The iterator is released on return, while the item is handed over to the caller. There is no
  // handler, so an exception from the store reaches the caller.
  std::unique_ptr<NTXDataStore::Iterator> keys(store->getKeyCertIterator());
  return store->getNextKeyCertItem(*keys);
}

namespace {

// Appends the record at *tail (freed with the list on a failed allocation).
void appendKeyItem(NTXKM_KeyItemList**& tail, _ntxkm_KeyItem* item) {
  // A conversion that gave no record is treated like a failed allocation, so the list never holds
  // a node without a record.
  if (!item) throw std::bad_alloc();
  auto* node = static_cast<NTXKM_KeyItemList*>(NTXKM_Calloc(1, sizeof(NTXKM_KeyItemList)));
  if (!node) {
    // The record is not on the list yet, so the caller's handler could not reach it; it has to be
    // freed here before the throw.
    NTXKM_FreeKeyItem(item);
    throw std::bad_alloc();
  }
  // The record is set before the node is linked, and nothing in between can throw, so the list
  // stays complete at every step.
  node->item = item;
  *tail = node;
  tail = &node->next;
}

}  // namespace

int KMCMS_GetMSKeyItemListByLabel(NTXKM_DBEntry* e, NTXDataStore* keyStore, NTXDataStore* certStore,
                                  NTXDataStore* altCertStore, const char* label, NTXKM_KeyItemList** out) {
  KM_SCOPE("KMCMS_GetMSKeyItemListByLabel()");
  if (!e || !keyStore || !certStore || !label || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXKM_KeyItemList* list = nullptr;
  NTXKM_KeyItemList** tail = &list;
  try {
    NTXASNUTF8String key;
    KMCMS_ConvertToasn_UTF8String(label, key);
    // The key store is asked first, and the certificate stores only when it has no such label.
    // Exactly one of k and c is set once the checks below have passed.
    std::unique_ptr<NTXKeyCertItem> k(keyStore->getItem(NTXDataStore::KEYCERT_INDEX_LABEL, key));
    std::unique_ptr<NTXCertItem> c;
    if (!k) c.reset(certStore->getItem(NTXDataStore::CERT_INDEX_LABEL, key));
    // The alternative store is skipped when it is the same object as certStore.
    // KMCMS_GetKeyItemListByLabel passes one store for all three, and this saves it a second
    // identical search.
    if (!k && !c && altCertStore && altCertStore != certStore)
      c.reset(altCertStore->getItem(NTXDataStore::CERT_INDEX_LABEL, key));
    // Nothing has been appended yet, so this return has no list to free.
    if (!k && !c) return NTXKM_ERR_KEY_GET_BY_LABEL;
    // The certificate is copied out of whichever entry was found, so the search for issuers below
    // is the same for both kinds.
    NTXASNx509Certificate cert;
    if (k) {
      appendKeyItem(tail, KMCMS_GetKeyItemFromKeyCertItem(*k, e->password, e->dbType));
      k->getCertificate(cert);
    } else {
      appendKeyItem(tail, KMCMS_GetKeyItemFromCertItem(*c));
      c->getCertificate(cert);
    }
    // The issuers are looked for through the database entry e, not through the store arguments of
    // this function.
    std::unique_ptr<NTXCertItemContainer> chain(KMCMS_GetIssuerChain(e, cert));
    if (!chain) {
      // Without a chain the outcome depends on the names. Where subject and issuer are equal,
      // compare gives 0 and the list holds just the entry itself; where they differ, an issuer is
      // missing and the call fails.
      if (NTXASNx500Name::compare(cert.tbsCertificate.subject, cert.tbsCertificate.issuer) != 0) {
        // This return does not pass through the handler, so the entry's record appended above has
        // to be freed here.
        NTXKM_FreeKeyItemList(list);
        return NTXKM_ERR_FIND_ISSUER_CHAIN;
      }
    } else {
      // The members follow the entry in the order the chain gives them, and null members are
      // skipped. They are converted as certificate entries, so their records come without keys.
      for (unsigned long i = 0; i < chain->size(); ++i)
        if (const NTXCertItem* member = (*chain)[i]) appendKeyItem(tail, KMCMS_GetKeyItemFromCertItem(*member));
    }
    *out = list;
    return NTXKM_OK;
  } catch (...) {
    NTXKM_FreeKeyItemList(list);
    return KMCMS_CaughtCode();
  }
}

int KMCMS_GetKeyItemListByLabel(int handle, const char* label, NTXKM_KeyItemList** out) {
  KM_SCOPE("KMCMS_GetKeyItemListByLabel()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXKM_DBEntry* e = nullptr;
  NTXDataStore* store = storeOf(handle, &e);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  traceLabel("label:", label);
  // One database plays all the parts: the store serves as key store, certificate store and
  // alternative store, and e supplies password and type.
  const int rc = KMCMS_GetMSKeyItemListByLabel(e, store, store, store, label, out);
  if (rc != NTXKM_OK) *out = nullptr;
  return rc;
}

int KMCMS_GetDefaultKeyItem(int handle, _ntxkm_KeyItem** out) {
  KM_SCOPE("KMCMS_GetDefaultKeyItem()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXKM_DBEntry* e = nullptr;
  NTXDataStore* store = storeOf(handle, &e);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    const NTXASNNull all;
    std::unique_ptr<NTXKeyCertItemContainer> keys(store->getItems(NTXDataStore::KEYCERT_INDEX_ALL, all));
    // A null container ends the loop at once, just as an empty one does. In both cases the call
    // returns NTXKM_OK with *out null, so callers must test the pointer as well as the code.
    for (unsigned long i = 0; keys && i < keys->size(); ++i) {
      const NTXKeyCertItem* k = (*keys)[i];
      if (k && k->isDefault()) {
        *out = KMCMS_GetKeyItemFromKeyCertItem(*k, e->password, e->dbType);
        // The first flagged entry settles the answer; without the break a second one would replace
        // the record in *out and leave the first without an owner.
        break;
      }
    }
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

namespace {

// Appends the record to the list that ends at *tail (the record freed when no node).
void appendKey(NTXKM_KeyItemList**& tail, _ntxkm_KeyItem* item) {
  auto* node = static_cast<NTXKM_KeyItemList*>(NTXKM_Calloc(1, sizeof(NTXKM_KeyItemList)));
  if (!node) {
    NTXKM_FreeKeyItem(item);
    throw std::bad_alloc();
  }
  node->item = item;
  *tail = node;
  tail = &node->next;
}

}  // namespace

int KMCMS_GetKeyItemsByPublicKey(int handle, int32_t length, const unsigned char* publicKeyInfo,
                                 NTXKM_KeyItemList** out) {
  KM_SCOPE("KMCMS_GetKeyItemsByPublicKey()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!publicKeyInfo || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXKM_DBEntry* e = nullptr;
  NTXDataStore* store = storeOf(handle, &e);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  NTXKM_KeyItemList* list = nullptr;
  NTXKM_KeyItemList** tail = &list;
  try {
    NTXASNSubjectPublicKeyInfo key;
    // A negative length is passed on as 0 bytes, which leaves it to the decoder to judge; a plain
    // cast would turn -1 into a huge unsigned length.
    setDEREncoding(publicKeyInfo, length > 0 ? static_cast<unsigned>(length) : 0u, key);
    std::unique_ptr<NTXKeyCertItemContainer> keys(store->getItems(NTXDataStore::KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, key));
    // Certificate entries are searched only when no key entry matches, so one list never mixes the
    // two kinds.
    if (keys && keys->size()) {
      for (unsigned long i = 0; i < keys->size(); ++i)
        if (const NTXKeyCertItem* k = (*keys)[i]) appendKey(tail, KMCMS_GetKeyItemFromKeyCertItem(*k, e->password, e->dbType));
    } else if (e->dbType != 4) {
      std::unique_ptr<NTXCertItemContainer> certs(store->getItems(NTXDataStore::CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, key));
      for (unsigned long i = 0; certs && i < certs->size(); ++i)
        if (const NTXCertItem* c = (*certs)[i]) appendKey(tail, KMCMS_GetKeyItemFromCertItem(*c));
    }
  } catch (...) {
    // The records already converted hang on the local list, and *out is still null at this point.
    NTXKM_FreeKeyItemList(list);
    return KMCMS_CaughtCode();
  }
  *out = list;
  // Finding nothing is a success here, with a null list, unlike the lookups by label, which answer
  // NTXKM_ERR_KEY_GET_BY_LABEL.
  return NTXKM_OK;
}

extern "C" {

int NTXKM_GetKeyItemByLabel(int handle, const char* label, _ntxkm_KeyItem** item) {
  KM_SCOPE("NTXKM_GetKeyItemByLabel()");
  return KMCMS_GetKeyItemByLabel(handle, label, item);
}

int NTXKM_GetKeyItemListByLabel(int handle, const char* label, NTXKM_KeyItemList** items) {
  KM_SCOPE("NTXKM_GetKeyItemListByLabel()");
  return KMCMS_GetKeyItemListByLabel(handle, label, items);
}

int NTXKM_GetDefaultKeyItem(int handle, _ntxkm_KeyItem** item) {
  KM_SCOPE("NTXKM_GetDefaultKeyItem()");
  return KMCMS_GetDefaultKeyItem(handle, item);
}

int NTXKM_GetKeyItemsByPublicKey(int handle, int32_t length, const unsigned char* publicKeyInfo,
                                 NTXKM_KeyItemList** items) {
  KM_SCOPE("NTXKM_GetKeyItemsByPublicKey()");
  return KMCMS_GetKeyItemsByPublicKey(handle, length, publicKeyInfo, items);
}

}  // extern "C"

int KMCMS_GetReqKeyItemByLabel(int handle, const char* label, NTXKM_ReqKeyItem** out) {
  KM_SCOPE("KMCMS_GetReqKeyItemByLabel()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXKM_DBEntry* e = nullptr;
  NTXDataStore* store = storeOf(handle, &e);
  if (!store) return NTXKM_ERR_INVALID_DB_HANDLE;
  traceLabel("label:", label);
  try {
    NTXASNUTF8String key;
    KMCMS_ConvertToasn_UTF8String(label, key);
    // The request entry is looked up for every type of database. That keeps an unknown label apart
    // from a known one whose key-pair record is missing, which has its own code below.
    std::unique_ptr<NTXKeyCertReqItem> item(store->getItem(NTXDataStore::KEYCERTREQ_INDEX_LABEL, key));
    if (!item) return NTXKM_ERR_KEY_GET_BY_LABEL;
    if (e->dbType == 1) {
      // For type 1 the record comes from the database manager and not from the store item, so an
      // entry without a manager cannot be served.
      if (!e->dbManager) return NTXKM_ERR_INVALID_DB_HANDLE;
      // The key-pair table has an index of its own, which takes the label as an NTXASNLabelString
      // and not as the UTF-8 string used for the store.
      NTXASNLabelString recordLabel;
      KMCMS_ConvertToNTXASNLabelString(label, recordLabel);
      std::unique_ptr<NTXASNKeyPairRecord> record(e->dbManager->getKeyPairByIndex(DBKEYPAIR_UNIQUE_LABEL, recordLabel));
      // A request entry without its key-pair record is a damaged request database.
      if (!record) return NTXKM_ERR_KEYPAIRDB_NOT_EXIST;
      *out = KMCMS_GetReqKeyItemFromKeyPairRec(*record);
      return NTXKM_OK;
    }
    // The request is signed before the conversion because the record is made from this item. The
    // item is a local object and no updateItem follows, so the signing is not written back here.
    item->signCertificationRequest(&store->getAlgorithmFactory());
    *out = KMCMS_GetReqKeyItemFromKeyCertReqItem(*item, e->password, e->dbType);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

extern "C" int NTXKM_GetReqKeyItemByLabel(int handle, const char* label, NTXKM_ReqKeyItem** item) {
  KM_SCOPE("NTXKM_GetReqKeyItemByLabel()");
  return KMCMS_GetReqKeyItemByLabel(handle, label, item);
}
