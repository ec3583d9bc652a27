// The collectors of this library, one class per group, and the placeholder that answers
// for the groups whose collectors are not built yet.
#pragma once

#include "scanner/hardware/KelTable.h"

// Every group without a collector of its own: getTable traces that the collector is
// missing (at MIN) and returns null.
class PlaceholderGroup : public KelGroup {
 public:
  explicit PlaceholderGroup(unsigned long groupId) : KelGroup(groupId, 1) {}
  KelTable* getTable() override;
};
