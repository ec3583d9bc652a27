// NTXSlotDataStore: the key store over one slot of a PKCS#11 token, through its own
// duplicate of a slot manager.  Certificates, key-and-certificate pairs and requests
// go to the slot manager's operation of the same name (index values unchanged, a
// request look-up always by label); CRLs are never on a token: every CRL operation
// answers nothing found, nothing done, without asking the slot manager.  The store
// holds no items and no login state; the slot manager's exceptions pass through.
#pragma once

#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxslotmanager.h"

class NTXSlotDataStoreIterator : public NTXDataStore::Iterator {
 public:
  // Takes the slot manager's iterator (null for the CRL iterator).
  explicit NTXSlotDataStoreIterator(NTXSlotManager::Iterator* tokenIterator = nullptr);
  ~NTXSlotDataStoreIterator() override;
  // True for "NTXSlotDataStoreIterator" only.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXSlotManager::Iterator* tokenIterator;  // owned, may be null
};

struct NTXSlotDataStoreHolder;

class NTXSlotDataStore : public NTXDataStore {
 public:
  // Holds a duplicate of the slot manager; no provider of its own.
  explicit NTXSlotDataStore(const NTXSlotManager& slotManager);
  NTXSlotDataStore(const NTXSlotDataStore& other);
  ~NTXSlotDataStore() override;
  NTXDataStore* duplicate() const override;
  bool isReadOnly() override;
  // No certificate; when a login is required, empty whatever pairs and requests the
  // token holds (they cannot be counted); else none of those either.
  bool isEmpty() override;
  Iterator* getCrlIterator() override;
  Iterator* getCertIterator() override;
  Iterator* getKeyCertIterator() override;
  Iterator* getKeyCertReqIterator() override;
  // An iterator of another store class throws NTXException 571002 "The iterator is not
  // compatible with the function".
  NTXCrlItem* getNextCrlItem(Iterator& iterator) override;
  NTXCertItem* getNextCertItem(Iterator& iterator) override;
  NTXKeyCertItem* getNextKeyCertItem(Iterator& iterator) override;
  NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator& iterator) override;
  NTXCrlItem* getItem(CrlUniqueIndex index, const NTXASNObject& key) override;
  NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject& key) override;
  NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject& key) override;
  NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) override;
  NTXCrlItemContainer* getItems(CrlMultiIndex index, const NTXASNObject& key) override;
  NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject& key) override;
  NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject& key) override;
  NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(CrlMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(CertMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) override;
  int insertItem(const NTXCrlItem& item) override;
  int insertItem(const NTXCertItem& item) override;
  int insertItem(const NTXKeyCertItem& item) override;
  int insertItem(const NTXKeyCertReqItem& item) override;
  int updateItem(const NTXCrlItem& oldItem, const NTXCrlItem& newItem) override;
  int updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) override;
  int updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) override;
  int updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) override;
  int updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) override;
  int deleteItem(const NTXCrlItem& item) override;
  int deleteItem(const NTXCertItem& item) override;
  int deleteItem(const NTXKeyCertItem& item) override;
  int deleteItem(const NTXKeyCertReqItem& item) override;
  bool isLoginRequired() override;
  void login(const NTXBuffer& password) override;
  void logout() override;
  void setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword) override;
  // The token's label.
  NTXString getLabel() override;
  // True for "NTXSlotDataStore" and "NTXDataStore".
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  NTXSlotManager& slot() const;
  NTXSlotDataStoreHolder* d_holder;  // owned: the store's own slot manager
};
