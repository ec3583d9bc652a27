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

struct VtExecInfo;

// The probe's parsed response, run once per process when the run succeeds (again on the
// next call while it fails); never released.  Null while the probe cannot be run.
VtExecInfo* getCpusurveyVT();
// Tests and fuzzing: the kept result replaced by info (the old one deleted; null runs the
// probe again on the next call).
void setCpusurveyVTForTests(VtExecInfo* info);

// Group 2: one row per processor core, from the probe's tree.
class ProcessorGroup : public KelGroup {
 public:
  ProcessorGroup() : KelGroup(KEL_GROUP_PROCESSOR, 1) {}
  KelTable* getTable() override;
};

// Group 44: one row per processor package, from the probe's tree.
class PhysicalProcessorGroup : public KelGroup {
 public:
  PhysicalProcessorGroup() : KelGroup(KEL_GROUP_PHYSICAL_PROCESSOR, 1) {}
  KelTable* getTable() override;
};

// A request to the firmware device tree: the value area follows the size.
struct openpromio {
  unsigned int oprom_size;
  char oprom_array[4];
};
// A zero-filled request of size value bytes (size + 8 bytes in all).
openpromio* opp_zalloc(unsigned int size);
void opp_free(openpromio* record);
// The next sibling (0 gives the root node) and the first child of a node through the
// firmware device open as fd; 0 when there is none, -1 on failure.
int peer(int nodeId, int fd);
int child(int nodeId, int fd);

// Group 4: one row of the running system's name, release, version, architecture.
class OperatingSystemGroup : public KelGroup {
 public:
  OperatingSystemGroup() : KelGroup(KEL_GROUP_OPERATING_SYSTEM, 1) {}
  KelTable* getTable() override;
};
// The operating-system type enumeration's value for a system name (compared without
// regard to case); 1 "Unknown" when it has none.
unsigned long osTypeFromName(const char* name);

// Group 34: one row of zone, pool and capacities.
class LParGroup : public KelGroup {
 public:
  LParGroup() : KelGroup(KEL_GROUP_LPAR, 1) {}
  KelTable* getTable() override;
};

// The zone facts of the Lpar collector.
struct SunLparInfo {
  SunLparInfo();
  char zoneName[100];
  char poolId[100];
  int nodeCapacity;
  int zoneCapacity;
  int poolCapacity;
  bool zonesSupported;
  bool poolDetected;
  bool isGlobalZone;
};
void getZoneInfo(SunLparInfo* info);
// Drops one carriage return at the end, then blanks at both ends.
void trimInPlace(char* text);
