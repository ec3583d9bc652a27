// NTXSlotDataStore and its iterator.
#include "kit/core/keystore/ntxslotdatastore.h"

#include <memory>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

// Adapts the general store interface to a token's slot manager. Construction duplicates the
// manager into a heap holder, slot() dereferences it for the other methods, and the destructor
// frees both. Operations on certificates, pairs and requests convert the index type and forward
// the call, while the CRL overloads give fixed empty results. A walk starts with one of the
// iterator getters, and the matching getNext method checks that object's class and, except for
// CRLs, unwraps the token iterator before the manager sees it.
struct NTXSlotDataStoreHolder {
  NTXSlotManager* slotManager;  // owned
};

namespace {

const char kSource[] = "ntxslotdatastore";
const unsigned kCommon = NTXTRACE_COMP_COMMON;

// The class name test must come first, because the static_cast makes no run-time check and would
// read another store's iterator as this type. line is the caller's __LINE__, so the exception
// points at the getNext method and not at this helper.
NTXSlotDataStoreIterator& ownIterator(NTXDataStore::Iterator& iterator, int line) {
  if (!iterator.isKindOf(NTXSlotDataStoreIterator::getClassName()))
    throw NTXException(kSource, line, NTX_ERR_INVALID_ARGUMENT, "The iterator is not compatible with the function");
  return static_cast<NTXSlotDataStoreIterator&>(iterator);
}

// The CRL iterator carries no token iterator: it never reaches the slot manager.
NTXSlotManager::Iterator& tokenIteratorOf(NTXDataStore::Iterator& iterator, int line) {
  NTXSlotDataStoreIterator& own = ownIterator(iterator, line);
  // Turns a CRL iterator handed to, say, getNextCertItem into error 571002 instead of a null
  // dereference. A pair iterator handed to the same method gets past this test, and the slot
  // manager has to reject it.
  if (!own.tokenIterator)
    throw NTXException(kSource, line, NTX_ERR_INVALID_ARGUMENT, "The iterator is not compatible with the function");
  return *own.tokenIterator;
}

// The unique_ptr keeps the duplicate until the holder exists, so a failed holder allocation still
// deletes it. After release() the holder's raw pointer is the only owner, and the store's
// destructor must delete both objects.
NTXSlotDataStoreHolder* holderOf(const NTXSlotManager& manager) {
  std::unique_ptr<NTXSlotManager> copy(manager.duplicate());
  NTXSlotDataStoreHolder* h = new NTXSlotDataStoreHolder{copy.get()};
  copy.release();
  return h;
}

}  // namespace

// A macro, so that __LINE__ is the method's own line and the sentry lives in the method's scope
// until it returns or throws. The fixed variable name allows one use per scope.
#define NTXSLOTSTORE_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kCommon, name)

// ---- iterator

NTXSlotDataStoreIterator::NTXSlotDataStoreIterator(NTXSlotManager::Iterator* it) : tokenIterator(it) {}
// The wrapper owns the token iterator, so a caller deletes just the wrapper. For a CRL iterator
// the pointer is null and the delete does nothing.
NTXSlotDataStoreIterator::~NTXSlotDataStoreIterator() { delete tokenIterator; }
NTXString NTXSlotDataStoreIterator::getClassName() { return "NTXSlotDataStoreIterator"; }
NTXString NTXSlotDataStoreIterator::getInstanceName() const { return getClassName(); }
bool NTXSlotDataStoreIterator::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

// ---- construction

NTXSlotDataStore::NTXSlotDataStore(const NTXSlotManager& slotManager) : d_holder(nullptr) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::NTXSlotDataStore()");
  d_holder = holderOf(slotManager);
}

NTXSlotDataStore::NTXSlotDataStore(const NTXSlotDataStore& other) : NTXDataStore(other), d_holder(nullptr) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::NTXSlotDataStore()");
  // The copy gets its own manager object and can outlive the original, yet both share one session:
  // a login through the copy counts for the original too.
  d_holder = holderOf(other.slot());
}

NTXSlotDataStore::~NTXSlotDataStore() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::~NTXSlotDataStore()");
  // The holder has no destructor of its own, so the manager must go first, while the pointer to it
  // can still be read. If it is the last duplicate on the slot, this closes the session.
  delete d_holder->slotManager;
  delete d_holder;
}

NTXDataStore* NTXSlotDataStore::duplicate() const {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::duplicate()");
  return new NTXSlotDataStore(*this);
}

// Const stops at the pointer: the manager handed out can be changed. The copy constructor needs
// the const to call this on other.
NTXSlotManager& NTXSlotDataStore::slot() const { return *d_holder->slotManager; }

NTXString NTXSlotDataStore::getClassName() { return "NTXSlotDataStore"; }
NTXString NTXSlotDataStore::getInstanceName() const { return getClassName(); }
bool NTXSlotDataStore::isKindOf(const NTXString& name) const {
  // Asks the base as well, so a test for the general store class accepts this store; the
  // iterator's test matches its own name alone.
  return name.compare(getClassName()) == 0 || NTXDataStore::isKindOf(name);
}

// ---- store-level

bool NTXSlotDataStore::isReadOnly() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:isDataStoreReadOnly()");
  return slot().isReadOnly();
}

// The answer can change with a login. A token with no certificates and three pairs gives true
// while it wants a login and false afterwards; with one certificate it gives false both times.
bool NTXSlotDataStore::isEmpty() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:isEmpty()");
  const NTXASNNull key;
  if (getItemCount(CERT_INDEX_ALL, key) != 0) return false;
  if (getItemCount(CRL_INDEX_ALL, key) != 0) return false;
  // A token that wants a login does not list its pairs and requests.
  if (slot().isLoginRequired()) return true;
  // Reached only when the manager wants no login, since pairs and requests need one to be read. An
  // exception from either count leaves isEmpty without an answer.
  if (getItemCount(KEYCERT_INDEX_ALL, key) != 0) return false;
  if (getItemCount(KEYCERTREQ_INDEX_ALL, key) != 0) return false;
  return true;
}

bool NTXSlotDataStore::isLoginRequired() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:isLoginRequired()");
  return slot().isLoginRequired();
}

void NTXSlotDataStore::login(const NTXBuffer& password) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:login(NTXBuffer)");
  // The login belongs to the slot's shared state, so it also holds for the manager this store was
  // built from and for copies of the store.
  slot().login(password);
}

void NTXSlotDataStore::logout() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:logout(void)");
  slot().logout();
}

void NTXSlotDataStore::setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:setPassword(NTXBuffer,NTXBuffer)");
  slot().setPassword(oldPassword, newPassword);
}

NTXString NTXSlotDataStore::getLabel() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getLabel(void)");
  return slot().getLabel();
}

// ---- iterators

NTXDataStore::Iterator* NTXSlotDataStore::getCrlIterator() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::getCrlIterator()");
  return new NTXSlotDataStoreIterator();
}

NTXDataStore::Iterator* NTXSlotDataStore::getCertIterator() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::getCertIterator()");
  std::unique_ptr<NTXSlotDataStoreIterator> it(new NTXSlotDataStoreIterator());
  // The wrapper is built first and guarded: if the slot manager throws here, the unique_ptr
  // deletes it with its pointer still null. The pair and request getters below use the same order.
  it->tokenIterator = slot().getCertIterator();
  return it.release();
}

NTXDataStore::Iterator* NTXSlotDataStore::getKeyCertIterator() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::getKeyCertIterator()");
  std::unique_ptr<NTXSlotDataStoreIterator> it(new NTXSlotDataStoreIterator());
  it->tokenIterator = slot().getKeyCertIterator();
  return it.release();
}

NTXDataStore::Iterator* NTXSlotDataStore::getKeyCertReqIterator() {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::getKeyCertReqIterator()");
  std::unique_ptr<NTXSlotDataStoreIterator> it(new NTXSlotDataStoreIterator());
  it->tokenIterator = slot().getKeyCertReqIterator();
  return it.release();
}

NTXCrlItem* NTXSlotDataStore::getNextCrlItem(Iterator& iterator) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::getCrlNextItem(Iterator)");
  // Called for its check alone: a foreign iterator throws here as in the other walks. Null then
  // marks the end at the first step, so a loop over CRLs runs zero times.
  ownIterator(iterator, __LINE__);
  return nullptr;
}

NTXCertItem* NTXSlotDataStore::getNextCertItem(Iterator& iterator) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::getCertNextItem(Iterator)");
  // Null marks the end of the walk; until then each call gives a new item that the caller must
  // delete.
  return slot().getNextCertItem(tokenIteratorOf(iterator, __LINE__));
}

NTXKeyCertItem* NTXSlotDataStore::getNextKeyCertItem(Iterator& iterator) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::getKeyCertNextItem(Iterator)");
  return slot().getNextKeyCertItem(tokenIteratorOf(iterator, __LINE__));
}

NTXKeyCertReqItem* NTXSlotDataStore::getNextKeyCertReqItem(Iterator& iterator) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore::getKeyCertReqNextItem(Iterator)");
  return slot().getNextKeyCertReqItem(tokenIteratorOf(iterator, __LINE__));
}

// ---- look-ups

NTXCrlItem* NTXSlotDataStore::getItem(CrlUniqueIndex, const NTXASNObject&) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItem(CrlUniqueIndex)");
  return nullptr;
}

NTXCertItem* NTXSlotDataStore::getItem(CertUniqueIndex index, const NTXASNObject& key) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItem(CertUniqueIndex)");
  // The cast selects the manager's overload, as one enum type does not convert to another
  // implicitly. It is right only while both enums number their values alike: issuer and serial
  // number is 3 in the manager's. A change to either list must be made in both.
  return slot().getItem(static_cast<NTXSlotManager::CertUniqueIndex>(index), key);
}

NTXKeyCertItem* NTXSlotDataStore::getItem(KeyCertUniqueIndex index, const NTXASNObject& key) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItem(KeyCertUniqueIndex)");
  return slot().getItem(static_cast<NTXSlotManager::KeyCertUniqueIndex>(index), key);
}

NTXKeyCertReqItem* NTXSlotDataStore::getItem(KeyCertReqUniqueIndex, const NTXASNObject& key) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItem(KeyCertReqUniqueIndex)");
  // The caller's index is ignored because the manager knows a single unique index for requests, so
  // key has to be a label.
  return slot().getItem(NTXSlotManager::KEYCERTREQ_INDEX_LABEL, key);
}

NTXCrlItemContainer* NTXSlotDataStore::getItems(CrlMultiIndex, const NTXASNObject&) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItems(CrlMultiIndex)");
  // An empty list and not null, so a caller can loop over it without a test; the caller deletes it
  // like any other list.
  return new NTXCrlItemContainer(NTXOWNERSHIP_OWNER);
}

NTXCertItemContainer* NTXSlotDataStore::getItems(CertMultiIndex index, const NTXASNObject& key) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItems(CertMultiIndex)");
  return slot().getItems(static_cast<NTXSlotManager::CertMultiIndex>(index), key, 0);
}

NTXKeyCertItemContainer* NTXSlotDataStore::getItems(KeyCertMultiIndex index, const NTXASNObject& key) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItems(KeyCertMultiIndex)");
  return slot().getItems(static_cast<NTXSlotManager::KeyCertMultiIndex>(index), key);
}

NTXKeyCertReqItemContainer* NTXSlotDataStore::getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItems(KeyCertReqMultiIndex)");
  return slot().getItems(static_cast<NTXSlotManager::KeyCertReqMultiIndex>(index), key);
}

unsigned long NTXSlotDataStore::getItemCount(CrlMultiIndex, const NTXASNObject&) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItemCount(CrlMultiIndex)");
  return 0;
}

unsigned long NTXSlotDataStore::getItemCount(CertMultiIndex index, const NTXASNObject& key) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItemCount(CertMultiIndex)");
  // Passes the question on instead of taking the size of a getItems list, so this layer builds no
  // item objects just to count them.
  return slot().getItemCount(static_cast<NTXSlotManager::CertMultiIndex>(index), key);
}

unsigned long NTXSlotDataStore::getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItemCount(KeyCertMultiIndex)");
  return slot().getItemCount(static_cast<NTXSlotManager::KeyCertMultiIndex>(index), key);
}

unsigned long NTXSlotDataStore::getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:getItemCount(KeyCertReqMultiIndex)");
  return slot().getItemCount(static_cast<NTXSlotManager::KeyCertReqMultiIndex>(index), key);
}

// ---- changes

int NTXSlotDataStore::insertItem(const NTXCrlItem&) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:insertItem(NTXCrlItem)");
  // 0 is also the manager's value for an item not written, so a CRL insert is reported by its
  // result and not by an exception.
  return 0;
}

int NTXSlotDataStore::insertItem(const NTXCertItem& item) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:insertItem(NTXCertItem)");
  // Module failures arrive as exceptions, so a caller must be ready for a throw as well as for 0.
  return slot().insertItem(item);
}

int NTXSlotDataStore::insertItem(const NTXKeyCertItem& item) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:insertItem(NTXKeyCertItem)");
  return slot().insertItem(item);
}

int NTXSlotDataStore::insertItem(const NTXKeyCertReqItem& item) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:insertItem(NTXKeyCertReqItem)");
  return slot().insertItem(item);
}

int NTXSlotDataStore::updateItem(const NTXCrlItem&, const NTXCrlItem&) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:updateItem(NTXCrlItem,NTXCrlItem)");
  return 0;
}

int NTXSlotDataStore::updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:updateItem(NTXCertItem,NTXCertItem)");
  // Both arguments have one type, so the compiler cannot catch a swap: the token objects of
  // oldItem are the ones replaced.
  return slot().updateItem(oldItem, newItem);
}

int NTXSlotDataStore::updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:updateItem(NTXKeyCertItem,NTXKeyCertItem)");
  return slot().updateItem(oldItem, newItem);
}

int NTXSlotDataStore::updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:updateItem(NTXKeyCertReqItem,NTXKeyCertReqItem)");
  return slot().updateItem(oldItem, newItem);
}

int NTXSlotDataStore::updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:updateItem(NTXKeyCertReqItem,NTXCertItem)");
  // Completes a request: the issued certificate is stored with the request's key. The type of the
  // second argument separates this overload from the one above, which replaces a request with
  // another request.
  return slot().updateItem(request, certificate);
}

int NTXSlotDataStore::deleteItem(const NTXCrlItem&) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:deleteItem(NTXCrlItem)");
  return 0;
}

int NTXSlotDataStore::deleteItem(const NTXCertItem& item) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:deleteItem(NTXCertItem)");
  return slot().deleteItem(item);
}

int NTXSlotDataStore::deleteItem(const NTXKeyCertItem& item) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:deleteItem(NTXKeyCertItem)");
  return slot().deleteItem(item);
}

int NTXSlotDataStore::deleteItem(const NTXKeyCertReqItem& item) {
  NTXSLOTSTORE_TRACE("NTXSlotDataStore:deleteItem(NTXKeyCertReqItem)");
  // 0 means that no token objects were removed, so a caller that depends on the removal has to
  // check the result.
  return slot().deleteItem(item);
}
