// Snapshot volume lists.
#include "common/cu/snaplist.h"

#include <cstring>

#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Copies, compares, joins and frees singly linked lists of volume nodes. CopySnapList collects its
// copies in a separate list, testing nodes with IsSnapNodeInList when merging, and touches the
// target only after the last copy has succeeded. Names are compared as exact text, and a null name
// matches nothing, not even another null.
bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// A copy of s in *out (null for a null or empty s): false without memory.
bool dupField(const char* s, char** out) {
  *out = nullptr;
  if (s == nullptr || s[0] == '\0') return true;
  const size_t n = std::strlen(s) + 1;
  *out = static_cast<char*>(zorMalloc(n, trSrcFile, __LINE__));
  if (*out == nullptr) return false;
  std::memcpy(*out, s, n);
  return true;
}

// Pointers are reset after freeing, so a node that the caller keeps can go through here again
// without a double free.
void freeStrings(kvtSnapVolumeList_t* n) {
  for (char** s : {&n->sourceName, &n->volumeName, &n->sourceName2, &n->name3, &n->targetName, &n->targetName2,
                   &n->optionName, &n->name4, &n->name5}) {
    if (*s) zorFree(*s, trSrcFile, __LINE__);
    *s = nullptr;
  }
}

// One node copied; withName5 for the list copy.  0 or 102.
int copyNode(const kvtSnapVolumeList_t* from, bool withName5, kvtSnapVolumeList_t** copy) {
  *copy = nullptr;
  // Zeroed memory gives null strings and a null next, which is what lets freeStrings run on a
  // half-copied node.
  auto* n = static_cast<kvtSnapVolumeList_t*>(zorCalloc(1, sizeof(kvtSnapVolumeList_t), trSrcFile, __LINE__));
  if (n == nullptr) return RC_NO_MEMORY;
  n->kind = from->kind;
  n->value1 = from->value1;
  n->value2 = from->value2;
  n->value3 = from->value3;
  n->value4 = from->value4;
  n->values[0] = from->values[0];
  n->values[1] = from->values[1];
  // The chain stops at the first failed allocation; fields not reached, and name5 when it is not
  // wanted, stay null.
  bool ok = dupField(from->sourceName, &n->sourceName) && dupField(from->volumeName, &n->volumeName) &&
            dupField(from->sourceName2, &n->sourceName2) && dupField(from->name3, &n->name3) &&
            dupField(from->targetName, &n->targetName) && dupField(from->targetName2, &n->targetName2) &&
            dupField(from->optionName, &n->optionName) && dupField(from->name4, &n->name4) &&
            (!withName5 || dupField(from->name5, &n->name5));
  if (!ok) {
    freeStrings(n);
    zorFree(n, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  if (n->optionName != nullptr) n->optionValue = from->optionValue;
  *copy = n;
  return 0;
}

}  // namespace

void initSnapList(kvtSnapVolumeList_t*) {}

// The first node that shares either name settles the answer and later nodes are not looked at.
// With (A,X) in the list, (A,X) gives 1, (A,Y) gives 0 with conflict 1, and (B,Y) gives 0 with
// conflict 0.
int IsSnapNodeInList(kvtSnapVolumeList_t* list, kvtSnapVolumeList_t* node, int* conflict) {
  if (conflict) *conflict = 0;
  if (node == nullptr) return 0;
  for (kvtSnapVolumeList_t* e = list; e; e = e->next) {
    const bool src = same(e->sourceName, node->sourceName);
    const bool tgt = same(e->targetName, node->targetName);
    if (src && tgt) return 1;
    if (src || tgt) {
      if (conflict) *conflict = 1;
      return 0;
    }
  }
  return 0;
}

void freeSnapList(kvtSnapVolumeList_t* list, int freeNodes) {
  while (list) {
    // Read before the node is freed, since list->next is gone afterwards.
    kvtSnapVolumeList_t* next = list->next;
    freeStrings(list);
    if (freeNodes == 1) zorFree(list, trSrcFile, __LINE__);
    list = next;
  }
}

// Relinks without copying, so the joined list shares its nodes with both arguments; the two must
// not have a node in common or the chain would loop.
kvtSnapVolumeList_t* concatSnapList(kvtSnapVolumeList_t* first, kvtSnapVolumeList_t* second) {
  if (first == nullptr) return second;
  kvtSnapVolumeList_t* last = first;
  while (last->next) last = last->next;
  last->next = second;
  return first;
}

void appendElementToSnapList(kvtSnapVolumeList_t* node, kvtSnapVolumeList_t** list) {
  if (node == nullptr || list == nullptr) return;
  // Cuts off whatever followed the node; to join a whole chain, use concatSnapList.
  node->next = nullptr;
  kvtSnapVolumeList_t** at = list;
  while (*at) at = &(*at)->next;
  *at = node;
}

int copyOneSnapElement(kvtSnapVolumeList_t* node, kvtSnapVolumeList_t** copy) {
  if (node == nullptr || copy == nullptr) return RC_INVALID_PARM;
  return copyNode(node, false, copy);
}

int CopySnapList(kvtSnapVolumeList_t* source, kvtSnapVolumeList_t** target, int merge) {
  if (target == nullptr) return RC_INVALID_PARM;
  kvtSnapVolumeList_t* fresh = nullptr;
  int added = 0;
  for (kvtSnapVolumeList_t* s = source; s; s = s->next) {
    if (merge == 1) {
      int conflict = 0;
      if (IsSnapNodeInList(*target, s, &conflict)) {
        TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "CopyVolumeList(): '%s' is already in the list.\n",
                 s->sourceName ? s->sourceName : "");
        continue;
      }
      // Each call resets conflict to 0, so a conflict found against the target must skip this
      // second test or it would be lost.
      if (!conflict && IsSnapNodeInList(fresh, s, &conflict)) {
        TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "CopyVolumeList(): '%s': duplicate in the new list.\n",
                 s->sourceName ? s->sourceName : "");
        continue;
      }
      if (conflict) {
        TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "CopyVolumeList(): '%s' selects a source or target twice.\n",
                 s->sourceName ? s->sourceName : "");
        freeSnapList(fresh, 1);
        return SNAP_RC_TWICE;
      }
    }
    kvtSnapVolumeList_t* n = nullptr;
    if (copyNode(s, true, &n) != 0) {
      TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "CopyVolumeList(): No more memory\n");
      freeSnapList(fresh, 1);
      return RC_NO_MEMORY;
    }
    appendElementToSnapList(n, &fresh);
    ++added;
  }
  // A null source leaves *target untouched in both modes; merge 0 does not empty it.
  if (source == nullptr) return 0;
  if (merge == 1) {
    *target = concatSnapList(*target, fresh);
  } else {
    // The copy replaces the target list, which the caller still owns.
    *target = fresh;
  }
  TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "CopyVolumeList(): %d volumes added.\n", added);
  return 0;
}
