// The five item lists over one set of operations on their records.
#include "kit/core/keystore/ntxitemcontainer.h"

namespace {

// insert and erase walk from the front to the position.
template <class Item, class Record>
bool insertAt(Record& r, uint64_t position, Item* item) {
  // Null is refused because the other operations return null to mean that no element is there.
  // Duplicates are not detected: an item put twice into an owning list would be deleted twice.
  if (!item) return false;
  uint64_t i = 0;
  // The walk ends before the position equal to the size. With three items, positions 0 to 2 are
  // accepted and 3 gives false, so an empty list refuses every insert and has to be filled with
  // push_front or push_back.
  for (auto it = r.items.begin(); it != r.items.end(); ++it, ++i)
    if (i == position) {
      // The new item takes the position and the rest move back: X inserted at 1 in A, B, C gives
      // A, X, B, C. The insertion invalidates the deque's iterators, so the method must return
      // without continuing the loop.
      r.items.insert(it, item);
      return true;
    }
  return false;
}

template <class Item, class Record>
Item* eraseAt(Record& r, uint64_t position) {
  uint64_t i = 0;
  for (auto it = r.items.begin(); it != r.items.end(); ++it, ++i)
    if (i == position) {
      // The pointer is read first because erase invalidates the iterator. Only the list's slot
      // goes; the item itself is not deleted, even when the list owns its items.
      Item* item = *it;
      r.items.erase(it);
      return item;
    }
  return nullptr;
}

template <class Item, class Record>
Item* at(const Record& r, uint64_t index) {
  // The bound is tested first because the deque's own operator[] does not check it. An empty list
  // has size 0, so even index 0 gives null, which is what front relies on. A const record still
  // yields a plain Item pointer, so this one helper serves both the const and the non-const
  // accessors.
  return index < r.items.size() ? r.items[index] : nullptr;
}

}  // namespace

// Writes out all the members of one list class. An ownership value equal to 1 makes the list
// owning, and that choice is fixed for its lifetime because the record's flag is const. Deleting
// d_impl runs the record's destructor, which deletes the remaining items of an owning list. The
// pop methods save the pointer before removing it, since the deque's pops return nothing. They and
// back test for an empty list themselves, because those deque calls are undefined on one.
#define NTX_ITEM_CONTAINER_DEFINE(Name, Item)                                                             \
  Name::Name(const NTXOwnership& ownership) : d_impl(new Name##Impl(ownership == 1)) {}                   \
  Name::~Name() { delete d_impl; }                                                                        \
  bool Name::insert(uint64_t position, Item* item) { return insertAt<Item>(*d_impl, position, item); }    \
  bool Name::push_front(Item* item) {                                                                      \
    if (!item) return false;                                                                               \
    d_impl->items.push_front(item);                                                                        \
    return true;                                                                                           \
  }                                                                                                        \
  bool Name::push_back(Item* item) {                                                                       \
    if (!item) return false;                                                                               \
    d_impl->items.push_back(item);                                                                         \
    return true;                                                                                           \
  }                                                                                                        \
  Item* Name::erase(uint64_t position) { return eraseAt<Item>(*d_impl, position); }                       \
  Item* Name::pop_front() {                                                                                \
    if (d_impl->items.empty()) return nullptr;                                                             \
    Item* item = d_impl->items.front();                                                                    \
    d_impl->items.pop_front();                                                                             \
    return item;                                                                                           \
  }                                                                                                        \
  Item* Name::pop_back() {                                                                                 \
    if (d_impl->items.empty()) return nullptr;                                                             \
    Item* item = d_impl->items.back();                                                                     \
    d_impl->items.pop_back();                                                                              \
    return item;                                                                                           \
  }                                                                                                        \
  uint64_t Name::size() const { return d_impl->items.size(); }                                             \
  const Item* Name::operator[](uint64_t index) const { return at<Item>(*d_impl, index); }                 \
  Item* Name::operator[](uint64_t index) { return at<Item>(*d_impl, index); }                             \
  const Item* Name::front() const { return at<Item>(*d_impl, 0); }                                        \
  Item* Name::front() { return at<Item>(*d_impl, 0); }                                                    \
  const Item* Name::back() const {                                                                         \
    return d_impl->items.empty() ? nullptr : d_impl->items.back();                                         \
  }                                                                                                        \
  Item* Name::back() { return d_impl->items.empty() ? nullptr : d_impl->items.back(); }

// Each pair must match a class declared in the header with the same item type, and a record named
// after the list with Impl added must exist. A new kind of list therefore needs a record, a class
// line there and a line here.
NTX_ITEM_CONTAINER_DEFINE(NTXKeyItemContainer, NTXKeyItem)
NTX_ITEM_CONTAINER_DEFINE(NTXCertItemContainer, NTXCertItem)
NTX_ITEM_CONTAINER_DEFINE(NTXKeyCertItemContainer, NTXKeyCertItem)
NTX_ITEM_CONTAINER_DEFINE(NTXKeyCertReqItemContainer, NTXKeyCertReqItem)
NTX_ITEM_CONTAINER_DEFINE(NTXCrlItemContainer, NTXCrlItem)
