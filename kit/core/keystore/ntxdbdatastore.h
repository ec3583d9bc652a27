// NTXDBDataStore: the key store over a connected key database (an NTXDBManager) and
// the database password.  Every store operation becomes one or a few manager
// operations on the three tables; records and items are converted by NTXDBUtility,
// which decrypts private keys with the password when it builds key-and-certificate and
// request items and encrypts them when it writes them.  Certificate items are the key
// records holding a certificate alone, key-and-certificate items those holding one with
// its private key.  A change is one manager step, so a failure leaves the database as
// it was: updates replace the stored record in place and a password change re-encrypts
// every private key in the same step that changes the files' password.
#pragma once

#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdatastoreops.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/kry/ntxpasswordencryptor.h"

class NTXDBDataStoreIterator : public NTXDataStore::Iterator {
 public:
  explicit NTXDBDataStoreIterator(NTXDBIterator* dbIterator);  // takes it
  ~NTXDBDataStoreIterator() override;
  // True for "NTXDBDataStoreIterator" only.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXDBIterator* dbIterator;  // owned
};

struct NTXDBDataStoreAttributes;

class NTXDBDataStore : public NTXDataStore {
 public:
  // Holds a duplicate of manager; read-only when the manager was connected so.
  NTXDBDataStore(const NTXDBManager& manager, const NTXBuffer& password);
  NTXDBDataStore(const NTXDBDataStore& other);
  ~NTXDBDataStore() override;
  NTXDataStore* duplicate() const override;
  bool isReadOnly() override;
  // No item of any kind.
  bool isEmpty() override;
  Iterator* getCrlIterator() override;
  Iterator* getCertIterator() override;
  Iterator* getKeyCertIterator() override;
  Iterator* getKeyCertReqIterator() override;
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
  // Certificates and key-and-certificate items are counted together (every key record
  // the index selects); requests as getItems selects them.
  unsigned long getItemCount(CrlMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(CertMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) override;
  // 1 when the manager stored the record (it carries its new record id), else 0.
  int insertItem(const NTXCrlItem& item) override;
  int insertItem(const NTXCertItem& item) override;
  int insertItem(const NTXKeyCertItem& item) override;
  // Stores a signed copy of the request.
  int insertItem(const NTXKeyCertReqItem& item) override;
  // The stored record found as deleteItem finds it is replaced by the new item's
  // record in one step (0 when there is none).
  int updateItem(const NTXCrlItem& oldItem, const NTXCrlItem& newItem) override;
  int updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) override;
  int updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) override;
  int updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) override;
  // The key-and-certificate item of the request's key and the certificate in place of
  // the request, in one step of the manager (0 when the request is not stored).
  int updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) override;
  // By the CRL's signature; by the certificate's signature (a certificate item deletes
  // a certificate-only record alone, a key-and-certificate item the record whatever
  // it holds); by the request's public key.  The number of records deleted.
  int deleteItem(const NTXCrlItem& item) override;
  int deleteItem(const NTXCertItem& item) override;
  int deleteItem(const NTXKeyCertItem& item) override;
  int deleteItem(const NTXKeyCertReqItem& item) override;
  bool isLoginRequired() override;
  void login(const NTXBuffer& password) override;
  void logout() override;
  // Re-encrypts every private key under newPassword and changes the database password
  // (574016 when oldPassword is not it), in one manager step.
  void setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword) override;
  // The same with the new password's expiration time (0: none), in that one step.
  void setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword, long expirationTime);
  NTXString getLabel() override;
  NTX_DATASTORE_KIND_OPERATIONS;

  // The store's own manager (not a copy).
  virtual NTXDBManager* getdbManager();

 private:
  NTXDBDataStoreAttributes* d;
};
