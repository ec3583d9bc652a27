// Snapshot volume lists: the source and target volumes a snapshot is to take, one
// node per volume, with copying that refuses to select a source or target twice,
// duplicate and conflict tests, joining, appending and freeing.  Every string is a
// copy owned by its node, or null (an empty string is never stored).
#pragma once

#include <cstdint>

struct kvtSnapVolumeList_t {
  uint16_t kind;
  kvtSnapVolumeList_t* next;
  char* sourceName;
  char* volumeName;
  char* sourceName2;
  char* name3;
  uint64_t value1;
  char* targetName;
  char* targetName2;
  uint64_t value2;
  uint32_t value3;
  uint16_t value4;
  char* optionName;  // its value, optionValue, travels only with it
  char* name4;
  char* name5;  // copied by the list copy only
  uint16_t values[2];
  uint64_t optionValue;
};

enum : int { SNAP_RC_TWICE = 6054 };  // the same source or target selected twice

// Copies the source list into *target: merge 0 replaces it, merge 1 appends, skipping
// duplicates and refusing conflicts (6054).  0, 6054 or 102; on a failure *target is
// as it was and nothing of the copy remains.
int CopySnapList(kvtSnapVolumeList_t* source, kvtSnapVolumeList_t** target, int merge);
// 1 when a node of list has node's source and target; else 0, with *conflict 1 when
// one shares either.
int IsSnapNodeInList(kvtSnapVolumeList_t* list, kvtSnapVolumeList_t* node, int* conflict);
// Frees every node's strings, and the nodes too when freeNodes is 1.
void freeSnapList(kvtSnapVolumeList_t* list, int freeNodes);
// The second list appended to the first; the second when the first is empty.
kvtSnapVolumeList_t* concatSnapList(kvtSnapVolumeList_t* first, kvtSnapVolumeList_t* second);
void initSnapList(kvtSnapVolumeList_t* list);
// A copy of one node (all but name5) into *copy: 0, or 102.
int copyOneSnapElement(kvtSnapVolumeList_t* node, kvtSnapVolumeList_t** copy);
// Links node at the end of *list.
void appendElementToSnapList(kvtSnapVolumeList_t* node, kvtSnapVolumeList_t** list);
