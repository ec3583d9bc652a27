// NTXSlotDataStore: the key store over one slot of a PKCS#11 token, through its own
// duplicate of a slot manager.  Certificates, key-and-certificate pairs and requests
// go to the slot manager's operation of the same name (index values unchanged, a
// request look-up always by label); CRLs are never on a token: every CRL operation
// answers nothing found, nothing done, without asking the slot manager.  The store
// holds no items and no login state; the slot manager's exceptions pass through.
#pragma once

#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdatastoreops.h"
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
  // The item operations.  An iterator of another store class throws NTXException 571002
  // "The iterator is not compatible with the function".
  NTX_DATASTORE_ITEM_OPERATIONS;
  // The label is the token's.
  NTX_DATASTORE_LOGIN_OPERATIONS;
  // True for "NTXSlotDataStore" and "NTXDataStore".
  NTX_DATASTORE_KIND_OPERATIONS;

 private:
  NTXSlotManager& slot() const;
  NTXSlotDataStoreHolder* d_holder;  // owned: the store's own slot manager
};
