// NTXSlotManager: the interface to one slot of a PKCS#11 module, implemented by the
// PKCS#11 token plug-in and reached through NTXPKCS11Manager::getSlotManager.  It tells
// about the token, logs in and out, changes PINs, lists and looks up the token's keys,
// certificates, key-and-certificate pairs and requests as store items, writes and
// deletes them, and hands out a crypto provider that runs on the token.  Duplicates
// share the slot's state (session, login): a login through one holds for all; the last
// one deleted closes the session.  Every pointer returned is new and the caller's;
// lists own their items.  A private key of a token item is an NTXKRYKey in
// FORMAT_PKCS11 whose blob is a token key reference record (NTXPKCS11ASNKeyRecord).
// Failures are NTXPKCS11Exception: 571002 "The iterator is not compatible with the
// function" for an iterator of another kind; 577007 for private items without a login
// and for changes on a protected token or without a login; 577014 PIN errors, 577008
// a removed token, 577009-577013 duplicates, 577901-577912 other module failures.
#pragma once

#include "kit/core/asn1/ntxasnobject.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXKRYAlgorithmFactory;

class NTXSlotManager {
 public:
  // The indexes number their values as NTXDataStore's of the same names.
  enum KeyUniqueIndex { KEY_INDEX_LABEL = 0 };
  enum KeyMultiIndex { KEY_INDEX_ALL = 0 };
  enum CertUniqueIndex {
    CERT_INDEX_LABEL = 0,
    CERT_INDEX_SIGNATURE = 1,
    CERT_INDEX_UNSIGNED_CERTIFICATE = 2,
    CERT_INDEX_ISSUER_AND_SERIAL_NUMBER = 3
  };
  enum CertMultiIndex { CERT_INDEX_ALL = 0, CERT_INDEX_SUBJECT_NAME = 1, CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO = 2 };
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

  // What deleteItems removed: the sum of the deleteItem results, and a status (0).
  struct DeleteCount {
    unsigned long count;
    int status;
  };

  // The position of one walk over the items of one kind; each kind has its own class.
  class Iterator {
   public:
    Iterator() {}
    virtual ~Iterator();
    // True for "NTXSlotManager::Iterator" only.
    virtual bool isKindOf(const NTXString& name) const;
    virtual NTXString getInstanceName() const;
    static NTXString getClassName();

   private:
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
  };

  NTXSlotManager() {}
  virtual ~NTXSlotManager();
  // A new slot manager on the same slot, sharing its state.
  virtual NTXSlotManager* duplicate() const = 0;
  // The token is write-protected.
  virtual bool isReadOnly() = 0;
  virtual bool isTokenPresent() = 0;
  // The token wants a login, has no protected authentication path, and the session is
  // not a user's.
  virtual bool isLoginRequired() = 0;
  // False for a token with a protected authentication path.
  virtual bool isPasswordRequired() = 0;
  virtual Iterator* getKeyIterator() = 0;
  virtual Iterator* getCertIterator() = 0;
  virtual Iterator* getKeyCertIterator() = 0;
  virtual Iterator* getKeyCertReqIterator() = 0;
  // The next item of the walk; null at its end.
  virtual NTXKeyItem* getNextKeyItem(Iterator& iterator) = 0;
  virtual NTXCertItem* getNextCertItem(Iterator& iterator) = 0;
  virtual NTXKeyCertItem* getNextKeyCertItem(Iterator& iterator) = 0;
  virtual NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator& iterator) = 0;
  // The first item that matches; null when none does.  Pairs and requests need a login.
  virtual NTXKeyItem* getItem(KeyUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) = 0;
  // Every matching item (never null).  The third argument of the certificate form goes
  // to the plug-in's item construction; the kit passes 0.
  virtual NTXKeyItemContainer* getItems(KeyMultiIndex index, const NTXASNObject& key) = 0;
  virtual NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject& key, int flags) = 0;
  virtual NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject& key) = 0;
  virtual NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(KeyMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(CertMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) = 0;
  virtual unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) = 0;
  // 1 when written to the token, 0 when not.
  virtual int insertItem(const NTXKeyItem& item) = 0;
  virtual int insertItem(const NTXCertItem& item) = 0;
  virtual int insertItem(const NTXKeyCertItem& item) = 0;
  virtual int insertItem(const NTXKeyCertReqItem& item) = 0;
  // The token objects of oldItem replaced by those of newItem (keys of one type).
  virtual int updateItem(const NTXKeyItem& oldItem, const NTXKeyItem& newItem) = 0;
  virtual int updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) = 0;
  virtual int updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) = 0;
  virtual int updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) = 0;
  // The certificate issued for the request stored with the request's key.
  virtual int updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) = 0;
  // 1 when the item's token objects were removed, 0 when not.
  virtual int deleteItem(const NTXKeyItem& item) = 0;
  virtual int deleteItem(const NTXCertItem& item) = 0;
  virtual int deleteItem(const NTXKeyCertItem& item) = 0;
  virtual int deleteItem(const NTXKeyCertReqItem& item) = 0;
  // What getItem with the same arguments would return.
  virtual int deleteItem(KeyUniqueIndex index, const NTXASNObject& key) = 0;
  virtual int deleteItem(CertUniqueIndex index, const NTXASNObject& key) = 0;
  virtual int deleteItem(KeyCertUniqueIndex index, const NTXASNObject& key) = 0;
  virtual int deleteItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) = 0;
  // Every item getItems with the same arguments returns, one by one.
  virtual DeleteCount deleteItems(KeyMultiIndex index, const NTXASNObject& key) = 0;
  virtual DeleteCount deleteItems(CertMultiIndex index, const NTXASNObject& key) = 0;
  virtual DeleteCount deleteItems(KeyCertMultiIndex index, const NTXASNObject& key) = 0;
  virtual DeleteCount deleteItems(KeyCertReqMultiIndex index, const NTXASNObject& key) = 0;
  // A provider running the operations the descriptor enables on this token; it keeps
  // its own slot manager and stays usable after this one is deleted.
  virtual NTXKRYAlgorithmFactory* getNTXKRYAlgorithmFactory(const NTXKRYAttachInfo::PKCS11& info) = 0;
  virtual void initToken(const NTXBuffer& soPin, const NTXString& label) = 0;
  virtual void initPassword(const NTXBuffer& soPin, const NTXBuffer& userPin) = 0;
  virtual void login(const NTXBuffer& pin) = 0;
  virtual void logout() = 0;
  virtual void setPassword(const NTXBuffer& oldPin, const NTXBuffer& newPin) = 0;
  // 0 read-only sessions, 1 read-write; once the shared state holds 1 it keeps it.
  virtual void setSessionType(int sessionType) = 0;
  virtual NTXString getLabel() = 0;
  virtual unsigned long getSlotId() = 0;
  virtual NTXString getTokenModel() = 0;
  virtual NTXString getTokenManufacturer() = 0;
  virtual NTXString getTokenSerialNumber() = 0;
  // True for "NTXSlotManager" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

 private:
  NTXSlotManager(const NTXSlotManager&) = delete;
  NTXSlotManager& operator=(const NTXSlotManager&) = delete;
};
