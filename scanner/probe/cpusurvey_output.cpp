/*
 * Turns the collected platform data into trees of named integers and strings and prints them. Each
 * build function allocates a node, fills it and returns it, and the caller either attaches it to a
 * parent with addChild or, as writeProbeTree does with the top-level nodes, dumps and deletes it.
 * The processor table pulls in one subtree per package, which in turn pulls in the feature flags.
 * The data is only read here, so it must be complete before writeProbeTree is called.
 */
#include "scanner/probe/cpusurvey_output.h"

#include <cstdio>
#include <cstring>

#include "scanner/probe/cpusurvey_brand.h"

namespace {

void addInt(VtNode* n, const char* name, int v) { n->addValue(VtVariant::makeInt(name, v)); }
void addString(VtNode* n, const char* name, const std::string& s) { n->addValue(VtVariant::makeString(name, s.c_str())); }

// A flag is written only when its bit is set and condition holds; otherwise no value is added at
// all, not even a 0. A reader of the tree therefore cannot tell a clear bit from one that was
// skipped because of the vendor.
void addFeatureFlag(VtNode* n, uint32_t word, const char* name, unsigned bit, bool condition) {
  if (condition && ((word >> bit) & 1)) addInt(n, name, 1);
}

// The values placed directly on the node are those settled for the package, while the CPUSURVEY,
// L2Cache and L3Cache children carry the fields of its cpuInfo. The two can differ: on the kstat
// route, packages with differing brands keep a default cpuInfo although their core and processor
// counts are filled in.
VtNode* buildProcessorNode(const PlatformInfo& info, const PhysicalProcessor& p) {
  VtNode* n = new VtNode("Processor");
  addString(n, "Manufacturer", p.manufacturer);
  addString(n, "Family", p.family);
  addString(n, "Type", p.type);
  addInt(n, "CpuClockMHz", p.cpuClockMHz);
  addInt(n, "CurrentCpuClockMHz", p.currentCpuClockMHz);
  addInt(n, "BusClockMHz", p.busClockMHz);
  addInt(n, "L2CacheSizeKB", p.l2CacheSizeKB);
  addInt(n, "L3CacheSizeKB", p.l3CacheSizeKB);
  addInt(n, "TotalCoreCount", p.totalCores);
  addInt(n, "ActiveCoreCount", p.activeCores);
  addInt(n, "TotalProcCount", p.totalProcs);
  addInt(n, "ActiveProcCount", p.activeProcs);
  int procsPerCore = p.procsPerCore;
  // Derived only when the package has no count of its own and both totals are positive, which also
  // rules out a division by zero. With 16 processors on 8 cores it gives 2; otherwise the value
  // below 1 is written as it is.
  if (procsPerCore < 1 && p.totalCores > 0 && p.totalProcs > 0) procsPerCore = p.totalProcs / p.totalCores;
  addInt(n, "ProcsPerCore", procsPerCore);
  addString(n, "BrandName", p.brandName);
  addString(n, "Signature", p.signature);
  addInt(n, "Is64bit", p.is64bit ? 1 : 0);

  const CpuSurveyInfo& c = p.cpuInfo;
  VtNode* cs = new VtNode("CPUSURVEY");
  addString(cs, "VendorId", c.vendor);
  addString(cs, "BrandString", c.cpuBrandString);
  char sig[16];
  snprintf(sig, sizeof sig, "0x%08X", c.cpuSignature);
  addString(cs, "Signature", sig);
  addInt(cs, "Family", c.cpuFamily);
  addInt(cs, "Model", c.cpuModel);
  addInt(cs, "Stepping", c.cpuStepping);
  addInt(cs, "BrandId", c.brandId);
  addInt(cs, "CorePerPackageCount", c.numCoresPerChip);
  addInt(cs, "HtPerCoreCount", c.numLogicalPerCore);
  addInt(cs, "ApicIdCount", c.apicIdCount);
  int ext = getCpuExtBrand(&c, info.numActivePackages);
  addInt(cs, "ExtBrand", ext);
  const char* extText = getCpuExtBrandString(ext);
  // A null text must become an empty one first, since a std::string cannot be built from a null
  // pointer.
  addString(cs, "ExtBrandString", extText ? extText : "");
  n->addChild(cs);

  VtNode* l2 = new VtNode("L2Cache");
  addInt(l2, "Size", c.L2CacheSize);
  addInt(l2, "LineSize", c.L2CacheLineSize);
  addInt(l2, "Associativity", c.L2CacheAssociativity);
  n->addChild(l2);
  VtNode* l3 = new VtNode("L3Cache");
  addInt(l3, "Size", c.L3CacheSize);
  addInt(l3, "LineSize", c.L3CacheLineSize);
  addInt(l3, "Associativity", c.L3CacheAssociativity);
  n->addChild(l3);
  n->addChild(buildFeaturesNode(c));
  return n;
}

}  // namespace

void addFeatureFlags(VtNode* n, const CpuSurveyInfo& c) {
  bool intel = strcmp(c.vendor, "GenuineIntel") == 0;
  bool amd = strcmp(c.vendor, "AuthenticAMD") == 0;
  static const char* const kEdxLow[] = {"FPU", "VME", "DE", "PSE", "TSC", "MSR", "PAE", "MCE", "CX8", "APIC"};
  // Here the index into the names is the bit number itself. Bit 10 has no name and is left out,
  // which is why the next table starts at 11.
  for (unsigned b = 0; b < 10; ++b) addFeatureFlag(n, c.featureEdx, kEdxLow[b], b, true);
  static const char* const kEdxMid[] = {"SEP", "MTRR", "PGE", "MCA", "CMOV", "PAT", "PSE-36", "PSN", "CLFSH"};
  // The names start at bit 11, so bit 15 takes index 4, "CMOV". The loop bounds and the offset
  // must change together with the table, or flags get the wrong names. Bit 20 is the next gap.
  for (unsigned b = 11; b < 20; ++b) addFeatureFlag(n, c.featureEdx, kEdxMid[b - 11], b, true);
  static const char* const kEdxHigh[] = {"DS", "ACPI", "MMX", "FXSR", "SSE", "SSE2", "SS", "HTT"};
  // Same scheme with offset 21: bit 26 takes index 5, "SSE2". Bits 29 and 31 follow separately
  // because they depend on the vendor.
  for (unsigned b = 21; b < 29; ++b) addFeatureFlag(n, c.featureEdx, kEdxHigh[b - 21], b, true);
  addFeatureFlag(n, c.featureEcx, "SSE3", 0, true);
  addFeatureFlag(n, c.featureEcx, "CX16", 13, true);
  addFeatureFlag(n, c.featureEdx, "TM", 29, intel);
  addFeatureFlag(n, c.featureEdx, "PBE", 31, intel);
  addFeatureFlag(n, c.featureEcx, "MONITOR", 3, intel);
  addFeatureFlag(n, c.featureEcx, "DS-CPL", 4, intel);
  addFeatureFlag(n, c.featureEcx, "EST", 7, intel);
  addFeatureFlag(n, c.featureEcx, "TM2", 8, intel);
  addFeatureFlag(n, c.featureEcx, "CID", 10, intel);
  addFeatureFlag(n, c.featureEcx, "xTPR", 14, intel);
  addFeatureFlag(n, c.extFeatureEdx, "SYSCALL", 11, true);
  addFeatureFlag(n, c.extFeatureEdx, "XD", 20, true);
  // Bit 29 of this word goes out under a vendor's own name, "IEM64T" for Intel and "LM" for AMD
  // further down. At most one of the two appears, and neither does for another vendor.
  addFeatureFlag(n, c.extFeatureEdx, "IEM64T", 29, intel);
  addFeatureFlag(n, c.extFeatureEdx, "AMD-ExtMMX", 22, amd);
  addFeatureFlag(n, c.extFeatureEdx, "AMD-Ext3DNow", 30, amd);
  addFeatureFlag(n, c.extFeatureEdx, "AMD-3DNow", 31, amd);
  addFeatureFlag(n, c.extFeatureEdx, "LM", 29, amd);
  static const char* const kApm[] = {"AMD-APM-TS", "AMD-APM-FID", "AMD-APM-VID", "AMD-APM-TTP", "AMD-APM-TM", "AMD-APM-STC"};
  for (unsigned b = 0; b < 6; ++b) addFeatureFlag(n, c.AMD.apmFlags, kApm[b], b, amd);
  // LAHF/SAHF is bit 0 of the extended ECX word for both vendors (bit 20 is reserved on
  // Intel processors).
  addFeatureFlag(n, c.extFeatureEcx, "LAHF", 0, intel || amd);
}

VtNode* buildFeaturesNode(const CpuSurveyInfo& c) {
  VtNode* n = new VtNode("Features");
  addFeatureFlags(n, c);
  return n;
}

VtNode* buildSystemNode(const PlatformInfo& info) {
  const SmbiosInfo& s = info.smbios;
  VtNode* n = new VtNode("System");
  addString(n, "Manufacturer", s.manufacturer);
  addString(n, "ProductName", s.productName);
  addString(n, "Version", s.version);
  addString(n, "SerialNumber", s.serialNumber);
  addString(n, "UUID", s.uuid);
  addString(n, "Family", s.family);
  char v[16];
  snprintf(v, sizeof v, "%u.%u.%u", s.smbiosMajor, s.smbiosMinor, s.smbiosRevision);
  addString(n, "SMBIOSVersion", v);
  return n;
}

VtNode* buildHypervisorNode(const PlatformInfo& info) {
  const HypervisorInfo& h = info.hypervisor;
  VtNode* n = new VtNode("Hypervisor");
  addString(n, "Vendor", h.vendor);
  addString(n, "Interface", h.interfaceSignature);
  addInt(n, "VersionMajor", h.versionMajor);
  addInt(n, "VersionMinor", h.versionMinor);
  addInt(n, "Build", h.build);
  addInt(n, "ServicePack", h.servicePack);
  addInt(n, "ServiceBranch", h.serviceBranch);
  addInt(n, "ServiceNumber", h.serviceNumber);
  return n;
}

// Sets the counts gathered in info beside the BIOS totals in t without reconciling them; a BIOS
// total that was never set goes out as -1. The Processor children follow the order of
// physicalTable, including the entries added there for inactive packages.
VtNode* buildProcessorTableNode(const PlatformInfo& info, const MachineTotals& t) {
  VtNode* n = new VtNode("ProcessorTable");
  addInt(n, "ActiveProcessorCount", info.numActiveProcessors);
  addInt(n, "ActivePackageCount", info.numActivePackages);
  addInt(n, "ActiveCoreCount", info.numActiveCores);
  addInt(n, "TotalProcessorCount", info.numTotalProcessors);
  addInt(n, "TotalPackageCount", info.numTotalPackages);
  addInt(n, "TotalCoreCount", info.numTotalCores);
  addInt(n, "OnlineProcessorCount", info.onlineProcessorCount);
  addInt(n, "BiosTotalPackageCount", t.biosTotalPackages);
  addInt(n, "BiosTotalCoreCount", t.biosTotalCores);
  addInt(n, "BiosTotalProcessorCount", t.biosTotalProcs);
  addInt(n, "BiosActivePackageCount", t.biosActivePackages);
  addInt(n, "BiosActiveCoreCount", t.biosActiveCores);
  addInt(n, "BiosActiveProcessorCount", t.biosActiveProcs);
  addInt(n, "AffinityMismatch", info.affinityMismatch);
  addString(n, "OSSystemArch", info.osSystemArch);
  addString(n, "OSKernelMode", info.osKernelMode);
  for (const PhysicalProcessor& p : info.physicalTable) n->addChild(buildProcessorNode(info, p));
  return n;
}

VtNode* buildLparNode(const PlatformInfo& info) {
  VtNode* n = new VtNode("Lpar");
  addString(n, "Zone", info.zoneName);
  addString(n, "Pool", info.poolName);
  addString(n, "Pset", info.psetName);
  return n;
}

// One pointer serves the trees in turn, so each must be dumped and deleted before the next is
// built.
void writeProbeTree(const PlatformInfo& info, const MachineTotals& totals) {
  VtNode* n = buildSystemNode(info);
  vtDumpNode(n, 0);
  delete n;
  if (info.hypervisor.present) {
    n = buildHypervisorNode(info);
    vtDumpNode(n, 0);
    delete n;
  }
  n = buildProcessorTableNode(info, totals);
  vtDumpNode(n, 0);
  delete n;
  n = buildLparNode(info);
  vtDumpNode(n, 0);
  delete n;
}
