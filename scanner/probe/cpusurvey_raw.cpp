// Reading and decoding the identification leaves of the current processor.
#include "scanner/probe/cpusurvey_raw.h"

#include <cstdint>
#include <cstring>

#include "scanner/probe/cpusurvey_util.h"

namespace {

// Reads the identification leaves of the processor the thread is running on and folds their
// registers into one CpuSurveyInfo and the hypervisor's identity. getCpuSurveyInfo installs an
// optional reader, runs collect and removes the reader again; collect gets its registers through
// readLeaf and getCpusurvey, which prefers that reader to the instruction. The steps of collect
// build on each other: the highest leaf numbers gate later reads, and the package counts use what
// the vendor leaves gave. The reader pointers are file-wide, so calls must not overlap.
CpusurveyReader overrideReader = nullptr;
CpusurveyReader collectionReader = nullptr;

// The instruction exists when bit 21 (ID) of the flags register can be changed.
bool haveInstruction() {
#if defined(__i386__)
  uint32_t before, after;
  __asm__ volatile(
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl $0x200000, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl\n\t"
      : "=&r"(before), "=&r"(after)
      :
      : "cc");
  return ((before ^ after) & 0x200000) != 0;
#elif defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

void execute(unsigned leaf, cpusurvey_regs& r) {
#if defined(__i386__) || defined(__x86_64__)
  uint32_t a, b, c, d;
  // ECX is an input too: leaves 4 and 11 give a different record for each sub-leaf, so a leftover
  // value would select the wrong one.
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(r.ecx));
  r.eax = a;
  r.ebx = b;
  r.ecx = c;
  r.edx = d;
#else
  (void)leaf;
  r = {};
#endif
}

// A read from a cleared record with the given sub-leaf.
bool readLeaf(int cpu, unsigned leaf, cpusurvey_regs& r, uint32_t subleaf = 0) {
  // The sub-leaf is third because the record runs eax, ebx, ecx, edx.
  r = {0, 0, subleaf, 0};
  return getCpusurvey(cpu, leaf, r);
}

// Bits hi down to lo, both included. A 32-bit width takes the full mask because 1u << 32 is
// undefined. bits(0x306A9, 7, 4) shifts to 0x306A and masks with 0xF, giving 0xA.
uint32_t bits(uint32_t v, unsigned hi, unsigned lo) { return (v >> lo) & ((hi - lo >= 31) ? 0xffffffffu : ((1u << (hi - lo + 1)) - 1)); }

// A text field: the bytes as read, up to the first NUL.  out has room for n + 1 bytes.
void copyText(char* out, const unsigned char* bytes, size_t n) {
  size_t k = 0;
  for (; k < n && bytes[k] != 0; ++k) out[k] = static_cast<char>(bytes[k]);
  out[k] = '\0';
}

// The text of registers a, b and c, four bytes each, lowest byte first.
void regText(char* out, uint32_t a, uint32_t b, uint32_t c) {
  unsigned char bytes[12];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(a >> (8 * i));
    bytes[4 + i] = static_cast<unsigned char>(b >> (8 * i));
    bytes[8 + i] = static_cast<unsigned char>(c >> (8 * i));
  }
  copyText(out, bytes, sizeof bytes);
}

// One sub-leaf of the deterministic cache leaf 4: a unified cache of level 2 or 3
// replaces what the older leaves said.  False for the end of the list (cache type 0).
bool deterministicCache(CpuSurveyInfo& info, uint32_t leaf, uint32_t sub, const cpusurvey_regs& r) {
  uint32_t type = bits(r.eax, 4, 0);
  if (type == 0) return false;
  uint32_t level = bits(r.eax, 7, 5);
  // The four geometry fields are stored minus one. Fields of 7, 0, 63 and 1023 mean 8 ways, 1
  // partition, 64-byte lines and 1024 sets: 524288 bytes, or 512 KB.
  uint64_t ways = bits(r.ebx, 31, 22) + 1ull;
  uint64_t partitions = bits(r.ebx, 21, 12) + 1ull;
  uint64_t line = bits(r.ebx, 11, 0) + 1ull;
  uint64_t sets = r.ecx + 1ull;
  uint64_t kb = ways * partitions * line * sets / 1024;
  int size = kb > 0x7fffffff ? 0x7fffffff : static_cast<int>(kb);
  int sharing = static_cast<int>(bits(r.eax, 25, 14)) + 1;
  CPUSURVEY_DEBUG("leaf %X.%u: type=%u level=%u size=%d KB ways=%d line=%d sharing=%d\n", leaf, sub, type, level,
                  size, static_cast<int>(ways), static_cast<int>(line), sharing);
  if (type == 3 && level == 2) {
    info.L2CacheSize = size;
    info.L2CacheLineSize = static_cast<int>(line);
    info.L2CacheAssociativity = static_cast<int>(ways);
    info.L2CacheSharing = sharing;
  } else if (type == 3 && level == 3) {
    info.L3CacheSize = size;
    info.L3CacheLineSize = static_cast<int>(line);
    info.L3CacheAssociativity = static_cast<int>(ways);
    info.L3CacheSharing = sharing;
  }
  return true;
}

// Associativity codes of leaf 80000006h; for other codes the L2 takes the code, the L3 0.
int waysOf(uint32_t code, bool l3) {
  switch (code) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 4;
    case 6: return 8;
    case 8: return 16;
    case 10: return 32;
    case 11: return 48;
    case 12: return 64;
    case 13: return 96;
    case 14: return 128;
    case 15: return 255;
    default: return l3 ? 0 : static_cast<int>(code);
  }
}

void decodeDescriptors(CpuSurveyInfo& info, uint32_t reg) {
  CPUSURVEY_DEBUG("TLB reg: %08Xh\n", reg);
  // Bit 31 marks a register without valid descriptors. Otherwise each byte is one descriptor and
  // only its presence is kept, so order and repeats do not matter: 0x007A7040 marks 0x00, 0x7A,
  // 0x70 and 0x40.
  if (reg & 0x80000000u) return;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned char d = static_cast<unsigned char>(reg >> shift);
    info.descriptorSeen[d] = 1;
    traceDescriptor(d);
  }
}

// Integer quotient; a zero divisor gives 1 (one logical processor per core).
int quotient(int a, int b) { return b != 0 ? a / b : 1; }

void detectHypervisor(const CpuSurveyInfo& info, HypervisorInfo& hv, int cpu) {
  // Needs leaf 1 to be decoded already, since bit 31 of its ECX announces a hypervisor. A read
  // that fails further down keeps what earlier ones gave: present can be true with an empty vendor
  // and versions still -1.
  if (info.maxCpusurveyLevel < 1 || !(info.featureEcx & 0x80000000u)) return;
  CPUSURVEY_DEBUG("Hypervisor detected. We are running in a VM:\n");
  hv.present = true;
  cpusurvey_regs r;
  if (!readLeaf(cpu, 0x40000000, r)) {
    CPUSURVEY_DEBUG("WARNING! Failed to read hypervisor leaf 0x40000000\n");
    return;
  }
  regText(hv.vendor, r.ebx, r.ecx, r.edx);
  CPUSURVEY_DEBUG("\t vendor='%s' max leaf=0x%08X\n", hv.vendor, r.eax);
  if (!readLeaf(cpu, 0x40000001, r)) {
    CPUSURVEY_DEBUG("WARNING! Failed to read hypervisor leaf 0x40000001\n");
    return;
  }
  // Some hypervisors keep feature bits here, not a signature.
  const unsigned char sig[4] = {static_cast<unsigned char>(r.eax), static_cast<unsigned char>(r.eax >> 8),
                                static_cast<unsigned char>(r.eax >> 16), static_cast<unsigned char>(r.eax >> 24)};
  copyText(hv.interfaceSignature, sig, sizeof sig);
  CPUSURVEY_DEBUG("\t interface='%s'\n", hv.interfaceSignature);
  if (!readLeaf(cpu, 0x40000002, r)) {
    CPUSURVEY_DEBUG("WARNING! Failed to read hypervisor leaf 0x40000002\n");
    return;
  }
  hv.versionMajor = static_cast<int>(bits(r.ebx, 31, 16));
  hv.versionMinor = static_cast<int>(bits(r.ebx, 15, 0));
  hv.build = static_cast<int>(r.eax);
  hv.servicePack = static_cast<int>(r.ecx);
  hv.serviceBranch = static_cast<int>(bits(r.edx, 31, 24));
  hv.serviceNumber = static_cast<int>(bits(r.edx, 23, 0));
  CPUSURVEY_DEBUG("\t version=%d.%d build=%d\n", hv.versionMajor, hv.versionMinor, hv.build);
}

bool collect(CpuSurveyInfo& info, HypervisorInfo& hv, int cpu) {
  // info starts from its defaults, while hv is not cleared here, so the caller supplies a fresh
  // one. After a false return info holds the leaves decoded up to that point.
  info.reset();
  cpusurvey_regs r;

  // Leaf 0: highest leaf and vendor.
  if (!readLeaf(cpu, 0, r)) return false;
  info.maxCpusurveyLevel = r.eax;
  // The vendor text runs EBX, EDX, ECX, unlike the hypervisor's EBX, ECX, EDX; in that order it
  // would be scrambled and both comparisons below would fail.
  regText(info.vendor, r.ebx, r.edx, r.ecx);
  info.Intel.isIntel = strcmp(info.vendor, "GenuineIntel") == 0;
  info.AMD.isAmd = strcmp(info.vendor, "AuthenticAMD") == 0;

  // Leaf 1: signature, features, APIC id.
  if (info.maxCpusurveyLevel != 0) {
    if (!readLeaf(cpu, 1, r)) return false;
    info.featureEcx = r.ecx;
    info.featureEdx = r.edx;
    info.cpuFamily = static_cast<int>(bits(r.eax, 11, 8));
    info.cpuModel = static_cast<int>(bits(r.eax, 7, 4));
    // Only AMD signatures get the extended fields added. 0x00A20F10 has base family 15 and
    // extended 10, giving 25, and base model 1 and extended 2, giving 1 + 2 * 16 = 33.
    if (info.AMD.isAmd) {
      info.cpuFamily += static_cast<int>(bits(r.eax, 27, 20));
      info.cpuModel += static_cast<int>(bits(r.eax, 19, 16)) * 16;
    }
    info.cpuStepping = static_cast<int>(bits(r.eax, 3, 0));
    info.cpuType = static_cast<int>(bits(r.eax, 13, 12));
    info.brandId = static_cast<int>(bits(r.ebx, 7, 0));
    info.cpuSignature = r.eax & 0x0FFF3FFFu;
    info.apicId = static_cast<int>(bits(r.ebx, 31, 24));
    info.apicIdCount = static_cast<int>(bits(r.ebx, 23, 16));
    info.HTTisSet = (r.edx >> 28) & 1;
    if (info.HTTisSet) info.htLogicalProcessors = static_cast<int>(bits(r.ebx, 23, 16));
  }

  // Leaf 2: cache descriptors, read once more than its count says.
  if (info.maxCpusurveyLevel >= 2 && readLeaf(cpu, 2, r)) {
    unsigned passes = r.eax & 0xff;
    for (unsigned i = 0; i < passes; ++i) {
      // The low byte of EAX is the repeat count, not a descriptor, so it is masked out before
      // decoding.
      decodeDescriptors(info, r.eax & 0xffffff00u);
      decodeDescriptors(info, r.ebx);
      decodeDescriptors(info, r.ecx);
      decodeDescriptors(info, r.edx);
      if (!readLeaf(cpu, 2, r)) break;
    }
    legacyCacheLookup(info);
  }

  // Extended leaves.
  if (!readLeaf(cpu, 0x80000000, r)) return false;
  info.maxCpusurveyExtLevel = r.eax;

  if (info.maxCpusurveyExtLevel >= 0x80000004) {
    // Three leaves of 16 bytes fill 48; the 49th stays zero, so skipping blanks and measuring the
    // text both stop inside the array. A leaf that could not be read leaves 16 zeros, which end
    // the text there.
    unsigned char brand[49] = {};
    bool any = false;
    for (unsigned i = 0; i < 3; ++i) {
      if (!readLeaf(cpu, 0x80000002 + i, r)) continue;
      any = true;
      uint32_t w[4] = {r.eax, r.ebx, r.ecx, r.edx};
      for (int j = 0; j < 16; ++j) brand[16 * i + j] = static_cast<unsigned char>(w[j / 4] >> (8 * (j % 4)));
    }
    if (any) {
      const unsigned char* p = brand;
      while (*p == ' ' || *p == '\t') ++p;
      size_t n = strnlen(reinterpret_cast<const char*>(p), sizeof info.cpuBrandString - 1);
      copyText(info.cpuBrandString, p, n);
    }
  }

  if (info.maxCpusurveyExtLevel >= 0x80000006 && readLeaf(cpu, 0x80000006, r)) {
    // Fills a gap only: a size already found through leaf 2 stays. ECX 0x02006040 gives 512 KB,
    // associativity code 6, which is 8 ways, and 64-byte lines.
    if (info.L2CacheSize < 1) {
      info.L2CacheSize = static_cast<int>(bits(r.ecx, 31, 16));
      info.L2CacheLineSize = static_cast<int>(bits(r.ecx, 7, 0));
      info.L2CacheAssociativity = waysOf(bits(r.ecx, 15, 12), false);
      if (info.cpuSignature == 0x630) info.L2CacheSize = 64;
    }
    if (r.edx != 0 && info.L3CacheSize < 1) {
      // The field counts units of 512 KB, so 64 means 32768 KB.
      info.L3CacheSize = static_cast<int>(bits(r.edx, 31, 18)) * 512;
      info.L3CacheLineSize = static_cast<int>(bits(r.edx, 7, 0));
      info.L3CacheAssociativity = waysOf(bits(r.edx, 15, 12), true);
    }
  }

  if (info.maxCpusurveyExtLevel > 0x80000000 && readLeaf(cpu, 0x80000001, r)) {
    info.extFeatureEax = r.eax;
    info.extFeatureEbx = r.ebx;
    info.extFeatureEcx = r.ecx;
    info.extFeatureEdx = r.edx;
  }

  // Vendor leaves.
  if (info.Intel.isIntel && info.maxCpusurveyLevel >= 4) {
    // The list's length is not known beforehand; type 0 ends it, and the limit of 10 ends the loop
    // if no such entry comes. A sub-leaf that cannot be read is passed over.
    for (uint32_t sub = 0; sub < 10; ++sub) {
      if (!readLeaf(cpu, 4, r, sub)) continue;
      if (!deterministicCache(info, 4, sub, r)) break;
      if (sub == 0) {
        info.Intel.maxCoresPerChip = static_cast<int>(bits(r.eax, 31, 26)) + 1;
        info.numOfCores = info.Intel.maxCoresPerChip;
      }
    }
  } else if (info.AMD.isAmd && info.maxCpusurveyExtLevel > 0x80000000) {
    info.AMD.cmpLegacyIsSet = info.extFeatureEcx & 1;
    info.AMD.extBrandId = static_cast<int>(bits(info.extFeatureEbx, 15, 0));
    if (info.maxCpusurveyExtLevel >= 0x80000007 && readLeaf(cpu, 0x80000007, r)) info.AMD.apmFlags = r.edx;
    if (info.maxCpusurveyExtLevel >= 0x80000008 && readLeaf(cpu, 0x80000008, r)) {
      info.AMD.apicCoreBitsCount = static_cast<int>(bits(r.ecx, 15, 12));
      info.AMD.numOfCores = static_cast<int>(bits(r.ecx, 7, 0)) + 1;
      // Sized by the width of the core id, not by the cores present: 12 cores with 4 id bits give
      // 1 << 4 = 16. Zero id bits fall back to the core count.
      info.AMD.maxCoresPerChip =
          info.AMD.apicCoreBitsCount != 0 ? 1 << info.AMD.apicCoreBitsCount : info.AMD.numOfCores;
      info.numOfCores = info.AMD.numOfCores;
      if ((info.extFeatureEcx & (1u << 22)) && info.maxCpusurveyExtLevel >= 0x8000001E &&
          readLeaf(cpu, 0x8000001E, r)) {
        // Traced only; no field of info depends on this leaf.
        CPUSURVEY_DEBUG("leaf 0x8000001E: ext apic id=%u compute unit=%u cores per unit=%u node=%u nodes=%u\n",
                        bits(r.eax, 15, 12), bits(r.ebx, 3, 0), bits(r.ebx, 9, 8) + 1, bits(r.ecx, 3, 0),
                        bits(r.ecx, 10, 8) + 1);
      }
    }
  }

  // Cores and threads per package.
  info.numCoresPerChip = info.numLogicalPerChip = info.numLogicalPerCore = 1;
  if (info.Intel.isIntel) {
    if (info.maxCpusurveyLevel >= 4) info.numCoresPerChip = info.numLogicalPerChip = info.Intel.maxCoresPerChip;
    if (info.HTTisSet) info.numLogicalPerChip = info.apicIdCount;
    // Leaf 4 gives the cores, leaf 1 the logical processors: 8 over 4 makes 2 per core. Usable
    // counts from leaf 11 replace this.
    info.numLogicalPerCore = quotient(info.numLogicalPerChip, info.numCoresPerChip);
    if (info.maxCpusurveyLevel >= 11) {
      CPUSURVEY_DEBUG("Trying leaf 11 (x2 APIC)...\n");
      for (uint32_t sub = 0; sub < 10; ++sub) {
        if (!readLeaf(cpu, 11, r, sub)) continue;
        // The level type, not the sub-leaf number, selects the fields to fill: 1 is the thread
        // level, 2 the core level, and 0 ends the list.
        uint32_t type = bits(r.ecx, 15, 8);
        if (type == 0) break;
        uint32_t shift = bits(r.eax, 4, 0);
        uint32_t count = bits(r.ebx, 15, 0);
        if (type == 1) {
          info.x2ApicPresent = 1;
          info.x2ApicId = r.edx;
          info.smtLevelCount = count;
          info.smtLevelShift = shift;
        } else if (type == 2) {
          info.coreLevelCount = count;
          info.coreLevelShift = shift;
        } else if (type == 3) {
          info.level3Count = count;
          info.level3Shift = shift;
        }
      }
      // Each count includes the levels beneath it. Counts of 2 and 16 mean 2 threads per core, 16
      // logical processors and 16 / 2 = 8 cores. The test also keeps a zero divisor out and the
      // core count at 1 or more.
      if (info.smtLevelCount != 0 && info.coreLevelCount >= info.smtLevelCount) {
        info.numLogicalPerCore = static_cast<int>(info.smtLevelCount);
        info.numLogicalPerChip = static_cast<int>(info.coreLevelCount);
        info.numCoresPerChip = info.numOfCores = static_cast<int>(info.coreLevelCount / info.smtLevelCount);
        info.htLogicalProcessors = static_cast<int>(info.coreLevelCount);
      }
    }
  } else if (info.AMD.isAmd) {
    bool rule = info.AMD.numOfCores > 0 ||
                (info.HTTisSet && ((info.cpuSignature & 0xF0F00) >= 0x20F00 || info.cpuFamily >= 16));
    if (rule) {
      // From here the field no longer mirrors the leaf 1 flag: AMD packages under this rule are
      // marked even when the flag was clear.
      info.HTTisSet = 1;
      info.numCoresPerChip = info.numLogicalPerChip = info.apicIdCount;
      if (info.AMD.numOfCores > 0) {
        // An id count that is a larger multiple of the cores is read as threads: 16 ids and 8
        // cores give 2 per core. With 12 ids and 8 cores both counts become 8.
        if (info.apicIdCount > info.AMD.numOfCores && info.apicIdCount % info.AMD.numOfCores == 0) {
          info.numCoresPerChip = info.AMD.numOfCores;
          info.numLogicalPerChip = info.apicIdCount;
        } else {
          info.numCoresPerChip = info.numLogicalPerChip = info.AMD.numOfCores;
        }
      }
      info.numLogicalPerCore = quotient(info.numLogicalPerChip, info.numCoresPerChip);
    }
  }
  if (info.numOfCores > 0) info.htLogicalPerCore = info.htLogicalProcessors / info.numOfCores;

  detectHypervisor(info, hv, cpu);

  CPUSURVEY_DEBUG("getCpuSurveyInfo() SUMMARY:\n");
  CPUSURVEY_DEBUG("\t apicId               = %d\n", info.apicId);
  CPUSURVEY_DEBUG("\t cpuSignature         = %08X\n", info.cpuSignature);
  CPUSURVEY_DEBUG("\t cpuFamily            = %d\n", info.cpuFamily);
  CPUSURVEY_DEBUG("\t cpuModel             = %d\n", info.cpuModel);
  CPUSURVEY_DEBUG("\t numCoresPerChip      = %d\n", info.numCoresPerChip);
  CPUSURVEY_DEBUG("\t numLogicalPerChip    = %d\n", info.numLogicalPerChip);
  CPUSURVEY_DEBUG("\t numLogicalPerCore    = %d\n", info.numLogicalPerCore);
  CPUSURVEY_DEBUG("\t L2CacheSize          = %d\n", info.L2CacheSize);
  CPUSURVEY_DEBUG("\t L2CacheLineSize      = %d\n", info.L2CacheLineSize);
  CPUSURVEY_DEBUG("\t L2CacheAssociativity = %d\n", info.L2CacheAssociativity);
  CPUSURVEY_DEBUG("\t L3CacheSize          = %d\n", info.L3CacheSize);
  CPUSURVEY_DEBUG("\t L3CacheLineSize      = %d\n", info.L3CacheLineSize);
  CPUSURVEY_DEBUG("\t L3CacheAssociativity = %d\n", info.L3CacheAssociativity);
  return true;
}

}  // namespace

bool getCpusurvey(int cpu, unsigned leaf, cpusurvey_regs& regs) {
  // cpu goes to the override reader only. The instruction runs wherever the thread is, so the
  // caller must already be bound to the processor it means.
  if (overrideReader) return overrideReader(cpu, leaf, regs);
  if (!haveInstruction()) return false;
  execute(leaf, regs);
  return true;
}

bool getCpuSurveyInfo(CpuSurveyInfo& info, HypervisorInfo& hv, int cpu, CpusurveyReader reader) {
  CPUSURVEY_DEBUG("getCpuSurveyInfo() STARTED cpusurvey_function=%p\n", reinterpret_cast<void*>(reader));
  bool result = false;
  // A given reader is used even where the instruction is missing. It is removed after collect
  // whatever the result, so later getCpusurvey calls reach the instruction again.
  if (reader) {
    overrideReader = reader;
    result = collect(info, hv, cpu);
  } else if (haveInstruction()) {
    result = collect(info, hv, cpu);
  }
  overrideReader = nullptr;
  CPUSURVEY_DEBUG("getCpuSurveyInfo() FINISHED result=%d\n", result ? 1 : 0);
  return result;
}

CpusurveyReader probeReader() { return collectionReader; }
void setProbeReader(CpusurveyReader reader) { collectionReader = reader; }
