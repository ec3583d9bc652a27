// List classes over DFcgLinkItem chains.
#include "common/ut/listclass.h"

#include "common/mem/zormem.h"
#include "common/thrd/mutex.h"
#include "common/ut/listsortimpl.h"

// Keeps data pointers in a singly linked chain with head, tail and count, guarded by a nestable
// mutex made in the base constructor. Inserts, deletes and indexed access hold the lock for the
// one operation; an iterator takes it on construction and gives it back in its destructor, so the
// same thread can still call the list in between. Sorting hands the chain to the shared merge sort
// and takes back a new head and tail.
DFccAbstractCompare::~DFccAbstractCompare() = default;

dsCompare_t DFccAbstractCompare::ccCompare(void* a, void* b) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? DS_CMP_LESS : (x > y ? DS_CMP_GREATER : DS_CMP_EQUAL);
}

// ---- DFcgAbstractList ------------------------------------------------------

DFcgAbstractList::DFcgAbstractList(void (*destructor)(void*))
    : count(0), elementDestructor(destructor), lock(pkCreateMutex()) {}

DFcgAbstractList::~DFcgAbstractList() {
  if (lock) pkDestroyMutex(lock);
}

uint32_t DFcgAbstractList::GetNumItems() { return count; }

int DFcgAbstractList::IsEmpty() { return count == 0 ? 1 : 0; }

void* DFcgAbstractList::GetData(DFcgAbstractListItem* item) {
  return item ? static_cast<DFcgLinkItem*>(item)->data : nullptr;
}

// Nested acquisition: an operation called by the thread that already holds the
// lock must not give the lock away when it releases.
int DFcgAbstractList::Lock() { return lock ? pkAcquireMutexNested(lock) : -1; }

// The -1 stands for a mutex that could not be made: inserts on such a list fail too, so it stays
// empty.
int DFcgAbstractList::Unlock() { return lock ? pkReleaseMutexNested(lock) : -1; }

void DFcgAbstractList::StandardFreeDestructor(void* data) {
  if (data) ZORFREE(data);
}

// ---- DFcgLinkedList --------------------------------------------------------

DFcgLinkedList::DFcgLinkedList(void (*destructor)(void*))
    : DFcgAbstractList(destructor), head(nullptr), tail(nullptr) {}

// Emptied here because the base destructor, which runs next, destroys the mutex that
// DeleteAllItems locks.
DFcgLinkedList::~DFcgLinkedList() { DeleteAllItems(); }

DFcgAbstractListItem* DFcgLinkedList::GetItemAt(uint32_t index) {
  if (Lock() != 0) return nullptr;
  DFcgLinkItem* item = nullptr;
  if (index < count) {
    item = head;
    for (uint32_t i = 0; i < index; ++i) item = item->next;
  }
  if (Unlock() != 0) return nullptr;
  return item;
}

DFcgAbstractListItem* DFcgLinkedList::InsertAtTop(void* data) {
  if (Lock() != 0) return nullptr;
  DFcgLinkItem* item = static_cast<DFcgLinkItem*>(ZORMALLOC(sizeof(DFcgLinkItem)));
  if (item) {
    item->data = data;
    item->next = head;
    head = item;
    if (!tail) tail = item;
    ++count;
  }
  if (Unlock() != 0) return nullptr;
  return item;
}

DFcgAbstractListItem* DFcgLinkedList::InsertAtBottom(void* data) {
  if (Lock() != 0) return nullptr;
  DFcgLinkItem* item = static_cast<DFcgLinkItem*>(ZORMALLOC(sizeof(DFcgLinkItem)));
  if (item) {
    item->data = data;
    item->next = nullptr;
    if (tail)
      tail->next = item;
    else
      head = item;
    tail = item;
    ++count;
  }
  if (Unlock() != 0) return nullptr;
  return item;
}

// The item is looked up by address and not read until it is found, so null or an item of another
// list just gives 0.
int DFcgLinkedList::DeleteItem(DFcgAbstractListItem* item) {
  if (Lock() != 0) return 0;
  DFcgLinkItem* prev = nullptr;
  DFcgLinkItem* cur = count ? head : nullptr;
  while (cur && cur != item) {
    prev = cur;
    cur = cur->next;
  }
  if (!cur) {
    Unlock();
    return 0;
  }
  if (prev)
    prev->next = cur->next;
  else
    head = cur->next;
  // Deleting B from A, B leaves prev at A, which becomes the tail.
  if (tail == cur) tail = prev;
  if (elementDestructor) elementDestructor(cur->data);
  ZORFREE(cur);
  if (--count == 0) head = tail = nullptr;
  return Unlock() == 0 ? 1 : 0;
}

void DFcgLinkedList::DeleteAllItems() {
  if (Lock() != 0) return;
  DFcgLinkItem* item = head;
  while (item) {
    // Read before the free, since item is gone afterwards. head and count keep their old values
    // until the loop ends, so an element destructor must not use this list.
    DFcgLinkItem* next = item->next;
    if (elementDestructor) elementDestructor(item->data);
    ZORFREE(item);
    item = next;
  }
  head = tail = nullptr;
  count = 0;
  Unlock();
}

// With the base comparator this finds the item whose data pointer is key itself.
DFcgAbstractListItem* DFcgLinkedList::FindItem(void* key, DFccAbstractCompare* comparator) {
  if (!comparator) return nullptr;
  for (DFcgLinkItem* item = head; item; item = item->next)
    if (comparator->ccCompare(item->data, key) == DS_CMP_EQUAL) return item;
  return nullptr;
}

DFcgLinkItem* DFcgLinkedList::sortBinMerge(DFcgLinkItem* first, DFcgLinkItem*& last,
                                           DFccAbstractCompare* comparator) {
  return listsort::naturalMergeSort(
      first, last, [](DFcgLinkItem* n) -> DFcgLinkItem*& { return n->next; },
      [comparator](DFcgLinkItem* a, DFcgLinkItem* b) {
        // The comparator's codes are not signs: DS_CMP_LESS is 2, which the merge sort would read
        // as greater, so it becomes -1; other values count as equal.
        switch (comparator->ccCompare(a, b)) {
          case DS_CMP_GREATER: return 1;
          case DS_CMP_LESS: return -1;
          default: return 0;
        }
      });
}

void DFcgLinkedList::SortList(DFccAbstractCompare* comparator) {
  if (!comparator) return;
  DFcgLinkItem* last = nullptr;
  head = sortBinMerge(head, last, comparator);
  tail = last;
}

// ---- Iterators ---------------------------------------------------------------

DFcgAbstractListIterator::~DFcgAbstractListIterator() = default;

DFcgLinkedListIterator::DFcgLinkedListIterator(DFcgLinkedList* l)
    : list(l), current(nullptr), position(0), locked(0) {
  if (list && list->Lock() == 0) locked = 1;
}

DFcgLinkedListIterator::~DFcgLinkedListIterator() {
  if (locked) list->Unlock();
}

void DFcgLinkedListIterator::First() {
  current = list ? list->GetHead() : nullptr;
  position = 1;
}

// Steps through the current item's link, so that item must not be deleted before this call.
void DFcgLinkedListIterator::Next() {
  if (current) current = current->next;
  ++position;
}

// Position counts from 1: with two items it is 1, 2, then 3 > 2 ends the loop; an empty list is
// done right after First.
int DFcgLinkedListIterator::IsDone() {
  return !list || position > list->GetNumItems() ? 1 : 0;
}

DFcgAbstractListItem* DFcgLinkedListIterator::GetCurrentItem() { return current; }

void* DFcgLinkedListIterator::GetCurrentDataItem() {
  return current ? list->GetData(current) : nullptr;
}
