// NTXDataStore: the read-write key-store interface over four kinds of item (CRLs,
// certificates, key-and-certificate pairs, pending certificate requests with their
// key pairs): iteration, look-up by unique and multi indexes, counting, insertion,
// update, deletion, login and password change.  It carries the store's crypto
// provider.  Every item, list and iterator returned is new and the caller's; lists own
// their items; items passed in stay the caller's.  Changing operations return nonzero
// when the store was changed.  Within every group the kinds come in the order CRL,
// certificate, key and certificate, certificate request.
#pragma once

#include "kit/core/asn1/ntxasnobject.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXKRYAlgorithmFactory;

class NTXDataStore {
 public:
  // Unique indexes name a field that identifies at most one item; the key object must
  // be of the class noted.
  enum CrlUniqueIndex {
    CRL_INDEX_LABEL = 0,        // NTXASNUTF8String
    CRL_INDEX_SIGNATURE = 1,    // NTXASNBitString
    CRL_INDEX_UNSIGNED_CRL = 2  // NTXASNTBSCertList
  };
  enum CrlMultiIndex {
    CRL_INDEX_ALL = 0,         // the key is not examined (callers pass NTXASNNull)
    CRL_INDEX_ISSUER_NAME = 1  // NTXASNx500Name
  };
  enum CertUniqueIndex {
    CERT_INDEX_LABEL = 0,                     // NTXASNUTF8String
    CERT_INDEX_SIGNATURE = 1,                 // NTXASNBitString
    CERT_INDEX_UNSIGNED_CERTIFICATE = 2,      // NTXASNTBSCertificate
    CERT_INDEX_ISSUER_AND_SERIAL_NUMBER = 3   // NTXASNIssuerAndSerialNumber
  };
  enum CertMultiIndex {
    CERT_INDEX_ALL = 0,
    CERT_INDEX_SUBJECT_NAME = 1,             // NTXASNx500Name
    CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO = 2   // NTXASNSubjectPublicKeyInfo
  };
  enum KeyCertUniqueIndex {
    KEYCERT_INDEX_LABEL = 0,
    KEYCERT_INDEX_SIGNATURE = 1,
    KEYCERT_INDEX_UNSIGNED_CERTIFICATE = 2,
    KEYCERT_INDEX_ISSUER_AND_SERIAL_NUMBER = 3
  };
  enum KeyCertMultiIndex {
    KEYCERT_INDEX_ALL = 0,
    KEYCERT_INDEX_SUBJECT_NAME = 1,
    KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO = 2
  };
  enum KeyCertReqUniqueIndex { KEYCERTREQ_INDEX_LABEL = 0 };
  enum KeyCertReqMultiIndex { KEYCERTREQ_INDEX_ALL = 0, KEYCERTREQ_INDEX_SUBJECT_NAME = 1 };

  // The iterator base; each store derives its own, holding the position in its data.
  class Iterator {
   public:
    Iterator() {}
    virtual ~Iterator();
    // True for "NTXDataStore::Iterator" only.
    virtual bool isKindOf(const NTXString& name) const;
    virtual NTXString getInstanceName() const;
    static NTXString getClassName();

   private:
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
  };

  // No provider of its own: the default provider serves.
  NTXDataStore();
  // Deletes the store's provider.
  virtual ~NTXDataStore();
  virtual NTXDataStore* duplicate() const = 0;
  virtual bool isReadOnly() = 0;
  virtual bool isEmpty() = 0;
  virtual Iterator* getCrlIterator() = 0;
  virtual Iterator* getCertIterator() = 0;
  virtual Iterator* getKeyCertIterator() = 0;
  virtual Iterator* getKeyCertReqIterator() = 0;
  // The next item of the kind, null at the end; an iterator of another store class
  // throws NTXException 571002.
  virtual NTXCrlItem* getNextCrlItem(Iterator& iterator) = 0;
  virtual NTXCertItem* getNextCertItem(Iterator& iterator) = 0;
  virtual NTXKeyCertItem* getNextKeyCertItem(Iterator& iterator) = 0;
  virtual NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator& iterator) = 0;
  // The one item whose indexed field equals key, or null.
  virtual NTXCrlItem* getItem(CrlUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) = 0;
  // The items the index selects, in a new owning list (empty, never null).
  virtual NTXCrlItemContainer* getItems(CrlMultiIndex index, const NTXASNObject& key) = 0;
  virtual NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(CrlMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(CertMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) = 0;
  virtual int insertItem(const NTXCrlItem& item) = 0;
  virtual int insertItem(const NTXCertItem& item) = 0;
  virtual int insertItem(const NTXKeyCertItem& item) = 0;
  virtual int insertItem(const NTXKeyCertReqItem& item) = 0;
  // Replaces the stored item equal to oldItem with newItem.
  virtual int updateItem(const NTXCrlItem& oldItem, const NTXCrlItem& newItem) = 0;
  virtual int updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) = 0;
  virtual int updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) = 0;
  virtual int updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) = 0;
  // The certificate issued for a pending request: the request becomes a
  // key-and-certificate item of its private key and the certificate.
  virtual int updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) = 0;
  virtual int deleteItem(const NTXCrlItem& item) = 0;
  virtual int deleteItem(const NTXCertItem& item) = 0;
  virtual int deleteItem(const NTXKeyCertItem& item) = 0;
  virtual int deleteItem(const NTXKeyCertReqItem& item) = 0;
  virtual bool isLoginRequired() = 0;
  virtual void login(const NTXBuffer& password) = 0;
  virtual void logout() = 0;
  virtual void setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword) = 0;
  virtual NTXString getLabel() = 0;
  // True for "NTXDataStore" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  // The store's provider, else the kit's default provider.
  const NTXKRYAlgorithmFactory& getAlgorithmFactory() const;
  // Takes ownership of factory; a different pointer deletes the provider held before
  // (the same pointer changes nothing); null returns the store to the default.
  void setAlgorithmFactory(NTXKRYAlgorithmFactory* factory);

 protected:
  // A copy starts without a provider of its own.
  NTXDataStore(const NTXDataStore&) : d_factory(nullptr) {}
  NTXDataStore& operator=(const NTXDataStore&) = delete;

 private:
  NTXKRYAlgorithmFactory* d_factory;  // owned, null: the default provider
};
