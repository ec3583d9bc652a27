// The node's restartable restore sessions as the restore engine lists them.
#pragma once

#include "common/cu/curestor.h"

struct RestartList_t {
  unsigned short (*GetNumEntries)(RestartList_t* list);
  // The entry at a 0-based index, or null.
  RestartEntry_t* (*GetItemAt)(RestartList_t* list, unsigned index);
  void* privData;
};
