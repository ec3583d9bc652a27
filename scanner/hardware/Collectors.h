// The collectors of this library, one class per group.
#pragma once

#include <string>
#include <vector>

#include "scanner/hardware/KelTable.h"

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

// Group 7: one row per interface of the interface list other than loopback.
class NetworkAdapterGroup : public KelGroup {
 public:
  NetworkAdapterGroup() : KelGroup(KEL_GROUP_NETWORK_ADAPTER, 1) {}
  KelTable* getTable() override;
};
// The interface name getIfcfgMac takes without one (empty; nothing writes it).
extern char IFR_NAME[20];
// The MAC of the address on the interface from the ARP table ("%02X:..." in a new text),
// else from ifconfig for the interface, else the empty text.
char* getMac(const char* ifname, const char* ip);
// The MAC that the interface's ifconfig listing shows, as six upper-case two-digit groups;
// the empty text without one; null when the listing cannot be had.
char* getIfcfgMac(const char* ifname);
// "<driver><instance> <speed>[ Full-Duplex|Half-Duplex][ Link Up|Link Down]" from the
// driver's link parameters, or null.
char* parse_ndd(char* ifname);

// Group 6: one row per IPv4 address of the host's interfaces other than loopback.
class IpAddressGroup : public KelGroup {
 public:
  IpAddressGroup();
  ~IpAddressGroup() override;
  KelTable* getTable() override;
};
// The address of the physical interface under a logical name (a new text, "" without one).
char* findBaseAddr(int sock, char* name);
// The first gateway of the routing table in the address's subnet, other than the address,
// into out (at most len - 1 characters); out untouched without one.
void getGateway(char* out, const int len, const char* ip, const char* mask);
// 1 when a and b lie in one subnet under mask (all dotted quads), else 0.
int match_ips(const char* a, const char* b, const char* mask);
// The gateways of the IPv4 routing table's U and G routes, once while it yields some.
void collectGateways();
// The default IPv4 gateway of the routing table, else of /etc/defaultrouter; "" without.
void getDefaultGateway(char* out, int len);
// The default route's gateway (out untouched without one).
void getRouteDefault(char* out, int len);

// Group 51: one row per IPv6 address of the interface list other than loopback.
class Ipv6AddressGroup : public KelGroup {
 public:
  Ipv6AddressGroup() : KelGroup(KEL_GROUP_IPV6_ADDRESS, 1) {}
  KelTable* getTable() override;
};
// The gateway of an IPv6 address (a prefix length may follow) on the interface into out
// (255 bytes, empty on entry); empty without one.
void getIpv6Gateway(const char* address, const char* ifname, char* out);
// While host is empty: the host name of the address from /etc/hostname6.<ifname>, then
// from /etc/hosts (below the host root), split at its first dot into host and domain
// (255-byte buffers each).
void hostNameFromFiles(const char* ifname, const char* address, char* host, char* domain);
// Tests: the IPv6 gateway table is read again at the next look-up.
void resetIpv6GatewaysForTests();

// Group 5: one row per hard disk and CD-ROM drive of the raw disk devices, then a floppy
// and a PCMCIA row; null without a disk or drive row; empty while a tape-robot backup runs
// (checked when CHECK_ULTRIUM_TAPE_RUNNING is set).
class StorageGroup : public KelGroup {
 public:
  StorageGroup() : KelGroup(KEL_GROUP_STORAGE, 1) {}
  KelTable* getTable() override;
};
// The storage collector's steps.
void clearPreviousDisks();
int foundPreviousDisks(char* digest, char* serial);
int addPreviousDisks(char* digest, char* serial);
KelTableRow* reportPhysHardDisk(char* path, int* index, int* reported, int* ioError);
KelTableRow* reportCDROMs(char* name, int* index, const std::vector<std::string>& listing);
KelTableRow* reportFloppy(int* index);
KelTableRow* reportPCMCIA(int* index);
int isUltrium_tape_LT4772_running();
int getExactMatch(char* line, const char* word);
char* getBanner();
