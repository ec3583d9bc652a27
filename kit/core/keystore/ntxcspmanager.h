// NTXCspManager: what the CSP store needs of a cryptographic service provider's
// certificate store.  Implementations come only from the Windows store plug-ins,
// which are not part of this system; the positions the kit never calls are kept so
// the interface keeps its shape.  Every pointer returned is new and the caller's; a
// list owns its items; the change operations return nonzero when the store changed.
#pragma once

#include "kit/core/asn1/ntxasnobject.h"
#include "kit/core/keystore/ntxdatastore.h"

class NTXKRYAlgorithmFactory;

class NTXCspManager {
 public:
  typedef NTXDataStore::CertUniqueIndex CertUniqueIndex;
  typedef NTXDataStore::CertMultiIndex CertMultiIndex;
  typedef NTXDataStore::KeyCertUniqueIndex KeyCertUniqueIndex;
  typedef NTXDataStore::KeyCertMultiIndex KeyCertMultiIndex;
  typedef NTXDataStore::KeyCertReqUniqueIndex KeyCertReqUniqueIndex;
  typedef NTXDataStore::KeyCertReqMultiIndex KeyCertReqMultiIndex;

  class Iterator {
   public:
    Iterator() {}
    virtual ~Iterator();
    // True for "NTXCspManager::Iterator" only.
    virtual bool isKindOf(const NTXString& name) const;
    virtual NTXString getInstanceName() const;
    static NTXString getClassName();

   private:
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
  };

  NTXCspManager() {}
  virtual ~NTXCspManager();
  // A new manager over the same certificate store.
  virtual NTXCspManager* duplicate() const = 0;
  virtual void reserved3() = 0;
  virtual void reserved4() = 0;
  virtual void reserved5() = 0;
  virtual void reserved6() = 0;
  virtual Iterator* getCertIterator() = 0;
  virtual Iterator* getKeyCertIterator() = 0;
  virtual Iterator* getKeyCertReqIterator() = 0;
  virtual void reserved10() = 0;
  // The next item, null when the kind is exhausted.
  virtual NTXCertItem* getNextCertItem(Iterator& iterator) = 0;
  virtual NTXKeyCertItem* getNextKeyCertItem(Iterator& iterator) = 0;
  virtual NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator& iterator) = 0;
  virtual void reserved14() = 0;
  virtual NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) = 0;
  virtual void reserved18() = 0;
  virtual NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) = 0;
  virtual void reserved22() = 0;
  virtual unsigned long getItemCount(CertMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) = 0;
  virtual void reserved26() = 0;
  virtual int insertItem(const NTXCertItem& item) = 0;
  virtual int insertItem(const NTXKeyCertItem& item) = 0;
  virtual int insertItem(const NTXKeyCertReqItem& item) = 0;
  virtual void reserved30() = 0;
  virtual int updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) = 0;
  virtual int updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) = 0;
  virtual int updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) = 0;
  virtual int updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) = 0;
  virtual void reserved35() = 0;
  virtual int deleteItem(const NTXCertItem& item) = 0;
  virtual int deleteItem(const NTXKeyCertItem& item) = 0;
  virtual int deleteItem(const NTXKeyCertReqItem& item) = 0;
  virtual void reserved39() = 0;
  virtual void reserved40() = 0;
  virtual void reserved41() = 0;
  virtual void reserved42() = 0;
  virtual void reserved43() = 0;
  virtual void reserved44() = 0;
  virtual void reserved45() = 0;
  virtual void reserved46() = 0;
  // A new provider over the CSP (used when a Windows CryptoAPI provider is attached);
  // it stays valid after the manager is deleted.
  virtual NTXKRYAlgorithmFactory* createAlgorithmFactory() = 0;
  virtual void reserved48() = 0;
  virtual void reserved49() = 0;
  // True for "NTXCspManager" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

 private:
  NTXCspManager(const NTXCspManager&) = delete;
  NTXCspManager& operator=(const NTXCspManager&) = delete;
};
