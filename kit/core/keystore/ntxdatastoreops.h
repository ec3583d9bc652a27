// The NTXDataStore operations every concrete store overrides, declared once for the
// store classes whose members need no note of their own.  Used inside a class body
// deriving from NTXDataStore.
#pragma once

#include "kit/core/keystore/ntxdatastore.h"

// Iterators, look-ups, counts and changes of the four item kinds.
#define NTX_DATASTORE_ITEM_OPERATIONS                                                                    \
  Iterator* getCrlIterator() override;                                                                   \
  Iterator* getCertIterator() override;                                                                  \
  Iterator* getKeyCertIterator() override;                                                               \
  Iterator* getKeyCertReqIterator() override;                                                            \
  NTXCrlItem* getNextCrlItem(Iterator& iterator) override;                                               \
  NTXCertItem* getNextCertItem(Iterator& iterator) override;                                             \
  NTXKeyCertItem* getNextKeyCertItem(Iterator& iterator) override;                                       \
  NTXKeyCertReqItem* getNextKeyCertReqItem(Iterator& iterator) override;                                 \
  NTXCrlItem* getItem(CrlUniqueIndex index, const NTXASNObject& key) override;                           \
  NTXCertItem* getItem(CertUniqueIndex index, const NTXASNObject& key) override;                         \
  NTXKeyCertItem* getItem(KeyCertUniqueIndex index, const NTXASNObject& key) override;                   \
  NTXKeyCertReqItem* getItem(KeyCertReqUniqueIndex index, const NTXASNObject& key) override;             \
  NTXCrlItemContainer* getItems(CrlMultiIndex index, const NTXASNObject& key) override;                  \
  NTXCertItemContainer* getItems(CertMultiIndex index, const NTXASNObject& key) override;                \
  NTXKeyCertItemContainer* getItems(KeyCertMultiIndex index, const NTXASNObject& key) override;          \
  NTXKeyCertReqItemContainer* getItems(KeyCertReqMultiIndex index, const NTXASNObject& key) override;    \
  unsigned long getItemCount(CrlMultiIndex index, const NTXASNObject& key) override;                     \
  unsigned long getItemCount(CertMultiIndex index, const NTXASNObject& key) override;                    \
  unsigned long getItemCount(KeyCertMultiIndex index, const NTXASNObject& key) override;                 \
  unsigned long getItemCount(KeyCertReqMultiIndex index, const NTXASNObject& key) override;              \
  int insertItem(const NTXCrlItem& item) override;                                                       \
  int insertItem(const NTXCertItem& item) override;                                                      \
  int insertItem(const NTXKeyCertItem& item) override;                                                   \
  int insertItem(const NTXKeyCertReqItem& item) override;                                                \
  int updateItem(const NTXCrlItem& oldItem, const NTXCrlItem& newItem) override;                         \
  int updateItem(const NTXCertItem& oldItem, const NTXCertItem& newItem) override;                       \
  int updateItem(const NTXKeyCertItem& oldItem, const NTXKeyCertItem& newItem) override;                 \
  int updateItem(const NTXKeyCertReqItem& oldItem, const NTXKeyCertReqItem& newItem) override;           \
  int updateItem(const NTXKeyCertReqItem& request, const NTXCertItem& certificate) override;             \
  int deleteItem(const NTXCrlItem& item) override;                                                       \
  int deleteItem(const NTXCertItem& item) override;                                                      \
  int deleteItem(const NTXKeyCertItem& item) override;                                                   \
  int deleteItem(const NTXKeyCertReqItem& item) override

// Login, password and label.
#define NTX_DATASTORE_LOGIN_OPERATIONS                                                  \
  bool isLoginRequired() override;                                                      \
  void login(const NTXBuffer& password) override;                                       \
  void logout() override;                                                               \
  void setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword) override; \
  NTXString getLabel() override

// The class-name queries.
#define NTX_DATASTORE_KIND_OPERATIONS                      \
  bool isKindOf(const NTXString& name) const override;     \
  NTXString getInstanceName() const override;              \
  static NTXString getClassName()
