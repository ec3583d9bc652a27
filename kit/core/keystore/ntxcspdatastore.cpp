// NTXCspDataStore and its iterator.
#include "kit/core/keystore/ntxcspdatastore.h"

#include <memory>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

// Given as the source name to every trace sentry and exception here, together with a line number.
const char kSource[] = "ntxcspdatastore";
const unsigned kCommon = NTXTRACE_COMP_COMMON;

// Checks the class name before the downcast, since the static_cast itself verifies nothing. The
// line is the caller's __LINE__, so the exception points to the store method that was given the
// wrong iterator.
NTXCspDataStoreIterator& ownIterator(NTXDataStore::Iterator& iterator, int line) {
  if (!iterator.isKindOf(NTXCspDataStoreIterator::getClassName()))
    throw NTXException(kSource, line, NTX_ERR_INVALID_ARGUMENT, "The iterator is not compatible with the function");
  return static_cast<NTXCspDataStoreIterator&>(iterator);
}

// The CRL iterator carries no manager iterator: it never reaches the manager.
NTXCspManager::Iterator& managerIteratorOf(NTXDataStore::Iterator& iterator, int line) {
  // The class check must come first: managerIterator may be read only once the object is known to
  // be this store's own iterator type.
  NTXCspDataStoreIterator& own = ownIterator(iterator, line);
  if (!own.managerIterator)
    throw NTXException(kSource, line, NTX_ERR_INVALID_ARGUMENT, "The iterator is not compatible with the function");
  return *own.managerIterator;
}

}  // namespace

// Declares a local named sentry, so it can be used once per scope. As the first statement of a
// method it lives until the method returns, also when an exception leaves it.
#define NTXCSPSTORE_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kCommon, name)

// Takes ownership of the manager's iterator, which the destructor deletes. Null is allowed and
// marks a CRL iterator.
NTXCspDataStoreIterator::NTXCspDataStoreIterator(NTXCspManager::Iterator* it) : managerIterator(it) {}
NTXCspDataStoreIterator::~NTXCspDataStoreIterator() { delete managerIterator; }
NTXString NTXCspDataStoreIterator::getClassName() { return "NTXCspDataStoreIterator"; }
NTXString NTXCspDataStoreIterator::getInstanceName() const { return getClassName(); }
// An exact comparison that does not ask the base class. ownIterator relies on it: only objects
// that answer to this name are cast.
bool NTXCspDataStoreIterator::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

// The store works on its own duplicate, so the caller keeps the manager it passed in and may
// destroy it independently.
NTXCspDataStore::NTXCspDataStore(const NTXCspManager& manager) : d_manager(nullptr) {
  NTXCSPSTORE_TRACE("NTXCspDataStore::NTXCspDataStore()");
  d_manager = manager.duplicate();
}

// Each copy gets a manager of its own. Sharing the pointer would make both destructors delete the
// same object.
NTXCspDataStore::NTXCspDataStore(const NTXCspDataStore& other) : NTXDataStore(other), d_manager(nullptr) {
  NTXCSPSTORE_TRACE("NTXCspDataStore::NTXCspDataStore()");
  d_manager = other.d_manager->duplicate();
}

NTXCspDataStore::~NTXCspDataStore() {
  NTXCSPSTORE_TRACE("NTXCspDataStore::~NTXCspDataStore()");
  delete d_manager;
}

// The caller owns the new store, which carries its own duplicate of the manager.
NTXDataStore* NTXCspDataStore::duplicate() const {
  NTXCSPSTORE_TRACE("NTXCspDataStore::duplicate()");
  return new NTXCspDataStore(*this);
}

NTXString NTXCspDataStore::getClassName() { return "NTXCspDataStore"; }
NTXString NTXCspDataStore::getInstanceName() const { return getClassName(); }
// Unlike the iterator's version, this also accepts the names the base class answers to.
bool NTXCspDataStore::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataStore::isKindOf(name);
}

// Constant, as inserts, updates and deletes of certificates, keys and requests are handed on to
// the manager. Whether one of them succeeds shows only in its own result.
bool NTXCspDataStore::isReadOnly() {
  NTXCSPSTORE_TRACE("NTXCspDataStore:isDataStoreReadOnly()");
  return false;
}

// A fixed answer that does not ask the manager, so false does not mean that an item will be found.
bool NTXCspDataStore::isEmpty() {
  NTXCSPSTORE_TRACE("NTXCspDataStore:isEmpty()");
  return false;
}

// The wrapper stays without a manager iterator. It works with getNextCrlItem only; the other
// getNext methods throw NTX_ERR_INVALID_ARGUMENT for it.
NTXDataStore::Iterator* NTXCspDataStore::getCrlIterator() {
  NTXCSPSTORE_TRACE("NTXCspDataStore::getCrlIterator()");
  return new NTXCspDataStoreIterator();
}

NTXDataStore::Iterator* NTXCspDataStore::getCertIterator() {
  NTXCSPSTORE_TRACE("NTXCspDataStore::getCertIterator()");
  // The wrapper is held by unique_ptr while the manager is asked, so it is freed if that call
  // throws. After release() the caller owns the wrapper, and deleting it deletes the manager's
  // iterator as well.
  std::unique_ptr<NTXCspDataStoreIterator> it(new NTXCspDataStoreIterator());
  it->managerIterator = d_manager->getCertIterator();
  return it.release();
}

// The wrapper does not record which kind of walk it holds. The caller must pair this iterator with
// getNextKeyCertItem, because managerIteratorOf tells only CRL iterators from the rest.
NTXDataStore::Iterator* NTXCspDataStore::getKeyCertIterator() {
  NTXCSPSTORE_TRACE("NTXCspDataStore::getKeyCertIterator()");
  std::unique_ptr<NTXCspDataStoreIterator> it(new NTXCspDataStoreIterator());
  it->managerIterator = d_manager->getKeyCertIterator();
  return it.release();
}

// Belongs with getNextKeyCertReqItem, and its ownership passes as in getCertIterator.
NTXDataStore::Iterator* NTXCspDataStore::getKeyCertReqIterator() {
  NTXCSPSTORE_TRACE("NTXCspDataStore::getKeyCertReqIterator()");
  std::unique_ptr<NTXCspDataStoreIterator> it(new NTXCspDataStoreIterator());
  it->managerIterator = d_manager->getKeyCertReqIterator();
  return it.release();
}

NTXCrlItem* NTXCspDataStore::getNextCrlItem(Iterator& iterator) {
  NTXCSPSTORE_TRACE("NTXCspDataStore::getCrlNextItem(Iterator)");
  // Called for its check alone: a foreign iterator throws here as in the other getNext methods,
  // although there is no CRL to return.
  ownIterator(iterator, __LINE__);
  return nullptr;
}

// The position of the walk is kept in the manager's iterator, not in the store. The manager's
// result is returned unchanged, as in the two methods below.
NTXCertItem* NTXCspDataStore::getNextCertItem(Iterator& iterator) {
  NTXCSPSTORE_TRACE("NTXCspDataStore::getCertNextItem(Iterator)");
  return d_manager->getNextCertItem(managerIteratorOf(iterator, __LINE__));
}

NTXKeyCertItem* NTXCspDataStore::getNextKeyCertItem(Iterator& iterator) {
  NTXCSPSTORE_TRACE("NTXCspDataStore::getKeyCertNextItem(Iterator)");
  return d_manager->getNextKeyCertItem(managerIteratorOf(iterator, __LINE__));
}

NTXKeyCertReqItem* NTXCspDataStore::getNextKeyCertReqItem(Iterator& iterator) {
  NTXCSPSTORE_TRACE("NTXCspDataStore::getKeyCertReqNextItem(Iterator)");
  return d_manager->getNextKeyCertReqItem(managerIteratorOf(iterator, __LINE__));
}

// This store holds no CRLs, so every lookup gives null, whatever the index or key.
NTXCrlItem* NTXCspDataStore::getItem(CrlUniqueIndex, const NTXASNObject&) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItem(CrlUniqueIndex)");
  return nullptr;
}

NTXCertItem* NTXCspDataStore::getItem(CertUniqueIndex index, const NTXASNObject& key) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItem(CertUniqueIndex)");
  return d_manager->getItem(index, key);
}

NTXKeyCertItem* NTXCspDataStore::getItem(KeyCertUniqueIndex index, const NTXASNObject& key) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItem(KeyCertUniqueIndex)");
  return d_manager->getItem(index, key);
}

// The caller's index is not looked at; the manager is always asked by label, so key has to be a
// label.
NTXKeyCertReqItem* NTXCspDataStore::getItem(KeyCertReqUniqueIndex, const NTXASNObject& key) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItem(KeyCertReqUniqueIndex)");
  return d_manager->getItem(KEYCERTREQ_INDEX_LABEL, key);
}

// No match is an empty container rather than null, so callers can walk the result without a
// special case. The caller receives a newly allocated container on each call.
NTXCrlItemContainer* NTXCspDataStore::getItems(CrlMultiIndex, const NTXASNObject&) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItems(CrlMultiIndex)");
  return new NTXCrlItemContainer(NTXOWNERSHIP_OWNER);
}

// The container comes straight from the manager; the store neither filters it nor keeps a
// reference.
NTXCertItemContainer* NTXCspDataStore::getItems(CertMultiIndex index, const NTXASNObject& key) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItems(CertMultiIndex)");
  return d_manager->getItems(index, key);
}

NTXKeyCertItemContainer* NTXCspDataStore::getItems(KeyCertMultiIndex index, const NTXASNObject& key) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItems(KeyCertMultiIndex)");
  return d_manager->getItems(index, key);
}

NTXKeyCertReqItemContainer* NTXCspDataStore::getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItems(KeyCertReqMultiIndex)");
  return d_manager->getItems(index, key);
}

// Agrees with the empty container that getItems returns for CRLs.
unsigned long NTXCspDataStore::getItemCount(CrlMultiIndex, const NTXASNObject&) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItemCount(CrlMultiIndex)");
  return 0;
}

// The count is asked of the manager on each call and not cached, so it needs no upkeep when items
// are inserted or deleted.
unsigned long NTXCspDataStore::getItemCount(CertMultiIndex index, const NTXASNObject& key) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItemCount(CertMultiIndex)");
  return d_manager->getItemCount(index, key);
}

unsigned long NTXCspDataStore::getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItemCount(KeyCertMultiIndex)");
  return d_manager->getItemCount(index, key);
}

unsigned long NTXCspDataStore::getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getItemCount(KeyCertReqMultiIndex)");
  return d_manager->getItemCount(index, key);
}

// The CRL is ignored and 0 returned. A later getItem for it still gives null, so the result does
// not show that anything was stored.
int NTXCspDataStore::insertItem(const NTXCrlItem&) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:insertItem(NTXCrlItem)");
  return 0;
}

// The manager's return code reaches the caller untranslated, here and in the other forwarding
// inserts, updates and deletes.
int NTXCspDataStore::insertItem(const NTXCertItem& item) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:insertItem(NTXCertItem)");
  return d_manager->insertItem(item);
}

int NTXCspDataStore::insertItem(const NTXKeyCertItem& item) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:insertItem(NTXKeyCertItem)");
  return d_manager->insertItem(item);
}

int NTXCspDataStore::insertItem(const NTXKeyCertReqItem& item) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:insertItem(NTXKeyCertReqItem)");
  return d_manager->insertItem(item);
}

// Neither CRL is looked at; 0 comes back even though there is no old item to replace.
int NTXCspDataStore::updateItem(const NTXCrlItem&, const NTXCrlItem&) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:updateItem(NTXCrlItem,NTXCrlItem)");
  return 0;
}

int NTXCspDataStore::updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:updateItem(NTXCertItem,NTXCertItem)");
  return d_manager->updateItem(oldItem, newItem);
}

int NTXCspDataStore::updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:updateItem(NTXKeyCertItem,NTXKeyCertItem)");
  return d_manager->updateItem(oldItem, newItem);
}

int NTXCspDataStore::updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:updateItem(NTXKeyCertReqItem,NTXKeyCertReqItem)");
  return d_manager->updateItem(oldItem, newItem);
}

// Takes two different item types: the request that is stored and the certificate that goes with
// it. Both go to the manager in one call, so the store itself keeps no state between the two.
int NTXCspDataStore::updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:updateItem(NTXKeyCertReqItem,NTXCertItem)");
  return d_manager->updateItem(request, certificate);
}

// Returns 0 whether or not the CRL was ever offered to insertItem, since none is kept.
int NTXCspDataStore::deleteItem(const NTXCrlItem&) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:deleteItem(NTXCrlItem)");
  return 0;
}

int NTXCspDataStore::deleteItem(const NTXCertItem& item) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:deleteItem(NTXCertItem)");
  return d_manager->deleteItem(item);
}

int NTXCspDataStore::deleteItem(const NTXKeyCertItem& item) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:deleteItem(NTXKeyCertItem)");
  return d_manager->deleteItem(item);
}

int NTXCspDataStore::deleteItem(const NTXKeyCertReqItem& item) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:deleteItem(NTXKeyCertReqItem)");
  return d_manager->deleteItem(item);
}

// Goes with the empty login, logout and setPassword below: callers may use the store without
// calling any of them.
bool NTXCspDataStore::isLoginRequired() {
  NTXCSPSTORE_TRACE("NTXCspDataStore:isLoginRequired()");
  return false;
}

// The password is neither checked nor kept, so returning normally does not show that it was right.
void NTXCspDataStore::login(const NTXBuffer&) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:login(NTXBuffer)");
}

void NTXCspDataStore::logout() {
  NTXCSPSTORE_TRACE("NTXCspDataStore:logout(void)");
}

// Both buffers are ignored and nothing is reported back, so a caller cannot tell from this call
// that no password changed.
void NTXCspDataStore::setPassword(const NTXBuffer&, const NTXBuffer&) {
  NTXCSPSTORE_TRACE("NTXCspDataStore:setPassword(NTXBuffer,NTXBuffer)");
}

NTXString NTXCspDataStore::getLabel() {
  NTXCSPSTORE_TRACE("NTXCspDataStore:getLabel(void)");
  return NTXString("");
}

// ---- the manager interface's own identity

NTXCspManager::Iterator::~Iterator() {}
// The qualified name keeps the iterator apart from its manager: "NTXCspManager" does not match
// here, nor this name in the manager's isKindOf.
NTXString NTXCspManager::Iterator::getClassName() { return "NTXCspManager::Iterator"; }
NTXString NTXCspManager::Iterator::getInstanceName() const { return getClassName(); }
bool NTXCspManager::Iterator::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
NTXCspManager::~NTXCspManager() {}
NTXString NTXCspManager::getClassName() { return "NTXCspManager"; }
NTXString NTXCspManager::getInstanceName() const { return getClassName(); }
// Compares with this one name only and consults no base class, unlike the data store's isKindOf.
bool NTXCspManager::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
