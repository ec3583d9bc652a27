// Plain singly linked list; only the constructor, the destructor and the ready-made
// callbacks are reachable by name, every other operation through the record.
#include "common/ut/llist.h"

#include <cstring>

#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/string/zorstr.h"

namespace {

// Builds list records whose operations are function pointers that new_LinkedList fills in; callers
// go through them with the record as first argument. The pool handle picks the memory for the
// record and its nodes: 0 means the heap, another value that pool, and then the nodes are not
// freed singly. Head, tail and count change together in the inserts and deletes, while a cached
// node and its index shorten access by position and are dropped when that position may have
// shifted. The code takes no lock.
void* llAlloc(int32_t pool, size_t size) {
  return pool != 0 ? mpAlloc(pool, static_cast<long>(size)) : ZORMALLOC(size);
}

llNode_t* llNodeAlloc(LinkedList_t* list) {
  return static_cast<llNode_t*>(llAlloc(list->poolHandle, sizeof(llNode_t)));
}

// A node of a pool-backed list is left to its pool.
void llNodeFree(LinkedList_t* list, llNode_t* node) {
  if (list->poolHandle == 0) ZORFREE(node);
}

// The pair says that cacheNode sits at position cacheIndex; a change that moves nodes must drop
// it, or llGetItemAt would start from the wrong place.
void llClearCache(LinkedList_t* list) {
  list->cacheNode = nullptr;
  list->cacheIndex = 0;
}

int llIsEmpty(LinkedList_t* list) { return list->count == 0 ? 1 : 0; }

llNode_t* llInsertAtTop(LinkedList_t* list, void* data) {
  llNode_t* node = llNodeAlloc(list);
  if (!node) return nullptr;
  node->data = data;
  node->next = list->head;
  list->head = node;
  list->count++;
  if (!list->tail) list->tail = node;
  llClearCache(list);  // every index shifts
  return node;
}

// The cache stays, since appending changes no existing position.
llNode_t* llInsertAtBottom(LinkedList_t* list, void* data) {
  llNode_t* node = llNodeAlloc(list);
  if (!node) return nullptr;
  node->data = data;
  node->next = nullptr;
  if (list->tail) list->tail->next = node;
  list->tail = node;
  list->count++;
  if (!list->head) list->head = node;
  return node;
}

int llDeleteItem(LinkedList_t* list, llNode_t* node) {
  if (!list || list->count == 0) return 0;
  llNode_t* prev = nullptr;
  llNode_t* cur = list->head;
  uint32_t i = 0;
  while (cur && cur != node) {
    prev = cur;
    cur = cur->next;
    i++;
  }
  if (!cur) return 0;
  // With the cache at 5, deleting position 3 moves the cached node to 4 and deleting 5 removes it,
  // so both drop it; deleting 7 leaves it right.
  if (list->cacheIndex >= i) llClearCache(list);
  if (prev)
    prev->next = node->next;
  else
    list->head = node->next;
  if (list->tail == node) list->tail = prev;
  if (list->destructor) list->destructor(node->data);
  llNodeFree(list, node);
  if (--list->count == 0) {
    list->head = nullptr;
    list->tail = nullptr;
  }
  return 1;
}

void llDeleteAllItems(LinkedList_t* list) {
  llNode_t* node = list->head;
  while (node) {
    // Saved first, as llNodeFree may release the node.
    llNode_t* next = node->next;
    if (list->destructor) list->destructor(node->data);
    llNodeFree(list, node);
    node = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
  llClearCache(list);
  list->count = 0;
}

llNode_t* llSearchFrom(llNode_t* node, void* key, llSearchCompare_t compare) {
  for (; node; node = node->next)
    if (compare(node->data, key) == DS_CMP_EQUAL) return node;
  return nullptr;
}

llNode_t* llFindItem(LinkedList_t* list, void* key, llSearchCompare_t compare) {
  return llSearchFrom(list->head, key, compare);
}

// Passing the last match as start goes on after it; null starts at the head. For data A, B, A a
// search for A gives the first node, then the third, then null.
llNode_t* llFindItemDup(LinkedList_t* list, llNode_t* start, void* key,
                        llSearchCompare_t compare) {
  return llSearchFrom(start ? start->next : list->head, key, compare);
}

uint32_t llGetNumItems(LinkedList_t* list) { return list->count; }

void* llGetData(LinkedList_t*, llNode_t* node) { return node->data; }

// Null gives the head, so a walk can begin with null; it must stop when null comes back, as
// passing that in would start again.
llNode_t* llGetNextItem(LinkedList_t* list, llNode_t* node) {
  return node ? node->next : list->head;
}

llNode_t* llGetItemAt(LinkedList_t* list, uint32_t index) {
  if (index >= list->count) return nullptr;
  llNode_t* node = list->head;
  uint32_t pos = 0;
  // After a call for 4, index 6 needs two steps from the cached node; index 2 lies before it and
  // is walked from the head, as the links only go forward.
  if (list->cacheNode && list->cacheIndex <= index && list->cacheIndex < list->count) {
    node = list->cacheNode;
    pos = list->cacheIndex;
  }
  while (pos < index) {
    node = node->next;
    pos++;
  }
  list->cacheNode = node;
  list->cacheIndex = index;
  return node;
}

// The merge sort compares nodes; the list's callback compares their data.
struct llSortContext {
  llSortCompare_t compare;
  void* context;
};

// The callback's result passes through unchanged, and the merge sort reads its sign.
int llSortNodes(void* a, void* b, void* ctx) {
  const llSortContext* sc = static_cast<const llSortContext*>(ctx);
  return sc->compare(static_cast<llNode_t*>(a)->data, static_cast<llNode_t*>(b)->data,
                     sc->context);
}

void llSortList(LinkedList_t* list, llSortCompare_t compare, void* context) {
  llClearCache(list);
  llSortContext sc{compare, context};
  void* tail = list->tail;
  list->head = static_cast<llNode_t*>(sortBinMerge(list->head, tail, llSortNodes, &sc));
  list->tail = static_cast<llNode_t*>(tail);
}

int llGetMemPool(LinkedList_t* list) { return list->poolHandle; }

// Turns a signed result into the list codes, where less is 2 and not negative.
dsCompare_t fromCmp(int r) {
  return r < 0 ? DS_CMP_LESS : (r > 0 ? DS_CMP_GREATER : DS_CMP_EQUAL);
}

}  // namespace

static_assert(offsetof(llNode_t, next) == 0, "the merge sort links nodes through their first field");

LinkedList_t* new_LinkedList(void (*destructor)(void* data), int32_t poolHandle) {
  LinkedList_t* list = static_cast<LinkedList_t*>(llAlloc(poolHandle, sizeof(LinkedList_t)));
  if (!list) return nullptr;
  list->llIsEmpty = llIsEmpty;
  list->llInsertAtTop = llInsertAtTop;
  list->llInsertAtBottom = llInsertAtBottom;
  list->llDeleteItem = llDeleteItem;
  list->llDeleteAllItems = llDeleteAllItems;
  list->llFindItem = llFindItem;
  list->llFindItemDup = llFindItemDup;
  list->llGetNumItems = llGetNumItems;
  list->llGetData = llGetData;
  list->llGetNextItem = llGetNextItem;
  list->llGetItemAt = llGetItemAt;
  list->llSortList = llSortList;
  list->llGetMemPool = llGetMemPool;
  list->head = nullptr;
  list->tail = nullptr;
  list->cacheNode = nullptr;
  list->cacheIndex = 0;
  list->count = 0;
  list->poolHandle = poolHandle;
  list->destructor = destructor;
  return list;
}

// A pool-backed list is left untouched, so its element destructor is not called here either.
void delete_LinkedList(LinkedList_t* list) {
  if (!list || list->poolHandle != 0) return;
  llDeleteAllItems(list);
  ZORFREE(list);
}

void StandardFreeDestructor(void* data) {
  if (data) ZORFREE(data);
}

// Matches the data pointer itself, not what it points to.
dsCompare_t ListSearchForPointer(void* a, void* b) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? DS_CMP_LESS : (x > y ? DS_CMP_GREATER : DS_CMP_EQUAL);
}

dsCompare_t ListSearchForString(void* a, void* b) {
  return fromCmp(StrCmp(static_cast<const char*>(a), static_cast<const char*>(b)));
}

dsCompare_t ListSearchForStringi(void* a, void* b) {
  return fromCmp(StriCmp(static_cast<const char*>(a), static_cast<const char*>(b)));
}
