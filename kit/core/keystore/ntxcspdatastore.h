// NTXCspDataStore: the key store over a CSP manager (its own duplicate): certificates,
// key-and-certificate pairs and requests go to the manager's operation of the same
// name, unchanged (a request look-up always by label); the store answers the CRL
// operations itself as a store without CRLs, and the login operations as one without
// a login.  The manager's exceptions pass through.  NTXCspDataStoreIterator wraps the
// manager's iterator.
#pragma once

#include "kit/core/keystore/ntxcspmanager.h"
#include "kit/core/keystore/ntxdatastore.h"

class NTXCspDataStoreIterator : public NTXDataStore::Iterator {
 public:
  // Takes the manager's iterator (null for the CRL iterator).
  explicit NTXCspDataStoreIterator(NTXCspManager::Iterator* managerIterator = nullptr);
  ~NTXCspDataStoreIterator() override;
  // True for "NTXCspDataStoreIterator" only.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXCspManager::Iterator* managerIterator;  // owned, may be null
};

class NTXCspDataStore : public NTXDataStore {
 public:
  // Holds a duplicate of the manager; no provider of its own.
  explicit NTXCspDataStore(const NTXCspManager& manager);
  NTXCspDataStore(const NTXCspDataStore& other);
  ~NTXCspDataStore() override;
  // A plain NTXCspDataStore over a duplicate of the manager.
  NTXDataStore* duplicate() const override;
  // False, both.
  bool isReadOnly() override;
  bool isEmpty() override;
  Iterator* getCrlIterator() override;
  Iterator* getCertIterator() override;
  Iterator* getKeyCertIterator() override;
  Iterator* getKeyCertReqIterator() override;
  // An iterator of another class throws NTXException 571002 "The iterator is not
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
  // False; login, logout and setPassword do nothing; the label is empty.
  bool isLoginRequired() override;
  void login(const NTXBuffer& password) override;
  void logout() override;
  void setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword) override;
  NTXString getLabel() override;
  // True for "NTXCspDataStore" and "NTXDataStore".
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  NTXCspManager* d_manager;  // owned duplicate
};
