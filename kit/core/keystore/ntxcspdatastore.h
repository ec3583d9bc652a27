// NTXCspDataStore: the key store over a CSP manager (its own duplicate): certificates,
// key-and-certificate pairs and requests go to the manager's operation of the same
// name, unchanged (a request look-up always by label); the store answers the CRL
// operations itself as a store without CRLs, and the login operations as one without
// a login.  The manager's exceptions pass through.  NTXCspDataStoreIterator wraps the
// manager's iterator.
#pragma once

#include "kit/core/keystore/ntxcspmanager.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdatastoreops.h"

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
  // The item operations.  An iterator of another class throws NTXException 571002
  // "The iterator is not compatible with the function".
  NTX_DATASTORE_ITEM_OPERATIONS;
  // False; login, logout and setPassword do nothing; the label is empty.
  NTX_DATASTORE_LOGIN_OPERATIONS;
  // True for "NTXCspDataStore" and "NTXDataStore".
  NTX_DATASTORE_KIND_OPERATIONS;

 private:
  NTXCspManager* d_manager;  // owned duplicate
};
