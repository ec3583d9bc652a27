// The processor-identification instruction on the processor the caller runs on, decoded
// into one CpuSurveyInfo and the hypervisor's identity.  Cache sizes are in KB.
#pragma once

#include <cstdint>

// The instruction's four result registers; ecx carries the sub-leaf in.
struct cpusurvey_regs {
  uint32_t eax, ebx, ecx, edx;
};

// Reads one leaf: true and regs filled, or false.
typedef bool (*CpusurveyReader)(int cpu, unsigned leaf, cpusurvey_regs& regs);

// One logical processor's decoded leaves.
struct CpuSurveyInfo {
  char vendor[13] = {};
  char cpuBrandString[49] = {};
  int cpuFamily = -1;
  int cpuModel = 0;
  int cpuStepping = 0;
  int cpuType = 0;
  int brandId = 0;
  uint32_t cpuSignature = 0;
  uint32_t maxCpusurveyLevel = 0;
  uint32_t maxCpusurveyExtLevel = 0;
  int apicId = 0;
  int apicIdCount = 0;
  int x2ApicPresent = 0;
  uint32_t x2ApicId = 0;
  uint32_t smtLevelCount = 0, coreLevelCount = 0, level3Count = 0;
  uint32_t smtLevelShift = 0, coreLevelShift = 0, level3Shift = 0;
  unsigned char descriptorSeen[256] = {};
  int L2CacheSize = -1;
  int L2CacheLineSize = 0;
  int L2CacheAssociativity = 0;
  int L2CacheSharing = 0;
  int L3CacheSize = -1;
  int L3CacheLineSize = 0;
  int L3CacheAssociativity = 0;
  int L3CacheSharing = 0;
  int HTTisSet = 0;
  uint32_t featureEcx = 0, featureEdx = 0;
  uint32_t extFeatureEax = 0, extFeatureEbx = 0, extFeatureEcx = 0, extFeatureEdx = 0;
  struct {
    int isIntel = 0;
    int maxCoresPerChip = 0;
  } Intel;
  struct {
    int isAmd = 0;
    uint32_t apmFlags = 0;
    int extBrandId = 0;
    int cmpLegacyIsSet = 0;
    int maxCoresPerChip = 0;
    int apicCoreBitsCount = 0;
    int numOfCores = 0;
  } AMD;
  int numCoresPerChip = 0;
  int numLogicalPerChip = 0;
  int numLogicalPerCore = 0;
  int htLogicalProcessors = 1;
  int numOfCores = 1;
  int htLogicalPerCore = 0;

  // All zero but the defaults: family and cache sizes -1, one logical processor and one
  // core in the older reckoning.
  void reset() { *this = CpuSurveyInfo(); }
  // The APIC id that tells the logical processors apart: the x2APIC id when leaf 0Bh gave
  // one, else the 8-bit initial APIC id.  The 8-bit id repeats above 255: a machine of more
  // logical processors would fail the id check and be described from the kernel
  // statistics, which report its 64-bit packages as not 64-bit.
  uint32_t topologyId() const { return x2ApicPresent ? x2ApicId : static_cast<uint32_t>(apicId); }
};

// The hypervisor's identity, when one announces itself.
struct HypervisorInfo {
  bool present = false;
  char vendor[13] = "";
  char interfaceSignature[5] = "";
  int versionMajor = -1;
  int versionMinor = -1;
  int build = -1;
  int servicePack = -1;
  int serviceBranch = -1;
  int serviceNumber = -1;
};

// One logical processor the probe could bind to.
struct ProcessorInfo {
  CpuSurveyInfo cpuInfo;
  HypervisorInfo hypervisor;
  int clockMHz = -1;
  int busClockMHz = -1;
  int l2CacheSizeKB = -1;
  int l3CacheSizeKB = -1;
};

// One leaf with EAX = leaf and ECX = regs.ecx through the installed override reader, or
// the instruction itself when it exists (bit 21 of the flags register can be changed).
bool getCpusurvey(int cpu, unsigned leaf, cpusurvey_regs& regs);

// Decodes every leaf of the processor the caller runs on into info and hv; reader, when
// given, answers the reads for the duration of the call.  False when the instruction is
// missing (info untouched) or leaf 0, 1 or 80000000h cannot be read.
bool getCpuSurveyInfo(CpuSurveyInfo& info, HypervisorInfo& hv, int cpu, CpusurveyReader reader);

// The reader the probe's collection hands to getCpuSurveyInfo: none in the program, a
// table of leaves in tests.
CpusurveyReader probeReader();
void setProbeReader(CpusurveyReader reader);

// Legacy cache lookup over descriptorSeen (the leaf-2 descriptors), and its trace texts.
void legacyCacheLookup(CpuSurveyInfo& info);
void traceDescriptor(unsigned char descriptor);
