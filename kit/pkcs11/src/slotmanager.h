// SlotManager: the plug-in's NTXSlotManager for one slot of one module.  Copies share one
// reference-counted slot state: the slot's single session (opened lazily, reopened
// after a fork with the cached PIN replayed), the operation and session locks, the
// session type and the token information of a non-removable token.  Its item
// operations and iterators keep keys, certificates, key-certificate pairs and requests
// as token objects (SlotManagerUtility).
#pragma once

#include <p11-kit/pkcs11.h>

#include <memory>
#include <vector>

#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxstring.h"

class PKCS11Client;
class NTXPasswordEncryptor;

class SlotManager : public NTXSlotManager {
 public:
  SlotManager(const NTXString& modulePath, CK_SLOT_ID slotId, PKCS11Client* client);
  SlotManager(const SlotManager& other);
  ~SlotManager() override;

  NTXSlotManager* duplicate() const override;
  bool isReadOnly() override;
  bool isTokenPresent() override;
  bool isLoginRequired() override;
  bool isPasswordRequired() override;
  Iterator* getKeyIterator() override;
  Iterator* getCertIterator() override;
  Iterator* getKeyCertIterator() override;
  Iterator* getKeyCertReqIterator() override;
  NTXKeyItem* getNextKeyItem(Iterator& iterator) override;
  NTXCertItem* getNextCertItem(Iterator& iterator) override;
  NTXKeyCertItem* getNextKeyCertItem(Iterator& iterator) override;
  NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator& iterator) override;
  NTXKeyItem* getItem(KeyUniqueIndex index, const NTXASNObject& key) override;
  NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject& key) override;
  NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject& key) override;
  NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) override;
  NTXKeyItemContainer* getItems(KeyMultiIndex index, const NTXASNObject& key) override;
  NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject& key, int trustedOnly) override;
  NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject& key) override;
  NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(KeyMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(CertMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) override;
  unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) override;
  int insertItem(const NTXKeyItem& item) override;
  int insertItem(const NTXCertItem& item) override;
  int insertItem(const NTXKeyCertItem& item) override;
  int insertItem(const NTXKeyCertReqItem& item) override;
  int updateItem(const NTXKeyItem& oldItem, const NTXKeyItem& newItem) override;
  int updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) override;
  int updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) override;
  int updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) override;
  int updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) override;
  int deleteItem(const NTXKeyItem& item) override;
  int deleteItem(const NTXCertItem& item) override;
  int deleteItem(const NTXKeyCertItem& item) override;
  int deleteItem(const NTXKeyCertReqItem& item) override;
  int deleteItem(KeyUniqueIndex index, const NTXASNObject& key) override;
  int deleteItem(CertUniqueIndex index, const NTXASNObject& key) override;
  int deleteItem(KeyCertUniqueIndex index, const NTXASNObject& key) override;
  int deleteItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) override;
  DeleteCount deleteItems(KeyMultiIndex index, const NTXASNObject& key) override;
  DeleteCount deleteItems(CertMultiIndex index, const NTXASNObject& key) override;
  DeleteCount deleteItems(KeyCertMultiIndex index, const NTXASNObject& key) override;
  DeleteCount deleteItems(KeyCertReqMultiIndex index, const NTXASNObject& key) override;
  NTXKRYAlgorithmFactory* getNTXKRYAlgorithmFactory(const NTXKRYAttachInfo::PKCS11& info) override;
  void initToken(const NTXBuffer& soPin, const NTXString& label) override;
  void initPassword(const NTXBuffer& soPin, const NTXBuffer& userPin) override;
  void login(const NTXBuffer& pin) override;
  void logout() override;
  void setPassword(const NTXBuffer& oldPin, const NTXBuffer& newPin) override;
  void setSessionType(int sessionType) override;
  NTXString getLabel() override;
  unsigned long getSlotId() override;
  NTXString getTokenModel() override;
  NTXString getTokenManufacturer() override;
  NTXString getTokenSerialNumber() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
  virtual void login(int userType, const NTXBuffer& pin);
  virtual NTXString getDllName();

  // ---- for the object mapping and the token algorithms
  // A new slot manager of the same module, slot and session type, through the manager.
  SlotManager* clone();
  void openSession();
  bool isOpenedForWriting();
  // True when the cache is stale (the caller reads the token).
  bool getCachedTokenInfo(CK_TOKEN_INFO& out);
  void setCachedTokenInfo(const CK_TOKEN_INFO& info, bool stale);
  PKCS11Client* getClient() const;
  CK_SESSION_HANDLE& getSessionHandle();
  int getSessionType() const;
  // Holds the operation lock until the guard is deleted.
  class OperationGuard {
   public:
    explicit OperationGuard(NTXMutex& m) : d_mutex(m) { d_mutex.lock(); }
    ~OperationGuard() { d_mutex.unlock_nothrow(); }
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

   private:
    NTXMutex& d_mutex;
  };
  OperationGuard* lockOperation();
  // The token information: the cache, else read from the token for this call.
  CK_TOKEN_INFO tokenInfo();
  // This handle holds a module reference of its own (a share of the cached slot
  // manager): released with the handle.
  void holdModuleReference() { d_holdsModule = true; }
  // The module table dropped this slot's record: the last release leaves the table alone.
  void detach();

 private:
  struct State;
  void requireLogin();
  void requireWrite();
  NTXPasswordEncryptor* pinHolder();
  State* d;
  bool d_holdsModule = false;
};

// The token crypto provider's factory for a slot manager, the caller's.  The provider
// defines it; without it the plug-in raises 571004.
NTXKRYAlgorithmFactory* newTokenAlgorithmFactory(SlotManager& slot, const NTXKRYAttachInfo::PKCS11& info);
