// The item lists: ordered lists of one kind of store item, owning their items or not,
// in which stores hand items to their callers.  A list never holds null; a refused
// item is reported by false and a missing element by null, and the list is then
// unchanged.  Items taken out (erase, pop_front, pop_back) belong to the caller; an
// owning list deletes what it still holds when it is destroyed, front to back.  Lists
// raise nothing of their own and take no lock.
#pragma once

#include <cstdint>
#include <deque>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include "kit/core/keystore/ntxstoreitem.h"

// The state of a list: the items (position 0 at the front) and whether the list owns
// them.  Each list class has a record of its own type built on this one.
template <class Item>
struct NTXItemContainerRecord {
  explicit NTXItemContainerRecord(bool owning_) : owning(owning_) {}
  ~NTXItemContainerRecord() {
    if (owning)
      for (Item* item : items) delete item;
  }
  NTXItemContainerRecord(const NTXItemContainerRecord&) = delete;
  NTXItemContainerRecord& operator=(const NTXItemContainerRecord&) = delete;

  std::deque<Item*> items;
  const bool owning;
};

struct NTXKeyItemContainerImpl : NTXItemContainerRecord<NTXKeyItem> {
  using NTXItemContainerRecord::NTXItemContainerRecord;
};
struct NTXCertItemContainerImpl : NTXItemContainerRecord<NTXCertItem> {
  using NTXItemContainerRecord::NTXItemContainerRecord;
};
struct NTXKeyCertItemContainerImpl : NTXItemContainerRecord<NTXKeyCertItem> {
  using NTXItemContainerRecord::NTXItemContainerRecord;
};
struct NTXKeyCertReqItemContainerImpl : NTXItemContainerRecord<NTXKeyCertReqItem> {
  using NTXItemContainerRecord::NTXItemContainerRecord;
};
struct NTXCrlItemContainerImpl : NTXItemContainerRecord<NTXCrlItem> {
  using NTXItemContainerRecord::NTXItemContainerRecord;
};

// One list class: Name over Item with the record Name##Impl.
//   insert(position, item): before the element at position (position below size).
//   push_front / push_back: at either end.   (all three: false for null)
//   erase(position), pop_front, pop_back: out of the list (null when none).
//   operator[], front, back: lent, left in the list (null when none).
#define NTX_ITEM_CONTAINER_CLASS(Name, Item)                 \
  class Name {                                               \
   public:                                                   \
    explicit Name(const NTXOwnership& ownership);            \
    virtual ~Name();                                         \
    Name(const Name&) = delete;                              \
    Name& operator=(const Name&) = delete;                   \
    bool insert(uint64_t position, Item* item);              \
    bool push_front(Item* item);                             \
    bool push_back(Item* item);                              \
    Item* erase(uint64_t position);                          \
    Item* pop_front();                                       \
    Item* pop_back();                                        \
    uint64_t size() const;                                   \
    const Item* operator[](uint64_t index) const;            \
    Item* operator[](uint64_t index);                        \
    const Item* front() const;                               \
    Item* front();                                           \
    const Item* back() const;                                \
    Item* back();                                            \
                                                             \
   private:                                                  \
    Name##Impl* d_impl;                                      \
  };

NTX_ITEM_CONTAINER_CLASS(NTXKeyItemContainer, NTXKeyItem)
NTX_ITEM_CONTAINER_CLASS(NTXCertItemContainer, NTXCertItem)
NTX_ITEM_CONTAINER_CLASS(NTXKeyCertItemContainer, NTXKeyCertItem)
NTX_ITEM_CONTAINER_CLASS(NTXKeyCertReqItemContainer, NTXKeyCertReqItem)
NTX_ITEM_CONTAINER_CLASS(NTXCrlItemContainer, NTXCrlItem)

#undef NTX_ITEM_CONTAINER_CLASS
