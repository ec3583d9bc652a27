// NTXDBDataStore and its iterator.
#include "kit/core/keystore/ntxdbdatastore.h"

#include <memory>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

struct NTXDBDataStoreAttributes {
  NTXDBManager* dbManager;  // owned duplicate
  bool readOnly;
  NTXPasswordEncryptor dbPassword;
};

namespace {

const char kSource[] = "ntxdbdatastore";
const unsigned kCommon = NTXTRACE_COMP_COMMON;

#define NTXDBSTORE_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kCommon, name)

NTXDBDataStoreIterator& ownIterator(NTXDataStore::Iterator& iterator) {
  if (!iterator.isKindOf(NTXDBDataStoreIterator::getClassName()))
    throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "The iterator is not compatible with the function");
  return static_cast<NTXDBDataStoreIterator&>(iterator);
}

[[noreturn]] void badIndex(int line) {
  throw NTXDBException(kSource, line, NTX_ERR_INVALID_ARGUMENT, "asnObj is invalid - wrong type");
}

// The label key of the database: the UTF8String's UTF-8 bytes (its stored bytes when
// they do not convert) in a VisibleString label.
void labelKey(const NTXASNObject& key, NTXASNLabelString& out) {
  const NTXASNUTF8String& s = NTXDBUtility::downcastUTF8String(key);
  NTXASNBuffer text;
  NTXBuffer bytes;
  if (s.get_value_UTF8(text) == 0) {
    bytes = NTXBuffer(static_cast<unsigned long>(text.get_length()), text.get_storage());
  } else {
    unsigned char* p = nullptr;
    unsigned n = 0;
    if (s.get_value(p, n) == 0) bytes = NTXBuffer(static_cast<unsigned long>(n), p);
  }
  NTXDBUtility::buildASNLabelString(bytes, out, true);
}

// Store unique index -> manager unique index; the label's key converted.
DBKeyUniqueIndex keyIndex(int storeIndex, int line) {
  if (storeIndex < 0 || storeIndex > 3) badIndex(line);
  return static_cast<DBKeyUniqueIndex>(storeIndex + 1);
}

DBCRLUniqueIndex crlIndex(int storeIndex, int line) {
  if (storeIndex < 0 || storeIndex > 2) badIndex(line);
  return static_cast<DBCRLUniqueIndex>(storeIndex + 1);
}

DBKeyMultiIndex keyMulti(int storeIndex, int line) {
  if (storeIndex < 0 || storeIndex > 2) badIndex(line);
  return static_cast<DBKeyMultiIndex>(storeIndex);
}

DBCRLMultiIndex crlMulti(int storeIndex, int line) {
  if (storeIndex < 0 || storeIndex > 1) badIndex(line);
  return static_cast<DBCRLMultiIndex>(storeIndex);
}

int alternativeOf(const NTXASNKeyRecord& r) { return r.entry.selected(); }

unsigned int idOf(const NTXASNInteger& id) { return NTXDBUtility::asnToRecordID(id); }

// The private key of a record re-encrypted from one password to another.
void reencrypt(NTXASNEncryptedPrivateKeyInfo& key, const NTXBuffer& from, const NTXBuffer& to) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXKRYUtility::getPrivateKeyInfo(key, from.get(), info, nullptr);
  NTXASNEncryptedPrivateKeyInfo fresh;
  NTXKRYUtility::getEncryptedPrivateKeyInfo(NTXASNOID::PBEWithSHA1And3DESCBC_DEPRECATED, info, to.get(), fresh,
                                            nullptr);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(fresh).get(), key);
}

}  // namespace

// ---- NTXDBDataStoreIterator

NTXDBDataStoreIterator::NTXDBDataStoreIterator(NTXDBIterator* it) : dbIterator(it) {}
NTXDBDataStoreIterator::~NTXDBDataStoreIterator() { delete dbIterator; }
NTXString NTXDBDataStoreIterator::getClassName() { return "NTXDBDataStoreIterator"; }
NTXString NTXDBDataStoreIterator::getInstanceName() const { return getClassName(); }
bool NTXDBDataStoreIterator::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

// ---- construction and identity

NTXDBDataStore::NTXDBDataStore(const NTXDBManager& manager, const NTXBuffer& password) : d(nullptr) {
  NTXDBSTORE_TRACE("NTXDBDataStore::ctor");
  std::unique_ptr<NTXDBManager> m(manager.duplicate());
  // Never read-only itself: over a database connected read-only the manager refuses
  // the changes.
  d = new NTXDBDataStoreAttributes{m.release(), false, NTXPasswordEncryptor()};
  d->dbPassword.setPassword(password);
}

NTXDBDataStore::NTXDBDataStore(const NTXDBDataStore& other) : NTXDataStore(other), d(nullptr) {
  NTXDBSTORE_TRACE("NTXDBDataStore::copyCtor");
  std::unique_ptr<NTXDBManager> m(other.d->dbManager->duplicate());
  d = new NTXDBDataStoreAttributes{m.release(), other.d->readOnly, other.d->dbPassword};
}

NTXDBDataStore::~NTXDBDataStore() {
  NTXDBSTORE_TRACE("NTXDBDataStore::dtor");
  delete d->dbManager;
  delete d;
}

NTXDataStore* NTXDBDataStore::duplicate() const {
  NTXDBSTORE_TRACE("duplicate");
  return new NTXDBDataStore(*this);
}

NTXString NTXDBDataStore::getClassName() { return "NTXDBDataStore"; }
NTXString NTXDBDataStore::getInstanceName() const { return getClassName(); }
bool NTXDBDataStore::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataStore::isKindOf(name);
}

NTXDBManager* NTXDBDataStore::getdbManager() {
  NTXDBSTORE_TRACE("getdbManager");
  return d->dbManager;
}

NTXString NTXDBDataStore::getLabel() {
  NTXDBSTORE_TRACE("getLabel");
  return d->dbManager->getDBLabel();
}

bool NTXDBDataStore::isReadOnly() {
  NTXDBSTORE_TRACE("isReadOnly");
  return d->readOnly;
}

bool NTXDBDataStore::isLoginRequired() {
  NTXDBSTORE_TRACE("isLoginRequired");
  return false;
}

void NTXDBDataStore::login(const NTXBuffer&) { NTXDBSTORE_TRACE("login"); }
void NTXDBDataStore::logout() { NTXDBSTORE_TRACE("logout"); }

bool NTXDBDataStore::isEmpty() {
  NTXDBSTORE_TRACE("isEmpty");
  const NTXASNNull none;
  return getItemCount(CERT_INDEX_ALL, none) == 0 && getItemCount(KEYCERT_INDEX_ALL, none) == 0 &&
         getItemCount(KEYCERTREQ_INDEX_ALL, none) == 0 && getItemCount(CRL_INDEX_ALL, none) == 0;
}

// ---- iteration

NTXDataStore::Iterator* NTXDBDataStore::getCrlIterator() {
  NTXDBSTORE_TRACE("getCrlIterator");
  return new NTXDBDataStoreIterator(d->dbManager->getCRLIterator());
}

NTXDataStore::Iterator* NTXDBDataStore::getCertIterator() {
  NTXDBSTORE_TRACE("getCertIterator");
  return new NTXDBDataStoreIterator(d->dbManager->getKeyIterator());
}

NTXDataStore::Iterator* NTXDBDataStore::getKeyCertIterator() {
  NTXDBSTORE_TRACE("getKeyCertIterator");
  return new NTXDBDataStoreIterator(d->dbManager->getKeyIterator());
}

NTXDataStore::Iterator* NTXDBDataStore::getKeyCertReqIterator() {
  NTXDBSTORE_TRACE("getKeyCertReqIterator");
  return new NTXDBDataStoreIterator(d->dbManager->getKeyPairIterator());
}

NTXCrlItem* NTXDBDataStore::getNextCrlItem(Iterator& iterator) {
  NTXDBSTORE_TRACE("getNextCrlItem");
  NTXDBDataStoreIterator& it = ownIterator(iterator);
  std::unique_ptr<NTXASNCRLRecord> r(d->dbManager->getCRLNextRecord(*it.dbIterator));
  return r ? new NTXCrlItem(NTXDBUtility::buildCrlItem(*r)) : nullptr;
}

NTXCertItem* NTXDBDataStore::getNextCertItem(Iterator& iterator) {
  NTXDBSTORE_TRACE("getNextCertItem");
  NTXDBDataStoreIterator& it = ownIterator(iterator);
  for (;;) {
    std::unique_ptr<NTXASNKeyRecord> r(d->dbManager->getKeyNextRecord(*it.dbIterator));
    if (!r) return nullptr;
    if (alternativeOf(*r) == NTXASNKeyRecordEntry::CERTIFICATE) return new NTXCertItem(NTXDBUtility::buildCertItem(*r));
  }
}

NTXKeyCertItem* NTXDBDataStore::getNextKeyCertItem(Iterator& iterator) {
  NTXDBSTORE_TRACE("getNextKeyCertItem");
  NTXDBDataStoreIterator& it = ownIterator(iterator);
  for (;;) {
    std::unique_ptr<NTXASNKeyRecord> r(d->dbManager->getKeyNextRecord(*it.dbIterator));
    if (!r) return nullptr;
    if (alternativeOf(*r) == NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY)
      return new NTXKeyCertItem(NTXDBUtility::buildKeyCertItem(*r, d->dbPassword.getPassword()));
  }
}

NTXKeyCertReqItem* NTXDBDataStore::getNextKeyCertReqItem(Iterator& iterator) {
  NTXDBSTORE_TRACE("getNextKeyCertReqItem");
  NTXDBDataStoreIterator& it = ownIterator(iterator);
  std::unique_ptr<NTXASNKeyPairRecord> r(d->dbManager->getKeyPairNextRecord(*it.dbIterator));
  return r ? new NTXKeyCertReqItem(NTXDBUtility::buildKeyCertReqItem(*r, d->dbPassword.getPassword())) : nullptr;
}

// ---- look-ups

NTXCrlItem* NTXDBDataStore::getItem(CrlUniqueIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItem");
  const DBCRLUniqueIndex i = crlIndex(index, __LINE__);
  std::unique_ptr<NTXASNCRLRecord> r;
  if (index == CRL_INDEX_LABEL) {
    NTXASNLabelString label;
    labelKey(key, label);
    r.reset(d->dbManager->getCRLByIndex(i, label));
  } else {
    r.reset(d->dbManager->getCRLByIndex(i, key));
  }
  return r ? new NTXCrlItem(NTXDBUtility::buildCrlItem(*r)) : nullptr;
}

namespace {
NTXASNKeyRecord* keyRecordBy(NTXDBManager& m, int index, const NTXASNObject& key, int line) {
  const DBKeyUniqueIndex i = keyIndex(index, line);
  if (index == 0) {
    NTXASNLabelString label;
    labelKey(key, label);
    return m.getKeyByIndex(i, label);
  }
  return m.getKeyByIndex(i, key);
}
}  // namespace

NTXCertItem* NTXDBDataStore::getItem(CertUniqueIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItem");
  std::unique_ptr<NTXASNKeyRecord> r(keyRecordBy(*d->dbManager, index, key, __LINE__));
  if (!r || alternativeOf(*r) != NTXASNKeyRecordEntry::CERTIFICATE) return nullptr;
  return new NTXCertItem(NTXDBUtility::buildCertItem(*r));
}

NTXKeyCertItem* NTXDBDataStore::getItem(KeyCertUniqueIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItem");
  std::unique_ptr<NTXASNKeyRecord> r(keyRecordBy(*d->dbManager, index, key, __LINE__));
  if (!r || alternativeOf(*r) != NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY) return nullptr;
  return new NTXKeyCertItem(NTXDBUtility::buildKeyCertItem(*r, d->dbPassword.getPassword()));
}

NTXKeyCertReqItem* NTXDBDataStore::getItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItem");
  if (index != KEYCERTREQ_INDEX_LABEL) badIndex(__LINE__);
  NTXASNLabelString label;
  labelKey(key, label);
  std::unique_ptr<NTXASNKeyPairRecord> r(d->dbManager->getKeyPairByIndex(DBKEYPAIR_UNIQUE_LABEL, label));
  return r ? new NTXKeyCertReqItem(NTXDBUtility::buildKeyCertReqItem(*r, d->dbPassword.getPassword())) : nullptr;
}

NTXCrlItemContainer* NTXDBDataStore::getItems(CrlMultiIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItems");
  std::unique_ptr<NTXCrlItemContainer> out(new NTXCrlItemContainer(NTXOWNERSHIP_OWNER));
  std::unique_ptr<NTXASNCRLRecordContainer> records(d->dbManager->getCRLByIndex(crlMulti(index, __LINE__), key));
  if (records)
    for (uint64_t i = 0; i < records->size(); ++i)
      out->push_back(new NTXCrlItem(NTXDBUtility::buildCrlItem(*static_cast<NTXASNCRLRecord*>((*records)[i]))));
  return out.release();
}

NTXCertItemContainer* NTXDBDataStore::getItems(CertMultiIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItems");
  std::unique_ptr<NTXCertItemContainer> out(new NTXCertItemContainer(NTXOWNERSHIP_OWNER));
  std::unique_ptr<NTXASNKeyRecordContainer> records(d->dbManager->getKeyByIndex(keyMulti(index, __LINE__), key));
  if (records)
    for (uint64_t i = 0; i < records->size(); ++i) {
      const NTXASNKeyRecord& r = *static_cast<NTXASNKeyRecord*>((*records)[i]);
      if (alternativeOf(r) == NTXASNKeyRecordEntry::CERTIFICATE)
        out->push_back(new NTXCertItem(NTXDBUtility::buildCertItem(r)));
    }
  return out.release();
}

NTXKeyCertItemContainer* NTXDBDataStore::getItems(KeyCertMultiIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItems");
  std::unique_ptr<NTXKeyCertItemContainer> out(new NTXKeyCertItemContainer(NTXOWNERSHIP_OWNER));
  std::unique_ptr<NTXASNKeyRecordContainer> records(d->dbManager->getKeyByIndex(keyMulti(index, __LINE__), key));
  if (records) {
    const NTXBuffer password = d->dbPassword.getPassword();
    for (uint64_t i = 0; i < records->size(); ++i) {
      const NTXASNKeyRecord& r = *static_cast<NTXASNKeyRecord*>((*records)[i]);
      if (alternativeOf(r) == NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY)
        out->push_back(new NTXKeyCertItem(NTXDBUtility::buildKeyCertItem(r, password)));
    }
  }
  return out.release();
}

NTXKeyCertReqItemContainer* NTXDBDataStore::getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItems");
  if (index != KEYCERTREQ_INDEX_ALL && index != KEYCERTREQ_INDEX_SUBJECT_NAME) badIndex(__LINE__);
  const NTXASNx500Name* subject = index == KEYCERTREQ_INDEX_SUBJECT_NAME ? &NTXDBUtility::downcastX500name(key) : nullptr;
  std::unique_ptr<NTXKeyCertReqItemContainer> out(new NTXKeyCertReqItemContainer(NTXOWNERSHIP_OWNER));
  std::unique_ptr<NTXASNKeyPairRecordContainer> records(d->dbManager->getKeyPairByIndex(DBKEYPAIR_MULTI_ALL, key));
  if (records) {
    const NTXBuffer password = d->dbPassword.getPassword();
    for (uint64_t i = 0; i < records->size(); ++i) {
      const NTXASNKeyPairRecord& r = *static_cast<NTXASNKeyPairRecord*>((*records)[i]);
      if (subject &&
          NTXASNx500Name::compare(r.getKeyPair().certificationRequest.certificationRequestInfo.subject, *subject) != 0)
        continue;
      out->push_back(new NTXKeyCertReqItem(NTXDBUtility::buildKeyCertReqItem(r, password)));
    }
  }
  return out.release();
}

unsigned long NTXDBDataStore::getItemCount(CrlMultiIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItemCount");
  std::unique_ptr<NTXASNCRLRecordContainer> records(d->dbManager->getCRLByIndex(crlMulti(index, __LINE__), key));
  return records ? records->size() : 0;
}

unsigned long NTXDBDataStore::getItemCount(CertMultiIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItemCount");
  std::unique_ptr<NTXASNKeyRecordContainer> records(d->dbManager->getKeyByIndex(keyMulti(index, __LINE__), key));
  return records ? records->size() : 0;
}

unsigned long NTXDBDataStore::getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItemCount");
  std::unique_ptr<NTXASNKeyRecordContainer> records(d->dbManager->getKeyByIndex(keyMulti(index, __LINE__), key));
  return records ? records->size() : 0;
}

unsigned long NTXDBDataStore::getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  NTXDBSTORE_TRACE("getItemCount");
  std::unique_ptr<NTXKeyCertReqItemContainer> items(getItems(index, key));
  return items->size();
}

// ---- changes

int NTXDBDataStore::insertItem(const NTXCrlItem& item) {
  NTXDBSTORE_TRACE("insertItem");
  NTXASNCRLRecord record;
  d->dbManager->insertCRL(NTXDBUtility::buildASNRecord(item, record));
  return 1;
}

int NTXDBDataStore::insertItem(const NTXCertItem& item) {
  NTXDBSTORE_TRACE("insertItem");
  NTXASNKeyRecord record;
  d->dbManager->insertKey(NTXDBUtility::buildASNRecord(item, record));
  return 1;
}

int NTXDBDataStore::insertItem(const NTXKeyCertItem& item) {
  NTXDBSTORE_TRACE("insertItem");
  NTXASNKeyRecord record;
  d->dbManager->insertKey(NTXDBUtility::buildASNRecord(item, record, d->dbPassword.getPassword()));
  return 1;
}

int NTXDBDataStore::insertItem(const NTXKeyCertReqItem& item) {
  NTXDBSTORE_TRACE("insertItem");
  NTXKeyCertReqItem signedCopy(item);
  signedCopy.signCertificationRequest(nullptr);
  NTXASNKeyPairRecord record;
  d->dbManager->insertKeyPair(NTXDBUtility::buildASNRecord(signedCopy, record, d->dbPassword.getPassword()));
  return 1;
}

namespace {

// The record id of the CRL record with the item's signature, 0 when none.
unsigned int storedCrl(NTXDBManager& m, const NTXCrlItem& item) {
  NTXASNCertificateList crl;
  item.getCrl(crl);
  std::unique_ptr<NTXASNCRLRecord> r(m.getCRLByIndex(DBCRL_UNIQUE_SIGNATURE, crl.signatureValue));
  return r ? idOf(r->version) : 0;
}

// The record id of the key record with the item's certificate signature, when its
// entry is of the alternative wanted (any for -1); 0 otherwise.
template <class Item>
unsigned int storedKeyRecord(NTXDBManager& m, const Item& item, int alternative) {
  NTXASNx509Certificate cert;
  item.getCertificate(cert);
  std::unique_ptr<NTXASNKeyRecord> r(m.getKeyByIndex(DBKEY_UNIQUE_SIGNATURE, cert.signatureValue));
  if (!r || (alternative >= 0 && alternativeOf(*r) != alternative)) return 0;
  return idOf(r->version);
}

unsigned int storedRequest(NTXDBManager& m, const NTXKeyCertReqItem& item) {
  NTXASNCertificationRequestInfo info;
  item.getCertificationRequestInfo(info);
  std::unique_ptr<NTXASNKeyPairRecord> r(m.getKeyPairByIndex(DBKEYPAIR_UNIQUE_SUBJECT_PUBLIC_KEY_INFO, info.subjectPKInfo));
  return r ? idOf(r->version) : 0;
}

}  // namespace

// Each update replaces the record in place under its record id: a new item that cannot
// be stored leaves the old record as it was, where a deletion followed by an insertion
// would lose it.
int NTXDBDataStore::updateItem(const NTXCrlItem& oldItem, const NTXCrlItem& newItem) {
  NTXDBSTORE_TRACE("updateItem");
  const unsigned int id = storedCrl(*d->dbManager, oldItem);
  if (id == 0) return 0;
  NTXASNCRLRecord record;
  NTXDBUtility::buildASNRecord(newItem, record);
  NTXDBUtility::recordIDToASN(id, record.version);
  d->dbManager->updateCRLByIndex(DBCRL_UNIQUE_RECORD_ID, record);
  return 1;
}

int NTXDBDataStore::updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) {
  NTXDBSTORE_TRACE("updateItem");
  const unsigned int id = storedKeyRecord(*d->dbManager, oldItem, NTXASNKeyRecordEntry::CERTIFICATE);
  if (id == 0) return 0;
  NTXASNKeyRecord record;
  NTXDBUtility::buildASNRecord(newItem, record);
  NTXDBUtility::recordIDToASN(id, record.version);
  d->dbManager->updateKeyByIndex(DBKEY_UNIQUE_RECORD_ID, record);
  return 1;
}

int NTXDBDataStore::updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) {
  NTXDBSTORE_TRACE("updateItem");
  const unsigned int id = storedKeyRecord(*d->dbManager, oldItem, -1);
  if (id == 0) return 0;
  NTXASNKeyRecord record;
  NTXDBUtility::buildASNRecord(newItem, record, d->dbPassword.getPassword());
  NTXDBUtility::recordIDToASN(id, record.version);
  d->dbManager->updateKeyByIndex(DBKEY_UNIQUE_RECORD_ID, record);
  return 1;
}

int NTXDBDataStore::updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) {
  NTXDBSTORE_TRACE("updateItem");
  const unsigned int id = storedRequest(*d->dbManager, oldItem);
  if (id == 0) return 0;
  NTXKeyCertReqItem signedCopy(newItem);
  signedCopy.signCertificationRequest(nullptr);
  NTXASNKeyPairRecord record;
  NTXDBUtility::buildASNRecord(signedCopy, record, d->dbPassword.getPassword());
  NTXDBUtility::recordIDToASN(id, record.version);
  d->dbManager->updateKeyPairByIndex(DBKEYPAIR_UNIQUE_RECORD_ID, record);
  return 1;
}

int NTXDBDataStore::updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) {
  NTXDBSTORE_TRACE("updateItem");
  // The new record is written before the request goes: a failure in between leaves both.
  const NTXKeyCertItem item(request.getPrivateKeyItem(), certificate);
  if (insertItem(item) == 0) return 0;
  return deleteItem(request);
}

int NTXDBDataStore::deleteItem(const NTXCrlItem& item) {
  NTXDBSTORE_TRACE("deleteItem");
  NTXASNCertificateList crl;
  item.getCrl(crl);
  return d->dbManager->deleteCRLByIndex(DBCRL_UNIQUE_SIGNATURE, crl.signatureValue);
}

int NTXDBDataStore::deleteItem(const NTXCertItem& item) {
  NTXDBSTORE_TRACE("deleteItem");
  // Only a certificate-only record: a key-and-certificate record with the same
  // certificate keeps its private key.
  const unsigned int id = storedKeyRecord(*d->dbManager, item, NTXASNKeyRecordEntry::CERTIFICATE);
  if (id == 0) return 0;
  NTXASNInteger key;
  NTXDBUtility::recordIDToASN(id, key);
  return d->dbManager->deleteKeyByIndex(DBKEY_UNIQUE_RECORD_ID, key);
}

int NTXDBDataStore::deleteItem(const NTXKeyCertItem& item) {
  NTXDBSTORE_TRACE("deleteItem");
  NTXASNx509Certificate cert;
  item.getCertificate(cert);
  return d->dbManager->deleteKeyByIndex(DBKEY_UNIQUE_SIGNATURE, cert.signatureValue);
}

int NTXDBDataStore::deleteItem(const NTXKeyCertReqItem& item) {
  NTXDBSTORE_TRACE("deleteItem");
  NTXASNCertificationRequestInfo info;
  item.getCertificationRequestInfo(info);
  return d->dbManager->deleteKeyPairByIndex(DBKEYPAIR_UNIQUE_SUBJECT_PUBLIC_KEY_INFO, info.subjectPKInfo);
}

void NTXDBDataStore::setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword) {
  setPassword(oldPassword, newPassword, 0);
}

void NTXDBDataStore::setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword, long expirationTime) {
  NTXDBSTORE_TRACE("setPassword");
  // One step, so that a failure never leaves the database under the new password with
  // private keys still encrypted under the old one.
  // Every private key, decrypted with the store's password and encrypted under the new
  // one, goes to the manager together with the password change.
  const NTXBuffer current = d->dbPassword.getPassword();
  const NTXASNNull all;
  NTXASNKeyRecordContainer keyRecords(NTXOWNERSHIP_OWNER);
  NTXASNKeyPairRecordContainer pairRecords(NTXOWNERSHIP_OWNER);
  if (d->dbManager->isKeyEnabled()) {
    std::unique_ptr<NTXASNKeyRecordContainer> records(d->dbManager->getKeyByIndex(DBKEY_MULTI_ALL, all));
    while (records && records->size() > 0) {
      std::unique_ptr<NTXASNKeyRecord> r(static_cast<NTXASNKeyRecord*>(records->pop_front()));
      if (alternativeOf(*r) != NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY) continue;
      reencrypt(r->entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo, current, newPassword);
      keyRecords.push_back(r.release());
    }
  }
  if (d->dbManager->isKeyPairEnabled()) {
    std::unique_ptr<NTXASNKeyPairRecordContainer> records(d->dbManager->getKeyPairByIndex(DBKEYPAIR_MULTI_ALL, all));
    while (records && records->size() > 0) {
      std::unique_ptr<NTXASNKeyPairRecord> r(static_cast<NTXASNKeyPairRecord*>(records->pop_front()));
      reencrypt(r->getKeyPair().encryptedPrivateKeyInfo, current, newPassword);
      pairRecords.push_back(r.release());
    }
  }
  d->dbManager->setDBPasswordAndRecords(oldPassword.get(), newPassword.get(), expirationTime, keyRecords, pairRecords);
  d->dbPassword = NTXPasswordEncryptor(newPassword);
}
