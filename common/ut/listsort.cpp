// Merge sort of chains linked through their first field.
#include "common/ut/listsort.h"

#include "common/ut/listsortimpl.h"

namespace {

// Lets naturalMergeSort order records of different types by viewing each as a ChainNode, so only
// the leading link is touched here; the overload without tail calls the other and drops the last
// node.
struct ChainNode {
  ChainNode* next;
};

}  // namespace

void* sortBinMerge(void* first, void*& tail, sortCompare_t compare, void* context) {
  ChainNode* last = nullptr;
  ChainNode* head = listsort::naturalMergeSort(
      static_cast<ChainNode*>(first), last, [](ChainNode* n) -> ChainNode*& { return n->next; },
      [&](ChainNode* a, ChainNode* b) { return compare(a, b, context); });
  tail = last;
  return head;
}

void* sortBinMerge(void* first, sortCompare_t compare, void* context) {
  void* tail = nullptr;
  return sortBinMerge(first, tail, compare, context);
}
