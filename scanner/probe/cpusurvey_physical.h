// Collection: the physical processor table (by binding to every logical processor, or
// from the kernel's statistics alone), the machine totals, the operating system's counts
// and the zone, pool and processor set the probe runs in.
#pragma once

#include <cstdio>
#include <string>

#include "scanner/probe/cpusurvey_platform.h"

// Fills info; the number of packages in its physical table.
int gatherProcessorInformation(PlatformInfo& info);
// The table by binding (way A), else from the kernel statistics (way B); false when
// neither builds one.
bool buildPhysicalProcessorTable(PlatformInfo& info);
// One ProcessorInfo per logical processor the probe can bind to; false when the APIC ids
// are not unique (processors is then empty).
bool getAllCpusurvey(PlatformInfo& info);
// Whether a child process can bind to processor cpu.
bool testBind(int cpu);
// The table from the kernel's cpu_info statistics.
bool useKstatInfo(PlatformInfo& info);
// Lowers each package's logical-processor total to the kernel's chip record.
void fix_HT(PlatformInfo& info);
// The processor set of pool in a resource-pool listing; "" when the pool's block names
// none.
std::string psetOfPool(FILE* listing, const std::string& pool);
