// The probe's driver: command line, collection, totals, response header and tree.
#pragma once

#include "scanner/probe/cpusurvey_output.h"
#include "scanner/probe/cpusurvey_platform.h"

// The program: always 0; the result travels in the response header.
int cpusurveyMain(int argc, char** argv);

// Replaces the platform's processor and core totals by the sums over the physical table
// when every package is consistent; false (totals kept) otherwise.
bool fixPlatformTotals(PlatformInfo& info);
// The six machine totals from the SMBIOS summary, weighed against the table.
MachineTotals machineTotals(const PlatformInfo& info);
// Fills each package's unknown cache sizes from its identification record.
void fillCacheSizes(PlatformInfo& info);
