// List classes of untyped data pointers for the class-based engine.  Every list
// carries its own nestable lock: the thread that holds it (through Lock or an
// iterator) may call further list operations.
#pragma once

#include <cstdint>

#include "common/ut/listsort.h"

struct MutexDesc;

// Comparator base; derive to compare what the pointers point to.
class DFccAbstractCompare {
 public:
  virtual ~DFccAbstractCompare();
  // The base compares the two addresses as unsigned numbers.
  virtual dsCompare_t ccCompare(void* a, void* b);
};

// What the list operations hand out; the linked list's items are DFcgLinkItem.
struct DFcgAbstractListItem {};

struct DFcgLinkItem : DFcgAbstractListItem {
  void* data;
  DFcgLinkItem* next;  // null at the end
};

class DFcgAbstractList {
 public:
  // elementDestructor (or null) is called on an item's data when the item is deleted.
  explicit DFcgAbstractList(void (*elementDestructor)(void*));
  virtual ~DFcgAbstractList();
  DFcgAbstractList(const DFcgAbstractList&) = delete;
  DFcgAbstractList& operator=(const DFcgAbstractList&) = delete;

  virtual uint32_t GetNumItems();
  // 1 when the list holds no item.
  virtual int IsEmpty();
  virtual void* GetData(DFcgAbstractListItem* item);
  // The item at index (from 0), null when index >= count or the lock fails.
  virtual DFcgAbstractListItem* GetItemAt(uint32_t index) = 0;
  // New item at the front / back; null when out of memory or the lock fails.
  virtual DFcgAbstractListItem* InsertAtTop(void* data) = 0;
  virtual DFcgAbstractListItem* InsertAtBottom(void* data) = 0;
  // 1 when the item was in the list and is removed, else 0.
  virtual int DeleteItem(DFcgAbstractListItem* item) = 0;
  // Destroys every item's data, head to tail, and empties the list.
  virtual void DeleteAllItems() = 0;
  // First item whose data compares 0 with key (ccCompare(data, key)); takes no lock.
  virtual DFcgAbstractListItem* FindItem(void* key, DFccAbstractCompare* comparator) = 0;

  // The list's lock (nestable); 0 on success.
  int Lock();
  int Unlock();
  // Frees data with the checked allocator; null is ignored.
  static void StandardFreeDestructor(void* data);

 protected:
  uint32_t count;                        // items in the list
  void (*elementDestructor)(void* data); // or null
  MutexDesc* lock;                       // made with the list, destroyed with it
};

class DFcgLinkedList : public DFcgAbstractList {
 public:
  explicit DFcgLinkedList(void (*elementDestructor)(void*));
  ~DFcgLinkedList() override;

  DFcgAbstractListItem* GetItemAt(uint32_t index) override;
  DFcgAbstractListItem* InsertAtTop(void* data) override;
  DFcgAbstractListItem* InsertAtBottom(void* data) override;
  int DeleteItem(DFcgAbstractListItem* item) override;
  void DeleteAllItems() override;
  DFcgAbstractListItem* FindItem(void* key, DFccAbstractCompare* comparator) override;
  // Sorts ascending by comparator->ccCompare(itemA, itemB), which is given the
  // items themselves (DFcgLinkItem*), not their data.  Takes no lock.
  virtual void SortList(DFccAbstractCompare* comparator);

  DFcgLinkItem* GetHead() const { return head; }
  DFcgLinkItem* GetTail() const { return tail; }

 private:
  DFcgLinkItem* sortBinMerge(DFcgLinkItem* first, DFcgLinkItem*& last,
                             DFccAbstractCompare* comparator);

  DFcgLinkItem* head;  // null when empty
  DFcgLinkItem* tail;  // null when empty
};

class DFcgAbstractListIterator {
 public:
  virtual ~DFcgAbstractListIterator();
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual int IsDone() = 0;
  virtual DFcgAbstractListItem* GetCurrentItem() = 0;
  virtual void* GetCurrentDataItem() = 0;
};

// Holds the list's lock for its whole life.
class DFcgLinkedListIterator : public DFcgAbstractListIterator {
 public:
  explicit DFcgLinkedListIterator(DFcgLinkedList* list);
  ~DFcgLinkedListIterator() override;
  DFcgLinkedListIterator(const DFcgLinkedListIterator&) = delete;
  DFcgLinkedListIterator& operator=(const DFcgLinkedListIterator&) = delete;

  void First() override;
  void Next() override;
  // 1 once the position is past the last item.
  int IsDone() override;
  DFcgAbstractListItem* GetCurrentItem() override;
  void* GetCurrentDataItem() override;

 private:
  DFcgLinkedList* list;
  DFcgLinkItem* current;
  uint32_t position;  // 1 for the first item
  int locked;         // the constructor took the lock
};
