// The records of one probe run: everything gathered about the host (PlatformInfo) and
// one processor package (PhysicalProcessor).  Integers of -1 are unknown.
#pragma once

#include <string>
#include <vector>

#include "scanner/probe/cpusurvey_kstat.h"
#include "scanner/probe/cpusurvey_raw.h"
#include "scanner/probe/cpusurvey_smbios.h"

// Plain records without code of their own: one PlatformInfo keeps the raw sources side by side,
// with the decoded leaves, SMBIOS data and kernel statistics each in a member of their own, and
// physicalTable holds the packages described from them.
struct PhysicalProcessor {
  CpuSurveyInfo cpuInfo;
  std::string manufacturer = "Unknown";
  std::string family = "Unknown";
  std::string type = "Unknown";
  int totalCores = -1;
  int totalProcs = -1;
  int activeCores = -1;
  int activeProcs = -1;
  int cpuClockMHz = -1;
  int currentCpuClockMHz = -1;
  int busClockMHz = -1;
  std::string brandName;
  std::string signature;
  int chipId = -1;
  int l2CacheSizeKB = -1;
  int l3CacheSizeKB = -1;
  bool is64bit = false;
  int procsPerCore = -1;
  int coresPerPackage = -1;
};

struct PlatformInfo {
  CpuSurveyInfo cpuInfo;
  SmbiosInfo smbios;
  // Empty when the APIC ids were not unique, so its size is no substitute for the processor counts
  // below.
  std::vector<ProcessorInfo> processors;
  HypervisorInfo hypervisor;
  KstatInfo kstat;
  std::string osSystemArch, osKernelMode;
  std::string poolName, zoneName, psetName;
  int numTotalProcessors = -1;
  int numTotalPackages = -1;
  int numTotalCores = -1;
  int numActiveProcessors = -1;
  int numActivePackages = -1;
  int numActiveCores = -1;
  int onlineProcessorCount = -1;
  int busClockMHz = -1;
  int cpuClockMHz = -1;
  // Starts at 0, not at the unknown value -1.
  int affinityMismatch = 0;
  std::vector<PhysicalProcessor> physicalTable;
};
