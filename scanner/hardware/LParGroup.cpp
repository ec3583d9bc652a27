// The Lpar table: zone and pool, the node's, partition's and pool's capacities from the
// probe's processor counts, and the serial number of the SMBIOS tables.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "scanner/hardware/Collectors.h"
#include "scanner/hardware/Smbios.h"
#include "scanner/hardware/Zones.h"
#include "scanner/logging/wrapper/CLogWrapper.h"
#include "scanner/probe/vt/vt.h"

namespace {

const char kUnit[] = "hardware/LParGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

}  // namespace

// -1 marks a capacity as unknown; the names start empty and the flags false, which is also what
// remains when zones are not supported.
SunLparInfo::SunLparInfo()
    : zoneName{}, poolId{}, nodeCapacity(-1), zoneCapacity(-1), poolCapacity(-1), zonesSupported(false),
      poolDetected(false), isGlobalZone(false) {}

// Cuts one final carriage return, then white space at both ends, within the same buffer. "  AB \r"
// becomes "  AB ", then "AB ", then "AB". Null is accepted, so strings that were not supplied can
// be passed.
void trimInPlace(char* text) {
  if (!text || !*text) return;
  size_t n = strlen(text);
  if (text[n - 1] == '\r') text[--n] = 0;
  size_t start = 0;
  while (start < n && isspace(static_cast<unsigned char>(text[start]))) ++start;
  // The ranges overlap, hence memmove; the extra byte carries the closing null. For text that is
  // all white space only that null moves, leaving an empty string.
  memmove(text, text + start, n - start + 1);
  n -= start;
  while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = 0;
}

// Reads nodeCapacity as the caller left it and derives the zone's and pool's from it. The order
// matters: the zone copies the node's value, the pool copies the zone's, and only then may the
// node's be reset. In a non-global zone with a pool, 8 on entry ends as zone 8, pool 8, node -1.
void getZoneInfo(SunLparInfo* info) {
  const char* m = "getZoneInfo()";
  Hw()->traceMAX(__LINE__, kUnit, m, "node capacity on start=%d", info->nodeCapacity);
  slm_zones_init();
  info->zonesSupported = slm_zones_supported() != 0;
  if (!info->zonesSupported) return;
  Hw()->traceMAX(__LINE__, kUnit, m, "zones are supported");
  slm_zones_getzonename(info->zoneName, sizeof info->zoneName);
  Hw()->traceMAX(__LINE__, kUnit, m, "zone name='%s'", info->zoneName);
  info->isGlobalZone = slm_zones_isglobal() != 0;
  if (!info->isGlobalZone) {
    Hw()->traceMAX(__LINE__, kUnit, m, "zone is non-global, node capacity is actually the zone capacity");
    info->zoneCapacity = info->nodeCapacity;
  } else {
    Hw()->traceMAX(__LINE__, kUnit, m, "zone is global, getting zone capacity...");
    long count = 0;
    // If the query fails the zone capacity keeps its earlier value.
    if (slm_zones_getlparcapacity(&count) == 0) info->zoneCapacity = static_cast<int>(count);
  }
  Hw()->traceMAX(__LINE__, kUnit, m, "zone capacity=%d", info->zoneCapacity);
  info->poolDetected = slm_zones_getpoolid(info->poolId, sizeof info->poolId) == 0;
  if (info->poolDetected) {
    Hw()->traceMAX(__LINE__, kUnit, m, "pool id='%s'", info->poolId);
    info->poolCapacity = info->zoneCapacity;
    Hw()->traceMAX(__LINE__, kUnit, m, "pool capacity=%d", info->poolCapacity);
    if (!info->isGlobalZone) {
      Hw()->traceMAX(__LINE__, kUnit, m, "invalidated node capacity");
      // Inside a pool the count seen from a non-global zone says nothing about the whole node, so
      // it goes back to unknown.
      info->nodeCapacity = -1;
    }
  } else {
    Hw()->traceMAX(__LINE__, kUnit, m, "no pool detected");
    // Clears whatever the failed call may have left, so that the table shows an empty pool id.
    info->poolId[0] = 0;
    info->poolCapacity = -1;
  }
}

KelTable* LParGroup::getTable() {
  const char* m = "getTable()";
  SunLparInfo zone;
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "LParGroup");
  char *manufacturer = nullptr, *product = nullptr, *type = nullptr, *version = nullptr, *serial = nullptr;
  // A failure here is only traced. The processor counts do not depend on SMBIOS_GetSystemInfo, so
  // the table is still built.
  if (SMBIOS_GetSystemInfo(&manufacturer, &product, &type, &version, &serial) != 0) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Unable to READ the SMBIOS INFO");
  } else {
    for (char* t : {manufacturer, product, version, serial, type}) trimInPlace(t);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Manufacter=<%s>", manufacturer);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Product=<%s>", product);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Version=<%s>", version);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware SerialNumber=<%s>", serial);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Type=<%s>", type);
  }
  // Frees the five strings; free ignores null. Every return below must call it, and not before the
  // serial number has been put into its attribute.
  auto release = [&] {
    for (char* t : {manufacturer, product, type, version, serial}) free(t);
  };
  // The table takes the names and flags from this call; its capacities are worked out from the
  // probe's counts below.
  getZoneInfo(&zone);
  VtExecInfo* vt = getCpusurveyVT();
  if (!vt || vt->result != 0 || !vt->root) {
    if (!vt)
      Hw()->traceMIN(__LINE__, kUnit, m, "[E] %s", "Cannot execute VT command");
    else
      Hw()->traceMIN(__LINE__, kUnit, m, "[E] VT command returned %d data=%p", vt->result, static_cast<void*>(vt->root));
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "LParGroup");
    release();
    return nullptr;
  }
  const char* pt = "ProcessorTable";
  // -1 stands for a count the probe does not give, here and in the look-ups that follow.
  int activePackages = vtGetValue(vt, pt, "ActivePackageCount", -1);
  int totalPackages = vtGetValue(vt, pt, "TotalPackageCount", -1);
  int activeCores = vtGetValue(vt, pt, "ActiveCoreCount", -1);
  int totalCores = vtGetValue(vt, pt, "TotalCoreCount", -1);
  int online = vtGetValue(vt, pt, "OnlineProcessorCount", -1);
  if (online <= 0) online = vtGetValue(vt, pt, "ActiveProcessorCount", -1);
  Hw()->traceMAX(__LINE__, kUnit, m, "CPUSURVEY numActivePackages=%d numTotalPackages=%d numActiveCores=%d numTotalCores=%d",
                 activePackages, totalPackages, activeCores, totalCores);
  // Kept before activeCores is raised to the sum over the chips, because attribute 25 carries the
  // probe's own figure.
  const int reportedActiveCores = activeCores;
  float packageSum = 0.0f, coreSum = 0.0f;
  int summedTotalCores = 0, summedActiveCores = 0;
  int examined = 0;
  const VtNode* table = vtGetNode(vt, pt, 0);
  if (!table) {
    Hw()->traceMIN(__LINE__, kUnit, m, "[E] Failed to get ProcessorTable");
  } else {
    // examined moves on only when a pass completes, so a break leaves it at the failing chip. With
    // 4 packages and a fault at chip 2 it stays 2, and the test against totalPackages below then
    // leaves the capacities out. A missing table leaves it 0, with the same effect.
    for (int c = 0; c < totalPackages; ++c, examined = c) {
      const VtNode* chip = table->getChild("Processor", c);
      Hw()->traceMAX(__LINE__, kUnit, m, "CPUSURVEY CHIP%d=%p", c, static_cast<const void*>(chip));
      if (!chip) {
        Hw()->traceMIN(__LINE__, kUnit, m, "[E] CHIP#%d failed to get CPUSURVEY info", c);
        break;
      }
      int tp = chip->getValue(nullptr, "TotalProcCount", -1);
      int ap = chip->getValue(nullptr, "ActiveProcCount", -1);
      int tc = chip->getValue(nullptr, "TotalCoreCount", -1);
      int ac = chip->getValue(nullptr, "ActiveCoreCount", -1);
      int ppc = chip->getValue(nullptr, "ProcsPerCore", -1);
      Hw()->traceMAX(__LINE__, kUnit, m,
                     "CHIP#%d total procs=%d active procs=%d total cores=%d active cores=%d procs per core=%d", c, tp,
                     ap, tc, ac, ppc);
      if (ppc <= 0 && tp > 0 && tc > 0) Hw()->traceMAX(__LINE__, kUnit, m, "calculated procsPerCore=%d", tp / tc);
      // A missing count reads as -1 and ends the loop; 0 is accepted as a real count.
      if (ap < 0 || ac < 0) {
        Hw()->traceMIN(__LINE__, kUnit, m, "[E] CHIP#%d incorrect CPUSURVEY info", c);
        break;
      }
      // The test keeps a missing total, -1, from lowering the sum.
      if (tc > 0) summedTotalCores += tc;
      summedActiveCores += ac;
      // A partly active chip counts as its share of a package: 2 of 8 cores give 0.25, while 8 of
      // 8 give 1.
      float pkg = (ac > 0 && ac < tc) ? static_cast<float>(ac) / static_cast<float>(tc) : 1.0f;
      float core = ac > 0 ? static_cast<float>(ac) : 0.0f;
      Hw()->traceMAX(__LINE__, kUnit, m, "CHIP#%d pkg cap=%f core cap=%f", c, static_cast<double>(pkg),
                     static_cast<double>(core));
      packageSum += pkg;
      coreSum += core;
    }
  }
  int biosProcs = vtGetValue(vt, pt, "BiosTotalProcessorCount", -1);
  int biosCores = vtGetValue(vt, pt, "BiosTotalCoreCount", -1);
  int biosPackages = vtGetValue(vt, pt, "BiosTotalPackageCount", -1);
  int biosActiveCores = vtGetValue(vt, pt, "BiosActiveCoreCount", -1);
  int biosActivePackages = vtGetValue(vt, pt, "BiosActivePackageCount", -1);
  // The larger of the table's total and the sum over the chips is taken: 8 reported and 16 summed
  // give 16. This has to precede the use of totalCores as the node's cores.
  if (summedTotalCores > totalCores) totalCores = summedTotalCores;
  if (summedActiveCores > activeCores) activeCores = summedActiveCores;
  Hw()->traceMAX(__LINE__, kUnit, m, "CPUSURVEY fixed numTotalCores=%d numActiveCores=%d", totalCores, activeCores);

  KelTable* out = new KelTable(getGroupId(), getGroupVersion());
  KelTableRow* row = new KelTableRow();
  if (examined < totalPackages) {
    Hw()->traceMIN(__LINE__, kUnit, m, "ERROR! Part of LparGroup will not be filled in because of incorrect CPUSURVEY data");
  } else {
    // Capacities that the cases below do not set go into the table as -1.
    float node = -1.0f, nodeCores = -1.0f, lpar = -1.0f, lparCores = -1.0f, pool = -1.0f, poolCores = -1.0f;
    const char* pset = vtGetValue(vt, "Lpar", "Pset", "");
    // Without zones only the node is filled. The global zone sees the whole machine, so it gives
    // both: 2 packages with 4 of 8 cores active each make node 2 and 16 cores, partition 1.0 and 8
    // cores. A non-global zone gives its own sums, and the node's only if no pool hides the rest.
    if (!zone.zonesSupported) {
      node = static_cast<float>(totalPackages);
      nodeCores = static_cast<float>(totalCores);
    } else if (zone.isGlobalZone) {
      node = static_cast<float>(totalPackages);
      nodeCores = static_cast<float>(totalCores);
      lpar = packageSum;
      lparCores = coreSum;
    } else {
      if (packageSum > 0.0f) lpar = packageSum;
      if (coreSum > 0.0f) lparCores = coreSum;
      if (!zone.poolDetected) {
        Hw()->traceMAX(__LINE__, kUnit, m, "pools not active, assume node capacity is same as zone's");
        if (totalPackages > 0) node = static_cast<float>(totalPackages);
        if (totalCores > 0) nodeCores = static_cast<float>(totalCores);
      }
    }
    // The pool repeats the partition's figures, so this must come after they are set.
    if (zone.zonesSupported && zone.poolDetected) {
      pool = lpar;
      poolCores = lparCores;
    }
    // The SMBIOS count can only lower the node's: 2 becomes 1 if one package is active. A missing
    // count (-1) fails the first test, and an unknown node (-1) is never replaced, because no
    // positive count is below it.
    if (biosActivePackages > 0 && static_cast<float>(biosActivePackages) < node) {
      Hw()->traceMAX(__LINE__, kUnit, m, "Updating nodeCapacity from %d to %d per SMBIOS", static_cast<int>(node),
                     biosActivePackages);
      node = static_cast<float>(biosActivePackages);
    }
    if (biosActiveCores > 0 && static_cast<float>(biosActiveCores) < nodeCores) {
      Hw()->traceMAX(__LINE__, kUnit, m, "Updating nodeCapacityInCores from %d to %d per SMBIOS",
                     static_cast<int>(nodeCores), biosActiveCores);
      nodeCores = static_cast<float>(biosActiveCores);
    }
    row->addAttrib(new KelTableAttrib(2, static_cast<const char*>(zone.zoneName)));
    row->addAttrib(new KelTableAttrib(3, static_cast<const char*>(zone.poolId)));
    row->addAttrib(new KelTableAttrib(4, node));
    row->addAttrib(new KelTableAttrib(8, nodeCores));
    row->addAttrib(new KelTableAttrib(5, lpar));
    row->addAttrib(new KelTableAttrib(9, lparCores));
    row->addAttrib(new KelTableAttrib(6, pool));
    row->addAttrib(new KelTableAttrib(10, poolCores));
    row->addAttrib(new KelTableAttrib(33, pset));
    row->addAttrib(new KelTableAttrib(32, zone.zonesSupported ? "Zone" : ""));
  }
  // The attributes from here on are added even when the chip data was rejected. The casts choose
  // the float constructor; a plain int would be ambiguous among the numeric ones.
  row->addAttrib(new KelTableAttrib(11, static_cast<float>(online)));
  row->addAttrib(new KelTableAttrib(24, static_cast<float>(online)));
  row->addAttrib(new KelTableAttrib(25, static_cast<float>(reportedActiveCores)));
  row->addAttrib(new KelTableAttrib(26, static_cast<float>(activePackages)));
  row->addAttrib(new KelTableAttrib(7, serial ? static_cast<const char*>(serial) : ""));
  row->addAttrib(new KelTableAttrib(29, static_cast<float>(biosProcs)));
  row->addAttrib(new KelTableAttrib(30, static_cast<float>(biosCores)));
  row->addAttrib(new KelTableAttrib(31, static_cast<float>(biosPackages)));
  out->addRow(row);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "LParGroup");
  // Comes after the last use of serial, which attribute 7 reads.
  release();
  return out;
}
