#include "scanner/probe/cpusurvey_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "scanner/probe/cpusurvey_physical.h"
#include "scanner/probe/cpusurvey_util.h"
#include "scanner/probe/vt/vt.h"

bool fixPlatformTotals(PlatformInfo& info) {
  int activeCores = 0, totalCores = 0, activeProcs = 0, totalProcs = 0;
  for (const PhysicalProcessor& p : info.physicalTable) {
    if (!(p.totalCores >= p.activeCores && p.activeCores >= 1 && p.totalProcs >= p.activeProcs && p.activeProcs >= 1))
      return false;
    totalCores += p.totalCores;
    activeCores += p.activeCores;
    totalProcs += p.totalProcs;
    activeProcs += p.activeProcs;
  }
  info.numActiveCores = activeCores;
  info.numTotalCores = totalCores;
  info.numActiveProcessors = activeProcs;
  info.numTotalProcessors = totalProcs;
  CPUSURVEY_DEBUG("Fixed totals per physical table:\n");
  CPUSURVEY_DEBUG("numActiveCores=%d\n", info.numActiveCores);
  CPUSURVEY_DEBUG("numTotalCores=%d\n", info.numTotalCores);
  CPUSURVEY_DEBUG("numActiveProcessors=%d\n", info.numActiveProcessors);
  CPUSURVEY_DEBUG("numTotalProcessors=%d\n", info.numTotalProcessors);
  return true;
}

MachineTotals machineTotals(const PlatformInfo& info) {
  const SmbiosInfo& s = info.smbios;
  const std::vector<PhysicalProcessor>& table = info.physicalTable;
  MachineTotals t;
  t.biosTotalPackages = s.numTotalPackages;
  t.biosTotalCores = s.numTotalCores;
  t.biosTotalProcs = s.numTotalProcessors;
  t.biosActivePackages = s.numActivePackages;
  t.biosActiveCores = s.numActiveCores;
  t.biosActiveProcs = s.numActiveProcessors;
  int packages = static_cast<int>(table.size());
  CPUSURVEY_DEBUG("Calculating machine totals:\n");
  CPUSURVEY_DEBUG("\t biosTotalPackages  = %d\n", t.biosTotalPackages);
  CPUSURVEY_DEBUG("\t biosTotalCores     = %d\n", t.biosTotalCores);
  CPUSURVEY_DEBUG("\t biosTotalProcs     = %d\n", t.biosTotalProcs);
  CPUSURVEY_DEBUG("\t biosActivePackages = %d\n", t.biosActivePackages);
  CPUSURVEY_DEBUG("\t biosActiveCores    = %d\n", t.biosActiveCores);
  CPUSURVEY_DEBUG("\t biosActiveProcs    = %d\n", t.biosActiveProcs);
  CPUSURVEY_DEBUG("\t physicalTable size = %d\n", packages);

  if (t.biosTotalCores > 0) {
    int cores = 0, procs = 0;
    for (int i = 0; i < packages; ++i) {
      const PhysicalProcessor& p = table[i];
      CPUSURVEY_DEBUG("\t physical proc #%d:\n", i);
      CPUSURVEY_DEBUG("\t totalCores        = %d\n", p.totalCores);
      CPUSURVEY_DEBUG("\t procsPerCore      = %d\n", p.procsPerCore);
      CPUSURVEY_DEBUG("\t numLogicalPerCore = %d\n", p.cpuInfo.numLogicalPerCore);
      CPUSURVEY_DEBUG("\t totalProcs        = %d\n", p.totalProcs);
      if (p.totalCores >= 1) {
        int c = p.totalCores;
        int n = p.procsPerCore >= 1 ? c * p.procsPerCore
                : p.cpuInfo.numLogicalPerCore >= 1 ? c * p.cpuInfo.numLogicalPerCore
                                                   : p.totalProcs;
        cores += c;
        procs += n;
        CPUSURVEY_DEBUG("\t Adding %d cores and %d procs to total\n", c, n);
      }
    }
    CPUSURVEY_DEBUG("Per physical table totals:\n");
    CPUSURVEY_DEBUG("\t biosTotalCores     = %d\n", cores);
    CPUSURVEY_DEBUG("\t biosTotalProcs     = %d\n", procs);
    if (cores > t.biosTotalCores) t.biosTotalCores = cores;
    if (procs > t.biosTotalProcs) t.biosTotalProcs = procs;
    bool fits = !s.chips.empty() && !table.empty() && s.chips[0].totalCores < table[0].totalCores &&
                table[0].totalCores >= 1;
    if (packages < t.biosTotalPackages && fits) t.biosTotalPackages = t.biosTotalCores / table[0].totalCores;
    if (packages < t.biosActivePackages && fits) t.biosActivePackages = packages;
  } else if (s.smbiosMajor > 2 || (s.smbiosMajor == 2 && s.smbiosMinor >= 5)) {
    bool identical = true;
    for (size_t i = 1; i < s.chips.size(); ++i)
      if (s.chips[i].name != s.chips[i - 1].name) identical = false;
    if (s.chips.size() >= table.size() && !table.empty() && table[0].totalCores >= 1 && table[0].totalProcs >= 1 &&
        identical) {
      int sockets = static_cast<int>(s.chips.size());
      int cores = sockets * table[0].totalCores;
      int procs = sockets * table[0].totalProcs;
      CPUSURVEY_DEBUG("Per smbios table totals:\n");
      CPUSURVEY_DEBUG("\t biosTotalPackages  = %d\n", s.numTotalPackages);
      CPUSURVEY_DEBUG("\t biosTotalCores     = %d\n", cores);
      CPUSURVEY_DEBUG("\t biosTotalProcs     = %d\n", procs);
      if (cores > t.biosTotalCores) t.biosTotalCores = cores;
      if (procs > t.biosTotalProcs) t.biosTotalProcs = procs;
    }
  }

  if (t.biosTotalPackages >= t.biosActivePackages &&
      static_cast<unsigned>(t.biosActivePackages) >= static_cast<unsigned>(packages)) {
    CPUSURVEY_DEBUG("Final sanity check ok\n");
  } else {
    CPUSURVEY_DEBUG("ERROR! Final sanity check failed %d %d %d\n", t.biosTotalPackages, t.biosActivePackages, packages);
    t.biosTotalPackages = t.biosActivePackages = -1;
  }
  CPUSURVEY_DEBUG("New machine totals:\n");
  CPUSURVEY_DEBUG("\t biosTotalPackages  = %d\n", t.biosTotalPackages);
  CPUSURVEY_DEBUG("\t biosTotalCores     = %d\n", t.biosTotalCores);
  CPUSURVEY_DEBUG("\t biosTotalProcs     = %d\n", t.biosTotalProcs);
  return t;
}

void fillCacheSizes(PlatformInfo& info) {
  for (PhysicalProcessor& p : info.physicalTable) {
    if (p.l2CacheSizeKB < 0 && p.cpuInfo.L2CacheSize >= 1) p.l2CacheSizeKB = p.cpuInfo.L2CacheSize;
    if (p.l3CacheSizeKB < 0 && p.cpuInfo.L3CacheSize >= 1) p.l3CacheSizeKB = p.cpuInfo.L3CacheSize;
  }
}

namespace {

// Standard error from here on writes nowhere: descriptor 2 is the null device, so no
// file the probe opens later can take its place.
void closeStandardError() {
  fflush(stderr);
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    dup2(fd, 2);
    if (fd != 2) close(fd);
  } else {
    close(2);
  }
}

}  // namespace

int cpusurveyMain(int argc, char** argv) {
  bool unknown = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "-d") || !strcmp(a, "-debug") || !strcmp(a, "--debug") || !strcmp(a, "-dbg") ||
        !strcmp(a, "--dbg")) {
      debug_on = 1;
    } else if (!strcmp(a, "--dumpsmbios")) {
      debug_dump_smbios = 1;
    } else {
      fprintf(stderr, "Unrecognized option: %s. Skipped\n", a);
      unknown = true;
    }
  }
  if (unknown) {
    fputs("Usage:  cpusurvey", stderr);
    fputs(" [-d]\n", stderr);
    fputs("where:\n", stderr);
    fputs("  -d              Turns on debugging. Debug logs are printed to stderr.\n", stderr);
    fputs("\n", stderr);
  }
  if (!debug_on) closeStandardError();

  PlatformInfo info;
  int packages = gatherProcessorInformation(info);
  fixPlatformTotals(info);
  MachineTotals totals = machineTotals(info);
  fillCacheSizes(info);
  int status = packages != 0 ? 0 : 1;
  vtDumpResponse(status, status == 0 ? "Success" : "CPUSURVEY not supported on this platform");
  writeProbeTree(info, totals);
  fflush(stdout);
  CPUSURVEY_DEBUG("\n");
  CPUSURVEY_DEBUG("CPUSURVEY FINISHED\n");
  return 0;
}
