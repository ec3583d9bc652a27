// Plain singly linked list of untyped data pointers.  A list is a record made by
// new_LinkedList; its operations are members, called through the list itself:
//   list->llInsertAtBottom(list, data);
// The record and its nodes come from the checked allocator (pool handle 0) or from
// the memory pool named at creation.  The list has no lock.
#pragma once

#include <cstdint>

#include "common/ut/listsort.h"

struct llNode_t {
  llNode_t* next;  // null at the tail
  void* data;
};

// Search callbacks take (item data, key); the search stops at the first 0.
typedef dsCompare_t (*llSearchCompare_t)(void* itemData, void* key);
// Sort callbacks take (first data, second data, context): negative, zero, positive.
typedef int (*llSortCompare_t)(void* a, void* b, void* context);

struct LinkedList_t {
  // 1 when the list holds no item.
  int (*llIsEmpty)(LinkedList_t* list);
  // New node before the head (clears the position cache); null when out of memory.
  llNode_t* (*llInsertAtTop)(LinkedList_t* list, void* data);
  // New node after the tail; null when out of memory.
  llNode_t* (*llInsertAtBottom)(LinkedList_t* list, void* data);
  // 1 when the node was in the list and is removed (its data destroyed), else 0.
  int (*llDeleteItem)(LinkedList_t* list, llNode_t* node);
  // Destroys every item's data, head to tail, and empties the list.
  void (*llDeleteAllItems)(LinkedList_t* list);
  // First node whose data compares 0 with the key; null when none.
  llNode_t* (*llFindItem)(LinkedList_t* list, void* key, llSearchCompare_t compare);
  // As llFindItem, starting after start (at the head when start is null).
  llNode_t* (*llFindItemDup)(LinkedList_t* list, llNode_t* start, void* key,
                             llSearchCompare_t compare);
  uint32_t (*llGetNumItems)(LinkedList_t* list);
  void* (*llGetData)(LinkedList_t* list, llNode_t* node);
  // The node after node; the head when node is null.
  llNode_t* (*llGetNextItem)(LinkedList_t* list, llNode_t* node);
  // Node at index (from 0), null when index >= count; ascending index loops are linear.
  llNode_t* (*llGetItemAt)(LinkedList_t* list, uint32_t index);
  // Sorts the items by relinking their nodes.
  void (*llSortList)(LinkedList_t* list, llSortCompare_t compare, void* context);
  int (*llGetMemPool)(LinkedList_t* list);

  llNode_t* head;           // null when empty
  llNode_t* tail;           // null when empty
  llNode_t* cacheNode;      // node last returned by llGetItemAt, null when clear
  uint32_t cacheIndex;      // its index, 0 when clear
  uint32_t count;           // number of items
  int32_t poolHandle;       // 0: checked allocator; else the pool of record and nodes
  void (*destructor)(void* data);  // element destructor, or null
};

// A new empty list, or null when out of memory.
LinkedList_t* new_LinkedList(void (*destructor)(void* data), int32_t poolHandle);
// Null: nothing.  Pool-backed: nothing (the pool's release frees it, destructors
// are not called).  Otherwise deletes all items and frees the record.
void delete_LinkedList(LinkedList_t* list);
// Frees data with the checked allocator; null is ignored.
void StandardFreeDestructor(void* data);
// The two addresses compared as unsigned numbers.
dsCompare_t ListSearchForPointer(void* a, void* b);
// Narrow strings compared with StrCmp / StriCmp.
dsCompare_t ListSearchForString(void* a, void* b);
dsCompare_t ListSearchForStringi(void* a, void* b);
