// Natural merge sort of singly linked chains, and the comparison result shared by
// the list types.
#pragma once

// Result of list and comparator callbacks.
enum dsCompare_t : int {
  DS_CMP_EQUAL = 0,    // the two are equal
  DS_CMP_GREATER = 1,  // the first is greater
  DS_CMP_LESS = 2,     // the first is less
};

// Compare two nodes of a chain: negative, zero or positive as a is less than,
// equal to or greater than b.
typedef int (*sortCompare_t)(void* a, void* b, void* context);

// Sorts the chain starting at first ascending by compare, relinking its nodes in
// place; a node is any record whose first field is the pointer to the next node
// (null at the end).  Returns the new first node and stores the new last node in
// tail (null for an empty chain).  Allocates nothing; an ascending chain costs one
// pass.
void* sortBinMerge(void* first, void*& tail, sortCompare_t compare, void* context);
void* sortBinMerge(void* first, sortCompare_t compare, void* context);
