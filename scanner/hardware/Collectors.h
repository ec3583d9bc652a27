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

// Group 3: one row of physical memory, pages and swap.
class MemoryGroup : public KelGroup {
 public:
  MemoryGroup() : KelGroup(KEL_GROUP_MEMORY, 1) {}
  KelTable* getTable() override;
};

// Group 46: one row of the processors' ticks per state, averaged over the processors.
class CpuMeterGroup : public KelGroup {
 public:
  CpuMeterGroup() : KelGroup(KEL_GROUP_CPU_METER, 1), traceName("CpuMeterGroup") {}
  KelTable* getTable() override;

 private:
  const char* const traceName;
};

// Group 47: one row of the load averages.
class UnixCpuMeterGroup : public KelGroup {
 public:
  UnixCpuMeterGroup() : KelGroup(KEL_GROUP_UNIX_CPU_METER, 1), traceName("UnixCpuMeterGroup") {}
  KelTable* getTable() override;

 private:
  const char* const traceName;
};

// Group 10: one row naming the keyboard; null without a keyboard device.
class KeyboardGroup : public KelGroup {
 public:
  KeyboardGroup() : KelGroup(KEL_GROUP_KEYBOARD, 1) {}
  KelTable* getTable() override;
};
// The description of a keyboard type and layout.
const char* keyboardDescription(int type, int layout, char* buffer, unsigned int size);

// Group 15: one row of the character-type locale and the time zone.
class RegionalGroup : public KelGroup {
 public:
  RegionalGroup() : KelGroup(KEL_GROUP_REGIONAL, 1) {}
  KelTable* getTable() override;
};

// Group 20: one row of the scanner's maker, version, scan and build time and uptime.
class ScanInfoGroup : public KelGroup {
 public:
  ScanInfoGroup() : KelGroup(KEL_GROUP_SCAN_INFO, 1) {}
  KelTable* getTable() override;
};

// Group 1: one row of the machine's identity.
class ComponentIDGroup : public KelGroup {
 public:
  ComponentIDGroup() : KelGroup(KEL_GROUP_COMPONENTID, 1) {}
  KelTable* getTable() override;
};

// Group 19: one row of boot time, run level and node name.
class UnixSystemParamsGroup : public KelGroup {
 public:
  UnixSystemParamsGroup() : KelGroup(KEL_GROUP_UNIX_SYSTEM_PARAMS, 1) {}
  KelTable* getTable() override;
};

// Group 49: one row per guest of the guest file-system table; null without guests.
class VirtualMachineGroup : public KelGroup {
 public:
  VirtualMachineGroup() : KelGroup(KEL_GROUP_VIRTUAL_MACHINE, 1) {}
  KelTable* getTable() override;
};

// Group 27: one row per mounted file system of a known kind, from the mount table.
class PartitionGroup : public KelGroup {
 public:
  PartitionGroup() : KelGroup(KEL_GROUP_PARTITION, 1) {}
  KelTable* getTable() override;
  // The group's "skipRemote" attribute is true, yes or on (blanks and case ignored).
  bool skipRemote();
  // The mount table read ("/proc/self/mounts" unless set; null restores it).
  static void setMountTablePath(const char* path);
};
// The size in kilobytes of the block device behind a mounted resource (its
// /sys/class/block entry below the host root); 0 when it has none.
unsigned long long PhysicalSize(char* deviceName);
// The statvfs time-out in microseconds: "hwscanner.timeout", 5,000,000 without it.
unsigned long GetVEPMaxTimeout();

// Group 29: one row per distinct device directly below a PCI node of the device tree.
class PCIDeviceGroup : public KelGroup {
 public:
  PCIDeviceGroup() : KelGroup(KEL_GROUP_PCI_DEVICE, 1) {}
  KelTable* getTable() override;
};
